#pragma once
// Reads on, and changes through, a descriptor the caller already holds (one the safe layer
// opened), and the open choices the safe layer takes, so that code outside this layer works on a
// file it opened without the system headers that also create, change and run files by path.
//
// A change through a held descriptor reaches the file that was opened and checked, whatever has
// been put at its name since; a change by path would follow a link put there in the meantime.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "platform/FileWrite.h"

// Open choices for SafeOpenFile, SafeCreateFileAt and the engine's open. Each is the system's
// flag of that meaning (set where they are defined), so they combine with '|'.
extern const int kOpenRead;       // read only
extern const int kOpenWrite;      // write only
extern const int kOpenReadWrite;  // read and write in place
extern const int kOpenCreate;     // combined with one of the three: create the file when it is missing
extern const int kOpenExclusive;  // combined with kOpenCreate: fail with EEXIST when anything stands there

// Reads up to Size bytes at Offset without moving the file position, as pread: the count read, 0 at
// the end of the file, -1 with errno set.
ssize_t ReadHeldAt(int Fd, void* Into, std::size_t Size, std::uint64_t Offset);
// Reads up to Size bytes from the file position, as read: the count, 0 at the end, -1 with errno set.
ssize_t ReadHeld(int Fd, void* Into, std::size_t Size);
// Reads Size bytes at offset At of Fd, going on after short and interrupted reads; false, with
// errno set (EIO when the file ends first), when it cannot.
bool ReadAllAt(int Fd, char* Data, std::size_t Size, std::uint64_t At);

// Moves the file position of Fd to Offset from Whence (SEEK_SET, SEEK_CUR or SEEK_END of
// <cstdio>), as lseek: the new position, -1 with errno set.
std::int64_t SeekHeld(int Fd, std::int64_t Offset, int Whence);
// Cuts or extends the file open for writing as Fd to Size bytes; false with errno set.
bool ResizeHeld(int Fd, std::uint64_t Size);
// Gives the file or folder open as Fd the owner Owner and the group Group, as fchown (-1 keeps
// either); false with errno set (EPERM when this account may not give them).
bool ChangeHeldOwner(int Fd, uid_t Owner, gid_t Group);
// The group alone.
inline bool ChangeHeldGroup(int Fd, gid_t Group) { return ChangeHeldOwner(Fd, static_cast<uid_t>(-1), Group); }
// Gives the file or folder open as Fd the permission bits Mode; false with errno set.
bool ChangeHeldMode(int Fd, mode_t Mode);

// A second descriptor of the open file (or folder) Fd, closed on exec: it shares the file
// position and the open-file locks of Fd, and stays open when Fd is closed. Invalid, with errno
// set, when none can be had.
TOwnedFd DuplicateHeld(int Fd);

// Open-file locks on the whole file held as Fd: they belong to the open file, not the process,
// so two opens of one file in one process keep each other out, a duplicate (DuplicateHeld)
// shares them, and the kernel lets go when the last descriptor of the open file is closed.
// Takes a shared (or with Exclusive, an exclusive) lock without waiting: false with errno
// EAGAIN when another open file holds one that keeps it out, another errno when it cannot be tried.
bool TryLockHeld(int Fd, bool Exclusive);
// Whether another open file holds a lock that would keep out one of the kind Exclusive says:
// 1 when one does, 0 when none does, -1 with errno set when the kernel cannot tell.
int HeldLockConflict(int Fd, bool Exclusive);

// For the at-calls that take a folder descriptor (KernelLockHolder, say): a name relative to the
// current folder, or an absolute path taken as it stands.
extern const int kCurrentFolderFd;

// Opens for reading Path as the system takes it, except that a link at its last component is
// refused (ELOOP), and a pipe or device there opens without blocking (the descriptor stays
// non-blocking): for a path a walk has just listed and judged. Invalid, with errno set, when it
// cannot be opened.
TOwnedFd OpenPlainForReading(const std::string& Path);
// Opens the folder Path (read only) as the system takes the path; a link at its last component
// is followed only when FollowLast (else ELOOP, or ENOTDIR).
TOwnedFd OpenPlainFolder(const std::string& Path, bool FollowLast);
