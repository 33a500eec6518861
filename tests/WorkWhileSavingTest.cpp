// Backups and restores while another program works: a saver that keeps its tables open
// through libDremmet.so runs in a child process beside the backup or restore of this one.
// Archives are read back with 7z and every table with python3-dbfread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/HollimerU.h"
#include "backup/TSMaint_DefsU.h"
#include "backup/kvyPasswords.h"
#include "platform/DynLib.h"
#include "platform/MessageService.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/BinDir.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "saver-pw";

std::unique_ptr<TkvyQDBQuoteData> HomeQuote(const std::string& Stem, int N) {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtHomeowners);
    q->QuoteInformation().SetState("NH");
    q->Client().SetClientID(0);
    q->Client().SetLastName(Stem + std::to_string(N));
    for (int p = 1; p <= 2; ++p) {
        auto plan = std::make_unique<TkvyQDBHomePlanItem>();
        plan->FPlanID = 100 + p;
        q->AddPlanItem(std::move(plan));
        auto end = std::make_unique<TkvyQDBHomeEndItem>();
        end->FPlanID = 100 + p;
        end->FEndID = 10;
        q->AddEndItem(std::move(end));
    }
    return q;
}

// A program that keeps the saved-quote tables open and saves. It answers 'R' once its tables
// are open; then, for each command byte: 'L' saves in a loop until the next byte arrives,
// 'G' saves one quote, 'S' ends it. After each save command it answers the number of quotes
// saved (int32), or -1 at the first save that failed. Its clients are named Stem + 0, 1, ...
class TSaver {
public:
    explicit TSaver(const TQuoteFixture& Fx, const std::string& Stem = "Saver") {
        int ctl[2], out[2];
        if (::pipe(ctl) != 0 || ::pipe(out) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(ctl[1]);
            ::close(out[0]);
            ::_exit(Run(Fx, Stem, ctl[0], out[1]));
        }
        ::close(ctl[0]);
        ::close(out[1]);
        FCtl = ctl[1];
        FOut = out[0];
    }
    ~TSaver() {
        Send('S');
        if (FPid > 0) ::waitpid(FPid, nullptr, 0);
        if (FCtl >= 0) ::close(FCtl);
        if (FOut >= 0) ::close(FOut);
    }
    TSaver(const TSaver&) = delete;
    TSaver& operator=(const TSaver&) = delete;

    bool Ready() {
        char c = 0;
        return ReadAll(&c, 1) && c == 'R';
    }
    void Send(char C) {
        if (FCtl >= 0) (void)!::write(FCtl, &C, 1);
    }
    int32_t Answer() {
        int32_t n = -2;
        return ReadAll(&n, sizeof n) ? n : -2;
    }

private:
    bool ReadAll(void* Buffer, size_t Size) {
        auto* p = static_cast<char*>(Buffer);
        while (Size > 0) {
            pollfd pf{FOut, POLLIN, 0};
            if (::poll(&pf, 1, 60000) <= 0) return false;
            const ssize_t n = ::read(FOut, p, Size);
            if (n <= 0) return false;
            p += n;
            Size -= static_cast<size_t>(n);
        }
        return true;
    }

    static int Run(const TQuoteFixture& Fx, const std::string& Stem, int Ctl, int Out) {
        TDynLib lib;
        TDremmetProcs P;
        std::string missing;
        if (!lib.Load(kDremmetLibraryFile, BinDir()) || !lib.Bind(DremmetBindings(P), &missing)) return 2;
        P.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
        P.qdbOpen();
        (void)!::write(Out, "R", 1);
        int32_t saved = 0;
        bool failed = false;
        auto saveOne = [&] {
            auto q = HomeQuote(Stem, saved);
            P.qdbSaveQuote(q.get());
            if (q->QuoteInformation().QuoteID() > 0)
                ++saved;
            else
                failed = true;
        };
        for (char c = 0; ::read(Ctl, &c, 1) == 1 && c != 'S';) {
            if (c == 'G') saveOne();
            if (c == 'L') {
                const int flags = ::fcntl(Ctl, F_GETFL);
                ::fcntl(Ctl, F_SETFL, flags | O_NONBLOCK);
                char next = 0;
                while (!failed && ::read(Ctl, &next, 1) != 1) saveOne();
                ::fcntl(Ctl, F_SETFL, flags);
                if (next == 'S') break;
            }
            const int32_t answer = failed ? -1 : saved;
            (void)!::write(Out, &answer, sizeof answer);
        }
        P.qdbClose();
        P.CleanupQDB(Fx.QuotePath(), 0);
        return 0;
    }

    pid_t FPid = -1;
    int FCtl = -1, FOut = -1;
};

// What python3-dbfread finds wrong in a quote folder: a table whose header counts more rows
// than the file holds, a quote without its client, its home row or its endorsements.
// Answers the problems (empty when whole) and, in *Quotes, the number of live quotes.
std::string FolderProblems(const std::string& Folder, int* Quotes) {
    const char* script = R"PY(
import sys, os, struct, dbfread
folder = sys.argv[1]
problems = []
for name in sorted(os.listdir(folder)):
    if not name.lower().endswith('.dbf'):
        continue
    path = os.path.join(folder, name)
    with open(path, 'rb') as f:
        head = f.read(12)
    count, header, length = struct.unpack('<I', head[4:8])[0], struct.unpack('<H', head[8:10])[0], struct.unpack('<H', head[10:12])[0]
    size = os.path.getsize(path)
    if length and size < header + count * length:
        problems.append('%s: header says %d rows, file holds %d' % (name, count, (size - header) // length))
def table(name):
    for n in os.listdir(folder):
        if n.lower() == name.lower():
            return dbfread.DBF(os.path.join(folder, n), load=True, ignore_missing_memofile=True, lowernames=True)
    raise SystemExit('missing ' + name)
clients = set(r['clientid'] for r in table('Client.DBF').records)
homes = set(r['quoteid'] for r in table('HomeGen.DBF').records)
ends = {}
for r in table('CUSTHOEN.DBF').records:
    ends[r['cust_num']] = ends.get(r['cust_num'], 0) + 1
quotes = table('Quote.DBF').records
# every quote was saved with the same lines, so each has as many endorsement rows as the first
expected = ends.get(quotes[0]['quoteid'], 0) if quotes else 0
if quotes and expected == 0: problems.append('quote %d without endorsements' % quotes[0]['quoteid'])
for q in quotes:
    if q['custid'] not in clients: problems.append('quote %d without its client' % q['quoteid'])
    if q['quoteid'] not in homes: problems.append('quote %d without its home row' % q['quoteid'])
    if ends.get(q['quoteid'], 0) != expected: problems.append('quote %d with %d endorsements' % (q['quoteid'], ends.get(q['quoteid'], 0)))
print(len(quotes))
if problems: print('\n'.join(problems))
)PY";
    const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, Folder});
    if (!run.Ok()) return "dbfread failed: " + run.Output;
    const size_t eol = run.Output.find('\n');
    *Quotes = std::stoi(run.Output.substr(0, eol));
    return run.Output.substr(eol + 1);
}

// The last names of the clients of the live quotes of a quote folder, sorted, comma-joined, as
// python3-dbfread reads them.
std::string QuoteClients(const std::string& Folder) {
    const char* script = R"PY(
import sys, os, dbfread
folder = sys.argv[1]
def table(name):
    for n in os.listdir(folder):
        if n.lower() == name.lower():
            return dbfread.DBF(os.path.join(folder, n), load=True, ignore_missing_memofile=True, lowernames=True)
    raise SystemExit('missing ' + name)
names = dict((r['clientid'], r['last'].strip()) for r in table('Client.DBF').records)
print(','.join(sorted(names.get(q['custid'], '?') for q in table('Quote.DBF').records)))
)PY";
    const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, Folder});
    if (!run.Ok()) return "dbfread failed: " + run.Output;
    return run.Output.substr(0, run.Output.find('\n'));
}

// Extracts the archive with 7z into a new folder; answers the folder ("" when 7z failed).
std::string Extract(const std::string& Archive, const std::string& Into) {
    fs::remove_all(Into);
    const TToolRun run = RunTool({"7z", "x", "-y", std::string("-p") + kPassword, "-o" + Into, Archive});
    return run.Ok() ? Into + "/" : "";
}

class WorkWhileSaving : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Messages);
        SetWorkWindowFactory([](bool) { return std::make_unique<TInlineWorkWindow>(); });
        WriteArchivePasswords(Fx.DataPath(), kQuotesBackupGroup, {kPassword});
    }
    void TearDown() override {
        SetWorkWindowFactory({});
        SetMessageService(nullptr);
    }
    std::string Folder(const std::string& Name) {
        const std::string path = Fx.DataPath() + Name + "/";
        fs::create_directories(path);
        return path;
    }
    TRecordingMessageService Messages;
    TQuoteFixture Fx;
};

TEST_F(WorkWhileSaving, BackupsTakenDuringSavesHoldWholeQuotes) {
    TSaver saver(Fx);
    ASSERT_TRUE(saver.Ready());
    saver.Send('G');
    ASSERT_EQ(saver.Answer(), 1);
    saver.Send('L');  // saves without pause from now on
    std::vector<std::string> archives;
    for (int n = 0; n < 3; ++n) {
        const std::string target = Folder("backup" + std::to_string(n));
        ASSERT_EQ(HlBackup(Fx.QuotePath(), Fx.DataPath(), target), hlBackupOK);
        archives.push_back(target + GetDatedBackupName("qbk_"));
    }
    saver.Send('G');  // ends the loop
    const int32_t saved = saver.Answer();
    ASSERT_GT(saved, 1) << "every save must have worked";
    for (size_t n = 0; n < archives.size(); ++n) {
        const std::string folder = Extract(archives[n], Fx.DataPath() + "check" + std::to_string(n));
        ASSERT_FALSE(folder.empty()) << archives[n];
        int quotes = 0;
        EXPECT_EQ(FolderProblems(folder, &quotes), "") << archives[n];
        EXPECT_GE(quotes, 1);
        EXPECT_LE(quotes, saved);
    }
    int live = 0;
    EXPECT_EQ(FolderProblems(Fx.QuotePath(), &live), "");
    EXPECT_EQ(live, saved);
}

TEST_F(WorkWhileSaving, ARestoreWaitsForNoSaverAndSwallowsNoSave) {
    const std::string safety = Folder("safety");
    TSaver saver(Fx);
    ASSERT_TRUE(saver.Ready());
    saver.Send('G');
    ASSERT_EQ(saver.Answer(), 1);
    const std::string archiveFolder = Folder("archive");
    ASSERT_EQ(HlBackup(Fx.QuotePath(), Fx.DataPath(), archiveFolder), hlBackupOK);
    // The saver keeps its tables open: the restore refuses, says why, and changes nothing.
    EXPECT_EQ(HlRestore(archiveFolder + GetDatedBackupName("qbk_"), Fx.DataPath(), Fx.QuotePath(), safety, "u"),
              hlTablesOpen);
    ASSERT_FALSE(Messages.entries.empty());
    EXPECT_NE(Messages.entries.back().text.find("because they are in use"), std::string::npos)
        << Messages.entries.back().text;
    EXPECT_FALSE(fs::exists(Fx.DataPath() + "Quotes_old"));
    // Its next save lands in the live folder, beside the first.
    saver.Send('G');
    EXPECT_EQ(saver.Answer(), 2);
    int live = 0;
    EXPECT_EQ(FolderProblems(Fx.QuotePath(), &live), "");
    EXPECT_EQ(live, 2);
}

// Today's archive restored twice with a safety folder of its own, ten quotes saved before
// each restore: what each restore replaced stays, in a safety archive (read back by 7z) and
// in a folder beside the live one, both whole; nothing is overwritten by the second restore,
// which is answered Yes to any question.
TEST_F(WorkWhileSaving, TwoRestoresOfTodaysArchiveKeepWhatEachReplaced) {
    const std::string archiveFolder = Folder("archive");
    const std::string safety = Folder("safety");
    ASSERT_EQ(HlBackup(Fx.QuotePath(), Fx.DataPath(), archiveFolder), hlBackupOK);
    const std::string todays = archiveFolder + GetDatedBackupName("qbk_");
    std::string ten[2];
    for (int round = 0; round < 2; ++round) {
        const std::string stem = round == 0 ? "First" : "Second";
        {
            TSaver saver(Fx, stem);
            ASSERT_TRUE(saver.Ready());
            for (int n = 1; n <= 10; ++n) {
                saver.Send('G');
                ASSERT_EQ(saver.Answer(), n);
            }
        }
        for (int n = 0; n < 10; ++n) ten[round] += (n ? "," : "") + stem + std::to_string(n);
        ASSERT_EQ(QuoteClients(Fx.QuotePath()), ten[round]);
        Messages.answers = {true, true};
        ASSERT_EQ(HlRestore(todays, Fx.DataPath(), Fx.QuotePath(), safety, "u"), hlRestoreOK);
        EXPECT_EQ(QuoteClients(Fx.QuotePath()), "");
    }
    // Every safety archive and every kept folder, and the quotes each holds.
    std::vector<std::string> archived, kept;
    int n = 0;
    for (const auto& e : fs::directory_iterator(safety)) {
        const std::string folder = Extract(e.path().string(), Fx.DataPath() + "check" + std::to_string(n++));
        ASSERT_FALSE(folder.empty()) << e.path();
        int quotes = 0;
        EXPECT_EQ(FolderProblems(folder, &quotes), "") << e.path();
        archived.push_back(QuoteClients(folder));
    }
    for (const auto& e : fs::directory_iterator(Fx.DataPath()))
        if (e.path().filename().string().rfind("Quotes_old", 0) == 0) {
            int quotes = 0;
            EXPECT_EQ(FolderProblems(e.path().string(), &quotes), "") << e.path();
            kept.push_back(QuoteClients(e.path().string()));
        }
    std::sort(archived.begin(), archived.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(archived, (std::vector<std::string>{ten[0], ten[1]}));
    EXPECT_EQ(kept, (std::vector<std::string>{ten[0], ten[1]}));
    // The second restore said where the second ten are.
    ASSERT_FALSE(Messages.entries.empty());
    const std::string said = Messages.entries.back().text;
    EXPECT_NE(said.find("the folder " + Fx.DataPath() + "Quotes_old_2."), std::string::npos) << said;
    EXPECT_NE(said.find("the archive " + safety + "Safety_"), std::string::npos) << said;
}

}  // namespace
