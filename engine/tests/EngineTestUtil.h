#pragma once
// Helpers shared by the engine's tests: a private temporary folder, running an outside
// checker, and whole-file reads.
#include "engine/CodeBase.h"
#include "engine/FileIo.h"

#include <gtest/gtest.h>

#include "tests/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace enginetest {

class TempDir {
public:
    std::string file(const std::string& name) const { return dir_.Path() + "/" + name; }
    const std::string& path() const { return dir_.Path(); }

private:
    TTestTempFolder dir_{"enginetest-"};
};

// Runs a shell-free command line given as a script for an interpreter; returns stdout.
inline std::string runScript(const std::string& interpreter, const std::string& script, const TempDir& dir,
                             int* status = nullptr) {
    const std::string scriptPath = dir.file("checker-script");
    {
        std::ofstream out(scriptPath, std::ios::binary);
        out << script;
    }
    std::string cmd = interpreter + " " + scriptPath + " 2>&1";
    std::string result;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.append(buf, n);
        int st = ::pclose(p);
        if (status) *status = st;
    }
    return result;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::uint32_t le32(const std::string& b, std::size_t off) {
    return static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8) |
           (static_cast<unsigned char>(b[off + 2]) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24);
}
inline std::uint16_t le16(const std::string& b, std::size_t off) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[off]) |
                                      (static_cast<unsigned char>(b[off + 1]) << 8));
}

// The header invariant: the file holds exactly header + count records + the end byte.
inline ::testing::AssertionResult headerConsistent(const std::string& path) {
    std::string b = readFile(path);
    if (b.size() < 32) return ::testing::AssertionFailure() << "short file";
    std::uint32_t count = le32(b, 4);
    std::uint16_t hl = le16(b, 8), rl = le16(b, 10);
    std::size_t expect = hl + static_cast<std::size_t>(count) * rl + 1;
    if (b.size() != expect)
        return ::testing::AssertionFailure() << "size " << b.size() << " != " << expect << " (count " << count << ")";
    if (b.back() != 0x1A) return ::testing::AssertionFailure() << "no end byte";
    return ::testing::AssertionSuccess();
}

// The count on file names whole rows; past them the file holds only rows marked deleted
// (appends under way, not counted yet) and the end-of-file byte.
inline ::testing::AssertionResult countedRowsThenHiddenRows(const std::string& path) {
    std::string b = readFile(path);
    if (b.size() < 32) return ::testing::AssertionFailure() << "short file";
    std::uint32_t count = le32(b, 4);
    std::uint16_t hl = le16(b, 8), rl = le16(b, 10);
    std::size_t end = hl + static_cast<std::size_t>(count) * rl;
    if (b.size() < end + 1 || (b.size() - end - 1) % rl != 0)
        return ::testing::AssertionFailure() << "size " << b.size() << " does not end whole rows after " << end;
    for (std::size_t at = end; at + 1 < b.size(); at += rl)
        if (b[at] != '*') return ::testing::AssertionFailure() << "uncounted live row at " << at;
    if (b.back() != 0x1A) return ::testing::AssertionFailure() << "no end byte";
    return ::testing::AssertionSuccess();
}

struct Engine {
    CODE4* cb = code4initP();
    Engine() { code4lockAttempts(cb, 2); }
    ~Engine() { code4initUndo(cb); }
    int takeError() { return code4errorCode(cb, 0); }
};

inline std::string fieldText(DATA4* d, const char* name) {
    FIELD4* f = d4field(d, name);
    return f ? std::string(f4str(f), f4len(f)) : std::string("<no field>");
}

// How a child of RunKilledAtWrite ended: killed at its write, or with Work's exit status and
// the engine's writes counted from Arm to its end.
struct TWriteKilledRun {
    bool Killed = false;
    int ExitCode = -1;
    long Writes = -1;
};

// Runs Work in a forked child that kills itself (SIGKILL) just before the engine's KillAt-th
// write counted from the moment Work calls Arm (0: never killed). Work answers an exit status;
// the child leaves with _exit, so the parent's objects are not destroyed twice.
inline TWriteKilledRun RunKilledAtWrite(long KillAt, const std::function<int(const std::function<void()>& Arm)>& Work) {
    static long counted, stopAt;
    TWriteKilledRun run;
    int fds[2];
    if (::pipe(fds) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int status = Work([KillAt] {
            counted = 0;
            stopAt = KillAt;
            engine::writeHook() = [] {
                if (++counted == stopAt) ::kill(::getpid(), SIGKILL);
            };
        });
        if (status == 0) (void)!::write(fds[1], &counted, sizeof counted);
        ::_exit(status);
    }
    ::close(fds[1]);
    long n = -1;
    if (::read(fds[0], &n, sizeof n) != sizeof n) n = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.Killed = WIFSIGNALED(status);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Writes = n;
    return run;
}

}  // namespace enginetest
