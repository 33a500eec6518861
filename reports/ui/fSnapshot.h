#pragma once
// The agency snapshot ("State of the Agency Report"): for one relative date range and one
// written status, how many quotes were saved, written and not written, and breakdowns by
// line of business, CSR, carrier and the auto and homeowners sub-reports. Every figure is a
// stored report of the snapshot file run with a date and a status filter. TLdrSnapshotData
// (reports/LdrSnapshot.h) does the loading; TfrmSnapshot shows it.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/LdrSnapshot.h"

#include <QRect>
#include <QString>

class QFontMetrics;
class QLabel;
class QListWidget;
class QComboBox;
class QStatusBar;
class TReportController;
class TfrmLdrProgress;

// Where a list line's title and count go: the count right-aligned in a column as wide as the
// list's widest figure (15% of the line at least), ending 4 pixels from the right edge; the
// title in the room left of it.
struct TSnapshotLineLayout {
    QRect Title, Count;
};
TSnapshotLineLayout SnapshotLineLayout(const QRect& Line, const QFontMetrics& M, const QString& WidestFigure);
// The narrowest a list may be: a short title and a seven-digit figure fit.
int SnapshotListMinimumWidth(const QFontMetrics& M);

class TfrmSnapshot : public QDialog {
    Q_OBJECT
public:
    TfrmSnapshot(TReportController& Controller, const std::string& DateTitle, const std::string& StatusTitle,
                 QWidget* Parent = nullptr);
    static TfrmSnapshot* Execute(TReportController& Controller, const std::string& DateTitle,
                                 const std::string& StatusTitle, QWidget* Parent = nullptr);
    TLdrSnapshotData& Data() { return FData; }
    void LoadAllReports();
    // Lets the window go behind the main window (it is never kept on top of it).
    void Unpin();

public slots:
    void btnRunClick();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void ZoomSingleReport(int Which);
    void ZoomList(int List, int Line);
    TReportController& FController;
    TLdrSnapshotData FData;
    QLabel* FListTitles[TLdrSnapshotData::slCount];
    QStatusBar* FStatusBar;
    TfrmLdrProgress* FProgress = nullptr;  // while the reports load
    QLabel *lblQuoted, *lblWritten, *lblNotWritten, *lblUnspecified;
    QListWidget* Lists[TLdrSnapshotData::slCount];
    QComboBox *lstStatus, *lstDate;
};
