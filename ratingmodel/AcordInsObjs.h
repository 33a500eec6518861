/*
 * Each class derives from AcordInsSvcMsgAggregate, takes the message in its constructor and hands
 * it to every item it creates. Owned items live either in TAcordList members or in unique_ptr
 * members, and the Count and get accessors index into those lists. The policy and the lines of
 * business add a parameterless Read that finds their element through the message, while the other
 * objects are read from a node their parent supplies. The policy's accessors forward to its quote
 * info, so they reflect the last Read.
 */
#pragma once
// The aggregates of an insurance service response: the policy with its quote information and
// identifiers, coverages with their limits, deductibles and options, and the lines of
// business (personal auto with drivers and vehicles; home with dwellings, watercraft and
// scheduled property). Each reads itself from its element; clearing resets texts to empty,
// numbers to 0 (driver points to -1) and frees the items it owns.
#include <memory>
#include <string>

#include "ratingmodel/AcordMessageFramework.h"

class AcordLimit : public AcordInsSvcMsgAggregate {
public:
    explicit AcordLimit(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    void Assign(const AcordLimit& Source);

    // Value is the formatted number text; AppliesToCode the code from the element named below.
    std::string Value, AppliesToCode;

protected:
    // Name of the element Read takes AppliesToCode from; AcordDeductible replaces it in its
    // constructor.
    std::string FAppliesToCodeElementName = "LimitAppliesToCd";
};

// A limit read with DeductibleAppliesToCd; it adds no fields and copies through
// AcordLimit::Assign.
class AcordDeductible : public AcordLimit {
public:
    explicit AcordDeductible(IAcordInsuranceSvcMsg* Msg) : AcordLimit(Msg) {
        FAppliesToCodeElementName = "DeductibleAppliesToCd";
    }
};

class AcordOption : public AcordInsSvcMsgAggregate {
public:
    explicit AcordOption(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    void Assign(const AcordOption& Source);

    std::string TypeCode, OptionCode, DescCode, ValueDesc;
    // 0 when the option had no numeric value.
    double OptionValue = 0;
};

class AcordCoverage : public AcordInsSvcMsgAggregate {
public:
    explicit AcordCoverage(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    // Copies every field and a copy of each limit, deductible and option, bound to this
    // coverage's message.
    void Assign(const AcordCoverage& Source);

    int LimitCount() const { return Limits.Count(); }
    int DeductibleCount() const { return Deductibles.Count(); }
    int OptionCount() const { return Options.Count(); }
    AcordLimit* getLimit(int Index) const { return Limits.Get(Index); }
    AcordDeductible* getDeductibleObj(int Index) const { return Deductibles.Get(Index); }
    AcordOption* getOption(int Index) const { return Options.Get(Index); }

    // The premium when there is one; else the factor less 1 for a factor, else the rate.
    double RateValue() const;
    // True when there is no premium but a nonzero rate, whether or not IsFactor is set.
    bool IsPercentFactor() const { return Premium == 0 && RateFactor != 0; }
    // False only when premium and rate are both 0, as for a coverage whose value was only text in
    // PremiumDesc.
    bool HasPremiumOrRate() const { return Premium != 0 || RateFactor != 0; }
    std::string Limit1() const;
    std::string Limit2() const;
    std::string Deductible() const;
    bool OptionCodeApplies(const std::string& OptionType, const std::string& OptionCodeText) const;
    double getOptionValue(const std::string& OptionType) const;

    std::string CoverageCode;
    // Read through the same rounding as amounts, so it holds a whole number.
    int64_t IterationNumber = 0;
    std::string CoverageDesc;
    // Whole currency amount after rounding; 0 means none to RateValue and the two tests above.
    int64_t Premium = 0;
    // Text of a matching credit or surcharge whose value was not a number.
    std::string PremiumDesc;
    double RateFactor = 0;
    // Set by a numeric Rate, then overridden by a matching credit or surcharge; RateValue
    // subtracts 1 only when it is set.
    bool IsFactor = false;
    TAcordList<AcordLimit> Limits;
    TAcordList<AcordDeductible> Deductibles;
    TAcordList<AcordOption> Options;
};

class AcordOtherIdentifier : public AcordInsSvcMsgAggregate {
public:
    explicit AcordOtherIdentifier(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    // OtherIdTypeCode is compared exactly by getOtherIdByTypeCode.
    std::string OtherIdTypeCode, OtherId;
};

class AcordItemIdInfo : public AcordInsSvcMsgAggregate {
public:
    explicit AcordItemIdInfo(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    // The first identifier with exactly that type code; null when none.
    AcordOtherIdentifier* getOtherIdByTypeCode(const std::string& TypeCode) const;
    AcordOtherIdentifier* getOtherId(int Index) const { return OtherIds.Get(Index); }
    int OtherIdCount() const { return OtherIds.Count(); }

    // Copied into QuoteInfo's AgencyId, InsurerId and QuoteId after reading.
    std::string AgencyId, InsurerId, SystemId;
    TAcordList<AcordOtherIdentifier> OtherIds;
};

class AcordQuoteInfo : public AcordInsSvcMsgAggregate {
public:
    explicit AcordQuoteInfo(IAcordInsuranceSvcMsg* Msg);
    void Clear() override;
    void Read(pugi::xml_node oNode) override;

    std::string CompanyQuoteId;
    bool IsDeclined = false;
    // QuoteId holds SystemId; MessagesIndicatorId is an identifier's id attribute, empty unless a
    // Messages identifier says Notification.
    std::string DeclinationReason, Description, AgencyId, InsurerId, QuoteId, MessagesIndicatorId;
    // Made in the constructor and reused by Clear and Read.
    std::unique_ptr<AcordItemIdInfo> ItemIdInfo;
};

// The policy of the selected transaction; registered by the message itself as its first
// aggregate.
class AcordPCPolicy : public AcordInsSvcMsgAggregate {
public:
    explicit AcordPCPolicy(IAcordInsuranceSvcMsg* Msg);
    void Clear() override;
    // Only clears; the parameterless Read loads the policy.
    void Read(pugi::xml_node oNode) override;
    void Read() override;

    const std::string& CompanyQuoteID() const { return QuoteInfo->CompanyQuoteId; }
    // The company policy id is the insurer id from the quote's item id info.
    const std::string& CompanyPolicyID() const { return QuoteInfo->InsurerId; }
    const std::string& QuoteID() const { return QuoteInfo->QuoteId; }
    bool IsDeclined() const { return QuoteInfo->IsDeclined; }
    const std::string& DeclinationReason() const { return QuoteInfo->DeclinationReason; }
    const std::string& Description() const { return QuoteInfo->Description; }
    const std::string& MessagesIndicatorId() const { return QuoteInfo->MessagesIndicatorId; }

    std::string PolicyNumber, BroadLOBCode, CompanyProductCode, LOB, LOBSubCode, NAIC, ControllingStateCode,
        EffectiveDate, ExpirationDate, RateEffectiveDate, PolicyStatus;
    int64_t PolicyPremium = 0;
    // Made in the constructor; every forwarding accessor above dereferences it.
    std::unique_ptr<AcordQuoteInfo> QuoteInfo;
};

class AcordLineBusiness : public AcordInsSvcMsgAggregate {
public:
    explicit AcordLineBusiness(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    AcordCoverage* getCoverage(int Index) const { return Coverages.Get(Index); }
    int CoverageCount() const { return Coverages.Count(); }
    // The first coverage whose code equals sCode ignoring case; null when none.
    AcordCoverage* getCoverageByCode(const std::string& sCode) const;

    // Filled by the derived lines; for home it pools the coverages of all dwellings.
    TAcordList<AcordCoverage> Coverages;

protected:
    // The line element: the named child of the policy element's parent (the transaction).
    pugi::xml_node LineNode(const char* Name) const;
};

class AcordPersDriver : public AcordInsSvcMsgAggregate {
public:
    explicit AcordPersDriver(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    int64_t AgencyId = 0;
    // -1 when neither an active license nor an SDIP accident record gave whole-number points.
    int64_t SDIP = -1;
};

class AcordPersVeh : public AcordInsSvcMsgAggregate {
public:
    explicit AcordPersVeh(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    AcordCoverage* GetCoverageByCode(const std::string& ACode) const;
    AcordCoverage* getCoverage(int Index) const { return Coverages.Get(Index); }
    int CoverageCount() const { return Coverages.Count(); }

    std::string LocationRefAttribute, RatedDriverRefAttribute, RegisteredOwnerRefAttribute, EstimatedAnnualMiles,
        RateClassCode, TerritoryCode, VIN, Symbol, Symbol_Comp, Symbol_Coll, BIPDSymbol, MedPayPIPLiabilitySymbol;
    int64_t AgencyId = 0;
    int64_t Premium = 0;
    // -1 unless an SDIP coverage has an Opt1 option with a whole-number code.
    int64_t RatedSDIP = -1;
    // The vehicle's own coverages, kept apart from the line-level list.
    TAcordList<AcordCoverage> Coverages;
};

class AcordPersAutoLineBusiness : public AcordLineBusiness {
public:
    explicit AcordPersAutoLineBusiness(IAcordInsuranceSvcMsg* Msg) : AcordLineBusiness(Msg) {}
    void Clear() override;
    // Only clears; the parameterless Read loads coverages, drivers and vehicles from the line
    // element.
    void Read(pugi::xml_node oNode) override;
    void Read() override;

    AcordPersDriver* GetDriverById(const std::string& Id) const;
    AcordPersVeh* GetVehicleById(const std::string& Id) const;
    AcordPersDriver* GetDriverByAgencyId(int64_t AgencyID) const;
    AcordPersVeh* GetVehicleByAgencyId(int64_t AgencyID) const;
    // Appends a coverage, which the line owns from then on; null is ignored.
    void AddCoverage(std::unique_ptr<AcordCoverage> ACoverage);
    AcordPersDriver* getDriver(int Index) const { return Drivers.Get(Index); }
    AcordPersVeh* getVehicle(int Index) const { return Vehicles.Get(Index); }
    int DriverCount() const { return Drivers.Count(); }
    int VehicleCount() const { return Vehicles.Count(); }

    TAcordList<AcordPersDriver> Drivers;
    TAcordList<AcordPersVeh> Vehicles;
};

class AcordBuildingProtection : public AcordInsSvcMsgAggregate {
public:
    explicit AcordBuildingProtection(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    // protectionClass is 0 for codes FireProtectionClassFromCode does not match.
    int64_t protectionClass = 0, distanceToStation = 0, distanceToHydrant = 0;
};

// The protection class of a fire protection code: a whole number is itself; "nX" is 10n + 2,
// "nY" 10n + 3 (n from 1 to 8), "8B" 19, "10W" 20; anything else 0.
int64_t FireProtectionClassFromCode(const std::string& Code);

class AcordDwell : public AcordInsSvcMsgAggregate {
public:
    explicit AcordDwell(IAcordInsuranceSvcMsg* Msg);
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    int64_t PremiumGroup = 0, Territory = 0, NumberUnits = 0;
    std::string ConstructionCode, ConstrunctionYear;
    // Made in the constructor and read from the dwelling's own node.
    std::unique_ptr<AcordBuildingProtection> ProtectionClass;
};

class AcordWatercraft : public AcordInsSvcMsgAggregate {
public:
    explicit AcordWatercraft(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    std::string WaterUnitTypeCd, PropulsionTypeCd, CoverageCd, OptionCd;
    int64_t Length = 0, HorsePower = 0, LimitAmt = 0, CostAmt = 0, TermAmt = 0;
};

class AcordPropertySchedule : public AcordInsSvcMsgAggregate {
public:
    explicit AcordPropertySchedule(IAcordInsuranceSvcMsg* Msg) : AcordInsSvcMsgAggregate(Msg) {}
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    bool IsSummaryInd = false, InVault = false;
    int64_t ItemValueAmt = 0, Limit = 0, TermAmt = 0;
    std::string PropertyClassCd, CoverageCd, OptionCd;
};

class AcordHomeLineBusiness : public AcordLineBusiness {
public:
    explicit AcordHomeLineBusiness(IAcordInsuranceSvcMsg* Msg) : AcordLineBusiness(Msg) {}
    void Clear() override;
    // Only clears; the parameterless Read loads the line.
    void Read(pugi::xml_node oNode) override;
    void Read() override;

    AcordDwell* getOtherDwell(int Index) const { return OtherDwellings.Get(Index); }
    int OtherDwellCount() const { return OtherDwellings.Count(); }
    AcordWatercraft* getWatercraft(int Index) const { return Watercrafts.Get(Index); }
    int WatercraftCount() const { return Watercrafts.Count(); }
    AcordPropertySchedule* getSchedulesItem(int Index) const { return Schedules.Get(Index); }
    int SchedulesCount() const { return Schedules.Count(); }

    // Null until the first Clear or Read; each Clear replaces it with a new empty dwelling.
    std::unique_ptr<AcordDwell> PrimaryDwelling;
    // The Dwell elements after the first, in element order.
    TAcordList<AcordDwell> OtherDwellings;
    TAcordList<AcordWatercraft> Watercrafts;
    TAcordList<AcordPropertySchedule> Schedules;
};
