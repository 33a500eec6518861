// The quote browser offscreen over the build's own libDremmet.so and a fixture folder, with a
// recording message service: the stored display modes, the split display's notices, the
// date range filter through its dialog, the missing selection, single, client and cancelled
// mass deletions, and the placeholder client's warning. Tables are read back with
// python3-dbfread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>

#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"
#include "quoteui/browser/LoadQuote.h"
#include "appinfo/ObjSelectFilterU.h"
#include "quoteui/browser/fmDateRange.h"
#include "appinfo/qdbAccess.h"
#include "quoteui/clients/tests/QuoteFolderFormTest.h"
#include "tests/support/FormDriver.h"

namespace {

// Column layouts handed to SetUpFolder: a nine-column section whose first column is Client, an
// eight-column section without it, and a three-column client list. In the nine-column section
// Description is the seventh caption, zero-based 6, which is kDescription; in the eight-column
// section it is the sixth, zero-based 5, the index the split test reads from ListQuotes.
const char* const kUIDef =
    "[QuoteListForm QuoteListView]\nDXColCount=9\n"
    "DXColCaption1=Client\nDXColWidth1=150\nDXColCaption2=State\nDXColWidth2=42\n"
    "DXColCaption3=LOB\nDXColWidth3=110\nDXColCaption4=Effective\nDXColWidth4=90\n"
    "DXColCaption5=Expiration\nDXColWidth5=90\nDXColCaption6=Saved\nDXColWidth6=90\n"
    "DXColCaption7=Description\nDXColWidth7=140\nDXColCaption8=Agency Contact\nDXColWidth8=110\n"
    "DXColCaption9=Policy\nDXColWidth9=80\n"
    "[Quote List Form]\nDXColCount=8\n"
    "DXColCaption1=State\nDXColWidth1=42\nDXColCaption2=LOB\nDXColWidth2=110\n"
    "DXColCaption3=Effective\nDXColWidth3=90\nDXColCaption4=Expiration\nDXColWidth4=90\n"
    "DXColCaption5=Saved\nDXColWidth5=90\nDXColCaption6=Description\nDXColWidth6=140\n"
    "DXColCaption7=Agency Contact\nDXColWidth7=110\nDXColCaption8=Policy\nDXColWidth8=80\n"
    "[Client List Form]\nDXColCount=3\nDXColCaption1=Name\nDXColWidth1=170\n"
    "DXColCaption2=Second Contact\nDXColWidth2=110\nDXColCaption3=Address\nDXColWidth3=150\n";

constexpr int kDescription = 6;

// The browser while it is the active modal form; null while another dialog, such as the date range
// form, is on top or while nothing is open.
TLoadQuoteForm* Browser() { return qobject_cast<TLoadQuoteForm*>(TFormDriver::ActiveModal()); }
// Ready once the count label no longer shows its starting text "View" and loading has ended; most
// steps use this as their wait condition.
bool Loaded() {
    return Browser() && FormControl<QLabel>(*Browser(), "lblViewCount")->text() != "View" && !Browser()->Loading();
}

// Makes the row with that description (the quote list) or that name start (the client list)
// the browser's current row.
void SelectQuoteRow(const QString& Description) {
    // There is no break: with several matches the last one ends up selected, and with none the
    // selection stays as it was.
    for (int i = 0; i < Browser()->RowCount(); ++i)
        if (Browser()->RowText(i, kDescription) == Description) Browser()->SelectIndex(i);
}
void SelectClientRow(const QString& Name) {
    for (int i = 0; i < Browser()->RowCount(); ++i)
        if (Browser()->RowText(i, 0).startsWith(Name)) Browser()->SelectIndex(i);
}

// Sorted, so the expectations do not depend on the browser's row order.
QStringList Descriptions(int Column = kDescription) {
    QStringList out;
    for (int i = 0; i < Browser()->RowCount(); ++i) out << Browser()->RowText(i, Column);
    out.sort();
    return out;
}

// Each test builds a fresh folder with three clients and three quotes, scripts the dialogs through
// TFormDriver, then runs the browser modally with Show and checks what the scripts captured and
// what the tables hold afterwards.
class LoadQuoteFormTest : public TQuoteFolderFormTest {
protected:
    void SetUp() override {
        SetUpFolder(kUIDef);
        Quotes->Open();
        // Ann has two quotes (effective in January and in June 2024), Bob one, Cy none.
        Save("Ann", "Lee", "Ann home", rtHomeowners, EncodeDate(2024, 1, 10));
        Save("Ann", "Lee", "Ann auto", rtPersonalAuto, EncodeDate(2024, 6, 1));
        Save("Bob", "Stone", "Bob auto", rtPersonalAuto, EncodeDate(2024, 7, 1));
        Clients->Open();
        // Cy is added straight to the client table, which makes him the one client without quotes.
        auto cy = Clients->CreateRowItemObject();
        static_cast<TCustInfo*>(cy.get())->SetFirstName("Cy");
        static_cast<TCustInfo*>(cy.get())->SetLastName("Carter");
        Clients->Add(cy.get());
        Clients->Close();
        Quotes->Close();
        // Clears the messages raised while setting up, so each test counts only its own.
        Boxes.entries.clear();
    }

    void Save(const std::string& First, const std::string& Last, const std::string& Description, TRateBookType Lob,
              TDateTime Effective) {
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(Lob);
        q->QuoteInformation().SetState("NH");
        q->QuoteInformation().SetDescription(Description);
        q->QuoteInformation().SetEffective(Effective);
        // The first quote of a first name creates its client (ID 0); later quotes with the same
        // first name reuse the ID recorded then, so both of Ann's quotes belong to one client.
        if (auto it = SavedClients.find(First); it != SavedClients.end()) {
            q->Client().SetClientID(it->second);
        } else {
            q->Client().SetClientID(0);
        }
        q->Client().SetFirstName(First);
        q->Client().SetLastName(Last);
        // ASSERT_TRUE ends only this helper on failure, leaving the ID maps below without an entry
        // for that quote.
        ASSERT_TRUE(Quotes->SaveQuote(q.get()));
        SavedClients[First] = q->Client().ClientID();
        QuoteIDs[Description] = q->QuoteInformation().QuoteID();
    }
    // Overwrites the browser's settings file with both sections; every caller ends its lines with
    // a newline so that the next section header starts on its own line.
    void StoreSettings(const std::string& Lines, const std::string& DialogLines = "") {
        TkvyQuoteListSettings s("Tessar.Ini", "LoadQuoteDialog");
        std::ofstream(s.IniFileName()) << "[Quote List Form]\n" << Lines << "[LoadQuoteDialog]\n" << DialogLines;
    }
    // Returns what the browser returns: the chosen quote's ID on OK, and -1 in the tests that
    // cancel. client starts at -5 and is copied out as the browser left it.
    int Show(int* ClientID = nullptr, TSelectClientDataProc SelectClient = {}) {
        int client = -5;
        bool autoCase = false;
        const int r = ShowQuoteBrowserForm(UIDef, "Tessar.Ini", nullptr, Fx.DataPath(), client, true, nullptr,
                                           std::move(SelectClient), {}, {}, {}, autoCase, Quotes.get(), Clients.get());
        if (ClientID) *ClientID = client;
        return r;
    }
    // Takes the quote from its client (as a quote saved before clients were kept).
    void Unassign(const std::string& Description) {
        Quotes->Open();
        TQuoteInfo header;
        Quotes->FindQuote(QuoteIDs[Description]);
        Quotes->GetCurrentQuoteInfo(&header);
        // CustID 0 leaves the quote without a client, and the browser then lists it under the
        // placeholder row.
        header.SetCustID(0);
        Quotes->UpdateQuoteInfo(&header);
        Quotes->Close();
    }
    // Each row comes back as "Field=value" pairs joined by "|", as the attachment test expects;
    // sorting makes the stored row order irrelevant.
    std::vector<std::string> Live(const char* Table, const std::vector<std::string>& Fields) {
        std::vector<std::string> live = LiveRows(Fx.QuotePath() + Table, Fields);
        std::sort(live.begin(), live.end());
        return live;
    }

    std::map<std::string, int32_t> SavedClients;
    std::map<std::string, int32_t> QuoteIDs;
};

}  // namespace

// DisplayAsView=2 opens as the quote list display, with the quote panel hidden, and is written
// back as 3 when the browser closes; OK on Bob's row returns his quote's ID and sets the client
// out-parameter to Bob's ID.
TEST_F(LoadQuoteFormTest, TheStoredTreeDisplayOpensAsAQuoteListAndIsSavedSo) {
    StoreSettings("DisplayAsView=2\n");
    TFormDriver d;
    int view = 0;
    QStringList rows;
    d.When("the browser lists the quotes", Loaded, [&](TFormDriver& f) {
        view = Browser()->View();
        rows = Descriptions();
        EXPECT_TRUE(FormControl<QWidget>(*Browser(), "pnlQuotes")->isHidden());
        SelectQuoteRow("Bob auto");
        TFormDriver::Screenshot(Browser(), "QuoteBrowserQuoteList");
        f.Click("btnOk");
    });
    int client = 0;
    EXPECT_EQ(Show(&client), QuoteIDs["Bob auto"]);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(client, SavedClients["Bob"]);
    EXPECT_EQ(view, kDisplayQuoteList);
    EXPECT_EQ(rows, (QStringList{"Ann auto", "Ann home", "Bob auto"}));
    TIniFile ini(TkvyQuoteListSettings("Tessar.Ini", "LoadQuoteDialog").IniFileName());
    EXPECT_EQ(ini.ReadInteger("Quote List Form", "DisplayAsView", 0), 3);
}

// Split display for every agency contact (-999, kAnyAgencyContact) with the filter panel
// remembered open; the four rows are the three clients plus the placeholder. Effective before
// 03/31/2024 keeps Ann home (01/10/2024) and drops Ann auto (06/01/2024), so Ann shows one row; it
// also drops Bob's only quote (07/01/2024), so Bob gets the empty-view notice, while Cy, who has
// no quotes at all, gets the other notice.
TEST_F(LoadQuoteFormTest, SplitDisplayNoticesAndTheDateRangeDialog) {
    StoreSettings("DisplayAsView=1\nClientView=-999\nRememberDisplayPanelState=1\nQuotePanelHeight=120\n",
                  "ShowDisplayInfo=1\n");
    TFormDriver d;
    QString cyNotice, annRows, filteredNotice, rangeText;
    int layouts = 0;
    QStringList annQuotes;
    d.When("the browser lists the clients", Loaded, [&](TFormDriver& f) {
        EXPECT_EQ(Browser()->View(), kDisplaySplit);
        EXPECT_TRUE(FormControl<QWidget>(*Browser(), "pnlFilter")->isVisible()) << "the remembered panel state";
        EXPECT_EQ(Browser()->RowCount(), 4) << "every client and the placeholder";
        SelectClientRow("Carter");
        cyNotice = FormControl<QLabel>(*Browser(), "txtNoQuotes")->isVisible()
                       ? FormControl<QLabel>(*Browser(), "txtNoQuotes")->text()
                       : QString();
        SelectClientRow("Lee");
        // Column 5 is where Description sits, zero-based, in the eight-column layout.
        for (int i = 0; i < FormControl<TListViewSorted>(*Browser(), "ListQuotes")->RowCount(); ++i)
            annQuotes << FormControl<TListViewSorted>(*Browser(), "ListQuotes")->CellText(i, 5);
        TFormDriver::Screenshot(Browser(), "QuoteBrowserSplit");
        layouts = Browser()->DisplayCount();
        // Effective before 03/31/2024 through the dialog.
        f.Choose("cboFilterDate", 1);
    });
    // Before shows only dateEnd, so the date set there becomes the filter's bound.
    d.OnModal("DateRangeForm", [](TFormDriver& f) {
        f.Find<QRadioButton>("rdoBefore")->setChecked(true);
        f.Find<QDateEdit>("dateEnd")->setDate(QDate(2024, 3, 31));
        f.Click("btnOk");
    });
    d.When(
        // The range text shows before the rows are laid out again: wait for the new layout.
        "the view is filtered",
        [&] {
            return Loaded() && FormControl<QLineEdit>(*Browser(), "editDateRange")->text().startsWith("Before") &&
                   Browser()->DisplayCount() > layouts;
        },
        [&](TFormDriver& f) {
            rangeText = FormControl<QLineEdit>(*Browser(), "editDateRange")->text();
            SelectClientRow("Lee");
            annRows = QString::number(FormControl<TListViewSorted>(*Browser(), "ListQuotes")->RowCount());
            SelectClientRow("Stone");
            filteredNotice = FormControl<QLabel>(*Browser(), "txtNoQuotes")->isVisible()
                                 ? FormControl<QLabel>(*Browser(), "txtNoQuotes")->text()
                                 : QString();
            f.Click("btnCancel");
        });
    EXPECT_EQ(Show(), -1);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(cyNotice, "No quotes saved for client");
    EXPECT_EQ(annQuotes, (QStringList{"Ann auto", "Ann home"})) << "newest saved first";
    EXPECT_EQ(rangeText, "Before 03/31/2024");
    EXPECT_EQ(annRows, "1");
    EXPECT_EQ(filteredNotice, "No quotes in the current view");
    TIniFile ini(TkvyQuoteListSettings("Tessar.Ini", "LoadQuoteDialog").IniFileName());
    // Both stored filter settings read back as 1 after the browser closes.
    EXPECT_EQ(ini.ReadInteger("Quote List Form", "DateRangeOption", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Quote List Form", "DateRangeType", 0), 1);
}

// The split display's quote list and the quote list display sort a date column by date (not
// as text) with the one compare routine, and align it as UI.Def says, header and cells alike.
TEST_F(LoadQuoteFormTest, BothQuoteListsSortADateColumnByDateAndAlignItAsDefined) {
    // find returns the first occurrence: "DXColCaption3=Effective" lies in the eight-column
    // section and "DXColCaption4=Effective" in the nine-column one, so both Effective columns gain
    // an alignment and a sort type; a replace of length 0 inserts them in front of the caption.
    std::string def = kUIDef;
    def.replace(def.find("DXColCaption3=Effective"), 0, "DXColAlign3=2\nDXColSortType3=1\n");
    def.replace(def.find("DXColCaption4=Effective"), 0, "DXColAlign4=2\nDXColSortType4=1\n");
    std::ofstream(UIDef) << def;
    Quotes->Open();
    Save("Ann", "Lee", "Ann old", rtHomeowners, EncodeDate(2023, 12, 31));
    Quotes->Close();
    StoreSettings("DisplayAsView=1\nClientView=-999\n");
    const auto column = [](const QAbstractItemModel* Rows, int C) {
        QStringList out;
        for (int i = 0; i < Rows->rowCount(); ++i) out << Rows->index(i, C).data().toString();
        return out;
    };
    // Gives an empty alignment when the header and the first cell disagree, so the equality checks
    // below also fail on a mismatch.
    const auto alignment = [](const QAbstractItemModel* Rows, int C) {
        const auto cell = Rows->index(0, C).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        const auto head = Rows->headerData(C, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        return cell == head ? cell & Qt::AlignHorizontal_Mask : Qt::Alignment();
    };
    QStringList splitUp, splitDown, listUp;
    Qt::Alignment splitAlign, listAlign;
    TFormDriver d;
    d.When("the browser lists the clients", Loaded, [&](TFormDriver& f) {
        SelectClientRow("Lee");
        const QAbstractItemModel* quotes = FormControl<TListViewSorted>(*Browser(), "ListQuotes")->model();
        // Column 2 is Effective in the eight-column layout; a second call on the same column
        // reverses the order.
        FormControl<TListViewSorted>(*Browser(), "ListQuotes")->SetSortedColumn(2);  // as a header click: ascending
        splitUp = column(quotes, 2);
        FormControl<TListViewSorted>(*Browser(), "ListQuotes")->SetSortedColumn(2);
        splitDown = column(quotes, 2);
        splitAlign = alignment(quotes, 2);
        // In the nine-column layout Effective is column 3.
        Browser()->ApplyDisplayMode(kDisplayQuoteList);
        Browser()->ListItemsColumnClick(3);
        listUp = column(FormControl<TLoadListView>(*Browser(), "ListItems")->model(), 3);
        listAlign = alignment(FormControl<TLoadListView>(*Browser(), "ListItems")->model(), 3);
        f.Click("btnCancel");
    });
    EXPECT_EQ(Show(), -1);
    EXPECT_TRUE(d.Finish());
    // Sorted as text, 01/10/2024 would come before 12/31/2023; the expected order is by date. The
    // quote list display holds all four quotes, Bob's included.
    EXPECT_EQ(splitUp, (QStringList{"12/31/2023", "01/10/2024", "06/01/2024"}));
    EXPECT_EQ(splitDown, (QStringList{"06/01/2024", "01/10/2024", "12/31/2023"}));
    EXPECT_EQ(listUp, (QStringList{"12/31/2023", "01/10/2024", "06/01/2024", "07/01/2024"}));
    EXPECT_EQ(splitAlign, Qt::AlignHCenter);
    EXPECT_EQ(listAlign, Qt::AlignHCenter);
}

// Clearing both the selection and the current index leaves no quote chosen; clicking the control
// directly runs its handler before the next line, so stillOpen looks at the browser right after
// the message.
TEST_F(LoadQuoteFormTest, OkWithoutAQuoteSaysSoOnceAndStaysOpen) {
    TFormDriver d;
    bool stillOpen = false;
    d.When("the browser lists the quotes", Loaded, [&](TFormDriver& f) {
        FormControl<TLoadListView>(*Browser(), "ListItems")->clearSelection();
        FormControl<TLoadListView>(*Browser(), "ListItems")->setCurrentIndex(QModelIndex());
        FormControl<QPushButton>(*Browser(), "btnOk")->click();
        stillOpen = Browser() != nullptr && Browser()->isVisible();
        f.Click("btnCancel");
    });
    EXPECT_EQ(Show(), -1);
    EXPECT_TRUE(d.Finish());
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text, "Select a quote to open");
}

// Deleting Bob's quote keeps his client record; Delete Client on one of Ann's rows removes Ann
// with both of her quotes and empties the list; the mass deletion then stops at the typed dialog,
// because Cancel is pressed even though DELETE was typed.
TEST_F(LoadQuoteFormTest, DeletesAQuoteAClientWithItsQuotesAndNothingWhenTheTypedConfirmationIsCancelled) {
    TFormDriver d;
    QStringList afterQuote, afterClient;
    d.When("the browser lists the quotes", Loaded, [&](TFormDriver& f) {
        SelectQuoteRow("Bob auto");
        Boxes.answers = {true};
        FormControl<QPushButton>(*Browser(), "BtnDelete")->click();
        afterQuote = Descriptions();
        SelectQuoteRow("Ann home");
        Boxes.answers = {true};
        FormControl<QAction>(*Browser(), "mnuDelete")->trigger();  // the browser's Delete Client
        afterClient = Descriptions();
        // Mass deletion: both questions answered Yes, then the typed dialog is cancelled.
        Boxes.answers = {true, true};
        // Enabled by hand so that the click reaches its handler.
        FormControl<QPushButton>(*Browser(), "BtnDeleteAllQuotesView")->setEnabled(true);
        f.Click("BtnDeleteAllQuotesView");
    });
    d.OnModal("fmTypeConfirm", [](TFormDriver& f) {
        f.Type("EdConfirm", "DELETE");
        f.Click("btnCancel");
    });
    // Once the typed dialog has closed, the browser is the active modal form again and is
    // cancelled.
    d.When(
        "the browser is back", [] { return Browser() != nullptr; }, [](TFormDriver& f) { f.Click("btnCancel"); });
    EXPECT_EQ(Show(), -1);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(afterQuote, (QStringList{"Ann auto", "Ann home"}));
    EXPECT_TRUE(afterClient.isEmpty());
    ASSERT_GE(Boxes.entries.size(), 2u);
    EXPECT_EQ(Boxes.entries[0].text, "Delete Personal Auto quote for Bob Stone");
    // 26 characters: the 25 of "This client has 2 quotes." plus the carriage return after them.
    EXPECT_EQ(Boxes.entries[1].text.substr(0, 26), "This client has 2 quotes.\r");
    EXPECT_TRUE(Live("Quote.DBF", {"Desc"}).empty());
    // Only Bob, of whom only the quote was deleted, and Cy, who was never touched, remain.
    EXPECT_EQ(Live("Client.DBF", {"First"}), (std::vector<std::string>{"First=Bob", "First=Cy"}));
}

// Bob's quote loses its client, so its row carries the placeholder name; two clicks on that row
// raise the warning only once. 68 is the length of the warning's first sentence.
TEST_F(LoadQuoteFormTest, ThePlaceholderCollectsUnassignedQuotesAndWarnsOnce) {
    Unassign("Bob auto");
    TFormDriver d;
    QString name;
    d.When("the browser lists the quotes", Loaded, [&](TFormDriver& f) {
        SelectQuoteRow("Bob auto");
        name = Browser()->RowText(FormControl<TLoadListView>(*Browser(), "ListItems")->CurrentViewRow(), 0);
        Browser()->ListItemsClick();
        Browser()->ListItemsClick();
        f.Click("btnCancel");
    });
    EXPECT_EQ(Show(), -1);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(name.toStdString(), "!## THIS QUOTE IS NOT ASSIGNED TO A CLIENT ##!");
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(Boxes.entries[0].text.substr(0, 68),
              "THIS CLIENT FOLDER CONTAINS QUOTES THAT ARE NOT ASSIGNED TO A CLIENT");
}

// The callback copies Ann's stored record into the client object it is given and reports success;
// Show passes it as the select-client callback, reached here through btnSelectClient in the quote
// information form. The steps wait for that form's assignment text, then for three "Lee, Ann"
// rows, and the quote table must show Bob's quote with Ann's ID.
TEST_F(LoadQuoteFormTest, AnUnassignedQuoteIsAttachedToAClientTheUserPicks) {
    Unassign("Bob auto");
    const int32_t ann = SavedClients["Ann"];
    // The host's select-client callback: the user picks Ann.
    const auto pickAnn = [this, ann](TCustInfo* Client) {
        Clients->Open();
        std::unique_ptr<TCustInfo> chosen = Clients->LoadClient(ann);
        Clients->Close();
        Client->Assign(*chosen);
        return true;
    };
    TFormDriver d;
    QStringList annRows;
    d.When("the browser lists the quotes", Loaded, [](TFormDriver& f) {
        SelectQuoteRow("Bob auto");
        f.Click("btnClient");
    });
    d.OnModal("ClientQuoteInfoForm", [](TFormDriver& f) { f.Click("btnSelectClient"); });
    d.When(
        "the quote is assigned to Ann",
        [] {
            QWidget* w = TFormDriver::ActiveModal();
            auto* label =
                w && w->objectName() == "ClientQuoteInfoForm" ? w->findChild<QLabel*>("lblAssignClient") : nullptr;
            return label && label->text().startsWith("This quote is now assigned");
        },
        [](TFormDriver& f) { f.Click("btnOk"); });
    d.When(
        "the browser shows the attached quote", [] { return Loaded() && Descriptions(0).count("Lee, Ann") == 3; },
        [&](TFormDriver& f) {
            for (int i = 0; i < Browser()->RowCount(); ++i)
                if (Browser()->RowText(i, 0) == "Lee, Ann") annRows << Browser()->RowText(i, kDescription);
            annRows.sort();
            f.Click("btnCancel");
        });
    EXPECT_EQ(Show(nullptr, pickAnn), -1);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(annRows, (QStringList{"Ann auto", "Ann home", "Bob auto"}));
    const std::vector<std::string> rows = Live("Quote.DBF", {"Desc", "CustID"});
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Desc=Bob auto|CustID=" + std::to_string(ann)), rows.end())
        << ::testing::PrintToString(rows);
}

// The quote information opened from the browser offers the agency's marketing lookups.
TEST_F(LoadQuoteFormTest, QuoteInformationOffersTheAgencyLookups) {
    // The lookup file is written to the data folder before the browser opens; the test expects its
    // descriptions in the Written and LeadSource combos of the quote information form.
    std::ofstream(Fx.DataPath() + "RM_Definitions.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RM_Definitions><Lookups_List>"
           "<Lookup><Name>Written</Name><Item><Code>1</Code><Desc>Yes</Desc></Item>"
           "<Item><Code>2</Code><Desc>No</Desc></Item></Lookup>"
           "<Lookup><Name>LeadSource</Name><Item><Code>5</Code><Desc>Referral</Desc></Item></Lookup>"
           "</Lookups_List></RM_Definitions>\n";
    QStringList written, sources;
    TFormDriver d;
    d.When("the browser lists the quotes", Loaded, [](TFormDriver& f) {
        SelectQuoteRow("Ann home");
        f.Click("btnClient");
    });
    d.OnModal("ClientQuoteInfoForm", [&](TFormDriver& f) {
        QWidget* form = TFormDriver::ActiveModal();
        for (const char* name : {"CbxWritten", "CbxLeadSource"}) {
            auto* combo = form->findChild<QComboBox*>(name);
            // ASSERT_NE ends only this lambda, which then skips the Cancel click.
            ASSERT_NE(combo, nullptr) << name;
            QStringList& into = std::string(name) == "CbxWritten" ? written : sources;
            for (int i = 0; i < combo->count(); ++i) into << combo->itemText(i);
        }
        f.Click("btnCancel");
    });
    d.When("the browser is back", Loaded, [](TFormDriver& f) { f.Click("btnCancel"); });
    Show();
    EXPECT_TRUE(d.Finish());
    EXPECT_TRUE(written.contains("Yes") && written.contains("No")) << written.join(",").toStdString();
    EXPECT_TRUE(sources.contains("Referral")) << sources.join(",").toStdString();
}

// Cy, the one client without quotes, is deleted first; the mass deletion then runs in the split
// display with a lower-case "delete", which the typed check accepts, and removes no quote. After
// the maintenance has run, OK on Ann's client row returns Ann auto, the first of her quotes in the
// newest-saved-first order that the split test checks.
TEST_F(LoadQuoteFormTest, AfterAMassDeletionThatLeftNoClientWithoutQuotesAPickReturnsTheQuote) {
    StoreSettings("DisplayAsView=1\nClientView=-999\n");
    TFormDriver d;
    d.When("the browser lists the clients", Loaded, [&](TFormDriver& f) {
        SelectClientRow("Carter");  // the one client without quotes goes first
        Boxes.answers = {true};
        FormControl<QAction>(*Browser(), "mnuDelete")->trigger();  // the browser's Delete Client
        // The split display lists clients: the mass deletion deletes no quote there.
        Boxes.answers = {true, true};
        FormControl<QPushButton>(*Browser(), "BtnDeleteAllQuotesView")->setEnabled(true);
        f.Click("BtnDeleteAllQuotesView");
    });
    d.OnModal("fmTypeConfirm", [](TFormDriver& f) {
        f.Type("EdConfirm", "delete");
        f.Click("btnOk");
    });
    bool maintenance = false;
    d.When(
        "the deletion ran",
        [] {
            return Browser() && Browser()->DoDatabaseMaintenence() && Browser()->isEnabled() &&
                   !Browser()->StatusWindow();
        },
        [&](TFormDriver& f) {
            maintenance = true;
            SelectClientRow("Lee");
            f.Click("btnOk");
        });
    EXPECT_EQ(Show(), QuoteIDs["Ann auto"]);
    EXPECT_TRUE(d.Finish());
    EXPECT_TRUE(maintenance);
    // All three quotes survive, and only Cy's client record is gone.
    EXPECT_EQ(Live("Quote.DBF", {"Desc"}),
              (std::vector<std::string>{"Desc=Ann auto", "Desc=Ann home", "Desc=Bob auto"}));
    EXPECT_EQ(Live("Client.DBF", {"First"}), (std::vector<std::string>{"First=Ann", "First=Bob"}));
}
