/*
 * Extends the homeowners table set for the dwelling fire line. The general row is read and written
 * with the dwelling columns in place of the homeowners ones, and the plan hooks that keep -999
 * exclusion flags do nothing. Each plan may own one row of LCOnFly.dbf, keyed by LossCostKey:
 * AfterLoad reads that row into the plan and sets its active flag, and AfterSave rewrites the row
 * while the flag is set and deletes it otherwise. Open, Close, corruption checks, delete, pack and
 * purge each pair the base set's work with the same step on the loss-cost table.
 */
#include "quotedb/Dfdb.h"

#include "foundation/GenRoutines.h"
#include "quotedb/Schema.h"
#include "tables/ColumnMap.h"
#include "tables/Cbdb.h"

namespace {
// The dwelling line's own columns of the general row.
const TColumnMap<TkvyQDBHomeBasicItem>& DwellingColumns() {
    using H = TkvyQDBHomeBasicItem;
    // Built once, on the first call. These columns replace HomeownersColumns for this line; the
    // columns both lines share are mapped by the base set's GeneralColumns.
    static const TColumn<H> columns[] = {
        Col<&H::FFairRentalValue>("FairRental"),    Col<&H::FVacant>("Vacant"),
        Col<&H::FUnderConstruction>("UnderConst"),  Col<&H::FMobileHome>("MobileHome"),
        Col<&H::FNonOwnerOccupied>("NonOwnrOcc"),   Col<&H::FDwellingEC>("Dwell_EC"),
        Col<&H::FDwellingVMM>("Dwell_VMM"),         Col<&H::FOtherStructuresEC>("OthStr_EC"),
        Col<&H::FOtherStructuresVMM>("OthStr_VMM"), Col<&H::FContentsEC>("Cont_EC"),
        Col<&H::FContentsVMM>("Cont_VMM"),          Col<&H::FFairRentalValueEC>("Fair_EC"),
        Col<&H::FFairRentalValueVMM>("Fair_VMM"),   Col<&H::FLossOfUseEC>("Loss_EC"),
        Col<&H::FLossOfUseVMM>("Loss_VMM"),
    };
    static const TColumnMap<H> map(SchemaLayout("HomeGen.DBF"), columns);
    return map;
}

// Loss costs entered by hand for one plan; the row's key columns (quote and plan id as
// text) are written beside the map.
const TColumnMap<TkvyQDBHomePlanItem>& LossCostColumns() {
    using P = TkvyQDBHomePlanItem;
    // Quote_ID and Plan_ID are not in the map, so a Read leaves the plan's ids alone and AfterSave
    // writes both keys itself.
    static const TColumn<P> columns[] = {
        Col<&P::FPropertyLC>("PropLC"),   Col<&P::FECLC>("ECLC"),          Col<&P::FVMMLC>("VMMLC"),
        Col<&P::FEndorsementLC>("EndLC"), Col<&P::FLiabilityLC>("LiabLC"), Col<&P::FLiabilityEdition>("LiabEdtn"),
    };
    static const TColumnMap<P> map(SchemaLayout("LCOnFly.dbf"), columns);
    return map;
}
}  // namespace

TDwellingFireQuoteDB::TDwellingFireQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : THomeQuoteDB(DB, QuotePath, DataPath) {
    FOnTheFlyLC = RegisterTable("LCOnFly.dbf");
}

// Example: QuoteID 42 and PlanID 3 give "42" padded to 10 characters followed by "3" padded to 6,
// 16 characters in all. DeleteLobSpecificData seeks only the first 10 characters to reach every
// plan of one quote.
std::string TDwellingFireQuoteDB::LossCostKey(int32_t QuoteID, int32_t PlanID) {
    return PadRight(std::to_string(QuoteID), 10) + PadRight(std::to_string(PlanID), 6);
}

// THomeQuoteDB::Open calls CheckCorruption through the virtual, so opening this set also checks
// LCOnFly.dbf before any table is opened.
void TDwellingFireQuoteDB::CheckCorruption() {
    THomeQuoteDB::CheckCorruption();
    CheckTable(FOnTheFlyLC, "Dwelling LC On The Fly Table");
}

void TDwellingFireQuoteDB::Open() {
    THomeQuoteDB::Open();
    FOnTheFlyLC->Open();
}

void TDwellingFireQuoteDB::Close() {
    THomeQuoteDB::Close();
    FOnTheFlyLC->Close();
}

void TDwellingFireQuoteDB::LoadGeneralExtras(TkvyQDBHomeBasicItem& h) { DwellingColumns().Read(*FHomeGeneral, h); }

void TDwellingFireQuoteDB::SaveGeneralExtras(TkvyQDBHomeBasicItem& h) { DwellingColumns().Write(*FHomeGeneral, h); }

// Left empty on purpose: this line keeps no -999 flags in User1 and User2. A loaded plan's
// exclusion flags keep their values, and a saved plan row gets nothing written there.
void TDwellingFireQuoteDB::MarkUserDefaults(TkvyQDBHomePlanItem&, TCBTable&) {}
void TDwellingFireQuoteDB::WriteUserDefaults(TkvyQDBHomePlanItem&) {}

void TDwellingFireQuoteDB::AfterLoad(int32_t QuoteID, TkvyQDBHomePlanItem& Plan) {
    TCBTable& T = *FOnTheFlyLC;
    // When the plan has no live row, FOnTheFlyLossCostsActive keeps the value it already had.
    if (!SeekLiveRow(T, LossCostKey(QuoteID, Plan.FPlanID), "ID_TAG")) return;
    LossCostColumns().Read(T, Plan);
    // Live loss costs are in use: a loaded quote saved unchanged keeps them.
    Plan.FOnTheFlyLossCostsActive = true;
}

void TDwellingFireQuoteDB::AfterSave(int32_t QuoteID, TkvyQDBHomePlanItem& Plan) {
    TCBTable& T = *FOnTheFlyLC;
    const std::string key = LossCostKey(QuoteID, Plan.FPlanID);
    if (Plan.FOnTheFlyLossCostsActive) {
        // A live row is rewritten; otherwise a row of this plan marked deleted is reused.
        if (!SeekLiveRow(T, key, "ID_TAG") && !T.Seek(key, "ID_TAG")) {
            // No row with this key exists, whether live or marked deleted.
            if (!T.AppendRecord()) throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
        } else if (!T.LockRecord()) {
            throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
        }
        {
            TTableUnlock unlock(T);
            T.SetStringField(std::to_string(QuoteID), "Quote_ID");
            T.SetStringField(std::to_string(Plan.FPlanID), "Plan_ID");
            LossCostColumns().Write(T, Plan);
            // Clears the deleted mark of a reused row, so that later seeks for live rows find it.
            T.Undelete();
            T.Flush();
        }
    } else {
        // Loops until no live row carries the key, so any duplicate rows of one plan are all
        // marked deleted.
        while (SeekLiveRow(T, key, "ID_TAG")) {
            if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
            TTableUnlock unlock(T);
            T.DeleteRecord();
            T.Flush();
        }
    }
}

void TDwellingFireQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    WithSetOpen(
        [&] {
            THomeQuoteDB::DeleteLobSpecificData(QuoteID);
            // The rows of every plan of the quote follow one another on the tag: quote id first.
            TCBTable& T = *FOnTheFlyLC;
            const std::string id = std::to_string(QuoteID);
            // Only the quote part of the key is sought. When no row is found there is nothing to
            // delete.
            if (!T.Seek(PadRight(id, 10), "ID_TAG")) return;
            // Rows already marked deleted are stepped past without locking. The loop stops at the
            // first row whose trimmed Quote_ID names another quote.
            while (!T.Eof() && Trim(T.GetStringField("Quote_ID")) == id) {
                if (!T.RecordDeleted()) {
                    if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
                    TTableUnlock unlock(T);
                    T.DeleteRecord();
                    T.Flush();
                }
                T.Next();
            }
        },
        true);
}

void TDwellingFireQuoteDB::PackAndReindex() {
    WithSetOpen(
        [&] {
            THomeQuoteDB::PackAndReindex();
            DB()->PackAndReindexTable(*FOnTheFlyLC);
        },
        true);
}

void TDwellingFireQuoteDB::PurgeAllData() {
    WithSetOpen(
        [&] {
            // The loss-cost table is emptied before the base purge and packed and reindexed after
            // it.
            FOnTheFlyLC->Zap();
            THomeQuoteDB::PurgeAllData();
            DB()->PackAndReindexTable(*FOnTheFlyLC);
        },
        true);
}
