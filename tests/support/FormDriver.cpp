/*
 * Drives modal Qt forms from a test script. OnModal, OnMessageBox and When queue steps in FSteps.
 * A poll chain that reschedules itself every kPollMs checks the front step's condition and runs
 * the step once it holds. A single-shot Qt watchdog restarts on each step taken; if it fires, it
 * records a failure, drops the remaining steps and hides modal windows so the driven code returns.
 * A thread-based watchdog, extended on every poll, ends the process when the event loop stops
 * turning. Actions a step takes are posted behind QPointer guards, so they run after the step
 * returns and skip widgets deleted in between.
 */
#include "tests/support/FormDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/QtMessageService.h"

namespace {
// The period of the poll chain, of RunSteps' check timer and of the closing chain in
// CloseModalWindows.
constexpr int kPollMs = 10;

// The chain runs in Context, so it stops when the driver goes.
void CloseModalWindows(QObject* Context, int Rounds) {
    QWidget* w = QApplication::activeModalWidget();
    // The chain stops when no modal window is left or the rounds are used up: Fire passes 50, so
    // at most 50 windows are hidden, one every 10 ms.
    if (!w || Rounds <= 0) return;
    w->hide();
    QTimer::singleShot(kPollMs, Context, [Context, Rounds] { CloseModalWindows(Context, Rounds - 1); });
}
}  // namespace

// The lambda runs once, on first use. argc and argv are static because QApplication keeps
// references to them for as long as it lives.
QApplication& FormTestApplication() {
    static int argc = 1;
    static char name[] = "formtest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        RegisterQtMessageService();
        // Gone when the tests end (while Qt's own globals still live), so the font and
        // platform caches are released too.
        struct TQtApplicationEnd : ::testing::Environment {
            void TearDown() override { delete qApp; }
        };
        ::testing::AddGlobalTestEnvironment(new TQtApplicationEnd);
        return a;
    }();
    return *app;
}

// Ends the process when the event loop itself stops turning (a busy loop in a handler, a
// wait that never pumps): the Qt watchdog cannot fire then.
struct TFormDriver::THardWatchdog {
    std::mutex Lock;
    std::condition_variable Wake;
    // Guarded by Lock; Extend moves it forward, and the thread rereads it on every wake.
    std::chrono::steady_clock::time_point Deadline;
    std::chrono::milliseconds Span;
    bool Stop = false;
    std::thread Thread;

    explicit THardWatchdog(std::chrono::milliseconds span) : Span(span) {
        Deadline = std::chrono::steady_clock::now() + Span;
        Thread = std::thread([this] {
            std::unique_lock<std::mutex> l(Lock);
            while (!Stop) {
                // A wake by notify, a spurious wake, or a timeout after Extend moved Deadline only
                // loops and waits again. Only a timeout with Deadline still passed ends the
                // process.
                if (Wake.wait_until(l, Deadline) == std::cv_status::timeout && !Stop &&
                    std::chrono::steady_clock::now() >= Deadline) {
                    std::fprintf(stderr, "form driver: the event loop did not turn for %lld ms; ending the test\n",
                                 static_cast<long long>(Span.count()));
                    std::fflush(stderr);
                    // _Exit skips destructors and atexit handlers, so a stuck main thread cannot
                    // hold up the exit; the process ends with status 124.
                    std::_Exit(124);
                }
            }
        });
    }
    void Extend() {
        std::lock_guard<std::mutex> l(Lock);
        Deadline = std::chrono::steady_clock::now() + Span;
    }
    // Stop is set under the lock and then notified, so the thread cannot miss it between its check
    // and its wait. The join happens before the members go.
    ~THardWatchdog() {
        {
            std::lock_guard<std::mutex> l(Lock);
            Stop = true;
        }
        Wake.notify_all();
        Thread.join();
    }
};

TFormDriver::TFormDriver(std::chrono::milliseconds Watchdog) : FWatchdog(Watchdog) {
    // The application must exist first, because both timers are parented to qApp.
    FormTestApplication();
    FWatchdogTimer = new QTimer(qApp);
    FWatchdogTimer->setSingleShot(true);
    FWatchdogTimer->setInterval(static_cast<int>(FWatchdog.count()));
    QObject::connect(FWatchdogTimer, &QTimer::timeout, [this] { Fire(); });
    FPollTimer = new QTimer(qApp);  // the context of the poll chain: deleting it ends the chain
    // Three times the Qt watchdog plus five seconds: with the default 10 s, the event loop may
    // stall for 35 s before the process ends.
    FHard = new THardWatchdog(FWatchdog * 3 + std::chrono::seconds(5));
    QTimer::singleShot(kPollMs, FPollTimer, [this] { Poll(); });
    FWatchdogTimer->start();
}

TFormDriver::~TFormDriver() {
    // Finish runs while the timers still exist. Deleting FPollTimer then cancels any pending poll
    // or closing round, since both use it as their context.
    Finish();
    delete FPollTimer;
    delete FWatchdogTimer;
    delete FHard;
}

TFormDriver& TFormDriver::OnModal(const QString& WindowName, TStep Step) {
    Queue({"modal window " + WindowName,
           [WindowName] {
               QWidget* w = ActiveModal();
               // Visibility is required too, so a window of that name that is already hidden does
               // not match.
               return w && w->objectName() == WindowName && w->isVisible();
           },
           std::move(Step)});
    return *this;
}

TFormDriver& TFormDriver::OnMessageBox(TStep Step) {
    Queue({"a message box", [] { return qobject_cast<QMessageBox*>(ActiveModal()) != nullptr; },
           [this, Step = std::move(Step)](TFormDriver& d) {
               // Text and caption are taken before Step runs, while the box is still the active
               // modal window; Step may press one of its buttons.
               SeenMessages << MessageBoxText();
               SeenTitles << MessageBoxTitle();
               if (Step) Step(d);
           }});
    return *this;
}

TFormDriver& TFormDriver::When(const QString& Description, TCondition Condition, TStep Step) {
    Queue({Description, std::move(Condition), std::move(Step)});
    return *this;
}

void TFormDriver::Poll() {
    // The next poll is scheduled first, so a step that enters a nested modal loop does not
    // stop the script: the following steps run inside that loop.
    QTimer::singleShot(kPollMs, FPollTimer, [this] { Poll(); });
    // Extend runs only when a poll runs, so the hard watchdog measures whether the event loop is
    // turning, not whether steps progress.
    if (FHard) FHard->Extend();
    if (FSteps.empty() || FWatchdogFired) return;
    if (!FSteps.front().Condition()) return;
    // The step is moved out and popped before it runs, so a nested loop that polls again, or a
    // step that queues more steps, sees the next step rather than this one.
    TPending step = std::move(FSteps.front());
    FSteps.pop_front();
    // Each step gets a full watchdog period, counted from when the previous step started.
    FWatchdogTimer->start();
    if (step.Step) step.Step(*this);
}

void TFormDriver::Fire() {
    // With no steps left and no modal window up, a fire is harmless: the timer simply restarts,
    // keeping guard over steps queued later.
    if (FSteps.empty()) {
        QWidget* open = ActiveModal();
        if (!open) {
            FWatchdogTimer->start();  // nothing is waited for; keep guarding later steps
            return;
        }
        // Every step ran, yet a modal window stays up: the code under test would never return.
        ADD_FAILURE() << "form driver watchdog: the modal window " << open->objectName().toStdString() << " ("
                      << open->metaObject()->className() << ", \"" << open->windowTitle().toStdString() << "\": \""
                      << MessageBoxText().toStdString() << "\") stayed open " << FWatchdog.count()
                      << " ms after the last step";
    } else {
        ADD_FAILURE() << "form driver watchdog: waited " << FWatchdog.count() << " ms for "
                      << FSteps.front().Description.toStdString();
    }
    FWatchdogFired = true;
    FSteps.clear();
    // Close every modal window, innermost first, until the code under test returns. Hiding a
    // dialog ends its modal loop even when the form would refuse to close.
    CloseModalWindows(FPollTimer, 50);
}

bool TFormDriver::RunSteps() {
    // Poll keeps running inside this loop because its timers belong to the same thread. The check
    // quits once the queue empties or the watchdog has fired.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (FSteps.empty() || FWatchdogFired) loop.quit();
    });
    check.start(kPollMs);
    loop.exec();
    return !FWatchdogFired;
}

bool TFormDriver::Finish() {
    // Leftover steps fail here without setting FWatchdogFired, so WatchdogFired stays false in
    // that case.
    if (!FSteps.empty()) {
        ADD_FAILURE() << "form driver: " << FSteps.size() << " step(s) never ran; the first waited for "
                      << FSteps.front().Description.toStdString();
        FSteps.clear();
        return false;
    }
    // The code the script drove has returned: what the test does next (another run that shows
    // a progress window of its own for a while) is no longer the script's, so the watchdog
    // rests until a new step is queued. The hard watchdog still guards the event loop.
    if (FWatchdogTimer) FWatchdogTimer->stop();
    return !FWatchdogFired;
}

void TFormDriver::Queue(TPending Step) {
    FSteps.push_back(std::move(Step));
    // A running watchdog is not restarted, so queuing more steps does not push back a deadline
    // already counting. After a fire it never restarts.
    if (FWatchdogTimer && !FWatchdogTimer->isActive() && !FWatchdogFired) FWatchdogTimer->start();
}

QWidget* TFormDriver::ActiveModal() { return QApplication::activeModalWidget(); }

QWidget* TFormDriver::Control(const QString& Name) const {
    QWidget* window = ActiveModal();
    if (!window) {
        ADD_FAILURE() << "form driver: no modal window to find " << Name.toStdString() << " in";
        return nullptr;
    }
    // findChild searches only descendants, so the window's own name is checked first.
    if (window->objectName() == Name) return window;
    QWidget* w = window->findChild<QWidget*>(Name);
    if (!w) FailMissing(Name, "control");
    return w;
}

QObject* FindFormControl(const QObject& Form, const QString& Name, const char* Kind, const QMetaObject& Meta) {
    // findChildren searches at any depth. A missing name, a duplicate name and a wrong type each
    // give their own failure.
    const QList<QObject*> named = Form.findChildren<QObject*>(Name);
    const std::string where = Name.toStdString() + " in " + Form.objectName().toStdString();
    if (named.isEmpty()) {
        ADD_FAILURE() << "no control named " << where;
        return nullptr;
    }
    if (named.size() > 1) {
        ADD_FAILURE() << named.size() << " controls named " << where;
        return nullptr;
    }
    // QMetaObject::cast accepts subclasses of Meta too.
    if (!Meta.cast(named.front())) {
        ADD_FAILURE() << "the control named " << where << " is a " << named.front()->metaObject()->className()
                      << ", not a " << Kind;
        return nullptr;
    }
    return named.front();
}

void TFormDriver::FailMissing(const QString& Name, const char* Kind) const {
    QWidget* window = ActiveModal();
    ADD_FAILURE() << "form driver: no " << Kind << " named " << Name.toStdString() << " in "
                  << (window ? window->objectName().toStdString() : std::string("(no window)"));
}

// A zero-delay single shot runs on a later turn of the event loop. A click that opens a nested
// modal box therefore does not block the step that made it.
void TFormDriver::Post(std::function<void()> Action) { QTimer::singleShot(0, qApp, std::move(Action)); }

void TFormDriver::Click(const QString& Name) {
    QPointer<QAbstractButton> b = Find<QAbstractButton>(Name);
    if (!b) return;
    Post([b] {
        // The QPointer turns null if the button is destroyed before the posted click runs.
        if (b) b->click();
    });
}

void TFormDriver::Type(const QString& Name, const QString& Text) {
    QPointer<QWidget> w = Control(Name);
    if (!w) return;
    Post([w, Text] {
        if (!w) return;
        // Focus is set first, as a user's typing would land in the focused control.
        w->setFocus();
        QTest::keyClicks(w, Text);
    });
}

void TFormDriver::Key(const QString& Name, int KeyCode, Qt::KeyboardModifiers Modifiers) {
    Key(Control(Name), KeyCode, Modifiers);
}

void TFormDriver::Key(QWidget* Target, int KeyCode, Qt::KeyboardModifiers Modifiers, const QString& Text) {
    QPointer<QWidget> w = Target;
    if (!w) return;
    Post([w, KeyCode, Modifiers, Text] {
        if (!w) return;
        // A null Text lets QTest derive the key's text. A given Text is sent in hand-built press
        // and release events. The second check covers a press handler that deletes the widget.
        if (Text.isNull()) {
            QTest::keyClick(w, static_cast<Qt::Key>(KeyCode), Modifiers);
        } else {
            QKeyEvent press(QEvent::KeyPress, KeyCode, Modifiers, Text);
            QApplication::sendEvent(w, &press);
            if (!w) return;
            QKeyEvent release(QEvent::KeyRelease, KeyCode, Modifiers, Text);
            QApplication::sendEvent(w, &release);
        }
    });
}

void TFormDriver::DoubleClick(QWidget* Target, QPoint Pos) {
    QPointer<QWidget> w = Target;
    if (!w) return;
    Post([w, Pos] {
        // Sent straight to the widget, as the window system delivers a double click: press,
        // release, double click, release.
        const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                      QEvent::MouseButtonRelease};
        for (QEvent::Type t : types) {
            if (!w) return;
            // Press and double click report the left button as held; both releases report no
            // button held.
            const Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent e(t, QPointF(Pos), w->mapToGlobal(QPointF(Pos)), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        }
    });
}

void TFormDriver::Choose(const QString& ComboName, int Index) {
    QPointer<QComboBox> c = Find<QComboBox>(ComboName);
    if (!c) return;
    Post([c, Index] {
        if (!c) return;
        // setCurrentIndex alone does not emit activated, so the signal is emitted here the way a
        // user's pick would emit it. Index is not checked against the item count.
        c->setCurrentIndex(Index);
        emit c->activated(Index);
    });
}

void TFormDriver::Check(const QString& Name, bool Checked) {
    QPointer<QAbstractButton> b = Find<QAbstractButton>(Name);
    if (!b) return;
    Post([b, Checked] {
        // A click is made only when the state differs, so click handlers run as they would for a
        // user; a box already in the wanted state gets nothing.
        if (b && b->isChecked() != Checked) b->click();
    });
}

void TFormDriver::CloseWindow() {
    QPointer<QWidget> w = ActiveModal();
    Post([w] {
        // close() sends a close event that the form may refuse, unlike the hide Fire uses.
        if (w) w->close();
    });
}

QString TFormDriver::MessageBoxText() {
    auto* box = qobject_cast<QMessageBox*>(ActiveModal());
    return box ? box->text() : QString();
}

QString TFormDriver::MessageBoxTitle() {
    auto* box = qobject_cast<QMessageBox*>(ActiveModal());
    return box ? box->windowTitle() : QString();
}

void TFormDriver::PressMessageBox(QMessageBox::StandardButton Button) {
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(ActiveModal());
    if (!box) {
        ADD_FAILURE() << "form driver: no message box to press";
        return;
    }
    // The button is looked up now, while the box is active, but it is clicked only when the posted
    // action runs.
    QAbstractButton* b = box->button(Button);
    if (!b) {
        ADD_FAILURE() << "form driver: the message box has no such button";
        return;
    }
    QPointer<QAbstractButton> pb = b;
    Post([pb] {
        if (pb) pb->click();
    });
}

QImage TFormDriver::Screenshot(QWidget* Window, const QString& Name) {
    if (!Window) return {};
    // Pending events are processed first so the grab shows the finished layout. A failed save is
    // ignored, and the image is returned anyway.
    QApplication::processEvents();
    const QImage shot = Window->grab().toImage();
    const QByteArray dir = qgetenv("TESS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) shot.save(QString::fromLocal8Bit(dir) + "/" + Name + ".png");
    return shot;
}
