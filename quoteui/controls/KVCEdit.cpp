/*
 * Paints a line edit with its own one-pixel border and, while the edit is empty, a hint text in a
 * separate font and a grey colour. Each setter stores its value and asks for a repaint. paintEvent
 * lets the base class draw the text first, then draws the border and, when CueShown holds, the
 * hint over it.
 */
#include "quoteui/controls/KVCEdit.h"

#include <QPainter>

#include "quoteui/controls/kvyForm.h"

TKVCEdit::TKVCEdit(QWidget* Parent) : QLineEdit(Parent), FCueBannerFont("Arial") {
    setFrame(false);  // no 3-D look: the control draws its own border
    setTextMargins(3, 2, 3, 2);
    // Falls back to 9 points when the widget font is sized in pixels, since pointSize returns -1
    // then.
    FCueBannerFont.setPointSize(font().pointSize() > 0 ? font().pointSize() : 9);
}

void TKVCEdit::SetCueBannerActive(bool Value) {
    FCueBannerActive = Value;
    update();
}

void TKVCEdit::SetCueBannerText(const QString& Value) {
    FCueBannerText = Value;
    update();
}

void TKVCEdit::SetCueBannerFont(const QFont& Value) {
    FCueBannerFont = Value;
    update();
}

void TKVCEdit::SetBorderColor(const QColor& Value) {
    FBorderColor = Value;
    update();
}

// A hint of only spaces counts as no hint, so nothing is drawn for it.
bool TKVCEdit::CueShown() const { return FCueBannerActive && !FCueBannerText.trimmed().isEmpty() && text().isEmpty(); }

void TKVCEdit::paintEvent(QPaintEvent* E) {
    QLineEdit::paintEvent(E);
    RunGuarded([&] {
        QPainter p(this);
        p.setPen(FBorderColor);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (CueShown()) {
            p.setFont(FCueBannerFont);
            p.setPen(FCueBannerColor);
            const QRect inner = rect().adjusted(2, 2, -2, -2);
            // The inner rectangle is already 2 pixels in, so the hint starts 4 pixels from the
            // left edge.
            p.drawText(inner.adjusted(4 - 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       FCueBannerText);
        }
    });
}

void TKVCEdit::focusOutEvent(QFocusEvent* E) {
    QLineEdit::focusOutEvent(E);
    // Asks for a repaint after the base class handles focus loss, so the border and hint get drawn
    // again.
    update();
}
