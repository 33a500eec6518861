// Hostile forms against the reader's whole-document budget: a small file whose XFA packets
// each inflate to 100 MB, and a 2 MB file whose object streams hold 160 million numbers. Each
// is filled as the host fills a form, in a child process so that its memory can be measured;
// each must be refused as a damaged file (or come through) within moments and a few hundred
// MB, and never leave an output many times the size of its input.
#include "pdffill/UlvenorRoutines.h"
#include "pdffill/tests/ulv_testutil.h"
#include "platform/MessageService.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

using namespace ulvtest;

namespace {

// How a child's fill ended: its exit code (0 filled, 3 refused as damaged, other codes a
// fault), its peak memory and its time.
struct TFillRun {
    int Code = -1;
    long PeakKb = 0;
    double Seconds = 0;
};

TFillRun FillInChild(const std::string& In, const std::string& Out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        TRecordingMessageService boxes;
        SetMessageService(&boxes);
        int code = 0;
        try {
            StuffPDFFields(In, Out, {"0=Alice"});
            if (!boxes.entries.empty()) code = 4;
        } catch (const EUlvenorError& e) {
            code = std::string(e.what()).find("File is corrupted") != std::string::npos ? 3 : 5;
            if (code == 5) std::fprintf(stderr, "%s\n", e.what());
        } catch (...) {
            code = 6;
        }
        ::_exit(code);
    }
    TFillRun run;
    int status = 0;
    struct rusage usage {};
    // A watchdog for a hang only; the budget makes either bomb end in well under a second.
    for (int waited = 0; ::wait4(pid, &status, WNOHANG, &usage) == 0; ++waited) {
        if (waited == 1200) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakKb = usage.ru_maxrss;
    return run;
}

}  // namespace

TEST(PDFBombs, HostileFormsAreRefusedWithinTheDocumentsBudget) {
    TempDir dir;
    for (const char* kind : {"streams", "objstm"}) {
        RunResult made =
            RunProgram({"/usr/bin/python3", SourceDir() + "/pdffill/tests/pdf_bombs.py", kind, dir.Path()});
        ASSERT_EQ(made.code, 0) << made.out;
    }
    for (const char* name : {"streams", "objstm"}) {
        SCOPED_TRACE(name);
        const std::string in = dir / (std::string(name) + ".pdf");
        const std::string out = dir / (std::string(name) + "-filled.pdf");
        const TFillRun run = FillInChild(in, out);
        RecordProperty(std::string(name) + "Seconds", std::to_string(run.Seconds));
        RecordProperty(std::string(name) + "PeakKb", std::to_string(run.PeakKb));
        RecordProperty(std::string(name) + "Exit", run.Code);
        EXPECT_TRUE(run.Code == 0 || run.Code == 3) << "exit " << run.Code;
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(run.PeakKb, 400 * 1024) << "peak memory in KB";
#endif
        std::error_code ec;
        const auto inSize = std::filesystem::file_size(in);
        const auto outSize = std::filesystem::file_size(out, ec);
        if (!ec) {
            EXPECT_LT(outSize, 4 * inSize) << "the filled form is many times the blank one";
        }
    }
}

// A packet that inflates within the budget still comes back compressed: the filled form stays
// about the size of the blank one.
TEST(PDFBombs, AFilledXfaFormStaysTheSizeOfTheBlankOne) {
    TempDir dir;
    RunResult made = Fixture({"xfa", dir.Path()});
    ASSERT_EQ(made.code, 0) << made.out;
    const std::string in = dir / "xfa.pdf", out = dir / "xfa-filled.pdf";
    const TFillRun run = FillInChild(in, out);
    ASSERT_EQ(run.Code, 0);
    EXPECT_LT(std::filesystem::file_size(out), 2 * std::filesystem::file_size(in));
    RunResult packet = Fixture({"packet", out, "datasets"});
    EXPECT_NE(packet.out.find("<ClientName>Alice</ClientName>"), std::string::npos) << packet.out;
}
