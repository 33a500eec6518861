// The conversion's mapping of one customer (over record files written by Python's struct
// module) and the two steps run in this process with windows that press Quit.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "appshell/tests/ShellFixture.h"
#include "conversion/CleanDatabaseU.h"
#include "conversion/ConvertCustomer.h"
#include "conversion/ConvertDatabaseU.h"
#include "conversion/tests/ConversionTree.h"
#include "conversion/tests/QuenbyFixture.h"
#include "platform/MessageService.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/TempFolder.h"

using namespace quenbytest;
using TStrings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class Mapping : public ::testing::Test {
protected:
    std::string P(const std::string& Name) const { return FTemp.Path() + "/" + Name; }
    std::unique_ptr<TkvyQDBQuoteData> Convert(int J, TCustInfo* Client = nullptr) {
        FReader = std::make_unique<TVBQuenbyDB>(P("WinCust.dat"), false);
        FReader->OpenDriverIndex(P("DRIVINDX.DAT"), false);
        TCustomerConverter conv(*FReader, FTemp.Path() + "/", {{"SALEM", 17}, {"NEW BEDFORD", 40}},
                                [this](const std::string& s) { FAppLog.push_back(s); });
        conv.SetToday(EncodeDate(2024, 2, 29));
        auto q = std::make_unique<TkvyQDBQuoteData>();
        std::unique_ptr<TCustInfo> own = CreateRecord<TCustInfo>();
        TCustInfo& client = Client ? *Client : *own;
        std::vector<uint8_t> head(804);
        TVBQuenbyDB::ReadRecordAt(*FReader->CustomerStream(), J, head.data());
        conv.FillClient(head.data(), client);
        q->Client().Assign(client);
        conv.FillQuote(J, *q);
        return q;
    }
    TTestTempFolder FTemp{"quenbymap_"};
    std::unique_ptr<TVBQuenbyDB> FReader;
    TStrings FAppLog;
};

TEST_F(Mapping, DriversTakeTheirDatesFromTheRecordOrFromTheOperatorClass) {
    TRecordFile cust{P("WinCust.dat"), 804, 3, 0, {}};
    cust.Records[2] = {S(6, "ANN"), S(21, "BAKER"), S(132, "07/04/61"), S(107, "LIC-ANN"), H(373, 17),
                       S(772, "1"), H(786, 1),      H(784, 1),          H(340, 2006),      H(539, 3)};
    cust.Records[3] = {S(6, "BOB"), S(21, "CRANE"), S(132, "xx"), H(373, 17), S(772, "0"), H(786, 1), H(784, 1)};
    TRecordFile index{P("DRIVINDX.DAT"), 18, 1, 0, {}};
    index.Records[1] = {H(2, 1), H(4, 2), H(6, 1)};
    TRecordFile d1{P("DRIVERS1.DAT"), 184, 1, 0, {}};
    d1.Records[1] = {S(10, "CAL"), S(25, "BAKER"), S(88, "05/06/1990"), H(109, 40), H(111, 60)};  // licence only
    TRecordFile d2{P("DRIVERS2.DAT"), 184, 2, 0, {}};
    d2.Records[2] = {S(10, "DEE"), S(25, "BAKER"), C(104, "X")};  // neither date, no shares
    TRecordFile d3{P("DRIVERS3.DAT"), 184, 1, 0, {}};             // blank: made from the customer
    WriteFiles({cust, index, d1, d2, d3}, FTemp.Path());

    auto q = Convert(2);
    ASSERT_EQ(q->DriverCount(), 3);
    const auto* cal = q->GetDriverItemByIndex(0);
    EXPECT_EQ(cal->FFirstName, "CAL");
    EXPECT_EQ(cal->FBirthDate, 0);
    EXPECT_EQ(cal->FLicenseDate, EncodeDate(1990, 5, 6));
    EXPECT_EQ(cal->FStateMRBPoints, "3");
    const auto* dee = q->GetDriverItemByIndex(1);
    EXPECT_EQ(dee->FID, 2);
    EXPECT_EQ(dee->FLicenseDate, EncodeDate(2020, 2, 29));  // 4 years before 29 Feb 2024
    EXPECT_EQ(dee->FBirthDate, EncodeDate(2003, 2, 28));    // 21 years before: no 29 Feb
    EXPECT_TRUE(dee->FDriversEd);
    const auto* ann = q->GetDriverItemByIndex(2);
    EXPECT_EQ(ann->FFirstName, "ANN");
    EXPECT_EQ(ann->FLicenseNo, "LIC-ANN");
    EXPECT_EQ(ann->FBirthDate, EncodeDate(1961, 7, 4));
    EXPECT_EQ(ann->FLicenseDate, EncodeDate(1978, 7, 4));
    EXPECT_EQ(ann->FGender, 0);  // the blank record read from the file has no gender code
    EXPECT_EQ(q->Client().DateOfBirth().substr(0, 10), "07/04/1961");

    // Usages: CAL drives vehicles 1 and 2, DEE (no shares) and ANN get vehicle 0 whole.
    TStrings usage;
    for (int i = 0; i < q->UsageItemsCount(); ++i)
        usage.push_back(std::to_string(q->GetUsageItemByIndex(i)->FDriverID) + ":" +
                        std::to_string(q->GetUsageItemByIndex(i)->FVehicleNumber));
    EXPECT_EQ(usage, (TStrings{"1:1", "1:2", "2:0", "3:0"}));
    EXPECT_EQ(FAppLog, (TStrings{"      Driver: DEE, BAKER", "        Birth Date =02/28/2003",
                                 "        License Date =02/29/2020", "      Driver: ANN, BAKER",
                                 "        License Date =07/04/1978"}));

    auto bob = Convert(3);
    ASSERT_EQ(bob->DriverCount(), 1);
    EXPECT_EQ(bob->GetDriverItemByIndex(0)->FFirstName, "BOB");
    EXPECT_EQ(bob->GetDriverItemByIndex(0)->FGender, ' ');  // the prepared blank driver has one
    EXPECT_EQ(bob->Client().DateOfBirth(), "");             // text that is no date stays empty
}

TEST_F(Mapping, AClientFoundByPhoneKeepsItsFieldsAndGainsTheRemarks) {
    TRecordFile cust{P("WinCust.dat"), 804, 2, 0, {}};
    cust.Records[2] = {S(6, "ANN"),
                       S(21, "BAKER"),
                       S(36, "12 Elm St"),
                       S(61, "Salem"),
                       S(81, "MA"),
                       S(83, "01970"),
                       S(92, "(508) 555-0101"),
                       S(140, "  Likes email  "),
                       S(592, "01/15/2024"),
                       S(602, "13/45/2024"),
                       S(660, "POL-9"),
                       H(780, 2),
                       H(786, 1),
                       H(784, 1)};
    WriteFiles({cust}, FTemp.Path());
    auto client = CreateRecord<TCustInfo>();
    client->SetClientID(12);
    client->SetFirstName("Annie");
    client->SetCity("Beverly");
    client->SetNotes("VIP");
    auto q = Convert(2, client.get());
    EXPECT_EQ(client->FirstName(), "Annie");
    EXPECT_EQ(client->LastName(), "BAKER");
    EXPECT_EQ(client->City(), "Beverly");
    EXPECT_EQ(client->Street(), "12 Elm St");
    EXPECT_EQ(client->Notes(), "VIP; ***Imported from old Quenby: Likes email***");
    EXPECT_EQ(q->Client().ClientID(), 12);
    const TQuoteInfo& s = q->QuoteInformation();
    EXPECT_EQ(s.QuoteID(), 0);
    EXPECT_EQ(s.Description(), "Imported from Quenby");
    EXPECT_EQ(s.Effective(), EncodeDate(2024, 1, 15));
    EXPECT_EQ(s.Expiration(), 0);
    EXPECT_EQ(s.PolicyNum(), "POL-9");
    EXPECT_EQ(q->FExtraRisk, 2);
    EXPECT_EQ(q->FPolicyPeriod, 12);
    ASSERT_EQ(q->AutoPlanCount(), 1);
    EXPECT_TRUE(q->GetAutoPlanItemByIndex(0)->FValid);
}

TEST_F(Mapping, VehiclesAndCoveragesFollowTheirCodes) {
    TRecordFile cust{P("WinCust.dat"), 804, 4, 0, {}};
    cust.Records[2] = {
        H(786, 1),     H(784, 1),     H(613, 3),       S(6, "ANN"),       S(344, "New Bedford - Bristol"),
        H(435, 1),     C(547, "C"),   C(546, "L"),     H(544, 36),        H(373, 30),
        S(437, "12x"), C(621, "X"),   S(477, " 50M "), S(497, "garbage"), S(513, "25"),
        C(543, "B"),   S(449, "OMIT")};
    cust.Records[3] = {H(786, 1), H(784, 2), S(344, "Nowhere"), H(435, 6), C(546, "M"), H(544, 99), S(437, "  9000")};
    WriteFiles({cust}, FTemp.Path());
    auto q = Convert(2);
    ASSERT_EQ(q->VehicleCount(), 2);
    const auto* a = q->GetVehicleItemByIndex(0);
    EXPECT_EQ(a->FCity, 40);
    EXPECT_EQ(a->FVehicleClass, 1);
    EXPECT_EQ(a->FEngineSize, 650);
    EXPECT_EQ(a->FMileage, 5000);
    EXPECT_EQ(a->FAntiTheftDevices, (1 << 6) | (1 << 8));
    EXPECT_EQ(a->FUsage, 0);
    EXPECT_EQ(a->FCost, 0);
    EXPECT_TRUE(a->FHighTheft);
    EXPECT_EQ(a->FOwner, -1);
    const auto* b = q->GetVehicleItemByIndex(1);
    EXPECT_EQ(b->FID, 2);
    EXPECT_EQ(b->FCity, 0);
    EXPECT_EQ(b->FVehicleClass, 7);
    EXPECT_EQ(b->FEngineSize, 0);
    EXPECT_EQ(b->FMileage, 7500);
    EXPECT_EQ(b->FAntiTheftDevices, 0);
    EXPECT_EQ(b->FCost, 9000);
    EXPECT_EQ(b->FUsage, 2);

    TStrings covs;
    for (int i = 0; i < q->CoverageItemsCount(); ++i) {
        const auto* c = q->GetCoverageItemByIndex(i);
        covs.push_back(std::to_string(c->FID) + ":" + std::to_string(c->FCovID) + "=" + c->FValue);
    }
    EXPECT_EQ(covs, (TStrings{"1:1=20/40", "1:4=50000", "1:14=garbage", "1:19=25", "1:38=B", "2:1=20/40"}));
}

// The windows of the steps, pressing Quit when the bar reaches a position.
class TQuitAt : public IProgressWindow, public ISplash {
public:
    explicit TQuitAt(int Position) : FQuitAt(Position) {}
    void ShowSplash() override { FSplash = true; }
    void HideSplash() override { FSplash = false; }
    bool SplashVisible() const override { return FSplash; }
    void ShowWindow() override {}
    void CloseWindow() override {}
    void SetMaximum(int) override {}
    void SetPosition(int Value) override { FPosition = Value; }
    int Position() const override { return FPosition; }
    void StepBy(int Delta) override { FPosition += Delta; }
    void SetProgressText(const std::string& Text) override { Texts.push_back(Text); }
    void SetElapsedText(const std::string&) override {}
    bool QuitRequested() const override { return FPosition >= FQuitAt && !FCleared; }
    void ClearQuit() override { FCleared = true; }
    void DisableQuit() override { QuitDisabled = true; }
    void Repaint() override {}
    void ProcessMessages() override {}
    TStrings Texts;
    bool QuitDisabled = false;

private:
    int FQuitAt;
    int FPosition = 0;
    bool FCleared = false;
    bool FSplash = false;
};

class Steps : public ::testing::Test, public TConversionTree {
protected:
    void SetUp() override {
        SetMessageService(&Boxes);
        TRecordFile cust{MassAuto + "WinCust.dat", 804, 7, 0, {}};
        for (int n = 2; n <= 7; ++n)
            cust.Records[n] = {S(6, "C" + std::to_string(n)), S(21, "LAST"), H(786, 1), H(784, 1)};
        WriteFiles({cust}, Dir.Path());
    }
    void TearDown() override { SetMessageService(nullptr); }
    std::map<std::string, std::string> Ini() { return shelltest::IniByPython(Quotes + "Converion.ini"); }
    size_t LiveQuotes() {
        size_t n = 0;
        for (const auto& r : DbfRows(Quotes + "Quote.DBF", {"QuoteID"})) n += r[0] == 'L';
        return n;
    }
    TRecordingMessageService Boxes;
};

TEST_F(Steps, QuitKeepsTheLastSavedCustomerEvenAtTheLastRecords) {
    // The bar starts at 1 and moves before each record: at position 6 record 7 is next.
    TQuitAt win(6);
    Boxes.answers = {true};
    ConvertDatabase(win, win, conversion::ProductAppFactory());
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text, "You've converted  86% of all the data. Are you sure you want to quit?");
    EXPECT_TRUE(win.QuitDisabled);
    EXPECT_EQ(win.Texts.back(), "Canceled");
    auto ini = Ini();
    EXPECT_EQ(ini["AutoConversion/Idx"], "6");
    EXPECT_NE(ini["AutoConversion/Done"], "1");
    EXPECT_EQ(LiveQuotes(), 5u);

    // The next run resumes with record 7 and ends the conversion.
    TQuitAt on(1000);
    ConvertDatabase(on, on, conversion::ProductAppFactory());
    EXPECT_EQ(Ini()["AutoConversion/Done"], "1");
    EXPECT_EQ(LiveQuotes(), 6u);

    // A repeated run asks; Yes cancels it and nothing changes.
    Boxes.entries.clear();
    Boxes.answers = {true};
    TQuitAt never(1000);
    EXPECT_FALSE(CleanDatabase(never, never, conversion::ProductAppFactory()));
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text,
              "Data conversion was already ran once.\nIf you continue with this operation, imported quotes will "
              "be removed to avoid duplicates\n\n Cancel data conversion?");
    EXPECT_EQ(LiveQuotes(), 6u);
}

TEST_F(Steps, ACleanupStoppedWithQuitIsContinuedWithoutAskingAndKeepsItsFirstBackup) {
    TQuitAt none(1000);
    ConvertDatabase(none, none, conversion::ProductAppFactory());
    ASSERT_EQ(LiveQuotes(), 6u);

    // No: the imports are removed; Quit when the bar reaches 3 of 6, Yes.
    Boxes.answers = {false, true};
    TQuitAt win(3);
    EXPECT_FALSE(CleanDatabase(win, win, conversion::ProductAppFactory()));
    ASSERT_EQ(Boxes.entries.size(), 2u);
    EXPECT_EQ(Boxes.entries[1].text, "You've cleanup  50% of all the data. Are you sure you want to quit?");
    EXPECT_EQ(LiveQuotes(), 4u);
    EXPECT_EQ(Ini()["AutoConversion/Deleting"], "1");
    ASSERT_TRUE(fs::is_directory(Data + "QuotesCleanupBackup"));
    shelltest::WriteText(Data + "QuotesCleanupBackup/mark.txt", "first");

    Boxes.entries.clear();
    TQuitAt go(1000);
    EXPECT_TRUE(CleanDatabase(go, go, conversion::ProductAppFactory()));
    EXPECT_TRUE(Boxes.entries.empty());
    EXPECT_EQ(LiveQuotes(), 0u);
    auto ini = Ini();
    EXPECT_EQ(ini["AutoConversion/Deleting"], "0");
    EXPECT_EQ(ini["AutoConversion/Done"], "0");
    EXPECT_EQ(shelltest::ReadText(Data + "QuotesCleanupBackup/mark.txt"), "first");
    EXPECT_FALSE(fs::exists(Quotes + "DbOpen.txt"));
}

}  // namespace
