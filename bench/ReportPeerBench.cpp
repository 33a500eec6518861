// Shipped reports over sample agencies of 10,000, 100,000 and 300,000 quotes through the report
// engine, side by side with the same work as SQL through SQLite 3 over the same rows, with the
// ratio report / SQLite for processor time and for peak memory.
//
// The agencies are the suite's own tables, made by the sample agency maker (every table and
// production index the programs use) and kept under the build folder for the next run. SQLite
// holds a copy of every row of every quote table (numbers as integers or reals, dates as
// CCYYMMDD, flags as T/F, texts trimmed) with one index per production tag of the table.
//
// Each measurement is a process of its own (this program started again), so its peak memory
// is its own: processor time is counted from before the tables are opened (the report writer's
// definitions, pick lists and tables; SQLite's database file) to the last row read as text;
// memory is the process's peak resident size, and its growth over what the process held
// before the work began. Medians of the runs (3 by default).
//
//   the 14 standard reports  each as shipped, in detail (its relative dates, its items on
//                            the quote, driver, violation, vehicle, property and loss tables,
//                            its sort field with group totals, every column of the client and
//                            the quote); SQL: the join, WHERE (EXISTS for a child table's
//                            items) and ORDER BY on the sort field, codes turned into titles.
//                            Rows compared: the report's matching rows / SQLite's rows.
//   the snapshot's summaries by line of business, agency contact and carrier (counts per
//                            group); SQL: join + GROUP BY. Rows compared: the groups.
//   Snapshot, All Dates      the "State of the Agency" window's 14 reports for "All Dates" and
//                            "All Quotes"; SQL: the 14 counts and group counts
//   Quotes by Client, first page
//                            the report through the results window (its progress window,
//                            offscreen) to its first page drawn; SQL: the detail's query, its
//                            first kPageRows rows
//
// SQLite's statements are made by the parent from the report writer's definitions and handed
// to SQLite's process in a file: neither its time nor its memory holds those definitions.
//
// REPORT_PEER_STAGES=1 also prints where the report's time goes (definitions and tables, run,
// results) and the resident memory after each stage. REPORT_PEER_DUMP=file has a measured
// report write its rows there (object|text a line; the snapshot: its totals and its lists'
// lines), to compare two builds' results.
// Run: build/bin/report_peer_bench [--runs N] [--sizes 10000,100000,300000] [--cases key,key];
// the agencies lie in build/bench-agencies/ (REPORT_PEER_AGENCIES: another folder).
// Without --sizes: 10,000 and 100,000 quotes, and 300,000 too when REPORT_PEER_300K=1 (the
// first run makes that agency, which takes a few minutes).
#include <sqlite3.h>
#include <QApplication>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/FixedFolders.h"
#include "reports/LdrStoredReports.h"
#include "reports/LedrowObjs.h"
#include "reports/ledrow/SampleAgency.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fSnapshot.h"
#include "tables/Cbdb.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "report_peer_bench: %s\n", What.c_str());
    std::exit(1);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A line of /proc/self/status in kB (VmHWM: peak resident size, VmRSS: resident now).
long StatusKb(const char* Key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(Key);
    while (std::getline(status, line))
        if (line.compare(0, n, Key) == 0) return std::atol(line.c_str() + n + 1);
    return 0;
}

// REPORT_PEER_AGENCIES names another folder for them (another build's, say).
std::string AgencyRoot(int Quotes) {
    const char* other = std::getenv("REPORT_PEER_AGENCIES");
    return std::string(other && *other ? other : TESS_BENCH_AGENCIES) + "/" + std::to_string(Quotes) + "/";
}

TLdrFolders FoldersOf(const std::string& Root) {
    // As the report writer is started on an agency folder: the query folder beside the program.
    TLdrFolders f = TLdrFolders::ForAppPath(ProgramFolder());
    f.AppPath = Root;
    f.DataPath = Root + "Data/";
    f.QuotePath = f.DataPath + "Quotes/";
    f.UserQueryPath = Root + "User/";
    return f;
}

// ---------------------------------------------------------------- the agencies

void Exec(sqlite3* DB, const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(DB, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string e = err ? err : "?";
        sqlite3_free(err);
        Fail(Sql + ": " + e);
    }
}

// Copies every row of a dBASE table into a SQLite table of the same name, with an index for
// each tag of its production index (on the tag's fields, or on upper() of a field the tag
// upper-cases).
void CopyTable(sqlite3* DB, TCBDatabase& Engine, const std::string& Folder, const std::string& File) {
    const std::string name = LowerCase(fs::path(File).stem().string());
    int32_t alias = 0;
    TCBTable* t = Engine.AddTable(File, Folder, true, alias);
    std::vector<const TFieldInfo*> fields;
    std::string create = "CREATE TABLE " + name + " (", insert = "INSERT INTO " + name + " VALUES (";
    for (const auto& f : t->FieldList()) {
        if (f->FType == 'M' || f->FType == 'B' || f->FType == 'G') continue;
        const char* type = (f->FType == 'N' && f->FDec == 0)      ? " INTEGER"
                           : (f->FType == 'N' || f->FType == 'F') ? " REAL"
                                                                  : " TEXT";
        create += std::string(fields.empty() ? "" : ", ") + "\"" + f->FName + "\"" + type;
        insert += fields.empty() ? "?" : ", ?";
        fields.push_back(f.get());
    }
    Exec(DB, create + ")");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(DB, (insert + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(DB));
    Exec(DB, "BEGIN");
    t->SetSortOrder("");
    for (t->First(); !t->Eof(); t->Next()) {
        if (t->RecordDeleted()) continue;
        for (size_t i = 0; i < fields.size(); ++i) {
            const TFieldInfo& f = *fields[i];
            const int at = static_cast<int>(i) + 1;
            if (f.FType == 'N' && f.FDec == 0) {
                sqlite3_bind_int64(st, at, static_cast<sqlite3_int64>(t->GetFloatField(f.FName)));
            } else if (f.FType == 'N' || f.FType == 'F') {
                sqlite3_bind_double(st, at, t->GetFloatField(f.FName));
            } else {
                const std::string v = Trim(t->GetStringField(f.FName));
                sqlite3_bind_text(st, at, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE) Fail(sqlite3_errmsg(DB));
        sqlite3_reset(st);
    }
    Exec(DB, "COMMIT");
    sqlite3_finalize(st);
    int n = 0;
    for (const auto& tag : t->TagList()) {
        std::string columns;
        const std::string expr = UpperCase(Trim(tag->FExpression));
        for (size_t i = 0; i < tag->FTagFields.size(); ++i) {
            const std::string& field = tag->FTagFields[i];
            const bool upper = expr.find("UPPER(" + UpperCase(field)) != std::string::npos;
            const std::string quoted = "\"" + field + "\"";
            columns += (i ? ", " : "") + (upper ? "upper(" + quoted + ")" : quoted);
        }
        if (!columns.empty())
            Exec(DB, "CREATE INDEX " + name + "_" + std::to_string(++n) + " ON " + name + " (" + columns + ")");
    }
    Engine.RemoveTable(alias);
}

// Makes (once) the sample agency of Quotes quotes and its SQLite copy under the build folder.
void EnsureAgency(int Quotes) {
    const std::string root = AgencyRoot(Quotes);
    if (fs::exists(root + "complete")) return;
    fs::remove_all(root);
    fs::create_directories(root);
    std::fprintf(stderr, "making a sample agency of %d quotes in %s ...\n", Quotes, root.c_str());
    TSampleAgencyResult made;
    std::string error;
    if (!MakeSampleAgency(root, ProgramFolder(), Quotes, made, error)) Fail("sample agency: " + error);
    sqlite3* db = nullptr;
    if (sqlite3_open((root + "agency.db").c_str(), &db) != SQLITE_OK) Fail("cannot make the SQLite copy");
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA journal_mode=OFF");
    {
        TCBDatabase engine;
        const std::string quotes = root + "Data/Quotes/";
        for (const auto& e : fs::directory_iterator(quotes))
            if (UpperCase(e.path().extension().string()) == ".DBF")
                CopyTable(db, engine, quotes, e.path().filename().string());
    }
    Exec(db, "ANALYZE");
    sqlite3_close(db);
    std::ofstream(root + "complete") << made.Quotes << " quotes\n";
}

// ---------------------------------------------------------------- SQL

std::string Quoted(const std::string& S) {
    std::string out = "'";
    for (char c : S) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The titles of a pick list as a CASE over the stored code (the code itself when none).
std::string TitleCase(const TLdrPickList* List, const std::string& Column) {
    if (!List || List->Items.empty()) return Column;
    std::string s = "CASE " + Column;
    for (const TLdrPickListItem& i : List->Items) s += " WHEN " + Quoted(i.Key) + " THEN " + Quoted(i.Title);
    return s + " ELSE " + Column + " END";
}

std::string KeyOf(const TLdrPickList* List, const std::string& Title) {
    if (List)
        for (const TLdrPickListItem& i : List->Items)
            if (i.Title == Title) return i.Key;
    Fail("no pick-list title " + Title);
}

std::string DateText(const std::string& Column) {
    return "CASE WHEN " + Column + " = '' THEN ' ' ELSE substr(" + Column + ",5,2)||'/'||substr(" + Column +
           ",7,2)||'/'||substr(" + Column + ",1,4) END";
}

// The columns a report's details show, as SQL over "c" (client) and "q" (quote).
std::string OutputColumns(TLdrReport& R) {
    std::string s;
    for (TLdrTable* t : R.TableOrder()) {
        if (!R.OutputCategories().IsEnabled(t->OutputCategory) || t->Iterative) continue;
        const std::string alias = SameText(t->Name, "Client") ? "c." : SameText(t->Name, "Quote") ? "q." : "";
        if (alias.empty()) Fail("a shown table the SQL does not join: " + t->Name);
        for (const auto& f : t->Fields) {
            if (!f->Output) continue;
            const std::string col = alias + f->Name;
            // A date's pick list holds relative dates, never a stored value.
            const std::string e = f->Type == 'D' ? DateText(col)
                                  : f->Picklist  ? TitleCase(R.PickLists().GetPickList(f->Picklist), col)
                                                 : col;
            s += (s.empty() ? "" : ", ") + e;
        }
    }
    return s;
}

// Steps through every row and reads every column as text, as a program showing them would.
// Steps the statement to its end, or through its first Limit rows (0: every row).
size_t RunSql(sqlite3* DB, const std::string& Sql, size_t& Bytes, size_t Limit = 0) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(DB, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(DB) + (": " + Sql));
    size_t rows = 0;
    const int columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (Limit && rows == Limit) {
            rc = SQLITE_DONE;
            break;
        }
        ++rows;
        for (int c = 0; c < columns; ++c)
            if (const unsigned char* t = sqlite3_column_text(st, c))
                Bytes += std::char_traits<char>::length(reinterpret_cast<const char*>(t));
    }
    if (rc != SQLITE_DONE) Fail(sqlite3_errmsg(DB));
    sqlite3_finalize(st);
    return rows;
}

// The cases: every standard report as shipped (detail), the snapshot's three summaries and
// the snapshot itself. Kind and Title name the stored report (Title empty: the snapshot).
struct TCase {
    const char* Key;
    const char* Label;
    int Kind;
    const char* Title;
};
const TCase kCases[] = {
    {"saved-month", "Quotes Saved This Month", rkStandard, "Quotes Saved This Month"},
    {"lob-year", "Quotes by Line of Business", rkStandard, "Quotes by Line of Business"},
    {"csr-year", "Quotes by Agency Contact", rkStandard, "Quotes by Agency Contact"},
    {"carrier", "Quotes by Carrier", rkStandard, "Quotes by Carrier"},
    {"state", "Quotes by State", rkStandard, "Quotes by State"},
    {"client", "Quotes by Client", rkStandard, "Quotes by Client"},
    {"client-page", "Quotes by Client, first page", rkStandard, "Quotes by Client"},
    {"written", "Written Quotes This Year", rkStandard, "Written Quotes This Year"},
    {"not-written", "Quotes Not Written This Year", rkStandard, "Quotes Not Written This Year"},
    {"expiring", "Policies Expiring from This Month", rkStandard, "Policies Expiring from This Month On"},
    {"expired", "Policies Expired Last Month", rkStandard, "Policies Expired Last Month"},
    {"violations", "Auto Quotes with Violations", rkStandard, "Auto Quotes with Violations"},
    {"hybrid", "Auto Quotes with Hybrid Vehicles", rkStandard, "Auto Quotes with Hybrid Vehicles"},
    {"before-1950", "Homes Built Before 1950", rkStandard, "Homes Built Before 1950"},
    {"losses", "Homes with Prior Losses", rkStandard, "Homes with Prior Losses"},
    {"lob", "Quotes by Line of Business, summary", rkSnapshot, "Quotes by Line of Business"},
    {"csr", "Quotes by Agency Contact, summary", rkSnapshot, "Quotes by Agency Contact"},
    {"carrier-sum", "Quotes by Carrier, summary", rkSnapshot, "Quotes by Carrier"},
    {"snapshot", "Snapshot, All Dates (14 reports)", rkSnapshot, ""},
};

// A case measured to the first page drawn: SQLite's side reads the first kPageRows rows (more
// than a page shows) of the same sorted query.
bool IsPageCase(const std::string& Key) { return Key.size() > 5 && Key.compare(Key.size() - 5, 5, "-page") == 0; }
constexpr size_t kPageRows = 100;

const TCase& CaseOf(const std::string& Key) {
    for (const TCase& c : kCases)
        if (Key == c.Key) return c;
    Fail("no case " + Key);
}

// The SQL of a case; made from the report's own definitions and pick lists (outside the timing).
std::vector<std::string> SqlOf(const std::string& Case, TReportController& C) {
    TLdrReport* probe = nullptr;
    auto report = C.NewReport({});
    probe = report.get();
    probe->OutputCategories().DisableAllButRequired();
    auto list = [&](const char* Table, const char* Field) {
        TLdrField* f = nullptr;
        for (TLdrTable* t : probe->Tables())
            if (SameText(t->Name, Table))
                for (const auto& x : t->Fields)
                    if (SameText(x->Name, Field)) f = x.get();
        if (!f) Fail(std::string("no field ") + Table + "." + Field);
        return probe->PickLists().GetPickList(f->Picklist);
    };
    const std::string join = " FROM quote q JOIN client c ON c.ClientID = q.CustID";
    int y = 0, m = 0, d = 0;
    DecodeDate(Today(), y, m, d);
    const std::string thisYear = "q.SaveDate >= " + Quoted(std::to_string(y * 10000 + 101));
    const std::string thisMonth = " >= " + Quoted(std::to_string(y * 10000 + m * 100 + 1));
    const int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
    const std::string lastMonth = " BETWEEN " + Quoted(std::to_string(py * 10000 + pm * 100 + 1)) + " AND " +
                                  Quoted(std::to_string(py * 10000 + pm * 100 + DaysInMonth(py, pm)));
    const auto* written = list("Quote", "MK_WRITTEN");
    const auto* lobs = list("Quote", "LOB");
    const std::string lob = TitleCase(lobs, "q.LOB");
    const std::string csr = TitleCase(list("Quote", "AgencyCont"), "q.AgencyCont");
    const std::string state = TitleCase(list("Quote", "State"), "q.State");
    const std::string isAuto = "q.LOB = " + KeyOf(lobs, "Personal Auto");
    const std::string violations =
        "EXISTS (SELECT 1 FROM driver d JOIN violat v ON v.ID = d.KEY WHERE d.ID = q.QuoteID)";
    const std::string hybrid = "EXISTS (SELECT 1 FROM vehicle v WHERE v.ID = q.QuoteID AND v.HYBRID = 'T')";
    const std::string before1950 =
        "EXISTS (SELECT 1 FROM homegen h WHERE h.QuoteID = q.QuoteID AND h.Year BETWEEN 1 AND 1949)";
    const std::string losses = "EXISTS (SELECT 1 FROM homelosses l WHERE l.QUOTEID = q.QuoteID)";
    // A detail report: every shown column, the rows that pass, in the sort field's order.
    auto detail = [&](const std::string& Where, const std::string& Order) {
        return std::vector<std::string>{"SELECT " + OutputColumns(*probe) + join +
                                        (Where.empty() ? "" : " WHERE " + Where) + " ORDER BY " + Order};
    };
    const std::string isYes = "q.MK_WRITTEN = " + KeyOf(written, "Yes");
    const std::string isNo = "q.MK_WRITTEN = " + KeyOf(written, "No");
    if (Case == "saved-month") return detail("q.SaveDate" + thisMonth, "q.SaveDate");
    if (Case == "lob-year") return detail(thisYear, "upper(" + lob + ")");
    if (Case == "csr-year") return detail(thisYear, "upper(" + csr + ")");
    if (Case == "carrier") return detail(thisYear, "upper(q.Company)");
    if (Case == "state") return detail("", "upper(" + state + ")");
    if (Case == "client" || Case == "client-page") return detail("", "upper(c.Last)");
    if (Case == "written") return detail(thisYear + " AND " + isYes, "upper(q.Company)");
    if (Case == "not-written") return detail(thisYear + " AND " + isNo, "upper(" + lob + ")");
    if (Case == "expiring") return detail("q.ExpDate" + thisMonth + " AND q.PolicyNum <> ''", "q.ExpDate");
    if (Case == "expired") return detail("q.ExpDate" + lastMonth + " AND q.PolicyNum <> ''", "q.ExpDate");
    if (Case == "violations") return detail(isAuto + " AND " + violations, "q.SaveDate");
    if (Case == "hybrid") return detail(hybrid, "q.SaveDate");
    if (Case == "before-1950") return detail(before1950, "q.SaveDate");
    if (Case == "losses")
        return detail(
            "q.LOB IN (" + KeyOf(lobs, "Homeowners") + ", " + KeyOf(lobs, "Dwelling Fire") + ") AND " + losses,
            "upper(c.Last)");
    auto grouped = [&](const std::string& Title) {
        return "SELECT " + Title + " AS t, count(*)" + join + " GROUP BY upper(t) ORDER BY upper(t)";
    };
    if (Case == "lob") return {grouped(lob)};
    if (Case == "csr") return {grouped(csr)};
    if (Case == "carrier-sum") return {grouped("trim(q.Company)")};
    if (Case != "snapshot") Fail("no SQL for " + Case);
    const std::string count = "SELECT count(*)" + join;
    return {count,
            count + " WHERE " + isYes,
            count + " WHERE " + isNo,
            grouped(lob),
            grouped(csr),
            grouped("trim(q.Company)"),
            count + " WHERE " + isAuto,
            count + " WHERE " + violations,
            count + " WHERE " + hybrid,
            count + " WHERE EXISTS (SELECT 1 FROM driver d WHERE d.ID = q.QuoteID AND d.GSTDNT = 'T')",
            count + " WHERE q.LOB = " + KeyOf(lobs, "Homeowners"),
            count + " WHERE q.LOB = " + KeyOf(lobs, "Dwelling Fire"),
            count + " WHERE " + before1950,
            count + " WHERE " + losses};
}

// ---------------------------------------------------------------- one measurement

struct TFigures {
    double Cpu = 0;
    long PeakKb = 0, GrowthKb = 0;
    size_t Rows = 0;
};

TStoredReportInfo FindStored(TReportController& C, int Kind, const std::string& Title) {
    TStoredReports& file = C.StoredReports(Kind);
    for (int cat = 1; cat <= 4; ++cat)
        for (const auto& sub : file.ListSubCategories(cat))
            for (const auto& info : file.ListReports(cat, sub.SubCategoryID))
                if (info.Title == Title) return info;
    Fail("no stored report " + Title);
}

// The report writer's side: what the user waits for from choosing the report to its last row.
size_t ReportSide(const std::string& Case, const std::string& Root) {
    TReportController controller(FoldersOf(Root), nullptr);
    if (Case == "snapshot") {
        TLdrSnapshotData data(controller);
        data.DateTitle = "All Dates";
        data.StatusTitle = "All Quotes";
        const std::string error = data.LoadAll();
        if (!error.empty()) Fail(error);
        size_t lines = 3;
        for (const auto& l : data.Lines) lines += l.size();
        if (const char* dump = std::getenv("REPORT_PEER_DUMP")) {
            // The three totals, then each list's lines, a blank line after each list.
            std::ofstream out(dump);
            out << data.Counts[0] << '|' << data.Counts[1] << '|' << data.Counts[2] << '\n';
            for (const auto& list : data.Lines) {
                for (const std::string& line : list) out << line << '\n';
                out << '\n';
            }
        }
        return lines;
    }
    const TCase& c = CaseOf(Case);
    const TStoredReportInfo info = FindStored(controller, c.Kind, c.Title);
    const double c0 = CpuSeconds();
    auto report = controller.NewReport(info);
    if (!controller.StoredReportsOf(info).LoadQuery(info, *report)) Fail("cannot load " + info.Title);
    report->OutputCategories().DisableAllButRequired();
    const double c1 = CpuSeconds();
    if (IsPageCase(Case)) {
        // As "Detail Report" shows it: the results window runs the report, builds its rows
        // and draws the first page.
        const long k1 = StatusKb("VmRSS:");
        TfrmLdrOutput* w = controller.ShowOutput(std::move(report), true);
        QApplication::processEvents();
        if (!w) Fail(info.Title + ": no results window");
        if (std::getenv("REPORT_PEER_STAGES"))
            std::fprintf(stderr,
                         "  %s: definitions and tables %.4f s (%ld kB resident), window to the first page %.4f s "
                         "(%ld kB; peak %ld kB), rows %d-%d drawn\n",
                         Case.c_str(), c1 - c0, k1, CpuSeconds() - c1, StatusKb("VmRSS:"), StatusKb("VmHWM:"),
                         w->Canvas().FirstRowOf(1), w->Canvas().LastRowOf(1));
        return static_cast<size_t>(w->Report().MatchCount());
    }
    const long k1 = StatusKb("VmRSS:");
    if (!report->Execute()) Fail(info.Title + ": " + report->LastError());
    const double c2 = CpuSeconds();
    const long k2 = StatusKb("VmRSS:");
    if (!report->BuildResults()) Fail(info.Title + ": " + report->LastError());
    if (std::getenv("REPORT_PEER_STAGES"))
        std::fprintf(stderr,
                     "  %s: definitions and tables %.4f s (%ld kB resident), run %.4f s (%ld kB), results %.4f s "
                     "(%ld kB; peak %ld kB)\n",
                     Case.c_str(), c1 - c0, k1, c2 - c1, k2, CpuSeconds() - c2, StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    if (const char* dump = std::getenv("REPORT_PEER_DUMP")) {
        std::ofstream out(dump);
        for (const auto& r : report->Rows()) out << r.Object << '|' << r.Text.View() << '\n';
    }
    // Every row's text, as SQLite reads every row's columns as text: a detail report makes a
    // row's text when it is first read (drawn, printed, exported).
    size_t bytes = 0;
    for (const auto& r : report->Rows()) bytes += r.Text.size();
    if (bytes == 0 && !report->Rows().empty()) Fail(info.Title + ": rows without text");
    // As SQLite counts them: the matching rows of a detail, the groups of a summary.
    if (!report->SummaryMode) return static_cast<size_t>(report->MatchCount());
    return report->Rows().size() >= 2 ? report->Rows().size() - 2 : 0;
}

size_t SqlSide(const std::vector<std::string>& Sql, const std::string& Root, size_t Limit) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((Root + "agency.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail("cannot open the SQLite copy");
    size_t rows = 0, bytes = 0;
    for (const std::string& s : Sql) rows += RunSql(db, s, bytes, Limit);
    sqlite3_close(db);
    return rows;
}

// A folder of this process's own for the statements handed to SQLite's side.
const std::string& SqlFolder() {
    static const std::string folder = [] {
        std::string t = (fs::temp_directory_path() / "report_peer_bench.XXXXXX").string();
        if (!mkdtemp(t.data())) Fail("cannot make a folder for the statements");
        return t;
    }();
    return folder;
}

// Statements one after another, each ended by a NUL.
void WriteSql(const std::string& File, const std::vector<std::string>& Sql) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    for (const std::string& s : Sql) out << s << '\0';
    if (!out.flush()) Fail("cannot write " + File);
}

std::vector<std::string> ReadSql(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    std::vector<std::string> sql;
    for (std::string s; std::getline(in, s, '\0');) sql.push_back(s);
    if (sql.empty()) Fail("no statements in " + File);
    return sql;
}

// The child: one case on one side; prints "cpu peak growth rows". SQLite's side reads the
// statements that the parent made from the report writer's definitions, so neither its time
// nor its memory holds those definitions.
int Child(const std::string& Case, const std::string& Side, const std::string& Root, const std::string& SqlFile,
          int Argc, char** Argv) {
    std::vector<std::string> sql;
    if (Side == "sqlite") sql = ReadSql(SqlFile);
    // The results window needs the application, which is up before "Detail Report" is chosen.
    std::unique_ptr<QApplication> app;
    if (Side != "sqlite" && IsPageCase(Case)) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<QApplication>(Argc, Argv);
    }
    const long before = StatusKb("VmRSS:");
    const double c0 = CpuSeconds();
    const size_t rows =
        Side == "sqlite" ? SqlSide(sql, Root, IsPageCase(Case) ? kPageRows : 0) : ReportSide(Case, Root);
    const double cpu = CpuSeconds() - c0;
    const long peak = StatusKb("VmHWM:");
    std::printf("%.6f %ld %ld %zu\n", cpu, peak, peak - before, rows);
    return 0;
}

TFigures Measure(const std::string& Case, const std::string& Side, const std::string& Root,
                 const std::string& SqlFile) {
    int fd[2];
    if (pipe(fd) != 0) Fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        execl(self.c_str(), self.c_str(), "--child", Case.c_str(), Side.c_str(), Root.c_str(), SqlFile.c_str(),
              nullptr);
        _exit(127);
    }
    close(fd[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(Case + " on " + Side + " failed");
    TFigures f;
    std::istringstream in(out);
    in >> f.Cpu >> f.PeakKb >> f.GrowthKb >> f.Rows;
    return f;
}

template <class T>
T Median(std::vector<T> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);
    if (argc == 6 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3], argv[4], argv[5], argc, argv);
    int runs = 3;
    std::vector<int> sizes = {10000, 100000};
    std::vector<std::string> only;
    if (const char* all = std::getenv("REPORT_PEER_300K"); all && std::string(all) == "1") sizes.push_back(300000);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');)
                if (std::atoi(n.c_str()) > 0) sizes.push_back(std::atoi(n.c_str()));
        } else if (a == "--cases" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string k; std::getline(list, k, ',');) only.push_back(CaseOf(k).Key);
        } else {
            std::fprintf(stderr,
                         "usage: report_peer_bench [--runs N] [--sizes 10000,100000,300000] [--cases key,key]\n");
            return 2;
        }
    }
    for (int n : sizes) EnsureAgency(n);

    std::printf("SQLite %s; processor time and peak memory, medians of %d run(s), each in a process of its own\n\n",
                sqlite3_libversion(), runs);
    std::printf("%-40s %8s  %8s %8s %6s   %8s %8s %6s   %s\n", "report", "quotes", "report s", "SQLite s", "ratio",
                "rep. MB", "SQL MB", "ratio", "rows report / SQLite (memory growth MB report / SQLite)");
    for (const TCase& c : kCases) {
        if (!only.empty() && std::find(only.begin(), only.end(), std::string(c.Key)) == only.end()) continue;
        for (int n : sizes) {
            const char* key = c.Key;
            const std::string root = AgencyRoot(n);
            std::vector<double> rc, sc;
            std::vector<long> rp, sp, rg, sg;
            size_t rrows = 0, srows = 0;
            // The SQL is made here, outside both measured processes.
            // Beside the agency, never in it: a shared agency is read by other benches at once.
            const std::string sqlFile = SqlFolder() + "/peer-" + std::to_string(n) + "-" + key + ".sql";
            {
                TReportController controller(FoldersOf(root), nullptr);
                WriteSql(sqlFile, SqlOf(key, controller));
            }
            for (int r = 0; r < runs; ++r) {
                const TFigures a = Measure(key, "report", root, sqlFile);
                const TFigures b = Measure(key, "sqlite", root, sqlFile);
                rc.push_back(a.Cpu);
                sc.push_back(b.Cpu);
                rp.push_back(a.PeakKb);
                sp.push_back(b.PeakKb);
                rg.push_back(a.GrowthKb);
                sg.push_back(b.GrowthKb);
                rrows = a.Rows;
                srows = b.Rows;
            }
            const double a = Median(rc), b = Median(sc);
            const double ma = static_cast<double>(Median(rp)) / 1024, mb = static_cast<double>(Median(sp)) / 1024;
            std::printf("%-40s %8d  %8.4f %8.4f %5.2fx   %8.1f %8.1f %5.2fx   %zu / %zu (%.1f / %.1f)\n", c.Label, n, a,
                        b, a / b, ma, mb, ma / mb, rrows, srows, static_cast<double>(Median(rg)) / 1024,
                        static_cast<double>(Median(sg)) / 1024);
            std::fflush(stdout);
            fs::remove(sqlFile);
        }
    }
    fs::remove_all(SqlFolder());
    return 0;
}
