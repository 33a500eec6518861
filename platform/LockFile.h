#pragma once
// Kernel locks (flock) on a file or folder that say "someone is at work here": a run, a
// restore, a conversion. The kernel lets go of such a lock when the holder's process ends,
// however it ends, so a holder that died never blocks anyone; the file itself stays.
//
// A lock on a file guards whatever the file's name stands for only while the name still leads
// to the locked file. Anyone who may write the folder may remove or replace the file, while a
// holder is at work too, and a lock on the new file would not exclude the old one's holder. So
// a holder proves, after the lock is taken, that the name leads to the file it locked (else it
// lets go and locks again), and marks its folder while it holds (an open-file read lock on the
// folder, at a place of its own for each lock file's name): a second holder that finds another
// mark there keeps out, even when the file it locked is not the first holder's any more.
//
// A lock file may carry its holder's record (user, computer, process), written once the lock
// is taken and cleared before it is let go. Anyone in the group can write that record, so it
// is only a claim: who holds a lock is asked of the kernel (/proc/locks gives the process that
// holds it, /proc/<pid> its account and program), and a record is shown only where the kernel
// cannot name the holder (a process of another computer on a shared folder). TSharedFileLock
// (platform/SharedFileLock.h) is the other kind: a short wait for the right to change one
// shared file.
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

// What a holder record says of whoever wrote it (the "User=", "Computer=" and "Process=" lines
// of the lock files, the "[Network]" keys of a restructure's lock).
struct THolderClaim {
    std::string User;
    std::string Computer;
    long Process = 0;  // 0 when the record names none
    bool Empty() const { return User.empty() && Computer.empty() && Process == 0; }
};
// The claim in the record at the start of Fd ("User=...\nComputer=...\nProcess=...\n").
THolderClaim ReadHolderClaim(int Fd);
// This process's record, as WriteHolder writes it.
std::string HolderRecordText();
// Replaces the content of the lock file open at Fd with this process's record; false (errno set)
// when the file could not be written.
bool WriteHolderRecord(int Fd);
// Empties the lock file open at Fd of the record WriteHolderRecord wrote; false (errno set) when
// it could not.
bool ClearHolderRecord(int Fd);

// The holder of a kernel lock on one file, as this computer's kernel shows it.
struct TKernelHolder {
    bool Shown = false;   // the kernel shows a lock on the file
    long Process = 0;     // the process holding it; 0 when the kernel does not name it
    std::string User;     // the account that process runs as (its number when it has no name)
    std::string Program;  // the process's program name
};
// The first holder of a lock on the file Name in the folder DirFd (DirFd itself when Name is
// empty; a link is not followed) that /proc/locks shows: flock locks only, or every kind
// (open-file and record locks too) when AnyKind; exclusive ones only when ExclusiveOnly. A
// process the kernel names comes before one it does not.
TKernelHolder KernelLockHolder(int DirFd, const std::string& Name, bool ExclusiveOnly, bool AnyKind = false);

// The holder in words. Named by the kernel: "user <u> on computer <this computer>, process <p>
// (<program>)" - the claim adds nothing then, and one that names another user or process is
// not believed (*Note, when given, gets a line for the log that says so). Shown but not named:
// "a process on this computer". Not shown at all (the lock is held from another computer):
// "a process on another computer", followed by the claim as a claim when it names another
// computer (", which says it is user <u> on computer <c>, process <p>").
std::string DescribeLockHolder(const TKernelHolder& Holder, const THolderClaim& Claim, std::string* Note = nullptr);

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
    // it already), false when another holder has it - on the file at Path, or on one that was
    // at Path when it was locked and has been removed or replaced since. An account that may
    // only read the file still locks it. Raises ELockFileError, naming the file, when it
    // cannot be opened or locked, or was replaced at every try.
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
    // Whoever holds the lock file Path, in words (DescribeLockHolder), from what the kernel
    // shows; "a process whose lock file was removed or replaced" for a holder whose file is
    // no longer at Path; empty when nobody holds it, whatever record the file keeps.
    static std::string HolderOf(const std::string& Path);

private:
    std::string FPath;
    std::string FWhat;
    TKind FKind;
    TOwnedFd FFd;
    TOwnedFd FFolderFd;  // the folder that holds the lock file, with this holder's mark
    bool FWroteHolder = false;
};
