// Save records are read back from a folder colleagues can write, and folders are copied and
// moved with them: a record plays only on plain files of its own folder, only while they stand
// as its save left them, and a save over two folders is whole or absent in both, whichever
// folder is opened first.
#include "engine/FileIo.h"
#include "engine/SaveRecord.h"
#include "engine/WriteTxn.h"
#include "engine/tests/EngineTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace rec = engine::saverecord;
using enginetest::readFile;
using enginetest::TempDir;
using enginetest::writeFile;

struct TRecovery {
    bool Ok = false;
    bool Played = false;
    std::string Log, Notice, Why;
};

TRecovery Recover(const std::string& Folder) {
    TRecovery r;
    engine::TxnFailure why;
    r.Ok = engine::recoverFolder(Folder, &r.Played, &r.Log, &why, {}, &r.Notice);
    r.Why = why.step;
    return r;
}

std::string JournalIn(const std::string& Folder) { return Folder + "/" + engine::kTxnJournalName; }

// The records set aside in Folder (never to be played).
std::vector<std::string> SetAside(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder))
        if (e.path().extension() == ".notplayed") names.push_back(e.path().filename().string());
    return names;
}

// A record that would write "PWNED" over the start of Name and cut it to five bytes.
rec::Record Harmful(const std::string& Name) {
    rec::Record r;
    r.txid = 42;
    rec::File f;
    f.name = Name;
    f.origSize = 5;
    f.newSize = 5;
    f.before.emplace_back(0, "PWNED");
    r.files.push_back(f);
    return r;
}

// Records a colleague could plant: each is refused as a whole, named to the user, set aside,
// and touches nothing, inside the folder or out.
TEST(SaveRecordPlanted, IsNeverPlayedAndIsSetAsideWithAWarning) {
    TempDir home;  // stands for another account's home
    const std::string canary = home.file("profile");
    const std::string canaryText = "export PATH=/usr/bin\n";
    struct TCase {
        const char* What;
        std::function<std::string(const TempDir&)> Bytes;
    };
    const std::vector<TCase> cases{
        {"a whole path", [&](const TempDir&) { return rec::seal(Harmful(canary)); }},
        {"a path climbing out",
         [&](const TempDir&) {
             return rec::seal(Harmful("../" + fs::path(home.path()).filename().string() + "/profile"));
         }},
        {"a file in a subfolder", [](const TempDir&) { return rec::seal(Harmful("sub/inner.dbf")); }},
        {"the folder's parent", [](const TempDir&) { return rec::seal(Harmful("..")); }},
        {"a link to a file elsewhere",
         [&](const TempDir& d) {
             fs::create_symlink(canary, d.file("Quote.dbf"));
             return rec::seal(Harmful("Quote.dbf"));
         }},
        {"a far offset",
         [](const TempDir&) {
             rec::Record r = Harmful("Quote.dbf");
             r.files[0].origSize = r.files[0].newSize = std::uint64_t{1} << 62;
             r.files[0].before[0].first = (std::uint64_t{1} << 62) - 5;
             return rec::seal(r);
         }},
        {"a body larger than any save",
         [](const TempDir&) {
             std::string head(32, '\0');
             std::memcpy(head.data(), "TESSTXN2", 8);
             const std::uint64_t len = rec::kMaxBody + 1;
             std::memcpy(head.data() + 8, &len, 8);
             return head;
         }},
        {"an earlier version's record", [](const TempDir&) { return std::string("TESSTXN1") + std::string(40, '\0'); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        writeFile(canary, canaryText);
        fs::create_directories(dir.file("sub"));
        writeFile(dir.file("sub/inner.dbf"), "inner rows");
        writeFile(JournalIn(dir.path()), c.Bytes(dir));
        if (!fs::is_symlink(dir.file("Quote.dbf"))) writeFile(dir.file("Quote.dbf"), "quote rows");
        const TRecovery r = Recover(dir.path());
        ASSERT_TRUE(r.Ok) << r.Why;
        EXPECT_FALSE(r.Played);
        EXPECT_NE(r.Notice.find("QuoteSave.jnl"), std::string::npos) << r.Notice;
        EXPECT_NE(r.Notice.find("Database Maintenance"), std::string::npos) << r.Notice;
        EXPECT_EQ(readFile(canary), canaryText);
        EXPECT_EQ(readFile(dir.file("sub/inner.dbf")), "inner rows");
        if (!fs::is_symlink(dir.file("Quote.dbf"))) {
            EXPECT_EQ(readFile(dir.file("Quote.dbf")), "quote rows");
        }
        EXPECT_FALSE(fs::exists(JournalIn(dir.path())));
        EXPECT_EQ(SetAside(dir.path()).size(), 1u);
        EXPECT_FALSE(engine::recordPending(dir.path()));
    }
}

// Two folders as an agency with a line in a folder of its own: Q (the quotes) and Q/Line.
class TwoFolderSave : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setSyncEnabled(false);
        fs::create_directories(line());
        Put(quote() + "/Quote.dbf", BeforeQuote());
        Put(line() + "/Vehicle.dbf", BeforeLine());
    }
    void TearDown() override {
        engine::WriteTxn::abort();
        engine::writeHook() = nullptr;
        engine::setSyncEnabled(true);
    }

    std::string quote() const { return root.file("Q"); }
    std::string line() const { return root.file("Q/Line"); }
    static std::string BeforeQuote() { return std::string(3000, 'q'); }
    static std::string BeforeLine() { return std::string(2000, 'v'); }
    static void Put(const std::string& Path, const std::string& Bytes) {
        std::filesystem::remove(Path);
        writeFile(Path, Bytes);
    }

    // One save: the quote table's header and a row rewritten and its row after the first ones
    // written (appended the first time), the line's table's two rows after its first ones
    // written and its header rewritten. Tag makes each save's bytes its own.
    static bool Save(const std::string& Quote, char Tag) {
        if (!engine::WriteTxn::begin(Quote)) return false;
        engine::FileHandle q(::open((Quote + "/Quote.dbf").c_str(), O_RDWR | O_CLOEXEC));
        engine::FileHandle v(::open((Quote + "/Line/Vehicle.dbf").c_str(), O_RDWR | O_CLOEXEC));
        const std::string head(32, Tag), row(500, Tag);
        if (!q.isOpen() || !v.isOpen()) return false;
        const bool ok = engine::pwriteAll(q.get(), head.data(), head.size(), 0) &&
                        engine::pwriteAll(q.get(), row.data(), row.size(), 1000) &&
                        engine::pwriteAll(q.get(), row.data(), row.size(), BeforeQuote().size()) &&
                        engine::pwriteAll(v.get(), row.data(), row.size(), 2000) &&
                        engine::pwriteAll(v.get(), row.data(), row.size(), 2500) &&
                        engine::pwriteAll(v.get(), head.data(), head.size(), 0);
        if (!ok) return false;
        return engine::WriteTxn::commit();
    }
    static std::string AfterQuote(char Tag) {
        std::string s = BeforeQuote();
        s.replace(0, 32, 32, Tag);
        s.replace(1000, 500, 500, Tag);
        return s + std::string(500, Tag);
    }
    static std::string AfterLine(char Tag) {
        std::string s = BeforeLine() + std::string(1000, Tag);
        s.replace(0, 32, 32, Tag);
        return s;
    }

    // The save run in a child killed just before its KillAt-th write (0: never); its writes.
    long SaveKilledAt(long KillAt, const std::string& Quote) {
        const enginetest::TWriteKilledRun run = enginetest::RunKilledAtWrite(KillAt, [&](const auto& arm) {
            arm();
            return Save(Quote, 'N') ? 0 : 4;
        });
        EXPECT_EQ(run.Killed, KillAt > 0);
        return run.Writes;
    }

    void Reset() {
        Put(quote() + "/Quote.dbf", BeforeQuote());
        Put(line() + "/Vehicle.dbf", BeforeLine());
        fs::remove(JournalIn(quote()));
        fs::remove(JournalIn(line()));
    }

    TempDir root;
};

// Killed before any write of the commit: the two records, the files, the clearing of the quote
// folder's record (the commit point) or the line's. Whichever folder is opened first, both are
// then as before the save, or both as after it, and a reader of the line's folder alone never
// sees rows its quote folder's playback then takes away.
TEST_F(TwoFolderSave, AKillAnywhereLeavesBothFoldersBeforeOrBothAfter) {
    const long total = SaveKilledAt(0, quote());
    ASSERT_EQ(readFile(quote() + "/Quote.dbf"), AfterQuote('N'));
    ASSERT_EQ(readFile(line() + "/Vehicle.dbf"), AfterLine('N'));
    ASSERT_GT(total, 8);
    for (bool lineFirst : {false, true}) {
        for (long k = 1; k <= total; ++k) {
            SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(total) +
                         (lineFirst ? ", the line's folder opened first" : ""));
            Reset();
            SaveKilledAt(k, quote());
            // Only the clearing of the line's record comes after the commit point.
            const bool done = k == total;
            if (lineFirst) {
                const TRecovery r = Recover(line());
                ASSERT_TRUE(r.Ok) << r.Why;
                EXPECT_EQ(readFile(line() + "/Vehicle.dbf"), done ? AfterLine('N') : BeforeLine()) << r.Log;
            }
            for (const std::string& folder : {quote(), line()}) {
                const TRecovery r = Recover(folder);
                ASSERT_TRUE(r.Ok) << r.Why;
                EXPECT_TRUE(r.Notice.empty()) << r.Notice;
            }
            EXPECT_EQ(readFile(quote() + "/Quote.dbf"), done ? AfterQuote('N') : BeforeQuote());
            EXPECT_EQ(readFile(line() + "/Vehicle.dbf"), done ? AfterLine('N') : BeforeLine());
            EXPECT_FALSE(engine::recordPending(quote()));
            EXPECT_FALSE(engine::recordPending(line()));
        }
    }
}

// An agency copied (as cp -a, a backup) and then moved while a save was cut short: the copy plays
// its records on its own files, after the original was put right and saved again, and the
// original keeps that later save.
TEST_F(TwoFolderSave, ACopiedAndMovedAgencyPlaysItsRecordsOnItsOwnFiles) {
    const long total = SaveKilledAt(0, quote());
    Reset();
    SaveKilledAt(total - 1, quote());  // both records sealed, every change written
    ASSERT_TRUE(engine::recordPending(quote()));
    TempDir elsewhere;
    fs::copy(quote(), elsewhere.file("Copy"), fs::copy_options::recursive);
    fs::rename(elsewhere.file("Copy"), elsewhere.file("Moved"));
    // The original is opened, put right and saved again.
    ASSERT_TRUE(Recover(quote()).Played);
    ASSERT_TRUE(Save(quote(), 'L'));
    const TRecovery r = Recover(elsewhere.file("Moved"));
    ASSERT_TRUE(r.Ok) << r.Why;
    EXPECT_TRUE(r.Played) << r.Log << r.Notice;
    EXPECT_EQ(readFile(elsewhere.file("Moved/Quote.dbf")), BeforeQuote());
    EXPECT_EQ(readFile(elsewhere.file("Moved/Line/Vehicle.dbf")), BeforeLine());
    EXPECT_EQ(readFile(quote() + "/Quote.dbf"), AfterQuote('L'));
    EXPECT_EQ(readFile(line() + "/Vehicle.dbf"), AfterLine('L'));
}

// A record of an earlier save put back after later saves (from a backup, by hand) no longer
// matches the files: it is set aside with a warning and the later saves stay.
TEST_F(TwoFolderSave, AStaleRecordPutBackIsSetAsideAndLaterSavesStay) {
    const long total = SaveKilledAt(0, quote());
    Reset();
    SaveKilledAt(total - 1, quote());
    const std::string quoteRecord = readFile(JournalIn(quote()));
    const std::string lineRecord = readFile(JournalIn(line()));
    ASSERT_TRUE(Recover(quote()).Played);
    ASSERT_TRUE(Save(quote(), 'A'));
    ASSERT_TRUE(Save(quote(), 'B'));
    writeFile(JournalIn(quote()), quoteRecord);
    writeFile(JournalIn(line()), lineRecord);
    for (const std::string& folder : {line(), quote()}) {
        const TRecovery r = Recover(folder);
        ASSERT_TRUE(r.Ok) << r.Why;
        EXPECT_FALSE(r.Played) << r.Log;
    }
    EXPECT_EQ(readFile(quote() + "/Quote.dbf"), AfterQuote('B'));
    EXPECT_EQ(readFile(line() + "/Vehicle.dbf"), AfterLine('B'));
    EXPECT_FALSE(engine::recordPending(quote()));
    EXPECT_FALSE(engine::recordPending(line()));
    EXPECT_FALSE(SetAside(quote()).empty());
}

// A commit never writes over a record that waits to be played back in one of its folders.
TEST_F(TwoFolderSave, ACommitRefusesToWriteOverAWaitingRecord) {
    const long total = SaveKilledAt(0, quote());
    Reset();
    SaveKilledAt(total - 1, quote());
    const std::string lineRecord = readFile(JournalIn(line()));
    ASSERT_TRUE(Recover(quote()).Played);
    writeFile(JournalIn(line()), lineRecord);  // as if another quote folder's save were cut short
    ASSERT_TRUE(engine::WriteTxn::begin(quote()));
    engine::FileHandle v(::open((line() + "/Vehicle.dbf").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(engine::pwriteAll(v.get(), "x", 1, 0));
    engine::TxnFailure why;
    EXPECT_FALSE(engine::WriteTxn::commit(&why));
    EXPECT_EQ(why.error, EBUSY) << why.step;
    EXPECT_EQ(readFile(JournalIn(line())), lineRecord);
    EXPECT_EQ(readFile(line() + "/Vehicle.dbf"), BeforeLine());
}

}  // namespace
