/*
 * A snapshot window with four totals on the left and the breakdown lists in a three-column grid,
 * above a bar to choose the status and date range and run again. Execute shows the window and
 * queues LoadAllReports, which has FData load everything behind a progress window and then copies
 * the counts and lines into the widgets. FProgress is set only while that load runs, and
 * closeEvent uses it to turn a close into a stop request. Double-clicks on a total (through the
 * event filter) or a list line open a drill-down report through the controller.
 */
#include "reports/ui/fSnapshot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <map>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/MessageService.h"
#include "platform/QtProgram.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "reports/ui/fLdrProgress.h"

namespace {

// The widest count among a list's lines.
QString WidestFigure(const QAbstractItemModel* Model, const QFontMetrics& M) {
    // Takes the text after each line's first tab, so lines without a tab count as empty; with a
    // null model the result is empty.
    QString widest;
    int width = -1;
    for (int r = 0; Model && r < Model->rowCount(); ++r) {
        const QString count = Model->index(r, 0).data().toString().section('\t', 1);
        const int w = M.horizontalAdvance(count);
        if (w > width) {
            width = w;
            widest = count;
        }
    }
    return widest;
}

// Title at the left, the count right-aligned in red in a column as wide as the list's widest
// figure (15% of the width at least); a title too long for its room ends in "...".
class TCountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Runs for every painted line and recomputes the widest figure each time, so all lines of a
    // list share one count column.
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const QString text = Index.data().toString();
        const QString title = text.section('\t', 0, 0);
        const QString count = text.section('\t', 1);
        const bool selected = Option.state & QStyle::State_Selected;
        const QFontMetrics m(Option.font);
        const TSnapshotLineLayout l = SnapshotLineLayout(Option.rect, m, WidestFigure(Index.model(), m));
        P->save();
        P->fillRect(Option.rect, selected ? Option.palette.highlight() : QBrush(Qt::white));
        P->setPen(selected ? Qt::white : Qt::black);
        P->drawText(l.Title, Qt::AlignVCenter | Qt::AlignLeft, m.elidedText(title, Qt::ElideRight, l.Title.width()));
        P->setPen(selected ? Qt::white : Qt::red);
        P->drawText(l.Count, Qt::AlignVCenter | Qt::AlignRight, count);
        P->restore();
    }
    // As wide as the list: the lines never scroll sideways.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        // A width of 1 lets the view's own width decide. With the horizontal scroll bar off, the
        // lines never scroll sideways.
        return QSize(1, QStyledItemDelegate::sizeHint(Option, Index).height());
    }
};

}  // namespace

TSnapshotLineLayout SnapshotLineLayout(const QRect& Line, const QFontMetrics& M, const QString& WidestFigure) {
    // For a 200-pixel line at x 0 with a widest figure 28 pixels wide, 15% gives 30. The count
    // then spans x 166 to 195, leaving 4 pixels before the right edge at 199.
    const int countWidth = std::max(Line.width() * 15 / 100, M.horizontalAdvance(WidestFigure));
    TSnapshotLineLayout l;
    l.Count = QRect(Line.right() - 4 - countWidth + 1, Line.top(), countWidth, Line.height());
    // Continuing the example, the title spans x 4 to 157 (width 154), 8 pixels short of the count.
    // On a very narrow line the width is clamped to 0 rather than going negative.
    l.Title = QRect(Line.left() + 4, Line.top(), std::max(0, l.Count.left() - 8 - Line.left() - 4), Line.height());
    return l;
}

// The 16 pixels match SnapshotLineLayout's margins: 4 on the left, 8 between title and count, and
// 4 on the right.
int SnapshotListMinimumWidth(const QFontMetrics& M) {
    // Room for a short title and a seven-digit figure, with the margins, the frame and a
    // vertical scroll bar.
    return M.horizontalAdvance(QStringLiteral("Personal Auto")) + M.horizontalAdvance(QStringLiteral("9999999")) + 16 +
           4 + 2 * 2 + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// ---------------------------------------------------------------- window

TfrmSnapshot::TfrmSnapshot(TReportController& Controller, const std::string& DateTitle, const std::string& StatusTitle,
                           QWidget* Parent)
    : QDialog(Parent, Qt::Window), FController(Controller), FData(Controller) {
    setObjectName("frmSnapshot");
    setWindowTitle("State of the Agency Report");
    // The window deletes itself when closed, so the pointer Execute returns is not valid after a
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    // Empty titles fall back to defaults. The combo boxes then take these values, but
    // LoadAllReports reads the combo boxes and not these fields.
    FData.DateTitle = DateTitle.empty() ? "This Month" : DateTitle;
    FData.StatusTitle = StatusTitle.empty() ? "All Quotes" : StatusTitle;
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* totals = new QGridLayout;
    QFont bold = font();
    bold.setBold(true);
    const char* names[] = {"Quoted", "Written", "Not Written", "Unspecified"};
    const char* objects[] = {"lblQuoted", "lblWritten", "lblNotWritten", "lblUnspecified"};
    // Pointers to the member labels let the loop assign them in the same order as names and
    // objects. installEventFilter routes their double-clicks to eventFilter.
    QLabel** labels[] = {&lblQuoted, &lblWritten, &lblNotWritten, &lblUnspecified};
    for (int i = 0; i < 4; ++i) {
        auto* title = new QLabel(names[i], this);
        title->setFont(bold);
        *labels[i] = new QLabel("TBD", this);
        (*labels[i])->setObjectName(objects[i]);
        (*labels[i])->setStyleSheet("color: red;");
        (*labels[i])->installEventFilter(this);
        totals->addWidget(title, i, 0);
        totals->addWidget(*labels[i], i, 1);
    }
    // The stretch below the fourth row keeps the totals at the top of their column.
    totals->setRowStretch(4, 1);
    body->addLayout(totals);
    auto* grid = new QGridLayout;
    const char* listNames[] = {"lstLOB", "lstCSR", "lstCarrier", "lstAuto", "lstHome"};
    // listNames here and titles in LoadAllReports need one entry per list. l / 3 and l % 3 place
    // lists 0 to 2 in the first row and the rest below.
    for (int l = 0; l < TLdrSnapshotData::slCount; ++l) {
        FListTitles[l] = new QLabel(this);
        FListTitles[l]->setFont(bold);
        // A long title ("Personal Auto Breakdown (All Quotes)") wraps rather than widening the
        // window past a small screen, where "Close" on its right would be out of reach.
        FListTitles[l]->setWordWrap(true);
        Lists[l] = new QListWidget(this);
        Lists[l]->setObjectName(listNames[l]);
        Lists[l]->setItemDelegate(new TCountDelegate(Lists[l]));
        Lists[l]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Lists[l]->setMinimumWidth(SnapshotListMinimumWidth(Lists[l]->fontMetrics()));
        // l is captured by value, so each list's double-click drills into its own index together
        // with the clicked row.
        connect(Lists[l], &QListWidget::itemDoubleClicked, this,
                [this, l](QListWidgetItem* item) { ZoomList(l, Lists[l]->row(item)); });
        auto* box = new QVBoxLayout;
        box->addWidget(FListTitles[l]);
        box->addWidget(Lists[l]);
        grid->addLayout(box, l / 3, l % 3);
    }
    body->addLayout(grid, 1);
    layout->addLayout(body, 1);
    layout->addWidget(
        new QLabel("Double Click the Totals on the left or any of the Reports in the lists to see more detail", this));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Change these Summary Reports to:", this));
    lstStatus = new QComboBox(this);
    lstStatus->setObjectName("lstStatus");
    lstStatus->addItems({"All Quotes", "Written", "Not Written"});
    // A title that is not among the items leaves the first item current, and that item is what the
    // load then uses.
    lstStatus->setCurrentText(QString::fromStdString(FData.StatusTitle));
    lstDate = new QComboBox(this);
    lstDate->setObjectName("lstDate");
    std::vector<std::string> dates;
    FController.FillDateList(dates);
    for (const std::string& d : dates) lstDate->addItem(QString::fromStdString(d));
    lstDate->setCurrentText(QString::fromStdString(FData.DateTitle));
    auto* run = new QPushButton("Run!", this);
    run->setObjectName("btnRun");
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("btnClose");
    bottom->addWidget(lstStatus);
    bottom->addWidget(lstDate);
    bottom->addWidget(run);
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    FStatusBar = new QStatusBar(this);
    layout->addWidget(FStatusBar);
    connect(run, &QPushButton::clicked, this, &TfrmSnapshot::btnRunClick);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Connected after the initial setCurrentText, so building the window does not set the flag. A
    // status change alone never sets it here.
    connect(lstDate, &QComboBox::currentTextChanged, this, [this] { FData.ReloadTotals = true; });
    // processEvents lets the message paint during the long load while keeping clicks and keys out.
    FData.Status = [this](const std::string& s) {
        FStatusBar->showMessage(QString::fromStdString(s));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    PlaceOnScreen(*this, QSize(900, 560));
}

TfrmSnapshot* TfrmSnapshot::Execute(TReportController& Controller, const std::string& DateTitle,
                                    const std::string& StatusTitle, QWidget* Parent) {
    auto* w = new TfrmSnapshot(Controller, DateTitle, StatusTitle, Parent);
    w->FStatusBar->showMessage("Loading Reports...");
    w->show();
    // The native window exists only once the window is shown, so unpinning comes after show().
    w->Unpin();
    // The reports load once the window is on screen.
    QTimer::singleShot(0, w, [w] { w->LoadAllReports(); });
    return w;
}

void TfrmSnapshot::Unpin() {
    // The main window owns the snapshot (it goes when the main window goes), but the snapshot
    // is a window of its own: it does not stay on top of the main window.
    if (QWindow* w = windowHandle()) w->setTransientParent(nullptr);
}

void TfrmSnapshot::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    Unpin();
}

void TfrmSnapshot::LoadAllReports() {
    MessageService().SetBusyCursor();
    // The combo boxes are the source of truth here and overwrite the titles given to the
    // constructor.
    FData.DateTitle = lstDate->currentText().toStdString();
    FData.StatusTitle = lstStatus->currentText().toStdString();
    const char* titles[] = {"Line of Business ", "CSR ", "Carrier ", "Personal Auto Breakdown ",
                            "Homeowners Breakdown "};
    for (int l = 0; l < TLdrSnapshotData::slCount; ++l)
        FListTitles[l]->setText(QString::fromStdString(titles[l] + ("(" + FData.StatusTitle + ")")));
    // The flag is read before LoadAll, so the labels follow its value at the moment the run began.
    const bool totals = FData.ReloadTotals;
    std::string error;
    {
        // The progress window exists only inside this block. FProgress is cleared before it is
        // destroyed, so closeEvent never sees a dead pointer.
        TfrmLdrProgress progress(this);
        progress.setWindowTitle("Loading the State of the Agency Report...");
        FProgress = &progress;
        FData.Progress = &progress;
        const auto status = FData.Status;
        // Status text goes to both the progress title and the status bar. Empty text leaves the
        // progress title unchanged, and the original callback is restored after the load.
        FData.Status = [&progress, status](const std::string& Text) {
            if (!Text.empty()) progress.SetTitle(Text);
            if (status) status(Text);
        };
        error = FData.LoadAll();
        FData.Status = status;
        FData.Progress = nullptr;
        FProgress = nullptr;
    }
    // A stopped load shows no partial figures: the totals go back to TBD, the lists empty, and no
    // error is reported.
    if (FData.Stopped) {
        for (QLabel* l : {lblQuoted, lblWritten, lblNotWritten, lblUnspecified}) l->setText("TBD");
        for (QListWidget* l : Lists) l->clear();
        FStatusBar->showMessage("The snapshot was stopped before it finished: press Run! to load it again");
        MessageService().SetDefaultCursor();
        return;
    }
    // The indices follow the label order: 0 quoted, 1 written, 2 not written.
    if (totals) {
        lblQuoted->setText(QString::number(FData.Counts[0]));
        lblWritten->setText(QString::number(FData.Counts[1]));
        lblNotWritten->setText(QString::number(FData.Counts[2]));
        lblUnspecified->setText(QString::number(FData.Unspecified()));
    }
    for (int l = 0; l < TLdrSnapshotData::slCount; ++l) {
        Lists[l]->clear();
        for (const std::string& line : FData.Lines[l]) Lists[l]->addItem(QString::fromStdString(line));
    }
    FStatusBar->clearMessage();
    MessageService().SetDefaultCursor();
    // Any error is shown only after the figures and the normal cursor are back.
    if (!error.empty()) MessageService().ShowMessage(TMsgDlgType::mtError, error);
}

void TfrmSnapshot::closeEvent(QCloseEvent* Event) {
    // Closing while the reports load stops the load; the window stays until it has ended.
    if (FProgress) {
        FProgress->RequestStop();
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TfrmSnapshot::btnRunClick() {
    // Totals are cleared only when they will be reloaded. repaint() shows the emptied window
    // before the blocking load starts.
    if (FData.ReloadTotals)
        for (QLabel* l : {lblQuoted, lblWritten, lblNotWritten, lblUnspecified}) l->clear();
    for (QListWidget* l : Lists) l->clear();
    repaint();
    LoadAllReports();
}

bool TfrmSnapshot::eventFilter(QObject* Watched, QEvent* Event) {
    // The double-click is acted on and then still passed to QDialog, not consumed.
    if (Event->type() == QEvent::MouseButtonDblClick) {
        if (Watched == lblQuoted) ZoomSingleReport(0);
        if (Watched == lblWritten) ZoomSingleReport(1);
        if (Watched == lblNotWritten) ZoomSingleReport(2);
        if (Watched == lblUnspecified)
            MessageService().ShowMessage(
                TMsgDlgType::mtInformation,
                "Unspecified Quotes are those that were not marked as either Written or Not Written.  Tessarin added "
                "this field after a large number of quotes had already been saved.  If this is occurring for a more "
                "recent timeframe, the CSR is not setting this field and is therefore making your reporting less "
                "informative\r\rThere is an option in the Agency Profile to require this field be entered when quotes "
                "are saved");
    }
    return QDialog::eventFilter(Watched, Event);
}

void TfrmSnapshot::ZoomSingleReport(int Which) {
    // Does nothing when that total's report is missing.
    if (!FData.Totals[Which]) return;
    FController.ShowOutput(FData.TotalsDrillDown(Which), true);
}

void TfrmSnapshot::ZoomList(int List, int Line) {
    // A line without a drill-down report opens nothing.
    if (auto report = FData.DrillDown(List, Line)) FController.ShowOutput(std::move(report), true);
}
