#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "quoteui/controls/Listtype.h"
#include "tests/support/FormDriver.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> Rows(TPZCustomListView& v) {
    std::vector<std::string> out;
    for (int i = 0; i < v.Items().Count(); ++i) out.push_back(v.Items().Strings(i));
    return out;
}

QPoint RowPoint(TPZCustomListView& v, int row) {
    return QPoint(10, v.HeaderHeight() + row * v.ItemHeight() + v.ItemHeight() / 2);
}

}  // namespace

TEST(PZListView, HeaderSortsResizesAndRowsSelect) {
    FormTestApplication();
    TPZListView v;
    v.AddColumn("Name", caLeft, true, csBoth, 120);
    v.AddColumn("Fixed", caRight, true, csNone, 80);
    for (const char* r : {"Carter\t3", "adams\t1", "Baker\t2"}) v.Items().Add(r);
    // The owner's compare (here the byte order of the column's texts).
    v.OnCompareItems = [&v](int a, int b, int column) {
        return TabField(v.Items().Strings(a), column).compare(TabField(v.Items().Strings(b), column));
    };
    v.resize(400, 200);
    v.show();
    QWidget* vp = v.viewport();
    int headerClicks = 0, clicks = 0, dbl = 0;
    v.OnHeaderClick = [&] { ++headerClicks; };
    v.OnClick = [&] { ++clicks; };
    v.OnDblClick = [&] { ++dbl; };

    const QPoint nameHeader(20, v.HeaderHeight() / 2);
    QTest::mouseClick(vp, Qt::LeftButton, {}, nameHeader);
    EXPECT_EQ(Rows(v), (std::vector<std::string>{"Baker\t2", "Carter\t3", "adams\t1"}));
    QTest::mouseClick(vp, Qt::LeftButton, {}, nameHeader);
    EXPECT_EQ(v.SortedDirection(), sdPZDescending);
    EXPECT_EQ(headerClicks, 2);
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(150, v.HeaderHeight() / 2));  // a column that does not sort
    EXPECT_EQ(headerClicks, 2);
    EXPECT_EQ(v.SortedColumn(), 0);

    // Dragging the right edge of the first column far to the left stops at 16 pixels.
    const int edge = v.ColumnWidth(0) - 2;
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(edge, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(edge - 300, 5), QPointF(), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(edge - 300, 5));
    EXPECT_EQ(v.ColumnWidth(0), kPZMinColumnWidth);
    v.AutoSizeColumn(0, true);
    EXPECT_GT(v.ColumnWidth(0), v.fontMetrics().horizontalAdvance("Carter"));

    v.SetOptions(v.Options() | loHorzLines | loVertLines);
    {
        // Every column's text is drawn in the text colour, also after the grid lines.
        const QImage shot = TFormDriver::Screenshot(v.viewport(), "PZListView");
        const QRect cell(v.ColumnWidth(0) + 1, v.HeaderHeight(), v.ColumnWidth(1), v.ItemHeight() * 3);
        int dark = 0;
        for (int y = cell.top(); y < cell.bottom(); ++y)
            for (int x = cell.left(); x < cell.right(); ++x) dark += qGray(shot.pixel(x, y)) < 90 ? 1 : 0;
        EXPECT_GT(dark, 10);
    }
    QTest::mouseClick(vp, Qt::LeftButton, {}, RowPoint(v, 1));
    EXPECT_EQ(v.ItemIndex(), 1);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(v.ItemIndex(), 2);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(&v, Qt::Key_Down);  // already the last row: nothing changes
    EXPECT_EQ(clicks, 2);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, RowPoint(v, 0));
    EXPECT_EQ(dbl, 1);
    v.SetItemIndex(7);  // ignored
    EXPECT_EQ(v.Model().SelectedCount(), 1);

    // Adding a row turns the sort mark off; painting a narrow cell must not fail.
    v.Items().Add("Zed\t9");
    EXPECT_FALSE(v.Sorted());
    v.SetColumnWidth(0, 20);
    const QImage shot = v.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(TypeSearchList, TypedTextSelectsTheFirstMatchingRow) {
    FormTestApplication();
    std::chrono::milliseconds now{50000};
    TKVYListViewTypeSearch v;
    v.SetClock([&] { return now; });
    v.AddColumn("Name");
    std::vector<std::unique_ptr<TKeyItem>> owned;
    for (const char* r : {"Adams", "Smart", "Smith", "Stone", "Brown"}) v.Items().AddObject(r, new TKeyItem(7));
    v.resize(300, 200);
    v.show();
    int clicks = 0;
    v.OnClick = [&] { ++clicks; };

    QTest::keyClick(&v, Qt::Key_S, Qt::NoModifier);
    EXPECT_EQ(v.ItemIndex(), 1);
    now += 1500ms;
    QTest::keyClick(&v, Qt::Key_M);
    now += 500ms;
    QTest::keyClick(&v, Qt::Key_I);
    EXPECT_EQ(v.ItemIndex(), 2);  // "SMI"
    EXPECT_EQ(v.RunningString(), "smi");
    now += 2500ms;  // a pause: a new search
    QTest::keyClick(&v, Qt::Key_B);
    EXPECT_EQ(v.ItemIndex(), 4);
    EXPECT_GE(clicks, 3);

    // Keys that type nothing clear the text; keys of the numeric pad type nothing either.
    QTest::keyClick(&v, Qt::Key_Insert);
    EXPECT_EQ(v.RunningString(), "");
    QKeyEvent pad(QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier, "1");
    QApplication::sendEvent(&v, &pad);
    EXPECT_EQ(v.RunningString(), "");
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
    QApplication::sendEvent(&v, &shifted);
    EXPECT_EQ(v.RunningString(), "A");
    EXPECT_EQ(v.ItemIndex(), 0);

    EXPECT_EQ(static_cast<TKeyItem*>(v.GetActiveObject())->Key(), 7);
    v.DestroyObjects();  // frees every row's object (clean under the sanitizer)
    EXPECT_EQ(v.GetActiveObject(), nullptr);

    TKVYListViewTypeSearch empty;
    empty.SetClock([&] { return now; });
    empty.AddColumn("Name");
    QTest::keyClick(&empty, Qt::Key_A);  // nothing to scan
    EXPECT_EQ(empty.ItemIndex(), -1);
}
