#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/AgencyFiles.h"
#include "platform/HeldFile.h"
#include "platform/SystemInfo.h"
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
