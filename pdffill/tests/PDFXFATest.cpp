// XFA packet updates: the data node of a field, the template's access attribute, the bytes
// around them kept, and the packet streams of a document written back compressed as they came.
#include "pdffill/PDFFormFields.h"
#include "pdffill/PDFXFA.h"
#include "pdffill/tests/ulv_testutil.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace ulvtest;

namespace {

const std::string kData =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
    "<xfa:data><form1><Name>John</Name><Age>3</Age></form1></xfa:data></xfa:datasets>";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

}  // namespace

TEST(PDFXFA, ShortNames) {
    struct {
        const char* full;
        const char* shortName;
    } cases[] = {
        {"Name", "Name"},
        {"form1.page.Name", "Name"},
        {"form1[0].#subform[0].Name[0]", "Name"},
        {"a.b[2]", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(XFAShortName(c.full), c.shortName) << c.full;
}

TEST(PDFXFA, SetsTheDataNodeAtItsPosition) {
    EXPECT_EQ(XFASetDataValue(kData, "Age", "4", 1, false), Replace(kData, "<Age>3<", "<Age>4<"));
    // "Off" stands for 0 for buttons only; a text field keeps the text.
    EXPECT_EQ(XFASetDataValue(kData, "Name", "Off", 0, true), Replace(kData, "John", "0"));
    EXPECT_EQ(XFASetDataValue(kData, "Name", "Off", 0, false), Replace(kData, "John", "Off"));
    // A position that names another field changes nothing.
    EXPECT_EQ(XFASetDataValue(kData, "Name", "x", 1, false), kData);
    // Text is escaped as XML needs it.
    EXPECT_EQ(XFASetDataValue(kData, "Name", "A & <B>", 0, false), Replace(kData, "John", "A &amp; &lt;B&gt;"));
}

TEST(PDFXFA, LayoutWhitespaceAndDataNodeLeavesDoNotCount) {
    const std::string packet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">\r\n"
        "  <!-- data -->\r\n"
        "  <xfa:data>\r\n"
        "    <form1>\r\n"
        "      <Meta xfa:dataNode=\"dataGroup\"/>\r\n"
        "      <Name>John</Name>\r\n"
        "      <Empty/>\r\n"
        "      <City>\r\n"
        "      </City>\r\n"
        "    </form1>\r\n"
        "  </xfa:data>\r\n"
        "</xfa:datasets>\r\n";
    // Unchanged content comes back byte for byte.
    EXPECT_EQ(XFASetDataValue(packet, "Nothing", "x", 0, false), packet);
    // Name is the first counted node, Empty the second, City the third.
    EXPECT_EQ(XFASetDataValue(packet, "Name", "Ann", 0, false), Replace(packet, "John", "Ann"));
    EXPECT_EQ(XFASetDataValue(packet, "Empty", "E", 1, false), Replace(packet, "<Empty/>", "<Empty>E</Empty>"));
    EXPECT_EQ(XFASetDataValue(packet, "City", "Akron", 2, false),
              Replace(packet, "<City>\r\n      </City>", "<City>Akron</City>"));
}

TEST(PDFXFA, TemplateAccessOfTheFieldAtItsPosition) {
    const std::string packet =
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/2.8/\"><subform name=\"form1\">"
        "<field name=\"Name\"/><exclGroup name=\"G\"><field name=\"Name\"/></exclGroup>"
        "<field name=\"Name\" access=\"readOnly\"/></subform></template>";
    // Positions count fields and exclusion groups; a group is not walked into.
    EXPECT_EQ(XFASetTemplateAccess(packet, "Name", false, 2),
              Replace(packet, "<field name=\"Name\" access=\"readOnly\"/>", "<field name=\"Name\" access=\"open\"/>"));
    EXPECT_EQ(
        XFASetTemplateAccess(packet, "Name", true, 0),
        Replace(packet, "<field name=\"Name\"/><exclGroup", "<field name=\"Name\" access=\"readOnly\"/><exclGroup"));
    EXPECT_EQ(XFASetTemplateAccess(packet, "Name", true, 1), packet);
}

TEST(PDFXFA, MalformedOrHostilePackets) {
    EXPECT_THROW(XFASetDataValue("<a><b></a>", "b", "x", 0, false), EXFAParseError);
    EXPECT_THROW(XFASetTemplateAccess("<template><field", "b", true, 0), EXFAParseError);
    // Nesting far deeper than any form ends the walk instead of the stack.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    deep += "<b/>";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    EXPECT_EQ(XFASetDataValue(deep, "b", "x", 0, false), deep);
    EXPECT_EQ(XFASetTemplateAccess(deep, "b", true, 0), deep);
    // No document type declaration is read, so no entity grows the packet.
    const std::string entity = "<!DOCTYPE d [<!ENTITY e \"EEEEEEEE\">]><d><Name>&e;</Name></d>";
    EXPECT_EQ(XFASetDataValue(entity, "Nothing", "x", 0, false).find("<Name>EEEE"), std::string::npos);
}

namespace {

// A push button (6) and a text field (7); the datasets packet (8) compressed with a predictor
// parameter, the template (9), the preamble (10) after them.
std::string XfaFile(const std::string& xfa) {
    std::string datasets(compressBound(kData.size()), '\0');
    uLongf size = datasets.size();
    compress2(reinterpret_cast<Bytef*>(datasets.data()), &size, reinterpret_cast<const Bytef*>(kData.data()),
              kData.size(), 9);
    datasets.resize(size);
    return MakePDF({
        "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>",
        "<< /Fields [6 0 R 7 0 R] /XFA " + xfa + " >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] >>",
        "<< >>",
        "<< /T (Button) /FT /Btn /Ff 65536 >>",
        "<< /T (form1[0].Name[0]) /FT /Tx /Ff 1 >>",
        StreamBody("/Filter [/FlateDecode] /DecodeParms [<< /Predictor 1 >>]", datasets),
        StreamBody("", "<template><field name=\"Button\"/><field name=\"Name\" access=\"readOnly\"/></template>"),
        StreamBody("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"),
    });
}

TpfPDFStreamObject* Packet(TpfFormDocument& doc, int number) {
    return doc.Store().ResolveStream(doc.Store().Find(TpfObjectID{doc.DocNumber(), number, 0}));
}

}  // namespace

TEST(PDFXFA, DocumentPacketsWrittenBackCompressedAsTheyCame) {
    TpfFormDocument doc;
    doc.LoadFromBytes(XfaFile("[(datasets) 8 0 R (template) 9 0 R (preamble) 10 0 R]"), "x.pdf");
    auto field = doc.GetFormField(1);
    field->SetFieldText("Ann");      // data position 0: the push button holds no data
    field->SetFieldReadOnly(false);  // template position 1
    // The datasets came deflated (with a predictor that changes nothing) and go back deflated;
    // the template came as text and stays so.
    TpfPDFStreamObject* datasets = Packet(doc, 8);
    EXPECT_EQ(PDFDecodedStreamData(doc.Store(), *datasets), Replace(kData, "John", "Ann"));
    ASSERT_TRUE(datasets->Dictionary().Lookup("/Filter"));
    EXPECT_EQ(datasets->Dictionary().Lookup("/Filter")->TextForm(), "/FlateDecode");
    EXPECT_LT(datasets->Data().size(), kData.size());
    EXPECT_EQ(datasets->Dictionary().Lookup("/DecodeParms"), nullptr);
    ASSERT_TRUE(datasets->Dictionary().Lookup("/Length"));
    EXPECT_EQ(datasets->Dictionary().Lookup("/Length")->TextForm(), std::to_string(datasets->Data().size()));
    EXPECT_EQ(Packet(doc, 9)->Data(),
              "<template><field name=\"Button\"/><field name=\"Name\" access=\"open\"/></template>");

    TempDir dir;
    doc.SaveToFile(dir / "out.pdf", 2);
    RunResult check = RunProgram({"qpdf", "--check", dir / "out.pdf"});
    EXPECT_EQ(check.code, 0) << check.out;
}

TEST(PDFXFA, DocumentWithoutPacketsOrWithOneStream) {
    {
        TpfFormDocument doc;
        doc.LoadFromBytes(XfaFile("[(config) 9 0 R]"), "x.pdf");
        doc.GetFormField(1)->SetFieldText("Ann");  // no datasets packet: nothing happens
        EXPECT_EQ(Packet(doc, 9)->Data(),
                  "<template><field name=\"Button\"/><field name=\"Name\" access=\"readOnly\"/></template>");
    }
    TpfFormDocument doc;
    doc.LoadFromBytes(XfaFile("9 0 R"), "x.pdf");
    auto field = doc.GetFormField(1);
    EXPECT_THROW(field->SetFieldText("Ann"), EUnexpectedObjectError);
    // The AcroForm change made before the packet update stays.
    EXPECT_EQ(doc.Store().ResolveString(doc.FieldAt(1).Dictionary().Lookup("/V"))->Bytes(), "Ann");
}

TEST(PDFXFA, MalformedPacketInADocumentStaysAsItWas) {
    TpfFormDocument doc;
    doc.LoadFromBytes(XfaFile("[(template) 10 0 R]"), "x.pdf");  // the preamble alone is no document
    const std::string before = Packet(doc, 10)->Data();
    EXPECT_THROW(doc.GetFormField(1)->SetFieldReadOnly(false), EXFAParseError);
    EXPECT_EQ(Packet(doc, 10)->Data(), before);
}
