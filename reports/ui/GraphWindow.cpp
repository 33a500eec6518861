/*
 * Turns a report's group totals into bar data and shows it through a graph module loaded at run
 * time. GraphOf splits each total line at its first tab into a label and a value and wires each
 * bar to a drill-down. ShowGraph first resolves the module's entry point, returning false when it
 * cannot, and only then builds the data and passes it over.
 */
#include "reports/ui/GraphWindow.h"

#include <cstdlib>

#include "platform/DynLib.h"
#include "reports/LedrowObjs.h"
#include "reports/ui/LedrowGraphExports.h"
#include "reports/ui/ReportController.h"
#include "reports/ui/WriterModule.h"
#include "reports/ui/fGraph.h"

// A line with no tab becomes a label with value 0, and std::atof gives 0 for non-numeric text. For
// example, "MA\t12" gives label "MA" and value 12.
TGraphData GraphOf(TReportController& Controller, TLdrReport& Report) {
    TGraphData data;
    for (const std::string& line : Report.GroupTotals()) {
        const size_t tab = line.find('\t');
        data.Labels.push_back(tab == std::string::npos ? line : line.substr(0, tab));
        data.Values.push_back(tab == std::string::npos ? 0.0 : std::atof(line.c_str() + tab + 1));
    }
    // Controller and Report are captured by reference, so both must outlive the graph. The labels
    // are a copy, and at() throws for a bar index past the last label.
    data.OpenBar = [&Controller, &Report, labels = data.Labels](int Bar) {
        Controller.ShowOutput(Controller.DrillDownReport(Report, labels.at(static_cast<size_t>(Bar))), true);
    };
    return data;
}

bool ShowGraph(TReportController& Controller, TLdrReport& Report, QWidget* Parent, const std::string& Folder) {
    // Loaded on each showing and never unmapped (the module is built to stay): after the
    // first showing this costs a look-up.
    TDynLib module;
    TLedrowShowGraphProc show = nullptr;
    // The message and the folder go to LoadWriterModule; on failure nothing is built or shown.
    if (!LoadWriterModule(module, kLedrowGraphFile, {{"LedrowShowGraph", ProcTarget(show)}},
                          "The graph cannot be shown: its module could not be loaded", Folder))
        return false;
    TGraphData data = GraphOf(Controller, Report);
    show(data, Parent);
    return true;
}
