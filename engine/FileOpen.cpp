/*
 * Opens files through the platform's SafeOpenFile and tells refused opens apart by their error
 * code.
 */
#include "engine/FileIo.h"

#include "platform/AgencyFiles.h"

#include <sys/stat.h>

#include <cerrno>

namespace engine {

int openFile(const std::string& path, int flags, mode_t mode) { return SafeOpenFile(path, flags, nullptr, mode); }

int openOwnFile(const std::string& path, int flags) {
    struct stat st {};
    // Only a path that is absent even as a link answers -1 early; any other lstat failure still
    // tries the open.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return -1;
    return openFile(path, flags);
}

bool refusedOpen(int error) { return OpenWasRefused(error); }

}  // namespace engine
