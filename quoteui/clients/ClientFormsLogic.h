#pragma once
// What the client forms decide without a widget: edit masks in the forms' own mask language
// and their Qt equivalent, the text a masked field hands out, whether a masked field may be
// left, the checks of phone numbers and social security numbers, the required-field table
// and state codes typed by the user.
#include <string>
#include <vector>

// ---------------------------------------------------------------- edit masks
//
// An edit mask reads "mask;keep;blank": the mask characters, whether the literal characters
// belong to the field's text (1) or not (0), and the character shown in an empty position.
// Mask characters: 0 digit required, 9 digit optional, # digit or sign optional, L letter
// required, l letter optional, A letter or digit required, a optional, C any character
// required, c optional, > upper case, < lower case, <> no case change, \ takes the next
// character literally, _ a blank literal, ! leading blanks (display only); anything else is a
// literal.

struct TMaskSlot {
    bool Literal = false;
    char Char = ' ';        // the literal character, or the mask character of an input slot
    bool Required = false;  // input slots: must be filled
};

struct TEditMask {
    std::vector<TMaskSlot> Slots;
    bool KeepLiterals = true;
    char Blank = '_';
};

TEditMask ParseEditMask(const std::string& EditMask);
// The Qt input mask with the same meaning ("" for an empty mask). Digit meanings are
// swapped between the two languages, letters that are literals here but mask characters in
// Qt are escaped, and "!" (display of leading blanks) has no counterpart and is dropped.
std::string QtInputMask(const std::string& EditMask);

// The text of the field as the forms read it, from the text as displayed (the blank
// character in empty input slots): empty input slots become spaces; literals are kept only
// when the mask keeps them.
std::string MaskFieldText(const TEditMask& Mask, const std::string& Display);
// The display text for a stored value: a value holding the literals (as long as the mask)
// is placed slot by slot; otherwise its characters fill the input slots in order. Spaces
// and characters an input slot does not take leave the slot blank.
std::string MaskDisplayText(const TEditMask& Mask, const std::string& Value);
// The field text of an empty field ("  /  /    " for a date, "     -    " for a ZIP).
std::string EmptyMaskText(const TEditMask& Mask);
// True when every required input slot is filled (what is needed to leave the field).
bool MaskTextComplete(const TEditMask& Mask, const std::string& Display);
// Whether Ch may stand in an input slot of that mask character.
bool MaskCharAccepts(char MaskChar, char Ch);

inline constexpr const char* kMaskDate = "!99/99/0000;1;_";
inline constexpr const char* kMaskZip = "00000\\-9999;1;_";
inline constexpr const char* kMaskPhone = "!\\(999\\) 999-9999;1; ";
inline constexpr const char* kMaskSSN1 = "###;0;_";
inline constexpr const char* kMaskSSN2 = "##;0;_";
inline constexpr const char* kMaskSSN3 = "#### ;0;_";
// The message of a masked field left with a required position empty.
inline constexpr const char* kMaskInvalidInput = "Invalid input value.  Use escape key to abandon changes";

// ---------------------------------------------------------------- checks

// A phone or fax field passes when it is empty, still holds a blank "_", or holds at least
// ten characters once "(", ")", "-" and blanks are removed.
bool PhoneNumberValid(const std::string& Text);

// The check of one person's social security number in three parts (3, 2 and 4 digits).
struct TSSNCheck {
    int FailedPart = -1;    // 0..2, or -1 when the number passes
    bool Required = false;  // the failure gives the "required" text, else the "invalid" text
};
TSSNCheck CheckSSNParts(const std::string& Part1, const std::string& Part2, const std::string& Part3,
                        bool NumberRequired);
// "<Kind>  SSN# is invalid; ..." or "<Kind> SSN# is required; ..." (Kind "Primary" or
// "Secondary").
std::string SSNMessage(const std::string& Kind, bool Required);

// The control of the client frame that holds a required field ("" when the name is not in
// the table).
std::string RequiredFieldControl(const std::string& FieldName);

// A typed state after leaving the field: upper-cased and cut to two characters. Known is
// set when it is a state of the table.
std::string TypedStateCode(const std::string& Text, bool& Known);

// The client's social security number split into the texts of the three parts.
void SplitSSN(const std::string& Digits, std::string& Part1, std::string& Part2, std::string& Part3);
