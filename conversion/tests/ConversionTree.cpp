/*
 * Builds a throwaway agency tree in the fixture's folder and runs the conversion program against
 * it as a child process. The constructor fills the folders that the member paths name. Spawn
 * starts the program with the parent's current environment, so the variables set by the scoped
 * members reach the child. Run then waits on that child until a deadline.
 */
#include "conversion/tests/ConversionTree.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "appshell/tests/ShellFixture.h"
#include "quotedb/Schema.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/tests/AppTestSupport.h"
#include "ratingmodel/tests/RatingFixture.h"

extern char** environ;
namespace fs = std::filesystem;
using shelltest::WriteText;

TConversionTree::TConversionTree() {
    fs::create_directories(Win);
    shelltest::WriteUnusedAutoBook(Data);
    ratingtest::BuildTable(
        TRatingTableKind::Cities, Data,
        {{{"City_ID", 17}, {"State", "MA"}, {"Name", "Salem"}}, {{"City_ID", 23}, {"State", "MA"}, {"Name", "Quincy"}}},
        "MAPACity.dbf");
    shelltest::WriteAgencyFiles(App, Data, Quotes);
    WriteText(MassAuto + "Tessarin.Exe", "");
    // Location points the old program's folder at MassAuto, where each test writes its record
    // files; a test that drops the key gets the run's missing-key error instead.
    WriteText(Win + "Tessarin.Ini", "[Version Info]\nLocation=" + MassAuto + "\n");
    WriteText(Win + "Tessar.Ini", "[Preferences]\n");
    fs::create_symlink(std::string(TESS_BIN_DIR) + "/libDremmet.so", App + "libDremmet.so");
}

pid_t TConversionTree::Spawn() const {
    const std::string prog = std::string(TESS_BIN_DIR) + "/fenwark";
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = Output();
    // Both descriptors open the same file in append mode, so stdout and stderr interleave at its
    // end, and a later run adds to what an earlier one wrote.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, so pid is forced to -1 for callers to
    // test.
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool TConversionTree::Run(int TimeoutSeconds, int* ExitStatus) const {
    pid_t pid = Spawn();
    if (pid < 0) return false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 10 ms.
    // Past the deadline the child is killed and reaped with a blocking wait, and its status then
    // reports the signal.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (ExitStatus) *ExitStatus = status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ExitStatus) *ExitStatus = status;
    return true;
}
