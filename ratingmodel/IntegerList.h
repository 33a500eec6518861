#pragma once
// A plain list of integers. Every index outside the list raises EListError.
#include <cstdint>
#include <vector>

class TIntegerList {
public:
    int Add(int32_t Value);                 // appends, gives the new index
    void Insert(int Index, int32_t Value);  // Index may equal Count
    // Removes the first occurrence; gives its former index, -1 when absent.
    int Remove(int32_t Value);
    int IndexOf(int32_t Value) const;
    int32_t First() const;
    int32_t Last() const;
    int32_t GetInteger(int Index) const;
    void SetInteger(int Index, int32_t Value);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    void CheckIndex(int Index, int Limit) const;
    std::vector<int32_t> FItems;
};
