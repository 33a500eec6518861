#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name ignoring case ("" when none); of several, the
// least by byte order, so that every process picks the same one. Read with readdir: a name is
// compared in place, with no path made for each entry (a folder of tables is listed for every
// name spelled in another case, many times a run).
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string best;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (!EqualsIgnoringCase(candidate, name)) continue;
        if (!found || candidate < std::string_view(best)) best.assign(candidate);
        found = true;
    }
    ::closedir(dir);
    return best;
}

}  // namespace

std::string NormalizePath(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    if (result.size() >= 2 && result[1] == ':' && std::isalpha(static_cast<unsigned char>(result[0]))) {
        std::string rest = result.substr(2);
        size_t skip = 0;
        while (skip < rest.size() && rest[skip] == '/') ++skip;
        result = DriveRootFolder(result[0]) + rest.substr(skip);
    }
    return result;
}

std::string ResolveExistingPath(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    // Walk the components; prefix is the resolved part including its trailing '/'.
    std::string prefix;
    size_t pos = 0;
    while (pos < path.size() && path[pos] == '/') prefix += path[pos++];
    // A name mostly differs from the disk near its end only: the walk starts below the longest
    // leading part that exists as spelled. Every leading part of an existing path exists too, so
    // the walk would have kept each of its components as it is.
    for (size_t slash = path.size(); (slash = path.rfind('/', slash - 1)) != std::string::npos && slash > pos;) {
        if (Exists(path.substr(0, slash))) {
            prefix = path.substr(0, slash + 1);
            pos = slash + 1;
            break;
        }
    }
    bool matchedAny = false;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(pos, end - pos);
        std::string next;
        if (component.empty() || component == "." || component == "..") {
            next = component;
        } else if (Exists(prefix + component)) {
            next = component;
        } else {
            next = FindIgnoringCase(prefix, component);
            if (next.empty()) {
                // The rest does not exist: keep it as the caller spelled it.
                return matchedAny ? prefix + path.substr(pos) : path;
            }
            matchedAny = true;
        }
        prefix += next;
        if (end < path.size()) prefix += '/';
        pos = end + 1;
    }
    return prefix;
}

std::string LocatePath(const std::string& path) { return ResolveExistingPath(NormalizePath(path)); }

bool MayAccess(const std::string& path, TAccess what) {
    const int mode = what == TAccess::Read ? R_OK : what == TAccess::Write ? W_OK : X_OK;
    return ::access(path.c_str(), mode) == 0;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    return std::filesystem::absolute(path, ec).string();
}

std::string WeaklyCanonicalPath(const std::string& path, bool* failed) {
    std::error_code ec;
    std::string out = std::filesystem::weakly_canonical(path, ec).string();
    if (failed) *failed = static_cast<bool>(ec);
    return ec ? std::string() : out;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string folder = NormalizePath(path);
    // Inside the agency folder no link on the way is followed (a colleague may have left one).
    if (IsInAgencyFolder(folder)) return SafeMakeFolders(folder, nullptr);
    if (DirectoryExists(folder)) return true;
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            const std::string part = folder.substr(0, pos);
            if (!DirectoryExists(part) && ::mkdir(part.c_str(), 0777) != 0) {
                const int error = errno;  // the reason, not the look that follows
                if (!DirectoryExists(part)) {
                    errno = error;
                    return false;
                }
            }
        }
    }
    return DirectoryExists(folder);
}

std::string ExtractFilePath(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return path.substr(0, i);
    return std::string();
}

std::string ExtractFileName(const std::string& path) { return path.substr(ExtractFilePath(path).size()); }

std::string ExtractFileExt(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (path.empty() || IsSeparator(path.back())) return path;
    return path + '/';
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
    if (path.size() > 1 && IsSeparator(path.back())) return path.substr(0, path.size() - 1);
    return path;
}
