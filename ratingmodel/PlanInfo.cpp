/*
 * Holds the rating plans available for each state and line of business, and reads and writes user
 * override data. TAvailablePlans owns each plan's info, paired with its entry text, and answers
 * lookups by index, id, name or company. RemovePlan and UpdateNameByID re-sort it by name
 * afterwards. TRatingPlansList rebuilds its set of TAvailablePlans from the database interface for
 * the lines in a rate book set. TUserOverrideData stores one text per data type and item id in a
 * keyed table that must already be open.
 */
#include "ratingmodel/PlanInfo.h"

#include <algorithm>

#include "foundation/GenRoutines.h"
#include "tables/ColumnMap.h"
#include "ratingmodel/RatingTables.h"

namespace {

// A row of "UserData.DBF": the data type and item id as text (the row's key), and the data.
struct TUserDataRow {
    // Type and PlanID hold the decimal text of the numbers given to SetData.
    std::string Type;
    std::string PlanID;
    std::string Data;
};

// Built on first use and shared by GetData and SetData.
const TColumnMap<TUserDataRow>& UserDataColumns() {
    static const TColumn<TUserDataRow> columns[] = {
        Col<&TUserDataRow::Type>("Type"),
        Col<&TUserDataRow::PlanID>("PlanID"),
        Col<&TUserDataRow::Data>("Data"),
    };
    static const TColumnMap<TUserDataRow> map(RatingTableLayout(TRatingTableKind::UserData), columns);
    return map;
}

}  // namespace

// ---------------------------------------------------------------- TAvailablePlans

TRatingPlanInfo* TAvailablePlans::AddPlan(const std::string& sPlanName, int32_t nPlanID, int32_t nMasterPlanID,
                                          int32_t nForms, bool bZip, bool bInheritable) {
    auto info = std::make_unique<TRatingPlanInfo>();
    info->Name = sPlanName;
    info->PlanID = nPlanID;
    info->MasterPlanID = nMasterPlanID;
    info->FormsAllowed = nForms;
    info->ZipCodeRequired = bZip;
    info->Inheritable = bInheritable;
    // No sort happens here; the new entry stays at the end until RemovePlan or UpdateNameByID
    // re-sorts the list.
    return AddPlan(std::move(info));
}

TRatingPlanInfo* TAvailablePlans::AddPlan(std::unique_ptr<TRatingPlanInfo> oInfo) {
    if (!oInfo) throw EAvailablePlansError("No plan given to TAvailablePlans.AddPlan.");
    TRatingPlanInfo* p = oInfo.get();
    // The entry text is a copy of the name at the time of adding; UpdateNameByID later changes
    // both together.
    lstPlans.emplace_back(p->Name, std::move(oInfo));
    return p;
}

void TAvailablePlans::RemovePlan(int32_t ID) {
    // Searching from the end means that, among duplicate ids, the last entry is the one removed.
    for (int i = PlanCount() - 1; i >= 0; --i) {
        if (lstPlans[i].second->PlanID == ID) {
            lstPlans.erase(lstPlans.begin() + i);
            break;
        }
    }
    // The list is re-sorted even when no entry was removed.
    SortByName();
}

// An index out of range gives empty text or -1 instead of throwing, unlike GetPlanByIndex.
std::string TAvailablePlans::GetPlanName(int Index) const { return InRange(Index) ? lstPlans[Index].second->Name : ""; }
int32_t TAvailablePlans::GetPlanID(int Index) const { return InRange(Index) ? lstPlans[Index].second->PlanID : -1; }
int32_t TAvailablePlans::GetCompanyID(int Index) const {
    return InRange(Index) ? lstPlans[Index].second->CompanyID : -1;
}
std::string TAvailablePlans::GetPlanEffectiveDate(int Index) const {
    return InRange(Index) ? lstPlans[Index].second->EffectiveDate : "";
}
std::string TAvailablePlans::EntryText(int Index) const { return InRange(Index) ? lstPlans[Index].first : ""; }

// Matches the entry text ignoring case, and the first match wins. A missing name throws instead of
// returning -1.
int32_t TAvailablePlans::GetPlanIDByName(const std::string& sName) const {
    for (const auto& e : lstPlans)
        if (SameText(e.first, sName)) return e.second->PlanID;
    throw EAvailablePlansError("Plan name, " + sName + ", not found in list.");
}

std::string TAvailablePlans::GetPlanNameByID(int32_t ID) const {
    const TRatingPlanInfo* p = GetPlanByID(ID);
    return p ? p->Name : "";
}

std::string TAvailablePlans::GetPlanEffectiveDateByID(int32_t ID) const {
    const TRatingPlanInfo* p = GetPlanByID(ID);
    return p ? p->EffectiveDate : "";
}

TRatingPlanInfo* TAvailablePlans::GetPlanByIndex(int Index) const {
    if (!InRange(Index))
        throw EAvailablePlansError("Plan index " + std::to_string(Index) + " out of range (" +
                                   std::to_string(PlanCount()) + " plans) for " + FState + " " +
                                   LineOfBusinessName(FRateBookType) + ".");
    return lstPlans[Index].second.get();
}

// Returns the first entry with the id, or nullptr. The ById name and date getters turn nullptr
// into empty text.
TRatingPlanInfo* TAvailablePlans::GetPlanByID(int32_t ID) const {
    for (const auto& e : lstPlans)
        if (e.second->PlanID == ID) return e.second.get();
    return nullptr;
}

// Appends in list order without clearing Plans first.
void TAvailablePlans::GetPlansByCompanyID(int32_t CompanyID, TIntegerList& Plans) const {
    for (const auto& e : lstPlans)
        if (e.second->CompanyID == CompanyID) Plans.Add(e.second->PlanID);
}

// Only the first entry with the id is renamed, in both its entry text and its info.
void TAvailablePlans::UpdateNameByID(int32_t ID, const std::string& NewName) {
    for (auto& e : lstPlans) {
        if (e.second->PlanID == ID) {
            e.first = NewName;
            e.second->Name = NewName;
            break;
        }
    }
    SortByName();
}

void TAvailablePlans::SortByName() {
    // Compares upper-cased text so the order ignores case; the stable sort keeps equal names in
    // their earlier relative order.
    std::stable_sort(lstPlans.begin(), lstPlans.end(),
                     [](const auto& a, const auto& b) { return UpperCase(a.first) < UpperCase(b.first); });
}

// ---------------------------------------------------------------- TRatingPlansList

void TRatingPlansList::InitPlans(TRateBookSet rbs) {
    // Cleared first, so without a database interface the list ends up empty.
    FItems.clear();
    if (!FDBInterface) return;
    // Plans load into a local set and replace FItems only after every line has loaded; if a load
    // throws, FItems stays empty.
    TAvailablePlansItems loaded;
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line)
        if (rbs.Contains(line)) FDBInterface->LoadPlansForRBType(static_cast<TRateBookType>(line), loaded);
    FItems = std::move(loaded);
}

// The state is compared exactly, including case, and the first match wins.
TAvailablePlans* TRatingPlansList::GetRBAvailablePlans(TRateBookType RB, const std::string& State) const {
    for (const auto& p : FItems)
        if (p->State() == State && p->RateBookType() == RB) return p.get();
    return nullptr;
}

bool TRatingPlansList::IsNAICValid(const std::string& sNAIC) const {
    for (const auto& p : FItems)
        for (int i = 0; i < p->PlanCount(); ++i) {
            const TRatingPlanInfo* info = p->GetPlanByIndex(i);
            // Only plans marked MDSubmit count toward a valid NAIC.
            if (info->MDSubmit && info->NAIC == sNAIC) return true;
        }
    return false;
}

TAvailablePlans* TRatingPlansList::GetItem(int Index) const {
    if (Index < 0 || Index >= GetCount())
        throw EAvailablePlansError("Rating plans list index " + std::to_string(Index) + " out of range (" +
                                   std::to_string(GetCount()) + " rate books).");
    return FItems[Index].get();
}

// ---------------------------------------------------------------- TUserOverrideData

TUserOverrideData::TUserOverrideData(TCBDatabase* DB, const std::string& DataPath)
    : TCBDataLayer(DB, DataPath, TableFileName) {
    SetNoKeyField(true);
    SetKeyFieldTagName("TypeTag");
}

std::string TUserOverrideData::MakeKey(int32_t DataType, int32_t ItemID) {
    // Example: type 2 and item 15 give "2  15    ", with each number left-justified in 3 and 6
    // characters.
    return PadRight(std::to_string(DataType), 3) + PadRight(std::to_string(ItemID), 6);
}

std::string TUserOverrideData::GetData(int32_t DataType, int32_t ItemID) {
    // Unlike the protection-class layer, this layer does not open its table; a closed table raises
    // an error.
    if (!IsOpen()) RaiseTableNotOpen(*Table(), "TUserOverrideData.GetData");
    // A missing row gives empty text, which looks the same as stored empty data.
    if (!SeekLiveRow(*Table(), MakeKey(DataType, ItemID), "TypeTag")) return {};
    TUserDataRow row;
    UserDataColumns().Read(*Table(), row);
    return row.Data;
}

void TUserOverrideData::SetData(int32_t DataType, int32_t ItemID, const std::string& Data) {
    if (!IsOpen()) RaiseTableNotOpen(*Table(), "TUserOverrideData.SetData");
    TCBTable& t = *Table();
    const bool found = SeekLiveRow(t, MakeKey(DataType, ItemID), "TypeTag");
    // Rewriting the found row and appending only on a miss keeps at most one live row per key.
    if (found)
        LockRowOrRaise(t);
    else
        AppendRowOrRaise(t);
    // A row found by its key already holds the type and id as written here.
    const TUserDataRow row{std::to_string(DataType), std::to_string(ItemID), Data};
    // All three columns are written, including on a row that already existed.
    WriteRowAndUnlock(t, [&] { UserDataColumns().Write(t, row); });
}
