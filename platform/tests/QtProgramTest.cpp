#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <QImage>
#include <QSet>
#include <QPixmap>
#include <QTemporaryDir>

#include "platform/QtProgram.h"

namespace {

QString WriteSquare(const QTemporaryDir& Dir, int Side, const QColor& Color) {
    QImage image(Side, Side, QImage::Format_ARGB32);
    image.fill(Color);
    const QString file = Dir.filePath(QString("icon-%1.png").arg(Side));
    EXPECT_TRUE(image.save(file, "PNG"));
    return file;
}

QColor CentreOf(const QPixmap& Pixmap) {
    const QImage image = Pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

// The window icon is named at start: nothing of it may be decoded until a size is asked for,
// and each size must come from the nearest file that covers it.
TEST(PlatformQtProgram, IconDecodesEachFileOnlyWhenItsSizeIsAskedFor) {
    int argc = 1;
    char name[] = "platform_qt_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f16 = WriteSquare(dir, 16, Qt::red);
    const QString f32 = WriteSquare(dir, 32, Qt::green);
    const QString f64 = WriteSquare(dir, 64, Qt::blue);

    const QIcon icon = IconOfFiles({{64, f64}, {16, f16}, {32, f32}});
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
    EXPECT_EQ(icon.actualSize(QSize(20, 20)), QSize(20, 20));
    EXPECT_EQ(icon.actualSize(QSize(100, 100)), QSize(64, 64));

    // Changed after the icon was made: an icon that read its files when made shows the old colour.
    WriteSquare(dir, 32, Qt::yellow);
    const QPixmap p32 = icon.pixmap(QSize(32, 32));
    EXPECT_EQ(p32.size(), QSize(32, 32));
    EXPECT_EQ(CentreOf(p32), QColor(Qt::yellow));

    const QPixmap p20 = icon.pixmap(QSize(20, 20));  // the 32 file, scaled down
    EXPECT_EQ(p20.size(), QSize(20, 20));
    EXPECT_EQ(CentreOf(p20), QColor(Qt::yellow));
    const QPixmap big = icon.pixmap(QSize(300, 300));  // never scaled up
    EXPECT_EQ(big.size(), QSize(64, 64));
    EXPECT_EQ(CentreOf(big), QColor(Qt::blue));
    EXPECT_EQ(CentreOf(icon.pixmap(QSize(16, 16))), QColor(Qt::red));
    EXPECT_FALSE(icon.pixmap(QSize(16, 16), QIcon::Disabled).isNull());

    const QIcon missing = IconOfFiles({{16, dir.filePath("none.png")}});
    EXPECT_TRUE(missing.pixmap(QSize(16, 16)).isNull());
    EXPECT_TRUE(IconOfFiles({}).isNull());
}

// Copies of a program cascade down and to the right from where the first window stands, and
// start over there before a window would leave the screen's area.
TEST(PlatformQtProgram, CascadedWindowsStayOnTheScreen) {
    const QRect area(0, 0, 800, 600);
    const QRect placed(200, 200, 400, 200);  // right edge 599, bottom 399: room for 6 steps of 30
    const struct {
        int slot;
        QPoint at;
    } cases[] = {
        {0, {200, 200}}, {1, {230, 230}}, {6, {380, 380}}, {7, {200, 200}}, {8, {230, 230}}, {-1, {200, 200}},
    };
    for (const auto& c : cases) EXPECT_EQ(CascadedPosition(area, placed, c.slot, 30), c.at) << c.slot;
    // A window that fills the area has no room for a step: every copy opens where the first does.
    EXPECT_EQ(CascadedPosition(area, area, 3, 30), QPoint(0, 0));
}

// Qt's file dialog in its detail view: the date each entry was modified shows whole, inside the
// list, without scrolling, once the folder's entries are in.
TEST(PlatformQtProgram, FileDialogShowsTheDateModifiedWhole) {
    int argc = 1;
    char name[] = "platform_qt_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* sub : {"Backup", "Data", "Logs"}) ASSERT_TRUE(QDir(folder.path()).mkdir(sub));
    QFileDialog dialog(nullptr, "Select Backup Folder", folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setViewMode(QFileDialog::Detail);
    ShowFileColumnsWhole(dialog);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    const int date = 3;
    // The widest date's text with the item's margins on both sides.
    auto needed = [&] {
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        int widest = 0;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QString text = view->model()->index(row, date, view->rootIndex()).data().toString();
            widest = std::max(widest, view->fontMetrics().horizontalAdvance(text) + 2 * margin);
        }
        return widest;
    };
    auto whole = [&] {
        const QHeaderView* header = view->header();
        const int rows = view->model()->rowCount(view->rootIndex());
        return rows == 3 && header->sectionSize(date) >= needed() &&
               header->sectionViewportPosition(date) + header->sectionSize(date) <= view->viewport()->width();
    };
    // Waits for the entries and the widths they bring, at most 10 s.
    QElapsedTimer clock;
    clock.start();
    while (!whole() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(whole()) << "date column " << view->header()->sectionSize(date) << " of " << needed()
                         << " needed, list " << view->viewport()->width();
    // The names keep room beside the other columns.
    EXPECT_GE(view->header()->sectionSize(0), view->fontMetrics().horizontalAdvance("Backup"));
    const char* shots = std::getenv("TESS_SCREENSHOT_DIR");
    if (shots) dialog.grab().save(QString(shots) + "/file-dialog-columns.png");
}

// The programs' 16-pixel icons are drawn for their size, not scaled down from the large
// drawing: inside the rounded corners every pixel is opaque and one of a few flat colours (a
// scaled-down drawing blends its shapes into dozens of in-between shades).
TEST(PlatformQtProgram, SixteenPixelIconsAreDrawnOnWholePixels) {
    for (const char* id : {"com.kelvary.ledrow", "com.kelvary.gostrel", "com.kelvary.fenwark"}) {
        SCOPED_TRACE(id);
        const QImage icon(QString("%1/desktop/icons/%2-16.png").arg(TESS_SOURCE_DIR, id));
        ASSERT_EQ(icon.size(), QSize(16, 16));
        QSet<QRgb> colours;
        bool opaque = true;
        for (int y = 2; y < 14; ++y)
            for (int x = 2; x < 14; ++x) {
                const QRgb pixel = icon.pixel(x, y);
                opaque = opaque && qAlpha(pixel) == 255;
                colours.insert(pixel);
            }
        EXPECT_TRUE(opaque);
        EXPECT_LE(colours.size(), 8) << colours.size() << " colours";
    }
}
