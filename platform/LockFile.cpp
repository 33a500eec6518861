#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/SystemInfo.h"
#include "platform/WaitUntil.h"

namespace {

std::string HolderText(int Fd) {
    char buffer[512];
    const ssize_t n = ::pread(Fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return std::string();
    const std::string text(buffer, static_cast<size_t>(n));
    std::string user, computer, process;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "User") user = value;
            if (key == "Computer") computer = value;
            if (key == "Process") process = value;
        }
        at = end + 1;
    }
    if (user.empty() && computer.empty() && process.empty()) return std::string();
    auto shown = [](const std::string& Value) { return Value.empty() ? std::string("?") : Value; };
    return "user " + shown(user) + " on computer " + shown(computer) + ", process " + shown(process);
}

}  // namespace

bool TryFlock(int Fd, bool Exclusive, int* Error) {
    int rc;
    do {
        rc = ::flock(Fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (Error) *Error = rc == 0 ? 0 : errno;
    return rc == 0;
}

TLockFile::TLockFile(std::string Path, TKind Kind, std::string What)
    : FPath(std::move(Path)), FWhat(std::move(What)), FKind(Kind) {}

TLockFile::~TLockFile() { Release(); }

bool TLockFile::TryAcquire() {
    if (FFd.Valid()) return true;
    // Through the agency-file layer: no link on the way is followed, the folder that holds the
    // lock file included (a colleague may have put one in place of the data folder).
    TOwnedFd fd;
    std::string why;
    if (FKind == TKind::Folder) {
        fd.Reset(SafeOpenFolder(FPath, &why));
    } else {
        fd.Reset(SafeOpenFile(FPath, O_RDWR | O_CREAT, &why));
        // flock needs no write access: an account that may only read the file still locks it.
        if (!fd.Valid() && errno == EACCES) fd.Reset(SafeOpenFile(FPath, O_RDONLY, &why));
    }
    if (!fd.Valid()) throw ELockFileError("The " + FWhat + " " + FPath + " could not be opened: " + why);
    int error = 0;
    if (!TryFlock(fd.Get(), true, &error)) {
        if (error == EWOULDBLOCK) return false;
        throw ELockFileError("The " + FWhat + " " + FPath + " could not be locked: " + std::strerror(error));
    }
    FFd = std::move(fd);
    return true;
}

bool TLockFile::Acquire(int TimeoutMs) {
    return WaitFor(std::chrono::milliseconds(TimeoutMs), std::chrono::milliseconds(20), [&] { return TryAcquire(); });
}

void TLockFile::Release() {
    if (!FFd.Valid()) return;
    // The holder's record goes first, then the lock: a reader never sees a free lock beside
    // a stale name it could take for a live one.
    if (FWroteHolder && ::ftruncate(FFd.Get(), 0) != 0) {}
    FWroteHolder = false;
    ::flock(FFd.Get(), LOCK_UN);
    FFd.Reset();
}

bool TLockFile::WriteHolder() {
    if (!FFd.Valid() || FKind != TKind::File) return false;
    const std::string record =
        "User=" + UserName() + "\nComputer=" + MachineName() + "\nProcess=" + std::to_string(::getpid()) + "\n";
    FWroteHolder = true;
    return ::ftruncate(FFd.Get(), 0) == 0 &&
           ::pwrite(FFd.Get(), record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

std::string TLockFile::HolderOf(const std::string& Path) {
    const TOwnedFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return fd.Valid() ? HolderText(fd.Get()) : std::string();
}
