// The client forms' decisions without a widget: the edit-mask language and its Qt
// translation, the text a masked field hands out, the number checks and typed states.
#include <gtest/gtest.h>

#include "quoteui/clients/ClientFormsLogic.h"

TEST(EditMask, TranslatesToQtInputMasks) {
    const struct {
        const char* Mask;
        const char* Qt;
    } cases[] = {
        // The masks of the client frames.
        {"!99/99/0000;1;_", "00/00/9999;_"},
        {"00000\\-9999;1;_", "99999-0000;_"},
        {"!\\(999\\) 999-9999;1; ", "(000) 000-0000; "},
        {"###;0;_", "###;_"},
        {"##;0;_", "##;_"},
        {"#### ;0;_", "#### ;_"},
        // Letters, letters-or-digits and any character, required and optional.
        {"LlAaCc;1;_", "AaNnXx;_"},
        // Case changes; "<>" switches them off.
        {">LL<ll<>cc;1;*", ">AA<aa!xx;*"},
        // Literals that are mask characters in Qt are escaped; escaped mask characters stay literal.
        {"X-D-H-B-N;1;_", "\\X-\\D-\\H-\\B-\\N;_"},
        {"\\0\\9\\L;1;_", "\\0\\9L;_"},
        {"x[0]{9};1;_", "\\x\\[9\\]\\{0\\};_"},
        // "_" is a blank literal; no blank field means "_".
        {"00_00", "99 99;_"},
        {"00;1", "99;_"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QtInputMask(c.Mask), c.Qt) << c.Mask;
}

TEST(EditMask, FieldTextDisplayAndCompleteness) {
    const TEditMask date = ParseEditMask("!99/99/0000;1;_");
    const TEditMask zip = ParseEditMask("00000\\-9999;1;_");
    const TEditMask phone = ParseEditMask("!\\(999\\) 999-9999;1; ");
    const TEditMask ssn = ParseEditMask("###;0;_");

    // Empty fields read as blanks between the kept literals.
    EXPECT_EQ(EmptyMaskText(date), "  /  /    ");
    EXPECT_EQ(EmptyMaskText(zip), "     -    ");
    EXPECT_EQ(EmptyMaskText(phone), "(   )    -    ");
    EXPECT_EQ(EmptyMaskText(ssn), "   ");
    EXPECT_EQ(MaskFieldText(date, "__/__/____"), "  /  /    ");
    EXPECT_EQ(MaskFieldText(zip, "03101-____"), "03101-    ");
    EXPECT_EQ(MaskFieldText(phone, "(781) 444-1234"), "(781) 444-1234");
    EXPECT_EQ(MaskFieldText(ssn, "12_"), "12 ");
    EXPECT_EQ(MaskFieldText(ParseEditMask("00\\-00;0;_"), "12-34"), "1234");  // literals not kept

    // Stored values with or without their literals fill the display.
    const struct {
        const TEditMask* Mask;
        const char* Value;
        const char* Display;
    } shown[] = {
        {&zip, "03101", "03101-____"},
        {&zip, "03101-1234", "03101-1234"},
        {&zip, "", "_____-____"},
        {&phone, "7814441234", "(781) 444-1234"},
        {&phone, "(781) 444-1234", "(781) 444-1234"},
        {&phone, "(781) 44 -    ", "(781) 44 -    "},
        {&date, "01/02/1990", "01/02/1990"},
        {&date, "  /  /    ", "__/__/____"},
        {&ssn, "12", "12_"},
        {&ssn, "1a3", "1_3"},
    };
    for (const auto& s : shown) EXPECT_EQ(MaskDisplayText(*s.Mask, s.Value), s.Display) << s.Value;

    // Required positions (0, L, A, C) must be filled to leave the field; optional ones need not.
    EXPECT_TRUE(MaskTextComplete(date, "01/02/1990"));
    EXPECT_TRUE(MaskTextComplete(date, "__/__/1990"));
    EXPECT_FALSE(MaskTextComplete(date, "01/02/19__"));
    EXPECT_FALSE(MaskTextComplete(date, "__/__/____"));
    EXPECT_TRUE(MaskTextComplete(zip, "03101-____"));
    EXPECT_FALSE(MaskTextComplete(zip, "0310_-____"));
    EXPECT_TRUE(MaskTextComplete(phone, "(   )    -    "));
    EXPECT_TRUE(MaskTextComplete(ssn, "___"));
}

TEST(ClientChecks, PhoneNumbers) {
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {
        {"", true},
        {"(   )    -    ", true},
        {"(781) 444-1234", true},
        {"(781) 44 -    ", false},
        {"(781)    -    ", false},
        {"7814441234", true},
        {"(78_) 444-1234", true},  // still being typed
    };
    for (const auto& c : cases) EXPECT_EQ(PhoneNumberValid(c.Text), c.Valid) << c.Text;
}

TEST(ClientChecks, SocialSecurityNumberParts) {
    const struct {
        const char* P1;
        const char* P2;
        const char* P3;
        bool Required;
        int FailedPart;
        bool RequiredText;
    } cases[] = {
        {"", "", "", false, -1, false},           // not entered, not required: passes
        {"123", "45", "6789", false, -1, false},  // complete
        {"123", "45", "6789", true, -1, false},
        {"123", "", "6789", false, 1, false},   // a part left out after a complete one: invalid
        {"", "", "6789", false, 0, true},       // first parts empty, last given: required on part 1
        {"12", "45", "6789", false, 0, false},  // a short part
        {"123", "4", "", false, 1, false},
        {"123", "45", "", false, 2, false},
        {"", "", "", true, 0, true},              // required and empty
        {"", "45", "", false, 2, false},          // a complete part makes a later empty one invalid
        {" 12 ", "45", "6789", false, 0, false},  // blanks do not count as digits
    };
    for (const auto& c : cases) {
        const TSSNCheck r = CheckSSNParts(c.P1, c.P2, c.P3, c.Required);
        EXPECT_EQ(r.FailedPart, c.FailedPart) << c.P1 << "|" << c.P2 << "|" << c.P3;
        if (r.FailedPart >= 0) {
            EXPECT_EQ(r.Required, c.RequiredText) << c.P1 << "|" << c.P2 << "|" << c.P3;
        }
    }
    EXPECT_EQ(SSNMessage("Primary", false), "Primary  SSN# is invalid; please enter the correct nine-digit SSN#.");
    EXPECT_EQ(SSNMessage("Secondary", true), "Secondary SSN# is required; please enter the correct nine-digit SSN#.");

    std::string a, b, c;
    SplitSSN("123456789", a, b, c);
    EXPECT_EQ(a + "|" + b + "|" + c, "123|45|6789");
    SplitSSN("1234", a, b, c);
    EXPECT_EQ(a + "|" + b + "|" + c, "123|4|");
}

TEST(ClientChecks, RequiredFieldsAndTypedStates) {
    EXPECT_EQ(RequiredFieldControl("Street"), "EdStreet");
    EXPECT_EQ(RequiredFieldControl("DOB_Secondary"), "EdDOB2");
    EXPECT_EQ(RequiredFieldControl("Street_Prior"), "EdStreet_Prior");
    EXPECT_EQ(RequiredFieldControl("street"), "");
    EXPECT_EQ(RequiredFieldControl("SocialSecurity"), "");

    const struct {
        const char* Typed;
        const char* Code;
        bool Known;
    } states[] = {
        {"ma", "MA", true}, {" nh ", "NH", true}, {"mass", "MA", true}, {"ZZ", "ZZ", false}, {"m", "M", false}};
    for (const auto& s : states) {
        bool known = false;
        EXPECT_EQ(TypedStateCode(s.Typed, known), s.Code) << s.Typed;
        EXPECT_EQ(known, s.Known) << s.Typed;
    }
}
