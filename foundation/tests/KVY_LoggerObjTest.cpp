/*
 * Tests the logger object against real files in a fresh temporary folder, reading back the exact
 * bytes it writes. Each test builds a TLoggerObj, sets its file name and options, and adds lines.
 * It then saves in one of three ways: an explicit SaveToDisk, the flush interval, or Free on the
 * global reference. The file's lines must all end in CR LF. Two helpers split the file at CR LF
 * and check the time stamp's shape. The last test shows that an empty TLoggerRef and the global
 * reference do nothing until Create.
 */
#include "foundation/KVY_LoggerObj.h"

#include "foundation/tests/FoundationTestUtil.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using foundationtest::ReadAll;

// Each test gets its own folder, prefixed "kvylog.". Dir is declared after Tmp, so it is built
// from an already constructed Tmp.
class LoggerTest : public ::testing::Test {
protected:
    TTestTempFolder Tmp{"kvylog."};
    std::string Dir = Tmp.Path();
    std::string LogFile = Dir + "/test.log";
};

// The file's lines; every line must end in CR LF.
std::vector<std::string> FileLines(const std::string& path) {
    std::string all = ReadAll(path);
    std::vector<std::string> lines;
    size_t start = 0, p;
    // Only CR LF splits lines; a bare LF stays inside a line. For example, "a\r\nb\r\n" gives
    // {"a","b"} and leaves start at 6, which equals the size.
    while ((p = all.find("\r\n", start)) != std::string::npos) {
        lines.push_back(all.substr(start, p - start));
        start = p + 2;
    }
    // Text after the last CR LF fails the test but is not returned as a line.
    EXPECT_EQ(start, all.size()) << "text after the last CR LF";
    return lines;
}

// True when Line reads "yyyy-mm-dd hh:nn:ss.zzz text"; Text gets the text.
bool IsStamped(const std::string& Line, std::string* Text) {
    // A 'd' must be a digit and every other character must match exactly. Only the shape is
    // checked, not whether the date and time are valid. The trailing space makes Text begin right
    // after the 24-character prefix.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    // Shorter lines are rejected before any indexing. A line of exactly 24 matching characters
    // gives an empty Text.
    if (Line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = Line[i] >= '0' && Line[i] <= '9';
        if (shape[i] == 'd' ? !digit : Line[i] != shape[i]) return false;
    }
    *Text = Line.substr(shape.size());
    return true;
}

}  // namespace

// The inner scope destroys the logger before the file is read.
TEST_F(LoggerTest, NewLogStartsWithTheMachineBlock) {
    {
        TLoggerObj log;
        // A default file name ending in ".log" exists before SetFileName is called.
        EXPECT_EQ(log.FileName().substr(log.FileName().size() - 4), ".log");
        log.SetFileName(LogFile);
        log.SetTempDir("/tmp/x/");
        log.SetWinDir("/win");
        log.AddToLog("hello world");
        log.AddToLog("");
        log.SaveToDisk();
    }
    std::vector<std::string> lines = FileLines(LogFile);
    // The 15 lines are: an empty line, the header, a delimiter, seven key lines, a delimiter, an
    // empty line, "[Log]" and the two entries.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "[MachineInfo]");
    EXPECT_EQ(lines[2], "---< MachineInfo >---");
    const char* keys[] = {
        "Application=", "ApplicationVersion=", "UserDomain=", "ComputerName=", "UserName=", "WinDir=", "TempDir="};
    // Each key must start its line (rfind at 0) and be followed by a non-empty value.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[3 + i].rfind(keys[i], 0), 0u) << lines[3 + i];
        EXPECT_GT(lines[3 + i].size(), std::string(keys[i]).size()) << lines[3 + i];
    }
    // The two folder setters are echoed verbatim, trailing slash included.
    EXPECT_EQ(lines[8], "WinDir=/win");
    EXPECT_EQ(lines[9], "TempDir=/tmp/x/");
    EXPECT_EQ(lines[10], "---< MachineInfo >---");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "[Log]");
    std::string text;
    ASSERT_TRUE(IsStamped(lines[13], &text)) << lines[13];
    EXPECT_EQ(text, "hello world");
    EXPECT_EQ(lines[14], "");  // an empty entry has no time stamp
}

TEST_F(LoggerTest, AppendAddsOnlyUnwrittenLinesAfterExistingContent) {
    // This content existing before the logger starts must survive an append.
    std::ofstream(LogFile, std::ios::binary) << "old line\r\n";
    TLoggerObj log;
    log.SetFileName(LogFile);
    log.SetAppend(true);
    log.SetIncludeTimeStamp(false);
    log.AddToLog("one");
    log.SaveToDisk();
    log.AddToLog("two");
    log.SaveToDisk();
    // This third save adds nothing, so the logger keeps track of which lines already reached the
    // file.
    log.SaveToDisk();
    EXPECT_EQ(ReadAll(LogFile), "old line\r\none\r\ntwo\r\n");
    // Without Append the file holds the buffer once, however often it is saved.
    log.SetAppend(false);
    // With Append off, each save rewrites the whole buffer instead of adding to it.
    log.SaveToDisk();
    log.SaveToDisk();
    EXPECT_EQ(ReadAll(LogFile), "one\r\ntwo\r\n");
}

// A log kept in a folder that others write: a link standing in its place (to a file of the
// user's own that a shell reads) is refused with a message naming it, and nothing reaches the
// file it points to.
TEST_F(LoggerTest, AppendRefusesALinkInTheLogsPlaceAndLeavesItsTargetAlone) {
    const std::string victim = Dir + "/profile";
    std::ofstream(victim, std::ios::binary) << "export PATH\n";
    // The log's path is made a symbolic link to another file in the same folder before any save.
    ASSERT_EQ(::symlink(victim.c_str(), LogFile.c_str()), 0);
    TLoggerObj log;
    log.SetFileName(LogFile);
    log.SetAppend(true);
    // The entry holds shell syntax, so the check on the target's bytes shows whether any of the
    // text reached it.
    log.AddToLog("--> Restore : User Name: $(touch owned)");
    // SaveToDisk must throw; falling through to the next line marks the test as failed.
    try {
        log.SaveToDisk();
        ADD_FAILURE() << "a link was written through";
    } catch (const Exception& e) {
        // The message must quote the full path and contain the word "link".
        EXPECT_NE(std::string(e.what()).find("\"" + LogFile + "\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(victim), "export PATH\n");
}

TEST_F(LoggerTest, FlushIntervalCountsLines) {
    TLoggerObj log;
    log.SetFileName(LogFile);
    log.SetIncludeMachineInfo(false);
    log.SetIncludeTimeStamp(false);
    log.SetFlushInterval(3);
    struct Step {
        const char* line;
        const char* onDisk;
    } steps[] = {
        {"1", ""},
        {"2", ""},
        {"3", "1\r\n2\r\n3\r\n"},
        {"4", "1\r\n2\r\n3\r\n"},
        {"5", "1\r\n2\r\n3\r\n"},
        {"6", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"},
    };
    for (const Step& s : steps) {
        log.AddToLog(s.line);
        EXPECT_EQ(ReadAll(LogFile), s.onDisk) << "after " << s.line;
    }
}

// Interval 12 is reached by the 11 block lines plus "entry", so the file is written. Interval 13
// is not reached, so no file appears.
TEST_F(LoggerTest, MachineBlockLinesCountTowardTheInterval) {
    // The block adds eleven counted lines (its first, empty line is not counted).
    for (int interval : {12, 13}) {
        // Removing the previous round's file keeps the exists check meaningful.
        fs::remove(LogFile);
        TLoggerObj log;
        log.SetFileName(LogFile);
        log.SetFlushInterval(interval);
        log.AddToLog("entry");
        EXPECT_EQ(fs::exists(LogFile), interval == 12) << interval;
        log.ClearLog();
    }
}

TEST_F(LoggerTest, MissingFolderAndDisabledLoggerSaveNothing) {
    TLoggerObj log;
    // Saving into a folder that does not exist neither throws nor drops the buffer.
    log.SetFileName(Dir + "/no/such/folder/x.log");
    log.AddToLog("kept");
    EXPECT_NO_THROW(log.SaveToDisk());
    std::vector<std::string> lines;
    log.LogToStrings(&lines, false);
    EXPECT_FALSE(lines.empty());

    log.SetFileName(LogFile);
    // While disabled, AddToLog and SaveToDisk do nothing; the buffer still equals the earlier
    // copy.
    log.SetEnabled(false);
    log.AddToLog("dropped");
    log.SaveToDisk();
    EXPECT_FALSE(fs::exists(LogFile));
    std::vector<std::string> again;
    log.LogToStrings(&again, false);
    EXPECT_EQ(again, lines);
    log.SetEnabled(true);
    // DenyDiskWrite blocks saving even while the logger is enabled.
    log.SetDenyDiskWrite(true);
    log.SaveToDisk();
    EXPECT_FALSE(fs::exists(LogFile));
    log.SetDenyDiskWrite(false);
    log.AddToLog(std::vector<std::string>{"a", "b"}, false);
    log.SaveToDisk();
    // The file ends up holding only the two unstamped lines.
    EXPECT_EQ(ReadAll(LogFile), "a\r\nb\r\n");
}

TEST_F(LoggerTest, AbsentLoggerDoesNothing) {
    // A default TLoggerRef tests false, and every call on it is a no-op; LogToStrings leaves
    // "keep" in place.
    TLoggerRef none;
    EXPECT_FALSE(none);
    none.SetFileName(LogFile);
    none.SetFlushInterval(1);
    none.AddToLog("x");
    none.AddToLog(std::vector<std::string>{"y"}, true);
    none.SaveToDisk();
    std::vector<std::string> out{"keep"};
    none.LogToStrings(&out, false);
    EXPECT_EQ(out, std::vector<std::string>{"keep"});
    EXPECT_FALSE(GlobalLogger);
    GlobalLogger.AddToLog("x");
    GlobalLogger.SaveToDisk();
    EXPECT_FALSE(fs::exists(LogFile));

    // Create returns the object that Get later reports.
    TLoggerObj* made = GlobalLogger.Create();
    GlobalLogger.SetFileName(LogFile);
    GlobalLogger.SetIncludeMachineInfo(false);
    GlobalLogger.AddToLog("via global");
    EXPECT_EQ(GlobalLogger.Get(), made);
    GlobalLogger.Free();  // freeing saves
    EXPECT_FALSE(GlobalLogger);
    std::string text;
    std::vector<std::string> lines = FileLines(LogFile);
    // There is one line because machine info is off; the entry still gets a stamp.
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(IsStamped(lines[0], &text)) << lines[0];
    EXPECT_EQ(text, "via global");
}
