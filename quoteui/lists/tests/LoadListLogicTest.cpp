#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "quoteui/lists/LoadListLogic.h"
#include "tests/TempFolder.h"

namespace {

// Sorts texts the way the list does (stable, by the column's sort type and direction).
std::vector<std::string> Sorted(std::vector<std::string> texts, int sortType, int direction = sdAscending) {
    std::stable_sort(texts.begin(), texts.end(), [&](const std::string& a, const std::string& b) {
        return CompareCells(a, b, sortType, direction) < 0;
    });
    return texts;
}

}  // namespace

TEST(LoadListColumnDefs, ReadsASectionWithDefaultsForMissingKeys) {
    TTestTempFolder tmp("uidef-");
    const std::string file = tmp.Path() + "/UI.Def";
    std::ofstream(file) << "[Application]\nName=x\n"
                           "[ClientList]\nDXColCount=3\nDXColRowCount=2\nDXShowBands=1\n"
                           "DXColName1=LastName\nDXColCaption1=Last Name\nDXColWidth1=100\n"
                           "DXColCaption2=Premium\nDXColAlign2=1\nDXColWidth2=80\nDXColSortType2=2\nDXColSort2=1\n"
                           "DXColCaption3=Saved\nDXColSortType3=1\nDXColResize3=0\nDXBandIndex3=4\n";
    TDXColItemDefs defs;
    TDXColumnLayout layout;
    ReadColumnDefs(file, "clientlist", defs, &layout);  // section names ignore case
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(layout.ColRowCount, 2);
    EXPECT_EQ(layout.BandCount, 1);
    EXPECT_TRUE(layout.ShowBands);
    EXPECT_EQ(defs[0]->Name(), "LastName");
    EXPECT_EQ(defs[0]->Caption(), "Last Name");
    EXPECT_EQ(defs[0]->Width(), 100);
    EXPECT_EQ(defs[0]->SortType(), stString);
    EXPECT_TRUE(defs[0]->AllowResize());
    EXPECT_EQ(defs[1]->Name(), "Col2");  // default name
    EXPECT_EQ(defs[1]->Alignment(), 1);
    EXPECT_EQ(defs[1]->SortType(), stFloat);
    EXPECT_EQ(defs[1]->SortDirection(), sdDescending);
    EXPECT_EQ(defs[2]->Width(), 50);  // default width
    EXPECT_EQ(defs[2]->SortType(), stDate);
    EXPECT_FALSE(defs[2]->AllowResize());
    EXPECT_EQ(defs[2]->BandIndex(), 4);

    TDXColItemDefs none;
    ReadColumnDefs(tmp.Path() + "/Missing.Def", "ClientList", none);
    ReadColumnDefs(file, "NoSuchSection", none);
    EXPECT_TRUE(none.empty());
}

TEST(LoadListColumnDefs, LastColumnTakesTheRestOfTheList) {
    TDXColItemDefs defs;
    for (int w : {100, 80, 50}) {
        defs.push_back(std::make_unique<TDXColItemDef>());
        defs.back()->SetWidth(w);
    }
    EXPECT_EQ(ColumnWidthsFor(defs, 400 - kListWidthReserve), (std::vector<int>{100, 80, 196}));
    EXPECT_EQ(LastColumnWidth(400, 180), 196);
    // A list narrower than its other columns keeps a last column that can still be seen.
    EXPECT_EQ(ColumnWidthsFor(defs, 150), (std::vector<int>{100, 80, kMinLastColumnWidth}));
    EXPECT_EQ(LastColumnWidth(100, 180), kMinLastColumnWidth);
    EXPECT_TRUE(ColumnWidthsFor({}, 400).empty());
}

TEST(LoadListRows, SplitsAtTabsIntoTheListsColumns) {
    struct Case {
        const char* text;
        int columns;
        std::vector<std::string> cells;
    } cases[] = {
        {"Smith\tJohn\t12/01/2020", 3, {"Smith", "John", "12/01/2020"}},
        {"Smith", 3, {"Smith", "", ""}},        // missing fields are empty
        {"Smith\t\tx", 3, {"Smith", "", "x"}},  // empty fields count
        {"a\tb\tc\td", 2, {"a", "b"}},          // fields past the last column are dropped
        {"a\t", 3, {"a", "", ""}},
        {"", 2, {"", ""}},
        {"a\tb", 0, {"a"}},  // a list without columns keeps the caption
    };
    for (const auto& c : cases) EXPECT_EQ(SplitRowText(c.text, c.columns), c.cells) << c.text;
}

TEST(LoadListSorting, MoneyColumnsOrderByAmount) {
    EXPECT_EQ(Sorted({"10", "9.5", "$1,200"}, stFloat), (std::vector<std::string>{"9.5", "10", "$1,200"}));
    // Negative amounts come before zero; texts without a number sort first, in their order.
    EXPECT_EQ(Sorted({"$5.00", "-$7.25", "", "n/a", "(3.00)", "0", "$1,200.50"}, stFloat),
              (std::vector<std::string>{"", "n/a", "-$7.25", "(3.00)", "0", "$5.00", "$1,200.50"}));
    EXPECT_EQ(Sorted({"$5.00", "", "-$7.25", "$1,200.50"}, stFloat, sdDescending),
              (std::vector<std::string>{"$1,200.50", "$5.00", "-$7.25", ""}));
    double v = 0;
    EXPECT_TRUE(CellNumber("$1,234.56", v));
    EXPECT_DOUBLE_EQ(v, 1234.56);
    EXPECT_TRUE(CellNumber("-5", v));
    EXPECT_DOUBLE_EQ(v, -5);
    EXPECT_TRUE(CellNumber("1.2.3", v));  // the first decimal separator only
    EXPECT_DOUBLE_EQ(v, 1.23);
    EXPECT_FALSE(CellNumber("", v));
    EXPECT_FALSE(CellNumber("-", v));
}

TEST(LoadListSorting, DateColumnsOrderByDayNotByText) {
    EXPECT_EQ(Sorted({"12/01/2020", "01/15/2021", "", "02/29/2020", "13/45/2020", "03/01/1999"}, stDate),
              (std::vector<std::string>{"", "13/45/2020", "03/01/1999", "02/29/2020", "12/01/2020", "01/15/2021"}));
    EXPECT_EQ(Sorted({"12/01/2020", "01/15/2021", ""}, stDate, sdDescending),
              (std::vector<std::string>{"01/15/2021", "12/01/2020", ""}));
}

// Names in the locale's order: case aside, an accented letter with its letter (Émile among
// the E's, not after Z); names equal but for case always in one order, whatever the input's.
TEST(LoadListSorting, TextColumnsSortNamesAsPeopleExpect) {
    const std::vector<std::string> expected{"",      "Adams", "Ångström", "baker", "EMILE", "emile", "Émile",
                                            "Evans", "SMITH", "smith",    "zoe",   "Zoë",   "Zola"};
    EXPECT_EQ(Sorted({"smith", "Adams", "Émile", "SMITH", "baker", "", "Zoë", "zoe", "Evans", "Zola", "emile",
                      "Ångström", "EMILE"},
                     stString),
              expected);
    EXPECT_EQ(Sorted({"EMILE", "Zola", "Ångström", "emile", "Evans", "zoe", "Zoë", "", "baker", "SMITH", "Émile",
                      "Adams", "smith"},
                     stString),
              expected);
    EXPECT_EQ(Sorted(expected, stString, sdDescending), std::vector<std::string>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(CompareCells("abc", "abc", stString, sdAscending), 0);
    EXPECT_EQ(CompareCells("a", "b", stString, sdDescending), 1);
    EXPECT_EQ(CompareCells("a", "b", 7, sdAscending), -1);  // an unknown type sorts as text
}

TEST(LoadListSorting, HeaderClicksToggleTheSortColumnAndSwitchColumns) {
    TDXColItemDefs defs;
    for (int dir : {sdAscending, sdAscending, sdDescending}) {
        defs.push_back(std::make_unique<TDXColItemDef>());
        defs.back()->SetSortDirection(static_cast<uint8_t>(dir));
    }
    int col = 0;
    col = SortColumnAfterClick(defs, col, 0);  // column 0 is the sort column after loading
    EXPECT_EQ(col, 0);
    EXPECT_EQ(defs[0]->SortDirection(), sdDescending);
    col = SortColumnAfterClick(defs, col, 1);  // another column: its own stored direction
    EXPECT_EQ(col, 1);
    EXPECT_EQ(defs[1]->SortDirection(), sdAscending);
    col = SortColumnAfterClick(defs, col, 1);
    EXPECT_EQ(defs[1]->SortDirection(), sdDescending);
    col = SortColumnAfterClick(defs, col, 1);
    EXPECT_EQ(defs[1]->SortDirection(), sdAscending);
    col = SortColumnAfterClick(defs, col, 2);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(defs[2]->SortDirection(), sdDescending);
    EXPECT_EQ(defs[0]->SortDirection(), sdDescending);  // a column keeps its direction when left
    EXPECT_EQ(SortColumnAfterClick(defs, col, 5), 2);   // no such column
    EXPECT_EQ(SortColumnAfterClick(defs, col, -1), 2);
}

TEST(LoadListCountLine, NamesTheFilterWhenOneIsSet) {
    EXPECT_EQ(ViewCountText(12, "Last Name", "SMI"), "12 items in current view;     Last Name Filter: SMI");
    EXPECT_EQ(ViewCountText(0, "Last Name", ""), "0 items in current view");
}
