/*
 * A modal search prompt for one kind of list. The constructor builds the edit row, the help text
 * and a row holding Load all, OK and Cancel. SetTitle fills every caption from one word.
 * FormCloseQuery keeps the dialog open until there is text, or Load all or Cancel was chosen.
 * ShowSelectFilterPrompt runs it and hands back the upper-cased text.
 */
#include "quoteui/lists/FmSelectFilterU.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"

TFmSelectFilter::TFmSelectFilter(QWidget* Owner) : TkvyForm(Owner) {
    setObjectName("FmSelectFilter");
    SetWidgetColor(this, QColor(237, 241, 251));

    LblSelectFilter = new QLabel(this);
    LblSelectFilter->setObjectName("LblSelectFilter");
    EdSelectFilter = new QLineEdit(this);
    EdSelectFilter->setObjectName("EdSelectFilter");
    EdSelectFilter->setMinimumWidth(260);
    {
        QPalette pal = EdSelectFilter->palette();
        pal.setColor(QPalette::Base, QColor(255, 255, 217));
        EdSelectFilter->setPalette(pal);
    }
    LblSelectFilter->setBuddy(EdSelectFilter);
    LblHelp = new QLabel(
        "Type in client last name to search for quotes.  You can type in a partial last name as well.  All "
        "clients that match the search will be loaded in the quote list for selection.  The search is NOT "
        "case sensitive.",
        this);
    LblHelp->setObjectName("LblHelp");
    LblHelp->setWordWrap(true);
    QFont helpFont("Arial");
    LblHelp->setFont(helpFont);
    {
        QPalette pal = LblHelp->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
        LblHelp->setPalette(pal);
    }

    BtnLoadAll = new QPushButton(this);
    BtnLoadAll->setObjectName("BtnLoadAll");
    MakeOkCancelButtons(this, btnOk, btnCancel);

    auto* top = new QVBoxLayout(this);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(LblSelectFilter);
    editRow->addWidget(EdSelectFilter, 1);
    top->addLayout(editRow);
    top->addWidget(LblHelp);
    auto* buttons = OkCancelRow(btnOk, btnCancel);
    // Index 0 puts Load all to the left of OK and Cancel in the same button row.
    buttons->insertWidget(0, BtnLoadAll);
    top->addLayout(buttons);

    Connect(BtnLoadAll, &QPushButton::clicked, [this] { BtnLoadAllClick(); });
    // OK only sets the modal result; the check for empty text is made in FormCloseQuery.
    Connect(btnOk, &QPushButton::clicked, [this] { SetModalResult(mrOk); });
    Connect(btnCancel, &QPushButton::clicked, [this] { btnCancelClick(); });
    setSizeGripEnabled(false);
}

// Resets both flags, so a reused form starts with no choice made. The size is fixed at no less
// than the layout's hint.
void TFmSelectFilter::FormCreate() {
    bLoadAllQuotes = false;
    bCanceled = false;
    adjustSize();
    setFixedSize(sizeHint().expandedTo(size()));
}

// Title "Client" gives the window title "Client Search", the label "Search Client" and the button
// "&Load all Client", where the ampersand makes L its accelerator. The size is fixed again because
// the new texts change the width.
void TFmSelectFilter::SetTitle(const std::string& Title) {
    FTitle = Title;
    setWindowTitle(QString::fromStdString(Title + " Search"));
    LblSelectFilter->setText(QString::fromStdString("Search " + Title));
    BtnLoadAll->setText(QString::fromStdString("&Load all " + Title));
    adjustSize();
    setFixedSize(sizeHint());
}

// Empties the edit, so the prompt hands back an empty Value, which callers read as load all.
void TFmSelectFilter::BtnLoadAllClick() {
    EdSelectFilter->clear();
    bLoadAllQuotes = true;
    SetModalResult(mrOk);
}

void TFmSelectFilter::btnCancelClick() {
    bCanceled = true;
    SetModalResult(mrCancel);
}

// Esc takes the same path as the Cancel button, so bCanceled is set either way.
void TFmSelectFilter::reject() { btnCancelClick(); }

// An empty edit after OK shows, for Title "Quote", the text Please enter last name or click "Load
// All Quote" and keeps the dialog open.
bool TFmSelectFilter::FormCloseQuery() {
    if (bLoadAllQuotes || bCanceled || !EdSelectFilter->text().isEmpty()) return true;
    ShowInfoMessage("Please enter last name or click \"Load All " + FTitle + "\"");
    return false;
}

// Value is overwritten even on cancel, with whatever the edit held, upper-cased.
bool ShowSelectFilterPrompt(std::string& Value, const std::string& Title) {
    auto form = MakeForm<TFmSelectFilter>(QApplication::activeWindow());
    form->SetTitle(Title);
    form->EdSelectFilter->setText(QString::fromStdString(Value));
    form->ShowModal();
    Value = UpperCase(form->EdSelectFilter->text().toStdString());
    return !form->bCanceled;
}
