#pragma once
// The dwelling fire table set: the homeowners tables with the dwelling general columns, and
// LCOnFly.dbf with the loss costs a user entered for a plan by hand.
#include "quotedb/Homedb.h"

class TDwellingFireQuoteDB : public THomeQuoteDB {
public:
    TDwellingFireQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);

    void CheckCorruption() override;
    void Open() override;
    void Close() override;
    void LoadGeneralExtras(TkvyQDBHomeBasicItem& HomeInfo) override;
    void MarkUserDefaults(TkvyQDBHomePlanItem& PlanItem, TCBTable& PlanRow) override;
    void AfterLoad(int32_t QuoteID, TkvyQDBHomePlanItem& PlanItem) override;
    void SaveGeneralExtras(TkvyQDBHomeBasicItem& HomeInfo) override;
    void WriteUserDefaults(TkvyQDBHomePlanItem& PlanItem) override;
    void AfterSave(int32_t QuoteID, TkvyQDBHomePlanItem& PlanItem) override;

    // The key of a plan's loss-cost row: quote id and plan id, each left-justified.
    static std::string LossCostKey(int32_t QuoteID, int32_t PlanID);

protected:
    TCBTable* FOnTheFlyLC = nullptr;
};
