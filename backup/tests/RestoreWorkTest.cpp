#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/BackupWorkU.h"
#include "backup/CheckExtraFilesArchiveU.h"
#include "backup/HollimerU.h"
#include "backup/RestoreWorkU.h"
#include "backup/kvyZipArchive.h"
#include "backup/tests/HollimerTestUtil.h"
#include "platform/MessageService.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

bool SameTree(const std::string& A, const std::string& B) {
    std::string diff;
    return Tool({"diff", "-r", A, B}, &diff, TToolOptions().WithStderr()) == 0;
}

class RestoreWork : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
        Original = Data.Folder("original");
        fs::copy(Data.Quotes(), Original, fs::copy_options::recursive);
        Safety = Data.Folder("safety");
    }
    void TearDown() override {
        SetWorkWindowFactory({});
        SetMessageService(nullptr);
    }
    // An archive of the original quotes made by 7z with the given password.
    std::string ArchiveBy7z(const std::string& Name, const std::string& Password) {
        const std::string archive = Data.Folder("archives") + Name;
        EXPECT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", "-p" + Password, archive, "."}, nullptr,
                       TToolOptions().WorkDir(Original)),
                  0);
        return archive;
    }
    // Changes the live folder so that a restore shows.
    void ChangeLive() {
        WriteFile(Data.Quotes() + "Client.dbf", "changed since");
        WriteFile(Data.Quotes() + "New.dbf", "new");
        Changed = Data.Folder("changed");
        fs::copy(Data.Quotes(), Changed, fs::copy_options::recursive);
    }
    TRecordingMessageService Messages;
    TDataRoot Data;
    std::string Original, Changed, Safety;
};

// An archive made by another tool with an older stored password restores; the previous
// data stay as Quotes_old and a safety backup of them was made first.
TEST_F(RestoreWork, LiveRestoreOfA7zArchiveWithAnOlderPassword) {
    const std::string archive = ArchiveBy7z("qbk_01022025.zip", "older-pw");
    ChangeLive();
    ASSERT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "Agent Smith"), hlRestoreOK);
    EXPECT_TRUE(SameTree(Original, Data.Quotes()));
    EXPECT_TRUE(SameTree(Changed, Data.Root() + "Quotes_old"));
    EXPECT_TRUE(TZipReader(Safety + GetDatedBackupName("qbk_")).HasEntry("New.dbf"));
    EXPECT_NE(ReadAll(Data.Root() + "TSMaint.log").find("Restore : User Name: Agent Smith"), std::string::npos);
    // No staging folder is left beside the live one.
    for (const std::string& name : Names(Data.Root())) EXPECT_EQ(name.find("Quotes_restore"), std::string::npos);
    // Whoever restored is told where the replaced data are.
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text.rfind("The data replaced by the restore are kept in the archive " + Safety +
                                                 GetDatedBackupName("qbk_") + " and the folder " + Data.Root() +
                                                 "Quotes_old.\r\r",
                                             0),
              0u)
        << Messages.entries[0].text;
    Messages.entries.clear();
    // A second restore keeps the earlier Quotes_old and puts what it replaces beside it.
    ASSERT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Data.Folder("safety2"), "Agent Smith"), hlRestoreOK);
    EXPECT_TRUE(SameTree(Changed, Data.Root() + "Quotes_old"));
    EXPECT_TRUE(SameTree(Original, Data.Root() + "Quotes_old_2"));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text.rfind("The data replaced by the restore are kept in the archive " +
                                                 Data.Folder("safety2") + GetDatedBackupName("qbk_") +
                                                 " and the folder " + Data.Root() + "Quotes_old_2.\r\r",
                                             0),
              0u)
        << Messages.entries[0].text;
}

TEST_F(RestoreWork, ChecksAnswerTheirCodesAndChangeNothing) {
    const std::string archive = ArchiveBy7z("qbk_01022025.zip", "unknown-pw");
    ChangeLive();
    EXPECT_EQ(HlRestore(archive, Data.Root() + "Missing", Data.Quotes(), Safety, "u"), hlNoRoll);
    // Each call makes its safety backup first, so each gets its own folder.
    EXPECT_EQ(HlRestore(archive + ".gone", Data.Root(), Data.Quotes(), Data.Folder("s1"), "u"), hlNoSource);
    EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Data.Folder("s2"), "u"), hlInvalidPassword);
    EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), Data.Root() + "nowhere"), hlNoTarget);
    TDataRoot noPasswords(std::vector<std::string>{});
    EXPECT_EQ(HlRestoreToExternalFolder(archive, noPasswords.Root(), Data.Folder("x")), hlNoSecurityData);
    EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
    EXPECT_FALSE(fs::exists(Data.Root() + "Quotes_old"));
}

// A safety folder that holds today's archive already (a backup made there earlier, or an
// earlier restore's safety backup): the safety backup takes a name of its own without asking,
// and the archive that was there stays as it was.
TEST_F(RestoreWork, SafetyBackupNeverReplacesTodaysArchive) {
    const std::string archive = ArchiveBy7z("qbk_01022025.zip", "current-pw");
    ASSERT_EQ(HlBackup(Data.Quotes(), Data.Root(), Safety), hlBackupOK);
    const std::string todays = Safety + GetDatedBackupName("qbk_");
    const std::string before = ReadAll(todays);
    ChangeLive();
    Messages.answers = {false};  // a question would be answered No
    ASSERT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlRestoreOK);
    EXPECT_EQ(Messages.answers.size(), 1u) << "nothing is asked";
    EXPECT_TRUE(SameTree(Original, Data.Quotes()));
    EXPECT_EQ(ReadAll(todays), before);
    std::vector<std::string> safeties;
    for (const std::string& name : Names(Safety))
        if (name.rfind("Safety_", 0) == 0) safeties.push_back(Safety + name);
    ASSERT_EQ(safeties.size(), 1u);
    const std::string out = Data.Folder("check");
    ASSERT_EQ(Tool({"7z", "x", "-y", "-pcurrent-pw", "-o" + out, safeties[0]}), 0);
    EXPECT_TRUE(SameTree(Changed, out));
}

// Restoring today's rolling archive, twice: each restore keeps the data it replaces in a
// safety archive of its own name (today's name belongs to the archive being restored), so
// the day's work outlives the second restore, which keeps "Quotes_old" too.
TEST_F(RestoreWork, TodaysRollingArchiveRestoredTwiceKeepsTheDaysWork) {
    ASSERT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupOK);
    const std::string todays = Data.Roll() + GetDatedBackupName("qbk_");
    ChangeLive();  // the day's work
    for (const std::string& target : {Data.Roll(), Safety}) {
        ASSERT_EQ(HlRestore(todays, Data.Root(), Data.Quotes(), target, "u"), hlRestoreOK);
        EXPECT_TRUE(SameTree(Original, Data.Quotes()));
    }
    EXPECT_TRUE(SameTree(Changed, Data.Root() + "Quotes_old"));
    EXPECT_TRUE(SameTree(Original, Data.Root() + "Quotes_old_2"));
    std::vector<std::string> safeties;
    for (const std::string& folder : {Data.Roll(), Safety})
        for (const std::string& name : Names(folder))
            if (name.rfind("Safety_", 0) == 0) safeties.push_back(folder + name);
    ASSERT_EQ(safeties.size(), 2u);
    // The first holds the day's work, whole (read back by 7z), and the message named it.
    const std::string out = Data.Folder("check");
    ASSERT_EQ(Tool({"7z", "x", "-y", "-pcurrent-pw", "-o" + out, safeties[0]}), 0);
    EXPECT_TRUE(SameTree(Changed, out));
    EXPECT_TRUE(TZipReader(todays).HasEntry("Client.dbf"));  // the restored archive itself stays
    ASSERT_EQ(Messages.entries.size(), 2u);
    EXPECT_NE(Messages.entries[0].text.find("the archive " + safeties[0]), std::string::npos)
        << Messages.entries[0].text;
}

// A restore into a data folder that already holds a folder and a safety archive kept by earlier
// restores: its closing message counts those and the two it adds, names them, gives the room
// they take together and where older ones can be removed. The new kept folder is numbered above
// the highest present, so the highest number stays the newest after older ones went.
TEST_F(RestoreWork, ClosingMessageCountsTheKeptCopiesAndTheirRoom) {
    ASSERT_EQ(HlRollBackup(Data.Quotes(), Data.Root()), hlBackupOK);
    const std::string todays = Data.Roll() + GetDatedBackupName("qbk_");
    fs::copy(Original, Data.Root() + "Quotes_old_2", fs::copy_options::recursive);
    std::string planted(3 << 20, '\0');
    for (size_t i = 0; i < planted.size(); ++i) planted[i] = static_cast<char>((i * 7919) % 251);
    WriteFile(Data.Roll() + "Safety_12312025_235959.zip", planted);
    // Neither a link nor a file of another name counts.
    fs::create_directory_symlink(Original, Data.Root() + "Quotes_old_9");
    WriteFile(Data.Roll() + "Safety_copy.zip", "x");
    ChangeLive();
    ASSERT_EQ(HlRestore(todays, Data.Root(), Data.Quotes(), Data.Roll(), "u"), hlRestoreOK);
    EXPECT_TRUE(SameTree(Changed, Data.Root() + "Quotes_old_10"));
    std::vector<std::string> safeties;
    for (const std::string& name : Names(Data.Roll()))
        if (name.rfind("Safety_", 0) == 0 && name != "Safety_copy.zip") safeties.push_back(name);
    ASSERT_EQ(safeties.size(), 2u);
    const std::string made = safeties[0] == "Safety_12312025_235959.zip" ? safeties[1] : safeties[0];
    uintmax_t bytes = fs::file_size(Data.Roll() + "Safety_12312025_235959.zip") + fs::file_size(Data.Roll() + made);
    for (const char* folder : {"Quotes_old_2", "Quotes_old_10"})
        for (const auto& e : fs::recursive_directory_iterator(Data.Root() + std::string(folder)))
            if (e.is_regular_file()) bytes += e.file_size();
    char room[32];
    std::snprintf(room, sizeof room, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    ASSERT_EQ(Messages.entries.size(), 1u);
    const std::string said = Messages.entries[0].text;
    EXPECT_NE(said.find("\r\rThe data folder now holds 2 kept folders (Quotes_old_2, Quotes_old_10) and 2 safety "
                        "archives (Safety_12312025_235959.zip, " +
                        made + ") of data replaced by restores, " + room +
                        " together. Older ones can be removed in the maintenance program gostrel: tick \"Remove "
                        "Older Restore Copies\" and press Run; it keeps the newest folder and the newest archive."),
              std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_symlink(Data.Root() + "Quotes_old_9"));
}

// A restore by an account whose umask opens new files to everyone: each restored file takes
// the mode and group of the file it replaces, one the live folder lacked those of its folder.
TEST_F(RestoreWork, RestoredFilesKeepTheAccessOfWhatTheyReplace) {
    const std::string archive = ArchiveBy7z("qbk_01022025.zip", "current-pw");
    const gid_t group = ::getgid() == 100 ? 101 : 100;  // another group than this process's
    const std::string quotes = Data.Quotes().substr(0, Data.Quotes().size() - 1);
    fs::remove(Data.Quotes() + "Quote.dbt");  // comes back from the archive as a new file
    ASSERT_EQ(::chmod(quotes.c_str(), 02750), 0);
    for (const std::string& path : {quotes, Data.Quotes() + "Client.dbf", Data.Quotes() + "Home"})
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0) << "the tests run with the right to";
    ASSERT_EQ(::chmod((Data.Quotes() + "Client.dbf").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((Data.Quotes() + "Quote.DBF").c_str(), 0600), 0);
    const mode_t mask = ::umask(022);
    const int32_t result = HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u");
    ::umask(mask);
    ASSERT_EQ(result, hlRestoreOK);
    struct TWant {
        std::string Path;
        mode_t Mode;
        bool InGroup;
    };
    const std::vector<TWant> wants = {
        {Data.Quotes() + "Client.dbf", 0640, true},  // as the file it replaced
        {Data.Quotes() + "Quote.DBF", 0600, false},  // as the file it replaced
        {Data.Quotes() + "Quote.dbt", 02640, true},  // new: its folder's, without execute
        {quotes, 02750, true},
    };
    for (const TWant& w : wants) {
        struct stat st {};
        ASSERT_EQ(::stat(w.Path.c_str(), &st), 0) << w.Path;
        EXPECT_EQ(st.st_mode & 07777, w.Mode) << w.Path;
        EXPECT_EQ(st.st_gid == group, w.InGroup) << w.Path;
    }
}

// Damage found during the extraction: the live folder stays exactly as it was.
TEST_F(RestoreWork, FailedExtractionLeavesTheLiveFolder) {
    const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
    CreateZipFromFolder(archive, Original, "current-pw", 9);
    std::string bytes = ReadAll(archive);
    const size_t at = bytes.find("Quote.dbt") + 300;  // inside a later entry, not Client.dbf
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    WriteFile(archive, bytes);
    ChangeLive();
    EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlArchiveUnreadable);
    EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
    EXPECT_FALSE(fs::exists(Data.Root() + "Quotes_old"));
    for (const std::string& name : Names(Data.Root())) EXPECT_EQ(name.find("Quotes_restore"), std::string::npos);
    ASSERT_FALSE(Messages.entries.empty());
    EXPECT_EQ(Messages.entries.back().kind, TMsgDlgType::mtError);
    EXPECT_NE(Messages.entries.back().text.find("Cannot read Quote.dbt of " + archive), std::string::npos)
        << Messages.entries.back().text;
}

// A changed byte in an entry's enciphered data or in its authentication code, in either AES
// form, fails the live restore and leaves the live folder exactly as it was.
TEST_F(RestoreWork, TamperedEntryLeavesTheLiveFolder) {
    ChangeLive();
    for (const bool ours : {true, false})
        for (const bool code : {false, true}) {
            SCOPED_TRACE(std::string(ours ? "ours" : "7z") + (code ? ", code" : ", data"));
            const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
            fs::remove(archive);
            if (ours)
                CreateZipFromFolder(archive, Original, "current-pw", 9);
            else
                ArchiveBy7z("qbk_01022025.zip", "current-pw");
            FlipEntryByte(archive, "Quote.dbt", code);
            Messages.entries.clear();
            EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlArchiveUnreadable);
            EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
            EXPECT_FALSE(fs::exists(Data.Root() + "Quotes_old"));
            for (const std::string& name : Names(Data.Root()))
                EXPECT_EQ(name.find("Quotes_restore"), std::string::npos);
            ASSERT_FALSE(Messages.entries.empty());
            EXPECT_NE(Messages.entries.back().text.find("Cannot read Quote.dbt of " + archive), std::string::npos)
                << Messages.entries.back().text;
        }
}

// Archives made with the right password that this program cannot read are no question of the
// password: they answer "unreadable" and name the method or the damaged entry.
TEST_F(RestoreWork, ArchivesItCannotReadAreNotCalledAWrongPassword) {
    struct {
        const char* what;
        std::vector<std::string> options;  // 7z's; empty: our own archive, Client.dbf's data damaged
        const char* named;
    } cases[] = {
        {"old zip cipher", {"-mem=ZipCrypto"}, "the old zip cipher (ZipCrypto)"},
        {"Deflate64", {"-mem=AES256", "-mm=Deflate64"}, "compressed with Deflate64"},
        {"LZMA", {"-mem=AES256", "-mm=LZMA"}, "compressed with LZMA"},
        {"damaged entry", {}, "its entry \"Client.dbf\" passes the password check but its data do not read back"},
    };
    ChangeLive();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
        fs::remove(archive);
        if (c.options.empty()) {
            CreateZipFromFolder(archive, Original, "current-pw", 9);
            std::string bytes = ReadAll(archive);
            const size_t at = bytes.find("Client.dbf") + 100;  // inside the entry's data
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
            WriteFile(archive, bytes);
        } else {
            std::vector<std::string> args{"7z", "a", "-tzip"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"-pcurrent-pw", archive, "."});
            ASSERT_EQ(Tool(args, nullptr, TToolOptions().WorkDir(Original)), 0);
        }
        Messages.entries.clear();
        EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlArchiveUnreadable);
        ASSERT_FALSE(Messages.entries.empty());
        EXPECT_NE(Messages.entries.back().text.find(c.named), std::string::npos) << Messages.entries.back().text;
        EXPECT_EQ(Messages.entries.back().text.find(kInvalidPasswordMessage), std::string::npos);
        EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), Data.Folder("outside")), hlArchiveUnreadable);
        EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
        EXPECT_TRUE(Names(Safety).empty());
    }
}

// An archive in the clear (anyone could have dropped it where staff restore from) fails the
// password test whatever it holds, and nothing is written.
TEST_F(RestoreWork, ArchiveInTheClearFailsThePasswordTest) {
    const std::string archive = Data.Folder("archives") + "pbk_01022025.zip";
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c",
                    "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); z.writestr('Client.dbf', 'c'); "
                    "z.writestr('../../escaped.txt', 'x'); z.close()",
                    archive}),
              0);
    const std::string live = Data.Root() + "qbk_evil.zip";
    fs::copy_file(archive, live);
    ChangeLive();
    EXPECT_EQ(HlRestore(live, Data.Root(), Data.Quotes(), Safety, "u"), hlInvalidPassword);
    EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
    EXPECT_TRUE(Names(Safety).empty());  // not even the safety backup
    const std::string outside = Data.Folder("outside");
    EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), outside + "in/"), hlNoTarget);
    fs::create_directories(outside + "in/");
    EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), outside + "in/"), hlInvalidPassword);
    EXPECT_TRUE(Names(outside + "in/").empty());
    WriteFile(Data.Root() + "PocketQuotes/keep.dbf", "keep");
    EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlInvalidPassword);
    EXPECT_TRUE(fs::exists(Data.Root() + "PocketQuotes/keep.dbf"));
    EXPECT_FALSE(fs::exists(outside + "escaped.txt"));
}

// Enciphered archives that fail a check of the whole are refused with their own answer
// before anything changes: the live, pocket and outside folders stay as they were.
TEST_F(RestoreWork, ArchivesFailingTheWholeCheckAreRefusedBeforeAnyChange) {
    struct {
        const char* what;
        const char* from;
        const char* to;
        bool centralOnly;
    } cases[] = {
        {"climbing name", "Home/HomeLosses.DBF", "../../omeLosses.DBF", false},
        {"directory name differs from the entry's own", "Quote.DBF", "Quote.DBD", true},
        // Same length, so only the case rule can refuse it: "QUOTE.DBF" beside "Quote.DBF".
        {"case duplicate", "Quote.dbt", "QUOTE.DBF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
        const std::string pocket = Data.Folder("archives") + "pbk_01022025.zip";
        fs::remove(archive);
        CreateZipFromFolder(archive, Original, "current-pw", 9);
        PatchEntryName(archive, c.from, c.to, c.centralOnly);
        fs::copy_file(archive, pocket, fs::copy_options::overwrite_existing);
        if (Changed.empty()) ChangeLive();
        WriteFile(Data.Root() + "PocketQuotes/keep.dbf", "keep");
        Messages.entries.clear();
        EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlArchiveUnreadable);
        EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
        EXPECT_TRUE(Names(Safety).empty());
        EXPECT_EQ(HlRestore(pocket, Data.Root(), Data.Quotes(), Safety, "u"), hlArchiveUnreadable);
        EXPECT_EQ(Names(Data.Root() + "PocketQuotes"), std::vector<std::string>{"keep.dbf"});
        const std::string outside = Data.Folder("outside_in");
        EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), outside), hlArchiveUnreadable);
        EXPECT_TRUE(Names(outside).empty());
        ASSERT_FALSE(Messages.entries.empty());  // the reason reaches the user
    }
    EXPECT_FALSE(fs::exists(Data.Root() + "escaped.txt"));
}

TEST_F(RestoreWork, ExtractionIntoTheLiveQuotesFolderIsRefused) {
    const std::string archive = ArchiveBy7z("qbk_01022025.zip", "current-pw");
    fs::create_directories(Data.Root() + "Other");
    fs::create_directory_symlink(Data.Root() + "Quotes", Data.Root() + "Other/link");
    for (const std::string& target : {Data.Root() + "QUOTES", Data.Root() + "quotes/", Data.Root() + "Other/../Quotes",
                                      Data.Root() + "Other/link/"})
        EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), target), hlNoRestoreToQuoteFoder) << target;
    const std::string elsewhere = Data.Folder("elsewhere");
    EXPECT_EQ(HlRestoreToExternalFolder(archive, Data.Root(), elsewhere), hlRestoreOK);
    EXPECT_TRUE(SameTree(Original, elsewhere));
}

TEST_F(RestoreWork, PocketArchiveGoesToPocketQuotes) {
    const std::string target = Data.Folder("pocket");
    ASSERT_EQ(HlBackupPocket(Data.Quotes(), Data.Root(), target, "Pocket"), hlBackupOK);
    WriteFile(Data.Root() + "PocketQuotes/stale.dbf", "stale");
    std::string archive = target + GetDatedBackupName("pbk_");
    const std::string upper = target + "PBK_upper.zip";
    fs::rename(archive, upper);
    ChangeLive();
    EXPECT_EQ(HlRestore(upper, Data.Root(), Data.Quotes(), Safety, "u"), hlRestoreOK);
    EXPECT_TRUE(SameTree(Original, Data.Root() + "PocketQuotes"));
    EXPECT_TRUE(SameTree(Changed, Data.Quotes()));
    EXPECT_TRUE(Names(Safety).empty());
}

TEST_F(RestoreWork, OlderArchiveGetsTheExtraTablesFromTheTemplates) {
    WriteFile(Data.Root() + "Struct/Quotes/SubData2.DBF", "template dbf");
    WriteFile(Data.Root() + "Struct/Quotes/SubData2.MDX", "template mdx");
    const std::string archive = ArchiveBy7z("qbk_01022025.zip", "current-pw");
    ASSERT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Safety, "u"), hlRestoreOK);
    EXPECT_EQ(ReadAll(Data.Quotes() + "SubData2.DBF"), "template dbf");
    EXPECT_EQ(ReadAll(Data.Quotes() + "SubData2.MDX"), "template mdx");
    EXPECT_TRUE(ArchiveHasFiles(archive, Data.Root(), {"client.DBF"}));
    EXPECT_FALSE(ArchiveHasFiles(archive, Data.Root(), ExtraArchiveTables()));
}

TEST_F(RestoreWork, AgencyCodesTravelWithTheArchive) {
    WriteFile(Data.Root() + "AC_Definitions.xml", "<codes>archived</codes>");
    WriteFile(Data.Root() + "OfficeData/codes.txt", "archived");
    EXPECT_EQ(HlIncludeExternalFiles(Data.Root(), Data.Quotes()), hlBackupOK);
    EXPECT_EQ(ReadAll(Data.Quotes() + "External_Backup/AC_Definitions.xml"), "<codes>archived</codes>");
    const std::string target = Data.Folder("manual");
    ASSERT_EQ(HlBackup(Data.Quotes(), Data.Root(), target), hlBackupOK);
    const std::string archive = target + GetDatedBackupName("qbk_");
    const std::string roll = Data.Folder("rollroot");
    WriteFile(Data.Root() + "AC_Definitions.xml", "<codes>current</codes>");
    WriteFile(Data.Root() + "OfficeData/codes.txt", "current");
    const std::string stem = roll + "AgencyCodes_Backups/OfficeData_" + FormatDateTime("mmddyyyy", Today()) + "_";
    EXPECT_EQ(HlRestoreAgencyCodes(archive, roll, Data.Root()), hlRestoreAgencyCodesOK);
    EXPECT_EQ(ReadAll(Data.Root() + "AC_Definitions.xml"), "<codes>archived</codes>");
    EXPECT_EQ(ReadAll(Data.Root() + "OfficeData/codes.txt"), "archived");
    EXPECT_EQ(ReadAll(stem + "1/codes.txt"), "current");
    EXPECT_EQ(ReadAll(stem + "1/AC_Definitions.xml"), "<codes>current</codes>");
    EXPECT_FALSE(fs::exists(roll + "Temp"));
    EXPECT_EQ(HlRestoreAgencyCodes(archive, roll, Data.Root()), hlRestoreAgencyCodesOK);
    EXPECT_TRUE(fs::exists(stem + "2/codes.txt"));
    // An archive without them: the current codes are saved and stay.
    const std::string plain = ArchiveBy7z("qbk_01022025.zip", "current-pw");
    WriteFile(Data.Root() + "OfficeData/codes.txt", "current");
    EXPECT_EQ(HlRestoreAgencyCodes(plain, roll, Data.Root()), hlNoRestoreAgencyCodes);
    EXPECT_EQ(ReadAll(Data.Root() + "OfficeData/codes.txt"), "current");
    EXPECT_TRUE(fs::exists(stem + "3/codes.txt"));
    // Nothing to include: nothing made.
    TDataRoot bare;
    const std::string empty = bare.Folder("empty");
    EXPECT_EQ(HlIncludeExternalFiles(bare.Root(), empty), hlBackupOK);
    EXPECT_TRUE(Names(empty).empty());
}

// A restore killed in its swap by an earlier version left its journal as an INI file; the
// next open finishes that swap from whichever rename it had reached.
TEST_F(RestoreWork, ASwapJournalOfAnEarlierVersionIsFinishedOnTheNextOpen) {
    const std::string root = Data.Root();
    const std::string journal =
        "[Swap]\nLive=Quotes\nStaging=Quotes_restore_abc123\nOld=Quotes_old\nDiscard=Quotes_discard_abc123\n"
        "File=AC_Definitions.xml\nFileStaging=AC_Definitions_restore_abc123\n";
    for (const bool liveMovedAside : {false, true}) {
        fs::remove_all(root + "Quotes_old");
        fs::remove_all(root + "Quotes");
        fs::copy(Original, root + "Quotes", fs::copy_options::recursive);
        WriteFile(root + "Quotes_restore_abc123/Client.dbf", "restored");
        WriteFile(root + "AC_Definitions.xml", "<codes>current</codes>");
        WriteFile(root + "AC_Definitions_restore_abc123", "<codes>archived</codes>");
        WriteFile(root + "Restore.jnl", journal);
        if (liveMovedAside) fs::rename(root + "Quotes", root + "Quotes_old");
        EXPECT_TRUE(RecoverInterruptedRestores(root)) << liveMovedAside;
        EXPECT_EQ(ReadAll(root + "Quotes/Client.dbf"), "restored") << liveMovedAside;
        EXPECT_TRUE(SameTree(root + "Quotes_old", Original)) << liveMovedAside;
        EXPECT_EQ(ReadAll(root + "AC_Definitions.xml"), "<codes>archived</codes>") << liveMovedAside;
        for (const char* gone :
             {"Restore.jnl", "Quotes_restore_abc123", "Quotes_discard_abc123", "AC_Definitions_restore_abc123"})
            EXPECT_FALSE(fs::exists(root + gone)) << gone << " " << liveMovedAside;
    }
    // A journal naming a path outside the data root changes nothing and is reported.
    WriteFile(root + "Restore.jnl", "[Swap]\nLive=Quotes\nStaging=../elsewhere\nDiscard=Quotes_discard_x\n");
    EXPECT_THROW(RecoverInterruptedRestores(root), EBackupError);
    EXPECT_EQ(ReadAll(root + "Quotes/Client.dbf"), "restored");
    EXPECT_TRUE(fs::exists(root + "Restore.jnl"));
}

TEST_F(RestoreWork, CleanupAndRestructureExports) {
    EXPECT_EQ(HlAutoCleanup(Data.Root()), hlAutoCleanupOK);
    // Both restructure exports reach the restructure: a forced one cannot start without the
    // application's folders and reports the failure; an unforced full one finds nothing to do.
    EXPECT_EQ(HlRestructure(Data.Root(), 1, false), hlOperationFailed);
    EXPECT_EQ(HlRestructure(Data.Root(), 0, true), hlRestructureOK);
}

}  // namespace
