#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "quoteui/controls/FrmCombo.h"
#include "quoteui/controls/KVCEdit.h"
#include "quoteui/controls/kvyBlinkerU.h"
#include "quoteui/controls/kvyForm.h"
#include "tests/support/FormDriver.h"

TEST(AlignSpeedButton, MouseOverSwitchesFontOrFace) {
    FormTestApplication();
    QWidget host;
    auto* a = new TAlignSpeedButton(&host);
    auto* b = new TAlignSpeedButton(&host);
    host.resize(200, 60);
    a->setGeometry(0, 0, 90, 24);
    b->setGeometry(100, 0, 90, 24);
    host.show();

    QFont bold = a->font();
    bold.setBold(true);
    a->SetMouseOverColorStyle(mcsFont);
    a->SetMouseOverFont(bold);
    a->SetMouseOverColor(Qt::blue);
    const QColor face = a->Color();
    EXPECT_FALSE(a->PaintFont().bold());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(a, &enter);
    EXPECT_TRUE(a->MouseInControl());
    EXPECT_TRUE(a->PaintFont().bold());
    EXPECT_EQ(a->Color(), face);  // mcsFont keeps the face
    EXPECT_FALSE(a->grab().isNull());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    EXPECT_FALSE(a->PaintFont().bold());

    // Two buttons of one group: one going down releases the other; the down one stays
    // down unless all may be up.
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Down());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(b->Down());
    b->SetAllowAllUp(true);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(b->Down());
}

// A form reaches a control of a frame it holds by name; a missing, doubled or other kind of
// control is a fault of the code and raised, never a different control handed back.
TEST(NamedControl, FindsExactlyOneControlOfItsKind) {
    FormTestApplication();
    QWidget form;
    auto* frame = new QWidget(&form);
    auto* edit = new QLineEdit(frame);
    edit->setObjectName("EdFirst");
    for (QWidget* parent : {frame, &form}) (new QLineEdit(parent))->setObjectName("EdTwin");

    EXPECT_EQ(NamedControl<QLineEdit>(&form, "EdFirst"), edit);
    EXPECT_EQ(NamedControl<QLineEdit>(frame, "EdFirst"), edit);
    EXPECT_THROW(NamedControl<QLineEdit>(&form, "EdGone"), std::logic_error);
    EXPECT_THROW(NamedControl<QLineEdit>(&form, "EdTwin"), std::logic_error);
    EXPECT_THROW(NamedControl<QLabel>(&form, "EdFirst"), std::logic_error);
}

TEST(KVCEdit, CueShowsInGreyWhileEmpty) {
    FormTestApplication();
    TKVCEdit e;
    e.resize(160, 24);
    e.SetCueBannerText("Enter city");
    e.SetCueBannerActive(true);
    e.show();
    EXPECT_TRUE(e.CueShown());
    EXPECT_EQ(e.CueBannerFont().family(), "Arial");
    const QImage withCue = e.grab().toImage();
    // Some pixel of the empty edit is the cue's grey (anti-aliased text has near-grey pixels).
    bool grey = false;
    for (int y = 0; y < withCue.height() && !grey; ++y)
        for (int x = 4; x < withCue.width() / 2 && !grey; ++x) {
            const QColor c = withCue.pixelColor(x, y);
            grey = std::abs(c.red() - 128) < 40 && c.red() == c.green() && c.green() == c.blue() && x > 3 && y > 3 &&
                   y < withCue.height() - 3;
        }
    EXPECT_TRUE(grey);
    QTest::keyClicks(&e, "B");
    EXPECT_FALSE(e.CueShown());
    e.clear();
    e.SetCueBannerText("   ");
    EXPECT_FALSE(e.CueShown());  // a blank cue never shows

    // A border in the window colour is invisible: the edge pixel is the widget's colour.
    e.SetBorderColor(e.palette().color(QPalette::Base));
    const QImage plain = e.grab().toImage();
    EXPECT_EQ(plain.pixelColor(0, plain.height() / 2), e.palette().color(QPalette::Base));
    e.SetBorderColor(QColor(128, 128, 128));
    const QImage bordered = e.grab().toImage();
    EXPECT_EQ(bordered.pixelColor(0, bordered.height() / 2), QColor(128, 128, 128));
}

TEST(KvyBlinker, FramesTheFieldThreeTimesAndMovesToANewField) {
    FormTestApplication();
    QWidget form;
    auto* first = new QLineEdit(&form);
    first->setObjectName("EdFirst");
    first->setGeometry(20, 20, 100, 22);
    first->setEnabled(false);
    auto* second = new QLineEdit(&form);
    second->setObjectName("EdSecond");
    second->setGeometry(20, 60, 100, 22);
    form.resize(200, 120);
    form.show();

    TKvyBlinker blinker;
    blinker.BlinkField(&form, "EdFirst");
    EXPECT_TRUE(first->isEnabled());  // a disabled field is enabled
    ASSERT_NE(blinker.Shape(), nullptr);
    EXPECT_TRUE(blinker.Running());
    std::vector<bool> shown;
    for (int i = 0; i < 3; ++i) {
        blinker.BlinkTimerTimer();
        shown.push_back(blinker.Shape()->isVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(blinker.Shape()->geometry(), QRect(18, 18, 104, 26));

    blinker.BlinkField(second);  // restarts on the new field
    EXPECT_EQ(blinker.BlinkControl(), second);
    int ticks = 0;
    while (blinker.Running() && ticks < 10) {
        blinker.BlinkTimerTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 6);  // five blinking ticks, then the one that ends it
    EXPECT_FALSE(blinker.Shape()->isVisible());
    EXPECT_EQ(blinker.BlinkControl(), nullptr);
}
