#pragma once
// The answers of an online submission for a quote (SubData2.dbf; the older SubData.dbf is
// read when the newer table holds nothing for the quote). Serves every line.
#include <memory>

#include "quotedb/Quotedbo.h"
#include "quotedb/dbListItems.h"

using TSavedSubmissions = TOrderedSavedList;

class TSubmissionsQuoteDB : public TLOBSpecificQuoteDB {
public:
    TSubmissionsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);
    ~TSubmissionsQuoteDB() override;

    bool NoTable() const { return !FSubmissions; }

    void CheckCorruption() override;
    void Open() override;
    void Close() override;
    void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) override;
    void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) override;
    void DeleteLobSpecificData(int32_t QuoteID) override;
    void PackAndReindex() override;
    void PurgeAllData() override;

protected:
    std::vector<TCBTable*> SetTables() const override;

    std::unique_ptr<TSavedSubmissions> FSubmissions_Prior;
    std::unique_ptr<TSavedSubmissions> FSubmissions;
};
