#pragma once
// A table's layout as code states it: its fields (name, dBASE type, width, decimals, whether
// older tables may lack it) and its index tags. Tables are created from a layout, and column
// maps (ColumnMap.h) take each column's type and optional flag from one.
#include <cstdint>
#include <span>
#include <string_view>

struct TSchemaField {
    const char* Name;  // at most 10 characters
    char Type;         // 'C' character, 'N' numeric, 'D' date, 'L' logical, 'M' memo
    uint16_t Width;
    uint8_t Decimals;
    bool Optional;
};

struct TSchemaTag {
    const char* Name;        // at most 10 characters
    const char* Expression;  // dBASE key expression
    const char* Filter;      // empty: none
    bool Unique;
    bool Descending;
};

// Builders of layouts: character, numeric, date, logical and memo fields, an optional field
// (Opt), and an ascending, non-unique tag without filter.
namespace SchemaBuild {
constexpr TSchemaField C(const char* Name, uint16_t Width) { return {Name, 'C', Width, 0, false}; }
constexpr TSchemaField N(const char* Name, uint16_t Width, uint8_t Dec = 0) { return {Name, 'N', Width, Dec, false}; }
constexpr TSchemaField D(const char* Name) { return {Name, 'D', 8, 0, false}; }
constexpr TSchemaField L(const char* Name) { return {Name, 'L', 1, 0, false}; }
constexpr TSchemaField M(const char* Name) { return {Name, 'M', 10, 0, false}; }
constexpr TSchemaField Opt(TSchemaField Field) {
    Field.Optional = true;
    return Field;
}
constexpr TSchemaTag Tag(const char* Name, const char* Expression) { return {Name, Expression, "", false, false}; }
}  // namespace SchemaBuild

// One table's file name, fields and tags.
struct TTableLayout {
    const char* FileName;
    std::span<const TSchemaField> Fields;
    std::span<const TSchemaTag> Tags;
};

// Whether two table or field names are the same, ignoring the case of ASCII letters (as the
// files' own names and dBASE field names compare).
bool SameLayoutName(std::string_view A, std::string_view B);
// The field among Fields with that name, ignoring case; nullptr when none.
const TSchemaField* FindSchemaField(std::span<const TSchemaField> Fields, std::string_view Name);
