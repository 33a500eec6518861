/*
 * Runs a modal quote browser on top of the client list form. Clients load from the row source with
 * their saved quotes. Quotes show either split (clients above, the selected client's quotes in a
 * lower panel) or as a flat list with one row per quote. A date filter and an agency contact
 * filter decide which quotes show, and changing either rebuilds the view through DisplayItems.
 * Quotes that no client owns collect under a placeholder client with ID 0 and can be attached to a
 * real client. Every quote deletion goes through DeleteQuoteRow, which deletes the record, then
 * every row showing the quote, then the quote.
 */
#include "quoteui/browser/LoadQuote.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/WinUIGen.h"
#include "quotedb/Custlob.h"
#include "quotedb/Tsstruct.h"
#include "tables/AppDBObjs.h"
#include "quoteui/quotes/FMCLIENTQUOTEINFO.h"
#include "quoteui/controls/FrmCombo.h"
#include "appinfo/ObjSelectFilterU.h"
#include "quoteui/lists/fmConfig.h"
#include "quoteui/browser/fmDateRange.h"
#include "quoteui/browser/fmTypeConfirmU.h"
#include "quoteui/controls/kvyBlinkerU.h"
#include "appinfo/qdbAccess.h"

namespace {

// The caller's search values for the next browser; each browser takes a copy when it opens.
TQuoteBrowserSearch gSearch;

// The section name passed to the client list base; the constructor passes it in two of the base's
// parameters.
constexpr const char* kPrefSection = "LoadQuoteDialog";
// Column section used by LoadColumnDefs for the upper client list in split view when no section is
// given.
constexpr const char* kClientListSection = "Client List Form";
// Column section used by LoadColumnDefs for the main list in quote list view when no section is
// given.
constexpr const char* kQuoteListViewSection = "QuoteListForm QuoteListView";
// Last names AddItemRow gives the placeholder client (ID 0): the first in split view, where it
// heads a client row, the second in quote list view, where it starts every one of its quote rows.
constexpr const char* kPlaceholderSplit = "!## THESE QUOTES ARE NOT ASSIGNED TO A CLIENT ##!";
constexpr const char* kPlaceholderList = "!## THIS QUOTE IS NOT ASSIGNED TO A CLIENT ##!";
// Tooltips set by RangeButtonsEnabled; the second explains why the range buttons are disabled.
constexpr const char* kRangeHint = "Click to set date range filter";
constexpr const char* kRangeOffHint = "Not Enabled.  First select which type of date to filter by.";
// Fixed height given to PanelInfo in the constructor.
constexpr int kFilterPanelHeight = 92;

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The name shown for a client; the placeholder shows its notice alone.
std::string ClientName(const TCustInfo& Client, bool LastFirst) {
    if (Client.ClientID() == 0) return Client.LastName();
    // The NameAsLastFirst setting picks the order of the combined name; the empty argument is
    // passed to both name builders alike.
    return LastFirst ? Client.GetFullCombinedNameLastNameFirst("") : Client.GetFullCombinedName("");
}

// Thrown by GetSelectedQuote when a selected row holds no quote; the context menu and
// ShowQuoteBrowserForm call it through RunGuarded.
[[noreturn]] void NoQuoteOnRow() { throw Exception("Error retrieving quote info from List Node Item"); }

}  // namespace

// ---------------------------------------------------------------------------- search values

void SetQuoteBrowserSearch(const std::string& sID, const std::string& sLast, const std::string& sFirst) {
    // Fields in order ID, last name, first name; ShowQuoteBrowserForm hands a copy to each new
    // form through SetSearch.
    gSearch = {sID, sLast, sFirst};
}
// Resets to a value-initialised search, so the next form gets no search values from earlier calls.
void ClearQuoteBrowserSearch() { gSearch = {}; }
bool QuoteBrowserSearchSet() { return gSearch.Set(); }

// ---------------------------------------------------------------------------- status window

TfrmStatus::TfrmStatus(QWidget* Owner) : QDialog(Owner) {
    setObjectName("frmStatus");
    setWindowTitle("Integration Status");
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    progStatus = new QProgressBar(this);
    progStatus->setObjectName("progStatus");
    // The bar starts at 0; its maximum is set on each SetPosition call, not in SetRange.
    progStatus->setMinimum(0);
    progStatus->setValue(0);
    auto* box = new QVBoxLayout(this);
    box->addWidget(lblStatus);
    box->addWidget(progStatus);
    setMinimumWidth(320);
    SetWidgetColor(this, kFormColor);
}

void TfrmStatus::SetCaption(const std::string& Caption) { setWindowTitle(Q(Caption)); }

// The window hides itself when the label is blank after trimming and shows when it has text, so
// the first SetPosition call makes it visible.
void TfrmStatus::SetLabel(const std::string& Text) {
    lblStatus->setText(Q(Text));
    setVisible(!Trim(Text).empty());
}

// Stores the total only; the bar picks it up on the next SetPosition.
void TfrmStatus::SetRange(int Total) {
    FMax = Total;
    FPosition = 0;
}

// Events are processed before and after the update so the label and bar repaint while a long loop
// runs on the UI thread.
void TfrmStatus::SetPosition(int Done) {
    FPosition = Done;
    ProcessMessages();
    SetLabel("Processing item " + std::to_string(Done) + " of " + std::to_string(FMax));
    // A negative total becomes a maximum of 0 and the done count is clamped into range: total 10
    // with Done 12 shows a full bar, while the label still reads "Processing item 12 of 10".
    progStatus->setMaximum(std::max(0, FMax));
    progStatus->setValue(std::clamp(Done, 0, progStatus->maximum()));
    ProcessMessages();
}

void TfrmStatus::ProcessMessages() { QApplication::processEvents(); }

// ---------------------------------------------------------------------------- the form

TLoadQuoteForm::TLoadQuoteForm(QWidget* AOwner, const std::string& ColDef, const std::string& PrefName,
                               TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB, TAgencyContacts* Contacts)
    : TClientListForm(AOwner, ColDef, kPrefSection, PrefName, kPrefSection, ListItemsDS, QuoteDB), FContacts(Contacts) {
    // Builds the quote panel, filter panel, status bar and row menu around the base client list,
    // then rewires the base's buttons to the quote handlers.
    setObjectName("LoadQuoteForm");
    setWindowTitle("Quote List");
    resize(980, 560);
    BtnDelete->setText("Delete Quote");

    // The quote panel under the main list, with a splitter between them.
    QuoteSplitter = new QSplitter(Qt::Vertical, this);
    QuoteSplitter->setObjectName("QuoteSplitter");
    QuoteSplitter->setChildrenCollapsible(false);
    // replaceWidget hands back the layout item that held the list, which is deleted here; the list
    // itself moves into the splitter a few lines below.
    delete layout()->replaceWidget(ListItems, QuoteSplitter);  // the list's old layout item
    pnlQuotes = new QWidget;
    pnlQuotes->setObjectName("pnlQuotes");
    grpQuotes = new QGroupBox("Client Quotes", pnlQuotes);
    grpQuotes->setObjectName("grpQuotes");
    ListQuotes = new TListViewSorted(grpQuotes);
    ListQuotes->setObjectName("ListQuotes");
    txtNoQuotes = new QLabel(grpQuotes);
    txtNoQuotes->setObjectName("txtNoQuotes");
    txtNoQuotes->setAlignment(Qt::AlignCenter);
    // The notice takes the tooltip colours so it stands out over the empty quote list.
    txtNoQuotes->setAutoFillBackground(true);
    {
        QPalette pal = txtNoQuotes->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        txtNoQuotes->setPalette(pal);
    }
    // Hidden until PlaceNoQuotesNotice has text to show and the quote list is empty.
    txtNoQuotes->hide();
    auto* grpBox = new QVBoxLayout(grpQuotes);
    grpBox->setContentsMargins(4, 4, 4, 4);
    grpBox->addWidget(ListQuotes);
    auto* quotesBox = new QVBoxLayout(pnlQuotes);
    quotesBox->setContentsMargins(0, 0, 0, 0);
    quotesBox->addWidget(grpQuotes);
    QuoteSplitter->addWidget(ListItems);
    QuoteSplitter->addWidget(pnlQuotes);
    // Extra height goes to the upper list; the quote panel keeps the height LoadPreferences
    // restores.
    QuoteSplitter->setStretchFactor(0, 1);
    QuoteSplitter->setStretchFactor(1, 0);

    // The filter and display panel.
    pnlFilter = new QWidget(PanelDisplay);
    pnlFilter->setObjectName("pnlFilter");
    lblShowQuotes = new QLabel("Show Quotes with", pnlFilter);
    lblShowQuotes->setObjectName("lblShowQuotes");
    cboFilterDate = new QComboBox(pnlFilter);
    cboFilterDate->setObjectName("cboFilterDate");
    cboFilterDate->setToolTip("Date range type to filter by");
    editDateRange = new QLineEdit(pnlFilter);
    editDateRange->setObjectName("editDateRange");
    editDateRange->setReadOnly(true);
    editDateRange->setToolTip("Current Date Range Filter");
    editDateRange->setMinimumWidth(200);
    btnDate2 = new QPushButton("...", pnlFilter);
    btnDate2->setObjectName("btnDate2");
    btnDate2->setToolTip(kRangeHint);
    btnDate2->setFixedWidth(28);
    lblAgencyContact = new QLabel("with Agency Contact equal to", pnlFilter);
    lblAgencyContact->setObjectName("lblAgencyContact");
    cboAgencyContact = new QComboBox(pnlFilter);
    cboAgencyContact->setObjectName("cboAgencyContact");
    cboAgencyContact->setToolTip("Agency Contact to Filter By");
    cboAgencyContact->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cboFilterDate->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    btnConfig = new QPushButton("Display Settings", pnlFilter);
    btnConfig->setObjectName("btnConfig");
    btnConfig->setToolTip("Click to review/modify how you would like quotes to be displayed");
    btnClearFilter = new QPushButton("Clear Filter", pnlFilter);
    btnClearFilter->setObjectName("btnClearFilter");
    btnDateRange = new QPushButton("Set Date View", pnlFilter);
    btnDateRange->setObjectName("btnDateRange");
    BtnDeleteAllQuotesView = new QPushButton("Delete Quotes in View", pnlFilter);
    BtnDeleteAllQuotesView->setObjectName("BtnDeleteAllQuotesView");
    // With autoDefault off, focusing one of these buttons does not make it the dialog's default,
    // so Enter still reaches the OK handling.
    for (QPushButton* b : {btnDate2, btnConfig, btnClearFilter, btnDateRange, BtnDeleteAllQuotesView})
        b->setAutoDefault(false);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(6);
    row1->addWidget(lblShowQuotes);
    row1->addWidget(cboFilterDate);
    row1->addWidget(editDateRange, 1);
    row1->addWidget(btnDate2);
    row1->addSpacing(10);
    row1->addWidget(lblAgencyContact);
    row1->addWidget(cboAgencyContact);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(6);
    row2->addWidget(btnConfig);
    row2->addWidget(btnDateRange);
    row2->addWidget(btnClearFilter);
    row2->addStretch(1);
    row2->addWidget(BtnDeleteAllQuotesView);
    auto* filterBox = new QVBoxLayout(pnlFilter);
    filterBox->setContentsMargins(4, 2, 4, 4);
    filterBox->setSpacing(4);
    filterBox->addLayout(row1);
    filterBox->addLayout(row2);
    // The filter panel goes in at position 2 of the display panel's layout, and only when that
    // layout is a QVBoxLayout.
    if (auto* displayBox = qobject_cast<QVBoxLayout*>(PanelDisplay->layout())) displayBox->insertWidget(2, pnlFilter);
    // Fixed height so the info panel holds the filter's rows.
    PanelInfo->setFixedHeight(kFilterPanelHeight);

    // The status bar under the buttons.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    // Four panels, each at least its width plus 20; only the last stretches. UpdateStatusBar fills
    // them with filter state, view name, view count and seek filter, in that order.
    const int widths[4] = {60, 115, 130, 50};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i] + 20);
        StatusBar->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    if (auto* top = qobject_cast<QVBoxLayout*>(layout())) top->addWidget(StatusBar);

    // The row menu: the quote entries before the client list's own, the filter ones after.
    actOpenQuote = new QAction("&Open Quote", this);
    actOpenQuote->setObjectName("actOpenQuote");
    actViewQuoteInfo = new QAction("View Quote Information", this);
    actViewQuoteInfo->setObjectName("actViewQuoteInfo");
    actDeleteQuote = new QAction("Delete Quote", this);
    actDeleteQuote->setObjectName("actDeleteQuote");
    actDeleteAllQuotesInView = new QAction("Delete All Quotes in View", this);
    actDeleteAllQuotesInView->setObjectName("actDeleteAllQuotesInView");
    actClearFilter = new QAction("Clear Filter", this);
    actClearFilter->setObjectName("actClearFilter");
    actDisplaySettings = new QAction("Display Settings", this);
    actDisplaySettings->setObjectName("actDisplaySettings");
    // actDelete and mnuDelete name the same action.
    actDelete = mnuDelete;
    // The quote entries go before the base menu's first action; on an empty menu value(0) gives
    // null and the inserts append instead.
    QAction* first = popClientOptions->actions().value(0);
    popClientOptions->insertActions(first, {actOpenQuote, actViewQuoteInfo, actDeleteQuote});
    popClientOptions->insertSeparator(first);
    popClientOptions->insertAction(first, actDeleteAllQuotesInView);
    popClientOptions->insertSeparator(first);
    popClientOptions->addSeparator();
    popClientOptions->addAction(actClearFilter);
    popClientOptions->addAction(actDisplaySettings);

    // The delete button deletes quotes here; OK marks the quote chosen; the display button
    // opens and closes the filter too.
    QObject::disconnect(BtnDelete, &QPushButton::clicked, this, nullptr);
    QObject::disconnect(btnOk, &QPushButton::clicked, this, nullptr);
    QObject::disconnect(btnHideDisplay, &QToolButton::clicked, this, nullptr);
    Connect(BtnDelete, &QPushButton::clicked, [this] { DeleteSelectedQuote(); });
    Connect(btnOk, &QPushButton::clicked, [this] { OkClick(); });
    // Toggles from FPanelExpanded, the one flag that ShowFilterPanel keeps and SavePreferences
    // saves.
    Connect(btnHideDisplay, &QToolButton::clicked, [this] { ShowFilterPanel(!FPanelExpanded); });
    Connect(btnClient, &QPushButton::clicked, [this] { SetListFocus(); });
    Connect(mnuDelete, &QAction::triggered, [this] { BtnDelete->setEnabled(true); });
    Connect(actOpenQuote, &QAction::triggered, [this] { OpenQuote(); });
    // Opens the quote info dialog at page 2; ViewSelectedItem opens it at page 1.
    Connect(actViewQuoteInfo, &QAction::triggered, [this] { ViewSelectedQuoteInfo(2); });
    Connect(actDeleteQuote, &QAction::triggered, [this] { DeleteSelectedQuote(); });
    Connect(actDeleteAllQuotesInView, &QAction::triggered, [this] { DeleteAllQuotesInView(); });
    Connect(BtnDeleteAllQuotesView, &QPushButton::clicked, [this] { DeleteAllQuotesInView(); });
    Connect(actClearFilter, &QAction::triggered, [this] { btnClearFilterClick(); });
    Connect(btnClearFilter, &QPushButton::clicked, [this] { btnClearFilterClick(); });
    Connect(actDisplaySettings, &QAction::triggered, [this] { DisplaySettingsClick(); });
    Connect(btnConfig, &QPushButton::clicked, [this] { DisplaySettingsClick(); });
    Connect(btnDate2, &QPushButton::clicked, [this] { RangeButtonClick(); });
    Connect(btnDateRange, &QPushButton::clicked, [this] { RangeButtonClick(); });
    // activated fires only on a user's choice, so the setCurrentIndex calls in LoadPreferences and
    // ClearDateFilter do not rerun these handlers.
    Connect(cboFilterDate, &QComboBox::activated, [this] { cboFilterDateChange(); });
    Connect(cboAgencyContact, &QComboBox::activated, [this] { cboAgencyContactChange(); });
    Connect(popClientOptions, &QMenu::aboutToShow, [this] { popQuoteOptionsPopup(); });
    Connect(ListQuotes, &QAbstractItemView::doubleClicked, [this] { ListQuotesDblClick(); });
    // The base form's load timer, once it fires, triggers the search handed over by
    // ShowQuoteBrowserForm.
    Connect(TimerLoadList, &QTimer::timeout, [this] { SearchOnOpen(); });
    Connect(ListItems->selectionModel(), &QItemSelectionModel::currentChanged, [this] {
        // Row changes during loading are ignored; afterwards each new current client refills the
        // quote panel.
        if (Loading()) return;
        BtnDelete->setEnabled(true);
        BtnDelete->setToolTip(QString());
        RefillQuotePanel();
    });
    Connect(ListItems, &QWidget::customContextMenuRequested,
            [this](const QPoint& p) { popClientOptions->popup(ListItems->viewport()->mapToGlobal(p)); });
    // Both widgets' events pass through eventFilter: Enter and resize on the quote list, clicks on
    // the read-only range field.
    ListQuotes->installEventFilter(this);
    editDateRange->installEventFilter(this);
    setTabOrder(cboFilterDate, editDateRange);
    setTabOrder(editDateRange, btnDate2);
    setTabOrder(btnDate2, cboAgencyContact);
}

TLoadQuoteForm::~TLoadQuoteForm() {
    // Quote panel rows hold quote pointers and are cleared before the status window and other
    // members go.
    ListQuotes->Rows().Clear();
    delete FStatusWindow;
}

// Relies on CreateListSettings having made the settings object a TkvyQuoteListSettings.
TkvyQuoteListSettings& TLoadQuoteForm::QuoteSettings() { return static_cast<TkvyQuoteListSettings&>(Settings()); }

void TLoadQuoteForm::CreateListSettings() {
    // Overrides the base's settings factory so Settings() holds the quote variant that
    // QuoteSettings casts to.
    FSettings = std::make_unique<TkvyQuoteListSettings>(FPreferencesFileName, FPreferencesSection);
}

// ---------------------------------------------------------------------------- start-up

void TLoadQuoteForm::FormCreate() {
    // Resets all browser state and fills both filter combos before the base FormCreate, which may
    // load preferences that pick items from them.
    FCreating = true;
    FSelectClientDataToUse = nullptr;
    FQuoteListQuoteSelected = false;
    FUnassignedWarned = false;
    FDateRangeType = kRangeNone;
    FStartDate = FEndDate = Today();
    FQuoteList.clear();
    FQtColDefs.clear();
    FQtBandDefs.clear();
    cboFilterDate->clear();
    const std::vector<std::string> types = DateTypeNames();
    // Each date type's item data is its own index.
    for (size_t i = 0; i < types.size(); ++i) cboFilterDate->addItem(Q(types[i]), static_cast<int>(i));
    cboFilterDate->setCurrentIndex(0);
    std::vector<std::pair<std::string, int32_t>> contacts;
    FillAgencyContactsCombo(contacts, FContacts);
    cboAgencyContact->clear();
    // Index 0 is the "any contact" entry, which BothFiltersOff and ClearDateFilter treat as no
    // contact filter.
    cboAgencyContact->addItem("<Any Agency Contact Value>", kAnyAgencyContact);
    for (const auto& [name, key] : contacts) cboAgencyContact->addItem(Q(name), key);
    // The first entry from FillAgencyContactsCombo, at index 1, is relabelled and given
    // kNoAgencyContact, so choosing it filters quotes that name no contact.
    if (cboAgencyContact->count() > 1) {
        cboAgencyContact->setItemText(1, "<No Agency Contact Specified>");
        cboAgencyContact->setItemData(1, kNoAgencyContact);
    }
    cboAgencyContact->setCurrentIndex(0);
    TClientListForm::FormCreate();
    // Set again after the base runs so the work below still counts as creation.
    FCreating = true;
    // -1 matches no view, so the first DisplayItemsInView call always loads the main list's column
    // definitions.
    FLastDisplayItemsView = -1;
    OnDisplayItemsInView = [this](TLoadListForm*) { DisplayItemsInView(); };
    // The quote panel's columns come from the quote list form section, named explicitly so the
    // empty-section rule in LoadColumnDefs does not apply.
    LoadColumnDefs(FColumnDefFile, kQuoteListFormSection, ListQuotes, FQtColDefs);
    FCreating = false;
}

void TLoadQuoteForm::FormShow() {
    try {
        // The display mode from settings is applied before the base shows the form, so the first
        // fill uses the right view.
        SetDisplayMode(QuoteSettings().DisplayAsView());
        TClientListForm::FormShow();
        // The client list always opens its panel; the browser keeps the state it loaded.
        ShowFilterPanel(FPanelExpanded);
        // Places the notice once the widgets have their shown sizes.
        PlaceNoQuotesNotice();
    } catch (const std::exception& e) {
        ShowExceptionMessage("Error on TLoadQuoteForm.FormShow", "", e);
    }
}

void TLoadQuoteForm::FormDestroy() {
    // Teardown order: status window, flat-list quote items and their rows, quote panel rows, then
    // the base; the quote database closes last, inside RunGuarded.
    CloseStatusWindow();
    FreeQuoteRows();
    ListQuotes->Rows().Clear();
    TClientListForm::FormDestroy();
    FQtColDefs.clear();
    FQtBandDefs.clear();
    if (FQuoteDB) RunGuarded([&] { FQuoteDB->Close(); });
}

void TLoadQuoteForm::SetAllowClientButtons(bool Value) {
    btnClient->setEnabled(Value);
    btnHideDisplay->setEnabled(Value);
    // Without client buttons the rows also get no context menu.
    ListItems->setContextMenuPolicy(Value ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

void TLoadQuoteForm::LoadColumnDefs(const std::string& ColDefFile, const std::string& Section,
                                    TListViewSorted* ListView, TDXColItemDefs& ColDefs) {
    // An empty section is chosen by view and list: in split view the quote panel uses the quote
    // list form section and the main list the client list section; in quote list view the quote
    // list view section applies.
    std::string section = Section;
    if (section.empty()) {
        if (FView == kDisplaySplit)
            section = ListView == ListQuotes ? kQuoteListFormSection : kClientListSection;
        else
            section = kQuoteListViewSection;
    }
    TClientListForm::LoadColumnDefs(ColDefFile, section, ListView, ColDefs);
}

void TLoadQuoteForm::ViewModeChanged() {
    // After the base switches mode, the title, hidden address panel and select message, and the
    // saved filter panel state are applied again.
    TClientListForm::ViewModeChanged();
    setWindowTitle("Quote List");
    PanelAddress->hide();
    lblSelectMsg->hide();
    btnHideDisplay->show();
    ShowFilterPanel(FPanelExpanded);
}

void TLoadQuoteForm::ShowFilterPanel(bool Expand) {
    FPanelExpanded = Expand;
    ShowDisplayPanel(Expand);
    // The filter panel follows the display panel, so one flag covers both.
    pnlFilter->setVisible(Expand);
}

void TLoadQuoteForm::LoadPreferences() {
    TClientListForm::LoadPreferences();
    TkvyQuoteListSettings& s = QuoteSettings();
    // The tree display is gone; its stored value opens the quote list (and is saved so).
    if (s.DisplayAsView() == kDisplayTree) s.SetDisplayAsView(kDisplayQuoteList);
    // Any stored value other than split opens the flat quote list.
    FView = s.DisplayAsView() == kDisplaySplit ? kDisplaySplit : kDisplayQuoteList;
    // The panel gets at least 40 pixels and the upper list at least 100: a 500-pixel splitter with
    // a stored 30 gets sizes 460 and 40.
    const int height = std::max(40, s.QuotePanelHeight());
    QuoteSplitter->setSizes({std::max(100, QuoteSplitter->height() - height), height});
    const int option = s.DateRangeOption();
    // A stored option outside the combo's range falls back to index 0.
    cboFilterDate->setCurrentIndex(option >= 0 && option < cboFilterDate->count() ? option : 0);
    const bool dated = cboFilterDate->currentIndex() != kDateTypeAny;
    RangeButtonsEnabled(dated);
    btnClearFilter->setEnabled(dated);
    // The range is restored before ShowDateRange so the field describes it.
    SetDateRange(s.DateRangeType(), s.RangeType(), s.DateRangeStart(), s.DateRangeEnd(), true);
    ShowDateRange();
    // The contact is found by its item data; a stored key no longer in the list falls back to
    // "any".
    const int contact = cboAgencyContact->findData(s.AgencyContactFilter());
    cboAgencyContact->setCurrentIndex(contact >= 0 ? contact : 0);
    BtnDeleteAllQuotesView->setEnabled(!BothFiltersOff());
    // The panel opens as last saved only when RememberDisplayPanelState is set; otherwise it
    // starts closed.
    ShowFilterPanel(s.RememberDisplayPanelState() ? s.ShowDisplayPanel() : false);
}

void TLoadQuoteForm::SavePreferences() {
    // Nothing to save before the settings exist.
    if (!FSettings) return;
    TkvyQuoteListSettings& s = QuoteSettings();
    s.SetShowDisplayPanel(FPanelExpanded);
    // The height is saved only while the quote panel shows (split view), so the flat list never
    // stores its zero-size panel.
    if (pnlQuotes->isVisible()) s.SetQuotePanelHeight(pnlQuotes->height());
    s.SetDateRangeType(FDateRangeType);
    s.SetRangeType(FRangeType);
    // floor drops the time of day from each TDateTime, so 12.75 is saved as day 12.
    s.SetDateRangeStart(static_cast<int>(std::floor(FStartDate)));
    s.SetDateRangeEnd(static_cast<int>(std::floor(FEndDate)));
    s.SetDateRangeOption(cboFilterDate->currentIndex());
    // The contact's item data is saved, which LoadPreferences finds again with findData.
    s.SetAgencyContactFilter(cboAgencyContact->currentData().toInt());
    TClientListForm::SavePreferences();
}

void TLoadQuoteForm::RangeButtonsEnabled(bool Enabled) {
    btnDateRange->setEnabled(Enabled);
    btnDate2->setEnabled(Enabled);
    const char* hint = Enabled ? kRangeHint : kRangeOffHint;
    btnDateRange->setToolTip(hint);
    btnDate2->setToolTip(hint);
}

bool TLoadQuoteForm::BothFiltersOff() const {
    // True when both combos are at index 0: the first date type and "any agency contact".
    return cboFilterDate->currentIndex() == 0 && cboAgencyContact->currentIndex() == 0;
}

// ---------------------------------------------------------------------------- display modes

void TLoadQuoteForm::SetDisplayMode(int Mode) {
    // Any mode other than split becomes the quote list; the quote panel shows only in split view.
    ListItems->setVisible(true);
    FView = Mode == kDisplaySplit ? kDisplaySplit : kDisplayQuoteList;
    pnlQuotes->setVisible(FView == kDisplaySplit);
    // Only disables here; enabling is left to the filter handlers.
    if (BothFiltersOff()) BtnDeleteAllQuotesView->setEnabled(false);
    if (!FCreating) ListItems->setFocus();
}

void TLoadQuoteForm::ApplyDisplayMode(int Mode) {
    // Remembers the selected client across the rebuild and selects its row again; in quote list
    // view IndexOfItem returns that client's selected or first quote row.
    TCursorScope busy(TScreenCursor::crHourGlass);
    TCustInfo* remembered = FCreating ? nullptr : SelectedClient();
    SetDisplayMode(Mode);
    if (FCreating) return;
    // Sorting resets to the first column.
    FColumnToSort = 0;
    DisplayItems();
    if (remembered) {
        const int index = IndexOfItem(remembered);
        if (index >= 0) SelectIndex(index);
    }
}

void TLoadQuoteForm::DisplaySettingsClick() {
    // Applies only when the settings dialog is confirmed.
    if (!ShowDisplaySettings(QuoteSettings())) return;
    ApplyDisplayMode(QuoteSettings().DisplayAsView());
}

void TLoadQuoteForm::FreeQuoteRows() {
    // Their rows go first.
    if (FQuoteList.empty()) return;
    // Removes every main-list row whose item is a TQuoteListItem before FQuoteList destroys those
    // items.
    ListItems->Rows().RemoveRowsIf([](TKeyItem* Item) { return dynamic_cast<TQuoteListItem*>(Item) != nullptr; });
    FQuoteList.clear();
}

int TLoadQuoteForm::RemoveQuoteRows(const TQuoteInfo* Quote) {
    // Clears the quote from all three places: the panel rows keyed by the quote, the main-list
    // rows whose item refers to it, and their items in FQuoteList. Items are erased only after
    // their rows. The return is the number of main-list rows removed, which DeleteQuoteRow uses to
    // lower the view count.
    ListQuotes->Rows().RemoveRowsOf(Quote);
    const auto shows = [Quote](TKeyItem* Item) {
        const auto* qi = dynamic_cast<TQuoteListItem*>(Item);
        return qi && qi->FQuoteInfo == Quote;
    };
    const int removed = ListItems->Rows().RemoveRowsIf(shows);
    std::erase_if(FQuoteList, [&](const auto& qi) { return shows(qi.get()); });
    return removed;
}

TQuoteListItem* TLoadQuoteForm::QuoteItemOfRow(const TListRow& Row) const {
    // Null for a row that shows a client rather than a quote.
    return dynamic_cast<TQuoteListItem*>(ItemOfRow(Row));
}

void TLoadQuoteForm::RefillQuotePanel() {
    // Only split view has a quote panel; its first row is the newest quote, since FillClientQuotes
    // adds newest first.
    if (FView != kDisplaySplit) return;
    FillClientQuotes(static_cast<TKvyRatingClient*>(SelectedClient()));
    if (ListQuotes->RowCount() > 0) ListQuotes->SelectRow(0);
}

// Run by the base through OnDisplayItemsInView, set in FormCreate: drops old flat-list items and
// reloads the main list's columns only when the view differs from the last call.
void TLoadQuoteForm::DisplayItemsInView() {
    FreeQuoteRows();
    if (FView != FLastDisplayItemsView) {
        LoadColumnDefs(FColumnDefFile, "", ListItems, FColDefs);
        FLastDisplayItemsView = FView;
    }
}

void TLoadQuoteForm::DisplayItems() {
    // Panel rows go before the base rebuilds the client rows; afterwards the panel is refilled for
    // the new selection and the status bar catches up.
    ListQuotes->Rows().Clear();
    TClientListForm::DisplayItems();
    BtnDelete->setEnabled(true);
    BtnDelete->setToolTip(QString());
    RefillQuotePanel();
    UpdateStatusBar();
}

// ---------------------------------------------------------------------------- loading

void TLoadQuoteForm::BeforeLoadItems() {
    // Opens the quote database read-only for loading. With no seek string, a placeholder client
    // with ID 0 is added first and its quotes loaded, collecting quotes that no client owns; a
    // seek filter leaves it out.
    FQuoteDB->OpenReadOnly();
    if (!SelectFilter().SeekString().empty()) return;
    // A client that collects the quotes no client owns.
    std::unique_ptr<TKeyItem> placeholder = FItemsDS->CreateRowItemObject();
    // Relies on the row source creating TCustInfo-based items.
    static_cast<TCustInfo*>(placeholder.get())->SetClientID(0);
    TKeyItem* raw = placeholder.get();
    FItemList.push_back(std::move(placeholder));
    ItemLoaded(raw);
}

// Loads each client's saved quotes as it arrives from the row source.
void TLoadQuoteForm::ItemLoaded(TKeyItem* Item) { FQuoteDB->LoadClientQuotes(static_cast<TKvyRatingClient*>(Item)); }

bool TLoadQuoteForm::ItemInView(TKeyItem* Item) { return ClientInClientView(static_cast<TKvyRatingClient*>(Item)); }

void TLoadQuoteForm::GetItemText(TKeyItem* Item, std::string& Text) {
    const auto* c = static_cast<const TCustInfo*>(Item);
    if (FView == kDisplaySplit) {
        TClientListForm::GetItemText(Item, Text);
        // For the placeholder the first column becomes its last name and the text from the first
        // tab on is kept: "x\tA\tB" becomes the last name plus "\tA\tB". With no tab, find gives
        // npos, min clamps it to the length, and only the last name remains.
        if (c->ClientID() == 0) Text = c->LastName() + Text.substr(std::min(Text.size(), Text.find('\t')));
        return;
    }
    Text = ClientName(*c, Settings().NameAsLastFirst());
}

void TLoadQuoteForm::AddItemRow(TKeyItem* Item) {
    auto* client = static_cast<TKvyRatingClient*>(Item);
    // The placeholder's last name is set here, per view, before its row or quote rows are built.
    if (client->ClientID() == 0) client->SetLastName(FView == kDisplaySplit ? kPlaceholderSplit : kPlaceholderList);
    // In quote list view a client adds one row per quote in the filter and no row of its own.
    if (FView == kDisplayQuoteList)
        FillClientQuotes(client);
    else
        TClientListForm::AddItemRow(Item);
}

TQuoteFilter TLoadQuoteForm::Filter() const {
    // Date type and contact come from the combos, the range kind and dates from the stored
    // members; with no current contact entry the filter takes "any contact".
    TQuoteFilter f;
    f.DateType = cboFilterDate->currentIndex();
    f.RangeKind = FDateRangeType;
    f.StartDate = FStartDate;
    f.EndDate = FEndDate;
    f.AgencyContact =
        cboAgencyContact->currentIndex() >= 0 ? cboAgencyContact->currentData().toInt() : kAnyAgencyContact;
    return f;
}

bool TLoadQuoteForm::QuoteInFilter(const TQuoteInfo& Quote) const { return ::QuoteInFilter(Quote, Filter()); }

bool TLoadQuoteForm::ClientHasQuoteInFilter(TKvyRatingClient* Client) const {
    // The filter is built once and tested against each quote; a client with no quotes has none in
    // the filter.
    const TQuoteFilter f = Filter();
    for (int i = 0; i < Client->QuoteCount(); ++i)
        if (::QuoteInFilter(*Client->GetQuote(i), f)) return true;
    return false;
}

bool TLoadQuoteForm::ClientInClientView(TKvyRatingClient* Client) const {
    // In quote list view every client passes and its quotes are filtered one by one in
    // FillClientQuotes. In split view the ClientView setting keeps clients with, or without, a
    // quote in the filter; any other value keeps all.
    if (FView == kDisplayQuoteList) return true;
    const int view = const_cast<TLoadQuoteForm*>(this)->QuoteSettings().ClientView();
    if (view == kClientViewWithQuotes) return ClientHasQuoteInFilter(Client);
    if (view == kClientViewWithoutQuotes) return !ClientHasQuoteInFilter(Client);
    return true;
}

void TLoadQuoteForm::FillClientQuotes(TKvyRatingClient* Client) {
    // In split view the panel and its notice reset first, so a null client leaves the panel empty.
    if (FView == kDisplaySplit) {
        ListQuotes->Rows().Clear();
        txtNoQuotes->hide();
    }
    if (!Client) return;
    if (Client->QuoteCount() > 0) {
        std::vector<TQuoteInfo*> quotes;
        for (int i = 0; i < Client->QuoteCount(); ++i) quotes.push_back(Client->GetQuote(i));
        // Sorted oldest first and walked in reverse, so rows run newest first and quotes with the
        // same save date appear in reverse of the client's order: A (day 3), B (day 1), C (day 3)
        // sorts to B, A, C and shows C, A, B.
        std::stable_sort(quotes.begin(), quotes.end(),
                         [](const TQuoteInfo* a, const TQuoteInfo* b) { return a->SaveDate() < b->SaveDate(); });
        const TQuoteFilter f = Filter();
        int shown = 0;
        for (auto it = quotes.rbegin(); it != quotes.rend(); ++it) {
            if (!::QuoteInFilter(**it, f)) continue;
            AddQuoteRow(Client, *it);
            ++shown;
        }
        // Quotes exist but the filter hid them all.
        if (FView == kDisplaySplit && shown == 0) {
            txtNoQuotes->setText("No quotes in the current view");
            PlaceNoQuotesNotice();
        }
    } else if (FView == kDisplaySplit) {
        // No rows from a table that could not be read is no answer (its failure was told once).
        txtNoQuotes->setText(!FQuoteDB || FQuoteDB->QuoteTableAnswers() ? "No quotes saved for client"
                                                                        : "The saved quotes could not be read");
        PlaceNoQuotesNotice();
    }
}

void TLoadQuoteForm::PlaceNoQuotesNotice() {
    // Lays the notice over the list's body, under the header when it shows, with a 2-pixel inset
    // at each side and 6 below the header, and shows it only while the list has no rows. Called
    // after each fill, on show and on every resize of the quote list.
    if (txtNoQuotes->text().isEmpty() || FView != kDisplaySplit) return;
    const QRect r = ListQuotes->geometry();
    const int header = ListQuotes->header()->isVisible() ? ListQuotes->header()->height() : 0;
    txtNoQuotes->setGeometry(r.left() + 2, r.top() + header + 6, std::max(0, r.width() - 4),
                             txtNoQuotes->sizeHint().height() + 8);
    if (ListQuotes->RowCount() == 0) {
        txtNoQuotes->show();
        txtNoQuotes->raise();
    }
}

std::string TLoadQuoteForm::GetQuoteRowText(TKvyRatingClient* Client, TQuoteInfo* Quote) const {
    const char tab = '\t';
    std::string text;
    // Fields tab-separated in column order, each followed by a tab. Quote list view puts the
    // client's name first. With no contacts object the agency contact column is empty.
    if (FView == kDisplayQuoteList) {
        text = ClientName(*Client, const_cast<TLoadQuoteForm*>(this)->Settings().NameAsLastFirst()) + tab;
    }
    text += Quote->State() + tab + LineOfBusinessName(static_cast<int>(Quote->LOB())) + tab +
            QuoteDateText(Quote->Effective()) + tab + QuoteDateText(Quote->Expiration()) + tab +
            QuoteDateText(Quote->SaveDate()) + tab + OneLineDescription(Quote->Description()) + tab +
            (FContacts ? FContacts->GetNameByKey(Quote->AgencyContact()) : std::string()) + tab + Quote->PolicyNum() +
            tab;
    return text;
}

void TLoadQuoteForm::AddQuoteRow(TKvyRatingClient* Client, TQuoteInfo* Quote) {
    const std::string text = GetQuoteRowText(Client, Quote);
    // In quote list view each row gets a TQuoteListItem owned by FQuoteList and pairing the quote
    // with its client; in split view the panel row is keyed by the quote itself.
    if (FView == kDisplayQuoteList) {
        FQuoteList.push_back(std::make_unique<TQuoteListItem>(Quote, Client));
        AddListRow(text, FQuoteList.back().get(), TListRow());
        return;
    }
    ListQuotes->Rows().AddRow(Quote, text);
}

void TLoadQuoteForm::ClearList() {
    // Panel rows, base rows, then flat-list items, so each row goes before the item it refers to.
    ListQuotes->Rows().Clear();
    TClientListForm::ClearList();
    FreeQuoteRows();
}

// ---------------------------------------------------------------------------- rows and selection

void TLoadQuoteForm::UpdateItemRow(TKeyItem* Item, const TListRow& Row) {
    auto* client = static_cast<TKvyRatingClient*>(Item);
    // Split view: the base updates the client row, then the selected panel row is refreshed for
    // the same client.
    if (FView == kDisplaySplit) {
        TClientListForm::UpdateItemRow(Item, Row);
        const TListRow sel = ListQuotes->SelectedRow();
        if (auto* q = dynamic_cast<TQuoteInfo*>(ListQuotes->Rows().ItemOf(sel)))
            ListQuotes->Rows().SetRowText(sel, GetQuoteRowText(client, q));
        return;
    }
    // Quote list view ignores Row and rewrites the selected row from its own item.
    const TListRow row = SelectedListItem();
    if (TQuoteListItem* qi = QuoteItemOfRow(row)) SetRowText(GetQuoteRowText(qi->FClientInfo, qi->FQuoteInfo), row);
}

// The view count counts clients in split view and quote rows in quote list view; each uncount call
// acts only in its own view.
void TLoadQuoteForm::UncountRow() {
    if (FView == kDisplaySplit) TClientListForm::UncountRow();
}

void TLoadQuoteForm::UncountQuoteRow() {
    if (FView == kDisplayQuoteList) --FCurrentViewCount;
}

void TLoadQuoteForm::ShowViewCount() {
    // Sets the label first; UpdateStatusBar copies it into the third panel.
    lblViewCount->setText(Q(std::to_string(FCurrentViewCount) + " " + (FView == kDisplaySplit ? "clients" : "quotes")));
    UpdateStatusBar();
}

TCustInfo* TLoadQuoteForm::SelectedClient() {
    // In quote list view the selected quote row is mapped to its client through ClientOfRow.
    if (RowCount() == 0) return nullptr;
    return ClientOfRow(SelectedListItem());
}

TCustInfo* TLoadQuoteForm::ClientOfRow(const TListRow& Row) {
    if (TQuoteListItem* qi = QuoteItemOfRow(Row)) return qi->FClientInfo;
    return dynamic_cast<TCustInfo*>(ItemOfRow(Row));
}

TQuoteInfo* TLoadQuoteForm::GetSelectedQuote() {
    // Null when nothing is selected; a selected row without a quote throws through NoQuoteOnRow.
    if (FView == kDisplaySplit) {
        const TListRow sel = ListQuotes->SelectedRow();
        if (!sel.isValid()) return nullptr;
        auto* q = dynamic_cast<TQuoteInfo*>(ListQuotes->Rows().ItemOf(sel));
        if (!q) NoQuoteOnRow();
        return q;
    }
    const TListRow row = RowCount() > 0 ? SelectedListItem() : TListRow();
    if (!row.isValid()) return nullptr;
    TQuoteListItem* qi = QuoteItemOfRow(row);
    if (!qi || !qi->FQuoteInfo) NoQuoteOnRow();
    return qi->FQuoteInfo;
}

// In quote list view a client has no row of its own, so its row is the one IndexOfItem picks.
TListRow TLoadQuoteForm::FindRowOfItem(TKeyItem* Item) {
    if (FView == kDisplaySplit) return TClientListForm::FindRowOfItem(Item);
    const int index = IndexOfItem(Item);
    return index >= 0 ? RowAt(index) : TListRow();
}

int TLoadQuoteForm::IndexOfItem(TKeyItem* Item) {
    if (FView == kDisplaySplit) return TClientListForm::IndexOfItem(Item);
    const TListRow sel = SelectedListItem();
    // The selected row wins if it belongs to the client, so a rebuild keeps the user's quote;
    // otherwise the first row of that client in view order, or -1.
    if (TQuoteListItem* qi = QuoteItemOfRow(sel); qi && qi->FClientInfo == Item) return ListItems->View().ViewRow(sel);
    for (int i = 0; i < RowCount(); ++i)
        if (TQuoteListItem* qi = QuoteItemOfRow(RowAt(i)); qi && qi->FClientInfo == Item) return i;
    return -1;
}

void TLoadQuoteForm::DisplayListClick(TLoadListForm* Sender) {
    // After the base handles the click, the panel refills and the placeholder warning may show.
    TClientListForm::DisplayListClick(Sender);
    RefillQuotePanel();
    WarnUnassignedQuotes();
}

void TLoadQuoteForm::WarnUnassignedQuotes() {
    TCustInfo* c = SelectedClient();
    // Warns once per form, the first time the placeholder client becomes selected.
    if (!c || c->ClientID() != 0 || FUnassignedWarned) return;
    FUnassignedWarned = true;
    ShowWarningMessage(UnassignedQuotesWarning(FView));
}

// ---------------------------------------------------------------------------- status bar and filter

void TLoadQuoteForm::UpdateStatusBar() {
    // Panel 0 treats the filter as active while Clear Filter is enabled.
    StatusPanels[0]->setText(Q(FilterStatusText(btnClearFilter->isEnabled(), Filter().AgencyContact)));
    StatusPanels[1]->setText(FView == kDisplayQuoteList ? QString("Quote List View")
                                                        : Q(ClientViewText(QuoteSettings().ClientView())));
    StatusPanels[2]->setText(lblViewCount->text());
    const std::string& seek = SelectFilter().SeekString();
    StatusPanels[3]->setText(seek.empty() ? QString() : Q(SelectFilter().Title() + " Filter: " + seek));
}

// Stores the range only; the last argument is not read, and the display changes only through
// ShowDateRange.
void TLoadQuoteForm::SetDateRange(int Kind, int Named, TDateTime StartDate, TDateTime EndDate, bool) {
    FDateRangeType = Kind;
    FRangeType = Named;
    FStartDate = StartDate;
    FEndDate = EndDate;
}

void TLoadQuoteForm::ShowDateRange() {
    const int type = cboFilterDate->currentIndex();
    editDateRange->setText(Q(DescribeDateRange(type, FDateRangeType, FRangeType, FStartDate, FEndDate)));
    editDateRange->setCursorPosition(0);  // the beginning of a long description shows
    // The range field is disabled while the date type is "any", which cboFilterDateChange reads as
    // the previous state.
    editDateRange->setEnabled(type != kDateTypeAny);
    UpdateStatusBar();
}

void TLoadQuoteForm::GetDisplaySummary(std::string& Text) {
    const int type = cboFilterDate->currentIndex();
    Text = DescribeFilter(type, cboFilterDate->currentText().toStdString(),
                          DescribeDateRange(type, FDateRangeType, FRangeType, FStartDate, FEndDate));
}

// The dialog works on copies; the stored range changes only when it is confirmed. The field is
// redrawn either way, and the result tells callers whether to rebuild.
bool TLoadQuoteForm::EditDateRange() {
    bool confirmed = false;
    if (cboFilterDate->currentIndex() != kDateTypeAny) {
        int kind = FDateRangeType, named = FRangeType;
        TDateTime start = FStartDate, end = FEndDate;
        if (ShowDateRangeDialog(kind, named, start, end)) {
            SetDateRange(kind, named, start, end, true);
            confirmed = true;
        }
    }
    ShowDateRange();
    QApplication::processEvents();
    return confirmed;
}

void TLoadQuoteForm::ClearDateFilter() {
    // Setting indexes in code does not fire activated, so no handler runs here. Only controls
    // change; callers rebuild the view themselves.
    cboFilterDate->setCurrentIndex(0);
    cboAgencyContact->setCurrentIndex(0);
    ShowDateRange();
    RangeButtonsEnabled(false);
    btnClearFilter->setEnabled(false);
    BtnDeleteAllQuotesView->setEnabled(false);
    UpdateStatusBar();
    QApplication::processEvents();
}

void TLoadQuoteForm::cboFilterDateChange() {
    // Read before any change: an enabled range field means a date type was already active, so only
    // a switch from no type to a type opens the range dialog.
    const bool hadType = editDateRange->isEnabled();
    const bool dated = cboFilterDate->currentIndex() != kDateTypeAny;
    RangeButtonsEnabled(dated);
    if (dated) {
        btnClearFilter->setEnabled(true);
        BtnDeleteAllQuotesView->setEnabled(true);
        ShowDateRange();
        if (!hadType && !EditDateRange()) {
            // Cancelled: no date filter after all. The contact filter goes with it, so the
            // view is rebuilt only when that changes what it shows.
            const bool contactFiltered = Filter().AgencyContact != kAnyAgencyContact;
            ClearDateFilter();
            if (contactFiltered && !FCreating) DisplayItems();
            return;
        }
    } else {
        ClearDateFilter();
    }
    // Both combos may now be at index 0 (the first date type is not "any"), which leaves nothing
    // for Delete Quotes in View to act on.
    if (BothFiltersOff()) BtnDeleteAllQuotesView->setEnabled(false);
    ShowDateRange();
    // During creation the view is built later, so no rebuild here.
    if (!FCreating) DisplayItems();
}

void TLoadQuoteForm::cboAgencyContactChange() {
    UpdateStatusBar();
    // The view shows and is rebuilt at once for any contact choice.
    BtnDeleteAllQuotesView->setEnabled(!BothFiltersOff());
    if (!FCreating) DisplayItems();
}

void TLoadQuoteForm::btnClearFilterClick() {
    ClearDateFilter();
    // The display panel's caption is refreshed for its current state.
    SetDisplayPanelCaption(FPanelExpanded);
    if (!FCreating) DisplayItems();
}

void TLoadQuoteForm::RangeButtonClick() {
    // Rebuilds only when the range dialog was confirmed.
    if (EditDateRange() && !FCreating) DisplayItems();
}

bool TLoadQuoteForm::eventFilter(QObject* Watched, QEvent* E) {
    if (Watched == ListQuotes) {
        if (E->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(E);
            // Plain Enter on the quote list opens the selected quote and is consumed; with Shift,
            // Ctrl or Alt held it passes on.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
                RunGuarded([&] { ListQuotesDblClick(); });
                return true;
            }
        } else if (E->type() == QEvent::Resize) {
            // On resize the notice follows the list and the last column takes the width the others
            // leave.
            RunGuarded([&] {
                PlaceNoQuotesNotice();
                // The last column fills the list, as in the main list.
                const int n = ListQuotes->Rows().columnCount();
                if (n < 1 || FQtColDefs.empty()) return;
                int others = 0;
                for (int c = 0; c < n - 1; ++c) others += ListQuotes->columnWidth(c);
                ListQuotes->setColumnWidth(n - 1, LastColumnWidth(ListQuotes->width(), others));
            });
        }
    } else if (Watched == editDateRange && E->type() == QEvent::MouseButtonPress) {
        RunGuarded([&] {
            // A click on the read-only range field moves focus to the list while a date type is
            // active, and otherwise opens the date type combo so a type can be picked.
            if (cboFilterDate->currentIndex() != kDateTypeAny) {
                SetListFocus();
            } else {
                cboFilterDate->setFocus();
                cboFilterDate->showPopup();
            }
        });
    }
    // Every event, apart from the consumed Enter, still reaches the base filter.
    return TClientListForm::eventFilter(Watched, E);
}

// ---------------------------------------------------------------------------- opening

void TLoadQuoteForm::ListQuotesDblClick() {
    // The flag lets CheckSelection accept in split view; it is cleared again when the dialog stays
    // open, so a later accept from another path is checked afresh.
    FQuoteListQuoteSelected = true;
    AcceptSelection();
    if (FModalResult == mrNone) FQuoteListQuoteSelected = false;
}

void TLoadQuoteForm::OpenQuote() { ListQuotesDblClick(); }

void TLoadQuoteForm::OkClick() {
    FQuoteListQuoteSelected = true;
    btnOkClick();
    if (FModalResult == mrNone) FQuoteListQuoteSelected = false;
}

bool TLoadQuoteForm::CheckSelection(std::string& Message) {
    // Maintenance closes skip the quote check. Without a quote the base shows the message. In
    // split view an accept not coming from the quote list or OK shows the client's item instead
    // and keeps the dialog open.
    if (FDoDatabaseMaintenence) return true;
    if (!GetSelectedQuote()) {
        Message = "Select a quote to open";
        return false;
    }
    if (FView == kDisplaySplit && !FQuoteListQuoteSelected) {
        ViewSelectedItem();
        return false;
    }
    return true;
}

void TLoadQuoteForm::SearchOnOpen() {
    // Needs an ID or last name; the search runs over all loaded clients, not only those in view.
    if (!FSearch.Set() || (FSearch.ID.empty() && FSearch.Last.empty())) return;
    std::vector<const TCustInfo*> clients;
    for (const auto& item : FItemList) clients.push_back(static_cast<const TCustInfo*>(item.get()));
    int index = -1;
    FindClientBySearch(clients, FSearch.ID, FSearch.Last, FSearch.First, index);
    if (index < 0) return;
    // A match that the view hides has no row and selects nothing.
    const int row = IndexOfItem(FItemList[static_cast<size_t>(index)].get());
    if (row >= 0) SelectIndex(row);
}

// ---------------------------------------------------------------------------- viewing and attaching

void TLoadQuoteForm::ViewSelectedItem() {
    // Quote list view opens the quote info dialog at page 1; split view keeps the base client
    // view.
    if (!HasItemsInView() && RowCount() == 0) {
        ShowInfoMessage("There are no items in the list to view");
        return;
    }
    if (FView == kDisplayQuoteList)
        ViewSelectedQuoteInfo(1);
    else
        TClientListForm::ViewSelectedItem();
}

void TLoadQuoteForm::ViewSelectedQuoteInfo(int Page) {
    if (RowCount() == 0) return;
    // The placeholder's quotes go to AttachUnassignedQuote. A negative dialog result leaves
    // everything unchanged; otherwise the row, the address, the quote record and the client record
    // are updated in that order.
    auto* client = static_cast<TKvyRatingClient*>(SelectedClient());
    if (!client) {
        ShowInfoMessage("You must select a client to view information for.");
        return;
    }
    TQuoteInfo* quote = GetSelectedQuote();
    if (!quote) {
        ShowInfoMessage("You must select a quote to view information for.");
        return;
    }
    bool autoCase = chkAutoCase->isChecked();
    if (client->ClientID() == 0) {
        AttachUnassignedQuote(Page, client, quote);
        return;
    }
    // The dialog may change autoCase, which is written back to the checkbox only when it was not
    // cancelled.
    if (ShowClientQuoteInfoLocal(client, quote, FContacts, FDataPath, autoCase, {}, Page) < 0) return;
    chkAutoCase->setChecked(autoCase);
    UpdateItemRow(client, FindRowOfItem(client));
    ShowSelectedAddress(true);
    FQuoteDB->UpdateQuoteInfo(quote);
    try {
        FItemsDS->Update(client, {client->ClientID()});
    } catch (const EClientDBAccessError&) {
        // Shown to the user by the row source.
    }
}

void TLoadQuoteForm::AttachUnassignedQuote(int Page, TKvyRatingClient* Placeholder, TQuoteInfo* Quote) {
    // The dialog edits a copy of the placeholder. A client ID of 0 after it means no client was
    // chosen. Otherwise the quote takes that ID and its record is updated, whether or not the
    // client is loaded here.
    auto temp = CreateRecord<TKvyRatingClient>();
    temp->Assign(*Placeholder);
    bool autoCase = chkAutoCase->isChecked();
    if (ShowClientQuoteInfoLocal(temp.get(), Quote, FContacts, FDataPath, autoCase, FSelectClientDataToUse, Page) < 0)
        return;
    chkAutoCase->setChecked(autoCase);
    if (temp->ClientID() == 0) return;
    auto* target = static_cast<TKvyRatingClient*>(FindClientByID(temp->ClientID()));
    Quote->SetCustID(temp->ClientID());
    // The chosen client's record takes the data from the dialog only when that client is loaded in
    // this list.
    if (target) target->AssignClientData(*temp);
    FQuoteDB->UpdateQuoteInfo(Quote);
    if (target) {
        try {
            FItemsDS->Update(target, {target->ClientID()});
        } catch (const EClientDBAccessError&) {
            // Shown to the user by the row source; the quote is attached all the same.
        }
    }
    // The rows showing the quote go first: the placeholder's copy of it goes below.
    RemoveQuoteRows(Quote);
    if (target) {
        // A loaded target gets its own copy of the quote, since Remove below frees the
        // placeholder's.
        auto copy = CreateRecord<TQuoteInfo>();
        copy->Assign(*Quote);
        target->Quotes().Add(copy.release());
    }
    // The quote leaves the placeholder by ID, then the whole view rebuilds.
    Placeholder->Quotes().Remove(Quote->QuoteID());
    DisplayItems();
}

// ---------------------------------------------------------------------------- deleting

void TLoadQuoteForm::DeleteSelectedQuote() {
    // Asks before deleting; the quote's line of business and the client's name go in the question.
    // The count label is refreshed afterwards.
    if (RowCount() == 0) return;
    TQuoteInfo* quote = GetSelectedQuote();
    if (!quote) {
        ShowInfoMessage("You must select a quote to delete.");
        return;
    }
    auto* client = static_cast<TKvyRatingClient*>(SelectedClient());
    if (!client) return;
    if (!ConfirmYesNo("Delete " + LineOfBusinessName(static_cast<int>(quote->LOB())) + " quote for " +
                      client->GetFullName()))
        return;
    const TListRow row = FView == kDisplaySplit ? ListQuotes->SelectedRow() : SelectedListItem();
    DeleteQuoteRow(quote->QuoteID(), client, row);
    ShowViewCount();
}

void TLoadQuoteForm::DeleteQuoteRow(int32_t QuoteID, TKvyRatingClient* Client, const TListRow&) {
    // The record is deleted first; on failure it throws with the form unchanged.
    if (!FQuoteDB->DeleteQuote(QuoteID))
        throw Exception("Quote " + std::to_string(QuoteID) + " could not be deleted; it is still saved.");
    // No row may outlive the quote it shows: every one goes before the quote is freed.
    for (int i = 0; i < Client->QuoteCount(); ++i) {
        // Only the first quote with this ID is handled; each main-list row removed lowers the
        // quote list view count by one.
        if (Client->GetQuote(i)->QuoteID() != QuoteID) continue;
        for (int n = RemoveQuoteRows(Client->GetQuote(i)); n > 0; --n) UncountQuoteRow();
        break;
    }
    Client->Quotes().Remove(QuoteID);
}

// The placeholder (ID 0) and any non-positive ID cannot be deleted as a client.
bool TLoadQuoteForm::CanDeleteClient(TCustInfo* Client) { return Client && Client->ClientID() > 0; }

bool TLoadQuoteForm::DeleteClientRecord(TCustInfo* Client, const TListRow& Row) {
    auto* client = static_cast<TKvyRatingClient*>(Client);
    if (FView == kDisplaySplit) {
        ListQuotes->Rows().Clear();
        txtNoQuotes->hide();
    }
    // Every quote goes first, last to first, each with the rows that show it.
    for (int i = client->QuoteCount() - 1; i >= 0; --i)
        DeleteQuoteRow(client->GetQuote(i)->QuoteID(), client, TListRow());
    return TClientListForm::DeleteClientRecord(Client, Row);
}

void TLoadQuoteForm::GetDeleteClientPrompt(std::string& Text) {
    auto* client = static_cast<TKvyRatingClient*>(SelectedClient());
    std::string prompt;
    TClientListForm::GetDeleteClientPrompt(prompt);
    // The prefix depends on the selected client's quote count, 0 when none is selected, and goes
    // before the base prompt.
    Text = DeleteClientQuotesPrefix(client ? client->QuoteCount() : 0) + prompt;
}

bool TLoadQuoteForm::ConfirmDeleteAllQuotes() {
    // Two yes/no questions and then the typed confirmation; any refusal stops before anything is
    // deleted.
    if (!ConfirmYesNo("This action will delete ALL quotes listed using the current Filter/Lookup.\r\n\r\n"
                      "Do you wish to continue?"))
        return false;
    if (!ConfirmYesNo("You are about to DELETE ALL QUOTES listed using the current Filter/Lookup.")) return false;
    return ShowTypeConfirm();
}

void TLoadQuoteForm::DeleteAllQuotesInView() {
    // The flag is cleared first and set true for each row the walk visits, so a run that removes
    // anything closes through the maintenance path.
    FDoDatabaseMaintenence = false;
    if (!ConfirmDeleteAllQuotes()) return;
    OpenStatusWindow("Quote Database Deletion Progress");
    // The status window lets pending messages run between the steps: the browser takes no
    // input meanwhile, so nothing closes it or changes its rows half-way.
    setEnabled(false);
    try {
        TCursorScope busy(TScreenCursor::crHourGlass);
        ListItems->setUpdatesEnabled(false);
        // Rows are walked from the last, so removals never shift rows still to be visited. Only
        // quote rows in quote list view delete a quote; the walk reports progress through the
        // status window.
        const int walked = ForEachRowInViewFromLast(ListItems->View(), FStatusWindow, [this](TKeyItem* Item) {
            if (auto* qi = dynamic_cast<TQuoteListItem*>(Item); qi && FView == kDisplayQuoteList)
                DeleteQuoteRow(qi->FQuoteInfo->QuoteID(), qi->FClientInfo, TListRow());
            FDoDatabaseMaintenence = true;
        });
        if (walked > 0) FDoDatabaseMaintenence = true;
    } catch (...) {
        ListItems->setUpdatesEnabled(true);
        CloseStatusWindow();
        setEnabled(true);
        throw;
    }
    ListItems->setUpdatesEnabled(true);
    CloseStatusWindow();
    setEnabled(true);
    DisplayItems();
    // When clients are left without quotes, a yes closes the form with the maintenance flags set,
    // so ShowQuoteBrowserForm returns kQuoteBrowserMaintenance.
    if (FQuoteDB->IsClientsNoQuotes()) {
        FDoDatabaseMaintenence =
            ConfirmYesNo("There are clients without associated quotes.  Would you like to delete these clients now?");
        if (FDoDatabaseMaintenence) {
            FMaintenanceClose = true;
            btnOkClick();
        }
    }
}

void TLoadQuoteForm::OpenStatusWindow(const std::string& Caption) {
    // One status window is reused while open; an empty caption keeps the current one.
    if (!FStatusWindow) {
        FStatusWindow = new TfrmStatus(this);
        FStatusWindow->setWindowFlag(Qt::Dialog);
    }
    if (!Caption.empty()) FStatusWindow->SetCaption(Caption);
}

void TLoadQuoteForm::CloseStatusWindow() {
    delete FStatusWindow;
    FStatusWindow = nullptr;
}

void TLoadQuoteForm::popQuoteOptionsPopup() {
    TQuoteInfo* quote = nullptr;
    // GetSelectedQuote can throw on a row without a quote; RunGuarded keeps the menu opening, with
    // the quote entries disabled.
    RunGuarded([&] { quote = GetSelectedQuote(); });
    actOpenQuote->setEnabled(quote != nullptr);
    actViewQuoteInfo->setEnabled(quote != nullptr);
    actDeleteQuote->setEnabled(quote != nullptr);
    // Deleting all in view is offered only in quote list view, with a quote selected and items in
    // view.
    actDeleteAllQuotesInView->setEnabled(FView == kDisplayQuoteList && quote && HasItemsInView());
    // Clear Filter follows the range field, enabled only while a date type is active.
    actClearFilter->setEnabled(editDateRange->isEnabled());
}

// ---------------------------------------------------------------------------- showing

int ShowQuoteBrowserForm(const std::string& ColDef, const std::string& PrefName, TAgencyContacts* Contacts,
                         const std::string& DataPath, int& ClientID, bool AllowClientButtons,
                         const TSelectFilter* SelectFilter, TSelectClientDataProc SelectClientData,
                         TProgressStartProc pfStart, TProgressStopProc pfStop, TProgressStepProc pfStep, bool& AutoCase,
                         TQDBAccess* QuoteDB, TClientDBAccess* ListItemsDS, QWidget* Owner) {
    // -1 unless the dialog closes with OK. Then it is kQuoteBrowserMaintenance for a maintenance
    // close with MaintenanceClose set or no quote selected, otherwise the chosen quote's ID with
    // ClientID set to its client.
    int result = -1;
    {
        // The inner block destroys the form before events are processed; with no owner the active
        // window is used.
        auto form = MakeForm<TLoadQuoteForm>(Owner ? Owner : QApplication::activeWindow(), ColDef, PrefName,
                                             ListItemsDS, QuoteDB, Contacts);
        // The form takes the search values stored by SetQuoteBrowserSearch, which stay in place
        // for later calls.
        form->SetSearch(gSearch);
        form->SetViewMode(vmSelect);
        form->SetAutoCase(AutoCase);
        form->ProgressProcessingInit(std::move(pfStart), std::move(pfStop), std::move(pfStep));
        form->SetSelectClientData(std::move(SelectClientData));
        form->SetDataPath(DataPath);
        if (SelectFilter) form->SelectFilter().Assign(*SelectFilter);
        form->SelectFilter().SetFormTitle("Client Quotes");
        form->SetAllowClientButtons(AllowClientButtons);
        if (form->ShowModal() == mrOk) {
            TQuoteInfo* quote = nullptr;
            RunGuarded([&] { quote = form->GetSelectedQuote(); });
            if (form->DoDatabaseMaintenence() && (form->MaintenanceClose() || !quote)) {
                result = kQuoteBrowserMaintenance;
            } else if (quote) {
                ClientID = quote->CustID();
                result = quote->QuoteID();
            }
        }
        // AutoCase is written back however the dialog closed.
        AutoCase = form->AutoCase();
    }
    QApplication::processEvents();
    return result;
}
