// The conversion program run as a user runs it, over a small agency tree with the real
// quote database library: customers written by Python's struct module, the tables read
// back by python3-dbfread.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "appshell/Tsappinf.h"
#include "appshell/qdbBinding.h"
#include "quotedb/qdbItemDef.h"
#include "appshell/tests/ShellFixture.h"
#include "conversion/tests/ConversionTree.h"
#include "conversion/tests/QuenbyFixture.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/Schema.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/tests/AppTestSupport.h"
#include "ratingmodel/tests/RatingFixture.h"

extern char** environ;

using namespace quenbytest;
using TStrings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

class Conversion : public ::testing::Test, public TConversionTree {
protected:
    pid_t Spawn() { return TConversionTree::Spawn(); }
    // A box left open (the program would wait for the user) fails the test after a while.
    std::string Run() {
        int status = 0;
        EXPECT_TRUE(TConversionTree::Run(240, &status)) << "the program did not end (a box waits?)";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return shelltest::ReadText(Output());
    }
    std::map<std::string, std::string> Ini() { return shelltest::IniByPython(Quotes + "Converion.ini"); }
    // The progress index as the file holds it now, read without starting Python: a watch
    // that polls it must keep up with a run that commits a batch in a fraction of a second.
    int IdxNow() {
        const std::string text = shelltest::ReadText(Quotes + "Converion.ini");
        const size_t at = text.find("\nIdx=");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
    }
};

// One customer head record with a vehicle, its person fields only when Person.
std::vector<TField> Customer(const std::string& First, const std::string& Last, const std::string& Phone, int Index,
                             int Next, int Kind) {
    return {H(0, 0),
            S(6, First),
            S(21, Last),
            S(36, "12 Elm St"),
            S(61, "Salem"),
            S(81, "MA"),
            S(83, "01970"),
            S(92, Phone),
            S(107, "S1234"),
            S(132, "07/04/61"),
            S(340, ""),
            H(373, 17),
            S(772, Index ? std::to_string(Index) : "0"),
            H(613, Next),
            H(784, Kind),
            H(786, 1)};
}

void Vehicle(std::vector<TField>& R, const std::string& Make, int Type) {
    for (TField f :
         {S(344, "SALEM-ESSEX"), H(375, 2004), S(378, Make), S(393, "Model " + Make), H(435, Type), S(437, "18500"),
          S(449, "10"), S(463, "300M"), S(477, "omit"), S(497, "20/day to $600"), S(513, "100/300"), C(538, "Y"),
          C(546, "H"), C(542, "Y"), H(544, 30), H(342, 4), S(740, "VIN" + Make)})
        R.push_back(f);
}

TEST_F(Conversion, CustomersBecomeClientsWithOneQuoteEachAndARepeatedRunCleansUpFirst) {
    TRecordFile cust{MassAuto + "WinCust.dat", 804, 8, 0, {}};
    cust.Records[2] = Customer("ANN", "BAKER", "(508) 555-0101", 1, 4, 1);
    Vehicle(cust.Records[2], "VOLVO", 0);
    cust.Records[2].push_back(S(140, "Prefers calls after 5"));
    cust.Records[3] = Customer("BOB", "CR\xC3\x82NE \xE2\x82\xAC", "(___) ___-____", 0, 0, 1);
    Vehicle(cust.Records[3], "HONDA", 4);
    cust.Records[4] = {H(0, 0), H(613, 0), H(784, 2), H(786, 1)};  // Ann's second vehicle
    Vehicle(cust.Records[4], "SAAB", 0);
    cust.Records[5] = Customer("ANNE", "BAKER", "(508) 555-0101", 0, 0, 3);  // same phone: same client
    Vehicle(cust.Records[5], "FORD", 0);
    cust.Records[6] = Customer("DEL", "ETED", "(508) 555-0199", 0, 0, 1);
    cust.Records[6][0] = H(0, 1);
    cust.Records[7] = Customer("", "", "(508) 555-0198", 0, 0, 1);  // no name: not a customer
    TRecordFile index{MassAuto + "DRIVINDX.DAT", 18, 2, 0, {}};
    index.Records[1] = {H(2, 2), H(4, 3)};
    TRecordFile d1{MassAuto + "DRIVERS1.DAT", 184, 2, 0, {}};
    d1.Records[2] = {S(10, "ANN"),   S(25, "BAKER"), S(40, "02/29/1988"), C(50, "F"),
                     S(51, "S1234"), H(107, 70),     H(109, 30)};
    TRecordFile d2{MassAuto + "DRIVERS2.DAT", 184, 3, 0, {}};
    d2.Records[3] = {S(10, "CAL"), S(25, "BAKER"), S(40, "01/02/1970"), S(88, "05/06/1990"), C(104, "Y"), H(109, 100)};
    WriteFiles({cust, index, d1, d2}, Dir.Path());

    const std::string out = Run();
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;

    auto ini = Ini();
    EXPECT_EQ(ini["AutoConversion/Done"], "1");
    EXPECT_EQ(ini["AutoConversion/Idx"], "0");
    EXPECT_FALSE(fs::exists(Quotes + "DbOpen.txt"));
    EXPECT_TRUE(fs::exists(Data + "QuotesBackup/Quote.DBF") || fs::exists(Data + "QuotesBackup/Quote.dbf"));

    const TStrings clients = DbfRows(Quotes + "Client.DBF", {"ClientID", "First", "Last", "Phone", "Notes"});
    ASSERT_EQ(clients.size(), 2u) << ::testing::PrintToString(clients);
    EXPECT_NE(clients[0].find("|First=ANN|Last=BAKER|Phone=(508) 555-0101|Notes=***Imported from old Quenby: "
                              "Prefers calls after 5***"),
              std::string::npos)
        << clients[0];
    EXPECT_NE(clients[1].find("|First=BOB|Last=CR\xC3\x82NE \xE2\x82\xAC|Phone=|"), std::string::npos) << clients[1];

    TStrings quotes = DbfRows(Quotes + "Quote.DBF", {"QuoteID", "CustID", "LOB", "State", "Desc"});
    ASSERT_EQ(quotes.size(), 3u) << ::testing::PrintToString(quotes);
    EXPECT_EQ(quotes[0], "L|QuoteID=1|CustID=1|LOB=2|State=MA|Desc=Imported from Quenby");
    EXPECT_EQ(quotes[1], "L|QuoteID=2|CustID=2|LOB=2|State=MA|Desc=Imported from Quenby");
    EXPECT_EQ(quotes[2], "L|QuoteID=3|CustID=1|LOB=2|State=MA|Desc=Imported from Quenby");

    const TStrings drivers = DbfRows(Quotes + "Driver.dbf", {"ID", "FIRST", "LAST", "BDATE", "LIC_DATE", "DRV_ED"});
    EXPECT_EQ(
        drivers,
        (TStrings{"L|ID=1|FIRST=ANN|LAST=BAKER|BDATE=1988-02-29|LIC_DATE=2005-02-28|DRV_ED=False",
                  "L|ID=1|FIRST=CAL|LAST=BAKER|BDATE=1970-01-02|LIC_DATE=1990-05-06|DRV_ED=True",
                  "L|ID=2|FIRST=BOB|LAST=CR\xC3\x82NE \xE2\x82\xAC|BDATE=1961-07-04|LIC_DATE=1978-07-04|DRV_ED=False",
                  "L|ID=3|FIRST=ANNE|LAST=BAKER|BDATE=1961-07-04|LIC_DATE=1978-07-04|DRV_ED=False"}));

    const TStrings vehicles =
        DbfRows(Quotes + "Vehicle.dbf", {"ID", "NUM", "CITY", "MAKE", "CLASS", "COST", "ANTI_THFT"});
    EXPECT_EQ(vehicles, (TStrings{"L|ID=1|NUM=0|CITY=17|MAKE=VOLVO|CLASS=0|COST=18500|ANTI_THFT=160",
                                  "L|ID=1|NUM=1|CITY=17|MAKE=SAAB|CLASS=0|COST=18500|ANTI_THFT=160",
                                  "L|ID=2|NUM=0|CITY=17|MAKE=HONDA|CLASS=4|COST=18500|ANTI_THFT=160",
                                  "L|ID=3|NUM=0|CITY=17|MAKE=FORD|CLASS=0|COST=18500|ANTI_THFT=160"}));

    TStrings covs = DbfRows(Quotes + "Coverage.dbf", {"QUOTE", "COV", "VAL"});
    auto count = [&](const std::string& Needle) {
        return std::count_if(covs.begin(), covs.end(),
                             [&](const std::string& r) { return r.find(Needle) != std::string::npos; });
    };
    EXPECT_EQ(count("|COV=2|VAL=300000"), 4);
    EXPECT_EQ(count("|COV=14|VAL=20/600"), 4);
    EXPECT_EQ(count("|COV=19|VAL=100"), 4);
    EXPECT_EQ(count("|COV=4|"), 0);           // "omit" in any letter case adds nothing
    EXPECT_EQ(count("|COV=1|VAL=20/40"), 3);  // not for the type 4 vehicle
    EXPECT_EQ(count("|COV=15|VAL=1"), 2);     // single-vehicle customers only
    EXPECT_EQ(count("QUOTE=2|COV=1|"), 0);

    const std::string log = shelltest::ReadText(Quotes + "Converion.log");
    EXPECT_NE(log.find("Customer:  ANN"), std::string::npos) << log;

    // A cleanup that was interrupted goes on without asking: the imports go, the
    // conversion runs anew, nothing is doubled.
    shelltest::WriteText(Quotes + "Converion.ini", "[AutoConversion]\nDone=1\nDeleting=1\nIdx=0\n");
    shelltest::WriteText(Output(), "");
    Run();
    quotes = DbfRows(Quotes + "Quote.DBF", {"QuoteID", "Desc"});
    EXPECT_EQ(std::count_if(quotes.begin(), quotes.end(), [](const std::string& r) { return r[0] == 'L'; }), 3)
        << ::testing::PrintToString(quotes);
    EXPECT_TRUE(fs::is_directory(Data + "QuotesCleanupBackup"));
    EXPECT_EQ(Ini()["AutoConversion/Deleting"], "0");
}

TEST_F(Conversion, ARunKilledMidwayResumesAtItsIndexAndConvertsEveryCustomerOnce) {
    // Enough customers that the run is still at work for a while after its first batch is
    // committed (the index moves only at commits), so the watch below can stop it there.
    constexpr int kCustomers = 1000;
    TRecordFile cust{MassAuto + "WinCust.dat", 804, kCustomers + 1, 0, {}};
    for (int n = 2; n <= kCustomers + 1; ++n) {
        char phone[32];
        std::snprintf(phone, sizeof phone, "(617) 555-%04d", n);
        cust.Records[n] = Customer("FIRST", "LAST" + std::to_string(n), phone, 0, 0, 1);
        Vehicle(cust.Records[n], "M" + std::to_string(n), 0);
    }
    WriteFiles({cust}, Dir.Path());

    pid_t pid = Spawn();
    int killedAt = 0;
    pid_t second = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;  // ended before it could be stopped
        if (fs::exists(Quotes + "Converion.ini")) {
            const int idx = IdxNow();
            if (second < 0 && idx >= 10) {
                // A second start while the first works is refused (its box waits for the
                // user): it converts nothing beside the first.
                second = Spawn();
                ASSERT_GT(second, 0);
            }
            if (idx >= 40) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killedAt = std::stoi(Ini()["AutoConversion/Idx"]);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(killedAt, 40) << "the run ended before it could be stopped";
    ASSERT_LT(killedAt, kCustomers + 1);
    EXPECT_TRUE(fs::exists(Quotes + "DbOpen.txt"));
    EXPECT_NE(Ini()["AutoConversion/Done"], "1");

    ASSERT_GT(second, 0);
    int secondStatus = 0;
    EXPECT_EQ(waitpid(second, &secondStatus, WNOHANG), 0) << "the second start ended: " << secondStatus;
    kill(second, SIGKILL);
    waitpid(second, &secondStatus, 0);

    // The agency saves a quote through the quote library before the conversion resumes: the
    // tables the kill left take it as they are, and the resumed run leaves it alone.
    {
        auto app = TTessarinApp::Create(TTsProgram::Conversion);
        TkvyQDBQuoteData own;
        own.QuoteInformation().SetLOB(rtPersonalAuto);
        own.QuoteInformation().SetDescription("Saved by the agency");
        own.Client().SetLastName("AGENCY");
        EXPECT_TRUE(app->QuoteAccess()->SaveQuote(&own));
        EXPECT_GT(own.QuoteInformation().QuoteID(), 0);
        app->QuoteAccess()->Close();
    }

    // The killed run holds the agency no more.
    Run();
    EXPECT_EQ(Ini()["AutoConversion/Done"], "1");
    EXPECT_EQ(Ini()["AutoConversion/Idx"], "0");
    EXPECT_EQ(Ini().count("AutoConversion/Saving"), 0u);
    EXPECT_EQ(Ini().count("AutoConversion/Batch"), 0u);
    const TStrings own = DbfRows(Quotes + "Quote.DBF", {"Desc"});
    EXPECT_EQ(std::count(own.begin(), own.end(), "L|Desc=Saved by the agency"), 1);
    const TStrings clients = DbfRows(Quotes + "Client.DBF", {"Last"});
    std::map<std::string, int> seen;
    // A customer whose save the kill cut short was taken back (its rows marked deleted) and
    // converted again: only live rows count.
    for (const auto& c : clients)
        if (c[0] == 'L' && c != "L|Last=AGENCY") ++seen[c];
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCustomers));
    for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
    const TStrings quotes = DbfRows(Quotes + "Quote.DBF", {"CustID"});
    std::map<std::string, int> perClient;
    for (const auto& q : quotes)
        if (q[0] == 'L') ++perClient[q];
    EXPECT_EQ(perClient.size(), static_cast<size_t>(kCustomers) + 1);
    for (const auto& [id, times] : perClient) EXPECT_EQ(times, 1) << id;
    const std::string log = shelltest::ReadText(Quotes + "Converion.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), 'C') >= kCustomers, true);
}

}  // namespace
