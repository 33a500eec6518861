/*
 * Builds the quote information dialog around the quote header frame with OK and Cancel buttons.
 * When shown, the frame is loaded from the caller's quote if one was given. On OK, the effective
 * date is checked before the frame's edits are copied back into that quote. ShowQuoteInfo sets the
 * quote and the agency contacts before it runs the form modally.
 */
#include "quoteui/quotes/fmQuoteInfo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "quotedb/Custlob.h"
#include "quoteui/controls/Tsdtedit.h"
#include "quoteui/quotes/frameQuoteInfo.h"

TQuoteInfoForm::TQuoteInfoForm(QWidget* Owner) : TkvyForm(Owner) {
    setObjectName("QuoteInfoForm");
    setWindowTitle("Quote Information");
    frameQuoteInfo = new TQuoteInfoFrame(this);
    MakeOkCancelButtons(this, btnOk, btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(frameQuoteInfo, 1);
    auto* buttons = OkCancelRow(btnOk, btnCancel);
    top->addLayout(buttons);
    Connect(btnOk, &QPushButton::clicked, [this] { SetModalResult(mrOk); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
}

void TQuoteInfoForm::FormCreate() {
    frameQuoteInfo->Clear();
    adjustSize();
}

void TQuoteInfoForm::FormShow() {
    // Without a caller's quote, nothing is loaded and the frame shows whatever it already holds.
    if (FQuoteInfo) frameQuoteInfo->SetQuoteInfo(*FQuoteInfo);
    frameQuoteInfo->DisplayQuoteInformation();
    NamedControl<TTSDateEdit>(frameQuoteInfo, "dtEffective")->setFocus();
}

bool TQuoteInfoForm::FormCloseQuery() {
    // Cancel, or any close other than OK, passes without validation and leaves the caller's quote
    // untouched.
    if (ModalResult() != mrOk) return true;
    // A bad effective date keeps the dialog open with its message.
    frameQuoteInfo->dtEffectiveExit();
    if (!frameQuoteInfo->DateOK) return false;
    // The frame first writes its controls into its own quote, so Assign copies the edited values
    // rather than the loaded ones.
    frameQuoteInfo->UpdateQuoteInformation();
    if (FQuoteInfo) FQuoteInfo->Assign(frameQuoteInfo->QuoteInfo());
    return true;
}

void TQuoteInfoForm::FillAgencyContacts(TAgencyContacts* Contacts) { frameQuoteInfo->FillAgencyContacts(Contacts); }

bool ShowQuoteInfo(TQuoteInfo* Quote, TAgencyContacts* Contacts) {
    // The dialog is parented to whichever window is active when it is called.
    auto form = MakeForm<TQuoteInfoForm>(QApplication::activeWindow());
    form->SetQuoteInfo(Quote);
    form->FillAgencyContacts(Contacts);
    return form->ShowModal() == mrOk;
}
