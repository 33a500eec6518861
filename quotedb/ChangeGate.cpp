#include "quotedb/ChangeGate.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "platform/WaitUntil.h"

namespace {

using TFolderKey = std::pair<unsigned long long, unsigned long long>;

// The folders whose gate this process holds exclusively, with the number of holders.
std::mutex& RegistryMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::map<TFolderKey, int>& ExclusiveHolds() {
    static auto* holds = new std::map<TFolderKey, int>();
    return *holds;
}

// 1: locked; 0: others hold it past the deadline; -1: the lock cannot be taken at all.
int LockUntil(int Fd, int Operation, TWaitClock::time_point Deadline) {
    const auto tryLock = [&] {
        int rc;
        do rc = ::flock(Fd, Operation | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        return rc == 0 ? TTry::Done : errno == EWOULDBLOCK ? TTry::Again : TTry::GiveUp;
    };
    switch (WaitUntil(Deadline, std::chrono::milliseconds(1), tryLock)) {
        case TWaitEnd::Done:
            return 1;
        case TWaitEnd::TimedOut:
            return 0;
        default:
            return -1;
    }
}

// Opens the gate file, creating it (with the folder's group, for the accounts that share the
// folder) when missing; never through a link, on the way to it either. flock needs no write
// access.
int OpenGateFile(const std::string& File, bool Writable) {
    if (Writable) {
        // The exclusive holder writes who it is into the file; when it may not write it (an
        // account that may only read it, a file with a second name) it still takes the lock,
        // without the record.
        const int fd = SafeOpenFile(File, kOpenReadWrite | kOpenCreate, nullptr, 0666);
        if (fd >= 0) return fd;
    }
    return SafeOpenFile(File, kOpenRead | kOpenCreate, nullptr, 0666);
}

}  // namespace

std::string ChangeGateHolder(const std::string& DataPath, std::string* Note) {
    const std::string folder = ExcludeTrailingPathDelimiter(LocatePath(NormalizePath(DataPath)));
    const std::string file = folder + "/" + kChangeGateName;
    const TOwnedFd queue(SafeOpenFolder(folder, nullptr));
    const TOwnedFd gate(SafeOpenFile(file, kOpenRead, nullptr));
    if (!queue.Valid() || !gate.Valid()) return "";
    // The record in the gate file is anyone's to write: the holder is whoever the kernel shows
    // holding the queue (or else the gate) exclusively, and the record only a claim.
    TKernelHolder holder = KernelLockHolder(queue.Get(), "", true);
    if (holder.Process == 0) {
        const TKernelHolder gateHolder = KernelLockHolder(gate.Get(), "", true);
        if (gateHolder.Shown) holder = gateHolder;
    }
    // Nobody this computer shows: free (a record left by a holder that was killed names
    // nobody), or held from another computer that shares the folder.
    if (!holder.Shown && TryFlock(queue.Get(), false) && TryFlock(gate.Get(), false)) return "";
    return DescribeLockHolder(holder, ReadHolderClaim(gate.Get()), Note);
}

std::string ChangeGateBusyText(const std::string& DataPath, std::string* Note) {
    const std::string file = IncludeTrailingPathDelimiter(NormalizePath(DataPath)) + kChangeGateName;
    const std::string holder = ChangeGateHolder(DataPath, Note);
    return file + " is held" + (holder.empty() ? std::string() : " by " + holder);
}

int ChangeGateWaitMs() {
    if (const char* text = std::getenv("TESS_CHANGE_GATE_WAIT_MS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 0 && value < 3600000) return static_cast<int>(value);
    }
    return 30000;
}

TGateResult TChangeGate::Acquire(const std::string& DataPath, bool Exclusive, int TimeoutMs) {
    Release();
    FProblem.clear();
    const std::string folder = ExcludeTrailingPathDelimiter(LocatePath(NormalizePath(DataPath)));
    auto unavailable = [&](const std::string& Why) {
        FProblem = Why;
        Release();
        return TGateResult::Unavailable;
    };
    std::string error;
    FQueueFd.Reset(SafeOpenFolder(folder, &error));
    if (!FQueueFd.Valid()) return unavailable(error);
    struct stat st {};
    if (::fstat(FQueueFd.Get(), &st) != 0) return unavailable(folder + ": " + std::strerror(errno));
    FDev = st.st_dev;
    FIno = st.st_ino;
    const TFolderKey key{FDev, FIno};
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        auto it = ExclusiveHolds().find(key);
        if (it != ExclusiveHolds().end() && it->second > 0) {
            // This process holds it exclusively already: its own work may go on.
            ++it->second;
            FQueueFd.Reset();
            FHeld = FExclusive = FReentered = true;
            return TGateResult::Held;
        }
    }
    const std::string file = folder + "/" + kChangeGateName;
    FGateFd.Reset(OpenGateFile(file, Exclusive));
    if (!FGateFd.Valid()) return unavailable("the file " + file + " cannot be opened: " + std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    const int mode = Exclusive ? LOCK_EX : LOCK_SH;
    int rc = LockUntil(FQueueFd.Get(), mode, deadline);
    // Whoever holds the queue exclusively is the one every change now waits for: it says who it
    // is in the gate file (only one can hold the queue so), and clears that before it lets go.
    if (rc > 0 && Exclusive) FWroteHolder = WriteHolderRecord(FGateFd.Get());
    if (rc > 0) rc = LockUntil(FGateFd.Get(), mode, deadline);
    if (rc < 0) return unavailable("the file " + file + " cannot be locked: " + std::strerror(errno));
    if (rc == 0) {
        Release();
        return TGateResult::Busy;
    }
    if (!Exclusive) {
        FQueueFd.Reset();  // the queue is passed; the gate is held
    } else {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        ++ExclusiveHolds()[key];
    }
    FHeld = true;
    FExclusive = Exclusive;
    return TGateResult::Held;
}

void TChangeGate::Release() {
    if (FHeld && FExclusive) {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        auto it = ExclusiveHolds().find({FDev, FIno});
        if (it != ExclusiveHolds().end() && --it->second <= 0) ExclusiveHolds().erase(it);
    }
    if (FWroteHolder && FGateFd.Valid() && !ClearHolderRecord(FGateFd.Get())) {
        // Only the record stays behind; the next exclusive holder writes over it.
    }
    FWroteHolder = false;
    // The gate goes before the queue: a waiting exclusive holder gets both in turn.
    FGateFd.Reset();
    FQueueFd.Reset();
    FHeld = FExclusive = FReentered = false;
}
