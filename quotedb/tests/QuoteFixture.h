#pragma once
#include <cstdint>
// Test fixtures: a fresh temporary data folder with a saved-quote folder holding every table
// of the schema catalog, made through the table layer.
#include <memory>
#include <string>
#include <vector>

#include "quotedb/Schema.h"
#include "tables/Cbdb.h"
#include "tests/TempFolder.h"

struct TQuoteFixtureOptions {
    bool OptionalTables = true;  // create the tables the catalog marks optional
    bool OptionalFields = true;  // give tables the fields the catalog marks optional
};

// Creates one catalog table in Folder (with trailing separator).
void CreateSchemaTable(TCBDatabase& DB, const TSchemaTable& Table, const std::string& Folder, bool OptionalFields);

// A temporary data folder (removed on destruction) with "quotes/" holding every table.
class TQuoteFixture {
public:
    explicit TQuoteFixture(const TQuoteFixtureOptions& Options = {});
    ~TQuoteFixture();
    TQuoteFixture(const TQuoteFixture&) = delete;
    TQuoteFixture& operator=(const TQuoteFixture&) = delete;

    const std::string& DataPath() const { return FDataPath; }
    const std::string& QuotePath() const { return FQuotePath; }
    TCBDatabase& DB() { return *FDB; }

private:
    TTestTempFolder FRootDir{"qdb"};
    std::string FRoot = FRootDir.Path() + "/";
    std::string FDataPath;
    std::string FQuotePath;
    std::unique_ptr<TCBDatabase> FDB;
};

// The personal auto line's tables.
inline constexpr const char* kAutoTables[] = {"Profile.dbf",  "Plan.dbf",    "Driver.dbf",   "Violat.dbf",
                                              "Vehicle.dbf",  "Usage.dbf",   "Coverage.dbf", "PlanOpt.dbf",
                                              "DrvrCovs.dbf", "ITEMLIST.DBF"};

// Gives personal auto a folder of its own ("PAUTO" below the saved-quote folder) through
// qtfolder.def, with the auto tables made there; returns that folder.
std::string GiveAutoItsOwnFolder(TQuoteFixture& Fx);

// Rows of a table as read by python3-dbfread: one line per row, "deleted|FIELD=value|...".
// Fields: the columns to print. Deleted rows are included.
std::vector<std::string> DbfRows(const std::string& File, const std::vector<std::string>& Fields);
// The rows DbfRows reads that are not deleted, as "FIELD=value|..." lines in file order.
std::vector<std::string> LiveRows(const std::string& File, const std::vector<std::string>& Fields);

// The record count in a table's header (bytes 4 to 7), and setting it to damage a table.
uint32_t HeaderCount(const std::string& File);
void SetHeaderCount(const std::string& File, uint32_t Count);
