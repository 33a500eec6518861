#include "quotedb/Dfdb.h"

#include "tables/Cbdb.h"

namespace {
// Each dwelling option is one logical column.
struct TDwellingFlag {
    const char* Column;
    bool TkvyQDBHomeBasicItem::*Field;
};
constexpr TDwellingFlag DwellingFlags[] = {
    {"Vacant", &TkvyQDBHomeBasicItem::FVacant},
    {"UnderConst", &TkvyQDBHomeBasicItem::FUnderConstruction},
    {"MobileHome", &TkvyQDBHomeBasicItem::FMobileHome},
    {"NonOwnrOcc", &TkvyQDBHomeBasicItem::FNonOwnerOccupied},
    {"Dwell_EC", &TkvyQDBHomeBasicItem::FDwellingEC},
    {"Dwell_VMM", &TkvyQDBHomeBasicItem::FDwellingVMM},
    {"OthStr_EC", &TkvyQDBHomeBasicItem::FOtherStructuresEC},
    {"OthStr_VMM", &TkvyQDBHomeBasicItem::FOtherStructuresVMM},
    {"Cont_EC", &TkvyQDBHomeBasicItem::FContentsEC},
    {"Cont_VMM", &TkvyQDBHomeBasicItem::FContentsVMM},
    {"Fair_EC", &TkvyQDBHomeBasicItem::FFairRentalValueEC},
    {"Fair_VMM", &TkvyQDBHomeBasicItem::FFairRentalValueVMM},
    {"Loss_EC", &TkvyQDBHomeBasicItem::FLossOfUseEC},
    {"Loss_VMM", &TkvyQDBHomeBasicItem::FLossOfUseVMM},
};
}  // namespace

TDwellingFireQuoteDB::TDwellingFireQuoteDB(TCBDatabase* DB, const std::string& QuotePath, const std::string& DataPath)
    : THomeQuoteDB(DB, QuotePath, DataPath) {
    FOnTheFlyLC = RegisterTable("LCOnFly.dbf");
}

std::string TDwellingFireQuoteDB::LossCostKey(int32_t QuoteID, int32_t PlanID) {
    return PadRight(std::to_string(QuoteID), 10) + PadRight(std::to_string(PlanID), 6);
}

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

void TDwellingFireQuoteDB::LoadGeneralExtras(TkvyQDBHomeBasicItem& h) {
    TCBTable& T = *FHomeGeneral;
    h.FFairRentalValue = T.GetIntegerField("FairRental");
    for (const auto& f : DwellingFlags) h.*f.Field = T.GetBooleanField(f.Column);
}

void TDwellingFireQuoteDB::SaveGeneralExtras(TkvyQDBHomeBasicItem& h) {
    TCBTable& T = *FHomeGeneral;
    T.SetIntegerField(h.FFairRentalValue, "FairRental");
    for (const auto& f : DwellingFlags) T.SetBooleanField(h.*f.Field, f.Column);
}

void TDwellingFireQuoteDB::MarkUserDefaults(TkvyQDBHomePlanItem&, TCBTable&) {}
void TDwellingFireQuoteDB::WriteUserDefaults(TkvyQDBHomePlanItem&) {}

void TDwellingFireQuoteDB::AfterLoad(int32_t QuoteID, TkvyQDBHomePlanItem& Plan) {
    TCBTable& T = *FOnTheFlyLC;
    if (!SeekLiveRow(T, LossCostKey(QuoteID, Plan.FPlanID), "ID_TAG")) return;
    Plan.FPropertyLC = T.GetFloatField("PropLC");
    Plan.FECLC = T.GetFloatField("ECLC");
    Plan.FVMMLC = T.GetFloatField("VMMLC");
    Plan.FEndorsementLC = T.GetFloatField("EndLC");
    Plan.FLiabilityLC = T.GetFloatField("LiabLC");
    Plan.FLiabilityEdition = T.GetIntegerField("LiabEdtn");
    // Live loss costs are in use: a loaded quote saved unchanged keeps them.
    Plan.FOnTheFlyLossCostsActive = true;
}

void TDwellingFireQuoteDB::AfterSave(int32_t QuoteID, TkvyQDBHomePlanItem& Plan) {
    TCBTable& T = *FOnTheFlyLC;
    const std::string key = LossCostKey(QuoteID, Plan.FPlanID);
    if (Plan.FOnTheFlyLossCostsActive) {
        // A live row is rewritten; otherwise a row of this plan marked deleted is reused.
        if (!SeekLiveRow(T, key, "ID_TAG") && !T.Seek(key, "ID_TAG")) {
            if (!T.AppendRecord()) throw EQuoteDBError("Could not append a row to " + T.FullName() + ".");
        } else if (!T.LockRecord()) {
            throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
        }
        {
            TTableUnlock unlock(T);
            T.SetStringField(std::to_string(QuoteID), "Quote_ID");
            T.SetStringField(std::to_string(Plan.FPlanID), "Plan_ID");
            T.SetFloatField(Plan.FPropertyLC, "PropLC");
            T.SetFloatField(Plan.FECLC, "ECLC");
            T.SetFloatField(Plan.FVMMLC, "VMMLC");
            T.SetFloatField(Plan.FEndorsementLC, "EndLC");
            T.SetFloatField(Plan.FLiabilityLC, "LiabLC");
            T.SetIntegerField(Plan.FLiabilityEdition, "LiabEdtn");
            T.Undelete();
            T.Flush();
        }
    } else {
        while (SeekLiveRow(T, key, "ID_TAG")) {
            if (!T.LockRecord()) throw EQuoteDBError("Row of " + T.FullName() + " is locked by another user.");
            TTableUnlock unlock(T);
            T.DeleteRecord();
            T.Flush();
        }
    }
}
