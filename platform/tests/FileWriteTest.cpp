#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "platform/FileWrite.h"
#include "platform/tests/TestFolder.h"

namespace {

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PlatformFileWrite, CommitReplacesTheFileAndLeavesNoTemporaryName) {
    TTestFolder tmp;
    const std::string path = tmp.Write("w/Quote.xml", "old");
    {
        TFileReplacement file(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(NamesIn(tmp.Path() + "w").size(), 2u);  // the old file and the temporary one
        EXPECT_EQ(tmp.Read("w/Quote.xml"), "old");        // untouched until the rename
        ASSERT_TRUE(file.Write("new content"));
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(tmp.Read("w/Quote.xml"), "new content");
    EXPECT_EQ(NamesIn(tmp.Path() + "w"), std::vector<std::string>{"Quote.xml"});
}

TEST(PlatformFileWrite, AnAbandonedOrFailedReplacementKeepsTheOldFile) {
    TTestFolder tmp;
    const std::string path = tmp.Write("w/App.ini", "old");
    {
        TFileReplacement file(path, tmp.Path() + "w/.App.ini.");
        ASSERT_TRUE(file.Write("half"));
    }  // given up before Commit
    EXPECT_EQ(tmp.Read("w/App.ini"), "old");
    EXPECT_EQ(NamesIn(tmp.Path() + "w"), std::vector<std::string>{"App.ini"});

    // The rename fails when the target is a non-empty folder: the temporary file goes too.
    std::filesystem::create_directory(tmp.Path() + "w/Busy");
    tmp.Write("w/Busy/inside", "x");
    TFileReplacement file(tmp.Path() + "w/Busy");
    ASSERT_TRUE(file.Write("data"));
    EXPECT_FALSE(file.Commit());
    EXPECT_NE(errno, 0);
    EXPECT_EQ(NamesIn(tmp.Path() + "w"), (std::vector<std::string>{"App.ini", "Busy"}));

    // No folder to hold the temporary file.
    TFileReplacement nowhere(tmp.Path() + "missing/x.ini");
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(nowhere.Commit());
}
