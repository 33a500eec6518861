/*
 * Runs the client list dialog on top of TLoadListForm. It adds delete and view buttons, a
 * collapsible read-only address panel at the right, a collapsible information panel above the
 * list, and a popup menu. GetItemText gives each row's columns, and a change of the current row
 * refreshes the address panel and the delete offer. Viewing edits a copy in the client information
 * form and writes it through the row source before the listed client changes. Deleting needs a
 * saved client (nonzero ID) with no saved quotes and a confirmation. ShowClientList builds the
 * form with a preference section per view mode and, in select mode, copies the chosen client out.
 */
#include "quoteui/clients/fmClientList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "foundation/WinUIGen.h"
#include "quotedb/Custlob.h"
#include "quoteui/controls/FrmCombo.h"
#include "appinfo/ObjSelectFilterU.h"
#include "quoteui/clients/fmClientInfo.h"
#include "appinfo/qdbAccess.h"

namespace {

// Also the base of the per-mode preference section that ShowClientList builds, such as "Client
// List Form - Select".
constexpr const char* kClientListSection = "Client List Form";
constexpr const char* kPlaceholderMessage =
    "This client record is a placeholder to view quotes not attached to a client.";

// The glyphs of the display button: a chevron up (expanded) or down (collapsed).
QIcon ChevronIcon(bool Up) {
    // On a transparent 16x16 pixmap, a two-segment line peaks at y=5 for up and dips to y=11 for
    // down.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    if (Up) {
        p.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(8, 5), QPointF(13, 10)}));
    } else {
        p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(8, 11), QPointF(13, 6)}));
    }
    return QIcon(pm);
}

// Both panel toggles share this look: a flat button with a pointing cursor, a blue font on hover,
// and text beside the icon.
TAlignSpeedButton* SpeedButton(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* b = new TAlignSpeedButton(Parent);
    b->setObjectName(Name);
    b->setText(Caption);
    b->SetFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->SetMouseOverColorStyle(mcsFont);
    b->SetMouseOverColor(Qt::blue);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

}  // namespace

TClientListForm::TClientListForm(QWidget* AOwner, const std::string& ColDef, const std::string& ColSect,
                                 const std::string& PrefName, const std::string& PrefSect,
                                 TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB)
    : TLoadListForm(AOwner, ColDef, ColSect, PrefName, PrefSect, ListItemsDS, QuoteDB) {
    setObjectName("ClientListForm");
    setWindowTitle("Client List");
    // Wider than the list alone needs: the address panel takes 290 pixels of it.
    resize(874, 444);

    // The button row.
    BtnDelete = new QPushButton("Delete Client  ", Panel1);
    BtnDelete->setObjectName("BtnDelete");
    btnClient = new QPushButton("&View Client", Panel1);
    btnClient->setObjectName("btnClient");
    btnClient->setToolTip("View Client Information");
    btnOk->setText("OK  ");
    btnCancel->setText("Cancel  ");
    for (QPushButton* b : {BtnDelete, btnClient}) b->setAutoDefault(false);
    // Delete goes at the front of the inherited button row. View Client then lands after the row's
    // original first widget. Both are left out when Panel1's layout is not a horizontal box.
    if (auto* row = qobject_cast<QHBoxLayout*>(Panel1->layout())) {
        row->insertWidget(0, BtnDelete);
        row->insertWidget(2, btnClient);
    }
    setTabOrder(ListItems, BtnDelete);
    setTabOrder(BtnDelete, BtnReload);
    setTabOrder(BtnReload, btnClient);
    setTabOrder(btnClient, btnOk);
    setTabOrder(btnOk, btnCancel);

    // The address panel at the right.
    PanelAddress = new QWidget(this);
    PanelAddress->setObjectName("PanelAddress");
    PanelAddress->setFixedWidth(290);
    btnHide = SpeedButton(PanelAddress, "btnHide", ">> Hide");
    groupAddress = new QGroupBox("Address", PanelAddress);
    groupAddress->setObjectName("groupAddress");
    frameClientAddress = new TClientAddressFrame(groupAddress);
    chkAutoCase = new QCheckBox("Automatic Casing", groupAddress);
    chkAutoCase->setObjectName("chkAutoCase");
    auto* groupBox = new QVBoxLayout(groupAddress);
    groupBox->setContentsMargins(4, 4, 4, 4);
    groupBox->addWidget(frameClientAddress);
    groupBox->addWidget(chkAutoCase);
    groupBox->addStretch(1);
    auto* panelBox = new QVBoxLayout(PanelAddress);
    panelBox->setContentsMargins(2, 0, 2, 2);
    panelBox->setSpacing(2);
    panelBox->addWidget(btnHide, 0, Qt::AlignLeft);
    panelBox->addWidget(groupAddress, 1);
    panelBox->addStretch(0);

    // The information panel at the top.
    PanelInfo = new QWidget(this);
    PanelInfo->setObjectName("PanelInfo");
    // The 39-pixel height is read by FormCreate as the expanded height that ShowDisplayPanel
    // restores.
    PanelInfo->setFixedHeight(39);
    PanelDisplay = new QWidget(PanelInfo);
    PanelDisplay->setObjectName("PanelDisplay");
    {
        QPalette pal = PanelDisplay->palette();
        // The panel is filled with the tooltip background colour, and the display button is given
        // the same colour so it blends in.
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        PanelDisplay->setPalette(pal);
        PanelDisplay->setAutoFillBackground(true);
    }
    btnHideDisplay = SpeedButton(PanelDisplay, "btnHideDisplay", "Display Information");
    btnHideDisplay->SetColor(PanelDisplay->palette().color(QPalette::ToolTipBase));
    lblSelectMsg =
        new QLabel("Type to Search the desired client.  Highlight desired client in list and click OK.", PanelDisplay);
    lblSelectMsg->setObjectName("lblSelectMsg");
    lblSelectMsg->hide();
    auto* displayBox = new QVBoxLayout(PanelDisplay);
    displayBox->setContentsMargins(3, 0, 3, 0);
    displayBox->setSpacing(0);
    displayBox->addWidget(btnHideDisplay, 0, Qt::AlignLeft | Qt::AlignTop);
    displayBox->addWidget(lblSelectMsg, 0, Qt::AlignLeft | Qt::AlignTop);
    displayBox->addStretch(1);
    auto* infoBox = new QVBoxLayout(PanelInfo);
    infoBox->setContentsMargins(0, 0, 0, 0);
    infoBox->addWidget(PanelDisplay);

    // The list between them.
    if (auto* top = qobject_cast<QVBoxLayout*>(layout())) {
        top->removeWidget(ListItems);
        auto* middle = new QHBoxLayout;
        middle->setSpacing(2);
        middle->addWidget(ListItems, 1);
        middle->addWidget(PanelAddress);
        top->insertLayout(0, middle, 1);
        top->insertWidget(0, PanelInfo);
    }
    // The list's resize events reach eventFilter, which calls pnlButtonsResize.
    ListItems->installEventFilter(this);
    // Hints over the list stay up longer.
    ListItems->setToolTipDuration(10000);

    // The popup menu and its actions.
    actViewClient = new QAction("&View Client", this);
    actViewClient->setObjectName("actViewClient");
    actClose = new QAction("&Close", this);
    actClose->setObjectName("actClose");
    popClientOptions = new QMenu(this);
    popClientOptions->setObjectName("popClientOptions");
    mnuViewClient = actViewClient;
    popClientOptions->addAction(mnuViewClient);
    popClientOptions->addSeparator();
    mnuDelete = popClientOptions->addAction("&Delete Client");
    mnuDelete->setObjectName("mnuDelete");
    mnuDeleteAllInView = popClientOptions->addAction("Delete &All in View");
    mnuDeleteAllInView->setObjectName("mnuDeleteAllInView");
    // Delete All in View stays hidden; the popup handler hides it again each time the menu opens.
    mnuDeleteAllInView->setVisible(false);
    popClientOptions->addSeparator();
    menuClose = actClose;
    popClientOptions->addAction(menuClose);

    Connect(actViewClient, &QAction::triggered, [this] { ViewSelectedItem(); });
    Connect(actClose, &QAction::triggered, [this] { SetModalResult(mrCancel); });
    Connect(mnuDelete, &QAction::triggered, [this] { DeleteSelectedClient(); });
    Connect(popClientOptions, &QMenu::aboutToShow, [this] { popClientOptionsPopup(); });
    Connect(btnClient, &QPushButton::clicked, [this] { ViewSelectedItem(); });
    Connect(BtnDelete, &QPushButton::clicked, [this] { DeleteSelectedClient(); });
    Connect(btnHide, &QToolButton::clicked, [this] { ShowAddressPanel(!groupAddress->isVisible()); });
    // The panel counts as expanded only at exactly the stored height, so a click collapses it from
    // that height and expands it from any other.
    Connect(btnHideDisplay, &QToolButton::clicked,
            [this] { ShowDisplayPanel(PanelInfo->height() != FDisplayPanelHeight); });
    Connect(chkAutoCase, &QCheckBox::toggled, [this](bool on) { frameClientAddress->SetAutoCase(on); });
    // Changes during loading are ignored; DisplayItems refreshes with Force once the rows are in.
    Connect(ListItems->selectionModel(), &QItemSelectionModel::currentChanged, [this] {
        if (Loading()) return;
        ShowSelectedAddress(false);
        UpdateDeleteOffer();
    });
}

TClientListForm::~TClientListForm() = default;

bool TClientListForm::eventFilter(QObject* Watched, QEvent* E) {
    if (Watched == ListItems && E->type() == QEvent::Resize) RunGuarded([&] { pnlButtonsResize(); });
    return TLoadListForm::eventFilter(Watched, E);
}

// The panel sizes are captured here as the expanded sizes, before preferences or the view mode can
// collapse them. FSettings exists before the base FormCreate runs.
void TClientListForm::FormCreate() {
    FAddressPanelWidth = PanelAddress->width();
    FDisplayPanelHeight = PanelInfo->height();
    CreateListSettings();
    TLoadListForm::FormCreate();
    // Replaces the base form's display-list callback with this form's, which re-shows the address.
    TLoadListForm::DisplayListClick = [this](TLoadListForm* Sender) { DisplayListClick(Sender); };
    frameClientAddress->SetReadOnly(true);
    SetWidgetColor(this, kFormColor);
}

void TClientListForm::CreateListSettings() {
    FSettings = std::make_unique<TkvyClientListSettings>(FPreferencesFileName, FPreferencesSection);
}

void TClientListForm::DisplayListClick(TLoadListForm*) { ShowSelectedAddress(false); }

// The address panel follows the stored setting; without settings only the base preferences load.
void TClientListForm::LoadPreferences() {
    TLoadListForm::LoadPreferences();
    if (FSettings) {
        FSettings->Load();
        ShowAddressPanel(FSettings->ShowAddressEdit());
    }
}

void TClientListForm::SavePreferences() {
    TLoadListForm::SavePreferences();
    if (!FSettings) return;
    // Stores whether the address group is shown, not the panel's width.
    FSettings->SetShowAddressEdit(!groupAddress->isHidden());
    FSettings->Save();
}

void TClientListForm::FormDestroy() {
    TLoadListForm::FormDestroy();
    FSettings.reset();
}

// Browse shows the address panel and the display button; select hides them, shows the search hint
// and retitles the form. In both modes the information panel is first set to its collapsed height,
// and FormShow later expands it.
void TClientListForm::ViewModeChanged() {
    const bool browse = ViewMode() == vmBrowse;
    PanelAddress->setVisible(browse);
    btnHideDisplay->setVisible(browse);
    lblSelectMsg->setVisible(!browse);
    BtnDelete->setVisible(true);
    // The information panel collapses to one line: the display button or the select message.
    PanelInfo->setFixedHeight(btnHideDisplay->sizeHint().height() + 1);
    lblSelectMsg->setContentsMargins(0, 3, 0, 0);
    if (!browse) setWindowTitle("Select a Client");
    AdjustButtons();
}

void TClientListForm::FormShow() {
    TLoadListForm::FormShow();
    SetListFocus();
    ShowDisplayPanel(true);
}

// Forced, because reloaded rows can hold a client with the same ID whose data changed.
void TClientListForm::DisplayItems() {
    TLoadListForm::DisplayItems();
    ShowSelectedAddress(true);
    UpdateDeleteOffer();
}

void TClientListForm::GetItemText(TKeyItem* Item, std::string& Text) {
    const auto* c = static_cast<const TCustInfo*>(Item);
    std::string name;
    if (FSettings && FSettings->NameAsLastFirst()) {
        name = c->LastName().empty() ? c->FirstName() : c->LastName() + ", " + c->FirstName();
    } else {
        name = c->GetFullName();
    }
    const char tab = '\t';
    Text = name + tab + c->GetAlternateContactFullName() + tab + c->Street() + " " + c->Address2() + tab + c->City() +
           tab + c->State() + tab + c->Zip() + tab + c->Phone() + tab + c->Work() + tab + c->Fax() + tab + c->Email() +
           tab;
}

TCustInfo* TClientListForm::SelectedClient() { return static_cast<TCustInfo*>(GetSelectedItem()); }

TCustInfo* TClientListForm::ClientOfRow(const TListRow& Row) { return static_cast<TCustInfo*>(ItemOfRow(Row)); }

// Scans the loaded items in order and returns the first client with that ID, or null.
TCustInfo* TClientListForm::FindClientByID(int32_t ClientID) {
    for (const auto& item : FItemList) {
        auto* c = static_cast<TCustInfo*>(item.get());
        if (c->ClientID() == ClientID) return c;
    }
    return nullptr;
}

// No rows or no selection clears the panel and resets its title. The same client ID is skipped
// unless Force is given.
void TClientListForm::ShowSelectedAddress(bool Force) {
    TCustInfo* c = RowCount() > 0 ? SelectedClient() : nullptr;
    if (!c) {
        groupAddress->setTitle("Address");
        frameClientAddress->Clear();
        return;
    }
    if (!Force && frameClientAddress->ClientInfo().ClientID() == c->ClientID()) return;
    // Doubled ampersands in the combined name are reduced to single ones for the group title.
    const std::string name = ReplaceAllText("&&", "&", c->GetFullCombinedName(""));
    groupAddress->setTitle(QString::fromStdString("Address Info for " + name));
    frameClientAddress->SetClientInfo(*c);
    frameClientAddress->DisplayClientInformation();
    // The panel only shows: a change typed there could not be kept.
    frameClientAddress->SetReadOnly(true);
}

// Collapsed, the panel keeps 30 pixels for the "<<" button. Expanded, it falls back to 290 when no
// width was captured.
void TClientListForm::ShowAddressPanel(bool Show) {
    if (Show) {
        PanelAddress->setFixedWidth(FAddressPanelWidth > 0 ? FAddressPanelWidth : 290);
        groupAddress->show();
        btnHide->setText(">> &Hide");
        btnHide->setToolTip("Hide Address Details");
    } else {
        PanelAddress->setFixedWidth(30);
        groupAddress->hide();
        btnHide->setText("<<");
        btnHide->setToolTip("Show Address Details");
    }
}

// Collapsed height is the display button's preferred height plus one pixel.
void TClientListForm::ShowDisplayPanel(bool Expand) {
    PanelInfo->setFixedHeight(Expand ? FDisplayPanelHeight : btnHideDisplay->sizeHint().height() + 1);
    SetDisplayPanelCaption(Expand);
}

// The old icon is cleared before the new one is set. When collapsed, the caption carries the
// summary, e.g. "Filter and Display Information -> (Last, First)".
void TClientListForm::SetDisplayPanelCaption(bool Expanded) {
    btnHideDisplay->setIcon(QIcon());
    if (Expanded) {
        btnHideDisplay->setText("Filter and Display Information");
        btnHideDisplay->setToolTip("Collapse and Hide Quote Filter Information Panel");
        btnHideDisplay->setIcon(ChevronIcon(true));
    } else {
        std::string summary;
        GetDisplaySummary(summary);
        btnHideDisplay->setText(QString::fromStdString("Filter and Display Information -> (" + summary + ")"));
        btnHideDisplay->setToolTip("Expand and Show Quote Filter Information Panel");
        btnHideDisplay->setIcon(ChevronIcon(false));
    }
}

void TClientListForm::GetDisplaySummary(std::string& Text) {
    Text = FSettings && FSettings->NameAsLastFirst() ? "Last, First" : "First Last";
}

void TClientListForm::GetDeleteClientPrompt(std::string& Text) {
    TCustInfo* c = SelectedClient();
    Text = "Delete " + (c ? c->GetFullCombinedName("") : std::string()) + " from database?";
}

// False for no client, an ID of zero or less, no quote database, or any exception from the query.
// True only when the client has no saved quotes.
bool TClientListForm::CanDeleteClient(TCustInfo* Client) {
    if (!Client || Client->ClientID() <= 0 || !FQuoteDB) return false;
    try {
        std::vector<std::unique_ptr<TQuoteInfo>> quotes;
        FQuoteDB->GetClientQuotes(Client->ClientID(), &quotes);
        return quotes.empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool TClientListForm::AutoCase() const { return chkAutoCase->isChecked(); }

void TClientListForm::SetAutoCase(bool Value) { chkAutoCase->setChecked(Value); }

void TClientListForm::UpdateDeleteOffer() {
    TCustInfo* c = RowCount() > 0 ? SelectedClient() : nullptr;
    // Without a selection the button stays, so that it can say what is missing.
    const bool offered = !c || CanDeleteClient(c);
    BtnDelete->setEnabled(offered);
    BtnDelete->setToolTip(offered ? QString() : "Delete the client's quotes first");
}

void TClientListForm::popClientOptionsPopup() {
    mnuDeleteAllInView->setVisible(false);
    TCustInfo* c = RowCount() > 0 ? SelectedClient() : nullptr;
    mnuDelete->setEnabled(!c || CanDeleteClient(c));
}

// The checks run in order: clients in view, a selection, not the placeholder (ID 0), no saved
// quotes, then the user's confirmation.
void TClientListForm::DeleteSelectedClient() {
    if (!HasItemsInView()) {
        ShowInfoMessage("No Clients in view to delete");
        return;
    }
    TCustInfo* c = SelectedClient();
    if (!c) {
        ShowInfoMessage("You must select a client to delete.");
        return;
    }
    if (c->ClientID() == 0) {
        ShowInfoMessage(kPlaceholderMessage);
        return;
    }
    if (!CanDeleteClient(c)) {
        ShowInfoMessage(c->GetFullCombinedName("") + " still has saved quotes; delete the quotes first.");
        return;
    }
    std::string prompt;
    GetDeleteClientPrompt(prompt);
    if (!ConfirmYesNo(prompt)) return;
    {
        ListItems->setUpdatesEnabled(false);
        // Turns list updates back on when the scope ends, even if DeleteClientRecord throws.
        struct TRestore {
            QWidget* W;
            ~TRestore() { W->setUpdatesEnabled(true); }
        } restore{ListItems};
        TCursorScope busy(TScreenCursor::crHourGlass);
        DeleteClientRecord(c, SelectedListItem());
    }
    // Runs after updates are back on, so the count, address and delete offer reflect the row that
    // is current now.
    ShowViewCount();
    ShowSelectedAddress(true);
    UpdateDeleteOffer();
}

// The row source deletes by client ID. On a client-database error nothing leaves the list and the
// answer is false.
bool TClientListForm::DeleteClientRecord(TCustInfo* Client, const TListRow&) {
    try {
        FItemsDS->Delete({Client->ClientID()});
    } catch (const EClientDBAccessError&) {
        // The row source has told the user; the client stays listed.
        return false;
    }
    RemoveItem(Client);  // its rows go first
    UncountRow();
    return true;
}

void TClientListForm::ViewSelectedItem() {
    if (RowCount() == 0) return;
    TCustInfo* c = SelectedClient();
    if (!c) {
        ShowInfoMessage("You must select a client to view information for.");
        return;
    }
    if (c->ClientID() == 0) {
        ShowInfoMessage(std::string("This client cannot be directly edited.") + "\r\n" + "\r\n" + kPlaceholderMessage);
        return;
    }
    // The form edits a copy; the listed client changes only once the table took the change.
    auto edited = CreateRecord<TKvyRatingClient>();
    edited->Assign(*c);
    // The check box state goes into the form and comes back even when the user cancels.
    bool autoCase = chkAutoCase->isChecked();
    const bool ok = ShowClientInfo(edited.get(), autoCase);
    chkAutoCase->setChecked(autoCase);
    if (!ok) return;
    try {
        // The update is keyed by the listed client's ID, and the list changes only after it
        // succeeds.
        FItemsDS->Update(edited.get(), {c->ClientID()});
    } catch (const EClientDBAccessError&) {
        return;  // reported by the row source; the list keeps the stored client
    }
    c->Assign(*edited);
    ShowSelectedAddress(true);
    // The address is re-shown with Force, since the ID is the same but the data changed.
    UpdateItemRow(c, FindRowOfItem(c));
}

// Acts only on an edit the user modified. The panel's fields go into the frame's record and then
// into the selected client. The list row is updated before the row source is. The modified flag is
// cleared last, so it stays set if the update throws.
void TClientListForm::SaveAddressEdit(QLineEdit* Edit) {
    if (!Edit || !Edit->isModified()) return;
    TCustInfo* c = SelectedClient();
    if (!c) return;
    frameClientAddress->UpdateClientInformation();
    c->AssignClientData(frameClientAddress->ClientInfo());
    UpdateItemRow(c, FindRowOfItem(c));
    FItemsDS->Update(c, {c->ClientID()});
    Edit->setModified(false);
}

bool ShowClientList(TCustInfo* oClient, const std::string& ColDefFile, const std::string& PrefName,
                    TClientDBAccess* ClientDB, TQDBAccess* QuoteDB, TItemListViewMode ViewMode, bool& AutoCase,
                    TProgressStartProc pfStart, TProgressStopProc pfStop, TProgressStepProc pfStep,
                    const TSelectFilter* SelectFilter) {
    // Select and browse modes read and write separate preference sections.
    const std::string section = std::string(kClientListSection) + " - " + (ViewMode == vmSelect ? "Select" : "Browse");
    bool result = false;
    {
        auto form = MakeForm<TClientListForm>(QApplication::activeWindow(), ColDefFile, kClientListSection, PrefName,
                                              section, ClientDB, QuoteDB);
        form->SetViewMode(ViewMode);
        form->SetAutoCase(AutoCase);
        form->ProgressProcessingInit(std::move(pfStart), std::move(pfStop), std::move(pfStep));
        if (SelectFilter) form->SelectFilter().Assign(*SelectFilter);
        form->SelectFilter().SetFormTitle("Clients");
        // OK answers true in both modes, even when no client is selected. Only select mode with a
        // caller record copies the chosen client out, and AutoCase is read back either way.
        if (form->ShowModal() == mrOk) {
            result = true;
            if (ViewMode == vmSelect && oClient)
                if (TCustInfo* chosen = form->SelectedClient()) oClient->Assign(*chosen);
        }
        AutoCase = form->AutoCase();
    }
    QApplication::processEvents();
    return result;
}
