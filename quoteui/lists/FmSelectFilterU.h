#pragma once
// The last-name prompt shown before a list loads: the user types the beginning of a last
// name, or asks for every row.
#include <string>

#include "quoteui/controls/kvyForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TFmSelectFilter : public TkvyForm {
    Q_OBJECT

public:
    explicit TFmSelectFilter(QWidget* Owner = nullptr);

    void FormCreate() override;
    bool FormCloseQuery() override;
    void reject() override;  // Esc: as Cancel

    void SetTitle(const std::string& Title);

    bool bLoadAllQuotes = false;
    bool bCanceled = false;

private:
    friend bool ShowSelectFilterPrompt(std::string&, const std::string&);
    std::string FTitle;

    QLabel* LblSelectFilter;
    QLineEdit* EdSelectFilter;
    QLabel* LblHelp;
    QPushButton* BtnLoadAll;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void BtnLoadAllClick();
    void btnCancelClick();
};

// Asks for the filter text. Value goes in as the text shown and comes back upper-cased;
// false only when the user cancelled (Cancel or Esc). True with an empty Value: load all.
bool ShowSelectFilterPrompt(std::string& Value, const std::string& Title);
