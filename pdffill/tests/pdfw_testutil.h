#pragma once
// Shared helpers of the PDF tests: a per-test temporary folder, file reads and
// the fixture script run through Debian's python.
#include <gtest/gtest.h>

#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace pdfwtest {

class TempDir {
public:
    const std::string& Path() const { return FDir.Path(); }
    std::string operator/(const std::string& name) const { return FDir.Path() + "/" + name; }

private:
    TTestTempFolder FDir{"pdfw"};
};

inline std::string SourceDir() {
    const char* dir = std::getenv("TESS_SOURCE_DIR");
    return dir ? dir : ".";
}

// Runs a checker with its arguments as a list; its standard output (with standard error when
// asked) comes back, the exit status in *code (-1 when it could not be started).
inline std::string Tool(const std::vector<std::string>& argv, int* code = nullptr, bool withStderr = false) {
    const TToolRun run = RunTool(argv, TToolOptions().WithStderr(withStderr));
    if (code) *code = run.Started ? run.Status : -1;
    return run.Output;
}

inline void MakeFixtures(const std::string& kind, const TempDir& dir) {
    int code = 0;
    std::string out =
        Tool({"/usr/bin/python3", SourceDir() + "/pdffill/tests/pdfw_fixtures.py", kind, dir.Path()}, &code, true);
    ASSERT_EQ(code, 0) << out;
}

inline std::string ReadFile(const std::string& path) { return ReadTestFile(path); }

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The message of the E that fn raises; "<no error>" when it raises none.
template <class E>
std::string ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace pdfwtest
