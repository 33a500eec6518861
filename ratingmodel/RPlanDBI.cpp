/*
 * Builds, for one line of business, the list of available rating plans from the rate book of each
 * state that has the line in use. LoadPlansForRBType creates one TAvailablePlans per state and
 * passes it to LoadStatePlans. LoadStatePlans resolves the folder through RateBookFolder and opens
 * the user override table when there is one. It then reads the live, active rows of the plan
 * profile table through a column map chosen per line, and replaces plan names from the overrides.
 * Dwelling Fire then also gets rows from the user plan table through LoadUserPlans. The column
 * maps are built once as function statics and shared by every later call.
 */
#include "ratingmodel/RPlanDBI.h"

#include <memory>

#include "foundation/GenRoutines.h"
#include "platform/Paths.h"
#include "tables/ColumnMap.h"
#include "ratingmodel/RBDef.h"
#include "ratingmodel/RatingTables.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"

namespace {

using TPlan = TRatingPlanInfo;

// Only Personal Auto and Businessowners pick the PlanProf layout; every other line value falls to
// PlanPro2.
TRatingTableKind PlanProfileKind(TRateBookType Line) {
    return (Line == rtPersonalAuto || Line == rtBop) ? TRatingTableKind::PlanProf : TRatingTableKind::PlanPro2;
}

// "Active" is a flag in "PlanProf.dbf" and a number in "PlanPro2.dbf"; a plan whose number
// is not above 0 is retired.
int32_t ActiveNumber(const TPlan& Plan) { return Plan.Active ? 1 : 0; }
// Any positive stored number reads as active, so 0 and -1 both read as retired; writing back
// through ActiveNumber stores only 1 or 0.
void SetActiveNumber(TPlan& Plan, int32_t Value) { Plan.Active = Value > 0; }

// The columns of a line's plan profiles: each line reads only those it uses, so a rate book
// of one line may lack the columns of another.
std::vector<TColumn<TPlan>> PlanColumnList(TRateBookType Line) {
    const bool autoOrBop = Line == rtPersonalAuto || Line == rtBop;
    std::vector<TColumn<TPlan>> columns = {
        Col<&TPlan::Name>("Desc"),
        Col<&TPlan::EffectiveDate>(autoOrBop ? "EffDate" : "Date"),
        Col<&TPlan::PlanID>("ID"),
        Col<&TPlan::CompanyID>("CompanyID"),
        Col<&ActiveNumber, &SetActiveNumber>("Active"),
        Col<&TPlan::Visible>("Visible"),
        Col<&TPlan::NAIC>("NAIC"),
        Col<&TPlan::RatingEngineProductCode>("REProdCode"),
        Col<&TPlan::MDSubmit>("MDSUBMIT"),
    };
    // Exactly one of ARC_ID and PlanCalc is mapped: Personal Auto alone gets ARC_ID. With nine
    // base columns, Personal Auto ends with 10 columns, Homeowners with 15 (adding PlanCalc, three
    // Homeowners columns and two shared ones) and Dwelling Fire with 13.
    if (Line == rtPersonalAuto)
        columns.push_back(Col<&TPlan::ArcID>("ARC_ID"));
    else
        columns.push_back(Col<&TPlan::CalculationCode>("PlanCalc"));
    if (Line == rtHomeowners) {
        columns.push_back(Col<&TPlan::Version>("Version"));
        columns.push_back(Col<&TPlan::ReleaseDate>("ReleaseDt"));
        columns.push_back(Col<&TPlan::InformationDescription>("InfoDesc"));
    }
    // Form_Allow and Req_Zip go to both Homeowners and Dwelling Fire, while CanInherit goes to
    // Dwelling Fire alone.
    if (Line == rtHomeowners || Line == rtDwellingFire) {
        columns.push_back(Col<&TPlan::FormsAllowed>("Form_Allow"));
        columns.push_back(Col<&TPlan::ZipCodeRequired>("Req_Zip"));
    }
    if (Line == rtDwellingFire) columns.push_back(Col<&TPlan::Inheritable>("CanInherit"));
    return columns;
}

const TColumnMap<TPlan>& PlanColumns(TRateBookType Line) {
    // On the first call this builds one map per value from RateBookTypeFirst to RateBookTypeLast,
    // in order, so a line's map sits at the line minus RateBookTypeFirst. Being a function-local
    // static, the build runs once.
    static const std::vector<TColumnMap<TPlan>> maps = [] {
        std::vector<TColumnMap<TPlan>> byLine;
        for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line) {
            const auto l = static_cast<TRateBookType>(line);
            byLine.emplace_back(RatingTableLayout(PlanProfileKind(l)), PlanColumnList(l));
        }
        return byLine;
    }();
    // Line must lie between RateBookTypeFirst and RateBookTypeLast; the subtraction turns the
    // first type into index 0.
    return maps[Line - RateBookTypeFirst];
}

// The rating type of a plan, kept as stored even when this program does not know it: the plan
// is listed (the maintenance program, the conversion and the restructure rate nothing), and
// only rating it is refused. Tables without the column rate manufactured.
struct TStoredRatingType {
    int32_t Value = rctManufactured;
};

const TColumnMap<TStoredRatingType>& RatingTypeColumns(TRatingTableKind Kind) {
    // Both layouts share one column list, so RTR is read from whichever profile table the line
    // uses.
    static const TColumn<TStoredRatingType> columns[] = {Col<&TStoredRatingType::Value>("RTR")};
    static const TColumnMap<TStoredRatingType> planProf(RatingTableLayout(TRatingTableKind::PlanProf), columns);
    static const TColumnMap<TStoredRatingType> planPro2(RatingTableLayout(TRatingTableKind::PlanPro2), columns);
    return Kind == TRatingTableKind::PlanProf ? planProf : planPro2;
}

// A row of the user's own plans ("USERPLAN.DBF").
struct TUserPlanRow {
    int32_t Active = 0;
    int32_t KvyID = 0;
    std::string Name;
    int32_t PlanID = 0;
    int32_t MasterPlanID = 0;
    // An Effective of 0 means no date, and LoadUserPlans then leaves EffectiveDate empty.
    TDateTime Effective = 0;
    bool Visible = true;  // tables without the column show every plan
};

const TColumnMap<TUserPlanRow>& UserPlanColumns() {
    using U = TUserPlanRow;
    static const TColumn<U> columns[] = {
        Col<&U::Active>("Active"),   Col<&U::KvyID>("KVY_ID"),        Col<&U::Name>("Desc"),
        Col<&U::PlanID>("ID"),       Col<&U::MasterPlanID>("Master"), Col<&U::Effective>("Effective"),
        Col<&U::Visible>("Visible"),
    };
    static const TColumnMap<U> map(RatingTableLayout(TRatingTableKind::UserPlan), columns);
    return map;
}

// Replaces the first four "%s" in Fmt with A, B, C and D in turn and copies every other character.
// A fifth "%s" stays literal, as does a "%" followed by anything else. For example, "%s-%s" with
// "MA" and "Auto" gives "MA-Auto".
std::string Format4(const char* Fmt, const std::string& A, const std::string& B, const std::string& C,
                    const std::string& D) {
    const std::string* args[] = {&A, &B, &C, &D};
    std::string r;
    int n = 0;
    for (const char* p = Fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && n < 4) {
            r += *args[n++];
            // Steps over the 's' so that the loop's own increment moves past the whole
            // placeholder.
            ++p;
        } else {
            r += *p;
        }
    }
    return r;
}

}  // namespace

TTSRatingPlansDBI::TTSRatingPlansDBI(TCBDatabase* DB, TMultiStateRateBookDef* Books) : FoDB(DB), FBooks(Books) {}

void TTSRatingPlansDBI::ResetDBPath(const std::string& sPath) {
    if (FBooks->DataPath() != sPath) FBooks->SetDataPath(sPath);
}

std::string TTSRatingPlansDBI::PlanProfileTableName(TRateBookType eRBType) {
    return RatingTableFileName(PlanProfileKind(eRBType));
}

std::string TTSRatingPlansDBI::RateBookFolder(const std::string& State, TRateBookType eRBType) const {
    const std::string& data = FBooks->DataPath();
    const std::string stored = FBooks->GetStatePath(State);
    // A state without a stored path uses the data path itself; otherwise the stored path is
    // expanded against the data path, and the line's path is then expanded against that result.
    const std::string statePath = stored.empty() ? data : ExpandRateBookFolder(stored, data);
    // Trimming makes a path of blanks count as empty.
    const std::string line = Trim(FBooks->GetRateBookPath(State, eRBType));
    // Without a folder the tables would be looked for wherever the program runs.
    if (line.empty())
        throw ERatingPlansDBIError(State + " " + LineOfBusinessName(eRBType) +
                                   " ratebook path not specified in definition file " + data +
                                   TMultiStateRateBookDef::FileName + " on LoadPlansForRBType.");
    return IncludeTrailingPathDelimiter(ExpandRateBookFolder(line, statePath));
}

void TTSRatingPlansDBI::LoadPlansForRBType(TRateBookType eRBType, TAvailablePlansItems& oAPlansList) {
    std::vector<std::string> states;
    FBooks->GetStatesInUse(states, eRBType);
    for (const auto& state : states) {
        // The state's entry is appended before its plans are read, so if LoadStatePlans throws,
        // the list keeps that entry with whatever plans were added before the failure.
        oAPlansList.push_back(std::make_unique<TAvailablePlans>(state, eRBType));
        LoadStatePlans(state, eRBType, *oAPlansList.back());
    }
}

void TTSRatingPlansDBI::LoadStatePlans(const std::string& State, TRateBookType eRBType, TAvailablePlans& Plans) {
    const std::string folder = RateBookFolder(State, eRBType);
    const std::string lineName = LineOfBusinessName(eRBType);
    const std::string profName = PlanProfileTableName(eRBType);
    if (!FileExists(LocatePath(folder + profName)))
        throw ERatingPlansDBIError(Format4("TTSRatingPlansDBI cannot find Plan Profile table for %s %s at %s%s", State,
                                           lineName, folder, profName));

    const std::string userFolder = folder + "User/";
    std::unique_ptr<TUserOverrideData> overrides;
    // The override table is optional except for Homeowners and Dwelling Fire, which must have it.
    // It is opened read-only and used here only for plan names.
    if (FileExists(LocatePath(userFolder + TUserOverrideData::TableFileName))) {
        overrides = std::make_unique<TUserOverrideData>(FoDB, userFolder);
        overrides->SetReadOnly(true);
        overrides->Open();
    } else if (eRBType == rtHomeowners || eRBType == rtDwellingFire) {
        throw ERatingPlansDBIError(Format4("TTSRatingPlansDBI cannot find User Data table for %s %s at %s%s", State,
                                           lineName, userFolder, TUserOverrideData::TableFileName));
    }

    {
        // The block ends the lease before the overrides are dropped and before the user plan table
        // is leased.
        TTableLease prof(*FoDB, profName, folder, TTableAccess::ReadOnly);
        const TColumnMap<TPlan>& columns = PlanColumns(eRBType);
        const TColumnMap<TStoredRatingType>& ratingType = RatingTypeColumns(PlanProfileKind(eRBType));
        for (prof->First(); !prof->Eof(); prof->Next()) {
            if (prof->RecordDeleted()) continue;
            auto info = std::make_unique<TRatingPlanInfo>();
            columns.Read(*prof, *info);
            // Inactive plans are skipped before their rating type is read.
            if (!info->Active) continue;
            TStoredRatingType rtr;
            ratingType.Read(*prof, rtr);
            info->RatingCalcType = static_cast<TRatingCalcType>(rtr.Value);
            if (overrides) {
                const std::string name = overrides->GetData(TUserOverrideData::DataTypePlanName, info->PlanID);
                // An empty override keeps the profile's name; a nonempty one, looked up by PlanID,
                // replaces it.
                if (!name.empty()) info->Name = name;
            }
            Plans.AddPlan(std::move(info));
        }
    }
    overrides.reset();

    // Only Dwelling Fire appends user plans, after the profile plans and into the same list.
    if (eRBType == rtDwellingFire) LoadUserPlans(userFolder, Plans);
}

void TTSRatingPlansDBI::LoadUserPlans(const std::string& Folder, TAvailablePlans& Plans) {
    // A missing user plan table means no user plans, not an error.
    if (!FileExists(LocatePath(Folder + UserPlanTableName))) return;
    TTableLease t(*FoDB, UserPlanTableName, Folder, TTableAccess::ReadOnly);
    for (t->First(); !t->Eof(); t->Next()) {
        if (t->RecordDeleted()) continue;
        TUserPlanRow row;
        UserPlanColumns().Read(*t, row);
        // Here any nonzero Active counts, even a negative one, unlike the profile tables. Rows
        // with KvyID above 0 are skipped.
        if (row.Active == 0 || row.KvyID > 0) continue;
        auto info = std::make_unique<TRatingPlanInfo>();
        info->Name = row.Name;
        info->PlanID = row.PlanID;
        info->MasterPlanID = row.MasterPlanID;
        info->EffectiveDate = row.Effective == 0 ? std::string() : DateToStr(row.Effective);
        // Every user plan that gets this far is listed as active.
        info->Active = true;
        info->Visible = row.Visible;
        Plans.AddPlan(std::move(info));
    }
}
