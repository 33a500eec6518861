/*
 * Builds the progress dialogs that both steps drive through IProgressWindow. Each dialog has a
 * fixed width and holds an icon, two fixed notes, a bar, a status label, an optional elapsed-time
 * label and a Quit button. Quit and a close from the window manager only set FQuit; the step reads
 * CancelRequested and closes the form itself with CloseWindow. The end summary goes through
 * ShowTimedSummary, which closes itself after a countdown, so a run nobody watches still finishes.
 */
#include "conversion/FmProgressU.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/MessageService.h"

TFmProgressBase::TFmProgressBase(const QString& Caption, bool WithElapsed, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(Caption);
    setFixedWidth(360);
    auto* panel = new QWidget(this);
    panel->setObjectName("PnlProgress");
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        "#PnlProgress { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #ffffff, stop:1 #c9dcf5); }");
    auto* outer = new QVBoxLayout(this);
    // With zero margins the gradient panel fills the whole dialog.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto* lay = new QVBoxLayout(panel);
    auto* top = new QHBoxLayout;
    auto* pic = new QLabel(panel);
    pic->setObjectName("ImgProgress");
    pic->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    pic->setFixedSize(32, 32);
    auto* texts = new QVBoxLayout;
    auto* l1 = new QLabel("It might take a while...", panel);
    l1->setObjectName("LblWhile");
    l1->setStyleSheet("color: maroon;");
    auto* l2 = new QLabel("Be Patient!", panel);
    l2->setObjectName("LblPatient");
    l2->setStyleSheet("color: red; font-weight: bold;");
    texts->addWidget(l1);
    texts->addWidget(l2);
    top->addWidget(pic);
    top->addLayout(texts, 1);
    lay->addLayout(top);
    FBar = new QProgressBar(panel);
    FBar->setObjectName("PB_Progress");
    // The bar starts at 0 to 100 until a step calls SetMaximum.
    FBar->setRange(0, 100);
    FBar->setTextVisible(false);
    lay->addWidget(FBar);
    FLblProgress = new QLabel(panel);
    FLblProgress->setObjectName("LblProgress");
    FLblProgress->setAlignment(Qt::AlignCenter);
    lay->addWidget(FLblProgress);
    // Without the elapsed label, FLblTimeElapsed stays null, and SetElapsedText checks for that.
    if (WithElapsed) {
        FLblTimeElapsed = new QLabel(panel);
        FLblTimeElapsed->setObjectName("LblTimeElapsed");
        FLblTimeElapsed->setAlignment(Qt::AlignCenter);
        lay->addWidget(FLblTimeElapsed);
    }
    FBtnQuit = new QPushButton("Quit", panel);
    FBtnQuit->setObjectName("BtnQuit");
    // Watching the button lets eventFilter change the cursor as the pointer enters or leaves it.
    FBtnQuit->installEventFilter(this);
    connect(FBtnQuit, &QPushButton::clicked, this, [this] { BtnQuitClick(); });
    lay->addWidget(FBtnQuit, 0, Qt::AlignRight);
    auto* timer = new QTimer(this);
    timer->setObjectName("Timer_Start");
    timer->setInterval(2);
    // The width is fixed at 360, so this only settles the height to what the layout needs.
    adjustSize();
}

void TFmProgressBase::ShowWindow() {
    // The window is centred again on each show, using its size after adjustSize.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    show();
    raise();
}

void TFmProgressBase::SetElapsedText(const std::string& Text) {
    if (FLblTimeElapsed) FLblTimeElapsed->setText(QString::fromStdString(Text));
}

// Handles pending events while the calling step keeps control, so a Quit click can set the flag
// and the form can repaint.
void TFmProgressBase::ProcessMessages() { QCoreApplication::processEvents(); }

void ShowTimedSummary(const QString& Caption, const QString& Text, int Seconds) {
    QMessageBox box(QMessageBox::Information, Caption, Text, QMessageBox::Ok);
    box.setObjectName("MsgSummary");
    // For example, 1 gives "closes by itself in 1 second." and 5 gives "in 5 seconds.".
    auto closesIn = [](int Left) {
        return QString("This window closes by itself in %1 second%2.").arg(Left).arg(Left == 1 ? "" : "s");
    };
    int left = Seconds;
    box.setInformativeText(closesIn(left));
    // The timer lives on this stack frame and fires inside exec's local event loop. With Seconds
    // 60, ticks 1 to 59 show 59 down to 1, and tick 60 brings left to 0 and closes the box with
    // Ok. With Seconds 0 or less, the first tick closes it.
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &box, [&] {
        if (--left <= 0) {
            box.done(QMessageBox::Ok);
            return;
        }
        box.setInformativeText(closesIn(left));
    });
    tick.start();
    box.exec();
}

void TFmProgressBase::ShowSummary(const std::string& Text) {
    // Without a screen nobody can read it; the log and standard output hold it all the same.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") return;
    // The caption is the form's current title, which SetCaption may have changed during the run.
    ShowTimedSummary(windowTitle(), QString::fromStdString(Text), 60);
}

bool TFmProgressBase::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FBtnQuit) {
        // Over the button the normal cursor shows even while the step holds the busy cursor. On
        // leaving, the busy cursor comes back only if no quit was asked.
        if (Event->type() == QEvent::Enter)
            MessageService().SetDefaultCursor();
        else if (Event->type() == QEvent::Leave && !FQuit)
            MessageService().SetBusyCursor();
    }
    return QDialog::eventFilter(Watched, Event);
}

void TFmProgressBase::closeEvent(QCloseEvent* Event) {
    // The window manager's close asks to quit like the button; the step closes the form.
    if (isVisible() && !FClosing && FBtnQuit->isEnabled() && Event->spontaneous()) {
        FQuit = true;
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

// The cleanup form has no elapsed-time label.
TFmProgressCleanup::TFmProgressCleanup(QWidget* Parent) : TFmProgressBase("Cleanup Data", false, Parent) {
    setObjectName("FmProgressCleanup");
}

// The conversion form adds the elapsed-time label below the status label.
TFmProgressConvert::TFmProgressConvert(QWidget* Parent) : TFmProgressBase("Move Data to new Tessarin", true, Parent) {
    setObjectName("FmProgressConvert");
}
