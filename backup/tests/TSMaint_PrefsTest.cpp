/*
 * Tests TTSMaint_Prefs for a data root: defaults when no file exists, setters that write at once,
 * a TSMaintd.xml defaults layer beneath TSMainta.xml, the appended TSMaint.log, and the per-kind
 * lists of transferred plans. AppValue reads TSMainta.xml through a separate XML parser, so stored
 * values are checked as that file holds them and not only through the class that wrote them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "backup/TSMaint_PrefsU.h"
#include "backup/tests/BackupTestUtil.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using backuptest::ReadAll;
using backuptest::Tool;
using backuptest::WriteFile;

namespace {

class MaintPrefs : public ::testing::Test {
protected:
    // A value of the application file as an independent XML reader sees it.
    std::string AppValue(const std::string& path) {
        std::string out;
        // Python prints the element's text, or nothing when the element is absent, with no
        // trailing newline, so the output compares exactly with the expected value.
        Tool({"/usr/bin/python3", "-c",
              "import xml.etree.ElementTree as E,sys; "
              "print(E.parse(sys.argv[1]).getroot().findtext(sys.argv[2]) or '', end='')",
              Root + "TSMainta.xml", path},
             &out);
        return out;
    }
    TTestTempFolder Tmp{"maintprefs."};
    // Declared after Tmp, so Tmp exists when Root is initialised; SetUp then creates the folder.
    std::string Root = Tmp.Path() + "/Data/";
    void SetUp() override { fs::create_directories(Root); }
};

}  // namespace

TEST_F(MaintPrefs, ARootWithoutSettingsReadsTheDefaults) {
    TTSMaint_Prefs p(Root);
    // RootPath always ends in a separator and is spelled as the folder actually is on disk.
    EXPECT_EQ(p.RootPath(), Root);
    EXPECT_TRUE(p.Enabled());
    EXPECT_FALSE(p.TraceBackup());
    EXPECT_EQ(p.Capacity(), 30);
    EXPECT_EQ(p.RollBackupPath(), Root + "RollBackup");
    EXPECT_TRUE(fs::is_directory(Root + "RollBackup"));  // made on the spot
    EXPECT_EQ(p.StructSize(), 0);
    EXPECT_TRUE(p.LocalRestructure());
    EXPECT_TRUE(p.AutoCleanupEnabled());
    EXPECT_FALSE(p.ViewRTRXml());
    EXPECT_EQ(p.LatestBackupDate(), "");
    EXPECT_EQ(p.LatestCleanupDate(), "");
    EXPECT_EQ(p.EmailAddress(), "");

    // The root given without its separator, in another letter case, names the same settings.
    TTSMaint_Prefs same(Tmp.Path() + "/DATA");
    EXPECT_EQ(same.RootPath(), Root);

    // Backup switched off: no rolling folder is made.
    fs::remove(Root + "RollBackup");
    // The setter writes at once, so the new instance below reads Enabled as false and makes no
    // RollBackup folder.
    p.SetEnabled(false);
    TTSMaint_Prefs off(Root);
    EXPECT_FALSE(off.Enabled());
    EXPECT_FALSE(fs::exists(Root + "RollBackup"));
}

TEST_F(MaintPrefs, SettersWriteAtOnceAndANewInstanceSeesThem) {
    {
        TTSMaint_Prefs p(Root);
        p.SetCapacity(12);
        p.SetStructSize(5'000'000'123LL);  // beyond 32 bits
        p.SetAutoCleanupEnabled(false);
        p.SetViewRTRXml(true);
        p.SetLatestBackupDate("03/05/2024");
        p.SetLatestCleanupDate("03/06/2024");
        p.SetLatestRestoreDate("03/07/2024");
        p.SetLatestRestoreUser("Ann & Bob");
        p.SetLatestDBUpkeepDate("03/08/2024");
        p.SetUserBackupFile(Root + "x/qbk_03052024.zip");
        p.SetUserBackupPath(Root + "x/");
        p.SetEmailAddress("agent@example.com");
        // Each value reached the file before the object went.
        EXPECT_EQ(AppValue("Backup/Capacity"), "12");
        EXPECT_EQ(AppValue("Database/StructSize"), "5000000123");
    }
    // xmllint returning 0 shows that the file is well-formed XML, which it would not be unless the
    // "&" in the restore user was escaped.
    EXPECT_EQ(Tool({"xmllint", "--noout", Root + "TSMainta.xml"}), 0);
    EXPECT_EQ(AppValue("AutoCleanup/Enabled"), "0");
    EXPECT_EQ(AppValue("ViewRTRXml"), "1");
    EXPECT_EQ(AppValue("Restore/LatestRestoreUser"), "Ann & Bob");
    EXPECT_EQ(AppValue("Email/EmailAddress"), "agent@example.com");

    // A new instance reads everything back, including the 64-bit size and the "&".
    TTSMaint_Prefs q(Root);
    EXPECT_EQ(q.Capacity(), 12);
    EXPECT_EQ(q.StructSize(), 5'000'000'123LL);
    EXPECT_FALSE(q.AutoCleanupEnabled());
    EXPECT_TRUE(q.ViewRTRXml());
    EXPECT_EQ(q.LatestBackupDate(), "03/05/2024");
    EXPECT_EQ(q.LatestCleanupDate(), "03/06/2024");
    EXPECT_EQ(q.LatestRestoreDate(), "03/07/2024");
    EXPECT_EQ(q.LatestRestoreUser(), "Ann & Bob");
    EXPECT_EQ(q.LatestDBUpkeepDate(), "03/08/2024");
    EXPECT_EQ(q.UserBackupFile(), Root + "x/qbk_03052024.zip");
    EXPECT_EQ(q.UserBackupPath(), Root + "x/");
    EXPECT_EQ(q.EmailAddress(), "agent@example.com");
}

// A value missing from TSMainta.xml is taken from TSMaintd.xml, and one missing from both falls
// back to the built-in default.
TEST_F(MaintPrefs, ADefaultsFileTakesPartAndAnEmptyAddressFallsBackToIt) {
    WriteFile(Root + "TSMaintd.xml",
              "<?xml version=\"1.0\"?>\n<KVYSettings><Backup><Capacity>10</Capacity>"
              "<RollBackupPath>" +
                  Root +
                  "Rolls</RollBackupPath></Backup>"
                  "<Email><EmailAddress>office@agency.test</EmailAddress></Email></KVYSettings>\n");
    TTSMaint_Prefs p(Root);
    EXPECT_EQ(p.Capacity(), 10);
    EXPECT_TRUE(p.Enabled());  // not in the file: the built-in default
    EXPECT_EQ(p.RollBackupPath(), Root + "Rolls");
    EXPECT_TRUE(fs::is_directory(Root + "Rolls"));
    // The address comes from the defaults file until the application file gives a non-empty one;
    // setting it to "" brings the default back, both in this instance and in a new one.
    EXPECT_EQ(p.EmailAddress(), "office@agency.test");
    p.SetEmailAddress("me@agency.test");
    EXPECT_EQ(TTSMaint_Prefs(Root).EmailAddress(), "me@agency.test");
    p.SetEmailAddress("");
    EXPECT_EQ(p.EmailAddress(), "office@agency.test");
    EXPECT_EQ(TTSMaint_Prefs(Root).EmailAddress(), "office@agency.test");
    const std::string defaults = ReadAll(Root + "TSMaintd.xml");
    EXPECT_EQ(defaults.find("me@agency"), std::string::npos);  // defaults are never written
}

// Three entries from two instances end as three lines in one file, so each Log call appends rather
// than rewrites.
TEST_F(MaintPrefs, LogLinesAreAppended) {
    {
        TTSMaint_Prefs p(Root);
        p.Log("Backup");
        p.Log("Backup", "Backup Path: /mnt/backups/");
    }
    TTSMaint_Prefs(Root).Log("Restore", "User Name: ann");
    const std::string log = ReadAll(Root + "TSMaint.log");
    // Only the entry lines are written; the log has no [MachineInfo] section.
    EXPECT_EQ(log.find("[MachineInfo]"), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << log;
    // "yyyy-mm-dd hh:nn:ss.zzz " and then the entry.
    EXPECT_EQ(lines[0].substr(24), "--> Backup \r");
    EXPECT_EQ(lines[1].substr(24), "--> Backup : Backup Path: /mnt/backups/\r");
    EXPECT_EQ(lines[2].substr(24), "--> Restore : User Name: ann\r");
    // Position 4 is the '-' after the year and 19 the '.' before the milliseconds, which fixes the
    // 23-character timestamp that substr(24) skips along with its space.
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][19], '.');
}

// Another account that may write the data folder puts a link to a file of the user's own in
// the log's place: nothing is written through it and the refusal names the log.
TEST_F(MaintPrefs, ALinkInTheLogsPlaceIsRefusedAndItsTargetKept) {
    const std::string victim = Tmp.Path() + "/profile";
    WriteFile(victim, "export PATH\n");
    // The log's name is a link to a file outside the data root.
    ASSERT_EQ(::symlink(victim.c_str(), (Root + "TSMaint.log").c_str()), 0);
    TTSMaint_Prefs p(Root);
    try {
        p.Log("Restore", "User Name: $(id)");
        ADD_FAILURE() << "the log was written through a link";
    } catch (const std::exception& e) {
        // The error has to name the log's path so that the refusal points to the file involved.
        EXPECT_NE(std::string(e.what()).find(Root + "TSMaint.log"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(victim), "export PATH\n");
}
TEST_F(MaintPrefs, TransferredNotesListEachPlanOnce) {
    EXPECT_FALSE(TTSMaint_Prefs::IsTransferredNotes("Home", 5, Root));
    // Plans are stored under TransferredNotes_<kind> as Count plus Plan_0, Plan_1 and so on, in
    // the order they were added, and each kind is a separate list.
    TTSMaint_Prefs::SetTransferredNotes("Home", 5, Root);
    TTSMaint_Prefs::SetTransferredNotes("Home", 17, Root);
    const std::string before = ReadAll(Root + "TSMainta.xml");
    TTSMaint_Prefs::SetTransferredNotes("Home", 5, Root);  // already listed: nothing written
    EXPECT_EQ(ReadAll(Root + "TSMainta.xml"), before);
    EXPECT_TRUE(TTSMaint_Prefs::IsTransferredNotes("Home", 5, Root));
    EXPECT_TRUE(TTSMaint_Prefs::IsTransferredNotes("Home", 17, Root));
    EXPECT_FALSE(TTSMaint_Prefs::IsTransferredNotes("Home", 6, Root));
    EXPECT_FALSE(TTSMaint_Prefs::IsTransferredNotes("Auto", 5, Root));
    EXPECT_EQ(AppValue("TransferredNotes_Home/Count"), "2");
    EXPECT_EQ(AppValue("TransferredNotes_Home/Plan_0"), "5");
    EXPECT_EQ(AppValue("TransferredNotes_Home/Plan_1"), "17");
}
