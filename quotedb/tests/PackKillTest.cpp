// Kill points of a pack: a child packing the quote tables is killed just before its N-th
// change under the saved-quote folder, for every N of a whole run. The next open of the
// quote database writes back what the stopped pack left in its undo files (of every table of
// the folder, before anything reads), so it accepts the tables as they are and every quote
// that was not deleted loads whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuoteFixture.h"
#include "platform/MessageService.h"
#include "quotedb/Quotedbo.h"
#include "tables/Cbdb.h"
#include "tests/support/KillPoint.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<TkvyQDBQuoteData> HomeQuote(int N) {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtHomeowners);
    q->QuoteInformation().SetState("NH");
    q->Client().SetLastName("Pack" + std::to_string(N));
    auto plan = std::make_unique<TkvyQDBHomePlanItem>();
    plan->FPlanID = 101;
    q->AddPlanItem(std::move(plan));
    return q;
}

TRateBookSet HomeSet() {
    TRateBookSet set;
    set.Include(rtHomeowners);
    return set;
}

class PackKill : public ::testing::Test {
protected:
    void SetUp() override { SetMessageService(&Messages); }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService Messages;
};

TEST_F(PackKill, TheNextOpenPutsBackAStoppedPack) {
    TQuoteFixture fx;
    const std::string quotes = fx.QuotePath();
    const std::string pristine = fx.DataPath() + "pristine";
    std::vector<int32_t> kept;
    {
        // Eight quotes, every third deleted: the pack moves rows in every table it packs.
        TTSQuoteDB db(&fx.DB(), fx.DataPath(), quotes);
        std::vector<int32_t> ids;
        for (int n = 0; n < 8; ++n) {
            auto q = HomeQuote(n);
            db.SaveQuote(*q);
            ids.push_back(q->QuoteInformation().QuoteID());
        }
        for (size_t n = 0; n < ids.size(); ++n) {
            if (n % 3 == 0)
                db.DeleteQuote(ids[n]);
            else
                kept.push_back(ids[n]);
        }
        db.Close();
    }
    fs::copy(quotes, pristine, fs::copy_options::recursive);
    auto reset = [&] {
        fs::remove_all(quotes);
        fs::copy(pristine, quotes, fs::copy_options::recursive);
    };
    auto pack = [&] {
        TTSQuoteDB db(&fx.DB(), fx.DataPath(), quotes);
        db.PackAndReindex(HomeSet());
        db.Close();
        return 0;
    };
    const long total = killpoint::CountChanges(quotes, pack);
    ASSERT_GT(total, 3);
    for (long n = 1; n <= total; ++n) {
        reset();
        const killpoint::TChild run = killpoint::RunKilledAt(quotes, n, pack);
        if (!run.Killed) {
            ASSERT_EQ(run.ExitCode, 0) << n;
            continue;
        }
        TTSQuoteDB db(&fx.DB(), fx.DataPath(), quotes);
        ASSERT_NO_THROW(db.Open()) << "killed before change " << n << " of " << total;
        // The open put back every stopped pack of the folder, not only those of the tables it
        // opened: another program reading a line's table meanwhile finds it whole.
        for (const auto& e : fs::directory_iterator(quotes))
            EXPECT_NE(e.path().extension(), ".undo") << e.path() << " left, killed before change " << n;
        for (int32_t id : kept) {
            std::unique_ptr<TkvyQDBQuoteData> q;
            ASSERT_NO_THROW(q = db.LoadQuote(id)) << "quote " << id << ", killed before change " << n;
            EXPECT_EQ(q->PlanCount(), 1) << "quote " << id << ", killed before change " << n;
        }
        db.Close();
        if (HasFailure()) break;
    }
}

}  // namespace
