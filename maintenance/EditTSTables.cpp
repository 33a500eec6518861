/*
 * Builds the maintenance window and drives it: a two-tab bar decides which task check boxes are
 * visible and ticked, and Run gathers the boxes into a TGostrelChoices and hands it to the task
 * object, which is created in the constructor with the window itself. SetLabel, Status,
 * SetRunEnabled, ProcessMessages and SelectBackupFolder are the window-side calls available to
 * that task object. FRunning is raised for the length of a run: it makes a second Run click do
 * nothing, and it makes closing the window fail. A data folder found invalid at construction keeps
 * Run disabled for the window's whole life.
 */
#include "maintenance/EditTSTables.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <cctype>

#include "backup/KeptRestoreCopies.h"
#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/QtProgram.h"
#include "platform/WindowSlot.h"
#include "platform/ProgramOptions.h"
#include "appinfo/AgencySetup.h"
#include "appinfo/AppInfo.h"

namespace {

// A check box's label: a click on it toggles the box, as a click on the box's own caption
// would.
class TCheckLabel : public QLabel {
public:
    // The buddy gives the box keyboard focus through the label.
    TCheckLabel(const QString& Text, QCheckBox* Box, QWidget* Parent) : QLabel(Text, Parent), FBox(Box) {
        setBuddy(Box);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The toggle happens only while the box is enabled; the event still goes on to QLabel.
    void mouseReleaseEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton && FBox->isEnabled()) FBox->toggle();
        QLabel::mouseReleaseEvent(Event);
    }

private:
    QCheckBox* FBox;
};

// The box has no caption of its own; the TCheckLabel placed beside it carries the text and later
// copies this tooltip.
QCheckBox* MakeBox(const char* Name, const QString& Hint, QWidget* Parent) {
    auto* box = new QCheckBox(Parent);
    box->setObjectName(Name);
    box->setToolTip(Hint);
    return box;
}

}  // namespace

// FTasks receives this window and the app factory. The "gostrel" slot supplies the index
// FormCreate uses to offset a second copy's window.
TfrmGostrel::TfrmGostrel(gostrel::TGostrelAppFactory MakeApp, QWidget* Parent)
    : QWidget(Parent, Qt::Window),
      FTasks(std::make_unique<gostrel::TGostrel>(*this, std::move(MakeApp))),
      FSlot(std::make_unique<TWindowSlot>("gostrel")) {
    setObjectName("frmGostrel");
    setWindowTitle(Caption);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(231, 236, 250));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 6, 0, 0);
    outer->setSpacing(0);

    // Tab 0 is Database Maintenance and tab 1 is Fix Errors; TabSet1Change and btnRunClick depend
    // on these indexes.
    FTabSet1 = new QTabBar(this);
    FTabSet1->setObjectName("TabSet1");
    FTabSet1->addTab("Database Maintenance");
    FTabSet1->addTab("Fix Errors");
    FTabSet1->setDrawBase(false);
    FTabSet1->setExpanding(false);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(10, 0, 10, 0);
    tabRow->addWidget(FTabSet1);
    tabRow->addStretch();
    outer->addLayout(tabRow);

    auto* panel = new QFrame(this);
    panel->setObjectName("PnlTasks");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    QPalette panelPal = panel->palette();
    panelPal.setColor(QPalette::Window, QColor(245, 247, 253));
    panel->setPalette(panelPal);
    auto* panelRow = new QHBoxLayout;
    panelRow->setContentsMargins(10, 0, 10, 0);
    panelRow->addWidget(panel);
    outer->addLayout(panelRow);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    // Spans both columns of row 0, above the boxes.
    FLblWarning = new QLabel("Tessarin should be closed and all users exited from the program before running", panel);
    FLblWarning->setObjectName("LblWarning");
    QFont bold = FLblWarning->font();
    bold.setBold(true);
    FLblWarning->setFont(bold);
    FLblWarning->setStyleSheet("color: #800000;");
    FLblWarning->setWordWrap(true);
    grid->addWidget(FLblWarning, 0, 0, 1, 2);

    FcbGostrel = MakeBox("cbGostrel", "Pack and Reindex Data Tables", panel);
    FLblGostrel = new TCheckLabel("Database Maintenance", FcbGostrel, panel);
    FLblGostrel->setObjectName("LblGostrel");
    FcbFixQuoteTable = MakeBox("cbFixQuoteTable", "Remove Duplicate Fields from Quote Table", panel);
    FcbFixQuoteTable->setAccessibleName("Fix Quote Table");
    FLblFixQuoteTable = new TCheckLabel("Fix Quote Table", FcbFixQuoteTable, panel);
    FLblFixQuoteTable->setObjectName("LblFixQuoteTable");
    FcbRestoreQuotes = MakeBox("cbRestoreQuotes",
                               "Restore Quotes that were deleted when Delete All Quotes in View was Selected", panel);
    FLblRestoreQuotes = new TCheckLabel("Restore Deleted Quotes", FcbRestoreQuotes, panel);
    FLblRestoreQuotes->setObjectName("LblRestoreQuotes");
    FcbRemoveKeptCopies = MakeBox("cbRemoveKeptCopies",
                                  "Remove the Quotes_old folders and Safety archives that restores kept of the data "
                                  "they replaced, except the newest folder and the newest archive",
                                  panel);
    FLblRemoveKeptCopies = new TCheckLabel(kRemoveKeptCopiesCaption, FcbRemoveKeptCopies, panel);
    FLblRemoveKeptCopies->setObjectName("LblRemoveKeptCopies");
    // The pair order fixes grid rows 1 to 4, and the empty row 5 takes the stretch so the boxes
    // stay at the top. Each label also gets its box's tooltip.
    int row = 1;
    for (auto [box, label] : {std::pair<QCheckBox*, QLabel*>{FcbGostrel, FLblGostrel},
                              {FcbRemoveKeptCopies, FLblRemoveKeptCopies},
                              {FcbFixQuoteTable, FLblFixQuoteTable},
                              {FcbRestoreQuotes, FLblRestoreQuotes}}) {
        label->setToolTip(box->toolTip());
        grid->addWidget(box, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);

    // The folder the tasks will work on, so nobody maintains another agency by mistake. One no
    // task could work on is named as invalid at once, and Run stays off: no question is asked
    // about a run that cannot start.
    const std::string data = AgencyDataPath("Tessar.Ini");
    // An empty result means the folder is usable; any other text is the reason it is not, and that
    // text is shown in the label.
    const std::string invalid = AgencyDataFolderProblem(data, true);
    FDataPathInvalid = !invalid.empty();
    QString where = "Data folder: " + QString::fromStdString(data);
    if (FDataPathInvalid)
        where = QString::fromStdString("Data path " + data + " is invalid! " + invalid +
                                       " Close gostrel and start it again to choose the agency's data folder.");
    FLblDataFolder = new QLabel(where, this);
    FLblDataFolder->setObjectName("LblDataFolder");
    if (FDataPathInvalid) FLblDataFolder->setStyleSheet("color: #a00000;");
    FLblDataFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FLblDataFolder->setWordWrap(true);
    auto* dataRow = new QHBoxLayout;
    dataRow->setContentsMargins(12, 8, 12, 0);
    dataRow->addWidget(FLblDataFolder);
    outer->addLayout(dataRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 10, 10, 8);
    buttons->addStretch();
    FbtnRun = new QPushButton("&Run", this);
    FbtnRun->setObjectName("btnRun");
    FbtnRun->setDefault(true);
    FbtnCancel = new QPushButton("&Cancel", this);
    FbtnCancel->setObjectName("btnCancel");
    // Run starts disabled here, and SetRunEnabled can never turn it on again while
    // FDataPathInvalid is set.
    FbtnRun->setEnabled(!FDataPathInvalid);
    buttons->addWidget(FbtnRun);
    buttons->addWidget(FbtnCancel);
    outer->addLayout(buttons);

    FStatusBar1 = new QStatusBar(this);
    FStatusBar1->setObjectName("StatusBar1");
    FStatusBar1->setSizeGripEnabled(false);
    FStatusBar1->setStyleSheet("QStatusBar { border-top: 1px solid #a0a8c0; background: #f5f7fd; }");
    FStatusPanel = new QLabel(FStatusBar1);
    FStatusPanel->setObjectName("StatusPanel");
    FStatusBar1->addWidget(FStatusPanel, 1);
    outer->addWidget(FStatusBar1);

    // Tab order follows the grid rows rather than the creation order: Remove Kept Copies is
    // created last but comes second.
    setTabOrder(FcbGostrel, FcbRemoveKeptCopies);
    setTabOrder(FcbRemoveKeptCopies, FcbFixQuoteTable);
    setTabOrder(FcbFixQuoteTable, FcbRestoreQuotes);
    setTabOrder(FcbRestoreQuotes, FbtnRun);
    setTabOrder(FbtnRun, FbtnCancel);

    // Each connection uses this window as its context, so it is dropped when the window is
    // destroyed.
    connect(FTabSet1, &QTabBar::currentChanged, this, [this](int Tab) { TabSet1Change(Tab); });
    connect(FbtnRun, &QPushButton::clicked, this, [this] { btnRunClick(); });
    connect(FbtnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // Called last, once every widget it touches exists.
    FormCreate();
}

TfrmGostrel::~TfrmGostrel() = default;

// Puts the window in the tab-0 state: Database Maintenance is ticked and Remove Kept Copies is
// unticked.
void TfrmGostrel::FormCreate() {
    FStatusPanel->clear();
    FcbRestoreQuotes->hide();
    FLblRestoreQuotes->hide();
    FcbFixQuoteTable->hide();
    FLblFixQuoteTable->hide();
    FcbGostrel->show();
    FcbGostrel->setChecked(true);
    FLblGostrel->show();
    FcbRemoveKeptCopies->show();
    FcbRemoveKeptCopies->setChecked(false);
    FLblRemoveKeptCopies->show();
    {
        // The blocker keeps TabSet1Change from running while the index is set here.
        const QSignalBlocker block(FTabSet1);
        FTabSet1->setCurrentIndex(0);
    }
    // adjustSize runs after the hides, so the window fits only the visible rows before it is
    // centred.
    setMinimumWidth(460);
    adjustSize();
    // Centred on the screen; a second copy's window one step down and to the right of the
    // first, so that both can be seen and told apart.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect placed(QPoint(0, 0), size());
        placed.moveCenter(area.center());
        // The step is twice the line height (a 16 px line gives 32 px); CascadedPosition also gets
        // this copy's slot index.
        move(CascadedPosition(area, placed, FSlot->Index(), 2 * fontMetrics().height()));
    }
}

// Every box that a tab hides is also unticked, so a hidden choice never reaches a run. Tab 0 ticks
// Database Maintenance but leaves Remove Kept Copies as it is, and that box was unticked on
// leaving tab 0. Tab 1 shows Fix Quote Table without ticking it.
void TfrmGostrel::TabSet1Change(int NewTab) {
    if (NewTab == 0) {
        FcbRestoreQuotes->hide();
        FcbRestoreQuotes->setChecked(false);
        FLblRestoreQuotes->hide();
        FcbFixQuoteTable->hide();
        FcbFixQuoteTable->setChecked(false);
        FLblFixQuoteTable->hide();
        FcbGostrel->show();
        FcbGostrel->setChecked(true);
        FLblGostrel->show();
        FcbRemoveKeptCopies->show();
        FLblRemoveKeptCopies->show();
    } else {
        FcbFixQuoteTable->show();
        FLblFixQuoteTable->show();
        FcbGostrel->hide();
        FcbGostrel->setChecked(false);
        FLblGostrel->hide();
        FcbRemoveKeptCopies->hide();
        FcbRemoveKeptCopies->setChecked(false);
        FLblRemoveKeptCopies->hide();
    }
}

// The FRunning check turns a re-entrant click into a no-op while a run is under way.
void TfrmGostrel::btnRunClick() {
    if (FRunning) return;
    FRunning = true;
    gostrel::TGostrelChoices choices;
    choices.RestoreQuotes = FcbRestoreQuotes->isChecked();
    choices.FixQuoteTable = FcbFixQuoteTable->isChecked();
    choices.Gostrel = FcbGostrel->isChecked();
    choices.RemoveKeptCopies = FcbRemoveKeptCopies->isChecked();
    if (!choices.RestoreQuotes && !choices.FixQuoteTable && !choices.Gostrel && !choices.RemoveKeptCopies) {
        // Nothing to run: said at once, without the questions that lead up to a run.
        const bool fixErrors = FTabSet1->currentIndex() == 1;
        MessageService().ShowMessage(
            TMsgDlgType::mtInformation,
            std::string(gostrel::NoMaintenance) + "\n\nNothing is ticked: tick \"" +
                (fixErrors ? "Fix Quote Table\" to remove duplicate quote rows"
                           : "Database Maintenance\" to repair, pack and reindex the quote tables") +
                ", then press Run.");
        FRunning = false;
        return;
    }
    FTasks->Run(choices);
    FRunning = false;
}

void TfrmGostrel::SetLabel(const std::string& Text) {
    FStatusPanel->setText(QString::fromStdString(Text));
    FStatusPanel->repaint();
}

std::string TfrmGostrel::Status() const { return FStatusPanel->text().toStdString(); }

// A task can turn Run back on only when the data folder passed its check.
void TfrmGostrel::SetRunEnabled(bool Enabled) { FbtnRun->setEnabled(Enabled && !FDataPathInvalid); }

// User input is kept out, so a second Run or a close cannot be started from inside a task. Timers
// and repaints are still handled.
void TfrmGostrel::ProcessMessages() {
    // Input is held back while a task runs: the window repaints, but no second Run starts.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

// When OnSelectBackupFolder is set, it replaces the dialog entirely.
bool TfrmGostrel::SelectBackupFolder(const std::string& Default, std::string& Folder) {
    if (OnSelectBackupFolder) return OnSelectBackupFolder(Default, Folder);
    // Opened at the nearest folder that exists, with the default's own name filled in.
    const std::string proposed = ExcludeTrailingPathDelimiter(NormalizePath(Default));
    std::string start = proposed;
    const QString name = QString::fromStdString(PathFileName(start));
    while (!start.empty() && !DirectoryExists(start) && start != PathParent(start)) start = PathParent(start);
    // The dialog takes only a folder that is there, so the default it proposes is made while it
    // is open (beside folders that exist), and taken away again, if still empty, unless chosen.
    const bool madeProposed = start == PathParent(proposed) && SafeMakeNewFolder(proposed, 0777, nullptr);
    // Runs on every return, cancel included, so a proposed folder that was created is removed
    // unless it was the one chosen.
    struct TDropUnchosen {
        const std::string& Proposed;
        const bool Made;
        bool Chosen = false;
        ~TDropUnchosen() {
            if (Made && !Chosen) SafeRemoveEmptyFolder(Proposed, nullptr);  // only an empty folder
        }
    } drop{proposed, madeProposed};
    QFileDialog dialog(this, "Select Backup Folder", QString::fromStdString(start));
    dialog.setObjectName("dlgBackupFolder");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    ShowFileColumnsWhole(dialog);
    // When the default already exists, the dialog opens inside it and nothing is preselected.
    if (start != proposed) dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    Folder = dialog.selectedFiles().first().toStdString();
    // SameFile counts another spelling of the same folder as a choice of it, so that folder is
    // kept.
    drop.Chosen = SameFile(Folder, proposed);
    return true;
}

// Escape with no modifier acts as Cancel; any other key, or Escape with a modifier, goes to
// QWidget.
void TfrmGostrel::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(Event);
}

// A close during a run is ignored; otherwise the task object's app info is freed before the window
// closes.
void TfrmGostrel::closeEvent(QCloseEvent* Event) {
    if (FRunning) {
        Event->ignore();
        return;
    }
    FTasks->FreeAppInfo();
    QWidget::closeEvent(Event);
}
