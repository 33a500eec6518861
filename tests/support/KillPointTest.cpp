// The kill-point library counts exactly the changes under its folder, whichever layer makes
// them (system calls, stdio, the C++ streams and file system library), and a child armed at N
// stops with the first N-1 of them done.
#include "tests/TempFolder.h"
#include "tests/support/KillPoint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Five changes: a folder, a file created and written, renamed, then deleted. Writes to a
// sibling folder outside the scope and an open without create or truncate do not count.
int FiveChanges(const std::string& dir, const std::string& outside) {
    if (::mkdir((dir + "/d").c_str(), 0755) != 0) return 2;
    int fd = ::open((dir + "/d/a").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) return 3;
    ::close(fd);
    fd = ::open((dir + "/d/a").c_str(), O_RDONLY | O_CREAT, 0644);  // exists: no change
    ::close(fd);
    FILE* f = std::fopen((outside + "/log").c_str(), "w");  // outside the scope
    std::fputs("not counted", f);
    std::fclose(f);
    if (::rename((dir + "/d/a").c_str(), (dir + "/d/b").c_str()) != 0) return 4;
    if (::unlink((dir + "/d/b").c_str()) != 0) return 5;
    return 0;
}

TEST(KillPointTest, CountsChangesUnderItsFolderAndStopsBeforeTheNth) {
    TTestTempFolder inside("kp_in_"), outside("kp_out_");
    const std::string dir = inside.Path(), other = outside.Path();
    auto work = [&] { return FiveChanges(dir, other); };

    const killpoint::TChild whole = killpoint::RunKilledAt(dir, 0, work);
    EXPECT_FALSE(whole.Killed);
    EXPECT_EQ(whole.ExitCode, 0);
    EXPECT_EQ(whole.Changes, 5);

    // What the disk holds after the first n-1 changes.
    struct TState {
        bool Dir, A, ASize1, B;
    };
    const TState after[] = {
        {false, false, false, false},  // killed before mkdir
        {true, false, false, false},   // before the file's creation
        {true, true, false, false},    // before its write
        {true, true, true, false},     // before the rename
        {true, false, false, true},    // before the delete
    };
    for (long n = 1; n <= 5; ++n) {
        fs::remove_all(dir + "/d");
        const killpoint::TChild run = killpoint::RunKilledAt(dir, n, work);
        EXPECT_TRUE(run.Killed) << n;
        const TState& s = after[n - 1];
        EXPECT_EQ(fs::exists(dir + "/d"), s.Dir) << n;
        EXPECT_EQ(fs::exists(dir + "/d/a"), s.A) << n;
        if (s.A) {
            EXPECT_EQ(fs::file_size(dir + "/d/a") == 1, s.ASize1) << n;
        }
        EXPECT_EQ(fs::exists(dir + "/d/b"), s.B) << n;
    }
}

// The standard library's streams and file copies reach the disk through the calls counted,
// so killing before the first change leaves nothing behind.
TEST(KillPointTest, SeesTheStandardLibrarysWrites) {
    TTestTempFolder inside("kp_lib_");
    const std::string dir = inside.Path();
    {
        std::ofstream src(dir + "/src");
        src << std::string(100000, 'q');
    }
    const struct {
        const char* Name;
        std::function<int()> Work;
    } cases[] = {
        {"ofstream",
         [&] {
             std::ofstream out(dir + "/made");
             out << "text";
             return out.good() ? 0 : 1;
         }},
        {"copy_file", [&] { return fs::copy_file(dir + "/src", dir + "/made") ? 0 : 1; }},
        {"stdio",
         [&] {
             FILE* f = std::fopen((dir + "/made").c_str(), "w");
             std::fprintf(f, "%d", 42);
             return std::fclose(f);
         }},
    };
    for (const auto& c : cases) {
        fs::remove(dir + "/made");
        EXPECT_GE(killpoint::CountChanges(dir, c.Work), 1) << c.Name;
        fs::remove(dir + "/made");
        EXPECT_TRUE(killpoint::RunKilledAt(dir, 1, c.Work).Killed) << c.Name;
        EXPECT_FALSE(fs::exists(dir + "/made")) << c.Name;
    }
}

}  // namespace

// Inside a copied folder only its first and last entries are worth a kill; of a run of writes
// to a file made under a temporary name only the first and the last; everything else stays.
TEST(KillPointTest, KillPointsSampleCopiesAndStreamsOnly) {
    using killpoint::TChange;
    const std::vector<TChange> changes = {
        {1, "open", "/d/copy/a"},         {2, "write", "/d/copy/a"},        {3, "open", "/d/copy/b"},
        {4, "write", "/d/copy/b"},        {5, "open", "/d/copy/c"},         {6, "rename", "/d/copy"},
        {7, "open", "/d/x.zip.new.1"},    {8, "fwrite", "/d/x.zip.new.1"},  {9, "fwrite", "/d/x.zip.new.1"},
        {10, "fwrite", "/d/x.zip.new.1"}, {11, "fwrite", "/d/x.zip.new.1"}, {12, "rename", "/d/x.zip.new.1"},
        {13, "write", "/d/T.DBF"},        {14, "write", "/d/T.DBF"},        {15, "write", "/d/T.DBF"},
        {16, "pwrite", "/d/Temp.dbf"},    {17, "pwrite", "/d/Temp.mdx"},    {18, "pwrite", "/d/Temp.dbf"},
        {19, "pwrite", "/d/Temp.mdx"},    {20, "pwrite", "/d/Temp.dbf"},    {21, "pwrite", "/d/Temp.mdx"},
        {22, "rename", "/d/Temp.dbf"},    {23, "pwrite", "/d/Temp.dbf"},
    };
    EXPECT_EQ(killpoint::KillPoints(changes, {"/d/copy"}, {".zip.new.", "/Temp."}),
              (std::vector<long>{1, 2, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23}));
    ::setenv("TESS_KILLPOINTS_ALL", "1", 1);
    EXPECT_EQ(killpoint::KillPoints(changes, {"/d/copy"}, {".zip.new.", "/Temp."}).size(), changes.size());
    ::unsetenv("TESS_KILLPOINTS_ALL");
}
