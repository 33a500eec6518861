// Protection classes and companies.
#include <gtest/gtest.h>

#include "ratingmodel/Insobjs.h"
#include "ratingmodel/tests/RatingFixture.h"

using namespace ratingtest;

namespace {

// The seeded row is found through `split`, whose TypeID is left at its default of 1, so the lookup
// key is type 1, city 12. That row was built with PROT_1 of -999 and is expected to report a split
// protection district.
TEST(ProtectionClasses, WrittenWithFootnoteMemosAndFoundByTypeAndCity) {
    TempDir dir;
    BuildTable(TRatingTableKind::ProtClass, dir.path(),
               {{{"ID", 1}, {"CITY_ID", 12}, {"PROT_1", -999}, {"PROT_2", 4}, {"USEBCEGS", false}}});
    auto db = TCBDatabase::Make();
    TProtectionClassDB pcdb(db.get(), dir.path());
    TProtectionClass split;
    split.CityID = 12;
    ASSERT_TRUE(pcdb.Find(split));
    EXPECT_TRUE(split.HasSplitProtectionDistrict());
    EXPECT_FALSE(split.UsesBCEGS);
    // Find is expected to leave the table closed once it returns, so no earlier Open is needed and
    // none lingers afterwards.
    EXPECT_FALSE(pcdb.IsOpen());  // opened for the call only

    // The AddNew, Update and Delete calls below run only after read-only is switched off.
    pcdb.SetReadOnly(false);
    TProtectionClass pc;
    // A new object starts with TypeID 1 and UsesBCEGS true. That default is why row 2 in the dump
    // shows USEBCEGS as 1 without the test setting it.
    EXPECT_EQ(pc.TypeID, 1);
    EXPECT_TRUE(pc.UsesBCEGS);
    pc.TypeID = 2;
    pc.CityID = 12;
    pc.Protection1 = 5;
    pc.Protection2 = 9;
    pc.PersonalBCEGS = 3;
    pc.CommercialBCEGS = 4;
    pc.BCEGSEffective = "01/01/2020";
    pc.Footnotes = "Hydrant within 1,000 ft.\r\nSee note 2 — café";
    pcdb.AddNew(pc);
    pc.Protection2 = 10;
    // Both AddNew calls use key type 2, city 12. The dump below holds a single row 2, with PROT_2
    // of 10 from the second call.
    pcdb.AddNew(pc);  // an existing row is rewritten, not added
    TProtectionClass other;
    other.CityID = 99;
    // Update and Delete report false when no row has the key: type 1 with city 99 was never
    // written.
    EXPECT_FALSE(pcdb.Update(other));
    EXPECT_FALSE(pcdb.Delete(1, 99));

    TProtectionClass back;
    back.TypeID = 2;
    back.CityID = 12;
    ASSERT_TRUE(pcdb.Find(back));
    EXPECT_EQ(back.Protection2, 10);
    EXPECT_EQ(back.Footnotes, pc.Footnotes);
    TProtectionClass copy;
    back.FootnotesUpdated = true;
    // Assign copies the footnote text but not the FootnotesUpdated flag, which stays false on the
    // copy.
    copy.Assign(back);
    EXPECT_EQ(copy.Footnotes, back.Footnotes);
    EXPECT_FALSE(copy.FootnotesUpdated);
    // Each number is right-aligned in a six-character field, so type 2 and city 12 give "     2"
    // followed by "    12".
    EXPECT_EQ(TProtectionClassDB::MakeKey(2, 12), "     2    12");

    // Row 1 keeps its built values, and its BCEGS fields are empty. Row 2 holds the last written
    // values, and its footnote comes back with the CR LF and the non-ASCII characters intact.
    EXPECT_EQ(DbfDump(dir, dir.file("ProtClas.DBF"),
                      {"ID", "CITY_ID", "PROT_1", "PROT_2", "USEBCEGS", "PBCEGS", "CBCEGS", "BCEGSEFFDT", "FOOTNOTES"}),
              "1|12|-999|4|0||||\n2|12|5|10|1|3|4|01/01/2020|Hydrant within 1,000 ft.\r\nSee note 2 — café\n");
    // Deleting type 1, city 12 removes the seeded row, so the same lookup through `split` now
    // fails.
    EXPECT_TRUE(pcdb.Delete(1, 12));
    EXPECT_FALSE(pcdb.Find(split));
}

// A footnote is kept as written: its indentation and closing line break come back.
TEST(ProtectionClasses, FootnotesKeepTheirBlanksAndLineEnds) {
    TempDir dir;
    BuildTable(TRatingTableKind::ProtClass, dir.path(), {});
    auto db = TCBDatabase::Make();
    TProtectionClassDB pcdb(db.get(), dir.path());
    pcdb.SetReadOnly(false);
    TProtectionClass pc;
    // TypeID keeps its default of 1, so the row is written and found under type 1, city 7.
    pc.CityID = 7;
    pc.Footnotes = "   1. Hydrant\r\n";
    pcdb.AddNew(pc);
    TProtectionClass back;
    back.CityID = 7;
    ASSERT_TRUE(pcdb.Find(back));
    EXPECT_EQ(back.Footnotes, "   1. Hydrant\r\n");
}

TEST(Companies, AnIdMatchesOnlyItselfAndAutoCompaniesNeedANaicCode) {
    struct Case {
        std::vector<Row> rows;
        int32_t id;
        bool found;
        const char* name;
    } cases[] = {
        {{{{"ID", "123"}, {"NAME", "Long Id"}}}, 12, false, ""},
        {{{{"ID", "123"}, {"NAME", "Long Id"}}, {{"ID", "12"}, {"NAME", " Twelve "}}}, 12, true, "Twelve"},
        {{{{"ID", "12"}, {"NAME", "Twelve"}}}, 123, false, ""},
        {{{{"ID", "  7"}, {"NAME", "Padded"}}}, 7, false, ""},  // the key is the id as plain text
        {{}, 1, false, ""},
    };
    // Each case gets a fresh table. A lookup of 12 must not match "123", 123 must not match "12",
    // and "  7" does not match 7. A found name comes back trimmed (" Twelve " becomes "Twelve"),
    // while a miss leaves Name empty.
    for (const auto& c : cases) {
        TempDir dir;
        BuildTable(TRatingTableKind::Company, dir.path(), c.rows);
        auto db = TCBDatabase::Make();
        TCompanies companies(db.get(), dir.path());
        TCompany company;
        company.ID = c.id;
        EXPECT_EQ(companies.GetInfoByID(company), c.found) << c.id;
        EXPECT_EQ(company.Name, c.name);
        // GetInfoByID, like Find above, is expected to close the table again before returning.
        EXPECT_FALSE(companies.IsOpen());
    }

    TempDir dir;
    // Of these five rows, only "Auto Co" is expected in the auto list: one row has no auto NAIC
    // code, one has id 0, one has a non-numeric id, and one is named "Deleted".
    BuildTable(TRatingTableKind::Company, dir.path(),
               {{{"ID", "3"}, {"NAME", "Auto Co"}, {"NAIC_Auto", " 111 "}, {"NAIC_Home", "222"}},
                {{"ID", "4"}, {"NAME", "Home Only"}, {"NAIC_Home", "333"}},
                {{"ID", "0"}, {"NAME", "No Id"}, {"NAIC_Auto", "444"}},
                {{"ID", "5"}, {"NAME", "Deleted"}, {"NAIC_Auto", "555"}},
                {{"ID", "x"}, {"NAME", "Bad Id"}, {"NAIC_Auto", "666"}}},
               "", {3});
    auto db = TCBDatabase::Make();
    TCompanies companies(db.get(), dir.path());
    TCompanyList list;
    // Each list entry pairs a company name with a pointer to its company record.
    EXPECT_TRUE(companies.GetCompanies_Auto(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "Auto Co");
    // NAIC codes are trimmed (" 111 " becomes "111"), and the listed record carries the home code
    // as well.
    EXPECT_EQ(list[0].second->NAIC_Auto, "111");
    EXPECT_EQ(list[0].second->NAIC_Home, "222");
}

}  // namespace
