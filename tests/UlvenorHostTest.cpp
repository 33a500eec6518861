// A host that loads libUlvenor.so from the bin folder, binds StuffPDFFields by name and fills
// forms made by reportlab and pikepdf; qpdf, pypdf, pdftotext and xmllint check the results.
#include "pdffill/UlvenorExports.h"
#include "pdffill/tests/ulv_testutil.h"
#include "tests/support/BinDir.h"
#include "tests/support/DynamicSymbols.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace ulvtest;

namespace {

// Each test loads libUlvenor.so afresh and fills PDFs from one shared fixture folder, writing its
// outputs to its own Dir. The static Fixtures pointer is created in SetUpTestSuite and deleted in
// TearDownTestSuite, so Input() is only valid between those two calls.
class UlvenorHost : public ::testing::Test {
protected:
    // Runs the fixture maker once per suite for the "forms" and "xfa" sets. A failed ASSERT here
    // only leaves this function, so a nonzero exit shows up as a failure with the maker's output.
    static void SetUpTestSuite() {
        Fixtures = new TempDir();
        for (const char* kind : {"forms", "xfa"}) {
            RunResult r = Fixture({kind, Fixtures->Path()});
            ASSERT_EQ(r.code, 0) << r.out;
        }
    }
    static void TearDownTestSuite() {
        delete Fixtures;
        Fixtures = nullptr;
    }
    // dlopen comes before dlsym: each ASSERT stops the test on the first missing piece and prints
    // dlerror's text for a failed load.
    void SetUp() override {
        // Loaded once and kept for the process's life, as the rating host does: what the
        // library's dependencies hold then stays reachable for the leak checker.
        Handle = dlopen((BinDir() + "/libUlvenor.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(Handle, nullptr) << dlerror();
        Stuff = reinterpret_cast<TStuffPDFFieldsProc>(dlsym(Handle, "StuffPDFFields"));
        ASSERT_NE(Stuff, nullptr);
        // Stands in for the desktop's PDF viewer: records what it was asked to open.
        OpenLog = Dir / "opened.txt";
        // The script appends its first argument as one line to OpenLog, so the tests can tell from
        // that file whether and with what path the library ran the opener.
        const std::string opener = Dir / "opener.sh";
        WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + OpenLog + "'\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        setenv("TESS_OPEN_COMMAND", opener.c_str(), 1);
    }
    // Clears the variable so a later test or process step does not inherit this test's opener.
    void TearDown() override { unsetenv("TESS_OPEN_COMMAND"); }
    std::string Input(const std::string& name) { return *Fixtures / name; }

    // A raw pointer owned by the suite hooks; it is null outside them.
    static TempDir* Fixtures;
    TempDir Dir;
    void* Handle = nullptr;
    TStuffPDFFieldsProc Stuff = nullptr;
    std::string OpenLog;
};

TempDir* UlvenorHost::Fixtures = nullptr;

}  // namespace

// Compares the sorted dynamic symbols that libUlvenor.so defines with kUlvenorExports, so any
// export added or removed must also change that list.
TEST(UlvenorHostExports, LibraryExportsExactlyItsList) {
    RunResult r = RunProgram({"nm", "-D", "--defined-only", BinDir() + "/libUlvenor.so"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(SortedSymbolNames(r.out), SortedNames(kUlvenorExports)) << r.out;
}

TEST_F(UlvenorHost, FillsAReportlabForm) {
    const std::string out = Dir / "filled.pdf";
    // 0 ClientName, 1 Zip (MaxLen 5), 2 Married (check box), 4 Agent (read-only).
    const std::vector<std::string> lines = {"0=Alice", "1=9876543", "2=Off", "4=Agent Smith"};
    // Each line is "index=value"; index 3 is left out, so that field keeps what the form had.
    Stuff(Input("form.pdf"), out, lines);
    // Exactly one line, the output path, must reach the log: the library asked the opener to show
    // the finished file once.
    EXPECT_EQ(WaitForLines(OpenLog, 1), out + "\n");

    RunResult check = RunProgram({"qpdf", "--check", out});
    EXPECT_EQ(check.code, 0) << check.out;
    // Both readers must see the same values, so a value that only one reader understands fails
    // here.
    for (const char* reader : {"qpdfjson", "pypdf"}) {
        auto fields = FieldsBy(reader, out);
        EXPECT_EQ(fields["ClientName"].first, "Alice") << reader;
        // The seven digits of "9876543" are cut to the field's MaxLen of 5, giving "98765".
        EXPECT_EQ(fields["Zip"].first, "98765") << reader;
        EXPECT_EQ(fields["Married"].first, "/Yes") << reader;
        EXPECT_EQ(fields["Agent"].first, "Agent Smith") << reader;
        // The second member carries the field flags, and bit 1 is the PDF ReadOnly flag. It must
        // be clear for all four filled fields, Agent included.
        for (const char* listed : {"ClientName", "Zip", "Married", "Agent"})
            EXPECT_EQ(fields[listed].second & 1, 0) << reader << " " << listed;
    }
    RunResult text = RunProgram({"pdftotext", out, "-"});
    EXPECT_NE(text.out.find("Alice"), std::string::npos) << text.out;
    // The page text must show the new name and must no longer contain "Jane Doe".
    EXPECT_EQ(text.out.find("Jane Doe"), std::string::npos) << text.out;
}

TEST_F(UlvenorHost, EncryptedFormStaysEncryptedAndFilled) {
    const std::string out = Dir / "filled-rc4.pdf";
    Stuff(Input("form-rc4-128.pdf"), out, {"0=Alice"});
    RunResult enc = RunProgram({"qpdf", "--show-encryption", out});
    // qpdf's encryption report must still show revision 3, so the output was written encrypted
    // like its rc4-128 input.
    EXPECT_NE(enc.out.find("R = 3"), std::string::npos) << enc.out;
    EXPECT_EQ(RunProgram({"qpdf", "--check", out}).code, 0);
    EXPECT_EQ(FieldsBy("pypdf", out)["ClientName"].first, "Alice");
}

TEST_F(UlvenorHost, XfaFormGetsTheValueAndOpenAccess) {
    const std::string out = Dir / "xfa-filled.pdf";
    Stuff(Input("xfa.pdf"), out, {"0=Alice", "2=Off"});
    EXPECT_EQ(RunProgram({"qpdf", "--check", out}).code, 0);

    // The fixture tool pulls the named XFA packet out of the filled PDF. Each packet is saved to a
    // file so xmllint can query it.
    RunResult datasets = Fixture({"packet", out, "datasets"});
    ASSERT_EQ(datasets.code, 0) << datasets.out;
    WriteFile(Dir / "datasets.xml", datasets.out);
    RunResult template_ = Fixture({"packet", out, "template"});
    ASSERT_EQ(template_.code, 0) << template_.out;
    WriteFile(Dir / "template.xml", template_.out);

    // Runs one XPath expression on a saved packet and strips the trailing newlines from xmllint's
    // output, so results compare as bare strings.
    auto xpath = [&](const std::string& file, const std::string& expr) {
        RunResult r = RunProgram({"xmllint", "--nonet", "--xpath", expr, Dir / file});
        EXPECT_EQ(r.code, 0) << r.out;
        while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
        return r.out;
    };
    EXPECT_EQ(xpath("datasets.xml", "string(//*[local-name()='ClientName'])"), "Alice");
    EXPECT_EQ(xpath("datasets.xml", "string(//*[local-name()='Married'])"), "1");  // a check box keeps its data
    EXPECT_EQ(xpath("template.xml", "string(//*[local-name()='field'][@name='ClientName']/@access)"), "open");
    EXPECT_EQ(xpath("template.xml", "string(//*[local-name()='field'][@name='Married']/@access)"), "open");
    // Zip was not among the lines, and a count of 0 shows it got no access attribute at all.
    EXPECT_EQ(xpath("template.xml", "count(//*[local-name()='field'][@name='Zip']/@access)"), "0");
}

// Both failures are reported on stderr and neither call throws: a missing input and an output
// folder that does not exist.
TEST_F(UlvenorHost, BoxesGoToTheUserAndTheCallReturns) {
    const std::string missing = Dir / "missing.pdf";
    testing::internal::CaptureStderr();
    Stuff(missing, Dir / "out.pdf", {"0=Alice"});
    const std::string badOut = Dir / "no-folder/out.pdf";
    Stuff(Input("form.pdf"), badOut, {"0=Alice"});
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Error: The PDF Integration failed because the Input File (" + missing + ") was not found"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Error: The Output File could not be created.  Make sure it's not already open: " + badOut),
              std::string::npos)
        << shown;
    // The failed call with a missing input must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(Dir / "out.pdf"));
}

// Three kinds of bad input, each caught as a different exception type. None of them may touch the
// existing output file or run the opener.
TEST_F(UlvenorHost, ErrorsReachTheHostAsOneStandardError) {
    const std::string out = Dir / "out.pdf";
    WriteFile(out, "previous");
    try {
        Stuff(Input("form.pdf"), out, {"12=Alice"});
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Field corresponding to index (12) does not exist.");
    }
    try {
        Stuff(Input("form.pdf"), out, {"twelve=Alice"});
        ADD_FAILURE() << "no error";
    } catch (const EUlvenorError& e) {
        EXPECT_EQ(e.ClassName(), "EConvertError");
        EXPECT_STREQ(e.what(), "'twelve' is not a valid integer value");
    }
    try {
        Stuff(Input("form-userpw.pdf"), out, {"0=Alice"});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("user password"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(out), "previous");
    EXPECT_FALSE(std::filesystem::exists(OpenLog));
}
