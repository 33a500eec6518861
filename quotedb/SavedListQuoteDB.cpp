/*
 * Wraps the line-specific quote database base class around one optional ordered saved-list table.
 * The constructor makes the list only when its table file exists, and every method after that
 * checks FSavedList first and does nothing without it. Open runs the corruption check before the
 * table opens, and the pack/reindex and purge steps are passed to WithSetOpen as lambdas.
 */
#include "quotedb/SavedListQuoteDB.h"

#include <utility>

#include "tables/Cbdb.h"

TSavedListQuoteDB::TSavedListQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath,
                                     const std::string& TableFile, std::string Caption)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath), FCaption(std::move(Caption)) {
    // QuoteDBPath() comes from the base class, which the initializer list has already built, so it
    // can be used here to place the list's table.
    if (TableFileExists(TableFile)) FSavedList = std::make_unique<TOrderedSavedList>(DB, QuoteDBPath(), TableFile);
}

TSavedListQuoteDB::~TSavedListQuoteDB() = default;

void TSavedListQuoteDB::CheckCorruption() {
    if (FSavedList) CheckTable(FSavedList->Table(), FCaption);
}

void TSavedListQuoteDB::Open() {
    CheckCorruption();
    if (FSavedList) FSavedList->Open();
}

void TSavedListQuoteDB::Close() {
    if (FSavedList) FSavedList->Close();
}

void TSavedListQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    if (FSavedList) FSavedList->EmptyList(QuoteID);
}

void TSavedListQuoteDB::PackAndReindex() {
    if (!FSavedList) return;
    WithSetOpen([&] { DB()->PackAndReindexTable(*FSavedList->Table()); });
}

void TSavedListQuoteDB::PurgeAllData() {
    if (!FSavedList) return;
    WithSetOpen([&] { FSavedList->Table()->Zap(); });
}

std::vector<TCBTable*> TSavedListQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    if (FSavedList) tables.push_back(FSavedList->Table());
    return tables;
}
