#pragma once
// A fresh temporary folder per test, with every fixed folder pointed inside it. The folder
// itself is a TTestTempFolder; this class adds the fixed folders (which the tests of folder
// rules need, and plain file tests must not change) and small file helpers.
#include <string>

#include <sys/stat.h>

#include "tests/TempFolder.h"

class TTestFolder {
public:
    TTestFolder();
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

    const std::string& Path() const { return fPath; }  // with trailing '/'
    std::string Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;

private:
    TTestTempFolder fTemp{"tessplat."};
    std::string fPath;
};

// Sets (or, with nullptr, removes) an environment variable and puts the old state back.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string fName;
    bool fHad;
    std::string fOld;
};

// Sets the umask for one test and puts the old one back.
class TScopedUmask {
public:
    explicit TScopedUmask(mode_t Mask) : FOld(::umask(Mask)) {}
    ~TScopedUmask() { ::umask(FOld); }
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
    mode_t FOld;
};

// Writes an executable shell script that records its arguments, one per line, in
// outputFile (and its working folder in outputFile + ".pwd"); answers the script's path.
std::string WriteRecorderScript(const TTestFolder& folder, const std::string& name, const std::string& outputFile);
// Waits (up to ten seconds) for a file that another process writes.
bool WaitForFile(const std::string& path);
