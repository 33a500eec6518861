#pragma once
// The exports of the report writer's graph module, libLedrowGraph.so beside the program:
// the graph window and the chart library it needs, loaded the first time a graph is shown
// (GraphWindow.h) so that the program starts without them.
#include "platform/Export.h"

class QWidget;
struct TGraphData;

extern "C" {

// Shows the bars of Data in the modal graph window over Parent; returns when it closes
// (after running Data.OpenBar when a bar was double-clicked).
TESS_EXPORT void LedrowShowGraph(TGraphData& Data, QWidget* Parent);

}  // extern "C"

using TLedrowShowGraphProc = void (*)(TGraphData&, QWidget*);
inline constexpr const char* kLedrowGraphFile = "libLedrowGraph.so";
inline constexpr const char* kLedrowGraphExports[] = {"LedrowShowGraph"};
