#include "platform/AgencyFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kGuard = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

void SetError(std::string* Error, const std::string& Text) {
    if (Error) *Error = Text;
}

// Records the message; errno stays what the caller left in it.
bool Fail(std::string* Error, const std::string& What, const std::string& Path, const std::string& Why) {
    const int saved = errno;
    SetError(Error, What + " \"" + Path + "\". " + Why);
    errno = saved;
    return false;
}

std::string Reason(int Error) {
    if (Error == ELOOP) return "It is a symbolic link, which is not followed.";
    if (Error == ENXIO) return "It is not a regular file.";
    return std::strerror(Error);
}

// Absolute, with "//", "/./" and "x/.." collapsed by their text: since no link is followed below
// the anchor, the text is what the walk would meet.
std::string Absolute(const std::string& Path) {
    std::string p = NormalizePath(Path);
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
    }
    std::string out;
    size_t pos = 0;
    while (pos < p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(pos, end - pos);
        if (part == "..") {
            const size_t slash = out.find_last_of('/');
            out = slash == std::string::npos ? std::string() : out.substr(0, slash);
        } else if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        pos = end + 1;
    }
    if (out.empty()) out = "/";
    return out;
}

std::vector<std::string> Components(const std::string& Rel) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < Rel.size()) {
        size_t end = Rel.find('/', pos);
        if (end == std::string::npos) end = Rel.size();
        if (end > pos) parts.push_back(Rel.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// The agency folder, absolute and without a trailing separator.
std::string AgencyRoot() { return Absolute(KVRateFolder()); }

bool Under(const std::string& Path, const std::string& Root) {
    if (Root == "/") return true;
    return Path.size() >= Root.size() && Path.compare(0, Root.size(), Root) == 0 &&
           (Path.size() == Root.size() || Path[Root.size()] == '/');
}

// The folders of the agency's data that lie outside the agency folder and were admitted as
// its own (absolute, without a trailing separator). One stays admitted for the life of the
// process; it was checked when admitted, and every path into it is walked from the root of the
// file system without following a link.
std::mutex gAdmittedLock;
std::vector<std::string> gAdmitted;

bool InAdmittedFolder(const std::string& Abs) {
    std::lock_guard<std::mutex> hold(gAdmittedLock);
    return std::any_of(gAdmitted.begin(), gAdmitted.end(), [&](const std::string& f) { return Under(Abs, f); });
}

bool InAgencyFolders(const std::string& Abs) { return Under(Abs, AgencyRoot()) || InAdmittedFolder(Abs); }

// Splits an absolute folder path into the anchor opened as it stands and the components walked
// below it without following links.
void SplitAnchor(const std::string& Folder, std::string* Anchor, std::vector<std::string>* Below) {
    const std::string root = AgencyRoot();
    if (Under(Folder, root)) {
        *Anchor = root;
        *Below = Components(Folder.substr(root.size()));
    } else if (InAdmittedFolder(Folder)) {
        *Anchor = "/";
        *Below = Components(Folder);
    } else {
        *Anchor = Folder;
        Below->clear();
    }
}

// Creates the anchor folder and its missing parents as configured (links followed there).
bool MakeAnchor(const std::string& Folder) {
    for (size_t pos = 1; pos <= Folder.size(); ++pos) {
        if (pos != Folder.size() && Folder[pos] != '/') continue;
        const std::string part = Folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& Abs) {
    const size_t slash = Abs.find_last_of('/');
    return slash == 0 ? "/" : Abs.substr(0, slash);
}

std::string NameOf(const std::string& Abs) { return Abs.substr(Abs.find_last_of('/') + 1); }

// Gives a folder just made (open as Fd) in the open folder Parent the access a new folder
// should have: inside the agency folder the parent's group and mode (set-group-ID bit too), so
// what a colleague makes in it stays the group's whatever the umask; elsewhere what the umask
// allows. It was made owner-only, so nobody else could put anything in it before this.
void ShareNewFolder(int Fd, int Parent, const std::string& Abs) {
    struct stat parent {};
    if (IsInAgencyFolder(Abs) && ::fstat(Parent, &parent) == 0) {
        (void)::fchown(Fd, static_cast<uid_t>(-1), parent.st_gid);  // EPERM: not a member
        (void)::fchmod(Fd, parent.st_mode & 02777);
    } else {
        (void)::fchmod(Fd, 0777 & ~CurrentUmask());
    }
}

// Opens an absolute folder (anchor, then every component with O_NOFOLLOW).
int OpenFolderAbs(const std::string& Folder, bool Create, std::string* Error) {
    std::string anchor;
    std::vector<std::string> below;
    SplitAnchor(Folder, &anchor, &below);
    // The anchor's own last component is still not followed when it lies inside the agency
    // folder's parent chain only by configuration; it is opened as configured.
    TOwnedFd fd(::open(anchor.c_str(), kFolderFlags));
    if (!fd.Valid() && Create && errno == ENOENT && MakeAnchor(anchor))
        fd = TOwnedFd(::open(anchor.c_str(), kFolderFlags));
    if (!fd.Valid()) {
        const int e = errno;
        Fail(Error, "Cannot open folder", anchor, Reason(e));
        return -1;
    }
    std::string walked = anchor;
    for (const std::string& part : below) {
        walked += "/" + part;
        if (part == "..") {
            Fail(Error, "Cannot open folder", walked, "A path inside the agency folder may not step out of it.");
            return -1;
        }
        int next = ::openat(fd.Get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && Create) {
            bool made = ::mkdirat(fd.Get(), part.c_str(), 0700) == 0;
            if (!made && errno != EEXIST) {
                const int e = errno;
                Fail(Error, "Cannot create folder", walked, Reason(e));
                return -1;
            }
            next = ::openat(fd.Get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
            if (made && next >= 0) ShareNewFolder(next, fd.Get(), walked);
        }
        if (next < 0) {
            int e = errno;
            struct stat st {};
            if (e == ENOTDIR && ::fstatat(fd.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                e = ELOOP;
            Fail(Error, "Cannot open folder", walked, e == ENOTDIR ? "It is not a folder." : Reason(e));
            errno = e == ENOTDIR ? ENXIO : e;
            return -1;
        }
        fd = TOwnedFd(next);
    }
    return fd.Release();
}

// The folder of a file path, open, and the file's name in it.
int OpenParent(const std::string& Path, bool Create, std::string* Name, std::string* Abs, std::string* Error) {
    *Abs = Absolute(LocatePath(Path));
    if (*Abs == "/" || Abs->empty()) {
        Fail(Error, "Cannot open file", Path, "It is not a file name.");
        return -1;
    }
    *Name = NameOf(*Abs);
    if (*Name == "..") {
        Fail(Error, "Cannot open file", Path, "It is not a file name.");
        return -1;
    }
    return OpenFolderAbs(ParentOf(*Abs), Create, Error);
}

// The temporary name of a file made whole beside Abs: hidden, so a folder listing passes over
// one a killed writer left behind.
std::string HiddenStem(const std::string& Abs) {
    return ParentOf(Abs) + (ParentOf(Abs) == "/" ? "." : "/.") + NameOf(Abs) + ".";
}

// A new entry of the open folder takes its group (as a set-group-ID folder gives it) and the
// mode NewFileModeIn says for Abs. False, with errno set, when the mode could not be set.
bool ShareInFolder(int Fd, int DirFd, const std::string& Abs, mode_t Mode) {
    struct stat folder {};
    if (::fstat(DirFd, &folder) != 0) return false;
    return ShareNewFileIn(Fd, folder, Abs, Mode);
}

bool CopyBytes(int From, int To) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(From, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(To, buffer, static_cast<size_t>(n))) return false;
    }
}

bool EmptyFolderAt(int Fd, std::string* Failed) {
    const int copy = ::dup(Fd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
    bool ok = true;
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(Fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            TOwnedFd sub(::openat(Fd, n.c_str(), kFolderFlags | O_NOFOLLOW));
            if (sub.Valid()) ok = EmptyFolderAt(sub.Get(), Failed) && ok;
            if (::unlinkat(Fd, n.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
                if (Failed && Failed->empty()) *Failed = n;
            }
        } else if (::unlinkat(Fd, n.c_str(), 0) != 0) {
            ok = false;
            if (Failed && Failed->empty()) *Failed = n;
        }
    }
    return ok;
}

}  // namespace

bool OpenWasRefused(int Errno) { return Errno == ELOOP || Errno == ENXIO || Errno == EMLINK; }

bool IsInAgencyFolder(const std::string& Path) { return InAgencyFolders(Absolute(Path)); }

bool AdmitAgencyFolder(const std::string& Folder, std::string* Why) {
    const std::string abs = Absolute(Folder);
    const std::string root = AgencyRoot();
    if (Under(abs, root)) return true;  // walked from the agency folder already
    auto refuse = [&](const std::string& Text) {
        SetError(Why, Text);
        return false;
    };
    if (Under(root, abs)) return refuse("It holds the agency folder \"" + root + "\".");
    // Walked as every later open walks it: from the root, no link followed.
    TOwnedFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return refuse(std::string("\"/\" cannot be opened: ") + std::strerror(errno));
    std::string walked;
    const std::vector<std::string> parts = Components(abs);
    for (size_t i = 0; i <= parts.size(); ++i) {
        const std::string shown = walked.empty() ? std::string("/") : walked;
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) return refuse("\"" + shown + "\" cannot be read: " + std::strerror(errno));
        const bool writableByAll = (st.st_mode & S_IWOTH) != 0;
        if (i == parts.size()) {
            if (writableByAll)
                return refuse("Every account may write in \"" + shown +
                              "\": only its owner and group may write in a folder of the agency's data.");
            break;
        }
        // A folder on the way that every account may write lets any of them put a link in place
        // of the next step later; a sticky one (the temporary folder) keeps each entry its owner's.
        if (writableByAll && (st.st_mode & S_ISVTX) == 0)
            return refuse("Every account may rename or replace what \"" + shown +
                          "\" holds: only its owner and group may write in a folder on the way to the agency's data.");
        walked += "/" + parts[i];
        const int next = ::openat(fd.Get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int e = errno;
            struct stat there {};
            if (::fstatat(fd.Get(), parts[i].c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(there.st_mode))
                return refuse("\"" + walked +
                              "\" is a symbolic link, which is not followed: name the folder it leads to.");
            if (e == ENOENT) return refuse("\"" + walked + "\" does not exist.");
            if (e == ENOTDIR) return refuse("\"" + walked + "\" is not a folder.");
            return refuse("\"" + walked + "\" cannot be opened: " + std::strerror(e));
        }
        fd = TOwnedFd(next);
    }
    std::lock_guard<std::mutex> hold(gAdmittedLock);
    if (std::find(gAdmitted.begin(), gAdmitted.end(), abs) == gAdmitted.end()) gAdmitted.push_back(abs);
    return true;
}

namespace {

// The folders that are the user's own: the home and the suite's folders of the user's settings
// and files (each may have been moved out of the home).
bool InUsersOwnFolders(const std::string& Abs) {
    std::vector<std::string> own = {WindowsFolder(), AppDataFolder(), UserDataFolder(), DocumentsFolder(),
                                    DesktopFolder()};
    if (const char* home = std::getenv("HOME"); home && *home) own.emplace_back(home);
    for (const std::string& folder : own) {
        if (folder.empty()) continue;
        const std::string root = Absolute(folder);
        if (root != "/" && Under(Abs, root)) return true;
    }
    return false;
}

}  // namespace

std::string FollowOwnLinks(const std::string& Path) {
    // Cheap answers first: the agency folder's files are opened often and never followed.
    if (const std::string plain = Absolute(Path); InAgencyFolders(plain) || !InUsersOwnFolders(plain)) return Path;
    std::string at = Absolute(LocatePath(Path));
    bool followed = false;
    // As many links as the system itself follows in one path.
    for (int hop = 0; hop < 40; ++hop) {
        if (InAgencyFolders(at) || !InUsersOwnFolders(at)) break;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // Only the user's own: a link another account made (in a folder both may write, such as
        // the temporary folder) is left for the caller to refuse.
        if (st.st_uid != ::geteuid() && st.st_uid != 0) break;
        char target[4096];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) break;
        std::string next(target, static_cast<size_t>(n));
        if (next[0] != '/') next = ParentOf(at) + "/" + next;
        // The folders on the way are taken as the system takes them (links in them followed).
        next = Absolute(next);
        if (char* real = ::realpath(ParentOf(next).c_str(), nullptr)) {
            next = (std::string(real) == "/" ? std::string() : std::string(real)) + "/" + NameOf(next);
            std::free(real);
        }
        at = next;
        followed = true;
    }
    return followed ? at : Path;
}

int SafeOpenFolder(const std::string& Path, std::string* Error, bool Create) {
    return OpenFolderAbs(Absolute(LocatePath(Path)), Create, Error);
}

bool SafeMakeFolders(const std::string& Path, std::string* Error) {
    TOwnedFd fd(SafeOpenFolder(Path, Error, true));
    return fd.Valid();
}

bool SafeMakeNewFolder(const std::string& Path, mode_t Mode, std::string* Error) {
    std::string name, abs;
    TOwnedFd dir(OpenParent(Path, false, &name, &abs, Error));
    if (!dir.Valid()) return false;
    if (::mkdirat(dir.Get(), name.c_str(), 0700) != 0)
        return Fail(Error, "Cannot create folder", abs,
                    errno == EEXIST ? "Something already stands there." : Reason(errno));
    TOwnedFd made(::openat(dir.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!made.Valid()) return Fail(Error, "Cannot open folder", abs, Reason(errno));
    struct stat parent {};
    if (IsInAgencyFolder(abs) && ::fstat(dir.Get(), &parent) == 0)
        (void)::fchown(made.Get(), static_cast<uid_t>(-1), parent.st_gid);  // EPERM: not a member
    if (::fchmod(made.Get(), Mode & 07777 & ~CurrentUmask()) != 0)
        return Fail(Error, "Cannot create folder", abs, Reason(errno));
    return true;
}

int SafeOpenFile(const std::string& Path, int Flags, std::string* Error, mode_t Mode, bool* Created) {
    if (Created) *Created = false;
    std::string name, abs;
    TOwnedFd dir(OpenParent(FollowOwnLinks(Path), false, &name, &abs, Error));
    if (!dir.Valid()) return -1;
    const bool truncate = (Flags & O_TRUNC) != 0;
    const bool exclusive = (Flags & O_EXCL) != 0;
    const int base = (Flags & ~(O_TRUNC | O_CREAT | O_EXCL)) | kGuard;
    int fd = -1;
    bool made = false;
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        if (Flags & O_CREAT) {
            fd = ::openat(dir.Get(), name.c_str(), base | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                made = true;
                break;
            }
            if (errno != EEXIST || exclusive) break;
        }
        fd = ::openat(dir.Get(), name.c_str(), base);
        if (fd < 0 && (errno != ENOENT || !(Flags & O_CREAT))) break;
    }
    if (fd < 0) {
        const int e = errno;
        Fail(Error, made || (Flags & O_CREAT) ? "Cannot create file" : "Cannot open file", abs,
             e == EEXIST ? "Something already stands there." : Reason(e));
        return -1;
    }
    TOwnedFd file(fd);
    struct stat st {};
    const bool writing = (Flags & O_ACCMODE) != O_RDONLY;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        Fail(Error, "Cannot open file", abs, Reason(e));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(Error, "Cannot open file", abs, "It is not a regular file.");
        errno = ENXIO;
        return -1;
    }
    if (writing && st.st_nlink > 1) {
        Fail(Error, "Cannot open file", abs,
             "It has another name (a hard link), so writing to it would change another file.");
        errno = EMLINK;
        return -1;
    }
    if (made) {
        if (!ShareInFolder(fd, dir.Get(), abs, Mode)) {
            const int e = errno;
            Fail(Error, "Cannot create file", abs, Reason(e));
            return -1;
        }
    }
    if (truncate && writing && !made && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        Fail(Error, "Cannot open file", abs, Reason(e));
        return -1;
    }
    // The non-blocking open only kept a pipe from stalling it.
    ::fcntl(fd, F_SETFL, Flags & O_APPEND);
    if (Created) *Created = made;
    return file.Release();
}

bool SafeReadFile(const std::string& Path, std::string* Data, std::uint64_t Budget, std::string* Error) {
    TOwnedFd fd(SafeOpenFile(Path, O_RDONLY, Error));
    if (!fd.Valid()) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return Fail(Error, "Cannot read file", Path, Reason(errno));
    auto tooLarge = [&] {
        errno = EFBIG;
        return Fail(Error, "Cannot read file", Path,
                    "It is larger than the " + std::to_string(Budget) + " bytes such a file may have.");
    };
    if (static_cast<std::uint64_t>(st.st_size) > Budget) return tooLarge();
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(Error, "Cannot read file", Path, Reason(errno));
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > Budget) return tooLarge();  // it grew while being read
    }
    *Data = std::move(out);
    return true;
}

bool SafeWriteFile(const std::string& Path, const std::string& Data, std::string* Error, mode_t Mode) {
    TFileReplacement file(Path, Path + ".", Mode);
    if (!file.IsOpen()) return Fail(Error, "Cannot create file", Path, Reason(errno));
    if (!file.Write(Data) || !file.Commit()) return Fail(Error, "Cannot write file", Path, Reason(errno));
    return true;
}

bool SafeCreateNewFile(const std::string& Path, const std::string& Data, std::string* Error, mode_t Mode,
                       const std::function<bool(int Fd)>& Prepare) {
    std::string name, abs;
    TOwnedFd dir(OpenParent(Path, false, &name, &abs, Error));
    if (!dir.Valid()) return false;
    auto exists = [&] {
        errno = EEXIST;
        return Fail(Error, "Cannot create file", abs, "Something already stands there.");
    };
    struct stat there {};
    if (::fstatat(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return exists();
    // The content goes on the descriptor, mode and group first, then the bytes.
    auto fill = [&](int Fd) {
        return ShareInFolder(Fd, dir.Get(), abs, Mode) && (!Prepare || Prepare(Fd)) && WriteAll(Fd, Data);
    };
    TFileReplacement file(abs, HiddenStem(abs), Mode);
    if (!file.IsOpen()) return Fail(Error, "Cannot create file", abs, Reason(errno));
    if (!fill(file.Fd()) || !file.Close()) return Fail(Error, "Cannot write file", abs, Reason(errno));
    if (file.CommitNew()) return true;
    const int linkError = errno;
    if (linkError == EEXIST) return exists();
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS)
        return Fail(Error, "Cannot create file", abs, Reason(linkError));
    // A file system without hard links: the exclusive create is the best it offers.
    TOwnedFd direct(::openat(dir.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kGuard, 0600));
    if (!direct.Valid()) return errno == EEXIST ? exists() : Fail(Error, "Cannot create file", abs, Reason(errno));
    ::fcntl(direct.Get(), F_SETFL, 0);
    if (!fill(direct.Get()) || ::fsync(direct.Get()) != 0 || !direct.Close()) {
        const int e = errno;
        ::unlinkat(dir.Get(), name.c_str(), 0);
        errno = e;
        return Fail(Error, "Cannot write file", abs, Reason(e));
    }
    (void)::fsync(dir.Get());
    return true;
}

bool SafeCopyFile(const std::string& Source, const std::string& Target, TCopyMode Mode, std::string* Error) {
    TOwnedFd from(SafeOpenFile(Source, O_RDONLY, Error));
    if (!from.Valid()) return false;
    struct stat src {};
    if (::fstat(from.Get(), &src) != 0) return Fail(Error, "Cannot read file", Source, Reason(errno));
    std::string name, abs;
    TOwnedFd dir(OpenParent(Target, false, &name, &abs, Error));
    if (!dir.Valid()) return false;
    const char* const kThere = "Something already stands there.";
    if (Mode == TCopyMode::NoOverwrite) {
        struct stat there {};
        if (::fstatat(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            return Fail(Error, "Cannot create file", abs, kThere);
    }
    TFileReplacement to(abs, HiddenStem(abs));
    if (!to.IsOpen()) return Fail(Error, "Cannot create file", abs, Reason(errno));
    if (IsInAgencyFolder(abs)) {
        // Into the agency folder the copy is shared as the file it replaces was, or as its
        // folder is (TFileReplacement gave it that already), so a copy one colleague makes
        // never locks the others out; it is only kept from readers outside the group whom the
        // source kept out.
        struct stat made {};
        if (::fstat(to.Fd(), &made) != 0) return Fail(Error, "Cannot create file", abs, Reason(errno));
        struct stat there {};
        const bool replaces = ::fstatat(dir.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(there.st_mode) && Mode == TCopyMode::Overwrite;
        const mode_t bits = replaces ? made.st_mode & 0777 : made.st_mode & 0777 & ~(07 & ~src.st_mode);
        if (::fchmod(to.Fd(), bits) != 0) return Fail(Error, "Cannot create file", abs, Reason(errno));
    } else {
        // Out of it, the copy never has more readers than the source.
        struct stat folder {};
        if (::fstat(dir.Get(), &folder) == 0 && !ShareNewFileIn(to.Fd(), folder, abs, 0666))
            return Fail(Error, "Cannot create file", abs, Reason(errno));
        mode_t bits = src.st_mode & 0666 & ~CurrentUmask();
        struct stat made {};
        if (::fstat(to.Fd(), &made) == 0 && made.st_gid != src.st_gid) {
            // Another group: its members may read the copy only where everyone could read the source.
            const mode_t others = bits & 07;
            bits = (bits & ~070) | ((bits & 070) & (others << 3));
        }
        if (::fchmod(to.Fd(), bits) != 0) return Fail(Error, "Cannot create file", abs, Reason(errno));
    }
    if (!CopyBytes(from.Get(), to.Fd())) return Fail(Error, "Cannot copy to file", abs, Reason(errno));
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    (void)::futimens(to.Fd(), times);
    if (!to.Close()) return Fail(Error, "Cannot write file", abs, Reason(errno));
    const bool placed = Mode == TCopyMode::NoOverwrite ? to.CommitNew() : to.Commit();
    if (!placed) return Fail(Error, "Cannot create file", abs, errno == EEXIST ? kThere : Reason(errno));
    return true;
}

bool SafeLinkNew(const std::string& From, const std::string& To, std::string* Error) {
    std::string fromName, fromAbs, toName, toAbs;
    TOwnedFd fromDir(OpenParent(From, false, &fromName, &fromAbs, Error));
    if (!fromDir.Valid()) return false;
    TOwnedFd toDir(OpenParent(To, false, &toName, &toAbs, Error));
    if (!toDir.Valid()) return false;
    if (::linkat(fromDir.Get(), fromName.c_str(), toDir.Get(), toName.c_str(), 0) == 0) return true;
    return Fail(Error, "Cannot create file", toAbs,
                errno == EEXIST ? "Something already stands there." : Reason(errno));
}

bool SafeRename(const std::string& From, const std::string& To, std::string* Error) {
    std::string fromName, fromAbs, toName, toAbs;
    TOwnedFd fromDir(OpenParent(From, false, &fromName, &fromAbs, Error));
    if (!fromDir.Valid()) return false;
    TOwnedFd toDir(OpenParent(To, false, &toName, &toAbs, Error));
    if (!toDir.Valid()) return false;
    if (::renameat(fromDir.Get(), fromName.c_str(), toDir.Get(), toName.c_str()) == 0) return true;
    if (errno != EXDEV) return Fail(Error, "Cannot rename file", fromAbs, Reason(errno));
    if (!SafeCopyFile(fromAbs, toAbs, TCopyMode::Overwrite, Error)) return false;
    if (::unlinkat(fromDir.Get(), fromName.c_str(), 0) != 0)
        return Fail(Error, "Cannot delete file", fromAbs, Reason(errno));
    return true;
}

bool SafeRemoveFile(const std::string& Path, std::string* Error) {
    std::string name, abs;
    TOwnedFd dir(OpenParent(Path, false, &name, &abs, Error));
    if (!dir.Valid()) return errno == ENOENT;
    if (::unlinkat(dir.Get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return Fail(Error, "Cannot delete file", abs, Reason(errno));
    return true;
}

bool SafeRemoveTree(const std::string& Path, std::string* Error) {
    std::string name, abs;
    TOwnedFd dir(OpenParent(Path, false, &name, &abs, Error));
    if (!dir.Valid()) return errno == ENOENT;
    struct stat st {};
    if (::fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir.Get(), name.c_str(), 0) != 0) return Fail(Error, "Cannot delete", abs, Reason(errno));
        return true;
    }
    TOwnedFd folder(::openat(dir.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!folder.Valid()) return Fail(Error, "Cannot open folder", abs, Reason(errno));
    std::string failed;
    const bool emptied = EmptyFolderAt(folder.Get(), &failed);
    folder.Reset();
    if (::unlinkat(dir.Get(), name.c_str(), AT_REMOVEDIR) != 0)
        return Fail(Error, "Cannot delete folder", abs,
                    emptied ? Reason(errno) : "\"" + failed + "\" in it could not be deleted.");
    return true;
}

namespace {

// One entry of a folder: no path that would lead out of it.
bool EntryName(const std::string& Name) {
    if (!Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos) return true;
    errno = EINVAL;
    return false;
}

}  // namespace

bool SafeRemoveEmptyFolder(const std::string& Path, std::string* Error) {
    std::string name, abs;
    TOwnedFd dir(OpenParent(Path, false, &name, &abs, Error));
    if (!dir.Valid()) return errno == ENOENT;
    if (::unlinkat(dir.Get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    return Fail(Error, "Cannot delete folder", abs, Reason(errno));
}

bool SafeRemoveEntryAt(int FolderFd, const std::string& Name, bool Folder, std::string* Error) {
    if (!EntryName(Name)) return Fail(Error, "Cannot delete", Name, "It is not a name of an entry in a folder.");
    if (::unlinkat(FolderFd, Name.c_str(), Folder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) return true;
    return Fail(Error, Folder ? "Cannot delete folder" : "Cannot delete file", Name, Reason(errno));
}

bool SafeMakeFolderAt(int FolderFd, const std::string& Name, mode_t Mode) {
    return EntryName(Name) && ::mkdirat(FolderFd, Name.c_str(), Mode) == 0;
}

bool SafeRenameAt(int FolderFd, const std::string& From, const std::string& To) {
    return EntryName(From) && EntryName(To) && ::renameat(FolderFd, From.c_str(), FolderFd, To.c_str()) == 0;
}

int SafeOpenFolderAt(int FolderFd, const std::string& Name) {
    if (!EntryName(Name)) return -1;
    return ::openat(FolderFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int SafeOpenFileAt(int FolderFd, const std::string& Name) {
    if (!EntryName(Name)) return -1;
    return ::openat(FolderFd, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool SafeStatAt(int FolderFd, const std::string& Name, struct stat* St) {
    return EntryName(Name) && ::fstatat(FolderFd, Name.c_str(), St, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SafeChangeOwnerAt(int FolderFd, const std::string& Name, uid_t Owner, gid_t Group) {
    return EntryName(Name) && ::fchownat(FolderFd, Name.c_str(), Owner, Group, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SafeChangeModeAt(int FolderFd, const std::string& Name, mode_t Mode) {
    return EntryName(Name) && ::fchmodat(FolderFd, Name.c_str(), Mode, AT_SYMLINK_NOFOLLOW) == 0;
}

int SafeCreateFileAt(int FolderFd, const std::string& Name, int Flags) {
    if (!EntryName(Name)) return -1;
    return ::openat(FolderFd, Name.c_str(), Flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool ListHeldFolder(int FolderFd, std::vector<TAgencyEntry>* Entries, std::size_t Budget) {
    Entries->clear();
    // A directory stream of its own: closing it leaves FolderFd open. The copy shares the
    // folder's read position, which an earlier listing may have left at the end.
    const int copy = ::fcntl(FolderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        const int err = errno;
        if (copy >= 0) ::close(copy);
        errno = err;
        return false;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
        TAgencyEntry entry{e->d_name, {}};
        if (entry.Name == "." || entry.Name == "..") continue;
        if (::fstatat(FolderFd, entry.Name.c_str(), &entry.Stat, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (Entries->size() == Budget) {
            ::closedir(dir);
            Entries->clear();
            errno = EFBIG;
            return false;
        }
        Entries->push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(Entries->begin(), Entries->end(),
              [](const TAgencyEntry& a, const TAgencyEntry& b) { return a.Name < b.Name; });
    return true;
}

bool SafeListFolder(const std::string& Path, std::vector<TAgencyEntry>* Entries, std::string* Error,
                    std::size_t Budget) {
    Entries->clear();
    TOwnedFd fd(SafeOpenFolder(Path, Error));
    if (!fd.Valid()) return false;
    if (ListHeldFolder(fd.Get(), Entries, Budget)) return true;
    if (errno == EFBIG)
        return Fail(Error, "Cannot read folder", Path,
                    "It holds more than the " + std::to_string(Budget) + " entries such a folder may have.");
    return Fail(Error, "Cannot read folder", Path, Reason(errno));
}

namespace {

// Judges one path and every folder above it, without following links.
bool ChainIsPrivate(const std::string& Abs, std::string* Why, int Depth);

bool EntryIsPrivate(const std::string& Entry, std::string* Why, int Depth) {
    struct stat st {};
    if (::lstat(Entry.c_str(), &st) != 0) {
        SetError(Why, "\"" + Entry + "\" cannot be examined: " + std::strerror(errno) + ".");
        return false;
    }
    if (st.st_uid != ::getuid() && st.st_uid != 0) {
        SetError(Why, "\"" + Entry + "\" belongs to another account.");
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (Depth > 8) {
            SetError(Why, "\"" + Entry + "\" is a chain of too many links.");
            return false;
        }
        char target[4096];
        const ssize_t n = ::readlink(Entry.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            SetError(Why, "\"" + Entry + "\" cannot be read as a link.");
            return false;
        }
        target[n] = '\0';
        std::string next = target;
        if (next.empty() || next[0] != '/') next = ParentOf(Entry) + "/" + next;
        return ChainIsPrivate(Absolute(next), Why, Depth + 1);
    }
    // A sticky folder (as the temporary folder) lets no other account replace what this user
    // owns in it; what lies below is judged on its own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))) {
        SetError(Why, std::string("\"") + Entry + "\" may be changed by " +
                          ((st.st_mode & S_IWOTH) ? "every account" : "the accounts of its group") + ".");
        return false;
    }
    return true;
}

bool ChainIsPrivate(const std::string& Abs, std::string* Why, int Depth) {
    std::string walked;
    for (const std::string& part : Components(Abs)) {
        if (part == "..") {
            walked = ParentOf(walked.empty() ? "/" : walked);
            if (walked == "/") walked.clear();
            continue;
        }
        if (!EntryIsPrivate(walked.empty() ? "/" : walked, Why, Depth)) return false;
        walked += "/" + part;
    }
    return EntryIsPrivate(walked.empty() ? "/" : walked, Why, Depth);
}

}  // namespace

bool OnlyUserCanChange(const std::string& Path, std::string* Why) { return ChainIsPrivate(Absolute(Path), Why, 0); }

mode_t SecretFileMode() { return static_cast<mode_t>(0660 & ~CurrentUmask()); }
