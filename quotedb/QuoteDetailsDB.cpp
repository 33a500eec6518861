/*
 * Loads and saves a quote's detail items through the saved-list base class, mapping each item's
 * type and value to the TYPE and Value columns of QtItems.dbf. The column map is built once, on
 * first use, and is shared by reading and writing.
 */
#include "quotedb/QuoteDetailsDB.h"

#include "foundation/GenRoutines.h"
#include "quotedb/Schema.h"
#include "tables/ColumnMap.h"

TQuoteItemsQuoteDB::TQuoteItemsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TSavedListQuoteDB(DB, QuotePath, DataPath, "QtItems.dbf", "QtItems Table") {}

namespace {
const TColumnMap<TkvyQDBQuoteItem>& QuoteItemColumns() {
    using Q = TkvyQDBQuoteItem;
    static const TColumn<Q> columns[] = {
        Col<&Q::FItemType>("TYPE"),
        Col<&Q::FValue>("Value"),
    };
    static const TColumnMap<Q> map(SchemaLayout("QtItems.dbf"), columns);
    return map;
}

void WriteQuoteItem(TCBTable& T, TkvyQDBQuoteItem& q) { QuoteItemColumns().Write(T, q); }
}  // namespace

void TQuoteItemsQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    // When FSavedList is null, loading adds no items and leaves Data as it was.
    if (!FSavedList) return;
    ReadList(*FSavedList, QuoteID, [&](TCBTable& T) {
        auto item = std::make_unique<TkvyQDBQuoteItem>();
        QuoteItemColumns().Read(T, *item);
        Data.AddQuoteItem(std::move(item));
    });
}

// The New flag is not used; SaveList receives the item count and an index accessor.
void TQuoteItemsQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool) {
    auto item = [&](int i) { return Data.GetQuoteItemByIndex(i); };
    SaveList(QuoteID, Data.QuoteItemsCount(), item, WriteQuoteItem);
}
