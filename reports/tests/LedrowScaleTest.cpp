// The results page on a scaled desktop (QT_SCALE_FACTOR=1.5, set before the application
// starts): drawn at the screen's pixel density, not drawn at one pixel per point and blown up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "ReportFixture.h"
#include "platform/MessageService.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/fLdrOutput.h"
#include "tests/TempFolder.h"
#include "tests/support/FormDriver.h"

namespace {

const bool kScaled = setenv("QT_SCALE_FACTOR", "1.5", 1) == 0;

// The pixels of Rect of the page drawn straight into an image of Ratio device pixels a point.
QImage PageAt(TLdrReportCanvas& Canvas, const QRect& Rect, qreal Ratio) {
    QImage image(
        QSize(static_cast<int>(std::ceil(Rect.width() * Ratio)), static_cast<int>(std::ceil(Rect.height() * Ratio))),
        QImage::Format_RGB32);
    image.setDevicePixelRatio(Ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(-Rect.topLeft());
    Canvas.PaintPart(p, Rect);
    return image;
}

int DifferentPixels(const QImage& A, const QImage& B) {
    int n = 0;
    for (int y = 0; y < std::min(A.height(), B.height()); ++y)
        for (int x = 0; x < std::min(A.width(), B.width()); ++x)
            if (A.pixel(x, y) != B.pixel(x, y)) ++n;
    return n;
}

TEST(LedrowScaled, ResultsPageIsDrawnAtTheScreensPixelDensity) {
    ASSERT_TRUE(kScaled);
    FormTestApplication();
    ASSERT_DOUBLE_EQ(QApplication::primaryScreen()->devicePixelRatio(), 1.5);
    TRecordingMessageService messages;
    SetMessageService(&messages);
    TTestTempFolder query("ldrscale");
    const std::string to = query.Path() + "/Query/";
    std::filesystem::copy(TReportFixture::ShippedQueryPath(), to, std::filesystem::copy_options::recursive);
    {
        TReportFixture f(to);
        for (int i = 1; i <= 6; ++i) {
            f.Add("Client.DBF", {{"ClientID", std::to_string(i)}, {"Last", "Last" + std::to_string(i)}});
            f.Add("Quote.DBF", {{"QuoteID", std::to_string(i)},
                                {"CustID", std::to_string(i)},
                                {"LOB", "0"},
                                {"SaveDate", "20260310"},
                                {"Company", i % 2 ? "Acme Mutual" : "Zenith"}});
        }
        f.Done();
        TReportController controller(f.Folders, nullptr);
        auto report = controller.NewReport({});
        report->SetSortFields(TReportFixture::FieldOf(*report, "Quote", "Company"), nullptr);
        TfrmLdrOutput* w = controller.ShowOutput(std::move(report), true);
        QApplication::processEvents();
        QWidget* page = w->findChild<QWidget*>("imgReport");
        ASSERT_NE(page, nullptr);
        const QRect rect(0, 0, std::min(page->width(), 600), std::min(page->height(), 300));
        const QImage shown = page->grab(rect).toImage();
        ASSERT_EQ(shown.width(), static_cast<int>(std::ceil(rect.width() * 1.5)));

        // The page as the screen shows it is the page drawn at 1.5 device pixels a point...
        const QImage sharp = PageAt(w->Canvas(), rect, 1.5);
        EXPECT_EQ(DifferentPixels(shown.convertToFormat(QImage::Format_RGB32), sharp), 0);
        // ...not the page drawn at one pixel a point and scaled up.
        const QImage blown =
            PageAt(w->Canvas(), rect, 1.0).scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(
            DifferentPixels(shown.convertToFormat(QImage::Format_RGB32), blown.convertToFormat(QImage::Format_RGB32)),
            500);
        messages.answers = {false};
        w->close();
        QApplication::processEvents();
    }
    SetMessageService(nullptr);
}

}  // namespace
