// The conversion's mapping of one customer (over record files written by Python's struct
// module) and the two steps run in this process with windows that press Quit.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "appshell/tests/ShellFixture.h"
#include "appshell/qdbBinding.h"
#include "conversion/CleanDatabaseU.h"
#include "conversion/ConversionLock.h"
#include "conversion/ConvertCustomer.h"
#include "conversion/ConvertDatabaseU.h"
#include "conversion/tests/ConversionTree.h"
#include "conversion/tests/NoQuitWindows.h"
#include "conversion/tests/QuenbyFixture.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tables/Cbdb.h"
#include "tests/TempFolder.h"

using namespace quenbytest;
using TStrings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Runs the customer converter in this process over record files in a temp folder, without the
// agency tree, so each mapping rule can be checked on the quote object it fills.
class Mapping : public ::testing::Test {
protected:
    std::string P(const std::string& Name) const { return FTemp.Path() + "/" + Name; }
    // Converts customer record J. The client is filled from the record's 804-byte head first and
    // then copied into the quote, so the quote's client carries those fields; FillQuote adds the
    // rest. A Client passed in stands for one already stored and is filled in place; otherwise a
    // fresh record is used. The reader is reopened on each call and kept in FReader.
    std::unique_ptr<TkvyQDBQuoteData> Convert(int J, TCustInfo* Client = nullptr) {
        FReader = std::make_unique<TVBQuenbyDB>(P("WinCust.dat"), false);
        FReader->OpenDriverIndex(P("DRIVINDX.DAT"), false);
        // Driver files are looked up in the temp folder, city names map through the two entries
        // given, and every log line the converter writes lands in FAppLog.
        TCustomerConverter conv(*FReader, FTemp.Path() + "/", {{"SALEM", 17}, {"NEW BEDFORD", 40}},
                                [this](const std::string& s) { FAppLog.push_back(s); });
        // A fixed today, and a leap day at that, makes the dates derived from it predictable, as
        // the DEE driver below shows.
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
    // Bob names no driver index and his birth date text is no date, so his only driver is made
    // from the customer record itself.
    cust.Records[3] = {S(6, "BOB"), S(21, "CRANE"), S(132, "xx"), H(373, 17), S(772, "0"), H(786, 1), H(784, 1)};
    TRecordFile index{P("DRIVINDX.DAT"), 18, 1, 0, {}};
    // The entries at offsets 2, 4 and 6 each name a record in DRIVERS1, DRIVERS2 and DRIVERS3 in
    // turn, the files written beside the customer file.
    index.Records[1] = {H(2, 1), H(4, 2), H(6, 1)};
    TRecordFile d1{P("DRIVERS1.DAT"), 184, 1, 0, {}};
    d1.Records[1] = {S(10, "CAL"), S(25, "BAKER"), S(88, "05/06/1990"), H(109, 40), H(111, 60)};  // licence only
    TRecordFile d2{P("DRIVERS2.DAT"), 184, 2, 0, {}};
    // The drivers-ed code here is X, not Y, and it still sets FDriversEd.
    d2.Records[2] = {S(10, "DEE"), S(25, "BAKER"), C(104, "X")};  // neither date, no shares
    TRecordFile d3{P("DRIVERS3.DAT"), 184, 1, 0, {}};             // blank: made from the customer
    WriteFiles({cust, index, d1, d2, d3}, FTemp.Path());

    auto q = Convert(2);
    ASSERT_EQ(q->DriverCount(), 3);
    const auto* cal = q->GetDriverItemByIndex(0);
    EXPECT_EQ(cal->FFirstName, "CAL");
    // CAL's record holds a licence date only; his missing birth date stays 0 rather than being
    // derived, unlike DEE's.
    EXPECT_EQ(cal->FBirthDate, 0);
    EXPECT_EQ(cal->FLicenseDate, EncodeDate(1990, 5, 6));
    EXPECT_EQ(cal->FStateMRBPoints, "3");
    const auto* dee = q->GetDriverItemByIndex(1);
    // Driver IDs follow the order in which the index lists them, counting from 1.
    EXPECT_EQ(dee->FID, 2);
    EXPECT_EQ(dee->FLicenseDate, EncodeDate(2020, 2, 29));  // 4 years before 29 Feb 2024
    EXPECT_EQ(dee->FBirthDate, EncodeDate(2003, 2, 28));    // 21 years before: no 29 Feb
    EXPECT_TRUE(dee->FDriversEd);
    const auto* ann = q->GetDriverItemByIndex(2);
    EXPECT_EQ(ann->FFirstName, "ANN");
    EXPECT_EQ(ann->FLicenseNo, "LIC-ANN");
    EXPECT_EQ(ann->FBirthDate, EncodeDate(1961, 7, 4));
    // Ann's licence date is her birth date plus 17 years: 1961 + 17 = 1978, with the same month
    // and day.
    EXPECT_EQ(ann->FLicenseDate, EncodeDate(1978, 7, 4));
    EXPECT_EQ(ann->FGender, 0);  // the blank record read from the file has no gender code
    EXPECT_EQ(q->Client().DateOfBirth().substr(0, 10), "07/04/1961");

    // Usages: CAL drives vehicles 1 and 2, DEE (no shares) and ANN get vehicle 0 whole.
    TStrings usage;
    for (int i = 0; i < q->UsageItemsCount(); ++i)
        usage.push_back(std::to_string(q->GetUsageItemByIndex(i)->FDriverID) + ":" +
                        std::to_string(q->GetUsageItemByIndex(i)->FVehicleNumber));
    EXPECT_EQ(usage, (TStrings{"1:1", "1:2", "2:0", "3:0"}));
    // Only derived dates are logged, each under its driver's name. CAL, whose dates came from the
    // record or stayed empty, adds nothing. Ann logs her licence date but not the birth date her
    // record gave.
    EXPECT_EQ(FAppLog, (TStrings{"      Driver: DEE, BAKER", "        Birth Date =02/28/2003",
                                 "        License Date =02/29/2020", "      Driver: ANN, BAKER",
                                 "        License Date =07/04/1978"}));

    auto bob = Convert(3);
    ASSERT_EQ(bob->DriverCount(), 1);
    EXPECT_EQ(bob->GetDriverItemByIndex(0)->FFirstName, "BOB");
    EXPECT_EQ(bob->GetDriverItemByIndex(0)->FGender, ' ');  // the prepared blank driver has one
    EXPECT_EQ(bob->Client().DateOfBirth(), "");             // text that is no date stays empty
}

// An existing client keeps each field it already holds (first name, city) and takes the record's
// value only where its own is empty (last name, street). Its ID carries into the quote.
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
    // The remark is trimmed of its spaces and joined after the existing notes with a semicolon and
    // a space.
    EXPECT_EQ(client->Notes(), "VIP; ***Imported from old Quenby: Likes email***");
    EXPECT_EQ(q->Client().ClientID(), 12);
    const TQuoteInfo& s = q->QuoteInformation();
    // The quote is only filled here, never saved, so it has no ID yet.
    EXPECT_EQ(s.QuoteID(), 0);
    EXPECT_EQ(s.Description(), "Imported from Quenby");
    EXPECT_EQ(s.Effective(), EncodeDate(2024, 1, 15));
    // Month 13 is no date, so the expiration stays 0, while the valid effective date is taken.
    EXPECT_EQ(s.Expiration(), 0);
    EXPECT_EQ(s.PolicyNum(), "POL-9");
    EXPECT_EQ(q->FExtraRisk, 2);
    EXPECT_EQ(q->FPolicyPeriod, 12);
    ASSERT_EQ(q->AutoPlanCount(), 1);
    EXPECT_TRUE(q->GetAutoPlanItemByIndex(0)->FValid);
}

// Record 2 links to record 3 through field 613, so the quote gets two vehicles, the second with ID
// 2.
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
    // "New Bedford - Bristol" finds the map's NEW BEDFORD entry, 40, while "Nowhere" matches no
    // entry and gives 0.
    EXPECT_EQ(a->FCity, 40);
    EXPECT_EQ(a->FVehicleClass, 1);
    EXPECT_EQ(a->FEngineSize, 650);
    EXPECT_EQ(a->FMileage, 5000);
    EXPECT_EQ(a->FAntiTheftDevices, (1 << 6) | (1 << 8));
    EXPECT_EQ(a->FUsage, 0);
    // "12x" is no number, so the cost is 0, while "  9000" with leading spaces reads as 9000.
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
    // " 50M " becomes 50000 after trimming, just as 300M gives 300000 in the program-level run.
    // Text that matches no pattern ("garbage") is passed through unchanged, "OMIT" adds no
    // coverage, and coverage 1 at 20/40 goes to each vehicle here.
    EXPECT_EQ(covs, (TStrings{"1:1=20/40", "1:4=50000", "1:14=garbage", "1:19=25", "1:38=B", "2:1=20/40"}));
}

// The windows of the steps, pressing Quit when the bar reaches a position.
class TQuitAt : public TNoQuit {
public:
    // Asks to quit once the bar's position reaches FQuitAt and keeps asking until ClearQuit is
    // called. It records each label and whether Quit was disabled, for checks after a step ends. A
    // position never reached, such as 1000 with six records, never quits.
    explicit TQuitAt(int Position) : FQuitAt(Position) {}
    void SetLabel(const std::string& Text) override { Texts.push_back(Text); }
    bool CancelRequested() const override { return Position() >= FQuitAt && !FCleared; }
    void ClearQuit() override { FCleared = true; }
    void DisableQuit() override { QuitDisabled = true; }
    TStrings Texts;
    bool QuitDisabled = false;

private:
    int FQuitAt;
    bool FCleared = false;
};

// Six named customers fill records 2 to 7, each converting into one quote. Boxes records each
// message box and answers them from its answers list in order.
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
    // Counts the rows DbfRows marks with L; rows the cleanup marks deleted stay in the file but
    // are not counted.
    size_t LiveQuotes() {
        size_t n = 0;
        for (const auto& r : DbfRows(Quotes + "Quote.DBF", {"QuoteID"})) n += r[0] == 'L';
        return n;
    }
    TRecordingMessageService Boxes;
};

// The list of clients made is read through the agency-file layer: a colleague's link to
// /dev/zero, a pipe nobody writes or a file far over the list's budget is refused at once,
// naming the file, instead of flooding the memory or waiting for ever.
TEST(ClientList, PlantedListsAreRefusedNamingTheFileAndAMissingOneIsEmpty) {
    using namespace conversion;
    TTestTempFolder dir{"client-list-"};
    const std::string quotes = dir.Path() + "/";
    const std::string list = quotes + ClientListName;
    // A list file that does not exist reads as empty, not as an error.
    EXPECT_TRUE(ReadClientList(quotes).empty());
    AppendClientList(quotes, {{7, 3, "Baker"}});
    ASSERT_EQ(ReadClientList(quotes).size(), 1u);
    EXPECT_EQ(ReadClientList(quotes)[0].Name, "Baker");

    // Three plants: a link to an endless device, a pipe that nothing writes to, and a real list
    // file grown one byte past kClientListBudget.
    const std::function<void()> plants[] = {
        [&] { std::filesystem::create_symlink("/dev/zero", list); },
        [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0666), 0); },
        [&] { std::filesystem::resize_file((WriteTestFile(list, "1\t1\tA\n"), list), kClientListBudget + 1); },
    };
    for (const auto& plant : plants) {
        // Each plant needs the name free, since create_symlink and mkfifo fail when it already
        // exists.
        std::filesystem::remove(list);
        plant();
        // The read runs in a child, so a stall or a memory flood cannot take down the test
        // process. alarm ends a stalled child by SIGALRM, which makes WIFEXITED fail. Exit 0 means
        // refused and named the file, 2 means refused without naming it, and 1 means read without
        // refusal. _exit skips the framework's teardown in the child.
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            try {
                ReadClientList(quotes);
            } catch (const std::exception& e) {
                ::_exit(std::string(e.what()).find(list) != std::string::npos ? 0 : 2);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the read stalled or crashed";
        // The message gives the plant's index as its pointer distance from the start of the array.
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: the planted list was read; 2: the refusal does not name it; plant " << (&plant - plants);
    }
}

// Quit answered Yes keeps records 2 to 6. The percent matches position 6 of 7 records: 85.7, shown
// as 86%.
TEST_F(Steps, QuitKeepsTheLastSavedCustomerEvenAtTheLastRecords) {
    // The bar starts at 1 and moves before each record: at position 6 record 7 is next.
    TQuitAt win(6);
    Boxes.answers = {true};
    ConvertDatabase(win, win, conversion::ProductAppFactory());
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text, "You've converted  86% of all the data. Are you sure you want to quit?");
    const std::string log = shelltest::ReadText(Quotes + "Converion.log");
    EXPECT_NE(log.find("Conversion stopped on "), std::string::npos) << log;
    EXPECT_NE(log.find("Converted: 5 (quotes made: 5;"), std::string::npos) << log;
    EXPECT_TRUE(win.QuitDisabled);
    EXPECT_EQ(win.Texts.back(), "Canceled");
    auto ini = Ini();
    // The index stays at the last saved record, so the next run starts with record 7 and converts
    // only that one.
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
    // Done is set now, so CleanDatabase asks first; Yes to cancelling returns false before
    // anything is removed.
    Boxes.answers = {true};
    TQuitAt never(1000);
    EXPECT_FALSE(CleanDatabase(never, never, conversion::ProductAppFactory()));
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text,
              "Data conversion was already ran once.\nIf you continue with this operation, imported quotes will "
              "be removed to avoid duplicates\n\n Cancel data conversion?");
    EXPECT_EQ(LiveQuotes(), 6u);
}

// After a full run, the cleanup is told No to cancelling and starts removing the six imported
// quotes. Yes to Quit at position 3 of 6 (50%) then stops it with 4 quotes live and Deleting set.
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
    // A mark placed in the backup shows whether the resumed cleanup takes a new backup; it must
    // not.
    shelltest::WriteText(Data + "QuotesCleanupBackup/mark.txt", "first");

    Boxes.entries.clear();
    TQuitAt go(1000);
    // With Deleting set, the cleanup resumes without a box, removes the rest and clears both
    // flags.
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

namespace {

// Every file under Folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
    // Keys are full paths; only regular files are taken, so a folder alone never appears.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Folder))
        if (e.is_regular_file()) files[e.path().string()] = shelltest::ReadText(e.path().string());
    return files;
}

// One conversion per agency: while another process holds the agency, both steps refuse
// with a box naming it and change nothing; once that process is gone, however it ended, the
// conversion runs.
TEST_F(Steps, ASecondConversionOfTheAgencyIsRefusedUntilTheFirstProcessIsGone) {
    // The pipe makes the parent wait until the child holds the lock, so both refusals below happen
    // while it is held.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // The child keeps the lock until it is killed: pause returns only on a signal, and SIGKILL
        // ends it with no cleanup of its own.
        auto lock = conversion::TakeConversionLock(Quotes);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    TQuitAt go(100000);
    EXPECT_FALSE(CleanDatabase(go, go, conversion::ProductAppFactory()));
    EXPECT_FALSE(ConvertDatabase(go, go, conversion::ProductAppFactory()));
    ASSERT_EQ(Boxes.entries.size(), 2u);
    for (const auto& box : Boxes.entries) {
        EXPECT_EQ(box.kind, TMsgDlgType::mtError);
        EXPECT_NE(box.text.find("Another conversion of this agency is running (user "), std::string::npos) << box.text;
        // Each box names the holding process by its pid.
        EXPECT_NE(box.text.find(", process " + std::to_string(holder) + " ("), std::string::npos) << box.text;
    }
    EXPECT_EQ(LiveQuotes(), 0u);
    // Once the holder is killed and reaped, the same call succeeds, so a holder that died without
    // releasing anything no longer blocks the agency.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(ConvertDatabase(go, go, conversion::ProductAppFactory()));
    EXPECT_EQ(LiveQuotes(), 6u);
}

// Has no tree as its base: each test makes its own TConversionTree, and the case loop below makes
// a fresh one for each case.
class OldFiles : public ::testing::Test {
protected:
    void SetUp() override { SetMessageService(&Boxes); }
    void TearDown() override { SetMessageService(nullptr); }
    // The quit position is never reached, so a run ends only by itself; the summary given to its
    // window is kept in Shown.
    bool Convert() {
        TQuitAt never(100000);
        const bool ok = ConvertDatabase(never, never, conversion::ProductAppFactory());
        Shown = never.ShownSummary();
        return ok;
    }
    std::string Shown;  // the summary the run's window was given
    std::string LastBox() const { return Boxes.entries.empty() ? std::string() : Boxes.entries.back().text; }
    TRecordingMessageService Boxes;
};

TEST_F(OldFiles, MissingDamagedOrForeignOldFilesStopTheRunBeforeAnyChangeNamingTheFileAndRecord) {
    struct TCase {
        const char* Name;
        std::function<void(TConversionTree&)> Make;
        std::function<std::string(TConversionTree&)> Says;
    };
    // Writes two named customers in records 2 and 3. Extra adds fields to record 2, and Tail,
    // passed on to TRecordFile, adds a partial record after them.
    auto customers = [](TConversionTree& t, std::vector<TField> Extra, int Tail = 0) {
        TRecordFile cust{t.MassAuto + "WinCust.dat", 804, 3, Tail, {}};
        cust.Records[2] = {S(6, "ANN"), S(21, "BAKER"), H(786, 1), H(784, 1)};
        for (const TField& f : Extra) cust.Records[2].push_back(f);
        cust.Records[3] = {S(6, "BOB"), S(21, "CRANE"), H(786, 1), H(784, 1)};
        return cust;
    };
    const std::vector<TCase> cases{
        {"no customer file", [](TConversionTree&) {},
         [](TConversionTree& t) { return "Auto database " + t.MassAuto + "WinCust.dat does not exist."; }},
        {"folder not set",
         [&](TConversionTree& t) {
             WriteFiles({customers(t, {})}, t.Dir.Path());
             shelltest::WriteText(t.Win + "Tessarin.Ini", "[Version Info]\n");
         },
         [](TConversionTree& t) {
             return "key \"Location\" of section \"Version Info\" in " + t.Win + "Tessarin.ini is empty or missing.";
         }},
        {"cut short", [&](TConversionTree& t) { WriteFiles({customers(t, {}, 100)}, t.Dir.Path()); },
         [](TConversionTree& t) {
             // A Tail of 100 gives three whole records and a fourth of 100 bytes: 3 × 804 + 100
             // bytes in all.
             return "The customer file " + t.MassAuto +
                    "WinCust.dat is cut short: its last record, record 4, holds only 100 of 804 bytes.";
         }},
        {"stale index",
         [&](TConversionTree& t) {
             WriteFiles({customers(t, {})}, t.Dir.Path());
             shelltest::WriteText(t.Quotes + "Converion.ini", "[AutoConversion]\nIdx=99999\n");
         },
         [](TConversionTree& t) {
             // The stored index 99999 is checked against the file's 3 records before anything is
             // changed.
             return "says the conversion got to customer record 99999, but " + t.MassAuto +
                    "WinCust.dat holds only 3 records";
         }},
        {"chain past the end", [&](TConversionTree& t) { WriteFiles({customers(t, {H(613, 50)})}, t.Dir.Path()); },
         [](TConversionTree& t) {
             return "Customer record 2 of " + t.MassAuto +
                    "WinCust.dat links to record 50, which lies past the end of the file (3 records).";
         }},
        {"no driver index", [&](TConversionTree& t) { WriteFiles({customers(t, {S(772, "1")})}, t.Dir.Path()); },
         [](TConversionTree& t) {
             return "Customer record 2 of " + t.MassAuto +
                    "WinCust.dat names driver index record 1, but the driver index " + t.MassAuto +
                    "DRIVINDX.DAT does not exist.";
         }},
        {"driver index past the end",
         [&](TConversionTree& t) {
             TRecordFile index{t.MassAuto + "DRIVINDX.DAT", 18, 1, 0, {}};
             WriteFiles({customers(t, {S(772, "5")}), index}, t.Dir.Path());
         },
         [](TConversionTree& t) {
             return "names driver index record 5 of " + t.MassAuto +
                    "DRIVINDX.DAT, which lies past the end of the file (1 records).";
         }},
        {"driver file missing",
         [&](TConversionTree& t) {
             TRecordFile index{t.MassAuto + "DRIVINDX.DAT", 18, 1, 0, {}};
             index.Records[1] = {H(4, 1)};
             WriteFiles({customers(t, {S(772, "1")}), index}, t.Dir.Path());
         },
         [](TConversionTree& t) {
             return "names driver record 1 of " + t.MassAuto + "DRIVERS2.DAT, but that file does not exist.";
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TConversionTree tree;
        c.Make(tree);
        const auto before = Snapshot(tree.Quotes);
        Boxes.entries.clear();
        EXPECT_FALSE(Convert());
        EXPECT_NE(LastBox().find(c.Says(tree)), std::string::npos) << LastBox();
        EXPECT_EQ(Boxes.entries.back().kind, TMsgDlgType::mtError);
        // Nothing in the saved-quote folder changed: no backup, no log, no table (the
        // conversion lock, empty again, is all there is).
        EXPECT_FALSE(fs::exists(tree.Data + "QuotesBackup"));
        auto after = Snapshot(tree.Quotes);
        // The lock file must exist and be empty. It is then dropped so the rest can be compared:
        // the loop finds new or changed files, and the size check finds removed ones.
        EXPECT_EQ(after[tree.Quotes + conversion::LockName], "");
        after.erase(tree.Quotes + conversion::LockName);
        for (const auto& [file, bytes] : after) {
            auto it = before.find(file);
            EXPECT_TRUE(it != before.end() && it->second == bytes) << file;
        }
        EXPECT_EQ(after.size(), before.size());
    }
}

// Record 2 heads a chain through records 3 to 210, 209 vehicle records in all. Only records 2 to
// 207, 206 of them, are kept, yet the run still ends Done, with the excess logged and counted in
// the box.
TEST_F(OldFiles, ACustomerWithMoreVehicleRecordsThanAQuoteKeepsIsConvertedAndLogged) {
    TConversionTree tree;
    TRecordFile cust{tree.MassAuto + "WinCust.dat", 804, 210, 0, {}};
    cust.Records[2] = {S(6, "ANN"), S(21, "BAKER"), H(786, 1), H(784, 1), H(613, 3), H(435, 4)};
    for (int n = 3; n <= 210; ++n) cust.Records[n] = {H(786, 1), H(784, 2), H(613, n < 210 ? n + 1 : 0), H(435, 4)};
    WriteFiles({cust}, tree.Dir.Path());
    EXPECT_TRUE(Convert());
    EXPECT_NE(LastBox().find("1 customer(s) had more vehicle records than the 206 a quote keeps"), std::string::npos)
        << LastBox();
    const std::string log = shelltest::ReadText(tree.Quotes + "Converion.log");
    EXPECT_NE(log.find("Customer record 2 has more than 206 vehicle records; the records after record 207 were not "
                       "converted."),
              std::string::npos)
        << log;
    EXPECT_EQ(DbfRows(tree.Quotes + "Vehicle.dbf", {"ID"}).size(), 206u);
    EXPECT_EQ(shelltest::IniByPython(tree.Quotes + "Converion.ini")["AutoConversion/Done"], "1");
}

// Every record has a nonzero value at offset 0, like the DEL ETED customer in the program-level
// run, so none converts; the count of 3 leaves out record 1.
TEST_F(OldFiles, AFileWithoutCustomersSaysSo) {
    TConversionTree tree;
    TRecordFile cust{tree.MassAuto + "WinCust.dat", 804, 4, 0, {}};
    for (int n = 2; n <= 4; ++n) cust.Records[n] = {H(0, 7), S(6, "GONE")};
    WriteFiles({cust}, tree.Dir.Path());
    EXPECT_TRUE(Convert());
    EXPECT_EQ(LastBox(), "None of the 3 records after the first in " + tree.MassAuto +
                             "WinCust.dat is a customer that can be converted: nothing was converted.");
    EXPECT_NE(shelltest::ReadText(tree.Quotes + "Converion.log").find("Converted: 0 (quotes made: 0;"),
              std::string::npos);
}

// The first customer of a run whose phone is a stored client's is merged into it; a repeated
// conversion removes the quotes it imported and gives each customer the client it made
// before, with whatever the agency typed into it since; the agency's own quote, and the
// resume state an older version left beside a finished run, change nothing. The cleanup's
// backup holds the line folder too.
TEST_F(OldFiles, StoredClientsAreFoundByPhoneAndARepeatedRunReusesTheClientsTheFirstMade) {
    // Personal auto tables live in a folder of their own here: the line tables found in Quotes are
    // copied into PAUTO. Later checks read drivers there and in the cleanup backup.
    TConversionTree tree;
    // Personal auto keeps its tables in a folder of its own.
    shelltest::WriteText(tree.Data + "qtfolder.def",
                         "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nPersonalAuto=%Relative%\\PAuto\\\n");
    fs::create_directories(tree.Quotes + "PAUTO");
    for (const auto& e : fs::directory_iterator(tree.Quotes)) {
        const std::string stem = UpperCase(e.path().stem().string());
        for (const char* t :
             {"PROFILE", "PLAN", "DRIVER", "VIOLAT", "VEHICLE", "USAGE", "COVERAGE", "PLANOPT", "DRVRCOVS", "ITEMLIST"})
            if (stem == t && e.is_regular_file())
                fs::copy_file(e.path(), tree.Quotes + "PAUTO/" + e.path().filename().string());
    }
    {
        // A stored client with ID 7 and Ann's phone is appended through the table layer and
        // released before the run.
        auto db = TCBDatabase::Make();
        int32_t alias = 0;
        TCBTable* t = db->AddTable("Client.DBF", tree.Quotes, true, alias);
        ASSERT_TRUE(t->AppendRecord());
        t->SetLongField(7, "ClientID");
        t->SetStringField("STORED", "Last");
        t->SetStringField("(508) 555-0101", "Phone");
        t->Flush();
        t->UnlockRecord();
        db->RemoveTable(alias);
    }
    TRecordFile cust{tree.MassAuto + "WinCust.dat", 804, 4, 0, {}};
    // Ann matches the stored client by phone and is merged into it, keeping its last name and
    // gaining her remark. Bob and Cy become clients 8 and 9.
    cust.Records[2] = {S(6, "ANN"), S(21, "BAKER"), S(92, "(508) 555-0101"), S(140, "Old"), H(786, 1), H(784, 1)};
    cust.Records[3] = {S(6, "BOB"), S(21, "CRANE"), S(92, "(508) 555-0202"), H(786, 1), H(784, 1)};
    cust.Records[4] = {S(6, "CY"), S(21, "DOE"), H(786, 1), H(784, 1)};
    WriteFiles({cust}, tree.Dir.Path());

    auto clients = [&] { return DbfRows(tree.Quotes + "Client.DBF", {"ClientID", "Last", "Notes"}); };
    auto liveQuotes = [&] {
        TStrings live;
        for (const auto& r : DbfRows(tree.Quotes + "Quote.DBF", {"CustID"}))
            if (r[0] == 'L') live.push_back(r);
        return live;
    };
    // Three customers give three quotes: two new clients plus one found by phone.
    ASSERT_TRUE(Convert());
    // The run ends with what it did in the log, with the date and time, and on the screen.
    for (const char* said : {"Conversion finished on ", "Customers read: 3 of the 3 records in ",
                             "Converted: 3 (quotes made: 3; clients made: 2, existing clients used: 1).",
                             "Skipped: 0 (customers without a name)."}) {
        EXPECT_NE(shelltest::ReadText(tree.Quotes + "Converion.log").find(said), std::string::npos) << said;
        EXPECT_NE(Shown.find(said), std::string::npos) << said;
    }
    // The time taken reads as words, not as a clock's "0:0:0".
    EXPECT_TRUE(std::regex_search(Shown, std::regex(R"( after (less than a second|[0-9]+ seconds?)\.\n)"))) << Shown;
    const TStrings first = clients();
    EXPECT_EQ(first, (TStrings{"L|ClientID=7|Last=STORED|Notes=***Imported from old Quenby: Old***",
                               "L|ClientID=8|Last=CRANE|Notes=", "L|ClientID=9|Last=DOE|Notes="}));
    EXPECT_EQ(liveQuotes(), (TStrings{"L|CustID=7", "L|CustID=8", "L|CustID=9"}));
    EXPECT_EQ(DbfRows(tree.Quotes + "PAUTO/Driver.dbf", {"ID"}).size(), 3u);

    // The agency types an e-mail address into an imported client and saves a quote of its
    // own; an older version left its resume state beside the finished run.
    {
        // Client 9 gets an e-mail address and a quote of the agency's own, numbered 4 after the
        // three imported ones.
        auto app = conversion::ProductAppFactory()();
        ProgramQdb::Procs().qdbOpen();
        auto doe = app->ClientAccess()->LoadClient(9);
        ASSERT_TRUE(doe && doe->ClientID() == 9 && doe->LastName() == "DOE");
        doe->SetEmail("cy@doe.example");
        ProgramQdb::Procs().cdbUpdateClientInfo(doe.get());
        TkvyQDBQuoteData own;
        own.QuoteInformation().SetLOB(rtPersonalAuto);
        own.QuoteInformation().SetDescription("Saved by the agency");
        own.Client().Assign(*doe);
        ASSERT_TRUE(app->QuoteAccess()->SaveQuote(&own));
        EXPECT_EQ(own.QuoteInformation().QuoteID(), 4);
        app->QuoteAccess()->Close();
    }
    // Resume state from an older version sits beside a finished run. The cleanup and the
    // conversion must ignore it, and the finished conversion removes the key.
    TIniFile(tree.Quotes + conversion::IniName).WriteString(conversion::Section, conversion::PendingKey, "3;1;7");

    // Repeated: No to cancelling.
    Boxes.answers = {false};
    TQuitAt go(100000);
    int removed = 0;
    // removed counts the three imported quotes; the agency's own quote on client 9 stays.
    ASSERT_TRUE(CleanDatabase(go, go, conversion::ProductAppFactory(), &removed));
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(liveQuotes(), (TStrings{"L|CustID=9"}));
    // The cleanup backup copies the line folder too, with the tables as they were before removal:
    // 3 drivers and 3 clients.
    EXPECT_TRUE(fs::exists(tree.Data + "QuotesCleanupBackup/PAUTO/Driver.dbf"));
    EXPECT_EQ(DbfRows(tree.Data + "QuotesCleanupBackup/PAUTO/Driver.dbf", {"ID"}).size(), 3u);
    EXPECT_EQ(DbfRows(tree.Data + "QuotesCleanupBackup/Client.DBF", {"ClientID"}).size(), 3u);

    // The second run reuses clients 7, 8 and 9 by the IDs the first run made, so DOE keeps the
    // e-mail typed in since and no client is added.
    ASSERT_TRUE(Convert());
    TStrings live;
    for (const auto& r : DbfRows(tree.Quotes + "Client.DBF", {"ClientID", "Last", "Email"}))
        if (r[0] == 'L') live.push_back(r);
    EXPECT_EQ(live, (TStrings{"L|ClientID=7|Last=STORED|Email=", "L|ClientID=8|Last=CRANE|Email=",
                              "L|ClientID=9|Last=DOE|Email=cy@doe.example"}));
    TStrings quotes;
    for (const auto& r : DbfRows(tree.Quotes + "Quote.DBF", {"QuoteID", "CustID", "Desc"}))
        if (r[0] == 'L') quotes.push_back(r);
    ASSERT_EQ(quotes.size(), 4u) << ::testing::PrintToString(quotes);
    // Imported rows 1 to 3 are marked deleted, so the agency's quote 4 is the first live row, with
    // the new imports after it.
    EXPECT_EQ(quotes[0], "L|QuoteID=4|CustID=9|Desc=Saved by the agency");
    // The remark is not appended a second time.
    EXPECT_EQ(clients()[0], "L|ClientID=7|Last=STORED|Notes=***Imported from old Quenby: Old***");
    TIniFile ini(tree.Quotes + conversion::IniName);
    EXPECT_TRUE(ini.ReadBool(conversion::Section, "Done", false));
    EXPECT_FALSE(ini.ValueExists(conversion::Section, conversion::PendingKey));
    size_t liveDrivers = 0;
    // The first run's 3 drivers are marked deleted and 3 new ones added; only live rows are
    // counted.
    for (const auto& r : DbfRows(tree.Quotes + "PAUTO/Driver.dbf", {"ID"})) liveDrivers += r[0] == 'L';
    EXPECT_EQ(liveDrivers, 3u);
}

}  // namespace

// Fractions of a second are dropped (41.5 gives 41), and zero parts are left out (60 gives 1
// minute). Units are singular for 1. From an hour up, seconds are not shown: 7322 s is 2 h 2 min 2
// s, said as 2 hours 2 minutes.
TEST(ConversionSummary, TheTimeTakenReadsAsPeopleSayIt) {
    const struct {
        double seconds;
        const char* said;
    } cases[] = {{0.0, "less than a second"}, {0.9, "less than a second"}, {1.0, "1 second"},
                 {41.5, "41 seconds"},        {60.0, "1 minute"},          {125.0, "2 minutes 5 seconds"},
                 {3600.0, "1 hour"},          {3661.0, "1 hour 1 minute"}, {7322.0, "2 hours 2 minutes"}};
    for (const auto& c : cases) EXPECT_EQ(conversion::DurationText(c.seconds), c.said) << c.seconds;
}
