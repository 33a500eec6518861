#include "platform/SharedFileLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "platform/FileWrite.h"
#include "platform/SharedFile.h"
#include "platform/WaitUntil.h"

namespace {

struct THeld {
    TOwnedFd Fd;  // closing the description releases its lock
    int Depth = 0;
};

// The locks held, by thread and companion file. Not a thread-local object: one with a
// destructor would keep a library that holds this code from ever being unloaded.
using THeldKey = std::pair<std::thread::id, std::string>;
std::mutex gHeldMutex;
std::map<THeldKey, THeld>& HeldLocks() {
    static std::map<THeldKey, THeld> held;
    return held;
}

std::string Lower(std::string Text) {
    for (char& c : Text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

// Opens the companion file for writing (a write lock needs that), creating it with the
// folder's group and the mode the umask allows when missing. Never follows a link and takes
// nothing but a regular file. -1 with *Why set when it cannot.
int OpenLockFile(const std::string& LockPath, std::string* Why) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TOwnedFd fd(::open(LockPath.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (fd.Valid()) {
            ShareNewFile(fd.Get(), LockPath, 0666);  // colleagues of the group must be able to lock it too
            return fd.Release();
        }
        if (errno == EEXIST) fd.Reset(::open(LockPath.c_str(), flags));
        if (fd.Valid()) {
            struct stat st {};
            if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) return fd.Release();
            *Why = "it is not a regular file";
            return -1;
        }
        if (errno == ENOENT) continue;  // removed between the two opens
        if (errno == ELOOP)
            *Why = "it is a symbolic link, which is not followed";
        else if (errno == ENXIO)
            *Why = "it is not a regular file";
        else
            *Why = std::strerror(errno);
        return -1;
    }
    *Why = std::strerror(ENOENT);
    return -1;
}

}  // namespace

std::string TSharedFileLock::LockFileOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    return folder + "." + Lower(name) + ".lock";
}

TSharedFileLock::TSharedFileLock(const std::string& Path, int TimeoutMs) : FLockPath(LockFileOf(Path)) {
    const THeldKey key{std::this_thread::get_id(), FLockPath};
    {
        std::lock_guard<std::mutex> guard(gHeldMutex);
        if (auto it = HeldLocks().find(key); it != HeldLocks().end()) {
            ++it->second.Depth;
            return;
        }
    }
    std::string why;
    TOwnedFd fd(OpenLockFile(FLockPath, &why));
    if (!fd.Valid())
        throw ESharedFileLockError("Cannot lock \"" + Path + "\" for a change: its lock file \"" + FLockPath +
                                   "\" cannot be opened for writing (" + why + ").");
    int error = 0;
    const auto tryLock = [&] {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int rc;
        do rc = ::fcntl(fd.Get(), F_OFD_SETLK, &lock);
        while (rc != 0 && errno == EINTR);
        if (rc == 0) return TTry::Done;
        error = errno;
        return error == EAGAIN || error == EACCES ? TTry::Again : TTry::GiveUp;
    };
    const TWaitEnd end =
        WaitUntil(TWaitClock::now() + std::chrono::milliseconds(TimeoutMs), std::chrono::milliseconds(10), tryLock);
    if (end == TWaitEnd::TimedOut)
        throw ESharedFileLockError("\"" + Path + "\" is being changed by another program; after waiting " +
                                   std::to_string(TimeoutMs / 1000) +
                                   " seconds for it nothing was changed. Try again in a moment.");
    if (end != TWaitEnd::Done)
        throw ESharedFileLockError("Cannot lock \"" + Path + "\" for a change: " + std::strerror(error));
    std::lock_guard<std::mutex> guard(gHeldMutex);
    HeldLocks()[key] = THeld{std::move(fd), 1};
}

TSharedFileLock::~TSharedFileLock() {
    std::lock_guard<std::mutex> guard(gHeldMutex);
    auto& held = HeldLocks();
    auto it = held.find(THeldKey{std::this_thread::get_id(), FLockPath});
    if (it == held.end()) return;
    if (--it->second.Depth > 0) return;
    held.erase(it);  // closes the description, which releases its lock
}
