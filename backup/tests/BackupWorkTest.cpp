#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/BackupWorkU.h"
#include "backup/HollimerU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyZipArchive.h"
#include "backup/tests/HollimerTestUtil.h"
#include "platform/MessageService.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

std::string Dated(const std::string& Prefix, int DaysAgo) { return Prefix + DayText(DaysAgo, "%m%d%Y") + ".zip"; }

class BackupWork : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
    }
    void TearDown() override {
        SetWorkWindowFactory({});
        SetMessageService(nullptr);
    }
    TRecordingMessageService Messages;
    TDataRoot Data;
};

TEST(BackupNames, DateInTheName) {
    struct {
        const char* name;
        bool valid;
    } cases[] = {{"qbk_12132026.zip", true}, {"pbk_02292024.zip", true}, {"qbk_02302024.zip", false},
                 {"qbk_backup.zip", false},  {"qbk_1213202.zip", false}, {"qbk_.zip", false}};
    for (const auto& c : cases) EXPECT_EQ(GetBackupFileDate(c.name) > 0, c.valid) << c.name;
    EXPECT_EQ(GetBackupFileDate("/some/folder/qbk_12132026.zip"), EncodeDate(2026, 12, 13));
    EXPECT_EQ(GetDatedBackupName("qbk_"), "qbk_" + FormatDateTime("mmddyyyy", Today()) + ".zip");
}

// At capacity the archive with the earliest date in its name goes, whatever the listing
// order; names without a date count but stay, even when they sort first.
TEST_F(BackupWork, PruningDeletesTheEarliestDatedArchive) {
    const std::string folder = Data.Folder("prune");
    for (int days : {3, 40, 12, 400, 7}) WriteFile(folder + Dated("qbk_", days), "z");
    WriteFile(folder + "qbk_!first.zip", "z");
    WriteFile(folder + "qbk_backup.zip", "z");
    WriteFile(folder + "other.zip", "z");
    EXPECT_EQ(DeleteOldestBackup(folder, "qbk_", 8), "");  // 7 below capacity 8
    EXPECT_EQ(DeleteOldestBackup(folder, "qbk_", 7), Dated("qbk_", 400));
    EXPECT_EQ(DeleteOldestBackup(folder, "qbk_", 6), Dated("qbk_", 40));
    // The archive about to be replaced does not count.
    EXPECT_EQ(DeleteOldestBackup(folder, "qbk_", 5, Dated("qbk_", 12)), "");
    EXPECT_TRUE(fs::exists(folder + "qbk_!first.zip"));
    EXPECT_TRUE(fs::exists(folder + "qbk_backup.zip"));
}

TEST_F(BackupWork, RollingBackupChecksAnswerTheirCodes) {
    EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root() + "Missing"), hlNoRoll);
    EXPECT_EQ(HlRollBackup(Data.Root() + "NoQuotes", Data.Root()), hlNoSource);
    TDataRoot noPasswords(std::vector<std::string>{});
    EXPECT_EQ(HlRollBackup(noPasswords.Quotes(), noPasswords.Root()), hlNoSecurityData);
    TTSMaint_Prefs(Data.Root()).SetEnabled(false);
    EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlDisabled);
    EXPECT_FALSE(fs::exists(Data.Roll() + GetDatedBackupName("qbk_")));
    EXPECT_TRUE(Messages.entries.empty());
}

TEST_F(BackupWork, RollingBackupMakesTodaysArchiveOnce) {
    // Windows-style arguments, as a host passes them.
    std::string quotes = Data.Quotes();
    std::replace(quotes.begin(), quotes.end(), '/', '\\');
    ASSERT_EQ(HlRollBackup(quotes, Data.Root()), hlBackupOK);
    const std::string archive = Data.Roll() + GetDatedBackupName("qbk_");
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(Data.Roll() + "test.zip"));
    EXPECT_TRUE(TZipReader(archive).EntryOpensWith("Client.dbf", "current-pw"));
    EXPECT_FALSE(TZipReader(archive).EntryOpensWith("Client.dbf", "older-pw"));
    EXPECT_EQ(TTSMaint_Prefs(Data.Root()).LatestBackupDate(), DateToStr(Today()));
    const auto before = fs::last_write_time(archive);
    EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupExists);
    EXPECT_EQ(fs::last_write_time(archive), before);
}

// A work file held by a running backup stops the rolling backup; one nobody holds (left by a
// killed run, of today or not) goes with the half-written archives beside it.
TEST_F(BackupWork, WorkFileHeldByAnotherRunStopsTheRollingBackup) {
    fs::create_directories(Data.Roll());
    {
        TWorkFileHold other;
        ASSERT_TRUE(other.Acquire(Data.Roll() + "test.zip"));
        EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlAlreadyProcessing);
        EXPECT_TRUE(fs::exists(Data.Roll() + "test.zip"));
    }
    WriteFile(Data.Roll() + "test.zip", "left by a killed run");
    WriteFile(Data.Roll() + "test.zip.new", "half");
    WriteFile(Data.Roll() + "test.zip.new.a1B2c3", "half");
    EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupOK);
    EXPECT_EQ(Names(Data.Roll()), std::vector<std::string>{GetDatedBackupName("qbk_")});
}

TEST_F(BackupWork, WorkFileIsHeldExclusively) {
    const std::string work = Data.Folder("w") + "test.zip";
    TWorkFileHold first, second;
    EXPECT_TRUE(first.Acquire(work));
    EXPECT_TRUE(IsWorkFileCurrent(work));
    EXPECT_FALSE(second.Acquire(work));  // the second machine
    EXPECT_FALSE(RemoveStaleWorkFile(work));
    first.Release();
    EXPECT_FALSE(fs::exists(work));
    WriteFile(work, "stale");
    EXPECT_FALSE(IsWorkFileCurrent(work));
    EXPECT_TRUE(second.Acquire(work));  // stale: replaced
}

TEST_F(BackupWork, RollingBackupPrunesToCapacityAfterTheNewArchive) {
    TTSMaint_Prefs(Data.Root()).SetCapacity(3);
    fs::create_directories(Data.Roll());
    for (int days : {5, 1, 9}) WriteFile(Data.Roll() + Dated("qbk_", days), "old");
    ASSERT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupOK);
    std::vector<std::string> expected = {Dated("qbk_", 0), Dated("qbk_", 1), Dated("qbk_", 5)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(Data.Roll()), expected);
}

// A window whose first progress report takes a file away from the copy being archived
// (Folder + "test.zip.snapshot_*/" + Name): the archiver fails.
class TSabotageWindow : public TInlineWorkWindow {
public:
    TSabotageWindow(std::string Folder, std::string Name) : FFolder(std::move(Folder)), FName(std::move(Name)) {}
    void SetPosition(int Position) override {
        if (FRunning)
            for (const auto& e : fs::directory_iterator(FFolder))
                if (e.path().filename().string().rfind("test.zip.snapshot_", 0) == 0 && fs::exists(e.path() / FName))
                    fs::remove(e.path() / FName);
        TInlineWorkWindow::SetPosition(Position);
    }
    void RunModal(const std::function<void()>& Work) override {
        FRunning = true;
        Work();
    }

private:
    std::string FFolder, FName;
    bool FRunning = false;
};

TEST_F(BackupWork, ArchiverErrorIsAFailureAndLeavesNoArchive) {
    TTSMaint_Prefs(Data.Root()).SetCapacity(1);
    fs::create_directories(Data.Roll());
    WriteFile(Data.Roll() + Dated("qbk_", 3), "old");
    const std::string roll = Data.Roll();
    SetWorkWindowFactory([roll](bool) { return std::make_unique<TSabotageWindow>(roll, "Quote.dbt"); });
    EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlOperationFailed);
    EXPECT_EQ(Names(Data.Roll()), std::vector<std::string>{Dated("qbk_", 3)});  // nothing pruned
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtError);
    EXPECT_EQ(TTSMaint_Prefs(Data.Root()).LatestBackupDate(), "");
}

// A window that, once shown, puts a folder where the settings file is written: the archive
// is made and the setting cannot be stored.
class TUnwritableSettingsWindow : public TInlineWorkWindow {
public:
    explicit TUnwritableSettingsWindow(std::string File) : FFile(std::move(File)) {}
    void RunModal(const std::function<void()>& Work) override {
        fs::remove(FFile);
        fs::create_directories(FFile + "/in-the-way");
        Work();
    }

private:
    std::string FFile;
};

TEST_F(BackupWork, ASettingThatCannotBeStoredLeavesTheArchiveMadeAndSaysWhatFailed) {
    const std::string settings = Data.Root() + "TSMainta.xml";
    SetWorkWindowFactory([settings](bool) { return std::make_unique<TUnwritableSettingsWindow>(settings); });
    EXPECT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupOK);
    SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
    fs::remove_all(settings);
    EXPECT_TRUE(fs::exists(Data.Roll() + GetDatedBackupName("qbk_")));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(Messages.entries[0].text.rfind("The backup was made, but the date of the latest backup could not be "
                                             "stored in the maintenance settings of " +
                                                 Data.Root(),
                                             0),
              0u)
        << Messages.entries[0].text;
}

// A table whose header counts more rows than its file holds is taken for one a program was
// writing while it was copied: the copy is taken again. The same tear twice is damage the
// table holds at rest: it is archived as it is on the disk, and the log says so.
TEST_F(BackupWork, ATornTableIsCopiedAgainThenArchivedAsItIsWithDamageLogged) {
    // A dBASE header (a table of 11-byte rows after 65 bytes) that counts 10 rows; the file
    // holds 3.
    std::string torn(65 + 3 * 11, ' ');
    const unsigned char head[12] = {0x03, 126, 12, 15, 10, 0, 0, 0, 65, 0, 11, 0};
    for (size_t i = 0; i < sizeof head; ++i) torn[i] = static_cast<char>(head[i]);
    WriteFile(Data.Quotes() + "Torn.DBF", torn);
    ASSERT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupOK);
    const std::string archive = Data.Roll() + GetDatedBackupName("qbk_");
    const TToolRun out = RunTool({"7z", "e", "-so", "-pcurrent-pw", archive, "Torn.DBF"});
    ASSERT_TRUE(out.Ok()) << out.Output;
    EXPECT_EQ(out.Output, torn);
    const std::string log = ReadTestFile(Data.Root() + "TSMaint.log");
    EXPECT_NE(log.find("Copy taken again, a table was being written: Torn.DBF"), std::string::npos) << log;
    EXPECT_NE(log.find("Tables backed up as they are on disk, with damage: Torn.DBF"), std::string::npos) << log;
}

// The archive contents that a killed agency-code restore left in the clear go at the next
// call of any export, unless a restore is using them at that moment.
TEST_F(BackupWork, AgencyCodesLeftInTheClearGoAtTheNextExport) {
    const std::string temp = Data.Root() + "Temp/";
    const std::vector<std::pair<std::string, std::function<void()>>> exports = {
        {"RollBackup", [&] { HlRollBackup(Data.Quotes(), Data.Root()); }},
        {"AutoCleanup", [&] { HlAutoCleanup(Data.Root()); }},
        {"IncludeExternalFiles", [&] { HlIncludeExternalFiles(Data.Root(), Data.Folder("out")); }},
        {"Restore", [&] { HlRestore(Data.Root() + "none.zip", Data.Root(), Data.Quotes(), Data.Folder("s"), "u"); }},
    };
    for (const auto& [name, call] : exports) {
        WriteFile(temp + "External_Backup/AC_Definitions.xml", "<codes/>");
        call();
        EXPECT_FALSE(fs::exists(temp)) << name;
    }
    WriteFile(temp + "External_Backup/AC_Definitions.xml", "<codes/>");
    const int held = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    HlAutoCleanup(Data.Root());
    EXPECT_TRUE(fs::exists(temp + "External_Backup/AC_Definitions.xml"));
    ::close(held);
}

TEST_F(BackupWork, ManualBackupQuestions) {
    const std::string target = Data.Folder("manual");
    EXPECT_EQ(HlBackup(Data.Quotes(), Data.Root(), Data.Root() + "nowhere"), hlNoTarget);
    ASSERT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlBackupOK);
    const std::string archive = target + GetDatedBackupName("qbk_");
    ASSERT_TRUE(fs::exists(archive));
    // Today's archive exists: "No" keeps it.
    Messages.answers = {false};
    EXPECT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlBackupExists);
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text,
              "Today Backup already exists in " + target + ".\rWould you like to overwrite existing file?");
    // "Yes" makes it anew.
    Messages.answers = {true};
    fs::remove(Data.Quotes() + "Quote.DBF");
    EXPECT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlBackupOK);
    EXPECT_FALSE(TZipReader(archive).HasEntry("Quote.DBF"));
    // Another system backing up into the rolling folder: "Yes, try later" gives 7.
    fs::create_directories(Data.Roll());
    TWorkFileHold other;
    ASSERT_TRUE(other.Acquire(Data.Roll() + "test.zip"));
    Messages.answers = {true};
    EXPECT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlAlreadyProcessing);
    EXPECT_EQ(Messages.entries.back().text,
              "Backup is performing currently from another system\rWould you like to try again later?");
    // Without anyone to answer, the question is a refusal at once, not a loop.
    SetMessageService(nullptr);
    EXPECT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlAlreadyProcessing);
    SetMessageService(&Messages);
    other.Release();
    // A work file left by a killed run (nobody holds it) is no reason to ask.
    WriteFile(Data.Roll() + "test.zip", "left");
    const size_t asked = Messages.entries.size();
    Messages.answers = {true};
    EXPECT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlBackupOK);
    EXPECT_EQ(Messages.entries.size(), asked + 1);  // only the overwrite question
    EXPECT_FALSE(fs::exists(Data.Roll() + "test.zip"));
}

TEST_F(BackupWork, PocketBackupReplacesTheMorningArchive) {
    const std::string target = Data.Root() + "Pocket/";  // created on the way
    ASSERT_EQ(HlBackupPocket(Data.Quotes(), Data.Root(), target, "Pocket Backup"), hlBackupOK);
    const std::string archive = target + GetDatedBackupName("pbk_");
    ASSERT_TRUE(fs::exists(archive));
    fs::remove(Data.Quotes() + "Quote.DBF");
    ASSERT_EQ(HlBackupPocket(Data.Quotes(), Data.Root(), target, "Pocket Backup"), hlBackupOK);
    EXPECT_FALSE(TZipReader(archive).HasEntry("Quote.DBF"));
    EXPECT_EQ(Names(target), std::vector<std::string>{GetDatedBackupName("pbk_")});
    // Pocket backups do not look at the backup switch.
    TTSMaint_Prefs(Data.Root()).SetEnabled(false);
    EXPECT_EQ(HlBackupPocket(Data.Quotes(), Data.Root(), target, "Pocket Backup"), hlBackupOK);
}

}  // namespace
