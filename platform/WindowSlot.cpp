#include "platform/WindowSlot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/FixedFolders.h"
#include "platform/LockFile.h"

namespace {

// The user's own runtime folder where the session has one: no other account can plant a file
// there. Else the temporary folder, with the account's number in each file's name.
std::string SlotFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return std::string(runtime) + "/";
    std::string temp = TempFolder();
    if (!temp.empty() && temp.back() != '/') temp += '/';
    return temp;
}

}  // namespace

TWindowSlot::TWindowSlot(const std::string& Program, int Slots) {
    const std::string stem = SlotFolder() + "tessarin-" + Program + "-" + std::to_string(::getuid()) + "-window-";
    for (int n = 0; n < Slots; ++n) {
        const std::string name = stem + std::to_string(n) + ".lock";
        TOwnedFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (!fd.Valid()) continue;
        // Only a plain file of this account's counts; anything else planted under the name is
        // passed over.
        struct stat st {};
        if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && TryFlock(fd.Get(), true)) {
            FFd = std::move(fd);
            FIndex = n;
            return;
        }
    }
}
