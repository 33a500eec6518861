/*
 * Wraps a TLockFile on the data folder's lock file and converts its errors into
 * EDataFolderLockError.
 */
#include "backup/TSMaint_LockU.h"

namespace {

std::string LockFileOf(const std::string& DataRoot) {
    std::string root = DataRoot;
    if (root.empty()) throw EDataFolderLockError("No data folder was given for the lock");
    // A missing trailing '/' is added, so "/data" and "/data/" name the same lock file.
    if (root.back() != '/') root += '/';
    return root + kDataFolderLockName;
}

}  // namespace

// The path is built here, so an empty DataRoot throws from the constructor, before any lock is
// tried.
TDataFolderLock::TDataFolderLock(const std::string& DataRoot) : FLock(LockFileOf(DataRoot)) {}

TDataFolderLock::~TDataFolderLock() = default;

bool TDataFolderLock::TryAcquire() {
    try {
        return FLock.TryAcquire();
    } catch (const ELockFileError& e) {
        throw EDataFolderLockError(e.what());
    }
}

bool TDataFolderLock::Acquire(int TimeoutMs) {
    try {
        return FLock.Acquire(TimeoutMs);
    } catch (const ELockFileError& e) {
        throw EDataFolderLockError(e.what());
    }
}

void TDataFolderLock::Release() { FLock.Release(); }

bool TDataFolderLock::IsLocked(const std::string& DataRoot) {
    TDataFolderLock probe(DataRoot);
    return !probe.TryAcquire();
}
