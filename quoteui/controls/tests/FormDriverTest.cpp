// The shared form driver itself: a nested box is answered from inside the outer modal
// loop, and a window nobody closes fails the test through the watchdog instead of hanging.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/MessageService.h"
#include "tests/support/FormDriver.h"

namespace {

// A dialog whose button asks a question in a nested modal box.
struct TAskingDialog : QDialog {
    QString answer;
    TAskingDialog() {
        setObjectName("AskingDialog");
        auto* b = new QPushButton("Ask", this);
        b->setObjectName("btnAsk");
        (new QVBoxLayout(this))->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this] {
            answer = MessageService().AskYesNo("Proceed?") ? "yes" : "no";
            accept();
        });
    }
};

}  // namespace

TEST(FormDriver, AnswersANestedBoxInsideTheModalLoop) {
    FormTestApplication();
    TFormDriver d;
    d.OnModal("AskingDialog", [](TFormDriver& f) { f.Click("btnAsk"); });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Yes); });
    TAskingDialog dlg;
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(dlg.answer, "yes");
    EXPECT_EQ(d.SeenMessages, QStringList{"Proceed?"});
}

TEST(FormDriver, WatchdogFailsTheTestAndClosesTheWindow) {
    FormTestApplication();
    TAskingDialog dlg;
    EXPECT_NONFATAL_FAILURE(
        {
            TFormDriver d(std::chrono::milliseconds(300));
            d.OnModal("NoSuchWindow", [](TFormDriver&) {});
            dlg.exec();  // returns because the watchdog closes it
            EXPECT_TRUE(d.WatchdogFired());
        },
        "waited 300 ms for modal window NoSuchWindow");
    EXPECT_FALSE(dlg.isVisible());
}
