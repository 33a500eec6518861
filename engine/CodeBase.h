#pragma once
// The engine's public entry points: one engine instance (CODE4), open tables (DATA4),
// their fields (FIELD4), production indexes (INDEX4) and tags (TAG4), and parsed
// expressions (EXPR4). Only the table layer calls these.
//
// Conventions:
// - Field values, keys and names are raw 8-bit bytes, exactly as stored in the files.
// - Errors are negative codes (the e4... constants). An entry point that fails returns
//   the code (or a null handle) and records it in the instance, where
//   code4errorCode(cb, 0) reads and clears it. Nothing is ever printed and the process
//   is never ended.
// - Positive results are conditions, not errors: r4eof, r4bof, r4after, r4locked ...
// - Settings take a new value and return the previous one; pass -1 to only read it.
// - A changed record is written when the handle moves to another record, flushes,
//   unlocks or closes. A write to a record the handle has not locked takes that record's
//   lock for the duration of the write.
// - While a handle holds the file lock (d4lockAll, d4lockFile, d4lockAddAll) its index
//   changes are committed together when it unlocks, flushes or closes (and in slices
//   during a very long load). Rows it appends are gathered and reach the table in 64 KB
//   blocks (the first row of each block goes to the file at once, marked deleted past the
//   count, so a table that cannot grow refuses that append), all of them by the unlock,
//   flush or close, before the index commit.
//   Until then other handles see the rows that reached the table and read the index as
//   last committed; one that needs an index block it has not cached gets the locked code
//   (e4lock) after its attempts, as a writer does from the file lock. The handle itself
//   always sees its own changes. d4unlock, d4flush and d4close report a failed commit
//   or gathered rows that could not be written.
// - Reads: under the file lock (or an exclusive open) a scan reads 64 KB blocks. Without
//   a lock a scan (each read the record after the last) reads ahead in blocks growing to
//   64 KB: a row is then as fresh as the block read that brought it, at most 50 ms old,
//   and never older than a write through another handle of this process; a row the
//   handle has locked, and any read that is not the next row, comes from the file.
#include <cstdint>
#include "engine/ResultCodes.h"

struct CODE4;
struct DATA4;
struct FIELD4;
struct INDEX4;
struct TAG4;
struct EXPR4;

// Describes one field of a table to create; an entry with a null name ends the array.
struct FIELD4INFO {
    const char* name;
    int type;            // 'C' 'N' 'F' 'D' 'L' 'M' 'B' 'G'
    unsigned short len;  // ignored (fixed) for D, L, M, B, G
    unsigned short dec;
};

// Describes one index tag; an entry with a null name ends the array.
struct TAG4INFO {
    const char* name;
    const char* expression;
    const char* filter;         // null or empty: no filter
    short unique;               // r4unique (or e4unique / r4uniqueContinue) for unique keys, 0 otherwise
    unsigned short descending;  // r4descending for descending order, 0 otherwise
};

// Access modes
constexpr int OPEN4DENY_NONE = 0;
constexpr int OPEN4DENY_WRITE = 1;
constexpr int OPEN4DENY_RW = 2;

// Limits of a created table
constexpr int kMaxFields = 255;
constexpr int kMaxTags = 47;
constexpr int kMaxRecordLength = 32767;

// ---- engine instance -------------------------------------------------------------
CODE4* code4initP();
int code4initUndo(CODE4* cb);                 // closes every table of the instance, frees it
int code4errorCode(CODE4* cb, int newCode);   // returns the code, then sets newCode
int error4exitTest(CODE4* cb);                // the current error code (never exits)
int code4singleOpen(CODE4* cb, int value);    // 1: a file opens only once per instance
int code4lockAttempts(CODE4* cb, int value);  // tries per lock request (default 5)
int code4accessMode(CODE4* cb, int value);    // OPEN4DENY_NONE / _WRITE / _RW
int code4autoOpen(CODE4* cb, int value);      // open the production index with the table
int code4readOnly(CODE4* cb, int value);      // open tables read-only
int code4safety(CODE4* cb, int value);        // 1: create refuses to replace an existing file
int code4fileFlush(CODE4* cb, int value);     // 1: writes are synced to disk
int code4errOff(CODE4* cb, int value);        // nothing is ever shown; kept for callers
int code4errOpen(CODE4* cb, int value);       // 0: a file that cannot be opened gives r4noOpen, not e4open
int code4errTagName(CODE4* cb, int value);    // 0: d4tag of an unknown name records no error
int code4optStart(CODE4* cb);                 // read buffering where no stale read is possible
int code4optSuspend(CODE4* cb);
int code4optAll(CODE4* cb, int value);
int code4lock(CODE4* cb);  // group locks: nothing is queued, so these succeed
int code4unlock(CODE4* cb);
int code4lockClear(CODE4* cb);

// ---- tables --------------------------------------------------------------------
DATA4* d4open(CODE4* cb, const char* name);
// d4open with settings of this open's own, so opens on one instance (other threads, an
// open inside another) never see each other's: read-only when readOnly is set (or
// code4readOnly is), with accessMode (OPEN4DENY_*; -1: code4accessMode's).
DATA4* d4openWith(CODE4* cb, const char* name, int accessMode, bool readOnly);
DATA4* d4create(CODE4* cb, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags);
int d4close(DATA4* d);
int d4remove(DATA4* d);  // closes and deletes the table, memo and index files
int d4pack(DATA4* d);    // drops deleted rows and rebuilds the index
int d4zap(DATA4* d, long start, long count);
int d4memoCompress(DATA4* d);
// Puts back every table of the folder whose pack a kill or a power cut stopped (a pack still
// running elsewhere is left alone): 0, or the first failure's code.
int d4undoStoppedPacks(const char* folder);
int d4flush(DATA4* d);
int d4reindex(DATA4* d);
// Rebuilds the production index under the file lock (taken for the rebuild and given back,
// unless the handle held it already): the repair of a stale index. r4locked when the lock
// is busy or the handle holds row locks of its own (a write in progress); 0 or an error.
int d4indexRebuild(DATA4* d);
const char* d4alias(DATA4* d);
// 0 when the open found the production index current with the table, else
// r4indexCaughtUp or r4indexRebuilt (see above), a note for the caller's log, or
// r4indexStale: the index does not cover the table as it is now (another program changed
// the table), for the caller to rebuild (d4reindex under the file lock) or report. A
// seek answers e4indexStale when the row it lands on no longer carries the key sought, a
// seek that misses and a move in tag order that reaches the tag's end (d4skip, d4top,
// d4bottom) when rows were added without their keys, the current row kept; and d4open fails with e4indexMissing when the table's production index is not there.
int d4indexRepair(DATA4* d);
// Index entries naming a row past the table's end that walks and seeks passed over since
// the open (the table lost rows: a cut file, a repaired count). Such an entry is damage:
// it is skipped, never followed; a reindex or pack removes it.
long d4indexDamage(DATA4* d);
// How many whole checks of an index against its table's rows (the cost an index's record of
// its table spares an open and a seek that misses) this process has run; for tests.
std::uint64_t code4wholeIndexChecks();
// 0 when the open found the table's notes where its rows point, else the bits
// r4memoOtherFile and r4memoUnpointed (see ResultCodes.h). With r4memoOtherFile no note is
// written (e4memoConflict) while both files stand there: the other programs would not read
// it. With either bit d4memoCompress refuses (e4memoConflict): it would drop the notes.
int d4memoConflict(DATA4* d);
// The memo file the table reads its notes from, and the other one of r4memoOtherFile; ""
// when there is none.
const char* d4memoFile(DATA4* d);
const char* d4memoOtherFile(DATA4* d);
const char* d4fileName(DATA4* d);
CODE4* d4code(DATA4* d);

int d4top(DATA4* d);
int d4bottom(DATA4* d);
int d4skip(DATA4* d, long n);
int d4go(DATA4* d, long rec);
int d4goLow(DATA4* d, long rec, int goForWrite);
int d4goEof(DATA4* d);
int d4goBof(DATA4* d);
int d4eof(DATA4* d);
int d4bof(DATA4* d);
long d4recNo(DATA4* d);
long d4recCount(DATA4* d);
int d4recWidth(DATA4* d);
char* d4record(DATA4* d);
int d4changed(DATA4* d, int flag);  // -1 reads; 1 marks the record changed

int d4deleted(DATA4* d);
int d4delete(DATA4* d);
int d4recall(DATA4* d);
int d4appendBlank(DATA4* d);

int d4lock(DATA4* d, long rec);
int d4lockInternal(DATA4* d, long rec, int doUnlock, int lockType);
int d4lockAll(DATA4* d);
int d4lockAllInternal(DATA4* d, int doUnlock);
int d4lockAppend(DATA4* d);
int d4lockAddAll(DATA4* d);
int d4lockFile(DATA4* d);
int d4unlock(DATA4* d);

short d4numFields(DATA4* d);
FIELD4* d4field(DATA4* d, const char* name);
FIELD4* d4fieldJ(DATA4* d, short j);  // 1-based
int d4fieldNumber(DATA4* d, const char* name);

INDEX4* d4index(DATA4* d, const char* name);  // null or empty name: the production index
TAG4* d4tag(DATA4* d, const char* name);
TAG4* d4tagDefault(DATA4* d);
TAG4* d4tagNext(DATA4* d, TAG4* tag);  // null gives the first tag
TAG4* d4tagPrev(DATA4* d, TAG4* tag);
void d4tagSelect(DATA4* d, TAG4* tag);  // null selects record order
TAG4* d4tagSelected(DATA4* d);
int d4seek(DATA4* d, const char* key);
int d4seekN(DATA4* d, const char* key, short len);
int d4seekDouble(DATA4* d, double value);
int d4seekNext(DATA4* d, const char* key);
int d4seekNextN(DATA4* d, const char* key, short len);

// ---- indexes and tags ----------------------------------------------------------
INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags);  // null name: production index
int i4tagAdd(INDEX4* index, const TAG4INFO* tags);
int i4reindex(INDEX4* index);
int i4close(INDEX4* index);

const char* t4alias(TAG4* tag);
const char* t4exprCB(TAG4* tag);
const char* t4filterCB(TAG4* tag);  // null when the tag has no filter
int t4unique(TAG4* tag);            // 1 for a unique tag, 0 otherwise
int t4descending(TAG4* tag);        // 1 for a descending tag, 0 otherwise
int t4keyLen(TAG4* tag);
int t4type(TAG4* tag);  // 'C', 'N' or 'D'

// ---- fields --------------------------------------------------------------------
const char* f4name(FIELD4* f);
int f4type(FIELD4* f);
unsigned f4len(FIELD4* f);
int f4decimals(FIELD4* f);
int f4number(FIELD4* f);
char* f4ptr(FIELD4* f);  // the field's bytes in the record buffer
// The field's bytes in the current record, to read only, and not past the next move or
// change of the record: no copy of a record read in place is made for it, as f4ptr makes.
const char* f4bytes(FIELD4* f);
const char* f4str(FIELD4* f);  // the field's bytes, NUL-terminated copy
int f4int(FIELD4* f);
long f4long(FIELD4* f);
double f4double(FIELD4* f);
int f4double2(FIELD4* f, double* result);
int f4true(FIELD4* f);
int f4char(FIELD4* f);
unsigned f4memoLen(FIELD4* f);
const char* f4memoStr(FIELD4* f);  // NUL-terminated; embedded NULs are kept (use f4memoLen)
const char* f4memoPtr(FIELD4* f);

int f4assign(FIELD4* f, const char* value);
int f4assignN(FIELD4* f, const char* value, unsigned len);
int f4assignChar(FIELD4* f, int c);
int f4assignInt(FIELD4* f, int value);
int f4assignLong(FIELD4* f, long value);
int f4assignDouble(FIELD4* f, double value);
int f4assignField(FIELD4* to, FIELD4* from);
int f4blank(FIELD4* f);
int f4memoAssign(FIELD4* f, const char* value);
int f4memoAssignN(FIELD4* f, const char* value, unsigned len);

// ---- expressions ---------------------------------------------------------------
EXPR4* expr4parseLow(DATA4* d, const char* source, TAG4* tag);
void expr4free(EXPR4* e);
void expr4freeCB(EXPR4* e);
const char* expr4source(EXPR4* e);
int expr4type(EXPR4* e);  // 'C', 'N', 'D' or 'L'
int expr4len(EXPR4* e);
int expr4vary(EXPR4* e, char** result);  // evaluates on the current record; result length
double expr4double(EXPR4* e);
int expr4true(EXPR4* e);  // 1 true, 0 false, negative on error
DATA4* expr4data(EXPR4* e);

// ---- dates ---------------------------------------------------------------------
// date4init: text laid out as `picture` (C, Y, M, D positions) to CCYYMMDD in result
// (8 bytes, not terminated). A two-digit year takes century 19. Blanks stay blanks.
void date4init(char* result, const char* text, const char* picture);
// date4format: CCYYMMDD to the picture ("MM/DD/CCYY"), digits taken by position;
// result receives strlen(picture) bytes and a terminating NUL.
void date4format(const char* ccyymmdd, char* result, const char* picture);

void u4freeDefault(void* p);  // frees a parsed expression (EXPR4*) only
