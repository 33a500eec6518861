// The report engine over a small agency: conditions on every field type, relative dates
// against a fixed clock, the walk over child and grandchild tables, result rows, sorting,
// groups and summary lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>

#include "ReportFixture.h"
#include "reports/LdrSession.h"
#include "reports/LdrSnapshot.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/WaitUntil.h"
#include "tests/support/RunTool.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

using TIds = std::vector<int>;

// Clients 1-4 (4 without quotes), quotes 101-108 (106 deleted), drivers, violations and
// vehicles of the two auto quotes.
void AddAgency(TReportFixture& F) {
    F.AddContact(1, "Sam", "Smith");
    F.AddContact(2, "Jo", "jones");
    F.Add("Client.DBF", {{"ClientID", "1"}, {"Last", "Adams"}, {"First", "Ann"}, {"Individual", "T"}, {"State", "MA"}});
    F.Add("Client.DBF", {{"ClientID", "2"}, {"Last", "baker"}, {"First", "Bob"}, {"Individual", "F"}, {"State", "NH"}});
    F.Add("Client.DBF", {{"ClientID", "3"}, {"Last", "Carter"}, {"First", "Cy"}, {"Individual", "T"}, {"State", "MA"}});
    F.Add("Client.DBF", {{"ClientID", "4"}, {"Last", "Dunn"}, {"Individual", "T"}});
    struct Q {
        int Id, Cust, Lob;
        const char* Save;
        const char* State;
        const char* Policy;
        const char* Company;
        int Written, Contact, Status;
    };
    const Q quotes[] = {
        {101, 1, 0, "20260301", "MA", "HO-1", "Acme", 1, 1, -5},
        {102, 1, 2, "20260228", "MA", "", "Zenith", 2, 2, 7},
        {103, 2, 2, "20260315", "NH", "PA 7", "acme", 1, 1, 10},
        {104, 3, 4, "20250610", "MA", "", "Beta \"Q\"", 0, 0, -20},
        {105, 3, 0, "20260214", "CT", "", "Sep!@#$%Co", 3, 2, 0},
        {106, 2, 0, "20260310", "NH", "GONE", "Acme", 1, 1, 0},
        {107, 3, 8, "20241231", "", "", "", 0, 0, 3},
        {108, 3, 8, "20250101", "", "", "", 0, 0, 7},
    };
    for (const Q& q : quotes) {
        const int rec = F.Add("Quote.DBF", {{"QuoteID", std::to_string(q.Id)},
                                            {"CustID", std::to_string(q.Cust)},
                                            {"LOB", std::to_string(q.Lob)},
                                            {"SaveDate", q.Save},
                                            {"State", q.State},
                                            {"PolicyNum", q.Policy},
                                            {"Company", q.Company},
                                            {"MK_WRITTEN", std::to_string(q.Written)},
                                            {"AgencyCont", std::to_string(q.Contact)},
                                            {"PolicyStat", std::to_string(q.Status)}});
        if (q.Id == 106) F.Delete("Quote.DBF", rec);
    }
    F.Add("Driver.dbf", {{"ID", "102"}, {"KEY", "1"}, {"NUM", "0"}, {"FIRST", "Al"}, {"GSTDNT", "T"}});
    F.Add("Driver.dbf", {{"ID", "102"}, {"KEY", "2"}, {"NUM", "1"}, {"FIRST", "Bea"}, {"GSTDNT", "F"}});
    F.Add("Driver.dbf", {{"ID", "103"}, {"KEY", "3"}, {"NUM", "0"}, {"FIRST", "Cal"}, {"GSTDNT", "F"}});
    F.Add("Violat.dbf", {{"ID", "2"}, {"KEY", "1"}, {"QUOTE", "102"}, {"DATE", "20250105"}, {"CODE", "SP"}});
    F.Add("Vehicle.dbf", {{"ID", "102"}, {"KEY", "1"}, {"HYBRID", "F"}, {"MAKE", "Ford"}});
    F.Add("Vehicle.dbf", {{"ID", "102"}, {"KEY", "2"}, {"HYBRID", "T"}, {"MAKE", "Kia"}});
    F.Add("Vehicle.dbf", {{"ID", "103"}, {"KEY", "3"}, {"HYBRID", "F"}, {"MAKE", "VW"}});
}

TIds QuoteIds(const TLdrReport& R) {
    TIds ids;
    for (const TLdrMatch& m : R.Matches())
        for (const TLdrKeyAssociation& e : m)
            if (e.Table->Name == "Quote") ids.push_back(e.Key);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class LedrowEngine : public ::testing::Test {
protected:
    void SetUp() override { AddAgency(F); }

    // Runs a report with one item and answers the quote ids it matched.
    TIds Run(const std::string& Table, const std::string& Field, int Condition,
             const std::vector<std::string>& Params) {
        auto r = F.NewReport();
        TReportFixture::AddItem(*r, Table, Field, Condition, Params);
        EXPECT_TRUE(r->Execute()) << r->LastError();
        return QuoteIds(*r);
    }

    TReportFixture F;
    const TIds All{101, 102, 103, 104, 105, 107, 108};
};

// ---------------------------------------------------------------- conditions

struct TConditionCase {
    const char* Table;
    const char* Field;
    int Condition;
    std::vector<std::string> Params;
    TIds Expected;
};

TEST_F(LedrowEngine, ConditionsOnEveryFieldType) {
    const std::vector<TConditionCase> cases = {
        // character, no pick list: upper-cased and trimmed on both sides
        {"Quote", "PolicyNum", lcEqual, {"pa 7"}, {103}},
        {"Quote", "PolicyNum", lcNotEqual, {"PA 7"}, {101, 102, 104, 105, 107, 108}},
        {"Quote", "PolicyNum", lcContains, {"o-"}, {101}},
        {"Quote", "PolicyNum", lcNotContains, {"7"}, {101, 102, 104, 105, 107, 108}},
        {"Quote", "PolicyNum", lcBlank, {}, {102, 104, 105, 107, 108}},
        {"Quote", "PolicyNum", lcNotBlank, {}, {101, 103}},
        {"Quote", "PolicyNum", lcLess, {"Z"}, {}},
        {"Quote", "PolicyNum", lcFromTo, {"A", "Z"}, {}},
        {"Quote", "PolicyNum", lcOneOf, {"HO-1", " pa 7 "}, {101, 103}},
        {"Quote", "PolicyNum", lcOneOf, {}, {}},
        {"Quote", "PolicyNum", lcApplied, {}, {101, 102, 103, 104, 105, 107, 108}},
        // character with a pick list (states)
        {"Quote", "State", lcEqual, {"NH"}, {103}},
        {"Quote", "State", lcOneOf, {"CT", "NH"}, {103, 105}},
        {"Quote", "State", lcBlank, {}, {107, 108}},
        // numeric with a pick list: titles become keys
        {"Quote", "LOB", lcEqual, {"Personal Auto"}, {102, 103}},
        {"Quote", "LOB", lcNotEqual, {"Homeowners"}, {102, 103, 104, 107, 108}},
        {"Quote", "LOB", lcOneOf, {"Homeowners", "Dwelling Fire"}, {101, 104, 105}},
        {"Quote", "LOB", lcFromTo, {"Homeowners", "Personal Auto"}, {101, 102, 103, 105}},
        {"Quote", "LOB", lcGreater, {"Personal Auto"}, {104, 107, 108}},
        {"Quote", "LOB", lcBlank, {}, {}},
        {"Quote", "LOB", lcContains, {"Home"}, {}},
        // numeric, plain
        {"Quote", "QuoteID", lcLess, {"103"}, {101, 102}},
        {"Quote", "QuoteID", lcGreaterOrEqual, {"104"}, {104, 105, 107, 108}},
        {"Quote", "QuoteID", lcLessOrEqual, {"101"}, {101}},
        {"Quote", "QuoteID", lcFromTo, {"102", "104"}, {102, 103, 104}},
        {"Quote", "QuoteID", lcNotEqual, {"101"}, {102, 103, 104, 105, 107, 108}},
        {"Quote", "QuoteID", lcOneOf, {"101", "105"}, {101, 105}},
        // numeric codes from outside lists: the agency's lookup file and contacts table
        {"Quote", "MK_WRITTEN", lcEqual, {"Yes"}, {101, 103}},
        {"Quote", "MK_WRITTEN", lcEqual, {"No"}, {102}},
        {"Quote", "AgencyCont", lcEqual, {"Smith"}, {101, 103}},
        {"Quote", "AgencyCont", lcOneOf, {"jones"}, {102, 105}},
        // dates typed as dates
        {"Quote", "SaveDate", lcEqual, {"03/01/2026"}, {101}},
        {"Quote", "SaveDate", lcLess, {"3/1/2026"}, {102, 104, 105, 107, 108}},
        {"Quote", "SaveDate", lcFromTo, {"02/01/2026", "02/28/2026"}, {102, 105}},
        {"Quote", "SaveDate", lcGreater, {"03/14/2026"}, {103}},
        // blank tests on dates ask whether there is a date (every quote here has one)
        {"Quote", "SaveDate", lcBlank, {}, {}},
        {"Quote", "SaveDate", lcNotBlank, {}, {101, 102, 103, 104, 105, 107, 108}},
        {"Quote", "SaveDate", lcContains, {"2026"}, {}},
        // logical through the Yes/No list, on the top table
        {"Client", "Individual", lcEqual, {"Yes"}, {101, 102, 104, 105, 107, 108}},
        {"Client", "Individual", lcEqual, {"No"}, {103}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.Table, c.Field, c.Condition, c.Params), c.Expected)
            << c.Table << "." << c.Field << " " << ConditionName(c.Condition);
}

TEST_F(LedrowEngine, RelativeDatesCountFromTheClock) {
    // The clock stands at 03/15/2026.
    const std::vector<std::pair<std::string, TIds>> cases = {
        {"This Month", {101, 103}},           // 03/01 on, not 02/28
        {"Last Month", {102, 105}},           // all of February
        {"MONTH,3", {102, 105}},              // any other count is still the previous month
        {"This Year", {101, 102, 103, 105}},  // 01/01/2026 on
        {"Last Year", {104, 108}},            // 01/01/2025 to 12/31/2025, not 12/31/2024
        {"YEAR,2", {107}},
        {"Today", {103}},
        {"Yesterday", {}},
        {"DAYS,15", {101, 102, 103}},  // 02/28/2026 on
        {"Last 7 Days", {103}},
        {"All Dates", {101, 102, 103, 104, 105, 107, 108}},
    };
    for (const auto& [param, expected] : cases)
        EXPECT_EQ(Run("Quote", "SaveDate", lcEqual, {param}), expected) << param;
    F.Today = EncodeDate(2026, 1, 10);  // the previous month lies in the previous year
    EXPECT_EQ(Run("Quote", "SaveDate", lcEqual, {"Last Month"}), TIds{});
    F.Today = EncodeDate(2025, 1, 5);
    EXPECT_EQ(Run("Quote", "SaveDate", lcEqual, {"Last Month"}), TIds{107});
}

TEST_F(LedrowEngine, OtherFieldRestrictsAnItem) {
    auto r = F.NewReport();
    TLdrField* policy = TReportFixture::FieldOf(*r, "Quote", "PolicyNum");
    policy->OtherFieldName = "State";
    policy->OtherFieldValue = "ma";  // compared ignoring case
    TReportFixture::AddItem(*r, "Quote", "PolicyNum", lcNotBlank, {});
    ASSERT_TRUE(r->Execute()) << r->LastError();
    EXPECT_EQ(QuoteIds(*r), TIds{101});
}

// A bad value fails the run once, clears earlier results and shows no box of its own.
TEST_F(LedrowEngine, BadConditionValueFailsTheRunOnce) {
    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    auto r = F.NewReport();
    TReportFixture::AddItem(*r, "Quote", "SaveDate", lcEqual, {"All Dates"});
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
    ASSERT_TRUE(r->Execute());
    r->BuildResults();
    ASSERT_FALSE(r->Rows().empty());
    ASSERT_FALSE(r->GroupTotals().empty());

    const std::vector<TConditionCase> bad = {
        {"Quote", "QuoteID", lcEqual, {"abc"}, {}},         {"Quote", "QuoteID", lcFromTo, {"1"}, {}},
        {"Quote", "SaveDate", lcEqual, {"13/45/2026"}, {}}, {"Quote", "SaveDate", lcEqual, {"WEEK,1"}, {}},
        {"Quote", "SaveDate", lcEqual, {"MONTH,x"}, {}},    {"Quote", "LOB", lcEqual, {"Space Travel"}, {}},
        {"Client", "Individual", lcEqual, {"maybe"}, {}},
    };
    for (const auto& c : bad) {
        r->ClearQueryItems();
        TReportFixture::AddItem(*r, c.Table, c.Field, c.Condition, c.Params);
        EXPECT_FALSE(r->Execute()) << c.Field << " " << c.Params[0];
        EXPECT_THAT(r->LastError(), HasSubstr(c.Params[0]));
        EXPECT_TRUE(r->Matches().empty());
        r->BuildResults();
        EXPECT_TRUE(r->Rows().empty());
        EXPECT_TRUE(r->GroupTotals().empty());
        EXPECT_THAT(r->SummaryLines(), ElementsAre("Number of matching records: 0"));
    }
    EXPECT_TRUE(boxes.entries.empty());
    SetMessageService(nullptr);
}

// ---------------------------------------------------------------- the walk

TEST_F(LedrowEngine, SuccessOnAnyDecidesWhetherOneChildIsEnough) {
    auto r = F.NewReport();
    TReportFixture::AddItem(*r, "Driver", "GSTDNT", lcEqual, {"Yes"});
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(QuoteIds(*r), TIds{102});  // Al passes, Bea does not

    r->FindTable("", "Driver")->SuccessOnAny = false;  // every driver must pass
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(QuoteIds(*r), TIds{});
}

TEST_F(LedrowEngine, TablesWithoutParentTagAreNotWalked) {
    auto r = F.NewReport();
    r->FindTable("", "Driver")->ParentTag.clear();
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(QuoteIds(*r), All);  // no items there: nothing changes
    TReportFixture::AddItem(*r, "Driver", "FIRST", lcNotBlank, {});
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(QuoteIds(*r), TIds{});  // items on a table never reached hold nowhere

    r->FindTable("", "Quote")->ParentTag.clear();
    r->ClearQueryItems();
    ASSERT_TRUE(r->Execute());
    EXPECT_TRUE(r->Matches().empty());  // rows start at the first child level
}

TEST_F(LedrowEngine, ConditionsOnGrandchildTablesFilter) {
    auto r = F.NewReport();
    TReportFixture::AddItem(*r, "Violat", "KEY", lcApplied, {}, "ANY");
    ASSERT_TRUE(r->Execute()) << r->LastError();
    EXPECT_EQ(QuoteIds(*r), TIds{102});  // only Bea has a violation

    TReportFixture::AddItem(*r, "Violat", "CODE", lcEqual, {"XX"});
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(QuoteIds(*r), TIds{});

    // The matched driver and violation travel with the match; tables that neither test
    // nor show anything (the vehicles here) are not walked.
    r->ClearQueryItems();
    TReportFixture::AddItem(*r, "Violat", "CODE", lcEqual, {"SP"});
    ASSERT_TRUE(r->Execute());
    ASSERT_EQ(r->Matches().size(), 1u);
    std::vector<std::string> walk;
    for (const auto& e : r->Matches()[0])
        walk.push_back(e.Table->Name + ":" + std::to_string(e.ParentKey) + ">" + std::to_string(e.Key));
    EXPECT_THAT(walk, ElementsAre("Client:0>1", "Quote:1>102", "Driver:102>2", "Violat:2>1"));
}

TEST_F(LedrowEngine, IterativeTablesAreShownSideBySide) {
    auto r = F.NewReport();
    for (TLdrTable* t : r->Tables())
        for (auto& f : t->Fields) f->Output = false;
    TReportFixture::FieldOf(*r, "Quote", "QuoteID")->Output = true;
    TReportFixture::FieldOf(*r, "Driver", "FIRST")->Output = true;
    TReportFixture::FieldOf(*r, "Driver", "FIRST")->OnMissing = "-";
    r->OutputCategories().SetEnabled(6, true);  // drivers
    TReportFixture::AddItem(*r, "Quote", "LOB", lcEqual, {"Personal Auto"});
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(r->IterationCount(r->FindTable("", "Driver")), 2);
    r->BuildResults();
    EXPECT_THAT(RowTexts(*r), ElementsAre("\"Quote Number\"\t\"Driver First Name\"\t\"Driver First Name\"",
                                          "102\tAl\tBea", "103\tCal\t-"));
    EXPECT_EQ(r->Rows()[1].Object, 102);

    // Disabling the parent category takes the drivers' columns away with it.
    r->OutputCategories().SetEnabled(5, false);
    r->BuildResults();
    EXPECT_THAT(RowTexts(*r), ElementsAre("\"Quote Number\"", "102", "103"));
}

// ---------------------------------------------------------------- result rows

class LedrowResults : public LedrowEngine {
protected:
    // Last name, quote number, save date and carrier as the only columns.
    std::unique_ptr<TLdrReport> Narrow() {
        auto r = F.NewReport();
        for (TLdrTable* t : r->Tables())
            for (auto& f : t->Fields) f->Output = false;
        for (auto [t, f] :
             {std::pair{"Client", "Last"}, {"Quote", "QuoteID"}, {"Quote", "SaveDate"}, {"Quote", "Company"}})
            TReportFixture::FieldOf(*r, t, f)->Output = true;
        return r;
    }
    std::vector<int32_t> Objects(const TLdrReport& R) {
        std::vector<int32_t> out;
        for (const auto& row : R.Rows()) out.push_back(row.Object);
        return out;
    }
};

TEST_F(LedrowResults, GoldenRowsWithGroupTotals) {
    auto r = Narrow();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);  // totals on report
    ASSERT_TRUE(r->Execute());
    r->BuildResults();
    EXPECT_THAT(RowTexts(*r),
                ElementsAre("\"Last Name\"\t\"Quote Number\"\t\"Save Date\"\tCarrier",  //
                            "Carter\t107\t12/31/2024\t\" \"",                           //
                            "Carter\t108\t01/01/2025\t\" \"",                           //
                            "\" \"", "\"  Total for : 2\"", "\" \"",                    //
                            "Adams\t101\t03/01/2026\tAcme",                             //
                            "baker\t103\t03/15/2026\tacme",                             //
                            "\" \"", "\"  Total for acme: 2\"", "\" \"",                //
                            "Carter\t104\t06/10/2025\t\"Beta \"\"Q\"\"\"",              //
                            "\" \"", "\"  Total for Beta \"\"Q\"\": 1\"", "\" \"",      //
                            "Carter\t105\t02/14/2026\tSep!@#$%Co",                      //
                            "\" \"", "\"  Total for Sep!@#$%Co: 1\"", "\" \"",          //
                            "Adams\t102\t02/28/2026\tZenith",                           //
                            "\" \"", "\"  Total for Zenith: 1\"", "\" \""));
    EXPECT_THAT(Objects(*r),
                ElementsAre(0, 107, 108, 0, -1, 0, 101, 103, 0, -1, 0, 104, 0, -1, 0, 105, 0, -1, 0, 102, 0, -1, 0));
    EXPECT_THAT(r->GroupTotals(), ElementsAre("\t2", "acme\t2", "Beta \"Q\"\t1", "Sep!@#$%Co\t1", "Zenith\t1"));
    EXPECT_THAT(r->SummaryLines(), ElementsAre("Number of matching records: 7"));
    EXPECT_EQ(r->SortColumn(), 3);
    EXPECT_THAT(r->SummaryColumns(), ElementsAre(3, 1));
    // The split of a row gives the values back.
    EXPECT_THAT(SplitResultRow(r->Rows()[11].Text), ElementsAre("Carter", "104", "06/10/2025", "Beta \"Q\""));

    r->SummaryMode = true;
    r->BuildResults();
    EXPECT_THAT(RowTexts(*r), ElementsAre("\"\"\t2", "\"acme\"\t2", "\"Beta \"\"Q\"\"\"\t1", "\"Sep!@#$%Co\"\t1",
                                          "\"Zenith\"\t1", " ", "\"Total for All\"\t7"));
}

// A detail report's rows make their text when read, ordering their key's rows when one is first read:
// rows read in any order are the rows read from the first on, and a rebuild starts afresh.
TEST_F(LedrowResults, RowsReadInAnyOrderAreTheRowsInOrder) {
    // Quote 100 sorts before quote 99 by its text, though it is met after it.
    F.Add("Client.DBF", {{"ClientID", "6"}, {"Last", "Young"}});
    F.Add("Quote.DBF", {{"QuoteID", "99"}, {"CustID", "6"}, {"Company", "Acme"}, {"SaveDate", "20260101"}});
    F.Add("Quote.DBF", {{"QuoteID", "100"}, {"CustID", "6"}, {"Company", "Acme"}, {"SaveDate", "20260102"}});
    for (const char* sort : {"Last", "Company"}) {
        SCOPED_TRACE(sort);
        auto inOrder = Narrow();
        auto backwards = Narrow();
        for (TLdrReport* r : {inOrder.get(), backwards.get()}) {
            r->SetSortFields(TReportFixture::FieldOf(*r, SameText(sort, "Last") ? "Client" : "Quote", sort), nullptr);
            ASSERT_TRUE(r->Execute());
            ASSERT_TRUE(r->BuildResults());
        }
        const std::vector<std::string> expected = RowTexts(*inOrder);
        const TLdrResultRows& rows = backwards->Rows();
        ASSERT_EQ(rows.size(), expected.size());
        // The middle row first, then from the last to the first.
        EXPECT_EQ(std::string(rows[rows.size() / 2].Text), expected[rows.size() / 2]);
        std::vector<std::string> texts(rows.size());
        std::vector<int32_t> objects(rows.size());
        for (size_t i = rows.size(); i-- > 0;) {
            texts[i] = rows[i].Text;
            objects[i] = rows[i].Object;
        }
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(objects, Objects(*inOrder));
        const auto at = [&](const char* Row) { return std::find(expected.begin(), expected.end(), Row); };
        ASSERT_NE(at("Young\t99\t01/01/2026\tAcme"), expected.end());
        if (SameText(sort, "Last")) {
            EXPECT_LT(at("Young\t100\t01/02/2026\tAcme"), at("Young\t99\t01/01/2026\tAcme"));
        }
        ASSERT_TRUE(backwards->BuildResults());
        EXPECT_EQ(RowTexts(*backwards), expected);
    }
}

// A key of many rows is ordered by the values its rows show first (kept by the run) and, among
// rows alike in those, by the whole text when one of them is read: the order is the whole
// texts' with letter case aside, whichever line is read first.
TEST_F(LedrowResults, ManyRowsOfOneKeyAreInTheOrderOfTheirTexts) {
    // 90 clients of one last name, first names alike but for letter case or a longer start, 1 to
    // 4 quotes each, numbered across 999 and 1000 so that the texts' order is not the numbers'.
    const char* firsts[] = {"al", "Al", "AL", "Ala", "Al B", "al\"x", "Bo", "bo", "B"};
    size_t quotes = 0;
    for (int c = 0; c < 90; ++c) {
        const std::string id = std::to_string(200 + c);
        F.Add("Client.DBF", {{"ClientID", id}, {"Last", "Young"}, {"First", firsts[c % 9]}});
        for (int q = 0; q <= c % 4; ++q, ++quotes)
            F.Add("Quote.DBF", {{"QuoteID", std::to_string(900 + c * 4 + q)},
                                {"CustID", id},
                                {"Company", q % 2 ? "acme" : "Acme"},
                                {"SaveDate", "20260101"}});
    }
    F.Done();
    for (const size_t kept : {size_t(24) << 20, size_t(8) << 10, size_t(0)}) {
        SCOPED_TRACE(kept);
        auto inOrder = Narrow();
        auto backwards = Narrow();
        for (TLdrReport* r : {inOrder.get(), backwards.get()}) {
            TReportFixture::FieldOf(*r, "Client", "First")->Output = true;
            r->KeptValues = kept;
            r->SetSortFields(TReportFixture::FieldOf(*r, "Client", "Last"), nullptr);
            ASSERT_TRUE(r->Execute());
            ASSERT_TRUE(r->BuildResults());
        }
        std::vector<std::string> young, upper;
        for (const auto& row : inOrder->Rows()) {
            if (row.Object == 0 || !row.Text.View().starts_with("Young\t")) continue;
            young.push_back(row.Text);
            // Quotes of one client share its sort value, each its own object.
            EXPECT_EQ(std::to_string(row.Object), SplitResultRow(row.Text.View())[2]);
        }
        ASSERT_EQ(young.size(), quotes);
        for (std::string t : young) {
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::toupper(ch); });
            upper.push_back(t);
        }
        EXPECT_TRUE(std::is_sorted(upper.begin(), upper.end()));
        const auto at = [&](const std::string& Row) { return std::find(young.begin(), young.end(), Row); };
        ASSERT_NE(at("Young\tbo\t928\t01/01/2026\tAcme"), young.end());
        EXPECT_LT(at("Young\tbo\t1000\t01/01/2026\tAcme"), at("Young\tbo\t928\t01/01/2026\tAcme"));
        // Lines read from the last to the first are the same lines.
        const TLdrResultRows& rows = backwards->Rows();
        std::vector<std::string> texts(rows.size());
        for (size_t i = rows.size(); i-- > 0;) texts[i] = rows[i].Text;
        EXPECT_EQ(texts, RowTexts(*inOrder));
    }
}

// The lines of a detail report are made from its records read again. A record edited, or
// moved by a pack, after the run shows a mark in place of its values: its row keeps the values
// it was ordered and grouped by and its object, and never shows another record's values.
TEST_F(LedrowResults, RecordsChangedAfterTheRunShowAMarkNeverAnotherRecord) {
    F.Done();
    auto seen = Narrow();
    auto later = Narrow();
    later->KeptValues = 0;  // record numbers only
    for (TLdrReport* r : {seen.get(), later.get()}) {
        r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
        ASSERT_TRUE(r->Execute());
        ASSERT_TRUE(r->BuildResults());
    }
    const std::vector<std::string> expected = RowTexts(*seen);
    // Another program gives quote 104 another save date and packs the table: quote 106
    // (deleted) goes, and 107 and 108 move up a record.
    const std::string quotes = LocatePath(F.Quotes.QuotePath() + "Quote.DBF");
    const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                  "import dbf, datetime\nt = dbf.Table('" + quotes +
                                      "')\nt.open(dbf.READ_WRITE)\nfor r in t:\n    if r.quoteid == 104:\n"
                                      "        with r: r.savedate = datetime.date(2020, 1, 1)\nt.pack()\nt.close()\n"},
                                 TToolOptions().WithStderr());
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
    const std::vector<std::string> rows = RowTexts(*later);
    ASSERT_EQ(rows.size(), expected.size());
    const std::string mark = "\"(changed since the report was run)\"";
    std::set<int32_t> marked;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(later->Rows()[i].Object, seen->Rows()[i].Object);
        if (rows[i] == expected[i]) continue;
        // Last name (another table) and carrier (the sort value) as the run saw them; the quote's
        // number and save date marked.
        const std::vector<std::string> was = SplitResultRow(expected[i]), now = SplitResultRow(rows[i]);
        EXPECT_EQ(rows[i], QuoteResultValue(was[0]) + "\t" + mark + "\t" + mark + "\t" + QuoteResultValue(was[3]));
        EXPECT_EQ(now.size(), was.size());
        marked.insert(later->Rows()[i].Object);
    }
    EXPECT_THAT(marked, ElementsAre(104, 107, 108));
}

// A line read again shows its records as they stand then: the values read with a stretch of
// lines serve them a short while only, not until the report runs again.
TEST_F(LedrowResults, LinesReadAgainShowRecordsChangedSinceTheyWereRead) {
    F.Done();
    auto r = Narrow();
    r->KeptValues = 0;  // record numbers only
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "SaveDate"), nullptr);
    ASSERT_TRUE(r->Execute());
    ASSERT_TRUE(r->BuildResults());
    const std::string mark = "(changed since the report was run)";
    const auto marked = [&] {
        const std::vector<std::string> rows = RowTexts(*r);
        return std::count_if(rows.begin(), rows.end(),
                             [&](const std::string& t) { return t.find(mark) != std::string::npos; });
    };
    ASSERT_EQ(marked(), 0);
    // Another program gives quote 104 another company while the report stands.
    const std::string quotes = LocatePath(F.Quotes.QuotePath() + "Quote.DBF");
    const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                  "import dbf\nt = dbf.Table('" + quotes +
                                      "')\nt.open(dbf.READ_WRITE)\nfor r in t:\n    if r.quoteid == 104:\n"
                                      "        with r: r.company = 'Moved'\nt.close()\n"},
                                 TToolOptions().WithStderr());
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
    EXPECT_TRUE(WaitFor(std::chrono::seconds(5), std::chrono::milliseconds(50), [&] { return marked() == 1; }));
}

namespace {

// Bytes this process has read from files so far (the kernel's count, whoever read them).
int64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// Files directly in a folder.
std::set<std::string> FilesIn(const std::string& Folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

// A large report read on and on (a print, an export) past the values its run could keep reads
// each matched record once: the records of the lines still to come are read together, in record
// order, and kept in a scratch file of the user's temporary folder, rather than each key's
// records read again across the whole table. Its lines are those of a run keeping every value;
// a temporary folder that takes no file, or fills up while it is written, costs speed, not
// lines; and no file is left behind.
TEST_F(LedrowResults, LinesReadOnReadEachRecordOnceThroughAScratchFile) {
    // 40,000 quotes of 400 clients, their carriers (the sort) scattered over the table.
    const char* carriers[] = {"Acme", "Bolt", "Cove", "Dune", "Elm", "Fern", "Gale", "Hale", "Iris", "Jade"};
    for (int c = 0; c < 400; ++c)
        F.Add("Client.DBF", {{"ClientID", std::to_string(1000 + c)}, {"Last", "Last" + std::to_string(c % 37)}});
    for (int q = 0; q < 40000; ++q)
        F.Add("Quote.DBF", {{"QuoteID", std::to_string(10000 + q)},
                            {"CustID", std::to_string(1000 + q / 100)},
                            {"Company", carriers[(q * 7919) % 10]},
                            {"SaveDate", "2026010" + std::to_string(1 + q % 9)}});
    F.Done();
    const auto sorted = [&](size_t Kept) {
        auto r = Narrow();
        r->KeptValues = Kept;
        r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
        EXPECT_TRUE(r->Execute());
        EXPECT_TRUE(r->BuildResults());
        return r;
    };
    const std::vector<std::string> expected = RowTexts(*sorted(size_t(24) << 20));
    ASSERT_GT(expected.size(), 40000u);
    const std::string temp = TempFolder();
    const std::set<std::string> before = FilesIn(temp);
    const int64_t table =
        static_cast<int64_t>(std::filesystem::file_size(LocatePath(F.Quotes.QuotePath() + "Quote.DBF")));

    // The clients' values kept, of the quotes only their numbers.
    auto r = sorted(size_t(64) << 10);
    const int64_t read0 = BytesReadSoFar();
    EXPECT_EQ(RowTexts(*r), expected);
    // Once through the table (and the first key's records, read before the lines were known
    // to be read on), and the scratch file's values read back: not each key's across it.
    EXPECT_LT(BytesReadSoFar() - read0, 2 * table);
    EXPECT_EQ(FilesIn(temp), before);

    // No scratch file: a temporary folder that is not there.
    const std::string missing = temp + "gone/";
    setenv("TESS_TEMP_DIR", missing.c_str(), 1);
    r = sorted(size_t(64) << 10);
    const int64_t read1 = BytesReadSoFar();
    EXPECT_EQ(RowTexts(*r), expected);
    const int64_t readWithout = BytesReadSoFar() - read1;
    setenv("TESS_TEMP_DIR", temp.c_str(), 1);

    // A disk that fills while the scratch file is written (no file may grow past 64 kB): the
    // lines read the table as without one, after the one pass that tried it.
    r = sorted(size_t(64) << 10);
    const int64_t read2 = BytesReadSoFar();
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<std::string> full = RowTexts(*r);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, signal);
    EXPECT_EQ(full, expected);
    EXPECT_LT(BytesReadSoFar() - read2, readWithout + 2 * table);
    EXPECT_EQ(FilesIn(temp), before);
}

// A sort field chosen after the run (the results window's sort list) orders and groups the
// run's rows as a run sorted by it and keeping every value would, though the run kept the
// values of another field only.
TEST_F(LedrowResults, SortChosenAfterTheRunGivesTheRowsOfARunSortedByIt) {
    for (const auto& [table, field] : {std::pair{"Quote", "SaveDate"}, {"Client", "Last"}, {"Quote", "QuoteID"}}) {
        SCOPED_TRACE(field);
        auto fresh = Narrow();
        auto resorted = Narrow();
        resorted->KeptValues = 0;  // record numbers only: the rows of a run keeping every value
        resorted->SetSortFields(TReportFixture::FieldOf(*resorted, "Quote", "Company"), nullptr);
        ASSERT_TRUE(resorted->Execute());
        fresh->SetSortFields(TReportFixture::FieldOf(*fresh, table, field), nullptr);
        ASSERT_TRUE(fresh->Execute());
        resorted->SetSortFields(TReportFixture::FieldOf(*resorted, table, field), nullptr);
        for (const bool summary : {false, true}) {
            fresh->SummaryMode = resorted->SummaryMode = summary;
            ASSERT_TRUE(fresh->BuildResults() && resorted->BuildResults());
            EXPECT_EQ(RowTexts(*resorted), RowTexts(*fresh));
            EXPECT_EQ(Objects(*resorted), Objects(*fresh));
        }
    }
}

// A column taken away after the run leaves the rows as a run without it gives them: the
// records read again are checked against the values the run saw, not the ones shown now.
TEST_F(LedrowResults, ColumnTakenAwayAfterTheRunLeavesTheRowsUnmarked) {
    auto fresh = Narrow();
    auto later = Narrow();
    later->KeptValues = 0;  // record numbers only
    for (TLdrReport* r : {fresh.get(), later.get()}) {
        r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
        if (r == fresh.get()) TReportFixture::FieldOf(*r, "Quote", "SaveDate")->Output = false;
        ASSERT_TRUE(r->Execute());
    }
    TReportFixture::FieldOf(*later, "Quote", "SaveDate")->Output = false;
    ASSERT_TRUE(fresh->BuildResults() && later->BuildResults());
    EXPECT_EQ(RowTexts(*later), RowTexts(*fresh));
}

TEST_F(LedrowResults, RowsOfAGroupFollowTheirTextAndZeroDatesAreBlank) {
    // Read after Adams's quotes, sorted before them: "aaron" < "Adams" ignoring case.
    F.Add("Client.DBF", {{"ClientID", "5"}, {"Last", "aaron"}});
    F.Add("Quote.DBF", {{"QuoteID", "109"}, {"CustID", "5"}, {"Company", "zenith"}, {"SaveDate", "18991230"}});
    F.Add("Quote.DBF", {{"QuoteID", "110"}, {"CustID", "5"}, {"Company", "ZENITH"}, {"SaveDate", "20260101"}});
    auto r = Narrow();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
    ASSERT_TRUE(r->Execute());
    ASSERT_TRUE(r->BuildResults());
    const std::vector<std::string> rows = RowTexts(*r);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(rows.end() - 6, rows.end()),
                ElementsAre("aaron\t109\t\" \"\tzenith",  // the zero date shows blank
                            "aaron\t110\t01/01/2026\tZENITH", "Adams\t102\t02/28/2026\tZenith", "\" \"",
                            "\"  Total for Zenith: 3\"", "\" \""));
    // A zero date sorts with the blank dates, before every real one.
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "SaveDate"), nullptr);
    ASSERT_TRUE(r->BuildResults());
    EXPECT_EQ(r->Rows().at(1).Object, 109);
}

// Names sort as people expect: an accented name with its letter (not after Z), case
// aside, both for the groups and for the rows inside a group.
TEST_F(LedrowResults, AccentedNamesSortWithTheirLetter) {
    int id = 200;
    for (const char* last : {"Zola", "émile", "EMILE", "Emile", "Éric", "evans"}) {
        F.Add("Client.DBF", {{"ClientID", std::to_string(id)}, {"Last", last}});
        F.Add("Quote.DBF", {{"QuoteID", std::to_string(id)}, {"CustID", std::to_string(id)}, {"Company", "Ødegaard"}});
        ++id;
    }
    auto r = Narrow();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Client", "Last"), nullptr);
    r->SummaryMode = true;
    ASSERT_TRUE(r->Execute());
    ASSERT_TRUE(r->BuildResults());
    EXPECT_THAT(RowTexts(*r),
                ElementsAre("\"Adams\"\t2", "\"baker\"\t1", "\"Carter\"\t4", "\"Emile\"\t2", "\"émile\"\t1",
                            "\"Éric\"\t1", "\"evans\"\t1", "\"Zola\"\t1", " ", "\"Total for All\"\t13"));
    // Inside the carrier's group the rows follow their text with case and accents aside (the
    // three Emiles then by quote number): Émile's rows among the E's.
    r->SummaryMode = false;
    r->ClearQueryItems();
    TReportFixture::AddItem(*r, "Quote", "Company", lcEqual, {"Ødegaard"});
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
    ASSERT_TRUE(r->Execute());
    ASSERT_TRUE(r->BuildResults());
    std::vector<std::string> lasts;
    for (size_t i = 1; i < r->Rows().size(); ++i) lasts.push_back(SplitResultRow(r->Rows()[i].Text)[0]);
    EXPECT_THAT(lasts,
                ElementsAre("émile", "EMILE", "Emile", "Éric", "evans", "Zola", " ", "  Total for Ødegaard: 6", " "));
}

TEST_F(LedrowResults, SortKeysFollowTheFieldType) {
    auto r = Narrow();
    TLdrField* status = TReportFixture::FieldOf(*r, "Quote", "PolicyStat");
    status->Output = true;
    const std::vector<std::pair<TLdrField*, std::vector<int32_t>>> cases = {
        {status, {104, 101, 105, 107, 102, 108, 103}},  // -20 -5 0 3 7 7 10, ties by row text
        {TReportFixture::FieldOf(*r, "Quote", "SaveDate"), {107, 108, 104, 105, 102, 101, 103}},
        {TReportFixture::FieldOf(*r, "Client", "Last"), {101, 102, 103, 104, 105, 107, 108}},  // Adams baker Carter
        {TReportFixture::FieldOf(*r, "Quote", "LOB"), {}},  // not an output column: match order
    };
    for (const auto& [field, expected] : cases) {
        r->SetSortFields(field, nullptr);
        ASSERT_TRUE(r->Execute());
        r->BuildResults();
        std::vector<int32_t> objects = Objects(*r);
        objects.erase(objects.begin());  // header
        if (expected.empty())
            EXPECT_THAT(objects, ElementsAre(101, 102, 103, 104, 105, 107, 108));
        else
            EXPECT_EQ(objects, expected) << field->Name;
    }
}

// A summary is made from counts (its run keeps no match) and shows exactly what the rows
// of a run that kept them give, for every sort field; asked for its rows afterwards (details,
// or another sort field) the report runs again and gives what a fresh run gives.
TEST_F(LedrowResults, SummaryFromCountsShowsWhatItsRowsWould) {
    F.Add("Client.DBF", {{"ClientID", "30"}, {"Last", "ADAMS"}});
    F.Add("Quote.DBF", {{"QuoteID", "301"}, {"CustID", "30"}, {"Company", "ACME"}, {"SaveDate", "20260301"}});
    F.Add("Quote.DBF", {{"QuoteID", "302"}, {"CustID", "30"}, {"Company", " acme"}, {"LOB", "2"}});
    std::vector<TLdrField*> sorts;
    auto listed = F.NewReport();
    listed->ListSortFields(sorts);
    ASSERT_GE(sorts.size(), 4u);
    for (size_t i = 0; i < sorts.size(); ++i) {
        const std::string name = sorts[i]->Table->Name + "." + sorts[i]->Name;
        auto fieldIn = [&](TLdrReport& R) { return R.MapField(sorts[i]); };
        // The oracle: rows kept by a detail run, then shown as a summary.
        auto kept = F.NewReport();
        kept->SetSortFields(fieldIn(*kept), nullptr);
        ASSERT_TRUE(kept->Execute()) << name;
        kept->SummaryMode = true;
        ASSERT_TRUE(kept->BuildResults()) << name;

        auto counted = F.NewReport();
        counted->SetSortFields(fieldIn(*counted), nullptr);
        counted->SummaryMode = true;
        ASSERT_TRUE(counted->Execute()) << name;
        const bool byCounts = counted->Matches().empty();
        ASSERT_TRUE(counted->BuildResults()) << name;
        EXPECT_EQ(RowTexts(*counted), RowTexts(*kept)) << name;
        EXPECT_EQ(counted->GroupTotals(), kept->GroupTotals()) << name;
        EXPECT_EQ(counted->SummaryLines(), kept->SummaryLines()) << name;
        const TLdrField* mine = fieldIn(*counted);
        if (mine->Output && !mine->Table->Iterative &&
            counted->OutputCategories().IsEnabled(mine->Table->OutputCategory)) {
            EXPECT_TRUE(byCounts) << name;
        }

        // Details of the counted report, and the next sort field, as fresh runs give them.
        auto fresh = F.NewReport();
        fresh->SetSortFields(fieldIn(*fresh), nullptr);
        ASSERT_TRUE(fresh->Execute() && fresh->BuildResults()) << name;
        counted->SummaryMode = false;
        ASSERT_TRUE(counted->BuildResults()) << name;
        EXPECT_EQ(RowTexts(*counted), RowTexts(*fresh)) << name;
        EXPECT_EQ(Objects(*counted), Objects(*fresh)) << name;
    }
    // Sorted on the carrier, the values that differ only in case and blanks are one group,
    // shown by the last one met.
    auto r = Narrow();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
    r->SummaryMode = true;
    ASSERT_TRUE(r->Execute() && r->BuildResults());
    EXPECT_TRUE(r->Matches().empty());
    EXPECT_THAT(RowTexts(*r), ElementsAre("\"\"\t2", "\"acme\"\t4", "\"Beta \"\"Q\"\"\"\t1", "\"Sep!@#$%Co\"\t1",
                                          "\"Zenith\"\t1", " ", "\"Total for All\"\t9"));
    // Counting alone: the match count and nothing else.
    r->CountOnly = true;
    ASSERT_TRUE(r->Execute() && r->BuildResults());
    EXPECT_TRUE(r->Matches().empty());
    EXPECT_TRUE(r->Rows().empty());
    EXPECT_THAT(r->SummaryLines(), ElementsAre("Number of matching records: 9"));
}

// A summary counts its matches in record order of the top table; client keys that fall
// back or repeat there still give the groups, counts and shown values of a detail run.
TEST_F(LedrowResults, SummaryCountsWhateverOrderTheClientKeysLieIn) {
    struct TCase {
        const char* Name;
        const char* Key;  // a client added after client 4, with two quotes
    };
    for (const TCase& c : {TCase{"falls back", "0"}, TCase{"repeats", "2"}, TCase{"far apart", "900000000"}}) {
        TReportFixture G;
        AddAgency(G);
        G.Add("Client.DBF", {{"ClientID", c.Key}, {"Last", "Young"}});
        G.Add("Quote.DBF", {{"QuoteID", "401"}, {"CustID", c.Key}, {"Company", "ZENITH"}});
        G.Add("Quote.DBF", {{"QuoteID", "402"}, {"CustID", c.Key}, {"Company", "Acme "}});
        for (bool countOnly : {false, true}) {
            auto kept = G.NewReport();
            kept->SetSortFields(TReportFixture::FieldOf(*kept, "Quote", "Company"), nullptr);
            ASSERT_TRUE(kept->Execute()) << c.Name;
            kept->SummaryMode = true;
            ASSERT_TRUE(kept->BuildResults()) << c.Name;
            auto counted = G.NewReport();
            counted->SetSortFields(TReportFixture::FieldOf(*counted, "Quote", "Company"), nullptr);
            counted->SummaryMode = true;
            counted->CountOnly = countOnly;
            ASSERT_TRUE(counted->Execute() && counted->BuildResults()) << c.Name;
            EXPECT_TRUE(counted->Matches().empty()) << c.Name;
            EXPECT_EQ(counted->SummaryLines(), kept->SummaryLines()) << c.Name;
            if (countOnly) continue;
            EXPECT_EQ(RowTexts(*counted), RowTexts(*kept)) << c.Name;
            EXPECT_EQ(counted->GroupTotals(), kept->GroupTotals()) << c.Name;
        }
    }
}

// Among many clients few have a matching quote: the run reads the quotes first and seeks
// those clients by key. Its rows, their order and their quotes are those of a run that reads
// every client (an item on the client table that always holds makes it read them all).
TEST_F(LedrowResults, FewMatchingClientsGiveTheRowsOfAFullRead) {
    TReportFixture G;
    AddAgency(G);
    for (int id = 10; id < 60; ++id) G.Add("Client.DBF", {{"ClientID", std::to_string(id)}, {"Last", "Nobody"}});
    // A second record with the key of client 3 comes last, and a deleted one with client 2's.
    G.Add("Client.DBF", {{"ClientID", "3"}, {"Last", "Again"}, {"First", "Cy"}});
    G.Delete("Client.DBF", G.Add("Client.DBF", {{"ClientID", "2"}, {"Last", "Gone"}}));
    struct TCase {
        const char* Table;
        const char* Field;
        int Condition;
        std::vector<std::string> Params;
        const char* SortTable;
        const char* SortField;
    };
    const TCase cases[] = {
        {"Quote", "LOB", lcEqual, {"Personal Auto"}, "Client", "Last"},
        {"Quote", "SaveDate", lcFromTo, {"01/01/2025", "12/31/2026"}, "Quote", "Company"},
        {"Driver", "GSTDNT", lcEqual, {"Yes"}, "Quote", "SaveDate"},
        {"Quote", "Company", lcEqual, {"Nobody"}, "Client", "Last"},
    };
    for (const TCase& c : cases) {
        const std::string name = std::string(c.Table) + "." + c.Field;
        std::vector<std::vector<std::string>> texts;
        std::vector<std::vector<int32_t>> objects;
        for (bool readAll : {false, true}) {
            auto r = G.NewReport();
            TReportFixture::AddItem(*r, c.Table, c.Field, c.Condition, c.Params);
            if (readAll) TReportFixture::AddItem(*r, "Client", "Last", lcApplied, {});
            r->SetSortFields(TReportFixture::FieldOf(*r, c.SortTable, c.SortField), nullptr);
            ASSERT_TRUE(r->Execute() && r->BuildResults()) << name << ": " << r->LastError();
            texts.push_back(RowTexts(*r));
            objects.push_back(Objects(*r));
        }
        EXPECT_EQ(texts[0], texts[1]) << name;
        EXPECT_EQ(objects[0], objects[1]) << name;
    }
    // The client with two records gives each of its quotes twice, once under each record.
    auto r = G.NewReport();
    TReportFixture::AddItem(*r, "Quote", "QuoteID", lcEqual, {"105"});
    ASSERT_TRUE(r->Execute() && r->BuildResults());
    EXPECT_EQ(r->MatchCount(), 2);
}

// Reports run one after another sharing their whole-table reads (as the agency snapshot
// runs them) give what each gives alone, whatever ran before them: a read kept for one test
// never answers another. The agency has a client key twice and a deleted client.
TEST_F(LedrowResults, RunsSharingTheirReadsGiveWhatEachGivesAlone) {
    TReportFixture G;
    AddAgency(G);
    for (int id = 10; id < 20; ++id) G.Add("Client.DBF", {{"ClientID", std::to_string(id)}, {"Last", "Nobody"}});
    G.Add("Client.DBF", {{"ClientID", "3"}, {"Last", "Again"}});
    G.Delete("Client.DBF", G.Add("Client.DBF", {{"ClientID", "1"}, {"Last", "Gone"}}));
    struct TItem {
        const char* Table;
        const char* Field;
        int Condition;
        std::vector<std::string> Params;
        const char* SubName = "";
    };
    struct TCase {
        std::vector<TItem> Items;
        bool Summary, CountOnly;
    };
    const TItem autos{"Quote", "LOB", lcEqual, {"Personal Auto"}}, homes{"Quote", "LOB", lcEqual, {"Homeowners"}},
        goodStudent{"Driver", "GSTDNT", lcEqual, {"Yes"}};
    const TCase cases[] = {
        {{}, false, true},
        {{autos}, false, true},
        {{homes}, false, true},
        {{{"Quote", "SaveDate", lcFromTo, {"01/01/2026", "12/31/2026"}}}, true, false},
        {{{"Violat", "KEY", lcApplied, {}, "ANY"}}, false, true},
        {{goodStudent}, false, true},
        {{autos, goodStudent}, false, true},
        {{homes, goodStudent}, false, true},
        {{{"Vehicle", "HYBRID", lcEqual, {"Yes"}}}, false, false},
        {{{"Client", "Last", lcEqual, {"Again"}}}, false, true},
        {{}, true, false},
        {{}, false, false},
    };
    struct TOutcome {
        int Count = 0;
        TIds Quotes;
        std::vector<std::string> Texts, Summary;
        bool operator==(const TOutcome&) const = default;
    };
    auto make = [](TReportFixture& A, const TCase& c) {
        auto r = A.NewReport();
        for (const TItem& i : c.Items) TReportFixture::AddItem(*r, i.Table, i.Field, i.Condition, i.Params, i.SubName);
        r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
        r->SummaryMode = c.Summary;
        r->CountOnly = c.CountOnly;
        if (c.CountOnly) r->OutputCategories().DisableAllButRequired();
        return r;
    };
    auto outcome = [](TLdrReport& r) {
        TOutcome o;
        EXPECT_TRUE(r.BuildResults()) << r.LastError();
        o.Count = r.MatchCount();
        o.Quotes = QuoteIds(r);
        o.Texts = RowTexts(r);
        o.Summary = r.SummaryLines();
        return o;
    };
    auto run = [&](TReportFixture& A, const TCase& c) {
        auto r = make(A, c);
        EXPECT_TRUE(r->Execute()) << r->LastError();
        return outcome(*r);
    };
    std::vector<TOutcome> alone;
    for (const TCase& c : cases) alone.push_back(run(G, c));
    EXPECT_EQ(alone[0].Count, 11);  // client 3's four quotes twice, under each of its records
    EXPECT_EQ(alone[1].Count, 2);
    EXPECT_EQ(alone[6].Count, 1);  // quote 102's driver Al
    EXPECT_EQ(alone[7].Count, 0);
    TLdrSharedReads shared;
    {
        TLdrSharedReads::TScope scope(shared);
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < std::size(cases); ++i) {
                // Backwards on the second pass: each case meets reads kept by the others.
                const size_t k = pass ? std::size(cases) - 1 - i : i;
                EXPECT_EQ(run(G, cases[k]), alone[k]) << "case " << k << ", pass " << pass;
            }
    }
    EXPECT_GT(shared.Reused(), 2 * shared.Kept());
    // Outside the scope a run reads for itself again.
    const int64_t reused = shared.Reused();
    EXPECT_EQ(run(G, cases[0]), alone[0]);
    EXPECT_EQ(shared.Reused(), reused);

    // Counts put off until every report has run, then made in one read of their table (over
    // client keys that rise: counts of client keys that fall back are never put off).
    std::vector<TOutcome> aloneF;
    for (const TCase& c : cases) aloneF.push_back(run(F, c));
    TLdrSharedReads together;
    TLdrSharedReads::TScope scope(together);
    together.DeferCounts(true);
    std::vector<std::unique_ptr<TLdrReport>> reports;
    for (const TCase& c : cases) {
        reports.push_back(make(F, c));
        ASSERT_TRUE(reports.back()->Execute()) << reports.back()->LastError();
    }
    const size_t waiting = together.Deferred();
    EXPECT_GE(waiting, 5u);  // the counts over the quotes alone
    // A report run again, or gone, while its count waits leaves no count behind.
    ASSERT_TRUE(reports[1]->Execute());
    auto gone = make(F, cases[2]);
    ASSERT_TRUE(gone->Execute());
    EXPECT_EQ(together.Deferred(), waiting + 1);
    gone.reset();
    EXPECT_EQ(together.Deferred(), waiting);
    together.CountDeferred();
    EXPECT_EQ(together.Deferred(), 0u);
    together.DeferCounts(false);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(outcome(*reports[k]), aloneF[k]) << "case " << k;

    // Stopped while the table is read: no count waits afterwards.
    together.DeferCounts(true);
    ASSERT_TRUE(reports[0]->Execute() && reports[1]->Execute());
    struct TStop : TSilentProgress {
        bool CancelRequested() const override { return true; }
    } stop;
    reports[0]->SetProgress(&stop);
    EXPECT_THROW(together.CountDeferred(), TLdrStopSignal);
    EXPECT_EQ(together.Deferred(), 0u);
    reports[0]->SetProgress(nullptr);

    // A table that cannot be read fails the counts waiting on it, with its cause.
    ASSERT_TRUE(reports[0]->Execute() && reports[1]->Execute());
    reports[0]->FindTable("", "Quote")->Table->Close();
    EXPECT_THROW(together.CountDeferred(), std::exception);
    EXPECT_EQ(together.Deferred(), 0u);
}

TEST_F(LedrowResults, SummaryWithoutSortColumnCountsEveryRow) {
    auto r = Narrow();
    r->SummaryMode = true;
    TReportFixture::AddItem(*r, "Quote", "LOB", lcEqual, {"Personal Auto"});
    ASSERT_TRUE(r->Execute());
    r->BuildResults();
    EXPECT_THAT(RowTexts(*r), ElementsAre(" ", "\"Total for All\"\t2"));

    r->ClearQueryItems();
    TReportFixture::AddItem(*r, "Quote", "QuoteID", lcEqual, {"999"});
    ASSERT_TRUE(r->Execute());
    r->BuildResults();
    EXPECT_TRUE(r->Rows().empty());
    EXPECT_THAT(r->SummaryLines(), ElementsAre("Number of matching records: 0"));
}

TEST_F(LedrowResults, SortFieldFilterAndItemTexts) {
    auto r = Narrow();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "LOB"), nullptr);
    r->SetSortFieldFilter("Personal Auto");
    r->SetSortFieldFilter("Homeowners");  // replaces
    ASSERT_EQ(r->QueryItems().size(), 1u);
    EXPECT_EQ(r->QueryItems()[0]->GetDisplayText(), "Line of Business Equal to \"Homeowners\"");
    ASSERT_TRUE(r->Execute());
    EXPECT_EQ(QuoteIds(*r), (TIds{101, 105}));
    r->SetSortFieldFilter("");
    EXPECT_TRUE(r->QueryItems().empty());

    // A copy carries items, sort fields, mode and place over to another report's fields.
    TReportFixture::AddItem(*r, "Quote", "SaveDate", lcEqual, {"This Year"});
    r->SummaryMode = true;
    r->Descriptor = {"Stored", 1, 2, 3, rkStandard, "Written Business"};
    auto copy = F.NewReport();
    copy->CopyQueryItems(*r);
    ASSERT_EQ(copy->QueryItems().size(), 1u);
    EXPECT_EQ(copy->QueryItems()[0]->Field, TReportFixture::FieldOf(*copy, "Quote", "SaveDate"));
    EXPECT_EQ(copy->SortField(), TReportFixture::FieldOf(*copy, "Quote", "LOB"));
    EXPECT_TRUE(copy->SummaryMode);
    EXPECT_EQ(copy->Descriptor.SubCategoryID, 2);
    EXPECT_EQ(copy->Descriptor.QueryID, 0);  // not stored

    TLdrQueryItem item;
    item.Field = TReportFixture::FieldOf(*r, "Quote", "QuoteID");
    item.Condition = lcFromTo;
    item.Params = {"1", "9"};
    EXPECT_EQ(item.GetDisplayText(), "Quote Number From / To \"1 to 9\"");
    item.Condition = lcOneOf;
    EXPECT_EQ(item.GetValueText(), "1 or 9");
    item.Condition = lcApplied;
    EXPECT_EQ(item.GetDisplayText(), "Quote Number Is Applied");
}

TEST(LedrowRows, QuotingRoundTrips) {
    for (const std::string v : {"plain", "two words", "say \"hi\"", "tab\there", "", " ", "!@#$%"}) {
        const std::string row = QuoteResultValue(v) + "\t" + QuoteResultValue("x");
        EXPECT_THAT(SplitResultRow(row), ElementsAre(v, "x")) << v;
    }
}

// ---------------------------------------------------------------- progress and stop

// 30 clients (the top table), each with one quote of one of three carriers.
class LedrowProgress : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= kClients; ++i) {
            F.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
            F.Add("Quote.DBF", {{"QuoteID", std::to_string(100 + i)},
                                {"CustID", std::to_string(i)},
                                {"LOB", "0"},
                                {"SaveDate", "20260310"},
                                {"Company", i % 3 == 0   ? "Acme"
                                            : i % 3 == 1 ? "Beta"
                                                         : "Zenith"}});
        }
        F.Done();
    }
    static constexpr int kClients = 30;
    TReportFixture F;
};

// Keeps each report of a run (the stage read from its line, the steps done, the stage's
// total) and asks to stop once Stop says so of the latest.
struct TProgressRecorder : TSilentProgress {
    std::vector<TLdrProgress> Seen;
    std::function<bool(const TLdrProgress&)> Stop;
    void SetLabel(const std::string& Text) override { FLabel = Text; }
    void SetPosition(int Done) override {
        TSilentProgress::SetPosition(Done);
        const bool reading = FLabel.rfind("Reading records: ", 0) == 0;
        Seen.push_back({reading ? TLdrProgress::psReading : TLdrProgress::psBuilding, Done, Max()});
    }
    bool CancelRequested() const override { return Stop && !Seen.empty() && Stop(Seen.back()); }

private:
    std::string FLabel;
};

TEST_F(LedrowProgress, StopAnswersStoppedNeverAPartialSuccess) {
    struct TCase {
        const char* Name;
        TLdrProgress::TStage Stage;
        int64_t StopAt;  // the first report at or past this count asks to stop
        bool ExecuteOK;  // the scan finished (the stop came while rows were built)
    };
    const TCase cases[] = {
        {"at the first report", TLdrProgress::psReading, 0, false},
        {"after 8 records", TLdrProgress::psReading, 8, false},
        {"while building rows", TLdrProgress::psBuilding, 12, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = F.NewReport();
        r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);  // group totals
        TProgressRecorder recorder;
        recorder.Stop = [&](const TLdrProgress& p) { return p.Stage == c.Stage && p.Done >= c.StopAt; };
        const std::vector<TLdrProgress>& seen = recorder.Seen;
        r->SetProgress(&recorder, 4);
        EXPECT_EQ(r->Execute(), c.ExecuteOK);
        if (c.ExecuteOK) {
            EXPECT_FALSE(r->BuildResults());
        }
        EXPECT_TRUE(r->Stopped());
        EXPECT_EQ(r->RunStatus(), rsStopped);
        EXPECT_EQ(r->LastError(), "The report was stopped before it finished.");
        // Nothing of the run is left that could pass for a result, not even a count of 0.
        EXPECT_TRUE(r->Rows().empty());
        EXPECT_TRUE(r->Matches().empty());
        EXPECT_TRUE(r->GroupTotals().empty());
        EXPECT_TRUE(r->SummaryLines().empty());
        EXPECT_EQ(r->MatchCount(), 0);
        // Rows asked for again (a new sort) come only from a new run.
        EXPECT_FALSE(r->BuildResults());
        EXPECT_TRUE(r->Rows().empty());
        EXPECT_TRUE(r->SummaryLines().empty());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().Stage, c.Stage);
        EXPECT_EQ(seen.back().Done, c.StopAt);

        // The same report runs to the end once nobody stops it.
        r->SetProgress(nullptr);
        ASSERT_TRUE(r->Execute()) << r->LastError();
        ASSERT_TRUE(r->BuildResults()) << r->LastError();
        EXPECT_EQ(r->RunStatus(), rsDone);
        EXPECT_EQ(r->MatchCount(), kClients);
        EXPECT_THAT(r->GroupTotals(), ElementsAre("Acme\t10", "Beta\t10", "Zenith\t10"));
        EXPECT_THAT(r->SummaryLines(), ElementsAre("Number of matching records: 30"));
    }
}

TEST_F(LedrowProgress, ReportsComeEveryIntervalWithTheirTotals) {
    auto r = F.NewReport();
    std::vector<std::pair<int, int64_t>> seen;  // stage, done
    int64_t readTotal = -1, buildTotal = -1;
    TProgressRecorder recorder;
    r->SetProgress(&recorder, 10);
    ASSERT_TRUE(r->Execute());
    ASSERT_TRUE(r->BuildResults());
    for (const TLdrProgress& p : recorder.Seen) {
        seen.push_back({p.Stage, p.Done});
        (p.Stage == TLdrProgress::psReading ? readTotal : buildTotal) = p.Total;
    }
    EXPECT_EQ(r->MatchCount(), kClients);
    using P = std::pair<int, int64_t>;
    // The clients, then their quotes read in one pass.
    EXPECT_THAT(seen, ElementsAre(P{0, 0}, P{0, 10}, P{0, 20}, P{0, 30}, P{0, 40}, P{0, 50}, P{0, 60}, P{1, 0},
                                  P{1, 10}, P{1, 20}, P{1, 30}));
    EXPECT_EQ(readTotal, 2 * kClients);  // every client and every quote
    EXPECT_EQ(buildTotal, kClients);     // one match per quote
}

TEST(LedrowProgressText, TextAndPercent) {
    EXPECT_EQ(ProgressText({TLdrProgress::psReading, 1200, 100022}), "Reading records: 1,200 of 100,022");
    EXPECT_EQ(ProgressText({TLdrProgress::psBuilding, 999, 1000}), "Building rows: 999 of 1,000");
    EXPECT_EQ(ProgressText({TLdrProgress::psReading, 0, 0}), "Reading records: 0");
    EXPECT_EQ(ProgressPercent({TLdrProgress::psReading, 50012, 100022}), 50);
    EXPECT_EQ(ProgressPercent({TLdrProgress::psReading, 7, 0}), 0);
    EXPECT_EQ(ProgressPercent({TLdrProgress::psBuilding, 12, 10}), 100);
}

}  // namespace

// Carrier codes without a title in the company list each make a group of their own under
// the code, with their own total; only no code (empty or zero) groups as blank.
TEST(LedrowUntitledCodes, GroupUnderTheirOwnCode) {
    TReportFixture F;
    F.AddCompany("1", "Acme Mutual");
    const char* carriers[] = {"1", "7", "7", "8", "0", ""};
    for (int i = 1; i <= 6; ++i) {
        F.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
        TFieldValues row = {
            {"QuoteID", std::to_string(i)}, {"CustID", std::to_string(i)}, {"LOB", "0"}, {"SaveDate", "20260310"}};
        if (*carriers[i - 1]) row.push_back({"MK_CARRIER", carriers[i - 1]});  // else left blank
        F.Add("Quote.DBF", row);
    }
    F.Done();
    auto r = F.NewReport();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "MK_CARRIER"), nullptr);
    r->SummaryMode = true;
    ASSERT_TRUE(r->Execute()) << r->LastError();
    r->BuildResults();
    EXPECT_THAT(RowTexts(*r),
                ElementsAre("\"\"\t2", "\"7\"\t2", "\"8\"\t1", "\"Acme Mutual\"\t1", " ", "\"Total for All\"\t6"));
    // "Is Blank" narrows to the rows without a code, as the blank group shows.
    auto blank = F.NewReport();
    TReportFixture::AddItem(*blank, "Quote", "MK_CARRIER", lcBlank, {});
    ASSERT_TRUE(blank->Execute()) << blank->LastError();
    EXPECT_THAT(QuoteIds(*blank), ElementsAre(5, 6));
}

// Other dBASE programs give client 4 (Dunn) the id 9 (Perl XBase; python3-dbf opens no table
// with dBASE IV memos) and quote 105 that client (python3-dbf), on a folder last written
// today or on an earlier day: the report says which index (named as on disk) does not
// match its table and what to run. It never answers that no quote is Dunn's.
TEST(LedrowOutsideEdit, KeysChangedByOtherPrograms) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier day" : "today");
        TReportFixture F;
        AddAgency(F);
        F.Done();
        const std::string clients = F.Quotes.QuotePath() + "Client.DBF", index = F.Quotes.QuotePath() + "Client.MDX";
        const std::string quotes = LocatePath(F.Quotes.QuotePath() + "Quote.DBF");
        ASSERT_TRUE(FileExists(clients) && FileExists(index));
        if (earlier) {
            const std::string day = {static_cast<char>(124), 1, 15};
            for (const auto& [file, at] : {std::pair{clients, 1}, std::pair{index, 44}}) {
                std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
                f.seekp(at);
                f.write(day.data(), 3);
            }
        }
        TToolRun run =
            RunTool({"/usr/bin/perl", "-MXBase", "-e",
                     "my $t = XBase->new(ignorememo => 1, name => '" + clients +
                         "') or die XBase->errstr; $t->update_record_hash(3, 'CLIENTID' => 9) or die $t->errstr; "
                         "$t->close;"},
                    TToolOptions().WithStderr());
        ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
        run = RunTool({"/usr/bin/python3", "-c",
                       "import dbf\nt = dbf.Table('" + quotes +
                           "')\nt.open(dbf.READ_WRITE)\nfor r in t:\n    if r.quoteid == 105:\n"
                           "        with r: r.custid = 9\nt.close()\n"},
                      TToolOptions().WithStderr());
        ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
        auto r = F.NewReport();
        TReportFixture::AddItem(*r, "Client", "Last", lcEqual, {"Dunn"});
        // The report writer reads read-only: it refuses and names what to run.
        EXPECT_FALSE(r->Execute());
        EXPECT_THAT(r->LastError(), HasSubstr("The index " + index + " of table " + clients + " does not match"));
        EXPECT_THAT(r->LastError(), HasSubstr("Database Maintenance"));
    }
}

// The spreadsheet's save of the client and quote tables clears the mark that attaches each
// index (and the language byte) and writes its own year: the report attaches the indexes
// beside them again and shows every row, leaving the files as they were. Without the quote
// index it refuses, naming the table, the index and what to run.
TEST(LedrowOutsideEdit, TablesSavedBySpreadsheet) {
    for (const bool indexGone : {false, true}) {
        SCOPED_TRACE(indexGone ? "quote index gone" : "indexes beside the tables");
        TReportFixture F;
        AddAgency(F);
        F.Done();
        const std::string clients = F.Quotes.QuotePath() + "Client.DBF";
        const std::string quotes = LocatePath(F.Quotes.QuotePath() + "Quote.DBF");
        const std::string quoteIndex = LocatePath(F.Quotes.QuotePath() + "Quote.MDX");
        ASSERT_TRUE(FileExists(clients) && FileExists(quotes) && FileExists(quoteIndex));
        for (const std::string& table : {clients, quotes}) {
            std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(28);
            f.write("\0\0", 2);
            f.seekp(1);
            f.put(static_cast<char>(26));
        }
        const std::string saved = ReadTestFile(quotes);
        if (indexGone) {
            std::filesystem::remove(quoteIndex);
            auto r = F.NewReport();
            EXPECT_FALSE(r->Execute());
            EXPECT_THAT(r->LastError(), HasSubstr(quotes));
            EXPECT_THAT(r->LastError(), HasSubstr(quoteIndex));
            EXPECT_THAT(r->LastError(), HasSubstr("Database Maintenance"));
            continue;
        }
        auto all = F.NewReport();
        ASSERT_TRUE(all->Execute()) << all->LastError();
        EXPECT_EQ(QuoteIds(*all), (TIds{101, 102, 103, 104, 105, 107, 108}));
        // Through the client table and the quote index's customer tag.
        auto carter = F.NewReport();
        TReportFixture::AddItem(*carter, "Client", "Last", lcEqual, {"Carter"});
        ASSERT_TRUE(carter->Execute()) << carter->LastError();
        EXPECT_EQ(QuoteIds(*carter), (TIds{104, 105, 107, 108}));
        EXPECT_EQ(ReadTestFile(quotes), saved) << "the report wrote the table";
    }
}

// ---------------------------------------------------------------- without windows

// The snapshot's figures and a stored report come from a session alone: a program that shows
// no window (this test binary has no Qt) loads the stored reports and runs them.
TEST(LedrowSession, SnapshotAndStoredReportsRunWithoutWindows) {
    TReportFixture f;
    for (int i = 1; i <= 4; ++i) {
        f.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
        f.Add("Quote.DBF", {{"QuoteID", std::to_string(i)},
                            {"CustID", std::to_string(i)},
                            {"LOB", i == 4 ? "2" : "0"},
                            {"SaveDate", "20260310"},
                            {"Company", i % 2 ? "Acme Mutual" : "Zenith"},
                            {"MK_WRITTEN", i == 1 ? "1" : "2"}});
    }
    f.Done();
    // The user's reports in a folder of the test's own, not beside the shipped definitions.
    TLdrFolders folders = f.Folders;
    folders.UserQueryPath = f.AppDir.Path() + "/User/";
    TLdrSession session(folders);
    const TDateTime today = f.Today;
    session.Clock = [today] { return today; };

    TLdrSnapshotData snapshot(session);
    snapshot.DateTitle = "All Dates";
    EXPECT_EQ(snapshot.LoadAll(), "");
    EXPECT_EQ(snapshot.Counts[0], 4);
    EXPECT_EQ(snapshot.Counts[1], 1);
    EXPECT_EQ(snapshot.Counts[2], 3);
    EXPECT_THAT(snapshot.Lines[TLdrSnapshotData::slLOB], ElementsAre("Homeowners\t3", "Personal Auto\t1"));
    EXPECT_THAT(snapshot.Lines[TLdrSnapshotData::slCarrier], ElementsAre("Acme Mutual\t2", "Zenith\t2"));

    // The drill-down is a copy of the breakdown's report narrowed to its line's group.
    auto zenith = snapshot.DrillDown(TLdrSnapshotData::slCarrier, 1);
    ASSERT_NE(zenith, nullptr);
    zenith->OutputCategories().DisableAllButRequired();
    ASSERT_TRUE(zenith->Execute()) << zenith->LastError();
    EXPECT_EQ(QuoteIds(*zenith), (TIds{2, 4}));

    TStoredReports& standard = session.StoredReports(rkStandard);
    TStoredReportInfo byClient;
    for (int cat = 1; cat <= 4; ++cat)
        for (const auto& sub : standard.ListSubCategories(cat))
            for (const auto& info : standard.ListReports(cat, sub.SubCategoryID))
                if (info.Title == "Quotes by Client") byClient = info;
    ASSERT_EQ(byClient.Title, "Quotes by Client");
    auto report = session.NewReport(byClient);
    ASSERT_TRUE(session.StoredReportsOf(byClient).LoadQuery(byClient, *report));
    report->OutputCategories().DisableAllButRequired();
    ASSERT_TRUE(report->Execute()) << report->LastError();
    ASSERT_TRUE(report->BuildResults()) << report->LastError();
    EXPECT_EQ(report->MatchCount(), 4);
}
