#pragma once
// A private folder under $TMPDIR (or /tmp) for one test, removed with everything in it when
// the object goes. Every folder's test utilities build on this one class.
#include <cstdlib>
#include <filesystem>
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
