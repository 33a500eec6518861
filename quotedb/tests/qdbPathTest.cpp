/*
 * Tests how TQuotePathDef turns the optional qtfolder.def in the data folder into a main quote
 * folder plus a folder and folder name for each line of business. Each case makes a fresh
 * temporary tree, writes the definition with its placeholders expanded to real paths, builds
 * TQuotePathDef from the data and main folders, and compares each answer with an expected path or
 * an EQuotePathError. The checks cover relative and absolute entries, case-insensitive lookups on
 * disk, folders that climb out of the data tree, outside folders that other accounts could alter,
 * and drive letters mapped through the environment.
 */
#include "quotedb/qdbPath.h"

#include <gtest/gtest.h>

#include "foundation/GenRoutines.h"
#include "quotedb/RateBookType.h"
#include "quotedb/tests/RecordsTestSupport.h"

namespace {

// "{DATA}" and "{MAIN}" in texts stand for the data folder and the main saved-quote folder,
// "{ROOT}" for the temporary folder that holds the data folder and others beside it.
std::string Expand(std::string Text, const std::string& Data, const std::string& Main) {
    // The three placeholders are swapped in turn; {ROOT} is the data path with its trailing
    // "Data/" cut off, five characters, so a data folder of R/Data/ gives R/.
    Text = ReplaceAllText(Data, "{DATA}", Text);
    Text = ReplaceAllText(Data.substr(0, Data.size() - 5), "{ROOT}", Text);  // less "Data/"
    return ReplaceAllText(Main, "{MAIN}", Text);
}

// A sentinel compared by its text, not by pointer, marking an answer that must throw
// EQuotePathError.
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
        {"absolute folders outside the data folder, found ignoring case",
         "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nDwellingFire={ROOT}Lines\\DFire\\\n"
         "Homeowners={ROOT}LINES\\HOME\\\n",
         {"Lines/DFire", "Lines/Home"},
         true,
         "{MAIN}",
         {{4, "{ROOT}Lines/DFire/", "DFire"}, {0, "{ROOT}Lines/Home/", "Home"}}},
        {"main location moved",
         "[Main Location]\nLoc=%Relative%\\Alt\\\n[LOB Location]\nPersonalAuto=%Relative%\\PAuto\\\n",
         {},
         false,
         "{MAIN}ALT/",
         {{2, "{MAIN}", ""}}},
        {"escaping folders refused",
         "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\n"
         "PersonalAuto=%Relative%\\..\\..\\..\\etc\\\nDwellingFire=/nowhere/\n"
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
        {"escaping main location refused", "[Main Location]\nLoc=%Relative%\\..\\..\\..\\\n", {}, false, Refused, {}},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        // A new temporary tree for each case keeps one case's folders and definition file out of
        // the next; the listed folders are made before the definition is written.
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
            // The folder name is checked apart from the path, since a refused path can still leave
            // a usable name, as DwellingFire=/nowhere/ does.
            if (std::string(line.FolderName) == Refused)
                EXPECT_THROW(def.GetLobFolderName(line.LOB), EQuotePathError);
            else
                EXPECT_EQ(def.GetLobFolderName(line.LOB), line.FolderName);
        }
    }
}

// A folder outside the data folders is refused, naming the entry, the folder and what is wrong,
// when another account could lead the suite elsewhere through it or change what it holds.
TEST(QuotePathDef, AnOutsideFolderAnotherAccountCouldChangeIsRefusedWithTheReason) {
    struct Case {
        const char* Name;
        const char* Value;   // below the temporary root
        const char* Reason;  // with {ROOT}
    } cases[] = {
        {"a link for the folder", "Linked", "\"{ROOT}Linked\" is a symbolic link, which is not followed"},
        {"a link on the way", "LinkedParent/DFire", "\"{ROOT}LinkedParent\" is a symbolic link"},
        {"a folder every account may write in", "Open", "Every account may write in \"{ROOT}Open\""},
        {"below a folder where every account may replace entries", "Open/DFire",
         "Every account may rename or replace what \"{ROOT}Open\" holds"},
        {"a sticky folder itself", "Sticky", "Every account may write in \"{ROOT}Sticky\""},
        {"a file", "File", "\"{ROOT}File\" is not a folder"},
        {"missing", "Missing/DFire", "\"{ROOT}Missing\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder temp;
        const std::string& root = temp.Path();
        const std::string data = temp.MakeDir("Data") + "/";
        const std::string real = temp.MakeDir("Real/DFire");
        // The tree holds one kind of bad folder per case: Linked is itself a symbolic link,
        // LinkedParent a link above DFire, Open writable by every account without the sticky bit,
        // Sticky writable with it, and File a plain file.
        std::filesystem::create_directory_symlink(real, root + "Linked");
        std::filesystem::create_directory_symlink(root + "Real", root + "LinkedParent");
        temp.MakeDir("Open/DFire");
        std::filesystem::permissions(root + "Open", std::filesystem::perms::all);
        temp.MakeDir("Sticky");
        // Sticky is refused just as Open is, since every account may still write in it despite the
        // sticky bit.
        std::filesystem::permissions(root + "Sticky", std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
        temp.WriteFile("File", "not a folder");
        temp.WriteFile("Data/qtfolder.def", std::string("[Main Location]\nDistinctLobPaths=1\n[LOB Location]\n") +
                                                "DwellingFire=" + root + c.Value + "/\n");
        TQuotePathDef def(data, data + "Quotes/");
        try {
            def.GetLobPath(rtDwellingFire);
            ADD_FAILURE() << "not refused";
        } catch (const EQuotePathError& e) {
            const std::string text = e.what();
            // rfind with a start position of 0 can match only at the front, so this checks that
            // the message begins with the entry's value, the data folder and the line name.
            EXPECT_EQ(text.rfind("The folder \"" + root + c.Value + "/\" that qtfolder.def in " + data +
                                     " gives for DwellingFire cannot be used. ",
                                 0),
                      0u)
                << text;
            // The reason may come anywhere after that opening, so it is only searched for, with
            // {ROOT} replaced by the real root.
            EXPECT_NE(text.find(ReplaceAllText(root, "{ROOT}", c.Reason)), std::string::npos) << text;
        }
        // The folder's name stays what the line calls it.
        EXPECT_EQ(def.GetLobFolderName(rtDwellingFire), "DFire");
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
    // A failed EXPECT does not end the test, so a failed check above still lets these variables be
    // cleared before later tests run.
    unsetenv("TESS_DRIVE_C");
    unsetenv("TESS_DRIVE_D");
}

TEST(QuotePathDef, DefinitionFileFoundIgnoringCase) {
    TTempFolder temp;
    std::string data = temp.MakeDir("Data") + "/";
    temp.WriteFile("Data/QTFOLDER.DEF", "[Main Location]\nDistinctLobPaths=1\n");
    // The data path is given without its separator, and DataPath returns it with one added; the
    // upper-case QTFOLDER.DEF is still found.
    TQuotePathDef def(data.substr(0, data.size() - 1), data + "Quotes/");  // data path without separator
    EXPECT_TRUE(def.DefinitionExists());
    EXPECT_TRUE(def.DistinctLobPaths());
    EXPECT_EQ(def.DataPath(), data);
}

}  // namespace
