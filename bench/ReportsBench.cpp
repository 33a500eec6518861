// The shipped report "Quotes by Carrier" (a relative-date condition on the save date, a
// sort on the carrier with group totals) over 100,000 quotes of 25,000 clients, against a
// plain scan of the same two tables that reads the same fields, tests the same date and
// sorts the same way. Both run in one benchmark run; the counter "ratio" is report time
// over scan time ("cpu_ratio" the same in processor time of the thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "bench/BenchSupport.h"
#include "reports/LdrStoredReports.h"
#include "reports/tests/ReportFixture.h"

namespace {

constexpr int kClients = 25000;
constexpr int kQuotes = 100000;

// The thread's processor time (user and system), steadier than wall time on a busy machine.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BuildAgency(TReportFixture& F) {
    const char* companies[] = {"Acme", "Beacon", "Cobalt Mutual", "Delta", "Everest", "acme", "Fjord", "Granite"};
    const char* lasts[] = {"Adams", "Baker", "Chu", "Diaz", "Evans", "Fox", "Gray", "Hall", "Ito", "Jones"};
    F.AddContact(1, "Sam", "Smith");
    F.AddContact(2, "Jo", "Jones");
    F.Done();
    Fill(F.Quotes.DB(), F.Folders.QuotePath, "Client.DBF", kClients, [&](TCBTable& t, int i) {
        t.SetIntegerField(i + 1, "ClientID");
        t.SetStringField(std::string(lasts[i % 10]) + std::to_string(i), "Last");
        t.SetStringField("First" + std::to_string(i % 97), "First");
        t.SetStringField(i % 3 ? "Boston" : "Salem", "City");
        t.SetStringField(i % 2 ? "MA" : "NH", "State");
        t.SetStringField("(617) 555-" + std::to_string(1000 + i % 9000), "Phone");
    });
    uint32_t seed = 99;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    Fill(F.Quotes.DB(), F.Folders.QuotePath, "Quote.DBF", kQuotes, [&](TCBTable& t, int i) {
        t.SetIntegerField(1000 + i, "QuoteID");
        t.SetIntegerField(1 + (i * 7919) % kClients, "CustID");  // a client's quotes lie apart
        t.SetIntegerField(rnd(5) * 2 % 11, "LOB");
        const TDateTime saved = F.Today - rnd(730);
        t.SetStringField(FormatDateTime("yyyymmdd", saved), "SaveDate");
        t.SetStringField(FormatDateTime("yyyymmdd", saved), "EffDate");
        t.SetStringField(FormatDateTime("yyyymmdd", saved + 365), "ExpDate");
        t.SetStringField(i % 2 ? "MA" : "NH", "State");
        t.SetStringField(companies[rnd(8)], "Company");
        t.SetStringField(rnd(2) ? "P-" + std::to_string(i) : "", "PolicyNum");
        t.SetStringField("Quote " + std::to_string(i), "Desc");
        t.SetIntegerField(rnd(3), "AgencyCont");
        t.SetIntegerField(rnd(3), "MK_WRITTEN");
    });
}

// The plain scan: every client row, every quote row, the same date test, the same fields
// read as text, the matches sorted by carrier ignoring case.
size_t PlainScan(TReportFixture& F, int32_t YearStart) {
    TCBDatabase& db = *F.ReportDB;
    int32_t ca = 0, qa = 0;
    TCBTable* c = db.AddTable("Client.DBF", F.Folders.QuotePath, true, ca);
    TCBTable* q = db.AddTable("Quote.DBF", F.Folders.QuotePath, true, qa);
    std::vector<std::string> clientText(kClients + 1);
    for (c->First(); !c->Eof(); c->Next()) {
        const int32_t id = c->GetIntegerField("ClientID");
        std::string s;
        for (const char* f : {"Last", "First", "Company", "City", "State", "Phone"})
            s += Trim(c->GetStringField(f)) + "\t";
        if (id >= 0 && id <= kClients) clientText[static_cast<size_t>(id)] = s;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (q->First(); !q->Eof(); q->Next()) {
        const std::string saved = q->GetStringField("SaveDate");
        if (std::atoi(saved.c_str()) < YearStart) continue;
        std::string s = clientText[static_cast<size_t>(q->GetIntegerField("CustID"))];
        for (const char* f : {"QuoteID", "LOB", "AgencyCont", "MK_WRITTEN", "MK_CARRIER", "MK_SOURCE", "MK_DECLINE"})
            s += std::to_string(static_cast<long long>(q->GetFloatField(f))) + "\t";
        for (const char* f : {"SaveDate", "EffDate", "ExpDate"}) s += q->GetStringField(f) + "\t";
        for (const char* f : {"State", "Company", "PolicyNum", "Desc"}) s += Trim(q->GetStringField(f)) + "\t";
        rows.emplace_back(UpperCase(Trim(q->GetStringField("Company"))), std::move(s));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    db.RemoveTable(ca);
    db.RemoveTable(qa);
    return rows.size();
}

void BM_StandardReportAgainstPlainScan(benchmark::State& state) {
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);
    TReportFixture F;
    BuildAgency(F);
    TStoredReports stored(F.Folders.QueryPath, rkStandard);
    stored.OpenFile();
    TStoredReportInfo byCarrier;
    for (const auto& info : stored.ListReports(1, 1))
        if (info.Title == "Quotes by Carrier") byCarrier = info;
    int y = 0, m = 0, d = 0;
    DecodeDate(F.Today, y, m, d);
    const int32_t yearStart = y * 10000 + 101;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = CpuSeconds();
        auto report = F.NewReport();
        if (!stored.LoadQuery(byCarrier, *report) || !report->Execute()) {
            state.SkipWithError("the report did not run");
            return;
        }
        const double executeSeconds = Seconds(t0);
        report->BuildResults();
        const double reportSeconds = Seconds(t0);
        const double reportCpu = CpuSeconds() - c0;
        t0 = std::chrono::steady_clock::now();
        c0 = CpuSeconds();
        const size_t scanned = PlainScan(F, yearStart);
        const double scanSeconds = Seconds(t0);
        const double scanCpu = CpuSeconds() - c0;
        if (scanned != static_cast<size_t>(report->MatchCount())) {
            state.SkipWithError("report and scan disagree");
            return;
        }
        state.counters["matches"] = static_cast<double>(scanned);
        state.counters["report_s"] = reportSeconds;
        state.counters["execute_s"] = executeSeconds;
        state.counters["scan_s"] = scanSeconds;
        state.counters["ratio"] = reportSeconds / scanSeconds;
        state.counters["cpu_ratio"] = reportCpu / scanCpu;
    }
}
BENCHMARK(BM_StandardReportAgainstPlainScan)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
