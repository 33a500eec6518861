/*
 * A client information dialog extended with a Quote tab that holds this quote's details, the
 * client's other quotes and a marketing report, plus an Open button and two single-shot timers.
 * FormCreate makes the temporary client copy, the blinker and the lookup list. FormShow copies the
 * client and quote into the frames, flags required fields, fills the other-quotes list and picks
 * the starting tab. FormCloseQuery checks dates and marketing answers before writing the frames
 * back into the quote. ShowClientQuoteInfo builds the form, runs it modally and turns the outcome
 * into a return code.
 */
#include "quoteui/quotes/FMCLIENTQUOTEINFO.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/WinUIGen.h"
#include "quotedb/Custlob.h"
#include "quoteui/clients/ClientControls.h"
#include "quoteui/clients/ClientFormsLogic.h"
#include "quoteui/controls/Listtype.h"
#include "quoteui/controls/Tsdtedit.h"
#include "quoteui/quotes/frameMarketingInfo.h"
#include "quoteui/quotes/frameQuoteInfo.h"
#include "quoteui/quotes/frameQuoteList.h"
#include "quoteui/controls/kvyBlinkerU.h"
#include "quoteui/quotes/rmLookupsU.h"

namespace {

// Text made only of whitespace counts as blank.
bool BlankText(const QLineEdit* e) { return Trim(e->text().toStdString()).empty(); }

// A marketing box with no selection (index -1) or with "Unknown" chosen counts as unanswered.
bool NoneOrUnknown(const QComboBox* c) {
    return c->currentIndex() < 0 || TMarketInfoFrame::SelectedText(c) == "Unknown";
}

}  // namespace

TClientQuoteInfoForm::TClientQuoteInfoForm(QWidget* Owner) : TClientInfoForm(Owner) {
    setObjectName("ClientQuoteInfoForm");
    setWindowTitle("Client Quote Information");
    resize(877, 562);

    PnlQuote = new QWidget;
    PnlQuote->setObjectName("PnlQuote");
    TabQuote = PnlQuote;
    TabStrip->addTab(PnlQuote, "Quote");

    grpThisQuote = new QGroupBox("This Quote", PnlQuote);
    grpThisQuote->setObjectName("grpThisQuote");
    frameQuoteInfo = new TQuoteInfoFrame(grpThisQuote);
    (new QVBoxLayout(grpThisQuote))->addWidget(frameQuoteInfo);
    grpOtherQuotes = new QGroupBox("Other Client Quotes", PnlQuote);
    grpOtherQuotes->setObjectName("grpOtherQuotes");
    frameQuoteList = new TQuoteListFrame(grpOtherQuotes);
    (new QVBoxLayout(grpOtherQuotes))->addWidget(frameQuoteList);
    PnlMarketing = new QGroupBox("Marketing Report", PnlQuote);
    PnlMarketing->setObjectName("PnlMarketing");
    frameMarketInfo = new TMarketInfoFrame(PnlMarketing);
    (new QVBoxLayout(PnlMarketing))->addWidget(frameMarketInfo);

    // This quote keeps its natural height and the other quotes take the spare height on the left.
    // The marketing report sits on the right at its natural width.
    auto* left = new QVBoxLayout;
    left->addWidget(grpThisQuote, 0);
    left->addWidget(grpOtherQuotes, 1);
    auto* page = new QHBoxLayout(PnlQuote);
    page->setContentsMargins(8, 8, 8, 8);
    page->addLayout(left, 1);
    page->addWidget(PnlMarketing, 0);

    // The report button beside the tabs acts as the Quote tab.
    TabMarketingInfo_New = new QToolButton(TabStrip);
    TabMarketingInfo_New->setObjectName("TabMarketingInfo_New");
    TabMarketingInfo_New->setText("Report Center Info");
    TabMarketingInfo_New->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    TabMarketingInfo_New->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    TabMarketingInfo_New->setAutoRaise(true);
    TabStrip->setCornerWidget(TabMarketingInfo_New, Qt::TopRightCorner);

    btnOpen = new QPushButton("Op&en", pnlBottom);
    btnOpen->setObjectName("btnOpen");
    btnOpen->setAutoDefault(false);
    // Open starts hidden and disabled. QuoteTabClick decides whether it is shown, and a selection
    // in the list enables it.
    btnOpen->hide();
    btnOpen->setEnabled(false);
    // The button is inserted at position 2 of the bottom bar only when the bottom panel uses a
    // horizontal box layout; otherwise it is left out of any layout.
    if (auto* bottom = qobject_cast<QHBoxLayout*>(pnlBottom->layout())) bottom->insertWidget(2, btnOpen);

    TimerMask = new QTimer(this);
    TimerMask->setObjectName("TimerMask");
    TimerMask->setInterval(2000);
    TimerMask->setSingleShot(true);
    TimerAttachClient = new QTimer(this);
    TimerAttachClient->setObjectName("TimerAttachClient");
    // The attach question waits 50 ms after FormShow starts this timer, so it is asked once the
    // window is up rather than during FormShow.
    TimerAttachClient->setInterval(50);
    TimerAttachClient->setSingleShot(true);

    // ShowClientPanel and ShowQuotePanel set FInTabChange and then call the click handlers
    // themselves, so this guard keeps the handlers from running twice.
    Connect(TabStrip, &QTabWidget::currentChanged, [this](int index) {
        if (FInTabChange) return;
        if (TabStrip->widget(index) == PnlClient)
            ClientTabClick();
        else if (TabStrip->widget(index) == PnlQuote)
            QuoteTabClick();
    });
    Connect(TabMarketingInfo_New, &QToolButton::clicked, [this] { ShowQuotePanel(); });
    // A row picked by a click, a key or typing enables Open; a double click opens.
    NamedControl<TKVYListViewTypeSearch>(frameQuoteList, "lstItems")->OnClick = [this] {
        btnOpen->setEnabled(frameQuoteList->ItemSelected());
    };
    NamedControl<TKVYListViewTypeSearch>(frameQuoteList, "lstItems")->OnDblClick = [this] {
        // A double click opens a quote only while Open is visible, that is, on the Quote tab with
        // openable quotes.
        if (btnOpen->isVisible()) btnOpenClick();
    };
    Connect(btnOpen, &QPushButton::clicked, [this] { btnOpenClick(); });
    Connect(TimerAttachClient, &QTimer::timeout, [this] {
        TimerAttachClient->stop();
        // Yes hands over to the base form's client selection.
        if (ConfirmYesNo("Would you like to Attach This Quote To a Previously Saved Client?")) btnSelectClientClick();
    });

    // Social security numbers are masked 2 seconds after the last key in their first two
    // parts, and at once when the first part is left.
    TClientBasicFrame* f = frameClientBasic;
    Connect(TimerMask, &QTimer::timeout, [this] {
        TimerMask->stop();
        // All four parts share one timer, and FSenderForTimer holds the part last edited. Typing
        // in another part restarts the timer, so only that part is masked when it fires.
        if (auto* e = qobject_cast<TMaskEdit*>(FSenderForTimer)) e->SetMasked(true);
    });
    for (TMaskEdit* e : {NamedControl<TMaskEdit>(f, "EdSSN_1"), NamedControl<TMaskEdit>(f, "EdSSN_2"),
                         NamedControl<TMaskEdit>(f, "EdSSN2_1"), NamedControl<TMaskEdit>(f, "EdSSN2_2")})
        Connect(e, &QLineEdit::textEdited, [this, e] {
            FSenderForTimer = e;
            TimerMask->start();
        });
    for (TMaskEdit* e : {NamedControl<TMaskEdit>(f, "EdSSN_1"), NamedControl<TMaskEdit>(f, "EdSSN2_1")})
        f->OnExit(e, [e] { e->SetMasked(true); });
    // A name typed in loses the required highlight.
    for (QLineEdit* e : {NamedControl<QLineEdit>(f, "EdFirst"), NamedControl<QLineEdit>(f, "EdLast")})
        f->OnExit(e, [f, e] {
            // The normal colour is taken from the date-of-birth edit's base palette colour.
            if (!BlankText(e)) SetFieldColor(e, NamedControl<TMaskEdit>(f, "EdDOB")->palette().color(QPalette::Base));
        });
}

TClientQuoteInfoForm::~TClientQuoteInfoForm() = default;

void TClientQuoteInfoForm::FormCreate() {
    TClientInfoForm::FormCreate();
    // A working copy: FormShow assigns the client into it, and DisplayClientQuotes and
    // ClientToAttach use it.
    FTempClient = CreateRecord<TKvyRatingClient>();
    SetKvyBlinker(new TKvyBlinker(this));
    FQuoteInfo = nullptr;
    FOpenQuoteID = 0;
    FAllowQuoteOpen = true;
    for (QWidget* w : {PnlQuote, PnlMarketing, static_cast<QWidget*>(frameMarketInfo)}) SetWidgetColor(w, kFormColor);
    NamedControl<TTSDateEdit>(frameQuoteInfo, "dtEffective")->SetCalendarColor(kFormColor);
    NamedControl<TTSDateEdit>(frameQuoteInfo, "dtExpiration")->SetCalendarColor(kFormColor);
    frameQuoteInfo->Clear();
    btnOpen->hide();
    FLookupsInfo = std::make_unique<TRmLookupsList>();
    // The frame borrows the lookup list, and the form owns it through FLookupsInfo.
    frameMarketInfo->LookupsInfo = FLookupsInfo.get();
}

void TClientQuoteInfoForm::FillAgencyContacts(TAgencyContacts* Contacts) {
    FAgencyContacts = Contacts;
    frameQuoteInfo->FillAgencyContacts(Contacts);
}

void TClientQuoteInfoForm::LoadLookups(const std::string& DataPath) {
    FDataPath = DataPath;
    // FLookupsInfo is created in FormCreate, so LoadLookups must run after it.
    FLookupsInfo->LoadConfiguration(DataPath);
}

TCustInfo* TClientQuoteInfoForm::ClientToAttach() { return FTempClient.get(); }

void TClientQuoteInfoForm::ClientAttached() {
    // Once attached, this quote takes the client ID shown in the client frame as its customer ID.
    frameQuoteInfo->QuoteInfo().SetCustID(frameClientBasic->ClientInfo().ClientID());
}

bool TClientQuoteInfoForm::ClientPanelVisible() const { return TabStrip->currentWidget() == PnlClient; }
bool TClientQuoteInfoForm::QuotePanelVisible() const { return TabStrip->currentWidget() == PnlQuote; }

void TClientQuoteInfoForm::ShowClientPanel() {
    FInTabChange = true;
    TabStrip->setCurrentWidget(PnlClient);
    FInTabChange = false;
    ClientTabClick();
}

void TClientQuoteInfoForm::ShowQuotePanel() {
    FInTabChange = true;
    TabStrip->setCurrentWidget(PnlQuote);
    FInTabChange = false;
    QuoteTabClick();
}

void TClientQuoteInfoForm::ClientTabClick() {
    const int quoteTab = TabStrip->indexOf(PnlQuote);
    // indexOf returns -1 when the panel is not a tab, so the Quote tab is only switched off when
    // present.
    if (quoteTab >= 0) TabOff(quoteTab);
    TabOn(TabStrip->indexOf(PnlClient));
    btnOpen->hide();
    // The first name gets the focus only when the client frame is editable.
    if (!frameClientBasic->ReadOnly()) NamedControl<QLineEdit>(frameClientBasic, "EdFirst")->setFocus();
}

void TClientQuoteInfoForm::QuoteTabClick() {
    TabOff(TabStrip->indexOf(PnlClient));
    TabOn(TabStrip->indexOf(PnlQuote));
    btnOpen->hide();
    const TKvyRatingClient* rc = FClientInfo ? FClientInfo->AsRatingClient() : nullptr;
    // Open shows only for a rating client that has quotes, and only while opening is allowed.
    // AsRatingClient may give null, which hides it.
    btnOpen->setVisible(rc && rc->QuoteCount() > 0 && FAllowQuoteOpen);
    NamedControl<TTSDateEdit>(frameQuoteInfo, "dtEffective")->setFocus();
}

void TClientQuoteInfoForm::DisplayClientQuotes() {
    frameQuoteList->Clear();
    // The quote being edited is identified by FQuoteInfo's ID or, with no quote given, by the
    // frame's own quote.
    const int32_t thisID = FQuoteInfo ? FQuoteInfo->QuoteID() : frameQuoteInfo->QuoteInfo().QuoteID();
    for (int i = 0; i < FTempClient->QuoteCount(); ++i) {
        TQuoteInfo* q = FTempClient->GetQuote(i);
        if (q->QuoteID() != thisID) frameQuoteList->AddQuote(q);
    }
    // The list was just refilled, so Open follows whatever selection it now reports.
    btnOpen->setEnabled(frameQuoteList->ItemSelected());
}

void TClientQuoteInfoForm::FormShow() {
    // The quote's required field name is set before the base FormShow; RequiredFieldName() reads
    // it later.
    if (FQuoteInfo) SetRequiredFieldName(FQuoteInfo->RequiredFieldName());
    TClientInfoForm::FormShow();
    frameMarketInfo->SetForceMarketDetailsEntry(FQuoteInfo && FQuoteInfo->ForceMarketDetailsEntry());
    // The forced flag is read back from the frame after being set, and decides how empty marketing
    // boxes are shown below.
    const bool forced = frameMarketInfo->ForceMarketDetailsEntry();
    if (FClientInfo) FTempClient->Assign(*FClientInfo);
    if (FQuoteInfo) {
        frameQuoteInfo->SetQuoteInfo(*FQuoteInfo);
        frameMarketInfo->SetMarketDetails(FQuoteInfo->MarketDetails());
        SetVisibilitySSN(FQuoteInfo->ClientIncludeSSN());
    }
    frameQuoteInfo->DisplayQuoteInformation();
    frameMarketInfo->DisplayMarketInformation();

    TClientBasicFrame* f = frameClientBasic;
    FNameFlagged = false;
    FFocusField = nullptr;
    // Blank first and last names take the required colour. The focus goes to the first blank
    // enabled one, first name before last, and FNameFlagged records that a name took it.
    if (FQuoteInfo && FQuoteInfo->HighlightNameEntry()) {
        QLineEdit* first = NamedControl<QLineEdit>(f, "EdFirst");
        QLineEdit* last = NamedControl<QLineEdit>(f, "EdLast");
        if (BlankText(first)) {
            SetFieldColor(first, kRequiredFieldColor);
            if (first->isEnabled()) {
                first->setFocus();
                FNameFlagged = true;
            }
        }
        if (BlankText(last)) {
            SetFieldColor(last, kRequiredFieldColor);
            if (!FNameFlagged && last->isEnabled()) {
                last->setFocus();
                FNameFlagged = true;
            }
        }
    }

    const std::string& required = RequiredFieldName();
    // All three parts are coloured. The last character of the required name picks the part to
    // blink and focus; for example, a name ending in '2' picks p2, and any other ending blinks
    // none.
    auto ssn = [&](TMaskEdit* p1, TMaskEdit* p2, TMaskEdit* p3) {
        for (TMaskEdit* p : {p1, p2, p3}) SetFieldColor(p, kRequiredFieldColor);
        const char last = required.empty() ? ' ' : required.back();
        TMaskEdit* blink = last == '1' ? p1 : last == '2' ? p2 : last == '3' ? p3 : nullptr;
        if (blink) {
            KvyBlinker()->BlinkField(blink);
            FFocusField = blink;
        }
    };
    // Names that match neither SSN pattern are mapped to a child control name. A found control
    // blinks and takes the focus, but only a plain line edit (not a TComboEdit) gets the required
    // colour.
    if (ContainsStr(required, "SocialSecurity")) {
        ssn(NamedControl<TMaskEdit>(f, "EdSSN_1"), NamedControl<TMaskEdit>(f, "EdSSN_2"),
            NamedControl<TMaskEdit>(f, "EdSSN_3"));
    } else if (ContainsStr(required, "SSNContact2")) {
        ssn(NamedControl<TMaskEdit>(f, "EdSSN2_1"), NamedControl<TMaskEdit>(f, "EdSSN2_2"),
            NamedControl<TMaskEdit>(f, "EdSSN2_3"));
    } else if (!required.empty()) {
        const std::string control = RequiredFieldControl(required);
        if (!control.empty())
            if (auto* w = f->findChild<QWidget*>(QString::fromStdString(control))) {
                KvyBlinker()->BlinkField(w);
                FFocusField = w;
                if (qobject_cast<QLineEdit*>(w) && !qobject_cast<TComboEdit*>(w)) SetFieldColor(w, kRequiredFieldColor);
            }
    }
    QComboBox* writtenBox = NamedControl<QComboBox>(frameMarketInfo, "CbxWritten");
    QComboBox* leadBox = NamedControl<QComboBox>(frameMarketInfo, "CbxLeadSource");
    if (FQuoteInfo && FQuoteInfo->HighlightMarketDetailsEntry()) SetWidgetColor(writtenBox, kRequiredFieldColor);

    DisplayClientQuotes();

    // With no market details stored, forced entry clears all three boxes to no selection so the
    // user must choose. Lead source keeps its value when IsLeadRTR. Without forcing, the boxes
    // show "Unknown".
    if (frameMarketInfo->MarketDetails().NoData()) {
        for (QComboBox* c : {writtenBox, leadBox, NamedControl<QComboBox>(frameMarketInfo, "CbxDeclinationReason")}) {
            if (forced) {
                if (!(c == leadBox && frameMarketInfo->IsLeadRTR())) c->setCurrentIndex(-1);
            } else {
                TMarketInfoFrame::SelectUnknown(c);
            }
        }
    }
    // The written box takes the focus only when a blank name did not take it first.
    if (forced && !FNameFlagged && NoneOrUnknown(writtenBox) && writtenBox->isEnabled()) writtenBox->setFocus();

    // Page 2 opens the Quote tab and any other value opens the Client tab. These set their own
    // focus, so the required field's focus is applied afterwards to win.
    if (FInitialPage == 2)
        ShowQuotePanel();
    else
        ShowClientPanel();
    if (FFocusField && FFocusField->isEnabled()) FFocusField->setFocus();

    // The attach question is asked only for an editable customer, an unsaved client (ID below
    // zero) and a blank last name.
    if (!EdCustomer->isReadOnly() && FClientInfo && FClientInfo->ClientID() < 0 &&
        BlankText(NamedControl<QLineEdit>(f, "EdLast")))
        TimerAttachClient->start();
}

void TClientQuoteInfoForm::btnOpenClick() {
    // With no selection, FOpenQuoteID keeps its value and the form still closes as OK.
    if (TQuoteInfo* q = frameQuoteList->SelectedQuote()) FOpenQuoteID = q->QuoteID();
    btnOkClick();
}

bool TClientQuoteInfoForm::FormCloseQuery() {
    // Cancels and non-OK closes skip every quote check below.
    if (Canceled() || ModalResult() != mrOk) return TClientInfoForm::FormCloseQuery();
    if (!TClientInfoForm::FormCloseQuery()) return false;

    // Runs the effective date's exit check; if DateOK is false the form stays open.
    frameQuoteInfo->dtEffectiveExit();
    if (!frameQuoteInfo->DateOK) return false;

    TMarketInfoFrame* m = frameMarketInfo;
    QComboBox* writtenBox = NamedControl<QComboBox>(m, "CbxWritten");
    if (m->ForceMarketDetailsEntry()) {
        QComboBox* leadBox = NamedControl<QComboBox>(m, "CbxLeadSource");
        const bool writtenMissing = NoneOrUnknown(writtenBox);
        // Lead source is not required when IsLeadRTR.
        const bool leadMissing = !m->IsLeadRTR() && NoneOrUnknown(leadBox);
        if (writtenMissing || leadMissing) {
            // The field takes the focus before the box opens, so that closing the box hands the
            // focus back to it rather than to whatever the window held before.
            QComboBox* focus = writtenMissing ? writtenBox : leadBox;
            if (focus->isVisible()) focus->setFocus();
            ShowMessageBox("Please complete the Marketing Report options, Written Status and Source of Business",
                           TMsgDlgType::mtInformation);
            return false;
        }
    }
    // isHidden reports only an explicit hide, so the report counts as shown even when the Client
    // tab is current.
    const bool marketingShown = !PnlMarketing->isHidden() && !m->isHidden();
    if (marketingShown && writtenBox->currentIndex() >= 0) {
        const std::string written = TMarketInfoFrame::SelectedText(writtenBox);
        QComboBox* carrierBox = NamedControl<QComboBox>(m, "CbxWrittenCarrier");
        // Written "Yes" needs a carrier and "No" needs a declination reason; any other answer
        // needs neither.
        if (written == "Yes" && carrierBox->currentIndex() < 0) {
            ShowMessageBox("Please select a Written Carrier", TMsgDlgType::mtInformation);
            ShowQuotePanel();
            carrierBox->setFocus();
            return false;
        }
        QComboBox* reasonBox = NamedControl<QComboBox>(m, "CbxDeclinationReason");
        if (written == "No" && reasonBox->currentIndex() < 0) {
            ShowMessageBox("Please select a Declination Reason", TMsgDlgType::mtInformation);
            ShowQuotePanel();
            reasonBox->setFocus();
            return false;
        }
    }
    // Only a given quote is written back. Market details are copied into the frame's quote when
    // the report is shown, and then the whole quote is assigned to FQuoteInfo.
    if (FQuoteInfo) {
        frameQuoteInfo->UpdateQuoteInformation();
        if (marketingShown) {
            m->UpdateMarketInformation();
            frameQuoteInfo->QuoteInfo().MarketDetails().Assign(m->MarketDetails());
        }
        FQuoteInfo->Assign(frameQuoteInfo->QuoteInfo());
    }
    return true;
}

// Returns -1 when the form was cancelled, 0 on OK with nothing to open, or the quote ID to open.
// Locally a positive OpenQuoteID is returned; in the cloud a negative one is returned positive
// (-42 gives 42). A ClearMaskClosed form counts as OK.
int ShowClientQuoteInfo(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts, bool Cloud,
                        const std::string& DataPath, bool& AutoCase, TSelectClientDataProc SelectClient, int Page) {
    int result = -1;
    {
        auto form = MakeForm<TClientQuoteInfoForm>(QApplication::activeWindow());
        form->SetInitialPage(Page);
        form->SetClient(Client);
        form->SetQuote(Quote);
        form->SetSelectClientData(std::move(SelectClient));
        form->SetAutoCase(AutoCase);
        // A local quote with Integration set gets a read-only customer field.
        if (!Cloud && Quote && Quote->Integration())
            NamedControl<QLineEdit>(form.get(), "EdCustomer")->setReadOnly(true);
        form->SetCloud(Cloud);
        form->FillAgencyContacts(Contacts);
        // The lookups of the agency data folder; without a folder the lists stay empty.
        form->LoadLookups(DataPath);
        const int modal = form->ShowModal();
        if ((modal == mrOk && !form->Canceled()) || form->ClearMaskClosed()) {
            result = 0;
            if (!Cloud && form->OpenQuoteID() > 0) result = form->OpenQuoteID();
            if (Cloud && form->OpenQuoteID() < 0) result = -form->OpenQuoteID();
        }
        // Attach and AutoCase are copied back however the form closed.
        if (Client) Client->SetAttachCloud(form->Attach());
        AutoCase = form->AutoCase();
    }
    QApplication::processEvents();
    return result;
}

int ShowClientQuoteInfoLocal(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts,
                             const std::string& DataPath, bool& AutoCase, TSelectClientDataProc SelectClient,
                             int Page) {
    // Local entry point: the shared dialog with Cloud false.
    return ShowClientQuoteInfo(Client, Quote, Contacts, false, DataPath, AutoCase, std::move(SelectClient), Page);
}

int ShowClientQuoteInfoCloud(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts,
                             const std::string& DataPath, bool& AutoCase, TSelectClientDataProc SelectClient,
                             int Page) {
    // Cloud entry point: the shared dialog with Cloud true.
    return ShowClientQuoteInfo(Client, Quote, Contacts, true, DataPath, AutoCase, std::move(SelectClient), Page);
}
