#include "quotedb/AutoDB.h"

#include "foundation/GenRoutines.h"

namespace {

template <class T>
std::vector<T*> Items(int Count, T* (TkvyQDBQuoteData::*Get)(int) const, const TkvyQDBQuoteData& Data) {
    std::vector<T*> v;
    for (int i = 0; i < Count; ++i) v.push_back((Data.*Get)(i));
    return v;
}

std::string S(TCBTable& T, const char* f) { return Trim(T.GetStringField(f)); }
bool Has(TCBTable& T, const char* f) { return T.GetFieldInfoByName(f) != nullptr; }

// Reads every live row of a list.
template <class F>
void ReadList(TSavedList& List, int32_t ID, F&& Row) {
    List.SeekList(ID);
    while (!List.EndOfList()) {
        Row(List.T());
        List.NextItem();
    }
}

void ReadCoverage(TCBTable& T, TkvyQDBAutoCoverageItem& c) {
    c.FID = T.GetIntegerField("ID");
    c.FQuoteID = T.GetIntegerField("QUOTE");
    c.FCovID = T.GetIntegerField("COV");
    c.FValue = S(T, "VAL");
}

void WriteCoverage(TCBTable& T, TkvyQDBAutoCoverageItem& c) {
    T.SetIntegerField(c.FQuoteID, "QUOTE");
    T.SetIntegerField(c.FCovID, "COV");
    T.SetStringField(c.FValue, "VAL");
}

void SetOptionalNumber(TCBTable& T, int32_t v, const char* f) {
    if (v <= 0)
        T.SetStringField("", f);
    else
        T.SetIntegerField(v, f);
}

}  // namespace

TAutoQuoteDB::TAutoQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
    const std::string& p = FQuoteDBPath;
    FProfiles = std::make_unique<TSavedAutoProfiles>(DB, p, "Profile.dbf");
    FProfiles->FKeyFieldName = "KEY";
    FProfiles->FKeyFieldTagName = "KEYTAG";
    FPlans = std::make_unique<TSavedAutoPlans>(DB, p, "Plan.dbf");
    FDrivers = std::make_unique<TSavedAutoDrivers>(DB, p, "Driver.dbf");
    FViolations = std::make_unique<TSavedAutoViolations>(DB, p, "Violat.dbf");
    FVehicles = std::make_unique<TSavedAutoVehicles>(DB, p, "Vehicle.dbf");
    FCovValues = std::make_unique<TSavedAutoCoverages>(DB, p, "Coverage.dbf");
    FPlanCovValues = std::make_unique<TSavedAutoCoverages>(DB, p, "PlanOpt.dbf");
    FDriverCovValues = std::make_unique<TSavedAutoCoverages>(DB, p, "DrvrCovs.dbf");
    FUsages = std::make_unique<TSavedAutoUsages>(DB, p, "Usage.dbf");
    FListItems = std::make_unique<TSavedAutoListItems>(DB, p, "ITEMLIST.DBF");

    // A driver row that goes takes its violations, usages and driver coverages with it; a
    // vehicle row its coverages.
    FDrivers->FOnDeleteRecord = [this](TCBTable& T, int32_t) {
        const int32_t key = T.GetIntegerField("KEY");
        FViolations->EmptyList(key);
        FUsages->EmptyList(key);
        FDriverCovValues->EmptyList(key);
    };
    FVehicles->FOnDeleteRecord = [this](TCBTable& T, int32_t) { FCovValues->EmptyList(T.GetIntegerField("KEY")); };
}

TAutoQuoteDB::~TAutoQuoteDB() = default;

std::vector<TCBDataLayer*> TAutoQuoteDB::Tables() const {
    return {FProfiles.get(), FCovValues.get(), FDrivers.get(),  FPlanCovValues.get(), FDriverCovValues.get(),
            FPlans.get(),    FUsages.get(),    FVehicles.get(), FViolations.get(),    FListItems.get()};
}

std::vector<TCBTable*> TAutoQuoteDB::SetTables() const {
    std::vector<TCBTable*> tables;
    for (TCBDataLayer* t : Tables()) tables.push_back(t->Table());
    return tables;
}

void TAutoQuoteDB::CheckCorruption() {
    CheckTable(FProfiles->Table(), "Auto Profiles Table");
    CheckTable(FCovValues->Table(), "Auto Covs Table");
    CheckTable(FDrivers->Table(), "Auto Drivers Table");
    CheckTable(FPlanCovValues->Table(), "Auto Plan Covs Table");
    CheckTable(FDriverCovValues->Table(), "Auto Driver Covs Table");
    CheckTable(FPlans->Table(), "Auto Plans Table");
    CheckTable(FUsages->Table(), "Auto Usages Table");
    CheckTable(FVehicles->Table(), "Auto Vehicles Table");
    CheckTable(FViolations->Table(), "Auto Violations Table");
    CheckTable(FListItems->Table(), "Auto ListItems Table");
}

void TAutoQuoteDB::Open() {
    CheckCorruption();
    for (TCBDataLayer* t : Tables()) t->Open();
}

void TAutoQuoteDB::Close() {
    for (TCBDataLayer* t : Tables()) t->Close();
}

// ---------------------------------------------------------------- load

void TAutoQuoteDB::LoadLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data) {
    TCBTable& P = *FProfiles->Table();
    if (SeekLiveRow(P, KeyToSeekString(QuoteID), "KEYTAG")) {
        Data.FPreviousCompany = P.GetIntegerField("PRIOR_COMP");
        Data.FYearsPreviousCompany = P.GetIntegerField("YEARS");
        Data.FYearsCurrentAgent = P.GetIntegerField("YEARS_CURR");
        Data.FPolicyPeriod = P.GetIntegerField("Period");
        Data.FExcludedDriverCount = P.GetIntegerField("EXCLUDED");
        Data.FLapseDayBetweenPolicies = P.GetIntegerField("LAPSE");
        Data.FExtraRisk = P.GetIntegerField("ExtraRisk");
        if (Has(P, "PRIOR_BI")) Data.FPriorBILimits = S(P, "PRIOR_BI");
    }

    ReadList(*FPlans, QuoteID, [&](TCBTable& T) {
        auto p = std::make_unique<TkvyQDBAutoPlanItem>();
        p->FPlanID = StrToIntOrZero(S(T, "PLANID"));
        p->FPreferCSL = T.GetBooleanField("PREF_CSL");
        p->FValid = T.GetBooleanField("VALID");
        if (Has(T, "CoQuoteID")) p->FCoQuoteID = S(T, "CoQuoteID");
        if (Has(T, "CoPolicyID")) p->FCoPolicyID = S(T, "CoPolicyID");
        Data.AddAutoPlanItem(std::move(p));
    });

    std::vector<int32_t> driverKeys;
    // Child lists are read after the driver list: each read moves the tables it uses.
    ReadList(*FDrivers, QuoteID, [&](TCBTable& T) {
        auto d = std::make_unique<TkvyQDBAutoDriverItem>();
        d->FDBKey = T.GetIntegerField("KEY");
        d->FFirstName = S(T, "FIRST");
        d->FLastName = S(T, "LAST");
        d->FBirthDate = T.GetDateField("BDATE");
        d->FSSN = S(T, "SSN");
        d->FLicenseNo = S(T, "LIC_NO");
        d->FLicenseDate = T.GetDateField("LIC_DATE");
        d->FGoodStudent = T.GetBooleanField("GSTDNT");
        d->FDriversEd = T.GetBooleanField("DRV_ED");
        d->FSchoolFar = T.GetBooleanField("SCH_FAR");
        d->FMatureDriver = T.GetBooleanField("MAT_DRV");
        d->FGender = T.GetBooleanField("SEX") ? 1 : 0;
        d->FMaritalStatus = T.GetBooleanField("STAT") ? 1 : 0;
        d->FDriverStatus = T.GetIntegerField("STATUS");
        d->FForeignLicense = T.GetBooleanField("FOREIGN");
        d->FCurrentStateLicDate = T.GetDateField("CUR_LIC_DT");
        d->FStateMRBPoints = S(T, "STATE_MRB");
        if (Has(T, "CUR_LIC_ST")) d->FCurrentStateLic = S(T, "CUR_LIC_ST");
        if (Has(T, "FST_LIC_ST")) d->FFirstStateLic = S(T, "FST_LIC_ST");
        if (Has(T, "CL_OUT_ST")) d->FCleanOutOfState = T.GetBooleanField("CL_OUT_ST");
        if (Has(T, "OUT_ST_Exp")) d->FOutOfStateExperience = T.GetBooleanField("OUT_ST_Exp");
        if (Has(T, "MOT_LIC_DT")) d->FMotorcycleLicenseDate = T.GetDateField("MOT_LIC_DT");
        if (Has(T, "MOT_Permit")) d->FMotorcyclePermit = T.GetBooleanField("MOT_Permit");
        if (Has(T, "USE_RTR_AT")) d->FUseGivenAttributesForRtr = T.GetBooleanField("USE_RTR_AT");
        driverKeys.push_back(d->FDBKey);
        Data.AddDriverItem(std::move(d));
    });
    for (int32_t key : driverKeys) {
        ReadList(*FDriverCovValues, key, [&](TCBTable& T) {
            auto c = std::make_unique<TkvyQDBAutoCoverageItem>();
            ReadCoverage(T, *c);
            Data.AddDriverCoverageItem(std::move(c));
        });
    }
    for (int32_t key : driverKeys) {
        ReadList(*FViolations, key, [&](TCBTable& T) {
            auto v = std::make_unique<TkvyQDBAutoViolationItem>();
            v->FDriverID = T.GetIntegerField("ID");
            v->FViolation = T.GetIntegerField("TYPE");
            v->FDate = T.GetDateField("DATE");
            v->FCode = S(T, "CODE");
            v->FDescription = S(T, "DESC");
            v->FAmount = T.GetFloatField("AMOUNT");
            Data.AddViolationItem(std::move(v));
        });
    }

    std::vector<int32_t> vehicleKeys;
    ReadList(*FVehicles, QuoteID, [&](TCBTable& T) {
        auto v = std::make_unique<TkvyQDBAutoVehicleItem>();
        v->FDBKey = T.GetIntegerField("KEY");
        v->FCity = T.GetIntegerField("CITY");
        v->FVIN = S(T, "VIN");
        v->FMake = S(T, "MAKE");
        v->FModel = S(T, "MODEL");
        v->FYear = T.GetIntegerField("YEAR");
        v->FOldSymbol = T.GetIntegerField("SYMBOL");
        v->FVehicleClass = T.GetIntegerField("CLASS");
        v->FCost = T.GetIntegerField("COST");
        v->FPerformance = T.GetIntegerField("PERF");
        v->FEngineSize = T.GetIntegerField("ENG_SIZE");
        v->FAntiTheftDevices = T.GetIntegerField("ANTI_THFT");
        v->FPassiveRestraints = T.GetIntegerField("RESTS");
        v->FAntiLockBrakes = T.GetBooleanField("ABS");
        v->FPrincipalOperator = T.GetIntegerField("PRIN_OP");
        v->FOwner = T.GetIntegerField("OWNER");
        v->FUsage = T.GetIntegerField("USAGE");
        v->FMileage = T.GetIntegerField("MILEAGE");
        v->FHybrid = T.GetBooleanField("HYBRID");
        v->FHighTheft = T.GetBooleanField("HIGHTHEFT");
        if (Has(T, "ISLEASED")) v->FIsLeased = T.GetBooleanField("ISLEASED");
        if (Has(T, "REGNUMBER")) v->FRegistrationNumber = S(T, "REGNUMBER");
        if (Has(T, "ADDRESS")) v->FGaragingAddress = S(T, "ADDRESS");
        if (Has(T, "ZIPCODE")) v->FGaragingZipCode = S(T, "ZIPCODE");
        if (Has(T, "STATE")) v->FGaragingState = S(T, "STATE");
        if (v->FGaragingState.empty()) v->FGaragingState = "MA";
        if (Has(T, "BODY_STYLE")) v->FBodyStyleGroup = S(T, "BODY_STYLE");
        if (Has(T, "USE_RTR_AT")) v->FUseGivenAttributesForRtr = T.GetBooleanField("USE_RTR_AT");
        if (Has(T, "PRIORYEAR")) v->FByPriorYear = T.GetBooleanField("PRIORYEAR");
        if (Has(T, "VIN_ENTRY")) v->FVinByPriorYear = S(T, "VIN_ENTRY");
        vehicleKeys.push_back(v->FDBKey);
        Data.AddVehicleItem(std::move(v));
    });

    for (int32_t key : driverKeys) {
        ReadList(*FUsages, key, [&](TCBTable& T) {
            auto u = std::make_unique<TkvyQDBAutoUsageItem>();
            u->FQuoteID = T.GetIntegerField("QUOTE");
            u->FVehicleNumber = T.GetIntegerField("VEHICLE");
            u->FOperated = T.GetBooleanField("USED");
            u->FDriverID = key;
            Data.AddUsageItem(std::move(u));
        });
    }
    for (int32_t key : vehicleKeys) {
        ReadList(*FCovValues, key, [&](TCBTable& T) {
            auto c = std::make_unique<TkvyQDBAutoCoverageItem>();
            ReadCoverage(T, *c);
            Data.AddCoverageItem(std::move(c));
        });
    }
    ReadList(*FPlanCovValues, QuoteID, [&](TCBTable& T) {
        auto c = std::make_unique<TkvyQDBAutoCoverageItem>();
        ReadCoverage(T, *c);
        Data.AddPlanCoverageItem(std::move(c));
    });
    ReadList(*FListItems, QuoteID, [&](TCBTable& T) {
        auto l = std::make_unique<TkvyQDBAutoListItem>();
        l->FItemType = T.GetIntegerField("ITEMTYPE");
        l->FSubtype = T.GetIntegerField("SUBTYPE");
        l->FAssociationID = T.GetIntegerField("ASSOCID");
        l->FCode = S(T, "CODE");
        l->FCodeType = T.GetIntegerField("CODETYPE");
        l->FConvType = T.GetIntegerField("CONVTYPE");
        l->FCodeSource = T.GetIntegerField("CODESOURCE");
        Data.AddListItem(std::move(l));
    });
}

// ---------------------------------------------------------------- save

void TAutoQuoteDB::SaveLobSpecificData(int32_t QuoteID, TkvyQDBQuoteData& Data, bool /*New*/) {
    // Profile: one row per quote, KEY = quote id, written under a table lock.
    TCBTable& P = *FProfiles->Table();
    if (!LockTableWaiting(P)) throw EQuoteDBError("Table " + P.FullName() + " is locked by another user.");
    {
        TTableUnlock unlock(P);
        if (!SeekLiveRow(P, KeyToSeekString(QuoteID), "KEYTAG")) {
            if (!P.AppendRecord()) throw EQuoteDBError("Could not append a row to " + P.FullName() + ".");
            P.SetIntegerField(QuoteID, "KEY");
        }
        P.SetIntegerField(Data.FPreviousCompany, "PRIOR_COMP");
        P.SetIntegerField(Data.FYearsPreviousCompany, "YEARS");
        P.SetIntegerField(Data.FYearsCurrentAgent, "YEARS_CURR");
        P.SetIntegerField(Data.FPolicyPeriod, "Period");
        P.SetIntegerField(Data.FExcludedDriverCount, "EXCLUDED");
        P.SetIntegerField(Data.FLapseDayBetweenPolicies, "LAPSE");
        P.SetIntegerField(Data.FExtraRisk, "ExtraRisk");
        if (Has(P, "PRIOR_BI")) P.SetStringField(Data.FPriorBILimits, "PRIOR_BI");
        P.Flush();
    }

    WriteSavedList(*FPlans, QuoteID, Items(Data.AutoPlanCount(), &TkvyQDBQuoteData::GetAutoPlanItemByIndex, Data),
                   [](TCBTable& T, TkvyQDBAutoPlanItem& p) {
                       T.SetStringField(std::to_string(p.FPlanID), "PLANID");
                       T.SetIntegerField(p.Premium(), "PREMIUM");
                       T.SetBooleanField(p.FPreferCSL, "PREF_CSL");
                       T.SetBooleanField(p.FValid, "VALID");
                       if (Has(T, "CoQuoteID")) T.SetStringField(p.FCoQuoteID, "CoQuoteID");
                       if (Has(T, "CoPolicyID")) T.SetStringField(p.FCoPolicyID, "CoPolicyID");
                   });

    const auto drivers = Items(Data.DriverCount(), &TkvyQDBQuoteData::GetDriverItemByIndex, Data);
    // Children name their driver or vehicle by its FID. A loaded driver or vehicle has FID 0
    // and its children name it by its row key, so that key stands in for the FID: saving a
    // loaded quote unchanged keeps its children.
    auto ownerIds = [](const auto& owners) {
        std::vector<int32_t> ids;
        for (auto* o : owners) ids.push_back(o->FID != 0 ? o->FID : o->FDBKey);
        return ids;
    };
    const std::vector<int32_t> driverIds = ownerIds(drivers);
    size_t driverNo = 0;
    const auto driverCovs =
        Items(Data.DriverCoverageItemsCount(), &TkvyQDBQuoteData::GetDriverCoverageItemByIndex, Data);
    // Driver coverages are written right after their driver, while the driver list is in an
    // item; they live in another table, so the two lists do not meet.
    WriteSavedList(*FDrivers, QuoteID, drivers, [&](TCBTable& T, TkvyQDBAutoDriverItem& d) {
        const int32_t ownerId = driverIds[driverNo++];
        d.FDBKey = T.GetIntegerField("KEY");
        T.SetStringField(d.FFirstName, "FIRST");
        T.SetStringField(d.FLastName, "LAST");
        T.SetDateField(d.FBirthDate, "BDATE");
        T.SetStringField(d.FSSN, "SSN");
        T.SetStringField(d.FLicenseNo, "LIC_NO");
        T.SetDateField(d.FLicenseDate, "LIC_DATE");
        T.SetBooleanField(d.FGoodStudent, "GSTDNT");
        T.SetBooleanField(d.FDriversEd, "DRV_ED");
        T.SetBooleanField(d.FSchoolFar, "SCH_FAR");
        T.SetBooleanField(d.FMatureDriver, "MAT_DRV");
        T.SetBooleanField(d.FGender != 0, "SEX");
        T.SetBooleanField(d.FMaritalStatus != 0, "STAT");
        T.SetIntegerField(d.FDriverStatus, "STATUS");
        T.SetBooleanField(d.FForeignLicense, "FOREIGN");
        T.SetDateField(d.FCurrentStateLicDate, "CUR_LIC_DT");
        T.SetStringField(d.FStateMRBPoints, "STATE_MRB");
        if (Has(T, "CUR_LIC_ST")) T.SetStringField(d.FCurrentStateLic, "CUR_LIC_ST");
        if (Has(T, "FST_LIC_ST")) T.SetStringField(d.FFirstStateLic, "FST_LIC_ST");
        if (Has(T, "CL_OUT_ST")) T.SetBooleanField(d.FCleanOutOfState, "CL_OUT_ST");
        if (Has(T, "OUT_ST_Exp")) T.SetBooleanField(d.FOutOfStateExperience, "OUT_ST_Exp");
        if (Has(T, "MOT_LIC_DT")) T.SetDateField(d.FMotorcycleLicenseDate, "MOT_LIC_DT");
        if (Has(T, "MOT_Permit")) T.SetBooleanField(d.FMotorcyclePermit, "MOT_Permit");
        if (Has(T, "USE_RTR_AT")) T.SetBooleanField(d.FUseGivenAttributesForRtr, "USE_RTR_AT");
        std::vector<TkvyQDBAutoCoverageItem*> covs;
        for (auto* c : driverCovs)
            if (c->FID == ownerId) covs.push_back(c);
        WriteSavedList(*FDriverCovValues, d.FDBKey, covs,
                       [](TCBTable& C, TkvyQDBAutoCoverageItem& c) { WriteCoverage(C, c); });
    });

    const auto violations = Items(Data.ViolationCount(), &TkvyQDBQuoteData::GetViolationItemByIndex, Data);
    for (size_t n = 0; n < drivers.size(); ++n) {
        auto* d = drivers[n];
        std::vector<TkvyQDBAutoViolationItem*> list;
        for (auto* v : violations)
            if (v->FDriverID == driverIds[n]) list.push_back(v);
        WriteSavedList(*FViolations, d->FDBKey, list, [&](TCBTable& T, TkvyQDBAutoViolationItem& v) {
            T.SetIntegerField(QuoteID, "QUOTE");
            T.SetIntegerField(v.FViolation, "TYPE");
            T.SetDateField(v.FDate, "DATE");
            T.SetStringField(v.FCode, "CODE");
            T.SetStringField(v.FDescription, "DESC");
            T.SetFloatField(v.FAmount, "AMOUNT");
        });
    }

    const auto usages = Items(Data.UsageItemsCount(), &TkvyQDBQuoteData::GetUsageItemByIndex, Data);
    for (size_t n = 0; n < drivers.size(); ++n) {
        auto* d = drivers[n];
        std::vector<TkvyQDBAutoUsageItem*> list;
        for (auto it = usages.rbegin(); it != usages.rend(); ++it)
            if ((*it)->FDriverID == driverIds[n]) list.push_back(*it);
        WriteSavedList(*FUsages, d->FDBKey, list, [&](TCBTable& T, TkvyQDBAutoUsageItem& u) {
            u.FQuoteID = QuoteID;
            T.SetIntegerField(QuoteID, "QUOTE");
            T.SetIntegerField(u.FVehicleNumber, "VEHICLE");
            T.SetBooleanField(u.FOperated, "USED");
        });
    }

    const auto vehicles = Items(Data.VehicleCount(), &TkvyQDBQuoteData::GetVehicleItemByIndex, Data);
    const std::vector<int32_t> vehicleIds = ownerIds(vehicles);
    WriteSavedList(*FVehicles, QuoteID, vehicles, [&](TCBTable& T, TkvyQDBAutoVehicleItem& v) {
        v.FDBKey = T.GetIntegerField("KEY");
        T.SetIntegerField(v.FCity, "CITY");
        T.SetStringField(v.FVIN, "VIN");
        T.SetStringField(v.FMake, "MAKE");
        T.SetStringField(v.FModel, "MODEL");
        T.SetIntegerField(v.FYear, "YEAR");
        T.SetIntegerField(0, "SYMBOL");
        T.SetIntegerField(v.FVehicleClass, "CLASS");
        T.SetIntegerField(v.FCost, "COST");
        T.SetIntegerField(v.FPerformance, "PERF");
        T.SetIntegerField(v.FEngineSize, "ENG_SIZE");
        T.SetIntegerField(v.FAntiTheftDevices, "ANTI_THFT");
        T.SetIntegerField(v.FPassiveRestraints, "RESTS");
        T.SetBooleanField(v.FAntiLockBrakes, "ABS");
        T.SetBooleanField(false, "MAN_SYM");
        T.SetIntegerField(v.FPrincipalOperator, "PRIN_OP");
        T.SetIntegerField(v.FOwner, "OWNER");
        T.SetIntegerField(v.FUsage, "USAGE");
        T.SetIntegerField(v.FMileage, "MILEAGE");
        T.SetBooleanField(v.FHybrid, "HYBRID");
        T.SetBooleanField(v.FHighTheft, "HIGHTHEFT");
        if (Has(T, "ISLEASED")) T.SetBooleanField(v.FIsLeased, "ISLEASED");
        if (Has(T, "REGNUMBER")) T.SetStringField(v.FRegistrationNumber, "REGNUMBER");
        if (Has(T, "ADDRESS")) T.SetStringField(v.FGaragingAddress, "ADDRESS");
        if (Has(T, "ZIPCODE")) T.SetStringField(v.FGaragingZipCode, "ZIPCODE");
        if (Has(T, "STATE")) T.SetStringField(v.FGaragingState, "STATE");
        if (Has(T, "BODY_STYLE")) T.SetStringField(v.FBodyStyleGroup, "BODY_STYLE");
        if (Has(T, "USE_RTR_AT")) T.SetBooleanField(v.FUseGivenAttributesForRtr, "USE_RTR_AT");
        if (Has(T, "PRIORYEAR")) T.SetBooleanField(v.FByPriorYear, "PRIORYEAR");
        if (Has(T, "VIN_ENTRY")) T.SetStringField(v.FVinByPriorYear, "VIN_ENTRY");
    });

    const auto covs = Items(Data.CoverageItemsCount(), &TkvyQDBQuoteData::GetCoverageItemByIndex, Data);
    for (size_t n = 0; n < vehicles.size(); ++n) {
        auto* v = vehicles[n];
        std::vector<TkvyQDBAutoCoverageItem*> list;
        for (auto* c : covs)
            if (c->FID == vehicleIds[n]) list.push_back(c);
        WriteSavedList(*FCovValues, v->FDBKey, list, [&](TCBTable& T, TkvyQDBAutoCoverageItem& c) {
            c.FQuoteID = QuoteID;
            WriteCoverage(T, c);
        });
    }

    WriteSavedList(*FPlanCovValues, QuoteID,
                   Items(Data.PlanCoverageItemsCount(), &TkvyQDBQuoteData::GetPlanCoverageItemByIndex, Data),
                   [&](TCBTable& T, TkvyQDBAutoCoverageItem& c) {
                       c.FQuoteID = QuoteID;
                       WriteCoverage(T, c);
                   });

    WriteSavedList(*FListItems, QuoteID, Items(Data.ListItemsCount(), &TkvyQDBQuoteData::GetListItemByIndex, Data),
                   [](TCBTable& T, TkvyQDBAutoListItem& l) {
                       T.SetIntegerField(l.FItemType, "ITEMTYPE");
                       T.SetIntegerField(l.FSubtype, "SUBTYPE");
                       T.SetIntegerField(l.FAssociationID, "ASSOCID");
                       T.SetStringField(l.FCode, "CODE");
                       SetOptionalNumber(T, l.FCodeType, "CODETYPE");
                       SetOptionalNumber(T, l.FConvType, "CONVTYPE");
                       SetOptionalNumber(T, l.FCodeSource, "CODESOURCE");
                   });
}

// ---------------------------------------------------------------- delete, pack, purge

void TAutoQuoteDB::DeleteLobSpecificData(int32_t QuoteID) {
    FDrivers->EmptyList(QuoteID);
    FVehicles->EmptyList(QuoteID);
    FPlans->EmptyList(QuoteID);
    FPlanCovValues->EmptyList(QuoteID);
    TCBTable& P = *FProfiles->Table();
    while (SeekLiveRow(P, KeyToSeekString(QuoteID), "KEYTAG")) {
        if (!P.LockRecord()) throw EQuoteDBError("Row of " + P.FullName() + " is locked by another user.");
        TTableUnlock unlock(P);
        P.DeleteRecord();
        P.Flush();
    }
    FListItems->EmptyList(QuoteID);
}

void TAutoQuoteDB::PackAndReindex() {
    WithSetOpen([&] {
        for (TCBDataLayer* t : Tables()) FoDB->PackAndReindexTable(*t->Table());
    });
}

void TAutoQuoteDB::PurgeAllData() {
    WithSetOpen([&] {
        for (TCBDataLayer* t : Tables()) t->Table()->Zap();
    });
}
