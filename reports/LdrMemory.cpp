#include "reports/LdrMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace ldr {

void AdviseLargeArray(const void* Data, size_t Bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!Data || Bytes < kHuge) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(Data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(kHuge - 1);
    if (to <= from) return;
    // Advice only: a kernel without transparent huge pages refuses it, and the memory is
    // then taken a page at a time as before.
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

TStoreBlock NewStoreBlock(size_t Bytes, bool Large) {
    constexpr size_t kHuge = size_t(2) << 20;
    void* p = nullptr;
    if (Large) {
        const size_t whole = (Bytes + kHuge - 1) / kHuge * kHuge;
        if (::posix_memalign(&p, kHuge, whole) != 0) throw std::bad_alloc();
        AdviseLargeArray(p, whole);
    } else if (!(p = std::malloc(Bytes ? Bytes : 1))) {
        throw std::bad_alloc();
    }
    return TStoreBlock(static_cast<char*>(p));
}

}  // namespace ldr
