/*
 * Tests TIniFile, which reads and writes INI settings files, against files prepared in a scratch
 * TTestFolder. The tests cover case-insensitive section and key names, values kept literally,
 * layout kept across rewrites, typed reads and erasing. They also check that reads see what other
 * instances or other writers put on disk, that bare names resolve to WindowsFolder(), and that
 * legacy bytes are rewritten as UTF-8. Failure cases check that a failed write keeps the old file,
 * which folders a write may create, and that oversized files are refused with messages that name
 * the file and the reason.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/tests/TestFolder.h"

namespace {

// Counts the entries directly inside folder, without recursing, so a test can prove that a write
// left no temporary file beside the INI file.
int FilesIn(const std::string& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

}  // namespace

TEST(PlatformIniFile, NamesIgnoreCaseAndCommentsAndOrderSurviveAWrite) {
    TTestFolder tmp;
    const std::string path = tmp.Write("App.ini",
                                       "; settings of the agency\n"
                                       "[DataPath]\n"
                                       "; where the restructure works\n"
                                       "RestructurePath=C:\\Work\\\n"
                                       "Zeta=1\n"
                                       "Alpha = 2 \n"
                                       "\n"
                                       "[Other]\n"
                                       "Key=Value\n"
                                       "; the end\n");
    TIniFile ini(path);
    // Section and key match in any case, and the trailing backslash of the path is part of the
    // value.
    EXPECT_EQ(ini.ReadString("datapath", "RESTRUCTUREPATH", "?"), "C:\\Work\\");
    // The spaces around the name and the value in "Alpha = 2 " are trimmed away, so the value is
    // "2".
    EXPECT_EQ(ini.ReadString("DATAPATH", "alpha", "?"), "2");
    EXPECT_EQ(ini.ReadString("DataPath", "Missing", "dflt"), "dflt");

    // Writing to an existing key in another case replaces its value in place and keeps the key's
    // own spelling, as the expected text shows.
    ini.WriteString("DATAPATH", "restructurepath", "D:\\New\\");
    // A new key goes after the last key of its section, ahead of the section's trailing blank line
    // and comment.
    ini.WriteString("other", "Added", "x");
    // The comments stay with their sections and keys; blank lines follow the library's layout.
    const std::string expected =
        "; settings of the agency\n"
        "\n"
        "\n"
        "[DataPath]\n"
        "\n"
        "; where the restructure works\n"
        "RestructurePath=D:\\New\\\n"
        "Zeta=1\n"
        "Alpha=2\n"
        "\n"
        "\n"
        "[Other]\n"
        "Key=Value\n"
        "Added=x\n"
        "\n"
        "; the end\n";
    EXPECT_EQ(tmp.Read("App.ini"), expected);
    // Writing the same value again must give identical bytes, so the layout is a fixed point after
    // the first rewrite.
    ini.WriteString("Other", "Added", "x");  // a second write keeps the layout
    EXPECT_EQ(tmp.Read("App.ini"), expected);
    std::vector<std::string> keys;
    ini.ReadSection("DATAPATH", &keys);
    // Key names come back in file order, spelled as in the file.
    EXPECT_EQ(keys, (std::vector<std::string>{"RestructurePath", "Zeta", "Alpha"}));
}

TEST(PlatformIniFile, ValuesAreLiteral) {
    TTestFolder tmp;
    TIniFile ini(tmp.Path() + "Lit.ini");
    // The value holds quotes, a backslash followed by n, backslashes and a semicolon, and it must
    // round-trip with no escaping or comment stripping.
    const std::string value = R"(say "hi" \n C:\path\ 'q' ; not a comment)";
    ini.WriteString("S", "k", value);
    EXPECT_EQ(tmp.Read("Lit.ini"), "[S]\nk=" + value + "\n");
    EXPECT_EQ(TIniFile(tmp.Path() + "Lit.ini").ReadString("S", "k", ""), value);
    tmp.Write("Quoted.ini", "[S]\nq=\"  quoted  \"\nblank=   \n");
    TIniFile quoted(tmp.Path() + "Quoted.ini");
    // Quotes are not stripped, and the spaces inside them survive trimming.
    EXPECT_EQ(quoted.ReadString("S", "q", ""), "\"  quoted  \"");
    // A present but blank key yields an empty string rather than the default.
    EXPECT_EQ(quoted.ReadString("S", "blank", "dflt"), "");
}

TEST(PlatformIniFile, TypedValuesListsAndErasing) {
    TTestFolder tmp;
    tmp.Write("T.ini", "[N]\ndec=-42\nhex=$1F\nhex2=0x10\nbad=4x\nbig=99999999999\non=1\noff=0\n[Empty]\n[Z]\na=1\n");
    TIniFile ini(tmp.Path() + "T.ini");
    EXPECT_EQ(ini.ReadInteger("N", "dec", 0), -42);
    // A "$" prefix reads as hex, so $1F is 31, and 0x10 is 16.
    EXPECT_EQ(ini.ReadInteger("N", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("N", "hex2", 0), 16);
    // Text that is not a whole number, such as "4x", or a number beyond int range, such as
    // 99999999999, gives back the default.
    EXPECT_EQ(ini.ReadInteger("N", "bad", 7), 7);
    EXPECT_EQ(ini.ReadInteger("N", "big", 7), 7);
    EXPECT_TRUE(ini.ReadBool("N", "on", false));
    EXPECT_FALSE(ini.ReadBool("N", "off", true));
    EXPECT_TRUE(ini.ReadBool("N", "absent", true));

    std::vector<std::string> list{"stale"};
    // ReadSections replaces the list, dropping "stale", and includes the keyless section Empty in
    // file order.
    ini.ReadSections(&list);
    EXPECT_EQ(list, (std::vector<std::string>{"N", "Empty", "Z"}));
    ini.ReadSectionValues("z", &list);
    EXPECT_EQ(list, (std::vector<std::string>{"a=1"}));
    ini.ReadSection("nosuch", &list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ini.SectionExists("n"));
    // A section with no keys counts as not existing, though ReadSections lists it.
    EXPECT_FALSE(ini.SectionExists("Empty"));
    EXPECT_TRUE(ini.ValueExists("N", "ON"));

    ini.WriteInteger("Z", "b", 5);
    ini.WriteBool("Z", "c", true);
    ini.DeleteKey("N", "dec");
    ini.EraseSection("empty");
    // A fresh instance proves the changes reached the disk.
    TIniFile again(tmp.Path() + "T.ini");
    EXPECT_FALSE(again.ValueExists("N", "dec"));
    EXPECT_EQ(again.ReadString("Z", "b", ""), "5");
    // WriteBool stores true as "1".
    EXPECT_EQ(again.ReadString("Z", "c", ""), "1");
    again.ReadSections(&list);
    EXPECT_EQ(list, (std::vector<std::string>{"N", "Z"}));
}

TEST(PlatformIniFile, SeesChangesMadeByOthers) {
    TTestFolder tmp;
    TIniFile first(tmp.Path() + "Shared.ini");
    // A path spelled in another case opens the same file.
    TIniFile second(tmp.Path() + "SHARED.INI");
    EXPECT_EQ(second.ReadString("S", "k", "none"), "none");
    first.WriteString("S", "k", "one");
    // second sees first's write without being reopened, so every read checks the file on disk.
    EXPECT_EQ(second.ReadString("S", "k", "none"), "one");
    tmp.Write("Shared.ini", "[S]\nk=two\n");
    EXPECT_EQ(first.ReadString("S", "k", ""), "two");
    // Path() reports the spelling found on disk, not the one asked for.
    EXPECT_EQ(second.Path(), tmp.Path() + "Shared.ini");  // the file on disk, found ignoring case
}

TEST(PlatformIniFile, BareNameLivesInWindowsFolder) {
    TTestFolder tmp;
    // A name with no folder is placed in WindowsFolder(), while FileName() keeps the name as
    // given.
    TIniFile ini("Tessar.Ini");
    ini.WriteString("DataPath", "RestructurePath", "x");
    EXPECT_EQ(ini.FileName(), "Tessar.Ini");
    EXPECT_EQ(ini.Path(), WindowsFolder() + "Tessar.Ini");
    EXPECT_EQ(TIniFile("TESSAR.INI").ReadString("datapath", "restructurepath", ""), "x");
}

TEST(PlatformIniFile, Windows1252FileIsReadAndRewrittenAsUtf8) {
    TTestFolder tmp;
    // The bytes E9 and 80 are not valid UTF-8, so the file is read as Windows-1252; any write then
    // rewrites the whole file as UTF-8, including the untouched Name line.
    tmp.Write("Old.ini", "[Agency]\nName=Caf\xE9 \x80 Co\n");
    TIniFile ini(tmp.Path() + "Old.ini");
    EXPECT_EQ(ini.ReadString("Agency", "Name", ""), "Caf\u00E9 \u20AC Co");
    ini.WriteString("Agency", "City", "M\u00FCnster");
    EXPECT_EQ(tmp.Read("Old.ini"), "[Agency]\nName=Caf\u00E9 \u20AC Co\nCity=M\u00FCnster\n");
}

TEST(PlatformIniFile, FailedWriteLeavesTheOldFile) {
    TTestFolder tmp;
    const std::string before = "[S]\nk=old value that is long enough\n";
    tmp.Write("Keep.ini", before);
    TIniFile ini(tmp.Path() + "Keep.ini");
    ASSERT_EQ(ini.ReadString("S", "k", ""), "old value that is long enough");

    // Writes beyond 16 bytes fail, as on a full disk (root ignores permissions).
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored, so exceeding the limit makes the write fail with an error instead of
    // killing the test; the saved limit is restored right after the throw.
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(ini.WriteString("S", "k", "new value that will not fit"), EIniFileException);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    // The old bytes are intact, and the instance still answers with the old value.
    EXPECT_EQ(tmp.Read("Keep.ini"), before);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "old value that is long enough");
    // the six fixed folders, the INI file and its lock file: no temporary left
    EXPECT_EQ(FilesIn(tmp.Path()), 8);

    // Missing folders outside the settings folders are not created, so the write throws.
    EXPECT_THROW(TIniFile(tmp.Path() + "no/such/folder/x.ini").WriteString("S", "k", "v"), EIniFileException);
}

TEST(PlatformIniFile, SettingsFoldersAreMadeOnFirstWriteOthersAreNot) {
    TTestFolder tmp;
    // A fresh account: neither settings folder exists yet.
    const std::string windows = tmp.Path() + "fresh/config/tessarin/";
    const std::string appData = tmp.Path() + "fresh/config/";
    TScopedEnv win("TESS_WINDOWS_DIR", windows.c_str());
    TScopedEnv app("TESS_APPDATA_DIR", appData.c_str());
    // Writing by bare name creates the missing Windows folder together with its parents.
    TIniFile("Tessar.Ini").WriteString("Version Info", "Number", "9");
    EXPECT_EQ(TIniFile(windows + "Tessar.Ini").ReadString("Version Info", "Number", ""), "9");
    // A subfolder of the app-data folder is created as well.
    TIniFile(appData + "Kelvary Software/Tessar.Ini").WriteBool("Preferences", "QuickStart", true);
    EXPECT_TRUE(std::filesystem::exists(appData + "Kelvary Software/Tessar.Ini"));

    // Anywhere else a missing folder is the caller's mistake; the message names file and reason.
    struct Case {
        std::string file;
        const char* reason;
    } const cases[] = {
        {tmp.Path() + "nowhere/Converion.ini", "No such file or directory"},
        {windows + "blocked/sub/Settings.ini", "File exists"},
    };
    // A plain file named blocked stands where a folder must go, so creating blocked/sub fails with
    // "File exists", even inside the Windows folder.
    tmp.Write("fresh/config/tessarin/blocked", "a file where a folder would go");
    for (const Case& c : cases) {
        try {
            TIniFile(c.file).WriteString("S", "K", "V");
            ADD_FAILURE() << c.file << " was written";
        } catch (const EIniFileException& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.file), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
    // The failed write to nowhere/ created no folder on the way.
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "nowhere"));
}

TEST(PlatformIniFile, FilesBeyondTheirBudgetsAreRefusedNamingThemAndLargeLegalOnesLoad) {
    TTestFolder tmp;
    // Builds a section with keys "1".."Count", where key n holds n % 7 + 1; for example, key 10
    // holds "4".
    auto keys = [](const std::string& Section, size_t Count) {
        std::string text = "[" + Section + "]\n";
        for (size_t n = 1; n <= Count; ++n) text += std::to_string(n) + "=" + std::to_string(n % 7 + 1) + "\n";
        return text;
    };
    // Builds Count sections named S1, S2 and so on, each holding k=v.
    auto sections = [](size_t Count) {
        std::string text;
        for (size_t n = 1; n <= Count; ++n) text += "[S" + std::to_string(n) + "]\nk=v\n";
        return text;
    };
    // Bytes: one over the budget, though only a comment.
    const std::string big = std::string(kSettingsFileBudget - 8, ';') + "\n[S]\nk=v";
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // nullptr: it loads
    };
    // big is kSettingsFileBudget - 8 semicolons plus the 8 bytes "\n[S]\nk=v", so exactly the
    // budget; TooBig's extra newline puts it one byte over. Split reaches the per-section budget
    // plus one through a second header spelled AVAILABLE. TooManyInAll has 12 × 9000 = 108000
    // keys.
    const Case cases[] = {
        {"Budget.ini", big, nullptr},
        {"TooBig.ini", big + "\n", "bytes"},
        {"Available.ini", keys("Available", kIniKeysPerSectionBudget) + keys("Other", kIniKeysPerSectionBudget),
         nullptr},
        {"TooManyKeys.ini", keys("Available", kIniKeysPerSectionBudget + 1), "keys in one section"},
        // Two headers of one section (in any spelling) are one section.
        {"Split.ini", keys("Available", kIniKeysPerSectionBudget) + "[AVAILABLE]\nlast=1\n", "keys in one section"},
        {"Sections.ini", sections(kIniSectionBudget), nullptr},
        {"TooManySections.ini", sections(kIniSectionBudget + 1), "sections"},
        {"TooManyInAll.ini",
         keys("A", 9000) + keys("B", 9000) + keys("C", 9000) + keys("D", 9000) + keys("E", 9000) + keys("F", 9000) +
             keys("G", 9000) + keys("H", 9000) + keys("I", 9000) + keys("J", 9000) + keys("K", 9000) + keys("L", 9000),
         "100000 keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.Write(c.name, c.text);
        TIniFile ini(path);
        if (!c.refusal) {
            // Available.ini has no key k, so "v" comes from the default there; the check is that
            // loading did not throw.
            EXPECT_EQ(ini.ReadString(std::string(c.name) == "Available.ini" ? "Available" : "S", "k", "v"), "v");
            continue;
        }
        try {
            // The refusal is raised by the first read, when the file is loaded.
            ini.ReadString("S", "k", "");
            ADD_FAILURE() << "read";
        } catch (const EIniFileException& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
    TIniFile available(tmp.Path() + "Available.ini");
    // The last key of a full section is readable, holding kIniKeysPerSectionBudget % 7 + 1.
    EXPECT_EQ(available.ReadString("Available", std::to_string(kIniKeysPerSectionBudget), ""),
              std::to_string(kIniKeysPerSectionBudget % 7 + 1));
    std::vector<std::string> names;
    available.ReadSection("Other", &names);
    // The second full section loads completely, so the per-section budget applies to each section
    // separately.
    EXPECT_EQ(names.size(), kIniKeysPerSectionBudget);
}
