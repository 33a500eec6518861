/*
 * Keeps a quote's four marketing report codes and two owned lists of company entries, included and
 * excluded. Helpers in the unnamed namespace do the list work, so each public pair of methods
 * differs only in the list it passes: bounds-checked get and set by index, a linear search by
 * company id, and the deep copy Assign uses.
 */
#include "quotedb/MarketDetailsU.h"

namespace {

using TMarketList = std::vector<std::unique_ptr<TMarketItem>>;

// The check is done in int before the cast, so a negative index gives nullptr rather than wrapping
// to a huge size_t.
TMarketItem* ItemAt(const TMarketList& List, int Index) {
    if (Index < 0 || Index >= static_cast<int>(List.size())) return nullptr;
    return List[static_cast<size_t>(Index)].get();
}

void SetItemAt(TMarketList& List, int Index, std::unique_ptr<TMarketItem> Item) {
    if (Index < 0 || Index >= static_cast<int>(List.size())) return;
    List[static_cast<size_t>(Index)] = std::move(Item);
}

// Null slots, which SetItemAt leaves when handed an empty pointer, are skipped; a repeated id
// still counts as held.
bool Holds(const TMarketList& List, int32_t CompanyID) {
    for (const auto& item : List)
        if (item && item->FCode == CompanyID) return true;
    return false;
}

// Appends fresh copies without clearing To, which is why Assign calls Clear first.
void CopyEntries(const TMarketList& From, TMarketList& To) {
    for (const auto& item : From)
        if (item) To.push_back(std::make_unique<TMarketItem>(item->FCode, item->FDescription));
}

}  // namespace

void TMarketDetails::Clear() {
    FIncludedCompanies.clear();
    FExcludedCompanies.clear();
}

void TMarketDetails::AddIncludedCompany(int32_t CompanyID, const std::string& CompanyName) {
    FIncludedCompanies.push_back(std::make_unique<TMarketItem>(CompanyID, CompanyName));
}

void TMarketDetails::AddExcludedCompany(int32_t CompanyID, const std::string& CompanyName) {
    FExcludedCompanies.push_back(std::make_unique<TMarketItem>(CompanyID, CompanyName));
}

TMarketItem* TMarketDetails::GetIncludedCompany(int Index) const { return ItemAt(FIncludedCompanies, Index); }
TMarketItem* TMarketDetails::GetExcludedCompany(int Index) const { return ItemAt(FExcludedCompanies, Index); }

void TMarketDetails::SetIncludedCompany(int Index, std::unique_ptr<TMarketItem> Item) {
    SetItemAt(FIncludedCompanies, Index, std::move(Item));
}

void TMarketDetails::SetExcludedCompany(int Index, std::unique_ptr<TMarketItem> Item) {
    SetItemAt(FExcludedCompanies, Index, std::move(Item));
}

bool TMarketDetails::IsIncludedCompany(int32_t CompanyID) const { return Holds(FIncludedCompanies, CompanyID); }
bool TMarketDetails::IsExcludedCompany(int32_t CompanyID) const { return Holds(FExcludedCompanies, CompanyID); }

void TMarketDetails::Assign(const TMarketDetails& Source) {
    if (&Source == this) return;  // clearing first would lose the entries being copied
    FLeadSource = Source.FLeadSource;
    FWrittenStatus = Source.FWrittenStatus;
    FDeclineReason = Source.FDeclineReason;
    FCarrier = Source.FCarrier;
    // Clear frees only the lists, so the codes copied above survive it.
    Clear();
    CopyEntries(Source.FIncludedCompanies, FIncludedCompanies);
    CopyEntries(Source.FExcludedCompanies, FExcludedCompanies);
}

// A record with every code at 0 but with company entries still reports no data.
bool TMarketDetails::NoData() const {
    return FLeadSource <= 0 && FWrittenStatus <= 0 && FDeclineReason <= 0 && FCarrier <= 0;
}
