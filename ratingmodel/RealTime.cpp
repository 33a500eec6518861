/*
 * Maps real-time statuses to their code text, caption and user message through one table, and
 * implements the service-message classes. Create<T> calls Construct after the object is built, so
 * the derived AddMessageDetailAggregates registers its line aggregate, whose pointer FLineBusiness
 * keeps. Update reads a response file, puts the status's user message first among the system
 * messages and then runs the virtual UpdateMessageSpecificInfo. The auto class first copies a fee
 * coverage to the line, then its base turns login-failure wording into an authentication error.
 * The factory picks the class by line code.
 */
#include "ratingmodel/RealTime.h"

#include <algorithm>
#include <iterator>

#include "foundation/GenRoutines.h"

namespace {

struct StatusRow {
    TRealTimeStatus status;
    const char* text;
    const char* caption;
    const char* message;
};

// The credential messages keep their two blanks after the first full stop.
const StatusRow kStatusTable[] = {
    {rtsUndefined, "Undefined", "Undefined", ""},
    {rtsQuoted, "Quoted", "Quoted", ""},
    {rtsNotQuoted, "NotQuoted", "Not Quoted", ""},
    {rtsAuthenticationError, "AuthenticationError", "Authentication Error",
     "Company login credentials could not be authenticated.  Please check your settings."},
    {rtsValidationError, "ValidationError", "Validation Error", "The data from Tessarin could not be validated."},
    {rtsTimeoutError, "TimeoutError", "Timeout Error",
     "A timeout error occurred while waiting for a response from the company web service."},
    {rtsRTRError, "RTRError", "Meridal Real Time Engine Error", ""},
    {rtsWICError, "WICError", "Meridal Web Input Channel Error", ""},
    {rtsWICAuthenticationError, "WICAuthenticationError", "Meridal Authentication Error",
     "Meridal login credentials could not be authenticated.  Please check your settings."},
    {rtsResponseValidationError, "ResponseValidationError", "Company Response Validation Error",
     "The data from the company web service could not be validated."},
    {rtsRTRMaintenance, "RTRMaintenance", "Undergoing Maintenance", ""},
};

// Linear search; a value missing from the table gives null, which the three lookups below turn
// into their defaults.
const StatusRow* RowOf(TRealTimeStatus Status) {
    for (const auto& r : kStatusTable)
        if (r.status == Status) return &r;
    return nullptr;
}

// Every line, the last included, ends in CRLF: {"a", "b"} gives "a\r\nb\r\n".
std::string JoinLines(const TStringList& Lines) {
    std::string out;
    for (const auto& l : Lines) out += l + "\r\n";
    return out;
}

}  // namespace

std::string RealTimeStatusText(TRealTimeStatus Status) {
    const StatusRow* r = RowOf(Status);
    return r ? r->text : "Undefined";
}

std::string RealTimeStatusCaption(TRealTimeStatus Status) {
    const StatusRow* r = RowOf(Status);
    return r ? r->caption : "Undefined";
}

std::string RealTimeStatusMessage(TRealTimeStatus Status) {
    const StatusRow* r = RowOf(Status);
    return r ? r->message : "";
}

TRealTimeStatus RealTimeStatusFromText(const std::string& Text) {
    for (const auto& r : kStatusTable)
        if (SameText(Text, r.text)) return r.status;
    return rtsUndefined;
}

// ---------------------------------------------------------------- TInsuranceSvcMessage

void TInsuranceSvcMessage::Construct() {
    // The message must exist before aggregates are added to it; because Construct runs after
    // construction, the virtual call reaches the most derived override.
    FMessage = CreateMessage();
    AddMessageDetailAggregates(FMessage.get());
}

std::unique_ptr<AcordInsuranceSvcMsg> TInsuranceSvcMessage::CreateMessage() {
    return std::make_unique<AcordInsuranceSvcMsg>("");
}

void TInsuranceSvcMessage::Update(const std::string& FileName) {
    FMessage->SetFileName(FileName);
    FMessage->Read();
    // Status() is read from the file just loaded, so the user message matches that response.
    const std::string userMessage = RealTimeStatusMessage(Status());
    if (!userMessage.empty()) {
        TStringList& system = FMessage->SystemMessagesList();
        system.insert(system.begin(), userMessage);
    }
    // Runs after the insertion, so the line-specific checks also see the inserted user message.
    UpdateMessageSpecificInfo();
}

// Only a different index is passed on to the message.
void TInsuranceSvcMessage::SetTransactionIndex(int Value) {
    if (Value != FMessage->TransactionNodeIndex()) FMessage->SetTransactionNodeIndex(Value);
}

int64_t TInsuranceSvcMessage::HighPremium() const {
    // Starting at 0 means no transactions give 0; premiums 500 and 800 give 800.
    int64_t high = 0;
    for (int i = 0; i < TransactionCount(); ++i) high = std::max(high, FMessage->GetTransaction(i)->Premium());
    return high;
}

int64_t TInsuranceSvcMessage::LowPremium() const {
    if (TransactionCount() == 0) return 0;
    // Seeded from the first transaction rather than 0, so premiums 500 and 800 give 500, not 0.
    int64_t low = FMessage->GetTransaction(0)->Premium();
    for (int i = 1; i < TransactionCount(); ++i) low = std::min(low, FMessage->GetTransaction(i)->Premium());
    return low;
}

bool TInsuranceSvcMessage::SomeAuthenticationTextError() const {
    // StatusDesc is the caption, so any caption containing "Authentication" counts; both sides are
    // upper-cased, making the checks case-insensitive.
    if (ContainsStr(UpperCase(StatusDesc()), "AUTHENTICATION")) return true;
    const std::string system = UpperCase(JoinLines(SystemMessages()));
    return ContainsStr(system, "THE 'CUSTLOGINID' ELEMENT IS INVALID") ||
           ContainsStr(system, "THE 'PSWD' ELEMENT IS INVALID");
}

std::string TInsuranceSvcMessage::GetTransactionTitleByIndex(int Index) const {
    const TAcordTransaction* t = FMessage->GetTransaction(Index);
    // A null transaction gives an empty title, as the premium getter below gives 0.
    return t ? t->Title() : std::string();
}

int64_t TInsuranceSvcMessage::GetTransactionPremiumByIndex(int Index) const {
    const TAcordTransaction* t = FMessage->GetTransaction(Index);
    return t ? t->Premium() : 0;
}

// ---------------------------------------------------------------- TRealTimeRate

bool TRealTimeRate::HasError() const { return ContainsStr(UpperCase(MessageStatusCode()), "ERROR"); }

void TRealTimeRate::UpdateMessageSpecificInfo() {
    // System messages, messages and the status description are searched as one upper-cased text.
    const std::string all = UpperCase(JoinLines(SystemMessages()) + JoinLines(Messages()) + MessageStatusDesc());
    static const char* const kLoginFailures[] = {
        "SAFETY USER ID", "AGENT IDENTIFIER IS INVALID", "ACCESS IS DENIED", "AUTHENTICATION", "AUTHENTICATED",
        "PASSWORD",       "INVALID CREDENTIALS"};
    for (const char* text : kLoginFailures) {
        // One matching phrase is enough: "Invalid password", for example, matches "PASSWORD", and
        // the status text is overridden with "AuthenticationError".
        if (ContainsStr(all, text)) {
            FMessage->OverrideStatus(RealTimeStatusText(rtsAuthenticationError));
            return;
        }
    }
}

void TAutoRealTimeRate::AddMessageDetailAggregates(AcordInsuranceSvcMsg* AMessage) {
    // The aggregate is created on the message and registered there; only its pointer is kept, cast
    // to the base line type, and Line() casts it back.
    FLineBusiness = static_cast<AcordLineBusiness*>(
        AMessage->AddMessageAggregate(CreateAggregate<AcordPersAutoLineBusiness>(AMessage)));
}

void TAutoRealTimeRate::UpdateMessageSpecificInfo() {
    // This company reports its motor vehicle report fee on the first vehicle only; it
    // belongs with the policy's coverages.
    if (SameText(FCompanyNAIC, "20621") && VehicleCount() > 0) {
        if (AcordCoverage* fee = Vehicles(0)->GetCoverageByCode("MVRF")) {
            // The fee is copied, so the first vehicle keeps its own coverage as well.
            auto copy = CreateAggregate<AcordCoverage>(FMessage.get());
            copy->Assign(*fee);
            Line()->AddCoverage(std::move(copy));
        }
    }
    // The base's login-failure check runs after the fee move, for auto responses too.
    TRealTimeRate::UpdateMessageSpecificInfo();
}

void THomeRealTimeRate::AddMessageDetailAggregates(AcordInsuranceSvcMsg* AMessage) {
    FLineBusiness = static_cast<AcordLineBusiness*>(
        AMessage->AddMessageAggregate(CreateAggregate<AcordHomeLineBusiness>(AMessage)));
}

std::unique_ptr<TRealTimeRate> TRealTimeFactory::CreateRealTime(const std::string& ALOB, const std::string& ANAIC) {
    if (ALOB == "HOME") return TInsuranceSvcMessage::Create<THomeRealTimeRate>(ALOB, ANAIC);
    if (ALOB == "AUTOP") return TInsuranceSvcMessage::Create<TAutoRealTimeRate>(ALOB, ANAIC);
    throw EAcordError("Unknown LOB Code on TRealTime.AddMessageDetailAggregates");
}
