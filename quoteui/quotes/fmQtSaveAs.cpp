/*
 * A Save As dialog that edits copies of a client and a quote: the constructor creates the form's
 * own records, SetClientInfo and SetQuoteInfo copy the caller's into them, and the details buttons
 * open viewers on those copies. OK stores the description in the quote copy, and ShowQuoteSaveAs
 * copies both records and AutoCase back to the caller only when the dialog ends with mrOk. The
 * quote button needs a viewer, which the constructor secures by installing an empty set of views.
 */
#include "quoteui/quotes/fmQtSaveAs.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "quotedb/Custlob.h"
#include "quoteui/quotes/fmQuoteInfo.h"

TQTSaveAsForm::TQTSaveAsForm(QWidget* Owner)
    : TkvyForm(Owner), FClientInfo(CreateRecord<TCustInfo>()), FQuoteInfo(CreateRecord<TQuoteInfo>()) {
    setObjectName("QTSaveAsForm");
    setWindowTitle("Quote Save As");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    editClientName = new QLineEdit(this);
    editClientName->setObjectName("editClientName");
    editClientName->setReadOnly(true);
    {
        QPalette pal = editClientName->palette();
        pal.setColor(QPalette::Base, QColor(255, 255, 225));  // info background
        editClientName->setPalette(pal);
    }
    memDescription = new QPlainTextEdit(this);
    memDescription->setObjectName("memDescription");
    memDescription->setTabChangesFocus(true);
    MakeOkCancelButtons(this, btnOk, btnCancel);
    btnClientDetails = new QPushButton("&Client Details", this);
    btnClientDetails->setObjectName("btnClientDetails");
    btnClientDetails->setToolTip("View Client Information");
    btnQuoteDetails = new QPushButton("&Quote Details", this);
    btnQuoteDetails->setObjectName("btnQuoteDetails");
    btnSelectClient = new QPushButton("&Assign Client", this);
    btnSelectClient->setObjectName("btnSelectClient");

    auto* client = new QLabel("Client", this);
    client->setBuddy(editClientName);
    auto* desc = new QLabel("Quote &Description", this);
    desc->setBuddy(memDescription);
    auto* g = new QGridLayout(this);
    g->addWidget(client, 0, 0);
    g->addWidget(editClientName, 1, 0);
    g->addWidget(btnClientDetails, 1, 1);
    g->addWidget(btnSelectClient, 0, 1);
    g->addWidget(desc, 2, 0);
    g->addWidget(memDescription, 3, 0, 3, 1);
    g->addWidget(btnQuoteDetails, 3, 1);
    g->addWidget(btnOk, 4, 1, Qt::AlignBottom);
    g->addWidget(btnCancel, 5, 1, Qt::AlignTop);
    g->setColumnStretch(0, 1);
    resize(481, 205);

    // Pasting 300 characters keeps the first 255; the second textChanged fired by setPlainText
    // sees 255 and changes nothing, so the cap does not recurse.
    Connect(memDescription, &QPlainTextEdit::textChanged, [this] {
        if (memDescription->toPlainText().size() > 255) {
            memDescription->setPlainText(memDescription->toPlainText().left(255));
            memDescription->moveCursor(QTextCursor::End);
        }
    });
    // An empty set of views gives the quote button its default viewer from the start; the client
    // viewer may stay empty and is tested before each call.
    SetDetailViews({});
    Connect(btnClientDetails, &QPushButton::clicked, [this] {
        if (FViews.ViewClientInfo && FViews.ViewClientInfo(*FClientInfo, FAutoCase)) ShowClientName();
    });
    Connect(btnQuoteDetails, &QPushButton::clicked, [this] {
        // ViewQuoteInfo needs no empty test since SetDetailViews always fills it; a true answer
        // refreshes the shown name.
        if (FViews.ViewQuoteInfo(*FQuoteInfo)) ShowClientName();
    });
    Connect(btnOk, &QPushButton::clicked, [this] {
        // The description reaches the quote copy only on OK.
        FQuoteInfo->SetDescription(memDescription->toPlainText().toStdString());
        SetModalResult(mrOk);
    });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
}

TQTSaveAsForm::~TQTSaveAsForm() = default;

void TQTSaveAsForm::SetDetailViews(TQuoteSaveAsViews Views) {
    FViews = std::move(Views);
    if (!FViews.ViewQuoteInfo) FViews.ViewQuoteInfo = [](TQuoteInfo& Quote) { return ShowQuoteInfo(&Quote, nullptr); };
}

void TQTSaveAsForm::SetClientInfo(const TCustInfo& Client) { FClientInfo->Assign(Client); }
void TQTSaveAsForm::SetQuoteInfo(const TQuoteInfo& Quote) { FQuoteInfo->Assign(Quote); }

void TQTSaveAsForm::ShowClientName() {
    editClientName->setText(QString::fromStdString(FClientInfo->GetFullCombinedName("")));
}

void TQTSaveAsForm::FormShow() {
    // The Assign Client button is hidden on every show.
    btnSelectClient->hide();
    ShowClientName();
    memDescription->setFocus();
}

bool ShowQuoteSaveAs(TCustInfo* oClient, TQuoteInfo* oQuoteInfo, bool& AutoCase, TSelectClientCallback SelectClient,
                     TQuoteSaveAsViews Views) {
    auto form = MakeForm<TQTSaveAsForm>(QApplication::activeWindow());
    form->SetDetailViews(std::move(Views));
    // A null client or quote leaves the form's own record as created, and nothing is copied back
    // for that side.
    if (oClient) form->SetClientInfo(*oClient);
    if (oQuoteInfo) form->SetQuoteInfo(*oQuoteInfo);
    form->SetSelectClientDataToUse(std::move(SelectClient));
    form->SetAutoCase(AutoCase);
    bool ok = form->ShowModal() == mrOk;
    if (ok) {
        if (oClient) oClient->Assign(form->ClientInfo());
        if (oQuoteInfo) oQuoteInfo->Assign(form->QuoteInfo());
        AutoCase = form->AutoCase();
    }
    // The form is destroyed before pending events are processed.
    form.reset();
    QCoreApplication::processEvents();
    return ok;
}
