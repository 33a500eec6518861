#include "platform/FileWrite.h"

#include "platform/AgencyFiles.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

bool WriteAll(int Fd, const char* Data, std::size_t Size) {
    std::size_t done = 0;
    while (done < Size) {
        const ssize_t n = ::write(Fd, Data + done, Size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // a write that takes nothing would never finish
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void TOwnedFd::Reset(int Fd) {
    if (FFd >= 0 && FFd != Fd) ::close(FFd);
    FFd = Fd;
}

bool TOwnedFd::Close() {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
}

namespace {

bool SyncPath(const std::string& Path, int Flags) {
    TOwnedFd fd(::open(Path.c_str(), Flags | O_CLOEXEC));
    if (!fd.Valid()) return false;
    if (::fsync(fd.Get()) == 0) return true;
    const int error = errno;
    fd.Reset();
    errno = error;
    return false;
}

}  // namespace

bool SyncFile(const std::string& Path) { return SyncPath(Path, O_RDONLY | O_NOFOLLOW); }

bool SyncFolder(const std::string& Path) { return SyncPath(Path.empty() ? "." : Path, O_RDONLY | O_DIRECTORY); }

mode_t NewFileMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

TFileReplacement::TFileReplacement(std::string Path, std::string TempStem, mode_t NewMode) : FPath(std::move(Path)) {
    // Made and renamed through the agency-file layer: no link on the way to the folder is
    // followed inside the agency folder, and the temporary name is never a link's.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 20 && FFd < 0; ++attempt) {
        unsigned char bytes[6];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) break;
        FTemp = TempStem;
        for (unsigned char b : bytes) FTemp += kChars[b % (sizeof kChars - 1)];
        FFd = SafeOpenFile(FTemp, O_RDWR | O_CREAT | O_EXCL, nullptr, 0600);
        if (FFd < 0 && errno != EEXIST) break;
    }
    FLive = FFd >= 0;
    // The access of the file the rename will replace, found as the rename finds it.
    if (FLive) ShareLikeReplacedFile(FFd, LocatePath(FPath), NewMode);
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() {
    const int saved = errno;  // the caller reads the error that made it give up
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (FLive) SafeRemoveFile(FTemp, nullptr);
    FLive = false;
    errno = saved;
}

bool TFileReplacement::Close() {
    if (FFd < 0) return false;
    int error = ::fsync(FFd) == 0 ? 0 : errno;
    if (::close(FFd) != 0 && error == 0) error = errno;
    FFd = -1;
    errno = error;
    return error == 0;
}

bool TFileReplacement::Commit() {
    if (!FLive) return false;
    if (FFd >= 0 && !Close()) {
        Discard();
        return false;
    }
    if (!SafeRename(FTemp, FPath, nullptr)) {
        Discard();
        return false;
    }
    FLive = false;
    return true;
}

bool TFileReplacement::Keep() {
    if (!FLive) return false;
    if (FFd >= 0 && !Close()) {
        Discard();
        return false;
    }
    FLive = false;
    return true;
}
