// The results window over a detail report of 100,000 quotes (every quote, sorted by carrier
// with group totals): opening it (run, rows, first page in view, with its progress window)
// and paging with "Next Page" to the last page, each page painted as far as the window
// shows it; the process's peak memory by then. The three are printed against their
// targets at the end. Then the report engine alone over the same
// report, without a progress event, with one every 500 records (what the windows use) and
// with one every record, to show what the progress reports cost. Offscreen; one
// iteration, the figures as counters.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/MessageService.h"
#include "reports/tests/ReportFixture.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fLdrProgress.h"

namespace {

// Counts the engine's reports and hands them on to the window, when there is one.
class TCountingProgress : public TSilentProgress {
public:
    TCountingProgress(int64_t& Calls, IProgress* Window) : FCalls(Calls), FWindow(Window) {}
    void SetRange(int Total) override {
        TSilentProgress::SetRange(Total);
        if (FWindow) FWindow->SetRange(Total);
    }
    void SetLabel(const std::string& Text) override {
        if (FWindow) FWindow->SetLabel(Text);
    }
    void SetPosition(int Done) override {
        ++FCalls;
        TSilentProgress::SetPosition(Done);
        if (FWindow) FWindow->SetPosition(Done);
    }
    void ProcessMessages() override {
        if (FWindow) FWindow->ProcessMessages();
    }
    bool CancelRequested() const override { return FWindow && FWindow->CancelRequested(); }

private:
    int64_t& FCalls;
    IProgress* FWindow;
};

// The process's peak resident memory so far, in MB (VmHWM).
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct TWindowFigures {
    double OpenSeconds = -1, LastPageSeconds = -1, PeakMb = -1;
    int Rows = 0, Pages = 0;
} Figures;

// LEDROW_BENCH_QUOTES sets a smaller count (e.g. for a run under callgrind).
int Quotes() {
    const char* n = std::getenv("LEDROW_BENCH_QUOTES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}

void BM_ResultsWindowOpenAndPageToEnd(benchmark::State& state) {
    TTestTempFolder queryDir("ldrbench");
    const std::string query = queryDir.Path() + "/Query/";
    std::filesystem::copy(TReportFixture::ShippedQueryPath(), query, std::filesystem::copy_options::recursive);
    TReportFixture F(query);
    F.Done();
    const int kQuotes = Quotes();
    const char* companies[] = {"Acme", "Beacon", "Cobalt Mutual", "Delta", "Everest", "Fjord", "Granite"};
    Fill(F.Quotes.DB(), F.Folders.QuotePath, "Client.DBF", kQuotes / 4, [&](TCBTable& t, int i) {
        t.SetIntegerField(i + 1, "ClientID");
        t.SetStringField("Last" + std::to_string(i), "Last");
        t.SetStringField("First" + std::to_string(i % 97), "First");
    });
    Fill(F.Quotes.DB(), F.Folders.QuotePath, "Quote.DBF", kQuotes, [&](TCBTable& t, int i) {
        t.SetIntegerField(1 + i, "QuoteID");
        t.SetIntegerField(1 + i % (kQuotes / 4), "CustID");
        t.SetIntegerField(i % 3 * 2, "LOB");
        t.SetStringField("20260310", "SaveDate");
        t.SetStringField(companies[i % 7], "Company");
        t.SetIntegerField(i % 3, "MK_WRITTEN");
    });
    TRecordingMessageService messages;
    SetMessageService(&messages);
    for (auto _ : state) {
        TReportController controller(F.Folders, nullptr);
        const TDateTime today = F.Today;
        controller.Clock = [today] { return today; };
        auto report = controller.NewReport({});
        report->SetSortFields(TReportFixture::FieldOf(*report, "Quote", "Company"), nullptr);
        const auto start = std::chrono::steady_clock::now();
        TfrmLdrOutput* w = controller.ShowOutput(std::move(report), true);
        QApplication::processEvents();
        const double openSeconds = Seconds(start);
        const auto paging = std::chrono::steady_clock::now();
        int pages = 1;
        // LEDROW_BENCH_DUMP names a folder for a PNG of every page (to compare drawings).
        const char* dump = std::getenv("LEDROW_BENCH_DUMP");
        auto save = [&] {
            if (auto* page = dump ? w->findChild<QWidget*>("imgReport") : nullptr)
                page->grab().save(QString("%1/page%2.png").arg(dump).arg(pages));
        };
        save();
        for (;;) {
            const TLdrReportRegion* next = nullptr;
            for (const TLdrReportRegion& r : w->Canvas().Regions())
                if (r.Kind == rkPageLink && r.Text == "Next Page") next = &r;
            if (!next) break;
            const QPoint at = next->Rect.center();
            w->HandleClick(at.x(), at.y());
            // The page as the user sees it: painted where the window shows it.
            QApplication::processEvents();
            ++pages;
            save();
        }
        const double pageSeconds = Seconds(paging);
        Figures = {openSeconds, pageSeconds, PeakMegabytes(), static_cast<int>(w->Report().Rows().size()), pages};
        state.counters["peak_mb"] = Figures.PeakMb;
        state.counters["rows"] = static_cast<double>(w->Report().Rows().size());
        state.counters["open_s"] = openSeconds;
        state.counters["pages"] = pages;
        state.counters["page_to_end_s"] = pageSeconds;
        state.counters["ms_per_page"] = pages > 1 ? pageSeconds * 1000 / (pages - 1) : 0;
        state.counters["page_height_px"] = w->PageSize().height();
        messages.answers.push_back(false);
        w->close();
        QApplication::processEvents();
        // LEDROW_BENCH_WINDOW_ONLY leaves the engine rounds out (for a profile of the window).
        if (std::getenv("LEDROW_BENCH_WINDOW_ONLY")) continue;

        // The engine alone: Execute and BuildResults, without a progress event, with a bare
        // one every 500 records or every record (what the engine's calls cost), and with the
        // progress window itself every 500 or every 20 records (what showing costs). The
        // variants take turns, so a busy machine weighs on each alike; the best of three
        // rounds counts.
        struct TVariant {
            const char* Name;
            int Interval;
            bool Window;
            double Best = 1e9;
            int64_t Calls = 0;
        } variants[] = {{"engine_s", 0, false},
                        {"engine_event500_s", TLdrReport::kDefaultProgressInterval, false},
                        {"engine_event1_s", 1, false},
                        {"engine_window500_s", TLdrReport::kDefaultProgressInterval, true},
                        {"engine_window20_s", 20, true}};
        const int delay = TfrmLdrProgress::ShowDelayMs;
        TfrmLdrProgress::ShowDelayMs = 0;
        for (int round = 0; round < 3; ++round) {
            for (TVariant& v : variants) {
                auto r = controller.NewReport({});
                r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
                r->OutputCategories().DisableAllButRequired();
                std::unique_ptr<TfrmLdrProgress> window;
                v.Calls = 0;
                if (v.Window) window = std::make_unique<TfrmLdrProgress>();
                TCountingProgress counting(v.Calls, window.get());
                if (v.Window || v.Interval > 0) r->SetProgress(&counting, v.Interval);
                const auto t = std::chrono::steady_clock::now();
                if (!r->Execute() || !r->BuildResults()) state.SkipWithError(r->LastError().c_str());
                v.Best = std::min(v.Best, Seconds(t));
            }
        }
        // One step of the progress window on its own (label, bar, a turn of the event loop).
        {
            TfrmLdrProgress window;
            constexpr int kSteps = 2000;
            window.SetRange(kSteps * 50);
            const auto t = std::chrono::steady_clock::now();
            for (int i = 0; i < kSteps; ++i) {
                window.SetLabel(ProgressText({TLdrProgress::psReading, i * 50LL, kSteps * 50LL}));
                window.SetPosition(i * 50);
                window.ProcessMessages();
            }
            state.counters["window_step_us"] = Seconds(t) * 1e6 / kSteps;
        }
        TfrmLdrProgress::ShowDelayMs = delay;
        for (const TVariant& v : variants) state.counters[v.Name] = v.Best;
        state.counters["calls500"] = static_cast<double>(variants[1].Calls);
        state.counters["calls1"] = static_cast<double>(variants[2].Calls);
        state.counters["calls20"] = static_cast<double>(variants[4].Calls);
    }
    SetMessageService(nullptr);
}

}  // namespace

BENCHMARK(BM_ResultsWindowOpenAndPageToEnd)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (Figures.OpenSeconds >= 0) {
        auto line = [](const char* What, double Value, const char* Unit, double Target) {
            std::printf("%-44s %8.2f %-2s (target < %g %s: %s)\n", What, Value, Unit, Target, Unit,
                        Value < Target ? "met" : "NOT met");
        };
        std::printf("Results window, %d rows, %d pages:\n", Figures.Rows, Figures.Pages);
        line("open (run, rows, first page in view)", Figures.OpenSeconds, "s", 1.0);
        line("last page (Next Page from the first)", Figures.LastPageSeconds, "s", 2.0);
        line("peak memory of the process by then", Figures.PeakMb, "MB", 150.0);
    }
    return 0;
}
