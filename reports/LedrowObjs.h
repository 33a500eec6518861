#pragma once
// The report engine: a report (TLdrReport) over the definitions of the query folder
// (TLdrDefinitions, LdrDefs), its query items (LdrQuery), the run that walks the quote
// tables from the top table down through the child tables (TLdrRun, LdrRun), and the result
// rows with header, sort, group totals and summary lines (TLdrResults, LdrResults). The
// report holds the query and ties the other three together.
//
// Everything runs read-only through the table layer, on the caller's thread. A run
// (Execute) either succeeds or fails with one message (LastError) for the whole run; a
// failed run leaves no results behind, so stale rows are never taken for current ones.
// A long run reports its progress through a callback that can also ask it to stop; a
// stopped run is never a success and, like a failed one, leaves no results.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GenRoutines.h"
#include "reports/LdrDefs.h"
#include "reports/LdrPickLists.h"
#include "reports/LdrQuery.h"
#include "reports/LdrResults.h"
#include "reports/LdrRun.h"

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
    void LoadConfig() { FDefs.LoadConfig(); }
    // Also forgets the query: items, sort fields and chosen columns name the old tables.
    void LoadStructure();
    void LoadOutputCategories() { FDefs.LoadOutputCategories(); }

    TLdrDefinitions& Definitions() { return FDefs; }
    const TLdrDefinitions& Definitions() const { return FDefs; }
    const TLdrFolders& Folders() const { return FDefs.Folders(); }
    TCBDatabase* Database() const { return FDefs.Database(); }
    TLdrFolder* RootFolder() const { return FDefs.RootFolder(); }
    // Every table in load order (a folder's tables before its sub-folders).
    const std::vector<TLdrTable*>& Tables() const { return FDefs.Tables(); }
    // The tables ordered by the text of their SeekOrder; the first is the top table.
    std::vector<TLdrTable*> TableOrder() const { return FDefs.TableOrder(); }
    // Folder is the Name of the table's folder (backslashes ignored, "\\" or "" for the
    // root); letter case is ignored.
    TLdrTable* FindTable(const std::string& Folder, const std::string& Name) const {
        return FDefs.FindTable(Folder, Name);
    }
    TLdrTable* FindTableByID(int ID) const { return FDefs.FindTableByID(ID); }
    TLdrConfig& Config() { return FDefs.Config(); }
    TLdrOutputCategories& OutputCategories() { return FDefs.OutputCategories(); }
    TLdrPickListManager& PickLists() const { return FDefs.PickLists(); }

    // ---------------------------------------------------------- the query
    const std::vector<std::unique_ptr<TLdrQueryItem>>& QueryItems() const { return FItems; }
    TLdrQueryItem* AddQueryItem(std::unique_ptr<TLdrQueryItem> Item);
    void DeleteQueryItem(int Index);
    void ClearQueryItems() {
        FItems.clear();
        MissingColumns.clear();
    }
    // Columns that conditions of the stored report name but the table lacks (an older
    // quote folder): such a report does not run, it would answer a different question.
    struct TMissingColumn {
        std::string Table, Column;
    };
    std::vector<TMissingColumn> MissingColumns;
    void SetSortFields(TLdrField* First, TLdrField* Second);
    TLdrField* SortField() const { return FSortField; }
    TLdrField* SecondSortField() const { return FSecondSortField; }
    // Adds or replaces the "Equal to" item on the sort field; an empty text removes it.
    void SetSortFieldFilter(const std::string& Text);
    // Narrows the report to one group of its sort field: an "Equal to" item on the group's
    // value, or for the blank group (a value that shows blank) an "Is Blank" item.
    void SetSortFieldGroup(const std::string& Group);
    // Items, both sort fields, summary mode and the descriptor's category and
    // sub-category of Other (whose fields must belong to this report's definitions or to
    // an identical set: they are looked up by table and name).
    void CopyQueryItems(const TLdrReport& Other);
    // Every field marked Sort, table by table in load order.
    void ListSortFields(std::vector<TLdrField*>& List) const;
    // The DefaultSort field of the first table, in table order, that has one.
    TLdrField* GetDefaultSortField() const;
    // The same field in this report's definitions (by folder, table, name, sub-name).
    TLdrField* MapField(const TLdrField* Field) const { return FDefs.MapField(Field); }

    bool SummaryMode = false;
    // Only the number of matches is wanted (a figure of the agency snapshot): the run keeps
    // no rows and BuildResults makes none, only the match count and the summary line. Not
    // copied with the query.
    bool CountOnly = false;
    // How many bytes of its matched records' shown values a run keeps at the most (counted
    // as if every record of their tables matched), the smallest tables' first. Of the tables
    // past that it keeps record numbers and reads each record again when its line is made:
    // 16 bytes a quote in place of every value, at a read of the table for each row read.
    size_t KeptValues = size_t(24) << 20;
    bool SaveToUser = false;                // memorizing creates a user report
    std::vector<TLdrField*> ChosenColumns;  // empty: the default columns
    TStoredReportInfo Descriptor;

    // ---------------------------------------------------------- running
    // Runs the query: clears the previous results, checks every condition value once,
    // then scans the top table. False on any error, with LastError set and no results.
    // The output categories are read here: a table that neither carries items (itself or
    // below it) nor shows columns is not walked, so enable categories before running.
    bool Execute();
    // The first lines of a detail report without its whole run: the results then hold at
    // least Lines lines, each as the whole report shows it at its place (its rows ordered and
    // grouped, its group totals counted), but not the lines after them, and their match count
    // and summary line are not the report's. For a report sorted by a text field of its top
    // table: the records with the first sort values are found from that one field, then run
    // alone, more of them while the lines fall short; of the records of the last value taken,
    // those whose leading shown values (plain text) come first. False, with no results, when the report
    // is not of that kind, a read fails (the whole run tells why) or the lines would be about
    // the whole report anyway.
    bool ExecuteFirstLines(size_t Lines);
    // Result rows, then the summary line. Call after a successful Execute. False when a
    // table could not be read: LastError tells why and no rows are left.
    bool BuildResults();
    // Empties rows, totals, iteration counts and summary lines; without KeepItems also
    // the query items.
    void ClearResults(bool KeepItems);
    const std::string& LastError() const { return FLastError; }
    TLdrRunStatus RunStatus() const { return FStatus; }
    // The last run was stopped through its progress (Execute or BuildResults answered
    // false, no rows, no totals, no summary lines).
    bool Stopped() const { return FStatus == rsStopped; }

    // Told once when a stage starts and then every Interval records or matches; once it asks
    // to stop, the run stops. nullptr: no progress reports. The reports are kept sparse so
    // a run pays almost nothing for them. Progress must outlive the runs it is set for.
    static constexpr int kDefaultProgressInterval = TLdrProgressGate::kDefaultInterval;
    void SetProgress(IProgress* Progress, int Interval = kDefaultProgressInterval);

    // The date that relative dates count from; the system's date unless set.
    void SetClock(std::function<TDateTime()> Clock) { FClock = std::move(Clock); }
    TDateTime Today() const;

    // ---------------------------------------------------------- results
    const TLdrResultRows& Rows() const { return FResults.Rows(); }
    // Group value + TAB + count, one per group when the sort field totals on report.
    const std::vector<std::string>& GroupTotals() const { return FResults.GroupTotals(); }
    const std::vector<std::string>& SummaryLines() const { return FResults.SummaryLines(); }
    int MatchCount() const { return FResults.MatchCount(); }
    const TLdrMatches& Matches() const { return FRun.Matches(); }
    // The header titles of the output columns.
    const std::vector<std::string>& Header() const { return FResults.Header(); }
    // Columns the canvas draws: summary mode (sort column, 1) and detail mode.
    const std::vector<int>& SummaryColumns() const { return FResults.SummaryColumns(); }
    const std::vector<int>& DetailColumns() const { return FResults.DetailColumns(); }
    // The sort field's column in the header; -1 when none.
    int SortColumn() const { return FResults.SortColumn(); }
    // Largest number of child records met under one parent, per iterative table.
    int IterationCount(const TLdrTable* Table) const { return FRun.IterationCount(Table); }

private:
    void AddMatchCount();
    const TLdrField* CountableSortField() const;
    // No results and no error: ExecuteFirstLines leaves the run to the whole report.
    bool Fail();

    TLdrDefinitions FDefs;
    std::vector<std::unique_ptr<TLdrQueryItem>> FItems;
    TLdrField* FSortField = nullptr;
    TLdrField* FSecondSortField = nullptr;
    std::function<TDateTime()> FClock;

    TLdrProgressGate FProgress;
    TLdrRun FRun;
    TLdrResults FResults;
    std::string FLastError;
    TLdrRunStatus FStatus = rsNotRun;
};

// Makes reports with their definitions loaded.
class TReportFactory {
public:
    static std::unique_ptr<TLdrReport> CreateReport(const TLdrFolders& Folders, TCBDatabase* DB,
                                                    TLdrPickListManager* PickLists);
};
