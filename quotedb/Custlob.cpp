/*
 * Holds a quote's header fields and a client's list of quotes, keyed by quote id. TQuoteInfo keeps
 * its policy period to a fixed set of month counts and derives the expiration from the effective
 * date and that period. TKvyRatingClient copies quotes one by one into its own list, dropping
 * those the list rejects, and adds quotes from the cloud under negative ids. TQuoteInfoSortList
 * orders quotes by save date unless given another comparison.
 */
#include "quotedb/Custlob.h"

#include <cmath>
#include <memory>

namespace {

// The date moved by whole months; a day past the end of the target month becomes its
// last day; the time of day carries over.
TDateTime AddMonthsClamped(TDateTime Value, int Months) {
    // Months are counted from year zero so the carry into the year is one division; for example,
    // month 11 plus 3 gives a remainder of 1, which is month 2 of the next year, and day 31 moved
    // into a 28-day month becomes day 28.
    int y, m, d;
    DecodeDate(Value, y, m, d);
    double dayPart = std::trunc(Value);
    double timeOfDay = std::fabs(Value - dayPart);
    int total = y * 12 + (m - 1) + Months;
    int ny = total / 12;
    int nm = total % 12 + 1;
    int last = DaysInMonth(ny, nm);
    double result = EncodeDate(ny, nm, d > last ? last : d);
    // The time of day is kept as a distance from the day part, so it is added for values at or
    // after zero and subtracted for values before it.
    return result >= 0 ? result + timeOfDay : result - timeOfDay;
}

TRateBookType CloudLineOfBusiness(const std::string& LOBCd) {
    // Any code not listed here is treated as homeowners.
    if (LOBCd == "HOME") return rtHomeowners;
    if (LOBCd == "AUTOP") return rtPersonalAuto;
    if (LOBCd == "DWELL") return rtDwellingFire;
    if (LOBCd == "PUMBR") return rtPLUmbrella;
    return rtHomeowners;
}

}  // namespace

// ---------------------------------------------------------------- TQuoteInfo

TQuoteInfo::TQuoteInfo() { ClearOwnFields(); }

TQuoteInfo::~TQuoteInfo() = default;

void TQuoteInfo::Clear() { ClearOwnFields(); }

// The policy period starts at 12 months and the save date at today.
void TQuoteInfo::ClearOwnFields() {
    SetQuoteID(0);
    FCloudQuoteID.clear();
    FParentID = 0;
    FCustID = 0;
    FState.clear();
    FDescription.clear();
    FPolicyNum.clear();
    FPolicyStatus = 0;
    FCompany.clear();
    FEffective = 0;
    FExpiration = 0;
    FPolicyPeriod = 12;
    FSaveDate = Today();
    FSubmissionID.clear();
    FReadOnly = false;
}

void TQuoteInfo::Assign(const TQuoteInfo& Source) {
    if (&Source == this) return;
    // Setting the id through SetQuoteID also sets the list key, so the copy sorts under the
    // source's id.
    SetQuoteID(Source.FQuoteID);
    FCloudQuoteID = Source.FCloudQuoteID;
    FParentID = Source.FParentID;
    FCustID = Source.FCustID;
    FState = Source.FState;
    FLOB = Source.FLOB;
    FDescription = Source.FDescription;
    FPolicyNum = Source.FPolicyNum;
    FPolicyStatus = Source.FPolicyStatus;
    FCompany = Source.FCompany;
    FEffective = Source.FEffective;
    FExpiration = Source.FExpiration;
    // The period goes through SetPolicyPeriod again, so the copy gets only an allowed month count.
    SetPolicyPeriod(Source.FPolicyPeriod);
    FSaveDate = Source.FSaveDate;
    // A blank id from the source keeps the one this quote already has.
    if (!Trim(Source.FQuoteUUID).empty()) FQuoteUUID = Source.FQuoteUUID;
    if (!Trim(Source.FQuoteIterationUUID).empty()) FQuoteIterationUUID = Source.FQuoteIterationUUID;
    FAgencyContact = Source.FAgencyContact;
    FLastModifiedBy = Source.FLastModifiedBy;
    FCreateDate = Source.FCreateDate;
    FCreatedBy = Source.FCreatedBy;
    FSubmissionID = Source.FSubmissionID;
    FReadOnly = Source.FReadOnly;
    FMarketDetails.Assign(Source.FMarketDetails);
    FHubDetails.Assign(Source.FHubDetails);
}

void TQuoteInfo::SetQuoteID(int32_t Value) {
    FQuoteID = Value;
    SetKey(Value);
}

void TQuoteInfo::SetPolicyPeriod(int32_t Value) {
    // Only 6 to 36 months in steps of 6 are kept; any other value, such as 9, becomes 12.
    switch (Value) {
        case 6:
        case 12:
        case 18:
        case 24:
        case 30:
        case 36:
            FPolicyPeriod = Value;
            break;
        default:
            FPolicyPeriod = 12;
    }
}

bool TQuoteInfo::NoDescription() const { return Trim(FDescription).empty(); }

// The new expiration is the effective date moved by the policy period, with the day clamped to the
// end of the target month.
void TQuoteInfo::ResetExpirationFromPolicyPeriod() { FExpiration = AddMonthsClamped(FEffective, FPolicyPeriod); }

// ---------------------------------------------------------------- TKvyRatingClient

TKvyRatingClient::TKvyRatingClient() = default;

TKvyRatingClient::~TKvyRatingClient() = default;

void TKvyRatingClient::Clear() {
    TCustInfo::Clear();
    FQuotes.Clear();
}

void TKvyRatingClient::Assign(const TCustInfo& Source) {
    if (&Source == this) return;
    TCustInfo::Assign(Source);
    // Quotes are copied only from a rating client; from any other source the quotes this client
    // already holds stay as they are.
    if (const TKvyRatingClient* rc = Source.AsRatingClient()) CopyQuotes(*rc);
}

void TKvyRatingClient::AssignRC(const TKvyRatingClient& Source) {
    if (&Source == this) return;
    TCustInfo::Assign(Source);
    CopyQuotes(Source);
}

// The cast assumes every item in the list is a TQuoteInfo.
TQuoteInfo* TKvyRatingClient::GetQuote(int Index) const { return static_cast<TQuoteInfo*>(FQuotes.GetByIndex(Index)); }

void TKvyRatingClient::CopyQuotes(const TKvyRatingClient& Source) {
    FQuotes.Clear();
    for (int i = 0; i < Source.FQuotes.Count(); ++i) {
        auto copy = std::make_unique<TQuoteInfo>();
        copy->Assign(*Source.GetQuote(i));
        try {
            FQuotes.Add(std::move(copy));
        } catch (const ESortedListError&) {
            // A quote id already present: the copy is dropped (freed by copy).
        }
    }
}

void TKvyRatingClient::AddOtherQuote_Cloud(const std::string& CloudQuoteID, const std::string& LOBCd,
                                           const std::string& StateProvCd, const std::string& Description,
                                           const std::string& PolicyNumber, const std::string& CreateDate,
                                           const std::string& EffectiveDate, const std::string& ExpirationDate) {
    auto quote = std::make_unique<TQuoteInfo>();
    // Ids count down from -1 by list size; for example, with two quotes already held the new one
    // gets -3.
    quote->SetQuoteID(-(FQuotes.Count() + 1));
    quote->SetCloudQuoteID(CloudQuoteID);
    quote->SetEffective(StrToDate(EffectiveDate));
    quote->SetExpiration(StrToDate(ExpirationDate));
    quote->SetCreateDate(StrToDate(CreateDate));
    quote->SetLOB(CloudLineOfBusiness(LOBCd));
    // The state keeps at most two characters, starting at position 1.
    quote->SetState(CopyChars(StateProvCd, 1, 2));
    quote->SetDescription(ReplaceAllText(" ", "\\N", ReplaceAllText(" ", "\\n", Description)));
    quote->SetPolicyNum(PolicyNumber);
    FQuotes.Add(std::move(quote));
}

// ---------------------------------------------------------------- TQuoteInfoSortList

int32_t CompareQuoteSaveDates(const void* Item1, const void* Item2) {
    // Quotes sort by save date in ascending order, and equal dates compare as 0.
    TDateTime a = static_cast<const TQuoteInfo*>(Item1)->SaveDate();
    TDateTime b = static_cast<const TQuoteInfo*>(Item2)->SaveDate();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A null comparison falls back to ordering by save date.
TQuoteInfoSortList::TQuoteInfoSortList(TCompareFunction CompareFunc)
    : TSortedList(CompareFunc != nullptr ? CompareFunc : &CompareQuoteSaveDates) {}
