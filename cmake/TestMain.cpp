// The one main() of every test program. It points each fixed folder of the suite into a
// private temporary folder, so no test can touch the real home, and hands the tests the
// build's bin folder and the source tree. Every test starts with fresh, empty fixed folders,
// so no test sees the settings or files another one left, whatever order the tests run in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef TESS_BIN_DIR
#error "TESS_BIN_DIR must be defined by the build"
#endif

namespace {

void PointFolder(const std::filesystem::path& root, const char* var, const char* sub) {
    const auto dir = root / sub;
    std::filesystem::create_directories(dir);
    // Qt insists that the runtime folder belongs to the user alone.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    // Always override: a developer's own settings must never lead a test into real folders.
    setenv(var, dir.c_str(), 1);
}

void PointFixedFolders(const std::filesystem::path& root) {
    const struct {
        const char* var;
        const char* sub;
    } folders[] = {
        {"TESS_KVRATE_DIR", "KVRate"},       {"TESS_WINDOWS_DIR", "Windows"}, {"TESS_APPDATA_DIR", "AppData"},
        {"TESS_DOCUMENTS_DIR", "Documents"}, {"TESS_DESKTOP_DIR", "Desktop"}, {"XDG_CONFIG_HOME", "xdg-config"},
        {"XDG_DATA_HOME", "xdg-data"},       {"XDG_CACHE_HOME", "xdg-cache"}, {"TESS_TEMP_DIR", "Temp"},
    };
    for (const auto& f : folders) PointFolder(root, f.var, f.sub);
}

// Before each test: a new set of fixed folders (the earlier sets stay until the process
// ends, in case something of the process still holds a path into them).
class TFreshFolders : public testing::EmptyTestEventListener {
public:
    explicit TFreshFolders(std::filesystem::path Root) : FRoot(std::move(Root)) {}
    void OnTestStart(const testing::TestInfo&) override {
        PointFixedFolders(FRoot / ("test" + std::to_string(++FCount)));
    }

private:
    std::filesystem::path FRoot;
    int FCount = 0;
};

}  // namespace

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once a window has drawn text. Weak, so that a test
// binary with suppressions of its own keeps them.
extern "C" __attribute__((weak, visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    setenv("TESS_BIN_DIR", TESS_BIN_DIR, 0);
    setenv("TESS_SOURCE_DIR", TESS_SOURCE_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Saves are not synced to the disk in tests, for speed (nothing here survives a power
    // cut anyway); the tests of durability turn syncing back on (engine::setSyncEnabled).
    setenv("TESS_UNSAFE_NO_SYNC", "1", 0);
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
    // The runtime folder stays one for the process: Qt keeps what it made there.
    PointFolder(r, "XDG_RUNTIME_DIR", "xdg-runtime");
    PointFixedFolders(r / "start");

    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TFreshFolders(r));
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(r, ec);
    return rc;
}
