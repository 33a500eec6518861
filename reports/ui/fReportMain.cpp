/*
 * Builds the report center window: four trees of stored reports (two standard, user, snapshot),
 * run and new-report buttons, and the snapshot panel. Each tree node keeps its report's identity
 * in item data roles, so the window reads it back with InfoOf rather than holding a model of its
 * own. A TReportController owns the stored-report files and the open report windows, and reports
 * back through TreesChanged and ReportClosed. Reports opened with "New" get a placeholder node in
 * FPlaceholders until they are saved or closed. Trees are reread when a watched folder changes or
 * the window becomes active, and maintenance mode (Ctrl+Shift right click) shows the snapshot tree
 * and opens the shipped trees to editing.
 */
#include "reports/ui/fReportMain.h"
#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/QtProgram.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fSnapshot.h"

namespace {

// Item data roles, one per TStoredReportInfo field; SetInfo writes them and InfoOf reads them
// back, so the three must change together.
enum { roKind = Qt::UserRole, roCategory, roSubCategory, roQuery, roSubTitle };

// Which stored-report file (Kind) and which category a tree shows.
struct TTreeDef {
    int Kind;
    int Category;
};
// Indexed by a tree's "tag" property (1 to 4), so entry 0 is filler; for example tag 3 reads
// {rkUser, 3}. The category equals the tag, which lets Tree() find a tree from a report's
// CategoryID.
const TTreeDef kTrees[5] = {{0, 0}, {rkStandard, 1}, {rkStandard, 2}, {rkUser, 3}, {rkSnapshot, 4}};

// Copies every identifying field onto the node, so a node alone is enough to rebuild the report's
// info.
void SetInfo(QTreeWidgetItem* Node, const TStoredReportInfo& Info) {
    Node->setText(0, QString::fromStdString(Info.Title));
    Node->setData(0, roKind, Info.Kind);
    Node->setData(0, roCategory, Info.CategoryID);
    Node->setData(0, roSubCategory, Info.SubCategoryID);
    Node->setData(0, roQuery, Info.QueryID);
    Node->setData(0, roSubTitle, QString::fromStdString(Info.SubCategoryTitle));
}

// Heading label: bold, 1.2 times the default point size, in blue.
QLabel* Title(const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    l->setStyleSheet("color: #0000c0;");
    return l;
}

QLabel* Text(const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    l->setWordWrap(true);
    return l;
}

// A group with a heading and a line that explains it at the top of its column.
QGroupBox* HeadedGroup(const QString& Heading, const QString& Explanation, QWidget* Parent, QVBoxLayout*& Column) {
    auto* group = new QGroupBox(Parent);
    Column = new QVBoxLayout(group);
    Column->addWidget(Title(Heading, group));
    Column->addWidget(Text(Explanation, group));
    return group;
}

QPushButton* Button(const char* Name, const QString& Text, QWidget* Parent) {
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    return b;
}

// A button to make: its name, its caption and the member that keeps it.
struct TButtonSpec {
    const char* Name;
    const char* Text;
    QPushButton** Made;
};

// A headed group over a tree of reports, with two buttons side by side under the tree.
QGroupBox* TreeGroup(const QString& Heading, const QString& Explanation, QTreeWidget* Tree, const TButtonSpec& Left,
                     const TButtonSpec& Right, QWidget* Parent) {
    // Filled in by HeadedGroup through its reference parameter.
    QVBoxLayout* column = nullptr;
    QGroupBox* group = HeadedGroup(Heading, Explanation, Parent, column);
    // Stretch 1 gives the tree the group's spare height; the button row keeps its natural height.
    column->addWidget(Tree, 1);
    auto* row = new QHBoxLayout;
    for (const TButtonSpec* b : {&Left, &Right}) {
        *b->Made = Button(b->Name, b->Text, group);
        row->addWidget(*b->Made);
    }
    column->addLayout(row);
    return group;
}

// The "tag" property is how kTrees, Tree(), TreeDblClick, ShowMenu and MoveReport tell the four
// trees apart; the custom menu policy makes right clicks emit customContextMenuRequested.
QTreeWidget* MakeTree(const char* Name, int Tag, QWidget* Parent) {
    auto* t = new QTreeWidget(Parent);
    t->setObjectName(Name);
    t->setHeaderHidden(true);
    t->setProperty("tag", Tag);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    return t;
}

}  // namespace

TfrmReportMain::TfrmReportMain(const TLdrFolders& Folders, QWidget* Parent) : QWidget(Parent) {
    setObjectName("frmReportMain");
    setWindowTitle("Tessarin / Meridal Report Center");
    // Trees are made first because TreeGroup and HeadedGroup place them into the groups built
    // below.
    Tree1 = MakeTree("Tree1", 1, this);
    Tree2 = MakeTree("Tree2", 2, this);
    Tree3 = MakeTree("Tree3", 3, this);
    Tree4 = MakeTree("Tree4", 4, this);

    auto* layout = new QHBoxLayout(this);
    QGroupBox* standard = TreeGroup("Standard Reports",
                                    "These basic reports show you a breakdown of business for your agency.  You "
                                    "can customize these reports after opening.",
                                    Tree1, {"btnStandardDetail", "Detail Report", &btnStandardDetail},
                                    {"btnStandardSummary", "Summary Report", &btnStandardSummary}, this);
    layout->addWidget(standard, 1);

    auto* rightColumn = new QVBoxLayout;
    QGroupBox* yours = TreeGroup("Your Reports",
                                 "Reports that you save will appear in this area.  You can also start a New "
                                 "Report using the 'New' button below",
                                 Tree3, {"btnNew", "&New", &btnNew}, {"btnRunUser", "Run", &btnRunUser}, this);
    rightColumn->addWidget(yours, 1);

    // The detail panel stays hidden: its tree serves as a move target and in tree updates.
    QVBoxLayout* dl = nullptr;
    QGroupBox* detail =
        HeadedGroup("Detail Reports", "Use these to show each policy that applies for the Report", this, dl);
    dl->addWidget(Tree2, 1);
    btnRunDetail = Button("btnRunDetail", "Run", detail);
    dl->addWidget(btnRunDetail);
    detail->hide();
    rightColumn->addWidget(detail);

    QVBoxLayout* pl = nullptr;
    QGroupBox* snap =
        HeadedGroup("State of the Agency",
                    "This is a collection of reports that help you understand the type of business that your "
                    "Agency is quoting.  It will show you which Staff is writing what types of business and which "
                    "Carriers are receiving it",
                    this, pl);
    auto* pb = new QHBoxLayout;
    pb->addWidget(new QLabel("Show me", snap));
    lstDate = new QComboBox(snap);
    lstDate->setObjectName("lstDate");
    pb->addWidget(lstDate, 1);
    btnSnapshot = Button("btnSnapshot", "Run!", snap);
    pb->addWidget(btnSnapshot);
    pl->addLayout(pb);
    pl->addWidget(Tree4, 1);
    FSnapshotPanel = snap;
    rightColumn->addWidget(snap);
    layout->addLayout(rightColumn, 1);

    // Style 2 asks for a detail run and 1 for a summary; user reports run with 0, the same values
    // TreeDblClick passes.
    connect(btnStandardDetail, &QPushButton::clicked, this, [this] { RunSelected(Tree1, 2); });
    connect(btnStandardSummary, &QPushButton::clicked, this, [this] { RunSelected(Tree1, 1); });
    connect(btnRunDetail, &QPushButton::clicked, this, [this] { RunSelected(Tree2, 2); });
    connect(btnRunUser, &QPushButton::clicked, this, [this] { RunSelected(Tree3, 0); });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewReport(Tree3); });
    // The snapshot runs over the period chosen in lstDate, passed as its displayed text.
    connect(btnSnapshot, &QPushButton::clicked, this,
            [this] { TfrmSnapshot::Execute(*FController, lstDate->currentText().toStdString(), "All Quotes", this); });
    for (QTreeWidget* t : {Tree1, Tree2, Tree3, Tree4}) {
        // Folders carry QueryID 0, so double-clicking a folder only expands or collapses it.
        connect(t, &QTreeWidget::itemDoubleClicked, this, [this, t](QTreeWidgetItem* node, int) {
            if (node && node->data(0, roQuery).toInt() != 0) TreeDblClick(t);
        });
        connect(t, &QWidget::customContextMenuRequested, this, [this, t](const QPoint& at) { ShowMenu(t, at); });
    }

    // Room for the panels' texts in today's fonts, but never more than the screen offers: on a
    // small screen the window opens whole, its frame included, and the panels share what there is.
    PlaceOnScreen(*this, QSize(649 + 200, 518 + 80));

    // The controller is made after the widgets and its handlers are set before InitializeReports,
    // which loads the trees through it.
    FController = std::make_unique<TReportController>(Folders, this);
    // The placeholder is settled first: if it becomes the saved report's node,
    // UpdateTreesForReport then finds it by query and only renames it instead of adding a second
    // node.
    FController->TreesChanged = [this](const TStoredReportInfo& Info, bool Remove, const TLdrReport* Report) {
        SettlePlaceholder(Report, Info, Remove);
        UpdateTreesForReport(Info, Remove);
    };
    // ReportClosed also fires for reports that were saved; by then SettlePlaceholder has erased
    // their entry, so only unsaved ones are found here.
    FController->ReportClosed = [this](const TLdrReport& Report) {
        // A report that goes unsaved takes its placeholder with it.
        auto it = FPlaceholders.find(&Report);
        if (it == FPlaceholders.end()) return;
        delete it->second;
        FPlaceholders.erase(it);
        UpdateRunButton();
    };
    InitializeReports();

    // Another window or copy of the program saves, renames or deletes a report by replacing
    // its file: the trees follow at once. Coming back to the window looks as well, for file
    // systems that do not report changes.
    FWatcher = new QFileSystemWatcher(this);
    // One watch per distinct folder: kinds that share a folder add it once, and an empty path is
    // skipped.
    for (int kind : {rkStandard, rkUser, rkSnapshot}) {
        const QString folder = QString::fromStdString(ExtractFilePath(FController->StoredReports(kind).FileName()));
        if (!folder.isEmpty() && !FWatcher->directories().contains(folder)) FWatcher->addPath(folder);
    }
    // Any change in a watched folder triggers a refresh, and RefreshTrees rereads only the files
    // that report ChangedOnDisk.
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { RefreshTrees(); });
}

TfrmReportMain::~TfrmReportMain() {
    // The watcher goes first, so no directoryChanged signal can reach a window that is being torn
    // down.
    delete FWatcher;
    FWatcher = nullptr;
    // The results and snapshot windows use the controller: they go before it does.
    FController->ReportClosed = nullptr;
    FController->TreesChanged = nullptr;
    // Child QWidgets are destroyed by the QWidget base destructor, which runs after FController is
    // destroyed; deleting the top-level child windows here puts them ahead of the controller.
    // Panels inside this window are not windows and are left to the base.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow()) delete w;
}

// Null when the report was not started from "New" or has already been settled.
QTreeWidgetItem* TfrmReportMain::PlaceholderOf(const TLdrReport* Report) const {
    auto it = FPlaceholders.find(Report);
    return it == FPlaceholders.end() ? nullptr : it->second;
}

// Each placeholder is settled at most once, since its map entry is erased before the decision. For
// example, a placeholder under user folder 5 whose report is saved as user, category 3, folder 5
// takes the report's info; saved to folder 7, it is deleted and UpdateTreesForReport adds the
// report under the tree's first folder.
void TfrmReportMain::SettlePlaceholder(const TLdrReport* Report, const TStoredReportInfo& Info, bool Remove) {
    auto it = FPlaceholders.find(Report);
    if (it == FPlaceholders.end()) return;
    QTreeWidgetItem* node = it->second;
    FPlaceholders.erase(it);
    // Saved where the node stands: the node becomes the report's; saved elsewhere (or
    // discarded) it goes, and the tree update places the saved report.
    const TStoredReportInfo at = InfoOf(node->parent());
    if (!Remove && at.Kind == Info.Kind && at.CategoryID == Info.CategoryID && at.SubCategoryID == Info.SubCategoryID) {
        SetInfo(node, Info);
        node->treeWidget()->setCurrentItem(node);
    } else {
        delete node;
    }
}

// Returns null for any tag or category outside 1 to 4.
QTreeWidget* TfrmReportMain::Tree(int Tag) const {
    switch (Tag) {
        case 1:
            return Tree1;
        case 2:
            return Tree2;
        case 3:
            return Tree3;
        case 4:
            return Tree4;
    }
    return nullptr;
}

void TfrmReportMain::InitializeReports() {
    for (QTreeWidget* t : {Tree1, Tree2, Tree3, Tree4}) LoadReportTree(t);
    SetMaintenanceMode(false);
    std::vector<std::string> dates;
    FController->FillDateList(dates);
    lstDate->clear();
    for (const std::string& d : dates) lstDate->addItem(QString::fromStdString(d));
    // Starts on "This Month" when the controller lists it, otherwise on the first entry.
    const int month = lstDate->findText("This Month");
    lstDate->setCurrentIndex(month >= 0 ? month : 0);
    UpdateRunButton();
}

void TfrmReportMain::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // The base handler runs first; then only a gain of activation causes a look at the files.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshTrees();
}

void TfrmReportMain::RefreshTrees() {
    // A modal window may hold nodes of the trees; the window's activation after it looks again.
    if (QApplication::activeModalWidget()) return;
    // One flag per stored-report kind, indexed by the kind value.
    bool changed[3] = {};
    // ChangedOnDisk is asked once per file per pass, so Tree1 and Tree2, which share the standard
    // file, both get the same answer.
    for (int kind : {rkStandard, rkUser, rkSnapshot}) changed[kind] = FController->StoredReports(kind).ChangedOnDisk();
    try {
        for (QTreeWidget* t : {Tree1, Tree2, Tree3, Tree4})
            if (changed[kTrees[t->property("tag").toInt()].Kind]) ReloadTree(t);
        // Cleared after a good pass, so if the same error comes back later it is shown again.
        FRefreshError.clear();
    } catch (const std::exception& e) {
        // A file another copy left unreadable: the trees keep what they showed, and the user
        // hears of it once, not at every look until the file is whole again.
        if (e.what() != FRefreshError) {
            FRefreshError = e.what();
            MessageService().ShowMessage(TMsgDlgType::mtError, FRefreshError);
        }
    }
    // The user tree may have gained or lost nodes.
    UpdateRunButton();
}

void TfrmReportMain::ReloadTree(QTreeWidget* Tree) {
    // Read whole before anything changes: a file that cannot be read leaves the tree as it was.
    const TTreeContent content = ReadTree(Tree);
    // The placeholders leave the tree while it is filled, then go back under their folder.
    struct TKept {
        QTreeWidgetItem* Node;
        int SubCategory;
        int Index;
    };
    // Read before FillTree clears the tree, which deletes the current item.
    QTreeWidgetItem* current = Tree->currentItem();
    const TStoredReportInfo selected = InfoOf(current);
    bool placeholderSelected = false;
    std::vector<TKept> kept;
    // FillTree's clear() would delete placeholder nodes that FPlaceholders still points to, so
    // this tree's placeholders are detached with takeChild first.
    for (const auto& [report, node] : FPlaceholders) {
        if (node == current) placeholderSelected = true;
        if (node->treeWidget() != Tree || !node->parent()) continue;
        QTreeWidgetItem* folder = node->parent();
        const int index = folder->indexOfChild(node);
        // Remembers the folder's subcategory and the node's position there for reinsertion.
        kept.push_back({folder->takeChild(index), InfoOf(folder).SubCategoryID, index});
    }
    FillTree(Tree, content);
    // Each placeholder returns to the folder with the same subcategory, or to the first folder if
    // that folder is gone; the index is clamped, so a node kept at index 4 in a folder that now
    // has 2 children goes to index 2.
    for (const TKept& k : kept) {
        QTreeWidgetItem* folder = nullptr;
        for (int i = 0; i < Tree->topLevelItemCount() && !folder; ++i)
            if (InfoOf(Tree->topLevelItem(i)).SubCategoryID == k.SubCategory) folder = Tree->topLevelItem(i);
        if (!folder && Tree->topLevelItemCount() > 0) folder = Tree->topLevelItem(0);
        // With no folders left, the placeholder is dropped from the map and deleted; when its
        // report is saved, UpdateTreesForReport places it instead.
        if (!folder) {
            // No folder left to stand in: the report's save places it when it comes.
            std::erase_if(FPlaceholders, [&](const auto& p) { return p.second == k.Node; });
            delete k.Node;
            continue;
        }
        folder->insertChild(std::min(k.Index, folder->childCount()), k.Node);
        if (placeholderSelected && k.Node == current) Tree->setCurrentItem(k.Node);
    }
    // A selected placeholder was reselected above; with nothing selected, FillTree's choice of the
    // first folder stays.
    if (placeholderSelected || !current) return;
    // Finds the first node with the old node's query, category and subcategory; a selected folder
    // (QueryID 0) matches its new folder, which comes before its children. With no match,
    // FillTree's selection stays.
    for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
        const TStoredReportInfo n = InfoOf(*it);
        if (n.QueryID == selected.QueryID && n.CategoryID == selected.CategoryID &&
            n.SubCategoryID == selected.SubCategoryID) {
            Tree->setCurrentItem(*it);
            break;
        }
    }
}

// Counts every node of the user tree, folders and placeholders included: one empty folder gives 1
// and disables Run, while a folder holding one report gives 2 and enables it.
void TfrmReportMain::UpdateRunButton() {
    int nodes = 0;
    for (QTreeWidgetItemIterator it(Tree3); *it; ++it) ++nodes;
    btnRunUser->setEnabled(nodes > 1);
}

// Builds one pair per subcategory: the folder's info, with QueryID forced to 0 to mark it as a
// folder, and its reports. Each report takes the tree's kind and, when it has no folder title of
// its own, the folder's title.
TfrmReportMain::TTreeContent TfrmReportMain::ReadTree(QTreeWidget* Tree) {
    const TTreeDef def = kTrees[Tree->property("tag").toInt()];
    TStoredReports& file = FController->StoredReports(def.Kind);
    TTreeContent content;
    for (const TStoredReportInfo& sub : file.ListSubCategories(def.Category)) {
        TStoredReportInfo f = sub;
        f.QueryID = 0;
        f.Kind = def.Kind;
        f.SubCategoryTitle = sub.Title;
        std::vector<TStoredReportInfo> reports;
        for (TStoredReportInfo q : file.ListReports(def.Category, sub.SubCategoryID)) {
            q.Kind = def.Kind;
            if (q.SubCategoryTitle.empty()) q.SubCategoryTitle = sub.Title;
            reports.push_back(std::move(q));
        }
        content.emplace_back(std::move(f), std::move(reports));
    }
    return content;
}

// clear() deletes every item, placeholders included, so callers must take those out first;
// ReloadTree does, and LoadReportTree runs only before any exist. Ends with everything expanded
// and the first folder selected.
void TfrmReportMain::FillTree(QTreeWidget* Tree, const TTreeContent& Content) {
    Tree->clear();
    for (const auto& [sub, reports] : Content) {
        auto* folder = new QTreeWidgetItem(Tree);
        SetInfo(folder, sub);
        for (const TStoredReportInfo& q : reports) SetInfo(new QTreeWidgetItem(folder), q);
    }
    Tree->expandAll();
    if (Tree->topLevelItemCount() > 0) Tree->setCurrentItem(Tree->topLevelItem(0));
}

void TfrmReportMain::LoadReportTree(QTreeWidget* Tree) { FillTree(Tree, ReadTree(Tree)); }

// A null node gives a default-constructed info, so callers that must tell "no node" apart test the
// pointer itself.
TStoredReportInfo TfrmReportMain::InfoOf(QTreeWidgetItem* Node) {
    TStoredReportInfo info;
    if (!Node) return info;
    info.Title = Node->text(0).toStdString();
    info.Kind = Node->data(0, roKind).toInt();
    info.CategoryID = Node->data(0, roCategory).toInt();
    info.SubCategoryID = Node->data(0, roSubCategory).toInt();
    info.QueryID = Node->data(0, roQuery).toInt();
    info.SubCategoryTitle = Node->data(0, roSubTitle).toString().toStdString();
    return info;
}

// Keeps the window's flag and the controller's flag equal; only the snapshot tree is hidden, not
// the rest of its panel.
void TfrmReportMain::SetMaintenanceMode(bool On) {
    FMaintenance = On;
    FController->MaintenanceMode = On;
    Tree4->setVisible(On);
}

void TfrmReportMain::mousePressEvent(QMouseEvent* Event) {
    // Maintenance mode: a Ctrl+Shift right click on the window's background.
    if (Event->button() == Qt::RightButton &&
        (Event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) == (Qt::ControlModifier | Qt::ShiftModifier))
        SetMaintenanceMode(!FMaintenance);
    QWidget::mousePressEvent(Event);
}

// Tree2 runs as detail and Tree3 or Tree4 with style 0; only Tree1 asks. Cancel or closing the box
// leaves clickedButton matching neither choice, so nothing runs.
void TfrmReportMain::TreeDblClick(QTreeWidget* Tree) {
    const int tag = Tree->property("tag").toInt();
    if (tag != 1) return RunSelected(Tree, tag == 2 ? 2 : 0);
    QMessageBox box(this);
    box.setObjectName("frmRunStyle");
    box.setWindowTitle("Run Report...");
    box.setText("How would you like the results of your report to be displayed?");
    QPushButton* detail = box.addButton("Detail Report", QMessageBox::AcceptRole);
    QPushButton* summary = box.addButton("Summary Report", QMessageBox::AcceptRole);
    box.addButton("Cancel", QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == detail) RunSelected(Tree, 2);
    if (box.clickedButton() == summary) RunSelected(Tree, 1);
}

void TfrmReportMain::RunSelected(QTreeWidget* Tree, int Style) {
    QTreeWidgetItem* node = Tree->currentItem();
    const TStoredReportInfo info = InfoOf(node);
    // Folders and placeholders both carry QueryID 0 and are refused here.
    if (!node || info.QueryID == 0) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "Please select a Report from the list to Run");
        return;
    }
    try {
        // The report's category decides the path, not the tree it was chosen from: category 3 goes
        // to RunUserReport.
        if (info.CategoryID == 3)
            FController->RunUserReport(info, Style);
        else
            FController->RunStoredReport(info, Style, !FMaintenance);
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
}

void TfrmReportMain::NewReport(QTreeWidget* Tree) {
    // A null tree means the user tree; with nothing selected, the first folder is used, and a tree
    // with no folders makes nothing.
    if (!Tree) Tree = Tree3;
    if (!Tree->currentItem() && Tree->topLevelItemCount() > 0) Tree->setCurrentItem(Tree->topLevelItem(0));
    QTreeWidgetItem* selected = Tree->currentItem();
    if (!selected) return;
    QTreeWidgetItem* node;
    QTreeWidgetItem* folder;
    if (InfoOf(selected).QueryID != 0) {
        folder = selected->parent();
        node = new QTreeWidgetItem;
        // Inserting at the selected report's index puts the placeholder just above it: with the
        // report at index 2, the placeholder takes 2 and the report moves to 3.
        folder->insertChild(folder->indexOfChild(selected), node);
    } else {
        folder = selected;
        node = new QTreeWidgetItem(folder);
    }
    // The placeholder takes its folder's kind, category and subcategory, which SettlePlaceholder
    // later compares with where the report is saved; QueryID 0 keeps it from being run.
    TStoredReportInfo info = InfoOf(folder);
    info.Title = "New Report";
    info.QueryID = 0;
    SetInfo(node, info);
    try {
        if (TfrmLdrOutput* w = FController->RunNewReport(info)) {
            // Keyed by the open window's report, which is the pointer that TreesChanged and
            // ReportClosed pass back.
            FPlaceholders[&w->Report()] = node;
            UpdateRunButton();
            return;
        }
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
    // Reached when RunNewReport returns null or throws, so an abandoned start leaves no node
    // behind.
    delete node;
}

void TfrmReportMain::CopyReport(QTreeWidget* Tree) {
    QTreeWidgetItem* node = Tree->currentItem();
    const TStoredReportInfo info = InfoOf(node);
    if (!node || info.QueryID == 0) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "Please select a report to copy, not a folder");
        return;
    }
    // A visible "Copying..." node is added at the end of the same folder and selected before the
    // copy is made; it is filled in on success and removed on failure.
    auto* copy = new QTreeWidgetItem(node->parent(), QStringList("Copying..."));
    Tree->setCurrentItem(copy);
    try {
        TStoredReportInfo made = FController->StoredReportsOf(info).CopyReport(info);
        // The copy keeps the source's kind and folder title in place of what came back.
        made.Kind = info.Kind;
        made.SubCategoryTitle = info.SubCategoryTitle;
        SetInfo(copy, made);
    } catch (const std::exception& e) {
        delete copy;
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
}

void TfrmReportMain::MoveReport(QTreeWidget* Tree) {
    QTreeWidgetItem* node = Tree->currentItem();
    TStoredReportInfo info = InfoOf(node);
    if (!node || info.QueryID == 0) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "You can only move Reports, not folders");
        return;
    }
    const int tag = Tree->property("tag").toInt();
    std::vector<std::pair<QTreeWidget*, QString>> sources;
    // Tree1 and Tree2 both read the standard file, so a standard report can move into the folders
    // of either, including those of the hidden detail tree; user and snapshot reports stay in
    // their own tree.
    if (tag == 1 || tag == 2)
        sources = {{Tree1, "Summary Reports"}, {Tree2, "Detail Reports"}};
    else if (tag == 3)
        sources = {{Tree3, "User Reports"}};
    else
        sources = {{Tree4, "Snapshot Reports"}};
    // Parallel to the list rows: row i is folders[i].
    std::vector<QTreeWidgetItem*> folders;
    QDialog dialog(this);
    dialog.setObjectName("frmMoveReport");
    dialog.setWindowTitle("Move Report to...");
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("lstFolders");
    for (auto& [tree, name] : sources)
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* f = tree->topLevelItem(i);
            folders.push_back(f);
            list->addItem(name + " / " + f->text(0));
            const TStoredReportInfo fi = InfoOf(f);
            if (fi.CategoryID == info.CategoryID && fi.SubCategoryID == info.SubCategoryID)
                list->setCurrentRow(list->count() - 1);
        }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText("Done");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnDone");
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // If no row is current, for example when the report's folder matched none, Done does nothing.
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return;
    QTreeWidgetItem* target = folders[list->currentRow()];
    const TStoredReportInfo ti = InfoOf(target);
    try {
        FController->StoredReportsOf(info).MoveReport(info, ti.CategoryID, ti.SubCategoryID);
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return;
    }
    info.SubCategoryTitle = ti.SubCategoryTitle;
    // The old node is replaced by a new one at the end of the target folder, which may be in the
    // other standard tree; that folder is expanded and the new node selected.
    delete node;
    auto* moved = new QTreeWidgetItem(target);
    SetInfo(moved, info);
    target->setExpanded(true);
    target->treeWidget()->setCurrentItem(moved);
}

void TfrmReportMain::DeleteReport(QTreeWidget* Tree) {
    QTreeWidgetItem* node = Tree->currentItem();
    const TStoredReportInfo info = InfoOf(node);
    if (!node || info.QueryID == 0) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "Folder cannot be deleted");
        return;
    }
    // Nothing is deleted without a yes from the user.
    if (!MessageService().AskYesNo("Delete the Report \"" + info.Title + "\"?  It cannot be brought back.")) return;
    try {
        FController->StoredReportsOf(info).DeleteReport(info);
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return;
    }
    // Removes every node with the same query from all four trees, not only from the one clicked.
    UpdateTreesForReport(info, true);
}

void TfrmReportMain::RenameReport(QTreeWidget* Tree) {
    QTreeWidgetItem* node = Tree->currentItem();
    TStoredReportInfo info = InfoOf(node);
    if (!node || info.QueryID == 0) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "Folder cannot be renamed");
        return;
    }
    std::string title = info.Title;
    bool ok = false;
    // When the controller provides TitleAsker, it takes the place of the dialog and edits the
    // title in place.
    if (FController->TitleAsker) {
        ok = FController->TitleAsker(title);
    } else {
        QInputDialog dialog(this);
        dialog.setObjectName("frmRenameReport");
        dialog.setWindowTitle("Rename Report");
        dialog.setLabelText("Provide a new Title for the Report");
        dialog.setTextValue(QString::fromStdString(title));
        // Wide enough for a long title.
        dialog.setMinimumWidth(420);
        dialog.resize(std::max(420, dialog.sizeHint().width()), dialog.sizeHint().height());
        ok = dialog.exec() == QDialog::Accepted;
        title = dialog.textValue().toStdString();
    }
    if (!ok) return;
    // Trimmed before both tests: "  Sales  " on a report titled "Sales" becomes "Sales", equals
    // the old title, and returns without asking the store.
    title = Trim(title);
    if (title.empty()) {
        MessageService().ShowMessage(TMsgDlgType::mtWarning, "A name is required in order to rename the Report");
        return;
    }
    if (title == info.Title) return;
    try {
        FController->StoredReportsOf(info).RenameReport(info, title);
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtWarning, e.what());
        return;
    }
    info.Title = title;
    UpdateTreesForReport(info, false);
}

void TfrmReportMain::UpdateTreesForReport(const TStoredReportInfo& Info, bool Remove) {
    bool found = false;
    for (QTreeWidget* t : {Tree1, Tree2, Tree3, Tree4}) {
        // Matches are collected first and changed afterwards, so no node is deleted while the
        // iterator is walking the tree.
        std::vector<QTreeWidgetItem*> hits;
        for (QTreeWidgetItemIterator it(t); *it; ++it) {
            const TStoredReportInfo n = InfoOf(*it);
            // Only nodes with a query are matched; folders and placeholders have QueryID 0 and are
            // never touched here.
            if (n.QueryID != 0 && n.SameQuery(Info)) hits.push_back(*it);
        }
        for (QTreeWidgetItem* n : hits) {
            found = true;
            if (Remove)
                delete n;
            else
                n->setText(0, QString::fromStdString(Info.Title));
        }
    }
    // A saved report with no node yet is added under the first folder of the tree whose tag equals
    // its category, for example Tree3 for category 3; if that tree has no folder, nothing is
    // added.
    if (!found && !Remove) {
        QTreeWidget* t = Tree(Info.CategoryID);
        if (t && t->topLevelItemCount() > 0) {
            auto* node = new QTreeWidgetItem(t->topLevelItem(0));
            SetInfo(node, Info);
            t->setCurrentItem(node);
        }
    }
    UpdateRunButton();
}

void TfrmReportMain::ShowMenu(QTreeWidget* Tree, const QPoint& At) {
    const int tag = Tree->property("tag").toInt();
    // The user tree always gets the menu; the other trees only in maintenance mode.
    if (tag != 3 && !FMaintenance) return;  // the shipped trees change only in maintenance mode
    QMenu menu(this);
    QAction* create = menu.addAction("Create New Report");
    QAction* del = menu.addAction("Delete Report");
    QAction* rename = menu.addAction("Rename Report");
    QAction* copy = menu.addAction("Copy Report");
    QAction* move = menu.addAction("Move Report");
    // exec returns null when the menu is dismissed, which matches no action, so nothing is done.
    QAction* chosen = menu.exec(Tree->viewport()->mapToGlobal(At));
    if (chosen == create) {
        NewReport(Tree);
    } else if (chosen == del) {
        DeleteReport(Tree);
    } else if (chosen == rename) {
        RenameReport(Tree);
    } else if (chosen == copy) {
        CopyReport(Tree);
    } else if (chosen == move) {
        MoveReport(Tree);
    }
}
