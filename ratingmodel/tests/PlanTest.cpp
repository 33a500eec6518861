// A rated plan through a small line of its own: the status machine with and without a
// real-time response, warnings, keys, user endorsements and their export lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ratingmodel/Plan.h"

namespace {

std::string DataFile(const std::string& Name) {
    // The response files are read from the source tree named by TESS_SOURCE_DIR.
    return std::string(std::getenv("TESS_SOURCE_DIR")) + "/ratingmodel/tests/data/" + Name;
}

class TTestProfile : public TPlanProfile {
public:
    explicit TTestProfile(TRatingCalcType Type) : FType(Type) {}
    // Load fills fixed values and counts its calls, which lets a test check that creating a plan
    // loads its profile exactly once.
    void Load() override {
        FName = "Test Plan";
        FCompanyID = 7;
        FEffectiveDate = "01/01/2024";
        FNAIC = "20621";
        // The rating type handed to the constructor is what the plan ends up with, so each test
        // picks the plan's rating type here.
        FRatingCalcType = FType;
        ++Loads;
    }
    void LoadCurrent() override {}
    void Save() override {}
    void Clear() override {}
    int Loads = 0;

private:
    TRatingCalcType FType;
};

class TTestPlan : public TPlan {
public:
    void Quote() override {}
    std::string GetRequirementDescription(int) override { return ""; }
    std::string GetInvalidReason() override { return ""; }
    std::string GetAcordLOB() const override { return Lob; }
    // This counter shows how many times the plan ran its post-update step after a real-time
    // response was taken in or a transaction was switched.
    void AfterRealTimeUpdate() override { ++AfterUpdates; }

    TRatingCalcType Type = rctManufactured;
    std::string Lob = "AUTOP";
    int AfterUpdates = 0;

protected:
    friend class TPlan;
    // The constructor is protected, with TPlan as a friend, so plans come only from TPlan::Create,
    // which forwards these arguments.
    TTestPlan(TRatingCalcType T, const char* L) : Type(T), Lob(L) {}
    // Each plan gets a profile that carries the plan's own rating type.
    std::unique_ptr<TPlanProfile> CreatePlanProfile() override { return std::make_unique<TTestProfile>(Type); }
};

std::unique_ptr<TTestPlan> MakePlan(TRatingCalcType Type, const char* Lob = "AUTOP") {
    // Every plan made here has id 42, which the key tests below rely on as the fallback value.
    return TPlan::Create<TTestPlan>(42, Type, Lob);
}

TEST(Plan, StartsNotQuotedWithItsProfileLoaded) {
    auto plan = MakePlan(rctManufactured);
    EXPECT_EQ(plan->PlanID(), 42);
    EXPECT_EQ(plan->PlanProfile()->FPlanID, 42);
    EXPECT_EQ(static_cast<TTestProfile*>(plan->PlanProfile())->Loads, 1);
    // A fresh plan is not quoted, yet counts as valid. It is not submittable until Validate runs.
    EXPECT_EQ(plan->QuoteStatus(), pqsNotQuoted);
    EXPECT_TRUE(plan->IsNotQuoted());
    EXPECT_TRUE(plan->IsValid());
    EXPECT_FALSE(plan->IsSubmittable());
    EXPECT_TRUE(plan->IsManufactured());
    EXPECT_EQ(plan->RealTimeRate(), nullptr);
    EXPECT_FALSE(plan->HasRealTimeMessage());
    // With no quote id set, "0" is reported.
    EXPECT_EQ(plan->CompanyQuoteID(), "0");
    EXPECT_EQ(plan->Name(), "Test Plan");
    EXPECT_EQ(plan->NameAndTransactionName(), "Test Plan");
    EXPECT_EQ(plan->EffectiveDate(), "01/01/2024");
    EXPECT_EQ(plan->CompanyID(), 7);
    EXPECT_EQ(plan->GetCompanyXmlVersion(), "1");
    EXPECT_EQ(TPlan::Create<TTestPlan>(1, rctManufactured, "XX")->TPlan::GetAcordLOB(), "XXGEN");

    // A quote id of only blanks counts as unset and reads back as "0".
    plan->SetCompanyQuoteID("   ");
    EXPECT_EQ(plan->CompanyQuoteID(), "0");
    plan->SetCompanyQuoteID("Q9");
    EXPECT_EQ(plan->CompanyQuoteID(), "Q9");
}

// A plan its rate book gives a rating type this program does not know is refused when it is
// to be rated, with words; the known types start as ever.
TEST(Plan, AnUnknownRatingTypeIsRefusedWhenThePlanIsRated) {
    // The refusal happens inside Create. The message already names "Test Plan", which Load
    // supplies, so the profile is loaded before the type is checked.
    try {
        MakePlan(static_cast<TRatingCalcType>(3));
        ADD_FAILURE() << "rated";
    } catch (const EPlanError& e) {
        EXPECT_STREQ(e.what(),
                     "The plan \"Test Plan\" (42) cannot be rated: its rate book gives it the rating type (RTR) 3, "
                     "which this version of the program does not know; a newer version is needed to rate it.");
    }
    EXPECT_THROW(MakePlan(static_cast<TRatingCalcType>(-1)), EPlanError);
    EXPECT_TRUE(MakePlan(rctHybridRealTime)->IsHybridRealTime());
}

TEST(Plan, StatusMachine) {
    auto plan = MakePlan(rctManufactured);
    plan->Validate();
    // Validate alone makes a plan rated here submittable.
    EXPECT_TRUE(plan->IsSubmittable());
    plan->DesignateQuoteError(-5, "engine");
    EXPECT_EQ(plan->QuoteStatus(), pqsQuoteError);
    EXPECT_FALSE(plan->IsValid());
    EXPECT_EQ(plan->ValidErrorCode(), -5);
    // Marking the real-time rate out of sync makes the plan valid again after the quote error.
    plan->DesignateRTROutOfSync();
    EXPECT_TRUE(plan->IsRealTimeRateOutOfSync());
    EXPECT_TRUE(plan->IsValid());

    // A plan rated here is invalidated with one jump warning, however often.
    plan->Invalidate(3, "Missing roof year");
    // The second identical call adds no second warning. The one warning is a jump warning with UI
    // action 103, and this plan is its only participant.
    plan->Invalidate(3, "Missing roof year");
    EXPECT_EQ(plan->QuoteStatus(), pqsInvalid);
    EXPECT_EQ(plan->QuoteInvalidDesc(), "Missing roof year");
    ASSERT_EQ(plan->Warnings()->Count(), 1);
    TQuoteWarning* w = plan->Warnings()->GetWarningByIndex(0);
    EXPECT_EQ(w->WarningType(), qwtCanJump);
    EXPECT_EQ(w->Caption(), "Missing roof year");
    EXPECT_EQ(w->UIActionID(), 103);
    EXPECT_EQ(w->GetParticipantCount(), 1);
    EXPECT_TRUE(w->HasParticipant(plan.get()));
}

TEST(Plan, RealTimeResponsesSetTheStatus) {
    const struct {
        const char* lob;
        const char* file;
        TPlanQuoteStatus status;
        int code;
        const char* desc;
    } cases[] = {
        {"AUTOP", "auto_multi.xml", pqsQuoted, 0, ""},
        {"HOME", "declined.xml", pqsInvalid, -2, "Coastal exposure"},
        {"HOME", "home_dwelling.xml", pqsQuoteError, -2, "Timeout Error"},
        {"AUTOP", "login_failure.xml", pqsQuoteError, -2, "Authentication Error"},
    };
    for (const auto& c : cases) {
        // A real-time plan has its real-time rate object as soon as it is created.
        auto plan = MakePlan(rctRealTime, c.lob);
        ASSERT_NE(plan->RealTimeRate(), nullptr);
        // Each file sets the status, code and description. A quoted response gives code 0, and
        // each of the failing ones gives -2.
        plan->UpdateRealTimeRate(DataFile(c.file));
        EXPECT_EQ(plan->QuoteStatus(), c.status) << c.file;
        EXPECT_EQ(plan->ValidErrorCode(), c.code) << c.file;
        EXPECT_EQ(plan->QuoteInvalidDesc(), c.desc) << c.file;
        EXPECT_EQ(plan->Warnings()->Count(), 0) << c.file;  // a real-time plan's reasons come with its response
        EXPECT_EQ(plan->AfterUpdates, 1) << c.file;
        EXPECT_TRUE(plan->HasRealTimeMessage()) << c.file;
    }
}

TEST(Plan, RealTimePremiumNameAndDate) {
    auto plan = MakePlan(rctRealTime, "AUTOP");
    // The two user endorsements add 40 + 25 = 65 to whatever premium is in force.
    plan->UserEndorsements()->Add("  Custom rims ", 40);
    plan->UserEndorsements()->Add("Pet injury", 25);
    plan->UpdateRealTimeRate(DataFile("auto_multi.xml"));
    // The first transaction states no plain premium; the second states 950.
    EXPECT_EQ(plan->TotalPremium(), 65);
    // The active transaction's name is appended to the plan name after " - ".
    EXPECT_EQ(plan->NameAndTransactionName(), "Test Plan - Quote 1 (Agent Requested)");
    EXPECT_EQ(plan->EffectiveDate(), "01/01/2024");

    // Switching to the second transaction runs the post-update step again. It changes the premium
    // to 950 + 65 = 1015, and the effective date to that transaction's "Not Provided".
    plan->ActivateRealTimeRateTransaction(1);
    EXPECT_EQ(plan->AfterUpdates, 2);
    EXPECT_EQ(plan->TotalPremium(), 950 + 65);
    EXPECT_EQ(plan->NameAndTransactionName(), "Test Plan - Budget plan");
    EXPECT_EQ(plan->EffectiveDate(), "Not Provided");
    plan->SetTotalPremiumWithUserAdjustments(5);  // the response's premium stands
    EXPECT_EQ(plan->TotalPremium(), 1015);

    auto local = MakePlan(rctManufactured);
    local->UserEndorsements()->Add("Extra", 10);
    // A plan rated here adds the endorsements to the amount it is given: 500 + 10 = 510.
    // ResetPremiums then takes it back to 0.
    local->SetTotalPremiumWithUserAdjustments(500);
    EXPECT_EQ(local->TotalPremium(), 510);
    local->ResetPremiums();
    EXPECT_EQ(local->TotalPremium(), 0);

    // A hybrid plan is rated here and has no response of its own.
    EXPECT_EQ(MakePlan(rctHybridRealTime)->RealTimeRate(), nullptr);
    EXPECT_TRUE(MakePlan(rctHybridRealTime)->IsHybridRealTime());
}

TEST(Plan, AResponseThatCannotBeReadLeavesTheStatus) {
    auto plan = MakePlan(rctRealTime, "AUTOP");
    plan->Validate();
    // The unreadable file throws EAcordError. The plan keeps the quoted status that Validate gave
    // it, and the post-update step is never run.
    EXPECT_THROW(plan->UpdateRealTimeRate("/nonexistent/response.xml"), EAcordError);
    EXPECT_EQ(plan->QuoteStatus(), pqsQuoted);
    EXPECT_EQ(plan->AfterUpdates, 0);
}

TEST(Plan, KeysAndLookupKeys) {
    auto plan = MakePlan(rctManufactured);
    // With no key added, every line's plan key is the plan id, 42.
    EXPECT_EQ(plan->GetPlanKey(rtPersonalAuto), 42);
    plan->AddPlanKey(7, rtHomeowners);
    plan->AddPlanKey(9, rtPersonalAuto);
    plan->AddPlanKey(0, rtDwellingFire);
    // The personal-auto key is 9, and this is returned regardless of UseSubKeys.
    EXPECT_EQ(plan->GetPlanKey(rtPersonalAuto), 9);
    EXPECT_EQ(plan->GetLookupKey(rtPersonalAuto), 42);  // without sub-keys the plan id
    plan->UseSubKeys = true;
    EXPECT_EQ(plan->GetLookupKey(rtPersonalAuto), 9);
    EXPECT_EQ(plan->GetLookupKey(rtQuenby), 7);  // no key of its own: the homeowners key
    EXPECT_EQ(plan->GetLookupKey(rtVBQuenby), 7);
    EXPECT_EQ(plan->GetLookupKey(rtDwellingFire), 42);  // a key of 0 means the plan id
    // The umbrella line has no key of its own and no fallback line, so it gets the plan id.
    EXPECT_EQ(plan->GetLookupKey(rtPLUmbrella), 42);
}

TEST(Plan, EndorsementExportLines) {
    auto plan = MakePlan(rctManufactured);
    plan->UserEndorsements()->Add(" Boat ", 100);
    plan->UserEndorsements()->Add("Golf cart", 20);
    plan->UserEndorsements()->Add("Third", 3);
    EXPECT_TRUE(plan->HasUserDefinedEndorsements());
    // The total is 100 + 20 + 3 = 123.
    EXPECT_EQ(plan->GetUserDefinedEndorsementTotal(), 123);
    std::vector<std::string> lines;
    // With these arguments, two of the three endorsements are written, each as a name line and an
    // amount line under an "END" prefix plus two digits. "Third" is left out, and " Boat " is
    // trimmed.
    plan->GetUserEndorsementsForACORDExport(&lines, 1, "END", 10, 2, 1, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"END11,Boat", "END12,100", "END21,Golf cart", "END22,20"}));
}

TEST(QuoteWarnings, SharingOrderAndRemoval) {
    TQuoteWarnings ws;
    int a = 0, b = 0;
    ws.Add(qwtRigid, "Zeta", &a, 1, 5);
    // The shared warning keeps the first caption, "Zeta", takes the blink name from this call, and
    // gains b as a second participant.
    ws.Add(qwtRigid, "ignored caption", "blink", &b, 1, 5);  // same type, action and key: shared
    ws.Add(qwtCanOverride, "alpha", "first", &b, 2, 6);
    ASSERT_EQ(ws.Count(), 2);
    TQuoteWarning* shared = ws.GetWarningByIndex(0);
    EXPECT_EQ(shared->Caption(), "Zeta");
    EXPECT_EQ(shared->BlinkName(), "blink");
    EXPECT_EQ(shared->GetParticipantCount(), 2);
    // b takes part in both warnings.
    EXPECT_EQ(ws.CountForParticipant(&b), 2);
    // An out-of-range index gives nullptr instead of throwing.
    EXPECT_EQ(ws.GetWarningByIndex(2), nullptr);

    // Order first (zero-padded), then the caption without regard to case.
    ws.Sort();
    // Both warnings have the same order here, so the case-blind caption comparison puts "alpha"
    // before "Zeta".
    EXPECT_EQ(ws.GetWarningByIndex(0)->Caption(), "alpha");
    shared->SetOrder(20);
    // After SetOrder(20), "Zeta" is expected first without another call to Sort.
    EXPECT_EQ(ws.GetWarningByIndex(0)->Caption(), "Zeta");
    std::vector<std::pair<std::string, int>> list;
    ws.ToStrings(&list);
    // Each entry pairs a caption with the last number passed when that warning was added, in the
    // current order.
    EXPECT_EQ(list, (std::vector<std::pair<std::string, int>>{{"Zeta", 5}, {"alpha", 6}}));

    ws.ClearForParticipant(&b);
    ASSERT_EQ(ws.Count(), 1);  // "alpha" had only b
    EXPECT_EQ(ws.GetWarningByIndex(0)->GetParticipantCount(), 1);
    // "Zeta" was added with 1 as the number RemoveByAssociatedKey matches, so it goes here. That
    // leaves no warnings.
    ws.RemoveByAssociatedKey(1);
    EXPECT_EQ(ws.Count(), 0);
}

}  // namespace
