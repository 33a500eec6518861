/*
 * Turns arbitrary objects into list rows of tab-separated text and shows them in a sortable grid.
 * The base frame builds a row's text either column by column through OnGetColData or whole through
 * the virtual GetItemText, and skips an item whose text is empty. The grid frame keeps the rows in
 * a type-ahead list view, widens columns to fit new text and sorts on header clicks by each
 * column's sort type. The quote list defines seven columns and formats a TQuoteInfo into matching
 * text.
 */
#include "quoteui/quotes/frameQuoteList.h"

#include <QStyle>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "quotedb/Custlob.h"
#include "quoteui/controls/Listtype.h"
#include "quoteui/lists/LoadListLogic.h"

namespace {
constexpr int kRowHeight = 18;
constexpr int kRowsShownAtLeast = 3;
// Room a cell keeps beside its text (the list's margin on both sides).
constexpr int kCellTextMargins = 12;
}  // namespace

TItemListFrame::TItemListFrame(QWidget* Parent) : QWidget(Parent) {}

// With no callback set, Text stays as the caller passed it.
void TItemListFrame::GetColumnText(void* Item, int Col, std::string& Text) {
    if (OnGetColData) OnGetColData(Item, Col, Text);
}

void TItemListFrame::BuildRowText(void* Item, std::string& Text) {
    Text.clear();
    // Columns are passed to the callback as 1 through GetColumnCount. The base count of 0 yields
    // an empty text, so Add adds no row.
    for (int col = 1; col <= GetColumnCount(); ++col) {
        std::string part;
        GetColumnText(Item, col, part);
        Text += part;
    }
}

void TItemListFrame::Add(void* oItem) {
    std::string text;
    if (OnGetColData)
        BuildRowText(oItem, text);
    else
        GetItemText(oItem, text);
    // An empty text adds no row, so an item that formats to nothing, such as a null quote, is not
    // listed.
    if (!text.empty()) AddRow(text, oItem);
}

TItemListGridFrame::TItemListGridFrame(QWidget* Parent) : TItemListFrame(Parent) {
    lstItems = new TKVYListViewTypeSearch(this);
    lstItems->setObjectName("lstItems");
    lstItems->SetItemHeight(kRowHeight);
    lstItems->SetOptions(lstItems->Options() | loShowHeader);
    // Room for the header and a few whole rows above the horizontal scroll bar.
    lstItems->setMinimumHeight(lstItems->HeaderHeight() + kRowsShownAtLeast * kRowHeight + 2 * lstItems->frameWidth() +
                               lstItems->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // A header click orders the rows by that column's texts with the lists' one compare.
    lstItems->OnCompareItems = [this](int Index1, int Index2, int Column) {
        const TPZListModel& m = lstItems->Model();
        // A column past the last set sort type compares as text.
        const int type = Column < static_cast<int>(FColumnSortTypes.size())
                             ? FColumnSortTypes[static_cast<size_t>(Column)]
                             : static_cast<int>(stString);
        return CompareCells(TabField(m.Row(Index1).FItem, Column), TabField(m.Row(Index2).FItem, Column), type,
                            sdAscending);
    };
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(lstItems);
}

int TItemListGridFrame::GetColumnCount() const { return static_cast<int>(lstItems->Model().Columns().size()); }

void TItemListGridFrame::AddRow(const std::string& Text, void* Item) {
    lstItems->Items().AddObject(Text, Item);
    // A column is never narrower than its widest text (a date must show whole).
    for (int i = 0; i < GetColumnCount(); ++i) {
        // A 70 px text needs 82 px, so a 75 px column grows to 82. Columns only ever grow, never
        // shrink.
        const int needed = PZTextWidth(lstItems->font(), TabField(Text, i)) + kCellTextMargins;
        if (needed > lstItems->ColumnWidth(i)) lstItems->SetColumnWidth(i, needed);
    }
}

void TItemListGridFrame::ClearRows() { lstItems->Items().Clear(); }

void* TItemListGridFrame::GetSelectedItem() const {
    const int row = lstItems->ItemIndex();
    // The current row can be unselected; in that case there is no selected item.
    if (row < 0 || !lstItems->Items().Selected(row)) return nullptr;
    return lstItems->GetActiveObject();
}

// Any selected row counts, even when it is not the current one.
bool TItemListGridFrame::GetItemSelected() const { return lstItems->Model().SelectedCount() > 0; }

void TItemListGridFrame::GetColumnText(void* Item, int Col, std::string& Text) {
    TItemListFrame::GetColumnText(Item, Col, Text);
    // A tab after every column gives the same tab-separated form that GetItemText builds and that
    // TabField splits.
    Text += '\t';
}

void TItemListGridFrame::SetColumnSortType(int Column, int SortType) {
    if (Column < 0) return;
    // Growing the vector fills the new slots with text sorting, so setting only column 5 leaves
    // columns 0 to 4 as text.
    if (Column >= static_cast<int>(FColumnSortTypes.size()))
        FColumnSortTypes.resize(static_cast<size_t>(Column) + 1, stString);
    FColumnSortTypes[static_cast<size_t>(Column)] = SortType;
}

bool TItemListGridFrame::ShowColumnHeaders() const { return (lstItems->Options() & loShowHeader) != 0; }

void TItemListGridFrame::SetShowColumnHeaders(bool Value) {
    // Only the header flag changes; all other options are kept.
    lstItems->SetOptions(Value ? lstItems->Options() | loShowHeader : lstItems->Options() & ~loShowHeader);
}

TQuoteListFrame::TQuoteListFrame(QWidget* Parent) : TItemListGridFrame(Parent) {
    setObjectName("frameQuoteList");
    const std::pair<const char*, int> cols[] = {{"State", 50},         {"LOB", 80},        {"Description", 150},
                                                {"Effective", 75},     {"Expiration", 75}, {"Save Date", 75},
                                                {"Policy Number", 100}};
    // These widths are starting values, which AddRow widens to fit the texts.
    for (const auto& [name, width] : cols) lstItems->AddColumn(name, caLeft, true, csBoth, width);
    // The three dates sort as dates, not as their MM/DD/CCYY texts.
    for (int column : {3, 4, 5}) SetColumnSortType(column, stDate);
}

void TQuoteListFrame::GetItemText(void* Item, std::string& Text) {
    Text.clear();
    auto* q = static_cast<TQuoteInfo*>(Item);
    if (!q) return;
    // A zero date and the all-zero date text both show as an empty cell.
    auto date = [](TDateTime d) {
        std::string s = d == 0 ? std::string() : DateToStr(d);
        return s == "00/00/0000" ? std::string() : s;
    };
    // Each line break (CR LF, CR or LF) becomes one blank.
    std::string desc;
    const std::string& src = q->Description();
    for (size_t i = 0; i < src.size(); ++i) {
        // The CR of a CR LF pair is skipped and its LF becomes the blank, so "a\r\nb\rc" becomes
        // "a b c".
        if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
        desc += (src[i] == '\r' || src[i] == '\n') ? ' ' : src[i];
    }
    // Seven fields, each followed by a tab, in the order of the columns set up in the constructor.
    Text = std::string(q->State()) + '\t' + LineOfBusinessName(q->LOB()) + '\t' + desc + '\t' + date(q->Effective()) +
           '\t' + date(q->Expiration()) + '\t' + date(q->SaveDate()) + '\t' + q->PolicyNum() + '\t';
}
