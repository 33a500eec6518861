#pragma once
// The Qt side of the sticky tests: one QApplication for the test program (offscreen), a
// watchdog that ends a hung test, and a recording message service in place of real boxes.
// Include it in one source file of a test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <memory>

#include <unistd.h>

#include "platform/MessageService.h"

namespace stickytest {

// The test program's QApplication: made before the first test, destroyed after the last
// (so that the windows, fonts and caches it holds are released before the leak check).
class TQtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "sticky_tests";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FApp.reset();
    }

private:
    std::unique_ptr<QApplication> FApp;
};
inline ::testing::Environment* const kQtAppEnvironment = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

// Windows closed by a test free themselves through the event loop; this runs that part.
inline void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class QtTest : public ::testing::Test {
protected:
    void SetUp() override {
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
