#pragma once
// A rated plan of a quote: the result of rating one company's plan — premium, quote status,
// company ids, the user's own endorsements, rating messages and warnings — and, for a plan
// rated by a company's web service, its real-time rating response. TPlan and TPlanProfile
// are bases: each line of business derives the plans that rate and check requirements.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "quotedb/RateBookType.h"
#include "quotedb/Tsstruct.h"
#include "ratingmodel/PlanInfo.h"
#include "ratingmodel/RealTime.h"
#include "ratingmodel/Userends.h"

class EPlanError : public Exception {
public:
    using Exception::Exception;
};

struct TPlanKey {
    int32_t Key = 0;
    TRateBookType KeyType = rtHomeowners;
};

enum TPlanQuoteStatus { pqsQuoted = 0, pqsNotQuoted = 1, pqsInvalid = 2, pqsRTROutOfSync = 3, pqsQuoteError = 4 };

// The stored description of a plan. A line's profile loads and saves itself.
class TPlanProfile {
public:
    TPlanProfile() = default;
    virtual ~TPlanProfile() = default;
    virtual std::string GetName() const { return FName; }
    virtual void Load() = 0;
    virtual void LoadCurrent() = 0;
    virtual void Save() = 0;
    virtual void Clear() = 0;
    virtual bool FieldExists(const std::string&) const { return false; }

    int32_t FCompanyID = 0;
    int32_t FPlanID = -1;
    bool FActive = true;
    int32_t FErrorCode = 0;
    std::string FName, FEffectiveDate, FVersion, FReleaseDate, FInfoDesc, FNAIC, FCompanyProductCode,
        FRatingEngineProductCode;
    int32_t FCalculationCode = 0;
    bool FMeridalSubmission = false;
    TRatingCalcType FRatingCalcType = rctManufactured;
    std::string FCompanyXmlVersion;
};

class TPlan {
public:
    // Builds a plan of class T and runs its start-up with the most derived hooks in place.
    template <class T, class... Args>
    static std::unique_ptr<T> Create(int32_t PlanID, Args&&... args) {
        std::unique_ptr<T> plan(new T(std::forward<Args>(args)...));
        plan->Initialize(PlanID);
        return plan;
    }
    virtual ~TPlan();
    TPlan(const TPlan&) = delete;
    TPlan& operator=(const TPlan&) = delete;

    // ---- the rating operations of a line's plan
    virtual void Quote() = 0;
    virtual std::string GetRequirementDescription(int nReq) = 0;
    virtual std::string GetInvalidReason() = 0;
    virtual void Refresh() { m_lTotalPrem = 0; }
    virtual void ResetPremiums() { m_lTotalPrem = 0; }

    // ---- premium
    // A real-time plan's premium is the response's policy premium plus the user's
    // endorsements.
    int64_t GetTotalPremium() const;
    int64_t TotalPremium() const { return GetTotalPremium(); }
    void SetTotalPremiumWithUserAdjustments(int64_t nPrem);

    // ---- status
    void Validate();
    void Invalidate(int32_t nErrCode, const std::string& sDesc);
    void DesignateQuoteError(int32_t nErrCode, const std::string& sDesc);
    void DesignateRTROutOfSync() { FQuoteStatus = pqsRTROutOfSync; }
    TPlanQuoteStatus QuoteStatus() const { return FQuoteStatus; }
    int32_t ValidErrorCode() const { return FQuoteInvalidCode; }
    const std::string& QuoteInvalidDesc() const { return FQuoteInvalidDesc; }
    bool IsValid() const { return FQuoteStatus != pqsInvalid && FQuoteStatus != pqsQuoteError; }
    bool IsSubmittable() const { return FQuoteStatus == pqsQuoted; }
    bool IsRealTimeRateOutOfSync() const { return FQuoteStatus == pqsRTROutOfSync; }
    bool IsNotQuoted() const { return FQuoteStatus == pqsNotQuoted; }
    bool IsManufactured() const { return FPlanProf->FRatingCalcType == rctManufactured; }
    bool IsRealTime() const { return FPlanProf->FRatingCalcType == rctRealTime; }
    bool IsHybridRealTime() const { return FPlanProf->FRatingCalcType == rctHybridRealTime; }
    bool HasRealTimeMessage() const { return FRealTimeRate && FRealTimeRate->HasMessage(); }

    // ---- real-time rating
    void PreProcessRealTimeQuote() { BeforeRealTimeQuote(); }
    // Takes in a response file and sets the status from it; the response's read errors pass
    // out and leave the status as it was.
    void UpdateRealTimeRate(const std::string& sFile);
    void ActivateRealTimeRateTransaction(int Index);
    TRealTimeRate* RealTimeRate() const { return FRealTimeRate.get(); }

    // ---- keys
    void AddPlanKey(int32_t nKey, TRateBookType eType);
    virtual int32_t GetPlanKey(TRateBookType eType) const;
    virtual int32_t GetLookupKey(TRateBookType eType) const;

    // ---- user endorsements and messages
    bool HasUserDefinedEndorsements() const { return FUserEndorsements->GetCount() > 0; }
    int64_t GetUserDefinedEndorsementTotal() const { return FUserEndorsements->TotalPremium(); }
    TUserDefinedEndorsements* UserEndorsements() const { return FUserEndorsements.get(); }
    // Two lines per endorsement, its name and its premium, numbered from nCount; stops after
    // the endorsement that reaches past nMax.
    void GetUserEndorsementsForACORDExport(std::vector<std::string>* lstOutput, int nCount,
                                           const std::string& sAcordSection, int nACORDInc, int nACORDEndPrem,
                                           int nACORDEndName, int nMax) const;
    bool HasRatingMessages() const { return !FRatingMessages.empty(); }
    std::vector<std::string>& RatingMessages() { return FRatingMessages; }
    TQuoteWarnings* Warnings() const { return fWarnings.get(); }
    void SetCreditReportInfo(const std::string& Data) { ApplyCreditReportInfo(Data); }

    // ---- identity
    int32_t PlanID() const { return m_ID; }
    TPlanProfile* PlanProfile() const { return FPlanProf.get(); }
    int32_t CompanyID() const { return FPlanProf->FCompanyID; }
    std::string Name() const { return FPlanProf->GetName(); }
    std::string NameAndTransactionName() const;
    std::string EffectiveDate() const;
    const std::string& Version() const { return FPlanProf->FVersion; }
    const std::string& ReleaseDate() const { return FPlanProf->FReleaseDate; }
    const std::string& InformationDescription() const { return FPlanProf->FInfoDesc; }
    const std::string& CompanyQuoteID() const { return FCompanyQuoteID; }
    // A value that trims to empty is kept as "0".
    void SetCompanyQuoteID(const std::string& Value);
    std::string CompanyPolicyID;
    std::string AgencyCode;
    bool SubmitAsNewBusiness = false;
    int OutputTextType = 0;
    bool UseSubKeys = false;
    bool UseTransferNotes = false;

    // ---- company and rating facts a line's plan may override
    virtual std::string GetRatingTier() const { return ""; }
    virtual std::string GetCompanyName() const { return ""; }
    virtual std::string GetAcordLOB() const { return "XXGEN"; }
    virtual std::string GetNAIC() const { return FPlanProf->FNAIC; }
    virtual std::string GetAgencyCode() const { return AgencyCode; }
    virtual std::string GetAgencyProducerSubCode() const { return ""; }
    virtual std::string GetGroupDiscountCode() const { return ""; }
    virtual int GetNumberLatePayments() const { return 0; }
    virtual int GetNumberCancelReinstatements() const { return 0; }
    virtual bool GetIsPriorCarrierSame() const { return false; }
    virtual bool GetIsRenewal() const { return false; }
    virtual double GetOriginalInceptionDate() const { return 0; }
    virtual bool GetHasOtherPolicy() const { return false; }
    virtual std::string GetCompanyProductCode() const { return FPlanProf->FCompanyProductCode; }
    virtual bool GetMeridalSubmission() const { return false; }
    virtual std::string GetCompanyXmlVersion() const { return "1"; }
    virtual std::string GetCarrierLabel() const { return ""; }
    virtual std::string GetRatingFlow() const { return ""; }

protected:
    TPlan() = default;
    // The start-up of a new plan (its profile loaded, status not quoted, the real-time
    // response for a real-time plan). A plan of a rating type this program does not know
    // cannot be rated: EPlanError names it.
    virtual void Initialize(int32_t planID);
    virtual std::unique_ptr<TPlanProfile> CreatePlanProfile() = 0;
    virtual void ApplyCreditReportInfo(const std::string&) {}
    virtual void BeforeRealTimeQuote() {}
    virtual void AfterRealTimeUpdate() {}
    // A plan rated here gets a warning the user can jump to; a real-time plan's reasons
    // come with its response.
    virtual void OnInvalidate();

    TPlanQuoteStatus FQuoteStatus = pqsNotQuoted;
    int32_t FQuoteInvalidCode = 0;
    std::string FQuoteInvalidDesc;
    std::string FCompanyQuoteID = "0";
    int32_t m_ID = 0;
    int64_t m_lTotalPrem = 0;
    bool FQuoted = false;
    std::vector<TPlanKey> FKeyList;
    std::vector<std::string> FRatingMessages;
    std::unique_ptr<TPlanProfile> FPlanProf;
    std::unique_ptr<TUserDefinedEndorsements> FUserEndorsements;
    std::unique_ptr<TQuoteWarnings> fWarnings;
    std::unique_ptr<TRealTimeRate> FRealTimeRate;
};
