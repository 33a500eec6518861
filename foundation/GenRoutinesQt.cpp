/*
 * Fills a Qt combo box with the display texts of all StateCount states in one style and tags it.
 */
#include "foundation/GenRoutinesQt.h"

#include <QComboBox>
#include <QString>

#include "foundation/GenRoutines.h"

void FillStateCombo(QComboBox* Combo, int Style) {
    Combo->clear();
    for (int i = 0; i < StateCount; ++i) Combo->addItem(QString::fromStdString(StateDisplayText(i, Style)), i);
    Combo->setProperty(kStateComboTagProperty, Style + 1);
}
