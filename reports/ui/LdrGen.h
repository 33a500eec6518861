#pragma once
// The report canvas: draws a report's lookup header, column header and result rows onto a
// page image or a printer, one page at a time, and remembers the clickable rectangles so
// that the results window can react to clicks. The same rows give the text export.
#include <QFont>
#include <QRect>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "reports/LedrowObjs.h"

class QPainter;
class QPaintDevice;
class QPagedPaintDevice;

enum TLdrRegionKind { rkQueryItem = 1, rkResultRow = 2, rkPageLink = 4, rkColumnHeader = 5 };

struct TLdrReportRegion {
    QRect Rect;
    int Kind = 0;
    int Value = 0;
    std::string Text;
    // The summary's "Total for All" line: its drill-down opens every group.
    bool AllGroups = false;
};

class TLdrReportCanvas {
public:
    // The surface to draw on (not owned); the regions are dropped. Printer, when set, gets
    // a new page for every page after the first while printing.
    void SetCanvas(QPainter* Painter, QPagedPaintDevice* Printer = nullptr);
    // Forgets the surface (before it ends) and keeps the regions of the page drawn.
    void ReleaseCanvas() {
        FPainter = nullptr;
        FPrinter = nullptr;
    }
    // Takes the report's query items, summary lines, mode and column list, and shares its
    // rows (not copied): the report outlives the canvas's use of them, and after its rows
    // change SetReport comes again before the next ShowPage, LayOutPage or export.
    // PaintPart reads none of them: a page laid out can be painted while they change.
    void SetReport(const TLdrReport& Report);
    // Copies the shared rows into Rows, so that the report they came from may go.
    void KeepOwnRows();

    bool Printing = false;
    int PageHeight = 0;  // 0: no paging
    int PageWidth = 0;
    bool SummaryMode = false;
    bool ShowColumnHeader = true;
    std::vector<std::string> QueryItemLines;
    std::vector<std::string> SummaryLines;
    // The rows, unless a report's are shared (SetReport).
    std::vector<TLdrResultRow> Rows;
    // The rows drawn: the shared report's, else Rows.
    TLdrRowsView AllRows() const { return FShared ? TLdrRowsView(*FShared) : TLdrRowsView(Rows); }
    std::vector<int> Columns;
    // The italic line drawn when there are no rows.
    std::string NoResultsText = "There were no Results for the lookup you requested";
    // Fixes the line's text height (0: measured from the painter's font).
    int FixedTextHeight = 0;

    // While printing, called at the start of every printed page (after its new page) with
    // the page's number: the running header and footer drawn around the canvas's own area.
    std::function<void(QPainter&, int Page)> PrintedPageFrame;

    // Draws page n (1 = first). While printing, the following pages come at once.
    void ShowPage(int Page);
    // Page n as ShowPage would draw it on screen, with Font on Device, but nothing drawn: its
    // rows, its regions, its width and the height reached. PaintPart then draws what is in
    // view, so a page costs what the window shows of it, not all its rows.
    void LayOutPage(int Page, const QFont& Font, QPaintDevice* Device);
    // Draws the part of the page last shown or laid out that meets Clip (page coordinates:
    // the painter carries any offset), exactly as ShowPage draws it there. The regions stay.
    void PaintPart(QPainter& Painter, const QRect& Clip);
    // The width page n needs when drawn with Font on Device, before anything is drawn: each
    // column as wide as its widest header or value on the page (all pages when printing),
    // or its even share of 90% of PageWidth when that is wider, plus the margins. Never
    // less than PageWidth. PageWidth, PageHeight and Printing must be set.
    int RequiredWidth(int Page, const QFont& Font, QPaintDevice* Device);
    // The sum of the columns' own widths (no share of the page, no margins) for every row:
    // what a printed page must hold.
    int NaturalWidth(const QFont& Font, QPaintDevice* Device);
    // Left edge and width of each drawn column of the last page drawn or measured.
    const std::vector<int>& ColumnLeft() const { return FColumnX; }
    const std::vector<int>& ColumnWidth() const { return FColumnW; }
    // The width of the page last drawn or measured (at least PageWidth).
    int DrawWidth() const { return FDrawWidth; }
    const TLdrReportRegion* RegionAt(int X, int Y) const;
    const std::vector<TLdrReportRegion>& Regions() const { return FRegions; }
    // The y reached by the last page drawn.
    int Y() const { return FY; }
    int PagesPrinted() const { return FPagesPrinted; }
    // How many pages printing takes (Printing, PageHeight and the surface set).
    int PrintedPageCount() const;
    // Whether rows remain after the last page drawn.
    bool MoreRows() const { return FMoreRows; }
    // First and last row of a page drawn so far (-1 when the page was not drawn).
    int FirstRowOf(int Page) const;
    int LastRowOf(int Page) const;
    int LineHeight() const;

    // Every row except group total lines and rows of blanks and quotes, one per line.
    // False with Error set when the file could not be written (nothing is left behind).
    bool SaveToTextFile(const std::string& Name, std::string* Error = nullptr) const;
    // The text the export writes.
    std::string ExportText() const;

private:
    // The export's lines in order, handed to Flush by batches of at least Batch bytes (the
    // last may be smaller); false as soon as Flush answers false.
    bool ExportLines(const std::function<bool(std::string&)>& Flush, size_t Batch) const;
    // Row range [first, last] page n shows (first > last: none), from the line arithmetic of
    // the page: the lookup header, the column header, then rows until no more than three
    // lines are left.
    std::pair<int, int> PageRows(int Page) const;
    // The rows of page n when its first row is First.
    std::pair<int, int> RowsFrom(int First, int Page) const;
    int RowObject(int i) const;
    int HeaderOffset() const { return SummaryMode ? 0 : 1; }
    int TextHeight() const;
    // Column lefts and widths for the rows First..Last (and the column header). A screen
    // page keeps its rows' cells for drawing (KeepCells), and a page measured just before
    // with the same font, device resolution and rows is not measured again.
    void Layout(int First, int Last, bool KeepCells = false);
    const std::string& CellValue(const std::vector<std::string>& Values, size_t i) const;
    // The cells of row i, split once per layout when the layout kept them.
    const std::vector<std::string>& RowCells(int i, std::vector<std::string>& Scratch) const;
    void BeginMeasure(const QFont& Font, QPaintDevice* Device);
    void NewLine();
    void DrawLookupHeader();
    void DrawResults(int Page);
    void DrawRow(const std::vector<std::string>& Values, int Mode, int Object);
    // A row in the bold face (the column header, the summary's total line).
    void DrawBoldRow(const std::vector<std::string>& Values, int Mode);
    void DrawLink(const std::string& Text, int X, int TargetPage);
    int TextWidth(const std::string& Text) const;
    // Lays out (Layout false: keeps the layout) and draws, or only measures without a painter.
    void RunPage(int Page, bool DoLayout);
    // The face text is drawn in from now on (the painter's too, when drawing).
    void UseFont(const QFont& Font);
    // Whether a line from Top of Height pixels is to be drawn: a painter is set and the line,
    // with a line's room above and below for glyphs that overhang, meets the clip.
    bool Drawn(int Top, int Height) const;
    void AddRegion(TLdrReportRegion Region);

    QPainter* FPainter = nullptr;
    // The current face; text is measured with it on FDevice.
    QFont FCurFont;
    // Lines outside [FClipTop, FClipBottom) are not drawn; regions are kept while PaintPart
    // draws.
    int FClipTop = 0, FClipBottom = 0;
    bool FClipped = false;
    // PaintPart is drawing: the regions stay, and the rows come from the page's layout.
    bool FPaintingPart = false;
    const TLdrResultRows* FShared = nullptr;
    QPagedPaintDevice* FPrinter = nullptr;
    // The font and device text is measured with (the painter's while drawing).
    QFont FFont;
    QPaintDevice* FDevice = nullptr;
    std::vector<int> FColumnX, FColumnW;
    int FDrawWidth = 0;
    int FNaturalWidth = 0;
    // Printed pages share one layout, made over every row on the first page.
    bool FPrintLayoutDone = false;
    std::vector<TLdrReportRegion> FRegions;
    int FY = 0;
    int FPrevY = 0;
    int FSpacing = 0;
    int FMargin = 0;
    int FPage = 0;
    int FPagesPrinted = 0;
    bool FMoreRows = false;
    std::map<int, int> FFirstRow, FLastRow;
    // What the last layout was made from; a layout for the same is kept as it is.
    struct TLayoutKey {
        int First = 0, Last = -1, PageWidth = 0, DpiX = 0, DpiY = 0;
        QFont Font;
        const void* RowData = nullptr;
        size_t RowCount = 0;
        std::vector<int> Columns;
        bool SummaryMode = false, ShowColumnHeader = false, KeepCells = false;
        bool operator==(const TLayoutKey&) const = default;
    };
    TLayoutKey FLayoutKey;
    bool FLayoutValid = false;
    // The split cells and objects of rows FCellsFirst.. of the last screen page laid out,
    // its split header row and the row count then: all PaintPart draws from.
    int FCellsFirst = 0;
    std::vector<std::vector<std::string>> FCells;
    std::vector<int> FCellObjects;
    std::vector<std::string> FHeaderCells;
    int FLaidOutCount = 0;
};
