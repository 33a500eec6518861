#include "reports/ui/LdrGen.h"

#include <sys/stat.h>

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/FileWrite.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool OnlyBlanksAndQuotes(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c == ' ' || c == '"'; });
}

bool IsBlank(const std::string& Text) {
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

void TLdrReportCanvas::SetCanvas(QPainter* Painter, QPagedPaintDevice* Printer) {
    FPainter = Painter;
    FPrinter = Printer;
    FRegions.clear();
}

void TLdrReportCanvas::SetReport(const TLdrReport& Report) {
    QueryItemLines.clear();
    for (const auto& item : Report.QueryItems()) QueryItemLines.push_back(item->GetDisplayText());
    SummaryLines = Report.SummaryLines();
    Rows = Report.Rows();
    SummaryMode = Report.SummaryMode;
    Columns = SummaryMode ? Report.SummaryColumns() : Report.DetailColumns();
    NoResultsText = Report.Stopped() ? "The report was stopped before it finished: no results are shown.  "
                                       "Customize... runs it again"
                                     : "There were no Results for the lookup you requested";
    FFirstRow.clear();
    FLastRow.clear();
}

int TLdrReportCanvas::LineHeight() const {
    int h = FixedTextHeight;
    if (h <= 0 && FPainter) h = QFontMetrics(FPainter->font(), FPainter->device()).height();
    return h + FSpacing;
}

int TLdrReportCanvas::TextWidth(const std::string& Text) const {
    if (!FPainter) return 0;
    return QFontMetrics(FPainter->font(), FPainter->device()).horizontalAdvance(Q(Text));
}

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

void TLdrReportCanvas::ShowPage(int Page) {
    if (!FPainter) return;
    if (Page < 1) Page = 1;
    FY = 0;
    FPrevY = 0;
    FSpacing = 0;
    FPage = Page;
    FMargin = static_cast<int>(std::lround(PageWidth * 0.05));
    if (Printing && Page > 1 && FPrinter) FPrinter->newPage();
    if (Printing) FPagesPrinted = Page;
    FPainter->setBrush(Qt::NoBrush);
    FPainter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    if (Page == 1 || Printing) DrawLookupHeader();
    DrawResults(Page);
}

void TLdrReportCanvas::DrawLookupHeader() {
    QPainter& p = *FPainter;
    const QFont normal = p.font();
    QFont bold = normal;
    bold.setBold(true);
    NewLine();
    p.setFont(bold);
    p.drawText(QPoint(FMargin, FY + QFontMetrics(bold, p.device()).ascent()), "Fields and Values used for Lookup");
    p.setFont(normal);
    NewLine();
    const int top = FY;
    const int ascent = QFontMetrics(normal, p.device()).ascent();
    for (size_t i = 0; i < QueryItemLines.size(); ++i) {
        const std::string& line = QueryItemLines[i];
        p.drawText(QPoint(FMargin, FY + ascent), Q(line));
        FRegions.push_back(
            {QRect(FMargin, FY, std::max(1, TextWidth(line)), LineHeight()), rkQueryItem, static_cast<int>(i), line});
        NewLine();
    }
    const int left = FY;
    FY = top;
    for (size_t i = 0; i < SummaryLines.size(); ++i) {
        const bool last = i + 1 == SummaryLines.size();
        p.setFont(last ? bold : normal);
        p.drawText(QPoint(PageWidth / 2, FY + ascent), Q(SummaryLines[i]));
        NewLine();
    }
    p.setFont(normal);
    FY = std::max(FY, left);
    NewLine();
    p.fillRect(QRect(FMargin, FY, std::max(0, PageWidth - 2 * FMargin), 1), Qt::black);
    NewLine();
}

void TLdrReportCanvas::DrawLink(const std::string& Text, int X, int TargetPage) {
    QPainter& p = *FPainter;
    const QFont normal = p.font();
    QFont link = normal;
    link.setUnderline(true);
    p.setFont(link);
    p.setPen(Qt::blue);
    p.drawText(QPoint(X, FY + QFontMetrics(link, p.device()).ascent()), Q(Text));
    FRegions.push_back({QRect(X, FY, std::max(1, TextWidth(Text)), LineHeight()), rkPageLink, TargetPage, Text});
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    p.setFont(normal);
}

void TLdrReportCanvas::DrawBoldRow(const std::vector<std::string>& Values, int ColumnWidth, int Mode) {
    QPainter& p = *FPainter;
    const QFont normal = p.font();
    QFont bold = normal;
    bold.setBold(true);
    p.setFont(bold);
    DrawRow(Values, ColumnWidth, Mode, 0);
    p.setFont(normal);
}

void TLdrReportCanvas::DrawResults(int Page) {
    QPainter& p = *FPainter;
    FMoreRows = false;
    if (Rows.empty()) {
        NewLine();
        const QFont normal = p.font();
        QFont italic = normal;
        italic.setItalic(true);
        p.setFont(italic);
        p.drawText(QRect(0, FY, PageWidth, LineHeight()), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(NoResultsText));
        p.setFont(normal);
        NewLine();
        return;
    }
    FSpacing = 2;
    const std::vector<std::string> header = SplitResultRow(Rows[0].Text);
    const int columnCount = Columns.empty() ? static_cast<int>(header.size()) : static_cast<int>(Columns.size());
    const int columnWidth = static_cast<int>(std::lround(PageWidth * 0.9)) / std::max(1, columnCount);
    const int offset = SummaryMode ? 0 : 1;
    if (!SummaryMode && ShowColumnHeader) {
        DrawBoldRow(header, columnWidth, 0);
        NewLine();
    }
    int first = offset;
    if (Page > 1) {
        const int before = LastRowOf(Page - 1);
        first = before >= 0 ? before + 1 : offset;
    }
    const int count = static_cast<int>(Rows.size());
    FFirstRow[Page] = first;
    FLastRow[Page] = first - 1;
    bool full = false;
    for (int i = first; i < count; ++i) {
        const std::vector<std::string> values = SplitResultRow(Rows[i].Text);
        if (SummaryMode && i == count - 1) {
            DrawBoldRow(values, columnWidth, 2);
        } else {
            DrawRow(values, columnWidth, 1, Rows[i].Object);
        }
        NewLine();
        FLastRow[Page] = i;
        if (PageHeight > 0 && PageHeight - FY <= 3 * LineHeight()) {
            full = i + 1 < count;
            break;
        }
    }
    const bool lastDrawn = FLastRow[Page] >= count - 1;
    FMoreRows = !lastDrawn;
    if (!Printing && Page > 1 && (full || lastDrawn)) {
        DrawLink("Previous Page", FMargin, Page - 1);
        if (!FMoreRows) NewLine();
    }
    if (FMoreRows) {
        const int x = FMargin + (columnCount - 1) * columnWidth;
        if (Printing) {
            p.drawText(QPoint(x, FY + QFontMetrics(p.font(), p.device()).ascent()), QString("Page %1").arg(Page));
            NewLine();
            ShowPage(Page + 1);
        } else {
            DrawLink("Next Page", x, Page + 1);
            NewLine();
        }
    }
}

void TLdrReportCanvas::DrawRow(const std::vector<std::string>& Values, int ColumnWidth, int Mode, int Object) {
    QPainter& p = *FPainter;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    if (Values.empty() || (Values.size() == 1 && IsBlank(Values[0]))) return;
    const int ascent = QFontMetrics(p.font(), p.device()).ascent();
    if (Values.size() == 1) {
        p.drawText(QPoint(FMargin, FY + ascent), Q(Values[0]));
        return;
    }
    const int right = PageWidth - FMargin;
    const int lh = LineHeight();
    const size_t n = Columns.empty() ? Values.size() : Columns.size();
    for (size_t i = 0; i < n; ++i) {
        const int index = Columns.empty() ? static_cast<int>(i) : Columns[i];
        std::string value;
        if (index >= 0 && index < static_cast<int>(Values.size()))
            value = Values[index];
        else if (i < Values.size())
            value = Values[i];
        const int x = FMargin + static_cast<int>(i) * ColumnWidth;
        // Each cell keeps to its column (the last one to the right margin), so a long value
        // never runs under the next column's text.
        const int cellRight = i + 1 == n ? right : std::min(right, x + ColumnWidth);
        // drawText into a rectangle clips to it without a clip region of the painter's own.
        if (!value.empty() && cellRight - x > 2)
            p.drawText(QRect(x + 2, FY, cellRight - x - 2, lh), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       Q(value));
        if (Mode == 0) {
            FRegions.push_back({QRect(x, FY, std::max(1, TextWidth(value) + 2), lh), rkColumnHeader, 0, value});
        } else if (i == 0) {
            FRegions.push_back({QRect(FMargin, FY, std::max(0, right - FMargin), lh), rkResultRow,
                                Mode == 2 ? 0 : Object, Mode == 2 ? std::string() : value});
        }
    }
}

const TLdrReportRegion* TLdrReportCanvas::RegionAt(int X, int Y) const {
    for (const TLdrReportRegion& r : FRegions)
        if (r.Rect.contains(X, Y)) return &r;
    return nullptr;
}

std::string TLdrReportCanvas::ExportText() const {
    std::string out;
    for (const TLdrResultRow& row : Rows) {
        if (row.Object < 0 || OnlyBlanksAndQuotes(row.Text)) continue;
        out += row.Text;
        out += '\n';
    }
    return out;
}

bool TLdrReportCanvas::SaveToTextFile(const std::string& Name, std::string* Error) const {
    TFileReplacement file(Name);
    // An export is the user's own file: it gets the mode his umask gives new files.
    if (!file.IsOpen() || ::fchmod(file.Fd(), NewFileMode()) != 0 || !file.Write(ExportText()) || !file.Commit()) {
        if (Error) *Error = "Could not write " + Name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
