#include "platform/FileWrite.h"

#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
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

TOwnedFd OpenScratchFile() {
    const std::string folder = TempFolder();
    TOwnedFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.Valid() || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    // A file system without unnamed files: a random name, taken away at once.
    std::string name = folder + "scratch-XXXXXX";
    fd.Reset(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.Valid() && ::unlink(name.c_str()) != 0) {
        const int error = errno;
        fd.Reset();
        errno = error;
    }
    return fd;
}

namespace {
std::atomic<std::uint64_t> gOwnedClosed{0};
// Closes by number, for the numbers most processes use; a higher number shares the count of all.
constexpr int kNumbersCounted = 4096;
std::atomic<std::uint64_t> gClosedByNumber[kNumbersCounted];

// Counted before the number is free for another open to take.
void countClose(int Fd) {
    if (Fd < kNumbersCounted) gClosedByNumber[Fd].fetch_add(1, std::memory_order_acq_rel);
    gOwnedClosed.fetch_add(1, std::memory_order_acq_rel);
}
}  // namespace

std::uint64_t OwnedDescriptorsClosed() { return gOwnedClosed.load(std::memory_order_acquire); }

std::uint64_t OwnedDescriptorClosures(int Fd) {
    if (Fd >= 0 && Fd < kNumbersCounted) return gClosedByNumber[Fd].load(std::memory_order_acquire);
    return OwnedDescriptorsClosed();
}

void TOwnedFd::Reset(int Fd) {
    if (FFd >= 0 && FFd != Fd) {
        countClose(FFd);
        ::close(FFd);
    }
    FFd = Fd;
}

bool TOwnedFd::Close() {
    const int fd = Release();
    if (fd < 0) return true;
    countClose(fd);
    return ::close(fd) == 0;
}

namespace {

// Flushes the open file or folder Fd, then closes it. False, with errno set, when either
// the open before or the flush failed.
bool SyncOpened(TOwnedFd Fd) {
    if (!Fd.Valid()) return false;
    if (::fsync(Fd.Get()) == 0) return true;
    const int error = errno;
    Fd.Reset();
    errno = error;
    return false;
}

bool SyncPath(const std::string& Path, int Flags) {
    return SyncOpened(TOwnedFd(::open(Path.c_str(), Flags | O_CLOEXEC)));
}

std::string FolderOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
}

// Puts the entry of Path in its folder on disk, the folder walked as the agency-file layer
// walks it, so no link on the way is followed. False, with errno set, when it cannot.
bool SyncAgencyFolderOf(const std::string& Path) {
    return SyncOpened(TOwnedFd(SafeOpenFolder(FolderOf(LocatePath(Path)), nullptr)));
}

bool SyncWalkedFolderOf(const std::string& Path, TPathWalk Walk) {
    return Walk == TPathWalk::Agency ? SyncAgencyFolderOf(Path) : ::SyncFolderOf(Path);
}

}  // namespace

bool SyncOpenFile(int Fd) {
    for (;;) {
        if (::fsync(Fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool SyncFile(const std::string& Path) { return SyncPath(Path, O_RDONLY | O_NOFOLLOW); }

void StartWriteback(int Fd) { (void)::sync_file_range(Fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

bool SyncFileSystemOf(int Fd) {
    for (;;) {
        if (::syncfs(Fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool SyncFolder(const std::string& Path) { return SyncPath(Path.empty() ? "." : Path, O_RDONLY | O_DIRECTORY); }

bool SyncFolderOf(const std::string& Path) { return SyncFolder(FolderOf(Path)); }

bool SyncTree(const std::string& Folder, std::string* Failed) {
    auto fail = [&](const std::string& Path, int Error) {
        if (Failed) *Failed = Path;
        errno = Error;
        return false;
    };
    // The files first, then the folders that name them.
    for (const bool folders : {false, true}) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(Folder, ec), end; it != end; it.increment(ec)) {
            if (ec) break;
            const std::filesystem::file_status st = it->symlink_status(ec);
            if (ec) break;
            const bool wanted = folders ? std::filesystem::is_directory(st) : std::filesystem::is_regular_file(st);
            if (wanted && !(folders ? SyncFolder(it->path().string()) : SyncFile(it->path().string())))
                return fail(it->path().string(), errno);
        }
        if (ec) return fail(Folder, ec.value());
    }
    return SyncFolder(Folder) || fail(Folder, errno);
}

mode_t NewFileMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

TFileReplacement::TFileReplacement(std::string Path, std::string TempStem, mode_t NewMode, TPathWalk Walk)
    : FPath(std::move(Path)), FWalk(Walk) {
    // The user's own link outside the agency folder is written through: its target is replaced
    // and the link stays.
    if (FWalk == TPathWalk::Agency) {
        if (std::string target = FollowOwnLinks(FPath); target != FPath) {
            FPath = std::move(target);
            TempStem = FPath + ".";
        }
    }
    // Made and renamed through the agency-file layer (no link on the way to the folder is
    // followed inside the agency folder) or as the caller's plain path says; either way the
    // temporary name is made new, so it is never a link's.
    const bool agency = FWalk == TPathWalk::Agency;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 20 && !FFd.Valid(); ++attempt) {
        unsigned char bytes[6];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) break;
        FTemp = TempStem;
        for (unsigned char b : bytes) FTemp += kChars[b % (sizeof kChars - 1)];
        FFd.Reset(agency ? SafeOpenFile(FTemp, O_RDWR | O_CREAT | O_EXCL, nullptr, 0600)
                         : ::open(FTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!FFd.Valid() && errno != EEXIST) break;
    }
    FLive = FFd.Valid();
    // The access of the file the rename will replace, found as the rename finds it.
    if (FLive) ShareLikeReplacedFile(FFd.Get(), agency ? LocatePath(FPath) : FPath, NewMode);
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() {
    const int saved = errno;  // the caller reads the error that made it give up
    FFd.Reset();
    if (FLive) {
        if (FWalk == TPathWalk::Agency)
            SafeRemoveFile(FTemp, nullptr);
        else
            ::unlink(FTemp.c_str());
    }
    FLive = false;
    errno = saved;
}

bool TFileReplacement::Close() {
    if (!FFd.Valid()) return false;
    int error = !FFlush || ::fsync(FFd.Get()) == 0 ? 0 : errno;
    if (!FFd.Close() && error == 0) error = errno;
    errno = error;
    return error == 0;
}

bool TFileReplacement::Commit() {
    if (!FLive) return false;
    if (FFd.Valid() && !Close()) {
        Discard();
        return false;
    }
    const bool renamed =
        FWalk == TPathWalk::Agency ? SafeRename(FTemp, FPath, nullptr) : ::rename(FTemp.c_str(), FPath.c_str()) == 0;
    if (!renamed) {
        Discard();
        return false;
    }
    FLive = false;
    // Not reported: the new file already stands under its name for every reader, and only a
    // crash in the next moments could undo the rename.
    if (FFlush) (void)SyncWalkedFolderOf(FPath, FWalk);
    return true;
}

bool TFileReplacement::CommitNew() {
    if (!FLive) return false;
    if (FFd.Valid() && !Close()) {
        Discard();
        return false;
    }
    const bool linked =
        FWalk == TPathWalk::Agency ? SafeLinkNew(FTemp, FPath, nullptr) : ::link(FTemp.c_str(), FPath.c_str()) == 0;
    Discard();  // the temporary name goes whether or not the link was made; errno stays
    if (linked && FFlush) (void)SyncWalkedFolderOf(FPath, FWalk);
    return linked;
}

bool TFileReplacement::Keep() {
    if (!FLive) return false;
    if (FFd.Valid() && !Close()) {
        Discard();
        return false;
    }
    FLive = false;
    return true;
}

bool WriteJournalFile(const std::string& Path, const std::string& Text) {
    {
        TFileReplacement journal(Path);
        if (!journal.IsOpen() || !journal.Write(Text) || !journal.Commit()) return false;
    }
    // Commit's own folder sync does not report; the steps that follow rely on the name.
    return SyncAgencyFolderOf(Path);
}
