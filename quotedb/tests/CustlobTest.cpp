/*
 * Tests for the quote summary record, the rating client that owns a list of quotes, and the quote
 * list sorted by save date. Small helpers build a date, build a quote with an id and an optional
 * save date, and pass a quote's ownership to a client's list. The checks cover defaults and what
 * Clear resets, the allowed policy periods, expiration dates worked out by adding months, which
 * fields Assign copies, cloud quotes that get negative keys, and sorted insertion with duplicates
 * rejected.
 */
#include "quotedb/Custlob.h"

#include <gtest/gtest.h>

namespace {

// The seconds and milliseconds are always zero, so two values built from the same arguments
// compare exactly equal.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0) { return EncodeDate(Y, M, D) + EncodeTime(H, N, 0, 0); }

// A SaveDate of 0 means no save date was given, so the quote keeps the save date it was built with
// (Today, as the first test checks).
std::unique_ptr<TQuoteInfo> Quote(int32_t Id, TDateTime SaveDate = 0) {
    auto q = std::make_unique<TQuoteInfo>();
    q->SetQuoteID(Id);
    if (SaveDate != 0) q->SetSaveDate(SaveDate);
    return q;
}

// The pointer is released only after Add returns, so a throwing Add still leaves the quote with
// the unique_ptr to free. After the release the list holds the only pointer to it.
void AddQuote(TKvyRatingClient& Client, std::unique_ptr<TQuoteInfo> Q) {
    Client.Quotes().Add(Q.get());
    Q.release();
}

TEST(QuoteInfo, NewAndClearedSummary) {
    TQuoteInfo q;
    EXPECT_EQ(q.QuoteID(), 0);
    EXPECT_EQ(q.PolicyPeriod(), 12);
    EXPECT_EQ(q.SaveDate(), Today());
    EXPECT_EQ(q.LOB(), rtHomeowners);

    q.SetQuoteID(5);
    q.SetLOB(rtPersonalAuto);
    q.SetCreatedBy(3);
    q.SetQuoteUUID("U-1");
    q.SetReadOnly(true);
    q.SetEffective(At(2023, 1, 1));
    q.MarketDetails().SetCarrier(4);
    // Fields of both kinds are set first, so the check after Clear can tell the ones it resets
    // from the ones it keeps.
    q.Clear();
    EXPECT_EQ(q.Key(), 0);
    EXPECT_FALSE(q.ReadOnly());
    EXPECT_EQ(q.Effective(), 0);
    // Clear leaves these alone.
    EXPECT_EQ(q.LOB(), rtPersonalAuto);
    EXPECT_EQ(q.CreatedBy(), 3);
    EXPECT_EQ(q.QuoteUUID(), "U-1");
    EXPECT_EQ(q.MarketDetails().Carrier(), 4);
}

TEST(QuoteInfo, PolicyPeriodSetter) {
    // Only multiples of 6 from 6 to 36 are stored as given. Any other value, such as 9, 0, 48 or
    // -6, falls back to 12.
    const std::pair<int, int> cases[] = {{6, 6},   {12, 12}, {18, 18}, {24, 24}, {30, 30},
                                         {36, 36}, {9, 12},  {0, 12},  {48, 12}, {-6, 12}};
    for (auto [given, stored] : cases) {
        TQuoteInfo q;
        q.SetPolicyPeriod(given);
        EXPECT_EQ(q.PolicyPeriod(), stored) << given;
    }
}

TEST(QuoteInfo, ResetExpirationFromPolicyPeriod) {
    struct Case {
        TDateTime Effective;
        int Period;
        TDateTime Expected;
    };
    // The period is added in months and the day is clamped to the last day of the target month.
    // For example, 31 Aug 2023 plus 6 months gives 29 Feb 2024 because 2024 is a leap year, and 29
    // Feb 2020 plus 36 months gives 28 Feb 2023.
    const Case cases[] = {
        {At(2023, 8, 31), 6, At(2024, 2, 29)},                   // into a leap February
        {At(2024, 8, 31), 6, At(2025, 2, 28)},                   // into a common February
        {At(2023, 3, 15, 10, 30), 12, At(2024, 3, 15, 10, 30)},  // time of day kept
        {At(2023, 7, 31), 18, At(2025, 1, 31)},                  // across two year ends
        {At(2024, 2, 29), 12, At(2025, 2, 28)},                  // leap day to a common year
        {At(2023, 12, 31), 6, At(2024, 6, 30)},                  // 30-day month
        {At(2020, 2, 29), 36, At(2023, 2, 28)},
        {At(2021, 10, 31), 30, At(2024, 4, 30)},
    };
    for (const auto& tc : cases) {
        TQuoteInfo q;
        q.SetEffective(tc.Effective);
        q.SetPolicyPeriod(tc.Period);
        q.ResetExpirationFromPolicyPeriod();
        EXPECT_DOUBLE_EQ(q.Expiration(), tc.Expected) << DateToStr(tc.Effective) << " + " << tc.Period;
    }
}

TEST(QuoteInfo, AssignCopiesSummaryButNotFormFlags) {
    TQuoteInfo src;
    src.SetQuoteID(12);
    src.SetCloudQuoteID("c-12");
    src.SetCustID(3);
    src.SetLOB(rtPLUmbrella);
    src.SetPolicyPeriod(6);
    src.SetSaveDate(At(2022, 5, 6));
    // A UUID made only of spaces counts as blank.
    src.SetQuoteUUID("   ");
    src.SetQuoteIterationUUID("iter-2");
    // Integration, ClientIncludeSSN and RequiredFieldName are not copied by Assign, so the target
    // keeps false, false and an empty name.
    src.SetIntegration(true);
    src.SetClientIncludeSSN(true);
    src.SetRequiredFieldName("Email");
    src.MarketDetails().SetLeadSource(8);
    src.MarketDetails().AddIncludedCompany(1, "Acme");
    src.HubDetails().SetValueByType(2, "hub-2");

    TQuoteInfo dst;
    dst.SetQuoteUUID("keep-me");
    dst.Assign(src);
    EXPECT_EQ(dst.Key(), 12);
    EXPECT_EQ(dst.CloudQuoteID(), "c-12");
    EXPECT_EQ(dst.CustID(), 3);
    EXPECT_EQ(dst.LOB(), rtPLUmbrella);
    EXPECT_EQ(dst.PolicyPeriod(), 6);
    EXPECT_EQ(dst.SaveDate(), At(2022, 5, 6));
    EXPECT_EQ(dst.QuoteUUID(), "keep-me");  // a blank source id keeps the target's
    EXPECT_EQ(dst.QuoteIterationUUID(), "iter-2");
    EXPECT_FALSE(dst.Integration());
    EXPECT_FALSE(dst.ClientIncludeSSN());
    EXPECT_EQ(dst.RequiredFieldName(), "");
    EXPECT_EQ(dst.MarketDetails().LeadSource(), 8);
    EXPECT_EQ(dst.MarketDetails().IncludedCount(), 1);
    EXPECT_EQ(dst.HubDetails().GetValueByType(2), "hub-2");
}

TEST(RatingClient, CloudQuotesGetNextNegativeIds) {
    TKvyRatingClient c;
    for (int id : {3, 5, 8}) AddQuote(c, Quote(id));
    // The dates are month/day/year, so "01/02/2023" is 2 January. Each literal backslash-n or
    // backslash-N in the description becomes a space. The three-letter state "NHX" is stored as
    // "NH". After the three stored quotes, the two cloud quotes get keys -4 and -5, and their
    // policy period stays 12 even though the dates are 6 months apart.
    c.AddOtherQuote_Cloud("A1", "AUTOP", "MA", "line\\nbreak\\Nagain", "P-1", "01/02/2023", "02/03/2023", "08/03/2023");
    c.AddOtherQuote_Cloud("A2", "PUMBR", "NHX", "", "", "01/02/2023", "02/03/2023", "08/03/2023");
    ASSERT_EQ(c.QuoteCount(), 5);
    TQuoteInfo* first = static_cast<TQuoteInfo*>(c.Quotes().GetByKey(-4));
    TQuoteInfo* second = static_cast<TQuoteInfo*>(c.Quotes().GetByKey(-5));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->CloudQuoteID(), "A1");
    EXPECT_EQ(first->LOB(), rtPersonalAuto);
    EXPECT_EQ(first->State(), "MA");
    EXPECT_EQ(first->Description(), "line break again");
    EXPECT_EQ(first->PolicyNum(), "P-1");
    EXPECT_EQ(first->CreateDate(), At(2023, 1, 2));
    EXPECT_EQ(first->Effective(), At(2023, 2, 3));
    EXPECT_EQ(first->Expiration(), At(2023, 8, 3));
    EXPECT_EQ(first->PolicyPeriod(), 12);
    EXPECT_EQ(second->LOB(), rtPLUmbrella);
    EXPECT_EQ(second->State(), "NH");
}

TEST(RatingClient, CloudLineCodesCompareExactly) {
    // Line codes are matched case-sensitively. Lowercase codes and unknown codes such as "CUMBR"
    // fall back to homeowners.
    const std::pair<const char*, TRateBookType> cases[] = {
        {"HOME", rtHomeowners}, {"AUTOP", rtPersonalAuto}, {"DWELL", rtDwellingFire}, {"PUMBR", rtPLUmbrella},
        {"home", rtHomeowners}, {"pumbr", rtHomeowners},   {"CUMBR", rtHomeowners}};
    for (auto [code, lob] : cases) {
        TKvyRatingClient c;
        c.AddOtherQuote_Cloud("x", code, "MA", "", "", "01/01/2024", "01/01/2024", "01/01/2025");
        EXPECT_EQ(c.GetQuote(0)->LOB(), lob) << code;
    }
}

TEST(RatingClient, BadCloudDateAddsNothing) {
    TKvyRatingClient c;
    // A month of 13 makes the date conversion throw, and the client is left with no quotes.
    EXPECT_THROW(c.AddOtherQuote_Cloud("x", "HOME", "MA", "", "", "01/01/2024", "13/45/2024", "01/01/2025"),
                 EConvertError);
    EXPECT_EQ(c.QuoteCount(), 0);
}

TEST(RatingClient, AssignCopiesQuotesOnlyFromRatingClients) {
    TKvyRatingClient src;
    src.SetClientID(4);
    src.SetLastName("Lee");
    src.SetAttachCloud(true);
    AddQuote(src, Quote(10));
    AddQuote(src, Quote(11));

    TKvyRatingClient dst;
    AddQuote(dst, Quote(99));
    const TCustInfo& asClient = src;
    // The target gets deep copies of the quotes, so its pointers differ from the source's.
    // AttachCloud is not copied.
    dst.Assign(asClient);  // through the base: still recognised as a rating client
    EXPECT_EQ(dst.LastName(), "Lee");
    ASSERT_EQ(dst.QuoteCount(), 2);
    EXPECT_EQ(dst.GetQuote(0)->QuoteID(), 10);
    EXPECT_NE(dst.GetQuote(0), src.GetQuote(0));
    EXPECT_FALSE(dst.AttachCloud());

    TCustInfo plain;
    plain.SetLastName("Park");
    dst.Assign(plain);  // a plain client record leaves the quotes alone
    EXPECT_EQ(dst.LastName(), "Park");
    EXPECT_EQ(dst.QuoteCount(), 2);

    TKvyRatingClient other;
    AddQuote(other, Quote(1));
    // AssignClientData copies only client fields and leaves the quote list alone. AssignRC
    // replaces the quote list.
    dst.AssignClientData(other);
    EXPECT_EQ(dst.QuoteCount(), 2);
    dst.AssignRC(other);
    EXPECT_EQ(dst.QuoteCount(), 1);

    dst.Assign(dst);  // copying onto itself loses nothing
    EXPECT_EQ(dst.QuoteCount(), 1);
}

TEST(RatingClient, ClearFreesQuotesAndKeepsAttachCloud) {
    auto c = CreateRecord<TKvyRatingClient>();
    AddQuote(*c, Quote(1));
    AddQuote(*c, Quote(2));
    c->SetAttachCloud(true);
    // Clear frees the quotes and sets ClientID to -1, but AttachCloud keeps its value.
    c->Clear();
    EXPECT_EQ(c->QuoteCount(), 0);
    EXPECT_TRUE(c->AttachCloud());
    EXPECT_EQ(c->ClientID(), -1);
}

TEST(QuoteInfoSortList, OrdersBySaveDateByDefault) {
    auto a = Quote(1, At(2024, 3, 1));
    auto b = Quote(2, At(2023, 1, 1));
    auto c = Quote(3, At(2023, 6, 1));
    TQuoteInfoSortList list;
    // Inserting keeps the list in ascending save-date order no matter what order the quotes arrive
    // in.
    for (TQuoteInfo* q : {a.get(), b.get(), c.get()}) list.InsertItem(q);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Quote(0)->QuoteID(), 2);
    EXPECT_EQ(list.Quote(1)->QuoteID(), 3);
    EXPECT_EQ(list.Quote(2)->QuoteID(), 1);

    auto same = Quote(4, At(2023, 6, 1));  // equal save dates compare equal
    // Two quotes with equal save dates count as duplicates, so the second insert throws instead of
    // being added beside the first.
    EXPECT_THROW(list.InsertItem(same.get()), ESortedListError);
}

}  // namespace
