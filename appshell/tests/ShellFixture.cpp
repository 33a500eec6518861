#include "appshell/tests/ShellFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace shelltest {

void WriteText(const std::string& Path, const std::string& Text) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
}

std::string ReadText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    const std::string command = "/usr/bin/python3 '" + scriptFile + "' '" + File + "' 2>&1";
    std::map<std::string, std::string> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "python3 did not start";
        return values;
    }
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = ::pclose(pipe);
    std::filesystem::remove(scriptFile);
    EXPECT_EQ(status, 0) << out;
    std::istringstream lines(out);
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
