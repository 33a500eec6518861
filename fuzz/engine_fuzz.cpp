// Opens arbitrary bytes as a .dbf with its .dbt and .mdx, then reads everything it can:
// every field and memo in record order, every tag in both directions, a few seeks,
// and finally a reindex and a pack. Any crash, hang or sanitizer report is a bug.
//
// Input layout: 2 bytes dbf length, 2 bytes dbt length (little-endian), then the .dbf,
// the .dbt and, for the rest, the .mdx bytes.
#include "engine/CodeBase.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Scratch folder made once in LLVMFuzzerInitialize; every input's three files and the seed tables
// are written here, and the whole folder is removed at process exit.
std::string g_dir;

// Replaces any earlier file with exactly n bytes, looping over short writes; a failure to open or
// write aborts the run rather than letting the engine read a half-written file. Zero bytes still
// leaves an empty file.
void writeAll(const std::string& path, const std::uint8_t* p, std::size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) std::abort();
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    ::close(fd);
}

// Returns the whole file, or an empty string when it cannot be opened; a read error ends the loop
// and keeps what was read so far.
std::string readAll(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buf[8192];
    ssize_t r;
    while ((r = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
    ::close(fd);
    return out;
}

// Each walk is capped at 200 steps, so a damaged file whose skips never report the end cannot hang
// the run; field numbers run from 1 to n.
void touchEverything(DATA4* d) {
    const short n = d4numFields(d);
    int steps = 0;
    for (int rc = d4top(d); rc == 0 && steps < 200; rc = d4skip(d, 1), ++steps) {
        for (short j = 1; j <= n; ++j) {
            FIELD4* f = d4fieldJ(d, j);
            (void)f4str(f);
            (void)f4double(f);
            (void)f4true(f);
            // Memo length and text are read only for the M, B and G types.
            if (f4type(f) == 'M' || f4type(f) == 'B' || f4type(f) == 'G') (void)f4memoLen(f), (void)f4memoStr(f);
        }
        (void)d4deleted(d);
    }
    // Passing nullptr yields the first tag, and each tag yields the next one, until none is left.
    for (TAG4* t = d4tagNext(d, nullptr); t; t = d4tagNext(d, t)) {
        d4tagSelect(d, t);
        steps = 0;
        for (int rc = d4top(d); rc == 0 && steps < 200; rc = d4skip(d, 1), ++steps) {}
        steps = 0;
        // The backward walk is capped at 200 steps, like the forward one.
        for (int rc = d4bottom(d); rc == 0 && steps < 200; rc = d4skip(d, -1), ++steps) {}
        (void)d4seek(d, "A");
        (void)d4seek(d, "20240101");
        (void)d4seek(d, "  12");
        (void)d4seekNext(d, "A");
    }
    // Back to record order, so that the reindex, pack and second walk do not depend on which tag
    // was visited last.
    d4tagSelect(d, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/enginefuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    // Optionally write seed inputs made by the engine itself.
    if (const char* seeds = std::getenv("ENGINE_FUZZ_SEEDS")) {
        CODE4* cb = code4initP();
        // Safety off lets d4create overwrite the seed files left by the previous row count, since
        // all three tables reuse one base name.
        code4safety(cb, 0);
        const FIELD4INFO fields[] = {{"NAME", 'C', 12, 0}, {"AMT", 'N', 8, 2},   {"DUE", 'D', 8, 0},
                                     {"OK", 'L', 1, 0},    {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
        // One tag has a filter and is unique and one is descending, so the seed indexes exercise
        // each of those options.
        const TAG4INFO tags[] = {{"NAMETAG", "UPPER(NAME)", nullptr, 0, 0},
                                 {"AMTTAG", "AMT", "OK", r4unique, 0},
                                 {"DUETAG", "DTOS(DUE)+NAME", nullptr, 0, r4descending},
                                 {nullptr, nullptr, nullptr, 0, 0}};
        for (int rows : {0, 3, 40}) {
            std::string base = g_dir + "/seed";
            DATA4* d = d4create(cb, (base + ".dbf").c_str(), fields, tags);
            if (!d) continue;
            for (int i = 0; i < rows; ++i) {
                d4appendBlank(d);
                f4assign(d4field(d, "NAME"), ("Name" + std::to_string(i * 7 % 13)).c_str());
                f4assignDouble(d4field(d, "AMT"), i * 1.25);
                // Rows 0, 3, 6 and so on get a blank date; all the others get a leap day.
                f4assign(d4field(d, "DUE"), i % 3 ? "20240229" : "        ");
                f4assignChar(d4field(d, "OK"), i % 2 ? 'T' : 'F');
                // Memo length is i*37, so row 0 has an empty memo and row 2 has a 74-byte one.
                f4memoAssign(d4field(d, "NOTE"), std::string(static_cast<std::size_t>(i * 37), 'm').c_str());
                d4unlock(d);
            }
            d4close(d);
            // Read only after d4close, so that everything written is on disk; a missing file reads
            // as empty.
            std::string dbf = readAll(base + ".dbf"), dbt = readAll(base + ".dbt"), mdx = readAll(base + ".mdx");
            std::string input;
            // Same 4-byte header that LLVMFuzzerTestOneInput parses: a .dbf of 1234 bytes (0x04D2)
            // gives the bytes D2 04.
            input.push_back(static_cast<char>(dbf.size() & 0xFF));
            input.push_back(static_cast<char>(dbf.size() >> 8));
            input.push_back(static_cast<char>(dbt.size() & 0xFF));
            input.push_back(static_cast<char>(dbt.size() >> 8));
            input += dbf + dbt + mdx;
            writeAll(std::string(seeds) + "/seed" + std::to_string(rows),
                     reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        }
        code4initUndo(cb);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Header bytes 10 01 make dbfLen 0x0110 = 272.
    std::size_t dbfLen = data[0] | (data[1] << 8);
    std::size_t dbtLen = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;
    // Lengths are clipped to what is there: with 10 bytes left and dbfLen 300, the .dbf gets 10
    // bytes and the .dbt and .mdx are empty.
    dbfLen = std::min(dbfLen, size);
    dbtLen = std::min(dbtLen, size - dbfLen);
    const std::string base = g_dir + "/t";
    writeAll(base + ".dbf", data, dbfLen);
    writeAll(base + ".dbt", data + dbfLen, dbtLen);
    writeAll(base + ".mdx", data + dbfLen + dbtLen, size - dbfLen - dbtLen);

    CODE4* cb = code4initP();
    // A single lock attempt, so a lock that cannot be taken fails at once instead of retrying.
    code4lockAttempts(cb, 1);
    if (DATA4* d = d4open(cb, (base + ".dbf").c_str())) {
        touchEverything(d);
        // Writes on a damaged file must fail cleanly or succeed consistently.
        (void)d4reindex(d);
        // Field 1 is written only if the append succeeded.
        if (d4appendBlank(d) == 0) (void)f4assign(d4fieldJ(d, 1), "fuzz"), (void)d4unlock(d);
        (void)d4pack(d);
        touchEverything(d);
        d4close(d);
    }
    // Clears any error code that a failing call left behind before the CODE4 is freed.
    code4errorCode(cb, 0);
    code4initUndo(cb);
    return 0;
}
