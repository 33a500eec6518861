/*
 * Checks the backup program's message dialogs as they are drawn by the Qt message service. Each
 * test arms a TModalDriver before the call that shows a dialog. The driver's action reads the
 * window with Look, presses a button with Press, and the test then checks both the answer returned
 * and what was seen. SetUp passes null to SetMessageService and restores the default
 * TMessDlgStyle, so no service or style carries over from an earlier test. The last tests check a
 * recording service instead of Qt, and a gradient painted into an image.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <cstdlib>
#include <string>

#include "backup/MessDlgs.h"
#include "backup/tests/QtDriver.h"
#include "platform/Exceptions.h"
#include "platform/QtMessageService.h"

using backuptest::App;
using backuptest::TModalDriver;

namespace {

class MessDlgs : public ::testing::Test {
protected:
    void SetUp() override {
        // The QApplication must exist before any widget; App makes it once for the whole process.
        App();
        RegisterQtMessageService();
        SetMessageService(nullptr);
        // MessDlgStyle hands out the shared style by reference; TheBackupStyleAndTheShortcuts
        // changes it, so each test starts again from the default.
        MessDlgStyle() = TMessDlgStyle();
    }
    // Saves a picture of the window for a look by eye (TESS_SCREENSHOT_DIR, when set).
    static void Shot(QWidget* w, const char* name) {
        if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) w->grab().save(QString(dir) + "/" + name + ".png");
    }
    // Each OnNextModal call arms the driver for exactly one modal window, so a test that shows
    // several dialogs arms it before each one.
    TModalDriver Driver;
};

// Holds what Look could read; strings stay empty and flags false for parts the dialog lacks.
struct TSeen {
    QString caption, text;
    QStringList buttons;  // object names, left to right
    QString defaultButton;
    bool image = false, panel = false;
};

// Parts are found by object name. Buttons are sorted by x so the list reads left to right as
// drawn, whatever order the dialog created them in.
TSeen Look(QWidget* w) {
    TSeen seen;
    seen.caption = w->windowTitle();
    if (auto* message = w->findChild<QLabel*>("Message")) seen.text = message->text();
    seen.image = w->findChild<QLabel*>("Image") != nullptr;
    seen.panel = w->findChild<QWidget*>("ThePanel") != nullptr;
    QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    for (QPushButton* b : buttons) {
        seen.buttons << b->objectName();
        // Should several buttons claim to be default, the rightmost one is the one recorded.
        if (b->isDefault()) seen.defaultButton = b->objectName();
    }
    return seen;
}

// An ASSERT in a void helper ends only Press. The failure is recorded, no click happens, and the
// driver's watchdog closes the dialog.
void Press(QWidget* w, const char* name) {
    auto* button = w->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

}  // namespace

TEST_F(MessDlgs, ProductDialogLayoutButtonsAndResults) {
    TSeen seen;
    // Armed first, because the modal ShowMessDlg call returns only after the window closes.
    Driver.OnNextModal([&](QWidget* w) {
        seen = Look(w);
        Shot(w, "messdlg-plain");
        Press(w, "No");
    });
    // The '\r' in the text must come out as '\n', and the buttons given as Cancel, No, Yes must
    // show as Yes, No, Cancel.
    EXPECT_EQ(ShowMessDlg("Backup is performing currently from another system\rWould you like to try again later?",
                          TMessDlgType::mtConfirmation, {TMessDlgBtn::mbCancel, TMessDlgBtn::mbNo, TMessDlgBtn::mbYes}),
              mrNo);
    // Done proves the action ran on a real window, rather than the call answering without showing
    // one.
    EXPECT_TRUE(Driver.Done());
    EXPECT_EQ(seen.caption, "Confirm");
    EXPECT_EQ(seen.text, "Backup is performing currently from another system\nWould you like to try again later?");
    EXPECT_EQ(seen.buttons, (QStringList{"Yes", "No", "Cancel"}));  // table order, whatever the order given
    EXPECT_EQ(seen.defaultButton, "Yes");
    EXPECT_TRUE(seen.image);
    EXPECT_FALSE(seen.panel);

    // Escape gives the cancel button's result: Cancel, else No, else OK.
    struct {
        TMessDlgButtons buttons;
        int escape;
    } cases[] = {
        {{TMessDlgBtn::mbYes, TMessDlgBtn::mbNo, TMessDlgBtn::mbCancel}, mrCancel},
        {{TMessDlgBtn::mbYes, TMessDlgBtn::mbNo}, mrNo},
        {{TMessDlgBtn::mbOK}, mrOk},
        {{TMessDlgBtn::mbAbort, TMessDlgBtn::mbRetry, TMessDlgBtn::mbIgnore}, mrCancel},
    };
    // The last case has none of Cancel, No or OK, and is still expected to answer mrCancel.
    for (const auto& c : cases) {
        Driver.OnNextModal([](QWidget* w) {
            // The key is sent straight to the window, so no focus is needed.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &escape);
        });
        EXPECT_EQ(ShowMessDlg("Escape", TMessDlgType::mtWarning, c.buttons), c.escape);
    }

    // Every button answers its own result and carries its name and caption.
    for (int i = 0; i <= static_cast<int>(TMessDlgBtn::mbClose); ++i) {
        const auto button = static_cast<TMessDlgBtn>(i);
        if (button == TMessDlgBtn::mbHelp) continue;
        QString caption;
        // The button is looked up by MessDlgButtonName, so a name table out of step with the
        // dialog fails here, before the result and caption checks.
        Driver.OnNextModal([&](QWidget* w) {
            auto* b = w->findChild<QPushButton*>(QString::fromStdString(MessDlgButtonName(button)));
            ASSERT_NE(b, nullptr);
            caption = b->text();
            b->click();
        });
        EXPECT_EQ(ShowMessDlg("x", TMessDlgType::mtCustom, {button}), MessDlgButtonResult(button));
        EXPECT_EQ(caption.toStdString(), MessDlgButtonCaption(button));
    }
    // Two fixed values pin the tables, which the loop otherwise checks only against each other.
    EXPECT_EQ(MessDlgButtonCaption(TMessDlgBtn::mbNoToAll), "No to all");
    EXPECT_EQ(MessDlgButtonResult(TMessDlgBtn::mbYesToAll), 14);
}

TEST_F(MessDlgs, TheBackupStyleAndTheShortcuts) {
    // SetDialogStyle writes the shared style: panel on, corner diameter 40.
    SetDialogStyle();
    EXPECT_TRUE(MessDlgStyle().Panel);
    EXPECT_EQ(MessDlgStyle().CornerDiameter, 40);
    TSeen seen;
    QString family;
    Driver.OnNextModal([&](QWidget* w) {
        seen = Look(w);
        family = w->font().family();
        Shot(w, "messdlg-styled");
        Press(w, "OK");
    });
    ShowInformation("No Security Data found in configuratinn file. Please contact Kelvary software");
    EXPECT_EQ(seen.caption, "Information");
    EXPECT_TRUE(seen.panel);
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_EQ(seen.defaultButton, "OK");

    // Gradient and rounded corners without the panel: a frameless window cut to its region.
    MessDlgStyle().Panel = false;
    bool frameless = false, masked = false;
    Driver.OnNextModal([&](QWidget* w) {
        frameless = w->windowFlags().testFlag(Qt::FramelessWindowHint);
        // A rounded cut shows as a mask that is not empty yet leaves out the corner pixel (0, 0).
        masked = !w->mask().isEmpty() && !w->mask().contains(QPoint(0, 0));
        Shot(w, "messdlg-rounded");
        Press(w, "Yes");
    });
    EXPECT_TRUE(AskYesNo("Continue?"));
    EXPECT_TRUE(frameless);
    EXPECT_TRUE(masked);
    // Set back so the two AskYesNo calls below run with the panel again.
    MessDlgStyle().Panel = true;

    Driver.OnNextModal([](QWidget* w) { Press(w, "Yes"); });
    EXPECT_TRUE(AskYesNo("Continue?"));
    Driver.OnNextModal([](QWidget* w) { Press(w, "No"); });
    EXPECT_FALSE(AskYesNo("Continue?"));
}

TEST_F(MessDlgs, MessageIdBoxes) {
    struct {
        std::function<void()> call;
        const char* caption;
        QMessageBox::Icon icon;
        int buttons;
    } cases[] = {
        {[] { ShowIdInformation("RS-4", "Database Restructure has been completed successfully."); },
         "Information - Message ID: RS-4", QMessageBox::Information, 1},
        {[] { ShowIdWarning("RS-6", "Could not complete Database Restructure && more"); }, "Warning - Message ID: RS-6",
         QMessageBox::Warning, 1},
    };
    for (const auto& c : cases) {
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        Driver.OnNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
        c.call();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttons);
    }

    for (bool yes : {true, false}) {
        QString caption, text;
        Driver.OnNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            Shot(w, "idconfirm");
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        // The "\r\r" in the text must reach the box as "\n\n".
        EXPECT_EQ(AskIdConfirm("RS-1", "A Restructure of your Quote Database is required.\r\rRun it now?"), yes);
        EXPECT_EQ(caption, "Confirm - Message ID: RS-1");
        EXPECT_EQ(text, "A Restructure of your Quote Database is required.\n\nRun it now?");
    }
}

TEST_F(MessDlgs, OtherServicesReceiveTheBoxes) {
    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    // The answers are taken in order by the three questions: AskIdConfirm gets true, AskYesNo
    // false, and ShowMessDlg true, which must come back as mrYes.
    boxes.answers = {true, false, true};
    EXPECT_TRUE(AskIdConfirm("RS-1", "Restructure now?"));
    EXPECT_FALSE(AskYesNo("Overwrite?"));
    EXPECT_EQ(ShowMessDlg("Retry?", TMessDlgType::mtWarning, {TMessDlgBtn::mbYes, TMessDlgBtn::mbNo}), mrYes);
    ShowIdWarning("RS-7", "Could not rename");
    ShowInformation("Done");
    // All five calls are logged, the two that ask nothing among them, so entries 3 and 4 are the
    // warning and the information.
    ASSERT_EQ(boxes.entries.size(), 5u);
    EXPECT_EQ(boxes.entries[3].kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(boxes.entries[3].text, "Could not rename");
    EXPECT_EQ(boxes.entries[4].kind, TMsgDlgType::mtInformation);
    // The recording service is local to this test, so it is unset before it goes out of scope.
    SetMessageService(nullptr);
}

TEST_F(MessDlgs, MultiColourGradient) {
    QImage image(30, 10, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        // A single colour is refused with Exception.
        EXPECT_THROW(GradientFillMulti(painter, image.rect(), true, {Qt::red}), Exception);
        GradientFillMulti(painter, image.rect(), true, {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)});
    }
    // Three colours over 30 pixels make two bands of 15: the first runs red to green over x 0 to
    // 14, the second green to blue over x 15 to 29.
    EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(14, 5)), QColor(0, 255, 0));  // the end of the first band
    EXPECT_EQ(QColor(image.pixel(29, 5)), QColor(0, 0, 255));  // the last band takes the remainder
    // At x = 7, within the first band, red and green are mixed and there is no blue. Rows 0 and 9
    // match because the horizontal gradient draws vertical bands.
    const QColor middle(image.pixel(7, 0));
    EXPECT_GT(middle.red(), 0);
    EXPECT_GT(middle.green(), 0);
    EXPECT_EQ(middle.blue(), 0);
    EXPECT_EQ(QColor(image.pixel(7, 0)), QColor(image.pixel(7, 9)));  // vertical bands
}

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once the dialogs have drawn text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // Each suppression is one "leak:" pattern per line; this one matches any leak whose stack
    // passes through the font library.
    return "leak:libfontconfig.so\n";
}
