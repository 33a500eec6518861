// Kill points of deleting a quote: a child deleting the last quote is killed just before its
// N-th change under the saved-quote folder, for every N of a whole run. Whatever the kill
// leaves, a retry of the delete finishes it, and after a pack the next new quote (which is
// handed the same id) owns none of the deleted quote's rows (line tables, submission answers
// and quote details, the last also looked for in their tables), attachments or children.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuoteFixture.h"
#include "platform/MessageService.h"
#include "quotedb/Quotedbo.h"
#include "tables/AppDBObjs.h"
#include "tables/Cbdb.h"
#include "tests/support/KillPoint.h"

namespace {

std::unique_ptr<TkvyQDBQuoteData> HomeQuote(int Plans) {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtHomeowners);
    q->QuoteInformation().SetState("NH");
    q->Client().SetFirstName("Ann");
    q->Client().SetLastName("Lee");
    for (int p = 1; p <= Plans; ++p) {
        auto plan = std::make_unique<TkvyQDBHomePlanItem>();
        plan->FPlanID = 100 + p;
        q->AddPlanItem(std::move(plan));
        auto end = std::make_unique<TkvyQDBHomeEndItem>();
        end->FPlanID = 100 + p;
        end->FEndID = 10;
        q->AddEndItem(std::move(end));
    }
    if (Plans > 0) {
        auto alarm = std::make_unique<TkvyQDBHomeAlarmItem>();
        alarm->FAlarmType = 4;
        q->AddAlarmItem(std::move(alarm));
        auto loss = std::make_unique<TkvyQDBHomeLossItem>();
        loss->FType = "WIND";
        q->AddLossItem(std::move(loss));
        auto answer = std::make_unique<TkvyQDBSubmissionsItem>();
        answer->FCategory = "Home";
        answer->FFieldID = 12;
        answer->FDescription = "yes";
        q->AddSubmissionsItem(std::move(answer));
        auto detail = std::make_unique<TkvyQDBQuoteItem>();
        detail->FItemType = 3;
        detail->FValue = "detail";
        q->AddQuoteItem(std::move(detail));
    }
    return q;
}

// A child quote saved first, then the quote to delete (the highest id), with two attachments;
// the child names it as its parent. Returns the id of the quote to delete.
int32_t MakeFixture(TQuoteFixture& Fx) {
    TTSQuoteDB db(&Fx.DB(), Fx.DataPath(), Fx.QuotePath());
    auto child = HomeQuote(0);
    db.SaveQuote(*child);
    auto q = HomeQuote(2);
    db.SaveQuote(*q);
    const int32_t id = q->QuoteInformation().QuoteID();
    TQuoteInfo& info = child->QuoteInformation();
    info.SetParentID(id);
    db.UpdateQuoteInfo(info);
    db.Close();
    int32_t alias = 0;
    TCBTable* t = Fx.DB().AddTable("QtAttach.DBF", Fx.QuotePath(), false, alias);
    t->Open();
    for (int k = 1; k <= 2; ++k) {
        EXPECT_TRUE(t->AppendRecord());
        t->SetIntegerField(id, "LinkID");
        t->SetIntegerField(k, "Key");
    }
    t->Flush();
    t->Close();
    Fx.DB().RemoveTable(alias);
    return id;
}

// Live rows of a saved-list table (submission answers, quote details) filed under Id. Read
// from the table itself: saving a quote empties its lists, so a quote loaded afterwards
// cannot show what a delete left behind.
int LiveListRows(TQuoteFixture& Fx, const char* Table, int32_t Id) {
    int32_t alias = 0;
    TCBTable* t = Fx.DB().AddTable(Table, Fx.QuotePath(), false, alias);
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

int DeleteIn(TQuoteFixture& Fx, int32_t Id) {
    TTSQuoteDB db(&Fx.DB(), Fx.DataPath(), Fx.QuotePath());
    db.DeleteQuote(Id);
    db.Close();
    return 0;
}

TRateBookSet HomeSet() {
    TRateBookSet set;
    set.Include(rtHomeowners);
    return set;
}

class DeleteQuoteKill : public ::testing::Test {
protected:
    void SetUp() override { SetMessageService(&Messages); }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService Messages;
};

TEST_F(DeleteQuoteKill, RetryFinishesAndTheReusedIdStartsClean) {
    long total = 0;
    {
        TQuoteFixture fx;
        const int32_t id = MakeFixture(fx);
        {  // the quote to delete owns a row of every kind checked below
            TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
            auto saved = db.LoadQuote(id);
            for (int count : {saved->PlanCount(), saved->EndCount(), saved->AlarmItemsCount(), saved->LossCount(),
                              saved->SubmissionsCount(), saved->QuoteItemsCount()})
                EXPECT_GT(count, 0);
            EXPECT_TRUE(db.Attachments().HasAttachments(id));
            db.Close();
            for (const char* table : {"SubData2.dbf", "QtItems.dbf"})
                EXPECT_EQ(LiveListRows(fx, table, id), 1) << table;
        }
        total = killpoint::CountChanges(fx.QuotePath(), [&] { return DeleteIn(fx, id); });
    }
    ASSERT_GT(total, 3);
    for (long n = 1; n <= total; ++n) {
        TQuoteFixture fx;
        const int32_t id = MakeFixture(fx);
        const killpoint::TChild run = killpoint::RunKilledAt(fx.QuotePath(), n, [&] { return DeleteIn(fx, id); });
        ASSERT_TRUE(run.Killed) << n;

        TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
        db.Open();
        // What the kill left is either the quote, still deletable, or nothing of it.
        if (db.QuoteExists(id)) {
            ASSERT_NO_THROW(db.DeleteQuote(id)) << n;
        }
        EXPECT_FALSE(db.QuoteExists(id)) << n;
        db.PackAndReindex(HomeSet());
        db.Close();
        for (const char* table : {"SubData2.dbf", "QtItems.dbf"})
            EXPECT_EQ(LiveListRows(fx, table, id), 0) << table << " at " << n;

        auto fresh = HomeQuote(0);
        db.SaveQuote(*fresh);
        const int32_t newId = fresh->QuoteInformation().QuoteID();
        EXPECT_EQ(newId, id) << n;  // the pack dropped the deleted row, so its id comes back
        auto back = db.LoadQuote(newId);
        EXPECT_EQ(back->PlanCount(), 0) << n;
        EXPECT_EQ(back->EndCount(), 0) << n;
        EXPECT_EQ(back->AlarmItemsCount(), 0) << n;
        EXPECT_EQ(back->LossCount(), 0) << n;
        EXPECT_EQ(back->SubmissionsCount(), 0) << n;
        EXPECT_EQ(back->QuoteItemsCount(), 0) << n;
        EXPECT_FALSE(db.Attachments().HasAttachments(newId)) << n;
        EXPECT_FALSE(db.FindByParent(newId)) << n;
        db.Close();
        if (HasFailure()) break;
    }
}

}  // namespace
