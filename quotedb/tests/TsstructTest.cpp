/*
 * Tests for the client record, market details and hub details. They cover the client record's
 * setter normalising, its Clear and Assign rules, name building, SSN encryption, and how
 * CreateRecord runs the most derived Clear. Shown turns a client record into one string, so a
 * whole record can be compared with a freshly made one. The market and hub tests check company
 * lists, lookups by index and by type, and Assign and Clear. Each test builds its own objects;
 * only the SSN test sets shared state, the cryptogram key folder, before it encrypts.
 */
#include "quotedb/Tsstruct.h"

#include <functional>

#include <gtest/gtest.h>

#include "foundation/KVY_General.h"
#include "quotedb/HubDetailsU.h"
#include "quotedb/MarketDetailsU.h"
#include "quotedb/tests/RecordsTestSupport.h"

namespace {

// What a client record shows, one value per line.
std::string Shown(const TCustInfo& c) {
    // The credit flags, RateType and the prior-address fields are not part of this string, so
    // tests that rely on Shown check those separately.
    std::string out = std::to_string(c.ClientID()) + "\n" + std::to_string(c.Key()) + "\n" +
                      std::to_string(c.Individual()) + "\n" + std::to_string(c.EntityType()) + "\n" +
                      std::to_string(c.PreferredContact()) + "\n";
    // Taking addresses is only legal because each getter returns a reference. The pointer list
    // lets one loop append every text field in a fixed order, each ended by a newline.
    for (const std::string* text : {&c.FirstName(),
                                    &c.LastName(),
                                    &c.Company(),
                                    &c.Street(),
                                    &c.City(),
                                    &c.State(),
                                    &c.Zip(),
                                    &c.Phone(),
                                    &c.Email(),
                                    &c.SocialSecurity(),
                                    &c.DateOfBirth(),
                                    &c.HouseNumber(),
                                    &c.UnitNumber(),
                                    &c.MoveInDate(),
                                    &c.Street_Prior(),
                                    &c.Bexford_CustomerId(),
                                    &c.Work(),
                                    &c.CustNum(),
                                    &c.Mobile(),
                                    &c.Address2(),
                                    &c.BusinessDescription(),
                                    &c.Cont2FName(),
                                    &c.Cont2LName(),
                                    &c.PolicyNum(),
                                    &c.Fax(),
                                    &c.Notes()})
        out += *text + "\n";
    return out;
}

// A cleared record is a new one again (a form reuses it for the next client), except for
// the credit flags and the rate type, which belong to the session.
TEST(CustInfo, ClearMakesANewRecordButKeepsCreditFlagsAndRateType) {
    TCustInfo c;
    c.SetClientID(42);
    c.SetIndividual(false);
    c.SetEntityType(etCityDepartment);
    c.SetPreferredContact(pcEmail);
    c.SetFirstName("Ann");
    c.SetLastName("Lee");
    c.SetCompany("Lee Roofing");
    c.SetStreet("12 Main St");
    c.SetCity("Keene");
    c.SetState("NH");
    c.SetZip("03431");
    c.SetPhone("6035551234");
    c.SetEmail("ann@example.com");
    c.SetSocialSecurity("123-45-6789");
    c.SetDateOfBirth("04/05/1970");
    c.SetUnitNumber("4B");
    c.SetMoveInDate("06/07/2010");
    c.SetStreet_Prior("3 Elm St");
    c.SetBexford_CustomerId("B-17");
    c.SetWork("6035550000");
    c.SetCustNum("C-9");
    c.SetMobile("6035559999");
    c.SetAddress2("Suite 4");
    c.SetBusinessDescription("Roofing");
    c.SetCont2FName("Bo");
    c.SetCont2LName("Lee");
    c.SetPolicyNum("P-1");
    c.SetFax("6035558888");
    c.SetNotes("likes mail");
    c.SetRunClient1Credit(true);
    c.RateType = rtPersonalAuto;
    // A default-made record is the reference for "new". The ASSERT_NE below makes sure the setters
    // changed something visible; without it, the comparison after Clear could pass trivially.
    const TCustInfo fresh;
    ASSERT_NE(Shown(c), Shown(fresh));
    c.Clear();
    EXPECT_EQ(Shown(c), Shown(fresh));
    // These survive Clear even though the values were set on this record before it was cleared.
    EXPECT_TRUE(c.RunClient1Credit());
    EXPECT_EQ(c.RateType, rtPersonalAuto);
}

// Act changes a fresh record and Read picks the value to check, turned into text. One table can
// then cover string getters, formatted getters and numeric keys alike.
struct SetterCase {
    const char* Name;
    std::function<void(TCustInfo&)> Act;
    std::function<std::string(const TCustInfo&)> Read;
    std::string Expected;
};

TEST(CustInfo, SetterRules) {
    // Worked examples: "  02134- " is trimmed and its one trailing dash dropped, giving "02134";
    // "02134--" loses only one dash; "12345" formats as "123-45-"; an empty SSN formats as "--".
    const SetterCase cases[] = {
        {"zip trimmed, one dash dropped", [](TCustInfo& c) { c.SetZip("  02134- "); },
         [](const TCustInfo& c) { return c.Zip(); }, "02134"},
        {"zip two dashes keep one", [](TCustInfo& c) { c.SetZip("02134--"); },
         [](const TCustInfo& c) { return c.Zip(); }, "02134-"},
        {"prior zip", [](TCustInfo& c) { c.SetZip_Prior(" 01760-"); }, [](const TCustInfo& c) { return c.Zip_Prior(); },
         "01760"},
        {"state two letters", [](TCustInfo& c) { c.SetState("MASS"); }, [](const TCustInfo& c) { return c.State(); },
         "MA"},
        {"prior state", [](TCustInfo& c) { c.SetState_Prior("NHx"); },
         [](const TCustInfo& c) { return c.State_Prior(); }, "NH"},
        {"ssn digits", [](TCustInfo& c) { c.SetSocialSecurity("123-45-6789"); },
         [](const TCustInfo& c) { return c.SocialSecurity(); }, "123456789"},
        {"ssn formatted", [](TCustInfo& c) { c.SetSocialSecurity("123 45 6789"); },
         [](const TCustInfo& c) { return c.SocialSecurityFormatted(); }, "123-45-6789"},
        {"short ssn formatted", [](TCustInfo& c) { c.SetSocialSecurity("12345"); },
         [](const TCustInfo& c) { return c.SocialSecurityFormatted(); }, "123-45-"},
        {"empty ssn formatted", [](TCustInfo&) {}, [](const TCustInfo& c) { return c.SSNContact2Formatted(); }, "--"},
        {"second ssn digits", [](TCustInfo& c) { c.SetSSNContact2("x987-65-4321"); },
         [](const TCustInfo& c) { return c.SSNContact2(); }, "987654321"},
        {"zero date is blank",
         [](TCustInfo& c) {
             // The all-zero date is not ignored: it blanks the valid date stored just before.
             c.SetDateOfBirth("01/02/1990");
             c.SetDateOfBirth("00/00/0000");
         },
         [](const TCustInfo& c) { return c.DateOfBirth(); }, ""},
        {"separators only is blank", [](TCustInfo& c) { c.SetDOBContact2("  /  /    "); },
         [](const TCustInfo& c) { return c.DOBContact2(); }, ""},
        {"same date other case unchanged",
         [](TCustInfo& c) {
             // A change in letter case only is ignored, so the first spelling stays.
             c.SetMoveInDate("1-Jan-1990");
             c.SetMoveInDate("1-JAN-1990");
         },
         [](const TCustInfo& c) { return c.MoveInDate(); }, "1-Jan-1990"},
        {"date stored as given", [](TCustInfo& c) { c.SetDateOfBirth("3/4/1975"); },
         [](const TCustInfo& c) { return c.DateOfBirth(); }, "3/4/1975"},
        {"client id sets key", [](TCustInfo& c) { c.SetRecNum(77); },
         [](const TCustInfo& c) { return std::to_string(c.Key()) + "/" + std::to_string(c.ClientID()); }, "77/77"},
        {"house number ignores case-only change",
         [](TCustInfo& c) {
             c.SetHouseNumber("12a");
             c.SetHouseNumber("12A");
         },
         [](const TCustInfo& c) { return c.HouseNumber(); }, "12a"},
    };
    // Each case gets its own record so no state leaks between cases; Name labels any failure.
    for (const auto& tc : cases) {
        TCustInfo c;
        tc.Act(c);
        EXPECT_EQ(tc.Read(c), tc.Expected) << tc.Name;
    }
}

TEST(CustInfo, StreetAndSecondLineSplitTheAddress) {
    TCustInfo c;
    // "12 Main St Apt 5" splits into house "12", street "Main St" and unit "5".
    c.SetStreet("12 Main St Apt 5");
    EXPECT_EQ(c.HouseNumber(), "12");
    EXPECT_EQ(c.StreetName(), "Main St");
    EXPECT_EQ(c.UnitNumber(), "5");

    c.SetStreet("14 Elm Street");  // no unit in the new line: the unit stays
    EXPECT_EQ(c.HouseNumber(), "14");
    EXPECT_EQ(c.StreetName(), "Elm Street");
    EXPECT_EQ(c.UnitNumber(), "5");

    // A second line without a unit leaves the unit from the street line in place.
    c.SetAddress2("Rear entrance");  // no unit: kept
    EXPECT_EQ(c.UnitNumber(), "5");
    c.SetAddress2("Apt 7B");  // another unit: replaced
    EXPECT_EQ(c.UnitNumber(), "7B");
    EXPECT_EQ(c.Address2(), "Apt 7B");
}

TEST(CustInfo, UnparsableStreetKeepsTheSplitValues) {
    TCustInfo c;
    c.SetStreet("12 Main St Apt 5");
    // "#" cannot be split. It is stored as the street text without throwing, and the earlier split
    // values stay.
    EXPECT_NO_THROW(c.SetStreet("#"));
    EXPECT_EQ(c.Street(), "#");
    EXPECT_EQ(c.HouseNumber(), "12");
    EXPECT_EQ(c.UnitNumber(), "5");
}

TEST(CustInfo, AssignCopiesThroughSettersAndKeepsSourceSplit) {
    TCustInfo src;
    src.SetClientID(9);
    src.SetIndividual(false);
    src.SetFirstName("John");
    src.SetLastName("Smith");
    src.SetStreet("12 Main St");
    src.SetHouseNumber("12R");  // corrected by hand after the split
    src.SetSocialSecurity("123456789");
    src.SetDateOfBirth("01/02/1970");
    src.SetEntityType(etTrust);
    src.SetPreferredContact(pcEmail);
    src.SetZip_Prior("01760");
    src.SetBexford_CustomerId("  ext-1 ");
    src.SetRunClient1Credit(true);
    src.RateType = rtDwellingFire;

    TCustInfo dst;
    // This flag is set on the destination before Assign, to show that Assign leaves the
    // destination's own credit flags alone.
    dst.SetRunClient2Credit(true);
    // The house number arrives as the source's hand-corrected "12R", not re-split from "12 Main
    // St". The external id keeps its surrounding spaces.
    dst.Assign(src);
    EXPECT_EQ(dst.Key(), 9);
    EXPECT_EQ(dst.ClientID(), 9);
    EXPECT_FALSE(dst.Individual());
    EXPECT_EQ(dst.GetFullName(), "John Smith");
    EXPECT_EQ(dst.Street(), "12 Main St");
    EXPECT_EQ(dst.HouseNumber(), "12R");
    EXPECT_EQ(dst.SocialSecurity(), "123456789");
    EXPECT_EQ(dst.DateOfBirth(), "01/02/1970");
    EXPECT_EQ(dst.EntityType(), etTrust);
    EXPECT_EQ(dst.PreferredContact(), pcEmail);
    EXPECT_EQ(dst.Zip_Prior(), "01760");
    EXPECT_EQ(dst.Bexford_CustomerId(), "  ext-1 ");
    EXPECT_EQ(dst.RateType, rtDwellingFire);
    EXPECT_FALSE(dst.RunClient1Credit());  // credit flags are not copied
    EXPECT_TRUE(dst.RunClient2Credit());
}

TEST(CustInfo, NameBuilders) {
    struct Case {
        const char *First, *Last, *First2, *Last2;
        const char *Combined, *LastFirst;
    };
    // When last names match ignoring case, the first names are joined with "&" under the first
    // contact's last name. Otherwise both full names are listed. The default "(none)" appears only
    // in the combined form when all four names are empty; the last-name-first form then gives "".
    const Case cases[] = {
        {"John", "Smith", "Mary", "Smith", "John & Mary Smith", "Smith, John & Mary"},
        {"John", "Smith", "Mary", "Jones", "John Smith, Mary Jones", "Smith, John with Mary Jones"},
        {"John", "Smith", "", "", "John Smith", "Smith, John"},
        {"John", "smith", "Mary", "SMITH", "John & Mary smith", "smith, John & Mary"},
        {"Cher", "", "", "", "Cher", "Cher"},
        {"", "", "", "", "(none)", ""},
    };
    for (const auto& tc : cases) {
        TCustInfo c;
        c.SetFirstName(tc.First);
        c.SetLastName(tc.Last);
        c.SetCont2FName(tc.First2);
        c.SetCont2LName(tc.Last2);
        std::string label = std::string(tc.First) + "|" + tc.Last + "|" + tc.First2 + "|" + tc.Last2;
        EXPECT_EQ(c.GetFullCombinedName("(none)"), tc.Combined) << label;
        EXPECT_EQ(c.GetFullCombinedNameLastNameFirst("(none)"), tc.LastFirst) << label;
    }
}

TEST(CustInfo, NoNameAndEmptyAddress) {
    TCustInfo c;
    // With no names set the answer is true; once the names are New and Client, only the spaced
    // text "New Client" answers false.
    EXPECT_TRUE(c.NoName("New Client"));
    c.SetFirstName("New");
    c.SetLastName("Client");
    EXPECT_FALSE(c.NoName("New Client"));
    EXPECT_TRUE(c.NoName("NewClient"));  // joined without a separator
    // No address setter has run yet. After street, city, state and zip are set, only the prior
    // address still counts as empty.
    EXPECT_TRUE(c.EmptyAddressDetails());
    c.SetStreet("1 Elm St");
    c.SetCity("Boston");
    c.SetState("MA");
    c.SetZip("02110");
    EXPECT_FALSE(c.EmptyAddressDetails());
    EXPECT_TRUE(c.EmptyPriorAddressDetails());
}

TEST(CustInfo, EncryptedSSNIsCipheredFormattedNumber) {
    TTempFolder temp;
    // Points the key folder at a fresh temporary folder before anything is encrypted.
    SetCryptogramKeyFolder(temp.Path());
    TCustInfo c;
    c.SetSocialSecurity("123-45-6789");
    std::string stored = c.SocialSecurityEncrypted();
    // The last digits do not appear in the stored text. Unscrambling gives the dashed form, so the
    // dashed number is what gets ciphered.
    EXPECT_EQ(stored.find("6789"), std::string::npos);
    EXPECT_EQ(UnscrambleText(stored), "123-45-6789");
    EXPECT_NE(stored, c.SocialSecurityEncrypted());  // a fresh cipher text each time
}

// A descendant whose Clear must run when the record is made.
class TMarkedClient : public TCustInfo {
public:
    // The base Clear runs first, so the record is reset before the count goes up.
    void Clear() override {
        TCustInfo::Clear();
        ++ClearCount;
    }
    int ClearCount = 0;
};

TEST(CustInfo, CreateRecordRunsTheMostDerivedClear) {
    // CreateRecord calls Clear exactly once, and through the override. A ClientID of -1 is the
    // cleared record's value.
    auto c = CreateRecord<TMarkedClient>();
    EXPECT_EQ(c->ClearCount, 1);
    EXPECT_EQ(c->ClientID(), -1);
}

TEST(MarketDetails, CodesListsAndAssign) {
    TMarketDetails m;
    m.AddIncludedCompany(3, "Acme Mutual");
    m.AddExcludedCompany(4, "Bolt Insurance");
    // Only the companies have been added so far, so NoData stays true; setting the carrier is what
    // makes it false.
    EXPECT_TRUE(m.NoData());  // companies do not count
    EXPECT_TRUE(m.IsIncludedCompany(3));
    EXPECT_FALSE(m.IsIncludedCompany(4));
    EXPECT_TRUE(m.IsExcludedCompany(4));
    // With one included company, index 1 is past the end and -1 is below it; both answer null.
    EXPECT_EQ(m.GetIncludedCompany(1), nullptr);
    EXPECT_EQ(m.GetIncludedCompany(-1), nullptr);
    // Index 5 is past the end: the count stays 1, so the given item is not added.
    m.SetExcludedCompany(5, std::make_unique<TMarketItem>(9, "ignored"));
    EXPECT_EQ(m.ExcludedCount(), 1);
    m.SetCarrier(2);
    EXPECT_FALSE(m.NoData());

    TMarketDetails copy;
    // This stale item must be replaced by Assign, not kept alongside the copied one.
    copy.AddIncludedCompany(99, "old");
    copy.Assign(m);
    EXPECT_EQ(copy.Carrier(), 2);
    ASSERT_EQ(copy.IncludedCount(), 1);
    EXPECT_EQ(copy.GetIncludedCompany(0)->FDescription, "Acme Mutual");
    EXPECT_NE(copy.GetIncludedCompany(0), m.GetIncludedCompany(0));  // deep copy
    // Assigning to itself must not empty or duplicate the list.
    copy.Assign(copy);
    EXPECT_EQ(copy.IncludedCount(), 1);

    // Clear empties both company lists but keeps the carrier.
    copy.Clear();
    EXPECT_EQ(copy.IncludedCount() + copy.ExcludedCount(), 0);
    EXPECT_EQ(copy.Carrier(), 2);
}

TEST(HubDetails, OneItemPerType) {
    THubDetails h;
    h.SetValueByType(1, "first");
    h.SetValueByType(2, "other");
    // A second value for type 1 replaces the first, so the count stays 2.
    h.SetValueByType(1, "second");
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetValueByType(1), "second");
    EXPECT_EQ(h.GetValueByType(3), "");
    // Given 2 while two items are held, GetHubItem answers null, even though a value of type 2
    // exists.
    EXPECT_EQ(h.GetHubItem(2), nullptr);

    THubDetails copy;
    copy.SetValueByType(7, "gone");
    // Assign drops the destination's type 7 entry and takes the source's two items.
    copy.Assign(h);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetValueByType(7), "");
    EXPECT_EQ(copy.GetValueByType(2), "other");
}

}  // namespace
