// A host that loads libHollimer.so from the bin folder, binds its exports by name and drives
// backups and restores of a data root through them, with the progress windows of a Qt host.
// Archives are read back by 7z; boxes the library shows are read and closed by a watchdog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backup/HollimerExports.h"
#include "backup/HollimerPortal.h"
#include "backup/kvyPasswords.h"
#include "platform/MessageService.h"
#include "TempFolder.h"
#include "tests/support/BinDir.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

// Runs a tool with standard error merged into its output. When Output is given, the caller judges
// the result; without it, a run that does not succeed fails the test with the tool's text. Answers
// the exit status, or -1 if the tool never started.
int Tool(const std::vector<std::string>& Argv, std::string* Output = nullptr, const std::string& WorkDir = "") {
    const TToolRun run = RunTool(Argv, TToolOptions().WithStderr().WorkDir(WorkDir));
    if (Output)
        *Output = run.Output;
    else if (!run.Ok())
        ADD_FAILURE() << run.Output;
    return run.Started ? run.Status : -1;
}

void WriteFile(const std::string& Path, const std::string& Bytes) { WriteTestFile(Path, Bytes); }

// Builds the name a backup made today carries: the prefix, the local month, day and four-digit
// year as eight digits, then .zip.
std::string Today(const char* Prefix) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m%d%Y", &tm);
    return std::string(Prefix) + buf + ".zip";
}

// diff -r exits 0 only when both trees hold the same files with the same bytes; otherwise its
// listing goes into the failure.
bool SameTree(const std::string& A, const std::string& B) {
    std::string diff;
    const bool same = Tool({"diff", "-r", A, B}, &diff) == 0;
    if (!same) ADD_FAILURE() << diff;
    return same;
}

// Creates one application for the whole process on first use and never deletes it. argc and argv
// are static because QApplication keeps referring to them.
QApplication& App() {
    static int argc = 1;
    static char name[] = "HollimerHostTest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A data root with a Quotes folder and archive passwords.
struct TRoot {
    TTestTempFolder Temp{"hollimer-host-"};
    std::string Root = Temp.Path() + "/Data/";
    std::string Quotes = Root + "Quotes/";
    explicit TRoot(bool Passwords = true) {
        std::string rows;
        // The 3000 rows give both tables real size. Quote.dbf drops the first 17 characters so its
        // bytes differ from Client.dbf's.
        for (int i = 0; i < 3000; ++i) rows += "Client " + std::to_string(i) + " Elm Street\r\n";
        WriteFile(Quotes + "Client.dbf", rows);
        WriteFile(Quotes + "Quote.dbf", rows.substr(17));
        WriteFile(Quotes + "Auto/AutoDrivers.DBF", "drivers");
        // Stores an older and a current archive password. An archive made with the older one is
        // still restored below, while new archives are read with the current one.
        if (Passwords) WriteArchivePasswords(Root, kQuotesBackupGroup, {"older-pw", "current-pw"});
    }
    // Folders are made beside Data, under the temporary folder, so a restore into Data never
    // touches them; Root + "../Name" names the same folder.
    std::string Folder(const std::string& Name) const {
        const std::string path = Temp.Path() + "/" + Name + "/";
        fs::create_directories(path);
        return path;
    }
};

class HollimerHost : public ::testing::Test {
protected:
    // The application exists before the library is loaded and bound, once for the suite, and
    // HollimerNoLoss uses the same setup.
    static void SetUpTestSuite() {
        App();
        ASSERT_TRUE(Library.Load(kHollimerLibraryFile, BinDir())) << Library.LastError();
        std::string failed;
        ASSERT_TRUE(Library.Bind(HollimerBindings(Procs), &failed)) << failed;
    }
    // Freed before the process ends, while the loader's own records still exist.
    static void TearDownTestSuite() { Library.Free(); }
    void SetUp() override {
        // Boxes of the library are read and closed; the progress windows close themselves.
        QObject::connect(&Watchdog, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            const QString name = modal->objectName();
            if (name == "FmRollBackup" || name == "FmRestoreBackup") {
                if (++WindowTicks > 2000) modal->close();  // ten seconds: stuck
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                Boxes.push_back(box->text().toStdString());
            else if (auto* label = modal->findChild<QLabel*>("Message"))
                Boxes.push_back(label->text().toStdString());
            else
                Boxes.push_back(modal->windowTitle().toStdString());
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        Watchdog.start(5);
    }
    // Shared by every test: loaded in SetUpTestSuite and freed in TearDownTestSuite.
    static TDynLib Library;
    static THollimerProcs Procs;
    QTimer Watchdog;
    std::vector<std::string> Boxes;
    // Counts watchdog ticks seen while a progress window is up; it starts at 0 for each test and
    // is never reset.
    int WindowTicks = 0;
};
TDynLib HollimerHost::Library;
THollimerProcs HollimerHost::Procs;

// nm prints an address, a kind and a name for each defined symbol. The three-token reads collect
// the names, which are compared as a set with kHollimerExports.
TEST_F(HollimerHost, ExportsExactlyTheTen) {
    std::string listing;
    ASSERT_EQ(Tool({"nm", "-D", "--defined-only", BinDir() + "/libHollimer.so"}, &listing), 0);
    std::set<std::string> exported;
    std::istringstream lines(listing);
    std::string address, kind, name;
    while (lines >> address >> kind >> name) exported.insert(name);
    const std::set<std::string> expected(std::begin(kHollimerExports), std::end(kHollimerExports));
    EXPECT_EQ(exported, expected);
}

TEST_F(HollimerHost, RollingBackupCodesAndAnArchiveThat7zReads) {
    TRoot data;
    // Each refusal comes back as a code with no box, as the check at the end shows. A missing roll
    // folder gives hlNoRoll, a missing Quotes folder hlNoSource, and a root without passwords
    // hlNoSecurityData.
    EXPECT_EQ(Procs.RollBackup(data.Quotes, data.Root + "Missing"), hlNoRoll);
    EXPECT_EQ(Procs.RollBackup(data.Root + "NoQuotes", data.Root), hlNoSource);
    TRoot bare(false);
    EXPECT_EQ(Procs.RollBackup(bare.Quotes, bare.Root), hlNoSecurityData);
    ASSERT_EQ(Procs.RollBackup(data.Quotes, data.Root), hlBackupOK);
    // A rolling backup lands in RollBackup under the root, named for today and enciphered with the
    // current password.
    const std::string archive = data.Root + "RollBackup/" + Today("qbk_");
    std::string listing;
    ASSERT_EQ(Tool({"7z", "l", "-slt", "-pcurrent-pw", archive}, &listing), 0);
    EXPECT_NE(listing.find("Method = AES-256 Deflate"), std::string::npos) << listing;
    const std::string out = data.Folder("out");
    ASSERT_EQ(Tool({"7z", "x", "-y", "-pcurrent-pw", "-o" + out, archive}), 0);
    SameTree(data.Quotes, out);
    // A second roll on the same day finds today's archive and makes none.
    EXPECT_EQ(Procs.RollBackup(data.Quotes, data.Root), hlBackupExists);
    // Another system's work file, held while it writes.
    TRoot busy;
    // This process holds an exclusive flock on RollBackup/test.zip, so the roll answers
    // hlAlreadyProcessing.
    WriteFile(busy.Root + "RollBackup/test.zip", "");
    const int held = ::open((busy.Root + "RollBackup/test.zip").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(Procs.RollBackup(busy.Quotes, busy.Root), hlAlreadyProcessing);
    ::close(held);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(HollimerHost, RestoreCodes) {
    TRoot data;
    const std::string original = data.Folder("original");
    fs::copy(data.Quotes, original, fs::copy_options::recursive);
    const std::string archives = data.Folder("archives");
    const std::string by7z = archives + "qbk_01022025.zip";
    // The archive is made by 7z with the older password, and Restore still accepts it.
    ASSERT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", "-polder-pw", by7z, "."}, nullptr, original), 0);
    WriteFile(data.Quotes + "Client.dbf", "changed");
    // Restore puts the archive's tree back into Quotes and moves the replaced data aside, naming
    // that folder in its one box.
    EXPECT_EQ(Procs.Restore(by7z, data.Root, data.Quotes, data.Folder("safety"), "Agent"), hlRestoreOK);
    SameTree(original, data.Quotes);
    // Restoring to an external folder refuses the live Quotes folder, even when it is spelled in
    // capitals.
    EXPECT_EQ(Procs.RestoreToExternalFolder(by7z, data.Root, data.Root + "QUOTES"), hlNoRestoreToQuoteFoder);
    EXPECT_EQ(Procs.RestoreToExternalFolder(by7z, data.Root, data.Folder("elsewhere")), hlRestoreOK);
    // An archive in the clear with a climbing entry: it fails the password test, nothing is written.
    const std::string evil = archives + "qbk_evil.zip";
    // Python's zipfile writes the archive with no encryption, and one of its entries climbs out
    // with ../.
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c",
                    "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); z.writestr('Client.dbf', 'c'); "
                    "z.writestr('../escaped.dbf', 'x'); z.close()",
                    evil}),
              0);
    const std::string target = data.Folder("target");
    // The plaintext archive fails the password check before any entry is written, so the target
    // stays empty and nothing appears above it.
    EXPECT_EQ(Procs.RestoreToExternalFolder(evil, data.Root, target), hlInvalidPassword);
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_FALSE(fs::exists(data.Temp.Path() + "/escaped.dbf"));
    // The one box: where the restore kept the data it replaced.
    ASSERT_EQ(Boxes.size(), 1u);
    // The box names the folder under the root whose name starts with Quotes_old.
    EXPECT_NE(Boxes[0].find("the folder " + data.Root + "Quotes_old."), std::string::npos) << Boxes[0];
    EXPECT_EQ(Procs.RestoreAgencyCodes(by7z, data.Folder("roll"), data.Root), hlNoRestoreAgencyCodes);
    EXPECT_EQ(Procs.IncludeExternalFiles(data.Root, data.Quotes), hlBackupOK);
}

TEST_F(HollimerHost, CleanupAndRestructureCodes) {
    TRoot data;
    // A fresh root cleans up with hlAutoCleanupOK.
    EXPECT_EQ(Procs.AutoCleanup(data.Root), hlAutoCleanupOK);
    // A data folder with no templates has nothing to restructure; a forced full restructure
    // cannot start without the application's folders and says so instead of succeeding.
    EXPECT_EQ(Procs.Restructure(data.Root, 0x100), hlRestructureOK);
    EXPECT_EQ(Procs.RestructurePlus(data.Root, 1), hlOperationFailed);
}

// ------------------------------------------------------------ no loss, case by case

// A dBASE III table with one character field NAME (20) and the given rows, for an
// independent reader to check what a restore put back.
std::string Dbf(const std::vector<std::string>& Rows) {
    std::string out(32, '\0');
    out[0] = 0x03;
    out[1] = 126;
    out[2] = 1;
    out[3] = 2;
    const uint32_t count = static_cast<uint32_t>(Rows.size());
    // The row count goes into bytes 4 to 7, least significant first: three rows give 03 00 00 00.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((count >> (8 * i)) & 0xff);
    out[8] = 65;   // header: 32 + 32 + 1
    out[10] = 21;  // record: flag + 20
    // One 32-byte field descriptor holds the name at its start, type C at offset 11 and length 20
    // at offset 16.
    std::string field(32, '\0');
    field.replace(0, 4, "NAME");
    field[11] = 'C';
    field[16] = 20;
    out += field;
    // 0x0d ends the field descriptors.
    out += '\x0d';
    for (const std::string& row : Rows) {
        std::string text = row.substr(0, 20);
        text.resize(20, ' ');
        // Each record starts with a blank flag byte, the mark of a row not deleted, followed by
        // the name cut or padded to 20 characters; "Adams" gets 15 trailing blanks.
        out += ' ' + text;
    }
    // 0x1a closes the table.
    out += '\x1a';
    return out;
}

// The NAME of every row of the table, as python3-dbfread reads it, joined by "|".
std::string DbfRows(const std::string& Table) {
    std::string output;
    // dbfread reads the table as cp1252 and prints the names joined by |. The trailing line ends
    // are removed so that a result such as "Adams|Baker|Clark" compares directly.
    Tool(
        {"/usr/bin/python3", "-c",
         "import sys, dbfread; print('|'.join(r['NAME'] for r in dbfread.DBF(sys.argv[1], encoding='cp1252')))", Table},
        &output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

// What 7z finds in the archive: the entry names, one per line, sorted.
std::vector<std::string> ArchiveNames(const std::string& Archive) {
    std::string listing;
    // The technical listing gives the archive itself a Path line before the ---------- separator,
    // so only the Path lines after it are entries.
    Tool({"7z", "l", "-slt", "-pcurrent-pw", Archive}, &listing);
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    bool started = false;
    while (std::getline(lines, line)) {
        if (line.rfind("----------", 0) == 0) started = true;
        if (started && line.rfind("Path = ", 0) == 0) names.push_back(line.substr(7));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const std::string& Path) { return ReadTestFile(Path); }

// Runs Work in a child that holds no privilege to read what only root may read (the tests may
// run as root); answers its exit status.
int AsAnotherAccount(const std::function<int()>& Work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Running as root, the child drops to a fixed group and then a fixed user. The group goes
        // first because a process without root can no longer change it, and a failed drop exits
        // with 98.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(98);
        // The other account's own folders.
        const std::string home = "/tmp/hollimer-other-" + std::to_string(::getpid());
        fs::create_directories(home);
        // Every per-user folder the library may look up points at a fresh home for this account,
        // which is removed again before the child exits.
        for (const char* var :
             {"TESS_KVRATE_DIR", "TESS_WINDOWS_DIR", "TESS_APPDATA_DIR", "TESS_DOCUMENTS_DIR", "TESS_DESKTOP_DIR",
              "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TESS_TEMP_DIR"})
            setenv(var, home.c_str(), 1);
        const int code = Work();
        std::error_code ec;
        fs::remove_all(home, ec);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal answers -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HollimerNoLoss : public HollimerHost {
protected:
    // A data root whose Client.dbf is a real table (the morning's rows), an archive of it
    // made by our own backup, and the data changed since.
    struct TDay {
        TRoot Data;
        std::string Morning;
        std::string Archives;
        std::string Archive;  // qbk_ archive of the morning's data
        // Backs up the morning's three rows, then renames the archive from today's name to a fixed
        // one so that backups made inside a case do not collide with it. The live table then gets
        // a fourth row, Dunn, so the live data and the archive differ.
        explicit TDay(HollimerHost& Host, THollimerProcs& P) {
            WriteFile(Data.Quotes + "Client.dbf", Dbf({"Adams", "Baker", "Clark"}));
            Morning = Data.Folder("morning");
            fs::copy(Data.Quotes, Morning, fs::copy_options::recursive);
            Archives = Data.Folder("archives");
            EXPECT_EQ(P.Backup(Data.Quotes, Data.Root, Archives), hlBackupOK);
            Archive = Archives + "qbk_01022025.zip";
            fs::rename(Archives + Today("qbk_"), Archive);
            WriteFile(Data.Quotes + "Client.dbf", Dbf({"Adams", "Baker", "Clark", "Dunn"}));
            (void)Host;
        }
    };
};

TEST_F(HollimerNoLoss, EveryCaseOfTheNoLossList) {
    struct TCase {
        const char* what;
        std::function<void(TDay&)> run;
    };
    THollimerProcs& P = Procs;
    std::vector<TCase> cases = {
        {"restoring today's manual backup from the folder it was made in",
         [&](TDay& d) {
             const std::string folder = d.Data.Folder("manual");
             // This backup holds the four live rows under today's name in folder, and that same
             // folder is then given to Restore for its safety copy.
             ASSERT_EQ(P.Backup(d.Data.Quotes, d.Data.Root, folder), hlBackupOK);
             const std::string todays = folder + Today("qbk_");
             WriteFile(d.Data.Quotes + "Client.dbf", Dbf({"Adams", "Later"}));
             // The restore replaces Adams|Later with the four rows, and the replaced data goes to
             // Quotes_old.
             EXPECT_EQ(P.Restore(todays, d.Data.Root, d.Data.Quotes, folder, "Agent"), hlRestoreOK);
             EXPECT_EQ(DbfRows(d.Data.Quotes + "Client.dbf"), "Adams|Baker|Clark|Dunn");
             EXPECT_EQ(DbfRows(d.Data.Root + "Quotes_old/Client.dbf"), "Adams|Later");
             const std::string out = d.Data.Folder("check");
             // Extracted again, the archive still holds the four rows, so the restore's safety
             // copy did not overwrite the archive it restored from.
             ASSERT_EQ(Tool({"7z", "x", "-y", "-pcurrent-pw", "-o" + out, todays}), 0);
             EXPECT_EQ(DbfRows(out + "Client.dbf"), "Adams|Baker|Clark|Dunn");
         }},
        {"a pocket restore of a missing, wrongly enciphered or damaged archive keeps the pocket",
         [&](TDay& d) {
             // A pbk_ archive restores into PocketQuotes under the root rather than into Quotes,
             // as the last check shows.
             const std::string pocket = d.Data.Root + "PocketQuotes/";
             WriteFile(pocket + "Client.dbf", Dbf({"Pocket"}));
             EXPECT_EQ(P.Restore(d.Archives + "pbk_missing.zip", d.Data.Root, d.Data.Quotes, d.Archives, "A"),
                       hlNoSource);
             const std::string other = d.Archives + "pbk_other.zip";
             ASSERT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", "-pnot-ours", other, "."}, nullptr, d.Morning), 0);
             EXPECT_EQ(P.Restore(other, d.Data.Root, d.Data.Quotes, d.Archives, "A"), hlInvalidPassword);
             const std::string damaged = d.Archives + "pbk_damaged.zip";
             fs::copy_file(d.Archive, damaged);
             std::string bytes = ReadText(damaged);
             // One bit is flipped 200 bytes past the first Quote.dbf name, inside the archive's
             // data.
             const size_t at = bytes.find("Quote.dbf") + 200;
             bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
             WriteFile(damaged, bytes);
             EXPECT_EQ(P.Restore(damaged, d.Data.Root, d.Data.Quotes, d.Archives, "A"), hlArchiveUnreadable);
             EXPECT_EQ(DbfRows(pocket + "Client.dbf"), "Pocket");
             // After the three failures the pocket still holds just its one file with its own row.
             EXPECT_EQ(std::distance(fs::directory_iterator(pocket), fs::directory_iterator()), 1);
             const std::string good = d.Archives + "pbk_good.zip";
             fs::copy_file(d.Archive, good);
             EXPECT_EQ(P.Restore(good, d.Data.Root, d.Data.Quotes, d.Archives, "A"), hlRestoreOK);
             EXPECT_EQ(DbfRows(pocket + "Client.dbf"), "Adams|Baker|Clark");
         }},
        {"empty and relative path arguments act on no working folder",
         [&](TDay& d) {
             const std::string cwd = d.Data.Folder("cwd");
             // The working folder gets Temp and PocketQuotes folders, which an empty or relative
             // path would reach.
             WriteFile(cwd + "Temp/keep.txt", "keep");
             WriteFile(cwd + "PocketQuotes/keep.txt", "keep");
             const fs::path before = fs::current_path();
             fs::current_path(cwd);
             // An empty or relative roll folder gives hlNoRoll, and an empty or "." target gives
             // hlNoTarget; none of these calls touches the working folder's files.
             EXPECT_EQ(P.RestoreAgencyCodes(d.Archive, "", d.Data.Root), hlNoRoll);
             EXPECT_EQ(P.RestoreAgencyCodes(d.Archive, "roll", d.Data.Root), hlNoRoll);
             EXPECT_EQ(P.Restore("pbk_x.zip", "", d.Data.Quotes, "", "A"), hlNoRoll);
             EXPECT_EQ(P.RestoreToExternalFolder(d.Archive, d.Data.Root, ""), hlNoTarget);
             EXPECT_EQ(P.Backup(d.Data.Quotes, d.Data.Root, "."), hlNoTarget);
             fs::current_path(before);
             EXPECT_EQ(ReadText(cwd + "Temp/keep.txt"), "keep");
             EXPECT_EQ(ReadText(cwd + "PocketQuotes/keep.txt"), "keep");
         }},
        {"a live restore keeps the live folder's mode, and a second restore waits its turn",
         [&](TDay& d) {
             ASSERT_EQ(::chmod(d.Data.Quotes.c_str(), 0775), 0);
             EXPECT_EQ(P.Restore(d.Archive, d.Data.Root, d.Data.Quotes, d.Data.Folder("safety1"), "A"), hlRestoreOK);
             struct stat st {};
             ASSERT_EQ(::stat(d.Data.Quotes.c_str(), &st), 0);
             // The 0775 mode set on the live folder survives the restore.
             EXPECT_EQ(st.st_mode & 07777, 0775u);
             // Another restore of the data root is under way (it holds the data-folder lock).
             const int held = ::open((d.Data.Root + "Hollimer.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_EQ(::flock(held, LOCK_EX), 0);
             WriteFile(d.Data.Quotes + "Client.dbf", Dbf({"Meanwhile"}));
             EXPECT_EQ(P.Restore(d.Archive, d.Data.Root, d.Data.Quotes, d.Data.Folder("safety2"), "A"),
                       hlAlreadyProcessing);
             // The row written while the lock was held is left as it is.
             EXPECT_EQ(DbfRows(d.Data.Quotes + "Client.dbf"), "Meanwhile");
             ::close(held);
         }},
        {"archives that fail the whole check: a changed directory name, a plain duplicate, a bomb",
         [&](TDay& d) {
             // One bit of a directory name changed: Quote.dbf -> Quote.dbd in the directory only.
             const std::string renamed = d.Archives + "qbk_renamed.zip";
             std::string bytes = ReadText(d.Archive);
             // The search starts at the first central directory header, so only the directory's
             // copy of the name changes and the local header keeps Quote.dbf.
             const size_t central = bytes.find(std::string("PK\x01\x02", 4));
             const size_t at = bytes.find("Quote.dbf", central);
             ASSERT_NE(at, std::string::npos);
             // 'f' XOR 0x02 is 'd'.
             bytes[at + 8] = static_cast<char>(bytes[at + 8] ^ 0x02);
             WriteFile(renamed, bytes);
             // A plaintext entry of the same name appended after the enciphered one.
             const std::string twice = d.Archives + "qbk_twice.zip";
             fs::copy_file(d.Archive, twice);
             ASSERT_EQ(Tool({"/usr/bin/python3", "-c",
                             "import sys, zipfile, warnings; warnings.simplefilter('ignore'); "
                             "z = zipfile.ZipFile(sys.argv[1], 'a'); z.writestr('Quote.dbf', 'planted'); z.close()",
                             twice}),
                       0);
             // 70 MB of zeros in a small enciphered archive.
             const std::string bombDir = d.Data.Folder("bomb");
             fs::copy_file(d.Morning + "Client.dbf", bombDir + "Client.dbf");
             {
                 std::ofstream big(bombDir + "Big.dbf", std::ios::binary);
                 const std::string zeros(1 << 20, '\0');
                 // 70 writes of 1 MiB of zeros, which -mx=9 compresses into a small archive.
                 for (int i = 0; i < 70; ++i) big << zeros;
             }
             const std::string bomb = d.Archives + "qbk_bomb.zip";
             ASSERT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", "-mx=9", "-pcurrent-pw", bomb, "."}, nullptr, bombDir),
                       0);
             fs::remove_all(bombDir);
             for (const std::string& archive : {renamed, twice, bomb}) {
                 SCOPED_TRACE(archive);
                 EXPECT_EQ(P.Restore(archive, d.Data.Root, d.Data.Quotes, d.Data.Folder("safety"), "A"),
                           hlArchiveUnreadable);
                 EXPECT_EQ(DbfRows(d.Data.Quotes + "Client.dbf"), "Adams|Baker|Clark|Dunn");
                 // Root + "../safety" is the Folder("safety") passed to Restore above, and no
                 // refused restore puts anything there.
                 EXPECT_TRUE(fs::is_empty(d.Data.Root + "../safety"));
                 const std::string outside = d.Data.Folder("outside");
                 EXPECT_EQ(P.RestoreToExternalFolder(archive, d.Data.Root, outside), hlArchiveUnreadable);
                 EXPECT_TRUE(fs::is_empty(outside));
             }
         }},
        {"a killed backup's work file and a killed restore's folders go with the next run",
         [&](TDay& d) {
             // Leaves what killed runs would: a work file, a half-written new archive and a
             // half-done restore folder.
             const std::string roll = d.Data.Root + "RollBackup/";
             WriteFile(roll + "test.zip", "killed");
             WriteFile(roll + "test.zip.new.k1LL3d", "half");
             WriteFile(d.Data.Root + "Quotes_restore_k1LL3d/Client.dbf", "half");
             EXPECT_EQ(P.RollBackup(d.Data.Quotes, d.Data.Root), hlBackupOK);
             EXPECT_EQ(P.RollBackup(d.Data.Quotes, d.Data.Root), hlBackupExists);
             std::vector<std::string> names;
             for (const auto& e : fs::directory_iterator(roll)) names.push_back(e.path().filename().string());
             // After the roll, RollBackup holds only today's archive.
             EXPECT_EQ(names, std::vector<std::string>{Today("qbk_")});
             EXPECT_FALSE(fs::exists(d.Data.Root + "Quotes_restore_k1LL3d"));
         }},
        {"a key file the account cannot read is a logged error of its own",
         [&](TDay& d) {
             // 0600 keeps the key readable only by its owner. When the tests do not run as root,
             // AsAnotherAccount switches no account, so mode 0 makes the key unreadable to the
             // tests' own account instead.
             ASSERT_EQ(::chmod((d.Data.Root + "TSMaint.key").c_str(), 0600), 0);
             if (::geteuid() != 0) {
                 ASSERT_EQ(::chmod((d.Data.Root + "TSMaint.key").c_str(), 0), 0);
             }
             // Everything else of the data folder is the other account's to use.
             ::chmod(d.Data.Temp.Path().c_str(), 0777);
             for (const auto& e : fs::recursive_directory_iterator(d.Data.Root))
                 if (e.path().filename() != "TSMaint.key") ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
             ::chmod(d.Data.Root.c_str(), 0777);
             const std::string quotes = d.Data.Quotes, root = d.Data.Root;
             // RollBackup runs in the child, and its code comes back as the child's exit status.
             const int code = AsAnotherAccount([&] { return Procs.RollBackup(quotes, root); });
             EXPECT_EQ(code, hlSecurityKeyUnreadable);
             EXPECT_NE(ReadText(root + "TSMaint.log").find("TSMaint.key cannot be read"), std::string::npos);
         }},
        {"an unreadable archive has its own answer, and a missing one costs no safety backup",
         [&](TDay& d) {
             const std::string garbage = d.Archives + "qbk_garbage.zip";
             WriteFile(garbage, "this is no archive");
             const std::string safety = d.Data.Folder("safety");
             // Both restore exports answer hlArchiveUnreadable for a file that is no archive, and
             // the missing archive answers hlNoSource. The safety folder stays empty, so none of
             // these calls made a safety backup.
             EXPECT_EQ(P.Restore(garbage, d.Data.Root, d.Data.Quotes, safety, "A"), hlArchiveUnreadable);
             EXPECT_EQ(P.RestoreAgencyCodes(garbage, d.Data.Folder("roll"), d.Data.Root), hlArchiveUnreadable);
             EXPECT_EQ(P.Restore(d.Archives + "qbk_missing.zip", d.Data.Root, d.Data.Quotes, safety, "A"), hlNoSource);
             EXPECT_TRUE(fs::is_empty(safety));
         }},
        {"links: left out of backups and logged, never followed by an extraction",
         [&](TDay& d) {
             const std::string secret = d.Data.Folder("private");
             WriteFile(secret + "id_key", "private");
             fs::create_symlink(secret + "id_key", d.Data.Quotes + "stolen.dbf");
             fs::create_directory_symlink(secret, d.Data.Quotes + "Linked");
             const std::string out = d.Data.Folder("linkbackup");
             // The backup succeeds while leaving out both links, the file and the folder, and
             // names each of them in TSMaint.log.
             ASSERT_EQ(P.Backup(d.Data.Quotes, d.Data.Root, out), hlBackupOK);
             const std::vector<std::string> names = ArchiveNames(out + Today("qbk_"));
             EXPECT_EQ(std::count(names.begin(), names.end(), "stolen.dbf"), 0);
             EXPECT_EQ(std::count(names.begin(), names.end(), "Linked"), 0);
             const std::string log = ReadText(d.Data.Root + "TSMaint.log");
             EXPECT_NE(log.find("stolen.dbf"), std::string::npos);
             EXPECT_NE(log.find("Linked"), std::string::npos);
             fs::remove(d.Data.Quotes + "stolen.dbf");
             fs::remove(d.Data.Quotes + "Linked");
             // A link planted where the archive's folder "Auto" goes.
             const std::string target = d.Data.Folder("extract");
             fs::create_directory_symlink(secret, target + "Auto");
             // The archive holds an Auto folder. With a link planted there, the extraction fails
             // instead of writing through it, and the linked folder still holds only id_key.
             EXPECT_EQ(P.RestoreToExternalFolder(d.Archive, d.Data.Root, target), hlOperationFailed);
             EXPECT_EQ(std::distance(fs::directory_iterator(secret), fs::directory_iterator()), 1);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Boxes.clear();
        // Each case gets a new root, a new archive and an empty box list.
        TDay day(*this, Procs);
        c.run(day);
    }
}

// The maintenance program's binding: no library file, the real one, one without the export.
TEST_F(HollimerHost, PortalBindsRollBackupFromTheProgramFolder) {
    TRecordingMessageService messages;
    SetMessageService(&messages);
    TRoot data;
    const std::string empty = data.Folder("noprogram");
    // With a program folder that holds no library, RollBackup answers 0, counts no user and makes
    // no archive. No message is recorded for this case, as the single entry checked at the end
    // shows.
    setenv("TESS_PROGRAM_DIR", empty.c_str(), 1);
    {
        THollimerAccess access;
        EXPECT_EQ(access.RollBackup(data.Quotes, data.Root), 0);
        EXPECT_EQ(HollimerUserCount(), 0);
    }
    EXPECT_FALSE(fs::exists(data.Root + "RollBackup/" + Today("qbk_")));
    setenv("TESS_PROGRAM_DIR", BinDir().c_str(), 1);
    {
        THollimerAccess first;
        THollimerAccess second;
        // Each live THollimerAccess counts as a user, and both of them reach the same bound
        // RollBackup.
        EXPECT_EQ(HollimerUserCount(), 2);
        EXPECT_EQ(first.RollBackup(data.Quotes, data.Root), hlBackupOK);
        EXPECT_EQ(second.RollBackup(data.Quotes, data.Root), hlBackupExists);
    }
    EXPECT_EQ(HollimerUserCount(), 0);
    // Once the last access is gone, the count is 0 again and HollimerRollBackupProc answers null.
    EXPECT_EQ(HollimerRollBackupProc(), nullptr);
    EXPECT_TRUE(fs::exists(data.Root + "RollBackup/" + Today("qbk_")));
    // A library file without the export.
    const std::string wrong = data.Folder("wrong");
    // Another library, copied under the expected name, loads but lacks the export. The access
    // answers 0 and records the one message naming the routine.
    fs::copy_file(BinDir() + "/libUlvenor.so", wrong + "libHollimer.so");
    setenv("TESS_PROGRAM_DIR", wrong.c_str(), 1);
    {
        THollimerAccess access;
        EXPECT_EQ(access.RollBackup(data.Quotes, data.Root), 0);
    }
    unsetenv("TESS_PROGRAM_DIR");
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].text, "hollimerPortal: Routine not valid. - RollBackup");
    SetMessageService(nullptr);
}

}  // namespace

// The font library keeps its cache for the life of the process; it is not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this list when it starts; each leak: line hides the leaks whose stack
    // passes through the named module.
    return "leak:libfontconfig.so\n";
}
