#pragma once
// Typed quote detail values of a quote (QtItems.dbf, optional). Serves every line.
#include "quotedb/SavedListQuoteDB.h"

using TSavedQuoteItems = TOrderedSavedList;

class TQuoteItemsQuoteDB : public TSavedListQuoteDB {
public:
    TQuoteItemsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);

    void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) override;
    void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) override;
};
