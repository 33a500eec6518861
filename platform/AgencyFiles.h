#pragma once
// Every open, create, copy, rename, walk and delete under the agency folder goes through here.
//
// The agency folder is written by a whole group of colleagues, so anything in it may have been
// put there by another account: a symbolic link to this account's files, a pipe that never
// answers, a device, a file of gigabytes. A path is therefore walked from a trusted anchor one
// component at a time with openat and O_NOFOLLOW, so no link below the anchor is ever followed;
// what is opened as a file must be a regular file (a pipe or device is refused without blocking,
// since every open is non-blocking until it is checked), what is opened as a folder must be a
// folder; a file read whole has a size budget; a new file is made whole under a random name and
// then renamed or linked into place, with its mode and group set on its descriptor.
//
// The anchor of a path under the agency folder (KVRateFolder()) is the agency folder itself,
// which the installation chose and is followed as it stands; a folder of the agency's data
// admitted from outside it (AdmitAgencyFolder) is walked from the root. Any other path is anchored at its
// own folder: only its last component is guarded, and in the user's own folders (the home and
// the suite's settings, documents and desktop folders) a link there is followed when it is the
// user's own (FollowOwnLinks), so settings kept as links to a folder of dotfiles are read, and
// written through, as an editor does: the link stays and its target is replaced whole.
//
// Every function answers false (or -1) with *Error holding a message that names the file when it
// fails; Error may be null. An open that was refused leaves errno at ELOOP when a link stood in the
// way, ENXIO when something else than a regular file (or, on the way, a folder) stood there, and
// EMLINK for a file to be written that has a second name.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "platform/FileWrite.h"

// Budgets for files read whole: settings, definition and XML files are small text files, and
// one that is far larger was not written by the suite.
inline constexpr std::uint64_t kSettingsFileBudget = 16ull << 20;

// True when Path lies inside the agency folder (or is it), or inside a folder admitted below.
bool IsInAgencyFolder(const std::string& Path);

// Admits Folder, which holds the agency's data outside the agency folder (the tables of one line
// of business kept on another share, say), as the agency's own for the rest of the process: a
// path into it is then walked from the root of the file system with no link followed on any
// component, and what is made in it is shared with its group as in the agency folder. It must be
// a folder reached without a link on any component, that every account may not write in, below
// no folder where every account may rename or replace its entries (a sticky folder, such as the
// temporary folder, excepted), and it may not hold the agency folder. A folder inside the agency
// folder needs no admission (true). False with *Why (which names the folder) otherwise.
bool AdmitAgencyFolder(const std::string& Folder, std::string* Why);

// In the user's own folders outside the agency folder: where the chain of links at Path ends,
// following each link that this user (or root) owns; Path itself when it is no such link. A link
// another account made, one in any other folder (the temporary folder, a folder given for a
// copy) and anything inside the agency folder is not followed (Path answered as it is, or the
// path reached when the chain leaves the user's folders, whose own rules then apply).
std::string FollowOwnLinks(const std::string& Path);

// True when errno, after a failed open of this layer, says that something planted stood there.
bool OpenWasRefused(int Errno);

// Opens the folder Path (read-only, O_DIRECTORY), creating missing folders when Create is set
// (with the mode the umask allows and the group of their parent). A link on any component below
// the anchor is refused.
int SafeOpenFolder(const std::string& Path, std::string* Error, bool Create = false);
bool SafeMakeFolders(const std::string& Path, std::string* Error);

// Creates the one new folder Path (its parent must exist) with Mode less the umask, inside the
// agency folder in its parent's group; errno EEXIST when anything (even a link) stands there,
// so a name chosen at random is this caller's alone.
bool SafeMakeNewFolder(const std::string& Path, mode_t Mode, std::string* Error);

// Opens the regular file Path with Flags (O_RDONLY, O_RDWR, O_WRONLY, O_CREAT, O_EXCL, O_TRUNC,
// O_APPEND). A link, a pipe, a device or a folder is refused; a file opened for writing that has a
// second hard link is refused too (writing it would change another file). A file created gets
// Mode less the umask and the group of its folder; *Created (optional) says whether it was made.
int SafeOpenFile(const std::string& Path, int Flags, std::string* Error, mode_t Mode = 0666, bool* Created = nullptr);

// Reads the whole regular file Path; one larger than Budget bytes is refused (errno EFBIG),
// naming the file.
bool SafeReadFile(const std::string& Path, std::string* Data, std::uint64_t Budget, std::string* Error);

// Replaces (or creates) Path whole with Data: written under a random name in its folder, flushed,
// then renamed over it. A replaced file keeps its mode and group; a new one gets Mode less the umask
// and the group of its folder. A link at Path is replaced, never written through.
bool SafeWriteFile(const std::string& Path, const std::string& Data, std::string* Error, mode_t Mode = 0666);

// Creates Path with Data only when nothing (not even a dangling link) stands there, whole: the
// content is written under a random name in its folder, flushed and then linked to Path, so no
// reader meets it half-written and a writer killed part-way leaves nothing under the name. The
// file gets Mode less the umask and the group of its folder; Prepare (optional) may change
// them on the descriptor before anything is written (false, errno set, gives up). When
// something stands at Path it answers false with errno EEXIST: the first of two writers wins.
// On a file system without hard links the file is created in place (O_EXCL) instead.
bool SafeCreateNewFile(const std::string& Path, const std::string& Data, std::string* Error, mode_t Mode = 0666,
                       const std::function<bool(int Fd)>& Prepare = nullptr);

enum class TCopyMode {
    Overwrite,    // replaces a file (or link) at Target
    NoOverwrite,  // fails when anything stands at Target
};

// Copies the regular file Source to Target without following a link on either side: the copy is
// made whole under a random name beside Target and then renamed (or linked, for NoOverwrite) into
// place. It never has more readers than the source: it takes the source's permission bits less
// the umask, and when it lands in another group than the source's, its group bits are no wider
// than the source's bits for others. The modification time is kept.
bool SafeCopyFile(const std::string& Source, const std::string& Target, TCopyMode Mode, std::string* Error);

// Gives the file From the second name To only when nothing (not even a dangling link) stands at
// To, without following a link on either side; errno EEXIST when something does.
bool SafeLinkNew(const std::string& From, const std::string& To, std::string* Error);

// Renames From to To (replacing a file or link at To, never following either); across file
// systems a safe copy followed by the removal of From.
bool SafeRename(const std::string& From, const std::string& To, std::string* Error);

// Removes the file (or link, itself) at Path; a missing file is not an error.
bool SafeRemoveFile(const std::string& Path, std::string* Error);

// Removes the folder Path with everything in it. A link inside is removed as a link; a link at
// Path itself is removed, never entered. A missing folder is not an error.
bool SafeRemoveTree(const std::string& Path, std::string* Error);

// Removes the folder Path only when it is empty (errno ENOTEMPTY when it is not); a missing
// folder is not an error. A link at Path is not removed (errno ENOTDIR).
bool SafeRemoveEmptyFolder(const std::string& Path, std::string* Error);

// Removes the entry Name of the folder open as FolderFd (a link as itself), for a walk that
// holds the folders it went through open; Folder says it is an (empty) folder. A missing entry
// is not an error.
bool SafeRemoveEntryAt(int FolderFd, const std::string& Name, bool Folder, std::string* Error);

// For a walk that holds the folders it went through open (an extraction, say): makes the folder
// Name in the folder open as FolderFd (Mode less the umask), or creates the regular file Name
// there and answers its descriptor (Flags: kOpenWrite or kOpenReadWrite of HeldFile.h; the file
// is owner-only until the caller shares it). Only when nothing stands at Name, never
// through a link: false or -1 with errno EEXIST when something does.
bool SafeMakeFolderAt(int FolderFd, const std::string& Name, mode_t Mode);
int SafeCreateFileAt(int FolderFd, const std::string& Name, int Flags);
// Renames the entry From of the folder open as FolderFd to To in the same folder, replacing what
// stands there (a link as itself, never followed); false with errno set when it cannot.
bool SafeRenameAt(int FolderFd, const std::string& From, const std::string& To);
// Opens the folder Name in the folder open as FolderFd (read only), never through a link (ELOOP,
// or ENOTDIR); -1 with errno set when it cannot.
int SafeOpenFolderAt(int FolderFd, const std::string& Name);
// Opens the entry Name of the folder open as FolderFd for reading, never through a link (ELOOP),
// and without blocking on a pipe or device (the descriptor stays non-blocking), so that its mode
// and group can be changed on the descriptor; -1 with errno set when it cannot.
int SafeOpenFileAt(int FolderFd, const std::string& Name);
// The state of the entry Name of the folder open as FolderFd, a link as a link; false with errno
// set when it cannot be had.
bool SafeStatAt(int FolderFd, const std::string& Name, struct stat* St);
// Changes the owner and group (as fchown: -1 keeps either), or the permission bits, of the entry
// Name of the folder open as FolderFd where it stands: a link there is changed itself (or, for
// the mode, refused), never followed. No read access to the entry is needed. False with errno set.
bool SafeChangeOwnerAt(int FolderFd, const std::string& Name, uid_t Owner, gid_t Group);
bool SafeChangeModeAt(int FolderFd, const std::string& Name, mode_t Mode);

struct TAgencyEntry {
    std::string Name;
    struct stat Stat;  // of the entry itself: a link is reported as a link

    bool IsFile() const { return S_ISREG(Stat.st_mode); }    // a regular file, not a link to one
    bool IsFolder() const { return S_ISDIR(Stat.st_mode); }  // a folder, not a link to one
};

// The entries a listed folder may hold: a folder of the agency's data holds some hundreds, and one
// with far more was not made by the suite (listing it would hold the program up for nothing).
inline constexpr std::size_t kFolderEntryBudget = 100000;

// The entries of the folder Path in name order, without "." and "..". The folder is opened as
// SafeOpenFolder does (no link followed on the way) and no entry is followed: a link is listed as
// a link. A folder of more than Budget entries is refused (errno EFBIG), naming it.
bool SafeListFolder(const std::string& Path, std::vector<TAgencyEntry>* Entries, std::string* Error,
                    std::size_t Budget = kFolderEntryBudget);
// The same for the folder open as FolderFd (from its start, whatever was read of it before):
// false with errno set (EFBIG over the budget) when it cannot be read.
bool ListHeldFolder(int FolderFd, std::vector<TAgencyEntry>* Entries, std::size_t Budget = kFolderEntryBudget);

// True when no other account can change the file Path or any folder above it: each is owned by
// this user or by root and none is group- or world-writable, except a sticky folder such as the
// temporary folder, in which no other account can replace what this user owns (a link on the way
// is judged, and so is everything on the way to what it names). False with *Why saying what another account could
// change.
bool OnlyUserCanChange(const std::string& Path, std::string* Why);

// The permission bits for a file that holds a secret (keys, passwords) in the agency folder: the
// umask's mode without any bit for others.
mode_t SecretFileMode();
