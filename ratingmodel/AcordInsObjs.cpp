/*
 * Reads the aggregates of an insurance service message from its XML with pugixml and answers
 * lookups over what was read. Every Read starts with Clear, so reading twice never appends to old
 * items, and a null node leaves the object cleared. Lists are filled through ReadItems, which
 * makes each item with CreateAggregate bound to the same message and keeps element order. The
 * policy and both lines of business load through the parameterless Read, which finds the policy
 * element through the message; their node-taking Read only clears. Nested objects such as quote
 * info, item ids and dwellings are read by their parent's Read.
 */
#include "ratingmodel/AcordInsObjs.h"

#include "foundation/GenRoutines.h"
#include "foundation/HelperRoutines.h"

using acord::Attr;
using acord::Child;
using acord::Children;
using acord::Field;

namespace {

// Fills List with one new item per element, each read from its element.
template <class T>
void ReadItems(IAcordInsuranceSvcMsg* Msg, const std::vector<pugi::xml_node>& Nodes, TAcordList<T>& List) {
    // Items are appended in element order, and each is added to the list before it reads its
    // element.
    for (pugi::xml_node n : Nodes) List.Add(CreateAggregate<T>(Msg))->Read(n);
}

}  // namespace

// ---------------------------------------------------------------- limits, deductibles, options

void AcordLimit::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    Value.clear();
    AppliesToCode.clear();
}

void AcordLimit::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    Value = AcordFormattedNumberType::Read(oNode);
    // The element name comes from a field that AcordDeductible sets to its own, so this one Read
    // serves both limits and deductibles.
    AppliesToCode = Field(oNode, FAppliesToCodeElementName);
}

// Copies the id and both values but not the element name, so the target keeps the name its own
// constructor set.
void AcordLimit::Assign(const AcordLimit& Source) {
    FIdAttribute = Source.FIdAttribute;
    Value = Source.Value;
    AppliesToCode = Source.AppliesToCode;
}

void AcordOption::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    TypeCode.clear(), OptionCode.clear(), DescCode.clear(), ValueDesc.clear();
    OptionValue = 0;
}

void AcordOption::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    TypeCode = Field(oNode, "OptionTypeCd");
    OptionCode = Field(oNode, "OptionCd");
    DescCode = Field(oNode, "OptionDescCd");
    ValueDesc = Field(oNode, "OptionValueDesc");
    const std::string v = Field(oNode, "OptionValue");
    // OptionValue stays 0 when the text is not numeric, so 0 looks the same as a missing or
    // textual value.
    if (IsNumericString(v)) OptionValue = acord::ToFloat(v);
}

void AcordOption::Assign(const AcordOption& Source) {
    FIdAttribute = Source.FIdAttribute;
    TypeCode = Source.TypeCode;
    OptionCode = Source.OptionCode;
    DescCode = Source.DescCode;
    ValueDesc = Source.ValueDesc;
    OptionValue = Source.OptionValue;
}

// ---------------------------------------------------------------- coverage

void AcordCoverage::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    CoverageCode.clear();
    IterationNumber = 0;
    CoverageDesc.clear();
    Premium = 0;
    PremiumDesc.clear();
    RateFactor = 0;
    IsFactor = false;
    Limits.Clear();
    Deductibles.Clear();
    Options.Clear();
}

void AcordCoverage::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    CoverageCode = Field(oNode, "CoverageCd");
    CoverageDesc = Field(oNode, "CoverageDesc");
    // Premium and IterationNumber are both read as rounded amounts, so each holds a whole number.
    Premium = acord::RoundedAmount(oNode, "CurrentTermAmt/Amt");
    IterationNumber = acord::RoundedAmount(oNode, "IterationNumber");
    const std::string rate = Field(oNode, "Rate");
    // A numeric Rate makes the coverage a factor at first; a matching credit or surcharge below
    // resets IsFactor and may replace RateFactor.
    if (IsNumericString(rate)) {
        RateFactor = acord::ToFloat(rate);
        IsFactor = true;
    }
    ReadItems(FMessage, Children(oNode, "Limit"), Limits);
    ReadItems(FMessage, Children(oNode, "Deductible"), Deductibles);
    ReadItems(FMessage, Children(oNode, "Option"), Options);

    // The credit or surcharge that speaks for this coverage: the first with no code, this
    // coverage's code, or the motor vehicle report fee code.
    for (pugi::xml_node cs : Children(oNode, "CreditOrSurcharge")) {
        // An empty code matches any coverage, and codes compare ignoring case; other codes are
        // skipped, and only the first match is used before the loop stops.
        const std::string code = Field(cs, "CreditSurchargeCd");
        if (!code.empty() && !SameText(code, CoverageCode) && !SameText(code, "MVRFCode")) continue;
        // IsFactor is cleared even when the value turns out to be text, so a Rate found above
        // stops counting as a factor though RateFactor keeps its number.
        IsFactor = false;
        pugi::xml_node value = Child(cs, "NumericValue");
        const std::string v = AcordFormattedNumberType::Read(value);
        // Non-numeric text, or a value marked as text, goes to PremiumDesc; otherwise the number
        // replaces RateFactor and its own marking decides IsFactor. Example: Rate 1.1 plus a
        // matching surcharge whose value is text leaves RateFactor 1.1 with IsFactor false.
        if (!IsNumericString(v) || AcordFormattedNumberType::IsText(value)) {
            PremiumDesc = v;
        } else {
            RateFactor = acord::ToFloat(v);
            IsFactor = AcordFormattedNumberType::IsFactor(value);
        }
        break;
    }
}

void AcordCoverage::Assign(const AcordCoverage& Source) {
    // Clearing first empties the three lists, so the copies replace the items already held instead
    // of adding to them.
    Clear();
    FIdAttribute = Source.FIdAttribute;
    CoverageCode = Source.CoverageCode;
    IterationNumber = Source.IterationNumber;
    CoverageDesc = Source.CoverageDesc;
    Premium = Source.Premium;
    PremiumDesc = Source.PremiumDesc;
    RateFactor = Source.RateFactor;
    IsFactor = Source.IsFactor;
    // Each copy is a new item made for this coverage's message, not the source's, and owned by
    // this list.
    for (const auto& l : Source.Limits) Limits.Add(CreateAggregate<AcordLimit>(FMessage))->Assign(*l);
    for (const auto& d : Source.Deductibles) Deductibles.Add(CreateAggregate<AcordDeductible>(FMessage))->Assign(*d);
    for (const auto& o : Source.Options) Options.Add(CreateAggregate<AcordOption>(FMessage))->Assign(*o);
}

double AcordCoverage::RateValue() const {
    // Premium 250 gives 250; Premium 0 with factor 1.15 gives 0.15; Premium 0 with a plain rate
    // 0.08 gives 0.08. A premium of 0 counts as none.
    if (Premium != 0) return static_cast<double>(Premium);
    return IsFactor ? RateFactor - 1 : RateFactor;
}

std::string AcordCoverage::Limit1() const {
    // A single limit is returned whatever its AppliesToCode; with several, the first whose code is
    // PerPerson or PerDay wins, and none gives empty text.
    if (Limits.Count() == 1) return Limits.Get(0)->Value;
    for (const auto& l : Limits)
        if (l->AppliesToCode == "PerPerson" || l->AppliesToCode == "PerDay") return l->Value;
    return "";
}

std::string AcordCoverage::Limit2() const {
    // Fewer than two limits give empty text even when the only one is PerAcc, so a lone limit is
    // reported only by Limit1.
    if (Limits.Count() < 2) return "";
    for (const auto& l : Limits)
        if (l->AppliesToCode == "PerAcc" || l->AppliesToCode == "TotalCov") return l->Value;
    return "";
}

std::string AcordCoverage::Deductible() const {
    // Only a coverage with exactly one deductible reports it; none or several give empty text.
    return Deductibles.Count() == 1 ? Deductibles.Get(0)->Value : std::string();
}

bool AcordCoverage::OptionCodeApplies(const std::string& OptionType, const std::string& OptionCodeText) const {
    for (const auto& o : Options)
        if (SameText(o->TypeCode, OptionType) && SameText(o->OptionCode, OptionCodeText)) return true;
    return false;
}

double AcordCoverage::getOptionValue(const std::string& OptionType) const {
    for (const auto& o : Options)
        if (SameText(o->TypeCode, OptionType)) return o->OptionValue;
    return 0;
}

// ---------------------------------------------------------------- identifiers and quote info

void AcordOtherIdentifier::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    OtherIdTypeCode.clear();
    OtherId.clear();
}

void AcordOtherIdentifier::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    // Unlike limits and options, the identifier takes its id attribute from its element; QuoteInfo
    // later uses that id as MessagesIndicatorId.
    FIdAttribute = Attr(oNode, "id");
    OtherIdTypeCode = Field(oNode, "OtherIdTypeCd");
    OtherId = Field(oNode, "OtherId");
}

void AcordItemIdInfo::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    AgencyId.clear(), InsurerId.clear(), SystemId.clear();
    OtherIds.Clear();
}

void AcordItemIdInfo::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    AgencyId = Field(oNode, "AgencyId");
    InsurerId = Field(oNode, "InsurerId");
    SystemId = Field(oNode, "SystemId");
    ReadItems(FMessage, Children(oNode, "OtherIdentifier"), OtherIds);
}

AcordOtherIdentifier* AcordItemIdInfo::getOtherIdByTypeCode(const std::string& TypeCode) const {
    for (const auto& o : OtherIds)
        if (o->OtherIdTypeCode == TypeCode) return o.get();
    return nullptr;
}

// ItemIdInfo is made once here; Clear and Read reuse it rather than replace it.
AcordQuoteInfo::AcordQuoteInfo(IAcordInsuranceSvcMsg* Msg)
    : AcordInsSvcMsgAggregate(Msg), ItemIdInfo(CreateAggregate<AcordItemIdInfo>(Msg)) {}

void AcordQuoteInfo::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    CompanyQuoteId.clear();
    IsDeclined = false;
    DeclinationReason.clear(), Description.clear(), AgencyId.clear(), InsurerId.clear(), QuoteId.clear();
    MessagesIndicatorId.clear();
    ItemIdInfo->Clear();
}

void AcordQuoteInfo::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    CompanyQuoteId = Field(oNode, "CompanysQuoteNumber");
    // Only the exact text 1 marks a decline; any other text, such as true, counts as not declined.
    IsDeclined = Field(oNode, "QuoteDeclinedInd") == "1";
    DeclinationReason = Field(oNode, "QuoteDeclinationReason");
    Description = Field(oNode, "Description");
    // With no ItemIdInfo child the info stays cleared, so the three ids copied below come out
    // empty.
    if (pugi::xml_node item = Child(oNode, "ItemIdInfo")) ItemIdInfo->Read(item);
    AgencyId = ItemIdInfo->AgencyId;
    InsurerId = ItemIdInfo->InsurerId;
    QuoteId = ItemIdInfo->SystemId;
    // Only the first identifier of type Messages is checked; its own id attribute, not its
    // OtherId, becomes MessagesIndicatorId, and only when the OtherId is exactly Notification.
    if (AcordOtherIdentifier* o = ItemIdInfo->getOtherIdByTypeCode("Messages"))
        if (o->OtherId == "Notification") MessagesIndicatorId = o->IdAttribute();
}

// ---------------------------------------------------------------- policy

AcordPCPolicy::AcordPCPolicy(IAcordInsuranceSvcMsg* Msg)
    : AcordInsSvcMsgAggregate(Msg), QuoteInfo(CreateAggregate<AcordQuoteInfo>(Msg)) {}

void AcordPCPolicy::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    // Pointers let one loop clear all eleven text fields; a new text field has to be listed here
    // as well as read below.
    for (std::string* s : {&PolicyNumber, &BroadLOBCode, &CompanyProductCode, &LOB, &LOBSubCode, &NAIC,
                           &ControllingStateCode, &EffectiveDate, &ExpirationDate, &RateEffectiveDate, &PolicyStatus})
        s->clear();
    PolicyPremium = 0;
    QuoteInfo->Clear();
}

// The node argument is ignored: the policy always locates its element through the message, so this
// overload only clears.
void AcordPCPolicy::Read(pugi::xml_node) { Clear(); }

void AcordPCPolicy::Read() {
    Clear();
    // With no message or no policy element, every field stays cleared.
    pugi::xml_node p = FMessage ? FMessage->PCPolicyNode() : pugi::xml_node();
    if (!p) return;
    PolicyNumber = Field(p, "PolicyNumber");
    BroadLOBCode = Field(p, "BroadLOBCd");
    CompanyProductCode = Field(p, "CompanyProductCd");
    LOB = Field(p, "LOBCd");
    LOBSubCode = Field(p, "LOBSubCd");
    NAIC = Field(p, "NAICCd");
    ControllingStateCode = Field(p, "ControllingStateProvCd");
    // Dates are stored as display text, not as parsed values.
    EffectiveDate = acord::DisplayDate(p, "ContractTerm/EffectiveDt");
    ExpirationDate = acord::DisplayDate(p, "ContractTerm/ExpirationDt");
    RateEffectiveDate = acord::DisplayDate(p, "RateEffectiveDt");
    PolicyPremium = acord::RoundedAmount(p, "CurrentTermAmt/Amt");
    PolicyStatus = Field(p, "PolicyStatusCd");
    // QuoteInfo is read only when the policy has that child; otherwise the forwarding accessors
    // return its cleared values.
    if (pugi::xml_node q = Child(p, "QuoteInfo")) QuoteInfo->Read(q);
}

// ---------------------------------------------------------------- lines of business

void AcordLineBusiness::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    Coverages.Clear();
}

AcordCoverage* AcordLineBusiness::getCoverageByCode(const std::string& sCode) const {
    for (const auto& c : Coverages)
        if (SameText(c->CoverageCode, sCode)) return c.get();
    return nullptr;
}

pugi::xml_node AcordLineBusiness::LineNode(const char* Name) const {
    pugi::xml_node policy = FMessage ? FMessage->PCPolicyNode() : pugi::xml_node();
    if (!policy) return {};
    // Line elements are siblings of the policy element, reached through its parent, so a line
    // cannot be read without a policy element.
    return Child(policy.parent(), Name);
}

void AcordPersDriver::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    AgencyId = 0;
    // -1 marks that no points were found, keeping 0 free as a real count.
    SDIP = -1;
}

void AcordPersDriver::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    FIdAttribute = Attr(oNode, "id");
    AgencyId = acord::IntegerWhenNumeric(oNode, "ItemIdInfo/AgencyId", 0);

    // The points of the active license; failing that, the surcharge points the policy
    // records against this driver.
    for (pugi::xml_node lic : Children(Child(oNode, "DriverInfo"), "License")) {
        // Only the first active license decides: if its points text is not a whole number, SDIP
        // stays -1 and later licenses are not tried.
        if (!SameText(Field(lic, "LicenseStatusCd"), "Active")) continue;
        const std::string pts = Field(lic, "TotalNumLicensePoints");
        if (IsIntegerText(pts)) SDIP = acord::ToInteger(pts);
        break;
    }
    pugi::xml_node policy = FMessage ? FMessage->PCPolicyNode() : pugi::xml_node();
    // The fallback runs only when no active license gave points. Example: a driver with id D1
    // takes NumSurchargePoints 3 from the first AccidentViolation whose DriverRef is D1 and code
    // is SDIP, giving SDIP 3.
    if (SDIP == -1 && policy) {
        for (pugi::xml_node av : Children(policy, "AccidentViolation")) {
            // The reference and the code compare exactly, case included.
            if (Attr(av, "DriverRef") != FIdAttribute || Field(av, "AccidentViolationCd") != "SDIP") continue;
            const std::string pts = Field(av, "NumSurchargePoints");
            if (IsIntegerText(pts)) SDIP = acord::ToInteger(pts);
            break;
        }
    }
}

void AcordPersVeh::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    // All twelve text fields are cleared in one loop; a new one must be listed here too.
    for (std::string* s : {&LocationRefAttribute, &RatedDriverRefAttribute, &RegisteredOwnerRefAttribute,
                           &EstimatedAnnualMiles, &RateClassCode, &TerritoryCode, &VIN, &Symbol, &Symbol_Comp,
                           &Symbol_Coll, &BIPDSymbol, &MedPayPIPLiabilitySymbol})
        s->clear();
    AgencyId = 0;
    Premium = 0;
    RatedSDIP = -1;
    Coverages.Clear();
}

void AcordPersVeh::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    FIdAttribute = Attr(oNode, "id");
    LocationRefAttribute = Attr(oNode, "LocationRef");
    RatedDriverRefAttribute = Attr(oNode, "RatedDriverRef");
    RegisteredOwnerRefAttribute = Attr(oNode, "RegisteredOwnerRef");
    // Annual miles stays text, exactly as found in the element.
    EstimatedAnnualMiles = Field(oNode, "EstimatedAnnualDistance/NumUnits");
    RateClassCode = Field(oNode, "RateClassCd");
    TerritoryCode = Field(oNode, "TerritoryCd");
    VIN = Field(oNode, "VehIdentificationNumber");
    Symbol = Field(oNode, "VehSymbolCd");
    Symbol_Comp = Field(oNode, "ComprehensiveOTCSymbolCd");
    Symbol_Coll = Field(oNode, "CollisionSymbolCd");
    BIPDSymbol = Field(oNode, "BIPDSymbolCd");
    MedPayPIPLiabilitySymbol = Field(oNode, "MedPayPIPLiabilitySymbolCd");
    AgencyId = acord::IntegerWhenNumeric(oNode, "ItemIdInfo/AgencyId", 0);
    // The vehicle premium comes from the full-term amount, while coverages and the policy use the
    // current-term amount.
    Premium = acord::RoundedAmount(oNode, "FullTermAmt/Amt");
    ReadItems(FMessage, Children(oNode, "Coverage"), Coverages);

    // Rate groups fill the comp and coll symbols only when both symbol elements were empty; if
    // either was given, neither is replaced, so one can stay empty.
    if (Symbol_Comp.empty() && Symbol_Coll.empty()) {
        const auto groups = Children(oNode, "VehRateGroupInfo");
        auto groupOf = [&](const char* cov) -> std::string {
            for (pugi::xml_node g : groups)
                if (Field(g, "CoverageCd") == cov) return Field(g, "RateGroup");
            return "";
        };
        Symbol_Comp = groupOf("COMP");
        Symbol_Coll = groupOf("COLL");
    }
    // The inner break stops at the first Opt1 option with a whole-number code, but the outer loop
    // goes on, so when several SDIP coverages qualify the last one sets RatedSDIP.
    for (const auto& c : Coverages) {
        if (c->CoverageCode != "SDIP") continue;
        for (const auto& o : c->Options) {
            if (o->TypeCode == "Opt1" && IsIntegerText(o->OptionCode)) {
                RatedSDIP = acord::ToInteger(o->OptionCode);
                break;
            }
        }
    }
}

AcordCoverage* AcordPersVeh::GetCoverageByCode(const std::string& ACode) const {
    // Codes compare ignoring case, and the first match wins.
    for (const auto& c : Coverages)
        if (SameText(c->CoverageCode, ACode)) return c.get();
    return nullptr;
}

void AcordPersAutoLineBusiness::Clear() {
    AcordLineBusiness::Clear();
    Drivers.Clear();
    Vehicles.Clear();
}

void AcordPersAutoLineBusiness::Read(pugi::xml_node) { Clear(); }

void AcordPersAutoLineBusiness::Read() {
    Clear();
    pugi::xml_node line = LineNode("PersAutoLineBusiness");
    if (!line) return;
    // Line-level coverages, drivers and vehicles each come from their own child elements; vehicle
    // coverages are read by each vehicle, not here.
    ReadItems(FMessage, Children(line, "Coverage"), Coverages);
    ReadItems(FMessage, Children(line, "PersDriver"), Drivers);
    ReadItems(FMessage, Children(line, "PersVeh"), Vehicles);
}

AcordPersDriver* AcordPersAutoLineBusiness::GetDriverById(const std::string& Id) const {
    // Ids compare exactly; the first match is returned, and null when none.
    for (const auto& d : Drivers)
        if (d->IdAttribute() == Id) return d.get();
    return nullptr;
}

AcordPersVeh* AcordPersAutoLineBusiness::GetVehicleById(const std::string& Id) const {
    for (const auto& v : Vehicles)
        if (v->IdAttribute() == Id) return v.get();
    return nullptr;
}

// Clear sets AgencyId to 0 and the readers fall back to 0, so asking for 0 here or for vehicles
// can return an item whose agency id was missing or not numeric.
AcordPersDriver* AcordPersAutoLineBusiness::GetDriverByAgencyId(int64_t AgencyID) const {
    for (const auto& d : Drivers)
        if (d->AgencyId == AgencyID) return d.get();
    return nullptr;
}

AcordPersVeh* AcordPersAutoLineBusiness::GetVehicleByAgencyId(int64_t AgencyID) const {
    for (const auto& v : Vehicles)
        if (v->AgencyId == AgencyID) return v.get();
    return nullptr;
}

void AcordPersAutoLineBusiness::AddCoverage(std::unique_ptr<AcordCoverage> ACoverage) {
    if (ACoverage) Coverages.Add(std::move(ACoverage));
}

// ---------------------------------------------------------------- home

int64_t FireProtectionClassFromCode(const std::string& Code) {
    // A whole number is taken as is before any other rule, so 10 gives 10.
    if (IsIntegerText(Code)) return acord::ToInteger(Code);
    static const struct {
        const char* code;
        int64_t cls;
    } table[] = {{"8B", 19}, {"10W", 20}};
    for (const auto& t : table)
        if (Code == t.code) return t.cls;
    // Only two-character codes with a first digit from 1 to 8 qualify: 3X gives 10*3+2 = 32 and 8Y
    // gives 83, while 9X or 3Z give 0.
    if (Code.size() == 2 && Code[0] >= '1' && Code[0] <= '8' && (Code[1] == 'X' || Code[1] == 'Y'))
        return 10 * (Code[0] - '0') + (Code[1] == 'X' ? 2 : 3);
    return 0;
}

void AcordBuildingProtection::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    protectionClass = distanceToStation = distanceToHydrant = 0;
}

void AcordBuildingProtection::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    // The paths start at BldgProtection, so this reads the dwelling element itself, which
    // AcordDwell passes in.
    protectionClass = FireProtectionClassFromCode(Field(oNode, "BldgProtection/FireProtectionClassCd"));
    distanceToStation = acord::RoundedNumber(oNode, "BldgProtection/DistanceToFireStation/NumUnits");
    distanceToHydrant = acord::RoundedNumber(oNode, "BldgProtection/DistanceToHydrant/NumUnits");
}

AcordDwell::AcordDwell(IAcordInsuranceSvcMsg* Msg)
    : AcordInsSvcMsgAggregate(Msg), ProtectionClass(CreateAggregate<AcordBuildingProtection>(Msg)) {}

void AcordDwell::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    PremiumGroup = Territory = NumberUnits = 0;
    ConstructionCode.clear();
    ConstrunctionYear.clear();
    ProtectionClass->Clear();
}

void AcordDwell::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    PremiumGroup = acord::RoundedNumber(oNode, "DwellRating/PremiumGroup");
    Territory = acord::RoundedNumber(oNode, "DwellRating/TerritoryCd");
    NumberUnits = acord::RoundedNumber(oNode, "Construction/NumUnits");
    ConstructionCode = Field(oNode, "Construction/ConstructionCd");
    ConstrunctionYear = Field(oNode, "Construction/YearBuilt");
    // Building protection reads the same dwelling node, since its paths start below it.
    ProtectionClass->Read(oNode);
}

void AcordWatercraft::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    WaterUnitTypeCd.clear(), PropulsionTypeCd.clear(), CoverageCd.clear(), OptionCd.clear();
    Length = HorsePower = LimitAmt = CostAmt = TermAmt = 0;
}

void AcordWatercraft::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    // A watercraft keeps a single coverage code, option code, limit and term amount, read by path
    // rather than as a coverage list.
    WaterUnitTypeCd = Field(oNode, "WaterUnitTypeCd");
    PropulsionTypeCd = Field(oNode, "PropulsionTypeCd");
    CoverageCd = Field(oNode, "Coverage/CoverageCd");
    OptionCd = Field(oNode, "Coverage/Option/OptionCd");
    Length = acord::RoundedNumber(oNode, "Length/NumUnits");
    HorsePower = acord::RoundedNumber(oNode, "Horsepower/NumUnits");
    LimitAmt = acord::RoundedNumber(oNode, "Coverage/Limit/FormatCurrencyAmt/Amt");
    CostAmt = acord::RoundedNumber(oNode, "CostNewAmt/Amt");
    TermAmt = acord::RoundedNumber(oNode, "Coverage/CurrentTermAmt/Amt");
}

void AcordPropertySchedule::Clear() {
    AcordInsSvcMsgAggregate::Clear();
    IsSummaryInd = InVault = false;
    ItemValueAmt = Limit = TermAmt = 0;
    PropertyClassCd.clear(), CoverageCd.clear(), OptionCd.clear();
}

void AcordPropertySchedule::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    // Each indicator is true when RoundedNumber gives anything but 0.
    IsSummaryInd = acord::RoundedNumber(oNode, "IsSummaryInd") != 0;
    InVault = acord::RoundedNumber(oNode, "PropertyScheduleModifications/InVaultInd") != 0;
    ItemValueAmt = acord::RoundedNumber(oNode, "ItemValueAmt/Amt");
    Limit = acord::RoundedNumber(oNode, "Limit/FormatCurrencyAmt/Amt");
    TermAmt = acord::RoundedNumber(oNode, "Coverage/CurrentTermAmt/Amt");
    PropertyClassCd = Field(oNode, "PropertyClassCd");
    CoverageCd = Field(oNode, "Coverage/CoverageCd");
    OptionCd = Field(oNode, "Coverage/Option/OptionCd");
}

void AcordHomeLineBusiness::Clear() {
    AcordLineBusiness::Clear();
    // Clear replaces PrimaryDwelling with a new empty dwelling instead of clearing it, so a
    // pointer taken to the earlier one no longer refers to a live object.
    PrimaryDwelling = CreateAggregate<AcordDwell>(FMessage);
    OtherDwellings.Clear();
    Watercrafts.Clear();
    Schedules.Clear();
}

void AcordHomeLineBusiness::Read(pugi::xml_node) { Clear(); }

void AcordHomeLineBusiness::Read() {
    Clear();
    pugi::xml_node line = LineNode("HomeLineBusiness");
    if (!line) return;
    const auto dwellings = Children(line, "Dwell");
    if (!dwellings.empty()) {
        // The first Dwell element becomes the primary and the rest go to OtherDwellings in order;
        // with none, the empty dwelling from Clear stays.
        auto primary = CreateAggregate<AcordDwell>(FMessage);
        primary->Read(dwellings.front());
        PrimaryDwelling = std::move(primary);
        ReadItems(FMessage, std::vector<pugi::xml_node>(dwellings.begin() + 1, dwellings.end()), OtherDwellings);
    }
    // Coverages of every dwelling, primary or not, are pooled into the line's one coverage list,
    // so getCoverageByCode cannot tell which dwelling a coverage came from.
    for (pugi::xml_node d : dwellings) ReadItems(FMessage, Children(d, "Coverage"), Coverages);
    ReadItems(FMessage, Children(line, "Watercraft"), Watercrafts);
    ReadItems(FMessage, Children(line, "PropertySchedule"), Schedules);
}
