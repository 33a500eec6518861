/*
 * Tests the two saved-list sets, quote items and submissions, each built by a factory from the
 * fixture's database, quote folder and data folder. The first two tests run over both sets through
 * kSets. One raises a table's header count and expects Open to throw EQuoteDBCorruption carrying
 * the set's caption. The other builds the fixture without the optional tables and expects every
 * call to complete without creating the file. The third test writes rows straight into the older
 * and newer submissions tables and checks which table a load reads from.
 */
#include "quotedb/SavedListQuoteDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "QuoteFixture.h"
#include "quotedb/QuoteDetailsDB.h"
#include "quotedb/SubmissionsDB.h"

namespace {

using TMakeSet = std::function<std::unique_ptr<TSavedListQuoteDB>(TQuoteFixture&)>;

// Turns a set class into a factory, so one case table can hold both set types behind a
// TSavedListQuoteDB pointer; each call builds a fresh set for the fixture it is given.
template <class Set>
TMakeSet Maker() {
    return [](TQuoteFixture& fx) { return std::make_unique<Set>(&fx.DB(), fx.QuotePath(), fx.DataPath()); };
}

struct TSetCase {
    const char* File;
    const char* Caption;
    TMakeSet Make;
};

// File is the table under the quote folder that the damage test alters and the no-table test
// expects to stay absent; Caption is the exception text expected for that set.
const TSetCase kSets[] = {
    {"QtItems.dbf", "QtItems Table", Maker<TQuoteItemsQuoteDB>()},
    {"SubData2.dbf", "Submissions Table", Maker<TSubmissionsQuoteDB>()},
};

// One submission and one quote item, so whichever set is under test has a row of its own to save.
std::unique_ptr<TkvyQDBQuoteData> QuoteWithOneOfEach() {
    auto q = CreateQuoteData();
    auto sub = std::make_unique<TkvyQDBSubmissionsItem>();
    sub->FCode = "S";
    q->AddSubmissionsItem(std::move(sub));
    auto item = std::make_unique<TkvyQDBQuoteItem>();
    item->FValue = "V";
    q->AddQuoteItem(std::move(item));
    return q;
}

// Writes submission rows (only their codes) straight into File, as an older version would have.
void WriteSubmissionCodes(TQuoteFixture& fx, const std::string& File, int32_t QuoteID,
                          const std::vector<std::string>& Codes) {
    TOrderedSavedList list(&fx.DB(), fx.QuotePath(), File);
    list.Open();
    std::vector<const std::string*> items;
    for (const auto& c : Codes) items.push_back(&c);
    // Only the CODE field is filled on each row; the pointers in items point into Codes, so they
    // stay valid for the whole call.
    WriteSavedList(list, QuoteID, items, [](TCBTable& T, const std::string& Code) { T.SetStringField(Code, "CODE"); });
    list.Close();
}

}  // namespace

TEST(SavedListQuoteDB, DamagedTableIsReportedUnderItsOwnCaption) {
    for (const auto& c : kSets) {
        SCOPED_TRACE(c.File);
        TQuoteFixture fx;
        // Makes the count in the header 3 higher than the stored one, so the header no longer
        // agrees with the file and Open must report it.
        SetHeaderCount(fx.QuotePath() + c.File, HeaderCount(fx.QuotePath() + c.File) + 3);
        auto set = c.Make(fx);
        try {
            set->Open();
            // Reached only if Open returned instead of throwing.
            ADD_FAILURE() << "no corruption reported";
        } catch (const EQuoteDBCorruption& e) {
            EXPECT_STREQ(e.what(), c.Caption);
        }
    }
}

TEST(SavedListQuoteDB, WithoutItsTableEveryCallDoesNothing) {
    for (const auto& c : kSets) {
        SCOPED_TRACE(c.File);
        // Without the optional tables the set must say so from construction, before Open.
        TQuoteFixture fx({.OptionalTables = false});
        auto set = c.Make(fx);
        EXPECT_TRUE(set->NoTable());
        auto q = QuoteWithOneOfEach();
        set->Open();
        set->SaveLobSpecificData(7, *q, true);
        auto back = CreateQuoteData();
        set->LoadLobSpecificData(7, *back);
        // Nothing comes back, whether or not the save above wrote anything, because there is no
        // table to hold rows.
        EXPECT_EQ(back->SubmissionsCount() + back->QuoteItemsCount(), 0);
        set->DeleteLobSpecificData(7);
        set->Close();
        set->PackAndReindex();
        set->PurgeAllData();
        // None of the calls above, PurgeAllData included, may create the missing table.
        EXPECT_FALSE(std::filesystem::exists(fx.QuotePath() + c.File));
    }
}

// The older submissions table answers only for a quote the newer table holds nothing for.
TEST(SavedListQuoteDB, PriorSubmissionsAreReadOnlyWhenTheNewerTableHasNoneForTheQuote) {
    struct TCase {
        const char* Name;
        bool NewerTable;
        std::vector<std::string> Newer, Prior, Expected;
    };
    const TCase cases[] = {
        {"newer rows win", true, {"N1", "N2"}, {"P1"}, {"N1", "N2"}},
        {"newer has none for the quote", true, {}, {"P1", "P2"}, {"P1", "P2"}},
        {"no newer table", false, {}, {"P1"}, {"P1"}},
    };
    // Quote 8 gets an "X" row in the newer table, so in the second case the newer table is not
    // empty, only empty for quote 7, and the load must still fall back to the older table.
    const int32_t quote = 7, otherQuote = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TQuoteFixture fx;
        WriteSubmissionCodes(fx, "SubData.dbf", quote, c.Prior);
        if (c.NewerTable) {
            WriteSubmissionCodes(fx, "SubData2.dbf", quote, c.Newer);
            WriteSubmissionCodes(fx, "SubData2.dbf", otherQuote, {"X"});
        } else {
            // Removes the newer table together with its index, so the set finds no newer table at
            // all.
            for (const char* f : {"SubData2.dbf", "SubData2.mdx"}) std::filesystem::remove(fx.QuotePath() + f);
        }
        TSubmissionsQuoteDB set(&fx.DB(), fx.QuotePath(), fx.DataPath());
        auto data = CreateQuoteData();
        set.Open();
        set.LoadLobSpecificData(quote, *data);
        set.Close();
        std::vector<std::string> codes;
        for (int i = 0; i < data->SubmissionsCount(); ++i) codes.push_back(data->GetSubmissionsItemByIndex(i)->FCode);
        EXPECT_EQ(codes, c.Expected);
    }
}
