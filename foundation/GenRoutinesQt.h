#pragma once
// The state helpers on a Qt combo box (library foundation_text_qt), kept apart so that
// code without forms stays free of Qt.
class QComboBox;

// The combo's dynamic property holding the display style + 1 after FillStateCombo.
inline constexpr const char* kStateComboTagProperty = "tag";

// Replaces the combo's items with the 51 StateDisplayText texts of the style in table
// order, each with its state index as item data, and sets the "tag" property to Style + 1.
void FillStateCombo(QComboBox* Combo, int Style);
