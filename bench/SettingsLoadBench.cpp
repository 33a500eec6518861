// Loading what a colleague of the shared agency folder may have written: the integration list
// of a settings file, settings files at their entry budgets and far over them, and restoring an
// archive of many empty entries. Each load runs in a child of its own, so the peak memory it
// reports is the load's alone; the counters give the time, the peak (MB) and the peak per byte
// of the file. Loads within the budgets stay linear in time, and the peak of any load stays
// under 20 times the file's size (the refused ones are refused before anything is built):
// load_peak_per_file_byte is the child's peak above that of a child that loads nothing, per
// byte of the file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "appinfo/Intgrini.h"
#include "backup/kvyZipArchive.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/IniFile.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& Path, const std::string& Text) {
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

struct TChildRun {
    double Seconds = 0;
    double PeakMB = 0;
    int Exit = -1;
};

// Runs Load in a child; its wall time, its peak resident memory and its exit status (0: loaded,
// 1: refused).
TChildRun InChild(const std::function<int()>& Load) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(Load());
    int status = 0;
    struct rusage usage {};
    TChildRun run;
    if (::wait4(child, &status, 0, &usage) != child) return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The peak of a child that loads nothing: what every child holds of the benchmark itself.
double BaselineMB() {
    static const double baseline = InChild([] { return 0; }).PeakMB;
    return baseline;
}

void Report(benchmark::State& State, const TChildRun& Run, const std::string& File) {
    State.SetIterationTime(Run.Seconds);
    const double size = static_cast<double>(fs::file_size(File));
    const double load = std::max(0.0, Run.PeakMB - BaselineMB());
    State.counters["peak_MB"] = Run.PeakMB;
    State.counters["load_peak_per_file_byte"] = load * 1024 * 1024 / size;
    State.counters["refused"] = Run.Exit == 1;
    if (Run.Exit < 0 || Run.Exit > 1) State.SkipWithError("the load crashed");
}

// TsIntgrd.ini with N integrations in its [Available] list, loaded as the export form does.
void BM_IntegrationList(benchmark::State& State) {
    TTestTempFolder dir{"settings-bench-"};
    const std::string data = dir.Path() + "/Data/";
    std::string text = "[Available]\n";
    for (int64_t n = 1; n <= State.range(0); ++n) text += std::to_string(n) + "=" + std::to_string(n % 9 + 1) + "\n";
    WriteText(data + "TsIntgrd.ini", text);
    for (auto _ : State)
        Report(State, InChild([&] {
                   try {
                       TIntegrations list(data);
                       return list.Count() == State.range(0) ? 0 : 2;
                   } catch (const std::exception&) {
                       return 1;
                   }
               }),
               data + "TsIntgrd.ini");
}
BENCHMARK(BM_IntegrationList)->Arg(2500)->Arg(5000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// An INI file of N empty keys in one section: 10,000 load, 1.7 million are refused.
void BM_IniKeys(benchmark::State& State) {
    TTestTempFolder dir{"settings-bench-"};
    const std::string file = dir.Path() + "/Brennick.Ini";
    std::string text = "[Brennick]\n";
    for (int64_t n = 1; n <= State.range(0); ++n) text += "k" + std::to_string(n) + "=\n";
    WriteText(file, text);
    for (auto _ : State)
        Report(State, InChild([&] {
                   try {
                       TIniFile ini(file);
                       return ini.ValueExists("Brennick", "k1") ? 0 : 2;
                   } catch (const EIniFileException&) {
                       return 1;
                   }
               }),
               file);
}
BENCHMARK(BM_IniKeys)->Arg(10000)->Arg(1700000)->UseManualTime()->Unit(benchmark::kMillisecond);

// TSMainta.xml of N empty elements: 100,000 load, the 16 MB file of four million is refused.
void BM_XmlElements(benchmark::State& State) {
    TTestTempFolder dir{"settings-bench-"};
    const std::string file = dir.Path() + "/TSMainta.xml";
    std::string text = "<KVYSettings>";
    for (int64_t n = 1; n < State.range(0); ++n) text += "<a/>";
    WriteText(file, text + "</KVYSettings>");
    for (auto _ : State)
        Report(State, InChild([&] {
                   try {
                       TkvyXMLDocument doc;
                       doc.LoadFile(file);
                       return 0;
                   } catch (const std::exception&) {
                       return 1;
                   }
               }),
               file);
}
BENCHMARK(BM_XmlElements)->Arg(100000)->Arg((16 << 20) / 4 - 8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Restoring an archive of N empty files outside the agency folder (the check of the whole
// archive, then the extraction).
void BM_ArchiveOfEmptyEntries(benchmark::State& State) {
    TTestTempFolder dir{"settings-bench-"};
    const std::string source = dir.Path() + "/source/";
    fs::create_directories(source);
    for (int64_t n = 0; n < State.range(0); ++n) std::ofstream(source + "e" + std::to_string(n));
    const std::string archive = dir.Path() + "/many.zip";
    CreateZipFromFolder(archive, source, "pw", 1);
    for (auto _ : State) {
        const std::string target = dir.Path() + "/target/";
        fs::remove_all(target);
        Report(State, InChild([&] {
                   try {
                       TZipReader reader(archive);
                       reader.CheckWhole(UINT64_MAX);
                       reader.ExtractAll(target, "pw");
                       return 0;
                   } catch (const EArchiveRefused&) {
                       return 1;
                   }
               }),
               archive);
    }
}
BENCHMARK(BM_ArchiveOfEmptyEntries)
    ->Arg(5000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
