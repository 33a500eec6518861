/*
 * Checks that FillStateCombo replaces a combo box's old items with one entry per state, whose item
 * data is the state's index, and tags the box with a property.
 */
#include "foundation/GenRoutinesQt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <cstdlib>

#include "foundation/GenRoutines.h"

TEST(GenRoutinesQt, FillStateComboReplacesItems) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no display in tests
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QComboBox combo;
    combo.addItem("stale");
    FillStateCombo(&combo, 3);
    ASSERT_EQ(combo.count(), StateCount);
    EXPECT_EQ(combo.itemText(21).toStdString(), "MA  Massachusetts  ");
    EXPECT_EQ(combo.itemData(21).toInt(), 21);
    EXPECT_EQ(combo.itemData(50).toInt(), 50);
    // The tag reads one more than the style passed in, so style 3 gives 4.
    EXPECT_EQ(combo.property(kStateComboTagProperty).toInt(), 4);
}
