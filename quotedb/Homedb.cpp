/*
 * Stores and restores the line-specific part of a home quote: one required general row, one
 * optional supplement row, and child rows for plans and endorsements, schedules, alarms, user
 * endorsements and losses, all keyed by quote id. Static column maps tie each table's columns to
 * members of its record. Load walks each table's live rows for the quote through ForEachQuoteRow.
 * Save rewrites the general and supplement rows in place, then marks every child row of the quote
 * deleted and appends fresh ones. Virtual hooks (general extras, user defaults, AfterLoad,
 * AfterSave) let a derived set such as the dwelling one change the general columns and attach
 * per-plan data.
 */
#include "quotedb/Homedb.h"

#include "foundation/GenRoutines.h"
#include "quotedb/Schema.h"
#include "tables/ColumnMap.h"
#include "tables/Cbdb.h"

namespace {

// The columns of each row that hold one member of its record. The quote id column of every
// table is the set's key: the maps of the records that keep it (plans, endorsements, losses:
// the save sets it to the quote being saved) name it; the general, supplement, schedule,
// alarm and user endorsement rows are written from the quote being saved beside the maps,
// as those records keep it unchanged through a save.

using TBasic = TkvyQDBHomeBasicItem;

// Columns of the general row that both lines keep; each line adds its own (see
// HomeownersColumns and the dwelling set).
const TColumnMap<TBasic>& GeneralColumns() {
    using H = TBasic;
    // Built once, on the first call, and shared by load and save. QuoteID is kept out of the map
    // and written separately by SaveGeneral.
    static const TColumn<H> columns[] = {
        Col<&H::FFormType>("HO_Form"),
        Col<&H::FYearBuilt>("Year"),
        Col<&H::FConstruction>("ConstType"),
        Col<&H::FFamilies>("Families"),
        Col<&H::FUnits>("Units"),
        Col<&H::FProtectionType>("Prot_Class"),
        Col<&H::FOccupancy>("Occupancy"),
        Col<&H::FTownhouse>("Townhouse"),
        Col<&H::FDwelling>("Cov_A"),
        Col<&H::FOtherStructures>("Cov_B"),
        Col<&H::FContents>("Cov_C"),
        Col<&H::FLossofUse>("Cov_D"),
        Col<&H::FLiability>("Cov_E"),
        Col<&H::FMedPay>("Cov_F"),
        Col<&H::FAllPerilsDeductible>("Deduct"),
        Col<&H::FWindHailDeductible>("WindHail"),
        Col<&H::F250TheftDeductible>("NFuture4"),
        Col<&H::FAlarmCredit>("Alarm"),
        Col<&H::FLossFreeYears>("Loss_Free"),
        Col<&H::FInflationGuard>("Inflation"),
        Col<&H::FDwellingAddress>("CFuture4"),
        Col<&H::FRateCity>("Rate_City"),
        Col<&H::FRateZipCode>("RateZip"),
        Col<&H::FCoastalDistance>("NFuture5"),
        Col<&H::FActualDTC>("LFuture2"),
    };
    static const TColumnMap<H> map(SchemaLayout("HomeGen.DBF"), columns);
    return map;
}

// Used only through the virtual LoadGeneralExtras and SaveGeneralExtras, which a derived set may
// replace with its own columns.
const TColumnMap<TBasic>& HomeownersColumns() {
    using H = TBasic;
    static const TColumn<H> columns[] = {
        Col<&H::FReplacementCostType>("Rep_Cost"),
        Col<&H::FNonSmoker>("Non_Smoker"),
        Col<&H::FSeniorCitizen>("Senior"),
        Col<&H::FSpecialCoverage>("SpecialCov"),
        Col<&H::FHomeSafe>("HomeSafe"),
        Col<&H::FSuburbanRatingAction>("LFuture1"),
    };
    static const TColumnMap<H> map(SchemaLayout("HomeGen.DBF"), columns);
    return map;
}

// Losses per year (1 = last year) live in an array of the record.
template <int Year>
int32_t Losses(const TBasic& h) {
    // Adapts the loss-count array to a getter and setter pair, so that Year 1 to 5 map to columns
    // LYR1 to LYR5.
    return h.GetNumOfLosses(Year);
}
template <int Year>
void SetLosses(TBasic& h, int32_t Value) {
    h.SetNumOfLosses(Year, Value);
}

const TColumnMap<TBasic>& SupplementColumns() {
    using H = TBasic;
    static const TColumn<H> columns[] = {
        Col<&H::FDwellArea>("AREA"),
        Col<&H::FNumberOfStories>("STORIES"),
        Col<&H::FNumberofMortgagees>("MORTGAGEES"),
        Col<&H::FPools>("POOLS"),
        Col<&H::FDogs>("DOGS"),
        Col<&H::FPrimaryHeatCd>("P_HEAT"),
        Col<&H::FPrimaryHeatYear>("PHEAT_YEAR"),
        Col<&H::FSupplimentaryHeatCd>("S_HEAT"),
        Col<&H::FSupplimentaryHeatYear>("SHEAT_YEAR"),
        Col<&H::FPlumbingTypeCd>("PLUMBING"),
        Col<&H::FPlumbingYear>("PLUMB_YEAR"),
        Col<&H::FWiringTypeCd>("WIRING"),
        Col<&H::FWiringYear>("WIRE_YEAR"),
        Col<&H::FRoofTypeCd>("ROOF"),
        Col<&H::FRoofYear>("ROOF_YEAR"),
        Col<&H::FOilTankLocationCd>("OIL_TANK"),
        Col<&H::FOilTankInstallYear>("OIL_YEAR"),
        Col<&H::FHasNoLosses>("NO_LOSSES"),
        Col<&Losses<1>, &SetLosses<1>>("LYR1"),
        Col<&Losses<2>, &SetLosses<2>>("LYR2"),
        Col<&Losses<3>, &SetLosses<3>>("LYR3"),
        Col<&Losses<4>, &SetLosses<4>>("LYR4"),
        Col<&Losses<5>, &SetLosses<5>>("LYR5"),
        Col<&H::FReplaceCostDwell>("RPLCOSTA"),
        Col<&H::FReplaceCostC>("RPLCOSTC"),
        Col<&H::FSAAI50Percent>("SAAI50"),
        Col<&H::FSAAI25Percent>("SAAI25"),
    };
    static const TColumnMap<H> map(SchemaLayout("Supp_HomeGen.dbf"), columns);
    return map;
}

// A plan is an endorsement row with End_ID -1; its premium, and the user defaults that the
// homeowners set keeps in User1 and User2, are written beside the map.
const TColumnMap<TkvyQDBHomePlanItem>& PlanColumns() {
    using P = TkvyQDBHomePlanItem;
    // Cust_Num is in the map, so the save must set FQuoteID before writing. End_ID is left out:
    // reading keeps the record's value, and writing stores -1 beside the map.
    static const TColumn<P> columns[] = {
        Col<&P::FQuoteID>("Cust_Num"),
        Col<&P::FPlanID>("Plan_ID"),
        Col<&P::FTerritory>("User3"),
        Col<&P::FProtectionClass>("User4"),
        Col<&P::FUserProtectionClass>("User5"),
        Col<&P::FOtherStructures>("User6"),
        Col<&P::FContents>("User7"),
        Col<&P::FLossofUse>("User8"),
        Col<&P::FCoQuoteID>("UserString"),
    };
    static const TColumnMap<P> map(SchemaLayout("CUSTHOEN.DBF"), columns);
    return map;
}

// The premium is written beside the map.
const TColumnMap<TkvyQDBHomeEndItem>& EndorsementColumns() {
    using E = TkvyQDBHomeEndItem;
    static const TColumn<E> columns[] = {
        Col<&E::FQuoteID>("Cust_Num"),      Col<&E::FPlanID>("Plan_ID"),         Col<&E::FEndID>("End_ID"),
        Col<&E::FCancelValue>("CancelVal"), Col<&E::FUserPercent>("UserPercnt"), Col<&E::FUserData1>("User1"),
        Col<&E::FUserData2>("User2"),       Col<&E::FUserData3>("User3"),        Col<&E::FUserData4>("User4"),
        Col<&E::FUserData5>("User5"),       Col<&E::FUserData6>("User6"),        Col<&E::FUserData7>("User7"),
        Col<&E::FUserData8>("User8"),       Col<&E::FUserData9>("User9"),        Col<&E::FUserData10>("User10"),
        Col<&E::FUserDatas>("UserString"),
    };
    static const TColumnMap<E> map(SchemaLayout("CUSTHOEN.DBF"), columns);
    return map;
}

// Plan_ID and the Fut columns are written as 0 beside the map.
const TColumnMap<TkvyQDBHomeScheduleItem>& ScheduleColumns() {
    using S = TkvyQDBHomeScheduleItem;
    // There is no quote id column in this map; on load the item's FQuoteID is set by hand, and on
    // save Cust_Num is written beside the map.
    static const TColumn<S> columns[] = {
        Col<&S::FEndID>("End_ID"),
        Col<&S::FItemID>("Item_ID"),
        Col<&S::FLimit>("User_Entry"),
    };
    static const TColumnMap<S> map(SchemaLayout("CUSTSCHD.DBF"), columns);
    return map;
}

const TColumnMap<TkvyQDBHomeAlarmItem>& AlarmColumns() {
    static const TColumn<TkvyQDBHomeAlarmItem> columns[] = {
        Col<&TkvyQDBHomeAlarmItem::FAlarmType>("Alarm_Type"),
    };
    static const TColumnMap<TkvyQDBHomeAlarmItem> map(SchemaLayout("CUSTALRM.DBF"), columns);
    return map;
}

const TColumnMap<TkvyQDBHomeUserEndItem>& UserEndColumns() {
    using U = TkvyQDBHomeUserEndItem;
    static const TColumn<U> columns[] = {
        Col<&U::FPlanID>("Plan_ID"),
        Col<&U::FDescription>("Title"),
        Col<&U::FAmount>("Amount"),
    };
    static const TColumnMap<U> map(SchemaLayout("CUSTUEND.DBF"), columns);
    return map;
}

const TColumnMap<TkvyQDBHomeLossItem>& LossColumns() {
    using L = TkvyQDBHomeLossItem;
    static const TColumn<L> columns[] = {
        Col<&L::FQuoteID>("QUOTEID"), Col<&L::FDate>("DATE"), Col<&L::FType>("TYPE"),
        Col<&L::FSubType>("SUBTYPE"), Col<&L::FCode>("CODE"), Col<&L::FAmount>("AMOUNT"),
        Col<&L::FCATLoss>("NFUTURE"),
    };
    static const TColumnMap<L> map(SchemaLayout("HomeLosses.DBF"), columns);
    return map;
}

// Readies the quote's row of `T` for rewriting: the row found is locked, or a new one
// is appended.
void LockOrAppendRow(TCBTable& T, bool Found) {
    // A found row is locked; otherwise a blank row is appended. Either failure throws
    // EQuoteDBError, leaving the row unchanged.
    if (Found) {
        if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
    } else if (!T.AppendRecord()) {
        throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
    }
}
}  // namespace

THomeQuoteDB::THomeQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
    // The supplement and loss tables are registered with a second argument of true, and every use
    // of them below first checks for null.
    FHomeGeneral = RegisterTable("HomeGen.DBF");
    FHomeSuppGeneral = RegisterTable("Supp_HomeGen.dbf", true);
    FHomeEndorsements = RegisterTable("CUSTHOEN.DBF");
    FHomeLosses = RegisterTable("HomeLosses.DBF", true);
    FHomeSchedule = RegisterTable("CUSTSCHD.DBF");
    FHomeAlarms = RegisterTable("CUSTALRM.DBF");
    FHomeUserEnds = RegisterTable("CUSTUEND.DBF");
}

THomeQuoteDB::~THomeQuoteDB() = default;

std::string THomeQuoteDB::QuoteKey(int32_t QuoteID) { return KeyToSeekString(QuoteID); }

std::vector<TCBTable*> THomeQuoteDB::AllTables() const {
    // Fixed order with null tables skipped. Open, Close, pack and purge all walk this list.
    std::vector<TCBTable*> all;
    for (TCBTable* t :
         {FHomeGeneral, FHomeSuppGeneral, FHomeEndorsements, FHomeSchedule, FHomeAlarms, FHomeUserEnds, FHomeLosses})
        if (t) all.push_back(t);
    return all;
}

void THomeQuoteDB::CheckCorruption() {
    CheckTable(FHomeGeneral, "Homeowners General Table");
    CheckTable(FHomeSuppGeneral, "Homeowners Suppliment General Table");
    CheckTable(FHomeEndorsements, "Homeowners Endorsements Table");
    CheckTable(FHomeLosses, "Homeowners Loss Details Table");
    CheckTable(FHomeSchedule, "Homeowners Schedule Table");
    CheckTable(FHomeAlarms, "Homeowners Alarms Table");
    CheckTable(FHomeUserEnds, "Homeowners User Ends Table");
}

void THomeQuoteDB::Open() {
    // Runs first, so a damaged table is found before any table is opened. It dispatches virtually,
    // so derived sets add their own tables.
    CheckCorruption();
    for (TCBTable* t : AllTables()) t->Open();
    // DeleteLobSpecificData reads this flag to decide whether it must open and then close the set
    // itself.
    FDBOpen = true;
}

void THomeQuoteDB::Close() {
    for (TCBTable* t : AllTables()) t->Close();
    FDBOpen = false;
}

template <class F>
void THomeQuoteDB::ForEachQuoteRow(TCBTable& T, const std::string& IdField, int32_t QuoteID, F&& Row) {
    // The scan relies on ID_TAG keeping one quote's rows together. It starts at the first row
    // found and stops at the first row with another id.
    if (!T.Seek(QuoteKey(QuoteID), "ID_TAG")) return;
    while (!T.Eof() && T.GetIntegerField(IdField) == QuoteID) {
        // Rows marked deleted stay in the walk but are not passed to the callback.
        if (!T.RecordDeleted()) Row(T);
        T.Next();
    }
}

void THomeQuoteDB::DeleteQuoteRows(TCBTable* Table, const std::string& IdField, int32_t QuoteID) {
    if (!Table) return;
    // A row marked deleted keeps its place, so the walk moves on from it with Next. Each row is
    // locked on its own, and the first row that cannot be locked throws, leaving the earlier ones
    // already deleted.
    ForEachQuoteRow(*Table, IdField, QuoteID, [&](TCBTable& T) {
        if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
        TTableUnlock unlock(T);
        T.DeleteRecord();
        T.Flush();
    });
}

// ---------------------------------------------------------------- load

void THomeQuoteDB::LoadGeneral(int32_t QuoteID, TkvyQDBQuoteData& QuoteData) {
    TCBTable& T = *FHomeGeneral;
    // The general row is the only required one. Without it the load stops before any plan or child
    // row is read.
    if (!SeekLiveRow(T, QuoteKey(QuoteID), "ID_TAG"))
        throw EQuoteDBError("Basic home info for quote not found in database on load quote: no row of " +
                            T.ResolvedFileName() + " carries quote id " + std::to_string(QuoteID) +
                            ". When another program changed this quote's id, its detail rows are still keyed to the "
                            "old id: give the quote its old id back, or restore the folder from a backup.");
    TkvyQDBHomeBasicItem& h = QuoteData.HomeInfo();
    // The id is read from the row itself, not taken from the argument.
    h.FQuoteID = T.GetIntegerField("QuoteID");
    GeneralColumns().Read(T, h);
    // A stored 0 reads as -1, the record's "not set".
    if (h.FActualDTC == 0) h.FActualDTC = -1;
    // Virtual: the homeowners set reads HomeownersColumns here, and the dwelling set reads its own
    // columns.
    LoadGeneralExtras(h);

    // With no supplement table or no live row, the supplement members keep whatever values they
    // held before the load.
    if (FHomeSuppGeneral && SeekLiveRow(*FHomeSuppGeneral, QuoteKey(QuoteID), "ID_TAG"))
        SupplementColumns().Read(*FHomeSuppGeneral, h);
}

void THomeQuoteDB::LoadGeneralExtras(TkvyQDBHomeBasicItem& h) { HomeownersColumns().Read(*FHomeGeneral, h); }

void THomeQuoteDB::MarkUserDefaults(TkvyQDBHomePlanItem& Plan, TCBTable& Row) {
    // -999 in User1 or User2 sets the matching exclusion flag. Any other value clears it.
    Plan.FExcludeSuperiorHome = Row.GetIntegerField("User1") == -999;
    Plan.FExcludeNewHome = Row.GetIntegerField("User2") == -999;
}

void THomeQuoteDB::AfterLoad(int32_t, TkvyQDBHomePlanItem&) {}

void THomeQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    LoadGeneral(QuoteID, Data);
    const bool homeowners = Data.QuoteInformation().LOB() == rtHomeowners;

    // Plans and endorsements share one table; every live row becomes an item (the table has
    // no key column, so nothing is merged by key).
    TCBTable& E = *FHomeEndorsements;
    std::vector<int32_t> endRows;
    // Record numbers are gathered in one pass so that all plans can be added before any
    // endorsement, whatever their order on the tag.
    ForEachQuoteRow(E, "Cust_Num", QuoteID, [&](TCBTable& T) { endRows.push_back(T.GetRecordNumber()); });
    for (int32_t rec : endRows) {
        E.GoToRecord(rec);
        // Rows with End_ID -1 are plans. The second pass takes every other row as an endorsement.
        if (E.GetIntegerField("End_ID") != -1) continue;
        auto plan = std::make_unique<TkvyQDBHomePlanItem>();
        PlanColumns().Read(E, *plan);
        MarkUserDefaults(*plan, E);
        // Runs while the plan row is current; the dwelling set uses this call to read the plan's
        // loss-cost row.
        AfterLoad(QuoteID, *plan);
        Data.AddPlanItem(std::move(plan));
    }
    int32_t key = 0;
    for (int32_t rec : endRows) {
        E.GoToRecord(rec);
        if (E.GetIntegerField("End_ID") == -1) continue;
        auto end = std::make_unique<TkvyQDBHomeEndItem>();
        // Endorsement keys number the rows from 1 in tag order. They are not read from the table,
        // so they can differ between loads.
        end->SetKey(++key);
        EndorsementColumns().Read(E, *end);
        Data.AddEndItem(std::move(end));
    }

    // Schedules are loaded only for homeowners. Alarms and user endorsements are loaded for both
    // lines.
    if (homeowners) {
        ForEachQuoteRow(*FHomeSchedule, "Cust_Num", QuoteID, [&](TCBTable& T) {
            auto item = std::make_unique<TkvyQDBHomeScheduleItem>();
            item->FQuoteID = QuoteID;
            ScheduleColumns().Read(T, *item);
            Data.AddScheduleItem(std::move(item));
        });
    }
    ForEachQuoteRow(*FHomeAlarms, "Cust_Num", QuoteID, [&](TCBTable& T) {
        auto item = std::make_unique<TkvyQDBHomeAlarmItem>();
        item->FQuoteID = QuoteID;
        AlarmColumns().Read(T, *item);
        Data.AddAlarmItem(std::move(item));
    });
    ForEachQuoteRow(*FHomeUserEnds, "Cust_Num", QuoteID, [&](TCBTable& T) {
        auto item = std::make_unique<TkvyQDBHomeUserEndItem>();
        item->FQuoteID = QuoteID;
        UserEndColumns().Read(T, *item);
        Data.AddUserEndItem(std::move(item));
    });
    if (homeowners && FHomeLosses) {
        int32_t lossKey = 0;
        ForEachQuoteRow(*FHomeLosses, "QUOTEID", QuoteID, [&](TCBTable& T) {
            auto item = std::make_unique<TkvyQDBHomeLossItem>();
            // Loss keys are numbered from 1 in the same way as endorsement keys.
            item->SetKey(++lossKey);
            LossColumns().Read(T, *item);
            Data.AddLossItem(std::move(item));
        });
    }
}

// ---------------------------------------------------------------- save

void THomeQuoteDB::SaveGeneral(int32_t QuoteID, TkvyQDBQuoteData& Data, bool New) {
    TCBTable& T = *FHomeGeneral;
    // A live row is rewritten in place (a new quote's id may meet rows that a deleted
    // quote's set left behind); an existing quote must have one.
    const bool found = SeekLiveRow(T, QuoteKey(QuoteID), "ID_TAG");
    // A new quote may find a live row left by an earlier set and rewrites it. An existing quote
    // without a row throws before anything is written.
    if (!New && !found) throw EQuoteDBError("Basic home info for quote not found in database on save quote.");
    LockOrAppendRow(T, found);
    TkvyQDBHomeBasicItem& h = Data.HomeInfo();
    {
        TTableUnlock unlock(T);
        T.SetIntegerField(QuoteID, "QuoteID");
        GeneralColumns().Write(T, h);
        // Must run while the general row is still current, because the extras are written to the
        // same row.
        SaveGeneralExtras(h);
        T.Flush();
    }

    if (!FHomeSuppGeneral) return;
    TCBTable& S = *FHomeSuppGeneral;
    // The supplement row is rewritten or appended on every save, new or not, whenever the table
    // exists.
    LockOrAppendRow(S, SeekLiveRow(S, QuoteKey(QuoteID), "ID_TAG"));
    {
        TTableUnlock unlock(S);
        S.SetIntegerField(QuoteID, "QUOTEID");
        SupplementColumns().Write(S, h);
        S.Flush();
    }
}

void THomeQuoteDB::SaveGeneralExtras(TkvyQDBHomeBasicItem& h) { HomeownersColumns().Write(*FHomeGeneral, h); }

void THomeQuoteDB::WriteUserDefaults(TkvyQDBHomePlanItem& Plan) {
    // Only the true flags are written. A false flag writes nothing, so the appended row keeps its
    // initial value.
    if (Plan.FExcludeSuperiorHome) FHomeEndorsements->SetIntegerField(-999, "User1");
    if (Plan.FExcludeNewHome) FHomeEndorsements->SetIntegerField(-999, "User2");
}

void THomeQuoteDB::AfterSave(int32_t, TkvyQDBHomePlanItem&) {}

namespace {
void AppendRow(TCBTable& T) {
    if (!T.AppendRecord()) throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
}
}  // namespace

void THomeQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool New) {
    // Runs first, so a missing general row throws before any child row is deleted.
    SaveGeneral(QuoteID, Data, New);
    const bool homeowners = Data.QuoteInformation().LOB() == rtHomeowners;

    // Rows of a new quote's id may remain from an earlier quote's set; they go as well.
    DeleteQuoteRows(FHomeEndorsements, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeAlarms, "Cust_Num", QuoteID);
    // Schedule rows are cleared for both lines, but only homeowners writes new ones, so a dwelling
    // save leaves the quote with none.
    DeleteQuoteRows(FHomeSchedule, "Cust_Num", QuoteID);

    TCBTable& A = *FHomeAlarms;
    for (int i = 0; i < Data.AlarmItemsCount(); ++i) {
        AppendRow(A);
        // The alarm record's quote id is not in its map, so the id being saved is written here.
        A.SetIntegerField(QuoteID, "Cust_Num");
        AlarmColumns().Write(A, *Data.GetAlarmItemByIndex(i));
    }
    A.Flush();
    if (homeowners) {
        TCBTable& S = *FHomeSchedule;
        for (int i = 0; i < Data.ScheduleItemsCount(); ++i) {
            const TkvyQDBHomeScheduleItem& item = *Data.GetScheduleItemByIndex(i);
            AppendRow(S);
            S.SetIntegerField(QuoteID, "Cust_Num");
            ScheduleColumns().Write(S, item);
            // The item's plan is not stored, and the spare columns stay 0.
            S.SetIntegerField(0, "Plan_ID");
            // Writes columns Fut1 through Fut5.
            for (int f = 1; f <= 5; ++f) S.SetIntegerField(0, "Fut" + std::to_string(f));
        }
        S.Flush();
    }

    TCBTable& E = *FHomeEndorsements;
    for (int i = 0; i < Data.PlanCount(); ++i) {
        TkvyQDBHomePlanItem& plan = *Data.GetPlanItemByIndex(i);
        // Set before the write because PlanColumns maps FQuoteID to Cust_Num. The caller's plan
        // object keeps the new id.
        plan.FQuoteID = QuoteID;
        AppendRow(E);
        PlanColumns().Write(E, plan);
        // End_ID -1 marks the row as a plan; premiums are not kept in memory, so the accessor's
        // value is written.
        E.SetIntegerField(-1, "End_ID");
        E.SetFloatField(plan.TotalPremium(), "Premium");
        // Must run while this plan's row is current, because the hook writes to the current row of
        // the endorsement table.
        WriteUserDefaults(plan);
        E.Flush();
        // Called after the flush, once per plan; the dwelling set writes or deletes the plan's
        // loss-cost row here.
        AfterSave(QuoteID, plan);
    }
    for (int i = 0; i < Data.EndCount(); ++i) {
        // Endorsement rows are flushed once after the loop, whereas each plan row is flushed as it
        // is written.
        TkvyQDBHomeEndItem& end = *Data.GetEndItemByIndex(i);
        end.FQuoteID = QuoteID;
        AppendRow(E);
        EndorsementColumns().Write(E, end);
        E.SetFloatField(end.Premium(), "Premium");
    }
    E.Flush();

    DeleteQuoteRows(FHomeUserEnds, "Cust_Num", QuoteID);
    TCBTable& U = *FHomeUserEnds;
    for (int i = 0; i < Data.UserEndItemsCount(); ++i) {
        const TkvyQDBHomeUserEndItem& item = *Data.GetUserEndItemByIndex(i);
        AppendRow(U);
        U.SetIntegerField(QuoteID, "Cust_Num");
        UserEndColumns().Write(U, item);
    }
    U.Flush();

    // Loss rows are rewritten only for homeowners, so a dwelling save leaves any existing loss
    // rows in place.
    if (homeowners && FHomeLosses) {
        DeleteQuoteRows(FHomeLosses, "QUOTEID", QuoteID);
        TCBTable& L = *FHomeLosses;
        for (int i = 0; i < Data.LossCount(); ++i) {
            TkvyQDBHomeLossItem& item = *Data.GetLossItemByIndex(i);
            item.FQuoteID = QuoteID;
            AppendRow(L);
            LossColumns().Write(L, item);
        }
        L.Flush();
    }
}

// ---------------------------------------------------------------- delete, pack, purge

void THomeQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    // A set that is already open stays open; one opened here is closed again once the deletes are
    // done.
    const bool opened = !FDBOpen;
    if (opened) Open();
    // Rows are only marked deleted here; PackAndReindex removes them from the files.
    DeleteQuoteRows(FHomeGeneral, "QuoteID", QuoteID);
    DeleteQuoteRows(FHomeSuppGeneral, "QUOTEID", QuoteID);
    DeleteQuoteRows(FHomeEndorsements, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeSchedule, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeAlarms, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeUserEnds, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeLosses, "QUOTEID", QuoteID);
    if (opened) Close();
}

void THomeQuoteDB::PackAndReindex() {
    WithSetOpen(
        [&] {
            for (TCBTable* t : AllTables()) DB()->PackAndReindexTable(*t);
        },
        true);
}

void THomeQuoteDB::PurgeAllData() {
    WithSetOpen(
        [&] {
            // Every table is emptied first, and then every table is packed and reindexed, in
            // AllTables order.
            for (TCBTable* t : AllTables()) t->Zap();
            for (TCBTable* t : AllTables()) DB()->PackAndReindexTable(*t);
        },
        true);
}
