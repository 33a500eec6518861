/*
 * Builds the restructure progress window: a gradient panel holding a bold white label above a
 * progress bar, together with the IRestructureProgress methods that drive them.
 * MakeRestructureWindow answers null when no window is wanted or no QApplication runs, so callers
 * must allow for a null progress. Otherwise it centres, shows and paints the window before
 * returning, so the window is visible before the caller's work holds up the event loop.
 */
#include "backup/FmRestructureU.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TFmRestructure::TFmRestructure(QWidget* Parent) : QDialog(Parent) {
    setObjectName("FmRestructure");
    setWindowTitle("Restructure");
    // No border icons: the work cannot be stopped half way from here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(323, 51);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FPnlBase = new QFrame(this);
    FPnlBase->setObjectName("PnlBase");
    // The #PnlBase selector keeps the gradient on the panel alone instead of cascading to the
    // label and bar inside it.
    FPnlBase->setStyleSheet(
        "#PnlBase { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(157,185,235), "
        "stop:1 rgb(61,149,255)); }");
    outer->addWidget(FPnlBase);
    auto* inner = new QVBoxLayout(FPnlBase);
    inner->setContentsMargins(8, 4, 8, 6);
    inner->setSpacing(3);
    FLblInfo = new QLabel(FPnlBase);
    FLblInfo->setObjectName("LblInfo");
    FLblInfo->setStyleSheet("color: white; font-weight: bold;");
    inner->addWidget(FLblInfo);
    FProgressBar = new QProgressBar(FPnlBase);
    FProgressBar->setObjectName("ProgressBar");
    FProgressBar->setTextVisible(false);
    FProgressBar->setFixedHeight(16);
    inner->addWidget(FProgressBar);
}

void TFmRestructure::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }
void TFmRestructure::SetLabel(const std::string& Text) {
    FLblInfo->setText(QString::fromStdString(Text));
    // Repaints at once, so the new text appears even while the caller's work keeps events from
    // running.
    FLblInfo->repaint();
}
void TFmRestructure::SetRange(int Max) {
    // A maximum of 0 would give range 0..0, which Qt draws as a busy indicator; SetRange(0)
    // therefore gives 0..1.
    FProgressBar->setRange(0, Max > 0 ? Max : 1);
    FProgressBar->setValue(0);
}
void TFmRestructure::SetPosition(int Position) { FProgressBar->setValue(Position); }
int TFmRestructure::Position() const { return FProgressBar->value(); }
int TFmRestructure::Max() const { return FProgressBar->maximum(); }
void TFmRestructure::Step() {
    // Stops at the maximum: extra steps leave the bar full.
    if (FProgressBar->value() < FProgressBar->maximum()) FProgressBar->setValue(FProgressBar->value() + 1);
}
void TFmRestructure::ProcessMessages() { QApplication::processEvents(); }

std::unique_ptr<IRestructureProgress> MakeRestructureWindow(bool Show) {
    if (!Show || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    auto window = std::make_unique<TFmRestructure>();
    QRect area;
    if (QWidget* main = QApplication::activeWindow())
        area = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Centres the window's own rectangle on the active window, or else on the screen; when neither
    // is found, the area is invalid and the window keeps its default place.
    if (area.isValid()) window->move(area.center() - window->rect().center());
    window->show();
    window->repaint();
    // Lets the show and paint take effect before the window is handed back.
    QApplication::processEvents();
    return window;
}
