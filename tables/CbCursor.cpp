/*
 * Reads typed values of the current row through field handles found once by name; plain ASCII text
 * leaves as a view of the record's bytes, other text is converted from cp1252, and moves and seeks
 * pass straight to the table.
 */
#include "tables/CbCursor.h"

#include "foundation/GenRoutines.h"
#include "platform/CodePage.h"
#include "tables/CbdbEngine.h"

std::string_view TCBColumn::Bytes() const {
    return std::string_view(f4bytes(EngineField(F)), static_cast<size_t>(FWidth));
}

namespace {

// Drops every byte up to the blank (0x20) from both ends, so tabs, line ends and NULs go too; a
// field of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view Bytes) {
    const char* p = Bytes.data();
    size_t n = Bytes.size();
    while (n > 0 && static_cast<unsigned char>(p[n - 1]) <= ' ') --n;
    while (n > 0 && static_cast<unsigned char>(*p) <= ' ') {
        ++p;
        --n;
    }
    return std::string_view(p, n);
}

// Bytes below 0x80 read the same in cp1252 and UTF-8, so such text needs no conversion.
bool PlainAscii(std::string_view Bytes) {
    for (unsigned char ch : Bytes)
        if (ch >= 0x80) return false;
    return true;
}

}  // namespace

std::string_view TCBColumn::TrimmedBytes() const { return Trimmed(Bytes()); }

std::string_view TableText(std::string_view Bytes, std::string& Scratch) {
    const std::string_view b = Trimmed(Bytes);
    if (PlainAscii(b)) return b;
    // Trimmed again: a converted character may itself be a blank (no-break space).
    Scratch = Trim(Cp1252ToUtf8(b));
    return Scratch;
}

void TCBColumn::Text(std::string& Out) const {
    // Converted, the text is in Out already; plain, it is a view of the record's bytes.
    const std::string_view text = TableText(Bytes(), Out);
    if (text.data() != Out.data()) Out.assign(text.data(), text.size());
}

double TCBColumn::Number() const { return f4double(EngineField(F)); }

int32_t TCBColumn::Integer() const { return f4int(EngineField(F)); }

// Any positive answer of the engine counts as true; zero or an error counts as false.
bool TCBColumn::Flag() const { return f4true(EngineField(F)) > 0; }

// A field narrower than 8 cannot hold CCYYMMDD, so it reads 0 without touching its bytes.
int32_t TCBColumn::DateValue() const { return FWidth < 8 ? 0 : StoredDateDigits(f4bytes(EngineField(F))); }

TCBCursor::TCBCursor(TCBTable& Table) : FTable(Table) {
    // Fails at once, so every later call may take the table as open.
    if (!Table.Active()) RaiseTableNotOpen(Table, "TCBCursor");
}

TCBColumn TCBCursor::FindColumn(const std::string& Name) const {
    TCBColumn c;
    // The name is looked up in the table's code page; a missing field leaves c as made, hence not
    // Valid.
    FIELD4* f = d4field(TCBTable::TEngine::Of(FTable), Utf8ToCp1252(Name).c_str());
    if (!f) {
        FTable.Owner()->GetErrorCode();  // reading it clears the engine's note of the miss
        return c;
    }
    c.F = ColumnHandle(f);
    c.FType = static_cast<char>(f4type(f));
    c.FWidth = static_cast<int>(f4len(f));
    c.FDecimals = f4decimals(f);
    return c;
}

TCBColumn TCBCursor::Column(const std::string& Name) const {
    TCBColumn c = FindColumn(Name);
    if (!c.Valid()) throw ECBDBError("Field \"" + Name + "\" not found in " + FTable.FName + ".");
    return c;
}

void TCBCursor::SetOrder(const std::string& Tag) { FTable.SetSortOrder(Tag); }
void TCBCursor::First() { FTable.First(); }
void TCBCursor::Next() { FTable.Next(); }
bool TCBCursor::Eof() const { return FTable.Eof(); }
bool TCBCursor::Deleted() const { return FTable.RecordDeleted(); }
int32_t TCBCursor::RecordCount() const { return FTable.GetRecordCount(); }
int32_t TCBCursor::RecNo() const { return FTable.GetRecordNumber(); }
void TCBCursor::Go(int32_t RecNo) { FTable.GoToRecord(RecNo); }
bool TCBCursor::Seek(const std::string& Key, const std::string& Tag) { return FTable.Seek(Key, Tag); }
bool TCBCursor::SeekNext(const std::string& Key) { return FTable.SeekNext(Key); }
