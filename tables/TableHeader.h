#pragma once
// A table's columns as its file header describes them, read without opening the table: no
// index, memo file or lock is touched. For callers that need the columns of many tables
// and the rows of only a few (the report writer's definitions name every quote table).
#include <string>
#include <vector>

#include "tables/Cbdb.h"

// The fields of the table file FileName (resolved ignoring case, as TCBTable opens it), each
// as TCBTable::FieldList gives it once open (name, type, length, decimals, 1-based place; no
// engine handle). ECBDBError naming the file when it cannot be opened or its header is not a
// table's.
std::vector<TFieldInfo> ReadTableFieldList(const std::string& FileName);
