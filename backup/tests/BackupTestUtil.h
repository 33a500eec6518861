#pragma once
// Small helpers of the maintenance tests: files with a chosen time of last change, whole-file
// reads, running a shell command for an independent check.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/RunTool.h"
#include "tests/TempFolder.h"

namespace backuptest {

inline std::string ReadAll(const std::string& path) { return ReadTestFile(path); }

inline void WriteFile(const std::string& path, const std::string& bytes) { WriteTestFile(path, bytes); }

// Noon of the day DaysAgo days before today (local time).
inline std::time_t NoonDaysAgo(int DaysAgo) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_hour = 12;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_mday -= DaysAgo;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

inline void SetFileTime(const std::string& path, std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A file whose time of last change is noon DaysAgo days back.
inline void WriteAgedFile(const std::string& path, int DaysAgo, const std::string& bytes = "x") {
    WriteFile(path, bytes);
    SetFileTime(path, NoonDaysAgo(DaysAgo));
}

// Runs a checker with its arguments as a list: its exit status (-1 when it could not start)
// and its standard output, with standard error too when the options ask for it.
inline int Tool(const std::vector<std::string>& argv, std::string* output = nullptr, const TToolOptions& options = {}) {
    const TToolRun run = RunTool(argv, options);
    if (output) *output = run.Output;
    return run.Started ? run.Status : -1;
}

// The date of the day DaysAgo back in a strftime format.
inline std::string DayText(int DaysAgo, const char* format) {
    std::time_t t = NoonDaysAgo(DaysAgo);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

}  // namespace backuptest
