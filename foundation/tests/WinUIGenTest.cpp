/*
 * Tests the message-box, shell-launch and version helpers without a real desktop. Each box test
 * installs a recording message service and removes it afterwards; the recorder keeps each box's
 * kind, text and the cursor shown with it, hands out queued answers to questions, and can be told
 * to throw. The shell test maps drive x: and the opener command onto recorder scripts in a
 * temporary folder and checks what each started program received.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/WinUIGen.h"
#include "platform/FixedFolders.h"
#include "platform/tests/TestFolder.h"

namespace {

class WinUIGenBoxes : public testing::Test {
protected:
    void SetUp() override { SetMessageService(&recorder); }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService recorder;
};

}  // namespace

TEST_F(WinUIGenBoxes, KindsAmpersandsAndTheCursorAroundTheBox) {
    struct Case {
        void (*show)(const std::string&);
        TMsgDlgType kind;
    } cases[] = {{ShowInfoMessage, TMsgDlgType::mtInformation},
                 {ShowWarningMessage, TMsgDlgType::mtWarning},
                 {ShowErrorMessage, TMsgDlgType::mtError}};
    // The box itself must show the default cursor, and ShowDefaultCursor at the end clears the
    // busy one.
    ShowBusyCursor();
    for (const Case& c : cases) {
        recorder.entries.clear();
        c.show("Smith & Sons");
        ASSERT_EQ(recorder.entries.size(), 1u);
        EXPECT_EQ(recorder.entries[0].kind, c.kind);
        // Each & in the text comes through doubled.
        EXPECT_EQ(recorder.entries[0].text, "Smith && Sons");
        EXPECT_EQ(recorder.entries[0].cursorWhileShown, TScreenCursor::crDefault);
        EXPECT_EQ(recorder.Cursor(), TScreenCursor::crHourGlass);  // put back after the box
    }
    ShowDefaultCursor();
    EXPECT_EQ(recorder.Cursor(), TScreenCursor::crDefault);
}

TEST_F(WinUIGenBoxes, CursorComesBackWhenTheBoxFails) {
    ShowBusyCursor();
    recorder.throwOnShow = true;
    // Even when showing the box throws, the busy cursor from before it comes back, for both an
    // error box and a question.
    EXPECT_THROW(ShowErrorMessage("x"), std::runtime_error);
    EXPECT_EQ(recorder.Cursor(), TScreenCursor::crHourGlass);
    recorder.throwOnShow = true;
    EXPECT_THROW(ConfirmYesNo("x"), std::runtime_error);
    EXPECT_EQ(recorder.Cursor(), TScreenCursor::crHourGlass);
}

TEST_F(WinUIGenBoxes, QuestionsAndExceptionBoxes) {
    // Queued answers are handed out in order, one per question: yes, then no.
    recorder.answers = {true, false};
    EXPECT_TRUE(ConfirmYesNo("Delete Smith & Sons?"));
    EXPECT_FALSE(ConfirmYesNo("Sure?"));
    EXPECT_EQ(recorder.entries[0].kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(recorder.entries[0].text, "Delete Smith && Sons?");

    recorder.entries.clear();
    ShowExceptionMessage("Unable to save.", "", std::runtime_error("disk full"));
    ShowExceptionMessage("Unable to save.", "Try again.", std::runtime_error("disk full"));
    ASSERT_EQ(recorder.entries.size(), 2u);
    EXPECT_EQ(recorder.entries[0].kind, TMsgDlgType::mtError);
    // The exception's text follows the message after a blank line, in brackets with a leading
    // space; a non-empty second text is added after another blank line, and an empty one adds
    // nothing.
    EXPECT_EQ(recorder.entries[0].text, "Unable to save.\r\n\r\n (disk full)");
    EXPECT_EQ(recorder.entries[1].text, "Unable to save.\r\n\r\n (disk full)\r\n\r\nTry again.");
}

TEST(WinUIGenShell, StartsProgramsAndOpensDocumentsWithoutAShell) {
    TTestFolder tmp;
    TScopedEnv drive("TESS_DRIVE_X", tmp.Path().c_str());
    const std::string out = tmp.Path() + "run.txt";
    WriteRecorderScript(tmp, "Bin/Rater.sh", out);
    const std::string opened = tmp.Path() + "opened.txt";
    TScopedEnv opener("TESS_OPEN_COMMAND", WriteRecorderScript(tmp, "opener.sh", opened).c_str());

    // A program (found ignoring case, through the drive map) gets its parameters as a list.
    EXPECT_GT(RunShellExecute("x:\\bin\\rater.sh", "/Automation \"OpenQuote(7); rm -rf ~\" $HOME", "x:\\KVRATE_DIR",
                              SW_SHOWNORMAL),
              32);
    // The script writes each parameter on its own line, so the quoted part stays one parameter and
    // neither its command text nor $HOME is expanded by a shell; the .pwd file shows the working
    // folder, x: mapped to the test folder.
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(tmp.Read("run.txt"), "/Automation\nOpenQuote(7); rm -rf ~\n$HOME\n");
    EXPECT_EQ(tmp.Read("run.txt.pwd"), tmp.Path() + "KVRATE_DIR\n");

    // A document goes to the desktop's opener.
    const std::string document = tmp.Write("Export & Co.txt", "x");
    // A file that is not a program goes to the command named by TESS_OPEN_COMMAND, and is found
    // although its name is given in another case.
    EXPECT_GT(RunShellExecute("x:\\EXPORT & CO.TXT", "", "", SW_SHOWNORMAL), 32);
    ASSERT_TRUE(WaitForFile(opened));
    EXPECT_EQ(tmp.Read("opened.txt"), document + "\n");

    // Failures give a small code instead of one above 32: 2 for a missing file or program or an
    // empty name, 3 when the file's folder or the working folder does not exist.
    EXPECT_EQ(RunShellExecute(tmp.Path() + "missing.txt", "", "", SW_SHOWNORMAL), 2);
    EXPECT_EQ(RunShellExecute(tmp.Path() + "nofolder/missing.txt", "", "", SW_SHOWNORMAL), 3);
    EXPECT_EQ(RunShellExecute("no-such-program-anywhere", "", "", SW_SHOWNORMAL), 2);
    EXPECT_EQ(RunShellExecute(document, "", tmp.Path() + "nofolder", SW_SHOWNORMAL), 3);
    EXPECT_EQ(RunShellExecute("", "", "", SW_SHOWNORMAL), 2);

    // A program in a folder the group may write (as the shared agency folder is) could have
    // been put there by a colleague: it is refused, not started and not opened.
    const std::string planted = tmp.Path() + "planted.txt";
    WriteRecorderScript(tmp, "shared/tool.sh", planted);
    ASSERT_EQ(::chmod((tmp.Path() + "shared").c_str(), 02775), 0);
    // While the folder is group-writable the start is refused with 5; once the mode is back to
    // 0755 the same program starts.
    EXPECT_EQ(RunShellExecute(tmp.Path() + "shared/tool.sh", "", "", SW_SHOWNORMAL), 5);
    ASSERT_EQ(::chmod((tmp.Path() + "shared").c_str(), 0755), 0);
    EXPECT_GT(RunShellExecute(tmp.Path() + "shared/tool.sh", "", "", SW_SHOWNORMAL), 32);
    EXPECT_TRUE(WaitForFile(planted));
}

TEST(WinUIGenVersion, VersionStringsOfOurBinaries) {
    TTestFolder tmp;
    const std::string self = ProgramFile();
    // The number chooses which version entry to read; 10 and -1 give an empty string, as do a
    // binary without version data and a plain text file.
    EXPECT_EQ(GetFileVersionString(self, 2), "1.0.0.0");
    EXPECT_EQ(GetFileVersionString(self, 0), "Kelvary Software");
    EXPECT_EQ(GetFileVersionString(self, 8), "1.0.0");
    EXPECT_EQ(GetFileVersionString(self, 10), "");
    EXPECT_EQ(GetFileVersionString(self, -1), "");
    EXPECT_EQ(GetFileVersionString("/bin/sh", 2), "");
    EXPECT_EQ(GetFileVersionString(tmp.Write("text.txt", "hello"), 2), "");
    EXPECT_STREQ(VersionInfoKeys[9], "Comments");
}
