/*
 * Test helpers for the application shell: plain text files written and read back, INI files read
 * through Python's configparser, and the files of a small agency tree. IniByPython writes a short
 * script beside the INI file, runs python3 on it, deletes the script and turns each printed
 * "Section/Key<TAB>value" line into a map entry. WriteUnusedAutoBook and WriteAgencyFiles each
 * write their own part of one Data folder, and a start-up needs both.
 */
#include "appshell/tests/ShellFixture.h"

#include "quotedb/Schema.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/tests/AppTestSupport.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"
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

// strict=True makes configparser refuse a duplicate section or key, interpolation=None keeps a '%'
// in a value literal (Books.st holds %Relative%), '=' as the only delimiter keeps a ':' inside a
// value, and optionxform=str keeps the key's letter case instead of lowering it.
std::map<std::string, std::string> IniByPython(const std::string& File) {
    const std::string script =
        "import configparser, sys\n"
        "p = configparser.RawConfigParser(strict=True, interpolation=None, delimiters=('=',))\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "for s in p.sections():\n"
        "    for k, v in p.items(s):\n"
        "        print(s + '/' + k + '\\t' + v)\n";
    // The script is removed before the result is checked, so it is gone whether or not
    // configparser accepted the file.
    const std::string scriptFile = File + ".dump.py";
    WriteText(scriptFile, script);
    std::map<std::string, std::string> values;
    const TToolRun run = RunTool({"/usr/bin/python3", scriptFile, File}, TToolOptions().WithStderr());
    std::filesystem::remove(scriptFile);
    // A refused file fails the test here, but any lines printed before the error are still parsed
    // below.
    EXPECT_TRUE(run.Ok()) << run.Output;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) {
        // Only the first tab splits, so a value may hold tabs; a value spanning several lines
        // prints a continuation line that usually has no tab and is reported below.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "unexpected line from configparser: " << line;
            continue;
        }
        values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

void WriteUnusedAutoBook(const std::string& Data) {
    // Books.st marks Homeowners as not in use and names the Personal Auto folder, but writes no
    // PersonalAutoInUse key; the start-up tests check that it is added. In C++ the "\\" pairs
    // become single backslashes, giving %Relative%\MAAuto\.
    WriteText(Data + "qtfolder.def", "[Main Location]\nDistinctLobPaths=0\n");
    WriteText(Data + "Books.st",
              "[Books]\n1=0\n[States]\n1=MA\n[MA]\nHomeownersInUse=0\n"
              "PersonalAuto=%Relative%\\MAAuto\\\n");
    std::filesystem::create_directories(Data + "MAAuto");
    // One active plan row, ID 3, described as "MA Auto".
    ratingtest::BuildTable(TRatingTableKind::PlanProf, Data + "MAAuto/",
                           {{{"Desc", "MA Auto"}, {"ID", 3}, {"Active", true}}});
}

void WriteAgencyFiles(const std::string& App, const std::string& Data, const std::string& Quotes) {
    WriteText(Data + "RatingDef.xml", "<RatingDef><Homeowners><RatingValues/></Homeowners></RatingDef>");
    WriteText(Data + "AcctFile.xml",
              "<?xml version=\"1.0\"?><Accounts><Account><KVY><LongACTId>100</LongACTId>"
              "<Company>North Office</Company><City>Salem</City><GroupACTId>G1</GroupACTId>"
              "<GroupLOCId>L1</GroupLOCId><GroupID>7</GroupID></KVY></Account></Accounts>");
    WriteUsersTable(Data, {{1, "Ann", "Agent"}});
    std::filesystem::create_directories(Quotes);
    {
        auto db = TCBDatabase::Make();
        // Every table of the catalog is created; the braces close the database handle before the
        // version files are written.
        for (const TSchemaTable& t : SchemaCatalog()) CreateSchemaTable(*db, t, Quotes, true);
    }
    WriteText(App + "T5_USER.ver", "[General]\nLongACTID=100\n");
    WriteText(App + "UI.Def", "[Application]\nVersion=9.9.9\n");
}

}  // namespace shelltest
