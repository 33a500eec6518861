#pragma once
// Kill points: a test runs some work in a forked child that is killed just before its N-th
// change to any file or folder under a chosen folder (a write, truncation, creation, rename,
// link, delete, mode or owner change, or a stdio write), for every N of a whole run, and then
// checks what the next run finds: the old data or the new, never a mix or nothing.
//
// Link the test with the `tess_killpoint` library (it must come before the C library, which
// CMake's order gives), then:
//
//   const long total = killpoint::CountChanges(dir, [&] { return DoWork(dir); });
//   for (long n = 1; n <= total; ++n) {
//       MakeFixture(dir);
//       killpoint::TChild run = killpoint::RunKilledAt(dir, n, [&] { return DoWork(dir); });
//       ASSERT_TRUE(run.Killed) << n;
//       CheckWholeAfterRecovery(dir);
//   }
//
// A program started by a test can be armed the same way with LD_PRELOAD=libtess_killpoint.so
// and the environment: TESS_KILLPOINT_SCOPE=<folder>, TESS_KILLPOINT_AT=<n> (0 or unset: count
// only), TESS_KILLPOINT_COUNT_FILE=<file> (the count is written there when the program ends
// normally). TESS_KILLPOINT_TRACE=1 lists every counted change on standard error.

#ifdef __cplusplus
extern "C" {
#endif

// Counts changes under `scope` from now on (the count starts at 0); with killAt > 0 the
// process kills itself with SIGKILL just before change number killAt.
void tess_killpoint_arm(const char* scope, long killAt);
// Stops counting.
void tess_killpoint_disarm(void);
// Changes counted since the last arm.
long tess_killpoint_count(void);

#ifdef __cplusplus
}

#include <cerrno>
#include <functional>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace killpoint {

// How a child ended: killed at its kill point, or its work's return value as exit status,
// and how many changes it counted (when it ran to its end).
struct TChild {
    bool Killed = false;
    int ExitCode = -1;
    long Changes = -1;
};

// Runs `work` (returning an exit status) in a forked child armed on `scope`; killAt 0 only
// counts. The child leaves with _exit, so the parent's objects are not destroyed twice.
inline TChild RunKilledAt(const std::string& scope, long killAt, const std::function<int()>& work) {
    int fds[2];
    TChild result;
    if (::pipe(fds) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        tess_killpoint_arm(scope.c_str(), killAt);
        int code = 1;
        try {
            code = work();
        } catch (...) {
            code = 99;
        }
        long changes = tess_killpoint_count();
        tess_killpoint_disarm();
        [[maybe_unused]] ssize_t w = ::write(fds[1], &changes, sizeof changes);
        ::_exit(code);
    }
    ::close(fds[1]);
    long changes = -1;
    if (::read(fds[0], &changes, sizeof changes) == static_cast<ssize_t>(sizeof changes)) result.Changes = changes;
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) continue;
    result.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The number of changes a whole run of `work` makes under `scope` (-1 when the child failed
// to report).
inline long CountChanges(const std::string& scope, const std::function<int()>& work) {
    return RunKilledAt(scope, 0, work).Changes;
}

}  // namespace killpoint
#endif
