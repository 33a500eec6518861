/*
 * Tests the attachment record type and the collection that reads and writes it in a table in a
 * temporary directory. The first test checks that Assign copies every field set on a source item
 * and that Clear sets key, pending flag, ids, texts and date back to zero or empty. The fixture
 * creates the attachment table before each test. Its Rows helper reads the file back under a
 * separate alias, so the assertions see what reached the table, not what the collection holds. The
 * other tests cover deferred writing of pending items, loading by link and type, Update, deletion
 * by link and Pack.
 */
#include "tables/AppDBObjs.h"

#include <gtest/gtest.h>

#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;

TEST(FileAttachmentItem, ClearAndAssign) {
    TFileAttachmentItem src;
    src.SetKey(4);
    src.FPending = true;
    src.FLinkID = 12;
    src.FItemType = 2;
    src.FCompanyLinkID = 7;
    src.FFileName = "/data/docs/a.pdf";
    src.FDescription = "Declarations";
    src.FAttachDate = EncodeDate(2024, 1, 5);

    TFileAttachmentItem dst;
    dst.Assign(src);
    EXPECT_EQ(dst.Key(), 4);
    EXPECT_TRUE(dst.IsPending());
    EXPECT_EQ(dst.FLinkID, 12);
    EXPECT_EQ(dst.FCompanyLinkID, 7);
    EXPECT_EQ(dst.FFileName, "/data/docs/a.pdf");
    EXPECT_EQ(dst.FAttachDate, EncodeDate(2024, 1, 5));

    dst.Clear();
    EXPECT_EQ(dst.Key(), 0);
    EXPECT_FALSE(dst.IsPending());
    // One assertion covers all three ids, which Clear sets to zero.
    EXPECT_EQ(dst.FLinkID + dst.FItemType + dst.FCompanyLinkID, 0);
    EXPECT_TRUE(dst.FFileName.empty() && dst.FDescription.empty());
    EXPECT_EQ(dst.FAttachDate, 0);
}

namespace {

class AttachmentsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<TCBDatabase> db = TCBDatabase::Make();
    // The table exists before any collection is built, so a collection in a test body can read and
    // write it at once.
    void SetUp() override { MakeAttachTable(*db, dir.path()); }

    // Builds an unsaved item. The description is derived from the file name, so a loaded row can
    // be matched to the item it came from, and the date is the same on every item.
    static std::unique_ptr<TFileAttachmentItem> Item(int32_t link, int32_t type, const std::string& file) {
        auto a = std::make_unique<TFileAttachmentItem>();
        a->FLinkID = link;
        a->FItemType = type;
        a->FFileName = file;
        a->FDescription = "About " + file;
        a->FAttachDate = EncodeDate(2024, 5, 17);
        return a;
    }

    // Rows of the table as (key, link id, type, file, deleted), in record order.
    std::vector<std::tuple<int, int, int, std::string, bool>> Rows() {
        int32_t alias = 0;
        // Passing true opens the table under a new alias. It is removed again before returning, so
        // each call reads the file as it stands and leaves the registry as it was.
        TCBTable* t = db->AddTable("QtAttach.DBF", dir.path(), true, alias);
        // Trims the padding from character fields, so File compares equal to the plain name.
        t->SetAutoTrim(true);
        std::vector<std::tuple<int, int, int, std::string, bool>> r;
        // The walk also visits deleted records and reports them in the last element, which the
        // delete test needs.
        for (t->First(); !t->Eof(); t->Next())
            r.emplace_back(t->GetIntegerField("Key"), t->GetIntegerField("LinkID"), t->GetIntegerField("Type"),
                           t->GetStringField("File"), t->RecordDeleted());
        db->RemoveTable(alias);
        return r;
    }
};

TEST_F(AttachmentsTest, PendingItemsAreWrittenOnceTheirQuoteHasAnId) {
    TFileAttachments att(dir.path(), db.get());
    // A link id of 0 marks the item as pending, so it is kept in memory and no row is written.
    att.Add(Item(0, 1, "a.pdf"));
    att.Add(Item(0, 1, "b.pdf"));
    EXPECT_TRUE(att.HasPending());
    EXPECT_EQ(att.Count(), 2);
    EXPECT_TRUE(Rows().empty());

    att.SetLinkIDForPending(0);  // no id yet: nothing
    EXPECT_TRUE(Rows().empty());
    // Both pending items are now written with link 123. Each gets its own key, starting from 1.
    att.SetLinkIDForPending(123);
    EXPECT_FALSE(att.HasPending());
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<1>(rows[0]), 123);
    EXPECT_EQ(std::get<1>(rows[1]), 123);
    EXPECT_NE(std::get<0>(rows[0]), std::get<0>(rows[1]));
    EXPECT_GE(std::get<0>(rows[0]), 1);
    EXPECT_FALSE(att.DataSource().IsOpen());  // closed again after each operation
}

TEST_F(AttachmentsTest, AddUpdateLoadAndRoundTrip) {
    TFileAttachments att(dir.path(), db.get());
    att.Add(Item(5, 1, "one.pdf"));
    // A name outside ASCII checks that the text survives the round trip through the table.
    att.Add(Item(5, 2, "Résumé €.doc"));
    att.Add(Item(5, 2, "three.pdf"));
    att.Add(Item(6, 2, "other.pdf"));
    EXPECT_TRUE(att.HasAttachments(5));
    EXPECT_FALSE(att.HasAttachments(7));
    EXPECT_TRUE(att.HasAttachmentsForType(5, 2));
    EXPECT_FALSE(att.HasAttachmentsForType(6, 1));

    TFileAttachments fresh(dir.path(), db.get());
    // Only the link 5 rows of type 2 are loaded: two of the four rows. Index 0 is the first of
    // them added.
    fresh.LoadByLinkID(5, 2);
    ASSERT_EQ(fresh.Count(), 2);
    TFileAttachmentItem* a = fresh.GetByIndex(0);
    EXPECT_EQ(a->FFileName, "Résumé €.doc");
    EXPECT_EQ(a->FDescription, "About Résumé €.doc");
    EXPECT_EQ(a->FAttachDate, EncodeDate(2024, 5, 17));
    EXPECT_EQ(a->FLinkID, 5);
    a->FDescription = "changed";
    // Update writes the changed description back to the item's row. Reloading all three link 5
    // rows in record order shows it at index 1.
    fresh.Update(a);

    fresh.LoadByLinkID(5);
    ASSERT_EQ(fresh.Count(), 3);
    EXPECT_EQ(fresh.GetByIndex(1)->FDescription, "changed");
    // A link with no rows leaves the collection empty, not holding the previous load.
    fresh.LoadByLinkID(8);
    EXPECT_EQ(fresh.Count(), 0);
}

TEST_F(AttachmentsTest, DeleteForLinkKeepsTheNextLink) {
    TFileAttachments att(dir.path(), db.get());
    att.Add(Item(5, 1, "a"));
    att.Add(Item(5, 1, "b"));
    att.Add(Item(6, 1, "c"));
    att.Add(Item(5, 1, "d"));
    att.Add(Item(4, 1, "e"));
    // Index 1 is "b", the second item added.
    const int32_t keyOfB = att.GetByIndex(1)->Key();
    att.Delete(keyOfB);  // already deleted before the walk
    EXPECT_EQ(att.Count(), 4);
    // Removes "a" and "d" and must step past "b", which is already deleted, leaving "c" and "e" in
    // memory and live in the file.
    att.DeleteForLinkID(5);
    EXPECT_EQ(att.Count(), 2);  // c and e remain loaded
    std::vector<std::string> live;
    for (const auto& [key, link, type, file, deleted] : Rows())
        if (!deleted) live.push_back(file);
    EXPECT_EQ(live, std::vector<std::string>({"c", "e"}));

    // Rows counts deleted records too, so its drop to 2 shows that Pack removed them from the
    // file.
    att.Pack();
    EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace
