#pragma once
// The personal auto table set: the quote's profile row, plans, drivers with their
// violations, usages and driver coverages, vehicles with their coverages, plan coverages
// and coded list items. Every list is a saved list, so rows and keys survive saves, and
// removing a driver or vehicle row removes its child lists with it.
#include <memory>

#include "quotedb/Quotedbo.h"
#include "quotedb/dbListItems.h"

class TSavedAutoProfiles : public TCBDataLayer {
public:
    using TCBDataLayer::TCBDataLayer;
};
using TSavedAutoPlans = TSavedList;
using TSavedAutoDrivers = TOrderedSavedList;
using TSavedAutoViolations = TSavedList;
using TSavedAutoVehicles = TOrderedSavedList;
using TSavedAutoUsages = TOrderedSavedList;
using TSavedAutoCoverages = TSavedList;
using TSavedAutoListItems = TSavedList;

class TAutoQuoteDB : public TLOBSpecificQuoteDB {
public:
    TAutoQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);
    ~TAutoQuoteDB() override;

    void CheckCorruption() override;
    void Open() override;
    void Close() override;
    void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) override;
    void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) override;
    void DeleteLobSpecificData(int32_t QuoteID) override;
    void PackAndReindex() override;
    void PurgeAllData() override;

protected:
    std::vector<TCBDataLayer*> Tables() const;
    std::vector<TCBTable*> SetTables() const override;

    std::unique_ptr<TSavedAutoProfiles> FProfiles;
    std::unique_ptr<TSavedAutoPlans> FPlans;
    std::unique_ptr<TSavedAutoDrivers> FDrivers;
    std::unique_ptr<TSavedAutoViolations> FViolations;
    std::unique_ptr<TSavedAutoVehicles> FVehicles;
    std::unique_ptr<TSavedAutoCoverages> FCovValues;
    std::unique_ptr<TSavedAutoCoverages> FPlanCovValues;
    std::unique_ptr<TSavedAutoCoverages> FDriverCovValues;
    std::unique_ptr<TSavedAutoUsages> FUsages;
    std::unique_ptr<TSavedAutoListItems> FListItems;
};
