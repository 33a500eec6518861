#pragma once
// Column maps: for one kind of record, which member each column of its table holds. One map
// drives both reading a row into a record and writing a record into the current row, so each
// column is named once beside its member. The column's type and whether it is optional come
// from the table's layout (TTableLayout): an optional column is read and written only when the open table
// has it (older tables lack it), and a required one that is missing fails as any field access
// does.
//
// How a member meets its column, by the member's type and the column's:
// - int32_t (or an enumeration): numeric column, the number; logical column, 1 for true and
//   0 for false; character column, the number as decimal text (0 for text that is none).
// - bool: logical column, the flag; numeric column, 1 or 0 (flags kept in numeric columns).
// - double: numeric column, the number; date column, the date (0 for a blank date).
// - std::string: character or memo column, the text, trimmed on reading unless the map keeps
//   it as stored or trims only its end; date column, the date as the table gives it, MM/DD/CCYY
//   ("  /  /    " for a blank date).
//
// A map binds to the layout its owner states for the table: the quote database's catalog
// (SchemaLayout), the rating model's reference tables, the notes table.
//
// A member is named by a pointer to it, by a getter and a setter (member functions or free
// functions taking the record), so records that keep their fields behind accessors map too.
// Whatever is not a plain copy between one column and one member (keys the set writes,
// computed or constant columns, conversions of their own) stays explicit beside the map.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tables/Cbdb.h"
#include "tables/TableLayout.h"

// How a text member takes its column's text on reading.
enum class TTextRead : uint8_t {
    Trimmed,    // blanks at both ends dropped
    TrimRight,  // the padding after the text dropped, leading blanks kept
    AsStored,   // every character kept (memo text with its own indentation and line ends)
};

// One column bound to a layout: its name, its dBASE type, whether tables may lack it and
// how its text is read.
struct TBoundColumn {
    std::string Name;
    char Type = 'C';
    bool Optional = false;
    TTextRead Text = TTextRead::Trimmed;
};

namespace ColumnIO {

// The value of the current row's column, converted to the member's type.
int32_t ReadInt(TCBTable& T, const TBoundColumn& C);
bool ReadBool(TCBTable& T, const TBoundColumn& C);
double ReadDouble(TCBTable& T, const TBoundColumn& C);
std::string ReadText(TCBTable& T, const TBoundColumn& C);

void Write(TCBTable& T, const TBoundColumn& C, int32_t Value);
void Write(TCBTable& T, const TBoundColumn& C, bool Value);
void Write(TCBTable& T, const TBoundColumn& C, double Value);
void Write(TCBTable& T, const TBoundColumn& C, const std::string& Value);

// Whether a member of kind Kind ('I' integer, 'B' flag, 'F' floating or date, 'S' text)
// can be kept in a column of dBASE type Type.
bool Fits(char Kind, char Type);

// The column Column of the layout Table; std::logic_error when the layout lacks it or its
// type cannot hold a member of kind Kind (a map that names a column wrongly fails on its
// first use, not on a user's data).
TBoundColumn Bind(const TTableLayout& Table, const char* Column, char Kind);

template <class V>
constexpr char KindOf() {
    if constexpr (std::is_same_v<V, bool>)
        return 'B';
    else if constexpr (std::is_same_v<V, double>)
        return 'F';
    else if constexpr (std::is_same_v<V, std::string>)
        return 'S';
    else {
        static_assert(std::is_same_v<V, int32_t> || std::is_enum_v<V>, "a column member is int, bool, double or text");
        return 'I';
    }
}

template <class V>
V Read(TCBTable& T, const TBoundColumn& C) {
    if constexpr (std::is_same_v<V, bool>)
        return ReadBool(T, C);
    else if constexpr (std::is_same_v<V, double>)
        return ReadDouble(T, C);
    else if constexpr (std::is_same_v<V, std::string>)
        return ReadText(T, C);
    else if constexpr (std::is_enum_v<V>)
        return static_cast<V>(ReadInt(T, C));
    else
        return ReadInt(T, C);
}

template <class V>
void WriteValue(TCBTable& T, const TBoundColumn& C, const V& Value) {
    if constexpr (std::is_enum_v<V>)
        Write(T, C, static_cast<int32_t>(Value));
    else
        Write(T, C, Value);
}

// How a record's member is reached, from the pointer or functions given.
template <auto Get, auto Set>
struct TAccess;

// A data member: Col<&R::FMember>.
template <class R, class V, V R::*M>
struct TAccess<M, nullptr> {
    using Record = R;
    using Value = V;
    static const V& Get(const R& r) { return r.*M; }
    static void Set(R& r, V v) { r.*M = std::move(v); }
};

// A getter and a setter of the record: Col<&R::Value, &R::SetValue>.
template <class R, class G, class S, G (R::*Getter)() const, void (R::*Setter)(S)>
struct TAccess<Getter, Setter> {
    using Record = R;
    using Value = std::remove_cvref_t<G>;
    static Value Get(const R& r) { return (r.*Getter)(); }
    static void Set(R& r, Value v) { (r.*Setter)(std::move(v)); }
};

// Free functions over the record, for members inside nested objects or arrays.
template <class R, class G, class S, G (*Getter)(const R&), void (*Setter)(R&, S)>
struct TAccess<Getter, Setter> {
    using Record = R;
    using Value = std::remove_cvref_t<G>;
    static Value Get(const R& r) { return Getter(r); }
    static void Set(R& r, Value v) { Setter(r, std::move(v)); }
};

}  // namespace ColumnIO

// One entry of a map before it is bound to a layout.
template <class R>
struct TColumn {
    const char* Name;
    char Kind;
    void (*Read)(TCBTable& T, const TBoundColumn& C, R& Record);
    void (*Write)(TCBTable& T, const TBoundColumn& C, const R& Record);
    TTextRead Text = TTextRead::Trimmed;
};

// The column Name holds the member reached by Get (and Set, for accessors); Text says how a
// text member reads its column.
template <auto Get, auto Set = nullptr>
TColumn<typename ColumnIO::TAccess<Get, Set>::Record> Col(const char* Name, TTextRead Text = TTextRead::Trimmed) {
    using A = ColumnIO::TAccess<Get, Set>;
    using R = typename A::Record;
    using V = typename A::Value;
    return {Name, ColumnIO::KindOf<V>(),
            [](TCBTable& T, const TBoundColumn& C, R& r) { A::Set(r, ColumnIO::Read<V>(T, C)); },
            [](TCBTable& T, const TBoundColumn& C, const R& r) { ColumnIO::WriteValue<V>(T, C, A::Get(r)); }, Text};
}

template <class R>
class TColumnMap {
public:
    // Table: the table's fields (their types and optional flags).
    TColumnMap(const TTableLayout& Table, std::span<const TColumn<R>> Columns) {
        FColumns.reserve(Columns.size());
        for (const TColumn<R>& c : Columns) Add(c, ColumnIO::Bind(Table, c.Name, c.Kind));
    }
    TColumnMap(const TTableLayout& Table, std::initializer_list<TColumn<R>> Columns)
        : TColumnMap(Table, std::span<const TColumn<R>>(Columns.begin(), Columns.size())) {}

    // The current row's columns into Record.
    void Read(TCBTable& T, R& Record) const {
        for (const auto& c : FColumns)
            if (Present(T, c.Bound)) c.Column.Read(T, c.Bound, Record);
    }
    // Record into the current row's columns (the caller has the row locked or appended).
    void Write(TCBTable& T, const R& Record) const {
        for (const auto& c : FColumns)
            if (Present(T, c.Bound)) c.Column.Write(T, c.Bound, Record);
    }

    std::vector<std::string> ColumnNames() const {
        std::vector<std::string> names;
        for (const auto& c : FColumns) names.push_back(c.Bound.Name);
        return names;
    }

private:
    void Add(const TColumn<R>& Column, TBoundColumn Bound) {
        Bound.Text = Column.Text;
        FColumns.push_back({Column, std::move(Bound)});
    }
    static bool Present(TCBTable& T, const TBoundColumn& C) {
        return !C.Optional || T.GetFieldInfoByName(C.Name) != nullptr;
    }
    struct TEntry {
        TColumn<R> Column;
        TBoundColumn Bound;
    };
    std::vector<TEntry> FColumns;
};
