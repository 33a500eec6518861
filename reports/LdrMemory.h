#pragma once
// Memory advice for the large arrays of a report run. A report over a few hundred thousand
// quotes keeps tens of megabytes of values and row texts, written once and read a few times;
// taking that memory a 4 KB page at a time costs a page fault per page, which on a virtual
// machine weighs more than the writing itself. Arrays of several megabytes are offered to the
// kernel for transparent huge pages (one fault per 2 MB) where it takes them on advice.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ldr {

// The whole 2 MB stretches inside [Data, Data + Bytes) as huge-page candidates; nothing
// where the kernel takes no such advice.
void AdviseLargeArray(const void* Data, size_t Bytes);

template <class T>
void AdviseLargeArray(const std::vector<T>& V) {
    AdviseLargeArray(V.data(), V.capacity() * sizeof(T));
}

// A block of a store that grows by blocks and never moves them. A large block starts on a
// 2 MB boundary and spans whole 2 MB stretches, all of them advised.
struct TBlockFree {
    void operator()(char* P) const { std::free(P); }
};
using TStoreBlock = std::unique_ptr<char[], TBlockFree>;
TStoreBlock NewStoreBlock(size_t Bytes, bool Large);

}  // namespace ldr
