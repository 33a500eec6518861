#pragma once
// A notes table made by code from the notes table's layout, for the tests of the notes store,
// manager, window and library.
#include <memory>
#include <stdexcept>
#include <string>

#include "sticky/NotesTable.h"
#include "tables/Cbdb.h"

namespace stickytest {

// Creates Folder + "Notes.dbf" (Folder ends with '/') with its memo file and three tags.
inline void MakeNotesTable(const std::string& Folder) {
    auto db = TCBDatabase::Make();
    TTableHolder h(db.get());
    for (const TSchemaField& f : kNotesTable.Fields) h.AddFieldToTable(f.Name, f.Type, f.Width, f.Decimals);
    for (const TSchemaTag& t : kNotesTable.Tags) h.AddTag(t.Name, t.Expression, t.Filter, t.Unique, t.Descending);
    h.Table()->SetPath(Folder);
    h.Table()->SetName(kNotesTable.FileName);
    TCBTable* t = db->CreateTableWithoutAdding(h);
    if (!t) throw std::runtime_error("could not create Notes.dbf in " + Folder);
    t->Close();
}

}  // namespace stickytest
