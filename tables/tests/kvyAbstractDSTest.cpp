/*
 * Tests for a table-backed data source (TkvyCBDataSource) and a keyed item collection (TDBItems),
 * each run against a Pairs table built fresh in a per-test temporary folder. Source() and Items()
 * wire record hooks that copy TRow members to and from table fields; the source does this through
 * WriteField/ReadField, the collection directly through its table. Every test calls MakePairs
 * before building a source or collection, because both name the table file by folder and name. The
 * tests cover how search values are shaped to an index's key expression, typed reads and writes,
 * key assignment, filters, and the exact text of each error.
 */
#include "tables/kvyAbstractDS.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;
using ::testing::HasSubstr;

namespace {

// Both sets of hooks cast every TKeyItem they receive to TRow, so each item handed to a source or
// collection in these tests must be a TRow.
struct TRow : TKeyItem {
    int32_t A = 0;
    int32_t B = 0;
    std::string Name;
};

class DataSourceTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<TCBDatabase> db = TCBDatabase::Make();

    // Pairs(Key N10, A N10, B N2, Name C10, Rate N8.2, Born D, Flag L, Memo M, Ratio F10.3)
    void MakePairs() {
        // The tags cover a composite STR key (AB), a bare numeric field (ATag), a character field
        // (NameTag) and a tag with a quoted literal (Odd), which is only used to provoke the
        // splitter error in FindQueryErrors.
        MakeTable(
            *db, dir.path(), "Pairs.dbf",
            {{"Key", 'N', 10, 0},
             {"A", 'N', 10, 0},
             {"B", 'N', 2, 0},
             {"Name", 'C', 10, 0},
             {"Rate", 'N', 8, 2},
             {"Born", 'D', 8, 0},
             {"Flag", 'L', 1, 0},
             {"Memo", 'M', 10, 0},
             {"Ratio", 'F', 10, 3}},
            {{"KeyTag", "Key"}, {"AB", "STR(A,10)+STR(B,2)"}, {"NameTag", "Name"}, {"ATag", "A"}, {"Odd", "Name+'X'"}});
    }

    std::unique_ptr<TkvyCBDataSource> Source() {
        auto s = std::make_unique<TkvyCBDataSource>(db.get(), dir.path(), "Pairs.dbf");
        // The hooks capture the raw source pointer, so they stay valid only while the returned
        // unique_ptr keeps the source alive.
        s->SetOnSetRecord([src = s.get()](TKeyItem* i) {
            auto* r = static_cast<TRow*>(i);
            src->WriteField("Key", r->Key());
            src->WriteField("A", r->A);
            src->WriteField("B", r->B);
            src->WriteField("Name", r->Name);
        });
        // Name is trimmed because a C10 field reads back padded with blanks, e.g. 42 written to
        // Name reads as "42        ".
        s->SetOnGetRecord([src = s.get()](TKeyItem* i) {
            auto* r = static_cast<TRow*>(i);
            r->SetKey(ValueAsInteger(src->ReadField("Key")));
            r->A = ValueAsInteger(src->ReadField("A"));
            r->B = ValueAsInteger(src->ReadField("B"));
            r->Name = Trim(ValueAsText(src->ReadField("Name")));
        });
        return s;
    }

    void AddRow(TkvyCBDataSource& s, int key, int a, int b, const std::string& name) {
        TRow r;
        r.SetKey(key);
        r.A = a;
        r.B = b;
        r.Name = name;
        s.Add(&r);
    }
};

TEST_F(DataSourceTest, FindQueryShapesEachValueByItsField) {
    MakePairs();
    auto s = Source();
    s->Open();
    AddRow(*s, 1, 5, 2, "FIVE-TWO");
    AddRow(*s, 2, 52, 0, "FIFTY-TWO");
    AddRow(*s, 3, 5, 12, "FIVE-12");
    TRow r;
    s->SetIndexName("AB");
    // AB's key is STR(A,10)+STR(B,2), so 5 becomes "         5" and 2 becomes " 2". In the next
    // search, the string "5" is padded to the same width as the number would be.
    ASSERT_TRUE(s->FindQuery({5, 2}));  // nine blanks, "5", a blank, "2"
    s->LoadCurrentDBRow(&r);
    EXPECT_EQ(r.Name, "FIVE-TWO");
    ASSERT_TRUE(s->FindQuery({std::string("5"), 12}));
    s->LoadCurrentDBRow(&r);
    EXPECT_EQ(r.Name, "FIVE-12");
    // Only STR(A,10) is built, "        52". This prefix matches row key 2, so the search succeeds
    // without a B value.
    EXPECT_TRUE(s->FindQuery({52}));  // fewer values than fields: a prefix
    s->SetIndexName("ATag");          // the bare numeric field: padded on the left
    ASSERT_TRUE(s->FindQuery({52}));
    s->LoadCurrentDBRow(&r);
    EXPECT_EQ(r.Name, "FIFTY-TWO");
    s->SetIndexName("NameTag");  // a character field: padded on the right
    ASSERT_TRUE(s->FindQuery({std::string("FIVE-12")}));
    EXPECT_FALSE(s->FindQuery({std::string("NOBODY")}));
}

TEST_F(DataSourceTest, FindQueryErrors) {
    MakePairs();
    auto s = Source();
    s->Open();
    struct Case {
        std::string index;
        TkvySearchValues values;
        std::string message;
    };
    // Messages are compared whole. They show the tag name in upper case (ATAG, ODD) and number
    // search values from 1.
    const std::vector<Case> cases = {
        {"", {1}, "Unrecognized index tag name, <NONE SPECIFIED>, on FindQuery"},
        {"NoSuch", {1}, "Unrecognized index tag name, NoSuch, on FindQuery"},
        {"ATag", {1, 2}, "More search values (2) than indexed fields (1) for Index Tag ATAG on FindQuery"},
        {"AB", {1, 2.5}, "Search Value 2 is an invalid type on FindQuery"},
        {"AB", {true}, "Search Value 1 is an invalid type on FindQuery"},
        {"AB", {TkvyDate{3}}, "Search Value 1 is an invalid type on FindQuery"},
        // A quoted literal that the splitter takes for a field name.
        {"Odd",
         {std::string("A"), std::string("X")},
         "Index tag ODD uses X, which is not a field of table Pairs.dbf, on FindQuery"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        s->SetIndexName(c.index);
        try {
            s->FindQuery(c.values);
            FAIL();
        } catch (const ECBDBError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// STR pads on the left to its width, and a value wider than the width is kept whole. SUBSTR(A,1,4)
// pads to its length of 4. Any other routine, such as DTOS, throws.
TEST(TagExpressionRoutine, PadsToTheWidthOfTheRoutine) {
    EXPECT_EQ(ApplyTagExpressionRoutine("STR(A,10)", "123"), "       123");
    EXPECT_EQ(ApplyTagExpressionRoutine("str(A, 3)", "12345"), "12345");
    EXPECT_EQ(ApplyTagExpressionRoutine("SUBSTR(A,1,4)", "7"), "   7");
    try {
        ApplyTagExpressionRoutine("DTOS(A)", "1");
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "unknown tag expression routine (DTOS(A))");
    }
}

TEST_F(DataSourceTest, ReadAndWriteFieldByType) {
    MakePairs();
    auto s = Source();
    s->Open();
    s->AppendRow();
    // Values may cross types on write: the integer 42 is stored as text in the character field
    // Name, and "17" is parsed into the numeric field A. Text that is not a number, such as "abc",
    // raises EConvertError.
    s->WriteField("Rate", 12.75);
    s->WriteField("Born", TkvyDate{EncodeDate(2023, 12, 31)});
    s->WriteField("Flag", true);
    s->WriteField("Memo", std::string("memo é"));
    s->WriteField("Ratio", 2.5);
    s->WriteField("Name", 42);
    s->WriteField("A", std::string("17"));
    s->Table().UnlockRecord();
    EXPECT_EQ(s->ReadField("Rate"), TkvyValue(int32_t{12}));  // the integer value, not a fraction
    EXPECT_EQ(s->ReadField("Born"), TkvyValue(TkvyDate{EncodeDate(2023, 12, 31)}));
    EXPECT_EQ(s->ReadField("Flag"), TkvyValue(true));
    EXPECT_EQ(s->ReadField("Memo"), TkvyValue(std::string("memo é")));
    EXPECT_EQ(s->ReadField("Ratio"), TkvyValue(2.5));
    EXPECT_EQ(s->ReadField("Name"), TkvyValue(std::string("42        ")));
    EXPECT_EQ(s->ReadField("A"), TkvyValue(int32_t{17}));
    EXPECT_DOUBLE_EQ(s->Table().GetFloatField("Rate"), 12.75);

    try {
        s->ReadField("Nope");
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "Read of unrecognized field name, Nope, in table Pairs.dbf");
    }
    try {
        s->WriteField("Nope", 1);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "Write of unrecognized field name, Nope, in table Pairs.dbf");
    }
    EXPECT_THROW(s->WriteField("A", std::string("abc")), EConvertError);
}

TEST_F(DataSourceTest, AddUpdateDeleteAndSelectFilter) {
    MakePairs();
    auto s = Source();
    s->Open();
    AddRow(*s, 1, 10, 1, "ONE");
    AddRow(*s, 2, 20, 2, "TWO");
    AddRow(*s, 3, 20, 3, "THREE");
    // Keys 1 to 3 exist, so the next key from KeyTag is 4. AddWithNewKey also stores that key in r
    // and returns it.
    EXPECT_EQ(s->GetNewKey("Key", "KeyTag"), 4);
    TRow r;
    EXPECT_EQ(s->AddWithNewKey(&r, "Key", "KeyTag"), 4);
    EXPECT_EQ(r.Key(), 4);

    r.SetKey(2);
    r.A = 20;
    r.B = 2;
    r.Name = "DEUX";
    s->SetIndexName("KeyTag");
    // Update locates the row by values on the current index. Key 99 matches no row, so the table
    // is left as it is and nothing is thrown.
    s->Update(&r, {2});
    s->Update(&r, {99});  // absent: nothing
    s->Delete({3});
    EXPECT_EQ(s->RowCount(), 4);  // marked, not packed

    TGenericFilter f;
    f.SetDBIndex("ATag");
    f.SetSeekString("20");
    std::vector<std::string> names;
    // SetSelectFilter moves to the first match and NextBySelectFilter to each later one. Deleted
    // rows are still visited, so they are skipped by hand. With ATag and seek "20", rows 2 and 3
    // match; row 3 is deleted, leaving only DEUX.
    for (bool ok = s->SetSelectFilter(f); ok; ok = s->NextBySelectFilter(f)) {
        if (s->RowMarkedDeleted()) continue;
        s->LoadCurrentDBRow(&r);
        names.push_back(r.Name);
    }
    EXPECT_EQ(names, std::vector<std::string>({"DEUX"}));
    TGenericFilter all;
    int rows = 0;
    // A filter with no index or seek visits every row, including the deleted one, so the count is
    // 4.
    for (bool ok = s->SetSelectFilter(all); ok; ok = s->NextBySelectFilter(all)) ++rows;
    EXPECT_EQ(rows, 4);

    // Pack drops the row marked deleted, and the source stays open afterwards.
    s->Pack();
    EXPECT_EQ(s->RowCount(), 3);
    EXPECT_TRUE(s->IsOpen());
}

// With no hooks assigned, each operation that needs one throws. The message names the class and
// the missing method.
TEST_F(DataSourceTest, UnassignedOperationsNameTheClass) {
    MakePairs();
    TkvyCBDataSource s(db.get(), dir.path(), "Pairs.dbf");
    s.Open();
    s.AppendRow();
    TRow r;
    try {
        s.LoadCurrentDBRow(&r);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "TkvyCBDataSource.GetRecord method not assigned on call");
    }
    EXPECT_THROW(s.PerformAction(1, nullptr), ECBDBError);
    EXPECT_THROW(s.CreateRowItemObject(), ECBDBError);
}

class DBItemsTest : public DataSourceTest {
protected:
    std::unique_ptr<TDBItems> Items() {
        auto items = std::make_unique<TDBItems>(db.get(), dir.path(), "Pairs.dbf");
        TDBItems* p = items.get();
        items->SetItemType(&CreateKeyItem<TRow>);
        // These hooks write and read only Key and Name, through the collection's table rather than
        // through the source's field calls.
        items->SetOnSetRecord([p](TKeyItem* i) {
            p->Table()->SetIntegerField(i->Key(), "Key");
            p->Table()->SetStringField(static_cast<TRow*>(i)->Name, "Name");
        });
        items->SetOnGetRecord([p](TKeyItem* i) {
            i->SetKey(p->Table()->GetIntegerField("Key"));
            static_cast<TRow*>(i)->Name = Trim(p->Table()->GetStringField("Name"));
        });
        return items;
    }
};

// A free key is kept (7). A taken key is replaced by the next free one (7 becomes 8). An item with
// no key set gets the next after the highest (9).
TEST_F(DBItemsTest, AddKeepsFreeKeysAndReplacesTakenOnes) {
    MakePairs();
    auto items = Items();
    TRow a, b, c;
    a.SetKey(7);
    a.Name = "A";
    items->Add(&a);
    EXPECT_EQ(a.Key(), 7);
    b.SetKey(7);
    b.Name = "B";
    items->Add(&b);
    EXPECT_EQ(b.Key(), 8);
    c.Name = "C";
    items->Add(&c);
    EXPECT_EQ(c.Key(), 9);

    TRow ghost;
    ghost.SetKey(50);
    ghost.Name = "GHOST";
    items->Update(&ghost);  // not in the table: nothing, no error
    b.Name = "BEE";
    items->Update(&b);

    items->Load();
    ASSERT_EQ(items->List().Count(), 3);
    EXPECT_EQ(static_cast<TRow*>(items->List().GetByKey(8))->Name, "BEE");
    int pos = 0;
    // The loaded list holds keys 7, 8 and 9 in that order, so key 9 is at position 2.
    EXPECT_TRUE(items->FindInList(9, pos));
    EXPECT_EQ(pos, 2);

    items->Remove(8);
    EXPECT_EQ(items->List().Count(), 2);
    // After 8 is removed, query "9" in KeyTag order loads just the row with key 9.
    items->SetQueryString("9");
    items->SetQueryOrder("KeyTag");
    items->Load();
    ASSERT_EQ(items->List().Count(), 1);
    EXPECT_EQ(items->List().GetByIndex(0)->Key(), 9);
}

// With no key field set, Update, Remove and GetKey throw and FindByKey returns false. Without
// hooks, Add and NewItemObject throw, naming the missing method.
TEST_F(DBItemsTest, NoKeyFieldAndUnassignedHooks) {
    MakePairs();
    TDBItems items(db.get(), dir.path(), "Pairs.dbf");
    items.SetNoKeyField(true);
    TRow r;
    try {
        items.Update(&r);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "TDBItems.Update invoked when table has no KEY field");
    }
    EXPECT_THROW(items.Remove(1), ECBDBError);
    EXPECT_THROW(items.GetKey(), ECBDBError);
    EXPECT_FALSE(items.FindByKey(1));
    try {
        items.Add(&r);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "TDBItems.SetRecord method not assigned on call");
    }
    try {
        items.NewItemObject();
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "TDBItems.CreateItemObject method not assigned on call");
    }
}

// Changing the data path reopens the table in the new folder and keeps it open. Changing the table
// name leaves it closed. After Close, FindByKey throws rather than returning false.
TEST_F(DBItemsTest, ResetPathKeepsOpenState) {
    MakePairs();
    std::filesystem::create_directory(dir.file("other"));
    MakeTable(*db, dir.path() + "other/", "Pairs.dbf", {{"Key", 'N', 10, 0}}, {{"KeyTag", "Key"}});
    auto items = Items();
    items->Open();
    items->ResetDataPath(dir.path() + "other/");
    EXPECT_TRUE(items->IsOpen());
    EXPECT_EQ(items->Table()->Path(), dir.path() + "other/");
    items->ResetTableName("Pairs.dbf");
    EXPECT_FALSE(items->IsOpen());
    items->Close();
    EXPECT_THROW(items->FindByKey(1), ECBDBError);
}

}  // namespace
