// The client information form offscreen with a recording message service: the close check,
// masked numbers, automatic casing, the state picker, the clear-field question, attaching a
// saved client and cancelling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/MessageService.h"
#include "quoteui/clients/Selstate.h"
#include "quoteui/clients/fmClientInfo.h"
#include "tests/TempFolder.h"
#include "tests/support/FormDriver.h"

namespace {

// Builds a fresh client record that passes every close check, so each test can change one thing.
// The SSN is stored as nine digits without dashes, which the frame splits into parts of three, two
// and four. The prior address gets a street, city and state but no ZIP, so the prior ZIP field
// starts empty. There is no second contact, so its names and SSN parts start blank.
std::unique_ptr<TCustInfo> FilledClient() {
    auto c = CreateRecord<TCustInfo>();
    c->SetClientID(7);
    c->SetCustNum("A-1007");
    c->SetFirstName("Ann");
    c->SetLastName("Lee");
    c->SetDateOfBirth("04/05/1970");
    c->SetSocialSecurity("123456789");
    c->SetStreet("12 Elm St");
    c->SetAddress2("Apt 3");
    c->SetCity("Concord");
    c->SetState("NH");
    c->SetZip("03301");
    c->SetPhone("(603) 555-0100");
    c->SetMobile("(603) 555-0199");
    c->SetEmail("ann@example.com");
    c->SetPreferredContact(pcEmail);
    c->SetNotes("Prefers mornings");
    c->SetMoveInDate("06/01/2015");
    c->SetStreet_Prior("4 Oak Rd");
    c->SetCity_Prior("Keene");
    c->SetState_Prior("NH");
    return c;
}

// SetUp installs the recording service, so message boxes are recorded and answered from
// Boxes.answers instead of being shown. The key folder is only handed to the cipher by the SSN
// test.
class ClientInfoFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormTestApplication();
        SetMessageService(&Boxes);
    }
    // Removing the service keeps later code from recording into a Boxes object that is destroyed
    // with the fixture.
    void TearDown() override { SetMessageService(nullptr); }

    // Gives the message texts in the order they were shown, so a whole dialogue can be compared
    // with one vector.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& e : Boxes.entries) out.push_back(e.text);
        return out;
    }

    TRecordingMessageService Boxes;
    TTestTempFolder Keys{"clientinfo-keys"};
};

// Returns null while the active modal is some other form, such as the state picker, because
// qobject_cast fails on any other type.
TClientInfoForm* ActiveInfoForm() { return qobject_cast<TClientInfoForm*>(TFormDriver::ActiveModal()); }

// Waits until the client information form is the active window (focus moves only there),
// then runs Step on its basic frame.
void WhenActive(TFormDriver& d, std::function<void(TClientBasicFrame*)> Step) {
    d.When(
        "the client form is active",
        [] { return ActiveInfoForm() && QApplication::activeWindow() == ActiveInfoForm(); },
        [Step = std::move(Step)](TFormDriver&) {
            // The frame is looked up by object name on each run, so the step always gets the form
            // that is active now.
            Step(FormControl<TClientBasicFrame>(*ActiveInfoForm(), "frameClientBasic"));
        });
}

// Empties a field as the user does (select all, Delete) and leaves it for City, which runs
// the field's exit check.
void EmptyAndLeave(TClientBasicFrame* f, QLineEdit* Field) {
    Field->setFocus();
    Field->selectAll();
    // Delete on a full selection is what the user does; a plain clear() would not mark the field
    // as changed by typing.
    QTest::keyClick(Field, Qt::Key_Delete);
    FormControl<TKVCEdit>(*f, "EdCity")->setFocus();
}

}  // namespace

// Runs every case in one modal session. For each case it resets the frame, sets the required
// field, applies the change and clicks OK. It then expects exactly one box with the case's text,
// focus on the named control and a form that is still open.
TEST_F(ClientInfoFormTest, CloseCheckMessagesAndTheFieldTheyFocus) {
    auto client = FilledClient();
    // A second record, used only to reload the frame before each case, so a change made in one
    // case never carries into the next.
    auto base = FilledClient();
    struct TCase {
        const char* Name;
        // The name passed to SetRequiredFieldName; empty means no extra required field, and
        // "SocialSecurity", "Street" or "Zip" make that field required.
        std::string Required;
        std::function<void(TClientBasicFrame*)> Change;
        std::string Message;
        std::string Focus;
    };
    // The invalid message has two blanks after the contact word, while the required message has
    // one, as SSNMessage builds them.
    const std::string invalid1 = "Primary  SSN# is invalid; please enter the correct nine-digit SSN#.";
    const std::vector<TCase> cases = {
        {"no names", "",
         [](TClientBasicFrame* f) {
             // With both names empty only the first-name message is expected, so the first name is
             // checked before the last.
             FormControl<QLineEdit>(*f, "EdFirst")->clear();
             FormControl<QLineEdit>(*f, "EdLast")->clear();
         },
         "First Name cannot be blank", "EdFirst"},
        {"no last name", "", [](TClientBasicFrame* f) { FormControl<QLineEdit>(*f, "EdLast")->setText("  "); },
         "Last Name cannot be blank", "EdLast"},
        {"no first name", "", [](TClientBasicFrame* f) { FormControl<QLineEdit>(*f, "EdFirst")->clear(); },
         "First Name cannot be blank", "EdFirst"},
        {"second contact first name only", "",
         [](TClientBasicFrame* f) {
             // Giving one of the second contact's names makes the other one required.
             FormControl<QLineEdit>(*f, "EdCont2FName")->setText("Bo");
             FormControl<QLineEdit>(*f, "EdCont2LName")->clear();
         },
         "Secondary Last Name cannot be blank", "EdCont2LName"},
        {"second contact last name only", "",
         [](TClientBasicFrame* f) { FormControl<QLineEdit>(*f, "EdCont2LName")->setText("Lee"); },
         "Secondary First Name cannot be blank", "EdCont2FName"},
        {"short home phone", "",
         [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdPhone")->SetText("(781) 44 -    "); },
         "Phone number is invalid", "EdPhone"},
        {"short work phone", "", [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdWork")->SetText("603555"); },
         "Work Phone number is invalid", "EdWork"},
        {"short mobile", "", [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdMobile")->SetText("6"); },
         "Mobile Phone number is invalid", "EdMobile"},
        {"short fax", "", [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdFax")->SetText("603555010"); },
         "Fax is invalid", "EdFax"},
        {"bad e-mail", "", [](TClientBasicFrame* f) { FormControl<QLineEdit>(*f, "EdEmail")->setText("ann@"); },
         "Email is invalid", "EdEmail"},
        {"SSN middle part missing", "", [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdSSN_2")->Clear(); },
         invalid1, "EdSSN_2"},
        {"SSN first parts missing", "",
         [](TClientBasicFrame* f) {
             // The third part alone is given, so part one fails as required rather than invalid,
             // as CheckSSNParts decides.
             FormControl<TMaskEdit>(*f, "EdSSN_1")->Clear();
             FormControl<TMaskEdit>(*f, "EdSSN_2")->Clear();
         },
         "Primary SSN# is required; please enter the correct nine-digit SSN#.", "EdSSN_1"},
        {"SSN short first part", "", [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdSSN_1")->SetText("12"); },
         invalid1, "EdSSN_1"},
        {"SSN required and empty", "SocialSecurity",
         [](TClientBasicFrame* f) {
             // All three parts are empty while the SSN is required, so the required message
             // appears and focus goes to part one.
             for (TMaskEdit* p : {FormControl<TMaskEdit>(*f, "EdSSN_1"), FormControl<TMaskEdit>(*f, "EdSSN_2"),
                                  FormControl<TMaskEdit>(*f, "EdSSN_3")})
                 p->Clear();
         },
         "Primary SSN# is required; please enter the correct nine-digit SSN#.", "EdSSN_1"},
        {"second contact's SSN short", "",
         [](TClientBasicFrame* f) {
             // Both names are set so the name checks pass and the check reaches the second
             // contact's short first part.
             FormControl<QLineEdit>(*f, "EdCont2FName")->setText("Bo");
             FormControl<QLineEdit>(*f, "EdCont2LName")->setText("Lee");
             FormControl<TMaskEdit>(*f, "EdSSN2_1")->SetText("98");
         },
         "Secondary  SSN# is invalid; please enter the correct nine-digit SSN#.", "EdSSN2_1"},
        {"required street empty", "Street",
         [](TClientBasicFrame* f) { FormControl<TKVCEdit>(*f, "EdStreet")->clear(); },
         "Please enter the required information in the yellow fields", "EdStreet"},
        {"required ZIP empty", "Zip", [](TClientBasicFrame* f) { FormControl<TMaskEdit>(*f, "EdZip")->Clear(); },
         "Please enter the required information in the yellow fields", "EdZip"},
    };

    // The form is built directly rather than through ShowClientInfo, so the ShowModal result can
    // be checked.
    auto form = MakeForm<TClientInfoForm>(nullptr);
    form->SetClientInfo(client.get());
    TFormDriver d;
    std::vector<std::string> problems;
    bool firstColoured = false, lastColoured = false;
    d.OnModal("ClientInfoForm", [&](TFormDriver& fd) {
        TClientBasicFrame* f = FormControl<TClientBasicFrame>(*form, "frameClientBasic");
        // City is never coloured by these cases, so its base colour is the plain reference for
        // telling whether a field was highlighted.
        const QColor plain = FormControl<TKVCEdit>(*f, "EdCity")->palette().color(QPalette::Base);
        for (const TCase& c : cases) {
            f->SetClientInfo(*base);
            // Reloading from the base record undoes the previous case's change before the next one
            // is applied.
            f->DisplayClientInformation();
            // Resets the required field every time, so a case with no required field also clears
            // the last case's choice.
            form->SetRequiredFieldName(c.Required);
            c.Change(f);
            // Clearing the entries just before the click leaves only the boxes raised by this
            // close attempt.
            Boxes.entries.clear();
            FormControl<QPushButton>(*form, "btnOk")->click();
            // Any count other than one is reported as "<n boxes>", so a missing or extra box shows
            // up in problems.
            const std::string seen = Boxes.entries.size() == 1 ? Boxes.entries[0].text
                                                               : "<" + std::to_string(Boxes.entries.size()) + " boxes>";
            QWidget* focus = form->focusWidget();
            const std::string focused = focus ? focus->objectName().toStdString() : "<none>";
            // The form must still be visible, because a failed check refuses the close instead of
            // closing.
            if (seen != c.Message || focused != c.Focus || !form->isVisible())
                problems.push_back(std::string(c.Name) + ": " + seen + " / " + focused);
            // The colour is read only for the no-names case: both name fields are highlighted
            // there, even though only one message is shown.
            if (std::string(c.Name) == "no names") {
                firstColoured = FormControl<QLineEdit>(*f, "EdFirst")->palette().color(QPalette::Base) != plain;
                lastColoured = FormControl<QLineEdit>(*f, "EdLast")->palette().color(QPalette::Base) != plain;
            }
        }
        // Cancel ends the session, so ShowModal returns mrCancel.
        fd.Click("btnCancel");
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_TRUE(d.Finish());
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_TRUE(firstColoured);
    EXPECT_TRUE(lastColoured);
    // Nothing reached the caller's record.
    EXPECT_EQ(client->LastName(), "Lee");
    // Every OK was refused and the form was cancelled, so the caller's record keeps its values.
    EXPECT_EQ(client->SocialSecurity(), "123456789");
}

TEST_F(ClientInfoFormTest, SocialSecurityAndPhoneNumbers) {
    // The cipher needs a key folder to store the SSN; it is reset to empty at the end of the test.
    SetCryptogramKeyFolder(Keys.Path());
    auto client = FilledClient();
    bool autoCase = false;
    TFormDriver d;
    std::string shown1, shown2, shown3, frameDigits;
    bool label = false;
    d.OnModal("ClientInfoForm", [&](TFormDriver& fd) {
        TClientBasicFrame* f = FormControl<TClientBasicFrame>(*ActiveInfoForm(), "frameClientBasic");
        // The first five digits are masked, the last four readable.
        shown1 = FormControl<TMaskEdit>(*f, "EdSSN_1")->displayText().toStdString();
        shown2 = FormControl<TMaskEdit>(*f, "EdSSN_2")->displayText().toStdString();
        shown3 = FormControl<TMaskEdit>(*f, "EdSSN_3")->displayText().toStdString();
        // No required field is set, so the "not required" label must be visible next to the SSN
        // caption.
        label = FormControl<QLabel>(*f, "LblSSN_NotRequired")->isVisible() &&
                FormControl<QLabel>(*f, "LblSSN_NotRequired")->text() == "not required" &&
                FormControl<QLabel>(*f, "LblSSN")->text() == "SSN";
        // The second contact's number typed in and the home phone emptied; work phone typed.
        FormControl<QLineEdit>(*f, "EdCont2FName")->setText("Bo");
        FormControl<QLineEdit>(*f, "EdCont2LName")->setText("Lee");
        FormControl<TMaskEdit>(*f, "EdSSN2_1")->SetText("987");
        FormControl<TMaskEdit>(*f, "EdSSN2_2")->SetText("65");
        FormControl<TMaskEdit>(*f, "EdSSN2_3")->SetText("4321");
        // Clear empties the home phone without typing; it must be stored as an empty string, not
        // as its literals.
        FormControl<TMaskEdit>(*f, "EdPhone")->Clear();
        FormControl<TMaskEdit>(*f, "EdWork")->setFocus();
        FormControl<TMaskEdit>(*f, "EdWork")->setCursorPosition(0);
        // Typing ten digits from position 0 fills the phone mask, with the literals skipped.
        QTest::keyClicks(FormControl<TMaskEdit>(*f, "EdWork"), "6035550111");
        // Updating before OK exposes the frame's own record: the SSN parts are joined as plain
        // digits even though their display is masked.
        f->UpdateClientInformation();
        frameDigits = f->ClientInfo().SocialSecurity();
        fd.Click("btnOk");
    });
    // ShowClientInfo returns true on OK, and it writes the casing checkbox back into autoCase by
    // reference.
    ASSERT_TRUE(ShowClientInfo(client.get(), autoCase));
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(shown1, "XXX");
    EXPECT_EQ(shown2, "XX");
    EXPECT_EQ(shown3, "6789 ");  // the mask's trailing blank
    EXPECT_TRUE(label);
    EXPECT_EQ(frameDigits, "123456789");
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
    // The record keeps digits only; the table layer stores them through the cipher.
    EXPECT_EQ(client->SocialSecurity(), "123456789");
    EXPECT_EQ(client->SSNContact2(), "987654321");
    // The stored cipher text must not begin with the plain leading digits; it passes when they are
    // not found at all or are found later.
    EXPECT_NE(client->SocialSecurityEncrypted().find("123"), 0u);
    EXPECT_EQ(client->Phone(), "");  // an emptied phone is stored empty, not as its literals
    EXPECT_EQ(client->Work(), "(603) 555-0111");
    EXPECT_EQ(client->Mobile(), "(603) 555-0199");
    EXPECT_EQ(client->Zip(), "03301");
    SetCryptogramKeyFolder("");
}

TEST_F(ClientInfoFormTest, CasingStatesAndThePicker) {
    auto client = FilledClient();
    bool autoCase = true;
    TFormDriver d;
    std::string afterMa, afterPicker, street, last;
    bool pickerFocus = false;
    d.OnModal("ClientInfoForm", [&](TFormDriver& fd) {
        TClientBasicFrame* f = FormControl<TClientBasicFrame>(*ActiveInfoForm(), "frameClientBasic");
        // The lowercase code is expected back as upper case, as TypedStateCode gives for a known
        // code.
        FormControl<TComboEdit>(*f, "EdState")->clear();
        fd.Type("EdState", "ma");
        fd.Key("EdState", Qt::Key_Tab);
        FormControl<TKVCEdit>(*f, "EdStreet")->clear();
        // The expected street comes from ProperCaseName itself, so the test does not fix that
        // function's casing rule.
        fd.Type("EdStreet", "9 MAPLE avenue");
        fd.Key("EdStreet", Qt::Key_Tab);
        FormControl<QLineEdit>(*f, "EdLast")->clear();
        fd.Type("EdLast", "SMITH");
        fd.Key("EdLast", Qt::Key_Tab);
    });
    // The step waits until the last-name field has lost focus, so the Tab and its exit casing have
    // been handled.
    d.When(
        "the typed state is checked",
        [&] { return ActiveInfoForm() && !FormControl<QLineEdit>(*ActiveInfoForm(), "EdLast")->hasFocus(); },
        [&](TFormDriver& fd) {
            TClientBasicFrame* f = FormControl<TClientBasicFrame>(*ActiveInfoForm(), "frameClientBasic");
            afterMa = FormControl<TComboEdit>(*f, "EdState")->text().toStdString();
            street = FormControl<TKVCEdit>(*f, "EdStreet")->text().toStdString();
            last = FormControl<QLineEdit>(*f, "EdLast")->text().toStdString();
            FormControl<TComboEdit>(*f, "EdState_Prior")->clear();
            // An unknown code makes the field open the state picker when it is left.
            fd.Type("EdState_Prior", "ZZ");
            fd.Key("EdState_Prior", Qt::Key_Tab);
        });
    // An unknown code opens the picker.
    d.OnModal("SelectStateForm", [&](TFormDriver& fd) {
        auto* combo = fd.Find<QComboBox>("cboStates");
        // The entry is picked by its item data, the index StateIndex gives for the code, not by
        // its row.
        fd.Choose("cboStates", combo->findData(StateIndex("VT")));
        fd.Click("btnOk");
    });
    // The picker's choice lands once the picker has returned (the step may not run earlier).
    d.When(
        "the picked state is in the field",
        [] { return ActiveInfoForm() && FormControl<TComboEdit>(*ActiveInfoForm(), "EdState_Prior")->text() == "VT"; },
        [&](TFormDriver& fd) {
            TClientBasicFrame* f = FormControl<TClientBasicFrame>(*ActiveInfoForm(), "frameClientBasic");
            afterPicker = FormControl<TComboEdit>(*f, "EdState_Prior")->text().toStdString();
            // After the picker returns, focus goes back to the prior-state field with the chosen
            // code selected.
            pickerFocus = ActiveInfoForm()->focusWidget() == FormControl<TComboEdit>(*f, "EdState_Prior") &&
                          FormControl<TComboEdit>(*f, "EdState_Prior")->selectedText() == "VT";
            fd.Click("btnOk");
        });
    ASSERT_TRUE(ShowClientInfo(client.get(), autoCase));
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(afterMa, "MA");
    EXPECT_EQ(street, ProperCaseName("9 MAPLE avenue"));
    EXPECT_EQ(last, "Smith");
    EXPECT_EQ(afterPicker, "VT");
    EXPECT_TRUE(pickerFocus);
    // The typed code, the picked code and the recased name all reach the caller's record on OK.
    EXPECT_EQ(client->State(), "MA");
    EXPECT_EQ(client->State_Prior(), "VT");
    EXPECT_EQ(client->LastName(), "Smith");
    EXPECT_TRUE(autoCase);
}

// Three blocks share one Boxes object, so the entries are cleared and the answers reset in each
// block.
TEST_F(ClientInfoFormTest, ClearingAnEmptiedZipAndCancellingAfterwards) {
    // Yes to the question closes the form with the ZIP cleared.
    {
        auto client = FilledClient();
        bool autoCase = false;
        // The single answer is Yes to the clear question.
        Boxes.answers = {true};
        TFormDriver d;
        // No step clicks OK: answering Yes alone ends the session, and ShowClientInfo returns true
        // with the ZIP emptied.
        WhenActive(d, [&](TClientBasicFrame* f) { EmptyAndLeave(f, FormControl<TMaskEdit>(*f, "EdZip")); });
        EXPECT_TRUE(ShowClientInfo(client.get(), autoCase));
        EXPECT_TRUE(d.Finish());
        EXPECT_EQ(Texts(), (std::vector<std::string>{"Are you sure you want to clear Zip?"}));
        EXPECT_EQ(client->Zip(), "");
    }
    // The question answered Yes, the close check then refuses, and Cancel returns false.
    {
        Boxes.entries.clear();
        auto client = FilledClient();
        bool autoCase = false;
        Boxes.answers = {true};
        TFormDriver d;
        // The last name is emptied first, so the close after Yes is refused with the blank-name
        // message.
        WhenActive(d, [&](TClientBasicFrame* f) {
            FormControl<QLineEdit>(*f, "EdLast")->clear();
            EmptyAndLeave(f, FormControl<TMaskEdit>(*f, "EdMovingDate"));
        });
        // Waits for both boxes, the question and the refusal, before cancelling.
        d.When(
            "the close check refused", [&] { return Boxes.entries.size() >= 2; },
            [](TFormDriver& fd) { fd.Click("btnCancel"); });
        EXPECT_FALSE(ShowClientInfo(client.get(), autoCase));
        EXPECT_TRUE(d.Finish());
        EXPECT_EQ(Texts(), (std::vector<std::string>{"Are you sure you want to clear Move-In Date?",
                                                     "Last Name cannot be blank"}));
        EXPECT_EQ(client->LastName(), "Lee");
        // Cancel discards both changes, so the record keeps its last name and move-in date.
        EXPECT_EQ(client->MoveInDate(), "06/01/2015");
    }
    // No: the mask's message, and the field keeps the focus; a partly typed date is refused
    // without the question.
    {
        Boxes.entries.clear();
        auto client = FilledClient();
        bool autoCase = false;
        // The single answer is No to the clear question.
        Boxes.answers = {false};
        TFormDriver d;
        std::string focusAfterNo, focusAfterPartial;
        WhenActive(d, [&](TClientBasicFrame* f) {
            FormControl<TMaskEdit>(*f, "EdZip_Prior")->setFocus();
            FormControl<TMaskEdit>(*f, "EdZip_Prior")->setCursorPosition(0);
            // The prior ZIP starts empty, so typing a digit and erasing it is what makes the field
            // changed yet empty.
            QTest::keyClicks(FormControl<TMaskEdit>(*f, "EdZip_Prior"), "0");
            QTest::keyClick(FormControl<TMaskEdit>(*f, "EdZip_Prior"), Qt::Key_Backspace);
            // Leaving raises the question. Answering No brings up the mask's invalid-input
            // message, because the ZIP's first five positions are required, and the field keeps
            // the focus.
            FormControl<TKVCEdit>(*f, "EdCity")->setFocus();
        });
        d.When(
            "the answer No was handled", [&] { return Boxes.entries.size() >= 2; },
            [&](TFormDriver&) {
                TClientBasicFrame* f = FormControl<TClientBasicFrame>(*ActiveInfoForm(), "frameClientBasic");
                focusAfterNo =
                    QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "";
                // Esc puts back the value the field held when it was entered and clears the
                // modified flag, so the ZIP raises nothing more.
                QTest::keyClick(FormControl<TMaskEdit>(*f, "EdZip_Prior"), Qt::Key_Escape);  // abandons the change
                FormControl<TMaskEdit>(*f, "EdDOB")->setFocus();
                FormControl<TMaskEdit>(*f, "EdDOB")->setCursorPosition(6);
                // Position 6 is the first year digit, a required position, so deleting it leaves
                // an incomplete date that is refused with no question.
                QTest::keyClick(FormControl<TMaskEdit>(*f, "EdDOB"), Qt::Key_Delete);
                FormControl<TKVCEdit>(*f, "EdCity")->setFocus();
            });
        d.When(
            "the partial date was refused", [&] { return Boxes.entries.size() >= 3; },
            [&](TFormDriver& fd) {
                focusAfterPartial =
                    QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "";
                fd.Click("btnCancel");
            });
        EXPECT_FALSE(ShowClientInfo(client.get(), autoCase));
        EXPECT_TRUE(d.Finish());
        // The question comes once, then the mask message twice: once after No and once for the
        // partial date.
        EXPECT_EQ(Texts(), (std::vector<std::string>{"Are you sure you want to clear Zip?", kMaskInvalidInput,
                                                     kMaskInvalidInput}));
        EXPECT_EQ(focusAfterNo, "EdZip_Prior");
        EXPECT_EQ(focusAfterPartial, "EdDOB");
    }
}

TEST_F(ClientInfoFormTest, EscInTheFirstNameCancels) {
    auto client = FilledClient();
    bool autoCase = true;
    TFormDriver d;
    d.OnModal("ClientInfoForm", [&](TFormDriver& fd) {
        // The checkbox is unchecked before Esc to show that its state is written back to autoCase
        // even when the form is cancelled.
        FormControl<QCheckBox>(*ActiveInfoForm(), "chkAutoCase")->setChecked(false);
        fd.Type("EdFirst", "xyz");
        // Esc in a changed name field cancels the whole form without any message box.
        fd.Key("EdFirst", Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowClientInfo(client.get(), autoCase));
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(client->FirstName(), "Ann");
    EXPECT_FALSE(autoCase);  // the casing state comes back after Cancel too
    EXPECT_TRUE(Boxes.entries.empty());
}

TEST_F(ClientInfoFormTest, AttachingASavedClientToAnUnassignedQuote) {
    // A client ID of 0 opens the form read-only, with the customer field disabled and the assign
    // notice shown.
    auto client = CreateRecord<TCustInfo>();
    client->SetClientID(0);
    client->SetFirstName("Walk");
    client->SetLastName("In");
    auto saved = FilledClient();
    saved->SetClientID(42);
    bool autoCase = false;
    int calls = 0;
    TFormDriver d;
    bool readOnlyAtStart = false, noticeAtStart = false, editableAfter = false;
    std::string customer, notice, firstName;
    d.OnModal("ClientInfoForm", [&](TFormDriver& fd) {
        TClientInfoForm* f = ActiveInfoForm();
        readOnlyAtStart = FormControl<TClientBasicFrame>(*f, "frameClientBasic")->ReadOnly() &&
                          !FormControl<QLineEdit>(*f, "EdCustomer")->isEnabled();
        noticeAtStart = FormControl<QLabel>(*f, "lblAssignClient")->isVisible();
        // The button calls the callback given to ShowClientInfo, which fills the target record;
        // the step that follows waits for that call.
        fd.Click("btnSelectClient");
    });
    d.When(
        "a client was attached", [&] { return calls == 1; },
        [&](TFormDriver& fd) {
            TClientInfoForm* f = ActiveInfoForm();
            editableAfter = !FormControl<TClientBasicFrame>(*f, "frameClientBasic")->ReadOnly() &&
                            FormControl<QLineEdit>(*f, "EdCustomer")->isEnabled() &&
                            FormControl<QLineEdit>(*f, "EdFirst")->isEnabled();
            customer = FormControl<QLineEdit>(*f, "EdCustomer")->text().toStdString();
            notice = FormControl<QLabel>(*f, "lblAssignClient")->text().toStdString();
            firstName = FormControl<QLineEdit>(*f, "EdFirst")->text().toStdString();
            fd.Click("btnOk");
        });
    // The callback copies the saved client into the target and returns true; calls counts how
    // often it ran.
    const bool ok = ShowClientInfo(client.get(), autoCase, [&](TCustInfo* target) {
        ++calls;
        target->Assign(*saved);
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(d.Finish());
    EXPECT_TRUE(readOnlyAtStart);
    EXPECT_TRUE(noticeAtStart);
    EXPECT_TRUE(editableAfter);
    EXPECT_EQ(customer, "A-1007");
    // After attaching, the notice tells the user that OK makes the assignment take effect, and the
    // frame becomes editable with the saved client's values.
    EXPECT_EQ(notice, "This quote is now assigned to the client below.  Click OK to make the change active.");
    EXPECT_EQ(firstName, "Ann");
    // On OK the caller's record carries the saved client's ID, names and customer number.
    EXPECT_EQ(client->ClientID(), 42);
    EXPECT_EQ(client->FirstName(), "Ann");
    EXPECT_EQ(client->CustNum(), "A-1007");
}

TEST_F(ClientInfoFormTest, Screenshot) {
    auto client = FilledClient();
    client->SetCont2FName("Bo");
    client->SetCont2LName("Lee");
    client->SetSSNContact2("987654321");
    client->SetDOBContact2("09/10/1972");
    client->SetWork("(603) 555-0150");
    client->SetFax("(603) 555-0160");
    bool autoCase = true;
    TFormDriver d;
    QImage shot;
    std::vector<std::string> order;
    d.OnModal("ClientInfoForm", [&](TFormDriver& fd) {
        QWidget* w = TFormDriver::ActiveModal();
        // The form is captured as it first appears; its size is fixed by the expectation below.
        shot = TFormDriver::Screenshot(w, "ClientInfoForm");
        // The tab order from the first name on.
        QWidget* at = FormControl<QLineEdit>(*ActiveInfoForm(), "EdFirst");
        // Collects up to 14 controls in focus-chain order, skipping any widget whose focus policy
        // lacks Tab focus.
        for (int i = 0; i < 14 && at; ++i) {
            order.push_back(at->objectName().toStdString());
            at = at->nextInFocusChain();
            while (at && (at->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) at = at->nextInFocusChain();
        }
        fd.Click("btnCancel");
    });
    // The result is not checked, because the session ends with Cancel.
    ShowClientInfo(client.get(), autoCase);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(shot.size(), QSize(910, 584));
    // Tabbing goes through the first contact, then the second, then into the address.
    EXPECT_EQ(order, (std::vector<std::string>{"EdFirst", "EdLast", "EdDOB", "EdSSN_1", "EdSSN_2", "EdSSN_3",
                                               "EdCont2FName", "EdCont2LName", "EdDOB2", "EdSSN2_1", "EdSSN2_2",
                                               "EdSSN2_3", "EdStreet", "EdAddress2"}));
}
