/*
 * Holds the report query's small helpers: condition names, locale-free number and date
 * conversions, and query-item text. It also paces progress reporting during a run.
 * TLdrProgressGate holds the progress sink and the interval between reports. A TCounter made from
 * the gate reports once when its stage starts and then on every Interval-th Step. Each report may
 * throw TLdrStopSignal when the user cancels, ending the run.
 */
#include "reports/LdrQuery.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "reports/LdrDefs.h"

namespace {

// The order must match TLdrCondition, because ConditionName indexes this array by the enum value.
const char* const kConditionNames[kLdrConditionCount] = {
    "Equal to",
    "Not Equal to",
    "Less than",
    "Greater than",
    "Less than or Equal to",
    "Greater than or Equal to",
    "Contains",
    "Does not Contain",
    "From / To",
    "Equal to One of These",
    "Is Blank",
    "Is Not Blank",
    "Is Applied",
};

std::string Grouped(int64_t Value) {
    std::string digits = std::to_string(Value < 0 ? -Value : Value);
    // Commas go in every three digits from the right, so 1234567 gives "1,234,567" and 999 stays
    // "999".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return Value < 0 ? "-" + digits : digits;
}

}  // namespace

namespace ldr {

// Numbers are read and written without the locale.
bool ParseNumber(const std::string& Text, double& Value) {
    const std::string t = Trim(Text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars takes no leading '+', so it is skipped here. The whole trimmed text must be used
    // up, so "12abc" fails.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, Value);
    // from_chars can read "inf" and "nan"; the isfinite test turns them away.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(Value);
}

bool ParseInteger(const std::string& Text, long long& Value) {
    const std::string t = Trim(Text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, Value);
    return r.ec == std::errc() && r.ptr == e;
}

std::string FloatText(double Value) {
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as "0.3".
    auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    // Negative zero would otherwise print as "-0".
    if (s == "-0") s = "0";
    return s;
}

int32_t StoredDateValue(const char* Raw, size_t Length) {
    if (Length < 8) return 0;
    int32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = Raw[i];
        // A blank stored date (spaces) fails this digit test and gives 0.
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    // The digits split as year = v / 10000, month = v / 100 % 100 and day = v % 100. Impossible
    // parts give 0.
    int y = v / 10000, m = v / 100 % 100, d = v % 100;
    return IsValidDateParts(y, m, d) ? v : 0;
}

int32_t DateValue(TDateTime Date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(Date, y, m, d);
    return y * 10000 + m * 100 + d;
}

TDateTime DateOfValue(int32_t Value) { return EncodeDate(Value / 10000, Value / 100 % 100, Value % 100); }

}  // namespace ldr

std::string ProgressText(const TLdrProgress& Progress) {
    std::string text = Progress.Stage == TLdrProgress::psReading ? "Reading records: " : "Building rows: ";
    text += Grouped(Progress.Done);
    if (Progress.Total > 0) text += " of " + Grouped(Progress.Total);
    return text;
}

int ProgressPercent(const TLdrProgress& Progress) {
    if (Progress.Total <= 0 || Progress.Done <= 0) return 0;
    if (Progress.Done >= Progress.Total) return 100;
    // The 64-bit product avoids overflow, and integer division rounds down: 250 of 1000 gives 25,
    // and 999 of 1000 gives 99.
    return static_cast<int>(Progress.Done * 100 / Progress.Total);
}

std::string ConditionName(int Condition) {
    if (Condition < 0 || Condition >= kLdrConditionCount) return {};
    return kConditionNames[Condition];
}

// ---------------------------------------------------------------- query items

std::string TLdrQueryItem::Param(int n) const {
    // Parameters are numbered from 1; any number outside 1..ParamCount gives the empty text.
    if (n < 1 || n > static_cast<int>(Params.size())) return {};
    return Params[static_cast<size_t>(n - 1)];
}

void TLdrQueryItem::SetParam(int n, const std::string& Value) {
    if (n < 1) return;
    // Setting parameter n grows the list as needed; gaps below n are filled with empty texts.
    if (static_cast<int>(Params.size()) < n) Params.resize(static_cast<size_t>(n));
    Params[static_cast<size_t>(n - 1)] = Value;
}

std::string TLdrQueryItem::GetValueText() const {
    if (Condition == lcFromTo) return Param(1) + " to " + Param(2);
    if (Condition == lcOneOf) {
        std::string s;
        for (size_t i = 0; i < Params.size(); ++i) s += (i ? " or " : "") + Params[i];
        return s;
    }
    return Param(1);
}

std::string TLdrQueryItem::GetDisplayText() const {
    std::string s = (Field ? Field->Title : std::string()) + " " + ConditionName(Condition);
    if (Condition != lcApplied) s += " \"" + GetValueText() + "\"";
    return s;
}

// ---------------------------------------------------------------- progress

void TLdrProgressGate::Set(IProgress* Progress, int Interval) {
    FProgress = Progress;
    // The interval is at least 1, so TCounter's countdown always reaches zero.
    FInterval = Interval < 1 ? 1 : Interval;
}

namespace {
int ClampToInt(int64_t Value) {
    // The sink takes int positions, so 64-bit counts are clamped to 0..INT_MAX.
    return static_cast<int>(std::clamp<int64_t>(Value, 0, std::numeric_limits<int>::max()));
}
}  // namespace

void TLdrProgressGate::Report(TLdrProgress::TStage Stage, int64_t Done, int64_t Total) const {
    if (!FProgress) return;
    FProgress->SetLabel(ProgressText(TLdrProgress{Stage, Done, Total}));
    FProgress->SetPosition(ClampToInt(Done));
    // Messages are handled before the cancel check, so a stop request the user just made is seen
    // at this report.
    FProgress->ProcessMessages();
    if (FProgress->CancelRequested()) throw TLdrStopSignal();
}

TLdrProgressGate::TCounter::TCounter(const TLdrProgressGate& Gate, TLdrProgress::TStage Stage, int64_t Total)
    : FGate(Gate), FStage(Stage), FTotal(Total), FUntil(Gate.Interval()), FActive(Gate.Active()) {
    if (!FActive) return;
    FGate.FProgress->SetRange(ClampToInt(FTotal));
    FGate.Report(FStage, 0, FTotal);
}

void TLdrProgressGate::TCounter::Fire() {
    // The countdown restarts here. With an interval of 500, reports fall on steps 500, 1000, 1500
    // and so on.
    FUntil = FGate.Interval();
    FGate.Report(FStage, FDone, FTotal);
}
