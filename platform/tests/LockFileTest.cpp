// The lock files that say someone is at work: a live holder keeps others out and is named by
// the kernel, a killed one never blocks, and a lock file removed or replaced under its holder
// does not let a second holder in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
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

void Plant(const std::string& File, const std::string& Text) {
    const int fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << File;
    EXPECT_EQ(::write(fd, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
    ::close(fd);
}

// What the kernel says of a holder of this account: "user <u> on computer <c>, process <p>
// (<program>)".
std::string KernelNamed(pid_t Pid) {
    char name[64] = {};
    FILE* comm = std::fopen(("/proc/" + std::to_string(Pid) + "/comm").c_str(), "r");
    if (comm && std::fgets(name, sizeof name, comm)) name[std::strcspn(name, "\n")] = 0;
    if (comm) std::fclose(comm);
    return "user " + UserName() + " on computer " + MachineName() + ", process " + std::to_string(Pid) + " (" + name +
           ")";
}

}  // namespace

TEST(LockFile, HolderIsNamedWhileAliveAndNeverBlocksOnceKilled) {
    TTestFolder tmp;
    const std::string file = tmp.Path() + "Work.lock";
    const pid_t child = HoldInChild(file);
    ASSERT_GT(child, 0);
    TLockFile mine(file);
    EXPECT_FALSE(mine.TryAcquire());
    EXPECT_EQ(TLockFile::HolderOf(file), KernelNamed(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The dead holder's record is still in the file; the lock is free all the same, and nobody
    // is named.
    EXPECT_EQ(TLockFile::HolderOf(file), "");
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

// A lock file removed or replaced while its holder works (by hand, by a sync tool, by a
// colleague) must not let a second holder in on the new file: flock locks the open file, and
// the new one is free.
TEST(LockFile, ALockFileRemovedOrReplacedUnderItsHolderLetsNobodyElseIn) {
    struct TCase {
        const char* Name;
        void (*Change)(const std::string& File);
    };
    const TCase cases[] = {
        {"removed", [](const std::string& File) { ::unlink(File.c_str()); }},
        {"removed and made again",
         [](const std::string& File) {
             ::unlink(File.c_str());
             Plant(File, "");
         }},
        {"replaced by a rename",
         [](const std::string& File) {
             Plant(File + ".new", "");
             ::rename((File + ".new").c_str(), File.c_str());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestFolder tmp;
        const std::string file = tmp.Path() + "QuoteSave.lck";
        TLockFile first(file);
        ASSERT_TRUE(first.TryAcquire());
        c.Change(file);
        TLockFile second(file);
        EXPECT_FALSE(second.TryAcquire()) << "two holders, each on a file of its own";
        EXPECT_NE(TLockFile::HolderOf(file).find("removed or replaced"), std::string::npos)
            << TLockFile::HolderOf(file);
        // Another lock file of the folder is not kept out by it.
        TLockFile other(tmp.Path() + "Other.lck");
        EXPECT_TRUE(other.TryAcquire());
        first.Release();
        EXPECT_TRUE(second.TryAcquire());
        EXPECT_EQ(TLockFile::HolderOf(file), KernelNamed(::getpid()));
    }
}

// The record in a lock file is text anyone in the group can write: the holder is named from
// what the kernel shows, and a record with no live holder names nobody and keeps nobody out.
TEST(LockFile, AHolderRecordIsOnlyAClaim) {
    TTestFolder tmp;
    const std::string file = tmp.Path() + "Work.lock";
    const std::string planted = "User=victim\nComputer=" + MachineName() + "\nProcess=1\n";
    const pid_t child = HoldInChild(file);
    ASSERT_GT(child, 0);
    Plant(file, planted);
    const std::string holder = TLockFile::HolderOf(file);
    EXPECT_EQ(holder, KernelNamed(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    Plant(file, planted);
    EXPECT_EQ(TLockFile::HolderOf(file), "");
    TLockFile mine(file);
    EXPECT_TRUE(mine.TryAcquire());
}

// Where this computer shows no holder (one of another computer on a shared folder), the record
// is shown as what it says, and only when it names another computer.
TEST(LockFile, AHolderThisComputerDoesNotShowIsDescribedByItsClaim) {
    const TKernelHolder unseen;
    std::string note;
    EXPECT_EQ(DescribeLockHolder(unseen, {"ann", "FRONTDESK", 412}, &note),
              "a process on another computer, which says it is user ann on computer FRONTDESK, process 412");
    EXPECT_EQ(note, "");
    EXPECT_EQ(DescribeLockHolder(unseen, {"ann", MachineName(), 412}, &note), "a process on another computer");
    EXPECT_NE(note.find("not believed"), std::string::npos) << note;
    TKernelHolder seen;
    seen.Shown = true;
    seen.Process = 77;
    seen.User = "bob";
    seen.Program = "ledrow";
    note.clear();
    EXPECT_EQ(DescribeLockHolder(seen, {"ann", "FRONTDESK", 412}, &note),
              "user bob on computer " + MachineName() + ", process 77 (ledrow)");
    EXPECT_NE(note.find("ann"), std::string::npos) << note;
}
