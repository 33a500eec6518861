/*
 * Builds small dBASE tables for the application-object tests. WriteUsersTable makes Users.dbf with
 * a key index and fills it, so a test can start from known rows, some of them already marked
 * deleted.
 */
#pragma once
// Small fixtures of the application-object tests.
#include <string>
#include <utility>
#include <vector>

#include "tables/Cbdb.h"

// One row of Users.dbf; with deleted set, the row is still written but then marked deleted, so it
// stays in the file until a pack removes it.
struct TContactRow {
    int key;
    std::string first;
    std::string last;
    bool deleted = false;
};

// Creates Folder + "Users.dbf" (fields Key, FName, LName; tag KeyTag on Key) with the rows.
inline void WriteUsersTable(const std::string& Folder, const std::vector<TContactRow>& Rows) {
    auto db = TCBDatabase::Make();
    TTableHolder holder(db.get());
    holder.Table()->SetPath(Folder);
    holder.Table()->SetName("Users.dbf");
    holder.AddNumericField("Key", 10, 0);
    holder.AddCharField("FName", 20);
    holder.AddCharField("LName", 25);
    holder.AddTag("KeyTag", "Key", "", false, false);
    // The table is created on its own rather than added to the database's list, so the caller gets
    // back only the file on disk, not a table kept open by db.
    TCBTable* t = db->CreateTableWithoutAdding(holder);
    if (!t) throw ECBDBError("could not create Users.dbf");
    if (!t->Active()) t->Open();
    for (const TContactRow& r : Rows) {
        t->AppendRecord();
        t->SetIntegerField(r.key, "Key");
        t->SetStringField(r.first, "FName");
        t->SetStringField(r.last, "LName");
        // The values are flushed before a row is marked deleted, so a deleted row still carries
        // its key and names in the file; the second flush writes the mark.
        t->Flush();
        if (r.deleted) t->DeleteRecord();
        t->Flush();
    }
    t->Close();
}
