/*
 * Runs a piece of work on the GUI thread inside the window's own modal loop. RunModal stores the
 * work and calls exec. Showing the window starts a 40 ms single-shot timer, whose slot runs the
 * work, keeps any exception and closes the dialog; RunModal then rethrows that exception. While
 * the work runs, SetPosition pumps events and reject is ignored. The two subclasses differ only in
 * object name and title.
 */
#include "backup/FmRollBackupU.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "backup/MessDlgs.h"

TFmWorkWindow::TFmWorkWindow(const QString& Name, const QString& Caption, QWidget* Parent) : QDialog(Parent) {
    SetDialogStyle();
    setObjectName(Name);
    setWindowTitle(Caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(323, 49);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel behind the bar, in the gradient of the product dialogs.
    FPanel = new TGradientPanel(this);
    FPanel->setObjectName("Panel");
    layout->addWidget(FPanel);
    auto* inner = new QVBoxLayout(FPanel);
    inner->setContentsMargins(12, 12, 12, 12);
    FProgressBar = new QProgressBar(FPanel);
    FProgressBar->setObjectName("ProgressBar");
    FProgressBar->setTextVisible(false);
    // A range of 0 to 0 shows Qt's busy indicator until SetRange gives a real total.
    FProgressBar->setRange(0, 0);
    inner->addWidget(FProgressBar);
    FTimer_Start = new QTimer(this);
    FTimer_Start->setObjectName("Timer_Start");
    FTimer_Start->setInterval(40);
    FTimer_Start->setSingleShot(true);
    connect(FTimer_Start, &QTimer::timeout, this, [this] { Timer_StartTimer(); });
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFmWorkWindow::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

void TFmWorkWindow::SetRange(int Total) {
    FProgressBar->setRange(0, Total);
    FProgressBar->setValue(0);
}

void TFmWorkWindow::SetPosition(int Done) {
    // An unchanged value returns early, so repeated calls do not pump events.
    if (Done == FProgressBar->value()) return;
    FProgressBar->setValue(Done);
    // Events are pumped only while the work runs inside the timer slot, so the bar can repaint.
    // User input stays excluded.
    if (FRunning) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int TFmWorkWindow::Position() const { return FProgressBar->value(); }

int TFmWorkWindow::Max() const { return FProgressBar->maximum(); }

void TFmWorkWindow::RunModal(const std::function<void()>& Work) {
    FWork = Work;
    FWorkDone = false;
    FError = nullptr;
    exec();
    FWork = nullptr;
    // std::exchange clears the stored error before rethrowing, so a later RunModal does not throw
    // it again.
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}

void TFmWorkWindow::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The done flag keeps a second show from running the same work twice.
    if (FWork && !FWorkDone) FTimer_Start->start();
}

void TFmWorkWindow::reject() {
    if (!FRunning) QDialog::reject();
}

void TFmWorkWindow::Timer_StartTimer() {
    FTimer_Start->stop();
    FRunning = true;
    try {
        if (FWork) FWork();
    } catch (...) {
        FError = std::current_exception();  // handed to the caller once the window is closed
    }
    FRunning = false;
    FWorkDone = true;
    done(QDialog::Accepted);
}

TFmRollBackup::TFmRollBackup(QWidget* Parent) : TFmWorkWindow("FmRollBackup", "Backup", Parent) {}

TFmRestoreBackup::TFmRestoreBackup(QWidget* Parent) : TFmWorkWindow("FmRestoreBackup", "Restore Backup", Parent) {}
