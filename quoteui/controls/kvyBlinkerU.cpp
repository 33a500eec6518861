/*
 * Draws and drives the blinking frame. BlinkField puts a new TBlinkShape beside or inside the
 * control and starts the timer. Each tick runs BlinkTimerTimer, which takes visibility from
 * TBlinkRhythm and places and raises the frame. When the rhythm ends, it stops the timer, hides
 * the frame and drops the control.
 */
#include "quoteui/controls/kvyBlinkerU.h"

#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QTimer>

#include "quoteui/controls/kvyForm.h"

TBlinkShape::TBlinkShape(QWidget* Parent, const QColor& C, int W) : QWidget(Parent), Color(C), PenWidth(W) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName("BlinkShape");
    hide();
}

void TBlinkShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(Color);
    pen.setWidth(PenWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Insets the outline by half the pen so the stroke stays in the widget; for PenWidth 3, h is 1
    // and the right and bottom edges move in by 2.
    const int h = PenWidth / 2;
    p.drawRect(rect().adjusted(h, h, -(PenWidth - h), -(PenWidth - h)));
}

TKvyBlinker::TKvyBlinker(QObject* Owner) : QObject(Owner), FBlinkTimer(new QTimer(this)) {
    FBlinkTimer->setInterval(fInterval);
    // The tick runs guarded, so an exception shows the error box instead of leaving the timer's
    // slot.
    connect(FBlinkTimer, &QTimer::timeout, this, [this] { RunGuarded([&] { BlinkTimerTimer(); }); });
}

TKvyBlinker::~TKvyBlinker() {
    FBlinkTimer->stop();
    delete fBlinkingShape.data();
}

void TKvyBlinker::SetInterval(int Value) {
    fInterval = Value;
    FBlinkTimer->setInterval(Value);
}

bool TKvyBlinker::Running() const { return FBlinkTimer->isActive(); }

void TKvyBlinker::BlinkField(QWidget* Control) {
    if (!Control) return;
    if (!Control->isEnabled()) Control->setEnabled(true);
    fBlinkControl = Control;
    FRhythm.Restart();
    // Drops the last blink's frame; the QPointer is null if that frame went with its parent.
    delete fBlinkingShape.data();
    // A panel with BlinkPanelInterior set is framed from inside.
    const bool isPanel = qobject_cast<QFrame*>(Control) || qobject_cast<QGroupBox*>(Control);
    fInteriorNow = fBlinkPanelInterior && isPanel;
    QWidget* parent = fInteriorNow ? Control : Control->parentWidget();
    if (!parent) parent = Control;
    fBlinkingShape = new TBlinkShape(parent, fColor, fWidth);
    FBlinkTimer->start();
    if (Control->focusPolicy() != Qt::NoFocus && Control->isVisible()) Control->setFocus();
}

void TKvyBlinker::BlinkField(QWidget* Form, const std::string& ControlName) {
    if (!Form) return;
    const QString name = QString::fromStdString(ControlName);
    for (QWidget* w : Form->findChildren<QWidget*>(name)) BlinkField(w);
}

void TKvyBlinker::PlaceShape() {
    if (!fBlinkingShape || !fBlinkControl) return;
    if (fInteriorNow) {
        fBlinkingShape->setGeometry(1, 1, fBlinkControl->width(), fBlinkControl->height());
    } else {
        const QRect g = fBlinkControl->geometry();
        // For a control at (20, 20, 100, 22) with width 2 the frame is (18, 18, 104, 26).
        fBlinkingShape->setGeometry(g.left() - fWidth, g.top() - fWidth, g.width() + 2 * fWidth,
                                    g.height() + 2 * fWidth);
    }
    fBlinkingShape->raise();
}

void TKvyBlinker::BlinkTimerTimer() {
    bool visible = false;
    if (FRhythm.Tick(visible)) {
        PlaceShape();
        if (fBlinkingShape) fBlinkingShape->setVisible(visible);
        return;
    }
    FBlinkTimer->stop();
    // The interior option lasts for one blink only.
    fBlinkPanelInterior = false;
    if (fBlinkingShape) fBlinkingShape->hide();
    fBlinkControl = nullptr;
}
