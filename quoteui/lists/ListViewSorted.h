#pragma once
#include <QTreeView>

#include <functional>

#include "quoteui/lists/ItemListModel.h"

// A report-style list over a table of rows (TItemListModel) in the order of the lists' one
// compare routine (TItemListProxy). A click on a column header sorts by that column: the
// column sorted last turns its direction round, another column sorts ascending. Rows are
// added and taken out through Rows(); the view keeps only positions.
class TListViewSorted : public QTreeView {
    Q_OBJECT

public:
    explicit TListViewSorted(QWidget* Parent = nullptr);

    TItemListModel& Rows() const { return *FRows; }
    TItemListProxy& View() const { return *FView; }

    int SortedColumn() const { return FLastSortedColumn; }
    // Acts as a click on that column's header; a negative or unknown column is ignored.
    void SetSortedColumn(int Column);
    bool SortAscending() const { return FSortAscending; }
    void SetSortAscending(bool Value) { FSortAscending = Value; }
    bool SortAtShow() const { return FSortAtShow; }
    void SetSortAtShow(bool Value) { FSortAtShow = Value; }
    // Runs before the list sorts itself on a header click.
    std::function<void(int Column)> OnColumnClick;
    // Sorts the rows by the column in the direction (TDXTreeListColumnSort); the header shows it.
    void SortBy(int Column, int Direction);

    // The rows as shown.
    int RowCount() const { return FView->rowCount(); }
    TListRow RowAt(int ViewRow) const { return FView->SourceRow(ViewRow); }
    QString CellText(int ViewRow, int Column) const;
    TKeyItem* ItemAt(int ViewRow) const { return FView->ItemAt(ViewRow); }
    // The selected row (a source row), invalid when none.
    TListRow SelectedRow() const;
    // Makes the shown row current and selected and scrolls it into view; out-of-range is ignored.
    void SelectRow(int ViewRow);
    void SelectSourceRow(const QModelIndex& Row);
    int CurrentViewRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

protected:
    // A header click: sorts as described above. The list forms sort by their column
    // definitions instead.
    virtual void ColumnClick(int Column);

private:
    TItemListModel* FRows;
    TItemListProxy* FView;
    bool FSortAscending = true;
    int FLastSortedColumn = -1;
    bool FSortAtShow = false;
};
