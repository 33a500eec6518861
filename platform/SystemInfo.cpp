/*
 * Answers questions about the running process and its account from POSIX calls and the
 * environment, each function standing alone with no shared state.
 */
#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

std::string UserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string MachineName() {
    char buffer[256] = {};
    // Passing one byte less than the zeroed buffer keeps a final '\0' even when the name is cut
    // short.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
    std::string name = buffer;
    // Keeps the text before the first dot: "alpha.beta" gives "alpha", and a name without a dot
    // stays whole.
    return name.substr(0, name.find('.'));
}

std::string UserDomain() {
    const char* domain = std::getenv("USERDOMAIN");
    if (domain && *domain) return domain;
    return MachineName();
}

bool RandomBytes(void* Into, std::size_t Size) {
    auto* out = static_cast<unsigned char*>(Into);
    std::size_t got = 0;
    while (got < Size) {
        const ssize_t n = ::getrandom(out + got, Size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

int ProcessId() { return static_cast<int>(::getpid()); }

uid_t EffectiveUserId() { return ::geteuid(); }

bool IsTerminal(int Fd) { return ::isatty(Fd) == 1; }
