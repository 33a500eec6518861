/*
 * Builds the small on-disk fixtures the rating-model tests use and reads them back independently.
 * TempDir::sub makes folders under a per-test temporary folder. BuildTable creates a rating table
 * on a database of its own, writes one record per row with each field set according to its cell
 * kind, and then closes and unregisters the table. RunPython writes a script into the folder and
 * runs python3 on it. DbfDump builds a dbfread script from that and gives back one "|"-joined line
 * per record, or the output prefixed with "python failed: " when python exits nonzero.
 */
#include "ratingmodel/tests/RatingFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/GenRoutines.h"
#include "tables/Cbdb.h"
#include "tests/support/RunTool.h"
#include "tests/TempFolder.h"

namespace ratingtest {

std::string TempDir::sub(const std::string& rel) const {
    // create_directories also makes missing parents and does not fail when the folder already
    // exists, so the same sub-folder can be asked for twice.
    std::filesystem::create_directories(FPath + rel);
    std::string p = FPath + rel;
    // An empty rel gives FPath itself, which already ends in '/', so no second separator is added.
    if (p.back() != '/') p += '/';
    return p;
}

void BuildTable(TRatingTableKind Kind, const std::string& Folder, const std::vector<Row>& Rows, const std::string& Name,
                const std::vector<int>& DeletedRows) {
    auto db = TCBDatabase::Make();
    TCBTable* t = CreateRatingTable(*db, Kind, Folder, Name);
    t->Open();
    for (size_t r = 0; r < Rows.size(); ++r) {
        if (!t->AppendRecord()) throw std::runtime_error("append failed");
        for (const auto& [field, cell] : Rows[r]) {
            switch (cell.kind) {
                case Cell::Int:
                    t->SetIntegerField(cell.i, field);
                    break;
                case Cell::Text:
                    t->SetStringField(cell.s, field);
                    break;
                case Cell::Flag:
                    t->SetBooleanField(cell.b, field);
                    break;
                case Cell::Day:
                    // A year of 0 skips the setter entirely, which leaves the field blank. Month
                    // and day are not checked on their own.
                    if (cell.d.Y) t->SetDateField(EncodeDate(cell.d.Y, cell.d.M, cell.d.D), field);
                    break;
            }
        }
        // The record is flushed and unlocked before any deletion, so a row marked deleted has been
        // written first.
        t->Flush();
        t->UnlockRecord();
        // Row indexes are matched against the zero-based position r. An index outside the rows
        // never matches, so it is simply ignored.
        for (int d : DeletedRows)
            if (d == static_cast<int>(r)) DeleteCurrentRow(*t);
    }
    t->Close();
    // Removing the alias leaves nothing registered once BuildTable returns. The database object
    // goes away with db.
    db->RemoveTable(t->Alias());
}

void WriteText(const std::string& Path, const std::string& Text) { WriteTestFile(Path, Text); }

std::string ReadText(const std::string& Path) { return ReadTestFile(Path); }

std::string RunPython(const TempDir& Dir, const std::string& Script, int* Status) {
    const std::string sp = Dir.file("check.py");
    WriteText(sp, Script);
    const TToolRun run = RunTool({"/usr/bin/python3", sp}, TToolOptions().WithStderr());
    // When the tool did not start, -1 is reported, so it cannot be mistaken for an exit code.
    // Output is still returned.
    if (Status) *Status = run.Started ? run.Status : -1;
    return run.Output;
}

std::string DbfDump(const TempDir& Dir, const std::string& Table, const std::vector<std::string>& Fields) {
    std::string names;
    // Names are upper-cased to match the script's upper-cased record keys and quoted with a
    // trailing comma that Python lists accept; {"Desc","ID"} gives 'DESC','ID',.
    for (const auto& f : Fields) names += "'" + UpperCase(f) + "',";
    int status = -1;
    // The script decodes text as cp1252 with strict errors, so a byte that does not decode makes
    // python fail rather than yield a wrong string.
    const std::string out = RunPython(Dir,
                                      R"(
import datetime, decimal
from dbfread import DBF
def cell(v):
    if v is None: return ''
    if isinstance(v, bool): return '1' if v else '0'
    if isinstance(v, (int, float, decimal.Decimal)): return str(int(v))
    if isinstance(v, datetime.date): return v.strftime('%Y%m%d')
    return str(v).strip()
t = DBF(')" + Table + R"(', encoding='cp1252', char_decode_errors='strict', ignorecase=True)
for r in t:
    u = {k.upper(): v for k, v in r.items()}
    print('|'.join(cell(u[f]) for f in [)" +
                                          names + R"(]))
)",
                                      &status);
    if (status != 0) return "python failed: " + out;
    return out;
}

}  // namespace ratingtest
