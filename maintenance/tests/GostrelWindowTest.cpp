// The maintenance window offscreen, driven as a user drives it: its controls by name, the
// tabs, and whole Runs answered through the real message boxes - one over a damaged agency
// folder with the real quote database and backup libraries, the tables read back by
// python3-dbfread and by the engine, and a picture of the window after the run.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "appshell/qdbBinding.h"
#include "backup/kvyPasswords.h"
#include "maintenance/EditTSTables.h"
#include "maintenance/tests/GostrelTree.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tables/Cbdb.h"
#include "tables/TblFix.h"
#include "tests/TempFolder.h"
#include "tests/support/FormDriver.h"

extern char** environ;

using namespace gostrel;
namespace fs = std::filesystem;
using TStrings = std::vector<std::string>;

namespace {

template <class T>
T* Child(QWidget& W, const char* Name) {
    T* c = W.findChild<T*>(Name);
    EXPECT_NE(c, nullptr) << Name;
    return c;
}

class GostrelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        FormTestApplication();
        InstallRollingBackup();
    }
    void TearDown() override { TTessarinApp::SetRollBackupRoutine(nullptr); }

    // Clicks Run and answers the questions in order with Yes or No; the text of the box
    // that ends the run (pressed OK).
    static QString RunAnswering(TfrmGostrel& W, std::initializer_list<bool> Answers, QStringList* Seen = nullptr) {
        TFormDriver d(std::chrono::seconds(60));
        for (bool yes : Answers)
            d.OnMessageBox([yes](TFormDriver& f) { f.PressMessageBox(yes ? QMessageBox::Yes : QMessageBox::No); });
        QString last;
        d.OnMessageBox([&](TFormDriver& f) {
            last = TFormDriver::MessageBoxText();
            f.PressMessageBox(QMessageBox::Ok);
        });
        Child<QPushButton>(W, "btnRun")->click();
        d.Finish();
        if (Seen) *Seen = d.SeenMessages;
        return last;
    }
};

TEST_F(GostrelWindow, ControlsAndTabsAsTheUserFindsThem) {
    TGostrelTree tree;
    TfrmGostrel w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Database Maintenance Utility");
    auto* tabs = Child<QTabBar>(w, "TabSet1");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Database Maintenance");
    EXPECT_EQ(tabs->tabText(1), "Fix Errors");
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto* gostrel = Child<QCheckBox>(w, "cbGostrel");
    auto* fix = Child<QCheckBox>(w, "cbFixQuoteTable");
    auto* restore = Child<QCheckBox>(w, "cbRestoreQuotes");
    EXPECT_EQ(gostrel->toolTip(), "Pack and Reindex Data Tables");
    EXPECT_EQ(fix->toolTip(), "Remove Duplicate Fields from Quote Table");
    EXPECT_EQ(Child<QLabel>(w, "LblGostrel")->text(), "Database Maintenance");
    EXPECT_EQ(Child<QLabel>(w, "LblFixQuoteTable")->text(), "Fix Quote Table");
    EXPECT_EQ(Child<QLabel>(w, "LblRestoreQuotes")->text(), "Restore Deleted Quotes");
    EXPECT_EQ(Child<QPushButton>(w, "btnRun")->text(), "&Run");
    EXPECT_EQ(Child<QPushButton>(w, "btnCancel")->text(), "&Cancel");
    EXPECT_NE(Child<QStatusBar>(w, "StatusBar1"), nullptr);
    EXPECT_TRUE(gostrel->isVisible() && gostrel->isChecked());
    EXPECT_FALSE(fix->isVisible() || restore->isVisible() || Child<QLabel>(w, "LblRestoreQuotes")->isVisible());
    // The removal of the copies restores kept sits with the maintenance, unticked.
    auto* kept = Child<QCheckBox>(w, "cbRemoveKeptCopies");
    EXPECT_EQ(Child<QLabel>(w, "LblRemoveKeptCopies")->text(), "Remove Older Restore Copies");
    EXPECT_TRUE(kept->isVisible());
    EXPECT_FALSE(kept->isChecked());
    TFormDriver::Screenshot(&w, "frmGostrel-DatabaseMaintenance");

    kept->setChecked(true);
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(fix->isVisible());
    EXPECT_FALSE(fix->isChecked());
    EXPECT_FALSE(gostrel->isVisible() || gostrel->isChecked());
    EXPECT_FALSE(kept->isVisible() || kept->isChecked());
    // A click on the label ticks its box.
    QTest::mouseClick(Child<QLabel>(w, "LblFixQuoteTable"), Qt::LeftButton);
    EXPECT_TRUE(fix->isChecked());
    TFormDriver::Screenshot(&w, "frmGostrel-FixErrors");
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(gostrel->isVisible() && gostrel->isChecked());
    EXPECT_FALSE(fix->isVisible() || fix->isChecked());
    // Nothing checked: said at once, without the questions that lead up to a run, and nothing
    // of the other tab runs.
    for (const int tab : {1, 0}) {
        SCOPED_TRACE(tab);
        tabs->setCurrentIndex(tab);
        gostrel->setChecked(false);
        QStringList seen;
        EXPECT_EQ(RunAnswering(w, {}, &seen).toStdString(),
                  std::string(NoMaintenance) + "\n\nNothing is ticked: tick \"" +
                      (tab == 1 ? "Fix Quote Table\" to remove duplicate quote rows"
                                : "Database Maintenance\" to repair, pack and reindex the quote tables") +
                      ", then press Run.");
        EXPECT_EQ(seen.size(), 1);
        EXPECT_TRUE(Child<QPushButton>(w, "btnRun")->isEnabled());
        EXPECT_EQ(w.Status(), "");
        EXPECT_TRUE(tree.HollimerCalls().empty());
    }
    // Escape cancels, as Cancel does, wherever the focus is.
    Child<QPushButton>(w, "btnRun")->setFocus();
    QTest::keyClick(Child<QPushButton>(w, "btnRun"), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    w.close();
}

// A data folder no task could work on is named as invalid when the window opens, before any
// question, and Run stays off.
TEST_F(GostrelWindow, AnInvalidDataFolderIsSaidAtOnceAndRunStaysOff) {
    const struct {
        const char* name;
        std::function<void(TGostrelTree&)> spoil;
        const char* said;
    } cases[] = {
        {"missing", [](TGostrelTree& t) { fs::remove_all(t.Data); }, "The folder does not exist."},
        {"a file",
         [](TGostrelTree& t) {
             fs::remove_all(t.Data);
             std::ofstream(t.Data.substr(0, t.Data.size() - 1)) << "x";
         },
         "The folder is a file, not a folder."},
        {"no qtfolder.def", [](TGostrelTree& t) { fs::remove(t.Data + "qtfolder.def"); },
         "It holds no qtfolder.def, so it is not an agency's data folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGostrelTree tree;
        c.spoil(tree);
        TfrmGostrel w;
        w.show();
        const std::string label = Child<QLabel>(w, "LblDataFolder")->text().toStdString();
        EXPECT_EQ(label, "Data path " + tree.Data + " is invalid! " + c.said +
                             " Close gostrel and start it again to choose the agency's data folder.")
            << label;
        auto* run = Child<QPushButton>(w, "btnRun");
        EXPECT_FALSE(run->isEnabled());
        w.SetRunEnabled(true);  // what the end of a run does
        EXPECT_FALSE(run->isEnabled());
        w.close();
    }
}

// The backup folder dialog offers Backup/ of the agency folder, opened at its parent while
// it does not exist yet: closing the dialog cancels the backup and leaves no folder behind;
// choosing the proposed folder as it stands makes the dated backup inside it.
TEST_F(GostrelWindow, TheBackupFolderDialogClosedOrTakenAsItStands) {
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take ? "taken as it stands" : "closed");
        TGostrelTree tree;
        TfrmGostrel w;
        w.show();
        TFormDriver d(std::chrono::seconds(60));
        d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Yes); });
        d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Yes); });
        QString start;
        bool choosable = false;
        d.OnModal("dlgBackupFolder", [&](TFormDriver& f) {
            auto* dialog = qobject_cast<QFileDialog*>(TFormDriver::ActiveModal());
            start = dialog->directory().absolutePath();
            TFormDriver::Screenshot(dialog, "gostrel-backup-folder");
            QPushButton* choose = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            choosable = choose->isEnabled();
            if (take)
                choose->click();
            else
                f.CloseWindow();
        });
        if (take) d.OnMessageBox([](TFormDriver& f) { f.PressMessageBox(QMessageBox::Ok); });
        Child<QPushButton>(w, "btnRun")->click();
        d.Finish();
        EXPECT_EQ(start.toStdString() + "/", tree.App);
        EXPECT_TRUE(choosable);
        EXPECT_EQ(w.Tasks().BackupMade(), take);
        if (take) {
            std::string dated;
            for (const auto& e : fs::directory_iterator(tree.App + "Backup")) dated = e.path().string() + "/";
            EXPECT_TRUE(fs::exists(dated + "Quotes"));
        } else {
            EXPECT_EQ(w.Status(), "Backup Cancelled");
            EXPECT_FALSE(fs::exists(tree.App + "Backup"));  // the proposed folder goes with the dialog
        }
        EXPECT_TRUE(Child<QPushButton>(w, "btnRun")->isEnabled());
        w.close();
    }
}

std::unique_ptr<TkvyQDBQuoteData> AutoQuote(const std::string& Description, const std::string& Last) {
    auto q = CreateQuoteData();
    TQuoteInfo& i = q->QuoteInformation();
    i.SetLOB(rtPersonalAuto);
    i.SetState("MA");
    i.SetDescription(Description);
    i.SetEffective(46000);
    q->Client().SetClientID(0);
    q->Client().SetFirstName("Pat");
    q->Client().SetLastName(Last);
    for (int n = 1; n <= 2; ++n) {
        auto driver = std::make_unique<TkvyQDBAutoDriverItem>();
        driver->FID = n;
        driver->FFirstName = "Driver" + std::to_string(n);
        driver->FLastName = Last;
        q->AddDriverItem(std::move(driver));
    }
    return q;
}

// Every row the header counts, and every live row through the quote id index.
void EngineReadsInFull(const std::string& Folder, const std::string& Table, const std::string& Tag) {
    SCOPED_TRACE(Table);
    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* t = db->AddTable(Table, Folder, true, alias);
    const TDbfCounts counts = DbfCounts(Folder + Table);
    EXPECT_EQ(t->GetRecordCount(), counts.Live + counts.Deleted);
    EXPECT_EQ(HeaderCount(Folder + Table), static_cast<uint32_t>(counts.Live + counts.Deleted));
    int live = 0;
    t->SetSortOrder(Tag);
    for (t->First(); !t->Eof(); t->Next()) live += t->RecordDeleted() ? 0 : 1;
    EXPECT_EQ(live, counts.Live);
    db->RemoveTable(alias);
}

TEST_F(GostrelWindow, ARealRunOverADamagedAgencyFolderLeavesWholeTables) {
    TGostrelTree tree({true, THollimerKind::Real});
    WriteArchivePasswords(tree.Data, kQuotesBackupGroup, {"gostrel-pw"});
    {
        // Five saved quotes, then the damage: a copied quote row, deleted quotes, and
        // header counts that no longer match the files.
        ProgramQdb::TQDBAccess access(tree.Data, tree.Quotes);
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(access.SaveQuote(AutoQuote("auto " + std::to_string(n), "Lee" + std::to_string(n)).get()));
        ASSERT_TRUE(access.DeleteQuote(4));
        access.Close();
    }
    tree.AddQuote(2, "copied two");
    tree.AddQuote(6, "deleted six", true);
    ASSERT_EQ(DbfCounts(tree.Quotes + "Driver.dbf").Deleted, 2);
    SetHeaderCount(tree.Quotes + "Quote.DBF", 9);
    SetHeaderCount(tree.Quotes + "Driver.dbf", 7);

    TfrmGostrel w;
    w.OnSelectBackupFolder = [&](const std::string&, std::string& Folder) {
        Folder = tree.Dir.Path() + "Backup";
        return true;
    };
    w.show();
    // The maintenance with a backup first.
    QStringList seen;
    QString log = RunAnswering(w, {true, true}, &seen);
    // The copy goes to a new folder named for its time inside the one chosen.
    std::string dated;
    for (const auto& e : fs::directory_iterator(tree.Dir.Path() + "Backup")) dated = e.path().string() + "/";
    // The copied row shares quote 2's id: the maintenance keeps the whole quote (the first).
    EXPECT_EQ(log.toStdString(),
              "Backup Made to " + dated +
                  "\nQuote id 2 was on 2 quote rows: kept row 2 (client 2), the whole quote; removed "
                  "row 6 (client 1), left by a save that was cut short.\n" +
                  Successful + "\n");
    EXPECT_EQ(seen.size(), 3);
    EXPECT_TRUE(fs::exists(dated + "Quotes/Quote.DBF"));
    // The duplicate fix finds nothing left; the maintenance again finds everything whole.
    auto* tabs = Child<QTabBar>(w, "TabSet1");
    tabs->setCurrentIndex(1);
    Child<QCheckBox>(w, "cbFixQuoteTable")->setChecked(true);
    EXPECT_EQ(RunAnswering(w, {true}, &seen), "Duplicate Records Deleted from Quote Table: 0\n");
    EXPECT_EQ(seen.size(), 2);  // after a backup only the first question
    tabs->setCurrentIndex(0);
    EXPECT_EQ(RunAnswering(w, {true}).toStdString(), std::string(Successful) + "\n");
    EXPECT_EQ(w.Status(), "Finish Database Maintenance.");
    TFormDriver::Screenshot(&w, "frmGostrel");
    w.close();

    // The real backup library made today's rolling backup.
    bool archive = false;
    for (const auto& e : fs::directory_iterator(tree.Data + "RollBackup"))
        archive = archive || e.path().extension() == ".zip";
    EXPECT_TRUE(archive);

    const TStrings quotes = DbfRows(tree.Quotes + "Quote.DBF", {"QuoteID", "Desc"});
    EXPECT_EQ(quotes, (TStrings{"L|QuoteID=1|Desc=auto 1", "L|QuoteID=2|Desc=auto 2", "L|QuoteID=3|Desc=auto 3",
                                "L|QuoteID=5|Desc=auto 5"}));
    const TDbfCounts drivers = DbfCounts(tree.Quotes + "Driver.dbf");
    EXPECT_EQ(drivers.Live, 8);
    EXPECT_EQ(drivers.Deleted, 0);
    for (const auto& e : fs::directory_iterator(tree.Quotes)) {
        if (e.path().extension() != ".dbf" && e.path().extension() != ".DBF") continue;
        DbfRows(e.path().string(), {});  // every table of the folder reads
        EXPECT_FALSE(TableHeaderCorrupt(e.path().string())) << e.path();
    }
    EngineReadsInFull(tree.Quotes, "Quote.DBF", "QUOTEID");
    EngineReadsInFull(tree.Quotes, "Driver.dbf", "");
    EngineReadsInFull(tree.Quotes, "Client.DBF", "ClientID");

    // The quote database library loads every quote left, with its drivers.
    ProgramQdb::TQDBAccess access(tree.Data, tree.Quotes);
    for (int id : {1, 2, 3, 5}) {
        std::unique_ptr<TkvyQDBQuoteData> q(ProgramQdb::Procs().qdbLoadQuote(id));
        ASSERT_NE(q, nullptr) << id;
        EXPECT_EQ(q->DriverCount(), 2) << id;
    }
    access.Close();
}

// True once the process `pid` has slept for half a second without using the processor
// (within a minute); `Ended` says it ended instead.
bool WaitUntilIdle(pid_t pid, bool& Ended) {
    long long last = -1;
    int still = 0;
    for (int i = 0; i < 1200; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // After the name in parentheses: state, then 10 fields, then user and system ticks.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state, skip;
        fields >> state;
        for (int f = 0; f < 10; ++f) fields >> skip;
        long long user = 0, system = 0;
        fields >> user >> system;
        if (state.empty() || state == "Z") {  // ended, not yet waited for
            Ended = true;
            return false;
        }
        const long long ticks = user + system;
        still = state == "S" && ticks == last ? still + 1 : 0;
        if (still >= 10) return true;
        last = ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(GostrelProgram, StartsWithItsWindowAndWaitsForTheUser) {
    TGostrelTree tree;
    TScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const std::string prog = std::string(TESS_BIN_DIR) + "/gostrel";
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
    // Waiting for the user: the program has started and sits idle, asleep in its event loop
    // without using the processor, however long its start took.
    int status = 0;
    bool ended = false;
    EXPECT_TRUE(WaitUntilIdle(pid, ended)) << "the program did not settle down to wait";
    if (ended) {
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program ended by itself: " << status;
    } else {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    // Nothing runs before the user clicks Run: no rolling backup yet.
    EXPECT_TRUE(tree.HollimerCalls().empty());
}

// A second copy of the program opens its window one step down and to the right of the first
// copy's (a real gostrel, started first), not on top of it; once the first copy has ended, the
// next window opens where the first did.
TEST(GostrelProgram, ASecondCopysWindowOpensBesideTheFirst) {
    TGostrelTree tree;
    TTestTempFolder runtime("runtime");
    TScopedEnv session("XDG_RUNTIME_DIR", runtime.Path().c_str());
    TScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    FormTestApplication();
    QPoint alone;
    {
        TfrmGostrel w;
        alone = w.pos();
    }
    const std::string prog = std::string(TESS_BIN_DIR) + "/gostrel";
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
    bool ended = false;
    EXPECT_TRUE(WaitUntilIdle(pid, ended)) << "the first copy did not settle down to wait";
    {
        TfrmGostrel second;
        const int step = 2 * second.fontMetrics().height();
        EXPECT_EQ(second.pos(), alone + QPoint(step, step));
        TfrmGostrel third;
        EXPECT_EQ(third.pos(), alone + 2 * QPoint(step, step));
    }
    int status = 0;
    if (!ended) kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    TfrmGostrel after;
    EXPECT_EQ(after.pos(), alone);
}

}  // namespace

// Under the leak checker: the font library keeps a cache of its own for the life of the
// process, which the checker would report once the windows have drawn text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
