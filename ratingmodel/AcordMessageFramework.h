#pragma once
// The framework of the insurance service messages a company's rating service answers with:
// the message status, one transaction of a response, the interfaces of a message and of the
// aggregates that read themselves from it, the status aggregates, and the readers of the
// values such messages hold (formatted numbers, rounded amounts, dates).
//
// Everything here reads; nothing writes a message. Elements are bare DOM nodes of the
// message's document (the message owns the document; a node is valid while it lives).
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <pugixml.hpp>

#include "platform/Exceptions.h"

class TkvyXMLDocument;

// A response that cannot be read: a missing file, a value that is no number.
class EAcordError : public Exception {
public:
    using Exception::Exception;
};

enum AcordMessageStatus {
    amsError = 0,
    amsRejected = 1,
    amsResponsePending = 2,
    amsResultPendingOutOfBand = 3,
    amsSuccess = 4,
    amsSuccessWithChanges = 5,
    amsSuccessWithInfo = 6,
};

// The status named by Text (ignoring case); any other text is amsError.
AcordMessageStatus MessageStatusFromText(const std::string& Text);

// The transaction elements of personal auto and home requests and the kinds of transaction.
extern const char* const kAcordTransactionElements[6];
extern const char* const kAcordTransactionKinds[4];

// One transaction of a response: its element, premium (whole currency units) and title.
class TAcordTransaction {
public:
    pugi::xml_node Node() const { return fNode; }
    void SetNode(pugi::xml_node Value) { fNode = Value; }
    int64_t Premium() const { return fPremium; }
    void SetPremium(int64_t Value) { fPremium = Value; }
    const std::string& Title() const { return fTitle; }
    void SetTitle(const std::string& Value) { fTitle = Value; }

private:
    pugi::xml_node fNode;
    int64_t fPremium = 0;
    std::string fTitle;
};

using TStringList = std::vector<std::string>;

class IAcordMessage {
public:
    virtual ~IAcordMessage() = default;
    virtual TkvyXMLDocument* XmlDoc() const = 0;
    virtual pugi::xml_node ServiceNode() const = 0;
    virtual std::string SignonStatus() const = 0;
    virtual std::string SignonMessage() const = 0;
    virtual const TStringList& SystemMessages() const = 0;
    virtual const TStringList& Messages() const = 0;
    virtual void Clear() = 0;
    virtual void Read() = 0;
};

class IAcordMessageAggregate;

class IAcordInsuranceSvcMsg : public IAcordMessage {
public:
    virtual pugi::xml_node TransactionNode() const = 0;
    virtual pugi::xml_node PCPolicyNode() const = 0;
    // The message takes the aggregate over and frees it with itself; the answer is the
    // aggregate as registered.
    virtual IAcordMessageAggregate* AddMessageAggregate(std::unique_ptr<IAcordMessageAggregate> Agg) = 0;
    // Takes the aggregate out of the list without freeing it: the caller owns it again.
    virtual std::unique_ptr<IAcordMessageAggregate> RemoveMessageAggregate(IAcordMessageAggregate* Agg) = 0;
    // The first registered aggregate whose class is exactly ClassType (not a descendant).
    virtual IAcordMessageAggregate* GetMessageAggregate(const std::type_info& ClassType) const = 0;

    template <class T>
    T* GetMessageAggregate() const {
        return static_cast<T*>(GetMessageAggregate(typeid(T)));
    }
};

class IAcordMessageAggregate {
public:
    virtual ~IAcordMessageAggregate() = default;
    virtual void Clear() = 0;
    // Reads from the given element (a null element reads nothing).
    virtual void Read(pugi::xml_node oNode) = 0;
    // Reads from the owning message's elements.
    virtual void Read() = 0;
};

// The base of the insurance aggregates: bound to its message, with an id attribute.
// Aggregates are made through CreateAggregate<T>(Msg), which clears the new aggregate so its
// own reset rules apply from the start.
class AcordInsSvcMsgAggregate : public IAcordMessageAggregate {
public:
    explicit AcordInsSvcMsgAggregate(IAcordInsuranceSvcMsg* Msg) : FMessage(Msg) {}
    void Clear() override { FIdAttribute.clear(); }
    void Read(pugi::xml_node) override { Clear(); }
    void Read() override { Clear(); }

    IAcordInsuranceSvcMsg* Message() const { return FMessage; }
    const std::string& IdAttribute() const { return FIdAttribute; }

protected:
    IAcordInsuranceSvcMsg* FMessage;
    std::string FIdAttribute;
};

template <class T>
std::unique_ptr<T> CreateAggregate(IAcordInsuranceSvcMsg* Msg) {
    auto agg = std::make_unique<T>(Msg);
    agg->Clear();
    return agg;
}

// An owning list of aggregates of one class, filled from the children of an element.
template <class T>
class TAcordList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Null past either end.
    T* Get(int Index) const {
        return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
    }
    T* Add(std::unique_ptr<T> Item) {
        FItems.push_back(std::move(Item));
        return FItems.back().get();
    }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};

// ---------------------------------------------------------------- status aggregates

class SignonRs : public IAcordMessageAggregate {
public:
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    void Read() override { Clear(); }
    std::string Status, Description, SignonRoleCode;
};

class ExtendedStatus : public IAcordMessageAggregate {
public:
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    void Read() override { Clear(); }
    std::string IdAttribute, IdRefsAttribute, Code, Description, MissingElementPath;
};

class ChangeStatus : public IAcordMessageAggregate {
public:
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    void Read() override { Clear(); }
    std::string IdRefAttribute, PreviousRefsAttribute, ActionCode, PreviousValue, RefNameCode, Description,
        ChangeStatusSourceCode, SequenceNumber;
};

class PolicySummaryInfo : public IAcordMessageAggregate {
public:
    void Clear() override;
    void Read(pugi::xml_node oNode) override;
    void Read() override { Clear(); }
    std::string PolicyNumber, FullTermAmount, NetChangeAmount, WrittenAmount, PolicyStatus;
};

// ---------------------------------------------------------------- value readers

// A formatted number: the first non-empty of "FormatInteger", "FormatCurrencyAmt/Amt",
// "FormatModFactor", "FormatPct", "FormatText" below the element.
struct AcordFormattedNumberType {
    static std::string Read(pugi::xml_node oNode);
    static bool IsFactor(pugi::xml_node oNode);
    static bool IsText(pugi::xml_node oNode);
};

namespace acord {

// The trimmed text of the element at Path below Node (empty when absent).
std::string Field(pugi::xml_node Node, const std::string& Path);
// The value of an attribute (empty when absent).
std::string Attr(pugi::xml_node Node, const char* Name);
// The first child element named exactly Name.
pugi::xml_node Child(pugi::xml_node Node, const std::string& Name);
// The first child element named exactly Name and each following sibling of that name
// (compared ignoring case, as the document wrapper's sibling search does), in order.
std::vector<pugi::xml_node> Children(pugi::xml_node Node, const std::string& Name);
// The next sibling element with Node's name, ignoring case.
pugi::xml_node NextSameName(pugi::xml_node Node);

// Text as a floating value (no locale); EAcordError "'x' is not a valid floating point
// value" when it is none.
double ToFloat(const std::string& Text);
// Text as an integer; EAcordError "'x' is not a valid integer value" when it is none.
int64_t ToInteger(const std::string& Text);
// The value rounded to the nearest integer, an exact half to the even neighbour.
int64_t RoundToEven(double Value);
// A rounded amount: 0 unless the field is numeric, else its value rounded (half to even).
int64_t RoundedAmount(pugi::xml_node Node, const std::string& Path);
// A rounded number: 0 for an empty field, else its value rounded (half to even); a text that
// is no number raises the conversion error.
int64_t RoundedNumber(pugi::xml_node Node, const std::string& Path);
// An integer field converted only when it is numeric, else Default.
int64_t IntegerWhenNumeric(pugi::xml_node Node, const std::string& Path, int64_t Default);
// A date as "MM/DD/CCYY" when the field is not empty; the XML date errors otherwise.
std::string DisplayDate(pugi::xml_node Node, const std::string& Path);

}  // namespace acord
