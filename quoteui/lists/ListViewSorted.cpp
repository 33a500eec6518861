/*
 * A flat, single-selection list view that owns its table model and the sorting proxy in front of
 * it. A delegate pads every cell. Header clicks reach ColumnClick, which picks the direction and
 * calls SortBy. SortBy sorts the proxy, updates the header's indicator and keeps the current row
 * in sight. The row methods translate between shown rows and source rows through the proxy.
 */
#include "quoteui/lists/ListViewSorted.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include "quoteui/controls/kvyForm.h"

namespace {

// Cells keep a margin on both sides, so a right-aligned amount never runs into the text of
// the next column.
class TCellMarginDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Six pixels on each side: sizeHint adds 12 to the width and 4 to the height, so an 80-pixel
    // text asks for 92.
    static constexpr int kMargin = 6;
    // Draws twice: first the background and selection over the full cell with the text removed,
    // then only the text in the narrowed rect, with no brush, focus frame or selection fill, so
    // the inset pass paints no second background.
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QStyleOptionViewItem o(Option);
        initStyleOption(&o, Index);
        // The selection fills the whole cell; only the text moves in.
        QStyleOptionViewItem bg(o);
        bg.text.clear();
        QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &bg, P, o.widget);
        o.rect.adjust(kMargin, 0, -kMargin, 0);
        o.backgroundBrush = Qt::NoBrush;
        o.state &= ~QStyle::State_HasFocus;
        o.showDecorationSelected = false;
        style->drawControl(QStyle::CE_ItemViewItem, &o, P, o.widget);
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize s = QStyledItemDelegate::sizeHint(Option, Index);
        return QSize(s.width() + 2 * kMargin, s.height() + 4);
    }
};

}  // namespace

TListViewSorted::TListViewSorted(QWidget* Parent)
    : QTreeView(Parent), FRows(new TItemListModel(this)), FView(new TItemListProxy(FRows, this)) {
    // The view's model is the proxy, so view and selection indexes are shown positions and must be
    // mapped to reach the rows.
    setModel(FView);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setMouseTracking(true);
    setItemDelegate(new TCellMarginDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    // Column -1 shows no sort arrow until the first sort.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int c) { RunGuarded([&] { ColumnClick(c); }); });
}

// A first click on column 2 sorts ascending, a second click on it descending, and a click on
// column 0 ascending again. OnColumnClick runs before this state changes.
void TListViewSorted::ColumnClick(int Column) {
    if (OnColumnClick) OnColumnClick(Column);
    if (Column == FLastSortedColumn) {
        FSortAscending = !FSortAscending;
    } else {
        FSortAscending = true;
        FLastSortedColumn = Column;
    }
    SortBy(Column, FSortAscending ? sdAscending : sdDescending);
}

// Goes through ColumnClick, so naming the column sorted last turns its direction round.
void TListViewSorted::SetSortedColumn(int Column) {
    if (Column < 0 || Column >= FRows->columnCount()) return;
    ColumnClick(Column);
}

// FLastSortedColumn and FSortAscending are left as they are, so the next header click still
// decides its direction from the last click.
void TListViewSorted::SortBy(int Column, int Direction) {
    if (Column < 0 || Column >= FRows->columnCount()) return;
    FView->SortBy(Column, Direction);
    header()->setSortIndicator(Column, Direction == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // The current row keeps its item but moves with the new order, so it is scrolled back into
    // view.
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

QString TListViewSorted::CellText(int ViewRow, int Column) const {
    const TListRow row = FView->SourceRow(ViewRow);
    return row.isValid() ? FRows->CellText(row.row(), Column) : QString();
}

TListRow TListViewSorted::SelectedRow() const { return ::SelectedRow(*selectionModel(), *FView); }

void TListViewSorted::SelectRow(int ViewRow) {
    if (ViewRow < 0 || ViewRow >= FView->rowCount()) return;
    SelectViewRow(*selectionModel(), *FView, ViewRow);
    scrollTo(FView->index(ViewRow, 0));
}

// A row the proxy does not show maps to -1, which SelectRow ignores.
void TListViewSorted::SelectSourceRow(const QModelIndex& Row) { SelectRow(FView->ViewRow(Row)); }
