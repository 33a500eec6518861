#pragma once
// The results window: the report drawn as a page image in a scroll area, turned with
// "Previous Page" / "Next Page", with printing, export, columns, the query builder, the
// graph and saving.
#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/ui/LdrGen.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QComboBox;
class QPagedPaintDevice;
class TReportController;
class TfrmLdrProgress;

class TfrmLdrOutput : public QWidget {
    Q_OBJECT
public:
    TfrmLdrOutput(TReportController& Controller, std::unique_ptr<TLdrReport> Report, bool Immediate,
                  QWidget* Parent = nullptr);
    ~TfrmLdrOutput() override;

    TLdrReport& Report() { return *FReport; }
    TLdrReportCanvas& Canvas() { return FCanvas; }
    // The size of the page on show.
    QSize PageSize() const { return FPageSize; }
    int CurrentPage() const { return FPage; }
    bool Changed() const { return FChanged; }

    // What showing the window does: the sort choices, then a run (or the query builder).
    void Start();
    bool RunReport();
    bool RefreshResults();
    void RenderPage(int Page = 1);
    void UpdateCaption();
    // What the save question calls the report: its title, else its lookup items, with its mode.
    std::string ReportName() const;
    void HandleClick(int X, int Y);
    void DrillDown(int X, int Y);
    void FillSortList();
    // Prints every page onto a printer-like device (a PDF writer in tests).
    bool PrintTo(QPagedPaintDevice& Device);
    // The export: checks for rows and writes the file; Choice 0 opens it in the spreadsheet,
    // 1 with the desktop's opener, 2 only saves.
    bool ExportTo(const std::string& FileName, int Choice);
    // "Lookup " + title without slashes + Extension in the documents folder; empty when none.
    static std::string ProposedExportName(const std::string& Title, const std::string& Extension = ".txt");
    // Largest page image height; a longer result pages on with "Next Page".
    static int MaxPageHeight;
    // Records (or matches) between two progress reports of a run.
    static int ProgressInterval;
    // The progress window of the run under way (null when none runs).
    TfrmLdrProgress* Progress() const { return FProgress.get(); }
    // Told when a detail report's first page is on show before its whole run (the page's
    // lines are the report's; its count comes with the whole run), at most once a run.
    static std::function<void(TfrmLdrOutput&)> FirstLinesShown;
    // Whether the page on show holds only the first lines of a run still under way.
    bool ShowsFirstLines() const { return FFirstLinesShown; }

public slots:
    void btnSaveClick();
    void brnPrintClick();
    void xpBitBtn1Click();
    void btnColumnsClick();
    void btnConfigureClick();
    void btnGraphClick();
    void lstSortClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    class TRunScope;
    bool Execute();
    void DrawPage(int Page, int Height, bool KeepScroll = false);
    // The page after a stopped run: the lookup header and a line that says so.
    void ShowStopped();
    void ShowError(const std::string& Text);
    // A detail report's first page from a run of its first records only, shown while the
    // whole run goes on; false when the report is not of the kind (TLdrReport::ExecuteFirstLines).
    bool ShowFirstLines();
    // While a run goes on (its progress window is modal, but a click may be on its way), what
    // the user asks of the results waits for them: Action is kept and done once the run ends.
    // False when no run goes on.
    bool Later(std::function<void()> Action);
    std::vector<std::function<void()>> FLater;

    TReportController& FController;
    std::unique_ptr<TLdrReport> FReport;
    bool FImmediate;
    bool FStarted = false;
    bool FChanged = false;
    int FPage = 1;
    int FBitmapHeight = 0;
    TLdrReportCanvas FCanvas;
    QSize FPageSize;
    // What the page's text is measured on.
    QImage FProbe{1, 1, QImage::Format_RGB32};
    std::unique_ptr<TfrmLdrProgress> FProgress;
    // The page shows the first lines while the whole run goes on.
    bool FFirstLinesShown = false;

    QScrollArea* sbReport;
    // The page: as large as the page image would be, drawing what is in view when shown.
    QWidget* imgReport;
    // Whether imgReport shows the canvas's page (false while the rows change or after a clear).
    bool FPageShown = false;
    QPushButton* btnConfigure;
    QPushButton* btnColumns;
    QPushButton* btnGraph;
    QPushButton* xpBitBtn1;
    QPushButton* brnPrint;
    QPushButton* btnSave;
    QLabel* lblSort;
    QComboBox* lstSort;
    std::vector<TLdrField*> FSortFields;
};

// The export window: a file name (proposed by the caller) and how to open the file.
class QLineEdit;
class TfrmExportOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportOptions(const std::string& FileName, QWidget* Parent = nullptr);
    std::string FileName() const;
    int Choice() const { return FChoice; }  // -1: closed without a choice

private:
    void Choose(int Choice);
    QLineEdit* edtFileName;
    int FChoice = -1;
};
