/*
 * Computes the suite's fixed folders from environment variables read afresh on each call, so a
 * changed variable takes effect at the next call. Env feeds HomeFolder, XdgFolder applies the XDG
 * rules on top of it, and Override lets a suite variable replace either. WithSlash gives each
 * non-empty answer its trailing '/'.
 */
#include "platform/FixedFolders.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string WithSlash(std::string path) {
    // An empty path stays empty rather than becoming "/".
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    // Last resort, so paths under home stay absolute.
    if (home.empty()) home = "/";
    return WithSlash(home);
}

// An XDG variable is only honoured when it holds an absolute path.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
    std::string value = Env(variable);
    // A relative value is ignored: XDG_DATA_HOME=data falls back to $HOME/.local/share/.
    if (!value.empty() && value[0] == '/') return WithSlash(value);
    return WithSlash(HomeFolder() + fallbackUnderHome);
}

std::string Override(const char* variable, std::string fallback) {
    std::string value = Env(variable);
    // Any non-empty override is taken as it is, even a relative one, unlike XdgFolder.
    return WithSlash(value.empty() ? std::move(fallback) : value);
}

std::string TessarinDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share") + "tessarin/"; }

}  // namespace

std::string KVRateFolder() { return Override("TESS_KVRATE_DIR", TessarinDataFolder() + "KVRate/"); }

std::string UserDataFolder() { return TessarinDataFolder(); }

std::string WindowsFolder() {
    return Override("TESS_WINDOWS_DIR", XdgFolder("XDG_CONFIG_HOME", ".config") + "tessarin/");
}

std::string AppDataFolder() { return Override("TESS_APPDATA_DIR", XdgFolder("XDG_CONFIG_HOME", ".config")); }

std::string DocumentsFolder() { return Override("TESS_DOCUMENTS_DIR", XdgFolder("XDG_DOCUMENTS_DIR", "Documents")); }

std::string DesktopFolder() { return Override("TESS_DESKTOP_DIR", XdgFolder("XDG_DESKTOP_DIR", "Desktop")); }

std::string TempFolder() {
    std::string tmp = Env("TMPDIR");
    // TMPDIR is only the fallback, so TESS_TEMP_DIR wins over it.
    return Override("TESS_TEMP_DIR", tmp.empty() ? std::string("/tmp/") : tmp);
}

std::string ProgramFile() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives "", which ProgramFolder turns into "./".
    return ec ? std::string() : exe.string();
}

std::string ProgramFolder() {
    std::string file = ProgramFile();
    // "/opt/x/bin/prog" gives "/opt/x/bin/". An empty file makes rfind npos, and npos + 1 is 0,
    // giving "".
    std::string folder = file.substr(0, file.rfind('/') + 1);
    return Override("TESS_PROGRAM_DIR", folder.empty() ? std::string("./") : folder);
}

std::string DriveRootFolder(char driveLetter) {
    if (!std::isalpha(static_cast<unsigned char>(driveLetter))) return std::string();
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter)));
    const std::string variable = std::string("TESS_DRIVE_") + upper;
    std::string mapped = Env(variable.c_str());
    if (!mapped.empty()) return WithSlash(mapped);
    if (upper == 'C') {
        std::string kvrate = KVRateFolder();
        // Safe because KVRateFolder always returns a non-empty value ending in '/'.
        kvrate.pop_back();  // the trailing '/'
        const size_t slash = kvrate.rfind('/');
        // "/data/KVRate/" gives "/data/". A relative "KVRate/" has no slash left and gives "/".
        return slash == std::string::npos ? std::string("/") : kvrate.substr(0, slash + 1);
    }
    // E.g. 'd' or 'D' gives .../drives/d/, always lower-case.
    return TessarinDataFolder() + "drives/" + static_cast<char>(std::tolower(static_cast<unsigned char>(upper))) + "/";
}
