/*
 * Implements the client record's setters, clearing, copying and name building, and the list of
 * quote warnings. Setting the street or the second address line runs the address parser, which may
 * refill the house number, street name and unit, so the order of setter calls in AssignClientData
 * decides which split values survive. Warnings are shared: an Add matching an existing warning's
 * type, action and associated key only adds a participant. A warning is dropped once
 * ClearForParticipant leaves it with no participants. Changing a warning's order sorts the owner's
 * list again, which moves indexes but not the warning objects.
 */
#include "quotedb/Tsstruct.h"

#include <algorithm>
#include <cstdio>

#include "foundation/AppObjs.h"
#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"

namespace {

// The parts mean something only when Valid is set.
struct TParsedAddress {
    bool Valid = false;
    std::string BldNumber;
    std::string Street;
    std::string UnitValue;
};

// A line the address parser cannot split (it reports unit words running past the end)
// yields no parts, so the caller keeps the split values it has: an odd street line must
// not make a whole client unreadable or unsavable.
TParsedAddress ParseAddressLine(const std::string& Line) {
    TParsedAddress result;
    try {
        TkvyAddressDetails details(Line);
        result.BldNumber = details.BldNumber();
        result.Street = details.Street();
        result.UnitValue = details.UnitValue();
        result.Valid = true;
    } catch (const Exception&) {}
    return result;
}

std::string FormatSSN(const std::string& Digits) {
    // Takes one-based characters 1-3, 4-5 and 6-9 of the stored digits, so 123456789 gives
    // 123-45-6789.
    return CopyChars(Digits, 1, 3) + "-" + CopyChars(Digits, 4, 2) + "-" + CopyChars(Digits, 6, 4);
}

// A date text kept as entered; a blank date becomes empty; the same date in other
// letter case changes nothing.
void SetDateText(std::string& Field, const std::string& Value) {
    if (SameText(Value, Field)) return;
    // Anything IsBlankDate does not reject is stored as given, with no date check.
    Field = IsBlankDate(Value) ? std::string() : Value;
}

// Joins a first name and a trimmed last name with a blank (the first name alone when
// the last name is blank).
std::string JoinName(const std::string& First, const std::string& Last) {
    // Only the last name is trimmed, so a first name of "Ann " with "Lee" gives "Ann  Lee".
    std::string last = Trim(Last);
    return last.empty() ? First : First + " " + last;
}

}  // namespace

// ClearOwnFields is not virtual, so only this class's fields are reset here. CreateRecord calls
// the virtual Clear afterwards.
TCustInfo::TCustInfo() : TKeyItem(-1) { ClearOwnFields(); }

TCustInfo::~TCustInfo() = default;

// RateType and the two credit flags are not reset.
void TCustInfo::Clear() { ClearOwnFields(); }

void TCustInfo::ClearOwnFields() {
    FIndividual = true;
    FFirstName.clear();
    FLastName.clear();
    FCompany.clear();
    FStreet.clear();
    FCity.clear();
    FState.clear();
    FZip.clear();
    FPhone.clear();
    FMobile.clear();
    FPreferredContact = pcNone;
    FWork.clear();
    FFax.clear();
    FCustNum.clear();
    FNotes.clear();
    FPolicyNum.clear();
    FsProgram.clear();
    FEffective.clear();
    FExpiration.clear();
    // Goes through SetClientID so that the TKeyItem key returns to -1 together with the id.
    SetClientID(-1);
    FBusinessDescription.clear();
    // A cleared record reads as an association, the enum's zero value.
    FEntityType = etAssociation;
    FAddress2.clear();
    FCont2FName.clear();
    FCont2LName.clear();
    FEmail.clear();
    FSocialSecurity.clear();
    FSSNContact2.clear();
    FDateOfBirth.clear();
    FDOBContact2.clear();
    FHouseNumber.clear();
    FStreetName.clear();
    FUnitNumber.clear();
    FMoveInDate.clear();
    FStreet_Prior.clear();
    FAddress2_Prior.clear();
    FCity_Prior.clear();
    FState_Prior.clear();
    FZip_Prior.clear();
    FBexford_CustomerId.clear();
}

void TCustInfo::Assign(const TCustInfo& Source) { AssignClientData(Source); }

void TCustInfo::AssignClientData(const TCustInfo& Source) {
    if (&Source == this) return;
    // SetClientID below sets the key again, so the key ends equal to the source's client id even
    // when the source's key differed.
    SetKey(Source.Key());
    SetIndividual(Source.FIndividual);
    SetFirstName(Source.FFirstName);
    SetLastName(Source.FLastName);
    SetCompany(Source.FCompany);
    SetStreet(Source.FStreet);
    SetCity(Source.FCity);
    SetState(Source.FState);
    SetZip(Source.FZip);
    SetPhone(Source.FPhone);
    SetMobile(Source.FMobile);
    SetPreferredContact(Source.FPreferredContact);
    SetWork(Source.FWork);
    SetFax(Source.FFax);
    SetCustNum(Source.FCustNum);
    SetNotes(Source.FNotes);
    SetPolicyNum(Source.FPolicyNum);
    SetsProgram(Source.FsProgram);
    SetEffective(Source.FEffective);
    SetExpiration(Source.FExpiration);
    SetClientID(Source.FClientID);
    RateType = Source.RateType;
    SetBusinessDescription(Source.FBusinessDescription);
    SetEntityType(Source.FEntityType);
    // SetAddress2 may also change the unit from the parsed second line. The SetUnitNumber call
    // further down puts the source's unit back.
    SetAddress2(Source.FAddress2);
    SetCont2FName(Source.FCont2FName);
    SetCont2LName(Source.FCont2LName);
    SetEmail(Source.FEmail);
    // The values are read through the accessors. They already hold digits only, so the setters
    // leave them unchanged.
    SetSocialSecurity(Source.SocialSecurity());
    SetSSNContact2(Source.SSNContact2());
    SetDateOfBirth(Source.DateOfBirth());
    SetDOBContact2(Source.DOBContact2());
    // The street setter above parsed the source's line; the source's own split values
    // win, so a hand-corrected split survives the copy.
    SetHouseNumber(Source.HouseNumber());
    SetStreetName(Source.StreetName());
    SetUnitNumber(Source.UnitNumber());
    SetStreet_Prior(Source.FStreet_Prior);
    SetCity_Prior(Source.FCity_Prior);
    SetState_Prior(Source.FState_Prior);
    SetZip_Prior(Source.FZip_Prior);
    SetAddress2_Prior(Source.FAddress2_Prior);
    SetMoveInDate(Source.FMoveInDate);
    FBexford_CustomerId = Source.FBexford_CustomerId;
}

void TCustInfo::SetClientID(int32_t Value) {
    FClientID = Value;
    // Keeps the client id and the TKeyItem key equal. RecNum reads this same value.
    SetKey(Value);
}

void TCustInfo::SetZip(const std::string& Value) { FZip = TrimTrailingDash(Value); }
void TCustInfo::SetZip_Prior(const std::string& Value) { FZip_Prior = TrimTrailingDash(Value); }
// Keeps at most the first two characters, so "Texas" is stored as "Te".
void TCustInfo::SetState(const std::string& Value) { FState = CopyChars(Value, 1, 2); }
void TCustInfo::SetState_Prior(const std::string& Value) { FState_Prior = CopyChars(Value, 1, 2); }

void TCustInfo::SetStreet(const std::string& Value) {
    // The whole line is stored even when parsing fails. In that case the split fields keep their
    // old values.
    FStreet = Value;
    TParsedAddress parsed = ParseAddressLine(Value);
    if (!parsed.Valid) return;
    SetHouseNumber(parsed.BldNumber);
    SetStreetName(parsed.Street);
    // The unit is replaced when the line yields one or when none is stored yet. A line without a
    // unit does not wipe an existing unit.
    if (!parsed.UnitValue.empty() || FUnitNumber.empty()) SetUnitNumber(parsed.UnitValue);
}

void TCustInfo::SetAddress2(const std::string& Value) {
    FAddress2 = Value;
    TParsedAddress parsed = ParseAddressLine(Value);
    if (!parsed.Valid) return;
    // Changes the unit only when the parsed unit differs, ignoring case, and is not empty over a
    // stored unit. With "4B" stored, a line parsing to no unit leaves "4B", while one parsing to
    // "7" replaces it.
    if (!SameText(parsed.UnitValue, FUnitNumber) && !(parsed.UnitValue.empty() && !FUnitNumber.empty()))
        SetUnitNumber(parsed.UnitValue);
}

void TCustInfo::SetHouseNumber(const std::string& Value) {
    // Text equal in another letter case keeps the old spelling, so a parsed "MAIN ST" does not
    // replace "Main St".
    if (!SameText(Value, FHouseNumber)) FHouseNumber = Value;
}

void TCustInfo::SetStreetName(const std::string& Value) {
    if (!SameText(Value, FStreetName)) FStreetName = Value;
}

void TCustInfo::SetUnitNumber(const std::string& Value) {
    if (!SameText(Value, FUnitNumber)) FUnitNumber = Value;
}

void TCustInfo::SetDateOfBirth(const std::string& Value) { SetDateText(FDateOfBirth, Value); }
void TCustInfo::SetDOBContact2(const std::string& Value) { SetDateText(FDOBContact2, Value); }
void TCustInfo::SetMoveInDate(const std::string& Value) { SetDateText(FMoveInDate, Value); }

// Only the digits are kept, so "123-45-6789" is stored as 123456789.
void TCustInfo::SetSocialSecurity(const std::string& Value) { FSocialSecurity = DigitsOnly(Value); }
void TCustInfo::SetSSNContact2(const std::string& Value) { FSSNContact2 = DigitsOnly(Value); }

std::string TCustInfo::SocialSecurityFormatted() const { return FormatSSN(FSocialSecurity); }
std::string TCustInfo::SSNContact2Formatted() const { return FormatSSN(FSSNContact2); }
// The text is formatted before it is enciphered, so the cipher receives the dashed form: 11
// characters for a nine-digit number.
std::string TCustInfo::SocialSecurityEncrypted() const { return ScrambleText(SocialSecurityFormatted()); }
std::string TCustInfo::SSNContact2Encrypted() const { return ScrambleText(SSNContact2Formatted()); }

std::string TCustInfo::GetFullName() const { return JoinName(FFirstName, FLastName); }

std::string TCustInfo::GetAlternateContactFullName() const { return JoinName(FCont2FName, FCont2LName); }

// Case is ignored, and two empty last names count as the same.
bool TCustInfo::SameLastName() const { return SameText(FLastName, FCont2LName); }

std::string TCustInfo::GetSpousalCombinedName() const {
    std::string first = FFirstName;
    // "Ann" and "Bob" with last name "Lee" give "Ann & Bob Lee".
    if (!FCont2FName.empty()) first += " & " + FCont2FName;
    return JoinName(first, FLastName);
}

std::string TCustInfo::GetFullCombinedName(const std::string& Default) const {
    std::string result;
    // A shared last name gives the spousal form. Otherwise both full names are joined with a
    // comma, as in "Ann Lee, Bob Ray".
    if (SameLastName()) {
        result = GetSpousalCombinedName();
    } else {
        result = GetFullName();
        std::string second = GetAlternateContactFullName();
        if (!second.empty()) result += ", " + second;
    }
    // Default replaces only a result that is blank after trimming. Any other result is returned
    // untrimmed.
    return Trim(result).empty() ? Default : result;
}

std::string TCustInfo::GetFullCombinedNameLastNameFirst(const std::string& /*Default*/) const {
    // With a shared last name this gives "Lee, Ann & Bob", otherwise "Lee, Ann with Bob Ray". With
    // no last name, the first name alone starts the text.
    std::string result = FLastName;
    if (!FLastName.empty())
        result += ", " + FFirstName;
    else
        result = FFirstName;
    std::string second = GetAlternateContactFullName();
    if (!Trim(second).empty()) {
        if (SameLastName())
            result += " & " + FCont2FName;
        else
            result += " with " + second;
    }
    return result;
}

bool TCustInfo::NoName(const std::string& Default) const {
    // The names are joined without a blank before the comparison, so first "Ann" and last "Lee"
    // match a Default of "AnnLee" but not "Ann Lee".
    return Trim(FFirstName + FLastName).empty() || FFirstName + FLastName == Default;
}

bool TCustInfo::EmptyAddressDetails() const {
    // True when any one of the four parts is empty, not only when all are.
    return FStreet.empty() || FCity.empty() || FState.empty() || FZip.empty();
}

bool TCustInfo::EmptyPriorAddressDetails() const {
    return FStreet_Prior.empty() || FCity_Prior.empty() || FState_Prior.empty() || FZip_Prior.empty();
}

// ---------------------------------------------------------------- quote warnings

void TQuoteWarning::SetOrder(int Value) {
    fOrder = Value;
    // Sorting the owner's whole list may change the index GetWarningByIndex gives for each
    // warning.
    if (fOwner) fOwner->Sort();
}

void TQuoteWarning::AddParticipant(const void* Participant) {
    // Compares pointers only, so adding the same participant twice keeps one entry.
    if (!HasParticipant(Participant)) fParticipants.push_back(Participant);
}

void TQuoteWarning::RemoveParticipant(const void* Participant) { std::erase(fParticipants, Participant); }

bool TQuoteWarning::HasParticipant(const void* Participant) const {
    return std::find(fParticipants.begin(), fParticipants.end(), Participant) != fParticipants.end();
}

TQuoteWarning* TQuoteWarnings::Add(TQuoteWarningType WarningType, const std::string& Caption, const void* Participant,
                                   int AssociatedKey, int UIActionID) {
    for (const auto& w : fItems) {
        // The caption is not part of the match, so a second Add with another caption reuses the
        // first warning and keeps its caption.
        if (w->fWarningType == WarningType && w->fUIActionID == UIActionID && w->fAssociatedKey == AssociatedKey) {
            w->AddParticipant(Participant);
            return w.get();
        }
    }
    auto w = std::make_unique<TQuoteWarning>(this);
    w->fWarningType = WarningType;
    w->fCaption = Caption;
    w->fAssociatedKey = AssociatedKey;
    w->fUIActionID = UIActionID;
    w->AddParticipant(Participant);
    // New warnings go to the end unsorted. Only Sort or SetOrder reorders the list.
    fItems.push_back(std::move(w));
    return fItems.back().get();
}

TQuoteWarning* TQuoteWarnings::Add(TQuoteWarningType WarningType, const std::string& Caption,
                                   const std::string& BlinkName, const void* Participant, int AssociatedKey,
                                   int UIActionID) {
    TQuoteWarning* w = Add(WarningType, Caption, Participant, AssociatedKey, UIActionID);
    // Fills only an empty blink name, so the first non-empty one given stays.
    if (w->fBlinkName.empty()) w->fBlinkName = BlinkName;
    return w;
}

void TQuoteWarnings::ClearForParticipant(const void* Participant) {
    for (const auto& w : fItems) w->RemoveParticipant(Participant);
    // Runs after every warning has dropped the participant. Any warning with no participant left
    // is removed.
    std::erase_if(fItems, [](const auto& w) { return w->fParticipants.empty(); });
}

void TQuoteWarnings::RemoveByAssociatedKey(int Key) {
    // Removes matching warnings whatever participants they still have.
    std::erase_if(fItems, [Key](const auto& w) { return w->fAssociatedKey == Key; });
}

int TQuoteWarnings::CountForParticipant(const void* Participant) const {
    return static_cast<int>(
        std::count_if(fItems.begin(), fItems.end(), [&](const auto& w) { return w->HasParticipant(Participant); }));
}

TQuoteWarning* TQuoteWarnings::GetWarningByIndex(int Index) const {
    // A negative or out-of-range index gives nullptr.
    return Index >= 0 && Index < Count() ? fItems[static_cast<size_t>(Index)].get() : nullptr;
}

void TQuoteWarnings::ToStrings(std::vector<std::pair<std::string, int>>* List) const {
    // Appends to List and does not clear it first.
    for (const auto& w : fItems) List->emplace_back(w->fCaption, w->fUIActionID);
}

void TQuoteWarnings::Sort() {
    // The order number zero-padded to six digits, then the trimmed caption, without regard
    // to case: order 20 comes before order 100 whatever the captions say.
    auto key = [](const TQuoteWarning& w) {
        char order[16];
        std::snprintf(order, sizeof order, "%06d", w.Order());
        return UpperCase(std::string(order) + Trim(w.Caption()));
    };
    // stable_sort keeps insertion order among warnings with equal keys. Keys are rebuilt on every
    // comparison.
    std::stable_sort(fItems.begin(), fItems.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
}
