/*
 * Builds a frameless 191 by 55 splash window with an icon and a bold blue "Loading." label,
 * centred on the primary screen. While the window is shown, a 10 ms timer adds a dot to the label
 * on each tick. When the next dot would not fit, the text goes back to one dot.
 */
#include "conversion/FmLoadingU.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyle>

TFmLoading::TFmLoading(QWidget* Parent) : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("FmLoading");
    setFixedSize(191, 55);
    auto* panel = new QWidget(this);
    panel->setObjectName("PnlLoading");
    panel->setGeometry(0, 0, 191, 55);
    // Without this attribute a plain QWidget does not paint the gradient and border from its style
    // sheet.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        "#PnlLoading { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #dff0ff, stop:1 #87bff0); border: 1px solid #5a8fc8; }");
    auto* lay = new QHBoxLayout(panel);
    lay->setContentsMargins(10, 6, 10, 6);
    auto* pic = new QLabel(panel);
    pic->setObjectName("ImgLoading");
    pic->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    pic->setFixedSize(32, 32);
    FLblLoading = new QLabel("Loading.", panel);
    FLblLoading->setObjectName("LblLoading");
    FLblLoading->setStyleSheet("color: blue; font-weight: bold; background: transparent;");
    lay->addWidget(pic);
    // The label gets stretch 1, so its width is whatever the panel has left after the icon and the
    // 10 px margins. The dot check in TimerLoadTimer relies on that width.
    lay->addWidget(FLblLoading, 1);
    FTimerLoad = new QTimer(this);
    FTimerLoad->setObjectName("TimerLoad");
    FTimerLoad->setInterval(10);
    connect(FTimerLoad, &QTimer::timeout, this, [this] { TimerLoadTimer(); });
    // If there is no primary screen, the window stays where Qt places it.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

void TFmLoading::showEvent(QShowEvent* Event) {
    // Each show starts again at one dot, so a splash hidden between steps does not carry over its
    // old text.
    FLblLoading->setText("Loading.");
    FTimerLoad->start();
    QWidget::showEvent(Event);
}

void TFmLoading::hideEvent(QHideEvent* Event) {
    FTimerLoad->stop();
    QWidget::hideEvent(Event);
}

void TFmLoading::TimerLoadTimer() {
    // The dots would run off the small window; it starts over once the line is full.
    QString t = FLblLoading->text() + ".";
    // If "Loading." plus one more dot is wider than the label, the text restarts at "Loading.".
    // The width is measured with the label's own font.
    if (FLblLoading->fontMetrics().horizontalAdvance(t) > FLblLoading->width()) t = "Loading.";
    FLblLoading->setText(t);
}
