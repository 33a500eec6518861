/*
 * Implements four small classes that use the text helpers of GenRoutines. An agency contact keeps
 * two names and formats them. TkvyValuesList is a tree in which each node owns its children
 * through unique_ptr, so clearing or destroying a node frees its whole subtree. TkvyAddressDetails
 * stores a text and, in its constructor or SetAddress, runs Parse: the text is cut into words, and
 * fixed steps take off, in order, the post-office box, a leading unit, directions, the building
 * number, the street name and type, a post-direction and a trailing unit, with Street and Address
 * joining the parts again. TAppPaths keeps Name=Path strings, finds them by a case-insensitive
 * name scan and expands relative-path macros from them.
 */
#include "foundation/AppObjs.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/GenRoutines.h"

// ---------------------------------------------------------------- TAgencyContact

void TAgencyContact::Clear() {
    // Only the two names are emptied; the key inherited from TKeyItem keeps its value.
    FFirstName.clear();
    FLastName.clear();
}

void TAgencyContact::Assign(const TAgencyContact& oSource) {
    FFirstName = oSource.FFirstName;
    FLastName = oSource.FLastName;
}

// FormatPersonName trims and tests only the last name, so "Ann" with a last name of "  " gives
// "Ann", while the first name passes through untrimmed.
std::string TAgencyContact::FullName() const { return FormatPersonName(FFirstName, FLastName, true); }

// ---------------------------------------------------------------- TkvyValuesList

void TkvyValuesList::CheckIndex(int Index) const {
    // Count is the number of direct children, so valid indexes run from 0 to Count - 1; an empty
    // list rejects every index, including 0.
    if (Index < 0 || Index >= GetCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Dropping the unique_ptrs destroys every child and, recursively, each child's own subtree;
// pointers handed out by GetValue, GetValueByName or AddValue for them dangle afterwards.
void TkvyValuesList::Clear() {
    FValues.clear();
    FName.clear();
    FData.clear();
}

namespace {
// Depth-first deep copy: each source child gets a fresh node appended to To in the same order,
// then its own children are copied into that node, so the recursion goes as deep as the tree. To
// is only appended to, never cleared, which is why Assign hands it an empty list.
void CopyTree(const TkvyValuesList& From, TkvyValuesList& To) {
    To.SetName(From.Name());
    To.SetData(From.Data());
    for (int i = 0; i < From.Count(); ++i) {
        const TkvyValuesList* child = From.Values(i);
        CopyTree(*child, *To.AddValue(child->Name(), child->Data()));
    }
}
}  // namespace

void TkvyValuesList::Assign(const TkvyValuesList& oSource) {
    // Assigning a list to itself would otherwise copy and rebuild the same tree for no change.
    if (&oSource == this) return;
    // Copy first: the source may live inside the subtree that Clear frees.
    TkvyValuesList copy;
    CopyTree(oSource, copy);
    Clear();
    FName = std::move(copy.FName);
    FData = std::move(copy.FData);
    // The moves hand the freshly built children and strings to this object; the temporary is left
    // empty, so its destructor frees nothing that is still in use.
    FValues = std::move(copy.FValues);
}

// Both index accessors go through GetValue, so an out-of-range index raises EListError instead of
// reading past the vector.
std::string TkvyValuesList::GetValueName(int Index) const { return GetValue(Index)->FName; }

std::string TkvyValuesList::GetValueData(int Index) const { return GetValue(Index)->FData; }

TkvyValuesList* TkvyValuesList::GetValue(int Index) const {
    CheckIndex(Index);
    // The returned pointer does not carry ownership; it stays valid until this list is cleared,
    // reassigned or destroyed.
    return FValues[static_cast<size_t>(Index)].get();
}

// A missing child and a child whose data is empty both give an empty string here; GetValueByName
// tells them apart.
std::string TkvyValuesList::GetValueData(const std::string& sName) const {
    const TkvyValuesList* v = GetValueByName(sName);
    return v ? v->FData : std::string();
}

// Linear scan in child order with SameText, so when names repeat or differ only in case, the child
// added first wins.
TkvyValuesList* TkvyValuesList::GetValueByName(const std::string& Name) const {
    for (const auto& v : FValues)
        if (SameText(v->FName, Name)) return v.get();
    return nullptr;
}

void TkvyValuesList::SetValueName(int Index, const std::string& sName) { GetValue(Index)->FName = sName; }

void TkvyValuesList::SetValueData(int Index, const std::string& sData) { GetValue(Index)->FData = sData; }

// Names are not checked for duplicates. The returned pointer stays valid when later additions make
// the vector reallocate, since only the unique_ptrs move, not the nodes.
TkvyValuesList* TkvyValuesList::AddValue(const std::string& sName, const std::string& sData) {
    auto v = std::make_unique<TkvyValuesList>();
    v->FName = sName;
    v->FData = sData;
    FValues.push_back(std::move(v));
    return FValues.back().get();
}

// ---------------------------------------------------------------- TkvyAddressDetails

namespace {

// Unit words; IsFloorWord singles out the two floor spellings, which change how ScanUnit and Parse
// find the unit value.
const char* const kUnitWords[] = {"APARTMENT", "APART",  "APT", "UNIT",     "SUITE", "STE", "FLOOR",
                                  "FL",        "NUMBER", "NUM", "BUILDING", "BLDG",  "LOT"};
const char* const kDirections[] = {"EAST", "WEST", "NORTH", "SOUTH", "E", "W", "N", "S", "NE", "NW", "SE", "SW"};
const char* const kStreetTypes[] = {"AVENUE",  "AVE",       "BOULEVARD", "BLVD",    "ROAD",    "RD",      "STREET",
                                    "ST",      "BAY",       "DRIVE",     "DR",      "GARDENS", "GATE",    "GROVE",
                                    "HEIGHTS", "LANE",      "MEWS",      "PATHWAY", "TERRACE", "TRAIL",   "WAY",
                                    "ALLEY",   "CLOSE",     "COURT",     "CT",      "PLACE",   "CIRCLE",  "CRESCENT",
                                    "SQUARE",  "ESPLANADE", "APPROACH",  "PARADE",  "PARK",    "PARKWAY", "PROMENADE",
                                    "QUAY",    "BROADWAY",  "CROSSING",  "HIGHWAY", "HWY",     "TERR",    "TER"};

// True when the upper-cased word equals an entry exactly; nothing is trimmed, so callers pass
// words already split at blanks.
template <size_t N>
bool InTable(const char* const (&Table)[N], const std::string& Word) {
    const std::string upper = UpperCase(Word);
    return std::any_of(std::begin(Table), std::end(Table), [&](const char* entry) { return upper == entry; });
}

// Drops commas and periods so that "Apt." or "St," still match the tables; the Is... helpers below
// all compare the cleaned word.
std::string Clean(const std::string& Word) { return RemoveCharsInSet(Word, TCharSet{',', '.'}); }

bool IsUnitWord(const std::string& Word) { return InTable(kUnitWords, Clean(Word)); }
bool IsDirection(const std::string& Word) { return InTable(kDirections, Clean(Word)); }
bool IsStreetType(const std::string& Word) { return InTable(kStreetTypes, Clean(Word)); }
bool IsFloorWord(const std::string& Word) {
    const std::string c = UpperCase(Clean(Word));
    return c == "FL" || c == "FLOOR";
}
bool IsExtensionWord(const std::string& Word) {
    const std::string c = UpperCase(Clean(Word));
    return c == "EXTENSION" || c == "EXT";
}

// ASCII digits only: "12" is whole, while "" and "12A" are not.
bool IsWholeNumber(const std::string& Word) {
    return !Word.empty() && std::all_of(Word.begin(), Word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1/2" and the like.
bool IsFraction(const std::string& Word) {
    // Splits at the first slash and needs digits on both sides: "1/2" passes, while "/2", "1/" and
    // "1/2/3" fail.
    const size_t slash = Word.find('/');
    return slash != std::string::npos && IsWholeNumber(Word.substr(0, slash)) && IsWholeNumber(Word.substr(slash + 1));
}

// Empty words are skipped, so joined parts never get doubled or edge blanks.
void AppendPart(std::string& Part, const std::string& Word) {
    if (Word.empty()) return;
    if (!Part.empty()) Part += ' ';
    Part += Word;
}

// Takes pointers so the member strings are read in place. Example: building number "12", an empty
// pre-direction and street name "MAIN" join as "12 MAIN".
std::string JoinParts(std::initializer_list<const std::string*> Parts) {
    std::string out;
    for (const std::string* p : Parts) AppendPart(out, *p);
    return out;
}

}  // namespace

// The default empty text parses to all parts empty without an exception, since each step checks
// for remaining words.
TkvyAddressDetails::TkvyAddressDetails(const std::string& sAddr) {
    FAddress = sAddr;
    Parse();
}

// FStripPunctuation is a setting, not a parsed part, so it keeps its value across Clear and
// re-parsing.
void TkvyAddressDetails::Clear() {
    FAddress.clear();
    FBldNumber.clear();
    FStreetName.clear();
    FStreetType.clear();
    FUnitType.clear();
    FUnitValue.clear();
    FPreDirection.clear();
    FPostDirection.clear();
    FBox.clear();
    FPreUnitValue = false;
}

std::string TkvyAddressDetails::Street() const {
    return JoinParts({&FPreDirection, &FStreetName, &FStreetType, &FPostDirection});
}

// With FPreUnitValue set the value comes before the unit word, so street "MAIN ST" with value
// "3RD" and type "FL" rebuilds as "... MAIN ST 3RD FL" rather than "... FL 3RD".
std::string TkvyAddressDetails::Address() const {
    if (FPreUnitValue)
        return JoinParts(
            {&FBldNumber, &FPreDirection, &FStreetName, &FStreetType, &FPostDirection, &FUnitValue, &FUnitType, &FBox});
    return JoinParts(
        {&FBldNumber, &FPreDirection, &FStreetName, &FStreetType, &FPostDirection, &FUnitType, &FUnitValue, &FBox});
}

void TkvyAddressDetails::SetAddress(const std::string& Value) {
    // A text equal to the current one ignoring case leaves every part as it is, including parts
    // changed through the setters; a changed StripPunctuation setting takes effect only with a
    // different text.
    if (SameText(Value, FAddress)) return;
    Clear();
    FAddress = Value;
    Parse();
}

// Walks from the front: words that clean to nothing are consumed, a unit word becomes the unit
// type, and the word after a unit word, or any word starting with "#", becomes the unit value and
// ends the scan. One ordinary word may be passed over and stays; a second ends the scan with no
// unit. Example: ["12", "#5", "ELM"] yields value "#5" and leaves ["12", "ELM"]; ["APT", "4B",
// "MAIN"] yields type "APT", value "4B" and leaves ["MAIN"].
void TkvyAddressDetails::ScanUnit(std::vector<std::string>& Words) {
    // Which words the scan used: only those are removed, so a word passed over
    // before the unit stays for the later steps.
    std::vector<bool> used(Words.size(), false);
    size_t counted = 0;
    bool unitSeen = false;
    bool passedOne = false;
    bool outOfRange = false;
    for (size_t i = 0; i < Words.size(); ++i) {
        const std::string& w = Words[i];
        if (Clean(w).empty()) {
            used[i] = true;
            ++counted;
            continue;
        }
        if (IsUnitWord(w)) {
            FUnitType = w;
            used[i] = true;
            ++counted;
            unitSeen = true;
            // A floor word that is the last word takes the word before it as the value, as in
            // ["3RD", "FL"]; that word may be the one passed over. With the floor word first there
            // is no such word and the scan fails.
            if (IsFloorWord(w) && i + 1 == Words.size()) {
                ++counted;
                if (i == 0) {
                    outOfRange = true;
                } else {
                    FUnitValue = Words[i - 1];
                    FPreUnitValue = true;
                    used[i - 1] = true;
                }
                break;
            }
            continue;
        }
        if (StartsWithChar(w, U'#') || unitSeen) {
            // A bare "#" needs the next word: ["#", "5"] gives the value "# 5", and a trailing "#"
            // has nothing to take and fails.
            if (w == "#") {
                counted += 2;
                if (i + 1 < Words.size()) {
                    FUnitValue = w + " " + Words[i + 1];
                    used[i] = used[i + 1] = true;
                } else {
                    outOfRange = true;
                }
            } else {
                FUnitValue = w;
                used[i] = true;
                ++counted;
            }
            break;
        }
        // Only one word may stand ahead of the unit.
        if (passedOne) break;
        passedOne = true;
    }
    // The message uses Address(), built from the parts set before this scan, and those parts stay
    // set after the throw.
    if (outOfRange || counted > Words.size()) throw Exception("unit info out of range for " + Address());
    std::vector<std::string> rest;
    for (size_t i = 0; i < Words.size(); ++i)
        if (!used[i]) rest.push_back(Words[i]);
    // Unused words keep their order for the later steps.
    Words.swap(rest);
}

void TkvyAddressDetails::Parse() {
    // 1. Words at single blanks, empty ones dropped.
    std::vector<std::string> words;
    // Splitting at single blanks leaves an empty word for each extra blank, which the next line
    // drops; tabs are not delimiters.
    SplitByDelimiter(FAddress, " ", &words);
    words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());

    // 2. Post-office box: "PO", "P.O." or "P." "O." starts it; then "BOX"/"DRAWER", or a
    // whole number right after the start, is taken with the word that follows it.
    {
        // The box may stand anywhere: "123 MAIN ST PO BOX 9" gives FBox "PO BOX 9" and leaves "123
        // MAIN ST". Words between the start and "BOX" stay in the list, and a start with no box
        // word leaves FBox as just "PO" or "P.O.".
        std::vector<bool> taken(words.size(), false);
        bool started = false;
        size_t startEnd = 0;  // index just after the start word(s)
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string u = UpperCase(words[i]);
            if (!started) {
                if (u == "PO" || u == "P.O.") {
                    AppendPart(FBox, words[i]);
                    taken[i] = true;
                    started = true;
                    startEnd = i + 1;
                } else if (u == "P." && i + 1 < words.size() && UpperCase(words[i + 1]) == "O.") {
                    // The two-word form is stored joined, so "P. O. BOX 7" becomes "P.O. BOX 7".
                    AppendPart(FBox, "P.O.");
                    taken[i] = taken[i + 1] = true;
                    started = true;
                    startEnd = i + 2;
                    // Skips "O.", which is already taken.
                    ++i;
                }
                continue;
            }
            // A whole number counts only right after the start word: "PO 55" gives "PO 55".
            if (u == "BOX" || u == "DRAWER" || (i == startEnd && IsWholeNumber(words[i]))) {
                AppendPart(FBox, words[i]);
                taken[i] = true;
                if (i + 1 < words.size()) {
                    AppendPart(FBox, words[i + 1]);
                    taken[i + 1] = true;
                }
                break;
            }
        }
        std::vector<std::string> rest;
        for (size_t i = 0; i < words.size(); ++i)
            if (!taken[i]) rest.push_back(words[i]);
        words.swap(rest);
    }

    // 3. Punctuation.
    if (FStripPunctuation)
        for (std::string& w : words) w = RemoveCharsInSet(w, TCharSet{',', '-', '.'});

    // 4. Leading unit.
    ScanUnit(words);

    // 5. Leading direction, as written.
    if (!words.empty() && InTable(kDirections, words.front())) {
        // Matching here ignores case but not punctuation, so "N." is not taken at this step.
        FPreDirection = words.front();
        words.erase(words.begin());
    }

    // 6. Building number, with a fraction after it.
    if (!words.empty()) {
        // The first remaining word is taken whatever it holds, with no digit check; "100 1/2 ELM
        // ST" gives "100 1/2".
        FBldNumber = words.front();
        words.erase(words.begin());
        if (!words.empty() && IsFraction(words.front())) {
            AppendPart(FBldNumber, words.front());
            words.erase(words.begin());
        }
    }

    // 7. Direction after the number.
    if (!words.empty() && InTable(kDirections, RemoveCharsInSet(words.front(), TCharSet{'.'}))) {
        // This replaces a pre-direction found in step 5: "N 100 S MAIN" ends with pre-direction
        // "S".
        FPreDirection = words.front();
        words.erase(words.begin());
    }

    // 8. Street words up to a direction, a unit word or a "#" word.
    size_t end = 0;
    // The street run ends at the first direction, unit word or "#" word.
    while (end < words.size() && !IsDirection(words[end]) && !IsUnitWord(words[end]) &&
           !StartsWithChar(words[end], U'#'))
        ++end;
    if (end > 0 && end + 1 == words.size() && IsFloorWord(words[end])) {
        // "... 3RD FL": the word before the floor word is the unit's value; it stays in
        // place for the trailing unit scan.
        --end;
        FUnitValue = words[end];
        FPreUnitValue = true;
    }
    const std::vector<std::string> street(words.begin(), words.begin() + static_cast<long>(end));
    words.erase(words.begin(), words.begin() + static_cast<long>(end));
    // A street type counts only after the first word, and only as the last word or when followed
    // by a final extension word: "ST JAMES ST" gives name "ST JAMES" and type "ST"; "MAIN ST EXT"
    // gives type "ST EXT"; "OAK PARK LANE" keeps "PARK" in the name.
    for (size_t i = 0; i < street.size(); ++i) {
        const bool last = i + 1 == street.size();
        if (i > 0 && IsStreetType(street[i])) {
            if (last) {
                FStreetType = street[i];
                continue;
            }
            if (i + 2 == street.size() && IsExtensionWord(street[i + 1])) {
                FStreetType = street[i] + " " + street[i + 1];
                break;
            }
        }
        AppendPart(FStreetName, street[i]);
    }

    // 9. Post-direction.
    if (!words.empty() && IsDirection(words.front())) {
        // Only a direction right after the street run is taken; what follows goes to the trailing
        // unit scan.
        FPostDirection = words.front();
        words.erase(words.begin());
    }

    // 10. Trailing unit.
    if (!words.empty()) ScanUnit(words);
}

// ---------------------------------------------------------------- TAppPaths

namespace {
// Index of the entry named AName (ignoring case), -1 when absent.
int FindEntry(const std::vector<std::string>& Paths, const std::string& AName) {
    // The name is the text before the first '='; an entry without '=' is compared whole, since
    // substr with npos takes everything.
    for (size_t i = 0; i < Paths.size(); ++i) {
        const size_t eq = Paths[i].find('=');
        if (SameText(Paths[i].substr(0, eq), AName)) return static_cast<int>(i);
    }
    return -1;
}
}  // namespace

void TAppPaths::SetPath(const std::string& AName, const std::string& APath) {
    // An existing entry is rewritten in place, keeping its position and taking the spelling of
    // AName from this call.
    const int i = FindEntry(FPaths, AName);
    if (APath.empty()) {
        if (i >= 0) FPaths.erase(FPaths.begin() + i);
        return;
    }
    if (i >= 0)
        FPaths[static_cast<size_t>(i)] = AName + "=" + APath;
    else
        FPaths.push_back(AName + "=" + APath);
}

std::string TAppPaths::GetPath(const std::string& AName) const {
    const int i = FindEntry(FPaths, AName);
    // TextAfter splits at the first '=', so a path that itself contains '=' is returned whole.
    return i < 0 ? std::string() : TextAfter(FPaths[static_cast<size_t>(i)], "=");
}

std::string TAppPaths::CheckRelativePathing(const std::string& APath) const {
    // Three expansions in order: "%Relative%" (or "?Relative?") with AppPath, then the data and
    // attached-files macros. Each drops the text before its macro and joins its base folder
    // directly to the upper-cased tail, with backslashes turned into '/'. For example, AppPath
    // "/opt/app/" and "%Relative%cfg\a.ini" give "/opt/app/CFG/A.INI".
    std::string path = ExpandRelativePath(APath, AppPath());
    path = ExpandRelativeMacro(path, DataPath(), "%RelativeData%");
    return ExpandRelativeMacro(path, GetPath("AttachedFilesPath"), "%RelativeAttachedFiles%");
}
