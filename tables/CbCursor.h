#pragma once
// A read cursor over one open table, for code that reads many rows and few fields of each:
// a report's scan, a copy into another store. Columns are looked up by name once; each value
// is then read typed from the current row with no name lookup, no allocation for plain
// texts, and text converted from the table's code page here, once, as the layer does for
// every text it hands out.
//
// The cursor moves the table it was made on (TCBTable's own navigation, so damage notes and
// index repairs stay the table's); whatever else moves that table moves the cursor too.
#include <cstdint>
#include <string>
#include <string_view>

class TCBTable;
// The engine's handle of a field, opaque outside the table layer.
struct TCBFieldHandle;

// Stored bytes of a text field (a copy kept by the caller, read through a column earlier) as the
// layer hands out its text: trimmed, in UTF-8. A view of the bytes themselves when they are
// plain ASCII, else of their converted form in Scratch (valid until Scratch changes).
std::string_view TableText(std::string_view Bytes, std::string& Scratch);

// One column of the current row. Default-made (or from FindColumn for a missing field) it is
// not Valid and must not be read.
class TCBColumn {
public:
    TCBColumn() = default;
    bool Valid() const { return F != nullptr; }
    // The dBASE type code (C N F D L M B G), the width and decimals.
    char Type() const { return FType; }
    int Width() const { return FWidth; }
    int Decimals() const { return FDecimals; }

    // The stored bytes, as wide as the field, in the table's code page.
    std::string_view Bytes() const;
    // The stored bytes without the blanks and control characters around them.
    std::string_view TrimmedBytes() const;
    // The text trimmed, in UTF-8, into Out (kept by the caller, so a scan reuses it).
    void Text(std::string& Out) const;
    std::string Text() const {
        std::string s;
        Text(s);
        return s;
    }
    // A number as the engine reads it (a date as its day number, a flag as 0 or 1).
    double Number() const;
    int32_t Integer() const;
    // True for T, t, Y or y.
    bool Flag() const;
    // A date field's CCYYMMDD as a number; 0 for blanks or anything that is not a date.
    int32_t DateValue() const;

private:
    friend class TCBCursor;
    TCBFieldHandle* F = nullptr;
    char FType = 'C';
    int FWidth = 0;
    int FDecimals = 0;
};

class TCBCursor {
public:
    // The table must be open and stay open while the cursor and its columns are used.
    explicit TCBCursor(TCBTable& Table);
    TCBTable& Table() const { return FTable; }

    // ECBDBError "Field "<name>" not found in <table>." for a field the table lacks.
    TCBColumn Column(const std::string& Name) const;
    // Not Valid when the table has no such field.
    TCBColumn FindColumn(const std::string& Name) const;

    // Record order (empty tag) or a tag's; ECBDBError for an unknown tag.
    void SetOrder(const std::string& Tag);
    void First();
    void Next();
    bool Eof() const;
    bool Deleted() const;
    int32_t RecordCount() const;
    // The current row's number, and a move to a row by its number (1 to RecordCount).
    int32_t RecNo() const;
    void Go(int32_t RecNo);
    // The first row whose key on Tag equals Key (an empty Tag keeps the order), then the
    // next with the same key; true on an exact match.
    bool Seek(const std::string& Key, const std::string& Tag);
    bool SeekNext(const std::string& Key);

private:
    TCBTable& FTable;
};
