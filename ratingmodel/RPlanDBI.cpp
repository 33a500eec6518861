#include "ratingmodel/RPlanDBI.h"

#include <memory>

#include "foundation/GenRoutines.h"
#include "platform/Paths.h"
#include "ratingmodel/RBDef.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"

namespace {

bool HasField(TCBTable& T, const char* Name) { return T.GetFieldInfoByName(Name) != nullptr; }

std::string Format4(const char* Fmt, const std::string& A, const std::string& B, const std::string& C,
                    const std::string& D) {
    const std::string* args[] = {&A, &B, &C, &D};
    std::string r;
    int n = 0;
    for (const char* p = Fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && n < 4) {
            r += *args[n++];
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
    return (eRBType == rtPersonalAuto || eRBType == rtBop) ? "PlanProf.dbf" : "PlanPro2.dbf";
}

std::string TTSRatingPlansDBI::RateBookFolder(const std::string& State, TRateBookType eRBType) const {
    const std::string& data = FBooks->DataPath();
    const std::string stored = FBooks->GetStatePath(State);
    const std::string statePath = stored.empty() ? data : ExpandRateBookFolder(stored, data);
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
    if (FileExists(LocatePath(userFolder + TUserOverrideData::TableFileName))) {
        overrides = std::make_unique<TUserOverrideData>(FoDB, userFolder);
        overrides->SetReadOnly(true);
        overrides->Open();
    } else if (eRBType == rtHomeowners || eRBType == rtDwellingFire) {
        throw ERatingPlansDBIError(Format4("TTSRatingPlansDBI cannot find User Data table for %s %s at %s%s", State,
                                           lineName, userFolder, TUserOverrideData::TableFileName));
    }

    {
        TTableLease prof(*FoDB, profName, folder, TTableAccess::ReadOnly);
        const bool autoOrBop = eRBType == rtPersonalAuto || eRBType == rtBop;
        const bool hasArc = eRBType == rtPersonalAuto && HasField(*prof, "ARC_ID");
        const bool hasVisible = HasField(*prof, "Visible");
        const bool hasRTR = HasField(*prof, "RTR");
        const bool hasNAIC = HasField(*prof, "NAIC");
        const bool hasProdCode = HasField(*prof, "REProdCode");
        const bool hasSubmit = HasField(*prof, "MDSUBMIT");
        for (prof->First(); !prof->Eof(); prof->Next()) {
            if (prof->RecordDeleted()) continue;
            auto info = std::make_unique<TRatingPlanInfo>();
            info->Name = Trim(prof->GetStringField("Desc"));
            info->EffectiveDate = prof->GetDateFieldAsString(autoOrBop ? "EffDate" : "Date");
            info->PlanID = prof->GetIntegerField("ID");
            if (hasArc) info->ArcID = prof->GetIntegerField("ARC_ID");
            info->CompanyID = prof->GetIntegerField("CompanyID");
            if (eRBType != rtPersonalAuto) info->CalculationCode = prof->GetIntegerField("PlanCalc");
            info->Active = autoOrBop ? prof->GetBooleanField("Active") : prof->GetIntegerField("Active") > 0;
            // A retired plan is dropped before anything else of it is judged: old rows may
            // hold values this program does not know.
            if (!info->Active) continue;
            if (eRBType == rtHomeowners) {
                info->Version = Trim(prof->GetStringField("Version"));
                info->ReleaseDate = Trim(prof->GetStringField("ReleaseDt"));
                info->InformationDescription = Trim(prof->GetStringField("InfoDesc"));
            }
            info->MasterPlanID = -1;
            if (eRBType == rtHomeowners || eRBType == rtDwellingFire) {
                info->FormsAllowed = prof->GetIntegerField("Form_Allow");
                info->ZipCodeRequired = prof->GetBooleanField("Req_Zip");
            }
            if (eRBType == rtDwellingFire) info->Inheritable = prof->GetBooleanField("CanInherit");
            info->Visible = hasVisible ? prof->GetBooleanField("Visible") : true;
            if (hasRTR) {
                const int32_t rtr = prof->GetIntegerField("RTR");
                if (rtr < 0 || rtr > RatingCalcTypeLast)
                    throw ERatingPlansDBIError("TTSRatingPlansDBI: plan " + std::to_string(info->PlanID) + " of " +
                                               State + " " + lineName + " in " + folder + profName +
                                               " has the unknown rating type (RTR) " + std::to_string(rtr) + ".");
                info->RatingCalcType = static_cast<TRatingCalcType>(rtr);
            }
            if (hasNAIC) info->NAIC = Trim(prof->GetStringField("NAIC"));
            if (hasProdCode) info->RatingEngineProductCode = Trim(prof->GetStringField("REProdCode"));
            if (hasSubmit) info->MDSubmit = prof->GetBooleanField("MDSUBMIT");
            if (overrides) {
                const std::string name = overrides->GetData(TUserOverrideData::DataTypePlanName, info->PlanID);
                if (!name.empty()) info->Name = name;
            }
            Plans.AddPlan(std::move(info));
        }
    }
    overrides.reset();

    if (eRBType == rtDwellingFire) LoadUserPlans(userFolder, Plans);
}

void TTSRatingPlansDBI::LoadUserPlans(const std::string& Folder, TAvailablePlans& Plans) {
    if (!FileExists(LocatePath(Folder + UserPlanTableName))) return;
    TTableLease t(*FoDB, UserPlanTableName, Folder, TTableAccess::ReadOnly);
    const bool hasVisible = HasField(*t, "Visible");
    for (t->First(); !t->Eof(); t->Next()) {
        if (t->RecordDeleted()) continue;
        if (t->GetIntegerField("Active") == 0 || t->GetIntegerField("KVY_ID") > 0) continue;
        auto info = std::make_unique<TRatingPlanInfo>();
        info->Name = Trim(t->GetStringField("Desc"));
        info->PlanID = t->GetIntegerField("ID");
        info->MasterPlanID = t->GetIntegerField("Master");
        const TDateTime effective = t->GetDateField("Effective");
        info->EffectiveDate = effective == 0 ? std::string() : DateToStr(effective);
        info->Active = true;
        info->Visible = hasVisible ? t->GetBooleanField("Visible") : true;
        Plans.AddPlan(std::move(info));
    }
}
