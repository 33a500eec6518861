/*
 * Builds the installation's list of account records. kvyInstalledClientInfoDataAccess reads the
 * account id from the version file one folder above the data folder, then reads the XML account
 * file for the account with that id and its group mates. kvyInstalledClientInfo owns the resulting
 * records and points at the current one. Load appends to the list and falls back to one made-up
 * record when nothing matched, so after a Load the list is never empty and FCurrent points at its
 * first record. Reload clears both before loading again.
 */
#include "appshell/kvyAccts.h"

#include "foundation/kvyDataStorage.h"
#include "foundation/kvyXMLDoc.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"

kvyInstalledClientInfoDataAccess::kvyInstalledClientInfoDataAccess(const std::string& Folder)
    : FFolder(Folder), FXmlDoc(std::make_unique<TkvyXMLDocument>()) {}

kvyInstalledClientInfoDataAccess::~kvyInstalledClientInfoDataAccess() = default;

std::string kvyInstalledClientInfoDataAccess::ReadAccountId() {
    // The version file name starts with "../", so for a folder that normalizes to "/x/Data" the
    // path is "/x/Data/../T5_USER.ver". Existence is checked on LocatePath of that path, while the
    // storage is given the path itself.
    const std::string file = IncludeTrailingPathDelimiter(NormalizePath(FFolder)) + VersionFile;
    if (!FileExists(LocatePath(file))) return "";
    TkvyDataStorage storage;
    storage.SetStorageType(dstINI);
    storage.SetStorageName(file);
    return storage.ReadData("General", "LongACTID");
}

void kvyInstalledClientInfoDataAccess::ReadAccounts(const std::string& AccountId, kvyClientAccountList& List) {
    const std::string file = IncludeTrailingPathDelimiter(NormalizePath(FFolder)) + AccountFile;
    FXmlDoc->LoadFile(file);
    TkvyXMLNode* root = FXmlDoc->DocumentElement();
    if (!root || !root->AssociatedToDOMNode()) return;
    std::vector<TkvyXMLNode*> accounts;
    // All Account children are collected first, in file order, so the group pass below can walk
    // them again and compare node pointers with the own account.
    for (TkvyXMLNode* n = root->FindFirstChildElementByName("Account"); n; n = root->FindNextChildElementByName(n))
        accounts.push_back(n);
    TkvyXMLNode* own = nullptr;
    for (TkvyXMLNode* n : accounts)
        if (n->GetFieldText("KVY/LongACTId") == AccountId) {
            own = n;
            break;
        }
    if (own) {
        auto record = std::make_unique<kvyClientAccountInfo>();
        ReadAccount(own, *record);
        // The group id is copied out before the record is moved into the list.
        const std::string group = record->OurInfo.GroupACTId;
        List.push_back(std::move(record));
        if (!group.empty())
            for (TkvyXMLNode* n : accounts) {
                if (n == own || n->GetFieldText("KVY/GroupACTId") != group) continue;
                // A second account with the own id is skipped, so the own account appears only
                // once.
                if (n->GetFieldText("KVY/LongACTId") == AccountId) continue;
                auto other = std::make_unique<kvyClientAccountInfo>();
                ReadAccount(n, *other);
                List.push_back(std::move(other));
            }
    }
    // The records hold copied strings, so the document's nodes can be cleared here. When there is
    // no root element, the early return above skips this.
    root->ClearNodes();
}

// Overwrites the identity fields and empties CPNodeId and Sponsors before reading, so a record
// without a CP element ends with both empty. Each Report child of CP adds one sponsor, in order.
void kvyInstalledClientInfoDataAccess::ReadAccount(TkvyXMLNode* Node, kvyClientAccountInfo& Record) {
    kvyAFOurInfo& info = Record.OurInfo;
    info.LongACTId = Node->GetFieldText("KVY/LongACTId");
    info.Company = Node->GetFieldText("KVY/Company");
    info.City = Node->GetFieldText("KVY/City");
    info.GroupACTId = Node->GetFieldText("KVY/GroupACTId");
    info.GroupLOCId = Node->GetFieldText("KVY/GroupLOCId");
    info.GroupID = Node->GetFieldText("KVY/GroupID");
    Record.CPNodeId.clear();
    Record.Sponsors.clear();
    TkvyXMLNode* cp = Node->FindFirstChildElementByName("CP");
    if (!cp) return;
    Record.CPNodeId = cp->GetFieldText("NodeId");
    for (TkvyXMLNode* r = cp->FindFirstChildElementByName("Report"); r; r = cp->FindNextChildElementByName(r)) {
        auto sponsor = std::make_unique<kvyAFCPSponsorInfo>();
        sponsor->LOBCd = r->GetFieldText("LOBCd");
        sponsor->NAICCd = r->GetFieldText("NAICCd");
        Record.Sponsors.push_back(std::move(sponsor));
    }
}

kvyInstalledClientInfo::kvyInstalledClientInfo(const std::string& Folder)
    : FReader(std::make_unique<kvyInstalledClientInfoDataAccess>(Folder)) {}

kvyInstalledClientInfo::~kvyInstalledClientInfo() = default;

// Load does not clear FAccounts, so calling it twice appends a second set; Reload is the path that
// starts from an empty list.
void kvyInstalledClientInfo::Load() {
    FFromAccountFile = true;
    FAccountId = FReader->ReadAccountId();
    FReader->ReadAccounts(FAccountId, FAccounts);
    // Reached when the account file has no account with the id, including the empty id that a
    // missing version file gives.
    if (FAccounts.empty()) {
        auto record = std::make_unique<kvyClientAccountInfo>();
        record->OurInfo.LongACTId = FAccountId;
        record->OurInfo.GroupLOCId = DefaultLocationID;
        FAccounts.push_back(std::move(record));
        FFromAccountFile = false;
    }
    FCurrent = FAccounts.front().get();
}

void kvyInstalledClientInfo::Reload() {
    // FCurrent is cleared before the records it points into are freed.
    FCurrent = nullptr;
    FAccounts.clear();
    Load();
}

kvyClientAccountInfo* kvyInstalledClientInfo::GetAccount(int Index) const {
    // With Count 3, index 3 throws "List index out of bounds (3)".
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FAccounts[static_cast<size_t>(Index)].get();
}

kvyClientAccountInfo* kvyInstalledClientInfo::FindByLocation(const std::string& LocationID) const {
    for (const auto& a : FAccounts)
        if (a->LocationID() == LocationID) return a.get();
    return nullptr;
}

void kvyInstalledClientInfo::SetCurrentNames(const std::string& LocationID, const std::string& CompanyName,
                                             const std::string& CityName) {
    if (!LocationID.empty()) {
        if (kvyClientAccountInfo* a = FindByLocation(LocationID)) {
            a->OurInfo.Company = CompanyName;
            a->OurInfo.City = CityName;
        }
        return;
    }
    // Without a location id, both the current and the first record are renamed. After Load they
    // are the same record; before Load both are null and nothing changes.
    for (kvyClientAccountInfo* a : {FCurrent, FAccounts.empty() ? nullptr : FAccounts.front().get()})
        if (a) {
            a->OurInfo.Company = CompanyName;
            a->OurInfo.City = CityName;
        }
}
