/*
 * Builds a confirmation dialog that asks the user to type DELETE before the quotes in the current
 * view are removed; ShowTypeConfirm shows it modally and turns the outcome into true or false.
 */
#include "quoteui/browser/fmTypeConfirmU.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmTypeConfirm::TfmTypeConfirm(QWidget* Owner) : TkvyForm(Owner) {
    setObjectName("fmTypeConfirm");
    setWindowTitle("Confirm");
    Label1 =
        new QLabel("Are you sure?  This will delete all the quotes from your database in the current view. ", this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label2 = new QLabel(QString::fromUtf8("Please type \u201CDELETE\u201D to confirm."), this);
    Label2->setObjectName("Label2");
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label3 = new QLabel("(not case-sensitive)", this);
    Label3->setObjectName("Label3");
    EdConfirm = new QLineEdit(this);
    EdConfirm->setObjectName("EdConfirm");
    MakeOkCancelButtons(this, btnOk, btnCancel);
    auto* buttons = OkCancelRow(btnOk, btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(Label2);
    top->addWidget(Label3);
    top->addWidget(EdConfirm);
    top->addLayout(buttons);
    setMinimumWidth(380);
    Connect(btnOk, &QPushButton::clicked, [this] { SetModalResult(mrOk); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
}

void TfmTypeConfirm::FormCreate() { SetWidgetColor(this, kFormColor); }

// The text is compared after toLower with no trimming, so "DELETE" and "Delete" pass while "
// delete" gives false; because of &&, the text is looked at only after OK, and Cancel gives false
// whatever was typed.
bool ShowTypeConfirm() {
    bool confirmed = false;
    {
        auto form = MakeForm<TfmTypeConfirm>(QApplication::activeWindow());
        confirmed = form->ShowModal() == mrOk && form->EdConfirm->text().toLower() == "delete";
    }
    // Handles pending events once the form's scope has ended, before the answer is returned.
    QApplication::processEvents();
    return confirmed;
}
