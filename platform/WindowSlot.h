#pragma once
// Which of a program's main windows on this desktop this one is, so that the windows of
// several copies of a program open side by side (cascaded), not exactly on top of each other.
// Copy n holds number n for as long as it runs: a kernel lock on a small file of its own in the
// user's runtime folder (else the temporary folder), let go by the kernel however the process
// ends, so that the next copy started takes the lowest number free.
#include <string>

#include "platform/FileWrite.h"

class TWindowSlot {
public:
    // Takes the lowest free number below Slots of the program named Program; 0 when none
    // could be taken (the window then opens where the first one would).
    explicit TWindowSlot(const std::string& Program, int Slots = 16);
    TWindowSlot(const TWindowSlot&) = delete;
    TWindowSlot& operator=(const TWindowSlot&) = delete;

    int Index() const { return FIndex; }

private:
    TOwnedFd FFd;  // the locked file, let go of with the object
    int FIndex = 0;
};
