#pragma once
// Helpers shared by the foundation's tests: whole-file reads, the outside XML check and
// the message of an expected error.
#include "platform/Exceptions.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include "tests/support/RunTool.h"
#include "tests/TempFolder.h"

namespace foundationtest {

inline std::string ReadAll(const std::string& path) { return ReadTestFile(path); }

// The independent check: xmllint must accept every file we save.
inline bool XmlLintAccepts(const std::string& path) {
    return RunTool({"xmllint", "--noout", path}, TToolOptions().WithStderr()).Ok();
}

// The message of the Exception `action` throws, or "" when it throws none.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace foundationtest
