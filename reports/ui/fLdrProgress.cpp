#include "reports/ui/fLdrProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/MessageService.h"

int TfrmLdrProgress::ShowDelayMs = 400;

TfrmLdrProgress::TfrmLdrProgress(QWidget* Parent) : QDialog(Parent) {
    setObjectName("frmLdrProgress");
    setWindowTitle("Running Report...");
    // Application-modal: while the run lets the event loop turn, no other window of the
    // program (the one whose report runs, the main window) takes a click.
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    lblTitle = new QLabel("Running the report...", this);
    lblTitle->setObjectName("lblTitle");
    lblTitle->setWordWrap(true);
    lblProgress = new QLabel(this);
    lblProgress->setObjectName("lblProgress");
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    btnStop = new QPushButton("&Stop", this);
    btnStop->setObjectName("btnStop");
    btnStop->setAutoDefault(false);
    layout->addWidget(lblTitle);
    layout->addWidget(pbProgress);
    layout->addWidget(lblProgress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnStop);
    layout->addLayout(buttons);
    connect(btnStop, &QPushButton::clicked, this, [this] {
        RequestStop();
        btnStop->setEnabled(false);
        lblProgress->setText("Stopping...");
    });
    setMinimumWidth(380);
    FStarted.start();
}

void TfrmLdrProgress::SetTitle(const std::string& Text) { lblTitle->setText(QString::fromStdString(Text)); }

void TfrmLdrProgress::SetLabel(const std::string& Text) {
    if (FStop) return;
    FLabel = Text;
    FChanged = true;
}

void TfrmLdrProgress::SetRange(int Total) {
    FMax = Total;
    FPosition = 0;
}

void TfrmLdrProgress::SetPosition(int Done) {
    FPosition = Done;
    if (FStop) return;
    FPercent = ProgressPercent({TLdrProgress::psReading, Done, FMax});
    FChanged = true;
}

void TfrmLdrProgress::ShowProgress() {
    // The line and the bar are drawn when the bar moves by a few percent, reaches its end or
    // the line tells of another stage: a run reports every few hundred records, and drawing
    // the bar for each report would cost more than reading the records.
    constexpr int kStep = 4;
    if (FStop || !FChanged) return;
    FChanged = false;
    std::string stage = FLabel;
    for (char& c : stage)
        if ((c >= '0' && c <= '9') || c == ',') c = '#';
    const bool moved = FPercent == 100 ? FShownPercent != 100 : std::abs(FPercent - FShownPercent) >= kStep;
    if (!moved && stage == FShownStage) return;
    FShownPercent = FPercent;
    FShownStage = std::move(stage);
    lblProgress->setText(QString::fromStdString(FLabel));
    pbProgress->setValue(FPercent);
}

void TfrmLdrProgress::ProcessMessages() {
    if (!isVisible() && FStarted.elapsed() >= ShowDelayMs) show();
    if (isVisible()) ShowProgress();
    // Once the window is up it tells that the program works; the arrow shows that "Stop"
    // can be pressed.
    if (isVisible() && MessageService().IsBusyCursor()) MessageService().SetDefaultCursor();
    Pump();
}

void TfrmLdrProgress::Pump() {
    // Until the window is up, the user's clicks and keys wait (they would reach the window
    // whose report is running); once it is up, it is modal and they may come through.
    QApplication::processEvents(isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void TfrmLdrProgress::closeEvent(QCloseEvent* Event) {
    // The close box stops the run; the window goes when the run has ended.
    RequestStop();
    Event->ignore();
}
