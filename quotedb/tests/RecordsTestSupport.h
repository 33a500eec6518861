#pragma once
// A temporary folder per test, removed with everything in it at the end, and a key file
// for the social security number cipher inside it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/TempFolder.h"

class TTempFolder {
public:
    TTempFolder() = default;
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
    TTestTempFolder FDir{"quotedb_records_"};
    std::string FPath = FDir.Path() + "/";
};
