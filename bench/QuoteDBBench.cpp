// Saves N personal auto quotes (3 drivers and 3 vehicles each, each with a client of its
// own), loads every one of them, and finds every client's quotes. Counters give the rate
// per quote for each phase; run with two sizes to see that the cost per quote does not
// grow with the folder.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/BenchSupport.h"
#include "bench/BenchQuotes.h"

namespace {

void BM_SaveLoadFindAutoQuotes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TQuoteFixture fx;
        TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
        std::vector<int32_t> ids, clients;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            auto q = BenchAutoQuote(i);
            db.SaveQuote(*q);
            ids.push_back(q->QuoteInformation().QuoteID());
            clients.push_back(q->Client().ClientID());
        }
        const double save = Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        for (int32_t id : ids) benchmark::DoNotOptimize(db.LoadQuote(id));
        const double load = Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        for (int32_t c : clients) {
            std::vector<std::unique_ptr<TQuoteInfo>> quotes;
            db.GetClientQuotes(c, quotes);
            if (quotes.size() != 1) state.SkipWithError("client quotes not found");
        }
        const double find = Seconds(t0);
        state.counters["saves_per_s"] = n / save;
        state.counters["loads_per_s"] = n / load;
        state.counters["finds_per_s"] = n / find;
    }
}
BENCHMARK(BM_SaveLoadFindAutoQuotes)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
