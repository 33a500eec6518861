/*
 * Text, date, name, phone, path and state helpers shared by the program. Character-level routines
 * decode UTF-8 through DecodeAt and copy the original bytes of each kept character, so malformed
 * input passes through unchanged; case mapping covers only ASCII and Latin-1. Dates are TDateTime
 * values counting days since 12/30/1899, with the time as the fraction of a day. They are
 * converted with era arithmetic, then parsed and formatted according to the single process-wide
 * object returned by FormatSettings, so changing its separators or ShortDateFormat changes every
 * later parse and format. Path helpers expand relative-folder macros, and a fixed table maps state
 * codes to names.
 */
#include "foundation/GenRoutines.h"

// The PCRE2 header requires the code unit width before it is included; 8 selects the pcre2_*
// functions that work on byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

namespace {

// ---------------------------------------------------------------- UTF-8 walking

// Decodes the code point at byte I; answers its byte length. A malformed sequence is
// one byte long and decodes to U+FFFD, so it is never a member of any set, while the
// routines that copy text copy its bytes unchanged.
size_t DecodeAt(const std::string& S, size_t I, char32_t& Cp) {
    // Precondition: I < S.size(), since S[I] is read unchecked.
    const auto b0 = static_cast<unsigned char>(S[I]);
    if (b0 < 0x80) {
        Cp = b0;
        return 1;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four; min is
    // the smallest code point each length may carry.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        Cp = 0xFFFD;
        return 1;
    }
    // A sequence cut off by the end of the string counts as one bad byte; the bytes after it then
    // decode one at a time, each also as U+FFFD.
    if (I + len > S.size()) {
        Cp = 0xFFFD;
        return 1;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(S[I + k]);
        if ((b & 0xC0) != 0x80) {
            Cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms such as C0 80, values past U+10FFFF and UTF-16 surrogate values are rejected
    // the same way.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        Cp = 0xFFFD;
        return 1;
    }
    Cp = cp;
    return len;
}

std::string Utf8Of(char32_t Cp) {
    std::string s;
    AppendUtf8(s, Cp);
    return s;
}

// One decoded character with the bytes it came from.
struct Char {
    char32_t Cp;
    // Byte offset in the source, so callers can copy the character's original bytes.
    size_t Pos;
    size_t Len;
};

std::vector<Char> Chars(const std::string& S) {
    std::vector<Char> out;
    // There is at most one character per byte, so the byte count bounds the reservation.
    out.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        char32_t cp = 0;
        const size_t len = DecodeAt(S, i, cp);
        out.push_back({cp, i, len});
        i += len;
    }
    return out;
}

char32_t UpperChar(char32_t C) {
    if (C >= 'a' && C <= 'z') return C - 32;
    // Latin-1 small letters move down by 32, skipping the division sign U+00F7; U+00FF has its
    // capital at U+0178 outside Latin-1, and U+00DF has no single capital and stays.
    if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return C - 32;
    if (C == 0xFF) return 0x178;
    return C;
}

char32_t LowerChar(char32_t C) {
    if (C >= 'A' && C <= 'Z') return C + 32;
    if (C >= 0xC0 && C <= 0xDE && C != 0xD7) return C + 32;
    if (C == 0x178) return 0xFF;
    return C;
}

// Letters of the name routines: ASCII and Latin-1 letters.
bool IsNameLetter(char32_t C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= 0xC0 && C <= 0xFF && C != 0xD7 && C != 0xF7) ||
           C == 0x178;
}

template <class F>
std::string MapChars(const std::string& S, F Map) {
    std::string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        char32_t cp = 0;
        const size_t len = DecodeAt(S, i, cp);
        // Bad bytes keep their original value instead of becoming the three bytes of U+FFFD; a
        // real U+FFFD in the text is copied as it stands too.
        if (cp == 0xFFFD)
            out.append(S, i, len);
        else
            AppendUtf8(out, Map(cp));
        i += len;
    }
    return out;
}

const TCharSet& DigitSet() {
    // Built once, on first use.
    static const TCharSet set = TCharSet::Range('0', '9');
    return set;
}

bool IsDigit(char32_t C) { return C >= '0' && C <= '9'; }

}  // namespace

// ---------------------------------------------------------------- TCharSet

TCharSet::TCharSet(std::initializer_list<unsigned char> Members) {
    for (unsigned char c : Members) FBits.set(c);
}

TCharSet TCharSet::Range(unsigned char First, unsigned char Last) {
    TCharSet s;
    // The counter is unsigned int, not unsigned char, so a Last of 255 ends the loop instead of
    // wrapping.
    for (unsigned c = First; c <= Last; ++c) s.FBits.set(c);
    return s;
}

TCharSet TCharSet::operator+(const TCharSet& Other) const {
    TCharSet s;
    s.FBits = FBits | Other.FBits;
    return s;
}

TCharSet TCharSet::operator-(const TCharSet& Other) const {
    TCharSet s;
    s.FBits = FBits & ~Other.FBits;
    return s;
}

std::string KeepCharsInSet(const std::string& Text, const TCharSet& Set) {
    // An empty set keeps the whole text, not nothing.
    if (Set.Empty()) return Text;
    std::string out;
    for (const Char& c : Chars(Text))
        if (Set.Contains(c.Cp)) out.append(Text, c.Pos, c.Len);
    return out;
}

std::string RemoveCharsInSet(const std::string& Text, const TCharSet& Set) {
    if (Set.Empty()) return Text;
    std::string out;
    for (const Char& c : Chars(Text))
        if (!Set.Contains(c.Cp)) out.append(Text, c.Pos, c.Len);
    return out;
}

bool AllCharsInSet(const std::string& Text, const TCharSet& Set) {
    // Empty text is true for any set.
    for (const Char& c : Chars(Text))
        if (!Set.Contains(c.Cp)) return false;
    return true;
}

std::string DigitsOnly(const std::string& Text) { return KeepCharsInSet(Text, DigitSet()); }

std::string NumericChars(const std::string& Text) {
    // Keeps digits and only the first decimal separator: with '.' as the separator, "1,234.56.7"
    // gives "1234.567".
    const auto sep = static_cast<unsigned char>(FormatSettings().DecimalSeparator);
    std::string out;
    bool separatorSeen = false;
    for (const Char& c : Chars(Text)) {
        if (IsDigit(c.Cp)) {
            out.append(Text, c.Pos, c.Len);
        } else if (c.Cp == sep && !separatorSeen) {
            separatorSeen = true;
            out.append(Text, c.Pos, c.Len);
        }
    }
    return out;
}

bool HasNoDigits(const std::string& Text) {
    // A byte test is enough, since every UTF-8 byte of a non-ASCII character is 0x80 or above.
    for (char ch : Text)
        if (IsDigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

std::string EmptyIfNoDigits(const std::string& Text) { return HasNoDigits(Text) ? std::string() : Text; }

// ---------------------------------------------------------------- small text helpers

std::string TrimLeft(const std::string& Text) {
    // Every byte up to the blank counts, so tabs, CR, LF and other control characters are trimmed
    // too.
    size_t i = 0;
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) <= ' ') ++i;
    return Text.substr(i);
}

std::string TrimRight(const std::string& Text) {
    size_t n = Text.size();
    while (n > 0 && static_cast<unsigned char>(Text[n - 1]) <= ' ') --n;
    return Text.substr(0, n);
}

std::string Trim(const std::string& Text) { return TrimLeft(TrimRight(Text)); }

std::string UpperCase(const std::string& Text) { return MapChars(Text, UpperChar); }
std::string LowerCase(const std::string& Text) { return MapChars(Text, LowerChar); }
// Both sides are upper-cased with the Latin-1 mapping, so "é" and "É" match while "straße" and
// "STRASSE" differ.
bool SameText(const std::string& A, const std::string& B) { return UpperCase(A) == UpperCase(B); }

int CharLength(const std::string& Text) {
    // Counts characters, each malformed byte as one.
    int n = 0;
    for (size_t i = 0; i < Text.size();) {
        char32_t cp = 0;
        i += DecodeAt(Text, i, cp);
        ++n;
    }
    return n;
}

std::string CopyChars(const std::string& Text, int Index, int Count) {
    // Index is 1-based and values below 1 count as 1: CopyChars("abcdef", 5, 4) gives "ef", and an
    // index past the end gives "".
    if (Index < 1) Index = 1;
    if (Count <= 0) return {};
    const auto chars = Chars(Text);
    const auto first = static_cast<size_t>(Index - 1);
    if (first >= chars.size()) return {};
    const size_t last = std::min(chars.size(), first + static_cast<size_t>(Count));
    const size_t from = chars[first].Pos;
    const size_t to = last < chars.size() ? chars[last].Pos : Text.size();
    return Text.substr(from, to - from);
}

// ---------------------------------------------------------------- replacing, testing, cutting

std::string ReplaceAllText(const std::string& Replacement, const std::string& Searched, const std::string& Source) {
    // The argument order is Replacement, Searched, Source. Matches are found left to right without
    // overlap and replacements are not searched again: replacing "aa" by "b" in "aaa" gives "ba".
    // An empty Searched returns Source.
    if (Searched.empty()) return Source;
    std::string out;
    size_t from = 0;
    for (size_t hit; (hit = Source.find(Searched, from)) != std::string::npos;) {
        out.append(Source, from, hit - from);
        out += Replacement;
        from = hit + Searched.size();
    }
    out.append(Source, from, std::string::npos);
    return out;
}

bool ContainsStr(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// Only the first character is decoded.
bool StartsWithChar(const std::string& Text, char32_t Ch) {
    if (Text.empty()) return false;
    char32_t cp = 0;
    DecodeAt(Text, 0, cp);
    return cp == Ch;
}

bool EndsWithChar(const std::string& Text, char32_t Ch) {
    if (Text.empty()) return false;
    // Decodes the whole text to find the last character, so a trailing multi-byte character
    // compares as one code point.
    const auto chars = Chars(Text);
    return chars.back().Cp == Ch;
}

std::string AddTrailingChar(const std::string& Text, char32_t Ch) {
    return EndsWithChar(Text, Ch) ? Text : Text + Utf8Of(Ch);
}

std::string RemoveLeadingChar(const std::string& Text, char32_t Ch) {
    if (!StartsWithChar(Text, Ch)) return Text;
    char32_t cp = 0;
    return Text.substr(DecodeAt(Text, 0, cp));
}

std::string PadRightChar(const std::string& Text, int Width, char32_t Ch) {
    std::string out = Text;
    const std::string pad = Utf8Of(Ch);
    // Width is in characters: PadRightChar("é", 3, U'-') gives "é--", and text already that long
    // comes back as is.
    for (int n = CharLength(Text); n < Width; ++n) out += pad;
    return out;
}

std::string PadRightSpaces(const std::string& Text, int Width) { return PadRightChar(Text, Width, U' '); }

std::string TextAfter(const std::string& Text, const std::string& Separator) {
    // Without the separator the whole text comes back; TextAfterOrEmpty returns "" instead.
    const size_t p = Text.find(Separator);
    return p == std::string::npos ? Text : Text.substr(p + Separator.size());
}

std::string TextAfterOrEmpty(const std::string& Text, const std::string& Separator) {
    const size_t p = Text.find(Separator);
    return p == std::string::npos ? std::string() : Text.substr(p + Separator.size());
}

std::string TextBefore(const std::string& Text, const std::string& Separator) {
    const size_t p = Text.find(Separator);
    return p == std::string::npos ? Text : Text.substr(0, p);
}

std::string TextBeforeOrEmpty(const std::string& Text, const std::string& Separator) {
    const size_t p = Text.find(Separator);
    return p == std::string::npos ? std::string() : Text.substr(0, p);
}

// Appends to List without clearing it. Adjacent delimiters yield empty entries, and empty text
// yields one empty entry: "a  b" split at " " gives "a", "", "b".
void SplitByDelimiter(const std::string& Text, const std::string& Delimiter, std::vector<std::string>* List) {
    if (Delimiter.empty()) {
        List->push_back(Text);
        return;
    }
    size_t from = 0;
    for (size_t hit; (hit = Text.find(Delimiter, from)) != std::string::npos;) {
        List->push_back(Text.substr(from, hit - from));
        from = hit + Delimiter.size();
    }
    List->push_back(Text.substr(from));
}

// Returns the 1-based character position of word N, where words are runs of characters outside
// Set; 0 when there are fewer than N words or N is below 1. Example: WordPosition(2, "  ab cd", {'
// '}) is 6.
int WordPosition(int N, const std::string& Text, const TCharSet& Set) {
    const auto chars = Chars(Text);
    const size_t n = chars.size();
    int count = 0;
    size_t i = 0;
    while (i < n && count != N) {
        while (i < n && Set.Contains(chars[i].Cp)) ++i;
        if (i < n) ++count;
        if (count == N) return static_cast<int>(i) + 1;
        while (i < n && !Set.Contains(chars[i].Cp)) ++i;
    }
    return 0;
}

std::string ExtractWord(int N, const std::string& Text, const TCharSet& Set) {
    const int pos = WordPosition(N, Text, Set);
    if (pos == 0) return {};
    const auto chars = Chars(Text);
    size_t i = static_cast<size_t>(pos - 1);
    const size_t from = chars[i].Pos;
    while (i < chars.size() && !Set.Contains(chars[i].Cp)) ++i;
    // The word ends at the next Set character or at the end of the text.
    const size_t to = i < chars.size() ? chars[i].Pos : Text.size();
    return Text.substr(from, to - from);
}

// Unlike ExtractWord, every delimiter starts a new field, so empty fields count: field 3 of "a,,b"
// split at ',' is "b", and field 2 is "".
std::string ExtractDelimitedField(int N, const std::string& Text, const TCharSet& Set) {
    if (N < 1) return {};
    int field = 1;
    size_t from = 0;
    for (const Char& c : Chars(Text)) {
        if (!Set.Contains(c.Cp)) continue;
        if (field == N) return Text.substr(from, c.Pos - from);
        ++field;
        from = c.Pos + c.Len;
    }
    // After the last delimiter, the remaining text is field N only when exactly N - 1 delimiters
    // were seen.
    return field == N ? Text.substr(from) : std::string();
}

std::string TrimTrailingDash(const std::string& Text) {
    std::string s = Trim(Text);
    // Only one dash is removed and blanks before it stay: "12 -" gives "12 ".
    if (!s.empty() && s.back() == '-') s.pop_back();
    return s;
}

// Blank text gives 0; any other text must be an optional sign and ASCII digits within the int32
// range, or EConvertError is thrown.
int32_t StrToIntOrZero(const std::string& Text) {
    const std::string s = Trim(Text);
    if (s.empty()) return 0;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    const auto fail = [&] { throw EConvertError("'" + s + "' is not a valid integer value"); };
    if (i == s.size()) fail();
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(static_cast<unsigned char>(s[i]))) fail();
        value = value * 10 + (s[i] - '0');
        // Stops growth just past 2147483648 so the int64 never overflows, while still admitting
        // "-2147483648".
        if (value > int64_t{INT32_MAX} + 1) fail();
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) fail();
    return static_cast<int32_t>(value);
}

bool IsIntegerText(const std::string& Text) {
    // Only digits and a leading '-' pass, with no '+', blanks or decimal point; "-" alone passes
    // as well.
    if (Text.empty()) return false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (!(IsDigit(static_cast<unsigned char>(c)) || (c == '-' && i == 0))) return false;
    }
    return true;
}

bool IsValidEmail(const std::string& Text) {
    struct CodeDeleter {
        void operator()(pcre2_code* c) const { pcre2_code_free(c); }
    };
    // "$" matches only at the very end, so a trailing line break is no valid address.
    static const std::unique_ptr<pcre2_code, CodeDeleter> re = [] {
        int err = 0;
        PCRE2_SIZE offset = 0;
        const char* pattern = "^[a-zA-Z0-9._-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,4}$";
        return std::unique_ptr<pcre2_code, CodeDeleter>(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern),
                                                                      PCRE2_ZERO_TERMINATED, PCRE2_DOLLAR_ENDONLY, &err,
                                                                      &offset, nullptr));
    }();
    // The function-local static is compiled once, even with concurrent first callers; if compiling
    // fails, every call returns false.
    if (!re) return false;
    // Match data is made per call and freed before returning.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re.get(), nullptr);
    if (md == nullptr) return false;
    // Text is passed with its length, so embedded NUL bytes take part in the match; pcre2_match
    // returns a negative code for no match or error.
    const int rc = pcre2_match(re.get(), reinterpret_cast<PCRE2_SPTR>(Text.data()), Text.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
}

// ---------------------------------------------------------------- dates

TFormatSettings& FormatSettings() {
    // One shared instance for the process; the date and number routines here read it at call time.
    static TFormatSettings settings;
    return settings;
}

namespace {

// Days between 12/30/1899 and 1/1/1970.
constexpr int64_t kUnixEpochDays = 25569;
constexpr double kMSecsPerDay = 86400000.0;

// Days since 1/1/1970 of a proleptic Gregorian date (era arithmetic, 400-year cycles).
int64_t DaysFromCivil(int64_t Y, int M, int D) {
    // Counting years from March puts the leap day at the end of the year, so month lengths before
    // it are fixed; 146097 is the number of days in 400 Gregorian years.
    Y -= M <= 2 ? 1 : 0;
    const int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t yoe = Y - era * 400;
    const int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01, shifting the result to the
    // Unix epoch.
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil.
void CivilFromDays(int64_t Z, int& Y, int& M, int& D) {
    Z += 719468;
    const int64_t era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const int64_t doe = Z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    D = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    M = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    Y = static_cast<int>(yoe + era * 400 + (M <= 2 ? 1 : 0));
}

int CurrentYear() {
    int y = 0, m = 0, d = 0;
    DecodeDate(Today(), y, m, d);
    return y;
}

// The order of day, month and year in a date format: from the first of each letter.
enum class DateOrder { MDY, DMY, YMD };
// "dd/MM/yyyy" gives DMY and "yyyy-mm-dd" gives YMD; a format with none of the letters gives MDY.
DateOrder OrderOf(const std::string& Format) {
    for (char c : Format) {
        switch (c) {
            case 'y':
            case 'Y':
                return DateOrder::YMD;
            case 'm':
            case 'M':
                return DateOrder::MDY;
            case 'd':
            case 'D':
                return DateOrder::DMY;
            default:
                break;
        }
    }
    return DateOrder::MDY;
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Pad(int Value, int Width) {
    std::string s = std::to_string(Value);
    if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
    return s;
}

}  // namespace

// 1900 is not a leap year, 2000 is.
bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1..12 gives 0, which makes IsValidDateParts fail for any day.
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool IsValidDateParts(int Year, int Month, int Day) {
    return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month);
}

// Reads exactly eight bytes at Text, which must all be readable; no terminator is needed. Returns
// "yyyymmdd" as an integer, or 0 when a byte is not a digit or the date is invalid.
int32_t StoredDateDigits(const char* Text) {
    // Eight digits at once: a report tests a stored date for every row it reads.
    static_assert(std::endian::native == std::endian::little, "the first digit is read as the lowest byte");
    std::uint64_t w;
    std::memcpy(&w, Text, sizeof w);
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kZeros = 0x3030303030303030ULL;
    // Each byte 0x30-0x39: its high half 3, and still 3 with 6 added (0x3A-0x3F carry to 4).
    if ((w & kHigh) != kZeros || ((w + 0x0606060606060606ULL) & kHigh) != kZeros) return 0;
    w -= kZeros;                                      // the first digit in the lowest byte
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFULL;  // four pairs of digits, each in 16 bits
    // Trace "20240315": the pairs are 20, 24, 03 and 15, so the year is 20 * 100 + 24 = 2024, the
    // month 3, the day 15, and the result 20240315.
    const int year = static_cast<int>((w & 0xFF) * 100 + (w >> 16 & 0xFF));
    const int month = static_cast<int>(w >> 32 & 0xFF), day = static_cast<int>(w >> 48);
    return IsValidDateParts(year, month, day) ? year * 10000 + month * 100 + day : 0;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
    if (!IsValidDateParts(Year, Month, Day)) return false;
    // Days are counted from 12/30/1899, so 1/1/1970 encodes as 25569.0.
    Result = static_cast<double>(DaysFromCivil(Year, Month, Day) + kUnixEpochDays);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    TDateTime r = 0;
    if (!TryEncodeDate(Year, Month, Day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
    // Only the integer part is used; the time fraction is ignored.
    CivilFromDays(static_cast<int64_t>(std::trunc(Value)) - kUnixEpochDays, Year, Month, Day);
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
        throw EConvertError("Invalid argument to time encode");
    // 12:00:00.000 gives 0.5.
    return ((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 / kMSecsPerDay + MSec / kMSecsPerDay;
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
    const double frac = std::fabs(Value - std::trunc(Value));
    auto ms = static_cast<int64_t>(std::llround(frac * kMSecsPerDay));
    // A fraction that rounds up to a full day is held at 23:59:59.999, so the date part never
    // carries.
    if (ms >= 86400000) ms = 86399999;
    MSec = static_cast<int>(ms % 1000);
    ms /= 1000;
    Sec = static_cast<int>(ms % 60);
    ms /= 60;
    Min = static_cast<int>(ms % 60);
    Hour = static_cast<int>(ms / 60);
}

TDateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // A leap second reported as 60 is clamped so that EncodeTime accepts it; the milliseconds come
    // from the same clock reading.
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ms));
}

TDateTime Today() { return std::trunc(Now()); }

int DayOfWeek(TDateTime Value) {
    // 12/30/1899 was a Saturday.
    const int64_t d = static_cast<int64_t>(std::trunc(Value));
    // Gives 1 for Sunday through 7 for Saturday: day 0 is 7 and day 1 is 1. The extra + 7 keeps
    // days before 1899 in range.
    return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

// Accepts two or three numbers of up to four digits each, separated by the date separator, with
// blanks allowed around each; any other character fails.
bool TryStrToDate(const std::string& Text, TDateTime& Result) {
    const TFormatSettings& fs = FormatSettings();
    const std::string& s = Text;
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < s.size() && s[i] == ' ') ++i;
    };
    // A number of up to four digits; Digits tells how many were read.
    const auto number = [&](int& Value, int& Digits) {
        skipBlanks();
        Value = 0;
        Digits = 0;
        while (i < s.size() && IsDigit(static_cast<unsigned char>(s[i]))) {
            if (++Digits > 4) return false;
            Value = Value * 10 + (s[i] - '0');
            ++i;
        }
        return Digits > 0;
    };
    const auto separator = [&] {
        skipBlanks();
        if (i < s.size() && s[i] == fs.DateSeparator) {
            ++i;
            return true;
        }
        return false;
    };

    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!number(n1, l1) || !separator() || !number(n2, l2)) return false;
    const bool hasThird = separator();
    if (hasThird && !number(n3, l3)) return false;
    skipBlanks();
    if (i != s.size()) return false;

    int y = 0, m = 0, d = 0, yearDigits = 0;
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    if (!hasThird) {
        // With two numbers the year is the current one, and every order except DMY reads the month
        // first.
        y = CurrentYear();
        yearDigits = 4;
        if (order == DateOrder::DMY) {
            d = n1, m = n2;
        } else {
            m = n1, d = n2;
        }
    } else {
        switch (order) {
            case DateOrder::MDY:
                m = n1, d = n2, y = n3, yearDigits = l3;
                break;
            case DateOrder::DMY:
                d = n1, m = n2, y = n3, yearDigits = l3;
                break;
            case DateOrder::YMD:
                y = n1, m = n2, d = n3, yearDigits = l1;
                break;
        }
        // Two-digit years: with current year 2025 and a window of 50 the pivot is 1975, so "30"
        // becomes 1930 and then 2030 for lying before the pivot, while "80" stays 1980. With a
        // window of 0 the current century is used.
        if (yearDigits <= 2) {
            int pivot = CurrentYear() - fs.TwoDigitYearCenturyWindow;
            y += pivot / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < pivot) y += 100;
        }
    }
    // TryEncodeDate rejects impossible dates such as 2/30.
    return TryEncodeDate(y, m, d, Result);
}

TDateTime StrToDate(const std::string& Text) {
    TDateTime r = 0;
    if (!TryStrToDate(Text, r)) throw EConvertError("'" + Text + "' is not a valid date");
    return r;
}

std::string DateToStr(TDateTime Value) { return FormatDateTime(FormatSettings().ShortDateFormat, Value); }

// Walks the format: quoted text is copied, each run of one letter (any case) becomes a field, '/'
// and ':' become the configured separators and anything else is copied.
std::string FormatDateTime(const std::string& Format, TDateTime Value) {
    const TFormatSettings& fs = FormatSettings();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(Value, y, mo, d);
    DecodeTime(Value, h, mi, s, ms);
    std::string out;
    bool afterHour = false;
    for (size_t i = 0; i < Format.size();) {
        const char c = Format[i];
        const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (c == '"' || c == '\'') {
            // A missing closing quote copies the rest of the format.
            const size_t close = Format.find(c, i + 1);
            const size_t end = close == std::string::npos ? Format.size() : close;
            out.append(Format, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < Format.size() && (Format[i + run] | 0x20) == lc && Format[i + run] >= 'A') ++run;
        switch (lc) {
            case 'y':
                out += run <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
                break;
            case 'm':
                // "m" after an hour field means minutes: "hh:mm" gives minutes, "mm/dd" the month,
                // and runs of three or more m always give month names.
                if (afterHour && run <= 2)
                    out += run == 1 ? std::to_string(mi) : Pad(mi, 2);
                else if (run == 1)
                    out += std::to_string(mo);
                else if (run == 2)
                    out += Pad(mo, 2);
                else
                    out += run == 3 ? kShortMonths[mo - 1] : kLongMonths[mo - 1];
                break;
            case 'd':
                if (run == 1)
                    out += std::to_string(d);
                else if (run == 2)
                    out += Pad(d, 2);
                else
                    out += run == 3 ? kShortDays[DayOfWeek(Value) - 1] : kLongDays[DayOfWeek(Value) - 1];
                break;
            case 'h':
                out += run == 1 ? std::to_string(h) : Pad(h, 2);
                break;
            case 'n':
                out += run == 1 ? std::to_string(mi) : Pad(mi, 2);
                break;
            case 's':
                out += run == 1 ? std::to_string(s) : Pad(s, 2);
                break;
            case 'z':
                // Fewer than three z print the milliseconds without padding.
                out += run < 3 ? std::to_string(ms) : Pad(ms, 3);
                break;
            case '/':
                out.append(run, fs.DateSeparator);
                break;
            case ':':
                out.append(run, fs.TimeSeparator);
                break;
            default:
                out.append(Format, i, run);
                break;
        }
        // The hour flag survives blanks, colons and periods only, so "h:m" reads minutes but "h/m"
        // reads a month.
        if (lc == 'h')
            afterHour = true;
        else if (lc != ' ' && lc != ':' && lc != '.')
            afterHour = false;
        i += run;
    }
    return out;
}

bool IsBlankDate(const std::string& Text) {
    // Empty text also counts as blank, since no character breaks the test.
    if (Text == "00/00/0000") return true;
    const char sep = FormatSettings().DateSeparator;
    for (char c : Text)
        if (c != ' ' && c != sep) return false;
    return true;
}

bool IsValidDate(const std::string& Text) {
    if (IsBlankDate(Text)) return false;
    TDateTime d = 0;
    return TryStrToDate(Text, d);
}

bool IsDateCenturyValid(const std::string& Text) {
    if (IsBlankDate(Text)) return true;
    const TCharSet sep{static_cast<unsigned char>(FormatSettings().DateSeparator)};
    // True when the third separated word starts with "19" or "20": "12/31/1999" passes, "12/31/99"
    // fails.
    const std::string year = ExtractWord(3, Text, sep);
    return year.rfind("19", 0) == 0 || year.rfind("20", 0) == 0;
}

std::string StoredDateToDisplayDate(const std::string& Text) {
    if (CharLength(Text) < 8) return {};
    // Turns "yyyymmdd" into "mm/dd/yyyy" with a fixed '/', whatever the separator setting;
    // characters past the eighth are ignored.
    return CopyChars(Text, 5, 2) + "/" + CopyChars(Text, 7, 2) + "/" + CopyChars(Text, 1, 4);
}

// ---------------------------------------------------------------- names and phone numbers

std::string FormatPersonName(const std::string& FirstName, const std::string& LastName, bool FirstNameFirst) {
    // Only the last name is trimmed and tested; a blank last name returns the first name
    // untouched.
    const std::string last = Trim(LastName);
    if (last.empty()) return FirstName;
    return FirstNameFirst ? FirstName + " " + last : last + ", " + FirstName;
}

std::string ProperCaseName(const std::string& Text) {
    const std::string lower = LowerCase(Text);
    std::vector<char32_t> cps;
    for (const Char& c : Chars(lower)) cps.push_back(c.Cp);
    if (cps.empty()) return {};
    // A single character is just upper-cased.
    if (cps.size() == 1) return UpperCase(lower);

    // Pieces start at the first character and at every letter that follows a non-letter.
    std::vector<std::vector<char32_t>> pieces(1);
    for (size_t i = 0; i < cps.size(); ++i) {
        // Example: "o'brien-mcdonald" splits into "o'", "brien-" and "mcdonald" and becomes
        // "O'Brien-McDonald"; "macintosh" becomes "MacIntosh".
        if (i > 0 && IsNameLetter(cps[i]) && !IsNameLetter(cps[i - 1])) pieces.emplace_back();
        pieces.back().push_back(cps[i]);
    }
    std::string out;
    for (auto& p : pieces) {
        p[0] = UpperChar(p[0]);
        if (p.size() > 2 && p[0] == 'M' && p[1] == 'c') p[2] = UpperChar(p[2]);
        if (p.size() > 3 && p[0] == 'M' && p[1] == 'a' && p[2] == 'c') p[3] = UpperChar(p[3]);
        for (char32_t c : p) AppendUtf8(out, c);
    }
    return out;
}

std::string FormatPhoneNumber(const std::string& Text) {
    // Any underscore in the text gives an empty result.
    if (ContainsStr(Text, "_")) return {};
    std::string s = Text;
    for (const char* junk : {"(", ")", "-", " "}) s = ReplaceAllText("", junk, s);
    if (s.empty()) return {};
    // After removing "(", ")", "-" and blanks, "555-123-4567" gives "(555) 123-4567"; fewer digits
    // leave shorter pieces, and digits past the tenth are dropped.
    return "(" + CopyChars(s, 1, 3) + ") " + CopyChars(s, 4, 3) + "-" + CopyChars(s, 7, 4);
}

// ---------------------------------------------------------------- folders and paths

namespace {
// Both slash kinds count as separators.
bool IsSeparator(char C) { return C == '/' || C == '\\'; }

// Byte position just after the macro in Path (compared upper-cased), npos when absent.
// An empty Macro tries "%Relative%", then "?Relative?".
size_t AfterMacro(const std::string& Path, const std::string& Macro) {
    // UpperCase keeps each character's byte length, so a position found in the upper-cased copy is
    // also a position in Path.
    const std::string upper = UpperCase(Path);
    const auto after = [&](const std::string& M) {
        const std::string um = UpperCase(M);
        const size_t p = upper.find(um);
        return p == std::string::npos ? p : p + um.size();
    };
    if (!Macro.empty()) return after(Macro);
    const size_t p = after("%Relative%");
    return p != std::string::npos ? p : after("?Relative?");
}
}  // namespace

bool HasTrailingBackslash(const std::string& Path) { return !Path.empty() && IsSeparator(Path.back()); }

void AddBackslash(std::string& Path) {
    // Appends '/' and leaves an empty path empty.
    if (!Path.empty() && !IsSeparator(Path.back())) Path += '/';
}

std::string RemoveBackslash(const std::string& Path) {
    return HasTrailingBackslash(Path) ? Path.substr(0, Path.size() - 1) : Path;
}

std::string RemoveFileExt(const std::string& Path) {
    // Stops at the last dot, slash, backslash or colon, so only a dot in the final name counts:
    // "dir.d/file" stays as it is, while "a/b.txt" gives "a/b".
    const size_t dot = Path.find_last_of(".\\/:");
    if (dot == std::string::npos || Path[dot] != '.') return Path;
    return Path.substr(0, dot);
}

bool HasRelativeMacro(const std::string& Path, const std::string& Macro) {
    return AfterMacro(Path, Macro) != std::string::npos;
}

std::string TextAfterRelativeMacro(const std::string& Path, const std::string& Macro) {
    const size_t p = AfterMacro(Path, Macro);
    // The tail after the macro comes back upper-cased.
    return p == std::string::npos ? std::string() : UpperCase(Path.substr(p));
}

std::string ExpandRelativeMacro(const std::string& Path, const std::string& BaseFolder, const std::string& Macro) {
    if (!HasRelativeMacro(Path, Macro)) return Path;
    std::string rest = TextAfterRelativeMacro(Path, Macro);
    // One leading separator is dropped and the rest use '/'. BaseFolder is then joined as it
    // stands, so it needs its own trailing separator, and text before the macro is discarded.
    if (!rest.empty() && IsSeparator(rest[0])) rest.erase(0, 1);
    for (char& c : rest)
        if (c == '\\') c = '/';
    return BaseFolder + rest;
}

std::string ExpandRelativePath(const std::string& Path, const std::string& BaseFolder) {
    return ExpandRelativeMacro(Path, BaseFolder, "");
}

// ---------------------------------------------------------------- lines of business, states

std::string LineOfBusinessName(int Code) {
    static const char* const names[] = {
        "Homeowners", "Workers Compensation", "Personal Auto", "Businessowners", "Dwelling Fire",
        "Artisans",   "VB MA Auto",           "MA Auto",       "None",           "Commercial Umbrella",
        "Umbrella"};
    // Codes 0 to 10 index the table; anything else gives "Unknown".
    if (Code < 0 || Code > 10) return "Unknown";
    return names[Code];
}

const TStateEntry StateTable[StateCount] = {
    {"AL", "Alabama"},        {"AK", "Alaska"},         {"AZ", "Arizona"},
    {"AR", "Arkansas"},       {"CA", "California"},     {"CO", "Colorado"},
    {"CT", "Connecticut"},    {"DE", "Delaware"},       {"DC", "District of Columbia"},
    {"FL", "Florida"},        {"GA", "Georgia"},        {"HI", "Hawaii"},
    {"ID", "Idaho"},          {"IL", "Illinois"},       {"IN", "Indiana"},
    {"IA", "Iowa"},           {"KS", "Kansas"},         {"KY", "Kentucky"},
    {"LA", "Louisiana"},      {"ME", "Maine"},          {"MD", "Maryland"},
    {"MA", "Massachusetts"},  {"MI", "Michigan"},       {"MN", "Minnesota"},
    {"MS", "Mississippi"},    {"MO", "Missouri"},       {"MT", "Montana"},
    {"NE", "Nebraska"},       {"NV", "Nevada"},         {"NH", "New Hampshire"},
    {"NJ", "New Jersey"},     {"NM", "New Mexico"},     {"NY", "New York"},
    {"NC", "North Carolina"}, {"ND", "North Dakota"},   {"OH", "Ohio"},
    {"OK", "Oklahoma"},       {"OR", "Oregon"},         {"PA", "Pennsylvania"},
    {"RI", "Rhode Island"},   {"SC", "South Carolina"}, {"SD", "South Dakota"},
    {"TN", "Tennessee"},      {"TX", "Texas"},          {"UT", "Utah"},
    {"VT", "Vermont"},        {"VA", "Virginia"},       {"WA", "Washington"},
    {"WV", "West Virginia"},  {"WI", "Wisconsin"},      {"WY", "Wyoming"},
};

int StateIndex(const std::string& Code) {
    // Only the first two characters are compared, case-sensitively: "CA, USA" finds California,
    // while "ca" finds nothing.
    const std::string code = CopyChars(Code, 1, 2);
    for (int i = 0; i < StateCount; ++i)
        if (code == StateTable[i].Code) return i;
    return -1;
}

bool IsValidStateCode(const std::string& Code) { return StateIndex(Code) >= 0; }

std::string StateName(const std::string& Code) {
    const int i = StateIndex(Code);
    return i < 0 ? std::string() : StateTable[i].Name;
}

std::string StateDisplayText(int Index, int Style) {
    if (Index < 0 || Index >= StateCount) return {};
    const std::string code = StateTable[Index].Code;
    // Names are padded to 15 characters so columns line up, and longer names such as "District of
    // Columbia" are not cut. Styles 0 to 3 pick the layout; other values give "".
    const std::string name = PadRightSpaces(StateTable[Index].Name, 15);
    switch (Style) {
        case 0:
            return name + "  " + code;
        case 1:
            return name;
        case 2:
            return code;
        case 3:
            return code + "  " + name;
        default:
            return {};
    }
}
