#pragma once
// A file that several programs, copies of a program or windows change (settings, the user's
// reports, the launcher's entries) is changed under a lock: take the lock, read the file
// afresh, apply the one change, replace the file whole (TFileReplacement), let go. Nothing
// another writer saved in between is lost, because no writer ever writes what it read before
// taking the lock.
//
// The lock is a kernel lock (an open-file-description lock) on a small companion file beside
// the target: "." + the target's name in lower case + ".lock" (lower case, so that two
// spellings of one name share one lock). The kernel drops the lock with the last descriptor,
// so a holder that died never blocks anyone; the companion file is never removed (removing
// it would let two writers lock two different files).
#include <string>

#include "platform/Exceptions.h"

// The lock could not be taken: the companion file cannot be made or opened, or another
// writer held the lock for longer than the wait allows.
class ESharedFileLockError : public Exception {
public:
    using Exception::Exception;
};

class TSharedFileLock {
public:
    // Waits up to TimeoutMs for the lock of the file Path; raises ESharedFileLockError with
    // words that name the file when it cannot have it. Locks of one file taken again on the
    // same thread while held (a change that calls another change of the same file) share the
    // one lock.
    explicit TSharedFileLock(const std::string& Path, int TimeoutMs = 15000);
    ~TSharedFileLock();
    TSharedFileLock(const TSharedFileLock&) = delete;
    TSharedFileLock& operator=(const TSharedFileLock&) = delete;

    // The companion file that carries the lock of Path.
    static std::string LockFileOf(const std::string& Path);

private:
    std::string FLockPath;
};
