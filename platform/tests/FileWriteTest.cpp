#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// A scratch file lies in the temporary folder and has no name there, so nothing is left behind
// however the process ends; it reads back what was written. A folder that is not there gives
// no file, with errno set.
TEST(PlatformFileWrite, AScratchFileHasNoNameInTheTemporaryFolder) {
    TTestFolder tmp;
    const std::string folder = tmp.Path() + "scratch/";
    std::filesystem::create_directories(folder);
    const char* set = std::getenv("TESS_TEMP_DIR");
    const std::string was = set ? set : "";
    setenv("TESS_TEMP_DIR", folder.c_str(), 1);
    const TOwnedFd fd = OpenScratchFile();
    ASSERT_TRUE(fd.Valid()) << errno;
    struct stat file {
    }, dir{};
    ASSERT_EQ(fstat(fd.Get(), &file), 0);
    ASSERT_EQ(stat(folder.c_str(), &dir), 0);
    EXPECT_EQ(file.st_nlink, 0u);
    EXPECT_EQ(file.st_dev, dir.st_dev);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_TRUE(NamesIn(folder).empty());
    ASSERT_TRUE(WriteAll(fd.Get(), "values"));
    char back[6] = {};
    EXPECT_EQ(pread(fd.Get(), back, sizeof back, 0), 6);
    EXPECT_EQ(std::string(back, sizeof back), "values");

    setenv("TESS_TEMP_DIR", (folder + "gone/").c_str(), 1);
    errno = 0;
    EXPECT_FALSE(OpenScratchFile().Valid());
    EXPECT_EQ(errno, ENOENT);
    if (set)
        setenv("TESS_TEMP_DIR", was.c_str(), 1);
    else
        unsetenv("TESS_TEMP_DIR");
}
