/*
 * Pins the general text, character-set, date, name, phone, path and lookup helpers to exact inputs
 * and outputs. Tests that change the process-wide format settings hold a FormatSettingsGuard,
 * which puts the saved settings back when the test ends so later tests see the defaults.
 * Table-driven cases stream the failing input with each expectation. StoredDateDigits is also
 * compared with a simple digit-by-digit reference over every byte value at every place.
 */
#include "foundation/GenRoutines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>
#include <vector>

#include "platform/Exceptions.h"

namespace {

// Restores the process-wide format settings after a test that changes them.
struct FormatSettingsGuard {
    // Copied when the guard is made, so the destructor restores the settings from before the test
    // even if an assertion leaves the test early.
    TFormatSettings saved = FormatSettings();
    ~FormatSettingsGuard() { FormatSettings() = saved; }
};

}  // namespace

// Sets hold code points, so multi-byte UTF-8 characters are judged whole: é matches the 0xE9
// member, while € lies outside any 8-bit set.
TEST(GenRoutines, CharSetsWorkOnCodePoints) {
    const TCharSet digits = TCharSet::Range('0', '9');
    const TCharSet latin{0xE9};  // é as an 8-bit code
    EXPECT_EQ(KeepCharsInSet("a1é2€3", digits), "123");
    EXPECT_EQ(KeepCharsInSet("aé€é", latin), "éé");       // é (U+00E9) is a member
    EXPECT_EQ(RemoveCharsInSet("aé€é", latin), "a€");     // € (U+20AC) never is
    EXPECT_EQ(KeepCharsInSet("abc", TCharSet()), "abc");  // empty set keeps the text
    EXPECT_EQ(RemoveCharsInSet("abc", TCharSet()), "abc");
    EXPECT_TRUE(AllCharsInSet("", digits));
    EXPECT_FALSE(AllCharsInSet("12a", digits));
    // Malformed UTF-8 is never a member but is copied unchanged.
    EXPECT_EQ(RemoveCharsInSet("1\xFF"
                               "2",
                               digits),
              "\xFF");
    // DigitsOnly keeps only 0-9, while NumericChars also keeps every decimal separator, so both
    // dots in "$1,234.50.7" survive.
    EXPECT_EQ(DigitsOnly("(617) 555-1212"), "6175551212");
    EXPECT_EQ(NumericChars("$1,234.50.7"), "1234.507");
    EXPECT_TRUE(HasNoDigits("abc"));
    // EmptyIfNoDigits passes the text through as soon as it holds one digit.
    EXPECT_EQ(EmptyIfNoDigits("n/a"), "");
    EXPECT_EQ(EmptyIfNoDigits("a1"), "a1");
}

// With a comma as the decimal separator, dots are dropped and commas kept: "1.234,5,6" gives
// "1234,56".
TEST(GenRoutines, NumericCharsFollowsDecimalSeparator) {
    FormatSettingsGuard guard;
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(NumericChars("1.234,5,6"), "1234,56");
}

TEST(GenRoutines, ReplacingAndCutting) {
    EXPECT_EQ(ReplaceAllText("aa", "a", "banana"), "baanaanaa");  // inserted text not searched
    // An empty search text leaves the input unchanged.
    EXPECT_EQ(ReplaceAllText("x", "", "abc"), "abc");
    EXPECT_TRUE(StartsWithChar("ébc", U'é'));
    EXPECT_TRUE(EndsWithChar("abé", U'é'));
    EXPECT_FALSE(EndsWithChar("", U'a'));
    EXPECT_EQ(AddTrailingChar("", U','), ",");
    // AddTrailingChar adds the character only when it is missing.
    EXPECT_EQ(AddTrailingChar("a,", U','), "a,");
    EXPECT_EQ(RemoveLeadingChar("#4", U'#'), "4");
    // RemoveLeadingChar looks at the first character only.
    EXPECT_EQ(RemoveLeadingChar("4#", U'#'), "4#");
    EXPECT_EQ(PadRightChar("é", 3, U'.'), "é..");  // width counts characters, not bytes
    EXPECT_EQ(PadRightSpaces("abcd", 2), "abcd");
    EXPECT_EQ(TextAfter("k=v=w", "="), "v=w");
    // TextAfter gives back the whole text when the delimiter is missing; the OrEmpty forms give
    // empty instead.
    EXPECT_EQ(TextAfter("kv", "="), "kv");
    EXPECT_EQ(TextAfterOrEmpty("kv", "="), "");
    EXPECT_EQ(TextBefore("k=v", "="), "k");
    EXPECT_EQ(TextBeforeOrEmpty("kv", "="), "");
    // Blanks are trimmed on both sides, and exactly one trailing dash is removed, as the "12--"
    // case shows.
    EXPECT_EQ(TrimTrailingDash("  12- "), "12");
    EXPECT_EQ(TrimTrailingDash("12--"), "12-");
}

// The list starts with "kept", so each case also proves that pieces are appended rather than
// replacing the list. n delimiters give n+1 pieces, and a multi-character delimiter is matched as
// a whole.
TEST(GenRoutines, SplitByDelimiterKeepsEmptyPieces) {
    const struct {
        const char* text;
        const char* delim;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", ",", {""}},
        {"a,b,", ",", {"a", "b", ""}},
        {"a;;b", ";", {"a", "", "b"}},
        {"a<>b", "<>", {"a", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list{"kept"};
        SplitByDelimiter(c.text, c.delim, &list);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << c.text;
    }
}

// Words are runs of characters outside the blank set, and positions are 1-based. In "  ab,, cd",
// word 1 starts at 3 and word 2 at 8, and a word past the last one gives 0.
TEST(GenRoutines, WordsAndDelimitedFields) {
    const TCharSet blanks{' ', ','};
    EXPECT_EQ(WordPosition(1, "  ab,, cd", blanks), 3);
    EXPECT_EQ(WordPosition(2, "  ab,, cd", blanks), 8);
    EXPECT_EQ(WordPosition(3, "  ab,, cd", blanks), 0);
    EXPECT_EQ(WordPosition(2, "éé cd", blanks), 4);  // positions count characters
    EXPECT_EQ(ExtractWord(2, "  ab,, cd ", blanks), "cd");
    EXPECT_EQ(ExtractWord(3, "ab cd", blanks), "");
    // Unlike words, delimited fields keep empty runs: in "a,,b", field 2 is the empty text between
    // the commas, and field 0 or a field past the end is empty.
    const TCharSet comma{','};
    EXPECT_EQ(ExtractDelimitedField(1, "a,,b", comma), "a");
    EXPECT_EQ(ExtractDelimitedField(2, "a,,b", comma), "");
    EXPECT_EQ(ExtractDelimitedField(3, "a,,b", comma), "b");
    EXPECT_EQ(ExtractDelimitedField(4, "a,,b", comma), "");
    EXPECT_EQ(ExtractDelimitedField(0, "a,,b", comma), "");
}

// Surrounding blanks and all-blank text give 0. Other non-integer text, and values outside the
// 32-bit range, throw EConvertError.
TEST(GenRoutines, IntegerTexts) {
    EXPECT_EQ(StrToIntOrZero(" 42 "), 42);
    EXPECT_EQ(StrToIntOrZero(""), 0);
    EXPECT_EQ(StrToIntOrZero("   "), 0);
    EXPECT_EQ(StrToIntOrZero("-2147483648"), INT32_MIN);
    for (const char* bad : {"4x", "-", "1 2", "2147483648", "99999999999999999999"})
        EXPECT_THROW(StrToIntOrZero(bad), EConvertError) << bad;
    // A lone minus passes, so IsIntegerText checks shape only: digits, with a minus allowed only
    // first and no blanks.
    EXPECT_TRUE(IsIntegerText("-"));
    EXPECT_TRUE(IsIntegerText("-12"));
    EXPECT_FALSE(IsIntegerText(""));
    EXPECT_FALSE(IsIntegerText("1-2"));
    EXPECT_FALSE(IsIntegerText(" 1"));
}

// A valid address has one @, a dotted domain and a short final part of letters. "info" passes but
// "museum" fails, as do a digit in the ending, a blank and a trailing newline.
TEST(GenRoutines, ValidEmail) {
    for (const char* good : {"ann.lee@example.com", "a_b-c@mail.example.info", "x@y.ab"})
        EXPECT_TRUE(IsValidEmail(good)) << good;
    for (const char* bad : {"", "ann@example", "ann@@example.com", "ann lee@example.com", "ann@example.museum",
                            "ann@example.com\n", "ann@example.c0m"})
        EXPECT_FALSE(IsValidEmail(bad)) << bad;
}

// Dates count days from 30 December 1899, so 1 January 1900 is 2 and 1 January 2000 is 36526. The
// round trip runs from year 1 to 9999 and includes the leap day of 1600 and the day before day 0.
TEST(GenRoutines, DateArithmetic) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    for (const auto& [y, m, d] : std::vector<std::tuple<int, int, int>>{
             {1, 1, 1}, {1600, 2, 29}, {1899, 12, 29}, {1900, 3, 1}, {2000, 2, 29}, {2024, 12, 31}, {9999, 12, 31}}) {
        int yy = 0, mm = 0, dd = 0;
        DecodeDate(EncodeDate(y, m, d), yy, mm, dd);
        EXPECT_EQ(std::tie(yy, mm, dd), std::tie(y, m, d));
    }
    TDateTime t = 0;
    // 1900 is not a leap year, and month 13 and year 0 are out of range. TryEncodeDate reports
    // false where EncodeDate throws.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, t));
    EXPECT_FALSE(TryEncodeDate(2001, 13, 1, t));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, t));
    EXPECT_THROW(EncodeDate(2001, 4, 31), EConvertError);
    // Thursday being 5 means Sunday counts as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 7, 4)), 5);  // a Thursday
    // EncodeTime adds a fraction of a day, so the stamp carries 14:07:09 and 45 milliseconds.
    const TDateTime stamp = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", stamp), "2024-03-05 14:07:09.045");
    EXPECT_EQ(FormatDateTime("mmddyyyy", stamp), "03052024");
    // Quoted text is copied as is, "mm" right after an hour is read as minutes, "dddd" gives the
    // full day name and "mmm" the short month.
    EXPECT_EQ(FormatDateTime("h:mm 'on' dddd d mmm yy", stamp), "14:07 on Tuesday 5 Mar 24");
    // With the default settings the short date puts the month first.
    EXPECT_EQ(DateToStr(stamp), "03/05/2024");
}

// Parsing trims blanks and follows the short format's order. The guard undoes the format change
// made at the end of the test.
TEST(GenRoutines, StrToDateFollowsShortFormat) {
    FormatSettingsGuard guard;
    int y = 0, m = 0, d = 0;
    DecodeDate(StrToDate(" 7/4/1999 "), y, m, d);
    EXPECT_EQ(std::tie(y, m, d), std::make_tuple(1999, 7, 4));
    int thisYear = 0;
    DecodeDate(Today(), thisYear, m, d);
    // The expected year comes from Today() above, so the check holds in any year.
    DecodeDate(StrToDate("12/25"), y, m, d);  // no year: this year
    EXPECT_EQ(std::tie(y, m, d), std::make_tuple(thisYear, 12, 25));
    // A two-digit year ten years back must come back as that year, not a century later.
    DecodeDate(StrToDate(FormatDateTime("mm/dd/yy", EncodeDate(thisYear - 10, 1, 2))), y, m, d);
    EXPECT_EQ(y, thisYear - 10);  // two-digit year inside the century window
    // A bad month or day, 29 February in a non-leap year, an extra part, letters, a five-digit
    // year, empty text and the wrong separator all throw.
    for (const char* bad : {"13/45/2001", "02/29/2001", "1/2/3/4", "a/b/c", "01/02/20011", "", "1-2-2001"})
        EXPECT_THROW(StrToDate(bad), EConvertError) << bad;

    // After switching to day-first order with a dot separator, both StrToDate and DateToStr follow
    // the new settings.
    FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    FormatSettings().DateSeparator = '.';
    DecodeDate(StrToDate("4.7.1999"), y, m, d);
    EXPECT_EQ(std::tie(y, m, d), std::make_tuple(1999, 7, 4));
    EXPECT_EQ(DateToStr(EncodeDate(1999, 7, 4)), "04.07.1999");
}

// A two-digit year falls in the hundred years that start at the pivot (this year less the
// window): the pivot's own year stays in its century, the year before it is a century later.
TEST(GenRoutines, TwoDigitYearsAroundTheCenturyPivot) {
    FormatSettingsGuard guard;
    int thisYear = 0, month = 0, day = 0;
    DecodeDate(Today(), thisYear, month, day);
    for (int window : {50, 20}) {
        FormatSettings().TwoDigitYearCenturyWindow = window;
        // The pivot moves with the window, so the same three years are tested around two different
        // pivots.
        const int pivot = thisYear - window;
        for (int year : {pivot - 1, pivot, pivot + 1}) {
            const int expected = year < pivot ? year + 100 : year;
            char text[16];
            // Keeping only the last two digits of the year makes the parser choose the century.
            std::snprintf(text, sizeof text, "03/04/%02d", year % 100);
            int y = 0, m = 0, d = 0;
            DecodeDate(StrToDate(text), y, m, d);
            EXPECT_EQ(y, expected) << text << " with a window of " << window;
        }
    }
}

// Eight ASCII digits read as yyyymmdd. Any non-digit byte, or parts that are not a real date, give
// 0, and year 0 is refused. '/' and ':' sit just outside '0'..'9' and catch range checks that are
// off by one.
TEST(GenRoutines, StoredDateDigits) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"20240301", 20240301},
        {"99991231", 99991231},
        {"00010101", 10101},
        {"20240229", 20240229},
        {"20230229", 0},
        {"20241301", 0},
        {"20240001", 0},
        {"20240432", 0},
        {"00000101", 0},
        {"        ", 0},
        {"2024 301", 0},
        {"2024030 ", 0},
        {"/0240301", 0},
        {":0240301", 0},
        {"2024030:", 0},
        {"2024°"
         "301",
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(StoredDateDigits(c.text), c.value) << c.text;
    // Against digits read one at a time, for every byte at every place of a valid date.
    auto oneByOne = [](const char* p) {
        int32_t v = 0;
        for (int i = 0; i < 8; ++i) {
            if (p[i] < '0' || p[i] > '9') return 0;
            v = v * 10 + (p[i] - '0');
        }
        // v / 10000 is the year, v / 100 % 100 the month and v % 100 the day, so 19991231 splits
        // into 1999, 12 and 31.
        return IsValidDateParts(v / 10000, v / 100 % 100, v % 100) ? v : 0;
    };
    // Each of the eight places gets all 256 byte values, 2048 cases in all. This includes bytes
    // with the high bit set and a zero byte that ends the text early.
    for (int at = 0; at < 8; ++at) {
        for (int b = 0; b < 256; ++b) {
            char text[9] = "19991231";
            text[at] = static_cast<char>(b);
            ASSERT_EQ(StoredDateDigits(text), oneByOne(text)) << at << " " << b;
        }
    }
}

// Empty text, mask punctuation alone and all zeros count as blank. The century check passes blank
// text and the years 1999, 2001 and 2099. It fails 1899 and a two-digit year, although both of
// those dates are valid.
TEST(GenRoutines, DateTextChecks) {
    const struct {
        const char* text;
        bool blank, valid, century;
    } cases[] = {
        {"", true, false, true},
        {"  /  /    ", true, false, true},
        {"00/00/0000", true, false, true},
        {"13/45/2001", false, false, true},
        {"01/02/1899", false, true, false},
        {"01/02/2099", false, true, true},
        {"01/02/1999", false, true, true},
        {"01/02/99", false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBlankDate(c.text), c.blank) << c.text;
        EXPECT_EQ(IsValidDate(c.text), c.valid) << c.text;
        EXPECT_EQ(IsDateCenturyValid(c.text), c.century) << c.text;
    }
    // Stored yyyymmdd text becomes mm/dd/yyyy, and a seven-character text gives empty.
    EXPECT_EQ(StoredDateToDisplayDate("20240305"), "03/05/2024");
    EXPECT_EQ(StoredDateToDisplayDate("2024030"), "");
}

// A blank last name leaves the first name alone. Otherwise the trimmed last name comes first,
// followed by a comma, unless the third argument asks for first-then-last order.
TEST(GenRoutines, FormatPersonName) {
    EXPECT_EQ(FormatPersonName("Ann", "   ", false), "Ann");
    EXPECT_EQ(FormatPersonName("Ann", " Lee ", false), "Lee, Ann");
    EXPECT_EQ(FormatPersonName("Ann", "Lee", true), "Ann Lee");
}

// Each word is lowered and its first letter raised. After Mc or Mac the next letter is raised too,
// an apostrophe or hyphen starts a new word, and a letter after a digit is raised, so "3rd" gives
// "3Rd".
TEST(GenRoutines, ProperCaseName) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"x", "X"},
        {"MCDONALD", "McDonald"},
        {"macdonald", "MacDonald"},
        {"o'brien", "O'Brien"},
        {"mary-jane smith", "Mary-Jane Smith"},
        {"mack", "MacK"},
        {"mc", "Mc"},
        {"JOHN  SMITH JR.", "John  Smith Jr."},
        {"ÉLODIE RENÉE", "Élodie Renée"},  // Latin-1 letters case and do not split words
        {"3rd ave", "3Rd Ave"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ProperCaseName(in), out) << in;
}

// Digits are laid into (ddd) ddd-dddd. Only the first ten are used, fewer digits fill the mask
// partly, and text that still holds underscores, or has no digits, gives empty.
TEST(GenRoutines, FormatPhoneNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"617-555-1212", "(617) 555-1212"},
        {"(617) 555-1212", "(617) 555-1212"},
        {"6175551212", "(617) 555-1212"},
        {"12345", "(123) 45-"},
        {"(___) ___-____", ""},
        {"617-555-12__", ""},
        {" - ", ""},
        {"617555121299", "(617) 555-1212"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FormatPhoneNumber(in), out) << in;
}

// AddBackslash leaves empty text alone and adds '/' only when the path lacks a trailing separator.
// A backslash counts as one.
TEST(GenRoutines, TrailingSeparators) {
    std::string p;
    AddBackslash(p);
    EXPECT_EQ(p, "");
    p = "/x";
    AddBackslash(p);
    EXPECT_EQ(p, "/x/");
    AddBackslash(p);
    EXPECT_EQ(p, "/x/");
    p = "C:\\x\\";  // a separator from an old file counts as one
    AddBackslash(p);
    EXPECT_EQ(p, "C:\\x\\");
    EXPECT_TRUE(HasTrailingBackslash("a\\"));
    EXPECT_FALSE(HasTrailingBackslash(""));
    // Only one trailing separator is removed.
    EXPECT_EQ(RemoveBackslash("/a/b//"), "/a/b/");
    // Only the last extension goes, and a dot in a folder name is not taken as one with either
    // separator.
    EXPECT_EQ(RemoveFileExt("/d.ir/file.tar.gz"), "/d.ir/file.tar");
    EXPECT_EQ(RemoveFileExt("/d.ir/file"), "/d.ir/file");
    EXPECT_EQ(RemoveFileExt("C:\\d.ir\\file"), "C:\\d.ir\\file");
}

// The macro, matched ignoring case between % or ? marks, is replaced by the base folder. Text
// before the macro is dropped, and the rest is upper-cased with backslashes turned into '/'. A
// named macro such as %RelativeData% expands only when it is passed as the third argument.
TEST(GenRoutines, RelativeMacros) {
    const struct {
        const char* path;
        const char* base;
        const char* macro;
        const char* expanded;
    } cases[] = {
        {"%Relative%\\Data\\", "/opt/app/", "", "/opt/app/DATA/"},
        {"x\\?relative?\\a", "/d/", "", "/d/A"},
        {"%RELATIVE%/Data/Sub", "/opt/app/", "", "/opt/app/DATA/SUB"},
        {"/srv/Data/Quotes/", "/opt/app/", "", "/srv/Data/Quotes/"},  // no macro: unchanged
        {"%RelativeData%\\Quotes\\", "/srv/data/", "%RelativeData%", "/srv/data/QUOTES/"},
        {"%RelativeData%\\Quotes\\", "/srv/data/", "", "%RelativeData%\\Quotes\\"},
        {"%relative%", "/opt/app/", "", "/opt/app/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandRelativeMacro(c.path, c.base, c.macro), c.expanded) << c.path;
    }
    EXPECT_EQ(ExpandRelativePath("%Relative%\\Data\\", "/opt/app/"), "/opt/app/DATA/");
    // The plain macro matches by default. A named one matches only when it is passed in, and case
    // is ignored.
    EXPECT_TRUE(HasRelativeMacro("a?RELATIVE?b"));
    EXPECT_FALSE(HasRelativeMacro("%RelativeData%x"));
    EXPECT_TRUE(HasRelativeMacro("%RelativeData%x", "%relativedata%"));
    // What follows the macro comes back upper-cased, é included, and text without a macro gives
    // empty.
    EXPECT_EQ(TextAfterRelativeMacro("a%Relative%\\bé"), "\\BÉ");
    EXPECT_EQ(TextAfterRelativeMacro("plain"), "");
}

// Counted keeps a shared live count, so a count of zero proves every object was deleted. The null
// entry must not break the clear.
TEST(GenRoutines, ObjectListHelpers) {
    struct Counted {
        explicit Counted(int& n) : live(n) { ++live; }
        ~Counted() { --live; }
        int& live;
    };
    int live = 0;
    auto* list = new std::vector<Counted*>{new Counted(live), nullptr, new Counted(live)};
    ClearObjectList(*list);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(live, 0);
    list->push_back(new Counted(live));
    // Frees the objects and the vector itself, and sets the caller's pointer to null, so the
    // second call below has nothing left to free.
    FreeObjectList(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(live, 0);
    FreeObjectList(list);  // null is ignored
}

// Numbers outside the table, on either side, give "Unknown".
TEST(GenRoutines, LinesOfBusinessAndStates) {
    EXPECT_EQ(LineOfBusinessName(0), "Homeowners");
    EXPECT_EQ(LineOfBusinessName(10), "Umbrella");
    EXPECT_EQ(LineOfBusinessName(12), "Unknown");
    EXPECT_EQ(LineOfBusinessName(-1), "Unknown");

    // The table is sorted by full name, which puts DE before DC and MA at 21. Codes must match
    // exactly, in upper case.
    EXPECT_EQ(StateIndex("AL"), 0);
    EXPECT_EQ(StateIndex("DE"), 7);
    EXPECT_EQ(StateIndex("DC"), 8);
    EXPECT_EQ(StateIndex("MA"), 21);
    EXPECT_EQ(StateIndex("WY"), 50);
    EXPECT_EQ(StateIndex("MASS"), 21);  // only the first two characters count
    EXPECT_EQ(StateIndex("ma"), -1);
    EXPECT_EQ(StateIndex(""), -1);
    EXPECT_FALSE(IsValidStateCode("PR"));
    EXPECT_EQ(StateName("NY"), "New York");
    EXPECT_EQ(StateName("XX"), "");
    for (int i = 0; i + 1 < StateCount; ++i)  // alphabetical by full name
        EXPECT_LT(std::string(StateTable[i].Name), std::string(StateTable[i + 1].Name));

    // Style 0 gives the name and then the code, 1 the padded name, 2 the code, and 3 the code and
    // then the name. Any other style or index gives empty.
    EXPECT_EQ(StateDisplayText(21, 0), "Massachusetts    MA");
    EXPECT_EQ(StateDisplayText(21, 1), "Massachusetts  ");
    EXPECT_EQ(StateDisplayText(21, 2), "MA");
    EXPECT_EQ(StateDisplayText(21, 3), "MA  Massachusetts  ");
    EXPECT_EQ(StateDisplayText(8, 0), "District of Columbia  DC");  // long names are not cut
    EXPECT_EQ(StateDisplayText(21, 4), "");
    EXPECT_EQ(StateDisplayText(51, 0), "");
}
