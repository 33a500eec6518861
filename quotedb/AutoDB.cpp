#include "quotedb/AutoDB.h"

#include "foundation/GenRoutines.h"
#include "quotedb/Schema.h"
#include "tables/ColumnMap.h"

namespace {

template <class T>
std::vector<T*> Items(int Count, T* (TkvyQDBQuoteData::*Get)(int) const, const TkvyQDBQuoteData& Data) {
    std::vector<T*> v;
    for (int i = 0; i < Count; ++i) v.push_back((Data.*Get)(i));
    return v;
}

// Reads every live row of a list.
template <class F>
void ReadList(TSavedList& List, int32_t ID, F&& Row) {
    List.SeekList(ID);
    while (!List.EndOfList()) {
        Row(List.T());
        List.NextItem();
    }
}

// The columns of each row that hold one member of its record. The list columns ("ID",
// "KEY", "NUM") belong to the saved list and the rest of each row is written beside the map.

using TProfileRow = TkvyQDBQuoteData;
const TColumnMap<TProfileRow>& ProfileColumns() {
    using P = TProfileRow;
    static const TColumn<P> columns[] = {
        Col<&P::FPreviousCompany>("PRIOR_COMP"),   Col<&P::FYearsPreviousCompany>("YEARS"),
        Col<&P::FYearsCurrentAgent>("YEARS_CURR"), Col<&P::FPolicyPeriod>("Period"),
        Col<&P::FExcludedDriverCount>("EXCLUDED"), Col<&P::FLapseDayBetweenPolicies>("LAPSE"),
        Col<&P::FExtraRisk>("ExtraRisk"),          Col<&P::FPriorBILimits>("PRIOR_BI"),
    };
    static const TColumnMap<P> map(SchemaLayout("Profile.dbf"), columns);
    return map;
}

// "PREMIUM" is written from the plan's premium, which is not kept (see WritePlan).
const TColumnMap<TkvyQDBAutoPlanItem>& PlanColumns() {
    using P = TkvyQDBAutoPlanItem;
    static const TColumn<P> columns[] = {
        Col<&P::FPlanID>("PLANID"),       Col<&P::FPreferCSL>("PREF_CSL"),    Col<&P::FValid>("VALID"),
        Col<&P::FCoQuoteID>("CoQuoteID"), Col<&P::FCoPolicyID>("CoPolicyID"),
    };
    static const TColumnMap<P> map(SchemaLayout("Plan.dbf"), columns);
    return map;
}

const TColumnMap<TkvyQDBAutoDriverItem>& DriverColumns() {
    using D = TkvyQDBAutoDriverItem;
    static const TColumn<D> columns[] = {
        Col<&D::FFirstName>("FIRST"),
        Col<&D::FLastName>("LAST"),
        Col<&D::FBirthDate>("BDATE"),
        Col<&D::FSSN>("SSN"),
        Col<&D::FLicenseNo>("LIC_NO"),
        Col<&D::FLicenseDate>("LIC_DATE"),
        Col<&D::FGoodStudent>("GSTDNT"),
        Col<&D::FDriversEd>("DRV_ED"),
        Col<&D::FSchoolFar>("SCH_FAR"),
        Col<&D::FMatureDriver>("MAT_DRV"),
        Col<&D::FGender>("SEX"),
        Col<&D::FMaritalStatus>("STAT"),
        Col<&D::FDriverStatus>("STATUS"),
        Col<&D::FForeignLicense>("FOREIGN"),
        Col<&D::FCurrentStateLicDate>("CUR_LIC_DT"),
        Col<&D::FStateMRBPoints>("STATE_MRB"),
        Col<&D::FCurrentStateLic>("CUR_LIC_ST"),
        Col<&D::FFirstStateLic>("FST_LIC_ST"),
        Col<&D::FCleanOutOfState>("CL_OUT_ST"),
        Col<&D::FOutOfStateExperience>("OUT_ST_Exp"),
        Col<&D::FMotorcycleLicenseDate>("MOT_LIC_DT"),
        Col<&D::FMotorcyclePermit>("MOT_Permit"),
        Col<&D::FUseGivenAttributesForRtr>("USE_RTR_AT"),
    };
    static const TColumnMap<D> map(SchemaLayout("Driver.dbf"), columns);
    return map;
}

// "QUOTE" is the quote id the save passes, not read back.
const TColumnMap<TkvyQDBAutoViolationItem>& ViolationColumns() {
    using V = TkvyQDBAutoViolationItem;
    static const TColumn<V> columns[] = {
        Col<&V::FViolation>("TYPE"),   Col<&V::FDate>("DATE"),     Col<&V::FCode>("CODE"),
        Col<&V::FDescription>("DESC"), Col<&V::FAmount>("AMOUNT"),
    };
    static const TColumnMap<V> map(SchemaLayout("Violat.dbf"), columns);
    return map;
}

// "SYMBOL" and "MAN_SYM" are read or written apart (see the vehicle load and save).
const TColumnMap<TkvyQDBAutoVehicleItem>& VehicleColumns() {
    using V = TkvyQDBAutoVehicleItem;
    static const TColumn<V> columns[] = {
        Col<&V::FCity>("CITY"),
        Col<&V::FVIN>("VIN"),
        Col<&V::FMake>("MAKE"),
        Col<&V::FModel>("MODEL"),
        Col<&V::FYear>("YEAR"),
        Col<&V::FVehicleClass>("CLASS"),
        Col<&V::FCost>("COST"),
        Col<&V::FPerformance>("PERF"),
        Col<&V::FEngineSize>("ENG_SIZE"),
        Col<&V::FAntiTheftDevices>("ANTI_THFT"),
        Col<&V::FPassiveRestraints>("RESTS"),
        Col<&V::FAntiLockBrakes>("ABS"),
        Col<&V::FPrincipalOperator>("PRIN_OP"),
        Col<&V::FOwner>("OWNER"),
        Col<&V::FUsage>("USAGE"),
        Col<&V::FMileage>("MILEAGE"),
        Col<&V::FHybrid>("HYBRID"),
        Col<&V::FHighTheft>("HIGHTHEFT"),
        Col<&V::FIsLeased>("ISLEASED"),
        Col<&V::FRegistrationNumber>("REGNUMBER"),
        Col<&V::FGaragingAddress>("ADDRESS"),
        Col<&V::FGaragingZipCode>("ZIPCODE"),
        Col<&V::FGaragingState>("STATE"),
        Col<&V::FBodyStyleGroup>("BODY_STYLE"),
        Col<&V::FUseGivenAttributesForRtr>("USE_RTR_AT"),
        Col<&V::FByPriorYear>("PRIORYEAR"),
        Col<&V::FVinByPriorYear>("VIN_ENTRY"),
    };
    static const TColumnMap<V> map(SchemaLayout("Vehicle.dbf"), columns);
    return map;
}

const TColumnMap<TkvyQDBAutoUsageItem>& UsageColumns() {
    using U = TkvyQDBAutoUsageItem;
    static const TColumn<U> columns[] = {
        Col<&U::FQuoteID>("QUOTE"),
        Col<&U::FVehicleNumber>("VEHICLE"),
        Col<&U::FOperated>("USED"),
    };
    static const TColumnMap<U> map(SchemaLayout("Usage.dbf"), columns);
    return map;
}

// Vehicle, driver and plan coverages share one layout.
const TColumnMap<TkvyQDBAutoCoverageItem>& CoverageColumns() {
    using C = TkvyQDBAutoCoverageItem;
    static const TColumn<C> columns[] = {
        Col<&C::FQuoteID>("QUOTE"),
        Col<&C::FCovID>("COV"),
        Col<&C::FValue>("VAL"),
    };
    static const TColumnMap<C> map(SchemaLayout("Coverage.dbf"), columns);
    return map;
}

// "CODETYPE", "CONVTYPE" and "CODESOURCE" are read and written apart (ReadListItem,
// WriteListItem).
const TColumnMap<TkvyQDBAutoListItem>& ListItemColumns() {
    using L = TkvyQDBAutoListItem;
    static const TColumn<L> columns[] = {
        Col<&L::FItemType>("ITEMTYPE"),
        Col<&L::FSubtype>("SUBTYPE"),
        Col<&L::FAssociationID>("ASSOCID"),
        Col<&L::FCode>("CODE"),
    };
    static const TColumnMap<L> map(SchemaLayout("ITEMLIST.DBF"), columns);
    return map;
}

void ReadCoverage(TCBTable& T, TkvyQDBAutoCoverageItem& c) {
    // The owner's list id: a loaded coverage names its vehicle or driver by the row key.
    c.FID = T.GetIntegerField("ID");
    CoverageColumns().Read(T, c);
}

// The plan's premium is not kept in memory (it reads 0), so the column is written from
// the accessor, never read back.
void WritePlan(TCBTable& T, const TkvyQDBAutoPlanItem& p) {
    PlanColumns().Write(T, p);
    T.SetIntegerField(p.Premium(), "PREMIUM");
}

// A code type, conversion type or source of 0 or less means none: the column is left
// blank rather than holding the number (and reads back as 0).
void SetOptionalNumber(TCBTable& T, int32_t v, const char* f) {
    if (v <= 0)
        T.SetStringField("", f);
    else
        T.SetIntegerField(v, f);
}

void ReadListItem(TCBTable& T, TkvyQDBAutoListItem& l) {
    ListItemColumns().Read(T, l);
    l.FCodeType = T.GetIntegerField("CODETYPE");
    l.FConvType = T.GetIntegerField("CONVTYPE");
    l.FCodeSource = T.GetIntegerField("CODESOURCE");
}

void WriteListItem(TCBTable& T, const TkvyQDBAutoListItem& l) {
    ListItemColumns().Write(T, l);
    SetOptionalNumber(T, l.FCodeType, "CODETYPE");
    SetOptionalNumber(T, l.FConvType, "CONVTYPE");
    SetOptionalNumber(T, l.FCodeSource, "CODESOURCE");
}

}  // namespace

TAutoQuoteDB::TAutoQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : TLOBSpecificQuoteDB(DB, QuotePath, DataPath) {
    const std::string& p = QuoteDBPath();
    FProfiles = std::make_unique<TSavedAutoProfiles>(DB, p, "Profile.dbf");
    FProfiles->SetKeyFieldName("KEY");
    FProfiles->SetKeyFieldTagName("KEYTAG");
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
    FDrivers->SetOnDeleteRecord([this](TCBTable& T, int32_t) {
        const int32_t key = T.GetIntegerField("KEY");
        FViolations->EmptyList(key);
        FUsages->EmptyList(key);
        FDriverCovValues->EmptyList(key);
    });
    FVehicles->SetOnDeleteRecord([this](TCBTable& T, int32_t) { FCovValues->EmptyList(T.GetIntegerField("KEY")); });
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
    if (SeekLiveRow(P, KeyToSeekString(QuoteID), "KEYTAG")) ProfileColumns().Read(P, Data);

    ReadList(*FPlans, QuoteID, [&](TCBTable& T) {
        auto p = std::make_unique<TkvyQDBAutoPlanItem>();
        PlanColumns().Read(T, *p);
        Data.AddAutoPlanItem(std::move(p));
    });

    std::vector<int32_t> driverKeys;
    // Child lists are read after the driver list: each read moves the tables it uses.
    ReadList(*FDrivers, QuoteID, [&](TCBTable& T) {
        auto d = std::make_unique<TkvyQDBAutoDriverItem>();
        d->FDBKey = T.GetIntegerField("KEY");
        DriverColumns().Read(T, *d);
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
            // The driver is named by its list id, the driver row's key.
            v->FDriverID = T.GetIntegerField("ID");
            ViolationColumns().Read(T, *v);
            Data.AddViolationItem(std::move(v));
        });
    }

    std::vector<int32_t> vehicleKeys;
    ReadList(*FVehicles, QuoteID, [&](TCBTable& T) {
        auto v = std::make_unique<TkvyQDBAutoVehicleItem>();
        v->FDBKey = T.GetIntegerField("KEY");
        VehicleColumns().Read(T, *v);
        // The symbol column is read into the old symbol only (saves write 0 there); an empty
        // or missing garaging state reads as "MA".
        v->FOldSymbol = T.GetIntegerField("SYMBOL");
        if (v->FGaragingState.empty()) v->FGaragingState = "MA";
        vehicleKeys.push_back(v->FDBKey);
        Data.AddVehicleItem(std::move(v));
    });

    for (int32_t key : driverKeys) {
        ReadList(*FUsages, key, [&](TCBTable& T) {
            auto u = std::make_unique<TkvyQDBAutoUsageItem>();
            UsageColumns().Read(T, *u);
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
        ReadListItem(T, *l);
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
        ProfileColumns().Write(P, Data);
        P.Flush();
    }

    WriteSavedList(*FPlans, QuoteID, Items(Data.AutoPlanCount(), &TkvyQDBQuoteData::GetAutoPlanItemByIndex, Data),
                   [](TCBTable& T, TkvyQDBAutoPlanItem& p) { WritePlan(T, p); });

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
        DriverColumns().Write(T, d);
        std::vector<TkvyQDBAutoCoverageItem*> covs;
        for (auto* c : driverCovs)
            if (c->FID == ownerId) covs.push_back(c);
        WriteSavedList(*FDriverCovValues, d.FDBKey, covs,
                       [](TCBTable& C, TkvyQDBAutoCoverageItem& c) { CoverageColumns().Write(C, c); });
    });

    const auto violations = Items(Data.ViolationCount(), &TkvyQDBQuoteData::GetViolationItemByIndex, Data);
    // The children of each driver and vehicle are short lists in one table each: their
    // appends share one table lock and one commit of their keys.
    TSavedListHold holdViolations(*FViolations);
    for (size_t n = 0; n < drivers.size(); ++n) {
        auto* d = drivers[n];
        std::vector<TkvyQDBAutoViolationItem*> list;
        for (auto* v : violations)
            if (v->FDriverID == driverIds[n]) list.push_back(v);
        WriteSavedList(*FViolations, d->FDBKey, list, [&](TCBTable& T, TkvyQDBAutoViolationItem& v) {
            T.SetIntegerField(QuoteID, "QUOTE");
            ViolationColumns().Write(T, v);
        });
    }

    const auto usages = Items(Data.UsageItemsCount(), &TkvyQDBQuoteData::GetUsageItemByIndex, Data);
    TSavedListHold holdUsages(*FUsages);
    for (size_t n = 0; n < drivers.size(); ++n) {
        auto* d = drivers[n];
        std::vector<TkvyQDBAutoUsageItem*> list;
        for (auto it = usages.rbegin(); it != usages.rend(); ++it)
            if ((*it)->FDriverID == driverIds[n]) list.push_back(*it);
        WriteSavedList(*FUsages, d->FDBKey, list, [&](TCBTable& T, TkvyQDBAutoUsageItem& u) {
            u.FQuoteID = QuoteID;
            UsageColumns().Write(T, u);
        });
    }

    const auto vehicles = Items(Data.VehicleCount(), &TkvyQDBQuoteData::GetVehicleItemByIndex, Data);
    const std::vector<int32_t> vehicleIds = ownerIds(vehicles);
    WriteSavedList(*FVehicles, QuoteID, vehicles, [&](TCBTable& T, TkvyQDBAutoVehicleItem& v) {
        v.FDBKey = T.GetIntegerField("KEY");
        VehicleColumns().Write(T, v);
        // The stored symbol is only read (into the old symbol); saves always clear both
        // symbol columns, whatever the record holds.
        T.SetIntegerField(0, "SYMBOL");
        T.SetBooleanField(false, "MAN_SYM");
    });

    const auto covs = Items(Data.CoverageItemsCount(), &TkvyQDBQuoteData::GetCoverageItemByIndex, Data);
    TSavedListHold holdCoverages(*FCovValues);
    for (size_t n = 0; n < vehicles.size(); ++n) {
        auto* v = vehicles[n];
        std::vector<TkvyQDBAutoCoverageItem*> list;
        for (auto* c : covs)
            if (c->FID == vehicleIds[n]) list.push_back(c);
        WriteSavedList(*FCovValues, v->FDBKey, list, [&](TCBTable& T, TkvyQDBAutoCoverageItem& c) {
            c.FQuoteID = QuoteID;
            CoverageColumns().Write(T, c);
        });
    }

    WriteSavedList(*FPlanCovValues, QuoteID,
                   Items(Data.PlanCoverageItemsCount(), &TkvyQDBQuoteData::GetPlanCoverageItemByIndex, Data),
                   [&](TCBTable& T, TkvyQDBAutoCoverageItem& c) {
                       c.FQuoteID = QuoteID;
                       CoverageColumns().Write(T, c);
                   });

    WriteSavedList(*FListItems, QuoteID, Items(Data.ListItemsCount(), &TkvyQDBQuoteData::GetListItemByIndex, Data),
                   [](TCBTable& T, TkvyQDBAutoListItem& l) { WriteListItem(T, l); });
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
        for (TCBDataLayer* t : Tables()) DB()->PackAndReindexTable(*t->Table());
    });
}

void TAutoQuoteDB::PurgeAllData() {
    WithSetOpen([&] {
        for (TCBDataLayer* t : Tables()) t->Table()->Zap();
    });
}
