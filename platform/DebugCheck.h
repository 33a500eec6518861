#pragma once
// Checks of what our own code keeps true in memory (a block's entries in order after an
// insert, a lock level that never goes below zero, a count that matches the rows behind it),
// made in debug builds on the paths that rely on it. A failed check names the condition and
// where it was checked, then aborts, so the sanitizer run stops at the fault and not at
// whatever it damages later.
//
// Never check data read from a file with these: another program may have written it, and a
// damaged file is an error the caller answers with a result code. Keep each check cheap
// (constant, or one block on the path that touches the block): debug builds run every test.
//
// Under NDEBUG a check compiles to nothing; its condition is still parsed (never run), so
// names used only by checks stay "used" and a release build needs no #ifdef around them.
#include <cstdio>
#include <cstdlib>

namespace tess::debug {

[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line, const char* function) {
    std::fprintf(stderr, "%s:%d: %s: invariant failed: %s\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tess::debug

#ifdef NDEBUG
#define TESS_DEBUG_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#else
#define TESS_DEBUG_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::tess::debug::checkFailed(#condition, __FILE__, __LINE__, __func__))
#endif
