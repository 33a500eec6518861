/*
 * Maps the protection-class and company tables onto their row objects and runs keyed lookups and
 * writes against them. Each public call of the two data layers holds a TOpenForCall guard, so a
 * closed table is opened for the call and closed after it, while an open table stays open. Rows
 * are reached through SeekLiveRow on a tag, which steps past deleted records, and are converted by
 * static column maps built on first use from the rating table layouts. Writes lock an existing row
 * or append a new one, then WriteRowAndUnlock fills in the fields.
 */
#include "ratingmodel/Insobjs.h"

#include "foundation/GenRoutines.h"
#include "tables/ColumnMap.h"
#include "ratingmodel/RatingTables.h"

namespace {

// Opens a data layer's table for the length of a call when it was closed.
class TOpenForCall {
public:
    // FOpened records whether this guard did the opening, so the destructor closes only what it
    // opened.
    explicit TOpenForCall(TCBDataLayer& Layer) : FLayer(Layer), FOpened(!Layer.IsOpen()) {
        if (FOpened) FLayer.Open();
    }
    ~TOpenForCall() {
        if (FOpened) FLayer.Close();
    }
    // Copying is deleted so that two guards can never both close the same layer.
    TOpenForCall(const TOpenForCall&) = delete;
    TOpenForCall& operator=(const TOpenForCall&) = delete;

private:
    TCBDataLayer& FLayer;
    bool FOpened;
};

// Text that StrToIntOrZero rejects with EConvertError reads as 0, which is the same result as an
// empty id. Other exceptions pass out of this function.
int32_t IdFromText(const std::string& Text) {
    try {
        return StrToIntOrZero(Text);
    } catch (const EConvertError&) {
        return 0;
    }
}

const TColumnMap<TProtectionClass>& ProtectionClassColumns() {
    using P = TProtectionClass;
    // The array is static, so it is built on the first call and shared by every later read and
    // write. Only Footnotes passes TTextRead::AsStored.
    static const TColumn<P> columns[] = {
        Col<&P::TypeID>("ID"),
        Col<&P::CityID>("CITY_ID"),
        Col<&P::Protection1>("PROT_1"),
        Col<&P::Protection2>("PROT_2"),
        Col<&P::UsesBCEGS>("USEBCEGS"),
        Col<&P::PersonalBCEGS>("PBCEGS"),
        Col<&P::CommercialBCEGS>("CBCEGS"),
        Col<&P::BCEGSEffective>("BCEGSEFFDT"),
        Col<&P::Footnotes>("FOOTNOTES", TTextRead::AsStored),
    };
    // Pairs these columns with the protection-class table layout. Because the map is static, the
    // layout is looked up once.
    static const TColumnMap<P> map(RatingTableLayout(TRatingTableKind::ProtClass), columns);
    return map;
}

// The company id is kept as text; text that is no number reads as id 0.
std::string CompanyIdText(const TCompany& Company) { return std::to_string(Company.ID); }
// Paired with CompanyIdText so that the ID column goes through text in both directions.
void SetCompanyIdText(TCompany& Company, const std::string& Text) { Company.ID = IdFromText(Text); }

const TColumnMap<TCompany>& CompanyColumns() {
    static const TColumn<TCompany> columns[] = {
        Col<&CompanyIdText, &SetCompanyIdText>("ID"),
        Col<&TCompany::Name>("NAME"),
        Col<&TCompany::NAIC_Auto>("NAIC_Auto"),
        Col<&TCompany::NAIC_Home>("NAIC_Home"),
    };
    static const TColumnMap<TCompany> map(RatingTableLayout(TRatingTableKind::Company), columns);
    return map;
}

}  // namespace

// ---------------------------------------------------------------- protection classes

void TProtectionClass::Clear() {
    // Mirrors the member initialisers, so a cleared item matches a newly built one.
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
    // The key is copied too, so the copy is filed under the source's key.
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
    // Rows are found through tag ID_CITY, built by MakeKey, rather than through a key field.
    SetNoKeyField(true);
    SetKeyFieldTagName("ID_CITY");
    SetReadOnly(true);
}

std::string TProtectionClassDB::MakeKey(int32_t TypeID, int32_t CityID) {
    // Example: type 3 and city 42 give "     3    42", which is twelve characters when both
    // numbers fit in six digits.
    return PadLeft(std::to_string(TypeID), 6) + PadLeft(std::to_string(CityID), 6);
}

void TProtectionClassDB::ReadRow(TProtectionClass& oPro) {
    ProtectionClassColumns().Read(*Table(), oPro);
    // A row just read has no pending footnote edits, so the flag is reset after the columns are
    // filled.
    oPro.FootnotesUpdated = false;
}

void TProtectionClassDB::WriteRow(const TProtectionClass& oPro) { ProtectionClassColumns().Write(*Table(), oPro); }

bool TProtectionClassDB::Find(TProtectionClass& oPro) {
    TOpenForCall open(*this);
    // On a miss, oPro keeps the values it held before the call.
    if (!SeekLiveRow(*Table(), MakeKey(oPro.TypeID, oPro.CityID), "ID_CITY")) return false;
    ReadRow(oPro);
    return true;
}

void TProtectionClassDB::AddNew(const TProtectionClass& oPro) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    // A live row already under this key is overwritten in place rather than duplicated, so AddNew
    // inserts or replaces. Lock and append failures raise instead of returning.
    if (SeekLiveRow(t, MakeKey(oPro.TypeID, oPro.CityID), "ID_CITY"))
        LockRowOrRaise(t);
    else
        AppendRowOrRaise(t);
    WriteRowAndUnlock(t, [&] { WriteRow(oPro); });
}

bool TProtectionClassDB::Update(const TProtectionClass& oPro) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    // Unlike AddNew, a missing row is reported as false and is not created.
    if (!SeekLiveRow(t, MakeKey(oPro.TypeID, oPro.CityID), "ID_CITY")) return false;
    LockRowOrRaise(t);
    WriteRowAndUnlock(t, [&] { WriteRow(oPro); });
    return true;
}

bool TProtectionClassDB::Delete(int32_t TypeID, int32_t CityID) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    if (!SeekLiveRow(t, MakeKey(TypeID, CityID), "ID_CITY")) return false;
    // Only the first live row under the key is deleted.
    DeleteCurrentRow(t);
    return true;
}

// ---------------------------------------------------------------- territories

void TTerritory::Clear() {
    SetKey(-1);
    // TypeKey reads and writes this same field, so it also becomes -1.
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

void TCompanies::ReadRow(TCompany& oCompany) { CompanyColumns().Read(*Table(), oCompany); }

bool TCompanies::GetInfoByID(TCompany& oCompany) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    // The seek key is the decimal text of the id, for example "12" for 12.
    const std::string id = std::to_string(oCompany.ID);
    // The key is the id as plain text, so the seek also lands on longer ids that begin
    // with the same digits: only the row holding exactly this id counts.
    for (bool found = t.Seek(id, "KEYTAG"); found; found = t.SeekNext(id)) {
        if (t.RecordDeleted()) continue;
        TCompany row;
        ReadRow(row);
        // A stored id that could not be converted reads as 0 and gives "0", so it never matches a
        // nonzero lookup.
        if (CompanyIdText(row) != id) continue;
        // oCompany is replaced only on a match; on false it keeps its fields.
        oCompany = row;
        return true;
    }
    return false;
}

bool TCompanies::GetCompanies_Auto(TCompanyList& CompanyList) {
    TOpenForCall open(*this);
    TCBTable& t = *Table();
    bool added = false;
    // Scans every row in the table's current order, not a key range.
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.RecordDeleted()) continue;
        auto company = std::make_unique<TCompany>();
        ReadRow(*company);
        // Skips ids of 0 or below, which includes ids whose text did not convert, and companies
        // without an auto NAIC code.
        if (company->ID <= 0 || company->NAIC_Auto.empty()) continue;
        std::string name = company->Name;
        CompanyList.emplace_back(std::move(name), std::move(company));
        // Entries already in CompanyList are kept; the result says only whether this call added
        // any.
        added = true;
    }
    return added;
}
