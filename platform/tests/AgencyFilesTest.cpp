#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/SharedFile.h"
#include "platform/tests/TestFolder.h"
#include "tests/support/Deadline.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& Path) {
    struct stat st {};
    EXPECT_EQ(::lstat(Path.c_str(), &st), 0) << Path;
    return st.st_mode & 07777;
}

// An agency folder with Data/Sub/File.txt, and a folder outside it that mirrors it, so a link
// followed anywhere on the way would reach one of its files.
struct TAgency {
    TTestFolder Tmp;
    std::string Root = KVRateFolder();
    std::string Outside = Tmp.Path() + "Outside/";
    TAgency() {
        Tmp.Write("KVRATE_DIR/Data/Sub/File.txt", "agency");
        for (const char* f : {"secret", "File.txt", "Sub/File.txt"}) Tmp.Write(std::string("Outside/") + f, "victim");
    }
    std::string OutsideFile() const { return Outside + "secret"; }
    // Every entry outside with its content and mode.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(Outside)) {
            const std::string p = e.path().string();
            all[p] =
                (e.is_regular_file() ? Tmp.Read(p.substr(Tmp.Path().size())) : "") + "/" + std::to_string(ModeOf(p));
        }
        return all;
    }
};

// Every operation of the layer on one path, answering whether it succeeded.
std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> Operations() {
    return {
        {"read",
         [](const std::string& p) {
             std::string d;
             return SafeReadFile(p, &d, 1 << 20, nullptr);
         }},
        {"open for writing",
         [](const std::string& p) {
             TOwnedFd fd(SafeOpenFile(p, O_RDWR | O_CREAT | O_TRUNC, nullptr));
             return fd.Valid();
         }},
        {"replace", [](const std::string& p) { return SafeWriteFile(p, "planted", nullptr); }},
        {"copy onto",
         [](const std::string& p) {
             return SafeCopyFile(KVRateFolder() + "Data/Keep.txt", p, TCopyMode::Overwrite, nullptr);
         }},
        {"copy from",
         [](const std::string& p) {
             return SafeCopyFile(p, KVRateFolder() + "Data/Copy.txt", TCopyMode::Overwrite, nullptr);
         }},
        {"rename onto", [](const std::string& p) { return SafeRename(KVRateFolder() + "Data/Keep.txt", p, nullptr); }},
        {"remove", [](const std::string& p) { return SafeRemoveFile(p, nullptr); }},
        {"remove tree", [](const std::string& p) { return SafeRemoveTree(p, nullptr); }},
        {"make folders", [](const std::string& p) { return SafeMakeFolders(p + "/New", nullptr); }},
        {"replace whole",
         [](const std::string& p) {
             TFileReplacement r(p);
             return r.IsOpen() && r.Write("planted") && r.Commit();
         }},
    };
}

}  // namespace

// A link standing for any component of a path under the agency folder is never followed: not
// for the folders on the way, not for the file itself, whatever the operation.
TEST(AgencyFiles, NoLinkOnAnyComponentIsFollowed) {
    for (const auto& [what, op] : Operations()) {
        for (const char* planted : {"Data", "Data/Sub", "Data/Sub/File.txt"}) {
            for (bool toFolder : {false, true}) {
                TAgency a;
                a.Tmp.Write("KVRATE_DIR/Data/Keep.txt", "keep");
                const auto before = a.Snapshot();
                const std::string at = a.Root + planted;
                fs::remove_all(at);
                fs::create_symlink(toFolder ? a.Outside : a.OutsideFile(), at);
                SCOPED_TRACE(std::string(what) + " with a link at " + planted +
                             (toFolder ? " to a folder" : " to a file"));
                const bool ok = op(a.Root + "Data/Sub/File.txt");
                EXPECT_EQ(a.Snapshot(), before);
                // Only what replaces or removes the last name itself may succeed, and then it is
                // the link that was replaced or removed.
                if (ok) {
                    EXPECT_EQ(std::string(planted), "Data/Sub/File.txt");
                }
            }
        }
    }
}

// An open of a pipe that nobody writes or reads would block for ever: the refusals must come in
// seconds.
TEST(AgencyFiles, PipesDevicesAndFoldersAreRefusedWithoutBlocking) {
    TAgency a;
    const std::string fifo = a.Root + "Data/Brennick.Ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_TRUE(testdeadline::EndsWithin(10, "opening, reading and copying a pipe", [&] {
        std::string error, data;
        EXPECT_FALSE(SafeReadFile(fifo, &data, 1 << 20, &error));
        EXPECT_NE(error.find("Brennick.Ini"), std::string::npos) << error;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_EQ(SafeOpenFile(fifo, O_WRONLY, &error), -1);
        EXPECT_EQ(SafeOpenFile(fifo, O_RDONLY, &error), -1);
        EXPECT_EQ(SafeOpenFile("/dev/null", O_RDONLY, &error), -1);
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_EQ(SafeOpenFile(a.Root + "Data/Sub", O_RDONLY, &error), -1);
        EXPECT_FALSE(SafeCopyFile(fifo, a.Root + "Data/x", TCopyMode::Overwrite, &error));
    }));
}

TEST(AgencyFiles, AFileReadWholeHasABudgetAndTheRefusalNamesIt) {
    TAgency a;
    const std::string big = a.Tmp.Write("KVRATE_DIR/Data/TSMainta.xml", std::string(4097, 'x'));
    std::string data, error;
    EXPECT_FALSE(SafeReadFile(big, &data, 4096, &error));
    EXPECT_NE(error.find("TSMainta.xml"), std::string::npos) << error;
    EXPECT_NE(error.find("4096"), std::string::npos) << error;
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(SafeReadFile(big, &data, 4097, &error)) << error;
    EXPECT_EQ(data.size(), 4097u);
}

TEST(AgencyFiles, ADanglingLinkIsNeverCreatedThrough) {
    TAgency a;
    const std::string marker = a.Root + "Data/DbOpen.txt";
    fs::create_symlink(a.Outside + "profile", marker);
    std::string error;
    EXPECT_FALSE(SafeCreateNewFile(marker, "", &error));
    EXPECT_EQ(SafeOpenFile(marker, O_WRONLY | O_CREAT, &error), -1);
    EXPECT_FALSE(fs::exists(a.Outside + "profile"));
    // Replacing the name replaces the link, not what it names.
    EXPECT_TRUE(SafeWriteFile(marker, "x", &error)) << error;
    EXPECT_FALSE(fs::is_symlink(marker));
    EXPECT_FALSE(fs::exists(a.Outside + "profile"));
}

// A new file appears whole or not at all: a write cut short (here by the file-size limit)
// leaves nothing under the name and no temporary beside it, and the first of two writers wins.
TEST(AgencyFiles, ANewFileIsCreatedWholeOrNotAtAll) {
    TAgency a;
    const std::string key = a.Root + "Data/Key.ini";
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { 100, 100 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool made = SafeCreateNewFile(key, std::string(4096, 'k'), nullptr);
        ::_exit(made ? 1 : errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(key)));
    EXPECT_EQ(std::distance(fs::directory_iterator(a.Root + "Data"), fs::directory_iterator()), 1);  // Sub/

    std::string error;
    ASSERT_TRUE(SafeCreateNewFile(key, "first", &error, 0666, [](int Fd) { return ::fchmod(Fd, 0600) == 0; })) << error;
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_FALSE(SafeCreateNewFile(key, "second", &error));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(a.Tmp.Read("KVRATE_DIR/Data/Key.ini"), "first");
}

TEST(AgencyFiles, NewFilesTakeTheFoldersModeAndCopiesNeverWidenTheirReaders) {
    TAgency a;
    // A colleague whose umask keeps the group from writing still makes files the group can
    // write, as the folder is; outside the agency folder the umask decides.
    TScopedUmask mask(022);
    ASSERT_EQ(::chmod((a.Root + "Data").c_str(), 02775), 0);
    std::string error;
    bool created = false;
    TOwnedFd fd(SafeOpenFile(a.Root + "Data/New.txt", O_WRONLY | O_CREAT, &error, 0666, &created));
    ASSERT_TRUE(fd.Valid()) << error;
    EXPECT_TRUE(created);
    EXPECT_EQ(ModeOf(a.Root + "Data/New.txt"), 0664u);
    ASSERT_TRUE(SafeWriteFile(a.Root + "Data/Whole.txt", "x", &error, 0666)) << error;
    EXPECT_EQ(ModeOf(a.Root + "Data/Whole.txt"), 0664u);
    ASSERT_TRUE(SafeWriteFile(a.Outside + "Mine.txt", "x", &error, 0666)) << error;
    EXPECT_EQ(ModeOf(a.Outside + "Mine.txt"), 0644u);
    ASSERT_TRUE(SafeMakeFolders(a.Root + "Data/Made/Deeper", &error)) << error;
    EXPECT_EQ(ModeOf(a.Root + "Data/Made/Deeper"), 02775u);
    ASSERT_EQ(::chmod((a.Root + "Data").c_str(), 0750), 0);
    ASSERT_TRUE(SafeWriteFile(a.Root + "Data/Private.txt", "x", &error, 0666)) << error;
    EXPECT_EQ(ModeOf(a.Root + "Data/Private.txt"), 0640u);
    EXPECT_EQ(SecretFileMode() & 07, 0u);

    // A private source keeps its readers; the copy's times are the source's.
    ::chmod(a.OutsideFile().c_str(), 0640);
    ASSERT_TRUE(SafeCopyFile(a.OutsideFile(), a.Root + "Data/Copy", TCopyMode::Overwrite, &error)) << error;
    EXPECT_EQ(ModeOf(a.Root + "Data/Copy") & 0007, 0u);
    EXPECT_EQ(fs::last_write_time(a.Root + "Data/Copy"), fs::last_write_time(a.OutsideFile()));
    EXPECT_FALSE(SafeCopyFile(a.OutsideFile(), a.Root + "Data/Copy", TCopyMode::NoOverwrite, &error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
}

TEST(AgencyFiles, RemovingATreeRemovesLinksInsideAsLinks) {
    TAgency a;
    fs::create_symlink(a.Outside, a.Root + "Data/Sub/ToFolder");
    fs::create_symlink(a.OutsideFile(), a.Root + "Data/Sub/ToFile");
    std::string error;
    ASSERT_TRUE(SafeRemoveTree(a.Root + "Data/Sub", &error)) << error;
    EXPECT_FALSE(fs::exists(a.Root + "Data/Sub"));
    EXPECT_EQ(a.Tmp.Read("Outside/secret"), "victim");
    std::vector<TAgencyEntry> entries;
    ASSERT_TRUE(SafeListFolder(a.Root + "Data", &entries, &error)) << error;
    EXPECT_TRUE(entries.empty());
}

TEST(AgencyFiles, ARenameNeverFollowsAndParentStepsAreTakenByTheirText) {
    TAgency a;
    std::string error;
    fs::create_symlink(a.OutsideFile(), a.Root + "Data/Link");
    ASSERT_TRUE(SafeRename(a.Root + "Data/Sub/File.txt", a.Root + "Data/Link", &error)) << error;
    EXPECT_EQ(a.Tmp.Read("KVRATE_DIR/Data/Link"), "agency");
    EXPECT_EQ(a.Tmp.Read("Outside/secret"), "victim");
    // ".." is taken by its text: it never climbs out of a link it would have entered.
    fs::create_symlink(a.Outside + "Sub", a.Root + "Data/Away");
    fs::create_directories(a.Root + "Data/Sub");
    a.Tmp.Write("KVRATE_DIR/Data/Sub/File.txt", "agency");
    std::string data;
    ASSERT_TRUE(SafeReadFile(a.Root + "Data/Away/../Sub/File.txt", &data, 100, &error)) << error;
    EXPECT_EQ(data, "agency");
}

TEST(AgencyFiles, OnlyAPlaceNoOtherAccountCanChangeIsPrivate) {
    TAgency a;
    const std::string program = a.Tmp.Write("Private/bin/Brennick.exe", "#!/bin/sh\n");
    ::chmod((a.Tmp.Path() + "Private/bin").c_str(), 0755);
    ::chmod((a.Tmp.Path() + "Private").c_str(), 0755);
    ::chmod(program.c_str(), 0755);
    std::string why;
    // The test folder's own parents ($TMPDIR, /tmp) may be writable by all: judge below them
    // by checking that the answer names only something above the private folder, or nothing.
    const bool ok = OnlyUserCanChange(program, &why);
    if (!ok) {
        EXPECT_EQ(why.find(a.Tmp.Path() + "Private"), std::string::npos) << why;
    }
    for (const std::string& opened : {a.Tmp.Path() + "Private/bin", program}) {
        ::chmod(opened.c_str(), opened == program ? 0775 : 0775);
        EXPECT_FALSE(OnlyUserCanChange(program, &why));
        EXPECT_NE(why.find(opened), std::string::npos) << why;
        ::chmod(opened.c_str(), 0755);
    }
    // A link is judged by where it leads.
    const std::string link = a.Tmp.Path() + "Private/bin/Link.exe";
    fs::create_symlink(a.Root, link);
    ::chmod(a.Root.c_str(), 0775);
    EXPECT_FALSE(OnlyUserCanChange(link, &why));
}

// A folder of the agency's data outside the agency folder, once admitted, is walked as the
// agency folder is: a link put later in place of a folder on the way, or below it, is refused.
TEST(AgencyFiles, AnAdmittedFolderOutsideIsWalkedWithoutFollowingAnyLink) {
    TAgency a;
    const std::string share = a.Tmp.Path() + "Share/Lines";
    a.Tmp.Write("Share/Lines/File.txt", "share");
    for (const char* f : {"Lines/File.txt", "Lines/Sub/File.txt"}) a.Tmp.Write(std::string("Outside/") + f, "victim");
    const auto before = a.Snapshot();
    std::string why;
    EXPECT_FALSE(AdmitAgencyFolder(a.Tmp.Path(), &why));
    EXPECT_NE(why.find("It holds the agency folder"), std::string::npos) << why;
    EXPECT_FALSE(IsInAgencyFolder(share));
    ASSERT_TRUE(AdmitAgencyFolder(share + "/", &why)) << why;
    EXPECT_TRUE(IsInAgencyFolder(share + "/File.txt"));
    std::string data;
    ASSERT_TRUE(SafeReadFile(share + "/File.txt", &data, 1 << 10, &why)) << why;
    EXPECT_EQ(data, "share");

    auto refused = [&](const std::string& File) {
        SCOPED_TRACE(File);
        errno = 0;
        EXPECT_FALSE(SafeReadFile(File, &data, 1 << 10, nullptr));
        EXPECT_EQ(errno, ELOOP);
        EXPECT_FALSE(SafeWriteFile(File, "planted", nullptr));
    };
    // A link below it, then one in place of the folder above it.
    fs::create_directory_symlink(a.Outside, share + "/Sub");
    refused(share + "/Sub/File.txt");
    fs::rename(a.Tmp.Path() + "Share", a.Tmp.Path() + "Share.old");
    fs::create_directory_symlink(a.Outside, a.Tmp.Path() + "Share");
    refused(share + "/File.txt");
    EXPECT_EQ(a.Snapshot(), before);
}

TEST(AgencyFiles, AFileWithASecondNameIsNeverWrittenInPlace) {
    TAgency a;
    // A colleague gives this account's file a second name in the agency folder: a write in
    // place there would change the file outside.
    const std::string linked = a.Root + "Data/Agency.ini";
    ASSERT_EQ(::link(a.OutsideFile().c_str(), linked.c_str()), 0);
    const auto before = a.Snapshot();
    std::string error;
    for (const int flags : {O_RDWR, O_WRONLY | O_APPEND, O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT}) {
        SCOPED_TRACE(flags);
        error.clear();
        EXPECT_EQ(SafeOpenFile(linked, flags, &error), -1);
        EXPECT_EQ(errno, EMLINK);
        EXPECT_NE(error.find("hard link"), std::string::npos) << error;
        EXPECT_NE(error.find("Agency.ini"), std::string::npos) << error;
    }
    EXPECT_LT(OpenForAppend(linked, &error), 0);
    EXPECT_EQ(a.Snapshot(), before);
    // Reading it harms nothing, and replacing it whole gives the agency its own file.
    TOwnedFd reader(SafeOpenFile(linked, O_RDONLY, &error));
    EXPECT_TRUE(reader.Valid()) << error;
    ASSERT_TRUE(SafeWriteFile(linked, "[Agency]\n", &error)) << error;
    EXPECT_EQ(a.Snapshot(), before);
    EXPECT_EQ(a.Tmp.Read("KVRATE_DIR/Data/Agency.ini"), "[Agency]\n");
}

TEST(AgencyFiles, AListingFollowsNoLinkAndKeepsToItsBudget) {
    TAgency a;
    a.Tmp.Write("KVRATE_DIR/Data/B.DBF", "table");
    fs::create_symlink(a.OutsideFile(), a.Root + "Data/A.DBF");
    fs::create_symlink(a.Outside, a.Root + "Data/Linked");
    ASSERT_EQ(::mkfifo((a.Root + "Data/Pipe").c_str(), 0600), 0);
    std::string error;
    std::vector<TAgencyEntry> entries;
    ASSERT_TRUE(SafeListFolder(a.Root + "Data", &entries, &error)) << error;
    std::vector<std::string> names, files, folders;
    for (const TAgencyEntry& e : entries) {
        names.push_back(e.Name);
        if (e.IsFile()) files.push_back(e.Name);
        if (e.IsFolder()) folders.push_back(e.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.DBF", "B.DBF", "Linked", "Pipe", "Sub"}));
    EXPECT_EQ(files, std::vector<std::string>{"B.DBF"});  // the link to a file is no file
    EXPECT_EQ(folders, std::vector<std::string>{"Sub"});  // nor the link to a folder a folder

    // A folder reached through a link is not listed at all.
    EXPECT_FALSE(SafeListFolder(a.Root + "Data/Linked", &entries, &error));
    EXPECT_TRUE(entries.empty());

    // Five entries fit a budget of five; a sixth is refused, naming the folder, with nothing listed.
    ASSERT_TRUE(SafeListFolder(a.Root + "Data", &entries, &error, 5)) << error;
    EXPECT_EQ(entries.size(), 5u);
    a.Tmp.Write("KVRATE_DIR/Data/C.DBF", "table");
    error.clear();
    EXPECT_FALSE(SafeListFolder(a.Root + "Data", &entries, &error, 5));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(entries.empty());
    EXPECT_NE(error.find(a.Root + "Data"), std::string::npos) << error;
}
