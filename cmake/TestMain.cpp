// The one main() of every test program. Before any test runs it points each fixed folder
// of the suite into a private temporary folder, so no test can touch the real home, and it
// hands the tests the build's bin folder and the source tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef TESS_BIN_DIR
#error "TESS_BIN_DIR must be defined by the build"
#endif

int main(int argc, char** argv) {
    setenv("TESS_BIN_DIR", TESS_BIN_DIR, 0);
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings a developer may have in the shell would steer tests to real folders or programs.
    for (const char* var : {"TESS_CRYPTOGRAM_KEY_FILE", "TESS_OPEN_COMMAND", "TESS_PROGRAM_DIR"}) {
        unsetenv(var);
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string var = std::string("TESS_DRIVE_") + letter;
        unsetenv(var.c_str());
    }

    std::string base = (std::filesystem::temp_directory_path() / "tess-test-XXXXXX").string();
    const char* root = mkdtemp(base.data());
    if (root == nullptr) {
        return 2;
    }
    const std::filesystem::path r(root);
    const struct {
        const char* var;
        const char* sub;
    } folders[] = {
        {"TESS_KVRATE_DIR", "KVRate"},       {"TESS_WINDOWS_DIR", "Windows"}, {"TESS_APPDATA_DIR", "AppData"},
        {"TESS_DOCUMENTS_DIR", "Documents"}, {"TESS_DESKTOP_DIR", "Desktop"}, {"XDG_CONFIG_HOME", "xdg-config"},
        {"XDG_DATA_HOME", "xdg-data"},       {"XDG_CACHE_HOME", "xdg-cache"}, {"XDG_RUNTIME_DIR", "xdg-runtime"},
        {"TESS_TEMP_DIR", "Temp"},
    };
    for (const auto& f : folders) {
        const auto dir = r / f.sub;
        std::filesystem::create_directories(dir);
        // Qt insists that the runtime folder belongs to the user alone.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        // Always override: a developer's own settings must never lead a test into real folders.
        setenv(f.var, dir.c_str(), 1);
    }

    testing::InitGoogleMock(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(r, ec);
    return rc;
}
