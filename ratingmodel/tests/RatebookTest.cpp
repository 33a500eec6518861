// City and county lists, favourite cities, holders and the abstract rate book.
#include <gtest/gtest.h>

#include "ratingmodel/Ratebook.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"

using namespace ratingtest;

namespace {

// StatCode is "S" plus the ID, so a test can check that it was read; for example, 12 gives "S12".
Row City(int id, const char* state, const char* name, int county = 0) {
    return {{"City_ID", id},
            {"State", state},
            {"Name", name},
            {"County_ID", county},
            {"StatCode", "S" + std::to_string(id)}};
}

// Rows in record order: CT cities around other states, one CT row deleted.
void BuildCities(const std::string& folder, const std::string& name = "") {
    // Seven records with CT rows among MA and NH. The trailing {4} marks "Gone" (row index 4)
    // deleted. An empty name gives the default table name, Cities.dbf.
    BuildTable(
        TRatingTableKind::Cities, folder,
        {City(40, "MA", "Boston", 1), City(7, "CT", "Hartford", 3), City(100, "NH", "Concord"),
         City(12, "CT", "Avon", 2), City(13, "CT", "Gone"), City(15, "CT", "Bristol", 2), City(20, "NH", "Keene")},
        name, {4});
}

// City names in list order.
std::vector<std::string> Names(const TCities& c) {
    std::vector<std::string> r;
    for (int i = 0; i < c.Count(); ++i) r.push_back(c.GetCityByIndex(i)->Name);
    return r;
}

// Load reads only the state's live rows in record order and closes the table afterwards. Progress
// starts with the whole record count, 7, and the state's full name. The step lambda joins its two
// numbers with no separator, so "step 10" is a call with 1 and 0; four such calls come for three
// loaded cities.
TEST(Cities, LoadReadsTheStatesRowsWithProgressAndSkipsDeletedOnes) {
    TempDir dir;
    BuildCities(dir.path());
    auto db = TCBDatabase::Make();
    TCities cities(db.get(), "", dir.path());
    // An empty table name falls back to Cities.dbf.
    EXPECT_EQ(cities.TableName(), "Cities.dbf");
    std::vector<std::string> events;
    cities.ProgressProcessingInit(
        [&](int n, const std::string& t) { events.push_back("start " + std::to_string(n) + " " + t); },
        [&] { events.push_back("stop"); },
        [&](int a, int f) { events.push_back("step " + std::to_string(a) + std::to_string(f)); });
    cities.SetState("CT");
    cities.Load();
    EXPECT_TRUE(cities.Loaded());
    EXPECT_FALSE(cities.DBOpen());
    EXPECT_EQ(Names(cities), (std::vector<std::string>{"Hartford", "Avon", "Bristol"}));
    EXPECT_EQ(events, (std::vector<std::string>{"start 7 Initializing community list for Connecticut", "step 10",
                                                "step 10", "step 10", "step 10", "stop"}));
    const TCity* avon = cities.GetCityByIndex(1);
    EXPECT_EQ(avon->ID, 12);
    EXPECT_EQ(avon->CountyID, 2);
    EXPECT_EQ(avon->StatCode, "S12");
    EXPECT_EQ(avon->State, "CT");
    // Index 3 is past the three cities, and -1 is below zero; both throw.
    EXPECT_THROW(cities.GetCityByIndex(3), ERateBookError);
    EXPECT_THROW(cities.GetCityByIndex(-1), ERateBookError);

    cities.SetState("CT");  // the same state keeps the list
    EXPECT_TRUE(cities.Loaded());
    cities.SetState("NH");
    EXPECT_FALSE(cities.Loaded());
    cities.Load();
    EXPECT_EQ(Names(cities), (std::vector<std::string>{"Concord", "Keene"}));
}

// Without Load, name and county lookups go to the table, and each city found joins the list, so
// Count grows by one per lookup. A city of another state, or an unknown ID, returns "" or 0 and is
// not added. GetCityByID searches only the list.
TEST(Cities, NamesOfUnlistedCitiesComeFromTheTableAndJoinTheList) {
    TempDir dir;
    BuildCities(dir.path());
    auto db = TCBDatabase::Make();
    TCities cities(db.get(), "Cities.dbf", dir.path());
    cities.SetState("CT");
    EXPECT_EQ(cities.GetCityName(12), "Avon");
    EXPECT_EQ(cities.Count(), 1);
    EXPECT_EQ(cities.GetCityCounty(7), 3);
    EXPECT_EQ(cities.Count(), 2);
    EXPECT_EQ(cities.GetCityName(40), "");  // another state's city is not listed
    EXPECT_EQ(cities.GetCityName(999), "");
    EXPECT_EQ(cities.GetCityCounty(999), 0);
    EXPECT_EQ(cities.Count(), 2);
    EXPECT_EQ(cities.GetCityByID(40), nullptr);

    // The name searches need the table open. Both stay within the current state, so "B" finds CT's
    // Bristol rather than MA's Boston.
    cities.OpenDB();
    EXPECT_TRUE(cities.FindByName("bristol"));
    EXPECT_FALSE(cities.FindByName("Bris"));  // the whole padded name
    EXPECT_EQ(cities.FindClosestName("har"), "Hartford");
    EXPECT_EQ(cities.FindClosestName("B"), "Bristol");
    cities.SetState("NH");
    EXPECT_EQ(cities.FindClosestName("zzz"), "");  // past the last row
    cities.CloseDB();
}

// SetReadOnly(false) comes before any write. AddNew gives max City_ID + 1 over the whole table,
// whatever the state: 100 is an NH row, so Newtown gets 101 and Nashua 102.
TEST(Cities, NewIdsFollowTheLastAndWritesReachTheTable) {
    TempDir dir;
    BuildCities(dir.path());
    auto db = TCBDatabase::Make();
    TCities cities(db.get(), "", dir.path());
    cities.SetReadOnly(false);
    cities.SetState("CT");
    cities.Load();
    TCity town;
    town.Name = "Newtown";
    town.State = "CT";
    town.CountyID = 9;
    cities.AddNew(town);
    EXPECT_EQ(town.ID, 101);  // after the last City_ID, 100
    EXPECT_EQ(cities.Count(), 4);
    EXPECT_NE(cities.GetCityByID(101), &town);  // the list holds its own copy
    TCity other;
    other.Name = "Nashua";
    other.State = "NH";
    cities.AddNew(other);
    EXPECT_EQ(other.ID, 102);
    EXPECT_EQ(cities.Count(), 4);  // another state's city is written, not listed

    // A listed city moved to another state leaves the list; the caller's object survives.
    TCity* avon = cities.GetCityByID(12);
    avon->State = "MA";
    // Update writes the changed row. Once the state differs from the list's, the listed entry is
    // dropped.
    EXPECT_TRUE(cities.Update(*avon));
    EXPECT_EQ(avon->Name, "Avon");
    EXPECT_EQ(cities.GetCityByID(12), nullptr);
    // A copy updates the listed entry.
    TCity renamed = *cities.GetCityByID(7);
    renamed.Name = "Hartford City";
    EXPECT_TRUE(cities.Update(renamed));
    EXPECT_EQ(cities.GetCityByID(7)->Name, "Hartford City");
    TCity missing;
    missing.ID = 555;
    missing.State = "CT";
    // No row has ID 555, so Update reports false.
    EXPECT_FALSE(cities.Update(missing));
    EXPECT_TRUE(cities.Delete(15));
    // The second Delete finds no row 15 and reports false.
    EXPECT_FALSE(cities.Delete(15));
    EXPECT_EQ(cities.GetCityByID(15), nullptr);
    // Rows the table lacks are appended by the list.
    TCity listedOnly;
    listedOnly.ID = 300;
    listedOnly.Name = "Listed Only";
    listedOnly.State = "CT";
    // AddToList puts the city only in the list. UpdateListToTable then appends every listed city
    // that the table lacks.
    cities.AddToList(listedOnly);
    cities.UpdateListToTable();
    // The table is closed before the dump so the written file is complete on disk.
    cities.CloseDB();

    // The dump shows table order: Gone and Bristol are gone, Avon now reads MA, and the new rows
    // follow in the order they were written.
    EXPECT_EQ(DbfDump(dir, dir.file("Cities.dbf"), {"City_ID", "State", "Name", "County_ID"}),
              "40|MA|Boston|1\n7|CT|Hartford City|3\n100|NH|Concord|0\n12|MA|Avon|2\n20|NH|Keene|0\n101|CT|Newtown|9\n"
              "102|NH|Nashua|0\n300|CT|Listed Only|0\n");

    // The copy gets entries of its own with the same names, so the pointers differ.
    TCities copy(db.get(), "", dir.path());
    cities.CloneList(copy);
    EXPECT_EQ(Names(copy), Names(cities));
    EXPECT_NE(copy.GetCityByIndex(0), cities.GetCityByIndex(0));
}

// Two lists over the same folder share one registration in the database. Destroying the first
// removes that registration, yet the second still loads. ResetDataPath empties the list and clears
// Loaded until the next Load.
TEST(Cities, ListsSharingARegistrationSurviveTheOneThatMadeIt) {
    TempDir dir, other;
    BuildCities(dir.path());
    BuildTable(TRatingTableKind::Cities, other.path(), {City(1, "CT", "Elsewhere")});
    auto db = TCBDatabase::Make();
    auto first = std::make_unique<TCities>(db.get(), "", dir.path());
    TCities second(db.get(), "", dir.path());
    EXPECT_EQ(db->TableCount(), 1);
    first.reset();  // removes the registration the second one shares
    second.SetState("CT");
    second.Load();
    EXPECT_EQ(second.Count(), 3);
    second.ResetDataPath(other.path());
    EXPECT_EQ(second.Count(), 0);
    EXPECT_FALSE(second.Loaded());
    second.Load();
    EXPECT_EQ(Names(second), std::vector<std::string>{"Elsewhere"});
}

// Counties load like cities: only the state's rows, names trimmed, and the table closed
// afterwards. AddNew takes max ID + 1 (8 gives 9). Delete works by ID on the table even for a
// county the list does not hold, such as MA's 2.
TEST(Counties, LoadAddUpdateDelete) {
    TempDir dir;
    BuildTable(TRatingTableKind::Counties, dir.path(),
               {{{"ID", 1}, {"State", "CT"}, {"County", " Fairfield "}},
                {{"ID", 2}, {"State", "MA"}, {"County", "Suffolk"}},
                {{"ID", 8}, {"State", "CT"}, {"County", "Hartford"}}});
    auto db = TCBDatabase::Make();
    TCounties counties(db.get(), dir.path());
    counties.SetState("CT");
    counties.Load();
    ASSERT_EQ(counties.Count(), 2);
    EXPECT_EQ(counties.GetCountyByIndex(0)->Name, "Fairfield");
    EXPECT_EQ(counties.GetCountyByID(8)->Name, "Hartford");
    EXPECT_FALSE(counties.IsOpen());
    EXPECT_THROW(counties.GetCountyByIndex(2), ERateBookError);

    counties.SetReadOnly(false);
    TCounty added;
    added.State = "CT";
    added.Name = "Litchfield";
    counties.AddNew(added);
    EXPECT_EQ(added.ID, 9);
    EXPECT_EQ(counties.Count(), 3);
    TCounty renamed = added;
    renamed.Name = "Litchfield County";
    EXPECT_TRUE(counties.Update(renamed));
    EXPECT_EQ(counties.GetCountyByID(9)->Name, "Litchfield County");
    TCounty absent;
    absent.ID = 77;
    EXPECT_FALSE(counties.Update(absent));
    EXPECT_TRUE(counties.Delete(2));
    counties.Close();
    EXPECT_EQ(DbfDump(dir, dir.file("Counties.dbf"), {"ID", "State", "County"}),
              "1|CT|Fairfield\n8|CT|Hartford\n9|CT|Litchfield County\n");
}

// An INI read by Python's configparser (keys folded to lower case).
std::string IniDump(const TempDir& dir, const std::string& file) {
    // Setting optionxform to str keeps keys as written, so the dump shows "Default" and "Setup
    // Completed" in their own case.
    return RunPython(
        dir, "import configparser\nc = configparser.ConfigParser()\nc.optionxform = str\nc.read('" + file +
                 "')\nfor s in c.sections():\n    for k, v in c.items(s):\n        print(s + ':' + k + '=' + v)\n");
}

// Favourites are read from key 0 upward and stop at the first missing, zero or non-integer value.
// For example, "0=12, 1=0, 2=15" gives only 12. A Default not among the loaded IDs becomes 0, so
// 15 is dropped in the first case and 99 in the second.
TEST(CityFavorites, LoadStopsAtTheFirstGapAndDropsAnUnknownDefault) {
    struct Case {
        const char* section;
        std::vector<int32_t> ids;
        int32_t defaultCity;
    } cases[] = {
        {"Default=15\n0=12\n1=0\n2=15\n", {12}, 0},
        {"Default=99\n0=12\n1=15\n", {12, 15}, 0},
        {"Default=15\n0=12\n1=15\n", {12, 15}, 15},
        {"0=x\n1=3\n", {}, 0},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteText(dir.file("CityFavs.def"), std::string("[CT]\n") + c.section);
        TCityFavorites favs(dir.path(), rtHomeowners, "CT");
        favs.Load();
        EXPECT_EQ(favs.Favorites(), c.ids) << c.section;
        EXPECT_EQ(favs.DefaultCity(), c.defaultCity) << c.section;
        // An empty list answers index 0 with -1. With favourites present, an index past the end
        // throws, as checked in the next test.
        if (c.ids.empty()) {
            EXPECT_EQ(favs.GetFavoriteIDByIndex(0), -1);
        }
    }
}

TEST(CityFavorites, RemovingRewritesTheIdsAndKeepsTheStatesOtherSettings) {
    TempDir dir;
    WriteText(dir.file("CityFavs.def"),
              "[MA-AUTOP]\nDefault=12\nOldDefault=Boston\nSetup Completed=1\n0=12\n1=15\n2=20\n[MA]\n0=40\n");
    // Personal Auto in MA reads the "MA-AUTOP" section, not [MA].
    TCityFavorites favs(dir.path(), rtPersonalAuto, "MA");
    favs.Load();
    EXPECT_EQ(favs.DefaultCity(), 12);
    EXPECT_EQ(favs.OldDefaultCity(), "Boston");
    EXPECT_TRUE(favs.SetupCompleted());
    // Removing the default city sets Default to 0. The IDs are rewritten from 0 with no gap, while
    // the section's other keys and the [MA] section stay untouched.
    favs.Remove(12);
    EXPECT_EQ(favs.DefaultCity(), 0);
    EXPECT_EQ(
        IniDump(dir, dir.file("CityFavs.def")),
        "MA-AUTOP:Default=0\nMA-AUTOP:OldDefault=Boston\nMA-AUTOP:Setup Completed=1\nMA-AUTOP:0=15\nMA-AUTOP:1=20\n"
        "MA:0=40\n");
    favs.Add(15);  // already there
    favs.Add(33);
    // An ID that is not a favourite is refused, and Default becomes 0.
    favs.SetDefaultCity(99);  // not a favourite
    EXPECT_EQ(favs.DefaultCity(), 0);
    favs.SetDefaultCity(20);
    EXPECT_EQ(favs.GetFavoriteIDByIndex(2), 33);
    EXPECT_THROW(favs.GetFavoriteIDByIndex(3), ERateBookError);
    int pos;
    EXPECT_TRUE(favs.FindInList(20, pos));
    EXPECT_EQ(pos, 1);

    // A fresh object sees 33 and Default 20 without any explicit save, so Add and SetDefaultCity
    // have already reached the file.
    TCityFavorites again(dir.path(), rtPersonalAuto, "MA");
    again.Load();
    EXPECT_EQ(again.Favorites(), (std::vector<int32_t>{15, 20, 33}));
    EXPECT_EQ(again.DefaultCity(), 20);
    // Another line in MA uses the state's own section.
    again.Reset("MA", dir.path(), rtHomeowners);
    EXPECT_EQ(again.Favorites(), std::vector<int32_t>{40});
    EXPECT_FALSE(again.SetupCompleted());
}

// LoadFavorites fetches each favourite from the table in favourite order and skips IDs the table
// lacks (999). It leaves Loaded false and the table closed.
TEST(CityFavorites, FavouriteCitiesLoadInFavouriteOrder) {
    TempDir dir;
    BuildCities(dir.path());
    WriteText(dir.file("CityFavs.def"), "[CT]\n0=15\n1=999\n2=7\n");
    TCityFavorites favs(dir.path(), rtHomeowners, "CT");
    favs.Load();
    auto db = TCBDatabase::Make();
    TCities cities(db.get(), "", dir.path());
    cities.SetState("CT");
    cities.LoadFavorites(favs);
    EXPECT_EQ(Names(cities), (std::vector<std::string>{"Bristol", "Hartford"}));
    EXPECT_FALSE(cities.Loaded());
    EXPECT_FALSE(cities.DBOpen());
}

// FindInList matches the state with its case and the line exactly; rtNone is a plain value, not a
// wildcard. By default the holder deletes what it holds, so Remove and Clear free the list.
TEST(Holders, FindByStateAndLineWithCaseAndFreeWhenResponsible) {
    TempDir dir;
    BuildCities(dir.path());
    auto db = TCBDatabase::Make();
    TCitiesHolder holder;
    // Raw new, because the holder takes these objects over.
    auto* ma = new TCities(db.get(), "", dir.path());
    ma->SetState("MA");
    ma->SetRateBookType(rtPersonalAuto);
    auto* ct = new TCities(db.get(), "", dir.path());
    ct->SetState("CT");
    holder.Add(ma);
    holder.Add(ct);
    int pos;
    EXPECT_TRUE(holder.FindInList("CT", rtNone, pos));
    EXPECT_EQ(pos, 1);
    EXPECT_FALSE(holder.FindInList("ct", rtNone, pos));
    EXPECT_FALSE(holder.FindInList("MA", rtNone, pos));
    holder.Remove("MA", rtPersonalAuto);
    EXPECT_EQ(holder.Count(), 1);
    EXPECT_EQ(holder.GetByIndex(0), ct);
    EXPECT_THROW(holder.GetByIndex(1), ERateBookError);

    TCitiesHolder borrowed;
    // Needed before adding a stack object, so Clear does not delete something the holder does not
    // own.
    borrowed.SetResponsibleForMemory(false);
    TCities kept(db.get(), "", dir.path());
    borrowed.Add(&kept);
    borrowed.Clear();  // frees nothing
    kept.SetState("NH");
    kept.Load();
    EXPECT_EQ(kept.Count(), 2);
}

// A rate book over a territory table held in memory.
class MemoryRateBook : public TRateBook {
public:
    using TRateBook::TRateBook;
    std::vector<TTerritory> rows;
    TCBTable* table = nullptr;
    // True on the first row whose PlanID and CityID both match.
    bool FindTerritory(TTerritory& t, TCBTable&) override {
        for (auto& r : rows)
            if (r.PlanID() == t.PlanID() && r.CityID() == t.CityID()) return true;
        return false;
    }
    // Copies the territory of every matching row, so the last match wins.
    void ReadTerritory(TTerritory& t, TCBTable&) override {
        for (auto& r : rows)
            if (r.PlanID() == t.PlanID() && r.CityID() == t.CityID()) t.SetTerritory(r.Territory());
    }
    void WriteTerritory(const TTerritory&, TCBTable&) override {}
    TCBTable* GetTerritoryTable() override { return table; }
};

// BOP needs the protection-class database and Personal Auto does not. A bare book has no available
// plans, and asking for them throws. LoadTerritory throws with both IDs in its message when
// FindTerritory fails; here rows is empty, so it always fails. IncUse marks the book in use.
TEST(RateBook, TerritoryLookupAndPlansAndProtectionClassLines) {
    auto db = TCBDatabase::Make();
    MemoryRateBook book(rtBop, "/b/", "/r/", db.get());
    EXPECT_TRUE(book.RequiresProtectionClassDB());
    EXPECT_FALSE(MemoryRateBook(rtPersonalAuto, "", "", db.get()).RequiresProtectionClassDB());
    EXPECT_THROW(book.AvailablePlans(), ERateBookError);
    TTerritory t;
    EXPECT_EQ(t.Key(), -1);
    EXPECT_EQ(t.PlanID(), -1);
    t.SetPlanID(4);
    t.SetCityID(9);
    try {
        book.LoadTerritory(t);
        FAIL();
    } catch (const ERateBookError& e) {
        EXPECT_STREQ(e.what(), "Territory not found on TRateBook.LoadTerritory. PlanID = 4, CityID = 9");
    }
    EXPECT_FALSE(book.InUse());
    book.IncUse();
    EXPECT_TRUE(book.InUse());
}

// The factory registry is shared, so this test expects no line registered at the start. It
// unregisters Artisans with nullptr at the end, leaving the registry empty for any later test.
TEST(RateBook, TheFactoryKnowsOnlyRegisteredLines) {
    auto db = TCBDatabase::Make();
    for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line) {
        try {
            CreateRateBook(static_cast<TRateBookType>(line), "", "", db.get());
            FAIL() << line;
        } catch (const ERateBookError& e) {
            EXPECT_STREQ(e.what(), "Unknown rate book type on CreateRateBook.");
        }
    }
    // The registered function receives the book path, the root path and the database as passed to
    // CreateRateBook.
    RegisterRateBookClass(rtArtisans, [](const std::string& b, const std::string& r, TCBDatabase* d) {
        return std::make_unique<MemoryRateBook>(rtArtisans, b, r, d);
    });
    auto book = CreateRateBook(rtArtisans, "/book/", "/root/", db.get());
    EXPECT_EQ(book->DataPath(), "/book/");
    EXPECT_EQ(book->RootDataPath(), "/root/");
    RegisterRateBookClass(rtArtisans, nullptr);
    EXPECT_THROW(CreateRateBook(rtArtisans, "", "", db.get()), ERateBookError);
}

}  // namespace
