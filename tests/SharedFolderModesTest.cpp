// An agency folder on a shared drive, written by several accounts of one group under a umask
// that lets the group write (002): every file the suite creates there — table, memo, index,
// the restructure's journal, the lookups file, settings, the log and the key — must be
// writable by the group and carry the folder's group, or a colleague is locked out of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "backup/Restructure.h"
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
