// The quote browser's rules without a display: the date and contact filter, the named
// ranges, the filter texts and the search for the caller's client.
#include <gtest/gtest.h>

#include "quotedb/Custlob.h"
#include "quotedb/Tsstruct.h"
#include "quoteui/browser/LoadQuoteLogic.h"

namespace {

// Builds a quote with only the effective date and agency contact set; contact 0 is the default.
std::unique_ptr<TQuoteInfo> Quote(TDateTime Effective, int32_t Contact = 0) {
    auto q = CreateRecord<TQuoteInfo>();
    q->SetEffective(Effective);
    q->SetAgencyContact(Contact);
    return q;
}

std::unique_ptr<TCustInfo> Client(const std::string& First, const std::string& Last, const std::string& CustNum = "") {
    auto c = CreateRecord<TCustInfo>();
    c->SetFirstName(First);
    c->SetLastName(Last);
    c->SetCustNum(CustNum);
    return c;
}

// Dates are compared as text in "MM/DD/YYYY" form.
std::string Day(TDateTime d) { return DateToStr(d); }

}  // namespace

TEST(QuoteFilter, DateRangesContactsAndQuotesWithoutADate) {
    const TDateTime mar31 = EncodeDate(2024, 3, 31);
    TQuoteFilter before{kDateTypeEffective, kRangeBefore, 0, mar31, kAnyAgencyContact};
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31), before));
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31 - 40), before));
    EXPECT_FALSE(QuoteInFilter(*Quote(mar31 + 1), before));
    // An effective date of 0 passes even though a date range is set.
    EXPECT_TRUE(QuoteInFilter(*Quote(0), before)) << "a quote without the date passes";

    TQuoteFilter after{kDateTypeEffective, kRangeAfter, mar31, 0, kAnyAgencyContact};
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31), after));
    EXPECT_FALSE(QuoteInFilter(*Quote(mar31 - 1), after));

    TQuoteFilter between{kDateTypeEffective, kRangeBetween, mar31 - 10, mar31, kAnyAgencyContact};
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31 - 10), between));
    EXPECT_FALSE(QuoteInFilter(*Quote(mar31 - 11), between));
    EXPECT_FALSE(QuoteInFilter(*Quote(mar31 + 1), between));

    // The expiration date type looks at the expiration, not the effective date.
    TQuoteFilter expiring{kDateTypeExpiration, kRangeBefore, 0, mar31, kAnyAgencyContact};
    auto q = Quote(mar31 + 100);
    q->SetExpiration(mar31 - 1);
    EXPECT_TRUE(QuoteInFilter(*q, expiring));

    // With no date condition, only the contact part decides: contact 0 passes, contact 4 does not.
    TQuoteFilter noContact{kDateTypeAny, kRangeNone, 0, 0, kNoAgencyContact};
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31, 0), noContact));
    EXPECT_FALSE(QuoteInFilter(*Quote(mar31, 4), noContact));
    TQuoteFilter contact4{kDateTypeEffective, kRangeBefore, 0, mar31, 4};
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31, 4), contact4));
    EXPECT_FALSE(QuoteInFilter(*Quote(mar31 + 1, 4), contact4)) << "both parts must pass";
    // A default-built filter lets any contact and any date through.
    EXPECT_TRUE(QuoteInFilter(*Quote(mar31 + 1, 9), TQuoteFilter{}));
}

TEST(QuoteFilter, NamedRanges) {
    struct TCase {
        int Named;
        TDateTime Today;
        const char* Start;
        const char* End;
    };
    const TCase cases[] = {
        {1, EncodeDate(2024, 5, 15), "05/12/2024", "05/18/2024"},  // a Wednesday
        {1, EncodeDate(2024, 5, 12), "05/12/2024", "05/18/2024"},  // the Sunday itself
        {1, EncodeDate(2024, 5, 18), "05/12/2024", "05/18/2024"},  // the Saturday itself
        {2, EncodeDate(2024, 5, 15), "05/05/2024", "05/11/2024"},
        {3, EncodeDate(2024, 5, 15), "05/19/2024", "05/25/2024"},
        {4, EncodeDate(2024, 2, 10), "02/01/2024", "02/29/2024"},
        {5, EncodeDate(2024, 1, 20), "12/01/2023", "12/31/2023"},
        {6, EncodeDate(2024, 12, 5), "01/01/2025", "01/31/2025"},
        {7, EncodeDate(2024, 6, 1), "01/01/2024", "12/31/2024"},
        {8, EncodeDate(2024, 6, 1), "01/01/2023", "12/31/2023"},
        {9, EncodeDate(2024, 6, 1), "01/01/2025", "12/31/2025"},
    };
    for (const TCase& c : cases) {
        TDateTime s = 0, e = 0;
        // ASSERT stops the test at the first number NamedDateRange does not accept, instead of
        // comparing leftover dates.
        ASSERT_TRUE(NamedDateRange(c.Named, c.Today, s, e)) << c.Named;
        EXPECT_EQ(Day(s), c.Start) << DateRangeName(c.Named) << " from " << Day(c.Today);
        EXPECT_EQ(Day(e), c.End) << DateRangeName(c.Named) << " from " << Day(c.Today);
    }
    // Numbers 1 to 3 give the Sunday-to-Saturday week holding Today, the one before and the one
    // after; 4 to 6 give the month, with February 2024 ending on the 29th; 7 to 9 give the year.
    TDateTime s = 0, e = 0;
    // Range 0, the custom range, has no dates of its own, so the call returns false.
    EXPECT_FALSE(NamedDateRange(0, EncodeDate(2024, 6, 1), s, e));
    EXPECT_EQ(DateRangeName(0), "Custom Range");
    EXPECT_EQ(DateRangeName(-1), "Not a Range");
    EXPECT_EQ(DateRangeName(10), "UNKNOWN");
    EXPECT_EQ(DateRangeName(5), "Last Month");
}

TEST(QuoteFilter, Texts) {
    const TDateTime a = EncodeDate(2024, 3, 1), b = EncodeDate(2024, 3, 31);
    EXPECT_EQ(DescribeDateRange(0, 3, 0, a, b), "SELECT DATE TYPE FILTER TO THE LEFT");
    EXPECT_EQ(DescribeDateRange(1, 0, 0, a, b), "No date specified");
    // When the third argument is -1, no range name is added. When it is 0, as in the "between"
    // case, none is added either; 4 adds "[This Month] - " in front.
    EXPECT_EQ(DescribeDateRange(1, 1, -1, 0, b), "Before 03/31/2024");
    EXPECT_EQ(DescribeDateRange(2, 2, -1, a, 0), "After 03/01/2024");
    EXPECT_EQ(DescribeDateRange(3, 3, 0, a, b), "between 03/01/2024 and 03/31/2024");
    EXPECT_EQ(DescribeDateRange(3, 3, 4, a, b), "[This Month] - between 03/01/2024 and 03/31/2024");
    EXPECT_EQ(DescribeFilter(0, "Any Date Values", "x"), "CLICK HERE TO SET A QUOTE FILTER");
    EXPECT_EQ(DescribeFilter(1, "Effective Date", "Before 03/31/2024"),
              "Show quotes with Effective Date Before 03/31/2024");
    // Zero quotes give no prefix at all.
    EXPECT_EQ(DeleteClientQuotesPrefix(0), "");
    // "This client has 1 quote" is 23 characters long, so the next checks read the character after
    // it: "." for one quote, "s." for two.
    EXPECT_EQ(DeleteClientQuotesPrefix(1).substr(0, 23), "This client has 1 quote");
    EXPECT_EQ(DeleteClientQuotesPrefix(1).substr(23, 1), ".");
    EXPECT_EQ(DeleteClientQuotesPrefix(2).substr(23, 2), "s.");
    // One unassigned quote points to View Quote and the Client tab; three point to View Client.
    EXPECT_NE(UnassignedQuotesWarning(1).find("\"View Quote\" and then click the Client tab"), std::string::npos);
    EXPECT_NE(UnassignedQuotesWarning(3).find("Select \"View Client\""), std::string::npos);
    EXPECT_EQ(QuoteDateText(0), "");
    EXPECT_EQ(OneLineDescription("a\r\nb\nc"), "a b c");
    // The status reads OFF only when no date filter is set and any contact is allowed.
    EXPECT_EQ(FilterStatusText(false, kAnyAgencyContact), "Filter: OFF");
    EXPECT_EQ(FilterStatusText(false, 0), "Filter: ON");
    EXPECT_EQ(FilterStatusText(true, kAnyAgencyContact), "Filter: ON");
}

TEST(QuoteBrowserSearch, CustomerNumberNamesAndNearestFirstName) {
    auto adams = Client("Zoe", "Adams", "C-1");
    auto smithAnn = Client("Ann", "Smith", "C-2");
    auto smithBob = Client("Bob", "Smith", "C-3");
    auto smithDan = Client("Dan", "Smith", "C-4");
    auto other = Client("Carl", "Jones", "C-9");
    const std::vector<const TCustInfo*> list = {adams.get(), smithAnn.get(), smithBob.get(), smithDan.get(),
                                                other.get()};
    // Starts at -2 so that every call is seen to overwrite index, with -1 for no match.
    int index = -2;
    // A customer number wins even over an earlier last-name candidate.
    EXPECT_EQ(FindClientBySearch(list, "c-9", "smith", "", index), 1);
    EXPECT_EQ(index, 4);
    // An earlier client with both names matching ends the search there.
    EXPECT_EQ(FindClientBySearch(list, "C-404", "SMITH", "bob", index), 1);
    EXPECT_EQ(index, 2);
    // Last name alone: the candidate whose first name lies nearest above the one asked for.
    EXPECT_EQ(FindClientBySearch(list, "", "Smith", "Carl", index), 0);
    EXPECT_EQ(index, 3);
    // With no first name, the lowest first name among the Smiths, Ann, is returned.
    EXPECT_EQ(FindClientBySearch(list, "", "Smith", "", index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindClientBySearch(list, "", "Brown", "Ann", index), -1);
    EXPECT_EQ(index, -1);
}
