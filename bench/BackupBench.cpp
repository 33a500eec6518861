// Backup and restore speed: one quote folder of about 40 MB of dBASE tables (with their
// production indexes) archived with AES-256, by the backup library at its level and by 7z at its
// default one ("7z a -tzip -mem=AES256"); then the backup library's archive put back over the
// live quote folder by a restore (the password search, the checks of the whole archive, the
// extraction into a staged folder, synced, and the swap) and unpacked by "7z x" into a new
// folder, alone and followed by "sync -f" (the restore puts what it wrote on disk; 7z does not).
// Wall-clock time, since 7z runs as its own process, and the processor time of each side
// (7z's process included); pin the run to one core (taskset -c N) for figures that compare.
// Run: build/bin/backup_bench  (the folder goes to a temporary folder under $TMPDIR). With
// REPORT_PEER_AGENCIES=<folder> the quote folder is instead a copy of the sample agency's
// <folder>/<BACKUP_BENCH_QUOTES, default 100000>/Data/Quotes (made by the sample agency maker).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/BackupWorkU.h"
#include "backup/RestoreWorkU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "engine/CodeBase.h"
#include "platform/MessageService.h"

namespace fs = std::filesystem;

namespace {

const FIELD4INFO kFields[] = {{"NAME", 'C', 30, 0},  {"ADDRESS", 'C', 40, 0}, {"CITY", 'C', 20, 0},
                              {"KEYNO", 'N', 10, 0}, {"DUE", 'D', 8, 0},      {"AMOUNT", 'N', 12, 2},
                              {"NOTE", 'C', 60, 0},  {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {
    {"NAMETAG", "NAME", nullptr, 0, 0}, {"KEYTAG", "KEYNO", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
const char* kCities[] = {"Springfield", "Riverton", "Lakeside", "Fairview", "Greenville", "Madison"};
const char* kStreets[] = {"Main Street", "Oak Avenue", "Elm Road", "Maple Drive", "Cedar Lane"};

struct TFolder {
    TFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/backupbench-XXXXXX";
        if (!::mkdtemp(t.data())) std::abort();
        Path = t + "/";
        if (const char* agencies = std::getenv("REPORT_PEER_AGENCIES"); agencies && *agencies) {
            const char* quotes = std::getenv("BACKUP_BENCH_QUOTES");
            const fs::path sample = fs::path(agencies) / (quotes && *quotes ? quotes : "100000") / "Data" / "Quotes";
            if (!fs::is_directory(sample)) {
                std::fprintf(stderr, "No sample agency's quote folder at %s\n", sample.c_str());
                std::abort();
            }
            fs::copy(sample, Path + "Quotes", fs::copy_options::recursive);
        } else {
            Generate();
        }
        for (const auto& e : fs::recursive_directory_iterator(Path + "Quotes"))
            if (e.is_regular_file()) Bytes += static_cast<int64_t>(e.file_size());
    }
    ~TFolder() { fs::remove_all(Path); }
    // About 40 MB of tables of generated clients.
    void Generate() {
        fs::create_directories(Path + "Quotes/Auto");
        CODE4* cb = code4initP();
        code4safety(cb, 0);
        long key = 0;
        for (const char* table :
             {"Quotes/Client.dbf", "Quotes/Quote.dbf", "Quotes/Auto/Drivers.dbf", "Quotes/Auto/Vehicles.dbf"}) {
            DATA4* d = d4create(cb, (Path + table).c_str(), kFields, kTags);
            if (!d || d4lockAll(d) != 0) std::abort();
            char text[64];
            for (long i = 0; i < 40000; ++i, ++key) {
                d4appendBlank(d);
                const unsigned long x = static_cast<unsigned long>(key) * 2654435761ul % 1000003ul;
                std::snprintf(text, sizeof text, "Client %lu %c", x, static_cast<char>('A' + x % 26));
                f4assign(d4field(d, "NAME"), text);
                std::snprintf(text, sizeof text, "%lu %s", x % 9000 + 1, kStreets[x % 5]);
                f4assign(d4field(d, "ADDRESS"), text);
                f4assign(d4field(d, "CITY"), kCities[x % 6]);
                f4assignLong(d4field(d, "KEYNO"), key);
                std::snprintf(text, sizeof text, "%04lu%02lu%02lu", 1990 + x % 35, 1 + x % 12, 1 + x % 28);
                f4assign(d4field(d, "DUE"), text);
                f4assignDouble(d4field(d, "AMOUNT"), static_cast<double>(x % 100000) / 7.0);
                f4assign(d4field(d, "NOTE"), i % 3 ? "" : "Renewal quoted, waiting on the signed application");
            }
            d4unlock(d);
            d4close(d);
        }
        code4initUndo(cb);
    }
    std::string Path;
    int64_t Bytes = 0;
};

TFolder& Folder() {
    static TFolder folder;
    return folder;
}

// Processor seconds used so far by this process (all its threads) or by its waited-for children.
double ProcessorSeconds(int Who) {
    rusage use{};
    ::getrusage(Who, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void BM_BackupLibrary(benchmark::State& state) {
    TFolder& f = Folder();
    const std::string archive = f.Path + "ours.zip";
    double processor = 0;
    for (auto _ : state) {
        const double before = ProcessorSeconds(RUSAGE_SELF);
        CreateZipFromFolder(archive, f.Path + "Quotes/", "bench-pw", kBackupCompressionLevel);
        processor += ProcessorSeconds(RUSAGE_SELF) - before;
    }
    state.SetBytesProcessed(state.iterations() * f.Bytes);
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
    state.counters["folder_MB"] = static_cast<double>(f.Bytes) / 1e6;
    state.counters["processor_ms"] = processor * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BackupLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_7z(benchmark::State& state) {
    TFolder& f = Folder();
    const std::string archive = f.Path + "by7z.zip";
    const std::string command =
        "cd '" + f.Path + "Quotes' && 7z a -tzip -mem=AES256 -p'bench-pw' '" + archive + "' . >/dev/null";
    double processor = 0;
    for (auto _ : state) {
        fs::remove(archive);
        const double before = ProcessorSeconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0) state.SkipWithError("7z failed");
        processor += ProcessorSeconds(RUSAGE_CHILDREN) - before;
    }
    state.SetBytesProcessed(state.iterations() * f.Bytes);
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
    state.counters["processor_ms"] = processor * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_7z)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The archive both restore cases read: the backup library's, made once.
const std::string& RestoreArchive() {
    static const std::string archive = [] {
        TFolder& f = Folder();
        const std::string path = f.Path + "restore.zip";
        CreateZipFromFolder(path, f.Path + "Quotes/", "bench-pw", kBackupCompressionLevel);
        WriteArchivePasswords(f.Path, kQuotesBackupGroup, {"bench-pw"});
        return path;
    }();
    return archive;
}

void BM_RestoreLibrary(benchmark::State& state) {
    TFolder& f = Folder();
    const std::string& archive = RestoreArchive();
    TConsoleMessageService messages;
    SetMessageService(&messages);
    double processor = 0;
    for (auto _ : state) {
        TInlineWorkWindow window;
        TRestoreBackupWork work(window);
        const double before = ProcessorSeconds(RUSAGE_SELF);
        if (work.StartRestore(archive, f.Path, "bench") != hlRestoreOK) state.SkipWithError("the restore failed");
        processor += ProcessorSeconds(RUSAGE_SELF) - before;
        state.PauseTiming();
        if (!work.KeptFolder().empty()) fs::remove_all(work.KeptFolder());
        state.ResumeTiming();
    }
    SetMessageService(nullptr);
    state.SetBytesProcessed(state.iterations() * f.Bytes);
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
    state.counters["processor_ms"] = processor * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RestoreLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// 7z x of the restore's archive into a new folder, followed by "sync -f" on it when Sync.
void BM_7zExtract(benchmark::State& state, bool Sync) {
    TFolder& f = Folder();
    const std::string& archive = RestoreArchive();
    const std::string target = f.Path + "by7z";
    const std::string command = "7z x -y -p'bench-pw' -o'" + target + "' '" + archive + "' >/dev/null" +
                                (Sync ? " && sync -f '" + target + "'" : "");
    double processor = 0;
    for (auto _ : state) {
        const double before = ProcessorSeconds(RUSAGE_CHILDREN);
        if (std::system(command.c_str()) != 0) state.SkipWithError("7z failed");
        processor += ProcessorSeconds(RUSAGE_CHILDREN) - before;
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.Bytes);
    state.counters["processor_ms"] = processor * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_7zExtract, alone, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_7zExtract, then_sync, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
