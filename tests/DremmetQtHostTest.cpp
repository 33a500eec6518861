// A Qt program that loads libDremmet.so: the library's errors are real message boxes on the
// host's screen (read and answered by the form driver), not lines on standard error.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "platform/DynLib.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/RestructureLock.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/BinDir.h"
#include "tests/support/FormDriver.h"

namespace {

class DremmetQtHost : public ::testing::Test {
protected:
    void SetUp() override {
        FormTestApplication();
        Resident = dlopen((BinDir() + "/" + kDremmetLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(Resident, nullptr) << dlerror();
        ASSERT_TRUE(Lib.Load(kDremmetLibraryFile, BinDir())) << Lib.LastError();
        std::string missing;
        ASSERT_TRUE(Lib.Bind(DremmetBindings(P), &missing)) << missing;
    }
    void TearDown() override {
        if (P.CleanupQDB) P.CleanupQDB(Fx.QuotePath(), 0);
    }

    // Runs Call and answers the text of the one box it showed (closed with OK).
    template <class F>
    std::string BoxOf(const QString& Shot, F&& Call) {
        std::string text;
        TFormDriver driver;
        driver.OnMessageBox([&](TFormDriver& d) {
            // As the user reads it: the caption's library tag, then the words.
            text = TFormDriver::MessageBoxTitle().section(" - ", -1).toStdString() + " | " +
                   TFormDriver::MessageBoxText().toStdString();
            TFormDriver::Screenshot(TFormDriver::ActiveModal(), Shot);
            d.PressMessageBox(QMessageBox::Ok);
        });
        Call();
        driver.Finish();
        return text;
    }

    void* Resident = nullptr;
    TDynLib Lib;
    TDremmetProcs P;
    TQuoteFixture Fx;
};

}  // namespace

TEST_F(DremmetQtHost, ErrorsAndRefusalsAreBoxesOnTheHostsScreen) {
    P.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
    P.qdbOpen();
    EXPECT_EQ(BoxOf("DremmetErrorBox", [&] { P.qdbDeleteQuote(42); }),
              "Dremmet.DLL Error | Quote not found for deletion.");

    // A save while a restructure holds its lock is refused, and the user is told why.
    TRestructureLock restructure;
    ASSERT_TRUE(restructure.Acquire(Fx.DataPath()));
    auto quote = CreateQuoteData();
    quote->QuoteInformation().SetLOB(rtNone);
    quote->Client().SetClientID(0);
    quote->Client().SetLastName("Alder");
    const std::string refused = BoxOf("DremmetRestructureRefusal", [&] { P.qdbSaveQuote(quote.get()); });
    EXPECT_EQ(refused.rfind("Dremmet.DLL Error | A Restructure of your Quote Database is running", 0), 0u) << refused;
    EXPECT_NE(refused.find("NOT be able to Save"), std::string::npos) << refused;
    EXPECT_TRUE(P.qdbEmpty());
    restructure.Release();
    P.qdbSaveQuote(quote.get());
    EXPECT_FALSE(P.qdbEmpty());
}
