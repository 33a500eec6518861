// Rows in the table file: the record count, reading rows (with read-ahead), writing them,
// and the appends gathered under the file lock.
#include "engine/Handles.h"

#include "engine/Bytes.h"
#include "engine/WriteTxn.h"
#include "platform/DebugCheck.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace engine::detail;

namespace {

std::int64_t coarseNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A read-ahead serves a scan for at most this long, so a slow walk (a user stepping
// through rows) still sees what other processes committed since.
constexpr std::int64_t kReadAheadAgeNs = 50 * 1000000;
// A scan's blocks grow, doubling while it keeps going, up to kScanBlockBytes: a call costs
// about as much as copying a few kilobytes, and a long scan of wide rows is mostly the
// copy out of the page cache, so fewer, longer reads make it cheaper (past a few hundred
// kilobytes the block no longer stays in the processor's cache and nothing is gained). A
// scan under the file lock starts at kReadAheadBytes, one without at a few rows, so a short
// walk copies little.
constexpr long kReadAheadBytes = 65536;
constexpr long kScanBlockBytes = 262144;
// Reads in record order that skip at most this many bytes of records each read ahead too
// (a call costs about as much as copying a few such stretches of a block).
constexpr std::uint64_t kSparseGapBytes = 16384;

// Random reads under the file lock fetch a run of records about a page long and keep it,
// in tables of up to kMaxRunBytes: reads that land on rows near each other, or on one row
// again, cost no read of the file. The rows of a bigger table are read one by one. Once a
// lock has read kMapAfterReads rows at random (a run of seeks, not a save's row or two),
// the table's rows are mapped from the file instead and read from the page cache without
// a system call each: the page cache holds them anyway, and a mapping costs a fault per
// many pages where runs cost fresh memory for every page they fill.
constexpr std::size_t kRunBytes = 4096;
constexpr std::size_t kMaxRunBytes = std::size_t{32} << 20;
constexpr long kMapAfterReads = 64;
// Runs are carved out of slabs of this many, so filling the runs costs few allocations.
constexpr std::size_t kRunsPerSlab = 64;

void dropRuns(DATA4* d) {
    takeRecord(d);  // the current row may lie in the mapping about to go
    d->runs.clear();
    d->runSlabs.clear();
    d->runSlabUsed = 0;
    d->runSlabRuns = 0;
    d->runBytes = 0;
    d->rowMap.reset();
    d->mapReads = 0;
}

// Copies record `rec` from the mapping of the table's rows, made once this lock has read
// enough of them; false while it reads too few, or when the mapping cannot be made or
// lacks the record (the caller reads it another way). The mapping is made only under
// the file lock, which every writer of the table takes, and holds the rows the file had
// then: any write by this process drops it, and a table cut short by some other program
// is not mapped at all. A program that ignored the lock and cut the file while it is
// mapped would end this process (as it would through the index header's mapping).
bool readFromMap(DATA4* d, long rec, char* out) {
    const std::uint32_t len = recLen(d);
    const std::uint64_t end = recOffset(d, rec) + len;
    // The mapping shows the file without the changes a write transaction holds.
    if (engine::heldByTransaction(d->file.get())) return false;
    if (end > d->rowMap.size()) {
        if (++d->mapReads != kMapAfterReads) return false;
        takeRecord(d);
        if (!d->rowMap.map(d->file.get(), static_cast<std::size_t>(recOffset(d, fileCount(d) + 1))) ||
            end > d->rowMap.size())
            return false;
    }
    std::memcpy(out, d->rowMap.data() + recOffset(d, rec), len);
    return true;
}

// Copies record `rec` from the kept runs, reading its run first when missing; false when
// the record is not in the file or its run cannot be read (the caller reads it alone).
bool readFromRuns(DATA4* d, long rec, char* out) {
    TESS_DEBUG_CHECK(d->fileLocked);
    const std::uint64_t writes = writesNow(d);
    if (d->runWrites != writes) {
        dropRuns(d);
        d->runWrites = writes;
    }
    const std::uint32_t len = recLen(d);
    const long inFile = fileCount(d);
    if (rec < 1 || rec > inFile || len == 0) return false;
    if (readFromMap(d, rec, out)) return true;
    if (static_cast<std::uint64_t>(inFile) * len > kMaxRunBytes) return false;
    const long per = std::max<long>(1, static_cast<long>(kRunBytes / len));
    const std::size_t run = static_cast<std::size_t>((rec - 1) / per);
    const long first = static_cast<long>(run) * per + 1;
    char*& held = d->runs[run];
    if (!held) {
        const std::size_t room = static_cast<std::size_t>(per) * len;
        // The table fits, so its runs do too (with a slab's slack): a table that grew
        // under the lock was written by this handle, which dropped the runs.
        if (d->runBytes + room > kMaxRunBytes + room * kRunsPerSlab) {
            d->runs.erase(run);
            return false;
        }
        if (d->runSlabs.empty() || d->runSlabUsed == d->runSlabRuns) {
            // A lock that reads a row or two (a save's) allocates little; a long run of
            // seeks soon gets slabs of many runs.
            d->runSlabRuns = d->runSlabs.empty() ? 1 : std::min(kRunsPerSlab, d->runSlabRuns * 2);
            d->runSlabs.emplace_back(new char[room * d->runSlabRuns]);
            d->runSlabUsed = 0;
        }
        char* block = d->runSlabs.back().get() + room * d->runSlabUsed++;
        d->runBytes += room;
        const long n = std::min(per, inFile - first + 1);
        if (!engine::preadAll(d->file.get(), block, static_cast<std::size_t>(n) * len, recOffset(d, first))) {
            dropRuns(d);
            return false;
        }
        held = block;
    }
    std::memcpy(out, held + static_cast<std::size_t>(rec - first) * len, len);
    return true;
}

}  // namespace

namespace engine::detail {

// The record count as committed by every handle; -1 (and e4data) when the file no longer
// holds a header (another program cut it).
long refreshCount(DATA4* d) {
    // Read with a call, not from a mapping of the header: a program that cut the file to
    // nothing under a mapping would end this process at the read, and checking the size
    // first would cost the call anyway. The read also sees a write transaction's changes.
    std::uint8_t b[4];
    if (!engine::preadAll(d->file.get(), b, 4, 4)) {
        err(d, e4data);
        return -1;
    }
    std::uint32_t n = engine::get32(b);
    // Never believe a count the file cannot hold (a broken writer elsewhere). A count we
    // already hold was checked when we first saw it; only a larger one needs the file's size.
    std::uint64_t size = 0;
    if (n > d->hdr.recordCount && engine::sizeOfFile(d->file.get(), &size)) {
        std::uint64_t room = size > d->hdr.headerLength ? (size - d->hdr.headerLength) / recLen(d) : 0;
        if (n > room) n = static_cast<std::uint32_t>(room);
    }
    if (n != d->hdr.recordCount) d->bufCount = 0;
    d->hdr.recordCount = n;
    return static_cast<long>(d->hdr.recordCount);
}

long checkedCount(DATA4* d) {
    // The header's start (count, header and row lengths) and the file's size, read under the
    // lock: a file another program cut (to nothing, inside its header or its rows) or wrote
    // a header of another table into is refused, not written past.
    std::uint8_t p[12];
    std::uint64_t size = 0;
    if (!engine::preadAll(d->file.get(), p, sizeof p, 0) || !engine::sizeOfFile(d->file.get(), &size)) {
        err(d, e4data);
        return -1;
    }
    const std::uint32_t n = engine::get32(p + 4);
    // The end of the field descriptors too: a header whose start was written again into a
    // file cut to nothing has zeros there.
    const std::uint64_t endMark = 32 + 32 * static_cast<std::uint64_t>(d->hdr.layout.fieldCount());
    std::uint8_t mark = 0;
    if (p[0] != d->hdr.version || engine::get16(p + 8) != d->hdr.headerLength ||
        engine::get16(p + 10) != d->hdr.recordLength ||
        size < d->hdr.headerLength + static_cast<std::uint64_t>(n) * recLen(d) ||
        (endMark < d->hdr.headerLength && (!engine::preadAll(d->file.get(), &mark, 1, endMark) || mark != 0x0D))) {
        err(d, e4data);
        return -1;
    }
    if (n != d->hdr.recordCount) d->bufCount = 0;
    d->hdr.recordCount = n;
    return static_cast<long>(n);
}

long liveCount(DATA4* d) {
    // A handle that alone writes the table knows its count, unless a write transaction
    // it wrote through was dropped since (the count then counts rows never written).
    const std::uint64_t aborts = engine::txnAborts().load(std::memory_order_relaxed);
    if (soleWriter(d) && (d->abortsSeen == aborts || d->tailCount > 0)) return static_cast<long>(d->hdr.recordCount);
    d->abortsSeen = aborts;
    const long n = refreshCount(d);
    return n < 0 ? 0 : n;
}

int writeHeaderCount(DATA4* d) {
    std::uint8_t p[12];
    engine::buildHeaderPrefix(d->hdr, p);
    if (!engine::pwriteAll(d->file.get(), p, sizeof p, 0)) return e4write;
    if (d->cb->fileFlush) ::fdatasync(d->file.get());
    return 0;
}

// Every handle of this process on one file shares a count of its writes, so a read-ahead
// taken without a lock is dropped as soon as another handle here changes the file (other
// processes are covered by the age limit below).
std::shared_ptr<std::atomic<std::uint64_t>> writeCountFor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::make_shared<std::atomic<std::uint64_t>>(0);
    return writeCountFor(st);
}

std::shared_ptr<std::atomic<std::uint64_t>> writeCountFor(const struct stat& st) {
    static std::mutex m;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::atomic<std::uint64_t>>> counts;
    std::lock_guard<std::mutex> g(m);
    for (auto it = counts.begin(); it != counts.end();) it = it->second.expired() ? counts.erase(it) : std::next(it);
    auto& slot = counts[{st.st_dev, st.st_ino}];
    auto c = slot.lock();
    if (!c) {
        c = std::make_shared<std::atomic<std::uint64_t>>(0);
        slot = c;
    }
    return c;
}

// Called after every change this handle makes to the table file. The handle's own buffer
// follows its own writes (writeRecordBytes patches it), so it stays current when it was.
void noteTableWrite(DATA4* d) {
    if (!d->writes) return;
    const bool current = d->bufWrites == writesNow(d);
    d->writes->fetch_add(1, std::memory_order_relaxed);
    if (current) d->bufWrites = writesNow(d);
}

void dropBuffer(DATA4* d) {
    d->keysCheckedAt = 0;
    d->keysInStep = false;
    d->bufCount = 0;
    d->aheadRecords = 0;
    dropRuns(d);
}

// Reads record `rec`. Under the file lock (or an exclusive open) no one else writes, so a
// scan reads runs of records in blocks that grow from 64 KB to 256 KB, kept until the lock
// goes. Without a lock a scan (each read the record after the last) reads ahead in blocks
// that grow from a few rows to 256 KB, and
// so does a walk in record order over scattered records (a report reading its matches
// again) while each lands a short way past the last: a record is then as fresh as the
// block read that brought it, never older than 50 ms, and never older than a write by
// another handle of this process, and any read of a record still in such a block is served
// from it. Any other read, and any read of a record this handle has locked, goes to the file.
int readRecord(DATA4* d, long rec, char* out) { return readRecordOrView(d, rec, out, nullptr); }

int readRecordOrView(DATA4* d, long rec, char* out, const char** view) {
    const std::uint32_t len = recLen(d);
    // The runs serve reads only under the file lock, and unlocking drops them; rows are
    // gathered only while no other handle may write; the buffer holds the rows it counts.
    TESS_DEBUG_CHECK(d->fileLocked || d->runs.empty());
    TESS_DEBUG_CHECK(d->tailCount == 0 || gathersAppends(d));
    TESS_DEBUG_CHECK(static_cast<std::uint64_t>(d->bufCount) * len <= d->buf.size());
    if (const char* t = tailRow(d, rec)) {
        std::memcpy(out, t, len);
        return 0;
    }
    const long last = d->lastRead;
    d->lastRead = rec;
    const bool sole = soleWriter(d);
    const bool inBuffer = rec >= d->bufFirst && rec < d->bufFirst + d->bufCount;
    if (inBuffer && (sole || (d->bufWrites == writesNow(d) && coarseNow() - d->bufTime < kReadAheadAgeNs &&
                              !d->locks.count(rec)))) {
        const char* at = d->buf.data() + static_cast<std::size_t>(rec - d->bufFirst) * len;
        if (view)
            *view = at;
        else
            std::memcpy(out, at, len);
        return 0;
    }
    // Without a lock, a read a short way past the last one reads ahead as a scan does: a
    // block then costs one call for the several records it serves, where reading them one
    // by one costs a call each (copying a block costs more than a call only when the reads
    // land far apart).
    const bool ahead =
        rec == last + 1 || (!sole && rec > last && static_cast<std::uint64_t>(rec - last) * len <= kSparseGapBytes);
    if (ahead && (sole || !d->locks.count(rec))) {
        const long most = std::max<long>(1, kScanBlockBytes / static_cast<long>(len));
        const long first = sole ? std::max<long>(1, kReadAheadBytes / static_cast<long>(len)) : 8;
        // A scan that keeps going earns longer blocks; a stray step costs little.
        const long want = d->aheadRecords = std::min(most, std::max(first, d->aheadRecords * 2));
        const long n = std::min<long>(want, fileCount(d) - rec + 1);
        if (n > 1) {
            // The current row may be read where it lies in the block about to be refilled.
            if (d->recView && std::less_equal<const char*>()(d->buf.data(), d->recView) &&
                std::less<const char*>()(d->recView, d->buf.data() + d->buf.size()))
                takeRecord(d);
            // The block only grows: bytes it gained once are not zeroed again at every refill.
            // What it held is not kept when it grows (the read below replaces it all).
            const std::size_t bytes = static_cast<std::size_t>(n) * len;
            if (d->buf.size() < bytes) {
                d->bufCount = 0;
                std::vector<char>().swap(d->buf);
                d->buf.resize(bytes);
            }
            d->bufWrites = writesNow(d);
            if (engine::preadAll(d->file.get(), d->buf.data(), bytes, recOffset(d, rec))) {
                d->bufFirst = rec;
                d->bufCount = n;
                if (!sole) d->bufTime = coarseNow();
                if (view)
                    *view = d->buf.data();
                else
                    std::memcpy(out, d->buf.data(), len);
                return 0;
            }
            d->bufCount = 0;
        }
    } else {
        d->aheadRecords = 0;
    }
    if (d->fileLocked && readFromRuns(d, rec, out)) return 0;
    if (!engine::preadAll(d->file.get(), out, len, recOffset(d, rec))) return e4read;
    return 0;
}

const char* viewRecord(DATA4* d, long rec) {
    if (!d->fileLocked || rec < 1 || tailRow(d, rec)) return nullptr;
    // As readFromRuns: a write by any handle of this process drops what was read.
    if (d->runWrites != writesNow(d)) return nullptr;
    // Rows a write transaction holds are not in the mapping.
    if (engine::heldByTransaction(d->file.get())) return nullptr;
    const std::uint64_t at = recOffset(d, rec);
    if (at + recLen(d) > d->rowMap.size() || rec > fileCount(d)) return nullptr;
    d->lastRead = rec;
    return d->rowMap.data() + at;
}

int writeRecordBytes(DATA4* d, long rec, const char* bytes) {
    takeRecord(d);  // the current row keeps what it held before this write
    TESS_DEBUG_CHECK(static_cast<std::uint64_t>(d->bufCount) * recLen(d) <= d->buf.size());
    if (char* t = tailRow(d, rec)) {
        std::memcpy(t, bytes, recLen(d));
        return 0;
    }
    if (!engine::pwriteAll(d->file.get(), bytes, recLen(d), recOffset(d, rec))) return e4write;
    if (rec >= d->bufFirst && rec < d->bufFirst + d->bufCount)
        std::memcpy(d->buf.data() + static_cast<std::size_t>(rec - d->bufFirst) * recLen(d), bytes, recLen(d));
    noteTableWrite(d);
    if (d->cb->fileFlush) ::fdatasync(d->file.get());
    return 0;
}

// Writes the gathered appends: the rows and the end-of-file byte in one write, then the
// count (a crash in between leaves uncounted rows, never a counted row that is missing).
// On failure the rows are given up: the count goes back to what the file holds, and the
// caller learns of it.
int flushAppends(DATA4* d) {
    const long onFile = d->tailOnFile;
    d->tailOnFile = 0;
    if (d->tailCount == 0) return 0;
    const long first = d->tailFirst;
    // The gathered rows are the last ones the count names, whole rows each: the count
    // written below then covers exactly the rows written before it.
    TESS_DEBUG_CHECK(first >= 1 && first - 1 + d->tailCount == static_cast<long>(d->hdr.recordCount));
    TESS_DEBUG_CHECK(d->tail.size() == static_cast<std::size_t>(d->tailCount) * recLen(d));
    d->tail.push_back(0x1A);
    // The rows go in marked deleted, then the count, then the rows as they are: a process
    // killed on the way leaves rows past the count or counted rows marked deleted, both of
    // which every reader skips, never a part of the rows live. The first rows may be on
    // file so already, the end-of-file byte after them (see d4appendBlank).
    const std::uint32_t len = recLen(d);
    bool ok = true;
    if (d->tailCount > onFile) {
        const std::size_t skip = static_cast<std::size_t>(onFile) * len;
        std::vector<char> hidden(d->tail.begin() + static_cast<std::ptrdiff_t>(skip), d->tail.end());
        for (std::size_t at = 0; at + len <= hidden.size(); at += len) hidden[at] = '*';
        ok = engine::pwriteAll(d->file.get(), hidden.data(), hidden.size(), recOffset(d, first + onFile));
    }
    noteTableWrite(d);
    if (ok) ok = writeHeaderCount(d) == 0;
    if (ok) ok = engine::pwriteAll(d->file.get(), d->tail.data(), d->tail.size() - 1, recOffset(d, first));
    if (ok && d->cb->fileFlush) ::fdatasync(d->file.get());
    d->tail.clear();
    d->tailCount = 0;
    if (!ok) {
        // Back to the rows the count names, ended as before (best effort: an open copes
        // with uncounted bytes after the rows anyway).
        d->hdr.recordCount = static_cast<std::uint32_t>(first - 1);
        const char eofByte = 0x1A;
        if (engine::truncateFile(d->file.get(), recOffset(d, first)))
            engine::pwriteAll(d->file.get(), &eofByte, 1, recOffset(d, first));
        writeHeaderCount(d);
        d->bufCount = 0;
        d->appendsLost = true;
        return e4write;
    }
    return 0;
}

// Every row in record order, read in 1 MB blocks (the index's builders hold its exclusive
// lock meanwhile, so no row changes its keys under them); rows gathered and not yet
// written come from memory.
engine::RecordSource recordSource(DATA4* d) {
    return [d](const engine::RecordVisitor& visit) -> int {
        const long n = static_cast<long>(d->hdr.recordCount);
        const long inFile = std::min(n, fileCount(d));
        const std::uint32_t len = recLen(d);
        const long chunk = std::max<long>(1, (1 << 20) / static_cast<long>(len));
        std::vector<char> block(static_cast<std::size_t>(std::min(chunk, std::max(1L, inFile))) * len);
        for (long first = 1; first <= inFile; first += chunk) {
            const long m = std::min(chunk, inFile - first + 1);
            if (!engine::preadAll(d->file.get(), block.data(), static_cast<std::size_t>(m) * len, recOffset(d, first)))
                return e4read;
            for (long i = 0; i < m; ++i) {
                int rc = visit(static_cast<std::uint32_t>(first + i), block.data() + static_cast<std::size_t>(i) * len);
                if (rc != 0) return rc;
            }
        }
        for (long i = inFile + 1; i <= n; ++i) {
            const char* t = tailRow(d, i);
            if (!t) return e4read;
            int rc = visit(static_cast<std::uint32_t>(i), t);
            if (rc != 0) return rc;
        }
        return 0;
    };
}

}  // namespace engine::detail
