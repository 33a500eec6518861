// Kill points of the backups and restores: a child running the work is killed just before
// its N-th change of a file or folder, for every N of a whole run. After each kill the next
// call of an export finds the data whole (the old or the new, never a mix or nothing), and
// the next run of the same work ends well and leaves nothing of the killed one behind.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/BackupWorkU.h"
#include "backup/HollimerU.h"
#include "backup/RestoreWorkU.h"
#include "backup/TSMaint_DefsU.h"
#include "backup/kvyZipArchive.h"
#include "backup/tests/HollimerTestUtil.h"
#include "platform/MessageService.h"
#include "quotedb/ChangeGate.h"
#include "tests/support/KillPoint.h"
#include "tests/support/PowerCut.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

bool SameTree(const std::string& A, const std::string& B) {
    std::string diff;
    return Tool({"diff", "-r", A, B}, &diff, TToolOptions().WithStderr()) == 0;
}

// Names in Folder that a killed run could have left: work files and their half-written
// archives, staging and discard folders, the swap journal.
std::vector<std::string> Leftovers(const std::string& Folder) {
    std::vector<std::string> found;
    if (!fs::is_directory(Folder)) return found;
    for (const std::string& name : Names(Folder))
        for (const char* stem : {"test.zip", "PocketTest.zip", "Quotes_restore_", "PocketQuotes_restore_",
                                 "Quotes_discard_", "PocketQuotes_discard_", "Restore.jnl", "OfficeData_restore_",
                                 "OfficeData_discard_", "AC_Definitions_restore_"})
            if (name.rfind(stem, 0) == 0) found.push_back(name);
    return found;
}

// The archive holds exactly the tree Expected.
bool ArchiveHolds(const std::string& Archive, const std::string& Expected, const std::string& Scratch) {
    fs::remove_all(Scratch);
    try {
        TZipReader(Archive).ExtractAll(Scratch, "current-pw");
    } catch (const std::exception&) {
        return false;
    }
    return SameTree(Expected, Scratch);
}

class HollimerKill : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
        Original = Data.Folder("original");
        fs::copy(Data.Quotes(), Original, fs::copy_options::recursive);
        Scratch = Data.Folder("scratch") + "x";
        // The change gate's file is made once, by the first change or backup of a data folder;
        // here it stands before the runs are counted, as in any folder in use.
        TChangeGate gate;
        gate.Acquire(Data.Root(), false, 0);
    }
    void TearDown() override {
        SetWorkWindowFactory({});
        SetMessageService(nullptr);
    }
    // Runs Work once whole to learn its changes, then for every change worth a kill (an archive
    // written under its temporary name is killed at its first and last write only): Fixture, a
    // child killed before change N, then Check.
    void ForEveryKill(const std::function<void()>& Fixture, const std::function<int()>& Work,
                      const std::function<void(long)>& Check) {
        Fixture();
        const killpoint::TTrace trace = killpoint::TraceChanges(Data.Root(), Work);
        const long total = static_cast<long>(trace.Changes.size());
        ASSERT_GT(total, 0);
        for (const long n : killpoint::KillPoints(trace.Changes, {}, {".zip.new."})) {
            Fixture();
            const killpoint::TChild child = killpoint::RunKilledAt(Data.Root(), n, Work);
            if (!child.Killed) {
                // A run may make a change or two fewer than the counted one (a setting that
                // already holds its value is not written again); it must then have ended well.
                ASSERT_EQ(child.ExitCode, 0) << "change " << n << " of " << total;
                ASSERT_GT(n, total - 5);
                break;
            }
            Check(n);
            if (HasFatalFailure()) return;
        }
    }
    // The quote folder as it stands before a restore: changed since the archive was made.
    void MakeChanged() {
        fs::remove_all(Data.Quotes());
        fs::copy(Original, Data.Quotes(), fs::copy_options::recursive);
        WriteFile(Data.Quotes() + "Client.dbf", "changed since");
        WriteFile(Data.Quotes() + "New.dbf", "new");
    }
    TRecordingMessageService Messages;
    TDataRoot Data;
    std::string Original, Scratch;
};

TEST_F(HollimerKill, RollingBackup) {
    const std::string roll = Data.Roll();
    const std::string dated = roll + GetDatedBackupName("qbk_");
    ForEveryKill([&] { fs::remove_all(roll); },
                 [&] { return HlRollBackup(Data.Quotes(), Data.Root()) == hlBackupOK ? 0 : 1; },
                 [&](long n) {
                     SCOPED_TRACE("killed before change " + std::to_string(n));
                     EXPECT_TRUE(SameTree(Original, Data.Quotes()));
                     if (fs::exists(dated)) {
                         EXPECT_TRUE(ArchiveHolds(dated, Original, Scratch));
                     }
                     // The next run: today's archive, whole, and nothing of the killed run.
                     const int again = HlRollBackup(Data.Quotes(), Data.Root());
                     EXPECT_TRUE(again == hlBackupOK || again == hlBackupExists) << again;
                     EXPECT_EQ(Names(roll), std::vector<std::string>{GetDatedBackupName("qbk_")});
                     EXPECT_TRUE(ArchiveHolds(dated, Original, Scratch));
                 });
}

TEST_F(HollimerKill, PocketBackupOverTheMorningArchive) {
    const std::string target = Data.Root() + "Pocket/";
    const std::string dated = target + GetDatedBackupName("pbk_");
    const std::string morning = Data.Folder("morning_pocket");
    WriteFile(morning + "Client.dbf", "the morning's pocket");
    ForEveryKill(
        [&] {
            fs::remove_all(target);
            fs::create_directories(target);
            CreateZipFromFolder(dated, morning, "current-pw", 9);
        },
        [&] { return HlBackupPocket(Data.Quotes(), Data.Root(), target, "Pocket") == hlBackupOK ? 0 : 1; },
        [&](long n) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            // The morning's archive or the new one, whole.
            EXPECT_TRUE(ArchiveHolds(dated, morning, Scratch) || ArchiveHolds(dated, Original, Scratch));
            EXPECT_EQ(HlBackupPocket(Data.Quotes(), Data.Root(), target, "Pocket"), hlBackupOK);
            EXPECT_EQ(Names(target), std::vector<std::string>{GetDatedBackupName("pbk_")});
            EXPECT_TRUE(ArchiveHolds(dated, Original, Scratch));
        });
}

TEST_F(HollimerKill, LiveRestore) {
    const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
    CreateZipFromFolder(archive, Original, "current-pw", 9);
    const std::string safety = Data.Root() + "Safety/";
    std::string changed = Data.Folder("changed");
    MakeChanged();
    fs::remove_all(changed);
    fs::copy(Data.Quotes(), changed, fs::copy_options::recursive);
    ForEveryKill(
        [&] {
            MakeChanged();
            for (const std::string& name : Names(Data.Root()))
                if (name.rfind("Quotes_old", 0) == 0) fs::remove_all(Data.Root() + name);
            fs::remove_all(safety);
            fs::create_directories(safety);
        },
        [&] { return HlRestore(archive, Data.Root(), Data.Quotes(), safety, "u") == hlRestoreOK ? 0 : 1; },
        [&](long n) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            // The next call of any export finishes or undoes the swap.
            HlAutoCleanup(Data.Root());
            const bool isNew = SameTree(Original, Data.Quotes());
            const bool isOld = SameTree(changed, Data.Quotes());
            EXPECT_TRUE(isNew || isOld);
            if (isNew) {
                EXPECT_TRUE(SameTree(changed, Data.Root() + "Quotes_old"));
            }
            EXPECT_EQ(Leftovers(Data.Root()), std::vector<std::string>{});
            // The next restore ends well and leaves nothing behind.
            const bool hadSafety = fs::exists(safety + GetDatedBackupName("qbk_"));
            EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), safety, "u"), hlRestoreOK);
            EXPECT_TRUE(SameTree(Original, Data.Quotes()));
            EXPECT_EQ(Leftovers(Data.Root()), std::vector<std::string>{});
            EXPECT_EQ(Leftovers(safety), std::vector<std::string>{});
            // A safety archive the killed run finished stays; the next one takes a name of its own.
            const std::vector<std::string> names = Names(safety);
            ASSERT_EQ(names.size(), hadSafety ? 2u : 1u);
            EXPECT_EQ(names.back(), GetDatedBackupName("qbk_"));
            if (hadSafety) {
                EXPECT_EQ(names.front().rfind("Safety_", 0), 0u) << names.front();
            }
        });
}

TEST_F(HollimerKill, PocketRestore) {
    const std::string archive = Data.Folder("archives") + "pbk_01022025.zip";
    CreateZipFromFolder(archive, Original, "current-pw", 9);
    const std::string pocket = Data.Root() + "PocketQuotes/";
    const std::string before = Data.Folder("pocket_before");
    WriteFile(before + "Client.dbf", "pocket client");
    WriteFile(before + "Sub/Quote.dbf", "pocket quote");
    ForEveryKill(
        [&] {
            fs::remove_all(pocket);
            fs::copy(before, pocket, fs::copy_options::recursive);
        },
        [&] {
            return HlRestore(archive, Data.Root(), Data.Quotes(), Data.Folder("unused"), "u") == hlRestoreOK ? 0 : 1;
        },
        [&](long n) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            HlAutoCleanup(Data.Root());
            EXPECT_TRUE(SameTree(Original, pocket) || SameTree(before, pocket));
            EXPECT_EQ(Leftovers(Data.Root()), std::vector<std::string>{});
            EXPECT_EQ(HlRestore(archive, Data.Root(), Data.Quotes(), Data.Folder("unused"), "u"), hlRestoreOK);
            EXPECT_TRUE(SameTree(Original, pocket));
            EXPECT_EQ(Leftovers(Data.Root()), std::vector<std::string>{});
        });
}

TEST_F(HollimerKill, AgencyCodesRestore) {
    // An archive that carries the agency codes.
    WriteFile(Data.Root() + "AC_Definitions.xml", "<codes>archived</codes>");
    WriteFile(Data.Root() + "OfficeData/codes.txt", "archived");
    WriteFile(Data.Root() + "OfficeData/more.txt", "archived more");
    ASSERT_EQ(HlIncludeExternalFiles(Data.Root(), Data.Quotes()), hlBackupOK);
    const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
    CreateZipFromFolder(archive, Data.Quotes(), "current-pw", 9);
    fs::remove_all(Data.Quotes() + "External_Backup");
    const std::string roll = Data.Folder("acroll");
    const std::string office = Data.Root() + "OfficeData/";
    // The codes as they stand: all old, or all new (the archive's over the folder, whose own
    // files stay), never a mix.
    auto current = [&] {
        return ReadAll(Data.Root() + "AC_Definitions.xml") + "|" + ReadAll(office + "codes.txt") + "|" +
               ReadAll(office + "more.txt") + "|" + ReadAll(office + "local.txt");
    };
    const std::string oldCodes = "<codes>current</codes>|current|current more|local only";
    const std::string newCodes = "<codes>archived</codes>|archived|archived more|local only";
    ForEveryKill(
        [&] {
            fs::remove_all(roll);
            fs::create_directories(roll);
            fs::remove_all(office);
            WriteFile(Data.Root() + "AC_Definitions.xml", "<codes>current</codes>");
            WriteFile(office + "codes.txt", "current");
            WriteFile(office + "more.txt", "current more");
            WriteFile(office + "local.txt", "local only");
        },
        [&] { return HlRestoreAgencyCodes(archive, roll, Data.Root()) == hlRestoreAgencyCodesOK ? 0 : 1; },
        [&](long n) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            HlAutoCleanup(Data.Root());
            const std::string found = current();
            EXPECT_TRUE(found == oldCodes || found == newCodes) << found;
            EXPECT_EQ(Leftovers(Data.Root()), std::vector<std::string>{});
            EXPECT_EQ(HlRestoreAgencyCodes(archive, roll, Data.Root()), hlRestoreAgencyCodesOK);
            EXPECT_EQ(current(), newCodes);
            EXPECT_EQ(Leftovers(Data.Root()), std::vector<std::string>{});
        });
}

// A live restore writes the archive's files into a staged folder that a swap then makes the
// live one. Every byte written there is on disk (its file synced, or the whole file system)
// before the rename that puts the staged folder in place: a power cut after the swap never
// finds a table that had reached only the cache.
TEST_F(HollimerKill, RestoredFilesAreOnDiskBeforeTheSwap) {
    const std::string archive = Data.Folder("archives") + "qbk_01022025.zip";
    CreateZipFromFolder(archive, Original, "current-pw", 9);
    MakeChanged();
    const int fd = ::memfd_create("powercut-record", 0);
    ASSERT_GE(fd, 0);
    const killpoint::TChild run = killpoint::RunKilledAt(Data.Root(), 0, [&] {
        tess_powercut_record_to(fd);
        return HlRestore(archive, Data.Root(), Data.Quotes(), Data.Folder("safety"), "u") == hlRestoreOK ? 0 : 1;
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<powercut::TRecord> records = powercut::ReadRecords(fd);
    ::close(fd);
    EXPECT_TRUE(SameTree(Original, Data.Quotes()));
    std::map<uint64_t, std::string> staged;  // a file made in the staged folder: its path
    std::set<std::string> unsynced;          // written there and not on disk yet
    std::map<uint64_t, bool> dirty;
    bool swapped = false;
    for (const powercut::TRecord& r : records) {
        if (r.Kind == 'C' && r.Path.find("/Quotes_restore_") != std::string::npos) staged[r.Ino] = r.Path;
        if ((r.Kind == 'W' || r.Kind == 'T') && staged.count(r.Ino)) dirty[r.Ino] = true;
        if (r.Kind == 'S') dirty.erase(r.Ino);
        if (r.Kind == 'A') dirty.clear();
        if (r.Kind == 'R' && r.Path.find("/Quotes_restore_") != std::string::npos && r.Path2.ends_with("/Quotes")) {
            swapped = true;
            for (const auto& [ino, written] : dirty)
                if (written) unsynced.insert(staged[ino]);
            break;
        }
    }
    EXPECT_TRUE(swapped) << "no rename of the staged folder to the live one was recorded";
    EXPECT_GE(staged.size(), 4u);
    EXPECT_EQ(unsynced, std::set<std::string>{}) << "written into the staged folder and not on disk at the swap";
}

}  // namespace
