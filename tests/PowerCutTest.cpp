// Power cuts: a child saves quotes of every line of business, saves one again, deletes one,
// packs the folder and saves once more, with syncing as the suite ships it, while every change
// it makes to the saved-quote folder and every sync is recorded. Then, for cut points over the
// whole run, the folder the disk could hold after a power cut there is rebuilt from its
// starting copy (support/PowerCut.h): the writes synced before the cut kept, the others
// dropped, or kept at random (the seed is printed). The next program opens it: no open hangs
// or reports damage; every save, delete and pack reported done before the cut has happened;
// an independent reader (python3-dbfread) finds every quote whole and the tables' lengths as
// their headers say; every quote loads with all of its lines.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/MessageService.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/KillPoint.h"
#include "tests/support/PowerCut.h"
#include "tests/support/SaveProof.h"
#include "engine/CodeBase.h"
#include "engine/FileIo.h"
#include "engine/WriteTxn.h"
#include "tables/SaveTransaction.h"

namespace fs = std::filesystem;
using namespace saveproof;

namespace {

struct TCutCase {
    powercut::TCutMode Mode;
    const char* Name;
};

void PrintTo(const TCutCase& C, std::ostream* Os) { *Os << C.Name; }

class PowerCut : public ::testing::TestWithParam<TCutCase> {
protected:
    void SetUp() override {
        // Durability is what is tested: syncing as shipped, whatever the test runner turned off.
        ::setenv("TESS_UNSAFE_NO_SYNC", "0", 1);
        SetMessageService(&FMessages);
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        for (const TShape& s : Shapes()) {
            auto q = ProofQuote(s.Lob, std::string("seed-") + s.Name);
            db.SaveQuote(*q);
            FWhole[s.Name] = LineCounts(*db.LoadQuote(q->QuoteInformation().QuoteID()));
        }
        auto doomed = ProofQuote(rtPersonalAuto, "doomed");
        db.SaveQuote(*doomed);
        FDoomed = doomed->QuoteInformation().QuoteID();
        db.Close();
        fs::copy(FFx.QuotePath(), FStart, fs::copy_options::recursive);
    }
    void TearDown() override {
        SetMessageService(nullptr);
        ::unsetenv("TESS_UNSAFE_NO_SYNC");
    }

    // The recorded work, in two runs (a pack replaces the table files, and a journal may tell
    // its files by their identity: each run is rebuilt from the files it started with): saves
    // of every line, a saved quote saved again and a delete; then a pack and a save. A mark
    // follows each act reported done.
    int Work(int Run) {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        if (Run == 0) {
            for (const TShape& s : Shapes()) {
                auto q = ProofQuote(s.Lob, "cut");
                db.SaveQuote(*q);
                if (q->QuoteInformation().QuoteID() > 0)
                    tess_powercut_mark((std::string("saved ") + s.Name + " cut").c_str());
            }
            auto again = db.LoadQuote(1);
            again->QuoteInformation().SetDescription("home seed-again");
            db.SaveQuote(*again);
            tess_powercut_mark("saved home seed-again");
            tess_powercut_mark("gone home seed-home");
            db.DeleteQuote(FDoomed);
            tess_powercut_mark("gone auto doomed");
        } else {
            TRateBookSet all;
            for (const TShape& s : Shapes()) all.Include(s.Lob);
            db.PackAndReindex(all);
            tess_powercut_mark("packed");
            auto last = ProofQuote(rtHomeowners, "after-pack");
            db.SaveQuote(*last);
            if (last->QuoteInformation().QuoteID() > 0) tess_powercut_mark("saved home after-pack");
        }
        db.Close();
        SetMessageService(nullptr);
        return 0;
    }

    // Power cuts over Runs recorded runs of Run (each from the folder the run before left),
    // judged as the marks each run put into its record say.
    void CutOver(int Runs, const std::function<int(int)>& Run) {
        const std::string scope = FFx.QuotePath();
        // TESS_TEST_SEED=<seed> replays the cuts of a printed seed.
        const char* given = std::getenv("TESS_TEST_SEED");
        const uint32_t seed =
            given && *given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
        std::set<std::string> savedBefore, goneBefore;  // by the runs before this one
        for (int runNo = 0; runNo < Runs; ++runNo) {
            TTestTempFolder keep("kept-files");
            const powercut::TFolder start = powercut::Snapshot(scope);
            const int fd = ::memfd_create("powercut-record", 0);
            ASSERT_GE(fd, 0);
            const killpoint::TChild run = killpoint::RunKilledAt(scope, 0, [&] {
                tess_powercut_record_to(fd);
                return Run(runNo);
            });
            ASSERT_EQ(run.ExitCode, 0);
            const std::vector<powercut::TRecord> records = powercut::ReadRecords(fd);
            ::close(fd);
            ASSERT_FALSE(records.empty());
            ASSERT_TRUE(powercut::Keep(scope, keep.Path()));
            size_t syncs = 0;
            for (const auto& r : records) {
                ASSERT_NE(r.Kind, 'X') << "a change the power-cut replay cannot rebuild: " << r.Path;
                if (r.Kind == 'S' || r.Kind == 'A') ++syncs;
            }
            // The cuts: just before and just after each sync, just after each mark, and the end.
            std::vector<size_t> cuts;
            for (size_t i = 0; i < records.size(); ++i) {
                const char k = records[i].Kind;
                if (k == 'S' || k == 'A') cuts.push_back(i), cuts.push_back(i + 1);
                if (k == 'M') cuts.push_back(i + 1);
            }
            cuts.push_back(records.size());
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            const char* every = std::getenv("TESS_KILLPOINTS_ALL");
            const size_t cap = every && *every == '1' ? cuts.size() : 40;
            std::vector<size_t> chosen;
            const size_t step = cuts.size() > cap ? (cuts.size() + cap - 1) / cap : 1;
            for (size_t i = 0; i < cuts.size(); i += step) chosen.push_back(cuts[i]);
            if (chosen.back() != cuts.back()) chosen.push_back(cuts.back());

            std::printf("run %d: power cuts over %zu records (%zu syncs) at %zu points, TESS_TEST_SEED=%u\n", runNo,
                        records.size(), syncs, chosen.size(), seed);
            for (const size_t cut : chosen) {
                const std::string at = std::string(GetParam().Name) + " run " + std::to_string(runNo) +
                                       " cut before record " + std::to_string(cut) + " of " +
                                       std::to_string(records.size()) + " (seed " + std::to_string(seed) + ")";
                ASSERT_TRUE(powercut::Materialize(keep.Path(),
                                                  powercut::AfterCut(start, records, cut, GetParam().Mode, seed + cut)))
                    << at;
                std::set<std::string> saved = savedBefore, gone = goneBefore;
                bool packed = false;
                for (size_t i = 0; i < cut; ++i) {
                    const powercut::TRecord& r = records[i];
                    if (r.Kind != 'M') continue;
                    if (r.Path.rfind("saved ", 0) == 0) saved.insert(r.Path.substr(6));
                    if (r.Path.rfind("gone ", 0) == 0) gone.insert(r.Path.substr(5));
                    if (r.Path == "packed") packed = true;
                }
                const std::string said = OpenInChild();

                EXPECT_EQ(said, "") << at;
                const TFolderCheck check = saveproof::CheckFolder(scope);
                ASSERT_TRUE(check.Ran) << at << ": " << check.Output;
                EXPECT_TRUE(check.Faults.empty()) << at << ":\n" << check.Output;
                for (const std::string& s : saved)
                    EXPECT_TRUE(check.Tags.count(s)) << at << ": \"" << s << "\" was saved";
                for (const std::string& g : gone)
                    EXPECT_FALSE(check.Tags.count(g)) << at << ": \"" << g << "\" was deleted";
                if (packed) {
                    // The pack left no row marked deleted behind in the quote table.
                    const auto deleted = check.Deleted.find("Quote.DBF");
                    EXPECT_TRUE(deleted != check.Deleted.end() && deleted->second == 0)
                        << at << ": the pack reported done is not on the disk";
                }
                if (said.empty() && check.Faults.empty()) {
                    TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
                    db.Open();
                    for (int32_t id : check.Quotes) {
                        try {
                            auto q = db.LoadQuote(id);
                            const std::string& d = q->QuoteInformation().Description();
                            EXPECT_EQ(LineCounts(*q), FWhole[d.substr(0, d.find(' '))])
                                << at << ": quote " << id << " " << d;
                        } catch (const std::exception& e) {
                            ADD_FAILURE() << at << ": quote " << id << " does not load: " << e.what();
                        }
                    }
                    db.Close();
                }
                ASSERT_TRUE(powercut::Keep(scope, keep.Path())) << at;
                if (HasFailure()) break;
            }
            if (HasFailure()) return;
            // The next run starts from this one's end, nothing cut.
            ASSERT_TRUE(powercut::Materialize(
                keep.Path(), powercut::AfterCut(start, records, records.size(), powercut::TCutMode::KeepAll, 0)));
            for (const powercut::TRecord& r : records) {
                if (r.Kind != 'M') continue;
                if (r.Path.rfind("saved ", 0) == 0)
                    savedBefore.insert(r.Path.substr(6)), goneBefore.erase(r.Path.substr(6));
                if (r.Path.rfind("gone ", 0) == 0)
                    goneBefore.insert(r.Path.substr(5)), savedBefore.erase(r.Path.substr(5));
            }
        }
    }

    // Opens the folder in a child as the next program would (it must end within a minute),
    // answering what it showed or threw ("" when nothing).
    std::string OpenInChild() {
        TReport report;
        const killpoint::TChild run = killpoint::RunKilledAt("/nonexistent-scope", 0, [&] {
            ::alarm(60);
            TRecordingMessageService messages;
            SetMessageService(&messages);
            try {
                TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
                db.Open();
                db.CheckCorruption();
                db.Close();
            } catch (const std::exception& e) {
                report.Say(std::string("threw ") + e.what());
            }
            for (const auto& m : messages.entries) report.Say("showed " + m.text);
            return 0;
        });
        std::string said;
        for (const std::string& l : report.Lines()) said += l + "\n";
        if (run.ExitCode != 0) said += "the open did not end (status " + std::to_string(run.ExitCode) + ")\n";
        return said;
    }

    TRecordingMessageService FMessages;
    TQuoteFixture FFx;
    TTestTempFolder FStartDir{"start"};
    const std::string FStart = FStartDir.Path() + "/quotes";
    std::map<std::string, std::string> FWhole;
    int32_t FDoomed = 0;
};

TEST_P(PowerCut, EverySaveReportedDoneSurvivesAndEveryQuoteIsWholeOrAbsent) {
    CutOver(2, [&](int Run) { return Work(Run); });
}

// Bulk work: quotes of every line saved through a batch committing every two saves. A quote
// counts as saved once the batch's commit after it returned; every quote is whole or absent.
TEST_P(PowerCut, EveryBatchCommittedSurvivesAndEveryQuoteOfABatchIsWholeOrAbsent) {
    CutOver(1, [&](int) {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        std::vector<std::string> held;
        auto committed = [&] {
            for (const std::string& tag : held) tess_powercut_mark(("saved " + tag).c_str());
            held.clear();
        };
        {
            TSaveBatch batch(FFx.QuotePath(), {}, 2, 3600 * 1000);
            for (const TShape& s : Shapes()) {
                auto q = ProofQuote(s.Lob, "batch");
                db.SaveQuote(*q);
                if (q->QuoteInformation().QuoteID() > 0) held.push_back(std::string(s.Name) + " batch");
                if (batch.Done()) committed();
            }
            batch.Commit();
            committed();
        }
        db.Close();
        SetMessageService(nullptr);
        return 0;
    });
}

// A save made with syncing off between two durable ones leaves its changes unsynced: the next
// save, which skips syncing a file it synced itself unless the file changed since, must find
// them changed and sync them before its record, or a cut after the record would play back
// before-images and sizes the disk never held. (Only the dropping of every unsynced write is
// judged: a save with syncing off may reach the disk in part, which is what that setting risks.)
TEST_P(PowerCut, ChangesMadeWithoutSyncBetweenSavesAreOnTheDiskBeforeTheNextSavesRecord) {
    if (GetParam().Mode != powercut::TCutMode::DropUnsynced) GTEST_SKIP() << "judged with every unsynced write dropped";
    CutOver(1, [&](int) {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        auto first = ProofQuote(rtHomeowners, "synced-first");
        db.SaveQuote(*first);
        tess_powercut_mark("saved home synced-first");
        engine::setSyncEnabled(false);
        auto unsynced = ProofQuote(rtPersonalAuto, "unsynced");
        db.SaveQuote(*unsynced);
        engine::setSyncEnabled(true);
        auto second = ProofQuote(rtHomeowners, "synced-second");
        db.SaveQuote(*second);
        tess_powercut_mark("saved home synced-second");
        db.Close();
        SetMessageService(nullptr);
        return 0;
    });
}

// A save reported done, then a pack of the same tables at once, in place and outside any save,
// with the cut anywhere in the pack: the save stays whole. Its rollback record must be off the
// disk before it is reported done, not merely cleared in memory: left on the disk, it would be
// played back over tables the pack has changed since (no test of whether they hold the save's
// new bytes can tell a pack from a save cut short), tearing the quote the save reported done.
TEST_P(PowerCut, ASaveReportedDoneStaysWholeThroughACutInAPackRightAfterIt) {
    CutOver(1, [&](int) {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        db.DeleteQuote(FDoomed);
        tess_powercut_mark("gone auto doomed");
        auto saved = ProofQuote(rtHomeowners, "before-pack");
        db.SaveQuote(*saved);
        tess_powercut_mark("saved home before-pack");
        TRateBookSet all;
        for (const TShape& s : Shapes()) all.Include(s.Lob);
        db.PackAndReindex(all);
        tess_powercut_mark("packed");
        db.Close();
        SetMessageService(nullptr);
        return 0;
    });
}

// A save one of whose files fails to sync (the disk answers EIO for it) while the commit syncs
// its files together: the save is refused with the file and the cause in words, its rollback
// record stays (the system may count the lost pages as written, so the playback's own sync
// proves nothing), and after a cut anywhere the folder holds the quote saved before it and
// not the one that failed.
TEST_P(PowerCut, ASaveWhoseFileFailsToSyncIsRefusedAndRolledBackByTheNextOpen) {
    CutOver(1, [&](int) {
        TRecordingMessageService messages;
        SetMessageService(&messages);
        TTSQuoteDB db(&FFx.DB(), FFx.DataPath(), FFx.QuotePath());
        db.Open();
        auto first = ProofQuote(rtHomeowners, "before-failure");
        db.SaveQuote(*first);
        tess_powercut_mark("saved home before-failure");
        engine::failNextSyncOf("Quote.DBF", EIO);
        auto failed = ProofQuote(rtPersonalAuto, "sync-failed");
        std::string said;
        try {
            db.SaveQuote(*failed);
            return 3;  // reported done
        } catch (const std::exception& e) {
            said = e.what();
        }
        engine::failNextSyncOf("");
        if (said.find("Quote.DBF") == std::string::npos || said.find("input/output error") == std::string::npos) {
            std::fprintf(stderr, "the failure does not name the file and its cause: %s\n", said.c_str());
            return 4;
        }
        if (!engine::recordPending(FFx.QuotePath())) return 5;
        tess_powercut_mark("gone auto sync-failed");
        db.Close();
        SetMessageService(nullptr);
        return 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCut,
                         ::testing::Values(TCutCase{powercut::TCutMode::DropUnsynced, "DropUnsynced"},
                                           TCutCase{powercut::TCutMode::KeepSomeUnsynced, "KeepSomeUnsynced"}),
                         [](const ::testing::TestParamInfo<TCutCase>& I) { return std::string(I.param.Name); });

// Table maintenance (pack, zap, index rebuild, memo compress) on a table with a memo file and
// an index of two tags, recorded in a child; cut just after it reported done, every unsynced
// write dropped: every file is as the maintenance left it (the index's header and journal
// too), python3-dbfread reads the rows it should have left, and the index finds each of them.
struct TMaintenance {
    const char* Name;
    int (*Run)(DATA4*);
    // Whether row i (1-based) of the table before is still there, in order, after it.
    bool (*Keeps)(int Row, bool Deleted);
};

void PrintTo(const TMaintenance& M, std::ostream* Os) { *Os << M.Name; }

class MaintenanceCut : public ::testing::TestWithParam<TMaintenance> {};

constexpr int kMaintainedRows = 40;

std::string RowName(int I) {
    char b[16];
    std::snprintf(b, sizeof b, "row%03d", I);
    return b;
}
std::string RowNotes(int I, bool Rewritten) {
    return std::string(Rewritten ? 20 : 200 + I * 13, static_cast<char>('a' + I % 26));
}
bool RowDeleted(int I) { return I % 3 == 0; }
bool RowRewritten(int I) { return I % 2 == 0; }

TEST_P(MaintenanceCut, WhatItWroteIsOnTheDiskWhenItReportsDone) {
    const TMaintenance& m = GetParam();
    TTestTempFolder folder("maintained");
    const std::string scope = fs::canonical(folder.Path()).string() + "/";
    const std::string table = scope + "people.dbf";
    {
        CODE4* cb = code4initP();
        const FIELD4INFO fields[] = {
            {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
        const TAG4INFO tags[] = {
            {"NAME", "NAME", nullptr, 0, 0}, {"AMOUNT", "AMOUNT", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
        DATA4* d = d4create(cb, table.c_str(), fields, tags);
        ASSERT_NE(d, nullptr);
        for (int i = 1; i <= kMaintainedRows; ++i) {
            ASSERT_EQ(d4appendBlank(d), 0);
            f4assign(d4field(d, "NAME"), RowName(i).c_str());
            f4assignLong(d4field(d, "AMOUNT"), 1000 - i);
            f4memoAssign(d4field(d, "NOTES"), RowNotes(i, false).c_str());
            ASSERT_EQ(d4unlock(d), 0);
        }
        // Rewritten memos leave blocks a compress drops; deleted rows, rows a pack drops.
        for (int i = 1; i <= kMaintainedRows; ++i) {
            ASSERT_EQ(d4go(d, i), 0);
            if (RowRewritten(i)) f4memoAssign(d4field(d, "NOTES"), RowNotes(i, true).c_str());
            if (RowDeleted(i)) d4delete(d);
        }
        ASSERT_EQ(d4unlock(d), 0);
        ASSERT_EQ(d4close(d), 0);
        code4initUndo(cb);
    }
    const powercut::TFolder start = powercut::Snapshot(scope);
    const int fd = ::memfd_create("powercut-record", 0);
    ASSERT_GE(fd, 0);
    const killpoint::TChild run = killpoint::RunKilledAt(scope, 0, [&] {
        // Durability is what is tested: syncing as shipped, whatever the test runner turned off.
        engine::setSyncEnabled(true);
        CODE4* cb = code4initP();
        DATA4* d = d4open(cb, table.c_str());
        if (!d) return 2;
        tess_powercut_record_to(fd);
        const int rc = m.Run(d);
        if (rc != 0) return 3;
        tess_powercut_mark("done");
        return 0;  // nothing more is written: the child leaves without closing
    });
    ASSERT_EQ(run.ExitCode, 0);
    const std::vector<powercut::TRecord> records = powercut::ReadRecords(fd);
    ::close(fd);
    const auto done =
        std::find_if(records.begin(), records.end(), [](const powercut::TRecord& r) { return r.Kind == 'M'; });
    ASSERT_NE(done, records.end());
    const size_t cut = static_cast<size_t>(done - records.begin()) + 1;
    const auto left = powercut::AfterCut(start, records, cut, powercut::TCutMode::KeepAll, 0);
    const auto durable = powercut::AfterCut(start, records, cut, powercut::TCutMode::DropUnsynced, 0);
    ASSERT_EQ(durable.size(), left.size());
    for (const auto& [path, file] : left) {
        const auto it = durable.find(path);
        ASSERT_NE(it, durable.end()) << path;
        const std::string& kept = it->second.Bytes;
        const auto differ = std::mismatch(kept.begin(), kept.end(), file.Bytes.begin(), file.Bytes.end());
        EXPECT_TRUE(kept == file.Bytes) << path << ": " << kept.size() << " bytes on the disk against "
                                        << file.Bytes.size() << " written, first different at "
                                        << (differ.first - kept.begin());
    }

    // The folder as the disk holds it after the cut, read by others.
    for (const auto& e : fs::directory_iterator(scope)) fs::remove(e.path());
    for (const auto& [path, file] : durable) {
        std::ofstream out(path, std::ios::binary);
        out.write(file.Bytes.data(), static_cast<std::streamsize>(file.Bytes.size()));
    }
    std::vector<std::string> expected, deleted;
    for (int i = 1; i <= kMaintainedRows; ++i) {
        if (!m.Keeps(i, RowDeleted(i))) continue;
        const std::string row =
            "|NAME=" + RowName(i) + "|AMOUNT=" + std::to_string(1000 - i) + "|NOTES=" + RowNotes(i, RowRewritten(i));
        (RowDeleted(i) ? deleted : expected).push_back((RowDeleted(i) ? "D" : "L") + row);
    }
    expected.insert(expected.end(), deleted.begin(), deleted.end());
    EXPECT_EQ(DbfRows(table, {"NAME", "AMOUNT", "NOTES"}), expected);

    CODE4* cb = code4initP();
    DATA4* d = d4open(cb, table.c_str());
    ASSERT_NE(d, nullptr);
    d4tagSelect(d, d4tag(d, "NAME"));
    long indexed = 0;
    for (int rc = d4top(d); rc == 0 && !d4eof(d); rc = d4skip(d, 1)) ++indexed;
    EXPECT_EQ(indexed, d4recCount(d)) << "the index holds another count of rows than the table";
    for (int i = 1; i <= kMaintainedRows; ++i) {
        if (m.Keeps(i, RowDeleted(i))) {
            EXPECT_EQ(d4seek(d, RowName(i).c_str()), 0) << RowName(i);
        }
    }
    d4close(d);
    code4initUndo(cb);
}

INSTANTIATE_TEST_SUITE_P(Each, MaintenanceCut,
                         ::testing::Values(TMaintenance{"Pack", [](DATA4* d) { return d4pack(d); },
                                                        [](int, bool Deleted) { return !Deleted; }},
                                           TMaintenance{"Zap", [](DATA4* d) { return d4zap(d, 5, 10); },
                                                        [](int Row, bool) { return Row < 5 || Row > 14; }},
                                           TMaintenance{"IndexRebuild", [](DATA4* d) { return d4indexRebuild(d); },
                                                        [](int, bool) { return true; }},
                                           TMaintenance{"MemoCompress",
                                                        [](DATA4* d) {
                                                            int rc = d4lockAllInternal(d, 1);
                                                            if (rc == 0) rc = d4memoCompress(d);
                                                            const int urc = d4unlock(d);
                                                            return rc != 0 ? rc : urc;
                                                        },
                                                        [](int, bool) { return true; }}),
                         [](const ::testing::TestParamInfo<TMaintenance>& I) { return std::string(I.param.Name); });

}  // namespace
