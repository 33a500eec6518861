/*
 * Implements a bounds-checked vector of untyped pointers, a sorted list built on it, and a
 * keyed-record list built on that. TSortedList keeps its order only through InsertItem. PositionOf
 * finds the last item that does not sort after a probe, FindKey turns a hit into Current, and
 * InsertItem places the item after that position and leaves Current just before it. TKeyItemsList
 * drives a TSortedList with CompareKeyItems, reads Current after FindKey to learn an index, and
 * deletes items itself while ResponsibleForMemory is set.
 */
#include "foundation/Sortlist.h"

#include <algorithm>
#include <string>

void RaiseSortedListError(int Code) {
    switch (Code) {
        case 0:
            throw ESortedListError("Compare function not assigned for sorted list.");
        case 1:
            throw ESortedListError("Sorted list index is out of bounds.");
        case 2:
            throw ESortedListError("Inserting item that already exists in sorted list.");
        default:
            throw ESortedListError("An unknown sort list error has occurred");
    }
}

// ---------------------------------------------------------------- TList

void TList::CheckIndex(int Index) const {
    // The message includes the offending index, for example "List index out of bounds (5)" for
    // index 5 in a list of 5 items.
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void* TList::Items(int Index) const {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

void TList::SetItem(int Index, void* Item) {
    CheckIndex(Index);
    FItems[static_cast<size_t>(Index)] = Item;
}

int TList::Add(void* Item) {
    FItems.push_back(Item);
    return Count() - 1;
}

void TList::Insert(int Index, void* Item) {
    if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    FItems.insert(FItems.begin() + Index, Item);
}

void TList::Delete(int Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

int TList::IndexOf(const void* Item) const {
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TList::Remove(const void* Item) {
    int i = IndexOf(Item);
    if (i >= 0) Delete(i);
    return i;
}

void TList::Clear() {
    FItems.clear();
    // shrink_to_fit asks the vector to release its storage as well as its items.
    FItems.shrink_to_fit();
}

// Erase-remove: the nil entries are moved out and the list shrinks, while the remaining entries
// keep their relative order.
void TList::Pack() { FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end()); }

// ---------------------------------------------------------------- TSortedList

namespace {
// Lists up to this many items are scanned linearly; from one more on, binary search.
constexpr int kLinearSearchLimit = 127;
}  // namespace

TSortedList::TSortedList(TCompareFunction CompareFunc) : FCompare(CompareFunc) {}

TSortedList::~TSortedList() { FCompare = nullptr; }

int TSortedList::PositionOf(const void* oItem, bool& Found) const {
    // This is checked before anything else, so even an empty list raises code 0 when no compare
    // function is set.
    if (FCompare == nullptr) RaiseSortedListError(0);
    Found = false;
    const int n = Count();
    // Linear scan: p counts the items that sort before the probe and stops at the first that sorts
    // after. With items 10, 20, 30 and probe 25 the compares give 1, 1, -1, so p ends at 1 and
    // Found stays false; probe 5 stops at once with -1.
    if (n <= kLinearSearchLimit) {
        int p = -1;
        for (int i = 0; i < n; ++i) {
            const int32_t c = FCompare(oItem, FItems[static_cast<size_t>(i)]);
            // The first equal item is answered here, while the binary search below lands on the
            // last equal one; the two differ only when equal items are present.
            if (c == 0) {
                Found = true;
                return i;
            }
            if (c < 0) break;
            ++p;
        }
        return p;
    }
    int low = -1;
    int high = n - 1;
    while (low < high) {
        // Rounding middle up keeps it above low, so low = middle always makes progress and the
        // loop ends with low == high. Items up to low do not sort after the probe, and items after
        // high do.
        const int middle = low + (high - low + 1) / 2;
        if (FCompare(oItem, FItems[static_cast<size_t>(middle)]) < 0)
            high = middle - 1;
        else
            low = middle;
    }
    // One extra compare decides Found; a high of -1 means every item sorts after the probe.
    Found = high >= 0 && FCompare(oItem, FItems[static_cast<size_t>(high)]) == 0;
    return high;
}

bool TSortedList::FindKey(const void* oToFind) {
    bool found = false;
    const int p = PositionOf(oToFind, found);
    if (found) FCurrent = p;
    return found;
}

void* TSortedList::GetCurrent() const { return Items(FCurrent); }

void TSortedList::InsertItem(void* oToInsert) {
    bool found = false;
    const int p = PositionOf(oToInsert, found);
    // The error is raised before Insert, so a refused item leaves the list and Current unchanged.
    if (found && !FAllowDuplicates) RaiseSortedListError(2);
    Insert(p + 1, oToInsert);
    // Inserting 25 into 10, 20, 30 puts it at index 2 and leaves Current at 1.
    FCurrent = p;
}

// This answers Current, the index just before the new item, not the new item's own index.
// TList::Add is not virtual, so a call through a TList pointer or reference runs the plain append
// and does not keep the order.
int TSortedList::Add(void* Item) {
    InsertItem(Item);
    return FCurrent;
}

void TSortedList::InsertItems(const TList& oList) {
    // Copy first: inserting a list into itself must not walk a vector that grows.
    const std::vector<void*> items(oList.begin(), oList.end());
    // A refused item raises midway, and the items inserted before it stay in the list.
    for (void* item : items) InsertItem(item);
}

// ---------------------------------------------------------------- TKeyItemsList

int32_t CompareKeyItems(const void* Item1, const void* Item2) {
    const int32_t k1 = static_cast<const TKeyItem*>(Item1)->Key();
    const int32_t k2 = static_cast<const TKeyItem*>(Item2)->Key();
    // Explicit comparisons are used rather than k1 - k2, which could overflow for keys of opposite
    // sign near the int32 limits.
    return k1 < k2 ? -1 : (k1 > k2 ? 1 : 0);
}

// Duplicates stay disallowed (the TSortedList default), which keeps keys unique.
TKeyItemsList::TKeyItemsList() : FList(std::make_unique<TSortedList>(&CompareKeyItems)) {}

TKeyItemsList::~TKeyItemsList() { Clear(); }

void TKeyItemsList::Add(TKeyItem* oItem) {
    // Only key 0 is replaced, and only while DefaultItemKeys is set; otherwise 0 is an ordinary
    // key.
    if (oItem->Key() == 0 && FDefaultItemKeys) oItem->SetKey(GetNextAvailableKey());
    FList->InsertItem(oItem);
}

void TKeyItemsList::Remove(int32_t Key) {
    int pos = -1;
    if (!FindKey(Key, pos)) return;
    auto* item = static_cast<TKeyItem*>(FList->Items(pos));
    FList->Delete(pos);
    FList->Pack();
    // The item is freed only after it has left the list.
    if (FResponsibleForMemory) delete item;
}

bool TKeyItemsList::FindKey(int32_t Key, int& nPos) const {
    // A stack probe carrying only the key is enough, since CompareKeyItems reads nothing else.
    const TKeyItem probe(Key);
    if (FList->FindKey(&probe)) {
        nPos = FList->Current();
        return true;
    }
    nPos = -1;
    return false;
}

TKeyItem* TKeyItemsList::GetByKey(int32_t Key) const {
    int pos = -1;
    return FindKey(Key, pos) ? static_cast<TKeyItem*>(FList->Items(pos)) : nullptr;
}

TKeyItem* TKeyItemsList::GetByIndex(int Index) const { return static_cast<TKeyItem*>(FList->Items(Index)); }

int TKeyItemsList::IndexOf(const TKeyItem* oItem) const { return FList->IndexOf(oItem); }

int32_t TKeyItemsList::GetNextAvailableKey() const {
    int32_t candidate = 1;
    // Keys are walked in ascending order. Keys 1, 2, 4 move the candidate to 3, then 4 > 3 stops
    // the walk, giving 3. Keys of 0 or below neither match nor stop it, and an empty list gives 1.
    for (void* p : *FList) {
        const int32_t key = static_cast<const TKeyItem*>(p)->Key();
        if (candidate < key) break;
        if (candidate == key) ++candidate;
    }
    return candidate;
}

void TKeyItemsList::Clear() {
    if (FResponsibleForMemory) {
        // Items are deleted before the list is emptied; a list that is not responsible for them
        // only forgets them.
        for (void* p : *FList) delete static_cast<TKeyItem*>(p);
    }
    FList->Clear();
}

int TKeyItemsList::Count() const { return FList->Count(); }
