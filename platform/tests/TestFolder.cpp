/*
 * Gives each test a fresh temporary folder plus small helpers around it. It writes and reads files
 * by paths relative to that folder, sets one environment variable for a scope, writes a script
 * that records its arguments and working folder, and polls for a file that another process writes.
 */
#include "platform/tests/TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// fTemp is declared before fPath, so it is built first and fPath can use it. Each variable is
// overwritten with a subfolder named after it minus its five-letter "TESS_" prefix, for example
// TESS_TEMP_DIR becomes <folder>/TEMP_DIR/.
TTestFolder::TTestFolder() : fPath(fTemp.Path() + "/") {
    const char* vars[] = {"TESS_KVRATE_DIR",    "TESS_WINDOWS_DIR", "TESS_APPDATA_DIR",
                          "TESS_DOCUMENTS_DIR", "TESS_DESKTOP_DIR", "TESS_TEMP_DIR"};
    for (const char* var : vars) {
        const std::string folder = fPath + std::string(var).substr(5) + "/";
        std::filesystem::create_directories(folder);
        ::setenv(var, folder.c_str(), 1);
    }
}

// Creates any missing parent folders and answers the full path; the content is written in binary,
// so its bytes go in unchanged.
std::string TTestFolder::Write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path path = fPath + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

// A file that cannot be opened reads as an empty string.
std::string TTestFolder::Read(const std::string& relative) const {
    std::ifstream in(fPath + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Records whether the variable existed, and its value, so that the destructor can restore either
// state.
TScopedEnv::TScopedEnv(const char* name, const char* value) : fName(name) {
    const char* old = std::getenv(name);
    fHad = old != nullptr;
    if (old) fOld = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

TScopedEnv::~TScopedEnv() {
    if (fHad)
        ::setenv(fName.c_str(), fOld.c_str(), 1);
    else
        ::unsetenv(fName.c_str());
}

// The script writes to .tmp names and then moves them into place, .pwd first, so a WaitForFile on
// outputFile also finds the .pwd file complete.
std::string WriteRecorderScript(const TTestFolder& folder, const std::string& name, const std::string& outputFile) {
    const std::string script = folder.Write(name,
                                            "#!/bin/sh\n"
                                            "pwd > '" +
                                                outputFile +
                                                ".pwd.tmp'\n"
                                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                outputFile +
                                                ".tmp'\n"
                                                "mv '" +
                                                outputFile + ".pwd.tmp' '" + outputFile +
                                                ".pwd'\n"
                                                "mv '" +
                                                outputFile + ".tmp' '" + outputFile + "'\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// Up to 1000 checks, 10 ms apart; answers false if the file never appears.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
