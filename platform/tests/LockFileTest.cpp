// The lock files that say someone is at work: a live holder keeps others out and is named by
// its record, a killed one never blocks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "platform/LockFile.h"
#include "platform/SystemInfo.h"
#include "platform/tests/TestFolder.h"

namespace {

// A child that takes the lock File with its holder record, says so through a pipe and then
// waits to be killed.
pid_t HoldInChild(const std::string& File) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        TLockFile lock(File);
        if (!lock.TryAcquire() || !lock.WriteHolder()) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    return c == 'x' ? pid : -1;
}

}  // namespace

TEST(LockFile, HolderIsNamedWhileAliveAndNeverBlocksOnceKilled) {
    TTestFolder tmp;
    const std::string file = tmp.Path() + "Work.lock";
    const pid_t child = HoldInChild(file);
    ASSERT_GT(child, 0);
    TLockFile mine(file);
    EXPECT_FALSE(mine.TryAcquire());
    EXPECT_EQ(TLockFile::HolderOf(file),
              "user " + UserName() + " on computer " + MachineName() + ", process " + std::to_string(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The dead holder's record is still in the file; the lock is free all the same.
    ASSERT_TRUE(mine.TryAcquire());
    EXPECT_TRUE(mine.WriteHolder());
    EXPECT_NE(TLockFile::HolderOf(file).find("process " + std::to_string(::getpid())), std::string::npos);
    // Two holders in one process exclude each other as two processes do.
    TLockFile other(file);
    EXPECT_FALSE(other.TryAcquire());
    mine.Release();
    EXPECT_EQ(TLockFile::HolderOf(file), "");
    EXPECT_TRUE(other.TryAcquire());
}

TEST(LockFile, FolderLockAndErrorsNameTheFile) {
    TTestFolder tmp;
    TLockFile folder(tmp.Path() + "Temp", TLockFile::TKind::Folder);
    try {
        folder.TryAcquire();
        FAIL() << "a missing folder was locked";
    } catch (const ELockFileError& e) {
        EXPECT_NE(std::string(e.what()).find(tmp.Path() + "Temp"), std::string::npos) << e.what();
    }
    tmp.Write("Temp/a", "");
    EXPECT_TRUE(folder.TryAcquire());
    TLockFile second(tmp.Path() + "Temp", TLockFile::TKind::Folder);
    EXPECT_FALSE(second.TryAcquire());
}
