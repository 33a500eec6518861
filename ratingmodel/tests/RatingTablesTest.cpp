// The reference table layouts, read back by an independent dBASE reader.
#include <gtest/gtest.h>

#include <span>
#include <stdexcept>

#include "tables/ColumnMap.h"
#include "ratingmodel/Ratebook.h"
#include "ratingmodel/RatingTables.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"

using namespace ratingtest;

namespace {

TEST(RatingTables, EveryLayoutIsReadableByAnIndependentReader) {
    struct Case {
        TRatingTableKind kind;
        const char* fields;  // name:type as dbfread reports them
    } cases[] = {
        {TRatingTableKind::Cities, "CITY_ID:N STATE:C NAME:C COUNTY_ID:N STATCODE:C"},
        {TRatingTableKind::Counties, "ID:N STATE:C COUNTY:C"},
        {TRatingTableKind::ProtClass,
         "ID:N CITY_ID:N PROT_1:N PROT_2:N USEBCEGS:L PBCEGS:N CBCEGS:N BCEGSEFFDT:C FOOTNOTES:M"},
        {TRatingTableKind::Company, "ID:C NAME:C NAIC_AUTO:C NAIC_HOME:C"},
        {TRatingTableKind::PlanProf,
         "DESC:C EFFDATE:D ID:N COMPANYID:N ARC_ID:N PLANCALC:N ACTIVE:L VISIBLE:L RTR:N NAIC:C REPRODCODE:C "
         "MDSUBMIT:L"},
        {TRatingTableKind::PlanPro2,
         "DESC:C DATE:D ID:N COMPANYID:N PLANCALC:N ACTIVE:N VERSION:C RELEASEDT:C INFODESC:C FORM_ALLOW:N REQ_ZIP:L "
         "CANINHERIT:L VISIBLE:L RTR:N NAIC:C REPRODCODE:C MDSUBMIT:L"},
        {TRatingTableKind::UserData, "TYPE:C PLANID:C DATA:C"},
        {TRatingTableKind::UserPlan, "ACTIVE:N KVY_ID:N DESC:C ID:N MASTER:N EFFECTIVE:D VISIBLE:L"},
    };
    TempDir dir;
    std::string expected;
    std::string script = "from dbfread import DBF\n";
    for (const auto& c : cases) {
        BuildTable(c.kind, dir.path(), {});
        expected += RatingTableFileName(c.kind) + " " + c.fields + "\n";
        script += "t = DBF('" + dir.file(RatingTableFileName(c.kind)) +
                  "')\nprint(t.filename.rsplit('/', 1)[1], ' '.join(f.name + ':' + f.type for f in t.fields))\n";
    }
    EXPECT_EQ(RunPython(dir, script), expected);

    // A Windows-1252 name and a date survive the trip.
    TempDir rows;
    BuildTable(TRatingTableKind::PlanProf, rows.path(),
               {{{"Desc", "Société Générale"}, {"EffDate", Date{2024, 2, 29}}, {"ID", 12}, {"Active", true}}});
    EXPECT_EQ(DbfDump(rows, rows.file("PlanProf.dbf"), {"Desc", "EffDate", "ID", "Active", "Visible"}),
              "Société Générale|20240229|12|1|\n");
}

// A column map bound to a layout refuses, on first use, a column the layout lacks and one whose
// type cannot hold the member, naming the table and the column.
TEST(RatingTables, AMapThatNamesAColumnWronglyNamesTheTableAndTheColumn) {
    const TTableLayout& cities = RatingTableLayout(TRatingTableKind::Cities);
    const struct {
        TColumn<TCity> column;
        const char* why;
    } cases[] = {
        {Col<&TCity::Name>("CityName"), "lacks"},
        {Col<&TCity::Name>("County_ID"), "cannot hold"},
    };
    for (const auto& c : cases) {
        try {
            TColumnMap<TCity> map(cities, std::span(&c.column, 1));
            ADD_FAILURE() << c.column.Name << " was bound";
        } catch (const std::logic_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("Cities.dbf"), std::string::npos) << what;
            EXPECT_NE(what.find(c.column.Name), std::string::npos) << what;
            EXPECT_NE(what.find(c.why), std::string::npos) << what;
        }
    }
    const TColumn<TCity> anyCase[] = {Col<&TCity::StatCode>("statcode")};
    EXPECT_NO_THROW(TColumnMap<TCity>(cities, anyCase));
}

// A text member of a date column holds the date as the table gives it, MM/DD/CCYY, and blanks
// for a blank date: what is read writes back the same day, as the independent reader sees it.
// A text that is no date is refused naming the column.
TEST(RatingTables, ATextMemberOfADateColumnIsTheDatesText) {
    struct TDated {
        std::string Day;
    };
    const TColumn<TDated> columns[] = {Col<&TDated::Day>("EffDate")};
    const TColumnMap<TDated> map(RatingTableLayout(TRatingTableKind::PlanProf), columns);
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* t = CreateRatingTable(*db, TRatingTableKind::PlanProf, dir.path());
    t->Open();
    const struct {
        const char* written;
        const char* read;
    } cases[] = {{"02/29/2024", "02/29/2024"}, {"", "  /  /    "}, {"  /  /    ", "  /  /    "}};
    for (const auto& c : cases) {
        ASSERT_TRUE(t->AppendRecord());
        map.Write(*t, TDated{c.written});
        t->Flush();
        t->UnlockRecord();
        TDated back;
        map.Read(*t, back);
        EXPECT_EQ(back.Day, c.read) << c.written;
    }
    try {
        map.Write(*t, TDated{"someday"});
        ADD_FAILURE() << "a text that is no date was written";
    } catch (const ECBDBError& e) {
        EXPECT_NE(std::string(e.what()).find("EffDate"), std::string::npos) << e.what();
    }
    t->Close();
    db->RemoveTable(t->Alias());
    EXPECT_EQ(DbfDump(dir, dir.file("PlanProf.dbf"), {"EffDate"}), "20240229\n\n\n");
}

}  // namespace
