// The reference table layouts, read back by an independent dBASE reader.
#include <gtest/gtest.h>

#include "ratingmodel/RatingTables.h"
#include "ratingmodel/tests/RatingFixture.h"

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

}  // namespace
