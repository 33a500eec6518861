#pragma once
// Control helpers on Qt widgets (library foundation_ui_qt). A combo box item's "object"
// is its item data (QComboBox::itemData).
#include <QVariant>
#include <Qt>

class QComboBox;
class QWidget;

// Key-press handler: unless the key is Enter, Return or Tab, or exactly one of Shift, Alt
// or Ctrl is held, opens the combo's drop-down list.
void ComboDropDownOnKey(QComboBox* combo, int key, Qt::KeyboardModifiers modifiers);
// Index of the first item whose data equals value; -1 when none.
int IndexOfObjectValue(const QComboBox* combo, const QVariant& value);
// Selects the first item whose data equals value; false (selection unchanged) when none.
bool SelectComboByObject(QComboBox* combo, const QVariant& value);

// A child widget with this dynamic property set true is a frame: it is sized to its own
// controls before its parent is.
inline constexpr const char* kFrameProperty = "tessFrame";
// A child widget with this dynamic property set true follows its parent's right edge; the
// anchor is lifted while the parent is resized to its controls and put back afterwards.
inline constexpr const char* kAnchorRightProperty = "anchorRight";

// Sizes the control to its visible child controls plus a margin of 3 pixels right and below.
void AutoSizeToControls(QWidget* control);
void AutoSizeForm(QWidget* form);
