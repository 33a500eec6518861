#pragma once
// The documents attached to quotes, kept in "QTATTACH.DBF" of a saved-quote folder,
// and the agency contacts, kept in "Users.dbf" of the data folder.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AppObjs.h"
#include "foundation/GenRoutines.h"
#include "foundation/Sortlist.h"
#include "tables/Cbdb.h"
#include "tables/kvyAbstractDS.h"

// One document attached to a record (a row of the attachments table; key = row key).
class TFileAttachmentItem : public TKeyItem {
public:
    TFileAttachmentItem() = default;
    TFileAttachmentItem(const TFileAttachmentItem&) = delete;
    TFileAttachmentItem& operator=(const TFileAttachmentItem&) = delete;

    // Key, flag, ids and date 0; both texts empty.
    virtual void Clear();
    // The key and every field.
    virtual void Assign(const TFileAttachmentItem& Source);

    bool IsPending() const { return FPending; }

    bool FPending = false;  // added but not yet written
    int32_t FLinkID = 0;    // id of the record the file is linked to
    int32_t FItemType = 0;  // kind of link
    int32_t FCompanyLinkID = 0;
    std::string FFileName;
    std::string FDescription;
    TDateTime FAttachDate = 0;
};

class TFileAttachments {
public:
    // DB: the database the table is registered in (the caller's, which outlives this).
    TFileAttachments(const std::string& DBName, TCBDatabase* DB);
    TFileAttachments(const TFileAttachments&) = delete;
    TFileAttachments& operator=(const TFileAttachments&) = delete;
    virtual ~TFileAttachments();

    void Open();
    void Close();
    void Pack();

    int Count() const { return FItems.Count(); }
    TFileAttachmentItem* GetByIndex(int Index) const;
    bool HasPending() const;

    // The list takes the item. Without a link id (0 or less) it waits as pending;
    // otherwise it is written at once with a new key.
    void Add(std::unique_ptr<TFileAttachmentItem> oItem);
    void Update(TFileAttachmentItem* oItem);
    void SetLinkIDForPending(int32_t LinkID);
    bool HasAttachments(int32_t LinkID);
    bool HasAttachmentsForType(int32_t LinkID, int32_t ItemType);
    void LoadByLinkID(int32_t LinkID) { LoadByLinkID(LinkID, -1); }
    void LoadByLinkID(int32_t LinkID, int32_t ItemType);
    void Delete(int32_t Key);
    void DeleteForLinkID(int32_t LinkID);

    TkvyCBDataSource& DataSource() { return *FDataSource; }

protected:
    void ReadAttachment(TKeyItem* oItem);
    void WriteAttachment(TKeyItem* oItem);
    bool QueryLink(int32_t LinkID, int32_t ItemType);
    void LoadLink(int32_t LinkID, int32_t ItemType);
    void AddRow(TFileAttachmentItem* oItem);
    void UpdateRow(TFileAttachmentItem* oItem);
    void DeleteCurrentRow();
    // Runs Work on the open table as one change of its folder (tables/SaveTransaction.h).
    void AsOneChange(const std::function<void()>& Work);

    TKeyItemsList FItems;
    std::string FDBName;
    std::unique_ptr<TkvyCBDataSource> FDataSource;
};

// ---------------------------------------------------------------- agency contacts

// The agency contacts kept in "Users.dbf" of the data folder: one row per person with the
// fields "Key", "FName" and "LName". The table is opened, never created.
inline constexpr const char* kAgencyContactsTable = "Users.dbf";

class TAgencyContacts : public TDBItems {
public:
    TAgencyContacts(TCBDatabase* DB, const std::string& DataPath);

    std::string ClassName() const override { return "TAgencyContacts"; }
    // Row reader (names trimmed), row writer (field by field) and item factory.
    void GetRecord(TKeyItem* oItem) override;
    void SetRecord(TKeyItem* oItem) override;
    std::unique_ptr<TKeyItem> CreateItemObject() override;

    int Count() const { return List().Count(); }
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
