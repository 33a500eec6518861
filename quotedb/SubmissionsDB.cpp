#include "quotedb/SubmissionsDB.h"

#include "foundation/GenRoutines.h"

TSubmissionsQuoteDB::TSubmissionsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TSavedListQuoteDB(DB, QuotePath, DataPath, "SubData2.dbf", "Submissions Table") {
    if (TableFileExists("SubData.dbf"))
        FSubmissions_Prior = std::make_unique<TSavedSubmissions>(DB, FQuoteDBPath, "SubData.dbf");
}

void TSubmissionsQuoteDB::Open() {
    TSavedListQuoteDB::Open();
    if (FSubmissions_Prior) FSubmissions_Prior->Open();
}

void TSubmissionsQuoteDB::Close() {
    TSavedListQuoteDB::Close();
    if (FSubmissions_Prior) FSubmissions_Prior->Close();
}

namespace {
void ReadSubmission(TCBTable& T, TkvyQDBQuoteData& Data) {
    auto item = std::make_unique<TkvyQDBSubmissionsItem>();
    item->FCategory = Trim(T.GetStringField("CATEGORY"));
    item->FGroupNum = T.GetIntegerField("GROUPNUM");
    item->FFieldID = T.GetIntegerField("FIELDID");
    item->FCode = Trim(T.GetStringField("CODE"));
    item->FDescription = Trim(T.GetStringField("Value"));
    Data.AddSubmissionsItem(std::move(item));
}

void WriteSubmission(TCBTable& T, TkvyQDBSubmissionsItem& s) {
    T.SetStringField(s.FCategory, "CATEGORY");
    T.SetIntegerField(s.FGroupNum, "GROUPNUM");
    T.SetIntegerField(s.FFieldID, "FIELDID");
    T.SetStringField(s.FCode, "CODE");
    T.SetStringField(s.FDescription, "Value");
}
}  // namespace

void TSubmissionsQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    auto read = [&](TCBTable& T) { ReadSubmission(T, Data); };
    const int n = FSavedList ? ReadList(*FSavedList, QuoteID, read) : 0;
    if (n == 0 && FSubmissions_Prior) ReadList(*FSubmissions_Prior, QuoteID, read);
}

void TSubmissionsQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool) {
    auto item = [&](int i) { return Data.GetSubmissionsItemByIndex(i); };
    SaveList(QuoteID, Data.SubmissionsCount(), item, WriteSubmission);
}

std::vector<TCBTable*> TSubmissionsQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    if (FSubmissions_Prior) tables.push_back(FSubmissions_Prior->Table());
    for (TCBTable* t : TSavedListQuoteDB::SetTables()) tables.push_back(t);
    return tables;
}
