#pragma once
// Byte-range locks for tables, memo files and indexes.
//
// All locks are Linux open-file-description locks, so two handles on one file in one
// process exclude each other, and closing one handle leaves the other's locks alone.
// Every region lies far beyond any real file size (POSIX allows locks past the end of a
// file), so locks never stop a reader that does not lock at all.
//
// Regions, the same in every engine file (.dbf, .dbt, .mdx):
//   kLockBase + n        record n (n >= 1)
//   kLockBase            append/header lock: held while the record count changes
//   [kLockBase, +kLockSpan)  file lock: every record and the append lock at once
//   kOpenByte            every open handle holds it shared; a deny-all open holds it
//                        exclusively, so it is the "is this file in use" test
//   kWriteByte           every handle that may write holds it shared; a deny-write open
//                        holds it exclusively
//   kIndexByte           an index is read under a shared lock of this byte, and its file
//                        is written (a commit, a journal played back, a rebuild) only under
//                        an exclusive one, so no reader ever sees a half-written tree. It
//                        is held for one operation or one commit, never while its holder
//                        waits for anything else (but for the shared hold a writer inside a
//                        write transaction keeps from one change to the next until the
//                        transaction ends, see TxnKeeper in TxnInternal.h: a reader shares it).
//   kIndexWriterByte     an index's one writer holds it exclusively from its first change
//                        to its commit (possibly across many rows and other tables' work, and
//                        inside a write transaction until the transaction ends); readers
//                        never take it, so a long batch never stops them
#include <sys/types.h>

namespace engine {

constexpr off_t kLockBase = 0x40000000;
constexpr off_t kLockSpan = 0x3FFFFFF0;
constexpr off_t kOpenByte = 0x7FFFFFF0;
constexpr off_t kWriteByte = 0x7FFFFFF1;
constexpr off_t kIndexByte = 0x7FFFFFF2;
constexpr off_t kIndexWriterByte = 0x7FFFFFF3;

enum class LockResult { Ok, Busy, Error };

// One attempt to lock [start, start+len) shared or exclusive.
LockResult tryLock(int fd, off_t start, off_t len, bool exclusive);

// Up to `attempts` tries (at least one) with a short pause between them.
LockResult lockWithRetry(int fd, off_t start, off_t len, bool exclusive, int attempts);

// True when another open file description holds a lock on part of [start, start+len).
// Asks only (F_OFD_GETLK), so it works on a handle opened for reading.
bool lockHeldElsewhere(int fd, off_t start, off_t len);

// Releases [start, start+len); true on success.
bool unlockRange(int fd, off_t start, off_t len);

// Pause between two lock attempts, in milliseconds.
constexpr int kLockPauseMs = 20;

// Sleeps kLockPauseMs: the pause lockWithRetry makes between two attempts, for callers
// that decide themselves when to try again.
void pauseBeforeRetry();

// Attempts at a lock held only for one short operation (an index's kIndexByte): its holder
// never waits for anything while holding it, so it is always let go soon, but a holder the
// system pauses (a busy machine) may keep it for a few hundred milliseconds. Giving up after
// a caller's few attempts would then fail a read or a commit that simply had to wait.
constexpr int kShortLockAttempts = 250;  // five seconds

// Attempts at an index's writers' byte, counted from the last commit of the index, when its
// holder can only be another handle changing one row's keys (MdxOptions::writersLockRows):
// such a holder waits for nothing but kIndexByte (up to kShortLockAttempts) while it holds
// it, so a waiter gives up only when the index stayed unchanged for longer than that.
constexpr int kWriterLockAttempts = 2 * kShortLockAttempts;  // ten seconds without a commit

}  // namespace engine
