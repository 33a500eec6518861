/*
 * Keeps a quote's umbrella details as rows of one table, each keyed by quote id, a record type (0
 * territory, 1 plan, 2 coverage) and, for plan and coverage rows, plan id, data id and index.
 * Loading finds the live territory row first and fails without it, then walks the live rows of
 * types 1 and 2 into the quote data. Saving writes the territory row, then, for each item type,
 * marks every live row of that type deleted and writes each item again. A row whose full key is
 * still there is undeleted and reused unless the quote is new. WriteRecord expects its caller to
 * have positioned and locked the row.
 */
#include "quotedb/UmbDB.h"

#include "quotedb/Schema.h"
#include "tables/ColumnMap.h"
#include "tables/Cbdb.h"

namespace {
// Left-pads the decimal value to width w so keys line up column by column; TypeKey is 10 + 2 = 12
// characters and FullKey adds 6 + 6 + 3 for 27.
std::string R(int32_t v, int w) { return PadLeft(std::to_string(v), w); }

// A record's columns; the quote id is the set's key and the premium, which is not kept in
// memory, is written from its accessor beside the map.
const TColumnMap<TkvyQDBUmbrellaRecordItem>& RecordColumns() {
    using U = TkvyQDBUmbrellaRecordItem;
    static const TColumn<U> columns[] = {
        Col<&U::FItemType>("Type"), Col<&U::FPlanID>("PlanID"), Col<&U::FDataID>("ID"),   Col<&U::FDataIndex>("Index"),
        Col<&U::FData1>("Data1"),   Col<&U::FData2>("Data2"),   Col<&U::FData3>("Data3"),
    };
    // Built once, on the first call, from the table's schema layout and the column list above.
    static const TColumnMap<U> map(SchemaLayout("UmbStore.dbf"), columns);
    return map;
}
}  // namespace

TUmbrellaQuoteDB::TUmbrellaQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
    FUmbTable = RegisterTable("UmbStore.dbf");
}

// TypeKey is the leading part of FullKey, so a Seek then SeekNext on tag Find_Type with it walks
// every row of one type of one quote.
std::string TUmbrellaQuoteDB::TypeKey(int32_t QuoteID, int32_t Type) { return R(QuoteID, 10) + R(Type, 2); }

std::string TUmbrellaQuoteDB::FullKey(int32_t QuoteID, const TkvyQDBUmbrellaRecordItem& i) {
    return TypeKey(QuoteID, i.FItemType) + R(i.FPlanID, 6) + R(i.FDataID, 6) + R(i.FDataIndex, 3);
}

void TUmbrellaQuoteDB::Open() {
    FUmbTable->Open();
    FDBOpen = true;
}

void TUmbrellaQuoteDB::Close() {
    FUmbTable->Close();
    FDBOpen = false;
}

void TUmbrellaQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    TCBTable& T = *FUmbTable;
    // A missing territory row stops the load before any plan or coverage row is read.
    if (!SeekLiveRow(T, TypeKey(QuoteID, 0), "Find_Type"))
        throw EQuoteDBError("City ID for Umbrella quote not found in database on load quote: no row of " +
                            T.ResolvedFileName() + " carries quote id " + std::to_string(QuoteID) +
                            ". When another program changed this quote's id, its detail rows are still keyed to the "
                            "old id: give the quote its old id back, or restore the folder from a backup.");
    // The territory row (type 0) holds the city id in Data1 and nothing else of note.
    TkvyQDBUmbrellaRecordItem territory;
    RecordColumns().Read(T, territory);
    Data.FUmbrellaTerritory = territory.FData1;
    for (int32_t type : {1, 2}) {
        const std::string key = TypeKey(QuoteID, type);
        for (bool on = T.Seek(key, "Find_Type"); on; on = T.SeekNext(key)) {
            // Deleting only marks rows, so marked rows still turn up in the walk and are passed
            // over.
            if (T.RecordDeleted()) continue;
            auto item = std::make_unique<TkvyQDBUmbrellaRecordItem>();
            RecordColumns().Read(T, *item);
            // The quote data takes ownership of each item.
            if (type == 1)
                Data.AddUmbrellaPlanItem(std::move(item));
            else
                Data.AddUmbrellaCoverageItem(std::move(item));
        }
    }
}

void TUmbrellaQuoteDB::DeleteType(int32_t QuoteID, int32_t Type) {
    TCBTable& T = *FUmbTable;
    const std::string key = TypeKey(QuoteID, Type);
    for (bool on = T.Seek(key, "Find_Type"); on; on = T.SeekNext(key)) {
        if (T.RecordDeleted()) continue;
        // One row locked elsewhere stops the pass with the rows before it already deleted.
        if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
        TTableUnlock unlock(T);
        T.DeleteRecord();
        T.Flush();
    }
}

// Writes the current row (locked by the caller) as the record of Item.
void TUmbrellaQuoteDB::WriteRecord(int32_t QuoteID, const TkvyQDBUmbrellaRecordItem& i) {
    TCBTable& T = *FUmbTable;
    {
        TTableUnlock unlock(T);
        // A reused row was marked deleted by DeleteType just before, so it must be undeleted here.
        T.Undelete();
        // The quote id and the premium are not among RecordColumns, so they are set on their own.
        T.SetIntegerField(QuoteID, "QuoteID");
        RecordColumns().Write(T, i);
        T.SetIntegerField(i.Premium(), "Premium");
        T.Flush();
    }
}

void TUmbrellaQuoteDB::SaveItems(int32_t QuoteID, int32_t Type, const std::vector<TkvyQDBUmbrellaRecordItem*>& Items,
                                 bool New) {
    TCBTable& T = *FUmbTable;
    // Every live row of the type goes first; rows that are not reused below stay deleted.
    DeleteType(QuoteID, Type);
    for (TkvyQDBUmbrellaRecordItem* item : Items) {
        // A record whose full key is unchanged is reused in place (undeleted).
        const std::string key = FullKey(QuoteID, *item);
        // A new quote never looks for an old row and always appends one.
        if (New || !T.Seek(key, "Find_Full")) {
            if (!T.AppendRecord()) throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
        } else if (!T.LockRecord()) {
            throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
        }
        WriteRecord(QuoteID, *item);
    }
}

void TUmbrellaQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool New) {
    TCBTable& T = *FUmbTable;
    TkvyQDBUmbrellaRecordItem territory;
    territory.FData1 = Data.FUmbrellaTerritory;
    // A new quote's id may meet a record that a deleted quote left: it is reused.
    const bool found = SeekLiveRow(T, TypeKey(QuoteID, 0), "Find_Type");
    // An existing quote must already have its territory row; a new one reuses a row if it finds
    // one, else appends.
    if (!New && !found) throw EQuoteDBError("Prior City ID Record for quote not found in database on save quote.");
    if (found) {
        if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
    } else if (!T.AppendRecord()) {
        throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
    }
    WriteRecord(QuoteID, territory);

    std::vector<TkvyQDBUmbrellaRecordItem*> plans, covs;
    // Only pointers are gathered; the quote data keeps ownership of the items.
    for (int i = 0; i < Data.UmbrellaPlanCount(); ++i) plans.push_back(Data.GetUmbrellaPlanItemByIndex(i));
    for (int i = 0; i < Data.UmbrellaCoverageCount(); ++i) covs.push_back(Data.GetUmbrellaCoverageItemByIndex(i));
    SaveItems(QuoteID, 1, plans, New);
    SaveItems(QuoteID, 2, covs, New);
}

void TUmbrellaQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    // Plan and coverage rows go before the territory row.
    DeleteType(QuoteID, 1);
    DeleteType(QuoteID, 2);
    DeleteType(QuoteID, 0);
}

void TUmbrellaQuoteDB::PackAndReindex() {
    WithSetOpen([&] { DB()->PackAndReindexTable(*FUmbTable); }, true);
}

void TUmbrellaQuoteDB::PurgeAllData() {
    WithSetOpen(
        [&] {
            // Zap empties the table, then the pack and reindex rebuild it.
            FUmbTable->Zap();
            DB()->PackAndReindexTable(*FUmbTable);
        },
        true);
}
