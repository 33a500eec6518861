#include "conversion/ConversionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/FileWrite.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"

namespace conversion {

class TConversionLock {
public:
    explicit TConversionLock(int Fd) : FFd(Fd) {}
    ~TConversionLock() {
        // The holder's name goes first, then the lock: a reader never sees a free lock
        // beside a stale name it could take for a live one.
        if (::ftruncate(FFd, 0) != 0) {}
        ::flock(FFd, LOCK_UN);
        ::close(FFd);
    }
    TConversionLock(const TConversionLock&) = delete;
    TConversionLock& operator=(const TConversionLock&) = delete;

private:
    int FFd;
};

namespace {

std::map<std::string, std::weak_ptr<TConversionLock>>& Held() {
    static std::map<std::string, std::weak_ptr<TConversionLock>> held;
    return held;
}
int& Sessions() {
    static int sessions = 0;
    return sessions;
}
std::vector<TConversionLockPtr>& Kept() {
    static std::vector<TConversionLockPtr> kept;
    return kept;
}

std::string ReadHolder(int Fd) {
    char buffer[512];
    const ssize_t n = ::pread(Fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return std::string();
    std::string text(buffer, static_cast<size_t>(n));
    std::string user, computer, process;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "User") user = value;
            if (key == "Computer") computer = value;
            if (key == "Process") process = value;
        }
        at = end + 1;
    }
    if (user.empty() && computer.empty() && process.empty()) return std::string();
    return "user " + (user.empty() ? std::string("?") : user) + " on computer " +
           (computer.empty() ? std::string("?") : computer) + ", process " +
           (process.empty() ? std::string("?") : process);
}

}  // namespace

TConversionLockPtr TakeConversionLock(const std::string& QuotePath) {
    const std::string file = NormalizePath(IncludeTrailingPathDelimiter(QuotePath) + LockName);
    auto& held = Held();
    if (auto it = held.find(file); it != held.end())
        if (auto lock = it->second.lock()) return lock;
    // Never through a link: the folder is shared.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, NewFileMode());
    if (fd < 0) throw Exception("The conversion lock " + file + " could not be opened: " + std::strerror(errno));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        std::string holder = err == EWOULDBLOCK ? ReadHolder(fd) : std::string();
        ::close(fd);
        if (err != EWOULDBLOCK)
            throw Exception("The conversion lock " + file + " could not be taken: " + std::strerror(err));
        throw EConversionBusy("Another conversion of this agency is running" +
                              (holder.empty() ? std::string() : " (" + holder + ")") +
                              ". Only one conversion may run at a time: wait until it ends, then start the "
                              "conversion again.");
    }
    const std::string name =
        "User=" + UserName() + "\nComputer=" + MachineName() + "\nProcess=" + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, name.data(), name.size(), 0) != static_cast<ssize_t>(name.size())) {
        // Only the name is missing; the lock itself holds.
    }
    auto lock = std::make_shared<TConversionLock>(fd);
    held[file] = lock;
    if (Sessions() > 0) Kept().push_back(lock);
    return lock;
}

TConversionSession::TConversionSession() { ++Sessions(); }

TConversionSession::~TConversionSession() {
    if (--Sessions() == 0) Kept().clear();
}

}  // namespace conversion
