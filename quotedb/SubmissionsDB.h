#pragma once
// The answers of an online submission for a quote (SubData2.dbf; the older SubData.dbf is
// read when the newer table holds nothing for the quote). Serves every line.
#include <memory>

#include "quotedb/SavedListQuoteDB.h"

using TSavedSubmissions = TOrderedSavedList;

class TSubmissionsQuoteDB : public TSavedListQuoteDB {
public:
    TSubmissionsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);

    void Open() override;
    void Close() override;
    void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) override;
    void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) override;

protected:
    std::vector<TCBTable*> SetTables() const override;

    // The older table, only ever read; nullptr when the folder has none.
    std::unique_ptr<TSavedSubmissions> FSubmissions_Prior;
};
