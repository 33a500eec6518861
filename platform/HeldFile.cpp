#include "platform/HeldFile.h"

#include <fcntl.h>
#include <unistd.h>

const int kOpenRead = O_RDONLY;
const int kOpenReadWrite = O_RDWR;
const int kOpenCreate = O_CREAT;

ssize_t ReadHeldAt(int Fd, void* Into, std::size_t Size, std::uint64_t Offset) {
    return ::pread(Fd, Into, Size, static_cast<off_t>(Offset));
}

ssize_t ReadHeld(int Fd, void* Into, std::size_t Size) { return ::read(Fd, Into, Size); }
