/*
 * Maps the held-descriptor helpers straight onto POSIX calls: the open choices are the system's
 * open flags, the read, seek, resize, owner and mode helpers pass through to pread, read, lseek,
 * ftruncate, fchown and fchmod, and the lock helpers take open-file locks on the whole file
 * through fcntl. ReadAllAt loops over ReadHeldAt until the range is read, and the two plain opens
 * add close-on-exec and refuse a trailing link unless told otherwise.
 */
#include "platform/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

const int kOpenRead = O_RDONLY;
const int kOpenWrite = O_WRONLY;
const int kOpenReadWrite = O_RDWR;
const int kOpenCreate = O_CREAT;
const int kOpenExclusive = O_EXCL;
const int kCurrentFolderFd = AT_FDCWD;

ssize_t ReadHeldAt(int Fd, void* Into, std::size_t Size, std::uint64_t Offset) {
    return ::pread(Fd, Into, Size, static_cast<off_t>(Offset));
}

ssize_t ReadHeld(int Fd, void* Into, std::size_t Size) { return ::read(Fd, Into, Size); }

bool ReadAllAt(int Fd, char* Data, std::size_t Size, std::uint64_t At) {
    std::size_t done = 0;
    while (done < Size) {
        const ssize_t n = ReadHeldAt(Fd, Data + done, Size - done, At + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the file ends before what was asked
            return false;
        }
        // Each pass asks for what is left at At + done: 100 of 300 bytes read at 0 asks next for
        // 200 at 100.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t SeekHeld(int Fd, std::int64_t Offset, int Whence) {
    return ::lseek(Fd, static_cast<off_t>(Offset), Whence);
}

bool ResizeHeld(int Fd, std::uint64_t Size) { return ::ftruncate(Fd, static_cast<off_t>(Size)) == 0; }

bool ChangeHeldOwner(int Fd, uid_t Owner, gid_t Group) { return ::fchown(Fd, Owner, Group) == 0; }

bool ChangeHeldMode(int Fd, mode_t Mode) { return ::fchmod(Fd, Mode) == 0; }

TOwnedFd DuplicateHeld(int Fd) { return TOwnedFd(::fcntl(Fd, F_DUPFD_CLOEXEC, 0)); }

namespace {

struct flock WholeFile(short Type) {
    struct flock l {};
    l.l_type = Type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    // A length of zero from offset 0 covers the whole file, including bytes past its current end.
    l.l_len = 0;
    return l;
}

}  // namespace

bool TryLockHeld(int Fd, bool Exclusive) {
    struct flock l = WholeFile(Exclusive ? F_WRLCK : F_RDLCK);
    int rc;
    // F_OFD_SETLK never waits; the loop only retries a call cut short by a signal.
    do rc = ::fcntl(Fd, F_OFD_SETLK, &l);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EACCES) errno = EAGAIN;  // the other answer the kernel may give for "held"
    return rc == 0;
}

int HeldLockConflict(int Fd, bool Exclusive) {
    struct flock l = WholeFile(Exclusive ? F_WRLCK : F_RDLCK);
    if (::fcntl(Fd, F_OFD_GETLK, &l) != 0) return -1;
    // The kernel rewrites l: F_UNLCK means the lock asked about would be granted.
    return l.l_type != F_UNLCK ? 1 : 0;
}

TOwnedFd OpenPlainForReading(const std::string& Path) {
    // O_NONBLOCK keeps the open from hanging on a pipe with no writer.
    return TOwnedFd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

TOwnedFd OpenPlainFolder(const std::string& Path, bool FollowLast) {
    return TOwnedFd(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (FollowLast ? 0 : O_NOFOLLOW)));
}
