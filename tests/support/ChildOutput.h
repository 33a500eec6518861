#pragma once
// The end of a forked child whose output comes through a pipe: the pipe read to its end (so
// the child never blocks on a full pipe), then the child waited for.
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Reads Fd until the child closes it, closes it, waits for Pid; Status gets the wait status.
inline std::string DrainAndWait(int Fd, pid_t Pid, int& Status) {
    std::string text;
    char buf[1024];
    for (ssize_t n; (n = ::read(Fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(Fd);
    Status = 0;
    ::waitpid(Pid, &Status, 0);
    return text;
}
