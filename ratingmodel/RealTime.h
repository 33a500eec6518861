#pragma once
// The real-time rating response of a rated plan: the insurance service message of a
// company's rating service, with the status of the rating, the line of business the quote
// belongs to, and the premiums, ids, declination, messages, transactions, coverages,
// vehicles and dwellings it reports.
#include <cstdint>
#include <memory>
#include <string>

#include "ratingmodel/AcordInsSvcMsg.h"

enum TRealTimeStatus : uint8_t {
    rtsUndefined = 0,
    rtsQuoted = 1,
    rtsNotQuoted = 2,
    rtsAuthenticationError = 3,
    rtsValidationError = 4,
    rtsTimeoutError = 5,
    rtsRTRError = 6,
    rtsWICError = 7,
    rtsWICAuthenticationError = 8,
    rtsResponseValidationError = 9,
    rtsRTRMaintenance = 10,
};

std::string RealTimeStatusText(TRealTimeStatus Status);
std::string RealTimeStatusCaption(TRealTimeStatus Status);
// The message the user is shown for the status; empty for most.
std::string RealTimeStatusMessage(TRealTimeStatus Status);
// The status of a code text, ignoring case; any other text is rtsUndefined.
TRealTimeStatus RealTimeStatusFromText(const std::string& Text);

// A service message and its response file. Made through Create<T>(), which builds the
// message and lets the most derived class register its aggregates.
class TInsuranceSvcMessage {
public:
    virtual ~TInsuranceSvcMessage() = default;

    const std::string& RequestFile() const { return FRequestFile; }
    void SetRequestFile(const std::string& Value) { FRequestFile = Value; }

    // Reads a response file; a status with a user message gets it as the first system
    // message, then the line-specific adjustments run. The message's read errors pass out.
    void Update(const std::string& FileName);

    bool HasMessage() const { return !FMessage->Status().empty(); }
    const std::string& DateTimeStr() const { return FMessage->FileDateTimeStr(); }
    TRealTimeStatus Status() const { return RealTimeStatusFromText(FMessage->Status()); }
    bool StatusOK() const { return Status() == rtsQuoted; }
    std::string StatusDesc() const { return RealTimeStatusCaption(Status()); }
    std::string SignonStatus() const { return FMessage->SignonStatus(); }
    std::string SignonMessage() const { return FMessage->SignonMessage(); }
    const TStringList& SystemMessages() const { return FMessage->SystemMessages(); }
    const TStringList& Messages() const { return FMessage->Messages(); }
    const TStringList& Notifications() const { return FMessage->Notifications(); }
    AcordMessageStatus MessageStatus() const { return MessageStatusFromText(FMessage->MessageStatus()); }
    const std::string& MessageStatusCode() const { return FMessage->MessageStatus(); }
    const std::string& MessageStatusDesc() const { return FMessage->MessageStatusDesc(); }
    const std::string& MessageErrorCode() const { return FMessage->MessageErrorCode(); }
    const std::string& ControllingStateCode() const { return Policy().ControllingStateCode; }
    const std::string& LOB() const { return Policy().LOB; }
    const std::string& SystemQuoteID() const { return Policy().QuoteID(); }
    int TransactionCount() const { return FMessage->TransactionNodeCount(); }
    int TransactionIndex() const { return FMessage->TransactionNodeIndex(); }
    void SetTransactionIndex(int Value);
    int64_t HighPremium() const;
    // The smallest transaction premium, whatever its size; 0 when there is no transaction,
    // like every other premium that is not there (HighPremium, a transaction past the end,
    // a declined quote).
    int64_t LowPremium() const;
    const std::string& ResponseFile() const { return FMessage->FileName(); }
    bool SomeAuthenticationTextError() const;
    std::string GetTransactionTitleByIndex(int Index) const;
    int64_t GetTransactionPremiumByIndex(int Index) const;

    AcordInsuranceSvcMsg* Message() const { return FMessage.get(); }

    template <class T, class... Args>
    static std::unique_ptr<T> Create(Args&&... args) {
        std::unique_ptr<T> obj(new T(std::forward<Args>(args)...));
        obj->Construct();
        return obj;
    }

protected:
    TInsuranceSvcMessage() = default;
    // Builds the message, then lets the class register its line's aggregates on it.
    void Construct();
    virtual std::unique_ptr<AcordInsuranceSvcMsg> CreateMessage();
    virtual void AddMessageDetailAggregates(AcordInsuranceSvcMsg*) {}
    virtual void UpdateMessageSpecificInfo() {}
    const AcordPCPolicy& Policy() const { return *FMessage->PCPolicy(); }

    std::unique_ptr<AcordInsuranceSvcMsg> FMessage;
    std::string FRequestFile;
};

class TRealTimeRate : public TInsuranceSvcMessage {
public:
    const std::string& RateEffectiveDate() const { return Policy().RateEffectiveDate; }
    const std::string& CompanyQuoteID() const { return Policy().CompanyQuoteID(); }
    const std::string& CompanyPolicyID() const { return Policy().CompanyPolicyID(); }
    const std::string& QuoteID() const { return Policy().QuoteID(); }
    bool IsDeclined() const { return Policy().IsDeclined(); }
    const std::string& DeclinationReason() const { return Policy().DeclinationReason(); }
    const std::string& CompanyProductCd() const { return Policy().CompanyProductCode; }
    // 0 for a declined quote, else the policy premium.
    int64_t PolicyPremium() const { return IsDeclined() ? 0 : Policy().PolicyPremium; }
    bool HasError() const;
    AcordCoverage* PolicyCoverages(int Index) const { return FLineBusiness->getCoverage(Index); }
    int PolicyCoverageCount() const { return FLineBusiness->CoverageCount(); }
    AcordCoverage* GetCoverageByCode(const std::string& sCode) const { return FLineBusiness->getCoverageByCode(sCode); }
    const std::string& QuoteLOB() const { return FQuoteLOB; }
    const std::string& CompanyNAIC() const { return FCompanyNAIC; }

protected:
    TRealTimeRate(const std::string& ALOB, const std::string& ANAIC) : FQuoteLOB(ALOB), FCompanyNAIC(ANAIC) {}
    // A login failure the service reported in words turns the status into an
    // authentication error.
    void UpdateMessageSpecificInfo() override;

    std::string FQuoteLOB;
    std::string FCompanyNAIC;
    AcordLineBusiness* FLineBusiness = nullptr;  // registered on the message, which owns it
};

class TAutoRealTimeRate : public TRealTimeRate {
public:
    AcordPersDriver* GetDriverById(const std::string& Id) const { return Line()->GetDriverById(Id); }
    AcordPersVeh* GetVehicleById(const std::string& Id) const { return Line()->GetVehicleById(Id); }
    AcordPersDriver* GetDriverByAgencyId(int64_t AgencyID) const { return Line()->GetDriverByAgencyId(AgencyID); }
    AcordPersVeh* GetVehicleByAgencyId(int64_t AgencyID) const { return Line()->GetVehicleByAgencyId(AgencyID); }
    AcordPersVeh* Vehicles(int Index) const { return Line()->getVehicle(Index); }
    int VehicleCount() const { return Line()->VehicleCount(); }

protected:
    friend class TInsuranceSvcMessage;
    using TRealTimeRate::TRealTimeRate;
    void AddMessageDetailAggregates(AcordInsuranceSvcMsg* AMessage) override;
    void UpdateMessageSpecificInfo() override;
    AcordPersAutoLineBusiness* Line() const { return static_cast<AcordPersAutoLineBusiness*>(FLineBusiness); }
};

class THomeRealTimeRate : public TRealTimeRate {
public:
    AcordDwell* PrimaryDwell() const { return Line()->PrimaryDwelling.get(); }
    AcordDwell* OtherDwells(int Index) const { return Line()->getOtherDwell(Index); }
    int OtherDwellCount() const { return Line()->OtherDwellCount(); }
    AcordWatercraft* Watercrafts(int Index) const { return Line()->getWatercraft(Index); }
    int WatercraftCount() const { return Line()->WatercraftCount(); }
    AcordPropertySchedule* Schedules(int Index) const { return Line()->getSchedulesItem(Index); }
    int SchedulesCount() const { return Line()->SchedulesCount(); }

protected:
    friend class TInsuranceSvcMessage;
    using TRealTimeRate::TRealTimeRate;
    void AddMessageDetailAggregates(AcordInsuranceSvcMsg* AMessage) override;
    AcordHomeLineBusiness* Line() const { return static_cast<AcordHomeLineBusiness*>(FLineBusiness); }
};

class TRealTimeFactory {
public:
    // "HOME" gives a home response, "AUTOP" an auto response (exact codes); any other code
    // raises EAcordError "Unknown LOB Code on TRealTime.AddMessageDetailAggregates".
    static std::unique_ptr<TRealTimeRate> CreateRealTime(const std::string& ALOB, const std::string& ANAIC);
};
