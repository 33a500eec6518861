// The registry and the exports called in-process: current and prior entries, clean-up in
// and out of order, calls without a folder, the error box, the log and its marker.
#include "quotedb/qdbInterface.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <type_traits>

#include "QuoteFixture.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/MessageService.h"
#include "platform/SystemInfo.h"
#include "quotedb/ChangeGate.h"
#include "quotedb/Custlob.h"
#include "quotedb/Quotedbo.h"
#include "quotedb/RestructureLock.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "tables/kvyAbstractDS.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "Dremmet.DLL Error: ";
const std::string kNoFolder = kPrefix + "No saved-quote folder is open (InitQDB has not been called).";

class DremmetRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Boxes);
        fs::remove_all(LogFolder());
    }
    void TearDown() override {
        // Whatever a test left open is cleaned up, newest first, so the next test starts
        // without a registry.
        while (QdbInterface() && QdbInterface()->CurrentQdb()) CleanupQDB(QdbInterface()->CurrentQdb()->QuotePath(), 0);
        EXPECT_EQ(QdbInterface(), nullptr);
        SetMessageService(nullptr);
    }

    static std::string LogFolder() { return KVRateFolder() + "logs/"; }

    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& e : Boxes.entries) texts.push_back(e.text);
        Boxes.entries.clear();
        return texts;
    }

    // Saves a quote of no line of business for a new client; answers the quote id.
    int32_t SaveQuote(const std::string& LastName) {
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(rtNone);
        q->QuoteInformation().SetState("NH");
        q->Client().SetLastName(LastName);
        q->Client().SetClientID(0);
        qdbSaveQuote(q.get());
        return q->QuoteInformation().QuoteID();
    }

    std::string CurrentPath() {
        return QdbInterface() && QdbInterface()->CurrentQdb() ? QdbInterface()->CurrentQdb()->QuotePath() : "";
    }
    std::string PriorPath() {
        return QdbInterface() && QdbInterface()->PriorQdb() ? QdbInterface()->PriorQdb()->QuotePath() : "";
    }

    TRecordingMessageService Boxes;
    TQuoteFixture A;
    TQuoteFixture B;
};

// Calls an export with empty arguments (null objects, zero, empty text) and answers how
// many boxes it showed, all of which must carry the library's prefix.
template <class R, class... A>
size_t CallWithoutFolder(const char* Name, R(TESS_STDCALL* Export)(A...), TRecordingMessageService& Boxes) {
    Boxes.entries.clear();
    if constexpr (std::is_void_v<R>) {
        Export(std::decay_t<A>{}...);
    } else {
        R result = Export(std::decay_t<A>{}...);
        if constexpr (std::is_same_v<R, TCustInfo*>) {
            EXPECT_NE(result, nullptr) << Name;  // the record as created
            delete result;
        } else if constexpr (std::is_same_v<R, bool>) {
            // qdbEOF: no table to read ends every walk.
            EXPECT_EQ(result, std::string(Name) == "qdbEOF") << Name;
        } else {
            EXPECT_EQ(result, R{}) << Name;
        }
    }
    for (const auto& e : Boxes.entries) EXPECT_EQ(e.text.rfind(kPrefix, 0), 0u) << Name << ": " << e.text;
    return Boxes.entries.size();
}

TEST_F(DremmetRegistry, EveryExportWithoutAFolderShowsTheBoxAndGivesItsNeutralResult) {
#define CALL_WITHOUT_FOLDER(Result, Name, Args)                                  \
    if (std::string(#Name) != "InitQDB" && std::string(#Name) != "CleanupQDB" && \
        std::string(#Name) != "qdbLoadQuote2") {                                 \
        EXPECT_EQ(CallWithoutFolder(#Name, &Name, Boxes), 1u) << #Name;          \
    }
    DREMMET_EXPORT_LIST(CALL_WITHOUT_FOLDER)
#undef CALL_WITHOUT_FOLDER
    Boxes.entries.clear();

    auto quote = CreateQuoteData();
    std::string field = "unchanged";
    qdbOpen();
    qdbReadFieldAsString(&field, "QuoteID");
    cdbReadFieldAsString(&field, "Last");
    EXPECT_EQ(field, "unchanged");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>(3, kNoFolder));

    // The second load export reports in the object instead of a box.
    EXPECT_FALSE(qdbLoadQuote2(1, quote.get()));
    ASSERT_TRUE(quote->LastException().has_value());
    EXPECT_EQ(*quote->LastException(), "No saved-quote folder is open (InitQDB has not been called).");
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(qdbLoadQuote2(1, nullptr));

    // Clean-up of a folder never initialised, or without a registry, changes nothing.
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_EQ(QdbInterface(), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DremmetRegistry, CurrentAndPriorFollowInitAndCleanup) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    SaveQuote("Alder");
    InitQDB(B.DataPath(), B.QuotePath(), 1);
    EXPECT_EQ(CurrentPath(), B.QuotePath());
    EXPECT_EQ(PriorPath(), A.QuotePath());
    SaveQuote("Birch");
    SaveQuote("Cedar");
    EXPECT_EQ(qdbGetRecordCount(), 2);

    CleanupQDB(B.QuotePath(), 0);
    EXPECT_EQ(QdbInterface()->Count(), 1);
    EXPECT_EQ(CurrentPath(), A.QuotePath());
    EXPECT_EQ(qdbGetRecordCount(), 1);  // A's data, not B's
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_EQ(QdbInterface(), nullptr);
    qdbOpen();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoFolder});
}

TEST_F(DremmetRegistry, SameFolderTwiceIsOneEntry) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    InitQDB(A.DataPath(), A.QuotePath(), 2);
    EXPECT_EQ(QdbInterface()->Count(), 1);
    CleanupQDB(A.QuotePath(), 1);
    EXPECT_EQ(QdbInterface()->Count(), 1);
    EXPECT_EQ(CurrentPath(), A.QuotePath());
    // The registry keys on the exact text: another spelling is another entry.
    InitQDB(A.DataPath(), A.QuotePath() + "/", 1);
    EXPECT_EQ(QdbInterface()->Count(), 2);
    CleanupQDB(A.QuotePath() + "/", 0);
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_EQ(QdbInterface(), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DremmetRegistry, OutOfOrderCleanupNeverUsesAFreedEntry) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    InitQDB(B.DataPath(), B.QuotePath(), 1);
    // A was prior and is made current, then freed: neither pointer may keep it.
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_EQ(QdbInterface()->Count(), 1);
    EXPECT_EQ(QdbInterface()->CurrentQdb(), nullptr);
    EXPECT_EQ(QdbInterface()->PriorQdb(), nullptr);
    EXPECT_EQ(qdbGetRecordCount(), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoFolder});
    // B can be selected and cleaned up as usual.
    InitQDB(B.DataPath(), B.QuotePath(), 1);
    qdbOpen();
    EXPECT_TRUE(qdbEmpty());
    CleanupQDB(B.QuotePath(), 0);
    EXPECT_EQ(QdbInterface(), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DremmetRegistry, AFolderWithoutTablesIsRefusedWithTheBox) {
    const std::string missing = A.DataPath() + "nowhere/";
    InitQDB(A.DataPath(), missing, 1);
    const auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(kPrefix + "Cannot add table to database that does not exist", 0), 0u) << texts[0];
    ASSERT_NE(QdbInterface(), nullptr);
    EXPECT_TRUE(QdbInterface()->Empty());
    // The calls that follow name the failure.
    qdbOpen();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kPrefix + "No saved-quote folder is open: InitQDB failed for \"" +
                                                   missing + "\" (" + texts[0].substr(kPrefix.size()) + ")"});
    // The empty registry goes with the next folder's clean-up.
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_EQ(QdbInterface(), nullptr);
}

TEST_F(DremmetRegistry, MissingQuoteOnLoadAndDelete) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    EXPECT_EQ(qdbLoadQuote(42), nullptr);
    qdbDeleteQuote(42);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kPrefix + "Quote not found in database on load.",
                                                    kPrefix + "Quote not found for deletion."}));

    auto data = CreateQuoteData();
    data->SetLastException("stale");
    EXPECT_FALSE(qdbLoadQuote2(42, data.get()));
    ASSERT_TRUE(data->LastException().has_value());
    EXPECT_EQ(*data->LastException(), "Quote not found in database on load.");
    EXPECT_TRUE(BoxTexts().empty());

    const int32_t id = SaveQuote("Alder");
    EXPECT_TRUE(qdbLoadQuote2(id, data.get()));
    EXPECT_FALSE(data->LastException().has_value());
    EXPECT_EQ(data->Client().LastName(), "Alder");
    std::unique_ptr<TkvyQDBQuoteData> loaded(qdbLoadQuote(id));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->QuoteInformation().QuoteID(), id);
}

TEST_F(DremmetRegistry, ChangesAreRefusedWithTheBoxWhileARestructureHoldsItsLock) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    const int32_t id = SaveQuote("Alder");
    ASSERT_GT(id, 0);
    const int32_t rows = qdbGetRecordCount();
    const int32_t clients = cdbRowCount();
    auto refusedEverything = [&](const std::string& When) {
        auto client = CreateRecord<TKvyRatingClient>();
        client->SetClientID(0);
        client->SetLastName("Birch");
        const std::vector<std::pair<const char*, std::function<void()>>> changes = {
            {"qdbSaveQuote", [&] { SaveQuote("Birch"); }},
            {"qdbDeleteQuote", [&] { qdbDeleteQuote(id); }},
            {"cdbSaveNewClient", [&] { cdbSaveNewClient(client.get()); }},
            {"cdbDeleteClient", [&] { cdbDeleteClient(1); }},
            {"qdbPurgeAllData", [&] { qdbPurgeAllData(0); }},
            {"cdbPurgeAllData", [&] { cdbPurgeAllData(); }},
        };
        for (const auto& [name, call] : changes) {
            call();
            const auto texts = BoxTexts();
            ASSERT_EQ(texts.size(), 1u) << name << When;
            EXPECT_EQ(texts[0].rfind(kPrefix + "A Restructure of your Quote Database is running", 0), 0u)
                << name << When << ": " << texts[0];
            EXPECT_NE(texts[0].find("you will NOT be able to Save or Delete quotes"), std::string::npos) << texts[0];
        }
        EXPECT_EQ(qdbGetRecordCount(), rows) << When;
        EXPECT_EQ(cdbRowCount(), clients) << When;
        // Reading goes on.
        std::unique_ptr<TkvyQDBQuoteData> loaded(qdbLoadQuote(id));
        EXPECT_NE(loaded, nullptr) << When;
        EXPECT_TRUE(BoxTexts().empty()) << When;
    };
    {
        TRestructureLock restructure;
        ASSERT_TRUE(restructure.Acquire(A.DataPath()));
        refusedEverything(" (restructure at work)");
    }
    const std::string lockFile = A.DataPath() + "update.now";
    auto writeLock = [&](const std::string& Computer) {
        std::ofstream(lockFile) << "[Network]\r\nUser=x\r\nComputer=" << Computer << "\r\n";
    };
    // A lock that names another computer but that no process holds is text anyone in the group
    // can write: it refuses nothing (and stays, for the restructure driver to judge).
    writeLock("FARAWAY");
    const int32_t kept = SaveQuote("Cedar");
    EXPECT_GT(kept, id);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(std::filesystem::exists(lockFile));
    const int32_t rowsNow = qdbGetRecordCount();
    // A lock of this computer whose restructure was killed while tables were half swapped:
    // the next restructure finishes them, so saves wait for it.
    writeLock(MachineName());
    std::ofstream(A.QuotePath() + "Temp.jnl") << "move\tTemp.dbf\tQuote.DBF\n";
    qdbDeleteQuote(id);
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("run the restructure again"), std::string::npos) << texts[0];
    std::filesystem::remove(A.QuotePath() + "Temp.jnl");
    EXPECT_EQ(qdbGetRecordCount(), rowsNow);
    // Without such work left, a lock whose restructure is gone blocks nobody: the save clears
    // it and the maintenance log says so.
    ASSERT_EQ(RestructureLockState(A.DataPath()), TRestructureLockState::Stale);
    EXPECT_GT(SaveQuote("Birch"), id);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    std::ifstream log(A.DataPath() + "TSMaint.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Stale lock " + lockFile), std::string::npos) << logged;
}

TEST_F(DremmetRegistry, AFolderSwappedUnderOpenTablesTakesNoChangeUntilReopened) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    const int32_t first = SaveQuote("Alder");
    ASSERT_GT(first, 0);
    // Another program puts a copy in place of the folder (as a restore does) while this one
    // keeps its tables open.
    const std::string folder = A.QuotePath().substr(0, A.QuotePath().size() - 1);
    std::filesystem::copy(folder, folder + "_copy", std::filesystem::copy_options::recursive);
    std::filesystem::rename(folder, folder + "_old");
    std::filesystem::rename(folder + "_copy", folder);
    // The change would go into the folder put aside: it is refused and the tables reopened.
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtNone);
    q->Client().SetLastName("Birch");
    qdbSaveQuote(q.get());
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("was replaced (restored or restructured) while it was open"), std::string::npos)
        << texts[0];
    EXPECT_EQ(LiveRows(folder + "_old/Quote.DBF", {"QuoteID"}).size(), 1u);
    // The next change goes into the live folder.
    const int32_t second = SaveQuote("Cedar");
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(LiveRows(A.QuotePath() + "Quote.DBF", {"QuoteID"}),
              (std::vector<std::string>{"QuoteID=" + std::to_string(first), "QuoteID=" + std::to_string(second)}));
    EXPECT_EQ(LiveRows(folder + "_old/Quote.DBF", {"QuoteID"}).size(), 1u);
}

TEST_F(DremmetRegistry, ClientTableFollowsTheQuoteDatabase) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    const int32_t id = SaveQuote("Alder");
    const int32_t client = QdbInterface()->CurrentQdb()->DB()->ClientTable().GetIntegerField("ClientID");
    // While the quote database is open, closing the client table leaves it open.
    cdbClose();
    EXPECT_TRUE(cdbClientExists(client));
    qdbClose();
    EXPECT_FALSE(cdbClientExists(client));  // the table must be open
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("when table NOT OPEN"), std::string::npos) << texts[0];

    cdbOpen();
    std::unique_ptr<TCustInfo> unknown(cdbLoadClient(999));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->LastName(), "");
    std::unique_ptr<TCustInfo> known(cdbLoadClient(client));
    EXPECT_EQ(known->LastName(), "Alder");

    // cdbFind seeks the decimal id on whatever tag is selected; cdbFindNext repeats that
    // search whatever it is given.
    for (int n = 0; n < 2; ++n) {
        auto seven = CreateRecord<TKvyRatingClient>();
        seven->SetClientID(0);
        seven->SetLastName("7");
        cdbSaveNewClient(seven.get());
    }
    TGenericFilter byName;
    byName.SetDBIndex("LASTIDX");
    byName.SetSeekString("7");
    ASSERT_TRUE(cdbSetSelectFilter(&byName));
    EXPECT_TRUE(cdbFind(7));
    EXPECT_TRUE(cdbFindNext(12345));
    EXPECT_FALSE(cdbFindNext(7));
    cdbClearSelectFilter();

    // A deleted quote row is seen as such after a move onto it by record number.
    qdbOpen();
    ASSERT_TRUE(qdbFindQuote(id));
    const int32_t rec = qdbGetRecordNumber();
    qdbDeleteQuote(id);
    qdbGotoRecord(rec);
    EXPECT_TRUE(qdbRowMarkedDeleted());
    EXPECT_FALSE(qdbFindQuote(id));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DremmetRegistry, LogIsWrittenOnlyWhileTheMarkerExists) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    EXPECT_FALSE(fs::exists(LogFolder() + "Dremmet.log"));

    std::ofstream(LogFolder() + "qdblogit.on").put('\n');
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    cdbOpen();
    qdbClose();
    CleanupQDB(A.QuotePath(), 0);
    std::ifstream in(LogFolder() + "Dremmet.log");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    std::vector<std::string> entries;
    std::istringstream lines(log);
    bool inLog = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "[Log]")
            inLog = true;
        else if (inLog && line.size() > 24)
            entries.push_back(line.substr(24));  // past "yyyy-mm-dd hh:nn:ss.zzz "
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"InitQDB - Load Count = 1", "qdbOpen", "Quote table opened", "cbdOpen",
                                                 "qdbClose", "Quote table closed", "CleanupQDB - Load Count = 0"}))
        << log;
}

}  // namespace

namespace {

// Three quotes of one client through the exports; answers the client id and quote ids.
int32_t SaveClientQuotes(std::vector<int32_t>* Ids) {
    int32_t client = 0;
    for (int n = 0; n < 3; ++n) {
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(rtNone);
        q->QuoteInformation().SetState("NH");
        q->Client().SetLastName("Birch");
        q->Client().SetClientID(client);
        qdbSaveQuote(q.get());
        client = q->Client().ClientID();
        Ids->push_back(q->QuoteInformation().QuoteID());
    }
    return client;
}

std::vector<int32_t> ClientQuoteIds(int32_t Client) {
    std::vector<std::unique_ptr<TQuoteInfo>> quotes;
    qdbGetClientQuotes(Client, &quotes);
    std::vector<int32_t> ids;
    for (const auto& q : quotes) ids.push_back(q->QuoteID());
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

// A find of the next row called again after a miss stays a miss: it never starts over at
// the first row of the key.
TEST_F(DremmetRegistry, FindNextAfterAMissStaysAMiss) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    std::vector<int32_t> ids;
    const int32_t client = SaveClientQuotes(&ids);
    TGenericFilter byId;
    byId.SetDBIndex("ClientID");
    byId.SetSeekString(std::to_string(client));
    ASSERT_TRUE(cdbSetSelectFilter(&byId));
    struct Step {
        const char* what;
        std::function<bool()> run;
        bool expected;
    };
    const std::vector<Step> steps = {
        {"qdbFindByClient", [&] { return qdbFindByClient(client); }, true},
        {"qdbFindNextClient (2nd)", [&] { return qdbFindNextClient(client); }, true},
        {"qdbFindNextClient (3rd)", [&] { return qdbFindNextClient(client); }, true},
        {"qdbFindNextClient past the last", [&] { return qdbFindNextClient(client); }, false},
        {"qdbFindNextClient again", [&] { return qdbFindNextClient(client); }, false},
        {"qdbFindNextClient a third time", [&] { return qdbFindNextClient(client); }, false},
        {"qdbFindQuote", [&] { return qdbFindQuote(ids[1]); }, true},
        {"qdbFindNext", [&] { return qdbFindNext(ids[1]); }, false},
        {"qdbFindNext again", [&] { return qdbFindNext(ids[1]); }, false},
        {"cdbFind", [&] { return cdbFind(client); }, true},
        {"cdbFindNext", [&] { return cdbFindNext(0); }, false},
        {"cdbFindNext again", [&] { return cdbFindNext(0); }, false},
    };
    for (const auto& s : steps) EXPECT_EQ(s.run(), s.expected) << s.what;
    cdbClearSelectFilter();
    EXPECT_TRUE(BoxTexts().empty());
}

// Quote.DBF changed by python3-dbf (a key changed, a quote added), its index left alone:
// the read-only open reports the stale index in the box; the read-write open rebuilds it,
// logs that, and every find answers from the table as it is now.
TEST_F(DremmetRegistry, QuoteTableChangedOutsideIsReportedOrRebuilt) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    std::vector<int32_t> ids;
    const int32_t client = SaveClientQuotes(&ids);
    qdbClose();
    const std::string quotes = LocatePath(A.QuotePath() + "Quote.DBF");
    const std::string script =
        "import dbf, sys\n"
        "t = dbf.Table(sys.argv[1])\n"
        "t.open(dbf.READ_WRITE)\n"
        "for r in t:\n"
        "    if r.quoteid == " +
        std::to_string(ids[1]) +
        ":\n"
        "        with r: r.quoteid = 7777\n"
        "t.append({'quoteid': 9000, 'custid': " +
        std::to_string(client) +
        "})\n"
        "t.close()\n";
    const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, quotes}, TToolOptions().WithStderr());
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;

    qdbOpenReadOnly();
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Quote.DBF"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Quote.MDX"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Database Maintenance"), std::string::npos) << texts[0];
    qdbClose();

    qdbOpen();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(qdbFindQuote(ids[1]));
    EXPECT_TRUE(qdbFindQuote(7777));
    EXPECT_TRUE(qdbFindQuote(9000));
    EXPECT_EQ(ClientQuoteIds(client), (std::vector<int32_t>{ids[0], ids[2], 7777, 9000}));
    qdbClose();
    // Once rebuilt, a read-only open reads it without a word.
    qdbOpenReadOnly();
    EXPECT_TRUE(qdbFindQuote(7777));
    EXPECT_TRUE(BoxTexts().empty());
}

namespace {

// Live rows of Quote.DBF in Folder as python3-dbfread reads the file (what a power cut or a
// kill would leave: nothing held in memory).
int QuoteRowsOnDisk(const std::string& Folder) {
    const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                  "import sys, dbfread\n"
                                  "print(sum(1 for r in dbfread.DBF(sys.argv[1], ignore_missing_memofile=True)))",
                                  Folder + "Quote.DBF"},
                                 TToolOptions().WithStderr());
    EXPECT_TRUE(run.Ok()) << run.Output;
    return std::atoi(run.Output.c_str());
}

// Whether another process could take the data folder's change gate for a backup within a moment.
bool BackupGetsTheGate(const std::string& DataPath) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        TChangeGate gate;
        ::_exit(gate.Acquire(DataPath, true, 300) == TGateResult::Held ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A batch's saves reach the files only at its commits, and the batch holds the change gate
// between them, so a backup never copies a batch half made; after the batch the gate is free.
TEST_F(DremmetRegistry, ABatchCommitsItsSavesTogetherAndHoldsTheChangeGateMeanwhile) {
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    ASSERT_TRUE(qdbBeginBatch(2, 3600 * 1000));
    bool committed = true;
    const int32_t first = SaveQuote("Alder");
    ASSERT_GT(first, 0);
    EXPECT_TRUE(qdbQuoteExists(first));  // the batch reads its own saves
    ASSERT_TRUE(qdbBatchDone(&committed));
    EXPECT_FALSE(committed);
    EXPECT_EQ(QuoteRowsOnDisk(A.QuotePath()), 0);
    EXPECT_FALSE(BackupGetsTheGate(A.DataPath()));

    EXPECT_GT(SaveQuote("Birch"), first);
    ASSERT_TRUE(qdbBatchDone(&committed));
    EXPECT_TRUE(committed);
    EXPECT_EQ(QuoteRowsOnDisk(A.QuotePath()), 2);
    EXPECT_FALSE(BackupGetsTheGate(A.DataPath()));  // taken again for the next batch

    SaveQuote("Cedar");
    EXPECT_EQ(QuoteRowsOnDisk(A.QuotePath()), 2);
    ASSERT_TRUE(qdbEndBatch());
    EXPECT_EQ(QuoteRowsOnDisk(A.QuotePath()), 3);
    EXPECT_TRUE(BackupGetsTheGate(A.DataPath()));
    // Without a batch each save is committed on its own.
    ASSERT_TRUE(qdbBatchDone(&committed));
    EXPECT_TRUE(committed);
    EXPECT_TRUE(BoxTexts().empty());
}

// A line of business kept in a folder of its own outside the data folder (another share, say)
// is saved and loaded there; one another account could change is refused with the reason.
TEST_F(DremmetRegistry, ALineFolderOutsideTheDataFolderIsUsedUnderTheAgencyFoldersRules) {
    TTestTempFolder share("qdbshare");
    const std::string lines = share.Path() + "/Lines/";
    const std::string folder = lines + "DFire/";
    fs::create_directories(folder);
    for (const TSchemaTable* t : SchemaTablesForLine(rtDwellingFire)) CreateSchemaTable(A.DB(), *t, folder, true);
    fs::create_directory_symlink(folder, lines + "Linked");
    auto useFolder = [&](const std::string& Folder) {
        std::ofstream(A.DataPath() + "qtfolder.def")
            << "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nDwellingFire=" << Folder << "\n";
    };
    auto saveDwelling = [&](const std::string& LastName) {
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(rtDwellingFire);
        q->QuoteInformation().SetState("NH");
        q->Client().SetLastName(LastName);
        q->HomeInfo().FDwelling = 180000;
        auto plan = std::make_unique<TkvyQDBHomePlanItem>();
        plan->FPlanID = 7;
        q->AddPlanItem(std::move(plan));
        qdbSaveQuote(q.get());
        return q->QuoteInformation().QuoteID();
    };

    useFolder(folder);
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    const int32_t id = saveDwelling("Alder");
    ASSERT_GT(id, 0);
    std::unique_ptr<TkvyQDBQuoteData> loaded(qdbLoadQuote(id));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->HomeInfo().FDwelling, 180000);
    EXPECT_EQ(loaded->PlanCount(), 1);
    EXPECT_TRUE(BoxTexts().empty());
    CleanupQDB(A.QuotePath(), 0);
    EXPECT_EQ(LiveRows(folder + "HomeGen.DBF", {"QuoteID"}), std::vector<std::string>{"QuoteID=" + std::to_string(id)});
    EXPECT_TRUE(LiveRows(A.QuotePath() + "HomeGen.DBF", {"QuoteID"}).empty());

    struct Case {
        const char* Name;
        std::string Folder;
        std::string Reason;
    } cases[] = {
        {"linked", lines + "Linked/", "\"" + lines + "Linked\" is a symbolic link, which is not followed"},
        {"writable by every account", folder, "Every account may write in \"" + lines + "DFire\""},
    };
    fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);  // for the second case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        useFolder(c.Folder);
        // The open says so, once; the save that opens the tables itself fails for that same
        // reason without a second box.
        InitQDB(A.DataPath(), A.QuotePath(), 1);
        qdbOpen();
        saveDwelling("Birch");
        const auto texts = BoxTexts();
        ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
        for (const std::string& text : texts) {
            EXPECT_NE(text.find("The folder \"" + c.Folder + "\" that qtfolder.def"), std::string::npos) << text;
            EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
        }
        CleanupQDB(A.QuotePath(), 0);
        EXPECT_EQ(LiveRows(A.QuotePath() + "Quote.DBF", {"QuoteID"}).size(), 1u);
        EXPECT_EQ(LiveRows(folder + "HomeGen.DBF", {"QuoteID"}).size(), 1u);
    }
}

// A read-only open refused for a stale index, then what a host goes on to call in that
// session: walks, finds, a load that opens the tables itself, the first quote id. The user is
// told once, in words with what to do; the rest fails for that reason without a box of its
// own and goes to the log with the table layer's names. No call writes (the index is still
// stale afterwards), and closing ends the matter: the next open that is refused is told again.
TEST_F(DremmetRegistry, ARefusedOpenIsToldOnceAndClosesTheMatterUntilTheHostCloses) {
    fs::create_directories(LogFolder());
    std::ofstream(LogFolder() + "qdblogit.on").put('\n');
    InitQDB(A.DataPath(), A.QuotePath(), 1);
    qdbOpen();
    std::vector<int32_t> ids;
    const int32_t client = SaveClientQuotes(&ids);
    qdbClose();
    const std::string script =
        "import dbf, sys\n"
        "t = dbf.Table(sys.argv[1])\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append({'quoteid': 9000, 'custid': " +
        std::to_string(client) +
        "})\n"
        "t.close()\n";
    const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, LocatePath(A.QuotePath() + "Quote.DBF")},
                                 TToolOptions().WithStderr());
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
    BoxTexts();

    qdbOpenReadOnly();
    qdbFirst();
    EXPECT_TRUE(qdbEOF());
    EXPECT_FALSE(qdbQuoteExists(ids[0]));
    EXPECT_FALSE(qdbFindByClient(client));
    EXPECT_EQ(qdbLoadQuote(ids[0]), nullptr);
    auto other = CreateRecord<TKvyRatingClient>();
    other->SetClientID(client);
    qdbLoadClientOtherQuotes(other.get(), 0);
    EXPECT_EQ(qdbGetFirstQuoteID(), 0);
    EXPECT_FALSE(cdbClientExists(client));
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_NE(texts[0].find("Quote.MDX"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Run \"Database Maintenance\""), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find("NOT OPEN"), std::string::npos) << texts[0];

    qdbClose();
    qdbOpenReadOnly();  // still stale: nothing above rebuilt the index
    texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_NE(texts[0].find("Quote.MDX"), std::string::npos) << texts[0];

    CleanupQDB(A.QuotePath(), 0);
    std::ifstream in(LogFolder() + "Dremmet.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("via TCBTable.First when table NOT OPEN"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("via TCBTable.Seek when table NOT OPEN"), std::string::npos) << log.str();
}
