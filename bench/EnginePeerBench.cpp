// The engine side by side with SQLite 3 on the same work, with the ratio engine / SQLite
// printed for every case (below 1.0: the engine is faster).
//
// Rows of a name (C 20), a number (N 10) and a date (D); two tags / two indexes (name and
// number); no sync on either side (the engine's default; PRAGMA synchronous=OFF); SQLite
// keeps its default rollback journal, as the engine keeps its index journal.
//   append       create, then load every row under one file lock / in one transaction
//   seek         100,000 seeks by name (the same random keys), reading the number of the
//                row found; the engine without a lock, SQLite inside one read transaction
//   seek after write  the same seeks by the handle (connection) that has just appended
//                the rows to a second table and committed them (not timed)
//   seek through the table layer  the same seeks through the table layer the libraries use
//                (TCBTable: Seek by text on a named tag, then the number read by field name)
//                by the handle that has just appended the rows through it (under the
//                table lock, not timed); SQLite's side is its seek-after-write time
//   scan         every row in record / rowid order, summing the number; no lock held /
//                a plain statement
//   scan locked  the same under the file lock / inside BEGIN EXCLUSIVE
//   reindex      every tag / every index rebuilt
//   opens        1,000 read-only opens, each reading the first row in name order (the
//                engine checks at each open that the index still covers the table)
//
// Run: build/bin/engine_peer_bench [--runs N] [rows ...]   (default: 3 runs of 100000 and
// 1000000 rows; each time is the median of the runs). Both elapsed and processor time
// are shown, each with its ratio. Each case starts after a sync(), so neither side pays
// for the other's write-back. Files go to a temporary folder under $TMPDIR.
#include "engine/CodeBase.h"
#include "tables/Cbdb.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const FIELD4INFO kFields[] = {{"NAME", 'C', 20, 0}, {"NUM", 'N', 10, 0}, {"DUE", 'D', 8, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {
    {"NAMETAG", "NAME", nullptr, 0, 0}, {"NUMTAG", "NUM", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
constexpr long kSeeks = 100000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "engine_peer_bench: %s\n", what);
    std::exit(1);
}

class Dir {
public:
    Dir() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/enginepeer-XXXXXX";
        if (!::mkdtemp(t.data())) fail("no temporary folder");
        path = t;
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string path;
};

// Row i (from 1): a name scattered over the key range (unique), a number, a date.
std::string nameOf(long i) {
    unsigned long x = static_cast<unsigned long>(i) * 2654435761ul % 1000000007ul;
    return "N" + std::to_string(x);
}
long numOf(long i) { return (i * 7919) % 1000003; }
std::string dueOf(long i) {
    char b[9];
    std::snprintf(b, sizeof b, "%04ld%02ld%02ld", 1950 + i % 70, 1 + i % 12, 1 + i % 28);
    return b;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Processor time (user and system) of the last timed() call: steadier than the wall
// clock on a busy machine, where other work stretches either side's elapsed time.
double gLastCpu = 0;

template <class F>
double timed(F&& f) {
    // What the previous case left for the system to write goes to disk first, so no case
    // is slowed by another's write-back (the cases themselves never sync).
    ::sync();
    const double c0 = cpuNow();
    auto t0 = std::chrono::steady_clock::now();
    f();
    const double wall = seconds(t0);
    gLastCpu = cpuNow() - c0;
    return wall;
}

template <class F>
double timedInto(double& cpu, F&& f) {
    const double wall = timed(std::forward<F>(f));
    cpu = gLastCpu;
    return wall;
}

enum Case { kAppend, kSeek, kSeekAfterWrite, kSeekTables, kScan, kScanLocked, kReindex, kOpen, kCases };
constexpr int kOpens = 1000;
const char* const kCaseNames[kCases] = {"append (one file lock / one transaction)",
                                        "random seeks by key (SQLite in one read transaction)",
                                        "random seeks by the handle that appended the rows",
                                        "the same through the table layer (TCBTable)",
                                        "full scan summing a number, no lock held",
                                        "full scan, file lock held",
                                        "reindex",
                                        "1,000 read-only opens, first row by name each"};

struct Times {
    double t[kCases] = {};    // elapsed
    double cpu[kCases] = {};  // processor time
};

// ---- the engine ----------------------------------------------------------------------

// A new table of `rows` rows, still under the file lock its appends took.
DATA4* createPeer(CODE4* cb, const std::string& path, long rows) {
    DATA4* d = d4create(cb, path.c_str(), kFields, kTags);
    if (!d || d4lockAll(d) != 0) fail("engine create");
    FIELD4* name = d4field(d, "NAME");
    FIELD4* num = d4field(d, "NUM");
    FIELD4* due = d4field(d, "DUE");
    for (long i = 1; i <= rows; ++i) {
        if (d4appendBlank(d) != 0) fail("engine append");
        f4assign(name, nameOf(i).c_str());
        f4assignLong(num, numOf(i));
        f4assign(due, dueOf(i).c_str());
    }
    return d;
}

// Seeks every key on the name tag; adds the numbers found to *sum.
void seekPeer(DATA4* d, const std::vector<std::string>& keys, double* sum) {
    d4tagSelect(d, d4tag(d, "NAMETAG"));
    FIELD4* num = d4field(d, "NUM");
    for (const auto& k : keys) {
        if (d4seek(d, k.c_str()) != r4success) fail("engine seek missed");
        *sum += static_cast<double>(f4long(num));
    }
}

Times runEngine(const std::string& folder, long rows, const std::vector<long>& picks, double* check) {
    Times out;
    const std::string path = folder + "/peer.dbf";
    CODE4* cb = code4initP();
    code4safety(cb, 0);
    out.t[kAppend] = timedInto(out.cpu[kAppend], [&] {
        DATA4* d = createPeer(cb, path, rows);
        if (d4unlock(d) != 0 || d4close(d) != 0) fail("engine commit");
    });

    DATA4* d = d4open(cb, path.c_str());
    if (!d) fail("engine open");
    FIELD4* num = d4field(d, "NUM");
    std::vector<std::string> keys;
    keys.reserve(picks.size());
    for (long p : picks) keys.push_back(nameOf(p));
    double sum = 0;
    out.t[kSeek] = timedInto(out.cpu[kSeek], [&] { seekPeer(d, keys, &sum); });
    check[kSeek] = sum;
    d4tagSelect(d, nullptr);
    auto scan = [&] {
        for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) sum += static_cast<double>(f4long(num));
    };
    sum = 0;
    out.t[kScan] = timedInto(out.cpu[kScan], scan);
    check[kScan] = sum;
    sum = 0;
    out.t[kScanLocked] = timedInto(out.cpu[kScanLocked], [&] {
        if (d4lockAll(d) != 0) fail("engine lock");
        scan();
        d4unlock(d);
    });
    check[kScanLocked] = sum;
    out.t[kReindex] = timedInto(out.cpu[kReindex], [&] {
        if (d4reindex(d) != 0) fail("engine reindex");
    });
    d4close(d);
    // Each open checks that the index still covers the table (counts, dates, the last
    // row's keys) before the first row is read.
    sum = 0;
    out.t[kOpen] = timedInto(out.cpu[kOpen], [&] {
        code4readOnly(cb, 1);
        for (int i = 0; i < kOpens; ++i) {
            DATA4* r = d4open(cb, path.c_str());
            if (!r || d4indexRepair(r) != 0) fail("engine read-only open");
            d4tagSelect(r, d4tag(r, "NAMETAG"));
            if (d4top(r) != 0) fail("engine top");
            sum += static_cast<double>(f4long(d4field(r, "NUM")));
            d4close(r);
        }
        code4readOnly(cb, 0);
    });
    check[kOpen] = sum;

    DATA4* w = createPeer(cb, folder + "/peerw.dbf", rows);
    if (d4unlock(w) != 0) fail("engine commit");
    sum = 0;
    out.t[kSeekAfterWrite] = timedInto(out.cpu[kSeekAfterWrite], [&] { seekPeer(w, keys, &sum); });
    check[kSeekAfterWrite] = sum;
    d4close(w);
    code4initUndo(cb);

    // The table layer over its own engine instance, as a library opens a table.
    {
        CODE4* c = code4initP();
        DATA4* t = d4create(c, (folder + "/peert.dbf").c_str(), kFields, kTags);
        if (!t || d4close(t) != 0) fail("engine create");
        code4initUndo(c);
    }
    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* table = db->AddTable("peert.dbf", folder + "/", true, alias);
    if (!table || !table->LockTable()) fail("table layer open");
    for (long i = 1; i <= rows; ++i) {
        if (!table->AppendRecord()) fail("table layer append");
        table->SetStringField(nameOf(i), "NAME");
        table->SetLongField(static_cast<std::int32_t>(numOf(i)), "NUM");
        table->SetStringField(dueOf(i), "DUE");
    }
    table->Unlock();
    sum = 0;
    out.t[kSeekTables] = timedInto(out.cpu[kSeekTables], [&] {
        for (const auto& k : keys) {
            if (!table->Seek(k, "NAMETAG")) fail("table layer seek missed");
            sum += static_cast<double>(table->GetLongField("NUM"));
        }
    });
    check[kSeekTables] = sum;
    return out;
}

// ---- SQLite --------------------------------------------------------------------------

void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, msg ? msg : "");
        std::exit(1);
    }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    return s;
}

sqlite3* openDb(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec(db, "PRAGMA synchronous=OFF");
    return db;
}

// The peer table with its two indexes and `rows` rows, in one transaction.
void fillPeer(sqlite3* db, long rows) {
    exec(db, "CREATE TABLE peer(name TEXT, num INTEGER, due TEXT)");
    exec(db, "CREATE INDEX nametag ON peer(name)");
    exec(db, "CREATE INDEX numtag ON peer(num)");
    exec(db, "BEGIN");
    sqlite3_stmt* ins = prepare(db, "INSERT INTO peer VALUES(?,?,?)");
    for (long i = 1; i <= rows; ++i) {
        const std::string n = nameOf(i), due = dueOf(i);
        sqlite3_bind_text(ins, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 2, numOf(i));
        sqlite3_bind_text(ins, 3, due.c_str(), static_cast<int>(due.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
}

// Seeks every key by name in one read transaction; adds the numbers found to *sum.
void seekPeer(sqlite3* db, const std::vector<std::string>& keys, double* sum) {
    exec(db, "BEGIN");
    sqlite3_stmt* q = prepare(db, "SELECT num FROM peer WHERE name=?");
    for (const auto& k : keys) {
        sqlite3_bind_text(q, 1, k.c_str(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (sqlite3_step(q) != SQLITE_ROW) fail("sqlite seek missed");
        *sum += static_cast<double>(sqlite3_column_int64(q, 0));
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    exec(db, "COMMIT");
}

Times runSqlite(const std::string& folder, long rows, const std::vector<long>& picks, double* check) {
    Times out;
    const std::string path = folder + "/peer.db";
    out.t[kAppend] = timedInto(out.cpu[kAppend], [&] {
        sqlite3* db = openDb(path);
        fillPeer(db, rows);
        sqlite3_close(db);
    });

    sqlite3* db = openDb(path);
    std::vector<std::string> keys;
    keys.reserve(picks.size());
    for (long p : picks) keys.push_back(nameOf(p));
    double sum = 0;
    out.t[kSeek] = timedInto(out.cpu[kSeek], [&] { seekPeer(db, keys, &sum); });
    check[kSeek] = sum;
    auto scan = [&] {
        sqlite3_stmt* q = prepare(db, "SELECT num FROM peer");
        while (sqlite3_step(q) == SQLITE_ROW) sum += static_cast<double>(sqlite3_column_int64(q, 0));
        sqlite3_finalize(q);
    };
    sum = 0;
    out.t[kScan] = timedInto(out.cpu[kScan], scan);
    check[kScan] = sum;
    sum = 0;
    out.t[kScanLocked] = timedInto(out.cpu[kScanLocked], [&] {
        exec(db, "BEGIN EXCLUSIVE");
        scan();
        exec(db, "COMMIT");
    });
    check[kScanLocked] = sum;
    out.t[kReindex] = timedInto(out.cpu[kReindex], [&] { exec(db, "REINDEX peer"); });
    sqlite3_close(db);
    sum = 0;
    out.t[kOpen] = timedInto(out.cpu[kOpen], [&] {
        for (int i = 0; i < kOpens; ++i) {
            sqlite3* r = nullptr;
            if (sqlite3_open_v2(path.c_str(), &r, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) fail("sqlite open");
            sqlite3_stmt* q = prepare(r, "SELECT num FROM peer ORDER BY name LIMIT 1");
            if (sqlite3_step(q) != SQLITE_ROW) fail("sqlite first row");
            sum += static_cast<double>(sqlite3_column_int64(q, 0));
            sqlite3_finalize(q);
            sqlite3_close(r);
        }
    });
    check[kOpen] = sum;

    db = openDb(folder + "/peerw.db");
    fillPeer(db, rows);
    sum = 0;
    out.t[kSeekAfterWrite] = timedInto(out.cpu[kSeekAfterWrite], [&] { seekPeer(db, keys, &sum); });
    check[kSeekAfterWrite] = sum;
    // SQL has no layer between: the table layer's seeks stand against the same seeks.
    out.t[kSeekTables] = out.t[kSeekAfterWrite];
    out.cpu[kSeekTables] = out.cpu[kSeekAfterWrite];
    check[kSeekTables] = sum;
    sqlite3_close(db);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (long n = std::atol(argv[i]); n > 0)
            sizes.push_back(n);
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [rows ...]\n", argv[0]);
            return 2;
        }
    }
    if (sizes.empty()) sizes = {100000, 1000000};
    std::printf("SQLite %s; %d run(s) per size, medians in seconds\n\n", sqlite3_libversion(), runs);
    for (long rows : sizes) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<long> pick(1, rows);
        std::vector<long> picks;
        for (long i = 0; i < kSeeks; ++i) picks.push_back(pick(rng));
        std::vector<double> eng[kCases], sql[kCases], engCpu[kCases], sqlCpu[kCases];
        for (int r = 0; r < runs; ++r) {
            double ce[kCases] = {}, cs[kCases] = {};
            Times e, s;
            // Each side goes first in every other run, so a machine that slows down or
            // speeds up over a run favours neither.
            for (int side = 0; side < 2; ++side) {
                Dir dir;
                if ((side == 0) == (r % 2 == 0))
                    e = runEngine(dir.path, rows, picks, ce);
                else
                    s = runSqlite(dir.path, rows, picks, cs);
            }
            for (int c = 0; c < kCases; ++c) {
                if (ce[c] != cs[c]) fail("the engine and SQLite read different values");
                eng[c].push_back(e.t[c]);
                sql[c].push_back(s.t[c]);
                engCpu[c].push_back(e.cpu[c]);
                sqlCpu[c].push_back(s.cpu[c]);
            }
        }
        std::printf("%ld rows (elapsed; processor time)\n%-54s %9s %9s %7s   %9s %9s %7s\n", rows, "work", "engine",
                    "SQLite", "ratio", "engine", "SQLite", "ratio");
        for (int c = 0; c < kCases; ++c) {
            const double me = median(eng[c]), ms = median(sql[c]);
            const double ce = median(engCpu[c]), cs = median(sqlCpu[c]);
            std::printf("%-54s %9.4f %9.4f %6.2fx   %9.4f %9.4f %6.2fx\n", kCaseNames[c], me, ms, me / ms, ce, cs,
                        ce / cs);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
