/*
 * Starts child processes with posix_spawn or posix_spawnp, then either waits for them or records
 * their ids in a mutex-guarded list. Each later start, and ReapStartedProcesses, sweeps that list
 * with non-blocking waitpid so that ended children do not remain zombies. OpenDocument passes an
 * opener command to StartProcess. SplitCommandLine turns a quoted parameter string into the list
 * StartProcess takes.
 */
#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <mutex>

extern char** environ;

namespace {

int WaitFor(pid_t pid) {
    int status = 0;
    // Retries only when a signal interrupted the wait. Any other failure gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Children started without waiting. They are reaped when the next program is started
// (no reaper thread: its code could be unloaded with the library that started it).
std::mutex gPendingMutex;
std::vector<pid_t> gPending;

size_t ReapFinished() {
    std::lock_guard<std::mutex> lock(gPendingMutex);
    std::erase_if(gPending, [](pid_t pid) {
        int status;
        const pid_t rc = ::waitpid(pid, &status, WNOHANG);
        // An id is dropped once it has been reaped, or when waitpid says it is no longer a child
        // of this process.
        return rc == pid || (rc < 0 && errno == ECHILD);
    });
    return gPending.size();
}

}  // namespace

size_t ReapStartedProcesses() { return ReapFinished(); }

TProcessResult StartProcess(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workDir, bool wait) {
    TProcessResult result;
    ReapFinished();
    if (program.empty()) {
        result.errorCode = ENOENT;
        result.error = "No program given";
        return result;
    }
    std::vector<std::string> argvStorage;
    // argv holds pointers into argvStorage, which must outlive the spawn call. argv[0] is the
    // program as given, and the array ends in nullptr.
    argvStorage.reserve(args.size() + 1);
    argvStorage.push_back(program);
    argvStorage.insert(argvStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStorage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    // A name without '/' is looked up on PATH. Any other name is used as a path, relative to the
    // working folder.
    const int rc = program.find('/') == std::string::npos
                       ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                       : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        result.errorCode = rc;
        result.error = "Unable to start " + program + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    result.pid = pid;
    if (wait) {
        result.exitCode = WaitFor(pid);
    } else {
        std::lock_guard<std::mutex> lock(gPendingMutex);
        // The pid stays listed until a sweep finds the child ended.
        gPending.push_back(pid);
    }
    return result;
}

TProcessResult OpenDocument(const std::string& document, bool wait) {
    const char* custom = std::getenv("TESS_OPEN_COMMAND");
    // An empty TESS_OPEN_COMMAND counts as unset.
    const std::string opener = (custom && *custom) ? custom : "xdg-open";
    return StartProcess(opener, {document}, std::string(), wait);
}

// Blanks and tabs split arguments outside quotes, and quotes may open mid-word. ab"c d"e gives one
// argument, abc de. "say ""hi""" gives say "hi". An opening quote marks an argument, so "" yields
// an empty argument. An unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(const std::string& parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < parameters.size() && parameters[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
        } else if (c == '"') {
            quoted = true;
            inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(current);
    return args;
}
