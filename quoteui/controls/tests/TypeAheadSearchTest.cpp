#include <gtest/gtest.h>

#include "quoteui/controls/TypeAheadSearch.h"

using namespace std::chrono_literals;

namespace {
struct TFakeClock {
    std::chrono::milliseconds now{100000};
    TMonotonicClock Fn() {
        return [this] { return now; };
    }
};
}  // namespace

TEST(TypeAheadSearch, TypedKeysBuildTheTextUntilAPauseLongerThanTwoSeconds) {
    TFakeClock clock;
    TTypeAheadSearch s(clock.Fn());
    EXPECT_TRUE(s.Key(TTypeAheadKey::Typed, "s"));
    clock.now += 1500ms;
    EXPECT_TRUE(s.Key(TTypeAheadKey::Typed, "m"));
    EXPECT_EQ(s.Text(), "sm");
    clock.now += 2000ms;  // exactly the interval: still the same search
    EXPECT_TRUE(s.Key(TTypeAheadKey::Typed, "i"));
    EXPECT_EQ(s.Text(), "smi");
    clock.now += 2001ms;  // a longer pause starts a new search
    EXPECT_TRUE(s.Key(TTypeAheadKey::Typed, "j"));
    EXPECT_EQ(s.Text(), "j");
}

TEST(TypeAheadSearch, BackspaceModifiersAndOtherKeys) {
    TFakeClock clock;
    TTypeAheadSearch s(clock.Fn());
    s.Key(TTypeAheadKey::Typed, "a");
    s.Key(TTypeAheadKey::Typed, "b");
    s.Key(TTypeAheadKey::Typed, "é");
    EXPECT_TRUE(s.Key(TTypeAheadKey::Backspace));  // removes one character, not one byte
    EXPECT_EQ(s.Text(), "ab");
    EXPECT_FALSE(s.Key(TTypeAheadKey::Modifier));  // Shift on its own changes nothing
    EXPECT_EQ(s.Text(), "ab");
    EXPECT_TRUE(s.Key(TTypeAheadKey::Backspace));
    EXPECT_EQ(s.Text(), "a");
    EXPECT_FALSE(s.Key(TTypeAheadKey::Backspace));  // one character left: cleared, nothing to find
    EXPECT_EQ(s.Text(), "");
    s.Key(TTypeAheadKey::Typed, "x");
    EXPECT_FALSE(s.Key(TTypeAheadKey::Other));  // Insert, Delete, F-keys, the numeric pad: cleared
    EXPECT_EQ(s.Text(), "");
    EXPECT_FALSE(s.Key(TTypeAheadKey::Typed, ""));
}

TEST(TypeAheadSearch, FindsTheFirstRowBeginningWithTheTextInAnyCase) {
    const std::vector<std::string> rows = {"Adams\tJohn", "smith\tAnn", "Smithers", "SMYTHE"};
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(rows, "sm"), 1);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(rows, "SMY"), 3);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(rows, "smithe"), 2);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(rows, "q"), -1);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix({}, "a"), -1);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(rows, ""), -1);
    // Accents aside: typing "E" reaches "Émile", "zoe" reaches "Zoë".
    const std::vector<std::string> names = {"Adams", "Émile\tZola", "Zoë"};
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(names, "E"), 1);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(names, "émi"), 1);
    EXPECT_EQ(TTypeAheadSearch::FindPrefix(names, "zoe"), 2);
}
