#include "ratingmodel/Insobjs.h"

#include "foundation/GenRoutines.h"
#include "ratingmodel/RatingTables.h"

namespace {

// Opens a data layer's table for the length of a call when it was closed.
class TOpenForCall {
public:
    explicit TOpenForCall(TCBDataLayer& Layer) : FLayer(Layer), FOpened(!Layer.IsOpen()) {
        if (FOpened) FLayer.Open();
    }
    ~TOpenForCall() {
        if (FOpened) FLayer.Close();
    }
    TOpenForCall(const TOpenForCall&) = delete;
    TOpenForCall& operator=(const TOpenForCall&) = delete;

private:
    TCBDataLayer& FLayer;
    bool FOpened;
};

int32_t IdFromText(const std::string& Text) {
    try {
        return StrToIntOrZero(Text);
    } catch (const EConvertError&) {
        return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- protection classes

void TProtectionClass::Clear() {
    TypeID = 1;
    CityID = 0;
    Protection1 = 0;
    Protection2 = 0;
    UsesBCEGS = true;
    PersonalBCEGS = 0;
    CommercialBCEGS = 0;
    BCEGSEffective.clear();
    Footnotes.clear();
    FootnotesUpdated = false;
}

void TProtectionClass::Assign(const TProtectionClass& Source) {
    SetKey(Source.Key());
    TypeID = Source.TypeID;
    CityID = Source.CityID;
    Protection1 = Source.Protection1;
    Protection2 = Source.Protection2;
    UsesBCEGS = Source.UsesBCEGS;
    PersonalBCEGS = Source.PersonalBCEGS;
    CommercialBCEGS = Source.CommercialBCEGS;
    BCEGSEffective = Source.BCEGSEffective;
    Footnotes = Source.Footnotes;
}

TProtectionClassDB::TProtectionClassDB(TCBDatabase* DB, const std::string& DataPath)
    : TCBDataLayer(DB, DataPath, TableFileName) {
    SetNoKeyField(true);
    SetKeyFieldTagName("ID_CITY");
    SetReadOnly(true);
}

std::string TProtectionClassDB::MakeKey(int32_t TypeID, int32_t CityID) {
    return PadLeft(std::to_string(TypeID), 6) + PadLeft(std::to_string(CityID), 6);
}

void TProtectionClassDB::ReadRow(TProtectionClass& oPro) {
    TCBTable& t = *Table();
    oPro.TypeID = t.GetIntegerField("ID");
    oPro.CityID = t.GetIntegerField("CITY_ID");
    oPro.Protection1 = t.GetIntegerField("PROT_1");
    oPro.Protection2 = t.GetIntegerField("PROT_2");
    oPro.UsesBCEGS = t.GetBooleanField("USEBCEGS");
    oPro.PersonalBCEGS = t.GetIntegerField("PBCEGS");
    oPro.CommercialBCEGS = t.GetIntegerField("CBCEGS");
    oPro.BCEGSEffective = Trim(t.GetStringField("BCEGSEFFDT"));
    oPro.Footnotes = t.GetMemoField("FOOTNOTES");
    oPro.FootnotesUpdated = false;
}

void TProtectionClassDB::WriteRow(const TProtectionClass& oPro) {
    TCBTable& t = *Table();
    t.SetIntegerField(oPro.TypeID, "ID");
    t.SetIntegerField(oPro.CityID, "CITY_ID");
    t.SetIntegerField(oPro.Protection1, "PROT_1");
    t.SetIntegerField(oPro.Protection2, "PROT_2");
    t.SetBooleanField(oPro.UsesBCEGS, "USEBCEGS");
    t.SetIntegerField(oPro.PersonalBCEGS, "PBCEGS");
    t.SetIntegerField(oPro.CommercialBCEGS, "CBCEGS");
    t.SetStringField(oPro.BCEGSEffective, "BCEGSEFFDT");
    t.SetMemoField(oPro.Footnotes, "FOOTNOTES");
}

bool TProtectionClassDB::Find(TProtectionClass& oPro) {
    TOpenForCall open(*this);
    if (!SeekLiveRow(*Table(), MakeKey(oPro.TypeID, oPro.CityID), "ID_CITY")) return false;
    ReadRow(oPro);
    return true;
}

void TProtectionClassDB::AddNew(const TProtectionClass& oPro) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    if (SeekLiveRow(t, MakeKey(oPro.TypeID, oPro.CityID), "ID_CITY"))
        LockRowOrRaise(t);
    else
        AppendRowOrRaise(t);
    WriteRowAndUnlock(t, [&] { WriteRow(oPro); });
}

bool TProtectionClassDB::Update(const TProtectionClass& oPro) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    if (!SeekLiveRow(t, MakeKey(oPro.TypeID, oPro.CityID), "ID_CITY")) return false;
    LockRowOrRaise(t);
    WriteRowAndUnlock(t, [&] { WriteRow(oPro); });
    return true;
}

bool TProtectionClassDB::Delete(int32_t TypeID, int32_t CityID) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    if (!SeekLiveRow(t, MakeKey(TypeID, CityID), "ID_CITY")) return false;
    DeleteCurrentRow(t);
    return true;
}

// ---------------------------------------------------------------- territories

void TTerritory::Clear() {
    SetKey(-1);
    FPlanID = -1;
    FCityID = 0;
    FTerritory = 0;
}

// ---------------------------------------------------------------- companies

TCompanies::TCompanies(TCBDatabase* DB, const std::string& DataPath) : TCBDataLayer(DB, DataPath, TableFileName) {
    SetNoKeyField(true);
    SetKeyFieldName("ID");
    SetKeyFieldTagName("KEYTAG");
    SetReadOnly(true);
}

void TCompanies::ReadRow(TCompany& oCompany) {
    TCBTable& t = *Table();
    oCompany.ID = IdFromText(Trim(t.GetStringField("ID")));
    oCompany.Name = Trim(t.GetStringField("NAME"));
    oCompany.NAIC_Auto = Trim(t.GetStringField("NAIC_Auto"));
    oCompany.NAIC_Home = Trim(t.GetStringField("NAIC_Home"));
}

bool TCompanies::GetInfoByID(TCompany& oCompany) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    const std::string id = std::to_string(oCompany.ID);
    // The key is the id as plain text, so the seek also lands on longer ids that begin
    // with the same digits: only the row holding exactly this id counts.
    for (bool found = t.Seek(id, "KEYTAG"); found; found = t.SeekNext(id)) {
        if (t.RecordDeleted() || Trim(t.GetStringField("ID")) != id) continue;
        ReadRow(oCompany);
        return true;
    }
    return false;
}

bool TCompanies::GetCompanies_Auto(TCompanyList& CompanyList) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    bool added = false;
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.RecordDeleted()) continue;
        auto company = std::make_unique<TCompany>();
        ReadRow(*company);
        if (company->ID <= 0 || company->NAIC_Auto.empty()) continue;
        std::string name = company->Name;
        CompanyList.emplace_back(std::move(name), std::move(company));
        added = true;
    }
    return added;
}
