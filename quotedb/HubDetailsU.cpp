/*
 * Holds a quote's hub identifiers as owned items, reached by index or by hub type. Lookups and
 * updates by type act on the first matching item, so SetValueByType appends an item only for a
 * type not yet present.
 */
#include "quotedb/HubDetailsU.h"

void THubDetails::Clear() { FHubList.clear(); }

THubItem* THubDetails::GetHubItem(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FHubList[static_cast<size_t>(Index)].get();
}

void THubDetails::SetHubItem(int Index, std::unique_ptr<THubItem> Item) {
    if (Index < 0 || Index >= Count()) return;
    FHubList[static_cast<size_t>(Index)] = std::move(Item);
}

std::string THubDetails::GetValueByType(int32_t HubType) const {
    for (const auto& item : FHubList)
        if (item && item->FHubType == HubType) return item->FHubIdentifier;
    return {};
}

void THubDetails::SetValueByType(int32_t HubType, const std::string& Identifier) {
    for (auto& item : FHubList)
        if (item && item->FHubType == HubType) {
            item->FHubIdentifier = Identifier;
            return;
        }
    FHubList.push_back(std::make_unique<THubItem>(HubType, Identifier));
}

void THubDetails::Assign(const THubDetails& Source) {
    if (&Source == this) return;  // clearing first would lose the items being copied
    Clear();
    // Going through SetValueByType drops null slots and merges repeated types: a source of
    // (1,"A"),(1,"B") yields the single item (1,"B").
    for (const auto& item : Source.FHubList)
        if (item) SetValueByType(item->FHubType, item->FHubIdentifier);
}
