// A detail report's first page shown before its whole run: the first lines come from a run of
// the top records with the first sort values alone, and are the whole report's first lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "platform/MessageService.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fLdrProgress.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"
#include "tests/support/FormDriver.h"

namespace {

// Names whose collation differs from their bytes' order: accents ("Äaa" sorts first, its
// bytes after every ASCII name), case ("Aaron" and "aaron" tie), apostrophes. Client i gets
// Names[i % size], a number after it for a few, so that many clients tie on a name, and a
// first name of about ten, which orders the lines of one name: blank, quoted in a line (a
// blank, a double quote), or with an accent (Accented: it sorts with the E's, its bytes
// after every ASCII name).
const std::vector<std::string> kNames = {"Zeller", "émile", "Emile", "EMILE", "O'Brien", "Obrien", "Äaa",
                                         "Ábel",   "abel",  "Abel",  "Aaron", "aaron",   "Zu"};

// A quote folder of Clients clients (every seventh deleted, every fifth without quotes), with
// one to three quotes each.
void MakeAgency(TReportFixture& F, int Clients, const std::vector<std::string>& Names = kNames, bool Accented = false) {
    int quote = 1;
    for (int i = 1; i <= Clients; ++i) {
        std::string last = Names[static_cast<size_t>(i) % Names.size()];
        if (i % 9 == 0) last += " " + std::to_string(i % 97);
        std::string first = i % 11 == 0 ? "" : i % 13 == 0 ? "Zoe \"Jo\"" : "F" + std::to_string(i % 7);
        if (Accented && i % 17 == 0) first = "Élan";
        const int rec = F.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", last}, {"First", first}});
        if (i % 7 == 0) F.Delete("Client.DBF", rec);
        if (i % 5 == 0) continue;
        for (int q = 0; q <= i % 3; ++q, ++quote)
            F.Add("Quote.DBF", {{"QuoteID", std::to_string(quote)},
                                {"CustID", std::to_string(i)},
                                {"LOB", "0"},
                                {"SaveDate", "20260310"},
                                {"Company", q % 2 ? "Acme Mutual" : "Zenith"}});
    }
    F.Done();
}

// The shipped definitions in a folder of the test's own (the windows write the user's
// stored reports beside them).
struct TQueryCopy {
    TTestTempFolder Folder{"ldrfirst"};
    std::string Path = Folder.Path() + "/Query/";
    TQueryCopy() {
        std::filesystem::copy(TReportFixture::ShippedQueryPath(), Path, std::filesystem::copy_options::recursive);
    }
};

// Sorted by the client's last name, with a group's total lines after its rows.
std::unique_ptr<TLdrReport> ByClient(TReportFixture& F) {
    auto r = F.NewReport();
    TLdrField* last = TReportFixture::FieldOf(*r, "Client", "Last");
    last->TotalOnReport = true;
    r->SetSortFields(last, nullptr);
    r->OutputCategories().DisableAllButRequired();
    return r;
}

struct TLine {
    std::string Text;
    int32_t Object;
    bool operator==(const TLine&) const = default;
};
void PrintTo(const TLine& L, std::ostream* Out) { *Out << L.Object << '|' << L.Text; }
std::vector<TLine> Lines(const TLdrReport& R, size_t Count) {
    std::vector<TLine> out;
    for (size_t i = 0; i < std::min(Count, R.Rows().size()); ++i) out.push_back({R.Rows()[i].Text, R.Rows()[i].Object});
    return out;
}

TEST(LedrowFirstLines, AreTheWholeReportsFirstLinesFromAFewOfItsRecords) {
    // The first name with a byte beyond ASCII (its lines ordered by the results alone); one
    // without (its lines ordered by the leading shown values, so only the first of them
    // run); the same with accented first names (ordered by the results again).
    std::vector<std::string> ascii = kNames;
    ascii.erase(std::find(ascii.begin(), ascii.end(), "Äaa"));
    const struct {
        const std::vector<std::string>* Names;
        bool Accented;
    } cases[] = {{&kNames, false}, {&ascii, false}, {&ascii, true}};
    for (const auto& c : cases) {
        TQueryCopy query;
        TReportFixture f(query.Path);
        MakeAgency(f, 4000, *c.Names, c.Accented);
        auto whole = ByClient(f);
        ASSERT_TRUE(whole->Execute());
        ASSERT_TRUE(whole->BuildResults());
        // Lines from a few to more than the first records taken make (runs of more records),
        // and the most those records serve, so that the last lines compared come from where
        // the records taken end. Answers how many lines the results hold.
        auto check = [&](size_t Count) -> size_t {
            SCOPED_TRACE(std::to_string(Count) + " lines, first name " +
                         std::string(whole->Rows()[1].Text.View().substr(0, 6)) + (c.Accented ? ", accented" : ""));
            auto first = ByClient(f);
            EXPECT_TRUE(first->ExecuteFirstLines(Count));
            EXPECT_GE(first->Rows().size(), Count);
            EXPECT_LT(first->Rows().size(), whole->Rows().size());
            // Made from a part of the matches, not from all of them.
            EXPECT_LT(first->Matches().size() * 2, whole->Matches().size());
            EXPECT_EQ(Lines(*first, Count), Lines(*whole, Count));
            return first->Rows().size();
        };
        for (size_t lines = 10; lines <= 600; lines += 59) {
            const size_t made = check(lines);
            for (size_t edge = made - 3; edge <= made && !HasFailure(); ++edge) check(edge);
            if (HasFailure()) return;
        }
    }
    TQueryCopy query;
    TReportFixture f(query.Path);
    MakeAgency(f, 600);
    // Reports of other kinds run whole: a summary, a sort on a child table's field.
    auto summary = ByClient(f);
    summary->SummaryMode = true;
    EXPECT_FALSE(summary->ExecuteFirstLines(20));
    auto byCompany = f.NewReport();
    byCompany->SetSortFields(TReportFixture::FieldOf(*byCompany, "Quote", "Company"), nullptr);
    EXPECT_FALSE(byCompany->ExecuteFirstLines(20));
    EXPECT_TRUE(byCompany->Rows().empty());
}

// The window: the first page is on show while the whole run has not ended, and clicks on "Next
// Page" and "Print" made then wait for the whole results: the page after page 1 of the whole
// report, and a print of the whole report.
TEST(LedrowFirstLines, WindowShowsTheFirstPageBeforeTheRunEndsAndPagesTheWholeResults) {
    FormTestApplication();
    TRecordingMessageService messages;
    SetMessageService(&messages);
    const int height = TfrmLdrOutput::MaxPageHeight;
    const int delay = TfrmLdrProgress::ShowDelayMs;
    TfrmLdrOutput::MaxPageHeight = 600;
    TfrmLdrProgress::ShowDelayMs = 60 * 60 * 1000;
    {
        TQueryCopy query;
        TReportFixture f(query.Path);
        MakeAgency(f, 2000);
        auto whole = ByClient(f);
        ASSERT_TRUE(whole->Execute());
        ASSERT_TRUE(whole->BuildResults());

        TReportController controller(f.Folders, nullptr);
        int shown = 0;
        int firstLast = -1;
        TLdrRunStatus status = rsDone;
        std::vector<std::string> countLine;
        TfrmLdrOutput::FirstLinesShown = [&](TfrmLdrOutput& W) {
            ++shown;
            status = W.Report().RunStatus();
            firstLast = W.Canvas().LastRowOf(1);
            countLine = W.Canvas().SummaryLines;
            if (const char* dir = std::getenv("LEDROW_FIRST_PAGE_PNG"))
                W.grab().save(QString::fromStdString(std::string(dir) + "/first-lines.png"));
            // The user clicks "Next Page" now; the click waits for the whole results.
            for (const TLdrReportRegion& r : W.Canvas().Regions())
                if (r.Kind == rkPageLink) {
                    QWidget* page = W.findChild<QWidget*>("imgReport");
                    const QPointF at = r.Rect.center();
                    QApplication::postEvent(page, new QMouseEvent(QEvent::MouseButtonPress, at, page->mapToGlobal(at),
                                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                }
            // And "Print": the print waits too, and prints the whole results.
            auto* print = W.findChild<QPushButton*>("brnPrint");
            const QPointF at = print->rect().center();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QApplication::postEvent(
                    print,
                    new QMouseEvent(type, at, print->mapToGlobal(at), Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
        };
        // The print's dialog, when it comes, prints to the file it proposes.
        std::vector<std::string> printed;
        QTimer accept;
        QObject::connect(&accept, &QTimer::timeout, [&printed] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            for (auto* edit : dialog->findChildren<QLineEdit*>())
                if (edit->text().endsWith(".pdf")) printed.push_back(edit->text().toStdString());
            dialog->done(QDialog::Accepted);
        });
        accept.start(20);
        setenv("TESS_PROGRAM_DIR", TESS_BIN_DIR, 1);  // the print module stands beside the program
        auto report = controller.NewReport({});
        TLdrField* last = TReportFixture::FieldOf(*report, "Client", "Last");
        last->TotalOnReport = true;
        report->SetSortFields(last, nullptr);
        TfrmLdrOutput* w = controller.ShowOutput(std::move(report), true);
        QApplication::processEvents();
        QApplication::processEvents();  // what waited for the run
        accept.stop();
        unsetenv("TESS_PROGRAM_DIR");
        TfrmLdrOutput::FirstLinesShown = nullptr;
        ASSERT_EQ(shown, 1);
        EXPECT_EQ(status, rsNotRun);  // the whole run had not ended
        EXPECT_EQ(countLine, std::vector<std::string>{"Number of matching records: still counting..."});
        EXPECT_FALSE(w->ShowsFirstLines());
        // The click paged the whole results: page 2 follows page 1 of the whole report.
        EXPECT_EQ(w->CurrentPage(), 2);
        ASSERT_GT(firstLast, 0);
        EXPECT_EQ(w->Canvas().FirstRowOf(2), firstLast + 1);
        EXPECT_EQ(w->Report().MatchCount(), whole->MatchCount());
        EXPECT_EQ(Lines(w->Report(), w->Report().Rows().size()), Lines(*whole, whole->Rows().size()));
        // The print holds the whole count and the last client, whom the first lines lacked.
        ASSERT_EQ(printed.size(), 1u);
        const std::string text = RunTool({"pdftotext", "-layout", printed[0], "-"}).Output;
        EXPECT_NE(text.find("Number of matching records: " + std::to_string(whole->MatchCount())), std::string::npos);
        EXPECT_EQ(text.find("still counting"), std::string::npos);
        std::string lastClient;
        for (const TLdrResultRow& r : whole->Rows())
            if (r.Object > 0) lastClient = SplitResultRow(r.Text.View()).at(0);
        EXPECT_NE(text.find(lastClient), std::string::npos) << lastClient;
        if (const char* dir = std::getenv("LEDROW_FIRST_PAGE_PNG"))
            w->grab().save(QString::fromStdString(std::string(dir) + "/whole.png"));
        messages.answers = {false};
        w->close();
        QApplication::processEvents();
    }
    TfrmLdrOutput::MaxPageHeight = height;
    TfrmLdrProgress::ShowDelayMs = delay;
    SetMessageService(nullptr);
}

}  // namespace
