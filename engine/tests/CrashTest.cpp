// Crash points: a child process writes to a table (rows with memos and three tags, per
// row and under the file lock; create; memo compress; reindex) and is killed just before
// its n-th change to any file, for every n over its whole run. After each kill the next
// open must succeed, every row the child saw committed must be there with its memo,
// every tag must walk every row exactly once in key order, and seeks must find each row.
#include "engine/CodeBase.h"
#include "engine/FileIo.h"
#include "engine/Mdx.h"
#include "engine/tests/EngineTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginetest::TempDir;

long gKillAt = 0;
long gChanges = 0;

void countChange() {
    if (++gChanges == gKillAt) ::kill(::getpid(), SIGKILL);
}

const FIELD4INFO kFields[] = {
    {"NAME", 'C', 20, 0}, {"NUM", 'N', 10, 0}, {"DUE", 'D', 8, 0}, {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
const FIELD4INFO kNewFields[] = {{"NAME", 'C', 20, 0}, {"NUM", 'N', 10, 0},  {"DUE", 'D', 8, 0},
                                 {"NOTE", 'M', 10, 0}, {"EXTRA", 'C', 5, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"NAMETAG", "NAME", nullptr, 0, 0},
                          {"NUMTAG", "NUM", nullptr, 0, 0},
                          {"DUETAG", "DTOS(DUE)+NAME", nullptr, 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};

// Row i's values: names unique and scattered over the key range, numbers repeating, memos
// of up to three blocks.
std::string nameOf(int i) { return "N" + std::to_string(100000 + (i * 7919) % 99991); }
long numOf(int i) { return (i * 37) % 500; }
std::string dueOf(int i) {
    return std::to_string(1990 + i % 30) + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15";
}
std::string memoOf(int i, int round = 0) {
    return std::string(static_cast<std::size_t>(1 + (i * 53 + round * 17) % 1400),
                       static_cast<char>('a' + (i + round) % 26));
}

bool putRow(DATA4* d, int i) {
    if (d4appendBlank(d) != 0) return false;
    f4assign(d4field(d, "NAME"), nameOf(i).c_str());
    f4assignLong(d4field(d, "NUM"), numOf(i));
    f4assign(d4field(d, "DUE"), dueOf(i).c_str());
    const std::string m = memoOf(i);
    f4memoAssignN(d4field(d, "NOTE"), m.data(), static_cast<unsigned>(m.size()));
    return true;
}

// Builds the starting table: `rows` rows, committed.
void makeBase(const std::string& path, int rows) {
    CODE4* cb = code4initP();
    code4safety(cb, 0);
    DATA4* d = d4create(cb, path.c_str(), kFields, kTags);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4lockAll(d), 0);
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(putRow(d, i));
    ASSERT_EQ(d4close(d), 0);
    code4initUndo(cb);
}

void copyFolder(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
}

// Runs `work` in a child killed just before its `killAt`-th file change (0: never). The
// child writes the number of each row it saw committed to a pipe; returns those numbers
// and, through *changes, how many changes the child made (when it ran to its end).
std::set<int> runChild(long killAt, const std::function<void(const std::function<void(int)>&)>& work, long* changes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        gKillAt = killAt;
        gChanges = 0;
        engine::writeHook() = countChange;
        work([&](int i) { (void)!::write(fds[1], &i, sizeof i); });
        engine::writeHook() = nullptr;
        long n = -gChanges - 1;  // marks the end of the run
        (void)!::write(fds[1], &n, sizeof n);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::set<int> committed;
    std::string bytes;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (changes) *changes = 0;
    std::size_t at = 0;
    while (at + sizeof(int) <= bytes.size()) {
        // A row number is an int; the end mark a negative long (8 bytes) at the very end.
        if (bytes.size() - at == sizeof(long)) {
            long end;
            std::memcpy(&end, bytes.data() + at, sizeof end);
            if (changes) *changes = -end - 1;
            break;
        }
        int i;
        std::memcpy(&i, bytes.data() + at, sizeof i);
        committed.insert(i);
        at += sizeof i;
    }
    return committed;
}

struct Checked {
    bool newTable = false;
    int repair = 0;
};

// Opens the table and checks rows, memos, tags and seeks. `expected`: row numbers that
// must be there with their values (memo round `round`).
Checked checkTable(const std::string& path, const std::set<int>& expected, long at, int round = 0) {
    SCOPED_TRACE("killed before change " + std::to_string(at));
    Checked out;
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    EXPECT_NE(d, nullptr) << "open failed, code " << code4errorCode(cb, 0);
    if (!d) {
        code4initUndo(cb);
        return out;
    }
    out.repair = d4indexRepair(d);
    out.newTable = d4field(d, "EXTRA") != nullptr;
    code4errorCode(cb, 0);
    const long count = d4recCount(d);
    std::map<std::string, long> byName;
    for (long r = 1; r <= count; ++r) {
        EXPECT_EQ(d4go(d, r), 0);
        byName[f4str(d4field(d, "NAME"))] = r;
    }
    for (int i : expected) {
        auto it = byName.find(nameOf(i) + std::string(20 - nameOf(i).size(), ' '));
        if (it == byName.end()) {
            ADD_FAILURE() << "committed row " << i << " is missing";
            continue;
        }
        d4go(d, it->second);
        EXPECT_EQ(f4long(d4field(d, "NUM")), numOf(i));
        EXPECT_EQ(std::string(f4str(d4field(d, "DUE"))), dueOf(i));
        FIELD4* memo = d4field(d, "NOTE");
        EXPECT_EQ(std::string(f4memoPtr(memo), f4memoLen(memo)), memoOf(i, round)) << "row " << i;
    }
    // Every tag: each row once, keys in order.
    for (const char* tag : {"NAMETAG", "NUMTAG", "DUETAG"}) {
        TAG4* t = d4tag(d, tag);
        EXPECT_NE(t, nullptr) << tag;
        if (!t) continue;
        d4tagSelect(d, t);
        std::set<long> seen;
        std::string lastKey;
        double lastNum = -1;
        int rc = d4top(d);
        while (rc == 0 && !d4eof(d)) {
            EXPECT_TRUE(seen.insert(d4recNo(d)).second) << tag << " walks row " << d4recNo(d) << " twice";
            const std::string name = f4str(d4field(d, "NAME"));
            if (std::string(tag) == "NUMTAG") {
                double v = f4double(d4field(d, "NUM"));
                EXPECT_LE(lastNum, v) << tag;
                lastNum = v;
            } else {
                std::string key = std::string(tag) == "NAMETAG" ? name : std::string(f4str(d4field(d, "DUE"))) + name;
                EXPECT_LE(lastKey, key) << tag;
                lastKey = key;
            }
            rc = d4skip(d, 1);
        }
        EXPECT_TRUE(rc == 0 || rc == r4eof) << tag << " walk ended with " << rc;
        EXPECT_EQ(static_cast<long>(seen.size()), count) << tag;
    }
    d4tagSelect(d, d4tag(d, "NAMETAG"));
    for (int i : expected) {
        EXPECT_EQ(d4seek(d, nameOf(i).c_str()), r4success) << "seek " << i;
        EXPECT_EQ(std::string(f4str(d4field(d, "NAME"))).substr(0, nameOf(i).size()), nameOf(i));
    }
    EXPECT_EQ(d4close(d), 0);
    code4initUndo(cb);
    return out;
}

// Every crash point of `work` on a copy of `base`; returns what the opens reported.
std::vector<Checked> everyCrashPoint(
    const TempDir& dir, const std::string& base,
    const std::function<void(const std::string&, const std::function<void(int)>&)>& work,
    const std::function<void(const std::string&, const std::set<int>&, long, std::vector<Checked>&)>& check) {
    const std::string run = dir.file("run");
    const std::string table = run + "/T.dbf";
    long total = 0;
    copyFolder(base, run);
    runChild(
        0, [&](const std::function<void(int)>& report) { work(table, report); }, &total);
    EXPECT_GT(total, 2) << "the writer made no changes to test";
    std::vector<Checked> results;
    for (long n = 1; n <= total; ++n) {
        copyFolder(base, run);
        std::set<int> committed = runChild(
            n, [&](const std::function<void(int)>& report) { work(table, report); }, nullptr);
        check(table, committed, n, results);
        if (::testing::Test::HasFailure()) break;  // the first broken point says enough
    }
    return results;
}

// True when the file holds exactly the rows its header counts, or more, each of those past
// the count marked deleted.
bool onlyDeletedRowsPastTheCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return false;
    auto u = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v * 256 + static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const std::uint32_t count = u(4, 4), header = u(8, 2), len = u(10, 2);
    const std::uint64_t rows = (bytes.size() - header) / len;
    if (rows < count) return false;
    for (std::uint64_t r = count; r < rows; ++r)
        if (bytes[header + r * len] != '*') return false;
    return true;
}

// The trimmed names of the live rows.
std::vector<std::string> liveNames(const std::string& path) {
    std::vector<std::string> out;
    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, path.c_str());
    if (d) {
        for (long r = 1; r <= d4recCount(d); ++r) {
            if (d4go(d, r) != 0 || d4deleted(d)) continue;
            std::string name = f4str(d4field(d, "NAME"));
            name.erase(name.find_last_not_of(' ') + 1);
            out.push_back(name);
        }
        d4close(d);
    }
    code4initUndo(cb);
    return out;
}

class CrashPoints : public ::testing::Test {
protected:
    void SetUp() override {
        base = dir.file("base");
        std::filesystem::create_directories(base);
    }
    TempDir dir;
    std::string base;
};

TEST_F(CrashPoints, AppendsPerRowAndUnderTheFileLockLoseNothing) {
    const int baseRows = 120;
    makeBase(base + "/T.dbf", baseRows);
    auto work = [&](const std::string& table, const std::function<void(int)>& report) {
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, table.c_str());
        if (!d) return;
        for (int i = 1000; i < 1008; ++i) {
            if (!putRow(d, i)) return;
            if (d4unlock(d) == 0) report(i);
        }
        if (d4lockAll(d) != 0) return;
        for (int i = 2000; i < 2008; ++i)
            if (!putRow(d, i)) return;
        if (d4unlock(d) == 0)
            for (int i = 2000; i < 2008; ++i) report(i);
        d4close(d);
        code4initUndo(cb);
    };
    std::set<int> old;
    for (int i = 0; i < baseRows; ++i) old.insert(i);
    std::set<std::string> names;
    for (int i = 0; i < baseRows; ++i) names.insert(nameOf(i));
    for (int i = 1000; i < 1008; ++i) names.insert(nameOf(i));
    for (int i = 2000; i < 2008; ++i) names.insert(nameOf(i));
    auto results = everyCrashPoint(
        dir, base, work, [&](const std::string& t, const std::set<int>& committed, long n, std::vector<Checked>& out) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            // The next writer takes the table as it is: the rows past the count, if any, are
            // all marked deleted (an append cut short), and no live row is a blank one.
            EXPECT_TRUE(onlyDeletedRowsPastTheCount(t));
            for (const std::string& name : liveNames(t))
                EXPECT_EQ(names.count(name), 1u) << "live row \"" << name << "\"";
            std::set<int> expected = old;
            expected.insert(committed.begin(), committed.end());
            out.push_back(checkTable(t, expected, n));
        });
    // A row reaches the table marked deleted and becomes live with its keys in its first
    // write, so no kill leaves a live row whose keys the next open has to add.
    for (const auto& r : results) EXPECT_EQ(r.repair, 0);
}

TEST_F(CrashPoints, CreateOverAnOldTableLeavesTheOldOrTheNewSet) {
    const int baseRows = 60;
    makeBase(base + "/T.dbf", baseRows);
    auto work = [&](const std::string& table, const std::function<void(int)>&) {
        CODE4* cb = code4initP();
        code4safety(cb, 0);
        DATA4* d = d4create(cb, table.c_str(), kNewFields, kTags);
        if (d) d4close(d);
        code4initUndo(cb);
    };
    std::set<int> old;
    for (int i = 0; i < baseRows; ++i) old.insert(i);
    bool sawOld = false, sawNew = false;
    everyCrashPoint(dir, base, work, [&](const std::string& t, const std::set<int>&, long n, std::vector<Checked>&) {
        // Which set is there decides what must hold: the whole old table, or the new empty one.
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, t.c_str());
        ASSERT_NE(d, nullptr) << "open after kill " << n;
        const bool isNew = d4field(d, "EXTRA") != nullptr;
        d4close(d);
        code4initUndo(cb);
        (isNew ? sawNew : sawOld) = true;
        checkTable(t, isNew ? std::set<int>{} : old, n);
    });
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

TEST_F(CrashPoints, MemoCompressKeepsEveryMemo) {
    const int baseRows = 30;
    makeBase(base + "/T.dbf", baseRows);
    {
        // Rewrite a third of the memos, so the file holds blocks nobody points to.
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, (base + "/T.dbf").c_str());
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < baseRows; i += 3) {
            ASSERT_EQ(d4go(d, i + 1), 0);
            const std::string m = memoOf(i, 1);
            f4memoAssignN(d4field(d, "NOTE"), m.data(), static_cast<unsigned>(m.size()));
        }
        ASSERT_EQ(d4close(d), 0);
        code4initUndo(cb);
    }
    auto work = [&](const std::string& table, const std::function<void(int)>&) {
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, table.c_str());
        if (d && d4memoCompress(d) == 0) d4close(d);
        code4initUndo(cb);
    };
    everyCrashPoint(dir, base, work, [&](const std::string& t, const std::set<int>&, long n, std::vector<Checked>&) {
        std::set<int> rewritten, kept;
        for (int i = 0; i < baseRows; ++i) (i % 3 == 0 ? rewritten : kept).insert(i);
        checkTable(t, kept, n, 0);
        checkTable(t, rewritten, n, 1);
    });
}

// A pack or zap moves rows down in place: stopped anywhere, the next open finds the rows
// as they were (the dropped ones still there, marked as before) or as packed, each once.
TEST_F(CrashPoints, PackAndZapLeaveTheRowsAsTheyWereOrPacked) {
    const int baseRows = 150;
    struct Case {
        const char* name;
        std::function<int(DATA4*)> run;
        std::function<bool(int)> dropped;  // by row number from 0
    };
    const Case cases[] = {
        {"pack", [](DATA4* d) { return d4pack(d); }, [](int i) { return i % 3 == 1; }},
        {"zap", [](DATA4* d) { return d4zap(d, 41, 60); }, [](int i) { return i >= 40 && i < 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        makeBase(base + "/T.dbf", baseRows);
        {
            CODE4* cb = code4initP();
            DATA4* d = d4open(cb, (base + "/T.dbf").c_str());
            ASSERT_NE(d, nullptr);
            for (int i = 1; i < baseRows; i += 3) {
                ASSERT_EQ(d4go(d, i + 1), 0);
                d4delete(d);
            }
            ASSERT_EQ(d4close(d), 0);
            code4initUndo(cb);
        }
        std::set<int> kept;
        for (int i = 0; i < baseRows; ++i)
            if (!c.dropped(i)) kept.insert(i);
        auto work = [&](const std::string& table, const std::function<void(int)>&) {
            CODE4* cb = code4initP();
            DATA4* d = d4open(cb, table.c_str());
            if (d && c.run(d) == 0) d4close(d);
            code4initUndo(cb);
        };
        everyCrashPoint(
            dir, base, work, [&](const std::string& t, const std::set<int>&, long n, std::vector<Checked>&) {
                checkTable(t, kept, n);
                CODE4* cb = code4initP();
                DATA4* d = d4open(cb, t.c_str());
                ASSERT_NE(d, nullptr);
                const long count = d4recCount(d);
                const bool packed = count == static_cast<long>(kept.size());
                EXPECT_TRUE(packed || count == baseRows) << "killed before change " << n << ": " << count << " rows";
                std::set<std::string> names;
                for (long r = 1; r <= count; ++r) {
                    d4go(d, r);
                    EXPECT_TRUE(names.insert(f4str(d4field(d, "NAME"))).second) << "a row twice after change " << n;
                    // As it was: row r is the base's row r-1, marked deleted as before.
                    if (!packed) {
                        EXPECT_EQ(d4deleted(d) != 0, (r - 1) % 3 == 1) << "row " << r << " after change " << n;
                    }
                }
                EXPECT_FALSE(std::filesystem::exists(t + ".undo")) << "after change " << n;
                d4close(d);
                code4initUndo(cb);
            });
        if (HasFailure()) return;
        // Not stopped, it packs: exactly the kept rows remain, in their order.
        const std::string whole = dir.file("whole");
        copyFolder(base, whole);
        work(whole + "/T.dbf", [](int) {});
        checkTable(whole + "/T.dbf", kept, 0);
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, (whole + "/T.dbf").c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d4recCount(d), static_cast<long>(kept.size())) << "the uninterrupted " << c.name << " left every row";
        d4close(d);
        code4initUndo(cb);
        if (HasFailure()) return;
    }
}

// A reindex of a table of `baseRows` rows (made in `base`), killed before every change.
void reindexAtEveryCrashPoint(const TempDir& dir, const std::string& base, int baseRows) {
    auto work = [&](const std::string& table, const std::function<void(int)>&) {
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, table.c_str());
        if (d && d4reindex(d) == 0) d4close(d);
        code4initUndo(cb);
    };
    std::set<int> all;
    for (int i = 0; i < baseRows; ++i) all.insert(i);
    everyCrashPoint(dir, base, work, [&](const std::string& t, const std::set<int>&, long n, std::vector<Checked>&) {
        checkTable(t, all, n);
    });
}

TEST_F(CrashPoints, ReindexLeavesTheOldOrTheNewIndex) {
    makeBase(base + "/T.dbf", 150);
    reindexAtEveryCrashPoint(dir, base, 150);
}

// A reindex of an index of many blocks journals the old file and writes the new one in
// several pieces each; a kill between any two still leaves the old index or the new.
TEST_F(CrashPoints, ReindexWrittenInPiecesLeavesTheOldOrTheNewIndex) {
    const int baseRows = 12000;
    makeBase(base + "/T.dbf", baseRows);
    ASSERT_GT(std::filesystem::file_size(base + "/T.mdx"), 3u * 256 * 1024) << "the index must span several pieces";
    reindexAtEveryCrashPoint(dir, base, baseRows);
}

// A branch pointing past the end of the index is found by the open, not by a later seek.
TEST(IndexOpen, RefusesATagTreeThatPointsOutsideTheFile) {
    TempDir dir;
    const std::string path = dir.file("T.dbf");
    makeBase(path, 200);
    const std::string mdxPath = dir.file("T.mdx");
    std::string b = enginetest::readFile(mdxPath);
    const std::uint32_t headerPage = enginetest::le32(b, 544);
    const std::uint32_t root = enginetest::le32(b, static_cast<std::size_t>(headerPage) * 512);
    const std::size_t rootAt = static_cast<std::size_t>(root) * 512;
    // The root of a 200-row name tag is a branch: its first child goes far past the end.
    const std::uint32_t n = enginetest::le32(b, rootAt);
    ASSERT_GT(n, 0u);
    ASSERT_NE(enginetest::le32(b, rootAt + 8 + 24 * n), 0u) << "root is a leaf";
    b[rootAt + 8] = '\x00';
    b[rootAt + 9] = '\x00';
    b[rootAt + 10] = '\x10';
    b[rootAt + 11] = '\x00';
    enginetest::writeFile(mdxPath, b);
    CODE4* cb = code4initP();
    EXPECT_EQ(d4open(cb, path.c_str()), nullptr);
    EXPECT_EQ(code4errorCode(cb, 0), e4index);
    code4initUndo(cb);
}

}  // namespace
