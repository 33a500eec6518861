#pragma once
// The bar graph of a report's group totals; double-clicking a bar (after clicking it) opens
// the details of that group in a new results window.
#include <QDialog>
#include <string>
#include <vector>

class QChartView;
class QBarSet;
class TLdrReport;
class TReportController;

class TfrmGraph : public QDialog {
    Q_OBJECT
public:
    TfrmGraph(TReportController& Controller, QWidget* Parent = nullptr);
    // Fills the chart (Show false: only fills it, for tests) and shows it modally.
    void Execute(TLdrReport& Report, bool Show = true);
    const std::vector<std::string>& Labels() const { return FLabels; }
    const std::vector<double>& Values() const { return FValues; }
    int ClickedBar() const { return FClicked; }
    QChartView* ChartView() const { return Chart1; }

public slots:
    void Chart1ClickSeries(int Index);
    void Chart1DblClick();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TReportController& FController;
    TLdrReport* FReport = nullptr;
    QChartView* Chart1;
    std::vector<std::string> FLabels;
    std::vector<double> FValues;
    int FClicked = -1;
};
