#pragma once
// Writing files so that no reader ever meets a half-written one and a failure never costs
// the good file that stood there before.
#include <cstddef>
#include <string>
#include <sys/types.h>

// Writes all Size bytes, going on after interrupted writes. False, with errno set, when a
// write fails.
bool WriteAll(int Fd, const char* Data, std::size_t Size);
inline bool WriteAll(int Fd, const std::string& Data) { return WriteAll(Fd, Data.data(), Data.size()); }

// The permission bits a newly created file gets: 0666 less the process's umask.
mode_t NewFileMode();

// A file's new content, written under a temporary name beside it (TempStem followed by six
// random characters, given the mode and group of the file it replaces, or for a new file the
// mode the umask allows and the group of its folder, as ShareLikeReplacedFile says, before
// anything is written to it) and renamed over it once it is
// complete and on disk. Every call answers false with errno set when it fails; until
// Commit succeeds the destructor removes the temporary file, so the old file stays as it was.
class TFileReplacement {
public:
    TFileReplacement(std::string Path, std::string TempStem);
    // The temporary file is Path + "." + six characters.
    explicit TFileReplacement(const std::string& Path) : TFileReplacement(Path, Path + ".") {}
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool IsOpen() const { return FFd >= 0; }  // false (errno set) when the temporary file could not be made
    int Fd() const { return FFd; }            // the temporary file while it is open
    bool Write(const std::string& Data) { return WriteAll(FFd, Data); }
    // Flushes the content to disk and closes the temporary file; closes it even when the
    // flush fails.
    bool Close();
    // Close, when not done yet, then the rename over Path.
    bool Commit();

private:
    void Discard();

    std::string FPath;
    std::string FTemp;
    int FFd = -1;
    bool FLive = false;  // the temporary file exists under FTemp
};
