#pragma once
// A private folder under $TMPDIR (or /tmp) for one test, removed with everything in it when
// the object goes. Every folder's test utilities build on this one class.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

class TTestTempFolder {
public:
    // Prefix names the folder (prefix + six random characters) so a leftover is recognisable.
    explicit TTestTempFolder(const std::string& Prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + Prefix + "XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTestTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTestTempFolder(const TTestTempFolder&) = delete;
    TTestTempFolder& operator=(const TTestTempFolder&) = delete;

    // The folder, without a trailing separator.
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// The whole file as bytes ("" when it cannot be read).
inline std::string ReadTestFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Makes (with its folder) or replaces the file with exactly Bytes.
inline void WriteTestFile(const std::string& Path, const std::string& Bytes) {
    const std::filesystem::path path(Path);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}
