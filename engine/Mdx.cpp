#include "engine/Mdx.h"

#include "engine/FileIo.h"
#include "engine/Locks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_set>

namespace engine {

namespace {

constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kBlockPages = 2;
constexpr std::uint32_t kHeaderPages = 4;
constexpr std::uint32_t kHeaderBytes = kHeaderPages * kPage;
constexpr std::uint32_t kTagTable = 544;
constexpr std::uint32_t kTagEntry = 32;
constexpr std::uint32_t kCounterOffset = 48;
constexpr std::uint32_t kRowsOffset = 52;
constexpr std::uint32_t kRowsMarkOffset = 56;
constexpr char kRowsMark[4] = {'R', 'O', 'W', 'S'};
constexpr std::uint32_t kHeaderFields = 64;  // the part of the header an operation rewrites
constexpr std::uint32_t kExprOffset = 24;
constexpr std::uint32_t kFilterFlagOffset = 246;
constexpr std::uint32_t kFilterOffset = 762;
constexpr std::uint32_t kExprRoom = 220;  // including the terminating NUL
constexpr std::uint32_t kItemsOffset = 8;
constexpr int kMaxDepth = 32;
// Upper bound of cached blocks per open index (128 MB). Only an index that large fills it; below
// it a table of a million rows keeps its whole tree in memory and seeks stay close to log n.
constexpr std::size_t kMaxCachedBlocks = 131072;
constexpr std::uint32_t kReadRunBlocks = 32;  // blocks a reader's miss brings in (see readAround)

// Internal: an optimistic read found the index changed and must run again under the lock.
constexpr int kRetry = -100000;

constexpr unsigned char kFmtDescending = 0x08;
constexpr unsigned char kFmtField = 0x10;
constexpr unsigned char kFmtUnique = 0x40;

std::uint32_t get32(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

std::uint16_t get16(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}

void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(char* p, std::uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

// ---- rollback journal ----
// Layout: "MDXK" ("MDXJ" from earlier versions), entry count, body length, original file
// size (0: keep the size), a checksum of bytes 4-23 and the body; then the entries, each
// [8-byte offset][4-byte length][original bytes]. Only a journal whose mark and checksum
// hold is played back. "MDXJ" sums the body with one FNV-1a chain, "MDXK" with eight
// (LaneSum), which is several times faster over the whole-file journal of a reindex.
constexpr char kJournalMagic[4] = {'M', 'D', 'X', 'K'};
constexpr char kJournalMagicOneLane[4] = {'M', 'D', 'X', 'J'};
constexpr std::uint32_t kJournalHead = 32;

std::uint32_t fnv(const char* p, std::size_t n, std::uint32_t h = 2166136261u) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 16777619u;
    }
    return h;
}

// Eight FNV-1a chains over the body, byte i going to chain i mod 8 (the same mixing per
// chain, eight multiplications under way at once), folded into one value at the end.
// add() takes the body in pieces; `at` is where the piece starts in the body.
class LaneSum {
public:
    explicit LaneSum(std::uint32_t seed) {
        for (auto& l : lane_) l = seed;
    }
    void add(const char* p, std::size_t n, std::uint64_t at) {
        std::size_t i = 0;
        for (; i < n && (at + i) % 8 != 0; ++i) step((at + i) % 8, p[i]);
        for (; i + 8 <= n; i += 8)
            for (std::size_t k = 0; k < 8; ++k) step(k, p[i + k]);
        for (; i < n; ++i) step((at + i) % 8, p[i]);
    }
    std::uint32_t value() const {
        char b[32];
        for (int k = 0; k < 8; ++k) put32(b + 4 * k, lane_[k]);
        return fnv(b, sizeof b, lane_[0]);
    }

private:
    void step(std::size_t k, char c) { lane_[k] = (lane_[k] ^ static_cast<unsigned char>(c)) * 16777619u; }
    std::uint32_t lane_[8];
};

struct Journal {
    std::vector<char> buf = std::vector<char>(kJournalHead, '\0');
    std::uint32_t entries = 0;
    void add(std::uint64_t offset, const char* bytes, std::uint32_t len) {
        const std::size_t at = buf.size();
        addSpace(offset, len);
        std::memcpy(&buf[at + 12], bytes, len);
    }
    // An entry whose `len` bytes the caller fills in (at its start + 12).
    void addSpace(std::uint64_t offset, std::uint32_t len) {
        const std::size_t at = buf.size();
        buf.resize(at + 12 + len);
        for (int i = 0; i < 8; ++i)
            buf[at + static_cast<std::size_t>(i)] = static_cast<char>((offset >> (8 * i)) & 0xFF);
        put32(&buf[at + 8], len);
        ++entries;
    }
    void seal(std::uint64_t originalSize) {
        std::memcpy(buf.data(), kJournalMagic, 4);
        put32(&buf[4], entries);
        put32(&buf[8], static_cast<std::uint32_t>(buf.size() - kJournalHead));
        for (int i = 0; i < 8; ++i)
            buf[12 + static_cast<std::size_t>(i)] = static_cast<char>((originalSize >> (8 * i)) & 0xFF);
        LaneSum sum(fnv(&buf[4], 20));
        sum.add(buf.data() + kJournalHead, buf.size() - kJournalHead, 0);
        put32(&buf[24], sum.value());
    }
};

// Reads a valid journal from `jfd` into `out` (sealed layout); false when there is none.
bool readJournal(int jfd, std::vector<char>& out) {
    char head[kJournalHead];
    if (!preadAll(jfd, head, kJournalHead, 0)) return false;
    const bool lanes = std::memcmp(head, kJournalMagic, 4) == 0;
    if (!lanes && std::memcmp(head, kJournalMagicOneLane, 4) != 0) return false;
    const std::uint32_t bodyLen = get32(head + 8);
    struct stat st {};
    if (::fstat(jfd, &st) != 0 ||
        static_cast<std::uint64_t>(st.st_size) < kJournalHead + static_cast<std::uint64_t>(bodyLen))
        return false;
    out.assign(head, head + kJournalHead);
    out.resize(kJournalHead + static_cast<std::size_t>(bodyLen));
    if (bodyLen > 0 && !preadAll(jfd, out.data() + kJournalHead, bodyLen, kJournalHead)) return false;
    const std::uint32_t h = fnv(head + 4, 20);
    if (!lanes) return fnv(out.data() + kJournalHead, bodyLen, h) == get32(head + 24);
    LaneSum sum(h);
    sum.add(out.data() + kJournalHead, bodyLen, 0);
    return sum.value() == get32(head + 24);
}

// Writes a sealed journal's original bytes back into the index.
bool applyJournal(int fd, const std::vector<char>& j, bool sync) {
    const std::uint32_t n = get32(&j[4]);
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= static_cast<std::uint64_t>(static_cast<unsigned char>(j[12 + static_cast<std::size_t>(i)])) << (8 * i);
    std::size_t at = kJournalHead;
    for (std::uint32_t e = 0; e < n; ++e) {
        if (at + 12 > j.size()) return false;
        std::uint64_t off = 0;
        for (int i = 0; i < 8; ++i)
            off |= static_cast<std::uint64_t>(static_cast<unsigned char>(j[at + static_cast<std::size_t>(i)]))
                   << (8 * i);
        const std::uint32_t len = get32(&j[at + 8]);
        if (at + 12 + len > j.size()) return false;
        if (!pwriteAll(fd, &j[at + 12], len, off)) return false;
        at += 12 + static_cast<std::size_t>(len);
    }
    if (size != 0 && !truncateFile(fd, size)) return false;
    return !sync || ::fdatasync(fd) == 0;
}

bool voidJournal(int jfd) {
    const char zero[4] = {0, 0, 0, 0};
    return pwriteAll(jfd, zero, 4, 0);
}

bool lockIndexByte(int fd, short type) {
    if (type == F_UNLCK) return unlockRange(fd, kIndexByte, 1);
    return tryLock(fd, kIndexByte, 1, type == F_WRLCK) == LockResult::Ok;
}

std::string cString(const char* p, std::size_t room) {
    std::size_t n = 0;
    while (n < room && p[n] != '\0') ++n;
    return std::string(p, n);
}

std::string upperName(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = asciiUpper(c);
    return r;
}

bool validTagName(std::string_view name) {
    if (name.empty() || name.size() > 10) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

void todayYmd(char* out3) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    out3[0] = static_cast<char>(tm.tm_year % 256);
    out3[1] = static_cast<char>(tm.tm_mon + 1);
    out3[2] = static_cast<char>(tm.tm_mday);
}

std::uint32_t itemLengthFor(std::uint32_t keyLen) { return 4 + ((keyLen + 3) / 4) * 4; }

// The most items a block holds while keeping the 4 bytes after the last one.
std::uint32_t maxItemsFor(std::uint32_t itemLen) { return (kBlock - kItemsOffset - 4) / itemLen; }

// Parses a tag's key and filter expressions and works out its key shape.
int prepareTag(const RecordLayout& layout, const TagDesc& d, Mdx::TagState* t, int* exprErr) {
    int err = 0;
    auto key = Expr::parse(layout, d.keyExpr, &err);
    if (!key) {
        *exprErr = err;
        return kMdxErrKey;
    }
    if (key->usesMemo() || key->keyLength() == 0 || key->keyLength() > keys::kMaxCharKeyLength) {
        *exprErr = key->usesMemo() ? kExprErrType : kExprErrTooLong;
        return kMdxErrKey;
    }
    std::unique_ptr<Expr> filter;
    if (!d.filterExpr.empty()) {
        filter = Expr::parse(layout, d.filterExpr, &err);
        if (!filter) {
            *exprErr = err;
            return kMdxErrKey;
        }
        if (filter->type() != 'L') {
            *exprErr = kExprErrType;
            return kMdxErrKey;
        }
    }
    if (d.keyExpr.size() >= kExprRoom || d.filterExpr.size() >= kExprRoom) {
        *exprErr = kExprErrTooLong;
        return kMdxErrKey;
    }
    t->info.desc = d;
    t->info.desc.name = upperName(d.name);
    t->info.keyType = key->keyType();
    t->info.keyLength = key->keyLength();
    t->itemLength = itemLengthFor(t->info.keyLength);
    t->maxItems = maxItemsFor(t->itemLength);
    t->key = std::move(key);
    t->filter = std::move(filter);
    return 0;
}

// Memory for the large arrays of a whole-index build. Fresh memory is faulted in page by
// page on first touch, which on some machines costs more than the build itself; runs of
// 1 MB and more are mapped with their pages made present in one call.
template <class T>
struct BulkAllocator {
    using value_type = T;
    static constexpr std::size_t kBulk = 1 << 20;
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) {}
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kBulk) {
            void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kBulk)
            ::munmap(p, bytes);
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const BulkAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const BulkAllocator<U>&) const {
        return false;
    }
};
template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

struct Entry {
    std::string key;
    std::uint32_t num;  // record number (leaf) or child block (branch)
};

// A block decoded for modification.
struct Node {
    bool leaf = true;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> nums;  // leaf: record numbers (one per key); branch: children (keys+1)
};

}  // namespace

// Blocks read or written during the current counter value, by page number. Block pages
// are dense from 4 up, so a vector indexed by page beats hashing.
class BlockCache {
public:
    const char* find(std::uint32_t page) const { return page < slots_.size() ? slots_[page].get() : nullptr; }
    void put(std::uint32_t page, std::unique_ptr<char[]> buf) {
        std::size_t i = page;
        if (i >= slots_.size()) slots_.resize(std::max<std::size_t>(i + 1, slots_.size() * 2));
        if (!slots_[i]) ++size_;
        slots_[i] = std::move(buf);
    }
    void erase(std::uint32_t page) {
        std::size_t i = page;
        if (i < slots_.size() && slots_[i]) {
            slots_[i].reset();
            --size_;
        }
    }
    void clear() {
        slots_.clear();
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    void evictHalf() {
        bool drop = false;
        for (auto& s : slots_) {
            if (!s) continue;
            if (drop) {
                s.reset();
                --size_;
            }
            drop = !drop;
        }
    }

private:
    std::vector<std::unique_ptr<char[]>> slots_;
    std::size_t size_ = 0;
};

// ---- implementation state ------------------------------------------------------------

struct Mdx::Impl {
    Mdx& self;
    char hdr[kHeaderFields] = {};
    std::uint32_t nPages = 0;
    std::uint32_t freeHead = 0;
    bool loaded = false;
    bool dirty = false;
    int failed = 0;           // first error of a change that stopped part-way, or 0
    bool optimistic = false;  // a read running on the cache without the lock
    bool lockedLate = false;  // ... that had to take the shared lock after all
    BlockCache cache;
    // Changes made under the exclusive lock reach the file when it is released (see
    // flush), so a caller holding beginWrite() over many records writes each block once.
    std::vector<std::uint32_t> pending;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingRoots;  // (tag header page, root)
    // For the journal: the committed state that the pending changes overwrite.
    std::uint32_t committedPages = 0;
    BlockCache originals;
    std::vector<bool> touched;                                           // pages changed under this exclusive hold
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rootOriginals;  // (tag header page, root)
    std::uint32_t rows = kMdxRowsUnknown;  // rows indexed, as committed or as set for the next commit

    explicit Impl(Mdx& m) : self(m) {}
    ~Impl() {
        if (headerMap) ::munmap(const_cast<char*>(headerMap), kHeaderFields);
    }

    // The first bytes of the file mapped shared, for lock-free reads of the change
    // counter: the mapping shows the page cache itself, so it is exactly as current as a
    // read of the header, without a system call per operation. Null when it cannot be
    // mapped (every check then reads the header).
    const char* headerMap = nullptr;
    bool headerMapTried = false;

    bool counterUnchanged() {
        if (!headerMapTried) {
            headerMapTried = true;
            void* p = ::mmap(nullptr, kHeaderFields, PROT_READ, MAP_SHARED, self.file_.get(), 0);
            if (p != MAP_FAILED) headerMap = static_cast<const char*>(p);
        }
        if (headerMap) {
            std::uint32_t raw =
                __atomic_load_n(reinterpret_cast<const std::uint32_t*>(headerMap + kCounterOffset), __ATOMIC_ACQUIRE);
            char b[4];
            std::memcpy(b, &raw, 4);
            return get32(b) == self.counter_;
        }
        char h[kHeaderFields];
        return preadAll(self.file_.get(), h, kHeaderFields, 0) && get32(h + kCounterOffset) == self.counter_;
    }

    // ---- locking and refresh ----

    // Takes the index lock: exclusive to write, shared to read. A read may instead start
    // optimistically: when the header's change counter still has the value our cache was
    // built under, the cached blocks are exactly the last committed tree (a writer
    // publishes its blocks by writing the counter last), so they are served without a
    // lock. The first block that must come from the file takes the shared lock after all
    // (see readBlock), and the operation is retried under the lock if the counter moved.
    int acquire(bool exclusive, bool optimisticRead = false) {
        if (self.lockDepth_ > 0) {
            if (exclusive && !self.lockExclusive_) return kMdxErrLocked;
            ++self.lockDepth_;
            return 0;
        }
        if (exclusive && self.options_.readOnly) return kMdxErrReadOnly;
        if (!exclusive && optimisticRead && loaded && self.options_.lockFreeReads) {
            if (counterUnchanged()) {
                if (cache.size() > kMaxCachedBlocks) evictHalf();
                self.lockDepth_ = 1;
                self.lockExclusive_ = false;
                optimistic = true;
                lockedLate = false;
                return 0;
            }
        }
        int rc = lockByte(exclusive);
        if (rc) return rc;
        self.lockDepth_ = 1;
        self.lockExclusive_ = exclusive;
        dirty = false;
        // A writer that died mid-commit left its journal: put the last commit back first.
        if (exclusive) rc = recoverUnderLock();
        if (rc == 0) rc = sync();
        if (rc != 0) {
            unlockByte();
            self.lockDepth_ = 0;
        }
        return rc;
    }

    int lockByte(bool exclusive) {
        switch (lockWithRetry(self.file_.get(), kIndexByte, 1, exclusive, self.options_.lockAttempts)) {
            case LockResult::Ok:
                return 0;
            case LockResult::Busy:
                return kMdxErrLocked;
            case LockResult::Error:
                break;
        }
        return kMdxErrIo;
    }

    // An optimistic read needs a block from the file: lock now and make sure nothing
    // changed since the read began; kRetry when it did.
    int lockLate() {
        int rc = lockByte(false);
        if (rc) return rc;
        lockedLate = true;
        // Under the shared lock no commit is under way, so the mapping shows a whole header.
        if (headerMap)
            std::memcpy(hdr, headerMap, kHeaderFields);
        else if (!preadAll(self.file_.get(), hdr, kHeaderFields, 0))
            return kMdxErrCorrupt;
        if (get32(hdr + kCounterOffset) != self.counter_) return kRetry;
        nPages = get32(hdr + 32);
        freeHead = get32(hdr + 36);
        return 0;
    }

    void unlockByte() { unlockRange(self.file_.get(), kIndexByte, 1); }

    // Ends one level of locking; the outermost level of a write publishes the header.
    int release(int rc) {
        if (self.lockDepth_ <= 0) return rc;
        if (--self.lockDepth_ > 0) return rc;
        if (optimistic) {
            optimistic = false;
            if (lockedLate) unlockByte();
            lockedLate = false;
            return rc;
        }
        if (failed) {
            // Something broke part-way through a change: write none of it, and forget
            // what was changed in memory (blocks, roots, page counts) by reading the
            // file afresh next time.
            if (rc >= 0) rc = failed;
            failed = 0;
            dropCache();
            loaded = false;
            dirty = false;
        }
        if (self.lockExclusive_ && dirty) {
            int frc = writeJournal();
            if (frc == 0) frc = flush();
            if (frc == 0) {
                put32(hdr + 32, nPages);
                put32(hdr + 36, freeHead);
                todayYmd(hdr + 44);
                put32(hdr + kCounterOffset, self.counter_ + 1);
                if (rows != kMdxRowsUnknown) {
                    put32(hdr + kRowsOffset, rows);
                    std::memcpy(hdr + kRowsMarkOffset, kRowsMark, 4);
                }
                if (!pwriteAll(self.file_.get(), hdr, kHeaderFields, 0) ||
                    (self.options_.syncWrites && ::fdatasync(self.file_.get()) != 0))
                    frc = kMdxErrIo;
            }
            if (frc == 0) {
                ++self.counter_;
                endJournal();
                clearOriginals();
            } else {
                // Nothing of this commit stays: the file is put back to the last commit and
                // what this handle changed in memory is read afresh next time.
                if (rc >= 0) rc = frc;
                undoCommit();
                dropCache();
                loaded = false;
            }
            dirty = false;
        } else {
            clearOriginals();
        }
        journalChecked = false;
        unlockByte();
        return rc;
    }

    // ---- journal ----

    std::string journalPath() const { return self.path_ + ".jnl"; }

    // Opens (create: creates) the journal, reopening it when another handle removed it.
    // Under the exclusive lock only. 0, or 1 when there is no journal and !create.
    int openJournal(bool create) {
        if (self.journal_.isOpen() && journalChecked) return 0;
        journalChecked = true;
        if (self.journal_.isOpen()) {
            struct stat st {};
            if (::fstat(self.journal_.get(), &st) == 0 && st.st_nlink > 0) return 0;
            self.journal_.reset();
        }
        struct stat ix {};
        const mode_t mode = ::fstat(self.file_.get(), &ix) == 0 ? (ix.st_mode & 0666) : 0644;
        self.journal_.reset(::open(journalPath().c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), mode));
        if (self.journal_.isOpen()) return 0;
        return create ? kMdxErrIo : 1;
    }

    int recoverUnderLock() {
        int rc = openJournal(false);
        if (rc == 1) return 0;
        std::vector<char> j;
        if (!readJournal(self.journal_.get(), j)) return 0;
        if (!applyJournal(self.file_.get(), j, true) || !voidJournal(self.journal_.get())) return kMdxErrIo;
        self.rolledBack_ = true;
        loaded = false;  // the tree on file is the last commit again
        return 0;
    }

    // Records what the pending changes overwrite and writes it to the journal before any
    // of them reaches the index. Commits that only add blocks past the committed end and
    // rewrite the header need none (one small write of the header is the whole commit).
    int writeJournal() {
        std::sort(pending.begin(), pending.end());
        pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
        Journal j;
        char head[kHeaderFields];
        std::memcpy(head, hdr, kHeaderFields);
        j.add(0, head, kHeaderFields);
        std::unique_ptr<char[]> tmp(new char[kBlock]);
        for (std::uint32_t page : pending) {
            if (page >= committedPages) continue;
            const char* orig = originals.find(page);
            if (!orig) {
                if (!preadAll(self.file_.get(), tmp.get(), kBlock, static_cast<off_t>(page) * kPage)) return kMdxErrIo;
                orig = tmp.get();
            }
            j.add(static_cast<std::uint64_t>(page) * kPage, orig, kBlock);
        }
        for (const auto& [headerPage, root] : rootOriginals) {
            char r[4];
            put32(r, root);
            j.add(static_cast<std::uint64_t>(headerPage) * kPage, r, 4);
        }
        if (j.entries == 1) return 0;
        return putJournal(j, 0);
    }

    int putJournal(Journal& j, std::uint64_t originalSize) {
        j.seal(originalSize);
        if (openJournal(true) != 0) return kMdxErrIo;
        if (!pwriteAll(self.journal_.get(), j.buf.data(), j.buf.size(), 0)) return kMdxErrIo;
        if (self.options_.syncWrites && ::fdatasync(self.journal_.get()) != 0) return kMdxErrIo;
        journalLive = true;
        journal = std::move(j.buf);
        return 0;
    }

    // Journals the whole file (reindex) as one entry. The file is mapped, not copied: the
    // journal is written from the page cache and checksummed there, and kept on disk
    // only (a failed rewrite plays it back from there).
    int putWholeFileJournal(std::uint64_t size) {
        if (size > 0xFFFFFFF0u) return kMdxErrIo;
        const auto len = static_cast<std::uint32_t>(size);
        const char* data = nullptr;
        if (len > 0) {
            void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED | MAP_POPULATE, self.file_.get(), 0);
            if (p == MAP_FAILED) {
                // Without a mapping: the ordinary copy.
                Journal j;
                const std::size_t at = j.buf.size();
                j.addSpace(0, len);
                if (!preadAll(self.file_.get(), &j.buf[at + 12], len, 0)) return kMdxErrIo;
                return putJournal(j, size);
            }
            data = static_cast<const char*>(p);
        }
        Journal j;  // the head and the entry's header; the entry's bytes come from the mapping
        j.addSpace(0, 0);
        put32(&j.buf[kJournalHead + 8], len);
        std::memcpy(j.buf.data(), kJournalMagic, 4);
        put32(&j.buf[4], 1);
        put32(&j.buf[8], 12 + len);
        for (int i = 0; i < 8; ++i)
            j.buf[12 + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
        LaneSum sum(fnv(&j.buf[4], 20));
        sum.add(j.buf.data() + kJournalHead, 12, 0);
        sum.add(data, len, 12);
        put32(&j.buf[24], sum.value());
        int rc = openJournal(true) == 0 ? 0 : kMdxErrIo;
        if (rc == 0) {
            iovec iov[2] = {{j.buf.data(), j.buf.size()}, {const_cast<char*>(data), len}};
            if (!pwritevAll(self.journal_.get(), iov, len > 0 ? 2 : 1, 0)) rc = kMdxErrIo;
        }
        if (len > 0) ::munmap(const_cast<char*>(data), len);
        if (rc == 0 && self.options_.syncWrites && ::fdatasync(self.journal_.get()) != 0) rc = kMdxErrIo;
        if (rc) return rc;
        journalLive = true;
        journal.clear();
        return 0;
    }

    // The commit is complete (or was undone): the journal no longer applies.
    void endJournal() {
        if (!journalLive) return;
        journalLive = false;
        journal.clear();
        voidJournal(self.journal_.get());
    }

    // A commit failed part-way: put the original bytes back now, so the file holds the
    // last commit. When even that fails the journal stays for the next open.
    void undoCommit() {
        if (!journalLive) return;
        // A whole-file journal lives on disk only.
        if (journal.empty() && !readJournal(self.journal_.get(), journal)) {
            journalLive = false;
            return;  // left for the next open to play back
        }
        if (applyJournal(self.file_.get(), journal, self.options_.syncWrites)) endJournal();
        journalLive = false;
        journal.clear();
    }

    bool journalLive = false;
    bool journalChecked = false;  // the journal descriptor was checked under this exclusive hold
    std::vector<char> journal;

    void noteFailure(int rc) {
        if (rc < 0 && !failed) failed = rc;
    }

    // Writes the blocks and tag roots changed under the exclusive lock, each block once,
    // in file order. Called before the header (and its counter) is published.
    // Blocks that lie next to each other in the file (a split writes two neighbours, a
    // batch many) go out in one gathered write.
    int flush() {
        int rc = 0;
        std::sort(pending.begin(), pending.end());
        pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
        constexpr std::size_t kMaxRun = 64;
        iovec iov[kMaxRun];
        for (std::size_t i = 0; i < pending.size();) {
            const std::uint32_t first = pending[i];
            std::size_t n = 0;
            while (i < pending.size() && n < kMaxRun && pending[i] == first + n * kBlockPages) {
                const char* b = cache.find(pending[i]);
                if (!b) break;
                iov[n].iov_base = const_cast<char*>(b);
                iov[n].iov_len = kBlock;
                ++n;
                ++i;
            }
            if (n == 0) {
                ++i;  // not cached: nothing of it to write
                continue;
            }
            if (!pwritevAll(self.file_.get(), iov, static_cast<int>(n), static_cast<off_t>(first) * kPage))
                rc = kMdxErrIo;
        }
        pending.clear();
        for (const auto& [headerPage, root] : pendingRoots) {
            char r[4];
            put32(r, root);
            if (!pwriteAll(self.file_.get(), r, 4, static_cast<off_t>(headerPage) * kPage)) rc = kMdxErrIo;
        }
        pendingRoots.clear();
        return rc;
    }

    // Keeps the cache bounded without forgetting everything at once; the blocks still
    // cached are current (the counter did not move), so which ones go does not matter.
    void evictHalf() { cache.evictHalf(); }

    void clearOriginals() {
        originals.clear();
        touched.clear();
        rootOriginals.clear();
    }

    void dropCache() {
        cache.clear();
        pending.clear();
        pendingRoots.clear();
        clearOriginals();
        ++self.generation_;
    }

    void readRows() {
        rows = std::memcmp(hdr + kRowsMarkOffset, kRowsMark, 4) == 0 ? get32(hdr + kRowsOffset) : kMdxRowsUnknown;
    }

    // Re-reads the header fields; when the change counter moved, drops every cached
    // block and re-reads the tag table and tag headers.
    int sync() {
        if (!preadAll(self.file_.get(), hdr, kHeaderFields, 0)) return kMdxErrCorrupt;
        std::uint32_t counter = get32(hdr + kCounterOffset);
        nPages = get32(hdr + 32);
        freeHead = get32(hdr + 36);
        committedPages = nPages;
        readRows();
        if (loaded && counter == self.counter_) {
            if (cache.size() > kMaxCachedBlocks) evictHalf();
            return 0;
        }
        dropCache();
        self.counter_ = counter;
        int rc = loadTags();
        loaded = rc == 0;
        return rc;
    }

    int loadTags() {
        std::vector<char> h(kHeaderBytes);
        if (!preadAll(self.file_.get(), h.data(), h.size(), 0)) return kMdxErrCorrupt;
        if (get16(&h[20]) != kBlockPages || static_cast<unsigned char>(h[26]) != kTagEntry) return kMdxErrCorrupt;
        std::uint32_t used = get16(&h[28]);
        if (used > static_cast<std::uint32_t>(kMdxMaxTags)) return kMdxErrCorrupt;
        struct stat st {};
        if (::fstat(self.file_.get(), &st) != 0) return kMdxErrIo;
        if (nPages < kHeaderPages || static_cast<off_t>(nPages) * kPage > st.st_size + static_cast<off_t>(kPage))
            return kMdxErrCorrupt;
        std::vector<TagState> tags;
        std::vector<char> th(kBlock);
        for (std::uint32_t i = 0; i < used; ++i) {
            const char* e = &h[kTagTable + i * kTagEntry];
            std::uint32_t page = get32(e);
            if (page < kHeaderPages || page + kBlockPages > nPages) return kMdxErrCorrupt;
            if (!preadAll(self.file_.get(), th.data(), kBlock, static_cast<off_t>(page) * kPage)) return kMdxErrCorrupt;
            TagDesc d;
            d.name = cString(e + 4, 11);
            auto fmt = static_cast<unsigned char>(th[8]);
            d.descending = (fmt & kFmtDescending) != 0;
            d.unique = th[23] != 0 || (fmt & kFmtUnique) != 0;
            d.keyExpr = cString(&th[kExprOffset], kExprRoom);
            if (th[kFilterFlagOffset] != 0) d.filterExpr = cString(&th[kFilterOffset], kExprRoom);
            if (!validTagName(d.name)) return kMdxErrCorrupt;
            TagState t;
            // Reuse the parsed expressions of an unchanged tag.
            bool reused = false;
            for (auto& old : self.tags_) {
                if (old.key && old.info.headerPage == page && old.info.desc.keyExpr == d.keyExpr &&
                    old.info.desc.filterExpr == d.filterExpr) {
                    t.key = std::move(old.key);
                    t.filter = std::move(old.filter);
                    t.info = old.info;
                    t.info.desc = d;
                    t.itemLength = old.itemLength;
                    t.maxItems = old.maxItems;
                    reused = true;
                    break;
                }
            }
            if (!reused) {
                int exprErr = 0;
                int rc = prepareTag(self.layout_, d, &t, &exprErr);
                if (rc != 0) {
                    self.lastExprError_ = exprErr;
                    return rc;
                }
            }
            t.info.desc = d;
            t.info.desc.name = upperName(d.name);
            t.info.headerPage = page;
            char keyType = th[9];
            std::uint32_t keyLen = get16(&th[12]);
            std::uint32_t itemLen = get16(&th[18]);
            if (keyType != t.info.keyType || keyLen != t.info.keyLength || itemLen < 4 + keyLen ||
                itemLen > (kBlock - kItemsOffset) / 2)
                return kMdxErrCorrupt;
            t.itemLength = itemLen;
            t.maxItems = maxItemsFor(itemLen);
            t.root = get32(&th[0]);
            if (t.root < kHeaderPages || t.root + kBlockPages > nPages) return kMdxErrCorrupt;
            tags.push_back(std::move(t));
        }
        self.tags_ = std::move(tags);
        return 0;
    }

    // ---- blocks ----

    int readBlock(const TagState& t, std::uint32_t page, const char** out) {
        if (const char* hit = cache.find(page)) {
            // Checked again per tag: in a damaged file two tags may share a block.
            if (kItemsOffset + static_cast<std::uint64_t>(count(hit)) * t.itemLength > kBlock) return kMdxErrCorrupt;
            *out = hit;
            return 0;
        }
        if (optimistic && !lockedLate) {
            int rc = lockLate();
            if (rc) return rc;
        }
        if (page < kHeaderPages || page + kBlockPages > nPages) return kMdxErrCorrupt;
        if (!self.lockExclusive_ && readAround(page)) {
            const char* hit = cache.find(page);
            if (hit) {
                if (kItemsOffset + static_cast<std::uint64_t>(count(hit)) * t.itemLength > kBlock)
                    return kMdxErrCorrupt;
                *out = hit;
                return 0;
            }
        }
        std::unique_ptr<char[]> buf(new char[kBlock]);
        if (!preadAll(self.file_.get(), buf.get(), kBlock, static_cast<off_t>(page) * kPage)) return kMdxErrCorrupt;
        std::uint32_t n = get32(buf.get());
        if (kItemsOffset + static_cast<std::uint64_t>(n) * t.itemLength > kBlock) return kMdxErrCorrupt;
        *out = buf.get();
        cache.put(page, std::move(buf));
        return 0;
    }

    // A reader (never a writer, whose cache holds changes the file does not have yet)
    // that misses a block reads the aligned run of kReadRunBlocks blocks around it with
    // one call and caches those it lacks: random seeks on a large tag then warm the
    // cache in a few hundred reads, not one per block. Blocks that are not tree blocks
    // (tag headers, free blocks) are cached too and never asked for as such; every hit
    // is checked anyway. False when the run could not be read (the caller reads the block
    // alone).
    bool readAround(std::uint32_t page) {
        constexpr std::uint32_t runPages = kReadRunBlocks * kBlockPages;
        const std::uint32_t first = kHeaderPages + (page - kHeaderPages) / runPages * runPages;
        const std::uint32_t end = std::min(first + runPages, nPages - (nPages - kHeaderPages) % kBlockPages);
        if (end <= first + kBlockPages) return false;
        std::vector<char> run(static_cast<std::size_t>(end - first) * kPage);
        if (!preadAll(self.file_.get(), run.data(), run.size(), static_cast<off_t>(first) * kPage)) return false;
        for (std::uint32_t p = first; p + kBlockPages <= end; p += kBlockPages) {
            if (cache.find(p)) continue;
            std::unique_ptr<char[]> buf(new char[kBlock]);
            std::memcpy(buf.get(), run.data() + static_cast<std::size_t>(p - first) * kPage, kBlock);
            cache.put(p, std::move(buf));
        }
        return true;
    }

    static std::uint32_t count(const char* b) { return get32(b); }
    static const char* item(const TagState& t, const char* b, std::uint32_t i) {
        return b + kItemsOffset + static_cast<std::size_t>(i) * t.itemLength;
    }
    static std::uint32_t num(const TagState& t, const char* b, std::uint32_t i) { return get32(item(t, b, i)); }
    static const char* keyAt(const TagState& t, const char* b, std::uint32_t i) { return item(t, b, i) + 4; }
    static bool isLeaf(const TagState& t, const char* b) {
        std::size_t off = kItemsOffset + static_cast<std::size_t>(count(b)) * t.itemLength;
        if (off + 4 > kBlock) return true;
        return get32(b + off) == 0;
    }
    // Child i (0..count) of a branch block.
    static std::uint32_t child(const TagState& t, const char* b, std::uint32_t i) { return num(t, b, i); }

    Node decode(const TagState& t, const char* b) {
        Node n;
        std::uint32_t c = count(b);
        n.leaf = isLeaf(t, b);
        n.keys.reserve(c + 1);
        for (std::uint32_t i = 0; i < c; ++i) {
            n.keys.emplace_back(keyAt(t, b, i), t.info.keyLength);
            n.nums.push_back(num(t, b, i));
        }
        if (!n.leaf) n.nums.push_back(num(t, b, c));
        return n;
    }

    int writeNode(const TagState& t, std::uint32_t page, const Node& n) {
        std::unique_ptr<char[]> buf(new char[kBlock]);
        std::memset(buf.get(), 0, kBlock);
        put32(buf.get(), static_cast<std::uint32_t>(n.keys.size()));
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            char* p = buf.get() + kItemsOffset + i * t.itemLength;
            put32(p, n.nums[i]);
            std::memcpy(p + 4, n.keys[i].data(), t.info.keyLength);
        }
        if (!n.leaf) put32(buf.get() + kItemsOffset + n.keys.size() * t.itemLength, n.nums.back());
        return store(page, std::move(buf));
    }

    int allocBlock(std::uint32_t* page) {
        if (freeHead != 0) {
            std::uint32_t p = freeHead;
            char next[4];
            const char* cached = cache.find(p);
            if (cached) std::memcpy(next, cached, 4);
            if (p >= kHeaderPages && p + kBlockPages <= nPages &&
                (cached || preadAll(self.file_.get(), next, 4, static_cast<off_t>(p) * kPage))) {
                std::uint32_t nx = get32(next);
                freeHead = (nx >= kHeaderPages && nx + kBlockPages <= nPages && nx != p) ? nx : 0;
                cache.erase(p);
                *page = p;
                dirty = true;
                return 0;
            }
            freeHead = 0;  // a broken free list is dropped, never followed
        }
        *page = nPages;
        nPages += kBlockPages;
        dirty = true;
        return 0;
    }

    int freeBlock(std::uint32_t page) {
        std::unique_ptr<char[]> buf(new char[kBlock]);
        std::memset(buf.get(), 0, kBlock);
        put32(buf.get(), freeHead);
        int rc = store(page, std::move(buf));
        if (rc) return rc;
        freeHead = page;
        return 0;
    }

    int setRoot(TagState& t, std::uint32_t root) {
        bool seen = false;
        for (const auto& r : rootOriginals) seen = seen || r.first == t.info.headerPage;
        if (!seen) rootOriginals.emplace_back(t.info.headerPage, t.root);
        pendingRoots.emplace_back(t.info.headerPage, root);
        t.root = root;
        dirty = true;
        return 0;
    }

    // ---- ordering ----

    struct Target {
        const char* key;
        std::uint32_t cmpLen;  // bytes of a character key to compare
        std::uint32_t recno;
        bool withRecno;
    };

    static int cmpKey(const TagState& t, const char* k, const Target& tg) {
        int c;
        if (t.info.keyType == 'C') {
            c = tg.cmpLen == 0 ? 0 : std::memcmp(k, tg.key, tg.cmpLen);
            c = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
            c = keys::compare(t.info.keyType, k, tg.key, t.info.keyLength);
        }
        return t.info.desc.descending ? -c : c;
    }

    static int cmpEntry(const TagState& t, const char* k, std::uint32_t r, const Target& tg) {
        int c = cmpKey(t, k, tg);
        if (c != 0 || !tg.withRecno) return c;
        return r < tg.recno ? -1 : r > tg.recno ? 1 : 0;
    }

    // The last entry under `page` (rightmost descent); *empty when there is none.
    int lastEntryOf(const TagState& t, std::uint32_t page, const char** key, std::uint32_t* recno, bool* empty) {
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const char* b;
            int rc = readBlock(t, page, &b);
            if (rc) return rc;
            std::uint32_t n = count(b);
            if (isLeaf(t, b)) {
                if (n == 0) {
                    *empty = true;
                    return 0;
                }
                *empty = false;
                *key = keyAt(t, b, n - 1);
                *recno = num(t, b, n - 1);
                return 0;
            }
            page = child(t, b, n);
        }
        return kMdxErrCorrupt;
    }

    // Descends to the leaf position of the first entry not below `tg`; path gets
    // (block, index) from the root down. The leaf index may equal the leaf's count.
    int descend(const TagState& t, const Target& tg, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path) {
        path.clear();
        std::uint32_t page = t.root;
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const char* b;
            int rc = readBlock(t, page, &b);
            if (rc) return rc;
            std::uint32_t n = count(b);
            if (isLeaf(t, b)) {
                std::uint32_t lo = 0, hi = n;
                while (lo < hi) {
                    std::uint32_t mid = (lo + hi) / 2;
                    if (cmpEntry(t, keyAt(t, b, mid), num(t, b, mid), tg) < 0)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                path.emplace_back(page, lo);
                return 0;
            }
            // First separator not below the target's key, and first above it.
            std::uint32_t lo = 0, hi = n;
            while (lo < hi) {
                std::uint32_t mid = (lo + hi) / 2;
                if (cmpKey(t, keyAt(t, b, mid), tg) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            std::uint32_t first = lo;
            hi = n;
            while (lo < hi) {
                std::uint32_t mid = (lo + hi) / 2;
                if (cmpKey(t, keyAt(t, b, mid), tg) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            std::uint32_t after = lo;
            std::uint32_t pick = first;
            if (first < after) {
                // Equal separators: the entries with this key run across several children;
                // pick the first child whose last entry is not below the target.
                std::uint32_t a = first, z = after;
                while (a < z) {
                    std::uint32_t mid = (a + z) / 2;
                    const char* lk = nullptr;
                    std::uint32_t lr = 0;
                    bool empty = false;
                    rc = lastEntryOf(t, child(t, b, mid), &lk, &lr, &empty);
                    if (rc) return rc;
                    // lastEntryOf may have evicted nothing, but re-read b defensively: the
                    // cache never frees blocks within an operation, so b stays valid.
                    bool notBelow = !empty && cmpEntry(t, lk, lr, tg) >= 0;
                    if (notBelow)
                        z = mid;
                    else
                        a = mid + 1;
                }
                pick = a;
            }
            path.emplace_back(page, pick);
            page = child(t, b, pick);
        }
        return kMdxErrCorrupt;
    }

    // Moves the path to the leftmost (or rightmost) leaf entry below its last branch step.
    int descendEdge(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::uint32_t page,
                    bool rightmost) {
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            if (path.size() > static_cast<std::size_t>(kMaxDepth)) return kMdxErrCorrupt;
            const char* b;
            int rc = readBlock(t, page, &b);
            if (rc) return rc;
            std::uint32_t n = count(b);
            if (isLeaf(t, b)) {
                path.emplace_back(page, rightmost ? (n == 0 ? 0 : n - 1) : 0);
                return 0;
            }
            std::uint32_t i = rightmost ? n : 0;
            path.emplace_back(page, i);
            page = child(t, b, i);
        }
        return kMdxErrCorrupt;
    }

    // Leaf index valid? Moves forward past the end of a leaf (and past empty leaves).
    // Returns kMdxOk on an entry or kMdxEof.
    int normalizeForward(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path) {
        std::uint64_t guard = 0;
        for (;;) {
            if (path.empty()) return kMdxEof;
            const char* b;
            int rc = readBlock(t, path.back().first, &b);
            if (rc) return rc;
            if (path.back().second < count(b)) return kMdxOk;
            // Up to the first branch with a child to the right.
            path.pop_back();
            for (;;) {
                if (path.empty()) return kMdxEof;
                rc = readBlock(t, path.back().first, &b);
                if (rc) return rc;
                if (path.back().second < count(b)) break;
                path.pop_back();
            }
            std::uint32_t ci = ++path.back().second;
            rc = descendEdge(t, path, child(t, b, ci), false);
            if (rc) return rc;
            if (++guard > nPages) return kMdxErrCorrupt;
        }
    }

    // Moves backward one entry from the path's position (or onto the previous entry when
    // the leaf index is before the leaf's first). Returns kMdxOk or kMdxBof.
    int stepBackward(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path) {
        std::uint64_t guard = 0;
        if (path.empty()) return kMdxBof;
        if (path.back().second > 0) {
            const char* b;
            int rc = readBlock(t, path.back().first, &b);
            if (rc) return rc;
            std::uint32_t n = count(b);
            if (path.back().second > n) path.back().second = n;
            if (path.back().second > 0) {
                --path.back().second;
                return kMdxOk;
            }
        }
        for (;;) {
            path.pop_back();
            for (;;) {
                if (path.empty()) return kMdxBof;
                if (path.back().second > 0) break;
                path.pop_back();
            }
            std::uint32_t ci = --path.back().second;
            const char* b;
            int rc = readBlock(t, path.back().first, &b);
            if (rc) return rc;
            rc = descendEdge(t, path, child(t, b, ci), true);
            if (rc) return rc;
            rc = readBlock(t, path.back().first, &b);
            if (rc) return rc;
            if (count(b) > 0) return kMdxOk;
            if (++guard > nPages) return kMdxErrCorrupt;
        }
    }

    int entryAt(const TagState& t, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, const char** key,
                std::uint32_t* recno) {
        const char* b;
        int rc = readBlock(t, path.back().first, &b);
        if (rc) return rc;
        if (path.back().second >= count(b)) return kMdxErrNoPosition;
        *key = keyAt(t, b, path.back().second);
        *recno = num(t, b, path.back().second);
        return 0;
    }

    // ---- modification ----

    int insertIntoParent(TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::size_t level,
                         const std::string& sep, std::uint32_t left, std::uint32_t right, bool atEnd) {
        if (level == 0) {
            Node root;
            root.leaf = false;
            root.keys.push_back(sep);
            root.nums = {left, right};
            std::uint32_t page;
            int rc = allocBlock(&page);
            if (rc) return rc;
            rc = writeNode(t, page, root);
            if (rc) return rc;
            return setRoot(t, page);
        }
        auto [bpage, ci] = path[level - 1];
        const char* b;
        int rc = readBlock(t, bpage, &b);
        if (rc) return rc;
        Node n = decode(t, b);
        if (n.leaf || ci > n.keys.size() || n.nums[ci] != left) return kMdxErrCorrupt;
        n.keys.insert(n.keys.begin() + ci, sep);
        n.nums.insert(n.nums.begin() + ci + 1, right);
        if (n.keys.size() <= t.maxItems) return writeNode(t, bpage, n);
        std::size_t m = (atEnd && ci + 1 == n.keys.size()) ? n.keys.size() - 2 : n.keys.size() / 2;
        Node r;
        r.leaf = false;
        std::string up = n.keys[m];
        r.keys.assign(n.keys.begin() + static_cast<std::ptrdiff_t>(m) + 1, n.keys.end());
        r.nums.assign(n.nums.begin() + static_cast<std::ptrdiff_t>(m) + 1, n.nums.end());
        n.keys.resize(m);
        n.nums.resize(m + 1);
        std::uint32_t rpage;
        rc = allocBlock(&rpage);
        if (rc) return rc;
        rc = writeNode(t, rpage, r);
        if (rc) return rc;
        rc = writeNode(t, bpage, n);
        if (rc) return rc;
        return insertIntoParent(t, path, level - 1, up, bpage, rpage, atEnd);
    }

    // Puts one item into a leaf that has room: the block's bytes shift by one item.
    int insertInPlace(const TagState& t, std::uint32_t page, const char* b, std::uint32_t idx, const std::string& key,
                      std::uint32_t recno) {
        std::uint32_t n = count(b);
        std::unique_ptr<char[]> buf(new char[kBlock]);
        std::memcpy(buf.get(), b, kBlock);
        char* at = buf.get() + kItemsOffset + static_cast<std::size_t>(idx) * t.itemLength;
        std::memmove(at + t.itemLength, at, static_cast<std::size_t>(n - idx) * t.itemLength);
        std::memset(at, 0, t.itemLength);
        put32(at, recno);
        std::memcpy(at + 4, key.data(), t.info.keyLength);
        put32(buf.get(), n + 1);
        return store(page, std::move(buf));
    }

    // Takes item idx out of a leaf that keeps at least one item (or is the root).
    int removeInPlace(const TagState& t, std::uint32_t page, const char* b, std::uint32_t idx) {
        std::uint32_t n = count(b);
        std::unique_ptr<char[]> buf(new char[kBlock]);
        std::memcpy(buf.get(), b, kBlock);
        char* at = buf.get() + kItemsOffset + static_cast<std::size_t>(idx) * t.itemLength;
        std::memmove(at, at + t.itemLength, static_cast<std::size_t>(n - idx - 1) * t.itemLength);
        // The item slot after the last one must read 0 so that the block is a leaf.
        std::memset(buf.get() + kItemsOffset + static_cast<std::size_t>(n - 1) * t.itemLength, 0, t.itemLength);
        put32(buf.get(), n - 1);
        return store(page, std::move(buf));
    }

    int store(std::uint32_t page, std::unique_ptr<char[]> buf) {
        // Keep the committed bytes of a block the first time it changes (for the journal);
        // blocks not cached are read from the file at the commit.
        if (page < committedPages && !(page < touched.size() && touched[page])) {
            if (touched.size() <= page) touched.resize(std::max<std::size_t>(page + 1, touched.size() * 2));
            touched[page] = true;
            if (const char* old = cache.find(page)) {
                std::unique_ptr<char[]> copy(new char[kBlock]);
                std::memcpy(copy.get(), old, kBlock);
                originals.put(page, std::move(copy));
            }
        }
        cache.put(page, std::move(buf));
        pending.push_back(page);
        dirty = true;
        // The counter only moves at the commit; cursors of this handle that stand in a
        // changed tree must still find their entry again.
        ++self.generation_;
        return 0;
    }

    int insert(TagState& t, const std::string& key, std::uint32_t recno, bool* skipped) {
        *skipped = false;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
        if (t.info.desc.unique) {
            Target any{key.data(), t.info.keyLength, 0, false};
            int rc = descend(t, any, path);
            if (rc) return rc;
            auto probe = path;
            rc = normalizeForward(t, probe);
            if (rc < 0) return rc;
            if (rc == kMdxOk) {
                const char* k;
                std::uint32_t r;
                rc = entryAt(t, probe, &k, &r);
                if (rc) return rc;
                if (cmpKey(t, k, any) == 0) {
                    *skipped = r != recno;
                    return 0;
                }
            }
        }
        Target tg{key.data(), t.info.keyLength, recno, true};
        int rc = descend(t, tg, path);
        if (rc) return rc;
        auto [lpage, idx] = path.back();
        const char* b;
        rc = readBlock(t, lpage, &b);
        if (rc) return rc;
        if (idx < count(b) && num(t, b, idx) == recno && cmpKey(t, keyAt(t, b, idx), tg) == 0) return 0;  // present
        if (!isLeaf(t, b)) return kMdxErrCorrupt;
        if (count(b) < t.maxItems) return insertInPlace(t, lpage, b, idx, key, recno);
        Node n = decode(t, b);
        bool atEnd = idx == n.keys.size();
        n.keys.insert(n.keys.begin() + idx, key);
        n.nums.insert(n.nums.begin() + idx, recno);
        if (n.keys.size() <= t.maxItems) return writeNode(t, lpage, n);
        std::size_t mid = atEnd ? n.keys.size() - 1 : n.keys.size() / 2;
        Node r;
        r.leaf = true;
        r.keys.assign(n.keys.begin() + static_cast<std::ptrdiff_t>(mid), n.keys.end());
        r.nums.assign(n.nums.begin() + static_cast<std::ptrdiff_t>(mid), n.nums.end());
        n.keys.resize(mid);
        n.nums.resize(mid);
        std::uint32_t rpage;
        rc = allocBlock(&rpage);
        if (rc) return rc;
        rc = writeNode(t, rpage, r);
        if (rc) return rc;
        rc = writeNode(t, lpage, n);
        if (rc) return rc;
        return insertIntoParent(t, path, path.size() - 1, n.keys.back(), lpage, rpage, atEnd);
    }

    int removeChild(TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::size_t level) {
        // Removes child path[level].second from branch path[level].first.
        auto [bpage, ci] = path[level];
        const char* b;
        int rc = readBlock(t, bpage, &b);
        if (rc) return rc;
        Node n = decode(t, b);
        if (n.leaf || ci >= n.nums.size()) return kMdxErrCorrupt;
        n.nums.erase(n.nums.begin() + ci);
        if (!n.keys.empty()) n.keys.erase(n.keys.begin() + (ci < n.keys.size() ? ci : ci - 1));
        if (n.nums.empty()) {
            if (level == 0) {
                Node leaf;  // the tag is empty again
                return writeNode(t, bpage, leaf);
            }
            rc = freeBlock(bpage);
            if (rc) return rc;
            return removeChild(t, path, level - 1);
        }
        rc = writeNode(t, bpage, n);
        if (rc) return rc;
        if (level == 0) return collapseRoot(t);
        return 0;
    }

    int collapseRoot(TagState& t) {
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const char* b;
            int rc = readBlock(t, t.root, &b);
            if (rc) return rc;
            if (isLeaf(t, b) || count(b) != 0) return 0;
            std::uint32_t only = child(t, b, 0);
            std::uint32_t old = t.root;
            rc = setRoot(t, only);
            if (rc) return rc;
            rc = freeBlock(old);
            if (rc) return rc;
        }
        return kMdxErrCorrupt;
    }

    // Removes (key, recno); 0 also when it is not there.
    int remove(TagState& t, const std::string& key, std::uint32_t recno) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
        Target tg{key.data(), t.info.keyLength, recno, true};
        int rc = descend(t, tg, path);
        if (rc) return rc;
        rc = normalizeForward(t, path);
        if (rc < 0) return rc;
        if (rc == kMdxEof) return 0;
        const char* k;
        std::uint32_t r;
        rc = entryAt(t, path, &k, &r);
        if (rc) return rc;
        if (r != recno || cmpKey(t, k, tg) != 0) return 0;
        auto [lpage, idx] = path.back();
        const char* b;
        rc = readBlock(t, lpage, &b);
        if (rc) return rc;
        if (count(b) > 1 || path.size() == 1) return removeInPlace(t, lpage, b, idx);
        rc = freeBlock(lpage);
        if (rc) return rc;
        return removeChild(t, path, path.size() - 2);
    }

    int keyFor(const TagState& t, std::uint32_t recno, const char* record, std::string* key, bool* in) {
        EvalContext& ctx = self.options_.context;  // memo reader and record count as last set
        ctx.recno = recno;
        if (t.filter) {
            int err = 0;
            bool pass = t.filter->isTrue(record, ctx, &err);
            if (err) return kMdxErrKey;
            if (!pass) {
                *in = false;
                return 0;
            }
        }
        *in = true;
        if (t.plainCharField == -2) {
            const int f = self.layout_.find(t.info.desc.keyExpr);
            t.plainCharField =
                (f >= 0 && t.info.keyType == 'C' && self.layout_.field(static_cast<std::size_t>(f)).type == 'C' &&
                 self.layout_.field(static_cast<std::size_t>(f)).length == t.info.keyLength)
                    ? f
                    : -1;
        }
        if (t.plainCharField >= 0) {
            const FieldDesc& fd = self.layout_.field(static_cast<std::size_t>(t.plainCharField));
            key->assign(record + fd.offset, fd.length);
            return 0;
        }
        int rc = t.key->makeKey(record, ctx, key);
        return rc ? kMdxErrKey : 0;
    }

    // Every child number in the branch levels of a tag lies inside the file, and every
    // level is all branches or all leaves; the leaves themselves are not read (each read
    // checks its block anyway). Cheap enough for every open.
    int checkBranches(const TagState& t) {
        std::vector<std::uint32_t> level{t.root};
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const char* b;
            int rc = readBlock(t, level.front(), &b);
            if (rc) return rc;
            if (isLeaf(t, b)) return 0;
            std::vector<std::uint32_t> next;
            for (std::uint32_t page : level) {
                rc = readBlock(t, page, &b);
                if (rc) return rc;
                if (isLeaf(t, b)) return kMdxErrCorrupt;
                for (std::uint32_t i = 0; i <= count(b); ++i) {
                    std::uint32_t c = child(t, b, i);
                    if (c < kHeaderPages || c + kBlockPages > nPages) return kMdxErrCorrupt;
                    next.push_back(c);
                }
                if (next.size() > nPages) return kMdxErrCorrupt;
            }
            level = std::move(next);
        }
        return kMdxErrCorrupt;
    }

    // ---- whole-file images (create, reindex) ----

    struct BuiltTag {
        std::vector<char> blocks;  // tree blocks, root last
        std::uint32_t root = 0;    // relative block index of the root
    };

    // Eight bytes that order as the key does in ascending order: when two prefixes differ
    // the keys compare the same way; equal prefixes say nothing (the whole keys decide).
    // Character keys: their first eight bytes. Numeric (BCD) keys: negative, zero or
    // positive first, then the exponent byte and six digit bytes (complemented when
    // negative, where a larger magnitude is smaller). Date keys: the day number's bits
    // made to order as unsigned.
    static std::uint64_t sortPrefix(const TagState& t, const char* key) {
        const auto* k = reinterpret_cast<const unsigned char*>(key);
        std::uint64_t pre = 0;
        switch (t.info.keyType) {
            case 'N': {
                const int count = (k[1] >> 2) & 0x1F;
                if (count == 0) return std::uint64_t{1} << 56;
                const bool negative = (k[1] & 0x80) != 0;
                pre = negative ? 0 : 2;
                const unsigned char flip = negative ? 0xFF : 0;
                pre = (pre << 8) | static_cast<unsigned char>(k[0] ^ flip);
                for (int j = 2; j < 8; ++j) pre = (pre << 8) | static_cast<unsigned char>(k[j] ^ flip);
                return pre;
            }
            case 'D': {
                std::uint64_t raw = 0;
                for (int j = 0; j < 8; ++j) raw |= static_cast<std::uint64_t>(k[j]) << (8 * j);
                double v;
                std::memcpy(&v, &raw, 8);
                if (v != v || v == 0) v = 0;  // NaN counts as 0, and -0 is 0
                std::uint64_t bits;
                std::memcpy(&bits, &v, 8);
                return (bits >> 63) ? ~bits : (bits | (std::uint64_t{1} << 63));
            }
            default:
                for (std::uint32_t j = 0; j < 8; ++j) pre = (pre << 8) | (j < t.info.keyLength ? k[j] : 0);
                return pre;
        }
    }

    // Collects and sorts every tag's entries, then lays out header + tags as one image.
    // Keys go into one flat arena per tag (no allocation per entry); each tag is sorted
    // once (on an 8-byte prefix of character keys first, the whole entry on a tie) and
    // its tree written bottom-up straight into the image: full leaves, then branch
    // levels with their children spread evenly.
    int buildImage(std::vector<TagState>& tags, const RecordSource& records, std::string_view baseName,
                   std::uint32_t counter, BulkVector<char>* image) {
        struct Collected {
            BulkVector<char> keys;             // keyLength bytes per entry
            BulkVector<std::uint32_t> recnos;  // one per entry
        };
        std::vector<Collected> entries(tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // Room for every row (the count is a hint; the arenas still grow past it).
            const std::size_t rows = std::min<std::size_t>(self.options_.context.recCount, 1u << 26);
            entries[i].keys.reserve(rows * tags[i].info.keyLength);
            entries[i].recnos.reserve(rows);
        }
        int rc = 0;
        std::uint32_t rowsSeen = 0;
        if (records) {
            std::string key;
            rc = records([&](std::uint32_t recno, const char* rec) -> int {
                rowsSeen = std::max(rowsSeen, recno);
                for (std::size_t i = 0; i < tags.size(); ++i) {
                    if (tags[i].plainCharField >= 0 && !tags[i].filter) {
                        // The key is the field's bytes: straight from the row.
                        const FieldDesc& fd = self.layout_.field(static_cast<std::size_t>(tags[i].plainCharField));
                        entries[i].keys.insert(entries[i].keys.end(), rec + fd.offset, rec + fd.offset + fd.length);
                        entries[i].recnos.push_back(recno);
                        continue;
                    }
                    bool in = false;
                    int r = keyFor(tags[i], recno, rec, &key, &in);
                    if (r) return r;
                    if (!in) continue;
                    const std::size_t kl = tags[i].info.keyLength;
                    Collected& c = entries[i];
                    if (key.size() < kl) key.resize(kl, ' ');
                    c.keys.insert(c.keys.end(), key.data(), key.data() + kl);
                    c.recnos.push_back(recno);
                }
                return 0;
            });
            if (rc) return rc;
        }
        BulkVector<char> img(kHeaderBytes, '\0');
        {
            // Room for every block at once, so the image never moves while it grows.
            std::size_t blocks = 0;
            for (std::size_t ti = 0; ti < tags.size(); ++ti) {
                const std::size_t n = entries[ti].recnos.size();
                const std::size_t leaves = std::max<std::size_t>(1, (n + tags[ti].maxItems - 1) / tags[ti].maxItems);
                blocks += 2 + leaves + leaves / std::max<std::size_t>(1, tags[ti].maxItems) + kMaxDepth;
            }
            img.reserve(kHeaderBytes + blocks * kBlock);
        }
        img[0] = 2;
        todayYmd(&img[1]);
        std::string base(baseName.substr(0, 16));
        std::memcpy(&img[4], base.data(), base.size());
        put16(&img[20], kBlockPages);
        put16(&img[22], kBlock);
        img[24] = 1;
        img[25] = 48;
        img[26] = static_cast<char>(kTagEntry);
        put16(&img[28], static_cast<std::uint16_t>(tags.size()));
        todayYmd(&img[44]);
        put32(&img[kCounterOffset], counter);
        put32(&img[kRowsOffset], rowsSeen);
        std::memcpy(&img[kRowsMarkOffset], kRowsMark, 4);
        for (std::size_t ti = 0; ti < tags.size(); ++ti) {
            TagState& t = tags[ti];
            Collected& col = entries[ti];
            const std::uint32_t kl = t.info.keyLength;
            const bool desc = t.info.desc.descending;
            struct Item {
                std::uint64_t prefix;  // orders as the key does (see sortPrefix); ties compare whole
                std::uint32_t at;      // entry index in the arena
                std::uint32_t recno;
            };
            BulkVector<Item> es(col.recnos.size());
            for (std::size_t i = 0; i < es.size(); ++i)
                es[i] = Item{sortPrefix(t, &col.keys[i * kl]), static_cast<std::uint32_t>(i), col.recnos[i]};
            col.recnos.clear();
            col.recnos.shrink_to_fit();
            const char* arena = col.keys.data();
            auto keyOf = [&](const Item& e) { return arena + static_cast<std::size_t>(e.at) * kl; };
            // Radix sort on the prefix (stable, so equal prefixes keep record order), then
            // each run of equal prefixes in full entry order.
            if (desc)
                for (auto& e : es) e.prefix = ~e.prefix;
            if (!es.empty()) {
                // Every byte's counts in one pass; bytes that are the same in every key
                // (common in the high bytes) need no pass of their own.
                std::vector<std::size_t> counts(8 * 256, 0);
                for (const auto& e : es)
                    for (int b = 0; b < 8; ++b)
                        ++counts[static_cast<std::size_t>(b) * 256 + ((e.prefix >> (8 * b)) & 0xFF)];
                BulkVector<Item> tmp;
                for (int b = 0; b < 8; ++b) {
                    std::size_t* c = &counts[static_cast<std::size_t>(b) * 256];
                    if (c[(es[0].prefix >> (8 * b)) & 0xFF] == es.size()) continue;
                    if (tmp.empty()) tmp.resize(es.size());
                    std::size_t at = 0;
                    for (int v = 0; v < 256; ++v) {
                        const std::size_t n = c[v];
                        c[v] = at;
                        at += n;
                    }
                    for (const auto& e : es) tmp[c[(e.prefix >> (8 * b)) & 0xFF]++] = e;
                    es.swap(tmp);
                }
            }
            for (std::size_t i = 0; i < es.size();) {
                std::size_t j = i + 1;
                while (j < es.size() && es[j].prefix == es[i].prefix) ++j;
                if (j - i > 1)
                    std::sort(es.begin() + static_cast<std::ptrdiff_t>(i), es.begin() + static_cast<std::ptrdiff_t>(j),
                              [&](const Item& a, const Item& b) {
                                  Target tb{keyOf(b), kl, b.recno, true};
                                  return cmpEntry(t, keyOf(a), a.recno, tb) < 0;
                              });
                i = j;
            }
            if (t.info.desc.unique) {
                auto last = std::unique(es.begin(), es.end(), [&](const Item& a, const Item& b) {
                    Target tb{keyOf(b), kl, 0, false};
                    return cmpKey(t, keyOf(a), tb) == 0;
                });
                es.erase(last, es.end());
            }
            std::uint32_t headerPage = static_cast<std::uint32_t>(img.size() / kPage);
            t.info.headerPage = headerPage;
            img.resize(img.size() + kBlock, '\0');
            auto newBlock = [&]() {
                std::uint32_t page = static_cast<std::uint32_t>(img.size() / kPage);
                img.resize(img.size() + kBlock, '\0');
                return page;
            };
            std::vector<std::uint32_t> pages;
            std::vector<const char*> lastKeys;
            static const std::string kNoKey(256, '\0');
            // Leaves, filled up (one empty leaf for an empty tag).
            const std::size_t per = t.maxItems;
            for (std::size_t i = 0; i < es.size() || pages.empty(); i += per) {
                const std::size_t end = std::min(es.size(), i + per);
                const std::uint32_t page = newBlock();
                char* p = &img[static_cast<std::size_t>(page) * kPage];
                put32(p, static_cast<std::uint32_t>(end - i));
                for (std::size_t j = i; j < end; ++j) {
                    // The keys lie in record order, the entries in key order: fetch ahead.
                    if (j + 16 < es.size()) __builtin_prefetch(keyOf(es[j + 16]));
                    char* it = p + kItemsOffset + (j - i) * t.itemLength;
                    put32(it, es[j].recno);
                    std::memcpy(it + 4, keyOf(es[j]), kl);
                }
                pages.push_back(page);
                lastKeys.push_back(end > i ? keyOf(es[end - 1]) : kNoKey.data());
                if (es.empty()) break;
            }
            // Branch levels, children spread evenly.
            while (pages.size() > 1) {
                const std::size_t fan = t.maxItems + 1;
                const std::size_t groups = (pages.size() + fan - 1) / fan;
                std::vector<std::uint32_t> upPages;
                std::vector<const char*> upKeys;
                std::size_t start = 0;
                for (std::size_t g = 0; g < groups; ++g) {
                    const std::size_t size = pages.size() / groups + (g < pages.size() % groups ? 1 : 0);
                    const std::uint32_t page = newBlock();
                    char* p = &img[static_cast<std::size_t>(page) * kPage];
                    put32(p, static_cast<std::uint32_t>(size - 1));
                    for (std::size_t j = 0; j + 1 < size; ++j) {
                        char* it = p + kItemsOffset + j * t.itemLength;
                        put32(it, pages[start + j]);
                        std::memcpy(it + 4, lastKeys[start + j], kl);
                    }
                    put32(p + kItemsOffset + (size - 1) * t.itemLength, pages[start + size - 1]);
                    upPages.push_back(page);
                    upKeys.push_back(lastKeys[start + size - 1]);
                    start += size;
                }
                pages = std::move(upPages);
                lastKeys = std::move(upKeys);
            }
            t.root = pages[0];
            // Tag header block.
            char* th = &img[static_cast<std::size_t>(headerPage) * kPage];
            put32(th, t.root);
            unsigned char fmt = 0;
            if (t.info.desc.descending) fmt |= kFmtDescending;
            if (t.info.desc.unique) fmt |= kFmtUnique;
            if (t.key->fieldsUsed().size() == 1 && self.layout_.find(t.info.desc.keyExpr) >= 0) fmt |= kFmtField;
            th[8] = static_cast<char>(fmt);
            th[9] = t.info.keyType;
            put16(th + 12, static_cast<std::uint16_t>(t.info.keyLength));
            put16(th + 14, static_cast<std::uint16_t>(t.maxItems));
            put16(th + 18, static_cast<std::uint16_t>(t.itemLength));
            th[23] = t.info.desc.unique ? static_cast<char>(kFmtUnique) : 0;
            std::memcpy(th + kExprOffset, t.info.desc.keyExpr.data(), t.info.desc.keyExpr.size());
            if (!t.info.desc.filterExpr.empty()) {
                th[kFilterFlagOffset] = 1;
                std::memcpy(th + kFilterOffset, t.info.desc.filterExpr.data(), t.info.desc.filterExpr.size());
            }
            // Tag table entry.
            char* e = &img[kTagTable + ti * kTagEntry];
            put32(e, headerPage);
            std::memcpy(e + 4, t.info.desc.name.data(), t.info.desc.name.size());
            e[15] = static_cast<char>(fmt);
            e[20] = t.info.keyType;
        }
        put32(&img[32], static_cast<std::uint32_t>(img.size() / kPage));
        *image = std::move(img);
        return 0;
    }
};

// ---- Mdx ---------------------------------------------------------------------------

Mdx::~Mdx() {
    // The last writer to close removes the (void) journal; a handle that cannot take the
    // index lock at once leaves it to the others.
    if (journal_.isOpen() && !options_.readOnly && lockDepth_ == 0 && lockIndexByte(file_.get(), F_WRLCK)) {
        std::vector<char> j;
        struct stat st {};
        if (!readJournal(journal_.get(), j) && ::fstat(journal_.get(), &st) == 0 && st.st_nlink > 0)
            ::unlink((path_ + ".jnl").c_str());
        lockIndexByte(file_.get(), F_UNLCK);
    }
}

std::uint32_t Mdx::rowsIndexed() const { return impl_->rows; }

void Mdx::setRowsIndexed(std::uint32_t rows) {
    if (lockDepth_ == 0 || !lockExclusive_ || impl_->rows == rows) return;
    impl_->rows = rows;
    impl_->dirty = true;
}

namespace {

int prepareTags(const RecordLayout& layout, const std::vector<TagDesc>& descs, std::vector<Mdx::TagState>* out,
                int* exprErr) {
    if (descs.size() > static_cast<std::size_t>(kMdxMaxTags)) return kMdxErrTooManyTags;
    std::vector<Mdx::TagState> tags;
    for (const auto& d : descs) {
        if (!validTagName(d.name)) return kMdxErrTagName;
        for (const auto& t : tags)
            if (equalsIgnoreCase(t.info.desc.name, d.name)) return kMdxErrTagExists;
        Mdx::TagState t;
        int rc = prepareTag(layout, d, &t, exprErr);
        if (rc) return rc;
        tags.push_back(std::move(t));
    }
    *out = std::move(tags);
    return 0;
}

}  // namespace

int Mdx::create(const std::string& path, std::string_view tableBaseName, const RecordLayout& layout,
                const std::vector<TagDesc>& tags, const RecordSource& records, const MdxOptions& options,
                std::unique_ptr<Mdx>* out) {
    if (options.readOnly) return kMdxErrReadOnly;
    std::unique_ptr<Mdx> m(new Mdx());
    m->layout_ = layout;
    m->options_ = options;
    m->impl_ = std::make_unique<Impl>(*m);
    int exprErr = 0;
    std::vector<TagState> states;
    int rc = prepareTags(layout, tags, &states, &exprErr);
    if (rc) return rc;
    BulkVector<char> image;
    rc = m->impl_->buildImage(states, records, tableBaseName, 1, &image);
    if (rc) return rc;
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    bool ok = false;
    {
        FileHandle file(::mkstemp(name.data()));
        if (!file.isOpen()) return kMdxErrOpen;
        ok = pwriteAll(file.get(), image.data(), image.size(), 0);
        // A replaced index keeps its permissions; a new one gets the usual 0644.
        struct stat old {};
        ::fchmod(file.get(), ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
        if (ok && options.syncWrites) ok = ::fsync(file.get()) == 0;
    }
    // A journal left beside the old file belongs to it, never to the new one.
    ::unlink((path + ".jnl").c_str());
    if (!ok || !renameFile(name.data(), path.c_str())) {
        ::unlink(name.data());
        return ok ? kMdxErrOpen : kMdxErrIo;
    }
    return open(path, layout, options, out);
}

namespace {

// Plays back the journal a writer left when it died mid-commit. A read-only handle still
// repairs the file when the process may write it; otherwise the open fails, since the
// index may hold half a commit.
int recoverAtOpen(const std::string& path, int attempts, bool* rolledBack) {
    const std::string jp = path + ".jnl";
    FileHandle journal(::open(jp.c_str(), O_RDWR | O_CLOEXEC));
    if (!journal.isOpen()) {
        if (errno == ENOENT) return 0;
        journal.reset(::open(jp.c_str(), O_RDONLY | O_CLOEXEC));
        if (!journal.isOpen()) return 0;
        std::vector<char> j;
        return readJournal(journal.get(), j) ? kMdxErrIo : 0;
    }
    const int jfd = journal.get();
    std::vector<char> j;
    if (!readJournal(jfd, j)) return 0;
    FileHandle index(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!index.isOpen()) return kMdxErrIo;
    const int wfd = index.get();
    // A live writer holds the lock while its journal is valid; wait for it as any writer would.
    int rc = kMdxErrLocked;
    for (int i = 0; i < std::max(1, attempts); ++i) {
        if (lockIndexByte(wfd, F_WRLCK)) {
            rc = 0;
            break;
        }
        ::usleep(static_cast<useconds_t>(kLockPauseMs) * 1000);
    }
    if (rc == 0) {
        if (readJournal(jfd, j)) {
            if (applyJournal(wfd, j, true) && voidJournal(jfd))
                *rolledBack = true;
            else
                rc = kMdxErrIo;
        }
        lockIndexByte(wfd, F_UNLCK);
    } else {
        rc = 0;  // the writer is alive and finishes its own commit
    }
    return rc;
}

}  // namespace

int Mdx::open(const std::string& path, const RecordLayout& layout, const MdxOptions& options,
              std::unique_ptr<Mdx>* out) {
    std::unique_ptr<Mdx> m(new Mdx());
    m->path_ = path;
    m->layout_ = layout;
    m->options_ = options;
    m->impl_ = std::make_unique<Impl>(*m);
    m->file_.reset(::open(path.c_str(), (options.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC));
    if (!m->file_.isOpen()) return kMdxErrOpen;
    int rc = recoverAtOpen(path, m->options_.lockAttempts, &m->rolledBack_);
    if (rc) return rc;
    struct stat st {};
    if (::fstat(m->file_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kHeaderBytes))
        return kMdxErrCorrupt;
    rc = m->impl_->acquire(false);
    if (rc) return rc;
    // Every root must be a readable block, and every branch point inside the file.
    for (auto& t : m->tags_) {
        rc = m->impl_->checkBranches(t);
        if (rc) break;
    }
    rc = m->impl_->release(rc);
    if (rc) return rc;
    *out = std::move(m);
    return 0;
}

int Mdx::refresh() {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    return impl_->release(0);
}

int Mdx::tagCount() {
    int rc = refresh();
    if (rc) return rc;
    return static_cast<int>(tags_.size());
}

int Mdx::findTag(std::string_view name) {
    int rc = refresh();
    if (rc) return rc;
    std::string_view n = name;
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    for (std::size_t i = 0; i < tags_.size(); ++i)
        if (equalsIgnoreCase(tags_[i].info.desc.name, n)) return static_cast<int>(i);
    return kMdxErrTagNotFound;
}

int Mdx::keyForRecord(int tag, std::uint32_t recno, const char* record, std::string* key, bool* inTag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= tags_.size()) return kMdxErrTagNotFound;
    return impl_->keyFor(tags_[static_cast<std::size_t>(tag)], recno, record, key, inTag);
}

int Mdx::beginWrite() { return impl_->acquire(true); }
int Mdx::endWrite() { return impl_->release(0); }

bool Mdx::holdsManyBlocks() const { return impl_->cache.size() > kMaxCachedBlocks; }

namespace {

struct TagKey {
    bool in = false;
    std::string key;
};

}  // namespace

// Every tag's key is worked out before any tag changes, so that a key or filter that
// cannot be evaluated leaves the index as it was.
static int keysOf(Mdx::Impl& im, std::vector<Mdx::TagState>& tags, std::uint32_t recno, const char* record,
                  std::vector<TagKey>* out) {
    out->assign(tags.size(), TagKey{});
    for (std::size_t i = 0; i < tags.size(); ++i) {
        int rc = im.keyFor(tags[i], recno, record, &(*out)[i].key, &(*out)[i].in);
        if (rc) return rc;
    }
    return 0;
}

int Mdx::addRecord(std::uint32_t recno, const char* record) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    int status = 0;
    std::vector<TagKey> keys;
    rc = keysOf(*impl_, tags_, recno, record, &keys);
    for (std::size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
        if (!keys[i].in) continue;
        bool skipped = false;
        rc = impl_->insert(tags_[i], keys[i].key, recno, &skipped);
        if (skipped) status = kMdxUniqueSkipped;
        impl_->noteFailure(rc);
    }
    rc = impl_->release(rc);
    return rc ? rc : status;
}

int Mdx::removeRecord(std::uint32_t recno, const char* record) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    std::vector<TagKey> keys;
    rc = keysOf(*impl_, tags_, recno, record, &keys);
    for (std::size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
        if (keys[i].in) rc = impl_->remove(tags_[i], keys[i].key, recno);
        impl_->noteFailure(rc);
    }
    return impl_->release(rc);
}

int Mdx::updateRecord(std::uint32_t recno, const char* oldRecord, const char* newRecord) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    int status = 0;
    std::vector<TagKey> olds, news;
    rc = keysOf(*impl_, tags_, recno, oldRecord, &olds);
    if (rc == 0) rc = keysOf(*impl_, tags_, recno, newRecord, &news);
    for (std::size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
        TagState& t = tags_[i];
        const TagKey& o = olds[i];
        const TagKey& n = news[i];
        bool same = o.in == n.in && (!o.in || o.key == n.key);
        // An unchanged key needs no work, except in a unique tag where the record may
        // have been left out while another record held the key: it takes the key now if
        // nobody holds it any more.
        if (same && !(n.in && t.info.desc.unique)) continue;
        if (o.in && !same) {
            rc = impl_->remove(t, o.key, recno);
            impl_->noteFailure(rc);
            if (rc) break;
        }
        if (n.in) {
            bool skipped = false;
            rc = impl_->insert(t, n.key, recno, &skipped);
            if (skipped) status = kMdxUniqueSkipped;
            impl_->noteFailure(rc);
        }
    }
    rc = impl_->release(rc);
    return rc ? rc : status;
}

int Mdx::wouldDuplicate(std::uint32_t recno, const char* record, int* tagOut) {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    int result = 0;
    for (std::size_t i = 0; i < tags_.size() && result == 0; ++i) {
        TagState& t = tags_[i];
        if (!t.info.desc.unique) continue;
        std::string key;
        bool in = false;
        rc = impl_->keyFor(t, recno, record, &key, &in);
        if (rc) break;
        if (!in) continue;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> path;
        Impl::Target tg{key.data(), t.info.keyLength, 0, false};
        rc = impl_->descend(t, tg, path);
        if (rc) break;
        rc = impl_->normalizeForward(t, path);
        if (rc < 0) break;
        if (rc == kMdxEof) {
            rc = 0;
            continue;
        }
        const char* k;
        std::uint32_t r;
        rc = impl_->entryAt(t, path, &k, &r);
        if (rc) break;
        if (Impl::cmpKey(t, k, tg) == 0 && r != recno) {
            result = 1;
            if (tagOut) *tagOut = static_cast<int>(i);
        }
    }
    rc = impl_->release(rc);
    return rc ? rc : result;
}

int Mdx::reindex(const RecordSource& records) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    std::vector<TagDesc> descs;
    for (const auto& t : tags_) descs.push_back(t.info.desc);
    std::vector<TagState> states;
    int exprErr = 0;
    rc = prepareTags(layout_, descs, &states, &exprErr);
    BulkVector<char> image;
    if (rc == 0) {
        std::string base = cString(impl_->hdr + 4, 16);
        rc = impl_->buildImage(states, records, base, counter_ + 1, &image);
    }
    if (rc == 0) {
        // The whole old file goes to the journal first, so a crash part-way leaves the old
        // index (played back by the next open), never a mix.
        struct stat st {};
        if (::fstat(file_.get(), &st) != 0) rc = kMdxErrIo;
        if (rc == 0) rc = impl_->putWholeFileJournal(static_cast<std::uint64_t>(st.st_size));
    }
    if (rc == 0) {
        if (!pwriteAll(file_.get(), image.data(), image.size(), 0) || !truncateFile(file_.get(), image.size()) ||
            (options_.syncWrites && ::fdatasync(file_.get()) != 0)) {
            rc = kMdxErrIo;
            impl_->undoCommit();
            impl_->dropCache();
            impl_->loaded = false;
        } else {
            impl_->endJournal();
            tags_ = std::move(states);
            impl_->dropCache();
            ++counter_;
            std::memcpy(impl_->hdr, image.data(), kHeaderFields);
            impl_->nPages = get32(impl_->hdr + 32);
            impl_->committedPages = impl_->nPages;
            impl_->freeHead = 0;
            impl_->readRows();
            impl_->dirty = false;
        }
    }
    if (rc == kMdxErrKey) lastExprError_ = exprErr;
    return impl_->release(rc);
}

int Mdx::addTag(const TagDesc& tag, const RecordSource& records) {
    int rc = impl_->acquire(true);
    if (rc) return rc;
    std::vector<TagDesc> descs;
    for (const auto& t : tags_) descs.push_back(t.info.desc);
    descs.push_back(tag);
    std::vector<TagState> states;
    int exprErr = 0;
    rc = prepareTags(layout_, descs, &states, &exprErr);
    if (rc == kMdxErrKey) lastExprError_ = exprErr;
    if (rc) return impl_->release(rc);
    // Rebuild with the new tag list: reindex reads descs from tags_.
    std::vector<TagState> old = std::move(tags_);
    tags_ = std::move(states);
    rc = reindex(records);
    if (rc) tags_ = std::move(old);
    return impl_->release(rc);
}

long long Mdx::entryCount(int tag) {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    long long n = 0;
    if (tag < 0 || static_cast<std::size_t>(tag) >= tags_.size()) {
        rc = kMdxErrTagNotFound;
    } else {
        MdxCursor c(*this, tag);
        rc = c.first();
        while (rc == kMdxOk) {
            ++n;
            rc = c.next();
        }
        if (rc == kMdxEof) rc = 0;
    }
    rc = impl_->release(rc);
    return rc ? rc : n;
}

int Mdx::validate() {
    int rc = impl_->acquire(false);
    if (rc) return rc;
    for (auto& t : tags_) {
        std::unordered_set<std::uint32_t> seen;
        int leafDepth = -1;
        std::string prevKey;
        std::uint32_t prevRec = 0;
        bool havePrev = false;
        // Depth-first walk; each block once, leaves at one depth, entries in order,
        // separators bounding their children.
        std::function<int(std::uint32_t, int, const std::string*, const std::string*)> walk =
            [&](std::uint32_t page, int depth, const std::string* lower, const std::string* upper) -> int {
            if (depth > kMaxDepth) return kMdxErrCorrupt;
            if (!seen.insert(page).second) return kMdxErrCorrupt;
            const char* b;
            int r = impl_->readBlock(t, page, &b);
            if (r) return r;
            Node n = impl_->decode(t, b);
            auto cmpKeys = [&](const std::string& a, const std::string& c) {
                Impl::Target tg{c.data(), t.info.keyLength, 0, false};
                return Impl::cmpKey(t, a.data(), tg);
            };
            for (auto& k : n.keys) {
                if (lower && cmpKeys(k, *lower) < 0) return kMdxErrCorrupt;
                if (upper && cmpKeys(k, *upper) > 0) return kMdxErrCorrupt;
            }
            if (n.leaf) {
                if (leafDepth < 0) leafDepth = depth;
                if (leafDepth != depth) return kMdxErrCorrupt;
                if (n.keys.empty() && page != t.root) return kMdxErrCorrupt;
                for (std::size_t i = 0; i < n.keys.size(); ++i) {
                    if (n.nums[i] == 0) return kMdxErrCorrupt;
                    if (havePrev) {
                        Impl::Target tg{prevKey.data(), t.info.keyLength, prevRec, true};
                        int c = Impl::cmpEntry(t, n.keys[i].data(), n.nums[i], tg);
                        if (c <= 0) return kMdxErrCorrupt;
                        if (t.info.desc.unique && Impl::cmpKey(t, n.keys[i].data(), tg) == 0) return kMdxErrCorrupt;
                    }
                    prevKey = n.keys[i];
                    prevRec = n.nums[i];
                    havePrev = true;
                }
                return 0;
            }
            for (std::size_t i = 0; i < n.nums.size(); ++i) {
                const std::string* lo = i == 0 ? lower : &n.keys[i - 1];
                const std::string* hi = i < n.keys.size() ? &n.keys[i] : upper;
                r = walk(n.nums[i], depth + 1, lo, hi);
                if (r) return r;
            }
            return 0;
        };
        rc = walk(t.root, 0, nullptr, nullptr);
        if (rc) break;
    }
    return impl_->release(rc);
}

// ---- MdxCursor ---------------------------------------------------------------------

MdxCursor::MdxCursor(Mdx& index, int tag) : index_(&index), tag_(tag) {}

// The cursor's operations share this frame: lock shared, check the tag, run, unlock.
// The first run is optimistic (see Impl::acquire); a second runs under the shared lock.
#define MDX_CURSOR_OP(...)                                                        \
    Mdx::Impl& im = *index_->impl_;                                               \
    for (int attempt = 0;; ++attempt) {                                           \
        int lrc = im.acquire(false, attempt == 0);                                \
        if (lrc) return lrc;                                                      \
        int result;                                                               \
        if (tag_ < 0 || static_cast<std::size_t>(tag_) >= index_->tags_.size()) { \
            result = kMdxErrTagNotFound;                                          \
        } else {                                                                  \
            Mdx::TagState& t = index_->tags_[static_cast<std::size_t>(tag_)];     \
            result = [&]() -> int __VA_ARGS__();                                  \
        }                                                                         \
        result = im.release(result);                                              \
        if (result != kRetry || attempt > 0) return result;                       \
    }

namespace {

int settle(Mdx::Impl& im, const Mdx::TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
           std::string& key, std::uint32_t& recno) {
    const char* k;
    std::uint32_t r;
    int rc = im.entryAt(t, path, &k, &r);
    if (rc) return rc;
    key.assign(k, t.info.keyLength);
    recno = r;
    return 0;
}

}  // namespace

int MdxCursor::land(Mdx::Impl& im, const Mdx::TagState& t, int walk) {
    if (walk < 0) return walk;
    if (walk == kMdxEof) {
        state_ = State::Eof;
        return kMdxEof;
    }
    int rc = settle(im, t, path_, key_, recno_);
    if (rc) return rc;
    state_ = State::On;
    counter_ = index_->counter_;
    generation_ = index_->generation_;
    return kMdxOk;
}

int MdxCursor::first() {
    MDX_CURSOR_OP({
        path_.clear();
        int rc = im.descendEdge(t, path_, t.root, false);
        if (rc == 0) rc = im.normalizeForward(t, path_);
        return land(im, t, rc);
    })
}

int MdxCursor::last() {
    MDX_CURSOR_OP({
        path_.clear();
        int rc = im.descendEdge(t, path_, t.root, true);
        if (rc) return rc;
        const char* b;
        rc = im.readBlock(t, path_.back().first, &b);
        if (rc) return rc;
        if (Mdx::Impl::count(b) == 0) {
            // The rightmost leaf is empty; stepping back before the first entry means
            // the tag is empty, which is the end here.
            rc = im.stepBackward(t, path_);
            if (rc == kMdxBof) rc = kMdxEof;
        }
        return land(im, t, rc);
    })
}

int MdxCursor::seek(std::string_view key, std::uint32_t cmpLen) {
    MDX_CURSOR_OP({
        std::string k(key);
        k.resize(t.info.keyLength, t.info.keyType == 'C' ? ' ' : '\0');
        std::uint32_t len = cmpLen == 0 ? t.info.keyLength : std::min(cmpLen, t.info.keyLength);
        if (t.info.keyType != 'C') len = t.info.keyLength;
        Mdx::Impl::Target tg{k.data(), len, 0, false};
        int rc = im.descend(t, tg, path_);
        if (rc == 0) rc = im.normalizeForward(t, path_);
        rc = land(im, t, rc);
        if (rc) return rc;
        return Mdx::Impl::cmpKey(t, key_.data(), tg) == 0 ? kMdxFound : kMdxAfter;
    })
}

int MdxCursor::seekEntry(std::string_view key, std::uint32_t recno) {
    MDX_CURSOR_OP({
        std::string k(key);
        k.resize(t.info.keyLength, t.info.keyType == 'C' ? ' ' : '\0');
        Mdx::Impl::Target tg{k.data(), t.info.keyLength, recno, true};
        int rc = im.descend(t, tg, path_);
        if (rc == 0) rc = im.normalizeForward(t, path_);
        rc = land(im, t, rc);
        if (rc) return rc;
        return Mdx::Impl::cmpEntry(t, key_.data(), recno_, tg) == 0 ? kMdxFound : kMdxAfter;
    })
}

int MdxCursor::next() {
    if (state_ == State::Eof) return kMdxEof;
    if (state_ != State::On) return first();
    MDX_CURSOR_OP({
        std::string prevKey = key_;
        std::uint32_t prevRec = recno_;
        Mdx::Impl::Target tg{prevKey.data(), t.info.keyLength, prevRec, true};
        int rc;
        bool advance = true;
        if (counter_ != index_->counter_ || generation_ != index_->generation_) {
            // The index changed: find our entry again (or the one that follows it).
            rc = im.descend(t, tg, path_);
            if (rc) return rc;
            rc = im.normalizeForward(t, path_);
            if (rc < 0) return rc;
            if (rc == kMdxEof) {
                state_ = State::Eof;
                return kMdxEof;
            }
            const char* k;
            std::uint32_t r;
            rc = im.entryAt(t, path_, &k, &r);
            if (rc) return rc;
            advance = Mdx::Impl::cmpEntry(t, k, r, tg) == 0;
        }
        if (advance) {
            ++path_.back().second;
            rc = im.normalizeForward(t, path_);
            if (rc < 0) return rc;
            if (rc == kMdxEof) {
                state_ = State::Eof;
                return kMdxEof;
            }
        }
        rc = settle(im, t, path_, key_, recno_);
        if (rc) return rc;
        // Entries only ever increase along a walk; anything else is a damaged tree.
        if (Mdx::Impl::cmpEntry(t, key_.data(), recno_, tg) <= 0) return kMdxErrCorrupt;
        counter_ = index_->counter_;
        generation_ = index_->generation_;
        return kMdxOk;
    })
}

int MdxCursor::prev() {
    if (state_ == State::Bof) return kMdxBof;
    if (state_ == State::Eof || state_ == State::None) {
        int rc = last();
        if (rc == kMdxEof) {
            state_ = State::Bof;
            return kMdxBof;
        }
        return rc;
    }
    MDX_CURSOR_OP({
        std::string prevKey = key_;
        std::uint32_t prevRec = recno_;
        Mdx::Impl::Target tg{prevKey.data(), t.info.keyLength, prevRec, true};
        int rc;
        if (counter_ != index_->counter_ || generation_ != index_->generation_) {
            rc = im.descend(t, tg, path_);
            if (rc) return rc;
            // The path now stands on the first entry not below ours; one step back is
            // the entry before ours whether or not ours is still there.
        }
        rc = im.stepBackward(t, path_);
        if (rc < 0) return rc;
        if (rc == kMdxBof) {
            state_ = State::Bof;
            return kMdxBof;
        }
        rc = settle(im, t, path_, key_, recno_);
        if (rc) return rc;
        if (Mdx::Impl::cmpEntry(t, key_.data(), recno_, tg) >= 0) return kMdxErrCorrupt;
        counter_ = index_->counter_;
        generation_ = index_->generation_;
        return kMdxOk;
    })
}

#undef MDX_CURSOR_OP

}  // namespace engine
