#pragma once
// The set-up shared by the form tests over the build's own libDremmet.so and a fixture quote
// folder: the offscreen application, a recording message service, a UI.Def in the data
// folder, and the quote and client access objects of the folder (closed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/qdbAccess.h"
#include "tests/support/FormDriver.h"

class TQuoteFolderFormTest : public ::testing::Test {
protected:
    // Call first in SetUp; UIDefText becomes the data folder's UI.Def.
    void SetUpFolder(const std::string& UIDefText) {
        FormTestApplication();
        SetMessageService(&Boxes);
        UIDef = Fx.DataPath() + "UI.Def";
        std::ofstream(UIDef) << UIDefText;
        Quotes = std::make_unique<TQDBAccess>(Fx.DataPath(), Fx.QuotePath());
        Clients = std::make_unique<TClientDBAccess>(Fx.DataPath(), Fx.QuotePath());
    }
    void TearDown() override { SetMessageService(nullptr); }

    TScopedEnv Program{"TESS_PROGRAM_DIR", std::getenv("TESS_BIN_DIR")};
    TRecordingMessageService Boxes;
    TQuoteFixture Fx;
    std::string UIDef;
    std::unique_ptr<TQDBAccess> Quotes;
    std::unique_ptr<TClientDBAccess> Clients;
};
