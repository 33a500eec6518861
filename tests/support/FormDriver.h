#pragma once
// The form-test driver shared by every form test.
//
// A form test queues the steps a user would take, then runs the code that shows the modal
// window (ShowModal, exec, a prompt routine). While that code waits in its modal loop, the
// driver runs the steps in order from the event loop: each step waits until its condition
// holds (the active modal window has a given objectName, a message box is up, a predicate is
// true) and then acts. Clicks, typing and keys are posted to the event loop, so a click that
// opens a nested modal box returns at once and the next step can answer that box.
//
// A step that waits longer than the watchdog time, or a modal window left open that long
// after the last step (until Finish, which says the driven code has returned), fails the test (ADD_FAILURE naming what was waited for); the driver
// then closes every modal window so the code under test returns and the test ends instead
// of hanging. A second, harder watchdog ends the process when the event
// loop itself is stuck.
//
//   TFormDriver d;
//   d.OnModal("FmSelectFilter", [&](TFormDriver& f) { f.Type("EdSelectFilter", "smi"); f.Click("btnOk"); });
//   d.OnMessageBox([&](TFormDriver& f) { shown = f.MessageBoxText(); f.PressMessageBox(QMessageBox::Ok); });
//   bool ok = ShowSelectFilterPrompt(value, "Last Name");
//   d.Finish();  // every step ran
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

class QApplication;
class QTimer;

// The one QApplication of a form test program (created on first use, offscreen unless the
// environment asks for another platform).
QApplication& FormTestApplication();

// The control of Form (at any depth: a frame's control too) whose objectName is Name, as
// outside code reaches a form's controls. A test failure and nullptr when there is none, when
// it is not a T, or when more than one control has that name.
QObject* FindFormControl(const QObject& Form, const QString& Name, const char* Kind, const QMetaObject& Meta);
template <class T>
T* FormControl(const QObject& Form, const QString& Name) {
    return static_cast<T*>(FindFormControl(Form, Name, T::staticMetaObject.className(), T::staticMetaObject));
}

class TFormDriver {
public:
    using TStep = std::function<void(TFormDriver&)>;
    using TCondition = std::function<bool()>;

    explicit TFormDriver(std::chrono::milliseconds Watchdog = std::chrono::seconds(10));
    ~TFormDriver();  // fails the test when steps are left; stops the timers
    TFormDriver(const TFormDriver&) = delete;
    TFormDriver& operator=(const TFormDriver&) = delete;

    // ------------------------------------------------------------------ the script
    // Waits until the active modal window is named WindowName, then runs Step.
    TFormDriver& OnModal(const QString& WindowName, TStep Step);
    // Waits until a message box is the active modal window, then runs Step.
    TFormDriver& OnMessageBox(TStep Step);
    // Waits until Condition holds (Description names it in a watchdog failure), then Step.
    TFormDriver& When(const QString& Description, TCondition Condition, TStep Step = {});
    // Runs the event loop until every step ran (for forms shown without a modal loop).
    // False (and a test failure) when the watchdog fired.
    bool RunSteps();
    // Every step ran; otherwise a test failure listing the first one left.
    bool Finish();
    bool WatchdogFired() const { return FWatchdogFired; }

    // ------------------------------------------------------------------ inside a step
    // The active modal window (the form a step acts on), or nullptr.
    static QWidget* ActiveModal();
    // The control of the active modal window with that objectName (the window itself when
    // it has that name); a test failure and nullptr when there is none.
    QWidget* Control(const QString& Name) const;
    template <class T>
    T* Find(const QString& Name) const {
        QWidget* w = Control(Name);
        T* t = qobject_cast<T*>(w);
        if (w && !t) FailMissing(Name, T::staticMetaObject.className());
        return t;
    }
    // Posted to the event loop: a click on a button, text typed into a control key by key,
    // one key press and release. The control is looked up when the step runs.
    void Click(const QString& Name);
    void Type(const QString& Name, const QString& Text);
    void Key(const QString& Name, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    void Key(QWidget* Target, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
             const QString& Text = QString());
    void DoubleClick(QWidget* Target, QPoint Pos);
    // Picks an entry of a combo box as the user does (the index changes, then activated).
    void Choose(const QString& ComboName, int Index);
    // Ticks or clears a check box as a click does (only when it changes).
    void Check(const QString& Name, bool Checked);
    // Closes the active modal window as the window's close box does.
    void CloseWindow();
    // The text of the message box now up ("" when none) and a press of one of its buttons.
    static QString MessageBoxText();
    // Its caption ("" when none).
    static QString MessageBoxTitle();
    void PressMessageBox(QMessageBox::StandardButton Button);

    // Grabs the window into <TESS_SCREENSHOT_DIR>/<Name>.png when that variable is set (for
    // looking at a form as a user sees it); answers the image either way.
    static QImage Screenshot(QWidget* Window, const QString& Name);

    // Every message box text seen by OnMessageBox steps, in order.
    QStringList SeenMessages;
    // Their captions, in the same order.
    QStringList SeenTitles;

private:
    struct TPending {
        QString Description;
        TCondition Condition;
        TStep Step;
    };
    void Queue(TPending Step);
    void Poll();
    void Fire();
    void FailMissing(const QString& Name, const char* Kind) const;
    static void Post(std::function<void()> Action);

    std::deque<TPending> FSteps;
    QPointer<QTimer> FPollTimer;
    QPointer<QTimer> FWatchdogTimer;
    std::chrono::milliseconds FWatchdog;
    bool FWatchdogFired = false;
    bool FRunning = false;
    struct THardWatchdog;
    THardWatchdog* FHard = nullptr;
};
