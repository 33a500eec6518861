#pragma once
// The summary of one saved quote (one row of the quote table in memory), the rating
// client (a client with the summaries of its quotes) and a list of summaries ordered
// for display. All three cross library boundaries: layout, Clear and Assign are shared
// by every deliverable.
#include <cstdint>
#include <string>

#include "foundation/GenRoutines.h"
#include "foundation/Sortlist.h"
#include "quotedb/HubDetailsU.h"
#include "quotedb/MarketDetailsU.h"
#include "quotedb/RateBookType.h"
#include "quotedb/Tsstruct.h"

class TQuoteInfo : public TKeyItem {
public:
    TQuoteInfo();
    TQuoteInfo(const TQuoteInfo&) = delete;
    TQuoteInfo& operator=(const TQuoteInfo&) = delete;
    ~TQuoteInfo() override;

    virtual void Clear();
    virtual void Assign(const TQuoteInfo& Source);

    // Negative for quotes known only in the cloud.
    int32_t QuoteID() const { return FQuoteID; }
    void SetQuoteID(int32_t Value);
    int32_t ParentID() const { return FParentID; }
    void SetParentID(int32_t Value) { FParentID = Value; }
    int32_t CustID() const { return FCustID; }
    void SetCustID(int32_t Value) { FCustID = Value; }
    TDateTime Effective() const { return FEffective; }
    void SetEffective(TDateTime Value) { FEffective = Value; }
    TDateTime Expiration() const { return FExpiration; }
    void SetExpiration(TDateTime Value) { FExpiration = Value; }
    // Policy term in months: 6, 12, 18, 24, 30 or 36; any other value stores 12.
    int32_t PolicyPeriod() const { return FPolicyPeriod; }
    void SetPolicyPeriod(int32_t Value);
    TDateTime SaveDate() const { return FSaveDate; }
    void SetSaveDate(TDateTime Value) { FSaveDate = Value; }
    const TStateCode& State() const { return FState; }
    void SetState(const std::string& Value) { FState = Value; }
    const std::string& PolicyNum() const { return FPolicyNum; }
    void SetPolicyNum(const std::string& Value) { FPolicyNum = Value; }
    int32_t PolicyStatus() const { return FPolicyStatus; }
    void SetPolicyStatus(int32_t Value) { FPolicyStatus = Value; }
    const std::string& Company() const { return FCompany; }
    void SetCompany(const std::string& Value) { FCompany = Value; }
    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& Value) { FDescription = Value; }
    TRateBookType LOB() const { return FLOB; }
    void SetLOB(TRateBookType Value) { FLOB = Value; }
    const std::string& SubmissionID() const { return FSubmissionID; }
    void SetSubmissionID(const std::string& Value) { FSubmissionID = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TDateTime CreateDate() const { return FCreateDate; }
    void SetCreateDate(TDateTime Value) { FCreateDate = Value; }
    int32_t AgencyContact() const { return FAgencyContact; }
    void SetAgencyContact(int32_t Value) { FAgencyContact = Value; }
    int32_t CreatedBy() const { return FCreatedBy; }
    void SetCreatedBy(int32_t Value) { FCreatedBy = Value; }
    int32_t LastModifiedBy() const { return FLastModifiedBy; }
    void SetLastModifiedBy(int32_t Value) { FLastModifiedBy = Value; }
    bool Integration() const { return FIntegration; }
    void SetIntegration(bool Value) { FIntegration = Value; }
    const std::string& QuoteUUID() const { return FQuoteUUID; }
    void SetQuoteUUID(const std::string& Value) { FQuoteUUID = Value; }
    const std::string& QuoteIterationUUID() const { return FQuoteIterationUUID; }
    void SetQuoteIterationUUID(const std::string& Value) { FQuoteIterationUUID = Value; }
    TMarketDetails& MarketDetails() { return FMarketDetails; }
    const TMarketDetails& MarketDetails() const { return FMarketDetails; }
    bool ForceMarketDetailsEntry() const { return FForceMarketDetailsEntry; }
    void SetForceMarketDetailsEntry(bool Value) { FForceMarketDetailsEntry = Value; }
    bool HighlightMarketDetailsEntry() const { return FHighlightMarketDetailsEntry; }
    void SetHighlightMarketDetailsEntry(bool Value) { FHighlightMarketDetailsEntry = Value; }
    bool HighlightNameEntry() const { return FHighlightNameEntry; }
    void SetHighlightNameEntry(bool Value) { FHighlightNameEntry = Value; }
    THubDetails& HubDetails() { return FHubDetails; }
    const THubDetails& HubDetails() const { return FHubDetails; }
    const std::string& RequiredFieldName() const { return FRequiredFieldName; }
    void SetRequiredFieldName(const std::string& Value) { FRequiredFieldName = Value; }
    bool ClientIncludeSSN() const { return FClientIncludeSSN; }
    void SetClientIncludeSSN(bool Value) { FClientIncludeSSN = Value; }
    const std::string& CloudQuoteID() const { return FCloudQuoteID; }
    void SetCloudQuoteID(const std::string& Value) { FCloudQuoteID = Value; }

    bool NoDescription() const;
    // Expiration := Effective moved forward by PolicyPeriod months; a day past the end of
    // the target month becomes its last day; the time of day carries over.
    void ResetExpirationFromPolicyPeriod();

protected:
    int32_t FQuoteID = 0;
    int32_t FParentID = 0;
    int32_t FCustID = 0;
    TDateTime FEffective = 0;
    TDateTime FExpiration = 0;
    int32_t FPolicyPeriod = 12;
    TDateTime FSaveDate = 0;
    TStateCode FState;
    std::string FPolicyNum;
    int32_t FPolicyStatus = 0;
    std::string FCompany;
    std::string FDescription;
    TRateBookType FLOB = rtHomeowners;
    std::string FSubmissionID;
    bool FReadOnly = false;
    TDateTime FCreateDate = 0;
    int32_t FAgencyContact = 0;
    int32_t FCreatedBy = 0;
    int32_t FLastModifiedBy = 0;
    bool FIntegration = false;
    std::string FQuoteUUID;
    std::string FQuoteIterationUUID;
    TMarketDetails FMarketDetails;
    bool FForceMarketDetailsEntry = false;
    bool FHighlightMarketDetailsEntry = false;
    bool FHighlightNameEntry = false;
    THubDetails FHubDetails;
    std::string FRequiredFieldName;
    bool FClientIncludeSSN = false;
    std::string FCloudQuoteID;

private:
    void ClearOwnFields();
};

// A client with the summaries of its quotes (owned, in key order).
class TKvyRatingClient : public TCustInfo {
public:
    TKvyRatingClient();
    ~TKvyRatingClient() override;

    void Clear() override;
    // Any client record; the quotes too when the source is a rating client.
    void Assign(const TCustInfo& Source) override;
    const TKvyRatingClient* AsRatingClient() const override { return this; }
    // Client and quotes.
    void AssignRC(const TKvyRatingClient& Source);

    TKeyItemsList& Quotes() { return FQuotes; }
    const TKeyItemsList& Quotes() const { return FQuotes; }
    int QuoteCount() const { return FQuotes.Count(); }
    // The summary at Index in key order (EListError when out of range).
    TQuoteInfo* GetQuote(int Index) const;
    bool AttachCloud() const { return FAttachCloud; }
    void SetAttachCloud(bool Value) { FAttachCloud = Value; }

    // Adds the summary of a quote that exists only in the cloud, with the next negative
    // id (-1, -2, ...). The dates are read in the short date format; a date that does
    // not convert raises EConvertError and nothing is added.
    void AddOtherQuote_Cloud(const std::string& CloudQuoteID, const std::string& LOBCd, const std::string& StateProvCd,
                             const std::string& Description, const std::string& PolicyNumber,
                             const std::string& CreateDate, const std::string& EffectiveDate,
                             const std::string& ExpirationDate);

private:
    void CopyQuotes(const TKvyRatingClient& Source);

    TKeyItemsList FQuotes;
    bool FAttachCloud = false;
};

// Quote summaries ordered by a compare function; by save date, oldest first, when none
// is given. Does not own its items.
class TQuoteInfoSortList : public TSortedList {
public:
    explicit TQuoteInfoSortList(TCompareFunction CompareFunc = nullptr);

    TQuoteInfo* Quote(int Index) const { return static_cast<TQuoteInfo*>(Items(Index)); }
};

// Orders quote summaries by SaveDate: -1, 0 or 1.
int32_t CompareQuoteSaveDates(const void* Item1, const void* Item2);
