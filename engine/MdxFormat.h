#pragma once
// For the production index's own units only: the layout constants of the index file, the
// small helpers over its bytes, the block cache, and the memory used by whole-index builds.
#include "engine/Bytes.h"
#include "engine/Locks.h"
#include "engine/Mdx.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace engine::mdx {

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
// What the table looked like when the index was last brought in step with it (Mdx.h,
// tableStamp), in the header's reserved bytes that other readers skip.
constexpr std::uint32_t kStampMarkOffset = 64;
constexpr std::uint32_t kStampOffset = 68;
constexpr char kStampMark[4] = {'S', 'T', 'M', 'P'};
constexpr std::uint32_t kHeaderFields = 96;  // the part of the header an operation rewrites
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
constexpr std::uint32_t kShortRunBlocks = 8;  // the same for scattered descents (see Mdx::readShortRuns)

// Internal: an optimistic read found the index changed and must run again under the lock.
constexpr int kRetry = -100000;

constexpr unsigned char kFmtDescending = 0x08;
constexpr unsigned char kFmtField = 0x10;
constexpr unsigned char kFmtUnique = 0x40;

inline bool lockIndexByte(int fd, short type) {
    if (type == F_UNLCK) return unlockRange(fd, kIndexByte, 1);
    return tryLock(fd, kIndexByte, 1, type == F_WRLCK) == LockResult::Ok;
}

inline std::string cString(const char* p, std::size_t room) {
    std::size_t n = 0;
    while (n < room && p[n] != '\0') ++n;
    return std::string(p, n);
}

inline std::string upperName(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = asciiUpper(c);
    return r;
}

inline bool validTagName(std::string_view name) {
    if (name.empty() || name.size() > 10) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

inline void todayYmd(char* out3) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    out3[0] = static_cast<char>(tm.tm_year % 256);
    out3[1] = static_cast<char>(tm.tm_mon + 1);
    out3[2] = static_cast<char>(tm.tm_mday);
}

inline std::uint32_t itemLengthFor(std::uint32_t keyLen) { return 4 + ((keyLen + 3) / 4) * 4; }

// The most items a block holds while keeping the 4 bytes after the last one.
inline std::uint32_t maxItemsFor(std::uint32_t itemLen) { return (kBlock - kItemsOffset - 4) / itemLen; }

// Parses a tag's key and filter expressions and works out its key shape.
int prepareTag(const RecordLayout& layout, const TagDesc& d, Mdx::TagState* t, int* exprErr);

// Memory for the large arrays of a whole-index build. Fresh memory costs most on first
// touch, one fault per page, and on some machines (virtual ones that back a guest's
// memory lazily) far more than the build itself; runs of 1 MB and more are mapped on
// their own in 2 MB pages where the system has them (one fault per 2 MB, and the next
// build's arrays reuse the same pages), made present in one call where it can.
template <class T>
struct BulkAllocator {
    using value_type = T;
    static constexpr std::size_t kBulk = 1 << 20;
    static constexpr std::size_t kHuge = 2 << 20;
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) {}
    static std::size_t mappedBytes(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kBulk) return std::allocator<T>().allocate(n);
        // Mapped one 2 MB page too long, then trimmed to a 2 MB boundary at both ends.
        const std::size_t len = mappedBytes(bytes);
        void* raw = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto at = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (at + kHuge - 1) & ~static_cast<std::uintptr_t>(kHuge - 1);
        if (aligned > at) ::munmap(raw, aligned - at);
        if (aligned + len < at + len + kHuge) ::munmap(reinterpret_cast<void*>(aligned + len), at + kHuge - aligned);
        void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        ::madvise(p, len, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
        ::madvise(p, len, MADV_POPULATE_WRITE);
#endif
        return static_cast<T*>(p);
    }
    // Elements made by resize(n) are left unset: every user writes them before reading,
    // and a fill of fresh memory costs as much as the writes themselves.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kBulk)
            ::munmap(p, mappedBytes(bytes));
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

// Blocks read or written during the current counter value, by page number. Block pages
// are dense from 4 up, so pages are looked up through a directory of chunks of 64 pages
// rather than by hashing; a chunk is made when a block in its range is first cached, so an
// open that reads the few blocks from a tag's root to its first leaf makes a few small
// chunks (each made, and let go, at a cost that grows with its size, not the file's)
// and a directory of a few hundred pointers, not slots for every page of the file.
// A block is either held on its own (one written, or read alone) or lies in a slab that a
// read of a run of blocks filled in one go: fresh memory costs a fault per page on first
// touch (far more than the read on some virtual machines), so slabs grow to 2 MB pages,
// and a run's blocks cost no allocation each. Slab memory goes when the cache is cleared.
class BlockCache {
public:
    BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    ~BlockCache() { clear(); }
    const char* find(std::uint32_t page) const {
        const std::size_t c = slot(page) >> kChunkBits;
        if (c >= chunks_.size() || !chunks_[c]) return nullptr;
        return chunks_[c]->slots[slot(page) & kChunkMask];
    }
    void put(std::uint32_t page, std::unique_ptr<char[]> buf) {
        Chunk& c = chunkFor(page);
        const std::size_t i = slot(page) & kChunkMask;
        if (!c.slots[i]) ++size_;
        c.slots[i] = buf.get();
        c.owned[i] = std::move(buf);
    }
    // Memory for `bytes` of blocks read together, kept until the cache is cleared; the
    // blocks in it go in by putRun.
    char* slab(std::size_t bytes) {
        if (slabs_.empty() || slabs_.back().used + bytes > slabs_.back().size) {
            std::size_t size = slabs_.empty() ? kFirstSlab : std::min(kLastSlab, slabs_.back().size * 2);
            size = std::max(size, bytes);
            slabs_.push_back(Slab{BulkAllocator<char>().allocate(size), size, 0});
        }
        Slab& s = slabs_.back();
        char* p = s.data + s.used;
        s.used += bytes;
        return p;
    }
    // The blocks of a run read in one go (`blocks` blocks from page `first`, at `run`), each
    // cached where it lies unless the cache holds it already.
    void putRun(std::uint32_t first, const char* run, std::uint32_t blocks) {
        for (std::uint32_t b = 0; b < blocks;) {
            const std::uint32_t page = first + b * kBlockPages;
            Chunk& c = chunkFor(page);
            // The blocks that fall in this chunk (a reader's run fills one chunk exactly).
            for (std::size_t i = slot(page) & kChunkMask; i < kChunkPages && b < blocks; i += kBlockPages, ++b) {
                if (c.slots[i]) continue;
                c.slots[i] = run + static_cast<std::size_t>(b) * kBlock;  // an empty slot owns nothing
                ++size_;
            }
        }
    }
    void erase(std::uint32_t page) {
        const std::size_t c = slot(page) >> kChunkBits;
        if (c >= chunks_.size() || !chunks_[c]) return;
        const std::size_t i = slot(page) & kChunkMask;
        if (chunks_[c]->slots[i]) {
            chunks_[c]->slots[i] = nullptr;
            chunks_[c]->owned[i].reset();
            --size_;
        }
    }
    void clear() {
        chunks_.clear();
        for (const Slab& s : slabs_) BulkAllocator<char>().deallocate(s.data, s.size);
        slabs_.clear();
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    void evictHalf() {
        // Slab memory only goes all at once: with slabs, everything goes.
        if (!slabs_.empty()) {
            clear();
            return;
        }
        bool drop = false;
        for (const std::unique_ptr<Chunk>& c : chunks_) {
            if (!c) continue;
            for (std::size_t i = 0; i < kChunkPages; ++i) {
                if (!c->slots[i]) continue;
                if (drop) {
                    c->slots[i] = nullptr;
                    c->owned[i].reset();
                    --size_;
                }
                drop = !drop;
            }
        }
    }

private:
    static constexpr std::size_t kFirstSlab = std::size_t{64} << 10;
    static constexpr std::size_t kLastSlab = std::size_t{2} << 20;
    static constexpr unsigned kChunkBits = 6;
    static constexpr std::size_t kChunkPages = std::size_t{1} << kChunkBits;
    static constexpr std::uint32_t kChunkMask = kChunkPages - 1;
    // A reader's run (see readAround) starts kHeaderPages past a multiple of its length:
    // counted from there, each run fills one chunk, not parts of two.
    static_assert(kChunkPages == kReadRunBlocks * kBlockPages);
    static std::size_t slot(std::uint32_t page) { return std::size_t{page} + kChunkPages - kHeaderPages; }
    struct Slab {
        char* data;
        std::size_t size;
        std::size_t used;
    };
    struct Chunk {
        const char* slots[kChunkPages] = {};
        std::unique_ptr<char[]> owned[kChunkPages];
    };
    Chunk& chunkFor(std::uint32_t page) {
        const std::size_t c = slot(page) >> kChunkBits;
        if (c >= chunks_.size()) chunks_.resize(std::max<std::size_t>(c + 1, chunks_.size() * 2));
        if (!chunks_[c]) chunks_[c] = std::make_unique<Chunk>();
        return *chunks_[c];
    }
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Slab> slabs_;
    std::size_t size_ = 0;
};

}  // namespace engine::mdx
