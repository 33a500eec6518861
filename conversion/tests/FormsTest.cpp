// The splash and the progress windows offscreen: their controls by name, the splash's
// dots, and Quit only raising the flag the steps read.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>

#include <gtest/gtest.h>

#include "conversion/FmLoadingU.h"
#include "conversion/FmProgressU.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "forms";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Saves a picture of the window when TESS_SCREENSHOT_DIR names a folder.
void Shot(QWidget& W, const char* Name) {
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) W.grab().save(QString(dir) + "/" + Name + ".png");
}

TEST(ConversionForms, SplashCountsDotsWhileShown) {
    App();
    TFmLoading splash;
    EXPECT_EQ(splash.size(), QSize(191, 55));
    auto* timer = splash.findChild<QTimer*>("TimerLoad");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    splash.ShowSplash();
    EXPECT_TRUE(timer->isActive());
    auto* label = splash.findChild<QLabel*>("LblLoading");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Loading.");
    // The timer adds a dot at each tick: wait for one (a slow machine may take its time).
    QElapsedTimer t;
    t.start();
    while (!label->text().startsWith("Loading..") && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(label->text().startsWith("Loading.."));
    Shot(splash, "FmLoading");
    splash.HideSplash();
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(splash.SplashVisible());
}

TEST(ConversionForms, QuitOnlyRaisesTheFlag) {
    App();
    TFmProgressConvert convert;
    TFmProgressCleanup cleanup;
    EXPECT_EQ(convert.windowTitle(), "Move Data to new Tessarin");
    EXPECT_EQ(cleanup.windowTitle(), "Cleanup Data");
    EXPECT_NE(convert.findChild<QLabel*>("LblTimeElapsed"), nullptr);
    EXPECT_EQ(cleanup.findChild<QLabel*>("LblTimeElapsed"), nullptr);
    EXPECT_NE(cleanup.findChild<QTimer*>("Timer_Start"), nullptr);

    convert.ShowWindow();
    convert.SetMaximum(200);
    convert.SetPosition(1);
    convert.StepBy(49);
    convert.SetLabel("Data Conversion");
    convert.SetElapsedText("0:1:5");
    auto* bar = convert.findChild<QProgressBar*>("PB_Progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 50);
    EXPECT_EQ(convert.findChild<QLabel*>("LblProgress")->text(), "Data Conversion");
    auto* quit = convert.findChild<QPushButton*>("BtnQuit");
    ASSERT_NE(quit, nullptr);
    EXPECT_FALSE(convert.CancelRequested());
    quit->click();
    EXPECT_TRUE(convert.CancelRequested());
    EXPECT_TRUE(convert.isVisible());
    convert.ClearQuit();
    EXPECT_FALSE(convert.CancelRequested());
    Shot(convert, "FmProgressConvert");
    convert.DisableQuit();
    EXPECT_FALSE(quit->isEnabled());

    cleanup.ShowWindow();
    cleanup.SetMaximum(10);
    cleanup.SetPosition(4);
    cleanup.SetLabel("Automatic Cleanup");
    Shot(cleanup, "FmProgressCleanup");
}

// The end-of-run summary counts down and closes by itself, so a run nobody watches ends; on a
// platform without a screen it is not put up at all.
TEST(ConversionForms, SummaryClosesByItself) {
    App();
    QString text, countdown;
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            countdown = box->informativeText();
            Shot(*box, "MsgSummary");
        }
    });
    QElapsedTimer t;
    t.start();
    ShowTimedSummary("Move Data to new Tessarin",
                     "Conversion finished on 12/14/2026 at 10:02:07 after 0:00:41.\n"
                     "Customers read: 3 of the 3 records in /agency/MassAuto/WinCust.dat.\n"
                     "Converted: 3 (quotes made: 3; clients made: 2, existing clients used: 1).\n"
                     "Skipped: 0 (customers without a name).\n",
                     2);
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_TRUE(text.startsWith("Conversion finished on 12/14/2026 at 10:02:07")) << text.toStdString();
    EXPECT_EQ(countdown, "This window closes by itself in 2 seconds.");

    bool boxShown = false;
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxShown = true;
            box->done(QMessageBox::Ok);
        }
    });
    TFmProgressConvert convert;
    convert.ShowSummary("Conversion finished");
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 400) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(boxShown);
}

}  // namespace

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once the windows have drawn text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
