// The shared form driver itself: a nested box is answered from inside the outer modal
// loop, and a window nobody closes fails the test through the watchdog instead of hanging.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QDialog>
#include <QPushButton>
#include <QTimer>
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

// Once Finish says the driven code returned, what the test shows next (a window of its own,
// up longer than the watchdog's time) is no longer the script's; a step queued later arms the
// watchdog again.
TEST(FormDriver, RestsAfterFinishUntilANewStepIsQueued) {
    FormTestApplication();
    TFormDriver d(std::chrono::milliseconds(200));
    d.OnModal("AskingDialog", [](TFormDriver& f) { f.Click("btnAsk"); });
    d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::No); });
    TAskingDialog first;
    first.exec();
    EXPECT_TRUE(d.Finish());

    TAskingDialog second;
    QTimer::singleShot(600, &second, [&] { second.reject(); });
    EXPECT_EQ(second.exec(), QDialog::Rejected);
    EXPECT_FALSE(d.WatchdogFired());

    TAskingDialog third;
    EXPECT_NONFATAL_FAILURE(
        {
            d.OnModal("NoSuchWindow", [](TFormDriver&) {});
            third.exec();  // returns because the watchdog closes it
        },
        "waited 200 ms for modal window NoSuchWindow");
    EXPECT_TRUE(d.WatchdogFired());
}

// A test reaches a control by its name wherever it sits in the form; a name that is missing,
// doubled or of another kind fails the test instead of handing back some other control.
TEST(FormDriver, FormControlFindsExactlyOneControlOfItsKind) {
    FormTestApplication();
    QWidget form;
    form.setObjectName("Form");
    auto* frame = new QWidget(&form);
    auto* ok = new QPushButton("OK", frame);
    ok->setObjectName("btnOk");
    for (QWidget* parent : {frame, &form}) (new QPushButton("Twin", parent))->setObjectName("btnTwin");

    EXPECT_EQ(FormControl<QPushButton>(form, "btnOk"), ok);
    EXPECT_EQ(FormControl<QWidget>(form, "btnOk"), ok);
    QPushButton* found = ok;
    EXPECT_NONFATAL_FAILURE(found = FormControl<QPushButton>(form, "btnGone"), "no control named btnGone in Form");
    EXPECT_EQ(found, nullptr);
    EXPECT_NONFATAL_FAILURE(found = FormControl<QPushButton>(form, "btnTwin"), "2 controls named btnTwin");
    EXPECT_EQ(found, nullptr);
    QDialog* dialog = nullptr;
    EXPECT_NONFATAL_FAILURE(dialog = FormControl<QDialog>(form, "btnOk"), "is a QPushButton, not a QDialog");
    EXPECT_EQ(dialog, nullptr);
}
