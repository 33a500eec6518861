#include "quotedb/dbListItems.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <cstdio>
#include <set>
#include <vector>

#include "quotedb/Quotedbo.h"

namespace {
std::string ListSeek(int32_t ID) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10d", static_cast<int>(ID));
    return buf;
}
}  // namespace

TSavedList::TSavedList(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName)
    : TCBDataLayer(DB, DataPath, TableName) {
    SetKeyFieldName("KEY");
    SetKeyFieldTagName("KEYTAG");
}

void TSavedList::DeleteRecord(int32_t ListID) {
    if (FOnDeleteRecord) FOnDeleteRecord(T(), ListID);
}

void TSavedList::BeginList(int32_t ID) {
    if (FListState != lsBrowse) throw EDBListItemsError("Tried to begin new list without ending previous one");
    FID = ID;
    FSeek = ListSeek(ID);
    FRecordState = rsList;
    if (!T().Seek(FSeek, "IDTAG")) FRecordState = rsInsert;
    FListState = lsList;
}

void TSavedList::BeginItem() {
    if (FListState == lsBrowse) throw EDBListItemsError("Tried to access save list while not in list");
    if (FListState == lsItem) throw EDBListItemsError("Tried to start a new item without ending the previous one");
    TCBTable& t = T();
    if (FRecordState == rsInsert) {
        // The last key is read and the row appended under a table lock, so two processes
        // never hand out one key twice.
        // Taking the lock again while this handle holds it costs nothing.
        if (!LockTableWaiting(t)) throw EDBListItemsError("Table " + t.FullName() + " is locked by another user.");
        FTableLocked = true;
        TTableUnlock unlock(t);
        const int32_t key = GetNewTableKey("KEY", "KEYTAG", t);
        if (!t.AppendRecord()) throw EDBListItemsError("Could not append a row to " + t.FullName() + ".");
        t.SetIntegerField(key, "KEY");
        t.SetIntegerField(FID, "ID");
        t.Undelete();
        unlock.Keep();
        // The table lock stays until the list ends (or the last hold on it goes), standing in
        // for the new rows' locks: each row is written once, with its key, ID and columns
        // together, and the rows appended under one lock go to the file together with one
        // commit of their keys. Nobody can take a key meanwhile.
    } else {
        if (!t.LockRecord()) throw EDBListItemsError("Row of " + t.FullName() + " is locked by another user.");
        t.Undelete();
    }
    FListState = lsItem;
}

void TOrderedSavedList::BeginList(int32_t ID) {
    TSavedList::BeginList(ID);
    FPosition = 0;
}

void TOrderedSavedList::BeginItem() {
    TSavedList::BeginItem();
    T().SetIntegerField(FPosition, "NUM");
    ++FPosition;
}

void TSavedList::EndItem() {
    if (FListState == lsBrowse) throw EDBListItemsError("Tried to access save list while not in list");
    if (FListState == lsList) throw EDBListItemsError("Tried to end a save list item while not in item");
    TCBTable& t = T();
    // Unlocking writes the row (without forcing it to disk). A new row stays under the table
    // lock: the next append or seek writes it, and so does the unlock at the list's end.
    if (FRecordState != rsInsert) t.Unlock();
    if (FRecordState == rsList) {
        t.SetSortOrder("IDTAG");
        if (!t.SeekNext(FSeek)) FRecordState = rsInsert;
    }
    FListState = lsList;
}

void TSavedList::EndList() {
    if (FListState == lsBrowse) throw EDBListItemsError("Tried to end list while not in list");
    if (FListState == lsItem) throw EDBListItemsError("Tried to end list while in an item");
    FListState = lsBrowse;
    if (FRecordState != rsList) {
        if (FHolds == 0) ReleaseTableLock();
        return;
    }
    TCBTable& t = T();
    // The current row and every further row of the list are leftovers of a longer list.
    // Their record numbers are collected first: giving a row ID -1 moves it in the index.
    std::vector<int32_t> leftovers;
    std::set<int32_t> seen;
    bool metAgain = false;
    for (bool on = true; on; on = t.SeekNext(FSeek)) {
        const int32_t rec = t.GetRecordNumber();
        if (!seen.insert(rec).second) {
            metAgain = true;
            break;
        }
        leftovers.push_back(rec);
    }
    if (metAgain) {
        // The index still files a row under the list that no longer holds the list's ID (a
        // writer was killed between the two), and the next seek from that row lands on it
        // again. The rest of the list are the later rows that hold its ID.
        const int32_t last = *std::max_element(leftovers.begin(), leftovers.end());
        for (int32_t rec = last + 1; rec <= t.GetRecordCount(); ++rec) {
            t.GoToRecord(rec);
            if (!t.RecordDeleted() && t.GetIntegerField("ID") == FID) leftovers.push_back(rec);
        }
    }
    for (int32_t rec : leftovers) {
        t.GoToRecord(rec);
        if (t.RecordDeleted()) continue;
        DeleteRecord(FID);
        t.GoToRecord(rec);
        if (!t.LockRecord()) throw EDBListItemsError("Row of " + t.FullName() + " is locked by another user.");
        TTableUnlock unlock(t);
        t.SetIntegerField(-1, "ID");
        t.DeleteRecord();
    }
}

void TSavedList::ReleaseTableLock() {
    if (!FTableLocked) return;
    FTableLocked = false;
    // Writes the rows appended under the lock and commits their keys; a refused write raises.
    T().Unlock();
}

TSavedListHold::TSavedListHold(TSavedList& List) : FList(List), FUncaught(std::uncaught_exceptions()) {
    ++FList.FHolds;
}

TSavedListHold::~TSavedListHold() noexcept(false) {
    assert(FList.FHolds > 0);
    if (--FList.FHolds > 0 || FList.FListState != lsBrowse) return;
    if (std::uncaught_exceptions() > FUncaught) {
        try {
            FList.ReleaseTableLock();
        } catch (...) {}
        return;
    }
    FList.ReleaseTableLock();
}

void TSavedList::EmptyList(int32_t ID) {
    BeginList(ID);
    EndList();
}

bool TSavedList::ReadOn(bool Found) {
    TCBTable& t = T();
    while (Found) {
        if (!FRead.insert(t.GetRecordNumber()).second) {
            // Back at a row already met: an index entry a killed writer left for a row that
            // no longer holds the list's ID sends the next seek back to the list's start.
            // The rest of the list are the later rows that hold its ID.
            for (int32_t rec = *FRead.rbegin() + 1; rec <= t.GetRecordCount(); ++rec) {
                t.GoToRecord(rec);
                if (!t.RecordDeleted() && t.GetIntegerField("ID") == FID) {
                    FRead.insert(rec);
                    return true;
                }
            }
            return false;
        }
        if (!t.RecordDeleted() && t.GetIntegerField("ID") == FID) return true;
        Found = t.SeekNext(FSeek);
    }
    return false;
}

bool TSavedList::SeekList(int32_t ID) {
    FID = ID;
    FSeek = ListSeek(ID);
    FRead.clear();
    FListEnded = !ReadOn(T().Seek(FSeek, "IDTAG"));
    return !FListEnded;
}

void TSavedList::NextItem() { FListEnded = !ReadOn(T().SeekNext(FSeek)); }
