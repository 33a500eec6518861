/*
 * Checks where the fixed folders fall, from XDG defaults or TESS_* overrides, and how
 * Windows-style paths are normalized. Also checks how mixed-case paths are matched on disk, the
 * name helpers, which paths exist, and how links are resolved. Each test builds its files in a
 * TTestFolder and sets variables through TScopedEnv, so the results depend only on what the test
 * itself set up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/tests/TestFolder.h"

TEST(PlatformFolders, DefaultsFollowXdgAndEveryFolderMoves) {
    TTestFolder tmp;
    const std::string xdgData = tmp.Path() + "xdgdata";
    const std::string xdgConfig = tmp.Path() + "xdgconfig";
    TScopedEnv data("XDG_DATA_HOME", xdgData.c_str());
    TScopedEnv config("XDG_CONFIG_HOME", xdgConfig.c_str());
    TScopedEnv home("HOME", (tmp.Path() + "home").c_str());
    TScopedEnv tmpdir("TMPDIR", "/var/tmp");
    // Cleared so that the XDG and HOME defaults are what is checked; a value left in the runner's
    // environment would take their place.
    for (const char* var :
         {"TESS_KVRATE_DIR", "TESS_WINDOWS_DIR", "TESS_APPDATA_DIR", "TESS_DOCUMENTS_DIR", "TESS_DESKTOP_DIR",
          "TESS_TEMP_DIR", "TESS_DRIVE_C", "TESS_DRIVE_E", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"})
        ::unsetenv(var);

    EXPECT_EQ(KVRateFolder(), xdgData + "/tessarin/KVRate/");
    EXPECT_EQ(WindowsFolder(), xdgConfig + "/tessarin/");
    EXPECT_EQ(AppDataFolder(), xdgConfig + "/");
    EXPECT_EQ(DocumentsFolder(), tmp.Path() + "home/Documents/");
    EXPECT_EQ(DesktopFolder(), tmp.Path() + "home/Desktop/");
    EXPECT_EQ(TempFolder(), "/var/tmp/");
    // Drive C is the parent of the KVRate folder, so "C:\KVRate\" normalizes to KVRateFolder() on
    // the next line.
    EXPECT_EQ(DriveRootFolder('c'), xdgData + "/tessarin/");
    EXPECT_EQ(NormalizePath("C:\\KVRate\\"), KVRateFolder());
    // Any other drive with no override lies under drives/ in lower case: 'E' gives drives/e/.
    EXPECT_EQ(DriveRootFolder('E'), xdgData + "/tessarin/drives/e/");

    TScopedEnv kv("TESS_KVRATE_DIR", "/srv/agency/KVRate");
    TScopedEnv drive("TESS_DRIVE_E", "/mnt/share");
    TScopedEnv temp("TESS_TEMP_DIR", "/scratch");
    EXPECT_EQ(KVRateFolder(), "/srv/agency/KVRate/");
    // Drive C follows the moved KVRate folder: "/srv/agency/KVRate" gives "/srv/agency/".
    EXPECT_EQ(DriveRootFolder('c'), "/srv/agency/");
    EXPECT_EQ(DriveRootFolder('e'), "/mnt/share/");
    EXPECT_EQ(TempFolder(), "/scratch/");
    // A character that is not a drive letter has no root.
    EXPECT_EQ(DriveRootFolder('1'), "");

    // The running test binary, named platform_tests; its folder keeps the trailing slash.
    const std::string program = ProgramFile();
    EXPECT_EQ(program.substr(program.rfind('/') + 1), "platform_tests");
    EXPECT_EQ(ProgramFolder(), program.substr(0, program.rfind('/') + 1));
}

TEST(PlatformPaths, NormalizeMapsDrivesAndSeparators) {
    TScopedEnv d("TESS_DRIVE_D", "/mnt/d");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"d:\\Data\\Quote.DBF", "/mnt/d/Data/Quote.DBF"},
        {"D:\\Data\\", "/mnt/d/Data/"},
        {"d:", "/mnt/d/"},
        {"d:Data", "/mnt/d/Data"},
        {"Quotes\\HO\\", "Quotes/HO/"},
        {"\\\\server\\share\\a", "//server/share/a"},
        {"/already/unix/", "/already/unix/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.in), c.out) << c.in;
}

TEST(PlatformPaths, ResolveFindsMixedCaseOnDisk) {
    TTestFolder tmp;
    tmp.Write("Data/Quotes/Quote.DBF", "x");
    const std::string root = tmp.Path();
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {root + "DATA/quotes/QUOTE.dbf", root + "Data/Quotes/Quote.DBF"},
        {root + "data/QUOTES/", root + "Data/Quotes/"},
        {root + "data/quotes/New.dbf", root + "Data/Quotes/New.dbf"},  // new file: folder's spelling
        {root + "data/Missing/x.dbf", root + "Data/Missing/x.dbf"},
        {root + "Data/Quotes/Quote.DBF", root + "Data/Quotes/Quote.DBF"},
        {root + "Data/Quotes/quote.dbf", root + "Data/Quotes/Quote.DBF"},
        {root + "Data/quotes/Quote.DBF", root + "Data/Quotes/Quote.DBF"},
        {root + "Data//Quotes/quote.dbf", root + "Data//Quotes/Quote.DBF"},
        {"/no/such/place/File.txt", "/no/such/place/File.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveExistingPath(c.in), c.out) << c.in;

    // With two spellings on disk the exact one wins, else the first in name order.
    tmp.Write("Data/Quotes/QUOTE.DBF", "y");
    EXPECT_EQ(ResolveExistingPath(root + "Data/Quotes/QUOTE.DBF"), root + "Data/Quotes/QUOTE.DBF");
    // No exact match here, so name order decides: "QUOTE.DBF" comes before "Quote.DBF" because 'U'
    // (0x55) sorts below 'u' (0x75).
    EXPECT_EQ(ResolveExistingPath(root + "data/quotes/quote.dbf"), root + "Data/Quotes/QUOTE.DBF");
}

TEST(PlatformPaths, FolderAndNameHelpers) {
    TTestFolder tmp;
    EXPECT_TRUE(ForceDirectories(tmp.Path() + "a/b/c/"));
    EXPECT_TRUE(DirectoryExists(tmp.Path() + "a/b/c"));
    EXPECT_FALSE(FileExists(tmp.Path() + "a/b/c"));
    const std::string file = tmp.Write("a/f.txt", "");
    EXPECT_TRUE(FileExists(file));
    // ForceDirectories fails when a file stands where a folder is needed.
    EXPECT_FALSE(ForceDirectories(file + "/sub"));

    // The name helpers split on backslash as well as slash, and the root "/" keeps its slash when
    // trailing delimiters are removed.
    EXPECT_EQ(ExtractFilePath("C:\\KVRate\\Logs\\x.log"), "C:\\KVRate\\Logs\\");
    EXPECT_EQ(ExtractFilePath("/a/b.txt"), "/a/");
    EXPECT_EQ(ExtractFilePath("b.txt"), "");
    EXPECT_EQ(ExtractFileName("C:\\x\\Quote.DBF"), "Quote.DBF");
    EXPECT_EQ(ExtractFileExt("/a.b/Quote.DBF"), ".DBF");
    EXPECT_EQ(ExtractFileExt("/a.b/Quote"), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

// Anything that stands at a path counts, as the user sees it: a folder, a pipe, a link to a file;
// a link that leads nowhere does not.
TEST(PlatformPaths, PathExistsForAnythingButADanglingLink) {
    TTestFolder tmp;
    const std::string file = tmp.Write("note.txt", "x");
    ASSERT_EQ(::mkfifo((tmp.Path() + "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), (tmp.Path() + "link").c_str()), 0);
    // The link points at "gone", which is never created.
    ASSERT_EQ(::symlink((tmp.Path() + "gone").c_str(), (tmp.Path() + "dangling").c_str()), 0);
    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(tmp.Path()));
    EXPECT_TRUE(PathExists(tmp.Path() + "pipe"));
    EXPECT_TRUE(PathExists(tmp.Path() + "link"));
    EXPECT_FALSE(PathExists(tmp.Path() + "dangling"));
    EXPECT_FALSE(PathExists(tmp.Path() + "gone"));
    // Nothing can exist below a regular file.
    EXPECT_FALSE(PathExists(file + "/below"));
}

TEST(PlatformPaths, CanonicalFormResolvesLinksWhereThePathExists) {
    TTestFolder tmp;
    tmp.Write("real/Data/QUOTE.DBF", "x");
    ASSERT_EQ(::symlink((tmp.Path() + "real").c_str(), (tmp.Path() + "link").c_str()), 0);
    const std::string real = WeaklyCanonicalPath(tmp.Path() + "real");  // the folder's own spelling
    ASSERT_FALSE(real.empty());
    // Set to true first, so the check after the call shows that the call cleared it.
    bool failed = true;
    // The link is resolved; ".." is taken after it, and the part that does not exist is kept as text.
    EXPECT_EQ(WeaklyCanonicalPath(tmp.Path() + "link/Data/../Data/./QUOTE.DBF", &failed), real + "/Data/QUOTE.DBF");
    EXPECT_FALSE(failed);
    // "New" does not exist, so "New/.." is taken away as text alone.
    EXPECT_EQ(WeaklyCanonicalPath(tmp.Path() + "link/New/../Other"), real + "/Other");

    EXPECT_TRUE(SameFile(tmp.Path() + "link/Data/QUOTE.DBF", tmp.Path() + "real/Data/QUOTE.DBF"));
    // A trailing slash does not change which file is meant.
    EXPECT_TRUE(SameFile(tmp.Path() + "link", tmp.Path() + "real/"));
    EXPECT_FALSE(SameFile(tmp.Path() + "real/Data", tmp.Path() + "real/Data/QUOTE.DBF"));
    // A path that does not exist is not the same file even as itself.
    EXPECT_FALSE(SameFile(tmp.Path() + "real/Missing", tmp.Path() + "real/Missing"));

    // Made absolute by text: nothing is resolved.
    const std::string here = WeaklyCanonicalPath(".");
    ASSERT_EQ(::chdir(tmp.Path().c_str()), 0);
    EXPECT_EQ(AbsolutePath("link/../x"), WeaklyCanonicalPath(".") + "/link/../x");
    EXPECT_EQ(AbsolutePath("/a/./b"), "/a/./b");
    // Restores the working folder so that later tests see the one they started with.
    EXPECT_EQ(::chdir(here.c_str()), 0);
}
