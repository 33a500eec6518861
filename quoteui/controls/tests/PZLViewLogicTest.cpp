/*
 * Tests for the list model behind the list view and for the blink rhythm, run with gtest. Rows are
 * tab-separated strings. A compare callback that the test installs decides the order; without one,
 * the tests expect the model not to sort. The tests cover how sorting follows each column's
 * allowed directions and carries objects, selection and focus along with the rows. They also cover
 * how the sort column follows its column through column edits, how the selection modes,
 * navigation, scrolling and row height behave, and how the blinker runs its fixed number of ticks.
 */
#include <gtest/gtest.h>

#include "quoteui/controls/PZLViewLogic.h"
#include "quoteui/controls/kvyBlinkerLogic.h"

namespace {

// Collects the row texts in display order so a whole ordering can be compared in one assertion.
std::vector<std::string> Rows(const TPZListModel& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.Count(); ++i) out.push_back(m.Row(i).FItem);
    return out;
}

// The owner's compare: the tab fields of the column in byte order.
void CompareByField(TPZListModel& m) {
    // Captures m by reference, so the model must outlive every sort that calls this compare; the
    // result is negative, zero or positive as std::string::compare gives it.
    m.OnCompareItems = [&m](int a, int b, int column) {
        return TabField(m.Row(a).FItem, column).compare(TabField(m.Row(b).FItem, column));
    };
}

// Three columns that differ only in what sorting they allow: both directions, only descending,
// none.
TPZListModel ThreeColumns() {
    TPZListModel m;
    m.AddColumn("Name", caLeft, true, csBoth, 100);
    m.AddColumn("Only Down", caLeft, true, csDescending, 60);
    m.AddColumn("No Sort", caRight, false, csNone, 60);
    return m;
}

}  // namespace

TEST(PZListModel, SortCriteriaFollowWhatEachColumnAllows) {
    TPZListModel m = ThreeColumns();
    CompareByField(m);
    int objs[3];
    m.Add("b\t2\tz", &objs[0]);
    m.Add("c\t1\tx", &objs[1]);
    m.Add("a\t3\ty", &objs[2]);
    // Makes "c" focused and selected, so the sort below can show that focus and selection follow
    // the row rather than the index.
    m.Select(1, TPZSelectMode::Plain);  // "c" is current

    EXPECT_TRUE(m.SetSortCriteria(true, 0, sdPZAscending));
    EXPECT_EQ(Rows(m), (std::vector<std::string>{"a\t3\ty", "b\t2\tz", "c\t1\tx"}));
    EXPECT_EQ(m.Object(0), &objs[2]);  // objects travel with their rows
    // "c" moves from index 1 to 2 when column 0 is sorted a, b, c.
    EXPECT_EQ(m.FocusIndex(), 2);      // so does the current row
    EXPECT_TRUE(m.Row(2).FSelected);

    // A column that allows only descending sorts descending even when ascending is asked.
    EXPECT_TRUE(m.SetSortCriteria(true, 1, sdPZAscending));
    EXPECT_EQ(m.SortedColumn(), 1);
    EXPECT_EQ(m.SortedDirection(), sdPZDescending);
    // Column 1 holds 2, 1, 3; descending byte order puts "3" first, so row "a" leads.
    EXPECT_EQ(Rows(m).front(), "a\t3\ty");

    // A column without sorting never becomes the sort column; invalid columns are ignored.
    EXPECT_FALSE(m.SetSortCriteria(true, 2, sdPZDescending));
    EXPECT_EQ(m.SortedColumn(), 1);
    EXPECT_FALSE(m.SetSortCriteria(true, 9, sdPZDescending));
    // Clicking the unsortable header is refused just like SetSortCriteria on it.
    EXPECT_FALSE(m.HeaderClick(2));

    // Adding a row turns the sort mark off until the list is sorted again.
    m.Add("d\t9\tw");
    EXPECT_FALSE(m.Sorted());
    // Column 1 is already the sort column, so a click would flip it, but it allows only descending
    // and stays descending; "9" is then the largest field.
    EXPECT_TRUE(m.HeaderClick(1));
    EXPECT_TRUE(m.Sorted());
    EXPECT_EQ(Rows(m).front(), "d\t9\tw");

    TPZListModel empty;
    EXPECT_FALSE(empty.SetSortCriteria(true, 0, sdPZAscending));  // no columns: nothing happens

    // Without its owner's compare a list does not sort.
    TPZListModel plain = ThreeColumns();
    plain.Add("b");
    plain.Add("a");
    // The model has columns and rows but no OnCompareItems, so both the click and the direct
    // request leave the rows unsorted.
    EXPECT_FALSE(plain.HeaderClick(0));
    plain.SetSortCriteria(true, 0, sdPZAscending);
    EXPECT_FALSE(plain.Sorted());
    EXPECT_EQ(Rows(plain), (std::vector<std::string>{"b", "a"}));
}

TEST(PZListModel, HeaderClicksFlipTheDirectionOfTheSortedColumn) {
    TPZListModel m;
    CompareByField(m);
    m.AddColumn("A", caLeft, true, csBoth, 50);
    m.AddColumn("B", caLeft, true, csBoth, 50);
    for (const char* r : {"2\tb", "1\tc", "3\ta"}) m.Add(r);
    m.HeaderClick(0);
    EXPECT_EQ(Rows(m).front(), "1\tc");
    m.HeaderClick(0);
    EXPECT_EQ(m.SortedDirection(), sdPZDescending);
    EXPECT_EQ(Rows(m).front(), "3\ta");
    // Column 1 holds b, c, a; sorted descending, "c" comes first, which is row "1\tc".
    m.HeaderClick(1);  // another column keeps the current direction
    EXPECT_EQ(m.SortedDirection(), sdPZDescending);
    EXPECT_EQ(Rows(m).front(), "1\tc");

    // A compare supplied by the owner decides the order (here: larger numbers first).
    m.OnCompareItems = [&m](int a, int b, int) {
        // Subtracting b from a reverses the order, so an ascending request yields 3, 2, 1.
        return std::stoi(TabField(m.Row(b).FItem, 0)) - std::stoi(TabField(m.Row(a).FItem, 0));
    };
    int swaps = 0;
    // Counts the swaps reported while sorting, which shows that the owner is told of each row
    // exchange.
    m.OnSwapItems = [&](int, int) { ++swaps; };
    m.SetSortCriteria(true, 0, sdPZAscending);
    EXPECT_EQ(Rows(m), (std::vector<std::string>{"3\ta", "2\tb", "1\tc"}));
    EXPECT_GT(swaps, 0);
}

TEST(PZListModel, QuickSortOrdersLargeListsAndKeepsObjects) {
    TPZListModel m;
    CompareByField(m);
    m.AddColumn("N", caLeft, true, csBoth, 50);
    std::vector<int> keys;
    // 7919 mod 1000 is 919, which is coprime to 1000, so the 500 keys are distinct values from 0
    // to 999.
    for (int i = 0; i < 500; ++i) keys.push_back((i * 7919) % 1000);
    for (int k : keys) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d", k);
        // Stores k+1 so that key 0 still gives a non-null object; the check below subtracts 1
        // again.
        m.Add(buf, reinterpret_cast<void*>(static_cast<intptr_t>(k + 1)));
    }
    m.SetSortCriteria(true, 0, sdPZAscending);
    // Zero-padded to four digits, so byte order of the texts equals numeric order.
    for (int i = 1; i < m.Count(); ++i) ASSERT_LE(m.Row(i - 1).FItem, m.Row(i).FItem);
    for (int i = 0; i < m.Count(); ++i)
        ASSERT_EQ(reinterpret_cast<intptr_t>(m.Object(i)) - 1, std::stoi(m.Row(i).FItem));
}

TEST(PZListModel, ColumnChangesKeepTheSortOnTheSameColumnName) {
    TPZListModel m = ThreeColumns();
    // The sort column is "Only Down"; the asserts below track it by name through each column edit.
    m.SetSortCriteria(true, 1, sdPZDescending);
    m.InsertColumn(0, "First", caLeft, true, csBoth, 10);
    // Inserting at 0 shifts it from 1 to 2; moving 2 to 0 brings it to 0; exchanging 0 and 3 sends
    // it to 3.
    EXPECT_EQ(m.SortedColumn(), 2);
    m.MoveColumn(2, 0);
    EXPECT_EQ(m.SortedColumn(), 0);
    m.ExchangeColumns(0, 3);
    EXPECT_EQ(m.SortedColumn(), 3);
    m.DeleteColumn(3);  // the sort column goes: column 0
    EXPECT_EQ(m.SortedColumn(), 0);
    // The columns are now "No Sort", "First", "Name", so a lowercase lookup finding index 0 shows
    // the name match ignores case.
    EXPECT_EQ(m.IndexOfColumn("no sort"), 0);
    EXPECT_EQ(m.IndexOfColumn("missing"), -1);
    m.SetColumnWidth(0, 3);  // never below 16
    EXPECT_EQ(m.Columns()[0].FWidth, kPZMinColumnWidth);
    m.ClearColumns();
    EXPECT_EQ(m.SortedColumn(), 0);
    EXPECT_EQ(m.SortedDirection(), sdPZAscending);
}

TEST(PZListModel, SelectionModes) {
    TPZListModel m;
    m.AddColumn("A", caLeft, true, csBoth, 50);
    for (int i = 0; i < 6; ++i) m.Add(std::to_string(i));
    EXPECT_TRUE(m.Select(2, TPZSelectMode::Plain));
    EXPECT_FALSE(m.Select(2, TPZSelectMode::Plain));  // already the current, selected row
    // Without multi-select every request is a plain one.
    EXPECT_TRUE(m.Select(4, TPZSelectMode::Range));
    EXPECT_EQ(m.SelectedCount(), 1);

    m.SetOptions(m.Options() | loMultiSelect);
    m.Select(1, TPZSelectMode::Plain);
    m.Select(3, TPZSelectMode::Range);
    // Plain on 1 sets the anchor, so Range to 3 selects rows 1, 2 and 3.
    EXPECT_EQ(m.SelectedCount(), 3);
    m.Select(5, TPZSelectMode::FocusOnly);
    EXPECT_EQ(m.FocusIndex(), 5);
    EXPECT_EQ(m.SelectedCount(), 3);
    m.Select(5, TPZSelectMode::Toggle);
    EXPECT_EQ(m.SelectedCount(), 4);
    m.Select(2, TPZSelectMode::Toggle);
    EXPECT_FALSE(m.Row(2).FSelected);
    EXPECT_EQ(m.GroupStart(), 2);
    // The toggle of row 2 made it the anchor, so the range 0 to 2 replaces the selection with
    // three rows.
    m.Select(0, TPZSelectMode::Range);  // from the new anchor
    EXPECT_EQ(m.SelectedCount(), 3);
    EXPECT_TRUE(m.Select(-1, TPZSelectMode::Plain));
    EXPECT_EQ(m.SelectedCount(), 0);
    EXPECT_EQ(m.FocusIndex(), -1);
    EXPECT_FALSE(m.Select(6, TPZSelectMode::Plain));  // out of range: ignored

    m.Select(4, TPZSelectMode::Plain);
    // From row 4 of 6 with a page of 3: Down and PageDown stop at the last row 5, PageUp gives
    // 4-3=1, and Home gives 0.
    EXPECT_EQ(m.NavTarget(TPZNavKey::Down, 3), 5);
    EXPECT_EQ(m.NavTarget(TPZNavKey::PageDown, 3), 5);
    EXPECT_EQ(m.NavTarget(TPZNavKey::PageUp, 3), 1);
    EXPECT_EQ(m.NavTarget(TPZNavKey::Home, 3), 0);
    m.Delete(4);  // the row after the deleted one becomes current
    EXPECT_EQ(m.FocusIndex(), 4);
    EXPECT_EQ(m.Row(4).FItem, "5");
    m.Clear();
    EXPECT_EQ(m.FocusIndex(), -1);
    EXPECT_EQ(m.NavTarget(TPZNavKey::End, 3), -1);
}

TEST(PZListModel, TopRowAndRowHeight) {
    EXPECT_EQ(PZItemHeight(13), 21);
    EXPECT_EQ(PZItemHeight(0), 1);

    TPZListModel m;
    m.AddColumn("A", caLeft, true, csBoth, 50);
    for (int i = 0; i < 20; ++i) m.Add("x");
    // With 5 visible rows, row 15 is brought to the bottom: top = 15-5+1 = 11.
    m.MakeVisible(15, 5);
    EXPECT_EQ(m.TopItem(), 11);
    m.MakeVisible(3, 5);
    EXPECT_EQ(m.TopItem(), 3);
    // The top is clamped to Count - visible = 20-5 = 15.
    m.SetTopItem(99, 5);
    EXPECT_EQ(m.TopItem(), 15);
    EXPECT_EQ(TabField("a\tb", 1), "b");
    // A field index past the last tab yields an empty string.
    EXPECT_EQ(TabField("a\tb", 2), "");
}

TEST(BlinkRhythm, ShowsTheFrameOnOddTicksAndStopsAfterTheLast) {
    TBlinkRhythm r;
    std::vector<int> shown;
    bool visible = false;
    int ticks = 0;
    // Tick returns false once the rhythm is done; that final call leaves visible false and the
    // count at 0.
    while (r.Tick(visible)) {
        ++ticks;
        shown.push_back(visible ? 1 : 0);
    }
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_FALSE(visible);
    EXPECT_EQ(r.Count(), 0);
}
