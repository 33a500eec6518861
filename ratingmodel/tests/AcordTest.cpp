// Insurance service responses read through the real-time rating response: four small
// responses written for these tests (ratingmodel/tests/data, each checked by xmllint) and a
// few made here for the error cases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ratingmodel/RealTime.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

namespace {

// The test data sits under the source tree named by TESS_SOURCE_DIR, so that variable must be set
// when the tests run.
std::string DataFile(const std::string& Name) {
    return std::string(std::getenv("TESS_SOURCE_DIR")) + "/ratingmodel/tests/data/" + Name;
}

// Creates the reader for the line and company code, reads File, and hands the reader back as T.
// The cast relies on the caller naming the class the factory makes for that line, which
// AcordFactory checks.
template <class T>
std::unique_ptr<T> Rated(const char* Lob, const char* Naic, const std::string& File) {
    std::unique_ptr<TRealTimeRate> rt = TRealTimeFactory::CreateRealTime(Lob, Naic);
    rt->Update(File);
    return std::unique_ptr<T>(static_cast<T*>(rt.release()));
}

// Runs xmllint over each fixture, so a malformed file fails here rather than as a reader error.
// Stderr is kept in the output for the failure message.
TEST(AcordFixtures, PassAnIndependentXmlCheck) {
    for (const char* f : {"auto_multi.xml", "home_dwelling.xml", "declined.xml", "login_failure.xml"}) {
        const TToolRun run = RunTool({"xmllint", "--noout", DataFile(f)}, TToolOptions().WithStderr());
        EXPECT_TRUE(run.Ok()) << f << ": " << run.Output;
    }
}

// Example: there are three transactions. Index 3 gives an empty title and index 7 a premium of 0,
// and LowPremium is 0 because the third transaction has no amount.
TEST(AcordAuto, TransactionsStatusMessagesAndNotifications) {
    auto rt = Rated<TAutoRealTimeRate>("AUTOP", "12345", DataFile("auto_multi.xml"));
    AcordInsuranceSvcMsg* msg = rt->Message();

    ASSERT_EQ(rt->TransactionCount(), 3);
    EXPECT_EQ(rt->GetTransactionTitleByIndex(0), "Quote 1 (Agent Requested)");
    EXPECT_EQ(rt->GetTransactionTitleByIndex(1), "Budget plan");
    EXPECT_EQ(rt->GetTransactionTitleByIndex(2), "Quote 3");
    EXPECT_EQ(rt->GetTransactionTitleByIndex(3), "");
    EXPECT_EQ(rt->GetTransactionPremiumByIndex(0), 1235);  // "$1,234.50": halves away from zero
    EXPECT_EQ(rt->GetTransactionPremiumByIndex(1), 950);
    EXPECT_EQ(rt->GetTransactionPremiumByIndex(2), 0);
    EXPECT_EQ(rt->GetTransactionPremiumByIndex(7), 0);
    EXPECT_EQ(rt->HighPremium(), 1235);
    EXPECT_EQ(rt->LowPremium(), 0);

    // Status, sign-on and message status come from different parts of the response. A
    // success-with-info message status still counts as no error.
    EXPECT_EQ(rt->Status(), rtsQuoted);
    EXPECT_TRUE(rt->StatusOK());
    EXPECT_TRUE(rt->HasMessage());
    EXPECT_EQ(rt->StatusDesc(), "Quoted");
    EXPECT_EQ(rt->SignonStatus(), "0");
    EXPECT_EQ(rt->SignonMessage(), "Signed on");
    EXPECT_EQ(rt->MessageStatus(), amsSuccessWithInfo);
    EXPECT_EQ(rt->MessageStatusDesc(), "Rated with changes");
    EXPECT_FALSE(rt->HasError());
    EXPECT_EQ(rt->SystemMessages(), (TStringList{"Rated by the company service"}));
    // Every extended status counts (also an empty one), a change only with a description,
    // then the remark addressed to the status.
    EXPECT_EQ(rt->Messages(),
              (TStringList{"Vehicle symbol assigned", "", "Driver points corrected", "Remark for the status"}));
    EXPECT_EQ(rt->Notifications(), (TStringList{"A notification"}));
    ASSERT_EQ(msg->ExtendedInfo().size(), 2u);
    EXPECT_EQ(msg->ExtendedInfo()[0]->IdRefsAttribute, "V1");
    EXPECT_EQ(msg->ExtendedInfo()[0]->MissingElementPath, "PersVeh/VehSymbolCd");
    ASSERT_EQ(msg->Changes().size(), 2u);
    EXPECT_EQ(msg->Changes()[0]->IdRefAttribute, "D1");
    EXPECT_EQ(msg->PolicySummary().FullTermAmount, "1234.50");
    EXPECT_EQ(msg->PolicyStatus(), "Quoted");
    EXPECT_EQ(msg->LineBusiness(), "AUTOP");

    // These are policy-level identifiers; QuoteID and SystemQuoteID give the same value for this
    // response.
    EXPECT_EQ(rt->LOB(), "AUTOP");
    EXPECT_EQ(rt->ControllingStateCode(), "MA");
    EXPECT_EQ(rt->CompanyProductCd(), "PAUTO1");
    EXPECT_EQ(msg->PCPolicy()->EffectiveDate, "03/05/2024");
    EXPECT_EQ(msg->PCPolicy()->ExpirationDate, "03/05/2025");
    EXPECT_EQ(rt->RateEffectiveDate(), "01/01/2024");
    EXPECT_EQ(rt->CompanyQuoteID(), "Q-77");
    EXPECT_EQ(rt->CompanyPolicyID(), "INS9");
    EXPECT_EQ(rt->QuoteID(), "SYS5");
    EXPECT_EQ(rt->SystemQuoteID(), "SYS5");
    EXPECT_EQ(msg->PCPolicy()->MessagesIndicatorId(), "N1");
    EXPECT_EQ(rt->PolicyPremium(), 0);  // "$1,234.50" is not a plain number: no amount
    EXPECT_FALSE(rt->DateTimeStr().empty());
    EXPECT_EQ(rt->ResponseFile(), DataFile("auto_multi.xml"));
}

TEST(AcordAuto, CoveragesDriversAndVehicles) {
    auto rt = Rated<TAutoRealTimeRate>("AUTOP", "12345", DataFile("auto_multi.xml"));
    ASSERT_EQ(rt->PolicyCoverageCount(), 3);

    AcordCoverage* bi = rt->GetCoverageByCode("bi");
    ASSERT_NE(bi, nullptr);
    EXPECT_EQ(bi->Premium, 312);  // 312.5: a rounded amount takes the even neighbour
    EXPECT_EQ(bi->Limit1(), "100000");
    EXPECT_EQ(bi->Limit2(), "300000");
    EXPECT_EQ(bi->RateValue(), 312);

    AcordCoverage* disc = rt->GetCoverageByCode("GDISC");
    ASSERT_NE(disc, nullptr);
    EXPECT_TRUE(disc->IsFactor);
    EXPECT_DOUBLE_EQ(disc->RateFactor, 0.85);
    // For a factor the rate value is the factor less one: 0.85 gives -0.15, and the factor is
    // reported as a percent factor.
    EXPECT_NEAR(disc->RateValue(), -0.15, 1e-12);
    EXPECT_TRUE(disc->IsPercentFactor());
    EXPECT_TRUE(disc->HasPremiumOrRate());

    AcordCoverage* tow = rt->GetCoverageByCode("TOW");
    ASSERT_NE(tow, nullptr);
    EXPECT_EQ(tow->PremiumDesc, "Included");
    // An included coverage has neither a premium nor a factor, so HasPremiumOrRate is false. A
    // missing limit reads as an empty string and an unknown option value as 0.
    EXPECT_EQ(tow->RateFactor, 0);
    EXPECT_FALSE(tow->HasPremiumOrRate());
    EXPECT_EQ(tow->Deductible(), "50");
    EXPECT_EQ(tow->getDeductibleObj(0)->AppliesToCode, "AllPeril");
    EXPECT_EQ(tow->Limit1(), "");
    EXPECT_TRUE(tow->OptionCodeApplies("opt1", "a"));
    EXPECT_FALSE(tow->OptionCodeApplies("opt1", "b"));
    EXPECT_DOUBLE_EQ(tow->getOptionValue("OPT1"), 2.5);
    EXPECT_EQ(tow->getOptionValue("Opt9"), 0);
    EXPECT_EQ(rt->GetCoverageByCode("NONE"), nullptr);

    // Points of the active license; failing a number there, the policy's surcharge points.
    const struct {
        const char* id;
        int64_t agency, sdip;
    } drivers[] = {{"D1", 11, 3}, {"D2", 12, 4}, {"D3", 0, -1}};
    for (const auto& d : drivers) {
        AcordPersDriver* drv = rt->GetDriverById(d.id);
        ASSERT_NE(drv, nullptr) << d.id;
        EXPECT_EQ(drv->AgencyId, d.agency) << d.id;
        EXPECT_EQ(drv->SDIP, d.sdip) << d.id;
    }
    // The lookup by agency id and the lookup by id reach the same driver object.
    EXPECT_EQ(rt->GetDriverByAgencyId(12), rt->GetDriverById("D2"));
    EXPECT_EQ(rt->GetDriverById("d1"), nullptr);  // ids compare exactly

    ASSERT_EQ(rt->VehicleCount(), 1);
    AcordPersVeh* veh = rt->GetVehicleByAgencyId(21);
    ASSERT_NE(veh, nullptr);
    EXPECT_EQ(veh, rt->GetVehicleById("V1"));
    EXPECT_EQ(veh->LocationRefAttribute, "L1");
    EXPECT_EQ(veh->RatedDriverRefAttribute, "D1");
    EXPECT_EQ(veh->VIN, "1HGCM82633A004352");
    EXPECT_EQ(veh->Premium, 640);
    EXPECT_EQ(veh->Symbol_Comp, "17");
    EXPECT_EQ(veh->Symbol_Coll, "19");
    EXPECT_EQ(veh->RatedSDIP, 5);
    EXPECT_EQ(veh->CoverageCount(), 2);
}

// With company code 20621 the first vehicle's MVRF coverage is also copied to the policy, giving
// four policy coverages instead of the three seen with code 12345.
TEST(AcordAuto, ReportFeeCompanyCopiesTheFirstVehiclesFeeToThePolicy) {
    auto rt = Rated<TAutoRealTimeRate>("AUTOP", "20621", DataFile("auto_multi.xml"));
    ASSERT_EQ(rt->PolicyCoverageCount(), 4);
    AcordCoverage* fee = rt->GetCoverageByCode("mvrf");
    ASSERT_NE(fee, nullptr);
    EXPECT_EQ(fee->Premium, 15);
    EXPECT_EQ(fee->Limit1(), "1");
    EXPECT_NE(fee, rt->Vehicles(0)->GetCoverageByCode("MVRF"));  // a copy, owned by the line
}

// Status and system messages belong to the whole response. Coverages, vehicles, premium, quote id,
// messages and notifications follow the chosen transaction; transaction 1 has a PD coverage and a
// premium of 950.
TEST(AcordAuto, SwitchingTransactionsKeepsTheResponseStatus) {
    auto rt = Rated<TAutoRealTimeRate>("AUTOP", "20621", DataFile("auto_multi.xml"));
    rt->SetTransactionIndex(1);
    EXPECT_EQ(rt->TransactionIndex(), 1);
    EXPECT_EQ(rt->Status(), rtsQuoted);
    EXPECT_EQ(rt->SystemMessages(), (TStringList{"Rated by the company service"}));
    EXPECT_TRUE(rt->Messages().empty());
    EXPECT_TRUE(rt->Notifications().empty());
    EXPECT_EQ(rt->PolicyCoverageCount(), 1);  // the fee copy belongs to the response as read
    EXPECT_NE(rt->GetCoverageByCode("PD"), nullptr);
    EXPECT_EQ(rt->VehicleCount(), 0);
    EXPECT_EQ(rt->PolicyPremium(), 950);
    EXPECT_EQ(rt->CompanyQuoteID(), "");

    rt->SetTransactionIndex(0);
    EXPECT_EQ(rt->VehicleCount(), 1);
    EXPECT_EQ(rt->Messages().size(), 4u);
    // The node index accepts only 0 to TransactionCount - 1, so both 3 and -1 throw EListError.
    EXPECT_THROW(rt->Message()->SetTransactionNodeIndex(3), EListError);
    EXPECT_THROW(rt->Message()->SetTransactionNodeIndex(-1), EListError);
}

// A HOME reader over one transaction with a primary and another dwelling, one watercraft and one
// property schedule.
TEST(AcordHome, DwellingsWatercraftAndSchedules) {
    auto rt = Rated<THomeRealTimeRate>("HOME", "1", DataFile("home_dwelling.xml"));
    EXPECT_EQ(rt->GetTransactionTitleByIndex(0), "Quote 1 (Agent Requested)");  // "SPName" is no transaction
    EXPECT_EQ(rt->TransactionCount(), 1);
    EXPECT_EQ(rt->PolicyPremium(), 812);
    EXPECT_EQ(rt->CompanyQuoteID(), "H-1");

    AcordDwell* d = rt->PrimaryDwell();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->PremiumGroup, 3);
    EXPECT_EQ(d->Territory, 12);
    EXPECT_EQ(d->NumberUnits, 2);
    EXPECT_EQ(d->ConstructionCode, "F");
    EXPECT_EQ(d->ConstrunctionYear, "1987");
    EXPECT_EQ(d->ProtectionClass->protectionClass, 43);
    EXPECT_EQ(d->ProtectionClass->distanceToStation, 2);  // 2.5 to the even neighbour
    EXPECT_EQ(d->ProtectionClass->distanceToHydrant, 1000);
    ASSERT_EQ(rt->OtherDwellCount(), 1);
    EXPECT_EQ(rt->OtherDwells(0)->ProtectionClass->protectionClass, 19);
    ASSERT_EQ(rt->PolicyCoverageCount(), 3);  // the dwellings' coverages, primary first
    EXPECT_EQ(rt->PolicyCoverages(0)->CoverageCode, "DWELL");
    EXPECT_EQ(rt->PolicyCoverages(2)->CoverageCode, "OS");

    ASSERT_EQ(rt->WatercraftCount(), 1);
    AcordWatercraft* w = rt->Watercrafts(0);
    EXPECT_EQ(w->WaterUnitTypeCd, "Boat");
    EXPECT_EQ(w->PropulsionTypeCd, "Outboard");
    EXPECT_EQ(w->Length, 18);
    EXPECT_EQ(w->HorsePower, 90);
    EXPECT_EQ(w->CostAmt, 15000);
    EXPECT_EQ(w->LimitAmt, 20000);
    EXPECT_EQ(w->TermAmt, 85);
    EXPECT_EQ(w->CoverageCd, "WC");
    EXPECT_EQ(w->OptionCd, "X");

    ASSERT_EQ(rt->SchedulesCount(), 1);
    AcordPropertySchedule* s = rt->Schedules(0);
    EXPECT_TRUE(s->IsSummaryInd);
    EXPECT_FALSE(s->InVault);
    EXPECT_EQ(s->ItemValueAmt, 5000);
    EXPECT_EQ(s->TermAmt, 42);
    EXPECT_EQ(s->PropertyClassCd, "Jewelry");
    EXPECT_EQ(s->CoverageCd, "SCHED");

    // A status with a user message puts it first among the system messages.
    EXPECT_EQ(rt->Status(), rtsTimeoutError);
    EXPECT_EQ(rt->StatusDesc(), "Timeout Error");
    ASSERT_FALSE(rt->SystemMessages().empty());
    EXPECT_EQ(rt->SystemMessages()[0],
              "A timeout error occurred while waiting for a response from the company web service.");
}

// A rejected, not-quoted reply is reported as declined. The policy premium is 0 although the
// transaction states 1500, and with no rating the dwelling's premium group stays 0.
TEST(AcordDeclined, DeclinedQuoteHasNoPremium) {
    auto rt = Rated<THomeRealTimeRate>("HOME", "1", DataFile("declined.xml"));
    EXPECT_EQ(rt->Status(), rtsNotQuoted);
    EXPECT_EQ(rt->StatusDesc(), "Not Quoted");
    EXPECT_TRUE(rt->IsDeclined());
    EXPECT_EQ(rt->DeclinationReason(), "Coastal exposure");
    EXPECT_EQ(rt->PolicyPremium(), 0);
    EXPECT_EQ(rt->GetTransactionPremiumByIndex(0), 1500);  // the transaction still states it
    EXPECT_EQ(rt->MessageStatus(), amsRejected);
    EXPECT_FALSE(rt->HasError());
    EXPECT_EQ(rt->PolicyCoverageCount(), 0);
    ASSERT_NE(rt->PrimaryDwell(), nullptr);
    EXPECT_EQ(rt->PrimaryDwell()->PremiumGroup, 0);
}

// The reply's text about a failed login turns the status into an authentication error. The system
// messages hold only that text, with no standard status message added.
TEST(AcordLogin, WordsOfALoginFailureMakeAnAuthenticationError) {
    auto rt = Rated<TAutoRealTimeRate>("AUTOP", "1", DataFile("login_failure.xml"));
    EXPECT_EQ(rt->Status(), rtsAuthenticationError);
    EXPECT_EQ(rt->SystemMessages(), (TStringList{"Invalid Password for user agent7"}));  // nothing inserted
    EXPECT_TRUE(rt->HasError());
    EXPECT_TRUE(rt->SomeAuthenticationTextError());
    EXPECT_EQ(rt->MessageErrorCode(), "ERROR_LOGIN");

    // A second read starts afresh.
    rt->Update(DataFile("auto_multi.xml"));
    EXPECT_EQ(rt->Status(), rtsQuoted);
    EXPECT_EQ(rt->SystemMessages().size(), 1u);
    EXPECT_EQ(rt->VehicleCount(), 1);
}

// Writes generated replies into a temporary folder. Write returns the full path and overwrites a
// file of the same name, which the looping tests rely on.
class AcordMade : public ::testing::Test {
protected:
    std::string Write(const std::string& Name, const std::string& Xml) {
        const std::string path = Dir.Path() + "/" + Name;
        std::ofstream(path) << Xml;
        return path;
    }
    TTestTempFolder Dir{"acord-"};
};

// A status for the service's own credential error ends as the general authentication status, with
// that service's message as the only system message. With no transactions, the low and high
// premiums are both 0.
TEST_F(AcordMade, ServiceStatusWithItsOwnCredentialMessageEndsAsAuthenticationError) {
    const std::string f = Write("wic.xml",
                                "<ACORD><InsuranceSvc/><RTRQuoteResponse><Status>WICAuthenticationError</Status>"
                                "</RTRQuoteResponse></ACORD>");
    auto rt = Rated<TAutoRealTimeRate>("AUTOP", "1", f);
    EXPECT_EQ(rt->Status(), rtsAuthenticationError);
    ASSERT_EQ(rt->SystemMessages().size(), 1u);
    EXPECT_EQ(rt->SystemMessages()[0],
              "Meridal login credentials could not be authenticated.  Please check your settings.");
    EXPECT_EQ(rt->TransactionCount(), 0);
    EXPECT_EQ(rt->LowPremium(), 0);
    EXPECT_EQ(rt->HighPremium(), 0);
}

// The true smallest and largest transaction premiums, whatever their size; 0 for both when
// the reply has no transaction, as for every other premium that is not there.
TEST_F(AcordMade, LowAndHighPremiumsAreTheTrueExtremes) {
    // The cases put the smaller premium both second and alone, and use six-digit amounts: 150000
    // and 100000 give 100000 low and 150000 high.
    const struct {
        std::vector<const char*> premiums;
        int64_t low, high;
    } cases[] = {{{"1200", "950"}, 950, 1200}, {{"120000"}, 120000, 120000}, {{"150000", "100000"}, 100000, 150000}};
    for (const auto& c : cases) {
        std::string xml = "<ACORD><InsuranceSvc>";
        for (const char* p : c.premiums)
            xml += std::string("<PersAutoPolicyQuoteInq><PersPolicy><CurrentTermAmt>") + p +
                   "</CurrentTermAmt></PersPolicy></PersAutoPolicyQuoteInq>";
        auto rt = Rated<TAutoRealTimeRate>("AUTOP", "1", Write("premiums.xml", xml + "</InsuranceSvc></ACORD>"));
        EXPECT_EQ(rt->LowPremium(), c.low) << c.premiums[0];
        EXPECT_EQ(rt->HighPremium(), c.high) << c.premiums[0];
        // With no RTR response block the status stays undefined and there is no message.
        EXPECT_EQ(rt->Status(), rtsUndefined);
        EXPECT_FALSE(rt->HasMessage());
    }
}

// One reader is reused across the cases, so each failing Update must leave it usable. The exact
// error text is checked; for "$." the error names only ".", the text after the currency sign.
TEST_F(AcordMade, BadInputIsRefusedWithAClearError) {
    auto rt = TRealTimeFactory::CreateRealTime("HOME", "1");
    const struct {
        const char* name;
        std::string xml;
        const char* message;
    } cases[] = {
        {"bad_number.xml",
         "<ACORD><InsuranceSvc><HomePolicyQuoteInq><PersPolicy/><HomeLineBusiness><Dwell><DwellRating>"
         "<PremiumGroup>abc</PremiumGroup></DwellRating></Dwell></HomeLineBusiness></HomePolicyQuoteInq>"
         "</InsuranceSvc></ACORD>",
         "'abc' is not a valid floating point value"},
        {"bad_date.xml",
         "<ACORD><InsuranceSvc><HomePolicyQuoteInq><PersPolicy><RateEffectiveDt>2024/03/05</RateEffectiveDt>"
         "</PersPolicy></HomePolicyQuoteInq></InsuranceSvc></ACORD>",
         "Invalid XML Date format for 2024/03/05"},
        {"bad_premium.xml",
         "<ACORD><InsuranceSvc><HomePolicyQuoteInq><PersPolicy><CurrentTermAmt>$.</CurrentTermAmt>"
         "</PersPolicy></HomePolicyQuoteInq></InsuranceSvc></ACORD>",
         "'.' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        try {
            rt->Update(Write(c.name, c.xml));
            ADD_FAILURE() << c.name << " was read";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
    // An empty file name and a missing file both raise EAcordError, the latter naming the path.
    // After all these failures the status is still undefined.
    EXPECT_THROW(rt->Update(""), EAcordError);
    try {
        rt->Update(Dir.Path() + "/missing.xml");
        ADD_FAILURE();
    } catch (const EAcordError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "File name " + Dir.Path() + "/missing.xml does not exist for Acord Message Reader");
    }
    EXPECT_EQ(rt->Status(), rtsUndefined);
}

// Three replies are read as plain text: a DOCTYPE without entity declarations, DOCTYPE text inside
// CDATA, and an undeclared entity reference. Any internal subset that declares entities is refused
// with an error saying so. Neither the read status nor the error text may contain the other file's
// contents.
TEST_F(AcordMade, RepliesAreJudgedOnTheParsedDocument) {
    const std::string secret = Write("secret.txt", "TOP-SECRET");
    const std::string body = "<ACORD><InsuranceSvc/><RTRQuoteResponse><Status>%s</Status></RTRQuoteResponse></ACORD>";
    auto reply = [&](const std::string& Prolog, const std::string& Status) {
        std::string xml = body;
        // Replaces the %s placeholder with the status text and puts the prolog in front.
        return Prolog + xml.replace(xml.find("%s"), 2, Status);
    };
    const struct {
        const char* name;
        std::string xml;
        const char* status;  // as read, or nullptr when the reply is refused
    } cases[] = {
        {"dtd.xml", reply("<?xml version=\"1.0\"?>\n<!DOCTYPE ACORD SYSTEM \"acord.dtd\">\n", "Quoted"), "Quoted"},
        {"cdata.xml", reply("", "<![CDATA[<!DOCTYPE ACORD [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>]]>"),
         "<!DOCTYPE ACORD [<!ENTITY xxe SYSTEM \"file://"},
        {"undeclared.xml", reply("", "&xxe;"), "&xxe;"},
        {"xxe.xml", reply("<!DOCTYPE ACORD [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>", "&xxe;"), nullptr},
        {"bomb.xml", reply("<!DOCTYPE ACORD [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>", "&b;"), nullptr},
    };
    for (const auto& c : cases) {
        auto rt = TRealTimeFactory::CreateRealTime("AUTOP", "1");
        try {
            rt->Update(Write(c.name, c.xml));
            ASSERT_NE(c.status, nullptr) << c.name << " was read";
            // rfind(c.status, 0) == 0 checks that the read status starts with the expected text.
            EXPECT_EQ(rt->Message()->Status().rfind(c.status, 0), 0u) << c.name << ": " << rt->Message()->Status();
            EXPECT_EQ(rt->Message()->Status().find("TOP-SECRET"), std::string::npos);
        } catch (const Exception& e) {
            ASSERT_EQ(c.status, nullptr) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("The document type declares entities"), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("TOP-SECRET"), std::string::npos);
            // A refused reply leaves the reader with no message.
            EXPECT_FALSE(rt->HasMessage());
        }
    }
}

TEST_F(AcordMade, OversizedAndDeeplyNestedRepliesAreRefused) {
    auto rt = TRealTimeFactory::CreateRealTime("HOME", "1");
    // A reply one byte over the limit (sparse, so the test writes almost nothing).
    const std::string big = Write("big.xml", "<ACORD>");
    // truncate extends the file to RatingReplyMaxBytes + 1 bytes, so the error names 16777217
    // bytes against the 16777216 limit.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(AcordInsuranceSvcMsg::RatingReplyMaxBytes + 1)), 0);
    try {
        rt->Update(big);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The file " + big +
                                             " is 16777217 bytes, more than the 16777216 bytes "
                                             "allowed; it was not read.");
    }
    // 90,000 levels (within the element budget, so the nesting guard is what refuses it):
    // refused, never walked.
    std::string deep = "<ACORD><InsuranceSvc><HomePolicyQuoteInq><PersPolicy><QuoteInfo><Description>";
    for (int i = 0; i < 90000; ++i) deep += "<a>";
    deep += "x";
    for (int i = 0; i < 90000; ++i) deep += "</a>";
    deep += "</Description></QuoteInfo></PersPolicy></HomePolicyQuoteInq></InsuranceSvc></ACORD>";
    const std::string f = Write("deep.xml", deep);
    try {
        rt->Update(f);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("nested more than 1000 levels"), std::string::npos) << e.what();
    }
    // The refused read leaves no transactions behind.
    EXPECT_EQ(rt->TransactionCount(), 0);
    // The same reply a little less deep reads, its description text and all.
    deep.clear();
    deep = "<ACORD><InsuranceSvc><HomePolicyQuoteInq><PersPolicy><QuoteInfo><Description>";
    for (int i = 0; i < 900; ++i) deep += "<a>";
    deep += "Deep";
    for (int i = 0; i < 900; ++i) deep += "</a>";
    deep += "</Description></QuoteInfo></PersPolicy></HomePolicyQuoteInq></InsuranceSvc></ACORD>";
    // 900 nested levels plus the fixed wrapper stay under the 1000-level limit. The description's
    // text is still found through them and gives the title "Deep (Agent Requested)".
    rt->Update(Write("deepish.xml", deep));
    EXPECT_EQ(rt->GetTransactionTitleByIndex(0), "Deep (Agent Requested)");
}

// Only the exact codes HOME and AUTOP make a reader. A longer code, lower case and the empty code
// all throw the same EAcordError.
TEST(AcordFactory, OnlyTheTwoLineCodes) {
    EXPECT_NE(dynamic_cast<THomeRealTimeRate*>(TRealTimeFactory::CreateRealTime("HOME", "1").get()), nullptr);
    EXPECT_NE(dynamic_cast<TAutoRealTimeRate*>(TRealTimeFactory::CreateRealTime("AUTOP", "1").get()), nullptr);
    for (const char* lob : {"HOMEOWNERS", "autop", ""}) {
        try {
            TRealTimeFactory::CreateRealTime(lob, "1");
            ADD_FAILURE() << lob;
        } catch (const EAcordError& e) {
            EXPECT_STREQ(e.what(), "Unknown LOB Code on TRealTime.AddMessageDetailAggregates");
        }
    }
}

// Aggregates are looked up by their exact class. AcordLineBusiness finds nothing even though the
// auto line is registered, and an auto reader has no home line.
TEST(AcordRegistry, AggregatesFoundByTheirExactClass) {
    auto rt = TRealTimeFactory::CreateRealTime("AUTOP", "1");
    AcordInsuranceSvcMsg* msg = rt->Message();
    EXPECT_EQ(msg->GetMessageAggregate<AcordPCPolicy>(), msg->PCPolicy());
    EXPECT_NE(msg->GetMessageAggregate<AcordPersAutoLineBusiness>(), nullptr);
    EXPECT_EQ(msg->GetMessageAggregate<AcordLineBusiness>(), nullptr);
    EXPECT_EQ(msg->GetMessageAggregate<AcordHomeLineBusiness>(), nullptr);

    // Taken out, an aggregate belongs to the caller and is no longer read.
    std::unique_ptr<IAcordMessageAggregate> line =
        msg->RemoveMessageAggregate(msg->GetMessageAggregate<AcordPersAutoLineBusiness>());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(msg->GetMessageAggregate<AcordPersAutoLineBusiness>(), nullptr);
    // Removing an aggregate that is no longer registered returns null. Adding it back returns
    // ownership to the message.
    EXPECT_EQ(msg->RemoveMessageAggregate(line.get()), nullptr);
    msg->AddMessageAggregate(std::move(line));
}

// Message status text is matched ignoring case, and unknown or empty text gives amsError.
// Real-time status text is matched the same way but falls back to rtsUndefined.
TEST(AcordTables, StatusesAndProtectionClasses) {
    const struct {
        const char* text;
        AcordMessageStatus status;
    } ms[] = {{"success", amsSuccess},   {"SuccessWithChanges", amsSuccessWithChanges},
              {"Rejected", amsRejected}, {"ResultPendingOutOfBand", amsResultPendingOutOfBand},
              {"nonsense", amsError},    {"", amsError}};
    for (const auto& c : ms) EXPECT_EQ(MessageStatusFromText(c.text), c.status) << c.text;

    EXPECT_EQ(RealTimeStatusFromText("timeouterror"), rtsTimeoutError);
    EXPECT_EQ(RealTimeStatusFromText(""), rtsUndefined);
    EXPECT_EQ(RealTimeStatusFromText("Declined"), rtsUndefined);
    EXPECT_EQ(RealTimeStatusCaption(rtsRTRMaintenance), "Undergoing Maintenance");
    EXPECT_EQ(RealTimeStatusText(rtsWICAuthenticationError), "WICAuthenticationError");
    EXPECT_EQ(RealTimeStatusMessage(rtsAuthenticationError),
              "Company login credentials could not be authenticated.  Please check your settings.");
    EXPECT_EQ(RealTimeStatusMessage(rtsQuoted), "");
    // Values outside the enumeration give "Undefined" for both the text and the caption.
    EXPECT_EQ(RealTimeStatusText(static_cast<TRealTimeStatus>(42)), "Undefined");
    EXPECT_EQ(RealTimeStatusCaption(static_cast<TRealTimeStatus>(-1)), "Undefined");
    // Each status from rtsUndefined to rtsRTRMaintenance round-trips through its text.
    for (int s = rtsUndefined; s <= rtsRTRMaintenance; ++s) {
        const auto st = static_cast<TRealTimeStatus>(s);
        EXPECT_EQ(RealTimeStatusFromText(RealTimeStatusText(st)), st);
    }

    const struct {
        const char* code;
        int64_t cls;
    } fp[] = {{"7", 7},   {"4Y", 43},  {"8B", 19}, {"9Z", 0}, {"1X", 12},
              {"8Y", 83}, {"10W", 20}, {"9X", 0},  {"4y", 0}, {"", 0}};
    for (const auto& c : fp) EXPECT_EQ(FireProtectionClassFromCode(c.code), c.cls) << c.code;
}

}  // namespace
