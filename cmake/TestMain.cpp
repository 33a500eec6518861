// The one main() of every test program. It points each fixed folder of the suite into a
// private temporary folder, so no test can touch the real home, and hands the tests the
// build's bin folder and the source tree. Every test starts with fresh, empty fixed folders,
// so no test sees the settings or files another one left, whatever order the tests run in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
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

// Every case has a deadline: a case that hangs (a wait for a child, a window or a lock that
// never comes) ends the program within it, naming the case, instead of running into CTest's
// timeout half an hour later. No thread watches: a test that forks while another thread of
// its process holds an allocator lock deadlocks in the child under the sanitizers. A POSIX
// timer instead, on a signal of its own; a fork does not inherit it and an exec removes it,
// so a forked child is never ended by its parent's deadline. The handler does only what is
// safe in a signal handler: it writes the words prepared before the timer was armed, ends the
// program's children (their output pipes would keep CTest waiting), and ends the program.
//
// TESS_TEST_DEADLINE=<seconds> sets the deadline (0: none); the slow binaries get theirs from
// the build (cmake/TestPlan.cmake).
constexpr int kDefaultDeadlineSeconds = 300;
constexpr int kHungExitCode = 124;

timer_t gTimer;
int gDeadlineSeconds = 0;
char gHungWords[1024];
size_t gHungLength = 0;

// Reads the process ids listed in a /proc children file. Only system calls, no allocation.
int ReadChildren(const char* Path, pid_t* Out, int Max) {
    const int fd = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    int count = 0;
    long value = -1;
    for (ssize_t i = 0; i < n && count < Max; ++i) {
        if (buf[i] >= '0' && buf[i] <= '9') {
            value = (value < 0 ? 0 : value * 10) + (buf[i] - '0');
        } else if (value >= 0) {
            Out[count++] = static_cast<pid_t>(value);
            value = -1;
        }
    }
    if (value >= 0 && count < Max) Out[count++] = static_cast<pid_t>(value);
    return count;
}

// Appends the decimal digits of Value to Text at At (which must have room).
size_t PutNumber(char* Text, size_t At, long Value) {
    char digits[24];
    size_t n = 0;
    do digits[n++] = static_cast<char>('0' + Value % 10), Value /= 10;
    while (Value > 0);
    while (n > 0) Text[At++] = digits[--n];
    Text[At] = '\0';
    return At;
}

// Kills every descendant of Pid (each after its own children, listed before it is killed, so
// none is handed to another parent unseen), over all of Pid's threads.
void KillDescendants(pid_t Pid, int Depth) {
    if (Depth > 8) return;
    char dir[64] = "/proc/";
    size_t at = PutNumber(dir, 6, Pid);
    const char* tail = "/task";
    for (const char* c = tail; *c; ++c) dir[at++] = *c;
    dir[at] = '\0';
    const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    char entries[2048];
    for (long n; (n = ::syscall(SYS_getdents64, dfd, entries, sizeof entries)) > 0;) {
        for (long off = 0; off < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(entries + off);
            off += e->d_reclen;
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            char path[128];
            size_t p = 0;
            for (const char* c = dir; *c; ++c) path[p++] = *c;
            path[p++] = '/';
            for (const char* c = e->d_name; *c && p < 100; ++c) path[p++] = *c;
            for (const char* c = "/children"; *c; ++c) path[p++] = *c;
            path[p] = '\0';
            pid_t children[256];
            const int count = ReadChildren(path, children, 256);
            for (int i = 0; i < count; ++i) {
                KillDescendants(children[i], Depth + 1);
                ::kill(children[i], SIGKILL);
            }
        }
    }
    ::close(dfd);
}

void OnDeadline(int) {
    (void)!::write(STDERR_FILENO, gHungWords, gHungLength);
    KillDescendants(::getpid(), 0);
    ::_exit(kHungExitCode);
}

void SetTimer(int Seconds) {
    itimerspec when{};
    when.it_value.tv_sec = Seconds;
    ::timer_settime(gTimer, 0, &when, nullptr);
}

// Arms the deadline for What (a case, or a suite's shared set-up or tear-down).
void Arm(const std::string& What) {
    if (gDeadlineSeconds <= 0) return;
    SetTimer(0);  // the words change only while no deadline can fire
    gHungLength = static_cast<size_t>(
        std::snprintf(gHungWords, sizeof gHungWords,
                      "\n[ DEADLINE ] %s did not end within %d s: it hung; the test program ends here\n", What.c_str(),
                      gDeadlineSeconds));
    if (gHungLength >= sizeof gHungWords) gHungLength = sizeof gHungWords - 1;
    SetTimer(gDeadlineSeconds);
}

class TDeadline : public testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const testing::TestSuite& Suite) override {
        Arm(std::string(Suite.name()) + " (its shared set-up)");
    }
    void OnTestStart(const testing::TestInfo& Info) override {
        Arm(std::string(Info.test_suite_name()) + "." + Info.name());
    }
    void OnTestEnd(const testing::TestInfo& Info) override {
        Arm(std::string(Info.test_suite_name()) + " (its shared tear-down)");
    }
    void OnTestSuiteEnd(const testing::TestSuite&) override {
        if (gDeadlineSeconds > 0) SetTimer(0);
    }
};

// Reads the deadline and makes the timer; false (with the reason on stderr) when it cannot.
bool StartDeadline() {
    gDeadlineSeconds = kDefaultDeadlineSeconds;
    if (const char* given = std::getenv("TESS_TEST_DEADLINE"); given != nullptr && *given != '\0') {
        char* end = nullptr;
        const long seconds = std::strtol(given, &end, 10);
        if (*end != '\0' || seconds < 0 || seconds > 86400) {
            std::fprintf(stderr, "TESS_TEST_DEADLINE=%s is no number of seconds (0 to 86400)\n", given);
            return false;
        }
        gDeadlineSeconds = static_cast<int>(seconds);
    }
    if (gDeadlineSeconds == 0) return true;
    const int signal = SIGRTMIN + 3;
    struct sigaction action {};
    action.sa_handler = OnDeadline;
    sigemptyset(&action.sa_mask);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signal;
    if (::sigaction(signal, &action, nullptr) != 0 || ::timer_create(CLOCK_MONOTONIC, &event, &gTimer) != 0) {
        std::perror("the tests' deadline timer");
        return false;
    }
    return true;
}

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
    if (!StartDeadline()) return 2;
    testing::UnitTest::GetInstance()->listeners().Append(new TFreshFolders(r));
    testing::UnitTest::GetInstance()->listeners().Append(new TDeadline);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(r, ec);
    return rc;
}
