// The client list over the build's own libDremmet.so and a fixture folder, offscreen with a
// recording message service: select mode hands back a copy, browse mode views and updates a
// client, deleting is offered only for clients without quotes and is checked in the client
// table with python3-dbfread.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>
#include <fstream>

#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/DremmetPortal.h"
#include "quoteui/controls/FrmCombo.h"
#include "appinfo/ObjSelectFilterU.h"
#include "quoteui/clients/fmClientInfo.h"
#include "quoteui/clients/fmClientList.h"
#include "appinfo/qdbAccess.h"
#include "quoteui/clients/tests/QuoteFolderFormTest.h"
#include "tests/support/FormDriver.h"

namespace {

// A cell of a list row.
QString Cell(const TListRow& Row, int Column) { return Row.sibling(Row.row(), Column).data().toString(); }

// A client table whose deletes are refused the way the access object reports them.
class TRefusingClients : public TClientDBAccess {
public:
    using TClientDBAccess::TClientDBAccess;
    // Reports the refusal through the message service before throwing, so a refused delete leaves
    // exactly one error entry after the confirmation question; the last test expects this text as
    // the second recorded entry.
    void Delete(const TkvySearchValues&) override {
        ShowErrorMessage("Error on TClientDBAccess.Delete - (record locked)");
        throw EClientDBAccessError("record locked");
    }
};

// Each test starts from a fixture folder holding three clients: Ann Lee, saved together with a
// quote, and Cy and Dee, added straight to the client table with no quotes.
class ClientListFormTest : public TQuoteFolderFormTest {
protected:
    void SetUp() override {
        // The section names four list columns, so index 3 read through Cell is the City column, as
        // the Dover and Nashua checks below show.
        SetUpFolder(
            "[Client List Form]\nDXColCount=4\n"
            "DXColCaption1=Name\nDXColWidth1=130\n"
            "DXColCaption2=Second Contact\nDXColWidth2=110\n"
            "DXColCaption3=Address\nDXColWidth3=120\n"
            "DXColCaption4=City\nDXColWidth4=80\n");
        Quotes->Open();
        // Ann has a quote; Cy and Dee have none.
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(rtNone);
        q->QuoteInformation().SetState("NH");
        // Client id 0 leaves the id to the save; the tests expect ids in the order of saving, Cy
        // as 2 and Dee as 3.
        q->Client().SetClientID(0);
        q->Client().SetFirstName("Ann");
        q->Client().SetLastName("Lee");
        q->Client().SetCity("Concord");
        ASSERT_TRUE(Quotes->SaveQuote(q.get()));
        // Clients is opened only for the two adds and closed again afterwards, which hands the
        // forms the same closed access object the shared set-up provides.
        Clients->Open();
        for (auto [first, last, city] :
             {std::tuple{"Cy", "Carter & Sons", "Dover"}, std::tuple{"Dee", "Fox", "Exeter"}}) {
            auto c = Clients->CreateRowItemObject();
            auto* ci = static_cast<TCustInfo*>(c.get());
            ci->SetClientID(0);
            ci->SetFirstName(first);
            ci->SetLastName(last);
            ci->SetCity(city);
            ci->SetStreet("1 Main St");
            ci->SetState("NH");
            ci->SetPhone("(603) 555-0100");
            Clients->Add(ci);
        }
        Clients->Close();
        // Drops anything recorded during set-up, so each test's entries and answers hold only what
        // the form itself asks or reports.
        Boxes.entries.clear();
    }

    // qobject_cast yields null while no modal is open or a different modal, such as the client
    // info form, is on top; the wait conditions rely on that.
    static TClientListForm* ActiveList() { return qobject_cast<TClientListForm*>(TFormDriver::ActiveModal()); }
    // Waits until the list shows its rows, then selects the row whose name begins with Name.
    static void WhenListed(TFormDriver& d, const QString& Name, TFormDriver::TStep Step) {
        // The condition also waits for loading to end, so a half-filled list is never searched.
        d.When(
            "the client list shows its rows",
            [] { return ActiveList() && ActiveList()->RowCount() > 0 && !ActiveList()->Loading(); },
            [Name, Step](TFormDriver& fd) {
                TClientListForm* f = ActiveList();
                // The whole first name is compared, not a prefix; if several rows matched, the
                // last one would stay selected, and with no match the selection is left as it was.
                for (int i = 0; i < f->RowCount(); ++i)
                    if (QString::fromStdString(f->ClientOfRow(f->RowAt(i))->FirstName()) == Name) f->SelectIndex(i);
                Step(fd);
            });
    }
    std::vector<std::string> LiveClients() { return LiveRows(Fx.QuotePath() + "Client.DBF", {"First", "City"}); }
};

}  // namespace

TEST_F(ClientListFormTest, SelectModeHandsBackACopy) {
    // The select-mode list copies the chosen client into this record; the browse tests pass
    // nullptr instead.
    auto chosen = CreateRecord<TCustInfo>();
    bool autoCase = false;
    TFormDriver d;
    std::string title;
    bool addressShown = true, messageShown = false;
    // Values are captured inside the step while the form is open and compared only after
    // ShowClientList has returned.
    WhenListed(d, "Dee", [&](TFormDriver& fd) {
        TClientListForm* f = ActiveList();
        title = f->windowTitle().toStdString();
        addressShown = FormControl<QWidget>(*f, "PanelAddress")->isVisible();
        messageShown = FormControl<QLabel>(*f, "lblSelectMsg")->isVisible();
        FormControl<QCheckBox>(*f, "chkAutoCase")->setChecked(true);
        fd.Click("btnOk");
    });
    // OK makes ShowClientList return true, fill chosen from Dee's row and pass the ticked casing
    // box back through autoCase.
    ASSERT_TRUE(ShowClientList(chosen.get(), UIDef, "Tessar.Ini", Clients.get(), Quotes.get(), vmSelect, autoCase, {},
                               {}, {}, nullptr));
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(title, "Select a Client");
    EXPECT_FALSE(addressShown);
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(chosen->FirstName(), "Dee");
    EXPECT_EQ(chosen->City(), "Exeter");
    EXPECT_EQ(chosen->ClientID(), 3);
    EXPECT_TRUE(autoCase);

    // Cancel leaves the record alone but hands the casing state back.
    TFormDriver d2;
    WhenListed(d2, "Ann", [&](TFormDriver& fd) {
        FormControl<QCheckBox>(*ActiveList(), "chkAutoCase")->setChecked(false);
        fd.Click("btnCancel");
    });
    // Cancel returns false; chosen still holds Dee from the first run, while autoCase follows the
    // unticked box.
    EXPECT_FALSE(ShowClientList(chosen.get(), UIDef, "Tessar.Ini", Clients.get(), Quotes.get(), vmSelect, autoCase, {},
                                {}, {}, nullptr));
    EXPECT_TRUE(d2.Finish());
    EXPECT_EQ(chosen->FirstName(), "Dee");
    EXPECT_FALSE(autoCase);
}

TEST_F(ClientListFormTest, BrowseModeViewsThenUpdatesAClient) {
    bool autoCase = false;
    TFormDriver d;
    std::string group, street, rowBefore, rowAfter, groupAfter;
    bool readOnly = false;
    QImage shot;
    WhenListed(d, "Cy", [&](TFormDriver& fd) {
        TClientListForm* f = ActiveList();
        // The panel is opened first so its address fields can be read.
        f->ShowAddressPanel(true);
        group = FormControl<QGroupBox>(*f, "groupAddress")->title().toStdString();
        street = FormControl<QLineEdit>(*f, "txtStreet")->text().toStdString();
        // In the list both fields are read-only; the change is made through the client info form
        // that btnClient opens.
        readOnly = FormControl<QLineEdit>(*f, "txtStreet")->isReadOnly() &&
                   FormControl<TMaskEdit>(*f, "txtPhone")->isReadOnly();
        rowBefore = Cell(f->SelectedListItem(), 3).toStdString();
        shot = TFormDriver::Screenshot(f, "ClientListForm");
        fd.Click("btnClient");
    });
    // Handles the ClientInfoForm modal that btnClient opens.
    d.OnModal("ClientInfoForm", [](TFormDriver& fd) {
        auto* f = qobject_cast<TClientInfoForm*>(TFormDriver::ActiveModal());
        FormControl<TKVCEdit>(*f, "EdCity")->setText("Nashua");
        FormControl<TMaskEdit>(*f, "EdZip")->SetText("03060");
        // The social security number is entered as three masked parts, 123, 45 and 6789.
        FormControl<TMaskEdit>(*f, "EdSSN_1")->SetText("123");
        FormControl<TMaskEdit>(*f, "EdSSN_2")->SetText("45");
        FormControl<TMaskEdit>(*f, "EdSSN_3")->SetText("6789");
        fd.Click("btnOk");
    });
    // After the info form closes, this waits until the selected row's City cell reads Nashua,
    // which shows the list refreshed that row.
    d.When(
        "the list shows the change",
        [] { return ActiveList() && Cell(ActiveList()->SelectedListItem(), 3) == "Nashua"; },
        [&](TFormDriver& fd) {
            TClientListForm* f = ActiveList();
            rowAfter = Cell(f->SelectedListItem(), 3).toStdString();
            groupAfter = FormControl<QLineEdit>(*f, "txtCity")->text().toStdString();
            fd.Click("btnOk");
        });
    EXPECT_TRUE(ShowClientList(nullptr, UIDef, "Tessar.Ini", Clients.get(), Quotes.get(), vmBrowse, autoCase, {}, {},
                               {}, nullptr));
    EXPECT_TRUE(d.Finish());
    // "Carter & Sons" appears as "Carter && Sons" because Qt reads a single ampersand in a title
    // as a shortcut marker and shows a doubled one as a literal character.
    EXPECT_EQ(group, "Address Info for Cy Carter && Sons");  // the ampersand shows
    EXPECT_EQ(street, "1 Main St");
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(rowBefore, "Dover");
    EXPECT_EQ(rowAfter, "Nashua");
    EXPECT_EQ(groupAfter, "Nashua");
    EXPECT_FALSE(shot.isNull());
    // Each row starts with L for a live or D for a deleted record, followed by the requested
    // fields joined by bars.
    const std::vector<std::string> rows = DbfRows(Fx.QuotePath() + "Client.DBF", {"First", "City", "Zip"});
    EXPECT_NE(std::find(rows.begin(), rows.end(), "L|First=Cy|City=Nashua|Zip=03060"), rows.end())
        << ::testing::PrintToString(rows);
    // Neither viewing nor updating raised any message box.
    EXPECT_TRUE(Boxes.entries.empty());
    // The social security number reached the table only in its cipher.
    std::string ssn;
    // rfind at position 0 is a starts-with test; whatever follows the prefix is the stored SSN
    // field.
    for (const std::string& row : DbfRows(Fx.QuotePath() + "Client.DBF", {"First", "SSN"}))
        if (row.rfind("L|First=Cy|SSN=", 0) == 0) ssn = row.substr(std::string("L|First=Cy|SSN=").size());
    EXPECT_FALSE(ssn.empty());
    EXPECT_EQ(ssn.find("6789"), std::string::npos) << ssn;
    // The whole file is scanned as raw bytes, so neither the dashed nor the bare digits may appear
    // in any field.
    std::ifstream raw(Fx.QuotePath() + "Client.DBF", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("123-45-6789"), std::string::npos);
    EXPECT_EQ(bytes.find("123456789"), std::string::npos);
    // Cy has client id 2; loading through the access object gives back the plain nine digits,
    // without dashes.
    auto back = Clients->LoadClient(2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->SocialSecurity(), "123456789");
}

TEST_F(ClientListFormTest, DeleteIsOfferedOnlyWithoutQuotesAndRemovesTheRowAfterYes) {
    bool autoCase = false;
    TFormDriver d;
    bool offeredForAnn = true, menuForAnn = true, offeredForDee = false;
    int rowsBefore = 0, rowsAfter = 0;
    std::string count;
    // Ann has a saved quote, so both the button and the menu item are expected to be disabled.
    WhenListed(d, "Ann", [&](TFormDriver&) {
        TClientListForm* f = ActiveList();
        offeredForAnn = FormControl<QPushButton>(*f, "BtnDelete")->isEnabled();
        // mnuDelete is read only after the options menu has been popped for the selected row.
        f->popClientOptionsPopup();
        menuForAnn = FormControl<QAction>(*f, "mnuDelete")->isEnabled();
        // Asking anyway (a stale button) is refused without a question.
        f->DeleteSelectedClient();
    });
    WhenListed(d, "Dee", [&](TFormDriver& fd) {
        TClientListForm* f = ActiveList();
        offeredForDee = FormControl<QPushButton>(*f, "BtnDelete")->isEnabled();
        rowsBefore = f->RowCount();
        // The recording service answers the two confirmation questions in order: the first click
        // gets No and keeps the row, the second gets Yes.
        Boxes.answers = {false, true};
        fd.Click("BtnDelete");  // No: nothing happens
        fd.Click("BtnDelete");  // Yes
    });
    // rowsBefore is 3 here, so this waits until 2 rows remain.
    d.When(
        "the row went", [&] { return ActiveList() && ActiveList()->RowCount() == rowsBefore - 1; },
        [&](TFormDriver& fd) {
            rowsAfter = ActiveList()->RowCount();
            count = FormControl<QLabel>(*ActiveList(), "lblViewCount")->text().toStdString();
            fd.Click("btnOk");
        });
    ShowClientList(nullptr, UIDef, "Tessar.Ini", Clients.get(), Quotes.get(), vmBrowse, autoCase, {}, {}, {}, nullptr);
    EXPECT_TRUE(d.Finish());
    EXPECT_FALSE(offeredForAnn);
    EXPECT_FALSE(menuForAnn);
    EXPECT_TRUE(offeredForDee);
    EXPECT_EQ(rowsAfter, 2);
    // rfind at position 0 checks only that the label starts with this text; anything after it goes
    // unchecked.
    EXPECT_EQ(count.rfind("2 items in current view", 0), 0u) << count;
    std::vector<std::string> texts;
    for (const auto& e : Boxes.entries) texts.push_back(e.text);
    // Three entries, in order: the refusal for Ann, given without any question, then the same
    // question once for each of Dee's two clicks.
    EXPECT_EQ(texts, (std::vector<std::string>{"Ann Lee still has saved quotes; delete the quotes first.",
                                               "Delete Dee Fox from database?", "Delete Dee Fox from database?"}));
    // Only live records are listed, without the L prefix.
    EXPECT_EQ(LiveClients(), (std::vector<std::string>{"First=Ann|City=Concord", "First=Cy|City=Dover"}));
    // Dee's record stays in the file as its last row, marked deleted.
    EXPECT_EQ(DbfRows(Fx.QuotePath() + "Client.DBF", {"First"}).back(), "D|First=Dee");
}

TEST_F(ClientListFormTest, ARefusedDeleteIsReportedAndKeepsTheRow) {
    // Drops the fixture's client access so that only the refusing object, over the same folder,
    // works on the table.
    Clients.reset();
    auto refusing = std::make_unique<TRefusingClients>(Fx.DataPath(), Fx.QuotePath());
    bool autoCase = false;
    TFormDriver d;
    int rowsAfter = 0;
    std::string selected;
    WhenListed(d, "Dee", [&](TFormDriver& fd) {
        // Yes to the confirmation reaches TRefusingClients::Delete, which records the second
        // entry.
        Boxes.answers = {true};
        fd.Click("BtnDelete");
    });
    // Waits for the question and the error message, the two entries checked below.
    d.When(
        "the refusal was reported", [&] { return Boxes.entries.size() >= 2; },
        [&](TFormDriver& fd) {
            rowsAfter = ActiveList()->RowCount();
            selected = ActiveList()->SelectedClient() ? ActiveList()->SelectedClient()->FirstName() : "";
            fd.Click("btnOk");
        });
    ShowClientList(nullptr, UIDef, "Tessar.Ini", refusing.get(), Quotes.get(), vmBrowse, autoCase, {}, {}, {}, nullptr);
    EXPECT_TRUE(d.Finish());
    // All three rows remain and Dee is still selected after the refusal.
    EXPECT_EQ(rowsAfter, 3);
    EXPECT_EQ(selected, "Dee");
    ASSERT_EQ(Boxes.entries.size(), 2u);
    EXPECT_EQ(Boxes.entries[1].text, "Error on TClientDBAccess.Delete - (record locked)");
    EXPECT_EQ(LiveClients().size(), 3u);
}

TEST_F(ClientListFormTest, DisplayPanelAndNameOrder) {
    // The form is built without being shown, so GetItemText and the panel toggles are called
    // directly.
    auto form = MakeForm<TClientListForm>(nullptr, UIDef, "Client List Form", "", "", Clients.get(), Quotes.get());
    form->SetViewMode(vmBrowse);
    auto client = CreateRecord<TCustInfo>();
    client->SetFirstName("Ann");
    std::string text;
    form->GetItemText(client.get(), text);
    EXPECT_EQ(text.substr(0, text.find('\t')), "Ann");
    // In last-first order with only a first name, the text starts with the first name and has no
    // comma.
    form->Settings().SetNameAsLastFirst(true);
    form->GetItemText(client.get(), text);
    EXPECT_EQ(text.substr(0, text.find('\t')), "Ann");  // no last name: the first name alone
    client->SetFirstName("");
    client->SetLastName("Lee");
    // With only a last name, the text starts with Lee followed by a comma and a space.
    form->GetItemText(client.get(), text);
    EXPECT_EQ(text.substr(0, text.find('\t')), "Lee, ");
    // Ten tabs make eleven fields in each row's text, more than the four captioned columns.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 10);

    // Hiding the display panel appends the current name order to the button text; showing it again
    // drops that suffix.
    form->ShowDisplayPanel(false);
    EXPECT_EQ(FormControl<TAlignSpeedButton>(*form, "btnHideDisplay")->text().toStdString(),
              "Filter and Display Information -> (Last, First)");
    form->Settings().SetNameAsLastFirst(false);
    form->ShowDisplayPanel(false);
    EXPECT_EQ(FormControl<TAlignSpeedButton>(*form, "btnHideDisplay")->text().toStdString(),
              "Filter and Display Information -> (First Last)");
    form->ShowDisplayPanel(true);
    EXPECT_EQ(FormControl<TAlignSpeedButton>(*form, "btnHideDisplay")->text().toStdString(),
              "Filter and Display Information");
    // Hiding the address panel shrinks it to width 30 and sets its button to <<.
    form->ShowAddressPanel(false);
    EXPECT_EQ(FormControl<QWidget>(*form, "PanelAddress")->width(), 30);
    EXPECT_EQ(FormControl<TAlignSpeedButton>(*form, "btnHide")->text().toStdString(), "<<");
}
