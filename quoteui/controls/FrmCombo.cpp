/*
 * Provides a flat tool button that changes its fill colour and font while the mouse is over it,
 * and that can belong to a group. Buttons that are direct children of one parent and share a
 * positive group index act as one group: checking one through SetDown or a click unchecks the
 * rest. A click on the down button releases it only when FAllowAllUp is set. An index of zero or
 * less makes the button uncheckable and SetDown a no-op. enterEvent and leaveEvent set and clear
 * FMouseInControl, which PaintColor, PaintFont and paintEvent read to pick the hover look.
 */
#include "quoteui/controls/FrmCombo.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "quoteui/controls/kvyForm.h"

TAlignSpeedButton::TAlignSpeedButton(QWidget* Parent) : QToolButton(Parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FColor = palette().color(QPalette::Button);
    FMouseOverFont = font();
    setMouseTracking(true);
}

void TAlignSpeedButton::SetColor(const QColor& Value) {
    FColor = Value;
    update();
}

void TAlignSpeedButton::SetMouseOverColor(const QColor& Value) {
    FMouseOverColor = Value;
    update();
}

void TAlignSpeedButton::SetMouseOverColorStyle(TMouseOverColorStyle Value) {
    FMouseOverColorStyle = Value;
    update();
}

void TAlignSpeedButton::SetMouseOverFont(const QFont& Value) {
    FMouseOverFont = Value;
    update();
}

void TAlignSpeedButton::SetTransparent(bool Value) {
    FTransparent = Value;
    update();
}

void TAlignSpeedButton::SetGroupIndex(int Value) {
    FGroupIndex = Value;
    // Only a positive group index makes the button checkable.
    setCheckable(Value > 0);
}

void TAlignSpeedButton::SetDown(bool Value) {
    if (FGroupIndex <= 0) return;
    setChecked(Value);
    if (Value) ReleaseOthers();
}

// Qt calls this on a click of a checkable button; overriding it keeps the down button of the group
// down unless FAllowAllUp is set.
void TAlignSpeedButton::nextCheckState() {
    if (FGroupIndex <= 0) return;
    if (isChecked()) {
        if (FAllowAllUp) setChecked(false);  // the down button of the group stays down otherwise
        return;
    }
    setChecked(true);
    ReleaseOthers();
}

void TAlignSpeedButton::ReleaseOthers() {
    if (!parentWidget()) return;
    // Only direct children of the same parent are searched, so a button with the same index in
    // another container is not released.
    for (auto* other : parentWidget()->findChildren<TAlignSpeedButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->FGroupIndex == FGroupIndex && other->isChecked()) other->setChecked(false);
}

QColor TAlignSpeedButton::PaintColor() const { return FMouseInControl ? FMouseOverColor : FColor; }

QFont TAlignSpeedButton::PaintFont() const { return FMouseInControl ? FMouseOverFont : font(); }

void TAlignSpeedButton::enterEvent(QEnterEvent* E) {
    QToolButton::enterEvent(E);
    // Only flat buttons follow the mouse.
    if (isEnabled() && autoRaise() && !isDown()) {
        FMouseInControl = true;
        update();
    }
}

void TAlignSpeedButton::leaveEvent(QEvent* E) {
    QToolButton::leaveEvent(E);
    if (FMouseInControl) {
        FMouseInControl = false;
        update();
    }
}

void TAlignSpeedButton::paintEvent(QPaintEvent*) {
    RunGuarded([&] {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        const bool hot = FMouseInControl;
        // The background is filled while the mouse is over the button, or whenever the button is
        // opaque or not flat; a transparent flat button at rest lets the style draw it alone.
        if (FMouseOverColorStyle == mcsBackground && (hot || !FTransparent || !autoRaise()))
            p.fillRect(rect(), hot ? FMouseOverColor : FColor);
        opt.font = PaintFont();
        p.setFont(opt.font);
        // A flat button shows its edge only while pressed, down or under the mouse.
        if (autoRaise() && !(hot || isDown() || isChecked()))
            opt.state &= ~(QStyle::State_Raised | QStyle::State_MouseOver);
        if (FMouseOverColorStyle == mcsBackground && hot) {
            // Setting the palette's button colour lets the style draw its own parts in the hover
            // colour as well.
            opt.palette.setColor(QPalette::Button, FMouseOverColor);
        }
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    });
}
