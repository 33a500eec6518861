#pragma once
// The Qt side of the sticky tests: one QApplication for the test program (offscreen), a
// watchdog that ends a hung test, and a recording message service in place of real boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <unistd.h>

#include "platform/MessageService.h"

namespace stickytest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "sticky_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // lives to the process's end
    return *app;
}

// Windows closed by a test free themselves through the event loop; this runs that part.
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class QtTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        alarm(120);  // a test that waits on a window it never gets ends instead of hanging
        SetMessageService(&Boxes);
    }
    void TearDown() override {
        FlushDeletes();
        SetMessageService(nullptr);
        alarm(0);
    }
    TRecordingMessageService Boxes;
};

}  // namespace stickytest
