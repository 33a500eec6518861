#pragma once
// The personal auto quote the save benchmarks save: three drivers with their usage and three
// vehicles with a coverage each, named after its number n.
#include <memory>
#include <string>

#include "QuoteFixture.h"
#include "quotedb/Quotedbo.h"

inline std::unique_ptr<TkvyQDBQuoteData> BenchAutoQuote(int n) {
    auto q = CreateQuoteData();
    q->QuoteInformation().SetLOB(rtPersonalAuto);
    q->QuoteInformation().SetState("NH");
    q->Client().SetLastName("Client" + std::to_string(n));
    for (int d = 1; d <= 3; ++d) {
        auto drv = std::make_unique<TkvyQDBAutoDriverItem>();
        drv->FID = d;
        drv->FFirstName = "Driver" + std::to_string(d);
        q->AddDriverItem(std::move(drv));
        auto use = std::make_unique<TkvyQDBAutoUsageItem>();
        use->FDriverID = d;
        use->FVehicleNumber = d;
        q->AddUsageItem(std::move(use));
    }
    for (int v = 1; v <= 3; ++v) {
        auto veh = std::make_unique<TkvyQDBAutoVehicleItem>();
        veh->FID = v;
        veh->FVIN = "VIN" + std::to_string(n * 10 + v);
        q->AddVehicleItem(std::move(veh));
        auto cov = std::make_unique<TkvyQDBAutoCoverageItem>();
        cov->FID = v;
        cov->FCovID = 1;
        cov->FValue = "20/40";
        q->AddCoverageItem(std::move(cov));
    }
    return q;
}
