// The one main() of every test program. It points each fixed folder of the suite into a
// private temporary folder, so no test can touch the real home, and hands the tests the
// build's bin folder and the source tree. Every test starts with fresh, empty fixed folders,
// so no test sees the settings or files another one left, whatever order the tests run in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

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

// A test that hangs is stopped by its own deadline, naming itself, instead of by CTest's
// timeout of the whole binary, which names no test and comes half an hour later. The deadline is
// TESS_TEST_DEADLINE seconds (600 unless set; 0 turns it off), far above the longest case's time
// under the sanitizers on two cores.
class TTestDeadline : public testing::EmptyTestEventListener {
public:
    // The watcher's state is never freed: its thread waits on it until the process ends, past
    // the listeners' destruction.
    explicit TTestDeadline(int Seconds) : F(new TState) {
        F->Seconds = Seconds;
        TState* state = F;
        std::thread([state] { Watch(*state); }).detach();
    }
    void OnTestStart(const testing::TestInfo& Test) override {
        std::lock_guard<std::mutex> lock(F->Mutex);
        F->Name = std::string(Test.test_suite_name()) + "." + Test.name();
        F->Ends = std::chrono::steady_clock::now() + std::chrono::seconds(F->Seconds);
        F->Running = true;
        F->Changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(F->Mutex);
        F->Running = false;
        F->Changed.notify_all();
    }

private:
    struct TState {
        int Seconds = 0;
        std::mutex Mutex;
        std::condition_variable Changed;
        std::string Name;
        std::chrono::steady_clock::time_point Ends;
        bool Running = false;
    };

    static void Watch(TState& S) {
        std::unique_lock<std::mutex> lock(S.Mutex);
        for (;;) {
            if (!S.Running) {
                S.Changed.wait(lock);
                continue;
            }
            const auto ends = S.Ends;
            if (S.Changed.wait_until(lock, ends) == std::cv_status::timeout && S.Running && S.Ends == ends) {
                const std::string said = "\n" + S.Name + " did not end within " + std::to_string(S.Seconds) +
                                         " s: it hung (stopped by the test's deadline, TESS_TEST_DEADLINE)\n";
                (void)!::write(2, said.data(), said.size());
                std::_Exit(124);  // as timeout(1) ends what outlived it
            }
        }
    }

    TState* F;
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
    const char* deadline = std::getenv("TESS_TEST_DEADLINE");
    const int seconds = deadline && *deadline ? std::atoi(deadline) : 600;
    if (seconds > 0) testing::UnitTest::GetInstance()->listeners().Append(new TTestDeadline(seconds));
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(r, ec);
    return rc;
}
