/*
 * Declares the umbrella table set as one of the line-of-business quote sets, with static builders
 * of its row keys and protected helpers that save one record type at a time.
 */
#pragma once
// The personal umbrella table set: one table of typed records per quote (a territory
// record, plan records and coverage records).
#include "quotedb/Quotedbo.h"

class TUmbrellaQuoteDB : public TLOBSpecificQuoteDB {
public:
    TUmbrellaQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath);

    // This set checks nothing for corruption.
    void CheckCorruption() override {}
    void Open() override;
    void Close() override;
    void LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) override;
    void SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& QuoteData, bool New) override;
    void DeleteLobSpecificData(int32_t QuoteID) override;
    void PackAndReindex() override;
    void PurgeAllData() override;

    // Public and static so the keys can be built without an instance.
    static std::string TypeKey(int32_t QuoteID, int32_t Type);
    static std::string FullKey(int32_t QuoteID, const TkvyQDBUmbrellaRecordItem& Item);

protected:
    void DeleteType(int32_t QuoteID, int32_t Type);
    void WriteRecord(int32_t QuoteID, const TkvyQDBUmbrellaRecordItem& Item);
    void SaveItems(int32_t QuoteID, int32_t Type, const std::vector<TkvyQDBUmbrellaRecordItem*>& Items, bool New);

    // Set by the constructor from RegisterTable; every method dereferences it.
    TCBTable* FUmbTable = nullptr;
};
