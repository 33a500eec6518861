#pragma once
// The agency contacts kept in "Users.dbf" of the data folder: one row per person with the
// fields "Key", "FName" and "LName". The table is opened, never created.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AppObjs.h"
#include "tables/Cbdb.h"

inline constexpr const char* kAgencyContactsTable = "Users.dbf";

class TAgencyContacts : public TDBItems {
public:
    TAgencyContacts(TCBDatabase* DB, const std::string& DataPath);

    std::string ClassName() const override { return "TAgencyContacts"; }
    // Row reader (names trimmed), row writer (field by field) and item factory.
    void GetRecord(TKeyItem* oItem) override;
    void SetRecord(TKeyItem* oItem) override;
    std::unique_ptr<TKeyItem> CreateItemObject() override;

    int Count() const { return FList.Count(); }
    // EListError when Index is out of range.
    TAgencyContact* GetByIndex(int Index) const;
    // The contact's full name; empty when the key is not in the list.
    std::string GetNameByKey(int32_t Key) const;

    // Drops the deleted rows of the open table and rebuilds its index, through the table
    // layer's pack: a failure puts the rows back at once, and a crash on the way is put back
    // by the next open of the table. Needs the table to itself (ECBDBError otherwise); the
    // table is open again afterwards.
    void PackTable();
};

// The lines of an agency-contact choice: "<None Specified>" with 0, then each contact's full
// name with its key (the contacts are loaded first when their list is empty). Without
// contacts only the first line is added.
void FillAgencyContactsCombo(std::vector<std::pair<std::string, int32_t>>& Items, TAgencyContacts* Contacts);
