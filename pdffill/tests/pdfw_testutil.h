#pragma once
// Shared helpers of the PDF tests: a per-test temporary folder, file reads and
// the fixture script run through Debian's python.
#include <gtest/gtest.h>

#include "tests/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace pdfwtest {

class TempDir {
public:
    const std::string& Path() const { return FDir.Path(); }
    std::string operator/(const std::string& name) const { return FDir.Path() + "/" + name; }

private:
    TTestTempFolder FDir{"pdfw"};
};

inline std::string SourceDir()
{
    const char* dir = std::getenv("TESS_SOURCE_DIR");
    return dir ? dir : ".";
}

inline std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a shell command line; its standard output comes back, the exit code in *code.
inline std::string Shell(const std::string& command, int* code = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (code)
            *code = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int status = pclose(pipe);
    if (code)
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

inline void MakeFixtures(const std::string& kind, const TempDir& dir)
{
    int code = 0;
    std::string out = Shell("/usr/bin/python3 " + Quote(SourceDir() + "/pdffill/tests/pdfw_fixtures.py") + " " + kind +
                              " " + Quote(dir.Path()) + " 2>&1",
                          &code);
    ASSERT_EQ(code, 0) << out;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string FromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The message of the E that fn raises; "<no error>" when it raises none.
template <class E>
std::string ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace pdfwtest
