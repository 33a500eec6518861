/*
 * Pure helpers behind the quote browser. They test a quote against a date and agency-contact
 * filter, work out named date ranges relative to a given day, build the texts of the filter panel,
 * status bar and warnings, and find the client a caller's search names. None keeps state between
 * calls; each takes everything it needs as arguments.
 */
#include "quoteui/browser/LoadQuoteLogic.h"

#include <cmath>

#include "foundation/GenRoutines.h"
#include "quotedb/Custlob.h"

namespace {

// Entry Named-1 names range Named, so the order must match the cases of NamedDateRange.
const char* const kRangeNames[kNamedRangeCount] = {"This Week",  "Last Week", "Next Week", "This Month", "Last Month",
                                                   "Next Month", "This Year", "Last Year", "Next Year"};

// Flooring drops the fractional part of the value, so only the day remains.
TDateTime WholeDay(TDateTime Value) { return std::floor(Value); }

}  // namespace

// Any other type answers 0, which QuoteInFilter reads as no date, so the date test passes.
TDateTime QuoteFilterDate(const TQuoteInfo& Quote, int DateType) {
    switch (DateType) {
        case kDateTypeEffective:
            return Quote.Effective();
        case kDateTypeExpiration:
            return Quote.Expiration();
        case kDateTypeSaved:
            return Quote.SaveDate();
        default:
            return 0;
    }
}

bool QuoteInFilter(const TQuoteInfo& Quote, const TQuoteFilter& Filter) {
    const TDateTime date = QuoteFilterDate(Quote, Filter.DateType);
    bool passes = true;
    // A quote with no date (0 or less) passes the date test whatever the range. Both bounds are
    // inclusive: with Between 100 and 200, a date of 200 passes.
    if (date > 0) {
        switch (Filter.RangeKind) {
            case kRangeBefore:
                passes = date <= Filter.EndDate;
                break;
            case kRangeAfter:
                passes = date >= Filter.StartDate;
                break;
            case kRangeBetween:
                passes = Filter.StartDate <= date && date <= Filter.EndDate;
                break;
            default:
                break;
        }
    }
    // A negative contact turns the contact test off; otherwise the quote's contact must equal it
    // exactly.
    if (passes && Filter.AgencyContact >= 0) passes = Quote.AgencyContact() == Filter.AgencyContact;
    return passes;
}

std::vector<std::string> DateTypeNames() {
    return {"Any Date Values", "Effective Date", "Expiration Date", "Saved Date"};
}

// 0 and -1 are the custom and not-a-range cases; values outside 1 to kNamedRangeCount give
// "UNKNOWN".
std::string DateRangeName(int Named) {
    if (Named == 0) return "Custom Range";
    if (Named == -1) return "Not a Range";
    if (Named >= 1 && Named <= kNamedRangeCount) return kRangeNames[Named - 1];
    return "UNKNOWN";
}

// With DayOfWeek d, the week runs from Day-(d-1) to Day+(7-d), seven whole days; for example, d=3
// gives Day-2 to Day+4.
TDateTime WeekStart(TDateTime Day) { return WholeDay(Day) + 1 - DayOfWeek(Day); }
TDateTime WeekEnd(TDateTime Day) { return WholeDay(Day) + 7 - DayOfWeek(Day); }

// Weeks shift Today by 7 days before taking its week. Months wrap month 0 to December of the year
// before and 13 to January of the next, so Last Month in January gives 1 to 31 December of y-1.
// Unknown values answer false and leave both dates untouched.
bool NamedDateRange(int Named, TDateTime Today, TDateTime& StartDate, TDateTime& EndDate) {
    int y, m, d;
    DecodeDate(Today, y, m, d);
    const auto month = [&](int Year, int Month) {
        if (Month < 1) {
            Month = 12;
            --Year;
        } else if (Month > 12) {
            Month = 1;
            ++Year;
        }
        StartDate = EncodeDate(Year, Month, 1);
        EndDate = EncodeDate(Year, Month, DaysInMonth(Year, Month));
    };
    const auto year = [&](int Year) {
        StartDate = EncodeDate(Year, 1, 1);
        EndDate = EncodeDate(Year, 12, 31);
    };
    switch (Named) {
        case 1:
            StartDate = WeekStart(Today);
            EndDate = WeekEnd(Today);
            break;
        case 2:
            StartDate = WeekStart(Today - 7);
            EndDate = WeekEnd(Today - 7);
            break;
        case 3:
            StartDate = WeekStart(Today + 7);
            EndDate = WeekEnd(Today + 7);
            break;
        case 4:
            month(y, m);
            break;
        case 5:
            month(y, m - 1);
            break;
        case 6:
            month(y, m + 1);
            break;
        case 7:
            year(y);
            break;
        case 8:
            year(y - 1);
            break;
        case 9:
            year(y + 1);
            break;
        default:
            return false;
    }
    return true;
}

std::string DescribeDateRange(int DateType, int RangeKind, int Named, TDateTime StartDate, TDateTime EndDate) {
    // With no date type chosen, the prompt shows whatever range is set.
    if (DateType == kDateTypeAny) return "SELECT DATE TYPE FILTER TO THE LEFT";
    switch (RangeKind) {
        case kRangeBefore:
            return "Before " + DateToStr(EndDate);
        case kRangeAfter:
            return "After " + DateToStr(StartDate);
        case kRangeBetween: {
            std::string text = "between " + DateToStr(StartDate) + " and " + DateToStr(EndDate);
            // A named range gets its name in front, as "[This Month] - between ...".
            if (Named > 0) text = "[" + DateRangeName(Named) + "] - " + text;
            return text;
        }
        default:
            return "No date specified";
    }
}

std::string DescribeFilter(int DateType, const std::string& DateTypeText, const std::string& RangeText) {
    if (DateType == kDateTypeAny) return "CLICK HERE TO SET A QUOTE FILTER";
    return "Show quotes with " + DateTypeText + " " + RangeText;
}

// Answers 1 for an exact match (customer number, or last plus first name), 0 for the nearest first
// name among clients with the wanted last name, and -1 for none. All comparisons are upper-cased,
// and Index is the chosen position or -1.
int FindClientBySearch(const std::vector<const TCustInfo*>& Clients, const std::string& sID, const std::string& sLast,
                       const std::string& sFirst, int& Index) {
    const std::string id = UpperCase(sID);
    const std::string last = UpperCase(sLast);
    const std::string first = UpperCase(sFirst);
    int result = -1;
    Index = -1;
    std::string best;
    for (size_t i = 0; i < Clients.size(); ++i) {
        const TCustInfo* c = Clients[i];
        if (!c) continue;
        if (!id.empty() && UpperCase(c->CustNum()) == id) {
            Index = static_cast<int>(i);
            return 1;
        }
        if (last.empty() || UpperCase(c->LastName()) != last) continue;
        const std::string name = UpperCase(c->FirstName());
        if (!first.empty() && name == first) {
            Index = static_cast<int>(i);
            return 1;
        }
        // While the best name is at or below the wanted first name, any larger name replaces it;
        // once it is above, only a smaller one does. Wanting "M" over "A", "Z", "N" gives A, then
        // Z, then N, so the result follows list order.
        if (result < 0 || (best <= first && name > best) || (best > first && name < best)) {
            result = 0;
            best = name;
            Index = static_cast<int>(i);
        }
    }
    return result;
}

std::string UnassignedQuotesHelp(int DisplayMode) {
    const std::string br = "\r\n\r\n";
    std::string text = "To Attach a Quote to a Previously Saved Client:" + br + "(1) Select the quote in the list" + br;
    // Mode 1 reaches the client through the quote view; the other modes view the client directly.
    if (DisplayMode == 1)
        text += "(2) Click the Right Mouse Button and Select \"View Quote\" and then click the Client tab";
    else
        text += "(2) Click the Right Mouse Button and Select \"View Client\"";
    return text + br + "(3) Click the Attach button and select the desired Client";
}

std::string UnassignedQuotesWarning(int DisplayMode) {
    return "THIS CLIENT FOLDER CONTAINS QUOTES THAT ARE NOT ASSIGNED TO A CLIENT!\r\n\r\n" +
           UnassignedQuotesHelp(DisplayMode);
}

std::string DeleteClientQuotesPrefix(int QuoteCount) {
    // A count of zero or less adds no prefix; one quote reads "quote.", more read "quotes.".
    if (QuoteCount <= 0) return "";
    return "This client has " + std::to_string(QuoteCount) + " quote" + (QuoteCount > 1 ? "s." : ".") +
           "\r\n\r\nDeleting a client will result in any client quotes being deleted as well.\r\n\r\n";
}

std::string QuoteDateText(TDateTime Value) {
    // Dates of zero or less, and the all-zero text DateToStr may produce, show as blank.
    if (Value <= 0) return "";
    const std::string text = DateToStr(Value);
    return text == "00/00/0000" ? std::string() : text;
}

std::string OneLineDescription(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        // A CRLF pair becomes one space, as does a lone CR or LF, so the text never grows.
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else if (Text[i] == '\r' || Text[i] == '\n') {
            out += ' ';
        } else {
            out += Text[i];
        }
    }
    return out;
}

std::string FilterStatusText(bool DateFilterOn, int32_t AgencyContact) {
    // The filter is ON when the date filter is on or a specific agency contact is chosen.
    return std::string("Filter: ") + (DateFilterOn || AgencyContact != kAnyAgencyContact ? "ON" : "OFF");
}
