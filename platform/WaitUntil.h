#pragma once
// The one way the suite waits for something another process or thread must let go of: a lock,
// a header caught part-way through another workstation's append, a file being replaced. Each
// caller used to keep its own loop with its own deadline and step; a loop that forgets the
// deadline hangs a window, and one that sleeps on the window's thread freezes it. Here every
// wait has a deadline, a step and an optional Stop that is asked between tries (a window's
// thread passes one that keeps its events flowing, a worker one that answers its cancel).
#include <chrono>
#include <functional>

using TWaitClock = std::chrono::steady_clock;

// What one try answered: done, try again after a step, or give up (a fault no waiting mends).
enum class TTry { Done, Again, GiveUp };

// How a wait ended.
enum class TWaitEnd { Done, TimedOut, Stopped, GaveUp };

// Tries Attempt until it answers Done or GiveUp, the Deadline has passed, or Stop answers true;
// sleeps Step between tries. Attempt is tried at least once, even with a deadline in the past, so
// a caller with nothing to wait for pays nothing.
TWaitEnd WaitUntil(TWaitClock::time_point Deadline, std::chrono::milliseconds Step,
                   const std::function<TTry()>& Attempt, const std::function<bool()>& Stop = nullptr);

// The same for a try that only says whether it succeeded: true when it did before Timeout.
bool WaitFor(std::chrono::milliseconds Timeout, std::chrono::milliseconds Step, const std::function<bool()>& Attempt,
             const std::function<bool()>& Stop = nullptr);

// For a wait counted in tries rather than time (the engine's lock requests, a file another
// workstation may be replacing): tries Attempt up to Tries times (at least once), Step apart,
// with no sleep after the last; true when one succeeded.
bool WaitTries(int Tries, std::chrono::milliseconds Step, const std::function<bool()>& Attempt);
