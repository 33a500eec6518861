/*
 * Qt helpers that open a combo box's list on typing, find and select combo items by their item
 * data, and grow a widget to fit its visible direct children, sizing frames first.
 */
#include "foundation/WinUIGenQt.h"

#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <vector>

void ComboDropDownOnKey(QComboBox* combo, int key, Qt::KeyboardModifiers modifiers) {
    if (!combo) return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) return;
    // Only exactly one of Shift, Alt or Ctrl stops the list from opening; Shift+Ctrl together, or
    // Meta alone, still open it.
    const Qt::KeyboardModifiers held = modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    if (held == Qt::ShiftModifier || held == Qt::AltModifier || held == Qt::ControlModifier) return;
    combo->showPopup();
}

int IndexOfObjectValue(const QComboBox* combo, const QVariant& value) {
    if (!combo) return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i) == value) return i;
    return -1;
}

bool SelectComboByObject(QComboBox* combo, const QVariant& value) {
    const int index = IndexOfObjectValue(combo, value);
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    return true;
}

void AutoSizeToControls(QWidget* control) {
    if (!control) return;
    std::vector<QWidget*> lifted;
    int largestBottom = 0;
    int largestRight = 0;
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Top-level windows among the children are skipped. Frames are fitted before the hidden
        // check, so a hidden frame is still sized.
        if (child->isWindow()) continue;
        if (child->property(kFrameProperty).toBool()) AutoSizeToControls(child);
        if (child->isHidden()) continue;
        if (child->property(kAnchorRightProperty).toBool()) {
            child->setProperty(kAnchorRightProperty, false);
            lifted.push_back(child);
        }
        largestBottom = std::max(largestBottom, child->y() + child->height());
        largestRight = std::max(largestRight, child->x() + child->width());
    }
    // The sums reduce to largestRight + 3 and largestBottom + 3. Children reaching x 240 and y 120
    // give a 243 by 123 control, and this can shrink the control as well as grow it.
    control->resize(control->width() + (largestRight - control->width() + 3),
                    control->height() + (largestBottom - control->height() + 3));
    for (QWidget* child : lifted) child->setProperty(kAnchorRightProperty, true);
}

void AutoSizeForm(QWidget* form) { AutoSizeToControls(form); }
