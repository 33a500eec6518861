/*
 * Unit tests for the quote data records: premium setters that keep nothing, one-based indexed
 * values that ignore out-of-range indices, an endorsement copy that leaves the target's key alone,
 * teardown of a fully filled quote data object, and the sixteen-bit rate book set. Each test
 * builds its own objects, so no state passes from one test to the next.
 */
#include "quotedb/qdbItemDef.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteData, PremiumsAreNotKeptInMemory) {
    TkvyQDBHomePlanItem plan;
    plan.SetTotalPremium(250);
    TkvyQDBHomeEndItem end;
    end.SetPremium(99.5);
    TkvyQDBAutoPlanItem autoPlan;
    autoPlan.SetPremium(1200);
    TkvyQDBUmbrellaRecordItem umbrella;
    umbrella.SetPremium(310);
    // Each setter above was given a nonzero amount, yet every getter still reads zero, so a
    // premium written to any of these four records is dropped rather than held.
    EXPECT_EQ(plan.TotalPremium(), 0);
    EXPECT_EQ(end.Premium(), 0);
    EXPECT_EQ(autoPlan.Premium(), 0);
    EXPECT_EQ(umbrella.Premium(), 0);
}

// Indices outside the stored range are ignored on both sides, never reaching past the values.
TEST(QuoteData, IndexedValuesOutsideTheirRangeAreIgnored) {
    TkvyQDBHomeBasicItem home;
    TkvyQDBUmbrellaRecordItem umbrella;
    // Index 0 fails along with -1 and 6, so the losses are numbered 1 to 5; the umbrella data
    // below is numbered 1 to 3, which puts 4 out of range.
    for (int index : {-1, 0, 6, 1000}) {
        home.SetNumOfLosses(index, 9);
        EXPECT_EQ(home.GetNumOfLosses(index), 0) << index;
    }
    for (int index : {-1, 0, 4, 1000}) {
        umbrella.SetData(index, 9);
        EXPECT_EQ(umbrella.GetData(index), 0) << index;
    }
    // The valid slots are read after the stray writes: all still zero shows that no write at index
    // 0 or one past the end landed in a neighbouring slot.
    for (int index = 1; index <= 5; ++index) EXPECT_EQ(home.GetNumOfLosses(index), 0) << index;
    for (int index = 1; index <= 3; ++index) EXPECT_EQ(umbrella.GetData(index), 0) << index;
}

TEST(QuoteData, EndorsementAssignKeepsTheKey) {
    TkvyQDBHomeEndItem src;
    src.SetKey(5);
    src.FQuoteID = 1;
    src.FPlanID = 2;
    src.FEndID = 3;
    src.FUserData10 = 10;
    src.FUserDatas = "text";
    TkvyQDBHomeEndItem dst;
    dst.SetKey(8);
    dst.Assign(src);
    // Assign takes the source's fields, but the target keeps its own key, 8 rather than the
    // source's 5.
    EXPECT_EQ(dst.Key(), 8);
    EXPECT_EQ(dst.FQuoteID, 1);
    EXPECT_EQ(dst.FEndID, 3);
    EXPECT_EQ(dst.FUserData10, 10);
    EXPECT_EQ(dst.FUserDatas, "text");
}

// Every list filled, the client with quotes and the summary with market and hub entries:
// destroying the quote data must free all of it (the sanitizer build checks for leaks).
TEST(QuoteData, FullQuoteDataFreesEverything) {
    auto d = CreateQuoteData();
    d->Client().SetLastName("Smith");
    auto q = std::make_unique<TQuoteInfo>();
    q->SetQuoteID(3);
    // The unique_ptr gives up the quote only after Add returns, so if Add throws, q still frees
    // it.
    d->Client().Quotes().Add(q.get());
    q.release();
    d->QuoteInformation().MarketDetails().AddIncludedCompany(1, "Acme");
    d->QuoteInformation().HubDetails().SetValueByType(1, "h");
    for (int i = 0; i < 3; ++i) {
        d->AddPlanItem(std::make_unique<TkvyQDBHomePlanItem>());
        d->AddEndItem(std::make_unique<TkvyQDBHomeEndItem>());
        d->AddScheduleItem(std::make_unique<TkvyQDBHomeScheduleItem>());
        d->AddAlarmItem(std::make_unique<TkvyQDBHomeAlarmItem>());
        d->AddUserEndItem(std::make_unique<TkvyQDBHomeUserEndItem>());
        d->AddLossItem(std::make_unique<TkvyQDBHomeLossItem>());
        d->AddAutoPlanItem(std::make_unique<TkvyQDBAutoPlanItem>());
        auto driver = std::make_unique<TkvyQDBAutoDriverItem>();
        // A name too long for the string's inline buffer forces a heap allocation, so a driver
        // left unfreed shows up as a leak.
        driver->FFirstName = "Driver with a name long enough to live on the heap " + std::to_string(i);
        d->AddDriverItem(std::move(driver));
        d->AddVehicleItem(std::make_unique<TkvyQDBAutoVehicleItem>());
        d->AddViolationItem(std::make_unique<TkvyQDBAutoViolationItem>());
        d->AddUsageItem(std::make_unique<TkvyQDBAutoUsageItem>());
        d->AddCoverageItem(std::make_unique<TkvyQDBAutoCoverageItem>());
        d->AddDriverCoverageItem(std::make_unique<TkvyQDBAutoCoverageItem>());
        d->AddPlanCoverageItem(std::make_unique<TkvyQDBAutoCoverageItem>());
        d->AddListItem(std::make_unique<TkvyQDBAutoListItem>());
        d->AddSubmissionsItem(std::make_unique<TkvyQDBSubmissionsItem>());
        d->AddQuoteItem(std::make_unique<TkvyQDBQuoteItem>());
        d->AddUmbrellaPlanItem(std::make_unique<TkvyQDBUmbrellaRecordItem>());
        d->AddUmbrellaCoverageItem(std::make_unique<TkvyQDBUmbrellaRecordItem>());
    }
    d->SetLastException("Quote not found in database on load.");
    EXPECT_EQ(d->DriverCount(), 3);
    EXPECT_EQ(d->GetDriverItemByIndex(2)->FFirstName.back(), '2');
    EXPECT_EQ(d->UmbrellaCoverageCount(), 3);
    // Three items take indices 0 to 2, so index 3 is one past the end and must throw EListError.
    EXPECT_THROW(d->GetUmbrellaCoverageItemByIndex(3), EListError);
    d.reset();
}

TEST(RateBookSet, SixteenBitMask) {
    TRateBookSet set = TRateBookSet().Include(rtHomeowners).Include(rtPLUmbrella);
    // Homeowners and PLUmbrella set bits 0 and 10: 1 | 1024 = 0x401.
    EXPECT_EQ(set.ToArgument(), 0x401u);
    TRateBookSet fromSlot = TRateBookSet::FromArgument(0x30014u);  // bits above 15 are not members
    // FromArgument keeps only the low sixteen bits: 0x30014 becomes 0x0014, bits 2 and 4, which
    // the loop below shows are PersonalAuto and DwellingFire.
    EXPECT_EQ(fromSlot.Mask(), 0x0014);
    for (int code = 0; code <= 10; ++code)
        EXPECT_EQ(fromSlot.Contains(code), code == rtPersonalAuto || code == rtDwellingFire) << code;
    EXPECT_FALSE(fromSlot.Contains(16));
    fromSlot.Exclude(rtPersonalAuto);
    // Removing PersonalAuto from {2, 4} leaves only DwellingFire, and sets with the same members
    // compare equal.
    EXPECT_EQ(fromSlot, TRateBookSet().Include(rtDwellingFire));
    EXPECT_TRUE(TRateBookSet().Empty());
}

}  // namespace
