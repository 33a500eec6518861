#pragma once
// A test program's QApplication as a test environment: made before the first test, destroyed
// after the last (so that the windows, fonts and caches it holds are released before the leak
// check). Register one per program:
//   ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment("program_name"));
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <string>
#include <utility>

class TQtAppEnvironment : public ::testing::Environment {
public:
    explicit TQtAppEnvironment(std::string ProgramName) : FName(std::move(ProgramName)) {}
    void SetUp() override {
        FArgv[0] = FName.data();
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FApp.reset();
    }

private:
    // QApplication keeps references to the argument count and list: they live as long as it.
    std::string FName;
    int FArgc = 1;
    char* FArgv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> FApp;
};
