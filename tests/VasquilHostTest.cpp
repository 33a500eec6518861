// A host that loads libVasquil.so and libDremmet.so from the bin folder, binds every export
// of both by name and works a saved-quote folder through Vasquil's forms offscreen, as the
// rating program does: it picks and searches quotes, browses, picks, views and edits
// clients, saves a quote as a new one and deletes every quote of a filtered view with the
// typed confirmation. The tables it leaves are read back with python3-dbfread. The forms
// belong to the host's window and run on the host's QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "platform/FixedFolders.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/tests/QuoteFixture.h"
#include "quoteui/library/VasquilExports.h"
#include "appinfo/tests/AppTestSupport.h"
#include "tests/TempFolder.h"
#include "tests/support/BinDir.h"
#include "tests/support/FormDriver.h"
#include "tests/support/DynamicSymbols.h"
#include "tests/support/RunTool.h"

namespace {

// Merges stderr into the result, so a failing checker's message shows up in the assertion text.
std::string RunChecker(const std::vector<std::string>& Argv) {
    return RunTool(Argv, TToolOptions().WithStderr()).Output;
}

// The column layouts of the agency's UI.Def.
const char* const kUIDef =
    "[QuoteListForm QuoteListView]\nDXColCount=9\n"
    "DXColCaption1=Client\nDXColWidth1=150\n"
    "DXColCaption2=State\nDXColWidth2=42\n"
    "DXColCaption3=LOB\nDXColWidth3=110\n"
    "DXColCaption4=Effective\nDXColWidth4=90\nDXColSortType4=1\n"
    "DXColCaption5=Expiration\nDXColWidth5=90\nDXColSortType5=1\n"
    "DXColCaption6=Saved\nDXColWidth6=90\nDXColSortType6=1\n"
    "DXColCaption7=Description\nDXColWidth7=160\n"
    "DXColCaption8=Agency Contact\nDXColWidth8=110\n"
    "DXColCaption9=Policy\nDXColWidth9=80\n"
    "[Quote List Form]\nDXColCount=8\n"
    "DXColCaption1=State\nDXColWidth1=42\n"
    "DXColCaption2=LOB\nDXColWidth2=110\n"
    "DXColCaption3=Effective\nDXColWidth3=90\n"
    "DXColCaption4=Expiration\nDXColWidth4=90\n"
    "DXColCaption5=Saved\nDXColWidth5=90\n"
    "DXColCaption6=Description\nDXColWidth6=160\n"
    "DXColCaption7=Agency Contact\nDXColWidth7=110\n"
    "DXColCaption8=Policy\nDXColWidth8=80\n"
    "[Client List Form]\nDXColCount=4\n"
    "DXColCaption1=Name\nDXColWidth1=170\n"
    "DXColCaption2=Second Contact\nDXColWidth2=110\n"
    "DXColCaption3=Address\nDXColWidth3=150\n"
    "DXColCaption4=City\nDXColWidth4=90\n";

// Zero-based. In the nine-column layout of kUIDef, Description is caption 7, so its index is 7 - 1
// = 6.
constexpr int kDescriptionColumn = 6;  // of the quote list display

// Finds the "ListItems" tree of whichever modal window is active. It answers null when no modal is
// up, and the helpers below guard against that.
QTreeView* MainList() {
    QWidget* w = TFormDriver::ActiveModal();
    return w ? w->findChild<QTreeView*>("ListItems") : nullptr;
}

// Answers 0 when there is no list, so the loops in SelectRow and Column simply end.
int RowCount() { return MainList() ? MainList()->model()->rowCount() : 0; }
// Needs a list to exist; callers reach it only after RowCount or Listed has seen one.
QString Cell(int Row, int Column) { return MainList()->model()->index(Row, Column).data().toString(); }
// Moves the current index to column 0 of the row, which the form reads as the selected row.
void MakeCurrent(int Row) { MainList()->setCurrentIndex(MainList()->model()->index(Row, 0)); }

// The list of the active modal window has loaded (its count line is filled).
bool Listed(const char* Window) {
    // Checking objectName keeps a nested or different modal window from counting as the expected
    // list.
    QWidget* w = TFormDriver::ActiveModal();
    if (!w || w->objectName() != Window) return false;
    auto* count = w->findChild<QLabel*>("lblViewCount");
    return count && count->text() != "View" && MainList() && MainList()->isVisible();
}

// Selects the first row whose column Column reads Text; false when there is none.
bool SelectRow(int Column, const QString& Text) {
    // Scans the rows in view order. With duplicate texts, the earliest row wins.
    for (int i = 0; i < RowCount(); ++i)
        if (Cell(i, Column) == Text) {
            MakeCurrent(i);
            return true;
        }
    return false;
}

// Answers an empty string when there is no list or no current row.
QString SelectedText(int Column) {
    const QModelIndex row = MainList() ? MainList()->currentIndex() : QModelIndex();
    return row.isValid() ? Cell(row.row(), Column) : QString();
}

// Sorted, so comparisons do not depend on how the view orders its rows.
QStringList Column(int Column) {
    QStringList texts;
    for (int i = 0; i < RowCount(); ++i) texts << Cell(i, Column);
    texts.sort();
    return texts;
}

// Contact is an agency contact ID matching the Users table written in SetUp (7 Pat Quinn, 8 Rae
// Smith); 0 means no contact.
struct TSeedQuote {
    const char* First;
    const char* Last;
    const char* CustNum;
    const char* Description;
    TRateBookType Lob;
    int Contact;
};

class VasquilHost : public ::testing::Test {
protected:
    void SetUp() override {
        // A process-wide watchdog: if a test hangs for 240 seconds, the default SIGALRM action
        // ends the run. TearDown cancels it with alarm(0).
        alarm(240);
        FormTestApplication();
        // Dremmet stays loaded for the process's life, as in a host.
        Resident = dlopen((BinDir() + "/" + kDremmetLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // dlopen with RTLD_NODELETE keeps Dremmet mapped even after the TDynLib handle frees it.
        // That matters to the stop-and-free test, which calls D after Vasquil is freed.
        ASSERT_NE(Resident, nullptr) << dlerror();
        ASSERT_TRUE(Dremmet.Load(kDremmetLibraryFile, BinDir())) << Dremmet.LastError();
        std::string missing;
        // Any export that cannot be bound into D is named in missing and printed.
        ASSERT_TRUE(Dremmet.Bind(DremmetBindings(D), &missing)) << missing;
        // The host program's folder: the two libraries of the build and the agency's UI.Def.
        std::filesystem::create_symlink(BinDir() + "/" + kVasquilLibraryFile, ProgramDir + kVasquilLibraryFile);
        // The two symlinks and UI.Def go into ProgramDir, which TESS_PROGRAM_DIR points at through
        // the Program member.
        std::filesystem::create_symlink(BinDir() + "/" + kDremmetLibraryFile, ProgramDir + kDremmetLibraryFile);
        std::ofstream(ProgramDir + "UI.Def") << kUIDef;
        // Points both the data path and the quote path at the fixture's folders.
        std::ofstream(WindowsFolder() + "Tessar.Ini")
            << "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" << Fx.DataPath()
            << "\nUseAltQuotePath=1\nAlternateQuotePath=" << Fx.QuotePath() << "\n";
        // The contacts named here are the ones the agency-contact combo lists and that
        // TSeedQuote::Contact refers to.
        WriteUsersTable(Fx.DataPath(), {{7, "Pat", "Quinn"}, {8, "Rae", "Smith"}});
        ASSERT_TRUE(Vasquil.Load(kVasquilLibraryFile, BinDir())) << Vasquil.LastError();
        ASSERT_TRUE(Vasquil.Bind(VasquilBindings(V), &missing)) << missing;
        // The forms are parented to this window; PicksAndSearchesQuotes checks that the browser's
        // parent is this window.
        HostWindow = std::make_unique<QWidget>();
        HostWindow->setObjectName("HostWindow");
        HostWindow->resize(400, 300);
        HostWindow->show();
        QApplication::setActiveWindow(HostWindow.get());
    }
    // Stops the library whenever its stop export is still bound, even after a failed test. A test
    // that clears V has already stopped it itself.
    void TearDown() override {
        if (V.tsVasquilStop) V.tsVasquilStop();
        alarm(0);
    }

    // Saves the quotes through Dremmet; a quote of a client saved before joins that client.
    // Answers the quote ids in order.
    std::vector<int32_t> Seed(const std::vector<TSeedQuote>& Quotes, bool OneUnassigned = false) {
        // Works the quote folder directly through Dremmet and closes it again before the test
        // starts Vasquil.
        std::vector<int32_t> ids;
        D.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
        D.qdbOpen();
        std::map<std::string, std::unique_ptr<TCustInfo>> clients;
        // Each quote is dated 9 days after the one before and expires 365 days after its effective
        // date. The first runs 45300 to 45665, the second 45309 to 45674.
        double day = 45300;
        for (const TSeedQuote& s : Quotes) {
            auto q = CreateQuoteData();
            TQuoteInfo& i = q->QuoteInformation();
            i.SetLOB(s.Lob);
            i.SetState("NH");
            i.SetDescription(s.Description);
            i.SetEffective(day);
            i.SetExpiration(day + 365);
            i.SetAgencyContact(s.Contact);
            // The policy number is derived from the description, e.g. "P-Shop".
            i.SetPolicyNum(std::string("P-") + s.Description);
            day += 9;
            // Clients are matched by first and last name. In kAgency, "Lee auto" reuses the copy
            // saved for Ann Lee's "Lee home" and so joins her client.
            const std::string key = std::string(s.First) + " " + s.Last;
            if (auto it = clients.find(key); it != clients.end()) {
                q->Client().Assign(*it->second);
            } else {
                TCustInfo& c = q->Client();
                c.SetClientID(0);
                c.SetFirstName(s.First);
                c.SetLastName(s.Last);
                c.SetCustNum(s.CustNum);
                c.SetStreet("12 Elm St");
                c.SetCity("Keene");
                c.SetState("NH");
                c.SetZip("03431");
                c.SetPhone("(603) 555-0142");
                c.SetSocialSecurity("123-45-6789");
            }
            D.qdbSaveQuote(q.get());
            // The copy is taken after the save, so it carries whatever the save wrote into the
            // client, such as its ClientID. Only the first quote of each name stores a copy.
            if (!clients.count(key)) {
                auto copy = CreateRecord<TCustInfo>();
                copy->Assign(q->Client());
                clients[key] = std::move(copy);
            }
            // Read after the save, which fills in the quote's ID.
            ids.push_back(q->QuoteInformation().QuoteID());
        }
        // The header is saved, then rewritten with CustID 0 so the quote points at no client. Its
        // ID is appended last; with kAgency that is ids[5].
        if (OneUnassigned) {
            // A quote whose client was never saved: it belongs to no client.
            auto q = CreateQuoteData();
            q->QuoteInformation().SetLOB(rtDwellingFire);
            q->QuoteInformation().SetState("VT");
            q->QuoteInformation().SetDescription("Walk-in cabin");
            q->Client().SetFirstName("Nobody");
            D.qdbSaveQuote(q.get());
            TQuoteInfo header;
            header.Assign(q->QuoteInformation());
            header.SetCustID(0);
            D.qdbUpdateQuoteInfo(&header);
            ids.push_back(header.QuoteID());
        }
        D.qdbClose();
        D.CleanupQDB(Fx.QuotePath(), 0);
        return ids;
    }

    // Reads the named fields of a table in the quote folder. Tests compare whole rows in the form
    // "L|Field=value|...".
    std::vector<std::string> Rows(const char* Table, const std::vector<std::string>& Fields) {
        return DbfRows(Fx.QuotePath() + Table, Fields);
    }

    // Members initialise in declaration order. The folder must exist before ProgramDir reads its
    // path, and ProgramDir before Program sets the variable. Destruction runs in reverse, so the
    // variable is restored before the folder goes.
    TTestTempFolder ProgramFolder{"vasquil-host-"};
    std::string ProgramDir = ProgramFolder.Path() + "/";
    TScopedEnv Program{"TESS_PROGRAM_DIR", ProgramDir.c_str()};
    TQuoteFixture Fx;
    // Never passed to dlclose; it only pins Dremmet in memory.
    void* Resident = nullptr;
    TDynLib Dremmet;
    TDremmetProcs D;
    TDynLib Vasquil;
    TVasquilProcs V;
    std::unique_ptr<QWidget> HostWindow;
};

// The IDs come back in this order: 0 Lee home, 1 Bob auto, 2 Lee auto, 3 Shop, 4 Fox home. Both of
// Ann's quotes share one client. Pat (7) holds Lee home and Shop, Rae (8) holds Bob auto and Fox
// home, and Lee auto has no contact.
const std::vector<TSeedQuote> kAgency = {
    {"Ann", "Lee", "A-100", "Lee home", rtHomeowners, 7},   {"Bob", "Lee", "B-200", "Bob auto", rtPersonalAuto, 8},
    {"Ann", "Lee", "A-100", "Lee auto", rtPersonalAuto, 0}, {"Cy", "Carter", "C-300", "Shop", rtNone, 7},
    {"Dee", "Fox", "D-400", "Fox home", rtHomeowners, 8},
};

}  // namespace

TEST(VasquilHostExports, LibraryExportsExactlyItsList) {
    const std::string out = RunChecker({"nm", "-D", "--defined-only", BinDir() + "/libVasquil.so"});
    // Checks the count as well as the names, so the list itself cannot grow or shrink unnoticed.
    EXPECT_EQ(std::size(kVasquilExports), 14u);
    EXPECT_EQ(SortedSymbolNames(out), SortedNames(kVasquilExports)) << out;
}

// All three calls come before tsVasquilStart. Each shows one error box and answers 0, -1 or false.
TEST_F(VasquilHost, ExportsBeforeTheStartShowTheErrorAndAnswerNeutrally) {
    TFormDriver d;
    // One handler for each of the three expected boxes.
    for (int i = 0; i < 3; ++i) d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    EXPECT_EQ(V.tsSelectSavedQuote(), 0);
    auto client = CreateRecord<TKvyRatingClient>();
    auto quote = CreateRecord<TQuoteInfo>();
    bool autoCase = true;
    EXPECT_EQ(V.tsViewClientQuoteInfo(client.get(), quote.get(), 1, &autoCase), -1);
    EXPECT_FALSE(V.tsViewQuoteInfo(quote.get()));
    EXPECT_TRUE(d.Finish());
    ASSERT_EQ(d.SeenMessages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(d.SeenMessages[i].startsWith("The quote forms library is not started"))
            << d.SeenMessages[i].toStdString();
        EXPECT_TRUE(d.SeenTitles[i].endsWith(" - VASQUIL.DLL Error")) << d.SeenTitles[i].toStdString();
    }
}

TEST_F(VasquilHost, PicksAndSearchesQuotes) {
    // With the unassigned quote, ids[5] is "Walk-in cabin".
    const std::vector<int32_t> ids = Seed(kAgency, true);
    V.tsVasquilStart(HostWindow.get());
    // With the prompt off, searches go straight to the browser.
    V.tsEnableSelectFilter(false);

    // A plain pick: every quote of the folder, the unassigned one under its notice.
    TFormDriver d;
    QStringList listed;
    QWidget* owner = nullptr;
    d.When(
        "the browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            listed = Column(kDescriptionColumn);
            owner = TFormDriver::ActiveModal()->parentWidget();
            EXPECT_TRUE(SelectRow(kDescriptionColumn, "Shop"));
            f.Click("btnOk");
        });
    // The selected "Shop" row is ids[3].
    EXPECT_EQ(V.tsSelectSavedQuote(), ids[3]);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(owner, HostWindow.get()) << "the browser belongs to the host's window";
    EXPECT_EQ(listed, (QStringList{"Bob auto", "Fox home", "Lee auto", "Lee home", "Shop", "Walk-in cabin"}));

    // By customer number: Ann's row is selected although Bob Lee shares her last name.
    TFormDriver byNumber;
    QString client;
    byNumber.When(
        "the browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            client = SelectedText(0);
            f.Click("btnOk");
        });
    // The arguments are customer number, last name and first name. The lower-case "a-100" still
    // finds A-100, and Ann is selected even though the first name given is Bob.
    const int32_t picked = V.tsSearchSelectSavedQuote("a-100", "Lee", "Bob");
    EXPECT_TRUE(byNumber.Finish());
    EXPECT_EQ(client, "Lee, Ann");
    // Both of Ann's quotes sit under her client, so either ID is accepted.
    EXPECT_TRUE(picked == ids[0] || picked == ids[2]) << picked;

    // By name with the prompt on: no prompt, only the Lees, Bob selected.
    V.tsEnableSelectFilter(true);
    TFormDriver byName;
    QStringList lees;
    byName.When(
        "the browser lists the Lees", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            lees = Column(kDescriptionColumn);
            client = SelectedText(0);
            f.Click("btnOk");
        });
    // Case is ignored again: "lee" and "BOB" give only the three Lee quotes, with Bob's selected.
    EXPECT_EQ(V.tsSearchSelectSavedQuote("", "lee", "BOB"), ids[1]);
    EXPECT_TRUE(byName.Finish());
    EXPECT_EQ(lees, (QStringList{"Bob auto", "Lee auto", "Lee home"}));
    EXPECT_EQ(client, "Lee, Bob");

    // Only a customer number: the prompt comes, and cancelling it ends the pick.
    TFormDriver prompt;
    prompt.OnModal("FmSelectFilter", [](TFormDriver& f) { f.Click("btnCancel"); });
    // A cancelled prompt answers -1.
    EXPECT_EQ(V.tsSearchSelectSavedQuote("B-200", "", ""), -1);
    EXPECT_TRUE(prompt.Finish());
}

TEST_F(VasquilHost, BrowsesPicksViewsAndEditsClients) {
    Seed(kAgency);
    V.tsVasquilStart(HostWindow.get());
    V.tsEnableSelectFilter(false);

    // Browse, open Dee and move her to Nashua.
    TFormDriver d;
    d.When(
        "the client list shows its rows", [] { return Listed("ClientListForm"); },
        [](TFormDriver& f) {
            // Column 0 of the client list shows "Last, First".
            EXPECT_TRUE(SelectRow(0, "Fox, Dee"));
            f.Click("btnClient");
        });
    d.OnModal("ClientInfoForm", [](TFormDriver& f) {
        f.Find<QLineEdit>("EdCity")->setText("Nashua");
        f.Click("btnOk");
    });
    // Waits until the reloaded list shows the new city in column 3 (City) for the selected row, so
    // the form is not closed before its edit reaches the list.
    d.When(
        "the list shows the change", [] { return Listed("ClientListForm") && SelectedText(3) == "Nashua"; },
        [](TFormDriver& f) { f.Click("btnOk"); });
    V.tsBrowseClients();
    EXPECT_TRUE(d.Finish());
    // Read back from the table to prove the edit was saved, not just shown.
    const std::vector<std::string> clients = Rows("Client.DBF", {"First", "Last", "City"});
    EXPECT_NE(std::find(clients.begin(), clients.end(), "L|First=Dee|Last=Fox|City=Nashua"), clients.end())
        << ::testing::PrintToString(clients);

    // Pick Cy.
    TFormDriver pick;
    pick.When(
        "the client list shows its rows", [] { return Listed("ClientListForm"); },
        [](TFormDriver& f) {
            EXPECT_TRUE(SelectRow(0, "Carter, Cy"));
            f.Click("btnOk");
        });
    // The answer is the picked ClientID, checked against the Client table row for Cy.
    const int32_t cy = V.tsSelectSavedClient();
    EXPECT_TRUE(pick.Finish());
    std::vector<std::string> ids = Rows("Client.DBF", {"ClientID", "First"});
    EXPECT_NE(std::find(ids.begin(), ids.end(), "L|ClientID=" + std::to_string(cy) + "|First=Cy"), ids.end())
        << cy << " " << ::testing::PrintToString(ids);

    // The host's own client record, edited in place; the casing state comes back.
    auto host = CreateRecord<TKvyRatingClient>();
    host->SetClientID(cy);
    host->SetFirstName("Cy");
    host->SetLastName("Carter");
    host->SetStreet("9 Oak St");
    host->SetCity("Keene");
    host->SetState("NH");
    host->SetZip("03431");
    host->SetSocialSecurity("123456789");
    bool autoCase = false;
    // The form edits the host's own record, so its City and the casing flag are read back from
    // host and autoCase after the call.
    TFormDriver view;
    view.OnModal("ClientInfoForm", [](TFormDriver& f) {
        f.Find<QLineEdit>("EdCity")->setText("Dover");
        f.Check("chkAutoCase", true);
        f.Click("btnOk");
    });
    EXPECT_TRUE(V.tsViewClientInfo(host.get(), &autoCase));
    EXPECT_TRUE(view.Finish());
    EXPECT_EQ(host->City(), "Dover");
    EXPECT_TRUE(autoCase);
}

TEST_F(VasquilHost, SavesAQuoteAsANewOne) {
    const std::vector<int32_t> ids = Seed(kAgency);
    V.tsVasquilStart(HostWindow.get());
    // Loads ids[4] (Fox home) through Dremmet and closes the folder before the form runs.
    D.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
    D.qdbOpen();
    std::unique_ptr<TkvyQDBQuoteData> quote(D.qdbLoadQuote(ids[4]));
    D.qdbClose();
    D.CleanupQDB(Fx.QuotePath(), 1);
    ASSERT_NE(quote, nullptr);
    bool autoCase = false;
    TFormDriver d;
    // The save-as form is handled twice: once to open the client details, and again after the
    // nested client form is cancelled, this time to set the description and confirm.
    d.OnModal("QTSaveAsForm", [](TFormDriver& f) { f.Click("btnClientDetails"); });
    d.OnModal("ClientInfoForm", [](TFormDriver& f) { f.Click("btnCancel"); });
    d.OnModal("QTSaveAsForm", [](TFormDriver& f) {
        f.Find<QPlainTextEdit>("memDescription")->setPlainText("Fox home 2025 renewal");
        f.Click("btnOk");
    });
    // tsSaveQuoteAs only edits the records passed in. The table check below shows ids[4] still
    // reads "Fox home".
    EXPECT_TRUE(V.tsSaveQuoteAs(&quote->Client(), &quote->QuoteInformation(), &autoCase));
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(quote->QuoteInformation().Description(), "Fox home 2025 renewal");
    // Stopped before the host opens the folder itself.
    V.tsVasquilStop();

    // The host saves the edited copy as a new quote.
    quote->QuoteInformation().SetQuoteID(0);
    D.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
    D.qdbOpen();
    D.qdbSaveQuote(quote.get());
    D.qdbClose();
    D.CleanupQDB(Fx.QuotePath(), 0);
    const int32_t added = quote->QuoteInformation().QuoteID();
    EXPECT_GT(added, ids[4]);
    const std::vector<std::string> rows = Rows("Quote.DBF", {"QuoteID", "Desc"});
    EXPECT_NE(std::find(rows.begin(), rows.end(), "L|QuoteID=" + std::to_string(ids[4]) + "|Desc=Fox home"),
              rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "L|QuoteID=" + std::to_string(added) + "|Desc=Fox home 2025 renewal"),
              rows.end())
        << ::testing::PrintToString(rows);
}

TEST_F(VasquilHost, DeletesEveryQuoteOfAFilteredViewAfterTheTypedConfirmation) {
    const std::vector<int32_t> ids = Seed(kAgency);
    V.tsVasquilStart(HostWindow.get());
    V.tsEnableSelectFilter(false);
    TFormDriver d;
    QStringList inView;
    d.When(
        "the browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            // Choosing Pat Quinn narrows the view to Pat's two quotes, Lee home and Shop.
            auto* contacts = f.Find<QComboBox>("cboAgencyContact");
            f.Choose("cboAgencyContact", contacts->findText("Pat Quinn"));
        });
    d.When(
        "the view shows Pat's quotes", [] { return Listed("LoadQuoteForm") && RowCount() == 2; },
        [&](TFormDriver& f) {
            inView = Column(kDescriptionColumn);
            f.Click("BtnDeleteAllQuotesView");
        });
    // Three boxes answered Yes and one typed confirmation, handled in the order they appear. Only
    // the three boxes are counted in SeenMessages.
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Yes); });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Yes); });
    d.OnModal("fmTypeConfirm", [](TFormDriver& f) {
        f.Type("EdConfirm", "Delete");
        f.Click("btnOk");
    });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Yes); });
    // -999 is what a pick answers after the view's quotes were deleted.
    EXPECT_EQ(V.tsSelectSavedQuote(), -999);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(inView, (QStringList{"Lee home", "Shop"}));
    ASSERT_EQ(d.SeenMessages.size(), 3);
    EXPECT_TRUE(d.SeenMessages[0].startsWith("This action will delete ALL quotes")) << d.SeenMessages[0].toStdString();
    EXPECT_TRUE(d.SeenMessages[2].startsWith("There are clients without associated quotes."));
    // Pat's two quotes are gone from the quote table; the others stay.
    std::vector<std::string> live = LiveRows(Fx.QuotePath() + "Quote.DBF", {"Desc"});
    std::sort(live.begin(), live.end());
    // Only the three quotes that were not Pat's remain live.
    EXPECT_EQ(live, (std::vector<std::string>{"Desc=Bob auto", "Desc=Fox home", "Desc=Lee auto"}));

    // The next pick returns a quote again. The browser kept its contact filter, which shows
    // nothing now; the user sets it back to any contact.
    TFormDriver again;
    // -1 is a marker. A count of 0 shows the browser still filtered on Pat, whose quotes are gone.
    int keptFilter = -1;
    again.When(
        "the browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            keptFilter = RowCount();
            // Item 0 is "<Any Agency Contact Value>", as the contact test lists it.
            f.Choose("cboAgencyContact", 0);
        });
    again.When(
        "the view shows every quote", [] { return Listed("LoadQuoteForm") && RowCount() == 3; },
        [](TFormDriver& f) {
            EXPECT_TRUE(SelectRow(kDescriptionColumn, "Bob auto"));
            f.Click("btnOk");
        });
    EXPECT_EQ(V.tsSelectSavedQuote(), ids[1]);
    EXPECT_TRUE(again.Finish());
    EXPECT_EQ(keptFilter, 0);
}

TEST_F(VasquilHost, FiftyQuotesInTheBrowser) {
    static const char* const firsts[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Finn", "Gus", "Hal", "Ida", "Jo"};
    static const char* const lasts[] = {"Lee", "Stone", "Carter", "Fox", "Marsh"};
    static const TRateBookType lobs[] = {rtHomeowners, rtPersonalAuto, rtDwellingFire, rtNone, rtPLUmbrella};
    std::vector<std::string> descriptions;
    std::vector<TSeedQuote> quotes;
    // All descriptions are built before any pointer is taken. The quotes hold c_str pointers, and
    // a vector that grew later could move the strings and leave those pointers dangling. Every
    // third one gets " renewal": i=0 gives "Quote 1 renewal", i=1 gives "Quote 2".
    for (int i = 0; i < 50; ++i) descriptions.push_back("Quote " + std::to_string(i + 1) + (i % 3 ? "" : " renewal"));
    for (int i = 0; i < 50; ++i)
        quotes.push_back({firsts[i % 10], lasts[(i / 2) % 5], "", descriptions[static_cast<size_t>(i)].c_str(),
                          lobs[i % 5], i % 3 == 0 ? 7 : (i % 3 == 1 ? 8 : 0)});
    Seed(quotes);
    V.tsVasquilStart(HostWindow.get());
    V.tsEnableSelectFilter(false);
    TFormDriver d;
    int rows = 0;
    QImage shot;
    d.When(
        "the browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            rows = RowCount();
            // The same button opens the filter panel, which the next step waits for.
            f.Click("btnHideDisplay");  // the filter panel opens
        });
    d.When(
        "the filter panel is open",
        [] { return TFormDriver::ActiveModal()->findChild<QWidget*>("pnlFilter")->isVisible(); },
        [&](TFormDriver& f) {
            // Row 3 is made current so the screenshot shows a selection.
            MakeCurrent(3);
            shot = TFormDriver::Screenshot(TFormDriver::ActiveModal(), "QuoteBrowser50");
            f.Click("btnCancel");
        });
    // Cancelling the browser answers -1.
    EXPECT_EQ(V.tsSelectSavedQuote(), -1);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(rows, 50);
    EXPECT_FALSE(shot.isNull());
}

TEST_F(VasquilHost, AStoppedLibraryStaysLoadedAndFreesItsObjectsWithoutTouchingAWindow) {
    Seed(kAgency);
    V.tsVasquilStart(HostWindow.get());
    // The started library holds the folder: Dremmet's calls reach it.
    D.qdbOpenReadOnly();
    EXPECT_EQ(D.qdbGetRecordCount(), 5);
    D.qdbClose();
    // Unloading no longer frees anything (the library stays loaded): the host stops it first.
    V.tsVasquilStop();
    // The bound procedures are cleared before Free, so nothing calls into the freed handle and
    // TearDown skips its stop.
    V = TVasquilProcs{};
    Vasquil.Free();
    // /proc/self/maps lists the mapped files, which shows whether the library's code is still
    // mapped.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    // The code stays mapped for the process's life (objects the host still holds carry it).
    EXPECT_NE(mapped.find(kVasquilLibraryFile), std::string::npos) << "the library's code was unmapped";
    // Its access objects were freed on the way out: no folder is open in Dremmet any more, and
    // Dremmet says so in a box on the host's screen.
    {
        TFormDriver d;
        d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
        // With no folder open, Dremmet answers 0 and shows one error box.
        EXPECT_EQ(D.qdbGetRecordCount(), 0);
        EXPECT_TRUE(d.Finish());
        ASSERT_EQ(d.SeenMessages.size(), 1u);
        EXPECT_TRUE(d.SeenMessages[0].startsWith("No saved-quote folder is open")) << d.SeenMessages[0].toStdString();
        EXPECT_TRUE(d.SeenTitles[0].endsWith(" - Dremmet.DLL Error")) << d.SeenTitles[0].toStdString();
    }
    // The freed library left the host's window shown and no modal window open.
    EXPECT_TRUE(HostWindow->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The host can take the folder and work on it alone.
    D.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
    D.qdbOpen();
    EXPECT_EQ(D.qdbGetRecordCount(), 5);
    D.qdbClose();
    D.CleanupQDB(Fx.QuotePath(), 0);
}

TEST_F(VasquilHost, AContactAddedBetweenTwoPicksShowsInTheNextBrowser) {
    Seed(kAgency);
    V.tsVasquilStart(HostWindow.get());
    V.tsEnableSelectFilter(false);
    // Opens the browser, records every contact in the combo and cancels, so each call runs a fresh
    // pick.
    const auto contactsOnce = [this] {
        QStringList names;
        TFormDriver d;
        d.When(
            "the browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
            [&](TFormDriver& f) {
                auto* combo = f.Find<QComboBox>("cboAgencyContact");
                for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
                f.Click("btnCancel");
            });
        EXPECT_EQ(V.tsSelectSavedQuote(), -1);
        EXPECT_TRUE(d.Finish());
        return names;
    };
    EXPECT_EQ(contactsOnce(),
              (QStringList{"<Any Agency Contact Value>", "<No Agency Contact Specified>", "Pat Quinn", "Rae Smith"}));
    // Another program adds a contact (the table is written anew, with a later time stamp).
    std::filesystem::remove(Fx.DataPath() + "Users.dbf");
    std::filesystem::remove(Fx.DataPath() + "Users.mdx");
    std::filesystem::remove(Fx.DataPath() + "Users.MDX");
    WriteUsersTable(Fx.DataPath(), {{7, "Pat", "Quinn"}, {8, "Rae", "Smith"}, {9, "Sam", "Ortiz"}});
    // Five seconds ahead, so the new table's time differs from the one the first browser read,
    // even if both writes fall within the same second.
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5);
    std::filesystem::last_write_time(Fx.DataPath() + "Users.dbf", later);
    EXPECT_EQ(contactsOnce(), (QStringList{"<Any Agency Contact Value>", "<No Agency Contact Specified>", "Pat Quinn",
                                           "Rae Smith", "Sam Ortiz"}));
}

TEST_F(VasquilHost, AQuoteWithoutAClientIsAttachedThroughANestedBrowser) {
    const std::vector<int32_t> ids = Seed(kAgency);
    V.tsVasquilStart(HostWindow.get());
    V.tsEnableSelectFilter(false);
    auto client = CreateRecord<TKvyRatingClient>();
    // The client starts with ID 0, and the quote is built for ids[4] without any client.
    client->SetClientID(0);
    auto quote = CreateRecord<TQuoteInfo>();
    quote->SetQuoteID(ids[4]);
    quote->SetLOB(rtHomeowners);
    quote->SetState("NH");
    quote->SetDescription("Fox home");
    quote->SetEffective(45300);
    quote->SetExpiration(45665);
    TFormDriver d;
    bool clientButtons = true;
    // The select-client button opens a nested quote browser.
    d.OnModal("ClientQuoteInfoForm", [](TFormDriver& f) { f.Click("btnSelectClient"); });
    d.When(
        "the nested browser lists the quotes", [] { return Listed("LoadQuoteForm"); },
        [&](TFormDriver& f) {
            // Recorded so the test can check that the nested browser offers no client buttons.
            clientButtons = f.Find<QPushButton>("btnClient")->isEnabled();
            // Picking Cy's "Shop" quote assigns this quote to Cy's client.
            EXPECT_TRUE(SelectRow(kDescriptionColumn, "Shop"));
            f.Click("btnOk");
        });
    // Waits until the info form's label reports the assignment, then confirms.
    d.When(
        "the quote is assigned to Cy",
        [] {
            QWidget* w = TFormDriver::ActiveModal();
            auto* label =
                w && w->objectName() == "ClientQuoteInfoForm" ? w->findChild<QLabel*>("lblAssignClient") : nullptr;
            return label && label->text().startsWith("This quote is now assigned");
        },
        [](TFormDriver& f) { f.Click("btnOk"); });
    bool autoCase = false;
    // The call answers 0 and fills the host's client record with Cy. The quote's CustID is set to
    // that ClientID.
    EXPECT_EQ(V.tsViewClientQuoteInfo(client.get(), quote.get(), 1, &autoCase), 0);
    EXPECT_TRUE(d.Finish());
    EXPECT_FALSE(clientButtons) << "the nested browser offers no client buttons";
    EXPECT_EQ(client->FirstName(), "Cy");
    EXPECT_EQ(client->LastName(), "Carter");
    EXPECT_GT(client->ClientID(), 0);
    EXPECT_EQ(quote->CustID(), client->ClientID());
}
