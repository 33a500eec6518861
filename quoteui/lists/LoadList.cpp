#include "quoteui/lists/LoadList.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "quoteui/lists/FmSelectFilterU.h"
#include "quoteui/controls/Listtype.h"
#include "appcore/ObjSelectFilterU.h"
#include "appcore/qdbAccess.h"
#include "tables/kvyAbstractDS.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

Qt::Alignment ColumnAlignment(uint8_t a) {
    switch (a) {
        case 1:
            return Qt::AlignRight | Qt::AlignVCenter;
        case 2:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Cells keep a margin on both sides, so a right-aligned amount never runs into the text of
// the next column.
class TCellMarginDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kMargin = 6;
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QStyleOptionViewItem o(Option);
        initStyleOption(&o, Index);
        // The selection fills the whole cell; only the text moves in.
        QStyleOptionViewItem bg(o);
        bg.text.clear();
        QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &bg, P, o.widget);
        o.rect.adjust(kMargin, 0, -kMargin, 0);
        o.backgroundBrush = Qt::NoBrush;
        o.state &= ~QStyle::State_HasFocus;
        o.showDecorationSelected = false;
        style->drawControl(QStyle::CE_ItemViewItem, &o, P, o.widget);
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize s = QStyledItemDelegate::sizeHint(Option, Index);
        return QSize(s.width() + 2 * kMargin, s.height() + 4);
    }
};

}  // namespace

// ---------------------------------------------------------------------------- the list view

TLoadListView::TLoadListView(TLoadListForm* Form, QWidget* Parent) : QTreeWidget(Parent), FForm(Form) {}

void DetachRow(QTreeWidgetItem* Row) {
    if (!Row) return;
    if (QTreeWidgetItem* parent = Row->parent()) {
        parent->removeChild(Row);
    } else if (QTreeWidget* tree = Row->treeWidget()) {
        const int index = tree->indexOfTopLevelItem(Row);
        if (index >= 0) tree->takeTopLevelItem(index);
    }
}

void FreeRow(QTreeWidgetItem* Row) {
    DetachRow(Row);
    delete Row;
}

bool TLoadListView::event(QEvent* E) {
    bool handled = false;
    if (!RunGuarded([&] { handled = QTreeWidget::event(E); })) return true;
    return handled;
}

void TLoadListView::keyPressEvent(QKeyEvent* E) {
    std::string typed;
    const TTypeAheadKey kind = ClassifyTypeAheadKey(*E, &typed);
    if (kind == TTypeAheadKey::Typed) FForm->ListItemsKeyPress(typed);
    // Esc ends an open search; it does not close the form then.
    if (E->key() == Qt::Key_Escape && FForm->Searching()) {
        E->accept();
        return;
    }
    if (FIncremental.Key(kind, typed)) {
        const std::string upper = UpperCase(FIncremental.Text());
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = topLevelItem(i);
            if (TTypeAheadSearch::BeginsWith(row->text(0).toStdString(), upper)) {
                setCurrentItem(row);
                scrollToItem(row);
                break;
            }
        }
    }
    if (kind == TTypeAheadKey::Typed || kind == TTypeAheadKey::Backspace) {
        E->accept();
        return;
    }
    QTreeWidget::keyPressEvent(E);
}

void TLoadListView::keyReleaseEvent(QKeyEvent* E) {
    if (!E->isAutoRepeat()) FForm->ListItemsKeyUp(E->key());
    QTreeWidget::keyReleaseEvent(E);
}

// ---------------------------------------------------------------------------- the form

TLoadListForm::TLoadListForm(QWidget* AOwner, const std::string& ColDef, const std::string& ColSect,
                             const std::string& PrefName, const std::string& PrefSect,
                             TkvyAbstractDataSource* ListItemsDS, TQDBAccess* QuoteDB)
    : TKvyForm(AOwner),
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

    ListItems = new TLoadListView(this, this);
    ListItems->setObjectName("ListItems");
    ListItems->setRootIsDecorated(false);
    ListItems->setUniformRowHeights(true);
    ListItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListItems->setSelectionMode(QAbstractItemView::SingleSelection);
    ListItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListItems->setAllColumnsShowFocus(true);
    ListItems->setMouseTracking(true);
    ListItems->setItemDelegate(new TCellMarginDelegate(ListItems));
    ListItems->header()->setStretchLastSection(false);
    ListItems->header()->setSectionsClickable(true);
    ListItems->header()->setSortIndicatorShown(true);
    ListItems->setColumnCount(1);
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
        QPalette pal = txtNone->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
        txtNone->setPalette(pal);
    }
    txtNone->hide();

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

    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName("SearchTimer");
    SearchTimer->setInterval(2000);
    SearchTimer->setSingleShot(true);
    TimerLoadList = new QTimer(this);
    TimerLoadList->setObjectName("TimerLoadList");
    TimerLoadList->setInterval(50);
    TimerLoadList->setSingleShot(true);

    Connect(ListItems, &QTreeWidget::itemClicked, [this](QTreeWidgetItem*, int) { ListItemsClick(); });
    Connect(ListItems, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) { ListItemsDblClick(); });
    Connect(ListItems->header(), &QHeaderView::sectionClicked, [this](int c) { ListItemsColumnClick(c); });
    Connect(btnOk, &QPushButton::clicked, [this] { btnOkClick(); });
    Connect(btnCancel, &QPushButton::clicked, [this] { SetModalResult(mrCancel); });
    Connect(BtnReload, &QPushButton::clicked, [this] { BtnReloadClick(); });
    Connect(SearchTimer, &QTimer::timeout, [this] { SearchTimerTimer(); });
    Connect(TimerLoadList, &QTimer::timeout, [this] { TimerLoadListTimer(); });
    pnlButtons->installEventFilter(this);
    FCreating = false;
}

TLoadListForm::~TLoadListForm() {
    // Rows point to the items: they go first.
    ListItems->clear();
    for (TListRow* r : FPendingRows) delete r;
    FPendingRows.clear();
}

void TLoadListForm::ProgressProcessingInit(TProgressStartProc pfStart, TProgressStopProc pfStop,
                                           TProgressStepProc pfStep) {
    FProgressStart = std::move(pfStart);
    FProgressStop = std::move(pfStop);
    FProgressStep = std::move(pfStep);
}

bool TLoadListForm::eventFilter(QObject* Watched, QEvent* E) {
    if (Watched == pnlButtons && E->type() == QEvent::Resize) RunGuarded([&] { pnlButtonsResize(); });
    return TKvyForm::eventFilter(Watched, E);
}

// ---------------------------------------------------------------------------- start-up

void TLoadListForm::FormCreate() {
    FCreating = true;
    FColDefs.clear();
    FItemList.clear();
    FColumnToSort = 0;
    if (layout()) layout()->activate();  // the list's width decides the last column
    LoadColumnDefs(FColumnDefFile, FColumnDefSection, ListItems, FColDefs);
    AfterLoadColumnDefs();
    LoadPreferences();
    SetWidgetColor(this, kFormColor);
    FCreating = false;
}

void TLoadListForm::LoadColumnDefs(const std::string& ColDefFile, const std::string& Section, QTreeWidget* ListView,
                                   TDXColItemDefs& ColDefs) {
    if (ColDefFile.empty() || Section.empty()) return;
    ColDefs.clear();
    ReadColumnDefs(ColDefFile, Section, ColDefs, &FColumnLayout);
    ApplyColumnDefs(ColDefs, ListView, ListView->width() - kListWidthReserve);
}

void TLoadListForm::ApplyColumnDefs(const TDXColItemDefs& Defs, QTreeWidget* ListView, int TotalWidth) {
    ListView->clear();
    if (Defs.empty()) {
        // Without definitions the rows still show their first text, in one column.
        ListView->setColumnCount(1);
        ListView->header()->hide();
        return;
    }
    ListView->setColumnCount(static_cast<int>(Defs.size()));
    QTreeWidgetItem* header = ListView->headerItem();
    const std::vector<int> widths = ColumnWidthsFor(Defs, TotalWidth);
    for (size_t i = 0; i < Defs.size(); ++i) {
        const int c = static_cast<int>(i);
        header->setText(c, Q(Defs[i]->FCaption));
        header->setTextAlignment(c, ColumnAlignment(Defs[i]->FAlignment));
        ListView->setColumnWidth(c, widths[i]);
        ListView->header()->setSectionResizeMode(c,
                                                 Defs[i]->FAllowResize ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
    ListView->header()->show();
    ListView->header()->setSortIndicator(
        FColumnToSort, Defs[0]->FSortDirection == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TLoadListForm::pnlButtonsResize() {
    const int n = ListItems->columnCount();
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
    FormPlacement.IniSection = FPreferencesSection;
    FormPlacement.IniFileName = FPreferencesFileName;
    FormPlacement.Active = true;
}

void TLoadListForm::LoadPreferences() {
    if (!FPreferencesFileName.empty() && !FPreferencesSection.empty()) ApplyFormPlacement();
}

void TLoadListForm::SetViewMode(TItemListViewMode Value) {
    FViewMode = Value;
    ViewModeChanged();
}

// ---------------------------------------------------------------------------- showing and loading

void TLoadListForm::FormShow() {
    if (!FPlacementRestored) {
        FPlacementRestored = true;
        FormPlacement.RestoreFormPlacement(this);
    }
    TimerLoadList->start();
    Progress->setValue(0);
}

void TLoadListForm::TimerLoadListTimer() {
    TimerLoadList->stop();
    std::string error;
    {
        TCursorScope busy(TScreenCursor::crHourGlass);
        const QRect listRect = ListItems->geometry();
        ListItems->hide();
        PnlLoadingQuotes->move(listRect.center() -
                               QPoint(PnlLoadingQuotes->width() / 2, PnlLoadingQuotes->height() / 2));
        PnlLoadingQuotes->show();
        PnlLoadingQuotes->raise();
        Progress->show();
        PnlLoadingQuotes->repaint();
        FLoading = true;
        try {
            LoadItems();
        } catch (const std::exception& e) {
            error = e.what();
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
    if (!error.empty()) ShowErrorMessage(error);
}

void TLoadListForm::LoadItems() {
    TkvyAbstractDataSource* ds = FItemsDS;
    if (!ds) return;
    ds->OpenReadOnly();
    int rows = 0;
    try {
        rows = ds->RowCount();
        Progress->setMaximum(std::max(0, rows));
        Progress->setValue(0);
        if (FProgressStart) FProgressStart(rows, "Loading Client List");
    } catch (...) {
        try {
            ds->Close();
        } catch (...) {}
        throw;
    }
    const auto cleanUp = [&] {
        ds->ClearSelectFilter();
        if (FProgressStop) FProgressStop();
        ds->Close();
    };
    try {
        BeforeLoadItems();
        bool more = ds->SetSelectFilter(*FSelectFilter);
        while (more && !ds->Eof()) {
            if (!ds->RowMarkedDeleted()) {
                std::unique_ptr<TKeyItem> item = ds->CreateRowItemObject();
                if (item) {
                    ds->LoadCurrentDBRow(item.get());
                    TKeyItem* raw = item.get();
                    FItemList.push_back(std::move(item));
                    ItemLoaded(raw);
                    ListItems->viewport()->update();
                }
            }
            more = ds->NextBySelectFilter(*FSelectFilter);
            Progress->setValue(std::min(Progress->maximum(), Progress->value() + 1));
            if (FProgressStep) FProgressStep(1, 0);
        }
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
    if (!FQuoteDB) return;
    FQuoteDB->Close();
    FQuoteDB->Open();
}

// ---------------------------------------------------------------------------- rows

void TLoadListForm::DisplayItems() {
    TCursorScope busy(TScreenCursor::crHourGlass);
    ListItems->setUpdatesEnabled(false);
    try {
        ClearRows();
        if (OnDisplayItemsInView) OnDisplayItemsInView(this);
        FLastRootListItemAdded = nullptr;
        FCollectingRows = true;
        AddItemsInView();
        FlushPendingRows();
    } catch (...) {
        FlushPendingRows();
        ListItems->setUpdatesEnabled(true);
        throw;
    }
    ListItems->setUpdatesEnabled(true);
    if (ListItems->topLevelItemCount() > 0) ListItems->setCurrentItem(ListItems->topLevelItem(0));
    ++FDisplayCount;
}

void TLoadListForm::AddItemsInView() {
    for (const auto& item : FItemList)
        if (ItemInView(item.get())) AddItemRow(item.get());
    ShowViewCount();
    if (FCurrentViewCount == 0) ShowNoItemsNotice();
}

void TLoadListForm::AddItemRow(TKeyItem* Item) {
    std::string text;
    GetItemText(Item, text);
    AddListRow(text, Item, nullptr);
}

void TLoadListForm::UpdateItemRow(TKeyItem* Item, TListRow* Row) {
    if (!Row) Row = SelectedListItem();
    if (!Row) return;
    std::string text;
    GetItemText(Item, text);
    SetRowText(text, Row);
}

TListRow* TLoadListForm::AddListRow(const std::string& Text, TKeyItem* Item, TListRow*) {
    auto* row = new TListRow;
    FillRow(Text, Item, row);
    if (FCollectingRows) {
        FPendingRows.push_back(row);
    } else {
        // Outside a rebuild a new row goes where the sort order puts it.
        int pos = ListItems->topLevelItemCount();
        if (!FColDefs.empty()) {
            int lo = 0, hi = ListItems->topLevelItemCount();
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (ListItemsCompare(row, static_cast<TListRow*>(ListItems->topLevelItem(mid))) < 0)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            pos = lo;
        }
        ListItems->insertTopLevelItem(pos, row);
    }
    FLastRootListItemAdded = row;
    ++FCurrentViewCount;
    return row;
}

void TLoadListForm::FillRow(const std::string& Text, TKeyItem* Item, TListRow* Row) {
    if (!Row) return;
    const int columns = std::max(1, static_cast<int>(FColDefs.size()));
    const std::vector<std::string> cells = SplitRowText(Text, columns);
    for (int c = 0; c < columns; ++c) {
        Row->setText(c, Q(cells[static_cast<size_t>(c)]));
        if (c < static_cast<int>(FColDefs.size()))
            Row->setTextAlignment(c, ColumnAlignment(FColDefs[static_cast<size_t>(c)]->FAlignment));
    }
    if (Item) Row->Item = Item;
}

void TLoadListForm::SetRowText(const std::string& Text, TListRow* Row) {
    if (Row) FillRow(Text, Row->Item, Row);
}

void TLoadListForm::RemoveItem(TKeyItem* Item) {
    auto it = std::find_if(FItemList.begin(), FItemList.end(), [&](const auto& p) { return p.get() == Item; });
    if (it != FItemList.end()) FItemList.erase(it);
}

void TLoadListForm::UncountRow() { --FCurrentViewCount; }

void TLoadListForm::ShowViewCount() {
    lblViewCount->setText(Q(ViewCountText(FCurrentViewCount, FSelectFilter->Title(), FSelectFilter->FSeekString)));
}

void TLoadListForm::ShowNoItemsNotice() {
    const QRect list = ListItems->geometry();
    const int headerHeight = ListItems->header()->isVisible() ? ListItems->header()->height() : 0;
    const int height = txtNone->sizeHint().height() + 8;
    txtNone->setGeometry(list.left() + 2, list.top() + headerHeight + 16, std::max(0, list.width() - 4), height);
    txtNone->show();
    txtNone->raise();
}

TKeyItem* TLoadListForm::GetSelectedItem() {
    TListRow* row = SelectedListItem();
    return row ? row->Item : nullptr;
}

TListRow* TLoadListForm::SelectedListItem() {
    const QList<QTreeWidgetItem*> sel = ListItems->selectedItems();
    return sel.isEmpty() ? nullptr : static_cast<TListRow*>(sel.first());
}

bool TLoadListForm::HasSelection() { return SelectedListItem() != nullptr; }

void TLoadListForm::ClearList() {
    ListItems->clear();
    for (TListRow* r : FPendingRows) delete r;
    FPendingRows.clear();
    FLastRootListItemAdded = nullptr;
}

void TLoadListForm::ClearRows() {
    ClearList();
    txtNone->hide();
    FCurrentViewCount = 0;
    FChildViewCount = 0;
}

bool TLoadListForm::CheckSelection(std::string& Message) {
    if (FViewMode == vmBrowse) return true;
    if (HasSelection()) return true;
    Message = "No item selected";
    return false;
}

TListRow* TLoadListForm::FindRowOfItem(TKeyItem* Item) {
    TListRow* row = SelectedListItem();
    return row && row->Item == Item ? row : nullptr;
}

int TLoadListForm::IndexOfItem(TKeyItem* Item) {
    for (int i = 0; i < RowCount(); ++i)
        if (RowAt(i)->Item == Item) return i;
    return -1;
}

void TLoadListForm::SelectIndex(int Index) {
    if (Index < 0 || Index >= ListItems->topLevelItemCount()) return;
    QTreeWidgetItem* row = ListItems->topLevelItem(Index);
    ListItems->setCurrentItem(row);
    ListItems->scrollToItem(row);
}

int TLoadListForm::RowCount() const { return ListItems->topLevelItemCount() + static_cast<int>(FPendingRows.size()); }

TListRow* TLoadListForm::RowAt(int Index) const {
    const int shown = ListItems->topLevelItemCount();
    if (Index < 0 || Index >= RowCount()) return nullptr;
    if (Index < shown) return static_cast<TListRow*>(ListItems->topLevelItem(Index));
    return FPendingRows[static_cast<size_t>(Index - shown)];
}

void TLoadListForm::SetListVisible(bool Value) { ListItems->setVisible(Value); }

void TLoadListForm::SetListFocus() {
    if (ListItems->isVisible()) ListItems->setFocus();
}

// ---------------------------------------------------------------------------- sorting

int TLoadListForm::ListItemsCompare(const TListRow* Row1, const TListRow* Row2) const {
    if (FColDefs.empty()) return 0;
    const int col = std::clamp(FColumnToSort, 0, static_cast<int>(FColDefs.size()) - 1);
    const TDXColItemDef& def = *FColDefs[static_cast<size_t>(col)];
    return CompareCells(Row1->text(col).toStdString(), Row2->text(col).toStdString(), def.FSortType,
                        def.FSortDirection);
}

namespace {

// Orders rows by one column, each cell's sort key computed once.
void SortRowList(std::vector<QTreeWidgetItem*>& Rows, int Column, const TDXColItemDef& Def) {
    std::vector<std::pair<TCellSortKey, QTreeWidgetItem*>> keyed;
    keyed.reserve(Rows.size());
    for (QTreeWidgetItem* r : Rows)
        keyed.emplace_back(MakeCellSortKey(r->text(Column).toStdString(), Def.FSortType), r);
    const bool descending = Def.FSortDirection == sdDescending;
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        const int c = CompareCellSortKeys(a.first, b.first, Def.FSortType);
        return descending ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) Rows[i] = keyed[i].second;
}

}  // namespace

void TLoadListForm::SortRows() {
    if (FColDefs.empty()) return;
    const int col = std::clamp(FColumnToSort, 0, static_cast<int>(FColDefs.size()) - 1);
    const TDXColItemDef& def = *FColDefs[static_cast<size_t>(col)];
    QTreeWidgetItem* current = ListItems->currentItem();
    const bool wasSelected = current && current->isSelected();
    const QList<QTreeWidgetItem*> taken = ListItems->invisibleRootItem()->takeChildren();
    std::vector<QTreeWidgetItem*> rows(taken.begin(), taken.end());
    SortRowList(rows, col, def);
    ListItems->addTopLevelItems(QList<QTreeWidgetItem*>(rows.begin(), rows.end()));
    if (current) {
        ListItems->setCurrentItem(current);
        current->setSelected(wasSelected);
        ListItems->scrollToItem(current);
    }
    ListItems->header()->setSortIndicator(
        col, def.FSortDirection == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TLoadListForm::FlushPendingRows() {
    FCollectingRows = false;
    if (FPendingRows.empty()) return;
    std::vector<QTreeWidgetItem*> rows(FPendingRows.begin(), FPendingRows.end());
    FPendingRows.clear();
    if (!FColDefs.empty()) {
        const int col = std::clamp(FColumnToSort, 0, static_cast<int>(FColDefs.size()) - 1);
        SortRowList(rows, col, *FColDefs[static_cast<size_t>(col)]);
    }
    const bool hadRows = ListItems->topLevelItemCount() > 0;  // rows a hook added directly
    ListItems->addTopLevelItems(QList<QTreeWidgetItem*>(rows.begin(), rows.end()));
    if (hadRows) SortRows();
}

// ---------------------------------------------------------------------------- user actions

void TLoadListForm::ListItemsColumnClick(int Column) {
    FColumnToSort = SortColumnAfterClick(FColDefs, FColumnToSort, Column);
    SortRows();
}

void TLoadListForm::ListItemsClick() {
    if (DisplayListClick) DisplayListClick(this);
}

void TLoadListForm::ListItemsDblClick() { AcceptSelection(); }

void TLoadListForm::AcceptSelection() {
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
    FModalResult = mrNone;
    if (!message.empty()) ShowInfoMessage(message);
}

void TLoadListForm::BtnReloadClick() {
    if (FSelectFilter->Enabled()) {
        std::string value = FSelectFilter->FSeekString;
        if (!ShowSelectFilterPrompt(value, FSelectFilter->FormTitle())) return;
        FSelectFilter->FSeekString = value;
    } else {
        FSelectFilter->FSeekString.clear();
    }
    Reload();
}

void TLoadListForm::Reload() {
    // The rows point to the items: they go before the items are freed.
    ClearRows();
    FItemList.clear();
    FormShow();
    ShowViewCount();
}

void TLoadListForm::ListItemsKeyPress(const std::string& Typed) {
    if (!FSearching) {
        FSearching = true;
        FColNumber = 0;
        FSearchString.clear();
    }
    FSearchString += Typed;
    SearchTimer->start();
}

void TLoadListForm::ListItemsKeyUp(int Key) {
    if (Key == Qt::Key_Escape) {
        FSearching = false;
        SearchTimer->stop();
        return;
    }
    if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && !FSearching && DisplayListClick) DisplayListClick(this);
}

void TLoadListForm::SearchTimerTimer() {
    SearchTimer->stop();
    FSearching = false;
}

// ---------------------------------------------------------------------------- tear-down

void TLoadListForm::FormDestroy() {
    TimerLoadList->stop();
    SearchTimer->stop();
    if (FItemsDS) RunGuarded([&] { FItemsDS->Close(); });
    ClearRows();
    FItemList.clear();
    FColDefs.clear();
    RunGuarded([&] { SavePreferences(); });
    if (FPlacementRestored) RunGuarded([&] { FormPlacement.SaveFormPlacement(this); });
}
