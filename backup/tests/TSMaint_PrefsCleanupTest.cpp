/*
 * Tests the cleanup code: the parsers for mask lists and dated-folder masks, the IsCleanableFolder
 * guard that refuses a data root and its Quotes folder, the file rules of CleanupFolder, the
 * whole-folder removal of CleanupDatedFolders, and RunAutoCleanup as it reads the settings and
 * runs at most once a day. The Cleanup fixture makes a temporary data root that already holds
 * Quotes and routes message boxes into a recorder so that refusals can be compared as text.
 * WriteLocations writes TSMainta.xml in the root, which TTSMaint_CleanupPrefs and RunAutoCleanup
 * then read.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsCleanupU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/tests/BackupTestUtil.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using backuptest::DayText;
using backuptest::ReadAll;
using backuptest::WriteAgedFile;
using backuptest::WriteFile;

namespace {

// One cleanup location as raw text: each field goes unchanged into its XML element, so a test can
// store values that do not parse, such as "x" for the days.
struct TLocationText {
    std::string path, days, sub, cleanup, preserve, preserveFolders, dirMask, dateFormat;
};

class Cleanup : public ::testing::Test {
protected:
    void SetUp() override {
        // Root ends in a separator, so this also creates the data root itself.
        fs::create_directories(Root + "Quotes");
        // Every message box is recorded in Boxes; TearDown clears the pointer because Boxes is
        // destroyed along with the fixture.
        SetMessageService(&Boxes);
    }
    void TearDown() override { SetMessageService(nullptr); }

    // Writes the application settings with these cleanup locations.
    void WriteLocations(const std::vector<TLocationText>& locations, const std::string& extra = "") {
        // extra goes before CleanupLocations so a caller can add other settings, and CleanupCount
        // states how many Location_n elements follow, numbered from 0.
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KVYSettings>" + extra +
                          "<CleanupLocations><CleanupCount>" + std::to_string(locations.size()) + "</CleanupCount>";
        for (size_t n = 0; n < locations.size(); ++n) {
            const TLocationText& l = locations[n];
            xml += "<Location_" + std::to_string(n) + "><CleanupPath>" + l.path + "</CleanupPath><PreserveDays>" +
                   l.days + "</PreserveDays><CleanSubFolders>" + l.sub + "</CleanSubFolders><CleanupMask>" + l.cleanup +
                   "</CleanupMask><PreserveMask>" + l.preserve + "</PreserveMask><PreserveFolders>" +
                   l.preserveFolders + "</PreserveFolders><CleanupDirectoryMaskFormat>" + l.dirMask +
                   "</CleanupDirectoryMaskFormat><DateFormat>" + l.dateFormat + "</DateFormat></Location_" +
                   std::to_string(n) + ">";
        }
        xml += "</CleanupLocations></KVYSettings>\n";
        WriteFile(Root + "TSMainta.xml", xml);
    }
    // The texts keep the order in which they were recorded, so comparing whole vectors also checks
    // the order of refusals.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const auto& e : Boxes.entries) texts.push_back(e.text);
        return texts;
    }
    // The exact warning for a refused location; the folder appears as the settings give it once
    // %KVYData% is expanded, so expected values must use the same spelling.
    static std::string Refused(const std::string& folder) {
        return "Auto Cleanup was not able to process \"" + folder + "\" directory. Please check configuration";
    }

    TRecordingMessageService Boxes;
    // Tmp is declared before Root, so it is built first and Root can use its path in its own
    // initializer.
    TTestTempFolder Tmp{"cleanup."};
    std::string Root = Tmp.Path() + "/Data/";
};

}  // namespace

// Entries are split at each ';' and trimmed, and empty pieces are kept: " *.log ; *.bak ;" gives
// "*.log", "*.bak" and a trailing "", and empty text gives one empty entry.
TEST(CleanupLists, SplitIntoTrimmedEntries) {
    struct {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {"*.tmp;*", {"*.tmp", "*"}}, {" *.log ; *.bak ;", {"*.log", "*.bak", ""}}, {"", {""}}, {"one", {"one"}},
        {";;x", {"", "", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCleanupList(c.text), c.parts) << c.text;
}

// A '~' starts the date format and the trailing '*' ends it, so "Log_~YYYY-MM-DD*" gives prefix
// "Log_" and format "YYYY-MM-DD"; without '~' the prefix is the text before '*', and a mask with
// no '*' must match the whole name.
TEST(CleanupLists, DatedFolderMasksAndDates) {
    struct {
        const char* mask;
        const char* prefix;
        const char* format;
        bool whole;
    } masks[] = {
        {"Log_~YYYYMMDD*", "Log_", "YYYYMMDD", false},
        {"Log_~YYYY-MM-DD*", "Log_", "YYYY-MM-DD", false},
        {"Backup*", "Backup", "", false},
        {"Archive", "Archive", "", true},
        {"~MMDDYYYY*", "", "MMDDYYYY", false},
    };
    for (const auto& m : masks) {
        const TDatedFolderMask p = SplitDatedFolderMask(m.mask);
        EXPECT_EQ(p.Prefix, m.prefix) << m.mask;
        EXPECT_EQ(p.DateFormat, m.format) << m.mask;
        EXPECT_EQ(p.WholeName, m.whole) << m.mask;
    }
    // After the prefix, the name has to read as a valid date in the format: a month of 13, a name
    // too short, or letters inside the digits give no date, and a mask without a format never
    // yields one; text after the date ("_x") is allowed.
    struct {
        const char* name;
        const char* mask;
        int y, m, d;  // 0: no date
    } dates[] = {
        {"Log_03052024", "Log_~MMDDYYYY*", 2024, 3, 5},
        {"Log_05032024", "Log_~DDMMYYYY*", 2024, 3, 5},
        {"Log_20240305", "Log_~YYYYMMDD*", 2024, 3, 5},
        {"Log_2024-03-05_x", "Log_~YYYY-MM-DD*", 2024, 3, 5},
        {"Log_2024-13-05", "Log_~YYYY-MM-DD*", 0, 0, 0},
        {"Log_2024", "Log_~YYYYMMDD*", 0, 0, 0},
        {"Log_2024ab05", "Log_~YYYYMMDD*", 0, 0, 0},
        {"Backup20240305", "Backup*", 0, 0, 0},
        {"Archive", "Archive", 0, 0, 0},
    };
    for (const auto& c : dates) {
        TDateTime date = 0;
        const bool found = DatedFolderDate(c.name, SplitDatedFolderMask(c.mask), &date);
        EXPECT_EQ(found, c.y != 0) << c.name;
        if (found) {
            EXPECT_EQ(date, EncodeDate(c.y, c.m, c.d)) << c.name;
        }
    }
}

// The data root and its Quotes folder are refused in any spelling: trailing or doubled separators,
// "." and "..", another letter case, a backslash, or a link. So are folders above the root, the
// filesystem root, drive-letter text, an empty path, and the system and program folders. Other
// folders under the root are cleanable even when they are missing or reached through a link, and
// "Quotes_old" shows that the match is on the whole name.
TEST_F(Cleanup, ProtectedFoldersAreRefusedInEverySpelling) {
    fs::create_directories(Root + "Logs/Old");
    fs::create_directories(Root + "Quotes_old");
    fs::create_directory_symlink(Root + "Quotes", Tmp.Path() + "/toQuotes");
    fs::create_directory_symlink(Root, Tmp.Path() + "/toData");
    fs::create_directory_symlink(Root + "Logs", Tmp.Path() + "/toLogs");
    const std::string data = Tmp.Path() + "/Data";
    struct {
        std::string folder;
        bool cleanable;
    } cases[] = {
        {Root, false},
        {data, false},
        {data + "//", false},
        {data + "/.", false},
        {Tmp.Path() + "/DATA/", false},
        {data + "/Logs/..", false},
        {Tmp.Path() + "/toData", false},
        {Root + "Quotes", false},
        {Root + "Quotes/", false},
        {Root + "QUOTES", false},
        {Root + "quotes\\", false},
        {Root + "Logs/../Quotes", false},
        {Root + "./Quotes/.", false},
        {Tmp.Path() + "/toQuotes", false},
        {Tmp.Path() + "/toData/Quotes", false},
        {Tmp.Path(), false},  // above the data
        {"/", false},
        {"/tmp/..", false},
        {"", false},
        {"C:\\", false},
        {"c:", false},
        {WindowsFolder(), false},
        {ProgramFolder(), false},
        {Root + "Logs", true},
        {Root + "Logs/Old/", true},
        {Root + "Quotes_old", true},
        {Tmp.Path() + "/toLogs", true},
        {Root + "Missing", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCleanableFolder(c.folder, Root), c.cleanable) << c.folder;
    // The root itself may be given in another spelling as well.
    EXPECT_FALSE(IsCleanableFolder(Root + "Quotes", Tmp.Path() + "/toData"));
    EXPECT_FALSE(IsCleanableFolder(Root, Tmp.Path() + "/DATA/./"));
}

TEST_F(Cleanup, FileRulesByAgeMasksAndFolders) {
    const std::string logs = Root + "Logs/";
    WriteAgedFile(logs + "today.tmp", 0);
    WriteAgedFile(logs + "yesterday.tmp", 1);
    WriteAgedFile(logs + "old.tmp", 40);
    WriteAgedFile(logs + "old.keep.tmp", 40);  // "*.tmp" does not reach past the first "."
    WriteAgedFile(logs + "old.log", 40);
    WriteAgedFile(logs + "important.tmp", 40);
    WriteAgedFile(logs + "sub/old.tmp", 40);
    WriteAgedFile(logs + "Archive/old.tmp", 40);
    WriteAgedFile(Root + "Quotes/Quote.tmp", 40);
    fs::create_symlink(Root + "Quotes/Quote.tmp", logs + "link.tmp");
    fs::create_directory_symlink(Root + "Quotes", logs + "QuotesLink");

    // The cutoff passed is Today() + 1 - days. With days 1 the cutoff is Today(), so yesterday.tmp
    // and old.tmp go but today.tmp stays; with days 0 today.tmp goes too; with days 30 only the
    // 40-day files go, and sub/old.tmp goes only because subfolders are on.
    struct {
        int days;
        bool sub;
        std::vector<std::string> gone;
    } cases[] = {
        {1, false, {"yesterday.tmp", "old.tmp"}},
        {0, false, {"today.tmp", "yesterday.tmp", "old.tmp"}},
        {30, true, {"old.tmp", "sub/old.tmp"}},
    };
    for (const auto& c : cases) {
        // Files removed by an earlier case are written again with their original ages, so each
        // case starts from the same set.
        for (const char* name : {"today.tmp", "yesterday.tmp", "old.tmp", "sub/old.tmp"})
            if (!fs::exists(logs + name))
                WriteAgedFile(logs + name, std::string(name) == "today.tmp"       ? 0
                                           : std::string(name) == "yesterday.tmp" ? 1
                                                                                  : 40);
        TCleanupLocation l;
        l.FCleanupPath = logs;
        l.FPreserveDays = c.days;
        l.FCleanSubFolders = c.sub;
        l.FCleanupMask = {"*.tmp"};
        l.FPreserveMask = {"important*"};
        l.FPreserveFolders = {"Arch*"};
        CleanupFolder(l, Root, Today() + 1 - c.days);
        for (const char* name : {"today.tmp", "yesterday.tmp", "old.tmp", "sub/old.tmp"}) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            EXPECT_EQ(fs::exists(logs + name), !gone) << name << " with " << c.days << " days";
        }
        // old.log misses the mask, important.tmp matches the preserve mask, and Archive is a
        // preserved folder, so each survives every case.
        for (const char* kept : {"old.log", "important.tmp", "Archive/old.tmp", "old.keep.tmp"})
            EXPECT_TRUE(fs::exists(logs + kept)) << kept;
        // A link into Quotes is left alone, and so is what it names.
        EXPECT_TRUE(fs::is_symlink(logs + "link.tmp"));
        EXPECT_TRUE(fs::exists(Root + "Quotes/Quote.tmp"));
    }
    // Logs is cleanable, so no refusal is shown.
    EXPECT_TRUE(Boxes.entries.empty());
}

TEST_F(Cleanup, DatedFoldersGoWholeWhenOldEnough) {
    const std::string logs = Root + "Logs/";
    // With the limit of 30 days below, the folders dated 31 and 30 days back must go and the one
    // dated 29 days back must stay.
    const std::string d31 = "Log_" + DayText(31, "%Y-%m-%d");
    const std::string d30 = "Log_" + DayText(30, "%Y-%m-%d");
    const std::string d29 = "Log_" + DayText(29, "%Y-%m-%d");
    // The lower-case "log_" folder is 90 days old yet stays, so matching the prefix is
    // case-sensitive here even though the protected-folder check ignores case.
    for (const std::string& name : {d31, d30, d29, "log_" + DayText(90, "%Y-%m-%d"), std::string("Other")})
        WriteFile(logs + name + "/trace.txt", "t");
    // This name fits the mask and its date is old, but it is a file, and only folders are removed.
    WriteFile(logs + "Log_2000-01-01.txt", "a file, not a folder");
    // A dated name that is a link into Quotes is never followed nor removed.
    fs::create_directory_symlink(Root + "Quotes", logs + "Log_" + DayText(400, "%Y-%m-%d"));
    WriteFile(Root + "Quotes/Client.dbf", "c");
    // A link inside an old folder goes with the folder; what it names stays.
    fs::create_directory_symlink(Root + "Quotes", logs + d31 + "/q");

    // The result is true here, where folders were removed; the calls below that remove nothing
    // return false.
    EXPECT_TRUE(CleanupDatedFolders(logs, Root, "Log_~YYYY-MM-DD*", 30));
    EXPECT_FALSE(fs::exists(logs + d31));
    EXPECT_FALSE(fs::exists(logs + d30));
    EXPECT_TRUE(fs::exists(logs + d29 + "/trace.txt"));
    EXPECT_TRUE(fs::exists(logs + "log_" + DayText(90, "%Y-%m-%d") + "/trace.txt"));
    EXPECT_TRUE(fs::exists(logs + "Other/trace.txt"));
    EXPECT_TRUE(fs::exists(logs + "Log_2000-01-01.txt"));
    EXPECT_TRUE(fs::is_symlink(logs + "Log_" + DayText(400, "%Y-%m-%d")));
    EXPECT_EQ(ReadAll(Root + "Quotes/Client.dbf"), "c");

    // Masks without a date never remove anything.
    WriteFile(logs + "Backup_old/x", "x");
    WriteFile(logs + "Archive/x", "x");
    EXPECT_FALSE(CleanupDatedFolders(logs, Root, "Backup*", 0));
    EXPECT_FALSE(CleanupDatedFolders(logs, Root, "Archive", 0));
    EXPECT_TRUE(fs::exists(logs + "Backup_old/x"));
    EXPECT_TRUE(fs::exists(logs + "Archive/x"));

    // A data root whose own name fits a dated mask is never removed, nor is its Quotes folder.
    const std::string datedRoot = Tmp.Path() + "/Data_" + DayText(50, "%Y%m%d") + "/";
    WriteFile(datedRoot + "Quotes/Client.dbf", "c");
    // The only entry of Tmp that fits the mask is the data root itself, which is refused even
    // though its date is 50 days old against a limit of 1.
    EXPECT_FALSE(CleanupDatedFolders(Tmp.Path(), datedRoot, "Data_~YYYYMMDD*", 1));
    // "Quotes" has no date part and names the protected folder, so nothing is removed.
    EXPECT_FALSE(CleanupDatedFolders(datedRoot, datedRoot, "Quotes", 0));
    EXPECT_TRUE(fs::exists(datedRoot + "Quotes/Client.dbf"));
}

TEST_F(Cleanup, OnceADayOverTheConfiguredLocations) {
    WriteAgedFile(Root + "Logs/old.tmp", 10);
    WriteAgedFile(Root + "Quotes/old.tmp", 10);
    WriteAgedFile(Root + "old.tmp", 10);
    WriteFile(Root + "Dated/Run_" + DayText(20, "%m%d%Y") + "/x", "x");
    // %KVYData% is expanded without regard to case. Of these six entries, four are kept: Dated
    // becomes index 3, so one earlier entry and the final dated entry without a mask are both left
    // out. %DateFormat% in a mask turns into '~' plus the date format.
    WriteLocations({
        {"%KVYData%Logs", "2", "0", "*.tmp", "", "", "0", ""},
        {"%kvydata%", "1", "1", "*", "", "", "0", ""},
        {"%KVYData%Quotes", "1", "1", "*", "", "", "0", ""},
        {"%KVYData%Missing", "1", "1", "*", "", "", "0", ""},
        {"%KVYData%Dated", "7", "0", "Run_%DateFormat%*", "", "", "1", "MMDDYYYY"},
        {"%KVYData%Logs", "x", "0", "", "", "", "1", ""},  // a dated location without a mask
    });
    TTSMaint_CleanupPrefs prefs(Root);
    ASSERT_EQ(prefs.GetCleanupLocations_Count(), 4);
    EXPECT_EQ(prefs.GetCleanupLocation(0).FCleanupPath, Root + "Logs");
    EXPECT_EQ(prefs.GetCleanupLocation(0).FPreserveDays, 2);
    EXPECT_EQ(prefs.GetCleanupLocation(1).FCleanupPath, Root);
    EXPECT_EQ(prefs.GetCleanupLocation(3).FCleanupDirectoryMaskFormat, "Run_~MMDDYYYY*");
    // An index at or past the count throws rather than returning an empty location.
    EXPECT_THROW(prefs.GetCleanupLocation(4), ECleanupPrefsError);

    // The working folder is compared before and after the run to show that cleanup never changes
    // it.
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(RunAutoCleanup(Root), hlAutoCleanupOK);
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);  // the process's folder never moves

    // Logs lost its old .tmp and the 20-day dated folder went whole, while the refused root and
    // Quotes kept their files and the settings file itself.
    EXPECT_FALSE(fs::exists(Root + "Logs/old.tmp"));
    EXPECT_FALSE(fs::exists(Root + "Dated/Run_" + DayText(20, "%m%d%Y")));
    EXPECT_TRUE(fs::exists(Root + "Quotes/old.tmp"));
    EXPECT_TRUE(fs::exists(Root + "old.tmp"));
    EXPECT_TRUE(fs::exists(Root + "TSMainta.xml"));
    // The two refusals arrive in the order of the locations: the root first, then Quotes.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{Refused(Root), Refused(Root + "Quotes")}));
    // A run that did work records today's date in DateToStr form, and that date is what gates the
    // next run.
    EXPECT_EQ(TTSMaint_Prefs(Root).LatestCleanupDate(), DateToStr(Today()));

    // Once a day: the second call does no work.
    WriteAgedFile(Root + "Logs/old2.tmp", 10);
    EXPECT_EQ(RunAutoCleanup(Root), hlAutoCleanupOK);
    EXPECT_TRUE(fs::exists(Root + "Logs/old2.tmp"));
    EXPECT_EQ(Boxes.entries.size(), 2u);

    // Another day, switched off: 12 and nothing done; switched on again it runs.
    TTSMaint_Prefs p(Root);
    // The date is moved back a day so that only the disabled switch can stop the run.
    p.SetLatestCleanupDate(DateToStr(Today() - 1));
    p.SetAutoCleanupEnabled(false);
    EXPECT_EQ(RunAutoCleanup(Root), hlAutoCleanupDisabled);
    EXPECT_TRUE(fs::exists(Root + "Logs/old2.tmp"));
    p.SetAutoCleanupEnabled(true);
    p.SetLatestCleanupDate("not a date");  // unreadable: taken as yesterday
    EXPECT_EQ(RunAutoCleanup(Root), hlAutoCleanupOK);
    EXPECT_FALSE(fs::exists(Root + "Logs/old2.tmp"));
}

// Malformed XML counts as no cleanup information: the count is 0 and Cleanup() returns false.
TEST_F(Cleanup, UnreadableSettingsGiveNoLocations) {
    WriteFile(Root + "TSMainta.xml", "<KVYSettings><unclosed>");
    TTSMaint_CleanupPrefs prefs(Root);
    EXPECT_TRUE(prefs.NoCleanupInfo());
    EXPECT_EQ(prefs.GetCleanupLocations_Count(), 0);
    EXPECT_FALSE(prefs.Cleanup());
}

// The shared settings are written by every colleague: a location there outside the agency's
// folders (another account's home) is refused, and so is one reached through a link; the
// account's own settings may name such a folder for itself.
TEST_F(Cleanup, OnlyTheAccountsOwnSettingsReachOutsideTheAgency) {
    const std::string home = Tmp.Path() + "/home/";
    WriteAgedFile(home + "notes.txt", 10);
    WriteAgedFile(home + ".ssh/authorized_keys", 10);
    // Logs, a folder under the root, is made a link to the home folder, so the second location
    // reaches it only through that link.
    fs::create_directory_symlink(home, Root + "Logs");
    WriteLocations({
        {home, "0", "1", "*", "", "", "0", ""},
        {"%KVYData%Logs", "0", "1", "*", "", "", "0", ""},
    });
    EXPECT_EQ(RunAutoCleanup(Root), hlAutoCleanupOK);
    EXPECT_TRUE(fs::exists(home + "notes.txt"));
    EXPECT_TRUE(fs::exists(home + ".ssh/authorized_keys"));
    // The shared settings name home directly, so it is the first location refused, and both files
    // survive even though the mask is "*" with 0 days.
    EXPECT_EQ(Warnings().front(), Refused(home));

    // Named in the account's own settings, the same folder is cleaned.
    const std::string own = AppDataFolder() + "Kelvary Software/TSMaintu.xml";
    // Only CleanupPath is given; with every other field left at its default, the 10-day-old
    // notes.txt is still removed.
    WriteFile(own,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KVYSettings><CleanupLocations><Location_0><CleanupPath>" +
                  home + "</CleanupPath></Location_0></CleanupLocations></KVYSettings>\n");
    // This clears the once-a-day gate so the second run happens.
    TTSMaint_Prefs(Root).SetLatestCleanupDate(DateToStr(Today() - 1));
    EXPECT_EQ(RunAutoCleanup(Root), hlAutoCleanupOK);
    EXPECT_FALSE(fs::exists(home + "notes.txt"));
    // The file lies outside Tmp, so it has to be removed here or it would outlive the test.
    fs::remove(own);
}
