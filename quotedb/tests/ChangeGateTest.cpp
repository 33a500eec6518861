// The change gate between saves and a backup: saves that keep coming, each taking the gate
// shared while the last still holds it, never keep a backup out for ever.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "quotedb/ChangeGate.h"
#include "tests/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a save holds the gate after it has passed it on, when the next one does not get it.
constexpr std::chrono::milliseconds kTurn(1000);

enum class TAwait { Got, TimedOut, Stopped, Broken };

// Reads from From until the byte Want comes (others are dropped), Stop closes, or TimeoutMs
// passes (-1: no limit).
TAwait Await(int From, int Stop, char Want, int TimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        int timeout = -1;
        if (TimeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd p[2] = {{From, POLLIN, 0}, {Stop, POLLIN, 0}};
        if (::poll(p, 2, timeout) < 0) return TAwait::Broken;
        if (p[1].revents != 0) return TAwait::Stopped;
        if (p[0].revents == 0) {
            if (timeout == 0) return TAwait::TimedOut;
            continue;
        }
        char c = 0;
        if (::read(From, &c, 1) != 1) return TAwait::Broken;
        if (c == Want) return TAwait::Got;
    }
}

// One of two saving processes that pass the gate between them as a baton: each takes it shared
// when the other says 'g', says 't' once it holds it, says 'g' to the other, and lets go once the
// other says 't' (it holds the gate too) or a turn has passed without it. So while the gate lets
// shared requests in, one of the two always holds it. Ends when Stop closes; answers its exit code.
int SharedTurns(const std::string& Data, int FromOther, int ToOther, int Stop, int Ready, bool Starts) {
    bool said = false;
    for (bool passed = Starts;; passed = false) {
        if (!passed) {
            const TAwait a = Await(FromOther, Stop, 'g', -1);
            if (a != TAwait::Got) return a == TAwait::Stopped ? 0 : 3;
        }
        TChangeGate gate;
        if (gate.Acquire(Data, false, 30000) != TGateResult::Held) return 2;
        if (::write(ToOther, "t", 1) != 1) return 3;
        if (!said && ::write(Ready, "r", 1) != 1) return 3;
        said = true;
        if (::write(ToOther, "g", 1) != 1) return 3;
        const TAwait a = Await(FromOther, Stop, 't', static_cast<int>(kTurn.count()));
        if (a == TAwait::Stopped) return 0;
        if (a == TAwait::Broken) return 3;
    }
}

// Waits for the child to end (up to Seconds, then kills it); answers its waitpid status.
int Reap(pid_t Pid, int Seconds) {
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(Seconds);
    while (::waitpid(Pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &status, 0);
            return status;
        }
        ::poll(nullptr, 0, 10);
    }
    return status;
}

}  // namespace

// Two saving processes hold the gate shared in overlapping turns, so it is never free between
// them: a backup asking for it exclusively gets it once the turns under way end (within a few
// turns), not when the saves stop.
TEST(ChangeGate, AnExclusiveRequestIsNotStarvedByOverlappingSharedTurns) {
    TTestTempFolder folder("tess-gate-queue.");
    const std::string data = folder.Path() + "/";
    int stop[2], ready[2], relay[2][2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(relay[0]), 0);  // from the first to the second
    ASSERT_EQ(::pipe(relay[1]), 0);  // from the second to the first
    pid_t savers[2];
    for (int i = 0; i < 2; ++i) {
        savers[i] = ::fork();
        ASSERT_GE(savers[i], 0);
        if (savers[i] == 0) {
            ::close(stop[1]);
            ::_exit(SharedTurns(data, relay[1 - i][0], relay[i][1], stop[0], ready[1], i == 0));
        }
    }
    for (int fd : {stop[0], ready[1], relay[0][0], relay[0][1], relay[1][0], relay[1][1]}) ::close(fd);
    // Both have held the gate once: the turns are under way.
    int started = 0;
    for (pollfd p{ready[0], POLLIN, 0}; started < 2 && ::poll(&p, 1, 20000) > 0;) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1) break;
        ++started;
    }
    EXPECT_EQ(started, 2) << "the savers did not take the gate";

    if (started == 2) {
        TChangeGate backup;
        const auto asked = Clock::now();
        const TGateResult got = backup.Acquire(data, true, 10 * static_cast<int>(kTurn.count()));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        EXPECT_EQ(got, TGateResult::Held)
            << "the backup was kept out for " << waited.count() << " ms by saves that kept coming";
    }
    ::close(stop[1]);
    for (pid_t saver : savers) {
        const int status = Reap(saver, 40);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saver ended with status " << status;
    }
    ::close(ready[0]);
}
