/*
 * Checks the Qt message service with real modal boxes: text and icon, buttons, caption, how error
 * codes and library tags are moved out of the text, and the busy cursor. RegisterQtMessageService,
 * once a QApplication exists, puts this service in place of the console one. TBoxDriver must be
 * armed before each call that shows a box, because that call blocks until a button is pressed.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include "platform/QtMessageService.h"
#include "platform/QtProgram.h"

namespace {

// Presses the button of the next modal box and remembers what the box showed.
struct TBoxDriver {
    QString shownText;
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    int shown = 0;

    void PressWhenShown(QMessageBox::StandardButton button) {
        // A zero-time timer fires inside the box's own event loop once the service call has
        // started it.
        QTimer::singleShot(0, [this, button] { Poll(button); });
    }
    // Tries again every 10 ms until a QMessageBox is the active modal widget. It then records what
    // the box shows and clicks the chosen button, which ends the call that was blocked.
    void Poll(QMessageBox::StandardButton button) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [this, button] { Poll(button); });
            return;
        }
        shownText = box->text();
        title = box->windowTitle();
        format = box->textFormat();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        // Screenshots are taken only when TESS_SCREENSHOT_DIR is set, numbered in the order the
        // boxes appeared.
        if (const char* shots = std::getenv("TESS_SCREENSHOT_DIR"))
            box->grab().save(QString("%1/message-box-%2.png").arg(shots).arg(++shown));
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
    // "&&" is shown as one "&", and the tags stay literal text because the box is set to plain
    // text.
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

    // Every box is titled with the program's name on the desktop, set once.
    StartQtProgram("Database Maintenance Utility", "com.kelvary.Test");
    driver.PressWhenShown(QMessageBox::Ok);
    service.ShowMessage(TMsgDlgType::mtInformation, "Done.");
    EXPECT_EQ(driver.title, "Database Maintenance Utility");

    // An engine's code is left out of a box where a cause in words follows it, and kept in
    // the log (standard error); a message with nothing after the code keeps it.
    const std::string withCause =
        "Error opening table /agency/Data/Quotes/Quote.DBF - error code: -60. The file does not exist in "
        "/agency/Data/Quotes/.";
    testing::internal::CaptureStderr();
    driver.PressWhenShown(QMessageBox::Ok);
    // The code " - error code: -60" is cut from the box because words follow it, while standard
    // error gets the full message.
    service.ShowMessage(TMsgDlgType::mtError, withCause);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver.shownText.toStdString(),
              "Error opening table /agency/Data/Quotes/Quote.DBF. The file does not exist in /agency/Data/Quotes/.");
    EXPECT_NE(logged.find(withCause), std::string::npos) << logged;
    // The code is kept when no words follow it, when the message ends with it, or when the message
    // starts with it.
    for (const char* kept : {"Unlock failed on the group of tables - error code: -50",
                             "Table Quote.DBF could not be rebuilt - error code: -60.", "Error code: -60. Later."})
        EXPECT_EQ(BoxTextOf(kept), kept);
    EXPECT_EQ(BoxTextOf("Table Q is in use by another program and cannot be opened exclusively - error code: -70. "
                        "Close the other programs."),
              "Table Q is in use by another program and cannot be opened exclusively. Close the other programs.");

    // A library's failure tag goes to the caption: the text starts with what happened.
    driver.PressWhenShown(QMessageBox::Ok);
    service.ShowMessage(TMsgDlgType::mtError,
                        "Dremmet.DLL Error: Error writing table /agency/Data/Quotes/Quote.DBF - error code: -60. The "
                        "disk holding /agency/Data/Quotes is full. Free some space on it and try again.");
    // The tag is joined to the caption after " - ", and the box text starts at what happened.
    EXPECT_EQ(driver.title, "Database Maintenance Utility - Dremmet.DLL Error");
    EXPECT_EQ(driver.shownText.toStdString(),
              "Error writing table /agency/Data/Quotes/Quote.DBF. The disk holding /agency/Data/Quotes is full. Free "
              "some space on it and try again.");
    driver.PressWhenShown(QMessageBox::Ok);
    service.ShowMessage(TMsgDlgType::mtError, "Sticky.DLL Error: Error creating NoteID!");
    EXPECT_EQ(driver.title, "Database Maintenance Utility - Sticky.DLL Error");
    EXPECT_EQ(driver.shownText.toStdString(), "Error creating NoteID!");
    // Only a leading tag followed by a message is moved.
    for (const char* kept : {"Dremmet.DLL Error: ", "The Dremmet.DLL Error: x", "hollimerPortal: Unable to load x"}) {
        // Not moved: a tag with nothing after it, a tag that does not start the text, or a leading
        // word that is not the tag form.
        EXPECT_EQ(BoxWordsOf(kept).Text, kept);
        EXPECT_EQ(BoxWordsOf(kept).Source, "");
    }

    service.SetBusyCursor();
    // Set twice, yet one SetDefaultCursor below clears the override, so repeated calls do not
    // stack.
    service.SetBusyCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(service.IsBusyCursor());
    service.SetDefaultCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
