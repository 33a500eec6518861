#include "platform/LockFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "platform/WaitUntil.h"

namespace {

// How often a lock is taken again when its file was removed or replaced as it was locked.
constexpr int kLockAttempts = 5;

// The folder that holds Path (as the agency-file layer finds it) and its name there.
void SplitLockPath(const std::string& Path, std::string* Folder, std::string* Name) {
    std::string located = LocatePath(Path);
    while (located.size() > 1 && located.back() == '/') located.pop_back();
    *Folder = ExtractFilePath(located);
    if (Folder->empty()) *Folder = ".";
    *Name = ExtractFileName(located);
}

// The place of a lock file's mark in its folder: its own for each name, so the lock files of
// one folder do not keep each other out.
off_t MarkPlace(const std::string& Name) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : Name) hash = (hash ^ c) * 1099511628211ull;
    return static_cast<off_t>(1 + (hash & ((1ull << 40) - 1)));
}

struct flock MarkRange(short Type, off_t At) {
    struct flock l {};
    l.l_type = Type;
    l.l_whence = SEEK_SET;
    l.l_start = At;
    l.l_len = 1;
    return l;
}

// True when another open file description holds a mark at At on the folder FolderFd.
bool OtherMark(int FolderFd, off_t At) {
    struct flock test = MarkRange(F_WRLCK, At);
    return ::fcntl(FolderFd, F_OFD_GETLK, &test) == 0 && test.l_type != F_UNLCK;
}

// Puts this holder's mark at At on FolderFd: 1 when no other holder's mark is there, 0 when one
// is, -1 when the folder takes no such lock (its file system). The mark goes with the last
// close of FolderFd.
int MarkFolder(int FolderFd, off_t At) {
    struct flock mark = MarkRange(F_RDLCK, At);
    if (::fcntl(FolderFd, F_OFD_SETLK, &mark) != 0) return -1;
    // Marked first, looked after: of two holders that come at once, neither misses the other.
    return OtherMark(FolderFd, At) ? 0 : 1;
}

// True when the name Name in the folder FolderFd leads to the file Fd is open on, and that
// file was not removed.
bool SameFileAt(int FolderFd, const std::string& Name, int Fd) {
    struct stat locked {
    }, named{};
    if (::fstat(Fd, &locked) != 0 || locked.st_nlink == 0) return false;
    if (::fstatat(FolderFd, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

// One line of /proc/locks.
struct TKernelLock {
    std::string Kind;  // FLOCK, POSIX, OFDLCK, LEASE, ...
    bool Exclusive = false;
    long Process = 0;
    unsigned Major = 0, Minor = 0;
    unsigned long long Inode = 0;
};

std::vector<TKernelLock> KernelLocks() {
    std::vector<TKernelLock> locks;
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, place;
        words >> number >> kind;
        if (kind == "->") continue;  // a process waiting for the lock, not holding it
        words >> mode >> access >> pid >> place;
        TKernelLock lock;
        lock.Kind = kind;
        lock.Exclusive = access == "WRITE";
        lock.Process = std::strtol(pid.c_str(), nullptr, 10);
        if (std::sscanf(place.c_str(), "%x:%x:%llu", &lock.Major, &lock.Minor, &lock.Inode) != 3) continue;
        locks.push_back(lock);
    }
    return locks;
}

std::string ReadProcFile(long Process, const char* Name) {
    std::ifstream in("/proc/" + std::to_string(Process) + "/" + Name);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The account and program of a live process of this computer; false when it is gone.
bool DescribeProcess(long Process, TKernelHolder* Holder) {
    const std::string status = ReadProcFile(Process, "status");
    const size_t at = status.find("\nUid:");
    if (at == std::string::npos) return false;
    // Real, effective, saved and file-system ids: the account is the effective one.
    std::istringstream ids(status.substr(at + 5));
    unsigned long real = 0, effective = 0;
    if (!(ids >> real >> effective)) return false;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(static_cast<uid_t>(effective), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_name)
        Holder->User = found->pw_name;
    else
        Holder->User = std::to_string(effective);
    std::string program = ReadProcFile(Process, "comm");
    while (!program.empty() && (program.back() == '\n' || program.back() == '\r')) program.pop_back();
    Holder->Program = program;
    Holder->Process = Process;
    return true;
}

bool SameComputer(const std::string& A, const std::string& B) { return ::strcasecmp(A.c_str(), B.c_str()) == 0; }

std::string ClaimText(const THolderClaim& Claim) {
    auto shown = [](const std::string& Value) { return Value.empty() ? std::string("?") : Value; };
    return "user " + shown(Claim.User) + " on computer " + shown(Claim.Computer) +
           (Claim.Process > 0 ? ", process " + std::to_string(Claim.Process) : std::string());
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

THolderClaim ReadHolderClaim(int Fd) {
    THolderClaim claim;
    char buffer[512];
    const ssize_t n = ::pread(Fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return claim;
    std::istringstream text(std::string(buffer, static_cast<size_t>(n)));
    std::string line;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "User") claim.User = value;
        if (key == "Computer") claim.Computer = value;
        if (key == "Process") claim.Process = std::strtol(value.c_str(), nullptr, 10);
    }
    if (claim.Process < 0) claim.Process = 0;
    return claim;
}

std::string HolderRecordText() {
    return "User=" + UserName() + "\nComputer=" + MachineName() + "\nProcess=" + std::to_string(::getpid()) + "\n";
}

TKernelHolder KernelLockHolder(int DirFd, const std::string& Name, bool ExclusiveOnly, bool AnyKind) {
    TKernelHolder holder;
    // /proc/locks shows a file by the device of its file system, which is not always the device
    // stat gives (a btrfs subvolume has one of its own): that one is the mount's, in mountinfo.
    struct statx file {};
    if (::statx(DirFd, Name.c_str(), (Name.empty() ? AT_EMPTY_PATH : 0) | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID,
                &file) != 0)
        return holder;
    unsigned fileMajor = file.stx_dev_major, fileMinor = file.stx_dev_minor;
    if (file.stx_mask & STATX_MNT_ID) {
        std::ifstream mounts("/proc/self/mountinfo");
        std::string line;
        while (std::getline(mounts, line)) {
            unsigned long long id = 0;
            unsigned major = 0, minor = 0;
            if (std::sscanf(line.c_str(), "%llu %*u %u:%u", &id, &major, &minor) == 3 && id == file.stx_mnt_id) {
                fileMajor = major;
                fileMinor = minor;
                break;
            }
        }
    }
    for (const TKernelLock& lock : KernelLocks()) {
        if (lock.Inode != file.stx_ino || lock.Major != fileMajor || lock.Minor != fileMinor) continue;
        const bool kind = lock.Kind == "FLOCK" || (AnyKind && (lock.Kind == "POSIX" || lock.Kind == "OFDLCK"));
        if (!kind || (ExclusiveOnly && !lock.Exclusive)) continue;
        holder.Shown = true;
        // An open-file lock names no process (-1); the process that took an flock is 0 once it
        // has ended and left the lock to a process it started.
        if (lock.Process > 0 && DescribeProcess(lock.Process, &holder)) return holder;
    }
    return holder;
}

std::string DescribeLockHolder(const TKernelHolder& Holder, const THolderClaim& Claim, std::string* Note) {
    if (Holder.Process > 0) {
        const std::string text = "user " + Holder.User + " on computer " + MachineName() + ", process " +
                                 std::to_string(Holder.Process) +
                                 (Holder.Program.empty() ? std::string() : " (" + Holder.Program + ")");
        const bool agrees = Claim.Process == Holder.Process && Claim.User == Holder.User &&
                            (Claim.Computer.empty() || SameComputer(Claim.Computer, MachineName()));
        if (Note && !Claim.Empty() && !agrees)
            *Note = "The holder record says " + ClaimText(Claim) + " holds the lock, but the kernel shows " + text +
                    ": the record is not believed";
        return text;
    }
    if (Holder.Shown) return "a process on this computer";
    std::string text = "a process on another computer";
    if (!Claim.Computer.empty() && !SameComputer(Claim.Computer, MachineName()))
        text += ", which says it is " + ClaimText(Claim);
    else if (Note && !Claim.Empty())
        *Note = "The holder record says " + ClaimText(Claim) +
                " holds the lock, but no process of this computer holds it: the record is not believed";
    return text;
}

TLockFile::TLockFile(std::string Path, TKind Kind, std::string What)
    : FPath(std::move(Path)), FWhat(std::move(What)), FKind(Kind) {}

TLockFile::~TLockFile() { Release(); }

bool TLockFile::TryAcquire() {
    if (FFd.Valid()) return true;
    std::string folder, name;
    SplitLockPath(FPath, &folder, &name);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Through the agency-file layer: no link on the way is followed, the folder that holds
        // the lock file included (a colleague may have put one in place of the data folder).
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
        // The name may have gone to another file between the open and the lock, or the file
        // been removed: a lock on it would keep nobody out. Let go (with the close) and lock again.
        TOwnedFd dir(SafeOpenFolder(folder, nullptr));
        if (!dir.Valid() || !SameFileAt(dir.Get(), name, fd.Get())) continue;
        switch (MarkFolder(dir.Get(), MarkPlace(name))) {
            case 0:
                // Another holder keeps the lock on a file that was at this name when it took it.
                return false;
            case -1:
                dir.Reset();  // a folder that takes no marks: the lock holds without one
                break;
            default:
                break;
        }
        FFd = std::move(fd);
        FFolderFd = std::move(dir);
        return true;
    }
    throw ELockFileError("The " + FWhat + " " + FPath + " could not be locked: it was removed or replaced each of " +
                         std::to_string(kLockAttempts) + " times it was locked. Try again in a moment.");
}

bool TLockFile::Acquire(int TimeoutMs) {
    return WaitFor(std::chrono::milliseconds(TimeoutMs), std::chrono::milliseconds(20), [&] { return TryAcquire(); });
}

void TLockFile::Release() {
    if (!FFd.Valid()) return;
    // The holder's record goes first, then the lock: a reader never sees a free lock beside
    // a stale name it could take for a live one.
    if (FWroteHolder && !ClearHolderRecord(FFd.Get())) {}
    FWroteHolder = false;
    FFolderFd.Reset();
    ::flock(FFd.Get(), LOCK_UN);
    FFd.Reset();
}

bool TLockFile::WriteHolder() {
    if (!FFd.Valid() || FKind != TKind::File) return false;
    FWroteHolder = true;
    return WriteHolderRecord(FFd.Get());
}

bool ClearHolderRecord(int Fd) { return ::ftruncate(Fd, 0) == 0; }

bool WriteHolderRecord(int Fd) {
    const std::string record = HolderRecordText();
    return ::ftruncate(Fd, 0) == 0 &&
           ::pwrite(Fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

std::string TLockFile::HolderOf(const std::string& Path) {
    std::string folder, name;
    SplitLockPath(Path, &folder, &name);
    const TOwnedFd dir(SafeOpenFolder(folder, nullptr));
    if (!dir.Valid()) return std::string();
    struct stat st {};
    if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) {
        THolderClaim claim;
        TOwnedFd fd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (fd.Valid() && (::fstat(fd.Get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev))
            fd.Reset();
        if (fd.Valid() && S_ISREG(opened.st_mode)) claim = ReadHolderClaim(fd.Get());
        const TKernelHolder holder = KernelLockHolder(dir.Get(), name, true);
        if (holder.Shown) return DescribeLockHolder(holder, claim);
        // This computer shows no lock on the file: it is free, or held from another computer
        // that shares the folder (its lock reaches the file's server, not this kernel's list).
        int error = 0;
        if (fd.Valid() && !TryFlock(fd.Get(), false, &error) && error == EWOULDBLOCK)
            return DescribeLockHolder(holder, claim);
    }
    if (OtherMark(dir.Get(), MarkPlace(name)))
        return "a process whose " + name + " was removed or replaced while it held it";
    return std::string();
}
