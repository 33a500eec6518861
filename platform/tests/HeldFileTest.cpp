#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/AgencyFiles.h"
#include "platform/HeldFile.h"
#include "platform/LockFile.h"
#include "platform/SystemInfo.h"
#include "platform/WindowSlot.h"
#include "platform/tests/TestFolder.h"

TEST(PlatformHeldFile, ReadsAtAnOffsetWithoutMovingThePosition) {
    TTestFolder tmp;
    const std::string file = tmp.Write("table.dbf", "0123456789");
    TOwnedFd fd(SafeOpenFile(file, kOpenRead, nullptr));
    ASSERT_TRUE(fd.Valid());

    char buf[8] = {};
    ASSERT_EQ(ReadHeldAt(fd.Get(), buf, 3, 6), 3);
    EXPECT_EQ(std::string(buf, 3), "678");
    // The read at an offset left the position at the start.
    ASSERT_EQ(ReadHeld(fd.Get(), buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    ASSERT_EQ(ReadHeld(fd.Get(), buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "45");
    // Past the end: fewer bytes, then none.
    EXPECT_EQ(ReadHeldAt(fd.Get(), buf, 8, 8), 2);
    EXPECT_EQ(ReadHeldAt(fd.Get(), buf, 8, 10), 0);
    EXPECT_EQ(ReadHeldAt(fd.Get(), buf, 8, std::uint64_t(1) << 40), 0);

    errno = 0;
    EXPECT_EQ(ReadHeldAt(-1, buf, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(ReadHeld(-1, buf, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(PlatformHeldFile, OpenChoicesMeanWhatTheySay) {
    TTestFolder tmp;
    const std::string file = tmp.Write("gate", "abc");
    {
        TOwnedFd fd(SafeOpenFile(file, kOpenRead, nullptr));
        ASSERT_TRUE(fd.Valid());
        EXPECT_EQ(::pwrite(fd.Get(), "x", 1, 0), -1);  // read only
        EXPECT_EQ(errno, EBADF);
    }
    {
        TOwnedFd fd(SafeOpenFile(file, kOpenReadWrite, nullptr));
        ASSERT_TRUE(fd.Valid());
        EXPECT_EQ(::pwrite(fd.Get(), "x", 1, 0), 1);
    }
    EXPECT_EQ(tmp.Read("gate"), "xbc");  // written in place, not cut

    {
        TOwnedFd fd(SafeOpenFile(file, kOpenWrite, nullptr));
        ASSERT_TRUE(fd.Valid());
        char c;
        EXPECT_EQ(ReadHeld(fd.Get(), &c, 1), -1);  // write only
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(::pwrite(fd.Get(), "y", 1, 1), 1);
    }
    EXPECT_EQ(tmp.Read("gate"), "xyc");
    // Exclusive: nothing may stand there, not even the file itself.
    EXPECT_EQ(SafeOpenFile(file, kOpenWrite | kOpenCreate | kOpenExclusive, nullptr), -1);
    EXPECT_EQ(errno, EEXIST);

    // Without the create choice a missing file stays missing; with it, it is made.
    const std::string missing = tmp.Path() + "new.gate";
    EXPECT_EQ(SafeOpenFile(missing, kOpenRead, nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
    bool created = false;
    TOwnedFd made(SafeOpenFile(missing, kOpenRead | kOpenCreate, nullptr, 0666, &created));
    EXPECT_TRUE(made.Valid());
    EXPECT_TRUE(created);
    struct stat st {};
    EXPECT_EQ(::stat(missing.c_str(), &st), 0);
}

TEST(PlatformHeldFile, ReadAllAtReadsTheWholeRangeOrSaysWhy) {
    TTestFolder tmp;
    // Longer than one read of a pipe or socket would give, so the loop must go on.
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    const std::string file = tmp.Write("spill", content);
    TOwnedFd fd(SafeOpenFile(file, kOpenRead, nullptr));
    ASSERT_TRUE(fd.Valid());
    std::string got(content.size() - 5, '\0');
    ASSERT_TRUE(ReadAllAt(fd.Get(), got.data(), got.size(), 5));
    EXPECT_EQ(got, content.substr(5));
    // The file ends first: EIO, not a half-filled buffer taken as whole.
    char tail[10];
    errno = 0;
    EXPECT_FALSE(ReadAllAt(fd.Get(), tail, sizeof tail, content.size() - 4));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(ReadAllAt(-1, tail, 1, 0));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(ReadAllAt(fd.Get(), tail, 0, content.size() + 10));  // nothing asked, nothing read
}

// A change through the descriptor reaches the file that was opened, not whatever stands at its
// name by then: here a link to another file, which must stay as it was.
TEST(PlatformHeldFile, ChangesThroughTheDescriptorReachTheOpenedFile) {
    TTestFolder tmp;
    const std::string file = tmp.Write("table.dbf", "0123456789");
    const std::string other = tmp.Write("other.dbf", "untouched");
    ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
    TOwnedFd fd(SafeOpenFile(file, kOpenReadWrite, nullptr));
    ASSERT_TRUE(fd.Valid());
    ASSERT_EQ(::rename(file.c_str(), (file + ".moved").c_str()), 0);
    ASSERT_EQ(::symlink(other.c_str(), file.c_str()), 0);

    EXPECT_TRUE(ChangeHeldMode(fd.Get(), 0604));
    EXPECT_TRUE(ResizeHeld(fd.Get(), 4));
    EXPECT_TRUE(ChangeHeldOwner(fd.Get(), static_cast<uid_t>(-1), static_cast<gid_t>(-1)));
    struct stat st {};
    ASSERT_EQ(::fstat(fd.Get(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_size, 4);
    if (::geteuid() == 0) {
        // Only root may give a file away: then the owner and the group each change, -1 keeps.
        EXPECT_TRUE(ChangeHeldOwner(fd.Get(), 1234, 2345));
        EXPECT_TRUE(ChangeHeldGroup(fd.Get(), 3456));
        ASSERT_EQ(::fstat(fd.Get(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 3456u);
    } else {
        EXPECT_TRUE(ChangeHeldGroup(fd.Get(), ::getegid()));
    }
    EXPECT_TRUE(ResizeHeld(fd.Get(), 6));  // grows with zeros
    EXPECT_EQ(tmp.Read("table.dbf.moved"), std::string("0123\0\0", 6));
    struct stat otherSt {};
    ASSERT_EQ(::stat(other.c_str(), &otherSt), 0);
    EXPECT_EQ(otherSt.st_mode & 07777, 0644u);
    EXPECT_EQ(otherSt.st_uid, ::geteuid());
    EXPECT_EQ(tmp.Read("other.dbf"), "untouched");

    // The position: set, moved from where it is, and from the end.
    EXPECT_EQ(SeekHeld(fd.Get(), 2, SEEK_SET), 2);
    char c = 0;
    ASSERT_EQ(ReadHeld(fd.Get(), &c, 1), 1);
    EXPECT_EQ(c, '2');
    EXPECT_EQ(SeekHeld(fd.Get(), 0, SEEK_CUR), 3);
    EXPECT_EQ(SeekHeld(fd.Get(), -1, SEEK_END), 5);
    EXPECT_EQ(SeekHeld(fd.Get(), -10, SEEK_SET), -1);
    EXPECT_EQ(errno, EINVAL);

    for (const auto& fails : std::vector<bool>{ChangeHeldMode(-1, 0600), ResizeHeld(-1, 0),
                                               ChangeHeldOwner(-1, static_cast<uid_t>(-1), static_cast<gid_t>(-1)),
                                               SeekHeld(-1, 0, SEEK_SET) >= 0})
        EXPECT_FALSE(fails);
    TOwnedFd readOnly(SafeOpenFile(tmp.Path() + "table.dbf.moved", kOpenRead, nullptr));
    EXPECT_FALSE(ResizeHeld(readOnly.Get(), 0));  // not open for writing
    EXPECT_EQ(tmp.Read("table.dbf.moved").size(), 6u);
}

// A duplicate is the same open file: one position, one set of open-file locks, and it keeps them
// when the first descriptor is closed.
TEST(PlatformHeldFile, DuplicateAndOpenFileLocks) {
    TTestFolder tmp;
    const std::string file = tmp.Write("RESTRUCT.LCK", "abcdef");
    TOwnedFd first(SafeOpenFile(file, kOpenReadWrite, nullptr));  // an exclusive lock needs a writer
    TOwnedFd other(SafeOpenFile(file, kOpenReadWrite, nullptr));
    ASSERT_TRUE(first.Valid() && other.Valid());

    EXPECT_EQ(HeldLockConflict(other.Get(), true), 0);
    ASSERT_TRUE(TryLockHeld(first.Get(), false));
    // A shared lock keeps out an exclusive one, not another shared one.
    EXPECT_EQ(HeldLockConflict(other.Get(), true), 1);
    EXPECT_EQ(HeldLockConflict(other.Get(), false), 0);
    ASSERT_TRUE(TryLockHeld(first.Get(), true));  // the holder may make its own lock exclusive
    EXPECT_EQ(HeldLockConflict(other.Get(), false), 1);
    errno = 0;
    EXPECT_FALSE(TryLockHeld(other.Get(), false));
    EXPECT_EQ(errno, EAGAIN);
    // The kernel's list of locks shows it, looked up by a path as it stands: relative to the
    // current folder too.
    EXPECT_TRUE(KernelLockHolder(kCurrentFolderFd, file, true, true).Shown);
    {
        TOwnedFd was(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(was.Valid());
        ASSERT_EQ(::chdir(tmp.Path().c_str()), 0);
        const bool shown = KernelLockHolder(kCurrentFolderFd, "RESTRUCT.LCK", true, true).Shown;
        ASSERT_EQ(::fchdir(was.Get()), 0);
        EXPECT_TRUE(shown);
    }

    TOwnedFd copy = DuplicateHeld(first.Get());
    ASSERT_TRUE(copy.Valid());
    EXPECT_NE(copy.Get(), first.Get());
    EXPECT_NE(::fcntl(copy.Get(), F_GETFD) & FD_CLOEXEC, 0);
    char c = 0;
    ASSERT_EQ(ReadHeld(first.Get(), &c, 1), 1);
    ASSERT_EQ(ReadHeld(copy.Get(), &c, 1), 1);
    EXPECT_EQ(c, 'b');  // the position is shared
    first.Reset();
    EXPECT_FALSE(TryLockHeld(other.Get(), false));  // the copy still holds the lock
    ASSERT_EQ(ReadHeld(copy.Get(), &c, 1), 1);
    EXPECT_EQ(c, 'c');
    copy.Reset();
    EXPECT_TRUE(TryLockHeld(other.Get(), true));  // gone with the last descriptor

    EXPECT_FALSE(DuplicateHeld(-1).Valid());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(TryLockHeld(-1, true));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(HeldLockConflict(-1, true), -1);
}

TEST(PlatformHeldFile, PlainOpensGuardTheLastComponent) {
    TTestFolder tmp;
    const std::string file = tmp.Write("a.dbf", "x");
    const std::string folder = tmp.Path() + "sub";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(file.c_str(), (tmp.Path() + "link.dbf").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (tmp.Path() + "linkdir").c_str()), 0);

    TOwnedFd fd = OpenPlainForReading(file);
    ASSERT_TRUE(fd.Valid());
    // Opened without blocking (a pipe there could not stall it), and only for reading.
    EXPECT_NE(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_FALSE(OpenPlainForReading(tmp.Path() + "link.dbf").Valid());
    EXPECT_EQ(errno, ELOOP);

    EXPECT_TRUE(OpenPlainFolder(folder, false).Valid());
    EXPECT_TRUE(OpenPlainFolder(tmp.Path() + "linkdir", true).Valid());
    EXPECT_FALSE(OpenPlainFolder(tmp.Path() + "linkdir", false).Valid());
    EXPECT_FALSE(OpenPlainFolder(file, true).Valid());
    EXPECT_EQ(errno, ENOTDIR);
}

// Calls relative to a held folder change the entry where it stands: a link there is never
// followed to what it names.
TEST(PlatformHeldFile, AtCallsOnAHeldFolderFollowNoLink) {
    TTestFolder tmp;
    const std::string file = tmp.Write("f.dbf", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((tmp.Path() + "d").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("f.dbf", (tmp.Path() + "l").c_str()), 0);
    ASSERT_EQ(::symlink("d", (tmp.Path() + "ld").c_str()), 0);
    TOwnedFd dir(SafeOpenFolder(tmp.Path(), nullptr));
    ASSERT_TRUE(dir.Valid());

    struct stat st {};
    ASSERT_TRUE(SafeStatAt(dir.Get(), "l", &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_TRUE(SafeStatAt(dir.Get(), "f.dbf", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));

    EXPECT_TRUE(TOwnedFd(SafeOpenFolderAt(dir.Get(), "d")).Valid());
    EXPECT_FALSE(TOwnedFd(SafeOpenFolderAt(dir.Get(), "ld")).Valid());
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    EXPECT_FALSE(TOwnedFd(SafeOpenFolderAt(dir.Get(), "f.dbf")).Valid());
    EXPECT_EQ(errno, ENOTDIR);
    TOwnedFd opened(SafeOpenFileAt(dir.Get(), "f.dbf"));
    ASSERT_TRUE(opened.Valid());
    EXPECT_NE(::fcntl(opened.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(opened.Get(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_FALSE(TOwnedFd(SafeOpenFileAt(dir.Get(), "l")).Valid());
    EXPECT_EQ(errno, ELOOP);

    EXPECT_TRUE(SafeChangeModeAt(dir.Get(), "f.dbf", 0640));
    (void)SafeChangeModeAt(dir.Get(), "l", 0600);  // refused or the link's own: never the file's
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(SafeChangeOwnerAt(dir.Get(), "f.dbf", static_cast<uid_t>(-1), ::getegid()));
    if (::geteuid() == 0) {
        ASSERT_TRUE(SafeChangeOwnerAt(dir.Get(), "l", 1234, 2345));
        ASSERT_EQ(::lstat((tmp.Path() + "l").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }

    // A name must be one entry of the folder: nothing above it or below another.
    for (const char* name : {"", ".", "..", "d/../f.dbf", "../x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SafeStatAt(dir.Get(), name, &st));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(SafeChangeModeAt(dir.Get(), name, 0600));
        EXPECT_FALSE(SafeChangeOwnerAt(dir.Get(), name, static_cast<uid_t>(-1), static_cast<gid_t>(-1)));
        EXPECT_EQ(SafeOpenFileAt(dir.Get(), name), -1);
        EXPECT_EQ(SafeOpenFolderAt(dir.Get(), name), -1);
    }
}

TEST(PlatformHeldFile, ListHeldFolderListsFromTheStartEachTime) {
    TTestFolder tmp;
    ASSERT_EQ(::mkdir((tmp.Path() + "q").c_str(), 0700), 0);
    tmp.Write("q/b.dbf", "1");
    tmp.Write("q/a.dbf", "2");
    ASSERT_EQ(::symlink("a.dbf", (tmp.Path() + "q/c").c_str()), 0);
    TOwnedFd dir(SafeOpenFolder(tmp.Path() + "q", nullptr));
    ASSERT_TRUE(dir.Valid());
    for (int round = 0; round < 2; ++round) {
        std::vector<TAgencyEntry> entries;
        ASSERT_TRUE(ListHeldFolder(dir.Get(), &entries));
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].Name, "a.dbf");
        EXPECT_TRUE(entries[0].IsFile());
        EXPECT_EQ(entries[1].Name, "b.dbf");
        EXPECT_EQ(entries[2].Name, "c");
        EXPECT_TRUE(S_ISLNK(entries[2].Stat.st_mode));
    }
    // The folder stays open for the caller.
    struct stat st {};
    EXPECT_EQ(::fstat(dir.Get(), &st), 0);
    std::vector<TAgencyEntry> entries;
    EXPECT_FALSE(ListHeldFolder(dir.Get(), &entries, 2));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ListHeldFolder(-1, &entries));
    EXPECT_EQ(errno, EBADF);
}

TEST(PlatformWindowSlot, EachCopyHoldsItsNumberUntilItEnds) {
    TTestFolder tmp;
    TScopedEnv runtime("XDG_RUNTIME_DIR", tmp.Path().c_str());
    auto first = std::make_unique<TWindowSlot>("slottest");
    TWindowSlot second("slottest");
    EXPECT_EQ(first->Index(), 0);
    EXPECT_EQ(second.Index(), 1);
    first.reset();  // lets go of number 0
    TWindowSlot third("slottest");
    EXPECT_EQ(third.Index(), 0);
}

TEST(PlatformSystemInfo, RandomBytesFillTheWholeBuffer) {
    // 64 bytes left partly unfilled would keep zeros at the end; two draws alike would be no
    // random source.
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        unsigned char b[64];
        std::memset(b, 0, sizeof b);
        ASSERT_TRUE(RandomBytes(b, sizeof b));
        int zerosAtEnd = 0;
        for (int k = 48; k < 64; ++k) zerosAtEnd += b[k] == 0;
        EXPECT_LT(zerosAtEnd, 16);
        seen.insert(std::string(reinterpret_cast<char*>(b), sizeof b));
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(RandomBytes(nullptr, 0));
}

TEST(PlatformSystemInfo, ProcessIdAndTerminal) {
    EXPECT_EQ(ProcessId(), static_cast<int>(::getpid()));
    EXPECT_EQ(EffectiveUserId(), ::geteuid());
    // A pipe is no terminal, nor is a closed descriptor.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(IsTerminal(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(IsTerminal(fds[0]));
    // The far end of a pseudo-terminal is one.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_TRUE(IsTerminal(slave));
    ::close(slave);
    ::close(master);
}
