#pragma once
// The query of a report: the conditions a query item can test, the items themselves, and
// what a run tells its caller about its progress. Also the value conversions that the run
// and the results share (numbers without the locale, stored dates as CCYYMMDD integers).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "platform/Progress.h"

class TLdrField;

// Conditions of a query item (the stored "Condition" index).
enum TLdrCondition {
    lcEqual = 0,
    lcNotEqual = 1,
    lcLess = 2,
    lcGreater = 3,
    lcLessOrEqual = 4,
    lcGreaterOrEqual = 5,
    lcContains = 6,
    lcNotContains = 7,
    lcFromTo = 8,
    lcOneOf = 9,
    lcBlank = 10,
    lcNotBlank = 11,
    lcApplied = 12,
};
constexpr int kLdrConditionCount = 13;
// "Equal to" ... "Is Applied"; empty for an index out of range.
std::string ConditionName(int Condition);

class TLdrQueryItem {
public:
    TLdrField* Field = nullptr;
    int Condition = lcEqual;
    // Parameter n is Params[n - 1]: what the user picked (pick-list titles) or typed.
    std::vector<std::string> Params;

    std::string Param(int n) const;
    void SetParam(int n, const std::string& Value);
    int ParamCount() const { return static_cast<int>(Params.size()); }
    // Param 1 + " to " + param 2 for "From / To", the parameters joined with " or " for
    // "Equal to One of These", else param 1.
    std::string GetValueText() const;
    // Field title, condition name and (except "Is Applied") the value text in quotes.
    std::string GetDisplayText() const;
};

// Where a run stands: records of the top table read (psReading, Total = its record count)
// or matches turned into rows (psBuilding, Total = the number of matches).
struct TLdrProgress {
    enum TStage { psReading, psBuilding };
    TStage Stage = psReading;
    int64_t Done = 0;
    int64_t Total = 0;
};
// "Reading quotes: 1,200 of 100,022" / "Building rows: 500 of 9,000".
std::string ProgressText(const TLdrProgress& Progress);
// 0..100 (0 when the total is unknown).
int ProgressPercent(const TLdrProgress& Progress);

// Thrown out of a run when its progress asks to stop; not an error, so it is no
// std::exception and no error handler takes it for one.
struct TLdrStopSignal {};

// Tells the progress where the run stands once when a stage starts (a new range of the
// stage's total, position 0) and then every Interval steps (the line of ProgressText and
// the steps done), lets it handle its messages and asks it whether to stop.
class TLdrProgressGate {
public:
    static constexpr int kDefaultInterval = 500;
    void Set(IProgress* Progress, int Interval);
    bool Active() const { return FProgress != nullptr; }
    int Interval() const { return FInterval; }
    // Reports; throws TLdrStopSignal once the progress asks to stop.
    void Report(TLdrProgress::TStage Stage, int64_t Done, int64_t Total) const;

    // Counts steps of one stage and reports every Interval of them.
    class TCounter {
    public:
        TCounter(const TLdrProgressGate& Gate, TLdrProgress::TStage Stage, int64_t Total);
        void Step() {
            ++FDone;
            if (FActive && --FUntil == 0) Fire();
        }

    private:
        void Fire();
        const TLdrProgressGate& FGate;
        TLdrProgress::TStage FStage;
        int64_t FTotal;
        int64_t FDone = 0;
        int FUntil;
        bool FActive;
    };

private:
    IProgress* FProgress = nullptr;
    int FInterval = kDefaultInterval;
};

namespace ldr {
// Numbers are read and written without the locale.
bool ParseNumber(const std::string& Text, double& Value);
bool ParseInteger(const std::string& Text, long long& Value);
std::string FloatText(double Value);
// A stored date (CCYYMMDD text) as the integer CCYYMMDD; 0 for a blank or invalid date.
int32_t StoredDateValue(const char* Raw, size_t Length);
inline int32_t StoredDateValue(const std::string& Raw) { return StoredDateValue(Raw.data(), Raw.size()); }
int32_t DateValue(TDateTime Date);
TDateTime DateOfValue(int32_t Value);
// The zero date (12/30/1899) stands for "no date" wherever a date is shown.
constexpr int32_t kZeroDateValue = 18991230;
}  // namespace ldr
