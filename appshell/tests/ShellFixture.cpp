#include "appshell/tests/ShellFixture.h"

#include "tests/support/RunTool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "tests/TempFolder.h"

namespace shelltest {

void WriteText(const std::string& Path, const std::string& Text) { WriteTestFile(Path, Text); }

std::string ReadText(const std::string& Path) { return ReadTestFile(Path); }

std::map<std::string, std::string> IniByPython(const std::string& File) {
    const std::string script =
        "import configparser, sys\n"
        "p = configparser.RawConfigParser(strict=True, interpolation=None, delimiters=('=',))\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "for s in p.sections():\n"
        "    for k, v in p.items(s):\n"
        "        print(s + '/' + k + '\\t' + v)\n";
    const std::string scriptFile = File + ".dump.py";
    WriteText(scriptFile, script);
    std::map<std::string, std::string> values;
    const TToolRun run = RunTool({"/usr/bin/python3", scriptFile, File}, TToolOptions().WithStderr());
    std::filesystem::remove(scriptFile);
    EXPECT_TRUE(run.Ok()) << run.Output;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "unexpected line from configparser: " << line;
            continue;
        }
        values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

}  // namespace shelltest
