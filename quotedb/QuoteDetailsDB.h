#pragma once
// Typed quote detail values of a quote (QtItems.dbf, optional). Serves every line.
#include <memory>

#include "quotedb/Quotedbo.h"
#include "quotedb/dbListItems.h"

using TSavedQuoteItems = TOrderedSavedList;

class TQuoteItemsQuoteDB : public TLOBSpecificQuoteDB {
public:
    TQuoteItemsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);
    ~TQuoteItemsQuoteDB() override;

    bool NoTable() const { return !FQuoteItems; }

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

    std::unique_ptr<TSavedQuoteItems> FQuoteItems;
};
