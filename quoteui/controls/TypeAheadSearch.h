#pragma once
// The typed search of the lists: the user types the beginning of a row's text and the first
// row that begins with it becomes current. The text typed so far is kept until a pause
// longer than the clear interval, measured on a monotonic clock that tests can replace.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using TMonotonicClock = std::function<std::chrono::milliseconds()>;
// Milliseconds of the steady clock.
std::chrono::milliseconds SteadyClockNow();

// What one key press means to the search.
enum class TTypeAheadKey {
    Typed,  // a key that typed text (the text is given)
    Backspace,
    Modifier,  // Shift, Ctrl, Alt and the like on their own: no change
    Other      // any other key (navigation, Insert, Delete, function keys, the numeric pad,
               // a key held with Ctrl or Alt, Space): clears the typed text
};

class TTypeAheadSearch {
public:
    explicit TTypeAheadSearch(TMonotonicClock Clock = SteadyClockNow,
                              std::chrono::milliseconds ClearInterval = std::chrono::seconds(2));

    // Takes one key. True when the typed text changed and is not empty, so the caller looks
    // for the first row that begins with Text().
    bool Key(TTypeAheadKey Kind, const std::string& Typed = std::string());
    const std::string& Text() const { return FRunningString; }
    void Clear() { FRunningString.clear(); }
    std::chrono::milliseconds ClearInterval() const { return FClearInterval; }

    // The index of the first row that begins with Prefix, letter case and accents ignored
    // (typing "E" reaches "Émile"); -1 when none (and for an empty prefix).
    static int FindPrefix(const std::vector<std::string>& Rows, const std::string& Prefix);
    // Whether Row begins with the typed prefix, case and accents ignored.
    static bool BeginsWith(const std::string& Row, const std::string& UpperPrefix);

private:
    TMonotonicClock FClock;
    std::chrono::milliseconds FClearInterval;
    std::chrono::milliseconds FTimeStart{0};
    std::string FRunningString;
};
