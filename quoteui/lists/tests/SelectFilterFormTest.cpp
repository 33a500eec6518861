/*
 * Tests the modal filter prompt through a form driver. Each case queues scripted answers for the
 * prompt window and any message box, then calls ShowSelectFilterPrompt and checks the returned
 * flag, the text left in the in/out value and the boxes the user saw. The cases leave by OK,
 * Enter, Load all, the close box, Cancel and Esc, and include refusals of empty text. A second
 * test reads the prompt's title, label, button text and starting edit text while it is open.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "quoteui/lists/FmSelectFilterU.h"
#include "tests/support/FormDriver.h"

namespace {

// Every refusal box in these cases shows this text, and each seen message is compared with it.
const char* const kEmptyMessage = "Please enter last name or click \"Load All Last Name\"";

// One scenario. initial is passed in as the value, script queues the driver's answers, result and
// value are what the prompt must return and leave behind, and boxes is how many refusal boxes
// appear.
struct TPromptCase {
    const char* name;
    std::string initial;
    std::function<void(TFormDriver&)> script;
    bool result;
    std::string value;
    int boxes;  // message boxes the user saw
};

}  // namespace

TEST(SelectFilterPrompt, EveryWayOut) {
    FormTestApplication();
    // Queues a step to run when the window named FmSelectFilter opens modally. The refusal cases
    // queue prompt, box, prompt in the order the windows appear.
    const auto onPrompt = [](TFormDriver& d, std::function<void(TFormDriver&)> step) {
        d.OnModal("FmSelectFilter", std::move(step));
    };
    // Answers the refusal box with OK, after which the prompt opens again; that is why each
    // refusal case queues a second prompt step.
    const auto answerEmptyBox = [](TFormDriver& d) {
        d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
    };
    std::vector<TPromptCase> cases = {
        {"typed text and OK", "",
         [&](TFormDriver& d) {
             // Typed text comes back upper-cased: "smi" gives "SMI".
             onPrompt(d, [](TFormDriver& f) {
                 f.Type("EdSelectFilter", "smi");
                 f.Click("btnOk");
             });
         },
         true, "SMI", 0},
        {"Enter in the edit", "jo",
         [&](TFormDriver& d) {
             // The edit starts with the value passed in, and typing appends to it: "jo" plus "nes"
             // comes back as "JONES".
             onPrompt(d, [](TFormDriver& f) {
                 f.Type("EdSelectFilter", "nes");
                 f.Key("EdSelectFilter", Qt::Key_Return);
             });
         },
         true, "JONES", 0},
        {"empty OK is refused, then Cancel", "",
         [&](TFormDriver& d) {
             // An empty OK is refused with one box. Cancel on the reopened prompt returns false
             // and leaves the value empty.
             onPrompt(d, [](TFormDriver& f) { f.Click("btnOk"); });
             answerEmptyBox(d);
             onPrompt(d, [](TFormDriver& f) { f.Click("btnCancel"); });
         },
         false, "", 1},
        {"empty Enter is refused, then Esc", "",
         [&](TFormDriver& d) {
             onPrompt(d, [](TFormDriver& f) { f.Key("EdSelectFilter", Qt::Key_Return); });
             answerEmptyBox(d);
             onPrompt(d, [](TFormDriver& f) { f.Key("EdSelectFilter", Qt::Key_Escape); });
         },
         false, "", 1},
        {"Load all clears the text", "smi",
         [&](TFormDriver& d) { onPrompt(d, [](TFormDriver& f) { f.Click("BtnLoadAll"); }); }, true, "", 0},
        {"close box with text", "",
         [&](TFormDriver& d) {
             // The close box with text counts as acceptance and returns true with "BROWN".
             onPrompt(d, [](TFormDriver& f) {
                 f.Type("EdSelectFilter", "Brown");
                 f.CloseWindow();
             });
         },
         true, "BROWN", 0},
        {"close box while empty is refused", "",
         [&](TFormDriver& d) {
             // The close box on an empty edit is refused like an empty OK.
             onPrompt(d, [](TFormDriver& f) { f.CloseWindow(); });
             answerEmptyBox(d);
             onPrompt(d, [](TFormDriver& f) { f.Click("btnCancel"); });
         },
         false, "", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh driver for each case, so queued steps never carry into the next case.
        TFormDriver d;
        // The steps are queued before the call because ShowSelectFilterPrompt blocks until the
        // modal prompt closes.
        c.script(d);
        std::string value = c.initial;
        const bool result = ShowSelectFilterPrompt(value, "Last Name");
        EXPECT_TRUE(d.Finish());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(value, c.value);
        // ASSERT stops the case here so the message loop below never runs on a wrong count.
        ASSERT_EQ(d.SeenMessages.size(), c.boxes);
        for (const QString& m : d.SeenMessages) EXPECT_EQ(m.toStdString(), kEmptyMessage);
    }
}

TEST(SelectFilterPrompt, ShowsTheTitleAndTheCurrentText) {
    FormTestApplication();
    TFormDriver d;
    QString caption, label, loadAll, edit;
    d.OnModal("FmSelectFilter", [&](TFormDriver& f) {
        // The field name "Client" is built into three texts: the title "Client Search", the label
        // "Search Client" and the button "&Load all Client".
        caption = TFormDriver::ActiveModal()->windowTitle();
        label = f.Find<QLabel>("LblSelectFilter")->text();
        loadAll = f.Find<QPushButton>("BtnLoadAll")->text();
        edit = f.Find<QLineEdit>("EdSelectFilter")->text();
        // The open prompt must also render to a non-null screenshot.
        EXPECT_FALSE(TFormDriver::Screenshot(TFormDriver::ActiveModal(), "FmSelectFilter").isNull());
        f.Click("btnCancel");
    });
    std::string value = "smi";
    // Cancel returns false and leaves "smi" as it was.
    EXPECT_FALSE(ShowSelectFilterPrompt(value, "Client"));
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(caption, "Client Search");
    EXPECT_EQ(label, "Search Client");
    EXPECT_EQ(loadAll, "&Load all Client");
    EXPECT_EQ(edit, "smi");
}
