// The engine side by side with SQLite 3 on the suite's own tables, with the ratio engine /
// SQLite of processor time printed for every case (below 1.0: the engine is faster).
//
// Tables: the quote and client tables of sample agencies made by ledrow-sample (their
// indexes grew by the saves that made them, as an agency's do), each loaded into SQLite with
// every field as a column and one index per tag (a tag on a field or on UPPER(field) gets
// the same index). Both sides run without syncing (the engine's default; SQLite with
// PRAGMA synchronous=OFF and its rollback journal, as the engine keeps its index journal).
//   open                   opens, each reading the first row in the first tag's order;
//                          the engine on the table as grown and on a copy reindexed first
//   open and scan          one open, then every row in record order summing a number
//   seeks, no lock         random seeks on the first tag, reading a field of the row
//                          found; SQLite one statement at a time (its own transaction each)
//   seeks, locked          the same under the file lock / inside one read transaction
//                          (SQLite reads the key field from its index, which covers it;
//                          the engine answers it from the key found once the lock hold has
//                          proven the index in step with the table, else from the row)
//   ... reading a field    both seek cases again reading a field in no tag, so SQLite
//                          fetches the row as the engine does: the like-for-like case
// SQLite's seeks read its file through a mapping, as the engine's locked seeks read the
// rows of a large table.
// Saves: quotes (a client, three drivers and three vehicles) saved one by one through the
// quote database into a new folder; SQLite inserts the same rows, table by table in save
// order, one transaction per quote, into tables with the same indexes. The two take turns,
// 500 quotes each, and only the save or the transaction is timed. The rate is printed over
// the last 5,000 quotes before each size, so a rate that falls as the folder grows shows.
// With --durable W the same saves are timed by the clock on the wall with the promise a user
// relies on: the folder grows to each size without syncing on either side, then over the W
// quotes before the size the engine syncs as it ships, in four stretches of W/4 quotes. In
// the first three every save is one durable transaction on both sides, SQLite's in three
// settings: its rollback journal with synchronous=FULL (whose commit, the journal's removal,
// is not synced: a power cut right after it can still undo a transaction reported done),
// the same with synchronous=EXTRA (the removal synced too: the promise the engine makes, a
// save reported done is on the disk) and its write-ahead log with synchronous=FULL (one sync
// a commit). In the fourth SQLite has its write-ahead log with synchronous=NORMAL (every save
// whole after a power cut, the last ones perhaps lost: what bulk work such as a conversion's
// load needs), and the engine saves as bulk work does, through a batch (TSaveBatch with its
// default commits, the last commit of each stretch timed).
//
// Run: build/bin/engine_peer_bench [--runs N] [--cases C,...] [--tables quote,client]
//        [--engine-only] [--saves N,N,... [--durable W]] <agency folder> ...
// (--cases picks among open, reopen, scan, free, locked, rowfree, rowlocked; --engine-only
// runs the engine's side alone: for profiling it, e.g. valgrind --tool=callgrind
// --toggle-collect='*seekRun*', and for counting a save's system calls with strace -f -c).
// (make a folder with build/bin/ledrow-sample <folder> <quotes>). Each time is the median of
// the runs; each case starts after a sync(). Pin it to one core (taskset -c 6) and compare
// ratios taken side by side on a busy machine.
#include "engine/CodeBase.h"
#include "engine/WriteTxn.h"
#include "bench/BenchQuotes.h"
#include "foundation/GenRoutines.h"
#include "tables/Cbdb.h"
#include "tables/SaveTransaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kSeeks = 100000;
constexpr int kOpens = 200;
constexpr long kRateWindow = 5000;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "engine_peer_bench: %s\n", what.c_str());
    std::exit(1);
}

double cpuNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wallNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

template <class F>
double cpuOf(F&& f) {
    ::sync();
    const double c0 = cpuNow();
    f();
    return cpuNow() - c0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Dir {
public:
    Dir() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/enginepeer-XXXXXX";
        if (!::mkdtemp(t.data())) fail("no temporary folder");
        path = t;
    }
    ~Dir() { fs::remove_all(path); }
    std::string path;
};

// ---- SQLite helpers --------------------------------------------------------------------

void exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
        fail("sqlite: " + sql + ": " + (msg ? msg : ""));
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return s;
}

sqlite3* openDb(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) fail("sqlite open " + path);
    exec(db, "PRAGMA synchronous=OFF");
    return db;
}

// One table's shape as SQL: its columns and the index each tag maps to.
struct SqlShape {
    std::vector<std::string> columns;
    std::vector<char> types;
    std::vector<std::string> indexes;  // CREATE INDEX statements
    std::string firstTagColumn;        // the column of the first tag (a plain field)
};

std::string column(const std::string& field) { return "\"" + field + "\""; }

SqlShape shapeOf(DATA4* d, const std::string& table) {
    SqlShape s;
    for (short j = 1; j <= d4numFields(d); ++j) {
        s.columns.push_back(f4name(d4fieldJ(d, j)));
        s.types.push_back(static_cast<char>(f4type(d4fieldJ(d, j))));
    }
    int n = 0;
    for (TAG4* t = d4tagNext(d, nullptr); t; t = d4tagNext(d, t)) {
        std::string e = t4exprCB(t);
        std::string upper = e;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string on;
        if (upper.rfind("UPPER(", 0) == 0 && upper.back() == ')')
            on = "upper(" + column(e.substr(6, e.size() - 7)) + ")";
        else if (e.find_first_of("()+-") == std::string::npos)
            on = column(e);
        else
            fail("no SQLite index for the tag expression " + e);
        if (s.firstTagColumn.empty()) s.firstTagColumn = on;
        s.indexes.push_back("CREATE INDEX ix" + std::to_string(++n) + "_" + table + " ON " + table + "(" + on + ")");
    }
    return s;
}

void createSqlTable(sqlite3* db, const std::string& table, const SqlShape& s) {
    std::string sql = "CREATE TABLE " + table + "(";
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        sql += (i ? "," : "") + column(s.columns[i]) + (s.types[i] == 'N' || s.types[i] == 'F' ? " NUMERIC" : " TEXT");
    exec(db, sql + ")");
    for (const auto& ix : s.indexes) exec(db, ix);
}

sqlite3_stmt* insertInto(sqlite3* db, const std::string& table, const SqlShape& s) {
    std::string sql = "INSERT INTO " + table + " VALUES(";
    for (std::size_t i = 0; i < s.columns.size(); ++i) sql += i ? ",?" : "?";
    return prepare(db, sql + ")");
}

// Binds the current row of d (trimmed, numbers as numbers) to the statement's first
// parameters and runs it (an insert, or an update whose last parameter is bound already).
void insertRow(sqlite3_stmt* ins, DATA4* d, const SqlShape& s) {
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
        FIELD4* f = d4fieldJ(d, static_cast<short>(i + 1));
        if (s.types[i] == 'N' || s.types[i] == 'F') {
            sqlite3_bind_double(ins, static_cast<int>(i + 1), f4double(f));
        } else {
            std::string v = f4str(f);
            while (!v.empty() && v.back() == ' ') v.pop_back();
            sqlite3_bind_text(ins, static_cast<int>(i + 1), v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        }
    }
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
    sqlite3_reset(ins);
}

// ---- tables of an agency -----------------------------------------------------------------

// Copies a table with its memo and index files into `to`; returns the copy's path.
std::string copyTable(const std::string& from, const std::string& name, const std::string& to) {
    const std::string stem = fs::path(name).stem().string();
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string n = e.path().filename().string();
        if (fs::path(n).stem().string() == stem && e.path().extension() != ".jnl")
            fs::copy_file(e.path(), to + "/" + n, fs::copy_options::overwrite_existing);
    }
    return to + "/" + name;
}

// Which cases run, and whether SQLite runs beside the engine (off to profile the engine's
// side alone, e.g. under callgrind with --toggle-collect='*seekRun*').
struct Selection {
    bool engineOnly = false;
    std::vector<std::string> cases;   // empty: all
    std::vector<std::string> tables;  // empty: all
    bool wants(const char* c) const { return cases.empty() || std::find(cases.begin(), cases.end(), c) != cases.end(); }
};

// The timed seeks: kept out of line so a profiler can count them alone.
[[gnu::noinline]] double seekRun(DATA4* d, FIELD4* f, const std::vector<double>& probes, bool locked) {
    double sum = 0;
    if (locked && d4lockAll(d) != 0) fail("lock");
    for (double k : probes) {
        if (d4seekDouble(d, k) != 0) fail("engine seek missed");
        sum += f4double(f);
    }
    if (locked) d4unlock(d);
    return sum;
}

struct TableCase {
    std::string name;   // file name in the agency's Data/Quotes/
    std::string field;  // numeric field of the first tag, read by seeks and summed by scans
    std::string other;  // numeric field in no tag: read by the seeks that need the row
};

// The cases, in the order printed, with the name --cases picks them by.
enum { kOpenGrown, kOpenRebuilt, kScan, kSeekFree, kSeekLocked, kRowFree, kRowLocked, kCases };
const char* const kCaseKeys[kCases] = {"open", "reopen", "scan", "free", "locked", "rowfree", "rowlocked"};
const char* const kCaseNames[kCases] = {"open (index as grown), first row by tag",
                                        "open (index reindexed), first row by tag",
                                        "open and scan, summing a number",
                                        "random seeks, no lock / autocommit",
                                        "random seeks, file lock / read transaction",
                                        "  the same reading a field of the row",
                                        "  the same reading a field of the row"};
bool isLocked(int c) { return c == kSeekLocked || c == kRowLocked; }
bool readsRow(int c) { return c == kRowFree || c == kRowLocked; }

void runTable(const std::string& agency, const TableCase& tc, int runs, const Selection& sel) {
    const std::string from = agency + "/Data/Quotes";
    Dir dir;
    const std::string grownDir = dir.path + "/grown", rebuiltDir = dir.path + "/rebuilt";
    fs::create_directories(grownDir);
    fs::create_directories(rebuiltDir);
    const std::string grown = copyTable(from, tc.name, grownDir);
    const std::string rebuilt = copyTable(from, tc.name, rebuiltDir);
    const std::string sqlPath = dir.path + "/peer.db";
    std::vector<double> keys;
    SqlShape shape;
    const std::string table = "t";
    {
        CODE4* cb = code4initP();
        if (sel.wants("reopen")) {
            DATA4* r = d4open(cb, rebuilt.c_str());
            if (!r || d4reindex(r) != 0) fail("reindex " + rebuilt);
            d4close(r);
        }
        DATA4* d = d4open(cb, grown.c_str());
        if (!d) fail("open " + grown);
        shape = shapeOf(d, table);
        sqlite3* db = sel.engineOnly ? nullptr : openDb(sqlPath);
        sqlite3_stmt* ins = nullptr;
        if (db) {
            createSqlTable(db, table, shape);
            exec(db, "BEGIN");
            ins = insertInto(db, table, shape);
        }
        FIELD4* key = d4field(d, tc.field.c_str());
        TAG4* first = d4tagNext(d, nullptr);
        if (!key || !first || std::string(t4exprCB(first)) != tc.field)
            fail(tc.name + ": the first tag is not on " + tc.field);
        if (!d4field(d, tc.other.c_str())) fail(tc.name + ": no field " + tc.other);
        for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) {
            if (ins) insertRow(ins, d, shape);
            if (!d4deleted(d)) keys.push_back(f4double(key));
        }
        if (db) {
            sqlite3_finalize(ins);
            exec(db, "COMMIT");
            exec(db, "ANALYZE");
            sqlite3_close(db);
        }
        d4close(d);
        code4initUndo(cb);
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    std::vector<double> probes;
    for (long i = 0; i < kSeeks; ++i) probes.push_back(keys[pick(rng)]);
    const auto mdxOf = [](const std::string& dbf) {
        for (const char* ext : {".MDX", ".mdx"}) {
            const fs::path p = fs::path(dbf).replace_extension(ext);
            if (fs::exists(p)) return fs::file_size(p);
        }
        return std::uintmax_t{0};
    };

    std::vector<double> eng[kCases], sql[kCases];
    double checkE[kCases] = {}, checkS[kCases] = {};
    for (int run = 0; run < runs; ++run) {
        // The engine.
        CODE4* cb = code4initP();
        for (int c : {kOpenGrown, kOpenRebuilt}) {
            if (!sel.wants(kCaseKeys[c])) continue;
            const std::string& path = c == kOpenGrown ? grown : rebuilt;
            double sum = 0;
            eng[c].push_back(cpuOf([&] {
                for (int i = 0; i < kOpens; ++i) {
                    DATA4* d = d4open(cb, path.c_str());
                    if (!d) fail("open " + path);
                    d4tagSelect(d, d4tagNext(d, nullptr));
                    if (d4top(d) != 0) fail("top");
                    sum += f4double(d4field(d, tc.field.c_str()));
                    d4close(d);
                }
            }));
            checkE[c] = sum;
        }
        if (sel.wants(kCaseKeys[kScan])) {
            double sum = 0;
            eng[kScan].push_back(cpuOf([&] {
                DATA4* d = d4open(cb, grown.c_str());
                if (!d) fail("open");
                FIELD4* f = d4field(d, tc.field.c_str());
                for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1))
                    if (!d4deleted(d)) sum += f4double(f);
                d4close(d);
            }));
            checkE[kScan] = sum;
        }
        DATA4* d = d4open(cb, grown.c_str());
        if (!d) fail("open");
        d4tagSelect(d, d4tagNext(d, nullptr));
        for (int c = kSeekFree; c < kCases; ++c) {
            if (!sel.wants(kCaseKeys[c])) continue;
            FIELD4* f = d4field(d, (readsRow(c) ? tc.other : tc.field).c_str());
            double sum = 0;
            eng[c].push_back(cpuOf([&] { sum = seekRun(d, f, probes, isLocked(c)); }));
            checkE[c] = sum;
        }
        d4close(d);
        code4initUndo(cb);
        if (sel.engineOnly) continue;

        // SQLite.
        const std::string firstRow =
            "SELECT " + column(tc.field) + " FROM " + table + " ORDER BY " + shape.firstTagColumn + " LIMIT 1";
        for (int c : {kOpenGrown, kOpenRebuilt}) {
            if (!sel.wants(kCaseKeys[c])) continue;
            double sum = 0;
            sql[c].push_back(cpuOf([&] {
                for (int i = 0; i < kOpens; ++i) {
                    sqlite3* db = openDb(sqlPath, SQLITE_OPEN_READONLY);
                    sqlite3_stmt* q = prepare(db, firstRow);
                    if (sqlite3_step(q) != SQLITE_ROW) fail("sqlite first row");
                    sum += sqlite3_column_double(q, 0);
                    sqlite3_finalize(q);
                    sqlite3_close(db);
                }
            }));
            checkS[c] = sum;
        }
        if (sel.wants(kCaseKeys[kScan])) {
            double sum = 0;
            sql[kScan].push_back(cpuOf([&] {
                sqlite3* db = openDb(sqlPath, SQLITE_OPEN_READONLY);
                sqlite3_stmt* q = prepare(db, "SELECT " + column(tc.field) + " FROM " + table);
                while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_double(q, 0);
                sqlite3_finalize(q);
                sqlite3_close(db);
            }));
            checkS[kScan] = sum;
        }
        sqlite3* db = openDb(sqlPath);
        // Reading rows from a mapping of the file, as the engine reads a large table's rows
        // under a lock: without it SQLite reads each page through its small page cache.
        exec(db, "PRAGMA mmap_size=" + std::to_string(fs::file_size(sqlPath)));
        for (int c = kSeekFree; c < kCases; ++c) {
            if (!sel.wants(kCaseKeys[c])) continue;
            const std::string& field = readsRow(c) ? tc.other : tc.field;
            double sum = 0;
            sql[c].push_back(cpuOf([&] {
                if (isLocked(c)) exec(db, "BEGIN");
                sqlite3_stmt* q =
                    prepare(db, "SELECT " + column(field) + " FROM " + table + " WHERE " + shape.firstTagColumn + "=?");
                for (double k : probes) {
                    sqlite3_bind_double(q, 1, k);
                    if (sqlite3_step(q) != SQLITE_ROW) fail("sqlite seek missed");
                    sum += sqlite3_column_double(q, 0);
                    sqlite3_reset(q);
                }
                sqlite3_finalize(q);
                if (isLocked(c)) exec(db, "COMMIT");
            }));
            checkS[c] = sum;
        }
        sqlite3_close(db);
    }
    if (!sel.engineOnly)
        for (int c = 0; c < kCases; ++c)
            if (checkE[c] != checkS[c])
                fail(std::string("the engine and SQLite read different values: ") + kCaseNames[c]);
    std::printf("%s, %zu rows; index as grown %.1f MB, reindexed %.1f MB (%.2fx)\n", tc.name.c_str(), keys.size(),
                static_cast<double>(mdxOf(grown)) / 1e6, static_cast<double>(mdxOf(rebuilt)) / 1e6,
                static_cast<double>(mdxOf(grown)) / static_cast<double>(mdxOf(rebuilt)));
    std::printf("  %-46s %10s %10s %7s\n", "processor seconds", "engine", "SQLite", "ratio");
    for (int c = 0; c < kCases; ++c) {
        if (eng[c].empty()) continue;
        const double e = median(eng[c]);
        if (sel.engineOnly) {
            std::printf("  %-46s %10.4f\n", kCaseNames[c], e);
            continue;
        }
        const double s = median(sql[c]);
        std::printf("  %-46s %10.4f %10.4f %6.2fx\n", kCaseNames[c], e, s, e / s);
    }
    std::fflush(stdout);
}

// ---- appends ----------------------------------------------------------------------------

// A bulk load: n rows appended to a new table of five fields and three tags (a name, a number,
// a date) under the file lock, closed at the end; SQLite inserts the same rows into a table
// with the same three indexes in one transaction. Processor time, medians of the runs, the
// two taking turns.
void runAppends(long n, int runs, bool engineOnly) {
    static const FIELD4INFO kLoadFields[] = {{"NAME", 'C', 20, 0},   {"KEYNO", 'N', 10, 0}, {"DUE", 'D', 8, 0},
                                             {"AMOUNT", 'N', 12, 2}, {"NOTE", 'C', 40, 0},  {nullptr, 0, 0, 0}};
    static const TAG4INFO kLoadTags[] = {{"NAMETAG", "NAME", nullptr, 0, 0},
                                         {"KEYTAG", "KEYNO", nullptr, 0, 0},
                                         {"DUETAG", "DUE", nullptr, 0, 0},
                                         {nullptr, nullptr, nullptr, 0, 0}};
    const auto nameFor = [](long i) {
        return "N" + std::to_string(static_cast<unsigned long>(i) * 2654435761ul % 1000003ul);
    };
    const auto dueFor = [](long i) {
        char due[16];
        std::snprintf(due, sizeof due, "%04ld%02ld%02ld", 1950 + i % 70, 1 + i % 12, 1 + i % 28);
        return std::string(due);
    };
    std::vector<double> engine, sql;
    for (int r = 0; r < runs; ++r) {
        {
            Dir dir;
            CODE4* cb = code4initP();
            code4safety(cb, 0);
            engine.push_back(cpuOf([&] {
                DATA4* d = d4create(cb, (dir.path + "/load.dbf").c_str(), kLoadFields, kLoadTags);
                if (!d || d4lockAll(d) != 0) fail("engine create");
                for (long i = 1; i <= n; ++i) {
                    if (d4appendBlank(d) != 0) fail("engine append");
                    f4assign(d4field(d, "NAME"), nameFor(i).c_str());
                    f4assignLong(d4field(d, "KEYNO"), i);
                    f4assign(d4field(d, "DUE"), dueFor(i).c_str());
                    f4assignDouble(d4field(d, "AMOUNT"), static_cast<double>(i) / 7.0);
                    f4assign(d4field(d, "NOTE"), "some text for the row");
                }
                if (d4close(d) != 0) fail("engine close");
            }));
            code4initUndo(cb);
        }
        if (engineOnly) continue;
        Dir dir;
        sql.push_back(cpuOf([&] {
            sqlite3* db = openDb(dir.path + "/load.db");
            exec(db, "CREATE TABLE load(NAME TEXT, KEYNO NUMERIC, DUE TEXT, AMOUNT NUMERIC, NOTE TEXT)");
            exec(db, "CREATE INDEX ix1 ON load(NAME)");
            exec(db, "CREATE INDEX ix2 ON load(KEYNO)");
            exec(db, "CREATE INDEX ix3 ON load(DUE)");
            sqlite3_stmt* ins = prepare(db, "INSERT INTO load VALUES(?,?,?,?,?)");
            exec(db, "BEGIN");
            for (long i = 1; i <= n; ++i) {
                const std::string name = nameFor(i), due = dueFor(i);
                sqlite3_bind_text(ins, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(ins, 2, i);
                sqlite3_bind_text(ins, 3, due.data(), static_cast<int>(due.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(ins, 4, static_cast<double>(i) / 7.0);
                sqlite3_bind_text(ins, 5, "some text for the row", -1, SQLITE_STATIC);
                if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
                sqlite3_reset(ins);
            }
            exec(db, "COMMIT");
            sqlite3_finalize(ins);
            sqlite3_close(db);
        }));
    }
    if (engineOnly) {
        std::printf("%ld appends under the file lock: engine %.3f s processor time\n", n, median(engine));
        return;
    }
    std::printf(
        "%ld appends under the file lock, 3 tags (SQLite: one transaction, 3 indexes): engine %.3f s, "
        "SQLite %.3f s processor time, ratio %.2fx\n",
        n, median(engine), median(sql), median(engine) / median(sql));
}

// ---- saves ------------------------------------------------------------------------------

std::unique_ptr<TkvyQDBQuoteData> autoQuote(int n, int32_t clientID) {
    auto q = BenchAutoQuote(n);
    q->QuoteInformation().SetDescription("Quote " + std::to_string(n));
    q->Client().SetClientID(clientID);
    q->Client().SetLastName("Client" + std::to_string(n % 997));
    q->Client().SetFirstName("Pat");
    return q;
}

// How the quotes of a stretch of the run are saved (with --durable): the folder grows to each
// size without syncing on either side, then the window before the size is timed by the clock
// on the wall in four quarters, SQLite in one setting each (durable: rollback journal with
// synchronous=FULL, then EXTRA, then its write-ahead log with synchronous=FULL; bulk: its
// write-ahead log with synchronous=NORMAL); the engine syncs as it ships in all four, saving
// through a batch in the last.
enum class SavePhase { Plain, Grow, Full, Extra, WalFull, Wal };

bool durablePhase(SavePhase p) { return p == SavePhase::Full || p == SavePhase::Extra || p == SavePhase::WalFull; }

// With batchSize (--batch N) the whole window before each size is the bulk stretch, committed
// every batchSize saves with no time limit: a batch's cost against its size.
void runSaves(const std::vector<long>& sizes, bool engineOnly, long durableWindow, long batchSize) {
    const long total = sizes.back();
    const bool durable = durableWindow > 0;
    auto phaseOf = [&](long i) {
        if (!durable) return SavePhase::Plain;
        for (long n : sizes) {
            if (i < n - durableWindow || i >= n) continue;
            if (batchSize > 0) return SavePhase::Wal;
            const long quarter = (i - (n - durableWindow)) * 4 / durableWindow;
            return quarter == 0   ? SavePhase::Full
                   : quarter == 1 ? SavePhase::Extra
                   : quarter == 2 ? SavePhase::WalFull
                                  : SavePhase::Wal;
        }
        return SavePhase::Grow;
    };
    auto now = [&] { return durable ? wallNow() : cpuNow(); };
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    // SQLite gets a table for every table of the quote folder, with its tags as indexes. The
    // engine's tables are read (another open, read-only) for the rows to insert.
    struct Replay {
        std::string table;
        SqlShape shape;
        DATA4* d = nullptr;
        long done = 0;                   // rows inserted so far
        sqlite3_stmt* insert = nullptr;  // made with the table, once the saves write rows to it
        sqlite3_stmt* update = nullptr;  // the client table's: a row rewritten whole, by rowid
    };
    // A quote of a known client rewrites the client's row (its name changes here), so
    // SQLite updates that row too: engine record and SQLite rowid of each client by id.
    std::map<long, std::pair<long, sqlite3_int64>> clients;
    const Replay* clientTable = nullptr;
    CODE4* cb = code4initP();
    code4readOnly(cb, 1);
    std::vector<Replay> replays;
    Dir dir;
    sqlite3* sql = engineOnly ? nullptr : openDb(dir.path + "/saves.db");
    if (sql) {
        std::size_t clientAt = 0;
        for (const auto& e : fs::directory_iterator(fx.QuotePath())) {
            if (!SameText(e.path().extension().string(), ".dbf")) continue;
            DATA4* d = d4open(cb, e.path().c_str());
            if (!d) fail("open " + e.path().string());
            if (SameText(e.path().stem().string(), "client")) clientAt = replays.size() + 1;
            Replay r;
            r.table = "t" + std::to_string(replays.size());
            r.d = d;
            r.done = d4recCount(d);
            replays.push_back(std::move(r));
        }
        if (clientAt == 0 || !d4field(replays[clientAt - 1].d, "ClientID")) fail("no client table with ClientID");
        clientTable = &replays[clientAt - 1];
    }
    // Processor time after each quote, each side. The two take turns, a chunk of quotes
    // each, so a machine that runs faster or slower as the run goes on weighs on both alike.
    // Only the save is timed: the quote is built before the clock starts, as the rows SQLite
    // inserts are read before its clock starts.
    constexpr long kChunk = 500;
    // Durable saves wait on a disk other programs share, whose speed changes by the second:
    // the two sides take turns every few saves there, so both meet the same load.
    constexpr long kDurableChunk = 10;
    std::vector<double> engineAt{0}, sqlAt{0}, engineCpuAt{0}, sqlCpuAt{0};
    engineAt.reserve(static_cast<std::size_t>(total) + 1);
    sqlAt.reserve(static_cast<std::size_t>(total) + 1);
    double engineSum = 0, sqlSum = 0, engineCpu = 0, sqlCpu = 0;
    int32_t client = 0;
    std::vector<int32_t> updated(static_cast<std::size_t>(total));  // the known client a quote rewrote, or 0
    long clientUpdates = 0, engineUpdates = 0;
    ::sync();
    SavePhase sqlPhase = SavePhase::Plain, enginePhase = SavePhase::Plain;
    for (long first = 0, last = 0; first < total; first = last) {
        // This chunk: quotes first .. last - 1, all of one phase.
        const SavePhase phase = phaseOf(first);
        const long chunk = durablePhase(phase)                        ? kDurableChunk
                           : phase == SavePhase::Wal && batchSize > 0 ? batchSize
                                                                      : kChunk;
        last = std::min(total, first + chunk);
        for (long i = first + 1; i < last; ++i)
            if (phaseOf(i) != phase) {
                last = i;
                break;
            }
        if (durable && phase != enginePhase) {
            engine::setSyncEnabled(phase != SavePhase::Grow);
            if (phase != SavePhase::Grow) ::sync();
            enginePhase = phase;
        }
        // Bulk work saves through a batch (its commits as the suite ships them), which the
        // end of the stretch commits: that last commit is timed with the stretch's last save.
        std::unique_ptr<TSaveBatch> batch;
        if (phase == SavePhase::Wal) {
            const double c0 = now(), p0 = cpuNow();
            batch = batchSize > 0 ? std::make_unique<TSaveBatch>(fx.QuotePath(), TSaveLog{},
                                                                 static_cast<int>(batchSize) + 1, 1 << 30)
                                  : std::make_unique<TSaveBatch>(fx.QuotePath());
            engineSum += now() - c0;
            engineCpu += cpuNow() - p0;
        }
        for (long i = first; i < last; ++i) {
            // Every third quote is another quote of the last client.
            updated[static_cast<std::size_t>(i)] = i % 3 == 0 ? 0 : client;
            if (updated[static_cast<std::size_t>(i)] != 0) ++engineUpdates;
            auto q = autoQuote(static_cast<int>(i), updated[static_cast<std::size_t>(i)]);
            const double c0 = now(), p0 = cpuNow();
            db.SaveQuote(*q);
            if (batch) {
                batch->Done();
                if (i + 1 == last) batch->Commit();
            }
            engineSum += now() - c0;
            engineCpu += cpuNow() - p0;
            engineAt.push_back(engineSum);
            engineCpuAt.push_back(engineCpu);
            client = q->Client().ClientID();
        }
        if (!sql) continue;
        if (durable && phase != sqlPhase) {
            const bool wal = phase == SavePhase::Wal || phase == SavePhase::WalFull;
            exec(sql, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
            exec(sql, phase == SavePhase::Grow    ? "PRAGMA synchronous=OFF"
                      : phase == SavePhase::Extra ? "PRAGMA synchronous=EXTRA"
                      : phase == SavePhase::Wal   ? "PRAGMA synchronous=NORMAL"
                                                  : "PRAGMA synchronous=FULL");
            sqlPhase = phase;
            if (phase != SavePhase::Grow) ::sync();
        }
        // The rows the chunk's saves wrote, in save order, spread over its quotes: each
        // table's new rows in record order, quote i taking its share.
        std::vector<long> from(replays.size()), rows(replays.size());
        for (std::size_t t = 0; t < replays.size(); ++t) {
            Replay& r = replays[t];
            from[t] = r.done;
            rows[t] = d4recCount(r.d) - from[t];
            if (rows[t] > 0 && !r.insert) {
                r.shape = shapeOf(r.d, r.table);
                createSqlTable(sql, r.table, r.shape);
                r.insert = insertInto(sql, r.table, r.shape);
                if (&r == clientTable) {
                    std::string u = "UPDATE " + r.table + " SET ";
                    for (std::size_t c = 0; c < r.shape.columns.size(); ++c)
                        u += (c ? "," : "") + column(r.shape.columns[c]) + "=?" + std::to_string(c + 1);
                    r.update = prepare(sql, u + " WHERE rowid=?" + std::to_string(r.shape.columns.size() + 1));
                }
            }
        }
        const long n = last - first;
        for (long i = 0; i < n; ++i) {
            const int32_t rewrote = updated[static_cast<std::size_t>(first + i)];
            std::vector<std::vector<long>> recs(replays.size());
            for (std::size_t t = 0; t < replays.size(); ++t) {
                if (&replays[t] == clientTable) {
                    // The client table's rows exactly: one for each quote of a new client.
                    if (rewrote == 0 && replays[t].done < from[t] + rows[t]) recs[t].push_back(++replays[t].done);
                    continue;
                }
                const long lo = from[t] + rows[t] * i / n + 1, hi = from[t] + rows[t] * (i + 1) / n;
                for (long rec = lo; rec <= hi; ++rec) recs[t].push_back(rec);
                replays[t].done = hi;
            }
            const auto known = clients.find(rewrote);
            long newClient = 0, newClientRec = 0;  // the quote's new client row: its id and record
            sqlite3_int64 newClientRowid = 0;
            const double c0 = now(), s0 = cpuNow();
            double readCpu = 0;  // the engine's reads of the rows, taken out of SQLite's time
            exec(sql, "BEGIN");
            for (std::size_t t = 0; t < replays.size(); ++t) {
                Replay& r = replays[t];
                if (&r == clientTable && known != clients.end()) {
                    const double p0 = cpuNow();
                    if (d4go(r.d, known->second.first) != 0) fail("client row");
                    sqlite3_bind_int64(r.update, static_cast<int>(r.shape.columns.size() + 1), known->second.second);
                    const double p1 = cpuNow();
                    insertRow(r.update, r.d, r.shape);  // binds the row's values and runs the update
                    sqlSum -= p1 - p0;
                    readCpu += p1 - p0;
                    ++clientUpdates;
                }
                for (long rec : recs[t]) {
                    const double p0 = cpuNow();
                    if (d4go(r.d, rec) != 0) fail("go");
                    if (&r == clientTable) {
                        newClient = f4long(d4field(r.d, "ClientID"));
                        newClientRec = rec;
                    }
                    const double p1 = cpuNow();
                    insertRow(r.insert, r.d, r.shape);
                    if (&r == clientTable) newClientRowid = sqlite3_last_insert_rowid(sql);
                    sqlSum -= p1 - p0;  // the engine's read of the row is not SQLite's time
                    readCpu += p1 - p0;
                }
            }
            exec(sql, "COMMIT");
            sqlSum += now() - c0;
            sqlCpu += cpuNow() - s0 - readCpu;
            sqlAt.push_back(sqlSum);
            sqlCpuAt.push_back(sqlCpu);
            if (newClient != 0) clients[newClient] = {newClientRec, newClientRowid};
        }
    }
    db.Close();
    for (auto& r : replays) {
        if (r.insert) sqlite3_finalize(r.insert);
        if (r.update) sqlite3_finalize(r.update);
    }
    if (sql) sqlite3_close(sql);
    for (auto& r : replays) d4close(r.d);
    code4initUndo(cb);
    if (engineOnly) {
        std::printf("%ld quotes saved in %.3f %s seconds (engine only)\n", total, engineAt.back(),
                    durable ? "wall-clock" : "processor");
        if (batchSize > 0)
            for (long n : sizes)
                std::printf("  %-10ld batches of %-6ld %9.1f us processor time a save\n", n, batchSize,
                            1e6 *
                                (engineCpuAt[static_cast<std::size_t>(n)] -
                                 engineCpuAt[static_cast<std::size_t>(n - durableWindow)]) /
                                static_cast<double>(durableWindow));
        return;
    }
    if (batchSize > 0) {
        std::printf(
            "bulk quote saves over the %ld quotes before each size (the folder grown to it without syncing), the "
            "engine through batches of %ld saves (each commit synced, timed with its last save), SQLite in WAL "
            "with synchronous=NORMAL, one transaction a quote\n",
            durableWindow, batchSize);
        std::printf("  %-10s %12s %12s %7s %14s %14s %7s\n", "quotes", "engine q/s", "SQLite q/s", "wall",
                    "engine us/cpu", "SQLite us/cpu", "cpu");
        for (long n : sizes) {
            const auto at = [](const std::vector<double>& v, long i) { return v[static_cast<std::size_t>(i)]; };
            const long a = n - durableWindow;
            const double ew = at(engineAt, n) - at(engineAt, a), sw = at(sqlAt, n) - at(sqlAt, a);
            const double ec = at(engineCpuAt, n) - at(engineCpuAt, a), sc = at(sqlCpuAt, n) - at(sqlCpuAt, a);
            const double w = static_cast<double>(durableWindow);
            std::printf("  %-10ld %12.0f %12.0f %6.2fx %14.1f %14.1f %6.2fx\n", n, w / ew, w / sw, ew / sw,
                        1e6 * ec / w, 1e6 * sc / w, ec / sc);
        }
        std::fflush(stdout);
        return;
    }
    if (durable) {
        const auto rate = [](const std::vector<double>& at, long from, long to) {
            return static_cast<double>(to - from) /
                   (at[static_cast<std::size_t>(to)] - at[static_cast<std::size_t>(from)]);
        };
        std::printf(
            "durable quote saves (a client, 3 drivers, 3 vehicles each), wall-clock rate over each %ld quotes of "
            "the %ld before each size\n(the folder grown to it without syncing; the engine syncs as it ships: "
            "against the first three, one durable transaction a save on both sides; against WAL NORMAL, bulk "
            "saves through a batch as the conversion's load and the sample maker save, committed every %d quotes "
            "or %d ms, each commit and its syncs timed with the save that triggers it; rollback FULL does not sync "
            "its commit, the journal's removal, which EXTRA does as the engine syncs its own)\n",
            durableWindow / 4, durableWindow, TSaveBatch::kDefaultChanges, TSaveBatch::kDefaultMs);
        std::printf("  %-10s %-28s %12s %12s %7s\n", "quotes", "SQLite", "engine q/s", "SQLite q/s", "ratio");
        static const char* const kSettings[] = {"rollback, synchronous=FULL", "rollback, synchronous=EXTRA",
                                                "WAL, synchronous=FULL", "WAL, synchronous=NORMAL"};
        for (long n : sizes) {
            for (int q = 0; q < 4; ++q) {
                const long a = n - durableWindow + durableWindow * q / 4,
                           b = n - durableWindow + durableWindow * (q + 1) / 4;
                const double e = rate(engineAt, a, b), sq = rate(sqlAt, a, b);
                std::printf("  %-10ld %-28s %12.0f %12.0f %6.2fx\n", n, kSettings[q], e, sq, sq / e);
            }
        }
        std::fflush(stdout);
        return;
    }

    std::printf("quote saves (a client, 3 drivers, 3 vehicles each), rate over the %ld quotes before each size\n",
                kRateWindow);
    std::printf("  client rows rewritten: engine %ld, SQLite %ld\n", engineUpdates, clientUpdates);
    std::printf("  %-10s %14s %14s %7s\n", "quotes", "engine q/cpu-s", "SQLite q/cpu-s", "ratio");
    for (long n : sizes) {
        const long from = std::max(0L, n - kRateWindow);
        const double e = static_cast<double>(n - from) /
                         (engineAt[static_cast<std::size_t>(n)] - engineAt[static_cast<std::size_t>(from)]);
        const double s = static_cast<double>(n - from) /
                         (sqlAt[static_cast<std::size_t>(n)] - sqlAt[static_cast<std::size_t>(from)]);
        std::printf("  %-10ld %14.0f %14.0f %6.2fx\n", n, e, s, s / e);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<long> saves;
    long durableWindow = 0, batchSize = 0, appends = 0;
    bool engineOnly = false;
    Selection sel;
    const auto names = [](const char* list) {
        std::vector<std::string> v;
        std::string cur;
        for (const char* p = list;; ++p) {
            if (*p == ',' || !*p) {
                if (!cur.empty()) v.push_back(cur);
                cur.clear();
                if (!*p) break;
            } else {
                cur += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
            }
        }
        return v;
    };
    std::vector<std::string> agencies;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--saves") == 0 && i + 1 < argc) {
            for (char* p = argv[++i]; *p;) {
                const long n = std::strtol(p, &p, 10);
                if (n > 0) saves.push_back(n);
                if (*p == ',')
                    ++p;
                else if (*p)
                    fail("bad --saves list");
            }
            std::sort(saves.begin(), saves.end());
        } else if (std::strcmp(argv[i], "--durable") == 0 && i + 1 < argc) {
            durableWindow = std::strtol(argv[++i], nullptr, 10);
            if (durableWindow < 4) fail("bad --durable window");
        } else if (std::strcmp(argv[i], "--appends") == 0 && i + 1 < argc) {
            appends = std::strtol(argv[++i], nullptr, 10);
            if (appends < 1) fail("bad --appends count");
        } else if (std::strcmp(argv[i], "--batch") == 0 && i + 1 < argc) {
            batchSize = std::strtol(argv[++i], nullptr, 10);
            if (batchSize < 1) fail("bad --batch size");
        } else if (std::strcmp(argv[i], "--cases") == 0 && i + 1 < argc) {
            sel.cases = names(argv[++i]);
            for (const auto& c : sel.cases)
                if (std::find(std::begin(kCaseKeys), std::end(kCaseKeys), c) == std::end(kCaseKeys))
                    fail("unknown case " + c);
        } else if (std::strcmp(argv[i], "--tables") == 0 && i + 1 < argc) {
            sel.tables = names(argv[++i]);
        } else if (std::strcmp(argv[i], "--engine-only") == 0) {
            engineOnly = true;
        } else if (argv[i][0] != '-') {
            agencies.push_back(argv[i]);
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "usage: %s [--runs N] [--cases C,...] [--tables quote,client] [--engine-only] "
                "[--saves N,N,... [--durable WINDOW [--batch N]]] <agency folder> ...\n"
                "  <agency folder>   opens, scans and seeks on its quote and client tables against SQLite\n"
                "  --saves N,...     saves N quotes one by one into a new folder against SQLite inserting the same "
                "rows,\n"
                "                    no sync on either side, processor time (rates over the 5,000 before each N)\n"
                "  --durable W       with --saves: the folder grows without syncing, then over the W quotes before "
                "each N,\n"
                "                    wall clock, the engine syncing as it ships, in quarters: one durable "
                "transaction a\n"
                "                    save against SQLite's rollback journal with synchronous=FULL, then EXTRA, "
                "then its WAL\n"
                "                    with synchronous=FULL; last the bulk case, saves through a batch (committed "
                "every %d\n"
                "                    saves or %d ms, as the conversion's load and the sample maker save), against "
                "WAL with\n"
                "                    synchronous=NORMAL\n"
                "  --batch N         with --durable: the whole window is the bulk case, committed every N saves "
                "(no time\n"
                "                    limit); prints wall clock and processor time a save, both sides\n"
                "  --appends N       appends N rows to a new table of three tags under the file lock against "
                "SQLite\n"
                "                    inserting them in one transaction (processor time, medians of --runs)\n"
                "  --engine-only     the engine's side alone (for strace -c, perf or callgrind)\n",
                argv[0], TSaveBatch::kDefaultChanges, TSaveBatch::kDefaultMs);
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--cases C,...] [--tables quote,client] [--engine-only] "
                         "[--saves N,N,... [--durable WINDOW]] <agency folder> ...\n",
                         argv[0]);
            return 2;
        }
    }
    if (agencies.empty() && saves.empty() && appends == 0) {
        std::fprintf(stderr, "usage: %s [--runs N] [--saves N,N,... [--engine-only]] <agency folder> ...\n", argv[0]);
        return 2;
    }
    if (engineOnly && !agencies.empty()) sel.engineOnly = true;
    std::printf("SQLite %s; %d run(s), medians of processor time; ratio = engine / SQLite\n\n", sqlite3_libversion(),
                runs);
    for (const auto& a : agencies) {
        std::printf("== %s\n", a.c_str());
        sel.engineOnly = engineOnly;
        for (const TableCase& tc :
             {TableCase{"Quote.DBF", "QuoteID", "LOB"}, TableCase{"Client.DBF", "ClientID", "Entity"}}) {
            const std::string stem = LowerCase(fs::path(tc.name).stem().string());
            if (sel.tables.empty() || std::find(sel.tables.begin(), sel.tables.end(), stem) != sel.tables.end())
                runTable(a, tc, runs, sel);
        }
        std::printf("\n");
    }
    if (appends > 0) runAppends(appends, runs, engineOnly);
    if (!saves.empty()) {
        if (durableWindow > saves.front()) fail("the --durable window is longer than the first size");
        if (batchSize > 0 && durableWindow == 0) fail("--batch needs --durable");
        runSaves(saves, engineOnly, durableWindow, batchSize);
    }
    return 0;
}
