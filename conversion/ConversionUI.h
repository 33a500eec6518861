#pragma once
// What the cleanup and conversion steps need from their windows: the splash and the
// progress forms. The Qt forms implement it; tests can hand in their own.
#include <string>

#include "platform/Progress.h"

class ISplash {
public:
    virtual ~ISplash() = default;
    virtual void ShowSplash() = 0;
    virtual void HideSplash() = 0;
    virtual bool SplashVisible() const = 0;
};

// The progress forms are the suite's progress windows: SetLabel is the line of text under
// the bar and CancelRequested the Quit button's flag, which the steps read once per record.
// Besides, they show the time elapsed and a summary, and Quit can be taken back or disabled.
class IProgressWindow : public IProgress {
public:
    virtual void ShowWindow() = 0;
    virtual void CloseWindow() = 0;
    // A new total that keeps the steps done (SetRange starts them again from 0).
    virtual void SetMaximum(int Value) = 0;
    void SetRange(int Total) override {
        SetMaximum(Total);
        SetPosition(0);
    }
    // Steps past the total still count (the bar stays full): the share done is told from them.
    void StepBy(int Delta) { SetPosition(Position() + Delta); }
    virtual void SetElapsedText(const std::string& Text) = 0;
    virtual void ClearQuit() = 0;
    virtual void DisableQuit() = 0;
    virtual void Repaint() = 0;
    // Shows what the run did once it has ended, in a way that never keeps the program from
    // ending when nobody is there to read it.
    virtual void ShowSummary(const std::string& Text) = 0;
};

// Asked once the user has pressed Quit: tells how far the run got ("You've <Done>  N% of all
// the data") and whether to stop. Yes marks the window "Canceled" and answers true; No clears
// the request and goes on with the busy cursor.
bool ConfirmQuit(IProgressWindow& Form, double Total, const std::string& Done);
