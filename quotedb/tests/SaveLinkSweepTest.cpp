// Links planted at every path a quote save through the library's exports touches in the
// agency folder: the quote and client tables, the line's tables with their memo and index
// files, the library's log. tests/support/LinkSweep.h judges what the save did.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include "QuoteFixture.h"
#include "platform/MessageService.h"
#include "quotedb/qdbInterface.h"
#include "quotedb/qdbItemDef.h"
#include "tests/TempFolder.h"
#include "tests/support/LinkSweep.h"

namespace {

// A homeowners quote of a new client with a plan, an endorsement, a loss and a detail.
std::unique_ptr<TkvyQDBQuoteData> HomeQuote() {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtHomeowners);
    q->QuoteInformation().SetState("NH");
    q->Client().SetFirstName("Ann");
    q->Client().SetLastName("Lee");
    q->Client().SetClientID(0);
    auto plan = std::make_unique<TkvyQDBHomePlanItem>();
    plan->FPlanID = 101;
    q->AddPlanItem(std::move(plan));
    auto end = std::make_unique<TkvyQDBHomeEndItem>();
    end->FPlanID = 101;
    end->FEndID = 10;
    q->AddEndItem(std::move(end));
    auto loss = std::make_unique<TkvyQDBHomeLossItem>();
    loss->FType = "WIND";
    q->AddLossItem(std::move(loss));
    auto detail = std::make_unique<TkvyQDBQuoteItem>();
    detail->FItemType = 3;
    detail->FValue = "detail";
    q->AddQuoteItem(std::move(detail));
    return q;
}

TEST(QuoteSaveLinkSweep, SaveOfANewQuote) {
    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    TQuoteFixture fx;
    // The library's log lies in the agency folder, which holds the saved-quote folder here.
    const char* old = std::getenv("TESS_KVRATE_DIR");
    const std::string oldAgency = old ? old : "";
    ::setenv("TESS_KVRATE_DIR", fx.DataPath().c_str(), 1);

    TTestTempFolder outside{"victim-"};
    linksweep::TLinkSweep sweep(outside.Path(), fx.DataPath());
    linksweep::TLinkFlow flow;
    flow.Name = "quote save";
    flow.Root = fx.DataPath();
    flow.MaxKinds = 40;
    flow.Work = [&] {
        InitQDB(fx.DataPath(), fx.QuotePath(), 1);
        auto q = HomeQuote();
        qdbSaveQuote(q.get());
        CleanupQDB(fx.QuotePath(), 0);
        return q->QuoteInformation().QuoteID() > 0 ? 0 : 1;
    };
    sweep.Run(flow);

    ::setenv("TESS_KVRATE_DIR", oldAgency.c_str(), 1);
    SetMessageService(nullptr);
}

}  // namespace
