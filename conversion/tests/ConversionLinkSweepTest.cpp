// Links planted at every path the conversion touches in the agency folder: its cleanup pass
// (the backup of the quote folder among it) and the conversion of the old program's customers
// into clients and quotes, with its progress, log and client list. tests/support/LinkSweep.h
// judges what the run did.
#include <gtest/gtest.h>

#include "conversion/CleanDatabaseU.h"
#include "conversion/ConvertDatabaseU.h"
#include "conversion/tests/ConversionTree.h"
#include "conversion/tests/NoQuitWindows.h"
#include "conversion/tests/QuenbyFixture.h"
#include "platform/MessageService.h"
#include "tests/TempFolder.h"
#include "tests/support/LinkSweep.h"

using namespace quenbytest;

namespace {

class ConversionLinkSweep : public ::testing::Test, public TConversionTree {
protected:
    void SetUp() override { SetMessageService(&Boxes); }
    void TearDown() override { SetMessageService(nullptr); }
    TRecordingMessageService Boxes;
};

TEST_F(ConversionLinkSweep, CleanupAndConversion) {
    // One customer with a vehicle and a driver.
    TRecordFile cust{MassAuto + "WinCust.dat", 804, 2, 0, {}};
    cust.Records[2] = {S(6, "ANN"),      S(21, "BAKER"),     S(92, "(508) 555-0101"),
                       S(107, "S1"),     S(132, "07/04/61"), H(373, 17),
                       S(140, "Remark"), S(378, "VOLVO"),    H(435, 4),
                       S(772, "1"),      H(613, 0),          H(784, 1),
                       H(786, 1),        H(342, 4)};
    TRecordFile index{MassAuto + "DRIVINDX.DAT", 18, 1, 0, {}};
    index.Records[1] = {H(2, 1), H(4, 1)};
    TRecordFile d1{MassAuto + "DRIVERS1.DAT", 184, 1, 0, {}};
    d1.Records[1] = {S(10, "ANN"), S(25, "BAKER"), S(40, "02/29/1988"), H(107, 50), H(109, 50)};
    // The index names a second driver, in the second driver file.
    TRecordFile d2{MassAuto + "DRIVERS2.DAT", 184, 1, 0, {}};
    d2.Records[1] = {S(10, "CAL"), S(25, "BAKER"), H(109, 100)};
    WriteFiles({cust, index, d1, d2}, Dir.Path());

    TTestTempFolder outside{"victim-"};
    linksweep::TLinkSweep sweep(outside.Path(), App);
    linksweep::TLinkFlow flow;
    flow.Name = "conversion";
    flow.Root = App;
    // The program's own folder: the library beside it is the installation's.
    flow.Skip = {"libDremmet.so"};
    flow.MaxKinds = 30;
    flow.Work = [] {
        TNoQuit w;
        if (!CleanDatabase(w, w, conversion::ProductAppFactory())) return 2;
        return ConvertDatabase(w, w, conversion::ProductAppFactory()) ? 0 : 3;
    };
    sweep.Run(flow);
}

}  // namespace
