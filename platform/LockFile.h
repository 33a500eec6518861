#pragma once
// Kernel locks (flock) on a file or folder that say "someone is at work here": a run, a
// restore, a conversion. The kernel lets go of such a lock when the holder's process ends,
// however it ends, so a holder that died never blocks anyone; the file itself stays (removing
// it would let two holders lock two different files).
//
// A lock file may carry its holder's record (user, computer, process), written once the lock
// is taken and cleared before it is let go, so that whoever finds the lock taken can say who
// has it. TSharedFileLock (platform/SharedFileLock.h) is the other kind: a short wait for
// the right to change one shared file.
#include <string>

#include "platform/Exceptions.h"
#include "platform/FileWrite.h"

// The lock file could not be opened or locked for a reason other than another holder.
class ELockFileError : public Exception {
public:
    using Exception::Exception;
};

// Tries the flock on Fd without waiting (again after a signal): true when taken; false
// with *Error = EWOULDBLOCK when another holder has it, or another errno when the lock
// could not be tried.
bool TryFlock(int Fd, bool Exclusive, int* Error = nullptr);

class TLockFile {
public:
    enum class TKind {
        File,   // a file, created when missing (never through a link)
        Folder  // a folder that must exist
    };
    // Path: the lock file (or folder); What names it in errors ("lock file", "conversion
    // lock"). Nothing is opened yet.
    explicit TLockFile(std::string Path, TKind Kind = TKind::File, std::string What = "lock file");
    ~TLockFile();  // lets go of the lock when held
    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;

    // Takes the lock without waiting: true when this object holds it now (also when it held
    // it already), false when another holder has it. An account that may only read the file
    // still locks it. Raises ELockFileError, naming the file, when it cannot be opened or
    // locked.
    bool TryAcquire();
    // Tries for up to TimeoutMs milliseconds, then answers as TryAcquire.
    bool Acquire(int TimeoutMs);
    // Clears the holder record this object wrote, then lets go of the lock.
    void Release();
    bool Held() const { return FFd.Valid(); }
    const std::string& Path() const { return FPath; }

    // Writes this process's holder record into the held lock file. Best effort: the lock
    // holds without it; false when it could not be written.
    bool WriteHolder();
    // The record of whoever holds the lock file Path, in words ("user <u> on computer <c>,
    // process <p>"); empty when the file holds none or cannot be read.
    static std::string HolderOf(const std::string& Path);

private:
    std::string FPath;
    std::string FWhat;
    TKind FKind;
    TOwnedFd FFd;
    bool FWroteHolder = false;
};
