/*
 * Keeps integers in a vector and bounds-checks each index-based access through CheckIndex, which
 * throws EListError naming the index and the count. Lookups by value search linearly and report
 * absence as -1 instead of throwing.
 */
#include "ratingmodel/IntegerList.h"

#include <algorithm>
#include <string>

#include "platform/Exceptions.h"

void TIntegerList::CheckIndex(int Index, int Limit) const {
    if (Index < 0 || Index >= Limit)
        throw EListError("Integer list index out of bounds (" + std::to_string(Index) + ", count " +
                         std::to_string(Count()) + ")");
}

int TIntegerList::Add(int32_t Value) {
    FItems.push_back(Value);
    return Count() - 1;
}

void TIntegerList::Insert(int Index, int32_t Value) {
    // The limit is Count + 1 so that the position just past the last element is accepted.
    CheckIndex(Index, Count() + 1);
    FItems.insert(FItems.begin() + Index, Value);
}

int TIntegerList::Remove(int32_t Value) {
    const int i = IndexOf(Value);
    if (i >= 0) FItems.erase(FItems.begin() + i);
    return i;
}

int TIntegerList::IndexOf(int32_t Value) const {
    auto it = std::find(FItems.begin(), FItems.end(), Value);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// On an empty list both First and Last raise EListError; Last asks for index -1.
int32_t TIntegerList::First() const { return GetInteger(0); }
int32_t TIntegerList::Last() const { return GetInteger(Count() - 1); }

int32_t TIntegerList::GetInteger(int Index) const {
    CheckIndex(Index, Count());
    return FItems[Index];
}

void TIntegerList::SetInteger(int Index, int32_t Value) {
    CheckIndex(Index, Count());
    FItems[Index] = Value;
}

void TIntegerList::Delete(int Index) {
    CheckIndex(Index, Count());
    FItems.erase(FItems.begin() + Index);
}
