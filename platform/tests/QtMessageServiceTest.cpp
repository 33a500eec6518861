#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/QtMessageService.h"

namespace {

// Presses the button of the next modal box and remembers what the box showed.
struct TBoxDriver {
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;

    void PressWhenShown(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] { Poll(button); });
    }
    void Poll(QMessageBox::StandardButton button) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this, button] { Poll(button); });
            return;
        }
        shownText = box->text();
        format = box->textFormat();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(button)->click();
    }
};

}  // namespace

TEST(PlatformQtMessageService, ShowsRealBoxesAndKeepsTheCursor) {
    int argc = 1;
    char name[] = "platform_qt_tests";
    char* argv[] = {name, nullptr};
    EXPECT_NE(dynamic_cast<TConsoleMessageService*>(&MessageService()), nullptr);  // before registering
    QApplication app(argc, argv);
    RegisterQtMessageService();
    IMessageService& service = MessageService();
    ASSERT_NE(dynamic_cast<TQtMessageService*>(&service), nullptr);

    TBoxDriver driver;
    driver.PressWhenShown(QMessageBox::Ok);
    service.ShowMessage(TMsgDlgType::mtError, "Smith && Sons <b>Ltd</b>");
    EXPECT_EQ(driver.shownText, "Smith & Sons <b>Ltd</b>");
    EXPECT_EQ(driver.format, Qt::PlainText);
    EXPECT_EQ(driver.icon, QMessageBox::Critical);
    EXPECT_EQ(driver.buttons, 1);

    driver.PressWhenShown(QMessageBox::Yes);
    EXPECT_TRUE(service.AskYesNo("Delete the quote?"));
    EXPECT_EQ(driver.buttons, 2);
    driver.PressWhenShown(QMessageBox::No);
    EXPECT_FALSE(service.AskYesNo("Delete the quote?"));

    service.SetBusyCursor();
    service.SetBusyCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(service.IsBusyCursor());
    service.SetDefaultCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
