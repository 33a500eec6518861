/*
 * Sorts a tree widget's top-level rows by the text of a clicked column. A header click goes
 * through ColumnClick, which first calls OnColumnClick. It then flips the direction when the same
 * column is clicked again, or resets to ascending for a new column, and finally calls
 * SortByColumn. SortByColumn takes all rows out, orders them with a case-insensitive collator,
 * puts them back and moves the header's sort arrow.
 */
#include "quoteui/controls/ListViewSorted.h"

#include <QCollator>
#include <QHeaderView>

#include <algorithm>

#include "quoteui/controls/KvyForm.h"

TListViewSorted::TListViewSorted(QWidget* Parent) : QTreeWidget(Parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    // Column -1 shows no arrow until the first sort.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int c) { RunGuarded([&] { ColumnClick(c); }); });
}

void TListViewSorted::ColumnClick(int Column) {
    if (OnColumnClick) OnColumnClick(Column);
    if (Column == FLastSortedColumn) {
        FSortAscending = !FSortAscending;
    } else {
        FSortAscending = true;
        FLastSortedColumn = Column;
    }
    SortByColumn(Column);
}

void TListViewSorted::SetSortedColumn(int Column) {
    if (Column < 0 || Column >= columnCount()) return;
    ColumnClick(Column);
}

void TListViewSorted::SortByColumn(int Column) {
    if (Column < 0 || Column >= columnCount()) return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QTreeWidgetItem* current = currentItem();
    // Detaching the rows lets them be reordered as plain pointers; addTopLevelItems puts them back
    // in the new order.
    QList<QTreeWidgetItem*> rows = invisibleRootItem()->takeChildren();
    // A stable sort keeps rows with equal text in their previous order, so the previously sorted
    // column acts as a tie-break.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int c = collator.compare(a->text(Column), b->text(Column));
        return FSortAscending ? c < 0 : c > 0;
    });
    addTopLevelItems(rows);
    // Restores the current row, which detaching the rows can lose.
    if (current) setCurrentItem(current);
    header()->setSortIndicator(Column, FSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}
