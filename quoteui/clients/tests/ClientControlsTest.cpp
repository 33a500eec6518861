// The masked edit of the client frames on a real Qt line edit: typed digits land between
// the literals, stored values show, Esc abandons a change, and the field text reads as the
// frames expect.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "quoteui/clients/ClientControls.h"
#include "tests/support/FormDriver.h"

TEST(MaskEdit, TypingStoredValuesAndEsc) {
    FormTestApplication();
    QWidget window;
    auto* phone = new TMaskEdit(kMaskPhone, &window);
    auto* zip = new TMaskEdit(kMaskZip, &window);
    auto* date = new TMaskEdit(kMaskDate, &window);
    window.show();

    // An empty field of each mask.
    EXPECT_EQ(phone->Text(), "(   )    -    ");
    EXPECT_EQ(zip->Text(), "     -    ");
    EXPECT_EQ(date->Text(), "  /  /    ");
    EXPECT_TRUE(phone->Validate());
    EXPECT_FALSE(zip->Validate());

    // Typing: the digits skip the literals.
    phone->setFocus();
    phone->setCursorPosition(0);
    QTest::keyClicks(phone, "7814441234");
    EXPECT_EQ(phone->Text(), "(781) 444-1234");
    phone->setCursorPosition(0);
    phone->selectAll();
    QTest::keyClick(phone, Qt::Key_Delete);
    QTest::keyClicks(phone, "78144");
    EXPECT_EQ(phone->Text(), "(781) 44 -    ");
    // Letters are refused by digit positions.
    zip->setFocus();
    zip->setCursorPosition(0);
    QTest::keyClicks(zip, "0a3101");
    EXPECT_EQ(zip->Text(), "03101-    ");
    EXPECT_TRUE(zip->Validate());

    // Stored values, with or without their literals.
    zip->SetText("03101");
    EXPECT_EQ(zip->Text(), "03101-    ");
    zip->SetText("031011234");
    EXPECT_EQ(zip->Text(), "03101-1234");
    EXPECT_FALSE(zip->isModified());
    date->SetText("01/02/1990");
    EXPECT_EQ(date->Text(), "01/02/1990");
    phone->SetText("(603) 555-0100");
    EXPECT_EQ(phone->Text(), "(603) 555-0100");

    // Esc puts back what the field held when it was entered, and only then reaches the form.
    date->setFocus();
    date->setCursorPosition(6);
    QTest::keyClicks(date, "2001");
    EXPECT_EQ(date->Text(), "01/02/2001");
    QTest::keyClick(date, Qt::Key_Escape);
    EXPECT_EQ(date->Text(), "01/02/1990");
    EXPECT_FALSE(date->isModified());

    // Masked display of a social security part.
    auto* ssn = new TMaskEdit(kMaskSSN1, &window);
    ssn->SetText("123");
    ssn->SetMasked(true);
    EXPECT_EQ(ssn->displayText(), "XXX");
    EXPECT_EQ(ssn->Text(), "123");
}

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once the forms have drawn text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
