/*
 * Loads and saves the submission answers of a quote through the saved-list base, and reads the
 * older table only when the newer one gives no rows for the quote. The older table is attached
 * only when its file exists, and Open and Close reach it after the base. Both tables are read with
 * one column map bound to the newer table's layout. Saving hands only the quote's items and the
 * write routine to SaveList.
 */
#include "quotedb/SubmissionsDB.h"

#include "foundation/GenRoutines.h"
#include "quotedb/Schema.h"
#include "tables/ColumnMap.h"

TSubmissionsQuoteDB::TSubmissionsQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TSavedListQuoteDB(DB, QuotePath, DataPath, "SubData2.dbf", "Submissions Table") {
    // The prior table exists only when its file does, so every later use checks FSubmissions_Prior
    // for null.
    if (TableFileExists("SubData.dbf"))
        FSubmissions_Prior = std::make_unique<TSavedSubmissions>(DB, QuoteDBPath(), "SubData.dbf");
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
// The current and the prior submissions tables share one layout; "NUM" is the list's.
const TColumnMap<TkvyQDBSubmissionsItem>& SubmissionColumns() {
    using S = TkvyQDBSubmissionsItem;
    static const TColumn<S> columns[] = {
        Col<&S::FCategory>("CATEGORY"), Col<&S::FGroupNum>("GROUPNUM"), Col<&S::FFieldID>("FIELDID"),
        Col<&S::FCode>("CODE"),         Col<&S::FDescription>("Value"),
    };
    // Built once, on first use. SchemaLayout throws std::logic_error when the catalog has no
    // SubData2.dbf, so a catalog mistake shows up at the first load or save.
    static const TColumnMap<S> map(SchemaLayout("SubData2.dbf"), columns);
    return map;
}

void ReadSubmission(TCBTable& T, TkvyQDBQuoteData& Data) {
    auto item = std::make_unique<TkvyQDBSubmissionsItem>();
    SubmissionColumns().Read(T, *item);
    Data.AddSubmissionsItem(std::move(item));
}

void WriteSubmission(TCBTable& T, TkvyQDBSubmissionsItem& s) { SubmissionColumns().Write(T, s); }
}  // namespace

void TSubmissionsQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    auto read = [&](TCBTable& T) { ReadSubmission(T, Data); };
    const int n = FSavedList ? ReadList(*FSavedList, QuoteID, read) : 0;
    // The prior table is read only when the current one gave zero rows. With 3 current rows and 5
    // prior rows, the quote gets just the 3.
    if (n == 0 && FSubmissions_Prior) ReadList(*FSubmissions_Prior, QuoteID, read);
}

void TSubmissionsQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool) {
    auto item = [&](int i) { return Data.GetSubmissionsItemByIndex(i); };
    SaveList(QuoteID, Data.SubmissionsCount(), item, WriteSubmission);
}

std::vector<TCBTable*> TSubmissionsQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    // The prior table, when present, comes before the base's tables.
    if (FSubmissions_Prior) tables.push_back(FSubmissions_Prior->Table());
    for (TCBTable* t : TSavedListQuoteDB::SetTables()) tables.push_back(t);
    return tables;
}
