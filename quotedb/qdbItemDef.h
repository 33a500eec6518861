/*
 * Declares the row records read from and written to the quote tables, and the container that
 * gathers them. Each record holds public fields with in-class defaults, and a few add accessors:
 * premium setters that store 0, bounded 1-based index accessors, and a field copy for endorsement
 * rows. TkvyQDBQuoteData embeds the client, the summary and the basic home record by value. It
 * keeps every other row kind in a TQuoteDataList that takes items through unique_ptr, appends them
 * in order and throws EListError on a bad index. Nothing here removes an item, so a pointer from a
 * getter stays valid for as long as the quote data lives.
 */
#pragma once
// One whole saved quote in memory: its client, its summary and the rows of every
// line-of-business table that belong to it, with the item classes of those rows. The
// quote database builds one when a quote is loaded and writes one back when a quote is
// saved; callers of the quote database library pass and receive it whole.
//
// The item classes are plain records with public fields. The quote data owns the items
// of its lists and frees them with itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "foundation/Sortlist.h"
#include "quotedb/Custlob.h"
#include "quotedb/RateBookType.h"
#include "quotedb/Tsstruct.h"

// ---------------------------------------------------------------- homeowners and dwelling fire

class TkvyQDBHomeBasicItem : public TKeyItem {
public:
    int32_t GetNumOfLosses(int Index) const;        // Index 1..5 (year); 0 for any other
    void SetNumOfLosses(int Index, int32_t Value);  // Index 1..5; any other is ignored

    int32_t FQuoteID = 0;
    int32_t FFormType = 0;
    int32_t FYearBuilt = 0;
    int32_t FConstruction = 0;
    int32_t FFamilies = 0;
    int32_t FUnits = 0;
    int32_t FProtectionType = 0;
    int32_t FOccupancy = 0;
    bool FTownhouse = false;
    // The coverage letters A to F run down this field and the five after it; FOtherStructures,
    // FContents and FLossofUse also appear on each plan item.
    int32_t FDwelling = 0;         // coverage A
    int32_t FOtherStructures = 0;  // B
    int32_t FContents = 0;         // C
    int32_t FLossofUse = 0;        // D
    int32_t FLiability = 0;        // E
    int32_t FMedPay = 0;           // F
    int32_t FAllPerilsDeductible = 0;
    int32_t FWindHailDeductible = 0;
    bool F250TheftDeductible = false;
    int32_t FReplacementCostType = 0;
    bool FNonSmoker = false;
    int32_t FSeniorCitizen = 0;
    int32_t FAlarmCredit = 0;
    int32_t FLossFreeYears = 0;
    int32_t FInflationGuard = 0;
    int32_t FSuburbanRatingAction = 0;
    bool FSpecialCoverage = false;
    bool FHomeSafe = false;
    std::string FDwellingAddress;
    std::string FRateCity;
    std::string FRateZipCode;
    int32_t FCoastalDistance = 0;
    // A new item holds 0 here, not -1; neither this class nor the quote data constructor presets
    // it.
    int32_t FActualDTC = 0;  // -1: not set
    bool FReplaceCostC = false;
    bool FReplaceCostDwell = false;
    bool FSAAI50Percent = false;
    bool FSAAI25Percent = false;
    int32_t FFairRentalValue = 0;
    bool FVacant = false;
    bool FUnderConstruction = false;
    bool FMobileHome = false;
    bool FNonOwnerOccupied = false;
    // Extended coverage and vandalism options of the dwelling line.
    bool FDwellingEC = false;
    bool FDwellingVMM = false;
    bool FOtherStructuresEC = false;
    bool FOtherStructuresVMM = false;
    bool FContentsEC = false;
    bool FContentsVMM = false;
    bool FFairRentalValueEC = false;
    bool FFairRentalValueVMM = false;
    bool FLossOfUseEC = false;
    bool FLossOfUseVMM = false;
    std::string FPrimaryHeatCd;
    int32_t FPrimaryHeatYear = 0;
    std::string FSupplimentaryHeatCd;
    int32_t FSupplimentaryHeatYear = 0;
    std::string FPlumbingTypeCd;
    int32_t FPlumbingYear = 0;
    std::string FWiringTypeCd;
    int32_t FWiringYear = 0;
    std::string FRoofTypeCd;
    int32_t FRoofYear = 0;
    std::string FOilTankLocationCd;
    int32_t FOilTankInstallYear = 0;
    int32_t FDwellArea = 0;
    std::string FNumberOfStories;
    // A standalone basic item starts at 0, but the HomeInfo embedded in TkvyQDBQuoteData starts at
    // -1, set by that class's constructor.
    int32_t FPools = 0;
    bool FDogs = false;
    // Same as FPools: 0 in a standalone item, -1 in the quote data's own HomeInfo.
    int32_t FNumberofMortgagees = 0;
    // Stored 0-based here; GetNumOfLosses and SetNumOfLosses address the same entries as 1..5.
    int32_t FNumOfLosses[5] = {0, 0, 0, 0, 0};  // losses in each of the last five years
    // Nothing in this code derives this flag from FNumOfLosses or the other way round, so all-zero
    // counts leave it false.
    bool FHasNoLosses = false;
};

// A plan row of the home lines. The quote data keeps any number of these in its plan list, in the
// order they were added.
class TkvyQDBHomePlanItem : public TKeyItem {
public:
    // Premiums are not kept in memory: setting one stores 0.
    int32_t TotalPremium() const { return FTotalPremium; }
    void SetTotalPremium(int32_t /*Value*/) { FTotalPremium = 0; }

    int32_t FQuoteID = 0;
    int32_t FPlanID = 0;
    bool FExcludeSuperiorHome = false;
    bool FExcludeNewHome = false;

private:
    // Private, so the setter above is its only writer; together with the default of 0,
    // TotalPremium answers 0 for every plan item.
    int32_t FTotalPremium = 0;

public:
    int32_t FTerritory = 0;
    int32_t FProtectionClass = 0;
    int32_t FUserProtectionClass = 0;
    int32_t FOtherStructures = 0;
    int32_t FContents = 0;
    int32_t FLossofUse = 0;
    std::string FCoQuoteID;  // the company's quote id
    bool FOnTheFlyLossCostsActive = false;
    // Loss costs entered by hand.
    double FPropertyLC = 0;
    double FECLC = 0;
    double FVMMLC = 0;
    double FLiabilityLC = 0;
    double FEndorsementLC = 0;
    int32_t FLiabilityEdition = 0;
};

// An endorsement row of a home plan, matched to its quote and plan by the two id fields below.
class TkvyQDBHomeEndItem : public TKeyItem {
public:
    // Copies every field but not the key.
    void Assign(const TkvyQDBHomeEndItem& Source);
    double Premium() const { return FPremium; }
    // The argument is ignored. Assign copies FPremium straight from another item, whose value is
    // also only ever 0, so Premium answers 0.
    void SetPremium(double /*Value*/) { FPremium = 0; }

    int32_t FQuoteID = 0;
    int32_t FPlanID = 0;
    int32_t FEndID = 0;  // -1 marks a plan row in the table
    int32_t FCancelValue = 0;
    int32_t FUserPercent = 0;

private:
    double FPremium = 0;

public:
    // Ten integer slots and one string, FUserDatas, whose meaning this record does not fix; Assign
    // copies all eleven.
    int32_t FUserData1 = 0;
    int32_t FUserData2 = 0;
    int32_t FUserData3 = 0;
    int32_t FUserData4 = 0;
    int32_t FUserData5 = 0;
    int32_t FUserData6 = 0;
    int32_t FUserData7 = 0;
    int32_t FUserData8 = 0;
    int32_t FUserData9 = 0;
    int32_t FUserData10 = 0;
    std::string FUserDatas;
};

// Carries its own FPlanID and FEndID. The quote data keeps schedule rows in one flat list, so
// grouping them by plan or endorsement means matching these values.
class TkvyQDBHomeScheduleItem : public TKeyItem {
public:
    int32_t FQuoteID = 0;
    int32_t FPlanID = 0;
    int32_t FEndID = 0;
    int32_t FItemID = 0;
    int32_t FLimit = 0;
};

class TkvyQDBHomeAlarmItem : public TKeyItem {
public:
    int32_t FQuoteID = 0;
    int32_t FAlarmType = 0;
};

// Unlike TkvyQDBHomeEndItem, it has a free-text FDescription, an integer FAmount and no Assign.
class TkvyQDBHomeUserEndItem : public TKeyItem {
public:
    int32_t FQuoteID = 0;
    int32_t FPlanID = 0;
    std::string FDescription;
    int32_t FAmount = 0;
};

// Each loss is a row of its own with a double FAmount, kept apart from the per-year integer counts
// in TkvyQDBHomeBasicItem.
class TkvyQDBHomeLossItem : public TKeyItem {
public:
    int32_t FQuoteID = 0;
    TDateTime FDate = 0;
    std::string FType;
    std::string FSubType;
    std::string FCode;
    double FAmount = 0;
    bool FCATLoss = false;  // catastrophe loss
};

// ---------------------------------------------------------------- personal auto

class TkvyQDBAutoPlanItem : public TKeyItem {
public:
    int32_t Premium() const { return FPremium; }
    // Stores 0 whatever is passed; FPremium is private and only this setter writes it, so Premium
    // answers 0.
    void SetPremium(int32_t /*Value*/) { FPremium = 0; }

    int32_t FPlanID = 0;

private:
    int32_t FPremium = 0;

public:
    bool FPreferCSL = false;  // combined single limit preferred
    bool FValid = false;
    std::string FCoQuoteID;
    std::string FCoPolicyID;
};

// FDBKey and FID are two distinct numbers for the same driver; usage and coverage rows refer to
// one or the other depending on direction, as their field notes say.
class TkvyQDBAutoDriverItem : public TKeyItem {
public:
    int32_t FDBKey = 0;  // the driver row's KEY
    int32_t FID = 0;     // the driver's number within the quote, chosen by the caller
    std::string FFirstName;
    std::string FLastName;
    TDateTime FBirthDate = 0;
    std::string FSSN;
    std::string FLicenseNo;
    TDateTime FLicenseDate = 0;
    int32_t FGender = 0;
    int32_t FMaritalStatus = 0;  // 0 or 1
    bool FGoodStudent = false;
    bool FDriversEd = false;
    bool FSchoolFar = false;
    bool FMatureDriver = false;
    int32_t FDriverStatus = 0;
    bool FForeignLicense = false;
    TDateTime FCurrentStateLicDate = 0;
    std::string FStateMRBPoints;
    std::string FCurrentStateLic;
    std::string FFirstStateLic;
    bool FCleanOutOfState = false;
    bool FOutOfStateExperience = false;
    TDateTime FMotorcycleLicenseDate = 0;
    bool FMotorcyclePermit = false;
    bool FUseGivenAttributesForRtr = false;
};

// Has the same FDBKey and FID pair as the driver item, for the same purpose.
class TkvyQDBAutoVehicleItem : public TKeyItem {
public:
    int32_t FDBKey = 0;
    int32_t FID = 0;
    int32_t FCity = 0;  // city id
    std::string FVIN;
    std::string FMake;
    std::string FModel;
    int32_t FYear = 0;
    bool FByPriorYear = false;
    std::string FVinByPriorYear;
    int32_t FOldSymbol = 0;
    int32_t FVehicleClass = 0;
    int32_t FCost = 0;
    int32_t FPerformance = 0;
    int32_t FEngineSize = 0;
    int32_t FAntiTheftDevices = 0;
    int32_t FPassiveRestraints = 0;
    bool FAntiLockBrakes = false;
    int32_t FPrincipalOperator = 0;
    int32_t FOwner = 0;
    int32_t FUsage = 0;
    int32_t FMileage = 0;
    bool FHybrid = false;
    bool FHighTheft = false;
    bool FIsLeased = false;
    std::string FRegistrationNumber;
    std::string FGaragingAddress;
    std::string FGaragingZipCode;
    std::string FGaragingState;
    std::string FBodyStyleGroup;
    bool FUseGivenAttributesForRtr = false;
};

// Ties one driver, by FDriverID, to one vehicle, by FVehicleNumber.
class TkvyQDBAutoUsageItem : public TKeyItem {
public:
    int32_t FQuoteID = 0;
    int32_t FDriverID = 0;  // the driver's FID when saving, its FDBKey after loading
    int32_t FVehicleNumber = 0;
    bool FOperated = false;
};

// Has no quote id field; it reaches its driver only through FDriverID.
class TkvyQDBAutoViolationItem : public TKeyItem {
public:
    int32_t FDriverID = 0;
    int32_t FViolation = 0;  // violation type
    TDateTime FDate = 0;
    std::string FCode;
    std::string FDescription;
    double FAmount = 0;
};

// One record type serves the vehicle, driver and plan coverage lists of the quote data; which list
// an item sits in is not recorded in the item.
class TkvyQDBAutoCoverageItem : public TKeyItem {
public:
    int32_t FID = 0;  // owner: vehicle's or driver's FID when saving, list id after loading
    int32_t FQuoteID = 0;
    int32_t FCovID = 0;  // coverage code
    std::string FValue;  // limit or option
};

// Has no TKeyItem base, unlike most rows here. The virtual destructor lets a derived object be
// owned and freed through this type by its TQuoteDataList.
class TkvyQDBAutoListItem {
public:
    virtual ~TkvyQDBAutoListItem() = default;

    int32_t FItemType = 0;
    int32_t FSubtype = 0;
    int32_t FAssociationID = 0;
    std::string FCode;
    int32_t FCodeType = 0;  // 0 or less: none
    int32_t FConvType = 0;
    int32_t FCodeSource = 0;
};

// ---------------------------------------------------------------- submissions, details, umbrella

class TkvyQDBSubmissionsItem : public TKeyItem {
public:
    std::string FCategory;
    int32_t FNum = 0;
    int32_t FGroupNum = 0;
    int32_t FFieldID = 0;
    std::string FCode;
    std::string FDescription;
};

// A bare type and value pair; FValue is held as text whatever FItemType is.
class TkvyQDBQuoteItem : public TKeyItem {
public:
    int32_t FItemType = 0;
    std::string FValue;
};

// The same record type fills both the umbrella plan list and the umbrella coverage list, with
// FItemType telling the kinds apart.
class TkvyQDBUmbrellaRecordItem {
public:
    virtual ~TkvyQDBUmbrellaRecordItem() = default;

    // Data 1..3; GetData answers 0 and SetData does nothing for any other number.
    int32_t GetData(int Index) const;
    void SetData(int Index, int32_t Value);
    int32_t Premium() const { return FPremium; }
    // Stores 0 whatever is passed; FPremium is private and only this setter writes it, so Premium
    // answers 0.
    void SetPremium(int32_t /*Value*/) { FPremium = 0; }

    int32_t FPlanID = 0;
    int32_t FDataID = 0;
    int32_t FItemType = 0;  // 0 territory, 1 plan, 2 coverage
    int32_t FDataIndex = 0;
    // Reached by number through GetData and SetData: 1 is FData1, 2 is FData2, 3 is FData3.
    int32_t FData1 = 0;
    int32_t FData2 = 0;
    int32_t FData3 = 0;

private:
    int32_t FPremium = 0;
};

// ---------------------------------------------------------------- the quote data

// An owning list of one kind of item, in the order added.
template <class T>
class TQuoteDataList {
public:
    // Appends at the end and takes ownership. A null pointer is stored as given, and Get would
    // then answer nullptr for that index.
    void Add(std::unique_ptr<T> Item) { FItems.push_back(std::move(Item)); }
    // EListError when Index is outside 0..Count-1.
    T* Get(int Index) const {
        // The check is done in int, before the size_t cast, so negative numbers are caught. For
        // example, Get(-1) and Get(Count()) both throw, with the index in the message.
        if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
        // The list keeps ownership. The pointer stays valid when the vector grows, because only
        // the unique_ptr objects move, not the items.
        return FItems[static_cast<size_t>(Index)].get();
    }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

// Holds one quote with non-copyable ownership of every row. A loaded quote comes from
// CreateQuoteData and is passed by pointer or reference.
class TkvyQDBQuoteData {
public:
    TkvyQDBQuoteData();
    TkvyQDBQuoteData(const TkvyQDBQuoteData&) = delete;
    // Copying is deleted because each list owns its items through unique_ptr, so a member-wise
    // copy could not compile or share them.
    TkvyQDBQuoteData& operator=(const TkvyQDBQuoteData&) = delete;
    // Virtual, so an object can be destroyed through a pointer to this class.
    virtual ~TkvyQDBQuoteData();

    // The reference points into the object itself and lives exactly as long as it; there is no
    // separate client to free.
    TKvyRatingClient& Client() { return FClient; }
    const TKvyRatingClient& Client() const { return FClient; }
    TQuoteInfo& QuoteInformation() { return FQuoteInformation; }
    const TQuoteInfo& QuoteInformation() const { return FQuoteInformation; }
    TkvyQDBHomeBasicItem& HomeInfo() { return FHomeInfo; }
    const TkvyQDBHomeBasicItem& HomeInfo() const { return FHomeInfo; }

    // Each add takes the item over; get-by-index is 0-based (EListError out of range).
    void AddPlanItem(std::unique_ptr<TkvyQDBHomePlanItem> Item) { FPlans.Add(std::move(Item)); }
    TkvyQDBHomePlanItem* GetPlanItemByIndex(int Index) const { return FPlans.Get(Index); }
    int PlanCount() const { return FPlans.Count(); }
    void AddEndItem(std::unique_ptr<TkvyQDBHomeEndItem> Item) { FEnds.Add(std::move(Item)); }
    TkvyQDBHomeEndItem* GetEndItemByIndex(int Index) const { return FEnds.Get(Index); }
    int EndCount() const { return FEnds.Count(); }
    void AddScheduleItem(std::unique_ptr<TkvyQDBHomeScheduleItem> Item) { FScheduleItems.Add(std::move(Item)); }
    TkvyQDBHomeScheduleItem* GetScheduleItemByIndex(int Index) const { return FScheduleItems.Get(Index); }
    int ScheduleItemsCount() const { return FScheduleItems.Count(); }
    void AddAlarmItem(std::unique_ptr<TkvyQDBHomeAlarmItem> Item) { FAlarmItems.Add(std::move(Item)); }
    TkvyQDBHomeAlarmItem* GetAlarmItemByIndex(int Index) const { return FAlarmItems.Get(Index); }
    int AlarmItemsCount() const { return FAlarmItems.Count(); }
    void AddUserEndItem(std::unique_ptr<TkvyQDBHomeUserEndItem> Item) { FUserEndItems.Add(std::move(Item)); }
    TkvyQDBHomeUserEndItem* GetUserEndItemByIndex(int Index) const { return FUserEndItems.Get(Index); }
    int UserEndItemsCount() const { return FUserEndItems.Count(); }
    void AddLossItem(std::unique_ptr<TkvyQDBHomeLossItem> Item) { FLossList.Add(std::move(Item)); }
    TkvyQDBHomeLossItem* GetLossItemByIndex(int Index) const { return FLossList.Get(Index); }
    int LossCount() const { return FLossList.Count(); }
    void AddAutoPlanItem(std::unique_ptr<TkvyQDBAutoPlanItem> Item) { FAutoPlans.Add(std::move(Item)); }
    TkvyQDBAutoPlanItem* GetAutoPlanItemByIndex(int Index) const { return FAutoPlans.Get(Index); }
    int AutoPlanCount() const { return FAutoPlans.Count(); }
    void AddDriverItem(std::unique_ptr<TkvyQDBAutoDriverItem> Item) { FDrivers.Add(std::move(Item)); }
    TkvyQDBAutoDriverItem* GetDriverItemByIndex(int Index) const { return FDrivers.Get(Index); }
    int DriverCount() const { return FDrivers.Count(); }
    void AddVehicleItem(std::unique_ptr<TkvyQDBAutoVehicleItem> Item) { FVehicles.Add(std::move(Item)); }
    TkvyQDBAutoVehicleItem* GetVehicleItemByIndex(int Index) const { return FVehicles.Get(Index); }
    int VehicleCount() const { return FVehicles.Count(); }
    void AddViolationItem(std::unique_ptr<TkvyQDBAutoViolationItem> Item) { FViolations.Add(std::move(Item)); }
    TkvyQDBAutoViolationItem* GetViolationItemByIndex(int Index) const { return FViolations.Get(Index); }
    int ViolationCount() const { return FViolations.Count(); }
    void AddUsageItem(std::unique_ptr<TkvyQDBAutoUsageItem> Item) { FUsageItems.Add(std::move(Item)); }
    TkvyQDBAutoUsageItem* GetUsageItemByIndex(int Index) const { return FUsageItems.Get(Index); }
    int UsageItemsCount() const { return FUsageItems.Count(); }
    // Vehicle-level coverage list. The driver and plan coverage lists below take the same item
    // type, but each adder, getter and count touches only its own list.
    void AddCoverageItem(std::unique_ptr<TkvyQDBAutoCoverageItem> Item) { FCoverageItems.Add(std::move(Item)); }
    TkvyQDBAutoCoverageItem* GetCoverageItemByIndex(int Index) const { return FCoverageItems.Get(Index); }
    int CoverageItemsCount() const { return FCoverageItems.Count(); }
    void AddDriverCoverageItem(std::unique_ptr<TkvyQDBAutoCoverageItem> Item) {
        FDriverCoverageItems.Add(std::move(Item));
    }
    TkvyQDBAutoCoverageItem* GetDriverCoverageItemByIndex(int Index) const { return FDriverCoverageItems.Get(Index); }
    int DriverCoverageItemsCount() const { return FDriverCoverageItems.Count(); }
    void AddPlanCoverageItem(std::unique_ptr<TkvyQDBAutoCoverageItem> Item) { FPlanCoverageItems.Add(std::move(Item)); }
    TkvyQDBAutoCoverageItem* GetPlanCoverageItemByIndex(int Index) const { return FPlanCoverageItems.Get(Index); }
    int PlanCoverageItemsCount() const { return FPlanCoverageItems.Count(); }
    void AddListItem(std::unique_ptr<TkvyQDBAutoListItem> Item) { FListItems.Add(std::move(Item)); }
    TkvyQDBAutoListItem* GetListItemByIndex(int Index) const { return FListItems.Get(Index); }
    int ListItemsCount() const { return FListItems.Count(); }
    void AddSubmissionsItem(std::unique_ptr<TkvyQDBSubmissionsItem> Item) { FSubmissions.Add(std::move(Item)); }
    TkvyQDBSubmissionsItem* GetSubmissionsItemByIndex(int Index) const { return FSubmissions.Get(Index); }
    int SubmissionsCount() const { return FSubmissions.Count(); }
    void AddQuoteItem(std::unique_ptr<TkvyQDBQuoteItem> Item) { FQuoteItems.Add(std::move(Item)); }
    TkvyQDBQuoteItem* GetQuoteItemByIndex(int Index) const { return FQuoteItems.Get(Index); }
    int QuoteItemsCount() const { return FQuoteItems.Count(); }
    // The plan and coverage lists below hold the same item type; an item is counted only in the
    // list it was added to.
    void AddUmbrellaPlanItem(std::unique_ptr<TkvyQDBUmbrellaRecordItem> Item) { FUmbrellaPlans.Add(std::move(Item)); }
    TkvyQDBUmbrellaRecordItem* GetUmbrellaPlanItemByIndex(int Index) const { return FUmbrellaPlans.Get(Index); }
    int UmbrellaPlanCount() const { return FUmbrellaPlans.Count(); }
    void AddUmbrellaCoverageItem(std::unique_ptr<TkvyQDBUmbrellaRecordItem> Item) {
        FUmbrellaCoverages.Add(std::move(Item));
    }
    TkvyQDBUmbrellaRecordItem* GetUmbrellaCoverageItemByIndex(int Index) const { return FUmbrellaCoverages.Get(Index); }
    int UmbrellaCoverageCount() const { return FUmbrellaCoverages.Count(); }

    // The message of the error of the last failed load through the second load export;
    // empty optional when there was none. Held as text so that no exception object has
    // to cross a module boundary.
    const std::optional<std::string>& LastException() const { return FLastException; }
    // Replaces any earlier message. After ClearLastException the optional is empty again, which
    // differs from holding an empty message.
    void SetLastException(const std::string& Message) { FLastException = Message; }
    void ClearLastException() { FLastException.reset(); }

    // Auto profile of the quote.
    int32_t FPreviousCompany = 0;
    int32_t FYearsPreviousCompany = 0;
    std::string FPriorBILimits;
    int32_t FYearsCurrentAgent = 0;
    int32_t FPolicyPeriod = 0;
    int32_t FExcludedDriverCount = 0;
    int32_t FLapseDayBetweenPolicies = 0;
    int32_t FExtraRisk = 0;
    std::string FQuoteUUID;
    int32_t FUmbrellaTerritory = 0;  // city id

private:
    // Held by value, so Client, QuoteInformation and HomeInfo never answer a dangling reference
    // while the object lives.
    TKvyRatingClient FClient;
    TQuoteInfo FQuoteInformation;
    TkvyQDBHomeBasicItem FHomeInfo;
    // Each list frees its own items when the quote data is destroyed, with no manual cleanup.
    TQuoteDataList<TkvyQDBHomePlanItem> FPlans;
    TQuoteDataList<TkvyQDBHomeEndItem> FEnds;
    TQuoteDataList<TkvyQDBHomeLossItem> FLossList;
    TQuoteDataList<TkvyQDBHomeScheduleItem> FScheduleItems;
    TQuoteDataList<TkvyQDBHomeAlarmItem> FAlarmItems;
    TQuoteDataList<TkvyQDBHomeUserEndItem> FUserEndItems;
    TQuoteDataList<TkvyQDBAutoPlanItem> FAutoPlans;
    TQuoteDataList<TkvyQDBAutoDriverItem> FDrivers;
    TQuoteDataList<TkvyQDBAutoVehicleItem> FVehicles;
    TQuoteDataList<TkvyQDBSubmissionsItem> FSubmissions;
    TQuoteDataList<TkvyQDBQuoteItem> FQuoteItems;
    TQuoteDataList<TkvyQDBAutoViolationItem> FViolations;
    TQuoteDataList<TkvyQDBAutoCoverageItem> FCoverageItems;
    TQuoteDataList<TkvyQDBAutoCoverageItem> FDriverCoverageItems;
    TQuoteDataList<TkvyQDBAutoCoverageItem> FPlanCoverageItems;
    TQuoteDataList<TkvyQDBAutoUsageItem> FUsageItems;
    TQuoteDataList<TkvyQDBAutoListItem> FListItems;
    TQuoteDataList<TkvyQDBUmbrellaRecordItem> FUmbrellaPlans;
    TQuoteDataList<TkvyQDBUmbrellaRecordItem> FUmbrellaCoverages;
    // Starts empty; only SetLastException fills it.
    std::optional<std::string> FLastException;
};

// A new, empty quote data object (the form in which the quote database hands out loaded quotes).
std::unique_ptr<TkvyQDBQuoteData> CreateQuoteData();
