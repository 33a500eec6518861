// A host that loads libHollimer.so from the bin folder, binds its exports by name and drives
// backups and restores of a data root through them, with the progress windows of a Qt host.
// Archives are read back by 7z; boxes the library shows are read and closed by a watchdog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

int Tool(const std::vector<std::string>& Argv, std::string* Output = nullptr, const std::string& WorkDir = "") {
    const TToolRun run = RunTool(Argv, TToolOptions().WithStderr().WorkDir(WorkDir));
    if (Output)
        *Output = run.Output;
    else if (!run.Ok())
        ADD_FAILURE() << run.Output;
    return run.Started ? run.Status : -1;
}

void WriteFile(const std::string& Path, const std::string& Bytes) { WriteTestFile(Path, Bytes); }

std::string Today(const char* Prefix) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m%d%Y", &tm);
    return std::string(Prefix) + buf + ".zip";
}

bool SameTree(const std::string& A, const std::string& B) {
    std::string diff;
    const bool same = Tool({"diff", "-r", A, B}, &diff) == 0;
    if (!same) ADD_FAILURE() << diff;
    return same;
}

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
        for (int i = 0; i < 3000; ++i) rows += "Client " + std::to_string(i) + " Elm Street\r\n";
        WriteFile(Quotes + "Client.dbf", rows);
        WriteFile(Quotes + "Quote.dbf", rows.substr(17));
        WriteFile(Quotes + "Auto/AutoDrivers.DBF", "drivers");
        if (Passwords) WriteArchivePasswords(Root, kQuotesBackupGroup, {"older-pw", "current-pw"});
    }
    std::string Folder(const std::string& Name) const {
        const std::string path = Temp.Path() + "/" + Name + "/";
        fs::create_directories(path);
        return path;
    }
};

class HollimerHost : public ::testing::Test {
protected:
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
    static TDynLib Library;
    static THollimerProcs Procs;
    QTimer Watchdog;
    std::vector<std::string> Boxes;
    int WindowTicks = 0;
};
TDynLib HollimerHost::Library;
THollimerProcs HollimerHost::Procs;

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
    EXPECT_EQ(Procs.RollBackup(data.Quotes, data.Root + "Missing"), hlNoRoll);
    EXPECT_EQ(Procs.RollBackup(data.Root + "NoQuotes", data.Root), hlNoSource);
    TRoot bare(false);
    EXPECT_EQ(Procs.RollBackup(bare.Quotes, bare.Root), hlNoSecurityData);
    ASSERT_EQ(Procs.RollBackup(data.Quotes, data.Root), hlBackupOK);
    const std::string archive = data.Root + "RollBackup/" + Today("qbk_");
    std::string listing;
    ASSERT_EQ(Tool({"7z", "l", "-slt", "-pcurrent-pw", archive}, &listing), 0);
    EXPECT_NE(listing.find("Method = AES-256 Deflate"), std::string::npos) << listing;
    const std::string out = data.Folder("out");
    ASSERT_EQ(Tool({"7z", "x", "-y", "-pcurrent-pw", "-o" + out, archive}), 0);
    SameTree(data.Quotes, out);
    EXPECT_EQ(Procs.RollBackup(data.Quotes, data.Root), hlBackupExists);
    // Another system's work file of today.
    TRoot busy;
    WriteFile(busy.Root + "RollBackup/test.zip", "");
    EXPECT_EQ(Procs.RollBackup(busy.Quotes, busy.Root), hlAlreadyProcessing);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(HollimerHost, RestoreCodes) {
    TRoot data;
    const std::string original = data.Folder("original");
    fs::copy(data.Quotes, original, fs::copy_options::recursive);
    const std::string archives = data.Folder("archives");
    const std::string by7z = archives + "qbk_01022025.zip";
    ASSERT_EQ(Tool({"7z", "a", "-tzip", "-mem=AES256", "-polder-pw", by7z, "."}, nullptr, original), 0);
    WriteFile(data.Quotes + "Client.dbf", "changed");
    EXPECT_EQ(Procs.Restore(by7z, data.Root, data.Quotes, data.Folder("safety"), "Agent"), hlRestoreOK);
    SameTree(original, data.Quotes);
    EXPECT_EQ(Procs.RestoreToExternalFolder(by7z, data.Root, data.Root + "QUOTES"), hlNoRestoreToQuoteFoder);
    EXPECT_EQ(Procs.RestoreToExternalFolder(by7z, data.Root, data.Folder("elsewhere")), hlRestoreOK);
    // An archive with a climbing entry: refused, with nothing written.
    const std::string evil = archives + "qbk_evil.zip";
    ASSERT_EQ(Tool({"/usr/bin/python3", "-c",
                    "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); z.writestr('Client.dbf', 'c'); "
                    "z.writestr('../escaped.dbf', 'x'); z.close()",
                    evil}),
              0);
    const std::string target = data.Folder("target");
    EXPECT_EQ(Procs.RestoreToExternalFolder(evil, data.Root, target), hlOperationFailed);
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_FALSE(fs::exists(data.Temp.Path() + "/escaped.dbf"));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("../escaped.dbf"), std::string::npos);
    EXPECT_EQ(Procs.RestoreAgencyCodes(by7z, data.Folder("roll"), data.Root), hlNoRestoreAgencyCodes);
    EXPECT_EQ(Procs.IncludeExternalFiles(data.Root, data.Quotes), hlBackupOK);
}

TEST_F(HollimerHost, CleanupAndRestructureCodes) {
    TRoot data;
    EXPECT_EQ(Procs.AutoCleanup(data.Root), hlAutoCleanupOK);
    // A data folder with no templates has nothing to restructure; a forced full restructure
    // cannot start without the application's folders and says so instead of succeeding.
    EXPECT_EQ(Procs.Restructure(data.Root, 0x100), hlRestructureOK);
    EXPECT_EQ(Procs.RestructurePlus(data.Root, 1), hlOperationFailed);
}

// The maintenance program's binding: no library file, the real one, one without the export.
TEST_F(HollimerHost, PortalBindsRollBackupFromTheProgramFolder) {
    TRecordingMessageService messages;
    SetMessageService(&messages);
    TRoot data;
    const std::string empty = data.Folder("noprogram");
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
        EXPECT_EQ(HollimerUserCount(), 2);
        EXPECT_EQ(first.RollBackup(data.Quotes, data.Root), hlBackupOK);
        EXPECT_EQ(second.RollBackup(data.Quotes, data.Root), hlBackupExists);
    }
    EXPECT_EQ(HollimerUserCount(), 0);
    EXPECT_EQ(HollimerRollBackupProc(), nullptr);
    EXPECT_TRUE(fs::exists(data.Root + "RollBackup/" + Today("qbk_")));
    // A library file without the export.
    const std::string wrong = data.Folder("wrong");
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
    return "leak:libfontconfig.so\n";
}
