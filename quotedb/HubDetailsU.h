#pragma once
// Identifiers of a quote in outside hubs, at most one per hub type.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class THubItem {
public:
    THubItem(int32_t HubType, const std::string& HubIdentifier) : FHubType(HubType), FHubIdentifier(HubIdentifier) {}

    int32_t FHubType;  // kind of identifier
    std::string FHubIdentifier;
};

class THubDetails {
public:
    THubDetails() = default;
    THubDetails(const THubDetails&) = delete;
    THubDetails& operator=(const THubDetails&) = delete;
    ~THubDetails() = default;

    int Count() const { return static_cast<int>(FHubList.size()); }
    void Clear();
    // The item at Index (0 to Count-1), nullptr for any other index.
    THubItem* GetHubItem(int Index) const;
    // Replaces the item at Index (the old one is freed); another index is ignored.
    void SetHubItem(int Index, std::unique_ptr<THubItem> Item);
    // Identifier of the first item of the type, empty when none.
    std::string GetValueByType(int32_t HubType) const;
    // Updates the first item of the type, or appends a new one.
    void SetValueByType(int32_t HubType, const std::string& Identifier);
    void Assign(const THubDetails& Source);

private:
    std::vector<std::unique_ptr<THubItem>> FHubList;
};
