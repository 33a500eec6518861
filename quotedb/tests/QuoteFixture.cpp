/*
 * Builds temporary dBASE table folders for the quote database tests and inspects the resulting
 * files from outside the table layer. The fixture constructor lays out a quotes/ folder under its
 * temporary root and makes each catalog table there through CreateSchemaTable.
 * GiveAutoItsOwnFolder reuses CreateSchemaTable for the PAUTO subfolder after writing
 * qtfolder.def. DbfRows runs python3 with dbfread over a file and returns one text line per row,
 * and LiveRows filters those to rows not deleted. HeaderCount and SetHeaderCount read and
 * overwrite the little-endian 32-bit record count at byte offset 4, so tests can damage a header
 * on purpose.
 */
#include "QuoteFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"
#include "tests/support/RunTool.h"

// Catalog fields marked optional are skipped when OptionalFields is false, which gives the
// narrower table layout. Every tag is still added. If the database refuses the table, this throws
// std::runtime_error naming Folder plus the file name.
void CreateSchemaTable(TCBDatabase& DB, const TSchemaTable& Table, const std::string& Folder, bool OptionalFields) {
    TTableHolder holder(&DB);
    holder.Table()->SetPath(Folder);
    holder.Table()->SetName(Table.FileName);
    for (const TSchemaField& f : Table.Fields) {
        if (f.Optional && !OptionalFields) continue;
        holder.AddFieldToTable(f.Name, f.Type, f.Width, f.Decimals);
    }
    for (const TSchemaTag& t : Table.Tags) holder.AddTag(t.Name, t.Expression, t.Filter, t.Unique, t.Descending);
    if (!DB.CreateTableWithoutAdding(holder))
        throw std::runtime_error(std::string("could not create ") + Folder + Table.FileName);
}

// FRoot is set by member initializers from FRootDir before this body runs, so both paths hang off
// the existing temp folder. Tables the catalog marks optional are skipped when
// Options.OptionalTables is false.
TQuoteFixture::TQuoteFixture(const TQuoteFixtureOptions& Options) {
    FDataPath = FRoot;
    FQuotePath = FRoot + "quotes/";
    std::filesystem::create_directories(FQuotePath);
    FDB = TCBDatabase::Make();
    for (const TSchemaTable& t : SchemaCatalog()) {
        if (t.Optional && !Options.OptionalTables) continue;
        CreateSchemaTable(*FDB, t, FQuotePath, Options.OptionalFields);
    }
}

// The tables close before the folder holding them goes.
TQuoteFixture::~TQuoteFixture() { FDB.reset(); }

std::vector<std::string> DbfRows(const std::string& File, const std::vector<std::string>& Fields) {
    std::string fields;
    // Turns the field names into a Python list body. For {"ID","KEY"} this yields 'ID','KEY',
    // which is spliced into the script's fs list.
    for (const auto& f : Fields) fields += (fields.empty() ? "" : ",") + std::string("'") + f + "'";
    // The script upper-cases each record's keys so field lookup ignores case, and it prints None
    // as an empty value. It prints all live rows, prefixed L, before all deleted rows, prefixed D.
    // Output is therefore not in file order once a table has deletions.
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True, ignore_missing_memofile=True, char_decode_errors='replace')\n"
        "fs = [" +
        fields +
        "]\n"
        "def row(r, d):\n"
        "    u = dict((k.upper(), v) for k, v in r.items())\n"
        "    return ('D' if d else 'L') + ''.join('|%s=%s' % (f, '' if u[f.upper()] is None else u[f.upper()]) for f "
        "in fs)\n"
        "for r in t.records: print(row(r, False))\n"
        "for r in t.deleted: print(row(r, True))\n";
    const TToolRun run = RunTool({"/usr/bin/python3", "-c", script, LocatePath(File)});
    // A failed run throws rather than returning partial rows.
    if (!run.Ok()) throw std::runtime_error("dbfread failed on " + File);
    std::vector<std::string> rows;
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
}

std::vector<std::string> LiveRows(const std::string& File, const std::vector<std::string>& Fields) {
    std::vector<std::string> live;
    // Keeps rows that start with "L|" and strips that prefix, so "L|ID=5" becomes "ID=5".
    for (const std::string& row : DbfRows(File, Fields))
        if (row.rfind("L|", 0) == 0) live.push_back(row.substr(2));
    return live;
}

uint32_t HeaderCount(const std::string& File) {
    std::ifstream f(File, std::ios::binary);
    unsigned char b[8] = {};
    f.read(reinterpret_cast<char*>(b), 8);
    // Bytes 4 to 7 are read low byte first, so 10 00 00 00 gives 16. The top byte is widened
    // before its shift so the shift by 24 stays unsigned. A short or missing file leaves the
    // zero-filled buffer, and the result is 0.
    return b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
}

void SetHeaderCount(const std::string& File, uint32_t Count) {
    std::fstream f(File, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4);
    // Splits Count low byte first, the inverse of HeaderCount. Only these four bytes of the file
    // change.
    const char b[4] = {static_cast<char>(Count), static_cast<char>(Count >> 8), static_cast<char>(Count >> 16),
                       static_cast<char>(Count >> 24)};
    f.write(b, 4);
}

std::string GiveAutoItsOwnFolder(TQuoteFixture& Fx) {
    {
        // The stream sits in its own scope so it is closed and flushed before the folder and
        // tables are made.
        std::ofstream def(Fx.DataPath() + "qtfolder.def");
        def << "[Main Location]\nDistinctLobPaths=1\n[LOB Location]\nPersonalAuto=%Relative%\\PAuto\\\n";
    }
    const std::string folder = Fx.QuotePath() + "PAUTO/";
    std::filesystem::create_directories(folder);
    // Matches exact, case-sensitive file names against kAutoTables, and always makes these tables
    // with their optional fields.
    for (const TSchemaTable& t : SchemaCatalog())
        for (const char* name : kAutoTables)
            if (std::string(t.FileName) == name) CreateSchemaTable(Fx.DB(), t, folder, true);
    return folder;
}
