// Locks of the data and quote folders as staff accounts of one agency meet them: whoever keeps a
// change out is named from what the kernel shows, never from a record a colleague can write; a
// lock whose holder died blocks nobody, whoever it was; and a lock file removed or replaced
// under its holder lets nobody else in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/SystemInfo.h"
#include "quotedb/ChangeGate.h"
#include "quotedb/RestructureLock.h"
#include "tables/SaveTransaction.h"
#include "platform/LockFile.h"
#include "tests/TempFolder.h"
#include "tests/support/TwoAccounts.h"

namespace {

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// The program name the kernel gives a process.
std::string ProgramOf(pid_t Pid) {
    std::ifstream comm("/proc/" + std::to_string(Pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

// A restructure killed on this computer leaves its lock naming its user and a process that is
// gone: the next account's save clears it, whoever the restructure's user was; its home is left
// as it was.
TEST(LockHolderAccounts, ADeadColleaguesRestructureLockBlocksNobody) {
    TTwoAccounts accounts;
    if (!accounts.Available()) GTEST_SKIP() << accounts.Reason();
    const std::string data = accounts.Agency() + "Data/";
    ::mkdir(data.c_str(), 0755);
    accounts.Share(data);
    // The colleague's restructure takes the lock and is killed at work; the colleague keeps
    // a private umask.
    ASSERT_EQ(accounts.RunAs(accounts.Colleague(),
                             [&] {
                                 ::umask(077);
                                 TRestructureLock lock;
                                 if (!lock.Acquire(data)) return false;
                                 ::kill(::getpid(), SIGKILL);
                                 return false;
                             }),
              128 + SIGKILL);
    ASSERT_EQ(RestructureLockOwner(data).User, accounts.Colleague().Name);
    const auto home = SnapshotTree(accounts.Victim().Home);
    EXPECT_EQ(accounts.RunAs(accounts.Victim(),
                             [&] {
                                 return RestructureLockState(data) == TRestructureLockState::Stale &&
                                        ClearStaleRestructureLock(data) &&
                                        RestructureLockState(data) == TRestructureLockState::None;
                             }),
              0);
    EXPECT_EQ(SnapshotTree(accounts.Victim().Home), home);
}

// A lock file of this computer that names a process which is gone is stale, whatever still holds
// the file. Another computer's lock keeps its refusal.
TEST(RestructureLockHolder, ADeadProcessOfThisComputerNeverBlocks) {
    char base[] = "/tmp/tess-rlock.XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string data = std::string(base) + "/";
    const std::string file = RestructureLockFile(data);
    auto write = [&](const std::string& Computer, pid_t Pid) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string text = "[Network]\r\nUser=someone-else\r\nComputer=" + Computer +
                                 "\r\nDomain=\r\nProcess=" + std::to_string(Pid) + "\r\n";
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    write(MachineName(), DeadProcess());
    EXPECT_EQ(RestructureLockState(data), TRestructureLockState::Stale);
    // A restructure that died while a process it started still keeps its lock file open (and
    // so the kernel lock): its holder is gone all the same.
    ::unlink(file.c_str());
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t restructure = ::fork();
    if (restructure == 0) {
        TRestructureLock lock;
        if (!lock.Acquire(data)) ::_exit(1);
        if (::fork() == 0) {
            ::close(hold[1]);
            char c;
            (void)!::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::_exit(0);  // dies without letting go
    }
    int status = 0;
    ::waitpid(restructure, &status, 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(RestructureLockState(data), TRestructureLockState::Stale);
    EXPECT_TRUE(ClearStaleRestructureLock(data));
    EXPECT_EQ(RestructureLockState(data), TRestructureLockState::None);
    ::close(hold[1]);  // the process it started ends
    ::close(hold[0]);
    write("FARAWAY", DeadProcess());
    EXPECT_EQ(RestructureLockState(data), TRestructureLockState::Foreign);
    // Our own lock names this process, and while it is held it stays held.
    ::unlink(file.c_str());
    {
        TRestructureLock lock;
        ASSERT_TRUE(lock.Acquire(data));
        EXPECT_EQ(RestructureLockState(data), TRestructureLockState::Held);
        const std::string text = [&] {
            char buffer[512] = {};
            const int fd = ::open(file.c_str(), O_RDONLY);
            const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
            ::close(fd);
            return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        }();
        EXPECT_NE(text.find("Process=" + std::to_string(::getpid()) + "\r\n"), std::string::npos) << text;
    }
    ::rmdir(base);
}

// The clean-up removes the temporary files an Acquire cut short left, under the names made
// now and those earlier versions made, and leaves one a live Acquire holds and anything that is
// no regular file.
TEST(RestructureLockHolder, TheCleanUpTakesOnlyAbandonedTemporaryFiles) {
    TTestTempFolder folder("tess-rlock-temp.");
    const std::string data = folder.Path() + "/";
    auto make = [&](const std::string& Name) {
        const int fd = ::open((data + Name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << Name;
        return fd;
    };
    ::close(make(".update.now.abcdef"));
    ::close(make("update.now.ghijkl"));
    const int held = make(".update.now.mnopqr");
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &l), 0);
    ASSERT_EQ(::mkdir((data + ".update.now.stuvwx").c_str(), 0700), 0);
    RemoveAbandonedRestructureLockFiles(data);
    auto there = [&](const std::string& Name) { return ::access((data + Name).c_str(), F_OK) == 0; };
    EXPECT_FALSE(there(".update.now.abcdef"));
    EXPECT_FALSE(there("update.now.ghijkl"));
    EXPECT_TRUE(there(".update.now.mnopqr"));
    EXPECT_TRUE(there(".update.now.stuvwx"));
    ::close(held);
}

// A change kept out by the gate's exclusive holder names it: user, computer and process.
TEST(ChangeGateHolder, TheExclusiveHolderIsNamed) {
    for (const bool Killed : {false, true}) {
        SCOPED_TRACE(Killed ? "killed" : "released");
        char base[] = "/tmp/tess-gate.XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        const std::string data = std::string(base) + "/";
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        // The holder lets go when told ('r'), or ends without letting go ('k', as when killed).
        const pid_t holder = ::fork();
        if (holder == 0) {
            TChangeGate gate;
            const char ok = gate.Acquire(data, true, 1000) == TGateResult::Held ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c = 0;
            (void)!::read(done[0], &c, 1);
            if (c == 'r') gate.Release();
            ::_exit(0);
        }
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        TChangeGate change;
        EXPECT_EQ(change.Acquire(data, false, 50), TGateResult::Busy);
        const std::string named = data + "Changes.lock is held by user " + UserName() + " on computer " +
                                  MachineName() + ", process " + std::to_string(holder) + " (" + ProgramOf(holder) +
                                  ")";
        EXPECT_EQ(ChangeGateBusyText(data), named);
        // The record in the gate file is anyone's to write: one naming someone else is not
        // believed, and said so for the log.
        std::ofstream(data + "Changes.lock") << "User=victim\nComputer=FARAWAY\nProcess=1\n";
        std::string note;
        EXPECT_EQ(ChangeGateBusyText(data, &note), named);
        EXPECT_NE(note.find("victim"), std::string::npos) << note;
        (void)!::write(done[1], Killed ? "k" : "r", 1);
        int status = 0;
        ::waitpid(holder, &status, 0);
        // Gone with its holder, whatever record is left.
        EXPECT_EQ(ChangeGateHolder(data), "");
        std::ofstream(data + "Changes.lock") << "User=victim\nComputer=FARAWAY\nProcess=1\n";
        EXPECT_EQ(ChangeGateHolder(data), "");
        EXPECT_EQ(change.Acquire(data, false, 1000), TGateResult::Held);
        change.Release();
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
        ::unlink((data + "Changes.lock").c_str());
        ::rmdir(base);
    }
}

// A colleague who holds the save lock of the quotes, or a restructure's lock, with a record that
// names the victim: the victim is kept out, and told who really holds it (the kernel's holder).
// Once the colleague lets go, the record keeps nobody out.
TEST(LockHolderAccounts, AColleaguesLockIsNamedFromTheKernelNotFromItsRecord) {
    TTwoAccounts accounts;
    if (!accounts.Available()) GTEST_SKIP() << accounts.Reason();
    const std::string data = accounts.Agency() + "Data/";
    const std::string quotes = data + "Quotes/";
    ::mkdir(data.c_str(), 0755);
    ::mkdir(quotes.c_str(), 0755);
    accounts.Share(data);
    accounts.Share(quotes);
    const std::string victimRecord = "User=" + accounts.Victim().Name + "\nComputer=" + MachineName() + "\nProcess=1\n";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t colleague = ::fork();
    if (colleague == 0) {
        ::_exit(accounts.RunAs(accounts.Colleague(), [&] {
            TLockFile save(quotes + kSaveLockName);
            TRestructureLock restructure;
            if (!save.TryAcquire() || !restructure.Acquire(data)) return false;
            const std::string network = "[Network]\r\nUser=" + accounts.Victim().Name +
                                        "\r\nComputer=" + MachineName() + "\r\nDomain=\r\nProcess=1\r\n";
            for (const auto& [file, text] :
                 {std::pair{quotes + kSaveLockName, victimRecord}, std::pair{RestructureLockFile(data), network}}) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
                if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
                ::close(fd);
            }
            (void)!::write(ready[1], "y", 1);
            char c = 0;
            (void)!::read(done[0], &c, 1);
            return true;
        }));
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    const std::string colleagueName = "user " + accounts.Colleague().Name + " on computer " + MachineName();
    EXPECT_EQ(accounts.RunAs(
                  accounts.Victim(),
                  [&] {
                      bool named = false;
                      try {
                          TSaveTransaction change(quotes, {}, 200);
                      } catch (const ESaveTransactionError& e) {
                          const std::string text = e.what();
                          named = text.find("(" + colleagueName) != std::string::npos &&
                                  text.find(accounts.Victim().Name) == std::string::npos;
                          if (!named) std::fprintf(stderr, "%s\n", text.c_str());
                      }
                      const std::string restructure = RestructureLockedText(data);
                      const bool restructureNamed = restructure.find("(by " + colleagueName) != std::string::npos &&
                                                    restructure.find(accounts.Victim().Name) == std::string::npos;
                      if (!restructureNamed) std::fprintf(stderr, "%s\n", restructure.c_str());
                      return named && restructureNamed && RestructureLockState(data) == TRestructureLockState::Held;
                  }),
              0);
    (void)!::write(done[1], "r", 1);
    int status = 0;
    ::waitpid(colleague, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The colleague is gone; a record naming the victim is planted again in each file.
    ASSERT_EQ(accounts.RunAs(accounts.Colleague(),
                             [&] {
                                 std::ofstream(quotes + kSaveLockName) << victimRecord;
                                 std::ofstream(RestructureLockFile(data))
                                     << "[Network]\r\nUser=" << accounts.Victim().Name
                                     << "\r\nComputer=FARAWAY\r\nDomain=\r\nProcess=1\r\n";
                                 return true;
                             }),
              0);
    EXPECT_EQ(accounts.RunAs(accounts.Victim(),
                             [&] {
                                 const bool nobody = TLockFile::HolderOf(quotes + kSaveLockName).empty() &&
                                                     RestructureLockState(data) == TRestructureLockState::Foreign;
                                 TSaveTransaction change(quotes, {}, 200);
                                 return nobody;
                             }),
              0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// A saver stopped mid-save while its QuoteSave.lck is removed or replaced: a second saver that
// finds a free file at the name must still wait for it (and is told why), not play back the first
// one's live record.
TEST(SaveLockFile, ReplacedUnderAStoppedSaverKeepsTheNextSaverOut) {
    TTestTempFolder folder("tess-savelock.");
    const std::string quotes = folder.Path() + "/";
    const std::string lock = quotes + kSaveLockName;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
        TSaveTransaction change(quotes);
        (void)!::write(ready[1], "y", 1);
        char c = 0;
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::ofstream(lock + ".new") << "";
    ASSERT_EQ(::rename((lock + ".new").c_str(), lock.c_str()), 0);
    try {
        TSaveTransaction second(quotes, {}, 200);
        ADD_FAILURE() << "a second saver went on beside the first";
    } catch (const ESaveTransactionError& e) {
        EXPECT_NE(std::string(e.what()).find("Another save is under way in " + quotes + " (a process whose " +
                                             kSaveLockName + " was removed or replaced"),
                  std::string::npos)
            << e.what();
    }
    (void)!::write(done[1], "r", 1);
    int status = 0;
    ::waitpid(saver, &status, 0);
    TSaveTransaction third(quotes, {}, 1000);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}
