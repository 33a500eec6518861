#include "platform/FileWrite.h"

#include "platform/SharedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

bool WriteAll(int Fd, const char* Data, std::size_t Size) {
    std::size_t done = 0;
    while (done < Size) {
        const ssize_t n = ::write(Fd, Data + done, Size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // a write that takes nothing would never finish
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t NewFileMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

TFileReplacement::TFileReplacement(std::string Path, std::string TempStem)
    : FPath(std::move(Path)), FTemp(std::move(TempStem) + "XXXXXX") {
    FFd = ::mkostemp(FTemp.data(), O_CLOEXEC);
    FLive = FFd >= 0;
    if (FLive) ShareLikeReplacedFile(FFd, FPath);
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() {
    const int saved = errno;  // the caller reads the error that made it give up
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (FLive) ::unlink(FTemp.c_str());
    FLive = false;
    errno = saved;
}

bool TFileReplacement::Close() {
    if (FFd < 0) return false;
    int error = ::fsync(FFd) == 0 ? 0 : errno;
    if (::close(FFd) != 0 && error == 0) error = errno;
    FFd = -1;
    errno = error;
    return error == 0;
}

bool TFileReplacement::Commit() {
    if (!FLive) return false;
    if (FFd >= 0 && !Close()) {
        Discard();
        return false;
    }
    if (::rename(FTemp.c_str(), FPath.c_str()) != 0) {
        Discard();
        return false;
    }
    FLive = false;
    return true;
}
