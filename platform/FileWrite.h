#pragma once
// Writing files so that no reader ever meets a half-written one and a failure never costs
// the good file that stood there before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// An owned file descriptor, closed with the object (or when it is given another), so no way
// out of an open can leak one.
class TOwnedFd {
public:
    explicit TOwnedFd(int Fd = -1) : FFd(Fd) {}
    ~TOwnedFd() { Reset(); }
    TOwnedFd(TOwnedFd&& Other) noexcept : FFd(Other.Release()) {}
    TOwnedFd& operator=(TOwnedFd&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    TOwnedFd(const TOwnedFd&) = delete;
    TOwnedFd& operator=(const TOwnedFd&) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Gives up ownership without closing.
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int Fd = -1);
    // Closes now: false, with errno set, when the close reported an error (a write the
    // file system could not complete).
    bool Close();

private:
    int FFd;
};

// A scratch file of this process in the user's temporary folder (TempFolder()), read and
// written through the descriptor: it has no name, so it is gone with the descriptor on every
// way out, a crash included, and no other program meets it. Invalid, with errno set, when the
// folder takes no new file.
TOwnedFd OpenScratchFile();

// How many descriptors TOwnedFd has closed in this process so far. A cache keyed by descriptor
// number holds only while this count stands still: a number closed may come back for another file.
std::uint64_t OwnedDescriptorsClosed();
// The same for one number: while it stands still, Fd names the file it named when it was read
// (a number closed and opened again for another file moves it).
std::uint64_t OwnedDescriptorClosures(int Fd);

// Puts the file Path's content on disk. False, with errno set, when it cannot.
bool SyncFile(const std::string& Path);
// The same for a file already open as Fd (one written in place under its lock, a line appended
// to a log that must survive a crash).
bool SyncOpenFile(int Fd);
// Starts writing the open file Fd's changed pages to disk without waiting for them, so a flush
// later waits for less. Promises nothing by itself.
void StartWriteback(int Fd);
// Puts everything written on the file system that holds the open file or folder Fd on disk: one
// flush for a whole tree just written. False, with errno set, when it cannot.
bool SyncFileSystemOf(int Fd);
// Puts the entries of the folder Path (names made, renamed or removed in it) on disk, so a
// rename survives a crash. False, with errno set, when it cannot.
bool SyncFolder(const std::string& Path);
// The same for the folder that holds the file Path (the current folder for a bare name).
bool SyncFolderOf(const std::string& Path);

// Puts every file and folder of the tree Folder on disk (a link inside is neither followed nor
// flushed), the folder itself last, so a copy made there survives a crash once it is renamed
// into place. False, with errno set and *Failed (optional) naming the entry, at the first
// that cannot be.
bool SyncTree(const std::string& Folder, std::string* Failed = nullptr);

// Writes all Size bytes, going on after interrupted writes. False, with errno set, when a
// write fails.
bool WriteAll(int Fd, const char* Data, std::size_t Size);
inline bool WriteAll(int Fd, const std::string& Data) { return WriteAll(Fd, Data.data(), Data.size()); }

// The permission bits a newly created file gets: 0666 less the process's umask.
mode_t NewFileMode();

// How a TFileReplacement reaches the folder its file is in.
enum class TPathWalk {
    // Through the agency-file layer (AgencyFiles.h): no link on the way inside the agency folder
    // is followed, and the name is found as that layer finds it.
    Agency,
    // As the system takes the path: for a caller that names and opens its files itself (the
    // table engine, handed its paths by the table layer).
    Plain,
};

// A file's new content, written under a temporary name beside it (TempStem followed by six
// random characters, given the mode and group of the file it replaces, or for a new file the
// mode the umask allows and the group of its folder, as ShareLikeReplacedFile says, before
// anything is written to it) and renamed over it once it is
// complete and on disk; the folder is then put on disk too, so the new name survives a crash.
// Every call answers false with errno set when it fails; until Commit (or CommitNew) succeeds
// the destructor removes the temporary file, so the old file stays as it was.
//
// Outside the agency folder a Path that is the user's own link (FollowOwnLinks in AgencyFiles.h)
// is written through: the file the link leads to is replaced, and the link stays.
//
// This is the one way the suite makes or replaces a file whole: SafeWriteFile is its short
// form, SafeCopyFile and SafeCreateNewFile fill one, a swap that a journal carries out takes
// the finished temporary file from Keep, and the table engine writes a new index through one
// on its plain path (TPathWalk::Plain).
class TFileReplacement {
public:
    // NewMode: the permission bits (less the umask) of a file that does not exist yet.
    TFileReplacement(std::string Path, std::string TempStem, mode_t NewMode = 0666, TPathWalk Walk = TPathWalk::Agency);
    // The temporary file is Path + "." + six characters.
    explicit TFileReplacement(const std::string& Path) : TFileReplacement(Path, Path + ".") {}
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool IsOpen() const { return FFd.Valid(); }  // false (errno set) when the temporary file could not be made
    int Fd() const { return FFd.Get(); }         // the temporary file while it is open
    const std::string& TempPath() const { return FTemp; }  // its name, for a check before Commit
    bool Write(const std::string& Data) { return WriteAll(FFd.Get(), Data); }
    // From now on neither the file nor its folder is put on disk: for a caller whose own
    // settings ask for no flushing. The rename still keeps a half-written file from readers
    // and the old file stands until it; only a power loss may cost the new content.
    void SkipFlush() { FFlush = false; }
    // Flushes the content to disk and closes the temporary file; closes it even when the
    // flush fails.
    bool Close();
    // Close, when not done yet, then the rename over Path and the sync of its folder. The
    // folder's sync is not reported (the new file already stands under its name for every
    // reader by then); a journal whose next step relies on the name syncs the folder itself
    // with SyncFolder, which reports.
    bool Commit();
    // Close, when not done yet, then give the file the name Path only when nothing (not even a
    // dangling link) stands there, by a hard link, so of two writers the first wins and the
    // other gets false with errno EEXIST. The temporary name goes either way. A file system
    // without hard links answers false with errno EPERM, EOPNOTSUPP or ENOSYS.
    bool CommitNew();
    // Close, when not done yet, and leave the complete file under TempPath for the caller to
    // put in place (a swap written down in a journal first); from then on it is the caller's
    // to rename or remove. On failure the temporary file goes, as for Commit.
    bool Keep();

private:
    void Discard();

    std::string FPath;
    std::string FTemp;
    TOwnedFd FFd;
    TPathWalk FWalk;
    bool FLive = false;  // the temporary file exists under FTemp
    bool FFlush = true;
};

// Writes a journal - a file whose presence tells a later run which steps to finish - whole
// (through a TFileReplacement, its temporary name Path + "." + six characters) and then puts
// its folder on disk, so a journal that exists is complete and one this answered true for
// survives a crash. False, with errno set, when either fails; the steps it names must then
// not begin.
bool WriteJournalFile(const std::string& Path, const std::string& Text);
