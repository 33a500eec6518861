/*
 * Checks how the message service words its text and which service answers. DialogDisplayText turns
 * "&&" into "&", drops a single "&" and turns CRLF into LF. The default service is the console
 * one, which writes to standard error and answers No. SetMessageService puts another service in
 * place, and passing nullptr brings the default back.
 */
#include <gtest/gtest.h>

#include "platform/MessageService.h"

TEST(PlatformMessageService, DialogTextReadsLikeTheWindowsBox) {
    EXPECT_EQ(DialogDisplayText("Smith && Sons"), "Smith & Sons");
    EXPECT_EQ(DialogDisplayText("&Save"), "Save");
    // "&&&" gives "&" from its first pair and drops the third; the trailing lone "&" is dropped
    // too.
    EXPECT_EQ(DialogDisplayText("a &&& b &"), "a & b ");
    EXPECT_EQ(DialogDisplayText("line\r\n\r\n (why)"), "line\n\n (why)");
}

TEST(PlatformMessageService, ConsoleByDefaultAndReplaceable) {
    IMessageService& service = MessageService();
    EXPECT_NE(dynamic_cast<TConsoleMessageService*>(&service), nullptr);
    testing::internal::CaptureStderr();
    service.ShowMessage(TMsgDlgType::mtWarning, "Disk && folder");
    const bool answer = service.AskYesNo("Delete?");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);
    EXPECT_NE(err.find("Warning: Disk & folder"), std::string::npos) << err;
    EXPECT_NE(err.find("Confirmation: Delete?"), std::string::npos) << err;

    TRecordingMessageService recorder;
    recorder.answers = {true};
    SetMessageService(&recorder);
    EXPECT_TRUE(MessageService().AskYesNo("Sure?"));
    EXPECT_FALSE(MessageService().AskYesNo("Again?"));  // queue empty: No
    MessageService().SetBusyCursor();
    EXPECT_TRUE(MessageService().IsBusyCursor());
    SetMessageService(nullptr);
    // Only the two questions are recorded; the cursor calls add no entry.
    ASSERT_EQ(recorder.entries.size(), 2u);
    EXPECT_EQ(recorder.entries[0].kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(recorder.entries[1].text, "Again?");
    EXPECT_EQ(&MessageService(), &service);
}
