#pragma once
// One exclusive lock per data folder for the operations that change its folders (a live or
// pocket restore, a restructure): each takes the lock before it touches anything and keeps
// it until its last rename is done, so two of them never interleave.
//
// The lock is a TLockFile on data root + "Hollimer.lock" (the file itself stays; only the
// lock matters). The kernel lets go of it when the holder's process ends, however it ends,
// so a killed run never leaves a stale lock behind. It is tied to the open file, so two
// holders in one process exclude each other as two processes do.
//
//     TDataFolderLock lock(DataRoot);
//     if (!lock.TryAcquire()) return hlAlreadyProcessing;   // someone else is at work
//     ... change the folders ...
//     // the destructor releases
#include <string>

#include "platform/Exceptions.h"
#include "platform/LockFile.h"

// The lock file could not be opened or created (the folder is missing or not writable).
class EDataFolderLockError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* kDataFolderLockName = "Hollimer.lock";

class TDataFolderLock {
public:
    // DataRoot: the data folder (with or without a trailing '/'); nothing is opened yet.
    explicit TDataFolderLock(const std::string& DataRoot);
    ~TDataFolderLock();  // releases the lock when held
    TDataFolderLock(const TDataFolderLock&) = delete;
    TDataFolderLock& operator=(const TDataFolderLock&) = delete;

    // Takes the lock without waiting: true when this object holds it now (also when it held
    // it already), false when another holder has it. Raises EDataFolderLockError when the
    // lock file cannot be opened.
    bool TryAcquire();
    // Tries for up to TimeoutMs milliseconds (polling), then answers as TryAcquire.
    bool Acquire(int TimeoutMs);
    void Release();
    bool Held() const { return FLock.Held(); }
    const std::string& FileName() const { return FLock.Path(); }

    // True when some holder (another process or object) has the lock of DataRoot now; takes
    // and drops it to find out, so the answer is only a snapshot.
    static bool IsLocked(const std::string& DataRoot);

private:
    TLockFile FLock;
};
