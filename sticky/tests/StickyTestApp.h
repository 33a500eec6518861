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
#include "tests/support/QtAppEnvironment.h"

namespace stickytest {

inline ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment("sticky_tests"));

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
