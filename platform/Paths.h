#pragma once
// Path handling for paths that come from files, settings and callers written for a
// drive-letter, case-insensitive file system.
#include <string>

// '\' becomes '/'; a leading drive letter ("c:", "C:\", "c:foo") is replaced by the folder
// DriveRootFolder() gives for it; a trailing separator is kept. Nothing else changes.
std::string NormalizePath(const std::string& path);

// Path made absolute against the working folder by its text alone, "." and ".." kept (as
// std::filesystem::absolute).
std::string AbsolutePath(const std::string& path);

// Path with every link, "." and ".." resolved as far as it exists, the rest appended in its
// lexical normal form (as std::filesystem::weakly_canonical). "" with *failed set (optional) when a
// component that exists cannot be examined.
std::string WeaklyCanonicalPath(const std::string& path, bool* failed = nullptr);

// True when both paths exist and name the same file or folder, links followed.
bool SameFile(const std::string& a, const std::string& b);

// The spelling on disk of a path whose components may differ from it in letter case (ASCII
// letters). Each component is matched exactly first, then ignoring case (the first match in
// name order when several differ only in case). When a component does not exist, the
// components from there on are kept as given, so a new file in an existing folder gets the
// folder's real spelling and the name the caller chose. Nothing matching: the input unchanged.
std::string ResolveExistingPath(const std::string& path);

// NormalizePath, then ResolveExistingPath: the form for opening any path read from a file.
std::string LocatePath(const std::string& path);

// What this process's real user and group may do with the file or folder at path (access(2),
// links followed): false with errno set (EACCES when refused, ENOENT when nothing is there).
enum class TAccess { Read, Write, Execute };
bool MayAccess(const std::string& path, TAccess what);

bool FileExists(const std::string& path);       // a regular file (after symlinks)
bool PathExists(const std::string& path);       // anything at all (after symlinks)
bool DirectoryExists(const std::string& path);  // a folder (after symlinks)
// Creates the folder and any missing parents; true when the folder exists afterwards.
bool ForceDirectories(const std::string& path);
// The folder part including its trailing separator ('/' or '\'); "" when there is none.
std::string ExtractFilePath(const std::string& path);
// The part after the last separator ('/' or '\').
std::string ExtractFileName(const std::string& path);
// The extension with its dot ("" when none); only the file name part is looked at.
std::string ExtractFileExt(const std::string& path);
// Appends '/' to a non-empty path that does not end in '/' or '\'.
std::string IncludeTrailingPathDelimiter(const std::string& path);
// Removes one trailing '/' or '\' (but leaves a lone "/").
std::string ExcludeTrailingPathDelimiter(const std::string& path);
