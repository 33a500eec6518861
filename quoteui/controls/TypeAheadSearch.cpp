/*
 * Keeps the text typed into a list and finds the first row that begins with it. Key folds one key
 * into the text, clearing it first when the clock shows a pause longer than the clear interval.
 * FindPrefix then scans the rows in order through BeginsWith.
 */
#include "quoteui/controls/TypeAheadSearch.h"

#include "foundation/GenRoutines.h"
#include "platform/Collation.h"

std::chrono::milliseconds SteadyClockNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// A null clock falls back to the steady clock, so FClock can always be called.
TTypeAheadSearch::TTypeAheadSearch(TMonotonicClock Clock, std::chrono::milliseconds ClearInterval)
    : FClock(Clock ? std::move(Clock) : TMonotonicClock(SteadyClockNow)), FClearInterval(ClearInterval) {
    FTimeStart = FClock();
}

bool TTypeAheadSearch::Key(TTypeAheadKey Kind, const std::string& Typed) {
    if (Kind == TTypeAheadKey::Modifier) return false;
    const auto now = FClock();
    // The pause is counted from the last typed text or reset; a backspace does not restart it.
    if (now - FTimeStart > FClearInterval) {
        FRunningString.clear();
        FTimeStart = now;
    }
    const std::string before = FRunningString;
    switch (Kind) {
        case TTypeAheadKey::Backspace:
            // Keeps all characters but the last; a text of one character or none becomes empty.
            if (CharLength(FRunningString) >= 2)
                FRunningString = CopyChars(FRunningString, 1, CharLength(FRunningString) - 1);
            else
                FRunningString.clear();
            break;
        case TTypeAheadKey::Typed:
            if (Typed.empty()) {
                FRunningString.clear();
            } else {
                FRunningString += Typed;
                FTimeStart = now;
            }
            break;
        default:
            FRunningString.clear();
            break;
    }
    // A backspace on an empty text leaves it equal to before, so no search follows.
    return FRunningString != before && !FRunningString.empty();
}

bool TTypeAheadSearch::BeginsWith(const std::string& Row, const std::string& UpperPrefix) {
    // Case and accents aside: typing "E" reaches "Émile".
    return NameBeginsWith(Row, UpperPrefix);
}

int TTypeAheadSearch::FindPrefix(const std::vector<std::string>& Rows, const std::string& Prefix) {
    if (Prefix.empty()) return -1;
    for (size_t i = 0; i < Rows.size(); ++i)
        if (BeginsWith(Rows[i], Prefix)) return static_cast<int>(i);
    return -1;
}
