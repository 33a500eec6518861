// The lock under which files that several programs write are changed, and the INI files
// that take it: a live holder keeps others out, a dead one never does, and writers in
// several processes at once lose nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/IniFile.h"
#include "platform/SharedFileLock.h"
#include "platform/tests/TestFolder.h"
#include "tests/support/AtOnce.h"
#include "tests/support/RunTool.h"

namespace {

// A child that takes the lock of File, says so through a pipe and then waits to be killed.
pid_t HoldLockInChild(const std::string& File) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        TSharedFileLock lock(File);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    return pid;
}

}  // namespace

TEST(SharedFileLock, ALiveHolderKeepsOthersOutADeadOneNever) {
    TTestFolder tmp;
    const std::string file = tmp.Path() + "QueriesU.xml";
    const pid_t holder = HoldLockInChild(file);
    ASSERT_GT(holder, 0);
    try {
        TSharedFileLock lock(file, 300);
        ADD_FAILURE() << "the lock was taken while another process held it";
    } catch (const ESharedFileLockError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    // The same file under another spelling shares the lock.
    EXPECT_THROW(TSharedFileLock(tmp.Path() + "QUERIESU.XML", 100), ESharedFileLockError);

    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    TSharedFileLock lock(file, 0);  // at once: the kernel dropped the dead holder's lock
    // Taken again on the same thread while held, it is the same lock, not a wait on itself.
    TSharedFileLock nested(file, 0);
}

TEST(SharedFileLock, APlantedLinkIsNotFollowed) {
    TTestFolder tmp;
    const std::string target = tmp.Write("elsewhere.txt", "keep");
    const std::string file = tmp.Path() + "Settings.ini";
    std::filesystem::create_symlink(target, TSharedFileLock::LockFileOf(file));
    EXPECT_THROW(TSharedFileLock(file, 0), ESharedFileLockError);
    EXPECT_EQ(tmp.Read("elsewhere.txt"), "keep");
}

// Four programs write their own keys into one INI file at the same time: every key of every
// one of them is in the file afterwards, each once (Python's strict reader refuses a key or
// section written twice).
TEST(SharedFileLock, IniWritersInSeveralProcessesLoseNothing) {
    TTestFolder tmp;
    const std::string file = tmp.Write("Tessar.Ini", "[Shared]\nFirst=kept\n");
    constexpr int kProcesses = 4, kKeys = 25;
    const std::vector<int> statuses = RunAtOnce(kProcesses, [&](int p) {
        TIniFile ini(file);
        for (int k = 0; k < kKeys; ++k) {
            ini.WriteString("Shared", "P" + std::to_string(p) + "K" + std::to_string(k), std::to_string(k));
            ini.WriteInteger("Process" + std::to_string(p), "Last", k);
        }
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(kProcesses, 0));
    const TToolRun count =
        RunTool({"/usr/bin/python3", "-c",
                 "import configparser,sys\n"
                 "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\nc.read(sys.argv[1])\n"
                 "print(len(c['Shared']), *[c['Process%d' % p]['Last'] for p in range(4)])",
                 file});
    ASSERT_TRUE(count.Ok()) << count.Output;
    EXPECT_EQ(count.Output, std::to_string(1 + kProcesses * kKeys) + " 24 24 24 24\n");
}

// An update of several writes is one change: it sees the file as it is now, and one that
// fails leaves the file as it was.
TEST(SharedFileLock, IniUpdateIsOneChangeOnTheCurrentFile) {
    TTestFolder tmp;
    const std::string file = tmp.Write("TsAppLch.ini", "[Apps]\n1=A\n");
    TIniFile ini(file);
    ASSERT_EQ(ini.ReadString("Apps", "1", ""), "A");
    tmp.Write("TsAppLch.ini", "[Apps]\n1=A\n2=B\n");  // another program, meanwhile
    ini.Update([&] {
        int n = 1;
        while (!ini.ReadString("Apps", std::to_string(n), "").empty()) ++n;
        ini.WriteString("Apps", std::to_string(n), "C");
    });
    EXPECT_EQ(tmp.Read("TsAppLch.ini"), "[Apps]\n1=A\n2=B\n3=C\n");
    EXPECT_THROW(ini.Update([&] {
        ini.EraseSection("Apps");
        throw EIniFileException("stop");
    }),
                 EIniFileException);
    EXPECT_EQ(tmp.Read("TsAppLch.ini"), "[Apps]\n1=A\n2=B\n3=C\n");
    EXPECT_EQ(ini.ReadString("Apps", "3", ""), "C");
}
