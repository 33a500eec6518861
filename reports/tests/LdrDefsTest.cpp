// The definition model: folders, table order, output categories, pick lists of every
// source, and what loading does with missing tables, fields and lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ReportFixture.h"
#include "foundation/GenRoutines.h"
#include "reports/LdrStoredReports.h"
#include "tables/Cbdb.h"
#include "tests/TempFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

void WriteFile(const std::string& File, const std::string& Text) { WriteTestFile(File, Text); }

std::string ReadAll(const std::string& File) { return ReadTestFile(File); }

// Only the first occurrence of From is replaced. When From is absent, the ASSERT returns from
// Replace alone, before anything is written, so the file is left unchanged and the calling test
// goes on.
void Replace(const std::string& File, const std::string& From, const std::string& To) {
    std::string text = ReadAll(File);
    const auto at = text.find(From);
    ASSERT_NE(at, std::string::npos) << From;
    text.replace(at, From.size(), To);
    WriteFile(File, text);
}

// ForAppPath puts Query/, Data/ and Data/Quotes/ under the program folder. A file brennick.EXE in
// that folder moves the query folder to Query/TS/. The second call passes a path with a trailing
// slash and gets the same base, so both spellings are accepted.
TEST(LdrFolders, QueryFolderDependsOnTheRatingProgram) {
    TTestTempFolder app("ldrfolders");
    TLdrFolders f = TLdrFolders::ForAppPath(app.Path());
    EXPECT_EQ(f.QueryPath, app.Path() + "/Query/");
    EXPECT_EQ(f.DataPath, app.Path() + "/Data/");
    EXPECT_EQ(f.QuotePath, app.Path() + "/Data/Quotes/");
    WriteFile(app.Path() + "/brennick.EXE", "");
    EXPECT_EQ(TLdrFolders::ForAppPath(app.Path() + "/").QueryPath, app.Path() + "/Query/TS/");
}

TEST(LdrOutputCategories, ChainsAndRequiredCategories) {
    TTestTempFolder dir("ldrout");
    // cat builds one category element. The tree here is 1 over 2 over 3, 1 over 4 (required), and
    // 5 standing alone.
    auto cat = [](int id, int parent, int required) {
        return "<Category><ID>" + std::to_string(id) + "</ID><Title>C" + std::to_string(id) + "</Title><ParentID>" +
               std::to_string(parent) + "</ParentID><Required>" + std::to_string(required) + "</Required></Category>";
    };
    WriteFile(dir.Path() + "/output.xml",
              "<Output>" + cat(1, 0, 0) + cat(2, 1, 0) + cat(3, 2, 0) + cat(4, 1, 1) + cat(5, 0, 0) + "</Output>");
    TLdrOutputCategories c;
    c.Load(dir.Path() + "/output.xml");
    auto enabled = [&] {
        std::string s;
        for (const auto& x : c.Items)
            if (x->Enabled) s += std::to_string(x->ID);
        return s;
    };
    EXPECT_EQ(enabled(), "14");  // the required one and its parent
    // Enabling 3 switches on its whole chain of parents, 2 and 1.
    c.SetEnabled(3, true);
    EXPECT_EQ(enabled(), "1234");
    c.SetEnabled(1, false);      // everything below goes, but the required one stays
    EXPECT_EQ(enabled(), "14");  // ... and keeps its parent on
    // A required category stays on even when it is disabled directly.
    c.SetEnabled(4, false);
    EXPECT_EQ(enabled(), "14");
    c.SetEnabled(5, true);
    c.SetEnabled(3, true);
    // After 5 and 3 were enabled, DisableAllButRequired returns to the required category and its
    // parent only.
    c.DisableAllButRequired();
    EXPECT_EQ(enabled(), "14");
    EXPECT_FALSE(c.IsEnabled(0));  // tables without a category show nothing
    EXPECT_FALSE(c.IsEnabled(99));
}

// SetUp builds a real Agents.dbf in the agency data folder, with a tag on ST and four rows, two of
// them "MA" and one "MAX". It then writes seven pick lists, one of each kind the manager reads:
// inline items, a seek through a tag, a whole table, an outside XML file under the program folder,
// sort values, and a missing table.
class LdrPickListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Agents.dbf: a four-wide seek field with a tag on it.
        TTableHolder h(&F.Quotes.DB());
        h.Table()->SetPath(F.Folders.DataPath);
        h.Table()->SetName("Agents.dbf");
        h.AddFieldToTable("ST", 'C', 4, 0);
        h.AddFieldToTable("NAME", 'C', 20, 0);
        h.AddFieldToTable("CODE", 'N', 5, 0);
        h.AddTag("STTAG", "ST", "", false, false);
        // The file is created first, then opened under an alias to append rows, then flushed and
        // removed from the database again.
        ASSERT_TRUE(F.Quotes.DB().CreateTableWithoutAdding(h));
        int32_t alias = 0;
        TCBTable* t = F.Quotes.DB().AddTable("Agents.dbf", F.Folders.DataPath, true, alias);
        // " Ann " keeps spaces around the name; the test later expects the title "Ann", so titles
        // are read without those spaces.
        for (auto [st, name, code] :
             {std::tuple{"MA", " Ann ", 1}, {"MAX", "Max", 2}, {"NH", "Ned", 3}, {"MA", "Amy", 4}}) {
            t->AppendRecord();
            t->SetStringField(st, "ST");
            t->SetStringField(name, "NAME");
            t->SetIntegerField(code, "CODE");
            t->UnlockRecord();
        }
        t->Flush();
        F.Quotes.DB().RemoveTable(alias);

        // List 2 names "agents.DBF" while the table was made as "Agents.dbf", and its rows are
        // still found. Lists 4 and 5 differ only in the letter case of the %APP_PATH% macro.
        WriteFile(Query.Path() + "/picklists.xml", R"(<Picklists>
  <Picklist><ID>1</ID><Source>1</Source><Items><Item><Title>Any</Title><Key>**</Key></Item></Items></Picklist>
  <Picklist><ID>2</ID><Source>2</Source><Filename>agents.DBF</Filename><KeyField>ST</KeyField><Tag>STTAG</Tag>
    <Seek>MA</Seek><DBField>CODE</DBField><TitleField>NAME</TitleField></Picklist>
  <Picklist><ID>3</ID><Source>2</Source><Filename>Agents.dbf</Filename><UseAll>1</UseAll><DBField>ST</DBField>
    <TitleField>NAME</TitleField><SortStrings>1</SortStrings></Picklist>
  <Picklist><ID>4</ID><Source>4</Source><Items><Item><Title>Inline</Title><Key>0</Key></Item></Items>
    <ExternalListDef><File>%APP_PATH%Data\RM_Definitions.xml</File><AggrPath>Lookups_List</AggrPath>
      <ParentPath>Lookup</ParentPath><ParentIdentPath>Name</ParentIdentPath><ParentIdentValue>Written</ParentIdentValue>
      <ItemPath>Item</ItemPath><ItemCaptionPath>Desc</ItemCaptionPath><ItemKeyPath>Code</ItemKeyPath></ExternalListDef></Picklist>
  <Picklist><ID>5</ID><Source>4</Source><Items><Item><Title>Inline</Title><Key>0</Key></Item></Items>
    <ExternalListDef><File>%app_path%Data\RM_Definitions.xml</File><AggrPath>Lookups_List</AggrPath>
      <ParentPath>Lookup</ParentPath><ParentIdentPath>Name</ParentIdentPath><ParentIdentValue>Written</ParentIdentValue>
      <ItemPath>Item</ItemPath><ItemCaptionPath>Desc</ItemCaptionPath><ItemKeyPath>Code</ItemKeyPath></ExternalListDef></Picklist>
  <Picklist><ID>6</ID><CanDefy>1</CanDefy><NoMulti>1</NoMulti><HasSortValues>1</HasSortValues><Items>
    <Item><Title>Low</Title><Key>L</Key><SortValue>1</SortValue></Item>
    <Item><Title>High</Title><Key>H</Key><SortValue>9</SortValue></Item></Items></Picklist>
  <Picklist><ID>7</ID><Source>2</Source><Filename>Missing.dbf</Filename><UseAll>1</UseAll>
    <Items><Item><Title>Kept</Title><Key>k</Key></Item></Items></Picklist>
</Picklists>)");
        // AppPath is the folder that %APP_PATH% in list 4 stands for.
        Lists = std::make_unique<TLdrPickListManager>(F.ReportDB.get(), F.Folders.DataPath, Query.Path(),
                                                      F.Folders.AppPath);
    }
    // Keys returns the keys of list n in item order. It dereferences GetPickList, which gives
    // nullptr for an id that is not defined (see list 8), so it takes defined ids only.
    std::vector<std::string> Keys(int n) {
        std::vector<std::string> out;
        for (const auto& i : Lists->GetPickList(n)->Items) out.push_back(i.Key);
        return out;
    }

    TReportFixture F;
    TTestTempFolder Query{"ldrpl"};
    std::unique_ptr<TLdrPickListManager> Lists;
};

TEST_F(LdrPickListsTest, EverySource) {
    // States follow the file's own items, in the state table's order.
    TLdrPickList* states = Lists->GetPickList(1);
    // There are 52 items: the file's own "Any" item followed by the 51 rows of the state table.
    ASSERT_EQ(states->Items.size(), 52u);
    EXPECT_EQ(states->Items[0].Title, "Any");
    EXPECT_EQ(states->Items[1].Key, "AL");
    EXPECT_EQ(Lists->TitleToKey(1, "MA"), "MA");

    // A seek on "MA" padded to the field's width finds "MA  " rows only, not "MAX".
    EXPECT_THAT(Keys(2), ElementsAre("1", "4"));
    EXPECT_EQ(Lists->KeyToTitle(2, "1"), "Ann");
    // No code (empty or zero) shows blank; another code the list has no title for shows
    // itself; a list that allows outside values shows the code as it is.
    EXPECT_EQ(Lists->KeyToTitle(2, "9"), "9");
    // The code is trimmed before it is looked up, so " 8 " shows as "8".
    EXPECT_EQ(Lists->KeyToTitle(2, " 8 "), "8");
    EXPECT_EQ(Lists->KeyToTitle(2, "0"), "");
    EXPECT_EQ(Lists->KeyToTitle(2, "0.00"), "");
    EXPECT_EQ(Lists->KeyToTitle(2, "  "), "");
    EXPECT_EQ(Lists->KeyToTitle(6, "X"), "X");
    EXPECT_EQ(Lists->TitleToKey(2, "Nobody"), "");  // outside values are not allowed

    std::vector<std::string> titles;
    // SortStrings sorts the copied titles only. Keys(3) still follows record order, with "MA"
    // twice, because UseAll takes every record without a seek.
    Lists->CopyToStrings(3, titles);
    EXPECT_THAT(titles, ElementsAre("Amy", "Ann", "Max", "Ned"));
    EXPECT_THAT(Keys(3), ElementsAre("MA", "MAX", "NH", "MA"));

    // An outside file under the program folder, after the inline items; the macro is
    // matched in its exact letter case only.
    EXPECT_THAT(Keys(4), ElementsAre("0", "1", "2", "3", "4"));
    EXPECT_EQ(Lists->TitleToKey(4, "Pending"), "3");
    EXPECT_THAT(Keys(5), ElementsAre("0"));

    TLdrPickList* sorted = Lists->GetPickList(6);
    // A key that is not in the list has the sort value 0.
    EXPECT_EQ(sorted->SortValueOf("H"), 9);
    EXPECT_EQ(sorted->SortValueOf("X"), 0);
    EXPECT_EQ(Lists->TitleToKey(6, "Typed"), "Typed");  // outside values allowed
    EXPECT_FALSE(sorted->AllowsMulti());

    EXPECT_THAT(Keys(7), ElementsAre("k"));  // a missing table keeps the inline items
    EXPECT_EQ(Lists->GetPickList(8), nullptr);
    EXPECT_FALSE(Lists->Exists(8));
}

// CopyShipped gives a test its own copy of the shipped definitions, so the test can edit them
// without touching the shipped files.
class LdrDefinitions : public ::testing::Test {
protected:
    void CopyShipped() {
        std::filesystem::copy(TReportFixture::ShippedQueryPath(), Query.Path(),
                              std::filesystem::copy_options::recursive);
    }
    TTestTempFolder Query{"ldrdefs"};
};

TEST_F(LdrDefinitions, ShippedDefinitionsLoad) {
    TReportFixture f;
    auto r = f.NewReport();
    EXPECT_TRUE(r->Config().IsTessarin);
    std::vector<std::string> order;
    for (TLdrTable* t : r->TableOrder()) order.push_back(t->Name);
    EXPECT_EQ(order.front(), "Client");
    for (TLdrTable* t : r->Tables()) {
        EXPECT_NE(t->Table, nullptr) << t->Name;
        EXPECT_FALSE(t->Fields.empty()) << t->Name;
    }
    EXPECT_EQ(r->GetDefaultSortField()->Name, "SaveDate");
    TLdrField* lob = TReportFixture::FieldOf(*r, "Quote", "LOB");
    EXPECT_EQ(lob->Type, 'N');
    EXPECT_EQ(lob->Width, 3);
    std::vector<TLdrField*> sorts;
    r->ListSortFields(sorts);
    EXPECT_EQ(sorts.front()->Name, "Last");

    // The order of tables follows the text of SeekOrder.
    r->FindTable("", "Quote")->SeekOrder = 2;
    r->FindTable("", "Client")->SeekOrder = 10;
    order.clear();
    for (TLdrTable* t : r->TableOrder()) order.push_back(t->Name);
    EXPECT_EQ(order[0], "Client");  // "10" before "13" ... "19", "2", "20", "21"
    const auto quote = std::find(order.begin(), order.end(), "Quote");
    ASSERT_NE(quote, order.begin());
    EXPECT_EQ(*(quote - 1), "Vehicle");
    EXPECT_EQ(*(quote + 1), "Plan");
}

// The definitions take every table's columns from its file header; a run opens only the
// tables it reads (the top table and the ones it walks), and its results are as before.
TEST_F(LdrDefinitions, ARunOpensOnlyTheTablesItReads) {
    TReportFixture f;
    f.Add("Client.DBF", {{"ClientID", "1"}, {"Last", "Lee"}});
    f.Add("Quote.DBF", {{"QuoteID", "5"}, {"CustID", "1"}, {"LOB", "2"}});
    auto r = f.NewReport();
    // opened lists the tables whose file is open at that moment, sorted by name, so the order of
    // definitions does not matter.
    auto opened = [&r] {
        std::vector<std::string> names;
        for (TLdrTable* t : r->Tables())
            if (t->Table && t->Table->Active()) names.push_back(t->Name);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_THAT(opened(), IsEmpty());
    // Each field is described from the header as the open table describes it.
    struct TSeen {
        TLdrField* Field;
        char Type;
        int Width, Decimals, KeyWidth;
    };
    std::vector<TSeen> seen;
    // Type, width, decimals and key width are taken from the definitions before any table is
    // opened, that is, from the file headers alone.
    for (TLdrTable* t : r->Tables())
        for (const auto& x : t->Fields)
            seen.push_back({x.get(), x->Type, x->Width, x->Decimals, t->FieldWidth(t->KeyField)});
    ASSERT_GT(seen.size(), 50u);

    r->OutputCategories().DisableAllButRequired();
    ASSERT_TRUE(r->Execute()) << r->LastError();
    ASSERT_TRUE(r->BuildResults()) << r->LastError();
    EXPECT_THAT(opened(), ElementsAre("Client", "Quote"));
    EXPECT_EQ(r->MatchCount(), 1);

    // A condition on Violat makes the run open Driver and Violat as well. No violation rows were
    // added, so nothing matches.
    TReportFixture::AddItem(*r, "Violat", "KEY", lcApplied, {}, "ANY");
    ASSERT_TRUE(r->Execute()) << r->LastError();
    EXPECT_THAT(opened(), ElementsAre("Client", "Driver", "Quote", "Violat"));
    EXPECT_TRUE(r->Matches().empty());

    for (const TSeen& x : seen) {
        TLdrTable& t = *x.Field->Table;
        const TFieldInfo* info = t.Opened()->GetFieldInfoByName(x.Field->Name);
        ASSERT_NE(info, nullptr) << t.Name << "." << x.Field->Name;
        // A float field ('F') in a header is described as numeric ('N') by the definitions.
        EXPECT_EQ(x.Type, info->FType == 'F' ? 'N' : info->FType) << t.Name << "." << x.Field->Name;
        EXPECT_EQ(x.Width, info->FLen) << t.Name << "." << x.Field->Name;
        EXPECT_EQ(x.Decimals, info->FDec) << t.Name << "." << x.Field->Name;
        EXPECT_EQ(x.KeyWidth, t.FieldWidth(t.KeyField)) << t.Name;
    }
}

TEST_F(LdrDefinitions, OlderTablesLoseTheirMissingColumnsAndTables) {
    // This fixture makes quote folders without the optional columns and without the optional
    // tables, as older folders are.
    TQuoteFixtureOptions older;
    older.OptionalFields = false;
    older.OptionalTables = false;
    TReportFixture f(TReportFixture::ShippedQueryPath(), older);
    auto r = f.NewReport();
    TLdrTable* quote = r->FindTable("\\", "QUOTE");
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(quote->FindField("MK_WRITTEN"), nullptr);
    EXPECT_NE(quote->FindField("SaveDate"), nullptr);
    // A table whose file is missing keeps its definition, with no open table and no fields.
    TLdrTable* supp = r->FindTable("", "Supp_HomeGen");
    ASSERT_NE(supp, nullptr);
    EXPECT_EQ(supp->Table, nullptr);
    EXPECT_TRUE(supp->Fields.empty());
    // Reports still run on such a folder.
    f.Add("Client.DBF", {{"ClientID", "1"}, {"Last", "Lee"}});
    f.Add("Quote.DBF", {{"QuoteID", "5"}, {"CustID", "1"}});
    auto run = f.NewReport();
    ASSERT_TRUE(run->Execute()) << run->LastError();
    EXPECT_EQ(run->Matches().size(), 1u);

    // A stored report with a condition on a missing column does not run (it would list every
    // quote under its caption); one that only shows fewer columns runs.
    TStoredReports stored(f.Folders.QueryPath, rkStandard);
    stored.OpenFile();
    int tried = 0;
    for (const auto& info : stored.ListReports(1, 2)) {
        auto r = f.NewReport();
        ASSERT_TRUE(stored.LoadQuery(info, *r));
        // Only the report with a condition on MK_WRITTEN is checked here; tried == 1 then shows
        // that it is listed exactly once.
        if (info.Title != "Written Quotes This Year") continue;
        ++tried;
        EXPECT_FALSE(r->Execute());
        EXPECT_EQ(r->RunStatus(), rsFailed);
        EXPECT_EQ(r->LastError(),
                  "The report \"Written Quotes This Year\" has a condition on the column MK_WRITTEN, which the "
                  "table Quote does not have. The report was not run.");
        EXPECT_TRUE(r->Rows().empty());
        // Its copies (drill-downs) fail the same way.
        auto copy = f.NewReport();
        copy->CopyQueryItems(*r);
        EXPECT_FALSE(copy->Execute());
    }
    EXPECT_EQ(tried, 1);
    auto byCarrier = f.NewReport();
    // The fourth report listed is expected to be "Quotes by Carrier", as the next line asserts; it
    // only shows fewer columns, so it runs.
    ASSERT_TRUE(stored.LoadQuery(stored.ListReports(1, 1).at(3), *byCarrier));
    EXPECT_EQ(byCarrier->Descriptor.Title, "Quotes by Carrier");
    EXPECT_TRUE(byCarrier->Execute()) << byCarrier->LastError();
}

// Definitions and table headers are kept between reports, yet every report sees the files as
// they are when it is made: a definition rewritten in place at the same size right after it
// was read (within the file system's timestamp tick) or long after, and a table replaced by
// one without a column.
TEST_F(LdrDefinitions, EachReportSeesTheFilesAsTheyAreNow) {
    CopyShipped();
    const std::string q = Query.Path() + "/";
    TQuoteFixtureOptions older;
    older.OptionalFields = false;
    // f has the optional columns and old has not. old's Quote.DBF is later copied over f's to
    // remove MK_WRITTEN.
    TReportFixture f(q), old(q, older);
    struct TSeen {
        std::string Title;
        bool Written;
    };
    // A database of its own each time: an open table describes itself, not its file header.
    auto seen = [&f] {
        auto db = TCBDatabase::Make();
        auto r = TReportFactory::CreateReport(f.Folders, db.get(), f.PickLists.get());
        TLdrTable* quote = r->FindTable("", "Quote");
        return TSeen{TReportFixture::FieldOf(*r, "Quote", "LOB")->Title, quote->FindField("MK_WRITTEN") != nullptr};
    };
    const std::string xml = q + "def/Quote.xml";
    EXPECT_EQ(seen().Title, "Line of Business");
    // "Kind" and "Line" have the same length, so the file keeps its size. Only its content and its
    // timestamp, which may not change within one tick, tell the two versions apart.
    Replace(xml, "<Title>Line of Business</Title>", "<Title>Kind of Business</Title>");
    EXPECT_EQ(seen().Title, "Kind of Business");

    // Long enough for every file to count as settled: what is read now may be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(seen().Written);
    Replace(xml, "<Title>Kind of Business</Title>", "<Title>Line of Business</Title>");
    std::string from, to;
    // The table file is found by a name compared in lower case, because the fixture's letter case
    // for Quote.DBF is not fixed here.
    for (const auto& e : std::filesystem::directory_iterator(old.Folders.QuotePath))
        if (LowerCase(e.path().filename().string()) == "quote.dbf") from = e.path().string();
    for (const auto& e : std::filesystem::directory_iterator(f.Folders.QuotePath))
        if (LowerCase(e.path().filename().string()) == "quote.dbf") to = e.path().string();
    ASSERT_FALSE(from.empty() || to.empty());
    // The table is replaced with one that lacks MK_WRITTEN. The next report must read the new
    // header rather than a kept one.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    const TSeen now = seen();
    EXPECT_EQ(now.Title, "Line of Business");
    EXPECT_FALSE(now.Written);
}

// Each case breaks one shipped file, expects an exception whose text holds Message, and restores
// the file. The third case leaves a tag unclosed; its empty Message accepts any error text.
TEST_F(LdrDefinitions, BrokenDefinitionsAreReported) {
    CopyShipped();
    const std::string q = Query.Path() + "/";
    struct Case {
        std::string File, From, To, Message;
    };
    const std::vector<Case> cases = {
        {"def/Quote.xml", "<Picklist>1</Picklist>", "<Picklist>77</Picklist>", "Pick list 77"},
        {"structure.xml", "<RootFolder>", "<Root>", "RootFolder"},
        {"def/Client.xml", "<FieldList>", "<FieldList", ""},
    };
    for (const Case& c : cases) {
        const std::string file = q + c.File;
        const std::string saved = ReadAll(file);
        // structure.xml needs both tags renamed, and Replace changes only the first match; 12 and
        // 13 are the lengths of "<RootFolder>" and "</RootFolder>". For this case, From and To are
        // not used.
        if (c.File == "structure.xml") {
            std::string t = saved;
            t.replace(t.find("<RootFolder>"), 12, "<Root>");
            t.replace(t.find("</RootFolder>"), 13, "</Root>");
            WriteFile(file, t);
        } else {
            Replace(file, c.From, c.To);
        }
        TReportFixture f(q);
        try {
            f.NewReport();
            ADD_FAILURE() << "no error for " << c.File;
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message)) << c.File;
        }
        WriteFile(file, saved);
    }
    // With structure.xml missing, making a report throws ELdrError.
    std::filesystem::remove(q + "structure.xml");
    TReportFixture f(q);
    EXPECT_THROW(f.NewReport(), ELdrError);
}

TEST_F(LdrDefinitions, SortValueListsCompareBySortValue) {
    CopyShipped();
    const std::string q = Query.Path() + "/";
    // List 20 ranks CT as 1, NH as 2 and MA as 3 by its sort values.
    Replace(q + "picklists.xml", "</Picklists>",
            "<Picklist><ID>20</ID><HasSortValues>1</HasSortValues><Items>"
            "<Item><Title>Low</Title><Key>CT</Key><SortValue>1</SortValue></Item>"
            "<Item><Title>Mid</Title><Key>NH</Key><SortValue>2</SortValue></Item>"
            "<Item><Title>High</Title><Key>MA</Key><SortValue>3</SortValue></Item></Items></Picklist></Picklists>");
    // The whole field block is matched, so only Quote State's pick list changes from 2 to 20, not
    // every field that uses list 2.
    Replace(q + "def/Quote.xml",
            "<Title>Quote State</Title>\n    <Search>1</Search>\n    <Output>1</Output>\n    <Sort>1</Sort>\n    "
            "<TotalOnReport>1</TotalOnReport>\n    <Picklist>2</Picklist>",
            "<Title>Quote State</Title>\n    <Search>1</Search>\n    <Output>1</Output>\n    <Sort>1</Sort>\n    "
            "<TotalOnReport>1</TotalOnReport>\n    <Picklist>20</Picklist>");
    TReportFixture f(q);
    {
        auto r = f.NewReport();
        // A list with sort values makes State a range field. PolicyNum is not one, while QuoteID
        // is.
        EXPECT_TRUE(TReportFixture::FieldOf(*r, "Quote", "State")->IsRangeField(*f.PickLists));
        EXPECT_FALSE(TReportFixture::FieldOf(*r, "Quote", "PolicyNum")->IsRangeField(*f.PickLists));
        EXPECT_TRUE(TReportFixture::FieldOf(*r, "Quote", "QuoteID")->IsRangeField(*f.PickLists));
    }
    f.Add("Client.DBF", {{"ClientID", "1"}});
    for (auto [id, st] : {std::pair{"1", "CT"}, {"2", "NH"}, {"3", "MA"}, {"4", "TX"}})
        f.Add("Quote.DBF", {{"QuoteID", id}, {"CustID", "1"}, {"State", st}});
    // Traced: Greater "Mid" (2) leaves MA (3), quote 3. GreaterOrEqual key "NH" gives quotes 2 and
    // 3. FromTo Low..Mid gives quotes 1 and 2. Less "Low" (1) keeps only TX, which counts 0, quote
    // 4. OneOf gives quotes 1 and 3. Contains "M" matches none.
    const std::vector<std::tuple<int, std::vector<std::string>, std::vector<int>>> cases = {
        {lcGreater, {"Mid"}, {3}},                                   // by title
        {lcGreaterOrEqual, {"NH"}, {2, 3}},                          // by key
        {lcFromTo, {"Low", "Mid"}, {1, 2}}, {lcLess, {"Low"}, {4}},  // a code outside the list counts 0
        {lcOneOf, {"Low", "High"}, {1, 3}}, {lcContains, {"M"}, {}},
    };
    for (const auto& [cond, params, expected] : cases) {
        auto r = f.NewReport();
        TReportFixture::AddItem(*r, "Quote", "State", cond, params);
        ASSERT_TRUE(r->Execute()) << r->LastError();
        std::vector<int> ids;
        // The quote's id is read from the match's second entry.
        for (const auto& m : r->Matches()) ids.push_back(m[1].Key);
        EXPECT_EQ(ids, expected) << ConditionName(cond);
    }
}

}  // namespace
