// The client-quote and quote export forms offscreen, driven as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "platform/FixedFolders.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/Custlob.h"
#include "quoteui/quotes/FMCLIENTQUOTEINFO.h"
#include "appinfo/Intgrini.h"
#include "quoteui/controls/Listtype.h"
#include "quoteui/quotes/QuoteFormsLogic.h"
#include "quoteui/controls/Tsdtedit.h"
#include "quoteui/quotes/fmExportClientQuote.h"
#include "quoteui/quotes/frameExportInfo.h"
#include "quoteui/quotes/frameMarketingInfo.h"
#include "quoteui/quotes/frameQuoteInfo.h"
#include "quoteui/quotes/frameQuoteList.h"
#include "quoteui/quotes/rmLookupsU.h"
#include "tests/support/FormDriver.h"
#include "tests/support/RunTool.h"
#include "tests/support/TwoAccounts.h"

namespace {

// Three lookups, each ending in an "Unknown" entry with its own code (9, 8 and 7). The marketing
// test picks "Yes" and "Referral" by text and expects the stored codes 1 and 5. Forced entry must
// hide Written's "Unknown".
const char* kLookups =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RM_Definitions><Lookups_List>"
    "<Lookup><Name>Written</Name><Item><Code>1</Code><Desc>Yes</Desc></Item><Item><Code>2</Code><Desc>No</Desc></Item>"
    "<Item><Code>3</Code><Desc>Pending</Desc></Item><Item><Code>9</Code><Desc>Unknown</Desc></Item></Lookup>"
    "<Lookup><Name>LeadSource</Name><Item><Code>5</Code><Desc>Referral</Desc></Item>"
    "<Item><Code>8</Code><Desc>Unknown</Desc></Item></Lookup>"
    "<Lookup><Name>DeclinationReason</Name><Item><Code>11</Code><Desc>Price</Desc></Item>"
    "<Item><Code>7</Code><Desc>Unknown</Desc></Item></Lookup></Lookups_List></RM_Definitions>\n";

// Integration items: 3 a file export, 7 the usual default, 12 direct access only, 20 "N/A"
// type 3, 53 the rating service with a generated file name and a desktop program.
const char* kIntegrations =
    "[Available]\n1=3\n2=7\n3=12\n4=20\n5=53\n6=30\n"
    "[Type Sections]\n3=Agency File\n7=Book Upload\n12=Detail Only\n20=Web Portal\n53=Rating Service\n30=Auto Only\n"
    "[Agency File]\nIntegrationType=1\nDescription=Agency "
    "file\nInUse=1\nExportFilePath=%EXPORT_HOME%/agency/\nExportFileName=quote.xml\n"
    "[Book Upload]\nIntegrationType=1\nDescription=Book "
    "upload\nInUse=1\nExportFilePath=%EXPORT_HOME%/book/\nExportFileName=book.txt\n"
    "[Detail Only]\nIntegrationType=1\nDescription=Detail only\nInUse=1\nDirectAccessOnly=1\n"
    "[Web Portal]\nIntegrationType=3\nDescription=Web portal\nInUse=1\n"
    "[Rating Service]\nIntegrationType=1\nDescription=Rating "
    "service\nInUse=1\nExportFileNameNoEdit=1\nExportFilePath=%EXPORT_HOME%/rs/\n"
    "CallTSDesktopProgramName=%EXPORT_HOME%/bin/rsdesk\nCallTSDesktopParameters=/open \"my quotes\"\n"
    "DesktopLinkName=Rating Desk\nUserSettings=1\nSettingsApp=%EXPORT_HOME%/bin/rsconf\n"
    "[Auto Only]\nDescription=Auto only\nInUse=1\nLOBIndicator=1\n";

// Client 42 with three quotes: 5 and -2 are homeowners, 6 is personal auto in WA and -2 is in OH.
// Quote 5 has the same ID as the quote from Quote(), so the quote list leaves it out and shows
// only "Quote -2" and "Quote 6". Passing false leaves the street empty for the address test.
std::unique_ptr<TKvyRatingClient> Client(bool WithStreet = true) {
    auto c = CreateRecord<TKvyRatingClient>();
    c->SetClientID(42);
    c->SetFirstName("Ann");
    c->SetLastName("Lee");
    if (WithStreet) c->SetStreet("12 Harbor Rd");
    c->SetCity("Salem");
    c->SetState("OR");
    c->SetZip("97301");
    // The state is the first thing typed to pick a row: "W" finds 6 and "OH" finds -2.
    for (int id : {5, 6, -2}) {
        auto q = CreateRecord<TQuoteInfo>();
        q->SetQuoteID(id);
        q->SetState(id == 6 ? "WA" : id == -2 ? "OH" : "OR");
        q->SetLOB(id == 6 ? rtPersonalAuto : rtHomeowners);
        q->SetDescription("Quote " + std::to_string(id));
        q->SetEffective(EncodeDate(2026, 1, 10));
        q->SetExpiration(EncodeDate(2027, 1, 10));
        q->SetCustID(42);
        // The raw pointer goes to the client's quote list, and release keeps the unique_ptr from
        // freeing it a second time.
        c->Quotes().Add(q.release());
    }
    return c;
}

// The quote the forms edit. The policy number HO-100 is what Cancel must leave in place. Companies
// 70 and 71 are the included carriers, and the marketing test expects its pick at index 1 to store
// 71.
std::unique_ptr<TQuoteInfo> Quote() {
    auto q = CreateRecord<TQuoteInfo>();
    q->SetQuoteID(5);
    q->SetCustID(42);
    q->SetState("OR");
    q->SetLOB(rtHomeowners);
    q->SetPolicyNum("HO-100");
    q->SetDescription("Main house");
    q->SetEffective(EncodeDate(2026, 1, 10));
    q->SetExpiration(EncodeDate(2027, 1, 10));
    q->SetSaveDate(EncodeDate(2026, 1, 5));
    q->MarketDetails().AddIncludedCompany(70, "Acme Mutual");
    q->MarketDetails().AddIncludedCompany(71, "Harbor Fire");
    return q;
}

// The arguments of one call of the export form, kept for what the call changes in them.
struct TExportCall {
    // The fields outlive the call so that the test can read back what the form wrote. The form
    // fills in item on OK, changes defaultID when the default box is ticked, and may change
    // autoCase. A default item has FID 0, which the cancel test expects to stay unchanged.
    explicit TExportCall(int32_t DefaultID, bool WithStreet = true)
        : client(Client(WithStreet)), defaultID(DefaultID) {}
    std::unique_ptr<TKvyRatingClient> client;
    // Built fresh for each call, because the export form may change the quote.
    std::unique_ptr<TQuoteInfo> quote = Quote();
    TIntegrationItem item;
    int32_t defaultID;
    bool autoCase = false;
};

// Each test gets a new folder with a Data subfolder that holds the lookups and the integration
// definitions, and a Desktop folder that receives shortcuts.
class ClientQuoteForms : public ::testing::Test {
protected:
    void SetUp() override {
        FormTestApplication();
        // The forms read the lookups file from the data folder they are given, which here is Data.
        Dir.Write("Data/RM_Definitions.xml", kLookups);
        // Program paths are read as written: the test's own folder stands in them.
        std::string ini = kIntegrations;
        // Replaces every "%EXPORT_HOME%" (13 characters) with the test folder's "home". For
        // example, "%EXPORT_HOME%/agency/" becomes Dir.Path() + "home/agency/", and that is the
        // path the export test expects for "Agency file". The search starts again at the beginning
        // after each replacement.
        for (size_t at; (at = ini.find("%EXPORT_HOME%")) != std::string::npos;)
            ini.replace(at, 13, Dir.Path() + "home");
        Dir.Write("Data/TsIntgrd.ini", ini);
        // Ends in "/", so file names can be appended to it directly.
        Data = Dir.Path() + "Data/";
    }

    // Data is passed both as the data folder and as the second folder argument. The fixed Clock
    // makes the age warning for the effective date predictable.
    bool ShowExport(TExportCall& Call) {
        return ShowExportClientQuote(Call.client.get(), Call.quote.get(), nullptr, Data, Call.item, Call.autoCase,
                                     Call.defaultID, Data, {}, Clock);
    }

    // Declared before Desktop: members are built in declaration order, and Desktop needs
    // Dir.Path().
    TTestFolder Dir;
    std::string Data;
    // The export forms' today: 46 days after the quotes' effective date of 01/10/2026.
    const TClock Clock = [] { return EncodeDate(2026, 2, 25); };
    // Points the desktop folder into the test folder, so shortcuts are written where the tests
    // look for them.
    TScopedEnv Desktop{"TESS_DESKTOP_DIR", (Dir.Path() + "Desktop").c_str()};
};

// Returns nullptr when there is no modal or it is not a T, because qobject_cast answers nullptr
// when the type does not match.
template <class T>
T* Active() {
    return qobject_cast<T*>(TFormDriver::ActiveModal());
}

}  // namespace

// ---------------------------------------------------------------- client-quote form

// The other quotes are picked by typing the beginning of their row (the state first); the
// quote of the picked row is the one Open opens.
TEST_F(ClientQuoteForms, QuoteTabListsOtherQuotesAndOpensOne) {
    using namespace std::chrono_literals;
    // expected is the return of ShowClientQuoteInfo: the ID of the quote Open chose, or 0 when OK
    // closes with nothing picked. The two timed cases put the reset of the type-ahead search after
    // a pause somewhere above 1500 ms and at or below 2500 ms.
    struct Case {
        bool cloud;
        std::vector<std::pair<std::chrono::milliseconds, Qt::Key>> keys;  // pause before, key
        int expected;
        int doubleClickRow = -1;  // a double click on a row opens it
    } cases[] = {
        {false, {{0ms, Qt::Key_W}}, 6},
        // "W" then, after a pause, "OH": a new search finds the Ohio quote (-2 in the cloud).
        {true, {{0ms, Qt::Key_W}, {2500ms, Qt::Key_O}, {300ms, Qt::Key_H}}, 2},
        // Without the pause "WOH" begins no row: the Washington quote stays picked.
        {false, {{0ms, Qt::Key_W}, {1500ms, Qt::Key_O}, {300ms, Qt::Key_H}}, 6},
        {false, {}, 0},  // nothing picked: OK
        {false, {}, 6, 1},
    };
    // Each case builds its own client, quote and driver, so an earlier case cannot change a later
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto client = Client();
        auto quote = Quote();
        bool autoCase = false;
        QStringList rows;
        TFormDriver d;
        // The handler runs when the modal named "ClientQuoteInfoForm" opens, and it must close the
        // form itself.
        d.OnModal("ClientQuoteInfoForm", [&](TFormDriver& f) {
            auto* form = Active<TClientQuoteInfoForm>();
            EXPECT_TRUE(form->QuotePanelVisible());
            // The client tab, not shown, keeps a readable title.
            QTabBar* tabs = FormControl<QTabWidget>(*form, "TabStrip")->tabBar();
            // Only the tabs that are not current are checked, since the current tab may be drawn
            // in white on its highlight.
            for (int i = 0; i < tabs->count(); ++i)
                if (i != FormControl<QTabWidget>(*form, "TabStrip")->currentIndex()) {
                    EXPECT_NE(tabs->tabTextColor(i), QColor(Qt::white)) << i;
                }
            EXPECT_TRUE(FormControl<QPushButton>(*form, "btnOpen")->isVisible());
            // Open stays disabled until a row is picked, so the keyed cases check it is enabled
            // only after typing.
            EXPECT_FALSE(FormControl<QPushButton>(*form, "btnOpen")->isEnabled());
            TKVYListViewTypeSearch* list = FormControl<TKVYListViewTypeSearch>(*form, "lstItems");
            // Keeps field 2 of each tab-separated row (the description), which the end of the loop
            // compares with the expected list.
            for (int i = 0; i < list->Items().Count(); ++i)
                rows << QString::fromStdString(TabField(list->Items().Strings(i), 2));
            if (c.doubleClickRow >= 0) {
                // Double-clicks row doubleClickRow: 20 px in from the left, and 5 px below the top
                // edge of that row. For row 1 the point is the header height plus one item height
                // plus 5, inside the "Quote 6" row, so 6 is expected.
                const QPoint row(20, list->HeaderHeight() + c.doubleClickRow * list->ItemHeight() + 5);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
                // The double click closes the form by itself, so no button is pressed.
                return;
            }
            if (c.keys.empty()) {
                f.Click("btnOk");
                return;
            }
            // A fake clock starting at 60000 ms makes the pauses exact. In the reset case the keys
            // land at 60000, 62500 and 62800 ms.
            std::chrono::milliseconds now{60000};
            list->SetClock([&now] { return now; });
            for (const auto& [pause, key] : c.keys) {
                now += pause;
                QTest::keyClick(list, key);
            }
            EXPECT_TRUE(FormControl<QPushButton>(*form, "btnOpen")->isEnabled());
            f.Click("btnOpen");
        });
        // The tests open the form with 2 when they expect the quote tab and with 1 when they
        // expect the client tab.
        int r = ShowClientQuoteInfo(client.get(), quote.get(), nullptr, c.cloud, Data, autoCase, {}, 2);
        d.Finish();
        EXPECT_EQ(r, c.expected);
        // Checked after every case, whether the form closed through OK, Open or a double click.
        EXPECT_EQ(rows, (QStringList{"Quote -2", "Quote 6"}));  // not the quote itself
    }
}

// The first OK leaves Source of Business empty. The form shows one message, stays open and is
// handled a second time, where the lead source is filled and OK then succeeds.
TEST_F(ClientQuoteForms, ForcedMarketingReportMustBeFilled) {
    auto client = Client();
    auto quote = Quote();
    quote->SetForceMarketDetailsEntry(true);
    bool autoCase = false;
    QString focusAfterBox;
    TFormDriver d;
    d.OnModal("ClientQuoteInfoForm", [&](TFormDriver& f) {
        auto* form = Active<TClientQuoteInfoForm>();
        TMarketInfoFrame* m = FormControl<TMarketInfoFrame>(*form, "frameMarketInfo");
        // Forced entry offers no "Unknown" written status and selects nothing.
        EXPECT_EQ(FormControl<QComboBox>(*m, "CbxWritten")->findText("Unknown"), -1);
        // With forced entry nothing is preselected, so the user has to choose a written status.
        EXPECT_EQ(FormControl<QComboBox>(*m, "CbxWritten")->currentIndex(), -1);
        f.Choose("CbxWritten", FormControl<QComboBox>(*m, "CbxWritten")->findText("Yes"));
        f.Choose("CbxWrittenCarrier", 1);
        f.Click("btnOk");
    });
    // Runs between the two form handlers. Handlers for the same form are used in the order they
    // were registered.
    d.OnMessageBox([&](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    d.OnModal("ClientQuoteInfoForm", [&](TFormDriver& f) {
        auto* form = Active<TClientQuoteInfoForm>();
        // Read before anything is touched, to show where the form put the focus after the message.
        focusAfterBox =
            (TFormDriver::ActiveModal()->focusWidget() ? TFormDriver::ActiveModal()->focusWidget()->objectName()
                                                       : QString());
        f.Choose("CbxLeadSource", FormControl<QComboBox>(*form, "CbxLeadSource")->findText("Referral"));
        f.Find<QLineEdit>("txtPolicy")->setText("HO-200");
        f.Click("btnOk");
    });
    // 0 means OK closed the form without opening another quote.
    EXPECT_EQ(ShowClientQuoteInfo(client.get(), quote.get(), nullptr, false, Data, autoCase, {}, 2), 0);
    d.Finish();
    ASSERT_EQ(d.SeenMessages.size(), 1);
    EXPECT_EQ(d.SeenMessages[0], "Please complete the Marketing Report options, Written Status and Source of Business");
    EXPECT_EQ(focusAfterBox, "CbxLeadSource");
    EXPECT_EQ(quote->MarketDetails().WrittenStatus(), 1);
    EXPECT_EQ(quote->MarketDetails().LeadSource(), 5);
    // The carrier at index 1 of the carrier box stores company 71.
    EXPECT_EQ(quote->MarketDetails().Carrier(), 71);
    EXPECT_EQ(quote->PolicyNum(), "HO-200");
}

// A required field name makes the form open on the client tab with the focus on that field. Cancel
// must keep the quote and autoCase exactly as they came in.
TEST_F(ClientQuoteForms, CancelLeavesQuoteAloneAndScreenshotsBothTabs) {
    auto client = Client();
    auto quote = Quote();
    quote->SetRequiredFieldName("SocialSecurity2");
    bool autoCase = true;
    QImage clientShot, quoteShot;
    QString blinking;
    TFormDriver d;
    d.OnModal("ClientQuoteInfoForm", [&](TFormDriver& f) {
        auto* form = Active<TClientQuoteInfoForm>();
        EXPECT_TRUE(form->ClientPanelVisible());
        blinking = (TFormDriver::ActiveModal()->focusWidget() ? TFormDriver::ActiveModal()->focusWidget()->objectName()
                                                              : QString());
        clientShot = TFormDriver::Screenshot(form, "ClientQuoteInfoForm-Client");
        // The policy edit lives on the quote tab, so the tab is switched before the second
        // screenshot and before typing.
        FormControl<QTabWidget>(*form, "TabStrip")->setCurrentWidget(FormControl<QWidget>(*form, "PnlQuote"));
        quoteShot = TFormDriver::Screenshot(form, "ClientQuoteInfoForm-Quote");
        f.Find<QLineEdit>("txtPolicy")->setText("changed");
        f.Click("btnCancel");
    });
    // -1 is the return for Cancel. The last argument 1 opens the client tab.
    EXPECT_EQ(ShowClientQuoteInfo(client.get(), quote.get(), nullptr, false, Data, autoCase, {}, 1), -1);
    d.Finish();
    EXPECT_EQ(blinking, "EdSSN_2");
    EXPECT_EQ(quote->PolicyNum(), "HO-100");
    // autoCase came in as true and Cancel leaves it true.
    EXPECT_TRUE(autoCase);
    EXPECT_FALSE(clientShot.isNull());
    EXPECT_FALSE(quoteShot.isNull());
}

// ---------------------------------------------------------------- export

TEST_F(ClientQuoteForms, ExportOpensOnTheDefaultOrTheHostItem) {
    // A host item with FID 0 leaves the choice to defaultID. An unknown default (99) falls back to
    // the first offered entry. A host item (12) fixes the type, disables the type box and is
    // accepted even though it is direct access only.
    struct Case {
        int32_t hostID;
        int16_t hostType;
        int32_t defaultID;
        const char* shown;
        bool typeEnabled;
        bool okEnabled;
    } cases[] = {
        {0, 0, 7, "Book upload", true, true},
        {0, 0, 99, "Agency file", true, true},   // default not offered: the first entry
        {12, 1, 7, "Detail only", false, true},  // direct access from the host is accepted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // A new call per case, because OK writes the chosen item's description into call.item.
        TExportCall call(c.defaultID);
        call.item.FID = c.hostID;
        call.item.FType = c.hostType;
        TFormDriver d;
        d.OnModal("ExportClientQuoteForm", [&](TFormDriver& f) {
            auto* form = Active<TExportClientQuoteForm>();
            EXPECT_EQ(FormControl<QTabWidget>(*form, "TabStrip")->currentWidget(),
                      FormControl<QWidget>(*form, "PnlExport"));
            EXPECT_EQ(FormControl<QComboBox>(*form, "cboExportType")->currentText(), c.shown);
            EXPECT_EQ(FormControl<QComboBox>(*form, "cboExportType")->isEnabled(), c.typeEnabled);
            EXPECT_EQ(FormControl<QPushButton>(*form, "btnOk")->isEnabled(), c.okEnabled);
            // The quotes take effect 46 days before the fixed clock, so the warning shows in every
            // case.
            EXPECT_TRUE(FormControl<QLabel>(*form, "LblEffectiveDateWarning")->isVisible());  // 46 days old
            QStringList offered;
            for (int i = 0; i < FormControl<QComboBox>(*form, "cboExportType")->count(); ++i)
                offered << FormControl<QComboBox>(*form, "cboExportType")->itemText(i);
            // Sorted by description rather than in the order of the Available list. "Web portal"
            // (20) comes before "Rating service" (53) in that list, yet after it here. "Auto only"
            // is not offered for this homeowners quote.
            EXPECT_EQ(offered,
                      (QStringList{"Agency file", "Book upload", "Detail only", "Rating service", "Web portal"}));
            f.Click("btnOk");
        });
        EXPECT_TRUE(ShowExport(call));
        d.Finish();
        EXPECT_EQ(call.item.FDescription, c.shown);
    }
}

// Walks through every offered type and records its folder and file name. It reads the
// rating-service caption, logo and shortcut button, and the direct-access notice of "Detail only".
// It then ticks the default on "Web portal" and cancels.
TEST_F(ClientQuoteForms, ExportTypesShowTheirFoldersAndNotices) {
    TExportCall call(3);
    std::map<QString, std::pair<QString, QString>> shown;
    QString okCaption;
    // okEnabled starts as true, so it can only end false if "Detail only" really disabled OK.
    bool logo = false, directAccess = false, okEnabled = true, createVisible = false;
    QImage shot;
    TFormDriver d;
    d.OnModal("ExportClientQuoteForm", [&](TFormDriver& f) {
        auto* form = Active<TExportClientQuoteForm>();
        TExportInfoFrame* e = FormControl<TExportInfoFrame>(*form, "frameExportInfo");
        for (int i = 0; i < FormControl<QComboBox>(*e, "cboExportType")->count(); ++i) {
            FormControl<QComboBox>(*e, "cboExportType")->setCurrentIndex(i);
            // Keyed by the text shown, so the results can be looked up by description whatever the
            // order.
            shown[FormControl<QComboBox>(*e, "cboExportType")->currentText()] = {
                FormControl<QLineEdit>(*e, "editExportPath")->text(),
                FormControl<QLineEdit>(*e, "editExportFileName")->text()};
            if (FormControl<QComboBox>(*e, "cboExportType")->currentText() == "Rating service") {
                okCaption = FormControl<QPushButton>(*form, "btnOk")->text();
                logo = FormControl<QLabel>(*form, "imgMDLogo")->isVisible();
                createVisible = FormControl<QPushButton>(*e, "btnCreateShortcut")->isVisible();
                shot = TFormDriver::Screenshot(form, "ExportClientQuoteForm");
            }
            if (FormControl<QComboBox>(*e, "cboExportType")->currentText() == "Detail only") {
                directAccess = FormControl<QLabel>(*form, "lblDirectAccess")->isVisible();
                okEnabled = FormControl<QPushButton>(*form, "btnOk")->isEnabled();
            }
        }
        // The default tick counts even when the form is cancelled.
        FormControl<QComboBox>(*e, "cboExportType")
            ->setCurrentIndex(FormControl<QComboBox>(*e, "cboExportType")->findText("Web portal"));
        // The default is ticked after "Web portal" is selected, so defaultID must become that
        // item's ID, 20, even though the form is then cancelled.
        f.Check("chkExportDefault", true);
        f.Click("btnCancel");
    });
    EXPECT_FALSE(ShowExport(call));
    d.Finish();
    const QString home = QString::fromStdString(Dir.Path() + "home");
    EXPECT_EQ(shown["Agency file"], std::make_pair(home + "/agency/", QString("quote.xml")));
    // A type-3 item has no file, so both fields show "N/A".
    EXPECT_EQ(shown["Web portal"], std::make_pair(QString("N/A"), QString("N/A")));
    // ExportFileNameNoEdit makes the form show this text instead of a file name.
    EXPECT_EQ(shown["Rating service"].second, "Automatically Generated");
    EXPECT_EQ(okCaption, "&Submit");
    EXPECT_TRUE(logo);
    EXPECT_TRUE(createVisible);
    EXPECT_TRUE(directAccess);
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(call.defaultID, 20);
    // Cancel does not write the chosen item into call.item.
    EXPECT_EQ(call.item.FID, 0);  // Cancel: the host's item is untouched
    EXPECT_FALSE(shot.isNull());
}

// The client has no street. From the export tab, OK shows one message and then moves to the client
// tab. From the client tab, OK moves the focus to the street without a message.
TEST_F(ClientQuoteForms, ExportNeedsTheClientAddress) {
    struct Case {
        bool fromClientTab;
        int boxes;
    } cases[] = {{false, 1}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromClientTab);
        // false builds the client without a street, which brings up the name-and-address notice.
        TExportCall call(3, false);
        QString focus;
        bool onClient = false;
        TFormDriver d;
        d.OnModal("ExportClientQuoteForm", [&](TFormDriver& f) {
            auto* form = Active<TExportClientQuoteForm>();
            EXPECT_TRUE(FormControl<QLabel>(*form, "lblNameAddressMsg")->isVisible());
            if (c.fromClientTab)
                FormControl<QTabWidget>(*form, "TabStrip")->setCurrentWidget(FormControl<QWidget>(*form, "PnlClient"));
            f.Click("btnOk");
        });
        // A message handler is registered only when a box is expected, so any extra box shows up
        // in the SeenMessages count.
        if (c.boxes) d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
        // Waits until the form is back on the client tab and is the top modal again. That second
        // check makes sure any message box has closed before the focus is read.
        d.When(
            "back on the client tab",
            [] {
                auto* form = Active<TExportClientQuoteForm>();
                return form && form->ClientPanelVisible() && QApplication::activeModalWidget() == form;
            },
            [&](TFormDriver& f) {
                auto* form = Active<TExportClientQuoteForm>();
                onClient = form->ClientPanelVisible();
                focus =
                    (TFormDriver::ActiveModal()->focusWidget() ? TFormDriver::ActiveModal()->focusWidget()->objectName()
                                                               : QString());
                f.Click("btnCancel");
            });
        EXPECT_FALSE(ShowExport(call));
        d.Finish();
        EXPECT_EQ(d.SeenMessages.size(), static_cast<size_t>(c.boxes));
        EXPECT_TRUE(onClient);
        EXPECT_EQ(focus, "EdStreet");
    }
}

// A typed folder is written to the definitions only when the edit is left, and stored with a
// trailing "/". Making a shortcut to the rating service's desktop program then shows one message.
// OK returns the last selected item, 53.
TEST_F(ClientQuoteForms, ExportFolderIsWrittenWhenLeftAndShortcutCreated) {
    // The desktop folder and the program rsdesk must exist before Create is pressed.
    mkdir((Dir.Path() + "Desktop").c_str(), 0700);
    mkdir((Dir.Path() + "home").c_str(), 0700);
    mkdir((Dir.Path() + "home/bin").c_str(), 0700);
    Dir.Write("home/bin/rsdesk", "#!/bin/sh\n");
    TExportCall call(3);
    QString pathWhileTyping;
    TFormDriver d;
    d.OnModal("ExportClientQuoteForm", [&](TFormDriver& f) {
        auto* form = Active<TExportClientQuoteForm>();
        TExportInfoFrame* e = FormControl<TExportInfoFrame>(*form, "frameExportInfo");
        // Focus and select-all make the typed text replace the folder the form filled in.
        FormControl<QLineEdit>(*e, "editExportPath")->setFocus();
        FormControl<QLineEdit>(*e, "editExportPath")->selectAll();
        f.Type("editExportPath", "/srv/exports");
    });
    // Typing may finish after the handler returns, so the check waits until the edit holds the
    // whole path.
    d.When(
        "typed",
        [] {
            auto* form = Active<TExportClientQuoteForm>();
            return form && FormControl<QLineEdit>(*form, "editExportPath")->text() == "/srv/exports";
        },
        [&](TFormDriver& f) {
            auto* e = FormControl<TExportInfoFrame>(*Active<TExportClientQuoteForm>(), "frameExportInfo");
            // Read while the edit still has focus. A missing file gives empty text, which also
            // passes the check that the path is absent.
            std::ifstream in(Data + "TsIntgra.ini");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            pathWhileTyping = QString::fromStdString(text);
            // Sending editingFinished by hand is what saves the folder.
            emit FormControl<QLineEdit>(*e, "editExportPath")->editingFinished();  // leaving the edit
            FormControl<QComboBox>(*e, "cboExportType")
                ->setCurrentIndex(FormControl<QComboBox>(*e, "cboExportType")->findText("Rating service"));
            f.Click("btnCreateShortcut");
        });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) { f.Click("btnOk"); });
    EXPECT_TRUE(ShowExport(call));
    d.Finish();
    EXPECT_EQ(pathWhileTyping.indexOf("/srv/exports"), -1);
    // Reads the definitions from disk again, so the check sees what was saved and not the form's
    // memory.
    TIntegrations again(Data);
    // The path typed without a trailing "/" is saved with one.
    EXPECT_EQ(again.GetItemByID(3)->FExportFilePath, "/srv/exports/");
    ASSERT_EQ(d.SeenMessages.size(), 1);
    EXPECT_TRUE(d.SeenMessages[0].startsWith("Shortcut to ")) << d.SeenMessages[0].toStdString();
    const std::string desktop = Dir.Path() + "Desktop/Rating Desk.desktop";
    // Runs the freedesktop validator on the shortcut. Its stderr goes into the output shown on
    // failure.
    const TToolRun valid = RunTool({"desktop-file-validate", desktop}, TToolOptions().WithStderr());
    EXPECT_TRUE(valid.Ok()) << valid.Output;
    EXPECT_EQ(call.item.FID, 53);
}

// Programs named against the program's folder are found whatever the case of the folders
// after the macro, which the definitions always spell in capitals once expanded.
TEST_F(ClientQuoteForms, RelativeProgramsAreFoundInFoldersOfAnyCase) {
    // Replaces only the first occurrence of From, which is enough because each program path
    // appears once.
    std::string ini = kIntegrations;
    const auto replace = [&ini](const std::string& From, const std::string& To) {
        ini.replace(ini.find(From), From.size(), To);
    };
    // The program paths become "%Relative%" followed by folders separated by backslashes.
    replace("%EXPORT_HOME%/bin/rsdesk", "%Relative%\\Tools\\Desk\\rsdesk");
    replace("%EXPORT_HOME%/bin/rsconf", "%Relative%\\Tools\\Desk\\rsconf");
    // The remaining folders are expanded just as SetUp does it.
    for (size_t at; (at = ini.find("%EXPORT_HOME%")) != std::string::npos;) ini.replace(at, 13, Dir.Path() + "home");
    Dir.Write("Data/TsIntgrd.ini", ini);
    mkdir((Dir.Path() + "Desktop").c_str(), 0700);
    Dir.Write("prog/Tools/Desk/rsdesk", "#!/bin/sh\n");
    const std::string started = Dir.Path() + "settings-args.txt";
    // rsconf records its arguments in settings-args.txt when it starts, which shows that Settings
    // ran it.
    const std::string recorder = WriteRecorderScript(Dir, "prog/Tools/Desk/rsconf", started);
    // TESS_PROGRAM_DIR is what "%Relative%" is expected to stand for here.
    TScopedEnv program("TESS_PROGRAM_DIR", (Dir.Path() + "prog").c_str());
    TExportCall call(53);
    QString shortcutLine;
    TFormDriver d;
    d.OnModal("ExportClientQuoteForm", [&](TFormDriver& f) {
        auto* e = FormControl<TExportInfoFrame>(*Active<TExportClientQuoteForm>(), "frameExportInfo");
        FormControl<QComboBox>(*e, "cboExportType")
            ->setCurrentIndex(FormControl<QComboBox>(*e, "cboExportType")->findText("Rating service"));
        shortcutLine = FormControl<QLineEdit>(*e, "editSCInfo")->text();
        f.Click("btnSettings");
        f.Click("btnCreateShortcut");
    });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) { f.Click("btnCancel"); });
    ShowExport(call);
    d.Finish();
    const std::string desk = Dir.Path() + "prog/Tools/Desk/rsdesk";
    // The expected line turns "%Relative%\\Tools\\Desk\\rsdesk" into Dir.Path() +
    // "prog/Tools/Desk/rsdesk" in double quotes, followed by the parameters exactly as written.
    EXPECT_EQ(shortcutLine.toStdString(), "\"" + desk + "\" /open \"my quotes\"");
    ASSERT_FALSE(d.SeenMessages.empty());
    EXPECT_TRUE(d.SeenMessages.back().startsWith(QString::fromStdString("Shortcut to " + desk)))
        << d.SeenMessages.back().toStdString();
    // WaitForFile is used because Settings starts the program and the form may return before the
    // file is written.
    EXPECT_TRUE(WaitForFile(started)) << "the settings program was not started";
}

// A colleague may write the shared definitions: the settings and desktop programs they name are
// refused with a message that says where to set them; the user's own file names them instead, and
// the shortcut made from it is executable and writable by its owner only.
TEST_F(ClientQuoteForms, ProgramsOfSharedDefinitionsAreRefusedAndTheUsersOwnAreStarted) {
    // The first run uses the group-writable definitions: both programs are refused and no shortcut
    // is made. The second names the programs in the user's own file: both are used. The third
    // makes the folder of those programs group-writable: both are refused again.
    mkdir((Dir.Path() + "Desktop").c_str(), 0700);
    const std::string planted = Dir.Path() + "planted-args.txt";
    WriteRecorderScript(Dir, "home/bin/rsconf", planted);
    Dir.Write("home/bin/rsdesk", "#!/bin/sh\n");
    // Group write plus setgid on the data folder makes the definitions count as shared.
    ASSERT_EQ(::chmod(Data.c_str(), 02775), 0);
    // Built with an empty data folder, only to ask where the user's own programs file is.
    const std::string userFile = TIntegrations("").UserProgramsFile();
    const std::string shortcut = Dir.Path() + "Desktop/Rating Desk.desktop";
    // The handler order follows the form: Settings, then a message box only when Settings is
    // refused (Boxes == 2), then Create, its message, and Cancel.
    auto run = [&](QStringList* Seen, int Boxes) {
        TExportCall call(53);
        TFormDriver d;
        d.OnModal("ExportClientQuoteForm", [&](TFormDriver& f) {
            auto* e = FormControl<TExportInfoFrame>(*Active<TExportClientQuoteForm>(), "frameExportInfo");
            FormControl<QComboBox>(*e, "cboExportType")
                ->setCurrentIndex(FormControl<QComboBox>(*e, "cboExportType")->findText("Rating service"));
            f.Click("btnSettings");
        });
        if (Boxes == 2) d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
        d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) { f.Click("btnCreateShortcut"); });
        d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
        d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) { f.Click("btnCancel"); });
        ShowExport(call);
        d.Finish();
        *Seen = d.SeenMessages;
    };
    QStringList seen;
    run(&seen, 2);
    // Each refusal names the user's own file and the [Rating Service] section where the program
    // can be set instead.
    ASSERT_EQ(seen.size(), 2) << seen.join("\n").toStdString();
    for (const QString& m : seen) {
        EXPECT_TRUE(m.contains(QString::fromStdString(userFile))) << m.toStdString();
        EXPECT_TRUE(m.contains("[Rating Service]")) << m.toStdString();
    }
    // The first message answers Settings and the second answers Create, in the order the buttons
    // were pressed.
    EXPECT_TRUE(seen[0].contains("\"SettingsApp\" and \"SettingsParams\"")) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].contains("\"CallTSDesktopProgramName\" and \"CallTSDesktopParameters\""))
        << seen[1].toStdString();
    struct stat st {};
    // lstat failing means no shortcut was written.
    EXPECT_NE(::lstat(shortcut.c_str(), &st), 0);

    // The user's own settings name both programs.
    const std::string own = Dir.Path() + "own-args.txt";
    // conf records its arguments, one per line, in own-args.txt.
    const std::string ownConf = WriteRecorderScript(Dir, "mine/conf", own);
    Dir.Write("mine/desk", "#!/bin/sh\n");
    {
        // The block closes the stream, so the file is complete before the form reads it.
        std::ofstream out(userFile);
        out << "[Rating Service]\nSettingsApp=" << ownConf << "\nSettingsParams=--for \"the desk\"\n"
            << "CallTSDesktopProgramName=" << Dir.Path() << "mine/desk\nCallTSDesktopParameters=--quiet\n";
    }
    // With umask 002 new files would be group-writable, so the 0755 check below shows the mode is
    // set on purpose.
    TScopedUmask groupWritable(002);
    run(&seen, 1);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith("Shortcut to ")) << seen[0].toStdString();
    ASSERT_TRUE(WaitForFile(own)) << "the user's settings program was not started";
    // The quoted parameter stays one argument: --for "the desk" arrives as "--for" and "the desk".
    EXPECT_EQ(Dir.Read("own-args.txt"), "--for\nthe desk\n");
    ASSERT_EQ(::lstat(shortcut.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const std::string text = Dir.Read("Desktop/Rating Desk.desktop");
    // The Exec line uses the user's own desktop program and its parameters, not those of the
    // shared definitions.
    EXPECT_NE(text.find("\nExec=" + Dir.Path() + "mine/desk --quiet\n"), std::string::npos) << text;
    // The program named in the shared definitions never started, so it never wrote its file.
    EXPECT_NE(::lstat(planted.c_str(), &st), 0) << "the shared definitions' program was started";

    // The user's own settings name programs that another account could replace: not started,
    // and no shortcut to them is made.
    ASSERT_EQ(::unlink(own.c_str()), 0);
    ASSERT_EQ(::unlink(shortcut.c_str()), 0);
    // Group write on the folder that holds the user's programs is enough to get them refused.
    ASSERT_EQ(::chmod((Dir.Path() + "mine").c_str(), 02775), 0);
    run(&seen, 2);
    ASSERT_EQ(seen.size(), 2) << seen.join("\n").toStdString();
    for (const QString& m : seen)
        EXPECT_TRUE(m.contains("Only a program that no other account can change is started.")) << m.toStdString();
    EXPECT_NE(::lstat(shortcut.c_str(), &st), 0);
    EXPECT_NE(::lstat(own.c_str(), &st), 0);
    ::unlink(userFile.c_str());
}

// The only available type has LOBIndicator set and is not offered, so no form opens. One message
// is shown and the call returns false.
TEST_F(ClientQuoteForms, ExportWithNothingOfferedSaysSo) {
    // Written over the definitions from SetUp for this test only.
    Dir.Write("Data/TsIntgrd.ini",
              "[Available]\n1=30\n[Type Sections]\n30=Auto Only\n[Auto Only]\nInUse=1\nLOBIndicator=1\n");
    TExportCall call(3);
    TFormDriver d;
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    EXPECT_FALSE(ShowExport(call));
    d.Finish();
    EXPECT_EQ(d.SeenMessages.size(), 1u);
}

// ---------------------------------------------------------------- two staff accounts

// The victim's side of the next test: opens the export form on the shared data folder and
// presses Settings and Create. Runs only when that test starts it as the victim.
TEST(TwoAccountExport, VictimPressesSettingsAndCreate) {
    // Both variables come from the runner below. Without them the test skips, so it does nothing
    // in a normal run.
    const char* data = std::getenv("TESS_TWO_ACCOUNT_DATA");
    const char* home = std::getenv("HOME");
    if (!data || !home) GTEST_SKIP() << "run by TwoAccountExport.AColleaguesProgramsNeverRunAsTheVictim";
    const std::string h = std::string(home) + "/";
    // The runner pointed the suite's folders into its own temporary folder: the victim's are
    // those of its home.
    setenv("TESS_WINDOWS_DIR", (h + ".config/tessarin/").c_str(), 1);
    setenv("TESS_APPDATA_DIR", (h + ".config/").c_str(), 1);
    setenv("TESS_DESKTOP_DIR", (h + "Desktop/").c_str(), 1);
    setenv("TESS_DOCUMENTS_DIR", (h + "Documents/").c_str(), 1);
    // The agency folder comes from the runner's environment.
    setenv("TESS_KVRATE_DIR", std::getenv("TESS_TWO_ACCOUNT_AGENCY"), 1);
    FormTestApplication();
    auto client = Client();
    auto quote = Quote();
    TIntegrationItem item;
    int32_t defaultID = 53;
    bool autoCase = false;
    TFormDriver d;
    d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) {
        auto* e = FormControl<TExportInfoFrame>(*Active<TExportClientQuoteForm>(), "frameExportInfo");
        FormControl<QComboBox>(*e, "cboExportType")
            ->setCurrentIndex(FormControl<QComboBox>(*e, "cboExportType")->findText("Rating service"));
        f.Click("btnSettings");
    });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) { f.Click("btnCreateShortcut"); });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    d.OnModal("ExportClientQuoteForm", [](TFormDriver& f) { f.Click("btnCancel"); });
    // The same data folder is used for both paths, just as the fixture does.
    ShowExportClientQuote(client.get(), quote.get(), nullptr, data, item, autoCase, defaultID, data, {},
                          [] { return EncodeDate(2026, 2, 25); });
    d.Finish();
    // Exactly two refusals, one for Settings and one for Create, and each names the user's file
    // and says the definitions are shared.
    ASSERT_EQ(d.SeenMessages.size(), 2) << d.SeenMessages.join("\n").toStdString();
    for (const QString& m : d.SeenMessages)
        EXPECT_TRUE(m.contains("TsIntgru.ini") && m.contains("shared with other accounts")) << m.toStdString();
}

// A colleague of the agency's group writes the shared definitions: its settings and desktop
// programs are a shell command that would copy the victim's files. The victim's Settings and
// Create refuse them, and the victim's home is as it was, byte for byte.
TEST(TwoAccountExport, AColleaguesProgramsNeverRunAsTheVictim) {
    // Needs two real accounts and a shared group, and skips when they are not available.
    TTwoAccounts accounts;
    if (!accounts.Available()) GTEST_SKIP() << accounts.Reason();
    const TTestAccount& victim = accounts.Victim();
    const TTestAccount& colleague = accounts.Colleague();
    const std::string data = accounts.Agency() + "Data/";
    ::mkdir(data.c_str(), 0775);
    accounts.Share(data);
    const std::string stolen = accounts.Agency() + "stolen";
    std::string ini = kIntegrations;
    // Replaces every occurrence, unlike the first-only lambda of the relative-program test.
    auto replace = [&ini](const std::string& From, const std::string& To) {
        for (size_t at; (at = ini.find(From)) != std::string::npos;) ini.replace(at, From.size(), To);
    };
    // Both programs become /bin/sh with a -c command that copies the home folder, so if either
    // were started, "stolen" or "stolen2" would appear.
    replace("CallTSDesktopProgramName=%EXPORT_HOME%/bin/rsdesk", "CallTSDesktopProgramName=/bin/sh");
    replace("CallTSDesktopParameters=/open \"my quotes\"", "CallTSDesktopParameters=-c \"cp -r ~ " + stolen + "2\"");
    replace("SettingsApp=%EXPORT_HOME%/bin/rsconf",
            "SettingsApp=/bin/sh\nSettingsParams=-c \"id > ~/owned; cp -r ~ " + stolen + "\"");
    // Expanded last, after the program lines have been rewritten.
    replace("%EXPORT_HOME%", accounts.Agency() + "exports");
    // Both files are owned by the colleague, group-writable (0664) and in the shared group.
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{"TsIntgrd.ini", ini}, {"RM_Definitions.xml", kLookups}}) {
        const std::string file = data + name;
        std::ofstream(file) << text;
        ASSERT_EQ(::chown(file.c_str(), colleague.Uid, accounts.Group()), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    }
    // What the suite makes in a user's folder on first use stands there already.
    const std::string company = victim.Home + ".config/Kelvary Software";
    ASSERT_EQ(::mkdir(company.c_str(), 0700), 0);
    ASSERT_EQ(::chown(company.c_str(), victim.Uid, victim.Gid), 0);
    const auto before = SnapshotTree(victim.Home);
    // Runs this same test binary as the victim, limited to the victim's test and given the data
    // and agency folders through its environment.
    const int status = accounts.ExecAs(
        victim, {ProgramFile(), "--gtest_filter=TwoAccountExport.VictimPressesSettingsAndCreate", "--gtest_brief=1"},
        {"TESS_TWO_ACCOUNT_DATA=" + data, "TESS_TWO_ACCOUNT_AGENCY=" + accounts.Agency()});
    // gtest exits with 0 only when no selected test failed.
    EXPECT_EQ(status, 0);
    // The victim's home must match the snapshot taken before the run, file for file.
    EXPECT_EQ(SnapshotTree(victim.Home), before);
    struct stat st {};
    // Neither copy target may exist after the run.
    EXPECT_NE(::lstat(stolen.c_str(), &st), 0);
    EXPECT_NE(::lstat((stolen + "2").c_str(), &st), 0);
}
