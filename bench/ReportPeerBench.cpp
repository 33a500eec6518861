// Shipped reports over sample agencies of 10,000, 100,000 and 300,000 quotes through the report
// engine, side by side with the same work as SQL through SQLite 3 over the same rows, with the
// ratio report / SQLite for processor time and for peak memory.
//
// The agencies are the suite's own tables, made by the sample agency maker (every table and
// production index the programs use) and kept under the build folder for the next run. SQLite
// holds a copy of every row of every quote table (numbers as integers or reals, dates as
// CCYYMMDD, flags as T/F, texts trimmed) with one index per production tag of the table.
//
// Each measurement is a process of its own, so its peak memory is its own: SQLite's side runs
// in report_peer_sqlite, a program that holds SQLite alone; the report writer's in
// report_peer_run, the report engine without Qt, or, for a case that shows the results window,
// in this program started again. Processor time is counted from before the tables are opened
// (the report writer's definitions, pick lists and tables; SQLite's database file) to the last
// row read as text, and for the whole process from its start to its end (its libraries
// loaded, the work, its end: "process"); memory is the process's peak resident size, and its
// growth over what the process held before the work began. Medians of the runs (3 by default).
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
//                            offscreen) to its first page on show (drawn from the first lines
//                            while the whole run goes on, or after it); SQL: the detail's
//                            query, its first kPageRows rows
//
// SQLite's statements are made by the parent from the report writer's definitions and handed
// to SQLite's process in a file: neither its time nor its memory holds those definitions.
//
// REPORT_PEER_STAGES=1 also prints where the report's time goes (definitions and tables, run,
// results) and the resident memory after each stage. REPORT_PEER_DUMP=file has a measured
// report write its rows there (object|text a line; the snapshot: its totals and its lists'
// lines), to compare two builds' results; a first-page case writes its whole rows there and
// the lines of the first page shown before the whole run to file.first. REPORT_PEER_SQL=<folder> keeps the statements made
// for SQLite there (peer-<quotes>-<case>.sql), to run that side alone.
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

#include "ReportPeerCases.h"
#include "foundation/GenRoutines.h"
#include "reports/ledrow/SampleAgency.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "tables/Cbdb.h"

namespace fs = std::filesystem;

namespace {

using namespace peer;

// REPORT_PEER_AGENCIES names another folder for them (another build's, say).
std::string AgencyRoot(int Quotes) {
    const char* other = std::getenv("REPORT_PEER_AGENCIES");
    return std::string(other && *other ? other : TESS_BENCH_AGENCIES) + "/" + std::to_string(Quotes) + "/";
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
    double Cpu = 0;  // the measured part, as the measured program counts it
    long PeakKb = 0, GrowthKb = 0;
    size_t Rows = 0;
    // The whole process, from its start to its end (loading its libraries, opening the
    // tables, the work, ending): what a user waits for when a program is run for one report.
    // (Its peak is not the kernel's: a forked child's counts what the parent held.)
    double ProcessCpu = 0;
};

// A case that shows the results window: as "Detail Report" shows it, the window runs the
// report, builds its rows and draws the first page. The application is up before the report
// is chosen.
int PageChild(const std::string& Case, const std::string& Root, int Argc, char** Argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(Argc, Argv);
    const long before = StatusKb("VmRSS:");
    const double c0 = CpuSeconds();
    TReportController controller(FoldersOf(Root), nullptr);
    const TCase& c = CaseOf(Case);
    const TStoredReportInfo info = FindStored(controller, c.Kind, c.Title);
    const double c1 = CpuSeconds();
    auto report = controller.NewReport(info);
    if (!controller.StoredReportsOf(info).LoadQuery(info, *report)) Fail("cannot load " + info.Title);
    report->OutputCategories().DisableAllButRequired();
    const double c2 = CpuSeconds();
    const long k2 = StatusKb("VmRSS:");
    // The first page is on show when the window shows the first lines while the whole run
    // goes on, else when the whole run is done.
    double firstCpu = -1;
    long firstPeak = 0;
    int firstRows = 0;
    TfrmLdrOutput::FirstLinesShown = [&](TfrmLdrOutput& W) {
        firstCpu = CpuSeconds();
        firstPeak = StatusKb("VmHWM:");
        firstRows = W.Canvas().LastRowOf(1);
        // The lines of the first page on show, to compare with the whole report's first.
        if (const char* dump = std::getenv("REPORT_PEER_DUMP")) {
            std::ofstream out(std::string(dump) + ".first");
            const TLdrRowsView rows = W.Canvas().AllRows();
            for (int i = 0; i <= firstRows; ++i)
                out << rows[static_cast<size_t>(i)].Object << '|' << rows[static_cast<size_t>(i)].Text.View() << '\n';
        }
    };
    TfrmLdrOutput* w = controller.ShowOutput(std::move(report), true);
    QApplication::processEvents();
    if (!w) Fail(info.Title + ": no results window");
    if (firstCpu < 0) {
        firstCpu = CpuSeconds();
        firstPeak = StatusKb("VmHWM:");
    }
    if (std::getenv("REPORT_PEER_STAGES"))
        std::fprintf(stderr, "  %s: first page %.4f s (peak %ld kB, rows 1-%d shown before the whole run ended)\n",
                     Case.c_str(), firstCpu - c2, firstPeak, firstRows);
    if (std::getenv("REPORT_PEER_STAGES"))
        std::fprintf(stderr,
                     "  %s: definitions and tables %.4f s (%ld kB resident), window to the first page %.4f s "
                     "(%ld kB; peak %ld kB), rows %d-%d drawn\n",
                     Case.c_str(), c2 - c1, k2, CpuSeconds() - c2, StatusKb("VmRSS:"), StatusKb("VmHWM:"),
                     w->Canvas().FirstRowOf(1), w->Canvas().LastRowOf(1));
    const size_t rows = static_cast<size_t>(w->Report().MatchCount());
    if (const char* dump = std::getenv("REPORT_PEER_DUMP")) {
        std::ofstream out(dump);
        for (const auto& r : w->Report().Rows()) out << r.Object << '|' << r.Text.View() << '\n';
    }
    PrintFigures(firstCpu - c0, firstPeak, before, rows);
    return 0;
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

// One side of a case in a process of its own: SQLite's side in report_peer_sqlite (SQLite
// alone, reading the statements the parent made from the report writer's definitions, so that
// neither its time nor its memory holds those definitions), the report writer's in
// report_peer_run (the report engine without Qt), or in this program when the case shows the
// results window. Each prints "cpu peak growth rows" for its measured part; the whole
// process's figures are the kernel's, taken when it ends.
TFigures Measure(const std::string& Case, const std::string& Side, const std::string& Root,
                 const std::string& SqlFile) {
    const std::string folder = ProgramFolder();
    std::vector<std::string> args;
    if (Side == "sqlite")
        args = {folder + "report_peer_sqlite", Root, SqlFile, std::to_string(IsPageCase(Case) ? kPageRows : 0)};
    else if (IsPageCase(Case))
        args = {fs::read_symlink("/proc/self/exe").string(), "--child", Case, Root};
    else
        args = {folder + "report_peer_run", Case, Root};
    int fd[2];
    if (pipe(fd) != 0) Fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fd[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd[0]);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(Case + " on " + Side + " failed (" + args[0] + ")");
    TFigures f;
    std::istringstream in(out);
    in >> f.Cpu >> f.PeakKb >> f.GrowthKb >> f.Rows;
    f.ProcessCpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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
    if (argc == 4 && std::string(argv[1]) == "--child") return PageChild(argv[2], argv[3], argc, argv);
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
    std::printf("%-40s %8s  %8s %8s %6s   %8s %8s %6s   %8s %8s %6s   %s\n", "report", "quotes", "report s", "SQLite s",
                "ratio", "rep. MB", "SQL MB", "ratio", "process", "process", "ratio",
                "rows report / SQLite (memory growth MB report / SQLite)");
    for (const TCase& c : kCases) {
        if (!only.empty() && std::find(only.begin(), only.end(), std::string(c.Key)) == only.end()) continue;
        for (int n : sizes) {
            const char* key = c.Key;
            const std::string root = AgencyRoot(n);
            std::vector<double> rc, sc, rw, sw;
            std::vector<long> rp, sp, rg, sg;
            size_t rrows = 0, srows = 0;
            // The SQL is made here, outside both measured processes.
            // Beside the agency, never in it: a shared agency is read by other benches at once.
            // REPORT_PEER_SQL=<folder> keeps them there, to run a side alone (report_peer_sqlite).
            const char* keep = std::getenv("REPORT_PEER_SQL");
            const std::string sqlFile =
                (keep && *keep ? std::string(keep) : SqlFolder()) + "/peer-" + std::to_string(n) + "-" + key + ".sql";
            {
                TReportController controller(FoldersOf(root), nullptr);
                WriteSql(sqlFile, SqlOf(key, controller));
            }
            for (int r = 0; r < runs; ++r) {
                const TFigures a = Measure(key, "report", root, sqlFile);
                const TFigures b = Measure(key, "sqlite", root, sqlFile);
                rc.push_back(a.Cpu);
                sc.push_back(b.Cpu);
                rw.push_back(a.ProcessCpu);
                sw.push_back(b.ProcessCpu);
                rp.push_back(a.PeakKb);
                sp.push_back(b.PeakKb);
                rg.push_back(a.GrowthKb);
                sg.push_back(b.GrowthKb);
                rrows = a.Rows;
                srows = b.Rows;
            }
            const double a = Median(rc), b = Median(sc), wa = Median(rw), wb = Median(sw);
            const double ma = static_cast<double>(Median(rp)) / 1024, mb = static_cast<double>(Median(sp)) / 1024;
            std::printf(
                "%-40s %8d  %8.4f %8.4f %5.2fx   %8.1f %8.1f %5.2fx   %8.4f %8.4f %5.2fx   %zu / %zu "
                "(%.1f / %.1f)\n",
                c.Label, n, a, b, a / b, ma, mb, ma / mb, wa, wb, wa / wb, rrows, srows,
                static_cast<double>(Median(rg)) / 1024, static_cast<double>(Median(sg)) / 1024);
            std::fflush(stdout);
            if (!keep || !*keep) fs::remove(sqlFile);
        }
    }
    fs::remove_all(SqlFolder());
    return 0;
}
