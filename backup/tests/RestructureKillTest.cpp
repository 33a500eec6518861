// The restructure in place and through the work copy, killed before each of its changes to
// the disk in turn: after every kill the next call leaves each table whole (every client
// with its own notes, in the old layout or the new) and nothing of the killed run behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "backup/Restructure.h"
#include "backup/TSMaint_PrefsU.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "quotedb/RestructureLock.h"
#include "tables/Cbdb.h"
#include "backup/tests/RestructureTables.h"
#include "tests/TempFolder.h"
#include "tests/support/KillPoint.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

constexpr int kClients = 4;
const char* const kTables[] = {"Client.dbf", "Line/Notes.dbf"};

using restructuretest::CreateEmptyTable;
using restructuretest::TFld;

void CreateTable(TCBDatabase& DB, const std::string& File, const std::vector<TFld>& Fields, bool Fill) {
    CreateEmptyTable(DB, File, Fields);
    if (::testing::Test::HasFatalFailure()) return;
    if (!Fill) return;
    int32_t alias = 0;
    TCBTable* t = DB.AddTable(ExtractFileName(File), ExtractFilePath(File), true, alias);
    for (int i = 1; i <= kClients; ++i) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetIntegerField(i, "ID");
        t->SetStringField("Client " + std::to_string(i), "NAME");
        t->UnlockRecord();
    }
    // Notes of different lengths written last client first, where the rebuild writes them in
    // row order: the table of one run read with the notes of the other shows the wrong notes.
    for (int i = kClients; i >= 1; --i) {
        t->GoToRecord(i);
        LockRowOrRaise(*t);
        WriteRowAndUnlock(
            *t, [&] { t->SetMemoField("notes of client " + std::to_string(i) + std::string(i * 300, '.'), "NOTE"); });
    }
    t->Flush();
    DB.RemoveTable(alias);
}

const std::vector<TFld>& kOld = restructuretest::kOldLayout;
const std::vector<TFld>& kNew = restructuretest::kNewLayout;

using TOperation = THollimerAccessType (*)(const std::string&, bool, const TRestructureEnv&);

class RestructureKill : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        auto db = TCBDatabase::Make();
        for (const char* t : kTables) {
            CreateTable(*db, Pristine + "Struct/Quotes/" + t, kNew, false);
            CreateTable(*db, Pristine + "Quotes/" + t, kOld, true);
        }
    }
    void TearDown() override { SetMessageService(nullptr); }

    void Fresh() {
        fs::remove_all(Scope);
        fs::create_directories(Scope);
        fs::copy(Pristine, Root, fs::copy_options::recursive);
    }

    TRestructureEnv Env(TCBDatabase& DB) const {
        TRestructureEnv e;
        e.DataPath = Root;
        e.QuotePath = Root + "Quotes/";
        e.DB = &DB;
        e.ShowProgress = false;
        return e;
    }

    int Run(TOperation Op) {
        auto db = TCBDatabase::Make();
        return Op(Root, false, Env(*db)) == hlRestructureOK ? 0 : 1;
    }

    // Every client is in the table once, with its own notes (a memo file of another run would
    // give a row another row's notes).
    static void ExpectOwnNotes(TCBTable& t, const char* Name, const std::string& When) {
        int rows = 0;
        for (t.First(); !t.Eof(); t.Next(), ++rows) {
            const int id = t.GetIntegerField("ID");
            EXPECT_EQ(t.GetMemoField("NOTE"), "notes of client " + std::to_string(id) + std::string(id * 300, '.'))
                << Name << When;
        }
        EXPECT_EQ(rows, kClients) << Name << When;
    }

    // Every table opens and holds every client with its own notes; answers the NAME
    // length (20 old, 30 new).
    int ExpectWhole(const std::string& When) {
        auto db = TCBDatabase::Make();
        int layout = 0;
        for (const char* name : kTables) {
            int32_t alias = 0;
            TCBTable* t = nullptr;
            try {
                t = db->AddTable(ExtractFileName(name), Root + "Quotes/" + ExtractFilePath(name), true, alias);
            } catch (const std::exception& e) {
                ADD_FAILURE() << name << When << ": " << e.what();
                return 0;
            }
            const int len = t->GetFieldInfoByName("NAME")->FLen;
            EXPECT_TRUE(len == 20 || len == 30) << name << When;
            if (layout == 0) layout = len;
            EXPECT_EQ(len, layout) << name << When << ": the tables are of different runs";
            ExpectOwnNotes(*t, name, When);
            db->RemoveTable(alias);
        }
        return layout;
    }

    // Each table either opens with the rows and notes of one run (its own notes in every
    // row, whichever layout) or is refused with words that say how to finish the work.
    void ExpectEachTableOneRun(const std::string& When) {
        auto db = TCBDatabase::Make();
        for (const char* name : kTables) {
            // Between the renames of the folders of the work copy there is no quote folder.
            if (!fs::exists(Root + "Quotes/" + name)) continue;
            int32_t alias = 0;
            TCBTable* t = nullptr;
            try {
                t = db->AddTable(ExtractFileName(name), Root + "Quotes/" + ExtractFilePath(name), true, alias);
            } catch (const std::exception& e) {
                const std::string why = e.what();
                EXPECT_NE(why.find("Temp.jnl"), std::string::npos) << name << When << ": " << why;
                EXPECT_NE(why.find("run the restructure again"), std::string::npos) << name << When << ": " << why;
                continue;
            }
            const int len = t->GetFieldInfoByName("NAME")->FLen;
            EXPECT_TRUE(len == 20 || len == 30) << name << When;
            EXPECT_EQ(t->GetFieldInfoByName("SEQ") != nullptr, len == 30) << name << When;
            ExpectOwnNotes(*t, name, When);
            db->RemoveTable(alias);
        }
    }

    // Nothing of a killed run stays: work files, journals, the lock, the new folder, the
    // work folder.
    void ExpectNoLeftovers(const std::string& When) {
        for (const auto& e : fs::recursive_directory_iterator(Scope)) {
            const std::string name = e.path().filename().string();
            const bool leftover = name.rfind("Temp.", 0) == 0 || name.find(".jnl") != std::string::npos ||
                                  name.rfind("update.now", 0) == 0 || name == "QuotesNew" ||
                                  name.rfind("KVYRestructure", 0) == 0;
            EXPECT_FALSE(leftover) << e.path() << When;
        }
    }

    // Every change worth a kill: of the rows appended one by one to a table being built under
    // the name Temp (seen by nobody until it is renamed into place), the first and the last
    // write to each of its files.
    void KillAtEveryChange(TOperation Op) {
        Fresh();
        const killpoint::TTrace trace = killpoint::TraceChanges(Scope, [&] { return Run(Op); });
        const long total = static_cast<long>(trace.Changes.size());
        ASSERT_GT(total, 0);
        for (const long n : killpoint::KillPoints(trace.Changes, {}, {"/Temp."})) {
            const std::string when =
                " (killed before change " + std::to_string(n) + " of " + std::to_string(total) + ")";
            Fresh();
            const killpoint::TChild child = killpoint::RunKilledAt(Scope, n, [&] { return Run(Op); });
            ASSERT_TRUE(child.Killed) << when;
            // Until the next run, a reader (a report, a quote load) sees each table of one
            // run or is told to finish the restructure; the tables may be of different runs.
            ExpectEachTableOneRun(when + " before the next run");
            // With the lock gone no table may be half swapped.
            if (!fs::exists(Root + "update.now")) ExpectWhole(when + " before the next run");
            auto db = TCBDatabase::Make();
            ASSERT_EQ(Op(Root, false, Env(*db)), hlRestructureOK) << when;
            db.reset();
            EXPECT_EQ(ExpectWhole(when), 30) << when;
            ExpectNoLeftovers(when);
            if (HasFailure()) return;
        }
        // The last state, read by an independent reader.
        const TToolRun r = RunTool({"/usr/bin/python3", "-c",
                                    "import dbfread,sys; print(' '.join('%d:%d' % (r['ID'], len(r['NOTE'])) "
                                    "for r in dbfread.DBF(sys.argv[1])))",
                                    Root + "Quotes/Client.dbf"});
        std::string expected;
        for (int i = 1; i <= kClients; ++i)
            expected += (i > 1 ? " " : "") + std::to_string(i) + ":" +
                        std::to_string(std::string("notes of client " + std::to_string(i)).size() + i * 300);
        EXPECT_EQ(r.Output, expected + "\n");
    }

    TTestTempFolder Dir{"restructure-kill"};
    std::string Pristine = Dir.Path() + "/pristine/";
    std::string Scope = Dir.Path() + "/run";
    std::string Root = Scope + "/data/";
    TRecordingMessageService Messages;
};

}  // namespace

TEST_F(RestructureKill, InPlaceKilledAtEveryChange) { KillAtEveryChange(&Restructure); }

TEST_F(RestructureKill, WorkCopyAndSwapKilledAtEveryChange) { KillAtEveryChange(&RestructurePlus); }

// The rename that puts the rebuilt folder in place fails: something that holds it for a
// moment is waited for; a lasting failure is reported in words and the live folder stays as
// it was, with nothing of the run left behind.
TEST_F(RestructureKill, AFailedRenameOfTheSwapIsWaitedForOrReportedWithTheLiveFolderKept) {
    Fresh();
    const killpoint::TTrace trace = killpoint::TraceChanges(Scope, [&] { return Run(&RestructurePlus); });
    // A rename is traced by its target: the one after the live folder went aside puts the
    // rebuilt folder in its place.
    long at = 0;
    for (const killpoint::TChange& c : trace.Changes)
        if (c.Kind == "rename" && c.Path.rfind(Root + "Quotes_PriorToRestructure_", 0) == 0) at = c.N + 1;
    ASSERT_GT(at, 0) << "the swap renames nothing onto Quotes";
    ASSERT_EQ(trace.Changes[at - 1].Path, Root + "Quotes");
    for (const auto& [error, swapped] : {std::pair{EBUSY, true}, std::pair{EACCES, false}}) {
        const std::string when = " (rename failing with " + std::string(std::strerror(error)) + ")";
        Fresh();
        Messages.entries.clear();
        THollimerAccessType result;
        {
            auto db = TCBDatabase::Make();
            tess_killpoint_arm_failure(Scope.c_str(), at, error);
            result = RestructurePlus(Root, false, Env(*db));
            tess_killpoint_disarm();
        }
        EXPECT_EQ(result, swapped ? hlRestructureOK : hlRestructureLocked) << when;
        EXPECT_EQ(ExpectWhole(when), swapped ? 30 : 20) << when;
        ExpectNoLeftovers(when);
        if (!swapped) {
            ASSERT_EQ(Messages.entries.size(), 1u) << when;
            EXPECT_NE(
                Messages.entries[0].text.find("Could not rename \"" + Root + "QuotesNew\" as \"" + Root + "Quotes\""),
                std::string::npos)
                << Messages.entries[0].text;
        }
    }
}
