#pragma once
// The one way long work tells a window how far it has come and learns that the user wants
// it to stop. Work runs on the GUI thread: between its steps it lets the window handle its
// messages (ProcessMessages) and asks CancelRequested, which turns true once the user
// pressed the window's Cancel or Quit button; the work then stops in its own way (a result
// code, its own exception). A window without such a button never asks to stop.
#include <algorithm>
#include <string>

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void SetCaption(const std::string& Caption) = 0;
    // The line of text under the caption; a window without one ignores it.
    virtual void SetLabel(const std::string& Text) { (void)Text; }
    // A new total of steps (at least one); the steps done go back to 0.
    virtual void SetRange(int Total) = 0;
    virtual void SetPosition(int Done) = 0;
    virtual int Position() const = 0;
    virtual int Max() const = 0;
    // One step more, never beyond the total.
    virtual void Step() {
        if (Position() < Max()) SetPosition(Position() + 1);
    }
    // Lets pending window messages run: repaints, and a press of Cancel.
    virtual void ProcessMessages() {}
    // True once the user asked the work to stop.
    virtual bool CancelRequested() const { return false; }
};

// Progress that nobody watches: keeps the numbers, shows nothing, never asks to stop. Work
// handed no window reports here, so it never tests for one.
class TSilentProgress : public IProgress {
public:
    void SetCaption(const std::string&) override {}
    void SetRange(int Total) override {
        FMax = Total;
        FPos = 0;
    }
    void SetPosition(int Done) override { FPos = Done; }
    int Position() const override { return FPos; }
    int Max() const override { return FMax; }
    void Step() override { FPos = std::min(FPos + 1, FMax); }

private:
    int FMax = 100;
    int FPos = 0;
};

// The progress to report to: P, or one nobody watches.
inline IProgress& ProgressOrSilent(IProgress* P) {
    static TSilentProgress none;
    return P ? *P : none;
}
