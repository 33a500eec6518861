/*
 * A modal dialog that edits a TkvyQuoteListSettings. The constructor builds the widgets and wires
 * the combo and button signals. FormCreate fills the combos with each mode's number as item data
 * and then shows the stored values. Picking the quote list mode turns the client combo into a
 * disabled, editable box showing "Not Applicable", and FLastClientIndex keeps the earlier choice
 * so it can be put back. OK copies the widgets into the settings and saves them; Cancel only sets
 * mrCancel, leaving the settings untouched.
 */
#include "quoteui/lists/fmConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/WinUIGenQt.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TVASQUILConfigForm::TVASQUILConfigForm(QWidget* Owner, TkvyQuoteListSettings* Settings)
    : TkvyForm(Owner), FSettings(Settings) {
    setObjectName("VASQUILConfigForm");
    setWindowTitle("Quote List Display Settings");

    GroupDisplay = new QGroupBox("How Should Quotes be Displayed?", this);
    GroupDisplay->setObjectName("GroupDisplay");
    lblDisplayAs = new QLabel("Display Quotes As", GroupDisplay);
    cboDisplayAs = new QComboBox(GroupDisplay);
    cboDisplayAs->setObjectName("cboDisplayAs");
    lblView = new QLabel(GroupDisplay);
    lblView->setObjectName("lblView");
    lblView->setWordWrap(true);
    // Reserves three lines of height so that a longer wrapped help text does not change the
    // group's size.
    lblView->setMinimumHeight(lblView->fontMetrics().lineSpacing() * 3);
    auto* g1 = new QVBoxLayout(GroupDisplay);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(lblDisplayAs);
    r1->addWidget(cboDisplayAs, 1);
    g1->addLayout(r1);
    g1->addWidget(lblView);

    GroupClients = new QGroupBox("Which Clients Should be Displayed?", this);
    GroupClients->setObjectName("GroupClients");
    lblClientViewAs = new QLabel("View Client Records As", GroupClients);
    cboClientView = new QComboBox(GroupClients);
    cboClientView->setObjectName("cboClientView");
    lblClients = new QLabel(GroupClients);
    lblClients->setObjectName("lblClients");
    lblClients->setWordWrap(true);
    lblClients->setMinimumHeight(lblClients->fontMetrics().lineSpacing() * 3);
    auto* g2 = new QVBoxLayout(GroupClients);
    auto* r2 = new QHBoxLayout;
    r2->addWidget(lblClientViewAs);
    r2->addWidget(cboClientView, 1);
    g2->addLayout(r2);
    g2->addWidget(lblClients);

    GroupOptions = new QGroupBox(this);
    GroupOptions->setObjectName("GroupOptions");
    chkLastFirst = new QCheckBox("Show Client Name As - Last Name, First Name", GroupOptions);
    chkLastFirst->setObjectName("chkLastFirst");
    chkPanelState = new QCheckBox("Remember the collapse/expand state of the filter panel", GroupOptions);
    chkPanelState->setObjectName("chkPanelState");
    auto* g3 = new QVBoxLayout(GroupOptions);
    g3->addWidget(chkLastFirst);
    g3->addWidget(chkPanelState);

    MakeOkCancelButtons(this, btnOk, btnCancel);
    auto* buttons = OkCancelRow(btnOk, btnCancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(GroupDisplay);
    top->addWidget(GroupClients);
    top->addWidget(GroupOptions);
    top->addLayout(buttons);
    setMinimumWidth(420);

    // A new display mode redoes both help texts, because whether the client view applies depends
    // on the mode.
    Connect(cboDisplayAs, &QComboBox::activated, [this](int) {
        ShowDisplayModeHelp();
        ShowClientViewHelp();
    });
    Connect(cboClientView, &QComboBox::activated, [this](int) { ShowClientViewHelp(); });
    Connect(btnOk, &QPushButton::clicked, [this] { btnOKClick(); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
}

void TVASQUILConfigForm::FormCreate() {
    // Only the split and quote list modes are offered, so the tree mode has no item. ShowSettings
    // finds items by this data value, not by their position.
    cboDisplayAs->addItem(Q(DisplayModeText(kDisplaySplit)), kDisplaySplit);
    cboDisplayAs->addItem(Q(DisplayModeText(kDisplayQuoteList)), kDisplayQuoteList);
    // Fixed order gives index 0 all clients, 1 with quotes and 2 without quotes.
    for (int v : {kClientViewAll, kClientViewWithQuotes, kClientViewWithoutQuotes})
        cboClientView->addItem(Q(ClientViewText(v)), v);
    // Both combos start at their first item before the stored values are applied.
    cboDisplayAs->setCurrentIndex(0);
    cboClientView->setCurrentIndex(0);
    ShowSettings();
    adjustSize();
}

void TVASQUILConfigForm::ShowSettings() {
    if (!FSettings) return;
    chkLastFirst->setChecked(FSettings->NameAsLastFirst());
    chkPanelState->setChecked(FSettings->RememberDisplayPanelState());
    // A mode the form does not offer (a stored tree view, a hand-edited value) shows no choice.
    if (!SelectComboByObject(cboDisplayAs, FSettings->DisplayAsView())) cboDisplayAs->setCurrentIndex(-1);
    SelectComboByObject(cboClientView, FSettings->ClientView());
    // Records the client choice that is shown, so it can be put back after the quote list mode has
    // been picked and then left.
    FLastClientIndex = cboClientView->currentIndex();
}

void TVASQUILConfigForm::FormShow() {
    ShowDisplayModeHelp();
    ShowClientViewHelp();
}

int TVASQUILConfigForm::ChosenDisplayMode() const {
    // With no item selected (index -1) the stored mode is used. For example, a stored 2 (tree)
    // shows the tree help and is saved back unchanged on OK. Without settings the result is 0.
    if (cboDisplayAs->currentIndex() >= 0) return cboDisplayAs->currentData().toInt();
    return FSettings ? FSettings->DisplayAsView() : 0;
}

void TVASQUILConfigForm::ShowDisplayModeHelp() { lblView->setText(Q(DisplayModeHelp(ChosenDisplayMode()))); }

void TVASQUILConfigForm::ShowClientViewHelp() {
    const int mode = ChosenDisplayMode();
    if (!ClientViewApplies(mode)) {
        // The index is recorded only on the first switch. Once the box is editable its current
        // index no longer reflects the list choice, and recording it then would overwrite the
        // remembered one.
        if (!cboClientView->isEditable()) FLastClientIndex = cboClientView->currentIndex();
        lblClients->setText(Q(ClientViewHelp(mode, 0)));
        cboClientView->setEnabled(false);
        // Editability lets setEditText show a text that is not one of the items. It also serves as
        // the "not applicable" flag that the rest of the form tests.
        cboClientView->setEditable(true);
        cboClientView->setEditText("Not Applicable");
        return;
    }
    cboClientView->setEnabled(true);
    if (cboClientView->isEditable()) {
        // Back to a plain list: the choice made before the quote list was picked comes back.
        cboClientView->setEditable(false);
        // Falls back to the first item when no choice was remembered.
        cboClientView->setCurrentIndex(FLastClientIndex >= 0 ? FLastClientIndex : 0);
    }
    lblClients->setText(Q(ClientViewHelp(mode, cboClientView->currentData().toInt())));
}

void TVASQUILConfigForm::btnOKClick() {
    if (FSettings) {
        FSettings->SetNameAsLastFirst(chkLastFirst->isChecked());
        FSettings->SetRememberDisplayPanelState(chkPanelState->isChecked());
        FSettings->SetDisplayAsView(ChosenDisplayMode());
        // While the client view does not apply, the remembered choice is saved, so picking the
        // quote list mode does not lose it. An index of -1 leaves ClientView as it was.
        const int clientIndex = cboClientView->isEditable() ? FLastClientIndex : cboClientView->currentIndex();
        if (clientIndex >= 0) FSettings->SetClientView(cboClientView->itemData(clientIndex).toInt());
        // Save writes nothing when the settings have an empty preferences key.
        FSettings->Save();
    }
    SetModalResult(mrOk);
}

bool ShowDisplaySettings(TkvyQuoteListSettings& Settings) {
    QWidget* owner = QApplication::activeWindow();
    bool ok = false;
    {
        // The inner block ends the form's handle before pending events are processed, and the
        // result is kept in ok.
        auto form = MakeForm<TVASQUILConfigForm>(owner, &Settings);
        ok = form->ShowModal() == mrOk;
    }
    QApplication::processEvents();
    return ok;
}
