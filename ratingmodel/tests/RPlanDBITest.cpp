// The plan-table loader over a rate book's plan profile, user data and user plan tables.
#include <gtest/gtest.h>

#include "ratingmodel/RBDef.h"
#include "ratingmodel/RPlanDBI.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"

using namespace ratingtest;

namespace {

// A data folder whose Books.st puts MA under "States/MA" and NH under the data folder, with
// the rate book of each line in a folder named after the line.
class PlanFolder {
public:
    // The data folder; Books.st and every table built by a test live under it.
    TempDir dir;
    // The extra text is appended raw after [States], so it must supply its own section headers and
    // newlines.
    PlanFolder(const std::string& lines, const std::string& states, const std::string& extra = "") {
        WriteText(dir.file("Books.st"), "[Books]\n" + lines + "[States]\n" + states + extra);
    }
    // Creates the folder and returns its path. MA books sit under States/MA, matching
    // MAHomeAndAuto's StatePath; any other state's books sit directly in the data folder, matching
    // a %Relative% path with no StatePath.
    std::string Book(const std::string& state, const std::string& line) {
        return state == "MA" ? dir.sub("States/MA/" + line) : dir.sub(line);
    }
    // A new definition and database on every call, so each load reads Books.st and the tables as
    // they are now. The result holds one TAvailablePlans per state that has the line in use.
    std::vector<std::unique_ptr<TAvailablePlans>> Load(TRateBookType line) {
        TMultiStateRateBookDef def(dir.path());
        auto db = TCBDatabase::Make();
        TTSRatingPlansDBI dbi(db.get(), &def);
        TAvailablePlansItems items;
        dbi.LoadPlansForRBType(line, items);
        EXPECT_EQ(db->TableCount(), 0);  // nothing stays registered
        return items;
    }
};

// MA section whose Home, Auto, Bop and DFire folders match the names passed to PlanFolder::Book.
const std::string MAHomeAndAuto =
    "[MA]\nStatePath=%Relative%\\States\\MA\\\nHomeownersInUse=1\nHomeowners=%Relative%\\Home\\\n"
    "PersonalAutoInUse=1\nPersonalAuto=%Relative%\\Auto\\\nBusinessownersInUse=1\nBusinessowners=%Relative%\\Bop\\\n"
    "DwellingFireInUse=1\nDwellingFire=%Relative%\\DFire\\\n";

// Homeowners reads a PlanPro2 table. The trailing {3} marks "Deleted" (row index 3) as a deleted
// record, and "Retired" has Active 0, so both are left out. "Keeps Name" has Active 2, and any
// non-zero value counts as active.
TEST(RatingPlansDBI, HomeownersPlansWithOverridesAndInactiveRowsLeftOut) {
    PlanFolder f("1=0\n", "1=MA\n", MAHomeAndAuto);
    const std::string book = f.Book("MA", "Home");
    BuildTable(TRatingTableKind::PlanPro2, book,
               {{{"Desc", "  Home Basic "},
                 {"Date", Date{2024, 3, 1}},
                 {"ID", 25},
                 {"CompanyID", 4},
                 {"PlanCalc", 7},
                 {"Active", 1},
                 {"Version", " 2.1 "},
                 {"ReleaseDt", "01/2024"},
                 {"InfoDesc", "Info"},
                 {"Form_Allow", 6},
                 {"Req_Zip", true},
                 {"Visible", false},
                 {"RTR", 1},
                 {"NAIC", " 12345 "},
                 {"REProdCode", "HO3"},
                 {"MDSUBMIT", true}},
                {{"Desc", "Retired"}, {"ID", 26}, {"Active", 0}},
                {{"Desc", "Keeps Name"}, {"ID", 27}, {"Active", 2}},
                {{"Desc", "Deleted"}, {"ID", 28}, {"Active", 1}}},
               "", {3});
    // User data sits in the book folder's User subfolder. Only Type "1" rows rename a plan, by
    // PlanID; the Type "2" row leaves plan 27's name alone.
    BuildTable(TRatingTableKind::UserData, f.dir.sub("States/MA/Home/User"),
               {{{"Type", "1"}, {"PlanID", "25"}, {"Data", "My Home Plan"}},
                {{"Type", "1"}, {"PlanID", "27"}, {"Data", ""}},
                {{"Type", "2"}, {"PlanID", "27"}, {"Data", "not a name"}}});
    auto items = f.Load(rtHomeowners);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->State(), "MA");
    EXPECT_EQ(items[0]->RateBookType(), rtHomeowners);
    ASSERT_EQ(items[0]->PlanCount(), 2);
    const TRatingPlanInfo* p = items[0]->GetPlanByIndex(0);
    EXPECT_EQ(p->Name, "My Home Plan");
    // The stored date comes back as MM/DD/YYYY; Version and NAIC come back trimmed.
    EXPECT_EQ(p->EffectiveDate, "03/01/2024");
    EXPECT_EQ(p->PlanID, 25);
    EXPECT_EQ(p->CompanyID, 4);
    EXPECT_EQ(p->CalculationCode, 7);
    EXPECT_EQ(p->Version, "2.1");
    EXPECT_EQ(p->ReleaseDate, "01/2024");
    EXPECT_EQ(p->InformationDescription, "Info");
    EXPECT_EQ(p->FormsAllowed, 6);
    EXPECT_TRUE(p->ZipCodeRequired);
    EXPECT_FALSE(p->Inheritable);
    // Columns the table lacks take defaults: Inheritable false and MasterPlanID -1.
    EXPECT_EQ(p->MasterPlanID, -1);
    EXPECT_FALSE(p->Visible);
    EXPECT_EQ(p->RatingCalcType, rctRealTime);
    EXPECT_EQ(p->NAIC, "12345");
    EXPECT_EQ(p->RatingEngineProductCode, "HO3");
    EXPECT_TRUE(p->MDSubmit);
    EXPECT_EQ(items[0]->GetPlanByIndex(1)->Name, "Keeps Name");  // an empty override keeps the name
}

// Personal Auto needs its PlanProf.dbf. Homeowners and Dwelling Fire also need User/UserData.DBF,
// while BOP loads without it. A line in use with no path in Books.st stops with a message naming
// the file.
TEST(RatingPlansDBI, MissingTablesStopTheLoadWithTheirMessages) {
    struct Case {
        TRateBookType line;
        bool planTable;
        bool userData;
        // The text may hold %BOOK% or %DATA%, replaced below by the real folders.
        std::string error;  // empty: loads
    } cases[] = {
        {rtPersonalAuto, false, true,
         "TTSRatingPlansDBI cannot find Plan Profile table for MA Personal Auto at %BOOK%PlanProf.dbf"},
        {rtBop, true, false, ""},
        {rtHomeowners, true, false,
         "TTSRatingPlansDBI cannot find User Data table for MA Homeowners at %BOOK%User/UserData.DBF"},
        {rtDwellingFire, true, false,
         "TTSRatingPlansDBI cannot find User Data table for MA Dwelling Fire at %BOOK%User/UserData.DBF"},
        {rtArtisans, true, true,
         "MA Artisans ratebook path not specified in definition file %DATA%Books.st on LoadPlansForRBType."},
    };
    // Indexed by rate-book code, so "Home" is 0, "Auto" 2, "Bop" 3, "DFire" 4 and "Artisans" 5;
    // index 1 is unused. An Artisans folder is made, but Books.st never names it.
    const char* folders[] = {"Home", "", "Auto", "Bop", "DFire", "Artisans"};
    for (const auto& c : cases) {
        // All five codes are listed. ArtisansInUse is appended to MA with no Artisans path key.
        PlanFolder f("1=0\n2=2\n3=3\n4=4\n5=5\n", "1=MA\n", MAHomeAndAuto + "ArtisansInUse=1\n");
        const std::string book = f.Book("MA", folders[c.line]);
        // PlanProf serves Personal Auto and BOP and stores Active as a logical. PlanPro2 stores it
        // as a number, hence Cell(true) versus Cell(1).
        const auto kind =
            (c.line == rtPersonalAuto || c.line == rtBop) ? TRatingTableKind::PlanProf : TRatingTableKind::PlanPro2;
        if (c.planTable)
            BuildTable(
                kind, book,
                {{{"Desc", "Only"}, {"ID", 3}, {"Active", kind == TRatingTableKind::PlanProf ? Cell(true) : Cell(1)}}});
        if (c.userData)
            BuildTable(TRatingTableKind::UserData, f.dir.sub(book.substr(f.dir.path().size()) + "User"), {});
        std::string expected = c.error;
        // Only the first placeholder is replaced; 6 is the length of "%BOOK%" and of "%DATA%".
        if (auto at = expected.find("%BOOK%"); at != std::string::npos) expected.replace(at, 6, book);
        if (auto at = expected.find("%DATA%"); at != std::string::npos) expected.replace(at, 6, f.dir.path());
        try {
            auto items = f.Load(c.line);
            // Reaching here while a message was expected fails the case. If an error comes when
            // none was expected, the catch compares its text with "" and fails too.
            EXPECT_EQ(expected, "") << "line " << int(c.line);
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0]->GetPlanName(0), "Only");
        } catch (const ERatingPlansDBIError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

// Logical Active flags drop false rows. The date comes from EffDate here. ARC_ID is read only for
// Personal Auto, and PlanCalc for BOP but not for Personal Auto.
TEST(RatingPlansDBI, PersonalAutoAndBusinessownersReadLogicalActiveFlags) {
    PlanFolder f("1=2\n2=3\n", "1=MA\n2=NH\n",
                 MAHomeAndAuto + "[NH]\nPersonalAutoInUse=1\nPersonalAuto=%Relative%\\NHAuto\\\n");
    BuildTable(TRatingTableKind::PlanProf, f.Book("MA", "Auto"),
               {{{"Desc", "Auto One"},
                 {"EffDate", Date{2025, 1, 15}},
                 {"ID", 1},
                 {"ARC_ID", 77},
                 {"PlanCalc", 5},
                 {"CompanyID", 3},
                 {"Active", true}},
                {{"Desc", "Auto Off"}, {"ID", 2}, {"Active", false}}});
    BuildTable(TRatingTableKind::PlanProf, f.Book("NH", "NHAuto"),
               {{{"Desc", "NH Auto"}, {"ID", 9}, {"Active", true}}});
    BuildTable(TRatingTableKind::PlanProf, f.Book("MA", "Bop"),
               {{{"Desc", "Bop"}, {"ID", 4}, {"ARC_ID", 5}, {"PlanCalc", 8}, {"Active", true}}});
    auto autos = f.Load(rtPersonalAuto);
    ASSERT_EQ(autos.size(), 2u);  // one per state, in [States] order
    EXPECT_EQ(autos[1]->State(), "NH");
    ASSERT_EQ(autos[0]->PlanCount(), 1);
    const TRatingPlanInfo* p = autos[0]->GetPlanByIndex(0);
    EXPECT_EQ(p->EffectiveDate, "01/15/2025");
    EXPECT_EQ(p->ArcID, 77);
    EXPECT_EQ(p->CalculationCode, 0);  // not read for Personal Auto
    EXPECT_EQ(autos[1]->GetPlanName(0), "NH Auto");
    auto bops = f.Load(rtBop);
    ASSERT_EQ(bops.size(), 1u);
    EXPECT_EQ(bops[0]->GetPlanByIndex(0)->ArcID, 0);  // only Personal Auto reads it
    EXPECT_EQ(bops[0]->GetPlanByIndex(0)->CalculationCode, 8);
}

// Dwelling Fire appends the User folder's UserPlan.dbf rows after the shipped plans. Only rows
// with a non-zero Active and KVY_ID 0 or -1 join. Here 501 and 504 qualify; 502 (KVY_ID 3) and 503
// (inactive) do not.
TEST(RatingPlansDBI, DwellingFireAddsTheUsersOwnPlans) {
    PlanFolder f("1=4\n", "1=MA\n", MAHomeAndAuto);
    const std::string book = f.Book("MA", "DFire");
    BuildTable(TRatingTableKind::PlanPro2, book,
               {{{"Desc", "DF Plan"}, {"ID", 40}, {"Active", 1}, {"CanInherit", true}, {"Form_Allow", 2}}});
    const std::string user = f.dir.sub("States/MA/DFire/User");
    // Dwelling Fire stops without a UserData table, so an empty one is built.
    BuildTable(TRatingTableKind::UserData, user, {});
    BuildTable(
        TRatingTableKind::UserPlan, user,
        {{{"Active", 1},
          {"KVY_ID", 0},
          {"Desc", " Mine "},
          {"ID", 501},
          {"Master", 40},
          {"Effective", Date{2023, 7, 4}}},
         {{"Active", 1}, {"KVY_ID", 3}, {"Desc", "Shipped"}, {"ID", 502}, {"Master", 40}},
         {{"Active", 0}, {"KVY_ID", 0}, {"Desc", "Off"}, {"ID", 503}, {"Master", 40}},
         {{"Active", 1}, {"KVY_ID", -1}, {"Desc", "Also Mine"}, {"ID", 504}, {"Master", 40}, {"Visible", false}}},
        "UserPlan.dbf");
    auto items = f.Load(rtDwellingFire);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->PlanCount(), 3);
    // CanInherit sets Inheritable on the shipped plan.
    EXPECT_TRUE(items[0]->GetPlanByIndex(0)->Inheritable);
    const TRatingPlanInfo* mine = items[0]->GetPlanByIndex(1);
    // A user plan's Desc is trimmed and its Master becomes MasterPlanID.
    EXPECT_EQ(mine->Name, "Mine");
    EXPECT_EQ(mine->PlanID, 501);
    EXPECT_EQ(mine->MasterPlanID, 40);
    EXPECT_EQ(mine->EffectiveDate, "07/04/2023");
    EXPECT_FALSE(items[0]->GetPlanByIndex(2)->Visible);
    // A user plan without Effective has an empty date string.
    EXPECT_EQ(items[0]->GetPlanByIndex(2)->EffectiveDate, "");
}

// One rule for codes outside the 51-entry state table (territories such as PR and VI): the
// plan loader and the state definitions both keep them, so the maintenance program's user
// folders and the plans name the same states.
TEST(RatingPlansDBI, StatesOutsideTheStateTableAreKeptByThePlansAndTheDefinitionsAlike) {
    // [States] holds PR, MA, VI and pr. The plans follow that order with the duplicate "pr"
    // dropped ignoring case, so the three items are PR, MA, VI.
    PlanFolder f("1=2\n", "1=PR\n2=MA\n3=VI\n4=pr\n",
                 MAHomeAndAuto +
                     "[PR]\nPersonalAutoInUse=1\nPersonalAuto=%Relative%\\PR\\\n"
                     "[VI]\nPersonalAutoInUse=1\nPersonalAuto=%Relative%\\VI\\\n");
    // MA's book is "Auto" under States/MA; PR's and VI's are named after the state, directly in
    // the data folder.
    for (const char* state : {"MA", "PR", "VI"})
        BuildTable(TRatingTableKind::PlanProf, f.Book(state, state == std::string("MA") ? "Auto" : state),
                   {{{"Desc", std::string(state) + " Plan"}, {"ID", 1}, {"Active", true}}});
    auto plans = f.Load(rtPersonalAuto);
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0]->State(), "PR");
    EXPECT_EQ(plans[0]->GetPlanName(0), "PR Plan");
    EXPECT_EQ(plans[2]->GetPlanName(0), "VI Plan");

    TMultiStateRateBookDef def(f.dir.path());
    TKeyItemsList& defs = def.StateDefinitions();
    ASSERT_EQ(defs.Count(), 3);
    std::vector<std::string> order;
    for (int i = 0; i < defs.Count(); ++i)
        order.push_back(static_cast<TStateRBDefinition*>(defs.GetByIndex(i))->State());
    EXPECT_EQ(order, (std::vector<std::string>{"MA", "PR", "VI"}));  // the table's states first
    TStateRBDefinition* vi = nullptr;
    ASSERT_TRUE(def.GetStateDefinition("VI", vi));
    ASSERT_EQ(vi->Count(), 1);
    EXPECT_TRUE(vi->GetRateBookDefByIndex(0)->InUse());
    // VI has no StatePath, so its %Relative% book resolves against the data folder.
    EXPECT_EQ(vi->GetRateBookDefByIndex(0)->Path(), f.dir.path() + "VI/");
    TStateRBDefinition* none = nullptr;
    EXPECT_FALSE(def.GetStateDefinition("GU", none));
}

// A rate book newer than the program may give a plan a rating type the program does not know:
// the plan is listed with the value as stored (rating it is refused elsewhere), and the other
// plans load as ever.
TEST(RatingPlansDBI, AnUnknownRatingTypeIsKeptAsStored) {
    // RTR 3 and -1 are outside the known types. Plan 5 is inactive and stays out whatever its
    // type.
    PlanFolder f("1=2\n", "1=MA\n", MAHomeAndAuto);
    BuildTable(TRatingTableKind::PlanProf, f.Book("MA", "Auto"),
               {{{"Desc", "Retired"}, {"ID", 5}, {"Active", false}, {"RTR", 3}},
                {{"Desc", "Current"}, {"ID", 7}, {"Active", true}, {"RTR", 1}},
                {{"Desc", "Newer"}, {"ID", 6}, {"Active", true}, {"RTR", 3}},
                {{"Desc", "Odd"}, {"ID", 8}, {"Active", true}, {"RTR", -1}}});
    auto items = f.Load(rtPersonalAuto);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->PlanCount(), 3);
    EXPECT_EQ(items[0]->GetPlanByID(7)->RatingCalcType, rctRealTime);
    // Each pair is a plan ID and the RTR value stored for it.
    for (const auto& [id, type] : {std::pair{6, 3}, std::pair{8, -1}}) {
        const TRatingPlanInfo* p = items[0]->GetPlanByID(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(static_cast<int>(p->RatingCalcType), type);
        EXPECT_FALSE(IsKnownRatingCalcType(p->RatingCalcType));
    }
    // GetPlanByID returns nullptr for a plan that was not loaded.
    EXPECT_EQ(items[0]->GetPlanByID(5), nullptr);
}

}  // namespace
