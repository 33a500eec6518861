#pragma once
// The report engine: a report (TLdrReport) over the definitions of the query folder, its
// query items, the walk over the quote tables from the top table down through the child
// tables, and the result rows with header, sort, group totals and summary lines.
//
// Everything runs read-only through the table layer, on the caller's thread. A run
// (Execute) either succeeds or fails with one message (LastError) for the whole run; a
// failed run leaves no results behind, so stale rows are never taken for current ones.
// A long run reports its progress through a callback that can also ask it to stop; a
// stopped run is never a success and, like a failed one, leaves no results.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "reports/LdrDefs.h"
#include "reports/LdrPickLists.h"

namespace pugi {
class xml_node;
}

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

// One record of a match: its table, the key of the parent record it was found under and
// its own key.
struct TLdrKeyAssociation {
    TLdrTable* Table = nullptr;
    int32_t ParentKey = 0;
    int32_t Key = 0;
};
using TLdrMatch = std::vector<TLdrKeyAssociation>;

// A result row: values joined with TAB (values holding a blank, a control character or
// a double quote are enclosed in double quotes, inner quotes doubled), and its object: the
// quote id, 0, or -1 for a group total line.
struct TLdrResultRow {
    std::string Text;
    int32_t Object = 0;
};
// Splits a result row at TAB and removes the quoting.
std::vector<std::string> SplitResultRow(const std::string& Text);
// The quoting of one value of a result row.
std::string QuoteResultValue(const std::string& Value);

// Where a run stands: records of the top table read (psReading, Total = its record count)
// or matches turned into rows (psBuilding, Total = the number of matches).
struct TLdrProgress {
    enum TStage { psReading, psBuilding };
    TStage Stage = psReading;
    int64_t Done = 0;
    int64_t Total = 0;
};
// Answers false to ask the run to stop.
using TLdrProgressEvent = std::function<bool(const TLdrProgress&)>;
// "Reading quotes: 1,200 of 100,022" / "Building rows: 500 of 9,000".
std::string ProgressText(const TLdrProgress& Progress);
// 0..100 (0 when the total is unknown).
int ProgressPercent(const TLdrProgress& Progress);

// How the last Execute or BuildResults ended.
enum TLdrRunStatus { rsNotRun, rsDone, rsFailed, rsStopped };

class TLdrReport {
public:
    // PickLists is shared by the reports of a program and must outlive the report.
    TLdrReport(const TLdrFolders& Folders, TCBDatabase* DB, TLdrPickListManager* PickLists);
    ~TLdrReport();
    TLdrReport(const TLdrReport&) = delete;
    TLdrReport& operator=(const TLdrReport&) = delete;

    // ---------------------------------------------------------- definitions
    // config.xml (when present), structure.xml with every field list, output.xml. Tables
    // are opened read-only (a table the database already has open is reused). ELdrError
    // for a missing or faulty definition.
    void LoadDefinitions();
    void LoadConfig();
    void LoadStructure();
    void LoadOutputCategories();

    const TLdrFolders& Folders() const { return FFolders; }
    TCBDatabase* Database() const { return FDB; }
    TLdrFolder* RootFolder() const { return FRoot.get(); }
    // Every table in load order (a folder's tables before its sub-folders).
    const std::vector<TLdrTable*>& Tables() const { return FTables; }
    // The tables ordered by the text of their SeekOrder; the first is the top table.
    std::vector<TLdrTable*> TableOrder() const;
    // Folder is the Name of the table's folder (backslashes ignored, "\" or "" for the
    // root); letter case is ignored.
    TLdrTable* FindTable(const std::string& Folder, const std::string& Name) const;
    TLdrTable* FindTableByID(int ID) const;
    TLdrConfig& Config() { return FConfig; }
    TLdrOutputCategories& OutputCategories() { return FOutputCategories; }
    TLdrPickListManager& PickLists() const { return *FPickLists; }

    // ---------------------------------------------------------- the query
    const std::vector<std::unique_ptr<TLdrQueryItem>>& QueryItems() const { return FItems; }
    TLdrQueryItem* AddQueryItem(std::unique_ptr<TLdrQueryItem> Item);
    void DeleteQueryItem(int Index);
    void ClearQueryItems() { FItems.clear(); }
    void SetSortFields(TLdrField* First, TLdrField* Second);
    TLdrField* SortField() const { return FSortField; }
    TLdrField* SecondSortField() const { return FSecondSortField; }
    // Adds or replaces the "Equal to" item on the sort field; an empty text removes it.
    void SetSortFieldFilter(const std::string& Text);
    // Items, both sort fields, summary mode and the descriptor's category and
    // sub-category of Other (whose fields must belong to this report's definitions or to
    // an identical set: they are looked up by table and name).
    void CopyQueryItems(const TLdrReport& Other);
    // Every field marked Sort, table by table in load order.
    void ListSortFields(std::vector<TLdrField*>& List) const;
    // The DefaultSort field of the first table, in table order, that has one.
    TLdrField* GetDefaultSortField() const;
    // The same field in this report's definitions (by folder, table, name, sub-name).
    TLdrField* MapField(const TLdrField* Field) const;

    bool SummaryMode = false;
    bool SaveToUser = false;                // memorizing creates a user report
    std::vector<TLdrField*> ChosenColumns;  // empty: the default columns
    TStoredReportInfo Descriptor;

    // ---------------------------------------------------------- running
    // Runs the query: clears the previous results, checks every condition value once,
    // then scans the top table. False on any error, with LastError set and no results.
    // The output categories are read here: a table that neither carries items (itself or
    // below it) nor shows columns is not walked, so enable categories before running.
    bool Execute();
    // Result rows, then the summary line. Call after a successful Execute. False when a
    // table could not be read: LastError tells why and no rows are left.
    bool BuildResults();
    // Empties rows, totals, iteration counts and summary lines; without KeepItems also
    // the query items.
    void ClearResults(bool KeepItems);
    const std::string& LastError() const { return FLastError; }
    TLdrRunStatus RunStatus() const { return FStatus; }
    // The last run was stopped through the progress event (Execute or BuildResults answered
    // false, no rows, no totals, no summary lines).
    bool Stopped() const { return FStatus == rsStopped; }

    // Called once when a stage starts (Done 0) and then every Interval records or matches;
    // an answer of false stops the run. Empty: no progress reports. The calls are kept
    // sparse so a run pays almost nothing for them.
    static constexpr int kDefaultProgressInterval = 500;
    void SetProgressEvent(TLdrProgressEvent Event, int Interval = kDefaultProgressInterval);

    // The date that relative dates count from; the system's date unless set.
    void SetClock(std::function<TDateTime()> Clock) { FClock = std::move(Clock); }
    TDateTime Today() const;

    // ---------------------------------------------------------- results
    const std::vector<TLdrResultRow>& Rows() const { return FRows; }
    // Group value + TAB + count, one per group when the sort field totals on report.
    const std::vector<std::string>& GroupTotals() const { return FGroupTotals; }
    const std::vector<std::string>& SummaryLines() const { return FSummaryLines; }
    int MatchCount() const { return FMatchCount; }
    const std::vector<TLdrMatch>& Matches() const { return FMatches; }
    // The header titles of the output columns.
    const std::vector<std::string>& Header() const { return FHeader; }
    // Columns the canvas draws: summary mode (sort column, 1) and detail mode.
    const std::vector<int>& SummaryColumns() const { return FSummaryColumns; }
    const std::vector<int>& DetailColumns() const { return FDetailColumns; }
    // The sort field's column in the header; -1 when none.
    int SortColumn() const { return FSortColumn; }
    // Largest number of child records met under one parent, per iterative table.
    int IterationCount(const TLdrTable* Table) const;

private:
    struct TCompiledItem;
    struct TBuiltRow;

    void LoadFolder(TLdrFolder& Folder, const pugi::xml_node& Element);
    void LoadTableFields(TLdrTable& Table);
    void OpenTable(TLdrTable& Table);

    void CompileItems();
    bool RecordMatches(TLdrTable& Table);
    bool ItemHolds(const TCompiledItem& Item, TCBTable& T);
    void ScanFirstTable();
    bool WalkChildTables(TLdrTable& Parent, int32_t ParentKey, TLdrMatch* Match);

    void BuildColumnHeaders();
    void BuildResultRows();
    void AddOutputValues(TLdrTable& Table, std::vector<std::string>& Values);
    void AddMissingValues(TLdrTable& Table, std::vector<std::string>& Values);
    void AddMatchCount();
    std::string OutputValue(TLdrField& Field, TCBTable& T);

    TLdrFolders FFolders;
    TCBDatabase* FDB;
    TLdrPickListManager* FPickLists;
    std::unique_ptr<TLdrFolder> FRoot;
    std::vector<TLdrTable*> FTables;
    TLdrConfig FConfig;
    TLdrOutputCategories FOutputCategories;

    std::vector<std::unique_ptr<TLdrQueryItem>> FItems;
    TLdrField* FSortField = nullptr;
    TLdrField* FSecondSortField = nullptr;
    std::function<TDateTime()> FClock;

    // run state
    std::vector<TLdrTable*> FOrder;
    std::map<const TLdrTable*, std::vector<TCompiledItem>> FCompiled;
    std::set<const TLdrTable*> FConstrained;  // tables with items, and their ancestors
    std::set<const TLdrTable*> FWalked;       // tables the walk visits
    std::vector<TLdrMatch> FMatches;
    std::map<const TLdrTable*, int> FIterations;
    std::string FLastError;
    TLdrRunStatus FStatus = rsNotRun;
    int FDepth = 0;
    TLdrProgressEvent FProgress;
    int FProgressInterval = kDefaultProgressInterval;
    // Reports progress; throws the internal stop signal when the event answers false.
    void ReportProgress(TLdrProgress::TStage Stage, int64_t Done, int64_t Total);

    std::vector<TLdrResultRow> FRows;
    std::vector<std::string> FGroupTotals;
    std::vector<std::string> FSummaryLines;
    std::vector<std::string> FHeader;
    std::vector<int> FSummaryColumns;
    std::vector<int> FDetailColumns;
    int FSortColumn = -1;
    int FMatchCount = 0;
};

// Makes reports with their definitions loaded.
class TReportFactory {
public:
    static std::unique_ptr<TLdrReport> CreateReport(const TLdrFolders& Folders, TCBDatabase* DB,
                                                    TLdrPickListManager* PickLists);
};
