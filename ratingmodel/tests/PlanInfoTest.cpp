// Rating plans in memory, the plans list over a loader, the user's overrides table.
#include <gtest/gtest.h>

#include "ratingmodel/PlanInfo.h"
#include "ratingmodel/tests/RatingFixture.h"

using namespace ratingtest;

namespace {

TEST(AvailablePlans, LookupsByNameIndexIdAndCompany) {
    TAvailablePlans plans("MA", rtHomeowners);
    // AddPlan returns the new entry, so its CompanyID is set afterwards. The third argument
    // becomes MasterPlanID (see index 2 below), and plan 12 is the only one expected to be
    // Inheritable.
    plans.AddPlan("Zeta Mutual", 25, -1, 3, true, false)->CompanyID = 7;
    plans.AddPlan("alpha Fire", 12, -1, 0, false, true)->CompanyID = 9;
    plans.AddPlan("Beta", 30, 12, 0, false, false)->CompanyID = 7;
    EXPECT_EQ(plans.PlanCount(), 3);
    // Name lookup ignores case in both directions.
    EXPECT_EQ(plans.GetPlanIDByName("ZETA MUTUAL"), 25);
    EXPECT_EQ(plans.GetPlanIDByName("Alpha fire"), 12);
    // An unknown name throws EAvailablePlansError rather than returning -1, and the message quotes
    // the name.
    try {
        plans.GetPlanIDByName("Gamma");
        FAIL();
    } catch (const EAvailablePlansError& e) {
        EXPECT_STREQ(e.what(), "Plan name, Gamma, not found in list.");
    }
    // With three plans, both -1 and 3 are out of range. The getters fall back to -1 or to an empty
    // string, and only GetPlanByIndex throws.
    for (int bad : {-1, 3}) {
        EXPECT_EQ(plans.GetPlanID(bad), -1);
        EXPECT_EQ(plans.GetCompanyID(bad), -1);
        EXPECT_EQ(plans.GetPlanName(bad), "");
        EXPECT_EQ(plans.GetPlanEffectiveDate(bad), "");
        EXPECT_THROW(plans.GetPlanByIndex(bad), EAvailablePlansError);
    }
    EXPECT_EQ(plans.GetPlanByIndex(2)->MasterPlanID, 12);
    EXPECT_EQ(plans.GetPlanByID(12)->Inheritable, true);
    EXPECT_EQ(plans.GetPlanByID(99), nullptr);
    EXPECT_EQ(plans.GetPlanNameByID(99), "");
    TIntegerList ids;
    // The ids are appended in insertion order, so company 7 gives 25 and then 30.
    plans.GetPlansByCompanyID(7, ids);
    ASSERT_EQ(ids.Count(), 2);
    EXPECT_EQ(ids.First(), 25);
    EXPECT_EQ(ids.Last(), 30);

    plans.SortByName();  // ignoring case
    // After sorting, the order is "alpha Fire", "Beta", "Zeta Mutual".
    EXPECT_EQ(plans.GetPlanName(0), "alpha Fire");
    EXPECT_EQ(plans.GetPlanName(2), "Zeta Mutual");
    // Renaming plan 25 moves it from index 2 to index 0. The list is expected to stay in name
    // order after a rename, and the name lookup follows the new name.
    plans.UpdateNameByID(25, "Aardvark");
    EXPECT_EQ(plans.GetPlanName(0), "Aardvark");
    EXPECT_EQ(plans.EntryText(0), "Aardvark");
    EXPECT_EQ(plans.GetPlanIDByName("aardvark"), 25);
}

TEST(AvailablePlans, RemovingAnIdHeldTwiceRemovesTheLaterEntry) {
    TAvailablePlans plans("CT", rtPersonalAuto);
    plans.AddPlan("First", 5, -1, 0, false, false);
    plans.AddPlan("Other", 6, -1, 0, false, false);
    plans.AddPlan("Second", 5, -1, 0, false, false);
    // Plan id 5 is held by both "First" and "Second". Only the later entry, "Second", goes, so the
    // id still resolves to "First".
    plans.RemovePlan(5);
    ASSERT_EQ(plans.PlanCount(), 2);
    EXPECT_EQ(plans.GetPlanNameByID(5), "First");
    plans.RemovePlan(77);  // absent: nothing goes
    EXPECT_EQ(plans.PlanCount(), 2);
}

// A loader that gives each line's states from a table, or fails on one line.
class FakeLoader : public TRatingPlansDBInterface {
public:
    // These are the lines requested, in call order, so the test can check which lines InitPlans
    // asks for and in what sequence.
    std::vector<int> calls;
    int failOn = -1;
    void ResetDBPath(const std::string&) override {}
    void LoadPlansForRBType(TRateBookType line, TAvailablePlansItems& items) override {
        calls.push_back(line);
        // The throw comes before any item is added for the failing line.
        if (line == failOn) throw Exception("no plan table");
        for (const char* st : {"MA", "NH"}) {
            items.push_back(std::make_unique<TAvailablePlans>(st, line));
            TRatingPlanInfo* p =
                items.back()->AddPlan(std::string(st) + "-" + std::to_string(line), line * 10, -1, 0, false, false);
            p->NAIC = "N" + std::to_string(line);
            p->MDSubmit = line == 2;
        }
    }
};

TEST(RatingPlansList, InitLoadsTheSetsLinesInOrderAndFindsByLineAndState) {
    FakeLoader loader;
    TRatingPlansList list(&loader);
    // An empty set loads nothing and never calls the loader.
    list.InitPlans(TRateBookSet());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(loader.calls.empty());

    // The lines are requested in ascending order (0, 2, 4) whatever the order of inclusion. With
    // two states per line, that makes 6 sets.
    list.InitPlans(TRateBookSet().Include(4).Include(0).Include(2));
    EXPECT_EQ(loader.calls, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list.GetRBAvailablePlans(rtPersonalAuto, "NH")->GetPlanName(0), "NH-2");
    EXPECT_EQ(list.GetRBAvailablePlans(rtPersonalAuto, "nh"), nullptr);  // state compared with case
    EXPECT_EQ(list.GetRBAvailablePlans(rtBop, "MA"), nullptr);
    // "N2" is the code given only to line-2 plans, which are the only ones marked MDSubmit.
    EXPECT_TRUE(list.IsNAICValid("N2"));
    EXPECT_FALSE(list.IsNAICValid("N4"));  // not open to submission
    // Index 6 is one past the six loaded sets.
    EXPECT_THROW(list.GetItem(6), EAvailablePlansError);

    // A failing loader leaves no plans of the earlier load behind.
    loader.failOn = 2;
    EXPECT_THROW(list.InitPlans(TRateBookSet().Include(0).Include(2)), Exception);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(UserOverrideData, KeysPadTypeAndIdAndRowsAreWrittenOnceAndUpdated) {
    // The type is left-aligned in three characters and the id in six: "1  " then "25    ".
    EXPECT_EQ(TUserOverrideData::MakeKey(1, 25), "1  25    ");
    TempDir dir;
    BuildTable(TRatingTableKind::UserData, dir.path(), {{{"Type", "1"}, {"PlanID", "250"}, {"Data", "Other"}}});
    auto db = TCBDatabase::Make();
    {
        // The object lives in this block so that its table is closed before the dump reads the
        // file.
        TUserOverrideData data(db.get(), dir.path());
        data.Open();
        EXPECT_EQ(data.GetData(1, 25), "");  // 250 is not 25
        data.SetData(1, 25, "Renamed Plan");
        data.SetData(2, 25, "x");
        // Writing type 1, plan 25 a second time rewrites that row. The value comes back, and is
        // dumped, without its trailing blanks.
        data.SetData(1, 25, "Renamed Again  ");
        EXPECT_EQ(data.GetData(1, 25), "Renamed Again");
        EXPECT_EQ(data.GetData(1, 250), "Other");
        EXPECT_EQ(data.GetData(3, 25), "");
        data.Close();
    }
    // The rows appear in the order they were first written; the 1/25 row appears once, holding its
    // last value.
    EXPECT_EQ(DbfDump(dir, dir.file("UserData.DBF"), {"Type", "PlanID", "Data"}),
              "1|250|Other\n1|25|Renamed Again\n2|25|x\n");
}

TEST(IntegerList, EditsAndRangeChecks) {
    TIntegerList l;
    l.Add(5);
    l.Add(7);
    // Insert at 0 gives 3,5,7. Insert at index 3, equal to the count, appends, giving 3,5,7,9.
    l.Insert(0, 3);
    l.Insert(3, 9);
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.IndexOf(7), 2);
    // Remove returns the index the value held, or -1 when it is absent. Afterwards the list is
    // 3,5,9, and SetInteger then makes it 3,6,9.
    EXPECT_EQ(l.Remove(7), 2);
    EXPECT_EQ(l.Remove(7), -1);
    l.SetInteger(1, 6);
    EXPECT_EQ(l.GetInteger(1), 6);
    EXPECT_EQ(l.First(), 3);
    EXPECT_EQ(l.Last(), 9);
    // Index 3 equals the count of 3, so it is out of range. Insert at 5 is beyond the append
    // position and also throws.
    EXPECT_THROW(l.GetInteger(3), EListError);
    EXPECT_THROW(l.SetInteger(-1, 0), EListError);
    EXPECT_THROW(l.Insert(5, 0), EListError);
    l.Clear();
    // First and Last on an empty list throw instead of returning a value.
    EXPECT_THROW(l.First(), EListError);
    EXPECT_THROW(l.Last(), EListError);
}

}  // namespace
