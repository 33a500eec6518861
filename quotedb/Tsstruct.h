#pragma once
// The client record: one row of the client table in memory. The same class is built into
// every deliverable and its objects cross library boundaries, so its layout and the
// behaviour of its setters, Clear and Assign are part of the interface between modules.
//
// Objects are made in two phases where a descendant must see its own Clear run:
// CreateRecord<T>() constructs and then calls the virtual Clear. A plain constructor
// already leaves the record in its cleared state as far as its own class is concerned.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Sortlist.h"
#include "quotedb/RateBookType.h"

enum TPreferredContactType : uint8_t { pcNone = 0, pcPhone = 1, pcEmail = 2 };

// Legal form of a client.
enum TEntityType : uint8_t {
    etAssociation = 0,
    etCityCommission = 1,
    etCityDepartment = 2,
    etCoEmployers = 3,
    etChurch = 4,
    etCorporation = 5,
    etCorporations = 6,
    etCounty = 7,
    etEstate = 8,
    etFraternity = 9,
    etGovernmentAgency = 10,
    etHospital = 11,
    etIndividual = 12,
    etIndividuals = 13,
    etJointVenture = 14,
    etLimitedCorp = 15,
    etLimitedPartnership = 16,
    etMunicipality = 17,
    etNonProfit = 18,
    etOther = 19,
    etProprietorship = 20,
    etPartnership = 21,
    etSchoolBoard = 22,
    etSchool = 23,
    etSorority = 24,
    etSCorp = 25,
    etTownship = 26,
    etTrust = 27,
    etUnincorporatedAssociation = 28,
};

// A two-letter state code; setters keep at most the first two characters.
using TStateCode = std::string;

class TKvyRatingClient;

// Two-phase creation: the object is built, then its most-derived Clear runs.
template <class T, class... Args>
std::unique_ptr<T> CreateRecord(Args&&... args) {
    auto record = std::make_unique<T>(std::forward<Args>(args)...);
    record->Clear();
    return record;
}

class TCustInfo : public TKeyItem {
public:
    TCustInfo();
    TCustInfo(const TCustInfo&) = delete;
    TCustInfo& operator=(const TCustInfo&) = delete;
    ~TCustInfo() override;

    virtual void Clear();
    virtual void Assign(const TCustInfo& Source);
    // The rating client behind this record, or nullptr; lets Assign recognise a rating
    // client without run-time type information (objects come from other modules).
    virtual const TKvyRatingClient* AsRatingClient() const { return nullptr; }

    // Copies every client field (not the credit flags) through the setters.
    void AssignClientData(const TCustInfo& Source);

    bool Individual() const { return FIndividual; }
    void SetIndividual(bool Value) { FIndividual = Value; }
    int32_t ClientID() const { return FClientID; }
    void SetClientID(int32_t Value);
    int32_t RecNum() const { return FClientID; }
    void SetRecNum(int32_t Value) { SetClientID(Value); }
    const std::string& Email() const { return FEmail; }
    void SetEmail(const std::string& Value) { FEmail = Value; }
    const std::string& Work() const { return FWork; }
    void SetWork(const std::string& Value) { FWork = Value; }
    const std::string& City() const { return FCity; }
    void SetCity(const std::string& Value) { FCity = Value; }
    const std::string& CustNum() const { return FCustNum; }
    void SetCustNum(const std::string& Value) { FCustNum = Value; }
    const std::string& Phone() const { return FPhone; }
    void SetPhone(const std::string& Value) { FPhone = Value; }
    const std::string& Mobile() const { return FMobile; }
    void SetMobile(const std::string& Value) { FMobile = Value; }
    TPreferredContactType PreferredContact() const { return FPreferredContact; }
    void SetPreferredContact(TPreferredContactType Value) { FPreferredContact = Value; }
    const std::string& Address2() const { return FAddress2; }
    void SetAddress2(const std::string& Value);
    const std::string& Street() const { return FStreet; }
    void SetStreet(const std::string& Value);
    const std::string& BusinessDescription() const { return FBusinessDescription; }
    void SetBusinessDescription(const std::string& Value) { FBusinessDescription = Value; }
    const std::string& Cont2FName() const { return FCont2FName; }
    void SetCont2FName(const std::string& Value) { FCont2FName = Value; }
    const std::string& PolicyNum() const { return FPolicyNum; }
    void SetPolicyNum(const std::string& Value) { FPolicyNum = Value; }
    const TStateCode& State() const { return FState; }
    void SetState(const std::string& Value);
    const std::string& Zip() const { return FZip; }
    void SetZip(const std::string& Value);
    const std::string& Company() const { return FCompany; }
    void SetCompany(const std::string& Value) { FCompany = Value; }
    const std::string& Fax() const { return FFax; }
    void SetFax(const std::string& Value) { FFax = Value; }
    const std::string& Cont2LName() const { return FCont2LName; }
    void SetCont2LName(const std::string& Value) { FCont2LName = Value; }
    const std::string& Expiration() const { return FExpiration; }
    void SetExpiration(const std::string& Value) { FExpiration = Value; }
    const std::string& Notes() const { return FNotes; }
    void SetNotes(const std::string& Value) { FNotes = Value; }
    const std::string& sProgram() const { return FsProgram; }
    void SetsProgram(const std::string& Value) { FsProgram = Value; }
    const std::string& LastName() const { return FLastName; }
    void SetLastName(const std::string& Value) { FLastName = Value; }
    const std::string& FirstName() const { return FFirstName; }
    void SetFirstName(const std::string& Value) { FFirstName = Value; }
    const std::string& Effective() const { return FEffective; }
    void SetEffective(const std::string& Value) { FEffective = Value; }
    TEntityType EntityType() const { return FEntityType; }
    void SetEntityType(TEntityType Value) { FEntityType = Value; }
    // Social security numbers hold digits only, in plain text.
    const std::string& SocialSecurity() const { return FSocialSecurity; }
    void SetSocialSecurity(const std::string& Value);
    const std::string& SSNContact2() const { return FSSNContact2; }
    void SetSSNContact2(const std::string& Value);
    const std::string& DateOfBirth() const { return FDateOfBirth; }
    void SetDateOfBirth(const std::string& Value);
    const std::string& DOBContact2() const { return FDOBContact2; }
    void SetDOBContact2(const std::string& Value);
    const std::string& HouseNumber() const { return FHouseNumber; }
    void SetHouseNumber(const std::string& Value);
    const std::string& StreetName() const { return FStreetName; }
    void SetStreetName(const std::string& Value);
    const std::string& UnitNumber() const { return FUnitNumber; }
    void SetUnitNumber(const std::string& Value);
    bool RunClient1Credit() const { return FRunClient1Credit; }
    void SetRunClient1Credit(bool Value) { FRunClient1Credit = Value; }
    bool RunClient2Credit() const { return FRunClient2Credit; }
    void SetRunClient2Credit(bool Value) { FRunClient2Credit = Value; }
    const std::string& MoveInDate() const { return FMoveInDate; }
    void SetMoveInDate(const std::string& Value);
    const std::string& Street_Prior() const { return FStreet_Prior; }
    void SetStreet_Prior(const std::string& Value) { FStreet_Prior = Value; }
    const std::string& Address2_Prior() const { return FAddress2_Prior; }
    void SetAddress2_Prior(const std::string& Value) { FAddress2_Prior = Value; }
    const std::string& City_Prior() const { return FCity_Prior; }
    void SetCity_Prior(const std::string& Value) { FCity_Prior = Value; }
    const TStateCode& State_Prior() const { return FState_Prior; }
    void SetState_Prior(const std::string& Value);
    const std::string& Zip_Prior() const { return FZip_Prior; }
    void SetZip_Prior(const std::string& Value);
    const std::string& Bexford_CustomerId() const { return FBexford_CustomerId; }
    void SetBexford_CustomerId(const std::string& Value) { FBexford_CustomerId = Value; }

    // "ddd-dd-dddd" over the stored digits ("--" when empty).
    std::string SocialSecurityFormatted() const;
    std::string SSNContact2Formatted() const;
    // The formatted number in the suite's text cipher: the stored form in the client table.
    std::string SocialSecurityEncrypted() const;
    std::string SSNContact2Encrypted() const;

    std::string GetFullName() const;
    std::string GetAlternateContactFullName() const;
    bool SameLastName() const;
    std::string GetSpousalCombinedName() const;
    std::string GetFullCombinedName(const std::string& Default) const;
    std::string GetFullCombinedNameLastNameFirst(const std::string& Default) const;
    bool NoName(const std::string& Default) const;
    bool NoCompany() const { return FCompany.empty(); }
    bool EmptyAddressDetails() const;
    bool EmptyPriorAddressDetails() const;

    // A line-of-business code the caller may set; Clear and Assign leave it alone
    // except that Assign copies it.
    TRateBookType RateType = rtHomeowners;

protected:
    bool FIndividual = true;
    int32_t FClientID = -1;
    std::string FEmail;
    std::string FWork;
    std::string FCity;
    std::string FCustNum;
    std::string FPhone;
    std::string FMobile;
    TPreferredContactType FPreferredContact = pcNone;
    std::string FAddress2;
    std::string FStreet;
    std::string FBusinessDescription;
    std::string FCont2FName;
    std::string FPolicyNum;
    TStateCode FState;
    std::string FZip;
    std::string FCompany;
    std::string FFax;
    std::string FCont2LName;
    std::string FExpiration;
    std::string FNotes;
    std::string FsProgram;
    std::string FLastName;
    std::string FFirstName;
    std::string FEffective;
    TEntityType FEntityType = etAssociation;
    std::string FSocialSecurity;
    std::string FSSNContact2;
    std::string FDateOfBirth;
    std::string FDOBContact2;
    std::string FHouseNumber;
    std::string FStreetName;
    std::string FUnitNumber;
    bool FRunClient1Credit = false;
    bool FRunClient2Credit = false;
    std::string FMoveInDate;
    std::string FStreet_Prior;
    std::string FAddress2_Prior;
    std::string FCity_Prior;
    TStateCode FState_Prior;
    std::string FZip_Prior;
    std::string FBexford_CustomerId;

private:
    void ClearOwnFields();
};

// ---------------------------------------------------------------- quote warnings

enum TQuoteWarningType { qwtRigid = 0, qwtCanOverride = 1, qwtCanShowContent = 2, qwtCanJump = 3, qwtEnter = 4 };

class TQuoteWarnings;

// One warning of a quote, shared by every object that raised it (its participants, which it
// does not own).
class TQuoteWarning {
public:
    explicit TQuoteWarning(TQuoteWarnings* Owner) : fOwner(Owner) {}

    TQuoteWarningType WarningType() const { return fWarningType; }
    int UIActionID() const { return fUIActionID; }
    int AssociatedKey() const { return fAssociatedKey; }
    const std::string& Caption() const { return fCaption; }
    const std::string& BlinkName() const { return fBlinkName; }
    int Order() const { return fOrder; }
    // A new order sorts the owner's warnings again.
    void SetOrder(int Value);

    void AddParticipant(const void* Participant);
    void RemoveParticipant(const void* Participant);
    bool HasParticipant(const void* Participant) const;
    int GetParticipantCount() const { return static_cast<int>(fParticipants.size()); }

private:
    friend class TQuoteWarnings;
    TQuoteWarnings* fOwner;
    TQuoteWarningType fWarningType = qwtRigid;
    int fUIActionID = 0;
    int fAssociatedKey = 0;
    std::string fCaption;
    std::string fBlinkName;
    std::vector<const void*> fParticipants;
    int fOrder = 100;
};

// The warnings of a quote, in the order of their order number and then their caption.
class TQuoteWarnings {
public:
    // The warning of that type, action and key gets the participant; a new one is made when
    // there is none. The answer is the warning.
    TQuoteWarning* Add(TQuoteWarningType WarningType, const std::string& Caption, const void* Participant,
                       int AssociatedKey, int UIActionID);
    // The same; the warning's blink name is set when it has none.
    TQuoteWarning* Add(TQuoteWarningType WarningType, const std::string& Caption, const std::string& BlinkName,
                       const void* Participant, int AssociatedKey, int UIActionID);
    void Clear() { fItems.clear(); }
    // Takes the participant out of every warning; warnings left without one go.
    void ClearForParticipant(const void* Participant);
    void RemoveByAssociatedKey(int Key);
    int CountForParticipant(const void* Participant) const;
    int Count() const { return static_cast<int>(fItems.size()); }
    // Null past the end.
    TQuoteWarning* GetWarningByIndex(int Index) const;
    // Each caption with its action id.
    void ToStrings(std::vector<std::pair<std::string, int>>* List) const;
    void Sort();

private:
    std::vector<std::unique_ptr<TQuoteWarning>> fItems;
};
