#pragma once
// The owner-drawn list's content and rules without a widget: its columns, its rows (tab
// separated strings with an object and a selection each), the sort criteria and
// the row sort, the selection modes, the keyboard targets and the scroll-bar arithmetic.
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TPZColumnAlignment { caLeft, caRight };
enum TPZColumnSort { csNone, csAscending, csDescending, csBoth };
enum TPZListViewSortedDir { sdPZAscending, sdPZDescending };

enum TPZListViewOption : unsigned {
    loShowHeader = 1,
    loShowIndicators = 2,
    loMultiSelect = 4,
    loThumbTracking = 8,
    loHorzLines = 16,
    loVertLines = 32,
};
using TPZListViewOptions = unsigned;
inline constexpr TPZListViewOptions kPZDefaultOptions = loShowHeader | loShowIndicators | loThumbTracking;

inline constexpr int kPZMinColumnWidth = 16;

struct TPZColumnItem {
    std::string FName;
    TPZColumnAlignment FAlignment = caLeft;
    int FWidth = 50;  // never below kPZMinColumnWidth
    TPZColumnSort FAllowSort = csBoth;
    bool FAllowResize = true;

    bool AllowsSorting() const { return FAllowSort != csNone; }
};

struct TPZListItem {
    std::string FItem;  // the row string, columns separated by tabs
    bool FSelected = false;
    void* FObject = nullptr;  // the caller's, not owned
};

// Field Column (counted from 0) of a tab-separated row string; empty when missing.
std::string TabField(const std::string& Row, int Column);

// How a selection request was made.
enum class TPZSelectMode {
    Plain,      // click, arrow keys, Home, End, Page keys without modifiers, ItemIndex
    FocusOnly,  // Ctrl with a navigation key (multi-select lists)
    Range,      // Shift with a click or navigation key (multi-select lists)
    Toggle,     // Ctrl with a click, or Space on the current row (multi-select lists)
};

enum class TPZNavKey { Up, Down, PageUp, PageDown, Home, End };

// Compare of two rows by column (0-based): negative, 0 or positive.
using TPZCompareRows = std::function<int(int Index1, int Index2, int Column)>;

class TPZListModel {
public:
    // ------------------------------------------------------------ columns
    std::vector<TPZColumnItem>& Columns() { return FColumns; }
    const std::vector<TPZColumnItem>& Columns() const { return FColumns; }
    int AddColumn(const std::string& Name, TPZColumnAlignment Alignment, bool AllowResize, TPZColumnSort AllowSort,
                  int Width);
    void InsertColumn(int Index, const std::string& Name, TPZColumnAlignment Alignment, bool AllowResize,
                      TPZColumnSort AllowSort, int Width);
    void DeleteColumn(int Index);
    void ExchangeColumns(int Index1, int Index2);
    void MoveColumn(int From, int To);
    void ClearColumns();                               // the sort goes back to column 0 ascending
    int IndexOfColumn(const std::string& Name) const;  // letter case ignored; -1 when absent
    void SetColumnWidth(int Index, int Width);         // at least kPZMinColumnWidth
    int TotalColumnsWidth() const;                     // each column its width plus 1

    // ------------------------------------------------------------ rows
    int Count() const { return static_cast<int>(FRows.size()); }
    const TPZListItem& Row(int Index) const { return FRows.at(static_cast<size_t>(Index)); }
    int Add(const std::string& Text, void* Object = nullptr);
    void Insert(int Index, const std::string& Text, void* Object = nullptr);
    void Delete(int Index);
    void Clear();
    void Exchange(int Index1, int Index2);
    void SetText(int Index, const std::string& Text);
    void SetObject(int Index, void* Object);
    void* Object(int Index) const;
    int SelectedCount() const { return FNoSelected; }
    void SetSelected(int Index, bool Selected);
    void SelectAll();
    void DeselectAll();

    // ------------------------------------------------------------ current row, selection
    int FocusIndex() const { return FFocusIndex; }
    int GroupStart() const { return FGroupStart; }
    bool MultiSelect() const { return (FOptions & loMultiSelect) != 0; }
    TPZListViewOptions Options() const { return FOptions; }
    void SetOptions(TPZListViewOptions Value) { FOptions = Value; }
    // Applies a selection request; Index -1 deselects all. True when the current row or the
    // selection changed. Requests that need a multi-select list act as Plain on others.
    bool Select(int Index, TPZSelectMode Mode);
    // The row a navigation key leads to from the current row, clamped to the list.
    int NavTarget(TPZNavKey Key, int VisibleRows) const;

    // ------------------------------------------------------------ sorting
    bool Sorted() const { return FSorted; }
    int SortedColumn() const { return FSortedColumn; }
    TPZListViewSortedDir SortedDirection() const { return FSortedDirection; }
    // The sort criteria rules; True when column, direction or the sorted flag changed (the
    // rows are then sorted when sorting is on).
    bool SetSortCriteria(bool ASorted, int AColumn, TPZListViewSortedDir ADirection);
    // A release over the header of Column: flips the direction when the list is already
    // sorted by it, else keeps the direction. False when the column does not sort or the
    // list has no compare.
    bool HeaderClick(int Column);
    // Sorts the rows by the sort column (in-place quicksort; not stable).
    void SortRows();
    // The order of two rows in a column, ascending. The owner gives the lists' one compare
    // routine; a list without a compare does not sort (a header click leaves it alone).
    TPZCompareRows OnCompareItems;
    std::function<void(int Index1, int Index2)> OnSwapItems;

    // ------------------------------------------------------------ scrolling
    int TopItem() const { return FTopItem; }
    void SetTopItem(int Value, int VisibleRows);  // kept within 0..Count - VisibleRows
    // Scrolls so that Index is within the VisibleRows rows shown.
    void MakeVisible(int Index, int VisibleRows);

private:
    int CompareForSort(int Index1, int Index2) const;
    void SwapRows(int Index1, int Index2);
    void QuickSort(int Lo, int Hi);
    void KeepSortOnColumn(const std::string& Name);

    std::vector<TPZColumnItem> FColumns;
    std::vector<TPZListItem> FRows;
    int FNoSelected = 0;
    int FFocusIndex = -1;
    int FGroupStart = -1;
    int FTopItem = 0;
    TPZListViewOptions FOptions = kPZDefaultOptions;
    bool FSorted = false;
    int FSortedColumn = 0;
    TPZListViewSortedDir FSortedDirection = sdPZAscending;
};

// The row height for a font height (font height * 164 / 100, at least 1).
int PZItemHeight(int FontHeight);
