// A detail report's first page shown before its whole run: the first lines come from a run of
// the top records with the first sort values alone, and are the whole report's first lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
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
#include "tests/support/FormDriver.h"

namespace {

// Names whose collation differs from their bytes' order: accents ("Äaa" sorts first, its
// bytes after every ASCII name), case ("Aaron" and "aaron" tie), apostrophes. Client i gets
// kNames[i % size], a number after it for a few, so that many clients tie on a name.
const std::vector<std::string> kNames = {"Zeller", "émile", "Emile", "EMILE", "O'Brien", "Obrien", "Äaa",
                                         "Ábel",   "abel",  "Abel",  "Aaron", "aaron",   "Zu"};

// A quote folder of Clients clients (every seventh deleted, every fifth without quotes), with
// one to three quotes each.
void MakeAgency(TReportFixture& F, int Clients) {
    int quote = 1;
    for (int i = 1; i <= Clients; ++i) {
        std::string last = kNames[static_cast<size_t>(i) % kNames.size()];
        if (i % 9 == 0) last += " " + std::to_string(i % 97);
        const int rec = F.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", last}, {"First", "F" + std::to_string(i % 4)}});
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

std::unique_ptr<TLdrReport> ByClient(TReportFixture& F) {
    auto r = F.NewReport();
    r->SetSortFields(TReportFixture::FieldOf(*r, "Client", "Last"), nullptr);
    r->OutputCategories().DisableAllButRequired();
    return r;
}

struct TLine {
    std::string Text;
    int32_t Object;
    bool operator==(const TLine&) const = default;
};
std::vector<TLine> Lines(const TLdrReport& R, size_t Count) {
    std::vector<TLine> out;
    for (size_t i = 0; i < std::min(Count, R.Rows().size()); ++i) out.push_back({R.Rows()[i].Text, R.Rows()[i].Object});
    return out;
}

TEST(LedrowFirstLines, AreTheWholeReportsFirstLinesFromAFewOfItsRecords) {
    TQueryCopy query;
    TReportFixture f(query.Path);
    MakeAgency(f, 4000);
    auto whole = ByClient(f);
    ASSERT_TRUE(whole->Execute());
    ASSERT_TRUE(whole->BuildResults());
    // Lines: a few, then more than the first few names' clients make (runs of more records).
    for (const size_t lines : {20u, 500u}) {
        SCOPED_TRACE(lines);
        auto first = ByClient(f);
        ASSERT_TRUE(first->ExecuteFirstLines(lines));
        ASSERT_GE(first->Rows().size(), lines);
        EXPECT_LT(first->Rows().size(), whole->Rows().size());
        // Made from a part of the matches, not from all of them.
        EXPECT_LT(first->Matches().size() * 2, whole->Matches().size());
        EXPECT_EQ(Lines(*first, first->Rows().size() - 1), Lines(*whole, first->Rows().size() - 1));
    }
    // Reports of other kinds run whole: a summary, a sort on a child table's field.
    auto summary = ByClient(f);
    summary->SummaryMode = true;
    EXPECT_FALSE(summary->ExecuteFirstLines(20));
    auto byCompany = f.NewReport();
    byCompany->SetSortFields(TReportFixture::FieldOf(*byCompany, "Quote", "Company"), nullptr);
    EXPECT_FALSE(byCompany->ExecuteFirstLines(20));
    EXPECT_TRUE(byCompany->Rows().empty());
}

// The window: the first page is on show while the whole run has not ended, and a click on
// "Next Page" made then waits for the whole results and pages through them.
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
        };
        auto report = controller.NewReport({});
        report->SetSortFields(TReportFixture::FieldOf(*report, "Client", "Last"), nullptr);
        TfrmLdrOutput* w = controller.ShowOutput(std::move(report), true);
        QApplication::processEvents();
        QApplication::processEvents();  // what waited for the run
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
