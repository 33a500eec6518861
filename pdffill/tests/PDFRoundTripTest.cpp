// Real files no one here wrote, loaded and written back: reportlab forms, the same forms
// re-shaped by qpdf (object streams, linearized, RC4 40 and 128 bits), and PDF manuals of
// Debian's documentation packages. qpdf, pdfinfo and pdftotext judge the copies.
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

TEST(PDFRoundTrip, ManualsShippedByDebian) {
    std::vector<std::string> manuals;
    for (const char* root : {"/usr/share/doc"}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file() && it->path().extension() == ".pdf" && it->file_size() < (8 << 20))
                manuals.push_back(it->path());
        }
    }
    std::sort(manuals.begin(), manuals.end());
    if (manuals.size() > 6) manuals.resize(6);
    if (manuals.empty()) GTEST_SKIP() << "no PDF manual installed under /usr/share/doc";
    TempDir dir;
    int n = 0;
    for (const auto& manual : manuals) ExpectFaithfulCopy(manual, dir / ("manual" + std::to_string(n++) + ".pdf"));
}
