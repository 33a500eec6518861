// Runs the conversion program over generated customers of the old auto program (one
// vehicle, two drivers each, every fourth with a second vehicle) into an empty agency tree
// and reports customers per second. The record files are written here directly at their
// offsets; the program is started as a user starts it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "conversion/tests/ConversionTree.h"

namespace {

// Copies the string's bytes with no terminator at Base + Off; F must already reach that far, and
// the bytes after a short text stay zero because every resize pads with '\0'.
void Put(std::vector<char>& F, size_t Base, int Off, const std::string& S) {
    std::memcpy(&F[Base + Off], S.data(), S.size());
}
// Stores V as a two-byte little-endian word, low byte first, keeping only its low 16 bits: 2010
// becomes 0xDA then 0x07.
void PutW(std::vector<char>& F, size_t Base, int Off, int V) {
    F[Base + Off] = static_cast<char>(V & 0xFF);
    F[Base + Off + 1] = static_cast<char>((V >> 8) & 0xFF);
}

// Customers, their chains, a driver index and two driver files.
int WriteCustomers(const std::string& Folder, int Customers) {
    // Each buffer starts with one zeroed record of its file's size, so the first customer lands at
    // record 2; rec counts that leading record too.
    std::vector<char> cust(804), index(18), drv1(184), drv2(184);
    int rec = 1;
    for (int c = 0; c < Customers; ++c) {
        const bool two = c % 4 == 0;
        const size_t base = cust.size();
        // Every fourth customer (c = 0, 4, 8, ...) takes two 804-byte records, the second being
        // its second vehicle.
        cust.resize(base + 804 * (two ? 2 : 1), '\0');
        ++rec;
        Put(cust, base, 6, "FIRST" + std::to_string(c));
        Put(cust, base, 21, "LAST" + std::to_string(c));
        Put(cust, base, 36, "1 Main St");
        Put(cust, base, 61, "Salem");
        Put(cust, base, 81, "MA");
        // For c = 0 this gives "(978) 100-1000".
        Put(cust, base, 92, "(978) " + std::to_string(100 + c / 10000) + "-" + std::to_string(1000 + c % 9000));
        Put(cust, base, 132, "03/15/70");
        Put(cust, base, 344, "SALEM-ESSEX");
        PutW(cust, base, 373, 17);
        PutW(cust, base, 375, 2010);
        Put(cust, base, 378, "TOYOTA");
        Put(cust, base, 463, "100M");
        Put(cust, base, 497, "30/day to $900");
        Put(cust, base, 772, std::to_string(c + 2));
        PutW(cust, base, 784, 1);
        PutW(cust, base, 786, 1);
        if (two) {
            // Offset 613 of the first record points to the next record's number; for c = 0 it
            // holds 3, and rec then moves past it.
            PutW(cust, base, 613, rec + 1);
            ++rec;
            const size_t next = base + 804;
            PutW(cust, next, 784, 2);
            PutW(cust, next, 786, 1);
            Put(cust, next, 344, "QUINCY-NORFOLK");
            Put(cust, next, 378, "HONDA");
        }
        const size_t ib = index.size();
        index.resize(ib + 18, '\0');
        // One 18-byte index entry per customer, holding c + 2 twice, the same number written at
        // offset 772 of its record.
        PutW(index, ib, 2, c + 2);
        PutW(index, ib, 4, c + 2);
        // Each customer gets one 184-byte record in each driver file, named PAT in the first and
        // SAM in the second.
        for (auto* f : {&drv1, &drv2}) {
            const size_t db = f->size();
            f->resize(db + 184, '\0');
            Put(*f, db, 10, f == &drv1 ? "PAT" : "SAM");
            Put(*f, db, 25, "LAST" + std::to_string(c));
            Put(*f, db, 40, "03/15/1970");
            PutW(*f, db, 107, 100);
        }
    }
    std::ofstream(Folder + "WinCust.dat", std::ios::binary)
        .write(cust.data(), static_cast<std::streamsize>(cust.size()));
    std::ofstream(Folder + "DRIVINDX.DAT", std::ios::binary)
        .write(index.data(), static_cast<std::streamsize>(index.size()));
    std::ofstream(Folder + "DRIVERS1.DAT", std::ios::binary)
        .write(drv1.data(), static_cast<std::streamsize>(drv1.size()));
    std::ofstream(Folder + "DRIVERS2.DAT", std::ios::binary)
        .write(drv2.data(), static_cast<std::streamsize>(drv2.size()));
    return Customers;
}

void BM_ConvertCustomers(benchmark::State& State) {
    const int customers = static_cast<int>(State.range(0));
    for (auto _ : State) {
        // Building the tree and writing its files stays out of the timing, so only the conversion
        // run itself is measured.
        State.PauseTiming();
        TConversionTree tree;
        WriteCustomers(tree.MassAuto, customers);
        State.ResumeTiming();
        int status = 0;
        // A false return or a nonzero exit status marks the benchmark as failed.
        if (!tree.Run(3600, &status) || status != 0) State.SkipWithError("the conversion did not end cleanly");
    }
    // kIsRate divides customers times iterations by the elapsed time, giving customers per second.
    State.counters["customers/s"] = benchmark::Counter(
        static_cast<double>(customers) * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertCustomers)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
