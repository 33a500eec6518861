#pragma once
// File-system helpers of the backup, restore, restructure and cleanup code. Every walk goes
// into sub-folders unless said otherwise, visits entries in name order and never follows a
// symbolic link to a folder; the cleanup routines never follow a link at all and never
// change the process's current folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/Exceptions.h"
#include "platform/Progress.h"

// A failed copy of a folder tree (the message names the file).
class EFolderCopyError : public Exception {
public:
    using Exception::Exception;
};

// Number of files (regular files and links to them) under the folder.
int64_t CountFiles(const std::string& Folder);
// Sum of the sizes of the regular files under the folder.
int64_t GetFolderSize(const std::string& Folder);
// The same without the files whose name (compared ignoring case) is the file-name part of
// an entry of List ("Home\HomeLosses.DBF" gives "HomeLosses.DBF").
int64_t GetFolderSizeExcluding(const std::string& Folder, const std::vector<std::string>& List);
// Free bytes of the drive's folder (platform DriveRootFolder), or -1.
int64_t GetDriveFreeSpace(char DriveLetter);
// Free bytes of the file system that holds the folder, or -1.
int64_t GetFolderFreeSpace(const std::string& Folder);

// Deletes every file and sub-folder, then the folder (links are removed, never followed);
// true when the folder is gone.
bool DeleteFolderTree(const std::string& Folder);
// Deletes, in the folder (and its sub-folders when WalkSubFolders, skipping those whose name
// matches a PreserveFolders mask), the regular files whose name matches a CleanupMasks
// entry and no PreserveMasks entry and whose day of last change lies before CutOff. Links
// are left alone. False when a deletion failed (the walk goes on); *Deleted (when given)
// is raised by the number of files deleted.
bool DeleteOldFiles(const std::string& Folder, bool WalkSubFolders, const std::vector<std::string>& PreserveFolders,
                    const std::vector<std::string>& PreserveMasks, const std::vector<std::string>& CleanupMasks,
                    TDateTime CutOff, int64_t* Deleted = nullptr);
// Deletes every file matching "*.*" in the folder and its sub-folders, whatever its date;
// the folders stay. False when a deletion failed.
bool DeleteFolderContents(const std::string& Folder);

// Both texts upper-cased, then: "?" takes any one character (not the end of the name);
// "*" skips up to the first occurrence of the character that follows it in the mask (a
// final "*" takes the rest) and does not try later occurrences; other characters must be
// equal. True when mask and name end together.
bool MatchWildcard(const std::string& Name, const std::string& Mask);
// True when the name matches any mask of the list.
bool MatchWildcardList(const std::string& Name, const std::vector<std::string>& Masks);

// False for folders that cleanup must never touch: the data root, its Quotes folder, any
// folder above them (the file-system root included), the Windows folder, the program's
// folder and a drive root. Both paths are made canonical first (letter case resolved,
// "." / ".." and links resolved, trailing separators dropped) and compared ignoring case.
bool IsCleanableFolder(const std::string& Folder, const std::string& Root);

// Time of last change (local), 0 when unknown.
TDateTime GetFileDate(const std::string& FileName);
// True when the file exists and cannot be opened for reading and writing, or another handle
// holds it open through the table engine (its open lock is taken).
bool IsFileInUse(const std::string& FileName);
// Full name of the first file in use (depth first, name order), "" when none.
std::string FindFileInUse(const std::string& Folder);
// Appends the names, relative to the folder and with '/' separators, of the files whose name
// ends in Extension (ignoring case); true when any.
bool ListFilesByExtension(const std::string& Folder, const std::string& Extension, std::vector<std::string>* List);
// Deletes the files of the folder itself that match the mask; false when a deletion failed.
bool DeleteFilesByMask(const std::string& Folder, const std::string& Mask);
// Copies every base + ".*" of the table's folder to the new base + the same extension,
// never over an existing file; true when at least one file was copied and every copy
// succeeded.
bool CopyTableFiles(const std::string& TableFileName, const std::string& NewTableFileName);

// Copies the tree of Source into Target (created with its parents): sub-folders by their
// directory kind, files (and links to files) over any file of the same name. Links to
// folders are not followed. OnFileCopied goes one step on after each file and handles its
// messages; the copy has no stopping point of its own. Raises EFolderCopyError at the first
// file or folder that cannot be copied.
void CopyFolder(const std::string& Source, const std::string& Target);
void CopyFolderWithCallback(const std::string& Source, const std::string& Target, IProgress* OnFileCopied);
