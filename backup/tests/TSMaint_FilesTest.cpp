/*
 * Checks the backup maintenance file helpers against real files, each test in its own fresh
 * temporary folder: wildcard matching, recursive counts and sizes, deleting by mask and by tree,
 * copying tables, finding files in use, file dates and folder copies. Each test builds its tree
 * with the shared write helpers, calls the helper under test, then inspects the disk with
 * std::filesystem or an external diff. Symbolic links are planted in several tests to pin down
 * that the walks never follow them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/TSMaint_FilesU.h"
#include "backup/tests/BackupTestUtil.h"
#include "tables/CbFileLocks.h"
#include "platform/FixedFolders.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using backuptest::ReadAll;
using backuptest::Tool;
using backuptest::WriteAgedFile;
using backuptest::WriteFile;

// The table fixes a case-insensitive matcher in which an empty mask matches only an empty name and
// "*.*" needs a literal dot. A failure after a '*' is not retried at a later place, so "abcabc"
// fails "*c".
TEST(MaintFiles, WildcardMatching) {
    struct {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"notes.txt", "*.TXT", true},
        {"a.b.txt", "*.TXT", false},  // no retry at a later "."
        {"anything", "*", true},
        {"", "*", true},
        {"", "?", false},
        {"a", "?", true},
        {"ab", "?", false},
        {"Log.tmp", "*.tmp", true},
        {"Log.tmpx", "*.tmp", false},
        {"qbk_01022024.zip", "qbk_*.zip", true},
        {"QBK_01022024.ZIP", "qbk_*.zip", true},
        {"pbk_01022024.zip", "qbk_*.zip", false},
        {"README", "*.*", false},
        {"x.y", "*.*", true},
        {"Quote.dbf", "Quote.*", true},
        {"Quote2.dbf", "Quote.*", false},
        {"abc", "a?c", true},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abcabc", "*c", false},
        {"file1.log", "file?.log", true},
        {"file12.log", "file?.log", false},
        {"x", "", false},
        {"", "", true},
        {"ab", "**b", true},
        {"ab", "*?", false},
        {"ab", "a*?", true},
    };
    // The streamed name and mask label whichever case fails.
    for (const auto& c : cases) EXPECT_EQ(MatchWildcard(c.name, c.mask), c.match) << c.name << " / " << c.mask;
    EXPECT_TRUE(MatchWildcardList("x.tmp", {"*.log", "*.tmp"}));
    // An empty mask list matches nothing.
    EXPECT_FALSE(MatchWildcardList("x.tmp", {}));
}

TEST(MaintFiles, CountsSizesAndListsAre64BitAndRecursive) {
    TTestTempFolder tmp("maintfiles.");
    const std::string d = tmp.Path() + "/Struct/";
    WriteFile(d + "Quotes/Quote.dbf", std::string(100, 'q'));
    WriteFile(d + "Quotes/Quote.MDX", std::string(50, 'm'));
    WriteFile(d + "Quotes/SubData2.DBF", std::string(7, 's'));
    WriteFile(d + "Quotes/Home/HomeLosses.dbf", std::string(3, 'h'));
    WriteFile(d + "readme", "r");
    // A sparse file beyond 4 GB: sizes must not wrap.
    {
        const int fd = ::open((d + "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 5'000'000'000LL), 0);
        ::close(fd);
    }
    // Only "loop" lies inside the counted folder, and it leads back to Quotes through a second
    // link.
    fs::create_directory_symlink(d + "Quotes", tmp.Path() + "/elsewhere");
    fs::create_directory_symlink(tmp.Path() + "/elsewhere", d + "loop");  // never followed

    // Six regular files: four under Quotes, readme and big.bin; neither link adds any.
    EXPECT_EQ(CountFiles(d), 6);
    // The small files sum to 100+50+7+3+1 = 161 bytes.
    EXPECT_EQ(GetFolderSize(d), 5'000'000'000LL + 161);
    // Dropping 7, 3 and the sparse file leaves 161-10 = 151, even though the HomeLosses entry
    // differs in case and names only a backslash-separated tail of its path.
    EXPECT_EQ(GetFolderSizeExcluding(d, {"SubData2.DBF", "Home\\HomeLosses.DBF", "big.bin"}), 151);
    // A missing folder sizes to 0 rather than failing.
    EXPECT_EQ(GetFolderSize(tmp.Path() + "/missing"), 0);

    std::vector<std::string> tables;
    // The extension is matched without a dot and ignoring case; results are relative paths,
    // sorted, with their case kept.
    EXPECT_TRUE(ListFilesByExtension(d, "DBF", &tables));
    EXPECT_EQ(tables,
              (std::vector<std::string>{"Quotes/Home/HomeLosses.dbf", "Quotes/Quote.dbf", "Quotes/SubData2.DBF"}));
    std::vector<std::string> none;
    // False means nothing matched.
    EXPECT_FALSE(ListFilesByExtension(d, ".xyz", &none));
    EXPECT_GT(GetFolderFreeSpace(d), 0);
    EXPECT_EQ(GetFolderFreeSpace(d + "missing/"), -1);
    ::setenv("TESS_DRIVE_Q", d.c_str(), 1);
    EXPECT_GT(GetDriveFreeSpace('q'), 0);
    ::unsetenv("TESS_DRIVE_Q");
    EXPECT_EQ(GetDriveFreeSpace('1'), -1);
}

TEST(MaintFiles, DeletingByMaskContentsAndTrees) {
    TTestTempFolder tmp("maintfiles.");
    const std::string d = tmp.Path() + "/w/";
    WriteFile(d + "Temp.dbf", "t");
    WriteFile(d + "Temp.mdx", "t");
    WriteFile(d + "Template.dbf", "k");
    WriteFile(d + "sub/Temp.dbf", "s");
    // Case is ignored, Template.dbf misses the dot the mask needs, and only the given folder is
    // searched.
    EXPECT_TRUE(DeleteFilesByMask(d, "temp.*"));
    EXPECT_FALSE(fs::exists(d + "Temp.dbf"));
    EXPECT_FALSE(fs::exists(d + "Temp.mdx"));
    EXPECT_TRUE(fs::exists(d + "Template.dbf"));
    EXPECT_TRUE(fs::exists(d + "sub/Temp.dbf"));  // one folder only

    // Contents: every "*.*" file at every level goes, folders and names without "." stay.
    WriteFile(d + "sub/deeper/a.txt", "a");
    WriteFile(d + "NOEXT", "n");
    WriteFile(tmp.Path() + "/outside/keep.txt", "k");
    // The linked folder must survive the contents wipe below.
    fs::create_directory_symlink(tmp.Path() + "/outside", d + "sub/link");
    EXPECT_TRUE(DeleteFolderContents(d));
    EXPECT_FALSE(fs::exists(d + "Template.dbf"));
    EXPECT_FALSE(fs::exists(d + "sub/deeper/a.txt"));
    // Only files go; the emptied folders remain.
    EXPECT_TRUE(fs::is_directory(d + "sub/deeper"));
    EXPECT_TRUE(fs::exists(d + "NOEXT"));
    EXPECT_TRUE(fs::exists(tmp.Path() + "/outside/keep.txt"));

    // A tree goes whole; a link inside is removed, never what it names.
    EXPECT_TRUE(DeleteFolderTree(d));
    EXPECT_FALSE(fs::exists(d));
    EXPECT_TRUE(fs::exists(tmp.Path() + "/outside/keep.txt"));
    // A folder that is already gone reports false.
    EXPECT_FALSE(DeleteFolderTree(d));
    // A link given as the folder is not taken for the folder it names.
    fs::create_directory_symlink(tmp.Path() + "/outside", tmp.Path() + "/alias");
    EXPECT_FALSE(DeleteFolderTree(tmp.Path() + "/alias"));
    EXPECT_TRUE(fs::exists(tmp.Path() + "/outside/keep.txt"));
}

TEST(MaintFiles, TableFilesAreCopiedUnderTheNewName) {
    TTestTempFolder tmp("maintfiles.");
    const std::string d = tmp.Path() + "/";
    WriteFile(d + "Struct/Quote.dbf", "dbf");
    WriteFile(d + "Struct/Quote.mdx", "mdx");
    WriteFile(d + "Struct/Quote2.dbf", "other");
    fs::create_directories(d + "Live");
    // Every file sharing the source's base name is copied under the new base name, keeping its
    // extension; Quote2.dbf shares only a prefix.
    EXPECT_TRUE(CopyTableFiles(d + "Struct/Quote.dbf", d + "Live/Temp.dbf"));
    EXPECT_EQ(ReadAll(d + "Live/Temp.dbf"), "dbf");
    EXPECT_EQ(ReadAll(d + "Live/Temp.mdx"), "mdx");
    EXPECT_FALSE(fs::exists(d + "Live/Temp2.dbf"));
    // Never over an existing file.
    WriteFile(d + "Live/Temp.mdx", "kept");
    // One existing target fails the whole call, and that target keeps its content.
    EXPECT_FALSE(CopyTableFiles(d + "Struct/Quote.dbf", d + "Live/Temp.dbf"));
    EXPECT_EQ(ReadAll(d + "Live/Temp.mdx"), "kept");
    EXPECT_FALSE(CopyTableFiles(d + "Struct/None.dbf", d + "Live/X.dbf"));
}

TEST(MaintFiles, FilesInUseAreFound) {
    TTestTempFolder tmp("maintfiles.");
    const std::string d = tmp.Path() + "/Quotes/";
    WriteFile(d + "a/Client.dbf", "c");
    WriteFile(d + "b/Quote.dbf", "q");
    WriteFile(d + "c/Auto.dbf", "q");
    // An empty string means nothing in the tree is in use.
    EXPECT_EQ(FindFileInUse(d), "");
    EXPECT_FALSE(IsFileInUse(d + "b/Quote.dbf"));
    EXPECT_FALSE(IsFileInUse(d + "missing.dbf"));

    // Another handle holds the engine's open lock, as an open table does.
    const int holder = ::open((d + "b/Quote.dbf").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // The lock is taken on the raw descriptor, so it lasts until close.
    ASSERT_TRUE(HoldTableFileOpen(holder));
    EXPECT_TRUE(IsFileInUse(d + "b/Quote.dbf"));
    // A file that cannot be opened for writing counts as in use as well.
    fs::permissions(d + "c/Auto.dbf", fs::perms::owner_read);
    const bool unwritable = ::access((d + "c/Auto.dbf").c_str(), W_OK) != 0;  // root may write anyway
    EXPECT_EQ(IsFileInUse(d + "c/Auto.dbf"), unwritable);
    // The b folder is reached before c, so the locked file is found first.
    EXPECT_EQ(FindFileInUse(d), d + "b/Quote.dbf");  // depth first, in name order
    ::close(holder);
    // Closing the descriptor drops the lock; only the read-only file can still count.
    EXPECT_EQ(FindFileInUse(d), unwritable ? d + "c/Auto.dbf" : "");
    EXPECT_FALSE(IsFileInUse(d + "b/Quote.dbf"));
}

TEST(MaintFiles, FileDates) {
    TTestTempFolder tmp("maintfiles.");
    WriteAgedFile(tmp.Path() + "/f", 3);
    // The whole part of the returned value is a day number comparable with Today().
    EXPECT_EQ(std::floor(GetFileDate(tmp.Path() + "/f")), Today() - 3);
    // A missing file gives date 0.
    EXPECT_EQ(GetFileDate(tmp.Path() + "/missing"), 0);
}

TEST(MaintFiles, CopyFolderCopiesTheTreeByKind) {
    TTestTempFolder tmp("maintfiles.");
    const std::string src = tmp.Path() + "/src/";
    WriteFile(src + "Client.dbf", "client");
    WriteFile(src + "NOEXT", "a file without extension");
    WriteFile(src + "v1.2/inner.txt", "a folder with a dot");
    WriteFile(src + "Home/Deep/HomeLosses.dbf", std::string(70000, 'h'));
    fs::create_directories(src + "Empty");
    // An older, longer file already in the target must be fully replaced, which the diff below
    // checks.
    WriteFile(tmp.Path() + "/dst/Client.dbf", "old content, longer than the new one");
    TSilentProgress copied;
    CopyFolderWithCallback(src, tmp.Path() + "/dst", &copied);
    // Progress counts the four files only, not the folders.
    EXPECT_EQ(copied.Position(), 4);
    std::string diff;
    // diff exits 0 only for identical trees, so the empty folder, the dotted folder and the file
    // without an extension must all arrive; stderr is kept to explain a failure.
    EXPECT_EQ(Tool({"diff", "-r", src, tmp.Path() + "/dst/"}, &diff, TToolOptions().WithStderr()), 0) << diff;

    // A file that cannot be written stops the copy with an error naming it.
    fs::create_directories(tmp.Path() + "/ro");
    // A folder named Client.dbf stands where the file must be written.
    WriteFile(tmp.Path() + "/ro/Client.dbf/blocker", "a folder where the file should go");
    EXPECT_THROW(CopyFolder(src, tmp.Path() + "/ro"), EFolderCopyError);
    // A missing source throws the same error.
    EXPECT_THROW(CopyFolder(tmp.Path() + "/missing", tmp.Path() + "/x"), EFolderCopyError);
}
