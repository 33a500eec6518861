// The maintenance program's Run without its window: questions answered from a script, the
// real quote database library, a stand-in backup library that records the rolling backup,
// and the tables read back by python3-dbfread.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "appshell/tests/ShellFixture.h"
#include "maintenance/GostrelTasks.h"
#include "maintenance/tests/GostrelTree.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "quotedb/tests/QuoteFixture.h"
#include "platform/Paths.h"
#include "ratingmodel/Rtbooks.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"
#include "tests/support/SpreadsheetSave.h"

using namespace gostrel;
namespace fs = std::filesystem;
using TStrings = std::vector<std::string>;

namespace {

class TTestView : public IGostrelView {
public:
    void SetLabel(const std::string& Text) override {
        FStatus = Text;
        Statuses.push_back(Text);
    }
    std::string Status() const override { return FStatus; }
    void SetRunEnabled(bool Enabled) override { RunEnabled = Enabled; }
    void ProcessMessages() override {}
    bool SelectBackupFolder(const std::string& Default, std::string& Folder) override {
        OfferedFolder = Default;
        if (BackupFolder.empty()) return false;
        Folder = BackupFolder;
        return true;
    }

    TStrings Statuses;
    bool RunEnabled = true;
    std::string BackupFolder;  // empty: the dialog is cancelled
    std::string OfferedFolder;

private:
    std::string FStatus;
};

class GostrelRun : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        InstallRollingBackup();
    }
    void TearDown() override {
        TTessarinApp::SetRollBackupRoutine(nullptr);
        SetMessageService(nullptr);
    }
    // Answers the questions in order and runs; the last box shown.
    std::string Run(TGostrel& G, std::initializer_list<bool> Answers, TGostrelChoices Choices) {
        Messages.answers.assign(Answers);
        Messages.entries.clear();
        G.Run(Choices);
        EXPECT_TRUE(Messages.answers.empty()) << "questions left unasked";
        EXPECT_TRUE(View.RunEnabled);
        EXPECT_EQ(Messages.Cursor(), TScreenCursor::crDefault);
        return Messages.entries.empty() ? std::string() : Messages.entries.back().text;
    }
    TStrings Questions() const {
        TStrings q;
        for (const auto& e : Messages.entries)
            if (e.kind == TMsgDlgType::mtConfirmation) q.push_back(e.text);
        return q;
    }
    TMsgDlgType LastKind() const { return Messages.entries.back().kind; }
    std::string QuoteCall() const { return Tree.Quotes + "|" + Tree.Data; }

    TRecordingMessageService Messages;
    TTestView View;
    TGostrelTree Tree;
};

constexpr TGostrelChoices kFix{false, true, false};
constexpr TGostrelChoices kRestore{true, false, false};
constexpr TGostrelChoices kMaintain{false, false, true};

TEST_F(GostrelRun, NoToTheFirstQuestionOrNoTaskCheckedPerformsNothing) {
    Tree.AddQuote(5, "a");
    Tree.AddQuote(5, "b");
    TGostrel g(View);
    EXPECT_EQ(Run(g, {false}, kFix), NoMaintenance);
    EXPECT_EQ(Questions(), TStrings{FirstQuestion});
    EXPECT_EQ(LastKind(), TMsgDlgType::mtInformation);
    // Yes, no backup, continue anyway, with no box checked (the "Fix Errors" tab unchecked).
    EXPECT_EQ(Run(g, {true, false, true}, {}), NoMaintenance);
    EXPECT_EQ(Questions(), (TStrings{FirstQuestion, BackupNowQuestion, ContinueWithoutBackupQuestion}));
    // No to continuing without a backup.
    EXPECT_EQ(Run(g, {true, false, false}, kFix), NoMaintenance);
    EXPECT_TRUE(Tree.HollimerCalls().empty());
    EXPECT_EQ(DbfCounts(Tree.Quotes + "Quote.DBF").Live, 2);
    EXPECT_EQ(g.App(), nullptr);
}

TEST_F(GostrelRun, DuplicateQuoteIdsKeepTheFirstLiveRowInRecordOrder) {
    Tree.AddQuote(4, "deleted four", true);
    Tree.AddQuote(5, "first");
    Tree.AddQuote(6, "six");
    Tree.AddQuote(5, "second");
    Tree.AddQuote(5, "third");
    Tree.AddQuote(6, "six again");
    TGostrel g(View);
    const std::string log = Run(g, {true, false, true}, kFix);
    EXPECT_EQ(log, "Duplicate Records Deleted from Quote Table: 3\r\n");
    EXPECT_EQ(View.Statuses.front(), "Begin Fix Quote Tables");
    EXPECT_EQ(View.Status(), "Duplicate Records Deleted: 3");
    const TStrings rows = DbfRows(Tree.Quotes + "Quote.DBF", {"QuoteID", "Desc"});
    EXPECT_EQ(rows, (TStrings{"L|QuoteID=5|Desc=first", "L|QuoteID=6|Desc=six", "D|QuoteID=4|Desc=deleted four",
                              "D|QuoteID=5|Desc=second", "D|QuoteID=5|Desc=third", "D|QuoteID=6|Desc=six again"}));
    EXPECT_EQ(Tree.HollimerCalls(), TStrings{QuoteCall()});
    // A second run finds nothing more to remove.
    EXPECT_EQ(Run(g, {true, false, true}, kFix), "Duplicate Records Deleted from Quote Table: 0\r\n");
}

TEST_F(GostrelRun, RestoreRecallsEveryDeletedQuoteAndAttachmentRow) {
    Tree.AddQuote(1, "one", true);
    Tree.AddQuote(2, "two");
    Tree.AddQuote(3, "three", true);
    Tree.AddAttachment(1, 1, true);
    TGostrel g(View);
    EXPECT_EQ(Run(g, {true, false, true}, kRestore),
              "Records Restored: 2 from table: Quote.dbf\r\nRecords Restored: 1 from table: QtAttach.dbf\r\n");
    EXPECT_EQ(DbfRows(Tree.Quotes + "Quote.DBF", {"QuoteID"}), (TStrings{"L|QuoteID=1", "L|QuoteID=2", "L|QuoteID=3"}));
    EXPECT_EQ(DbfRows(Tree.Quotes + "QtAttach.DBF", {"Key", "LinkID"}), (TStrings{"L|Key=1|LinkID=1"}));
}

TEST_F(GostrelRun, MaintenanceRepairsHeadersAndPacksTheLinesInUse) {
    struct TCase {
        const char* Name;
        TGostrelTreeOptions Options;
        bool DriversPacked;  // personal auto is in the pack mask
    };
    for (const TCase& c : {TCase{"MA only", {false, THollimerKind::Standin, false}, false},
                           TCase{"MA and CT", {true, THollimerKind::Standin, false}, true},
                           TCase{"MA with a commercial line", {false, THollimerKind::Standin, true}, false}}) {
        SCOPED_TRACE(c.Name);
        TGostrelTree tree(c.Options);
        for (int id = 1; id <= 4; ++id) tree.AddQuote(id, "q" + std::to_string(id), id == 2);
        tree.AddClient(1, "ADAMS", "");
        tree.AddAttachment(7, 1, true);
        for (int id : {1, 3, 4}) tree.AddRow("Driver.dbf", id);
        tree.AddRow("Driver.dbf", 2, true);
        // Umbrella is no line in use: its table shares the folder, keeps its deleted row and is
        // no reason to call the pack incomplete.
        tree.AddRow("UmbStore.dbf", 3, true);
        // The header counts one row too few: that row would be lost to every reader.
        SetHeaderCount(tree.Quotes + "Quote.DBF", 3);
        SetHeaderCount(tree.Quotes + "Client.DBF", 5);  // more rows than the file holds
        TTestView view;
        TGostrel g(view);
        EXPECT_EQ(Run(g, {true, false, true}, kMaintain), std::string(Successful) + "\r\n");
        EXPECT_EQ(view.Statuses.front(), "Begin Database Maintenance.");
        EXPECT_EQ(view.Status(), "Finish Database Maintenance.");
        EXPECT_NE(std::find(view.Statuses.begin(), view.Statuses.end(), "Begin Database Maintenance....."),
                  view.Statuses.end());
        EXPECT_EQ(DbfRows(tree.Quotes + "Quote.DBF", {"QuoteID"}),
                  (TStrings{"L|QuoteID=1", "L|QuoteID=3", "L|QuoteID=4"}));
        EXPECT_EQ(HeaderCount(tree.Quotes + "Quote.DBF"), 3u);
        EXPECT_EQ(HeaderCount(tree.Quotes + "Client.DBF"), 1u);
        EXPECT_EQ(DbfCounts(tree.Quotes + "QtAttach.DBF").Deleted, 0);
        const TDbfCounts drivers = DbfCounts(tree.Quotes + "Driver.dbf");
        EXPECT_EQ(drivers.Live, 3);
        EXPECT_EQ(drivers.Deleted, c.DriversPacked ? 0 : 1);
        EXPECT_EQ(DbfCounts(tree.Quotes + "UmbStore.dbf").Deleted, 1);
        EXPECT_EQ(tree.HollimerCalls(), TStrings{tree.Quotes + "|" + tree.Data});
        // The engine reads the repaired table in full through its index.
        auto db = TCBDatabase::Make();
        int32_t alias = 0;
        TCBTable* t = db->AddTable("Quote.DBF", tree.Quotes, true, alias);
        t->SetSortOrder("QuoteID");
        TStrings ids;
        for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->GetStringField("QuoteID"));
        EXPECT_EQ(ids.size(), 3u);
        EXPECT_TRUE(t->Seek(KeyToSeekString(4), "QuoteID"));
        db->RemoveTable(alias);
    }
}

// A rate book newer than the program gives one plan a rating type the program does not know;
// the maintenance program rates nothing, so its tasks run as ever and the plan is listed.
TEST_F(GostrelRun, APlanOfAnUnknownRatingTypeDoesNotStopTheTasks) {
    ratingtest::BuildTable(TRatingTableKind::PlanProf, Tree.Data + "MAAuto/",
                           {{{"Desc", "Auto"}, {"ID", 3}, {"Active", true}},
                            {{"Desc", "Newer"}, {"ID", 4}, {"Active", true}, {"RTR", 7}}});
    TGostrel g(View);
    EXPECT_EQ(Run(g, {true, false, true}, kMaintain), std::string(Successful) + "\r\n");
    EXPECT_EQ(Run(g, {true, false, true}, kFix), "Duplicate Records Deleted from Quote Table: 0\r\n");
    // The rate books as the program's application object loads them.
    auto db = TCBDatabase::Make();
    TRateBooks books(db.get(), Tree.Data);
    const TRatingPlanInfo* newer = books.GetAvailableRBPlans(rtPersonalAuto, "MA")->GetPlanByID(4);
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(static_cast<int>(newer->RatingCalcType), 7);
}

TEST_F(GostrelRun, AFailingRollingBackupStopsTheRunBeforeAnyTableChanges) {
    Tree.AddQuote(5, "a");
    Tree.AddQuote(5, "b", true);
    Tree.AddQuote(5, "c");
    // Every answer of a backup that failed stops the run, and the log says why.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"19", "the backup failed"},
        {"21", "the archive-password key file cannot be read by this account"},
        {"20", "the archive could not be read"},
    };
    for (const auto& [code, why] : failures) {
        TScopedEnv failing("GOSTREL_HOLLIMER_RESULT", code.c_str());
        TGostrel g(View);
        const std::string log = Run(g, {true, false, true}, {true, true, true});
        EXPECT_EQ(LastKind(), TMsgDlgType::mtError) << code;
        EXPECT_EQ(log.rfind("Restore Deleted Quotes failed: The daily rolling backup of " + Tree.Quotes +
                                " was not made: " + why + " (the backup library answered " + code + ")",
                            0),
                  0u)
            << log;
        EXPECT_EQ(log.find(Successful), std::string::npos);
        EXPECT_EQ(Tree.HollimerCalls(), TStrings{QuoteCall()});  // the run stopped at its first task
        const TDbfCounts quotes = DbfCounts(Tree.Quotes + "Quote.DBF");
        EXPECT_EQ(quotes.Live, 2);
        EXPECT_EQ(quotes.Deleted, 1);
        EXPECT_EQ(g.App(), nullptr);
        std::filesystem::remove(Tree.HollimerLog);
    }
    TGostrel g(View);
    // Other answers of the library (a backup made earlier today) are no failure.
    TScopedEnv exists("GOSTREL_HOLLIMER_RESULT", "2");
    EXPECT_EQ(Run(g, {true, false, true}, kFix), "Duplicate Records Deleted from Quote Table: 1\r\n");
}

// Maintenance the user asked for goes on without the backup the library did not make, and its
// result says so and why; a backup made earlier today is no news.
TEST_F(GostrelRun, ARollingBackupNotMadeIsSaidInTheResult) {
    const struct {
        const char* result;
        const char* said;  // "" when nothing is said
    } cases[] = {
        {"6", "rolling backups are turned off for this agency. Turn them on (\"Enabled\" under \"KVYSettings/Backup\""},
        {"9", "no archive password is stored for this agency. Store it with the suite's archive-password tool: run \""},
        {"2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        TScopedEnv answer("GOSTREL_HOLLIMER_RESULT", c.result);
        TGostrel g(View);
        const std::string log = Run(g, {true, false, true}, kMaintain);
        EXPECT_EQ(LastKind(), TMsgDlgType::mtInformation);
        EXPECT_NE(log.find(Successful), std::string::npos) << log;
        const std::string none = "No rolling backup of " + Tree.Quotes + " was made before this maintenance: ";
        if (*c.said) {
            EXPECT_EQ(log.rfind(none + c.said, 0), 0u) << log;
            // The tool is named where it is, with the folder it is to be run on.
            if (std::string(c.result) == "9") {
                EXPECT_NE(log.find(ProgramFolder() + "set-archive-passwords " + Tree.Data + "\""), std::string::npos)
                    << log;
            }
        } else {
            EXPECT_EQ(log, std::string(Successful) + "\r\n");
        }
    }
}

TEST_F(GostrelRun, APackThatCouldNotRunIsReportedNotLoggedAsSuccess) {
    Tree.AddQuote(1, "one");
    Tree.AddQuote(2, "two", true);
    // Another program holds the quote table: the library cannot pack it.
    auto other = TCBDatabase::Make();
    int32_t alias = 0;
    other->AddTable("Quote.DBF", Tree.Quotes, true, alias);
    TGostrel g(View);
    const std::string log = Run(g, {true, false, true}, kMaintain);
    other->RemoveTable(alias);
    EXPECT_EQ(LastKind(), TMsgDlgType::mtError);
    EXPECT_EQ(log.find(Successful), std::string::npos) << log;
    EXPECT_EQ(log.rfind("Database Maintenance failed: the pack did not complete: table ", 0), 0u) << log;
    EXPECT_NE(log.find("Quote.DBF still holds 1 deleted row(s)."), std::string::npos) << log;
    EXPECT_EQ(View.Status(), "Database Maintenance failed.");
    EXPECT_EQ(DbfCounts(Tree.Quotes + "Quote.DBF").Deleted, 1);
}

// A client table with notes saved by a spreadsheet (no row points to a note, a new Client.dbt
// beside Client.DBT), then with only that new file moved away: the maintenance changes
// neither notes file, never says "Successful", and names the table, the files and the backup.
TEST_F(GostrelRun, NotesASpreadsheetLeftBehindStopTheMaintenanceWithTheRemedy) {
    for (bool newFileMovedAway : {false, true}) {
        SCOPED_TRACE(newFileMovedAway ? "only the old notes file" : "two notes files");
        TGostrelTree tree;
        tree.AddQuote(1, "one");
        tree.AddClient(1, "BAKER", "Prefers calls after 5");
        tree.AddClient(2, "CRANE", "Two cars");
        const std::string table = LocatePath(tree.Quotes + "Client.DBF");
        SaveAsSpreadsheetDoes(table);
        const std::string oldMemo = fs::path(table).replace_extension(".DBT").string();
        const std::string newMemo = fs::path(table).replace_extension(".dbt").string();
        if (newFileMovedAway) fs::remove(newMemo);
        const std::string notes = ReadTestFile(oldMemo);
        ASSERT_NE(notes.find("Two cars"), std::string::npos);
        TGostrel g(View);
        const std::string log = Run(g, {true, false, true}, kMaintain);
        EXPECT_EQ(LastKind(), TMsgDlgType::mtError);
        EXPECT_EQ(log.find(Successful), std::string::npos) << log;
        EXPECT_NE(log.find("Database Maintenance failed: Table " + table + " lost its notes"), std::string::npos)
            << log;
        EXPECT_NE(log.find("restore Client.DBF from a backup"), std::string::npos) << log;
        EXPECT_EQ(log.find("Client.dbt") != std::string::npos, !newFileMovedAway) << log;
        EXPECT_EQ(ReadTestFile(oldMemo), notes);
        EXPECT_EQ(fs::exists(newMemo), !newFileMovedAway);
    }
}

// What saves cut short leave behind: a quote id on two live rows of one client (so that
// client's other quotes fail to load), a quote id on a fragment whose client was never written
// and a later whole row, a client id on two rows with different names, a quote without its
// drivers; and, in one case, a quote whose client is gone. The maintenance resolves or names
// each, and says "Successful" only when every quote loads. python3-dbfread reads the result.
TEST(GostrelSharedIds, MaintenanceResolvesOrNamesEveryLeftoverOfACutSave) {
    for (const bool orphan : {false, true}) {
        SCOPED_TRACE(orphan ? "with a quote whose client is gone" : "every case resolvable");
        TRecordingMessageService messages;
        SetMessageService(&messages);
        InstallRollingBackup();
        TGostrelTree tree;
        tree.AddClient(1, "ADAMS", "");
        tree.AddClient(2, "BAKER", "");
        tree.AddClient(2, "CRANE", "");
        tree.AddClient(3, "DUNN", "");
        tree.AddQuote(4, "four", false, 1);
        tree.AddQuote(5, "five first", false, 1);
        tree.AddQuote(5, "five again", false, 1);
        tree.AddQuote(6, "six fragment", false, 9);
        tree.AddQuote(6, "six", false, 2);
        tree.AddQuote(7, "no drivers", false, 3);
        for (int id : {4, 5, 6}) tree.AddRow("Driver.dbf", id);
        if (orphan) {
            tree.AddQuote(8, "orphan", false, 42);
            tree.AddRow("Driver.dbf", 8);
        }
        TTestView view;
        TGostrel g(view);
        messages.answers.assign({true, false, true});
        g.Run(kMaintain);
        const std::string log = messages.entries.back().text;
        // Each resolution is logged, with the row kept and the row removed or renumbered.
        for (const std::string& line : {
                 std::string("Quote id 5 was on 2 quote rows: kept row 2 (client 1), the whole quote; removed row 3 "
                             "(client 1), left by a save that was cut short.\r\n"),
                 std::string("Quote id 6 was on 2 quote rows: kept row 5 (client 2), the whole quote; removed row 4 "
                             "(client 9, which is missing), left by a save that was cut short.\r\n"),
                 std::string("Client id 2 was on 2 client rows: BAKER (row 2) keeps it with its quotes; CRANE (row 3) "
                             "is now client 4, without quotes."),
                 std::string("1 quote(s) have no drivers and load without them: 7."),
             })
            EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
        const TStrings quotes = DbfRows(tree.Quotes + "Quote.DBF", {"QuoteID", "CustID"});
        TStrings want{"L|QuoteID=4|CustID=1", "L|QuoteID=5|CustID=1", "L|QuoteID=6|CustID=2", "L|QuoteID=7|CustID=3"};
        if (orphan) want.push_back("L|QuoteID=8|CustID=42");
        EXPECT_EQ(quotes, want);
        EXPECT_EQ(DbfRows(tree.Quotes + "Quote.DBF", {"Desc"})[1], "L|Desc=five first");
        EXPECT_EQ(DbfRows(tree.Quotes + "Client.DBF", {"ClientID", "Last"}),
                  (TStrings{"L|ClientID=1|Last=ADAMS", "L|ClientID=2|Last=BAKER", "L|ClientID=4|Last=CRANE",
                            "L|ClientID=3|Last=DUNN"}));
        if (orphan) {
            // The quote that does not load is named, with its cause and what to do.
            EXPECT_EQ(messages.entries.back().kind, TMsgDlgType::mtError);
            EXPECT_EQ(log.find(Successful), std::string::npos) << log;
            EXPECT_NE(log.find("Database Maintenance failed: 1 of 5 saved quotes do not load: 8 (quote 8: Client not "
                               "found in database on load.). Those quotes were left as they are. Restore the saved "
                               "quotes from a backup made before the damage, or delete the quotes named here"),
                      std::string::npos)
                << log;
            EXPECT_EQ(view.Status(), "Database Maintenance failed.");
        } else {
            EXPECT_EQ(messages.entries.back().kind, TMsgDlgType::mtInformation);
            EXPECT_NE(log.find(std::string(Successful) + "\r\n"), std::string::npos) << log;
            EXPECT_EQ(view.Status(), "Finish Database Maintenance.");
        }
        TTessarinApp::SetRollBackupRoutine(nullptr);
        SetMessageService(nullptr);
    }
}

// Quote.DBF saved by a spreadsheet (LibreOffice clears the mark that attaches the index and
// the language byte, and writes its own year byte): maintenance attaches the index beside it
// again, or makes it anew when the index beside it belongs to another table; either way the
// table is read by its tags afterwards, never "Successful" over a table without them.
TEST_F(GostrelRun, ATableSavedByASpreadsheetIsAttachedToItsIndexOrGetsANewOne) {
    for (const bool foreignIndex : {false, true}) {
        SCOPED_TRACE(foreignIndex ? "index of another table" : "its own index");
        TGostrelTree tree;
        // Whole quotes (their client, a driver each): maintenance checks that every saved quote
        // loads.
        tree.AddClient(1, "ADAMS", "");
        for (int id = 1; id <= 3; ++id) {
            tree.AddQuote(id, "q" + std::to_string(id));
            tree.AddRow("Driver.dbf", id);
        }
        const std::string table = tree.Quotes + "Quote.DBF", index = LocatePath(tree.Quotes + "Quote.MDX");
        {
            std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(28);
            f.write("\0\0", 2);
            f.seekp(1);
            f.put(static_cast<char>(26));
        }
        if (foreignIndex) {
            std::fstream f(index, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(4);
            f.write("OTHER\0", 6);
        }
        TTestView view;
        TGostrel g(view);
        const std::string log = Run(g, {true, false, true}, kMaintain);
        EXPECT_EQ(log, (foreignIndex ? "Damaged index of " + table + " made anew.\r\n" : std::string()) + Successful +
                           "\r\n");
        auto db = TCBDatabase::Make();
        int32_t alias = 0;
        TCBTable* t = db->AddTable("Quote.DBF", tree.Quotes, true, alias);
        EXPECT_TRUE(t->Seek(KeyToSeekString(2), "QuoteID"));
        db->RemoveTable(alias);
        std::ifstream f(table, std::ios::binary);
        f.seekg(28);
        EXPECT_EQ(f.get(), 1);
    }
}

TEST_F(GostrelRun, BackupCopiesTheDataFolderOnceAndIsAskedForUntilOneSucceeds) {
    Tree.AddQuote(1, "one");
    TGostrel g(View);
    // Cancelled: the click ends without a log box; the backup is offered again next time.
    EXPECT_EQ(Run(g, {true, true}, kFix), BackupNowQuestion);
    EXPECT_EQ(View.OfferedFolder, Tree.App + "Backup/");
    EXPECT_FALSE(g.BackupMade());
    EXPECT_EQ(View.Status(), "Backup Cancelled");
    // A folder inside the data folder would copy into itself.
    View.BackupFolder = Tree.Data + "Keep";
    EXPECT_NE(Run(g, {true, true}, kFix).find("Could not backup to " + Tree.Data + "Keep/"), std::string::npos);
    EXPECT_EQ(LastKind(), TMsgDlgType::mtError);
    EXPECT_FALSE(fs::exists(Tree.Data + "Keep"));
    EXPECT_EQ(View.Status(), "Backup was not successful");

    const std::string chosen = Tree.Dir.Path() + "Saved/Today";
    View.BackupFolder = chosen;
    // An earlier copy in the chosen folder stays as it was.
    shelltest::WriteText(chosen + "/Quotes/Quote.DBF", "earlier copy");
    const std::string log = Run(g, {true, true}, kFix);
    const std::string prefix = "Backup Made to " + chosen + "/";
    ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
    const std::string target =
        log.substr(prefix.size() - chosen.size() - 1, log.find("\r\n") - prefix.size() + chosen.size() + 1);
    EXPECT_EQ(log.substr(log.find("\r\n")), "\r\nDuplicate Records Deleted from Quote Table: 0\r\n");
    EXPECT_EQ(fs::path(ExcludeTrailingPathDelimiter(target)).filename().string().size(), 19u) << target;
    EXPECT_TRUE(g.BackupMade());
    EXPECT_EQ(DbfRows(target + "Quotes/Quote.DBF", {"QuoteID"}), TStrings{"L|QuoteID=1"});
    EXPECT_TRUE(fs::exists(target + "Books.st"));
    EXPECT_EQ(shelltest::ReadText(chosen + "/Quotes/Quote.DBF"), "earlier copy");
    for (const auto& e : fs::directory_iterator(chosen))
        EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
    EXPECT_EQ(g.DataPath(), Tree.Data);
    // The backup and the task each made the rolling backup.
    EXPECT_EQ(Tree.HollimerCalls().size(), 4u);  // the cancelled and refused backups too
    // After one backup only the first question is asked.
    Run(g, {true}, kFix);
    EXPECT_EQ(Questions(), TStrings{FirstQuestion});
}

// A lost or damaged production index and memo pointers that lead out of a cut memo file
// are repaired by the maintenance; damage it cannot repair fails it. python3-dbfread
// reads every table it calls whole.
TEST(GostrelRepair, IndexesAreMadeAnewAndMemoDamageIsRepairedOrReported) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string& Quotes)> Damage;
        bool Success;
        const char* LogHas;
    };
    auto file = [](const std::string& Folder, const std::string& Name) { return LocatePath(Folder + Name); };
    auto cut = [](const std::string& File, uintmax_t Size) { fs::resize_file(File, Size); };
    // Overwrites the memo pointer of the first client row (the field's offset from the header).
    auto pointer = [](const std::string& Dbf, const std::string& Text) {
        std::fstream f(Dbf, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char h[12] = {};
        f.read(reinterpret_cast<char*>(h), 12);
        const unsigned headerLen = h[8] | h[9] << 8;
        unsigned offset = 1;
        for (unsigned pos = 32; pos < headerLen; pos += 32) {
            unsigned char d[32] = {};
            f.seekg(pos);
            f.read(reinterpret_cast<char*>(d), 32);
            if (d[0] == 0x0D) break;
            if (UpperCase(std::string(reinterpret_cast<char*>(d))) == "NOTES") {
                std::string field = Text;
                field.resize(d[16], ' ');
                f.seekp(headerLen + offset);
                f.write(field.data(), static_cast<std::streamsize>(field.size()));
                return;
            }
            offset += d[16];
        }
        FAIL() << "no Notes field";
    };
    const std::vector<TCase> cases{
        {"quote index missing", [&](const std::string& q) { fs::remove(file(q, "Quote.MDX")); }, true,
         "Missing index of "},
        {"quote index damaged",
         [&](const std::string& q) {
             std::fstream f(file(q, "Quote.MDX"), std::ios::binary | std::ios::in | std::ios::out);
             f.write("not an index at all", 19);
             f.close();
             fs::resize_file(file(q, "Quote.MDX"), 700);
         },
         true, "Damaged index of "},
        {"client index missing", [&](const std::string& q) { fs::remove(file(q, "Client.MDX")); }, true,
         "Missing index of "},
        {"memo file cut", [&](const std::string& q) { cut(file(q, "Client.DBT"), 512); }, true, "memo pointer(s) of "},
        {"pointer past the end", [&](const std::string& q) { pointer(file(q, "Client.DBF"), "99999"); }, true,
         "memo pointer(s) of "},
        {"pointer no number", [&](const std::string& q) { pointer(file(q, "Client.DBF"), "12ab"); }, false,
         "row 1, field NOTES: the memo pointer \"12ab\" is no number."},
        {"pointer into the middle of a memo", [&](const std::string& q) { pointer(file(q, "Client.DBF"), "3"); }, false,
         "row 1, field NOTES: the memo pointer \"3\" leads to no whole memo."},
        {"pointer into a memo", [&](const std::string& q) { pointer(file(q, "Client.DBF"), "0"); }, true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingMessageService messages;
        SetMessageService(&messages);
        InstallRollingBackup();
        TGostrelTree tree;
        tree.AddQuote(1, "one");
        tree.AddQuote(2, "two", true);
        tree.AddClient(1, "BAKER", "Prefers calls after 5");
        tree.AddClient(2, "CRANE", std::string(700, 'n'));
        c.Damage(tree.Quotes);
        TTestView view;
        TGostrel g(view);
        messages.answers.assign({true, false, true});
        g.Run(kMaintain);
        const std::string log = messages.entries.back().text;
        EXPECT_EQ(log.find(Successful) != std::string::npos, c.Success) << log;
        EXPECT_NE(log.find(c.LogHas), std::string::npos) << log;
        if (c.Success) {
            EXPECT_EQ(DbfRows(tree.Quotes + "Quote.DBF", {"QuoteID"}), (TStrings{"L|QuoteID=1"}));
            const TStrings clients = DbfRows(tree.Quotes + "Client.DBF", {"ClientID", "Last"});
            EXPECT_EQ(clients, (TStrings{"L|ClientID=1|Last=BAKER", "L|ClientID=2|Last=CRANE"}));
            // Every note that survived reads whole.
            EXPECT_EQ(DbfRows(tree.Quotes + "Client.DBF", {"Notes"}).size(), 2u);
            auto db = TCBDatabase::Make();
            int32_t alias = 0;
            TCBTable* t = db->AddTable("Quote.DBF", tree.Quotes, true, alias);
            EXPECT_TRUE(t->Seek(KeyToSeekString(1), "QuoteID"));
            db->RemoveTable(alias);
        } else {
            EXPECT_EQ(messages.entries.back().kind, TMsgDlgType::mtError);
            EXPECT_NE(log.find("Client.DBF could not be repaired"), std::string::npos) << log;
        }
        TTessarinApp::SetRollBackupRoutine(nullptr);
        SetMessageService(nullptr);
    }
}

// The copies restores kept: all but the newest folder (by number, 10 above 2) and the newest
// safety archive (by the date in its name, across years and folders) go after one question
// that names them and their room; links stand where they stood and what they name is untouched
// (nor counted). A restore cut short keeps every copy. No other question is asked.
TEST_F(GostrelRun, RemovesTheOlderCopiesRestoresKeptButNoLinkTarget) {
    const std::string mb(1 << 20, 'm');
    const std::string outside = Tree.Dir.Path() + "Outside/";
    shelltest::WriteText(outside + "keep.txt", mb + mb);
    for (const char* folder : {"Quotes_old", "Quotes_old_2", "Quotes_old_10"})
        shelltest::WriteText(Tree.Data + folder + "/Quote.DBF", mb);
    fs::create_directory_symlink(outside, Tree.Data + "Quotes_old_2/Linked");
    fs::create_symlink(outside + "keep.txt", Tree.Data + "Quotes_old_2/keep.txt");
    fs::create_directory_symlink(outside, Tree.Data + "Quotes_old_3");
    const std::string roll = Tree.Data + "RollBackup/";
    for (const char* name :
         {"Safety_12312025_235959.zip", "Safety_01012026_000001.zip", "Safety_01012026_000001_2.zip"})
        shelltest::WriteText(roll + name, mb);
    shelltest::WriteText(Tree.Data + "Safety_06302025_120000.zip", mb);
    fs::create_symlink(outside + "keep.txt", roll + "Safety_01012020_000000.zip");
    const TStrings older{"Quotes_old", "Quotes_old_2", "RollBackup/Safety_12312025_235959.zip",
                         "RollBackup/Safety_01012026_000001.zip", "Safety_06302025_120000.zip"};
    const TStrings kept{"Quotes_old_10", "RollBackup/Safety_01012026_000001_2.zip", "Quotes_old_3",
                        "RollBackup/Safety_01012020_000000.zip"};
    TGostrelChoices clean;
    clean.RemoveKeptCopies = true;
    TGostrel g(View);

    shelltest::WriteText(Tree.Data + "Restore.jnl", "journal");
    EXPECT_NE(Run(g, {}, clean).find("Restore.jnl is there"), std::string::npos);
    EXPECT_EQ(LastKind(), TMsgDlgType::mtError);
    fs::remove(Tree.Data + "Restore.jnl");
    EXPECT_NE(Run(g, {false}, clean).find("Older restore copies kept"), std::string::npos);
    for (const std::string& name : older) EXPECT_TRUE(fs::exists(Tree.Data + name)) << name;

    const std::string log = Run(g, {true}, clean);
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0],
              "Remove 2 kept folders (Quotes_old, Quotes_old_2) and 3 safety archives "
              "(Safety_06302025_120000.zip, Safety_12312025_235959.zip, Safety_01012026_000001.zip) "
              "that restores kept in " +
                  Tree.Data +
                  ", 5.0 MB together?\r\n\r\nThe newest are kept: 1 kept folder (Quotes_old_10) "
                  "and 1 safety archive (Safety_01012026_000001_2.zip). What is removed cannot be "
                  "brought back.");
    EXPECT_NE(log.find("Older restore copies removed: 5 of 5, 5.0 MB freed"), std::string::npos) << log;
    EXPECT_EQ(LastKind(), TMsgDlgType::mtInformation);
    for (const std::string& name : older) EXPECT_FALSE(fs::exists(Tree.Data + name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Tree.Data + name)) << name;
    EXPECT_TRUE(fs::is_symlink(Tree.Data + "Quotes_old_3"));
    EXPECT_EQ(shelltest::ReadText(outside + "keep.txt"), mb + mb);
    EXPECT_TRUE(Tree.HollimerCalls().empty());
}

TEST(GostrelNoBackupLibrary, TasksRunWithoutAnyWordAboutTheLibrary) {
    TRecordingMessageService messages;
    SetMessageService(&messages);
    InstallRollingBackup();
    TGostrelTree tree({false, THollimerKind::None});
    tree.AddQuote(3, "x");
    tree.AddQuote(3, "y");
    tree.AddClient(1, "ADAMS", "");
    tree.AddRow("Driver.dbf", 3);
    TTestView view;
    TGostrel g(view);
    messages.answers.assign({true, false, true});
    g.Run({false, true, true});
    ASSERT_EQ(messages.entries.size(), 4u);
    EXPECT_EQ(messages.entries.back().text,
              "Duplicate Records Deleted from Quote Table: 1\r\n" + std::string(Successful) + "\r\n");
    EXPECT_EQ(DbfCounts(tree.Quotes + "Quote.DBF").Deleted, 0);
    TTessarinApp::SetRollBackupRoutine(nullptr);
    SetMessageService(nullptr);
}

}  // namespace
