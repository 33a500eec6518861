#pragma once
// Ordered containers shared by every module: a list of untyped item pointers kept in
// the order of a compare function (TSortedList), and a list of keyed records kept in
// key order (TKeyItemsList over TKeyItem descendants).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"

// Compares two items: negative when Item1 sorts before Item2, 0 when equal, positive after.
// The suite's compare functions answer exactly -1, 0 or 1.
using TCompareFunction = int32_t (*)(const void* Item1, const void* Item2);

class ESortedListError : public Exception {
public:
    using Exception::Exception;
};

// Raises ESortedListError with the fixed message of the code:
// 0 no compare function, 1 index out of bounds, 2 equal item already present.
[[noreturn]] void RaiseSortedListError(int Code);

// A growable list of untyped pointers. It owns nothing; an index outside 0..Count-1
// raises EListError ("List index out of bounds (%d)").
class TList {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    virtual ~TList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int Index) const;
    void SetItem(int Index, void* Item);
    int Add(void* Item);                 // appends, returns the new index
    void Insert(int Index, void* Item);  // Index may equal Count
    void Delete(int Index);
    int IndexOf(const void* Item) const;  // identity; -1 when absent
    int Remove(const void* Item);         // deletes the first occurrence, returns its index or -1
    void Clear();
    void Pack();  // drops every nil entry

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    void CheckIndex(int Index) const;
    std::vector<void*> FItems;
};

// A list kept in the order of its compare function. It does not own its items:
// destroying or clearing it frees nothing. Lists of up to 127 items are searched
// linearly, longer ones by binary search.
class TSortedList : public TList {
public:
    explicit TSortedList(TCompareFunction CompareFunc = nullptr);
    ~TSortedList() override;

    int Current() const { return FCurrent; }
    void SetCurrent(int Value) { FCurrent = Value; }
    bool AllowDuplicates() const { return FAllowDuplicates; }
    void SetAllowDuplicates(bool Value) { FAllowDuplicates = Value; }
    TCompareFunction CompareFunction() const { return FCompare; }
    void SetCompareFunction(TCompareFunction Func) { FCompare = Func; }

    // True when an item equal to the probe exists; Current becomes its index.
    // Not found leaves Current as it was.
    bool FindKey(const void* oToFind);
    // The item at Current; EListError when Current is -1 or past the end.
    void* GetCurrent() const;
    // Inserts after the last item that does not sort after it; Current becomes the index
    // of the item directly before the new one (-1 at the front). An equal item while
    // duplicates are not allowed raises code 2 and leaves the list unchanged.
    virtual void InsertItem(void* oToInsert);
    // InsertItem, then Current.
    int Add(void* Item);
    // InsertItem for every item of another list, first to last.
    void InsertItems(const TList& oList);

protected:
    // Index of the last item that does not sort after the probe (-1 when all sort after);
    // Found when that item compares equal.
    int PositionOf(const void* oItem, bool& Found) const;

    int FCurrent = -1;
    TCompareFunction FCompare = nullptr;
    bool FAllowDuplicates = false;
};

// A keyed record. KeyData is an extra reference the item does not own.
class TKeyItem {
public:
    TKeyItem() = default;
    explicit TKeyItem(int32_t AKey) : FKey(AKey) {}
    TKeyItem(const TKeyItem&) = default;
    TKeyItem& operator=(const TKeyItem&) = default;
    virtual ~TKeyItem() = default;

    int32_t Key() const { return FKey; }
    void SetKey(int32_t Value) { FKey = Value; }
    void* KeyData() const { return FKeyData; }
    void SetKeyData(void* Value) { FKeyData = Value; }

protected:
    int32_t FKey = 0;
    void* FKeyData = nullptr;
};

// Makes a default item of some TKeyItem descendant, for lists that create their own
// items: TKeyItemClass c = &CreateKeyItem<TMyItem>;
using TKeyItemClass = std::unique_ptr<TKeyItem> (*)();
template <class T>
std::unique_ptr<TKeyItem> CreateKeyItem() {
    return std::make_unique<T>();
}

// Compares the Key of two TKeyItems: -1, 0 or 1.
int32_t CompareKeyItems(const void* Item1, const void* Item2);

// Keyed records in strictly ascending key order, no two with one key.
//
// Ownership is switchable at run time: while ResponsibleForMemory is true (the default)
// the list owns every item it holds and deletes it when the item is removed, when the
// list is cleared and when the list is destroyed; while false it only references them.
// The items are therefore held as raw pointers and deleted here. Hand an item over with
//     list.Add(std::move(p));
// (the unique_ptr overload): an item refused by Add (its key already present) is then still
// the caller's and is freed with the pointer.
class TKeyItemsList {
public:
    TKeyItemsList();
    TKeyItemsList(const TKeyItemsList&) = delete;
    TKeyItemsList& operator=(const TKeyItemsList&) = delete;
    virtual ~TKeyItemsList();

    bool DefaultItemKeys() const { return FDefaultItemKeys; }
    void SetDefaultItemKeys(bool Value) { FDefaultItemKeys = Value; }
    bool ResponsibleForMemory() const { return FResponsibleForMemory; }
    void SetResponsibleForMemory(bool Value) { FResponsibleForMemory = Value; }

    // Inserts in key order. A key of 0 with DefaultItemKeys set first becomes
    // GetNextAvailableKey(). A key already present raises ESortedListError code 2;
    // the item is then neither added nor freed.
    virtual void Add(TKeyItem* oItem);
    // For a list responsible for its items: the list takes the item once it is added.
    template <class T>
    void Add(std::unique_ptr<T>&& oItem) {
        Add(static_cast<TKeyItem*>(oItem.get()));
        oItem.release();
    }
    // Deletes the item with the key (freeing it when responsible); an absent key does nothing.
    virtual void Remove(int32_t Key);

    // True and the index in nPos when an item has the key; false and nPos = -1 otherwise.
    bool FindKey(int32_t Key, int& nPos) const;
    TKeyItem* GetByKey(int32_t Key) const;  // nullptr when absent
    TKeyItem* ItemsByKey(int32_t Key) const { return GetByKey(Key); }
    TKeyItem* GetByIndex(int Index) const;     // EListError when out of range
    int IndexOf(const TKeyItem* oItem) const;  // identity, -1 when absent
    // The smallest positive key not in use (gaps are filled first).
    int32_t GetNextAvailableKey() const;
    void Clear();
    int Count() const;

protected:
    bool FDefaultItemKeys = false;
    bool FResponsibleForMemory = true;
    std::unique_ptr<TSortedList> FList;
};
