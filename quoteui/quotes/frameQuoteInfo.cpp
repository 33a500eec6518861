/*
 * Builds the quote header frame's controls in a grid, shows the frame's own TQuoteInfo record in
 * them and writes the edited values back into that record. The effective date, the expiration date
 * and the period list are linked: leaving a changed effective date moves the expiration forward by
 * the selected period, leaving a changed expiration moves the effective date back by it, and
 * choosing a period recomputes the expiration. The FDisplaying flag is raised whenever the code
 * itself sets a date, so only the user's typing marks a date as modified. DisplayQuoteInformation
 * clears both modified flags.
 */
#include "quoteui/quotes/frameQuoteInfo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "foundation/WinUIGen.h"
#include "foundation/WinUIGenQt.h"
#include "tables/AppDBObjs.h"
#include "quoteui/controls/kvyForm.h"
#include "quoteui/quotes/QuoteFormsLogic.h"
#include "quoteui/controls/Tsdtedit.h"

namespace {

// The label's '&' mnemonic moves focus to the buddy control, so Alt plus the underlined letter
// reaches the edit beside its caption.
QLabel* Caption(const char* Text, QWidget* Buddy, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    l->setBuddy(Buddy);
    return l;
}

// The field takes no keyboard focus, so Tab skips it. It is painted with the button colour so it
// reads as display only.
void ShowReadOnly(QLineEdit* e) {
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    e->setPalette(pal);
}

}  // namespace

// FQuoteInfo is the frame's own record. SetQuoteInfo copies into it, and the owner reads it back
// through QuoteInfo().
TQuoteInfoFrame::TQuoteInfoFrame(QWidget* Parent) : QWidget(Parent), FQuoteInfo(CreateRecord<TQuoteInfo>()) {
    setObjectName("frameQuoteInfo");
    setMinimumSize(418, 198);
    editSaveDate = new QLineEdit(this);
    editSaveDate->setObjectName("editSaveDate");
    editLob = new QLineEdit(this);
    editLob->setObjectName("editLob");
    editState = new QLineEdit(this);
    editState->setObjectName("editState");
    // Only DisplayQuoteInformation fills these three fields. UpdateQuoteInformation never reads
    // them back.
    for (QLineEdit* e : {editSaveDate, editLob, editState}) ShowReadOnly(e);
    lstPeriod = new QComboBox(this);
    lstPeriod->setObjectName("lstPeriod");
    // Each entry keeps its period's month count as item data, which SelectedPeriodMonths returns.
    for (const TPolicyPeriodEntry& p : PolicyPeriods()) lstPeriod->addItem(p.Caption, p.Months);
    dtEffective = new TTSDateEdit(this);
    dtEffective->setObjectName("dtEffective");
    dtExpiration = new TTSDateEdit(this);
    dtExpiration->setObjectName("dtExpiration");
    txtPolicy = new QLineEdit(this);
    txtPolicy->setObjectName("txtPolicy");
    txtPolicy->setToolTip("Enter policy number");
    txtPolicy->setMaxLength(30);
    cboAgencyContact = new QComboBox(this);
    cboAgencyContact->setObjectName("cboAgencyContact");
    memDescription = new QPlainTextEdit(this);
    memDescription->setObjectName("memDescription");
    memDescription->setTabChangesFocus(true);

    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(Caption("Save Date", editSaveDate, this), 0, 0);
    g->addWidget(editSaveDate, 1, 0);
    g->addWidget(Caption("LOB", editLob, this), 0, 1);
    g->addWidget(editLob, 1, 1);
    g->addWidget(Caption("Rating State", editState, this), 0, 2);
    g->addWidget(editState, 1, 2);
    g->addWidget(Caption("Policy &Period", lstPeriod, this), 2, 0);
    g->addWidget(lstPeriod, 3, 0);
    g->addWidget(Caption("&Effective Date", dtEffective, this), 2, 1);
    g->addWidget(dtEffective, 3, 1);
    g->addWidget(Caption("E&xpiration Date", dtExpiration, this), 2, 2);
    g->addWidget(dtExpiration, 3, 2);
    g->addWidget(Caption("Policy &Number", txtPolicy, this), 4, 0);
    g->addWidget(txtPolicy, 5, 0);
    g->addWidget(Caption("Agency &Contact", cboAgencyContact, this), 4, 1, 1, 2);
    g->addWidget(cboAgencyContact, 5, 1, 1, 2);
    g->addWidget(Caption("Quote &Description", memDescription, this), 6, 0, 1, 3);
    g->addWidget(memDescription, 7, 0, 1, 3);
    g->setRowStretch(7, 1);

    // Only the period list's handler is wrapped this way. The date handlers run unwrapped.
    auto guard = [](auto f) { return [f] { RunGuarded(f); }; };
    // A code-driven SetDate also fires textChanged. The FDisplaying test keeps those changes from
    // counting as user edits.
    connect(dtEffective, &QLineEdit::textChanged, this, [this] {
        if (!FDisplaying) fEffectiveModified = true;
    });
    connect(dtExpiration, &QLineEdit::textChanged, this, [this] {
        if (!FDisplaying) fExpirationModified = true;
    });
    // The date arithmetic runs when the user leaves a date edit, not on every keystroke, so a
    // half-typed date is never used.
    dtEffective->OnExit = [this] { dtEffectiveExit(); };
    dtExpiration->OnExit = [this] { dtExpirationExit(); };
    // QComboBox::activated fires only on a user's choice, so the setCurrentIndex in
    // DisplayQuoteInformation does not recompute the expiration.
    connect(lstPeriod, &QComboBox::activated, this, guard([this] { lstPeriodChange(); }));
    // The description holds at most 255 characters.
    connect(memDescription, &QPlainTextEdit::textChanged, this, [this] {
        QString t = memDescription->toPlainText();
        // Pasting 300 characters with the cursor at the end gives pos 255 and keeps the first 255
        // characters. setPlainText fires textChanged again, but the text is then 255 long, so
        // there is no second trim.
        if (t.size() > 255) {
            QTextCursor c = memDescription->textCursor();
            // The position is saved first because setPlainText moves the cursor.
            int pos = std::min<int>(c.position(), 255);
            memDescription->setPlainText(t.left(255));
            c = memDescription->textCursor();
            c.setPosition(pos);
            memDescription->setTextCursor(c);
        }
    });
}

TQuoteInfoFrame::~TQuoteInfoFrame() = default;

// Emptying the record and redisplaying it also resets the two modified flags.
void TQuoteInfoFrame::Clear() {
    FQuoteInfo->Clear();
    DisplayQuoteInformation();
}

// The controls keep showing the old values until DisplayQuoteInformation runs.
void TQuoteInfoFrame::SetQuoteInfo(const TQuoteInfo& Quote) { FQuoteInfo->Assign(Quote); }

// FillAgencyContactsCombo supplies name/key pairs. Each key becomes the item data that
// SelectComboByObject matches and UpdateQuoteInformation stores.
void TQuoteInfoFrame::FillAgencyContacts(TAgencyContacts* Contacts) {
    std::vector<std::pair<std::string, int32_t>> items;
    FillAgencyContactsCombo(items, Contacts);
    cboAgencyContact->clear();
    for (const auto& [name, key] : items) cboAgencyContact->addItem(QString::fromStdString(name), key);
    cboAgencyContact->setCurrentIndex(0);
    cboAgencyContact->setEnabled(Contacts != nullptr);
}

void TQuoteInfoFrame::DisplayQuoteInformation() {
    // This stays raised across every setter below, so none of them marks a date as modified.
    FDisplaying = true;
    const TQuoteInfo& q = *FQuoteInfo;
    txtPolicy->setText(QString::fromStdString(q.PolicyNum()));
    // A save date of 0 shows an empty field rather than a formatted zero date.
    editSaveDate->setText(q.SaveDate() == 0 ? QString() : QString::fromStdString(DateToStr(q.SaveDate())));
    memDescription->setPlainText(QString::fromStdString(q.Description()));
    dtEffective->SetDate(q.Effective());
    dtExpiration->SetDate(q.Expiration());
    editLob->setText(QString::fromStdString(LineOfBusinessName(q.LOB())));
    editState->setText(QString::fromStdString(StateName(q.State())));
    // The list always starts at its first entry, whatever period the record holds.
    lstPeriod->setCurrentIndex(0);
    SelectComboByObject(cboAgencyContact, QVariant(q.AgencyContact()));
    // Only personal auto offers a choice of period.
    bool auto_ = q.LOB() == rtPersonalAuto;
    lstPeriod->setEnabled(auto_);
    QPalette pal = lstPeriod->palette();
    // Outside personal auto, the disabled list gets a fixed light grey button colour.
    pal.setColor(QPalette::Button, auto_ ? pal.color(QPalette::Base) : QColor(240, 240, 240));
    lstPeriod->setPalette(pal);
    // These are cleared only after every date is set, so a freshly displayed quote counts as
    // unmodified.
    fEffectiveModified = false;
    fExpirationModified = false;
    FDisplaying = false;
}

int TQuoteInfoFrame::SelectedPeriodMonths() const {
    QVariant v = lstPeriod->currentData();
    // With no current entry the period is 12 months.
    return v.isValid() ? v.toInt() : 12;
}

// The save date, LOB and state are not written back; they stay as the record holds them.
void TQuoteInfoFrame::UpdateQuoteInformation() {
    TQuoteInfo& q = *FQuoteInfo;
    q.SetPolicyNum(txtPolicy->text().toStdString());
    q.SetEffective(dtEffective->Date());
    q.SetExpiration(dtExpiration->Date());
    q.SetDescription(memDescription->toPlainText().toStdString());
    q.SetPolicyPeriod(SelectedPeriodMonths());
    QVariant contact = cboAgencyContact->currentData();
    // An entry without item data stores contact 0.
    q.SetAgencyContact(contact.isValid() ? contact.toInt() : 0);
}

void TQuoteInfoFrame::dtEffectiveExit() {
    // DateOK tells the owner whether the last check passed, so it is reset to true on each call.
    DateOK = true;
    std::string error = EffectiveDateError(dtEffective->text().toStdString());
    if (!error.empty()) {
        DateOK = false;
        ShowMessageBox(error, TMsgDlgType::mtInformation);
        // Focus goes back only when the edit is visible, because this check also runs before the
        // form closes.
        if (dtEffective->isVisible()) dtEffective->setFocus();
        return;
    }
    // Only a user-changed effective date moves the expiration. With a 12-month period, the
    // expiration becomes the same day one year later.
    if (fEffectiveModified) {
        FDisplaying = true;
        dtExpiration->SetDate(IncMonthClamped(dtEffective->Date(), SelectedPeriodMonths()));
        FDisplaying = false;
    }
    // The flag is cleared even when nothing was recomputed, so the next exit without typing leaves
    // the expiration alone.
    fEffectiveModified = false;
}

void TQuoteInfoFrame::dtExpirationExit() {
    if (fExpirationModified) {
        TDateTime exp = dtExpiration->Date();
        // An empty expiration (0) leaves the effective date unchanged. This exit does no validity
        // check and does not touch DateOK.
        if (exp != 0) {
            FDisplaying = true;
            dtEffective->SetDate(IncMonthClamped(exp, -SelectedPeriodMonths()));
            FDisplaying = false;
        }
    }
    fExpirationModified = false;
}

void TQuoteInfoFrame::lstPeriodChange() {
    TDateTime eff = dtEffective->Date();
    // With no effective date there is nothing to count from, so the expiration is left unchanged.
    if (eff == 0) return;
    FDisplaying = true;
    dtExpiration->SetDate(IncMonthClamped(eff, SelectedPeriodMonths()));
    FDisplaying = false;
}
