// Broken files give an error code: never a crash, a hang or a write.
#include "engine/tests/EngineTestUtil.h"

#include <functional>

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

} // namespace

TEST(BadFiles, OpenFailsWithACodeAndLeavesFilesAlone) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> damage;
        int code;
    } cases[] = {
        {"truncated records", [](const TempDir& d) { std::filesystem::resize_file(d.file("t.dbf"), 200); }, e4data},
        {"empty file", [](const TempDir& d) { writeFile(d.file("t.dbf"), ""); }, e4data},
        {"wrong version", [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[0] = 0x30;
             writeFile(d.file("t.dbf"), b);
         }, e4data},
        {"header length past the end", [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[8] = '\xff';
             b[9] = '\x7f';
             writeFile(d.file("t.dbf"), b);
         }, e4data},
        {"record length too small", [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[10] = 5;
             b[11] = 0;
             writeFile(d.file("t.dbf"), b);
         }, e4data},
        {"unknown field type", [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[32 + 11] = 'Q';
             writeFile(d.file("t.dbf"), b);
         }, e4data},
        {"no field terminator", [](const TempDir& d) {
             std::string b = readFile(d.file("t.dbf"));
             b[32 + 64] = 'X';
             writeFile(d.file("t.dbf"), b);
         }, e4data},
        {"memo file missing", [](const TempDir& d) { std::filesystem::remove(d.file("t.dbt")); }, e4memo},
        {"index truncated", [](const TempDir& d) { std::filesystem::resize_file(d.file("t.mdx"), 700); }, e4index},
        {"index garbage", [](const TempDir& d) {
             std::string b = readFile(d.file("t.mdx"));
             for (std::size_t i = 512; i < b.size(); i += 7) b[i] = static_cast<char>(i * 31);
             writeFile(d.file("t.mdx"), b);
         }, e4index},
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
            for (int rc = d4top(d), n = 0; rc == 0 && n < 100; rc = d4skip(d, 1), ++n) {
            }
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
