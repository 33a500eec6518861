#pragma once
// Free text, date, name and path helpers shared by every module.
//
// Texts are std::string holding UTF-8; a "character" is a Unicode code point, and
// positions and widths count code points, 1-based where a position is asked for.
// A character set holds 8-bit codes; a code point above 255 is never a member.
// Paths use '/' as separator; the backslash-named routines keep their names and
// accept '\' as a separator on input too, since paths from older files carry it.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// ---------------------------------------------------------------- character sets

class TCharSet {
public:
    TCharSet() = default;
    TCharSet(std::initializer_list<unsigned char> Members);
    // The codes First..Last inclusive.
    static TCharSet Range(unsigned char First, unsigned char Last);

    bool Contains(char32_t Ch) const { return Ch < 256 && FBits.test(Ch); }
    bool Empty() const { return FBits.none(); }
    TCharSet& Include(unsigned char Ch) {
        FBits.set(Ch);
        return *this;
    }
    TCharSet& Exclude(unsigned char Ch) {
        FBits.reset(Ch);
        return *this;
    }
    TCharSet operator+(const TCharSet& Other) const;
    TCharSet operator-(const TCharSet& Other) const;

private:
    std::bitset<256> FBits;
};

std::string KeepCharsInSet(const std::string& Text, const TCharSet& Set);
std::string RemoveCharsInSet(const std::string& Text, const TCharSet& Set);
bool AllCharsInSet(const std::string& Text, const TCharSet& Set);
std::string DigitsOnly(const std::string& Text);
// The digits plus the first decimal separator of the current format settings.
std::string NumericChars(const std::string& Text);
bool HasNoDigits(const std::string& Text);
std::string EmptyIfNoDigits(const std::string& Text);

// ---------------------------------------------------------------- small text helpers

// Trim removes characters up to and including the blank (control characters too).
std::string Trim(const std::string& Text);
std::string TrimLeft(const std::string& Text);
std::string TrimRight(const std::string& Text);
// Case mapping of ASCII and Latin-1 letters; every other character is kept.
std::string UpperCase(const std::string& Text);
std::string LowerCase(const std::string& Text);
bool SameText(const std::string& A, const std::string& B);
// Number of code points.
int CharLength(const std::string& Text);
// Code points Index..Index+Count-1 (1-based, clipped to the text like the classic Copy).
std::string CopyChars(const std::string& Text, int Index, int Count);

// ---------------------------------------------------------------- replacing, testing, cutting

std::string ReplaceAllText(const std::string& Replacement, const std::string& Searched, const std::string& Source);
bool ContainsStr(const std::string& Text, const std::string& Part);
bool StartsWithChar(const std::string& Text, char32_t Ch);
bool EndsWithChar(const std::string& Text, char32_t Ch);
std::string AddTrailingChar(const std::string& Text, char32_t Ch);
std::string RemoveLeadingChar(const std::string& Text, char32_t Ch);
std::string PadRightChar(const std::string& Text, int Width, char32_t Ch);
std::string PadRightSpaces(const std::string& Text, int Width);
std::string TextAfter(const std::string& Text, const std::string& Separator);
std::string TextAfterOrEmpty(const std::string& Text, const std::string& Separator);
std::string TextBefore(const std::string& Text, const std::string& Separator);
std::string TextBeforeOrEmpty(const std::string& Text, const std::string& Separator);
// Appends every piece between delimiters to List; the last piece always, even when empty.
// An empty delimiter appends the whole text.
void SplitByDelimiter(const std::string& Text, const std::string& Delimiter, std::vector<std::string>* List);
// Words are runs of characters not in Set. WordPosition answers 0 when there are
// fewer than N words.
int WordPosition(int N, const std::string& Text, const TCharSet& Set);
std::string ExtractWord(int N, const std::string& Text, const TCharSet& Set);
// Every single character of Set ends a field, so empty fields count.
std::string ExtractDelimitedField(int N, const std::string& Text, const TCharSet& Set);
std::string TrimTrailingDash(const std::string& Text);
// The trimmed text as an integer, 0 for an empty text; EConvertError for anything else
// (including a value outside 32 bits).
int32_t StrToIntOrZero(const std::string& Text);
bool IsIntegerText(const std::string& Text);
bool IsValidEmail(const std::string& Text);
inline int BoolToInt(bool Flag) { return Flag ? 1 : 0; }
inline std::string IIfStr(bool Flag, const std::string& IfTrue, const std::string& IfFalse) {
    return Flag ? IfTrue : IfFalse;
}
inline int IIfInt(bool Flag, int IfTrue, int IfFalse) { return Flag ? IfTrue : IfFalse; }

// ---------------------------------------------------------------- dates

// The process-wide format settings that date and number texts follow. They never come
// from the C or Qt locale.
struct TFormatSettings {
    std::string ShortDateFormat = "mm/dd/yyyy";
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char DecimalSeparator = '.';
    // Two-digit years fall into the hundred years that end this many years from now.
    int TwoDigitYearCenturyWindow = 50;
};
TFormatSettings& FormatSettings();

// A date and time as days since 12/30/1899; the fraction is the time of day.
using TDateTime = double;
using TDate = TDateTime;

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);
bool IsValidDateParts(int Year, int Month, int Day);
// The eight bytes at Text (a stored date, YYYYMMDD) as the number YYYYMMDD; 0 when they are
// not all digits or not a date (a blank date reads 0).
int32_t StoredDateDigits(const char* Text);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
TDateTime EncodeDate(int Year, int Month, int Day);  // EConvertError when invalid
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
TDateTime Now();                 // local date and time
TDateTime Today();               // local date, no time
int DayOfWeek(TDateTime Value);  // 1 = Sunday .. 7 = Saturday

// Reads a date in the order of the short date format (month, day, year for
// "mm/dd/yyyy"), numbers separated by the date separator; a missing year is this
// year, a one- or two-digit year falls in the century window.
bool TryStrToDate(const std::string& Text, TDateTime& Result);
TDateTime StrToDate(const std::string& Text);  // EConvertError "'x' is not a valid date"
std::string DateToStr(TDateTime Value);        // in the short date format
// Format letters (any case): yyyy yy, m mm mmm mmmm (minutes right after h or hh),
// d dd ddd dddd, h hh, n nn, s ss, z zzz; "/" is the date separator, ":" the time
// separator, text in quotes is copied; everything else is copied as it is.
std::string FormatDateTime(const std::string& Format, TDateTime Value);

bool IsBlankDate(const std::string& Text);
bool IsValidDate(const std::string& Text);
bool IsDateCenturyValid(const std::string& Text);
// CCYYMMDD to "MM/DD/CCYY"; empty for fewer than 8 characters.
std::string StoredDateToDisplayDate(const std::string& Text);

// ---------------------------------------------------------------- names and phone numbers

std::string FormatPersonName(const std::string& FirstName, const std::string& LastName, bool FirstNameFirst);
std::string ProperCaseName(const std::string& Text);
std::string FormatPhoneNumber(const std::string& Text);

// ---------------------------------------------------------------- folders and paths

bool HasTrailingBackslash(const std::string& Path);
void AddBackslash(std::string& Path);
std::string RemoveBackslash(const std::string& Path);
std::string RemoveFileExt(const std::string& Path);
// With an empty Macro: "%Relative%", then "?Relative?". Macros compare ignoring case.
bool HasRelativeMacro(const std::string& Path, const std::string& Macro = "");
std::string TextAfterRelativeMacro(const std::string& Path, const std::string& Macro = "");
// BaseFolder + the upper-cased rest after the macro (one leading separator dropped,
// '\' in the rest turned into '/'); the path unchanged when it holds no macro.
std::string ExpandRelativeMacro(const std::string& Path, const std::string& BaseFolder, const std::string& Macro = "");
std::string ExpandRelativePath(const std::string& Path, const std::string& BaseFolder);

// ---------------------------------------------------------------- list helpers

// Deletes every non-null item, then empties and shrinks the list.
template <class T>
void ClearObjectList(std::vector<T*>& List) {
    for (T* item : List) delete item;
    List.clear();
    List.shrink_to_fit();
}
// ClearObjectList, then deletes the list itself and sets the pointer to null.
template <class T>
void FreeObjectList(std::vector<T*>*& List) {
    if (List == nullptr) return;
    ClearObjectList(*List);
    delete List;
    List = nullptr;
}

// ---------------------------------------------------------------- lines of business, states

std::string LineOfBusinessName(int Code);

constexpr int StateCount = 51;
struct TStateEntry {
    const char* Code;
    const char* Name;
};
// The 50 states and the District of Columbia, by full name.
extern const TStateEntry StateTable[StateCount];

int StateIndex(const std::string& Code);
bool IsValidStateCode(const std::string& Code);
std::string StateName(const std::string& Code);
// Style 0 "name  CODE", 1 padded name, 2 code, 3 "CODE  name"; the name padded to 15.
// An unknown style or index gives the empty text.
std::string StateDisplayText(int Index, int Style);
