#pragma once
// What the quote browser decides without a widget: whether a quote passes the date and
// agency-contact filter, the named date ranges and their weeks, months and years, the texts
// that describe a filter, the search for the client a caller asked for, and the fixed
// texts of the browser's prompts.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"

class TCustInfo;
class TQuoteInfo;

// Date types of the filter (the entries of the date-type choice).
inline constexpr int kDateTypeAny = 0;
inline constexpr int kDateTypeEffective = 1;
inline constexpr int kDateTypeExpiration = 2;
inline constexpr int kDateTypeSaved = 3;

// Range kinds.
inline constexpr int kRangeNone = 0;
inline constexpr int kRangeBefore = 1;
inline constexpr int kRangeAfter = 2;
inline constexpr int kRangeBetween = 3;

// Agency-contact filter values besides a contact's key.
inline constexpr int32_t kAnyAgencyContact = -999;
inline constexpr int32_t kNoAgencyContact = 0;

// Named ranges 1..9 ("This Week" ... "Next Year"); 0 is a custom range.
inline constexpr int kNamedRangeCount = 9;

struct TQuoteFilter {
    int DateType = kDateTypeAny;
    int RangeKind = kRangeNone;
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;
    int32_t AgencyContact = kAnyAgencyContact;
};

// The quote's date that the date type picks (0 for "Any Date Values").
TDateTime QuoteFilterDate(const TQuoteInfo& Quote, int DateType);
// A quote without the chosen date passes the date part; a contact value of 0 or more keeps
// only quotes of that contact.
bool QuoteInFilter(const TQuoteInfo& Quote, const TQuoteFilter& Filter);

// The names of the date types, in choice order, and of a named range: 0 "Custom Range",
// -1 "Not a Range", 1..9 the range names, anything else "UNKNOWN".
std::vector<std::string> DateTypeNames();
std::string DateRangeName(int Named);

// Weeks run from Sunday to Saturday.
TDateTime WeekStart(TDateTime Day);
TDateTime WeekEnd(TDateTime Day);
// The first and last day of a named range (1..9) seen from Today; false for any other value.
bool NamedDateRange(int Named, TDateTime Today, TDateTime& StartDate, TDateTime& EndDate);

// "SELECT DATE TYPE FILTER TO THE LEFT", "No date specified", "Before %s", "After %s",
// "between %s and %s", with "[name] - " in front of a named range.
std::string DescribeDateRange(int DateType, int RangeKind, int Named, TDateTime StartDate, TDateTime EndDate);
// The summary shown in the collapsed filter panel.
std::string DescribeFilter(int DateType, const std::string& DateTypeText, const std::string& RangeText);

// Looks for the client a caller asked for among Clients (in list order), comparing
// upper-cased: a customer number match ends the search (1); a last and first name match
// ends it (1); a last name match alone is a candidate (0), the one whose first name lies
// nearest to sFirst being kept. -1 when nothing matched. Index is the list index of the
// client taken (-1 when none).
int FindClientBySearch(const std::vector<const TCustInfo*>& Clients, const std::string& sID, const std::string& sLast,
                       const std::string& sFirst, int& Index);

// The help of the unassigned-quotes warning for display mode 1 or 3.
std::string UnassignedQuotesHelp(int DisplayMode);
std::string UnassignedQuotesWarning(int DisplayMode);
// The quote-count lines in front of the client deletion prompt ("" without quotes).
std::string DeleteClientQuotesPrefix(int QuoteCount);
// A date cell: the short date, empty for a date that is not set.
std::string QuoteDateText(TDateTime Value);
// The description in one line: every line break a blank.
std::string OneLineDescription(const std::string& Text);
// "Filter: ON" or "Filter: OFF".
std::string FilterStatusText(bool DateFilterOn, int32_t AgencyContact);
