/*
 * Implements the message status lookup, the acord helpers that read text, attributes and child
 * elements from DOM nodes and convert text to numbers, rounded amounts and display dates, the Read
 * and Clear methods of the status aggregates, and the formatted-number reader. Each status
 * aggregate's Read clears it first and then fills its fields from fixed child paths, so a null or
 * partial element leaves the rest at their defaults. Conversions throw EAcordError for text that
 * is no number; the rounded readers differ in whether they check the text first and return a
 * default or let that error through.
 */
#include "ratingmodel/AcordMessageFramework.h"

#include <charconv>
#include <cmath>

#include "foundation/GenRoutines.h"
#include "foundation/HelperRoutines.h"
#include "foundation/kvyXMLDoc.h"

const char* const kAcordTransactionElements[6] = {"PersAutoPolicyQuoteInq", "PersAutoPolicyAdd", "PersAutoPolicyMod",
                                                  "HomePolicyQuoteInq",     "HomePolicyAdd",     "HomePolicyMod"};
// "UNKOWN" is the code as the services spell it.
const char* const kAcordTransactionKinds[4] = {"UNKOWN", "QTE", "NBS", "PCH"};

// A linear search ignoring case; text not in the table, including "Error" itself, gives amsError.
AcordMessageStatus MessageStatusFromText(const std::string& Text) {
    static const struct {
        const char* text;
        AcordMessageStatus status;
    } table[] = {{"Error", amsError},
                 {"Rejected", amsRejected},
                 {"ResponsePending", amsResponsePending},
                 {"ResultPendingOutOfBand", amsResultPendingOutOfBand},
                 {"Success", amsSuccess},
                 {"SuccessWithChanges", amsSuccessWithChanges},
                 {"SuccessWithInfo", amsSuccessWithInfo}};
    for (const auto& t : table)
        if (SameText(Text, t.text)) return t.status;
    return amsError;
}

namespace acord {

// A null node gives an empty text without reaching kvyFieldText.
std::string Field(pugi::xml_node Node, const std::string& Path) {
    if (!Node) return "";
    return kvyFieldText(Node, Path);
}

std::string Attr(pugi::xml_node Node, const char* Name) { return Node.attribute(Name).value(); }

// The name comparison is exact and case-sensitive; text and comment nodes are skipped.
pugi::xml_node Child(pugi::xml_node Node, const std::string& Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && Name == c.name()) return c;
    return {};
}

// Only the first match is case-sensitive: with children "message" then "Message", Name "Message"
// skips the first, while with "Message" then "message" both are collected, since NextSameName
// ignores case.
std::vector<pugi::xml_node> Children(pugi::xml_node Node, const std::string& Name) {
    std::vector<pugi::xml_node> out;
    pugi::xml_node first = Child(Node, Name);
    if (!first) return out;
    out.push_back(first);
    for (pugi::xml_node c = NextSameName(first); c; c = NextSameName(c)) out.push_back(c);
    return out;
}

pugi::xml_node NextSameName(pugi::xml_node Node) {
    for (pugi::xml_node c = Node.next_sibling(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && SameText(Node.name(), c.name())) return c;
    return {};
}

// The text is trimmed and a leading '+' dropped because from_chars rejects it; the whole rest must
// parse, so "+12.5" gives 12.5 and "12.5x" throws. Infinities and NaN are refused.
double ToFloat(const std::string& Text) {
    const std::string t = Trim(Text);
    double v = 0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (t.empty() || ec != std::errc() || ptr != last || !std::isfinite(v))
        throw EAcordError("'" + Text + "' is not a valid floating point value");
    return v;
}

// No '+' is skipped here, so "+5" throws; a value outside int64_t also throws through the
// from_chars error code.
int64_t ToInteger(const std::string& Text) {
    const std::string t = Trim(Text);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
        throw EAcordError("'" + Text + "' is not a valid integer value");
    return v;
}

// The bound stays below the int64_t maximum of about 9.22e18, so the cast stays in range; the
// negated comparison also throws for NaN. Halves go to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives
// -2.
int64_t RoundToEven(double Value) {
    // Amounts beyond the integer range are no amounts a rating service sends.
    if (!(std::fabs(Value) < 9.0e18)) throw EAcordError("Value out of range: " + std::to_string(Value));
    const double r = std::nearbyint(Value);  // the default rounding mode: halves to even
    return static_cast<int64_t>(r);
}

// A field that fails IsNumericString, including an empty one, gives 0 instead of an error.
int64_t RoundedAmount(pugi::xml_node Node, const std::string& Path) {
    const std::string text = Field(Node, Path);
    if (!IsNumericString(text)) return 0;
    return RoundToEven(ToFloat(text));
}

// Only an empty field gives 0; a text such as "abc" reaches ToFloat and throws.
int64_t RoundedNumber(pugi::xml_node Node, const std::string& Path) {
    const std::string text = Field(Node, Path);
    if (text.empty()) return 0;
    return RoundToEven(ToFloat(text));
}

int64_t IntegerWhenNumeric(pugi::xml_node Node, const std::string& Path, int64_t Default) {
    const std::string text = Field(Node, Path);
    if (!IsNumericString(text)) return Default;
    return ToInteger(text);
}

// An empty field gives an empty text without calling the date conversion.
std::string DisplayDate(pugi::xml_node Node, const std::string& Path) {
    const std::string text = Field(Node, Path);
    return text.empty() ? std::string() : XMLDateToDisplayDate(text);
}

}  // namespace acord

// ---------------------------------------------------------------- status aggregates

using acord::Attr;
using acord::Field;

// The comma operators clear the three fields in turn.
void SignonRs::Clear() { Status.clear(), Description.clear(), SignonRoleCode.clear(); }

// Clearing first means a second Read never mixes values from two elements.
void SignonRs::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    Status = Field(oNode, "Status/StatusCd");
    Description = Field(oNode, "Status/StatusDesc");
    SignonRoleCode = Field(oNode, "SignOnRoleCd");
}

// Assigning a new object returns every field to its default.
void ExtendedStatus::Clear() { *this = ExtendedStatus(); }

void ExtendedStatus::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    IdAttribute = Attr(oNode, "id");
    IdRefsAttribute = Attr(oNode, "IdRefs");
    Code = Field(oNode, "ExtendedStatusCd");
    Description = Field(oNode, "ExtendedStatusDesc");
    MissingElementPath = Field(oNode, "MissingElementPath");
}

void ChangeStatus::Clear() { *this = ChangeStatus(); }

void ChangeStatus::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    IdRefAttribute = Attr(oNode, "IdRef");
    PreviousRefsAttribute = Attr(oNode, "PreviousRefs");
    ActionCode = Field(oNode, "ActionCd");
    PreviousValue = Field(oNode, "PreviousValue");
    RefNameCode = Field(oNode, "RefNameCd");
    Description = Field(oNode, "ChangeDesc");
    ChangeStatusSourceCode = Field(oNode, "ChangeStatusSourceCd");
    SequenceNumber = Field(oNode, "SequenceNumber");
}

void PolicySummaryInfo::Clear() { *this = PolicySummaryInfo(); }

void PolicySummaryInfo::Read(pugi::xml_node oNode) {
    Clear();
    if (!oNode) return;
    PolicyNumber = Field(oNode, "PolicyNumber");
    FullTermAmount = Field(oNode, "FullTermAmt");
    NetChangeAmount = Field(oNode, "NetChangeAmt");
    WrittenAmount = Field(oNode, "WrittenAmt");
    PolicyStatus = Field(oNode, "PolicyStatus");
}

// ---------------------------------------------------------------- formatted numbers

std::string AcordFormattedNumberType::Read(pugi::xml_node oNode) {
    if (!oNode) return "";
    // The first non-empty value wins in this order, so a FormatInteger of "0" is returned before
    // any currency amount.
    for (const char* path : {"FormatInteger", "FormatCurrencyAmt/Amt", "FormatModFactor", "FormatPct", "FormatText"}) {
        std::string v = Field(oNode, path);
        if (!v.empty()) return v;
    }
    return "";
}

// Only the child's presence counts: an empty FormatModFactor beside a filled FormatPct makes
// IsFactor true while Read returns the percentage.
bool AcordFormattedNumberType::IsFactor(pugi::xml_node oNode) {
    return static_cast<bool>(acord::Child(oNode, "FormatModFactor"));
}

bool AcordFormattedNumberType::IsText(pugi::xml_node oNode) {
    return static_cast<bool>(acord::Child(oNode, "FormatText"));
}
