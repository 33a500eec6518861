#pragma once
// A report-style list view that sorts itself by the column whose header the user clicks.
#include <QTreeWidget>

#include <functional>

class TListViewSorted : public QTreeWidget {
    Q_OBJECT

public:
    explicit TListViewSorted(QWidget* Parent = nullptr);

    int SortedColumn() const { return FLastSortedColumn; }
    // Acts as a click on that column's header; a negative or unknown column is ignored.
    void SetSortedColumn(int Column);
    bool SortAscending() const { return FSortAscending; }
    void SetSortAscending(bool Value) { FSortAscending = Value; }
    bool SortAtShow() const { return FSortAtShow; }
    void SetSortAtShow(bool Value) { FSortAtShow = Value; }

    // Runs before the list sorts itself on a header click.
    std::function<void(int Column)> OnColumnClick;

    // Sorts the rows by the column, in the current direction (letter case ignored, the
    // locale's order).
    void SortByColumn(int Column);

private:
    void ColumnClick(int Column);

    bool FSortAscending = true;
    int FLastSortedColumn = -1;
    bool FSortAtShow = false;
};
