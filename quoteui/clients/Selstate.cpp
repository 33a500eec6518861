/*
 * Builds the modal state picker and runs it through ShowStatePicker. The constructor lays out a
 * prompt, a combo of states in a fixed-pitch font, and OK and Cancel buttons that only set the
 * modal result. FormShow centres the dialog on its screen and gives the combo the focus.
 * ShowStatePicker fills the combo, preselects the typed state when StateIndex knows it, and on OK
 * writes the chosen table code back through the reference.
 */
#include "quoteui/clients/Selstate.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "foundation/GenRoutinesQt.h"

TSelectStateForm::TSelectStateForm(QWidget* Owner) : TkvyForm(Owner) {
    setObjectName("SelectStateForm");
    setWindowTitle("Select State");
    lblPrompt = new QLabel("Select state from list", this);
    lblPrompt->setObjectName("lblPrompt");
    cboStates = new QComboBox(this);
    cboStates->setObjectName("cboStates");
    cboStates->setMaxVisibleItems(20);
    QFont fixed("Courier New");
    fixed.setStyleHint(QFont::Monospace);
    cboStates->setFont(fixed);  // the padded names line the codes up
    MakeOkCancelButtons(this, btnOk, btnCancel, "&OK");
    auto* buttons = OkCancelRow(btnOk, btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(lblPrompt);
    top->addWidget(cboStates);
    top->addSpacing(7);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
    Connect(btnOk, &QPushButton::clicked, [this] { SetModalResult(mrOk); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
}

void TSelectStateForm::FormCreate() { SetWidgetColor(this, kFormColor); }

void TSelectStateForm::FormShow() {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    cboStates->setFocus();
}

bool ShowStatePicker(const std::string& Caption, const std::string& Prompt, std::string& State) {
    auto form = MakeForm<TSelectStateForm>(QApplication::activeWindow());
    form->setWindowTitle(QString::fromStdString(Caption));
    form->lblPrompt->setText(QString::fromStdString(Prompt));
    FillStateCombo(form->cboStates, 0);
    const int known = StateIndex(UpperCase(Trim(State)));
    // The combo items carry the StateTable index as their data, so the typed state is found by
    // data rather than by row; a state StateIndex does not know (-1) selects row 0.
    form->cboStates->setCurrentIndex(known >= 0 ? form->cboStates->findData(known) : 0);
    // Cancel, or a combo with no current row, leaves State as it came in and answers false.
    if (form->ShowModal() != mrOk || form->cboStates->currentIndex() < 0) return false;
    const int index = form->cboStates->currentData().toInt();
    // The item data is range-checked before it indexes StateTable, so a row without a usable index
    // counts as no choice.
    if (index < 0 || index >= StateCount) return false;
    State = StateTable[index].Code;
    return true;
}
