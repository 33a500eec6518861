#include "platform/SystemInfo.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string UserName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string MachineName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
    std::string name = buffer;
    return name.substr(0, name.find('.'));
}

std::string UserDomain() {
    const char* domain = std::getenv("USERDOMAIN");
    if (domain && *domain) return domain;
    return MachineName();
}
