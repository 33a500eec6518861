// A change over several tables as one transaction through the table layer: a writer killed
// anywhere in its commit is undone by the next open of any of the folder's tables (a
// read-only one included); a full disk is reported in words; a second writer waits for the
// first and is told who it is; a dead writer never blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "engine/CodeBase.h"
#include "engine/FileIo.h"
#include "engine/Locks.h"
#include "engine/WriteTxn.h"
#include "engine/tests/EngineTestUtil.h"
#include "tables/SaveTransaction.h"
#include "tables/tests/TablesTestUtil.h"

namespace {

using tablestest::TempDir;

std::map<std::string, std::string> TableFiles(const std::string& Dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) {
        const std::string name = e.path().filename().string();
        if (name != engine::kTxnJournalName && name != kSaveLockName)
            files[name] = tablestest::ReadAll(e.path().string());
    }
    return files;
}

class SaveTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setSyncEnabled(true);
        auto db = TCBDatabase::Make();
        for (const char* name : {"People.dbf", "Pets.dbf"}) {
            TCBTable* t = tablestest::MakeTable(*db, dir.path(), name, {{"NAME", 'C', 20, 0}}, {{"NAMETAG", "NAME"}});
            t->Open();
            for (const char* row : {"ANN", "BOB", "CY"}) {
                ASSERT_TRUE(t->AppendRecord());
                t->SetStringField(row, "NAME");
                t->Flush();
                t->Unlock();
            }
            t->Close();
        }
        before = TableFiles(dir.path());
    }
    void TearDown() override {
        engine::failNthWrite(0);
        ::chmod(dir.path().c_str(), 0755);
    }

    // Rows appended to both tables in one change.
    static void AddRows(TCBDatabase& Db, const std::string& Dir) {
        for (const char* name : {"People.dbf", "Pets.dbf"}) {
            int32_t alias = 0;
            TCBTable* t = Db.AddTable(name, Dir, true, alias);
            for (const char* row : {"DEE", "EVE"}) {
                if (!t->AppendRecord()) throw ECBDBError("append refused");
                t->SetStringField(row, "NAME");
                t->Flush();
                t->Unlock();
            }
            t->Close();
        }
    }

    // The change and its commit in a child stopped dead before the commit's killAt-th
    // change to a file (0: never); answers the commit's count of changes.
    long CommitInChild(long KillAt) {
        const enginetest::TWriteKilledRun run = enginetest::RunKilledAtWrite(KillAt, [&](const auto& Arm) {
            try {
                auto db = TCBDatabase::Make();
                TSaveTransaction change(dir.path());
                AddRows(*db, dir.path());
                Arm();
                change.Commit();
            } catch (...) {
                return 3;
            }
            return 0;
        });
        EXPECT_EQ(run.Killed, KillAt > 0) << run.ExitCode;
        return run.Writes;
    }

    int32_t Rows(const std::string& Name, std::string* Log = nullptr) {
        auto db = TCBDatabase::Make();
        if (Log) db->OnLog = [Log](const std::string& Line) { *Log += Line + "\n"; };
        int32_t alias = 0;
        TCBTable* t = db->AddTable(Name, dir.path(), false, alias);
        t->Open(TTableAccess::ReadOnly);
        const int32_t n = t->GetRecordCount();
        t->Close();
        return n;
    }

    TempDir dir;
    std::map<std::string, std::string> before;
};

TEST_F(SaveTransactionTest, AWriterKilledInItsCommitIsUndoneByTheNextOpenOfATable) {
    const long total = CommitInChild(0);
    ASSERT_GT(total, 4);
    EXPECT_EQ(Rows("People.dbf"), 5);
    EXPECT_EQ(Rows("Pets.dbf"), 5);
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("killed before change " + std::to_string(k) + " of " + std::to_string(total));
        for (const auto& [name, bytes] : before) tablestest::WriteAll(dir.file(name), bytes);
        CommitInChild(k);
        // A reader opening one table read-only puts the whole folder back first.
        std::string log;
        EXPECT_EQ(Rows("Pets.dbf", &log), 3);
        EXPECT_EQ(log.find("A save cut short was undone") != std::string::npos, k > 1) << log;
        EXPECT_FALSE(engine::recordPending(dir.path()));
        EXPECT_TRUE(TableFiles(dir.path()) == before);
        EXPECT_EQ(Rows("People.dbf"), 3);
    }
}

// Each index a save wrote records its table as the save left it: the next opens (read-only,
// which could not record a result) and their seeks that miss trust the indexes without a
// whole check against the rows; a table changed outside after the save is still caught.
TEST_F(SaveTransactionTest, AfterASaveTheNextOpenTrustsEachIndexAndAnOutsideEditIsCaught) {
    {
        auto db = TCBDatabase::Make();
        TSaveTransaction change(dir.path());
        AddRows(*db, dir.path());
        change.Commit();
    }
    const std::uint64_t checks = code4wholeIndexChecks();
    auto open = [&](const char* Name) {
        auto db = TCBDatabase::Make();
        int32_t alias = 0;
        TCBTable* t = db->AddTable(Name, dir.path(), false, alias);
        t->Open(TTableAccess::ReadOnly);
        EXPECT_TRUE(t->Seek("EVE", "NAMETAG")) << Name;
        EXPECT_FALSE(t->Seek("ZED", "NAMETAG")) << Name;
        t->Close();
    };
    for (const char* name : {"People.dbf", "Pets.dbf"}) {
        open(name);
        open(name);
    }
    EXPECT_EQ(code4wholeIndexChecks(), checks) << "an index was checked whole after the save";
    // The first person renamed by another program that leaves the index alone.
    const std::string people = dir.file("People.dbf");
    const int fd = ::open(people.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char head[10];
    ASSERT_EQ(::pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    ASSERT_EQ(::pwrite(fd, "ZED", 3, (head[8] | (head[9] << 8)) + 1), 3);
    ::close(fd);
    EXPECT_THROW(open("People.dbf"), ECBDBError);
    EXPECT_EQ(code4wholeIndexChecks(), checks + 1);
}

// A batch of changes: nothing reaches the files until it commits (every third change here),
// then all of them at once; a change that fails inside it goes alone; what a batch holds when
// it ends without a commit is dropped. The rows are read from the files by python3-dbfread;
// the index is read after the batch by the tables' own seeks. Each change opens the table
// anew, so each reads through the batch what the changes before it wrote.
TEST_F(SaveTransactionTest, ABatchCommitsEveryFewChangesAndAFailedChangeGoesAlone) {
    auto onDisk = [&] {
        return tablestest::RunPython(dir, R"(
import sys
from dbfread import DBF
print(' '.join(r['NAME'] for r in DBF(sys.argv[0].rsplit('/', 1)[0] + '/People.dbf')))
)");
    };
    auto add = [&](const char* Name, bool Fail) {
        auto db = TCBDatabase::Make();
        TSaveTransaction change(dir.path());
        int32_t alias = 0;
        TCBTable* t = db->AddTable("People.dbf", dir.path(), true, alias);
        if (!t->AppendRecord()) throw ECBDBError("append refused");
        t->SetStringField(Name, "NAME");
        t->Flush();
        t->Unlock();
        t->Close();
        if (Fail) throw ECBDBError("refused after its row and keys were written");
        change.Commit();
    };
    {
        TSaveBatch batch(dir.path(), {}, 3, 3600 * 1000);
        add("DEE", false);
        EXPECT_FALSE(batch.Done());
        EXPECT_THROW(add("XAV", true), ECBDBError);
        add("EVE", false);
        EXPECT_FALSE(batch.Done());
        EXPECT_EQ(onDisk(), "ANN BOB CY\n");
        add("FAY", false);
        EXPECT_TRUE(batch.Done());
        EXPECT_EQ(onDisk(), "ANN BOB CY DEE EVE FAY\n");
        EXPECT_FALSE(engine::recordPending(dir.path()));
        add("GUS", false);
        EXPECT_FALSE(batch.Done());
    }
    EXPECT_EQ(onDisk(), "ANN BOB CY DEE EVE FAY\n");
    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* t = db->AddTable("People.dbf", dir.path(), false, alias);
    t->Open(TTableAccess::ReadOnly);
    for (const char* name : {"DEE", "EVE", "FAY"}) EXPECT_TRUE(t->Seek(name, "NAMETAG")) << name;
    for (const char* name : {"XAV", "GUS"}) EXPECT_FALSE(t->Seek(name, "NAMETAG")) << name;
    t->Close();
}

TEST_F(SaveTransactionTest, AFullDiskIsReportedInWordsAndChangesNothing) {
    auto db = TCBDatabase::Make();
    TSaveTransaction change(dir.path());
    AddRows(*db, dir.path());
    engine::failNthWrite(3, ENOSPC);
    try {
        change.Commit();
        ADD_FAILURE() << "the commit succeeded";
    } catch (const ESaveTransactionError& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.rfind("The disk holding " + dir.path() + " is full", 0), 0u) << msg;
        EXPECT_EQ(msg.find("error code"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("damaged"), std::string::npos) << msg;
    }
    engine::failNthWrite(0);
    EXPECT_TRUE(TableFiles(dir.path()) == before);
    EXPECT_EQ(Rows("People.dbf"), 3);
}

TEST_F(SaveTransactionTest, ASecondWriterIsToldWhoHoldsTheFolderAndADeadOneNeverBlocks) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        TSaveTransaction change(dir.path());
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    try {
        TSaveTransaction second(dir.path(), {}, 300);
        ADD_FAILURE() << "two writers at once";
    } catch (const ESaveTransactionError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("Another save is under way in " + dir.path()), std::string::npos) << msg;
        EXPECT_NE(msg.find("process " + std::to_string(pid)), std::string::npos) << msg;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    TSaveTransaction third(dir.path(), {}, 0);
    third.Commit();
}

TEST_F(SaveTransactionTest, AnAccountThatMayNotWriteTheFolderIsToldASaveWasCutShort) {
    const long total = CommitInChild(0);
    for (const auto& [name, bytes] : before) tablestest::WriteAll(dir.file(name), bytes);
    CommitInChild(total);  // every change made, the record not yet retired
    ASSERT_TRUE(engine::recordPending(dir.path()));
    // The reader is another account (root becomes nobody in a child), the folder its to read only.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::string msg = "read";
        try {
            Rows("People.dbf");
        } catch (const std::exception& e) {
            msg = e.what();
        }
        (void)!::write(out[1], msg.data(), msg.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string msg;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) msg.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_NE(msg.find("was cut short"), std::string::npos) << msg;
    EXPECT_NE(msg.find("may write"), std::string::npos) << msg;
    EXPECT_TRUE(engine::recordPending(dir.path()));
    // An account that may write puts it right at its open.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(Rows("People.dbf"), 3);
    EXPECT_TRUE(TableFiles(dir.path()) == before);
}

// A batch keeps its tables' locks from one change to the next and lets go of them at each
// commit: another process waiting for a table's file lock gets it between two commits while
// the batch goes on, and what it reads under it is always whole commits (each change adds a
// row to both tables, a commit every five changes), never one change or part of one.
TEST_F(SaveTransactionTest, AProcessWaitingForATableGetsItBetweenCommitsAndSeesWholeCommitsOnly) {
    constexpr int kEvery = 5;
    int seen[2];
    ASSERT_EQ(::pipe(seen), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(seen[0]);
        const int people = ::open(dir.file("People.dbf").c_str(), O_RDWR);
        const int pets = ::open(dir.file("Pets.dbf").c_str(), O_RDONLY);
        for (;;) {
            // Waits, as a blocked locker does, for the region a file lock takes.
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0x40000000;
            fl.l_len = 0x3FFFFFF0;
            if (::fcntl(people, F_OFD_SETLKW, &fl) != 0) ::_exit(2);
            std::int32_t counts[2] = {0, 0};
            if (::pread(people, &counts[0], 4, 4) != 4 || ::pread(pets, &counts[1], 4, 4) != 4) ::_exit(3);
            fl.l_type = F_UNLCK;
            (void)::fcntl(people, F_OFD_SETLK, &fl);
            if (::write(seen[1], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) ::_exit(0);
            // Room for the saver to take its locks again before the next wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    ::close(seen[1]);
    ASSERT_EQ(::fcntl(seen[0], F_SETFL, O_NONBLOCK), 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> samples;
    auto collect = [&] {
        std::int32_t counts[2];
        while (::read(seen[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts))
            samples.emplace_back(counts[0], counts[1]);
    };
    auto midBatch = [&] {
        return std::count_if(samples.begin(), samples.end(), [](const auto& s) { return s.first > 3; });
    };
    int changes = 0;
    {
        auto db = TCBDatabase::Make();
        TSaveBatch batch(dir.path(), {}, kEvery, 3600 * 1000);
        std::vector<TCBTable*> tables;
        for (const char* name : {"People.dbf", "Pets.dbf"}) {
            int32_t alias = 0;
            tables.push_back(db->AddTable(name, dir.path(), true, alias));
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (midBatch() < 3 && std::chrono::steady_clock::now() < until) {
            TSaveTransaction change(dir.path());
            for (TCBTable* t : tables) {
                ASSERT_TRUE(t->AppendRecord());
                t->SetStringField("ROW" + std::to_string(changes), "NAME");
                t->Flush();
                t->Unlock();
            }
            change.Commit();
            ++changes;
            batch.Done();
            collect();
        }
        batch.Commit();
        for (TCBTable* t : tables) t->Close();
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    collect();
    ::close(seen[0]);
    EXPECT_GE(midBatch(), 3) << "the waiting process got the table " << samples.size() << " times in " << changes
                             << " changes";
    for (const auto& [people, pets] : samples) {
        EXPECT_EQ(people, pets) << "a commit seen in part";
        EXPECT_EQ((people - 3) % kEvery, 0) << people << " rows: a change seen before its batch committed";
    }
    EXPECT_EQ(Rows("People.dbf"), 3 + changes);
    EXPECT_EQ(Rows("Pets.dbf"), 3 + changes);
}

// Tables kept open through a batch: a change that fails inside it and a batch dropped without
// its commit leave no lock of the batch held (another handle takes the table's file lock and
// the index's writers' byte at once) and nothing they read through the dropped changes (the
// same handles no longer find the dropped rows' keys).
TEST_F(SaveTransactionTest, ARollbackOrADroppedBatchLeavesNoLockAndNoDroppedKeyOnHandlesKeptOpen) {
    auto db = TCBDatabase::Make();
    std::vector<TCBTable*> tables;
    for (const char* name : {"People.dbf", "Pets.dbf"}) {
        int32_t alias = 0;
        tables.push_back(db->AddTable(name, dir.path(), true, alias));
    }
    auto add = [&](const std::string& Name, bool Fail) {
        TSaveTransaction change(dir.path());
        for (TCBTable* t : tables) {
            if (!t->AppendRecord()) throw ECBDBError("append refused");
            t->SetStringField(Name, "NAME");
            t->Flush();
            t->Unlock();
        }
        if (Fail) throw ECBDBError("refused after its rows and keys were written");
        change.Commit();
    };
    // Every lock a writer of the table or its index takes, tried from descriptors of their own.
    auto lockable = [&](const char* Name) {
        const int table = ::open(dir.file(Name).c_str(), O_RDWR);
        const std::string index = dir.file(std::string(Name).substr(0, std::strlen(Name) - 4) + ".mdx");
        const int mdx = ::open(index.c_str(), O_RDWR);
        const bool free =
            table >= 0 && mdx >= 0 &&
            engine::tryLock(table, engine::kLockBase, engine::kLockSpan, true) == engine::LockResult::Ok &&
            engine::tryLock(mdx, engine::kIndexByte, 2, true) == engine::LockResult::Ok;
        ::close(table);
        ::close(mdx);
        return free;
    };
    auto found = [&](const std::string& Name) {
        bool all = true;
        for (TCBTable* t : tables) all = t->Seek(Name, "NAMETAG") && all;
        return all;
    };
    {
        TSaveBatch batch(dir.path(), {}, 100, 3600 * 1000);
        add("DEE", false);
        EXPECT_FALSE(lockable("People.dbf")) << "the batch let go of its table between two changes";
        EXPECT_THROW(add("XAV", true), ECBDBError);
        EXPECT_TRUE(lockable("People.dbf") && lockable("Pets.dbf")) << "a lock kept past a failed change";
        add("EVE", false);
        batch.Commit();
        EXPECT_TRUE(lockable("People.dbf") && lockable("Pets.dbf")) << "a lock kept past the commit";
        batch.Begin();
        add("GUS", false);
        EXPECT_TRUE(found("GUS"));
    }
    EXPECT_TRUE(lockable("People.dbf") && lockable("Pets.dbf")) << "a lock kept past the dropped batch";
    EXPECT_TRUE(found("DEE") && found("EVE"));
    EXPECT_FALSE(found("XAV"));
    EXPECT_FALSE(found("GUS"));
    // The next batch on the same handles starts from the files.
    {
        TSaveBatch batch(dir.path(), {}, 100, 3600 * 1000);
        add("HAL", false);
        batch.Commit();
    }
    for (TCBTable* t : tables) {
        EXPECT_EQ(t->GetRecordCount(), 6);
        t->Close();
    }
    for (const char* name : {"People.dbf", "Pets.dbf"}) {
        const std::string rows = tablestest::RunPython(dir, R"(
import sys
from dbfread import DBF
print(' '.join(r['NAME'] for r in DBF(sys.argv[0].rsplit('/', 1)[0] + '/)" +
                                                                std::string(name) + R"(')))
)");
        EXPECT_EQ(rows, "ANN BOB CY DEE EVE HAL\n") << name;
    }
}

}  // namespace
