#pragma once
// The rating plans of an agency's rate books: one plan (TRatingPlanInfo), the plans of one
// rate book, that is one line of business in one state (TAvailablePlans), the plans of all
// rate books of the lines in use (TRatingPlansList) with its abstract loader, and the user's
// overrides of plan data kept in a rate book's "UserData.DBF" (TUserOverrideData).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "quotedb/RateBookType.h"
#include "ratingmodel/IntegerList.h"
#include "tables/Cbdb.h"

class EAvailablePlansError : public Exception {
public:
    using Exception::Exception;
};

// How a plan is rated. A rate book may carry a type newer than this program (the "RTR" of its
// plan table): the value is kept as stored, so the plan is listed, and only rating it is refused.
enum TRatingCalcType : int32_t { rctManufactured = 0, rctRealTime = 1, rctHybridRealTime = 2 };
constexpr int RatingCalcTypeLast = rctHybridRealTime;
constexpr bool IsKnownRatingCalcType(TRatingCalcType Type) { return Type >= 0 && Type <= RatingCalcTypeLast; }

class TRatingPlanInfo {
public:
    std::string Name;
    int32_t PlanID = 0;
    int32_t ArcID = 0;
    int32_t CompanyID = 0;
    int32_t MasterPlanID = -1;
    int32_t FormsAllowed = 0;
    bool ZipCodeRequired = false;
    bool Inheritable = false;
    std::string EffectiveDate;
    std::string Version;
    std::string ReleaseDate;
    std::string InformationDescription;
    bool Active = false;
    int32_t CalculationCode = 0;
    bool Visible = true;
    TRatingCalcType RatingCalcType = rctManufactured;
    std::string NAIC;
    bool MDSubmit = false;
    std::string RatingEngineProductCode;
};

class TAvailablePlans {
public:
    TAvailablePlans() = default;
    TAvailablePlans(const std::string& State, TRateBookType RateBookType)
        : FState(State), FRateBookType(RateBookType) {}
    TAvailablePlans(const TAvailablePlans&) = delete;
    TAvailablePlans& operator=(const TAvailablePlans&) = delete;

    const std::string& State() const { return FState; }
    void SetState(const std::string& Value) { FState = Value; }
    TRateBookType RateBookType() const { return FRateBookType; }
    void SetRateBookType(TRateBookType Value) { FRateBookType = Value; }

    TRatingPlanInfo* AddPlan(const std::string& sPlanName, int32_t nPlanID, int32_t nMasterPlanID, int32_t nForms,
                             bool bZip, bool bInheritable);
    // Takes the plan and lists it under its name.
    TRatingPlanInfo* AddPlan(std::unique_ptr<TRatingPlanInfo> oInfo);
    // Removes the last entry with the id, then sorts by name.
    void RemovePlan(int32_t ID);

    int PlanCount() const { return static_cast<int>(lstPlans.size()); }
    // An index outside the list gives an empty text or -1.
    std::string GetPlanName(int Index) const;
    int32_t GetPlanID(int Index) const;
    int32_t GetCompanyID(int Index) const;
    std::string GetPlanEffectiveDate(int Index) const;
    // Compares names ignoring case; EAvailablePlansError when no plan has the name.
    int32_t GetPlanIDByName(const std::string& sName) const;
    std::string GetPlanNameByID(int32_t ID) const;
    std::string GetPlanEffectiveDateByID(int32_t ID) const;
    // EAvailablePlansError for an index outside the list.
    TRatingPlanInfo* GetPlanByIndex(int Index) const;
    TRatingPlanInfo* GetPlanByID(int32_t ID) const;  // nullptr when absent
    void GetPlansByCompanyID(int32_t CompanyID, TIntegerList& Plans) const;
    void UpdateNameByID(int32_t ID, const std::string& NewName);
    void ClearPlanList() { lstPlans.clear(); }
    // By name, ignoring case; entries of equal names keep their order.
    void SortByName();

    // The entry text of a position (the plan's name when it was listed).
    std::string EntryText(int Index) const;

private:
    bool InRange(int Index) const { return Index >= 0 && Index < PlanCount(); }

    std::string FState;
    TRateBookType FRateBookType = rtHomeowners;
    std::vector<std::pair<std::string, std::unique_ptr<TRatingPlanInfo>>> lstPlans;
};

using TAvailablePlansItems = std::vector<std::unique_ptr<TAvailablePlans>>;

// Loads the plans of one line of business: one TAvailablePlans per state that has the line
// in use, appended to the list.
class TRatingPlansDBInterface {
public:
    virtual ~TRatingPlansDBInterface() = default;
    virtual void ResetDBPath(const std::string& sPath) = 0;
    virtual void LoadPlansForRBType(TRateBookType eRBType, TAvailablePlansItems& oAPlansList) = 0;
};

class TRatingPlansList {
public:
    explicit TRatingPlansList(TRatingPlansDBInterface* DBInterface) : FDBInterface(DBInterface) {}
    TRatingPlansList(const TRatingPlansList&) = delete;
    TRatingPlansList& operator=(const TRatingPlansList&) = delete;

    // Replaces the list with the plans of every line of the set, in line order. When the
    // loader fails the list is left empty and the error goes on to the caller.
    void InitPlans(TRateBookSet rbs);
    // The first rate book of the line whose state equals State (with case); nullptr when none.
    TAvailablePlans* GetRBAvailablePlans(TRateBookType RB, const std::string& State) const;
    bool IsNAICValid(const std::string& sNAIC) const;
    int GetCount() const { return static_cast<int>(FItems.size()); }
    int Count() const { return GetCount(); }
    // EAvailablePlansError for an index outside the list.
    TAvailablePlans* GetItem(int Index) const;

private:
    TRatingPlansDBInterface* FDBInterface;
    TAvailablePlansItems FItems;
};

// The user's overrides of plan data in a rate book's "UserData.DBF": one row per data type
// and item id, found through the tag "TypeTag".
class TUserOverrideData : public TCBDataLayer {
public:
    static constexpr const char* TableFileName = "UserData.DBF";
    static constexpr int DataTypePlanName = 1;

    TUserOverrideData(TCBDatabase* DB, const std::string& DataPath);

    // The key of a row: the type padded with blanks to 3 characters, then the item id
    // padded with blanks to 6 characters.
    static std::string MakeKey(int32_t DataType, int32_t ItemID);

    std::string GetData(int32_t DataType, int32_t ItemID);
    void SetData(int32_t DataType, int32_t ItemID, const std::string& Data);
};
