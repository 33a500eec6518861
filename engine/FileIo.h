#pragma once

// Positioned whole-buffer I/O shared by the table, memo and index files: each call
// retries short transfers and EINTR, and fails on an error or an early end of file.
// Every change the engine makes to a file (write, truncate, rename) goes through here,
// so a test can stop a process just before any one of them (writeHook) or make it fail
// (failNthWrite), and a write transaction (WriteTxn.h) can hold them in memory. Every sync
// of a file's data goes through syncFile, which a test can make fail (failNextSyncOf).

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/FileWrite.h"

namespace engine {

// Owns an open file descriptor: it is closed when the owner goes or is given another, so
// no way out of an open (an error, a retry) can leak one. The suite's one descriptor owner,
// TOwnedFd, under the names the engine's code uses.
class FileHandle : public TOwnedFd {
public:
    using TOwnedFd::TOwnedFd;
    int get() const { return Get(); }
    bool isOpen() const { return Valid(); }
    // Gives up ownership without closing.
    int release() { return Release(); }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) { Reset(fd); }
};

// Reads of a file's header by a call before its first bytes are mapped: mapping and
// unmapping cost more than a few reads (the unmapping most), so only a handle that keeps
// asking maps them.
constexpr int kHeaderReadsBeforeMap = 32;

// A read-only shared mapping of a file's first bytes: the page cache itself, read without
// a system call. Unmapped when reset or when its owner goes.
class FileMapping {
public:
    FileMapping() = default;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping() { reset(); }
    // Maps the first `size` bytes of fd; false (and nothing mapped) when the file is not a
    // regular file of at least that size or cannot be mapped.
    bool map(int fd, std::size_t size) {
        reset();
        struct stat st {};
        if (size == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < size)
            return false;
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<const char*>(p);
        size_ = size;
        return true;
    }
    void reset() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
    }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Opens a table, memo, index or journal file (flags as for open(2)) through the agency-folder
// layer: no link is followed on the way or at the file, and a pipe, device or folder is refused
// without blocking. -1 with errno set when it fails; refusedOpen(errno) tells a refusal apart.
int openFile(const std::string& path, int flags, mode_t mode = 0666);
// The same for a file the engine names itself beside a table or index (a journal, an undo
// file, a swap note), which is mostly absent: one look at that exact name answers ENOENT
// without the checked open's walk of the path and search of the folder for other
// spellings; anything standing there goes through openFile.
int openOwnFile(const std::string& path, int flags);
bool refusedOpen(int error);

// Called before every change to a file when set (crash tests count them and end the
// process at a chosen one). Never set outside tests.
using WriteHook = void (*)();
inline WriteHook& writeHook() {
    static WriteHook hook = nullptr;
    return hook;
}

// A failing disk, for tests: the failAt-th change to a file counted from when it was armed
// (1: the next one) fails with `error` as a full or broken disk would answer it, and with
// andAfter every change after it too (a disk that stays full). Never armed outside tests.
struct WriteFault {
    long failAt = 0;  // 0: nothing fails
    int error = ENOSPC;
    bool andAfter = false;
    long seen = 0;  // changes counted since armed
};
inline WriteFault& writeFault() {
    static WriteFault fault;
    return fault;
}
// Arms writeFault: the n-th change from now fails with `error` (and every later one when
// andAfter); n = 0 disarms it.
inline void failNthWrite(long n, int error = ENOSPC, bool andAfter = false) {
    writeFault() = WriteFault{n, error, andAfter, 0};
}

// Runs before every change to a file: the test hook, then the test's failing disk. False
// (errno set) when the change must fail without being made.
inline bool beforeWrite() {
    if (WriteHook h = writeHook()) h();
    WriteFault& f = writeFault();
    if (f.failAt > 0) {
        const long n = ++f.seen;
        if (n == f.failAt || (f.andAfter && n > f.failAt)) {
            errno = f.error;
            return false;
        }
    }
    return true;
}

// A failing sync, for tests: the next sync of the file named `name` (its last path component,
// any case) fails with `error` and syncs nothing, as a disk that could not write the file back
// answers one sync (the next may succeed: the pages it lost may count as written). Never armed
// outside tests.
struct SyncFault {
    std::string name;
    int error = EIO;
    std::atomic<bool> armed{false};
};
inline SyncFault& syncFault() {
    static SyncFault fault;
    return fault;
}
// Arms syncFault for the file named `name`; an empty name disarms it. Call while no sync runs.
inline void failNextSyncOf(const std::string& name, int error = EIO) {
    SyncFault& f = syncFault();
    f.armed.store(false);
    f.name = name;
    f.error = error;
    f.armed.store(!name.empty());
}
// True (errno set) when the armed fault is for fd's file: it fails this sync, and only this one.
inline bool syncFails(int fd) {
    SyncFault& f = syncFault();
    if (!f.armed.load(std::memory_order_acquire)) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    bool expected = true;
    if (::strcasecmp(slash ? slash + 1 : path, f.name.c_str()) != 0 ||
        !f.armed.compare_exchange_strong(expected, false))
        return false;
    errno = f.error;
    return true;
}

// Syncs a file's data to the disk (fdatasync; fsync for a folder, whose entries are its data),
// again after a signal.
inline bool syncFile(int fd, bool folder = false) {
    if (syncFails(fd)) return false;
    int r;
    do r = folder ? ::fsync(fd) : ::fdatasync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

namespace txn {
// The write transaction open on this thread (engine/WriteTxn.h), seen by every read and
// change below: while one is open, the changes to the files it holds stay in memory and
// reads of those files see them. Each call answers true when the transaction held the file
// (with *ok the result), false when the file is not one it holds (the call goes to the file).
struct Overlay;
Overlay* current();
bool write(Overlay& o, int fd, const iovec* iov, int n, std::uint64_t off, bool* ok);
bool truncate(Overlay& o, int fd, std::uint64_t size, bool* ok);
bool read(Overlay& o, int fd, void* buf, std::size_t n, std::uint64_t off, bool* ok);
// The file's size as the transaction sees it; false when it does not hold the file.
bool size(Overlay& o, int fd, std::uint64_t* size);
}  // namespace txn

// fstat that answers the file's size as this thread's write transaction sees it. Every size
// the engine reads of a table, memo or index file comes from here.
inline int statFile(int fd, struct stat* st) {
    if (::fstat(fd, st) != 0) return -1;
    if (txn::Overlay* o = txn::current()) {
        std::uint64_t size = 0;
        if (txn::size(*o, fd, &size)) st->st_size = static_cast<off_t>(size);
    }
    return 0;
}

// The file's size as this thread's write transaction sees it (statFile's st_size), without
// asking the file for a file the transaction holds: a batch of saves asks for the sizes of
// its tables and indexes again and again. False when the file cannot be asked.
inline bool sizeOfFile(int fd, std::uint64_t* size) {
    if (txn::Overlay* o = txn::current(); o && txn::size(*o, fd, size)) return true;
    struct stat st {};
    if (statFile(fd, &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// True when this thread's write transaction holds changes to fd's file: its shared mapping
// then shows the file without them, so a read must come through preadAll.
bool heldByTransaction(int fd);

inline bool truncateFile(int fd, std::uint64_t size) {
    if (txn::Overlay* o = txn::current()) {
        bool ok = false;
        if (txn::truncate(*o, fd, size, &ok)) return ok;
    }
    if (!beforeWrite()) return false;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Refused while a write transaction is open: no file it may hold changes its name under it
// (the moves of a pack or restructure have their own undo and never run inside one).
inline bool renameFile(const char* from, const char* to) {
    if (txn::current()) {
        errno = EBUSY;
        return false;
    }
    if (!beforeWrite()) return false;
    return ::rename(from, to) == 0;
}

// Gathered positioned write of whole buffers (retries short transfers and EINTR).
inline bool pwritevAll(int fd, iovec* iov, int n, off_t off) {
    if (txn::Overlay* o = txn::current()) {
        bool ok = false;
        if (txn::write(*o, fd, iov, n, static_cast<std::uint64_t>(off), &ok)) return ok;
    }
    if (!beforeWrite()) return false;
    while (n > 0) {
        ssize_t r = ::pwritev(fd, iov, n, off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        off += r;
        auto left = static_cast<std::size_t>(r);
        while (n > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --n;
        }
        if (n > 0 && left > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

// Repeats a positioned transfer (pread or pwrite over `p`) until all n bytes are moved.
template <class Byte, class Transfer>
inline bool transferAll(Byte* p, std::size_t n, std::uint64_t off, Transfer transfer) {
    while (n > 0) {
        ssize_t r = transfer(p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        off += static_cast<std::uint64_t>(r);
    }
    return true;
}

// Reads all n bytes at off as they stand in the file, never through this thread's write
// transaction: for the transaction's own before-images and record, and for a descriptor another
// layer opened on its own, whose size and bytes must both be the disk's.
inline bool preadDisk(int fd, void* buf, std::size_t n, std::uint64_t off) {
    return transferAll(static_cast<char*>(buf), n, off,
                       [fd](char* p, std::size_t len, off_t at) { return ::pread(fd, p, len, at); });
}

inline bool preadAll(int fd, void* buf, std::size_t n, std::uint64_t off) {
    if (txn::Overlay* o = txn::current()) {
        bool ok = false;
        if (txn::read(*o, fd, buf, n, off, &ok)) return ok;
    }
    return preadDisk(fd, buf, n, off);
}

inline bool pwriteAll(int fd, const void* buf, std::size_t n, std::uint64_t off) {
    if (txn::Overlay* o = txn::current()) {
        iovec one{const_cast<void*>(buf), n};
        bool ok = false;
        if (txn::write(*o, fd, &one, 1, off, &ok)) return ok;
    }
    if (!beforeWrite()) return false;
    return transferAll(static_cast<const char*>(buf), n, off,
                       [fd](const char* p, std::size_t len, off_t at) { return ::pwrite(fd, p, len, at); });
}

}  // namespace engine
