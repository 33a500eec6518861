#pragma once
// The report writer's controller: the agency's reports (the session: database handle, pick
// lists, the three stored-report files) with their windows; runs, memorizes, copies, moves and
// deletes reports and opens a results window per run.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/LdrSession.h"

class QWidget;
class TfrmLdrOutput;

class TReportController : public TLdrSession {
public:
    // MainWindow (may be null in tests) becomes the parent of the results windows.
    TReportController(const TLdrFolders& Folders, QWidget* MainWindow);
    ~TReportController() override;
    TReportController(const TReportController&) = delete;
    TReportController& operator=(const TReportController&) = delete;

    // Style 1 summary, 2 detail, 0 as stored. The results window, or null when the query
    // does not exist.
    TfrmLdrOutput* RunStoredReport(const TStoredReportInfo& Info, int Style, bool SaveToUser);
    TfrmLdrOutput* RunUserReport(const TStoredReportInfo& Info, int Style);
    // A new report for the descriptor (from the sub-category's template when it has one)
    // through the query builder; null when the builder was cancelled.
    TfrmLdrOutput* RunNewReport(TStoredReportInfo& Info);
    TfrmLdrOutput* ShowOutput(std::unique_ptr<TLdrReport> Report, bool Immediate);

    bool AskReportTitle(TLdrReport& Report, std::string& Title);
    bool MemorizeReport(TLdrReport& Report);
    bool EditQuery(TLdrReport& Report);
    bool ChooseColumns(TLdrReport& Report);
    // The fields "Columns to Show..." offers: every column the details show by default, in
    // the order the definitions were loaded.
    static std::vector<TLdrField*> ColumnChoices(const TLdrReport& Report);
    void FillDateList(std::vector<std::string>& Strings);
    // Opens a quote in the rating program (an argument list, never a command line).
    void OpenQuote(int QuoteID);

    void OutputActivated(TfrmLdrOutput* Output);
    void OutputClosed(TfrmLdrOutput* Output);
    TfrmLdrOutput* LastOutput() const;

    // Hooks the main window and tests set.
    // Asks the title (the proposal given); false when cancelled.
    std::function<bool(std::string& Title)> TitleAsker;
    // The query builder; empty: the report is confirmed as it stands when it has items.
    std::function<bool(TLdrReport& Report)> QueryEditor;
    // Called after a save (Remove false) or delete (Remove true); Report is the report
    // saved or discarded (null for a delete in the trees).
    std::function<void(const TStoredReportInfo& Info, bool Remove, const TLdrReport* Report)> TreesChanged;
    // Called when a results window lets its report go.
    std::function<void(const TLdrReport& Report)> ReportClosed;
    // A copy of the report narrowed to one group of its sort field (the blank group to its
    // blank rows), or with AllGroups to none, in detail mode, saved into the user's file
    // when memorized (the drill-down of a summary row, the "Total for All" line or a bar).
    std::unique_ptr<TLdrReport> DrillDownReport(const TLdrReport& Report, const std::string& Group,
                                                bool AllGroups = false);

private:
    QWidget* FMainWindow;
    QPointer<QWidget> FLastOutput;
};
