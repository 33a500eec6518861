#include "quotedb/dbListItems.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "QuoteFixture.h"

namespace {

// Writes Count rows into list ID of Plan.dbf; counts the leftover callbacks.
void WriteList(TSavedList& L, int32_t ID, int Count) {
    int n = 0;
    std::vector<int> values(static_cast<size_t>(Count));
    std::vector<int*> ptrs;
    for (auto& v : values) ptrs.push_back(&v);
    WriteSavedList(L, ID, ptrs, [&](TCBTable& T, int&) { T.SetStringField(std::to_string(++n), "PLANID"); });
}

std::vector<int32_t> LiveKeys(TSavedList& L, int32_t ID) {
    std::vector<int32_t> keys;
    for (L.SeekList(ID); !L.EndOfList(); L.NextItem()) keys.push_back(L.T().GetIntegerField("KEY"));
    return keys;
}

TEST(SavedList, ReusesRowsAndRemovesLeftovers) {
    TQuoteFixture fx;
    TSavedList list(&fx.DB(), fx.QuotePath(), "Plan.dbf");
    list.Open();
    int deleted = 0;
    list.SetOnDeleteRecord([&](TCBTable&, int32_t id) {
        EXPECT_EQ(id, 7);
        ++deleted;
    });
    WriteList(list, 7, 5);
    WriteList(list, 8, 1);
    const auto five = LiveKeys(list, 7);
    ASSERT_EQ(five.size(), 5u);
    WriteList(list, 7, 3);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(LiveKeys(list, 7), std::vector<int32_t>(five.begin(), five.begin() + 3));
    // A longer list reuses the rows it has (none marked deleted is live) and appends past
    // the highest key of the table.
    WriteList(list, 7, 5);
    const auto again = LiveKeys(list, 7);
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[3], 7);
    EXPECT_EQ(again[4], 8);
    WriteList(list, 7, 0);
    EXPECT_TRUE(LiveKeys(list, 7).empty());
    EXPECT_EQ(LiveKeys(list, 8).size(), 1u);
    list.Close();
    int minusOne = 0;
    for (const auto& r : DbfRows(fx.QuotePath() + "Plan.dbf", {"ID"})) minusOne += r == "D|ID=-1";
    EXPECT_EQ(minusOne, 7);
}

// A list's appends share one table lock: another handle is kept out from the first append
// to the end of the list (or of a hold spanning several lists), and is let in again when
// the list ends, also when writing an item failed.
TEST(SavedList, AppendsHoldTheTableLockUntilTheListOrItsHoldEnds) {
    TQuoteFixture fx;
    TSavedList list(&fx.DB(), fx.QuotePath(), "Plan.dbf");
    list.Open();
    TCBDatabase otherDB;
    int32_t alias = 0;
    TCBTable& other = *otherDB.AddTable("Plan.dbf", fx.QuotePath(), true, alias);
    const auto othersLockOut = [&] {
        if (!other.LockTable()) return true;
        other.Unlock();
        return false;
    };

    list.BeginList(7);
    list.BeginItem();
    list.T().SetStringField("A", "PLANID");
    list.EndItem();
    EXPECT_TRUE(othersLockOut()) << "between the items of a list";
    list.BeginItem();
    list.T().SetStringField("B", "PLANID");
    list.EndItem();
    list.EndList();
    EXPECT_FALSE(othersLockOut()) << "after the list";

    {
        TSavedListHold hold(list);
        WriteList(list, 8, 2);
        EXPECT_TRUE(othersLockOut()) << "between two lists under one hold";
        WriteList(list, 9, 1);
    }
    EXPECT_FALSE(othersLockOut()) << "after the hold";

    struct TFailure {};
    std::vector<int> one{1};
    std::vector<int*> items{&one[0]};
    EXPECT_THROW(WriteSavedList(list, 10, items, [](TCBTable&, int&) { throw TFailure(); }), TFailure);
    EXPECT_FALSE(othersLockOut()) << "after a failed item";

    EXPECT_EQ(LiveKeys(list, 7).size(), 2u);
    EXPECT_EQ(LiveKeys(list, 8).size(), 2u);
    EXPECT_EQ(LiveKeys(list, 9).size(), 1u);
    list.Close();
    // Every row reached the file with its own key, read by an independent reader.
    std::set<std::string> keys;
    for (const auto& r : LiveRows(fx.QuotePath() + "Plan.dbf", {"KEY"})) EXPECT_TRUE(keys.insert(r).second) << r;
    EXPECT_EQ(keys.size(), 6u) << "the rows of three lists and the row of the failed item";
}

// Sets the ID column of row Row (from 1) in the table's own bytes, and its deletion mark,
// leaving the index as it was: what a writer killed between writing a row and moving its
// index entry leaves.
void ChangeRowBehindTheIndex(const std::string& File, int Row, const std::string& Id, bool Deleted) {
    std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), {});
    const auto u = [&](size_t at) { return static_cast<unsigned char>(b[at]); };
    const size_t header = u(8) | u(9) << 8, length = u(10) | u(11) << 8;
    const size_t row = header + (Row - 1) * length;
    f.seekp(static_cast<std::streamoff>(row));
    f << (Deleted ? '*' : ' ');
    size_t offset = 1;
    for (size_t at = 32; u(at) != 0x0D; at += 32) {
        if (std::string(b.c_str() + at) == "ID") {
            f.seekp(static_cast<std::streamoff>(row + offset));
            f << std::string(u(at + 16) - Id.size(), ' ') + Id;
            return;
        }
        offset += u(at + 16);
    }
    FAIL() << "no ID column in " << File;
}

// A list whose index still files a row under the list's ID that the row no longer holds:
// a seek onward from that row lands on the list's first row again. Reading the list still
// ends, with the rows that hold the ID, and so does emptying it, leaving none of them live.
TEST(SavedList, AStaleIndexEntryNeitherLoopsNorHidesTheRestOfTheList) {
    const struct {
        int row;
        bool deleted;
    } cases[] = {{1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TQuoteFixture fx;
        std::vector<int32_t> keys;
        {
            TSavedList list(&fx.DB(), fx.QuotePath(), "Plan.dbf");
            list.Open();
            WriteList(list, 7, 4);
            keys = LiveKeys(list, 7);
            list.Close();
        }
        ASSERT_EQ(keys.size(), 4u);
        keys.erase(keys.begin() + (c.row - 1));
        ChangeRowBehindTheIndex(fx.QuotePath() + "Plan.dbf", c.row, "-1", c.deleted);
        // In a child, so that a walk that never ends fails the test instead of hanging it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            TCBDatabase& db = *TCBDatabase::Make().release();
            TSavedList list(&db, fx.QuotePath(), "Plan.dbf");
            list.Open();
            const bool read = LiveKeys(list, 7) == keys;
            list.EmptyList(7);
            list.Close();
            _exit(read ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "reading or emptying the list never ended";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the list did not read back as its rows that hold the ID";
        // No live row holds the list's ID any more. (A row that now holds another ID is no
        // longer the list's: the index found stale is made anew, and the row stays.)
        for (const std::string& row : LiveRows(fx.QuotePath() + "Plan.dbf", {"ID"})) EXPECT_NE(row, "ID=7");
    }
}

TEST(SavedList, ProtocolMisuseIsRefused) {
    TQuoteFixture fx;
    TOrderedSavedList list(&fx.DB(), fx.QuotePath(), "Driver.dbf");
    list.Open();
    struct {
        std::function<void()> Call;
        const char* Message;
    } cases[] = {
        {[&] { list.BeginItem(); }, "Tried to access save list while not in list"},
        {[&] { list.EndItem(); }, "Tried to access save list while not in list"},
        {[&] { list.EndList(); }, "Tried to end list while not in list"},
    };
    for (auto& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Message;
        } catch (const EDBListItemsError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    list.BeginList(1);
    EXPECT_THROW(list.BeginList(2), EDBListItemsError);
    EXPECT_THROW(list.EndItem(), EDBListItemsError);
    list.BeginItem();
    EXPECT_EQ(list.T().GetIntegerField("NUM"), 0);
    EXPECT_THROW(list.BeginItem(), EDBListItemsError);
    EXPECT_THROW(list.EndList(), EDBListItemsError);
    list.EndItem();
    list.EndList();
    EXPECT_EQ(list.ListState(), lsBrowse);
}

}  // namespace
