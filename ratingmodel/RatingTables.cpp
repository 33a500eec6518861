/*
 * Maps each TRatingTableKind to one static layout (file name, fields, index tags) and builds new
 * tables from it. RatingTableLayout indexes the Layouts array by the enum's value, so the array
 * order must follow the enum, and both RatingTableFileName and CreateRatingTable go through it.
 * CreateRatingTable fills a TTableHolder with the layout's fields and tags, points it at the
 * folder and file name, then hands the holder to the database, which registers the table.
 */
#include "ratingmodel/RatingTables.h"

#include <iterator>
#include <memory>

#include "tables/Cbdb.h"

namespace {

using namespace SchemaBuild;

// City_ID's width of 7 matches the "STR(City_ID,7)" expression of the City_Only tag.
constexpr TSchemaField CityFields[] = {N("City_ID", 7), C("State", 2), C("Name", 50), N("County_ID", 5),
                                       Opt(C("StatCode", 10))};
// CityName keys are the two-character state followed by the upper-cased name, so a seek on it
// needs both parts in that form.
constexpr TSchemaTag CityTags[] = {Tag("City_Only", "STR(City_ID,7)"), Tag("CityName", "State+UPPER(Name)"),
                                   Tag("State", "State")};

constexpr TSchemaField CountyFields[] = {N("ID", 5), C("State", 2), C("County", 40)};
constexpr TSchemaTag CountyTags[] = {Tag("ID_TAG", "ID"), Tag("State", "State")};

constexpr TSchemaField ProtClassFields[] = {
    N("ID", 6),     N("CITY_ID", 6), N("PROT_1", 5),      N("PROT_2", 5), L("USEBCEGS"),
    N("PBCEGS", 3), N("CBCEGS", 3),  C("BCEGSEFFDT", 10), M("FOOTNOTES"),
};
// The key is ID and CITY_ID each formatted to width 6, the width of both fields.
constexpr TSchemaTag ProtClassTags[] = {Tag("ID_CITY", "STR(ID,6)+STR(CITY_ID,6)")};

constexpr TSchemaField CompanyFields[] = {C("ID", 10), C("NAME", 50), C("NAIC_Auto", 10), C("NAIC_Home", 10)};
constexpr TSchemaTag CompanyTags[] = {Tag("KEYTAG", "ID")};

// Personal Auto and Businessowners plan profiles.
constexpr TSchemaField PlanProfFields[] = {
    C("Desc", 60),
    D("EffDate"),
    N("ID", 6),
    N("CompanyID", 6),
    Opt(N("ARC_ID", 6)),
    N("PlanCalc", 4),
    L("Active"),
    Opt(L("Visible")),
    Opt(N("RTR", 3)),
    Opt(C("NAIC", 10)),
    Opt(C("REProdCode", 20)),
    Opt(L("MDSUBMIT")),
};

// The plan profiles of every other line.
constexpr TSchemaField PlanPro2Fields[] = {
    C("Desc", 60),      D("Date"),          N("ID", 6),         N("CompanyID", 6),
    N("PlanCalc", 4),   N("Active", 2),     C("Version", 10),   C("ReleaseDt", 10),
    C("InfoDesc", 60),  N("Form_Allow", 4), L("Req_Zip"),       L("CanInherit"),
    Opt(L("Visible")),  Opt(N("RTR", 3)),   Opt(C("NAIC", 10)), Opt(C("REProdCode", 20)),
    Opt(L("MDSUBMIT")),
};

constexpr TSchemaField UserDataFields[] = {C("Type", 3), C("PlanID", 6), C("Data", 254)};
// Both key fields are character fields, so the key is the 3-character Type directly followed by
// the 6-character PlanID.
constexpr TSchemaTag UserDataTags[] = {Tag("TypeTag", "Type+PlanID")};

constexpr TSchemaField UserPlanFields[] = {
    N("Active", 2), N("KVY_ID", 6), C("Desc", 60), N("ID", 6), N("Master", 6), D("Effective"), Opt(L("Visible")),
};

// In the order of TRatingTableKind.
constexpr TTableLayout Layouts[] = {
    {"Cities.dbf", CityFields, CityTags},
    {"Counties.dbf", CountyFields, CountyTags},
    {"ProtClas.DBF", ProtClassFields, ProtClassTags},
    {"Company.dbf", CompanyFields, CompanyTags},
    {"PlanProf.dbf", PlanProfFields, {}},
    {"PlanPro2.dbf", PlanPro2Fields, {}},
    {"UserData.DBF", UserDataFields, UserDataTags},
    {"USERPLAN.DBF", UserPlanFields, {}},
};

// UserPlan is the last enumerator, so adding a kind without a matching layout stops the build
// here.
static_assert(std::size(Layouts) == static_cast<size_t>(TRatingTableKind::UserPlan) + 1);

}  // namespace

// There is no range check; Kind must be one of the declared enumerators.
const TTableLayout& RatingTableLayout(TRatingTableKind Kind) { return Layouts[static_cast<int>(Kind)]; }

std::string RatingTableFileName(TRatingTableKind Kind) { return RatingTableLayout(Kind).FileName; }

TCBTable* CreateRatingTable(TCBDatabase& DB, TRatingTableKind Kind, const std::string& Folder,
                            const std::string& FileName) {
    const TTableLayout& layout = RatingTableLayout(Kind);
    auto holder = std::make_unique<TTableHolder>(&DB);
    for (const TSchemaField& f : layout.Fields) holder->AddFieldToTable(f.Name, f.Type, f.Width, f.Decimals);
    for (const TSchemaTag& t : layout.Tags) holder->AddTag(t.Name, t.Expression, t.Filter, t.Unique, t.Descending);
    holder->Table()->SetPath(Folder);
    // With the Cities kind and "MAPACity.dbf", for example, the city layout is created under that
    // name.
    holder->Table()->SetName(FileName.empty() ? std::string(layout.FileName) : FileName);
    // The full name is taken before the holder is moved into DB, because the error message below
    // needs it.
    const std::string name = holder->Table()->FullName();
    TCBTable* t = DB.CreateAndAddNewTable(std::move(holder));
    if (!t) throw ECBDBError("Could not create table " + name + ".");
    return t;
}
