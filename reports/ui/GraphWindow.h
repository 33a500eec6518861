#pragma once
// A report's graph: its group totals as bars, shown by the program's graph module.
#include <string>

class QWidget;
class TLdrReport;
class TReportController;
struct TGraphData;

// One bar a group total of Report ("label<TAB>count" lines); double-clicking a bar opens that
// group's details (Controller's drill-down) in a new results window.
TGraphData GraphOf(TReportController& Controller, TLdrReport& Report);

// Shows Report's graph modally over Parent through libLedrowGraph.so from Folder (by default
// the program's own folder, where the build and the install put it). When the module cannot
// be loaded, says so and why in an error message and answers false.
bool ShowGraph(TReportController& Controller, TLdrReport& Report, QWidget* Parent,
               const std::string& Folder = std::string());
