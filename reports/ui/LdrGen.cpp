/*
 * Lays out, paints and exports a report's results as pages. SetReport copies the report's query
 * lines, summary lines and columns and points at its rows, and KeepOwnRows copies the rows for
 * when the report goes away. RunPage draws a page. A screen page is laid out over its own rows,
 * while printing lays out all rows once and carries on into the next page while rows remain.
 * DrawResults records each page's first and last row, and PaintPart reuses those and the cached
 * cells to repaint a clipped strip. Click regions are collected while drawing, never while
 * painting a part.
 */
#include "reports/ui/LdrGen.h"

#include <sys/stat.h>

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "foundation/GenRoutines.h"
#include "platform/FileWrite.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Empty text also counts, since all_of holds on an empty range. An export uses this to skip rows
// made only of spaces and quotes.
bool OnlyBlanksAndQuotes(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c == ' ' || c == '"'; });
}

// Empty text counts as blank.
bool IsBlank(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

// A new painter or printer drops the click regions of the last drawing and forces the printed
// layout to be redone. Font and device are taken from the painter only when one is given.
void TLdrReportCanvas::SetCanvas(QPainter* Painter, QPagedPaintDevice* Printer) {
    FPainter = Painter;
    FPrinter = Printer;
    FRegions.clear();
    FPrintLayoutDone = false;
    if (Painter) {
        FFont = Painter->font();
        FDevice = Painter->device();
    }
}

// Rows are not copied: FShared points at the report's rows, so the report must outlive the canvas
// unless KeepOwnRows is called. Every layout cache and page record is cleared, since they describe
// the old rows.
void TLdrReportCanvas::SetReport(const TLdrReport& Report) {
    QueryItemLines.clear();
    // Each item as its display line: the same words the report is titled and saved with.
    for (const auto& item : Report.QueryItems()) QueryItemLines.push_back(item->GetDisplayText());
    SummaryLines = Report.SummaryLines();
    FShared = &Report.Rows();
    Rows.clear();
    Rows.shrink_to_fit();
    SummaryMode = Report.SummaryMode;
    Columns = SummaryMode ? Report.SummaryColumns() : Report.DetailColumns();
    NoResultsText = Report.Stopped() ? "The report was stopped before it finished: no results are shown.  "
                                       "Customize... runs it again"
                                     : "There were no Results for the lookup you requested";
    FFirstRow.clear();
    FLastRow.clear();
    FPrintLayoutDone = false;
    FLayoutValid = false;
    FCells.clear();
    FCellObjects.clear();
    FHeaderCells.clear();
    FLaidOutCount = 0;
    // Nothing to paint until a page is laid out with these rows.
    FPage = 0;
}

// Copies each row's text and object into Rows and drops the pointer, after which the canvas no
// longer refers to the report's rows.
void TLdrReportCanvas::KeepOwnRows() {
    if (!FShared) return;
    std::vector<TLdrResultRow> rows;
    rows.reserve(FShared->size());
    for (const TLdrResultRow& r : *FShared) rows.push_back({std::string(r.Text.View()), r.Object});
    Rows = std::move(rows);
    FShared = nullptr;
}

// A positive FixedTextHeight overrides measuring; with no device the height is 0.
int TLdrReportCanvas::TextHeight() const {
    if (FixedTextHeight > 0) return FixedTextHeight;
    if (!FDevice) return 0;
    return QFontMetrics(FFont, FDevice).height();
}

// FSpacing is 0 while the lookup header is drawn and 2 while rows are drawn or measured.
int TLdrReportCanvas::LineHeight() const { return TextHeight() + FSpacing; }

// Measures in the font now in use, FCurFont, not the base font FFont.
int TLdrReportCanvas::TextWidth(const std::string& Text) const {
    if (!FDevice) return 0;
    return QFontMetrics(FCurFont, FDevice).horizontalAdvance(Q(Text));
}

void TLdrReportCanvas::UseFont(const QFont& Font) {
    FCurFont = Font;
    if (FPainter) FPainter->setFont(Font);
}

// A line is never drawn without a painter and always drawn when not clipped. When clipped, it is
// drawn with one line height of slack at either side. For example, with clip 100 to 200, line
// height 20 and Height 20, Top 70 is drawn (110 > 100) but Top 60 is not.
bool TLdrReportCanvas::Drawn(int Top, int Height) const {
    if (!FPainter) return false;
    if (!FClipped) return true;
    const int room = LineHeight();
    return Top + Height + room > FClipTop && Top - room < FClipBottom;
}

// Painting a part walks lines already recorded, so its regions would only duplicate the ones kept.
void TLdrReportCanvas::AddRegion(TLdrReportRegion Region) {
    if (!FPaintingPart) FRegions.push_back(std::move(Region));
}

// Gives -1 for a page not yet drawn; LastRowOf does the same.
int TLdrReportCanvas::FirstRowOf(int Page) const {
    auto it = FFirstRow.find(Page);
    return it == FFirstRow.end() ? -1 : it->second;
}

int TLdrReportCanvas::LastRowOf(int Page) const {
    auto it = FLastRow.find(Page);
    return it == FLastRow.end() ? -1 : it->second;
}

void TLdrReportCanvas::NewLine() {
    FPrevY = FY;
    FY += LineHeight();
}

// Page 1 starts after the header offset. A later page starts right after the last row recorded for
// the page before it, or at the header offset when that page has not been drawn.
std::pair<int, int> TLdrReportCanvas::PageRows(int Page) const {
    int first = HeaderOffset();
    if (Page > 1) {
        const int before = LastRowOf(Page - 1);
        if (before >= 0) first = before + 1;
    }
    return RowsFrom(first, Page);
}

// Walks pages with RowsFrom until one reaches the last row. With no page height the result is one
// page.
int TLdrReportCanvas::PrintedPageCount() const {
    // The pages follow each other as drawing them does: each starts after the last row of
    // the one before.
    const int count = static_cast<int>(AllRows().size());
    int pages = 1;
    for (int first = HeaderOffset(); PageHeight > 0; ++pages) {
        const int last = RowsFrom(first, pages).second;
        if (last + 1 >= count) break;
        first = last + 1;
    }
    return pages;
}

// When First is past the end or there is no page height, all remaining rows go on one page. Rows
// are added while more than three lines of room remain below, with at least one always added. For
// example, h = 10 and PageHeight 200 on screen page 2 with no column header: y runs 12, 24 and so
// on, and stops at 168, giving 14 rows.
std::pair<int, int> TLdrReportCanvas::RowsFrom(int First, int Page) const {
    const int count = static_cast<int>(AllRows().size());
    const int first = First;
    if (first >= count || PageHeight <= 0) return {first, count - 1};
    // The lookup header: a line, its title, max(items, summary lines), a line, the rule,
    // a line; all at the plain text height.
    const int h = TextHeight();
    const int lh = h + 2;
    int y = 0;
    // Only pages that draw the lookup header reserve its (4 + max) text heights, matching
    // DrawLookupHeader, which steps at spacing 0.
    if (Page == 1 || Printing) y = (4 + static_cast<int>(std::max(QueryItemLines.size(), SummaryLines.size()))) * h;
    if (!SummaryMode && ShowColumnHeader) y += lh;
    // Rows until no more than three lines are left, at least one.
    int last = first;
    for (y += lh; last + 1 < count && PageHeight - y > 3 * lh; y += lh) ++last;
    return {first, last};
}

// When Columns is set, display column i reads Values[Columns[i]]. An out-of-range index falls back
// to position i, and past the end to an empty string, which is static so the returned reference
// stays valid.
const std::string& TLdrReportCanvas::CellValue(const std::vector<std::string>& Values, size_t i) const {
    static const std::string none;
    const int index = Columns.empty() ? static_cast<int>(i) : Columns[i];
    if (index >= 0 && index < static_cast<int>(Values.size())) return Values[index];
    if (i < Values.size()) return Values[i];
    return none;
}

// Rows cached by Layout from FCellsFirst on are returned as they are; any other row is split into
// Scratch. While painting a part an uncached row gives no cells, so the rows are not read again.
// The size_t cast makes a row before FCellsFirst huge, but the first test rules it out.
const std::vector<std::string>& TLdrReportCanvas::RowCells(int i, std::vector<std::string>& Scratch) const {
    const size_t at = static_cast<size_t>(i - FCellsFirst);
    if (i >= FCellsFirst && at < FCells.size()) return FCells[at];
    Scratch.clear();
    if (!FPaintingPart) Scratch = SplitResultRow(AllRows()[i].Text);
    return Scratch;
}

// An uncached row while painting a part gives object 0.
int TLdrReportCanvas::RowObject(int i) const {
    const size_t at = static_cast<size_t>(i - FCellsFirst);
    if (i >= FCellsFirst && at < FCellObjects.size()) return FCellObjects[at];
    return FPaintingPart ? 0 : AllRows()[i].Object;
}

// The key holds everything that changes widths. If the same key was laid out just before, that
// result is reused once and then marked stale. So RequiredWidth followed by ShowPage of the same
// page measures only once, while a third call measures again.
void TLdrReportCanvas::Layout(int First, int Last, bool KeepCells) {
    TLayoutKey key{First,
                   Last,
                   PageWidth,
                   FDevice ? FDevice->logicalDpiX() : 0,
                   FDevice ? FDevice->logicalDpiY() : 0,
                   FFont,
                   AllRows().Identity(),
                   AllRows().size(),
                   Columns,
                   SummaryMode,
                   ShowColumnHeader,
                   KeepCells};
    // The margin is 5% of the page width, for example 40 on an 800-wide page. It is set even when
    // the cached layout is reused.
    FMargin = static_cast<int>(std::lround(PageWidth * 0.05));
    if (FLayoutValid && FDevice && key == FLayoutKey) {
        // Measured a moment ago for the same page: only good once, the rows may change after.
        FLayoutValid = false;
        return;
    }
    FLayoutValid = false;
    FColumnX.clear();
    FColumnW.clear();
    FCells.clear();
    FCellObjects.clear();
    FHeaderCells.clear();
    const TLdrRowsView rows = AllRows();
    // The row count is kept so that PaintPart draws against the rows this layout saw.
    FLaidOutCount = static_cast<int>(rows.size());
    FCellsFirst = std::max(First, 0);
    FDrawWidth = PageWidth;
    FNaturalWidth = 0;
    if (rows.empty() || !FDevice) return;
    QFont bold = FFont;
    bold.setBold(true);
    const QFontMetrics normal(FFont, FDevice), heavy(bold, FDevice);
    // Row 0 is the column header row. When Columns is empty its cells set the number of columns,
    // and none means no layout.
    FHeaderCells = SplitResultRow(rows[0].Text);
    const std::vector<std::string>& header = FHeaderCells;
    const size_t n = Columns.empty() ? header.size() : Columns.size();
    if (n == 0) return;
    // A cell's text starts 2 pixels in; an em between columns keeps neighbours apart on
    // paper and in text taken from the printed page.
    const int gap = normal.horizontalAdvance(QStringLiteral("M"));
    std::vector<int> widths(n, 0);
    int single = 0;
    // Dates, states, carriers and lines of business repeat down a page: each distinct text
    // is measured once per face.
    std::unordered_map<std::string, int> normalWidths, heavyWidths;
    // The cache is chosen per face by comparing the address of the metrics object passed in.
    auto width = [&](const std::string& Text, const QFontMetrics& M) {
        auto& cache = &M == &heavy ? heavyWidths : normalWidths;
        auto it = cache.find(Text);
        if (it == cache.end()) it = cache.emplace(Text, M.horizontalAdvance(Q(Text))).first;
        return it->second;
    };
    // A single-value row does not touch the columns; it only raises single, the widest one-cell
    // line. A blank single row is ignored.
    auto measure = [&](const std::vector<std::string>& Values, const QFontMetrics& M) {
        if (Values.empty() || (Values.size() == 1 && IsBlank(Values[0]))) return;
        if (Values.size() == 1) {
            single = std::max(single, width(Values[0], M));
            return;
        }
        for (size_t i = 0; i < n; ++i) widths[i] = std::max(widths[i], width(CellValue(Values, i), M));
    };
    if (!SummaryMode && ShowColumnHeader) measure(header, heavy);
    const int count = static_cast<int>(rows.size());
    // Cells and objects are reserved for the kept rows, with Last cut to the final row.
    if (KeepCells && Last >= First) {
        FCells.reserve(static_cast<size_t>(std::min(Last, count - 1) - First + 1));
        FCellObjects.reserve(FCells.capacity());
    }
    std::vector<std::string> scratch;
    for (int r = std::max(First, 0); r <= Last && r < count; ++r) {
        std::vector<std::string>& values = KeepCells ? FCells.emplace_back() : scratch;
        if (KeepCells) FCellObjects.push_back(rows[r].Object);
        values = SplitResultRow(rows[r].Text);
        // In summary mode the final row is drawn bold, so it is measured bold.
        measure(values, SummaryMode && r == count - 1 ? heavy : normal);
    }
    int natural = 0;
    // Each column gets the 2-pixel inset and the gap added. For example, widest text 50 with gap
    // 10 gives 62.
    for (int& w : widths) {
        w += 2 + gap;
        natural += w;
    }
    FNaturalWidth = std::max(natural, single);
    // Columns that fit share 90% of the page among them, as wide as their content or more.
    const int share = static_cast<int>(std::lround(PageWidth * 0.9));
    // Leftover room below 90% of the page is split equally. For example, page 1000, share 900,
    // natural 600 and 3 columns gives +100 each, and any remainder of the division is left unused.
    if (natural < share) {
        const int extra = (share - natural) / static_cast<int>(n);
        for (int& w : widths) w += extra;
    }
    int x = FMargin;
    for (int w : widths) {
        FColumnX.push_back(x);
        FColumnW.push_back(w);
        x += w;
    }
    // The draw width is at least the page width. It is wider when the columns plus a margin, or
    // the widest single line plus two margins, exceed it. The rule and the row click areas span
    // it.
    FDrawWidth = std::max({PageWidth, x + FMargin, 2 * FMargin + single});
    FLayoutKey = std::move(key);
    FLayoutValid = true;
}

// Measuring only: with no painter, Drawn is false and nothing is painted.
void TLdrReportCanvas::BeginMeasure(const QFont& Font, QPaintDevice* Device) {
    FPainter = nullptr;
    FPrinter = nullptr;
    FFont = Font;
    FDevice = Device;
    FSpacing = 2;
}

// When printing, the width covers all rows, because printed pages share one layout. On screen it
// covers only the given page's rows, with a page below 1 treated as 1, and those rows' cells are
// kept.
int TLdrReportCanvas::RequiredWidth(int Page, const QFont& Font, QPaintDevice* Device) {
    BeginMeasure(Font, Device);
    if (Printing) {
        Layout(HeaderOffset(), static_cast<int>(AllRows().size()) - 1);
    } else {
        const auto [first, last] = PageRows(std::max(1, Page));
        Layout(first, last, true);
    }
    return FDrawWidth;
}

int TLdrReportCanvas::NaturalWidth(const QFont& Font, QPaintDevice* Device) {
    BeginMeasure(Font, Device);
    Layout(HeaderOffset(), static_cast<int>(AllRows().size()) - 1);
    return FNaturalWidth;
}

// Takes font and device from the current painter, then draws the page with a fresh layout.
void TLdrReportCanvas::ShowPage(int Page) {
    if (!FPainter) return;
    FFont = FPainter->font();
    FDevice = FPainter->device();
    RunPage(Page, true);
}

// Walks the page without a painter. Nothing is painted, but the page's row range and click regions
// are recorded for later PaintPart calls and clicks.
void TLdrReportCanvas::LayOutPage(int Page, const QFont& Font, QPaintDevice* Device) {
    FPainter = nullptr;
    FPrinter = nullptr;
    FRegions.clear();
    FFont = Font;
    FDevice = Device;
    RunPage(Page, true);
}

// Repaints only the clip strip of the page last laid out, with no new layout. Rows come from the
// recorded page range and the cached cells. QRect's bottom is inclusive, hence the +1. The
// measuring device is restored afterwards so later layouts compare against it.
void TLdrReportCanvas::PaintPart(QPainter& Painter, const QRect& Clip) {
    if (FPage < 1 || Printing) return;
    QPaintDevice* const measured = FDevice;
    FPainter = &Painter;
    FPrinter = nullptr;
    FDevice = Painter.device();
    FClipped = true;
    FClipTop = Clip.top();
    FClipBottom = Clip.bottom() + 1;
    FPaintingPart = true;
    RunPage(FPage, false);
    FPaintingPart = false;
    FClipped = false;
    FPainter = nullptr;
    FDevice = measured;
}

// Each page restarts at y 0 with spacing 0, since the header is drawn at plain text height. A
// printed page after the first starts a new sheet. The frame callback runs inside save and restore
// so its pen and font do not carry over.
void TLdrReportCanvas::RunPage(int Page, bool DoLayout) {
    if (Page < 1) Page = 1;
    FY = 0;
    FPrevY = 0;
    FSpacing = 0;
    FPage = Page;
    FMargin = static_cast<int>(std::lround(PageWidth * 0.05));
    if (Printing && Page > 1 && FPrinter) FPrinter->newPage();
    if (Printing) FPagesPrinted = Page;
    if (Printing && FPainter && PrintedPageFrame) {
        FPainter->save();
        PrintedPageFrame(*FPainter, Page);
        FPainter->restore();
    }
    if (FPainter) {
        FPainter->setBrush(Qt::NoBrush);
        FPainter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    }
    UseFont(FFont);
    // Screen pages are laid out over their own rows; printed pages share the layout of all.
    if (DoLayout && !Printing) {
        const auto [first, last] = PageRows(Page);
        Layout(first, last, true);
    } else if (DoLayout && !FPrintLayoutDone) {
        Layout(HeaderOffset(), static_cast<int>(AllRows().size()) - 1);
        FPrintLayoutDone = true;
    }
    // The header appears on the first screen page and on every printed page, matching what
    // RowsFrom reserves.
    if (Page == 1 || Printing) DrawLookupHeader();
    DrawResults(Page);
}

// Draws, each one line down: the bold title, then the query lines on the left. The summary lines
// restart from the same top on the right, and y resumes below the longer of the two columns,
// followed by the rule and one more line.
void TLdrReportCanvas::DrawLookupHeader() {
    const QFont normal = FCurFont;
    QFont bold = normal;
    bold.setBold(true);
    NewLine();
    if (Drawn(FY, LineHeight())) {
        UseFont(bold);
        FPainter->drawText(QPoint(FMargin, FY + QFontMetrics(bold, FDevice).ascent()),
                           "Fields and Values used for Lookup");
        UseFont(normal);
    }
    NewLine();
    const int top = FY;
    const int ascent = QFontMetrics(normal, FDevice).ascent();
    for (size_t i = 0; i < QueryItemLines.size(); ++i) {
        const std::string& line = QueryItemLines[i];
        if (Drawn(FY, LineHeight())) FPainter->drawText(QPoint(FMargin, FY + ascent), Q(line));
        AddRegion(
            {QRect(FMargin, FY, std::max(1, TextWidth(line)), LineHeight()), rkQueryItem, static_cast<int>(i), line});
        NewLine();
    }
    const int left = FY;
    FY = top;
    // The summary lines stand at half the page width, or to the right of a query line that
    // reaches past it, so that no text is drawn over another.
    int summaryX = PageWidth / 2;
    // For example, summaryX = max(PageWidth / 2, margin + the width of the longest query line plus
    // four spaces).
    for (const std::string& line : QueryItemLines) summaryX = std::max(summaryX, FMargin + TextWidth(line + "    "));
    for (size_t i = 0; i < SummaryLines.size(); ++i) {
        // The last summary line is drawn bold.
        const bool last = i + 1 == SummaryLines.size();
        if (Drawn(FY, LineHeight())) {
            UseFont(last ? bold : normal);
            FPainter->drawText(QPoint(summaryX, FY + ascent), Q(SummaryLines[i]));
        }
        NewLine();
    }
    UseFont(normal);
    FY = std::max(FY, left);
    NewLine();
    if (Drawn(FY, 1))
        FPainter->fillRect(QRect(FMargin, FY, std::max(0, std::max(PageWidth, FDrawWidth) - 2 * FMargin), 1),
                           Qt::black);
    NewLine();
}

// The link is drawn blue and underlined, then the black pen is put back. Its region carries the
// target page for clicks.
void TLdrReportCanvas::DrawLink(const std::string& Text, int X, int TargetPage) {
    const QFont normal = FCurFont;
    QFont link = normal;
    link.setUnderline(true);
    UseFont(link);
    if (Drawn(FY, LineHeight())) {
        FPainter->setPen(Qt::blue);
        FPainter->drawText(QPoint(X, FY + QFontMetrics(link, FDevice).ascent()), Q(Text));
        FPainter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    }
    AddRegion({QRect(X, FY, std::max(1, TextWidth(Text)), LineHeight()), rkPageLink, TargetPage, Text});
    UseFont(normal);
}

// Mode 0 is the column header and mode 2 the summary total row.
void TLdrReportCanvas::DrawBoldRow(const std::vector<std::string>& Values, int Mode) {
    const QFont normal = FCurFont;
    QFont bold = normal;
    bold.setBold(true);
    UseFont(bold);
    DrawRow(Values, Mode, 0);
    UseFont(normal);
}

void TLdrReportCanvas::DrawResults(int Page) {
    // When painting a part, the count is the one the layout saw.
    const int count = FPaintingPart ? FLaidOutCount : static_cast<int>(AllRows().size());
    if (!FPaintingPart) FMoreRows = false;
    // With no rows, only the centred NoResultsText is drawn.
    if (count == 0) {
        NewLine();
        if (Drawn(FY, LineHeight())) {
            const QFont normal = FCurFont;
            QFont italic = normal;
            italic.setItalic(true);
            UseFont(italic);
            FPainter->drawText(QRect(0, FY, PageWidth, LineHeight()), Qt::AlignHCenter | Qt::AlignTop,
                               QString::fromStdString(NoResultsText));
            UseFont(normal);
        }
        NewLine();
        return;
    }
    // Rows use spacing 2, the same as BeginMeasure, so measured and drawn rows line up.
    FSpacing = 2;
    if (!SummaryMode && ShowColumnHeader) {
        DrawBoldRow(FPaintingPart ? FHeaderCells : SplitResultRow(AllRows()[0].Text), 0);
        NewLine();
    }
    // Painting a part, the page's rows are those it was laid out with.
    const auto [first, last] = FPaintingPart ? std::pair{FirstRowOf(Page), LastRowOf(Page)} : PageRows(Page);
    // The first row is recorded with last as first - 1 (none yet). Each row drawn then moves last
    // forward, and PageRows for the next page reads it.
    if (!FPaintingPart) {
        FFirstRow[Page] = first;
        FLastRow[Page] = first - 1;
    }
    std::vector<std::string> scratch;
    for (int i = first; i <= last; ++i) {
        if (!FPaintingPart || Drawn(FY, LineHeight())) {
            const std::vector<std::string>& values = RowCells(i, scratch);
            if (SummaryMode && i == count - 1) {
                DrawBoldRow(values, 2);
            } else {
                DrawRow(values, 1, RowObject(i));
            }
        }
        NewLine();
        if (!FPaintingPart) FLastRow[Page] = i;
    }
    // More rows remain when the last row shown is before the final one; a part repaint keeps the
    // earlier answer.
    if (!FPaintingPart) FMoreRows = FLastRow[Page] < count - 1;
    if (!Printing && Page > 1) {
        DrawLink("Previous Page", FMargin, Page - 1);
        if (!FMoreRows) NewLine();
    }
    // When printing, "Page N" is written under the last column and RunPage recurses into the next
    // page, so every printed page is drawn within this one call. On screen a Next Page link is
    // drawn instead.
    if (FMoreRows) {
        const int x = FColumnX.empty() ? FMargin : FColumnX.back();
        if (Printing) {
            if (Drawn(FY, LineHeight()))
                FPainter->drawText(QPoint(x, FY + QFontMetrics(FCurFont, FDevice).ascent()),
                                   QString("Page %1").arg(Page));
            NewLine();
            RunPage(Page + 1, true);
        } else {
            // On a page wider than the window the link stays where the window shows it.
            const int inView = std::max(FMargin, PageWidth - FMargin - TextWidth("Next Page"));
            DrawLink("Next Page", std::min(x, inView), Page + 1);
            NewLine();
        }
    }
}

// The pen is reset before any early return. In mode 0 each header cell becomes its own region.
// Otherwise one region spans the row from the margin, and in mode 2 it carries object 0 and no
// text.
void TLdrReportCanvas::DrawRow(const std::vector<std::string>& Values, int Mode, int Object) {
    const int lh = LineHeight();
    const bool drawn = Drawn(FY, lh);
    if (drawn) {
        FPainter->setBrush(Qt::NoBrush);
        FPainter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    }
    // Blank rows draw nothing and get no region; the caller still moves down a line.
    if (Values.empty() || (Values.size() == 1 && IsBlank(Values[0]))) return;
    // A single-value row is drawn at the margin across all columns and gets no region.
    if (Values.size() == 1) {
        if (drawn) FPainter->drawText(QPoint(FMargin, FY + QFontMetrics(FCurFont, FDevice).ascent()), Q(Values[0]));
        return;
    }
    const int right = std::max(PageWidth, FDrawWidth) - FMargin;
    // Every column is as wide as its widest text, so a cell never needs the text layout of a
    // rectangle (line breaking, clipping): its text is drawn on the baseline the rectangle
    // would give it, at the top of the line.
    const qreal baseline = drawn ? FY + QFontMetricsF(FCurFont, FDevice).ascent() : 0;
    // Only as many cells as there are laid-out columns are drawn.
    const size_t n = std::min(Columns.empty() ? Values.size() : Columns.size(), FColumnX.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string& value = CellValue(Values, i);
        const int x = FColumnX[i];
        const int w = FColumnW[i];
        // Each cell keeps to its column, which is as wide as the widest text of the page.
        if (drawn && !value.empty() && w > 2) FPainter->drawText(QPointF(x + 2, baseline), Q(value));
        if (Mode == 0) {
            // The click area of a column title is the whole drawn column header cell.
            AddRegion({QRect(x, FY, std::max(1, w), lh), rkColumnHeader, static_cast<int>(i), value});
        } else if (i == 0) {
            AddRegion({QRect(FMargin, FY, std::max(0, right - FMargin), lh), rkResultRow, Mode == 2 ? 0 : Object,
                       Mode == 2 ? std::string() : value, Mode == 2});
        }
    }
}

// Returns the first region containing the point, in the order the regions were drawn, or null.
const TLdrReportRegion* TLdrReportCanvas::RegionAt(int X, int Y) const {
    for (const TLdrReportRegion& r : FRegions)
        if (r.Rect.contains(X, Y)) return &r;
    return nullptr;
}

// Rows with a negative object, or only spaces and quotes, are skipped. Lines are joined with '\n'.
// Flush is called whenever the buffer reaches Batch bytes and once more at the end if anything
// remains. It stops and returns false at the first failed Flush.
bool TLdrReportCanvas::ExportLines(const std::function<bool(std::string&)>& Flush, size_t Batch) const {
    std::string out;
    for (const TLdrResultRow& row : AllRows()) {
        if (row.Object < 0 || OnlyBlanksAndQuotes(row.Text)) continue;
        out += row.Text;
        out += '\n';
        if (out.size() >= Batch) {
            if (!Flush(out)) return false;
            out.clear();
        }
    }
    return out.empty() || Flush(out);
}

// With Batch set to npos, everything goes into one Flush at the end.
std::string TLdrReportCanvas::ExportText() const {
    std::string all;
    ExportLines(
        [&all](std::string& Lines) {
            all += Lines;
            return true;
        },
        std::string::npos);
    return all;
}

// The rows are written through TFileReplacement, and the file is given the mode from NewFileMode.
// A failure at any step sets Error from errno and returns false.
bool TLdrReportCanvas::SaveToTextFile(const std::string& Name, std::string* Error) const {
    TFileReplacement file(Name);
    // An export is the user's own file: it gets the mode his umask gives new files. Its rows
    // are made as they are written, a batch at a time, so a report of any size costs the
    // memory of one batch.
    constexpr size_t kBatch = 1 << 20;
    if (!file.IsOpen() || ::fchmod(file.Fd(), NewFileMode()) != 0 ||
        !ExportLines([&file](std::string& Lines) { return file.Write(Lines); }, kBatch) || !file.Commit()) {
        if (Error) *Error = "Could not write " + Name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
