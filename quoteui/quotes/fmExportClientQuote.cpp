/*
 * Adds an Export tab to the client-quote form on which the user picks an integration, and keeps OK
 * shut until the client's name and address are filled. ShowExportClientQuote configures the export
 * frame, either locked to a direct-access item or opened on a default id, counts the offered
 * integrations and runs the form modally. FormShow then loads and selects the export type, colours
 * the required fields and switches to the Export tab. Each switch to Export or change of export
 * type reruns RefreshExportTab, which maps ExportTabStateFor onto the labels and buttons.
 * FInTabChange keeps a programmatic tab switch from triggering ExportTabClick twice.
 */
#include "quoteui/quotes/fmExportClientQuote.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "foundation/WinUIGen.h"
#include "quotedb/Custlob.h"
#include "quoteui/clients/ClientControls.h"
#include "appinfo/Intgrini.h"
#include "quoteui/quotes/QuoteFormsLogic.h"
#include "quoteui/controls/Tsdtedit.h"
#include "quoteui/quotes/frameExportInfo.h"
#include "quoteui/quotes/frameMarketingInfo.h"
#include "quoteui/quotes/frameQuoteInfo.h"
#include "quoteui/quotes/rmLookupsU.h"

namespace {

// Every notice starts hidden and bold in the given colour; RefreshExportTab decides when each one
// shows.
QLabel* Notice(const char* Name, const char* Text, QWidget* Parent, const QColor& Color) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(Name);
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Color);
    l->setPalette(pal);
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
    l->hide();
    return l;
}

QLabel* Picture(const char* Name, QStyle::StandardPixmap Which, QWidget* Parent) {
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    l->setPixmap(Parent->style()->standardIcon(Which).pixmap(32, 32));
    l->hide();
    return l;
}

// A mask edit whose trimmed text matches its trimmed empty mask counts as empty, so a zip holding
// only the mask's literals is missing; other edits give their text untrimmed.
std::string FieldValue(const QLineEdit* e) {
    if (auto* m = qobject_cast<const TMaskEdit*>(e)) return Trim(m->Text()) == Trim(m->EmptyText()) ? "" : m->Text();
    return e->text().toStdString();
}

}  // namespace

TExportClientQuoteForm::TExportClientQuoteForm(QWidget* Owner) : TClientQuoteInfoForm(Owner) {
    setObjectName("ExportClientQuoteForm");
    setWindowTitle("Quote Export");
    resize(877, 566);

    PnlExport = new QWidget;
    PnlExport->setObjectName("PnlExport");
    TabStrip->addTab(PnlExport, "Export");
    frameExportInfo = new TExportInfoFrame(PnlExport);
    lblNameAddressMsg = Notice("lblNameAddressMsg",
                               "Client name and address details are required for integration.   Please complete "
                               "this information on the Client tab.",
                               PnlExport, QColor(128, 0, 0));
    lblDirectAccess = Notice("lblDirectAccess",
                             "This integration item can only be directly accessed from the Tessarin Rating Detail "
                             "Screen.",
                             PnlExport, QColor(128, 0, 0));
    LblEffectiveDateWarning = Notice("LblEffectiveDateWarning",
                                     "The effective date of this policy quote is more than 45 days old.  Please "
                                     "review the effective date on the Quote tab to ensure it is accurate.",
                                     PnlExport, QColor(128, 0, 0));
    imgMDLogo = Picture("imgMDLogo", QStyle::SP_DriveNetIcon, PnlExport);
    ImageInfo = Picture("ImageInfo", QStyle::SP_MessageBoxWarning, PnlExport);
    LblHint = new QLabel("Highlighted fields are required for integration", TabStrip);
    LblHint->setObjectName("LblHint");

    auto* info = new QHBoxLayout;
    info->addWidget(ImageInfo, 0, Qt::AlignTop);
    info->addWidget(lblNameAddressMsg, 1);
    auto* page = new QVBoxLayout(PnlExport);
    page->setContentsMargins(8, 8, 8, 8);
    auto* head = new QHBoxLayout;
    head->addWidget(frameExportInfo, 1);
    head->addWidget(imgMDLogo, 0, Qt::AlignTop);
    page->addLayout(head);
    page->addWidget(lblDirectAccess);
    page->addWidget(LblEffectiveDateWarning);
    page->addLayout(info);
    page->addStretch(1);

    // The marketing report is not part of an export; the hint takes the corner of the tabs.
    TabMarketingInfo_New->hide();
    TabStrip->setCornerWidget(LblHint, Qt::TopRightCorner);

    // Drops every connection of the OK button's clicked signal, the base form's included, so the
    // export check below is the only handler; connecting without this would let both run.
    QObject::disconnect(btnOk, &QPushButton::clicked, nullptr, nullptr);
    Connect(btnOk, &QPushButton::clicked, [this] { btnOkExportClick(); });
    // Only a user's switch to the Export page reaches ExportTabClick here; ShowExportPanel raises
    // FInTabChange around its own switch and calls ExportTabClick itself.
    Connect(TabStrip, &QTabWidget::currentChanged, [this](int index) {
        if (!FInTabChange && TabStrip->widget(index) == PnlExport) ExportTabClick();
    });
    frameExportInfo->OnExportTypeChange = [this] { RefreshExportTab(); };
}

// The base form builds the marketing panel first; it is hidden afterwards because an export has no
// marketing report.
void TExportClientQuoteForm::FormCreate() {
    TClientQuoteInfoForm::FormCreate();
    SetWidgetColor(PnlExport, kFormColor);
    PnlMarketing->hide();
    frameMarketInfo->hide();
}

bool TExportClientQuoteForm::ClientDetailsComplete() const {
    TClientBasicFrame* f = frameClientBasic;
    return ::ClientDetailsComplete(
        {FieldValue(NamedControl<QLineEdit>(f, "EdFirst")), FieldValue(NamedControl<QLineEdit>(f, "EdLast")),
         FieldValue(NamedControl<TKVCEdit>(f, "EdStreet")), FieldValue(NamedControl<TKVCEdit>(f, "EdCity")),
         FieldValue(NamedControl<TComboEdit>(f, "EdState")), FieldValue(NamedControl<TMaskEdit>(f, "EdZip"))});
}

void TExportClientQuoteForm::RefreshExportTab() {
    TIntegrationItem* item = frameExportInfo->GetSelectedIntegrationItem();
    TExportTabInput in;
    // With no selected integration the item id is 0, and OK stays disabled whatever the computed
    // state says.
    in.ItemID = item ? item->FID : 0;
    in.DirectAccessOnly = item && item->FDirectAccessOnly;
    in.DirectAccessID = FDirectAccessID;
    in.Effective = NamedControl<TTSDateEdit>(frameQuoteInfo, "dtEffective")->Date();
    // The injected clock, when set, replaces the system date so the 45-day warning can run on a
    // fixed day; either way the time of day is dropped.
    in.Today = std::trunc(FClock ? FClock() : Today());
    in.ClientComplete = ClientDetailsComplete();
    const TExportTabState s = ExportTabStateFor(in);
    lblDirectAccess->setVisible(s.ShowDirectAccess);
    btnOk->setEnabled(s.OkEnabled && item != nullptr);
    imgMDLogo->setVisible(s.ShowLogo);
    NamedControl<QComboBox>(frameExportInfo, "cboExportType")->setEnabled(s.TypeEnabled);
    btnOk->setText(QString::fromStdString(s.OkCaption));
    // A quote without an effective date has nothing to warn about.
    LblEffectiveDateWarning->setVisible(in.Effective != 0 && s.ShowEffectiveWarning);
    lblNameAddressMsg->setVisible(s.ShowNameAddressMsg);
    ImageInfo->setVisible(s.ShowNameAddressMsg);
}

void TExportClientQuoteForm::ShowExportPanel() {
    FInTabChange = true;
    TabStrip->setCurrentWidget(PnlExport);
    FInTabChange = false;
    ExportTabClick();
}

void TExportClientQuoteForm::ExportTabClick() {
    TabOff(TabStrip->indexOf(PnlClient));
    TabOff(TabStrip->indexOf(PnlQuote));
    LblHint->hide();
    btnOpen->hide();
    RefreshExportTab();
    TabOn(TabStrip->indexOf(PnlExport));
}

void TExportClientQuoteForm::ClientTabClick() {
    TabOff(TabStrip->indexOf(PnlExport));
    LblHint->show();
    TClientQuoteInfoForm::ClientTabClick();
}

void TExportClientQuoteForm::QuoteTabClick() {
    TabOff(TabStrip->indexOf(PnlExport));
    LblHint->hide();
    TClientQuoteInfoForm::QuoteTabClick();
}

void TExportClientQuoteForm::FormShow() {
    TClientQuoteInfoForm::FormShow();
    frameExportInfo->LoadExportOptions();
    frameExportInfo->SetDefaultExportType();
    TClientBasicFrame* f = frameClientBasic;
    QPalette pal = LblHint->palette();
    pal.setColor(QPalette::Window, kRequiredFieldColor);
    LblHint->setAutoFillBackground(true);
    LblHint->setPalette(pal);
    // Only five fields get the required colour; the state is still checked by
    // ClientDetailsComplete.
    for (QWidget* w :
         {NamedControl<QWidget>(f, "EdFirst"), NamedControl<QWidget>(f, "EdLast"), NamedControl<QWidget>(f, "EdStreet"),
          NamedControl<QWidget>(f, "EdCity"), NamedControl<QWidget>(f, "EdZip")})
        SetFieldColor(w, kRequiredFieldColor);
    ShowExportPanel();
    NamedControl<QComboBox>(frameExportInfo, "cboExportType")->setFocus();
}

// Return or Enter in any field, after the base form's own handling, runs the same check as the OK
// button.
void TExportClientQuoteForm::FieldKeyDown(QWidget* Sender, int Key, Qt::KeyboardModifiers Shift) {
    TClientQuoteInfoForm::FieldKeyDown(Sender, Key, Shift);
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) btnOkExportClick();
}

// PrepareOk runs first, then a complete client closes the form with mrOk. Otherwise mrNone keeps
// it open, the Client tab is shown and the focus goes to the first empty field; the message box
// appears only when the user was not already on the Client tab.
void TExportClientQuoteForm::btnOkExportClick() {
    PrepareOk();
    if (ClientDetailsComplete()) {
        SetModalResult(mrOk);
        return;
    }
    const bool onClient = ClientPanelVisible();
    if (!onClient)
        ShowMessageBox(
            "Client name and address details are required for integration.\r\r"
            "Please complete this information on the Client tab.",
            TMsgDlgType::mtInformation);
    SetModalResult(mrNone);
    ShowClientPanel();
    TClientBasicFrame* f = frameClientBasic;
    const std::string missing = FirstMissingClientField(
        {FieldValue(NamedControl<QLineEdit>(f, "EdFirst")), FieldValue(NamedControl<QLineEdit>(f, "EdLast")),
         FieldValue(NamedControl<TKVCEdit>(f, "EdStreet")), FieldValue(NamedControl<TKVCEdit>(f, "EdCity")),
         FieldValue(NamedControl<TComboEdit>(f, "EdState")), FieldValue(NamedControl<TMaskEdit>(f, "EdZip"))});
    // The control is found by object name inside the client frame, so the names
    // FirstMissingClientField returns must match the frame's controls.
    if (auto* w = f->findChild<QWidget*>(QString::fromStdString(missing))) w->setFocus();
}

bool ShowExportClientQuote(TKvyRatingClient* Client, TQuoteInfo* Quote, TAgencyContacts* Contacts,
                           const std::string& DataPath, TIntegrationItem& IntItem, bool& AutoCase,
                           int32_t& DefaultExportID, const std::string& IntDefDataPath,
                           TSelectClientDataProc SelectClient, TClock Clock) {
    bool result = false;
    {
        // The form lives in this block so it is destroyed before processEvents runs below.
        auto form = MakeForm<TExportClientQuoteForm>(QApplication::activeWindow());
        form->SetClient(Client);
        form->SetQuote(Quote);
        form->SetSelectClientData(std::move(SelectClient));
        form->SetAutoCase(AutoCase);
        form->SetAllowQuoteOpen(false);
        form->SetClock(std::move(Clock));
        form->FillAgencyContacts(Contacts);
        TExportInfoFrame* frame = form->frameExportInfo;
        // An id of 1 or more opens on that item and makes it the direct-access id, which disables
        // the type combo; otherwise the default id decides the opening type.
        if (IntItem.FID < 1) {
            frame->SetDefaultExportID(DefaultExportID);
        } else {
            form->SetDirectAccessID(IntItem.FID);
            frame->SetExportID(IntItem.FID);
            frame->SetIntegrationType(IntItem.FType);
        }
        frame->SetIntegrationDefDataPath(IntDefDataPath);
        form->LoadLookups(DataPath);
        // Nothing to export to: say so instead of opening an empty export tab.
        if (frame->LoadExportOptions() == 0) {
            ShowMessageBox("No integration is set up for export.", TMsgDlgType::mtInformation);
            AutoCase = form->AutoCase();
            return false;
        }
        // OK counts only when the form also reports it was not cancelled.
        result = form->ShowModal() == mrOk && !form->Canceled();
        if (result) {
            TIntegrationItem* chosen = frame->GetSelectedIntegrationItem();
            // An accepted form without a selected item throws rather than returning an unchanged
            // IntItem.
            if (!chosen) throw Exception("No export type selected");
            IntItem.Assign(*chosen);
        }
        AutoCase = form->AutoCase();
        // DefaultExportID is read back whether or not the user confirmed.
        DefaultExportID = frame->DefaultExportID();
    }
    QApplication::processEvents();
    return result;
}
