#pragma once
// The restructure lock: the file DataPath + "update.now" ([Network] User, Computer, Domain,
// Process)
// exists while a restructure changes the quote tables. The quote database refuses saves and
// deletes while it is there, and a second restructure stays out.
//
// The process that made the file also holds a kernel lock on it for as long as it works, so a
// file left by a process that was killed can be told from a live one: a file written on
// this computer (its "Computer" is ours) that nobody holds any more, or whose process is gone
// (whatever account it ran as), is stale. The names in the file are anyone's to write: who
// holds the lock is asked of the kernel.
#include <string>

#include "platform/FileWrite.h"

// DataPath + "update.now".
std::string RestructureLockFile(const std::string& DataPath);

enum class TRestructureLockState {
    None,     // no lock file
    Held,     // a live process holds its kernel lock
    Foreign,  // nobody holds it: another computer's, a file this program did not write, or one
              // this account may not read; the quote database does not let it refuse changes
    Stale,    // left by a restructure of this computer that is gone
};
TRestructureLockState RestructureLockState(const std::string& DataPath);

// The user and computer named by the lock file (empty when unreadable).
struct TRestructureLockOwner {
    std::string User;
    std::string Computer;
};
TRestructureLockOwner RestructureLockOwner(const std::string& DataPath);

// The text the quote database shows when it refuses a change during a restructure, naming the
// holder of the lock as the kernel shows it (DescribeLockHolder).
std::string RestructureLockedText(const std::string& DataPath);

// Holds the lock for its lifetime: Acquire writes the file whole under a temporary name,
// takes the kernel lock on it and only then gives it its name, which fails when the name
// exists (so two machines cannot both take it, and nobody sees a file without its holder).
class TRestructureLock {
public:
    TRestructureLock() = default;
    ~TRestructureLock() { Release(); }
    TRestructureLock(const TRestructureLock&) = delete;
    TRestructureLock& operator=(const TRestructureLock&) = delete;

    // False (errno set) when the file exists or cannot be written.
    bool Acquire(const std::string& DataPath);
    // Deletes the file, then lets the kernel lock go.
    void Release();
    bool Held() const { return FFd.Valid(); }

private:
    std::string FFile;
    TOwnedFd FFd;  // its close lets the kernel lock go, so Release closes it after the delete
};

// Deletes what an Acquire cut short left under the temporary names ".update.now.xxxxxx"
// ("update.now.xxxxxx" from earlier versions) that no process is holding.
void RemoveAbandonedRestructureLockFiles(const std::string& DataPath);

// Deletes a lock file that RestructureLockState calls stale; true when it did.
bool ClearStaleRestructureLock(const std::string& DataPath);
