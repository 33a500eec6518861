/*
 * Keeps the list's columns and rows and applies the rules of selection, sorting, keyboard movement
 * and scrolling, with no painting. Column edits note the sort column's name first and look it up
 * again afterwards, so the sort stays on the same column as columns move. Row edits shift the
 * current row and the range anchor so they stay on their rows, and clear the sorted flag. Sorting
 * is an in-place quicksort whose every swap goes through SwapRows, which also tells the owner by
 * OnSwapItems, while OnCompareItems compares rows at their current positions.
 */
#include "quoteui/controls/PZLViewLogic.h"

#include <algorithm>
#include <cmath>

#include "foundation/GenRoutines.h"

// Skips Column tabs and takes the text up to the next tab or the end; for "A\tB\tC", Column 1
// gives "B" and Column 3 gives an empty string, since a third tab is not found.
std::string TabField(const std::string& Row, int Column) {
    if (Column < 0) return {};
    size_t start = 0;
    for (int i = 0; i < Column; ++i) {
        const size_t tab = Row.find('\t', start);
        if (tab == std::string::npos) return {};
        start = tab + 1;
    }
    const size_t end = Row.find('\t', start);
    return Row.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// ------------------------------------------------------------------------ columns

int TPZListModel::AddColumn(const std::string& Name, TPZColumnAlignment Alignment, bool AllowResize,
                            TPZColumnSort AllowSort, int Width) {
    // Inserting at the end reuses the step that keeps the sort on its named column; the new
    // column's index is the last one.
    InsertColumn(static_cast<int>(FColumns.size()), Name, Alignment, AllowResize, AllowSort, Width);
    return static_cast<int>(FColumns.size()) - 1;
}

// An empty or unknown name puts the sort back on column 0; IndexOfColumn ignores letter case and
// takes the first match, so with two columns of one name the sort lands on the earlier one.
void TPZListModel::KeepSortOnColumn(const std::string& Name) {
    const int i = IndexOfColumn(Name);
    FSortedColumn = i >= 0 ? i : 0;
}

void TPZListModel::InsertColumn(int Index, const std::string& Name, TPZColumnAlignment Alignment, bool AllowResize,
                                TPZColumnSort AllowSort, int Width) {
    Index = std::clamp(Index, 0, static_cast<int>(FColumns.size()));
    // The sort column's name is read before the insert moves indexes; with no columns yet it is
    // empty and FSortedColumn is left as it is.
    const std::string sortName =
        FSortedColumn < static_cast<int>(FColumns.size()) ? FColumns[static_cast<size_t>(FSortedColumn)].FName : "";
    // Widths below kPZMinColumnWidth are raised to it, so 10 becomes 16.
    TPZColumnItem c{Name, Alignment, std::max(kPZMinColumnWidth, Width), AllowSort, AllowResize};
    FColumns.insert(FColumns.begin() + Index, c);
    if (!sortName.empty()) KeepSortOnColumn(sortName);
}

void TPZListModel::DeleteColumn(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FColumns.size())) return;
    const std::string sortName =
        FSortedColumn < static_cast<int>(FColumns.size()) ? FColumns[static_cast<size_t>(FSortedColumn)].FName : "";
    FColumns.erase(FColumns.begin() + Index);
    // Deleting the sort column itself passes an empty name, which puts the sort on column 0;
    // otherwise the sort follows its column to its new index.
    KeepSortOnColumn(FSortedColumn == Index ? std::string() : sortName);
}

void TPZListModel::ExchangeColumns(int Index1, int Index2) {
    const int n = static_cast<int>(FColumns.size());
    if (Index1 < 0 || Index2 < 0 || Index1 >= n || Index2 >= n) return;
    const std::string sortName = FSortedColumn < n ? FColumns[static_cast<size_t>(FSortedColumn)].FName : "";
    std::swap(FColumns[static_cast<size_t>(Index1)], FColumns[static_cast<size_t>(Index2)]);
    // The sort is looked up again by name, so a list sorted by column 1 that exchanges columns 0
    // and 1 is then sorted by column 0.
    KeepSortOnColumn(sortName);
}

void TPZListModel::MoveColumn(int From, int To) {
    const int n = static_cast<int>(FColumns.size());
    if (From < 0 || To < 0 || From >= n || To >= n || From == To) return;
    const std::string sortName = FSortedColumn < n ? FColumns[static_cast<size_t>(FSortedColumn)].FName : "";
    TPZColumnItem c = FColumns[static_cast<size_t>(From)];
    FColumns.erase(FColumns.begin() + From);
    FColumns.insert(FColumns.begin() + To, c);
    KeepSortOnColumn(sortName);
}

void TPZListModel::ClearColumns() {
    FColumns.clear();
    FSortedColumn = 0;
    FSortedDirection = sdPZAscending;
}

int TPZListModel::IndexOfColumn(const std::string& Name) const {
    if (Name.empty()) return -1;
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (SameText(FColumns[i].FName, Name)) return static_cast<int>(i);
    return -1;
}

void TPZListModel::SetColumnWidth(int Index, int Width) {
    if (Index < 0 || Index >= static_cast<int>(FColumns.size())) return;
    FColumns[static_cast<size_t>(Index)].FWidth = std::max(kPZMinColumnWidth, Width);
}

int TPZListModel::TotalColumnsWidth() const {
    int total = 0;
    // Each column counts its width plus 1, so columns of 80 and 50 give 132.
    for (const auto& c : FColumns) total += c.FWidth + 1;
    return total;
}

// ------------------------------------------------------------------------ rows

int TPZListModel::Add(const std::string& Text, void* Object) {
    Insert(Count(), Text, Object);
    return Count() - 1;
}

void TPZListModel::Insert(int Index, const std::string& Text, void* Object) {
    // An index past either end is clamped, so Insert(-5) adds at the top and Insert(Count() + 3)
    // at the bottom.
    Index = std::clamp(Index, 0, Count());
    TPZListItem item;
    item.FItem = Text;
    item.FObject = Object;
    FRows.insert(FRows.begin() + Index, item);
    // Marks at or after the new row move down with their rows; -1 stays -1 because Index is never
    // negative here.
    if (FFocusIndex >= Index) ++FFocusIndex;
    if (FGroupStart >= Index) ++FGroupStart;
    // A new row may break the order, so a later SetSortCriteria with the same criteria sees a
    // change and sorts again.
    FSorted = false;
}

void TPZListModel::Delete(int Index) {
    if (Index < 0 || Index >= Count()) return;
    // The selected count is kept in step before the row goes.
    if (FRows[static_cast<size_t>(Index)].FSelected) --FNoSelected;
    FRows.erase(FRows.begin() + Index);
    // A mark after the deleted row moves up; a mark on it stays on the same index, now the next
    // row, unless it was the last row, when it moves back one. With 3 rows and row 2 current,
    // deleting row 2 makes 1 current; deleting the only row gives -1.
    if (FFocusIndex > Index || FFocusIndex >= Count()) --FFocusIndex;
    if (FGroupStart > Index || FGroupStart >= Count()) --FGroupStart;
    // The top row is kept a valid row, or 0 for an empty list.
    FTopItem = std::clamp(FTopItem, 0, std::max(0, Count() - 1));
    FSorted = false;
}

void TPZListModel::Clear() {
    FRows.clear();
    FNoSelected = 0;
    FFocusIndex = -1;
    FGroupStart = -1;
    FTopItem = 0;
    FSorted = false;
}

void TPZListModel::Exchange(int Index1, int Index2) {
    if (Index1 < 0 || Index2 < 0 || Index1 >= Count() || Index2 >= Count()) return;
    SwapRows(Index1, Index2);
    FSorted = false;
}

void TPZListModel::SetText(int Index, const std::string& Text) {
    if (Index < 0 || Index >= Count()) return;
    FRows[static_cast<size_t>(Index)].FItem = Text;
    FSorted = false;
}

void TPZListModel::SetObject(int Index, void* Object) {
    if (Index < 0 || Index >= Count()) return;
    FRows[static_cast<size_t>(Index)].FObject = Object;
    FSorted = false;
}

void* TPZListModel::Object(int Index) const {
    return Index >= 0 && Index < Count() ? FRows[static_cast<size_t>(Index)].FObject : nullptr;
}

void TPZListModel::SetSelected(int Index, bool Selected) {
    if (Index < 0 || Index >= Count()) return;
    TPZListItem& r = FRows[static_cast<size_t>(Index)];
    // Setting a row to the state it already has returns early, so FNoSelected counts each row at
    // most once.
    if (r.FSelected == Selected) return;
    r.FSelected = Selected;
    FNoSelected += Selected ? 1 : -1;
}

void TPZListModel::SelectAll() {
    for (int i = 0; i < Count(); ++i) SetSelected(i, true);
}

void TPZListModel::DeselectAll() {
    for (int i = 0; i < Count(); ++i) SetSelected(i, false);
}

// ------------------------------------------------------------------------ selection

bool TPZListModel::Select(int Index, TPZSelectMode Mode) {
    // Indexes below -1 or past the end change nothing and return False.
    if (Index < -1 || Index >= Count()) return false;
    if (Index == -1) {
        // Deselecting reports a change only when some row was selected or current.
        const bool changed = FNoSelected > 0 || FFocusIndex != -1;
        DeselectAll();
        FFocusIndex = -1;
        return changed;
    }
    // On a single-select list every request becomes Plain, so Ctrl or Shift still select one row
    // alone.
    if (!MultiSelect()) Mode = TPZSelectMode::Plain;
    switch (Mode) {
        case TPZSelectMode::Plain: {
            // The row that is already current and alone selected gives no change and False.
            if (FFocusIndex == Index && FNoSelected == 1 && FRows[static_cast<size_t>(Index)].FSelected) return false;
            DeselectAll();
            SetSelected(Index, true);
            FFocusIndex = Index;
            // The row also becomes the anchor for a later Range request.
            FGroupStart = Index;
            return true;
        }
        case TPZSelectMode::FocusOnly: {
            // Only the current row moves; selection and anchor stay, so Ctrl with arrows walks
            // without selecting.
            const bool changed = FFocusIndex != Index;
            FFocusIndex = Index;
            return changed;
        }
        case TPZSelectMode::Range: {
            // The anchor is the last anchor, else the current row, else Index itself. With the
            // anchor 2, Range to 5 selects rows 2 to 5 and deselects all others; a further Range
            // to 0 then selects rows 0 to 2.
            const int anchor = FGroupStart >= 0 ? FGroupStart : (FFocusIndex >= 0 ? FFocusIndex : Index);
            FGroupStart = anchor;
            const int lo = std::min(anchor, Index), hi = std::max(anchor, Index);
            for (int i = 0; i < Count(); ++i) SetSelected(i, i >= lo && i <= hi);
            FFocusIndex = Index;
            return true;
        }
        case TPZSelectMode::Toggle: {
            // Flips this row alone and makes it the anchor, so a following Range request extends
            // from it.
            SetSelected(Index, !FRows[static_cast<size_t>(Index)].FSelected);
            FFocusIndex = Index;
            FGroupStart = Index;
            return true;
        }
    }
    return false;
}

int TPZListModel::NavTarget(TPZNavKey Key, int VisibleRows) const {
    if (Count() == 0) return -1;
    // A page is at least one row, even when no row fits wholly.
    const int page = std::max(1, VisibleRows);
    const int cur = FFocusIndex;
    int t = cur;
    switch (Key) {
        case TPZNavKey::Up:
            // With no current row every relative key goes to row 0.
            t = cur < 0 ? 0 : cur - 1;
            break;
        case TPZNavKey::Down:
            t = cur < 0 ? 0 : cur + 1;
            break;
        case TPZNavKey::PageUp:
            t = cur < 0 ? 0 : cur - page;
            break;
        case TPZNavKey::PageDown:
            t = cur < 0 ? 0 : cur + page;
            break;
        case TPZNavKey::Home:
            t = 0;
            break;
        case TPZNavKey::End:
            t = Count() - 1;
            break;
    }
    // A step may run off either end; clamping gives the first or last row, so PageUp from row 3
    // with 10 rows shown gives 0.
    return std::clamp(t, 0, Count() - 1);
}

// ------------------------------------------------------------------------ sorting

bool TPZListModel::SetSortCriteria(bool ASorted, int AColumn, TPZListViewSortedDir ADirection) {
    if (FColumns.empty()) return false;
    const int n = static_cast<int>(FColumns.size());
    int column = FSortedColumn < n ? FSortedColumn : 0;
    // The column changes only to a valid, different column that allows sorting; otherwise the
    // current sort column stays, or 0 when it is out of range.
    if (AColumn >= 0 && AColumn < n && AColumn != column && FColumns[static_cast<size_t>(AColumn)].AllowsSorting())
        column = AColumn;
    const TPZColumnSort allow = FColumns[static_cast<size_t>(column)].FAllowSort;
    TPZListViewSortedDir dir = ADirection;
    // A direction the column does not allow is turned over: Ascending on a csDescending column
    // becomes Descending and the reverse; a csNone column ends Ascending after both lines.
    if (dir == sdPZAscending && (allow == csNone || allow == csDescending)) dir = sdPZDescending;
    if (dir == sdPZDescending && (allow == csNone || allow == csAscending)) dir = sdPZAscending;
    // Sorting needs the request, a column that sorts and a compare routine; without any of these
    // the sorted flag goes off.
    const bool sorted = ASorted && allow != csNone && static_cast<bool>(OnCompareItems);
    const bool changed = column != FSortedColumn || dir != FSortedDirection || sorted != FSorted;
    FSortedColumn = column;
    FSortedDirection = dir;
    // Column and direction are stored even when nothing changed; only a change sorts.
    if (!changed) return false;
    FSorted = sorted;
    if (FSorted) {
        SortRows();
        // The flag is set again after the sort, in case a callback run during it reached SetText
        // or Exchange, which clear it.
        FSorted = true;
    }
    return true;
}

bool TPZListModel::HeaderClick(int Column) {
    if (Column < 0 || Column >= static_cast<int>(FColumns.size())) return false;
    if (!FColumns[static_cast<size_t>(Column)].AllowsSorting() || !OnCompareItems) return false;
    TPZListViewSortedDir dir = FSortedDirection;
    // A click on the column the list is already sorted by flips the direction; a click on another
    // column keeps it, though SetSortCriteria may still turn it over for that column.
    if (FSorted && FSortedColumn == Column) dir = dir == sdPZAscending ? sdPZDescending : sdPZAscending;
    SetSortCriteria(true, Column, dir);
    // True means the click was taken, even when SetSortCriteria finds nothing to change.
    return true;
}

int TPZListModel::CompareForSort(int Index1, int Index2) const {
    const int c = OnCompareItems(Index1, Index2, FSortedColumn);
    // Descending order negates the owner's ascending result, so the sort itself only orders
    // ascending.
    return FSortedDirection == sdPZDescending ? -c : c;
}

void TPZListModel::SwapRows(int Index1, int Index2) {
    // Swapping a row with itself does nothing and calls no OnSwapItems, as happens in the
    // partition loop when i equals store.
    if (Index1 == Index2) return;
    std::swap(FRows[static_cast<size_t>(Index1)], FRows[static_cast<size_t>(Index2)]);
    // The current row and the anchor follow their rows.
    if (FFocusIndex == Index1)
        FFocusIndex = Index2;
    else if (FFocusIndex == Index2)
        FFocusIndex = Index1;
    if (FGroupStart == Index1)
        FGroupStart = Index2;
    else if (FGroupStart == Index2)
        FGroupStart = Index1;
    // OnCompareItems gets current positions, so any data it reads by index has to follow these
    // swaps, sorting included.
    if (OnSwapItems) OnSwapItems(Index1, Index2);
}

void TPZListModel::QuickSort(int Lo, int Hi) {
    while (Lo < Hi) {
        // Hi - Lo below 8 means parts of at most 8 rows.
        if (Hi - Lo < 8) {  // small parts: insertion by swaps
            for (int i = Lo + 1; i <= Hi; ++i)
                for (int j = i; j > Lo && CompareForSort(j - 1, j) > 0; --j) SwapRows(j - 1, j);
            return;
        }
        // Median of three moved to Hi as the pivot.
        const int mid = Lo + (Hi - Lo) / 2;
        // After these three steps Lo holds the smallest of the three rows and Hi their median,
        // which is the pivot.
        if (CompareForSort(mid, Lo) < 0) SwapRows(mid, Lo);
        if (CompareForSort(Hi, Lo) < 0) SwapRows(Hi, Lo);
        if (CompareForSort(mid, Hi) < 0) SwapRows(mid, Hi);
        int store = Lo;
        // Rows less than the pivot are moved below store and rows equal to it stay above; the
        // pivot then goes to store, its final place.
        for (int i = Lo; i < Hi; ++i)
            if (CompareForSort(i, Hi) < 0) SwapRows(i, store++);
        SwapRows(store, Hi);
        // Recursion on the smaller part, iteration on the larger.
        if (store - Lo < Hi - store) {
            // Recursing only into the smaller part keeps the depth near log2 of the row count.
            QuickSort(Lo, store - 1);
            Lo = store + 1;
        } else {
            QuickSort(store + 1, Hi);
            Hi = store - 1;
        }
    }
}

void TPZListModel::SortRows() {
    // No columns, fewer than two rows or no compare leave the rows as they are.
    if (FColumns.empty() || Count() < 2 || !OnCompareItems) return;
    QuickSort(0, Count() - 1);
}

// ------------------------------------------------------------------------ scrolling

void TPZListModel::SetTopItem(int Value, int VisibleRows) {
    // With 20 rows and 5 shown the top row stays within 0 to 15; with fewer rows than fit it stays
    // 0.
    FTopItem = std::clamp(Value, 0, std::max(0, Count() - std::max(1, VisibleRows)));
}

void TPZListModel::MakeVisible(int Index, int VisibleRows) {
    if (Index < 0 || Index >= Count()) return;
    const int rows = std::max(1, VisibleRows);
    // Scrolls only when needed: a row above becomes the top, a row below becomes the last shown,
    // so with top 0 and 5 rows, Index 7 sets the top to 3.
    if (Index < FTopItem)
        SetTopItem(Index, rows);
    else if (Index >= FTopItem + rows)
        SetTopItem(Index - rows + 1, rows);
}

// A font height of 13 gives 13 * 164 / 100 = 21 by integer division; zero or negative heights give
// 1.
int PZItemHeight(int FontHeight) { return std::max(1, FontHeight * 164 / 100); }
