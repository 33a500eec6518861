// Shipped reports over 100,000 quotes of 25,000 clients through the report engine, side by
// side with the equivalent SQL through SQLite 3 over the same rows (loaded from the dBASE
// tables into a SQLite file with no index but the automatic one), with the ratio report /
// SQLite printed for every case (below 1.0: the report engine is faster).
//
//   detail        "Quotes by Line of Business" of the snapshot shown as details: every quote
//                 with its client, 20 columns, codes turned into titles, sorted by line of
//                 business with group totals; SQL: join + CASE + ORDER BY, every column read
//   summary       the same report as the snapshot stores it (counts per line);
//                 SQL: join + GROUP BY
//   date, detail  "Quotes by Carrier" (saved this year), sorted by carrier with totals;
//                 SQL: join + WHERE on the date + ORDER BY
//   date, summary "Written Quotes This Year" as a summary
//
// The report side counts everything a user waits for: the report made from its definitions,
// the stored query loaded, the run, the rows and every row's text. Both processor time of
// the thread and elapsed time are shown, each the median of the runs (3 by default).
// Run: build/bin/report_peer_bench [--runs N]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "reports/LdrStoredReports.h"
#include "reports/tests/ReportFixture.h"

namespace {

constexpr int kClients = 25000;
constexpr int kQuotes = 100000;

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "report_peer_bench: %s\n", What.c_str());
    std::exit(1);
}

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
    F.AddCompany("1", "Acme Mutual");
    F.AddCompany("2", "Beacon");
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
        t.SetIntegerField(rnd(6) * 2 % 11, "LOB");
        const TDateTime saved = F.Today - rnd(730);
        t.SetStringField(FormatDateTime("yyyymmdd", saved), "SaveDate");
        t.SetStringField(FormatDateTime("yyyymmdd", saved), "EffDate");
        t.SetStringField(rnd(9) ? FormatDateTime("yyyymmdd", saved + 365) : std::string(), "ExpDate");
        t.SetStringField(i % 2 ? "MA" : "NH", "State");
        t.SetStringField(companies[rnd(8)], "Company");
        t.SetStringField(rnd(2) ? "P-" + std::to_string(i) : "", "PolicyNum");
        t.SetStringField("Quote " + std::to_string(i), "Desc");
        t.SetIntegerField(rnd(3), "AgencyCont");
        t.SetIntegerField(rnd(3), "MK_WRITTEN");
        t.SetIntegerField(rnd(3), "MK_CARRIER");
        t.SetIntegerField(rnd(2) ? 5 : 21, "MK_SOURCE");
        t.SetIntegerField(rnd(3) ? 0 : 7, "MK_DECLINE");
    });
}

// ---------------------------------------------------------------- SQLite side

void Exec(sqlite3* DB, const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(DB, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string e = err ? err : "?";
        sqlite3_free(err);
        Fail(Sql + ": " + e);
    }
}

const char* const kClientFields[] = {"ClientID", "Last", "First", "Company", "City", "State", "Phone"};
const char* const kQuoteFields[] = {"QuoteID",    "CustID",     "LOB",        "SaveDate",  "EffDate",
                                    "ExpDate",    "State",      "Company",    "PolicyNum", "Desc",
                                    "AgencyCont", "MK_WRITTEN", "MK_CARRIER", "MK_SOURCE", "MK_DECLINE"};

// Copies a dBASE table row by row into a SQLite table of the same name: numbers as
// integers, everything else as trimmed text (dates as CCYYMMDD).
template <size_t N>
void CopyTable(sqlite3* DB, TCBDatabase& Engine, const std::string& Folder, const std::string& File,
               const std::string& Name, const char* const (&Fields)[N]) {
    int32_t alias = 0;
    TCBTable* t = Engine.AddTable(File, Folder, true, alias);
    std::string create = "CREATE TABLE " + Name + " (", insert = "INSERT INTO " + Name + " VALUES (";
    std::vector<bool> numeric;
    for (size_t i = 0; i < N; ++i) {
        const TFieldInfo* info = t->GetFieldInfoByName(Fields[i]);
        if (!info) Fail(Name + " has no " + Fields[i]);
        numeric.push_back(info->FType == 'N');
        create += std::string(i ? ", " : "") + Fields[i] + (numeric.back() ? " INTEGER" : " TEXT");
        insert += i ? ", ?" : "?";
    }
    Exec(DB, create + ")");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(DB, (insert + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(DB));
    Exec(DB, "BEGIN");
    for (t->First(); !t->Eof(); t->Next()) {
        if (t->RecordDeleted()) continue;
        for (size_t i = 0; i < N; ++i) {
            const int at = static_cast<int>(i) + 1;
            if (numeric[i]) {
                sqlite3_bind_int64(st, at, t->GetIntegerField(Fields[i]));
            } else {
                const std::string v = Trim(t->GetStringField(Fields[i]));
                sqlite3_bind_text(st, at, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(DB));
        sqlite3_reset(st);
    }
    Exec(DB, "COMMIT");
    sqlite3_finalize(st);
    Engine.RemoveTable(alias);
}

std::string Quoted(const std::string& S) {
    std::string out = "'";
    for (char c : S) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The titles of a pick list as a CASE over the stored code (the code itself when none).
std::string TitleCase(TLdrPickListManager& Lists, int List, const std::string& Column) {
    const TLdrPickList* l = Lists.GetPickList(List);
    std::string s = "CASE " + Column;
    for (const TLdrPickListItem& i : l->Items) s += " WHEN " + Quoted(i.Key) + " THEN " + Quoted(i.Title);
    return s + " ELSE " + Column + " END";
}

std::string DateText(const std::string& Column) {
    return "CASE WHEN " + Column + " = '' THEN ' ' ELSE substr(" + Column + ",5,2)||'/'||substr(" + Column +
           ",7,2)||'/'||substr(" + Column + ",1,4) END";
}

struct TSqlCase {
    std::string Sql;
};

// Steps through every row and reads every column as text, as a program showing them would.
size_t RunSql(sqlite3* DB, const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(DB, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(DB));
    size_t rows = 0, bytes = 0;
    const int columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c)
            if (const unsigned char* t = sqlite3_column_text(st, c))
                bytes += std::char_traits<char>::length(reinterpret_cast<const char*>(t));
    }
    if (rc != SQLITE_DONE) Fail(sqlite3_errmsg(DB));
    sqlite3_finalize(st);
    return bytes ? rows : rows;
}

// ---------------------------------------------------------------- report side

struct TCase {
    const char* Name;
    int Kind;           // stored-report file
    const char* Title;  // stored report
    int Summary;        // -1 as stored, 0 details, 1 summary
    std::string Sql;
};

size_t RunReport(TReportFixture& F, const TCase& C, size_t& Rows) {
    TStoredReports stored(F.Folders.QueryPath, C.Kind);
    stored.OpenFile();
    TStoredReportInfo found;
    for (int cat = 1; cat <= 4 && found.QueryID == 0; ++cat)
        for (const auto& sub : stored.ListSubCategories(cat))
            for (const auto& info : stored.ListReports(cat, sub.SubCategoryID))
                if (info.Title == C.Title) found = info;
    if (found.QueryID == 0) Fail(std::string("no stored report ") + C.Title);
    const double c0 = CpuSeconds();
    auto report = F.NewReport();
    if (!stored.LoadQuery(found, *report)) Fail(std::string("cannot load ") + C.Title);
    if (C.Summary >= 0) report->SummaryMode = C.Summary == 1;
    const double c1 = CpuSeconds();
    if (!report->Execute()) Fail(C.Title + std::string(": ") + report->LastError());
    const double c2 = CpuSeconds();
    if (!report->BuildResults()) Fail(C.Title + std::string(": ") + report->LastError());
    if (std::getenv("REPORT_PEER_STAGES"))
        std::printf("  %s: definitions %.4f, run %.4f, results %.4f\n", C.Name, c1 - c0, c2 - c1, CpuSeconds() - c2);
    size_t bytes = 0;
    for (const TLdrResultRow& r : report->Rows()) bytes += r.Text.size();
    Rows = report->Rows().size();
    return static_cast<size_t>(report->MatchCount()) + (bytes ? 0 : 0);
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);

    TReportFixture F;
    BuildAgency(F);
    TTestTempFolder sqlDir("reportpeer");
    sqlite3* db = nullptr;
    if (sqlite3_open((sqlDir.Path() + "/agency.db").c_str(), &db) != SQLITE_OK) Fail("cannot open SQLite");
    Exec(db, "PRAGMA synchronous=OFF");
    CopyTable(db, *F.ReportDB, F.Folders.QuotePath, "Client.DBF", "client", kClientFields);
    CopyTable(db, *F.ReportDB, F.Folders.QuotePath, "Quote.DBF", "quote", kQuoteFields);

    TLdrPickListManager& L = *F.PickLists;
    const std::string lob = TitleCase(L, 1, "q.LOB");
    const std::string columns = "c.Last, c.First, c.Company, c.City, c.State, c.Phone, q.QuoteID, " +
                                DateText("q.SaveDate") + ", " + lob + ", q.State, q.Company, q.PolicyNum, " +
                                DateText("q.EffDate") + ", " + DateText("q.ExpDate") + ", " +
                                TitleCase(L, 4, "q.AgencyCont") + ", " + TitleCase(L, 3, "q.MK_WRITTEN") + ", " +
                                TitleCase(L, 6, "q.MK_CARRIER") + ", " + TitleCase(L, 8, "q.MK_SOURCE") + ", " +
                                TitleCase(L, 9, "q.MK_DECLINE") + ", q.Desc";
    int y = 0, m = 0, d = 0;
    DecodeDate(F.Today, y, m, d);
    const std::string yearStart = Quoted(std::to_string(y * 10000 + 101));
    std::string writtenYes;
    for (const TLdrPickListItem& i : L.GetPickList(3)->Items)
        if (i.Title == "Yes") writtenYes = i.Key;
    const std::string join = " FROM quote q JOIN client c ON c.ClientID = q.CustID";

    const std::vector<TCase> cases = {
        {"detail: Quotes by Line of Business", rkSnapshot, "Quotes by Line of Business", 0,
         "SELECT " + columns + join + " ORDER BY upper(" + lob + ")"},
        {"summary: Quotes by Line of Business", rkSnapshot, "Quotes by Line of Business", -1,
         "SELECT " + lob + " AS t, count(*)" + join + " GROUP BY t ORDER BY upper(t)"},
        {"date, detail: Quotes by Carrier", rkStandard, "Quotes by Carrier", -1,
         "SELECT " + columns + join + " WHERE q.SaveDate >= " + yearStart + " ORDER BY upper(q.Company)"},
        {"date, summary: Written Quotes This Year", rkStandard, "Written Quotes This Year", 1,
         "SELECT q.Company AS t, count(*)" + join + " WHERE q.SaveDate >= " + yearStart +
             " AND q.MK_WRITTEN = " + writtenYes + " GROUP BY upper(t) ORDER BY upper(t)"},
    };

    std::printf("SQLite %s; %d clients, %d quotes; %d run(s), medians in seconds\n\n", sqlite3_libversion(), kClients,
                kQuotes, runs);
    std::printf("%-42s %8s %8s %7s   %8s %8s %7s   %s\n", "report (processor time | elapsed)", "report", "SQLite",
                "ratio", "report", "SQLite", "ratio", "rows");
    for (const TCase& c : cases) {
        std::vector<double> rc, re, sc, se;
        size_t rows = 0, matches = 0, sqlRows = 0;
        for (int r = 0; r < runs; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            double c0 = CpuSeconds();
            matches = RunReport(F, c, rows);
            rc.push_back(CpuSeconds() - c0);
            re.push_back(Seconds(t0));
            t0 = std::chrono::steady_clock::now();
            c0 = CpuSeconds();
            sqlRows = RunSql(db, c.Sql);
            sc.push_back(CpuSeconds() - c0);
            se.push_back(Seconds(t0));
        }
        const double a = Median(rc), b = Median(sc), e1 = Median(re), e2 = Median(se);
        std::printf("%-42s %8.4f %8.4f %6.2fx   %8.4f %8.4f %6.2fx   %zu matches, %zu rows; SQLite %zu rows\n", c.Name,
                    a, b, a / b, e1, e2, e1 / e2, matches, rows, sqlRows);
    }
    sqlite3_close(db);
    return 0;
}
