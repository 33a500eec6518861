// The write transaction: its changes are seen by its own reads and by nothing on disk until
// the commit; an abort, a failing disk or a kill anywhere in the commit leaves the files as
// before (after the playback); a record cut short or damaged is never played.
#include "engine/CodeBase.h"
#include "engine/FileIo.h"
#include "engine/WriteTxn.h"
#include "engine/tests/EngineTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using enginetest::readFile;
using enginetest::TempDir;
using enginetest::writeFile;

const FIELD4INFO kFields[] = {{"NAME", 'C', 20, 0}, {"NUM", 'N', 10, 0}, {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {
    {"NAMETAG", "NAME", nullptr, 0, 0}, {"NUMTAG", "NUM", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

std::string nameOf(int i) { return "N" + std::to_string(100000 + (i * 7919) % 99991); }
std::string memoOf(int i) {
    return std::string(static_cast<std::size_t>(1 + (i * 53) % 1400), static_cast<char>('a' + i % 26));
}

bool putRow(DATA4* d, int i) {
    if (d4appendBlank(d) != 0) return false;
    f4assign(d4field(d, "NAME"), nameOf(i).c_str());
    f4assignLong(d4field(d, "NUM"), i);
    const std::string m = memoOf(i);
    return f4memoAssignN(d4field(d, "NOTE"), m.data(), static_cast<unsigned>(m.size())) == 0;
}

// Every file of the folder but the transaction's journal, byte by byte.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Records set aside (never played) are kept beside the journal; they are not table files.
        if (name != engine::kTxnJournalName && !name.ends_with(".notplayed")) files[name] = readFile(e.path().string());
    }
    return files;
}

// The files of two snapshots are the same (or which differ).
::testing::AssertionResult same(const std::map<std::string, std::string>& a,
                                const std::map<std::string, std::string>& b) {
    std::string differ;
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != bytes) differ += " " + name;
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) differ += " " + name;
    if (differ.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "files differ:" << differ;
}

// The files with the time an index records of its table (part of its stamp, bytes 76-83
// of its header) blanked: two commits of the same changes differ only there.
std::map<std::string, std::string> withoutTableTime(std::map<std::string, std::string> files) {
    for (auto& [name, bytes] : files)
        if (name.ends_with(".mdx") && bytes.size() >= 84) bytes.replace(76, 8, 8, '\0');
    return files;
}

bool found(DATA4* d, int i) {
    d4tagSelect(d, d4tag(d, "NAMETAG"));
    return d4seek(d, nameOf(i).c_str()) == r4success;
}

class WriteTxnTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setSyncEnabled(true);
        CODE4* cb = code4initP();
        code4safety(cb, 0);
        DATA4* d = d4create(cb, path.c_str(), kFields, kTags);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d4lockAll(d), 0);
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(putRow(d, i));
        ASSERT_EQ(d4close(d), 0);
        code4initUndo(cb);
        before = snapshot(dir.path());
        for (const auto& [name, bytes] : before) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
            beforeTimes[name] = st.st_mtim;
        }
    }
    void TearDown() override {
        engine::WriteTxn::abort();
        engine::failNthWrite(0);
        engine::writeHook() = nullptr;
    }

    // A save's worth of changes: rows appended with memos, one row rewritten with a longer
    // memo, one deleted, all under the file lock and committed to the index at the unlock.
    static void change(DATA4* d) {
        ASSERT_EQ(d4lockAll(d), 0);
        for (int i = 100; i < 105; ++i) ASSERT_TRUE(putRow(d, i));
        ASSERT_EQ(d4go(d, 3), 0);
        f4assign(d4field(d, "NAME"), "CHANGED");
        const std::string m(3000, 'z');
        f4memoAssignN(d4field(d, "NOTE"), m.data(), static_cast<unsigned>(m.size()));
        ASSERT_EQ(d4go(d, 5), 0);
        d4delete(d);
        ASSERT_EQ(d4unlock(d), 0);
    }

    // The state after the changes, as a check of an open table.
    static void expectChanged(DATA4* d) {
        EXPECT_EQ(d4recCount(d), 25);
        EXPECT_TRUE(found(d, 102));
        EXPECT_TRUE(found(d, 104));
        d4tagSelect(d, d4tag(d, "NAMETAG"));
        EXPECT_EQ(d4seek(d, "CHANGED"), r4success);
        FIELD4* memo = d4field(d, "NOTE");
        EXPECT_EQ(f4memoLen(memo), 3000u);
    }
    static void expectUnchanged(DATA4* d) {
        EXPECT_EQ(d4recCount(d), 20);
        EXPECT_FALSE(found(d, 102));
        d4tagSelect(d, d4tag(d, "NAMETAG"));
        EXPECT_NE(d4seek(d, "CHANGED"), r4success);
        EXPECT_TRUE(found(d, 3));
        ASSERT_EQ(d4go(d, 5), 0);
        EXPECT_EQ(d4deleted(d), 0);
    }

    // Runs the changes and a commit in a child stopped dead just before the commit's
    // killAt-th change to a file (0: never); answers the commit's count of changes.
    long commitInChild(long killAt) {
        const enginetest::TWriteKilledRun run = enginetest::RunKilledAtWrite(killAt, [&](const auto& arm) {
            CODE4* cb = code4initP();
            DATA4* d = d4open(cb, path.c_str());
            if (!d || !engine::WriteTxn::begin(dir.path())) return 2;
            change(d);
            if (::testing::Test::HasFailure()) return 3;
            arm();
            return engine::WriteTxn::commit() ? 0 : 4;
        });
        if (killAt > 0) {
            EXPECT_TRUE(run.Killed) << "change " << killAt;
        } else {
            EXPECT_TRUE(!run.Killed && run.ExitCode == 0) << run.ExitCode;
        }
        return run.Writes;
    }

    // The files put back as they were, times of last change included (as a restore from a
    // backup keeps them): otherwise the index finds its table changed by another program and
    // records the table anew at the next open, before any transaction.
    void restoreBefore() {
        for (const auto& [name, bytes] : before) {
            writeFile(dir.file(name), bytes);
            const timespec times[2] = {{0, UTIME_OMIT}, beforeTimes[name]};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
        }
        std::filesystem::remove(dir.file(engine::kTxnJournalName));
    }

    TempDir dir;
    std::string path = dir.file("T.dbf");
    std::map<std::string, std::string> before;
    std::map<std::string, timespec> beforeTimes;
};

TEST_F(WriteTxnTest, ReadsSeeTheChangesAndAnAbortLeavesEveryFileAsItWas) {
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
    change(d);
    expectChanged(d);
    EXPECT_GE(engine::WriteTxn::filesHeld(), 3u);  // table, memo, index
    EXPECT_TRUE(same(snapshot(dir.path()), before)) << "a change reached the disk before the commit";
    // Another handle (as another program would) sees the last commit.
    CODE4* other = code4initP();
    DATA4* o = d4open(other, path.c_str());
    ASSERT_NE(o, nullptr);
    engine::WriteTxn::abort();
    EXPECT_TRUE(same(snapshot(dir.path()), before));
    // The handle that wrote through the transaction forgets what it read of it.
    expectUnchanged(d);
    expectUnchanged(o);
    // And works on as before.
    change(d);
    expectChanged(d);
    expectChanged(o);
    code4initUndo(other);
    code4initUndo(cb);
}

TEST_F(WriteTxnTest, ACommitWritesEveryChangeAndRetiresItsRecord) {
    EXPECT_EQ(commitInChild(0) > 2, true);
    EXPECT_TRUE(enginetest::headerConsistent(path));
    const std::string journal = readFile(dir.file(engine::kTxnJournalName));
    ASSERT_GE(journal.size(), 32u);
    EXPECT_EQ(journal.substr(0, 32), std::string(32, '\0'));
    EXPECT_FALSE(engine::recordPending(dir.path()));
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    expectChanged(d);
    code4initUndo(cb);
}

// Marks nest inside a transaction: a roll back drops the changes made since its mark (files
// first taken after it go back to the disk's state) and keeps the ones before; the handle
// that wrote them reads the transaction as it is after the roll back.
TEST_F(WriteTxnTest, ARollBackToAMarkDropsOnlyTheChangesSinceIt) {
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
    ASSERT_TRUE(engine::WriteTxn::mark());
    change(d);
    ASSERT_TRUE(engine::WriteTxn::rollBack());
    expectUnchanged(d);
    change(d);
    ASSERT_TRUE(engine::WriteTxn::mark());
    ASSERT_EQ(d4lockAll(d), 0);
    ASSERT_TRUE(putRow(d, 200));
    ASSERT_TRUE(engine::WriteTxn::mark());
    ASSERT_TRUE(putRow(d, 201));
    ASSERT_TRUE(engine::WriteTxn::keep());
    ASSERT_EQ(d4unlock(d), 0);
    EXPECT_TRUE(found(d, 201));
    ASSERT_TRUE(engine::WriteTxn::rollBack());
    EXPECT_FALSE(engine::WriteTxn::rollBack()) << "no mark is left";
    expectChanged(d);
    EXPECT_FALSE(found(d, 201));
    ASSERT_TRUE(engine::WriteTxn::commit());
    code4initUndo(cb);
    EXPECT_TRUE(enginetest::headerConsistent(path));
    CODE4* other = code4initP();
    DATA4* o = d4open(other, path.c_str());
    ASSERT_NE(o, nullptr);
    expectChanged(o);
    EXPECT_FALSE(found(o, 200));
    EXPECT_FALSE(found(o, 201));
    code4initUndo(other);
}

// The index a commit wrote records the table as the commit left it (its size, time of last
// change and header): the next open, read-only here, and its seeks that miss trust the
// index without checking it whole against the rows; a table changed outside afterwards is
// still caught.
TEST_F(WriteTxnTest, TheIndexRecordsTheTableAsTheCommitLeftIt) {
    ASSERT_GT(commitInChild(0), 2);
    CODE4* cb = code4initP();
    code4readOnly(cb, 1);
    const std::uint64_t checks = code4wholeIndexChecks();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4indexRepair(d), 0);
    expectChanged(d);
    EXPECT_FALSE(found(d, 999));
    EXPECT_EQ(code4wholeIndexChecks(), checks) << "the index was checked whole after a commit";
    code4initUndo(cb);
    // Row 1's name changed by another program that leaves the index alone.
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char head[12];
    ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    const off_t row1 = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
    ASSERT_EQ(::pwrite(fd, "OUTSIDE", 7, row1 + 1), 7);
    ::close(fd);
    cb = code4initP();
    code4readOnly(cb, 1);
    d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4indexRepair(d), r4indexStale);
    EXPECT_EQ(code4wholeIndexChecks(), checks + 1);
    code4initUndo(cb);
}

// A handle that keeps a table open reads its header again for the stamp only when the file
// may have changed since: another program's edit that keeps the file's size and puts its time
// of last modification back (a copy tool, an editor keeping times) still changes the file's
// time of change, so the next seek that misses sees the new header and checks the index.
TEST_F(WriteTxnTest, AnEditKeepingSizeAndTimeIsSeenByAnOpenHandle) {
    // The table's time of change lies far enough back to be trusted while it stays the same.
    ::usleep(2'100'000);
    CODE4* cb = code4initP();
    code4readOnly(cb, 1);
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    const std::uint64_t checks = code4wholeIndexChecks();
    EXPECT_FALSE(found(d, 999));
    EXPECT_FALSE(found(d, 998));
    EXPECT_EQ(code4wholeIndexChecks(), checks) << "a miss on a table in step with its index was checked whole";

    // Row 1 takes the name of row 999 and the header its date of last update, the size and
    // the time of last modification stay.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char head[12];
    ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    const off_t row1 = head[8] | (head[9] << 8);
    const std::string name = nameOf(999);
    ASSERT_EQ(::pwrite(fd, name.data(), name.size(), row1 + 1), static_cast<ssize_t>(name.size()));
    const unsigned char date[3] = {static_cast<unsigned char>(head[1] + 1), 1, 1};
    ASSERT_EQ(::pwrite(fd, date, sizeof date, 1), static_cast<ssize_t>(sizeof date));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);

    d4tagSelect(d, d4tag(d, "NAMETAG"));
    EXPECT_EQ(d4seek(d, name.c_str()), e4indexStale) << "the miss was trusted on a table changed outside";
    EXPECT_EQ(code4wholeIndexChecks(), checks + 1);
    code4initUndo(cb);
}

// An index commit another writer left cut short (its journal sealed) is played back on disk
// when a transaction's open finds it, not held in the transaction: every other program
// finds it done at once, and the save commits (were it held, the journal would still be
// sealed on disk, another program would play it back meanwhile, and the commit would
// refuse the save as changed outside).
TEST_F(WriteTxnTest, AnIndexCommitCutShortIsPlayedBackOnDiskNotInTheTransaction) {
    const std::string journal = dir.file("T.mdx.jnl");
    const pid_t pid = ::fork();
    if (pid == 0) {
        static std::string watched;
        watched = journal;
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, path.c_str());
        if (!d || d4go(d, 2) != 0) ::_exit(2);
        // Killed at the first change after the index's journal was written.
        engine::writeHook() = [] {
            struct stat st {};
            if (::stat(watched.c_str(), &st) == 0 && st.st_size > 0) ::kill(::getpid(), SIGKILL);
        };
        f4assign(d4field(d, "NAME"), "HALFWAY");
        d4flush(d);
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_GT(readFile(journal).size(), 0u) << "no sealed journal was left";

    CODE4* cb = code4initP();
    ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(readFile(journal).size(), 0u) << "the playback was held in the transaction";
    // Another program plays back whatever journal it finds sealed, as an open does.
    const int jfd = ::open(journal.c_str(), O_RDWR);
    ASSERT_GE(jfd, 0);
    ASSERT_EQ(::ftruncate(jfd, 0), 0);
    ::close(jfd);
    change(d);
    engine::TxnFailure why;
    EXPECT_TRUE(engine::WriteTxn::commit(&why)) << why.step;
    expectChanged(d);
    code4initUndo(cb);
}

// Killed before each change of the commit (the record, each file's writes, the retiring):
// the next recovery puts every file back as it was, byte for byte.
TEST_F(WriteTxnTest, AKillAnywhereInTheCommitIsPlayedBackToTheFilesBefore) {
    const long total = commitInChild(0);
    ASSERT_GT(total, 3);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("killed before change " + std::to_string(k) + " of " + std::to_string(total));
        restoreBefore();
        commitInChild(k);
        bool played = false;
        std::string log;
        engine::TxnFailure why;
        ASSERT_TRUE(engine::recoverFolder(dir.path(), &played, &log, &why)) << why.step;
        // Before its first change the record was not there yet: nothing to play.
        EXPECT_EQ(played, k > 1) << log;
        EXPECT_FALSE(engine::recordPending(dir.path()));
        EXPECT_TRUE(same(snapshot(dir.path()), before));
    }
}

// The disk refuses the commit's k-th change (full, or failing): the save fails with that
// cause, and the files are as before with no record left to play.
TEST_F(WriteTxnTest, AFailingDiskInTheCommitLeavesTheFilesAsBefore) {
    const long total = commitInChild(0);
    restoreBefore();
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    for (const int error : {ENOSPC, EIO}) {
        // The last change is the retiring of the record, after which the save is done.
        for (long k = 1; k < total; ++k) {
            SCOPED_TRACE("change " + std::to_string(k) + " fails with " + std::strerror(error));
            // The tables a failed commit put back are rewritten, so the next read that misses
            // checks the index whole and records the table anew: the files as before this
            // commit, not the first.
            const auto start = snapshot(dir.path());
            ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
            change(d);
            engine::failNthWrite(k, error);
            engine::TxnFailure why;
            EXPECT_FALSE(engine::WriteTxn::commit(&why));
            engine::failNthWrite(0);
            EXPECT_EQ(why.error, error) << why.step;
            EXPECT_FALSE(engine::WriteTxn::open());
            EXPECT_FALSE(engine::recordPending(dir.path()));
            EXPECT_TRUE(same(snapshot(dir.path()), start));
            expectUnchanged(d);
        }
    }
    code4initUndo(cb);
}

// The record must be on the disk before any table is changed: a failing sync of the journal
// fails the commit with the tables untouched (a commit that skipped that sync would go on).
TEST_F(WriteTxnTest, AJournalThatCannotBeSyncedFailsTheCommitBeforeAnyTableChanges) {
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
    change(d);
    engine::failNextSyncOf(engine::kTxnJournalName, EIO);
    engine::TxnFailure why;
    EXPECT_FALSE(engine::WriteTxn::commit(&why));
    engine::failNextSyncOf("");
    EXPECT_EQ(why.error, EIO);
    EXPECT_NE(why.step.find("syncing the save journal"), std::string::npos) << why.step;
    EXPECT_TRUE(same(snapshot(dir.path()), before));
    // Not written and put back: never written (a write sets the time of last change).
    for (const auto& [name, bytes] : before) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
        EXPECT_TRUE(st.st_mtim.tv_sec == beforeTimes[name].tv_sec && st.st_mtim.tv_nsec == beforeTimes[name].tv_nsec)
            << name << " was written";
    }
    code4initUndo(cb);
}

// A record cut at any byte, or with any byte changed, is never played: the files that the
// commit already changed stay as they are.
TEST_F(WriteTxnTest, ARecordCutShortOrDamagedIsNeverPlayed) {
    const long total = commitInChild(0);
    auto after = snapshot(dir.path());
    // A sealed record with every change in the files: killed before the retiring. (The
    // index records its table's time of last change, which this second commit set anew.)
    restoreBefore();
    commitInChild(total);
    const std::string record = readFile(dir.file(engine::kTxnJournalName));
    ASSERT_TRUE(same(withoutTableTime(snapshot(dir.path())), withoutTableTime(after)));
    after = snapshot(dir.path());
    ASSERT_TRUE(engine::recordPending(dir.path()));
    const std::string journal = dir.file(engine::kTxnJournalName);
    auto playsBack = [&](const std::string& bytes) {
        // Written in place and cut to length (a file emptied and written again is flushed
        // at its close by some file systems, which would make this loop slow).
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        ::close(fd);
        bool played = false;
        std::string log;
        engine::TxnFailure why;
        EXPECT_TRUE(engine::recoverFolder(dir.path(), &played, &log, &why)) << why.step;
        return played;
    };
    // Only the record's reading is on trial here: the many playbacks tried need no sync.
    engine::setSyncEnabled(false);
    for (std::size_t cut = 0; cut < record.size(); ++cut) {
        ASSERT_FALSE(playsBack(record.substr(0, cut))) << "cut at " << cut;
    }
    ASSERT_TRUE(same(snapshot(dir.path()), after));
    for (std::size_t at = 0; at < record.size(); at += 7) {
        std::string damaged = record;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        ASSERT_FALSE(playsBack(damaged)) << "byte " << at;
    }
    ASSERT_TRUE(same(snapshot(dir.path()), after));
    // The record whole is played, exactly back to the files before.
    EXPECT_TRUE(playsBack(record));
    EXPECT_TRUE(same(snapshot(dir.path()), before));
}

// A folder copied while a record was pending (a backup's copy: every file new) is put
// right in the copy too.
TEST_F(WriteTxnTest, ACopyOfTheFolderWithItsRecordIsPlayedBack) {
    const long total = commitInChild(0);
    restoreBefore();
    commitInChild(total);
    ASSERT_TRUE(engine::recordPending(dir.path()));
    TempDir copy;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        std::filesystem::copy_file(e.path(), copy.file(e.path().filename().string()));
    bool played = false;
    std::string log;
    engine::TxnFailure why;
    ASSERT_TRUE(engine::recoverFolder(copy.path(), &played, &log, &why)) << why.step;
    EXPECT_TRUE(played);
    EXPECT_TRUE(same(snapshot(copy.path()), before)) << log;
}

// Another program cuts the last rows off a table the transaction changes, leaving its header
// and every byte near the start as they were: the commit refuses the save (its record could not
// put back rows it never saw) and leaves the table as cut, whether the save changes only a row
// near the start or also appends where the file ended.
TEST_F(WriteTxnTest, ATableCutByAnotherProgramMeanwhileIsRefusedAndLeftAsCut) {
    for (const bool appends : {false, true}) {
        SCOPED_TRACE(appends ? "rows appended" : "one row changed");
        restoreBefore();
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, path.c_str());
        ASSERT_NE(d, nullptr);
        // Rows enough that the cut lies far from the start of the file.
        ASSERT_EQ(d4lockAll(d), 0);
        for (int i = 20; i < 200; ++i) ASSERT_TRUE(putRow(d, i));
        ASSERT_EQ(d4unlock(d), 0);
        ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
        if (appends) {
            change(d);
        } else {
            ASSERT_EQ(d4lockAll(d), 0);
            ASSERT_EQ(d4go(d, 3), 0);
            f4assign(d4field(d, "NAME"), "CHANGED");
            ASSERT_EQ(d4unlock(d), 0);
        }
        const std::string whole = readFile(path);
        const off_t cutTo = static_cast<off_t>(whole.size() - 10 * d4recWidth(d));
        ASSERT_GT(cutTo, 4096);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, cutTo), 0);
        ::close(fd);
        const std::string cut = readFile(path);
        ASSERT_EQ(cut, whole.substr(0, static_cast<std::size_t>(cutTo)));
        engine::TxnFailure why;
        EXPECT_FALSE(engine::WriteTxn::commit(&why)) << "the commit wrote over a table cut meanwhile";
        EXPECT_EQ(why.error, ESTALE) << why.step;
        EXPECT_FALSE(engine::recordPending(dir.path()));
        EXPECT_TRUE(readFile(path) == cut) << "the table is no longer as it was cut";
        code4initUndo(cb);
    }
}

TEST_F(WriteTxnTest, RewritesOfWholeFilesAreRefusedInsideATransaction) {
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
    EXPECT_EQ(d4pack(d), e4parm);
    EXPECT_EQ(d4reindex(d), e4parm);
    EXPECT_EQ(d4memoCompress(d), e4parm);
    engine::WriteTxn::abort();
    code4errorCode(cb, 0);
    EXPECT_EQ(d4pack(d), 0);
    code4initUndo(cb);
}

}  // namespace

// The transaction remembers which file each descriptor names; a descriptor closed and its number
// taken by another file must not be read or written as the first.
TEST(WriteTxnDescriptors, ANumberReusedForAnotherFileIsThatFile) {
    TempDir dir;
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
    writeFile(a, std::string(64, 'a'));
    writeFile(b, std::string(64, 'b'));
    ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
    engine::FileHandle fa(::open(a.c_str(), O_RDWR | O_CLOEXEC));
    const int number = fa.get();
    ASSERT_TRUE(engine::pwriteAll(number, "A", 1, 0));
    char got = 0;
    ASSERT_TRUE(engine::preadAll(number, &got, 1, 0));
    EXPECT_EQ(got, 'A');
    fa.reset();
    engine::FileHandle fb(::open(b.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(fb.get(), number) << "the test needs the number back";
    ASSERT_TRUE(engine::preadAll(fb.get(), &got, 1, 0));
    EXPECT_EQ(got, 'b') << "read as the file the number named before";
    ASSERT_TRUE(engine::pwriteAll(fb.get(), "B", 1, 1));
    ASSERT_TRUE(engine::WriteTxn::commit());
    EXPECT_EQ(readFile(a).substr(0, 2), "Aa");
    EXPECT_EQ(readFile(b).substr(0, 2), "bB");
}

// Marks nested inside a transaction against a model of the files' bytes: random writes that
// overlap, join and extend what the transaction holds, cuts, and marks kept or rolled back
// in any order. Every roll back must give back exactly the bytes and size each file had at
// its mark (a file first changed after the mark goes back to the disk's bytes), whatever was
// written since and however often; the commit then writes the model's bytes.
TEST(WriteTxnMarks, ARollBackGivesBackExactlyTheBytesOfItsMark) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir dir;
        const std::string names[2] = {dir.file("a.bin"), dir.file("b.bin")};
        std::vector<std::string> model(2);
        for (int f = 0; f < 2; ++f) {
            model[static_cast<std::size_t>(f)] = std::string(3000 + 500 * static_cast<std::size_t>(f), 'a' + f);
            writeFile(names[f], model[static_cast<std::size_t>(f)]);
        }
        ASSERT_TRUE(engine::WriteTxn::begin(dir.path()));
        engine::FileHandle fds[2] = {engine::FileHandle(::open(names[0].c_str(), O_RDWR | O_CLOEXEC)),
                                     engine::FileHandle(::open(names[1].c_str(), O_RDWR | O_CLOEXEC))};
        std::mt19937 rng(seed);
        auto pick = [&](std::uint32_t n) { return static_cast<std::size_t>(rng() % n); };
        std::vector<std::vector<std::string>> marks;
        // The second file is first written only after the first mark in half the runs.
        const bool lateFile = seed % 2 == 0;
        for (int op = 0; op < 400; ++op) {
            const std::size_t f = lateFile && marks.empty() && op < 40 ? 0 : pick(2);
            std::string& bytes = model[f];
            const std::size_t kind = pick(20);
            if (kind < 2) {
                ASSERT_TRUE(engine::WriteTxn::mark());
                marks.push_back(model);
            } else if (kind < 4 && !marks.empty()) {
                ASSERT_TRUE(engine::WriteTxn::keep());
                marks.pop_back();
            } else if (kind < 6 && !marks.empty()) {
                ASSERT_TRUE(engine::WriteTxn::rollBack());
                model = marks.back();
                marks.pop_back();
            } else if (kind == 6) {
                const std::size_t to = pick(static_cast<std::uint32_t>(bytes.size() + 1));
                ASSERT_TRUE(engine::truncateFile(fds[f].get(), to));
                bytes.resize(to);
            } else {
                // Mostly short writes near one another, so that held extents meet and merge;
                // some past the end (a gap reads as zeros) and some long.
                const std::size_t len = kind == 7 ? 1 + pick(2000) : 1 + pick(64);
                const std::size_t off =
                    kind == 8 ? bytes.size() + pick(100) : pick(static_cast<std::uint32_t>(bytes.size() + 1));
                const std::string data(len, static_cast<char>('A' + op % 26));
                ASSERT_TRUE(engine::pwriteAll(fds[f].get(), data.data(), len, off));
                if (bytes.size() < off + len) bytes.resize(off + len, '\0');
                bytes.replace(off, len, data);
            }
            for (std::size_t k = 0; k < 2; ++k) {
                std::uint64_t size = 0;
                ASSERT_TRUE(engine::sizeOfFile(fds[k].get(), &size));
                ASSERT_EQ(size, model[k].size()) << "file " << k << " after op " << op;
                std::string seen(model[k].size(), '\0');
                ASSERT_TRUE(seen.empty() || engine::preadAll(fds[k].get(), seen.data(), seen.size(), 0));
                ASSERT_TRUE(seen == model[k]) << "file " << k << " after op " << op;
            }
        }
        ASSERT_TRUE(engine::WriteTxn::commit());
        EXPECT_TRUE(readFile(names[0]) == model[0]);
        EXPECT_TRUE(readFile(names[1]) == model[1]);
    }
}

namespace {

// Kills Work at its last write, the clearing of its record (File written, the record sealed),
// and checks that the folder's recovery plays the record back: File holds its first write's
// "X" and its first contents again.
void ExpectASealedRecordIsPlayedBack(TempDir& dir, long Writes,
                                     const std::function<int(const std::function<void()>&)>& Work,
                                     const std::string& File) {
    const enginetest::TWriteKilledRun cut = enginetest::RunKilledAtWrite(Writes, Work);
    ASSERT_TRUE(cut.Killed);
    ASSERT_EQ(readFile(File).substr(100, 3), "YYY");
    bool played = false;
    std::string log;
    engine::TxnFailure why;
    ASSERT_TRUE(engine::recoverFolder(dir.path(), &played, &log, &why)) << why.step;
    EXPECT_TRUE(played) << log;
    EXPECT_TRUE(readFile(File) == "X" + std::string(4095, 'a')) << "not put back: " << log;
}

}  // namespace

// The journal a commit keeps open for the next one is used again only while its name in the
// folder still leads to it: one moved away (set aside, or renamed by someone) takes no record
// that the folder's next open would miss, so a commit cut short after it is still undone.
TEST(WriteTxnDescriptors, AJournalMovedBetweenTwoTransactionsTakesNoRecord) {
    TempDir dir;
    const std::string a = dir.file("a.bin");
    writeFile(a, std::string(4096, 'a'));
    auto work = [&](const std::function<void()>& arm) {
        engine::FileHandle f(::open(a.c_str(), O_RDWR | O_CLOEXEC));
        if (!f.isOpen() || !engine::WriteTxn::begin(dir.path())) return 2;
        if (!engine::pwriteAll(f.get(), "X", 1, 0) || !engine::WriteTxn::commit()) return 3;
        std::filesystem::rename(dir.file(engine::kTxnJournalName), dir.file("Moved.jnl"));
        if (!engine::WriteTxn::begin(dir.path())) return 4;
        const std::string y(100, 'Y');
        if (!engine::pwriteAll(f.get(), y.data(), y.size(), 100)) return 5;
        arm();
        return engine::WriteTxn::commit() ? 0 : 6;
    };
    const enginetest::TWriteKilledRun whole = enginetest::RunKilledAtWrite(0, work);
    ASSERT_TRUE(!whole.Killed && whole.ExitCode == 0 && whole.Writes > 1) << whole.ExitCode;
    std::filesystem::remove(dir.file(engine::kTxnJournalName));
    std::filesystem::remove(dir.file("Moved.jnl"));
    writeFile(a, std::string(4096, 'a'));
    ExpectASealedRecordIsPlayedBack(dir, whole.Writes, work, a);
}

// A file renamed between two transactions of one thread is recorded under its new name: the
// second commit, killed just before its record is retired, is played back onto the file as it
// is named now (the first transaction's commit knew it by its old name).
TEST(WriteTxnDescriptors, AFileRenamedBetweenTwoTransactionsIsRecordedUnderItsNewName) {
    TempDir dir;
    const std::string a = dir.file("a.bin"), c = dir.file("c.bin");
    writeFile(a, std::string(4096, 'a'));
    auto work = [&](const std::function<void()>& arm) {
        engine::FileHandle f(::open(a.c_str(), O_RDWR | O_CLOEXEC));
        if (!f.isOpen() || !engine::WriteTxn::begin(dir.path())) return 2;
        if (!engine::pwriteAll(f.get(), "X", 1, 0) || !engine::WriteTxn::commit()) return 3;
        std::filesystem::rename(a, c);
        if (!engine::WriteTxn::begin(dir.path())) return 4;
        const std::string y(100, 'Y');
        if (!engine::pwriteAll(f.get(), y.data(), y.size(), 100)) return 5;
        arm();
        return engine::WriteTxn::commit() ? 0 : 6;
    };
    const enginetest::TWriteKilledRun whole = enginetest::RunKilledAtWrite(0, work);
    ASSERT_TRUE(!whole.Killed && whole.ExitCode == 0 && whole.Writes > 1) << whole.ExitCode;
    EXPECT_EQ(readFile(c).substr(100, 3), "YYY");
    std::filesystem::remove(c);
    std::filesystem::remove(dir.file(engine::kTxnJournalName));
    writeFile(a, std::string(4096, 'a'));
    ExpectASealedRecordIsPlayedBack(dir, whole.Writes, work, c);
}
