/*
 * Runs the client information dialog around one TClientBasicFrame. The constructor builds the
 * Client tab and the bottom row, sets the tab order, wires the buttons, adds proper-casing on exit
 * to the four name fields, filters keys of the name, state and ZIP fields, and routes the frame's
 * mask errors to MaskFieldError. FormShow copies the caller's record into the frame and makes the
 * frame read-only for a record with ClientID 0. OK, or a confirmed clear of a masked field, runs
 * PrepareOk and sets mrOk. FormCloseQuery then validates the fields and only on success copies the
 * frame's record back into the caller's. ShowClientInfo wraps this for callers.
 */
#include "quoteui/clients/fmClientInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "foundation/WinUIGen.h"
#include "quoteui/controls/kvyBlinkerU.h"

namespace {

const QColor kTabStripColor(170, 189, 240);
const QColor kTabOnColor(0, 0, 128);

// Whitespace-only text counts as blank, so "   " in a name field fails the name checks.
bool Blank(const QLineEdit* Field) { return Trim(FieldText(Field)).empty(); }

}  // namespace

TClientInfoForm::TClientInfoForm(QWidget* Owner) : TkvyForm(Owner) {
    setObjectName("ClientInfoForm");
    setWindowTitle("Client Information");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(910, 584);

    TabStrip = new QTabWidget(this);
    TabStrip->setObjectName("TabStrip");
    SetWidgetColor(TabStrip, kTabStripColor);
    PnlClient = new QWidget;
    PnlClient->setObjectName("PnlClient");
    TabStrip->addTab(PnlClient, "Client");

    btnSelectClient = new QPushButton(" &Attach This Quote To a Previously Saved Client", PnlClient);
    btnSelectClient->setObjectName("btnSelectClient");
    btnSelectClient->setToolTip("Click here to assign this quote to a client previously saved in the database.");
    lblAssignClient = new QLabel(
        "This quote is NOT assigned to a client.  Click the button to the left to select a client for this quote.",
        PnlClient);
    lblAssignClient->setObjectName("lblAssignClient");
    lblAssignClient->setWordWrap(true);
    lblAssignClient->hide();
    EdCustomer = new QLineEdit(PnlClient);
    EdCustomer->setObjectName("EdCustomer");
    EdCustomer->setMaxLength(15);
    EdCustomer->setFixedWidth(140);
    EdCustomer->setToolTip("Enter customer number that was assigned by your office");
    auto* customerLabel = new QLabel("Customer Number", PnlClient);
    customerLabel->setBuddy(EdCustomer);
    frameClientBasic = new TClientBasicFrame(PnlClient);
    // This form marks the SSN as not required; SetVisibilitySSN later toggles this label against
    // the SSN caption.
    NamedControl<QLabel>(frameClientBasic, "LblSSN_NotRequired")->setText("not required");

    auto* head = new QHBoxLayout;
    head->addWidget(btnSelectClient);
    head->addWidget(lblAssignClient, 1);
    head->addStretch(0);
    head->addWidget(customerLabel);
    head->addWidget(EdCustomer);
    auto* page = new QVBoxLayout(PnlClient);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);
    page->addLayout(head);
    page->addWidget(frameClientBasic, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    chkAutoCase = new QCheckBox("Automatic Casing", pnlBottom);
    chkAutoCase->setObjectName("chkAutoCase");
    btnOk = new QPushButton("&OK", pnlBottom);
    btnOk->setObjectName("btnOk");
    btnCancel = new QPushButton("Cancel", pnlBottom);
    btnCancel->setObjectName("btnCancel");
    // None of these buttons becomes the dialog's default on focus, so Enter stays with the fields
    // and their key handling in eventFilter.
    for (QPushButton* b : {btnOk, btnCancel, btnSelectClient}) b->setAutoDefault(false);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 4, 8, 4);
    bottom->addWidget(chkAutoCase);
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->addWidget(TabStrip, 1);
    top->addWidget(pnlBottom);

    // The natural order: the attach button, the customer number, the frame, then the bottom row.
    setTabOrder(btnSelectClient, EdCustomer);
    // Ties the customer number to the frame's first field and the frame's last control to the
    // check box, so Tab runs through the frame in its own order.
    setTabOrder(EdCustomer, NamedControl<QLineEdit>(frameClientBasic, "EdFirst"));
    setTabOrder(NamedControl<QPlainTextEdit>(frameClientBasic, "memComment"), chkAutoCase);
    setTabOrder(chkAutoCase, btnOk);
    setTabOrder(btnOk, btnCancel);

    Connect(btnOk, &QPushButton::clicked, [this] { btnOkClick(); });
    Connect(btnCancel, &QPushButton::clicked, [this] { btnCancelClick(); });
    Connect(btnSelectClient, &QPushButton::clicked, [this] { btnSelectClientClick(); });
    Connect(chkAutoCase, &QCheckBox::toggled, [this](bool on) { frameClientBasic->SetAutoCase(on); });
    // A clicked tab is made current and its title coloured through TabOn.
    Connect(TabStrip->tabBar(), &QTabBar::tabBarClicked, [this](int tab) {
        TabStrip->setCurrentIndex(tab);
        TabOn(tab);
    });

    TClientBasicFrame* f = frameClientBasic;
    for (QLineEdit* e : {NamedControl<QLineEdit>(f, "EdFirst"), NamedControl<QLineEdit>(f, "EdLast"),
                         NamedControl<QLineEdit>(f, "EdCont2FName"), NamedControl<QLineEdit>(f, "EdCont2LName")})
        f->OnExit(e, [f, e] {
            if (!f->AutoCase()) return;
            const bool modified = e->isModified();
            const QString cased = QString::fromStdString(ProperCaseName(e->text().toStdString()));
            if (cased != e->text()) e->setText(cased);
            e->setModified(modified);
        });
    // The form filters key presses of these six fields; eventFilter decides what each key does.
    for (QWidget* w : {NamedControl<QWidget>(f, "EdFirst"), NamedControl<QWidget>(f, "EdLast"),
                       NamedControl<QWidget>(f, "EdState"), NamedControl<QWidget>(f, "EdState_Prior"),
                       NamedControl<QWidget>(f, "EdZip"), NamedControl<QWidget>(f, "EdZip_Prior")})
        w->installEventFilter(this);
    // The frame's own mask-error handling is replaced by the form's, which can offer to clear some
    // fields.
    f->OnMaskError = [this](TMaskEdit* e) { MaskFieldError(e); };
}

// Drops any caller record and select callback, so SetClientInfo and SetSelectClientData only take
// effect when they are called after this.
void TClientInfoForm::FormCreate() {
    FClientInfo = nullptr;
    FSelectClientDataToUse = nullptr;
    frameClientBasic->ClearAddress();
    SetWidgetColor(this, kFormColor);
    SetWidgetColor(PnlClient, kFormColor);
    FClearMaskClosed = false;
}

// By default the frame's own record. A subclass may return another record, which the select
// callback fills and FormCloseQuery updates with AssignClientData.
TCustInfo* TClientInfoForm::ClientToAttach() { return &frameClientBasic->ClientInfo(); }

// The whole bar's font is set to not bold, and then only this tab's title gets the highlight
// colour.
void TClientInfoForm::TabOn(int Tab) {
    QFont font = TabStrip->tabBar()->font();
    font.setBold(false);
    TabStrip->tabBar()->setFont(font);
    TabStrip->tabBar()->setTabTextColor(Tab, kTabOnColor);
}

// A tab has no border colour of its own here: the inactive tab keeps the style's usual text
// colour, so its title stays readable on the light tab strip.
void TClientInfoForm::TabOff(int Tab) { TabStrip->tabBar()->setTabTextColor(Tab, QColor()); }

bool TClientInfoForm::AutoCase() const { return chkAutoCase->isChecked(); }

void TClientInfoForm::SetAutoCase(bool Value) { chkAutoCase->setChecked(Value); }

// With bShow true the long "Social Security" caption shows and the "not required" note hides;
// false gives "SSN" plus the note.
void TClientInfoForm::SetVisibilitySSN(bool bShow) {
    NamedControl<QLabel>(frameClientBasic, "LblSSN_NotRequired")->setVisible(!bShow);
    NamedControl<QLabel>(frameClientBasic, "LblSSN")->setText(bShow ? "Social Security" : "SSN");
}

// Order matters here: the caller's record must be in the frame before the read-only and display
// decisions. Without a caller record the frame stays editable and keeps what FormCreate left in
// it.
void TClientInfoForm::FormShow() {
    SetVisibilitySSN(false);
    TClientBasicFrame* f = frameClientBasic;
    if (FClientInfo) f->SetClientInfo(*FClientInfo);
    btnSelectClient->setVisible(static_cast<bool>(FSelectClientDataToUse));
    // Only a record that exists and has ClientID 0 counts as unassigned; that shows the attach
    // hint, makes the frame read-only and disables the customer number.
    const bool unassigned = FClientInfo && FClientInfo->ClientID() == 0;
    lblAssignClient->setVisible(unassigned);
    f->SetReadOnly(unassigned);
    EdCustomer->setEnabled(!f->ReadOnly());
    f->SetAutoCase(chkAutoCase->isChecked());
    TabOn(TabStrip->indexOf(PnlClient));
    // Only a saved client (nonzero ID) is displayed, so a record with ID 0 is copied into the
    // frame but not shown in its fields.
    if (FClientInfo && FClientInfo->ClientID() != 0) {
        f->DisplayClientInformation();
        EdCustomer->setText(QString::fromStdString(FClientInfo->CustNum()));
    }
    // A read-only frame gets no initial focus in its first field.
    if (!f->ReadOnly()) NamedControl<QLineEdit>(f, "EdFirst")->setFocus();
}

// In the ZIP fields every Enter is consumed, and it reaches FieldKeyDown only when the mask
// accepts the input; their other keys go straight to the base filter. In the other watched fields,
// Escape in EdFirst cancels the form. Every other key is passed to FieldKeyDown and is still not
// consumed.
bool TClientInfoForm::eventFilter(QObject* Watched, QEvent* E) {
    if (E->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(E);
        auto* w = static_cast<QWidget*>(Watched);
        TClientBasicFrame* f = frameClientBasic;
        if (Watched == NamedControl<TMaskEdit>(f, "EdZip") || Watched == NamedControl<TMaskEdit>(f, "EdZip_Prior")) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter goes on only with input the mask takes.
                if (static_cast<TMaskEdit*>(w)->Validate())
                    RunGuarded([&] { FieldKeyDown(w, key->key(), key->modifiers()); });
                return true;
            }
        } else {
            if (Watched == NamedControl<QLineEdit>(f, "EdFirst") && key->key() == Qt::Key_Escape) {
                RunGuarded([&] { btnCancelClick(); });
                return true;
            }
            RunGuarded([&] { FieldKeyDown(w, key->key(), key->modifiers()); });
        }
    }
    return TkvyForm::eventFilter(Watched, E);
}

// Only ZIP, prior ZIP, secondary date of birth and move-in date get the clear question. Any other
// field, a field that is only partly typed, or a No answer falls to the generic invalid-input
// message with the focus put back.
void TClientInfoForm::MaskFieldError(TMaskEdit* Field) {
    TClientBasicFrame* f = frameClientBasic;
    std::string question;
    if (Field == NamedControl<TMaskEdit>(f, "EdZip") || Field == NamedControl<TMaskEdit>(f, "EdZip_Prior"))
        question = "Are you sure you want to clear Zip?";
    else if (Field == NamedControl<TMaskEdit>(f, "EdDOB2"))
        question = "Are you sure you want to clear Secondary Date of Birth?";
    else if (Field == NamedControl<TMaskEdit>(f, "EdMovingDate"))
        question = "Are you sure you want to clear Move-In Date?";
    // Only a field emptied by the user is offered to be cleared.
    if (!question.empty() && Field->Text() == Field->EmptyText()) {
        // Yes clears the field and closes through the same path as OK (PrepareOk and then mrOk),
        // so FormCloseQuery still checks the record. ClearMaskClosed records this route.
        if (ConfirmYesNo(question)) {
            Field->Clear();
            FClearMaskClosed = true;
            PrepareOk();
            SetModalResult(mrOk);
            return;
        }
    }
    ShowInfoMessage(kMaskInvalidInput);
    Field->setFocus();
}

// A preferred contact that names Email with a blank email, or Phone with an untouched phone mask,
// is unchecked (index -1) before closing. Example: Phone is chosen and the phone field shows only
// its empty text, so no contact stays selected.
void TClientInfoForm::PrepareOk() {
    TClientBasicFrame* f = frameClientBasic;
    TRadioGroup* contact = NamedControl<TRadioGroup>(f, "RgpPreferredContact");
    TMaskEdit* phone = NamedControl<TMaskEdit>(f, "EdPhone");
    const QString preferred = contact->ItemText(contact->ItemIndex());
    if ((preferred == "Email" && Trim(NamedControl<QLineEdit>(f, "EdEmail")->text().toStdString()).empty()) ||
        (preferred == "Phone" && phone->Text() == phone->EmptyText()))
        contact->SetItemIndex(-1);
    // Resets any earlier cancel, so the OK path is not reported as cancelled by ShowClientInfo.
    FCanceled = false;
}

void TClientInfoForm::btnOkClick() {
    PrepareOk();
    SetModalResult(mrOk);
}

// Both cancel routes, this button and reject for Esc or the close box, set FCanceled.
// ShowClientInfo then answers false even if a later result reads mrOk.
void TClientInfoForm::btnCancelClick() {
    FCanceled = true;
    SetModalResult(mrCancel);
}

void TClientInfoForm::reject() {
    FCanceled = true;
    TkvyForm::reject();
}

// Always returns false, so a check in FormCloseQuery can return Fail(...) to keep the form open.
// The blinker runs only when one was set, and Select selects the text only for line edits.
bool TClientInfoForm::Fail(const std::string& Message, QWidget* Field, bool Color, bool Select) {
    if (Color) SetFieldColor(Field, kRequiredFieldColor);
    ShowInfoMessage(Message);
    if (FKvyBlinker) FKvyBlinker->BlinkField(Field);
    Field->setFocus();
    if (Select)
        if (auto* e = qobject_cast<QLineEdit*>(Field)) e->selectAll();
    return false;
}

// CheckSSNParts reports the failing part as 0, 1 or 2, or a negative value when all pass. That
// index picks P1, P2 or P3 to focus, with its text selected.
bool TClientInfoForm::CheckSSN(const std::string& Kind, TMaskEdit* P1, TMaskEdit* P2, TMaskEdit* P3, bool Required) {
    const TSSNCheck check = CheckSSNParts(P1->Text(), P2->Text(), P3->Text(), Required);
    if (check.FailedPart < 0) return true;
    TMaskEdit* part = check.FailedPart == 0 ? P1 : check.FailedPart == 1 ? P2 : P3;
    return Fail(SSNMessage(Kind, check.Required), part, false, true);
}

bool TClientInfoForm::FormCloseQuery() {
    // Cancel, or any close without mrOk, passes with no checks and nothing copied back.
    if (FCanceled || ModalResult() != mrOk) return true;
    TClientBasicFrame* f = frameClientBasic;
    // A read-only frame shows a client that cannot be edited here: nothing to check or copy.
    if (f->ReadOnly()) return true;

    // The name checks are skipped for a cloud client; the secondary-name and later checks still
    // run.
    if (!FCloud) {
        QLineEdit* first = NamedControl<QLineEdit>(f, "EdFirst");
        QLineEdit* last = NamedControl<QLineEdit>(f, "EdLast");
        // With last name blank the last field is always coloured. If the first name is filled, the
        // last field gets the message and focus. If both are blank, the first field is also
        // coloured and gets the focus with the first-name message.
        if (Blank(last)) {
            SetFieldColor(last, kRequiredFieldColor);
            if (!Blank(first)) return Fail("Last Name cannot be blank", last, false);
            return Fail("First Name cannot be blank", first, true);
        }
        if (Blank(first)) return Fail("First Name cannot be blank", first, true);
    }
    QLineEdit* secondFirstEdit = NamedControl<QLineEdit>(f, "EdCont2FName");
    QLineEdit* secondLastEdit = NamedControl<QLineEdit>(f, "EdCont2LName");
    const bool secondFirst = !Blank(secondFirstEdit);
    const bool secondLast = !Blank(secondLastEdit);
    // Secondary names must be both filled or both blank; whichever is missing gets the message.
    if (secondLast && !secondFirst) return Fail("Secondary First Name cannot be blank", secondFirstEdit, false);
    if (secondFirst && !secondLast) return Fail("Secondary Last Name cannot be blank", secondLastEdit, true);

    const std::pair<TMaskEdit*, const char*> numbers[] = {
        {NamedControl<TMaskEdit>(f, "EdPhone"), "Phone number is invalid"},
        {NamedControl<TMaskEdit>(f, "EdWork"), "Work Phone number is invalid"},
        {NamedControl<TMaskEdit>(f, "EdMobile"), "Mobile Phone number is invalid"},
        {NamedControl<TMaskEdit>(f, "EdFax"), "Fax is invalid"}};
    // Phones are checked in the listed order, and the first invalid one stops the close.
    for (const auto& [field, message] : numbers)
        if (!PhoneNumberValid(field->Text())) return Fail(message, field, false);

    QLineEdit* emailEdit = NamedControl<QLineEdit>(f, "EdEmail");
    const std::string email = Trim(emailEdit->text().toStdString());
    // An empty email passes; only a non-empty one must be a valid address.
    if (!email.empty() && !IsValidEmail(email)) return Fail("Email is invalid", emailEdit, false);

    // The primary SSN is required when the required-field name contains "SocialSecurity". The
    // secondary SSN is checked only when a secondary name was given, and is required under
    // "SSNContact2".
    if (!CheckSSN("Primary", NamedControl<TMaskEdit>(f, "EdSSN_1"), NamedControl<TMaskEdit>(f, "EdSSN_2"),
                  NamedControl<TMaskEdit>(f, "EdSSN_3"), ContainsStr(FRequiredFieldName, "SocialSecurity")))
        return false;
    if ((secondFirst || secondLast) &&
        !CheckSSN("Secondary", NamedControl<TMaskEdit>(f, "EdSSN2_1"), NamedControl<TMaskEdit>(f, "EdSSN2_2"),
                  NamedControl<TMaskEdit>(f, "EdSSN2_3"), ContainsStr(FRequiredFieldName, "SSNContact2")))
        return false;

    // RequiredFieldControl gives the frame control to check, or empty for none. A control that is
    // missing, or is a combo edit, is not checked here.
    const std::string controlName = RequiredFieldControl(FRequiredFieldName);
    if (!controlName.empty()) {
        auto* field = f->findChild<QLineEdit*>(QString::fromStdString(controlName));
        if (field && !qobject_cast<TComboEdit*>(field)) {
            auto* mask = qobject_cast<TMaskEdit*>(field);
            // A masked field with nothing typed holds only its literals.
            const bool empty = mask ? Trim(mask->Text()) == Trim(mask->EmptyText()) : Blank(field);
            if (empty) return Fail("Please enter the required information in the yellow fields", field, false);
        }
    }

    // Runs only after every check passed. It moves the frame's fields into its record, adds the
    // customer number, then updates the attach record if it is a different one, and last the
    // caller's record. A failed check leaves the caller's record untouched.
    f->UpdateClientInformation();
    f->ClientInfo().SetCustNum(EdCustomer->text().toStdString());
    TCustInfo* attach = ClientToAttach();
    if (attach != &f->ClientInfo()) attach->AssignClientData(f->ClientInfo());
    if (FClientInfo) FClientInfo->Assign(*attach);
    return true;
}

// A cloud client sets the attach flag and closes as with OK. Otherwise the callback fills
// ClientToAttach, and a false answer changes nothing.
void TClientInfoForm::btnSelectClientClick() {
    if (FCloud) {
        FAttach = true;
        btnOkClick();
        return;
    }
    if (!FSelectClientDataToUse) return;
    TCustInfo* chosen = ClientToAttach();
    if (!FSelectClientDataToUse(chosen)) return;
    TClientBasicFrame* f = frameClientBasic;
    // For a quote that was unassigned, picking a saved client (positive ID) makes the frame
    // editable and fills the customer number.
    if (!lblAssignClient->isHidden() && chosen->ClientID() > 0) {
        lblAssignClient->setText(
            "This quote is now assigned to the client below.  Click OK to make the change active.");
        f->SetReadOnly(false);
        EdCustomer->setText(QString::fromStdString(chosen->CustNum()));
        EdCustomer->setEnabled(!f->ReadOnly());
    }
    // With the default ClientToAttach the chosen record is the frame's own, so the IDs match and
    // nothing is copied. Only a subclass's separate record is copied in.
    if (f->ClientInfo().ClientID() != chosen->ClientID()) f->SetClientInfo(*chosen);
    ClientAttached();
    f->DisplayClientInformation();
}

// The form lives in an inner scope, so it is destroyed before the pending events are processed.
// The answer needs mrOk and no cancel. AutoCase is read back whether or not the user confirmed.
bool ShowClientInfo(TCustInfo* oClient, bool& AutoCase, TSelectClientDataProc SelectClientData) {
    bool result = false;
    {
        auto form = MakeForm<TClientInfoForm>(QApplication::activeWindow());
        form->SetClientInfo(oClient);
        form->SetSelectClientData(std::move(SelectClientData));
        form->SetAutoCase(AutoCase);
        const int modal = form->ShowModal();
        // A field cleared through the question closes the form with OK once the record
        // passes its checks; Cancel afterwards still cancels.
        result = modal == mrOk && !form->Canceled();
        AutoCase = form->AutoCase();
    }
    QApplication::processEvents();
    return result;
}
