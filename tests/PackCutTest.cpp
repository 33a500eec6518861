// A pack of a saved-quote folder cut short, by a kill just before any of its changes under
// the folder or by a power cut anywhere in it (the writes synced before the cut kept, the
// others dropped or kept at random): the next open of the folder finds every quote that was
// not deleted, listed and loading whole. That open is a read-only one, as a program that
// only lists or reports the quotes makes, which repairs no index of its own accord: the
// recovery of the stopped pack (run by every open of the folder, before anything reads)
// must leave each table and its index in step, and no undo file behind.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quotedb/tests/QuoteFixture.h"
#include "engine/WriteTxn.h"
#include "platform/MessageService.h"
#include "quotedb/Quotedbo.h"
#include "tables/Cbdb.h"
#include "tests/support/KillPoint.h"
#include "tests/support/PowerCut.h"
#include "tests/support/SaveProof.h"

namespace fs = std::filesystem;
using namespace saveproof;

namespace {

// Home quotes, one of three deleted, and a quote of no line: the pack (of the quote folder's
// own tables and the home line's) moves rows in some tables and leaves others as they are.
// Built once; each cut starts from a copy.
struct TPackFolder {
    TQuoteFixture Fx;
    TTestTempFolder PristineDir{"pack-pristine"};
    std::string Pristine = PristineDir.Path() + "/quotes";
    std::map<int32_t, std::string> Kept;  // quote id: its line counts
    TRateBookSet Lines;

    TPackFolder() {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        Lines.Include(rtHomeowners);
        TTSQuoteDB db(&Fx.DB(), Fx.DataPath(), Fx.QuotePath());
        db.Open();
        for (int n = 0; n < 4; ++n) {
            auto q = ProofQuote(n < 3 ? rtHomeowners : rtNone, "pack" + std::to_string(n));
            db.SaveQuote(*q);
            const int32_t id = q->QuoteInformation().QuoteID();
            if (n == 1)
                db.DeleteQuote(id);
            else
                Kept[id] = LineCounts(*db.LoadQuote(id));
        }
        db.Close();
        SetMessageService(nullptr);
        fs::copy(Fx.QuotePath(), Pristine, fs::copy_options::recursive);
    }

    void Reset() const {
        fs::remove_all(Fx.QuotePath());
        fs::copy(Pristine, Fx.QuotePath(), fs::copy_options::recursive);
    }
};

// The table a file of the folder belongs to: its name up to the first dot, upper-cased
// (Quote.DBF, Quote.MDX, Quote.MDX.jnl and Quote.DBF.undo all belong to QUOTE).
std::string TableOf(const std::string& Path) {
    std::string name = fs::path(Path).filename().string();
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The points worth a cut, of points each of which falls in the pack of one table (given in
// order): every point of the first table whose pack moves rows (it writes an undo file) and
// of the first whose pack moves none, for they go through every step a pack takes; of every
// other table's run of points, its first and last (the same steps again, on another table).
// TESS_KILLPOINTS_ALL=1 keeps them all.
std::vector<size_t> CutPoints(const std::vector<std::string>& TableAt, const std::set<std::string>& Moved) {
    const char* all = std::getenv("TESS_KILLPOINTS_ALL");
    std::string moving, still;
    for (const std::string& t : TableAt) {
        if (moving.empty() && Moved.count(t)) moving = t;
        if (still.empty() && !t.empty() && !Moved.count(t)) still = t;
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < TableAt.size(); ++i) {
        const std::string& t = TableAt[i];
        const bool first = i == 0 || TableAt[i - 1] != t, last = i + 1 == TableAt.size() || TableAt[i + 1] != t;
        if ((all && *all == '1') || t == moving || t == still || first || last) out.push_back(i);
    }
    return out;
}

class PackCut : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Folder = new TPackFolder(); }
    static void TearDownTestSuite() {
        delete Folder;
        Folder = nullptr;
    }

    const std::string& Quotes() const { return Folder->Fx.QuotePath(); }

    // The pack of every line's tables, as Database Maintenance runs it.
    int Pack() const {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        TTSQuoteDB db(&Folder->Fx.DB(), Folder->Fx.DataPath(), Quotes());
        db.Open();
        db.PackAndReindex(Folder->Lines);
        db.Close();
        SetMessageService(nullptr);
        return 0;
    }

    // Opens the folder read-only in a child (which must end within a minute), lists its
    // quotes and loads each one: what was wrong, "" when every kept quote is listed once and
    // loads with its lines, no deleted one is listed and no undo file is left.
    std::string NextOpenFinds() const {
        TReport report;
        const killpoint::TChild run = killpoint::RunKilledAt("/nonexistent-scope", 0, [&] {
            ::alarm(60);
            TRecordingMessageService messages;
            SetMessageService(&messages);
            try {
                TTSQuoteDB db(&Folder->Fx.DB(), Folder->Fx.DataPath(), Quotes());
                db.OpenReadOnly();
                std::multiset<int32_t> listed;
                for (db.First(); !db.Eof(); db.Next()) listed.insert(std::stoi(db.ReadFieldAsString("QuoteID")));
                for (int32_t id : listed)
                    if (!Folder->Kept.count(id)) report.Say("listed quote " + std::to_string(id) + ", deleted");
                for (const auto& [id, lines] : Folder->Kept) {
                    if (listed.count(id) != 1)
                        report.Say("listed quote " + std::to_string(id) + " " + std::to_string(listed.count(id)) +
                                   " times");
                    try {
                        const std::string got = LineCounts(*db.LoadQuote(id));
                        if (got != lines)
                            report.Say("quote " + std::to_string(id) + " loads " + got + ", not " + lines);
                    } catch (const std::exception& e) {
                        report.Say("quote " + std::to_string(id) + " does not load: " + e.what());
                    }
                }
                db.Close();
            } catch (const std::exception& e) {
                report.Say(std::string("the open threw: ") + e.what());
            }
            for (const auto& m : messages.entries) report.Say("showed " + m.text);
            for (const auto& e : fs::directory_iterator(Quotes()))
                if (e.path().extension() == ".undo") report.Say(e.path().filename().string() + " left");
            return 0;
        });
        std::string said;
        for (const std::string& l : report.Lines()) said += l + "\n";
        if (run.ExitCode != 0) said += "the open did not end (status " + std::to_string(run.ExitCode) + ")\n";
        return said;
    }

    static TPackFolder* Folder;
};

TPackFolder* PackCut::Folder = nullptr;

TEST_F(PackCut, AKillAtAnyChangeLeavesEveryQuoteListedAndLoadable) {
    Folder->Reset();
    const killpoint::TTrace trace = killpoint::TraceChanges(Quotes(), [&] { return Pack(); });
    const long total = static_cast<long>(trace.Changes.size());
    ASSERT_GT(total, 20);
    std::vector<std::string> tableAt;
    std::set<std::string> moved;
    for (const killpoint::TChange& c : trace.Changes) {
        tableAt.push_back(TableOf(c.Path));
        if (c.Path.ends_with(".undo")) moved.insert(tableAt.back());
    }
    ASSERT_FALSE(moved.empty());
    ASSERT_LT(moved.size(), std::set<std::string>(tableAt.begin(), tableAt.end()).size());
    for (const size_t i : CutPoints(tableAt, moved)) {
        const long n = static_cast<long>(i) + 1;
        Folder->Reset();
        const killpoint::TChild run = killpoint::RunKilledAt(Quotes(), n, [&] { return Pack(); });
        ASSERT_TRUE(run.Killed) << "the pack ran to its end before change " << n << " of " << total;
        EXPECT_EQ(NextOpenFinds(), "") << "killed before change " << n << " of " << total;
        if (HasFailure()) break;
    }
}

TEST_F(PackCut, APowerCutAnywhereLeavesEveryQuoteListedAndLoadable) {
    // Durability is what is tested: syncing as shipped, whatever the test runner turned off.
    engine::setSyncEnabled(true);
    // TESS_TEST_SEED=<seed> replays the cuts of a printed seed.
    const char* given = std::getenv("TESS_TEST_SEED");
    const uint32_t seed =
        given && *given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    for (const powercut::TCutMode mode : {powercut::TCutMode::DropUnsynced, powercut::TCutMode::KeepSomeUnsynced}) {
        Folder->Reset();
        TTestTempFolder keep("pack-kept");
        const powercut::TFolder start = powercut::Snapshot(Quotes());
        const int fd = ::memfd_create("powercut-record", 0);
        ASSERT_GE(fd, 0);
        const killpoint::TChild run = killpoint::RunKilledAt(Quotes(), 0, [&] {
            tess_powercut_record_to(fd);
            return Pack();
        });
        ASSERT_EQ(run.ExitCode, 0);
        const std::vector<powercut::TRecord> records = powercut::ReadRecords(fd);
        ::close(fd);
        ASSERT_TRUE(powercut::Keep(Quotes(), keep.Path()));
        // The table of each record (files named by their inode but where made or renamed).
        std::map<uint64_t, std::string> pathOf;
        for (const auto& [path, file] : start) pathOf[file.Ino] = path;
        std::vector<std::string> tableOf;
        std::set<std::string> moved;
        for (const powercut::TRecord& r : records) {
            ASSERT_NE(r.Kind, 'X') << "a change the power-cut replay cannot rebuild: " << r.Path;
            if (r.Kind == 'C') pathOf[r.Ino] = r.Path;
            const std::string path = r.Kind == 'C' || r.Kind == 'U' || r.Kind == 'R' ? r.Path : pathOf[r.Ino];
            tableOf.push_back(path.empty() ? (tableOf.empty() ? "" : tableOf.back()) : TableOf(path));
            if (path.ends_with(".undo")) moved.insert(tableOf.back());
        }
        // The cuts: just before and just after each sync, and the end; each in the pack of the
        // table of the record before it.
        std::vector<size_t> every;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].Kind == 'S' || records[i].Kind == 'A') every.push_back(i), every.push_back(i + 1);
        every.push_back(records.size());
        std::sort(every.begin(), every.end());
        every.erase(std::unique(every.begin(), every.end()), every.end());
        std::vector<std::string> cutTable;
        for (const size_t c : every) cutTable.push_back(tableOf[c == 0 ? 0 : c - 1]);
        std::vector<size_t> cuts;
        for (const size_t i : CutPoints(cutTable, moved)) cuts.push_back(every[i]);
        ASSERT_GT(cuts.size(), 10u);
        const bool dropAll = mode == powercut::TCutMode::DropUnsynced;
        std::printf("power cuts (%s) at %zu points of %zu records, TESS_TEST_SEED=%u\n",
                    dropAll ? "unsynced writes dropped" : "unsynced writes kept at random", cuts.size(), records.size(),
                    seed);
        for (const size_t cut : cuts) {
            const std::string at = std::string(dropAll ? "unsynced writes dropped" : "unsynced writes kept at random") +
                                   ", cut before record " + std::to_string(cut) + " of " +
                                   std::to_string(records.size()) + " (seed " + std::to_string(seed) + ")";
            ASSERT_TRUE(powercut::Materialize(keep.Path(), powercut::AfterCut(start, records, cut, mode, seed + cut)))
                << at;
            EXPECT_EQ(NextOpenFinds(), "") << at;
            ASSERT_TRUE(powercut::Keep(Quotes(), keep.Path())) << at;
            if (HasFailure()) break;
        }
        // The folder back in place for the next mode's reset.
        ASSERT_TRUE(powercut::Materialize(
            keep.Path(), powercut::AfterCut(start, records, records.size(), powercut::TCutMode::KeepAll, 0)));
        if (HasFailure()) break;
    }
    engine::setSyncEnabled(false);
}

}  // namespace
