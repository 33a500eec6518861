// Every save and every delete is whole or absent: a child saving and deleting quotes of one
// line of business is stopped dead before a chosen change under the saved-quote folder (a
// kill), or has that change fail as a full disk (ENOSPC) or a failing device (EIO) would, while
// a second process saves into the same folder. Then the folder is opened as the next program
// opens it, and an independent reader (python3-dbfread) must find every live quote with its
// client and all of its line rows, no row of a quote that is not there, distinct quote and
// client ids, and no table longer or shorter than its header says; every quote must load
// with all of its lines, every save reported done must be there, every delete reported done
// gone, and saving must work afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/MessageService.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/Schema.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/KillPoint.h"
#include "tests/support/SaveProof.h"

namespace fs = std::filesystem;
using namespace saveproof;

namespace {

// How the chosen change goes wrong.
enum class TFault { Kill, NoSpace, IoError };

const char* FaultName(TFault F) { return F == TFault::Kill ? "kill" : F == TFault::NoSpace ? "ENOSPC" : "EIO"; }

struct TCase {
    TShape Shape;
    TFault Fault;
};

void PrintTo(const TCase& C, std::ostream* Os) { *Os << C.Shape.Name << " " << FaultName(C.Fault); }

std::string CaseName(const ::testing::TestParamInfo<TCase>& Info) {
    return std::string(Info.param.Shape.Name) + "_" + FaultName(Info.param.Fault);
}

std::vector<TCase> Cases() {
    std::vector<TCase> cases;
    for (TFault f : {TFault::Kill, TFault::NoSpace, TFault::IoError})
        for (const TShape& s : Shapes()) cases.push_back({s, f});
    return cases;
}

class SaveIntegrity : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override {
        SetMessageService(&FMessages);
        // The folder every run starts from: a quote of every shape, a second quote of this
        // case's line for the same client, saved as the suite saves them.
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        for (const TShape& s : Shapes()) {
            auto q = ProofQuote(s.Lob, std::string("seed-") + s.Name);
            db.SaveQuote(*q);
            FSeed[s.Name] = {q->QuoteInformation().QuoteID(), q->Client().ClientID()};
            FWhole[s.Name] = LineCounts(*db.LoadQuote(q->QuoteInformation().QuoteID()));
        }
        auto second = ProofQuote(Lob(), "seed2", FSeed[Name()].second);
        db.SaveQuote(*second);
        FSecondId = second->QuoteInformation().QuoteID();
        db.Close();
        CopyFolderKeepingTimes(FFx.QuotePath(), FStart);
    }
    void TearDown() override { SetMessageService(nullptr); }

    int Lob() const { return GetParam().Shape.Lob; }
    std::string Name() const { return GetParam().Shape.Name; }

    // The work of the child: a new quote with a new client, a new quote of a known client,
    // the seed quote saved again (its rows rewritten), and the second seed quote deleted.
    // Each step reports "done <what>" or "failed <what> <message>".
    int Work(const TReport& Report) {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        auto step = [&](const std::string& What, const std::function<void(TTSQuoteDB&)>& Do) {
            const size_t shown = messages.entries.size();
            const long before = tess_killpoint_count();
            try {
                TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
                db.Open();
                Do(db);
                db.Close();
                Report.Say("done " + What + " " + std::to_string(before) + " " +
                           std::to_string(tess_killpoint_count()));
            } catch (const std::exception& e) {
                Report.Say("failed " + What + " " + std::to_string(before) + " " +
                           std::to_string(tess_killpoint_count()) + " " + e.what());
            }
            for (size_t i = shown; i < messages.entries.size(); ++i) Report.Say("message " + messages.entries[i].text);
        };
        const std::string name = Name();
        const int32_t seedId = FSeed[name].first, seedClient = FSeed[name].second;
        step("new", [&](TTSQuoteDB& db) {
            auto q = ProofQuote(Lob(), "new");
            db.SaveQuote(*q);
            if (q->QuoteInformation().QuoteID() <= 0) throw std::runtime_error("no id");
        });
        step("known", [&](TTSQuoteDB& db) {
            auto q = ProofQuote(Lob(), "known", seedClient);
            db.SaveQuote(*q);
            if (q->QuoteInformation().QuoteID() <= 0) throw std::runtime_error("no id");
        });
        step("resave", [&](TTSQuoteDB& db) {
            auto q = db.LoadQuote(seedId);
            q->QuoteInformation().SetDescription(name + " seed-resaved");
            db.SaveQuote(*q);
        });
        step("delete", [&](TTSQuoteDB& db) { db.DeleteQuote(FSecondId); });
        SetMessageService(nullptr);
        return 0;
    }

    // Opens the folder as the next program does (which plays back what a writer cut short
    // left), reads it independently and loads every quote. Answers the faults, with At (the
    // change made to fail or kill) in each.
    void CheckFolder(const std::string& At, const std::vector<std::string>& Done,
                     const std::vector<std::string>& Gone) {
        {
            TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
            ASSERT_NO_THROW(db.Open()) << At;
            db.Close();
        }
        const TFolderCheck check = saveproof::CheckFolder(FFx.QuotePath());
        ASSERT_TRUE(check.Ran) << At << ": " << check.Output;
        EXPECT_TRUE(check.Faults.empty()) << At << ":\n" << check.Output;
        for (const std::string& d : Done)
            EXPECT_TRUE(check.Tags.count(d)) << At << ": saved \"" << d << "\" is missing";
        for (const std::string& g : Gone)
            EXPECT_FALSE(check.Tags.count(g)) << At << ": deleted \"" << g << "\" is there";
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        for (int32_t id : check.Quotes) {
            std::unique_ptr<TkvyQDBQuoteData> q;
            try {
                q = db.LoadQuote(id);
            } catch (const std::exception& e) {
                ADD_FAILURE() << At << ": quote " << id << " does not load: " << e.what();
                continue;
            }
            const std::string shape =
                q->QuoteInformation().Description().substr(0, q->QuoteInformation().Description().find(' '));
            EXPECT_EQ(LineCounts(*q), FWhole[shape])
                << At << ": quote " << id << " (" << q->QuoteInformation().Description() << ")";
        }
        db.Close();
    }

    TRecordingMessageService FMessages;
    TQuoteFixture FFx;
    TTestTempFolder FStartDir{"start"};
    const std::string FStart = FStartDir.Path() + "/quotes";
    std::map<std::string, std::pair<int32_t, int32_t>> FSeed;  // shape: quote id, client id
    std::map<std::string, std::string> FWhole;                 // shape: line counts of a whole quote
    int32_t FSecondId = 0;
};

TEST_P(SaveIntegrity, EveryQuoteIsWholeOrAbsentAndSavesGoOn) {
    const TFault fault = GetParam().Fault;
    const std::string scope = FFx.QuotePath();
    // A whole run, traced, names the changes.
    const killpoint::TTrace trace = killpoint::TraceChanges(scope, [&] {
        TReport r;
        return Work(r);
    });
    ASSERT_EQ(trace.Run.ExitCode, 0);
    ASSERT_GT(trace.Changes.size(), 8u);
    RestoreFolder(FStart, scope);
    const std::vector<long> points = RepresentativePoints(trace.Changes, fault == TFault::Kill ? 10 : 6);
    for (const long n : points) {
        const std::string at = std::string(FaultName(fault)) + " at change " + std::to_string(n) + " (" +
                               trace.Changes[static_cast<size_t>(n - 1)].Kind + " " +
                               fs::path(trace.Changes[static_cast<size_t>(n - 1)].Path).filename().string() + ")";
        TSecondSaver other(FFx, "other");
        TReport report;
        const killpoint::TChild run = killpoint::RunKilledAt(scope, fault == TFault::Kill ? n : 0, [&] {
            if (fault != TFault::Kill)
                tess_killpoint_arm_failure(scope.c_str(), n, fault == TFault::NoSpace ? ENOSPC : EIO);
            const int code = Work(report);
            report.Say(std::string("change ") + tess_killpoint_failed_change());
            return code;
        });
        const std::vector<std::string> otherLines = other.Stop();
        ASSERT_FALSE(other.Hung()) << at << ": the second saver hung";
        const std::vector<std::string> lines = report.Lines();
        std::vector<std::string> done, gone;
        bool failedAtPoint = false;
        std::string doneAtPoint, failedChange;  // a step reported done over the failed change; that change
        std::string messages;
        for (const std::string& l : otherLines) {
            if (l.rfind("saved ", 0) == 0) done.push_back(l.substr(6));
            if (l.rfind("error ", 0) == 0) ADD_FAILURE() << at << ": the second saver: " << l;
        }
        for (const std::string& l : lines) {
            std::istringstream f(l);
            std::string verdict, what;
            long from = 0, to = 0;
            f >> verdict >> what >> from >> to;
            if (verdict == "message") messages += l.substr(8) + "\n";
            if (verdict == "change") failedChange = l.substr(7);
            const bool atPoint = from < n && n <= to;
            if (verdict == "done") {
                if (atPoint && fault != TFault::Kill) doneAtPoint = what;
                if (what == "new" || what == "known") done.push_back(Name() + " " + what);
                if (what == "resave")
                    done.push_back(Name() + " seed-resaved"), gone.push_back(Name() + " seed-" + Name());
                if (what == "delete") gone.push_back(Name() + " seed2");
            } else if (verdict == "failed") {
                if (atPoint) failedAtPoint = true;
                // A step reported failed changed nothing: no new quote, the old one unchanged.
                if (what == "new" || what == "known") gone.push_back(Name() + " " + what);
                if (what == "resave")
                    done.push_back(Name() + " seed-" + Name()), gone.push_back(Name() + " seed-resaved");
                if (what == "delete") done.push_back(Name() + " seed2");
                std::string why;
                std::getline(f, why);
                messages += what + ":" + why + "\n";
            }
        }
        // The change chosen is one of the traced run's; beside another saver the child's changes
        // differ (the tables do): it may make fewer (and run to its end), or another change may
        // be the one that fails. The writer lock's note of its holder is no part of the data: a
        // save may go on without it.
        const bool dataChange = !failedChange.empty() && failedChange.find("QuoteSave.lck") == std::string::npos;
        EXPECT_TRUE(doneAtPoint.empty() || !dataChange)
            << at << ": \"" << doneAtPoint << "\" reported done over the failed " << failedChange;
        if (fault == TFault::Kill) {
            EXPECT_TRUE(run.Killed || run.ExitCode == 0) << at << ": exit " << run.ExitCode;
        } else {
            EXPECT_EQ(run.ExitCode, 0) << at;
            EXPECT_TRUE(failedAtPoint || !dataChange || run.Changes < n)
                << at << ": no step reported the failed write\n"
                << messages;
            if (fault == TFault::NoSpace && failedAtPoint) {
                EXPECT_NE(messages.find("is full"), std::string::npos) << at << ": the full disk is not named\n"
                                                                       << messages;
            }
        }
        CheckFolder(at, done, gone);
        // Saving goes on: one more quote of this line saves and loads whole.
        {
            TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
            db.Open();
            auto q = ProofQuote(Lob(), "after");
            EXPECT_NO_THROW(db.SaveQuote(*q)) << at;
            if (q->QuoteInformation().QuoteID() > 0) {
                EXPECT_EQ(LineCounts(*db.LoadQuote(q->QuoteInformation().QuoteID())), FWhole[Name()]) << at;
            } else {
                ADD_FAILURE() << at << ": the save after it got no id";
            }
            db.Close();
        }
        RestoreFolder(FStart, scope);
        if (HasFailure()) break;
    }
}

std::string Lower(std::string Text) {
    for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

// Another program cuts a table file (to nothing, or inside its rows) while a saver has it
// open and saves quotes of every line: the saver is not ended by a signal, and a save that
// needs the table fails with an error that names it as the user knows it (its file name or its
// description).
TEST(TableCutUnderSaver, NoSignalAndTheErrorNamesTheTable) {
    TRecordingMessageService shown;
    SetMessageService(&shown);
    // Every table a save writes.
    const std::vector<std::string> tables = {
        "Quote.DBF",    "Client.DBF",   "SubData2.dbf", "QtItems.dbf",  "HomeGen.DBF",    "Supp_HomeGen.dbf",
        "CUSTHOEN.DBF", "CUSTSCHD.DBF", "CUSTALRM.DBF", "CUSTUEND.DBF", "HomeLosses.DBF", "LCOnFly.dbf",
        "Profile.dbf",  "Plan.dbf",     "Driver.dbf",   "Vehicle.dbf",  "Usage.dbf",      "Coverage.dbf",
        "PlanOpt.dbf",  "Violat.dbf",   "ITEMLIST.DBF", "DrvrCovs.dbf", "UmbStore.dbf"};
    // Every run starts from a copy of one folder holding a quote of every shape (making the
    // tables anew for each run would cost more than the run).
    TQuoteFixture fx;
    TTestTempFolder seededDir("seeded");
    const std::string seeded = seededDir.Path() + "/quotes";
    {
        TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
        db.Open();
        for (const TShape& s : Shapes()) {
            auto q = ProofQuote(s.Lob, std::string("seed-") + s.Name);
            db.SaveQuote(*q);
        }
        db.Close();
    }
    CopyFolderKeepingTimes(fx.QuotePath(), seeded);
    for (const std::string& table : tables) {
        const TSchemaTable* schema = FindSchemaTable(table);
        ASSERT_NE(schema, nullptr) << table;
        const std::vector<std::string> names = {Lower(table), Lower(schema->DisplayName)};
        // Cut to nothing every table; inside its rows the ones every save writes.
        for (const bool toNothing : {true, false}) {
            if (!toNothing && table != "Quote.DBF" && table != "Client.DBF" && table != "Driver.dbf") continue;
            const std::string at = table + (toNothing ? " cut to nothing" : " cut inside its rows");
            RestoreFolder(seeded, fx.QuotePath());
            const std::string file = fx.QuotePath() + table;
            const auto size = fs::file_size(file);
            // To nothing, or to the middle of its first row (a header whose count runs past the end).
            const std::uintmax_t cutTo = toNothing ? 0 : size - (size > 600 ? 300 : size / 3);
            TSecondSaver saver(fx, "cut");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The saver has the tables open once it has saved a quote.
            std::vector<std::string> said;
            while (said.empty() && std::chrono::steady_clock::now() < deadline) said = saver.SaidSoFar(100);
            ASSERT_FALSE(said.empty()) << at << ": the saver saved nothing in a minute";
            ASSERT_EQ(said[0].rfind("saved ", 0), 0u) << at << ": the saver failed before the cut: " << said[0];
            // A commit that checked the file just before the cut fills it out again as it
            // writes, and no one can tell: the file is cut again then, until a save fails.
            std::size_t seen = said.size();
            bool failed = false;
            while (!failed && std::chrono::steady_clock::now() < deadline) {
                if (fs::file_size(file) != cutTo) fs::resize_file(file, cutTo);
                said = saver.SaidSoFar(100);
                for (; seen < said.size(); ++seen)
                    if (said[seen].rfind("saved ", 0) != 0) failed = true;
            }
            const std::vector<std::string> lines = saver.Stop();
            ASSERT_FALSE(saver.Hung()) << at;
            EXPECT_FALSE(WIFSIGNALED(saver.Status()))
                << at << ": the saver ended by signal " << WTERMSIG(saver.Status());
            std::string failures;
            bool named = false;
            for (const std::string& l : lines) {
                if (l.rfind("saved ", 0) == 0) continue;
                failures += l + "\n";
                for (const std::string& name : names)
                    if (Lower(l).find(name) != std::string::npos) named = true;
            }
            EXPECT_TRUE(failed) << at << ": no save failed in a minute";
            EXPECT_TRUE(named) << at << ": no error names the table; the file now holds " << fs::file_size(file)
                               << " bytes\n"
                               << failures;
        }
    }
    SetMessageService(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lines, SaveIntegrity, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
