#pragma once
// What the report peer bench and its measured programs share: failing, the process's own
// processor time and memory, and the line a measured program prints. Needs nothing but the C
// and C++ libraries, so that SQLite's program holds SQLite alone.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace peer {

[[noreturn]] inline void Fail(const std::string& What) {
    std::fprintf(stderr, "report_peer_bench: %s\n", What.c_str());
    std::exit(1);
}

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in kB (VmHWM: peak resident size, VmRSS: resident now).
inline long StatusKb(const char* Key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(Key);
    while (std::getline(status, line))
        if (line.compare(0, n, Key) == 0) return std::atol(line.c_str() + n + 1);
    return 0;
}

// What a measured program prints for the bench: processor time of the measured part, peak
// resident size and its growth over what the process held before that part (kB), rows.
inline void PrintFigures(double Cpu, long PeakKb, long BeforeKb, size_t Rows) {
    std::printf("%.6f %ld %ld %zu\n", Cpu, PeakKb, PeakKb - BeforeKb, Rows);
}

}  // namespace peer
