// Record, append and file locks of a table handle.
#include "engine/Handles.h"

#include "platform/DebugCheck.h"

using namespace engine::detail;
using engine::LockResult;

namespace {

// Keeps a lock past its unlock while this thread's write transaction is open: the
// transaction's writer is the folder's only one, so the next change of the transaction
// finds it still held instead of taking it again. False when none is open.
bool keepForTransaction(DATA4* d) {
    d->keeper.d = d;
    return d->keeper.keepUntilEnd();
}

// Lets go of [from, to) of the lock region, but for the bytes the handle holds itself.
void unlockAllBut(DATA4* d, off_t from, off_t to) {
    const int fd = d->file.get();
    if (d->appendLocked && from == engine::kLockBase) from = engine::kLockBase + 1;
    for (long rec : d->locks) {
        const off_t at = engine::kLockBase + rec;
        if (at < from) continue;
        if (at > from) engine::unlockRange(fd, from, at - from);
        from = at + 1;
    }
    if (to > from) engine::unlockRange(fd, from, to - from);
}

}  // namespace

namespace engine::detail {

void TableKeeper::letGo() {
    if (!d->fileLocked && (whole || append))
        unlockAllBut(d, engine::kLockBase, whole ? engine::kLockBase + engine::kLockSpan : engine::kLockBase + 1);
    whole = false;
    append = false;
}

int lockRecord(DATA4* d, long rec) {
    if (rec < 1 || rec >= engine::kLockSpan) return err(d, e4parm);
    if (d->fileLocked || d->accessMode == OPEN4DENY_RW || d->locks.count(rec)) return 0;
    // Inside the file lock the transaction keeps: the row is locked already.
    LockResult r = d->keeper.whole ? LockResult::Ok
                                   : engine::lockAskingKept(d->file.get(), engine::kLockBase + rec, 1, true,
                                                            d->cb->lockAttempts, engine::TxnKeeper::Kind::Table);
    if (r == LockResult::Ok) {
        d->locks.insert(rec);
        return 0;
    }
    if (r == LockResult::Busy) return r4locked;
    return err(d, e4lock);
}

int lockAppendRegion(DATA4* d, bool& took) {
    took = false;
    if (d->fileLocked || d->appendLocked || d->accessMode == OPEN4DENY_RW || d->keeper.whole || d->keeper.append)
        return 0;
    LockResult r = engine::lockAskingKept(d->file.get(), engine::kLockBase, 1, true, d->cb->lockAttempts,
                                          engine::TxnKeeper::Kind::Table);
    if (r == LockResult::Ok) {
        // Inside a transaction the lock stays until it ends (the caller lets go of only what
        // it took).
        if (keepForTransaction(d))
            d->keeper.append = true;
        else
            took = true;
        return 0;
    }
    if (r == LockResult::Busy) return r4locked;
    return err(d, e4lock);
}

// Commits a held index batch, then drops every lock of the table (inside a write
// transaction the file lock and the append lock stay, kept until it ends). Returns the
// commit's error (recorded in the instance), or 0.
int releaseAll(DATA4* d) {
    // The current row is copied in while the lock still keeps it as it was read.
    takeRecord(d);
    int rc = endIndexBatch(d);
    // Rows gathered under the lock reached the file (or were given up) before it goes.
    TESS_DEBUG_CHECK(d->tailCount == 0);
    if ((d->fileLocked || d->keeper.whole) && keepForTransaction(d)) {
        d->keeper.whole = true;
        d->keeper.append = false;
    } else if (d->keeper.append && keepForTransaction(d)) {
        // The rows' locks go (another handle may write one of them next), the append lock stays.
        if (!d->locks.empty()) engine::unlockRange(d->file.get(), engine::kLockBase + 1, engine::kLockSpan - 1);
        d->appendLocked = false;
    } else if (!d->locks.empty() || d->fileLocked || d->appendLocked || d->keeper.whole || d->keeper.append) {
        engine::unlockRange(d->file.get(), engine::kLockBase, engine::kLockSpan);
        d->keeper.whole = false;
        d->keeper.append = false;
    }
    d->locks.clear();
    d->fileLocked = false;
    d->appendLocked = false;
    dropBuffer(d);
    return rc;
}

}  // namespace engine::detail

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
    // Kept from this transaction's last change of the table, the lock is held already, and
    // nothing changed the table since it was checked under it: every other handle, of this
    // process or another, must take it to write, and this one knows its own changes.
    const bool kept = d->keeper.whole;
    LockResult r = kept ? LockResult::Ok
                        : engine::lockAskingKept(d->file.get(), engine::kLockBase, engine::kLockSpan, true,
                                                 d->cb->lockAttempts, engine::TxnKeeper::Kind::Table);
    if (r == LockResult::Busy) return r4locked;
    if (r != LockResult::Ok) return err(d, e4lock);
    if (!kept && checkedCount(d) < 0) {
        // The file was cut under us (or its header is not the table's): no rows to lock.
        engine::unlockRange(d->file.get(), engine::kLockBase, engine::kLockSpan);
        d->keeper.whole = false;
        d->keeper.append = false;
        d->locks.clear();
        d->appendLocked = false;
        return e4data;
    }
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
    LockResult r = d->keeper.whole || d->keeper.append
                       ? LockResult::Ok
                       : engine::lockAskingKept(d->file.get(), engine::kLockBase, 1, true, d->cb->lockAttempts,
                                                engine::TxnKeeper::Kind::Table);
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
