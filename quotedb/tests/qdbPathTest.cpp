#include "quotedb/qdbPath.h"

#include <gtest/gtest.h>

#include "foundation/GenRoutines.h"
#include "quotedb/RateBookType.h"
#include "quotedb/tests/RecordsTestSupport.h"

namespace {

// "{DATA}" and "{MAIN}" in texts stand for the data folder and the main saved-quote folder.
std::string Expand(std::string Text, const std::string& Data, const std::string& Main) {
    Text = ReplaceAllText(Data, "{DATA}", Text);
    return ReplaceAllText(Main, "{MAIN}", Text);
}

constexpr const char* Refused = "<refused>";

struct LineExpectation {
    int LOB;
    const char* Path;        // expected folder, or Refused
    const char* FolderName;  // expected folder name, or Refused
};

struct PathCase {
    const char* Name;
    const char* Definition;         // nullptr: no qtfolder.def
    std::vector<const char*> Dirs;  // folders made below the temporary root first
    bool DistinctLobPaths;
    const char* MainQuotePath;
    std::vector<LineExpectation> Lines;
};

TEST(QuotePathDef, Cases) {
    const PathCase cases[] = {
        {"no definition file",
         nullptr,
         {},
         false,
         "{MAIN}",
         {{0, "{MAIN}", ""}, {2, "{MAIN}", ""}, {4, "{MAIN}", ""}, {10, "{MAIN}", ""}}},
        {"relative auto folder, upper-cased",
         "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nPersonalAuto=%Relative%\\PAuto\\\n",
         {},
         true,
         "{MAIN}",
         {{2, "{MAIN}PAUTO/", "PAUTO"},
          {0, "{MAIN}", "Home"},
          {3, "{MAIN}", "Bop"},
          {5, "{MAIN}", ""},
          {4, "{MAIN}", "DFire"}}},
        {"relative folder found on disk ignoring case",
         "[main location]\ndistinctlobpaths=1\n[lob location]\npersonalauto=?relative?\\PAuto\\\n",
         {"Data/Quotes/PAuto"},
         true,
         "{MAIN}",
         {{2, "{MAIN}PAuto/", "PAUTO"}}},
        {"lines share the main folder unless asked",
         "[Main Location]\nDistinctLobPaths=0\n[LOB Location]\nPersonalAuto=%Relative%\\PAuto\\\n",
         {},
         false,
         "{MAIN}",
         {{2, "{MAIN}", ""}, {0, "{MAIN}", ""}}},
        {"absolute folder inside the data folder",
         "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nDwellingFire={DATA}Dwelling\\Quotes\\\n",
         {},
         true,
         "{MAIN}",
         {{4, "{DATA}Dwelling/Quotes/", "DFire"}}},
        {"main location moved",
         "[Main Location]\nLoc=%Relative%\\Alt\\\n[LOB Location]\nPersonalAuto=%Relative%\\PAuto\\\n",
         {},
         false,
         "{MAIN}ALT/",
         {{2, "{MAIN}", ""}}},
        {"escaping folders refused",
         "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\n"
         "PersonalAuto=%Relative%\\..\\..\\..\\etc\\\nDwellingFire=/etc/\n"
         "Homeowners={MAIN}..\\..\\Elsewhere\\\nUmbrella=%Relative%\\..\\\n",
         {},
         true,
         "{MAIN}",
         {{2, Refused, Refused},
          {4, Refused, "DFire"},
          {0, Refused, "Home"},
          // one level up from the quote folder is still the data folder, but ".." is no
          // folder name to place under another folder
          {10, "{DATA}", Refused}}},
        {"escaping main location refused", "[Main Location]\nLoc=/var/tmp/\n", {}, false, Refused, {}},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTempFolder temp;
        std::string data = temp.MakeDir("Data") + "/";
        std::string main = temp.MakeDir("Data/Quotes") + "/";
        for (const char* dir : tc.Dirs) temp.MakeDir(dir);
        if (tc.Definition) temp.WriteFile("Data/qtfolder.def", Expand(tc.Definition, data, main));

        TQuotePathDef def(data, main);
        EXPECT_EQ(def.DefinitionExists(), tc.Definition != nullptr);
        EXPECT_EQ(def.DistinctLobPaths(), tc.DistinctLobPaths);
        if (std::string(tc.MainQuotePath) == Refused)
            EXPECT_THROW(def.MainQuotePath(), EQuotePathError);
        else
            EXPECT_EQ(def.MainQuotePath(), Expand(tc.MainQuotePath, data, main));
        for (const auto& line : tc.Lines) {
            SCOPED_TRACE(TQuotePathDef::LobKeyName(line.LOB));
            if (std::string(line.Path) == Refused)
                EXPECT_THROW(def.GetLobPath(line.LOB), EQuotePathError);
            else
                EXPECT_EQ(def.GetLobPath(line.LOB), Expand(line.Path, data, main));
            if (std::string(line.FolderName) == Refused)
                EXPECT_THROW(def.GetLobFolderName(line.LOB), EQuotePathError);
            else
                EXPECT_EQ(def.GetLobFolderName(line.LOB), line.FolderName);
        }
    }
}

TEST(QuotePathDef, RefusalNamesTheEntry) {
    TTempFolder temp;
    std::string data = temp.MakeDir("Data") + "/";
    temp.WriteFile("Data/qtfolder.def", "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nUmbrella=/etc/\n");
    TQuotePathDef def(data, data + "Quotes/");
    try {
        def.GetLobPath(rtPLUmbrella);
        FAIL() << "no error";
    } catch (const EQuotePathError& e) {
        EXPECT_NE(std::string(e.what()).find("Umbrella"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("/etc/"), std::string::npos) << e.what();
    }
}

TEST(QuotePathDef, DriveLetterFolderMapsIntoTheDataFolder) {
    TTempFolder temp;
    std::string data = temp.MakeDir("Data") + "/";
    temp.MakeDir("Data/DFire");
    temp.WriteFile("Data/qtfolder.def",
                   "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nDwellingFire=C:\\DATA\\DFIRE\\\n"
                   "PersonalAuto=D:\\Data\\PAuto\\\n");
    setenv("TESS_DRIVE_C", temp.Path().c_str(), 1);
    setenv("TESS_DRIVE_D", "/nowhere/", 1);
    TQuotePathDef def(data, data + "Quotes/");
    EXPECT_EQ(def.GetLobPath(rtDwellingFire), data + "DFire/");
    EXPECT_THROW(def.GetLobPath(rtPersonalAuto), EQuotePathError);
    unsetenv("TESS_DRIVE_C");
    unsetenv("TESS_DRIVE_D");
}

TEST(QuotePathDef, DefinitionFileFoundIgnoringCase) {
    TTempFolder temp;
    std::string data = temp.MakeDir("Data") + "/";
    temp.WriteFile("Data/QTFOLDER.DEF", "[Main Location]\nDistinctLobPaths=1\n");
    TQuotePathDef def(data.substr(0, data.size() - 1), data + "Quotes/");  // data path without separator
    EXPECT_TRUE(def.DefinitionExists());
    EXPECT_TRUE(def.DistinctLobPaths());
    EXPECT_EQ(def.DataPath(), data);
}

}  // namespace
