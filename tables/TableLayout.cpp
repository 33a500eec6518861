/*
 * Compares layout names, folding only ASCII letters, and finds a field by name that way.
 */
#include "tables/TableLayout.h"

bool SameLayoutName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        // Subtracting 32 maps 'a'..'z' onto 'A'..'Z'; every other byte, non-ASCII included,
        // compares unchanged.
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

const TSchemaField* FindSchemaField(std::span<const TSchemaField> Fields, std::string_view Name) {
    for (const auto& field : Fields)
        if (SameLayoutName(field.Name, Name)) return &field;
    return nullptr;
}
