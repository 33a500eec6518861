/*
 * Provides the form-independent parts of the list. It reads column definitions from an INI section
 * and works out column widths. It splits a row's tab-separated text into cells and turns cell text
 * into sort keys, which it compares. It also picks the sort column after a header click and builds
 * the view-count line.
 */
#include "quoteui/lists/LoadListLogic.h"

#include "platform/Collation.h"

#include <algorithm>
#include <charconv>

#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

void ReadColumnDefs(const std::string& File, const std::string& Section, TDXColItemDefs& ColDefs,
                    TDXColumnLayout* Layout) {
    // A missing file changes nothing, not even Layout.
    if (File.empty() || !FileExists(LocatePath(File))) return;
    TIniFile ini(File);
    const int count = ini.ReadInteger(Section, "DXColCount", 0);
    if (Layout) {
        Layout->ColRowCount = ini.ReadInteger(Section, "DXColRowCount", 1);
        Layout->BandCount = ini.ReadInteger(Section, "DXBandCount", 1);
        Layout->ShowBands = ini.ReadBool(Section, "DXShowBands", false);
    }
    // Definitions are appended for keys numbered 1 to DXColCount; a count of 0 adds none. Absent
    // keys fall back to defaults such as name "ColN", width 50 and resizable.
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        auto def = std::make_unique<TDXColItemDef>();
        def->SetName(ini.ReadString(Section, "DXColName" + n, "Col" + n));
        def->SetCaption(ini.ReadString(Section, "DXColCaption" + n, ""));
        def->SetAlignment(static_cast<uint8_t>(ini.ReadInteger(Section, "DXColAlign" + n, 0)));
        def->SetWidth(ini.ReadInteger(Section, "DXColWidth" + n, 50));
        def->SetSortDirection(static_cast<uint8_t>(ini.ReadInteger(Section, "DXColSort" + n, 0)));
        def->SetAllowResize(ini.ReadBool(Section, "DXColResize" + n, true));
        def->SetSortType(static_cast<uint8_t>(ini.ReadInteger(Section, "DXColSortType" + n, 0)));
        def->SetColRowIndex(ini.ReadInteger(Section, "DXColRowIndex" + n, 0));
        def->SetBandIndex(ini.ReadInteger(Section, "DXBandIndex" + n, 0));
        ColDefs.push_back(std::move(def));
    }
}

int LastColumnWidth(int ListWidth, int SumOfOthers) {
    // With a list width of 600 and other columns summing to 270, the result is
    // max(kMinLastColumnWidth, 330 - kListWidthReserve).
    return std::max(kMinLastColumnWidth, ListWidth - SumOfOthers - kListWidthReserve);
}

// Only the last column ignores its stored width: a single definition gets the whole TotalWidth,
// floored at kMinLastColumnWidth.
std::vector<int> ColumnWidthsFor(const TDXColItemDefs& ColDefs, int TotalWidth) {
    std::vector<int> widths;
    widths.reserve(ColDefs.size());
    int sum = 0;
    for (size_t i = 0; i < ColDefs.size(); ++i) {
        if (i + 1 == ColDefs.size()) {
            widths.push_back(std::max(kMinLastColumnWidth, TotalWidth - sum));
        } else {
            widths.push_back(ColDefs[i]->Width());
            sum += ColDefs[i]->Width();
        }
    }
    return widths;
}

// Always returns max(1, ColumnCount) cells. "a\tb\tc" split into 2 gives "a" and "b", with "c"
// dropped; split into 4 it gives "a", "b", "c" and "". A start past the end marks the text as used
// up.
std::vector<std::string> SplitRowText(const std::string& Text, int ColumnCount) {
    const size_t n = static_cast<size_t>(std::max(1, ColumnCount));
    std::vector<std::string> cells;
    cells.reserve(n);
    size_t start = 0;
    while (cells.size() < n) {
        if (start > Text.size()) {
            cells.emplace_back();
            continue;
        }
        const size_t tab = Text.find('\t', start);
        if (tab == std::string::npos) {
            cells.push_back(Text.substr(start));
            start = Text.size() + 1;
        } else {
            cells.push_back(Text.substr(start, tab - start));
            start = tab + 1;
        }
    }
    return cells;
}

bool CellNumber(const std::string& Text, double& Value) {
    const std::string digits = NumericChars(Text);
    if (HasNoDigits(digits)) return false;
    // Decimal separator of the settings in, '.' for the conversion.
    std::string plain = digits;
    // from_chars reads only '.', so the settings' separator is swapped for it.
    std::replace(plain.begin(), plain.end(), FormatSettings().DecimalSeparator, '.');
    double amount = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), amount);
    if (res.ec != std::errc()) return false;
    const size_t firstDigit = Text.find_first_of("0123456789");
    const std::string before = Text.substr(0, firstDigit);
    // The sign comes from the original text: a '-' before the first digit, or a '(' before it with
    // a ')' after it, makes "(12)" read as negative.
    const bool minus = before.find('-') != std::string::npos;
    const bool parens = before.find('(') != std::string::npos && Text.find(')', firstDigit) != std::string::npos;
    Value = (minus || parens) ? -amount : amount;
    return true;
}

TCellSortKey MakeCellSortKey(const std::string& Text, int SortType) {
    TCellSortKey key;
    switch (SortType) {
        case stDate: {
            TDateTime d = 0;
            // Date and float cells that do not parse are marked Blank; any other sort type gets a
            // text key.
            key.Blank = !TryStrToDate(Trim(Text), d);
            key.Number = key.Blank ? 0 : d;
            break;
        }
        case stFloat:
            key.Blank = !CellNumber(Text, key.Number);
            break;
        default:
            // Names in the locale's order, case ignored, equal ones by their exact text.
            key.Text = NameSortKey(Text);
            break;
    }
    return key;
}

int CompareCellSortKeys(const TCellSortKey& A, const TCellSortKey& B, int SortType) {
    if (SortType == stDate || SortType == stFloat) {
        // Blank cells equal each other and come before any value; CompareCells negates this for a
        // descending sort, so blanks then come last.
        if (A.Blank || B.Blank) return (A.Blank == B.Blank) ? 0 : (A.Blank ? -1 : 1);
        return A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
    }
    const int c = A.Text.compare(B.Text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareCells(const std::string& A, const std::string& B, int SortType, int SortDirection) {
    const int c = CompareCellSortKeys(MakeCellSortKey(A, SortType), MakeCellSortKey(B, SortType), SortType);
    return SortDirection == sdDescending ? -c : c;
}

int SortColumnAfterClick(TDXColItemDefs& ColDefs, int Current, int Clicked) {
    if (Clicked < 0 || Clicked >= static_cast<int>(ColDefs.size())) return Current;
    if (Clicked == Current) {
        TDXColItemDef& def = *ColDefs[static_cast<size_t>(Clicked)];
        // The flipped direction is written into the definition itself, so the next SortRows uses
        // it.
        def.SetSortDirection(def.SortDirection() == sdDescending ? sdAscending : sdDescending);
        return Current;
    }
    return Clicked;
}

std::string ViewCountText(int Count, const std::string& FilterTitle, const std::string& SeekString) {
    std::string line = std::to_string(Count) + " items in current view";
    if (!SeekString.empty()) line += ";     " + FilterTitle + " Filter: " + SeekString;
    return line;
}
