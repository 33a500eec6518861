#pragma once
// Points the user at a field that failed a check: a red frame around the control blinks
// three times within about a second.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>

#include "quoteui/controls/kvyBlinkerLogic.h"

class QTimer;

// The frame: a child of the control's parent, transparent to the mouse.
class TBlinkShape : public QWidget {
    Q_OBJECT

public:
    TBlinkShape(QWidget* Parent, const QColor& Color, int PenWidth);
    QColor Color;
    int PenWidth;

protected:
    void paintEvent(QPaintEvent* E) override;
};

class TKvyBlinker : public QObject {
    Q_OBJECT

public:
    explicit TKvyBlinker(QObject* Owner = nullptr);
    ~TKvyBlinker() override;  // stops the timer, removes the frame

    // Enables a disabled control, frames it and gives it the focus when it can take it. A
    // call during a blink moves the blink to the new control and starts it again.
    void BlinkField(QWidget* Control);
    // The same for every control of Form named ControlName.
    void BlinkField(QWidget* Form, const std::string& ControlName);

    int Width() const { return fWidth; }
    void SetWidth(int Value) { fWidth = Value; }
    int MaxBlinkCount() const { return FRhythm.MaxBlink(); }
    void SetMaxBlinkCount(int Value) { FRhythm.SetMaxBlink(Value); }
    int Interval() const { return fInterval; }
    void SetInterval(int Value);
    QColor Color() const { return fColor; }
    void SetColor(const QColor& Value) { fColor = Value; }
    bool BlinkPanelInterior() const { return fBlinkPanelInterior; }
    void SetBlinkPanelInterior(bool Value) { fBlinkPanelInterior = Value; }

    // For tests and the timer: one tick of the blink.
    void BlinkTimerTimer();
    TBlinkShape* Shape() const { return fBlinkingShape; }
    QWidget* BlinkControl() const { return fBlinkControl; }
    bool Running() const;

private:
    void PlaceShape();

    QPointer<TBlinkShape> fBlinkingShape;
    QPointer<QWidget> fBlinkControl;
    TBlinkRhythm FRhythm{5};
    QColor fColor{255, 0, 0};
    int fWidth = 2;
    QTimer* FBlinkTimer;
    int fInterval = 200;
    bool fBlinkPanelInterior = false;
    bool fInteriorNow = false;
};
