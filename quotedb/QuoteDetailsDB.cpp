#include "quotedb/QuoteDetailsDB.h"

#include "foundation/GenRoutines.h"

TQuoteItemsQuoteDB::TQuoteItemsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
    if (TableFileExists("QtItems.dbf"))
        FQuoteItems = std::make_unique<TSavedQuoteItems>(DB, FQuoteDBPath, "QtItems.dbf");
}

TQuoteItemsQuoteDB::~TQuoteItemsQuoteDB() = default;

void TQuoteItemsQuoteDB::CheckCorruption() {
    if (FQuoteItems) CheckTable(FQuoteItems->Table(), "QtItems Table");
}

void TQuoteItemsQuoteDB::Open() {
    if (!FQuoteItems) return;
    CheckCorruption();
    FQuoteItems->Open();
}

void TQuoteItemsQuoteDB::Close() {
    if (FQuoteItems) FQuoteItems->Close();
}

void TQuoteItemsQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    if (!FQuoteItems) return;
    FQuoteItems->SeekList(QuoteID);
    while (!FQuoteItems->EndOfList()) {
        TCBTable& T = FQuoteItems->T();
        auto item = std::make_unique<TkvyQDBQuoteItem>();
        item->FItemType = T.GetIntegerField("TYPE");
        item->FValue = Trim(T.GetStringField("Value"));
        Data.AddQuoteItem(std::move(item));
        FQuoteItems->NextItem();
    }
}

void TQuoteItemsQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool) {
    if (!FQuoteItems) return;
    std::vector<TkvyQDBQuoteItem*> items;
    for (int i = 0; i < Data.QuoteItemsCount(); ++i) items.push_back(Data.GetQuoteItemByIndex(i));
    WriteSavedList(*FQuoteItems, QuoteID, items, [](TCBTable& T, TkvyQDBQuoteItem& q) {
        T.SetIntegerField(q.FItemType, "TYPE");
        T.SetStringField(q.FValue, "Value");
    });
}

void TQuoteItemsQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    if (FQuoteItems) FQuoteItems->EmptyList(QuoteID);
}

void TQuoteItemsQuoteDB::PackAndReindex() {
    if (!FQuoteItems) return;
    WithSetOpen([&] { FoDB->PackAndReindexTable(*FQuoteItems->Table()); });
}

void TQuoteItemsQuoteDB::PurgeAllData() {
    if (!FQuoteItems) return;
    WithSetOpen([&] { FQuoteItems->Table()->Zap(); });
}

std::vector<TCBTable*> TQuoteItemsQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    if (FQuoteItems) tables.push_back(FQuoteItems->Table());
    return tables;
}
