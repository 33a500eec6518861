#include "quotedb/dbListItems.h"

#include <gtest/gtest.h>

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
    list.FOnDeleteRecord = [&](TCBTable&, int32_t id) {
        EXPECT_EQ(id, 7);
        ++deleted;
    };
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
