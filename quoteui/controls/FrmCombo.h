#pragma once
// A flat speed button whose face colour and font change while the mouse is over it.
#include <QColor>
#include <QFont>
#include <QToolButton>

enum TMouseOverColorStyle { mcsBackground, mcsFont };

class TAlignSpeedButton : public QToolButton {
    Q_OBJECT

public:
    explicit TAlignSpeedButton(QWidget* Parent = nullptr);

    bool Flat() const { return autoRaise(); }
    void SetFlat(bool Value) { setAutoRaise(Value); }
    // The face colour (the button face of the palette at creation).
    QColor Color() const { return FColor; }
    void SetColor(const QColor& Value);
    QColor MouseOverColor() const { return FMouseOverColor; }
    void SetMouseOverColor(const QColor& Value);
    TMouseOverColorStyle MouseOverColorStyle() const { return FMouseOverColorStyle; }
    void SetMouseOverColorStyle(TMouseOverColorStyle Value);
    const QFont& MouseOverFont() const { return FMouseOverFont; }
    void SetMouseOverFont(const QFont& Value);  // copies the font
    // Buttons of one parent with the same group index above 0 are exclusive: one going
    // down releases the others. AllowAllUp lets the down button be released by a click.
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int Value);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool Value) { FAllowAllUp = Value; }
    bool Down() const { return isChecked(); }
    void SetDown(bool Value);
    bool MouseInControl() const { return FMouseInControl; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    // Face colour and font the button paints with now.
    QColor PaintColor() const;
    QFont PaintFont() const;

protected:
    void paintEvent(QPaintEvent* E) override;
    void enterEvent(QEnterEvent* E) override;
    void leaveEvent(QEvent* E) override;
    void nextCheckState() override;

private:
    void ReleaseOthers();

    QColor FColor;
    QColor FMouseOverColor{0, 0, 0};
    TMouseOverColorStyle FMouseOverColorStyle = mcsBackground;
    QFont FMouseOverFont;
    int FGroupIndex = 0;
    bool FAllowAllUp = false;
    bool FMouseInControl = false;
    bool FTransparent = true;
};
