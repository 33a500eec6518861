#pragma once
// The backup archives: ZIP files whose members are AES-256 encrypted (WinZip AE-2 form, as
// other zip tools read and write it), made through libzip. libzip reads their directory; the
// entries' data are read straight from the file, each in one pass that deciphers, inflates and
// checks the authentication code as the data go by.
//
// Reading is careful: every entry name is checked before anything is written, and an
// archive with one unsafe name (absolute, with a drive letter, or climbing out with "..") is
// refused whole. A password counts as fitting only when a whole entry was read with it and
// its authentication code matched, never on the two verifier bytes alone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileWrite.h"
#include "platform/Progress.h"

// Free bytes for this account in the file system of Path (the nearest existing folder).
uint64_t FreeBytesAt(const std::string& Path);

// Any failure of the archiver: the message names the archive and, where known, the entry.
class EZipArchiveError : public Exception {
public:
    using Exception::Exception;
};

// An archive refused whole by the checks that run before anything is extracted.
class EArchiveRefused : public EZipArchiveError {
public:
    using EZipArchiveError::EZipArchiveError;
};

// An archive whose entry could not be read back while it was extracted: its data are damaged.
class EArchiveDamaged : public EZipArchiveError {
public:
    using EZipArchiveError::EZipArchiveError;
};

// An archive refused because one of its entry names would land outside the target folder.
class EUnsafeArchiveEntry : public EArchiveRefused {
public:
    using EArchiveRefused::EArchiveRefused;
};

// An archive whose content would expand beyond this many times its stored size is refused
// once it holds more than kArchiveRatioFloor bytes (tables of mostly blank rows stay far
// below it; a crafted archive meant to fill the disk does not).
inline constexpr uint64_t kArchiveMaxRatio = 250;
inline constexpr uint64_t kArchiveRatioFloor = 64ull << 20;
// No agency's backup holds more entries than this; an archive with more is refused before
// anything is read or written, naming the archive (each entry costs time and memory however
// small it is).
inline constexpr uint64_t kArchiveMaxEntries = 50000;

// Long archive operations report the share done to an IProgress, as steps of the total it
// was given; they have no stopping point of their own and never ask it to stop.

// True for an entry name that stays inside the folder it is extracted into: relative, no
// drive letter, no "." or ".." component ('\' is read as a separator too), not empty.
bool IsSafeArchiveEntryName(const std::string& Name);

// Writes a new archive FileName (any file of that name is replaced once the new one is
// complete) holding every file and sub-folder of BaseFolder under names relative to it.
// Members are deflated at Level (1 fastest .. 9 most) and, with a non-empty Password,
// encrypted with AES-256. A link (to a file or a folder) is never followed: it is left out
// and its name relative to BaseFolder goes to *SkippedLinks when given. Raises
// EZipArchiveError.
void CreateZipFromFolder(const std::string& FileName, const std::string& BaseFolder, const std::string& Password,
                         int Level, IProgress* Progress = nullptr, std::vector<std::string>* SkippedLinks = nullptr);

// An archive opened for reading.
class TZipReader {
public:
    // Raises EZipArchiveError when the file is not a readable archive.
    explicit TZipReader(const std::string& FileName);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    const std::string& FileName() const { return FFileName; }
    int64_t EntryCount() const;
    // The entry names as stored (UTF-8).
    std::vector<std::string> EntryNames() const;
    // True when an entry of that name exists (letter case ignored).
    bool HasEntry(const std::string& Name) const;
    // Reads the whole entry's enciphered data (letter case of the name ignored) and checks its
    // authentication code with the keys of the password; false for a missing entry, an entry
    // that is not AES-enciphered, or a password that does not fit.
    bool EntryOpensWith(const std::string& Name, const std::string& Password) const;
    // True when Password passes the two-byte password check of the AES entry of that name,
    // whatever its data: a password that passes it but cannot read the entry points to damage.
    bool PasswordCheckFits(const std::string& Name, const std::string& Password) const;
    // Raises EArchiveRefused naming the first entry that no password could open here: one
    // compressed with a method this reader lacks (Deflate64, LZMA, ...), or enciphered with
    // the old zip cipher or another that is not AES. Entries in the clear pass.
    void CheckMethods() const;
    // Raises EUnsafeArchiveEntry naming the first unsafe entry.
    void CheckEntryNames() const;
    // The checks of the whole archive before anything is extracted from it: safe names; the
    // names of the central directory equal to those of the entries' own headers; no two
    // entries of one name (letter case and '\\' / '/' ignored); every file entry
    // AES-enciphered and every folder entry empty; the total size within FreeBytes and,
    // above kArchiveRatioFloor, at most kArchiveMaxRatio times the stored size. Raises
    // EArchiveRefused naming what failed.
    void CheckWhole(uint64_t FreeBytes) const;
    // Sum of the entries' sizes once extracted.
    uint64_t TotalSize() const;
    // Checks every name first, then writes every entry under TargetFolder (created when
    // missing), folders included, with the entries' times of last change, and (with PutOnDisk)
    // puts what it wrote on disk once at the end; without, the caller does once it has done
    // its own changes there, each file's writing to disk being started as soon as it is
    // complete either way. Each entry is read in one pass, its authentication code
    // checked as its data pass: a file of that name already there is replaced only once the
    // entry proved whole, and a new file whose entry did not is removed again. Below
    // TargetFolder no link is ever followed: a link met where a folder or file of the archive
    // goes stops the extraction. Progress is given the share done after each entry. Raises
    // EUnsafeArchiveEntry before anything is written, EArchiveDamaged when an entry's data
    // cannot be read back, EZipArchiveError when it cannot be written.
    void ExtractAll(const std::string& TargetFolder, const std::string& Password, IProgress* Progress = nullptr,
                    bool PutOnDisk = true) const;

private:
    struct TLayout;
    // Where each entry's data lie, read once from the archive's directory and headers.
    const TLayout& Layout() const;

    struct zip* FZip = nullptr;
    TOwnedFd FFd;  // the archive again, for reading entries' raw data at their offsets
    std::string FFileName;
    mutable std::unique_ptr<TLayout> FLayout;
};
