/*
 * Writes empty template tables for the restructure from the schema catalog. WriteStructFolder
 * decides, for each catalog table, which sub-folders under DataPath + "Struct/Quotes/" receive it.
 * CreateTemplate first removes any .dbf, .dbt and .mdx files of the same base name there, then
 * builds the table through the database. The returned list names each written table relative to
 * DataPath + "Struct/".
 */
#include "backup/StructTemplates.h"

#include <set>

#include "foundation/GenRoutines.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/AgencyFiles.h"
#include "quotedb/Schema.h"
#include "quotedb/qdbPath.h"
#include "tables/Cbdb.h"

namespace {

void CreateTemplate(TCBDatabase& DB, const TSchemaTable& Table, const std::string& Folder) {
    if (!ForceDirectories(Folder)) throw Exception("Could not create the folder " + Folder + ".");
    const std::string fileName = Table.FileName;
    // The extension is cut off: "Home.DBF" gives "Home", so the old .dbf, .dbt and .mdx files are
    // removed whatever extension the catalog spells.
    const std::string base = fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size());
    for (const char* ext : {".dbf", ".dbt", ".mdx"}) {
        const std::string existing = LocatePath(Folder + base + ext);
        std::string error;
        if (FileExists(existing) && !SafeRemoveFile(existing, &error))
            throw Exception("Could not replace the template table. " + error);
    }
    TTableHolder holder(&DB);
    holder.Table()->SetPath(Folder);
    holder.Table()->SetName(fileName);
    for (const TSchemaField& f : Table.Fields) holder.AddFieldToTable(f.Name, f.Type, f.Width, f.Decimals);
    for (const TSchemaTag& t : Table.Tags) holder.AddTag(t.Name, t.Expression, t.Filter, t.Unique, t.Descending);
    // A null answer is turned into an exception. The new table is closed at once, so no handle
    // stays open on the template files after the call.
    TCBTable* created = DB.CreateTableWithoutAdding(holder);
    if (!created) throw Exception("Could not create the template table " + Folder + fileName + ".");
    created->Close();
}

}  // namespace

std::vector<std::string> WriteStructFolder(const std::string& DataPath, TCBDatabase& DB) {
    const std::string data = IncludeTrailingPathDelimiter(NormalizePath(DataPath));
    const std::string quotes = data + "Struct/Quotes/";
    TQuotePathDef def(data, data + "Quotes/");
    std::vector<std::string> written;
    for (const TSchemaTable& t : SchemaCatalog()) {
        std::set<std::string> folders;
        // Quote-folder tables go into the Quotes template folder itself, and other tables go into
        // one folder per line they belong to. The set merges lines with the same folder name or
        // with none, so each table is written once per distinct folder. When every line gives "",
        // it is written once at the top.
        if (t.Folder == TSchemaFolder::QuoteFolder) {
            folders.insert("");
        } else {
            for (int line = RateBookTypeFirst; line <= RateBookTypeLast; ++line) {
                if (!t.Lines.Contains(line)) continue;
                const std::string name = def.GetLobFolderName(line);
                folders.insert(name.empty() ? "" : name + "/");
            }
        }
        for (const std::string& sub : folders) {
            CreateTemplate(DB, t, quotes + sub);
            written.push_back("Quotes/" + sub + t.FileName);
        }
    }
    return written;
}
