/*
 * Tests the application objects: agency contacts with their full name, assignment and clearing;
 * the tree of named values with case-insensitive lookup, index checks and deep copy; the address
 * parser, which splits a street line into its parts and rebuilds it; and the application paths
 * with expansion of relative path markers. Each test builds its own objects, so no state passes
 * from one test to the next.
 */
#include "foundation/AppObjs.h"

#include <gtest/gtest.h>

// FullName joins the first and last names. A last name of only spaces gives "Ann" with no trailing
// blank. Assign copies the names but keeps the target's own key, 9.
TEST(AppObjs, AgencyContactNamesAndAssign) {
    TAgencyContact a;
    a.SetKey(4);
    a.SetFirstName("Ann");
    a.SetLastName("  ");
    EXPECT_EQ(a.FullName(), "Ann");
    a.SetLastName("Lee");
    EXPECT_EQ(a.FullName(), "Ann Lee");
    TAgencyContact b;
    b.SetKey(9);
    b.Assign(a);
    EXPECT_EQ(b.FullName(), "Ann Lee");
    EXPECT_EQ(b.Key(), 9);  // the key is not copied
    b.Clear();
    EXPECT_EQ(b.FullName(), "");

    // release() hands the raw pointer to Add, and GetByKey then finds the item by key 3; the
    // dynamic_cast checks that it comes back as a TAgencyContact.
    TKeyItemsList contacts;  // contacts are keyed items
    auto c = std::make_unique<TAgencyContact>();
    c->SetKey(3);
    contacts.Add(c.release());
    EXPECT_NE(dynamic_cast<TAgencyContact*>(contacts.GetByKey(3)), nullptr);
}

// Root gets three children: Alpha, beta and BETA. Name lookups ignore case and take the first
// match, so "Beta" answers "2", not "3". With Count 3, index 3 is past the end and -1 is before
// the start; both raise EListError.
TEST(AppObjs, ValuesListTree) {
    TkvyValuesList root;
    root.SetName("Root");
    TkvyValuesList* a = root.AddValue("Alpha", "1");
    a->AddValue("Leaf", "x")->AddValue("Deep", "y");
    root.AddValue("beta", "2");
    root.AddValue("BETA", "3");
    EXPECT_EQ(root.Count(), 3);
    EXPECT_EQ(root.GetValueName(1), "beta");
    EXPECT_EQ(root.GetValueData("Beta"), "2");  // first match, ignoring case
    EXPECT_EQ(root.GetValueData("gamma"), "");
    EXPECT_EQ(root.GetValueByName("ALPHA"), a);
    EXPECT_EQ(root.GetValueByName("none"), nullptr);
    root.SetValueData(2, "33");
    root.SetValueName(2, "Gamma");
    EXPECT_EQ(root.GetValueData("gamma"), "33");
    EXPECT_THROW(root.GetValue(3), EListError);
    EXPECT_THROW(root.SetValueData(-1, ""), EListError);

    // Assign drops copy's own "old" entry and copies the whole subtree. Changing Leaf's data in
    // root afterwards still leaves "x" in the copy.
    TkvyValuesList copy;
    copy.AddValue("old", "");
    copy.Assign(root);
    a->Values(0)->SetData("changed");  // the copy is deep
    EXPECT_EQ(copy.Name(), "Root");
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Values(0)->Values(0)->Data(), "x");
    EXPECT_EQ(copy.Values(0)->Values(0)->Values(0)->Name(), "Deep");

    // Assigning a node's own child to it must not read freed memory.
    copy.Assign(*copy.Values(0));
    EXPECT_EQ(copy.Name(), "Alpha");
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetValueData("leaf"), "x");
    // Assigning copy to itself leaves it as it was, still named "Alpha".
    copy.Assign(copy);
    EXPECT_EQ(copy.Name(), "Alpha");

    // Clear empties both the children and the name.
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
    EXPECT_EQ(root.Name(), "");
}

namespace {
// One row of the address table: the input text, each expected part, whether the unit value came
// before the unit word (preUnit), and the text Address rebuilds.
struct AddressCase {
    const char* text;
    const char* number;
    const char* pre;
    const char* name;
    const char* type;
    const char* post;
    const char* unitType;
    const char* unitValue;
    bool preUnit;
    const char* box;
    const char* rebuilt;
};
}  // namespace

// Worked cases: a leading "#4" moves behind the street, giving "22 Oak Rd #4". "P. O. Box 45"
// becomes "P.O. Box 45". With "Pl" the name is "St James Pl" and the type is empty, while "Place"
// is taken as the type.
TEST(AppObjs, AddressParsing) {
    const AddressCase cases[] = {
        {"12 Main St Apt 5", "12", "", "Main", "St", "", "Apt", "5", false, "", "12 Main St Apt 5"},
        {"PO Box 45", "", "", "", "", "", "", "", false, "PO Box 45", "PO Box 45"},
        {"P. O. Box 45", "", "", "", "", "", "", "", false, "P.O. Box 45", "P.O. Box 45"},
        {"P.O. 45", "", "", "", "", "", "", "", false, "P.O. 45", "P.O. 45"},
        {"12 Elm St PO Drawer 9", "12", "", "Elm", "St", "", "", "", false, "PO Drawer 9", "12 Elm St PO Drawer 9"},
        {"12 1/2 N Elm Street Ext", "12 1/2", "N", "Elm", "Street Ext", "", "", "", false, "",
         "12 1/2 N Elm Street Ext"},
        {"100 Park Ave South 3rd Fl", "100", "", "Park", "Ave", "South", "Fl", "3rd", true, "",
         "100 Park Ave South 3rd Fl"},
        {"12 Main St 2nd Floor", "12", "", "Main", "St", "", "Floor", "2nd", true, "", "12 Main St 2nd Floor"},
        {"#4 22 Oak Rd", "22", "", "Oak", "Rd", "", "", "#4", false, "", "22 Oak Rd #4"},
        {"45 St James Pl", "45", "", "St James Pl", "", "", "", "", false, "", "45 St James Pl"},
        {"45 St James Place", "45", "", "St James", "Place", "", "", "", false, "", "45 St James Place"},
        {"7 Park", "7", "", "Park", "", "", "", "", false, "", "7 Park"},
        {"N 12 Elm Rd", "12", "N", "Elm", "Rd", "", "", "", false, "", "12 N Elm Rd"},
        {"12  Main  St  Ste.  # 7", "12", "", "Main", "St", "", "Ste.", "# 7", false, "", "12 Main St Ste. # 7"},
        {"Apt 3 9 Elm Dr", "9", "", "Elm", "Dr", "", "Apt", "3", false, "", "9 Elm Dr Apt 3"},
        // A number passed over before a leading unit stays the building number.
        {"9 Apt 3 Elm Dr", "9", "", "Elm", "Dr", "", "Apt", "3", false, "", "9 Elm Dr Apt 3"},
        {"", "", "", "", "", "", "", "", false, "", ""},
    };
    // SCOPED_TRACE tags any failure with the input text. Original must equal the input in every
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TkvyAddressDetails a(c.text);
        EXPECT_EQ(a.BldNumber(), c.number);
        EXPECT_EQ(a.PreDirection(), c.pre);
        EXPECT_EQ(a.StreetName(), c.name);
        EXPECT_EQ(a.StreetType(), c.type);
        EXPECT_EQ(a.PostDirection(), c.post);
        EXPECT_EQ(a.UnitType(), c.unitType);
        EXPECT_EQ(a.UnitValue(), c.unitValue);
        EXPECT_EQ(a.PreUnitValue(), c.preUnit);
        EXPECT_EQ(a.Box(), c.box);
        EXPECT_EQ(a.Address(), c.rebuilt);
        EXPECT_EQ(a.Original(), c.text);
    }
}

// SetAddress with text equal to the current text, ignoring case, does not parse again, so the
// hand-set "99" stays. Different text parses afresh and resets every part.
TEST(AppObjs, AddressStreetAndRewrite) {
    TkvyAddressDetails a("12 N Elm St E");
    EXPECT_EQ(a.Street(), "N Elm St E");
    a.SetBldNumber("99");           // a part changed by hand ...
    a.SetAddress("12 n elm st e");  // ... survives: same text ignoring case, no new parse
    EXPECT_EQ(a.BldNumber(), "99");
    EXPECT_EQ(a.Original(), "12 N Elm St E");
    a.SetAddress("5 Oak Ave");
    EXPECT_EQ(a.Address(), "5 Oak Ave");
    EXPECT_EQ(a.PreDirection(), "");
    a.Clear();
    EXPECT_EQ(a.Address(), "");
    EXPECT_EQ(a.Original(), "");
}

// When stripping is set before SetAddress, punctuation leaves the parts: "St.," becomes "St" and
// "5-B" becomes "5B". Object b, without stripping, keeps the words as written.
TEST(AppObjs, AddressStripPunctuation) {
    TkvyAddressDetails a;
    a.SetStripPunctuation(true);
    a.SetAddress("12 Main St., Apt. 5-B");
    EXPECT_EQ(a.StreetType(), "St");
    EXPECT_EQ(a.UnitType(), "Apt");
    EXPECT_EQ(a.UnitValue(), "5B");
    TkvyAddressDetails b("12 Main St., Apt. 5-B");
    EXPECT_EQ(b.StreetType(), "St.,");  // parts keep the words as written
    EXPECT_EQ(b.UnitType(), "Apt.");
}

// Each text ends in a unit word or "#" with nothing after it. Parsing raises an Exception whose
// message starts with "unit info out of range for "; rfind at position 0 tests that prefix.
TEST(AppObjs, AddressUnitOutOfRange) {
    for (const char* text : {"Fl", "12 Main St #", "Apt #"}) {
        try {
            TkvyAddressDetails a(text);
            ADD_FAILURE() << text << " parsed";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("unit info out of range for ", 0), 0u) << e.what();
        }
    }
    // A failed SetAddress is not rolled back, so the parts found before the error stay set.
    TkvyAddressDetails a;
    EXPECT_THROW(a.SetAddress("12 Main St #"), Exception);
    EXPECT_EQ(a.BldNumber(), "12");  // the parts found until then stay set
    EXPECT_EQ(a.StreetType(), "St");
}

// Path names ignore case, so "datapath" replaces DataPath and the count stays 3.
TEST(AppObjs, AppPathsAndRelativePathing) {
    TAppPaths p;
    p.SetPath("AppPath", "/opt/app/");
    p.SetPath("DataPath", "/srv/data/");
    p.SetPath("AttachedFilesPath", "/srv/files/");
    p.SetPath("datapath", "/srv/Data/");  // names ignore case: replaces the entry
    EXPECT_EQ(p.DataPath(), "/srv/Data/");
    EXPECT_EQ(p.Paths().size(), 3u);
    EXPECT_EQ(p.GetPath("missing"), "");

    // Each marker is replaced by its path, which already ends in "/". Backslashes become slashes
    // and the rest is upper-cased. A text with no marker comes back unchanged, case included.
    EXPECT_EQ(p.CheckRelativePathing("%RelativeData%\\Quotes\\"), "/srv/Data/QUOTES/");
    EXPECT_EQ(p.CheckRelativePathing("%Relative%\\Books"), "/opt/app/BOOKS");
    EXPECT_EQ(p.CheckRelativePathing("?Relative?/x"), "/opt/app/X");
    EXPECT_EQ(p.CheckRelativePathing("%RelativeAttachedFiles%\\a.pdf"), "/srv/files/A.PDF");
    EXPECT_EQ(p.CheckRelativePathing("/home/Mixed/Case"), "/home/Mixed/Case");

    // Setting a path to an empty value removes its entry: the count drops to 2 and GetPath answers
    // "".
    p.SetPath("AttachedFilesPath", "");
    EXPECT_EQ(p.Paths().size(), 2u);
    EXPECT_EQ(p.GetPath("AttachedFilesPath"), "");
}
