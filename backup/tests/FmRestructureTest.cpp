// The restructure's progress window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include <cstdlib>

#include "backup/FmRestructureU.h"
#include "backup/tests/QtDriver.h"

TEST(RestructureWindow, ShowsCaptionTextAndBarAndWrapsTheBar) {
    backuptest::App();
    EXPECT_EQ(MakeRestructureWindow(false), nullptr);
    std::unique_ptr<IRestructureProgress> progress = MakeRestructureWindow(true);
    ASSERT_NE(progress, nullptr);
    auto* window = dynamic_cast<TFmRestructure*>(progress.get());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(323, 51));
    ASSERT_NE(window->findChild<QWidget*>("PnlBase"), nullptr);
    ASSERT_NE(window->findChild<QProgressBar*>("ProgressBar"), nullptr);
    auto* info = window->findChild<QLabel*>("LblInfo");
    ASSERT_NE(info, nullptr);

    progress->SetCaption("Check Tessarin Database");
    progress->SetLabel("Updating Tessarin Database...");
    progress->SetRange(3);
    for (int i = 0; i < 5; ++i) progress->Step();
    EXPECT_EQ(progress->Position(), 3) << "the bar stops when full";
    EXPECT_EQ(window->windowTitle(), "Check Tessarin Database");
    EXPECT_EQ(info->text(), "Updating Tessarin Database...");
    progress->SetRange(4);
    progress->Step();
    progress->ProcessMessages();
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) window->grab().save(QString(dir) + "/restructure.png");
}

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once the window has drawn text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
