#pragma once
// Files in a folder that several accounts of one group write, as an agency's data folder on a
// shared drive. Anyone who may write such a folder may put a symbolic link where a file of ours
// is about to appear, so a new file gets its permissions and group on its descriptor, before it
// has its name, never through its path; and a file opened for appending is never reached
// through a link.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The process's file-creation mask, read without changing it (another thread creating a file
// at that moment would otherwise get the wrong mode).
mode_t CurrentUmask();

// The permission bits of a new file at Path in a folder whose status is Folder. Inside the
// agency folder they are the folder's own bits without execute (and without set-ID and sticky
// bits), within Mode, whatever the umask, so a file one colleague makes is as open to the group
// as the folder that holds it; elsewhere Mode less the umask.
mode_t NewFileModeIn(const struct stat& Folder, const std::string& Path, mode_t Mode = 0666);

// Gives a file just created, open as Fd, the group of the folder that holds (or is to hold)
// Path, as a set-group-ID folder would, and the mode NewFileModeIn says. A group the user is
// not a member of is left as it was. False, with errno set, when the mode could not be set.
bool ShareNewFile(int Fd, const std::string& Path, mode_t Mode = 0666);
// The same with the folder's status already at hand (from its open descriptor).
bool ShareNewFileIn(int Fd, const struct stat& Folder, const std::string& Path, mode_t Mode = 0666);

// Gives a file just created, open as Fd, that is to replace Path by a rename, the access of
// the file it replaces: the permission bits and group of the regular file at Path (the group
// only where this account may give it), so a replacement never locks out an account that
// could use the old file. When no regular file stands at Path, as ShareNewFile with NewMode.
// False, with errno set, when the mode could not be set.
bool ShareLikeReplacedFile(int Fd, const std::string& Path, mode_t NewMode = 0666);

// Opens Path for appending (write-only, close-on-exec), creating it as ShareNewFile says when
// it is missing. A symbolic link is not followed, and anything but a regular file with one
// name (a link, a device, a pipe, a folder, a file with a second hard link) is refused. The
// descriptor, or -1 with *Error holding a message that names the file: "Cannot create file
// ..." when a missing file could not be made, "Cannot open file ..." otherwise.
int OpenForAppend(const std::string& Path, std::string* Error);
