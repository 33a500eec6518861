// The rows of the list forms without a widget: the one compare routine and the alignment of
// every column, rows kept in order as they come, change and go, the selection when its row
// goes, and the walk over the rows in view that the mass deletion makes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "foundation/Sortlist.h"
#include "quoteui/lists/ItemListModel.h"

namespace {

void CoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "quoteui_lists_model_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

struct TRowItem : TKeyItem {
    explicit TRowItem(int32_t Id, int32_t Owner = 0) : TKeyItem(Id), OwnerID(Owner) {}
    int32_t OwnerID;
};

// Name, premium (a number column, right-aligned), saved (a date column, centred, stored
// descending), as the client list's and the browser's definitions give them.
TDXColItemDefs ThreeColumns() {
    TDXColItemDefs defs;
    auto add = [&](const char* Caption, uint8_t Align, uint8_t SortType) {
        auto d = std::make_unique<TDXColItemDef>();
        d->SetCaption(Caption);
        d->SetAlignment(Align);
        d->SetSortType(SortType);
        defs.push_back(std::move(d));
    };
    add("Name", 0, stString);
    add("Premium", 1, stFloat);
    add("Saved", 2, stDate);
    return defs;
}

class ItemListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreApplication();
        Rows.SetColumns(ThreeColumns());
        const char* texts[] = {"Smith\t$1,200.00\t03/15/2021", "adams\t9.50\t12/01/2020", "Baker\t\t",
                               "Jones\t10\t02/29/2020", "SMYTHE\t(3.00)\t11/30/2021"};
        for (int i = 0; i < 5; ++i) {
            Items.push_back(std::make_unique<TRowItem>(i + 1, i % 2));
            Rows.AddRow(Items.back().get(), texts[i]);
        }
    }
    std::vector<std::string> Column(int c) const {
        std::vector<std::string> out;
        for (int i = 0; i < View.rowCount(); ++i) out.push_back(View.data(View.index(i, c)).toString().toStdString());
        return out;
    }
    int32_t IdAt(int ViewRow) const { return View.ItemAt(ViewRow)->Key(); }

    TItemListModel Rows;
    TItemListProxy View{&Rows};
    std::vector<std::unique_ptr<TRowItem>> Items;
};

}  // namespace

TEST_F(ItemListModelTest, OneCompareRoutineSortsTextNumbersAndDatesAndAlignsEachColumn) {
    struct TCase {
        int Column;
        int Direction;
        std::vector<std::string> Expected;
    };
    const TCase cases[] = {
        {0, sdAscending, {"adams", "Baker", "Jones", "Smith", "SMYTHE"}},  // letter case ignored
        {0, sdDescending, {"SMYTHE", "Smith", "Jones", "Baker", "adams"}},
        {1, sdAscending, {"", "(3.00)", "9.50", "10", "$1,200.00"}},  // blanks first, then by amount
        {2, sdDescending, {"11/30/2021", "03/15/2021", "12/01/2020", "02/29/2020", ""}},
    };
    for (const TCase& c : cases) {
        View.SortBy(c.Column, c.Direction);
        EXPECT_EQ(Column(c.Column), c.Expected) << "column " << c.Column;
    }
    View.SortBy(7, sdAscending);  // an unknown column changes nothing
    EXPECT_EQ(View.sortColumn(), 2);

    const Qt::Alignment expected[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    for (int c = 0; c < 3; ++c) {
        const auto cell = View.data(View.index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
        const auto head = View.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(cell, expected[c] | Qt::AlignVCenter) << c;
        EXPECT_EQ(head, cell) << c;
    }
    EXPECT_EQ(View.headerData(1, Qt::Horizontal).toString(), "Premium");
}

TEST_F(ItemListModelTest, RowsKeepTheSortOrderAsTheyComeChangeAndGoAndEqualRowsKeepTheirOrder) {
    View.SortBy(0, sdAscending);
    TRowItem late(9);
    Rows.AddRow(&late, "Carter\t1\t01/01/2020");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"adams", "Baker", "Carter", "Jones", "Smith", "SMYTHE"}));

    // Refreshing a row's text moves it to where its new text sorts; it keeps its item.
    Rows.SetRowText(Rows.RowOfItem(&late), "Zed\t1\t01/01/2020");
    EXPECT_EQ(IdAt(5), 9);

    // Rows added while the order is held come in unsorted and are sorted once, stable.
    View.Suspend();
    TRowItem a(10), b(11);
    Rows.AddRow(&a, "Same\t\t");
    Rows.AddRow(&b, "Same\t\t");
    View.Resume();
    EXPECT_EQ(IdAt(3), 10);  // adams, Baker, Jones, Same, Same, Smith ...
    EXPECT_EQ(IdAt(4), 11);
    View.SortBy(0, sdDescending);
    EXPECT_EQ(Column(0)[0], "Zed");
    EXPECT_EQ(View.ViewRowOfItem(&a) + 1, View.ViewRowOfItem(&b)) << "equal rows keep their order";

    EXPECT_EQ(Rows.RemoveRowsIf([&](TKeyItem* I) { return I == &a || I == &b || I == &late; }), 3);
    EXPECT_EQ(View.rowCount(), 5);
}

TEST_F(ItemListModelTest, TakingOutTheRowsOfASelectedItemLeavesNoRowNamingIt) {
    QItemSelectionModel selection(&View);
    View.SortBy(0, sdAscending);
    TRowItem* jones = Items[3].get();
    const int shown = View.ViewRowOfItem(jones);
    SelectViewRow(selection, View, shown);
    const TListRow row = SelectedRow(selection, View);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(Rows.ItemOf(row), jones);

    // A second row showing the same item (as a client's quote rows do) goes with it.
    Rows.AddRow(jones, "Jones\t11\t");
    EXPECT_EQ(Rows.RemoveRowsOf(jones), 2);
    Items.erase(Items.begin() + 3);  // only now may the item go

    EXPECT_FALSE(row.isValid()) << "the held row is gone, not dangling";
    EXPECT_FALSE(SelectedRow(selection, View).isValid());
    EXPECT_EQ(View.ViewRowOfItem(jones), -1);
    EXPECT_FALSE(Rows.RowOfItem(jones).isValid());
    for (int i = 0; i < View.rowCount(); ++i) EXPECT_NE(View.ItemAt(i), jones);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"adams", "Baker", "Smith", "SMYTHE"}));

    SelectViewRow(selection, View, 9);  // out of range: nothing
    EXPECT_FALSE(SelectedRow(selection, View).isValid());
    Rows.RemoveRow(QModelIndex());  // no row: nothing
    EXPECT_EQ(View.rowCount(), 4);
}

// The mass deletion over the rows in view, as the browser makes it: every row from the last
// shown to the first, the deleted quote's row taken out as it goes; deleting one quote may
// take other rows with it (a client's), which are then skipped.
TEST_F(ItemListModelTest, DeleteAllInViewWalksTheShownRowsFromTheLastWithoutAWidget) {
    View.SortBy(0, sdAscending);  // adams(2), Baker(3), Jones(4), Smith(1), SMYTHE(5)
    std::map<int32_t, bool> stored;
    for (const auto& i : Items) stored[i->Key()] = true;
    std::vector<std::pair<int, int>> progress;
    std::vector<int32_t> deleted;
    const auto deleteQuote = [&](TKeyItem* Item) {
        const int32_t id = Item->Key();
        stored.erase(id);
        deleted.push_back(id);
        Rows.RemoveRowsOf(Item);
        // Deleting Jones's quote takes adams's row too (as a client deletion would).
        if (id == 4) Rows.RemoveRowsOf(Items[1].get());
    };
    // Each row reported as (n, the rows in view).
    struct TRecorder : TSilentProgress {
        std::vector<std::pair<int, int>>* Seen = nullptr;
        void SetPosition(int Done) override {
            TSilentProgress::SetPosition(Done);
            Seen->emplace_back(Done, Max());
        }
    } recorder;
    recorder.Seen = &progress;
    const int handed = ForEachRowInViewFromLast(View, &recorder, deleteQuote);
    EXPECT_EQ(handed, 4);
    EXPECT_EQ(deleted, (std::vector<int32_t>{5, 1, 4, 3}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    EXPECT_EQ(stored.size(), 1u);  // adams's went with Jones's rows, not through a deletion
    EXPECT_EQ(View.rowCount(), 0);

    // An error ends the walk: what was not reached stays listed.
    TRowItem x(20), y(21), z(22);
    for (TRowItem* i : {&x, &y, &z}) Rows.AddRow(i, "Row\t\t");
    EXPECT_THROW(ForEachRowInViewFromLast(View, nullptr,
                                          [&](TKeyItem* Item) {
                                              if (Item == &y) throw std::runtime_error("locked");
                                              Rows.RemoveRowsOf(Item);
                                          }),
                 std::runtime_error);
    EXPECT_EQ(View.rowCount(), 2);
    EXPECT_EQ(ForEachRowInViewFromLast(View, nullptr, [](TKeyItem*) {}), 2);
}
