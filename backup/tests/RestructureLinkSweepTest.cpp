// Links planted at every path the restructure in place and through the work copy touch in
// the agency's data folder (tests/support/LinkSweep.h judges what the run did).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/Restructure.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "tables/Cbdb.h"
#include "backup/tests/RestructureTables.h"
#include "tests/TempFolder.h"
#include "tests/support/LinkSweep.h"

namespace fs = std::filesystem;

namespace {

using restructuretest::CreateEmptyTable;
using restructuretest::TFld;

// A table with an index and a memo; Fill gives it a few rows with notes.
void CreateTable(TCBDatabase& DB, const std::string& File, const std::vector<TFld>& Fields, bool Fill) {
    CreateEmptyTable(DB, File, Fields);
    // An ASSERT that fails inside CreateEmptyTable only returns from that helper, so the fatal
    // failure is checked here before a table that was never made is opened.
    if (::testing::Test::HasFatalFailure()) return;
    if (!Fill) return;
    int32_t alias = 0;
    // AddTable fills alias with the handle that RemoveTable takes back at the end of this
    // function.
    TCBTable* t = DB.AddTable(ExtractFileName(File), ExtractFilePath(File), true, alias);
    // Three rows with ID 1 to 3, each with a memo "notes of client N", so the memo file holds text
    // the restructure must carry into the new layout.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetIntegerField(i, "ID");
        t->SetMemoField("notes of client " + std::to_string(i), "NOTE");
        t->UnlockRecord();
    }
    // The rows are flushed before RemoveTable, so the files on disk hold them before the sweep
    // copies or rebuilds anything.
    t->Flush();
    DB.RemoveTable(alias);
}

using TOperation = THollimerAccessType (*)(const std::string&, bool, const TRestructureEnv&);

// Points TESS_KVRATE_DIR at a temporary agency folder whose Data/ holds new-layout templates under
// Struct/Quotes and filled old-layout tables under Quotes, so each restructure finds a difference
// and has work to do.
class RestructureLinkSweep : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        // The earlier value is kept for TearDown; a variable that was unset comes back as set to
        // the empty string, not unset.
        const char* old = std::getenv("TESS_KVRATE_DIR");
        OldAgency = old ? old : "";
        ::setenv("TESS_KVRATE_DIR", Agency.c_str(), 1);
        auto db = TCBDatabase::Make();
        // Client and Line/Notes each get an empty template in the new layout and a filled live
        // table in the old one; the second sits one folder deeper.
        for (const char* t : {"Client.dbf", "Line/Notes.dbf"}) {
            CreateTable(*db, Root + "Struct/Quotes/" + t, restructuretest::kNewLayout, false);
            CreateTable(*db, Root + "Quotes/" + t, restructuretest::kOldLayout, true);
        }
    }
    void TearDown() override {
        ::setenv("TESS_KVRATE_DIR", OldAgency.c_str(), 1);
        SetMessageService(nullptr);
    }

    void Sweep(const char* Name, TOperation Op) {
        // TLinkSweep gets the Outside folder and the agency folder; flow.Work is the run it
        // sweeps, and the outcome is judged in LinkSweep.
        linksweep::TLinkSweep sweep(Outside.Path(), Agency);
        linksweep::TLinkFlow flow;
        flow.Name = Name;
        flow.Root = Root;
        flow.MaxKinds = 20;
        // Op is captured by value and the fixture's Root by reference; each call of Work makes its
        // own database, and it returns 0 only when the restructure answers hlRestructureOK, else
        // 1.
        flow.Work = [&, Op] {
            auto db = TCBDatabase::Make();
            TRestructureEnv env;
            env.DataPath = Root;
            env.QuotePath = Root + "Quotes/";
            env.DB = db.get();
            env.ShowProgress = false;
            // false is the unforced run, as in the other restructure tests.
            return Op(Root, false, env) == hlRestructureOK ? 0 : 1;
        };
        sweep.Run(flow);
    }

    TRecordingMessageService Messages;
    TTestTempFolder Dir{"restructure-sweep-"};
    TTestTempFolder Outside{"victim-"};
    // Agency ends in a slash and Root is its Data/ folder; both are built from Dir, so Dir must
    // stay declared above them to be constructed first.
    std::string Agency = Dir.Path() + "/";
    std::string Root = Agency + "Data/";
    std::string OldAgency;
};

}  // namespace

// The rebuild in place, through Restructure.
TEST_F(RestructureLinkSweep, InPlace) { Sweep("restructure in place", &Restructure); }

// The variant that rebuilds a work copy and swaps folders, through RestructurePlus.
TEST_F(RestructureLinkSweep, WorkCopyAndSwap) { Sweep("restructure through a work copy", &RestructurePlus); }
