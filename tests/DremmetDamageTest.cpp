// A host that loads libDremmet.so and damages or misuses a saved-quote folder the way a
// user's machine does: truncated tables, lost index and memo files, a folder it may only
// read, a missing line table. Each case must end with the folder usable again through the
// exports, every failure shown in a box, and nothing that loops. The risky steps run in a
// child process under an alarm, so a loop fails the case instead of hanging the suite.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/DynLib.h"
#include "platform/FixedFolders.h"
#include "tables/kvyAbstractDS.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/BinDir.h"
#include "tests/support/ChildOutput.h"
#include "tests/support/RunTool.h"
#include "tests/support/SpreadsheetSave.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TRateBookSet Lines(std::initializer_list<int> Codes) {
    TRateBookSet set;
    for (int c : Codes) set.Include(c);
    return set;
}

uint16_t Le16(const std::string& File, int Offset) {
    std::ifstream f(File, std::ios::binary);
    unsigned char b[2] = {};
    f.seekg(Offset);
    f.read(reinterpret_cast<char*>(b), 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Cuts the table in the middle of record Keep+1: the header still counts every row.
void TruncateTableAfter(const std::string& File, int Keep) {
    const uint16_t header = Le16(File, 8), width = Le16(File, 10);
    fs::resize_file(File, header + static_cast<uintmax_t>(width) * Keep + width / 2);
}

std::unique_ptr<TkvyQDBQuoteData> HomeQuote(const std::string& Last, int Client) {
    auto q = CreateQuoteData();
    TQuoteInfo& i = q->QuoteInformation();
    i.SetLOB(rtHomeowners);
    i.SetState("NH");
    i.SetDescription("Home of " + Last);
    q->HomeInfo().FYearBuilt = 1990;
    auto plan = std::make_unique<TkvyQDBHomePlanItem>();
    plan->FPlanID = 101;
    q->AddPlanItem(std::move(plan));
    q->Client().SetClientID(Client);
    q->Client().SetLastName(Last);
    q->Client().SetNotes("Notes of " + Last);
    return q;
}

std::unique_ptr<TkvyQDBQuoteData> AutoQuote(const std::string& Last, int Client) {
    auto q = CreateQuoteData();
    TQuoteInfo& i = q->QuoteInformation();
    i.SetLOB(rtPersonalAuto);
    i.SetState("NH");
    i.SetDescription("Auto of " + Last);
    for (int n = 1; n <= 2; ++n) {
        auto d = std::make_unique<TkvyQDBAutoDriverItem>();
        d->FID = n;
        d->FFirstName = "Driver" + std::to_string(n);
        d->FLastName = Last;
        q->AddDriverItem(std::move(d));
    }
    q->Client().SetClientID(Client);
    q->Client().SetLastName(Last);
    q->Client().SetNotes("Notes of " + Last);
    return q;
}

std::string ReadFile(const std::string& File) { return ReadTestFile(File); }

void WriteAt(const std::string& File, uintmax_t Offset, const std::string& Bytes) {
    std::fstream f(File, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(Offset));
    f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Where field Name of row Row (from 1) lies in a table file, from the table's own header.
uintmax_t FieldOffset(const std::string& File, const std::string& Name, int Row) {
    const std::string h = ReadFile(File);
    uintmax_t within = 1;
    for (size_t d = 32; d + 32 <= h.size() && h[d] != '\x0D'; d += 32) {
        std::string field = h.substr(d, 11);
        field = field.substr(0, field.find('\0'));
        if (strcasecmp(field.c_str(), Name.c_str()) == 0)
            return Le16(File, 8) + static_cast<uintmax_t>(Row - 1) * Le16(File, 10) + within;
        within += static_cast<unsigned char>(h[d + 16]);
    }
    ADD_FAILURE() << "no field " << Name << " in " << File;
    return 0;
}

size_t Count(const std::string& Text, const std::string& Part) {
    size_t n = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
    return n;
}

class DremmetDamage : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's log is written while this marker is in its folder.
        fs::create_directories(KVRateFolder() + "logs");
        std::ofstream(KVRateFolder() + "logs/qdblogit.on").put('\n');
        Resident = dlopen((BinDir() + "/" + kDremmetLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(Resident, nullptr) << dlerror();
        ASSERT_TRUE(Lib.Load(kDremmetLibraryFile, BinDir())) << Lib.LastError();
        std::string missing;
        ASSERT_TRUE(Lib.Bind(DremmetBindings(P), &missing)) << missing;
    }
    void TearDown() override { P.CleanupQDB(Fx->QuotePath(), 0); }

    // Starts over on a new folder.
    void Fresh() {
        P.CleanupQDB(Fx->QuotePath(), 0);
        Fx = std::make_unique<TQuoteFixture>();
    }

    std::string Q(const std::string& File) const { return Fx->QuotePath() + File; }

    // Edits Quote.MDX in place by hand, as a damaged disk or a careless tool might: python3
    // runs Loop for each tag i of the index's tag table over its bytes b, counting its
    // changes in hits, which it prints ("hits N").
    TToolRun EditQuoteIndex(const std::string& Loop) const {
        return RunTool({"/usr/bin/python3", "-c",
                        "import struct\np = '" + Q("Quote.MDX") +
                            "'\nb = bytearray(open(p, 'rb').read())\nhits = 0\n"
                            "for i in range(struct.unpack_from('<H', b, 28)[0]):\n" +
                            Loop + "open(p, 'wb').write(b)\nprint('hits', hits)\n"},
                       TToolOptions().WithStderr());
    }

    // Six quotes: three homeowners quotes of clients 1-3, then three auto quotes of the
    // same clients (quote ids 1-6, each client with two quotes).
    void SaveSixQuotes() {
        P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
        P.qdbOpen();
        const char* names[] = {"Lee", "Oak", "Pine"};
        for (int n = 0; n < 3; ++n) {
            auto q = HomeQuote(names[n], 0);
            P.qdbSaveQuote(q.get());
            ASSERT_EQ(q->QuoteInformation().QuoteID(), n + 1);
        }
        for (int n = 0; n < 3; ++n) {
            auto q = AutoQuote(names[n], n + 1);
            P.qdbSaveQuote(q.get());
            ASSERT_EQ(q->QuoteInformation().QuoteID(), n + 4);
        }
        P.qdbClose();
    }

    // Runs Work in a child process with a time limit; its boxes (standard error) come back
    // in Boxes. True when the child ended by itself with status 0.
    bool Bounded(const std::function<bool()>& Work, std::string* Boxes = nullptr, int Seconds = 20) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], 2);
            alarm(static_cast<unsigned>(Seconds));
            const bool ok = Work();
            std::fflush(stderr);
            _exit(ok ? 0 : 1);
        }
        close(fds[1]);
        int status = 0;
        const std::string text = DrainAndWait(fds[0], pid, status);
        if (Boxes) *Boxes = text;
        if (WIFSIGNALED(status)) ADD_FAILURE() << "child ended by signal " << WTERMSIG(status) << "\n" << text;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Loads every quote the quote table lists (the ids that loaded go to Loaded) and every
    // client's quote list; false when a list names a quote that does not exist.
    bool EveryQuoteLoads(std::vector<int>* Loaded) {
        P.qdbOpen();
        bool ok = true;
        for (int id = 1; id <= 6; ++id) {
            if (!P.qdbQuoteExists(id)) continue;
            std::unique_ptr<TkvyQDBQuoteData> q(P.qdbLoadQuote(id));
            if (q) Loaded->push_back(id);
        }
        for (int client = 1; client <= 3; ++client) {
            std::vector<std::unique_ptr<TQuoteInfo>> list;
            P.qdbGetClientQuotes(client, &list);
            for (const auto& i : list)
                if (!P.qdbQuoteExists(i->QuoteID())) ok = false;
        }
        P.qdbClose();
        return ok;
    }

    void* Resident = nullptr;
    TDynLib Lib;
    TDremmetProcs P;
    std::unique_ptr<TQuoteFixture> Fx = std::make_unique<TQuoteFixture>();
};

}  // namespace

// A table cut short by a crash or a full disk: the repair export fixes the count and
// rebuilds the indexes, so no walk meets an entry of a lost row; the loads that follow
// finish, and the child rows of lost quotes are the only thing left behind.
TEST_F(DremmetDamage, TruncatedTablesThenRepair) {
    struct TCase {
        const char* File;
        int Keep;                 // rows left whole
        std::vector<int> Loaded;  // quotes that load after the repair
    };
    // A homeowners quote whose main home row was lost cannot be loaded: it says so in a
    // box. Lost drivers leave a quote with fewer drivers.
    const TCase cases[] = {
        {"Quote.DBF", 4, {1, 2, 3, 4}},
        {"HomeGen.DBF", 1, {1, 4, 5, 6}},
        {"Driver.dbf", 3, {1, 2, 3, 4, 5, 6}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        Fresh();
        SaveSixQuotes();
        TruncateTableAfter(Q(c.File), c.Keep);
        std::string boxes;
        EXPECT_TRUE(Bounded(
            [&] {
                P.qdbFixTableCorruption(Lines({rtHomeowners, rtPersonalAuto}).ToArgument());
                std::vector<int> loaded;
                const bool listsOk = EveryQuoteLoads(&loaded);
                std::fprintf(stderr, "loaded:");
                for (int id : loaded) std::fprintf(stderr, " %d", id);
                std::fprintf(stderr, "\n");
                return listsOk;
            },
            &boxes))
            << boxes;
        std::string want = "loaded:";
        for (int id : c.Loaded) want += " " + std::to_string(id);
        EXPECT_NE(boxes.find(want + "\n"), std::string::npos) << boxes;
        // An independent reader sees whole tables of the repaired size.
        EXPECT_EQ(DbfRows(Q(c.File), {}).size(), static_cast<size_t>(c.Keep));
        EXPECT_EQ(LiveRows(Q("Quote.DBF"), {"QuoteID"}).size(), std::string(c.File) == "Quote.DBF" ? 4u : 6u);
    }
}

// Misuse the host can make: each call shows one box naming the fault and changes nothing;
// a walk over a folder with nothing open ends at once.
TEST_F(DremmetDamage, MisuseIsRefusedWithABox) {
    SaveSixQuotes();
    P.qdbOpen();
    const std::string work = fs::current_path().string();
    const auto before = std::distance(fs::directory_iterator(work), fs::directory_iterator());
    struct TCase {
        const char* Call;
        std::function<void()> Run;
        const char* Box;
    };
    const TCase cases[] = {
        {"qdbGotoRecord(0)", [&] { P.qdbGotoRecord(0); }, "Record number 0 is outside the quote table (rows 1 to 6)."},
        {"qdbGotoRecord(7)", [&] { P.qdbGotoRecord(7); }, "Record number 7 is outside the quote table (rows 1 to 6)."},
        {"qdbCopyTo(\"\")", [&] { P.qdbCopyTo("", 0); }, "No destination folder was given."},
        {"qdbCopyFrom(\"\")", [&] { P.qdbCopyFrom("", 0); }, "No source folder was given."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Call);
        testing::internal::CaptureStderr();
        c.Run();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Error: Dremmet.DLL Error: ") + c.Box + "\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), before);
    P.qdbClose();
    P.CleanupQDB(Fx->QuotePath(), 0);
    std::string boxes;
    EXPECT_TRUE(Bounded(
        [&] {
            int steps = 0;
            for (P.qdbFirst(); !P.qdbEOF() && steps < 10; P.qdbNext()) ++steps;
            return steps == 0;
        },
        &boxes));

    // A failed InitQDB: the calls that follow name that failure, and its clean-up gives the
    // folder that was current before back.
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    const TCase afterFailedInit[] = {
        {"InitQDB(\"\")", [&] { P.InitQDB(Fx->DataPath(), "", 1); }, "No saved-quote folder was given."},
        {"qdbOpen", [&] { P.qdbOpen(); },
         "No saved-quote folder is open: InitQDB failed for \"\" (No saved-quote folder was given.)"},
        {"CleanupQDB(\"\")", [&] { P.CleanupQDB("", 0); }, nullptr},
    };
    for (const TCase& c : afterFailedInit) {
        SCOPED_TRACE(c.Call);
        testing::internal::CaptureStderr();
        c.Run();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.Box ? std::string("Error: Dremmet.DLL Error: ") + c.Box + "\n" : std::string());
    }
    P.qdbOpen();
    EXPECT_EQ(P.qdbGetRecordCount(), 6);
    P.qdbClose();
}

namespace {

std::string LogText() { return ReadFile(KVRateFolder() + "logs/Dremmet.log"); }

// The notes of clients 1-3 as python3-dbfread reads Client.DBF and its memo file.
std::vector<std::string> NotesByDbfread(const std::string& ClientTable) {
    std::vector<std::string> notes;
    for (const std::string& row : LiveRows(ClientTable, {"ClientID", "Notes"})) notes.push_back(row);
    return notes;
}

}  // namespace

// Files lost or cut outside the tables' rows: an index file deleted, a memo pointer past
// the end of the memo file, a memo file cut short. A lost index stops the tables from
// opening until the repair makes it anew from the catalog's tags; lost memos load as empty
// notes (told once) and the repair clears their pointers. Afterwards every quote loads and
// python3-dbfread reads what the exports read.
TEST_F(DremmetDamage, LostIndexAndMemoFilesThenRepair) {
    struct TCase {
        const char* Name;
        std::function<void()> Damage;
        const char* Before;              // loaded before the repair
        const char* BoxBefore;           // part of the box shown before the repair
        const char* Repaired;            // the repair's log line
        std::vector<std::string> Notes;  // ClientID|Notes after the repair
    };
    const std::vector<std::string> allNotes = {"ClientID=1|Notes=Notes of Lee", "ClientID=2|Notes=Notes of Oak",
                                               "ClientID=3|Notes=Notes of Pine"};
    const TCase cases[] = {
        {"Quote.MDX deleted", [&] { fs::remove(Q("Quote.MDX")); }, "before:", "Quote.MDX of table",
         "1 missing index made anew, 0 memo pointers", allNotes},
        {"Driver.mdx deleted", [&] { fs::remove(Q("Driver.mdx")); }, "before: 1 2 3", "Driver.mdx of table",
         "1 missing index made anew, 0 memo pointers", allNotes},
        {"memo pointer past the end",
         [&] { WriteAt(Q("Client.DBF"), FieldOffset(Q("Client.DBF"), "Notes", 2), "    999999"); },
         "before: 1 2 3 4 5 6",
         "has lost the text of field Notes",
         "0 missing indexes made anew, 1 memo pointer ",
         {"ClientID=1|Notes=Notes of Lee", "ClientID=2|Notes=", "ClientID=3|Notes=Notes of Pine"}},
        // The memo of client 2 is cut in the middle, that of client 3 is gone.
        {"Client.DBT cut short",
         [&] { fs::resize_file(Q("Client.DBT"), 2 * 512 + 10); },
         "before: 1 2 3 4 5 6",
         "has lost the text of field Notes",
         "0 missing indexes made anew, 2 memo pointers",
         {"ClientID=1|Notes=Notes of Lee", "ClientID=2|Notes=", "ClientID=3|Notes="}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        SaveSixQuotes();
        ASSERT_EQ(NotesByDbfread(Q("Client.DBF")), allNotes);
        P.CleanupQDB(Fx->QuotePath(), 0);
        fs::remove(KVRateFolder() + "logs/Dremmet.log");
        P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
        c.Damage();
        std::string boxes;
        EXPECT_TRUE(Bounded(
            [&] {
                auto loads = [&](const char* Label) {
                    std::vector<int> loaded;
                    const bool ok = EveryQuoteLoads(&loaded);
                    std::fprintf(stderr, "%s", Label);
                    for (int id : loaded) std::fprintf(stderr, " %d", id);
                    std::fprintf(stderr, "\n");
                    return ok;
                };
                loads("before:");
                P.qdbClose();
                std::fprintf(stderr, "repair\n");
                P.qdbFixTableCorruption(Lines({rtHomeowners, rtPersonalAuto}).ToArgument());
                const bool ok = loads("after:");
                P.CleanupQDB(Fx->QuotePath(), 0);  // writes the log
                return ok;
            },
            &boxes))
            << boxes;
        EXPECT_NE(boxes.find(std::string(c.Before) + "\n"), std::string::npos) << boxes;
        const std::string beforeRepair = boxes.substr(0, boxes.find("repair\n"));
        const std::string afterRepair = boxes.substr(boxes.find("repair\n"));
        EXPECT_NE(beforeRepair.find(c.BoxBefore), std::string::npos) << boxes;
        EXPECT_LE(Count(beforeRepair, "has lost the text"), 1u) << boxes;  // told once
        EXPECT_EQ(afterRepair, "repair\nafter: 1 2 3 4 5 6\n");            // no box at all
        EXPECT_NE(LogText().find("Tables repaired: " + std::string(c.Repaired)), std::string::npos) << LogText();

        // An independent reader agrees with the exports.
        EXPECT_EQ(NotesByDbfread(Q("Client.DBF")), c.Notes);
        P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
        P.cdbOpen();
        for (int id = 1; id <= 3; ++id) {
            std::unique_ptr<TCustInfo> client(P.cdbLoadClient(id));
            ASSERT_NE(client, nullptr);
            EXPECT_EQ("ClientID=" + std::to_string(id) + "|Notes=" + client->Notes(), c.Notes[id - 1]);
        }
        P.cdbClose();
        EXPECT_TRUE(fs::exists(Q("Quote.MDX")) && fs::exists(Q("Driver.mdx")));
        EXPECT_EQ(LiveRows(Q("Quote.DBF"), {"QuoteID"}).size(), 6u);
    }
}

// A save whose line table set cannot be opened writes nothing: no quote or client row is
// left behind that could not be loaded.
TEST_F(DremmetDamage, SaveChecksItsLineTablesFirst) {
    struct TCase {
        const char* Name;
        std::function<void()> Damage;
        const char* Box;
    };
    const TCase cases[] = {
        {"HomeGen.DBF missing", [&] { fs::remove(Q("HomeGen.DBF")); }, "HomeGen.DBF, not found."},
        {"CUSTHOEN.DBF with a damaged header", [&] { WriteAt(Q("CUSTHOEN.DBF"), 4, std::string("\x09\0\0\0", 4)); },
         "Homeowners Endorsements Table"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        SaveSixQuotes();
        c.Damage();
        P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
        P.qdbOpen();
        auto q = HomeQuote("Elm", 0);
        testing::internal::CaptureStderr();
        P.qdbSaveQuote(q.get());
        const std::string box = testing::internal::GetCapturedStderr();
        EXPECT_NE(box.find(c.Box), std::string::npos) << box;
        EXPECT_EQ(q->QuoteInformation().QuoteID(), 0);
        EXPECT_EQ(q->Client().ClientID(), 0);
        P.qdbClose();
        EXPECT_EQ(DbfRows(Q("Quote.DBF"), {}).size(), 6u);
        EXPECT_EQ(DbfRows(Q("Client.DBF"), {}).size(), 3u);
    }
}

// Opened read-only, the folder loads every quote; a write says the folder is open
// read-only at once (no wait on a lock) and changes nothing; qdbClose ends that state.
TEST_F(DremmetDamage, ReadOnlyOpen) {
    SaveSixQuotes();
    P.qdbOpenReadOnly();
    std::vector<int> loaded;
    EXPECT_TRUE(EveryQuoteLoads(&loaded));  // its qdbOpen keeps the read-only open
    EXPECT_EQ(loaded, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    P.qdbOpenReadOnly();
    const std::string refused =
        "Error: Dremmet.DLL Error: The saved-quote folder " + Fx->QuotePath() + " is open read-only: ";
    auto q = HomeQuote("Elm", 0);
    std::unique_ptr<TCustInfo> lee(P.cdbLoadClient(1));
    ASSERT_NE(lee, nullptr);
    struct TCase {
        const char* Call;
        std::function<void()> Run;
        const char* Refused;
    };
    const TCase cases[] = {
        {"qdbSaveQuote", [&] { P.qdbSaveQuote(q.get()); }, "the quote was not saved."},
        {"qdbDeleteQuote", [&] { P.qdbDeleteQuote(1); }, "the quote was not deleted."},
        {"cdbUpdateClientInfo", [&] { P.cdbUpdateClientInfo(lee.get()); }, "the client was not updated."},
        {"qdbPackAndReindex", [&] { P.qdbPackAndReindex(0); }, "the tables were not packed."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Call);
        testing::internal::CaptureStderr();
        c.Run();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), refused + c.Refused + "\n");
    }
    P.qdbClose();
    EXPECT_EQ(LiveRows(Q("Quote.DBF"), {"QuoteID"}).size(), 6u);
    P.qdbOpen();
    P.qdbSaveQuote(q.get());
    EXPECT_EQ(q->QuoteInformation().QuoteID(), 7);
    P.qdbClose();
}

// UPPER maps the accented letters, so a search for "MÜLLER" finds "Müller"; an index built
// before that (its keys still hold "MüLLER") is put right by the reindex.
TEST_F(DremmetDamage, AccentedNamesAndOlderIndexes) {
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    P.qdbOpen();
    auto q = HomeQuote("M\u00fcller", 0);
    P.qdbSaveQuote(q.get());
    // Saved again unchanged: the memo file does not grow.
    const auto memoSize = fs::file_size(Q("Client.DBT"));
    P.qdbSaveQuote(q.get());
    EXPECT_EQ(fs::file_size(Q("Client.DBT")), memoSize);
    P.qdbClose();
    TGenericFilter byName;
    byName.SetDBIndex("LASTIDX");
    byName.SetSeekString("M\u00dcLLER");
    P.cdbOpen();
    EXPECT_TRUE(P.cdbSetSelectFilter(&byName));
    P.cdbClose();

    // The index as the older mapping made it: builds of that time kept no record of the
    // table in the index's header either (its reserved bytes 64-67 were zero).
    std::string mdx = ReadFile(Q("Client.MDX"));
    const size_t at = mdx.find("M\xDCLLER");
    ASSERT_NE(at, std::string::npos);
    WriteAt(Q("Client.MDX"), at, "M\xFCLLER");
    WriteAt(Q("Client.MDX"), 64, std::string(4, '\0'));
    // The open sees that the index lacks the last row's key and makes the index anew.
    P.cdbOpen();
    EXPECT_TRUE(P.cdbSetSelectFilter(&byName));
    P.cdbPackAndReindex();
    EXPECT_TRUE(P.cdbSetSelectFilter(&byName));
    P.cdbClose();
}

namespace {

const std::string kKeyFile = "Cryptogram.key";

std::string StoredSSN(const std::string& ClientTable) {
    const auto rows = LiveRows(ClientTable, {"SSN"});
    return rows.empty() ? std::string() : rows.front();
}

}  // namespace

// The key of the social security numbers lives beside Client.DBF: a key an older version
// left in the data folder moves there on first open, a new one gets the client table's
// permissions, a copy of the folder carries it, and another data folder changes nothing.
// A number that cannot be deciphered loads empty (logged once) and keeps its stored text.
TEST_F(DremmetDamage, SocialSecurityKeyBesideTheClients) {
    const std::string oldKey = "[Cryptogram]\nKey=" + std::string(64, 'A') + "\n";
    std::ofstream(Fx->DataPath() + kKeyFile) << oldKey;
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    P.qdbOpen();
    EXPECT_FALSE(fs::exists(Fx->DataPath() + kKeyFile));
    EXPECT_EQ(ReadFile(Q(kKeyFile)), oldKey);
    auto q = HomeQuote("Lee", 0);
    q->Client().SetSocialSecurity("123-45-6789");
    P.qdbSaveQuote(q.get());
    P.qdbClose();
    const std::string stored = StoredSSN(Q("Client.DBF"));
    ASSERT_EQ(stored.rfind("SSN=4", 0), 0u) << stored;

    auto ssnOf = [&](const std::string& Data, const std::string& Quotes) {
        P.InitQDB(Data, Quotes, 1);
        std::unique_ptr<TkvyQDBQuoteData> loaded(P.qdbLoadQuote(1));
        P.CleanupQDB(Quotes, 0);
        return loaded ? loaded->Client().SocialSecurity() : std::string("(not loaded)");
    };
    // A copy of the folder, and the folder opened with another data folder.
    TTestTempFolder copy("qdbcopy"), otherData("qdbdata");
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    P.qdbCopyTo(copy.Path() + "/", Lines({rtHomeowners}).ToArgument());
    EXPECT_TRUE(fs::exists(copy.Path() + "/" + kKeyFile));
    EXPECT_EQ(ssnOf(Fx->DataPath(), copy.Path() + "/"), "123456789");
    EXPECT_EQ(ssnOf(otherData.Path() + "/", Fx->QuotePath()), "123456789");
    EXPECT_FALSE(fs::exists(otherData.Path() + "/" + kKeyFile));

    // The stored text damaged: the quote loads without the number, the log says so once,
    // and a save without a new number keeps the stored text.
    std::string damaged = stored.substr(4);
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    WriteAt(Q("Client.DBF"), FieldOffset(Q("Client.DBF"), "SSN", 1), damaged);
    fs::remove(KVRateFolder() + "logs/Dremmet.log");
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<TkvyQDBQuoteData> again(P.qdbLoadQuote(1));
    std::unique_ptr<TkvyQDBQuoteData> twice(P.qdbLoadQuote(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Client().SocialSecurity(), "");
    EXPECT_EQ(again->Client().LastName(), "Lee");
    P.qdbSaveQuote(again.get());
    P.CleanupQDB(Fx->QuotePath(), 0);
    EXPECT_EQ(Count(LogText(), "cannot be deciphered"), 1u) << LogText();
    EXPECT_EQ(StoredSSN(Q("Client.DBF")), "SSN=" + damaged);

    // A folder without a key: the new key gets the permissions of the client table.
    Fresh();
    fs::permissions(Q("Client.DBF"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    auto oak = HomeQuote("Oak", 0);
    oak->Client().SetSocialSecurity("987-65-4321");
    P.qdbSaveQuote(oak.get());
    P.qdbClose();
    struct stat key {
    }, table{};
    ASSERT_EQ(::stat(Q(kKeyFile).c_str(), &key), 0);
    ASSERT_EQ(::stat(Q("Client.DBF").c_str(), &table), 0);
    EXPECT_EQ(key.st_mode & 0777, table.st_mode & 0777);
    EXPECT_EQ(key.st_mode & 0777, 0640u);
}

// A folder the user may only read, run as another user (setpriv): the tables open
// read-only and every quote loads; a write says the folder is open read-only; a key file
// the user cannot read is reported as unreadable and the numbers load empty.
TEST_F(DremmetDamage, FolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the library as another user needs root (setpriv)";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    P.qdbOpen();
    auto lee = HomeQuote("Lee", 0);
    lee->Client().SetSocialSecurity("123-45-6789");
    P.qdbSaveQuote(lee.get());
    auto oak = AutoQuote("Oak", 0);
    P.qdbSaveQuote(oak.get());
    ASSERT_EQ(oak->QuoteInformation().QuoteID(), 2);
    P.qdbClose();
    P.CleanupQDB(Fx->QuotePath(), 0);
    // Everything readable by others but the key, which stays its owner's.
    fs::permissions(fs::path(Fx->DataPath()).parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                                fs::perms::group_exec | fs::perms::others_read |
                                                                fs::perms::others_exec);
    fs::permissions(Q(kKeyFile), fs::perms::owner_read | fs::perms::owner_write);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const TToolRun run =
        RunTool({"/usr/bin/env", "TESS_DAMAGE_DATA=" + Fx->DataPath(), "TESS_DAMAGE_QUOTES=" + Fx->QuotePath(),
                 "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", self,
                 "--gtest_filter=DremmetDamage.AsAnotherUser"},
                TToolOptions().WithStderr());
    const std::string& output = run.Output;
    EXPECT_TRUE(run.Ok()) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // Nothing changed in the folder.
    EXPECT_EQ(LiveRows(Q("Quote.DBF"), {"QuoteID"}).size(), 2u);
}

// The other user's side of FolderOfAnotherUser; runs only when that test starts it.
TEST_F(DremmetDamage, AsAnotherUser) {
    const char* data = std::getenv("TESS_DAMAGE_DATA");
    const char* quotes = std::getenv("TESS_DAMAGE_QUOTES");
    if (!data || !quotes) GTEST_SKIP() << "started by FolderOfAnotherUser only";
    ASSERT_NE(::geteuid(), 0u);
    P.InitQDB(data, quotes, 1);
    testing::internal::CaptureStderr();
    P.qdbOpen();
    std::unique_ptr<TkvyQDBQuoteData> lee(P.qdbLoadQuote(1));
    std::string boxes = testing::internal::GetCapturedStderr();
    ASSERT_NE(lee, nullptr) << boxes;
    EXPECT_EQ(lee->Client().LastName(), "Lee");
    EXPECT_EQ(lee->Client().SocialSecurity(), "");
    EXPECT_EQ(Count(boxes, "Cryptogram.key cannot be read (Permission denied)"), 1u) << boxes;
    testing::internal::CaptureStderr();
    std::unique_ptr<TkvyQDBQuoteData> oak(P.qdbLoadQuote(2));
    boxes = testing::internal::GetCapturedStderr();
    ASSERT_NE(oak, nullptr) << boxes;
    EXPECT_EQ(oak->DriverCount(), 2);
    EXPECT_EQ(boxes, "");
    testing::internal::CaptureStderr();
    P.qdbSaveQuote(lee.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Dremmet.DLL Error: The saved-quote folder " +
                                                          std::string(quotes) +
                                                          " is open read-only: the quote was not saved.\n");
    P.qdbClose();
    testing::internal::CaptureStderr();
    auto client = CreateRecord<TKvyRatingClient>();
    client->SetLastName("Ash");
    P.cdbSaveNewClient(client.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Dremmet.DLL Error: The saved-quote folder " +
                                                          std::string(quotes) +
                                                          " is open read-only: the client was not saved.\n");
    P.CleanupQDB(quotes, 0);
}

// ---- tables changed by other dBASE programs ----------------------------------------

namespace {

// Both headers of the quote table dated an earlier day, as a folder last written then.
void LastWrittenEarlier(const std::string& Table, const std::string& Index) {
    const std::string day = {static_cast<char>(124), 1, 15};
    WriteAt(Table, 1, day);
    WriteAt(Index, 44, day);
}

// Another program gives quote 2 (a homeowners quote, record 2) the id 8888.
bool ChangeQuoteIdOutside(const std::string& Table, bool Perl) {
    const std::string dir = fs::path(Table).parent_path().string();
    if (!Perl) {
        const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                      "import dbf\nt = dbf.Table('" + Table +
                                          "')\nt.open(dbf.READ_WRITE)\nwith t[1] as r: r.quoteid = 8888\nt.close()\n"},
                                     TToolOptions().WithStderr());
        EXPECT_TRUE(run.Started && run.Status == 0) << run.Output;
        return run.Started && run.Status == 0;
    }
    const TToolRun run = RunTool({"/usr/bin/perl", "-MXBase", "-e",
                                  "my $t = XBase->new(ignorememo => 1, name => '" + Table +
                                      "') or die XBase->errstr; $t->update_record_hash(1, 'QUOTEID' => 8888) or die "
                                      "$t->errstr; $t->close;"},
                                 TToolOptions().WithStderr());
    EXPECT_TRUE(run.Started && run.Status == 0) << run.Output;
    return run.Started && run.Status == 0;
}

// What LibreOffice's save does to a table's header: the production-index flag and the
// language byte cleared, its own year byte.
void SavedBySpreadsheet(const std::string& Table) {
    WriteAt(Table, 28, std::string(2, '\0'));
    WriteAt(Table, 1, std::string(1, static_cast<char>(26)));
}

}  // namespace

// python3-dbf or Perl XBase changes a quote's id, on a folder last written today or on an
// earlier day: a read-only session refuses with the index and the remedy and writes
// nothing; the repair export rebuilds the index; the quote then loads under its new id up
// to its detail rows, which the load says are keyed to the old id.
TEST_F(DremmetDamage, QuoteIdChangedByAnotherProgram) {
    for (const bool perl : {false, true})
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(perl ? "Perl XBase" : "python3-dbf") + (earlier ? ", earlier day" : ", today"));
            Fresh();
            SaveSixQuotes();
            P.CleanupQDB(Fx->QuotePath(), 0);
            if (earlier) LastWrittenEarlier(Q("Quote.DBF"), Q("Quote.MDX"));
            if (!ChangeQuoteIdOutside(Q("Quote.DBF"), perl)) continue;
            const std::string index = ReadFile(Q("Quote.MDX"));
            fs::remove(KVRateFolder() + "logs/Dremmet.log");
            std::string boxes;
            EXPECT_TRUE(Bounded(
                [&] {
                    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
                    P.qdbOpenReadOnly();
                    std::unique_ptr<TkvyQDBQuoteData> q(P.qdbLoadQuote(8888));
                    P.CleanupQDB(Fx->QuotePath(), 0);
                    return q == nullptr;
                },
                &boxes))
                << boxes;
            EXPECT_NE(boxes.find(Q("Quote.MDX")), std::string::npos) << boxes;
            EXPECT_NE(boxes.find("Database Maintenance"), std::string::npos) << boxes;
            EXPECT_EQ(boxes.find("Quote not found"), std::string::npos) << boxes;
            EXPECT_EQ(ReadFile(Q("Quote.MDX")), index) << "a read-only session wrote the index";

            EXPECT_TRUE(Bounded(
                [&] {
                    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
                    P.qdbFixTableCorruption(Lines({rtHomeowners, rtPersonalAuto}).ToArgument());
                    P.qdbOpen();
                    std::unique_ptr<TkvyQDBQuoteData> gone(P.qdbLoadQuote(2));
                    std::unique_ptr<TkvyQDBQuoteData> moved(P.qdbLoadQuote(8888));
                    std::unique_ptr<TkvyQDBQuoteData> other(P.qdbLoadQuote(3));
                    P.CleanupQDB(Fx->QuotePath(), 0);
                    return !gone && !moved && other;
                },
                &boxes))
                << boxes;
            EXPECT_NE(LogText().find("1 index that did not match its table rebuilt"), std::string::npos) << LogText();
            EXPECT_NE(boxes.find("Quote not found in database on load."), std::string::npos) << boxes;
            EXPECT_NE(boxes.find("still keyed to the old id"), std::string::npos) << boxes;
        }
}

// The same for an umbrella quote: after the repair the quote row carries the new id while
// its umbrella rows still carry the old one, and the load says so and how to undo it.
TEST_F(DremmetDamage, UmbrellaQuoteIdChangedByAnotherProgram) {
    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
    P.qdbOpen();
    for (const char* last : {"Lee", "Oak"}) {
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(rtPLUmbrella);
        q->QuoteInformation().SetState("NH");
        q->FUmbrellaTerritory = 77;
        auto plan = std::make_unique<TkvyQDBUmbrellaRecordItem>();
        plan->FItemType = 1;
        plan->FPlanID = 1;
        q->AddUmbrellaPlanItem(std::move(plan));
        q->Client().SetLastName(last);
        P.qdbSaveQuote(q.get());
    }
    P.CleanupQDB(Fx->QuotePath(), 0);
    ASSERT_TRUE(ChangeQuoteIdOutside(Q("Quote.DBF"), false));  // quote 2 becomes 8888
    std::string boxes;
    EXPECT_TRUE(Bounded(
        [&] {
            P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
            P.qdbFixTableCorruption(Lines({rtPLUmbrella}).ToArgument());
            P.qdbOpen();
            std::unique_ptr<TkvyQDBQuoteData> moved(P.qdbLoadQuote(8888));
            std::unique_ptr<TkvyQDBQuoteData> other(P.qdbLoadQuote(1));
            P.CleanupQDB(Fx->QuotePath(), 0);
            return !moved && other && other->FUmbrellaTerritory == 77;
        },
        &boxes))
        << boxes;
    EXPECT_NE(boxes.find("Umbrella quote not found"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("UmbStore.dbf carries quote id 8888"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("still keyed to the old id"), std::string::npos) << boxes;
}

// An index that still lacks a tag the catalog names after the repair (here its QUOTEID
// entry renamed): the repair export fails with the table, the tag, the index and the
// remedy, and logs no repair done.
TEST_F(DremmetDamage, RepairThatLeavesATagMissingFails) {
    SaveSixQuotes();
    P.CleanupQDB(Fx->QuotePath(), 0);
    const TToolRun run = EditQuoteIndex(
        "    if b[548 + 32 * i:556 + 32 * i] == b'QUOTEID\\0':\n"
        "        b[548 + 32 * i:556 + 32 * i] = b'QUOTEXX\\0'\n"
        "        hits += 1\n");
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
    ASSERT_NE(run.Output.find("hits 1"), std::string::npos) << run.Output;
    fs::remove(KVRateFolder() + "logs/Dremmet.log");
    std::string boxes;
    EXPECT_TRUE(Bounded(
        [&] {
            P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
            P.qdbFixTableCorruption(Lines({rtHomeowners, rtPersonalAuto}).ToArgument());
            P.CleanupQDB(Fx->QuotePath(), 0);
            return true;
        },
        &boxes))
        << boxes;
    EXPECT_NE(boxes.find("The table " + Q("Quote.DBF") + " lacks the tags \"QUOTEID\" in its index " + Q("Quote.MDX")),
              std::string::npos)
        << boxes;
    EXPECT_NE(boxes.find("Database Maintenance"), std::string::npos) << boxes;
    EXPECT_EQ(LogText().find("Tables repaired"), std::string::npos) << LogText();
}

// LibreOffice's save of the quote and client tables: the indexes beside them are attached
// again and every quote loads, read-only without a write and read-write with the mark
// written back; the repair export leaves the tables usable.
TEST_F(DremmetDamage, TablesSavedBySpreadsheet) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier day" : "today");
        Fresh();
        SaveSixQuotes();
        P.CleanupQDB(Fx->QuotePath(), 0);
        if (earlier) LastWrittenEarlier(Q("Quote.DBF"), Q("Quote.MDX"));
        SavedBySpreadsheet(Q("Quote.DBF"));
        SavedBySpreadsheet(Q("Client.DBF"));
        const std::string table = ReadFile(Q("Quote.DBF"));
        std::string boxes;
        for (const bool readOnly : {true, false}) {
            EXPECT_TRUE(Bounded(
                [&] {
                    P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
                    if (readOnly)
                        P.qdbOpenReadOnly();
                    else
                        P.qdbFixTableCorruption(Lines({rtHomeowners, rtPersonalAuto}).ToArgument());
                    std::vector<int> loaded;
                    const bool listsOk = EveryQuoteLoads(&loaded);
                    P.CleanupQDB(Fx->QuotePath(), 0);
                    return listsOk && loaded.size() == 6;
                },
                &boxes))
                << boxes;
            EXPECT_EQ(boxes.find("Error"), std::string::npos) << boxes;
            if (readOnly) {
                EXPECT_EQ(ReadFile(Q("Quote.DBF")), table) << "a read-only session wrote the table";
            }
        }
        EXPECT_EQ(ReadFile(Q("Quote.DBF"))[28], 1);
        EXPECT_EQ(ReadFile(Q("Client.DBF"))[28], 1);
    }
}

// The client table with notes saved by a spreadsheet: a session loads every quote and is
// told once which table lost its notes to which file; a quote saved with a changed note is
// refused in the same words, and neither notes file is written.
TEST_F(DremmetDamage, ClientNotesLeftBehindByASpreadsheet) {
    SaveSixQuotes();
    P.CleanupQDB(Fx->QuotePath(), 0);
    SaveAsSpreadsheetDoes(Q("Client.DBF"));
    const std::string oldNotes = ReadFile(Q("Client.DBT")), newNotes = ReadFile(Q("Client.dbt"));
    std::string boxes;
    EXPECT_TRUE(Bounded(
        [&] {
            P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
            std::vector<int> loaded;
            const bool listsOk = EveryQuoteLoads(&loaded);
            P.qdbOpen();
            std::unique_ptr<TkvyQDBQuoteData> q(P.qdbLoadQuote(1));
            if (!q) return false;
            q->Client().SetNotes("A new note");
            P.qdbSaveQuote(q.get());
            P.qdbClose();
            P.CleanupQDB(Fx->QuotePath(), 0);
            return listsOk && loaded.size() == 6;
        },
        &boxes))
        << boxes;
    // One box at the open, one for the refused save; none for anything left of it.
    EXPECT_EQ(Count(boxes, "Dremmet.DLL Error"), 2u) << boxes;
    EXPECT_EQ(Count(boxes, "lost its notes when another program saved it"), 2u) << boxes;
    EXPECT_NE(boxes.find("Client.dbt"), std::string::npos) << boxes;
    EXPECT_EQ(ReadFile(Q("Client.DBT")), oldNotes);
    EXPECT_EQ(ReadFile(Q("Client.dbt")), newNotes);
}

// Quote 7 appended by python3-dbf (which leaves the index alone) while a session is open on
// the quote table: the session's next walk (in record order) sees it, and its find of quote 7
// finds it where the session may rebuild the index, and otherwise says once that the index
// does not match the table and what to run, as a fresh open does. Never "no such quote"
// without a word.
TEST_F(DremmetDamage, QuoteAppendedByAnotherProgramDuringASession) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only session" : "read-write session");
        Fresh();
        SaveSixQuotes();
        P.CleanupQDB(Fx->QuotePath(), 0);
        std::string boxes;
        int walked = -1;
        bool found = false;
        const bool ended = Bounded(
            [&] {
                P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
                readOnly ? P.qdbOpenReadOnly() : P.qdbOpen();
                auto walk = [&] {
                    int n = 0;
                    for (P.qdbFirst(); !P.qdbEOF() && n < 20; P.qdbNext()) ++n;
                    return n;
                };
                if (walk() != 6) return false;
                const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                              "import dbf\nt = dbf.Table('" + Q("Quote.DBF") +
                                                  "')\nt.open(dbf.READ_WRITE)\nt.append({'quoteid': 7})\nt.close()\n"},
                                             TToolOptions().WithStderr());
                if (!run.Started || run.Status != 0) return false;
                walked = walk();
                found = P.qdbFindQuote(7);
                std::fprintf(stderr, "walked %d found %d\n", walked, found ? 1 : 0);
                P.CleanupQDB(Fx->QuotePath(), 0);
                return true;
            },
            &boxes);
        EXPECT_TRUE(ended) << boxes;
        if (readOnly) {
            EXPECT_NE(boxes.find("walked 7 found 0"), std::string::npos) << boxes;
            EXPECT_EQ(Count(boxes, "Dremmet.DLL Error"), 1u) << boxes;
            EXPECT_NE(boxes.find("does not match the table: another program changed the table without its index"),
                      std::string::npos)
                << boxes;
            EXPECT_NE(boxes.find("Database Maintenance"), std::string::npos) << boxes;
        } else {
            EXPECT_NE(boxes.find("walked 7 found 1"), std::string::npos) << boxes;
            EXPECT_EQ(boxes.find("Error"), std::string::npos) << boxes;
        }
    }
}

// A damaged Quote.MDX that lost a quote's entries: the load says that the index does not
// match the table and what to run, not that the quote is missing.
TEST_F(DremmetDamage, DamagedIndexIsNamedInTheLoadMessage) {
    SaveSixQuotes();
    P.CleanupQDB(Fx->QuotePath(), 0);
    // The QUOTEID entry of record 3 now names a row past the table's end.
    const TToolRun run = EditQuoteIndex(
        "    if b[548 + 32 * i:555 + 32 * i] != b'QUOTEID': continue\n"
        "    th = struct.unpack_from('<I', b, 544 + 32 * i)[0] * 512\n"
        "    root = struct.unpack_from('<I', b, th)[0] * 512\n"
        "    size = struct.unpack_from('<H', b, th + 18)[0]\n"
        "    for k in range(struct.unpack_from('<I', b, root)[0]):\n"
        "        if struct.unpack_from('<I', b, root + 8 + k * size)[0] == 3:\n"
        "            struct.pack_into('<I', b, root + 8 + k * size, 99)\n"
        "            hits += 1\n");
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
    ASSERT_NE(run.Output.find("hits 1"), std::string::npos) << run.Output;
    std::string boxes;
    EXPECT_TRUE(Bounded(
        [&] {
            P.InitQDB(Fx->DataPath(), Fx->QuotePath(), 1);
            P.qdbOpen();
            std::unique_ptr<TkvyQDBQuoteData> q(P.qdbLoadQuote(3));
            P.CleanupQDB(Fx->QuotePath(), 0);
            return q == nullptr;
        },
        &boxes))
        << boxes;
    EXPECT_NE(boxes.find("the index " + Q("Quote.MDX") + " does not match the table"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Database Maintenance"), std::string::npos) << boxes;
}
