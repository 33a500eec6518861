#pragma once
// The handles behind the engine's interface (CodeBase.h) and the routines its units share:
// for the engine's own sources only. Callers see the handles as opaque pointers.
//
// The units, one concept each:
//   CodeBase.cpp          the engine instance and its settings
//   TableFiles.cpp        the table's files on disk: companion names, swapping in new files
//   TableOpen.cpp         open, create, close and remove
//   RecordIo.cpp          the record count, reading and writing rows, gathered appends
//   TableNavigation.cpp   moving between rows, in record or tag order
//   TableRows.cpp         writing the current row with its keys, appending, deleting
//   TableLocks.cpp        record, append and file locks
//   TableFields.cpp       field values and memos
//   TableIndexes.cpp      the production index: batches, tags, seeks, repair at open
//   TableMaintenance.cpp  pack, zap and memo compress
//   ExprHandles.cpp       expressions over the current row
//   Dates.cpp             date pictures
#include "engine/CodeBase.h"
#include "engine/Dbf.h"
#include "engine/Dbt.h"
#include "engine/Expr.h"
#include "engine/FileIo.h"
#include "engine/Locks.h"
#include "engine/Mdx.h"
#include "engine/TxnInternal.h"
#include "engine/WriteTxn.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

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
    std::vector<std::unique_ptr<DATA4>> tables;  // every open table; closing one frees it
};

struct FIELD4 {
    DATA4* data = nullptr;
    int index = 0;  // 0-based
    engine::FieldDesc desc;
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
    // The numeric field the whole expression is (its key is the field's value): its index,
    // -1 when the expression is anything else, -2 until first looked at (see keyAnswers).
    int wholeField = -2;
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

namespace engine::detail {
// The file lock or the append lock a table handle keeps inside a write transaction from its
// first change to the transaction's end (TableLocks.cpp), instead of taking it and letting
// go of it for every change.
struct TableKeeper final : engine::TxnKeeper {
    TableKeeper() : TxnKeeper(Kind::Table) {}
    DATA4* d = nullptr;
    bool whole = false;   // the file lock's region held for the transaction
    bool append = false;  // the append lock held for the transaction
    void letGo() override;
};
}  // namespace engine::detail

struct DATA4 {
    CODE4* cb = nullptr;
    std::string fileName;  // as opened
    std::string alias;
    engine::FileHandle file;  // the table file
    bool readOnly = false;
    int accessMode = OPEN4DENY_NONE;
    engine::DbfHeader hdr;
    std::vector<std::unique_ptr<FIELD4>> fields;
    std::vector<char> rec;     // current record (+ NUL)
    std::vector<char> oldRec;  // the current record as stored (unused by a read-only handle: see storedBytes)
    // The current row where it lies in the rows' mapping or in the read-ahead block (buf),
    // while it is only read: rec and oldRec then hold nothing of it until takeRecord copies it
    // in (see goRecord). The block is refilled only after the row is taken.
    const char* recView = nullptr;
    long recNo = 0;
    // A seek that landed on row keyRec under the file lock while the index was proven in
    // step with the table (keysInStep) did not read the row: the key it found (keyFound)
    // answers reads of the tag's whole-expression field keyField as long as the row is only
    // viewed (recView) and nothing here wrote the table since.
    long keyRec = 0;
    int keyField = -1;
    std::string keyFound;
    // writesNow + 1 when this lock hold compared the table's stamp with the one its index
    // recorded (once a hold: 0 until then), and whether they were the same. Both go with
    // the lock (see dropBuffer).
    std::uint64_t keysCheckedAt = 0;
    bool keysInStep = false;
    bool eof = true;
    bool bof = true;
    bool changed = false;
    std::set<long> locks;
    bool fileLocked = false;
    bool appendLocked = false;
    bool keysPending = false;  // the current record was appended; its keys go in on its first write
    long hiddenAppend = 0;     // a row this handle appended, stored marked deleted until its first write
    bool indexBatch = false;   // the index's write lock is held across rows (see beginIndexBatch)
    int indexRepair = 0;       // what the open found about the index (d4indexRepair)
    long indexDamage = 0;      // index entries of rows past the table's end passed over (d4indexDamage)
    // The table's stamp (see tableStampOf) last found in step with the index by a whole
    // check on this handle, which may not write it into the index (a read-only handle).
    engine::MdxTableStamp trustedStamp{};
    bool stampTrusted = false;
    // The stamp tableStampOf last read from the file, with the file's attributes then and
    // whether its time of change was settled (see there).
    struct StampSeen {
        std::uint64_t ino = 0, size = 0, modified = 0, changed = 0;
        engine::MdxTableStamp stamp{};
        bool settled = false;
    } stampSeen;
    std::unique_ptr<engine::MemoFile> memo;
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
    // Runs of records read at random under the file lock, by run number (see readRecord):
    // valid while the lock is held and no handle of this process has written the file.
    std::unordered_map<std::size_t, char*> runs;    // by run number
    std::vector<std::unique_ptr<char[]>> runSlabs;  // the runs' memory, many runs a piece
    std::size_t runSlabUsed = 0;                    // runs handed out of the last slab
    std::size_t runSlabRuns = 0;                    // runs the last slab holds (slabs double, from one run)
    std::size_t runBytes = 0;                       // bytes the runs hold
    std::uint64_t abortsSeen = 0;                   // engine::txnAborts() when the count was last read from the file
    std::uint64_t runWrites = 0;                    // *writes when the runs were last known current
    // The rows of a table too large for runs, mapped from the file once a lock reads many
    // of them at random (see readRecord); dropped with the runs.
    engine::FileMapping rowMap;
    long mapReads = 0;      // random reads since the runs were last dropped, toward mapping
    long aheadRecords = 0;  // size of the next read-ahead; grows while a scan runs
    // Rows appended under the file lock (or a deny-all open) whose values and count are
    // not yet written: rows tailFirst .. tailFirst + tailCount - 1, counted in
    // hdr.recordCount. They reach the file together (see flushAppends).
    std::vector<char> tail;
    long tailFirst = 0;
    long tailCount = 0;
    long tailOnFile = 0;                 // the first of them already on file past the count, marked deleted
    bool appendsLost = false;            // gathered rows failed to reach the file; their keys must go
    bool memoFields = false;             // the table has memo fields (only they keep memo state)
    bool memosHeld = false;              // a memo field has loaded or changed text since the row was made current
    int memoConflict = 0;                // what the open found about the notes (d4memoConflict)
    std::string memoOther;               // the other memo file of r4memoOtherFile
    engine::detail::TableKeeper keeper;  // last: gone (unregistered) before the file and its locks close
};

namespace engine::detail {

// Records an error in the instance (conditions are not errors) and answers it.
inline int setError(CODE4* cb, int code) {
    if (cb && code < 0) cb->errorCode = code;
    return code;
}

inline int err(DATA4* d, int code) { return setError(d ? d->cb : nullptr, code); }

inline std::uint32_t recLen(const DATA4* d) { return d->hdr.recordLength; }

// The current record's bytes, to read (not to keep: navigation replaces them).
inline const char* recordBytes(const DATA4* d) { return d->recView ? d->recView : d->rec.data(); }
// The current record as stored (what its index entries were made from), to read. A read-only
// handle never changes its record buffer, so the buffer is the row as stored: a scan does not
// copy every row twice.
inline const char* storedBytes(const DATA4* d) {
    return d->recView ? d->recView : d->readOnly ? d->rec.data() : d->oldRec.data();
}
// Copies a row still only viewed in the mapping into the record buffers, before anything
// writes to them or the mapping goes.
inline void takeRecord(DATA4* d) {
    if (!d->recView) return;
    std::memcpy(d->rec.data(), d->recView, d->hdr.recordLength);
    std::memcpy(d->oldRec.data(), d->recView, d->hdr.recordLength);
    d->recView = nullptr;
}

inline std::uint64_t recOffset(const DATA4* d, long rec) {
    return d->hdr.headerLength + static_cast<std::uint64_t>(rec - 1) * d->hdr.recordLength;
}

// No other handle can change the table: we hold it exclusively or hold its file lock.
inline bool soleWriter(const DATA4* d) {
    return d->fileLocked || d->accessMode == OPEN4DENY_WRITE || d->accessMode == OPEN4DENY_RW;
}

// Appends are gathered while no other handle may write or read the rows in between.
inline bool gathersAppends(const DATA4* d) { return d->fileLocked || d->accessMode == OPEN4DENY_RW; }

// The rows the file holds (hdr.recordCount less the gathered rows not yet written).
// The writes of every handle here to the table, and every write transaction dropped since
// (whose rows were read and are no longer there): what was read before it moves is stale.
inline std::uint64_t writesNow(const DATA4* d) {
    return d->writes->load(std::memory_order_relaxed) + (engine::txnAborts().load(std::memory_order_relaxed) << 40);
}

inline long fileCount(const DATA4* d) {
    return d->tailCount ? d->tailFirst - 1 : static_cast<long>(d->hdr.recordCount);
}

// The gathered row `rec` in memory, or null when the row is in the file.
inline char* tailRow(DATA4* d, long rec) {
    return (rec >= d->tailFirst && rec < d->tailFirst + d->tailCount)
               ? d->tail.data() + static_cast<std::size_t>(rec - d->tailFirst) * d->hdr.recordLength
               : nullptr;
}

inline void blankRecord(std::vector<char>& r) {
    std::fill(r.begin(), r.end() - 1, ' ');
    r.back() = 0;
}

// True (and e4parm recorded) while this thread has a write transaction open: packs, zaps,
// memo compresses and index builds rewrite whole files under their own undo, which a
// transaction holding changes in memory would defeat; they run between transactions.
inline bool inTransactionRefused(DATA4* d) {
    if (engine::WriteTxn::open()) {
        err(d, e4parm);
        return true;
    }
    return false;
}

// True (and the error recorded) when the handle may not write.
inline bool readOnlyRefused(DATA4* d) {
    if (d->readOnly) {
        err(d, e4readOnly);
        return true;
    }
    return false;
}

// ---- the table's files (TableFiles.cpp) ----
bool fileExists(const std::string& path);
// Splits "dir/Base.ext" into "dir/Base" and ".ext" (ext empty when there is none).
void splitExt(const std::string& path, std::string& base, std::string& ext);
// The companion file (memo, index) of a table: base + ext in the case of the table's own
// extension, then lower and upper case, then any case found in the folder.
std::string companion(const std::string& table, const char* lowerExtension);
// The companion's first spelling (the case of the table's extension) when a plain file
// stands there, one a writer may open (no second name); "" otherwise. One call, no open.
std::string plainCompanion(const std::string& table, const char* lowerExtension, bool writable);
// An existing file of this name, its last component matched ignoring case when the exact
// spelling is missing (tables are named several ways by their callers).
std::string existingSpelling(const std::string& path);
std::string baseName(const std::string& path);
std::string withDbfExt(const char* name);
// A temporary name beside `path`, unique to this process.
std::string tempName(const std::string& path);
// One rename of a swap (from empty: remove `to`).
struct SwapStep {
    std::string from;
    std::string to;
};
// Carries out the swap note beside `table`, if any: 0, or e4rename/e4remove when a step
// fails (the note stays for the next open).
int finishSwap(const std::string& table);
// Writes a whole new file (created or emptied first) and syncs it: 0, e4create or e4write.
int writeNewFile(const std::string& path, const void* data, std::size_t size, mode_t mode);
// Writes the note for `steps` (complete, synced) and carries it out.
int swapIn(const std::string& table, const std::vector<SwapStep>& steps);

// Puts back a table whose pack was stopped part way, from the undo file the pack left
// beside it ("<table>.undo"), and rebuilds its production index from the rows put back
// (through `holder`, a handle that holds the table to itself, or else one of its own). 0 when
// there was nothing to undo or it is undone; a pack in progress elsewhere is left alone;
// e4write (the undo file stays) when the table cannot be written back, e4lock or e4access
// (the same) when the table is in use and its index cannot be rebuilt now.
int undoStoppedPack(const std::string& table, DATA4* holder = nullptr);
// The same for every table of `folder` with an undo file beside it (what the next program
// to open the folder does before anything reads). 0, or the first failure.
int undoStoppedPacksIn(const std::string& folder);

// ---- rows in the file (RecordIo.cpp) ----
// Appended rows are written together once they fill a block this large.
constexpr std::size_t kAppendBlockBytes = 65536;
// The record count as committed by every handle.
long refreshCount(DATA4* d);
// The record count read under a lock before a write: -1 (and e4data) when the header is
// not this table's any more or the file is shorter than the count and header say.
long checkedCount(DATA4* d);
// The record count: ours while no other handle can change it, else the file's.
long liveCount(DATA4* d);
int writeHeaderCount(DATA4* d);
// The count of writes to this file shared by every handle of the process on it.
std::shared_ptr<std::atomic<std::uint64_t>> writeCountFor(int fd);
// The same for a file whose status was just taken (an open has it already).
std::shared_ptr<std::atomic<std::uint64_t>> writeCountFor(const struct stat& st);
// Called after every change this handle makes to the table file.
void noteTableWrite(DATA4* d);
void dropBuffer(DATA4* d);
// Record `rec` where it lies in the rows' mapping under the file lock, to read in place;
// null when it is not there (readRecord then copies it from wherever it is).
const char* viewRecord(DATA4* d, long rec);
int readRecord(DATA4* d, long rec, char* out);
// As readRecord; a record served from the read-ahead block (or read into it now) is pointed
// at there (*view) rather than copied to out, for the current row (see goRecord).
int readRecordOrView(DATA4* d, long rec, char* out, const char** view);
int writeRecordBytes(DATA4* d, long rec, const char* bytes);
// Writes the gathered appends and then the count; on failure the rows are given up.
int flushAppends(DATA4* d);
// Every row in record order, for the index's builders.
engine::RecordSource recordSource(DATA4* d);

// ---- the current row (TableRows.cpp) ----
// Writes the changed current record with its memos and keys (the record lock taken for
// the write when the handle lacks it); adds the keys of an appended row left unchanged.
int flushRecordNow(DATA4* d);
// Writes the current record when it was changed (or owes its keys): a scan steps through
// many rows it never changes, and asks at every step.
inline int flushRecord(DATA4* d) { return d->changed || d->keysPending ? flushRecordNow(d) : 0; }

// ---- navigation (TableNavigation.cpp) ----
// Makes record `rec` current (1..count); the previous record is written first.
int goRecord(DATA4* d, long rec);
// Stands at end of file (r4eof), after writing the current record.
int goEofState(DATA4* d);
// Places the tag cursor on the current record's entry (or where it would be).
int positionCursor(DATA4* d, TAG4* t, int* where);
// Makes the record of the cursor's entry current, passing over entries of lost rows in
// the direction of travel (dir > 0 forwards).
int goCursor(DATA4* d, int dir = 1);

// ---- locks (TableLocks.cpp) ----
int lockRecord(DATA4* d, long rec);
// The append lock for one append; `took` tells whether this call took it.
int lockAppendRegion(DATA4* d, bool& took);
// Commits a held index batch, then drops every lock of the table.
int releaseAll(DATA4* d);

// ---- fields and memos (TableFields.cpp) ----
void resetMemos(DATA4* d);
// The field of `t` whose value its keys are (a plain numeric field of up to 20 digits), or -1.
int keyAnswers(DATA4* d, TAG4* t);
std::uint32_t memoBlock(const char* p);
void putMemoBlock(char* p, std::uint32_t block);
std::string_view trimmed(const char* p, std::size_t n);
// A decimal number as dBASE stores it: optional sign, digits, optional point and digits.
bool parseNumber(std::string_view t, double& out);
// The text of `value` with `dec` decimals, without any locale.
std::string formatNumber(double value, int dec);

// ---- the production index (TableIndexes.cpp) ----
int mapMdx(int rc);
int beginIndexBatch(DATA4* d);
int endIndexBatch(DATA4* d);
int boundIndexBatch(DATA4* d);
// Before a change to the whole index or table: refuses on a read-only handle, writes the
// current row and commits the handle's index batch. 0 or the engine code.
int settleWrites(DATA4* d);
// The tag handles made again from the index; justOpened: the index was opened right before
// and its tags are as it read them (no second look at the file).
void rebuildTags(DATA4* d, bool justOpened = false);
void configureMdx(DATA4* d);
int writeProductionFlag(DATA4* d, bool on);
bool hasUniqueTag(const DATA4* d);
std::vector<engine::TagDesc> tagDescs(const TAG4INFO* tags);
// With keepReadHold the index comes open under the shared hold its open's checks took (see
// MdxOptions::keepReadHold), which catchUpIndex and checkIndexCoverage take over through
// `held` (each ends it before writing, and sets *held false once it is ended).
int openIndexFor(DATA4* d, const std::string& path, bool keepReadHold = false);
int catchUpIndex(DATA4* d, bool* held = nullptr);
int checkIndexCoverage(DATA4* d, bool* held = nullptr);
// The table's stamp as it is now (its size, last change and header checksum); false when
// the file cannot be read.
bool tableStampOf(DATA4* d, engine::MdxTableStamp* out);
// Writes the table's present stamp with the index's commit under way (inside its
// beginWrite): the index is in step with every write of the table made so far.
void noteTableStamp(DATA4* d, engine::Mdx* mdx);
// Commits the table's present stamp to the index after the whole index was built anew.
int stampRebuiltIndex(DATA4* d);
// Builds the table's index anew from its rows and stamps it (stampRebuiltIndex). Where
// syncing is on, everything it wrote is on the disk when it returns 0: the rebuild, the stamp,
// and the index's journal made void after them. 0 or a negative code.
int rebuildIndexSynced(DATA4* d);
// At open of a table whose index was attached again: the whole index against the rows.
// 0, or r4indexStale when they differ.
int checkIndexWhole(DATA4* d);
// True when an index file made for this table stands beside it (its header names the
// table), though the table's header does not mark it as attached.
bool detachedIndexBeside(const std::string& table);
// At open, after the cheaper checks: 0, or r4indexStale when the table changed outside
// and its keys no longer match the index.
int checkStampAtOpen(DATA4* d);
// The keys of the rows the index must cover, read under its read hold, whatever its stamp
// of the table says (the count of rows changed since it last counted them): 0,
// r4indexStale or an error. The count is the handle's as last read.
int checkRowsCovered(DATA4* d);
// After a seek found nothing, or a walk in tag order reached the tag's end: whether the
// index may be trusted for that answer. 0, or
// e4indexStale when the table changed outside and its keys no longer match the index.
int checkMissTrusted(DATA4* d);

// ---- expressions (ExprHandles.cpp) ----
engine::EvalContext evalContext(DATA4* d);

// ---- open and close (TableOpen.cpp) ----
int closeData(DATA4* d, bool flush);

}  // namespace engine::detail
