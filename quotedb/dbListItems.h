#pragma once
// Lists of rows kept in one table under a shared list id ("ID"), each row with a key of its
// own ("KEY"). Saving a list reuses its rows in place, appends rows when the list grew and
// marks the leftovers of a shorter list deleted (with ID -1), so row keys survive saves.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "platform/Exceptions.h"
#include "tables/Cbdb.h"

class EDBListItemsError : public Exception {
public:
    using Exception::Exception;
};

enum TListState { lsBrowse = 0, lsList = 1, lsItem = 2 };
enum TRecordState { rsList = 0, rsDeleted = 1, rsInsert = 2 };

// Called for each leftover row (the table positioned on it) before it is removed.
using TDeleteRecordEvent = std::function<void(TCBTable& Table, int32_t ListID)>;

class TSavedList : public TCBDataLayer {
public:
    TSavedList(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName);

    virtual void DeleteRecord(int32_t ListID);
    virtual void BeginList(int32_t ID);
    virtual void BeginItem();
    void EndItem();
    void EndList();
    // Writes an empty list: every row of the list is removed.
    void EmptyList(int32_t ID);

    bool SeekList(int32_t ID);
    void NextItem();
    bool EndOfList() const { return FListEnded; }

    TCBTable& T() const { return *Table(); }
    TListState ListState() const { return FListState; }
    TRecordState RecordState() const { return FRecordState; }

    // Called with the table and the list id for each leftover row before it is removed.
    void SetOnDeleteRecord(TDeleteRecordEvent Value) { FOnDeleteRecord = std::move(Value); }

private:
    TDeleteRecordEvent FOnDeleteRecord;

protected:
    int32_t FID = 0;
    std::string FSeek;
    TListState FListState = lsBrowse;
    TRecordState FRecordState = rsList;
    bool FListEnded = true;

private:
    // Moves from the row a seek Found (if any) to the first live row of the list not yet
    // read since SeekList; false at the end of the list.
    bool ReadOn(bool Found);
    // Lets go of the table lock that appending rows took, writing the rows.
    void ReleaseTableLock();
    std::set<int32_t> FRead;    // record numbers met since SeekList
    bool FTableLocked = false;  // rows were appended under the table lock, still held
    int FHolds = 0;             // TSavedListHold objects alive on this list
    friend class TSavedListHold;
};

// Keeps the table lock that a list's appends take past the list's end, until the hold goes,
// so several short lists saved one after another into one table (the children of each
// driver, say) append under one lock and commit their keys once. Without appends it takes
// no lock.
class TSavedListHold {
public:
    explicit TSavedListHold(TSavedList& List);
    ~TSavedListHold() noexcept(false);
    TSavedListHold(const TSavedListHold&) = delete;
    TSavedListHold& operator=(const TSavedListHold&) = delete;

private:
    TSavedList& FList;
    int FUncaught;
};

// A saved list whose rows are numbered 0, 1, 2 ... in the column "NUM".
class TOrderedSavedList : public TSavedList {
public:
    using TSavedList::TSavedList;
    void BeginList(int32_t ID) override;
    void BeginItem() override;

protected:
    int32_t FPosition = 0;
};

// Writes one list: BeginList, then for each item BeginItem / Write / EndItem, then EndList.
// EndItem and EndList run also when writing an item fails; the first error passes on.
template <class Items, class Write>
void WriteSavedList(TSavedList& List, int32_t ID, const Items& Source, Write&& WriteItem) {
    List.BeginList(ID);
    try {
        for (auto* item : Source) {
            List.BeginItem();
            try {
                WriteItem(List.T(), *item);
            } catch (...) {
                List.EndItem();
                throw;
            }
            List.EndItem();
        }
    } catch (...) {
        try {
            List.EndList();
        } catch (...) {}
        throw;
    }
    List.EndList();
}
