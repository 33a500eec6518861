/*
 * Holds objects through unique_ptr, so deleting an entry or clearing the list frees it, while
 * Remove moves the entry out to the caller. Copying is deleted, so each object has exactly one
 * owning list. Pointers returned by Add and Insert stay valid while their entry stays in the list.
 * Every indexed call checks the index first and throws std::out_of_range when it is outside the
 * list.
 */
#pragma once
// An owning list of objects: entries are freed when deleted or when the list is cleared;
// Remove hands an entry back to the caller instead.
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

template <class T>
class TkvyContainer {
public:
    TkvyContainer() = default;
    virtual ~TkvyContainer() = default;
    TkvyContainer(const TkvyContainer&) = delete;
    TkvyContainer& operator=(const TkvyContainer&) = delete;

    void Clear() { FItems.clear(); }
    int GetCount() const { return static_cast<int>(FItems.size()); }
    T* Add(std::unique_ptr<T> Obj) {
        FItems.push_back(std::move(Obj));
        return FItems.back().get();
    }
    // Index may equal the count, which appends. For three entries, Insert(3, x) puts x last.
    T* Insert(int Index, std::unique_ptr<T> Obj) {
        CheckIndex(Index, true);
        return FItems.insert(FItems.begin() + Index, std::move(Obj))->get();
    }
    // Both indexes must name existing entries. With three entries, Move(0, 2) takes the first
    // entry out and inserts it after the other two, making it last.
    void Move(int CurIndex, int NewIndex) {
        CheckIndex(CurIndex, false);
        CheckIndex(NewIndex, false);
        auto item = std::move(FItems[CurIndex]);
        FItems.erase(FItems.begin() + CurIndex);
        FItems.insert(FItems.begin() + NewIndex, std::move(item));
    }
    void Delete(int Index) {
        CheckIndex(Index, false);
        FItems.erase(FItems.begin() + Index);
    }
    // The entry leaves the list but is not freed; the returned pointer now owns it.
    std::unique_ptr<T> Remove(int Index) {
        CheckIndex(Index, false);
        auto item = std::move(FItems[Index]);
        FItems.erase(FItems.begin() + Index);
        return item;
    }

protected:
    void CheckIndex(int Index, bool AllowEnd) const {
        // AllowEnd adds one past the last entry as a valid position, which only Insert uses.
        int limit = GetCount() + (AllowEnd ? 1 : 0);
        if (Index < 0 || Index >= limit) throw std::out_of_range("List index out of bounds");
    }
    std::vector<std::unique_ptr<T>> FItems;
};
