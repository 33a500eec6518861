/*
 * Shows a modal horizontal bar chart built from a TGraphData, and turns a click on a bar followed
 * by a double-click into a call to OpenBar. Execute stores the data, builds a fresh chart and
 * replaces the one on show. The series' clicked signal records the bar in FClicked. An event
 * filter on the chart viewport catches double-clicks and calls Chart1DblClick, which closes the
 * dialog before calling OpenBar.
 */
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

TfrmGraph::TfrmGraph(QWidget* Parent) : QDialog(Parent) {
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

void TfrmGraph::Execute(TGraphData Data, bool Show) {
    FData = std::move(Data);
    // There is one bar per label: missing values become 0 and extra values are dropped.
    FData.Values.resize(FData.Labels.size());
    // Each fill forgets the bar clicked on the previous chart, so a double-click opens nothing
    // until a bar is clicked again.
    FClicked = -1;
    auto* set = new QBarSet("Quotes");
    set->setColor(Qt::blue);
    QStringList categories;
    for (size_t i = 0; i < FData.Labels.size(); ++i) {
        *set << FData.Values[i];
        categories << QString::fromStdString(FData.Labels[i].empty() ? " " : FData.Labels[i]);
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
    // Starting at 1 keeps the axis range non-empty when every value is 0 or there are no bars. For
    // example, a top of 37 gives a step of 4 and a range of 0 to 40.
    double top = 1;
    for (double v : FData.Values) top = std::max(top, v);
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
    // The view no longer holds the previous chart once the new one is set, so it is deleted here.
    delete old;
    connect(series, &QHorizontalBarSeries::clicked, this, [this](int index, QBarSet*) { Chart1ClickSeries(index); });
    if (Show) exec();
}

void TfrmGraph::Chart1ClickSeries(int Index) { FClicked = Index; }

void TfrmGraph::Chart1DblClick() {
    // A double-click with no bar clicked, or with an index outside the labels, does nothing.
    if (!FData.OpenBar || FClicked < 0 || FClicked >= static_cast<int>(FData.Labels.size())) return;
    // The graph is modal: its details would open behind it, out of reach. It closes first.
    done(QDialog::Accepted);
    FData.OpenBar(FClicked);
}

bool TfrmGraph::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Chart1->viewport() && Event->type() == QEvent::MouseButtonDblClick) Chart1DblClick();
    return QDialog::eventFilter(Watched, Event);
}
