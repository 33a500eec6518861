#pragma once
// Checks of code that must never block (an open of a pipe, a wait with a deadline) run in a
// forked child that must end within a few seconds: a fault that makes them block then fails the
// test in seconds, naming what hung, instead of at CTest's timeout half an hour later.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace testdeadline {

// Runs Work in a forked child; success when it ends within Seconds with no failed assertion. A
// child still running then is killed and the answer names What.
inline ::testing::AssertionResult EndsWithin(int Seconds, const std::string& What, const std::function<void()>& Work) {
    int fds[2];
    if (::pipe(fds) != 0) return ::testing::AssertionFailure() << "no pipe for " << What;
    const pid_t pid = ::fork();
    if (pid < 0) return ::testing::AssertionFailure() << "no child for " << What;
    if (pid == 0) {
        ::close(fds[0]);
        Work();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(fds[1]);
    // The pipe's far end closes when the child ends, however it ends: that is the event waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    bool ended = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) {
            char c;
            if (::read(fds[0], &c, 1) <= 0) {
                ended = true;
                break;
            }
        }
    }
    ::close(fds[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return ::testing::AssertionFailure() << What << " did not end within " << Seconds << " s: it hung";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << What << " failed (see above)";
    return ::testing::AssertionSuccess();
}

}  // namespace testdeadline
