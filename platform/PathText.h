#pragma once
// The parts of a path, by its text alone: nothing on disk is looked at, no link is followed. The
// answers are those of std::filesystem::path's members of the same meaning, so code outside this
// layer needs no file-system header to take a path apart.
#include <string>
#include <vector>

// The folder part without its trailing separator ("/a/b" for "/a/b/c.dbf", "" for "c.dbf").
std::string PathParent(const std::string& Path);
// The last component ("c.dbf" for "/a/b/c.dbf"; "" when Path ends in '/').
std::string PathFileName(const std::string& Path);
// The extension of the last component with its dot (".dbf"; "" when it has none).
std::string PathExtension(const std::string& Path);
// Path with the extension of its last component replaced by Extension (".MDX" or "MDX"; "" drops it).
std::string PathWithExtension(const std::string& Path, const std::string& Extension);
// The root of Path ("/" for an absolute path, "" for a relative one).
std::string PathRoot(const std::string& Path);
// Name appended to Folder with one separator; an absolute Name stands alone.
std::string JoinPath(const std::string& Folder, const std::string& Name);
// Path with "." components, doubled separators and "name/.." pairs removed by its text alone.
std::string LexicallyNormalPath(const std::string& Path);
// The components of Path in order: the root "/" first for an absolute path, the names, and "" for
// a trailing separator.
std::vector<std::string> PathComponents(const std::string& Path);
