// The report writer's windows, offscreen: paging of the report canvas with fixed metrics,
// a three-page report printed to PDF and read back with poppler's tools, the text export
// against a golden file, the graph's drill-down, memorizing, the query item editor's
// refusals and the agency snapshot's counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QWindow>
#include <unistd.h>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "ReportFixture.h"
#include "foundation/GenRoutines.h"
#include "platform/MessageService.h"
#include "reports/ui/fLdrProgress.h"
#include "tests/support/FormDriver.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/GraphWindow.h"
#include "reports/ui/PrintWindow.h"
#include "reports/ui/fGraph.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fLdrQuery.h"
#include "reports/ui/fReportMain.h"
#include "reports/ui/fSnapshot.h"
#include "reports/LdrStoredReports.h"
#include "tests/support/RunTool.h"
#include "tests/TempFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

QApplication& App() { return FormTestApplication(); }

std::string ReadFile(const std::string& Name) { return ReadTestFile(Name); }

std::string Tool(const std::vector<std::string>& Argv) { return RunTool(Argv).Output; }

std::string ScreenshotFolder() {
    const std::string dir = std::string(TESS_BIN_DIR) + "/../screenshots/";
    std::filesystem::create_directories(dir);
    return dir;
}

// A copy of the shipped query folder, so saving reports never writes into the sources.
std::string CopiedQueryFolder(TTestTempFolder& Into) {
    const std::string to = Into.Path() + "/Query/";
    std::filesystem::copy(TReportFixture::ShippedQueryPath(), to, std::filesystem::copy_options::recursive);
    return to;
}

// Canvas rows: a header and n data rows with objects 1..n.
std::vector<TLdrResultRow> DetailRows(int n) {
    std::vector<TLdrResultRow> rows{{"Quote\tClient\tCarrier", 0}};
    for (int i = 1; i <= n; ++i) rows.push_back({std::to_string(i) + "\tClient " + std::to_string(i) + "\tAcme", i});
    return rows;
}

class LedrowUi : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetMessageService(&Messages);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* o = qobject_cast<TfrmLdrOutput*>(w)) {
                Messages.answers.push_back(false);
                o->close();
            }
        }
        QApplication::processEvents();
        SetMessageService(nullptr);
    }
    // Quotes 1..n saved on the fixture's today, alternately by two carriers; clients 1..n.
    void AddQuotes(TReportFixture& F, int n) {
        for (int i = 1; i <= n; ++i) {
            F.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
            F.Add("Quote.DBF", {{"QuoteID", std::to_string(i)},
                                {"CustID", std::to_string(i)},
                                {"LOB", i % 3 == 0 ? "2" : "0"},
                                {"SaveDate", "20260310"},
                                {"State", "NH"},
                                {"Company", i % 2 ? "Acme Mutual" : "Zenith"},
                                {"MK_WRITTEN", std::to_string(i % 4 == 0   ? 0
                                                              : i % 4 == 1 ? 1
                                                                           : 2)}});
        }
        F.Done();
    }
    TRecordingMessageService Messages;
};

// ---------------------------------------------------------------- canvas

TEST_F(LedrowUi, CanvasPagesWithFixedMetricsAndFindsItsPagesAgain) {
    QImage image(400, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    TLdrReportCanvas c;
    c.SetCanvas(&painter);
    c.PageWidth = 400;
    c.PageHeight = 200;
    c.FixedTextHeight = 10;
    c.QueryItemLines = {"Carrier Equal to \"Acme\""};
    c.SummaryLines = {"Number of matching records: 25", "Total"};
    c.Rows = DetailRows(25);
    c.Columns = {0, 1, 2};

    // Page 1: the lookup header ends at y 60; the column header and rows step by 12 and the
    // page stops once no more than three lines are left (y 168 of 200).
    c.ShowPage(1);
    EXPECT_EQ(c.FirstRowOf(1), 1);
    EXPECT_EQ(c.LastRowOf(1), 8);
    EXPECT_TRUE(c.MoreRows());
    auto kinds = [&] {
        std::vector<std::pair<int, int>> k;
        for (const TLdrReportRegion& r : c.Regions())
            if (r.Kind == rkPageLink || r.Kind == rkQueryItem) k.push_back({r.Kind, r.Value});
        return k;
    };
    EXPECT_THAT(kinds(), ElementsAre(std::pair{rkQueryItem, 0}, std::pair{rkPageLink, 2}));
    const TLdrReportRegion* row = c.RegionAt(60, 72 + 12 * 2 + 5);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Kind, rkResultRow);
    EXPECT_EQ(row->Value, 3);
    EXPECT_EQ(row->Text, "3");
    const TLdrReportRegion* head = c.RegionAt(20 + 133 + 5, 65);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->Kind, rkColumnHeader);
    EXPECT_EQ(head->Text, "Client");

    // Later pages have no lookup header on screen: 13 rows, then both links.
    c.SetCanvas(&painter);
    c.ShowPage(2);
    EXPECT_EQ(c.FirstRowOf(2), 9);
    EXPECT_EQ(c.LastRowOf(2), 21);
    EXPECT_THAT(kinds(), ElementsAre(std::pair{rkPageLink, 1}, std::pair{rkPageLink, 3}));
    c.SetCanvas(&painter);
    c.ShowPage(3);
    EXPECT_EQ(c.LastRowOf(3), 25);
    EXPECT_FALSE(c.MoreRows());
    EXPECT_THAT(kinds(), ElementsAre(std::pair{rkPageLink, 2}));
    // Back to page 2: the same rows as before.
    c.SetCanvas(&painter);
    c.ShowPage(2);
    EXPECT_EQ(c.FirstRowOf(2), 9);
    EXPECT_EQ(c.LastRowOf(2), 21);
}

// The window lays a page out without drawing it and draws what comes into view: strips of
// any height, at any offset, give the pixels of the page drawn whole, even while the rows
// change, and the regions are those of the page drawn whole.
TEST_F(LedrowUi, PageDrawnInStripsIsThePageDrawnWhole) {
    std::vector<TLdrResultRow> rows = DetailRows(70);
    // A group total line (one value), a blank line and a long cell widen and vary the rows.
    rows.insert(rows.begin() + 20, {{"  Total for Acme: 19", -1}, {" ", -1}});
    rows[5].Text = "5\tA client with a much longer name than the others\tAcme";
    const QFont font = QApplication::font();
    auto setUp = [&](TLdrReportCanvas& c) {
        c.PageWidth = 500;
        c.PageHeight = 300;
        c.QueryItemLines = {"Carrier Equal to \"Acme\""};
        c.SummaryLines = {"Number of matching records: 70", "Total"};
        c.Rows = rows;
        c.Columns = {0, 1, 2};
    };
    auto regions = [](const TLdrReportCanvas& c) {
        std::vector<std::tuple<int, int, int, int, int, int, std::string>> r;
        for (const TLdrReportRegion& g : c.Regions())
            r.emplace_back(g.Rect.x(), g.Rect.y(), g.Rect.width(), g.Rect.height(), g.Kind, g.Value, g.Text);
        return r;
    };
    TLdrReportCanvas whole, parts;
    setUp(whole);
    setUp(parts);
    QImage probe(1, 1, QImage::Format_RGB32);
    for (int page = 1; parts.MoreRows() || page == 1; ++page) {
        SCOPED_TRACE(page);
        const int width = whole.RequiredWidth(page, font, &probe);
        QImage expected(width, whole.PageHeight, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setFont(font);
            whole.SetCanvas(&p);
            whole.ShowPage(page);
            whole.ReleaseCanvas();
        }
        ASSERT_EQ(parts.RequiredWidth(page, font, &probe), width);
        parts.LayOutPage(page, font, &probe);
        EXPECT_EQ(parts.Y(), whole.Y());
        EXPECT_EQ(parts.LastRowOf(page), whole.LastRowOf(page));
        EXPECT_EQ(regions(parts), regions(whole));
        // The page is painted from its layout: the rows may be rebuilt meanwhile (a new sort
        // while the page is on show).
        std::vector<TLdrResultRow> kept = std::move(parts.Rows);
        parts.Rows = {{"Other\tRows", 0}};
        for (int strip : {1, 7, 37, whole.PageHeight}) {
            SCOPED_TRACE(strip);
            QImage drawn(width, whole.PageHeight, QImage::Format_RGB32);
            drawn.fill(Qt::red);
            for (int top = 0; top < whole.PageHeight; top += strip) {
                const QRect r(0, top, width, std::min(strip, whole.PageHeight - top));
                QImage part(r.size(), QImage::Format_RGB32);
                part.fill(Qt::white);
                {
                    QPainter p(&part);
                    p.translate(-r.topLeft());
                    parts.PaintPart(p, r);
                }
                QPainter(&drawn).drawImage(r.topLeft(), part);
            }
            EXPECT_TRUE(drawn == expected);
            EXPECT_EQ(regions(parts), regions(whole));
        }
        parts.Rows = std::move(kept);
    }
    EXPECT_GT(parts.LastRowOf(3), 0);
}

TEST_F(LedrowUi, CanvasSummaryTotalLineDrillsIntoAllGroupsAndNoRowsSaysSo) {
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    TLdrReportCanvas c;
    c.SetCanvas(&painter);
    c.PageWidth = 400;
    c.FixedTextHeight = 10;
    c.SummaryMode = true;
    c.Columns = {0, 1};
    c.Rows = {{"\"Acme\"\t3", 0}, {"Zenith\t2", 0}, {" ", 0}, {"\"Total for All\"\t5", 0}};
    c.ShowPage(1);
    std::vector<std::pair<std::string, int>> rows;
    for (const TLdrReportRegion& r : c.Regions())
        if (r.Kind == rkResultRow) rows.push_back({r.Text, r.Value});
    EXPECT_THAT(rows, ElementsAre(std::pair<std::string, int>{"Acme", 0}, std::pair<std::string, int>{"Zenith", 0},
                                  std::pair<std::string, int>{"", 0}));
    EXPECT_FALSE(c.MoreRows());

    TLdrReportCanvas empty;
    empty.SetCanvas(&painter);
    empty.PageWidth = 400;
    empty.FixedTextHeight = 10;
    empty.ShowPage(1);
    EXPECT_TRUE(empty.Regions().empty());
    EXPECT_EQ(empty.Y(), 60);  // header (40), the no-results line and its line ends
    EXPECT_EQ(empty.ExportText(), "");
}

// The export writes its rows a batch at a time as they are made: an export of more than a
// batch is every row once, in order, group total lines and blank lines left out.
TEST_F(LedrowUi, ExportLargerThanOneWriteIsEveryRowOnceInOrder) {
    TLdrReportCanvas c;
    c.Rows = DetailRows(70000);
    c.Rows.insert(c.Rows.begin() + 35000, {{"\" \"", 0}, {"\"  Total for Acme: 34999\"", -1}, {"\" \"", 0}});
    std::string expected = "Quote\tClient\tCarrier\n";
    for (int i = 1; i <= 70000; ++i) expected += std::to_string(i) + "\tClient " + std::to_string(i) + "\tAcme\n";
    ASSERT_GT(expected.size(), size_t(1) << 20);  // the batch is a megabyte
    TTestTempFolder dir{"ldrexport"};
    const std::string name = dir.Path() + "/big.txt";
    std::string error;
    ASSERT_TRUE(c.SaveToTextFile(name, &error)) << error;
    EXPECT_TRUE(ReadFile(name) == expected);
    EXPECT_TRUE(c.ExportText() == expected);
}

// ---------------------------------------------------------------- results window

class LedrowWindows : public LedrowUi {
protected:
    void SetUp() override {
        LedrowUi::SetUp();
        F = std::make_unique<TReportFixture>(CopiedQueryFolder(QueryDir));
        Controller = std::make_unique<TReportController>(F->Folders, nullptr);
        const TDateTime today = F->Today;
        Controller->Clock = [today] { return today; };
        Controller->QueryEditor = [](TLdrReport&) { return true; };
    }
    void TearDown() override {
        LedrowUi::TearDown();
        Controller.reset();
    }
    TfrmLdrOutput* Open(std::unique_ptr<TLdrReport> Report) {
        TfrmLdrOutput* w = Controller->ShowOutput(std::move(Report), true);
        QApplication::processEvents();
        return w;
    }
    std::unique_ptr<TLdrReport> DetailReport() {
        auto r = Controller->NewReport({});
        r->SetSortFields(TReportFixture::FieldOf(*r, "Quote", "Company"), nullptr);
        return r;
    }
    TTestTempFolder QueryDir{"ldrquery"};
    std::unique_ptr<TReportFixture> F;
    std::unique_ptr<TReportController> Controller;
};

TEST_F(LedrowWindows, ThreePageReportPrintsToPdfWithHeaderRowsAndPageNumbers) {
    AddQuotes(*F, 100);
    TfrmLdrOutput* w = Open(DetailReport());
    ASSERT_EQ(w->Report().MatchCount(), 100);
    ASSERT_EQ(w->Report().SummaryLines().size(), 1u);

    // A page that holds 40 rows under the lookup header: the running header and footer take
    // two text lines each, the lookup header 5 (no query items, one summary line), the column
    // header one line, the page ends with three.
    const std::string pdf = QueryDir.Path() + "/report.pdf";
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QFontMetrics fm(QApplication::font(), &writer);
    const int fh = fm.height(), lh = fh + 2;
    const int rows = w->Report().Rows().size() - 1;
    // 100 rows plus the two blank lines and the total line of each of the two carriers.
    ASSERT_EQ(rows, 106);
    const int height = 4 * fh + 5 * fh + lh + (40 + 3) * lh;
    // Wide enough for every default column, so the page is neither turned nor scaled.
    writer.setPageSize(QPageSize(QSizeF(1400, height), QPageSize::Point));
    ASSERT_TRUE(w->PrintTo(writer));

    const std::string info = Tool({"pdfinfo", pdf});
    EXPECT_THAT(info, ::testing::ContainsRegex("Pages: +3\n"));
    const std::string text = Tool({"pdftotext", "-layout", pdf, "-"});
    std::vector<std::string> pages;
    std::stringstream in(text);
    for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
    ASSERT_GE(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(pages[i], HasSubstr("Fields and Values used for Lookup")) << i;
        EXPECT_THAT(pages[i], HasSubstr("Number of matching records: 100")) << i;
        EXPECT_THAT(pages[i], HasSubstr("Carrier")) << i;
    }
    // Every page is headed by the report's name and the day it was printed and footed by its
    // number; below the rows of all but the last, "Page n" says more follow.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(pages[i], ::testing::ContainsRegex("New Report \\(Details\\) +Printed 03/15/2026\n")) << i;
        EXPECT_THAT(pages[i], ::testing::ContainsRegex("Page " + std::to_string(i + 1) + " of 3\\s*$")) << i;
    }
    const std::regex rowsGoOn("Page [0-9]+(?! of)");
    EXPECT_TRUE(std::regex_search(pages[0], std::regex("Page 1(?! of)")));
    EXPECT_TRUE(std::regex_search(pages[1], std::regex("Page 2(?! of)")));
    EXPECT_FALSE(std::regex_search(pages[2], rowsGoOn));
    EXPECT_THAT(pages[0], HasSubstr("Acme Mutual"));
    EXPECT_THAT(pages[1], HasSubstr("Total for Acme Mutual: 50"));
    EXPECT_THAT(pages[2], HasSubstr("Total for Zenith: 50"));
}

TEST_F(LedrowWindows, LongResultsPageOnWithNextPageInsteadOfOneHugeImage) {
    AddQuotes(*F, 60);
    const int saved = TfrmLdrOutput::MaxPageHeight;
    TfrmLdrOutput::MaxPageHeight = 400;
    TfrmLdrOutput* w = Open(DetailReport());
    TfrmLdrOutput::MaxPageHeight = saved;
    EXPECT_LE(w->PageSize().height(), 400);
    int pages = 1;
    while (const TLdrReportRegion* next = [&]() -> const TLdrReportRegion* {
        for (const TLdrReportRegion& r : w->Canvas().Regions())
            if (r.Kind == rkPageLink && r.Text == "Next Page") return &r;
        return nullptr;
    }()) {
        const QPoint at = next->Rect.center();
        w->HandleClick(at.x(), at.y());
        ASSERT_EQ(w->CurrentPage(), ++pages);
        ASSERT_LT(pages, 40);
    }
    EXPECT_GT(pages, 2);
    EXPECT_EQ(w->Canvas().LastRowOf(pages), static_cast<int>(w->Report().Rows().size()) - 1);
}

// The window draws only what is in view, when it comes into view: every page it shows, in
// every part, is the page a canvas of its own draws whole into one image.
TEST_F(LedrowWindows, EveryPageOnShowIsThePageDrawnWhole) {
    AddQuotes(*F, 60);
    const int saved = TfrmLdrOutput::MaxPageHeight;
    TfrmLdrOutput::MaxPageHeight = 400;
    TfrmLdrOutput* w = Open(DetailReport());
    TfrmLdrOutput::MaxPageHeight = saved;
    auto* page = w->findChild<QWidget*>("imgReport");
    ASSERT_NE(page, nullptr);
    TLdrReportCanvas own;
    own.SetReport(w->Report());
    own.PageWidth = w->Canvas().PageWidth;
    own.PageHeight = w->Canvas().PageHeight;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(w->CurrentPage(), n);
        QImage whole(w->PageSize(), QImage::Format_RGB32);
        whole.fill(Qt::white);
        {
            QPainter p(&whole);
            p.setFont(w->font());
            own.SetCanvas(&p);
            own.ShowPage(n);
            own.ReleaseCanvas();
        }
        EXPECT_TRUE(page->grab().toImage().convertToFormat(QImage::Format_RGB32) == whole);
        // A part further down alone, as a scroll brings it into view.
        const QRect part = QRect(0, 137, whole.width(), 100).intersected(whole.rect());
        ASSERT_FALSE(part.isEmpty());
        EXPECT_TRUE(page->grab(part).toImage().convertToFormat(QImage::Format_RGB32) == whole.copy(part));
        const TLdrReportRegion* next = nullptr;
        for (const TLdrReportRegion& r : w->Canvas().Regions())
            if (r.Kind == rkPageLink && r.Text == "Next Page") next = &r;
        if (!next) break;
        w->HandleClick(next->Rect.center().x(), next->Rect.center().y());
        QApplication::processEvents();
    }
    EXPECT_GT(w->CurrentPage(), 2);
}

TEST_F(LedrowWindows, ExportMatchesGoldenFileAndRefusesAnEmptyReport) {
    F->Add("Quote.DBF", {{"QuoteID", "7"},
                         {"CustID", "1"},
                         {"LOB", "0"},
                         {"SaveDate", "20260301"},
                         {"Company", "Beta \"Q\""},
                         {"PolicyNum", "HO 1"}});
    F->Add("Quote.DBF", {{"QuoteID", "8"},
                         {"CustID", "1"},
                         {"LOB", "2"},
                         {"SaveDate", "20260302"},
                         {"Company", "Acme"},
                         {"PolicyNum", ""}});
    F->Add("Quote.DBF", {{"QuoteID", "9"},
                         {"CustID", "1"},
                         {"LOB", "2"},
                         {"SaveDate", "20260303"},
                         {"Company", "Acme"},
                         {"PolicyNum", "PA-9"}});
    F->Add("Client.DBF", {{"ClientID", "1"}, {"Last", "O'Neil"}, {"First", "Ann"}});
    F->Done();
    auto report = DetailReport();
    report->Descriptor.Title = "Carriers A/B\\C";
    TfrmLdrOutput* w = Open(std::move(report));
    EXPECT_EQ(TfrmLdrOutput::ProposedExportName(w->Report().Descriptor.Title),
              std::string(std::getenv("TESS_DOCUMENTS_DIR")) + "/Lookup Carriers ABC.txt");
    // The rows on screen carry the carriers' total lines with blank lines around them; the
    // export leaves them out.
    ASSERT_EQ(w->Report().Rows().size(), 1u + 3u + 2 * 3u);
    const std::string name = QueryDir.Path() + "/export.txt";
    ASSERT_TRUE(w->ExportTo("\"" + name + "\"", 2));
    const std::string golden =
        ReadFile(std::string(std::getenv("TESS_SOURCE_DIR")) + "/reports/tests/golden/export_by_carrier.txt");
    EXPECT_EQ(ReadFile(name), golden);
    // Only saved, nothing shows the file: the window says where it went.
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtInformation);
    EXPECT_EQ(Messages.entries[0].text, "The report was saved to " + name);
    Messages.entries.clear();

    auto none = DetailReport();
    TReportFixture::AddItem(*none, "Quote", "Company", lcEqual, {"Nobody"});
    TfrmLdrOutput* empty = Open(std::move(none));
    EXPECT_FALSE(empty->ExportTo(QueryDir.Path() + "/none.txt", 2));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text, "There is no content to save for this report");
    EXPECT_FALSE(std::filesystem::exists(QueryDir.Path() + "/none.txt"));
}

TEST_F(LedrowWindows, GraphDoubleClickOpensTheGroupsDetails) {
    AddQuotes(*F, 9);
    auto report = DetailReport();
    report->SummaryMode = true;
    TfrmLdrOutput* w = Open(std::move(report));
    TfrmGraph graph;
    graph.Execute(GraphOf(*Controller, w->Report()), false);
    EXPECT_THAT(graph.Labels(), ElementsAre("Acme Mutual", "Zenith"));
    EXPECT_THAT(graph.Values(), ElementsAre(5, 4));
    graph.resize(640, 480);
    graph.grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-graph.png"));

    graph.Chart1DblClick();  // no bar clicked yet: nothing opens
    EXPECT_EQ(Controller->LastOutput(), w);
    graph.Chart1ClickSeries(1);
    graph.Chart1DblClick();
    QApplication::processEvents();
    TfrmLdrOutput* detail = Controller->LastOutput();
    ASSERT_NE(detail, w);
    EXPECT_FALSE(detail->Report().SummaryMode);
    EXPECT_EQ(detail->Report().MatchCount(), 4);
    ASSERT_EQ(detail->Report().QueryItems().size(), 1u);
    EXPECT_EQ(detail->Report().QueryItems()[0]->GetDisplayText(), "Carrier Equal to \"Zenith\"");
    EXPECT_EQ(detail->windowTitle().toStdString(), "Lookup Results -> Custom Report -> Details");
}

// "Graph" shows the window from the program's graph module, and its bars open their details;
// a module that cannot be loaded is said so, with the reason, instead.
TEST_F(LedrowWindows, GraphComesFromTheProgramsModule) {
    AddQuotes(*F, 9);
    auto report = DetailReport();
    report->SummaryMode = true;
    TfrmLdrOutput* w = Open(std::move(report));

    EXPECT_FALSE(ShowGraph(*Controller, w->Report(), w, QueryDir.Path()));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtError);
    EXPECT_THAT(Messages.entries[0].text, HasSubstr("its module could not be loaded (Unable to load " +
                                                    QueryDir.Path() + "/libLedrowGraph.so: "));
    Messages.entries.clear();

    bool seen = false;
    std::string title;
    QTimer::singleShot(0, [&] {
        QWidget* graph = QApplication::activeModalWidget();
        if (!graph || graph->objectName() != "frmGraph") return;
        seen = true;
        title = graph->windowTitle().toStdString();
        EXPECT_NE(graph->findChild<QWidget*>("Chart1"), nullptr);
        // The module's own window class: driven through its slots by name.
        QMetaObject::invokeMethod(graph, "Chart1ClickSeries", Q_ARG(int, 1));
        QMetaObject::invokeMethod(graph, "Chart1DblClick");
    });
    EXPECT_TRUE(ShowGraph(*Controller, w->Report(), w, TESS_BIN_DIR));
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, "Graphed Results");
    QApplication::processEvents();
    TfrmLdrOutput* detail = Controller->LastOutput();
    ASSERT_NE(detail, w);
    EXPECT_EQ(detail->Report().MatchCount(), 4);
    EXPECT_TRUE(Messages.entries.empty());
}

// "Print" asks for the printer in the dialog of the program's print module and prints only
// what was confirmed there; a module that cannot be loaded, or a print that fails, is said so.
TEST_F(LedrowWindows, PrintingComesFromTheProgramsModule) {
    AddQuotes(*F, 3);
    TfrmLdrOutput* w = Open(DetailReport());
    int printed = 0;
    bool printOk = true;
    const auto print = [&](QPagedPaintDevice&) {
        ++printed;
        return printOk;
    };

    EXPECT_FALSE(PrintReport(print, w, QueryDir.Path()));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtError);
    EXPECT_THAT(Messages.entries[0].text, HasSubstr("the print module could not be loaded (Unable to load " +
                                                    QueryDir.Path() + "/libLedrowPrint.so: "));
    Messages.entries.clear();

    // The dialog is closed as the user closes it: cancelled, then confirmed.
    std::string dialogClass;
    const auto closeDialogWith = [&](int Result) {
        QTimer::singleShot(0, [&dialogClass, Result] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialogClass = dialog->metaObject()->className();
            dialog->done(Result);
        });
    };
    closeDialogWith(QDialog::Rejected);
    EXPECT_TRUE(PrintReport(print, w, TESS_BIN_DIR));
    EXPECT_EQ(dialogClass, "QPrintDialog");
    EXPECT_EQ(printed, 0);
    EXPECT_TRUE(Messages.entries.empty());

    closeDialogWith(QDialog::Accepted);
    EXPECT_TRUE(PrintReport(print, w, TESS_BIN_DIR));
    EXPECT_EQ(printed, 1);
    EXPECT_TRUE(Messages.entries.empty());

    printOk = false;
    closeDialogWith(QDialog::Accepted);
    EXPECT_FALSE(PrintReport(print, w, TESS_BIN_DIR));
    EXPECT_EQ(printed, 2);
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text, "The report could not be printed");
}

// "Print" on a machine without a printer: the dialog proposes a PDF named after the report in
// the documents folder, and the PDF carries the report's name as its title.
TEST_F(LedrowWindows, PrintingToAFileProposesTheReportsNameInTheDocumentsFolder) {
    AddQuotes(*F, 3);
    auto report = DetailReport();
    report->Descriptor.Title = "Carriers A/B";
    TfrmLdrOutput* w = Open(std::move(report));
    const std::string pdf = std::string(std::getenv("TESS_DOCUMENTS_DIR")) + "/Lookup Carriers AB (Details).pdf";
    std::vector<std::string> proposed;
    QTimer::singleShot(0, [&proposed] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        for (auto* edit : dialog->findChildren<QLineEdit*>())
            if (edit->text().endsWith(".pdf")) proposed.push_back(edit->text().toStdString());
        dialog->done(QDialog::Accepted);
    });
    // The print module stands beside the program.
    setenv("TESS_PROGRAM_DIR", TESS_BIN_DIR, 1);
    w->brnPrintClick();
    unsetenv("TESS_PROGRAM_DIR");
    EXPECT_THAT(proposed, ElementsAre(pdf));
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_THAT(Tool({"pdfinfo", pdf}), ::testing::ContainsRegex("Title: +Carriers A/B \\(Details\\)\n"));
    EXPECT_THAT(Tool({"pdftotext", "-layout", pdf, "-"}), HasSubstr("Page 1 of 1"));
    EXPECT_TRUE(Messages.entries.empty());
    Tool({"pdftoppm", "-png", "-r", "60", "-singlefile", pdf, ScreenshotFolder() + "ledrow-printed"});
}

TEST_F(LedrowWindows, MemorizingAStandardReportWritesYourReportsOnly) {
    AddQuotes(*F, 3);
    const std::string standard = F->Folders.QueryPath + "Queries.XML";
    const std::string before = ReadFile(standard);
    const TStoredReportInfo first = Controller->StoredReports(rkStandard).ListReports(1, 1).at(0);
    std::vector<std::string> proposals;
    Controller->TitleAsker = [&](std::string& Title) {
        proposals.push_back(Title);
        Title = "My carriers";
        return true;
    };
    TfrmLdrOutput* w = Controller->RunStoredReport(first, 0, true);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    w->btnSaveClick();
    EXPECT_EQ(ReadFile(standard), before);
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text, "The Report was saved in 'Your Reports' on the Main Report Screen");
    EXPECT_THAT(proposals, ElementsAre(first.Title));
    const auto mine = Controller->StoredReports(rkUser).ListReports(3, 1);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].Title, "My carriers");
    EXPECT_EQ(w->windowTitle().toStdString(), "Lookup Results -> Created by You -> My carriers -> " +
                                                  std::string(w->Report().SummaryMode ? "Summary" : "Details"));

    // A cancelled title keeps everything as it was; a blank one is refused.
    Controller->TitleAsker = [](std::string&) { return false; };
    EXPECT_FALSE(Controller->MemorizeReport(w->Report()));
    Controller->TitleAsker = [](std::string& Title) {
        Title = "  ";
        return true;
    };
    EXPECT_FALSE(Controller->MemorizeReport(w->Report()));
    EXPECT_EQ(Messages.entries.back().text, "A name is required in order to save the Report");
    EXPECT_EQ(ReadFile(standard), before);
    EXPECT_EQ(Controller->StoredReports(rkUser).ListReports(3, 1).size(), 1u);
}

TEST_F(LedrowWindows, ItemEditorRefusals) {
    auto r = Controller->NewReport({});
    TLdrPickListManager& lists = Controller->PickLists();
    struct TCase {
        const char* Field;
        int Condition;
        std::string V1, V2;
        std::vector<std::string> Chosen;
        std::string Refusal;
        std::vector<std::string> Params;  // when set
        std::string V1After;
    };
    const std::string date =
        "From/To Lookups require a valid Date (mm/dd/yyyy) in the box.  Items from the list cannot be used";
    const std::string provide = "Please provide the information you're searching for";
    const std::string fromList = "This Query Item requires that you select from the list of Value choices";
    const TCase cases[] = {
        {"QuoteID", lcEqual, "  ", "", {}, provide, {}, "  "},
        {"LOB", lcEqual, "Bogus", "", {}, fromList, {}, "Bogus"},
        {"LOB", lcEqual, "personal auto", "", {}, "", {"Personal Auto"}, "personal auto"},
        {"LOB", lcOneOf, "", "", {}, provide, {}, ""},
        {"LOB", lcOneOf, "", "", {"Homeowners", "Dwelling Fire"}, "", {"Homeowners", "Dwelling Fire"}, ""},
        {"SaveDate", lcFromTo, "This Month", "03/31/2026", {}, date, {}, ""},
        {"SaveDate", lcFromTo, "03/01/2026", "03/31/2026", {}, "", {"03/01/2026", "03/31/2026"}, "03/01/2026"},
        {"Company", lcBlank, "", "", {}, "", {}, ""},
        {"Company", lcContains, "Acme", "ignored", {}, "", {"Acme"}, "Acme"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " " + ConditionName(c.Condition));
        TLdrField* field = TReportFixture::FieldOf(*r, "Quote", c.Field);
        ASSERT_NE(field, nullptr);
        TLdrItemRules rules(*field, lists);
        TLdrQueryItem item;
        item.Field = field;
        item.Params = {"old"};
        std::string v1 = c.V1, v2 = c.V2;
        EXPECT_EQ(rules.Set(item, c.Condition, v1, v2, c.Chosen), c.Refusal);
        EXPECT_EQ(v1, c.V1After);
        if (c.Refusal.empty()) {
            EXPECT_EQ(item.Condition, c.Condition);
            EXPECT_EQ(item.Params, c.Params);
        } else {
            EXPECT_EQ(item.Params, std::vector<std::string>{"old"});
        }
    }
    // The conditions each field offers.
    auto names = [&](const char* Field) {
        std::vector<std::string> n;
        const TLdrItemRules rules(*TReportFixture::FieldOf(*r, "Quote", Field), lists);
        for (int c : rules.Conditions()) n.push_back(ConditionName(c));
        return n;
    };
    EXPECT_THAT(names("QuoteID"), ElementsAre("Equal to", "From / To"));
    EXPECT_THAT(names("LOB"), ElementsAre("Equal to", "Not Equal to", "Equal to One of These"));
    EXPECT_EQ(names("Company").size(), 10u);  // neither one-of (no pick list) nor from/to nor applied

    // The query builder refuses a second item on a one-lookup table.
    TfrmLdrQuery builder(*r);
    for (TLdrTable* t : r->Tables()) {
        if (!t->OneQueryMax) continue;
        TLdrField* f = nullptr;
        for (const auto& x : t->Fields)
            if (x->Search) f = x.get();
        if (!f) continue;
        auto item = std::make_unique<TLdrQueryItem>();
        item->Field = f;
        item->Params = {"x"};
        r->AddQueryItem(std::move(item));
        builder.LoadReport();
        EXPECT_EQ(builder.AddField(f), "This Category/Table only allows one lookup at a time");
        EXPECT_EQ(builder.RowCount(), 1);
        break;
    }
}

TEST_F(LedrowWindows, SnapshotCountsTotalsAndBreakdowns) {
    // 12 quotes this month (written 1,5,9; not written 2,3,6,7,10,11; 4,8,12 unspecified) and
    // one saved last year.
    AddQuotes(*F, 12);
    F->Add("Quote.DBF", {{"QuoteID", "50"},
                         {"CustID", "1"},
                         {"LOB", "0"},
                         {"SaveDate", "20250110"},
                         {"Company", "Acme Mutual"},
                         {"MK_WRITTEN", "1"}});
    F->Done();
    TLdrSnapshotData data(*Controller);
    EXPECT_EQ(data.LoadAll(), "");
    EXPECT_EQ(data.Counts[0], 12);
    EXPECT_EQ(data.Counts[1], 3);
    EXPECT_EQ(data.Counts[2], 6);
    EXPECT_EQ(data.Unspecified(), 3);
    EXPECT_THAT(data.Lines[TLdrSnapshotData::slLOB], ElementsAre("Homeowners\t8", "Personal Auto\t4"));
    EXPECT_THAT(data.Lines[TLdrSnapshotData::slCarrier], ElementsAre("Acme Mutual\t6", "Zenith\t6"));

    // The status alone changes the lists, never the totals.
    data.StatusTitle = "Written";
    EXPECT_EQ(data.LoadAll(), "");
    EXPECT_EQ(data.Counts[0], 12);
    EXPECT_EQ(data.Counts[1], 3);
    EXPECT_THAT(data.Lines[TLdrSnapshotData::slCarrier], ElementsAre("Acme Mutual\t3"));
    auto detail = data.DrillDown(TLdrSnapshotData::slCarrier, 0);
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->SummaryMode);
    detail->OutputCategories().DisableAllButRequired();
    ASSERT_TRUE(detail->Execute());
    ASSERT_TRUE(detail->BuildResults());
    EXPECT_EQ(detail->MatchCount(), 3);

    auto* window = new TfrmSnapshot(*Controller, "This Month", "All Quotes");
    window->show();
    window->LoadAllReports();
    EXPECT_EQ(FormControl<QLabel>(*window, "lblQuoted")->text(), "12");
    EXPECT_EQ(FormControl<QLabel>(*window, "lblUnspecified")->text(), "3");
    window->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-snapshot.png"));
    window->close();
}

TEST_F(LedrowWindows, MainWindowAndResultsScreenshots) {
    AddQuotes(*F, 40);
    TfrmReportMain main(F->Folders);
    main.Controller().Clock = Controller->Clock;
    main.show();
    QApplication::processEvents();
    EXPECT_GT(FormControl<QTreeWidget>(main, "Tree1")->topLevelItemCount(), 0);
    EXPECT_FALSE(FormControl<QTreeWidget>(main, "Tree4")->isVisible());
    EXPECT_FALSE(FormControl<QPushButton>(main, "btnRunUser")->isEnabled());  // "Your Reports" holds only its folder
    // The window opens whole on a small screen (the test display is 800 x 600).
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(main.width(), screen.width());
    EXPECT_LE(main.height(), screen.height());
    main.grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-main.png"));
    FormControl<QTreeWidget>(main, "Tree1")
        ->setCurrentItem(FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(0)->child(1));
    main.RunSelected(FormControl<QTreeWidget>(main, "Tree1"), 1);
    QApplication::processEvents();
    TfrmLdrOutput* w = main.Controller().LastOutput();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Report().SummaryMode);
    w->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-results.png"));
    FormControl<QTreeWidget>(main, "Tree1")
        ->setCurrentItem(FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(0)->child(1));
    main.RunSelected(FormControl<QTreeWidget>(main, "Tree1"), 2);
    QApplication::processEvents();
    main.Controller().LastOutput()->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-details.png"));
    Messages.answers = {false, false};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* o = qobject_cast<TfrmLdrOutput*>(top)) o->close();
    QApplication::processEvents();
}

// ---------------------------------------------------------------- wide reports

// The query folder's client and quote fields all shown by default and all sortable: a
// detail report of 20 columns.
void ShowAndSortEveryOutputField(const std::string& QueryPath) {
    for (const char* name : {"def/Quote.xml", "def/Client.xml"}) {
        const std::string path = QueryPath + name;
        const std::string text = ReadFile(path);
        static const std::regex item("<FieldItem>[\\s\\S]*?</FieldItem>");
        static const std::regex flags("\\s*<(Sort|SmallResultsIndex)>[^<]*</(Sort|SmallResultsIndex)>");
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) {
            out.append(last, text.cbegin() + it->position());
            std::string block = it->str();
            if (block.find("<Output>1</Output>") != std::string::npos) {
                block = std::regex_replace(block, flags, "");
                block.replace(block.find("<Output>1</Output>"), 18,
                              "<Output>1</Output><Sort>1</Sort><SmallResultsIndex>1</SmallResultsIndex>");
            }
            out += block;
            last = text.cbegin() + it->position() + it->length();
        }
        out.append(last, text.cend());
        WriteTestFile(path, out);
    }
}

class LedrowWide : public LedrowWindows {
protected:
    void SetUp() override {
        LedrowWindows::SetUp();
        ShowAndSortEveryOutputField(F->Folders.QueryPath);
    }
    // Quotes with long texts and dates in every date column; quote 3 has no effective date.
    void AddWideQuotes(int n) {
        for (int i = 1; i <= n; ++i) {
            const std::string id = std::to_string(i);
            F->Add("Client.DBF", {{"ClientID", id},
                                  {"Last", "Montgomery-Fitzwilliam " + id},
                                  {"First", "Alexandrina"},
                                  {"Company", "Northeastern Hardware & Supply"},
                                  {"City", "Manchester-by-the-Sea"},
                                  {"State", "MA"},
                                  {"Phone", "(603) 555-01" + std::to_string(10 + i)}});
            F->Add("Quote.DBF", {{"QuoteID", id},
                                 {"CustID", id},
                                 {"LOB", i % 2 ? "0" : "4"},
                                 {"SaveDate", "20260310"},
                                 {"State", "NH"},
                                 {"Company", i % 3 ? "Granite State Mutual Insurance" : "Zenith"},
                                 {"PolicyNum", "HO-2026-0001234" + id},
                                 {"EffDate", i == 3 ? "" : "20261214"},
                                 {"ExpDate", "20271214"},
                                 {"Desc", "Renewal review with the new roof credit"},
                                 {"MK_WRITTEN", "1"}});
        }
        F->Done();
    }
    std::vector<TLdrReportRegion> Headers(TfrmLdrOutput* W) {
        std::vector<TLdrReportRegion> h;
        for (const TLdrReportRegion& r : W->Canvas().Regions())
            if (r.Kind == rkColumnHeader) h.push_back(r);
        std::sort(h.begin(), h.end(), [](const auto& a, const auto& b) { return a.Rect.left() < b.Rect.left(); });
        return h;
    }
};

// At three window widths every column is as wide as its widest text, the page scrolls
// sideways when it is wider than the window, and a click anywhere inside a drawn column
// title sorts by that column.
TEST_F(LedrowWide, HeaderClickInsideEveryDrawnColumnSortsByItAtThreeWidths) {
    AddWideQuotes(12);
    TfrmLdrOutput* w = Open(DetailReport());
    ASSERT_EQ(w->Report().MatchCount(), 12);
    auto* sort = w->findChild<QComboBox*>("lstSort");
    auto* area = w->findChild<QScrollArea*>("sbReport");
    const QImage probe(1, 1, QImage::Format_RGB32);
    QFont boldFont = w->font();
    boldFont.setBold(true);
    const QFontMetrics plain(w->font(), const_cast<QImage*>(&probe)), bold(boldFont, const_cast<QImage*>(&probe));
    const std::vector<std::pair<const char*, int>> widths = {{"800", 800}, {"1280", 1280}, {"maximised", 0}};
    for (const auto& [name, width] : widths) {
        SCOPED_TRACE(name);
        if (width)
            w->resize(width, 700);
        else
            w->showMaximized();
        QApplication::processEvents();
        std::vector<TLdrReportRegion> headers = Headers(w);
        ASSERT_EQ(headers.size(), 20u);
        // Side by side, each holding its title and every value of its column whole.
        const std::vector<std::string> header = SplitResultRow(w->Report().Rows()[0].Text);
        for (size_t i = 0; i < headers.size(); ++i) {
            const QRect& r = headers[i].Rect;
            if (i > 0) {
                EXPECT_EQ(r.left(), headers[i - 1].Rect.right() + 1) << i;
            }
            EXPECT_GE(r.width(), bold.horizontalAdvance(QString::fromStdString(headers[i].Text)) + 2) << i;
            const int column = w->Report().DetailColumns()[i];
            for (size_t row = 1; row < w->Report().Rows().size(); ++row) {
                const auto values = SplitResultRow(w->Report().Rows()[row].Text);
                if (values.size() > 1 && values.size() > static_cast<size_t>(column)) {
                    EXPECT_GE(r.width(), plain.horizontalAdvance(QString::fromStdString(values[column])) + 2)
                        << headers[i].Text << ": " << values[column];
                }
            }
        }
        EXPECT_GE(w->PageSize().width(), headers.back().Rect.right());
        const bool wider = w->PageSize().width() > area->viewport()->width();
        EXPECT_EQ(area->horizontalScrollBar()->maximum() > 0, wider);
        if (width == 800) {
            EXPECT_TRUE(wider);
            w->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-detail-800.png"));
            // Shift and the wheel turned toward the user scroll to the right.
            const QPointF at(50, 50);
            QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::ShiftModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &wheel);
            EXPECT_GT(area->horizontalScrollBar()->value(), 0);
            area->horizontalScrollBar()->setValue(0);
        }
        if (!width) w->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-detail-maximised.png"));

        for (size_t i = 0; i < headers.size(); ++i) {
            const TLdrReportRegion h = Headers(w)[i];
            SCOPED_TRACE(h.Text);
            // Left edge, middle and right edge of the drawn cell, in turn.
            const int x = i % 3 == 0 ? h.Rect.left() : i % 3 == 1 ? h.Rect.center().x() : h.Rect.right();
            w->HandleClick(x, h.Rect.center().y());
            ASSERT_NE(w->Report().SortField(), nullptr);
            EXPECT_EQ(w->Report().SortField()->Title, h.Text);
            EXPECT_EQ(sort->currentText().toStdString(), h.Text);
        }
        // The graph button stays with a relayout.
        w->resize(w->width() - 100, w->height());
        QApplication::processEvents();
        EXPECT_EQ(w->findChild<QPushButton*>("btnGraph")->isVisibleTo(w), !w->Report().GroupTotals().empty());
        w->showNormal();
    }
}

// Printed on A4, a 20-column report turns to landscape and is drawn small enough that the
// text taken from the page holds every title whole and every date with its year.
TEST_F(LedrowWide, PrintedReportsHoldEveryHeaderWholeAndEveryDateWithItsYear) {
    AddWideQuotes(12);
    TfrmLdrOutput* w = Open(DetailReport());
    const std::string pdf = QueryDir.Path() + "/detail.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        ASSERT_TRUE(w->PrintTo(writer));
    }
    std::smatch size;
    const std::string info = Tool({"pdfinfo", pdf});
    ASSERT_TRUE(std::regex_search(info, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+)"))) << info;
    EXPECT_GT(std::stod(size[1]), std::stod(size[2])) << "landscape";
    const std::string text = Tool({"pdftotext", "-layout", pdf, "-"});
    for (const std::string& title : SplitResultRow(w->Report().Rows()[0].Text)) EXPECT_THAT(text, HasSubstr(title));
    for (const char* whole : {"Northeastern Hardware & Supply", "Granite State Mutual Insurance",
                              "Renewal review with the new roof credit", "Manchester-by-the-Sea", "HO-2026-00012341"})
        EXPECT_THAT(text, HasSubstr(whole));
    // Every date of the report, whole: 12 saved, 11 effective, 12 expiring.
    auto count = [&](const std::string& Date) {
        size_t n = 0;
        for (size_t at = text.find(Date); at != std::string::npos; at = text.find(Date, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("03/10/2026"), 12u);
    EXPECT_EQ(count("12/14/2026"), 11u);
    EXPECT_EQ(count("12/14/2027"), 12u);
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{1,3}(?![0-9])"))) << text;
    RunTool({"pdftoppm", "-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf,
             ScreenshotFolder() + "ledrow-print-detail"});

    // A summary report prints as before: portrait, the groups and their counts.
    auto summary = DetailReport();
    summary->SummaryMode = true;
    TfrmLdrOutput* s = Open(std::move(summary));
    const std::string pdf2 = QueryDir.Path() + "/summary.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf2));
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        ASSERT_TRUE(s->PrintTo(writer));
    }
    const std::string info2 = Tool({"pdfinfo", pdf2});
    ASSERT_TRUE(std::regex_search(info2, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+)")));
    EXPECT_LT(std::stod(size[1]), std::stod(size[2])) << "portrait";
    const std::string text2 = Tool({"pdftotext", "-layout", pdf2, "-"});
    EXPECT_THAT(text2, ::testing::ContainsRegex("Granite State Mutual Insurance +8"));
    EXPECT_THAT(text2, ::testing::ContainsRegex("Total for All +12"));
    RunTool({"pdftoppm", "-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf2,
             ScreenshotFolder() + "ledrow-print-summary"});
}

// A zero date (12/30/1899, as older programs wrote "no date") and an empty one show blank
// on screen, on paper and in the export.
TEST_F(LedrowWindows, ZeroDatesAreBlankOnScreenInPrintAndInTheExport) {
    const std::pair<const char*, const char*> quotes[] = {{"1", "18991230"}, {"2", ""}, {"3", "20261214"}};
    for (const auto& [id, eff] : quotes) {
        F->Add("Client.DBF", {{"ClientID", id}, {"Last", std::string("Last") + id}});
        F->Add("Quote.DBF", {{"QuoteID", id},
                             {"CustID", id},
                             {"LOB", "0"},
                             {"SaveDate", "20260310"},
                             {"Company", "Acme"},
                             {"EffDate", eff}});
    }
    F->Done();
    TfrmLdrOutput* w = Open(DetailReport());
    ASSERT_EQ(w->Report().MatchCount(), 3);
    const std::vector<std::string> header = SplitResultRow(w->Report().Rows()[0].Text);
    const auto eff = std::find(header.begin(), header.end(), "Effective Date");
    ASSERT_NE(eff, header.end());
    const size_t column = eff - header.begin();
    std::map<std::string, std::string> shown;  // last name -> effective date on the page
    for (size_t i = 1; i < w->Canvas().AllRows().size(); ++i) {
        const auto values = SplitResultRow(w->Canvas().AllRows()[i].Text);
        if (values.size() > column) shown[values[0]] = Trim(values[column]);
    }
    EXPECT_EQ(shown, (std::map<std::string, std::string>{{"Last1", ""}, {"Last2", ""}, {"Last3", "12/14/2026"}}));

    const std::string pdf = QueryDir.Path() + "/dates.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setPageSize(QPageSize(QPageSize::A4));
        ASSERT_TRUE(w->PrintTo(writer));
    }
    const std::string text = Tool({"pdftotext", "-layout", pdf, "-"});
    EXPECT_THAT(text, HasSubstr("12/14/2026"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("1899")));

    const std::string name = QueryDir.Path() + "/dates.txt";
    ASSERT_TRUE(w->ExportTo(name, 2));
    const std::string exported = ReadFile(name);
    EXPECT_THAT(exported, HasSubstr("12/14/2026"));
    EXPECT_THAT(exported, ::testing::Not(HasSubstr("1899")));
}

// On an older quote folder without the written-status column, a stored report with a
// condition on it does not run: one box names the report, the column and the table.
TEST_F(LedrowUi, ConditionOnAColumnTheTableLacksShowsABoxAndDoesNotRun) {
    TTestTempFolder queryDir{"ldrquery"};
    TReportFixture old(CopiedQueryFolder(queryDir), TQuoteFixtureOptions{true, false});
    old.Add("Quote.DBF", {{"QuoteID", "1"}, {"CustID", "1"}, {"LOB", "0"}, {"SaveDate", "20260310"}});
    old.Add("Client.DBF", {{"ClientID", "1"}, {"Last", "Last1"}});
    old.Done();
    TReportController controller(old.Folders, nullptr);
    const TDateTime today = old.Today;
    controller.Clock = [today] { return today; };
    TStoredReportInfo written;
    for (int category : {1, 2})
        for (const TStoredReportInfo& sub : controller.StoredReports(rkStandard).ListSubCategories(category))
            for (const TStoredReportInfo& r :
                 controller.StoredReports(rkStandard).ListReports(category, sub.SubCategoryID))
                if (r.Title == "Written Quotes This Year") written = r;
    ASSERT_NE(written.QueryID, 0);
    TfrmLdrOutput* w = controller.RunStoredReport(written, 2, true);
    QApplication::processEvents();
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtError);
    EXPECT_THAT(Messages.entries[0].text, HasSubstr("Written Quotes This Year"));
    EXPECT_THAT(Messages.entries[0].text, HasSubstr("MK_WRITTEN"));
    EXPECT_THAT(Messages.entries[0].text, ::testing::ContainsRegex("[Qq][Uu][Oo][Tt][Ee]"));
    // Nothing ran: no rows, no count under the caption.
    if (w) {
        EXPECT_TRUE(w->Report().Rows().empty());
        EXPECT_EQ(w->Report().MatchCount(), 0);
        Messages.answers = {false};
        w->close();
        QApplication::processEvents();
    }
}

// ---------------------------------------------------------------- drill-downs and placeholders

// A summary row's and a graph bar's details save into "Your Reports" and open again from
// there as they were; Yes to the save question saves and closes; a snapshot drill-down goes
// into the user's file and leaves the shipped snapshot file alone (outside maintenance).
TEST_F(LedrowWindows, DrillDownsSaveIntoYourReportsAndOpenAgain) {
    AddQuotes(*F, 9);
    const std::string userFile = F->Folders.QueryPath + "User/QueriesU.xml";
    const std::string snapFile = F->Folders.QueryPath + "Snap.XML";
    const std::string snapBefore = ReadFile(snapFile);
    std::vector<std::string> proposals;
    Controller->TitleAsker = [&](std::string& Title) {
        proposals.push_back(Title);
        return true;
    };
    auto summary = DetailReport();
    summary->SummaryMode = true;
    TfrmLdrOutput* w = Open(std::move(summary));
    const TLdrReportRegion* zenith = nullptr;
    for (const TLdrReportRegion& r : w->Canvas().Regions())
        if (r.Kind == rkResultRow && r.Text == "Zenith") zenith = &r;
    ASSERT_NE(zenith, nullptr);
    w->DrillDown(zenith->Rect.center().x(), zenith->Rect.center().y());
    QApplication::processEvents();
    TfrmLdrOutput* detail = Controller->LastOutput();
    ASSERT_NE(detail, w);
    detail->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-drilldown.png"));
    auto* bar = detail->findChild<QScrollArea*>("sbReport")->verticalScrollBar();
    EXPECT_FALSE(bar->invertedAppearance());
    EXPECT_EQ(bar->value(), bar->minimum());  // the top of the report shows, the thumb at the top
    EXPECT_EQ(detail->Report().MatchCount(), 4);
    detail->btnSaveClick();
    ASSERT_FALSE(Messages.entries.empty());
    EXPECT_EQ(Messages.entries.back().text, "The Report was saved in 'Your Reports' on the Main Report Screen");
    EXPECT_THAT(proposals, ElementsAre("Carrier Equal to \"Zenith\""));
    auto mine = Controller->StoredReports(rkUser).ListReports(3, 1);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].Title, "Carrier Equal to \"Zenith\"");
    EXPECT_EQ(
        Tool({"xmllint", "--xpath", "string(//Category[ID=3]/SubCategory[ID=1]/Queries/Query/Item/Param1)", userFile}),
        "Zenith\n");
    // Open again from the file: the same lookup, the same rows.
    TfrmLdrOutput* again = Controller->RunUserReport(mine[0], 0);
    ASSERT_NE(again, nullptr);
    QApplication::processEvents();
    ASSERT_EQ(again->Report().QueryItems().size(), 1u);
    EXPECT_EQ(again->Report().QueryItems()[0]->GetDisplayText(), "Carrier Equal to \"Zenith\"");
    EXPECT_EQ(again->Report().MatchCount(), 4);
    EXPECT_FALSE(again->Report().SummaryMode);

    // A graph bar's details: the modal graph closes so they are not hidden behind it; Yes to
    // the question at close saves them and the window goes.
    TfrmGraph graph(w);
    graph.Execute(GraphOf(*Controller, w->Report()), false);
    graph.Chart1ClickSeries(0);
    graph.Chart1DblClick();
    EXPECT_EQ(graph.result(), QDialog::Accepted);
    QApplication::processEvents();
    QPointer<TfrmLdrOutput> barDetail = Controller->LastOutput();
    ASSERT_NE(barDetail.data(), again);
    Messages.answers = {true};
    barDetail->close();
    QApplication::processEvents();
    EXPECT_TRUE(barDetail.isNull());
    mine = Controller->StoredReports(rkUser).ListReports(3, 1);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[1].Title, "Carrier Equal to \"Acme Mutual\"");

    // The snapshot's drill-downs go into the user's file; in maintenance mode into the
    // snapshot file, as its own reports.
    TLdrSnapshotData data(*Controller);
    ASSERT_EQ(data.LoadAll(), "");
    Controller->TitleAsker = [](std::string& Title) {
        Title = "Snapshot details";
        return true;
    };
    for (bool maintenance : {false, true}) {
        Controller->MaintenanceMode = maintenance;
        std::vector<std::unique_ptr<TLdrReport>> reports;
        reports.push_back(data.DrillDown(TLdrSnapshotData::slCarrier, 0));
        reports.push_back(data.TotalsDrillDown(0));
        for (auto& report : reports) {
            ASSERT_NE(report, nullptr);
            EXPECT_EQ(report->SaveToUser, !maintenance);
            if (maintenance) continue;
            ASSERT_TRUE(Controller->MemorizeReport(*report));
            EXPECT_EQ(report->Descriptor.Kind, rkUser);
        }
    }
    Controller->MaintenanceMode = false;
    EXPECT_EQ(ReadFile(snapFile), snapBefore);
    EXPECT_EQ(Controller->StoredReports(rkUser).ListReports(3, 1).size(), 4u);
}

// The snapshot's figures are drawn whole, inside their list, up to seven digits, at the
// smallest size the window allows and at a large one.
TEST_F(LedrowWindows, SnapshotFiguresAreWholeAtAnySize) {
    AddQuotes(*F, 1);
    auto* window = new TfrmSnapshot(*Controller, "This Month", "All Quotes");
    QList<QListWidget*> lists;
    for (const char* name : {"lstLOB", "lstCSR", "lstCarrier", "lstAuto", "lstHome"})
        lists << FormControl<QListWidget>(*window, name);
    for (QListWidget* list : lists) {
        list->addItem("Vehicles with Comprehensive and Collision Coverage\t9999999");
        list->addItem("Homeowners\t5670");
        list->addItem("Dwelling Fire\t13");
    }
    for (const QSize size : {QSize(1, 1), QSize(1600, 1000)}) {
        window->resize(size);
        window->show();
        QApplication::processEvents();
        SCOPED_TRACE(window->width());
        for (QListWidget* list : lists) {
            SCOPED_TRACE(list->objectName().toStdString());
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
            const QImage shot = list->viewport()->grab().toImage();
            const int figure = list->fontMetrics().horizontalAdvance("9999999");
            // The red ink of the first line's figure: as wide as the figure, inside the list.
            const QRect line = list->visualItemRect(list->item(0));
            int left = shot.width(), right = -1;
            for (int y = std::max(0, line.top()); y <= line.bottom() && y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            ASSERT_GE(right, 0) << "no figure drawn";
            EXPECT_GE(right - left + 1, figure - 3);
            EXPECT_LE(right, shot.width() - 4);
        }
        window->grab().save(
            QString::fromStdString(ScreenshotFolder() + "ledrow-snapshot-" + std::to_string(window->width()) + ".png"));
    }
    window->close();
}

// The windows a user meets: the save question names its report, Export asks before it
// replaces a file and leaves no zombie behind, a quote without the rating program says so in
// words, and the snapshot is a window of its own.
TEST_F(LedrowWindows, WindowsNameTheirReportAskBeforeReplacingAndStandAlone) {
    AddQuotes(*F, 4);
    std::vector<QPointer<TfrmLdrOutput>> windows;
    for (const char* carrier : {"Zenith", "Acme Mutual"}) {
        auto r = DetailReport();
        TReportFixture::AddItem(*r, "Quote", "Company", lcEqual, {carrier});
        windows.push_back(Open(std::move(r)));
    }
    Messages.entries.clear();
    Messages.answers = {false, false};
    for (auto& w : windows) w->close();
    QApplication::processEvents();
    ASSERT_EQ(Messages.entries.size(), 2u);
    EXPECT_EQ(Messages.entries[0].text, "Would you like to save this report?\n\nCarrier Equal to \"Zenith\" (Details)");
    EXPECT_EQ(Messages.entries[1].text,
              "Would you like to save this report?\n\nCarrier Equal to \"Acme Mutual\" (Details)");

    TfrmLdrOutput* w = Open(DetailReport());
    const std::string file = QueryDir.Path() + "/export.txt";
    std::ofstream(file) << "mine\n";
    Messages.entries.clear();
    Messages.answers = {false};
    EXPECT_FALSE(w->ExportTo(file, 2));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text, file + " already exists.\n\nDo you want to replace it?");
    EXPECT_EQ(ReadFile(file), "mine\n");
    Messages.answers = {true};
    EXPECT_TRUE(w->ExportTo(file, 2));
    EXPECT_THAT(ReadFile(file), HasSubstr("Zenith"));

    // The program that opens the export ends at once; it does not stay a zombie child.
    auto zombies = [] {
        int n = 0;
        std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
        for (int pid; children >> pid;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') ++n;
        }
        return n;
    };
    setenv("TESS_OPEN_COMMAND", "/bin/true", 1);
    Messages.answers = {true};
    EXPECT_TRUE(w->ExportTo(file, 1));
    unsetenv("TESS_OPEN_COMMAND");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(zombies(), 0);

    // A detail row opens its quote in the rating program, which this agency does not have.
    Messages.entries.clear();
    const TLdrReportRegion* row = nullptr;
    for (const TLdrReportRegion& r : w->Canvas().Regions())
        if (r.Kind == rkResultRow && r.Value > 0) row = &r;
    ASSERT_NE(row, nullptr);
    w->DrillDown(row->Rect.center().x(), row->Rect.center().y());
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_EQ(Messages.entries[0].text, "The quote cannot be opened: the rating program is not installed (" +
                                            F->Folders.AppPath + "Brennick.exe was not found).");

    // The snapshot belongs to the main window but is not kept on top of it, nor modal.
    QWidget main;
    main.show();
    QPointer<TfrmSnapshot> snap = TfrmSnapshot::Execute(*Controller, "This Month", "All Quotes", &main);
    QApplication::processEvents();
    ASSERT_FALSE(snap.isNull());
    EXPECT_TRUE(snap->isVisible());
    EXPECT_FALSE(snap->isModal());
    EXPECT_EQ(snap->windowType(), Qt::Window);
    ASSERT_NE(snap->windowHandle(), nullptr);
    EXPECT_EQ(snap->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(snap->parentWidget(), &main);
    snap->close();
    QApplication::processEvents();
}

// "Columns to Show..." offers every column the details show, and each one goes and comes
// back on its own.
TEST_F(LedrowWindows, ColumnChooserOffersEveryShownColumnEachOnItsOwn) {
    AddQuotes(*F, 2);
    auto report = DetailReport();
    auto shown = [&] {
        report->OutputCategories().DisableAllButRequired();
        EXPECT_TRUE(report->Execute());
        EXPECT_TRUE(report->BuildResults());
        std::vector<std::string> titles;
        for (int c : report->DetailColumns()) titles.push_back(report->Header()[c]);
        return titles;
    };
    const std::vector<std::string> all = shown();
    ASSERT_THAT(all, ::testing::Contains("City"));
    std::vector<std::string> offered;
    const std::vector<TLdrField*> choices = TReportController::ColumnChoices(*report);
    for (TLdrField* f : choices) offered.push_back(f->Title);
    EXPECT_EQ(offered, all);
    for (size_t left = 0; left < choices.size(); ++left) {
        SCOPED_TRACE(choices[left]->Title);
        report->ChosenColumns = choices;
        report->ChosenColumns.erase(report->ChosenColumns.begin() + static_cast<long>(left));
        std::vector<std::string> expected = all;
        expected.erase(expected.begin() + static_cast<long>(left));
        EXPECT_EQ(shown(), expected);
    }
    report->ChosenColumns = choices;
    EXPECT_EQ(shown(), all);
}

// A group whose value shows blank (no carrier, no carrier code, no date) opens exactly its own rows, from a summary row, a graph bar and a snapshot line;
// "Total for All" still opens every group.
TEST_F(LedrowWindows, BlankGroupsDrillDownToExactlyTheirRows) {
    F->AddCompany("1", "Acme Mutual");
    // Quotes 1-4 by Acme Mutual, 5-6 without a carrier (one of them all blanks); written
    // carrier code 1 (titled) on 1-3, none on 4-5, 0 (none) on 6; no expiration
    // date on 2 and 6.
    for (int i = 1; i <= 6; ++i) {
        F->Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
        TFieldValues row = {{"QuoteID", std::to_string(i)},
                            {"CustID", std::to_string(i)},
                            {"LOB", "0"},
                            {"SaveDate", "20260310"},
                            {"ExpDate", i == 2 || i == 6 ? "" : "20270310"},
                            {"Company", i <= 4   ? "Acme Mutual"
                                        : i == 5 ? ""
                                                 : "   "}};
        if (i <= 3 || i == 6) row.push_back({"MK_CARRIER", i <= 3 ? "1" : "0"});  // none on 4-5
        F->Add("Quote.DBF", row);
    }
    F->Done();
    struct TCase {
        const char* Field;
        std::string Shown;  // the non-blank group
        int Blank;          // rows of the blank group
        std::string BlankItem;
    };
    for (const TCase& c : {TCase{"Company", "Acme Mutual", 2, "Carrier Is Blank \"\""},
                           TCase{"MK_CARRIER", "Acme Mutual", 3, "Written Carrier Is Blank \"\""},
                           TCase{"ExpDate", "03/10/2027", 2, "Expiration Date Is Blank \"\""}}) {
        SCOPED_TRACE(c.Field);
        auto summary = Controller->NewReport({});
        summary->SetSortFields(TReportFixture::FieldOf(*summary, "Quote", c.Field), nullptr);
        summary->SummaryMode = true;
        TfrmLdrOutput* w = Open(std::move(summary));
        std::vector<std::pair<std::string, bool>> rows;
        for (const TLdrReportRegion& r : w->Canvas().Regions())
            if (r.Kind == rkResultRow) rows.push_back({r.Text, r.AllGroups});
        ASSERT_THAT(rows, ElementsAre(std::pair<std::string, bool>{"", false}, std::pair{c.Shown, false},
                                      std::pair<std::string, bool>{"", true}));
        auto drill = [&](size_t Index) {
            size_t n = 0;
            for (const TLdrReportRegion& r : w->Canvas().Regions())
                if (r.Kind == rkResultRow && n++ == Index) w->DrillDown(r.Rect.center().x(), r.Rect.center().y());
            QApplication::processEvents();
            return Controller->LastOutput();
        };
        TfrmLdrOutput* blank = drill(0);
        ASSERT_NE(blank, w);
        EXPECT_EQ(blank->Report().MatchCount(), c.Blank);
        ASSERT_EQ(blank->Report().QueryItems().size(), 1u);
        EXPECT_EQ(blank->Report().QueryItems()[0]->GetDisplayText(), c.BlankItem);
        EXPECT_EQ(drill(1)->Report().MatchCount(), 6 - c.Blank);
        TfrmLdrOutput* all = drill(2);
        EXPECT_EQ(all->Report().MatchCount(), 6);
        EXPECT_TRUE(all->Report().QueryItems().empty());

        // The graph's blank bar (a field that totals on the report has a graph).
        if (!TReportFixture::FieldOf(w->Report(), "Quote", c.Field)->TotalOnReport) continue;
        TfrmGraph graph(w);
        graph.Execute(GraphOf(*Controller, w->Report()), false);
        ASSERT_THAT(graph.Labels(), ElementsAre("", c.Shown));
        graph.Chart1ClickSeries(0);
        graph.Chart1DblClick();
        QApplication::processEvents();
        EXPECT_EQ(Controller->LastOutput()->Report().MatchCount(), c.Blank);
    }

    // The snapshot's carrier list: its blank line is the two quotes without a carrier.
    TLdrSnapshotData data(*Controller);
    ASSERT_EQ(data.LoadAll(), "");
    ASSERT_THAT(data.Lines[TLdrSnapshotData::slCarrier], ElementsAre("\t2", "Acme Mutual\t4"));
    auto detail = data.DrillDown(TLdrSnapshotData::slCarrier, 0);
    ASSERT_NE(detail, nullptr);
    detail->OutputCategories().DisableAllButRequired();
    ASSERT_TRUE(detail->Execute());
    ASSERT_TRUE(detail->BuildResults());
    EXPECT_EQ(detail->MatchCount(), 2);
}

// Two main windows over one agency, as two copies of the program: what one saves, renames
// or deletes shows in the other's "Your Reports" without a restart, and the other's
// unsaved "New Report" and its selection stay where they were.
TEST_F(LedrowWindows, MainWindowsSeeEachOthersSavedReports) {
    AddQuotes(*F, 3);
    TfrmReportMain first(F->Folders), second(F->Folders);
    for (TfrmReportMain* m : {&first, &second}) {
        m->Controller().Clock = Controller->Clock;
        m->Controller().QueryEditor = [](TLdrReport& r) {
            if (r.QueryItems().empty()) TReportFixture::AddItem(r, "Quote", "Company", lcEqual, {"Zenith"});
            return true;
        };
        m->show();
    }
    std::string title = "Zenith quotes";
    first.Controller().TitleAsker = [&](std::string& Title) {
        Title = title;
        return true;
    };
    QApplication::processEvents();
    auto titles = [](const TfrmReportMain& M) {
        std::vector<std::string> t;
        if (QTreeWidgetItem* yours = FormControl<QTreeWidget>(M, "Tree3")->topLevelItem(0))
            for (int i = 0; i < yours->childCount(); ++i) t.push_back(yours->child(i)->text(0).toStdString());
        return t;
    };
    // Waits for the other window to learn of the change (a file-system event), at most 10 s.
    auto settle = [&](const std::vector<std::string>& Wanted) {
        QElapsedTimer clock;
        clock.start();
        while (titles(second) != Wanted && clock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return titles(second);
    };
    // An unsaved report of the second window, selected.
    FormControl<QTreeWidget>(second, "Tree3")
        ->setCurrentItem(FormControl<QTreeWidget>(second, "Tree3")->topLevelItem(0));
    second.NewReport(FormControl<QTreeWidget>(second, "Tree3"));
    QApplication::processEvents();
    TfrmLdrOutput* unsaved = second.Controller().LastOutput();
    ASSERT_NE(unsaved, nullptr);
    QTreeWidgetItem* placeholder = second.PlaceholderOf(&unsaved->Report());
    ASSERT_NE(placeholder, nullptr);
    FormControl<QTreeWidget>(second, "Tree3")->setCurrentItem(placeholder);

    auto report = first.Controller().NewReport(TStoredReportInfo{});
    TReportFixture::AddItem(*report, "Quote", "Company", lcEqual, {"Zenith"});
    report->SaveToUser = true;
    ASSERT_TRUE(first.Controller().MemorizeReport(*report));
    EXPECT_THAT(settle({"New Report", "Zenith quotes"}), ElementsAre("New Report", "Zenith quotes"));
    EXPECT_EQ(second.PlaceholderOf(&unsaved->Report()), placeholder);
    EXPECT_EQ(FormControl<QTreeWidget>(second, "Tree3")->currentItem(), placeholder);
    // The report saved by the first window runs from the second.
    FormControl<QTreeWidget>(second, "Tree3")
        ->setCurrentItem(FormControl<QTreeWidget>(second, "Tree3")->topLevelItem(0)->child(1));
    second.RunSelected(FormControl<QTreeWidget>(second, "Tree3"), 0);
    QApplication::processEvents();
    ASSERT_NE(second.Controller().LastOutput(), unsaved);
    EXPECT_EQ(second.Controller().LastOutput()->Report().MatchCount(), 1);

    first.Controller().StoredReports(rkUser).RenameReport(report->Descriptor, "Zenith only");
    EXPECT_THAT(settle({"New Report", "Zenith only"}), ElementsAre("New Report", "Zenith only"));
    EXPECT_EQ(TfrmReportMain::InfoOf(FormControl<QTreeWidget>(second, "Tree3")->currentItem()).Title, "Zenith only");
    first.Controller().StoredReports(rkUser).DeleteReport(report->Descriptor);
    EXPECT_THAT(settle({"New Report"}), ElementsAre("New Report"));

    // A file another copy left unreadable: said once, and the list stays as it was.
    Messages.entries.clear();
    WriteTestFile(second.Controller().StoredReports(rkUser).FileName(), "<SavedReports><Categories>");
    second.RefreshTrees();
    second.RefreshTrees();
    EXPECT_EQ(Messages.entries.size(), 1u);
    EXPECT_THAT(titles(second), ElementsAre("New Report"));
    Messages.answers = {false, false};
}

// "New Report" stands in "Your Reports" (or, in maintenance mode, in the tree it was made
// in) only while its report is unsaved: No at close takes it away, a save turns it into the
// saved report's node, a cancelled query builder leaves nothing.
TEST_F(LedrowWindows, NewReportPlaceholdersFollowTheirReport) {
    AddQuotes(*F, 3);
    TfrmReportMain main(F->Folders);
    TReportController& c = main.Controller();
    c.Clock = Controller->Clock;
    bool confirm = true;
    c.QueryEditor = [&](TLdrReport& r) {
        if (r.QueryItems().empty()) TReportFixture::AddItem(r, "Quote", "Company", lcEqual, {"Zenith"});
        return confirm;
    };
    std::vector<std::string> proposals;
    c.TitleAsker = [&](std::string& Title) {
        proposals.push_back(Title);
        return true;
    };
    main.show();
    QApplication::processEvents();
    QTreeWidgetItem* yours = FormControl<QTreeWidget>(main, "Tree3")->topLevelItem(0);
    ASSERT_NE(yours, nullptr);
    auto titles = [](QTreeWidgetItem* Folder) {
        std::vector<std::string> t;
        for (int i = 0; i < Folder->childCount(); ++i) t.push_back(Folder->child(i)->text(0).toStdString());
        return t;
    };
    auto last = [&] { return c.LastOutput(); };

    // No at close: the placeholder goes.
    FormControl<QTreeWidget>(main, "Tree3")->setCurrentItem(yours);
    main.NewReport(FormControl<QTreeWidget>(main, "Tree3"));
    QApplication::processEvents();
    EXPECT_THAT(titles(yours), ElementsAre("New Report"));
    ASSERT_NE(main.PlaceholderOf(&last()->Report()), nullptr);
    Messages.answers = {false};
    last()->close();
    QApplication::processEvents();
    EXPECT_TRUE(titles(yours).empty());

    // Save Lookup: the placeholder becomes the saved report, proposed with its one item's line.
    FormControl<QTreeWidget>(main, "Tree3")->setCurrentItem(yours);
    main.NewReport(FormControl<QTreeWidget>(main, "Tree3"));
    QApplication::processEvents();
    last()->btnSaveClick();
    EXPECT_THAT(proposals, ElementsAre("Carrier Equal to \"Zenith\""));
    EXPECT_THAT(titles(yours), ElementsAre("Carrier Equal to \"Zenith\""));
    EXPECT_NE(TfrmReportMain::InfoOf(yours->child(0)).QueryID, 0);
    last()->close();  // saved and unchanged: no question
    QApplication::processEvents();
    EXPECT_THAT(titles(yours), ElementsAre("Carrier Equal to \"Zenith\""));
    EXPECT_TRUE(FormControl<QPushButton>(main, "btnRunUser")->isEnabled());

    // Cancelled in the query builder: nothing stays.
    confirm = false;
    FormControl<QTreeWidget>(main, "Tree3")->setCurrentItem(yours);
    main.NewReport(FormControl<QTreeWidget>(main, "Tree3"));
    EXPECT_THAT(titles(yours), ElementsAre("Carrier Equal to \"Zenith\""));
    confirm = true;

    // Maintenance mode: "Create New Report" on the standard tree makes it there.
    main.SetMaintenanceMode(true);
    QTreeWidgetItem* standard = FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(0);
    const int before = standard->childCount();
    FormControl<QTreeWidget>(main, "Tree1")->setCurrentItem(standard);
    main.NewReport(FormControl<QTreeWidget>(main, "Tree1"));
    QApplication::processEvents();
    ASSERT_EQ(standard->childCount(), before + 1);
    const TStoredReportInfo made = TfrmReportMain::InfoOf(standard->child(before));
    EXPECT_EQ(made.Title, "New Report");
    EXPECT_EQ(made.CategoryID, 1);
    EXPECT_EQ(made.Kind, rkStandard);
    EXPECT_EQ(yours->childCount(), 1);
    Messages.answers = {false};
    last()->close();
    QApplication::processEvents();
    EXPECT_EQ(standard->childCount(), before);
}

// The title box of memorizing shows its whole caption and the proposed title.
TEST_F(LedrowWindows, MemorizeBoxShowsItsWholeCaption) {
    auto r = DetailReport();
    TReportFixture::AddItem(*r, "Quote", "Company", lcEqual, {"Zenith"});
    int width = 0, captionWidth = 0;
    std::string proposal;
    TFormDriver d;
    d.OnModal("frmMemorize", [&](TFormDriver&) {
        auto* box = qobject_cast<QInputDialog*>(TFormDriver::ActiveModal());
        ASSERT_NE(box, nullptr);
        width = box->width();
        captionWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box->windowTitle());
        proposal = box->textValue().toStdString();
        box->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-memorize.png"));
        box->reject();
    });
    EXPECT_FALSE(Controller->MemorizeReport(*r));
    d.Finish();
    EXPECT_EQ(proposal, "Carrier Equal to \"Zenith\"");
    // Room for the caption with the title bar's buttons beside it.
    EXPECT_GE(width, captionWidth + 200);
}

// ---------------------------------------------------------------- progress and stop

TEST_F(LedrowWindows, StopInTheProgressWindowLeavesAStoppedPageNotAPartialReport) {
    AddQuotes(*F, 1500);
    const int delay = TfrmLdrProgress::ShowDelayMs, interval = TfrmLdrOutput::ProgressInterval;
    TfrmLdrProgress::ShowDelayMs = 0;
    TfrmLdrOutput::ProgressInterval = 1;  // a report per record keeps the run going while the driver acts
    int shownAt = -1;
    TFormDriver d;
    d.When(
        "the progress window a third of the way",
        [&] {
            auto* w = qobject_cast<TfrmLdrProgress*>(TFormDriver::ActiveModal());
            auto* bar = w ? w->findChild<QProgressBar*>("pbProgress") : nullptr;
            return bar && bar->value() >= 30;
        },
        [&](TFormDriver& f) {
            shownAt = f.Find<QProgressBar>("pbProgress")->value();
            TFormDriver::ActiveModal()->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-progress.png"));
            // The records read: 1,500 clients and, in one pass, their 1,500 quotes.
            EXPECT_THAT(f.Find<QLabel>("lblProgress")->text().toStdString(), HasSubstr(" of 3,000"));
            f.Click("btnStop");
        });
    TfrmLdrOutput* w = Open(DetailReport());
    d.Finish();
    TfrmLdrProgress::ShowDelayMs = delay;
    TfrmLdrOutput::ProgressInterval = interval;

    EXPECT_GE(shownAt, 30);
    EXPECT_EQ(w->Progress(), nullptr);  // the progress window went with the run
    EXPECT_TRUE(w->Report().Stopped());
    EXPECT_TRUE(w->Report().Rows().empty());
    EXPECT_THAT(w->Canvas().NoResultsText,
                HasSubstr("The report was stopped before it finished: no results are shown"));
    EXPECT_TRUE(w->Canvas().SummaryLines.empty());  // no "Number of matching records"
    EXPECT_THAT(w->windowTitle().toStdString(), ::testing::EndsWith(" -> Stopped"));
    EXPECT_TRUE(Messages.entries.empty());  // a stop is no error
    w->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-stopped.png"));
    // Nothing to export from a stopped run.
    EXPECT_FALSE(w->ExportTo(QueryDir.Path() + "/stopped.txt", 2));
    EXPECT_FALSE(std::filesystem::exists(QueryDir.Path() + "/stopped.txt"));

    // Run again without stopping: the whole report.
    EXPECT_TRUE(w->RunReport());
    EXPECT_FALSE(w->Report().Stopped());
    EXPECT_EQ(w->Report().MatchCount(), 1500);
    EXPECT_THAT(w->windowTitle().toStdString(), ::testing::Not(HasSubstr("Stopped")));
}

TEST_F(LedrowWindows, SnapshotStoppedHalfWayKeepsNothingAndLoadsWholeNextTime) {
    AddQuotes(*F, 60);  // enough rows that the run is still going when "Stop" comes
    // Without a display: the third report asks to stop.
    TLdrSnapshotData data(*Controller);
    std::vector<std::string> started;
    data.Status = [&](const std::string& s) {
        if (!s.empty()) started.push_back(s);
    };
    struct TStopAtTheThird : TSilentProgress {
        const std::vector<std::string>* Started = nullptr;
        bool CancelRequested() const override { return Started->size() >= 3; }
    } stopper;
    stopper.Started = &started;
    data.Progress = &stopper;
    EXPECT_EQ(data.LoadAll(), "");
    EXPECT_TRUE(data.Stopped);
    EXPECT_EQ(started.size(), 3u);
    EXPECT_TRUE(data.ReloadTotals);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data.Counts[i], 0) << i;
        EXPECT_EQ(data.Totals[i], nullptr) << i;
    }
    for (int l = 0; l < TLdrSnapshotData::slCount; ++l) {
        EXPECT_TRUE(data.Lines[l].empty()) << l;
        EXPECT_TRUE(data.Reports[l].empty()) << l;
    }
    data.Progress = nullptr;
    started.clear();
    EXPECT_EQ(data.LoadAll(), "");
    EXPECT_FALSE(data.Stopped);
    EXPECT_EQ(data.Counts[0], 60);
    EXPECT_THAT(data.Lines[TLdrSnapshotData::slCarrier], ElementsAre("Acme Mutual\t30", "Zenith\t30"));

    // Stopped after every report has run, while the counts that waited for one read of the
    // quotes are made: nothing of the load is kept either.
    struct TStopInTheCounts : TSilentProgress {
        const std::vector<std::string>* Started = nullptr;
        size_t Reports = 0;
        bool Counting = false;
        void SetRange(int Total) override {
            TSilentProgress::SetRange(Total);
            // A report's own run reads the clients too: only that read covers the quotes alone.
            Counting = Started->size() == Reports && Total == 60;
        }
        bool CancelRequested() const override { return Counting; }
    } inCounts;
    inCounts.Started = &started;
    inCounts.Reports = started.size();
    started.clear();
    data.ReloadTotals = true;
    data.Progress = &inCounts;
    EXPECT_EQ(data.LoadAll(), "");
    EXPECT_TRUE(inCounts.Counting);
    EXPECT_TRUE(data.Stopped);
    EXPECT_EQ(started.size(), inCounts.Reports);
    EXPECT_TRUE(data.ReloadTotals);
    EXPECT_EQ(data.Counts[0], 0);
    EXPECT_EQ(data.Totals[0], nullptr);
    for (int l = 0; l < TLdrSnapshotData::slCount; ++l) EXPECT_TRUE(data.Lines[l].empty()) << l;
    data.Progress = nullptr;
    EXPECT_EQ(data.LoadAll(), "");
    EXPECT_EQ(data.Counts[0], 60);

    // The window: "Stop" in its progress window leaves the counts to be determined.
    const int delay = TfrmLdrProgress::ShowDelayMs;
    TfrmLdrProgress::ShowDelayMs = 0;
    auto* window = new TfrmSnapshot(*Controller, "This Month", "All Quotes");
    window->Data().ProgressInterval = 1;
    window->show();
    TFormDriver d;
    d.OnModal("frmLdrProgress", [](TFormDriver& f) { f.Click("btnStop"); });
    window->LoadAllReports();
    d.Finish();
    TfrmLdrProgress::ShowDelayMs = delay;
    EXPECT_TRUE(window->Data().Stopped);
    EXPECT_EQ(FormControl<QLabel>(*window, "lblQuoted")->text(), "TBD");
    EXPECT_EQ(FormControl<QListWidget>(*window, "lstCarrier")->count(), 0);
    window->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-snapshot-stopped.png"));
    window->btnRunClick();
    EXPECT_EQ(FormControl<QLabel>(*window, "lblQuoted")->text(), "60");
    EXPECT_EQ(FormControl<QListWidget>(*window, "lstCarrier")->count(), 2);
    window->close();
}

// ---------------------------------------------------------------- stored reports

// Copy, move and delete in the main window's first tree, each checked in the tree and, with
// xmllint, in the stored file; a folder is refused each time and the file stays as it was.
TEST_F(LedrowWindows, MainWindowCopiesMovesAndDeletesStoredReports) {
    TfrmReportMain main(F->Folders);
    main.show();
    QApplication::processEvents();
    const std::string file = F->Folders.QueryPath + "Queries.XML";
    auto count = [&](int Sub, const std::string& Title) {
        const std::string out = Tool(
            {"xmllint", "--xpath",
             "count(//Category[ID=1]/SubCategory[ID=" + std::to_string(Sub) + "]/Queries/Query[Title='" + Title + "'])",
             file});
        return std::atoi(out.c_str());
    };
    auto node = [&](int Folder, const std::string& Title) -> QTreeWidgetItem* {
        QTreeWidgetItem* f = FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(Folder);
        for (int i = 0; f && i < f->childCount(); ++i)
            if (f->child(i)->text(0).toStdString() == Title) return f->child(i);
        return nullptr;
    };
    ASSERT_EQ(FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(0)->text(0), "Quote Activity");
    ASSERT_EQ(FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(1)->text(0), "Written Business");

    using TAction = void (TfrmReportMain::*)(QTreeWidget*);
    struct TCase {
        const char* Name;
        TAction Action;
        const char* Report;   // selected in folder 0; null: the folder itself
        const char* Refusal;  // the box shown instead, or null
        // Afterwards: the selected node (folder index, title) and reports of the file.
        int SelectedFolder;
        const char* Selected;
        std::vector<std::tuple<int, const char*, int>> Counts;  // sub-category, title, count
    };
    const TCase cases[] = {
        {"copy",
         &TfrmReportMain::CopyReport,
         "Quotes by Carrier",
         nullptr,
         0,
         "Copy of Quotes by Carrier",
         {{1, "Copy of Quotes by Carrier", 1}, {1, "Quotes by Carrier", 1}}},
        {"move",
         &TfrmReportMain::MoveReport,
         "Quotes by State",
         nullptr,
         1,
         "Quotes by State",
         {{1, "Quotes by State", 0}, {2, "Quotes by State", 1}}},
        {"delete",
         &TfrmReportMain::DeleteReport,
         "Quotes by Client",
         nullptr,
         -1,
         nullptr,
         {{1, "Quotes by Client", 0}}},
        {"copy a folder",
         &TfrmReportMain::CopyReport,
         nullptr,
         "Please select a report to copy, not a folder",
         0,
         nullptr,
         {}},
        {"move a folder",
         &TfrmReportMain::MoveReport,
         nullptr,
         "You can only move Reports, not folders",
         0,
         nullptr,
         {}},
        {"delete a folder", &TfrmReportMain::DeleteReport, nullptr, "Folder cannot be deleted", 0, nullptr, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.entries.clear();
        const std::string before = ReadFile(file);
        QTreeWidgetItem* selected =
            c.Report ? node(0, c.Report) : FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(0);
        ASSERT_NE(selected, nullptr);
        FormControl<QTreeWidget>(main, "Tree1")->setCurrentItem(selected);
        TFormDriver d;
        if (c.Action == &TfrmReportMain::MoveReport && c.Report)
            d.OnModal("frmMoveReport", [](TFormDriver& f) {
                auto* list = f.Find<QListWidget>("lstFolders");
                // The current folder is preselected.
                EXPECT_EQ(list->currentItem()->text(), "Summary Reports / Quote Activity");
                const auto hits = list->findItems("Summary Reports / Written Business", Qt::MatchExactly);
                ASSERT_EQ(hits.size(), 1);
                list->setCurrentItem(hits[0]);
                f.Click("btnDone");
            });
        const bool deleting = c.Action == &TfrmReportMain::DeleteReport && c.Report;
        if (deleting) Messages.answers.push_back(true);  // "Delete the Report ...?": Yes
        (main.*c.Action)(FormControl<QTreeWidget>(main, "Tree1"));
        d.Finish();
        if (c.Refusal) {
            ASSERT_EQ(Messages.entries.size(), 1u);
            EXPECT_EQ(Messages.entries[0].text, c.Refusal);
            EXPECT_EQ(ReadFile(file), before);
            continue;
        }
        if (deleting) {
            ASSERT_EQ(Messages.entries.size(), 1u);  // the question, no other box
            EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtConfirmation);
        } else {
            EXPECT_TRUE(Messages.entries.empty());  // no question, no box
        }
        for (const auto& [sub, title, n] : c.Counts) EXPECT_EQ(count(sub, title), n) << title;
        if (c.Selected) {
            QTreeWidgetItem* now = node(c.SelectedFolder, c.Selected);
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(FormControl<QTreeWidget>(main, "Tree1")->currentItem(), now);
            // The node carries its stored report: it runs as it is stored.
            const TStoredReportInfo info = TfrmReportMain::InfoOf(now);
            EXPECT_EQ(info.Title, c.Selected);
            EXPECT_EQ(info.SubCategoryID, c.SelectedFolder + 1);
        } else {
            EXPECT_EQ(node(0, c.Report), nullptr);
        }
    }
    // A copy is the last report of its folder.
    QTreeWidgetItem* activity = FormControl<QTreeWidget>(main, "Tree1")->topLevelItem(0);
    EXPECT_EQ(activity->child(activity->childCount() - 1)->text(0), "Copy of Quotes by Carrier");
}

// "Your Reports" in the main window: deleting asks first and No keeps the report; renaming
// asks for the title, refuses an empty one and one another report has, and renames the report
// in the file and the tree.
TEST_F(LedrowWindows, YourReportsDeleteAsksAndRenameKeepsTitlesApart) {
    TfrmReportMain main(F->Folders);
    TStoredReports& user = main.Controller().StoredReports(rkUser);
    for (const char* title : {"Homes", "Autos"}) {
        auto r = F->NewReport();
        r->Descriptor = user.UserSaveTarget();
        r->Descriptor.QueryID = 0;
        r->Descriptor.Title = title;
        user.SaveReport(*r);
    }
    main.LoadReportTree(FormControl<QTreeWidget>(main, "Tree3"));
    main.show();
    QApplication::processEvents();
    const std::string file = user.FileName();
    auto count = [&](const std::string& Title) {
        return std::atoi(Tool({"xmllint", "--xpath", "count(//Query[Title='" + Title + "'])", file}).c_str());
    };
    auto node = [&](const std::string& Title) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(FormControl<QTreeWidget>(main, "Tree3")); *it; ++it)
            if ((*it)->text(0).toStdString() == Title) return *it;
        return nullptr;
    };
    const struct {
        const char* Typed;  // null: the box is cancelled
        const char* Box;    // the refusal shown, or null
        const char* After;  // the report's title afterwards
    } renames[] = {
        {nullptr, nullptr, "Homes"},
        {"   ", "A name is required in order to rename the Report", "Homes"},
        {" autos", "A report named \"Autos\" already exists.  Please choose another name.", "Homes"},
        {"Homes and Dwellings", nullptr, "Homes and Dwellings"},
    };
    std::string current = "Homes";
    for (const auto& c : renames) {
        SCOPED_TRACE(c.Typed ? c.Typed : "cancel");
        Messages.entries.clear();
        ASSERT_NE(node(current), nullptr);
        FormControl<QTreeWidget>(main, "Tree3")->setCurrentItem(node(current));
        std::string proposed;
        main.Controller().TitleAsker = [&](std::string& Title) {
            proposed = Title;
            if (c.Typed) Title = c.Typed;
            return c.Typed != nullptr;
        };
        main.RenameReport(FormControl<QTreeWidget>(main, "Tree3"));
        EXPECT_EQ(proposed, current);
        if (c.Box) {
            ASSERT_EQ(Messages.entries.size(), 1u);
            EXPECT_EQ(Messages.entries[0].text, c.Box);
        } else {
            EXPECT_TRUE(Messages.entries.empty());
        }
        EXPECT_EQ(count(c.After), 1);
        EXPECT_EQ(count("Autos"), 1);
        EXPECT_NE(node(c.After), nullptr);
        current = c.After;
    }
    main.Controller().TitleAsker = nullptr;

    for (const bool yes : {false, true}) {
        Messages.entries.clear();
        Messages.answers = {yes};
        FormControl<QTreeWidget>(main, "Tree3")->setCurrentItem(node(current));
        main.DeleteReport(FormControl<QTreeWidget>(main, "Tree3"));
        ASSERT_EQ(Messages.entries.size(), 1u);
        EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtConfirmation);
        EXPECT_THAT(Messages.entries[0].text, ::testing::HasSubstr("\"Homes and Dwellings\""));
        EXPECT_EQ(count(current), yes ? 0 : 1);
        EXPECT_EQ(node(current) == nullptr, yes);
    }
    EXPECT_EQ(count("Autos"), 1);
}

}  // namespace

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once the windows have drawn text; the GUI library
// keeps a small block per shown window that is only released when the process ends.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Gui.so\n";
}

// The lookup header says what the run tested: a relative date is tested as a range of dates
// from the report's day, whatever its condition, so "Policies Expiring from This Month On"
// (an "Equal to" "This Month" that lists every later date) shows that range, not "Equal to".
// A summary over "This Year" drilled down from its "Total for All" line: the results window's
// lookup header, the question at close and the proposed title all name the one item alike.
TEST_F(LedrowWindows, TheLookupHeaderAndTheSaveQuestionNameTheItemAlike) {
    AddQuotes(*F, 6);
    auto summary = DetailReport();
    summary->SummaryMode = true;
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = TReportFixture::FieldOf(*summary, "Quote", "SaveDate");
    ASSERT_NE(item->Field, nullptr);
    item->Condition = lcEqual;
    item->Params = {"This Year"};
    summary->AddQueryItem(std::move(item));
    TfrmLdrOutput* w = Open(std::move(summary));
    const TLdrReportRegion* all = nullptr;
    for (const TLdrReportRegion& r : w->Canvas().Regions())
        if (r.Kind == rkResultRow && r.AllGroups) all = &r;
    ASSERT_NE(all, nullptr);
    w->DrillDown(all->Rect.center().x(), all->Rect.center().y());
    QApplication::processEvents();
    QPointer<TfrmLdrOutput> detail = Controller->LastOutput();
    ASSERT_NE(detail.data(), w);
    EXPECT_EQ(detail->Report().MatchCount(), 6);
    const std::string line = "Save Date Equal to \"This Year\"";
    EXPECT_THAT(detail->Canvas().QueryItemLines, ElementsAre(line));
    std::vector<std::string> header;
    for (const TLdrReportRegion& r : detail->Canvas().Regions())
        if (r.Kind == rkQueryItem) header.push_back(r.Text);
    EXPECT_THAT(header, ElementsAre(line));
    detail->resize(800, 600);
    QApplication::processEvents();
    detail->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-drilldown-800.png"));
    detail->showMaximized();
    QApplication::processEvents();
    detail->grab().save(QString::fromStdString(ScreenshotFolder() + "ledrow-drilldown-maximised.png"));

    std::vector<std::string> proposals;
    Controller->TitleAsker = [&](std::string& Title) {
        proposals.push_back(Title);
        return true;
    };
    Messages.entries.clear();
    Messages.answers = {true};
    detail->close();
    QApplication::processEvents();
    EXPECT_TRUE(detail.isNull());
    ASSERT_FALSE(Messages.entries.empty());
    EXPECT_EQ(Messages.entries[0].text, "Would you like to save this report?\n\n" + line + " (Details)");
    EXPECT_THAT(proposals, ElementsAre(line));
}
