#include "platform/SharedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"

namespace {

std::string FolderOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

// The mask as the kernel reports it; -1 when it does not (kernels before 4.7).
long UmaskFromStatus() {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return -1;
    char line[256];
    long mask = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = std::strtol(line + 6, nullptr, 8);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

}  // namespace

mode_t CurrentUmask() {
    if (const long mask = UmaskFromStatus(); mask >= 0) return static_cast<mode_t>(mask) & 0777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t NewFileModeIn(const struct stat& Folder, const std::string& Path, mode_t Mode) {
    // Inside the agency folder a file is the group's as much as its folder is, whatever the
    // umask of the colleague who happened to make it: one made 0644 by a colleague with umask
    // 022 would lock every other member out of it.
    if (IsInAgencyFolder(Path)) return Folder.st_mode & 0666 & Mode;
    return Mode & ~CurrentUmask() & 0777;
}

bool ShareNewFileIn(int Fd, const struct stat& Folder, const std::string& Path, mode_t Mode) {
    struct stat file {};
    if (::fstat(Fd, &file) == 0 && file.st_gid != Folder.st_gid)
        (void)::fchown(Fd, static_cast<uid_t>(-1), Folder.st_gid);  // EPERM: not a member of that group
    return ::fchmod(Fd, NewFileModeIn(Folder, Path, Mode)) == 0;
}

bool ShareNewFile(int Fd, const std::string& Path, mode_t Mode) {
    struct stat folder {};
    if (::stat(FolderOf(Path).c_str(), &folder) != 0) return ::fchmod(Fd, Mode & ~CurrentUmask() & 0777) == 0;
    return ShareNewFileIn(Fd, folder, Path, Mode);
}

bool ShareLikeReplacedFile(int Fd, const std::string& Path, mode_t NewMode) {
    struct stat old {};
    // A link at Path is itself what the rename replaces; it lends nothing.
    if (::lstat(Path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return ShareNewFile(Fd, Path, NewMode);
    struct stat file {};
    if (::fstat(Fd, &file) == 0 && file.st_gid != old.st_gid)
        (void)::fchown(Fd, static_cast<uid_t>(-1), old.st_gid);  // EPERM: not a member of that group
    // The set-ID bits are not carried over: they would be this account's on the new file.
    return ::fchmod(Fd, old.st_mode & 0777) == 0;
}

int OpenForAppend(const std::string& Path, std::string* Error) {
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    auto fail = [&](const std::string& What, const std::string& Why) {
        if (Error) *Error = What + " file \"" + Path + "\". " + Why;
        return -1;
    };
    int fd = -1;
    bool created = false;
    // Between a create that finds the file and an open that finds it gone, someone removed it:
    // try again a few times.
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        fd = ::open(Path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) {
            if (errno == ELOOP) return fail("Cannot open", "It is a symbolic link, which is not followed.");
            return fail("Cannot create", std::strerror(errno));
        }
        fd = ::open(Path.c_str(), flags);
        if (fd < 0 && errno != ENOENT) {
            if (errno == ELOOP) return fail("Cannot open", "It is a symbolic link, which is not followed.");
            if (errno == ENXIO) return fail("Cannot open", "It is not a regular file.");
            return fail("Cannot open", std::strerror(errno));
        }
    }
    if (fd < 0) return fail("Cannot open", std::strerror(errno));
    TOwnedFd owned(fd);  // closed on every refusal below
    struct stat st {};
    std::string refusal;
    if (::fstat(fd, &st) != 0)
        refusal = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refusal = "It is not a regular file.";
    else if (st.st_nlink > 1)
        refusal = "It has another name (a hard link), so writing to it would change another file.";
    else if (created && !ShareNewFile(fd, Path))
        refusal = std::strerror(errno);
    if (!refusal.empty()) return fail("Cannot open", refusal);
    ::fcntl(fd, F_SETFL, O_APPEND);  // the non-blocking open only kept a pipe from stalling it
    return owned.Release();
}
