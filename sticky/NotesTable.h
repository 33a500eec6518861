#pragma once
// The layout of the agency's notes table "Notes.dbf". The store opens the table and never
// creates it (it comes with the agency's tables); this is the layout the store relies on,
// its column map is checked against it, and the tests make their tables from it.
#include "tables/TableLayout.h"

inline constexpr TSchemaField kNotesFields[] = {
    SchemaBuild::N("Key", 10),        SchemaBuild::N("OwnerID", 10),     SchemaBuild::N("LinkID", 10),
    SchemaBuild::C("LinkDesc", 60),   SchemaBuild::N("Modified", 18, 8),  // a date-time value
    SchemaBuild::C("ModifiedBy", 30), SchemaBuild::N("Color", 10),       SchemaBuild::L("AutoShow"),
    SchemaBuild::M("Notes"),
};
inline constexpr TSchemaTag kNotesTags[] = {
    SchemaBuild::Tag("KeyTag", "Key"),
    SchemaBuild::Tag("OwnerIDTag", "OwnerID"),
    SchemaBuild::Tag("LinkIDTag", "LinkID"),
};
inline constexpr TTableLayout kNotesTable{"Notes.dbf", kNotesFields, kNotesTags};
