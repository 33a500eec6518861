#pragma once
// The quote header frame: save date, line of business and state (read only), policy
// period, effective and expiration dates, policy number, agency contact and description.
// It works on its own copy of the quote; UpdateQuoteInformation writes the controls into
// that copy, and the owner copies it back to the caller's quote when the user confirms.
#include <QWidget>

#include <memory>

#include "quotedb/Custlob.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class TAgencyContacts;
class TTSDateEdit;

class TQuoteInfoFrame : public QWidget {
    Q_OBJECT

public:
    explicit TQuoteInfoFrame(QWidget* Parent = nullptr);
    ~TQuoteInfoFrame() override;

    bool fEffectiveModified = false;
    bool fExpirationModified = false;
    bool DateOK = true;

    TQuoteInfo& QuoteInfo() { return *FQuoteInfo; }
    void Clear();
    void SetQuoteInfo(const TQuoteInfo& Quote);
    void DisplayQuoteInformation();
    void UpdateQuoteInformation();
    // "<None Specified>" then the contacts; index 0 selected; enabled only with contacts.
    void FillAgencyContacts(TAgencyContacts* Contacts);

    // The exit checks of the two dates (the effective one also runs before the form closes).
    void dtEffectiveExit();
    void dtExpirationExit();
    void lstPeriodChange();
    int SelectedPeriodMonths() const;

private:
    QLineEdit* editSaveDate;
    QLineEdit* editLob;
    QLineEdit* editState;
    QComboBox* lstPeriod;
    TTSDateEdit* dtEffective;
    TTSDateEdit* dtExpiration;
    QLineEdit* txtPolicy;
    QComboBox* cboAgencyContact;
    QPlainTextEdit* memDescription;
    std::unique_ptr<TQuoteInfo> FQuoteInfo;
    bool FDisplaying = false;
};
