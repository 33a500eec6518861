/*
 * Module export: runs the modal graph window over Parent on Data's bars.
 */
#include "reports/ui/LedrowGraphExports.h"
#include "reports/ui/fGraph.h"

void LedrowShowGraph(TGraphData& Data, QWidget* Parent) {
    TfrmGraph graph(Parent);
    graph.Execute(std::move(Data));
}
