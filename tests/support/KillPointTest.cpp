// The kill-point library counts exactly the changes under its folder, whichever layer makes
// them (system calls, stdio, the C++ streams and file system library), and a child armed at N
// stops with the first N-1 of them done.
#include "tests/TempFolder.h"
#include "tests/support/KillPoint.h"
#include "tests/support/PowerCut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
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

// A commit syncs its files on several threads at once: every write and every sync each thread
// makes is in the power-cut record, so a replay that drops what was not synced finds each file
// as it was written. (Records written by two threads at once once overwrote each other, and a
// sync lost from the record made its file's rows look lost at a cut.)
TEST(KillPointTest, RecordsEveryWriteAndSyncOfThreadsSyncingAtOnce) {
    TTestTempFolder inside("kp_rec_");
    const std::string dir = fs::canonical(inside.Path()).string();
    constexpr int kThreads = 8, kRounds = 150;
    const int fd = ::memfd_create("powercut-record", 0);
    ASSERT_GE(fd, 0);
    const powercut::TFolder start = powercut::Snapshot(dir);
    const killpoint::TChild run = killpoint::RunKilledAt(dir, 0, [&] {
        tess_powercut_record_to(fd);
        std::vector<std::thread> threads;
        std::vector<int> failed(kThreads, 0);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const int f = ::open((dir + "/f" + std::to_string(t)).c_str(), O_WRONLY | O_CREAT, 0644);
                for (int i = 0; i < kRounds && f >= 0; ++i) {
                    const std::string line = std::to_string(t) + ":" + std::to_string(1000 + i) + "\n";
                    if (::pwrite(f, line.data(), line.size(), static_cast<off_t>(i * line.size())) !=
                            static_cast<ssize_t>(line.size()) ||
                        ::fdatasync(f) != 0)
                        failed[t] = 1;
                }
                if (f < 0) failed[t] = 1;
                ::close(f);
            });
        }
        for (std::thread& t : threads) t.join();
        for (int f : failed)
            if (f) return 1;
        return 0;
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<powercut::TRecord> records = powercut::ReadRecords(fd);
    ::close(fd);
    std::size_t writes = 0, syncs = 0;
    for (const powercut::TRecord& r : records) {
        writes += r.Kind == 'W';
        syncs += r.Kind == 'S';
    }
    EXPECT_EQ(writes, std::size_t{kThreads * kRounds});
    EXPECT_EQ(syncs, std::size_t{kThreads * kRounds});
    const auto after = powercut::AfterCut(start, records, records.size(), powercut::TCutMode::DropUnsynced, 0);
    for (int t = 0; t < kThreads; ++t) {
        const std::string path = dir + "/f" + std::to_string(t);
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after.at(path).Bytes, written) << path;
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
