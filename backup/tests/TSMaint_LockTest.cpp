#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backup/TSMaint_LockU.h"
#include "tests/TempFolder.h"

// Two holders in one process exclude each other; releasing lets the next one in.
TEST(DataFolderLock, ExcludesSecondHolderInProcess) {
    TTestTempFolder dir("lock_");
    TDataFolderLock first(dir.Path());
    TDataFolderLock second(dir.Path() + "/");
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire());  // again: still held
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(TDataFolderLock::IsLocked(dir.Path()));
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
    second.Release();
    EXPECT_FALSE(TDataFolderLock::IsLocked(dir.Path()));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() + "/" + kDataFolderLockName));
}

// A process that dies holding the lock leaves no stale lock; while it lives, others wait.
TEST(DataFolderLock, KilledHolderReleases) {
    TTestTempFolder dir("lock_");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TDataFolderLock lock(dir.Path());
        const bool ok = lock.TryAcquire();
        const char c = ok ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, '1');
    TDataFolderLock mine(dir.Path());
    EXPECT_FALSE(mine.TryAcquire());
    EXPECT_FALSE(mine.Acquire(60));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(mine.Acquire(5000));
}

TEST(DataFolderLock, MissingFolderOrEmptyRootRaises) {
    TTestTempFolder dir("lock_");
    TDataFolderLock lock(dir.Path() + "/missing");
    EXPECT_THROW(lock.TryAcquire(), EDataFolderLockError);
    EXPECT_THROW(TDataFolderLock(""), EDataFolderLockError);
}

// A link planted under the lock file's name is not followed.
TEST(DataFolderLock, DoesNotFollowLink) {
    TTestTempFolder dir("lock_");
    const std::string victim = dir.Path() + "/victim";
    std::filesystem::create_symlink(victim, dir.Path() + "/" + kDataFolderLockName);
    TDataFolderLock lock(dir.Path());
    EXPECT_THROW(lock.TryAcquire(), EDataFolderLockError);
    EXPECT_FALSE(std::filesystem::exists(victim));
}
