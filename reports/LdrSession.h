#pragma once
// What every report of one agency shares, without a window: the database handle, the pick
// lists and the three stored-report files, and the making and copying of reports. The
// results windows are the controller's (reports/ui); a run that shows no window (the agency
// snapshot's figures, a report read to its end) needs only this.
#include <functional>
#include <memory>

#include "reports/LdrPickLists.h"
#include "reports/LdrStoredReports.h"
#include "reports/LedrowObjs.h"

class TCBDatabase;

class TLdrSession {
public:
    explicit TLdrSession(const TLdrFolders& Folders);
    virtual ~TLdrSession();
    TLdrSession(const TLdrSession&) = delete;
    TLdrSession& operator=(const TLdrSession&) = delete;

    const TLdrFolders& Folders() const { return FFolders; }
    TLdrPickListManager& PickLists() { return *FPickLists; }
    TStoredReports& StoredReportsOf(const TStoredReportInfo& Info);
    TStoredReports& StoredReports(int Kind);

    std::unique_ptr<TLdrReport> NewReport(const TStoredReportInfo& Info);
    std::unique_ptr<TLdrReport> CloneReport(const TLdrReport& Report);

    // Drill-downs of the snapshot go into the user's file unless this is on.
    bool MaintenanceMode = false;
    // The date relative dates count from in every new report; the system's date when empty.
    std::function<TDateTime()> Clock;

protected:
    TLdrFolders FFolders;
    std::unique_ptr<TCBDatabase> FDB;
    std::unique_ptr<TLdrPickListManager> FPickLists;
    std::unique_ptr<TStoredReports> FFiles[3];
};
