/*
 * Implements an owner-drawn multi-column list on a scroll area, with a header that sorts and
 * resizes columns. TPZStrings is a string-list face over the view's TPZListModel: each change goes
 * to the model and then asks the view to recompute the scroll bars and repaint, or repaints only
 * the changed row. Painting runs through a list of draw parts, called once per cell. Mouse and key
 * events turn into model selection calls. BeginUpdate/EndUpdate pairs hold back that work until
 * the outermost EndUpdate.
 */
#include "quoteui/controls/PZLView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

#include "quoteui/controls/kvyForm.h"

namespace {
// Space between a caption and each side of its cell; GetWidth adds it twice.
constexpr int kTextMargin = 6;
// A press within this many pixels of a resizable column's right edge starts a resize instead of a
// sort.
constexpr int kEdgeZone = 8;
// Pixels per horizontal scroll step, used for the scroll bar arrows and for the Left/Right keys.
constexpr int kHorzStep = 8;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A caption drawn single-line, vertically centred, 6 pixels in from both sides, cut with
// "..." when too wide.
void DrawCaption(QPainter& P, const QRect& Cell, const QString& Text, TPZColumnAlignment Align) {
    // A 12-pixel-wide cell leaves 0 pixels after both margins, so nothing is drawn in it.
    const QRect r = Cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
    if (r.width() <= 0) return;
    const QString shown = P.fontMetrics().elidedText(Text, Qt::ElideRight, r.width());
    P.drawText(r, Qt::AlignVCenter | Qt::TextSingleLine | (Align == caLeft ? Qt::AlignLeft : Qt::AlignRight), shown);
}
}  // namespace

int PZTextWidth(const QFont& Font, const std::string& Text) {
    // Rounds the fractional advance up so a width built from it is never narrower than the text,
    // e.g. 40.2 becomes 41.
    return static_cast<int>(std::ceil(QFontMetricsF(Font).horizontalAdvance(Q(Text))));
}

// ------------------------------------------------------------------------ draw parts

void TLVLabelPart::Draw(QPainter& P, int Index, int Column, TPZDrawItemState State, QRect& Rect) {
    const TPZListModel& m = FOwner->Model();
    const TPZColumnItem& col = m.Columns()[static_cast<size_t>(Column)];
    // A selected row gets the highlight fill and pen. Other rows keep the pen PaintRows set, which
    // OnSetFont may have changed.
    if (State & diSelected) {
        P.fillRect(Rect, FOwner->palette().color(QPalette::Highlight));
        P.setPen(FOwner->palette().color(QPalette::HighlightedText));
    }
    // Takes the cell text from the row's single string with TabField, by column.
    DrawCaption(P, Rect, Q(TabField(m.Row(Index).FItem, Column)), col.FAlignment);
}

int TLVLabelPart::GetWidth(int Index, int Column) {
    // Measured with the view's font, not with any font OnSetFont picks for the row.
    return PZTextWidth(FOwner->font(), TabField(FOwner->Model().Row(Index).FItem, Column)) + 2 * kTextMargin;
}

// ------------------------------------------------------------------------ rows

int TPZStrings::Count() const { return FView.Model().Count(); }
std::string TPZStrings::Strings(int Index) const {
    // Out-of-range indices give an empty string without reaching the model.
    return Index >= 0 && Index < Count() ? FView.Model().Row(Index).FItem : std::string();
}
void* TPZStrings::Objects(int Index) const { return FView.Model().Object(Index); }
int TPZStrings::Add(const std::string& S) { return AddObject(S, nullptr); }
int TPZStrings::AddObject(const std::string& S, void* Object) {
    const int i = FView.Model().Add(S, Object);
    // Each change to the rows recomputes the scroll bars and repaints, unless it happens inside
    // BeginUpdate/EndUpdate.
    FView.ContentChanged();
    return i;
}
void TPZStrings::Insert(int Index, const std::string& S) {
    FView.Model().Insert(Index, S);
    FView.ContentChanged();
}
void TPZStrings::Delete(int Index) {
    FView.Model().Delete(Index);
    FView.ContentChanged();
}
void TPZStrings::Clear() {
    FView.Model().Clear();
    FView.ContentChanged();
}
void TPZStrings::Exchange(int Index1, int Index2) {
    FView.Model().Exchange(Index1, Index2);
    FView.ContentChanged();
}
void TPZStrings::SetString(int Index, const std::string& S) {
    FView.Model().SetText(Index, S);
    // A text change keeps the row count, so only that row's rectangle is repainted.
    FView.InvalidateItem(Index);
}
void TPZStrings::SetObject(int Index, void* Object) { FView.Model().SetObject(Index, Object); }
bool TPZStrings::Selected(int Index) const {
    return Index >= 0 && Index < Count() && FView.Model().Row(Index).FSelected;
}
void TPZStrings::SetSelected(int Index, bool Value) {
    FView.Model().SetSelected(Index, Value);
    FView.InvalidateItem(Index);
}
void TPZStrings::SelectAll() {
    FView.Model().SelectAll();
    // Selecting or deselecting all rows can change any visible row, so the whole viewport is
    // repainted.
    FView.viewport()->update();
}
void TPZStrings::DeselectAll() {
    FView.Model().DeselectAll();
    FView.viewport()->update();
}

// ------------------------------------------------------------------------ the list

TPZCustomListView::TPZCustomListView(QWidget* Parent) : QAbstractScrollArea(Parent), FItems(*this) {
    // Adds the default draw part, which paints each cell's text; AutoSizeColumn and PaintRows go
    // through every part in this list.
    FDrawParts.push_back(std::make_unique<TLVLabelPart>(this));
    FHeaderColor = palette().color(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    // PaintRows fills every row and the area below the rows, so Qt's own background erase is not
    // needed.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // no background erase of its own
    // Row height follows the font until SetItemHeight fixes it; changeEvent checks which case
    // applies.
    FItemHeight = PZItemHeight(fontMetrics().height());
    // The handler is read at each swap, so OnSwapItems may be assigned after construction.
    FModel.OnSwapItems = [this](int a, int b) {
        if (OnSwapItems) OnSwapItems(a, b);
    };
}

TPZCustomListView::~TPZCustomListView() = default;

int TPZCustomListView::AddColumn(const std::string& Name, TPZColumnAlignment Alignment, bool AllowResize,
                                 TPZColumnSort AllowSort, int Width) {
    const int i = FModel.AddColumn(Name, Alignment, AllowResize, AllowSort, Width);
    ContentChanged();
    return i;
}

void TPZCustomListView::ClearColumns() {
    FModel.ClearColumns();
    ContentChanged();
}

void TPZCustomListView::SetColumnWidth(int Column, int Width) {
    FModel.SetColumnWidth(Column, Width);
    ContentChanged();
}

int TPZCustomListView::ColumnWidth(int Column) const {
    return Column >= 0 && Column < static_cast<int>(FModel.Columns().size())
               ? FModel.Columns()[static_cast<size_t>(Column)].FWidth
               : 0;
}

void TPZCustomListView::SetItemIndex(int Index) {
    // -1 is passed to the model as no row; any other index outside the rows is ignored.
    if (Index < -1 || Index >= FModel.Count()) return;
    FModel.Select(Index, TPZSelectMode::Plain);
    FModel.MakeVisible(Index, ItemsShown());
    UpdateScrollBars();
    viewport()->update();
}

void TPZCustomListView::SetTopItem(int Index) {
    FModel.SetTopItem(Index, ItemsShown());
    UpdateScrollBars();
    viewport()->update();
}

int TPZCustomListView::ItemsShown() const {
    // Counts whole rows below the header, never fewer than 1. For example, a 200-pixel viewport
    // with an 18-pixel header and 16-pixel rows gives 182/16 = 11.
    return std::max(1, (viewport()->height() - HeaderHeight()) / std::max(1, FItemHeight));
}

void TPZCustomListView::SetOptions(TPZListViewOptions Value) {
    FModel.SetOptions(Value);
    ContentChanged();
}

void TPZCustomListView::SetSortCriteria(bool ASorted, int AColumn, TPZListViewSortedDir ADirection) {
    // The comparison is copied into the model on each call, so a handler set later is still used;
    // without one the model gets an empty comparer.
    FModel.OnCompareItems = OnCompareItems ? TPZCompareRows(OnCompareItems) : TPZCompareRows();
    // Repaints only when the model returns true.
    if (FModel.SetSortCriteria(ASorted, AColumn, ADirection)) viewport()->update();
}

void TPZCustomListView::SetItemHeight(int Value) {
    // A height below 1 becomes 1. The flag keeps later font changes from resetting it.
    FItemHeight = std::max(1, Value);
    FItemHeightSet = true;
    ContentChanged();
}

void TPZCustomListView::SetHeaderColor(const QColor& Value) {
    FHeaderColor = Value;
    viewport()->update();
}

void TPZCustomListView::BeginUpdate() {
    // Calls nest: only the first disables painting, and only the matching last EndUpdate enables
    // it again.
    if (FUpdateCount++ == 0) viewport()->setUpdatesEnabled(false);
}

void TPZCustomListView::EndUpdate() {
    // An unmatched EndUpdate does nothing, so the count never goes below zero.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) {
        viewport()->setUpdatesEnabled(true);
        // ContentChanged held back every refresh while the count was above zero; this call does
        // that work once.
        ContentChanged();
    }
}

void TPZCustomListView::ContentChanged() {
    if (FUpdateCount > 0) return;
    UpdateScrollBars();
    viewport()->update();
}

int TPZCustomListView::TriangleSize() const {
    // Ascent minus descent, made odd so the triangle has a centre pixel, and at least 3; e.g. 11 -
    // 3 = 8 becomes 7.
    int s = fontMetrics().ascent() - fontMetrics().descent();
    if (s % 2 == 0) --s;
    return std::max(3, s);
}

void TPZCustomListView::AutoSizeColumn(int Column, bool IncludeHeader) {
    if (Column < 0 || Column >= static_cast<int>(FModel.Columns().size())) return;
    const TPZColumnItem& col = FModel.Columns()[static_cast<size_t>(Column)];
    // 12 is the smallest width, used when neither the header nor any row needs more.
    int width = 12;
    if (IncludeHeader) {
        int w = PZTextWidth(font(), col.FName) + 12;
        if (col.AllowsSorting()) {
            // Adds room for the sort triangle and makes the sum odd; e.g. ascent 11 and descent 3
            // give 26, then 27.
            int t = fontMetrics().ascent() - fontMetrics().descent() + 18;
            if (t % 2 == 0) ++t;
            w += t;
        }
        width = std::max(width, w);
    }
    for (int i = 0; i < FModel.Count(); ++i) {
        int w = 0;
        // A row's width is the sum of what every draw part needs in that cell, and the widest row
        // wins.
        for (auto& part : FDrawParts) w += part->GetWidth(i, Column);
        width = std::max(width, w);
    }
    FModel.SetColumnWidth(Column, width);
    ContentChanged();
}

void TPZCustomListView::AutoSizeAll(bool IncludeHeader) {
    // Brackets the calls for each column so the scroll bars and the repaint are done once rather
    // than once per column.
    BeginUpdate();
    for (int c = 0; c < static_cast<int>(FModel.Columns().size()); ++c) AutoSizeColumn(c, IncludeHeader);
    EndUpdate();
}

int TPZCustomListView::ColumnLeft(int Column) const {
    int x = -horizontalScrollBar()->value();
    // Each column is followed by a 1-pixel separator, so column 2 starts at width0 + 1 + width1 +
    // 1, minus the scroll offset.
    for (int c = 0; c < Column; ++c) x += FModel.Columns()[static_cast<size_t>(c)].FWidth + 1;
    return x;
}

int TPZCustomListView::HeaderColumnAt(int X, bool* Edge) const {
    int left = -horizontalScrollBar()->value();
    for (int c = 0; c < static_cast<int>(FModel.Columns().size()); ++c) {
        const int right = left + FModel.Columns()[static_cast<size_t>(c)].FWidth;
        // A column also owns the separator pixel after it, so X = right + 1 still hits it.
        if (X >= left && X <= right + 1) {
            // For a column with left 0 and width 100 (right 100), X from 93 to 101 counts as its
            // edge, but only if the column may be resized.
            if (Edge) *Edge = right - X < kEdgeZone && FModel.Columns()[static_cast<size_t>(c)].FAllowResize;
            return c;
        }
        left = right + 1;
    }
    if (Edge) *Edge = false;
    // A point right of the last column hits no column and no edge.
    return -1;
}

int TPZCustomListView::ItemAtPos(QPoint Pos) const {
    if (Pos.y() < HeaderHeight()) return -1;
    // Rows count from the top item; e.g. top item 5, header 18, row height 16 and y 50 give 5 +
    // 32/16 = 7.
    const int i = FModel.TopItem() + (Pos.y() - HeaderHeight()) / std::max(1, FItemHeight);
    // A point below the last row gives -1.
    return i < FModel.Count() ? i : -1;
}

QRect TPZCustomListView::GetItemRect(int Index) const {
    // An out-of-range index gives an empty rectangle, which InvalidateItem then skips.
    if (Index < 0 || Index >= FModel.Count()) return {};
    const int y = HeaderHeight() + (Index - FModel.TopItem()) * FItemHeight;
    // The row spans all the columns or the viewport, whichever is wider, shifted by the horizontal
    // scroll.
    return QRect(-horizontalScrollBar()->value(), y, std::max(FModel.TotalColumnsWidth(), viewport()->width()),
                 FItemHeight);
}

void TPZCustomListView::InvalidateItem(int Index) {
    const QRect r = GetItemRect(Index);
    if (r.isValid()) viewport()->update(r.adjusted(0, 0, horizontalScrollBar()->value(), 0));
}

void TPZCustomListView::UpdateScrollBars() {
    const int shown = ItemsShown();
    // The vertical bar counts rows, not pixels: its maximum is the highest top row that still
    // fills the view, e.g. 50 rows with 11 shown gives 39.
    verticalScrollBar()->setRange(0, std::max(0, FModel.Count() - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    if (verticalScrollBar()->value() != FModel.TopItem()) {
        // Blocking the bar's signals keeps this sync from reaching scrollContentsBy and moving the
        // top row a second time.
        const QSignalBlocker block(verticalScrollBar());
        verticalScrollBar()->setValue(FModel.TopItem());
    }
    // The horizontal bar counts the pixels by which the columns exceed the viewport width.
    horizontalScrollBar()->setRange(0, std::max(0, FModel.TotalColumnsWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(kHorzStep);
}

void TPZCustomListView::scrollContentsBy(int, int) {
    // The pixel deltas are ignored. The bar's value becomes the model's top row, with the number
    // of rows shown passed along.
    FModel.SetTopItem(verticalScrollBar()->value(), ItemsShown());
    viewport()->update();
}

void TPZCustomListView::resizeEvent(QResizeEvent* E) {
    QAbstractScrollArea::resizeEvent(E);
    // A resize changes how many rows fit and how far the columns exceed the width, so both bars
    // are recomputed.
    UpdateScrollBars();
}

void TPZCustomListView::changeEvent(QEvent* E) {
    QAbstractScrollArea::changeEvent(E);
    // Only a height taken from the font is recomputed; a height set through SetItemHeight stays as
    // it is.
    if (E->type() == QEvent::FontChange && !FItemHeightSet) {
        FItemHeight = PZItemHeight(fontMetrics().height());
        ContentChanged();
    }
}

bool TPZCustomListView::viewportEvent(QEvent* E) {
    bool handled = false;
    // When RunGuarded returns false, the event counts as handled and is not passed on.
    if (!RunGuarded([&] { handled = QAbstractScrollArea::viewportEvent(E); })) return true;
    return handled;
}

// ------------------------------------------------------------------------ painting

void TPZCustomListView::PaintHeader(QPainter& P) {
    const int h = HeaderHeight();
    // A header height of 0 draws no header at all.
    if (h == 0) return;
    const QPalette pal = palette();
    P.fillRect(QRect(0, 0, viewport()->width(), h), FHeaderColor);
    int x = -horizontalScrollBar()->value();
    const auto& cols = FModel.Columns();
    for (int c = 0; c < static_cast<int>(cols.size()); ++c) {
        const TPZColumnItem& col = cols[static_cast<size_t>(c)];
        const QRect r(x, 0, col.FWidth, h);
        // A column looks pressed only while the mouse, still held after a press on it, stays over
        // it, and only if the column sorts.
        const bool down = FDownState && FDownColumn == c && col.AllowsSorting();
        // Light top-left and dark bottom-right edges give a raised look; a pressed column swaps
        // them.
        P.setPen(down ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
        P.drawLine(r.topLeft(), r.bottomLeft());
        P.drawLine(r.topLeft(), r.topRight());
        P.setPen(down ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
        P.drawLine(r.topRight(), r.bottomRight());
        P.drawLine(r.bottomLeft(), r.bottomRight());
        P.setPen(pal.color(QPalette::ButtonText));
        // A pressed caption moves 1 pixel right and down.
        QRect text = down ? r.translated(1, 1) : r;
        const bool indicator = (Options() & loShowIndicators) && FModel.Sorted() && FModel.SortedColumn() == c;
        if (indicator) {
            const int t = TriangleSize();
            const int tx = r.right() - kTextMargin - t;
            // Centres the triangle vertically; it is t wide and t/2 high. For example, h 20 and t
            // 7 give ty = (20 - 3)/2 = 8.
            const int ty = r.top() + (h - t / 2) / 2;
            QPainterPath tri;
            // Ascending points the triangle up, descending points it down.
            if (FModel.SortedDirection() == sdPZAscending) {
                tri.moveTo(tx, ty + t / 2);
                tri.lineTo(tx + t, ty + t / 2);
                tri.lineTo(tx + t / 2, ty);
            } else {
                tri.moveTo(tx, ty);
                tri.lineTo(tx + t, ty);
                tri.lineTo(tx + t / 2, ty + t / 2);
            }
            tri.closeSubpath();
            P.fillPath(tri, pal.color(QPalette::ButtonText));
            // The caption's rectangle ends 2 pixels before the triangle, so the elided text stops
            // short of it.
            text.setRight(tx - 2);
        }
        DrawCaption(P, text, Q(col.FName), col.FAlignment);
        P.setPen(Qt::black);
        // The black separator fills the 1-pixel gap after each column, the same gap ColumnLeft
        // counts.
        P.drawLine(r.right() + 1, 0, r.right() + 1, h - 1);
        x += col.FWidth + 1;
    }
}

void TPZCustomListView::PaintRows(QPainter& P, const QRect& Area) {
    const QPalette pal = palette();
    const QColor base = pal.color(QPalette::Base);
    const auto& cols = FModel.Columns();
    const int top = FModel.TopItem();
    // One row more than fit whole, so a partly visible last row is painted too.
    const int shownRows = (viewport()->height() - HeaderHeight()) / std::max(1, FItemHeight) + 1;
    // With no focused row, row 0 takes the place for the focus rectangle.
    const int focused = FModel.FocusIndex() >= 0 ? FModel.FocusIndex() : 0;
    int bottom = HeaderHeight();
    for (int i = top; i < std::min(FModel.Count(), top + shownRows); ++i) {
        const QRect row = GetItemRect(i);
        // Updated before the visibility test, so the fill below the rows starts after the last
        // row, including one that was skipped.
        bottom = row.bottom() + 1;
        if (!row.intersects(Area)) continue;
        TPZDrawItemState state = 0;
        if (FModel.Row(i).FSelected) state |= diSelected;
        if (i == FModel.FocusIndex()) state |= diFocused;
        P.save();
        P.setPen(pal.color(QPalette::Text));
        QColor brush = base;
        // OnSetFont may change the painter's font, pen and brush for this row, and any brush it
        // sets becomes the row background.
        if (OnSetFont) OnSetFont(P, i, state);
        if (P.brush().style() != Qt::NoBrush) brush = P.brush().color();
        const QPen rowPen = P.pen();  // the text pen of the row, also after grid lines
        // The background covers the whole viewport width, including the space right of the last
        // column.
        P.fillRect(QRect(0, row.top(), viewport()->width(), row.height()), brush);
        int x = -horizontalScrollBar()->value();
        for (int c = 0; c < static_cast<int>(cols.size()); ++c) {
            QRect cell(x, row.top(), cols[static_cast<size_t>(c)].FWidth, FItemHeight);
            // Each cell is clipped so a draw part cannot paint into its neighbours; restore drops
            // any pen or clip the part leaves.
            P.save();
            P.setPen(rowPen);
            P.setClipRect(cell);
            for (auto& part : FDrawParts) part->Draw(P, i, c, state, cell);
            P.restore();
            // Draw parts get the cell by reference and may change it, so the grid lines use a
            // fresh rectangle.
            const QRect full(x, row.top(), cols[static_cast<size_t>(c)].FWidth, FItemHeight);
            if (Options() & loHorzLines) {
                P.setPen(pal.color(QPalette::Button));
                P.drawLine(full.bottomLeft(), full.bottomRight());
            }
            if (Options() & loVertLines) {
                P.setPen(pal.color(QPalette::Button));
                P.drawLine(full.right() + 1, full.top(), full.right() + 1, full.bottom());
            }
            x += cols[static_cast<size_t>(c)].FWidth + 1;
        }
        // The focus rectangle covers only the columns, not the empty width right of them.
        if (i == focused && hasFocus()) {
            QStyleOptionFocusRect fo;
            fo.rect = QRect(row.left(), row.top(), std::min(row.width(), FModel.TotalColumnsWidth()), row.height());
            fo.palette = pal;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &P, this);
        }
        P.restore();
    }
    // Below the last row and right of the columns: the background.
    if (bottom < viewport()->height())
        P.fillRect(QRect(0, bottom, viewport()->width(), viewport()->height() - bottom), base);
    // With no rows or no columns, the focus rectangle is drawn where the first row would be, so
    // keyboard focus still shows.
    if ((FModel.Count() == 0 || cols.empty()) && hasFocus()) {
        QStyleOptionFocusRect fo;
        fo.rect = QRect(0, HeaderHeight(), viewport()->width(), FItemHeight);
        fo.palette = pal;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &P, this);
    }
}

void TPZCustomListView::paintEvent(QPaintEvent* E) {
    RunGuarded([&] {
        QPainter p(viewport());
        p.setFont(font());
        PaintRows(p, E->rect());
        PaintHeader(p);
        if (FSizeLineX >= 0) {
            // XOR drawing keeps the resize line visible on any background.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(Qt::white);
            p.drawLine(FSizeLineX, 0, FSizeLineX, viewport()->height());
        }
    });
}

// ------------------------------------------------------------------------ mouse and keys

void TPZCustomListView::SelectRow(int Index, TPZSelectMode Mode) {
    const int before = FModel.FocusIndex();
    // Nothing is redrawn when the model returns false.
    if (!FModel.Select(Index, Mode)) return;
    FModel.MakeVisible(FModel.FocusIndex(), ItemsShown());
    UpdateScrollBars();
    viewport()->update();
    // OnClick fires only when the focused row moved, not for a click on the row already focused.
    if (FModel.FocusIndex() != before && OnClick) OnClick();
}

void TPZCustomListView::HeaderClicked(int Column) {
    if (Column < 0 || Column >= static_cast<int>(FModel.Columns().size())) return;
    if (!FModel.Columns()[static_cast<size_t>(Column)].AllowsSorting()) return;
    FModel.OnCompareItems = OnCompareItems ? TPZCompareRows(OnCompareItems) : TPZCompareRows();
    FModel.HeaderClick(Column);
    viewport()->update();
    if (OnHeaderClick) OnHeaderClick();
}

void TPZCustomListView::mousePressEvent(QMouseEvent* E) {
    RunGuarded([&] {
        // Any press takes keyboard focus first, including a press on the header.
        setFocus();
        const QPoint pos = E->position().toPoint();
        if (pos.y() < HeaderHeight()) {
            if (E->button() != Qt::LeftButton) return;
            bool edge = false;
            const int c = HeaderColumnAt(pos.x(), &edge);
            if (c < 0) return;
            // An edge press starts a resize: the start x and width are kept, and the XOR line
            // starts at the mouse.
            if (edge) {
                FSizingColumn = c;
                FSizeStartX = pos.x();
                FSizeStartWidth = FModel.Columns()[static_cast<size_t>(c)].FWidth;
                FSizeLineX = pos.x();
            } else if (FModel.Columns()[static_cast<size_t>(c)].AllowsSorting()) {
                FDownColumn = c;
                FDownState = true;
            }
            viewport()->update();
            return;
        }
        if (E->button() != Qt::LeftButton) return;  // only the left button selects
        const int row = ItemAtPos(pos);
        if (row < 0) return;
        // Ctrl and Shift held together match neither of the first two branches and act like a
        // click without modifiers.
        const auto mods = E->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (mods == Qt::ControlModifier) {
            SelectRow(row, TPZSelectMode::Toggle);
        } else if (mods == Qt::ShiftModifier) {
            SelectRow(row, TPZSelectMode::Range);
        } else if (FModel.Row(row).FSelected && FModel.SelectedCount() > 1) {
            // A drag may start from a multiple selection: only the focus moves for now.
            FModel.Select(row, TPZSelectMode::FocusOnly);
            // Remembered so that a release without a drag leaves only this row selected.
            FPendingPlainRow = row;
            viewport()->update();
        } else {
            SelectRow(row, TPZSelectMode::Plain);
        }
    });
}

void TPZCustomListView::mouseMoveEvent(QMouseEvent* E) {
    RunGuarded([&] {
        const QPoint pos = E->position().toPoint();
        if (FSizingColumn >= 0) {
            // The width never drops below kPZMinColumnWidth. The line moves by the width change
            // and stays inside the viewport.
            const int width = std::max(kPZMinColumnWidth, FSizeStartWidth + pos.x() - FSizeStartX);
            FSizeLineX = std::clamp(FSizeStartX + (width - FSizeStartWidth), 0, viewport()->width() - 1);
            viewport()->update();
            return;
        }
        if (FDownColumn >= 0) {
            // Leaving the column or the header releases the pressed look, and coming back shows it
            // again.
            const bool over = HeaderColumnAt(pos.x()) == FDownColumn && pos.y() >= 0 && pos.y() < HeaderHeight();
            if (over != FDownState) {
                FDownState = over;
                viewport()->update();
            }
            return;
        }
        // Moving with the left button held cancels the pending single-row selection, so the
        // multiple selection stays.
        if (FPendingPlainRow >= 0 && (E->buttons() & Qt::LeftButton)) FPendingPlainRow = -1;  // a drag started
        bool edge = false;
        // Shows the sizing cursor only over a resizable edge in the header.
        if (pos.y() < HeaderHeight() && HeaderColumnAt(pos.x(), &edge) >= 0 && edge)
            viewport()->setCursor(Qt::SizeHorCursor);
        else
            viewport()->unsetCursor();
    });
}

void TPZCustomListView::mouseReleaseEvent(QMouseEvent* E) {
    RunGuarded([&] {
        const QPoint pos = E->position().toPoint();
        if (FSizingColumn >= 0) {
            const int width = std::max(kPZMinColumnWidth, FSizeStartWidth + pos.x() - FSizeStartX);
            const int col = FSizingColumn;
            FSizingColumn = -1;
            FSizeLineX = -1;
            // The new width is applied only on release; until then only the XOR line moves.
            SetColumnWidth(col, width);
            return;
        }
        if (FDownColumn >= 0) {
            const int col = FDownColumn;
            const bool over = FDownState;
            FDownColumn = -1;
            FDownState = false;
            viewport()->update();
            // Releasing outside the pressed column cancels the sort.
            if (over) HeaderClicked(col);
            return;
        }
        if (FPendingPlainRow >= 0) {
            const int row = FPendingPlainRow;
            FPendingPlainRow = -1;
            // A click without a drag on a row of a multiple selection ends with only that row
            // selected.
            FModel.Select(-1, TPZSelectMode::Plain);
            FModel.Select(row, TPZSelectMode::Plain);
            viewport()->update();
            if (OnClick) OnClick();
        }
    });
}

void TPZCustomListView::mouseDoubleClickEvent(QMouseEvent* E) {
    RunGuarded([&] {
        const QPoint pos = E->position().toPoint();
        if (pos.y() < HeaderHeight()) {
            bool edge = false;
            const int c = HeaderColumnAt(pos.x(), &edge);
            // Double-clicking a resize edge fits the column to its rows and its header.
            if (c >= 0 && edge) AutoSizeColumn(c, true);
            return;
        }
        if (E->button() != Qt::LeftButton || ItemAtPos(pos) < 0) return;
        // The second press of a double click picks its row as a press does, so the row
        // double-clicked is the current one when OnDblClick runs.
        const int row = ItemAtPos(pos);
        // A row already focused and selected is left alone, so a double click inside a multiple
        // selection keeps that selection.
        if (FModel.FocusIndex() != row || !FModel.Row(row).FSelected) SelectRow(row, TPZSelectMode::Plain);
        if (OnDblClick) OnDblClick();
    });
}

void TPZCustomListView::keyPressEvent(QKeyEvent* E) {
    bool handled = true;
    RunGuarded([&] {
        const auto mods = E->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        TPZNavKey nav;
        switch (E->key()) {
            case Qt::Key_Up:
                nav = TPZNavKey::Up;
                break;
            case Qt::Key_Down:
                nav = TPZNavKey::Down;
                break;
            case Qt::Key_PageUp:
                nav = TPZNavKey::PageUp;
                break;
            case Qt::Key_PageDown:
                nav = TPZNavKey::PageDown;
                break;
            case Qt::Key_Home:
                nav = TPZNavKey::Home;
                break;
            case Qt::Key_End:
                nav = TPZNavKey::End;
                break;
            case Qt::Key_Left:
            case Qt::Key_Right:
                // Left and Right only scroll the columns sideways. With a modifier they do
                // nothing, and the base class never gets them either way.
                if (mods == Qt::NoModifier)
                    horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                                    (E->key() == Qt::Key_Left ? -kHorzStep : kHorzStep));
                return;
            case Qt::Key_Space:
                // In a multi-select list, Space toggles the focused row's selection. Otherwise
                // Space goes to the base class.
                if (FModel.MultiSelect() && FModel.FocusIndex() >= 0 &&
                    (mods == Qt::NoModifier || mods == Qt::ControlModifier || mods == Qt::ShiftModifier)) {
                    FModel.Select(FModel.FocusIndex(), TPZSelectMode::Toggle);
                    viewport()->update();
                    return;
                }
                handled = false;
                return;
            default:
                handled = false;
                return;
        }
        TPZSelectMode mode;
        // Ctrl moves only the focus and Shift extends a range; other combinations are consumed
        // without effect.
        if (mods == Qt::NoModifier)
            mode = TPZSelectMode::Plain;
        else if (mods == Qt::ControlModifier)
            mode = TPZSelectMode::FocusOnly;
        else if (mods == Qt::ShiftModifier)
            mode = TPZSelectMode::Range;
        else
            return;
        // The model picks the target row from the key and the page size; a negative result means
        // no move.
        const int target = FModel.NavTarget(nav, ItemsShown());
        if (target >= 0) SelectRow(target, mode);
    });
    // Only unhandled keys reach the base class, so the arrow, paging, Home and End keys never do.
    if (!handled) QAbstractScrollArea::keyPressEvent(E);
}
