/*
 * Turns the forms' own edit masks ("mask;keep;blank") into a list of slots and into an equivalent
 * Qt input mask, and converts between stored values, the displayed text and the field text the
 * forms read. SplitMask separates the mask characters from the flags, ParseEditMask builds the
 * slots from them, and QtInputMask walks the same characters again while taking its blank from the
 * parse. MaskDisplayText, MaskFieldText and MaskTextComplete all read the display text by slot
 * position, one character per slot, literals included, which is the shape MaskDisplayText
 * produces. The file also holds the phone and SSN checks, the required-field table and state-code
 * cleanup.
 */
#include "quoteui/clients/ClientFormsLogic.h"

#include <cctype>
#include <cstring>

#include "foundation/GenRoutines.h"

namespace {

// strchr also finds the string's terminator, so without the explicit test a '\0' would count as an
// input character.
bool IsInputChar(char c) { return std::strchr("09#LlAaCc", c) != nullptr && c != '\0'; }
// Capital letters and 0 mark required slots; their lower-case forms, 9 and # mark optional ones.
bool IsRequiredChar(char c) { return c == '0' || c == 'L' || c == 'A' || c == 'C'; }
// Characters that mean something in a Qt input mask and must be escaped to stand literally.
bool IsQtSpecial(char c) { return c != '\0' && std::strchr("AaNnXx90Dd#HhBb<>!\\;[]{}", c) != nullptr; }

// In Qt, 9 is a required digit and 0 an optional one, the reverse of the forms' mask, so the two
// swap. L, l, A, a, C and c map to Qt's A, a, N, n, X and x, and # means digit or sign in both.
char QtInputChar(char c) {
    switch (c) {
        case '0':
            return '9';
        case '9':
            return '0';
        case '#':
            return '#';
        case 'L':
            return 'A';
        case 'l':
            return 'a';
        case 'A':
            return 'N';
        case 'a':
            return 'n';
        case 'C':
            return 'X';
        case 'c':
            return 'x';
        default:
            return c;
    }
}

// The mask characters before the first unescaped ";" and the fields after it.
void SplitMask(const std::string& EditMask, std::string& Chars, std::string& Rest) {
    // An escaped character is skipped, so "\;" stays among the mask characters instead of ending
    // them.
    for (size_t i = 0; i < EditMask.size(); ++i) {
        // A backslash in the last position has nothing to escape, so it is not skipped.
        if (EditMask[i] == '\\' && i + 1 < EditMask.size()) {
            ++i;
            continue;
        }
        if (EditMask[i] == ';') {
            Chars = EditMask.substr(0, i);
            Rest = EditMask.substr(i + 1);
            return;
        }
    }
    // Without a ";" the whole text is the mask, and the defaults of TEditMask stand: literals
    // kept, '_' as blank.
    Chars = EditMask;
    Rest.clear();
}

}  // namespace

TEditMask ParseEditMask(const std::string& EditMask) {
    TEditMask m;
    std::string chars, rest;
    SplitMask(EditMask, chars, rest);
    if (!rest.empty()) {
        // Any first flag other than '0' keeps the literals, so "1" and "x" both do.
        m.KeepLiterals = rest[0] != '0';
        const size_t semi = rest.find(';');
        // The blank is the character after the second ";". For kMaskPhone that is a space, and
        // when nothing follows it, '_' stays.
        if (semi != std::string::npos && semi + 1 < rest.size()) m.Blank = rest[semi + 1];
    }
    for (size_t i = 0; i < chars.size(); ++i) {
        const char c = chars[i];
        if (c == '\\') {
            // The escaped character becomes a literal slot. A lone trailing backslash adds no
            // slot.
            if (i + 1 < chars.size()) m.Slots.push_back({true, chars[++i], false});
        } else if (c == '!' || c == '>') {
            // display options and case changes take no position
        } else if (c == '<') {
            // "<>" is read as one token, so its '>' is not taken as a second case change; neither
            // form takes a slot.
            if (i + 1 < chars.size() && chars[i + 1] == '>') ++i;
        } else if (c == '_') {
            m.Slots.push_back({true, ' ', false});
        } else if (IsInputChar(c)) {
            m.Slots.push_back({false, c, IsRequiredChar(c)});
        } else {
            // Any other character is a literal. kMaskDate "!99/99/0000" gives ten slots, with only
            // the four 0 slots required; kMaskZip gives five required digits, a '-' literal and
            // four optional digits.
            m.Slots.push_back({true, c, false});
        }
    }
    return m;
}

std::string QtInputMask(const std::string& EditMask) {
    std::string chars, rest;
    SplitMask(EditMask, chars, rest);
    // An empty mask gives "", so no input mask is set on the edit.
    if (chars.empty()) return "";
    const TEditMask parsed = ParseEditMask(EditMask);
    std::string out;
    for (size_t i = 0; i < chars.size(); ++i) {
        const char c = chars[i];
        if (c == '\\') {
            if (i + 1 < chars.size()) {
                const char lit = chars[++i];
                // A literal that Qt would read as a mask character gets a backslash; "\(" and "\-"
                // come out as plain "(" and "-".
                if (IsQtSpecial(lit)) out += '\\';
                out += lit;
            }
        } else if (c == '!') {
            // no counterpart
        } else if (c == '>') {
            out += '>';
        } else if (c == '<') {
            if (i + 1 < chars.size() && chars[i + 1] == '>') {
                ++i;
                // Qt's "!" switches case conversion off, which matches "<>".
                out += '!';
            } else {
                out += '<';
            }
        } else if (c == '_') {
            out += ' ';
        } else if (IsInputChar(c)) {
            out += QtInputChar(c);
        } else {
            // Worked examples: kMaskZip becomes "99999-0000;_", kMaskDate "00/00/9999;_" and
            // kMaskPhone "(000) 000-0000; ".
            if (IsQtSpecial(c)) out += '\\';
            out += c;
        }
    }
    // Qt has no keep flag, so only the blank character follows the ";".
    out += ';';
    out += parsed.Blank;
    return out;
}

bool MaskCharAccepts(char MaskChar, char Ch) {
    // The ctype functions need a non-negative value, hence the cast.
    const unsigned char u = static_cast<unsigned char>(Ch);
    switch (MaskChar) {
        case '0':
        case '9':
            return std::isdigit(u) != 0;
        case '#':
            return std::isdigit(u) != 0 || Ch == '+' || Ch == '-';
        case 'L':
        case 'l':
            return std::isalpha(u) != 0;
        case 'A':
        case 'a':
            return std::isalnum(u) != 0;
        case 'C':
        case 'c':
            return Ch != '\0';
        // Literal slots and unknown mask characters accept nothing.
        default:
            return false;
    }
}

// Display position i belongs to slot i. A display shorter than the mask is padded with the blank,
// which becomes a space. Example: date display "05/1_/2024" gives "05/1 /2024". For kMaskSSN3,
// which drops literals, "1234 " gives "1234".
std::string MaskFieldText(const TEditMask& Mask, const std::string& Display) {
    std::string out;
    for (size_t i = 0; i < Mask.Slots.size(); ++i) {
        const TMaskSlot& s = Mask.Slots[i];
        const char c = i < Display.size() ? Display[i] : Mask.Blank;
        if (s.Literal) {
            if (Mask.KeepLiterals) out += s.Char;
        } else {
            out += (c == Mask.Blank) ? ' ' : c;
        }
    }
    return out;
}

std::string MaskDisplayText(const TEditMask& Mask, const std::string& Value) {
    std::string out;
    // The value is placed slot by slot only when it is exactly as long as the mask and every
    // literal position matches. "05/12/2024" is placed directly, while "05122024" fills the eight
    // input slots in order; both display the same.
    bool slotBySlot = Value.size() == Mask.Slots.size();
    for (size_t i = 0; slotBySlot && i < Mask.Slots.size(); ++i)
        if (Mask.Slots[i].Literal && Value[i] != Mask.Slots[i].Char) slotBySlot = false;
    size_t next = 0;
    for (size_t i = 0; i < Mask.Slots.size(); ++i) {
        const TMaskSlot& s = Mask.Slots[i];
        if (s.Literal) {
            out += s.Char;
            continue;
        }
        char c = '\0';
        if (slotBySlot)
            c = Value[i];
        else if (next < Value.size())
            c = Value[next++];
        // Once the value runs out, c stays '\0', which no mask character accepts, so the slot
        // shows the blank. A letter offered to a digit slot also shows the blank.
        out += (c != ' ' && MaskCharAccepts(s.Char, c)) ? c : Mask.Blank;
    }
    return out;
}

// Equals MaskFieldText of an all-blank display.
std::string EmptyMaskText(const TEditMask& Mask) {
    std::string out;
    for (const TMaskSlot& s : Mask.Slots) {
        if (!s.Literal)
            out += ' ';
        else if (Mask.KeepLiterals)
            out += s.Char;
    }
    return out;
}

// Only required slots are checked. A date display "__/__/2024" passes, while "05/12/20__" fails.
bool MaskTextComplete(const TEditMask& Mask, const std::string& Display) {
    for (size_t i = 0; i < Mask.Slots.size(); ++i) {
        const TMaskSlot& s = Mask.Slots[i];
        if (s.Literal || !s.Required) continue;
        const char c = i < Display.size() ? Display[i] : Mask.Blank;
        // The test for ' ' matters for kMaskPhone, whose blank is a space.
        if (c == Mask.Blank || c == ' ' || !MaskCharAccepts(s.Char, c)) return false;
    }
    return true;
}

bool PhoneNumberValid(const std::string& Text) {
    // Any '_' passes the field, whatever else it holds.
    if (Text.find('_') != std::string::npos) return true;
    size_t digits = 0;
    for (char c : Text)
        if (c != '(' && c != ')' && c != '-' && c != ' ') ++digits;
    return digits == 0 || digits >= 10;
}

TSSNCheck CheckSSNParts(const std::string& Part1, const std::string& Part2, const std::string& Part3,
                        bool NumberRequired) {
    // Each part is trimmed, then passed through ReplaceAllText before its length is checked.
    const std::string parts[3] = {ReplaceAllText("", " ", Trim(Part1)), ReplaceAllText("", " ", Trim(Part2)),
                                  ReplaceAllText("", " ", Trim(Part3))};
    const size_t lengths[3] = {3, 2, 4};
    bool entered = false;
    for (int i = 0; i < 3; ++i) {
        // A part at least as long as its 3, 2 or 4 digits counts as entered; a longer one also
        // passes.
        if (parts[i].size() >= lengths[i]) {
            entered = true;
            continue;
        }
        if (!parts[i].empty()) return {i, false};
        if (NumberRequired) return {i, true};
        // When the number is optional, an empty part fails as invalid only after an earlier part
        // was filled. Example: "123", "", "" fails at part 1 as invalid.
        if (entered) return {i, false};
    }
    for (int i = 0; i < 3; ++i)
        if (parts[i].empty() && (!parts[(i + 1) % 3].empty() || !parts[(i + 2) % 3].empty())) return {i, true};
    return {};
}

std::string SSNMessage(const std::string& Kind, bool Required) {
    return Required ? Kind + " SSN# is required; please enter the correct nine-digit SSN#."
                    : Kind + "  SSN# is invalid; please enter the correct nine-digit SSN#.";
}

std::string RequiredFieldControl(const std::string& FieldName) {
    // Searched in order, first match wins.
    static const char* const kTable[][2] = {
        {"LastName", "EdLast"},
        {"FirstName", "EdFirst"},
        {"DOB", "EdDOB"},
        {"LastName_Secondary", "EdCont2LName"},
        {"FirstName_Secondary", "EdCont2FName"},
        {"DOB_Secondary", "EdDOB2"},
        {"Street", "EdStreet"},
        {"Address2", "EdAddress2"},
        {"City", "EdCity"},
        {"State", "EdState"},
        {"Zip", "EdZip"},
        {"Phone_Home", "EdPhone"},
        {"Phone_Work", "EdWork"},
        {"Phone_Mobile", "EdMobile"},
        {"Fax", "EdFax"},
        {"Email", "EdEmail"},
        {"MoveInDate", "EdMovingDate"},
        {"Street_Prior", "EdStreet_Prior"},
    };
    for (const auto& row : kTable)
        if (FieldName == row[0]) return row[1];
    return "";
}

std::string TypedStateCode(const std::string& Text, bool& Known) {
    std::string code = UpperCase(Trim(Text));
    // Cut before the lookup, so "cal" is looked up as "CA".
    if (code.size() > 2) code.resize(2);
    Known = IsValidStateCode(code);
    return code;
}

void SplitSSN(const std::string& Digits, std::string& Part1, std::string& Part2, std::string& Part3) {
    auto part = [&](size_t from, size_t len) {
        // The guard keeps substr from throwing when the digits end before a part starts. "12345"
        // gives "123", "45" and "". Digits past the ninth are ignored.
        return Digits.size() > from ? Digits.substr(from, len) : std::string();
    };
    Part1 = part(0, 3);
    Part2 = part(3, 2);
    Part3 = part(5, 4);
}
