#pragma once
// An insurance service response read from its file: the service element and its
// transactions, the status, messages and notifications of the selected transaction, and
// the aggregates registered on the message, which read themselves from its elements.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ratingmodel/AcordInsObjs.h"
#include "ratingmodel/AcordMessageFramework.h"

class AcordInsuranceSvcMsg : public IAcordInsuranceSvcMsg {
public:
    // A company's reply runs to some hundred kilobytes; a larger file is refused unread.
    static constexpr uint64_t RatingReplyMaxBytes = uint64_t(16) << 20;

    explicit AcordInsuranceSvcMsg(const std::string& FileName);
    ~AcordInsuranceSvcMsg() override;
    AcordInsuranceSvcMsg(const AcordInsuranceSvcMsg&) = delete;
    AcordInsuranceSvcMsg& operator=(const AcordInsuranceSvcMsg&) = delete;

    // IAcordMessage
    TkvyXMLDocument* XmlDoc() const override { return FXml.get(); }
    pugi::xml_node ServiceNode() const override { return FServiceNode; }
    std::string SignonStatus() const override { return FSignonResponse->Status; }
    std::string SignonMessage() const override { return FSignonResponse->Description; }
    const TStringList& SystemMessages() const override { return FSystemMessages; }
    const TStringList& Messages() const override { return FMessages; }
    void Clear() override;
    // Reads the file: EAcordError for a missing name or file, the document's load errors,
    // and the conversion errors of values that are no numbers or dates.
    void Read() override;

    // IAcordInsuranceSvcMsg
    pugi::xml_node TransactionNode() const override { return FTransactionNode; }
    pugi::xml_node PCPolicyNode() const override { return FPCPolicyNode; }
    IAcordMessageAggregate* AddMessageAggregate(std::unique_ptr<IAcordMessageAggregate> Agg) override;
    std::unique_ptr<IAcordMessageAggregate> RemoveMessageAggregate(IAcordMessageAggregate* Agg) override;
    IAcordMessageAggregate* GetMessageAggregate(const std::type_info& ClassType) const override;
    using IAcordInsuranceSvcMsg::GetMessageAggregate;

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    const std::string& FileDateTimeStr() const { return FFileDateTimeStr; }
    TStringList& SystemMessagesList() { return FSystemMessages; }
    const TStringList& Notifications() const { return FNotifications; }

    AcordPCPolicy* PCPolicy() const { return FPCPolicy; }
    const PolicySummaryInfo& PolicySummary() const { return *FPolicySummaryInfo; }
    const std::vector<std::unique_ptr<ExtendedStatus>>& ExtendedInfo() const { return FExtendedInfo; }
    const std::vector<std::unique_ptr<ChangeStatus>>& Changes() const { return FChanges; }
    const std::string& LineBusiness() const { return FLineBusiness; }
    const std::string& Status() const { return FStatus; }
    void OverrideStatus(const std::string& Desc) { FStatus = Desc; }
    const std::string& MessageStatus() const { return FMessageStatus; }
    const std::string& MessageErrorCode() const { return FMessageErrorCode; }
    const std::string& MessageStatusDesc() const { return FMessageStatusDesc; }
    std::string PolicyStatus() const { return FPolicySummaryInfo->PolicyStatus; }

    int TransactionNodeCount() const { return static_cast<int>(FTransactions.size()); }
    // Null past the last transaction.
    TAcordTransaction* GetTransaction(int Index) const;
    TAcordTransaction* Transactions(int Index) const { return GetTransaction(Index); }
    int TransactionNodeIndex() const { return FTransactionNodeIndex; }
    // Selects another transaction and reads its information again; EListError outside the
    // list.
    void SetTransactionNodeIndex(int Value);

protected:
    // Runs after the transaction has been read; nothing here.
    virtual void AfterTransactionRead() {}

private:
    void ClearTransactionInfo();
    void ReadTransactionInfo();

    std::string FFileName;
    std::string FFileDateTimeStr;
    std::unique_ptr<TkvyXMLDocument> FXml;
    pugi::xml_node FServiceNode;
    pugi::xml_node FTransactionNode;
    pugi::xml_node FPCPolicyNode;
    std::vector<std::unique_ptr<IAcordMessageAggregate>> FAggregates;
    TStringList FSystemMessages;
    TStringList FMessages;
    TStringList FNotifications;
    std::unique_ptr<SignonRs> FSignonResponse;
    AcordPCPolicy* FPCPolicy = nullptr;  // registered, so owned by FAggregates
    std::unique_ptr<PolicySummaryInfo> FPolicySummaryInfo;
    std::vector<std::unique_ptr<ExtendedStatus>> FExtendedInfo;
    std::vector<std::unique_ptr<ChangeStatus>> FChanges;
    std::string FLineBusiness;
    std::string FStatus;
    std::string FMessageStatus;
    std::string FMessageErrorCode;
    std::string FMessageStatusDesc;
    std::vector<std::unique_ptr<TAcordTransaction>> FTransactions;
    int FTransactionNodeIndex = 0;
};

// The file's last-write time as "mm/dd/yyyy h:nn am/pm", the time left out at exactly
// midnight (local time).
std::string AcordFileDateTimeText(const std::string& FileName);
