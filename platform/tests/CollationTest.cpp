// Names in the order people expect, and typed searches that reach accented names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Collation.h"

namespace {

// Accented, upper- and lower-case names: an accented letter sorts with its letter, case is
// ignored, and names equal but for case keep one fixed order (by their exact text).
TEST(Collation, NamesSortWithTheirLettersWhateverTheirCaseAndAccents) {
    std::vector<std::string> names{"zola",  "Émile", "Zoë",   "emile",  "EMILE", "Ångström", "Adams",
                                   "adams", "Éric",  "Oakes", "O'Neil", "Eve",   "Øster",    "Ørsted"};
    const std::vector<std::string> expected{"Adams", "adams",  "Ångström", "EMILE",  "emile", "Émile", "Éric",
                                            "Eve",   "O'Neil", "Oakes",    "Ørsted", "Øster", "Zoë",   "zola"};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> byCompare = names;
        std::sort(byCompare.begin(), byCompare.end(),
                  [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
        EXPECT_EQ(byCompare, expected);
        std::vector<std::string> byKey = names;
        std::sort(byKey.begin(), byKey.end(),
                  [](const std::string& a, const std::string& b) { return NameSortKey(a) < NameSortKey(b); });
        EXPECT_EQ(byKey, expected);
        std::reverse(names.begin(), names.end());
    }
    EXPECT_EQ(CollateNames("Smith", "SMITH"), 0);
    EXPECT_EQ(NameCollationKey("Smith"), NameCollationKey("SMITH"));
    EXPECT_NE(CompareNames("Smith", "SMITH"), 0);
    EXPECT_LT(CollateNames("Emile", "Émile"), 0);
}

// Plain names of letters, digits, blanks and hyphens keep the order of their upper-cased
// bytes, so reports over plain data give the rows they always gave.
TEST(Collation, PlainNamesKeepTheirUpperCaseByteOrder) {
    const std::vector<std::string> names{"A B",    "A-B",   "AB",  "ab", "A1", "a2", "A", "B10", "B9",  "b 9",
                                         "Mc Kay", "McKay", "Mac", "M",  "10", "9",  "",  " A",  "Z-1", "z1"};
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    for (const std::string& a : names)
        for (const std::string& b : names) {
            const int bytes = upper(a).compare(upper(b));
            EXPECT_EQ(CollateNames(a, b), bytes < 0 ? -1 : bytes > 0 ? 1 : 0) << a << " / " << b;
        }
}

TEST(Collation, TypedSearchReachesAccentedNames) {
    struct {
        const char* Name;
        const char* Typed;
        bool Begins;
    } cases[] = {{"Émile Zola", "E", true},   {"Émile Zola", "em", true}, {"émile", "ÉMI", true},
                 {"Eve", "É", true},          {"Straße", "STRASS", true}, {"Ørsted", "O", false},
                 {"Adams", "adams x", false}, {"", "A", false},           {"Zoë", "ZOE", true}};
    for (const auto& c : cases) EXPECT_EQ(NameBeginsWith(c.Name, c.Typed), c.Begins) << c.Name << " / " << c.Typed;
    EXPECT_EQ(FoldName("Émile Zoë"), "EMILE ZOE");
}

}  // namespace
