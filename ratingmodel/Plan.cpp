/*
 * Implements the behaviour shared by all rated plans: start-up, premium totals, quote-status
 * changes, key lookups and the real-time rating path. Initialize loads the profile that the
 * derived class creates and rejects unknown rating types. It then resets status and, for a
 * real-time plan, creates the rating response, whose premium, date and transaction title take
 * precedence over the stored values. Validate, Invalidate and DesignateQuoteError each set the
 * status, code and description together.
 */
#include "ratingmodel/Plan.h"

#include "foundation/GenRoutines.h"

int64_t TUserDefinedEndorsements::TotalPremium() const {
    int64_t total = 0;
    for (const auto& e : fEndorsements) total += e.second;
    return total;
}

TPlan::~TPlan() = default;

void TPlan::Initialize(int32_t planID) {
    m_ID = planID;
    FQuoted = false;
    // CreatePlanProfile is the derived class's hook. It dispatches correctly here because Create
    // calls Initialize only after the object is fully built.
    FPlanProf = CreatePlanProfile();
    FPlanProf->FPlanID = planID;
    FPlanProf->Load();
    // The check runs before endorsements, warnings or a response exist, so a rejected plan has
    // none of them.
    if (!IsKnownRatingCalcType(FPlanProf->FRatingCalcType))
        throw EPlanError("The plan \"" + FPlanProf->GetName() + "\" (" + std::to_string(planID) +
                         ") cannot be rated: its rate book gives it the rating type (RTR) " +
                         std::to_string(static_cast<int32_t>(FPlanProf->FRatingCalcType)) +
                         ", which this version of the program does not know; a newer version is needed to rate "
                         "it.");
    FUserEndorsements = std::make_unique<TUserDefinedEndorsements>();
    FQuoteStatus = pqsNotQuoted;
    FQuoteInvalidCode = 0;
    FQuoteInvalidDesc.clear();
    // Refresh is virtual, so a derived plan's override clears its own premiums during start-up.
    Refresh();
    FCompanyQuoteID = "0";
    SubmitAsNewBusiness = false;
    fWarnings = std::make_unique<TQuoteWarnings>();
    // Only a real-time plan gets a response; for other plans FRealTimeRate stays null and the
    // premium, date and name methods use stored values.
    if (FPlanProf->FRatingCalcType == rctRealTime)
        FRealTimeRate = TRealTimeFactory::CreateRealTime(GetAcordLOB(), GetNAIC());
}

int64_t TPlan::GetTotalPremium() const {
    // Example: a response premium of 1000 plus endorsements of 50 gives 1050, and m_lTotalPrem is
    // not consulted.
    if (IsRealTime() && FRealTimeRate) return FRealTimeRate->PolicyPremium() + GetUserDefinedEndorsementTotal();
    return m_lTotalPrem;
}

void TPlan::SetTotalPremiumWithUserAdjustments(int64_t nPrem) {
    // For a real-time plan the argument is replaced by the response's premium, so the stored total
    // becomes the response premium plus endorsements.
    if (IsRealTime() && FRealTimeRate) nPrem = FRealTimeRate->PolicyPremium();
    m_lTotalPrem = nPrem + GetUserDefinedEndorsementTotal();
}

void TPlan::Validate() {
    FQuoteStatus = pqsQuoted;
    FQuoteInvalidCode = 0;
    FQuoteInvalidDesc.clear();
}

void TPlan::Invalidate(int32_t nErrCode, const std::string& sDesc) {
    FQuoteStatus = pqsInvalid;
    FQuoteInvalidCode = nErrCode;
    FQuoteInvalidDesc = sDesc;
    OnInvalidate();
}

void TPlan::OnInvalidate() {
    // Adds the description that Invalidate has just set.
    if (!IsRealTime()) fWarnings->Add(qwtCanJump, FQuoteInvalidDesc, this, 0, 103);
}

void TPlan::DesignateQuoteError(int32_t nErrCode, const std::string& sDesc) {
    FQuoteStatus = pqsQuoteError;
    FQuoteInvalidCode = nErrCode;
    FQuoteInvalidDesc = sDesc;
}

void TPlan::UpdateRealTimeRate(const std::string& sFile) {
    if (!FRealTimeRate) return;
    FRealTimeRate->Update(sFile);
    switch (FRealTimeRate->Status()) {
        case rtsQuoted:
            Validate();
            break;
        case rtsNotQuoted:
            // Set before the checks below. A decline then turns the status into invalid, an error
            // turns it into a quote error, and otherwise it stays not quoted.
            FQuoteStatus = pqsNotQuoted;
            if (FRealTimeRate->IsDeclined())
                Invalidate(-2, FRealTimeRate->DeclinationReason());
            else if (FRealTimeRate->HasError())
                DesignateQuoteError(-2, FRealTimeRate->StatusDesc());
            break;
        default:
            // Any other response status becomes a quote error carrying the response's own
            // description.
            DesignateQuoteError(-2, FRealTimeRate->StatusDesc());
            break;
    }
    // Runs after every branch so that a derived plan can react to the updated response.
    AfterRealTimeUpdate();
}

void TPlan::ActivateRealTimeRateTransaction(int Index) {
    if (!FRealTimeRate) return;
    FRealTimeRate->SetTransactionIndex(Index);
    AfterRealTimeUpdate();
}

void TPlan::AddPlanKey(int32_t nKey, TRateBookType eType) { FKeyList.push_back(TPlanKey{nKey, eType}); }

int32_t TPlan::GetPlanKey(TRateBookType eType) const {
    // The first key added for a type wins; a type with no key falls back to the plan id.
    for (const auto& k : FKeyList)
        if (k.KeyType == eType) return k.Key;
    return m_ID;
}

int32_t TPlan::GetLookupKey(TRateBookType eType) const {
    if (!UseSubKeys) return m_ID;
    int32_t key = GetPlanKey(eType);
    // Example: with UseSubKeys on, m_ID 500, no Quenby key and a homeowners key of 520, the result
    // is 520.
    if ((eType == rtVBQuenby || eType == rtQuenby) && key == m_ID) {
        const int32_t homeKey = GetPlanKey(rtHomeowners);
        if (homeKey > 0) key = homeKey;
    }
    // A key of 0 or below falls back to the plan id.
    return key <= 0 ? m_ID : key;
}

void TPlan::GetUserEndorsementsForACORDExport(std::vector<std::string>* lstOutput, int nCount,
                                              const std::string& sAcordSection, int nACORDInc, int nACORDEndPrem,
                                              int nACORDEndName, int nMax) const {
    for (int i = 0; i < FUserEndorsements->GetCount(); ++i) {
        // Example: with nCount 2 and nACORDInc 10, the first endorsement's lines are numbered 20
        // plus the name offset and 20 plus the premium offset.
        const int base = (nCount + i) * nACORDInc;
        lstOutput->push_back(sAcordSection + std::to_string(base + nACORDEndName) + "," +
                             Trim(FUserEndorsements->Title(i)));
        lstOutput->push_back(sAcordSection + std::to_string(base + nACORDEndPrem) + "," +
                             std::to_string(FUserEndorsements->Premium(i)));
        // The check follows the writes, so the endorsement whose position passes nMax is still
        // written before the loop stops.
        if (nCount + i + 1 > nMax) break;
    }
}

std::string TPlan::NameAndTransactionName() const {
    std::string name = Name();
    // The transaction title is added only when the response holds more than one transaction.
    if (IsRealTime() && FRealTimeRate && FRealTimeRate->TransactionCount() > 1) {
        const std::string title = FRealTimeRate->GetTransactionTitleByIndex(FRealTimeRate->TransactionIndex());
        if (!title.empty()) name += " - " + title;
    }
    return name;
}

std::string TPlan::EffectiveDate() const {
    if (IsRealTime() && FRealTimeRate) {
        const std::string date = FRealTimeRate->RateEffectiveDate();
        return date.empty() ? "Not Provided" : date;
    }
    return FPlanProf->FEffectiveDate;
}

// Only the trimmed text is tested; a nonempty value is stored untrimmed.
void TPlan::SetCompanyQuoteID(const std::string& Value) { FCompanyQuoteID = Trim(Value).empty() ? "0" : Value; }
