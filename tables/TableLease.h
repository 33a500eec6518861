#pragma once
// A table used for a while: registered with a database, opened, and taken off the
// database again on every way out of the scope that holds it.
#include <cstdint>
#include <string>

#include "tables/Cbdb.h"

class TTableLease {
public:
    // Registers Path + Name with DB and opens it with Access. When the open fails the
    // registration is taken back before the error leaves, so the database is as it was.
    TTableLease(TCBDatabase& DB, const std::string& Name, const std::string& Path, TTableAccess Access);
    // The same for a full file name (folder and name split at the last separator).
    TTableLease(TCBDatabase& DB, const std::string& File, TTableAccess Access);
    // Takes over a table already registered with DB (one CloneStructure or
    // CreateAndAddNewTable registered), open or not.
    static TTableLease Adopt(TCBDatabase& DB, TCBTable& Table);

    TTableLease(TTableLease&& Other) noexcept;
    TTableLease& operator=(TTableLease&&) = delete;
    TTableLease(const TTableLease&) = delete;
    TTableLease& operator=(const TTableLease&) = delete;
    // Closes the table and removes it from the database. A write the engine refuses here
    // is not raised (a destructor may run while another error leaves): a lease that wrote
    // calls Close() on its way out to learn of it.
    ~TTableLease();

    TCBTable& operator*() const { return *FTable; }
    TCBTable* operator->() const { return FTable; }
    TCBTable* Get() const { return FTable; }
    int32_t Alias() const { return FAlias; }
    bool Held() const { return FTable != nullptr; }

    // Closes the table and removes it from the database now. The table leaves the database
    // also when the close fails; the close's error is raised after that.
    void Close();

private:
    TTableLease(TCBDatabase& DB, TCBTable& Table);

    TCBDatabase* FDB;
    TCBTable* FTable;
    int32_t FAlias;
};
