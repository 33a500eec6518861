#pragma once
// The layout of the agency's notes table "Notes.dbf". The store opens the table and never
// creates it (it comes with the agency's tables); this is the layout the store relies on,
// its column map is checked against it, and the tests make their tables from it.
#include "quotedb/Schema.h"

inline constexpr TSchemaField kNotesFields[] = {
    {"Key", 'N', 10, 0, false},
    {"OwnerID", 'N', 10, 0, false},
    {"LinkID", 'N', 10, 0, false},
    {"LinkDesc", 'C', 60, 0, false},
    {"Modified", 'N', 18, 8, false},  // a date-time value
    {"ModifiedBy", 'C', 30, 0, false},
    {"Color", 'N', 10, 0, false},
    {"AutoShow", 'L', 1, 0, false},
    {"Notes", 'M', 10, 0, false},
};
inline constexpr TSchemaTag kNotesTags[] = {
    {"KeyTag", "Key", "", false, false},
    {"OwnerIDTag", "OwnerID", "", false, false},
    {"LinkIDTag", "LinkID", "", false, false},
};
inline constexpr TTableLayout kNotesTable{"Notes.dbf", kNotesFields, kNotesTags};
