#pragma once
// The layout of one table's record, shared by the table code (Dbf), the expression
// language (Expr) and the index (Mdx).
//
// A record is the raw bytes of one row as stored in the .dbf: byte 0 is the deletion
// flag (' ' live, '*' deleted), the fields follow in declaration order. Offsets here
// count from the start of the record, so the first field has offset 1.
//
// Field types: 'C' character, 'N' numeric, 'F' float, 'D' date (CCYYMMDD), 'L' logical,
// 'M' memo, 'B' binary and 'G' general (the last three hold a memo block number).
// Names are stored upper-case as in the file (at most 10 characters); lookups ignore case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct FieldDesc {
    std::string name;          // as stored in the header, at most 10 bytes
    char type = 'C';           // C N F D L M B G
    std::uint32_t offset = 0;  // from the start of the record (deletion flag is byte 0)
    std::uint32_t length = 0;
    std::uint32_t decimals = 0;

    bool isMemo() const { return type == 'M' || type == 'B' || type == 'G'; }
};

// ASCII-only case folding: table bytes are Windows-1252 and no locale is ever consulted.
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

class RecordLayout {
public:
    RecordLayout() = default;

    // Appends a field after the last one, computing its offset. Returns its index.
    std::size_t addField(std::string name, char type, std::uint32_t length, std::uint32_t decimals = 0) {
        FieldDesc f;
        f.name = std::move(name);
        f.type = type;
        f.offset = recordLength_;
        f.length = length;
        f.decimals = decimals;
        recordLength_ += length;
        fields_.push_back(std::move(f));
        return fields_.size() - 1;
    }

    // Adds a field with an explicit offset (as read from a file header). The record
    // length is at least the end of every field; setRecordLength may widen it.
    std::size_t addFieldAt(FieldDesc f) {
        if (f.offset + f.length > recordLength_) recordLength_ = f.offset + f.length;
        fields_.push_back(std::move(f));
        return fields_.size() - 1;
    }

    void setRecordLength(std::uint32_t len) { recordLength_ = len; }

    // Total record length including the deletion-flag byte.
    std::uint32_t recordLength() const { return recordLength_; }
    std::size_t fieldCount() const { return fields_.size(); }
    const FieldDesc& field(std::size_t i) const { return fields_[i]; }
    const std::vector<FieldDesc>& fields() const { return fields_; }

    // Index of the field named `name` ignoring ASCII case (trailing blanks ignored), or -1.
    int find(std::string_view name) const {
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (equalsIgnoreCase(fields_[i].name, name)) return static_cast<int>(i);
        return -1;
    }

    bool hasMemo() const {
        for (const auto& f : fields_)
            if (f.isMemo()) return true;
        return false;
    }

private:
    std::vector<FieldDesc> fields_;
    std::uint32_t recordLength_ = 1;  // the deletion flag
};

}  // namespace engine
