#include "quotedb/RestructureLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "platform/SystemInfo.h"

namespace {

// The kernel lock covers the whole file.
struct flock WholeFile(short Type) {
    struct flock l {};
    l.l_type = Type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;
    return l;
}

// True when some open file description holds the kernel lock on the file.
bool KernelLockHeld(const std::string& File) {
    const TOwnedFd fd(::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) return errno != ENOENT;  // a file we cannot look at counts as held
    struct flock l = WholeFile(F_WRLCK);
    return ::fcntl(fd.Get(), F_OFD_GETLK, &l) != 0 || l.l_type != F_UNLCK;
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
    // A file this account may not even read cannot be judged from here: whoever can tell
    // whether its restructure still runs may delete it (the refusal says how).
    if (::access(file.c_str(), R_OK) != 0 && errno == EACCES) return TRestructureLockState::Foreign;
    if (KernelLockHeld(file)) return TRestructureLockState::Held;
    // The holder takes the kernel lock before it writes the names, so a complete file of
    // this computer that nobody holds belongs to a process that is gone. A file from
    // another computer cannot be judged from here.
    if (t.Complete && SameText(t.Computer, MachineName())) return TRestructureLockState::Stale;
    return TRestructureLockState::Foreign;
}

TRestructureLockOwner RestructureLockOwner(const std::string& DataPath) {
    const TLockText t = ReadLockText(RestructureLockFile(DataPath));
    return {t.User, t.Computer};
}

std::string RestructureLockedText(const std::string& DataPath) {
    const TRestructureLockOwner o = RestructureLockOwner(DataPath);
    std::string who;
    if (!o.User.empty() || !o.Computer.empty())
        who = " (started by " + (o.User.empty() ? std::string("another user") : o.User) +
              (o.Computer.empty() ? std::string() : " on " + o.Computer) + ")";
    return "A Restructure of your Quote Database is running" + who +
           ". Until it has completed you will NOT be able to Save or Delete quotes.";
}

bool TRestructureLock::Acquire(const std::string& DataPath) {
    Release();
    const std::string file = RestructureLockFile(DataPath);
    std::string temp = file + ".XXXXXX";
    // Not a TFileReplacement: the descriptor that holds the kernel lock must stay open after
    // the file has its name, and that class closes its file before it links it in.
    TOwnedFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) return false;
    // Held from the start, so the clean-up of abandoned temporary files leaves this one be.
    struct flock l = WholeFile(F_WRLCK);
    const bool locked = ::fcntl(fd.Get(), F_OFD_SETLK, &l) == 0;
    const std::string text = "[Network]\r\nUser=" + UserName() + "\r\nComputer=" + MachineName() +
                             "\r\nDomain=" + UserDomain() + "\r\nProcess=" + std::to_string(::getpid()) + "\r\n";
    // Readable by the accounts that share the data folder, whose Dremmet judges it, whatever
    // this account's umask: a lock they cannot read is one they cannot tell dead from alive.
    struct stat st {};
    const bool shared = ShareNewFile(fd.Get(), file) && ::fstat(fd.Get(), &st) == 0 &&
                        ((st.st_mode & 0440) == 0440 || ::fchmod(fd.Get(), (st.st_mode & 0777) | 0440) == 0);
    const bool ok = locked && shared && WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0 &&
                    ::link(temp.c_str(), file.c_str()) == 0;
    const int err = errno;
    ::unlink(temp.c_str());
    if (!ok) {
        fd.Reset();
        errno = err;
        return false;
    }
    FFile = file;
    FFd = std::move(fd);
    return true;
}

void TRestructureLock::Release() {
    if (!FFd.Valid()) return;
    // The file goes first: while the kernel lock is still held nobody takes it for stale.
    ::unlink(FFile.c_str());
    FFd.Reset();
    FFile.clear();
}

void RemoveAbandonedRestructureLockFiles(const std::string& DataPath) {
    const std::string file = RestructureLockFile(DataPath);
    const std::string folder = ExtractFilePath(file);
    const std::string stem = ExtractFileName(file) + ".";
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0 && e.is_regular_file() &&
            !e.is_symlink())
            found.push_back(e.path().string());
    }
    for (const std::string& f : found)
        if (!KernelLockHeld(f)) ::unlink(f.c_str());
}

bool ClearStaleRestructureLock(const std::string& DataPath) {
    if (RestructureLockState(DataPath) != TRestructureLockState::Stale) return false;
    // Two processes may find the same stale file: each deletes it only while holding its
    // kernel lock and only while the name still leads to that file, so neither deletes a
    // lock the other has taken since.
    const std::string file = RestructureLockFile(DataPath);
    const TOwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) return false;
    struct flock l = WholeFile(F_RDLCK);
    struct stat byFd {
    }, byName{};
    // A holder that is gone may have left its kernel lock with a process it started: it is
    // deleted then all the same.
    const bool locked = ::fcntl(fd.Get(), F_OFD_SETLK, &l) == 0 || HolderIsGone(ReadLockText(file));
    const bool ours = locked && ::fstat(fd.Get(), &byFd) == 0 && ::lstat(file.c_str(), &byName) == 0 &&
                      byFd.st_ino == byName.st_ino && byFd.st_dev == byName.st_dev;
    // The unlink happens while fd still holds the kernel lock; fd closes after it.
    return ours && ::unlink(file.c_str()) == 0;
}
