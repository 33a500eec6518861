#pragma once
// A run of a report's query: every item compiled once into what its record test needs, the
// top table scanned from end to end, the child tables reached by seeks on their parent tags,
// and every matching combination of records kept as a match.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "reports/LdrDefs.h"
#include "reports/LdrQuery.h"

class TCBTable;

// One record of a match: its table, the key of the parent record it was found under and
// its own key.
struct TLdrKeyAssociation {
    TLdrTable* Table = nullptr;
    int32_t ParentKey = 0;
    int32_t Key = 0;
};
using TLdrMatch = std::vector<TLdrKeyAssociation>;

class TLdrRun {
public:
    TLdrRun(const TLdrDefinitions& Defs, const TLdrProgressGate& Progress);
    ~TLdrRun();
    TLdrRun(const TLdrRun&) = delete;
    TLdrRun& operator=(const TLdrRun&) = delete;

    // Items must be in table order. Relative dates count from Today. ELdrError for a value
    // that cannot serve its field or a table that cannot be read; TLdrStopSignal when the
    // progress event asked to stop. The output categories are read here: a table that
    // neither carries items (itself or below it) nor shows columns is not walked.
    void Run(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today);
    void Clear();

    // The tables in table order (valid after Run).
    const std::vector<TLdrTable*>& Order() const { return FOrder; }
    const std::vector<TLdrMatch>& Matches() const { return FMatches; }
    // Largest number of child records met under one parent, per iterative table.
    int IterationCount(const TLdrTable* Table) const;

private:
    struct TCompiledItem;

    void CompileItems(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today);
    bool RecordMatches(TLdrTable& Table);
    bool ItemHolds(const TCompiledItem& Item, TCBTable& T);
    void ScanFirstTable();
    bool WalkChildTables(TLdrTable& Parent, int32_t ParentKey, TLdrMatch* Match);

    const TLdrDefinitions& FDefs;
    const TLdrProgressGate& FProgress;
    std::vector<TLdrTable*> FOrder;
    std::map<const TLdrTable*, std::vector<TCompiledItem>> FCompiled;
    std::set<const TLdrTable*> FConstrained;  // tables with items, and their ancestors
    std::set<const TLdrTable*> FWalked;       // tables the walk visits
    std::vector<TLdrMatch> FMatches;
    std::map<const TLdrTable*, int> FIterations;
    int FDepth = 0;
};
