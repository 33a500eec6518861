// Links outside the agency folder are the user's own (settings kept as links into a folder of
// dotfiles): they are followed, and written through as an editor does. Inside the agency folder,
// and for a link another account made, nothing changes: such a link is refused, never followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/tests/TestFolder.h"

namespace {

bool IsLink(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t ModeOf(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(OwnLinks, SettingsLinkedIntoTheUsersDotfilesAreReadAndWrittenThrough) {
    TTestFolder dir;
    const std::string dotfiles = dir.Write("dotfiles/Tessar.Ini", "[DataPath]\nUseAltDataPath=1\n");
    ASSERT_EQ(::chmod(dotfiles.c_str(), 0640), 0);
    // In the Windows folder and in the application-data folder, and a link to a link.
    const std::string windows = WindowsFolder() + "Tessar.Ini";
    ASSERT_EQ(::symlink("../dotfiles/Tessar.Ini", windows.c_str()), 0);
    const std::string chained = AppDataFolder() + "Other.ini";
    ASSERT_EQ(::symlink(windows.c_str(), chained.c_str()), 0);
    for (const std::string& link : {windows, chained}) {
        SCOPED_TRACE(link);
        TIniFile ini(link);
        EXPECT_TRUE(ini.ReadBool("DataPath", "UseAltDataPath", false));
        ini.WriteString("DataPath", "AlternateDataPath", link);
        ini.UpdateFile();
        EXPECT_TRUE(IsLink(link));
        EXPECT_EQ(dir.Read("dotfiles/Tessar.Ini"), "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" + link + "\n");
        EXPECT_EQ(ModeOf(dotfiles), 0640u);
    }
    EXPECT_TRUE(IsLink(windows));
    std::string data;
    EXPECT_TRUE(SafeReadFile(chained, &data, kSettingsFileBudget, nullptr));
    EXPECT_EQ(data, dir.Read("dotfiles/Tessar.Ini"));

    // A link to a file not made yet: the write makes it, and the link stays.
    const std::string pending = WindowsFolder() + "Brennick.Ini";
    ASSERT_EQ(::symlink((dir.Path() + "dotfiles/Brennick.Ini").c_str(), pending.c_str()), 0);
    std::string error;
    EXPECT_TRUE(SafeWriteFile(pending, "[General]\nA=1\n", &error)) << error;
    EXPECT_TRUE(IsLink(pending));
    EXPECT_EQ(dir.Read("dotfiles/Brennick.Ini"), "[General]\nA=1\n");
}

// Inside the agency folder a link is still refused, and a write replaces it without touching
// what it named.
TEST(OwnLinks, TheAgencyFoldersLinksAreStillRefused) {
    TTestFolder dir;
    const std::string mine = dir.Write("dotfiles/TsIntgrd.ini", "[Available]\n1=3\n");
    const std::string planted = KVRateFolder() + "TsIntgrd.ini";
    ASSERT_EQ(::symlink(mine.c_str(), planted.c_str()), 0);
    std::string data, error;
    EXPECT_FALSE(SafeReadFile(planted, &data, kSettingsFileBudget, &error));
    EXPECT_NE(error.find("It is a symbolic link, which is not followed."), std::string::npos) << error;
    EXPECT_THROW(TIniFile(planted).ReadString("Available", "1", ""), EIniFileException);
    EXPECT_TRUE(SafeWriteFile(planted, "[Available]\n", &error)) << error;
    EXPECT_FALSE(IsLink(planted));
    EXPECT_EQ(dir.Read("dotfiles/TsIntgrd.ini"), "[Available]\n1=3\n");
}

// A link in a folder that is not the user's own (the temporary folder, a folder given for a
// copy), and a link another account made even in the user's folders, are refused as before.
TEST(OwnLinks, LinksOutsideTheUsersFoldersOrOfAnotherAccountAreNotFollowed) {
    TTestFolder dir;
    const std::string target = dir.Write("private/keys", "secret\n");
    std::vector<std::string> links = {dir.Path() + "elsewhere/settings.ini"};
    ASSERT_EQ(::mkdir((dir.Path() + "elsewhere").c_str(), 0700), 0);
    if (::geteuid() == 0) links.push_back(WindowsFolder() + "Tessar.Ini");
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        if (link.find("Tessar.Ini") != std::string::npos) {
            ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(FollowOwnLinks(link), link);
        std::string data, error;
        EXPECT_FALSE(SafeReadFile(link, &data, kSettingsFileBudget, &error));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
        EXPECT_TRUE(SafeWriteFile(link, "x\n", &error)) << error;
        EXPECT_FALSE(IsLink(link));
        EXPECT_EQ(dir.Read("private/keys"), "secret\n");
    }
}
