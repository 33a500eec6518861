// Column maps: each member kind meets each column type it may be kept in, as an independent
// dBASE reader (python3-dbfread) sees the row; optional columns a table lacks are passed
// over, and a map that names a column wrongly fails when it is bound.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TablesTestUtil.h"
#include "foundation/GenRoutines.h"
#include "tables/ColumnMap.h"

namespace {

using namespace tablestest;
using namespace SchemaBuild;

struct TRow {
    int32_t Count = 0;
    int32_t CountText = 0;
    int32_t CountFlag = 0;
    bool FlagNumber = false;
    bool Flag = false;
    double Amount = 0;
    double Day = 0;
    std::string DayText;
    std::string Text;
    std::string Padded;
    std::string Memo;
    int32_t Later = 77;
};

constexpr TSchemaField kFields[] = {
    N("COUNT", 10), C("COUNTTEXT", 10), L("COUNTFLAG"), N("FLAGNUM", 2), L("FLAG"), N("AMOUNT", 12, 2),
    D("DAY"),       D("DAYTEXT"),       C("TEXT", 20),  C("PADDED", 20), M("MEMO"), Opt(N("LATER", 10)),
};
constexpr TTableLayout kLayout{"Mapped.dbf", kFields, {}};

const TColumnMap<TRow>& RowColumns() {
    static const TColumnMap<TRow> map(kLayout, {
                                                   Col<&TRow::Count>("COUNT"),
                                                   Col<&TRow::CountText>("CountText"),
                                                   Col<&TRow::CountFlag>("COUNTFLAG"),
                                                   Col<&TRow::FlagNumber>("FLAGNUM"),
                                                   Col<&TRow::Flag>("FLAG"),
                                                   Col<&TRow::Amount>("AMOUNT"),
                                                   Col<&TRow::Day>("DAY"),
                                                   Col<&TRow::DayText>("DAYTEXT"),
                                                   Col<&TRow::Text>("TEXT"),
                                                   Col<&TRow::Padded>("PADDED", TTextRead::TrimRight),
                                                   Col<&TRow::Memo>("MEMO", TTextRead::AsStored),
                                                   Col<&TRow::Later>("LATER"),
                                               });
    return map;
}

// The table of the layout as an older agency has it: without its optional column.
TCBTable* MakeMappedTable(TCBDatabase& DB, const TempDir& Dir) {
    std::vector<FieldDef> fields;
    for (const TSchemaField& f : kLayout.Fields)
        if (!f.Optional) fields.push_back({f.Name, f.Type, f.Width, f.Decimals});
    TCBTable* t = MakeTable(DB, Dir.path(), kLayout.FileName, fields, {});
    t->Open();
    return t;
}

TEST(ColumnMap, EachMemberKindMeetsEachColumnTypeItFits) {
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* t = MakeMappedTable(*db, dir);
    TRow in;
    in.Count = -42;
    in.CountText = 314;
    in.CountFlag = 5;  // any number but 0 is true
    in.FlagNumber = true;
    in.Flag = true;
    in.Amount = 1234.5;
    in.Day = EncodeDate(2024, 2, 29);
    in.DayText = "12/31/1999";
    in.Text = "  both ends  ";
    in.Padded = "  kept";
    in.Memo = "  line one\r\nline two ";
    in.Later = 9;  // no column for it in this table: not written
    ASSERT_TRUE(t->AppendRecord());
    RowColumns().Write(*t, in);
    t->Flush();
    t->UnlockRecord();
    t->Close();

    EXPECT_EQ(
        RunPython(dir,
                  "from dbfread import DBF\n"
                  "r = list(DBF('" +
                      dir.file(kLayout.FileName) +
                      "'))[0]\n"
                      "print(sorted(r.items()))\n"),
        "[('AMOUNT', 1234.5), ('COUNT', -42), ('COUNTFLAG', True), ('COUNTTEXT', '314'), "
        "('DAY', datetime.date(2024, 2, 29)), ('DAYTEXT', datetime.date(1999, 12, 31)), ('FLAG', True), "
        "('FLAGNUM', 1), ('MEMO', '  line one\\r\\nline two '), ('PADDED', '  kept'), ('TEXT', '  both ends')]\n");

    t->Open();
    t->First();
    TRow back;
    RowColumns().Read(*t, back);
    EXPECT_EQ(back.Count, -42);
    EXPECT_EQ(back.CountText, 314);
    EXPECT_EQ(back.CountFlag, 1);
    EXPECT_TRUE(back.FlagNumber);
    EXPECT_TRUE(back.Flag);
    EXPECT_DOUBLE_EQ(back.Amount, 1234.5);
    EXPECT_DOUBLE_EQ(back.Day, in.Day);
    EXPECT_EQ(back.DayText, "12/31/1999");
    EXPECT_EQ(back.Text, "both ends");
    EXPECT_EQ(back.Padded, "  kept");
    EXPECT_EQ(back.Memo, in.Memo);
    EXPECT_EQ(back.Later, 77) << "a column the table lacks leaves its member alone";
}

// A required column the open table lacks fails as any field access does, instead of being
// passed over like an optional one.
TEST(ColumnMap, ARequiredColumnTheTableLacksFails) {
    constexpr TSchemaField fields[] = {N("COUNT", 10), N("LATER", 10)};
    const TColumnMap<TRow> map(TTableLayout{"Mapped.dbf", fields, {}}, {Col<&TRow::Later>("LATER")});
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* t = MakeMappedTable(*db, dir);
    ASSERT_TRUE(t->AppendRecord());
    TRow row;
    EXPECT_THROW(map.Write(*t, row), ECBDBError);
    EXPECT_THROW(map.Read(*t, row), ECBDBError);
    t->UnlockRecord();
}

// A map that names a column its layout lacks, or a member its column cannot hold, fails when
// it is bound instead of reading or writing a wrong column; names ignore case.
TEST(ColumnMap, BindingRefusesColumnsTheLayoutCannotHold) {
    EXPECT_THROW(TColumnMap<TRow>(kLayout, {Col<&TRow::Text>("NOPE")}), std::logic_error);
    EXPECT_THROW(TColumnMap<TRow>(kLayout, {Col<&TRow::Text>("COUNT")}), std::logic_error);
    EXPECT_THROW(TColumnMap<TRow>(kLayout, {Col<&TRow::Flag>("DAY")}), std::logic_error);
    EXPECT_NO_THROW(TColumnMap<TRow>(kLayout, {Col<&TRow::Text>("text")}));
}

}  // namespace
