// StuffPDFFields called in-process: its boxes, the errors that reach the host, and the
// handling of the output file. The filled result is checked by qpdf and pypdf.
#include "pdffill/UlvenorRoutines.h"
#include "pdffill/tests/ulv_testutil.h"
#include "platform/MessageService.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>

using namespace ulvtest;

namespace {

class UlvenorRoutines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Fixtures = new TempDir();
        RunResult r = Fixture({"forms", Fixtures->Path()});
        ASSERT_EQ(r.code, 0) << r.out;
    }
    static void TearDownTestSuite() {
        delete Fixtures;
        Fixtures = nullptr;
    }
    void SetUp() override {
        SetMessageService(&Boxes);
        // The opener records the document it was asked to open.
        OpenLog = Dir / "opened.txt";
        const std::string opener = Dir / "opener.sh";
        WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + OpenLog + "'\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        setenv("TESS_OPEN_COMMAND", opener.c_str(), 1);
    }
    void TearDown() override {
        SetMessageService(nullptr);
        unsetenv("TESS_OPEN_COMMAND");
    }
    // The documents the opener was asked to open, once it has recorded `Count` of them.
    std::string Opened(size_t Count) { return WaitForLines(OpenLog, Count); }
    std::string Input(const std::string& name) { return *Fixtures / name; }

    static TempDir* Fixtures;
    TempDir Dir;
    TRecordingMessageService Boxes;
    std::string OpenLog;
};

TempDir* UlvenorRoutines::Fixtures = nullptr;

}  // namespace

TEST_F(UlvenorRoutines, FillsTextFieldsClearsReadOnlyAndOpensTheFile) {
    const std::string out = Dir / "filled.pdf";
    // 0 ClientName, 1 Zip (MaxLen 5), 2 Married (check box), 4 Agent (read-only text).
    StuffPDFFields(Input("form.pdf"), out, {"0=Alice", "1=123456789", "2=Off", "4=Bob & Co (West)"});
    EXPECT_TRUE(Boxes.entries.empty());
    EXPECT_EQ(Opened(1), out + "\n");

    RunResult check = RunProgram({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out;
    for (const char* reader : {"pypdf", "qpdfjson"}) {
        auto fields = FieldsBy(reader, out);
        EXPECT_EQ(fields["ClientName"].first, "Alice") << reader;
        EXPECT_EQ(fields["Zip"].first, "12345") << reader;
        EXPECT_EQ(fields["Married"].first, "/Yes") << reader;  // a check box keeps its state
        EXPECT_EQ(fields["Agent"].first, "Bob & Co (West)") << reader;
        for (const char* listed : {"ClientName", "Zip", "Married", "Agent"})
            EXPECT_EQ(fields[listed].second & 1, 0) << reader << " " << listed;
    }
    RunResult text = RunProgram({"pdftotext", out, "-"});
    EXPECT_NE(text.out.find("Alice"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("12345"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("123456"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Bob & Co (West)"), std::string::npos) << text.out;
}

TEST_F(UlvenorRoutines, RepeatedPositionsTakeTheFirstValueAndAnEmptyListWritesTheForm) {
    const std::string out = Dir / "twice.pdf";
    StuffPDFFields(Input("form.pdf"), out, {"0=First", "0=Second"});
    EXPECT_EQ(FieldsBy("pypdf", out)["ClientName"].first, "First");

    const std::string empty = Dir / "empty.pdf";
    StuffPDFFields(Input("form.pdf"), empty, {});
    EXPECT_EQ(RunProgram({"qpdf", "--check", empty}).code, 0);
    EXPECT_EQ(FieldsBy("pypdf", empty)["ClientName"].first, "Jane Doe");
}

TEST_F(UlvenorRoutines, EncryptedFormsComeBackEncryptedAlike) {
    for (const char* name : {"form-rc4-40.pdf", "form-rc4-128.pdf"}) {
        const std::string out = Dir / (std::string("filled-") + name);
        StuffPDFFields(Input(name), out, {"0=Alice"});
        const std::string before = RunProgram({"qpdf", "--show-encryption", Input(name)}).out;
        const std::string after = RunProgram({"qpdf", "--show-encryption", out}).out;
        auto line = [](const std::string& text, const std::string& key) {
            const size_t p = text.find(key);
            return p == std::string::npos ? std::string("absent") : text.substr(p, text.find('\n', p) - p);
        };
        EXPECT_EQ(line(after, "R = "), line(before, "R = ")) << name;
        EXPECT_EQ(line(after, "P = "), line(before, "P = ")) << name;
        EXPECT_NE(line(after, "R = "), "absent") << name;
        EXPECT_EQ(RunProgram({"qpdf", "--check", out}).code, 0) << name;
        EXPECT_EQ(FieldsBy("qpdfjson", out)["ClientName"].first, "Alice") << name;
    }
}

TEST_F(UlvenorRoutines, MissingInputShowsTheBoxAndLeavesTheOutput) {
    const std::string out = Dir / "keep.pdf";
    WriteFile(out, "old output");
    const std::string missing = Dir / "nowhere.pdf";
    StuffPDFFields(missing, out, {"0=Alice"});
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].kind, TMsgDlgType::mtError);
    EXPECT_EQ(Boxes.entries[0].text,
              "The PDF Integration failed because the Input File (" + missing + ") was not found");
    EXPECT_EQ(ReadFile(out), "old output");
}

TEST_F(UlvenorRoutines, FailedSaveShowsTheBoxAndReturns) {
    const std::string out = Dir / "no-such-folder/out.pdf";
    EXPECT_NO_THROW(StuffPDFFields(Input("form.pdf"), out, {"0=Alice"}));
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text, "The Output File could not be created.  Make sure it's not already open: " + out);
    EXPECT_FALSE(std::filesystem::exists(OpenLog));
}

TEST_F(UlvenorRoutines, ErrorsReachTheHostAndKeepAnExistingOutput) {
    const std::string junk = Dir / "junk.pdf";
    WriteFile(junk, "this is no PDF at all");
    const std::string noExt = Dir / "form";
    WriteFile(noExt, ReadFile(Input("form.pdf")));  // exists as given; "form.pdf" does not
    struct Case {
        std::string input;
        std::vector<std::string> lines;
        std::string className;
        std::string message;
    } cases[] = {
        {Input("form.pdf"), {"x=Alice"}, "EConvertError", "'x' is not a valid integer value"},
        {Input("form.pdf"), {"no equals sign"}, "EConvertError", "'' is not a valid integer value"},
        {Input("form.pdf"), {"0=ok", "6=Alice"}, "EFieldNotFound", "Field corresponding to index (6) does not exist."},
        {Input("form.pdf"), {"-1=Alice"}, "EFieldNotFound", "Field corresponding to index (-1) does not exist."},
        {junk, {"0=Alice"}, "EInvalidHeader", "Invalid PDF Header (this)"},
        {noExt, {"0=Alice"}, "EFileNotFound", noExt + ".pdf File Not Found"},
        {Input("form-userpw.pdf"),
         {"0=Alice"},
         "EUserPasswordRequired",
         "The PDF file (" + Input("form-userpw.pdf") + ") is protected by a user password and cannot be filled"},
    };
    const std::string out = Dir / "out.pdf";
    for (const Case& c : cases) {
        WriteFile(out, "old output");
        try {
            StuffPDFFields(c.input, out, c.lines);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EUlvenorError& e) {
            EXPECT_EQ(e.ClassName(), c.className);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(ReadFile(out), "old output") << c.message;
        EXPECT_TRUE(Boxes.entries.empty()) << c.message;
    }
    EXPECT_FALSE(std::filesystem::exists(OpenLog));
    // Nothing but the old output is left in the folder (no temporary file).
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path()))
        if (e.path().filename() != "opener.sh") ++files;
    EXPECT_EQ(files, 3);  // junk.pdf, form, out.pdf
}

TEST_F(UlvenorRoutines, FillsInPlaceAndAppendsThePdfExtension) {
    const std::string inPlace = Dir / "same.pdf";
    WriteFile(inPlace, ReadFile(Input("form.pdf")));
    StuffPDFFields(inPlace, inPlace, {"0=Alice"});
    EXPECT_EQ(FieldsBy("pypdf", inPlace)["ClientName"].first, "Alice");

    // The name written, opened and named in the failure box is the one with ".pdf".
    const std::string named = Dir / "result.txt";
    StuffPDFFields(Input("form.pdf"), named, {"0=Alice"});
    EXPECT_FALSE(std::filesystem::exists(named));
    EXPECT_EQ(FieldsBy("pypdf", named + ".pdf")["ClientName"].first, "Alice");
    EXPECT_EQ(Opened(2), inPlace + "\n" + named + ".pdf\n");
}

TEST_F(UlvenorRoutines, OnlyTextFieldsTakeValues) {
    const std::string out = Dir / "kinds.pdf";
    // A choice field (5) and a check box (2) only lose their read-only flag.
    StuffPDFFields(Input("form.pdf"), out, {"5=PA", "2=Off", "3=two\nlines"});
    auto fields = FieldsBy("qpdfjson", out);
    EXPECT_EQ(fields["State"].first, "OH");
    EXPECT_EQ(fields["Married"].first, "/Yes");
    EXPECT_EQ(fields["Notes"].first, "two\\nlines");
}

namespace {

// A one-page form of one text field "Name" (object 5) whose font (object 6) has the given
// /Encoding entries.
std::string SmallForm(const std::string& fontEncoding) {
    return MakePDF({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] /Contents 7 0 R >>",
        "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [72 700 472 724] /P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + fontEncoding + " >>",
        StreamBody("", "q Q"),
    });
}

}  // namespace

TEST_F(UlvenorRoutines, DamagedInputsAreFilledCorrectlyOrRefused) {
    const std::string good = SmallForm("/Encoding /WinAnsiEncoding");
    const size_t table = good.find("xref\n");
    auto entryOf = [&](int n) { return good.find("\n", good.find("\n", table) + 1) + 1 + 20 * static_cast<size_t>(n); };
    struct Case {
        const char* what;
        std::string bytes;
        bool filled;          // else refused
        std::string message;  // of the refusal
    };
    std::vector<Case> cases;
    {
        std::string b = good;
        b[entryOf(3) + 8] = 'x';  // one bad byte in the page's entry
        cases.push_back({"bad byte in an entry", b, true, ""});
    }
    {
        std::string b = good;
        b[entryOf(4) + 17] = '#';  // the form's entry loses its type
        cases.push_back({"bad type byte", b, true, ""});
    }
    {
        // The table claims 8 entries but stops after four.
        std::string b = good.substr(0, entryOf(4)) + good.substr(good.find("trailer", table));
        cases.push_back({"truncated table", b, true, ""});
    }
    {
        std::string b = good;
        const size_t page = b.find("3 0 obj");
        b.replace(page, 7, "3 0 xxx");  // the page object is gone
        cases.push_back({"missing page object", b, false, "File is corrupted"});
    }
    {
        std::string b = good;
        b.replace(b.find("/Kids [3 0 R]"), 13, "/Kids [9 0 R]");
        cases.push_back({"kid that is not in the file", b, false, "File is corrupted"});
    }
    {
        std::string b = good;
        b.replace(b.find("/Kids [3 0 R]"), 13, "/Kids [3 0 Q]");
        cases.push_back({"kid that is no reference", b, false, "'Q' is not a valid integer value"});
    }
    {
        std::string b = good;
        b.replace(b.find("/Fields [5 0 R]"), 15, "/Fields [8 0 R]");
        cases.push_back({"field that is not in the file", b, false, "File is corrupted"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = Dir / "damaged.pdf";
        const std::string out = Dir / "filled.pdf";
        std::filesystem::remove(out);
        WriteFile(in, c.bytes);
        if (c.filled) {
            ASSERT_NO_THROW(StuffPDFFields(in, out, {"0=Filled"}));
            ASSERT_TRUE(std::filesystem::exists(out));
            // Another reader recovers the damaged input to as many pages as we wrote.
            auto pages = [](const std::string& file) {
                std::istringstream lines(RunProgram({"qpdf", "--show-npages", file}).out);
                std::string line, count = "none";
                while (std::getline(lines, line))  // warnings come first on a damaged file
                    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) count = line;
                return count;
            };
            EXPECT_EQ(pages(out), pages(in));
            EXPECT_EQ(pages(out), "1");
            EXPECT_EQ(RunProgram({"qpdf", "--check", out}).code, 0);
            EXPECT_EQ(FieldsBy("pypdf", out)["Name"].first, "Filled");
        } else {
            try {
                StuffPDFFields(in, out, {"0=Filled"});
                ADD_FAILURE() << "filled";
            } catch (const EUlvenorError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        EXPECT_TRUE(Boxes.entries.empty());
    }
}

TEST_F(UlvenorRoutines, AppearanceTextIsWrittenInTheFontsEncoding) {
    const std::string value = "5 € – 10 € ™";
    struct Case {
        std::string encoding;
        std::string shown;  // what a reader extracts from the appearance
    } cases[] = {
        // On the standard encoding, the euro, dash and trade mark sit where Windows-1252 has
        // nothing; Windows-1252 bytes would show other glyphs or none.
        {"/Encoding << /Type /Encoding /Differences [192 /Euro /endash /trademark] >>", value},
        {"/Encoding << /Differences [32 /space 192 /uni20AC /u2013 /trademark] /BaseEncoding /MacRomanEncoding >>",
         value},
        {"/Encoding /WinAnsiEncoding", value},
        // Neither has a euro; the standard encoding has no trade mark either: those show as "?".
        {"/Encoding /MacRomanEncoding", "5 ? – 10 ? ™"},
        {"", "5 ? – 10 ? ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string in = Dir / "encoded.pdf";
        const std::string out = Dir / "encoded-filled.pdf";
        WriteFile(in, SmallForm(c.encoding));
        StuffPDFFields(in, out, {"0=" + value});
        EXPECT_EQ(FieldsBy("pypdf", out)["Name"].first, value);
        RunResult text = RunProgram({"pdftotext", out, "-"});
        EXPECT_NE(text.out.find(c.shown), std::string::npos) << text.out;
    }
}

// A host on Qt runs under the user's locale; in a German session printf writes "0,5".
TEST_F(UlvenorRoutines, FillsUnderADecimalCommaLocale) {
    // A decimal-comma locale of the test's own, so that the machine needs none installed.
    const std::string locales = Dir / "locales";
    std::filesystem::create_directories(locales);
    RunResult made = RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    struct LocaleScope {
        std::string saved = std::setlocale(LC_ALL, nullptr);
        ~LocaleScope() { std::setlocale(LC_ALL, saved.c_str()); }
    } scope;
    setenv("LOCPATH", locales.c_str(), 1);
    const char* taken = std::setlocale(LC_ALL, "de_DE.UTF-8");
    unsetenv("LOCPATH");
    ASSERT_NE(taken, nullptr) << made.out;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");

    // Reals in the field's box, read and written again; a centred value places its text at a
    // fraction; the new appearance's box is written as reals.
    const std::string in = Dir / "reals.pdf";
    const std::string out = Dir / "reals-filled.pdf";
    WriteFile(in, MakePDF({
                      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] /Contents 7 0 R >>",
                      "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
                      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [72.5 700.25 472.75 724.5] /Q 1 "
                      "/P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                      StreamBody("", "q Q"),
                  }));
    StuffPDFFields(in, out, {"0=Alice"});
    EXPECT_TRUE(Boxes.entries.empty());
    const RunResult check = RunProgram({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(FieldsBy("qpdfjson", out)["Name"].first, "Alice");

    // Every number as qpdf shows the file uncompressed: ten decimals after a point in the
    // objects, a point in the appearance's text positions, and no decimal comma anywhere.
    const std::string qdf = Dir / "reals-qdf.pdf";
    ASSERT_EQ(RunProgram({"qpdf", "--qdf", "--object-streams=disable", out, qdf}).code, 0);
    const std::string text = ReadFile(qdf);
    auto has = [&](const char* pattern) { return std::regex_search(text, std::regex(pattern)); };
    EXPECT_TRUE(has(R"(/Rect\s*\[\s*72\.5000000000\s+700\.2500000000\s+472\.7500000000\s+724\.5000000000\s*\])"))
        << text;
    EXPECT_TRUE(has(R"(/BBox\s*\[\s*0\s+0\s+400\.2500000000\s+24\.2500000000\s*\])"));
    EXPECT_TRUE(has(R"(\d+\.\d+ \d+\.\d+ Td)"));
    EXPECT_FALSE(has(R"(\d,\d)"));
}
