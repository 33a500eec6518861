#pragma once
// Drives the next modal window of a test from the event loop: waits for it, hands it to
// the test's action (which reads it and presses a button), and fails the test instead of
// hanging when no window comes or the action leaves it open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace backuptest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "backup_maint_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class TModalDriver {
public:
    // Arms the driver before the call that shows a modal window.
    void OnNextModal(std::function<void(QWidget*)> Action) {
        FAction = std::move(Action);
        FWaited = 0;
        FDone = false;
        QTimer::singleShot(0, [this] { Poll(); });
    }
    bool Done() const { return FDone; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            if ((FWaited += 10) > 10000) {
                ADD_FAILURE() << "no modal window appeared";
                return;
            }
            QTimer::singleShot(10, [this] { Poll(); });
            return;
        }
        FDone = true;
        FAction(modal);
        // Watchdog: a window the action did not close is closed so that the test ends.
        QPointer<QWidget> guard(modal);
        QTimer::singleShot(5000, [guard] {
            if (guard && QApplication::activeModalWidget() == guard) {
                ADD_FAILURE() << "the modal window stayed open";
                guard->close();
            }
        });
    }
    std::function<void(QWidget*)> FAction;
    int FWaited = 0;
    bool FDone = false;
};

}  // namespace backuptest
