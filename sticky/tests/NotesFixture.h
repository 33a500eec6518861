#pragma once
// A notes table made by code, shaped like the agency's "Notes.dbf", for the tests of the
// notes store, manager, window and library.
#include <memory>
#include <stdexcept>
#include <string>

#include "tables/Cbdb.h"

namespace stickytest {

// Creates Folder + "Notes.dbf" (Folder ends with '/') with its memo file and three tags.
inline void MakeNotesTable(const std::string& Folder) {
    auto db = TCBDatabase::Make();
    TTableHolder h(db.get());
    h.AddNumericField("Key", 10, 0);
    h.AddNumericField("OwnerID", 10, 0);
    h.AddNumericField("LinkID", 10, 0);
    h.AddCharField("LinkDesc", 60);
    h.AddNumericField("Modified", 18, 8);
    h.AddCharField("ModifiedBy", 30);
    h.AddNumericField("Color", 10, 0);
    h.AddBooleanField("AutoShow");
    h.AddMemoField("Notes");
    h.AddTag("KeyTag", "Key", "", false, false);
    h.AddTag("OwnerIDTag", "OwnerID", "", false, false);
    h.AddTag("LinkIDTag", "LinkID", "", false, false);
    h.Table()->SetPath(Folder);
    h.Table()->SetName("Notes.dbf");
    TCBTable* t = db->CreateTableWithoutAdding(h);
    if (!t) throw std::runtime_error("could not create Notes.dbf in " + Folder);
    t->Close();
}

}  // namespace stickytest
