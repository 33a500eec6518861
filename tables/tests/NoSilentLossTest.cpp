// Every table-layer call that writes reports a write the engine refused: a failing write
// (a file-size limit in a child process) and a unique-key clash each raise ECBDBError with
// the engine's code and the table's name, and the table then holds the old row or the new
// one, never a broken one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "engine/CodeBase.h"
#include "tables/tests/TablesTestUtil.h"

namespace {

using tablestest::TempDir;

struct Case {
    const char* Name;
    const char* LimitFile;  // the file whose size becomes the limit (nullptr: none)
    std::function<void(TCBTable&)> Change;
    std::function<void(TCBTable&)> Write;
    const char* Message;  // the start of the expected message
    int Code;
};

off_t FileSize(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Runs the case in a child (so the limit stays there); answers the message it raised, or
// a note when it raised nothing.
std::string RunCase(const TempDir& Dir, const Case& C) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string msg = "nothing raised";
        {
            auto db = TCBDatabase::Make();
            int32_t alias = 0;
            TCBTable* t = db->AddTable("People.dbf", Dir.path(), true, alias);
            t->SetSortOrder("NAMETAG");
            t->Seek("ANN");
            if (!t->LockRecord()) msg = "lock failed";
            C.Change(*t);
            if (C.LimitFile) {
                std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit lim {};
                lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(FileSize(Dir.file(C.LimitFile)));
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            try {
                C.Write(*t);
            } catch (const ECBDBError& e) {
                msg = e.what();
            }
            try {
                t->Close();
            } catch (const ECBDBError&) {
                // the refused row is still refused at the close: reported above already
            }
        }
        (void)!::write(fds[1], msg.data(), msg.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string msg;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) msg.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return msg;
}

class NoSilentLoss : public ::testing::Test {
protected:
    void SetUp() override {
        db = TCBDatabase::Make();
        t = tablestest::MakeTable(*db, dir.path(), "People.dbf",
                                  {{"Name", 'C', 20, 0}, {"Age", 'N', 3, 0}, {"Note", 'M', 10, 0}},
                                  {{"NAMETAG", "NAME", "", true}, {"AGETAG", "AGE"}});
        t->Open();
        for (auto [name, age] : {std::pair{"ANN", 30}, std::pair{"BOB", 40}}) {
            ASSERT_TRUE(t->AppendRecord());
            t->SetStringField(name, "Name");
            t->SetIntegerField(age, "Age");
            t->SetMemoField(std::string("memo of ") + name, "Note");
            t->Unlock();
        }
        t->Close();
    }

    // ANN's row is either as it was or as the case changed it, and both tags walk both rows.
    void ExpectAnnWhole(const std::string& Which) {
        SCOPED_TRACE(Which);
        t->Open();
        t->SetSortOrder("NAMETAG");
        ASSERT_TRUE(t->Seek("ANN"));
        const int age = t->GetIntegerField("Age");
        const std::string memo = t->GetMemoField("Note");
        EXPECT_TRUE((age == 30 && memo == "memo of ANN") || (age == 31 || memo == "changed memo of ANN"))
            << age << " " << memo;
        for (const char* tag : {"NAMETAG", "AGETAG"}) {
            t->SetSortOrder(tag);
            int rows = 0;
            for (t->First(); !t->Eof(); t->Next()) ++rows;
            EXPECT_EQ(rows, 2) << tag;
        }
        t->Close();
    }

    TempDir dir;
    std::unique_ptr<TCBDatabase> db;
    TCBTable* t = nullptr;
};

TEST_F(NoSilentLoss, EveryWritingCallRaisesWithTheCodeAndTheTableKeepsAWholeRow) {
    auto newMemo = [](TCBTable& T) { T.SetMemoField("changed memo of ANN", "Note"); };
    auto newAge = [](TCBTable& T) { T.SetIntegerField(31, "Age"); };
    auto clash = [](TCBTable& T) { T.SetStringField("BOB", "Name"); };
    auto none = [](TCBTable&) {};
    const std::vector<Case> cases = {
        // The memo file cannot grow: the row's memo is refused wherever the row is written.
        {"flush", "People.dbt", newMemo, [](TCBTable& T) { T.Flush(); }, "Flush failed", e4write},
        {"next", "People.dbt", newMemo, [](TCBTable& T) { T.Next(); }, "Next failed", e4write},
        {"first", "People.dbt", newMemo, [](TCBTable& T) { T.First(); }, "First failed", e4write},
        {"seek", "People.dbt", newMemo, [](TCBTable& T) { T.Seek("BOB"); }, "Seek failed", e4write},
        {"go to", "People.dbt", newMemo, [](TCBTable& T) { T.GoToRecord(2); }, "GoToRecord failed", e4write},
        {"unlock", "People.dbt", newMemo, [](TCBTable& T) { T.Unlock(); }, "Unlock failed", e4write},
        {"close", "People.dbt", newMemo, [](TCBTable& T) { T.Close(); }, "Close failed", e4write},
        // The table cannot grow: no row is appended.
        {"append", "People.dbf", none, [](TCBTable& T) { T.AppendRecord(); }, "Append failed", e4write},
        // The index journal cannot be written: the key change is refused and the row put back.
        {"index commit", "People.dbf", newAge, [](TCBTable& T) { T.Flush(); }, "Flush failed", e4index},
        // A change that breaks the unique key.
        {"clash flush", nullptr, clash, [](TCBTable& T) { T.Flush(); }, "Flush failed", e4unique},
        {"clash unlock", nullptr, clash, [](TCBTable& T) { T.Unlock(); }, "Unlock failed", e4unique},
        {"clash close", nullptr, clash, [](TCBTable& T) { T.Close(); }, "Close failed", e4unique},
        {"clash previous", nullptr, clash, [](TCBTable& T) { T.Previous(); }, "Previous failed", e4unique},
    };
    for (const Case& c : cases) {
        const std::string msg = RunCase(dir, c);
        const std::string expected =
            std::string(c.Message) + " on table " + dir.path() + "People.dbf - error code: " + std::to_string(c.Code);
        EXPECT_EQ(msg, expected) << c.Name;
        ExpectAnnWhole(c.Name);
    }
    // No case may have renamed BOB's row or written a second BOB.
    t->Open();
    t->SetSortOrder("NAMETAG");
    EXPECT_TRUE(t->Seek("BOB"));
    EXPECT_EQ(t->GetIntegerField("Age"), 40);
    EXPECT_EQ(t->GetRecordCount(), 2);
    t->Close();
}

// The guard releases on every exit and reports a failed release only when the work itself
// succeeded; an exception already on its way is the one the caller sees.
TEST_F(NoSilentLoss, UnlockGuardReportsTheReleaseOnlyAfterSuccessfulWork) {
    t->Open();
    t->SetSortOrder("NAMETAG");
    ASSERT_TRUE(t->Seek("ANN"));
    ASSERT_TRUE(t->LockRecord());
    EXPECT_THROW(
        {
            TTableUnlock unlock(*t);
            t->SetStringField("BOB", "Name");
        },
        ECBDBError);
    // The refused row is still in the buffer: the guard's release failed and was reported.
    t->SetStringField("ANN", "Name");
    ASSERT_TRUE(t->LockRecord());
    try {
        TTableUnlock unlock(*t);
        t->SetStringField("BOB", "Name");
        throw std::runtime_error("work failed");
    } catch (const ECBDBError&) {
        ADD_FAILURE() << "the release failure replaced the work's own exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "work failed");
    }
    t->SetStringField("ANN", "Name");
    t->Unlock();
    t->Close();
    ExpectAnnWhole("guard");
}

}  // namespace
