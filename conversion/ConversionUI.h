#pragma once
// What the cleanup and conversion steps need from their windows: the splash and the
// progress forms. The Qt forms implement it; tests can hand in their own.
#include <string>

class ISplash {
public:
    virtual ~ISplash() = default;
    virtual void ShowSplash() = 0;
    virtual void HideSplash() = 0;
    virtual bool SplashVisible() const = 0;
};

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void ShowWindow() = 0;
    virtual void CloseWindow() = 0;
    virtual void SetMaximum(int Value) = 0;
    virtual void SetPosition(int Value) = 0;
    virtual int Position() const = 0;
    virtual void StepBy(int Delta) = 0;
    virtual void SetProgressText(const std::string& Text) = 0;
    virtual void SetElapsedText(const std::string& Text) = 0;
    // The Quit button only sets this flag; the steps read it once per record.
    virtual bool QuitRequested() const = 0;
    virtual void ClearQuit() = 0;
    virtual void DisableQuit() = 0;
    virtual void Repaint() = 0;
    // Handles pending window messages, so that the window repaints and Quit can be pressed.
    virtual void ProcessMessages() = 0;
    // Shows what the run did once it has ended, in a way that never keeps the program from
    // ending when nobody is there to read it.
    virtual void ShowSummary(const std::string& Text) = 0;
};

// Asked once the user has pressed Quit: tells how far the run got ("You've <Done>  N% of all
// the data") and whether to stop. Yes marks the window "Canceled" and answers true; No clears
// the request and goes on with the busy cursor.
bool ConfirmQuit(IProgressWindow& Form, double Total, const std::string& Done);
