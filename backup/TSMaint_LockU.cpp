#include "backup/TSMaint_LockU.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/AgencyFiles.h"

namespace {

std::string LockFileOf(const std::string& DataRoot) {
    std::string root = DataRoot;
    if (root.empty()) throw EDataFolderLockError("No data folder was given for the lock");
    if (root.back() != '/') root += '/';
    return root + kDataFolderLockName;
}

// Opens (creating when missing) the lock file through the agency-file layer: no link on the
// way to it is followed, the data folder itself included. An account that may only read the
// file still locks it: flock needs no write access.
int OpenLockFile(const std::string& FileName) {
    std::string error;
    int fd = SafeOpenFile(FileName, O_RDWR | O_CREAT, &error);
    if (fd < 0 && errno == EACCES) fd = SafeOpenFile(FileName, O_RDONLY, &error);
    if (fd < 0) throw EDataFolderLockError("The lock file " + FileName + " could not be opened: " + error);
    return fd;
}

}  // namespace

TDataFolderLock::TDataFolderLock(const std::string& DataRoot) : FFileName(LockFileOf(DataRoot)) {}

TDataFolderLock::~TDataFolderLock() { Release(); }

bool TDataFolderLock::TryAcquire() {
    if (FFd >= 0) return true;
    const int fd = OpenLockFile(FFileName);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return false;
        throw EDataFolderLockError("The lock file " + FFileName + " could not be locked: " + std::strerror(err));
    }
    FFd = fd;
    return true;
}

bool TDataFolderLock::Acquire(int TimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (TryAcquire()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TDataFolderLock::Release() {
    if (FFd < 0) return;
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
    FFd = -1;
}

bool TDataFolderLock::IsLocked(const std::string& DataRoot) {
    TDataFolderLock probe(DataRoot);
    return !probe.TryAcquire();
}
