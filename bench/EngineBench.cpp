// Engine speed: 100,000-row tables with three tags (character, numeric, date).
// Run: build/bin/engine_bench  (tables go to a temporary folder under $TMPDIR).
#include "engine/CodeBase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

const FIELD4INFO kFields[] = {{"NAME", 'C', 20, 0},   {"KEYNO", 'N', 10, 0}, {"DUE", 'D', 8, 0},
                              {"AMOUNT", 'N', 12, 2}, {"NOTE", 'C', 40, 0},  {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"NAMETAG", "NAME", nullptr, 0, 0},
                          {"KEYTAG", "KEYNO", nullptr, 0, 0},
                          {"DUETAG", "DUE", nullptr, 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};

class Dir {
public:
    Dir() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/enginebench-XXXXXX";
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string nameFor(long i) {
    // Spread the keys over the tree: a scrambled number as text.
    unsigned long x = static_cast<unsigned long>(i) * 2654435761ul % 1000003ul;
    return "N" + std::to_string(x);
}

void fill(DATA4* d, long from, long to) {
    char due[9];
    for (long i = from; i <= to; ++i) {
        d4appendBlank(d);
        f4assign(d4field(d, "NAME"), nameFor(i).c_str());
        f4assignLong(d4field(d, "KEYNO"), i);
        std::snprintf(due, sizeof due, "%04ld%02ld%02ld", 1950 + i % 70, 1 + i % 12, 1 + i % 28);
        f4assign(d4field(d, "DUE"), due);
        f4assignDouble(d4field(d, "AMOUNT"), static_cast<double>(i) / 7.0);
        f4assign(d4field(d, "NOTE"), "some text for the row");
    }
    d4unlock(d);
}

DATA4* create(CODE4* cb, const Dir& dir, long rows, bool locked, bool tags = true) {
    code4safety(cb, 0);
    DATA4* d = d4create(cb, (dir.path + "/bench.dbf").c_str(), kFields, tags ? kTags : nullptr);
    if (!d) std::abort();
    if (locked && d4lockAll(d) != 0) std::abort();
    fill(d, 1, rows);
    return d;
}

// Appends with a file lock held for the whole load (a bulk load).
void BM_AppendLocked(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Dir dir;
        CODE4* cb = code4initP();
        state.ResumeTiming();
        DATA4* d = create(cb, dir, state.range(0), true);
        d4close(d);
        state.PauseTiming();
        code4initUndo(cb);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendLocked)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same load without an index: the table's own share of the append cost.
void BM_AppendLockedNoIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Dir dir;
        CODE4* cb = code4initP();
        state.ResumeTiming();
        DATA4* d = create(cb, dir, state.range(0), true, false);
        d4close(d);
        state.PauseTiming();
        code4initUndo(cb);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendLockedNoIndex)->Arg(100000)->Unit(benchmark::kMillisecond);

// Appends as shared users do: each row takes and releases its own locks.
void BM_AppendShared(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Dir dir;
        CODE4* cb = code4initP();
        state.ResumeTiming();
        DATA4* d = create(cb, dir, state.range(0), false);
        d4close(d);
        state.PauseTiming();
        code4initUndo(cb);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendShared)->Arg(100000)->Unit(benchmark::kMillisecond);

// Rewrites a key of every row as shared users do: lock the row, change it, unlock (each
// row's index change is its own commit).
void BM_UpdateShared(benchmark::State& state) {
    Dir dir;
    CODE4* cb = code4initP();
    DATA4* d = create(cb, dir, state.range(0), true);
    d4unlock(d);
    long round = 0;
    for (auto _ : state) {
        ++round;
        for (long i = 1; i <= state.range(0); ++i) {
            d4go(d, i);
            d4lock(d, i);
            f4assign(d4field(d, "NAME"), (nameFor(i) + "R" + std::to_string(round)).c_str());
            d4unlock(d);
        }
    }
    d4close(d);
    code4initUndo(cb);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateShared)->Arg(20000)->Unit(benchmark::kMillisecond);

struct Loaded {
    Dir dir;
    CODE4* cb = code4initP();
    DATA4* d = nullptr;
    explicit Loaded(long rows) {
        d = create(cb, dir, rows, true);
        d4unlock(d);
    }
    ~Loaded() { code4initUndo(cb); }
};

std::vector<std::string> seekKeys(long rows) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<long> pick(1, rows);
    std::vector<std::string> keys;
    for (int i = 0; i < 100000; ++i) keys.push_back(nameFor(pick(rng)));
    return keys;
}

// 100,000 random seeks on the character tag on a warm handle (one untimed pass first);
// Arg = table size, to show the growth with the tree's depth.
void BM_Seek(benchmark::State& state) {
    Loaded t(state.range(0));
    d4tagSelect(t.d, d4tag(t.d, "NAMETAG"));
    const auto keys = seekKeys(state.range(0));
    for (const auto& k : keys) d4seek(t.d, k.c_str());
    for (auto _ : state) {
        for (const auto& k : keys)
            if (d4seek(t.d, k.c_str()) != 0) state.SkipWithError("seek missed");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Seek)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same seeks on a freshly opened handle: its first pass reads the blocks it needs.
void BM_SeekCold(benchmark::State& state) {
    Loaded t(state.range(0));
    const std::string path = t.dir.path + "/bench.dbf";
    const auto keys = seekKeys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        d4close(t.d);
        t.d = d4open(t.cb, path.c_str());
        if (!t.d) std::abort();
        d4tagSelect(t.d, d4tag(t.d, "NAMETAG"));
        state.ResumeTiming();
        for (const auto& k : keys)
            if (d4seek(t.d, k.c_str()) != 0) state.SkipWithError("seek missed");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SeekCold)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ScanRecordOrder(benchmark::State& state) {
    Loaded t(state.range(0));
    for (auto _ : state) {
        long n = 0;
        for (int rc = d4top(t.d); rc == 0; rc = d4skip(t.d, 1)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanRecordOrder)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScanTagOrder(benchmark::State& state) {
    Loaded t(state.range(0));
    d4tagSelect(t.d, d4tag(t.d, "NAMETAG"));
    for (auto _ : state) {
        long n = 0;
        for (int rc = d4top(t.d); rc == 0; rc = d4skip(t.d, 1)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanTagOrder)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Reindex(benchmark::State& state) {
    Loaded t(state.range(0));
    for (auto _ : state) d4reindex(t.d);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Reindex)->Arg(100000)->Unit(benchmark::kMillisecond);

// Pack of 100,000 rows with every tenth row deleted (the index is rebuilt too).
void BM_Pack(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Loaded t(state.range(0));
        d4lockAll(t.d);
        for (long r = 1; r <= state.range(0); r += 10) {
            d4go(t.d, r);
            d4delete(t.d);
        }
        d4unlock(t.d);
        state.ResumeTiming();
        if (d4pack(t.d) != 0) state.SkipWithError("pack failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Pack)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
