/*
 * Builds the modal list form and its list control. It loads the filtered rows of a row source into
 * an owned item list, then lays out as rows those items that pass the view filter. Showing the
 * form starts a short single-shot timer. Its handler hides the list behind a loading panel and
 * runs LoadItems; DisplayItems then rebuilds the rows under a suspended sort proxy and sorts once
 * by the current sort column. Rows hold raw pointers to the items in FItemList, so the destructor,
 * RemoveItem, Reload and FormDestroy all take the rows out before the items are freed. Typed keys
 * feed two searches: the view's own type-ahead selection and the form's timed search state.
 */
#include "quoteui/lists/LoadList.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "quoteui/lists/FmSelectFilterU.h"
#include "quoteui/controls/Listtype.h"
#include "appinfo/ObjSelectFilterU.h"
#include "appinfo/qdbAccess.h"
#include "tables/kvyAbstractDS.h"

namespace {

// Converts a std::string for the Qt label calls in this file.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---------------------------------------------------------------------------- the list view

TLoadListView::TLoadListView(TLoadListForm* Form, QWidget* Parent) : TListViewSorted(Parent), FForm(Form) {}

void TLoadListView::ColumnClick(int Column) { FForm->ListItemsColumnClick(Column); }

// Runs the base handling inside RunGuarded; when RunGuarded reports false the event is returned as
// handled, so it goes no further.
bool TLoadListView::event(QEvent* E) {
    bool handled = false;
    if (!RunGuarded([&] { handled = TListViewSorted::event(E); })) return true;
    return handled;
}

// Order matters: a typed character first reaches the form, which starts or extends its timed
// search. Esc is then checked against that search state, and then the view's own type-ahead may
// select a row. Only keys that are neither typed text nor Backspace reach the base class for
// navigation.
void TLoadListView::keyPressEvent(QKeyEvent* E) {
    std::string typed;
    const TTypeAheadKey kind = ClassifyTypeAheadKey(*E, &typed);
    if (kind == TTypeAheadKey::Typed) FForm->ListItemsKeyPress(typed);
    // Esc ends an open search; it does not close the form then.
    if (E->key() == Qt::Key_Escape && FForm->Searching()) {
        E->accept();
        return;
    }
    // When Key reports true, rows are scanned from the top in display order and the first whose
    // first-column text begins with the upper-cased type-ahead text is selected. With rows ADAMS,
    // BAKER, BROWN and text "BR", BROWN is selected.
    if (FIncremental.Key(kind, typed)) {
        const std::string upper = UpperCase(FIncremental.Text());
        for (int i = 0; i < RowCount(); ++i) {
            if (TTypeAheadSearch::BeginsWith(CellText(i, 0).toStdString(), upper)) {
                SelectRow(i);
                break;
            }
        }
    }
    // Typed text and Backspace are consumed here, so the base view does not act on them a second
    // time.
    if (kind == TTypeAheadKey::Typed || kind == TTypeAheadKey::Backspace) {
        E->accept();
        return;
    }
    TListViewSorted::keyPressEvent(E);
}

// Auto-repeat releases are skipped, so the form sees one key-up per physical release; the base
// class still gets every release.
void TLoadListView::keyReleaseEvent(QKeyEvent* E) {
    if (!E->isAutoRepeat()) FForm->ListItemsKeyUp(E->key());
    TListViewSorted::keyReleaseEvent(E);
}

// ---------------------------------------------------------------------------- the form

TLoadListForm::TLoadListForm(QWidget* AOwner, const std::string& ColDef, const std::string& ColSect,
                             const std::string& PrefName, const std::string& PrefSect,
                             TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB)
    : TkvyForm(AOwner),
      FCreating(true),
      FColumnDefFile(ColDef),
      FColumnDefSection(ColSect),
      FPreferencesFileName(PrefName),
      FPreferencesSection(PrefSect),
      FItemsDS(ListItemsDS),
      FQuoteDB(QuoteDB),
      FSelectFilter(std::make_unique<TSelectFilter>()) {
    setObjectName("LoadListForm");
    setWindowTitle("Items List");
    resize(640, 420);

    // The list gets this form as FForm, so its header clicks and key events call back into the
    // form.
    ListItems = new TLoadListView(this, this);
    ListItems->setObjectName("ListItems");
    ListItems->header()->hide();

    txtNone = new QLabel("There are no items in the current view", this);
    txtNone->setObjectName("txtNone");
    txtNone->setAlignment(Qt::AlignCenter);
    QFont noneFont("Arial");
    noneFont.setPointSize(10);
    noneFont.setItalic(true);
    txtNone->setFont(noneFont);
    txtNone->setAutoFillBackground(true);
    {
        // The empty-view notice takes the tooltip colours, so it stands apart from the list it is
        // laid over.
        QPalette pal = txtNone->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        txtNone->setPalette(pal);
    }
    txtNone->hide();

    // The loading panel is a child of the form but in no layout; TimerLoadListTimer positions it
    // by hand over the list.
    PnlLoadingQuotes = new QLabel("Loading Quotes...", this);
    PnlLoadingQuotes->setObjectName("PnlLoadingQuotes");
    PnlLoadingQuotes->setAlignment(Qt::AlignCenter);
    PnlLoadingQuotes->setStyleSheet(
        "QLabel { color: navy; font-family: Arial; font-size: 19px; border: 1px solid #7f9db9;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #c5d3f0); }");
    PnlLoadingQuotes->resize(260, 60);
    PnlLoadingQuotes->hide();

    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setMinimum(0);
    Progress->setTextVisible(false);
    Progress->setMaximumHeight(14);
    Progress->hide();

    // The buttons panel spans the form's width; its resize events, caught by the event filter
    // installed below, refit the list's last column.
    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName("pnlButtons");
    pnlButtons->setFixedHeight(33);
    pnlButtons->setToolTip("Load Quote/Customer");
    lblViewCount = new QLabel("View", pnlButtons);
    lblViewCount->setObjectName("lblViewCount");
    Panel1 = new QWidget(pnlButtons);
    Panel1->setObjectName("Panel1");
    BtnReload = new QPushButton("Search &Again", Panel1);
    BtnReload->setObjectName("BtnReload");
    btnOk = new QPushButton("OK", Panel1);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", Panel1);
    btnCancel->setObjectName("btnCancel");
    // Auto-default is turned off on all three buttons so focus does not move the default; OK is
    // then marked as the default button again.
    for (QPushButton* b : {BtnReload, btnOk, btnCancel}) b->setAutoDefault(false);
    btnOk->setDefault(true);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(BtnReload);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* bottom = new QHBoxLayout(pnlButtons);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addWidget(lblViewCount, 1);
    bottom->addWidget(Panel1);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(2);
    top->addWidget(ListItems, 1);
    top->addWidget(Progress);
    top->addWidget(pnlButtons);

    // SearchTimer ends the form's typed search after two seconds without a keystroke; each typed
    // character restarts it.
    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName("SearchTimer");
    SearchTimer->setInterval(2000);
    SearchTimer->setSingleShot(true);
    // TimerLoadList runs the load 50 ms after FormShow, from the event loop, instead of inside the
    // show itself.
    TimerLoadList = new QTimer(this);
    TimerLoadList->setObjectName("TimerLoadList");
    TimerLoadList->setInterval(50);
    TimerLoadList->setSingleShot(true);

    Connect(ListItems, &QAbstractItemView::clicked, [this] { ListItemsClick(); });
    Connect(ListItems, &QAbstractItemView::doubleClicked, [this] { ListItemsDblClick(); });
    Connect(btnOk, &QPushButton::clicked, [this] { btnOkClick(); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
    Connect(BtnReload, &QPushButton::clicked, [this] { BtnReloadClick(); });
    Connect(SearchTimer, &QTimer::timeout, [this] { SearchTimerTimer(); });
    Connect(TimerLoadList, &QTimer::timeout, [this] { TimerLoadListTimer(); });
    pnlButtons->installEventFilter(this);
    FCreating = false;
}

TLoadListForm::~TLoadListForm() {
    // The rows name the items: they go first.
    ListItems->Rows().Clear();
}

// Stores the caller's start, stop and step callbacks; LoadItems calls them through FProgress with
// the row count and a caption.
void TLoadListForm::ProgressProcessingInit(TProgressStartProc pfStart, TProgressStopProc pfStop,
                                           TProgressStepProc pfStep) {
    FProgress = TProgressHooks(std::move(pfStart), std::move(pfStop), std::move(pfStep));
}

bool TLoadListForm::eventFilter(QObject* Watched, QEvent* E) {
    // Only resize events of pnlButtons are acted on, and the refit runs inside RunGuarded; every
    // event still goes on to the base filter.
    if (Watched == pnlButtons && E->type() == QEvent::Resize) RunGuarded([&] { pnlButtonsResize(); });
    return TkvyForm::eventFilter(Watched, E);
}

// ---------------------------------------------------------------------------- start-up

void TLoadListForm::FormCreate() {
    // FCreating stays true while the definitions, items and sort column are reset and reloaded,
    // the descendant hook runs, and placement settings and colour are applied.
    FCreating = true;
    FColDefs.clear();
    FItemList.clear();
    FColumnToSort = 0;
    // Activating the layout gives ListItems its real width before LoadColumnDefs subtracts
    // kListWidthReserve from it.
    if (layout()) layout()->activate();  // the list's width decides the last column
    LoadColumnDefs(FColumnDefFile, FColumnDefSection, ListItems, FColDefs);
    AfterLoadColumnDefs();
    LoadPreferences();
    SetWidgetColor(this, kFormColor);
    FCreating = false;
}

void TLoadListForm::LoadColumnDefs(const std::string& ColDefFile, const std::string& Section, TListViewSorted* ListView,
                                   TDXColItemDefs& ColDefs) {
    // Either name empty leaves ColDefs and the list untouched.
    if (ColDefFile.empty() || Section.empty()) return;
    // ReadColumnDefs appends, so the old definitions are cleared first.
    ColDefs.clear();
    ReadColumnDefs(ColDefFile, Section, ColDefs, &FColumnLayout);
    ApplyColumnDefs(ColDefs, ListView, ListView->width() - kListWidthReserve);
}

void TLoadListForm::ApplyColumnDefs(const TDXColItemDefs& Defs, TListViewSorted* ListView, int TotalWidth) {
    // Captions, alignments and sort types go to the rows' model; every row goes with them.
    ListView->Rows().SetColumns(Defs);
    if (Defs.empty()) {
        // Without definitions the rows still show their first text, in one column.
        ListView->header()->hide();
        return;
    }
    // Stored widths are kept except the last column, which takes the rest: definitions of 100, 80
    // and 50 with TotalWidth 400 give 100, 80 and 220, unless 220 is below kMinLastColumnWidth.
    const std::vector<int> widths = ColumnWidthsFor(Defs, TotalWidth);
    for (size_t i = 0; i < Defs.size(); ++i) {
        const int c = static_cast<int>(i);
        ListView->setColumnWidth(c, widths[i]);
        // A definition that forbids resizing gets a fixed header section.
        ListView->header()->setSectionResizeMode(
            c, Defs[i]->AllowResize() ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
    ListView->header()->show();
    if (ListView != ListItems) {
        // Another list of the form keeps its own sort (none until its header is clicked).
        ListView->header()->setSortIndicator(ListView->View().sortColumn(), ListView->View().sortOrder());
        return;
    }
    // FColumnToSort is clamped into range: a value of 5 with three definitions puts the indicator
    // on column 2. The arrow direction comes from that column's stored definition.
    const int col = std::clamp(FColumnToSort, 0, static_cast<int>(Defs.size()) - 1);
    ListView->header()->setSortIndicator(col, Defs[static_cast<size_t>(col)]->SortDirection() == sdDescending
                                                  ? Qt::DescendingOrder
                                                  : Qt::AscendingOrder);
}

// Refits only the last column. With a list width of 600 and earlier columns of 150 and 120, it
// gets max(kMinLastColumnWidth, 330 - kListWidthReserve). With no columns or no definitions,
// nothing changes.
void TLoadListForm::pnlButtonsResize() {
    const int n = ListItems->Rows().columnCount();
    if (n < 1 || FColDefs.empty()) return;
    int others = 0;
    for (int c = 0; c < n - 1; ++c) others += ListItems->columnWidth(c);
    ListItems->setColumnWidth(n - 1, LastColumnWidth(ListItems->width(), others));
}

void TLoadListForm::AdjustButtons() {
    // Browse mode: no Cancel; OK takes its place at the right.
    btnCancel->setVisible(FViewMode != vmBrowse);
}

void TLoadListForm::ApplyFormPlacement() {
    // Only points the placement at the preferences file and section and activates it; restoring
    // happens on the first FormShow and saving in FormDestroy.
    FormPlacement.IniSection = FPreferencesSection;
    FormPlacement.IniFileName = FPreferencesFileName;
    FormPlacement.Active = true;
}

void TLoadListForm::LoadPreferences() {
    // Both the file name and the section must be set.
    if (!FPreferencesFileName.empty() && !FPreferencesSection.empty()) ApplyFormPlacement();
}

void TLoadListForm::SetViewMode(TItemListViewMode Value) {
    // The mode is stored before ViewModeChanged runs, so a descendant's hook reads the new value.
    FViewMode = Value;
    ViewModeChanged();
}

// ---------------------------------------------------------------------------- showing and loading

void TLoadListForm::FormShow() {
    // Placement is restored on the first show only; later shows, including those from Reload,
    // leave the window where it is.
    if (!FPlacementRestored) {
        FPlacementRestored = true;
        FormPlacement.RestoreFormPlacement(this);
    }
    // Each show restarts the load timer; the load itself runs in TimerLoadListTimer.
    TimerLoadList->start();
    Progress->setValue(0);
}

void TLoadListForm::TimerLoadListTimer() {
    TimerLoadList->stop();
    std::string error;
    {
        // The hourglass covers the whole load. The list is hidden and the panel centred over the
        // list's old rectangle. repaint paints the panel at once instead of scheduling a paint,
        // since the load below runs without returning to the event loop.
        TCursorScope busy(TScreenCursor::crHourGlass);
        const QRect listRect = ListItems->geometry();
        ListItems->hide();
        PnlLoadingQuotes->move(listRect.center() -
                               QPoint(PnlLoadingQuotes->width() / 2, PnlLoadingQuotes->height() / 2));
        PnlLoadingQuotes->show();
        PnlLoadingQuotes->raise();
        Progress->show();
        PnlLoadingQuotes->repaint();
        // FLoading is true only while LoadItems runs; Loading() exposes it to hooks called during
        // the load.
        FLoading = true;
        try {
            LoadItems();
        } catch (const std::exception& e) {
            error = e.what();
            // An exception with an empty message still yields a non-empty error, so every failure
            // reaches ShowErrorMessage.
            if (error.empty()) error = "Unknown error";
        } catch (...) {
            error = "Unknown error";
        }
        FLoading = false;
        // The list comes back whatever happened; an error is shown once it is up.
        PnlLoadingQuotes->hide();
        Progress->hide();
        ListItems->show();
        DisplayItems();
        AdjustButtons();
        SetListFocus();
    }
    // The message comes after the cursor scope has ended, so the hourglass is gone when it
    // appears.
    if (!error.empty()) ShowErrorMessage(error);
}

void TLoadListForm::LoadItems() {
    TkvyAbstractDataSource* ds = FItemsDS;
    // A null source loads nothing and leaves FItemList as it is.
    if (!ds) return;
    ds->OpenReadOnly();
    int rows = 0;
    // If counting rows or starting progress throws, only Close runs before the error is rethrown;
    // the filter and progress cleanup below is not reached.
    try {
        rows = ds->RowCount();
        Progress->setMaximum(std::max(0, rows));
        Progress->setValue(0);
        FProgress.Start(rows, "Loading Client List");
    } catch (...) {
        try {
            ds->Close();
        } catch (...) {}
        throw;
    }
    // cleanUp runs exactly once, on success or on failure: it clears the filter, finishes
    // progress, then closes the source.
    const auto cleanUp = [&] {
        ds->ClearSelectFilter();
        FProgress.Finish();
        ds->Close();
    };
    try {
        BeforeLoadItems();
        // The walk goes on while SetSelectFilter or NextBySelectFilter returns true and the source
        // is not at Eof. Rows marked deleted are skipped, and a null item from CreateRowItemObject
        // is dropped.
        bool more = ds->SetSelectFilter(*FSelectFilter);
        while (more && !ds->Eof()) {
            if (!ds->RowMarkedDeleted()) {
                std::unique_ptr<TKeyItem> item = ds->CreateRowItemObject();
                if (item) {
                    ds->LoadCurrentDBRow(item.get());
                    TKeyItem* raw = item.get();
                    // FItemList owns the item. ItemLoaded gets the raw pointer, which stays valid
                    // until RemoveItem frees that item or the list is cleared.
                    FItemList.push_back(std::move(item));
                    ItemLoaded(raw);
                    ListItems->viewport()->update();
                }
            }
            more = ds->NextBySelectFilter(*FSelectFilter);
            // Every visited row counts, skipped ones included. The value is capped at the maximum
            // taken from RowCount, so a walk longer than the count stops at the maximum.
            Progress->setValue(std::min(Progress->maximum(), Progress->value() + 1));
            FProgress.Step();
        }
        // The reopen is still inside the try, so a failure there also runs the cleanup and reaches
        // the caller.
        ReopenQuoteDB();
    } catch (...) {
        try {
            cleanUp();
        } catch (...) {
            // The first error is the one the user needs to see.
        }
        throw;
    }
    cleanUp();
}

void TLoadListForm::ReopenQuoteDB() {
    // With no quote access there is nothing to reopen; otherwise it is closed, then opened again.
    if (!FQuoteDB) return;
    FQuoteDB->Close();
    FQuoteDB->Open();
}

// ---------------------------------------------------------------------------- rows

void TLoadListForm::DisplayItems() {
    TCursorScope busy(TScreenCursor::crHourGlass);
    TItemListProxy& view = ListItems->View();
    // The rows come in unsorted and are sorted once at the end.
    view.Suspend();
    // Painting is frozen along with the proxy. On failure both are restored before the rethrow, so
    // the list is never left suspended.
    ListItems->setUpdatesEnabled(false);
    try {
        ClearRows();
        // The hook runs after the rows are cleared and before any are added.
        if (OnDisplayItemsInView) OnDisplayItemsInView(this);
        // Reset so that it only refers to rows of this rebuild.
        FLastRootListItemAdded = TListRow();
        AddItemsInView();
        SortRows();
    } catch (...) {
        view.Resume();
        ListItems->setUpdatesEnabled(true);
        throw;
    }
    view.Resume();
    ListItems->setUpdatesEnabled(true);
    // The first row in sorted order is selected when any exist. FDisplayCount rises only after a
    // rebuild that did not throw.
    if (RowCount() > 0) ListItems->SelectRow(0);
    ++FDisplayCount;
}

void TLoadListForm::AddItemsInView() {
    // Only items passing ItemInView get rows. Each row added through AddListRow raises
    // FCurrentViewCount, which the label and the no-items notice read.
    for (const auto& item : FItemList)
        if (ItemInView(item.get())) AddItemRow(item.get());
    ShowViewCount();
    if (FCurrentViewCount == 0) ShowNoItemsNotice();
}

void TLoadListForm::AddItemRow(TKeyItem* Item) {
    std::string text;
    GetItemText(Item, text);
    // The invalid parent makes every row added here a top-level row.
    AddListRow(text, Item, TListRow());
}

void TLoadListForm::UpdateItemRow(TKeyItem* Item, const TListRow& Row) {
    // An invalid Row means the selected row; with nothing selected there is nothing to refresh.
    const TListRow row = Row.isValid() ? Row : SelectedListItem();
    if (!row.isValid()) return;
    std::string text;
    GetItemText(Item, text);
    SetRowText(text, row);
}

// ParentRow is not used here; every row is added at top level.
TListRow TLoadListForm::AddListRow(const std::string& Text, TKeyItem* Item, const TListRow&) {
    // Outside a rebuild the sorted view puts the new row where the sort order wants it.
    const TListRow row = ListItems->Rows().AddRow(Item, Text);
    FLastRootListItemAdded = row;
    ++FCurrentViewCount;
    return row;
}

void TLoadListForm::FillRow(const std::string& Text, TKeyItem*, const TListRow& Row) {
    // Item is unused: only the text of an existing row changes, and an invalid row is ignored.
    if (Row.isValid()) ListItems->Rows().SetRowText(Row, Text);
}

void TLoadListForm::SetRowText(const std::string& Text, const TListRow& Row) { FillRow(Text, nullptr, Row); }

void TLoadListForm::RemoveItem(TKeyItem* Item) {
    // No row may outlive its item.
    ListItems->Rows().RemoveRowsOf(Item);
    // Only the first matching entry is erased. An item not in FItemList still loses its rows but
    // is not freed. FCurrentViewCount is not lowered here; UncountRow does that.
    auto it = std::find_if(FItemList.begin(), FItemList.end(), [&](const auto& p) { return p.get() == Item; });
    if (it != FItemList.end()) FItemList.erase(it);
}

void TLoadListForm::UncountRow() { --FCurrentViewCount; }

void TLoadListForm::ShowViewCount() {
    // For 12 rows with seek string "SM" under filter title "Name", the label reads "12 items in
    // current view;     Name Filter: SM". An empty seek string leaves just the count.
    lblViewCount->setText(Q(ViewCountText(FCurrentViewCount, FSelectFilter->Title(), FSelectFilter->SeekString())));
}

void TLoadListForm::ShowNoItemsNotice() {
    // The notice lies over the list, 2 pixels in from each side and 16 below the header, or below
    // the list's top when the header is hidden. Its height is 8 more than its text needs.
    const QRect list = ListItems->geometry();
    const int headerHeight = ListItems->header()->isVisible() ? ListItems->header()->height() : 0;
    const int height = txtNone->sizeHint().height() + 8;
    txtNone->setGeometry(list.left() + 2, list.top() + headerHeight + 16, std::max(0, list.width() - 4), height);
    txtNone->show();
    txtNone->raise();
}

TKeyItem* TLoadListForm::GetSelectedItem() { return ItemOfRow(SelectedListItem()); }

TListRow TLoadListForm::SelectedListItem() { return ListItems->SelectedRow(); }

bool TLoadListForm::HasSelection() { return SelectedListItem().isValid(); }

void TLoadListForm::ClearList() {
    ListItems->Rows().Clear();
    FLastRootListItemAdded = TListRow();
}

void TLoadListForm::ClearRows() {
    ClearList();
    txtNone->hide();
    FCurrentViewCount = 0;
    FChildViewCount = 0;
}

bool TLoadListForm::CheckSelection(std::string& Message) {
    // Browse mode never requires a selection; select mode fails with a message when no row is
    // selected.
    if (FViewMode == vmBrowse) return true;
    if (HasSelection()) return true;
    Message = "No item selected";
    return false;
}

TListRow TLoadListForm::FindRowOfItem(TKeyItem* Item) {
    // Only the selected row is checked: an item with a row that is not selected yields an invalid
    // row.
    const TListRow row = SelectedListItem();
    return row.isValid() && ItemOfRow(row) == Item ? row : TListRow();
}

int TLoadListForm::IndexOfItem(TKeyItem* Item) { return ListItems->View().ViewRowOfItem(Item); }

void TLoadListForm::SelectIndex(int Index) { ListItems->SelectRow(Index); }

int TLoadListForm::RowCount() const { return ListItems->RowCount(); }

TListRow TLoadListForm::RowAt(int Index) const { return ListItems->RowAt(Index); }

QString TLoadListForm::RowText(int Index, int Column) const { return ListItems->CellText(Index, Column); }

TKeyItem* TLoadListForm::ItemOfRow(const TListRow& Row) const {
    if (!Row.isValid()) return nullptr;
    // A row from a model other than TItemListModel yields nullptr.
    const auto* rows = qobject_cast<const TItemListModel*>(Row.model());
    return rows ? rows->ItemOf(Row) : nullptr;
}

void TLoadListForm::SetListVisible(bool Value) { ListItems->setVisible(Value); }

void TLoadListForm::SetListFocus() {
    // A hidden list is not given focus.
    if (ListItems->isVisible()) ListItems->setFocus();
}

// ---------------------------------------------------------------------------- sorting

void TLoadListForm::SortRows() {
    // Without column definitions nothing is sorted here.
    if (FColDefs.empty()) return;
    const int col = std::clamp(FColumnToSort, 0, static_cast<int>(FColDefs.size()) - 1);
    ListItems->SortBy(col, FColDefs[static_cast<size_t>(col)]->SortDirection());
}

// ---------------------------------------------------------------------------- user actions

void TLoadListForm::ListItemsColumnClick(int Column) {
    // Clicking the current sort column flips that column's stored direction. Clicking another
    // column makes it the sort column, sorted in its own stored direction. An out-of-range column
    // keeps the current one.
    FColumnToSort = SortColumnAfterClick(FColDefs, FColumnToSort, Column);
    SortRows();
}

void TLoadListForm::ListItemsClick() {
    if (DisplayListClick) DisplayListClick(this);
}

void TLoadListForm::ListItemsDblClick() { AcceptSelection(); }

void TLoadListForm::AcceptSelection() {
    // A double-click in browse mode views the selected item; in select mode it acts as OK.
    if (FViewMode == vmBrowse)
        ViewSelectedItem();
    else
        btnOkClick();
}

void TLoadListForm::btnOkClick() {
    std::string message;
    if (CheckSelection(message)) {
        SetModalResult(mrOk);
        return;
    }
    // A failed check leaves the modal result at mrNone instead of mrOk, and the reason is shown
    // when there is one.
    FModalResult = mrNone;
    if (!message.empty()) ShowInfoMessage(message);
}

void TLoadListForm::BtnReloadClick() {
    // With the filter enabled the user edits the current seek string, and cancelling the prompt
    // keeps the current list. With it disabled the seek string is cleared before the reload.
    if (FSelectFilter->Enabled()) {
        std::string value = FSelectFilter->SeekString();
        if (!ShowSelectFilterPrompt(value, FSelectFilter->FormTitle())) return;
        FSelectFilter->SetSeekString(value);
    } else {
        FSelectFilter->SetSeekString("");
    }
    Reload();
}

void TLoadListForm::Reload() {
    // The rows point to the items: they go before the items are freed.
    ClearRows();
    FItemList.clear();
    // FormShow only restarts the load timer, so the count shown right after is the zero left by
    // ClearRows until the load finishes.
    FormShow();
    ShowViewCount();
}

void TLoadListForm::ListItemsKeyPress(const std::string& Typed) {
    // The first character while no search is running starts a new one at column 0 with empty text.
    if (!FSearching) {
        FSearching = true;
        FColNumber = 0;
        FSearchString.clear();
    }
    FSearchString += Typed;
    // Each character restarts the two-second timer, so the search ends two seconds after the last
    // keystroke.
    SearchTimer->start();
}

void TLoadListForm::ListItemsKeyUp(int Key) {
    // An Esc release ends the search at once; the press was already consumed by the list view.
    if (Key == Qt::Key_Escape) {
        FSearching = false;
        SearchTimer->stop();
        return;
    }
    // Up and Down releases outside a search act like a click, so DisplayListClick follows keyboard
    // moves.
    if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && !FSearching && DisplayListClick) DisplayListClick(this);
}

void TLoadListForm::SearchTimerTimer() {
    SearchTimer->stop();
    FSearching = false;
}

// ---------------------------------------------------------------------------- tear-down

void TLoadListForm::FormDestroy() {
    // Timers stop first so no load or search timeout runs during teardown. Closing the source,
    // saving preferences and saving placement each run guarded, so one failure does not skip the
    // rest. Placement is saved only if it was restored.
    TimerLoadList->stop();
    SearchTimer->stop();
    if (FItemsDS) RunGuarded([&] { FItemsDS->Close(); });
    ClearRows();
    FItemList.clear();
    FColDefs.clear();
    RunGuarded([&] { SavePreferences(); });
    if (FPlacementRestored) RunGuarded([&] { FormPlacement.SaveFormPlacement(this); });
}
