#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/FmRollBackupU.h"
#include "backup/HollimerU.h"
#include "backup/tests/HollimerTestUtil.h"
#include "backup/tests/QtDriver.h"
#include "platform/MessageService.h"

using namespace backuptest;
namespace fs = std::filesystem;

namespace {

class FmRollBackup : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetMessageService(&Messages);
        SetWorkWindowFactory({});
        // Watchdog: a window left open fails the test instead of hanging it. It ends with the
        // test, so that it never closes a window of a later test in the same process.
        QTimer::singleShot(20000, &Watchdog, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a modal window stayed open: " << modal->objectName().toStdString();
                modal->close();
            }
        });
    }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService Messages;
    QObject Watchdog;
};

// The work starts only once the window is up, and the window closes itself after it.
TEST_F(FmRollBackup, WorkRunsAfterShowAndClosesTheWindow) {
    TFmRollBackup window;
    bool visibleDuringWork = false;
    window.SetCaption("Automatic Backup");
    window.SetRange(10);
    window.RunModal([&] {
        visibleDuringWork = window.isVisible() && QApplication::activeModalWidget() == &window;
        for (int i = 1; i <= 10; ++i) window.SetPosition(i);
    });
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_TRUE(window.WorkDone());
    EXPECT_FALSE(window.isVisible());
    auto* bar = window.findChild<QProgressBar*>("ProgressBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(window.windowTitle(), "Automatic Backup");
    EXPECT_EQ(window.findChild<QTimer*>("Timer_Start")->interval(), 40);
}

// An error of the work reaches the caller after the window closed.
TEST_F(FmRollBackup, ErrorOfTheWorkReachesTheCaller) {
    TFmRestoreBackup window;
    EXPECT_EQ(window.windowTitle(), "Restore Backup");
    EXPECT_THROW(window.RunModal([] { throw EBackupError("boom"); }), EBackupError);
    EXPECT_FALSE(window.isVisible());
}

// Through the library's entry points with the real windows: each closes itself.
TEST_F(FmRollBackup, BackupAndRestoreWindowsCloseThemselves) {
    TDataRoot data;
    int shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        const QString name = modal->objectName();
        if (name == "FmRollBackup" || name == "FmRestoreBackup") {
            if (modal->property("seen").isNull()) {
                modal->setProperty("seen", true);
                ++shown;
                if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR"))
                    modal->grab().save(QString(dir) + "/" + name + ".png");
            }
        }
    });
    poll.start(5);
    ASSERT_EQ(HlRollBackup(data.Quotes(), data.Root()), hlBackupOK);
    ASSERT_EQ(HlRestore(data.Roll() + GetDatedBackupName("qbk_"), data.Root(), data.Quotes(), data.Folder("s"), "u"),
              hlRestoreOK);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_GE(shown, 1);
    ASSERT_EQ(Messages.entries.size(), 1u);  // where the replaced data are kept
    EXPECT_EQ(Messages.entries[0].text.rfind("The data replaced by the restore are kept in the archive ", 0), 0u);
}

// A picture of the window as a user sees it, part-way through.
TEST_F(FmRollBackup, Screenshot) {
    TFmRollBackup window;
    window.SetCaption("Automatic Backup");
    window.SetRange(100);
    window.SetPosition(40);
    window.show();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.size(), QSize(323, 49));
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) image.save(QString(dir) + "/FmRollBackup-progress.png");
    window.close();
}

}  // namespace

// The font library keeps its cache for the life of the process; it is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
