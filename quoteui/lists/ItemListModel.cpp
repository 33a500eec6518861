/*
 * The rows of a list and their sorted view. The table model keeps, for each row, the item's
 * address, one text per column split from a tab-separated line, and sort keys built on first use.
 * The proxy sorts rows with those keys and maps between shown rows and source rows. The free
 * functions work on the shown rows: they read and set the selection and walk the rows from last to
 * first while rows may be taken out.
 */
#include "quoteui/lists/ItemListModel.h"

#include <QItemSelectionModel>

#include <algorithm>

#include "foundation/Sortlist.h"

// Used by both data and headerData, so a caption is aligned like its column's texts.
Qt::Alignment CellAlignment(uint8_t Alignment) {
    switch (Alignment) {
        case 1:
            return Qt::AlignRight | Qt::AlignVCenter;
        case 2:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// ---------------------------------------------------------------------------- the rows

TItemListModel::TItemListModel(QObject* Parent) : QAbstractTableModel(Parent) { FColumns.resize(1); }

// The rows are dropped because their cell count belongs to the old columns. With no definitions
// one empty column is kept, so FColumns is never empty and columnCount() - 1 in SetRowText is
// always a valid column.
void TItemListModel::SetColumns(const TDXColItemDefs& Defs) {
    beginResetModel();
    FRows.clear();
    FColumns.clear();
    for (const auto& d : Defs)
        FColumns.push_back({QString::fromStdString(d->Caption()), d->Alignment(), d->SortType()});
    FHasDefs = !FColumns.empty();
    if (FColumns.empty()) FColumns.resize(1);
    endResetModel();
}

// CellText and SortKey index Cells by column, so they rely on SplitRowText giving one text per
// column.
std::vector<QString> TItemListModel::CellsOf(const std::string& Text) const {
    const std::vector<std::string> cells = SplitRowText(Text, static_cast<int>(FColumns.size()));
    std::vector<QString> out;
    out.reserve(cells.size());
    for (const std::string& c : cells) out.push_back(QString::fromStdString(c));
    return out;
}

// A new row has no sort keys; SortKey builds them when the proxy first compares the row.
TListRow TItemListModel::AddRow(TKeyItem* Item, const std::string& Text) {
    const int row = static_cast<int>(FRows.size());
    beginInsertRows(QModelIndex(), row, row);
    FRows.push_back({Item, CellsOf(Text), {}});
    endInsertRows();
    return TListRow(index(row, 0));
}

// An index of another model, or one that no longer fits the rows, is ignored. The cached keys are
// cleared because they came from the old texts, and dataChanged covers the whole row so the
// dynamic proxy can place it again.
void TItemListModel::SetRowText(const QModelIndex& Row, const std::string& Text) {
    if (!Row.isValid() || Row.model() != this || Row.row() >= rowCount()) return;
    TRow& r = FRows[static_cast<size_t>(Row.row())];
    r.Cells = CellsOf(Text);
    r.Keys.clear();
    emit dataChanged(index(Row.row(), 0), index(Row.row(), columnCount() - 1));
}

void TItemListModel::RemoveRow(const QModelIndex& Row) {
    if (!Row.isValid() || Row.model() != this || Row.row() >= rowCount()) return;
    beginRemoveRows(QModelIndex(), Row.row(), Row.row());
    FRows.erase(FRows.begin() + Row.row());
    endRemoveRows();
}

int TItemListModel::RemoveRowsOf(const TKeyItem* Item) {
    return RemoveRowsIf([Item](TKeyItem* I) { return I == Item; });
}

// Walks from the bottom up and removes each run of adjacent matches with one begin/end pair. Rows
// 0 to 5 with matches at 1, 2, 3 and 5: first [5,5] goes, then [1,3], and 4 is returned. Match can
// be asked about the same row twice, so it should have no side effects.
int TItemListModel::RemoveRowsIf(const std::function<bool(TKeyItem*)>& Match) {
    int removed = 0;
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (!Match(FRows[static_cast<size_t>(i)].Item)) continue;
        // Neighbouring matches go in one step.
        int first = i;
        while (first > 0 && Match(FRows[static_cast<size_t>(first - 1)].Item)) --first;
        beginRemoveRows(QModelIndex(), first, i);
        FRows.erase(FRows.begin() + first, FRows.begin() + i + 1);
        endRemoveRows();
        removed += i - first + 1;
        i = first;
    }
    return removed;
}

// An empty model sends no reset, so views are not reset for nothing.
void TItemListModel::Clear() {
    if (FRows.empty()) return;
    beginResetModel();
    FRows.clear();
    endResetModel();
}

TKeyItem* TItemListModel::ItemAt(int Row) const {
    return Row >= 0 && Row < rowCount() ? FRows[static_cast<size_t>(Row)].Item : nullptr;
}

QModelIndex TItemListModel::RowOfItem(const TKeyItem* Item) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Item == Item) return index(static_cast<int>(i), 0);
    return QModelIndex();
}

QString TItemListModel::CellText(int Row, int Column) const {
    if (Row < 0 || Row >= rowCount() || Column < 0 || Column >= columnCount()) return QString();
    return FRows[static_cast<size_t>(Row)].Cells[static_cast<size_t>(Column)];
}

// The caller must pass a row and column in range; nothing is checked here. Keys is mutable so this
// const method can cache a key, and it is resized because SetRowText empties it.
const TCellSortKey& TItemListModel::SortKey(int Row, int Column) const {
    const TRow& r = FRows[static_cast<size_t>(Row)];
    if (r.Keys.size() < FColumns.size()) r.Keys.resize(FColumns.size());
    std::optional<TCellSortKey>& key = r.Keys[static_cast<size_t>(Column)];
    if (!key)
        key = MakeCellSortKey(r.Cells[static_cast<size_t>(Column)].toStdString(),
                              FColumns[static_cast<size_t>(Column)].SortType);
    return *key;
}

// A flat table: any valid parent has no children.
int TItemListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TItemListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TItemListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount() || Index.column() >= columnCount()) return {};
    switch (Role) {
        case Qt::DisplayRole:
            return CellText(Index.row(), Index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(CellAlignment(FColumns[static_cast<size_t>(Index.column())].Alignment));
        default:
            return {};
    }
}

QVariant TItemListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= columnCount()) return {};
    if (Role == Qt::DisplayRole) return FColumns[static_cast<size_t>(Section)].Caption;
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(CellAlignment(FColumns[static_cast<size_t>(Section)].Alignment));
    return {};
}

// ---------------------------------------------------------------------------- the order

TItemListProxy::TItemListProxy(TItemListModel* Rows, QObject* Parent) : QSortFilterProxyModel(Parent), FRows(Rows) {
    setSourceModel(Rows);
    // With dynamic sorting, added or changed rows take their place in the current order straight
    // away.
    setDynamicSortFilter(true);
}

// Only sdDescending sorts descending; any other Direction sorts ascending.
void TItemListProxy::SortBy(int Column, int Direction) {
    if (Column < 0 || Column >= FRows->columnCount()) return;
    sort(Column, Direction == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TItemListProxy::Suspend() { setDynamicSortFilter(false); }

// sortColumn() is -1 until some sort has been asked for, and then nothing is re-sorted.
void TItemListProxy::Resume() {
    setDynamicSortFilter(true);
    if (sortColumn() >= 0) sort(sortColumn(), sortOrder());
}

// Both indexes are source indexes in the same column. Returning true only for strictly less means
// equal keys never swap.
bool TItemListProxy::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
    const int column = Left.column();
    const int sortType = FRows->Column(column).SortType;
    return CompareCellSortKeys(FRows->SortKey(Left.row(), column), FRows->SortKey(Right.row(), column), sortType) < 0;
}

TListRow TItemListProxy::SourceRow(int ViewRow) const {
    if (ViewRow < 0 || ViewRow >= rowCount()) return TListRow();
    return TListRow(mapToSource(index(ViewRow, 0)));
}

// Gives -1 for an index of another model or a row the proxy does not show.
int TItemListProxy::ViewRow(const QModelIndex& SourceRow) const {
    if (!SourceRow.isValid() || SourceRow.model() != FRows) return -1;
    const QModelIndex shown = mapFromSource(FRows->index(SourceRow.row(), 0));
    return shown.isValid() ? shown.row() : -1;
}

int TItemListProxy::ViewRowOfItem(const TKeyItem* Item) const {
    for (int i = 0; i < rowCount(); ++i)
        if (ItemAt(i) == Item) return i;
    return -1;
}

// ---------------------------------------------------------------------------- operations

TListRow SelectedRow(const QItemSelectionModel& Selection, const TItemListProxy& View) {
    // selectedRows gives column 0 of each fully selected row; with single selection there is at
    // most one. It is a proxy index, so it is mapped to the source.
    const QModelIndexList rows = Selection.selectedRows();
    if (rows.isEmpty()) return TListRow();
    return TListRow(View.mapToSource(rows.first()));
}

void SelectViewRow(QItemSelectionModel& Selection, const TItemListProxy& View, int Index) {
    if (Index < 0 || Index >= View.rowCount()) return;
    Selection.setCurrentIndex(View.index(Index, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// All shown rows are taken as persistent source indexes before any Action runs, so removals
// neither shift the walk nor hand over a freed item. Shown A, B, C: the walk takes C, B, A. If
// Action for C removes A, then B is handed over and A is skipped; 2 is returned while the progress
// still runs 1 to 3.
int ForEachRowInViewFromLast(const TItemListProxy& View, IProgress* Progress,
                             const std::function<void(TKeyItem* Item)>& Action) {
    const int count = View.rowCount();
    if (Progress) Progress->SetRange(count);
    std::vector<TListRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = count - 1; i >= 0; --i) rows.push_back(View.SourceRow(i));
    int handed = 0;
    for (int n = 1; n <= count; ++n) {
        if (Progress) Progress->SetPosition(n);
        const TListRow& row = rows[static_cast<size_t>(n - 1)];
        if (!row.isValid()) continue;
        ++handed;
        Action(View.Rows().ItemOf(row));
    }
    return handed;
}
