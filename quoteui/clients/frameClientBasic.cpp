/*
 * Builds the client information frame as six group boxes on a two-column grid: insured, second
 * contact, current address, prior address, phones with e-mail and preferred contact, and a
 * comment. DisplayClientInformation copies one TCustInfo into the controls with FDisplayingData
 * raised, which the second contact's first-name handler tests so that filling never copies a last
 * name. UpdateClientInformation writes the controls back, and ClearAddress empties record and
 * controls. Handlers run as fields are entered or left; date and e-mail problems are reported
 * through Later.
 */
#include "quoteui/clients/frameClientBasic.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>

#include <string>

#include "foundation/GenRoutines.h"
#include "foundation/WinUIGen.h"
#include "quoteui/controls/KVCEdit.h"

namespace {

QLabel* Caption(const QString& Text, QWidget* Buddy, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    l->setBuddy(Buddy);
    return l;
}

QLineEdit* NamedEdit(QWidget* Parent, const char* Name, int MaxLength, const char* Hint) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Name);
    e->setMaxLength(MaxLength);
    if (Hint) e->setToolTip(Hint);
    return e;
}

// The cue text is both the empty field's banner and its tooltip; these edits are capped at 40
// characters.
TKVCEdit* CueEdit(QWidget* Parent, const char* Name, const char* Cue) {
    auto* e = new TKVCEdit(Parent);
    e->setObjectName(Name);
    e->setMaxLength(40);
    e->SetCueBannerText(Cue);
    e->SetCueBannerActive(true);
    e->setToolTip(Cue);
    return e;
}

TMaskEdit* MaskEdit(QWidget* Parent, const char* Name, const char* Mask, int Width) {
    auto* e = new TMaskEdit(Mask, Parent);
    e->setObjectName(Name);
    e->setFixedWidth(Width);
    return e;
}

// Two characters at a fixed width of 64.
TComboEdit* StateEdit(QWidget* Parent, const char* Name) {
    auto* e = new TComboEdit(Parent);
    e->setObjectName(Name);
    e->setMaxLength(2);
    e->setFixedWidth(64);
    return e;
}

// The three parts of a social security number with "-" between them.
QWidget* SSNRow(QWidget* Parent, TMaskEdit*& P1, TMaskEdit*& P2, TMaskEdit*& P3, const char* N1, const char* N2,
                const char* N3, QLabel* Trailer) {
    // The three parts get fixed widths 44, 36 and 56, and the stretch at the end keeps them packed
    // on the left.
    auto* row = new QWidget(Parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(3);
    P1 = MaskEdit(row, N1, kMaskSSN1, 44);
    P2 = MaskEdit(row, N2, kMaskSSN2, 36);
    P3 = MaskEdit(row, N3, kMaskSSN3, 56);
    h->addWidget(P1);
    h->addWidget(new QLabel("-", row));
    h->addWidget(P2);
    h->addWidget(new QLabel("-", row));
    h->addWidget(P3);
    // A trailer created without a parent gets the row as its parent here, so the row owns it.
    if (Trailer) {
        Trailer->setParent(row);
        h->addWidget(Trailer);
    }
    h->addStretch(1);
    return row;
}

// Grid returns the group's own layout, so the caller's next addWidget calls land in this group.
QGroupBox* Group(const char* Title, QWidget* Parent, QGridLayout*& Grid) {
    auto* g = new QGroupBox(Title, Parent);
    Grid = new QGridLayout(g);
    Grid->setContentsMargins(8, 6, 8, 6);
    Grid->setHorizontalSpacing(6);
    Grid->setVerticalSpacing(5);
    return g;
}

// The street, second line, city, state and zip edits of an address group, named with Suffix
// after their field, in the first three rows of the group's grid.
void AddressEdits(QGroupBox* Box, QGridLayout* g, const std::string& Suffix, TKVCEdit*& Street, QLineEdit*& Address2,
                  TKVCEdit*& City, TComboEdit*& State, TMaskEdit*& Zip) {
    // Object names carry Suffix, so the current and prior groups get distinct names such as
    // "EdStreet" and "EdStreet_Prior".
    Street = CueEdit(Box, ("EdStreet" + Suffix).c_str(), "Enter street address");
    Address2 = NamedEdit(Box, ("EdAddress2" + Suffix).c_str(), 40, nullptr);
    City = CueEdit(Box, ("EdCity" + Suffix).c_str(), "Enter city");
    State = StateEdit(Box, ("EdState" + Suffix).c_str());
    Zip = MaskEdit(Box, ("EdZip" + Suffix).c_str(), kMaskZip, 96);
    Zip->setToolTip("Enter Zip Code");
    // Each edit sits right of its caption; street and second line span the group's width.
    const struct {
        const char* Caption;
        QWidget* Edit;
        int Row, Column, ColumnSpan;
    } cells[] = {{"Street", Street, 0, 0, 5},
                 {"Address 2", Address2, 1, 0, 5},
                 {"City", City, 2, 0, 1},
                 {"State", State, 2, 2, 1},
                 {"Zip", Zip, 2, 4, 1}};
    // Each caption goes in its Column and its edit one column to the right. For example, State has
    // its caption at row 2, column 2 and its edit at column 3; Zip uses columns 4 and 5; Street
    // starts at column 1 and spans five columns, up to column 5.
    for (const auto& c : cells) {
        g->addWidget(Caption(c.Caption, c.Edit, Box), c.Row, c.Column);
        g->addWidget(c.Edit, c.Row, c.Column + 1, 1, c.ColumnSpan);
    }
}

}  // namespace

TClientBasicFrame::TClientBasicFrame(QWidget* Parent) : TClientFrame(Parent) {
    setObjectName("frameClientBasic");
    // g is reassigned by each Group call below, so every block adds to the group it has just
    // created.
    QGridLayout* g = nullptr;

    // The insured.
    QGroupBox* insured = Group("Insured", this, g);
    insured->setObjectName("grpInsured");
    EdFirst = NamedEdit(insured, "EdFirst", 30, "Enter customer's first name");
    EdLast = NamedEdit(insured, "EdLast", 30, "Enter customer's last name");
    EdDOB = MaskEdit(insured, "EdDOB", kMaskDate, 96);
    LblSSN = new QLabel("SSN", insured);
    LblSSN->setObjectName("LblSSN");
    // Created without a parent; SSNRow places it in the SSN row and becomes its owner.
    LblSSN_NotRequired = new QLabel("(not required)");
    LblSSN_NotRequired->setObjectName("LblSSN_NotRequired");
    g->addWidget(Caption("First Name", EdFirst, insured), 0, 0);
    g->addWidget(EdFirst, 0, 1);
    g->addWidget(Caption("Last Name", EdLast, insured), 1, 0);
    g->addWidget(EdLast, 1, 1);
    g->addWidget(Caption("Date of Birth", EdDOB, insured), 2, 0);
    // Left alignment keeps the fixed-width date edit at the start of its cell.
    g->addWidget(EdDOB, 2, 1, Qt::AlignLeft);
    QWidget* ssn = SSNRow(insured, EdSSN_1, EdSSN_2, EdSSN_3, "EdSSN_1", "EdSSN_2", "EdSSN_3", LblSSN_NotRequired);
    LblSSN->setBuddy(EdSSN_1);
    g->addWidget(LblSSN, 3, 0);
    g->addWidget(ssn, 3, 1);

    // The second contact.
    QGroupBox* second = Group("Second Contact", this, g);
    second->setObjectName("grpSecondContact");
    EdCont2FName = NamedEdit(second, "EdCont2FName", 30, "Enter customer's first name");
    EdCont2LName = NamedEdit(second, "EdCont2LName", 30, "Enter customer's last name");
    EdDOB2 = MaskEdit(second, "EdDOB2", kMaskDate, 96);
    g->addWidget(Caption("First Name", EdCont2FName, second), 0, 0);
    g->addWidget(EdCont2FName, 0, 1);
    g->addWidget(Caption("Last Name", EdCont2LName, second), 1, 0);
    g->addWidget(EdCont2LName, 1, 1);
    g->addWidget(Caption("Date of Birth", EdDOB2, second), 2, 0);
    g->addWidget(EdDOB2, 2, 1, Qt::AlignLeft);
    QWidget* ssn2 = SSNRow(second, EdSSN2_1, EdSSN2_2, EdSSN2_3, "EdSSN2_1", "EdSSN2_2", "EdSSN2_3", nullptr);
    g->addWidget(Caption("SSN", EdSSN2_1, second), 3, 0);
    g->addWidget(ssn2, 3, 1);

    // The current address.
    QGroupBox* current = Group("Current Address", this, g);
    current->setObjectName("grpAddress");
    AddressEdits(current, g, "", EdStreet, EdAddress2, EdCity, EdState, EdZip);
    EdMovingDate = MaskEdit(current, "EdMovingDate", kMaskDate, 96);
    // The address edits fill rows 0 to 2, so the move-in date takes row 3.
    g->addWidget(Caption("Move-In Date", EdMovingDate, current), 3, 0);
    g->addWidget(EdMovingDate, 3, 1, Qt::AlignLeft);
    // Column 1 holds the street and city edits, so they take the spare width.
    g->setColumnStretch(1, 1);

    // The prior address.
    QGroupBox* prior = Group("Prior Address", this, g);
    prior->setObjectName("grpPriorAddress");
    AddressEdits(prior, g, "_Prior", EdStreet_Prior, EdAddress2_Prior, EdCity_Prior, EdState_Prior, EdZip_Prior);
    // This group has nothing in row 3; its stretch takes the spare height below the address rows.
    g->setRowStretch(3, 1);
    g->setColumnStretch(1, 1);

    // Phone numbers, e-mail and the preferred contact.
    QGroupBox* phones = Group("Phone and Email", this, g);
    phones->setObjectName("grpPhone");
    EdPhone = MaskEdit(phones, "EdPhone", kMaskPhone, 120);
    EdWork = MaskEdit(phones, "EdWork", kMaskPhone, 120);
    EdMobile = MaskEdit(phones, "EdMobile", kMaskPhone, 120);
    EdFax = MaskEdit(phones, "EdFax", kMaskPhone, 120);
    EdEmail = NamedEdit(phones, "EdEmail", 50, "Enter Customer Email Address");
    // Item 0 is Phone and item 1 is Email, which is the order the index mapping in Display and
    // Update relies on.
    RgpPreferredContact = new TRadioGroup("Preference", {"Phone", "Email"}, phones);
    RgpPreferredContact->setObjectName("RgpPreferredContact");
    g->addWidget(Caption("Home", EdPhone, phones), 0, 0);
    g->addWidget(EdPhone, 0, 1);
    g->addWidget(Caption("Work", EdWork, phones), 0, 2);
    g->addWidget(EdWork, 0, 3);
    g->addWidget(Caption("Mobile", EdMobile, phones), 1, 0);
    g->addWidget(EdMobile, 1, 1);
    g->addWidget(Caption("Fax", EdFax, phones), 1, 2);
    g->addWidget(EdFax, 1, 3);
    g->addWidget(Caption("Email", EdEmail, phones), 2, 0);
    g->addWidget(EdEmail, 2, 1, 1, 3);
    // The preference group spans rows 0 to 2 in column 4, to the right of all the numbers.
    g->addWidget(RgpPreferredContact, 0, 4, 3, 1);
    g->setColumnStretch(3, 1);

    // The comment.
    QGroupBox* comment = Group("Comment", this, g);
    comment->setObjectName("grpComment");
    memComment = new QPlainTextEdit(comment);
    memComment->setObjectName("memComment");
    // With this set, Tab moves focus out of the comment instead of typing a tab.
    memComment->setTabChangesFocus(true);
    g->addWidget(memComment, 0, 0);

    // Three rows of two groups each; both columns stretch equally.
    auto* top = new QGridLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setHorizontalSpacing(8);
    top->setVerticalSpacing(6);
    top->addWidget(insured, 0, 0);
    top->addWidget(second, 0, 1);
    top->addWidget(current, 1, 0);
    top->addWidget(prior, 1, 1);
    top->addWidget(phones, 2, 0);
    top->addWidget(comment, 2, 1);
    top->setColumnStretch(0, 1);
    top->setColumnStretch(1, 1);

    // Handlers of the fields.
    for (QLineEdit* e : {static_cast<QLineEdit*>(EdStreet), EdAddress2, static_cast<QLineEdit*>(EdCity),
                         static_cast<QLineEdit*>(EdStreet_Prior), static_cast<QLineEdit*>(EdCity_Prior)})
        OnExit(e, [this, e] { AutoCaseField(e); });
    // This field's casing runs when it is entered, whereas the other address fields run it when
    // they are left.
    OnEnter(EdAddress2_Prior, [this] { AutoCaseField(EdAddress2_Prior); });
    // Both state edits are checked with true here, where the address panel passes false.
    OnExit(EdState, [this] { CheckStateField(EdState, true); });
    OnExit(EdState_Prior, [this] { CheckStateField(EdState_Prior, true); });
    EdState->OnButtonClick = [this] { PickState(EdState); };
    EdState_Prior->OnButtonClick = [this] { PickState(EdState_Prior); };
    OnExit(EdEmail, [this] { EmailExit(); });
    for (TMaskEdit* d : {EdDOB, EdDOB2, EdMovingDate}) OnExit(d, [this, d] { DateExit(d); });
    // Only the first two parts of each SSN are masked; the third parts are never masked (see
    // Display).
    for (TMaskEdit* p : {EdSSN_1, EdSSN_2, EdSSN2_1, EdSSN2_2}) OnExit(p, [this, p] { HideSNN(p); });
    // Typing a second contact's first name fills the second last name with the insured's last
    // name, but only while that field is blank or whitespace. Filling from the record is skipped
    // by the flag.
    connect(EdCont2FName, &QLineEdit::textChanged, this, [this] {
        if (FDisplayingData) return;
        if (Trim(EdCont2LName->text().toStdString()).empty()) EdCont2LName->setText(EdLast->text());
    });
    // Cuts the comment to 255 characters. The setPlainText call raises textChanged once more, but
    // the text is then at most 255 characters, so nothing further happens.
    connect(memComment, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = memComment->toPlainText();
        if (text.size() > 255) memComment->setPlainText(text.left(255));
    });
    WatchMaskedFields();
}

void TClientBasicFrame::SetReadOnly(bool Value) { TClientFrame::SetReadOnly(Value); }

// A part holding a value, such as "123", is masked; a blank part is shown unmasked.
void TClientBasicFrame::HideSNN(TMaskEdit* Part) { Part->SetMasked(!Trim(Part->Value()).empty()); }

void TClientBasicFrame::DisplayClientInformation() {
    FDisplayingData = true;
    // The guard lowers FDisplayingData on every way out of this method, an exception included.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FDisplayingData};
    const TCustInfo& c = *FClientInfo;
    SetFieldText(EdFirst, c.FirstName());
    SetFieldText(EdLast, c.LastName());
    SetFieldText(EdCont2FName, c.Cont2FName());
    SetFieldText(EdCont2LName, c.Cont2LName());
    memComment->setPlainText(QString::fromStdString(c.Notes()));
    EdDOB->SetText(c.DateOfBirth());
    EdDOB2->SetText(c.DOBContact2());
    std::string p1, p2, p3;
    // Each SSN is split into the three parts shown by its three edits.
    SplitSSN(c.SocialSecurity(), p1, p2, p3);
    EdSSN_1->SetText(p1);
    EdSSN_2->SetText(p2);
    EdSSN_3->SetText(p3);
    SplitSSN(c.SSNContact2(), p1, p2, p3);
    EdSSN2_1->SetText(p1);
    EdSSN2_2->SetText(p2);
    EdSSN2_3->SetText(p3);
    // Masking runs after the parts have been filled because HideSNN decides on the part's current
    // value.
    for (TMaskEdit* p : {EdSSN_1, EdSSN_2, EdSSN2_1, EdSSN2_2}) HideSNN(p);
    EdSSN_3->SetMasked(false);
    EdSSN2_3->SetMasked(false);
    // The stored contact type is one above the radio index, so type 1 selects item 0 (Phone) and
    // type 2 selects item 1 (Email).
    RgpPreferredContact->SetItemIndex(static_cast<int>(c.PreferredContact()) - 1);
    SetFieldText(EdStreet, c.Street());
    SetFieldText(EdAddress2, c.Address2());
    SetFieldText(EdCity, c.City());
    SetFieldText(EdState, c.State());
    EdZip->SetText(c.Zip());
    EdPhone->SetText(c.Phone());
    EdWork->SetText(c.Work());
    EdMobile->SetText(c.Mobile());
    EdFax->SetText(c.Fax());
    SetFieldText(EdEmail, c.Email());
    SetFieldText(EdStreet_Prior, c.Street_Prior());
    SetFieldText(EdAddress2_Prior, c.Address2_Prior());
    SetFieldText(EdCity_Prior, c.City_Prior());
    SetFieldText(EdState_Prior, c.State_Prior());
    EdZip_Prior->SetText(c.Zip_Prior());
    EdMovingDate->SetText(c.MoveInDate());
}

// Names, the comment, birth dates and SSN parts are stored as typed; the address, numbers, e-mail
// and move-in date are trimmed.
void TClientBasicFrame::UpdateClientInformation() {
    TCustInfo& c = *FClientInfo;
    c.SetFirstName(FieldText(EdFirst));
    c.SetLastName(FieldText(EdLast));
    c.SetCont2FName(FieldText(EdCont2FName));
    c.SetCont2LName(FieldText(EdCont2LName));
    c.SetNotes(memComment->toPlainText().toStdString());
    c.SetDateOfBirth(EdDOB->Text());
    c.SetDOBContact2(EdDOB2->Text());
    c.SetSocialSecurity(EdSSN_1->Text() + "-" + EdSSN_2->Text() + EdSSN_3->Text());
    c.SetSSNContact2(EdSSN2_1->Text() + "-" + EdSSN2_2->Text() + EdSSN2_3->Text());
    // The reverse of the mapping in Display: index 0 is stored as type 1, and no selection (-1) is
    // stored as 0.
    c.SetPreferredContact(static_cast<TPreferredContactType>(RgpPreferredContact->ItemIndex() + 1));
    c.SetStreet(Trim(FieldText(EdStreet)));
    c.SetAddress2(Trim(FieldText(EdAddress2)));
    c.SetCity(Trim(FieldText(EdCity)));
    c.SetState(CopyChars(Trim(FieldText(EdState)), 1, 2));
    c.SetZip(Trim(EdZip->Value()));
    c.SetPhone(Trim(EdPhone->Value()));
    c.SetWork(Trim(EdWork->Value()));
    c.SetMobile(Trim(EdMobile->Value()));
    c.SetFax(Trim(EdFax->Value()));
    c.SetEmail(Trim(FieldText(EdEmail)));
    c.SetStreet_Prior(Trim(FieldText(EdStreet_Prior)));
    c.SetAddress2_Prior(Trim(FieldText(EdAddress2_Prior)));
    c.SetCity_Prior(Trim(FieldText(EdCity_Prior)));
    c.SetState_Prior(CopyChars(Trim(FieldText(EdState_Prior)), 1, 2));
    c.SetZip_Prior(Trim(EdZip_Prior->Value()));
    c.SetMoveInDate(Trim(EdMovingDate->Value()));
}

// Despite its name, this clears the whole record and every field of the frame, unmasks every
// masked edit, and leaves no contact preference selected.
void TClientBasicFrame::ClearAddress() {
    FClientInfo->Clear();
    FDisplayingData = true;
    for (QLineEdit* e : findChildren<QLineEdit*>()) SetFieldText(e, "");
    for (TMaskEdit* p : findChildren<TMaskEdit*>()) p->SetMasked(false);
    memComment->clear();
    RgpPreferredContact->SetItemIndex(-1);
    FDisplayingData = false;
}

// A blank date is accepted. Otherwise the text must pass both IsValidDate and IsDateCenturyValid,
// and each check that fails shows its message and refocuses the field.
void TClientBasicFrame::DateExit(TMaskEdit* Field) {
    const std::string text = Field->Text();
    if (IsBlankDate(text)) return;
    const bool valid = IsValidDate(text);
    const bool century = IsDateCenturyValid(text);
    if (valid && century) return;
    // The report is handed to Later with the text and both results captured by value, rather than
    // being shown inside the exit handler.
    Later([Field, text, valid, century] {
        if (!valid) {
            ShowInfoMessage(text + " is not a valid date");
            Field->setFocus();
        }
        if (!century) {
            ShowInfoMessage(text + " is not a valid date");
            Field->setFocus();
        }
    });
}

void TClientBasicFrame::EmailExit() {
    // Lowercasing keeps the edit's modified flag as it was, so auto-casing alone does not mark the
    // e-mail as changed.
    if (FAutoCase) {
        const bool modified = EdEmail->isModified();
        EdEmail->setText(EdEmail->text().toLower());
        EdEmail->setModified(modified);
    }
    const std::string text = EdEmail->text().toStdString();
    // An empty e-mail is accepted; any other text must pass IsValidEmail.
    if (!text.empty() && !IsValidEmail(text))
        Later([this, text] {
            ShowInfoMessage(text + " is not a valid email");
            EdEmail->setFocus();
        });
}
