// Kill points of a save that spans the saved-quote folder and a line's folder of its own: a child
// saving an auto quote (its drivers in PAUTO/) is killed just before each of its changes under
// the saved-quote folder. A reader that opens the line's table first never sees drivers of a
// quote that is then not there, and the quote database's next open finds the quote whole, with
// all of its drivers, or absent with none.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuoteFixture.h"
#include "platform/MessageService.h"
#include "quotedb/Quotedbo.h"
#include "tables/Cbdb.h"
#include "tests/support/KillPoint.h"

namespace {

std::unique_ptr<TkvyQDBQuoteData> AutoQuote(const std::string& Name, int Drivers) {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtPersonalAuto);
    q->QuoteInformation().SetState("NH");
    q->Client().SetFirstName(Name);
    q->Client().SetLastName("Lee");
    for (int d = 1; d <= Drivers; ++d) {
        auto drv = std::make_unique<TkvyQDBAutoDriverItem>();
        drv->FID = d;
        drv->FFirstName = Name + std::to_string(d);
        drv->FCurrentStateLic = "NH";
        q->AddDriverItem(std::move(drv));
    }
    return q;
}

// Live driver rows filed under Id, read through the table layer alone, as a report that opens
// the line's table first does.
int DriversOf(TQuoteFixture& Fx, const std::string& Folder, int32_t Id) {
    int32_t alias = 0;
    TCBTable* t = Fx.DB().AddTable("Driver.dbf", Folder, false, alias);
    t->Open();
    int rows = 0;
    for (int32_t rec = 1; rec <= t->GetRecordCount(); ++rec) {
        t->GoToRecord(rec);
        if (!t->RecordDeleted() && t->GetIntegerField("ID") == Id) ++rows;
    }
    t->Close();
    Fx.DB().RemoveTable(alias);
    return rows;
}

// The agency with auto in a folder of its own and one quote saved; the id the next quote gets.
int32_t MakeFixture(TQuoteFixture& Fx, std::string* AutoFolder) {
    *AutoFolder = GiveAutoItsOwnFolder(Fx);
    TTSQuoteDB db(&Fx.DB(), Fx.DataPath(), Fx.QuotePath());
    auto first = AutoQuote("First", 2);
    db.SaveQuote(*first);
    db.Close();
    return first->QuoteInformation().QuoteID() + 1;
}

int SaveIn(TQuoteFixture& Fx) {
    TTSQuoteDB db(&Fx.DB(), Fx.DataPath(), Fx.QuotePath());
    auto q = AutoQuote("Next", 3);
    db.SaveQuote(*q);
    db.Close();
    return 0;
}

class LineFolderSaveKill : public ::testing::Test {
protected:
    void SetUp() override { SetMessageService(&Messages); }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService Messages;
};

TEST_F(LineFolderSaveKill, AReaderOfTheLineFirstAndTheNextOpenFindTheQuoteWholeOrAbsent) {
    long total = 0;
    {
        TQuoteFixture fx;
        std::string autoFolder;
        const int32_t id = MakeFixture(fx, &autoFolder);
        total = killpoint::CountChanges(fx.QuotePath(), [&] { return SaveIn(fx); });
        ASSERT_EQ(DriversOf(fx, autoFolder, id), 3);
    }
    ASSERT_GT(total, 10);
    for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(total));
        TQuoteFixture fx;
        std::string autoFolder;
        const int32_t id = MakeFixture(fx, &autoFolder);
        ASSERT_TRUE(killpoint::RunKilledAt(fx.QuotePath(), n, [&] { return SaveIn(fx); }).Killed);
        const int early = DriversOf(fx, autoFolder, id);
        TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
        db.Open();
        const bool saved = db.QuoteExists(id);
        EXPECT_EQ(early, saved ? 3 : 0);
        if (saved) {
            EXPECT_EQ(db.LoadQuote(id)->DriverCount(), 3);
        }
        EXPECT_EQ(db.LoadQuote(id - 1)->DriverCount(), 2);
        db.Close();
        EXPECT_EQ(DriversOf(fx, autoFolder, id), saved ? 3 : 0);
        EXPECT_TRUE(Messages.entries.empty());
        if (HasFailure()) break;
    }
}

}  // namespace
