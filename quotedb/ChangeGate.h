#pragma once
// The change gate of a data folder. Every change the quote database makes holds it shared
// from its first check to its last write; a backup while it copies the tables, a restore
// while it swaps the folder and a restructure while it rebuilds hold it exclusively. So a
// backup never copies a save half made, and a restore or restructure never starts under a
// save that has begun.
//
// Two kernel locks (flock) make it, both let go by the kernel however their holder ends:
// the gate itself on DataPath + "Changes.lock", and a queue on the data folder. A change
// holds the queue shared only for the moment it takes the gate; an exclusive holder takes the
// queue first and keeps it, so a steady stream of saves cannot keep a backup out for ever.
// A process that holds a folder's gate exclusively passes it again at once (a restore's
// safety backup takes the gate its restore holds). The exclusive holder writes its record (user,
// computer, process) into the gate file; anyone in the group can write that, so a change it
// keeps out names the holder the kernel shows, and the record only as the claim of a holder on
// another computer.
//
//     TChangeGate gate;
//     switch (gate.Acquire(DataPath, true, 10000)) { ... }
//     ... copy, swap or rebuild ...
//     // the destructor releases
#include <string>

#include "platform/FileWrite.h"

inline constexpr const char* kChangeGateName = "Changes.lock";

enum class TGateResult {
    Held,         // this object holds the gate now
    Busy,         // others held it for the whole of the wait
    Unavailable,  // the folder cannot be locked (missing, or a file system without flock)
};

class TChangeGate {
public:
    TChangeGate() = default;
    ~TChangeGate() { Release(); }
    TChangeGate(const TChangeGate&) = delete;
    TChangeGate& operator=(const TChangeGate&) = delete;

    // Waits up to TimeoutMs milliseconds for the gate of the data folder DataPath.
    TGateResult Acquire(const std::string& DataPath, bool Exclusive, int TimeoutMs);
    void Release();
    bool Held() const { return FHeld; }
    // Why the last Acquire answered Unavailable.
    const std::string& Problem() const { return FProblem; }

private:
    // Each close lets that lock go, so Release closes them in the order the locks must go.
    TOwnedFd FQueueFd;
    TOwnedFd FGateFd;
    bool FHeld = false;
    bool FExclusive = false;
    bool FReentered = false;
    bool FWroteHolder = false;  // the gate file holds this process's record
    unsigned long long FDev = 0, FIno = 0;
    std::string FProblem;
};

// Whoever holds (or waits with the queue for) the gate of DataPath exclusively, in words
// (DescribeLockHolder: "user <u> on computer <c>, process <p> (<program>)" from the kernel);
// empty when nobody holds it, whatever record the gate file keeps. *Note (optional) gets a line
// for the log when the record names someone the kernel does not back.
std::string ChangeGateHolder(const std::string& DataPath, std::string* Note = nullptr);
// "<DataPath>Changes.lock is held" followed by " by <holder>" when someone holds it.
std::string ChangeGateBusyText(const std::string& DataPath, std::string* Note = nullptr);

// How long a change waits for a backup's copy, a restore's swap or a restructure before it is
// refused (milliseconds; TESS_CHANGE_GATE_WAIT_MS sets it, for tests).
int ChangeGateWaitMs();
