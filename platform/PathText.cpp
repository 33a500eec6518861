/*
 * Takes paths apart by text alone, through thin wrappers around std::filesystem::path members.
 */
#include "platform/PathText.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string PathParent(const std::string& Path) { return fs::path(Path).parent_path().string(); }

std::string PathFileName(const std::string& Path) { return fs::path(Path).filename().string(); }

std::string PathExtension(const std::string& Path) { return fs::path(Path).extension().string(); }

std::string PathWithExtension(const std::string& Path, const std::string& Extension) {
    return fs::path(Path).replace_extension(Extension).string();
}

std::string PathRoot(const std::string& Path) { return fs::path(Path).root_path().string(); }

// An absolute Name replaces Folder entirely: JoinPath("/a", "/b") gives "/b".
std::string JoinPath(const std::string& Folder, const std::string& Name) { return (fs::path(Folder) / Name).string(); }

std::string LexicallyNormalPath(const std::string& Path) { return fs::path(Path).lexically_normal().string(); }

std::vector<std::string> PathComponents(const std::string& Path) {
    std::vector<std::string> out;
    // Iterating a path yields the root first and an empty element for a trailing separator:
    // "/a/b/" gives "/", "a", "b", "".
    for (const fs::path& part : fs::path(Path)) out.push_back(part.string());
    return out;
}
