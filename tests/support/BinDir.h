#pragma once
// The build's bin folder, where the libraries and programs under test lie (TESS_BIN_DIR,
// set for every test; the working folder when it is missing).
#include <cstdlib>
#include <string>

inline std::string BinDir() {
    const char* dir = std::getenv("TESS_BIN_DIR");
    return dir ? dir : ".";
}
