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
// The same, but change number failAt is not made: the call fails with `error` (ENOSPC, EIO ...)
// and the process goes on, as after a full disk or a failing device.
void tess_killpoint_arm_failure(const char* scope, long failAt, int error);
// "<kind> <path>" of the change made to fail ("" while none was).
const char* tess_killpoint_failed_change(void);
// Stops counting (and failing and recording).
void tess_killpoint_disarm(void);
// Records every change under the armed scope that succeeded, with its data, and every sync,
// on `fd` (-1: no record); see PowerCut.h, which reads the record back.
void tess_powercut_record_to(int fd);
// Puts a mark with `text` into the record at this point (a save reported done, say).
void tess_powercut_mark(const char* text);
// Changes counted since the last arm.
long tess_killpoint_count(void);
// Lists every counted change on `fd` as a line "killpoint <n> <kind> <path>" (-1: no list).
void tess_killpoint_trace_to(int fd);

#ifdef __cplusplus
}

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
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
inline TChild RunKilledAt(const std::string& scope, long killAt, const std::function<int()>& work, int traceFd = -1) {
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
        tess_killpoint_trace_to(traceFd);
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

// One change of a whole run: its number, its kind (write, open, rename...) and its path.
struct TChange {
    long N = 0;
    std::string Kind;
    std::string Path;
};

// A whole run of `work` (not killed), with every change it makes under `scope`, in order.
struct TTrace {
    TChild Run;
    std::vector<TChange> Changes;
};

inline TTrace TraceChanges(const std::string& scope, const std::function<int()>& work) {
    TTrace trace;
    const int fd = ::memfd_create("killpoint-trace", 0);
    if (fd < 0) return trace;
    trace.Run = RunKilledAt(scope, 0, work, fd);
    std::string text;
    char buf[65536];
    ssize_t got;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
    ::close(fd);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "killpoint <n> <kind> <path>"; the path may hold spaces.
        const size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
        trace.Changes.push_back(
            {std::atol(line.substr(a + 1, b - a - 1).c_str()), line.substr(b + 1, c - b - 1), line.substr(c + 1)});
    }
    return trace;
}

// The changes worth a kill. A folder copied file by file (every file made, written and given
// its mode, one after another) puts each file through the same steps, and a kill at any of
// them leaves the same state: a copy that is not whole. Inside each folder under the copy
// roots `copies` (as the trace names them) only the changes to the first and the last entry
// made there are kept; every change to a root itself (made, renamed, removed) and every change
// elsewhere stays.
//
// Files written under names of their own and only then renamed into place (an archive being
// made, a table being rebuilt row by row) are seen by nobody before the rename, so a kill
// between any two of their writes leaves the same kind of state: partial files under their
// temporary names. In each run of consecutive writes to files whose paths hold one of
// `streams`, only the first and the last write to each of those files are kept.
//
// TESS_KILLPOINTS_ALL=1 (scripts/test-full.sh) keeps them all.
inline std::vector<long> KillPoints(const std::vector<TChange>& changes, const std::vector<std::string>& copies,
                                    const std::vector<std::string>& streams = {}) {
    std::vector<std::string> roots;
    for (std::string c : copies) {
        while (c.size() > 1 && c.back() == '/') c.pop_back();
        roots.push_back(c);
    }
    const char* all = std::getenv("TESS_KILLPOINTS_ALL");
    const bool sample = !(all && *all == '1');
    // The folder (under a root) whose entry `path` is; "" when it is under no root.
    auto folderOf = [&](const std::string& path) -> std::string {
        for (const std::string& r : roots)
            if (path.size() > r.size() + 1 && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/')
                return path.substr(0, path.rfind('/'));
        return {};
    };
    // The entries of each such folder, in the order of their first change.
    std::map<std::string, std::vector<std::string>> entries;
    for (const TChange& c : changes) {
        const std::string folder = folderOf(c.Path);
        if (folder.empty()) continue;
        auto& list = entries[folder];
        if (std::find(list.begin(), list.end(), c.Path) == list.end()) list.push_back(c.Path);
    }
    auto streamWrite = [&](size_t i) {
        if (changes[i].Kind.find("write") == std::string::npos) return false;
        for (const std::string& s : streams)
            if (changes[i].Path.find(s) != std::string::npos) return true;
        return false;
    };
    // For each change in a run of stream writes, whether it is the first or the last write to
    // its file within that run.
    std::vector<bool> keep(changes.size(), true);
    for (size_t begin = 0; sample && begin < changes.size();) {
        if (!streamWrite(begin)) {
            ++begin;
            continue;
        }
        size_t end = begin;
        while (end < changes.size() && streamWrite(end)) ++end;
        std::map<std::string, std::pair<size_t, size_t>> span;  // first and last index per file
        for (size_t i = begin; i < end; ++i) {
            auto [it, made] = span.try_emplace(changes[i].Path, i, i);
            if (!made) it->second.second = i;
        }
        for (size_t i = begin; i < end; ++i) {
            const auto& [first, last] = span[changes[i].Path];
            keep[i] = i == first || i == last;
        }
        begin = end;
    }
    std::vector<long> out;
    for (size_t i = 0; i < changes.size(); ++i) {
        const TChange& c = changes[i];
        const std::string folder = sample ? folderOf(c.Path) : std::string();
        if (!folder.empty()) {
            const auto& list = entries[folder];
            if (c.Path != list.front() && c.Path != list.back()) continue;
        }
        if (keep[i]) out.push_back(c.N);
    }
    return out;
}

}  // namespace killpoint
#endif
