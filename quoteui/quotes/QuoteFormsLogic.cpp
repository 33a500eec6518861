/*
 * Pure functions behind the client-quote, quote and export forms, each computed from its arguments
 * alone. ExportTabStateFor reuses EffectiveDateTooOld for its warning, and FirstMissingClientField
 * runs ClientDetailsComplete before naming a control, so the two agree on when details are
 * complete.
 */
#include "quoteui/quotes/QuoteFormsLogic.h"

#include <algorithm>
#include <cmath>

TDateTime IncMonthClamped(TDateTime Value, int Months) {
    int y, m, d;
    DecodeDate(Value, y, m, d);
    double dayPart = std::trunc(Value);
    double timeOfDay = std::fabs(Value - dayPart);
    m += Months;
    // Whole years carry; the remainder stays within 1..12.
    y += (m - 1 >= 0 ? (m - 1) / 12 : -((12 - m) / 12));
    // For January (m 1) moved back 13 months, m is -12: the year drops by (12 + 12) / 12 = 2 and m
    // becomes ((-13 % 12) + 12) % 12 + 1 = 12, December two years earlier.
    m = ((m - 1) % 12 + 12) % 12 + 1;
    int last = DaysInMonth(y, m);
    // January 31 plus one month encodes February 28, or 29 in a leap year, because the day is
    // capped at the target month's length.
    double result = EncodeDate(y, m, std::min(d, last));
    // The time fraction is added to a day at or above zero and subtracted below it, so it keeps
    // the day part's sign.
    return result >= 0 ? result + timeOfDay : result - timeOfDay;
}

const std::vector<TPolicyPeriodEntry>& PolicyPeriods() {
    static const std::vector<TPolicyPeriodEntry> periods{{"1 Year", 12}};
    return periods;
}

std::string EffectiveDateError(const std::string& Text) {
    if (IsBlankDate(Text)) return "Effective date cannot be blank";
    if (!IsValidDate(Text) || !IsDateCenturyValid(Text)) return Text + " is not a valid date";
    return "";
}

bool EffectiveDateTooOld(TDateTime Effective, TDateTime Today) {
    // Whole days only: with Today on day 100, an effective day 54 gives 46 and is too old; day 55
    // gives 45 and is not.
    return std::trunc(Today) - std::trunc(Effective) > 45;
}

TMarketStates MarketStatesFor(const std::string& WrittenDesc, bool Forced, bool CarrierSelected, int CarrierCount,
                              bool DeclinationSelected) {
    TMarketStates s;
    const TMarketSelection unknownOrClear = Forced ? TMarketSelection::Clear : TMarketSelection::SelectUnknown;
    if (WrittenDesc == "Yes") {
        s.Known = true;
        s.Declination = {false, false, unknownOrClear};
        // With no carrier chosen and exactly one entry, that entry is selected and the combo is
        // not flagged; with none chosen and zero or several entries, it is flagged required.
        bool pickOnly = !CarrierSelected && CarrierCount == 1;
        s.Carrier = {true, !CarrierSelected && !pickOnly,
                     pickOnly ? TMarketSelection::SelectOnlyEntry : TMarketSelection::Keep};
        s.LeadSource = {true, false, TMarketSelection::Keep};
    } else if (WrittenDesc == "No") {
        s.Known = true;
        s.Carrier = {false, false, TMarketSelection::Clear};
        s.Declination = {true, !DeclinationSelected, TMarketSelection::Keep};
        s.LeadSource = {true, false, TMarketSelection::Keep};
    } else if (WrittenDesc == "Pending" || WrittenDesc == "Unknown") {
        s.Known = true;
        s.Carrier = {false, false, TMarketSelection::Clear};
        s.Declination = {false, false, unknownOrClear};
        s.LeadSource = {true, false, TMarketSelection::Keep};
    }
    return s;
}

int32_t ResolveExportID(int CurrentType, int32_t ExportID, int32_t DefaultID, const std::vector<int32_t>& OfferedIDs) {
    if (OfferedIDs.empty()) return -1;
    // With OfferedIDs {5, 9} and ExportID 0, a DefaultID of 9 returns 9 and a DefaultID of 7 falls
    // back to 5.
    if (CurrentType == 0 || ExportID == 0) ExportID = DefaultID;
    if (std::find(OfferedIDs.begin(), OfferedIDs.end(), ExportID) != OfferedIDs.end()) return ExportID;
    return OfferedIDs.front();
}

TExportTabState ExportTabStateFor(const TExportTabInput& In) {
    TExportTabState s;
    // An item limited to direct access is blocked, with OK disabled, unless it is the item the
    // form was opened for.
    s.ShowDirectAccess = In.DirectAccessOnly && In.ItemID != In.DirectAccessID;
    s.OkEnabled = !s.ShowDirectAccess;
    s.ShowLogo = In.ItemID == 53 || In.ItemID == 65;
    s.TypeEnabled = In.ItemID != In.DirectAccessID;
    s.OkCaption = In.ItemID == 53 ? "&Submit" : "&OK";
    s.ShowEffectiveWarning = EffectiveDateTooOld(In.Effective, In.Today);
    s.ShowNameAddressMsg = !In.ClientComplete;
    return s;
}

bool ClientDetailsComplete(const TClientAddressFields& F) {
    return !F.First.empty() && !F.Last.empty() && !F.Street.empty() && !F.City.empty() && !F.State.empty() &&
           !F.Zip.empty();
}

std::string FirstMissingClientField(const TClientAddressFields& F) {
    if (ClientDetailsComplete(F)) return "";
    if (Trim(F.First).empty()) return "EdFirst";
    if (Trim(F.Last).empty()) return "EdLast";
    if (Trim(F.Street).empty()) return "EdStreet";
    if (Trim(F.City).empty()) return "EdCity";
    if (F.State.empty()) return "EdCity";
    return "EdZip";
}
