#pragma once
// The progress window of a long report run: what runs, how far the run got, and "Stop".
// The run stays on the GUI thread; between steps the window lets the event loop turn and
// tells the engine to stop once the user asked for it.
#include <QDialog>
#include <QElapsedTimer>
#include <string>

#include "reports/LedrowObjs.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmLdrProgress : public QDialog, public IProgress {
    Q_OBJECT
public:
    explicit TfrmLdrProgress(QWidget* Parent = nullptr);

    // Where the run stands: the line under the bar and the bar in percent of the range;
    // neither changes once a stop was asked for.
    void SetCaption(const std::string& Caption) override { (void)Caption; }  // the title stays
    void SetLabel(const std::string& Text) override;
    void SetRange(int Total) override;
    void SetPosition(int Done) override;
    int Position() const override { return FPosition; }
    int Max() const override { return FMax; }
    // Shows the window once the run has lasted ShowDelayMs and lets the event loop turn.
    void ProcessMessages() override;
    bool CancelRequested() const override { return FStop; }
    // The line above the bar: which report runs.
    void SetTitle(const std::string& Text);
    void RequestStop() { FStop = true; }
    bool StopRequested() const { return FStop; }

    // How long a run goes before the window appears, so that short runs do not flash it.
    static int ShowDelayMs;

protected:
    void reject() override { RequestStop(); }  // Escape stops the run
    void closeEvent(QCloseEvent* Event) override;

private:
    void Pump();
    // Draws the latest line and bar when the bar moved or the stage changed.
    void ShowProgress();
    QLabel* lblTitle;
    QLabel* lblProgress;
    QProgressBar* pbProgress;
    QPushButton* btnStop;
    QElapsedTimer FStarted;
    int FMax = 0;
    int FPosition = 0;
    bool FStop = false;
    std::string FLabel;  // the latest line and percentage, drawn by ShowProgress
    int FPercent = 0;
    bool FChanged = false;
    int FShownPercent = -1;   // the bar as drawn
    std::string FShownStage;  // the line as drawn, its figures aside
};
