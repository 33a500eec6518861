#include "quotedb/SubmissionsDB.h"

#include "foundation/GenRoutines.h"

TSubmissionsQuoteDB::TSubmissionsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
    if (TableFileExists("SubData.dbf"))
        FSubmissions_Prior = std::make_unique<TSavedSubmissions>(DB, FQuoteDBPath, "SubData.dbf");
    if (TableFileExists("SubData2.dbf"))
        FSubmissions = std::make_unique<TSavedSubmissions>(DB, FQuoteDBPath, "SubData2.dbf");
}

TSubmissionsQuoteDB::~TSubmissionsQuoteDB() = default;

void TSubmissionsQuoteDB::CheckCorruption() {
    if (FSubmissions) CheckTable(FSubmissions->Table(), "Submissions Table");
}

void TSubmissionsQuoteDB::Open() {
    CheckCorruption();
    if (FSubmissions) FSubmissions->Open();
    if (FSubmissions_Prior) FSubmissions_Prior->Open();
}

void TSubmissionsQuoteDB::Close() {
    if (FSubmissions) FSubmissions->Close();
    if (FSubmissions_Prior) FSubmissions_Prior->Close();
}

namespace {
int ReadSubmissions(TSavedList& List, int32_t QuoteID, TkvyQDBQuoteData& Data) {
    int n = 0;
    List.SeekList(QuoteID);
    while (!List.EndOfList()) {
        TCBTable& T = List.T();
        auto item = std::make_unique<TkvyQDBSubmissionsItem>();
        item->FCategory = Trim(T.GetStringField("CATEGORY"));
        item->FGroupNum = T.GetIntegerField("GROUPNUM");
        item->FFieldID = T.GetIntegerField("FIELDID");
        item->FCode = Trim(T.GetStringField("CODE"));
        item->FDescription = Trim(T.GetStringField("Value"));
        Data.AddSubmissionsItem(std::move(item));
        ++n;
        List.NextItem();
    }
    return n;
}
}  // namespace

void TSubmissionsQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    int n = FSubmissions ? ReadSubmissions(*FSubmissions, QuoteID, Data) : 0;
    if (n == 0 && FSubmissions_Prior) ReadSubmissions(*FSubmissions_Prior, QuoteID, Data);
}

void TSubmissionsQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool) {
    if (!FSubmissions) return;
    std::vector<TkvyQDBSubmissionsItem*> items;
    for (int i = 0; i < Data.SubmissionsCount(); ++i) items.push_back(Data.GetSubmissionsItemByIndex(i));
    WriteSavedList(*FSubmissions, QuoteID, items, [](TCBTable& T, TkvyQDBSubmissionsItem& s) {
        T.SetStringField(s.FCategory, "CATEGORY");
        T.SetIntegerField(s.FGroupNum, "GROUPNUM");
        T.SetIntegerField(s.FFieldID, "FIELDID");
        T.SetStringField(s.FCode, "CODE");
        T.SetStringField(s.FDescription, "Value");
    });
}

void TSubmissionsQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    if (FSubmissions) FSubmissions->EmptyList(QuoteID);
}

void TSubmissionsQuoteDB::PackAndReindex() {
    if (!FSubmissions) return;
    WithSetOpen([&] { FoDB->PackAndReindexTable(*FSubmissions->Table()); });
}

void TSubmissionsQuoteDB::PurgeAllData() {
    if (!FSubmissions) return;
    WithSetOpen([&] { FSubmissions->Table()->Zap(); });
}

std::vector<TCBTable*> TSubmissionsQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    if (FSubmissions_Prior) tables.push_back(FSubmissions_Prior->Table());
    if (FSubmissions) tables.push_back(FSubmissions->Table());
    return tables;
}
