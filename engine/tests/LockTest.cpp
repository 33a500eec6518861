// Record, append and file locks; access modes; two processes sharing one table.
#include "engine/Locks.h"
#include "engine/tests/EngineTestUtil.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;

namespace {

const FIELD4INFO kFields[] = {{"WHO", 'N', 3, 0}, {"SEQ", 'N', 8, 0}, {"TOTAL", 'N', 10, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"WHOSEQ", "STR(WHO,3)+STR(SEQ,8)", nullptr, 0, 0},
                          {"BYSEQ", "SEQ", nullptr, 0, r4descending},
                          {nullptr, nullptr, nullptr, 0, 0}};

// Waits for a forked child: success when it ended by itself with status 0.
::testing::AssertionResult exitedCleanly(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return ::testing::AssertionFailure() << "waitpid failed for " << pid;
    if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "child exit status " << WEXITSTATUS(status);
    return ::testing::AssertionSuccess();
}

std::string makeTable(const TempDir& dir, int rows) {
    Engine e;
    code4safety(e.cb, 0);
    std::string path = dir.file("shared.dbf");
    DATA4* d = d4create(e.cb, path.c_str(), kFields, kTags);
    if (!d) return path;
    for (int i = 0; i < rows; ++i) {
        d4appendBlank(d);
        f4assignLong(d4field(d, "TOTAL"), 0);
    }
    d4close(d);
    return path;
}

}  // namespace

TEST(Locks, TwoHandlesInOneProcessExcludeEachOther) {
    TempDir dir;
    std::string path = makeTable(dir, 3);
    Engine e;
    code4lockAttempts(e.cb, 5);
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_TRUE(a && b);

    ASSERT_EQ(d4lock(a, 2), 0);
    EXPECT_EQ(d4lock(b, 2), r4locked);
    EXPECT_EQ(d4lock(b, 3), 0);
    EXPECT_EQ(d4lockAll(b), r4locked) << "a holds record 2";
    EXPECT_EQ(d4lockAll(a), r4locked) << "b holds record 3";
    // A write without a lock takes the record's lock for the write, so it waits for the
    // holder and then reports the lock.
    ASSERT_EQ(d4go(b, 2), 0);
    f4assignLong(d4field(b, "TOTAL"), 7);
    EXPECT_EQ(d4flush(b), r4locked);
    EXPECT_EQ(d4unlock(a), 0);
    EXPECT_EQ(d4flush(b), 0);
    EXPECT_EQ(d4unlock(b), 0);
    ASSERT_EQ(d4go(a, 2), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 7);
    // Appending locks the append region and leaves the new record locked.
    ASSERT_EQ(d4appendBlank(a), 0);
    EXPECT_EQ(d4lock(b, 4), r4locked);
    EXPECT_EQ(d4lockAppend(b), 0) << "the append lock is released after the append";
    EXPECT_EQ(d4appendBlank(a), r4locked);
    EXPECT_EQ(d4unlock(b), 0);
    EXPECT_EQ(d4unlock(a), 0);
    EXPECT_EQ(d4lock(b, 4), 0);
    EXPECT_EQ(d4recCount(b), 4);
    EXPECT_EQ(e.takeError(), 0);
}

TEST(Locks, AccessModesAndInUseTest) {
    TempDir dir;
    std::string path = makeTable(dir, 1);
    Engine e;
    DATA4* shared = d4open(e.cb, path.c_str());
    ASSERT_NE(shared, nullptr);
    // Deny-all is the "is this file in use" test: it fails while anyone has it open.
    code4accessMode(e.cb, OPEN4DENY_RW);
    EXPECT_EQ(d4open(e.cb, path.c_str()), nullptr);
    EXPECT_EQ(e.takeError(), e4access);
    // Deny-write fails while another handle may write, and succeeds beside readers.
    code4accessMode(e.cb, OPEN4DENY_WRITE);
    EXPECT_EQ(d4open(e.cb, path.c_str()), nullptr);
    EXPECT_EQ(e.takeError(), e4access);
    d4close(shared);
    code4accessMode(e.cb, OPEN4DENY_NONE);
    code4readOnly(e.cb, 1);
    DATA4* reader = d4open(e.cb, path.c_str());
    code4readOnly(e.cb, 0);
    ASSERT_NE(reader, nullptr);
    code4accessMode(e.cb, OPEN4DENY_WRITE);
    DATA4* packer = d4open(e.cb, path.c_str());
    ASSERT_NE(packer, nullptr);
    code4accessMode(e.cb, OPEN4DENY_NONE);
    EXPECT_EQ(d4open(e.cb, path.c_str()), nullptr) << "a writer is refused while deny-write is held";
    EXPECT_EQ(e.takeError(), e4access);
    d4close(packer);
    d4close(reader);
    code4accessMode(e.cb, OPEN4DENY_RW);
    DATA4* alone = d4open(e.cb, path.c_str());
    ASSERT_NE(alone, nullptr);
    code4accessMode(e.cb, OPEN4DENY_NONE);
    EXPECT_EQ(d4open(e.cb, path.c_str()), nullptr);
    EXPECT_EQ(e.takeError(), e4access);
    d4close(alone);
    DATA4* again = d4open(e.cb, path.c_str());
    EXPECT_NE(again, nullptr);
}

TEST(Locks, TwoProcessesAppendAndUpdateWithoutLoss) {
    TempDir dir;
    std::string path = makeTable(dir, 1);  // record 1 holds the shared total
    constexpr int kPerChild = 250;
    auto child = [&](int who) {
        CODE4* cb = code4initP();
        code4lockAttempts(cb, 1000);
        DATA4* d = d4open(cb, path.c_str());
        if (!d) _exit(100 - code4errorCode(cb, 0) / 10);  // 100 + |code| / 10
        for (int i = 1; i <= kPerChild; ++i) {
            if (d4appendBlank(d) != 0) _exit(11);
            f4assignLong(d4field(d, "WHO"), who);
            f4assignLong(d4field(d, "SEQ"), i);
            if (d4unlock(d) != 0) _exit(12);
            if (d4lock(d, 1) != 0) _exit(13);
            if (d4go(d, 1) != 0) _exit(14);
            f4assignLong(d4field(d, "TOTAL"), f4long(d4field(d, "TOTAL")) + 1);
            if (d4unlock(d) != 0) _exit(15);
        }
        if (code4errorCode(cb, 0) != 0) _exit(16);
        code4initUndo(cb);
        _exit(0);
    };
    pid_t pids[2];
    for (int who = 1; who <= 2; ++who) {
        pids[who - 1] = fork();
        ASSERT_GE(pids[who - 1], 0);
        if (pids[who - 1] == 0) child(who);
    }
    for (pid_t p : pids) EXPECT_TRUE(exitedCleanly(p));
    EXPECT_TRUE(headerConsistent(path));
    Engine e;
    DATA4* d = d4open(e.cb, path.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4recCount(d), 1 + 2 * kPerChild);
    ASSERT_EQ(d4top(d), 0);
    EXPECT_EQ(f4long(d4field(d, "TOTAL")), 2 * kPerChild);
    std::map<std::pair<long, long>, int> seen;
    while (d4skip(d, 1) == 0) seen[{f4long(d4field(d, "WHO")), f4long(d4field(d, "SEQ"))}]++;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * kPerChild));
    for (const auto& [k, n] : seen) EXPECT_EQ(n, 1) << k.first << "/" << k.second;
    // The index saw every row too, in key order.
    d4tagSelect(d, d4tag(d, "WHOSEQ"));
    std::vector<std::string> keys;
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) keys.push_back(fieldText(d, "WHO") + fieldText(d, "SEQ"));
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(1 + 2 * kPerChild));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    d4tagSelect(d, d4tag(d, "BYSEQ"));
    long n = 0;
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) ++n;
    EXPECT_EQ(n, 1 + 2 * kPerChild);
    EXPECT_EQ(e.takeError(), 0);
    std::string out = runScript("/usr/bin/python3",
                                "import dbfread\nprint(len(dbfread.DBF('" + path + "', load=True).records))\n", dir);
    EXPECT_EQ(out, std::to_string(1 + 2 * kPerChild) + "\n");
}

// Locks held only for one short piece of work (the index's writers' byte while another
// handle changes one row's keys, the memo file's append lock while it appends a memo) are
// waited for when their holder keeps them far longer than the handle's lock attempts, as
// a process the system paused on a busy machine does. Before, such a write was refused.
TEST(Locks, AWriteWaitsForAnotherWritersShortHold) {
    const FIELD4INFO fields[] = {{"WHO", 'N', 3, 0}, {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    const TAG4INFO tags[] = {{"WHO", "WHO", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    const struct {
        const char* file;
        off_t byte;
    } held[] = {{"held.mdx", engine::kIndexWriterByte}, {"held.dbt", engine::kLockBase}};
    for (const auto& h : held) {
        TempDir dir;
        Engine e;
        code4lockAttempts(e.cb, 5);  // 5 x 20 ms, far less than the hold below
        DATA4* d = d4create(e.cb, dir.file("held.dbf").c_str(), fields, tags);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d4appendBlank(d), 0);
        f4assignLong(d4field(d, "WHO"), 1);
        ASSERT_EQ(d4unlock(d), 0);

        const int other = ::open(dir.file(h.file).c_str(), O_RDWR);
        ASSERT_GE(other, 0) << h.file;
        ASSERT_EQ(engine::tryLock(other, h.byte, 1, true), engine::LockResult::Ok) << h.file;
        std::thread holder([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ::close(other);
        });
        ASSERT_EQ(d4go(d, 1), 0);
        f4assignLong(d4field(d, "WHO"), 2);
        f4memoAssign(d4field(d, "NOTE"), "written after the wait");
        const int rc = d4flush(d);
        holder.join();
        EXPECT_EQ(rc, 0) << h.file;
        d4tagSelect(d, d4tag(d, "WHO"));
        EXPECT_EQ(d4seekDouble(d, 2), 0) << h.file;
        EXPECT_EQ(e.takeError(), 0) << h.file;
    }
}

TEST(Locks, HandlesSeeEachOthersWritesAtOnce) {
    TempDir dir;
    std::string path = makeTable(dir, 2);
    Engine e;
    code4optStart(e.cb);  // read optimisation never hides another handle's write
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(d4top(a), 0);
    ASSERT_EQ(d4top(b), 0);
    f4assignLong(d4field(b, "TOTAL"), 99);
    d4delete(b);
    ASSERT_EQ(d4flush(b), 0);
    ASSERT_EQ(d4go(a, 1), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 99);
    EXPECT_EQ(d4deleted(a), 1);
    ASSERT_EQ(d4appendBlank(b), 0);
    f4assignLong(d4field(b, "SEQ"), 5);
    ASSERT_EQ(d4unlock(b), 0);
    EXPECT_EQ(d4recCount(a), 3);
    EXPECT_EQ(d4bottom(a), 0);
    EXPECT_EQ(f4long(d4field(a, "SEQ")), 5);
    d4tagSelect(a, d4tag(a, "BYSEQ"));
    EXPECT_EQ(d4top(a), 0);
    EXPECT_EQ(d4recNo(a), 3);
}

// A load under the file lock writes its index changes once, when the handle unlocks.
// Until then another handle reads the last committed tree; right after, every new row.
TEST(Locks, FileLockedLoadIsPublishedWhole) {
    TempDir dir;
    std::string path = makeTable(dir, 2);
    Engine e;
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_TRUE(a && b);
    auto entries = [](DATA4* d) {
        long n = 0;
        for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) ++n;
        return n;
    };
    d4tagSelect(b, d4tag(b, "BYSEQ"));
    ASSERT_EQ(entries(b), 2);
    d4tagSelect(a, d4tag(a, "BYSEQ"));
    ASSERT_EQ(d4lockAll(a), 0);
    constexpr int kRows = 400;  // enough to split blocks of both tags
    for (int i = 1; i <= kRows; ++i) {
        ASSERT_EQ(d4appendBlank(a), 0);
        f4assignLong(d4field(a, "WHO"), i % 7);
        f4assignLong(d4field(a, "SEQ"), i);
        if (i % 100 == 0) {
            // The loading handle sees its own rows at once, in tag order.
            ASSERT_EQ(d4seekDouble(a, i / 2), r4success) << i;
            EXPECT_EQ(f4long(d4field(a, "SEQ")), i / 2);
            ASSERT_EQ(d4skip(a, 1), 0);
            EXPECT_EQ(f4long(d4field(a, "SEQ")), i / 2 - 1);
        }
    }
    ASSERT_EQ(d4flush(a), 0);  // commits, keeps the file lock
    EXPECT_EQ(entries(b), kRows + 2);
    for (int i = kRows + 1; i <= kRows + 2; ++i) {
        ASSERT_EQ(d4appendBlank(a), 0);
        f4assignLong(d4field(a, "SEQ"), i);
    }
    // Row kRows + 1 is in a new batch: the other handle reads the last commit from its
    // cache (a handle that must read blocks from the file waits for the commit).
    ASSERT_EQ(d4top(b), 0);
    EXPECT_EQ(f4long(d4field(b, "SEQ")), kRows);
    EXPECT_EQ(entries(b), kRows + 2);
    ASSERT_EQ(d4unlock(a), 0);
    EXPECT_EQ(entries(b), kRows + 4);
    ASSERT_EQ(d4top(b), 0);
    EXPECT_EQ(f4long(d4field(b, "SEQ")), kRows + 2);
    d4tagSelect(b, d4tag(b, "WHOSEQ"));
    EXPECT_EQ(entries(b), kRows + 4);
    EXPECT_EQ(e.takeError(), 0);
    d4close(a);
    d4close(b);
    EXPECT_TRUE(headerConsistent(path));
    // An independent reader walks both tags in full.
    if (std::system("perl -MXBase -MXBase::Index -e 1 2>/dev/null") == 0) {
        std::string mdx = path.substr(0, path.size() - 4) + ".mdx";
        std::string out = runScript("perl",
                                    "use XBase::Index;\nfor my $t ('WHOSEQ','BYSEQ') {\n"
                                    "my $i = XBase::Index->new('" +
                                        mdx +
                                        "', 'tag' => $t) or die;\n"
                                        "$i->prepare_select; my $n = 0; $n++ while $i->fetch; print \"$t $n\\n\"; }\n",
                                    dir);
        EXPECT_EQ(out, "WHOSEQ " + std::to_string(kRows + 4) + "\nBYSEQ " + std::to_string(kRows + 4) + "\n");
    }
}

TEST(Locks, RemoveDeletesTheTableAndItsIndex) {
    TempDir dir;
    std::string path = makeTable(dir, 2);
    Engine e;
    DATA4* d = d4open(e.cb, path.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4remove(d), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir.file("shared.mdx")));
}

namespace {

// Writes record `rec`'s TOTAL straight into the file, as another program would: no lock,
// nothing this process's handles hear of.
void writeTotalBehindTheEngine(const std::string& path, long rec, long total) {
    std::string b = readFile(path);
    const std::uint32_t headerLen = static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8);
    const std::uint32_t recLen = static_cast<unsigned char>(b[10]) | (static_cast<unsigned char>(b[11]) << 8);
    char text[11];
    std::snprintf(text, sizeof text, "%10ld", total);
    // TOTAL follows the deletion flag, WHO (3) and SEQ (8).
    const off_t at = static_cast<off_t>(headerLen) + static_cast<off_t>(rec - 1) * recLen + 1 + 3 + 8;
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text, 10, at), 10);
    ::close(fd);
}

}  // namespace

// A scan without a lock reads ahead, but never serves a row older than a write by another
// handle of this process, a row this handle has locked, or a block read more than a short
// while ago.
TEST(Locks, ScanReadAheadStaysFresh) {
    TempDir dir;
    std::string path = makeTable(dir, 3000);
    Engine e;
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(d4top(a), 0);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(d4skip(a, 1), 0);  // row 41, rows ahead buffered
    ASSERT_EQ(d4recNo(a), 41);
    // Another handle here changes the next row.
    ASSERT_EQ(d4go(b, 42), 0);
    ASSERT_EQ(d4lock(b, 42), 0);
    ASSERT_EQ(f4assignLong(d4field(b, "TOTAL"), 4242), 0);
    ASSERT_EQ(d4unlock(b), 0);
    ASSERT_EQ(d4skip(a, 1), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 4242);
    // Another program changes row 44; row 43 may come from the block, row 44 is locked first.
    ASSERT_EQ(d4skip(a, 1), 0);
    writeTotalBehindTheEngine(path, 44, 4444);
    ASSERT_EQ(d4lock(a, 44), 0);
    ASSERT_EQ(d4skip(a, 1), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 4444);
    ASSERT_EQ(d4unlock(a), 0);
    // ... and changes row 60 while the scan pauses: a block read before the pause is not used.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(d4skip(a, 1), 0);
    writeTotalBehindTheEngine(path, 60, 6060);
    ::usleep(120 * 1000);
    while (d4recNo(a) < 60) ASSERT_EQ(d4skip(a, 1), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 6060);
    // The whole scan still sees every row once.
    long n = 0;
    for (int rc = d4top(a); rc == 0; rc = d4skip(a, 1)) ++n;
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(e.takeError(), 0);
}

// A scan's read-ahead blocks grow while it goes on, to many rows each: every row still
// reads as the file holds it at its place, without a lock and under the file lock, and a
// row this handle writes ahead of the scan reads as written when the scan reaches it.
TEST(Locks, LongScansReadEveryRowAsStored) {
    TempDir dir;
    Engine e;
    code4safety(e.cb, 0);
    const FIELD4INFO fields[] = {{"SEQ", 'N', 10, 0}, {"PAD", 'C', 250, 0}, {nullptr, 0, 0, 0}};
    DATA4* d = d4create(e.cb, dir.file("wide.dbf").c_str(), fields, nullptr);
    ASSERT_NE(d, nullptr) << e.takeError();
    FIELD4* seq = d4field(d, "SEQ");
    FIELD4* pad = d4field(d, "PAD");
    constexpr long kRows = 3000;  // 780 KB of rows: blocks of every size, then several full ones
    const auto padOf = [](long i) { return "row " + std::to_string(i); };
    ASSERT_EQ(d4lockAll(d), 0);
    for (long i = 1; i <= kRows; ++i) {
        ASSERT_EQ(d4appendBlank(d), 0);
        ASSERT_EQ(f4assignLong(seq, i), 0);
        ASSERT_EQ(f4assign(pad, padOf(i).c_str()), 0);
    }
    ASSERT_EQ(d4unlock(d), 0);
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "under the file lock" : "without a lock");
        if (locked) {
            ASSERT_EQ(d4lockAll(d), 0);
        }
        long n = 0;
        for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) {
            ++n;
            ASSERT_EQ(d4recNo(d), n);
            const long want = locked && n == 1502 ? -1502 : n;
            ASSERT_EQ(f4long(seq), want);
            ASSERT_EQ(std::string(f4str(pad)).substr(0, padOf(n).size()), padOf(n));
            if (locked && n == 1500) {
                ASSERT_EQ(d4go(d, 1502), 0);
                ASSERT_EQ(f4assignLong(seq, -1502), 0);
                ASSERT_EQ(d4go(d, 1500), 0);  // writes row 1502
            }
        }
        EXPECT_EQ(n, kRows);
        if (locked) {
            ASSERT_EQ(d4unlock(d), 0);
        }
    }
    EXPECT_EQ(e.takeError(), 0);
}

// Reads in record order that skip a few rows each (a report reading its matches again) read
// ahead as a scan does, under the same rules: a block older than a short while, a write by
// another handle of this process, or a row this handle has locked sends the read to the file.
TEST(Locks, SparseReadAheadStaysFresh) {
    TempDir dir;
    std::string path = makeTable(dir, 3000);
    Engine e;
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (long r : {1, 4, 7}) ASSERT_EQ(d4go(a, r), 0);  // the rows after them read ahead
    // Another program changes rows 9 and 10 while the reads pause past the age limit.
    writeTotalBehindTheEngine(path, 9, 909);
    writeTotalBehindTheEngine(path, 10, 1010);
    ::usleep(120 * 1000);
    ASSERT_EQ(d4go(a, 9), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 909);
    ASSERT_EQ(d4go(a, 10), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 1010);
    // Another handle here changes row 12, which the block just read holds.
    ASSERT_EQ(d4go(b, 12), 0);
    ASSERT_EQ(d4lock(b, 12), 0);
    ASSERT_EQ(f4assignLong(d4field(b, "TOTAL"), 1212), 0);
    ASSERT_EQ(d4unlock(b), 0);
    ASSERT_EQ(d4go(a, 12), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 1212);
    // Another program changes row 15, which this handle then locks before reading it.
    writeTotalBehindTheEngine(path, 15, 1515);
    ASSERT_EQ(d4lock(a, 15), 0);
    ASSERT_EQ(d4go(a, 15), 0);
    EXPECT_EQ(f4long(d4field(a, "TOTAL")), 1515);
    ASSERT_EQ(d4unlock(a), 0);
    EXPECT_EQ(e.takeError(), 0);
}

// Rows appended under the file lock are gathered: the appender sees them at once, other
// handles when they reach the file (in blocks, and all of them by the unlock), each with
// its keys after the unlock.
TEST(Locks, AppendsUnderTheFileLockAreGatheredAndAllArrive) {
    TempDir dir;
    std::string path = makeTable(dir, 1);
    Engine e;
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(d4lockAll(a), 0);
    constexpr long kRows = 5000;  // several blocks of gathered rows
    for (long i = 1; i <= kRows; ++i) {
        ASSERT_EQ(d4appendBlank(a), 0);
        ASSERT_EQ(f4assignLong(d4field(a, "WHO"), 7), 0);
        ASSERT_EQ(f4assignLong(d4field(a, "SEQ"), i), 0);
    }
    EXPECT_EQ(d4recCount(a), 1 + kRows);
    ASSERT_EQ(d4go(a, 1 + kRows), 0);
    EXPECT_EQ(f4long(d4field(a, "SEQ")), kRows);
    const long seenEarly = d4recCount(b);
    EXPECT_GE(seenEarly, 1);
    EXPECT_LE(seenEarly, 1 + kRows);
    EXPECT_TRUE(countedRowsThenHiddenRows(path));  // the count on file names only rows written whole
    ASSERT_EQ(d4unlock(a), 0);
    EXPECT_EQ(d4recCount(b), 1 + kRows);
    EXPECT_TRUE(headerConsistent(path));
    d4tagSelect(b, d4tag(b, "BYSEQ"));
    long n = 0, last = kRows + 1;
    for (int rc = d4top(b); rc == 0; rc = d4skip(b, 1)) {
        const long seq = f4long(d4field(b, "SEQ"));
        EXPECT_LE(seq, last);
        last = seq;
        ++n;
    }
    EXPECT_EQ(n, 1 + kRows);
    EXPECT_EQ(e.takeError(), 0);
}

// Rows read at random under the file lock are kept for the next reads, and every write
// the lock allows shows at once: the holder's own rewrite and append, and another
// handle's write made between two locks.
TEST(Locks, RowsKeptUnderTheFileLockFollowEveryWrite) {
    TempDir dir;
    std::string path = makeTable(dir, 3000);
    Engine e;
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto totalAt = [&](DATA4* d, long rec) {
        EXPECT_EQ(d4go(d, rec), 0);
        return f4long(d4field(d, "TOTAL"));
    };
    ASSERT_EQ(d4lockAll(a), 0);
    for (long rec : {500L, 10L, 2000L, 11L, 2999L}) EXPECT_EQ(totalAt(a, rec), 0);
    ASSERT_EQ(d4go(a, 10), 0);
    ASSERT_EQ(f4assignLong(d4field(a, "TOTAL"), 1010), 0);
    ASSERT_EQ(d4flush(a), 0);
    EXPECT_EQ(totalAt(a, 2000), 0);
    EXPECT_EQ(totalAt(a, 10), 1010);
    EXPECT_EQ(totalAt(a, 11), 0);
    ASSERT_EQ(d4appendBlank(a), 0);
    ASSERT_EQ(f4assignLong(d4field(a, "TOTAL"), 3001), 0);
    EXPECT_EQ(totalAt(a, 2999), 0);
    EXPECT_EQ(totalAt(a, 3001), 3001);
    ASSERT_EQ(d4unlock(a), 0);

    EXPECT_EQ(totalAt(b, 3001), 3001);
    EXPECT_EQ(totalAt(b, 500), 0);
    ASSERT_EQ(d4lock(b, 500), 0);
    ASSERT_EQ(f4assignLong(d4field(b, "TOTAL"), 5050), 0);
    ASSERT_EQ(d4unlock(b), 0);
    ASSERT_EQ(d4lockAll(a), 0);
    EXPECT_EQ(totalAt(a, 500), 5050);
    EXPECT_EQ(totalAt(a, 10), 1010);
    ASSERT_EQ(d4unlock(a), 0);
    EXPECT_EQ(e.takeError(), 0);
}

// Under the file lock a run of random reads reads rows in place, from a mapping of the
// file: the current row must stay the row as read once the lock (and the mapping) goes,
// take changes and deletion whole, and never follow another handle's later write.
TEST(Locks, RowsReadInPlaceUnderTheFileLockStayTheRowsRead) {
    TempDir dir;
    std::string path = makeTable(dir, 3000);
    Engine e;
    DATA4* a = d4open(e.cb, path.c_str());
    DATA4* b = d4open(e.cb, path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    FIELD4* total = d4field(a, "TOTAL");
    // Distinct values to tell rows apart.
    ASSERT_EQ(d4lockAll(b), 0);
    for (long rec = 1; rec <= 3000; ++rec) {
        ASSERT_EQ(d4go(b, rec), 0);
        ASSERT_EQ(f4assignLong(d4field(b, "SEQ"), rec * 7), 0);
    }
    ASSERT_EQ(d4unlock(b), 0);
    const auto readAt = [&](long rec) {
        EXPECT_EQ(d4go(a, rec), 0);
        return f4long(d4field(a, "SEQ"));
    };

    ASSERT_EQ(d4lockAll(a), 0);
    for (long i = 0; i < 400; ++i) {
        const long rec = (i * 7919) % 3000 + 1;
        ASSERT_EQ(readAt(rec), rec * 7);
    }
    // A change to a row read in place is written whole.
    ASSERT_EQ(readAt(10), 70);
    ASSERT_EQ(f4assignLong(total, 1010), 0);
    ASSERT_EQ(d4flush(a), 0);
    // Deleting one marks it and keeps its fields.
    ASSERT_EQ(readAt(11), 77);
    ASSERT_EQ(d4delete(a), 0);
    // The row stood on when the lock goes keeps what it held.
    ASSERT_EQ(readAt(20), 140);
    const std::string before(d4record(a), static_cast<std::size_t>(d4recWidth(a)));
    ASSERT_EQ(readAt(21), 147);
    ASSERT_EQ(d4unlock(a), 0);
    EXPECT_EQ(f4long(d4field(a, "SEQ")), 147);

    ASSERT_EQ(d4go(b, 21), 0);
    ASSERT_EQ(f4assignLong(d4field(b, "SEQ"), 2121), 0);
    ASSERT_EQ(d4unlock(b), 0);
    EXPECT_EQ(f4long(d4field(a, "SEQ")), 147) << "the current row is the row as read";
    EXPECT_EQ(d4deleted(a), 0);
    EXPECT_EQ(readAt(21), 2121);

    for (long rec : {10L, 11L, 20L}) {
        ASSERT_EQ(d4go(b, rec), 0);
        EXPECT_EQ(f4long(d4field(b, "SEQ")), rec * 7);
        EXPECT_EQ(f4long(d4field(b, "TOTAL")), rec == 10 ? 1010 : 0);
        EXPECT_EQ(d4deleted(b), rec == 11 ? 1 : 0);
    }
    ASSERT_EQ(d4go(b, 20), 0);
    EXPECT_EQ(std::string(d4record(b), static_cast<std::size_t>(d4recWidth(b))), before);
    EXPECT_EQ(e.takeError(), 0);
}

// Gathered rows that cannot be written (the file may not grow) reach the caller as an
// error, and what is left opens as a consistent table whose tags hold exactly its rows.
TEST(Locks, GatheredAppendsThatCannotBeWrittenAreReported) {
    TempDir dir;
    std::string path = makeTable(dir, 10);
    const auto startSize = std::filesystem::file_size(path);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, path.c_str());
        if (!d || d4lockAll(d) != 0) _exit(10);
        // Room for a few hundred more rows in the table; the index was sized before.
        struct rlimit lim {};
        lim.rlim_cur = lim.rlim_max =
            std::max<rlim_t>(startSize + 8192, std::filesystem::file_size(dir.file("shared.mdx")) + 65536);
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(11);
        int failed = 0;
        for (long i = 1; i <= 20000 && failed == 0; ++i) {
            if (d4appendBlank(d) != 0)
                failed = 1;
            else
                f4assignLong(d4field(d, "SEQ"), i);
        }
        int rc = d4unlock(d);
        // The loss must be reported: by an append or by the unlock.
        _exit(failed || rc < 0 ? 0 : 12);
    }
    ASSERT_TRUE(exitedCleanly(pid));
    EXPECT_TRUE(headerConsistent(path));
    Engine e;
    DATA4* d = d4open(e.cb, path.c_str());
    ASSERT_NE(d, nullptr);
    const long count = d4recCount(d);
    EXPECT_GE(count, 10);
    for (const char* tag : {"WHOSEQ", "BYSEQ"}) {
        d4tagSelect(d, d4tag(d, tag));
        std::set<long> rows;
        for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) rows.insert(d4recNo(d));
        EXPECT_EQ(static_cast<long>(rows.size()), count) << tag;
    }
    EXPECT_EQ(d4indexDamage(d), 0);
}
