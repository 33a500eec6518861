#pragma once
// The table schema catalog: every table that a saved-quote folder and its line-of-business
// folders hold, with its fields and index tags, in one place. Fixture folders in tests and
// the template tables of the restructure are made from it, and the column maps that load
// and save the records (tables/ColumnMap.h) bind to its layouts (SchemaLayout).
//
// Choices the catalog fixes:
// - Id and key columns (quote, client, list and row ids, link ids) are numeric, width 10,
//   no decimals, and their tags are numeric tags on the bare field. Ids are sought both as
//   text right-justified to 10 characters and as plain decimal text; both forms meet a
//   numeric tag, while a character tag would match only the padded form.
// - Tags over several columns (attachment link and type, umbrella record keys) are
//   character tags built with STR() at the widths the seeks pad to.
// - No tag is unique: a damaged table may hold a duplicate id, and a unique tag would hide
//   the second row from every seek (and from the duplicate clean-up).
// - Social security number columns are 80 characters wide: they hold the enciphered form,
//   which for an 11-character number is a few dozen characters.
// - Fields marked optional are read and written only when a table has them; older tables
//   may lack them. Tables marked optional may be missing from a folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quotedb/RateBookType.h"
#include "tables/TableLayout.h"

enum class TSchemaFolder : uint8_t {
    QuoteFolder,  // the main saved-quote folder
    LobFolder,    // the folder of each line in Lines (qtfolder.def)
};

struct TSchemaTable {
    const char* FileName;  // spelling used when the table is created
    TSchemaFolder Folder;
    TRateBookSet Lines;       // for LobFolder tables: the lines whose folder holds it
    const char* DisplayName;  // as named in corruption reports
    bool Optional;            // the table may be missing from its folder
    std::span<const TSchemaField> Fields;
    std::span<const TSchemaTag> Tags;
};

// Every table, quote-folder tables first.
std::span<const TSchemaTable> SchemaCatalog();
// The table with that file name, ignoring case; nullptr when none.
const TSchemaTable* FindSchemaTable(std::string_view FileName);
// The field of the table with that name, ignoring case; nullptr when none.
const TSchemaField* FindSchemaField(const TSchemaTable& Table, std::string_view Name);
// Record length in bytes, deletion flag included.
int SchemaRecordLength(const TSchemaTable& Table);
bool SchemaHasMemo(const TSchemaTable& Table);
// The layout of the catalog's table FileName, for the column maps that load and save its
// records; std::logic_error when the catalog has no such table (a map naming a table wrongly
// fails on its first use).
TTableLayout SchemaLayout(std::string_view FileName);

// The tables of the main saved-quote folder.
std::vector<const TSchemaTable*> SchemaQuoteFolderTables();
// The tables kept in the folder of one line of business (none for a line without tables).
std::vector<const TSchemaTable*> SchemaTablesForLine(TRateBookType Line);
