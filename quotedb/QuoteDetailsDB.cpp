#include "quotedb/QuoteDetailsDB.h"

#include "foundation/GenRoutines.h"

TQuoteItemsQuoteDB::TQuoteItemsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TSavedListQuoteDB(DB, QuotePath, DataPath, "QtItems.dbf", "QtItems Table") {}

namespace {
void WriteQuoteItem(TCBTable& T, TkvyQDBQuoteItem& q) {
    T.SetIntegerField(q.FItemType, "TYPE");
    T.SetStringField(q.FValue, "Value");
}
}  // namespace

void TQuoteItemsQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    if (!FSavedList) return;
    ReadList(*FSavedList, QuoteID, [&](TCBTable& T) {
        auto item = std::make_unique<TkvyQDBQuoteItem>();
        item->FItemType = T.GetIntegerField("TYPE");
        item->FValue = Trim(T.GetStringField("Value"));
        Data.AddQuoteItem(std::move(item));
    });
}

void TQuoteItemsQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool) {
    auto item = [&](int i) { return Data.GetQuoteItemByIndex(i); };
    SaveList(QuoteID, Data.QuoteItemsCount(), item, WriteQuoteItem);
}
