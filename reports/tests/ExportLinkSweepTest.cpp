// Links planted at every path a report's export touches when the user saves it under the
// agency folder (tests/support/LinkSweep.h judges what the export did). The report runs once,
// in its window; each export runs in a child.
#include <gtest/gtest.h>

#include <QApplication>

#include <stdlib.h>

#include "ReportFixture.h"
#include "platform/MessageService.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "tests/TempFolder.h"
#include "tests/support/FormDriver.h"
#include "tests/support/LinkSweep.h"

namespace {

TEST(ReportExportLinkSweep, ExportIntoTheAgencyFolder) {
    FormTestApplication();
    TRecordingMessageService messages;
    SetMessageService(&messages);
    TTestTempFolder queryDir{"ldrquery"};
    const std::string query = queryDir.Path() + "/Query/";
    std::filesystem::copy(TReportFixture::ShippedQueryPath(), query, std::filesystem::copy_options::recursive);
    TReportFixture f(query);
    for (int i = 1; i <= 3; ++i) {
        f.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
        f.Add("Quote.DBF", {{"QuoteID", std::to_string(i)},
                            {"CustID", std::to_string(i)},
                            {"LOB", "0"},
                            {"SaveDate", "20260310"},
                            {"State", "NH"},
                            {"Company", "Acme Mutual"}});
    }
    f.Done();
    const std::string agency = f.Quotes.DataPath();
    const char* old = std::getenv("TESS_KVRATE_DIR");
    const std::string oldAgency = old ? old : "";
    ::setenv("TESS_KVRATE_DIR", agency.c_str(), 1);
    // An earlier export stands where this one goes: it is replaced.
    WriteTestFile(agency + "Exports/Lookup.txt", "earlier export\n");

    TReportController controller(f.Folders, nullptr);
    const TDateTime today = f.Today;
    controller.Clock = [today] { return today; };
    TfrmLdrOutput* w = controller.ShowOutput(controller.NewReport({}), true);
    QApplication::processEvents();
    ASSERT_EQ(w->Report().MatchCount(), 3);

    TTestTempFolder outside{"victim-"};
    linksweep::TLinkSweep sweep(outside.Path(), agency);
    linksweep::TLinkFlow flow;
    flow.Name = "report export";
    // The export's folder and file come first (the names it changes), then a few of the rest.
    flow.Root = agency;
    flow.Work = [&] {
        messages.answers.assign(2, true);
        return w->ExportTo(agency + "Exports/Lookup.txt", 2) ? 0 : 1;
    };
    flow.MaxKinds = 12;
    sweep.Run(flow);

    messages.answers.push_back(false);
    w->close();
    QApplication::processEvents();
    ::setenv("TESS_KVRATE_DIR", oldAgency.c_str(), 1);
    SetMessageService(nullptr);
}

}  // namespace
