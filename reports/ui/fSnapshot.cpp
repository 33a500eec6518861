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

const int kSubCategory[TLdrSnapshotData::slCount] = {4, 5, 6, 7, 8};

TLdrField* QuoteField(TLdrReport& Report, const std::string& Name) {
    TLdrTable* t = Report.FindTable("", "Quote");
    return t ? t->FindField(Name) : nullptr;
}

void SetEqualItem(TLdrReport& Report, TLdrField* Field, const std::string* Value) {
    for (int i = static_cast<int>(Report.QueryItems().size()) - 1; i >= 0; --i)
        if (Report.QueryItems()[i]->Field == Field) Report.DeleteQueryItem(i);
    if (!Field || !Value) return;
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = Field;
    item->Condition = lcEqual;
    item->Params = {*Value};
    Report.AddQueryItem(std::move(item));
}

// The widest count among a list's lines.
QString WidestFigure(const QAbstractItemModel* Model, const QFontMetrics& M) {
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
        return QSize(1, QStyledItemDelegate::sizeHint(Option, Index).height());
    }
};

}  // namespace

TSnapshotLineLayout SnapshotLineLayout(const QRect& Line, const QFontMetrics& M, const QString& WidestFigure) {
    const int countWidth = std::max(Line.width() * 15 / 100, M.horizontalAdvance(WidestFigure));
    TSnapshotLineLayout l;
    l.Count = QRect(Line.right() - 4 - countWidth + 1, Line.top(), countWidth, Line.height());
    l.Title = QRect(Line.left() + 4, Line.top(), std::max(0, l.Count.left() - 8 - Line.left() - 4), Line.height());
    return l;
}

int SnapshotListMinimumWidth(const QFontMetrics& M) {
    // Room for a short title and a seven-digit figure, with the margins, the frame and a
    // vertical scroll bar.
    return M.horizontalAdvance(QStringLiteral("Personal Auto")) + M.horizontalAdvance(QStringLiteral("9999999")) + 16 +
           4 + 2 * 2 + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// ---------------------------------------------------------------- loading

TLdrSnapshotData::TLdrSnapshotData(TReportController& Controller) : FController(Controller) {}

void TLdrSnapshotData::AddDateFilter(TLdrReport& Report) const {
    SetEqualItem(Report, QuoteField(Report, "SAVEDATE"), &DateTitle);
}

void TLdrSnapshotData::AddStatusFilter(TLdrReport& Report) const {
    TLdrField* field = QuoteField(Report, "MK_WRITTEN");
    if (StatusTitle == "Written") {
        const std::string yes = "Yes";
        SetEqualItem(Report, field, &yes);
    } else if (StatusTitle == "Not Written") {
        const std::string no = "No";
        SetEqualItem(Report, field, &no);
    } else {
        SetEqualItem(Report, field, nullptr);
    }
}

std::unique_ptr<TLdrReport> TLdrSnapshotData::Load(const TStoredReportInfo& Info) {
    auto report = FController.NewReport(Info);
    if (!FController.StoredReportsOf(Info).LoadQuery(Info, *report)) return nullptr;
    return report;
}

bool TLdrSnapshotData::Execute(TLdrReport& Report, std::string& Error) {
    Report.OutputCategories().DisableAllButRequired();
    Report.SetProgress(Progress, ProgressInterval);
    if (Report.Execute()) return true;
    Report.SetProgress(nullptr);
    return Failed(Report, Error);
}

bool TLdrSnapshotData::Build(TLdrReport& Report, std::string& Error) {
    const bool ok = Report.BuildResults();
    Report.SetProgress(nullptr);
    return ok || Failed(Report, Error);
}

bool TLdrSnapshotData::Failed(TLdrReport& Report, std::string& Error) {
    if (Report.Stopped()) {
        Stopped = true;
        return false;
    }
    if (Error.empty()) Error = Report.Descriptor.Title + ": " + Report.LastError();
    return false;
}

void TLdrSnapshotData::Clear() {
    for (int i = 0; i < 3; ++i) {
        Counts[i] = 0;
        Totals[i].reset();
    }
    for (int l = 0; l < slCount; ++l) {
        Lines[l].clear();
        Reports[l].clear();
    }
}

std::string TLdrSnapshotData::LoadAll() {
    std::string error;
    Stopped = false;
    // The reports read the same tables: each table is read through once for all of them.
    // A report that only counts the records of one table waits: once every report has run,
    // those counts are made in one read of the table, and then their figures are taken.
    TLdrSharedReads shared;
    TLdrSharedReads::TScope sharing(shared);
    shared.DeferCounts(true);
    // A report whose count waits, and what takes its figures once they are made (false:
    // they could not be).
    struct TWaiting {
        TLdrReport* Report;
        std::function<void(bool)> Take;
    };
    std::vector<TWaiting> waiting;
    auto run = [&](TLdrReport& Report, std::function<void(bool)> Take) {
        const size_t counts = shared.Deferred();
        if (!Execute(Report, error))
            Take(false);
        else if (shared.Deferred() > counts)
            waiting.push_back({&Report, std::move(Take)});
        else
            Take(Build(Report, error));  // what it holds goes before the next report runs
    };
    // The breakdowns' lines by report, put in the reports' order at the end.
    std::map<const TLdrReport*, std::string> countLines;
    TStoredReports& file = FController.StoredReports(rkSnapshot);
    auto first = [&](int Sub) -> std::unique_ptr<TLdrReport> {
        auto list = file.ListReports(4, Sub);
        if (list.empty()) return nullptr;
        if (Status) Status("Loading Report \"" + list[0].Title + "\"");
        return Load(list[0]);
    };
    if (ReloadTotals) {
        for (int i = 0; i < 3 && !Stopped; ++i) {
            Counts[i] = 0;
            Totals[i] = first(i + 1);
            if (!Totals[i]) continue;
            TLdrReport& report = *Totals[i];
            AddDateFilter(report);
            report.CountOnly = true;  // the label shows the count alone
            run(report, [this, i, &report](bool Ok) {
                if (Ok) Counts[i] = report.MatchCount();
                report.CountOnly = false;
                report.ClearResults(true);
            });
        }
    }
    for (int l = 0; l < slCount; ++l) {
        Lines[l].clear();
        Reports[l].clear();
    }
    for (int l = slLOB; l <= slCarrier && !Stopped; ++l) {
        auto loaded = first(kSubCategory[l]);
        if (!loaded) continue;
        TLdrReport& report = *loaded;
        // Its lines are kept; a drill-down runs a copy of the report for its group.
        Reports[l].push_back(std::move(loaded));
        AddDateFilter(report);
        AddStatusFilter(report);
        TLdrField* sort = report.SortField() ? report.SortField() : report.GetDefaultSortField();
        const bool was = sort ? sort->TotalOnReport : false;
        if (sort) sort->TotalOnReport = true;
        run(report, [this, l, &report, sort, was](bool Ok) {
            if (Ok) Lines[l] = report.GroupTotals();
            if (sort) sort->TotalOnReport = was;
            report.ClearResults(true);
        });
    }
    for (int l = slAuto; l <= slHome && !Stopped; ++l) {
        for (const TStoredReportInfo& info : file.ListReports(4, kSubCategory[l])) {
            if (Stopped) break;
            if (Status) Status("Loading Report \"" + info.Title + "\"");
            auto loaded = Load(info);
            if (!loaded) continue;
            TLdrReport& report = *loaded;
            // Kept with its line once its count is made; a report that fails has neither.
            Reports[l].push_back(std::move(loaded));
            AddDateFilter(report);
            AddStatusFilter(report);
            report.CountOnly = true;  // the line shows the count alone
            run(report, [this, l, &report, &countLines, title = info.Title](bool Ok) {
                const int count = report.MatchCount();
                report.CountOnly = false;
                report.ClearResults(true);
                if (Ok)
                    countLines[&report] = title + "\t" + std::to_string(count);
                else
                    std::erase_if(Reports[l], [&report](const auto& r) { return r.get() == &report; });
            });
        }
    }
    bool counted = true;
    if (!Stopped && !waiting.empty()) {
        try {
            shared.CountDeferred();
        } catch (const TLdrStopSignal&) {
            Stopped = true;
        } catch (const std::exception& e) {
            // The counts that waited are not there: their reports failed, as one that cannot
            // read its table does; the others keep their figures.
            counted = false;
            if (error.empty()) error = waiting.front().Report->Descriptor.Title + ": " + e.what();
        }
    }
    shared.DeferCounts(false);
    for (const TWaiting& w : waiting) {
        if (Stopped || !counted) {
            w.Report->SetProgress(nullptr);
            if (!Stopped) w.Take(false);
        } else {
            w.Take(Build(*w.Report, error));
        }
    }
    for (int l = slAuto; l <= slHome && !Stopped; ++l)
        for (const auto& r : Reports[l]) Lines[l].push_back(countLines[r.get()]);
    if (Status) Status("");
    if (Stopped) {
        // Half a snapshot would pass for a whole one: drop it all, totals included.
        Clear();
        ReloadTotals = true;
        return {};
    }
    ReloadTotals = false;
    return error;
}

std::unique_ptr<TLdrReport> TLdrSnapshotData::DrillDown(int List, int Line) {
    if (List < 0 || List >= slCount || Line < 0 || Line >= static_cast<int>(Lines[List].size())) return nullptr;
    if (List <= slCarrier) {
        if (Reports[List].empty()) return nullptr;
        auto clone = FController.CloneReport(*Reports[List][0]);
        const std::string& line = Lines[List][Line];
        clone->SetSortFieldGroup(line.substr(0, line.find('\t')));
        clone->SummaryMode = false;
        // The shipped snapshot file changes only in maintenance mode.
        clone->SaveToUser = !FController.MaintenanceMode;
        return clone;
    }
    auto clone = FController.CloneReport(*Reports[List][Line]);
    clone->SummaryMode = false;
    clone->SaveToUser = true;
    return clone;
}

std::unique_ptr<TLdrReport> TLdrSnapshotData::TotalsDrillDown(int Which) {
    if (Which < 0 || Which > 2 || !Totals[Which]) return nullptr;
    auto clone = FController.CloneReport(*Totals[Which]);
    clone->SummaryMode = false;
    clone->SaveToUser = !FController.MaintenanceMode;
    return clone;
}

// ---------------------------------------------------------------- window

TfrmSnapshot::TfrmSnapshot(TReportController& Controller, const std::string& DateTitle, const std::string& StatusTitle,
                           QWidget* Parent)
    : QDialog(Parent, Qt::Window), FController(Controller), FData(Controller) {
    setObjectName("frmSnapshot");
    setWindowTitle("State of the Agency Report");
    setAttribute(Qt::WA_DeleteOnClose);
    FData.DateTitle = DateTitle.empty() ? "This Month" : DateTitle;
    FData.StatusTitle = StatusTitle.empty() ? "All Quotes" : StatusTitle;
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* totals = new QGridLayout;
    QFont bold = font();
    bold.setBold(true);
    const char* names[] = {"Quoted", "Written", "Not Written", "Unspecified"};
    const char* objects[] = {"lblQuoted", "lblWritten", "lblNotWritten", "lblUnspecified"};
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
    totals->setRowStretch(4, 1);
    body->addLayout(totals);
    auto* grid = new QGridLayout;
    const char* listNames[] = {"lstLOB", "lstCSR", "lstCarrier", "lstAuto", "lstHome"};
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
    connect(lstDate, &QComboBox::currentTextChanged, this, [this] { FData.ReloadTotals = true; });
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
    FData.DateTitle = lstDate->currentText().toStdString();
    FData.StatusTitle = lstStatus->currentText().toStdString();
    const char* titles[] = {"Line of Business ", "CSR ", "Carrier ", "Personal Auto Breakdown ",
                            "Homeowners Breakdown "};
    for (int l = 0; l < TLdrSnapshotData::slCount; ++l)
        FListTitles[l]->setText(QString::fromStdString(titles[l] + ("(" + FData.StatusTitle + ")")));
    const bool totals = FData.ReloadTotals;
    std::string error;
    {
        TfrmLdrProgress progress(this);
        progress.setWindowTitle("Loading the State of the Agency Report...");
        FProgress = &progress;
        FData.Progress = &progress;
        const auto status = FData.Status;
        FData.Status = [&progress, status](const std::string& Text) {
            if (!Text.empty()) progress.SetTitle(Text);
            if (status) status(Text);
        };
        error = FData.LoadAll();
        FData.Status = status;
        FData.Progress = nullptr;
        FProgress = nullptr;
    }
    if (FData.Stopped) {
        for (QLabel* l : {lblQuoted, lblWritten, lblNotWritten, lblUnspecified}) l->setText("TBD");
        for (QListWidget* l : Lists) l->clear();
        FStatusBar->showMessage("The snapshot was stopped before it finished: press Run! to load it again");
        MessageService().SetDefaultCursor();
        return;
    }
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
    if (FData.ReloadTotals)
        for (QLabel* l : {lblQuoted, lblWritten, lblNotWritten, lblUnspecified}) l->clear();
    for (QListWidget* l : Lists) l->clear();
    repaint();
    LoadAllReports();
}

bool TfrmSnapshot::eventFilter(QObject* Watched, QEvent* Event) {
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
    if (!FData.Totals[Which]) return;
    FController.ShowOutput(FData.TotalsDrillDown(Which), true);
}

void TfrmSnapshot::ZoomList(int List, int Line) {
    if (auto report = FData.DrillDown(List, Line)) FController.ShowOutput(std::move(report), true);
}
