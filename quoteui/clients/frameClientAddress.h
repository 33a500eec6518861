#pragma once
// The address frame of the client list's side panel: street, second line, city, state,
// ZIP, the four numbers and e-mail of one client.
#include "quoteui/clients/ClientFrame.h"

class TClientAddressFrame : public TClientFrame {
    Q_OBJECT

public:
    explicit TClientAddressFrame(QWidget* Parent = nullptr);

    void SetReadOnly(bool Value) override;
    void DisplayClientInformation() override;
    void UpdateClientInformation() override;
    // Empties the record and the controls.
    void Clear();

private:
    QLineEdit* txtStreet;
    QLineEdit* editAddress2;
    QLineEdit* txtCity;
    TComboEdit* txtState;
    TMaskEdit* txtZip;
    TMaskEdit* txtPhone;
    TMaskEdit* txtWork;
    TMaskEdit* TxtMobile;
    TMaskEdit* txtFax;
    QLineEdit* editEmail;
};
