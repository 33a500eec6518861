#pragma once
// What the item list forms decide without a widget: the column definitions read from the
// column-definition file, the width arithmetic of the columns, the splitting of a row text
// into cells, the order of two cells of a column, the header-click sort state and the count
// line under the list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TItemListViewMode { vmSelect = 0, vmBrowse = 1 };
enum TItemDisplayMode { dmList = 0, dmTree = 1 };
enum TDXSortType : uint8_t { stString = 0, stDate = 1, stFloat = 2 };
enum TDXTreeListColumnSort : uint8_t { sdAscending = 0, sdDescending = 1 };

// One column of a list as the column-definition file describes it.
class TDXColItemDef {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value) { FCaption = Value; }
    uint8_t Alignment() const { return FAlignment; }  // 0 left, 1 right, 2 centre
    void SetAlignment(uint8_t Value) { FAlignment = Value; }
    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    uint8_t SortDirection() const { return FSortDirection; }  // TDXTreeListColumnSort
    void SetSortDirection(uint8_t Value) { FSortDirection = Value; }
    bool AllowResize() const { return FAllowResize; }
    void SetAllowResize(bool Value) { FAllowResize = Value; }
    uint8_t SortType() const { return FSortType; }  // TDXSortType
    void SetSortType(uint8_t Value) { FSortType = Value; }
    int ColRowIndex() const { return FColRowIndex; }
    void SetColRowIndex(int Value) { FColRowIndex = Value; }
    int BandIndex() const { return FBandIndex; }
    void SetBandIndex(int Value) { FBandIndex = Value; }

private:
    std::string FName;
    std::string FCaption;
    uint8_t FAlignment = 0;
    int FWidth = 50;
    uint8_t FSortDirection = sdAscending;
    bool FAllowResize = true;
    uint8_t FSortType = stString;
    int FColRowIndex = 0;
    int FBandIndex = 0;
};
using TDXColItemDefs = std::vector<std::unique_ptr<TDXColItemDef>>;

// The section-wide keys, read and handed out; the list forms do not use them.
struct TDXColumnLayout {
    int ColRowCount = 1;
    int BandCount = 1;
    bool ShowBands = false;
};

// Appends one definition per column of the section (DXColCount of them, in column order).
// A missing file reads nothing; a missing key takes its default.
void ReadColumnDefs(const std::string& File, const std::string& Section, TDXColItemDefs& ColDefs,
                    TDXColumnLayout* Layout = nullptr);

// The narrowest the last column is made when the others take up the whole list.
inline constexpr int kMinLastColumnWidth = 16;
// Room the list keeps free of columns (its border and the vertical scroll bar).
inline constexpr int kListWidthReserve = 24;

// The widths given to the list's columns: each its definition's width, except the last,
// which takes what is left of TotalWidth (never less than kMinLastColumnWidth).
std::vector<int> ColumnWidthsFor(const TDXColItemDefs& ColDefs, int TotalWidth);
// The width of the last column when the list is ListWidth wide and the other columns
// together SumOfOthers.
int LastColumnWidth(int ListWidth, int SumOfOthers);

// A row text split at tab characters into the texts of ColumnCount cells (at least one):
// empty fields count, fields past the last column are dropped, missing ones are empty.
std::vector<std::string> SplitRowText(const std::string& Text, int ColumnCount);

// The comparable form of a cell text for a column's sort type. Texts that are not a date
// (stDate) or hold no number (stFloat) are "blank" and sort before every value, equal
// among themselves, so the order stays a true order whatever the column holds.
struct TCellSortKey {
    bool Blank = false;
    double Number = 0;  // stDate: the day number; stFloat: the amount
    std::string Text;   // stString and any other type: the name's sort key (NameSortKey)
};
TCellSortKey MakeCellSortKey(const std::string& Text, int SortType);
// Ascending order of two keys of one column: -1, 0 or 1.
int CompareCellSortKeys(const TCellSortKey& A, const TCellSortKey& B, int SortType);
// The order of two cells in a column of that sort type and direction: -1, 0 or 1.
int CompareCells(const std::string& A, const std::string& B, int SortType, int SortDirection);
// The amount in a money or number text: the digits and the first decimal separator, negative
// when a minus sign comes before the first digit or the amount stands in parentheses.
// False when the text holds no digit.
bool CellNumber(const std::string& Text, double& Value);

// A click on the header of column Clicked while the list is sorted by Current: the same
// column turns its definition's direction round; another column becomes the sort column
// with its own stored direction. Returns the new sort column (Current when Clicked has no
// definition).
int SortColumnAfterClick(TDXColItemDefs& ColDefs, int Current, int Clicked);

// "N items in current view", followed by the filter's title and text when a filter text is set.
std::string ViewCountText(int Count, const std::string& FilterTitle, const std::string& SeekString);
