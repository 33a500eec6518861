#pragma once
// Several processes doing their work at the same moment: each is forked, waits at a gate (a
// pipe the parent closes once all are started), runs Work(its index) and ends with its
// answer as exit status (an exception gives 99, its text on standard error). Answers the
// exit statuses, -1 for a child that did not exit normally.
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::vector<int> RunAtOnce(int Processes, const std::function<int(int Index)>& Work) {
    int gate[2];
    if (::pipe(gate) != 0) return std::vector<int>(static_cast<size_t>(Processes), -1);
    std::vector<pid_t> kids;
    for (int k = 0; k < Processes; ++k) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {}
            int status = 99;
            try {
                status = Work(k);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "process %d: %s\n", k, e.what());
            }
            std::fflush(stderr);
            ::_exit(status);
        }
        kids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> statuses;
    for (pid_t pid : kids) {
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            statuses.push_back(-1);
        else
            statuses.push_back(WEXITSTATUS(status));
    }
    return statuses;
}
