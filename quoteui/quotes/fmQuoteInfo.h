#pragma once
// The quote information dialog: the quote header frame with OK and Cancel. The caller's
// quote changes only on OK.
#include "quoteui/controls/kvyForm.h"

class QPushButton;
class TAgencyContacts;
class TQuoteInfo;
class TQuoteInfoFrame;

class TQuoteInfoForm : public TkvyForm {
    Q_OBJECT

public:
    explicit TQuoteInfoForm(QWidget* Owner = nullptr);

    // The caller's quote, not owned: filled from the frame on OK.
    void SetQuoteInfo(TQuoteInfo* Value) { FQuoteInfo = Value; }
    // The agency contacts the quote may name.
    void FillAgencyContacts(TAgencyContacts* Contacts);

private:
    TQuoteInfo* FQuoteInfo = nullptr;  // the caller's quote, not owned
    TQuoteInfoFrame* frameQuoteInfo;
    QPushButton* btnOk;
    QPushButton* btnCancel;

public:
    void FormCreate() override;
    void FormShow() override;
    bool FormCloseQuery() override;
};

// Shows the dialog over Quote; true (and Quote updated) on OK.
bool ShowQuoteInfo(TQuoteInfo* Quote, TAgencyContacts* Contacts);
