#pragma once
// The display settings of the quote list: how quotes are shown, which clients are listed,
// the name order and whether the filter panel remembers its state.
#include "quoteui/controls/kvyForm.h"
#include "quoteui/lists/VasquilCommon.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TVASQUILConfigForm : public TkvyForm {
    Q_OBJECT

public:
    // Settings are not owned; on OK they are stored and saved.
    TVASQUILConfigForm(QWidget* Owner, TkvyQuoteListSettings* Settings);

    void FormCreate() override;
    void FormShow() override;

private:
    TkvyQuoteListSettings* FSettings;

    QGroupBox* GroupDisplay;
    QLabel* lblDisplayAs;
    QComboBox* cboDisplayAs;
    QLabel* lblView;
    QGroupBox* GroupClients;
    QLabel* lblClientViewAs;
    QComboBox* cboClientView;
    QLabel* lblClients;
    QGroupBox* GroupOptions;
    QCheckBox* chkLastFirst;
    QCheckBox* chkPanelState;
    QPushButton* btnOk;
    QPushButton* btnCancel;

public:
    // The display mode chosen (the stored one while the list shows no choice).
    int ChosenDisplayMode() const;

private:
    void ShowSettings();
    void ShowDisplayModeHelp();
    void ShowClientViewHelp();
    void btnOKClick();
    int FLastClientIndex = 0;
};

// Shows the display settings form over the application's active window; true on OK (the
// settings are then stored and saved).
bool ShowDisplaySettings(TkvyQuoteListSettings& Settings);
