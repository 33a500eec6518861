/*
 * Applies a stored placement to a widget and stores the widget's placement, on top of the INI
 * reading and writing in TFormPlacement.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "quoteui/controls/FormPlacement.h"

void TFormPlacement::RestoreFormPlacement(QWidget* Form) const {
    TFormPlacementData d;
    if (!Form || !ReadPlacement(d)) return;
    QRect r(d.Left, d.Top, d.Width, d.Height);
    // A window stored on a screen that is gone comes back on the primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        bool onSomeScreen = false;
        for (QScreen* s : QGuiApplication::screens())
            if (s->availableGeometry().intersects(r)) onSomeScreen = true;
        // When no screen's available area meets the stored rectangle, the window moves to the
        // primary screen's top-left.
        if (!onSomeScreen) r.moveTopLeft(avail.topLeft());
        // The size is clamped to the primary screen's available area; 2000 by 1500 on a 1920 by
        // 1040 area becomes 1920 by 1040.
        r.setWidth(std::min(r.width(), avail.width()));
        r.setHeight(std::min(r.height(), avail.height()));
    }
    Form->setGeometry(r);
    if (d.Maximized) Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
}

void TFormPlacement::SaveFormPlacement(const QWidget* Form) const {
    if (!Form) return;
    // A maximized window stores its normal geometry, so a restore sets the unmaximized size and
    // then maximizes it.
    const QRect r = Form->isMaximized() ? Form->normalGeometry() : Form->geometry();
    if (!r.isValid()) return;
    WritePlacement({r.x(), r.y(), r.width(), r.height(), Form->isMaximized()});
}
