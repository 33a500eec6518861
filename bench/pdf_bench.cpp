// Loads and writes a 100-page form with 500 fields, and times qpdf rewriting the same file
// (a process start included) for comparison.
#include "pdffill/PDFDocument.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Makes a private temporary folder, generates the form fixture in it, and removes the folder with
// everything written there when destroyed.
class BenchFiles {
public:
    BenchFiles() {
        const char* base = std::getenv("TMPDIR");
        // TMPDIR is used only when it is set and non-empty, otherwise /tmp; mkdtemp fills in the
        // six X characters in place, so the pattern string becomes the folder's path.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pdfbenchXXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        Dir = pattern;
        Input = Dir + "/form.pdf";
        std::string cmd = std::string("/usr/bin/python3 '") + PDF_BENCH_FIXTURE + "' '" + Input + "'";
        // Any nonzero exit of the fixture script aborts construction with the command in the
        // message.
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture failed: " + cmd);
    }
    ~BenchFiles() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Dir, Input;
};

BenchFiles& Files() {
    // Built on the first call and shared by all three benchmarks; the folder lives until static
    // destruction at program exit.
    static BenchFiles files;
    return files;
}

void BM_PdfLoad(benchmark::State& state) {
    for (auto _ : state) {
        TpfPDFDocument doc;
        doc.LoadFromFile(Files().Input);
        // Using the page count keeps the load from being optimised away.
        benchmark::DoNotOptimize(doc.PageCount());
    }
}

void BM_PdfLoadAndWrite(benchmark::State& state) {
    // Every iteration overwrites the same output file.
    const std::string out = Files().Dir + "/ours.pdf";
    for (auto _ : state) {
        TpfPDFDocument doc;
        doc.ShowSetupDialog = false;
        doc.LoadFromFile(Files().Input);
        doc.SaveToFile(out, 2);
    }
}

void BM_QpdfRewrite(benchmark::State& state) {
    // The tool runs through the shell on each iteration, so process start-up is inside its timing;
    // a nonzero exit marks the benchmark as failed.
    const std::string cmd = "qpdf '" + Files().Input + "' '" + Files().Dir + "/qpdf.pdf'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("qpdf failed");
}

BENCHMARK(BM_PdfLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfLoadAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpdfRewrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
