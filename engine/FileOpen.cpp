#include "engine/FileIo.h"

#include "platform/AgencyFiles.h"

namespace engine {

int openFile(const std::string& path, int flags, mode_t mode) { return SafeOpenFile(path, flags, nullptr, mode); }

bool refusedOpen(int error) { return OpenWasRefused(error); }

}  // namespace engine
