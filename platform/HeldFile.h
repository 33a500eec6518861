#pragma once
// Reads on a descriptor the caller already holds (one the safe layer opened), and the open
// choices the safe layer takes, so that code outside this layer reads a file it opened without
// the system headers that also create, change and run files.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Open choices for SafeOpenFile and the engine's open. Each is the system's flag of that meaning
// (set where they are defined), so they combine with '|'.
extern const int kOpenRead;       // read only
extern const int kOpenReadWrite;  // read and write in place
extern const int kOpenCreate;     // combined with one of the two: create the file when it is missing

// Reads up to Size bytes at Offset without moving the file position, as pread: the count read, 0 at
// the end of the file, -1 with errno set.
ssize_t ReadHeldAt(int Fd, void* Into, std::size_t Size, std::uint64_t Offset);
// Reads up to Size bytes from the file position, as read: the count, 0 at the end, -1 with errno set.
ssize_t ReadHeld(int Fd, void* Into, std::size_t Size);
