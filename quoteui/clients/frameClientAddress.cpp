/*
 * Builds the address panel's edits on one grid and copies a single client record between them and
 * FClientInfo. DisplayClientInformation fills the controls from the record with FDisplayingData
 * raised, UpdateClientInformation writes the trimmed control values back, and Clear empties both.
 * SetReadOnly switches the panel between showing and editing.
 */
#include "quoteui/clients/frameClientAddress.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

#include "foundation/GenRoutines.h"

namespace {

// Makes a named line edit capped at MaxLength characters; a null Hint leaves it without a tooltip.
QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength, const char* Hint) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Name);
    e->setMaxLength(MaxLength);
    if (Hint) e->setToolTip(Hint);
    return e;
}

TMaskEdit* Masked(QWidget* Parent, const char* Name, const char* Mask) {
    auto* e = new TMaskEdit(Mask, Parent);
    e->setObjectName(Name);
    return e;
}

}  // namespace

// The grid has four columns: captions sit in column 0 and most edits span columns 1 to 3. State
// and ZIP share row 3 (state in column 1, ZIP's caption in column 2, ZIP in column 3), and the
// second street line in row 1 has no caption.
TClientAddressFrame::TClientAddressFrame(QWidget* Parent) : TClientFrame(Parent) {
    setObjectName("frameClientAddress");
    txtStreet = Edit(this, "txtStreet", 40, "Enter street address");
    editAddress2 = Edit(this, "editAddress2", 40, "Enter street address");
    txtCity = Edit(this, "txtCity", 40, "Enter city");
    txtState = new TComboEdit(this);
    txtState->setObjectName("txtState");
    txtState->setMaxLength(2);
    txtState->setFixedWidth(60);
    txtZip = Masked(this, "txtZip", kMaskZip);
    txtPhone = Masked(this, "txtPhone", kMaskPhone);
    txtWork = Masked(this, "txtWork", kMaskPhone);
    TxtMobile = Masked(this, "TxtMobile", kMaskPhone);
    txtFax = Masked(this, "txtFax", kMaskPhone);
    editEmail = Edit(this, "editEmail", 50, nullptr);

    auto* g = new QGridLayout(this);
    g->setContentsMargins(2, 2, 2, 2);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(4);
    // Ties each caption to the edit it names as its buddy.
    auto label = [this](const char* Text, QWidget* Buddy) {
        auto* l = new QLabel(Text, this);
        l->setBuddy(Buddy);
        return l;
    };
    g->addWidget(label("Street", txtStreet), 0, 0);
    g->addWidget(txtStreet, 0, 1, 1, 3);
    g->addWidget(editAddress2, 1, 1, 1, 3);
    g->addWidget(label("City", txtCity), 2, 0);
    g->addWidget(txtCity, 2, 1, 1, 3);
    g->addWidget(label("State", txtState), 3, 0);
    g->addWidget(txtState, 3, 1);
    g->addWidget(label("Zip", txtZip), 3, 2);
    g->addWidget(txtZip, 3, 3);
    g->addWidget(label("Home", txtPhone), 4, 0);
    g->addWidget(txtPhone, 4, 1, 1, 3);
    g->addWidget(label("Work", txtWork), 5, 0);
    g->addWidget(txtWork, 5, 1, 1, 3);
    g->addWidget(label("Mobile", TxtMobile), 6, 0);
    g->addWidget(TxtMobile, 6, 1, 1, 3);
    g->addWidget(label("Fax", txtFax), 7, 0);
    g->addWidget(txtFax, 7, 1, 1, 3);
    g->addWidget(label("Email", editEmail), 8, 0);
    g->addWidget(editEmail, 8, 1, 1, 3);
    // Only column 3 stretches, so the spanning edits and ZIP take the spare width while state
    // keeps its fixed 60.
    g->setColumnStretch(3, 1);

    // Street, second line and city are passed to AutoCaseField when they are left; the state edit
    // is checked on leaving and its button opens PickState.
    for (QLineEdit* e : {txtStreet, editAddress2, txtCity}) OnExit(e, [this, e] { AutoCaseField(e); });
    OnExit(txtState, [this] { CheckStateField(txtState, false); });
    txtState->OnButtonClick = [this] { PickState(txtState); };
    // Runs after every masked edit above has been created.
    WatchMaskedFields();
}

void TClientAddressFrame::SetReadOnly(bool Value) {
    TClientFrame::SetReadOnly(Value);
    // A read-only panel still lets its text be selected and copied.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        e->setEnabled(true);
        e->setReadOnly(Value);
        // A field that only shows takes the panel's colour, so it does not invite typing.
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base,
                     Value ? palette().color(QPalette::Window) : QApplication::palette().color(QPalette::Base));
        e->setPalette(pal);
    }
    // The state's picker button is a separate control, so it is disabled here on top of making the
    // edits read-only.
    txtState->Button()->setEnabled(!Value);
}

// FDisplayingData stays raised until every control has been filled.
void TClientAddressFrame::DisplayClientInformation() {
    FDisplayingData = true;
    const TCustInfo& c = *FClientInfo;
    SetFieldText(txtStreet, c.Street());
    SetFieldText(editAddress2, c.Address2());
    SetFieldText(txtCity, c.City());
    SetFieldText(txtState, c.State());
    // Masked fields are filled through SetText rather than SetFieldText.
    txtZip->SetText(c.Zip());
    txtPhone->SetText(c.Phone());
    txtWork->SetText(c.Work());
    TxtMobile->SetText(c.Mobile());
    txtFax->SetText(c.Fax());
    SetFieldText(editEmail, c.Email());
    FDisplayingData = false;
}

// Every value is trimmed before it is stored; the state goes through CopyChars(…, 1, 2), in line
// with the two-character limit on its edit.
void TClientAddressFrame::UpdateClientInformation() {
    TCustInfo& c = *FClientInfo;
    c.SetStreet(Trim(FieldText(txtStreet)));
    c.SetAddress2(Trim(FieldText(editAddress2)));
    c.SetCity(Trim(FieldText(txtCity)));
    c.SetState(CopyChars(Trim(FieldText(txtState)), 1, 2));
    c.SetZip(Trim(txtZip->Value()));
    c.SetPhone(Trim(txtPhone->Value()));
    c.SetWork(Trim(txtWork->Value()));
    c.SetMobile(Trim(TxtMobile->Value()));
    c.SetFax(Trim(txtFax->Value()));
    c.SetEmail(Trim(FieldText(editEmail)));
}

// The record is emptied first, then every line edit in the panel is blanked with FDisplayingData
// raised.
void TClientAddressFrame::Clear() {
    FClientInfo->Clear();
    FDisplayingData = true;
    for (QLineEdit* e : findChildren<QLineEdit*>()) SetFieldText(e, "");
    FDisplayingData = false;
}
