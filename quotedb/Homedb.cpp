#include "quotedb/Homedb.h"

#include "foundation/GenRoutines.h"
#include "tables/Cbdb.h"

namespace {
int B(bool v) { return v ? 1 : 0; }

// Readies the quote's row of `T` for rewriting: the row found is locked, or a new one
// is appended.
void LockOrAppendRow(TCBTable& T, bool Found) {
    if (Found) {
        if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
    } else if (!T.AppendRecord()) {
        throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
    }
}
}  // namespace

THomeQuoteDB::THomeQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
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
    CheckCorruption();
    for (TCBTable* t : AllTables()) t->Open();
    FDBOpen = true;
}

void THomeQuoteDB::Close() {
    for (TCBTable* t : AllTables()) t->Close();
    FDBOpen = false;
}

template <class F>
void THomeQuoteDB::ForEachQuoteRow(TCBTable& T, const std::string& IdField, int32_t QuoteID, F&& Row) {
    if (!T.Seek(QuoteKey(QuoteID), "ID_TAG")) return;
    while (!T.Eof() && T.GetIntegerField(IdField) == QuoteID) {
        if (!T.RecordDeleted()) Row(T);
        T.Next();
    }
}

void THomeQuoteDB::DeleteQuoteRows(TCBTable* Table, const std::string& IdField, int32_t QuoteID) {
    if (!Table) return;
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
    if (!SeekLiveRow(T, QuoteKey(QuoteID), "ID_TAG"))
        throw EQuoteDBError("Basic home info for quote not found in database on load quote.");
    TkvyQDBHomeBasicItem& h = QuoteData.HomeInfo();
    h.FQuoteID = T.GetIntegerField("QuoteID");
    h.FFormType = T.GetIntegerField("HO_Form");
    h.FYearBuilt = T.GetIntegerField("Year");
    h.FConstruction = T.GetIntegerField("ConstType");
    h.FFamilies = T.GetIntegerField("Families");
    h.FUnits = T.GetIntegerField("Units");
    h.FProtectionType = T.GetIntegerField("Prot_Class");
    h.FOccupancy = T.GetIntegerField("Occupancy");
    h.FTownhouse = T.GetIntegerField("Townhouse") != 0;
    h.FDwelling = T.GetIntegerField("Cov_A");
    h.FOtherStructures = T.GetIntegerField("Cov_B");
    h.FContents = T.GetIntegerField("Cov_C");
    h.FLossofUse = T.GetIntegerField("Cov_D");
    h.FLiability = T.GetIntegerField("Cov_E");
    h.FMedPay = T.GetIntegerField("Cov_F");
    h.FAllPerilsDeductible = T.GetIntegerField("Deduct");
    h.FWindHailDeductible = T.GetIntegerField("WindHail");
    h.F250TheftDeductible = T.GetIntegerField("NFuture4") != 0;
    h.FAlarmCredit = T.GetIntegerField("Alarm");
    h.FLossFreeYears = T.GetIntegerField("Loss_Free");
    h.FInflationGuard = T.GetIntegerField("Inflation");
    h.FDwellingAddress = Trim(T.GetStringField("CFuture4"));
    h.FRateCity = Trim(T.GetStringField("Rate_City"));
    h.FRateZipCode = Trim(T.GetStringField("RateZip"));
    h.FCoastalDistance = T.GetIntegerField("NFuture5");
    h.FActualDTC = T.GetIntegerField("LFuture2");
    if (h.FActualDTC == 0) h.FActualDTC = -1;
    LoadGeneralExtras(h);

    if (FHomeSuppGeneral && SeekLiveRow(*FHomeSuppGeneral, QuoteKey(QuoteID), "ID_TAG")) {
        TCBTable& S = *FHomeSuppGeneral;
        h.FDwellArea = S.GetIntegerField("AREA");
        h.FNumberOfStories = Trim(S.GetStringField("STORIES"));
        h.FNumberofMortgagees = S.GetIntegerField("MORTGAGEES");
        h.FPools = S.GetIntegerField("POOLS");
        h.FDogs = S.GetIntegerField("DOGS") != 0;
        h.FPrimaryHeatCd = Trim(S.GetStringField("P_HEAT"));
        h.FPrimaryHeatYear = S.GetIntegerField("PHEAT_YEAR");
        h.FSupplimentaryHeatCd = Trim(S.GetStringField("S_HEAT"));
        h.FSupplimentaryHeatYear = S.GetIntegerField("SHEAT_YEAR");
        h.FPlumbingTypeCd = Trim(S.GetStringField("PLUMBING"));
        h.FPlumbingYear = S.GetIntegerField("PLUMB_YEAR");
        h.FWiringTypeCd = Trim(S.GetStringField("WIRING"));
        h.FWiringYear = S.GetIntegerField("WIRE_YEAR");
        h.FRoofTypeCd = Trim(S.GetStringField("ROOF"));
        h.FRoofYear = S.GetIntegerField("ROOF_YEAR");
        h.FOilTankLocationCd = Trim(S.GetStringField("OIL_TANK"));
        h.FOilTankInstallYear = S.GetIntegerField("OIL_YEAR");
        h.FHasNoLosses = S.GetIntegerField("NO_LOSSES") != 0;
        for (int i = 1; i <= 5; ++i) h.SetNumOfLosses(i, S.GetIntegerField("LYR" + std::to_string(i)));
        if (S.GetFieldInfoByName("RPLCOSTA")) h.FReplaceCostDwell = S.GetIntegerField("RPLCOSTA") != 0;
        if (S.GetFieldInfoByName("RPLCOSTC")) h.FReplaceCostC = S.GetIntegerField("RPLCOSTC") != 0;
        if (S.GetFieldInfoByName("SAAI50")) h.FSAAI50Percent = S.GetIntegerField("SAAI50") != 0;
        if (S.GetFieldInfoByName("SAAI25")) h.FSAAI25Percent = S.GetIntegerField("SAAI25") != 0;
    }
}

void THomeQuoteDB::LoadGeneralExtras(TkvyQDBHomeBasicItem& h) {
    TCBTable& T = *FHomeGeneral;
    h.FReplacementCostType = T.GetIntegerField("Rep_Cost");
    h.FNonSmoker = T.GetIntegerField("Non_Smoker") != 0;
    h.FSeniorCitizen = T.GetIntegerField("Senior");
    h.FSpecialCoverage = T.GetIntegerField("SpecialCov") != 0;
    h.FHomeSafe = T.GetBooleanField("HomeSafe");
    h.FSuburbanRatingAction = T.GetIntegerField("LFuture1");
}

void THomeQuoteDB::MarkUserDefaults(TkvyQDBHomePlanItem& Plan, TCBTable& Row) {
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
    const bool hasUserString = E.GetFieldInfoByName("UserString") != nullptr;
    std::vector<int32_t> endRows;
    ForEachQuoteRow(E, "Cust_Num", QuoteID, [&](TCBTable& T) { endRows.push_back(T.GetRecordNumber()); });
    for (int32_t rec : endRows) {
        E.GoToRecord(rec);
        if (E.GetIntegerField("End_ID") != -1) continue;
        auto plan = std::make_unique<TkvyQDBHomePlanItem>();
        plan->FQuoteID = QuoteID;
        plan->FPlanID = E.GetIntegerField("Plan_ID");
        plan->FTerritory = E.GetIntegerField("User3");
        plan->FProtectionClass = E.GetIntegerField("User4");
        plan->FUserProtectionClass = E.GetIntegerField("User5");
        plan->FOtherStructures = E.GetIntegerField("User6");
        plan->FContents = E.GetIntegerField("User7");
        plan->FLossofUse = E.GetIntegerField("User8");
        if (hasUserString) plan->FCoQuoteID = Trim(E.GetStringField("UserString"));
        MarkUserDefaults(*plan, E);
        AfterLoad(QuoteID, *plan);
        Data.AddPlanItem(std::move(plan));
    }
    int32_t key = 0;
    for (int32_t rec : endRows) {
        E.GoToRecord(rec);
        if (E.GetIntegerField("End_ID") == -1) continue;
        auto end = std::make_unique<TkvyQDBHomeEndItem>();
        end->SetKey(++key);
        end->FQuoteID = E.GetIntegerField("Cust_Num");
        end->FPlanID = E.GetIntegerField("Plan_ID");
        end->FEndID = E.GetIntegerField("End_ID");
        end->FCancelValue = E.GetIntegerField("CancelVal");
        end->FUserPercent = E.GetIntegerField("UserPercnt");
        end->FUserData1 = E.GetIntegerField("User1");
        end->FUserData2 = E.GetIntegerField("User2");
        end->FUserData3 = E.GetIntegerField("User3");
        end->FUserData4 = E.GetIntegerField("User4");
        end->FUserData5 = E.GetIntegerField("User5");
        end->FUserData6 = E.GetIntegerField("User6");
        end->FUserData7 = E.GetIntegerField("User7");
        end->FUserData8 = E.GetIntegerField("User8");
        end->FUserData9 = E.GetIntegerField("User9");
        end->FUserData10 = E.GetIntegerField("User10");
        if (hasUserString) end->FUserDatas = Trim(E.GetStringField("UserString"));
        Data.AddEndItem(std::move(end));
    }

    if (homeowners) {
        ForEachQuoteRow(*FHomeSchedule, "Cust_Num", QuoteID, [&](TCBTable& T) {
            auto item = std::make_unique<TkvyQDBHomeScheduleItem>();
            item->FQuoteID = QuoteID;
            item->FEndID = T.GetIntegerField("End_ID");
            item->FItemID = T.GetIntegerField("Item_ID");
            item->FLimit = T.GetIntegerField("User_Entry");
            Data.AddScheduleItem(std::move(item));
        });
    }
    ForEachQuoteRow(*FHomeAlarms, "Cust_Num", QuoteID, [&](TCBTable& T) {
        auto item = std::make_unique<TkvyQDBHomeAlarmItem>();
        item->FQuoteID = QuoteID;
        item->FAlarmType = T.GetIntegerField("Alarm_Type");
        Data.AddAlarmItem(std::move(item));
    });
    ForEachQuoteRow(*FHomeUserEnds, "Cust_Num", QuoteID, [&](TCBTable& T) {
        auto item = std::make_unique<TkvyQDBHomeUserEndItem>();
        item->FQuoteID = QuoteID;
        item->FPlanID = T.GetIntegerField("Plan_ID");
        item->FDescription = Trim(T.GetStringField("Title"));
        item->FAmount = T.GetIntegerField("Amount");
        Data.AddUserEndItem(std::move(item));
    });
    if (homeowners && FHomeLosses) {
        int32_t lossKey = 0;
        ForEachQuoteRow(*FHomeLosses, "QUOTEID", QuoteID, [&](TCBTable& T) {
            auto item = std::make_unique<TkvyQDBHomeLossItem>();
            item->SetKey(++lossKey);
            item->FQuoteID = QuoteID;
            item->FDate = T.GetDateField("DATE");
            item->FType = Trim(T.GetStringField("TYPE"));
            item->FSubType = Trim(T.GetStringField("SUBTYPE"));
            item->FCode = Trim(T.GetStringField("CODE"));
            item->FAmount = T.GetFloatField("AMOUNT");
            item->FCATLoss = T.GetIntegerField("NFUTURE") != 0;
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
    if (!New && !found) throw EQuoteDBError("Basic home info for quote not found in database on save quote.");
    LockOrAppendRow(T, found);
    TkvyQDBHomeBasicItem& h = Data.HomeInfo();
    {
        TTableUnlock unlock(T);
        T.SetIntegerField(QuoteID, "QuoteID");
        T.SetIntegerField(h.FFormType, "HO_Form");
        T.SetIntegerField(h.FYearBuilt, "Year");
        T.SetIntegerField(h.FConstruction, "ConstType");
        T.SetIntegerField(h.FFamilies, "Families");
        T.SetIntegerField(h.FUnits, "Units");
        T.SetIntegerField(h.FProtectionType, "Prot_Class");
        T.SetIntegerField(h.FOccupancy, "Occupancy");
        T.SetIntegerField(B(h.FTownhouse), "Townhouse");
        T.SetIntegerField(h.FDwelling, "Cov_A");
        T.SetIntegerField(h.FOtherStructures, "Cov_B");
        T.SetIntegerField(h.FContents, "Cov_C");
        T.SetIntegerField(h.FLossofUse, "Cov_D");
        T.SetIntegerField(h.FLiability, "Cov_E");
        T.SetIntegerField(h.FMedPay, "Cov_F");
        T.SetIntegerField(h.FAllPerilsDeductible, "Deduct");
        T.SetIntegerField(h.FWindHailDeductible, "WindHail");
        T.SetIntegerField(B(h.F250TheftDeductible), "NFuture4");
        T.SetIntegerField(h.FAlarmCredit, "Alarm");
        T.SetIntegerField(h.FLossFreeYears, "Loss_Free");
        T.SetIntegerField(h.FInflationGuard, "Inflation");
        T.SetStringField(h.FDwellingAddress, "CFuture4");
        T.SetStringField(h.FRateCity, "Rate_City");
        T.SetStringField(h.FRateZipCode, "RateZip");
        T.SetIntegerField(h.FCoastalDistance, "NFuture5");
        T.SetIntegerField(h.FActualDTC, "LFuture2");
        SaveGeneralExtras(h);
        T.Flush();
    }

    if (!FHomeSuppGeneral) return;
    TCBTable& S = *FHomeSuppGeneral;
    LockOrAppendRow(S, SeekLiveRow(S, QuoteKey(QuoteID), "ID_TAG"));
    {
        TTableUnlock unlock(S);
        S.SetIntegerField(QuoteID, "QUOTEID");
        S.SetIntegerField(h.FDwellArea, "AREA");
        S.SetStringField(h.FNumberOfStories, "STORIES");
        S.SetIntegerField(h.FNumberofMortgagees, "MORTGAGEES");
        S.SetIntegerField(h.FPools, "POOLS");
        S.SetIntegerField(B(h.FDogs), "DOGS");
        S.SetStringField(h.FPrimaryHeatCd, "P_HEAT");
        S.SetIntegerField(h.FPrimaryHeatYear, "PHEAT_YEAR");
        S.SetStringField(h.FSupplimentaryHeatCd, "S_HEAT");
        S.SetIntegerField(h.FSupplimentaryHeatYear, "SHEAT_YEAR");
        S.SetStringField(h.FPlumbingTypeCd, "PLUMBING");
        S.SetIntegerField(h.FPlumbingYear, "PLUMB_YEAR");
        S.SetStringField(h.FWiringTypeCd, "WIRING");
        S.SetIntegerField(h.FWiringYear, "WIRE_YEAR");
        S.SetStringField(h.FRoofTypeCd, "ROOF");
        S.SetIntegerField(h.FRoofYear, "ROOF_YEAR");
        S.SetStringField(h.FOilTankLocationCd, "OIL_TANK");
        S.SetIntegerField(h.FOilTankInstallYear, "OIL_YEAR");
        S.SetIntegerField(B(h.FHasNoLosses), "NO_LOSSES");
        for (int i = 1; i <= 5; ++i) S.SetIntegerField(h.GetNumOfLosses(i), "LYR" + std::to_string(i));
        if (S.GetFieldInfoByName("RPLCOSTA")) S.SetIntegerField(B(h.FReplaceCostDwell), "RPLCOSTA");
        if (S.GetFieldInfoByName("RPLCOSTC")) S.SetIntegerField(B(h.FReplaceCostC), "RPLCOSTC");
        if (S.GetFieldInfoByName("SAAI50")) S.SetIntegerField(B(h.FSAAI50Percent), "SAAI50");
        if (S.GetFieldInfoByName("SAAI25")) S.SetIntegerField(B(h.FSAAI25Percent), "SAAI25");
        S.Flush();
    }
}

void THomeQuoteDB::SaveGeneralExtras(TkvyQDBHomeBasicItem& h) {
    TCBTable& T = *FHomeGeneral;
    T.SetIntegerField(h.FReplacementCostType, "Rep_Cost");
    T.SetIntegerField(B(h.FNonSmoker), "Non_Smoker");
    T.SetIntegerField(h.FSeniorCitizen, "Senior");
    T.SetIntegerField(B(h.FSpecialCoverage), "SpecialCov");
    T.SetBooleanField(h.FHomeSafe, "HomeSafe");
    T.SetIntegerField(h.FSuburbanRatingAction, "LFuture1");
}

void THomeQuoteDB::WriteUserDefaults(TkvyQDBHomePlanItem& Plan) {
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
    SaveGeneral(QuoteID, Data, New);
    const bool homeowners = Data.QuoteInformation().LOB() == rtHomeowners;

    // Rows of a new quote's id may remain from an earlier quote's set; they go as well.
    DeleteQuoteRows(FHomeEndorsements, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeAlarms, "Cust_Num", QuoteID);
    DeleteQuoteRows(FHomeSchedule, "Cust_Num", QuoteID);

    TCBTable& A = *FHomeAlarms;
    for (int i = 0; i < Data.AlarmItemsCount(); ++i) {
        AppendRow(A);
        A.SetIntegerField(QuoteID, "Cust_Num");
        A.SetIntegerField(Data.GetAlarmItemByIndex(i)->FAlarmType, "Alarm_Type");
    }
    A.Flush();
    if (homeowners) {
        TCBTable& S = *FHomeSchedule;
        for (int i = 0; i < Data.ScheduleItemsCount(); ++i) {
            const TkvyQDBHomeScheduleItem& item = *Data.GetScheduleItemByIndex(i);
            AppendRow(S);
            S.SetIntegerField(QuoteID, "Cust_Num");
            S.SetIntegerField(0, "Plan_ID");
            S.SetIntegerField(item.FEndID, "End_ID");
            S.SetIntegerField(item.FItemID, "Item_ID");
            S.SetIntegerField(item.FLimit, "User_Entry");
            for (int f = 1; f <= 5; ++f) S.SetIntegerField(0, "Fut" + std::to_string(f));
        }
        S.Flush();
    }

    TCBTable& E = *FHomeEndorsements;
    const bool hasUserString = E.GetFieldInfoByName("UserString") != nullptr;
    for (int i = 0; i < Data.PlanCount(); ++i) {
        TkvyQDBHomePlanItem& plan = *Data.GetPlanItemByIndex(i);
        plan.FQuoteID = QuoteID;
        AppendRow(E);
        E.SetIntegerField(QuoteID, "Cust_Num");
        E.SetIntegerField(plan.FPlanID, "Plan_ID");
        E.SetIntegerField(-1, "End_ID");
        E.SetFloatField(plan.TotalPremium(), "Premium");
        E.SetIntegerField(plan.FTerritory, "User3");
        E.SetIntegerField(plan.FProtectionClass, "User4");
        E.SetIntegerField(plan.FUserProtectionClass, "User5");
        E.SetIntegerField(plan.FOtherStructures, "User6");
        E.SetIntegerField(plan.FContents, "User7");
        E.SetIntegerField(plan.FLossofUse, "User8");
        if (hasUserString) E.SetStringField(plan.FCoQuoteID, "UserString");
        WriteUserDefaults(plan);
        E.Flush();
        AfterSave(QuoteID, plan);
    }
    for (int i = 0; i < Data.EndCount(); ++i) {
        TkvyQDBHomeEndItem& end = *Data.GetEndItemByIndex(i);
        end.FQuoteID = QuoteID;
        AppendRow(E);
        E.SetIntegerField(QuoteID, "Cust_Num");
        E.SetIntegerField(end.FPlanID, "Plan_ID");
        E.SetIntegerField(end.FEndID, "End_ID");
        E.SetIntegerField(end.FCancelValue, "CancelVal");
        E.SetIntegerField(end.FUserPercent, "UserPercnt");
        E.SetFloatField(end.Premium(), "Premium");
        const int32_t user[10] = {end.FUserData1, end.FUserData2, end.FUserData3, end.FUserData4, end.FUserData5,
                                  end.FUserData6, end.FUserData7, end.FUserData8, end.FUserData9, end.FUserData10};
        for (int u = 0; u < 10; ++u) E.SetIntegerField(user[u], "User" + std::to_string(u + 1));
        if (hasUserString) E.SetStringField(end.FUserDatas, "UserString");
    }
    E.Flush();

    DeleteQuoteRows(FHomeUserEnds, "Cust_Num", QuoteID);
    TCBTable& U = *FHomeUserEnds;
    for (int i = 0; i < Data.UserEndItemsCount(); ++i) {
        const TkvyQDBHomeUserEndItem& item = *Data.GetUserEndItemByIndex(i);
        AppendRow(U);
        U.SetIntegerField(QuoteID, "Cust_Num");
        U.SetIntegerField(item.FPlanID, "Plan_ID");
        U.SetStringField(item.FDescription, "Title");
        U.SetIntegerField(item.FAmount, "Amount");
    }
    U.Flush();

    if (homeowners && FHomeLosses) {
        DeleteQuoteRows(FHomeLosses, "QUOTEID", QuoteID);
        TCBTable& L = *FHomeLosses;
        for (int i = 0; i < Data.LossCount(); ++i) {
            TkvyQDBHomeLossItem& item = *Data.GetLossItemByIndex(i);
            item.FQuoteID = QuoteID;
            AppendRow(L);
            L.SetIntegerField(QuoteID, "QUOTEID");
            L.SetDateField(item.FDate, "DATE");
            L.SetStringField(item.FType, "TYPE");
            L.SetStringField(item.FSubType, "SUBTYPE");
            L.SetStringField(item.FCode, "CODE");
            L.SetFloatField(item.FAmount, "AMOUNT");
            L.SetIntegerField(B(item.FCATLoss), "NFUTURE");
        }
        L.Flush();
    }
}

// ---------------------------------------------------------------- delete, pack, purge

void THomeQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    const bool opened = !FDBOpen;
    if (opened) Open();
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
            for (TCBTable* t : AllTables()) FoDB->PackAndReindexTable(*t);
        },
        true);
}

void THomeQuoteDB::PurgeAllData() {
    WithSetOpen(
        [&] {
            for (TCBTable* t : AllTables()) t->Zap();
            for (TCBTable* t : AllTables()) FoDB->PackAndReindexTable(*t);
        },
        true);
}
