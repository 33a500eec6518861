#pragma once
// The engine's handles behind the table layer's classes: private to tables/ (and to the
// benchmarks and the fuzzer that measure the engine itself). Everything else reaches the
// tables through Cbdb.h and CbCursor.h, whose declarations name no engine type.
#include <string>
#include <unordered_map>

#include "engine/CodeBase.h"
#include "tables/CbCursor.h"
#include "tables/Cbdb.h"

// One engine instance, with its settings; the tables registered with the database open on it.
struct TCBDatabase::TEngine {
    CODE4* Code = nullptr;

    static CODE4* Of(const TCBDatabase& DB) { return DB.FEngine->Code; }
};

// The engine's handles of one table: null while it is closed.
struct TCBTable::TEngine {
    explicit TEngine(TCBTable& Owner) : Table(Owner) {}

    TCBTable& Table;
    DATA4* Data = nullptr;
    // Field handles found by name since the table was opened: a row's columns are read and
    // written by name many times, and the engine's handles live as long as its table.
    std::unordered_map<std::string, FIELD4*> FieldHandles;
    EXPR4* Filter = nullptr;

    // The field of that name; ECBDBError naming it and the table when there is none.
    FIELD4* FieldOrRaise(const std::string& sField);
    // Field n (1-based) of an open table, named Name in the error when there is none.
    FIELD4* FieldAtOrRaise(int n, const std::string& Name);
    // Frees the filter and ends the engine table with End (close or remove); the table's
    // field and tag handles go with it. The engine's answer.
    int EndTable(int (*End)(DATA4*));

    static DATA4* Of(const TCBTable& Table) { return Table.FEngine->Data; }
};

// A cursor column's handle is the engine's field handle, opaque outside the layer.
inline FIELD4* EngineField(TCBFieldHandle* F) { return reinterpret_cast<FIELD4*>(F); }
inline TCBFieldHandle* ColumnHandle(FIELD4* F) { return reinterpret_cast<TCBFieldHandle*>(F); }
