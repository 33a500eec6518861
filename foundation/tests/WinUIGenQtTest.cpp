/*
 * Tests the Qt helpers for combo boxes and form sizing on real widgets, so the suite makes one
 * QApplication before its tests and drops it after the last. The combo tests find an item by its
 * stored data and check which keys open the drop-down list; the sizing test builds a form holding
 * a frame and checks the sizes AutoSizeForm gives.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <memory>

#include "foundation/WinUIGenQt.h"

namespace {

class WinUIGenQt : public testing::Test {
protected:
    // argc and argv are static because QApplication goes on referring to them for its whole life;
    // an application that already exists is reused, not replaced.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "foundation_ui_qt_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app.reset(); }
    static std::unique_ptr<QApplication> app;
};
std::unique_ptr<QApplication> WinUIGenQt::app;

}  // namespace

TEST_F(WinUIGenQt, ComboItemsByObject) {
    QComboBox combo;
    combo.addItem("Alabama", 0);
    combo.addItem("Alaska", 20);
    combo.addItem("Arizona", 20);
    combo.addItem("Text", QString("x"));
    // Two items hold 20; the first of them, at index 1, is returned, and a value held by no item
    // gives -1.
    EXPECT_EQ(IndexOfObjectValue(&combo, 20), 1);
    EXPECT_EQ(IndexOfObjectValue(&combo, QString("x")), 3);
    EXPECT_EQ(IndexOfObjectValue(&combo, 30), -1);
    EXPECT_TRUE(SelectComboByObject(&combo, 20));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_FALSE(SelectComboByObject(&combo, 30));
    EXPECT_EQ(combo.currentIndex(), 1);
}

TEST_F(WinUIGenQt, KeysOpenTheDropDown) {
    QComboBox combo;
    combo.addItems({"a", "b"});
    combo.show();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, true},
        {Qt::Key_Down, Qt::NoModifier, true},
        {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_Enter, Qt::NoModifier, false},
        {Qt::Key_Tab, Qt::NoModifier, false},
        {Qt::Key_A, Qt::ShiftModifier, false},
        {Qt::Key_A, Qt::ControlModifier, false},
        {Qt::Key_A, Qt::AltModifier, false},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, true},
        {Qt::Key_A, Qt::KeypadModifier, true},
    };
    for (const Case& c : cases) {
        // Each case starts with the list closed, so a visible list afterwards comes from this key
        // alone: a plain or keypad letter, Down, or a letter with Shift and Control together opens
        // it, while Return, Enter, Tab and a letter with only Shift, Control or Alt leave it shut.
        combo.hidePopup();
        ComboDropDownOnKey(&combo, c.key, c.modifiers);
        EXPECT_EQ(combo.view()->isVisible(), c.opens) << c.key << " " << c.modifiers.toInt();
    }
    combo.hidePopup();
}

TEST_F(WinUIGenQt, SizesToTheVisibleControlsAndFrames) {
    QWidget form;
    form.resize(500, 500);
    auto* label = new QLabel("x", &form);
    label->setGeometry(10, 10, 100, 20);
    auto* anchored = new QLabel("y", &form);
    anchored->setGeometry(50, 200, 30, 30);
    anchored->setProperty(kAnchorRightProperty, true);
    auto* hidden = new QLabel("z", &form);
    hidden->setGeometry(400, 450, 10, 10);
    hidden->hide();
    auto* frame = new QWidget(&form);
    frame->setProperty(kFrameProperty, true);
    frame->setGeometry(20, 300, 50, 50);
    auto* inner = new QLabel("in frame", frame);
    inner->setGeometry(0, 0, 200, 50);

    AutoSizeForm(&form);
    // The frame grows to its child's 200 x 50 extent plus 3, giving 203 x 53; the form then
    // reaches the frame's right edge 20 + 203 and bottom 300 + 53, again plus 3. The hidden label
    // at 400,450 would have pushed both further, so hidden controls are left out.
    EXPECT_EQ(frame->size(), QSize(203, 53));
    EXPECT_EQ(form.size(), QSize(20 + 203 + 3, 300 + 53 + 3));
    EXPECT_TRUE(anchored->property(kAnchorRightProperty).toBool());
}
