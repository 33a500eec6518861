// Broken files give an error code: never a crash, a hang or a write.
#include "engine/tests/EngineTestUtil.h"

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

const FIELD4INFO kFields[] = {{"NAME", 'C', 8, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"NAMETAG", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

void makeGood(const TempDir& dir) {
    Engine e;
    code4safety(e.cb, 0);
    DATA4* d = d4create(e.cb, dir.file("t.dbf").c_str(), kFields, kTags);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 40; ++i) {
        d4appendBlank(d);
        f4assign(d4field(d, "NAME"), ("n" + std::to_string(i)).c_str());
        f4memoAssign(d4field(d, "NOTES"), "text");
        d4unlock(d);
    }
    d4close(d);
}

}  // namespace

TEST(BadFiles, OpenFailsWithACodeAndLeavesFilesAlone) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> damage;
        int code;
    } cases[] = {
        {"truncated records", [](const TempDir& d) { std::filesystem::resize_file(d.file("t.dbf"), 200); }, e4data},
        {"empty file", [](const TempDir& d) { writeFile(d.file("t.dbf"), ""); }, e4data},
        {"wrong version",
         [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[0] = 0x30;
             writeFile(d.file("t.dbf"), b);
         },
         e4data},
        {"header length past the end",
         [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[8] = '\xff';
             b[9] = '\x7f';
             writeFile(d.file("t.dbf"), b);
         },
         e4data},
        {"record length too small",
         [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[10] = 5;
             b[11] = 0;
             writeFile(d.file("t.dbf"), b);
         },
         e4data},
        {"unknown field type",
         [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[32 + 11] = 'Q';
             writeFile(d.file("t.dbf"), b);
         },
         e4data},
        {"no field terminator",
         [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[32 + 64] = 'X';
             writeFile(d.file("t.dbf"), b);
         },
         e4data},
        {"memo file missing", [](const TempDir& d) { std::filesystem::remove(d.file("t.dbt")); }, e4memo},
        {"index truncated", [](const TempDir& d) { std::filesystem::resize_file(d.file("t.mdx"), 700); }, e4index},
        {"index shorter than its header's fields",
         [](const TempDir& d) { std::filesystem::resize_file(d.file("t.mdx"), 40); }, e4index},
        {"index empty", [](const TempDir& d) { std::filesystem::resize_file(d.file("t.mdx"), 0); }, e4index},
        {"index garbage",
         [](const TempDir& d) {
             std::string b = readFile(d.file("t.mdx"));
             for (std::size_t i = 512; i < b.size(); i += 7) b[i] = static_cast<char>(i * 31);
             writeFile(d.file("t.mdx"), b);
         },
         e4index},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeGood(dir);
        c.damage(dir);
        const std::string dbf = readFile(dir.file("t.dbf"));
        Engine e;
        DATA4* d = d4open(e.cb, dir.file("t.dbf").c_str());
        if (d) {
            // Some damage only shows when the index is read.
            d4tagSelect(d, d4tag(d, "NAMETAG"));
            for (int rc = d4top(d), n = 0; rc == 0 && n < 100; rc = d4skip(d, 1), ++n) {}
            d4close(d);
        }
        EXPECT_EQ(e.takeError(), c.code);
        EXPECT_EQ(readFile(dir.file("t.dbf")), dbf);
    }
}

TEST(BadFiles, MemoPointerPastTheEndIsAnError) {
    TempDir dir;
    makeGood(dir);
    std::filesystem::resize_file(dir.file("t.dbt"), 512 * 10);
    Engine e;
    DATA4* d = d4open(e.cb, dir.file("t.dbf").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4go(d, 5), 0);
    EXPECT_STREQ(f4memoStr(d4field(d, "NOTES")), "text");
    EXPECT_EQ(e.takeError(), 0);
    ASSERT_EQ(d4go(d, 30), 0);
    EXPECT_STREQ(f4memoStr(d4field(d, "NOTES")), "");
    EXPECT_EQ(e.takeError(), e4memo);
    // A bad memo length inside the file is caught the same way.
    std::string m = readFile(dir.file("t.dbt"));
    m[512 + 4] = '\xff';
    m[512 + 5] = '\xff';
    writeFile(dir.file("t.dbt"), m);
    ASSERT_EQ(d4go(d, 1), 0);
    EXPECT_EQ(f4memoLen(d4field(d, "NOTES")), 0u);
    EXPECT_EQ(e.takeError(), e4memo);
}

// The memo file is opened by the first memo read or write, not by the table's open: one
// taken away, or replaced by a link or a pipe, between the two fails that read and that
// write with the code the open gives, and nothing the link names is read or written. Put
// back, it serves the next read.
TEST(BadFiles, AMemoFileGoneOrPlantedAfterTheOpenFailsTheFirstMemoUse) {
    for (const char* how : {"missing", "link", "pipe"}) {
        SCOPED_TRACE(how);
        TempDir dir, victim;
        makeGood(dir);
        const std::string target = victim.file("authorized_keys");
        writeFile(target, "ssh-ed25519 AAAA victim\n");
        const std::string memo = dir.file("t.dbt"), kept = readFile(memo);
        const int code = std::string(how) == "missing" ? e4memo : e4notFile;
        Engine e;
        DATA4* d = d4open(e.cb, dir.file("t.dbf").c_str());
        ASSERT_NE(d, nullptr);
        std::filesystem::remove(memo);
        if (std::string(how) == "link") std::filesystem::create_symlink(target, memo);
        if (std::string(how) == "pipe") {
            ASSERT_EQ(::mkfifo(memo.c_str(), 0666), 0);
        }
        ASSERT_EQ(d4go(d, 3), 0);
        EXPECT_STREQ(f4memoStr(d4field(d, "NOTES")), "");
        EXPECT_EQ(e.takeError(), code);
        ASSERT_EQ(d4go(d, 4), 0);
        ASSERT_EQ(f4memoAssign(d4field(d, "NOTES"), "changed"), 0);
        EXPECT_EQ(d4flush(d), code);
        e.takeError();
        EXPECT_EQ(readFile(target), "ssh-ed25519 AAAA victim\n");
        std::filesystem::remove(memo);
        writeFile(memo, kept);
        ASSERT_EQ(d4go(d, 5), 0);
        EXPECT_STREQ(f4memoStr(d4field(d, "NOTES")), "text");
        EXPECT_EQ(e.takeError(), 0);
        d4close(d);
    }
}

// Another program (a broken writer) raises the count in the header of a table this handle has
// open past what the file holds: the handle takes only the whole rows the file holds, never
// rows past its end.
TEST(BadFiles, ACountLargerThanTheFileHoldsIsCutToItsWholeRows) {
    TempDir dir;
    makeGood(dir);
    Engine e;
    DATA4* d = d4open(e.cb, dir.file("t.dbf").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4recCount(d), 40);
    {
        const int fd = ::open(dir.file("t.dbf").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        unsigned char head[12];
        ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
        const off_t headerLength = head[8] | (head[9] << 8);
        const std::size_t width = static_cast<std::size_t>(head[10] | (head[11] << 8));
        // Two whole rows and half of a third where the end-of-file mark was; the count says 140.
        const std::string rows(2 * width + width / 2, ' ');
        ASSERT_EQ(::pwrite(fd, rows.data(), rows.size(), headerLength + 40 * static_cast<off_t>(width)),
                  static_cast<ssize_t>(rows.size()));
        const unsigned char count[4] = {140, 0, 0, 0};
        ASSERT_EQ(::pwrite(fd, count, sizeof count, 4), static_cast<ssize_t>(sizeof count));
        ::close(fd);
    }
    EXPECT_EQ(d4recCount(d), 42);
    ASSERT_EQ(d4bottom(d), 0);
    EXPECT_EQ(d4recNo(d), 42);
    EXPECT_EQ(d4skip(d, 1), r4eof);
    EXPECT_EQ(e.takeError(), 0);
    d4close(d);
}

// A table that lost its last rows (a cut file whose count was repaired) while its index
// still lists them: walks and seeks in tag order pass over those entries, in both
// directions, count them, and never stop or loop on them. The handle is read-only, so the
// open cannot rebuild the index: it tells the caller the index is stale.
TEST(BadFiles, IndexEntriesPastTheTableEndAreSkippedAndCounted) {
    enginetest::TempDir dir;
    const std::string name = dir.file("lost.dbf");
    {
        CODE4* cb = code4initP();
        const FIELD4INFO fields[] = {{"ID", 'N', 5, 0}, {nullptr, 0, 0, 0}};
        const TAG4INFO tags[] = {{"ID", "ID", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
        DATA4* d = d4create(cb, name.c_str(), fields, tags);
        ASSERT_NE(d, nullptr);
        // Rows 1-6 hold ids 3 2 1 3 2 1; rows 4-6 are lost below.
        for (int id : {3, 2, 1, 3, 2, 1}) {
            ASSERT_EQ(d4appendBlank(d), 0);
            f4assignLong(d4field(d, "ID"), id);
        }
        ASSERT_EQ(d4close(d), 0);
        code4initUndo(cb);
    }
    {
        std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
        const char three[4] = {3, 0, 0, 0};
        f.seekp(4);
        f.write(three, 4);
    }
    CODE4* cb = code4initP();
    code4readOnly(cb, 1);
    DATA4* d = d4open(cb, name.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4indexRepair(d), r4indexStale);
    d4tagSelect(d, d4tag(d, "ID"));
    std::vector<long> forward, backward;
    for (int rc = d4top(d); rc == 0 && !d4eof(d); rc = d4skip(d, 1)) forward.push_back(d4recNo(d));
    for (int rc = d4bottom(d); rc == 0 && !d4bof(d); rc = d4skip(d, -1)) backward.push_back(d4recNo(d));
    EXPECT_EQ(forward, (std::vector<long>{3, 2, 1}));
    EXPECT_EQ(backward, (std::vector<long>{1, 2, 3}));
    EXPECT_GT(d4indexDamage(d), 0);
    // A seek whose first entry is a lost row finds the live one; the next seek of the key
    // finds nothing more.
    EXPECT_EQ(d4seekDouble(d, 2), r4success);
    EXPECT_EQ(d4recNo(d), 2);
    EXPECT_NE(d4seekNext(d, "    2"), r4success);
    EXPECT_EQ(code4errorCode(cb, 0), 0);
    d4close(d);
    code4initUndo(cb);
}

// A colleague sharing the folder may put a link (to this account's own files) or a pipe where a
// table, memo, index or index journal belongs: the open is refused with e4notFile, at once, and
// nothing the link names is read or written.
TEST(BadFiles, ALinkOrPipeWhereAFileBelongsIsRefused) {
    for (const char* name : {"t.dbf", "t.dbt", "t.mdx", "t.mdx.jnl"}) {
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(name) + (pipe ? " as a pipe" : " as a link"));
            TempDir dir, victim;
            makeGood(dir);
            const std::string target = victim.file("authorized_keys");
            writeFile(target, "ssh-ed25519 AAAA victim\n");
            std::filesystem::remove(dir.file(name));
            if (pipe)
                ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0666), 0);
            else
                std::filesystem::create_symlink(target, dir.file(name));
            Engine e;
            DATA4* d = d4open(e.cb, dir.file("t.dbf").c_str());
            if (d) {
                d4appendBlank(d);
                f4assign(d4field(d, "NAME"), "attack");
                d4unlock(d);
                d4close(d);
            }
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(e.takeError(), e4notFile);
            EXPECT_EQ(readFile(target), "ssh-ed25519 AAAA victim\n");
        }
    }
}
