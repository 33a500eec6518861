#pragma once
// The progress window of a long report run: what runs, how far the run got, and "Stop".
// The run stays on the GUI thread; the window's progress event lets the event loop turn
// between steps and tells the engine to stop once the user asked for it.
#include <QDialog>
#include <QElapsedTimer>
#include <string>

#include "reports/LedrowObjs.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmLdrProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLdrProgress(QWidget* Parent = nullptr);

    // The event to hand to TLdrReport::SetProgressEvent (valid while the window lives).
    TLdrProgressEvent Event();
    // Shows where the run stands (the window appears once the run has lasted ShowDelayMs),
    // lets the event loop turn and answers false once a stop was asked for.
    bool Step(const TLdrProgress& Progress);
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
    QLabel* lblTitle;
    QLabel* lblProgress;
    QProgressBar* pbProgress;
    QPushButton* btnStop;
    QElapsedTimer FStarted;
    bool FStop = false;
};
