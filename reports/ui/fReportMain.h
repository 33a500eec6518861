#pragma once
// The report writer's main window: the stored reports in four trees (standard, detail, the
// user's own and the snapshot definitions), run buttons, the new/copy/move/delete menu and
// the agency snapshot launcher.
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reports/LdrDefs.h"

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QGroupBox;
class TReportController;
class TLdrReport;

class TfrmReportMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmReportMain(const TLdrFolders& Folders, QWidget* Parent = nullptr);
    ~TfrmReportMain() override;

    TReportController& Controller() { return *FController; }
    void InitializeReports();
    void LoadReportTree(QTreeWidget* Tree);
    QTreeWidget* Tree(int Tag) const;
    bool MaintenanceMode() const { return FMaintenance; }
    void SetMaintenanceMode(bool On);
    // Fills again the trees of every stored-report file that another window or copy of the
    // program changed since it was read here; placeholders of reports not yet saved and the
    // selection stay. Nothing is done while a modal window is open (it may hold nodes): the
    // window looks again when it is active after it.
    void RefreshTrees();
    // After a save (Remove false) or delete of a stored report.
    void UpdateTreesForReport(const TStoredReportInfo& Info, bool Remove);
    static TStoredReportInfo InfoOf(QTreeWidgetItem* Node);

    // Runs the selected report of a tree with a style (0 as stored, 1 summary, 2 detail).
    void RunSelected(QTreeWidget* Tree, int Style);
    // A "New Report" node in the tree (Your Reports for "&New") under the selected folder or
    // before the selected report; it stands for the report until it is saved (then it is
    // the report's node) or discarded (then it goes).
    void NewReport(QTreeWidget* Tree);
    // The placeholder node of a report not yet saved; null when none.
    QTreeWidgetItem* PlaceholderOf(const TLdrReport* Report) const;
    void CopyReport(QTreeWidget* Tree);
    void MoveReport(QTreeWidget* Tree);
    // Asks first; the report goes from its file and the trees.
    void DeleteReport(QTreeWidget* Tree);
    // Asks for the new title; an empty title or one another report of the category has is
    // refused with a message and changes nothing.
    void RenameReport(QTreeWidget* Tree);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void TreeDblClick(QTreeWidget* Tree);
    void ShowMenu(QTreeWidget* Tree, const QPoint& At);
    void UpdateRunButton();
    std::unique_ptr<TReportController> FController;
    void SettlePlaceholder(const TLdrReport* Report, const TStoredReportInfo& Info, bool Remove);
    std::map<const TLdrReport*, QTreeWidgetItem*> FPlaceholders;
    // A tree's folders (sub-categories) with their reports, as its file holds them now.
    using TTreeContent = std::vector<std::pair<TStoredReportInfo, std::vector<TStoredReportInfo>>>;
    TTreeContent ReadTree(QTreeWidget* Tree);
    static void FillTree(QTreeWidget* Tree, const TTreeContent& Content);
    // Fills the tree again from its file, keeping placeholders and the selection; a file that
    // cannot be read raises and leaves the tree as it was.
    void ReloadTree(QTreeWidget* Tree);
    QGroupBox* FSnapshotPanel = nullptr;
    // The folders of the stored-report files: a report saved by another window or copy of
    // the program replaces its file there.
    QFileSystemWatcher* FWatcher = nullptr;
    // The failure last reported by RefreshTrees, so that it is said once.
    std::string FRefreshError;
    bool FMaintenance = false;
    QTreeWidget *Tree1, *Tree2, *Tree3, *Tree4;
    QPushButton *btnStandardDetail, *btnStandardSummary, *btnNew, *btnRunUser, *btnRunDetail, *btnSnapshot;
    QComboBox* lstDate;
};
