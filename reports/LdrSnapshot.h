#pragma once
// The figures of the agency snapshot ("State of the Agency Report") for one relative date
// range and one written status: how many quotes were saved, written and not written, and the
// breakdowns by line of business, CSR, carrier and the auto and homeowners sub-reports, each
// a stored report of the snapshot file. The window that shows them is TfrmSnapshot.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/LdrSession.h"

class TLdrSnapshotData {
public:
    enum { slLOB, slCSR, slCarrier, slAuto, slHome, slCount };
    explicit TLdrSnapshotData(TLdrSession& Session);

    std::string DateTitle = "This Month";
    std::string StatusTitle = "All Quotes";
    bool ReloadTotals = true;
    // Quoted, Written, Not Written; Unspecified = Quoted - Written - Not Written.
    int Counts[3] = {0, 0, 0};
    int Unspecified() const { return Counts[0] - Counts[1] - Counts[2]; }
    std::unique_ptr<TLdrReport> Totals[3];
    // Lines "group<TAB>count" (line of business, CSR, carrier) or "title<TAB>count" (auto,
    // homeowners; each with its own report).
    std::vector<std::string> Lines[slCount];
    std::vector<std::unique_ptr<TLdrReport>> Reports[slCount];
    std::function<void(const std::string&)> Status;
    // Given to every report it runs; once it asks to stop, the whole load stops.
    IProgress* Progress = nullptr;
    int ProgressInterval = TLdrReport::kDefaultProgressInterval;
    // The last load was stopped: nothing of it is kept (no counts, lines or reports) and
    // the totals load again next time.
    bool Stopped = false;

    // Loads everything; answers the first error (the rest still loads), empty when none or
    // when the load was stopped. The reports share their reads: each table is read through
    // about once for all of them.
    std::string LoadAll();
    void AddDateFilter(TLdrReport& Report) const;
    void AddStatusFilter(TLdrReport& Report) const;
    // The list's drill-down report: a copy in detail mode (filtered to the line's group for
    // the first three lists, flagged to be saved into "Your Reports" for the others).
    std::unique_ptr<TLdrReport> DrillDown(int List, int Line);
    // The details behind "Quoted" (0), "Written" (1) or "Not Written" (2); null before they
    // were loaded.
    std::unique_ptr<TLdrReport> TotalsDrillDown(int Which);

private:
    void Clear();
    std::unique_ptr<TLdrReport> Load(const TStoredReportInfo& Info);
    // A report's run, then its results (after the counts put off are made); false when it
    // failed (Error: the first failure's words) or was stopped (Stopped).
    bool Execute(TLdrReport& Report, std::string& Error);
    bool Build(TLdrReport& Report, std::string& Error);
    bool Failed(TLdrReport& Report, std::string& Error);
    TLdrSession& FSession;
};
