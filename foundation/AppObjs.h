#pragma once
// Small shared classes: an agency contact, a tree of name/data pairs, a one-line US
// street-address parser and an application's named folders.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Sortlist.h"

// One person of the agency; the Key is the contact's key.
class TAgencyContact : public TKeyItem {
public:
    TAgencyContact() = default;
    virtual void Clear();
    // Copies both names, not the key.
    virtual void Assign(const TAgencyContact& oSource);

    const std::string& FirstName() const { return FFirstName; }
    void SetFirstName(const std::string& Value) { FFirstName = Value; }
    const std::string& LastName() const { return FLastName; }
    void SetLastName(const std::string& Value) { FLastName = Value; }
    // "First Last", or the first name alone when the last name is blank.
    std::string FullName() const;

protected:
    std::string FFirstName;
    std::string FLastName;
};

// A name/data pair with an owned list of child pairs: the result of nested settings reads.
// Index access beyond Count raises EListError.
class TkvyValuesList {
public:
    TkvyValuesList() = default;
    TkvyValuesList(const TkvyValuesList&) = delete;
    TkvyValuesList& operator=(const TkvyValuesList&) = delete;
    virtual ~TkvyValuesList() = default;

    // Frees the children and empties name and data.
    virtual void Clear();
    // Clears, then copies name, data and the whole subtree. The source may be this
    // object's own descendant.
    virtual void Assign(const TkvyValuesList& oSource);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    const std::string& Data() const { return FData; }
    void SetData(const std::string& Value) { FData = Value; }
    int Count() const { return GetCount(); }
    TkvyValuesList* Values(int Index) const { return GetValue(Index); }

    int GetCount() const { return static_cast<int>(FValues.size()); }
    std::string GetValueName(int Index) const;
    std::string GetValueData(int Index) const;
    TkvyValuesList* GetValue(int Index) const;
    // The data of the first child named sName (ignoring case); empty when none.
    std::string GetValueData(const std::string& sName) const;
    TkvyValuesList* GetValueByName(const std::string& Name) const;  // nullptr when none
    void SetValueName(int Index, const std::string& sName);
    void SetValueData(int Index, const std::string& sData);
    // Appends a new child and returns it (the list keeps owning it).
    TkvyValuesList* AddValue(const std::string& sName, const std::string& sData);

protected:
    void CheckIndex(int Index) const;

    std::string FName;
    std::string FData;
    std::vector<std::unique_ptr<TkvyValuesList>> FValues;
};

// Splits a one-line US street address into building number, directions, street name
// and type, unit and post-office box. Parsing raises Exception
// "unit info out of range for <address>" when a unit needs a word that is not there;
// the parts found until then stay set.
class TkvyAddressDetails {
public:
    explicit TkvyAddressDetails(const std::string& sAddr = "");
    virtual ~TkvyAddressDetails() = default;

    // Empties the text and every part.
    void Clear();

    bool StripPunctuation() const { return FStripPunctuation; }
    void SetStripPunctuation(bool Value) { FStripPunctuation = Value; }
    const std::string& Original() const { return FAddress; }

    const std::string& BldNumber() const { return FBldNumber; }
    void SetBldNumber(const std::string& Value) { FBldNumber = Value; }
    const std::string& StreetName() const { return FStreetName; }
    void SetStreetName(const std::string& Value) { FStreetName = Value; }
    const std::string& StreetType() const { return FStreetType; }
    void SetStreetType(const std::string& Value) { FStreetType = Value; }
    const std::string& UnitType() const { return FUnitType; }
    void SetUnitType(const std::string& Value) { FUnitType = Value; }
    const std::string& UnitValue() const { return FUnitValue; }
    void SetUnitValue(const std::string& Value) { FUnitValue = Value; }
    const std::string& PreDirection() const { return FPreDirection; }
    void SetPreDirection(const std::string& Value) { FPreDirection = Value; }
    const std::string& PostDirection() const { return FPostDirection; }
    void SetPostDirection(const std::string& Value) { FPostDirection = Value; }
    const std::string& Box() const { return FBox; }
    void SetBox(const std::string& Value) { FBox = Value; }
    // The unit value stood before the unit word, as in "3RD FL".
    bool PreUnitValue() const { return FPreUnitValue; }
    void SetPreUnitValue(bool Value) { FPreUnitValue = Value; }

    // Pre-direction, street name, street type and post-direction.
    std::string Street() const;
    // Every part in address order, joined by single blanks.
    std::string Address() const;
    // Parses a new text unless it equals the current one ignoring case.
    void SetAddress(const std::string& Value);

protected:
    void Parse();
    // The unit scan at the front of Words; removes the words it used.
    void ScanUnit(std::vector<std::string>& Words);

    bool FStripPunctuation = false;
    std::string FAddress;
    std::string FBldNumber;
    std::string FStreetName;
    std::string FStreetType;
    std::string FUnitType;
    std::string FUnitValue;
    std::string FPreDirection;
    std::string FPostDirection;
    std::string FBox;
    bool FPreUnitValue = false;
};

// Named folders of an application, as Name=Path entries (names ignore case).
class TAppPaths {
public:
    TAppPaths() = default;
    virtual ~TAppPaths() = default;

    // Sets the entry; an empty path removes it.
    void SetPath(const std::string& AName, const std::string& APath);
    std::string GetPath(const std::string& AName) const;  // empty when absent
    std::string AppPath() const { return GetPath("AppPath"); }
    std::string DataPath() const { return GetPath("DataPath"); }
    const std::vector<std::string>& Paths() const { return FPaths; }

    // Expands "%Relative%" (or "?Relative?") with AppPath, "%RelativeData%" with
    // DataPath and "%RelativeAttachedFiles%" with the entry "AttachedFilesPath".
    std::string CheckRelativePathing(const std::string& APath) const;

protected:
    std::vector<std::string> FPaths;
};
