// The field list of a form, field access by position, values, appearance streams and
// read-only flags, on small forms built here object by object.
#include "pdffill/PDFFormFields.h"
#include "pdffill/tests/ulv_testutil.h"

#include <gtest/gtest.h>

using namespace ulvtest;

namespace {

// Objects 1-5: catalog, AcroForm, page tree, page, Helvetica; the caller's objects from 6 on.
std::string FormFile(const std::vector<std::string>& objects, const std::string& fields = "[6 0 R]",
                     const std::string& annots = "[]", const std::string& acroForm = "") {
    // Caller objects are numbered from 6 in vector order, so "7 0 R" in a test is its second
    // entry. fields and annots are spliced raw into the AcroForm and the page, and acroForm
    // appends extra keys to the AcroForm.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>",
        "<< /Fields " + fields + " /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> " + acroForm + " >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    bodies.insert(bodies.end(), objects.begin(), objects.end());
    return MakePDF(bodies);
}

std::unique_ptr<TpfFormDocument> Load(const std::string& bytes) {
    auto doc = std::make_unique<TpfFormDocument>();
    doc->LoadFromBytes(bytes, "test.pdf");
    return doc;
}

std::string Text(TpfPDFObjectStore& store, TpfPDFObject* o) {
    TpfPDFObject* r = store.ResolveAny(o);
    if (auto* s = r ? r->As<TpfPDFStringObject>() : nullptr) return s->Bytes();
    if (auto* n = r ? r->As<TpfPDFNameObject>() : nullptr) return n->Value();
    if (auto* i = r ? r->As<TpfPDFIntegerObject>() : nullptr) return std::to_string(i->Value);
    return "<none>";
}

// The decoded normal appearance of a widget dictionary.
std::string Appearance(TpfFormDocument& doc, TpfPDFDictObject& widget) {
    // The two markers tell apart a widget without /AP from one whose /N is not a stream.
    TpfPDFDictObject* ap = doc.Store().ResolveDictionary(widget.Lookup("/AP"));
    if (!ap) return "<no appearance>";
    TpfPDFStreamObject* s = doc.Store().ResolveStream(ap->Lookup("/N"));
    return s ? PDFDecodedStreamData(doc.Store(), *s) : "<no stream>";
}

// /P 4 0 R is the page that FormFile builds as object 4.
const char* const kText = "/Type /Annot /Subtype /Widget /FT /Tx /P 4 0 R";

}  // namespace

// A push-button bit, 0x10000, outranks the radio bit, 0x8000. A button with neither bit is a check
// box, and flags -1 are expected to give a check box too. An unknown type falls to choice.
TEST(PDFFormFields, FieldKinds) {
    struct {
        const char* ft;
        int32_t flags;
        uint8_t kind;
    } cases[] = {
        {"/Btn", 0x10000, fkPushButton}, {"/Btn", 0x8000, fkRadioButton},
        {"/Btn", 0, fkCheckBox},         {"/Btn", -1, fkCheckBox},
        {"/Tx", 0x1000, fkText},         {"/Ch", 0x20000, fkChoice},
        {"/Sig", 0, fkSignature},        {"/Xx", 0, fkChoice},
    };
    for (const auto& c : cases) EXPECT_EQ(FieldKindOf(c.ft, c.flags), c.kind) << c.ft << " " << c.flags;
}

TEST(PDFFormFields, ReadsTheFieldTreeDepthFirst) {
    // Object 6 holds 7, which holds 8, and 10. Kids 12 and 13 have /T but no /FT and are not
    // counted as fields, so 9 stays one field. Objects 14 and 15 are the radio's widgets.
    auto doc = Load(FormFile(
        {
            "<< /T (top) /Kids [7 0 R 10 0 R] >>",                                                  // 6
            "<< /T (child) /Parent 6 0 R /Kids [8 0 R] >>",                                         // 7
            "<< /T (gc) /FT /Tx /Ff 4097 /MaxLen 8 /Q 2 /Rect [0 0 50 20] /Parent 7 0 R >>",        // 8
            "<< /T <FEFF0043006C00E9> /FT /Tx /Kids [12 0 R 13 0 R] /DA (/Helv 9 Tf 1 0 0 rg) >>",  // 9
            "<< /T (radio) /FT /Btn /Ff 49152 /Parent 6 0 R /Kids [14 0 R 15 0 R] >>",              // 10
            "<< /T (opts) /FT /Ch /Opt [(a) [(x) (X)] (b)] >>",                                     // 11
            "<< /T (sub1) /Parent 9 0 R >>",                                                        // 12: /T but no /FT
            "<< /T (sub2) /Parent 9 0 R >>",                                                        // 13
            "<< /Parent 10 0 R /AP << /N << /One 16 0 R /Off 16 0 R >> >> >>",                      // 14
            "<< /Parent 10 0 R /AP << /N << /Two 16 0 R /Off 16 0 R >> >> /F 4 >>",                 // 15
            StreamBody("", ""),                                                                     // 16
            "<< /T (box) /FT /Btn /V /Yes /AP << /N << /Yes 16 0 R /Off 16 0 R >> >> >>",           // 17
        },
        "[6 0 R 9 0 R 11 0 R 17 0 R]"));
    ASSERT_TRUE(doc->HasFieldList());
    // The five fields are objects 8, 10, 9, 11 and 17.
    ASSERT_EQ(doc->FieldCount(), 5);
    struct {
        const char* name;
        uint8_t kind;
    } expected[] = {
        {"top.child.gc", fkText}, {"top.radio", fkRadioButton}, {"Clé", fkText},
        {"opts", fkChoice},       {"box", fkCheckBox},
    };
    // The order is depth first: all of 6's subtree (8, then 10) comes before 9, 11 and 17.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(doc->FieldAt(i).FullName, expected[i].name) << i;
        EXPECT_EQ(doc->FieldAt(i).Kind, expected[i].kind) << i;
    }
    const TpfAcroFormField& gc = doc->FieldAt(0);
    // /Ff 4097 is 4096 (multi-line) plus 1 (read-only).
    EXPECT_TRUE(gc.ReadOnly);
    EXPECT_TRUE(gc.MultiLine);
    EXPECT_EQ(gc.MaxLength, 8);
    EXPECT_EQ(gc.Quadding, 2);
    ASSERT_TRUE(gc.Font);
    EXPECT_EQ(gc.Font->Name, "/Helv");  // inherited from the form's /DA
    // gc has no /DA, so the colour operator also comes from the form's default.
    EXPECT_EQ(gc.Font->Color, "0 g");
    // Radio with NoToggleToOff: the kids' states without /Off; the kid's /F reaches the field.
    EXPECT_EQ(doc->FieldAt(1).Options, (std::vector<std::string>{"One", "Two"}));
    // The 4 comes from widget 15, the only kid with /F.
    EXPECT_EQ(doc->FieldAt(1).AnnotationFlags, 4);
    // Field 9's own /DA overrides the form default: size 9 and a red fill.
    EXPECT_EQ(doc->FieldAt(2).Font->Color, "1 0 0 rg");
    EXPECT_EQ(doc->FieldAt(2).Font->Size, 9);
    // A pair in /Opt contributes its first element, x, and not its display text X.
    EXPECT_EQ(doc->FieldAt(3).Options, (std::vector<std::string>{"a", "x", "b"}));
    // The check box's options are its appearance state names, with Off before Yes although its /AP
    // lists Yes first.
    EXPECT_EQ(doc->FieldAt(4).Options, (std::vector<std::string>{"Off", "Yes"}));
    EXPECT_EQ(doc->FieldAt(4).Value, "Yes");
}

TEST(PDFFormFields, GetFormFieldByPosition) {
    // A catalog with no /AcroForm at all.
    auto none = Load(MakePDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    EXPECT_EQ(none->GetFormField(0), nullptr);
    // /Fields is the null object here.
    auto noFields = Load(FormFile({}, "null", "[]"));
    // /Fields absent: the form has no field list.
    EXPECT_EQ(noFields->GetFormField(0), nullptr);

    // /Ff 2 sets Required. /F 6 includes bit 4, read as Printable, and Visible is still expected.
    auto doc = Load(FormFile({"<< /T (a) /FT /Tx /TU (Tip) /F 6 /Ff 2 /Rect [0 0 9 9] >>"}));
    auto f = doc->GetFormField(0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->FullName, "a");
    EXPECT_EQ(f->Tooltip, "Tip");
    EXPECT_TRUE(f->Required);
    EXPECT_TRUE(f->Printable);
    EXPECT_TRUE(f->Visible);
    // Only index 0 exists. Index 1, a negative index and a far one all throw, with the index in
    // the message.
    for (int bad : {1, -1, 100}) {
        try {
            doc->GetFormField(bad);
            ADD_FAILURE() << bad;
        } catch (const EFieldNotFound& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Field corresponding to index (" + std::to_string(bad) + ") does not exist.");
        }
    }
}

TEST(PDFFormFields, TextValueCutToMaxLengthInValueAndAppearance) {
    auto doc = Load(
        FormFile({std::string("<< ") + kText + " /T (zip) /MaxLen 5 /Rect [10 10 110 30] >>"}, "[6 0 R]", "[6 0 R]"));
    // Eight characters against /MaxLen 5 leave "abcde".
    doc->GetFormField(0)->SetFieldText("abcdefgh");
    TpfPDFDictObject& d = doc->FieldAt(0).Dictionary();
    EXPECT_EQ(Text(doc->Store(), d.Lookup("/V")), "abcde");
    const std::string ap = Appearance(*doc, d);
    EXPECT_NE(ap.find("(abcde) Tj"), std::string::npos) << ap;
    // No longer prefix of the value reaches the stream.
    EXPECT_EQ(ap.find("abcdef"), std::string::npos) << ap;
}

TEST(PDFFormFields, NewAppearanceForAWidgetWithout) {
    // /Helv at size 0 in a rect 20 high gets size 15; a multi-line field gets 11.
    auto doc = Load(FormFile({std::string("<< ") + kText + " /T (one) /F 32 /Rect [0 0 100 20] >>",
                              std::string("<< ") + kText + " /T (multi) /Ff 4096 /Rect [0 0 100 20] >>"},
                             "[6 0 R 7 0 R]", "[6 0 R 7 0 R]"));
    // The parentheses and backslash must come out escaped in the content stream.
    doc->GetFormField(0)->SetFieldText("A (b) \\c");
    doc->GetFormField(1)->SetFieldText("x");
    TpfPDFDictObject& one = doc->FieldAt(0).Dictionary();
    // The widget's /F 32 is rewritten to 4 when the value is set.
    EXPECT_EQ(Text(doc->Store(), one.Lookup("/F")), "4");
    const std::string content = Appearance(*doc, one);
    // The content starts with the marked-content header and uses CR as a separator. The 2 that
    // follows is the start of the text offset.
    EXPECT_EQ(content.rfind("/Tx BMC q BT /Helv 15 Tf\r0 g 2 ", 0), 0u) << content;
    EXPECT_NE(content.find("(A \\(b\\) \\\\c) Tj ET Q EMC\r"), std::string::npos) << content;
    TpfPDFDictObject* ap = doc->Store().ResolveDictionary(one.Lookup("/AP"));
    ASSERT_TRUE(ap);
    TpfPDFStreamObject* s = doc->Store().ResolveStream(ap->Lookup("/N"));
    ASSERT_TRUE(s);
    // /Length must equal the stream's actual data size.
    EXPECT_EQ(Text(doc->Store(), s->Dictionary().Lookup("/Length")), std::to_string(s->Data().size()));
    // The new stream's resources must name /Helv so the content's font reference resolves.
    TpfPDFDictObject* fonts = doc->Store().ResolveDictionary(
        doc->Store().ResolveDictionary(s->Dictionary().Lookup("/Resources"))->Lookup("/Font"));
    ASSERT_TRUE(fonts && fonts->Lookup("/Helv"));
    EXPECT_NE(Appearance(*doc, doc->FieldAt(1).Dictionary()).find("/Helv 11 Tf"), std::string::npos);

    // The written file is sound and shows the values.
    TempDir dir;
    doc->SaveToFile(dir / "out.pdf", 2);
    // qpdf checks the file's structure, and pdftotext shows the value is visible in the page text.
    RunResult check = RunProgram({"qpdf", "--check", dir / "out.pdf"});
    EXPECT_EQ(check.code, 0) << check.out;
    RunResult text = RunProgram({"pdftotext", dir / "out.pdf", "-"});
    EXPECT_NE(text.out.find("A (b) \\c"), std::string::npos) << text.out;
}

TEST(PDFFormFields, ExistingSingleLineAppearanceChangesOnlyItsText) {
    const std::string content = "/Tx BMC q BT /Helv 12 Tf 0 g 2 5 Td (old) Tj ET Q EMC";
    auto doc = Load(FormFile(
        {std::string("<< ") + kText + " /T (f) /V (old) /DA (/Helv 12 Tf 0 g) /Rect [0 0 100 20] /AP << /N 7 0 R >> >>",
         StreamBody("/BBox [0 0 100 20] /Resources << >>", content)},
        "[6 0 R]", "[6 0 R]"));
    // Only the string inside the parentheses changes; the font, the offset and the lack of a final
    // CR stay as they were.
    doc->GetFormField(0)->SetFieldText("new");
    EXPECT_EQ(Appearance(*doc, doc->FieldAt(0).Dictionary()), "/Tx BMC q BT /Helv 12 Tf 0 g 2 5 Td (new) Tj ET Q EMC");
}

TEST(PDFFormFields, ReplacedAppearanceKeepsWhatComesBeforeTx) {
    const std::string content = "1 g 0 0 100 20 re f /Tx BMC q BT /Helv 12 Tf (other) Tj ET Q EMC";
    // /Q 2 asks for right alignment, and /DA gives size 10.
    auto doc = Load(FormFile({std::string("<< ") + kText +
                                  " /T (f) /V (old) /Q 2 /DA (/Helv 10 Tf) /Rect [0 0 100 20] /AP << /N 7 0 R >> >>",
                              StreamBody("/BBox [0 0 100 20] /Resources << /ProcSet [/PDF] >>", content)},
                             "[6 0 R]", "[6 0 R]"));
    doc->GetFormField(0)->SetFieldText("Hi");
    // Everything before /Tx BMC is kept, and the part from BMC on is rebuilt with the field's /DA
    // font size, not the 12 of the old stream.
    const std::string ap = Appearance(*doc, doc->FieldAt(0).Dictionary());
    // Right-aligned: x = 100 - 4 - width("Hi" at 10 pt = 9.44); y = (20 - 11.17) / 2 + 2 (descent).
    EXPECT_EQ(ap, "1 g 0 0 100 20 re f /Tx BMC q BT /Helv 10 Tf\r86.56 6.415 Td (Hi) Tj ET Q EMC\r");
}

TEST(PDFFormFields, MergedFieldWithoutTypeStillShowsItsValue) {
    // Object 6 is a widget without /Type /Annot and is listed in /Annots. Object 7 has neither
    // /Subtype nor a place in /Annots.
    auto doc = Load(FormFile({"<< /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 80 20] >>", "<< /FT /Tx /T (bare) >>"},
                             "[6 0 R 7 0 R]", "[6 0 R]"));
    doc->GetFormField(0)->SetFieldText("shown");
    doc->GetFormField(1)->SetFieldText("held");
    EXPECT_NE(Appearance(*doc, doc->FieldAt(0).Dictionary()).find("(shown) Tj"), std::string::npos);
    // A field that is not a widget gets no appearance, but its /V is still stored.
    EXPECT_EQ(Appearance(*doc, doc->FieldAt(1).Dictionary()), "<no appearance>");
    EXPECT_EQ(Text(doc->Store(), doc->FieldAt(1).Dictionary().Lookup("/V")), "held");
}

TEST(PDFFormFields, ButtonAndChoiceValues) {
    // Object 6 is a radio with widgets 7 and 8, and 9 is an empty stream. 10 is a check box, 11 a
    // list and 12 a combo box: 393216 is 262144 (editable) plus 131072 (combo).
    auto doc = Load(FormFile({"<< /T (r) /FT /Btn /Ff 32768 /Kids [7 0 R 8 0 R] >>",
                              "<< /Parent 6 0 R /AP << /N << /A 9 0 R /Off 9 0 R >> >> /AS /A >>",
                              "<< /Parent 6 0 R /AP << /N << /B 9 0 R /Off 9 0 R >> >> /AS /Off >>", StreamBody("", ""),
                              "<< /T (c) /FT /Btn /AP << /N << /Yes 9 0 R /Off 9 0 R >> >> /AS /Off >>",
                              "<< /T (ch) /FT /Ch /Opt [(x) (y)] >>",
                              "<< /T (combo) /FT /Ch /Ff 393216 /Opt [(x)] /I [0] /Rect [0 0 50 20] /Type /Annot >>"},
                             "[6 0 R 10 0 R 11 0 R 12 0 R]"));
    // B is the on state of widget 8, so /V becomes the name /B.
    doc->GetFormField(0)->SetFieldText("B");
    TpfPDFObjectStore& st = doc->Store();
    EXPECT_EQ(Text(st, doc->FieldAt(0).Dictionary().Lookup("/V")), "/B");
    // Widget 7, which was on as /A, is switched to /Off, and widget 8 to /B.
    EXPECT_EQ(Text(st, st.ResolveDictionary(st.Find(TpfObjectID{doc->DocNumber(), 7, 0}))->Lookup("/AS")), "/Off");
    EXPECT_EQ(Text(st, st.ResolveDictionary(st.Find(TpfObjectID{doc->DocNumber(), 8, 0}))->Lookup("/AS")), "/B");
    doc->GetFormField(1)->SetFieldText("Yes");
    // The check box value selects its /Yes state through /AS.
    EXPECT_EQ(Text(st, doc->FieldAt(1).Dictionary().Lookup("/AS")), "/Yes");
    doc->GetFormField(3)->SetFieldText("typed");  // an editable combo box takes any value
    EXPECT_EQ(Text(st, doc->FieldAt(3).Dictionary().Lookup("/V")), "typed");
    // A typed value drops the selected-index array /I.
    EXPECT_EQ(doc->FieldAt(3).Dictionary().Lookup("/I"), nullptr);

    // A value that is none of a field's states or options is refused with a message for its kind.
    // Position 2 is the list with options x and y.
    struct {
        int position;
        const char* message;
    } invalid[] = {
        {0, "Invalid value for radio field"},
        {1, "Invalid value for checkbox field"},
        {2, "Invalid value for choice field"},
    };
    for (const auto& c : invalid) {
        try {
            doc->GetFormField(c.position)->SetFieldText("nope");
            ADD_FAILURE() << c.message;
        } catch (const EInvalidFieldValue& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(PDFFormFields, BrokenWidgetsFailAsUnexpected) {
    // /AP /N not a stored stream; no /Rect; a radio without kids and without /AP.
    auto doc = Load(FormFile({std::string("<< ") + kText + " /T (a) /Rect [0 0 9 9] /AP << /N << >> >> >>",
                              std::string("<< ") + kText + " /T (b) >>", "<< /T (r) /FT /Btn /Ff 32768 /Opt [(x)] >>"},
                             "[6 0 R 7 0 R 8 0 R]"));
    // Setting Options directly lets "x" pass the value check, so the failure comes from the
    // radio's missing kids and /AP.
    doc->FieldAt(2).Options = {"x"};
    // All three broken widgets surface as the same generic EAcroFormError message.
    for (int i = 0; i < 3; ++i) {
        try {
            doc->GetFormField(i)->SetFieldText("x");
            ADD_FAILURE() << i;
        } catch (const EAcroFormError& e) {
            EXPECT_STREQ(e.what(), "Unexpected error while setting form field value") << i;
        }
    }
}

TEST(PDFFormFields, ReadOnlyFlagChangesOnlyItsBit) {
    // 4099 is 4096 + 2 + 1, and only bit 1 is read-only.
    auto doc = Load(FormFile({"<< /T (a) /FT /Tx /Ff 4099 >>"}));
    auto f = doc->GetFormField(0);
    EXPECT_TRUE(f->ReadOnly);
    f->SetFieldReadOnly(false);
    // Clearing read-only gives 4098, and setting it restores 4099. The other bits stay, and the
    // cached ReadOnly follows.
    EXPECT_EQ(Text(doc->Store(), doc->FieldAt(0).Dictionary().Lookup("/Ff")), "4098");
    f->SetFieldReadOnly(true);
    EXPECT_EQ(Text(doc->Store(), doc->FieldAt(0).Dictionary().Lookup("/Ff")), "4099");
    EXPECT_TRUE(doc->FieldAt(0).ReadOnly);
}

TEST(PDFFormFields, CyclicKidsEndTheWalk) {
    // Object 7 lists 6 and itself as kids. The walk stops at objects it has already visited,
    // leaving one field.
    auto doc = Load(FormFile({"<< /T (a) /Kids [7 0 R] >>", "<< /T (b) /FT /Tx /Kids [6 0 R 7 0 R] >>"}));
    ASSERT_EQ(doc->FieldCount(), 1);
    EXPECT_EQ(doc->FieldAt(0).FullName, "a.b");
}

TEST(PDFFormFields, TextBeyondLatin1AndHiddenWidgets) {
    auto doc = Load(FormFile({std::string("<< ") + kText + " /T (a) /Rect [0 0 90 20] >>",
                              std::string("<< ") + kText + " /T (h) /F 2 /Rect [0 0 90 20] >>"},
                             "[6 0 R 7 0 R]", "[6 0 R 7 0 R]"));
    // The input is UTF-8.
    doc->GetFormField(0)->SetFieldText("Zo\xC3\xAB \xCE\xA9");  // "Zoë Ω"
    TpfPDFDictObject& d = doc->FieldAt(0).Dictionary();
    // /V keeps every character (UTF-16BE); the appearance shows what its font can.
    EXPECT_EQ(Text(doc->Store(), d.Lookup("/V")), std::string("\xFE\xFF\0Z\0o\0\xEB\0 \x03\xA9", 12));
    // ë has a WinAnsi code, 0xEB, and Ω has none, so it becomes '?'.
    EXPECT_NE(Appearance(*doc, d).find("(Zo\xEB ?) Tj"), std::string::npos);

    // /F 2 marks the widget hidden, so no appearance is made, but the value is still stored.
    doc->GetFormField(1)->SetFieldText("hidden");
    EXPECT_EQ(Appearance(*doc, doc->FieldAt(1).Dictionary()), "<no appearance>");
    EXPECT_EQ(Text(doc->Store(), doc->FieldAt(1).Dictionary().Lookup("/V")), "hidden");
}

TEST(PDFFormFields, AppearanceBytesFollowTheFieldFontsEncoding) {
    // "€'–" in Windows-1252 is 80 27 96; each font says which codes show those characters.
    struct Case {
        std::string font;
        std::string shown;  // the bytes between the parentheses of the appearance text
    } cases[] = {
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding", "\x80'\x96"},
        // No /Encoding: a text font's built-in standard encoding (no euro; quotesingle at A9).
        {"/Subtype /Type1 /BaseFont /Helvetica", "?\xA9\xB1"},
        {"/Subtype /TrueType /BaseFont /Arial /FontDescriptor << /Flags 32 >>", "?\xA9\xB1"},
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding", "?'\xD0"},
        {"/Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /MacRomanEncoding "
         "/Differences [1 /uni20AC /quotesingle 200 /endash] >>",
         "\x01\x02\xC8"},
        // Codes of symbolic and composite fonts cannot be told from their dictionaries: the
        // bytes stay as they were.
        {"/Subtype /Type1 /BaseFont /Symbol", "\x80'\x96"},
        {"/Subtype /TrueType /BaseFont /Wingdings /FontDescriptor << /Flags 4 >>", "\x80'\x96"},
        {"/Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H", "\x80'\x96"},
    };
    // Each case loads a fresh document whose field font /F2 is object 7 with that case's
    // dictionary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        auto doc =
            Load(FormFile({std::string("<< ") + kText +
                               " /T (a) /Rect [0 0 200 20] /DA (/F2 10 Tf 0 g) /DR << /Font << /F2 7 0 R >> >> >>",
                           "<< /Type /Font " + c.font + " >>"},
                          "[6 0 R]", "[6 0 R]"));
        // UTF-8 for the euro sign, an apostrophe and an en dash. In the /Differences case these
        // names get codes 1, 2 and 200, which is 0xC8.
        doc->GetFormField(0)->SetFieldText("\xE2\x82\xAC'\xE2\x80\x93");
        EXPECT_NE(Appearance(*doc, doc->FieldAt(0).Dictionary()).find("(" + c.shown + ") Tj"), std::string::npos)
            << Appearance(*doc, doc->FieldAt(0).Dictionary());
    }
}
