// Feeds arbitrary bytes, as a reply file, to the real-time rating response of either line
// (the first byte chooses the line), then walks every transaction, its coverages, drivers,
// vehicles, dwellings and the status texts: every outcome but a clean read or one of the
// suite's own errors (a crash, a hang, a leak, another exception) is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "ratingmodel/RealTime.h"

namespace {

const std::string& ReplyFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/rating_reply_fuzz." + std::to_string(::getpid()) + ".xml";
    }();
    return path;
}

void Touch(const AcordCoverage* c) {
    if (!c) return;
    (void)c->RateValue();
    (void)c->Limit1();
    (void)c->Limit2();
    (void)c->Deductible();
    (void)c->getOptionValue("Opt1");
}

void WalkTransaction(TRealTimeRate& rt) {
    (void)rt.PolicyPremium();
    (void)rt.HasError();
    (void)rt.SomeAuthenticationTextError();
    for (int i = 0; i < rt.PolicyCoverageCount(); ++i) Touch(rt.PolicyCoverages(i));
    if (auto* a = dynamic_cast<TAutoRealTimeRate*>(&rt)) {
        for (int i = 0; i < a->VehicleCount(); ++i) {
            const AcordPersVeh* v = a->Vehicles(i);
            for (int j = 0; v && j < v->CoverageCount(); ++j) Touch(v->getCoverage(j));
        }
        (void)a->GetDriverById("D1");
        (void)a->GetVehicleByAgencyId(1);
    } else if (auto* h = dynamic_cast<THomeRealTimeRate*>(&rt)) {
        (void)h->PrimaryDwell();
        (void)h->OtherDwellCount();
        (void)h->WatercraftCount();
        (void)h->SchedulesCount();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool home = data[0] & 1;
    {
        std::ofstream out(ReplyFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        std::unique_ptr<TRealTimeRate> rt = TRealTimeFactory::CreateRealTime(home ? "HOME" : "AUTOP", "20621");
        rt->Update(ReplyFile());
        (void)rt->HighPremium();
        (void)rt->LowPremium();
        for (int i = 0; i < rt->TransactionCount(); ++i) {
            (void)rt->GetTransactionTitleByIndex(i);
            rt->SetTransactionIndex(i);
            WalkTransaction(*rt);
        }
    } catch (const Exception&) {}
    return 0;
}
