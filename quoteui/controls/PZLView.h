#pragma once
// An owner-drawn multi-column list: a header of clickable, resizable columns, rows that are
// tab-separated strings with an object each, single or multiple selection and sorting by a
// column. Content and rules live in TPZListModel (PZLViewLogic.h); this control paints them
// and turns mouse and keys into requests.
#include <QAbstractScrollArea>
#include <QColor>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quoteui/controls/PZLViewLogic.h"

class QPainter;
class TPZCustomListView;

// The width a text takes in a font, rounded up to whole pixels (a cell this much wider
// than its margins shows the text without "...").
int PZTextWidth(const QFont& Font, const std::string& Text);

enum TPZDrawItemStateFlag : unsigned { diSelected = 1, diFocused = 2 };
using TPZDrawItemState = unsigned;

// One painting step of a cell. The list paints its parts in order into every cell.
class TPZDrawPart {
public:
    explicit TPZDrawPart(TPZCustomListView* Owner) : FOwner(Owner) {}
    virtual ~TPZDrawPart() = default;
    // Paints into Rect and moves Rect's left edge past what it painted.
    virtual void Draw(QPainter& P, int Index, int Column, TPZDrawItemState State, QRect& Rect) = 0;
    virtual void MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int, const QRect&) {}
    virtual int GetWidth(int Index, int Column) = 0;

protected:
    TPZCustomListView* FOwner;
};

class TLVLabelPart : public TPZDrawPart {
public:
    using TPZDrawPart::TPZDrawPart;
    void Draw(QPainter& P, int Index, int Column, TPZDrawItemState State, QRect& Rect) override;
    int GetWidth(int Index, int Column) override;
};

class TPZCustomListView;

// The rows of the list (its Items): string-list operations plus selection and object.
class TPZStrings {
public:
    explicit TPZStrings(TPZCustomListView& View) : FView(View) {}
    int Count() const;
    std::string Strings(int Index) const;
    void* Objects(int Index) const;
    int Add(const std::string& S);
    int AddObject(const std::string& S, void* Object);
    void Insert(int Index, const std::string& S);
    void Delete(int Index);
    void Clear();
    void Exchange(int Index1, int Index2);
    void SetString(int Index, const std::string& S);
    void SetObject(int Index, void* Object);
    bool Selected(int Index) const;
    void SetSelected(int Index, bool Value);
    void SelectAll();
    void DeselectAll();

private:
    TPZCustomListView& FView;
};

class TPZCustomListView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TPZCustomListView(QWidget* Parent = nullptr);
    ~TPZCustomListView() override;

    TPZListModel& Model() { return FModel; }
    const TPZListModel& Model() const { return FModel; }
    TPZStrings& Items() { return FItems; }

    // Columns; every change repaints and updates the scroll bars.
    int AddColumn(const std::string& Name, TPZColumnAlignment Alignment = caLeft, bool AllowResize = true,
                  TPZColumnSort AllowSort = csBoth, int Width = 80);
    void ClearColumns();
    void SetColumnWidth(int Column, int Width);
    int ColumnWidth(int Column) const;

    int ItemIndex() const { return FModel.FocusIndex(); }
    // A valid index selects that row alone and scrolls it into view; -1 deselects; any
    // other value is ignored.
    void SetItemIndex(int Index);
    int TopItem() const { return FModel.TopItem(); }
    void SetTopItem(int Index);
    int ItemsShown() const;  // rows that fit wholly

    TPZListViewOptions Options() const { return FModel.Options(); }
    void SetOptions(TPZListViewOptions Value);
    bool Sorted() const { return FModel.Sorted(); }
    int SortedColumn() const { return FModel.SortedColumn(); }
    TPZListViewSortedDir SortedDirection() const { return FModel.SortedDirection(); }
    void SetSortCriteria(bool ASorted, int AColumn, TPZListViewSortedDir ADirection);

    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int Value);
    int HeaderHeight() const { return (Options() & loShowHeader) ? FItemHeight + 1 : 0; }
    QColor HeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(const QColor& Value);

    void BeginUpdate();
    void EndUpdate();
    void AutoSizeColumn(int Column, bool IncludeHeader);
    void AutoSizeAll(bool IncludeHeader);
    int GetTotalColumnsWidth() const { return FModel.TotalColumnsWidth(); }
    // The row under a point of the viewport, -1 when none.
    int ItemAtPos(QPoint Pos) const;
    QRect GetItemRect(int Index) const;
    void InvalidateItem(int Index);
    // The column whose header is under X (viewport co-ordinates), -1 when none; Edge tells
    // whether X is within 8 pixels of that column's right edge.
    int HeaderColumnAt(int X, bool* Edge = nullptr) const;
    // A header release over Column (what a click does): sorts and runs OnHeaderClick.
    void HeaderClicked(int Column);

    std::function<int(int Index1, int Index2, int Column)> OnCompareItems;
    std::function<void(int Index1, int Index2)> OnSwapItems;
    std::function<void()> OnHeaderClick;
    std::function<void(QPainter& P, int Index, TPZDrawItemState State)> OnSetFont;
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

    // Called by the row list after a change of its content.
    void ContentChanged();

protected:
    void paintEvent(QPaintEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
    void mouseDoubleClickEvent(QMouseEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void changeEvent(QEvent* E) override;
    bool viewportEvent(QEvent* E) override;

    void SelectRow(int Index, TPZSelectMode Mode);
    void UpdateScrollBars();

private:
    void PaintHeader(QPainter& P);
    void PaintRows(QPainter& P, const QRect& Area);
    int ColumnLeft(int Column) const;
    int TriangleSize() const;

    TPZListModel FModel;
    TPZStrings FItems;
    std::vector<std::unique_ptr<TPZDrawPart>> FDrawParts;
    int FItemHeight = 16;
    bool FItemHeightSet = false;
    QColor FHeaderColor;
    int FUpdateCount = 0;
    // Header mouse state.
    int FDownColumn = -1;
    bool FDownState = false;
    int FSizingColumn = -1;
    int FSizeStartX = 0;
    int FSizeStartWidth = 0;
    int FSizeLineX = -1;
    // A plain press on a selected row selects it alone on release unless a drag starts.
    int FPendingPlainRow = -1;
};

class TPZListView : public TPZCustomListView {
    Q_OBJECT

public:
    using TPZCustomListView::TPZCustomListView;
};
