#pragma once
// The one way long work tells a window how far it has come and learns that the user wants
// it to stop. Work runs on the GUI thread: between its steps it lets the window handle its
// messages (ProcessMessages) and asks CancelRequested, which turns true once the user
// pressed the window's Cancel or Quit button; the work then stops in its own way (a result
// code, its own exception). A window without such a button never asks to stop.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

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
    // A new stage: its caption and total at once.
    virtual void Start(int Total, const std::string& Caption) {
        SetCaption(Caption);
        SetRange(Total);
    }
    // The work is over, done, stopped or failed: a window that shows only while work runs
    // may go.
    virtual void Finish() {}
    // The share done, from 0 to 1, as steps of the current total.
    void SetShare(double Done) {
        const double clamped = std::clamp(Done, 0.0, 1.0);
        SetPosition(static_cast<int>(clamped * static_cast<double>(Max()) + 0.5));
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

// The hooks a caller outside the suite hands in (start with a total and a caption, one step
// of an amount and a flag, stop), seen by the work as its progress. Any hook may be empty.
class TProgressHooks : public TSilentProgress {
public:
    using TStart = std::function<void(int Count, const std::string& Caption)>;
    using TStop = std::function<void()>;
    using TStep = std::function<void(int Amount, int Flag)>;

    TProgressHooks() = default;
    TProgressHooks(TStart OnStart, TStop OnStop, TStep OnStep)
        : FOnStart(std::move(OnStart)), FOnStop(std::move(OnStop)), FOnStep(std::move(OnStep)) {}

    void Start(int Total, const std::string& Caption) override {
        TSilentProgress::Start(Total, Caption);
        if (FOnStart) FOnStart(Total, Caption);
    }
    void Step() override {
        TSilentProgress::Step();
        if (FOnStep) FOnStep(1, 0);
    }
    void Finish() override {
        if (FOnStop) FOnStop();
    }

    const TStart& OnStart() const { return FOnStart; }
    const TStop& OnStop() const { return FOnStop; }
    const TStep& OnStep() const { return FOnStep; }

private:
    TStart FOnStart;
    TStop FOnStop;
    TStep FOnStep;
};
