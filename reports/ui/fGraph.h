#pragma once
// The bar graph of a report's group totals; double-clicking a bar (after clicking it) opens
// the details of that group in a new results window. The window knows only its bars: it is
// built into the program's graph module (LedrowGraphExports.h), so that the chart library and
// the OpenGL libraries it needs load when a graph is first shown, not when the program starts.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QChartView;

// What a graph shows: one bar a group, its label and its value, and what double-clicking
// bar Bar does (called once the graph has closed, so that what it opens is not hidden behind
// the modal graph).
struct TGraphData {
    std::vector<std::string> Labels;
    std::vector<double> Values;
    std::function<void(int Bar)> OpenBar;
};

class TfrmGraph : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGraph(QWidget* Parent = nullptr);
    // Fills the chart (Show false: only fills it, for tests) and shows it modally.
    void Execute(TGraphData Data, bool Show = true);
    const std::vector<std::string>& Labels() const { return FData.Labels; }
    const std::vector<double>& Values() const { return FData.Values; }
    int ClickedBar() const { return FClicked; }
    QChartView* ChartView() const { return Chart1; }

public slots:
    void Chart1ClickSeries(int Index);
    void Chart1DblClick();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QChartView* Chart1;
    TGraphData FData;
    int FClicked = -1;
};
