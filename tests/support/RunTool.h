#pragma once
// Runs an independent checker (python3, qpdf, pdftotext, xmllint, 7z …) the way tests judge our
// files: the arguments go as a list straight to the program, so a path with blanks or quotes
// is one argument and no shell reads it. Answers the program's output and how it ended.
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

struct TToolRun {
    bool Started = false;  // false when the program could not be run at all (Output says why)
    int Status = -1;       // exit status, or 128 + signal
    std::string Output;    // standard output (and standard error when asked for)
    bool Ok() const { return Started && Status == 0; }
};

// How to run it, set in a chain: TToolOptions().WithStderr().Input("text\n").
class TToolOptions {
public:
    // Standard error joins the output; otherwise it goes to the test's own.
    TToolOptions& WithStderr(bool On = true) {
        FWithStderr = On;
        return *this;
    }
    // Written to the program's standard input, which is then closed.
    TToolOptions& Input(std::string Text) {
        FInput = std::move(Text);
        return *this;
    }
    // The program's working folder.
    TToolOptions& WorkDir(std::string Folder) {
        FWorkDir = std::move(Folder);
        return *this;
    }

    bool FWithStderr = false;
    std::string FInput;
    std::string FWorkDir;
};

inline TToolRun RunTool(const std::vector<std::string>& Argv, const TToolOptions& Options = {}) {
    TToolRun run;
    if (Argv.empty()) {
        run.Output = "no program named";
        return run;
    }
    int out[2], in[2], report[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run.Output = std::strerror(errno), run;
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        return run.Output = std::strerror(errno), run;
    }
    // A failed exec reports its errno through this pipe; a successful one closes it unseen.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], in[0], in[1]}) ::close(fd);
        return run.Output = std::strerror(errno), run;
    }
    std::vector<char*> argv;
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (Options.FWithStderr) ::dup2(out[1], 2);
        if (!Options.FWorkDir.empty() && ::chdir(Options.FWorkDir.c_str()) != 0) {
            const int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        const int err = errno;
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(in[1]), ::close(out[0]), ::close(report[0]);
        return run.Output = std::strerror(errno), run;
    }
    // Feed the input and drain the output together, so neither side can block the other.
    void (*oldPipe)(int) = ::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = in[1];
    if (Options.FInput.empty()) ::close(inFd), inFd = -1;
    char buffer[8192];
    for (bool open = true; open;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (::poll(fds, inFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(inFd, Options.FInput.data() + written, Options.FInput.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 || written == Options.FInput.size()) ::close(inFd), inFd = -1;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                run.Output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(out[0]);
    ::signal(SIGPIPE, oldPipe);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    int execError = 0;
    const bool failedToStart = ::read(report[0], &execError, sizeof execError) == sizeof execError;
    ::close(report[0]);
    if (failedToStart) {
        run.Output = Argv[0] + ": " + std::strerror(execError);
        return run;
    }
    run.Started = true;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
