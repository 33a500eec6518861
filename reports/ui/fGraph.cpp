#include "reports/ui/fGraph.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QHorizontalBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "reports/LedrowObjs.h"
#include "reports/ui/ReportController.h"

TfrmGraph::TfrmGraph(TReportController& Controller, QWidget* Parent) : QDialog(Parent), FController(Controller) {
    setObjectName("frmGraph");
    setWindowTitle("Graphed Results");
    auto* layout = new QVBoxLayout(this);
    Chart1 = new QChartView(this);
    Chart1->setObjectName("Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->viewport()->installEventFilter(this);
    layout->addWidget(Chart1);
    resize(640, 480);
}

void TfrmGraph::Execute(TLdrReport& Report, bool Show) {
    FReport = &Report;
    FLabels.clear();
    FValues.clear();
    for (const std::string& line : Report.GroupTotals()) {
        const size_t tab = line.find('\t');
        FLabels.push_back(tab == std::string::npos ? line : line.substr(0, tab));
        FValues.push_back(tab == std::string::npos ? 0.0 : std::atof(line.c_str() + tab + 1));
    }
    auto* set = new QBarSet("Quotes");
    set->setColor(Qt::blue);
    QStringList categories;
    for (size_t i = 0; i < FLabels.size(); ++i) {
        *set << FValues[i];
        categories << QString::fromStdString(FLabels[i].empty() ? " " : FLabels[i]);
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    auto* labels = new QBarCategoryAxis;
    labels->append(categories);
    chart->addAxis(labels, Qt::AlignLeft);
    series->attachAxis(labels);
    auto* values = new QValueAxis;
    values->setLabelFormat("%d");
    double top = 1;
    for (double v : FValues) top = std::max(top, v);
    // Whole-number ticks: counts are never fractions.
    const double step = std::max(1.0, std::ceil(top / 10));
    values->setRange(0, std::ceil(top / step) * step);
    values->setTickType(QValueAxis::TicksDynamic);
    values->setTickAnchor(0);
    values->setTickInterval(step);
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);
    QChart* old = Chart1->chart();
    Chart1->setChart(chart);
    delete old;
    connect(series, &QHorizontalBarSeries::clicked, this, [this](int index, QBarSet*) { Chart1ClickSeries(index); });
    if (Show) exec();
}

void TfrmGraph::Chart1ClickSeries(int Index) { FClicked = Index; }

void TfrmGraph::Chart1DblClick() {
    if (!FReport || FClicked < 0 || FClicked >= static_cast<int>(FLabels.size())) return;
    auto detail = FController.DrillDownReport(*FReport, FLabels[FClicked]);
    // The graph is modal: its details would open behind it, out of reach. It closes first.
    done(QDialog::Accepted);
    FController.ShowOutput(std::move(detail), true);
}

bool TfrmGraph::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Chart1->viewport() && Event->type() == QEvent::MouseButtonDblClick) Chart1DblClick();
    return QDialog::eventFilter(Watched, Event);
}
