#pragma once
// The .mdx production index of a table: several tags in one file, each a B-tree of
// (key, record number) entries in the dBASE IV layout that other dBASE software reads.
//
// File layout (all integers little-endian; "page" = 512 bytes, a block = 2 pages):
//   pages 0-3   file header (version 2, table base name, block size 2 pages, production
//               flag, tag count, page count, free-list head) and at 544 the tag table:
//               32-byte entries (tag header page, name, key format, key type).
//   tag header  one block per tag: root page, key format, key type, key length, keys per
//               block, key item length, unique flag, key expression at 24, filter flag
//               at 246 and filter expression at 762.
//   tree block  bytes 0-3 entry count n, then n items of [4-byte number][key padded to
//               item length]. In a leaf the number is the record number and the 4 bytes
//               after the last item are 0; in a branch it is the child block and the 4
//               bytes after the last item hold the rightmost child. A branch key is not
//               below any key of its child and not above any key to its right.
//   Within a tag entries are ordered by key (reversed in a descending tag), then by
//   record number ascending. Freed blocks form a list from the header.
//   Header bytes 48-51 hold a change counter that every write increments; bytes 52-55 the
//   number of table rows whose keys are all in the index ("rows indexed"), valid when
//   bytes 56-59 read "ROWS" (other software leaves them 0, and never reads them).
//
// Commits survive a killed process, and power loss when syncWrites is on: before a
// commit overwrites a block (or a tag root, or the header) the original bytes go to a
// rollback journal beside the index (its path + ".jnl"); the journal is marked void once
// the commit is complete (and removed when the last writer closes). An open, or the next
// writer, that finds a valid journal plays it back first, so the file always holds one
// whole commit. The journal is written only under the exclusive index lock, so one file
// serves every handle. Reindex journals the whole old file the same way (copied through
// one small buffer, the journal's head written last), then writes the new index in place,
// tag by tag: each tag's keys are collected into flat arrays (reused by the next tag),
// radix-sorted once and laid out bottom-up, and its blocks go out in file order through
// one small buffer; the header goes last.
//
// The rows-indexed count lets an open see that a table is ahead of its index (a writer
// died after its rows reached the table but before their keys were committed); the table
// layer then adds the missing keys (TableIndexes.cpp, catchUpIndex).
//
// Concurrency: a writer takes the writers' lock (Locks.h kIndexWriterByte on the .mdx
// descriptor) exclusively, `attempts` tries (longer for the table layer's writers, see
// MdxOptions::writersLockRows), and the index lock (kIndexByte) shared, before it looks
// for a dead writer's journal.
// Changed blocks are kept in its cache and written when the outermost write level is
// released, under the index lock made exclusive for just that long (positioned writes of
// whole blocks, each once, in file order), then the header with the next change-counter
// value: that header write is the commit. The index lock is held only for one operation
// or one commit, never while its holder waits for anything, so it is waited for patiently
// (kShortLockAttempts): a holder the system paused is waited for, not given up on.
// Reads check the change counter on every operation. While it is unchanged the blocks
// this handle cached are the last committed tree and are used without taking the lock, so
// a tag-order scan or a seek on a warm cache costs one look at the counter, through a
// shared read-only mapping of the header (the page cache itself, as current as a read of
// the file, without a system call; a header read where the mapping fails); a block
// that must come from the file is read under the shared lock (taken then, with the
// operation rerun under the lock when the counter moved meanwhile), together with the
// aligned run of 32 blocks around it, so random seeks on a large tag warm the cache in a
// few hundred reads (writers, whose cache holds what the file does not yet, read single
// blocks). The mapping fails a reader only if another program cuts the file to nothing
// while it is open (the system then ends the process). A reader therefore
// never sees a half-written tree, and never a state older than the last commit when its
// operation began. When the counter moved, every cached block and tag header is dropped.
// beginWrite()/endWrite() hold the write level across several calls: a record's keys
// in every tag, or a whole batch of records (bulk append, copy, pack) so that each block
// is written once for the batch (100,000 appends with three tags: about 0.3 s batched,
// about 1 s one by one, most of it the seven system calls of each separate commit).
// While a batch is held other handles read the last commit, from their caches or from
// the file; other writers fail with kMdxErrLocked after their attempts (see
// MdxOptions::writersLockRows for the table layer's patient wait).
// The table layer holds such a batch only while its handle holds the table's file lock
// (TableIndexes.cpp, beginIndexBatch), when no other handle may write anyway; it commits at
// unlock, flush, close, before pack/reindex/tag changes, and whenever the batch holds
// more blocks than a handle caches. Nothing of a batch reaches the file before its
// commit, so the file always holds the last committed tree. A commit writes runs of
// neighbouring blocks with one gathered write.
//
// Unique tags: a key already present in a unique tag is not inserted a second time;
// addRecord/updateRecord then answer kMdxUniqueSkipped (positive). Callers that want to
// refuse such a write ask wouldDuplicate() first. Reindex keeps the lowest record
// number of each duplicate key.
//
// Broken files (short header, bad counts, child numbers out of range, cycles, keys of
// the wrong width) give kMdxErrCorrupt. A change that fails part-way (a damaged block
// met while changing a tree, a failed write) writes nothing: everything changed under
// that exclusive hold is dropped, and the endWrite() of a batch reports the error. A key
// or filter that cannot be evaluated changes no tag and does not spoil the batch.
#include "engine/Expr.h"
#include "engine/FileIo.h"
#include "engine/RecordLayout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Results and errors of index operations.
constexpr int kMdxOk = 0;
constexpr int kMdxFound = 0;          // seek: exact match
constexpr int kMdxAfter = 1;          // seek: no match, positioned on the next greater entry
constexpr int kMdxEof = 2;            // positioned after the last entry
constexpr int kMdxBof = 3;            // positioned before the first entry (prev from first)
constexpr int kMdxUniqueSkipped = 4;  // a unique tag already held the key; not inserted
constexpr int kMdxErrOpen = -420;     // file missing or cannot be opened/created
constexpr int kMdxErrCorrupt = -421;  // malformed header, tag header or block
constexpr int kMdxErrTagNotFound = -422;
constexpr int kMdxErrTagExists = -423;
constexpr int kMdxErrTooManyTags = -424;  // more than kMdxMaxTags
constexpr int kMdxErrLocked = -425;       // index lock not obtained within the attempts
constexpr int kMdxErrIo = -426;           // read/write failed
constexpr int kMdxErrReadOnly = -427;     // write on a read-only handle
constexpr int kMdxErrTagName = -428;      // empty, too long (over 10) or invalid tag name
constexpr int kMdxErrKey = -429;          // key or filter expression unusable (parse error,
                                          // wrong type, key too long); see lastExprError()
constexpr int kMdxErrNoPosition = -430;   // cursor not on an entry
constexpr int kMdxErrNotFile = -445;      // a link, pipe, device or folder stands at the index or its journal

// rowsIndexed() of an index that does not record it.
constexpr std::uint32_t kMdxRowsUnknown = 0xFFFFFFFFu;
// rowsIndexed() of an index whose table is being rewritten (pack, zap): the next open
// rebuilds it unless the rewrite finished with a reindex.
constexpr std::uint32_t kMdxRowsRebuild = 0xFFFFFFFEu;

constexpr int kMdxMaxTags = 47;

// What a table looked like when its index was last brought in step with it: its size,
// the time of its last change and a checksum of its header. Any change of the table by
// a program that leaves the index alone changes one of them.
constexpr std::size_t kMdxStampBytes = 20;
using MdxTableStamp = std::array<char, kMdxStampBytes>;

struct TagDesc {
    std::string name;        // at most 10 characters; stored upper-case
    std::string keyExpr;     // dBASE expression
    std::string filterExpr;  // empty: every record
    bool unique = false;
    bool descending = false;
};

// Calls `visit` for every record of the table in record-number order (record numbers
// from 1); stops and returns the first non-zero result of `visit`, else 0 or its own
// negative error.
using RecordVisitor = std::function<int(std::uint32_t recno, const char* record)>;
using RecordSource = std::function<int(const RecordVisitor& visit)>;

struct MdxOptions {
    bool readOnly = false;
    int lockAttempts = 5;
    // Reads served from this handle's cache without the lock while the change counter
    // is unchanged (see Concurrency above). Off: every read takes the shared lock first,
    // for file systems that may answer a lock-free read of the header from a stale
    // client cache (network shares).
    bool lockFreeReads = true;
    // Each commit is synced to disk (journal first, then the index), for power loss.
    bool syncWrites = false;
    // Every writer of this index first holds a lock of the table that keeps other handles'
    // batches out (a row's, the append lock or the file lock, as the table layer does). A
    // writers' byte found held then belongs to one row's change, which ends soon unless the
    // system paused its process: it is waited for as long as the index keeps changing or
    // kWriterLockAttempts pass without a commit, not just lockAttempts. Off, another writer
    // may hold a batch for as long as it likes and is given up on after lockAttempts.
    bool writersLockRows = false;
    // Mdx::open returns with the shared hold its checks took still held (nothing read
    // again for the caller's next reads); the caller ends it with endRead().
    bool keepReadHold = false;
    // Evaluation context for keys and filters: the memo reader and the record count
    // (RECNO() is filled per record by the index).
    EvalContext context;
};

class Mdx;

// Information about one tag, valid until the next call that reloads the header.
struct TagInfo {
    TagDesc desc;
    char keyType = 'C';  // 'C', 'N', 'D'
    std::uint32_t keyLength = 0;
    std::uint32_t headerPage = 0;
};

class Mdx {
public:
    ~Mdx();
    Mdx(const Mdx&) = delete;
    Mdx& operator=(const Mdx&) = delete;

    // Creates (replacing) the index at `path` for a table of `layout`, with `tags`, and
    // fills it from `records` (may be empty for an empty table). On success *out holds
    // the open index. `tableBaseName` is the table's file name without folder or
    // extension (stored in the header).
    static int create(const std::string& path, std::string_view tableBaseName, const RecordLayout& layout,
                      const std::vector<TagDesc>& tags, const RecordSource& records, const MdxOptions& options,
                      std::unique_ptr<Mdx>* out);
    // Opens and checks an existing index. Tags whose expressions do not parse against
    // `layout` make the open fail with kMdxErrKey.
    static int open(const std::string& path, const RecordLayout& layout, const MdxOptions& options,
                    std::unique_ptr<Mdx>* out);

    const std::string& path() const { return path_; }
    bool readOnly() const { return options_.readOnly; }
    void setLockAttempts(int attempts) { options_.lockAttempts = attempts; }
    void setLockFreeReads(bool on) { options_.lockFreeReads = on; }
    // Record count for RECCOUNT() in keys and filters.
    void setRecordCount(std::uint32_t n) { options_.context.recCount = n; }
    void setMemoReader(decltype(EvalContext::memo) reader) { options_.context.memo = std::move(reader); }

    // Tags, in the order of the tag table. Re-reads the header when another handle
    // changed it. Returns the count, or a negative error.
    int tagCount();
    // The count of tags as this handle last read them, without a look at the file: for a
    // caller that has just opened the index (the open read them under its lock).
    int tagsAsRead() const { return static_cast<int>(tags_.size()); }
    const TagInfo& tagInfo(int tag) const { return tags_[static_cast<std::size_t>(tag)].info; }
    // Index of the tag named `name` ignoring case, or kMdxErrTagNotFound.
    int findTag(std::string_view name);
    const Expr& keyExpr(int tag) const { return *tags_[static_cast<std::size_t>(tag)].key; }
    const Expr* filterExpr(int tag) const { return tags_[static_cast<std::size_t>(tag)].filter.get(); }

    // The key of `record` on `tag`; *inTag false when the tag's filter excludes it.
    int keyForRecord(int tag, std::uint32_t recno, const char* record, std::string* key, bool* inTag);

    // Key maintenance for one record over every tag (filters applied).
    int addRecord(std::uint32_t recno, const char* record);
    int removeRecord(std::uint32_t recno, const char* record);
    int updateRecord(std::uint32_t recno, const char* oldRecord, const char* newRecord);
    // True (1) when adding `record` as `recno` (or changing it to this content) would put
    // a key into a unique tag that already holds it for another record; 0 when not;
    // negative on error. *tagOut gets the tag.
    int wouldDuplicate(std::uint32_t recno, const char* record, int* tagOut = nullptr);

    // Rebuilds every tag from `records` (and shrinks the file); the file is rewritten in
    // place under the exclusive lock, the whole old file saved in the journal first, so
    // every open handle stays on the one file and a crash leaves the old index or the new.
    int reindex(const RecordSource& records);
    // Adds a tag and builds it from `records`.
    int addTag(const TagDesc& tag, const RecordSource& records);

    // Holds the exclusive index lock across several calls (nesting counted).
    int beginWrite();
    int endWrite();
    // Holds the shared index lock across several reads (nesting counted): they then take
    // the lock and read the header once between them, not once each.
    int beginRead();
    int endRead();
    // While on, a block the cache lacks comes with a short run of its neighbours rather
    // than a whole run: for a few scattered descents (an open's checks), which ask for a
    // tree's upper levels (lying together at its end) and one leaf, and would otherwise
    // copy many blocks never asked for.
    void readShortRuns(bool on);
    // True when this handle caches more blocks than it keeps between operations; a
    // long batch ends (commits) and begins again then, so its memory stays bounded.
    bool holdsManyBlocks() const;

    // Change counter as last read from the file (changes on every write by anyone).
    std::uint32_t changeCounter() const { return counter_; }
    // Re-reads the counter under a shared lock; 0 or negative error.
    int refresh();
    // Rows of the table whose keys are all in the index, as last read from the header
    // (kMdxRowsUnknown when the file does not record it).
    std::uint32_t rowsIndexed() const;
    // The date of the last commit as last read from the header (bytes 44-46: year - 1900,
    // month, day), the stamp the table's header is compared with.
    void lastUpdate(std::uint8_t out[3]) const;
    // Sets the rows-indexed count written with the next commit; only under beginWrite().
    void setRowsIndexed(std::uint32_t rows);
    // The table's stamp as last read from the header; false when the index records none.
    bool tableStamp(MdxTableStamp* out) const;
    // The table's stamp as the file holds it now: a write transaction's commit may have set
    // it after this handle last read the header (setCommitHeadHook), without a new change
    // counter. The header kept here takes it too, unless it holds a change not yet written.
    bool rereadTableStamp(MdxTableStamp* out);
    // Sets the table's stamp written with the next commit (a commit follows even when no
    // key changed); only under beginWrite().
    void setTableStamp(const MdxTableStamp& stamp);
    void setSyncWrites(bool on) { options_.syncWrites = on; }
    // True when the open played back a journal left by a writer that died mid-commit.
    bool rolledBack() const { return rolledBack_; }
    // Full structural check of every tag (order, depth, counts, page ranges).
    int validate();
    // Parse error of the last kMdxErrKey.
    int lastExprError() const { return lastExprError_; }

    // Number of entries in a tag (walks the leaves); negative on error.
    long long entryCount(int tag);

    struct Impl;  // in MdxImpl.h
    struct TagState {
        TagInfo info;
        std::unique_ptr<Expr> key;
        std::unique_ptr<Expr> filter;
        std::uint32_t root = 0;
        std::uint32_t itemLength = 0;
        std::uint32_t maxItems = 0;
        // The character field the key is, when the key expression is just its name (its
        // key is then the field's bytes, as the expression gives them); -1 when not, -2
        // until first asked.
        mutable int plainCharField = -2;
    };

private:
    friend class MdxCursor;
    Mdx() = default;
    std::string path_;
    FileHandle file_;  // the index file
    MdxOptions options_;
    RecordLayout layout_;
    std::vector<TagState> tags_;
    std::uint32_t counter_ = 0;
    std::uint32_t generation_ = 0;  // bumped whenever the cache is dropped or a block changes
    int lockDepth_ = 0;
    bool lockExclusive_ = false;
    int lastExprError_ = 0;
    FileHandle journal_;  // the rollback journal, opened by the first write
    bool rolledBack_ = false;
    std::unique_ptr<Impl> impl_;
};

// A position in one tag. Cursors stay valid across writes by any handle: each move
// re-validates against the change counter and re-seeks its (key, record) when needed.
class MdxCursor {
public:
    MdxCursor(Mdx& index, int tag);

    int first();  // kMdxOk, kMdxEof (empty tag) or negative
    int last();   // kMdxOk, kMdxEof (empty tag) or negative
    int next();   // kMdxOk, kMdxEof or negative
    int prev();   // kMdxOk, kMdxBof or negative
    // Seeks `key` comparing its first cmpLen bytes (cmpLen 0 = whole key): kMdxFound on
    // the first matching entry, kMdxAfter on the next greater entry, kMdxEof past the end.
    int seek(std::string_view key, std::uint32_t cmpLen = 0);
    // Positions on the entry (key, recno) or, when absent, on the first entry after it:
    // kMdxFound, kMdxAfter, kMdxEof.
    int seekEntry(std::string_view key, std::uint32_t recno);

    bool eof() const { return state_ == State::Eof; }
    bool bof() const { return state_ == State::Bof; }
    bool positioned() const { return state_ == State::On; }
    std::uint32_t recno() const { return recno_; }
    const std::string& key() const { return key_; }
    int tag() const { return tag_; }
    const Mdx& index() const { return *index_; }

private:
    enum class State { None, On, Eof, Bof };
    friend class Mdx;
    // Takes the entry a walk stopped on (walk 0) and stamps the index's counters;
    // a walk that ran off the end (kMdxEof) leaves the cursor at Eof.
    int land(Mdx::Impl& im, const Mdx::TagState& t, int walk);
    Mdx* index_;
    int tag_;
    State state_ = State::None;
    std::string key_;
    std::uint32_t recno_ = 0;
    // Leaf position, valid while the index's change counter equals counter_.
    std::uint32_t counter_ = 0;
    std::uint32_t generation_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path_;  // (block, item) root..leaf
};

}  // namespace engine
