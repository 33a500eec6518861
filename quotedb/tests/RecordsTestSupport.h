#pragma once
// A temporary folder per test, removed with everything in it at the end, and a key file
// for the social security number cipher inside it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class TTempFolder {
public:
    TTempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quotedb_records_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        FPath = pattern + "/";
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // The folder, with a trailing '/'.
    const std::string& Path() const { return FPath; }
    std::string MakeDir(const std::string& Relative) const {
        std::filesystem::create_directories(FPath + Relative);
        return FPath + Relative;
    }
    void WriteFile(const std::string& Relative, const std::string& Text) const {
        std::ofstream(FPath + Relative, std::ios::binary) << Text;
    }

private:
    std::string FPath;
};
