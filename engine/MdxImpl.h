#pragma once
// The state behind one open index, shared by the index's units:
//   MdxCommit.cpp  locking, refresh from the file, the journal and publishing a commit
//   MdxTree.cpp    blocks and the B-tree: reading, ordering, inserting, removing
//   MdxImage.cpp   whole-index images (create, reindex)
//   Mdx.cpp        the index's interface; MdxCursor.cpp its cursors
#include "engine/FileIo.h"
#include "engine/MdxFormat.h"
#include "engine/MdxJournal.h"
#include "engine/TxnInternal.h"
#include "engine/WriteTxn.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {

struct Mdx::Impl {
    Mdx& self;
    char hdr[mdx::kHeaderFields] = {};
    std::uint32_t nPages = 0;
    std::uint32_t freeHead = 0;
    bool loaded = false;
    bool dirty = false;
    int failed = 0;           // first error of a change that stopped part-way, or 0
    bool optimistic = false;  // a read running on the cache without the lock
    bool lockedLate = false;  // ... that had to take the shared lock after all
    bool shortRuns = false;   // a miss reads a short run (see Mdx::readShortRuns)
    mdx::BlockCache cache;
    // Changes made under the exclusive lock reach the file when it is released (see
    // flush), so a caller holding beginWrite() over many records writes each block once.
    std::vector<std::uint32_t> pending;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pendingRoots;  // (tag header page, root)
    // For the journal: the committed state that the pending changes overwrite.
    std::uint32_t committedPages = 0;
    // A map of the few blocks a hold changes, not a table by page: it is emptied at every
    // commit, which must not cost more in a large index than in a small one.
    std::unordered_map<std::uint32_t, std::unique_ptr<char[]>> originals;
    // Pages changed under this exclusive hold: a set of the few changed, not a map of the
    // whole file, so a commit costs the same in a large index as in a small one.
    std::unordered_set<std::uint32_t> touched;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rootOriginals;  // (tag header page, root)
    std::uint32_t rows = kMdxRowsUnknown;  // rows indexed, as committed or as set for the next commit

    explicit Impl(Mdx& m) : self(m) {}
    ~Impl() {
        if (headerMap) ::munmap(const_cast<char*>(headerMap), mdx::kHeaderFields);
    }

    // The first bytes of the file mapped shared, for lock-free reads of the change
    // counter: the mapping shows the page cache itself, so it is exactly as current as a
    // read of the header, without a system call per operation. Null when it cannot be
    // mapped (every check then reads the header).
    const char* headerMap = nullptr;
    bool headerMapTried = false;
    // Header reads so far: a handle that reads its header only a few times (an open that
    // reads one row) reads it and spares the mapping, its unmapping and the page's fault.
    int headerReads = 0;
    // txnAborts() when the cached blocks were last checked against the file.
    std::uint64_t abortsSeen = 0;

    // The change counter as the file holds it now (through the header's mapping when
    // there is one); false when it cannot be read.
    bool readCounter(std::uint32_t* counter);
    bool counterUnchanged();

    // The header's mapping, made once the header has been read a few times; null before
    // that and when the file cannot be mapped.
    const char* mappedHeader();

    // ---- locking and refresh ----

    // Takes the index lock to read (kIndexByte shared) or to write. A writer takes the
    // writers' byte exclusively and kIndexByte shared: other writers wait for it (see
    // lockWriter), while readers go on reading the last commit for as long as the
    // writer works (a batch may last as long as its table lock, other tables' work
    // included). The writer's kIndexByte turns exclusive only to write the file: at the
    // commit (see release) and for a whole rebuild (lockForFileWrite). A read may
    // instead start optimistically: when the header's change counter still has the value
    // our cache was built under, the cached blocks are exactly the last committed tree (a
    // writer publishes its blocks by writing the counter last), so they are served
    // without a lock. The first block that must come from the file takes the shared lock
    // after all (see readBlock), and the operation is retried under the lock if the
    // counter moved.
    int acquire(bool exclusive, bool optimisticRead = false);

    // The writers' byte, waited for as MdxOptions::writersLockRows says. 0, kMdxErrLocked
    // or kMdxErrIo.
    int lockWriter();

    // kIndexByte, shared or exclusive (a writer's shared lock turns exclusive in place).
    // Its holders never wait for anything, so it is waited for patiently.
    int lockByte(bool exclusive);

    // A writer about to write the index file itself: kIndexByte exclusive until the
    // release. 0 or kMdxErrLocked.
    int lockForFileWrite();
    bool fileWriteLocked = false;

    // An optimistic read needs a block from the file: lock now and make sure nothing
    // changed since the read began; kRetry when it did.
    int lockLate();

    void unlockByte() { unlockRange(self.file_.get(), kIndexByte, 1); }

    // Lets go of a writer's locks (kIndexByte and the writers' byte after it).
    static_assert(kIndexWriterByte == kIndexByte + 1);
    void unlockWriter() {
        unlockRange(self.file_.get(), kIndexByte, 2);
        fileWriteLocked = false;
    }

    // Ends one level of locking; the outermost level of a write publishes the header.
    int release(int rc);
    // Inside a write transaction a writer's release keeps the writers' byte and the shared
    // index byte until the transaction lets go (TxnKeeper): no other writer can come in
    // between, so the journal looked for and the header read at this hold's start still
    // hold at the next write of the transaction, which starts without either.
    struct Keeper final : TxnKeeper {
        explicit Keeper(Impl& owner) : TxnKeeper(Kind::Index), im(owner) {}
        void letGo() override;
        Impl& im;
    };
    Keeper keeper{*this};
    bool kept = false;
    // At a writer's release: keeps its locks when a write transaction is open. False (the
    // caller lets go) when none is, or the hold wrote the file itself or lost what it read.
    bool keepForTransaction();

    // ---- journal ----

    std::string journalPath() const { return self.path_ + ".jnl"; }

    // Opens (create: creates) the journal, reopening it when another handle removed it.
    // Under the exclusive lock only. 0, or 1 when there is no journal and !create.
    int openJournal(bool create);

    int recoverUnderLock();

    // Records what the pending changes overwrite and writes it to the journal before any
    // of them reaches the index. Commits that only add blocks past the committed end and
    // rewrite the header need none (one small write of the header is the whole commit).
    int writeJournal();

    int putJournal(mdx::Journal& j, std::uint64_t originalSize);

    // Journals the whole file (reindex) as one entry, copied a piece at a time (body
    // first, head last), and kept on disk only (a failed rewrite plays it back from there).
    int putWholeFileJournal(std::uint64_t size);

    // The commit is complete (or was undone): the journal no longer applies.
    void endJournal();

    // A commit failed part-way: put the original bytes back now, so the file holds the
    // last commit. When even that fails the journal stays for the next open.
    void undoCommit();

    bool journalLive = false;
    bool journalChecked = false;  // the journal descriptor was checked under this exclusive hold
    bool journalEmpty = false;    // ... and found empty (void) then
    std::vector<char> journal;

    void noteFailure(int rc);

    // Writes the blocks and tag roots changed under the exclusive lock, each block once,
    // in file order. Called before the header (and its counter) is published.
    // Blocks that lie next to each other in the file (a split writes two neighbours, a
    // batch many) go out in one gathered write.
    int flush();

    // Keeps the cache bounded without forgetting everything at once; the blocks still
    // cached are current (the counter did not move), so which ones go does not matter.
    void evictHalf() { cache.evictHalf(); }

    void clearOriginals();

    void dropCache();

    void readRows();

    // Re-reads the header fields; when the change counter moved, drops every cached
    // block and re-reads the tag table and tag headers.
    int sync();

    int loadTags();
    bool readHeaderAndFirstRun(char* h);

    // ---- blocks ----

    int readBlock(const TagState& t, std::uint32_t page, const char** out);

    // A reader (never a writer, whose cache holds changes the file does not have yet)
    // that misses a block reads the aligned run of kReadRunBlocks blocks around it with
    // one call and caches those it lacks: random seeks on a large tag then warm the
    // cache in a few hundred reads, not one per block. Blocks that are not tree blocks
    // (tag headers, free blocks) are cached too and never asked for as such; every hit
    // is checked anyway. False when the run could not be read (the caller reads the block
    // alone).
    bool readAround(std::uint32_t page);

    // A binary search over a block not in the processor's cache would wait for each of
    // its probes' lines in turn (a leaf of a large tag is seldom cached): asking for every
    // line of the block at once lets those waits overlap.
    static void prefetchBlock(const char* b) {
        for (std::uint32_t at = 0; at < mdx::kBlock; at += 64) __builtin_prefetch(b + at);
    }
    static std::uint32_t count(const char* b) { return get32(b); }
    static const char* item(const TagState& t, const char* b, std::uint32_t i) {
        return b + mdx::kItemsOffset + static_cast<std::size_t>(i) * t.itemLength;
    }
    static std::uint32_t num(const TagState& t, const char* b, std::uint32_t i) { return get32(item(t, b, i)); }
    static const char* keyAt(const TagState& t, const char* b, std::uint32_t i) { return item(t, b, i) + 4; }
    static bool isLeaf(const TagState& t, const char* b) {
        std::size_t off = mdx::kItemsOffset + static_cast<std::size_t>(count(b)) * t.itemLength;
        if (off + 4 > mdx::kBlock) return true;
        return get32(b + off) == 0;
    }
    // Child i (0..count) of a branch block.
    static std::uint32_t child(const TagState& t, const char* b, std::uint32_t i) { return num(t, b, i); }

    mdx::Node decode(const TagState& t, const char* b);

    int writeNode(const TagState& t, std::uint32_t page, const mdx::Node& n);

    // The two halves of a split block: `right` goes to a new block (its page in
    // *rightPage), `left` back to leftPage.
    int writeSplit(const TagState& t, std::uint32_t leftPage, const mdx::Node& left, const mdx::Node& right,
                   std::uint32_t* rightPage);

    int allocBlock(std::uint32_t* page);

    int freeBlock(std::uint32_t page);

    int setRoot(TagState& t, std::uint32_t root);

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
        } else if (t.info.keyType == 'N') {
            c = keys::compareNumeric(k, tg.key);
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
    int lastEntryOf(const TagState& t, std::uint32_t page, const char** key, std::uint32_t* recno, bool* empty);
    // The first (last: the last) entry under `page`.
    int edgeEntryOf(const TagState& t, std::uint32_t page, bool last, const char** key, std::uint32_t* recno,
                    bool* empty);

    // Descends to the leaf position of the first entry not below `tg`; path gets
    // (block, index) from the root down. The leaf index may equal the leaf's count.
    // An insertion (forInsert) whose entry would fall between the last child of a run of
    // equal separators and the child after them goes to the end of that last child
    // instead: the run's new entry then lands beside the run's others (see insert).
    int descend(const TagState& t, const Target& tg, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path,
                bool forInsert = false);

    // Moves the path to the leftmost (or rightmost) leaf entry below its last branch step.
    int descendEdge(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::uint32_t page,
                    bool rightmost);

    // Leaf index valid? Moves forward past the end of a leaf (and past empty leaves).
    // Returns kMdxOk on an entry or kMdxEof.
    int normalizeForward(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path);

    // Moves backward one entry from the path's position (or onto the previous entry when
    // the leaf index is before the leaf's first). Returns kMdxOk or kMdxBof.
    int stepBackward(const TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path);

    int entryAt(const TagState& t, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, const char** key,
                std::uint32_t* recno);

    // ---- modification ----

    int insertIntoParent(TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::size_t level,
                         const std::string& sep, std::uint32_t left, std::uint32_t right, bool atEnd);

    // Puts one item into a leaf that has room: the block's bytes shift by one item.
    int insertInPlace(const TagState& t, std::uint32_t page, const char* b, std::uint32_t idx, const std::string& key,
                      std::uint32_t recno);

    // Takes item idx out of a leaf that keeps at least one item (or is the root).
    int removeInPlace(const TagState& t, std::uint32_t page, const char* b, std::uint32_t idx);

    int store(std::uint32_t page, std::unique_ptr<char[]> buf);

    int insert(TagState& t, const std::string& key, std::uint32_t recno, bool* skipped);

    int removeChild(TagState& t, std::vector<std::pair<std::uint32_t, std::uint32_t>>& path, std::size_t level);

    int collapseRoot(TagState& t);

    // Removes (key, recno); 0 also when it is not there.
    int remove(TagState& t, const std::string& key, std::uint32_t recno);

    int keyFor(const TagState& t, std::uint32_t recno, const char* record, std::string* key, bool* in);

    // The root is a readable block and, when a branch, points inside the file. Deeper
    // blocks are checked as they are read (every read refuses a block outside the file or
    // with too many items, and every descent is bounded), so an open costs one block per
    // tag however large the index or however it grew.
    int checkRoot(const TagState& t);

    // ---- whole-file images (create, reindex) ----

    // One entry of a tag being built: its sort prefix (see sortPrefix; complemented in a
    // descending tag), where its key lies in the tag's key arena, and its record.
    struct SortItem {
        std::uint64_t prefix;
        std::uint32_t at;
        std::uint32_t recno;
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

    // Builds every tag from `records` and writes the whole index to `fd` from offset 0:
    // per tag its header block, its leaves (filled up) and its branch levels (children
    // spread evenly), root last; the file header last of all. The tags are built one
    // after another, each from its own pass over the records: its keys go into one flat
    // arena (no allocation per entry), it is sorted once (on the 8-byte prefix first, the
    // whole entry on a tie), and its blocks go out in file order through one small
    // buffer; the next tag reuses the same arrays, so the memory is that of the largest
    // tag, touched once. Sets each tag's root and header page; *header gets the header's
    // first kHeaderFields bytes and *size the file's size. 0, the error of a key or
    // filter, or kMdxErrIo (the file may then hold part of the new index).
    int writeIndex(std::vector<TagState>& tags, const RecordSource& records, std::string_view baseName,
                   std::uint32_t counter, int fd, char* header, std::uint64_t* size);
};

}  // namespace engine
