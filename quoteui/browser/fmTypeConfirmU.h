#pragma once
// The typed confirmation before every quote of the view is deleted: the user types
// "DELETE" (any letter case) and presses OK.
#include "quoteui/controls/kvyForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfmTypeConfirm : public TkvyForm {
    Q_OBJECT

public:
    explicit TfmTypeConfirm(QWidget* Owner = nullptr);
    void FormCreate() override;

private:
    friend bool ShowTypeConfirm();
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* EdConfirm;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// True only when the dialog closed with OK and the typed text, lower-cased, is "delete".
bool ShowTypeConfirm();
