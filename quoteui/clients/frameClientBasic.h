#pragma once
// The client frame of the client information form: the insured and a second contact with
// names, dates of birth and social security numbers, the current and the prior address,
// the phone numbers, e-mail, preferred contact and a comment.
#include "quoteui/clients/ClientFrame.h"
#include "quoteui/controls/KVCEdit.h"

class QLabel;
class QPlainTextEdit;

class TClientBasicFrame : public TClientFrame {
    Q_OBJECT

public:
    explicit TClientBasicFrame(QWidget* Parent = nullptr);

    void SetReadOnly(bool Value) override;
    void DisplayClientInformation() override;
    void UpdateClientInformation() override;
    // Empties the record and the controls.
    void ClearAddress();
    // A social security part that holds text shows X for its characters; an empty one the
    // plain text.
    void HideSNN(TMaskEdit* Part);

private:
    QLineEdit* EdFirst;
    QLineEdit* EdLast;
    TMaskEdit* EdDOB;
    TMaskEdit* EdSSN_1;
    TMaskEdit* EdSSN_2;
    TMaskEdit* EdSSN_3;
    QLineEdit* EdCont2FName;
    QLineEdit* EdCont2LName;
    TMaskEdit* EdDOB2;
    TMaskEdit* EdSSN2_1;
    TMaskEdit* EdSSN2_2;
    TMaskEdit* EdSSN2_3;
    TKVCEdit* EdStreet;
    QLineEdit* EdAddress2;
    TKVCEdit* EdCity;
    TComboEdit* EdState;
    TMaskEdit* EdZip;
    TMaskEdit* EdMovingDate;
    TKVCEdit* EdStreet_Prior;
    QLineEdit* EdAddress2_Prior;
    TKVCEdit* EdCity_Prior;
    TComboEdit* EdState_Prior;
    TMaskEdit* EdZip_Prior;
    TMaskEdit* EdPhone;
    TMaskEdit* EdWork;
    TMaskEdit* EdMobile;
    TMaskEdit* EdFax;
    QLineEdit* EdEmail;
    TRadioGroup* RgpPreferredContact;
    QPlainTextEdit* memComment;
    QLabel* LblSSN;
    QLabel* LblSSN_NotRequired;
    void DateExit(TMaskEdit* Field);
    void EmailExit();
};
