/*
 * Checks the wrappers placed around a library's exported calls. A callable's result is passed
 * back, while any exception becomes a neutral return value plus an error box. The box text is the
 * prefix followed by the exception's message, or the fallback text when the throw is not a
 * standard exception. When the box's show function throws, or is null, the same text goes to
 * standard error with a newline. A table of cases is run both through GuardExport and through
 * GuardExportVoid. The fixture installs a recording message service so each shown box can be
 * inspected.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ExportGuard.h"
#include "platform/MessageService.h"

namespace {

void ShowThroughService(const std::string& Text) { MessageService().ShowMessage(TMsgDlgType::mtError, Text); }
void ShowThrowingNonStandard(const std::string&) { throw 7; }

// The prefix, the fallback text for throws not derived from std::exception, and the function that
// shows the box.
constexpr TExportErrorBox kBox{"Lib.DLL Error: ", "unknown error", ShowThroughService};
// Its show function throws a non-standard value, which must not escape the guard.
constexpr TExportErrorBox kNonStandardBox{"Lib.DLL Error: ", "unknown error", ShowThrowingNonStandard};

enum class TWork { Succeeds, ThrowsStandard, ThrowsNonStandard };
enum class TBox { Shows, ServiceThrows, ThrowsNonStandard };

struct TCase {
    const char* name;
    TWork work;
    TBox box;
    int expected;
    const char* boxText;     // what the box shows, nullptr for no box
    const char* stderrText;  // what goes to standard error instead
};

// Each row lists the work, the box behaviour, the result expected, and where the message must
// land: the box, or standard error, never both.
const TCase kCases[] = {
    {"success", TWork::Succeeds, TBox::Shows, 42, nullptr, ""},
    {"standard exception", TWork::ThrowsStandard, TBox::Shows, -1, "Lib.DLL Error: disk full", ""},
    {"non-standard throw", TWork::ThrowsNonStandard, TBox::Shows, -1, "Lib.DLL Error: unknown error", ""},
    {"box service throws", TWork::ThrowsStandard, TBox::ServiceThrows, -1, nullptr, "Lib.DLL Error: disk full\n"},
    {"box throws non-standard", TWork::ThrowsNonStandard, TBox::ThrowsNonStandard, -1, nullptr,
     "Lib.DLL Error: unknown error\n"},
};

int Work(TWork Kind) {
    switch (Kind) {
        case TWork::ThrowsStandard:
            throw std::runtime_error("disk full");
        case TWork::ThrowsNonStandard:
            throw 3.5;
        case TWork::Succeeds:
            break;
    }
    return 42;
}

class ExportGuard : public testing::Test {
protected:
    // ShowThroughService reaches Messages only while it is installed; TearDown puts back no
    // service.
    void SetUp() override { SetMessageService(&Messages); }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService Messages;
};

}  // namespace

// Both guard calls are declared noexcept, even around a callable that throws.
static_assert(noexcept(GuardExport(kBox, 0, [] { return Work(TWork::ThrowsStandard); })));
static_assert(noexcept(GuardExportVoid(kBox, [] { Work(TWork::ThrowsStandard); })));

TEST_F(ExportGuard, NeutralResultAndTheLibrarysTextWhateverFails) {
    for (const TCase& c : kCases) {
        for (const bool withResult : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (withResult ? " (result)" : " (no result)"));
            Messages.entries.clear();
            // The recording service throws on show, which must send the text to standard error
            // instead.
            Messages.throwOnShow = c.box == TBox::ServiceThrows;
            const TExportErrorBox& box = c.box == TBox::ThrowsNonStandard ? kNonStandardBox : kBox;
            testing::internal::CaptureStderr();
            int result = 0;
            if (withResult) {
                result = GuardExport(box, -1, [&] { return Work(c.work); });
            } else {
                // Preset to the neutral -1 and overwritten only when Work returns. Success
                // therefore gives 42 and a throw keeps -1, matching the same expected column as
                // the result form.
                result = -1;
                GuardExportVoid(box, [&] { result = Work(c.work); });
            }
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, c.expected);
            EXPECT_EQ(err, c.stderrText);
            if (c.boxText) {
                ASSERT_EQ(Messages.entries.size(), 1u);
                EXPECT_EQ(Messages.entries[0].kind, TMsgDlgType::mtError);
                EXPECT_EQ(Messages.entries[0].text, c.boxText);
            } else {
                EXPECT_TRUE(Messages.entries.empty());
            }
        }
    }
}

TEST_F(ExportGuard, NoBoxWritesToStandardError) {
    const TExportErrorBox noBox{"Lib.DLL Error: ", "unknown error", nullptr};
    testing::internal::CaptureStderr();
    // The neutral value here is false. A box with no show function writes "Lib.DLL Error: bad
    // call\n" to standard error.
    EXPECT_FALSE(GuardExport(noBox, false, []() -> bool { throw std::logic_error("bad call"); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lib.DLL Error: bad call\n");
}
