#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include <memory>

#include "foundation/Sortlist.h"
#include "quoteui/lists/ListViewSorted.h"
#include "tests/support/FormDriver.h"

// The sorted list over its rows' model: header clicks sort with the lists' one compare
// routine (a number column by amount), turn the direction round on the same column, and the
// selected row stays selected as the rows move.
TEST(ListViewSorted, HeaderClicksSortByTheColumnTypeAndKeepTheSelection) {
    FormTestApplication();
    TListViewSorted t;
    TDXColItemDefs defs;
    for (auto [caption, type] : {std::pair{"Name", stString}, {"Amount", stFloat}}) {
        defs.push_back(std::make_unique<TDXColItemDef>());
        defs.back()->SetCaption(caption);
        defs.back()->SetSortType(type);
        defs.back()->SetAlignment(type == stFloat ? 1 : 0);
    }
    t.Rows().SetColumns(defs);
    TKeyItem beta(1), alpha(2), gamma(3);
    t.Rows().AddRow(&beta, "beta\t10");
    t.Rows().AddRow(&alpha, "Alpha\t9");
    t.Rows().AddRow(&gamma, "gamma\t100");
    t.resize(300, 200);
    t.show();
    std::vector<int> clicked;
    t.OnColumnClick = [&](int c) { clicked.push_back(c); };
    const auto column = [&](int c) {
        std::vector<std::string> out;
        for (int i = 0; i < t.RowCount(); ++i) out.push_back(t.CellText(i, c).toStdString());
        return out;
    };
    const auto clickHeader = [&](int c) {
        QHeaderView* h = t.header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + 5, h->height() / 2));
    };
    t.SelectRow(0);  // beta

    clickHeader(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"Alpha", "beta", "gamma"}));  // letter case ignored
    clickHeader(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    EXPECT_FALSE(t.SortAscending());
    clickHeader(1);  // another column sorts ascending, by amount
    EXPECT_EQ(column(1), (std::vector<std::string>{"9", "10", "100"}));
    EXPECT_EQ(t.SortedColumn(), 1);
    EXPECT_EQ(t.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(clicked, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(t.Rows().ItemOf(t.SelectedRow()), &beta) << "the selection followed its row";
    EXPECT_EQ(t.CurrentViewRow(), 1);
    EXPECT_EQ(t.model()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    t.SetSortedColumn(1);  // acts as a click
    EXPECT_EQ(column(1), (std::vector<std::string>{"100", "10", "9"}));
    t.SetSortedColumn(-1);
    t.SetSortedColumn(5);
    EXPECT_EQ(t.SortedColumn(), 1);
    EXPECT_EQ(clicked.size(), 4u);
}
