#include "engine/CodeBase.h"

#include "engine/Dbf.h"
#include "engine/Dbt.h"
#include "engine/Expr.h"
#include "engine/Locks.h"
#include "engine/Mdx.h"

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using engine::DbfHeader;
using engine::FieldDesc;
using engine::LockResult;
using engine::MemoFile;

struct CODE4 {
    int errorCode = 0;
    int singleOpen = 0;
    int lockAttempts = 5;
    int accessMode = OPEN4DENY_NONE;
    int autoOpen = 1;
    int readOnly = 0;
    int safety = 1;
    int fileFlush = 0;
    int errOff = 0;
    int errOpen = 1;
    int errTagName = 1;
    int optimize = 0;
    int optAll = 0;
    std::vector<DATA4*> tables;
};

struct FIELD4 {
    DATA4* data = nullptr;
    int index = 0;  // 0-based
    FieldDesc desc;
    std::string str;  // f4str's copy
    bool memoLoaded = false;
    bool memoChanged = false;
    std::string memo;
};

struct TAG4 {
    DATA4* data = nullptr;
    int index = 0;  // position in the index's tag table
    std::string name;
    std::string expr;
    std::string filter;
    bool unique = false;
    bool descending = false;
    char keyType = 'C';
    std::uint32_t keyLength = 0;
};

struct INDEX4 {
    DATA4* data = nullptr;
    std::unique_ptr<engine::Mdx> mdx;
    std::vector<std::unique_ptr<TAG4>> tags;
};

struct EXPR4 {
    DATA4* data = nullptr;
    std::unique_ptr<engine::Expr> expr;
    std::string result;
};

struct DATA4 {
    CODE4* cb = nullptr;
    std::string fileName;  // as opened
    std::string alias;
    int fd = -1;
    bool readOnly = false;
    int accessMode = OPEN4DENY_NONE;
    DbfHeader hdr;
    std::vector<std::unique_ptr<FIELD4>> fields;
    std::vector<char> rec;     // current record (+ NUL)
    std::vector<char> oldRec;  // the current record as stored
    long recNo = 0;
    bool eof = true;
    bool bof = true;
    bool changed = false;
    std::set<long> locks;
    bool fileLocked = false;
    bool appendLocked = false;
    bool keysPending = false;  // the current record was appended; its keys go in on its first write
    bool indexBatch = false;   // the index's write lock is held across rows (see beginIndexBatch)
    int indexRepair = 0;       // what the open found about the index (d4indexRepair)
    long indexDamage = 0;      // index entries of rows past the table's end passed over (d4indexDamage)
    std::unique_ptr<MemoFile> memo;
    std::unique_ptr<INDEX4> index;
    TAG4* selected = nullptr;
    std::unique_ptr<engine::MdxCursor> cursor;
    bool cursorValid = false;
    // Read buffer: a run of records. Under the file lock (or an exclusive open) it serves
    // any read; without a lock it is sequential read-ahead (see readRecord).
    std::vector<char> buf;
    long bufFirst = 0;
    long bufCount = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> writes;  // this file's writes by every handle of the process
    std::uint64_t bufWrites = 0;                         // *writes when the buffer was last known current
    std::int64_t bufTime = 0;                            // when a read-ahead filled the buffer (coarse clock, ns)
    long lastRead = 0;                                   // the record read last (a scan reads lastRead + 1 next)
    long aheadRecords = 0;                               // size of the next read-ahead; grows while a scan runs
    // Rows appended under the file lock (or a deny-all open) and not yet written: rows
    // tailFirst .. tailFirst + tailCount - 1, counted in hdr.recordCount. They reach the
    // file together (see flushAppends).
    std::vector<char> tail;
    long tailFirst = 0;
    long tailCount = 0;
    bool appendsLost = false;  // gathered rows failed to reach the file; their keys must go
    bool gatherNext = false;   // the next append joins the gathered rows (see d4appendBlank)
    bool memoFields = false;   // the table has memo fields (only they keep memo state)
};

namespace {

int setError(CODE4* cb, int code) {
    if (cb && code < 0) cb->errorCode = code;
    return code;
}

int err(DATA4* d, int code) { return setError(d ? d->cb : nullptr, code); }

std::uint32_t recLen(const DATA4* d) { return d->hdr.recordLength; }

std::uint64_t recOffset(const DATA4* d, long rec) {
    return d->hdr.headerLength + static_cast<std::uint64_t>(rec - 1) * d->hdr.recordLength;
}

// No other handle can change the table: we hold it exclusively or hold its file lock.
bool soleWriter(const DATA4* d) {
    return d->fileLocked || d->accessMode == OPEN4DENY_WRITE || d->accessMode == OPEN4DENY_RW;
}

int mapMdx(int rc) {
    switch (rc) {
        case engine::kMdxErrOpen:
            return e4open;
        case engine::kMdxErrCorrupt:
            return e4index;
        case engine::kMdxErrTagNotFound:
            return e4tagName;
        case engine::kMdxErrTagExists:
            return e4tagName;
        case engine::kMdxErrTooManyTags:
            return e4limit;
        case engine::kMdxErrLocked:
            return e4lock;
        case engine::kMdxErrIo:
            return e4index;
        case engine::kMdxErrReadOnly:
            return e4readOnly;
        case engine::kMdxErrTagName:
            return e4tagName;
        case engine::kMdxErrKey:
            return e4expr;
        case engine::kMdxErrNoPosition:
            return e4index;
        default:
            return rc < 0 ? e4index : rc;
    }
}

std::string lowerExt(const std::string& s) {
    std::string r = s;
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Splits "dir/Base.ext" into "dir/Base" and ".ext" (ext empty when there is none).
void splitExt(const std::string& path, std::string& base, std::string& ext) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        base = path.substr(0, dot);
        ext = path.substr(dot);
    } else {
        base = path;
        ext.clear();
    }
}

bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of Dir whose name, compared by lowerExt, is Want; "" when there is none or the
// folder cannot be read.
std::string entryMatching(const std::string& Dir, const std::string& Want) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (lowerExt(name) == Want) return name;
    }
    return {};
}

// The companion file (memo, index) of a table: base + ext in the case of the table's own
// extension, then lower and upper case, then any case found in the folder.
std::string companion(const std::string& table, const char* lowerExtension) {
    std::string base, ext;
    splitExt(table, base, ext);
    std::string lower = lowerExtension, upper = lowerExtension;
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool upperTable = ext.size() > 1 && ext[1] >= 'A' && ext[1] <= 'Z';
    std::string first = base + (upperTable ? upper : lower);
    std::string second = base + (upperTable ? lower : upper);
    if (fileExists(first)) return first;
    if (fileExists(second)) return second;
    std::size_t slash = base.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : base.substr(0, slash);
    std::string want = lowerExt((slash == std::string::npos ? base : base.substr(slash + 1)) + lower);
    const std::string entry = entryMatching(dir.empty() ? "/" : dir, want);
    if (!entry.empty()) return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + entry;
    return first;  // the name a new file gets
}

// An existing file of this name, its last component matched ignoring case when the exact
// spelling is missing (tables are named several ways by their callers).
std::string existingSpelling(const std::string& path) {
    if (fileExists(path)) return path;
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string want = lowerExt(slash == std::string::npos ? path : path.substr(slash + 1));
    const std::string entry = entryMatching(dir, want);
    if (entry.empty()) return path;
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + entry;
}

std::string baseName(const std::string& path) {
    std::string base, ext;
    splitExt(path, base, ext);
    std::size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? base : base.substr(slash + 1);
}

std::string withDbfExt(const char* name) {
    std::string n = name;
    std::string base, ext;
    splitExt(n, base, ext);
    if (ext.empty()) n += ".dbf";
    return n;
}

void blankRecord(const DATA4*, std::vector<char>& r) {
    std::fill(r.begin(), r.end() - 1, ' ');
    r.back() = 0;
}

// ---- header and record I/O -------------------------------------------------------

// The record count as committed by every handle.
long refreshCount(DATA4* d) {
    std::uint8_t b[4];
    if (engine::preadAll(d->fd, b, 4, 4)) {
        std::uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        // Never believe a count the file cannot hold (a broken writer elsewhere). A count
        // we already hold was checked when we first saw it; only a larger one needs the
        // file's size.
        struct stat st {};
        if (n > d->hdr.recordCount && ::fstat(d->fd, &st) == 0) {
            std::uint64_t room = (static_cast<std::uint64_t>(st.st_size) - d->hdr.headerLength) / recLen(d);
            if (n > room) n = static_cast<std::uint32_t>(room);
        }
        if (n != d->hdr.recordCount) d->bufCount = 0;
        d->hdr.recordCount = n;
    }
    return static_cast<long>(d->hdr.recordCount);
}

long liveCount(DATA4* d) {
    if (soleWriter(d)) return static_cast<long>(d->hdr.recordCount);
    return refreshCount(d);
}

// Appends are gathered while no other handle may write or read the rows in between.
bool gathersAppends(const DATA4* d) { return d->fileLocked || d->accessMode == OPEN4DENY_RW; }

// The rows the file holds (hdr.recordCount less the gathered rows not yet written).
long fileCount(const DATA4* d) { return d->tailCount ? d->tailFirst - 1 : static_cast<long>(d->hdr.recordCount); }

char* tailRow(DATA4* d, long rec) {
    return (rec >= d->tailFirst && rec < d->tailFirst + d->tailCount)
               ? d->tail.data() + static_cast<std::size_t>(rec - d->tailFirst) * d->hdr.recordLength
               : nullptr;
}

int writeHeaderCount(DATA4* d) {
    std::uint8_t p[12];
    engine::buildHeaderPrefix(d->hdr, p);
    if (!engine::pwriteAll(d->fd, p, sizeof p, 0)) return e4write;
    if (d->cb->fileFlush) ::fdatasync(d->fd);
    return 0;
}

// Every handle of this process on one file shares a count of its writes, so a read-ahead
// taken without a lock is dropped as soon as another handle here changes the file (other
// processes are covered by the age limit below).
std::shared_ptr<std::atomic<std::uint64_t>> writeCountFor(int fd) {
    static std::mutex m;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::atomic<std::uint64_t>>> counts;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::make_shared<std::atomic<std::uint64_t>>(0);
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
    const bool current = d->bufWrites == d->writes->load(std::memory_order_relaxed);
    const std::uint64_t now = d->writes->fetch_add(1, std::memory_order_relaxed) + 1;
    if (current) d->bufWrites = now;
}

void dropBuffer(DATA4* d) {
    d->bufCount = 0;
    d->aheadRecords = 0;
}

std::int64_t coarseNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A read-ahead serves a scan for at most this long, so a slow walk (a user stepping
// through rows) still sees what other processes committed since.
constexpr std::int64_t kReadAheadAgeNs = 50 * 1000000;
constexpr long kReadAheadBytes = 65536;
constexpr std::size_t kAppendBlockBytes = 65536;

// Reads record `rec`. Under the file lock (or an exclusive open) no one else writes, so a
// scan reads runs of records in 64 KB blocks, kept until the lock goes. Without a lock a
// scan (each read the record after the last) reads ahead in blocks that grow to 64 KB: a
// record is then as fresh as the block read that brought it, never older than 50 ms, and
// never older than a write by another handle of this process. Any other read, and any
// read of a record this handle has locked, goes to the file.
int readRecord(DATA4* d, long rec, char* out) {
    const std::uint32_t len = recLen(d);
    if (const char* t = tailRow(d, rec)) {
        std::memcpy(out, t, len);
        return 0;
    }
    const bool sequential = rec == d->lastRead + 1;
    d->lastRead = rec;
    const bool sole = soleWriter(d);
    const bool inBuffer = rec >= d->bufFirst && rec < d->bufFirst + d->bufCount;
    if (inBuffer && (sole || (sequential && d->bufWrites == d->writes->load(std::memory_order_relaxed) &&
                              coarseNow() - d->bufTime < kReadAheadAgeNs && !d->locks.count(rec)))) {
        std::memcpy(out, d->buf.data() + static_cast<std::size_t>(rec - d->bufFirst) * len, len);
        return 0;
    }
    if (sequential && (sole || !d->locks.count(rec))) {
        const long most = std::max<long>(1, kReadAheadBytes / static_cast<long>(len));
        long want = most;
        if (!sole) {
            // A scan that keeps going earns longer blocks; a stray step costs little.
            want = d->aheadRecords = std::min(most, std::max<long>(8, d->aheadRecords * 2));
        }
        const long n = std::min<long>(want, fileCount(d) - rec + 1);
        if (n > 1) {
            d->buf.resize(static_cast<std::size_t>(n) * len);
            d->bufWrites = d->writes->load(std::memory_order_relaxed);
            if (engine::preadAll(d->fd, d->buf.data(), d->buf.size(), recOffset(d, rec))) {
                d->bufFirst = rec;
                d->bufCount = n;
                if (!sole) d->bufTime = coarseNow();
                std::memcpy(out, d->buf.data(), len);
                return 0;
            }
            d->bufCount = 0;
        }
    } else {
        d->aheadRecords = 0;
    }
    if (!engine::preadAll(d->fd, out, len, recOffset(d, rec))) return e4read;
    return 0;
}

int writeRecordBytes(DATA4* d, long rec, const char* bytes) {
    if (char* t = tailRow(d, rec)) {
        std::memcpy(t, bytes, recLen(d));
        return 0;
    }
    if (!engine::pwriteAll(d->fd, bytes, recLen(d), recOffset(d, rec))) return e4write;
    if (rec >= d->bufFirst && rec < d->bufFirst + d->bufCount)
        std::memcpy(d->buf.data() + static_cast<std::size_t>(rec - d->bufFirst) * recLen(d), bytes, recLen(d));
    noteTableWrite(d);
    if (d->cb->fileFlush) ::fdatasync(d->fd);
    return 0;
}

void resetMemos(DATA4* d) {
    if (!d->memoFields) return;
    for (auto& f : d->fields) {
        f->memoLoaded = false;
        f->memoChanged = false;
        f->memo.clear();
    }
}

std::uint32_t memoBlock(const char* p) {
    std::uint64_t v = 0;
    bool any = false;
    for (int i = 0; i < 10; ++i) {
        char c = p[i];
        if (c == ' ' || c == 0) {
            if (any) break;
            continue;
        }
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
        any = true;
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(v);
}

void putMemoBlock(char* p, std::uint32_t block) {
    std::memset(p, ' ', 10);
    if (block == 0) return;
    char tmp[16];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, block);
    std::size_t n = static_cast<std::size_t>(r.ptr - tmp);
    std::memcpy(p + 10 - n, tmp, n);
}

int loadMemo(FIELD4* f) {
    if (f->memoLoaded || f->memoChanged) return 0;
    DATA4* d = f->data;
    f->memo.clear();
    if (!d->memo) return e4memo;
    int rc = d->memo->read(memoBlock(d->rec.data() + f->desc.offset), f->memo);
    if (rc < 0) {
        f->memo.clear();
        return rc;
    }
    f->memoLoaded = true;
    return 0;
}

engine::EvalContext evalContext(DATA4* d) {
    engine::EvalContext ctx;
    ctx.recno = static_cast<std::uint32_t>(d->recNo);
    ctx.recCount = d->hdr.recordCount;
    MemoFile* memo = d->memo.get();
    ctx.memo = [memo](const FieldDesc& field, const char* record, std::string* text) {
        if (!memo) return false;
        return memo->read(memoBlock(record + field.offset), *text) == 0;
    };
    return ctx;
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
            if (!engine::preadAll(d->fd, block.data(), static_cast<std::size_t>(m) * len, recOffset(d, first)))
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

// ---- locks ----------------------------------------------------------------------

int lockRecord(DATA4* d, long rec) {
    if (rec < 1 || rec >= engine::kLockSpan) return err(d, e4parm);
    if (d->fileLocked || d->accessMode == OPEN4DENY_RW || d->locks.count(rec)) return 0;
    LockResult r = engine::lockWithRetry(d->fd, engine::kLockBase + rec, 1, true, d->cb->lockAttempts);
    if (r == LockResult::Ok) {
        d->locks.insert(rec);
        return 0;
    }
    if (r == LockResult::Busy) return r4locked;
    return err(d, e4lock);
}

int lockAppendRegion(DATA4* d, bool& took) {
    took = false;
    if (d->fileLocked || d->appendLocked || d->accessMode == OPEN4DENY_RW) return 0;
    LockResult r = engine::lockWithRetry(d->fd, engine::kLockBase, 1, true, d->cb->lockAttempts);
    if (r == LockResult::Ok) {
        took = true;
        return 0;
    }
    if (r == LockResult::Busy) return r4locked;
    return err(d, e4lock);
}

int endIndexBatch(DATA4* d);

// Commits a held index batch, then drops every lock of the table. Returns the commit's
// error (recorded in the instance), or 0.
int releaseAll(DATA4* d) {
    int rc = endIndexBatch(d);
    if (!d->locks.empty() || d->fileLocked || d->appendLocked)
        engine::unlockRange(d->fd, engine::kLockBase, engine::kLockSpan);
    d->locks.clear();
    d->fileLocked = false;
    d->appendLocked = false;
    d->bufCount = 0;
    return rc;
}

// ---- index plumbing --------------------------------------------------------------

// A handle that holds the file lock is the only writer of the table, and through it of
// the index (every index write follows a record or append lock, or the file lock). It
// then keeps the index's write lock from its first index change until it unlocks,
// flushes or closes, or until the batch holds more blocks than a handle caches: each
// changed block is written once for the batch, and the batch is committed as one. Other
// handles meanwhile read the last committed tree (the batch writes nothing to the file
// before its commit); those whose caches lack a block they need are refused with the
// locked code after their attempts, as other writers are refused by the file lock.
int beginIndexBatch(DATA4* d) {
    if (d->indexBatch || !d->fileLocked || d->readOnly || !d->index) return 0;
    int rc = d->index->mdx->beginWrite();
    if (rc < 0) return mapMdx(rc);
    d->indexBatch = true;
    return 0;
}

// Rows whose keys are committed with the batch: every row up to the count, since no other
// handle can hold a row without its keys while we hold the file lock (such a row stays
// locked by its appender until its keys are in), except our own current row when its
// keys are still to come.
void noteRowsIndexed(DATA4* d, engine::Mdx* mdx) {
    const std::uint32_t count = d->hdr.recordCount;
    const std::uint32_t upTo =
        d->keysPending ? std::min<std::uint32_t>(count, static_cast<std::uint32_t>(d->recNo - 1)) : count;
    const std::uint32_t rows = mdx->rowsIndexed();
    if (rows == engine::kMdxRowsRebuild) return;
    if (rows == engine::kMdxRowsUnknown || upTo > rows) mdx->setRowsIndexed(upTo);
}

// After a batch whose keys could not be committed, the rows it wrote are in the table
// and their keys are not: the index is marked for a rebuild by the next open (a small
// header write that needs no new space), and the failure goes to the caller.
void markIndexForRebuild(engine::Mdx* mdx) {
    if (mdx->beginWrite() < 0) return;
    mdx->setRowsIndexed(engine::kMdxRowsRebuild);
    mdx->endWrite();
}

// Writes the gathered appends: the rows and the end-of-file byte in one write, then the
// count (a crash in between leaves uncounted rows, never a counted row that is missing).
// On failure the rows are given up: the count goes back to what the file holds, and the
// caller learns of it.
int flushAppends(DATA4* d) {
    d->gatherNext = false;
    if (d->tailCount == 0) return 0;
    const long first = d->tailFirst;
    d->tail.push_back(0x1A);
    bool ok = engine::pwriteAll(d->fd, d->tail.data(), d->tail.size(), recOffset(d, first));
    noteTableWrite(d);
    d->tail.clear();
    d->tailCount = 0;
    if (ok) ok = writeHeaderCount(d) == 0;
    if (!ok) {
        // Back to the rows the count names, ended as before (best effort: an open copes
        // with uncounted bytes after the rows anyway).
        d->hdr.recordCount = static_cast<std::uint32_t>(first - 1);
        const char eofByte = 0x1A;
        if (engine::truncateFile(d->fd, recOffset(d, first)))
            engine::pwriteAll(d->fd, &eofByte, 1, recOffset(d, first));
        writeHeaderCount(d);
        d->bufCount = 0;
        d->appendsLost = true;
        return e4write;
    }
    return 0;
}

int endIndexBatch(DATA4* d) {
    // Rows go to the table before their keys are committed, so the index never counts a
    // row the table does not hold.
    int arc = flushAppends(d);
    if (arc == 0 && d->appendsLost) arc = e4write;
    if (!d->indexBatch || !d->index) {
        d->indexBatch = false;
        d->appendsLost = false;
        return arc < 0 ? err(d, arc) : 0;
    }
    d->indexBatch = false;
    engine::Mdx* mdx = d->index->mdx.get();
    if (d->fileLocked || d->accessMode == OPEN4DENY_RW) noteRowsIndexed(d, mdx);
    int rc = mdx->endWrite();
    d->cursorValid = false;
    // Keys of rows that never reached the table: the next open rebuilds the tags.
    if (rc < 0 || arc < 0) markIndexForRebuild(mdx);
    d->appendsLost = false;
    if (arc < 0) return err(d, arc);
    return rc < 0 ? err(d, mapMdx(rc)) : 0;
}

// Commits a long batch once it holds many blocks; the next change begins a new one.
int boundIndexBatch(DATA4* d) {
    if (d->indexBatch && d->index && d->index->mdx->holdsManyBlocks()) return endIndexBatch(d);
    return 0;
}

void rebuildTags(DATA4* d) {
    INDEX4* ix = d->index.get();
    std::string selectedName = d->selected ? d->selected->name : std::string();
    d->selected = nullptr;
    d->cursor.reset();
    d->cursorValid = false;
    if (!ix) return;
    // Tag handles stay valid across a tag add or reindex: a tag keeps its object by name.
    std::vector<std::unique_ptr<TAG4>> old = std::move(ix->tags);
    ix->tags.clear();
    int n = ix->mdx->tagCount();
    for (int i = 0; i < n; ++i) {
        const engine::TagInfo& ti = ix->mdx->tagInfo(i);
        std::unique_ptr<TAG4> t;
        for (auto& o : old)
            if (o && o->name == ti.desc.name) t = std::move(o);
        if (!t) t = std::make_unique<TAG4>();
        t->data = d;
        t->index = i;
        t->name = ti.desc.name;
        t->expr = ti.desc.keyExpr;
        t->filter = ti.desc.filterExpr;
        t->unique = ti.desc.unique;
        t->descending = ti.desc.descending;
        t->keyType = ti.keyType;
        t->keyLength = ti.keyLength;
        ix->tags.push_back(std::move(t));
    }
    if (!selectedName.empty())
        for (auto& t : ix->tags)
            if (t->name == selectedName) d->selected = t.get();
}

void configureMdx(DATA4* d) {
    if (!d->index) return;
    d->index->mdx->setLockAttempts(d->cb->lockAttempts);
    d->index->mdx->setSyncWrites(d->cb->fileFlush != 0);
    d->index->mdx->setRecordCount(d->hdr.recordCount);
}

int writeProductionFlag(DATA4* d, bool on) {
    std::uint8_t b = on ? 1 : 0;
    if (!engine::pwriteAll(d->fd, &b, 1, 28)) return e4write;
    d->hdr.productionIndex = on;
    return 0;
}

// ---- writing the current record -------------------------------------------------

bool hasUniqueTag(const DATA4* d) {
    if (!d->index) return false;
    for (const auto& t : d->index->tags)
        if (t->unique) return true;
    return false;
}

// Writes the changed current record: memos first, then the unique-key check, the record
// and its index keys. Takes the record lock for the write when the handle lacks it.
int addPendingKeys(DATA4* d, const char* record);

// A row appended one by one (not under the file lock) moves the index's rows-indexed
// count only when it is the next row, so the count never claims a row another handle
// appended and has not keyed yet. Rows left behind are checked by the next open.
void advanceRowsIndexed(engine::Mdx* mdx, long recNo) {
    const std::uint32_t rows = mdx->rowsIndexed();
    if (rows < engine::kMdxRowsRebuild && static_cast<long>(rows) + 1 == recNo)
        mdx->setRowsIndexed(static_cast<std::uint32_t>(recNo));
}

int flushRecord(DATA4* d) {
    if (!d->changed) return d->keysPending ? addPendingKeys(d, d->oldRec.data()) : 0;
    if (d->readOnly) return err(d, e4readOnly);
    if (d->recNo < 1 || d->eof) {
        d->changed = false;
        return 0;
    }
    const bool hadLock = d->fileLocked || d->accessMode == OPEN4DENY_RW || d->locks.count(d->recNo);
    if (!hadLock) {
        LockResult r = engine::lockWithRetry(d->fd, engine::kLockBase + d->recNo, 1, true, d->cb->lockAttempts);
        if (r == LockResult::Busy) return r4locked;
        if (r != LockResult::Ok) return err(d, e4lock);
    }
    int rc = 0;
    for (auto& f : d->fields) {
        if (!f->memoChanged) continue;
        if (!d->memo) {
            rc = e4memo;
            break;
        }
        std::uint32_t block = 0;
        rc = d->memo->append(f->memo, d->cb->lockAttempts, block);
        if (rc != 0) break;
        putMemoBlock(d->rec.data() + f->desc.offset, block);
        f->memoChanged = false;
        f->memoLoaded = true;
    }
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    bool began = false;
    if (rc == 0 && mdx) rc = beginIndexBatch(d);
    if (rc == 0 && mdx) {
        mdx->setRecordCount(d->hdr.recordCount);
        rc = mdx->beginWrite();
        if (rc < 0)
            rc = mapMdx(rc);
        else
            began = true;
        if (rc == 0 && hasUniqueTag(d)) {
            int dup = mdx->wouldDuplicate(static_cast<std::uint32_t>(d->recNo), d->rec.data());
            if (dup == 1)
                rc = e4unique;
            else if (dup < 0)
                rc = mapMdx(dup);
        }
    }
    // The keys to take out are those of the record as stored now: another handle may have
    // rewritten it since we read it (a write without a prior lock), and the index holds
    // its keys, not ours.
    if (rc == 0 && mdx && !d->keysPending && !soleWriter(d)) {
        std::vector<char> stored(recLen(d));
        if (engine::preadAll(d->fd, stored.data(), stored.size(), recOffset(d, d->recNo)))
            std::memcpy(d->oldRec.data(), stored.data(), stored.size());
        else
            rc = e4read;
    }
    if (rc == 0) rc = writeRecordBytes(d, d->recNo, d->rec.data());
    const bool recordWritten = rc == 0;
    if (rc == 0 && mdx) {
        int u = d->keysPending
                    ? mdx->addRecord(static_cast<std::uint32_t>(d->recNo), d->rec.data())
                    : mdx->updateRecord(static_cast<std::uint32_t>(d->recNo), d->oldRec.data(), d->rec.data());
        if (u < 0) {
            rc = mapMdx(u);
        } else {
            if (d->keysPending) advanceRowsIndexed(mdx, d->recNo);
            d->keysPending = false;
        }
    }
    if (began) {
        int erc = mdx->endWrite();
        if (erc < 0 && rc == 0) rc = mapMdx(erc);
    }
    // The keys did not go in: outside a batch the stored row goes back to what the index
    // describes, so the table holds the old row and the caller learns of the failure.
    if (recordWritten && rc < 0 && !d->indexBatch) writeRecordBytes(d, d->recNo, d->oldRec.data());
    if (rc == 0) rc = boundIndexBatch(d);
    if (!hadLock) engine::unlockRange(d->fd, engine::kLockBase + d->recNo, 1);
    if (rc == r4locked) return rc;
    if (rc < 0) return err(d, rc);
    std::memcpy(d->oldRec.data(), d->rec.data(), recLen(d));
    d->changed = false;
    d->cursorValid = false;
    return 0;
}

// Adds the keys of an appended record that was never changed.
int addPendingKeys(DATA4* d, const char* record) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx) {
        d->keysPending = false;
        return 0;
    }
    int rc = beginIndexBatch(d);
    if (rc < 0) return err(d, rc);
    mdx->setRecordCount(d->hdr.recordCount);
    rc = mdx->beginWrite();
    if (rc < 0) return err(d, mapMdx(rc));
    rc = mdx->addRecord(static_cast<std::uint32_t>(d->recNo), record);
    if (rc >= 0) advanceRowsIndexed(mdx, d->recNo);
    int erc = mdx->endWrite();
    if (rc >= 0 && erc < 0) rc = erc;
    if (rc < 0) return err(d, mapMdx(rc));
    rc = boundIndexBatch(d);
    if (rc < 0) return rc;
    d->keysPending = false;
    d->cursorValid = false;
    return 0;
}

// Makes record `rec` current (1..count); the previous record is written first.
int goRecord(DATA4* d, long rec) {
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    rc = readRecord(d, rec, d->rec.data());
    if (rc < 0) return err(d, rc);
    std::memcpy(d->oldRec.data(), d->rec.data(), recLen(d));
    d->recNo = rec;
    d->eof = d->bof = false;
    resetMemos(d);
    return 0;
}

int goEofState(DATA4* d) {
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    d->recNo = liveCount(d) + 1;
    d->eof = true;
    blankRecord(d, d->rec);
    std::memcpy(d->oldRec.data(), d->rec.data(), recLen(d));
    resetMemos(d);
    d->cursorValid = false;
    return r4eof;
}

// Places the tag cursor on the current record's entry (or where it would be).
int positionCursor(DATA4* d, TAG4* t, int* where) {
    if (!d->cursor || d->cursor->tag() != t->index)
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, t->index);
    if (d->cursorValid && d->cursor->positioned() && d->cursor->recno() == static_cast<std::uint32_t>(d->recNo)) {
        *where = engine::kMdxFound;
        return 0;
    }
    std::string key;
    bool inTag = false;
    int rc =
        d->index->mdx->keyForRecord(t->index, static_cast<std::uint32_t>(d->recNo), d->oldRec.data(), &key, &inTag);
    if (rc < 0) return mapMdx(rc);
    rc = d->cursor->seekEntry(key, static_cast<std::uint32_t>(d->recNo));
    if (rc < 0) return mapMdx(rc);
    *where = inTag ? rc : (rc == engine::kMdxFound ? engine::kMdxAfter : rc);
    return 0;
}

int goCursor(DATA4* d, int dir = 1);

// A walk that ran off the start of the tag: it stands on the first valid entry, with r4bof
// (or at end of file, with r4bof too, when the tag is empty).
int landAtTopFromBof(DATA4* d) {
    int rc = d->cursor->first();
    if (rc < 0) return err(d, mapMdx(rc));
    if (rc == engine::kMdxEof) {
        goEofState(d);
        d->bof = true;
        return r4bof;
    }
    rc = goCursor(d, 1);
    if (rc != 0) return rc;
    d->bof = true;
    return r4bof;
}

// Makes the record of the cursor's entry current. An entry whose record number lies
// outside the table (the table lost rows its index still lists: a cut file, a header count
// repaired downwards) is damage: it is counted for d4indexDamage and passed over in the
// direction of travel (dir > 0 forwards), so a walk neither stops nor loops on it. Going
// backwards past the first entry ends on the first valid entry with r4bof.
int goCursor(DATA4* d, int dir) {
    for (;;) {
        const long rec = static_cast<long>(d->cursor->recno());
        if (rec >= 1 && (rec <= static_cast<long>(d->hdr.recordCount) || rec <= liveCount(d))) break;
        ++d->indexDamage;
        int rc = dir < 0 ? d->cursor->prev() : d->cursor->next();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) return goEofState(d);
        if (rc == engine::kMdxBof) {
            return landAtTopFromBof(d);
        }
    }
    int rc = goRecord(d, static_cast<long>(d->cursor->recno()));
    if (rc == 0) d->cursorValid = true;
    return rc;
}

bool readOnlyRefused(DATA4* d) {
    if (d->readOnly) {
        err(d, e4readOnly);
        return true;
    }
    return false;
}

int closeData(DATA4* d, bool flush) {
    int rc = 0;
    if (flush) rc = flushRecord(d);
    int urc = releaseAll(d);
    if (rc == 0) rc = urc;
    d->cursor.reset();
    d->index.reset();
    d->memo.reset();
    if (d->fd >= 0) ::close(d->fd);
    d->fd = -1;
    auto& v = d->cb->tables;
    v.erase(std::remove(v.begin(), v.end(), d), v.end());
    delete d;
    return rc;
}

}  // namespace

// ==== engine instance ==============================================================

CODE4* code4initP() { return new CODE4(); }

int code4initUndo(CODE4* cb) {
    if (!cb) return e4parm;
    int rc = 0;
    while (!cb->tables.empty()) {
        int r = closeData(cb->tables.back(), true);
        if (r < 0 && rc == 0) rc = r;
    }
    delete cb;
    return rc;
}

int code4errorCode(CODE4* cb, int newCode) {
    if (!cb) return e4parm;
    int old = cb->errorCode;
    cb->errorCode = newCode;
    return old;
}

int error4exitTest(CODE4* cb) { return cb ? cb->errorCode : e4parm; }

namespace {
int setting(CODE4* cb, int CODE4::*member, int value) {
    if (!cb) return e4parm;
    int old = cb->*member;
    if (value >= 0) cb->*member = value;
    return old;
}
}  // namespace

int code4singleOpen(CODE4* cb, int v) { return setting(cb, &CODE4::singleOpen, v); }
int code4lockAttempts(CODE4* cb, int v) {
    int old = setting(cb, &CODE4::lockAttempts, v);
    if (cb && v >= 0) {
        if (cb->lockAttempts < 1) cb->lockAttempts = 1;
        for (DATA4* d : cb->tables) configureMdx(d);
    }
    return old;
}
int code4accessMode(CODE4* cb, int v) { return setting(cb, &CODE4::accessMode, v > 2 ? 2 : v); }
int code4autoOpen(CODE4* cb, int v) { return setting(cb, &CODE4::autoOpen, v); }
int code4readOnly(CODE4* cb, int v) { return setting(cb, &CODE4::readOnly, v); }
int code4safety(CODE4* cb, int v) { return setting(cb, &CODE4::safety, v); }
int code4fileFlush(CODE4* cb, int v) {
    int old = setting(cb, &CODE4::fileFlush, v);
    if (cb && v >= 0)
        for (DATA4* d : cb->tables) configureMdx(d);
    return old;
}
int code4errOff(CODE4* cb, int v) { return setting(cb, &CODE4::errOff, v); }
int code4errOpen(CODE4* cb, int v) { return setting(cb, &CODE4::errOpen, v); }
int code4errTagName(CODE4* cb, int v) { return setting(cb, &CODE4::errTagName, v); }
// Reads are buffered the same way whatever these say (see readRecord), so these switches
// never change what a read returns.
int code4optStart(CODE4* cb) { return cb ? (cb->optimize = 1, 0) : e4parm; }
int code4optSuspend(CODE4* cb) { return cb ? (cb->optimize = 0, 0) : e4parm; }
int code4optAll(CODE4* cb, int v) { return setting(cb, &CODE4::optAll, v); }
int code4lock(CODE4* cb) { return cb ? 0 : e4parm; }
int code4unlock(CODE4* cb) {
    if (!cb) return e4parm;
    int rc = 0;
    for (DATA4* d : cb->tables) {
        int r = d4unlock(d);
        if (r != 0 && rc == 0) rc = r;
    }
    return rc;
}
int code4lockClear(CODE4* cb) { return cb ? 0 : e4parm; }

// ==== open, create, close ==========================================================

namespace {

int takeAccessLocks(DATA4* d) {
    const int attempts = d->cb->lockAttempts;
    const bool denyAll = d->accessMode == OPEN4DENY_RW;
    LockResult r = engine::lockWithRetry(d->fd, engine::kOpenByte, 1, denyAll, attempts);
    if (r != LockResult::Ok) return e4access;
    if (d->accessMode == OPEN4DENY_WRITE || (!d->readOnly && !denyAll)) {
        r = engine::lockWithRetry(d->fd, engine::kWriteByte, 1, d->accessMode == OPEN4DENY_WRITE, attempts);
        if (r != LockResult::Ok) return e4access;
    }
    return 0;
}

int openIndexFor(DATA4* d, const std::string& path) {
    engine::MdxOptions opt;
    opt.readOnly = d->readOnly;
    opt.lockAttempts = d->cb->lockAttempts;
    opt.context = evalContext(d);
    opt.context.recno = 0;
    std::unique_ptr<engine::Mdx> mdx;
    int rc = engine::Mdx::open(path, d->hdr.layout, opt, &mdx);
    if (rc < 0) return mapMdx(rc);
    d->index = std::make_unique<INDEX4>();
    d->index->data = d;
    d->index->mdx = std::move(mdx);
    configureMdx(d);
    rebuildTags(d);
    return 0;
}

std::string tempName(const std::string& path) { return path + ".tmp" + std::to_string(::getpid()); }

// ---- swapping in a new set of files -------------------------------------------------
// A new table (create) or a table with a new memo file (memo compress) is written whole
// to temporary files beside the old ones. Then a note "<table>.swap" lists the renames
// that put the new files in place and the old companions to remove; the renames follow,
// and the note goes last. The note itself appears by rename, complete, and every open
// first finishes the note it finds (renames whose source is gone were done), so a reader
// finds either the whole old set or the whole new one, whenever a writer stops.
// Names in the note are file names within the table's folder.
struct SwapStep {
    std::string from;  // empty: remove `to`
    std::string to;
};

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string swapNote(const std::string& table) { return table + ".swap"; }

void syncFolder(const std::string& path) {
    std::string dir = folderOf(path);
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Carries out the note beside `table`, if any. 0, or e4rename when a step fails (the
// note stays for the next open).
int finishSwap(const std::string& table) {
    const std::string note = swapNote(table);
    int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::string dir = folderOf(table);
    int rc = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) break;
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find('/') != std::string::npos) continue;
        const std::string from = line.substr(0, tab), to = line.substr(tab + 1);
        if (to.empty()) continue;
        if (from.empty()) {
            if (::unlink((dir + to).c_str()) != 0 && errno != ENOENT) rc = e4remove;
        } else if (fileExists(dir + from)) {
            if (!engine::renameFile((dir + from).c_str(), (dir + to).c_str())) rc = e4rename;
        }
    }
    if (rc == 0) {
        syncFolder(table);
        if (::unlink(note.c_str()) != 0 && errno != ENOENT) rc = e4remove;
    }
    return rc;
}

// Writes the note for `steps` (complete, synced) and carries it out.
int swapIn(const std::string& table, const std::vector<SwapStep>& steps) {
    std::string text;
    for (const auto& st : steps) text += fileOf(st.from) + "\t" + fileOf(st.to) + "\n";
    const std::string note = swapNote(table), tmp = tempName(note);
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return e4create;
    bool ok = engine::pwriteAll(fd, text.data(), text.size(), 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || !engine::renameFile(tmp.c_str(), note.c_str())) {
        ::unlink(tmp.c_str());
        return ok ? e4rename : e4write;
    }
    syncFolder(table);
    return finishSwap(table);
}

// Brings the index up to the table when a writer died between writing rows and committing
// their keys: the index records how many rows it holds (Mdx rowsIndexed); rows past that
// which no live handle holds locked get their missing keys. An index marked for a rebuild
// (a pack or zap cut short), or one that counts more rows than the table has, is rebuilt.
// Skipped while another handle appends or holds the file lock (it is alive and commits its
// own keys) and on read-only handles. Returns 0, r4indexCaughtUp, r4indexRebuilt or an error.
int catchUpIndex(DATA4* d) {
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    if (!mdx || d->readOnly) return 0;
    const std::uint32_t count = d->hdr.recordCount;
    const std::uint32_t seen = mdx->rowsIndexed();
    if (seen == engine::kMdxRowsUnknown || seen == count) return 0;
    if (engine::tryLock(d->fd, engine::kLockBase, 1, true) != LockResult::Ok) return 0;
    int rc = 0, note = 0;
    if (mdx->beginWrite() < 0) {
        engine::unlockRange(d->fd, engine::kLockBase, 1);
        return 0;
    }
    refreshCount(d);
    const std::uint32_t n = d->hdr.recordCount;
    const std::uint32_t rows = mdx->rowsIndexed();
    configureMdx(d);
    if (rows == engine::kMdxRowsRebuild || (rows != engine::kMdxRowsUnknown && rows > n)) {
        rc = mdx->reindex(recordSource(d));
        if (rc >= 0) note = r4indexRebuilt;
    } else if (rows != engine::kMdxRowsUnknown && rows < n) {
        std::uint32_t upTo = n;
        std::vector<char> rec(recLen(d));
        const int tags = mdx->tagCount();
        for (std::uint32_t r = rows + 1; r <= n && rc >= 0; ++r) {
            if (engine::tryLock(d->fd, engine::kLockBase + r, 1, true) != LockResult::Ok) {
                upTo = std::min(upTo, r - 1);  // a live appender still owes this row's keys
                continue;
            }
            engine::unlockRange(d->fd, engine::kLockBase + r, 1);
            rc = readRecord(d, static_cast<long>(r), rec.data());
            if (rc < 0) break;
            bool missing = false;
            for (int t = 0; t < tags && !missing && rc >= 0; ++t) {
                std::string key;
                bool in = false;
                rc = mdx->keyForRecord(t, r, rec.data(), &key, &in);
                if (rc < 0 || !in) continue;
                engine::MdxCursor c(*mdx, t);
                int f = c.seekEntry(key, r);
                if (f < 0)
                    rc = f;
                else if (f != engine::kMdxFound)
                    missing = true;
            }
            if (rc >= 0 && missing) {
                rc = mdx->addRecord(r, rec.data());
                note = r4indexCaughtUp;
            }
        }
        if (rc >= 0) mdx->setRowsIndexed(upTo);
    }
    int erc = mdx->endWrite();
    if (rc >= 0 && erc < 0) rc = erc;
    engine::unlockRange(d->fd, engine::kLockBase, 1);
    d->bufCount = 0;
    return rc < 0 ? mapMdx(rc) : note;
}

DATA4* openTable(CODE4* cb, const std::string& name, bool forceReadOnly) {
    if (int src = finishSwap(name); src < 0 && !fileExists(name)) {
        setError(cb, src);
        return nullptr;
    }
    if (cb->singleOpen) {
        struct stat a {};
        if (::stat(name.c_str(), &a) == 0)
            for (DATA4* o : cb->tables) {
                struct stat b {};
                if (::fstat(o->fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
                    setError(cb, e4open);
                    return nullptr;
                }
            }
    }
    auto d = std::make_unique<DATA4>();
    d->cb = cb;
    d->fileName = name;
    d->alias = baseName(name);
    d->readOnly = cb->readOnly != 0 || forceReadOnly;
    d->accessMode = cb->accessMode;
    // The path may be replaced by a pack or compress of a sole user between our open
    // and our lock; open again when the name no longer leads to the file we locked.
    for (int attempt = 0;; ++attempt) {
        d->fd = ::open(name.c_str(), (d->readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (d->fd < 0) {
            // With open errors switched off a missing file is reported, not an error.
            setError(cb, cb->errOpen ? e4open : 0);
            if (!cb->errOpen) cb->errorCode = r4noOpen;
            return nullptr;
        }
        int rc = takeAccessLocks(d.get());
        if (rc < 0) {
            ::close(d->fd);
            setError(cb, rc);
            return nullptr;
        }
        struct stat a {
        }, b{};
        if (attempt < 3 && (::stat(name.c_str(), &a) != 0 || ::fstat(d->fd, &b) != 0 || a.st_ino != b.st_ino ||
                            a.st_dev != b.st_dev)) {
            ::close(d->fd);
            continue;
        }
        break;
    }
    int rc = engine::readDbfHeader(d->fd, d->hdr);
    if (rc < 0) {
        ::close(d->fd);
        setError(cb, rc);
        return nullptr;
    }
    d->writes = writeCountFor(d->fd);
    for (std::size_t i = 0; i < d->hdr.layout.fieldCount(); ++i) {
        auto f = std::make_unique<FIELD4>();
        f->data = d.get();
        f->index = static_cast<int>(i);
        f->desc = d->hdr.layout.field(i);
        d->fields.push_back(std::move(f));
    }
    d->memoFields = d->hdr.layout.hasMemo();
    d->rec.assign(recLen(d.get()) + 1, ' ');
    d->oldRec.assign(recLen(d.get()) + 1, ' ');
    d->rec.back() = d->oldRec.back() = 0;
    if (d->hdr.layout.hasMemo()) {
        std::string mp = companion(name, ".dbt");
        rc = MemoFile::open(mp, d->readOnly, d->memo);
        if (rc < 0) {
            ::close(d->fd);
            setError(cb, e4memo);
            return nullptr;
        }
        d->memo->setDbase3(d->hdr.version == 0x83);
    }
    if (cb->autoOpen && d->hdr.productionIndex) {
        rc = openIndexFor(d.get(), companion(name, ".mdx"));
        if (rc == 0) rc = catchUpIndex(d.get());
        if (rc > 0) d->indexRepair = rc;
        if (rc < 0) {
            d->index.reset();
            d->memo.reset();
            ::close(d->fd);
            setError(cb, rc);
            return nullptr;
        }
    }
    DATA4* raw = d.release();
    cb->tables.push_back(raw);
    d4top(raw);
    return raw;
}

std::vector<engine::TagDesc> tagDescs(const TAG4INFO* tags) {
    std::vector<engine::TagDesc> v;
    for (const TAG4INFO* t = tags; t && t->name; ++t) {
        engine::TagDesc td;
        td.name = t->name;
        td.keyExpr = t->expression ? t->expression : "";
        td.filterExpr = t->filter ? t->filter : "";
        td.unique = t->unique != 0;
        td.descending = t->descending != 0;
        v.push_back(std::move(td));
    }
    return v;
}

}  // namespace

DATA4* d4open(CODE4* cb, const char* name) {
    if (!cb) return nullptr;
    if (!name || !*name) {
        setError(cb, e4parm);
        return nullptr;
    }
    return openTable(cb, existingSpelling(withDbfExt(name)), false);
}

DATA4* d4create(CODE4* cb, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
    if (!cb) return nullptr;
    if (!name || !*name || !fields || !fields[0].name) {
        setError(cb, e4parm);
        return nullptr;
    }
    std::string path = withDbfExt(name);
    if (path.size() > 4000) {
        setError(cb, e4limit);
        return nullptr;
    }
    DbfHeader h;
    std::set<std::string> names;
    int count = 0;
    for (const FIELD4INFO* f = fields; f->name; ++f) {
        if (++count > kMaxFields) {
            setError(cb, e4limit);
            return nullptr;
        }
        std::string n = f->name;
        for (auto& c : n) c = engine::asciiUpper(c);
        char type = engine::asciiUpper(static_cast<char>(f->type));
        unsigned len = f->len;
        unsigned dec = f->dec;
        if (type == 'D') len = 8, dec = 0;
        if (type == 'L') len = 1, dec = 0;
        if (type == 'M' || type == 'B' || type == 'G') len = 10, dec = 0;
        int rc = engine::checkFieldDesc(n, type, len, dec);
        if (rc < 0) {
            setError(cb, rc);
            return nullptr;
        }
        if (!names.insert(n).second) {
            setError(cb, e4fieldName);
            return nullptr;
        }
        if (h.layout.recordLength() + len > static_cast<unsigned>(kMaxRecordLength)) {
            setError(cb, e4limit);
            return nullptr;
        }
        h.layout.addField(n, type, len, dec);
    }
    std::vector<engine::TagDesc> tdesc = tagDescs(tags);
    if (static_cast<int>(tdesc.size()) > kMaxTags) {
        setError(cb, e4limit);
        return nullptr;
    }
    // Check the tags before any file is written.
    for (std::size_t i = 0; i < tdesc.size(); ++i) {
        const auto& t = tdesc[i];
        if (t.name.empty() || t.name.size() > 10) {
            setError(cb, e4tagName);
            return nullptr;
        }
        for (std::size_t j = 0; j < i; ++j)
            if (engine::equalsIgnoreCase(tdesc[j].name, t.name)) {
                setError(cb, e4tagName);
                return nullptr;
            }
        int perr = 0;
        if (!engine::Expr::parse(h.layout, t.keyExpr, &perr) ||
            (!t.filterExpr.empty() && !engine::Expr::parse(h.layout, t.filterExpr, &perr))) {
            setError(cb, e4expr);
            return nullptr;
        }
    }
    if (cb->safety && fileExists(path)) {
        setError(cb, e4create);
        return nullptr;
    }
    h.version = h.layout.hasMemo() ? 0x8B : 0x03;
    h.language = 0x57;  // Windows ANSI (code page 1252), the suite's table encoding
    h.headerLength = static_cast<std::uint16_t>(32 + 32 * h.layout.fieldCount() + 1);
    h.recordLength = static_cast<std::uint16_t>(h.layout.recordLength());
    h.productionIndex = !tdesc.empty();
    std::vector<std::uint8_t> bytes = engine::buildDbfHeader(h);
    bytes.push_back(0x1A);
    // A new table replaces an old one only once every one of its files is complete (see
    // swapIn): the old table, memo and index stay untouched until then.
    finishSwap(path);
    std::string base, ext;
    splitExt(path, base, ext);
    const bool upper = ext.size() > 1 && ext[1] >= 'A' && ext[1] <= 'Z';
    const std::string memoPath = base + (upper ? ".DBT" : ".dbt");
    const std::string mdxPath = base + (upper ? ".MDX" : ".mdx");
    const std::string tmp = tempName(path), memoTmp = tempName(memoPath), mdxTmp = tempName(mdxPath);
    auto cleanup = [&] {
        ::unlink(tmp.c_str());
        ::unlink(memoTmp.c_str());
        ::unlink(mdxTmp.c_str());
        ::unlink((mdxTmp + ".jnl").c_str());
    };
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(cb, e4create);
        return nullptr;
    }
    bool ok = engine::pwriteAll(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        cleanup();
        setError(cb, e4write);
        return nullptr;
    }
    std::vector<SwapStep> steps;
    // A journal of the old index must never be played back into the new one: it goes first.
    const std::string oldMdx = companion(path, ".mdx");
    if (fileExists(oldMdx + ".jnl")) steps.push_back({"", oldMdx + ".jnl"});
    if (h.layout.hasMemo()) {
        int rc = MemoFile::create(memoTmp, baseName(path), true);
        if (rc < 0) {
            cleanup();
            setError(cb, rc);
            return nullptr;
        }
        steps.push_back({memoTmp, memoPath});
    }
    if (!tdesc.empty()) {
        engine::MdxOptions opt;
        opt.syncWrites = true;
        std::unique_ptr<engine::Mdx> mdx;
        int rc = engine::Mdx::create(
            mdxTmp, baseName(path), h.layout, tdesc, [](const engine::RecordVisitor&) { return 0; }, opt, &mdx);
        mdx.reset();
        if (rc < 0) {
            cleanup();
            setError(cb, mapMdx(rc));
            return nullptr;
        }
        steps.push_back({mdxTmp, mdxPath});
    }
    // The old companions go: a memo or index the new table does not have, or one spelled
    // in another case.
    const std::string oldMemo = companion(path, ".dbt");
    if (fileExists(oldMemo) && (!h.layout.hasMemo() || oldMemo != memoPath)) steps.push_back({"", oldMemo});
    if (fileExists(oldMdx) && (tdesc.empty() || oldMdx != mdxPath)) steps.push_back({"", oldMdx});
    steps.push_back({tmp, path});
    int rc = swapIn(path, steps);
    if (rc < 0) {
        setError(cb, rc);
        return nullptr;
    }
    return openTable(cb, path, false);
}

int d4close(DATA4* d) {
    if (!d) return e4parm;
    return closeData(d, true);
}

int d4remove(DATA4* d) {
    if (!d) return e4parm;
    if (readOnlyRefused(d)) return e4readOnly;
    CODE4* cb = d->cb;
    std::string name = d->fileName;
    std::string memo = d->memo ? d->memo->path() : std::string();
    std::string index = d->index ? d->index->mdx->path() : std::string();
    d->changed = false;
    closeData(d, false);
    int rc = 0;
    if (::unlink(name.c_str()) != 0) rc = setError(cb, e4remove);
    if (!memo.empty()) ::unlink(memo.c_str());
    if (!index.empty()) ::unlink(index.c_str());
    return rc;
}

int d4flush(DATA4* d) {
    if (!d) return e4parm;
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    if (rc != 0) return rc;
    // Every write already reached the system with its pwrite; the file-flush setting
    // asks for the disk as well.
    if (!d->readOnly && d->cb->fileFlush) {
        ::fdatasync(d->fd);
        if (d->memo) ::fdatasync(d->memo->fd());
    }
    return 0;
}

const char* d4alias(DATA4* d) { return d ? d->alias.c_str() : ""; }
int d4indexRepair(DATA4* d) { return d ? d->indexRepair : e4parm; }
long d4indexDamage(DATA4* d) { return d ? d->indexDamage : e4parm; }
const char* d4fileName(DATA4* d) { return d ? d->fileName.c_str() : ""; }
CODE4* d4code(DATA4* d) { return d ? d->cb : nullptr; }

// ==== navigation ===================================================================

namespace {

// Moves to the first (or last) entry of the selected tag, or to the first (or last)
// record in record order.
int goEnd(DATA4* d, bool last) {
    if (!d) return e4parm;
    if (d->selected) {
        int rc = flushRecord(d);
        if (rc != 0) return rc;
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, d->selected->index);
        rc = last ? d->cursor->last() : d->cursor->first();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) {
            goEofState(d);
            d->bof = true;
            return r4eof;
        }
        rc = goCursor(d, last ? -1 : 1);
        // Every entry was damage: the tag lists no row the table holds.
        if (rc == r4bof || rc == r4eof) {
            if (!d->eof) goEofState(d);
            d->bof = true;
            return r4eof;
        }
        return rc;
    }
    long n = liveCount(d);
    if (n == 0) {
        int rc = goEofState(d);
        d->bof = true;
        return rc;
    }
    return goRecord(d, last ? n : 1);
}

}  // namespace

int d4top(DATA4* d) { return goEnd(d, false); }

int d4bottom(DATA4* d) { return goEnd(d, true); }

int d4skip(DATA4* d, long n) {
    if (!d) return e4parm;
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    if (n == 0) return 0;
    if (!d->selected) {
        // Rows only go away by pack or zap, which need the table to themselves, so the
        // header is read again only when the step reaches past the count we know.
        long count = static_cast<long>(d->hdr.recordCount);
        if (d->eof && n > 0) return r4eof;
        long from = d->eof ? liveCount(d) + 1 : d->recNo;
        long target = from + n;
        if (target > count) count = liveCount(d);
        if (target > count) return goEofState(d);
        if (target < 1) {
            if (count == 0) {
                goEofState(d);
                d->bof = true;
                return r4bof;
            }
            rc = goRecord(d, 1);
            if (rc != 0) return rc;
            d->bof = true;
            return r4bof;
        }
        return goRecord(d, target);
    }
    // Tag order.
    const bool backwards = n < 0;
    if (d->eof) {
        if (n > 0) return r4eof;
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, d->selected->index);
        rc = d->cursor->last();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) {
            d->bof = true;
            return r4bof;
        }
        ++n;
    } else {
        int where = 0;
        rc = positionCursor(d, d->selected, &where);
        if (rc < 0) return err(d, rc);
        if (where == engine::kMdxEof) {
            if (n > 0) return goEofState(d);
            rc = d->cursor->last();
            if (rc < 0) return err(d, mapMdx(rc));
            ++n;
        } else if (where == engine::kMdxAfter && n > 0) {
            --n;  // the current record is not in the tag; the next entry is one step on
        }
    }
    while (n > 0) {
        rc = d->cursor->next();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) return goEofState(d);
        --n;
    }
    while (n < 0) {
        rc = d->cursor->prev();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxBof) {
            return landAtTopFromBof(d);
        }
        ++n;
    }
    return goCursor(d, backwards ? -1 : 1);
}

int d4go(DATA4* d, long rec) {
    if (!d) return e4parm;
    long count = static_cast<long>(d->hdr.recordCount);
    if (rec > count) count = liveCount(d);
    if (rec < 1 || rec > count) {
        int rc = flushRecord(d);
        if (rc != 0) return rc;
        return r4entry;
    }
    int rc = goRecord(d, rec);
    d->cursorValid = false;
    return rc;
}

int d4goLow(DATA4* d, long rec, int /*goForWrite*/) { return d4go(d, rec); }

int d4goEof(DATA4* d) {
    if (!d) return e4parm;
    int rc = goEofState(d);
    return rc == r4eof ? 0 : rc;
}

int d4goBof(DATA4* d) {
    if (!d) return e4parm;
    int rc = d4top(d);
    if (rc < 0 || rc == r4locked) return rc;
    d->bof = true;
    return 0;
}

int d4eof(DATA4* d) { return d ? (d->eof ? 1 : 0) : e4parm; }
int d4bof(DATA4* d) { return d ? (d->bof ? 1 : 0) : e4parm; }
long d4recNo(DATA4* d) { return d ? d->recNo : e4parm; }
long d4recCount(DATA4* d) { return d ? liveCount(d) : e4parm; }
int d4recWidth(DATA4* d) { return d ? static_cast<int>(recLen(d)) : e4parm; }
char* d4record(DATA4* d) { return d ? d->rec.data() : nullptr; }

int d4changed(DATA4* d, int flag) {
    if (!d) return e4parm;
    int old = d->changed ? 1 : 0;
    if (flag >= 0) d->changed = flag != 0 && !d->eof && d->recNo >= 1;
    return old;
}

// ==== rows =========================================================================

int d4deleted(DATA4* d) { return d ? (d->rec[0] == '*' ? 1 : 0) : e4parm; }

namespace {

// Sets the current row's deletion flag ('*' deleted, ' ' not); the row is written
// with its next flush.
int markRow(DATA4* d, char flag) {
    if (!d) return e4parm;
    if (readOnlyRefused(d)) return e4readOnly;
    if (d->eof || d->recNo < 1) return err(d, e4parm);
    if (d->rec[0] != flag) {
        d->rec[0] = flag;
        d->changed = true;
    }
    return 0;
}

}  // namespace

int d4delete(DATA4* d) { return markRow(d, '*'); }

int d4recall(DATA4* d) { return markRow(d, ' '); }

int d4appendBlank(DATA4* d) {
    if (!d) return e4parm;
    if (readOnlyRefused(d)) return e4readOnly;
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    bool tookAppend = false;
    rc = lockAppendRegion(d, tookAppend);
    if (rc != 0) return rc;
    auto release = [&] {
        if (tookAppend) engine::unlockRange(d->fd, engine::kLockBase, 1);
    };
    const long count = liveCount(d);
    const long rec = count + 1;
    if (rec >= engine::kLockSpan || rec > 0x7FFFFFFEL) {
        release();
        return err(d, e4limit);
    }
    std::vector<char> blank(recLen(d) + 1);
    blankRecord(d, blank);
    engine::Mdx* mdx = d->index ? d->index->mdx.get() : nullptr;
    bool began = false;
    if (mdx && hasUniqueTag(d)) {
        mdx->setRecordCount(static_cast<std::uint32_t>(rec));
        rc = mdx->beginWrite();
        if (rc < 0) {
            release();
            return err(d, mapMdx(rc));
        }
        began = true;
        int dup = mdx->wouldDuplicate(static_cast<std::uint32_t>(rec), blank.data());
        if (dup != 0) {
            mdx->endWrite();
            release();
            return err(d, dup == 1 ? e4unique : mapMdx(dup));
        }
    }
    if (gathersAppends(d) && (d->tailCount > 0 || d->gatherNext)) {
        // No other handle may write now: the row joins the gathered appends, written
        // with the others when they fill a block, and at unlock, flush or close. The
        // first row of each block is written at once (below), so a file that cannot grow
        // refuses the append itself.
        if (d->tailCount == 0) d->tailFirst = rec;
        d->tail.insert(d->tail.end(), blank.begin(), blank.end() - 1);
        ++d->tailCount;
        d->hdr.recordCount = static_cast<std::uint32_t>(rec);
        if (d->tail.size() >= kAppendBlockBytes) rc = flushAppends(d);
        if (rc < 0) {
            if (began) mdx->endWrite();
            return err(d, rc);
        }
    } else {
        // The record and the end-of-file byte first, then the count: a crash in between
        // leaves an uncounted record, never a counted record that is missing.
        std::vector<char> out(blank.begin(), blank.end());
        out.back() = 0x1A;
        if (!engine::pwriteAll(d->fd, out.data(), out.size(), recOffset(d, rec))) {
            if (began) mdx->endWrite();
            release();
            return err(d, e4write);
        }
        d->hdr.recordCount = static_cast<std::uint32_t>(rec);
        if (rec >= d->bufFirst && rec < d->bufFirst + d->bufCount) d->bufCount = 0;
        noteTableWrite(d);
        // The count is written with every append, so the header matches the file after
        // every operation.
        rc = writeHeaderCount(d);
        if (rc < 0) {
            if (began) mdx->endWrite();
            release();
            return err(d, rc);
        }
        d->gatherNext = gathersAppends(d);
    }
    // The keys go into the index with the record's first write (or when the handle
    // leaves it unchanged), so a new row's keys are written once, not blank and then
    // again with its values.
    if (began) mdx->endWrite();
    // The new row stays locked until the caller unlocks.
    if (!d->fileLocked && d->accessMode != OPEN4DENY_RW) {
        if (engine::tryLock(d->fd, engine::kLockBase + rec, 1, true) == LockResult::Ok) d->locks.insert(rec);
    }
    release();
    std::memcpy(d->rec.data(), blank.data(), recLen(d));
    std::memcpy(d->oldRec.data(), blank.data(), recLen(d));
    d->recNo = rec;
    d->eof = d->bof = false;
    d->changed = false;
    d->keysPending = mdx != nullptr;
    d->cursorValid = false;
    resetMemos(d);
    return 0;
}

// ==== locks ========================================================================

int d4lock(DATA4* d, long rec) {
    if (!d) return e4parm;
    return lockRecord(d, rec);
}

int d4lockInternal(DATA4* d, long rec, int doUnlock, int /*lockType*/) {
    if (!d) return e4parm;
    if (doUnlock && !d->locks.count(rec) && !d->fileLocked) {
        int rc = flushRecord(d);
        if (rc != 0) return rc;
        rc = releaseAll(d);
        if (rc != 0) return rc;
    }
    return lockRecord(d, rec);
}

int d4lockAll(DATA4* d) {
    if (!d) return e4parm;
    if (d->fileLocked || d->accessMode == OPEN4DENY_RW) {
        d->fileLocked = true;
        return 0;
    }
    LockResult r = engine::lockWithRetry(d->fd, engine::kLockBase, engine::kLockSpan, true, d->cb->lockAttempts);
    if (r == LockResult::Busy) return r4locked;
    if (r != LockResult::Ok) return err(d, e4lock);
    refreshCount(d);
    // Rows read ahead before the lock may be older than the lock: read them again.
    dropBuffer(d);
    d->fileLocked = true;
    d->locks.clear();
    return 0;
}

int d4lockAllInternal(DATA4* d, int doUnlock) {
    if (!d) return e4parm;
    if (doUnlock && !d->fileLocked) {
        int rc = flushRecord(d);
        if (rc != 0) return rc;
        rc = releaseAll(d);
        if (rc != 0) return rc;
    }
    return d4lockAll(d);
}

int d4lockAppend(DATA4* d) {
    if (!d) return e4parm;
    if (d->fileLocked || d->appendLocked || d->accessMode == OPEN4DENY_RW) return 0;
    LockResult r = engine::lockWithRetry(d->fd, engine::kLockBase, 1, true, d->cb->lockAttempts);
    if (r == LockResult::Busy) return r4locked;
    if (r != LockResult::Ok) return err(d, e4lock);
    d->appendLocked = true;
    return 0;
}

int d4lockAddAll(DATA4* d) { return d4lockAll(d); }
int d4lockFile(DATA4* d) { return d4lockAll(d); }

int d4unlock(DATA4* d) {
    if (!d) return e4parm;
    int rc = flushRecord(d);
    int urc = releaseAll(d);
    return rc != 0 ? rc : urc;
}

// ==== fields =======================================================================

short d4numFields(DATA4* d) { return d ? static_cast<short>(d->fields.size()) : 0; }

FIELD4* d4field(DATA4* d, const char* name) {
    if (!d || !name) return nullptr;
    int i = d->hdr.layout.find(name);
    if (i < 0) {
        err(d, e4fieldName);
        return nullptr;
    }
    return d->fields[static_cast<std::size_t>(i)].get();
}

FIELD4* d4fieldJ(DATA4* d, short j) {
    if (!d) return nullptr;
    if (j < 1 || j > static_cast<short>(d->fields.size())) {
        err(d, e4parm);
        return nullptr;
    }
    return d->fields[static_cast<std::size_t>(j - 1)].get();
}

int d4fieldNumber(DATA4* d, const char* name) {
    if (!d || !name) return e4parm;
    int i = d->hdr.layout.find(name);
    return i < 0 ? err(d, e4fieldName) : i + 1;
}

namespace {

bool writable(FIELD4* f) {
    DATA4* d = f->data;
    if (d->readOnly) {
        err(d, e4readOnly);
        return false;
    }
    return true;
}

void markChanged(FIELD4* f) {
    DATA4* d = f->data;
    if (!d->eof && d->recNo >= 1) d->changed = true;
}

char* fieldPtr(FIELD4* f) { return f->data->rec.data() + f->desc.offset; }

std::string_view trimmed(const char* p, std::size_t n) {
    std::size_t b = 0, e = n;
    while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
    return std::string_view(p + b, e - b);
}

// A decimal number as dBASE stores it: optional sign, digits, optional point and digits.
bool parseNumber(std::string_view t, double& out) {
    out = 0;
    if (t.empty()) return true;
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') ++i;
    // Whole numbers of up to 15 digits (most stored numbers) are exact in a double.
    if (t.size() - i >= 1 && t.size() - i <= 15) {
        std::int64_t v = 0;
        std::size_t j = i;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') v = v * 10 + (t[j++] - '0');
        if (j == t.size()) {
            out = static_cast<double>(t[0] == '-' ? -v : v);
            return true;
        }
    }
    bool digits = false, point = false;
    for (std::size_t j = i; j < t.size(); ++j) {
        if (t[j] >= '0' && t[j] <= '9')
            digits = true;
        else if (t[j] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits) return false;
    std::string s(t.substr(t[0] == '+' ? 1 : 0));
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Right-justifies `text` into the field; false when it does not fit.
bool putRight(FIELD4* f, std::string_view text) {
    if (text.size() > f->desc.length) return false;
    char* p = fieldPtr(f);
    std::memset(p, ' ', f->desc.length);
    std::memcpy(p + f->desc.length - text.size(), text.data(), text.size());
    return true;
}

void putLeft(FIELD4* f, std::string_view text) {
    char* p = fieldPtr(f);
    std::size_t n = std::min<std::size_t>(text.size(), f->desc.length);
    std::memcpy(p, text.data(), n);
    std::memset(p + n, ' ', f->desc.length - n);
}

// The text of `value` with `dec` decimals, without any locale.
std::string formatNumber(double value, int dec) {
    if (!std::isfinite(value)) return std::string();
    // Halves round away from zero, as dBASE rounds; exact while the scaled value is an
    // integer a double holds exactly.
    double scale = 1;
    for (int i = 0; i < dec; ++i) scale *= 10;
    const double scaled = std::round(value * scale);
    if (std::fabs(scaled) < 9007199254740992.0) {
        char digits[32];
        auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(std::fabs(scaled)));
        std::string s(digits, r.ptr);
        if (dec > 0) {
            if (s.size() <= static_cast<std::size_t>(dec))
                s.insert(0, static_cast<std::size_t>(dec) + 1 - s.size(), '0');
            s.insert(s.size() - static_cast<std::size_t>(dec), ".");
        }
        if (scaled < 0) s.insert(0, "-");
        return s;
    }
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, dec);
    if (r.ec != std::errc()) return std::string();
    std::string s(buf, r.ptr);
    // "-0", "-0.00" read as zero
    bool zero = true;
    for (char c : s)
        if (c >= '1' && c <= '9') zero = false;
    if (zero && !s.empty() && s[0] == '-') s.erase(0, 1);
    return s;
}

int assignNumberText(FIELD4* f, const std::string& s) {
    if (s.empty() || !putRight(f, s)) return err(f->data, e4value);
    markChanged(f);
    return 0;
}

int setMemo(FIELD4* f, std::string_view text) {
    if (!f->data->memo) return err(f->data, e4memo);
    f->memo.assign(text.data(), text.size());
    f->memoChanged = true;
    f->memoLoaded = true;
    markChanged(f);
    return 0;
}

}  // namespace

const char* f4name(FIELD4* f) { return f ? f->desc.name.c_str() : ""; }
int f4type(FIELD4* f) { return f ? f->desc.type : e4parm; }
unsigned f4len(FIELD4* f) { return f ? f->desc.length : 0; }
int f4decimals(FIELD4* f) { return f ? static_cast<int>(f->desc.decimals) : e4parm; }
int f4number(FIELD4* f) { return f ? f->index + 1 : e4parm; }
char* f4ptr(FIELD4* f) { return f ? fieldPtr(f) : nullptr; }

const char* f4str(FIELD4* f) {
    if (!f) return "";
    f->str.assign(fieldPtr(f), f->desc.length);
    return f->str.c_str();
}

double f4double(FIELD4* f) {
    if (!f) return 0;
    std::string_view t = trimmed(fieldPtr(f), f->desc.length);
    switch (f->desc.type) {
        case 'D':
            return engine::keys::julianFromDtos(std::string_view(fieldPtr(f), 8));
        case 'L':
            return f4true(f) ? 1 : 0;
        default: {
            double v = 0;
            return parseNumber(t, v) ? v : 0;
        }
    }
}

int f4double2(FIELD4* f, double* result) {
    if (!f || !result) return e4parm;
    *result = f4double(f);
    return 0;
}

long f4long(FIELD4* f) {
    double v = f4double(f);
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    if (v <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

int f4int(FIELD4* f) {
    long v = f4long(f);
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int f4true(FIELD4* f) {
    if (!f) return e4parm;
    char c = *fieldPtr(f);
    return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
}

int f4char(FIELD4* f) { return f ? static_cast<unsigned char>(*fieldPtr(f)) : e4parm; }

unsigned f4memoLen(FIELD4* f) {
    if (!f) return 0;
    if (!f->desc.isMemo()) return f->desc.length;
    int rc = loadMemo(f);
    if (rc < 0) {
        err(f->data, rc);
        return 0;
    }
    return static_cast<unsigned>(f->memo.size());
}

const char* f4memoStr(FIELD4* f) {
    if (!f) return "";
    if (!f->desc.isMemo()) return f4str(f);
    int rc = loadMemo(f);
    if (rc < 0) err(f->data, rc);
    return f->memo.c_str();
}

const char* f4memoPtr(FIELD4* f) { return f4memoStr(f); }

int f4assignN(FIELD4* f, const char* value, unsigned len) {
    if (!f) return e4parm;
    if (!value) len = 0;
    if (!writable(f)) return e4readOnly;
    std::string_view v(value ? value : "", len);
    switch (f->desc.type) {
        case 'M':
        case 'B':
        case 'G':
            return setMemo(f, v);
        case 'N':
        case 'F': {
            std::string_view t = trimmed(v.data(), v.size());
            double dummy;
            if (!parseNumber(t, dummy)) return err(f->data, e4value);
            if (t.empty()) {
                putLeft(f, "");
                markChanged(f);
                return 0;
            }
            return assignNumberText(f, std::string(t));
        }
        default:
            putLeft(f, v);
            markChanged(f);
            return 0;
    }
}

int f4assign(FIELD4* f, const char* value) {
    return f4assignN(f, value, value ? static_cast<unsigned>(std::strlen(value)) : 0);
}

int f4assignChar(FIELD4* f, int c) {
    char ch = static_cast<char>(c);
    return f4assignN(f, &ch, 1);
}

int f4assignDouble(FIELD4* f, double value) {
    if (!f) return e4parm;
    if (!writable(f)) return e4readOnly;
    switch (f->desc.type) {
        case 'N':
        case 'F':
            return assignNumberText(f, formatNumber(value, static_cast<int>(f->desc.decimals)));
        case 'D': {
            putLeft(f, engine::keys::dtosFromJulian(value));
            markChanged(f);
            return 0;
        }
        case 'L':
            return f4assignChar(f, value != 0 ? 'T' : 'F');
        case 'C': {
            std::string s = formatNumber(value, 0);
            if (s.empty() || !putRight(f, s)) return err(f->data, e4value);
            markChanged(f);
            return 0;
        }
        default: {
            std::string s = formatNumber(value, 0);
            return f4assignN(f, s.data(), static_cast<unsigned>(s.size()));
        }
    }
}

int f4assignLong(FIELD4* f, long value) {
    if (!f) return e4parm;
    if (f->desc.type == 'N' || f->desc.type == 'F' || f->desc.type == 'C') {
        if (!writable(f)) return e4readOnly;
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        std::string s(buf, r.ptr);
        if (f->desc.type != 'C' && f->desc.decimals > 0) s += "." + std::string(f->desc.decimals, '0');
        if (!putRight(f, s)) return err(f->data, e4value);
        markChanged(f);
        return 0;
    }
    return f4assignDouble(f, static_cast<double>(value));
}

int f4assignInt(FIELD4* f, int value) { return f4assignLong(f, value); }

int f4blank(FIELD4* f) {
    if (!f) return e4parm;
    if (!writable(f)) return e4readOnly;
    if (f->desc.isMemo()) {
        f->memo.clear();
        f->memoChanged = true;
        f->memoLoaded = true;
    }
    putLeft(f, "");
    markChanged(f);
    return 0;
}

int f4memoAssignN(FIELD4* f, const char* value, unsigned len) {
    if (!f) return e4parm;
    if (!writable(f)) return e4readOnly;
    if (!f->desc.isMemo()) return f4assignN(f, value, len);
    return setMemo(f, std::string_view(value ? value : "", value ? len : 0));
}

int f4memoAssign(FIELD4* f, const char* value) {
    return f4memoAssignN(f, value, value ? static_cast<unsigned>(std::strlen(value)) : 0);
}

int f4assignField(FIELD4* to, FIELD4* from) {
    if (!to || !from) return e4parm;
    if (!writable(to)) return e4readOnly;
    const char tt = to->desc.type, ft = from->desc.type;
    if (from->desc.isMemo()) {
        int rc = loadMemo(from);
        if (rc < 0) return err(from->data, rc);
        std::string text = from->memo;
        return to->desc.isMemo() ? setMemo(to, text) : f4assignN(to, text.data(), static_cast<unsigned>(text.size()));
    }
    std::string raw(fieldPtr(from), from->desc.length);
    if (to->desc.isMemo()) {
        while (!raw.empty() && raw.back() == ' ') raw.pop_back();
        return setMemo(to, raw);
    }
    if (tt == ft && to->desc.length == from->desc.length && to->desc.decimals == from->desc.decimals) {
        std::memcpy(fieldPtr(to), raw.data(), raw.size());
        markChanged(to);
        return 0;
    }
    const bool toNum = tt == 'N' || tt == 'F', fromNum = ft == 'N' || ft == 'F';
    if (toNum && fromNum) {
        std::string_view t = trimmed(raw.data(), raw.size());
        if (t.empty()) return f4blank(to);
        return f4assignDouble(to, f4double(from));
    }
    if (tt == 'C' && fromNum) {
        std::string_view t = trimmed(raw.data(), raw.size());
        return f4assignN(to, t.data(), static_cast<unsigned>(t.size()));
    }
    return f4assignN(to, raw.data(), static_cast<unsigned>(raw.size()));
}

// ==== indexes and tags ===============================================================

INDEX4* d4index(DATA4* d, const char* name) {
    if (!d || !d->index) return nullptr;
    if (!name || !*name || engine::equalsIgnoreCase(name, d->alias)) return d->index.get();
    return nullptr;
}

TAG4* d4tag(DATA4* d, const char* name) {
    if (!d || !name) return nullptr;
    if (d->index) {
        std::string_view n(name);
        while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
        for (auto& t : d->index->tags)
            if (engine::equalsIgnoreCase(t->name, n)) return t.get();
    }
    // With tag-name errors switched off an unknown name is an answer, not an error.
    if (d->cb->errTagName) err(d, e4tagName);
    return nullptr;
}

TAG4* d4tagDefault(DATA4* d) {
    if (!d) return nullptr;
    if (d->selected) return d->selected;
    return (d->index && !d->index->tags.empty()) ? d->index->tags.front().get() : nullptr;
}

TAG4* d4tagNext(DATA4* d, TAG4* tag) {
    if (!d || !d->index) return nullptr;
    auto& v = d->index->tags;
    if (!tag) return v.empty() ? nullptr : v.front().get();
    std::size_t i = static_cast<std::size_t>(tag->index) + 1;
    return i < v.size() ? v[i].get() : nullptr;
}

TAG4* d4tagPrev(DATA4* d, TAG4* tag) {
    if (!d || !d->index) return nullptr;
    auto& v = d->index->tags;
    if (!tag) return v.empty() ? nullptr : v.back().get();
    return tag->index > 0 ? v[static_cast<std::size_t>(tag->index - 1)].get() : nullptr;
}

void d4tagSelect(DATA4* d, TAG4* tag) {
    if (!d) return;
    if (tag && tag->data != d) return;
    d->selected = tag;
    d->cursor.reset();
    d->cursorValid = false;
}

TAG4* d4tagSelected(DATA4* d) { return d ? d->selected : nullptr; }

namespace {

bool cursorMatches(DATA4* d, TAG4* t, const std::string& key, std::uint32_t cmpLen) {
    const std::string& k = d->cursor->key();
    return k.size() >= cmpLen && engine::keys::compare(t->keyType, k.data(), key.data(), cmpLen) == 0;
}

int seekLow(DATA4* d, std::string_view text, bool next) {
    if (!d) return e4parm;
    TAG4* t = d4tagDefault(d);
    if (!t) return err(d, e4tagName);
    int rc = flushRecord(d);
    if (rc != 0) return rc;
    std::string key;
    std::uint32_t cmpLen = 0;
    if (!engine::keys::seekKey(t->keyType, t->keyLength, text, &key, &cmpLen)) return err(d, e4value);
    if (t->keyType == 'C' && text.empty()) {
        // An empty text is a prefix of every key: the first entry matches.
        d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, t->index);
        rc = d->cursor->first();
        if (rc < 0) return err(d, mapMdx(rc));
        if (rc == engine::kMdxEof) return goEofState(d);
        return goCursor(d);
    }
    if (cmpLen == 0) cmpLen = static_cast<std::uint32_t>(key.size());
    if (next && !d->eof && d->recNo >= 1) {
        std::string cur;
        bool inTag = false;
        rc =
            d->index->mdx->keyForRecord(t->index, static_cast<std::uint32_t>(d->recNo), d->oldRec.data(), &cur, &inTag);
        if (rc < 0) return err(d, mapMdx(rc));
        if (inTag && cur.size() >= cmpLen && engine::keys::compare(t->keyType, cur.data(), key.data(), cmpLen) == 0) {
            int where = 0;
            rc = positionCursor(d, t, &where);
            if (rc < 0) return err(d, rc);
            if (where == engine::kMdxFound) {
                rc = d->cursor->next();
                if (rc < 0) return err(d, mapMdx(rc));
                if (rc == engine::kMdxEof) return goEofState(d);
                rc = goCursor(d);
                if (rc != 0) return rc;
                return cursorMatches(d, t, key, cmpLen) ? r4success : r4after;
            }
        }
    }
    d->cursor = std::make_unique<engine::MdxCursor>(*d->index->mdx, t->index);
    rc = d->cursor->seek(key, cmpLen);
    if (rc < 0) return err(d, mapMdx(rc));
    if (rc == engine::kMdxEof) return goEofState(d);
    const int found = rc;
    const long damage = d->indexDamage;
    rc = goCursor(d);
    if (rc != 0) return rc;
    // Entries of lost rows passed over: the entry now current decides.
    if (d->indexDamage != damage) return cursorMatches(d, t, key, cmpLen) ? r4success : r4after;
    return found == engine::kMdxFound ? r4success : r4after;
}

}  // namespace

int d4seek(DATA4* d, const char* key) { return seekLow(d, key ? key : "", false); }
int d4seekN(DATA4* d, const char* key, short len) {
    return seekLow(d, std::string_view(key ? key : "", key && len > 0 ? static_cast<std::size_t>(len) : 0), false);
}
int d4seekNext(DATA4* d, const char* key) { return seekLow(d, key ? key : "", true); }
int d4seekNextN(DATA4* d, const char* key, short len) {
    return seekLow(d, std::string_view(key ? key : "", key && len > 0 ? static_cast<std::size_t>(len) : 0), true);
}

int d4seekDouble(DATA4* d, double value) {
    if (!d) return e4parm;
    TAG4* t = d4tagDefault(d);
    if (!t) return err(d, e4tagName);
    if (t->keyType == 'N') return seekLow(d, formatNumber(value, 10), false);
    if (t->keyType == 'D') return seekLow(d, engine::keys::dtosFromJulian(value), false);
    return err(d, e4parm);
}

INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags) {
    if (!d) return nullptr;
    if (readOnlyRefused(d)) return nullptr;
    if (name && *name && !engine::equalsIgnoreCase(baseName(name), d->alias)) {
        err(d, e4parm);  // only the production index is supported
        return nullptr;
    }
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    if (rc != 0) return nullptr;
    std::vector<engine::TagDesc> td = tagDescs(tags);
    if (static_cast<int>(td.size()) > kMaxTags) {
        err(d, e4limit);
        return nullptr;
    }
    std::string path = d->index ? d->index->mdx->path() : companion(d->fileName, ".mdx");
    d->selected = nullptr;
    d->cursor.reset();
    d->index.reset();
    liveCount(d);
    engine::MdxOptions opt;
    opt.lockAttempts = d->cb->lockAttempts;
    opt.context = evalContext(d);
    std::unique_ptr<engine::Mdx> mdx;
    rc = engine::Mdx::create(path, d->alias, d->hdr.layout, td, recordSource(d), opt, &mdx);
    if (rc < 0) {
        err(d, mapMdx(rc));
        return nullptr;
    }
    d->index = std::make_unique<INDEX4>();
    d->index->data = d;
    d->index->mdx = std::move(mdx);
    configureMdx(d);
    rebuildTags(d);
    if (writeProductionFlag(d, true) < 0) err(d, e4write);
    return d->index.get();
}

int i4tagAdd(INDEX4* ix, const TAG4INFO* tags) {
    if (!ix) return e4parm;
    DATA4* d = ix->data;
    if (readOnlyRefused(d)) return e4readOnly;
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    if (rc != 0) return rc;
    liveCount(d);
    configureMdx(d);
    for (const auto& td : tagDescs(tags)) {
        rc = ix->mdx->addTag(td, recordSource(d));
        if (rc < 0) {
            rebuildTags(d);
            return err(d, mapMdx(rc));
        }
    }
    rebuildTags(d);
    return 0;
}

int i4reindex(INDEX4* ix) {
    if (!ix) return e4parm;
    DATA4* d = ix->data;
    if (readOnlyRefused(d)) return e4readOnly;
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    if (rc != 0) return rc;
    liveCount(d);
    configureMdx(d);
    rc = ix->mdx->reindex(recordSource(d));
    d->cursorValid = false;
    if (rc < 0) return err(d, mapMdx(rc));
    return 0;
}

int i4close(INDEX4* ix) {
    if (!ix) return e4parm;
    DATA4* d = ix->data;
    int rc = endIndexBatch(d);
    d->selected = nullptr;
    d->cursor.reset();
    d->index.reset();
    return rc;
}

int d4reindex(DATA4* d) {
    if (!d) return e4parm;
    if (!d->index) return 0;
    return i4reindex(d->index.get());
}

const char* t4alias(TAG4* t) { return t ? t->name.c_str() : ""; }
const char* t4exprCB(TAG4* t) { return t ? t->expr.c_str() : ""; }
const char* t4filterCB(TAG4* t) { return (t && !t->filter.empty()) ? t->filter.c_str() : nullptr; }
int t4unique(TAG4* t) { return t && t->unique ? 1 : 0; }
int t4descending(TAG4* t) { return t && t->descending ? 1 : 0; }
int t4keyLen(TAG4* t) { return t ? static_cast<int>(t->keyLength) : e4parm; }
int t4type(TAG4* t) { return t ? t->keyType : e4parm; }

// ==== pack, zap, memo compress =======================================================

namespace {

// Exclusive use for rewriting the file in place: no other writer and no record lock
// elsewhere. Returns 0, r4locked or a negative code.
int takeExclusive(DATA4* d) {
    if (readOnlyRefused(d)) return e4readOnly;
    int rc = flushRecord(d);
    if (rc == 0) rc = endIndexBatch(d);
    if (rc != 0) return rc;
    if (d->accessMode == OPEN4DENY_NONE) {
        // Turn our shared write lock into an exclusive one: it fails while another
        // handle may write.
        LockResult r = engine::lockWithRetry(d->fd, engine::kWriteByte, 1, true, d->cb->lockAttempts);
        if (r != LockResult::Ok) return r == LockResult::Busy ? r4locked : err(d, e4lock);
    }
    rc = d4lockAll(d);
    if (rc != 0) {
        if (d->accessMode == OPEN4DENY_NONE) engine::lockWithRetry(d->fd, engine::kWriteByte, 1, false, 1);
        return rc;
    }
    refreshCount(d);
    return 0;
}

void dropExclusive(DATA4* d, bool hadFileLock) {
    if (d->accessMode == OPEN4DENY_NONE) engine::lockWithRetry(d->fd, engine::kWriteByte, 1, false, 1);
    if (!hadFileLock) releaseAll(d);
}

// Keeps the records for which keep(recno, record) is true, moving them down in place,
// then writes the end byte and the count, truncates, and rebuilds the index. Records
// are only ever moved towards the start, and the count is written last, so a crash part
// way leaves every row in the file (some twice), never a lost row.
int compact(DATA4* d, const std::function<bool(long, const char*)>& keep) {
    const bool hadFileLock = d->fileLocked;
    int rc = takeExclusive(d);
    if (rc != 0) return rc;
    // Rows are about to move under the index: until the reindex below commits, the index
    // says it must be rebuilt, so a crash in between is repaired by the next open.
    if (d->index) {
        engine::Mdx* mdx = d->index->mdx.get();
        int r = mdx->beginWrite();
        if (r >= 0) {
            mdx->setRowsIndexed(engine::kMdxRowsRebuild);
            r = mdx->endWrite();
        }
        if (r < 0) {
            dropExclusive(d, hadFileLock);
            return err(d, mapMdx(r));
        }
    }
    const long n = static_cast<long>(d->hdr.recordCount);
    const std::uint32_t len = recLen(d);
    const long chunk = std::max<long>(1, (1 << 20) / static_cast<long>(len));
    std::vector<char> in(static_cast<std::size_t>(chunk) * len);
    std::vector<char> out;
    out.reserve(in.size());
    long written = 0;  // records kept so far
    d->bufCount = 0;
    for (long first = 1; first <= n && rc == 0; first += chunk) {
        const long m = std::min(chunk, n - first + 1);
        if (!engine::preadAll(d->fd, in.data(), static_cast<std::size_t>(m) * len, recOffset(d, first))) {
            rc = e4read;
            break;
        }
        out.clear();
        for (long i = 0; i < m; ++i) {
            const char* r = in.data() + static_cast<std::size_t>(i) * len;
            if (keep(first + i, r)) out.insert(out.end(), r, r + len);
        }
        const bool unmoved = written + 1 == first && out.size() == static_cast<std::size_t>(m) * len;
        if (!out.empty() && !unmoved) {
            if (!engine::pwriteAll(d->fd, out.data(), out.size(), recOffset(d, written + 1))) rc = e4write;
        }
        written += static_cast<long>(out.size() / len);
    }
    if (rc == 0) {
        const char eofByte = 0x1A;
        if (!engine::pwriteAll(d->fd, &eofByte, 1, recOffset(d, written + 1))) rc = e4write;
    }
    if (rc == 0) {
        d->hdr.recordCount = static_cast<std::uint32_t>(written);
        rc = writeHeaderCount(d);
    }
    if (rc == 0 && !engine::truncateFile(d->fd, recOffset(d, written + 1) + 1)) rc = e4write;
    noteTableWrite(d);
    if (rc == 0 && d->index) {
        configureMdx(d);
        int r = d->index->mdx->reindex(recordSource(d));
        if (r < 0) rc = mapMdx(r);
    }
    d->bufCount = 0;
    d->cursorValid = false;
    dropExclusive(d, hadFileLock);
    if (rc < 0) return err(d, rc);
    d->changed = false;
    d4top(d);
    return 0;
}

}  // namespace

int d4pack(DATA4* d) {
    if (!d) return e4parm;
    return compact(d, [](long, const char* r) { return r[0] != '*'; });
}

int d4zap(DATA4* d, long start, long count) {
    if (!d) return e4parm;
    if (start < 1 || count < 0) return err(d, e4parm);
    const long last =
        count > std::numeric_limits<long>::max() - start ? std::numeric_limits<long>::max() : start + count - 1;
    return compact(d, [start, last](long rec, const char*) { return rec < start || rec > last; });
}

int d4memoCompress(DATA4* d) {
    if (!d) return e4parm;
    if (!d->memo) return 0;
    const bool hadFileLock = d->fileLocked;
    int rc = takeExclusive(d);
    if (rc != 0) return rc;
    // The new memo file replaces the old by rename, so no other handle may hold the old
    // one open: we need the table to ourselves.
    if (engine::tryLock(d->fd, engine::kOpenByte, 1, true) != LockResult::Ok) {
        dropExclusive(d, hadFileLock);
        return r4locked;
    }
    // The new memo file and a copy of the table whose rows point into it are written
    // beside the old pair, then swapped in together (swapIn): a crash leaves the old pair
    // or the new one, never rows pointing into the wrong memo file.
    const std::string memoPath = d->memo->path();
    const std::string tmp = tempName(memoPath), tableTmp = tempName(d->fileName);
    rc = MemoFile::create(tmp, d->alias);
    std::unique_ptr<MemoFile> out;
    if (rc == 0) rc = MemoFile::open(tmp, false, out);
    if (rc == 0) out->setDbase3(d->hdr.version == 0x83);
    int tfd = rc == 0 ? ::open(tableTmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    if (rc == 0 && tfd < 0) rc = e4create;
    struct stat tableStat {};
    if (tfd >= 0 && ::fstat(d->fd, &tableStat) == 0) ::fchmod(tfd, tableStat.st_mode & 07777);
    const long n = static_cast<long>(d->hdr.recordCount);
    const std::uint32_t len = recLen(d);
    if (rc == 0) {
        std::vector<char> head(d->hdr.headerLength);
        if (!engine::preadAll(d->fd, head.data(), head.size(), 0))
            rc = e4read;
        else if (!engine::pwriteAll(tfd, head.data(), head.size(), 0))
            rc = e4write;
    }
    std::vector<char> r(len);
    std::string text;
    std::vector<char> chunk;
    std::uint64_t at = d->hdr.headerLength;
    for (long i = 1; i <= n && rc == 0; ++i) {
        if (!engine::preadAll(d->fd, r.data(), len, recOffset(d, i))) {
            rc = e4read;
            break;
        }
        for (auto& f : d->fields) {
            if (!f->desc.isMemo()) continue;
            std::uint32_t block = memoBlock(r.data() + f->desc.offset);
            if (block == 0) continue;
            rc = d->memo->read(block, text);
            if (rc < 0) break;
            std::uint32_t nb = 0;
            rc = out->append(text, 1, nb);
            if (rc != 0) break;
            putMemoBlock(r.data() + f->desc.offset, nb);
        }
        chunk.insert(chunk.end(), r.begin(), r.end());
        if (rc == 0 && (chunk.size() >= (1u << 20) || i == n)) {
            if (!engine::pwriteAll(tfd, chunk.data(), chunk.size(), at)) rc = e4write;
            at += chunk.size();
            chunk.clear();
        }
    }
    if (rc == 0) {
        const char eofByte = 0x1A;
        if (!engine::pwriteAll(tfd, &eofByte, 1, at)) rc = e4write;
    }
    if (rc == 0 && (::fsync(out->fd()) != 0 || ::fsync(tfd) != 0)) rc = e4write;
    out.reset();
    if (tfd >= 0) ::close(tfd);
    if (rc == 0) rc = swapIn(d->fileName, {{tmp, memoPath}, {tableTmp, d->fileName}});
    if (rc != 0 && fileExists(tmp)) {
        ::unlink(tmp.c_str());
        ::unlink(tableTmp.c_str());
    }
    if (rc == 0) {
        // This handle moves to the new files, keeping the locks it held on the old ones.
        int nfd = ::open(d->fileName.c_str(), (d->readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (nfd < 0) {
            rc = e4open;
        } else {
            engine::tryLock(nfd, engine::kOpenByte, 1, true);
            engine::tryLock(nfd, engine::kWriteByte, 1, true);
            engine::tryLock(nfd, engine::kLockBase, engine::kLockSpan, true);
            ::close(d->fd);
            noteTableWrite(d);
            d->fd = nfd;
            d->writes = writeCountFor(nfd);
            dropBuffer(d);
            d->memo.reset();
            rc = MemoFile::open(memoPath, d->readOnly, d->memo);
            if (rc == 0) d->memo->setDbase3(d->hdr.version == 0x83);
        }
    }
    engine::lockWithRetry(d->fd, engine::kOpenByte, 1, d->accessMode == OPEN4DENY_RW, 1);
    d->bufCount = 0;
    dropExclusive(d, hadFileLock);
    if (rc < 0) return err(d, rc);
    if (!d->eof && d->recNo >= 1) goRecord(d, d->recNo);
    return 0;
}

// ==== expressions ===================================================================

EXPR4* expr4parseLow(DATA4* d, const char* source, TAG4* /*tag*/) {
    if (!d || !source) return nullptr;
    int perr = 0;
    auto e = engine::Expr::parse(d->hdr.layout, source, &perr);
    if (!e) {
        err(d, e4expr);
        return nullptr;
    }
    auto* x = new EXPR4();
    x->data = d;
    x->expr = std::move(e);
    return x;
}

void expr4free(EXPR4* e) { delete e; }
void expr4freeCB(EXPR4* e) { delete e; }
const char* expr4source(EXPR4* e) { return e ? e->expr->source().c_str() : ""; }
int expr4type(EXPR4* e) { return e ? e->expr->type() : e4parm; }
int expr4len(EXPR4* e) { return e ? static_cast<int>(e->expr->length()) : e4parm; }
DATA4* expr4data(EXPR4* e) { return e ? e->data : nullptr; }

namespace {
int evalExpr(EXPR4* e, engine::Value* v) {
    int rc = e->expr->evaluate(e->data->rec.data(), evalContext(e->data), v);
    if (rc < 0) return err(e->data, e4expr);
    return 0;
}
}  // namespace

int expr4vary(EXPR4* e, char** result) {
    if (!e) return e4parm;
    engine::Value v;
    int rc = evalExpr(e, &v);
    if (rc < 0) return rc;
    switch (v.type) {
        case 'N':
            e->result = formatNumber(v.num, static_cast<int>(e->expr->decimals()));
            break;
        case 'L':
            e->result = v.log ? "T" : "F";
            break;
        default:
            e->result = v.str;
            break;
    }
    if (result) *result = e->result.data();
    return static_cast<int>(e->result.size());
}

double expr4double(EXPR4* e) {
    if (!e) return 0;
    engine::Value v;
    if (evalExpr(e, &v) < 0) return 0;
    if (v.type == 'N' || v.type == 'D') return v.num;
    if (v.type == 'L') return v.log ? 1 : 0;
    double out = 0;
    return parseNumber(trimmed(v.str.data(), v.str.size()), out) ? out : 0;
}

int expr4true(EXPR4* e) {
    if (!e) return e4parm;
    engine::Value v;
    int rc = evalExpr(e, &v);
    if (rc < 0) return rc;
    if (v.type != 'L') return err(e->data, e4expr);
    return v.log ? 1 : 0;
}

// ==== dates =========================================================================

void date4init(char* result, const char* text, const char* picture) {
    if (!result) return;
    std::memset(result, ' ', 8);
    if (!text || !picture) return;
    const std::size_t tl = std::strlen(text);
    char cc[2] = {' ', ' '}, yy[2] = {' ', ' '}, mm[2] = {' ', ' '}, dd[2] = {' ', ' '};
    int ci = 0, yi = 0, mi = 0, di = 0;
    bool hasCentury = false;
    for (std::size_t i = 0; picture[i]; ++i) {
        const char c = i < tl ? text[i] : ' ';
        switch (engine::asciiUpper(picture[i])) {
            case 'C':
                if (ci < 2) cc[ci++] = c;
                hasCentury = true;
                break;
            case 'Y':
                if (yi < 2) yy[yi++] = c;
                break;
            case 'M':
                if (mi < 2) mm[mi++] = c;
                break;
            case 'D':
                if (di < 2) dd[di++] = c;
                break;
            default:
                break;
        }
    }
    if (!hasCentury && (yy[0] != ' ' || yy[1] != ' ')) cc[0] = '1', cc[1] = '9';
    const char out[8] = {cc[0], cc[1], yy[0], yy[1], mm[0], mm[1], dd[0], dd[1]};
    std::memcpy(result, out, 8);
}

void date4format(const char* ccyymmdd, char* result, const char* picture) {
    if (!result) return;
    if (!picture) {
        result[0] = 0;
        return;
    }
    char src[8];
    std::memset(src, ' ', 8);
    if (ccyymmdd) {
        const std::size_t n = std::min<std::size_t>(8, std::strlen(ccyymmdd));
        std::memcpy(src, ccyymmdd, n);
    }
    int ci = 0, yi = 0, mi = 0, di = 0;
    std::size_t i = 0;
    for (; picture[i]; ++i) {
        char p = engine::asciiUpper(picture[i]);
        char c = picture[i];
        if (p == 'C' && ci < 2)
            c = src[ci++];
        else if (p == 'Y' && yi < 2)
            c = src[2 + yi++];
        else if (p == 'M' && mi < 2)
            c = src[4 + mi++];
        else if (p == 'D' && di < 2)
            c = src[6 + di++];
        result[i] = c;
    }
    result[i] = 0;
}

void u4freeDefault(void* p) { delete static_cast<EXPR4*>(p); }
