#include "reports/ui/fLdrOutput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include <cerrno>
#include <cstring>

#include "foundation/GenRoutines.h"
#include "platform/FixedFoldersQt.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/MessageService.h"
#include "platform/Process.h"
#include "platform/QtProgram.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/GraphWindow.h"
#include "reports/ui/PrintWindow.h"
#include "reports/ui/fLdrProgress.h"
#include "reports/ui/fLdrQuery.h"

int TfrmLdrOutput::MaxPageHeight = 8000;
int TfrmLdrOutput::ProgressInterval = TLdrReport::kDefaultProgressInterval;
std::function<void(TfrmLdrOutput&)> TfrmLdrOutput::FirstLinesShown;

// While the report runs, its progress goes to a progress window over this window, from
// which the user can stop it. A scope inside another (a run, then its rows) shares the
// outer scope's window.
class TfrmLdrOutput::TRunScope {
public:
    explicit TRunScope(TfrmLdrOutput& Window) : W(Window), FOuter(!Window.FProgress) {
        if (!FOuter) return;
        W.FProgress = std::make_unique<TfrmLdrProgress>(&W);
        const std::string& title = W.FReport->Descriptor.Title;
        W.FProgress->SetTitle(title.empty() ? "Running the report..." : "Running \"" + title + "\"...");
        W.FReport->SetProgress(W.FProgress.get(), ProgressInterval);
    }
    ~TRunScope() {
        if (!FOuter) return;
        W.FReport->SetProgress(nullptr);
        W.FProgress.reset();
        // What the user asked for while the run went on, on the results now complete.
        if (!W.FLater.empty())
            QTimer::singleShot(0, &W, [&Window = W] {
                std::vector<std::function<void()>> later = std::move(Window.FLater);
                Window.FLater.clear();
                for (auto& action : later) action();
            });
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TfrmLdrOutput& W;
    bool FOuter;
};

namespace {

class TBusy {
public:
    TBusy() { MessageService().SetBusyCursor(); }
    ~TBusy() { MessageService().SetDefaultCursor(); }
};

// The page on show. Only the part in view is drawn, when it comes into view: a page of 500
// rows costs the 30 or so the window shows, not a page image 8,000 pixels high. Each part is
// drawn into an image of the kind the whole page used to be drawn into, at the same place, so
// the pixels are the same.
class TPageView : public QWidget {
public:
    TPageView(TLdrReportCanvas& Canvas, const bool& Shown) : FCanvas(Canvas), FShown(Shown) {}

protected:
    void paintEvent(QPaintEvent* Event) override {
        if (!FShown) return;
        QPainter out(this);
        // Drawn at the screen's own pixel density: on a scaled desktop the text is as sharp
        // as the buttons', not a blown-up page.
        const qreal ratio = std::max<qreal>(1.0, out.device()->devicePixelRatioF());
        for (const QRect& r : Event->region()) {
            QImage part(
                QSize(static_cast<int>(std::ceil(r.width() * ratio)), static_cast<int>(std::ceil(r.height() * ratio))),
                QImage::Format_RGB32);
            // Short of memory the part stays as it was; the next paint tries again.
            if (part.isNull()) continue;
            part.setDevicePixelRatio(ratio);
            part.fill(Qt::white);
            {
                QPainter p(&part);
                p.translate(-r.topLeft());
                FCanvas.PaintPart(p, r);
            }
            out.drawImage(r.topLeft(), part);
        }
    }

private:
    TLdrReportCanvas& FCanvas;
    const bool& FShown;
};

// The programs an export starts are reaped once they end, so none lingers as a zombie while
// the report writer runs on.
void ReapWhenEnded() {
    static QPointer<QTimer> timer;
    if (timer) return;
    timer = new QTimer(qApp);
    timer->setInterval(500);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (ReapStartedProcesses() == 0 && timer) timer->deleteLater();
    });
    timer->start();
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text) {
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    return b;
}

}  // namespace

TfrmLdrOutput::TfrmLdrOutput(TReportController& Controller, std::unique_ptr<TLdrReport> Report, bool Immediate,
                             QWidget* Parent)
    : QWidget(Parent, Qt::Window), FController(Controller), FReport(std::move(Report)), FImmediate(Immediate) {
    setObjectName("frmLdrOutput");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Lookup Results");
    auto* layout = new QVBoxLayout(this);
    sbReport = new QScrollArea(this);
    sbReport->setObjectName("sbReport");
    sbReport->setBackgroundRole(QPalette::Base);
    imgReport = new TPageView(FCanvas, FPageShown);
    imgReport->setObjectName("imgReport");
    imgReport->setMouseTracking(true);
    imgReport->installEventFilter(this);
    sbReport->setWidget(imgReport);
    sbReport->viewport()->installEventFilter(this);
    sbReport->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(sbReport, 1);

    auto* hint = new QLabel(
        "Double click within the Report for more detail.  You can also double click the Fields/Values to quickly "
        "change them",
        this);
    hint->setObjectName("lblHint");
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* bar = new QHBoxLayout;
    btnConfigure = Button(this, "btnConfigure", "Customize...");
    btnColumns = Button(this, "btnColumns", "Columns");
    btnGraph = Button(this, "btnGraph", "Graph");
    btnGraph->setToolTip("Show the group totals as a bar graph");
    btnGraph->hide();
    xpBitBtn1 = Button(this, "xpBitBtn1", "Export");
    brnPrint = Button(this, "brnPrint", "Print");
    btnSave = Button(this, "btnSave", "Save Lookup");
    lblSort = new QLabel("Sort by", this);
    lblSort->setObjectName("lblSort");
    lstSort = new QComboBox(this);
    lstSort->setObjectName("lstSort");
    lblSort->hide();
    lstSort->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{btnConfigure, btnColumns, btnGraph, lblSort, lstSort})
        bar->addWidget(w);
    bar->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{xpBitBtn1, brnPrint, btnSave}) bar->addWidget(w);
    layout->addLayout(bar);
    connect(btnSave, &QPushButton::clicked, this, &TfrmLdrOutput::btnSaveClick);
    connect(brnPrint, &QPushButton::clicked, this, &TfrmLdrOutput::brnPrintClick);
    connect(xpBitBtn1, &QPushButton::clicked, this, &TfrmLdrOutput::xpBitBtn1Click);
    connect(btnColumns, &QPushButton::clicked, this, &TfrmLdrOutput::btnColumnsClick);
    connect(btnConfigure, &QPushButton::clicked, this, &TfrmLdrOutput::btnConfigureClick);
    connect(btnGraph, &QPushButton::clicked, this, &TfrmLdrOutput::btnGraphClick);
    connect(lstSort, qOverload<int>(&QComboBox::activated), this, &TfrmLdrOutput::lstSortClick);

    PlaceOnScreen(*this, QSize(760, 570));
}

TfrmLdrOutput::~TfrmLdrOutput() { FController.OutputClosed(this); }

void TfrmLdrOutput::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!FStarted) Start();
}

void TfrmLdrOutput::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FController.OutputActivated(this);
    QWidget::changeEvent(Event);
}

void TfrmLdrOutput::Start() {
    FStarted = true;
    FController.OutputActivated(this);
    FillSortList();
    if (FImmediate || !FReport->QueryItems().empty()) {
        RefreshResults();
    } else if (FController.EditQuery(*FReport)) {
        RefreshResults();
    } else {
        RenderPage(1);
    }
    FChanged = false;
    UpdateCaption();
}

void TfrmLdrOutput::FillSortList() {
    FSortFields.clear();
    FReport->ListSortFields(FSortFields);
    lstSort->clear();
    for (TLdrField* f : FSortFields) lstSort->addItem(QString::fromStdString(f->Title));
    TLdrField* pick = FReport->SortField() ? FReport->SortField() : FReport->GetDefaultSortField();
    int index = FSortFields.empty() ? -1 : 0;
    for (size_t i = 0; i < FSortFields.size(); ++i)
        if (FSortFields[i] == pick) index = static_cast<int>(i);
    lstSort->setCurrentIndex(index);
}

bool TfrmLdrOutput::Execute() {
    FReport->OutputCategories().DisableAllButRequired();
    if (FReport->Execute()) return true;
    // A stop is the user's own choice: the page says so, no error box.
    if (!FReport->Stopped()) ShowError(FReport->LastError());
    return false;
}

bool TfrmLdrOutput::RefreshResults() {
    TBusy busy;
    TRunScope run(*this);
    // While the whole run goes on, the page shows the first lines; the progress window is
    // modal, so paging, sorting, printing and exporting wait for the whole results.
    const bool first = ShowFirstLines();
    bool ok = Execute();
    if (ok) {
        RenderPage(1);
        ok = !FReport->Stopped();
    } else if (FReport->Stopped()) {
        ShowStopped();
    } else if (first) {
        // The run failed: its first lines are no report.
        FCanvas.SetReport(*FReport);
        FPageShown = false;
        FPageSize = QSize();
        imgReport->update();
    }
    FFirstLinesShown = false;
    FChanged = true;
    UpdateCaption();
    return ok;
}

bool TfrmLdrOutput::ShowFirstLines() {
    if (FReport->SummaryMode) return false;
    const int sort = lstSort->currentIndex();
    if (sort >= 0 && sort < static_cast<int>(FSortFields.size()))
        FReport->SetSortFields(FSortFields[sort], FReport->SecondSortField());
    std::unique_ptr<TLdrReport> first = FController.CloneReport(*FReport);
    first->Descriptor = FReport->Descriptor;
    first->KeptValues = FReport->KeptValues;
    first->SetClock([this] { return FReport->Today(); });
    first->OutputCategories().DisableAllButRequired();
    // More lines than the tallest page holds: the page is the whole report's first.
    const int lineHeight = QFontMetrics(font()).height() + 2;
    if (!first->ExecuteFirstLines(static_cast<size_t>(MaxPageHeight / lineHeight + 1))) return false;
    FCanvas.SetReport(*first);
    FCanvas.SummaryLines = {"Number of matching records: still counting..."};
    btnGraph->setVisible(false);
    DrawPage(1, MaxPageHeight);
    // The page keeps its lines; their run's memory goes before the whole run's comes.
    FCanvas.KeepOwnRows();
    first.reset();
    FFirstLinesShown = true;
    imgReport->repaint();
    if (FirstLinesShown) FirstLinesShown(*this);
    return true;
}

void TfrmLdrOutput::ShowError(const std::string& Text) {
    // The run is over: its progress window does not stay up behind the box.
    if (FProgress) FProgress->hide();
    MessageService().ShowMessage(TMsgDlgType::mtError, Text);
}

void TfrmLdrOutput::ShowStopped() {
    FCanvas.SetReport(*FReport);
    btnGraph->setVisible(false);
    const int textHeight = QFontMetrics(font()).height();
    FBitmapHeight = (static_cast<int>(FReport->QueryItems().size()) + 12) * (textHeight + 2);
    DrawPage(1, FBitmapHeight);
}

bool TfrmLdrOutput::RunReport() {
    TBusy busy;
    FReport->ClearResults(true);
    FPageSize = QSize();
    FPageShown = false;
    imgReport->update();
    return RefreshResults();
}

void TfrmLdrOutput::RenderPage(int Page) {
    TBusy busy;
    TRunScope run(*this);
    sbReport->verticalScrollBar()->setValue(0);
    const int sort = lstSort->currentIndex();
    if (sort >= 0 && sort < static_cast<int>(FSortFields.size()))
        FReport->SetSortFields(FSortFields[sort], FReport->SecondSortField());
    if (!FReport->BuildResults()) {
        if (FReport->Stopped()) {
            ShowStopped();
            UpdateCaption();
            return;
        }
        ShowError(FReport->LastError());
    }
    FCanvas.SetReport(*FReport);
    const int textHeight = QFontMetrics(font()).height();
    const long long wanted =
        (static_cast<long long>(FReport->Rows().size()) + static_cast<long long>(FReport->SummaryLines().size()) + 10) *
        (textHeight + 2);
    FBitmapHeight = static_cast<int>(std::min<long long>(wanted, MaxPageHeight));
    DrawPage(Page, FBitmapHeight);
    btnGraph->setVisible(!FReport->GroupTotals().empty());
    UpdateCaption();
}

void TfrmLdrOutput::DrawPage(int Page, int Height, bool KeepScroll) {
    const int vertical = sbReport->verticalScrollBar()->value();
    const int horizontal = sbReport->horizontalScrollBar()->value();
    const int available = std::max(300, sbReport->viewport()->width() - 48);
    // The page is as wide as its columns need: wider than the window, it scrolls sideways.
    FCanvas.Printing = false;
    FCanvas.PageWidth = available;
    FCanvas.PageHeight = Height;
    // Text is measured on an image like the ones the page is drawn into.
    const int width = FCanvas.RequiredWidth(Page, font(), &FProbe);
    // Rows, regions and the height reached now; the pixels when the page comes into view.
    FCanvas.LayOutPage(Page, font(), &FProbe);
    const int lineHeight = FCanvas.LineHeight();
    FPage = Page;
    FBitmapHeight = Height;
    // A full page keeps its height (a few blank lines at the foot); a shorter one ends at
    // the height reached.
    const int reached = std::min(Height, std::max(1, FCanvas.Y()));
    FPageSize = QSize(width, Height - reached > 4 * lineHeight ? reached : Height);
    FPageShown = true;
    imgReport->resize(FPageSize);
    imgReport->update();
    sbReport->verticalScrollBar()->setValue(KeepScroll ? vertical : 0);
    sbReport->horizontalScrollBar()->setValue(KeepScroll ? horizontal : 0);
}

void TfrmLdrOutput::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // The page is laid out again for the new width; the results stay as they are.
    if (FStarted && !FProgress && FBitmapHeight > 0 && !FPageSize.isEmpty()) DrawPage(FPage, FBitmapHeight, true);
}

void TfrmLdrOutput::UpdateCaption() {
    std::string caption = "Lookup Results";
    const TStoredReportInfo& d = FReport->Descriptor;
    if (d.QueryID == 0 || FChanged) {
        caption += " -> Custom Report";
    } else {
        if (!d.SubCategoryTitle.empty()) caption += " -> " + d.SubCategoryTitle;
        caption += " -> " + d.Title;
    }
    caption += FReport->SummaryMode ? " -> Summary" : " -> Details";
    if (FReport->Stopped()) caption += " -> Stopped";
    setWindowTitle(QString::fromStdString(caption));
}

void TfrmLdrOutput::HandleClick(int X, int Y) {
    if (Later([this, X, Y] { HandleClick(X, Y); })) return;
    const TLdrReportRegion* r = FCanvas.RegionAt(X, Y);
    if (!r) return;
    if (r->Kind == rkPageLink) {
        DrawPage(r->Value, FBitmapHeight);
    } else if (r->Kind == rkColumnHeader) {
        const int index = lstSort->findText(QString::fromStdString(r->Text), Qt::MatchFixedString);
        if (index >= 0) {
            lstSort->setCurrentIndex(index);
            RenderPage(1);
        }
    }
}

void TfrmLdrOutput::DrillDown(int X, int Y) {
    if (Later([this, X, Y] { DrillDown(X, Y); })) return;
    const TLdrReportRegion* found = FCanvas.RegionAt(X, Y);
    if (!found) return;
    const TLdrReportRegion r = *found;
    if (r.Kind == rkQueryItem) {
        if (r.Value < 0 || r.Value >= static_cast<int>(FReport->QueryItems().size())) return;
        TfrmLdrQueryItem editor(FReport->PickLists(), this);
        const auto result = editor.Execute(*FReport->QueryItems()[r.Value], true);
        if (result == TfrmLdrQueryItem::irCancel) return;
        if (result == TfrmLdrQueryItem::irRemove) FReport->DeleteQueryItem(r.Value);
        FChanged = true;
        RunReport();
    } else if (r.Kind == rkResultRow) {
        if (FReport->SummaryMode) {
            FController.ShowOutput(FController.DrillDownReport(*FReport, r.Text, r.AllGroups), true);
        } else {
            FController.OpenQuote(r.Value);
        }
    }
}

bool TfrmLdrOutput::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == sbReport->viewport() && Event->type() == QEvent::Wheel) {
        // Shift turns the wheel sideways, across a page wider than the window.
        auto* wheel = static_cast<QWheelEvent*>(Event);
        if (wheel->modifiers() & Qt::ShiftModifier) {
            const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
            QScrollBar* bar = sbReport->horizontalScrollBar();
            const int lines = 2 * QApplication::wheelScrollLines() * delta / 120;
            bar->setValue(bar->value() - lines * bar->singleStep());
            return true;
        }
    }
    if (Watched == imgReport) {
        if (Event->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(Event);
            if (m->button() == Qt::LeftButton) HandleClick(m->position().toPoint().x(), m->position().toPoint().y());
        } else if (Event->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(Event);
            DrillDown(m->position().toPoint().x(), m->position().toPoint().y());
            return true;
        } else if (Event->type() == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(Event);
            const QPoint p = m->position().toPoint();
            imgReport->setCursor(FCanvas.RegionAt(p.x(), p.y()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfrmLdrOutput::closeEvent(QCloseEvent* Event) {
    // Closing the window while its report runs stops the run; the window stays.
    if (FProgress) {
        FProgress->RequestStop();
        Event->ignore();
        return;
    }
    if (FReport->Descriptor.QueryID == 0 || FChanged) {
        // With several results windows closing at once, each question says which report
        // it is about, over that report's window.
        if (isMinimized()) showNormal();
        if (!isActiveWindow()) {
            raise();
            activateWindow();
        }
        if (MessageService().AskYesNo("Would you like to save this report?\n\n" + ReportName())) {
            if (!FController.MemorizeReport(*FReport)) {
                Event->ignore();
                return;
            }
        } else if (FReport->Descriptor.QueryID == 0 && FController.TreesChanged) {
            FController.TreesChanged(FReport->Descriptor, true, FReport.get());
        }
    }
    Event->accept();
}

std::string TfrmLdrOutput::ReportName() const {
    std::string name = FReport->Descriptor.Title;
    if (name.empty())
        for (const auto& item : FReport->QueryItems()) name += (name.empty() ? "" : ", ") + item->GetDisplayText();
    if (name.empty()) name = "New Report";
    return name + (FReport->SummaryMode ? " (Summary)" : " (Details)");
}

void TfrmLdrOutput::btnSaveClick() {
    if (Later([this] { btnSaveClick(); })) return;
    const bool toUser = FReport->SaveToUser;
    if (!FController.MemorizeReport(*FReport)) return;
    if (toUser)
        MessageService().ShowMessage(TMsgDlgType::mtInformation,
                                     "The Report was saved in 'Your Reports' on the Main Report Screen");
    FChanged = false;
    UpdateCaption();
}

bool TfrmLdrOutput::PrintTo(QPagedPaintDevice& Device) {
    TLdrReportCanvas canvas;
    canvas.SetReport(*FReport);
    canvas.Printing = true;
    QFont text = font();
    // No ligatures on paper: the printed file's text reads as the report's ("ff", not one
    // glyph), so it can be searched and copied.
    text.setStyleStrategy(QFont::PreferNoShaping);
    // Nothing printed is cut: columns wider than the page turn it to landscape, and when
    // they are wider still the whole page is drawn smaller until every column fits.
    canvas.PageWidth = Device.width();
    const int natural = canvas.NaturalWidth(text, &Device);
    auto share = [&] { return static_cast<int>(std::lround(Device.width() * 0.9)); };
    if (natural > share() && Device.pageLayout().orientation() == QPageLayout::Portrait)
        Device.setPageOrientation(QPageLayout::Landscape);
    double scale = 1.0;
    if (natural > share()) scale = static_cast<double>(share()) / natural;
    QPainter painter;
    if (!painter.begin(&Device)) return false;
    painter.setFont(text);
    if (scale < 1.0) painter.scale(scale, scale);
    // Every page is headed by the report's name and the day it was printed, and footed by its
    // number: two lines above the report and two below it.
    const QFontMetrics metrics(text, &Device);
    const int line = metrics.height();
    painter.translate(0, 2 * line);
    canvas.SetCanvas(&painter, &Device);
    canvas.PageHeight = static_cast<int>(Device.height() / scale) - 4 * line;
    canvas.PageWidth = static_cast<int>(std::ceil(Device.width() / scale));
    const QString title = QString::fromStdString(ReportName());
    const QString printed = QString::fromStdString("Printed " + DateToStr(FReport->Today()));
    const int pages = canvas.PrintedPageCount();
    canvas.PrintedPageFrame = [&](QPainter& Painter, int Page) {
        const int margin = static_cast<int>(std::lround(canvas.PageWidth * 0.05));
        const int width = std::max(1, canvas.PageWidth - 2 * margin);
        QFont bold = text;
        bold.setBold(true);
        Painter.setPen(Qt::black);
        Painter.setFont(text);
        Painter.drawText(QRect(margin, -2 * line, width, line), Qt::AlignRight | Qt::AlignVCenter, printed);
        Painter.setFont(bold);
        const int room = std::max(1, width - metrics.horizontalAdvance(printed) - line);
        Painter.drawText(QRect(margin, -2 * line, room, line), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(bold, &Device).elidedText(title, Qt::ElideRight, room));
        Painter.fillRect(QRect(margin, -line + line / 4, width, 1), Qt::black);
        Painter.setFont(text);
        Painter.drawText(QRect(margin, canvas.PageHeight + line, width, line), Qt::AlignHCenter | Qt::AlignVCenter,
                         QString("Page %1 of %2").arg(Page).arg(pages));
    };
    canvas.ShowPage(1);
    canvas.ReleaseCanvas();
    return painter.end();
}

void TfrmLdrOutput::brnPrintClick() {
    if (Later([this] { brnPrintClick(); })) return;
    // Printed to a file, the report goes where its export would, named after the report.
    std::string name;
    for (char c : ReportName())
        if (c != '"') name += c;
    PrintReport(
        [this](QPagedPaintDevice& Printer) {
            TBusy busy;
            return PrintTo(Printer);
        },
        ReportName(), ProposedExportName(name, ".pdf"), this);
}

std::string TfrmLdrOutput::ProposedExportName(const std::string& Title, const std::string& Extension) {
    const std::string docs = UserDocumentsFolder();
    if (docs.empty()) return {};
    // A fresh account has no documents folder yet; the export would have nowhere to go.
    if (!ForceDirectories(docs)) return {};
    std::string title;
    for (char c : Title)
        if (c != '/' && c != '\\') title += c;
    return IncludeTrailingPathDelimiter(docs) + "Lookup " + title + Extension;
}

bool TfrmLdrOutput::ExportTo(const std::string& FileName, int Choice) {
    if (FReport->Rows().empty()) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "There is no content to save for this report");
        return false;
    }
    std::string name;
    for (char c : FileName)
        if (c != '"') name += c;
    name = Trim(name);
    if (FileExists(name) && !MessageService().AskYesNo(name + " already exists.\n\nDo you want to replace it?"))
        return false;
    std::string error;
    TLdrReportCanvas canvas;
    canvas.SetReport(*FReport);
    if (!canvas.SaveToTextFile(name, &error)) {
        MessageService().ShowMessage(TMsgDlgType::mtError, error);
        return false;
    }
    TProcessResult started;
    started.started = true;
    if (Choice == 0) {
        // The spreadsheet program of the desktop, else whatever opens text files.
        started = StartProcess("localc", {name});
        if (!started.started) started = OpenDocument(name);
    } else if (Choice == 1) {
        started = OpenDocument(name);
    }
    if (started.started && Choice != 2) ReapWhenEnded();
    // Nothing opens a file only saved: the user learns where it went.
    if (Choice == 2) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation,
                                     "The report was saved to " + LexicallyNormalPath(AbsolutePath(name)));
    }
    if (!started.started)
        MessageService().ShowMessage(TMsgDlgType::mtWarning,
                                     "The report was saved to " + name + " but could not be opened: " + started.error);
    return true;
}

void TfrmLdrOutput::xpBitBtn1Click() {
    if (Later([this] { xpBitBtn1Click(); })) return;
    if (FReport->Rows().empty()) {
        MessageService().ShowMessage(TMsgDlgType::mtInformation, "There is no content to save for this report");
        return;
    }
    const std::string proposal = ProposedExportName(FReport->Descriptor.Title);
    if (proposal.empty()) {
        const int error = errno;
        MessageService().ShowMessage(TMsgDlgType::mtError,
                                     "Could not determine My Documents path: " + UserDocumentsFolder() +
                                         " could not be created (" + std::strerror(error) + ")");
        return;
    }
    TfrmExportOptions dialog(proposal, this);
    if (dialog.exec() != QDialog::Accepted || dialog.Choice() < 0) return;
    ExportTo(dialog.FileName(), dialog.Choice());
}

void TfrmLdrOutput::btnColumnsClick() {
    if (Later([this] { btnColumnsClick(); })) return;
    if (FController.ChooseColumns(*FReport)) RenderPage(1);
}

void TfrmLdrOutput::btnConfigureClick() {
    if (Later([this] { btnConfigureClick(); })) return;
    if (!FController.EditQuery(*FReport)) return;
    FChanged = true;
    RunReport();
}

void TfrmLdrOutput::btnGraphClick() {
    if (Later([this] { btnGraphClick(); })) return;
    ShowGraph(FController, *FReport, this);
}

void TfrmLdrOutput::lstSortClick() {
    if (Later([this] { lstSortClick(); })) return;
    RenderPage(1);
}

bool TfrmLdrOutput::Later(std::function<void()> Action) {
    if (!FProgress) return false;
    FLater.push_back(std::move(Action));
    return true;
}

// ---------------------------------------------------------------- export window

TfrmExportOptions::TfrmExportOptions(const std::string& FileName, QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmExportOptions");
    setWindowTitle("Export Report Results");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("Provide a Filename and select a destination for your Report results", this);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    edtFileName = new QLineEdit(QString::fromStdString(FileName), this);
    edtFileName->setObjectName("edtFileName");
    edtFileName->setMinimumWidth(360);
    auto* browse = Button(this, "btnBrowse", "...");
    row->addWidget(edtFileName, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* excel = Button(this, "btnExcel", "Open with Excel");
    auto* notepad = Button(this, "btnNotepad", "Open with Notepad");
    auto* save = Button(this, "btnSaveFile", "  Save to File  ");
    for (QPushButton* b : {excel, notepad, save}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Replacing a file is asked once, when the report is written.
        QFileDialog dialog(this, "Export Report Results", edtFileName->text(), "Text Documents (*.txt)");
        dialog.setObjectName("dlgExportFile");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        ShowFileColumnsWhole(dialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edtFileName->setText(dialog.selectedFiles().first());
    });
    connect(excel, &QPushButton::clicked, this, [this] { Choose(0); });
    connect(notepad, &QPushButton::clicked, this, [this] { Choose(1); });
    connect(save, &QPushButton::clicked, this, [this] { Choose(2); });
}

std::string TfrmExportOptions::FileName() const { return edtFileName->text().trimmed().toStdString(); }

void TfrmExportOptions::Choose(int Choice) {
    if (FileName().empty()) return;
    FChoice = Choice;
    accept();
}
