#pragma once
// The homeowners table set: general data, plans, endorsements, scheduled property, alarms,
// user endorsements and prior losses of a quote. The dwelling fire set builds on it through
// the virtual hooks.
#include "quotedb/Quotedbo.h"

class THomeQuoteDB : public TLOBSpecificQuoteDB {
public:
    THomeQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);
    ~THomeQuoteDB() override;

    void CheckCorruption() override;
    void Open() override;
    void Close() override;
    void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) override;
    void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) override;
    void DeleteLobSpecificData(int32_t QuoteID) override;
    void PackAndReindex() override;
    void PurgeAllData() override;

    virtual void LoadGeneral(int32_t QuoteID, TkvyQDBQuoteData& QuoteData);
    virtual void LoadGeneralExtras(TkvyQDBHomeBasicItem& HomeInfo);
    virtual void MarkUserDefaults(TkvyQDBHomePlanItem& PlanItem, TCBTable& PlanRow);
    virtual void AfterLoad(int32_t QuoteID, TkvyQDBHomePlanItem& PlanItem);
    virtual void SaveGeneral(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New);
    virtual void SaveGeneralExtras(TkvyQDBHomeBasicItem& HomeInfo);
    virtual void WriteUserDefaults(TkvyQDBHomePlanItem& PlanItem);
    virtual void AfterSave(int32_t QuoteID, TkvyQDBHomePlanItem& PlanItem);

protected:
    // The quote id as the "ID_TAG" tags seek it.
    static std::string QuoteKey(int32_t QuoteID);
    // Marks deleted every row of the quote (IdField holds the quote id).
    void DeleteQuoteRows(TCBTable* Table, const std::string& IdField, int32_t QuoteID);
    // Calls Row for every live row of the quote, in index order.
    template <class F>
    void ForEachQuoteRow(TCBTable& Table, const std::string& IdField, int32_t QuoteID, F&& Row);
    std::vector<TCBTable*> AllTables() const;

    TCBTable* FHomeGeneral = nullptr;
    TCBTable* FHomeSuppGeneral = nullptr;
    TCBTable* FHomeEndorsements = nullptr;
    TCBTable* FHomeLosses = nullptr;
    TCBTable* FHomeSchedule = nullptr;
    TCBTable* FHomeAlarms = nullptr;
    TCBTable* FHomeUserEnds = nullptr;
};
