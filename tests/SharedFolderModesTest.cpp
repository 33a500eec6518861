// An agency folder on a shared drive, written by several accounts of one group: every file the
// suite creates there — table, memo, index, the restructure's journal, the lookups file,
// settings, the log and the key — must be writable by the group and carry the folder's group,
// or a colleague is locked out of it. The last test runs each flow as one real account with a
// umask that keeps the group from writing and then works the folder as another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "backup/BackupWorkU.h"
#include "backup/FmCopyFolderU.h"
#include "backup/HollimerU.h"
#include "backup/Restructure.h"
#include "backup/kvyPasswords.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/MessageService.h"
#include "platform/SharedFile.h"
#include "backup/TSMaint_PrefsU.h"
#include "foundation/KVY_General.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "quoteui/quotes/rmLookupsU.h"
#include "tables/Cbdb.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The restructure's journal lives only until its renames are done: its mode is taken the
// moment it is renamed into place.
struct stat gJournal {};
bool gJournalSeen = false;

}  // namespace

// Whole-file replacements rename relative to their folder's descriptor.
extern "C" int renameat(int FromDir, const char* From, int ToDir, const char* To) {
    const int rc = static_cast<int>(::syscall(SYS_renameat2, FromDir, From, ToDir, To, 0));
    const std::string to = To;
    if (rc == 0 && to.size() >= 8 && to.compare(to.size() - 8, 8, "Temp.jnl") == 0)
        gJournalSeen = ::fstatat(ToDir, To, &gJournal, AT_SYMLINK_NOFOLLOW) == 0;
    return rc;
}

extern "C" int rename(const char* From, const char* To) { return renameat(AT_FDCWD, From, AT_FDCWD, To); }

namespace {

class TScopedUmask {
public:
    explicit TScopedUmask(mode_t Mask) : FOld(::umask(Mask)) {}
    ~TScopedUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

constexpr gid_t kAgencyGroup = 54321;

void CreateTable(TCBDatabase& DB, const std::string& File, bool Extra) {
    TTableHolder h(&DB);
    h.Table()->SetPath(ExtractFilePath(File));
    h.Table()->SetName(ExtractFileName(File));
    h.AddFieldToTable("NAME", 'C', 20, 0);
    h.AddFieldToTable("NOTES", 'M', 10, 0);
    if (Extra) h.AddFieldToTable("EXTRA", 'C', 5, 0);
    h.AddTag("NAMETAG", "NAME", "", false, false);
    TCBTable* t = DB.CreateTableWithoutAdding(h);
    ASSERT_NE(t, nullptr) << File;
    t->Close();
}

}  // namespace

TEST(SharedFolderModes, EveryNewFileIsGroupWritableAndTakesTheFoldersGroup) {
    TScopedUmask umask(002);
    TTestTempFolder dir{"shared"};
    const std::string data = dir.Path() + "/Data/";
    ASSERT_TRUE(fs::create_directories(data + "Struct"));
    const bool canChown = ::chown(data.c_str(), static_cast<uid_t>(-1), kAgencyGroup) == 0 &&
                          ::chown((data + "Struct").c_str(), static_cast<uid_t>(-1), kAgencyGroup) == 0;
    ForgetCryptogramKeys();

    auto db = TCBDatabase::Make();
    CreateTable(*db, data + "Client.dbf", false);
    CreateTable(*db, data + "Struct/Client.dbf", true);
    RebuildTable(*db, data + "Struct/Client.dbf", data + "Client.dbf");
    ASSERT_TRUE(gJournalSeen) << "the rebuild wrote no journal";
    {
        TRmLookupsList list;
        TDAO_ClientXML_RM(data).ReadLookupDefinitions(list);
    }
    TIniFile(data + "Agency.ini").WriteString("Agency", "Name", "Harbor Insurance");
    {
        TTSMaint_Prefs prefs(data);
        prefs.SetCapacity(3);
        prefs.Log("Backup", "Backup Path: /mnt/backups/");
    }
    struct stat table {};
    ASSERT_EQ(::stat((data + "Client.dbf").c_str(), &table), 0);
    SetCryptogramKeyFolder(data);
    CreateCryptogramKey(table.st_mode & 0666, table.st_gid);
    SetCryptogramKeyFolder("");
    ForgetCryptogramKeys();

    std::map<std::string, struct stat> files;
    for (const auto& e : fs::directory_iterator(data)) {
        if (e.is_directory()) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        files[e.path().filename().string()] = st;
    }
    files["Temp.jnl"] = gJournal;
    for (const char* name : {"Client.dbf", "Client.dbt", "Client.mdx", "Temp.jnl", "RM_Definitions.xml", "Agency.ini",
                             "TSMainta.xml", "TSMaint.log", "Cryptogram.key"})
        EXPECT_TRUE(files.count(name)) << name << " was not made";
    for (const auto& [name, st] : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The key of the social security numbers is kept from accounts outside the group.
        EXPECT_EQ(st.st_mode & 0777, name == "Cryptogram.key" ? 0660u : 0664u);
        if (canChown) {
            EXPECT_EQ(st.st_gid, kAgencyGroup);
        }
    }
}

namespace {

// Runs a command without a shell; its exit status (-1 when it did not end normally).
int RunCommand(std::vector<std::string> Args) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& a : Args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two staff accounts, each with a primary group of its own and both members of one agency
// group, made for the test and removed after it. Only root can make them.
class TTwoAccounts {
public:
    TTwoAccounts() {
        if (::geteuid() != 0) {
            FWhy = "only root can make the two accounts of one group this test needs";
            return;
        }
        const std::string tag = std::to_string(::getpid() % 100000) + std::to_string(std::random_device{}() % 1000);
        FGroup = "tsag" + tag;
        if (RunCommand({"/usr/sbin/groupadd", FGroup}) != 0) {
            FWhy = "groupadd could not make the group " + FGroup;
            FGroup.clear();
            return;
        }
        for (const char* who : {"tsa", "tsb"}) {
            const std::string name = who + tag;
            if (RunCommand({"/usr/sbin/useradd", "-M", "-U", "-G", FGroup, "-s", "/usr/sbin/nologin", name}) != 0) {
                FWhy = "useradd could not make the account " + name;
                return;
            }
            FUsers.push_back(name);
        }
        const struct group* g = ::getgrnam(FGroup.c_str());
        FGid = g ? g->gr_gid : 0;
        if (!g) FWhy = "the group " + FGroup + " cannot be found";
    }
    ~TTwoAccounts() {
        for (const std::string& user : FUsers) RunCommand({"/usr/sbin/userdel", user});
        if (!FGroup.empty()) RunCommand({"/usr/sbin/groupdel", FGroup});
    }
    TTwoAccounts(const TTwoAccounts&) = delete;
    TTwoAccounts& operator=(const TTwoAccounts&) = delete;

    // Why the accounts could not be made; "" when they were.
    const std::string& Why() const { return FWhy; }
    gid_t AgencyGroup() const { return FGid; }
    const std::string& User(int Which) const { return FUsers[static_cast<size_t>(Which)]; }

    // Runs Work in a child as the account Which (its groups, Umask, fixed folders in Home);
    // Work's answer, or -1 when the child did not end by itself.
    int RunAs(int Which, mode_t Umask, const std::string& Home, const std::function<int()>& Work) const {
        const struct passwd* pw = ::getpwnam(User(Which).c_str());
        if (!pw) return -1;
        const uid_t uid = pw->pw_uid;
        const gid_t gid = pw->pw_gid;
        const std::string name = pw->pw_name;
        std::error_code ec;
        std::filesystem::create_directories(Home, ec);
        if (::chown(Home.c_str(), uid, gid) != 0 || ::chmod(Home.c_str(), 0700) != 0) return -1;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            gid_t groups[64];
            int count = 64;
            if (::getgrouplist(name.c_str(), gid, groups, &count) < 0 || ::setgroups(count, groups) != 0 ||
                ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(120);
            ::umask(Umask);
            for (const char* var : {"TESS_WINDOWS_DIR", "TESS_APPDATA_DIR", "TESS_DOCUMENTS_DIR", "TESS_DESKTOP_DIR",
                                    "TESS_TEMP_DIR", "HOME", "TMPDIR"})
                ::setenv(var, Home.c_str(), 1);
            ::alarm(120);
            ::_exit(Work());
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string FWhy, FGroup;
    std::vector<std::string> FUsers;
    gid_t FGid = 0;
};

// What is wrong with the access of one entry of the agency folder for the other member of its
// group: "" when nothing is. Secrets keep others out but never the group.
std::string AccessFault(const std::string& Path, const struct stat& St, gid_t Group) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(St.st_mode & 07777));
    if (St.st_gid != Group) return Path + " has the group " + std::to_string(St.st_gid);
    if (S_ISDIR(St.st_mode)) return (St.st_mode & 07777) == 02775 ? "" : Path + " is a folder of mode " + mode;
    if (!S_ISREG(St.st_mode)) return Path + " is neither a file nor a folder";
    return (St.st_mode & 07777) == 0664 || (St.st_mode & 07777) == 0660 ? "" : Path + " is a file of mode " + mode;
}

}  // namespace

// One staff member runs a flow under umask 022; every file and folder it leaves in the agency
// folder has the agency's group and lets the group write, and the colleague can then open every
// file for writing and make a file in every folder.
TEST(SharedFolderModes, EveryFlowRunByOneAccountLeavesTheFolderUsableByTheOther) {
    TTwoAccounts accounts;
    if (!accounts.Why().empty()) GTEST_SKIP() << accounts.Why();
    TTestTempFolder base{"shared-agency-"};
    ASSERT_EQ(::chmod(base.Path().c_str(), 0755), 0);
    const std::string agency = base.Path() + "/KVRate/";
    const std::string data = agency + "Data/";
    const std::string quotes = data + "Quotes/";
    TScopedUmask rootMask(002);
    for (const std::string& folder : {quotes + "Line", data + "Struct/Quotes", data + "Safety"})
        ASSERT_TRUE(fs::create_directories(folder));
    const std::string oldAgency = std::getenv("TESS_KVRATE_DIR") ? std::getenv("TESS_KVRATE_DIR") : "";
    ::setenv("TESS_KVRATE_DIR", agency.c_str(), 1);
    struct TRestore {
        std::string Old;
        ~TRestore() { ::setenv("TESS_KVRATE_DIR", Old.c_str(), 1); }
    } restoreAgency{oldAgency};

    // The installation: the agency folder and everything in it belong to the agency group,
    // set-group-ID folders of mode 2775 and files of 0664, made by root here.
    {
        auto db = TCBDatabase::Make();
        CreateTable(*db, data + "Struct/Quotes/Client.dbf", true);
        CreateTable(*db, quotes + "Client.dbf", false);
        CreateTable(*db, quotes + "Line/Notes.dbf", false);
    }
    WriteArchivePasswords(data, kQuotesBackupGroup, {"current-pw"});
    auto shareAll = [&] {
        ::chown(agency.c_str(), 0, accounts.AgencyGroup());
        ::chmod(agency.c_str(), 02775);
        for (const auto& e : fs::recursive_directory_iterator(agency)) {
            ::lchown(e.path().c_str(), 0, accounts.AgencyGroup());
            ::chmod(e.path().c_str(), e.is_directory() ? 02775 : 0664);
        }
    };
    shareAll();

    // The colleague's check: every entry shared with the group, every file opens for writing and
    // every folder takes a new file.
    auto checkAsColleague = [&](const std::string& Flow) {
        SCOPED_TRACE(Flow);
        for (const auto& e : fs::recursive_directory_iterator(agency)) {
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_EQ(AccessFault(e.path().string(), st, accounts.AgencyGroup()), "");
        }
        const int colleague = accounts.RunAs(1, 002, base.Path() + "/home-b", [&] {
            int faults = 0;
            for (const auto& e : fs::recursive_directory_iterator(agency)) {
                const std::string path = e.path().string();
                if (e.is_directory()) {
                    std::string error;
                    if (!SafeCreateNewFile(path + "/colleague.txt", "x", &error) ||
                        !SafeRemoveFile(path + "/colleague.txt", &error)) {
                        std::fprintf(stderr, "colleague: %s\n", error.c_str());
                        ++faults;
                    }
                } else if (TOwnedFd fd(SafeOpenFile(path, O_RDWR, nullptr)); !fd.Valid()) {
                    std::fprintf(stderr, "colleague cannot write %s: %s\n", path.c_str(), std::strerror(errno));
                    ++faults;
                }
            }
            return faults == 0 ? 0 : 1;
        });
        EXPECT_EQ(colleague, 0) << "the colleague is locked out (see the lines above)";
    };

    TRecordingMessageService messages;
    SetMessageService(&messages);
    SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
    const std::string homeA = base.Path() + "/home-a";
    struct TFlow {
        const char* Name;
        std::function<int()> Work;
    };
    const TFlow flows[] = {
        {"a save that creates a table",
         [&] {
             auto db = TCBDatabase::Make();
             CreateTable(*db, quotes + "Line/Made.dbf", false);
             return ::testing::Test::HasFailure() ? 1 : 0;
         }},
        {"restructure through a work copy",
         [&] {
             auto db = TCBDatabase::Make();
             TRestructureEnv env;
             env.DataPath = data;
             env.QuotePath = quotes;
             env.DB = db.get();
             env.ShowProgress = false;
             return RestructurePlus(data, false, env) == hlRestructureOK ? 0 : 1;
         }},
        {"rolling backup", [&] { return HlRollBackup(quotes, data) == hlBackupOK ? 0 : 1; }},
        // The maintenance program's copy of the data folder, as its backup step makes it.
        {"copy of the data folder",
         [&] {
             CopyFolderWithProgress(quotes, data + "Backup/Quotes.partial/", "Backup", false);
             return 0;
         }},
        // The conversion's state files: its progress settings and its list of clients made.
        {"conversion state files",
         [&] {
             TIniFile(quotes + "Converion.ini").WriteInteger("Conversion", "Idx", 1);
             std::string error;
             TOwnedFd list(OpenForAppend(quotes + "Converion.clients", &error));
             return list.Valid() && WriteAll(list.Get(), "1\t1\tBaker\n") ? 0 : 1;
         }},
        {"restore of the rolling backup",
         [&] {
             std::string archive;
             for (const auto& e : fs::directory_iterator(data + "RollBackup"))
                 if (e.path().extension() == ".zip") archive = e.path().string();
             if (archive.empty()) return 2;
             return HlRestore(archive, data, quotes, data + "Safety/", "staff") == hlRestoreOK ? 0 : 1;
         }},
    };
    for (const TFlow& flow : flows) {
        SCOPED_TRACE(flow.Name);
        EXPECT_EQ(accounts.RunAs(0, 022, homeA, flow.Work), 0) << "the flow failed as " << accounts.User(0);
        checkAsColleague(flow.Name);
        if (HasFailure()) break;
    }
    SetWorkWindowFactory({});
    SetMessageService(nullptr);
}
