/*
 * One retry loop serves three entry points. WaitUntil tries, then checks the deadline, then Stop,
 * then sleeps, so a try always comes before the wait ends by time or by Stop. WaitFor and
 * WaitTries only turn a bool into a TTry, and WaitTries uses an endless deadline so that only its
 * count ends it.
 */
#include "platform/WaitUntil.h"

#include <algorithm>
#include <thread>

TWaitEnd WaitUntil(TWaitClock::time_point Deadline, std::chrono::milliseconds Step,
                   const std::function<TTry()>& Attempt, const std::function<bool()>& Stop) {
    for (;;) {
        switch (Attempt()) {
            case TTry::Done:
                return TWaitEnd::Done;
            case TTry::GiveUp:
                return TWaitEnd::GaveUp;
            case TTry::Again:
                break;
        }
        const auto now = TWaitClock::now();
        if (now >= Deadline) return TWaitEnd::TimedOut;
        if (Stop && Stop()) return TWaitEnd::Stopped;
        // The last sleep ends at the deadline, so the final try comes when the caller said.
        std::this_thread::sleep_until(std::min<TWaitClock::time_point>(now + Step, Deadline));
    }
}

bool WaitFor(std::chrono::milliseconds Timeout, std::chrono::milliseconds Step, const std::function<bool()>& Attempt,
             const std::function<bool()>& Stop) {
    return WaitUntil(
               TWaitClock::now() + Timeout, Step, [&] { return Attempt() ? TTry::Done : TTry::Again; }, Stop) ==
           TWaitEnd::Done;
}

bool WaitTries(int Tries, std::chrono::milliseconds Step, const std::function<bool()>& Attempt) {
    int tried = 0;
    return WaitUntil(TWaitClock::time_point::max(), Step, [&] {
               if (Attempt()) return TTry::Done;
               // With Tries 3, two failures answer Again and the third answers GiveUp: three tries
               // and two sleeps. A Tries of 0 or less still gives one try.
               return ++tried < Tries ? TTry::Again : TTry::GiveUp;
           }) == TWaitEnd::Done;
}
