/*
 * Exercises the quote database end to end against real table files made by TQuoteFixture: saving
 * and loading quotes of each line, deleting them with their child rows, id allocation, header
 * repair, line folders, copies, purges and concurrent writers. MakeQuote builds a quote that fills
 * every list its line keeps. ExpectSameQuote compares two quotes field by field and list by list.
 * Most tests close the database before reading files through DbfRows, so the outside reader sees
 * rows already on disk. Tests that fork give each child process its own TCBDatabase and
 * TTSQuoteDB.
 */
#include "quotedb/Quotedbo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>

#include "QuoteFixture.h"
#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "quotedb/AutoDB.h"
#include "quotedb/Dfdb.h"
#include "quotedb/QuoteDetailsDB.h"
#include "quotedb/Schema.h"
#include "quotedb/SubmissionsDB.h"
#include "tables/Cbdb.h"
#include "tables/TblFix.h"

namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// A quote of the given line with something in every list the line keeps.
std::unique_ptr<TkvyQDBQuoteData> MakeQuote(TRateBookType Lob, int Drivers = 2, int Vehicles = 2) {
    // Client and quote fields are set for every line. The branches below add only the lists that
    // line stores, with values that differ per item (driver d gets violation 20+d) so that a
    // mix-up between rows shows.
    auto q = CreateQuoteData();
    TQuoteInfo& i = q->QuoteInformation();
    i.SetLOB(Lob);
    i.SetState("NH");
    i.SetPolicyNum("P-1");
    i.SetCompany("Acme Mutual");
    i.SetDescription("Renewal");
    i.SetEffective(D(2024, 3, 1));
    i.SetExpiration(0);
    i.SetCreateDate(D(2024, 2, 1));
    i.SetAgencyContact(7);
    i.SetQuoteUUID("uuid-1");
    i.SetPolicyStatus(2);
    i.MarketDetails().SetCarrier(11);
    TKvyRatingClient& c = q->Client();
    c.SetFirstName("Ann");
    c.SetLastName("Lee");
    c.SetStreet("1 Main St");
    c.SetCity("Keene");
    c.SetState("NH");
    c.SetZip("03431");
    c.SetEmail("ann@example.com");
    c.SetSocialSecurity("123-45-6789");
    c.SetDateOfBirth("04/05/1970");
    c.SetMoveInDate("06/07/2010");
    c.SetNotes("likes mail");

    // Homeowners and dwelling fire share this block; the inner branches set the fields only one of
    // the two keeps.
    if (Lob == rtHomeowners || Lob == rtDwellingFire) {
        TkvyQDBHomeBasicItem& h = q->HomeInfo();
        h.FFormType = 3;
        h.FYearBuilt = 1990;
        h.FDwelling = 300000;
        h.FTownhouse = true;
        h.FRateCity = "Keene";
        h.FActualDTC = 12;
        h.FNumberOfStories = "2";
        h.FPrimaryHeatCd = "GAS";
        // Years 1 to 5 get 11 to 15 losses, which the round trip checks year by year.
        for (int year = 1; year <= 5; ++year) h.SetNumOfLosses(year, 10 + year);
        h.FSAAI25Percent = true;
        if (Lob == rtHomeowners) {
            h.FNonSmoker = true;
            h.FSeniorCitizen = 2;
            h.FHomeSafe = true;
        } else {
            h.FFairRentalValue = 1200;
            h.FVacant = true;
            h.FLossOfUseVMM = true;
        }
        for (int p = 1; p <= 2; ++p) {
            auto plan = std::make_unique<TkvyQDBHomePlanItem>();
            plan->FPlanID = 100 + p;
            plan->FTerritory = p;
            plan->FContents = 5000 * p;
            plan->FCoQuoteID = "CQ" + std::to_string(p);
            // Only plan 2 excludes new homes, so a load that swapped plan rows would show at index
            // 1.
            if (Lob == rtHomeowners) plan->FExcludeNewHome = p == 2;
            // Only the first dwelling fire plan turns loss costs on; the round trip expects plan 2
            // to come back with them off.
            if (Lob == rtDwellingFire && p == 1) {
                plan->FOnTheFlyLossCostsActive = true;
                plan->FPropertyLC = 1.25;
                plan->FLiabilityEdition = 3;
            }
            q->AddPlanItem(std::move(plan));
        }
        for (int e = 1; e <= 3; ++e) {
            auto end = std::make_unique<TkvyQDBHomeEndItem>();
            end->FPlanID = 101;
            end->FEndID = 10;  // the same endorsement twice must still give distinct items
            end->FUserData3 = e;
            q->AddEndItem(std::move(end));
        }
        auto alarm = std::make_unique<TkvyQDBHomeAlarmItem>();
        alarm->FAlarmType = 4;
        q->AddAlarmItem(std::move(alarm));
        auto ue = std::make_unique<TkvyQDBHomeUserEndItem>();
        ue->FPlanID = 101;
        ue->FDescription = "Jewelry";
        ue->FAmount = 250;
        q->AddUserEndItem(std::move(ue));
        auto sch = std::make_unique<TkvyQDBHomeScheduleItem>();
        sch->FItemID = 2;
        sch->FLimit = 9000;
        q->AddScheduleItem(std::move(sch));
        for (int l = 0; l < 2; ++l) {
            auto loss = std::make_unique<TkvyQDBHomeLossItem>();
            loss->FDate = D(2020, 1, 1);
            loss->FType = "WIND";
            loss->FAmount = 1500.5;
            q->AddLossItem(std::move(loss));
        }
    }
    if (Lob == rtPersonalAuto) {
        q->FPreviousCompany = 5;
        q->FYearsPreviousCompany = 3;
        q->FPriorBILimits = "100/300";
        auto plan = std::make_unique<TkvyQDBAutoPlanItem>();
        plan->FPlanID = 42;
        plan->FValid = true;
        plan->FCoQuoteID = "AQ";
        q->AddAutoPlanItem(std::move(plan));
        // Each driver brings one violation, usage and driver coverage keyed by its number, so
        // removing a driver leaves child rows to take along.
        for (int d = 1; d <= Drivers; ++d) {
            auto drv = std::make_unique<TkvyQDBAutoDriverItem>();
            drv->FID = d;
            drv->FFirstName = "Driver" + std::to_string(d);
            drv->FBirthDate = D(1980 + d, 1, 2);
            drv->FGender = d % 2;
            drv->FCurrentStateLic = "NH";
            q->AddDriverItem(std::move(drv));
            auto viol = std::make_unique<TkvyQDBAutoViolationItem>();
            viol->FDriverID = d;
            viol->FViolation = 20 + d;
            viol->FDate = D(2022, 5, d);
            viol->FDescription = "speed";
            q->AddViolationItem(std::move(viol));
            auto use = std::make_unique<TkvyQDBAutoUsageItem>();
            use->FDriverID = d;
            use->FVehicleNumber = 1;
            use->FOperated = true;
            q->AddUsageItem(std::move(use));
            auto dc = std::make_unique<TkvyQDBAutoCoverageItem>();
            dc->FID = d;
            dc->FCovID = 300 + d;
            dc->FValue = "X";
            q->AddDriverCoverageItem(std::move(dc));
        }
        for (int v = 1; v <= Vehicles; ++v) {
            auto veh = std::make_unique<TkvyQDBAutoVehicleItem>();
            veh->FID = v;
            veh->FVIN = "VIN" + std::to_string(v);
            veh->FMake = "Make";
            veh->FYear = 2015 + v;
            veh->FOldSymbol = 9;
            // Vehicle 1 gets a blank garaging state; the round trip expects it back as MA.
            veh->FGaragingState = v == 1 ? "" : "NH";
            q->AddVehicleItem(std::move(veh));
            auto cov = std::make_unique<TkvyQDBAutoCoverageItem>();
            cov->FID = v;
            cov->FCovID = 7;
            cov->FValue = "20/40";
            q->AddCoverageItem(std::move(cov));
        }
        auto pc = std::make_unique<TkvyQDBAutoCoverageItem>();
        pc->FCovID = 99;
        pc->FValue = "Y";
        q->AddPlanCoverageItem(std::move(pc));
        auto li = std::make_unique<TkvyQDBAutoListItem>();
        li->FItemType = 1;
        li->FCode = "ABC";
        // A negative code type, which the round trip expects to load as 0.
        li->FCodeType = -1;
        li->FConvType = 4;
        q->AddListItem(std::move(li));
    }
    if (Lob == rtPLUmbrella) {
        q->FUmbrellaTerritory = 77;
        for (int p = 1; p <= 2; ++p) {
            auto item = std::make_unique<TkvyQDBUmbrellaRecordItem>();
            item->FItemType = 1;
            item->FPlanID = p;
            for (int k = 1; k <= 3; ++k) item->SetData(k, 10 * p + k);
            q->AddUmbrellaPlanItem(std::move(item));
        }
        auto cov = std::make_unique<TkvyQDBUmbrellaRecordItem>();
        cov->FItemType = 2;
        cov->FPlanID = 1;
        cov->FDataID = 5;
        cov->FDataIndex = 2;
        cov->FData3 = 3;
        q->AddUmbrellaCoverageItem(std::move(cov));
    }
    // Every line gets one submission and one quote detail; the round trip expects them back only
    // when the optional tables exist.
    auto sub = std::make_unique<TkvyQDBSubmissionsItem>();
    sub->FCategory = "Home";
    sub->FFieldID = 12;
    sub->FDescription = "yes";
    q->AddSubmissionsItem(std::move(sub));
    auto qi = std::make_unique<TkvyQDBQuoteItem>();
    qi->FItemType = 3;
    qi->FValue = "detail";
    q->AddQuoteItem(std::move(qi));
    return q;
}

// The values joined by '|', numbers written exactly.
template <class... T>
std::string Join(const T&... Values) {
    std::ostringstream out;
    // 17 significant digits print a double precisely enough to tell any two values apart. Each
    // value is followed by '|', so Join(1500.5, "a") gives "1500.5|a|".
    out << std::setprecision(17);
    ((out << Values << '|'), ...);
    return out.str();
}

template <class F>
std::vector<std::string> Items(int Count, F Item) {
    // Calls Item for 0 to Count-1 in order; a Count of 0 or less gives an empty list.
    std::vector<std::string> items;
    for (int i = 0; i < Count; ++i) items.push_back(Item(i));
    return items;
}

// Compares what a save keeps; Full: the optional tables and columns exist.
void ExpectSameQuote(const TkvyQDBQuoteData& a, const TkvyQDBQuoteData& b, bool Full) {
    // Fields stored in optional columns (UUID, policy status, carrier, social security, prior
    // limits) are compared only when Full.
    const TQuoteInfo &x = a.QuoteInformation(), &y = b.QuoteInformation();
    EXPECT_EQ(x.QuoteID(), y.QuoteID());
    EXPECT_EQ(x.CustID(), y.CustID());
    EXPECT_EQ(x.LOB(), y.LOB());
    EXPECT_EQ(x.State(), y.State());
    EXPECT_EQ(x.PolicyNum(), y.PolicyNum());
    EXPECT_EQ(x.Company(), y.Company());
    EXPECT_EQ(x.Description(), y.Description());
    EXPECT_EQ(x.Effective(), y.Effective());
    EXPECT_EQ(x.Expiration(), y.Expiration());
    EXPECT_EQ(x.CreateDate(), y.CreateDate());
    EXPECT_EQ(x.AgencyContact(), y.AgencyContact());
    if (Full) {
        EXPECT_EQ(x.QuoteUUID(), y.QuoteUUID());
        EXPECT_EQ(x.PolicyStatus(), y.PolicyStatus());
        EXPECT_EQ(x.MarketDetails().Carrier(), y.MarketDetails().Carrier());
    }
    const TKvyRatingClient &c = a.Client(), &d = b.Client();
    EXPECT_EQ(c.ClientID(), d.ClientID());
    EXPECT_EQ(c.FirstName(), d.FirstName());
    EXPECT_EQ(c.LastName(), d.LastName());
    EXPECT_EQ(c.Street(), d.Street());
    EXPECT_EQ(c.Zip(), d.Zip());
    EXPECT_EQ(c.Email(), d.Email());
    EXPECT_EQ(c.Notes(), d.Notes());
    EXPECT_EQ(c.DateOfBirth(), d.DateOfBirth());
    EXPECT_EQ(c.MoveInDate(), d.MoveInDate());
    if (Full) {
        EXPECT_EQ(c.SocialSecurity(), d.SocialSecurity());
    }

    const TkvyQDBHomeBasicItem &h = a.HomeInfo(), &k = b.HomeInfo();
    EXPECT_EQ(h.FFormType, k.FFormType);
    EXPECT_EQ(h.FDwelling, k.FDwelling);
    EXPECT_EQ(h.FTownhouse, k.FTownhouse);
    EXPECT_EQ(h.FRateCity, k.FRateCity);
    EXPECT_EQ(h.FNonSmoker, k.FNonSmoker);
    EXPECT_EQ(h.FHomeSafe, k.FHomeSafe);
    EXPECT_EQ(h.FFairRentalValue, k.FFairRentalValue);
    EXPECT_EQ(h.FVacant, k.FVacant);
    EXPECT_EQ(h.FLossOfUseVMM, k.FLossOfUseVMM);
    EXPECT_EQ(a.FPreviousCompany, b.FPreviousCompany);
    EXPECT_EQ(a.FUmbrellaTerritory, b.FUmbrellaTerritory);
    if (Full) {
        EXPECT_EQ(a.FPriorBILimits, b.FPriorBILimits);
    }
    // Each list as one line per item of the fields a save keeps; "" where only the count is kept.
    using Q = const TkvyQDBQuoteData&;
    // none stands for items where only the count is compared, and for fields that have no column
    // unless Full.
    const std::string none;
    // Each entry pairs a list name with a function that renders one quote's list as strings. The
    // name labels the failure, so a differing list is reported by what it is.
    const struct {
        const char* list;
        std::function<std::vector<std::string>(Q)> items;
    } lists[] = {
        {"home plans",
         [&](Q q) {
             return Items(q.PlanCount(), [&](int i) {
                 const auto& p = *q.GetPlanItemByIndex(i);
                 return Join(p.FPlanID, p.FContents, p.FExcludeNewHome, p.FExcludeSuperiorHome,
                             p.FOnTheFlyLossCostsActive, p.FPropertyLC, p.FLiabilityEdition,
                             Full ? p.FCoQuoteID : none);
             });
         }},
        {"endorsements",
         [](Q q) { return Items(q.EndCount(), [&](int i) { return Join(q.GetEndItemByIndex(i)->FUserData3); }); }},
        {"alarms", [&](Q q) { return Items(q.AlarmItemsCount(), [&](int) { return none; }); }},
        {"user endorsements",
         [](Q q) {
             return Items(q.UserEndItemsCount(), [&](int i) { return q.GetUserEndItemByIndex(i)->FDescription; });
         }},
        {"schedule", [&](Q q) { return Items(q.ScheduleItemsCount(), [&](int) { return none; }); }},
        {"losses",
         [](Q q) { return Items(q.LossCount(), [&](int i) { return Join(q.GetLossItemByIndex(i)->FAmount); }); }},
        {"auto plans",
         [](Q q) {
             return Items(q.AutoPlanCount(), [&](int i) { return Join(q.GetAutoPlanItemByIndex(i)->FPlanID); });
         }},
        {"drivers",
         [&](Q q) {
             return Items(q.DriverCount(), [&](int i) {
                 const auto& d = *q.GetDriverItemByIndex(i);
                 return Join(d.FDBKey, d.FFirstName, d.FBirthDate, d.FGender, Full ? d.FCurrentStateLic : none);
             });
         }},
        {"vehicles",
         [](Q q) {
             return Items(q.VehicleCount(), [&](int i) {
                 const auto& v = *q.GetVehicleItemByIndex(i);
                 return Join(v.FVIN, v.FDBKey);
             });
         }},
        {"violations",
         [](Q q) {
             return Items(q.ViolationCount(), [&](int i) { return Join(q.GetViolationItemByIndex(i)->FViolation); });
         }},
        {"usage", [&](Q q) { return Items(q.UsageItemsCount(), [&](int) { return none; }); }},
        {"coverages", [&](Q q) { return Items(q.CoverageItemsCount(), [&](int) { return none; }); }},
        {"driver coverages", [&](Q q) { return Items(q.DriverCoverageItemsCount(), [&](int) { return none; }); }},
        {"plan coverages", [&](Q q) { return Items(q.PlanCoverageItemsCount(), [&](int) { return none; }); }},
        {"list items",
         [](Q q) { return Items(q.ListItemsCount(), [&](int i) { return q.GetListItemByIndex(i)->FCode; }); }},
        {"umbrella plans",
         [](Q q) {
             return Items(q.UmbrellaPlanCount(), [&](int i) { return Join(q.GetUmbrellaPlanItemByIndex(i)->FData1); });
         }},
        {"umbrella coverages",
         [](Q q) {
             return Items(q.UmbrellaCoverageCount(),
                          [&](int i) { return Join(q.GetUmbrellaCoverageItemByIndex(i)->FData3); });
         }},
        {"submissions", [&](Q q) { return Items(Full ? q.SubmissionsCount() : 0, [&](int) { return none; }); }},
        {"quote details", [&](Q q) { return Items(Full ? q.QuoteItemsCount() : 0, [&](int) { return none; }); }},
    };
    // Renders both quotes through each list function and compares the whole vectors, which catches
    // both count and field differences.
    for (const auto& l : lists) EXPECT_EQ(l.items(a), l.items(b)) << l.list;
}

// One case per line and layout; Full switches both the optional tables and the optional fields of
// the fixture.
struct TRoundTripCase {
    TRateBookType Lob;
    bool Full;
};

class RoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(RoundTrip, SavedQuoteLoadsBackEqual) {
    const auto p = GetParam();
    // The braces fill OptionalTables and then OptionalFields, both set to Full.
    TQuoteFixture fx({p.Full, p.Full});
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(p.Lob);
    db.SaveQuote(*q);
    // SaveQuote writes the new ids back into q.
    ASSERT_GT(q->QuoteInformation().QuoteID(), 0);
    // A new client gets its id in the same save, and the quote records it as CustID.
    EXPECT_EQ(q->QuoteInformation().CustID(), q->Client().ClientID());
    auto back = db.LoadQuote(q->QuoteInformation().QuoteID());

    // Lists that the line does not keep come back empty; compare against a copy made so.
    auto expected = MakeQuote(p.Lob);
    db.SaveQuote(*expected);  // a second quote of the same shape, to learn nothing else changed
    auto second = db.LoadQuote(expected->QuoteInformation().QuoteID());
    // The two saves of equal quotes get different ids, so the second is a new row and not a
    // rewrite.
    EXPECT_NE(second->QuoteInformation().QuoteID(), back->QuoteInformation().QuoteID());

    const bool home = p.Lob == rtHomeowners;
    // Schedule items survive only for homeowners; losses also need the optional tables.
    EXPECT_EQ(back->ScheduleItemsCount(), home ? q->ScheduleItemsCount() : 0);
    EXPECT_EQ(back->LossCount(), home && p.Full ? q->LossCount() : 0);
    EXPECT_EQ(back->SubmissionsCount(), p.Full ? 1 : 0);
    EXPECT_EQ(back->QuoteItemsCount(), p.Full ? 1 : 0);
    if (p.Lob == rtPersonalAuto) {
        // Vehicle 1 was saved with a blank garaging state and old symbol 9, and it loads as MA and
        // 0; the list item's code type of -1 loads as 0.
        EXPECT_EQ(back->GetVehicleItemByIndex(0)->FGaragingState, "MA");
        EXPECT_EQ(back->GetVehicleItemByIndex(0)->FOldSymbol, 0);
        EXPECT_EQ(back->GetListItemByIndex(0)->FCodeType, 0);
        // The driver's in-memory FID comes back 0, and each violation is linked to the driver's
        // database key instead.
        EXPECT_EQ(back->GetDriverItemByIndex(0)->FID, 0);
        EXPECT_EQ(back->GetViolationItemByIndex(0)->FDriverID, back->GetDriverItemByIndex(0)->FDBKey);
    }
    if (p.Lob == rtDwellingFire) {
        // Non-smoker is kept for homeowners only, so the dwelling fire quote loses it; in the same
        // way, vacant is dropped for homeowners.
        EXPECT_FALSE(back->HomeInfo().FNonSmoker);
    }
    if (home) {
        EXPECT_FALSE(back->HomeInfo().FVacant);
    }

    // Saving the loaded quote again and loading it once more changes nothing.
    db.SaveQuote(*back);
    auto again = db.LoadQuote(back->QuoteInformation().QuoteID());
    // Compared against back rather than q, because q still holds values (blank state, FID, code
    // type) that a load does not return.
    ExpectSameQuote(*back, *again, p.Full);
    // The loaded quote keeps what was saved, for the fields the line stores.
    EXPECT_EQ(back->Client().FirstName(), "Ann");
    // An expiration saved as 0 must come back as 0, not as some date.
    EXPECT_EQ(back->QuoteInformation().Expiration(), 0);
    EXPECT_EQ(back->PlanCount(), q->PlanCount());
    EXPECT_EQ(back->EndCount(), q->EndCount());
    EXPECT_EQ(back->DriverCount(), q->DriverCount());
    EXPECT_EQ(back->ViolationCount(), q->ViolationCount());
    EXPECT_EQ(back->UsageItemsCount(), q->UsageItemsCount());
    EXPECT_EQ(back->CoverageItemsCount(), q->CoverageItemsCount());
    EXPECT_EQ(back->DriverCoverageItemsCount(), q->DriverCoverageItemsCount());
    EXPECT_EQ(back->UmbrellaPlanCount(), q->UmbrellaPlanCount());
    EXPECT_EQ(back->FUmbrellaTerritory, q->FUmbrellaTerritory);
    if (p.Full) {
        // The social security number loads without its dashes.
        EXPECT_EQ(back->Client().SocialSecurity(), "123456789");
    }
    if (p.Lob == rtDwellingFire) {
        EXPECT_TRUE(back->GetPlanItemByIndex(0)->FOnTheFlyLossCostsActive);
        EXPECT_DOUBLE_EQ(back->GetPlanItemByIndex(0)->FPropertyLC, 1.25);
        EXPECT_FALSE(back->GetPlanItemByIndex(1)->FOnTheFlyLossCostsActive);
    }
    if ((home || p.Lob == rtDwellingFire) && p.Full) {
        // The year counts 11 to 15 set in MakeQuote.
        for (int year = 1; year <= 5; ++year) EXPECT_EQ(back->HomeInfo().GetNumOfLosses(year), 10 + year) << year;
        // A question never answered stays unanswered.
        EXPECT_EQ(back->HomeInfo().FPools, -1);
        EXPECT_EQ(back->HomeInfo().FNumberofMortgagees, -1);
    }
    // Umbrella plan p, at index p-1, was saved with data k equal to 10p+k; for example, plan 2
    // with k 3 gives 23.
    for (int i = 0; i < back->UmbrellaPlanCount(); ++i)
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(back->GetUmbrellaPlanItemByIndex(i)->GetData(k), 10 * (i + 1) + k);
    if (home) {
        EXPECT_TRUE(back->GetPlanItemByIndex(1)->FExcludeNewHome);
        EXPECT_FALSE(back->GetPlanItemByIndex(1)->FExcludeSuperiorHome);
        EXPECT_EQ(back->HomeInfo().FActualDTC, 12);
    }
}

// Ten cases: four lines and rtNone, each with and without the optional tables and fields.
INSTANTIATE_TEST_SUITE_P(Lines, RoundTrip,
                         ::testing::Values(TRoundTripCase{rtHomeowners, true}, TRoundTripCase{rtHomeowners, false},
                                           TRoundTripCase{rtPersonalAuto, true}, TRoundTripCase{rtPersonalAuto, false},
                                           TRoundTripCase{rtDwellingFire, true}, TRoundTripCase{rtDwellingFire, false},
                                           TRoundTripCase{rtPLUmbrella, true}, TRoundTripCase{rtPLUmbrella, false},
                                           TRoundTripCase{rtNone, true}, TRoundTripCase{rtNone, false}));

std::vector<std::string> Live(const std::vector<std::string>& rows) {
    // Unlike LiveRows, this keeps the L prefix. It reads r[0], which every DbfRows line has, since
    // each starts with L or D.
    std::vector<std::string> out;
    for (const auto& r : rows)
        if (r[0] == 'L') out.push_back(r);
    return out;
}

// The quote is saved with three drivers, then one, then four. Shortening reuses the first row with
// its key, and lengthening appends rows with keys never used before.
TEST(QuoteDB, ShorterListReusesRowsAndLongerListAppends) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtPersonalAuto, 3, 1);
    db.SaveQuote(*q);
    const int32_t id = q->QuoteInformation().QuoteID();
    auto loaded = db.LoadQuote(id);
    const int32_t keyA = loaded->GetDriverItemByIndex(0)->FDBKey;
    const int32_t keyC = loaded->GetDriverItemByIndex(2)->FDBKey;

    auto shorter = MakeQuote(rtPersonalAuto, 1, 1);
    shorter->QuoteInformation().SetQuoteID(id);
    shorter->Client().SetClientID(q->Client().ClientID());
    db.SaveQuote(*shorter);
    // Closed so the rows are on disk before the outside reader looks.
    db.Close();

    const std::string drivers = fx.QuotePath() + "Driver.dbf";
    auto rows = DbfRows(drivers, {"ID", "KEY"});
    std::vector<std::string> expectLive{"L|ID=" + std::to_string(id) + "|KEY=" + std::to_string(keyA)};
    EXPECT_EQ(Live(rows), expectLive);
    // The third driver's row stays in the file, marked deleted with ID -1. A size of 3 shows that
    // the shorter save appended nothing.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "D|ID=-1|KEY=" + std::to_string(keyC)), 1);
    EXPECT_EQ(rows.size(), 3u);
    // The removed drivers took their violations, usages and coverages with them.
    for (const char* child : {"Violat.dbf", "Usage.dbf", "DrvrCovs.dbf"})
        EXPECT_EQ(Live(DbfRows(fx.QuotePath() + child, {"ID"})).size(), 1u) << child;

    auto longer = MakeQuote(rtPersonalAuto, 4, 1);
    longer->QuoteInformation().SetQuoteID(id);
    longer->Client().SetClientID(q->Client().ClientID());
    db.SaveQuote(*longer);
    db.Close();
    rows = DbfRows(drivers, {"ID", "KEY"});
    EXPECT_EQ(Live(rows).size(), 4u);
    // The surviving row still carries keyA after the list grows.
    EXPECT_EQ(Live(rows)[0], expectLive[0]);  // the first row keeps its key
    std::set<std::string> keys;
    // Keys of deleted rows are gathered too, so a new driver reusing a deleted driver's key would
    // shrink the set.
    for (const auto& r : rows) keys.insert(r.substr(r.find("KEY=")));
    EXPECT_EQ(keys.size(), rows.size());  // no key handed out twice
}

// Saves in a row, new quotes and quotes of the client just saved, through one open quote
// database: each index a save writes records its table as the save left it, so no later
// save's seek that misses (a new quote's drivers, vehicles, ...) checks an index whole against
// its rows, which costs as much as the table is long.
TEST(QuoteDB, SavesInARowCheckNoIndexWhole) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    int32_t client = 0;
    std::uint64_t checks = 0;
    for (int i = 0; i < 6; ++i) {
        auto q = MakeQuote(rtPersonalAuto, 3, 3);
        // Odd rounds reuse the client saved just before, and even rounds make a new client.
        q->Client().SetClientID(i % 2 ? client : 0);
        // Sampled after two saves, so table creation and first-use settling fall outside the
        // count; saves 2 to 5 must add nothing to it.
        if (i == 2) checks = WholeIndexChecks();  // the tables made and settled by now
        db.SaveQuote(*q);
        client = q->Client().ClientID();
    }
    EXPECT_EQ(WholeIndexChecks(), checks) << "a save checked an index whole";
    db.Close();
}

// Live rows of a table whose column Field holds Value.
int LiveRowsWith(const std::string& File, const std::string& Field, int32_t Value) {
    int n = 0;
    // DbfRows prints the field name as passed, so matching "L|QuoteID=12" works whatever case the
    // column has in the file.
    for (const auto& r : DbfRows(File, {Field}))
        if (r == "L|" + Field + "=" + std::to_string(Value)) ++n;
    return n;
}

TEST(QuoteDB, DeleteRemovesEveryChildRowAndParentLinks) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    std::vector<int32_t> ids;
    for (TRateBookType lob : {rtHomeowners, rtPersonalAuto, rtDwellingFire, rtPLUmbrella}) {
        auto q = MakeQuote(lob);
        db.SaveQuote(*q);
        ids.push_back(q->QuoteInformation().QuoteID());
    }
    std::vector<int32_t> children;
    for (int n = 0; n < 2; ++n) {
        // Quotes of line rtNone whose parent is the auto quote; once it is deleted, their ParentID
        // must read 0.
        auto child = MakeQuote(rtNone);
        child->QuoteInformation().SetParentID(ids[1]);
        db.SaveQuote(*child);
        children.push_back(child->QuoteInformation().QuoteID());
    }
    // Two attachments of the auto quote, one of another quote.
    {
        int32_t alias = 0;
        TCBTable* t = fx.DB().AddTable("QtAttach.DBF", fx.QuotePath(), false, alias);
        db.Close();
        t->Open();
        for (int32_t link : {ids[1], ids[1], ids[0]}) {
            ASSERT_TRUE(t->AppendRecord());
            t->SetIntegerField(link, "LinkID");
            // Each key is the link times 10 plus the record number, so the three attachment rows
            // are distinct.
            t->SetIntegerField(link * 10 + t->GetRecordNumber(), "Key");
        }
        t->Flush();
        t->Close();
        fx.DB().RemoveTable(alias);
    }
    for (int32_t id : ids) db.DeleteQuote(id);
    db.Close();
    const std::string qp = fx.QuotePath();
    for (int32_t id : ids) {
        EXPECT_EQ(LiveRowsWith(qp + "Quote.DBF", "QuoteID", id), 0);
        EXPECT_EQ(LiveRowsWith(qp + "QtAttach.DBF", "LinkID", id), 0);
        EXPECT_EQ(LiveRowsWith(qp + "SubData2.dbf", "ID", id), 0);
        EXPECT_EQ(LiveRowsWith(qp + "QtItems.dbf", "ID", id), 0);
        for (const char* t : {"HomeGen.DBF", "Supp_HomeGen.dbf", "HomeLosses.DBF"})
            EXPECT_EQ(LiveRowsWith(qp + t, t[0] == 'H' && t[4] == 'G' ? "QuoteID" : "QUOTEID", id), 0) << t;
        for (const char* t : {"CUSTHOEN.DBF", "CUSTSCHD.DBF", "CUSTALRM.DBF", "CUSTUEND.DBF"})
            EXPECT_EQ(LiveRowsWith(qp + t, "Cust_Num", id), 0) << t;
        for (const char* t : {"Plan.dbf", "Driver.dbf", "Vehicle.dbf", "PlanOpt.dbf", "ITEMLIST.DBF"})
            EXPECT_EQ(LiveRowsWith(qp + t, "ID", id), 0) << t;
        EXPECT_EQ(LiveRowsWith(qp + "Profile.dbf", "KEY", id), 0);
        EXPECT_EQ(LiveRowsWith(qp + "UmbStore.dbf", "QuoteID", id), 0);
    }
    // The lists of drivers and vehicles are children of rows now deleted: nothing live is left.
    for (const char* t : {"Violat.dbf", "Usage.dbf", "Coverage.dbf", "DrvrCovs.dbf"})
        EXPECT_TRUE(Live(DbfRows(qp + t, {"ID"})).empty()) << t;
    // Both quotes that had the deleted auto quote as parent lose the link.
    for (const auto& r : DbfRows(qp + "Quote.DBF", {"ParentID"})) EXPECT_EQ(r.substr(1), "|ParentID=0");
    // The loss costs of the dwelling fire quote went with it.
    EXPECT_EQ(Live(DbfRows(qp + "LCOnFly.dbf", {"Quote_ID"})).size(), 0u);
    // The homeowners quote's single attachment went with it, like the auto quote's two.
    EXPECT_EQ(LiveRowsWith(qp + "QtAttach.DBF", "LinkID", ids[0]), 0);
    // A second delete of the same id throws, since its quote row is gone.
    EXPECT_THROW(db.DeleteQuote(ids[0]), EQuoteDBError);
}

// A quote row of a line that keeps no table set of its own (written by another program or
// an older version) is still deleted with whatever rows it has.
TEST(QuoteDB, DeleteTakesAQuoteOfALineWithoutATableSet) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtNone);
    db.SaveQuote(*q);
    const int32_t id = q->QuoteInformation().QuoteID();
    db.Close();
    for (const char* table : {"Quote.DBF", "QtAttach.DBF"}) {
        int32_t alias = 0;
        TCBTable* t = fx.DB().AddTable(table, fx.QuotePath(), true, alias);
        // table[1] is 'u' only for Quote.DBF. Its row is moved to line code 3, which
        // CreateSpecificDBObject rejects as unknown, and QtAttach gets one attachment row for the
        // quote.
        if (table[1] == 'u') {
            ASSERT_TRUE(t->Seek(std::to_string(id), "QuoteID"));
            ASSERT_TRUE(t->LockRecord());
            t->SetIntegerField(3, "LOB");
        } else {
            ASSERT_TRUE(t->AppendRecord());
            t->SetIntegerField(id, "LinkID");
            t->SetIntegerField(77, "Key");
        }
        t->Flush();
        t->UnlockRecord();
        t->Close();
        fx.DB().RemoveTable(alias);
    }
    db.DeleteQuote(id);
    db.Close();
    EXPECT_EQ(LiveRowsWith(fx.QuotePath() + "Quote.DBF", "QuoteID", id), 0);
    EXPECT_EQ(LiveRowsWith(fx.QuotePath() + "QtAttach.DBF", "LinkID", id), 0);
}

// Each new quote is saved with client id 10000 and gets quote id 10000 too. Three saves must leave
// one row in each table and five CUSTHOEN rows, not fifteen.
TEST(QuoteDB, FixedClientSlotIsRewrittenInPlace) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    for (int n = 0; n < 3; ++n) {
        auto q = MakeQuote(rtHomeowners);
        q->Client().SetClientID(10000);
        db.SaveQuote(*q);
        EXPECT_EQ(q->QuoteInformation().QuoteID(), 10000);
    }
    db.Close();
    EXPECT_EQ(LiveRowsWith(fx.QuotePath() + "Quote.DBF", "QuoteID", 10000), 1);
    EXPECT_EQ(LiveRowsWith(fx.QuotePath() + "Client.DBF", "ClientID", 10000), 1);
    EXPECT_EQ(LiveRowsWith(fx.QuotePath() + "HomeGen.DBF", "QuoteID", 10000), 1);
    EXPECT_EQ(LiveRowsWith(fx.QuotePath() + "CUSTHOEN.DBF", "Cust_Num", 10000), 5);
}

TEST(QuoteDB, SaveRefusesBadInputBeforeWriting) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    // rtBop is refused outright, and a quote id without a client id is refused with the exact
    // message below.
    auto bad = MakeQuote(rtBop);
    EXPECT_THROW(db.SaveQuote(*bad), EQuoteDBError);
    auto noClient = MakeQuote(rtNone);
    noClient->QuoteInformation().SetQuoteID(5);
    try {
        db.SaveQuote(*noClient);
        ADD_FAILURE();
    } catch (const EQuoteDBError& e) {
        EXPECT_STREQ(e.what(), "Quote with valid QuoteID does not have a valid ClientID.");
    }
    db.Close();
    // Empty even counting deleted rows: neither refusal wrote anything.
    EXPECT_TRUE(DbfRows(fx.QuotePath() + "Quote.DBF", {"QuoteID"}).empty());
    EXPECT_TRUE(DbfRows(fx.QuotePath() + "Client.DBF", {"ClientID"}).empty());
    // No lock is left behind: a save works at once.
    auto good = MakeQuote(rtNone);
    db.SaveQuote(*good);
    // The first quote written to the folder gets id 1.
    EXPECT_EQ(good->QuoteInformation().QuoteID(), 1);
}

// A new quote whose lines cannot all be written (another program holds the vehicle table's
// append lock past every attempt) leaves nothing behind: its rows in the tables written
// before go again, with its quote row and the client row the save made.
TEST(QuoteDB, ANewQuoteWhoseLinesFailIsRemovedWhole) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto kept = MakeQuote(rtPersonalAuto);
    db.SaveQuote(*kept);
    // The other program: a handle of its own on the vehicle table, holding the file lock.
    TCBDatabase other;
    int32_t alias = 0;
    TCBTable* held = other.AddTable("Vehicle.dbf", fx.QuotePath(), true, alias);
    ASSERT_TRUE(held->LockTable());
    auto failing = MakeQuote(rtPersonalAuto);
    EXPECT_ANY_THROW(db.SaveQuote(*failing));
    other.RemoveTable(alias);
    // The failed new quote's ids are below 1 again, on both the quote and the client.
    EXPECT_LT(failing->QuoteInformation().QuoteID(), 1);  // its ids go back unused
    EXPECT_LT(failing->Client().ClientID(), 1);
    db.Close();
    const std::string one = "QuoteID=" + std::to_string(kept->QuoteInformation().QuoteID());
    EXPECT_EQ(LiveRows(fx.QuotePath() + "Quote.DBF", {"QuoteID"}), std::vector<std::string>{one});
    EXPECT_EQ(LiveRows(fx.QuotePath() + "Client.DBF", {"ClientID"}).size(), 1u);
    const std::string ownRows = "QUOTE=" + std::to_string(kept->QuoteInformation().QuoteID());
    // Only the kept quote's rows may remain live in these tables.
    for (const char* table : {"Coverage.dbf", "Usage.dbf"}) {
        const auto rows = LiveRows(fx.QuotePath() + table, {"QUOTE"});
        EXPECT_FALSE(rows.empty()) << table;
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [&](const std::string& r) { return r == ownRows; }))
            << table << ": " << ::testing::PrintToString(rows);
    }
}

TEST(QuoteDB, FindsSkipDeletedRows) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto a = MakeQuote(rtNone);
    db.SaveQuote(*a);
    auto b = MakeQuote(rtNone);
    b->Client().SetClientID(a->Client().ClientID());
    db.SaveQuote(*b);
    // FindQuote leaves quote a's row current, so DeleteRow marks exactly that row deleted.
    ASSERT_TRUE(db.FindQuote(a->QuoteInformation().QuoteID()));
    db.DeleteRow();
    EXPECT_FALSE(db.FindQuote(a->QuoteInformation().QuoteID()));
    EXPECT_TRUE(db.FindQuoteByClient(a->Client().ClientID()));
    std::vector<std::unique_ptr<TQuoteInfo>> quotes;
    db.GetClientQuotes(a->Client().ClientID(), quotes);
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(quotes[0]->QuoteID(), b->QuoteInformation().QuoteID());
    // The client still has quote b, so there is no client without quotes.
    EXPECT_FALSE(db.IsClientsNoQuotes());
    db.Close();
    // Run on a closed database, it still leaves the single client, who owns b.
    db.DeleteClientsNoQuotes();
    EXPECT_EQ(Live(DbfRows(fx.QuotePath() + "Client.DBF", {"ClientID"})).size(), 1u);
    // GetFirstQuoteID still gives a's id although a's row is marked deleted.
    EXPECT_EQ(db.GetFirstQuoteID(), a->QuoteInformation().QuoteID());
}

TEST(QuoteDB, LoadGivesBlankStateMaAndOtherQuotes) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto a = MakeQuote(rtNone);
    // A quote saved with a blank state loads as MA.
    a->QuoteInformation().SetState("");
    db.SaveQuote(*a);
    auto b = MakeQuote(rtNone);
    b->Client().SetClientID(a->Client().ClientID());
    db.SaveQuote(*b);
    auto back = db.LoadQuote(a->QuoteInformation().QuoteID());
    EXPECT_EQ(back->QuoteInformation().State(), "MA");
    // The loaded client lists its other quotes, not the quote just loaded.
    ASSERT_EQ(back->Client().QuoteCount(), 1);
    EXPECT_EQ(back->Client().GetQuote(0)->QuoteID(), b->QuoteInformation().QuoteID());
    // An unknown id throws instead of returning an empty quote.
    EXPECT_THROW(db.LoadQuote(999), EQuoteDBError);
}

TEST(QuoteDB, WholeSetOperationsRefuseUnknownLinesFirst) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtPersonalAuto);
    db.SaveQuote(*q);
    db.DeleteQuote(q->QuoteInformation().QuoteID());
    db.Close();
    // Counted after the delete, so the deleted rows are still in the file.
    const size_t rowsBefore = DbfRows(fx.QuotePath() + "Quote.DBF", {"QuoteID"}).size();
    TRateBookSet bad;
    bad.Include(rtPersonalAuto).Include(rtBop);
    // A set with any refused line throws before a table is touched, so the row count stays the
    // same.
    EXPECT_THROW(db.PackAndReindex(bad), EQuoteDBError);
    EXPECT_THROW(db.PurgeAllData(bad), EQuoteDBError);
    EXPECT_EQ(DbfRows(fx.QuotePath() + "Quote.DBF", {"QuoteID"}).size(), rowsBefore);
    TRateBookSet good;
    good.Include(rtPersonalAuto).Include(rtNone).Include(rtHomeowners);
    // Packing drops the deleted rows; the quote and driver tables end with no rows at all.
    db.PackAndReindex(good);
    db.Close();
    EXPECT_TRUE(DbfRows(fx.QuotePath() + "Quote.DBF", {"QuoteID"}).empty());
    EXPECT_TRUE(DbfRows(fx.QuotePath() + "Driver.dbf", {"ID"}).empty());
}

TEST(QuoteDB, FileListsAndFactory) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    std::vector<std::string> files;
    db.SetFileList(fx.QuotePath(), files, -1);
    // With -1, the list holds the quote folder's own files, six of them.
    EXPECT_EQ(files.size(), 6u);
    // rtNone gives no line set, and an unknown code throws with the code in the message.
    EXPECT_EQ(CreateSpecificDBObject(rtNone, &fx.DB(), fx.QuotePath(), fx.DataPath()), nullptr);
    try {
        CreateSpecificDBObject(3, &fx.DB(), fx.QuotePath(), fx.DataPath());
        ADD_FAILURE();
    } catch (const EQuoteDBError& e) {
        EXPECT_STREQ(e.what(), "Unknown rate type on CreateSpecificDBObject. (Type: 3)");
    }
}

TEST(QuoteDB, InactivePlanQuestionGoesThroughTheMessageService) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    {
        std::ofstream ini(fx.QuotePath() + "remove.ini");
        // remove.ini names plan 101 Gold under the section Home101.
        ini << "[Home101]\nName=Gold\n";
    }
    TRecordingMessageService rec;
    SetMessageService(&rec);
    auto set = CreateSpecificDBObject(rtHomeowners, &fx.DB(), fx.QuotePath(), fx.DataPath());
    set->SetOwner(&db);
    // The queued answer false is returned to the first question put to the service.
    rec.answers.push_back(false);
    set->ShowInactivePlanMessage(101, 0);
    set->ShowInactivePlanMessage(101, 0);  // not asked again
    // Plan 7 has no remove.ini section and gets the plain message naming its id.
    set->ShowInactivePlanMessage(7, 2);
    SetMessageService(nullptr);
    ASSERT_EQ(rec.entries.size(), 2u);
    EXPECT_NE(rec.entries[0].text.find("Plan Name: \tGold\rReason: \tPlan no longer offered"), std::string::npos);
    EXPECT_EQ(rec.entries[1].text,
              "Plan (ID - 7) was stored with this quote but is no longer active for your office and will not be "
              "shown in the Premiums list");
    TIniFile ini(fx.QuotePath() + "remove.ini");
    // The false answer was stored as ShowError=false in plan 101's section, which is why the
    // repeat was not asked.
    EXPECT_FALSE(ini.ReadBool("Home101", "ShowError", true));
}

// Two processes save 50 new quotes each into one folder at the same time.
TEST(QuoteDB, ConcurrentSavesHandOutDistinctIds) {
    TQuoteFixture fx;
    const std::string dataPath = fx.DataPath(), quotePath = fx.QuotePath();
    std::vector<pid_t> kids;
    for (int k = 0; k < 2; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child uses its own table layer and quote database and leaves through _exit, so it
        // runs none of the parent's atexit handlers or gtest teardown.
        if (pid == 0) {
            int rc = 0;
            try {
                auto cb = TCBDatabase::Make();
                TTSQuoteDB db(cb.get(), dataPath, quotePath);
                for (int n = 0; n < 50; ++n) {
                    // Driver counts cycle 1, 2, 3. For n from 0 to 49 that gives 17 quotes with
                    // one driver, 17 with two and 16 with three: 99 drivers per child.
                    auto q = MakeQuote(rtPersonalAuto, 1 + n % 3, 1);
                    q->Client().SetLastName("P" + std::to_string(k));
                    db.SaveQuote(*q);
                }
            } catch (const std::exception& e) {
                fprintf(stderr, "child %d: %s\n", k, e.what());
                rc = 1;
            }
            _exit(rc);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto quotes = Live(DbfRows(quotePath + "Quote.DBF", {"QuoteID"}));
    std::set<std::string> ids(quotes.begin(), quotes.end());
    EXPECT_EQ(quotes.size(), 100u);
    EXPECT_EQ(ids.size(), 100u);
    auto clients = Live(DbfRows(quotePath + "Client.DBF", {"ClientID"}));
    // Each save makes a new client, so there are 100 distinct client ids.
    EXPECT_EQ(std::set<std::string>(clients.begin(), clients.end()).size(), 100u);
    // Every driver row belongs to a saved quote, and each quote has its own drivers.
    std::set<std::string> quoteIds;
    for (const auto& q : quotes) quoteIds.insert(q.substr(q.find('=') + 1));
    auto drivers = Live(DbfRows(quotePath + "Driver.dbf", {"ID", "KEY"}));
    std::set<std::string> keys;
    for (const auto& d : drivers) {
        // Takes the text between "ID=" and "|KEY", so "L|ID=12|KEY=40" yields 12.
        const std::string id = d.substr(d.find("ID=") + 3, d.find("|KEY") - d.find("ID=") - 3);
        EXPECT_TRUE(quoteIds.count(id)) << d;
        keys.insert(d.substr(d.find("KEY=")));
    }
    EXPECT_EQ(keys.size(), drivers.size());
    // Twice the 99 drivers each child saved: 198.
    EXPECT_EQ(drivers.size(), 2u * (17 * 1 + 17 * 2 + 16 * 3));
}

// ---------------------------------------------------------------- line folders, copies, repair

TRateBookSet Lines(std::initializer_list<int> Codes) {
    TRateBookSet set;
    // Builds a line set from integer codes, so tests can pass rt constants or raw codes.
    for (int c : Codes) set.Include(c);
    return set;
}

TEST(QuoteDB, LineWithAFolderOfItsOwnKeepsItsRowsThere) {
    TQuoteFixture fx;
    // Called before the quote database is constructed, so qtfolder.def is already in place when
    // the database is made.
    const std::string autoFolder = GiveAutoItsOwnFolder(fx);
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    EXPECT_EQ(db.GetLobFolderName(rtPersonalAuto), "PAUTO");
    std::vector<std::string> folders;
    db.AddLobFolders(Lines({rtHomeowners, rtPersonalAuto}), folders);
    // Homeowners has no folder of its own and maps to the quote folder; auto maps to PAUTO.
    EXPECT_EQ(folders, (std::vector<std::string>{fx.QuotePath(), autoFolder}));

    auto q = MakeQuote(rtPersonalAuto);
    db.SaveQuote(*q);
    const int32_t id = q->QuoteInformation().QuoteID();
    EXPECT_EQ(db.LoadQuote(id)->DriverCount(), 2);
    db.Close();
    EXPECT_EQ(LiveRowsWith(autoFolder + "Driver.dbf", "ID", id), 2);
    // The quote folder's own Driver.dbf got nothing.
    EXPECT_TRUE(DbfRows(fx.QuotePath() + "Driver.dbf", {"ID"}).empty());

    std::vector<std::string> files;
    db.SetFileList(fx.QuotePath(), files, rtPersonalAuto);
    EXPECT_EQ(files.size(), 20u);  // ten tables and their index files
    // Every listed file starts with the auto folder's path.
    for (const auto& f : files) EXPECT_EQ(f.rfind(autoFolder, 0), 0u) << f;
}

TEST(QuoteDB, CopyToAndFromCarryTheQuoteSetAndTheChosenLines) {
    TQuoteFixture fx;
    const std::string autoFolder = GiveAutoItsOwnFolder(fx);
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto a = MakeQuote(rtPersonalAuto);
    db.SaveQuote(*a);
    auto h = MakeQuote(rtHomeowners);
    db.SaveQuote(*h);
    const int32_t autoId = a->QuoteInformation().QuoteID();

    const std::string dest = fx.DataPath() + "backup/";
    std::filesystem::create_directories(dest);
    // An empty line set copies only the quote set, and the database is open afterwards.
    db.CopyTo(dest, TRateBookSet());
    EXPECT_TRUE(db.DBOpen());
    std::set<std::string> copied;
    for (const auto& e : std::filesystem::directory_iterator(dest)) copied.insert(e.path().filename().string());
    // The quote set with its index files, and the client table's memo file and the key of
    // its social security numbers with it.
    EXPECT_EQ(copied, (std::set<std::string>{"Quote.DBF", "Quote.MDX", "Client.DBF", "Client.MDX", "Client.DBT",
                                             "QtAttach.DBF", "QtAttach.MDX", "Cryptogram.key"}));
    EXPECT_EQ(Live(DbfRows(dest + "Quote.DBF", {"QuoteID"})).size(), 2u);
    // The memo text survives in the copy, since Client.DBT was copied along with the table.
    EXPECT_EQ(DbfRows(dest + "Client.DBF", {"Notes"})[0], "L|Notes=likes mail");

    db.CopyTo(dest, Lines({rtPersonalAuto}));
    EXPECT_EQ(LiveRowsWith(dest + "PAUTO/Driver.dbf", "ID", autoId), 2);

    // Emptied, the folder gets the auto quote back from the copy.
    db.PurgeAllData(Lines({rtPersonalAuto, rtHomeowners}));
    db.Close();
    EXPECT_TRUE(DbfRows(autoFolder + "Driver.dbf", {"ID"}).empty());
    // CopyFrom leaves the database closed, and the following LoadQuote opens it again.
    db.CopyFrom(dest, Lines({rtPersonalAuto}));
    EXPECT_FALSE(db.DBOpen());
    auto back = db.LoadQuote(autoId);
    EXPECT_EQ(back->DriverCount(), 2);
    EXPECT_EQ(back->Client().Notes(), "likes mail");

    // A link a colleague put where a copy lands is replaced, and what it names stays as it was.
    const std::string victim = fx.DataPath() + "victim-bashrc";
    { std::ofstream(victim) << "victim"; }
    std::filesystem::remove(dest + "Client.DBF");
    // The copy must replace the link itself and leave its target's contents as they were.
    std::filesystem::create_symlink(victim, dest + "Client.DBF");
    db.CopyTo(dest, TRateBookSet());
    EXPECT_FALSE(std::filesystem::is_symlink(dest + "Client.DBF"));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");

    // A destination that does not exist fails, and the database stays as it was.
    EXPECT_THROW(db.CopyTo(fx.DataPath() + "missing/", TRateBookSet()), EQuoteDBError);
    // The failed copy leaves the database open, with its data readable.
    EXPECT_TRUE(db.DBOpen());
    EXPECT_EQ(db.LoadQuote(autoId)->VehicleCount(), 2);
}

TEST(QuoteDB, PurgeEmptiesTheQuoteSetAndTheChosenLinesOnly) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    for (TRateBookType lob : {rtHomeowners, rtPersonalAuto, rtDwellingFire, rtPLUmbrella}) {
        auto q = MakeQuote(lob);
        db.SaveQuote(*q);
    }
    // Purges the quote set plus homeowners and auto; dwelling fire and umbrella are not chosen.
    db.PurgeAllData(Lines({rtHomeowners, rtPersonalAuto}));
    db.Close();
    const std::string qp = fx.QuotePath();
    for (const char* t : {"Quote.DBF", "Client.DBF", "HomeGen.DBF", "CUSTHOEN.DBF", "Driver.dbf", "Violat.dbf",
                          "Coverage.dbf", "Profile.dbf", "SubData2.dbf", "QtItems.dbf"})
        EXPECT_TRUE(DbfRows(qp + t, {}).empty()) << t;
    // Umbrella was not asked for; dwelling fire shares the homeowners tables, but its own
    // loss-cost table is not among them.
    EXPECT_EQ(Live(DbfRows(qp + "UmbStore.dbf", {"QuoteID"})).size(), 4u);
    // The dwelling fire quote's single loss-cost row, from its first plan, survives.
    EXPECT_EQ(Live(DbfRows(qp + "LCOnFly.dbf", {"Quote_ID"})).size(), 1u);
    // The emptied folder takes new quotes again.
    auto q = MakeQuote(rtPersonalAuto);
    db.SaveQuote(*q);
    EXPECT_EQ(db.LoadQuote(q->QuoteInformation().QuoteID())->DriverCount(), 2);
    // Purging dwelling fire empties its loss costs too.
    db.PurgeAllData(Lines({rtDwellingFire}));
    db.Close();
    EXPECT_TRUE(DbfRows(qp + "LCOnFly.dbf", {}).empty());
}

// A deleted dwelling fire quote leaves no loss costs behind: its id comes back once it is
// packed away, and rows left live would belong to whichever quote gets the id next.
TEST(QuoteDB, DeletedFireQuoteTakesItsLossCostsAlong) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto old = MakeQuote(rtDwellingFire);
    db.SaveQuote(*old);
    const int32_t id = old->QuoteInformation().QuoteID();
    db.DeleteQuote(id);
    db.PackAndReindex(Lines({rtDwellingFire}));
    db.Close();
    EXPECT_TRUE(DbfRows(fx.QuotePath() + "LCOnFly.dbf", {}).empty());

    auto fresh = MakeQuote(rtDwellingFire);
    // Loss costs are turned off, so any value that loads would have been left by the deleted
    // quote.
    fresh->GetPlanItemByIndex(0)->FOnTheFlyLossCostsActive = false;
    fresh->GetPlanItemByIndex(0)->FPropertyLC = 0;
    db.SaveQuote(*fresh);
    // Deleting and packing freed the id, so the fresh quote takes the old one's id.
    ASSERT_EQ(fresh->QuoteInformation().QuoteID(), id);
    auto back = db.LoadQuote(id);
    EXPECT_FALSE(back->GetPlanItemByIndex(0)->FOnTheFlyLossCostsActive);
    EXPECT_DOUBLE_EQ(back->GetPlanItemByIndex(0)->FPropertyLC, 0);
}

// A process killed inside an append leaves rows past the count, stored marked deleted: the
// next save takes the table as it is, and its append drops them. A live row past the count
// is still damage.
TEST(QuoteDB, RowsAnAppendLeftPastTheCountAreNoCorruption) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtNone);
    db.SaveQuote(*q);
    db.Close();
    const std::string file = fx.QuotePath() + "Quote.DBF";
    const uint32_t count = HeaderCount(file);
    for (char flag : {'*', ' '}) {
        SCOPED_TRACE(std::string("row past the count marked '") + flag + "'");
        SetHeaderCount(file, count - 1);  // the last row is past the count now
        {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            char h[12];
            f.read(h, sizeof h);
            // In the dBASE header, bytes 8-9 hold the header length and bytes 10-11 the record
            // length, both little-endian. Record n, counting from 0, starts at header + n*len, and
            // its first byte is the deletion flag.
            const uint16_t header = static_cast<uint8_t>(h[8]) | static_cast<uint8_t>(h[9]) << 8;
            const uint16_t len = static_cast<uint8_t>(h[10]) | static_cast<uint8_t>(h[11]) << 8;
            f.seekp(header + static_cast<std::streamoff>(count - 1) * len);
            // '*' marks the row deleted, and ' ' marks it live.
            f.put(flag);
        }
        if (flag == ' ') {
            // A live row past the count is damage, so opening throws.
            EXPECT_THROW(db.Open(), EQuoteDBCorruption);
            continue;
        }
        auto next = MakeQuote(rtNone);
        EXPECT_NO_THROW(db.SaveQuote(*next));
        db.Close();
        // The append reused the stray row's slot, so the count is back where it started.
        EXPECT_EQ(HeaderCount(file), count);
        EXPECT_FALSE(TableHeaderCorrupt(file));
        // Leaves the header count at its starting value, so the next round starts from the same
        // file.
        SetHeaderCount(file, count);
        db.DeleteQuote(next->QuoteInformation().QuoteID());
        db.Close();
    }
}

TEST(QuoteDB, FixTableCorruptionRepairsTheQuoteFolderAndTheChosenLineFolders) {
    TQuoteFixture fx;
    const std::string autoFolder = GiveAutoItsOwnFolder(fx);
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtPersonalAuto);
    db.SaveQuote(*q);
    db.Close();
    const std::string quoteFile = fx.QuotePath() + "Quote.DBF", driverFile = autoFolder + "Driver.dbf";
    const uint32_t quotes = HeaderCount(quoteFile), drivers = HeaderCount(driverFile);
    // Three more rows than each file holds, in the quote folder and in the auto folder.
    SetHeaderCount(quoteFile, quotes + 3);
    SetHeaderCount(driverFile, drivers + 3);
    try {
        db.Open();
        ADD_FAILURE();
    } catch (const EQuoteDBCorruption& e) {
        // The corruption found in the quote folder is reported with this exact message.
        EXPECT_STREQ(e.what(), "Quote Table Corruption Detected");
    }
    db.FixTableCorruption(TRateBookSet());  // the quote folder only
    EXPECT_EQ(HeaderCount(quoteFile), quotes);
    EXPECT_EQ(HeaderCount(driverFile), drivers + 3);
    // With auto chosen, the PAUTO folder is repaired too.
    db.FixTableCorruption(Lines({rtPersonalAuto}));
    EXPECT_EQ(HeaderCount(driverFile), drivers);
    EXPECT_EQ(db.LoadQuote(q->QuoteInformation().QuoteID())->DriverCount(), 2);
}

// Line sets stay open between operations of an open database: they must hold no lock
// in between, and must see what another process wrote meanwhile.
TEST(QuoteDB, SetsKeptOpenHoldNoLocksAndSeeOtherWriters) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtPersonalAuto, 3, 2);
    db.SaveQuote(*q);
    const int32_t id = q->QuoteInformation().QuoteID(), client = q->Client().ClientID();
    ASSERT_EQ(db.LoadQuote(id)->DriverCount(), 3);
    {
        auto other = TCBDatabase::Make();
        for (const char* t : kAutoTables) {
            int32_t alias = 0;
            TCBTable* table = other->AddTable(t, fx.QuotePath(), true, alias);
            // A second table layer must get each auto table's lock at once, so the sets still open
            // in db hold none between operations.
            EXPECT_TRUE(table->LockTable()) << t;
            table->Unlock();
            other->RemoveTable(alias);
        }
    }
    const std::string dataPath = fx.DataPath(), quotePath = fx.QuotePath();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child rewrites the same quote with one driver and one vehicle through its own handles.
    if (pid == 0) {
        int rc = 1;
        try {
            auto cb = TCBDatabase::Make();
            TTSQuoteDB other(cb.get(), dataPath, quotePath);
            auto shorter = MakeQuote(rtPersonalAuto, 1, 1);
            shorter->QuoteInformation().SetQuoteID(id);
            shorter->Client().SetClientID(client);
            other.SaveQuote(*shorter);
            rc = 0;
        } catch (...) {}
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's sets, still open, must see the child's shorter lists.
    auto back = db.LoadQuote(id);
    EXPECT_EQ(back->DriverCount(), 1);
    EXPECT_EQ(back->VehicleCount(), 1);
    EXPECT_EQ(back->ViolationCount(), 1);

    TQuotePreview preview;
    db.GetQuotePreview(id, preview, rtPersonalAuto);
    EXPECT_EQ(preview.QuoteID(), id);
    TQuotePreview none;
    // rtNone leaves the preview unfilled with id 0, and an unknown line code throws.
    db.GetQuotePreview(id, none, rtNone);
    EXPECT_EQ(none.QuoteID(), 0);
    EXPECT_THROW(db.GetQuotePreview(id, none, 3), EQuoteDBError);
}

TEST(QuoteDB, ClientListReadsAndAddsThroughTheClientRowLayout) {
    TQuoteFixture fx;
    TTSQuoteDB db(&fx.DB(), fx.DataPath(), fx.QuotePath());
    auto q = MakeQuote(rtHomeowners);
    db.SaveQuote(*q);
    // A client saved without an id gets the next one, and the row carries it.
    auto added = CreateRecord<TKvyRatingClient>();
    added->SetLastName("Newman");
    db.SaveClient(*added);
    // The new client id is one past the last, here the quote's client id plus one.
    EXPECT_EQ(added->ClientID(), q->Client().ClientID() + 1);
    db.Clients().Load();
    ASSERT_EQ(db.Clients().List().Count(), 2);
    auto* first = static_cast<TCustInfo*>(db.Clients().List().GetByKey(q->Client().ClientID()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FirstName(), "Ann");
    // The social security number reads back through the client list and is not empty.
    EXPECT_EQ(first->SocialSecurity(), q->Client().SocialSecurity());
    EXPECT_FALSE(first->SocialSecurity().empty());
    db.Close();
    // [1] is the second live row, the client just appended.
    EXPECT_EQ(Live(DbfRows(fx.QuotePath() + "Client.DBF", {"ClientID", "Last"}))[1],
              "L|ClientID=" + std::to_string(added->ClientID()) + "|Last=Newman");
}

// Repair and conversion find a folder's tables through the catalog, so the catalog must name
// exactly the tables each set of the quote database opens, no more and no fewer.
TEST(QuoteDB, CatalogNamesTheTablesEachSetOpens) {
    TQuoteFixture fx;
    const auto catalogNames = [](const std::vector<const TSchemaTable*>& Tables) {
        std::set<std::string> names;
        for (const TSchemaTable* t : Tables) names.insert(UpperCase(t->FileName));
        return names;
    };
    // The tables registered with a fresh database while Open runs.
    const auto openedBy = [](const std::function<std::function<void()>(TCBDatabase*)>& Open) {
        auto db = TCBDatabase::Make();
        // Records the last alias before Open, so every alias registered above it belongs to the
        // tables Open added.
        const int32_t before = db->LastAlias();
        std::function<void()> close = Open(db.get());
        std::set<std::string> names;
        for (int32_t alias = before + 1; alias <= db->LastAlias(); ++alias)
            if (TCBTable* t = db->GetTableByAlias(alias))
                names.insert(UpperCase(std::filesystem::path(t->FullName()).filename().string()));
        // close runs only after the names are collected, while the tables are still registered
        // under their aliases.
        close();
        return names;
    };
    for (TRateBookType line : {rtHomeowners, rtPersonalAuto, rtDwellingFire, rtPLUmbrella}) {
        SCOPED_TRACE(line);
        std::unique_ptr<TLOBSpecificQuoteDB> set;
        const auto opened = openedBy([&](TCBDatabase* DB) {
            set = CreateSpecificDBObject(line, DB, fx.QuotePath(), fx.DataPath());
            set->Open();
            return [&] { set.reset(); };
        });
        EXPECT_EQ(opened, catalogNames(SchemaTablesForLine(line)));
    }
    std::unique_ptr<TTSQuoteDB> quotes;
    std::unique_ptr<TLOBSpecificQuoteDB> submissions, details;
    const auto opened = openedBy([&](TCBDatabase* DB) {
        quotes = std::make_unique<TTSQuoteDB>(DB, fx.DataPath(), fx.QuotePath());
        quotes->Open();
        // Submissions and quote details open with the quote set, since the catalog's quote folder
        // list includes their tables.
        submissions = std::make_unique<TSubmissionsQuoteDB>(DB, fx.QuotePath(), fx.DataPath());
        details = std::make_unique<TQuoteItemsQuoteDB>(DB, fx.QuotePath(), fx.DataPath());
        submissions->Open();
        details->Open();
        return [&] {
            details.reset();
            submissions.reset();
            quotes->Close();
            quotes.reset();
        };
    });
    EXPECT_EQ(opened, catalogNames(SchemaQuoteFolderTables()));
}

}  // namespace
