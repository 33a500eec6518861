/*
 * Tests the retry loops WaitUntil, WaitFor and WaitTries. Each calls a try function until it
 * succeeds, gives up, is stopped, passes a deadline or uses up a count of tries. The tests check
 * both how each loop ends and how many tries it made.
 */
#include "platform/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/Deadline.h"

using namespace std::chrono_literals;

TEST(WaitUntil, EndsAsTheTriesAndTheDeadlineSay) {
    struct TCase {
        const char* Name;
        int DoneAtTry;  // 0: never
        bool GiveUpAtSecond;
        bool StopAtOnce;
        TWaitEnd Expected;
        int ExpectedTries;
    };
    const TCase cases[] = {
        {"done at once", 1, false, false, TWaitEnd::Done, 1},
        {"done at the third try", 3, false, false, TWaitEnd::Done, 3},
        {"a fault gives up", 0, true, false, TWaitEnd::GaveUp, 2},
        {"stopped between tries", 0, false, true, TWaitEnd::Stopped, 1},
    };
    for (const auto& c : cases) {
        int tries = 0;
        const TWaitEnd end = WaitUntil(
            TWaitClock::now() + 10s, 1ms,
            [&] {
                ++tries;
                // A DoneAtTry of 0 is false, so in those cases this rule never ends the wait.
                if (c.DoneAtTry && tries >= c.DoneAtTry) return TTry::Done;
                if (c.GiveUpAtSecond && tries == 2) return TTry::GiveUp;
                return TTry::Again;
            },
            [&] { return c.StopAtOnce; });
        EXPECT_EQ(end, c.Expected) << c.Name;
        EXPECT_EQ(tries, c.ExpectedTries) << c.Name;
    }
}

// A wait that ignored its deadline would hang here: it must end within seconds.
TEST(WaitUntil, TimesOutAfterTryingAtTheDeadline) {
    // EndsWithin runs the body under a 10-second limit, so a hang fails the test instead of
    // blocking it.
    EXPECT_TRUE(testdeadline::EndsWithin(10, "a wait of 50 ms that never succeeds", [] {
        int tries = 0;
        const auto start = TWaitClock::now();
        EXPECT_FALSE(WaitFor(50ms, 20ms, [&] {
            ++tries;
            return false;
        }));
        const auto waited = TWaitClock::now() - start;
        EXPECT_GE(waited, 50ms);
        // Tries at 0, 20, 40 and the deadline (the last sleep is cut to it); a loaded machine may
        // oversleep, but never spin.
        EXPECT_GE(tries, 2);
        EXPECT_LE(tries, 5);

        // A deadline already past still gets its one try.
        tries = 0;
        EXPECT_TRUE(WaitFor(0ms, 20ms, [&] { return ++tries == 1; }));
        EXPECT_EQ(tries, 1);
    }));
}

TEST(WaitUntil, TriesAsOftenAsCounted) {
    // A limit below one still makes one try: -1 and 0 give one try each, while 1 and 3 give that
    // many.
    for (const int limit : {-1, 0, 1, 3}) {
        int tries = 0;
        EXPECT_FALSE(WaitTries(limit, 1ms, [&] {
            ++tries;
            return false;
        })) << limit;
        EXPECT_EQ(tries, std::max(1, limit)) << limit;
    }
    int tries = 0;
    // Success on the second try ends the loop early, so only 2 of the 5 allowed tries run.
    EXPECT_TRUE(WaitTries(5, 1ms, [&] { return ++tries == 2; }));
    EXPECT_EQ(tries, 2);
}
