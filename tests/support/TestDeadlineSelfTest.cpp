// The test programs' own deadline: a case that never ends is stopped and named. Run by its
// CTest entry with a deadline of one second; in the binary's ordinary run the case is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

TEST(TestDeadline, ACaseThatNeverEndsIsStoppedAndNamed) {
    if (!std::getenv("TESS_TEST_DEADLINE_HANG")) GTEST_SKIP() << "hangs only when its CTest entry asks";
    for (;;) ::pause();
}
