// A conversion killed before each of its changes to the agency's data folder, one run per
// change, while the agency keeps saving through the quote library: the save right after the
// kill must take the tables as the kill left them, and the next run must leave every old
// customer converted exactly once, with all its rows, as an uninterrupted run does, the
// agency's own quote untouched, and no half-made backup behind. Every run copies the quote
// folder first; the first run's copy is kept for good and later runs number theirs. The
// tables are read back by python3-dbfread.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "appshell/qdbBinding.h"
#include "conversion/CleanDatabaseU.h"
#include "conversion/ConvertDatabaseU.h"
#include "conversion/tests/ConversionTree.h"
#include "conversion/tests/NoQuitWindows.h"
#include "conversion/tests/QuenbyFixture.h"
#include "platform/IniFile.h"
#include "quotedb/qdbItemDef.h"
#include "platform/MessageService.h"
#include "tables/Cbdb.h"
#include "tables/SaveTransaction.h"
#include "appshell/tests/ShellFixture.h"
#include "tests/support/KillPoint.h"
#include "tests/support/RunTool.h"

using namespace quenbytest;
namespace fs = std::filesystem;

namespace {

// A customer head record with one vehicle and few coverages, so that a run makes few changes.
std::vector<TField> Customer(const std::string& First, const std::string& Last, const std::string& Phone, int Index,
                             int Next) {
    return {S(6, First),  S(21, Last),      S(92, Phone),    S(107, "S1"), S(132, "07/04/61"),
            H(373, 17),   S(140, "Remark"), S(378, "VOLVO"), H(435, 4),    S(772, std::to_string(Index)),
            H(613, Next), H(784, 1),        H(786, 1),       H(342, 4)};
}

class ConversionKill : public ::testing::Test, public TConversionTree {
protected:
    void SetUp() override {
        SetMessageService(&Boxes);
        TRecordFile cust{MassAuto + "WinCust.dat", 804, 5, 0, {}};
        cust.Records[2] = Customer("ANN", "BAKER", "(508) 555-0101", 1, 3);
        cust.Records[3] = {H(613, 0), H(784, 2), H(786, 1), S(378, "SAAB"), H(435, 4), S(449, "10")};  // her 2nd car
        cust.Records[4] = Customer("BOB", "CRANE", "(___) ___-____", 0, 0);
        cust.Records[5] = Customer("CARL", "DOE", "(508) 555-0303", 0, 0);  // a stored client's phone
        TRecordFile index{MassAuto + "DRIVINDX.DAT", 18, 1, 0, {}};
        index.Records[1] = {H(2, 1), H(4, 1)};
        TRecordFile d1{MassAuto + "DRIVERS1.DAT", 184, 1, 0, {}};
        d1.Records[1] = {S(10, "ANN"), S(25, "BAKER"), S(40, "02/29/1988"), H(107, 50), H(109, 50)};
        TRecordFile d2{MassAuto + "DRIVERS2.DAT", 184, 1, 0, {}};
        d2.Records[1] = {S(10, "CAL"), S(25, "BAKER"), H(109, 100)};
        WriteFiles({cust, index, d1, d2}, Dir.Path());

        // The stored client the fourth customer is merged into.
        auto db = TCBDatabase::Make();
        int32_t alias = 0;
        TCBTable* t = db->AddTable("Client.DBF", Quotes, true, alias);
        ASSERT_TRUE(t->AppendRecord());
        t->SetLongField(1, "ClientID");
        t->SetStringField("DOE", "Last");
        t->SetStringField("(508) 555-0303", "Phone");
        t->Flush();
        t->UnlockRecord();
        db->RemoveTable(alias);

        fs::copy(Data, Snapshot, fs::copy_options::recursive);
    }
    void TearDown() override { SetMessageService(nullptr); }

    void Restore() {
        fs::remove_all(Data);
        fs::copy(Snapshot, Data, fs::copy_options::recursive);
    }
    // BatchSaves 0: the quote library's batch size, which holds all three customers.
    int Convert(int BatchSaves = 0) {
        TNoQuit w;
        if (!CleanDatabase(w, w, conversion::ProductAppFactory())) return 2;
        return ConvertDatabase(w, w, conversion::ProductAppFactory(), 0, BatchSaves) ? 0 : 3;
    }
    std::string Summary() { return Summaries({Quotes}).front(); }
    // The summaries of several quote folders, in their order, from one run of the reader.
    std::vector<std::string> Summaries(const std::vector<std::string>& Folders) {
        std::vector<std::string> args{"/usr/bin/python3",
                                      std::string(TESS_SOURCE_DIR) + "/conversion/tests/conversion_summary.py"};
        args.insert(args.end(), Folders.begin(), Folders.end());
        const TToolRun run = RunTool(args, TToolOptions().WithStderr());
        EXPECT_TRUE(run.Ok()) << run.Output;
        if (Folders.size() == 1) return {run.Output};
        std::vector<std::string> out;
        for (const std::string& folder : Folders) {
            const std::string head = "== " + folder + "\n";
            const size_t at = run.Output.find(head);
            const size_t from = at == std::string::npos ? run.Output.size() : at + head.size();
            const size_t next = run.Output.find("\n== ", from);
            const size_t end = next == std::string::npos ? run.Output.size() : next + 1;
            out.push_back(run.Output.substr(from, end - from));
        }
        return out;
    }
    // Keeps the quote folder as the run after kill point N left it, to be read with the
    // others at the end: one start of the reader for all points instead of one for each.
    std::string KeepQuotes(long N) {
        const std::string kept = Dir.Path() + "kept/" + std::to_string(N) + "/";
        fs::create_directories(kept);
        fs::copy(Quotes, kept, fs::copy_options::recursive);
        return kept;
    }
    // Every kept folder must read as Expected; a mismatch names its kill point.
    void ExpectKeptAre(const std::vector<std::pair<long, std::string>>& Kept, const std::string& Expected) {
        std::vector<std::string> folders;
        for (const auto& k : Kept) folders.push_back(k.second);
        if (folders.empty()) return;
        const std::vector<std::string> got = Summaries(folders);
        for (size_t i = 0; i < Kept.size(); ++i)
            EXPECT_EQ(got[i], Expected) << "killed before change " << Kept[i].first;
    }
    // The folder a backup named Quotes<Name> is copied into before it takes its name.
    std::string BackupPartial(const std::string& Name) const { return Data + "Quotes" + Name + ".partial"; }
    // Folders a backup left half-made.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(Data)) {
            const std::string name = e.path().filename().string();
            if (name.find(".partial") != std::string::npos || name.find(".old") != std::string::npos)
                out.push_back(name);
        }
        return out;
    }

    // A quote (and its new client) that the agency saves through the quote library.
    static int SaveAgencyQuote() {
        auto app = conversion::ProductAppFactory()();
        TkvyQDBQuoteData q;
        q.QuoteInformation().SetLOB(rtPersonalAuto);
        q.QuoteInformation().SetState("MA");
        q.QuoteInformation().SetDescription("Saved by the agency");
        q.Client().SetLastName("ZED");
        const bool ok = app->QuoteAccess()->SaveQuote(&q);
        app->QuoteAccess()->Close();
        return ok && q.QuoteInformation().QuoteID() > 0 ? 0 : 1;
    }

    // Every file under Folder (relative name) with its bytes.
    static std::map<std::string, std::string> Files(const std::string& Folder) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(Folder))
            if (e.is_regular_file())
                files[fs::relative(e.path(), Folder).string()] = shelltest::ReadText(e.path().string());
        return files;
    }
    static std::vector<std::string> Names(const std::map<std::string, std::string>& Files) {
        std::vector<std::string> out;
        for (const auto& f : Files) out.push_back(f.first);
        return out;
    }

    TRecordingMessageService Boxes;
    std::string Snapshot = Dir.Path() + "snapshot";
};

// The summary of a folder that also holds the agency's own quote, with no auto rows.
std::string WithAgencyQuote(const std::string& Summary) {
    const size_t end = Summary.find("orphan rows=");
    return Summary.substr(0, end) + "ZED:0,0,0,0,0,0 notes=0\n" + Summary.substr(end);
}

// Shards run as separate cases, so that they can run side by side; shard k takes every
// kShards-th kill point from the k-th on.
constexpr int kShards = 8;

class ConversionKillShard : public ConversionKill, public ::testing::WithParamInterface<int> {};

TEST_P(ConversionKillShard, AfterAKillAtAnyChangeTheNextRunConvertsEveryCustomerOnceWithAllItsRows) {
    auto work = [&] { return Convert(); };
    const killpoint::TTrace trace = killpoint::TraceChanges(Data, work);
    const killpoint::TChild& whole = trace.Run;
    ASSERT_EQ(whole.ExitCode, 0);
    ASSERT_GT(whole.Changes, 0);
    const std::string expected = Summary();
    // Per quote: drivers, vehicles, coverages, usages, plans and list entries; the stored
    // client keeps its name and gains the remark once.
    ASSERT_EQ(expected,
              "BAKER:2,2,1,3,1,1 notes=1\nCRANE:1,1,1,1,1,1 notes=1\nDOE:1,1,1,1,1,1 notes=1\n"
              "orphan rows=none quotes without client=0\n");

    // Of the files copied into the backup folder, the first and the last stand for the rest.
    const std::vector<long> points = killpoint::KillPoints(trace.Changes, {BackupPartial("Backup")});
    ASSERT_EQ(static_cast<long>(trace.Changes.size()), whole.Changes);
    std::vector<std::pair<long, std::string>> kept;
    for (size_t i = GetParam(); i < points.size(); i += kShards) {
        const long n = points[i];
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(whole.Changes));
        Restore();
        const killpoint::TChild killed = killpoint::RunKilledAt(Data, n, work);
        ASSERT_TRUE(killed.Killed);
        ASSERT_EQ(killpoint::RunKilledAt(Data, 0, [] { return SaveAgencyQuote(); }).ExitCode, 0);
        const killpoint::TChild resumed = killpoint::RunKilledAt(Data, 0, work);
        ASSERT_EQ(resumed.ExitCode, 0);
        kept.emplace_back(n, KeepQuotes(n));
        TIniFile ini(Quotes + conversion::IniName);
        EXPECT_TRUE(ini.ReadBool(conversion::Section, "Done", false));
        EXPECT_FALSE(ini.ValueExists(conversion::Section, conversion::SavingKey));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(Quotes + conversion::MarkerName));
        EXPECT_TRUE(fs::exists(Data + "QuotesBackup/Client.DBF"));
    }
    ExpectKeptAre(kept, WithAgencyQuote(expected));
}

INSTANTIATE_TEST_SUITE_P(Shards, ConversionKillShard, ::testing::Range(0, kShards));

// Saves committed two at a time: a kill while the first customer's save is held (before the
// second's) loses it, and one after the commit, before the conversion has recorded it, keeps
// it; either way the next run ends with every customer converted once.
TEST_F(ConversionKill, AKillInsideABatchOrBeforeItsCommitIsRecordedConvertsEveryCustomerOnce) {
    auto work = [&] { return Convert(2); };
    // A first run leaves settings outside the agency folder that change what later runs do
    // inside it; the trace is taken as the killed runs will run.
    ASSERT_EQ(killpoint::RunKilledAt(Data, 0, work).ExitCode, 0);
    Restore();
    const killpoint::TTrace trace = killpoint::TraceChanges(Data, work);
    ASSERT_EQ(trace.Run.ExitCode, 0);
    const std::string expected = Summary();
    auto ends = [](const std::string& Path, const std::string& Name) {
        return Path.size() >= Name.size() && Path.compare(Path.size() - Name.size(), Name.size(), Name) == 0;
    };
    // The customers' log lines between the batch's first writer lock and its first commit
    // (the first record of the save journal): a kill at the second of them finds the first
    // customer saved and held.
    long batchBegan = 0, firstCommit = 0;
    for (const killpoint::TChange& c : trace.Changes) {
        if (!batchBegan && ends(c.Path, kSaveLockName)) batchBegan = c.N;
        if (!firstCommit && ends(c.Path, "QuoteSave.jnl")) firstCommit = c.N;
    }
    std::vector<long> held, listed;
    for (const killpoint::TChange& c : trace.Changes) {
        if (c.Kind.find("write") == std::string::npos) continue;
        if (ends(c.Path, conversion::LogName) && c.N > batchBegan && c.N < firstCommit) held.push_back(c.N);
        if (ends(c.Path, conversion::ClientListName)) listed.push_back(c.N);
    }
    ASSERT_EQ(held.size(), 2u);    // ANN BAKER's line, then BOB CRANE's
    ASSERT_EQ(listed.size(), 1u);  // the clients the first commit made; DOE was there
    struct TPoint {
        long N;
        std::string Batch;  // BatchKey as the kill leaves it
        int Idx;
    };
    const TPoint points[] = {{held[1], "", 0}, {listed[0], "2 4", 0}};
    std::vector<std::pair<long, std::string>> kept;
    for (const TPoint& p : points) {
        SCOPED_TRACE("killed before change " + std::to_string(p.N));
        Restore();
        ASSERT_TRUE(killpoint::RunKilledAt(Data, p.N, work).Killed);
        {
            TIniFile ini(Quotes + conversion::IniName);
            std::istringstream batch(ini.ReadString(conversion::Section, conversion::BatchKey, ""));
            std::string records;
            for (std::string e; batch >> e;) records += (records.empty() ? "" : " ") + e.substr(0, e.find(';'));
            EXPECT_EQ(records, p.Batch);
            EXPECT_EQ(ini.ReadInteger(conversion::Section, "Idx", 0), p.Idx);
        }
        ASSERT_EQ(killpoint::RunKilledAt(Data, 0, work).ExitCode, 0);
        kept.emplace_back(p.N, KeepQuotes(p.N));
        TIniFile ini(Quotes + conversion::IniName);
        EXPECT_TRUE(ini.ReadBool(conversion::Section, "Done", false));
        EXPECT_FALSE(ini.ValueExists(conversion::Section, conversion::BatchKey));
        EXPECT_EQ(conversion::ReadClientList(Quotes).size(), 2u);  // BAKER and CRANE, each once
    }
    ExpectKeptAre(kept, expected);
}

// Each run copies the quote folder before its first change. The first run's copy stays as the
// agency was before any import; a later run copies into the next numbered folder, so the
// second run's copy holds what the first left (and what the agency saved since), and the log
// names this run's copy, what it holds, and the oldest copy kept.
TEST_F(ConversionKill, EachRunKeepsTheFirstBackupAndCopiesIntoTheNextNumberedOne) {
    Boxes.answers.assign(8, false);  // the repeated conversion is not cancelled
    const std::string beforeAnyImport = Summary();
    ASSERT_EQ(beforeAnyImport, "DOE: notes=0\norphan rows=none quotes without client=0\n");
    ASSERT_EQ(Convert(), 0);
    ASSERT_EQ(killpoint::RunKilledAt(Data, 0, [] { return SaveAgencyQuote(); }).ExitCode, 0);
    ASSERT_EQ(Convert(), 0);
    ASSERT_EQ(Convert(), 0);

    const std::vector<std::string> got =
        Summaries({Data + "QuotesBackup", Data + "QuotesBackup_2", Data + "QuotesBackup_3"});
    EXPECT_EQ(got[0], beforeAnyImport);
    // The second run copied after its cleanup took the imported quotes away: the clients the
    // first run made or merged into, and the agency's quote, are there.
    EXPECT_EQ(got[1],
              "BAKER: notes=1\nCRANE: notes=1\nDOE: notes=1\nZED:0,0,0,0,0,0 notes=0\n"
              "orphan rows=none quotes without client=0\n");
    EXPECT_EQ(got[2], got[1]);
    EXPECT_FALSE(fs::exists(Data + "QuotesBackup_4"));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    const std::string log = shelltest::ReadText(Quotes + conversion::LogName);
    const std::string made = "Backup of the quote folder made before this run: " + Data;
    const std::string what = " (the agency as it was before this run).";
    const std::string oldest =
        "\nThe oldest backup kept, made before an earlier run, is in " + Data + "QuotesBackup/.\n";
    for (const std::string& lines : {made + "QuotesBackup/" + what + "\n", made + "QuotesBackup_2/" + what + oldest,
                                     made + "QuotesBackup_3/" + what + oldest}) {
        // Once when the copy is made, once in the run's summary.
        size_t times = 0;
        for (size_t at = log.find(lines); at != std::string::npos; at = log.find(lines, at + 1)) ++times;
        EXPECT_EQ(times, 2u) << lines << log;
    }
}

// A user removed the first backup by hand: the next run neither makes it again nor calls any
// copy the agency before any import; it copies into the number above the highest left and
// says that the copy holds the agency as it was before this run.
TEST_F(ConversionKill, ABackupRemovedByHandIsNotMadeAgainUnderItsName) {
    Boxes.answers.assign(8, false);  // the repeated conversion is not cancelled
    ASSERT_EQ(Convert(), 0);
    ASSERT_EQ(Convert(), 0);
    fs::remove_all(Data + "QuotesBackup");
    ASSERT_EQ(Convert(), 0);
    EXPECT_FALSE(fs::exists(Data + "QuotesBackup"));
    EXPECT_TRUE(fs::is_directory(Data + "QuotesBackup_3"));
    const std::string log = shelltest::ReadText(Quotes + conversion::LogName);
    const std::string lines = "Backup of the quote folder made before this run: " + Data +
                              "QuotesBackup_3/ (the agency as it was before this run).\nThe oldest backup kept, "
                              "made before an earlier run, is in " +
                              Data + "QuotesBackup_2/.\n";
    EXPECT_NE(log.find(lines), std::string::npos) << log;
    EXPECT_EQ(log.find("before any import"), std::string::npos) << log;
}

// A second run killed while it copies the quote folder into its numbered backup leaves nothing
// under that name; the next run makes the copy whole there. The first backup is never touched.
TEST_F(ConversionKill, ARunKilledWhileCopyingLeavesNoHalfBackupUnderItsName) {
    Boxes.answers.assign(64, false);  // the repeated conversion is not cancelled
    ASSERT_EQ(Convert(), 0);
    const std::string first = Data + "QuotesBackup";
    const std::string numbered = Data + "QuotesBackup_2";
    const auto firstFiles = Files(first);
    fs::remove_all(Snapshot);
    fs::copy(Data, Snapshot, fs::copy_options::recursive);

    auto work = [&] { return Convert(); };
    const killpoint::TTrace trace = killpoint::TraceChanges(Data, work);
    ASSERT_EQ(trace.Run.ExitCode, 0);
    ASSERT_TRUE(fs::is_directory(numbered));
    const std::vector<std::string> wholeNames = Names(Files(numbered));
    ASSERT_FALSE(wholeNames.empty());
    EXPECT_EQ(Names(Files(first)), Names(firstFiles));
    // The changes that make the numbered copy, the rename into place the last of them.
    std::set<long> copying;
    for (const killpoint::TChange& c : trace.Changes)
        if (c.Path.compare(0, numbered.size(), numbered) == 0) copying.insert(c.N);
    std::vector<long> points;
    for (long n : killpoint::KillPoints(trace.Changes, {BackupPartial("Backup_2")}))
        if (copying.count(n)) points.push_back(n);
    ASSERT_GE(points.size(), 3u);
    for (long n : points) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        Restore();
        ASSERT_TRUE(killpoint::RunKilledAt(Data, n, work).Killed);
        EXPECT_FALSE(fs::exists(numbered));
        ASSERT_EQ(killpoint::RunKilledAt(Data, 0, work).ExitCode, 0);
        // Whole: every file an uninterrupted run copies (the killed run may have left its
        // marker file too).
        const std::vector<std::string> names = Names(Files(numbered));
        EXPECT_TRUE(std::includes(names.begin(), names.end(), wholeNames.begin(), wholeNames.end()))
            << ::testing::PrintToString(names);
        EXPECT_FALSE(fs::exists(Data + "QuotesBackup_3"));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        EXPECT_EQ(Files(first), firstFiles);
    }
}

// A repeated conversion (the imports removed, then converted again) killed before each change
// of its cleanup: the next run ends with the same clients and quotes as the first conversion
// made, none twice, and the stored client keeps its remark once.
class RepeatedConversionKillShard : public ConversionKill, public ::testing::WithParamInterface<int> {};

TEST_P(RepeatedConversionKillShard, AfterAKillInTheCleanupTheNextRunEndsAsAnUninterruptedOne) {
    ASSERT_EQ(Convert(), 0);
    const std::string expected = Summary();
    fs::remove_all(Snapshot);
    fs::copy(Data, Snapshot, fs::copy_options::recursive);
    // The question whether to cancel the repeated conversion is answered No in every child.
    Boxes.answers.assign(64, false);
    auto cleanup = [&] {
        TNoQuit w;
        return CleanDatabase(w, w, conversion::ProductAppFactory()) ? 0 : 2;
    };
    const killpoint::TTrace trace = killpoint::TraceChanges(Data, cleanup);
    const long changes = trace.Run.Changes;
    ASSERT_GT(changes, 0);
    ASSERT_EQ(static_cast<long>(trace.Changes.size()), changes);
    const std::vector<long> points = killpoint::KillPoints(trace.Changes, {BackupPartial("CleanupBackup")});
    Restore();
    std::vector<std::pair<long, std::string>> kept;
    for (size_t i = GetParam(); i < points.size(); i += kShards) {
        const long n = points[i];
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of the cleanup's " + std::to_string(changes));
        Restore();
        const killpoint::TChild killed = killpoint::RunKilledAt(Data, n, [&] { return Convert(); });
        ASSERT_TRUE(killed.Killed);
        const killpoint::TChild resumed = killpoint::RunKilledAt(Data, 0, [&] { return Convert(); });
        ASSERT_EQ(resumed.ExitCode, 0);
        kept.emplace_back(n, KeepQuotes(n));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(Data + "QuotesCleanupBackup/Client.DBF"));
    }
    ExpectKeptAre(kept, expected);
}

INSTANTIATE_TEST_SUITE_P(Shards, RepeatedConversionKillShard, ::testing::Range(0, kShards));

}  // namespace
