/*
 * Reads a rating service's insurance service response file into one message object. Read loads the
 * document under a size limit, finds the InsuranceSvc element, collects the transaction elements
 * below it and gives each a premium and a title. ReadTransactionInfo then fills the status,
 * messages, extended and change statuses, policy summary and notifications of the selected
 * transaction, and asks every registered aggregate to read itself. SetTransactionNodeIndex selects
 * another transaction and rereads that information, keeping the response-level status and system
 * messages. The registered aggregates, including the policy aggregate made in the constructor, are
 * owned by the message and freed before its document.
 */
#include "ratingmodel/AcordInsSvcMsg.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "foundation/GenRoutines.h"
#include "foundation/HelperRoutines.h"
#include "foundation/kvyXMLDoc.h"

using acord::Attr;
using acord::Child;
using acord::Children;
using acord::Field;

// Gives an empty text when stat fails. Seconds are never printed but still count: 00:00:30 gives
// "12:00 am", while exactly 00:00:00 gives the date alone.
std::string AcordFileDateTimeText(const std::string& FileName) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return "";
    std::tm t{};
    const std::time_t when = st.st_mtime;
    localtime_r(&when, &t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    std::string text = buf;
    if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0) {
        // Maps hour 0 and 12 to 12 and 13 to 1, so 14:05 prints " 2:05 pm".
        const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
        std::snprintf(buf, sizeof buf, " %d:%02d %s", hour12, t.tm_min, t.tm_hour < 12 ? "am" : "pm");
        text += buf;
    }
    return text;
}

AcordInsuranceSvcMsg::AcordInsuranceSvcMsg(const std::string& FileName)
    : FFileName(FileName),
      FXml(std::make_unique<TkvyXMLDocument>()),
      FSignonResponse(std::make_unique<SignonRs>()),
      FPolicySummaryInfo(std::make_unique<PolicySummaryInfo>()) {
    // The policy aggregate is registered, so FAggregates owns it and FPCPolicy only points at it;
    // the cast restores the type lost by returning the interface pointer.
    FPCPolicy = static_cast<AcordPCPolicy*>(AddMessageAggregate(CreateAggregate<AcordPCPolicy>(this)));
}

// The aggregates go before the document whose elements they point into.
AcordInsuranceSvcMsg::~AcordInsuranceSvcMsg() { FAggregates.clear(); }

// A null aggregate is not stored and gives null; the same aggregate added twice is not detected.
IAcordMessageAggregate* AcordInsuranceSvcMsg::AddMessageAggregate(std::unique_ptr<IAcordMessageAggregate> Agg) {
    if (!Agg) return nullptr;
    FAggregates.push_back(std::move(Agg));
    return FAggregates.back().get();
}

// Matches by pointer identity and removes only the first match. FPCPolicy is reset when the policy
// aggregate leaves, so it never points at an object the caller may free.
std::unique_ptr<IAcordMessageAggregate> AcordInsuranceSvcMsg::RemoveMessageAggregate(IAcordMessageAggregate* Agg) {
    for (auto it = FAggregates.begin(); it != FAggregates.end(); ++it) {
        if (it->get() != Agg) continue;
        std::unique_ptr<IAcordMessageAggregate> out = std::move(*it);
        FAggregates.erase(it);
        if (out.get() == FPCPolicy) FPCPolicy = nullptr;
        return out;
    }
    return nullptr;
}

// typeid of the dereferenced pointer is the dynamic class, so a subclass of ClassType does not
// match.
IAcordMessageAggregate* AcordInsuranceSvcMsg::GetMessageAggregate(const std::type_info& ClassType) const {
    for (const auto& a : FAggregates)
        if (typeid(*a) == ClassType) return a.get();
    return nullptr;
}

TAcordTransaction* AcordInsuranceSvcMsg::GetTransaction(int Index) const {
    if (Index < 0 || Index >= TransactionNodeCount()) return nullptr;
    return FTransactions[static_cast<size_t>(Index)].get();
}

// The range check throws before any state changes.
void AcordInsuranceSvcMsg::SetTransactionNodeIndex(int Value) {
    if (Value < 0 || Value >= TransactionNodeCount())
        throw EListError("List index out of bounds (" + std::to_string(Value) + ")");
    FTransactionNodeIndex = Value;
    FTransactionNode = FTransactions[static_cast<size_t>(Value)]->Node();
    // The response-level status and system messages stay: they belong to the whole
    // response, not to the transaction, and are read only once per file.
    const std::string status = FStatus;
    const TStringList system = FSystemMessages;
    // ReadTransactionInfo clears the status and system messages through ClearTransactionInfo,
    // hence the copies taken before and restored after.
    ReadTransactionInfo();
    FStatus = status;
    FSystemMessages = system;
}

// The aggregates stay registered and are only cleared; the file name and file date text stay as
// they are.
void AcordInsuranceSvcMsg::Clear() {
    FSignonResponse->Clear();
    FTransactions.clear();
    FTransactionNodeIndex = 0;
    // With null nodes, ReadTransactionInfo does nothing until Read selects a transaction.
    FServiceNode = FTransactionNode = FPCPolicyNode = pugi::xml_node();
    ClearTransactionInfo();
}

void AcordInsuranceSvcMsg::ClearTransactionInfo() {
    FSystemMessages.clear();
    FMessages.clear();
    FNotifications.clear();
    FPolicySummaryInfo->Clear();
    FExtendedInfo.clear();
    FChanges.clear();
    FLineBusiness.clear();
    FStatus.clear();
    FMessageStatus.clear();
    FMessageErrorCode.clear();
    FMessageStatusDesc.clear();
    for (const auto& a : FAggregates) a->Clear();
}

// Clear runs first, so a missing file or a load error leaves the message with no transactions.
void AcordInsuranceSvcMsg::Read() {
    Clear();
    if (FFileName.empty()) throw EAcordError("File name not specified for Acord Message Reader");
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EAcordError("File name " + FFileName + " does not exist for Acord Message Reader");
    FFileDateTimeStr = AcordFileDateTimeText(FFileName);
    // A reply comes from outside: read once, within a size limit, and refused when its
    // document type declares entities or other markup.
    TkvyXMLReadLimits limits;
    limits.MaxBytes = RatingReplyMaxBytes;
    limits.RefuseInternalSubset = true;
    FXml->LoadFile(FFileName, limits);

    pugi::xml_node root = FXml->DocumentElement()->DomNode();
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        // The service element is matched ignoring case; without one, FServiceNode stays null, no
        // transaction is found and FTransactionNode stays null.
        if (c.type() == pugi::node_element && SameText(c.name(), "InsuranceSvc")) {
            FServiceNode = c;
            break;
        }
    }
    pugi::xml_node first;
    // The first child element other than Status, RqUID and SPName is the first transaction; the
    // others are its later siblings of the same name, ignoring case, with other elements between
    // them skipped.
    for (pugi::xml_node c = FServiceNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (SameText(c.name(), "Status") || SameText(c.name(), "RqUID") || SameText(c.name(), "SPName")) continue;
        first = c;
        break;
    }
    for (pugi::xml_node t = first; t; t = acord::NextSameName(t)) {
        auto tr = std::make_unique<TAcordTransaction>();
        tr->SetNode(t);
        FTransactions.push_back(std::move(tr));
    }
    FTransactionNodeIndex = 0;
    FTransactionNode = first;
    FPCPolicyNode = pugi::xml_node();

    for (size_t i = 0; i < FTransactions.size(); ++i) {
        TAcordTransaction& tr = *FTransactions[i];
        pugi::xml_node t = tr.Node();
        // The premium text is passed through NumericChars and Trim; an empty result leaves the
        // premium at 0. It is rounded half away from zero, unlike acord::RoundToEven.
        if (pugi::xml_node amt = kvyFindPath(t, "PersPolicy/CurrentTermAmt")) {
            const std::string text = Trim(NumericChars(kvyTextContent(amt)));
            if (!text.empty()) tr.SetPremium(RoundHalfAwayFromZero(acord::ToFloat(text)));
        }
        // Titles count from 1, so a second transaction without a description is "Quote 2"; the
        // first title always gets " (Agent Requested)".
        std::string title = "Quote " + std::to_string(i + 1);
        if (pugi::xml_node d = kvyFindPath(t, "PersPolicy/QuoteInfo/Description")) title = kvyTextContent(d);
        if (i == 0) title += " (Agent Requested)";
        tr.SetTitle(title);
    }

    // Reads transaction 0, then runs the subclass hook.
    ReadTransactionInfo();
    AfterTransactionRead();

    // Status and system messages are read after ReadTransactionInfo, which would otherwise clear
    // them; empty message texts are skipped.
    FStatus = FXml->ReadField("ACORD/RTRQuoteResponse/Status");
    for (const auto& [path, child] : {std::pair<const char*, const char*>{"RTRQuoteResponse/MessageInfo", "Message"},
                                      {"RTRQuoteResponse/LoginResult", "UserMessage"}}) {
        for (pugi::xml_node m : Children(kvyFindPath(root, path), child)) {
            const std::string text = kvyTextContent(m);
            if (!text.empty()) FSystemMessages.push_back(text);
        }
    }
    // Without a SignonRs child the sign-on response stays as Clear left it.
    if (pugi::xml_node s = Child(root, "SignonRs")) FSignonResponse->Read(s);
}

void AcordInsuranceSvcMsg::ReadTransactionInfo() {
    // Without a transaction node the previous information is kept, not cleared.
    if (!FTransactionNode) return;
    ClearTransactionInfo();
    // The policy element is the first found of PersPolicy, CommlPolicy and FarmRanchPolicy, in
    // that order.
    FPCPolicyNode = Child(FTransactionNode, "PersPolicy");
    if (!FPCPolicyNode) FPCPolicyNode = Child(FTransactionNode, "CommlPolicy");
    if (!FPCPolicyNode) FPCPolicyNode = Child(FTransactionNode, "FarmRanchPolicy");
    if (FPCPolicyNode) FLineBusiness = Field(FPCPolicyNode, "LOBCd");

    std::string statusId;
    if (pugi::xml_node ms = Child(FTransactionNode, "MsgStatus")) {
        statusId = Attr(ms, "id");
        FMessageStatus = Field(ms, "MsgStatusCd");
        FMessageErrorCode = Field(ms, "MsgErrorCd");
        FMessageStatusDesc = Field(ms, "MsgStatusDesc");
        // Each extended status description enters the messages even when empty; change
        // descriptions enter only when non-empty.
        for (pugi::xml_node e : Children(ms, "ExtendedStatus")) {
            auto st = std::make_unique<ExtendedStatus>();
            st->Read(e);
            FMessages.push_back(st->Description);
            FExtendedInfo.push_back(std::move(st));
        }
        for (pugi::xml_node c : Children(ms, "ChangeStatus")) {
            auto ch = std::make_unique<ChangeStatus>();
            ch->Read(c);
            if (!ch->Description.empty()) FMessages.push_back(ch->Description);
            FChanges.push_back(std::move(ch));
        }
    }
    if (pugi::xml_node p = Child(FTransactionNode, "PolicySummaryInfo")) FPolicySummaryInfo->Read(p);
    // Aggregates read after FPCPolicyNode is set, so they can find the selected policy element.
    for (const auto& a : FAggregates) a->Read();

    const std::string notificationId = FPCPolicy ? FPCPolicy->MessagesIndicatorId() : std::string();
    // A remark whose IdRef matches both ids goes to both the messages and the notifications.
    for (pugi::xml_node r : Children(FTransactionNode, "RemarkText")) {
        const std::string ref = Attr(r, "IdRef");
        if (SameText(ref, statusId)) FMessages.push_back(kvyTextContent(r));
        if (SameText(ref, notificationId)) FNotifications.push_back(kvyTextContent(r));
    }
}
