/*
 * Tests the folder-copy progress window and the copy-with-progress function on a generated tree.
 * The first test copies 250 files and checks that the bar ends at the file count. The second runs
 * the copy with and without a window, then checks that no window stays visible and the cursor is
 * back to default. It also forces a copy failure and expects the error to reach the caller.
 */
#include <gtest/gtest.h>

#include <QProgressBar>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/FmCopyFolderU.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/tests/BackupTestUtil.h"
#include "backup/tests/QtDriver.h"
#include "platform/QtMessageService.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using backuptest::App;
using backuptest::Tool;
using backuptest::WriteFile;

namespace {

// A small saved-quote-like tree: tables at two levels, an empty folder, a dotted folder.
void MakeTree(const std::string& root, int files) {
    // File i goes under Home/ when i%3 is 0, under Auto/v1.2/ when it is 1, and at the root
    // otherwise. Each file holds i*37%900 copies of one letter; for example, i=4 gives
    // Auto/v1.2/T4.dbf with 148 'e' bytes, and i=0 gives an empty file.
    for (int i = 0; i < files; ++i)
        WriteFile(root +
                      (i % 3 == 0   ? "Home/"
                       : i % 3 == 1 ? "Auto/v1.2/"
                                    : "") +
                      "T" + std::to_string(i) + ".dbf",
                  std::string(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + i % 26)));
    // The later diff -r reports a folder found on one side only, so it also checks that this empty
    // folder is copied.
    fs::create_directories(root + "Empty");
}

}  // namespace

TEST(CopyFolderWindow, TheBarEndsFullAndTheCopyMatches) {
    App();
    TTestTempFolder tmp("copywin.");
    const std::string src = tmp.Path() + "/Quotes/";
    MakeTree(src, 250);
    ASSERT_EQ(CountFiles(src), 250);

    TFmCopyFolder window("Copy data ");
    EXPECT_EQ(window.windowTitle(), "Copy data ");
    EXPECT_NE(window.findChild<QWidget*>("PnlBase"), nullptr);
    auto* bar = window.findChild<QProgressBar*>("ProgressBar");
    ASSERT_NE(bar, nullptr);
    window.CopyFolder(src, tmp.Path() + "/Work/Quotes");
    EXPECT_TRUE(window.isVisible());
    // With 250 files over three folders, a maximum of 250 shows that the bar counts files, not
    // folders.
    EXPECT_EQ(bar->maximum(), 250);
    EXPECT_EQ(bar->value(), 250);
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) window.grab().save(QString(dir) + "/copyfolder.png");
    // A Step on a full bar wraps it back to 0 instead of going past the maximum.
    window.Step();  // full: starts again
    EXPECT_EQ(bar->value(), 0);
    std::string diff;
    EXPECT_EQ(Tool({"diff", "-r", src, tmp.Path() + "/Work/Quotes/"}, &diff, TToolOptions().WithStderr()), 0) << diff;
}

TEST(CopyFolderWindow, WithAndWithoutProgressAndAfterAnError) {
    App();
    RegisterQtMessageService();
    TTestTempFolder tmp("copywin.");
    const std::string src = tmp.Path() + "/OfficeData/";
    MakeTree(src, 12);
    for (bool progress : {true, false}) {
        const std::string target = tmp.Path() + (progress ? "/shown" : "/plain");
        CopyFolderWithProgress(src, target, "Copy data ", progress);
        std::string diff;
        EXPECT_EQ(Tool({"diff", "-r", src, target}, &diff, TToolOptions().WithStderr()), 0) << diff;
        EXPECT_EQ(MessageService().Cursor(), TScreenCursor::crDefault);
        for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << "window left open";
    }
    // A target file that cannot be replaced: the error reaches the caller, the window is gone.
    fs::create_directories(tmp.Path() + "/bad/T2.dbf/inner");
    EXPECT_THROW(CopyFolderWithProgress(src, tmp.Path() + "/bad", "Copy data ", true), EFolderCopyError);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << "window left open";
    EXPECT_EQ(MessageService().Cursor(), TScreenCursor::crDefault);
}
