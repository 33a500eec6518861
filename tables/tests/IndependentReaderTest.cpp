// What the layer writes, read back by an independent dBASE reader (python3-dbfread).
#include <gtest/gtest.h>

#include "tables/kvyAbstractDS.h"
#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;

namespace {

TEST(IndependentReader, ReadsOurRowsWithWindows1252Text) {
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* t = MakeTable(*db, dir.path(), "Client.DBF",
                            {{"ClientID", 'N', 10, 0},
                             {"Last", 'C', 20, 0},
                             {"Born", 'D', 8, 0},
                             {"Active", 'L', 1, 0},
                             {"Premium", 'N', 10, 2},
                             {"Notes", 'M', 10, 0}},
                            {{"ClientID", "ClientID"}, {"LastIdx", "UPPER(Last)"}});
    t->Open();
    struct Row {
        int id;
        const char* last;
        TDateTime born;
        bool active;
        double premium;
        const char* notes;
    };
    // The second row carries a zero date and an empty note, so the reader's answers for an unset
    // date and an empty memo are checked as well.
    const std::vector<Row> rows = {
        {1, "Gómez-Peña", EncodeDate(1980, 2, 29), true, 1234.5, "Café € crème"},
        {2, "Müller", 0, false, 0, ""},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetIntegerField(r.id, "ClientID");
        t->SetStringField(r.last, "Last");
        // A zero date is never written, so Born stays blank and dbfread reads it as None.
        if (r.born != 0) t->SetDateField(r.born, "Born");
        t->SetBooleanField(r.active, "Active");
        t->SetFloatField(r.premium, "Premium");
        t->SetMemoField(r.notes, "Notes");
        t->UnlockRecord();
    }
    t->Close();

    // The bytes on disk are Windows-1252 (ó F3, ñ F1, ü FC, é E9, € 80, è E8).
    const std::string dbf = ReadAll(dir.file("Client.DBF"));
    // The literal is split after \xF1 because a hex escape in C++ takes every hex digit that
    // follows, and the "a" would otherwise become part of the escape.
    EXPECT_NE(dbf.find("G\xF3mez-Pe\xF1"
                       "a"),
              std::string::npos);
    EXPECT_NE(dbf.find("M\xFCller"), std::string::npos);
    const std::string dbt = ReadAll(dir.file("Client.DBT")) /* companion files follow the table's extension case */;
    EXPECT_NE(dbt.find("Caf\xE9 \x80 cr\xE8me"), std::string::npos);

    int status = -1;
    // The script finds Client.DBF in the folder of its own path in sys.argv[0]; with
    // char_decode_errors='strict', a byte cp1252 cannot decode makes dbfread fail, giving a
    // nonzero status instead of a replaced character.
    const std::string out = RunPython(dir, R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[0].rsplit('/', 1)[0] + '/Client.DBF', encoding='cp1252', char_decode_errors='strict')
for r in t:
    print(repr((r['CLIENTID'], r['LAST'], str(r['BORN']), r['ACTIVE'], float(r['PREMIUM']), r['NOTES'])))
)",
                                      &status);
    EXPECT_EQ(status, 0) << out;
    // Premium goes through float() in the script, so the second row's zero prints as 0.0.
    EXPECT_EQ(out,
              "(1, 'Gómez-Peña', '1980-02-29', True, 1234.5, 'Café € crème')\n"
              "(2, 'Müller', 'None', False, 0.0, None)\n");  // an empty memo has no block
}

}  // namespace
