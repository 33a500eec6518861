/*
 * Checks the mode, group and kind of file that the shared-file helpers produce when they create,
 * replace or append. TScopedUmask sets the umask for one case; NewFileMode and CurrentUmask give
 * the mode expected from it. TFileReplacement writes a whole file through Write and Commit, and
 * OpenForAppend answers a descriptor or -1 with a message in its error string. Changing a group or
 * switching accounts needs rights this account may lack, so those tests check whether chown worked
 * or whether geteuid is 0, and skip the group expectations otherwise.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileWrite.h"
#include "platform/SharedFile.h"
#include "platform/tests/TestFolder.h"

namespace {

// lstat rather than stat, so a link is described as itself, not as its target; a failed call is a
// test failure naming the path, and the zeroed struct is returned.
struct stat StatOf(const std::string& Path) {
    struct stat st {};
    EXPECT_EQ(::lstat(Path.c_str(), &st), 0) << Path;
    return st;
}

// A group that is neither the process's nor the folder's, for the tests that may chown (root).
constexpr gid_t kShareGroup = 54321;

}  // namespace

TEST(PlatformSharedFile, NewFilesTakeTheUmaskModeAndTheGroupOfTheirFolder) {
    TTestFolder tmp;
    const std::string folder = tmp.Path() + "Agency";
    ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
    // Succeeds only where this account may give the folder kShareGroup; the group expectations
    // below run only then.
    const bool canChown = ::chown(folder.c_str(), static_cast<uid_t>(-1), kShareGroup) == 0;
    for (mode_t mask : {mode_t(002), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        TScopedUmask umask(mask);
        EXPECT_EQ(CurrentUmask(), mask);
        // Example: umask 022 gives 0666 & ~022 = 0644, and umask 077 gives 0600.
        EXPECT_EQ(NewFileMode(), 0666 & ~mask);
        const std::string replaced = folder + "/Replaced.ini";
        ::unlink(replaced.c_str());  // a new file each time: a replaced one keeps its old mode
        {
            TFileReplacement file(replaced);
            ASSERT_TRUE(file.IsOpen());
            ASSERT_TRUE(file.Write("x") && file.Commit());
        }
        std::string error;
        const std::string appended = folder + "/Appended.log";
        ::unlink(appended.c_str());
        const int fd = OpenForAppend(appended, &error);
        ASSERT_GE(fd, 0) << error;
        ::close(fd);
        // Both ways of making a file must agree: the mode comes from the umask and, when the
        // folder's group could be set, the group is that one rather than the process's.
        for (const std::string& path : {replaced, appended}) {
            const struct stat st = StatOf(path);
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << path;
            if (canChown) {
                EXPECT_EQ(st.st_gid, kShareGroup) << path;
            }
        }
    }
}

// Whether an account of uid 65534 in group Group only (never this test's) can read Name in
// Folder (entered before the account changes: the test's own temporary folders are private).
bool OtherAccountCanRead(const std::string& Folder, const std::string& Name, gid_t Group) {
    // The child sets its groups and gid before its uid, because once it runs as uid 65534 it no
    // longer has the right to change them. Exit 2 means the switch failed, 1 that the open failed,
    // and only 0 means readable.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t groups[] = {Group};
        if (::chdir(Folder.c_str()) != 0 || ::setgroups(1, groups) != 0 || ::setgid(Group) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::open(Name.c_str(), O_RDONLY);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, or exiting non-zero, counts as unable to read.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PlatformSharedFile, AReplacedFileKeepsTheModeAndGroupOfTheFileItReplaces) {
    TTestFolder tmp;
    const std::string folder = tmp.Path() + "Agency";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // Only root can give files kShareGroup and run OtherAccountCanRead; other accounts check the
    // mode alone.
    const bool root = ::geteuid() == 0;
    struct TCase {
        mode_t OldMode;  // 0: no file stood there
        mode_t Umask;
        mode_t Expected;
    };
    // A colleague's shared file stays shared whatever this account's umask; a private one
    // stays private; a new one in the set-group-ID agency folder gets the folder's rule.
    for (const TCase& c : {TCase{0664, 077, 0664}, TCase{0660, 022, 0660}, TCase{0600, 002, 0600}, TCase{0, 002, 0664},
                           TCase{0, 077, 0600}}) {
        // Example: an old file of mode 0660 under umask 022 must stay 0660, not become 0644; with
        // no old file and umask 077 the new file gets 0600.
        SCOPED_TRACE(::testing::Message() << std::oct << "old mode " << c.OldMode << ", umask " << c.Umask);
        const std::string path = folder + "/TSMainta.xml";
        ::unlink(path.c_str());
        // Each case starts again from a folder of this account's group with mode 0777, which
        // undoes the group and set-group-ID bit that an earlier case may have set.
        ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        if (c.OldMode != 0) {
            tmp.Write("Agency/TSMainta.xml", "old");
            ASSERT_EQ(::chmod(path.c_str(), c.OldMode), 0);
            if (root) {
                ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), kShareGroup), 0);
            }
        } else if (root) {
            // Only for a new file under root: the folder gets kShareGroup and the set-group-ID bit
            // (02777), so the new file inherits the folder's group.
            ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), kShareGroup), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 02777), 0);
        }
        {
            TScopedUmask umask(c.Umask);
            TFileReplacement file(path);
            ASSERT_TRUE(file.IsOpen());
            ASSERT_TRUE(file.Write("new") && file.Commit());
        }
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_mode & 07777, c.Expected);
        if (root) {
            EXPECT_EQ(st.st_gid, kShareGroup);
            // The other account can reach the file only through its group bits, so it reads
            // exactly when the group-read bit 040 is set: yes for 0664 and 0660, no for 0600.
            EXPECT_EQ(OtherAccountCanRead(folder, "TSMainta.xml", kShareGroup), (c.Expected & 040) != 0);
        }
    }
}

TEST(PlatformSharedFile, AppendingRefusesLinksAndAnythingButARegularFile) {
    TTestFolder tmp;
    const std::string victim = tmp.Write("home/.profile", "export PATH\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    const std::string data = tmp.Path() + "Data/";
    ASSERT_EQ(::mkdir(data.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (data + "Symlink.log").c_str()), 0);
    ASSERT_EQ(::symlink((data + "nowhere").c_str(), (data + "Dangling.log").c_str()), 0);
    // A hard link shares the victim's inode and is itself a regular file, yet it must still be
    // refused.
    ASSERT_EQ(::link(victim.c_str(), (data + "Hardlink.log").c_str()), 0);
    ASSERT_EQ(::mkfifo((data + "Pipe.log").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir((data + "Folder.log").c_str(), 0777), 0);
    for (const char* name : {"Symlink.log", "Dangling.log", "Hardlink.log", "Pipe.log", "Folder.log"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(OpenForAppend(data + name, &error), -1);
        // The message quotes the full path and starts with "Cannot open file", which tells a
        // refusal apart from the missing-folder case below.
        EXPECT_NE(error.find(std::string("\"") + data + name + "\""), std::string::npos) << error;
        EXPECT_EQ(error.rfind("Cannot open file", 0), 0u) << error;
    }
    // No refusal may touch a target: the victim keeps its content and mode, and the dangling
    // link's target is not created.
    EXPECT_EQ(tmp.Read("home/.profile"), "export PATH\n");
    EXPECT_EQ(StatOf(victim).st_mode & 07777, 0644u);
    EXPECT_FALSE(std::ifstream(data + "nowhere").good());

    // A plain file is appended to; a missing folder is a failure to create.
    const std::string log = tmp.Write("Data/TSMaint.log", "one\n");
    std::string error;
    const int fd = OpenForAppend(log, &error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_TRUE(WriteAll(fd, "two\n"));
    ::close(fd);
    EXPECT_EQ(tmp.Read("Data/TSMaint.log"), "one\ntwo\n");
    // Here the file cannot be created at all, which is reported as "Cannot create file", not
    // "Cannot open file".
    EXPECT_EQ(OpenForAppend(tmp.Path() + "Missing/x.log", &error), -1);
    EXPECT_EQ(error.rfind("Cannot create file", 0), 0u) << error;
}
