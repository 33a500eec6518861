// Cases made to hang, run only by the CTest entry test_deadline_ends_a_hung_case
// (tests/support/ExpectHungCase.cmake) with a deadline of a few seconds: each must end the
// program in seconds with the deadline's exit code and the hung case's name, and a child the
// case forked must not outlive it (its output pipe would keep CTest waiting).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

TEST(TestDeadline, DISABLED_HangsInItsBody) {
    for (;;) ::pause();
}

TEST(TestDeadline, DISABLED_HangsWaitingForAChildThatNeverEnds) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fork does not inherit the parent's timer: this child never ends by itself.
        for (;;) ::pause();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Each of these takes two thirds of a three-second deadline: together they outlast it, alone
// neither does, so both pass only if every case gets a deadline of its own.
TEST(TestDeadline, DISABLED_TakesTwoThirdsOfItsDeadlineFirst) { std::this_thread::sleep_for(std::chrono::seconds(2)); }
TEST(TestDeadline, DISABLED_TakesTwoThirdsOfItsDeadlineSecond) { std::this_thread::sleep_for(std::chrono::seconds(2)); }

}  // namespace
