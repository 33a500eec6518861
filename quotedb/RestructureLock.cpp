#include "quotedb/RestructureLock.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/HeldFile.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

namespace {

// True when some open file description holds the kernel lock on the file.
bool KernelLockHeld(const std::string& File) {
    const TOwnedFd fd(SafeOpenFile(File, kOpenRead, nullptr));
    if (!fd.Valid()) return errno != ENOENT;  // a file we cannot look at counts as held
    return HeldLockConflict(fd.Get(), true) != 0;
}

// True when a live process holds the lock file's kernel lock, as far as this computer can tell:
// asked through the file when this account may read it (which also sees a lock taken from
// another computer on a shared folder), else in the list of locks this computer's kernel keeps.
bool LockBacked(const std::string& File) {
    const TOwnedFd fd(SafeOpenFile(File, kOpenRead, nullptr));
    if (fd.Valid()) return HeldLockConflict(fd.Get(), true) != 0;
    struct stat st {};
    return errno == EACCES && ::lstat(File.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           KernelLockHolder(kCurrentFolderFd, File, false, true).Shown;
}

// The [Network] keys of the lock file; Complete is false until "Computer" was read.
struct TLockText {
    bool Complete = false;
    std::string User, Computer;
    pid_t Process = 0;  // 0 when the file names none
};

// True when the file names a process of this computer that does not exist any more.
bool HolderIsGone(const TLockText& Text) {
    if (!Text.Complete || Text.Process <= 0 || !SameText(Text.Computer, MachineName())) return false;
    return ::kill(Text.Process, 0) != 0 && errno == ESRCH;
}

TLockText ReadLockText(const std::string& File) {
    TLockText t;
    // The lock file is small text; a pipe or link in its place reads as an incomplete lock.
    std::string bytes;
    SafeReadFile(File, &bytes, kSettingsFileBudget, nullptr);
    std::istringstream in(bytes);
    std::string line;
    bool network = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            network = SameText(trimmed, "[Network]");
            continue;
        }
        const auto eq = trimmed.find('=');
        if (!network || eq == std::string::npos) continue;
        const std::string key = Trim(trimmed.substr(0, eq)), value = Trim(trimmed.substr(eq + 1));
        if (SameText(key, "User")) t.User = value;
        if (SameText(key, "Process")) {
            char* end = nullptr;
            const long pid = std::strtol(value.c_str(), &end, 10);
            if (end && *end == '\0' && pid > 0 && pid < (1L << 30)) t.Process = static_cast<pid_t>(pid);
        }
        if (SameText(key, "Computer")) {
            t.Computer = value;
            t.Complete = true;
        }
    }
    return t;
}

}  // namespace

std::string RestructureLockFile(const std::string& DataPath) {
    return IncludeTrailingPathDelimiter(NormalizePath(DataPath)) + "update.now";
}

TRestructureLockState RestructureLockState(const std::string& DataPath) {
    const std::string file = RestructureLockFile(DataPath);
    if (!FileExists(file)) return TRestructureLockState::None;
    const TLockText t = ReadLockText(file);
    // A holder of this computer whose process is gone holds nothing, whichever account it ran
    // as (and whatever still keeps its file open).
    if (HolderIsGone(t)) return TRestructureLockState::Stale;
    if (LockBacked(file)) return TRestructureLockState::Held;
    // The holder takes the kernel lock before it writes the names, so a complete file of
    // this computer that nobody holds belongs to a process that is gone. Any other file
    // that nobody holds (another computer's, one this program did not write, one this
    // account may not read) only says a restructure runs: Foreign.
    if (t.Complete && SameText(t.Computer, MachineName())) return TRestructureLockState::Stale;
    return TRestructureLockState::Foreign;
}

TRestructureLockOwner RestructureLockOwner(const std::string& DataPath) {
    const TLockText t = ReadLockText(RestructureLockFile(DataPath));
    return {t.User, t.Computer};
}

std::string RestructureLockedText(const std::string& DataPath) {
    const std::string file = RestructureLockFile(DataPath);
    // The holder is named from the kernel: the file's names are anyone's to write, and shown
    // only as the claim of a holder on another computer.
    std::string who;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const TKernelHolder holder = KernelLockHolder(kCurrentFolderFd, file, false, true);
        if (holder.Shown || LockBacked(file)) {
            const TLockText t = ReadLockText(file);
            who = " (by " + DescribeLockHolder(holder, {t.User, t.Computer, t.Process}) + ")";
        }
    }
    return "A Restructure of your Quote Database is running" + who +
           ". Until it has completed you will NOT be able to Save or Delete quotes.";
}

bool TRestructureLock::Acquire(const std::string& DataPath) {
    Release();
    const std::string file = RestructureLockFile(DataPath);
    const std::string text = "[Network]\r\nUser=" + UserName() + "\r\nComputer=" + MachineName() +
                             "\r\nDomain=" + UserDomain() + "\r\nProcess=" + std::to_string(ProcessId()) + "\r\n";
    // The file is made whole under a temporary name and linked to its name, which fails when
    // the name exists. The kernel lock is taken on it before anything is written, so the
    // clean-up of abandoned temporary files leaves it be; it belongs to the open file, so a
    // second descriptor of it keeps the lock after the first is closed at the link.
    TOwnedFd held;
    const auto hold = [&](int Fd) {
        if (!TryLockHeld(Fd, true)) return false;
        // An flock beside it names this process in the kernel's list of locks (an open-file
        // lock names none), so whoever is kept out is told who holds it. The file is new and
        // this process's alone: only a file system without flock refuses it.
        TryFlock(Fd, true);
        // Readable by the accounts that share the data folder, whose Dremmet judges it, whatever
        // this account's umask: a lock they cannot read is one they cannot tell dead from alive.
        struct stat st {};
        if (::fstat(Fd, &st) != 0 || ((st.st_mode & 0440) != 0440 && !ChangeHeldMode(Fd, (st.st_mode & 0777) | 0440)))
            return false;
        held = DuplicateHeld(Fd);
        return held.Valid();
    };
    if (!SafeCreateNewFile(file, text, nullptr, 0666, hold)) {
        const int err = errno;
        held.Reset();
        errno = err;
        return false;
    }
    FFile = file;
    FFd = std::move(held);
    return true;
}

void TRestructureLock::Release() {
    if (!FFd.Valid()) return;
    // The file goes first: while the kernel lock is still held nobody takes it for stale.
    SafeRemoveFile(FFile, nullptr);
    FFd.Reset();
    FFile.clear();
}

void RemoveAbandonedRestructureLockFiles(const std::string& DataPath) {
    const std::string file = RestructureLockFile(DataPath);
    const std::string folder = ExtractFilePath(file);
    // The temporary name an Acquire makes, and the one earlier versions made.
    const std::string stems[] = {"." + ExtractFileName(file) + ".", ExtractFileName(file) + "."};
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(folder, &entries, nullptr)) return;
    for (const TAgencyEntry& e : entries) {
        const bool temporary = std::any_of(std::begin(stems), std::end(stems), [&](const std::string& stem) {
            return e.Name.size() == stem.size() + 6 && e.Name.compare(0, stem.size(), stem) == 0;
        });
        if (temporary && S_ISREG(e.Stat.st_mode) && !KernelLockHeld(folder + e.Name))
            SafeRemoveFile(folder + e.Name, nullptr);
    }
}

bool ClearStaleRestructureLock(const std::string& DataPath) {
    if (RestructureLockState(DataPath) != TRestructureLockState::Stale) return false;
    // Two processes may find the same stale file: each deletes it only while holding its
    // kernel lock and only while the name still leads to that file, so neither deletes a
    // lock the other has taken since.
    const std::string file = RestructureLockFile(DataPath);
    const TOwnedFd fd(SafeOpenFile(file, kOpenRead, nullptr));
    if (!fd.Valid()) return false;
    struct stat byFd {
    }, byName{};
    // A holder that is gone may have left its kernel lock with a process it started: it is
    // deleted then all the same.
    const bool locked = TryLockHeld(fd.Get(), false) || HolderIsGone(ReadLockText(file));
    const bool ours = locked && ::fstat(fd.Get(), &byFd) == 0 && ::lstat(file.c_str(), &byName) == 0 &&
                      byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev;
    // The file goes while fd still holds the kernel lock; fd closes after it.
    return ours && SafeRemoveFile(file, nullptr);
}
