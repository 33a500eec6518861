// A host that loads libDremmet.so and damages or misuses a saved-quote folder the way a
// user's machine does: truncated tables, lost index and memo files, a folder it may only
// read, a missing line table. Each case must end with the folder usable again through the
// exports, every failure shown in a box, and nothing that loops. The risky steps run in a
// child process under an alarm, so a loop fails the case instead of hanging the suite.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/DynLib.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"

namespace fs = std::filesystem;

namespace {

std::string BinDir() {
    const char* dir = std::getenv("TESS_BIN_DIR");
    return dir ? dir : ".";
}

TRateBookSet Lines(std::initializer_list<int> Codes) {
    TRateBookSet set;
    for (int c : Codes) set.Include(c);
    return set;
}

std::vector<std::string> LiveRows(const std::string& File, const std::vector<std::string>& Fields) {
    std::vector<std::string> live;
    for (const std::string& row : DbfRows(File, Fields))
        if (row.rfind("L|", 0) == 0) live.push_back(row.substr(2));
    return live;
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
    return q;
}

class DremmetDamage : public ::testing::Test {
protected:
    void SetUp() override {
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
        std::string text;
        char buf[1024];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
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
}
