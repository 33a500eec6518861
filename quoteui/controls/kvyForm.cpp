#include "quoteui/controls/kvyForm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>

void ShowHandlerException(const std::exception& e) noexcept {
    try {
        ShowErrorMessage(e.what());
    } catch (...) {}
}

void ShowHandlerException() noexcept {
    try {
        ShowErrorMessage("Unknown error");
    } catch (...) {}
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
        FModalResult = mrNone;
        return;
    }
    QDialog::done(Result);
}

void TkvyForm::reject() { done(mrCancel); }

bool TkvyForm::event(QEvent* E) {
    bool handled = false;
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
