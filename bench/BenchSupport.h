#pragma once
// Small pieces the benchmarks share: wall time since a point, and a bulk load of table rows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "tables/Cbdb.h"

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Appends Count rows to Folder/Name under one table lock, as a bulk load does; Row fills row i.
inline void Fill(TCBDatabase& DB, const std::string& Folder, const std::string& Name, int Count,
                 const std::function<void(TCBTable&, int)>& Row) {
    int32_t alias = 0;
    TCBTable* t = DB.AddTable(Name, Folder, true, alias);
    if (!t->LockAllForAdding()) throw std::runtime_error("lock failed on " + Name);
    for (int i = 0; i < Count; ++i) {
        if (!t->AppendRecord()) throw std::runtime_error("append failed on " + Name);
        Row(*t, i);
    }
    t->Flush();
    t->Unlock();
    DB.RemoveTable(alias);
}
