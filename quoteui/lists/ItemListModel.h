#pragma once
// The rows of the item list forms as a table model, and the one sorting view over it. A row
// shows one item (a client, a quote, a quote of a client): the model keeps the item's
// address and the cell texts the form made for it, never the item itself; the form's lists
// own the items and take an item's rows out of the model (through RemoveRowsOf) before they
// free it. Nothing here needs a widget: the list operations (add, refresh, remove, select,
// sort, walk the rows in view) are tested over a QCoreApplication.
#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Progress.h"
#include "quoteui/lists/LoadListLogic.h"

class QItemSelectionModel;
class TKeyItem;

// A row of a list, as the form hands it round: the source row of the list's model, still
// valid after other rows came or went, invalid once its row is gone.
using TListRow = QPersistentModelIndex;

// How a column's texts are aligned, the one place that decides it (0 left, 1 right,
// 2 centre; anything else left).
Qt::Alignment CellAlignment(uint8_t Alignment);

class TItemListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // What a column needs from its definition.
    struct TColumn {
        QString Caption;
        uint8_t Alignment = 0;
        uint8_t SortType = stString;
    };

    explicit TItemListModel(QObject* Parent = nullptr);

    // Takes the columns of the definitions; every row goes with the old columns. Without
    // definitions the rows still show their first text, in one column without a caption.
    void SetColumns(const TDXColItemDefs& Defs);
    bool HasColumnDefs() const { return FHasDefs; }
    const TColumn& Column(int Index) const { return FColumns[static_cast<size_t>(Index)]; }

    // Appends a row showing Item with the cells of a tab-separated text (as many as there are
    // columns; missing ones empty).
    TListRow AddRow(TKeyItem* Item, const std::string& Text);
    // Replaces a row's cells; the row keeps its item.
    void SetRowText(const QModelIndex& Row, const std::string& Text);
    // Takes out one row, every row showing Item, or every row whose item passes Match.
    // Answers how many went.
    void RemoveRow(const QModelIndex& Row);
    int RemoveRowsOf(const TKeyItem* Item);
    int RemoveRowsIf(const std::function<bool(TKeyItem*)>& Match);
    void Clear();

    TKeyItem* ItemAt(int Row) const;
    TKeyItem* ItemOf(const QModelIndex& Row) const { return Row.isValid() ? ItemAt(Row.row()) : nullptr; }
    // The first row showing Item, or an invalid index.
    QModelIndex RowOfItem(const TKeyItem* Item) const;
    QString CellText(int Row, int Column) const;
    // The comparable form of a cell for its column's sort type (made once per cell).
    const TCellSortKey& SortKey(int Row, int Column) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    struct TRow {
        TKeyItem* Item = nullptr;
        std::vector<QString> Cells;
        mutable std::vector<std::optional<TCellSortKey>> Keys;
    };
    std::vector<QString> CellsOf(const std::string& Text) const;

    std::vector<TColumn> FColumns;
    bool FHasDefs = false;
    std::vector<TRow> FRows;
};

// The order and the rows of a list as the user sees them: sorted by one column with the one
// compare routine of the lists (CompareCellSortKeys: text, date or number by the column's
// sort type), stable, so rows that compare equal keep their order.
class TItemListProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TItemListProxy(TItemListModel* Rows, QObject* Parent = nullptr);

    TItemListModel& Rows() const { return *FRows; }
    // Sorts by Column in Direction (TDXTreeListColumnSort); an unknown column is ignored.
    void SortBy(int Column, int Direction);
    // Holds the order while many rows come in; Resume sorts them all at once.
    void Suspend();
    void Resume();

    // Rows as shown: the count, the source row of a shown row, the shown row of a source row.
    int Count() const { return rowCount(); }
    TListRow SourceRow(int ViewRow) const;
    int ViewRow(const QModelIndex& SourceRow) const;
    TKeyItem* ItemAt(int ViewRow) const { return FRows->ItemOf(SourceRow(ViewRow)); }
    // The shown row of the first row showing Item; -1 when it is not shown.
    int ViewRowOfItem(const TKeyItem* Item) const;

protected:
    bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;

private:
    TItemListModel* FRows;
};

// The selected row of a single-selection list (the source row), invalid when none.
TListRow SelectedRow(const QItemSelectionModel& Selection, const TItemListProxy& View);
// Makes the shown row Index current and the only selected one; out-of-range is ignored.
void SelectViewRow(QItemSelectionModel& Selection, const TItemListProxy& View, int Index);

// Walks the rows in view from the last to the first (n = 1 .. N of the N rows shown when it
// starts): Progress gets the range N first and the position n before each row, then Action
// has the row's item. Action may take rows out of the model (its own and others); a row
// that went before its turn is skipped. Answers how many rows were handed to Action. An
// exception from Action ends the walk; the walk has no stopping point of its own.
int ForEachRowInViewFromLast(const TItemListProxy& View, IProgress* Progress,
                             const std::function<void(TKeyItem* Item)>& Action);
