#pragma once
// The state picker of the client frames: a list of the 51 states and OK / Cancel.
#include <string>

#include "quoteui/controls/kvyForm.h"

class QComboBox;
class QLabel;
class QPushButton;

class TSelectStateForm : public TkvyForm {
    Q_OBJECT

public:
    explicit TSelectStateForm(QWidget* Owner = nullptr);
    void FormCreate() override;
    void FormShow() override;

private:
    friend bool ShowStatePicker(const std::string&, const std::string&, std::string&);
    QLabel* lblPrompt;
    QComboBox* cboStates;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// Shows the picker with that caption and prompt, the given state selected when it is known
// (else the first state). On OK, State becomes the chosen code and the answer is true.
bool ShowStatePicker(const std::string& Caption, const std::string& Prompt, std::string& State);
