/*
 * Implements the form base and its helpers. ShowModal clears the result and runs exec.
 * SetModalResult, reject and the close box all close through done, which records the result and
 * asks FormCloseQuery under a guard. A refusal resets the result to mrNone. Events, show and
 * release run their hooks through RunGuarded.
 */
#include "quoteui/controls/kvyForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>

#include <stdexcept>
#include <string>

void ShowHandlerException(const std::exception& e) noexcept {
    // Catches what showing the box raises, since an exception leaving a noexcept function ends the
    // program.
    try {
        ShowErrorMessage(e.what());
    } catch (...) {}
}

void ShowHandlerException() noexcept {
    try {
        ShowErrorMessage("Unknown error");
    } catch (...) {}
}

QObject* FindNamedControl(const QObject* Owner, const char* Name, const QMetaObject& Meta) {
    const QList<QObject*> named = Owner->findChildren<QObject*>(QString::fromLatin1(Name));
    // Zero matches, two matches or one of another kind raise; two "EdTwin" edits give "... holds 2
    // controls named EdTwin of kind QLineEdit".
    if (named.size() != 1 || !Meta.cast(named.front()))
        throw std::logic_error(std::string(Owner->metaObject()->className()) + " holds " +
                               std::to_string(named.size()) + " controls named " + Name + " of kind " +
                               Meta.className());
    return named.front();
}

void SetWidgetColor(QWidget* Widget, const QColor& Color) {
    QPalette pal = Widget->palette();
    pal.setColor(QPalette::Window, Color);
    Widget->setPalette(pal);
    Widget->setAutoFillBackground(true);
}

void MakeOkCancelButtons(QWidget* Parent, QPushButton*& Ok, QPushButton*& Cancel, const QString& OkCaption) {
    Ok = new QPushButton(OkCaption, Parent);
    Ok->setObjectName("btnOk");
    Ok->setDefault(true);
    Cancel = new QPushButton("Cancel", Parent);
    Cancel->setObjectName("btnCancel");
}

QHBoxLayout* OkCancelRow(QPushButton* Ok, QPushButton* Cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Ok);
    row->addWidget(Cancel);
    return row;
}

TkvyForm::TkvyForm(QWidget* Owner) : QDialog(Owner) { SetWidgetColor(this, kFormColor); }

TkvyForm::~TkvyForm() = default;

int TkvyForm::ShowModal() {
    FModalResult = mrNone;
    exec();
    return FModalResult == mrNone ? mrCancel : FModalResult;
}

void TkvyForm::SetModalResult(int Value) {
    if (Value == mrNone) {
        FModalResult = mrNone;
        return;
    }
    done(Value);
}

void TkvyForm::done(int Result) {
    FModalResult = Result;
    bool mayClose = false;
    RunGuarded([&] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        // Resetting keeps ModalResult at mrNone while the form stays up.
        FModalResult = mrNone;
        return;
    }
    QDialog::done(Result);
}

void TkvyForm::reject() { done(mrCancel); }

bool TkvyForm::event(QEvent* E) {
    bool handled = false;
    // A base handler that raises counts as handled, so the event goes no further.
    if (!RunGuarded([&] { handled = QDialog::event(E); })) return true;
    return handled;
}

void TkvyForm::showEvent(QShowEvent* E) {
    QDialog::showEvent(E);
    if (!E->spontaneous()) RunGuarded([&] { FormShow(); });
}

void TkvyForm::closeEvent(QCloseEvent* E) {
    // The window's close box: the form closes with mrCancel unless FormCloseQuery refuses.
    if (isVisible()) done(mrCancel);
    // A refused close leaves the form showing, and then the close event is ignored.
    if (isVisible())
        E->ignore();
    else
        E->accept();
}

void TFormRelease::operator()(TkvyForm* Form) const noexcept {
    if (!Form) return;
    RunGuarded([&] { Form->FormDestroy(); });
    delete Form;
}
