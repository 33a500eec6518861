#pragma once
// Marketing report codes of a quote and the companies it was or was not shown to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMarketItem {
public:
    TMarketItem(int32_t Code, const std::string& Description) : FCode(Code), FDescription(Description) {}

    int32_t FCode;             // company id
    std::string FDescription;  // company name
};

class TMarketDetails {
public:
    TMarketDetails() = default;
    TMarketDetails(const TMarketDetails&) = delete;
    TMarketDetails& operator=(const TMarketDetails&) = delete;
    ~TMarketDetails() = default;

    // Codes of the marketing report; 0 or less means not set.
    int32_t LeadSource() const { return FLeadSource; }
    void SetLeadSource(int32_t Value) { FLeadSource = Value; }
    int32_t WrittenStatus() const { return FWrittenStatus; }
    void SetWrittenStatus(int32_t Value) { FWrittenStatus = Value; }
    int32_t DeclineReason() const { return FDeclineReason; }
    void SetDeclineReason(int32_t Value) { FDeclineReason = Value; }
    int32_t Carrier() const { return FCarrier; }
    void SetCarrier(int32_t Value) { FCarrier = Value; }

    int IncludedCount() const { return static_cast<int>(FIncludedCompanies.size()); }
    int ExcludedCount() const { return static_cast<int>(FExcludedCompanies.size()); }

    // Frees every company entry of both lists; the codes stay.
    void Clear();
    void AddIncludedCompany(int32_t CompanyID, const std::string& CompanyName);
    void AddExcludedCompany(int32_t CompanyID, const std::string& CompanyName);
    // The entry at Index (0 to count-1), nullptr for any other index.
    TMarketItem* GetIncludedCompany(int Index) const;
    TMarketItem* GetExcludedCompany(int Index) const;
    // Replaces the entry at Index (the old one is freed); another index is ignored.
    void SetIncludedCompany(int Index, std::unique_ptr<TMarketItem> Item);
    void SetExcludedCompany(int Index, std::unique_ptr<TMarketItem> Item);
    bool IsIncludedCompany(int32_t CompanyID) const;
    bool IsExcludedCompany(int32_t CompanyID) const;
    // Copies the four codes, then replaces both lists by copies of the source's entries.
    void Assign(const TMarketDetails& Source);
    // True when no code is above 0 (the company lists do not count).
    bool NoData() const;

private:
    int32_t FLeadSource = 0;
    int32_t FWrittenStatus = 0;
    int32_t FDeclineReason = 0;
    int32_t FCarrier = 0;
    std::vector<std::unique_ptr<TMarketItem>> FIncludedCompanies;
    std::vector<std::unique_ptr<TMarketItem>> FExcludedCompanies;
};
