// Two processes adding rows with new keys to one table at once.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tables/AppDBObjs.h"
#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;

namespace {

constexpr int kRowsPerProcess = 400;

// Adds rows until kRowsPerProcess went in; a lock that stays busy through the engine's
// attempts is reported as an error, so the writer tries again.
template <class AddOne>
int AddAll(AddOne addOne) {
    int added = 0;
    for (int tries = 0; added < kRowsPerProcess && tries < 20000; ++tries) {
        try {
            addOne(added);
            ++added;
        } catch (const ECBDBError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return added == kRowsPerProcess ? 0 : 1;
}

int RunItemsWriter(const std::string& path) {
    try {
        auto db = TCBDatabase::Make();
        TDBItems items(db.get(), path, "QtAttach.DBF");
        items.SetOnSetRecord([&](TKeyItem* i) {
            items.Table()->SetIntegerField(i->Key(), "Key");
            items.Table()->SetIntegerField(1, "LinkID");
            items.Table()->SetStringField("items", "File");
        });
        return AddAll([&](int) {
            TKeyItem item;  // key 0: a new key is chosen
            items.Add(&item);
        });
    } catch (...) {
        return 2;
    }
}

int RunAttachmentsWriter(const std::string& path) {
    try {
        auto db = TCBDatabase::Make();
        TFileAttachments att(path, db.get());
        return AddAll([&](int n) {
            auto a = std::make_unique<TFileAttachmentItem>();
            a->FLinkID = 2;
            a->FFileName = "att" + std::to_string(n);
            att.Add(std::move(a));
        });
    } catch (...) {
        return 2;
    }
}

TEST(Concurrency, TwoProcessesNeverHandOutOneKeyTwice) {
    TempDir dir;
    {
        auto db = TCBDatabase::Make();
        MakeAttachTable(*db, dir.path());
    }  // no engine handle crosses the fork
    // Both writers wait at a gate (a pipe the parent closes) so that they really overlap.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {}
            ::_exit(k == 0 ? RunItemsWriter(dir.path()) : RunAttachmentsWriter(dir.path()));
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t p : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* t = db->AddTable("QtAttach.DBF", dir.path(), true, alias);
    EXPECT_EQ(t->GetRecordCount(), 2 * kRowsPerProcess);
    std::set<int32_t> keys;
    int perLink[3] = {0, 0, 0};
    for (t->First(); !t->Eof(); t->Next()) {
        keys.insert(t->GetIntegerField("Key"));
        const int link = t->GetIntegerField("LinkID");
        if (link >= 1 && link <= 2) ++perLink[link];
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(2 * kRowsPerProcess));
    EXPECT_EQ(*keys.begin(), 1);
    EXPECT_EQ(*keys.rbegin(), 2 * kRowsPerProcess);
    EXPECT_EQ(perLink[1], kRowsPerProcess);
    EXPECT_EQ(perLink[2], kRowsPerProcess);
}

}  // namespace
