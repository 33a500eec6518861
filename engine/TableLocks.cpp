// Record, append and file locks of a table handle.
#include "engine/Handles.h"

#include "platform/DebugCheck.h"

using namespace engine::detail;
using engine::LockResult;

namespace engine::detail {

int lockRecord(DATA4* d, long rec) {
    if (rec < 1 || rec >= engine::kLockSpan) return err(d, e4parm);
    if (d->fileLocked || d->accessMode == OPEN4DENY_RW || d->locks.count(rec)) return 0;
    LockResult r = engine::lockWithRetry(d->file.get(), engine::kLockBase + rec, 1, true, d->cb->lockAttempts);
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
    LockResult r = engine::lockWithRetry(d->file.get(), engine::kLockBase, 1, true, d->cb->lockAttempts);
    if (r == LockResult::Ok) {
        took = true;
        return 0;
    }
    if (r == LockResult::Busy) return r4locked;
    return err(d, e4lock);
}

// Commits a held index batch, then drops every lock of the table. Returns the commit's
// error (recorded in the instance), or 0.
int releaseAll(DATA4* d) {
    // The current row is copied in while the lock still keeps it as it was read.
    takeRecord(d);
    int rc = endIndexBatch(d);
    // Rows gathered under the lock reached the file (or were given up) before it goes.
    TESS_DEBUG_CHECK(d->tailCount == 0);
    if (!d->locks.empty() || d->fileLocked || d->appendLocked)
        engine::unlockRange(d->file.get(), engine::kLockBase, engine::kLockSpan);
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
    LockResult r =
        engine::lockWithRetry(d->file.get(), engine::kLockBase, engine::kLockSpan, true, d->cb->lockAttempts);
    if (r == LockResult::Busy) return r4locked;
    if (r != LockResult::Ok) return err(d, e4lock);
    if (checkedCount(d) < 0) {
        // The file was cut under us (or its header is not the table's): no rows to lock.
        engine::unlockRange(d->file.get(), engine::kLockBase, engine::kLockSpan);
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
    LockResult r = engine::lockWithRetry(d->file.get(), engine::kLockBase, 1, true, d->cb->lockAttempts);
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
