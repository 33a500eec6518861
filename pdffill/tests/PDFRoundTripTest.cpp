// Files no one here wrote, loaded and written back: reportlab forms, the same forms re-shaped
// by qpdf (object streams, linearized, RC4 40 and 128 bits), and a manual laid out as TeX
// engines write them. qpdf, pdfinfo and pdftotext judge the copies.
#include "pdffill/PDFDocument.h"
#include "pdffill/PDFWriter.h"
#include "pdfw_testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace pdfwtest;

namespace {

std::string Field(const std::string& text, const std::string& label) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex(label + ":\\s*([^\\n]*)"))) return m[1];
    return "<none>";
}

void ExpectFaithfulCopy(const std::string& in, const std::string& out) {
    SCOPED_TRACE(in);
    TpfPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(in));
    doc.SaveToFile(out, 2);

    int rc = 0;
    const std::string check = Tool({"qpdf", "--check", out}, &rc, true);
    EXPECT_EQ(rc, 0) << check;
    const std::string infoIn = Tool({"pdfinfo", in}, nullptr, true);
    const std::string infoOut = Tool({"pdfinfo", out}, nullptr, true);
    EXPECT_EQ(Field(infoOut, "Pages"), Field(infoIn, "Pages"));
    EXPECT_EQ(Field(infoOut, "PDF version"), "1.4");
    EXPECT_EQ(Tool({"pdftotext", out, "-"}, nullptr, true), Tool({"pdftotext", in, "-"}, nullptr, true));
    const std::string encIn = Tool({"qpdf", "--show-encryption", in}, nullptr, true);
    const std::string encOut = Tool({"qpdf", "--show-encryption", out}, nullptr, true);
    EXPECT_EQ(Field(encOut, "R"), Field(encIn, "R"));
    EXPECT_EQ(Field(encOut, "P"), Field(encIn, "P"));
}

}  // namespace

TEST(PDFRoundTrip, FormsAndTheirQpdfReshapes) {
    TempDir dir;
    MakeFixtures("forms", dir);
    for (const char* name : {"form", "form-objstm", "form-linear", "form-rc4-40", "form-rc4-128"})
        ExpectFaithfulCopy(dir / (std::string(name) + ".pdf"), dir / (std::string(name) + "-out.pdf"));
    TpfPDFDocument aes;
    EXPECT_THROW(aes.LoadFromFile(dir / "form-aes.pdf"), EUnsupportedEncryption);
}

// A typeset manual as TeX engines write them (see pdfw_fixtures.py): its named destinations
// survive the copy as well.
TEST(PDFRoundTrip, TypesetManual) {
    TempDir dir;
    MakeFixtures("manual", dir);
    const std::string in = dir / "manual.pdf", out = dir / "manual-out.pdf";
    ExpectFaithfulCopy(in, out);
    const std::string dests = Tool({"pdfinfo", "-dests", in}, nullptr, true);
    EXPECT_NE(dests.find("\"section.4.3\""), std::string::npos) << dests;
    EXPECT_EQ(Tool({"pdfinfo", "-dests", out}, nullptr, true), dests);
}
