// The rate-book set: folders, caches per state and line, companies, plans, loaded rate books.
#include <gtest/gtest.h>

#include "ratingmodel/Rtbooks.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"

using namespace ratingtest;

namespace {

// A Cities row holding only the id, state and name fields.
Row City(int id, const char* state, const char* name) { return {{"City_ID", id}, {"State", state}, {"Name", name}}; }

// A data folder with MA under "States/MA" (its own tables) and CT, NH under the data folder.
struct Agency {
    // Each Agency gets its own temporary data folder, so tests do not see each other's tables.
    TempDir dir;
    std::string ma;
    explicit Agency(const std::string& extra = "") {
        ma = dir.sub("States/MA");
        // MA names a StatePath and so reads its tables from States/MA, CT has none and falls back
        // to the data folder, and NH has no section at all. Extra text lands after the CT section.
        WriteText(dir.file("Books.st"),
                  "[Books]\n1=0\n2=2\n[States]\n1=MA\n2=CT\n3=NH\n"
                  "[MA]\nStatePath=%Relative%\\States\\MA\\\nPersonalAuto=%Relative%\\PAuto\\\n"
                  "[CT]\nPersonalAuto=%Relative%\\CTAuto\\\n" +
                      extra);
        BuildTable(TRatingTableKind::Cities, ma, {City(1, "MA", "Boston")});
        // MAPACity.dbf in MA's folder is the cities list that MA personal auto uses instead of
        // Cities.dbf.
        BuildTable(TRatingTableKind::Cities, ma, {City(2, "MA", "Worcester (auto)")}, "MAPACity.dbf");
        // The data folder's Cities.dbf carries an MA row so that a lookup reading MA from the
        // wrong folder would show "Wrong Folder".
        BuildTable(TRatingTableKind::Cities, dir.path(), {City(3, "CT", "Hartford"), City(4, "MA", "Wrong Folder")});
        BuildTable(TRatingTableKind::Counties, ma, {{{"ID", 1}, {"State", "MA"}, {"County", "Suffolk"}}});
        BuildTable(TRatingTableKind::Counties, dir.path(), {{{"ID", 2}, {"State", "CT"}, {"County", "Hartford"}}});
        // Both protection-class tables use record ID 1, but they differ in CITY_ID, so a search by
        // city 1 hits only MA's table.
        BuildTable(TRatingTableKind::ProtClass, ma, {{{"ID", 1}, {"CITY_ID", 1}, {"PROT_1", 3}}});
        BuildTable(TRatingTableKind::ProtClass, dir.path(), {{{"ID", 1}, {"CITY_ID", 3}, {"PROT_1", 6}}});
    }
};

// Loads first, so it works on a list that was made but not yet read. An empty list gives "".
std::string FirstCity(TCities* c) {
    c->Load();
    return c->Count() ? c->GetCityByIndex(0)->Name : "";
}

TEST(RateBooks, CityListsPerStateAndLineOnlyMAPersonalAutoHasItsOwnTable) {
    Agency a;
    auto db = TCBDatabase::Make();
    TRateBooks books(db.get(), a.dir.path());
    // Three lists end up cached: MA personal auto, one MA list shared by its other lines, and one
    // CT list shared by all CT lines.
    TCities* maAuto = books.GetStateCities("MA", rtPersonalAuto);
    TCities* maHome = books.GetStateCities("MA", rtHomeowners);
    EXPECT_NE(maAuto, maHome);
    EXPECT_EQ(maAuto->TableName(), "MAPACity.dbf");
    EXPECT_EQ(maHome->TableName(), "Cities.dbf");
    EXPECT_EQ(maAuto->RateBookType(), rtPersonalAuto);
    // Only the MA personal-auto list is tied to a line. The shared list reports rtNone.
    EXPECT_EQ(maHome->RateBookType(), rtNone);
    EXPECT_FALSE(maHome->Loaded());  // made, not loaded
    EXPECT_EQ(books.GetStateCities("MA", rtDwellingFire), maHome);
    EXPECT_EQ(books.GetStateCities("CT", rtPersonalAuto), books.GetStateCities("CT", rtDwellingFire));
    EXPECT_EQ(books.CachedCitiesCount(), 3);
    // Each state's tables come from its own folder, whichever state was asked for first.
    EXPECT_EQ(FirstCity(maAuto), "Worcester (auto)");
    EXPECT_EQ(FirstCity(maHome), "Boston");
    EXPECT_EQ(FirstCity(books.GetStateCities("CT", rtHomeowners)), "Hartford");
    // MA's folder is States/MA/ with its trailing separator, while CT's is the data folder itself.
    EXPECT_EQ(maHome->DataPath(), a.ma);
    EXPECT_EQ(books.GetStateCities("CT", rtHomeowners)->DataPath(), a.dir.path());

    TCounties* ctCounties = books.GetStateCounties("CT");
    EXPECT_EQ(books.GetStateCounties("CT"), ctCounties);
    ASSERT_EQ(ctCounties->Count(), 1);  // loaded when made
    EXPECT_EQ(ctCounties->GetCountyByIndex(0)->Name, "Hartford");
    EXPECT_EQ(books.GetStateCounties("MA")->GetCountyByIndex(0)->Name, "Suffolk");

    TProtectionClassDB* maPC = books.GetStatePCDB("MA");
    TProtectionClassDB* ctPC = books.GetStatePCDB("CT");
    EXPECT_NE(maPC, ctPC);
    EXPECT_EQ(books.GetStatePCDB("MA"), maPC);
    TProtectionClass pc;
    pc.CityID = 1;
    EXPECT_TRUE(maPC->Find(pc));
    EXPECT_EQ(pc.Protection1, 3);
    // The key is set again because pc was reused after the hit on the MA table.
    pc.CityID = 1;
    // CT's table only has city 3, so the MA city 1 is not found there.
    EXPECT_FALSE(ctPC->Find(pc));

    // OpenWorkTables reaches the cached lists and protection classes, and CloseWorkTables closes
    // them again, including the counties that were loaded when made.
    books.OpenWorkTables();
    EXPECT_TRUE(maAuto->DBOpen());
    EXPECT_TRUE(maPC->IsOpen());
    books.CloseWorkTables();
    EXPECT_FALSE(maAuto->DBOpen());
    EXPECT_FALSE(ctCounties->IsOpen());
}

TEST(RateBooks, RateBookPathsFromTheDefinitionAndTheirErrors) {
    struct Case {
        const char* state;
        TRateBookType line;
        std::string book;    // relative to the data folder
        std::string state_;  // relative to the data folder
        const char* error;
    } cases[] = {
        {"MA", rtPersonalAuto, "States/MA/PAUTO/", "States/MA/", nullptr},
        {"CT", rtPersonalAuto, "CTAUTO/", "", nullptr},
        {"NH", rtPersonalAuto, "", "",
         "NH Personal Auto ratebook path not specified in definition file on GetRateBookPath."},
        {"MA", rtHomeowners, "", "",
         "MA Homeowners ratebook path not specified in definition file on GetRateBookPath."},
    };
    Agency a;
    auto db = TCBDatabase::Make();
    TRateBooks books(db.get(), a.dir.path());
    for (const auto& c : cases) {
        std::string book, state;
        try {
            books.GetRateBookPath(c.line, c.state, book, state);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(book, a.dir.path() + c.book);
            EXPECT_EQ(state, a.dir.path() + c.state_);
        } catch (const ERateBookListError& e) {
            ASSERT_NE(c.error, nullptr) << c.state;
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // Without a definition both are the data folder.
    TempDir bare;
    TRateBooks plain(db.get(), bare.path());
    std::string book, state;
    plain.GetRateBookPath(rtPersonalAuto, "NH", book, state);
    EXPECT_EQ(book, bare.path());
    EXPECT_EQ(state, bare.path());
    EXPECT_EQ(plain.QuoteWaiverFile(), bare.path() + "HOWaiver.txt");
    // Without a definition there is no plan list to hand out, so the call throws.
    EXPECT_THROW(plain.GetAvailableRBPlans(rtPersonalAuto, "NH"), ERateBookListError);
    try {
        // No rate book class is registered in this test, so creating one fails with the factory's
        // message.
        plain.GetRateBook(rtPersonalAuto, "NH");
        FAIL();
    } catch (const ERateBookError& e) {
        EXPECT_STREQ(e.what(), "Unknown rate book type on CreateRateBook.");
    }
    EXPECT_EQ(plain.LoadedRateBookCount(), 0);
    EXPECT_TRUE(db->ReadOptimized());
}

TEST(RateBooks, CompanyNamesAndAnotherDataFolderKeepWhatWasRead) {
    Agency a;
    // The data folder's company table is named in upper case, COMPANY.DBF, while b's uses the
    // kind's default name.
    BuildTable(TRatingTableKind::Company, a.dir.path(), {{{"ID", "12"}, {"NAME", "First Mutual"}}}, "COMPANY.DBF");
    TempDir b;
    BuildTable(TRatingTableKind::Company, b.path(), {{{"ID", "12"}, {"NAME", "Second Mutual"}}});
    BuildTable(TRatingTableKind::Cities, b.path(), {City(9, "CT", "Salem")});
    auto db = TCBDatabase::Make();
    TRateBooks books(db.get(), a.dir.path());
    ASSERT_NE(books.GetCompanies(), nullptr);
    EXPECT_EQ(books.GetCompanyName(12), "First Mutual");
    // An id missing from the table gives an empty name rather than an error.
    EXPECT_EQ(books.GetCompanyName(1), "");
    EXPECT_EQ(FirstCity(books.GetStateCities("MA", rtHomeowners)), "Boston");
    // These calls cache CT's counties and protection classes, which is what the counts after
    // SetDataPath check.
    books.GetStateCounties("CT");
    books.GetStatePCDB("CT");

    // The folders and the definition follow the new data folder; what was read stays.
    books.SetDataPath(b.path());
    EXPECT_EQ(books.DataPath(), b.path());
    EXPECT_EQ(books.QuoteWaiverFile(), b.path() + "HOWaiver.txt");
    // b has no Books.st, so the reloaded definition is not in multiple-rate-book style.
    EXPECT_FALSE(books.RateBooksDef().MultipleRateBookStyle());
    // Only MA homeowners' cities were asked for, so one cached list survives the change.
    EXPECT_EQ(books.CachedCitiesCount(), 1);
    EXPECT_EQ(books.CachedCountiesCount(), 1);
    EXPECT_EQ(books.CachedPCCount(), 1);
    // The company list read from the first folder is kept, not replaced by b's "Second Mutual".
    EXPECT_EQ(books.GetCompanyName(12), "First Mutual");
    EXPECT_EQ(FirstCity(books.GetStateCities("MA", rtHomeowners)), "Boston");
    // A state first asked for now is read from the new folder.
    EXPECT_EQ(FirstCity(books.GetStateCities("CT", rtHomeowners)), "Salem");

    TempDir none;
    TRateBooks bare(db.get(), none.path());
    // With no company table in the folder, GetCompanies gives null and names come back empty.
    EXPECT_EQ(bare.GetCompanies(), nullptr);
    EXPECT_EQ(bare.GetCompanyName(12), "");
}

// A rate book class for the factory, so the set can hand out and take back rate books.
class TestRateBook : public TRateBook {
public:
    using TRateBook::TRateBook;
    // The territory hooks do nothing, since these tests only check how the set hands out and takes
    // back books.
    bool FindTerritory(TTerritory&, TCBTable&) override { return false; }
    void ReadTerritory(TTerritory&, TCBTable&) override {}
    void WriteTerritory(const TTerritory&, TCBTable&) override {}
    TCBTable* GetTerritoryTable() override { return nullptr; }
};

// Massachusetts with personal auto and homeowners in use, each with one plan, and the test's
// rate book class registered for both lines for as long as it lives.
struct TwoLineAgency {
    // This appends a second [MA] section after the base text, and the tests rely on its keys
    // applying to MA: both lines in use, and homeowners under Home.
    Agency agency{"[MA]\nPersonalAutoInUse=1\nHomeowners=%Relative%\\Home\\\nHomeownersInUse=1\n"};
    TwoLineAgency() {
        BuildTable(TRatingTableKind::PlanProf, agency.dir.sub("States/MA/PAuto"),
                   {{{"Desc", "Auto Plan"}, {"ID", 5}, {"Active", true}}});
        // PlanPro2's ACTIVE is numeric, so it is given as an int, not a flag.
        BuildTable(TRatingTableKind::PlanPro2, agency.dir.sub("States/MA/Home"),
                   {{{"Desc", "Home Plan"}, {"ID", 6}, {"Active", 1}}});
        BuildTable(TRatingTableKind::UserData, agency.dir.sub("States/MA/Home/User"), {});
        for (auto line : {rtPersonalAuto, rtHomeowners})
            RegisterRateBookClass(line, [line](const std::string& b, const std::string& r, TCBDatabase* d) {
                return std::make_unique<TestRateBook>(line, b, r, d);
            });
    }
    ~TwoLineAgency() {
        // Registering null takes the class away again, so later tests, such as the unknown-type
        // case, see no factory.
        for (auto line : {rtPersonalAuto, rtHomeowners}) RegisterRateBookClass(line, nullptr);
    }
};

TEST(RateBooks, LoadedRateBooksAreSharedByUseCountAndGetTheStatesPlansAndTables) {
    TwoLineAgency two;
    Agency& a = two.agency;
    auto db = TCBDatabase::Make();
    {
        // The set lives in an inner scope so it is destroyed before two's destructor unregisters
        // the factories.
        TRateBooks books(db.get(), a.dir.path());
        std::vector<std::string> log;
        books.SetOnAddAppLog([&](const std::string& t) { log.push_back(t); });
        // The count covers both lines' plans, one each.
        EXPECT_EQ(books.RatingPlans().GetCount(), 2);
        EXPECT_EQ(books.GetAvailableRBPlans(rtPersonalAuto, "MA")->GetPlanName(0), "Auto Plan");

        TRateBook* autoBook = books.GetRateBook(rtPersonalAuto, "MA");
        EXPECT_EQ(books.GetRateBook(rtPersonalAuto, "MA"), autoBook);
        // Each GetRateBook raises the use count, so two calls on one book give 2.
        EXPECT_EQ(autoBook->InUseCount(), 2);
        EXPECT_EQ(autoBook->DataPath(), a.dir.path() + "States/MA/PAuto/");
        EXPECT_EQ(autoBook->RootDataPath(), a.dir.path());
        EXPECT_EQ(autoBook->State(), "MA");
        EXPECT_EQ(autoBook->AvailablePlans()->GetPlanName(0), "Auto Plan");
        EXPECT_EQ(autoBook->Cities(), books.GetStateCities("MA", rtPersonalAuto));
        EXPECT_EQ(autoBook->Counties(), books.GetStateCounties("MA"));
        EXPECT_EQ(autoBook->ProtectionClassDB(), nullptr);  // Personal Auto needs none
        // The book's log callback reaches the handler given to the set.
        autoBook->OnAddAppLog()("from the book");
        EXPECT_EQ(log, std::vector<std::string>{"from the book"});

        TRateBook* homeBook = books.GetRateBook(rtHomeowners, "MA");
        EXPECT_EQ(homeBook->ProtectionClassDB(), books.GetStatePCDB("MA"));
        EXPECT_EQ(homeBook->Cities(), books.GetStateCities("MA", rtHomeowners));
        EXPECT_EQ(books.LoadedRateBookCount(), 2);

        // A release only lowers the use count; the book leaves the loaded list once its count
        // reaches zero.
        books.ReleaseRateBook(autoBook);
        EXPECT_EQ(books.LoadedRateBookCount(), 2);
        books.ReleaseRateBook(autoBook);
        EXPECT_EQ(books.LoadedRateBookCount(), 1);
        books.ReleaseRateBook(homeBook);
        EXPECT_EQ(books.LoadedRateBookCount(), 0);
    }
}

// A data-folder change while rate books are in use: they keep their plans, cities, counties
// and protection classes, all still readable (the sanitizer build catches a freed list).
TEST(RateBooks, ADataFolderChangeKeepsLoadedRateBooksUsable) {
    TwoLineAgency two;
    Agency& a = two.agency;
    auto db = TCBDatabase::Make();
    {
        TRateBooks books(db.get(), a.dir.path());
        TRateBook* autoBook = books.GetRateBook(rtPersonalAuto, "MA");
        TRateBook* homeBook = books.GetRateBook(rtHomeowners, "MA");
        TempDir other;
        // Going to another folder and then back twice checks that the book's lists stay readable
        // across repeated changes.
        for (const std::string& folder : {other.path(), a.dir.path(), a.dir.path()}) {
            books.SetDataPath(folder);
            ASSERT_EQ(autoBook->AvailablePlans()->PlanCount(), 1);
            EXPECT_EQ(autoBook->AvailablePlans()->GetPlanName(0), "Auto Plan");
            EXPECT_EQ(homeBook->AvailablePlans()->GetPlanByID(6)->Name, "Home Plan");
            // The set hands out the loaded book's own homeowners plan list, even after the folder
            // change.
            EXPECT_EQ(books.GetAvailableRBPlans(rtHomeowners, "MA"), homeBook->AvailablePlans());
            EXPECT_EQ(FirstCity(autoBook->Cities()), "Worcester (auto)");
            EXPECT_EQ(FirstCity(homeBook->Cities()), "Boston");
            ASSERT_NE(homeBook->Counties(), nullptr);
            EXPECT_EQ(homeBook->Counties()->GetCountyByIndex(0)->Name, "Suffolk");
            TProtectionClass pc;
            pc.CityID = 1;
            ASSERT_NE(homeBook->ProtectionClassDB(), nullptr);
            EXPECT_TRUE(homeBook->ProtectionClassDB()->Find(pc));
            EXPECT_EQ(pc.Protection1, 3);
            EXPECT_EQ(books.GetRateBook(rtPersonalAuto, "MA"), autoBook);  // still the loaded one
            books.ReleaseRateBook(autoBook);
        }
        books.OpenWorkTables();
        books.CloseWorkTables();
        books.ReleaseRateBook(autoBook);
        books.ReleaseRateBook(homeBook);
        EXPECT_EQ(books.LoadedRateBookCount(), 0);
    }
}

TEST(RateBooks, APlanTableMissingFromTheDefinitionStopsTheSet) {
    // NH is marked in use with a book folder that holds no plan table, so building the set itself
    // throws.
    Agency a("[NH]\nPersonalAutoInUse=1\nPersonalAuto=%Relative%\\NHAuto\\\n");
    auto db = TCBDatabase::Make();
    try {
        TRateBooks books(db.get(), a.dir.path());
        FAIL();
    } catch (const Exception& e) {
        // The message gives the upper-cased book folder, NHAUTO, followed by the plan table name.
        EXPECT_EQ(std::string(e.what()), "TTSRatingPlansDBI cannot find Plan Profile table for NH Personal Auto at " +
                                             a.dir.path() + "NHAUTO/PlanProf.dbf");
    }
}

}  // namespace
