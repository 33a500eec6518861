#include "reports/LdrResults.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/uio.h>
#include <tuple>
#include <unordered_map>

#include "tables/CbCursor.h"
#include "platform/Collation.h"
#include "platform/FileWrite.h"
#include "platform/HeldFile.h"
#include "reports/LdrMemory.h"
#include "reports/LdrPickLists.h"
#include "tables/Cbdb.h"

using namespace ldr;

namespace {

// What a value's bytes call for: quotes around it (a blank, a control character or a double
// quote), and folding before rows compare (a byte above ASCII).
constexpr uint8_t kNeedsQuotes = 1, kBeyondAscii = 2;
constexpr std::array<uint8_t, 256> kByteKinds = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] =
            static_cast<uint8_t>((c <= ' ' || c == '"' ? kNeedsQuotes : 0) | (c >= 0x80 ? kBeyondAscii : 0));
    return t;
}();

uint8_t ByteKinds(std::string_view Value) {
    uint8_t kinds = 0;
    for (unsigned char c : Value) kinds |= kByteKinds[c];
    return kinds;
}

bool NeedsQuotes(std::string_view Value) { return ByteKinds(Value) & kNeedsQuotes; }

}  // namespace

std::string QuoteResultValue(const std::string& Value) {
    if (!NeedsQuotes(Value)) return Value;
    return "\"" + ReplaceAllText("\"\"", "\"", Value) + "\"";
}

namespace {

// QuoteResultValue appended to a row in place (a report's rows are made a value at a time);
// what the value's bytes hold (ByteKinds).
uint8_t AppendResultValue(std::string& Row, std::string_view Value) {
    const uint8_t kinds = ByteKinds(Value);
    if (!(kinds & kNeedsQuotes)) {
        Row += Value;
        return kinds;
    }
    Row += '"';
    // Runs between double quotes are appended whole; each inner quote is doubled.
    std::string_view rest(Value);
    for (size_t q; (q = rest.find('"')) != std::string_view::npos; rest.remove_prefix(q + 1)) {
        Row.append(rest.data(), q + 1);
        Row += '"';
    }
    Row.append(rest);
    Row += '"';
    return kinds;
}

}  // namespace

std::vector<std::string> SplitResultRow(std::string_view Text) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = Text.size();
    while (true) {
        std::string v;
        if (i < n && Text[i] == '"') {
            ++i;
            while (i < n) {
                if (Text[i] == '"') {
                    if (i + 1 < n && Text[i + 1] == '"') {
                        v += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                v += Text[i++];
            }
            while (i < n && Text[i] != '\t') v += Text[i++];
        } else {
            while (i < n && Text[i] != '\t') v += Text[i++];
        }
        out.push_back(v);
        if (i >= n) break;
        ++i;  // the TAB
    }
    return out;
}

TLdrResults::TLdrResults(const TLdrDefinitions& Defs, const TLdrProgressGate& Progress)
    : FDefs(Defs), FProgress(Progress) {}

TLdrResults::~TLdrResults() = default;

void TLdrResults::ClearRows() {
    FRows.clear();
    FDeferred.reset();
    FTextBlocks.clear();
    FTextAt = nullptr;
    FTextFree = 0;
}

void TLdrResults::Clear() {
    ClearRows();
    FGroupTotals.clear();
    FSummaryLines.clear();
    FHeader.clear();
    FSummaryColumns.clear();
    FDetailColumns.clear();
    FSortColumn = -1;
    FMatchCount = 0;
}

std::string_view TLdrResults::KeepText(std::string_view Text) {
    // A small first block; a large store's later ones go by whole huge pages.
    constexpr size_t kFirstBlock = 256 * 1024, kLaterBlock = 4 * 1024 * 1024;
    if (Text.size() > FTextFree) {
        const size_t size = std::max(FTextBlocks.empty() ? kFirstBlock : kLaterBlock, Text.size());
        FTextBlocks.push_back(ldr::NewStoreBlock(size, !FTextBlocks.empty()));
        FTextAt = FTextBlocks.back().get();
        FTextFree = size;
    }
    char* at = FTextAt;
    if (!Text.empty()) std::memcpy(at, Text.data(), Text.size());
    FTextAt += Text.size();
    FTextFree -= Text.size();
    return std::string_view(at, Text.size());
}

void TLdrResults::AddMatchCount() {
    FSummaryLines.push_back("Number of matching records: " + std::to_string(FMatchCount));
}

void TLdrResults::BuildColumnHeaders(const TLdrRun& Run, TLdrField* SortField,
                                     const std::vector<TLdrField*>& ChosenColumns) {
    const std::vector<TLdrTable*> order = Run.Order().empty() ? FDefs.TableOrder() : Run.Order();
    FHeader.clear();
    FSummaryColumns.clear();
    FDetailColumns.clear();
    FSortColumn = -1;
    for (TLdrTable* t : order) {
        if (!FDefs.OutputCategories().IsEnabled(t->OutputCategory)) continue;
        const int sets = t->Iterative ? std::max(1, Run.IterationCount(t)) : 1;
        for (int s = 0; s < sets; ++s) {
            for (const auto& f : t->Fields) {
                if (!f->Output) continue;
                const int index = static_cast<int>(FHeader.size());
                FHeader.push_back(f->Title);
                if (f.get() == SortField) {
                    if (FSortColumn < 0) FSortColumn = index;
                    FSummaryColumns.push_back(index);
                    FSummaryColumns.push_back(1);
                }
                if (f->SmallResultsIndex != 0 &&
                    (ChosenColumns.empty() ||
                     std::find(ChosenColumns.begin(), ChosenColumns.end(), f.get()) != ChosenColumns.end()))
                    FDetailColumns.push_back(index);
            }
        }
    }
}

void TLdrResults::AddMissingValues(TLdrTable& Table, std::vector<std::string>& Values) {
    for (const auto& f : Table.Fields)
        if (f->Output) Values.push_back(f->OnMissing.empty() ? " " : f->OnMissing);
}

namespace {

bool SeekOwnRecord(TLdrTable& Table, int32_t Key) {
    if (!Table.Table || Table.Tag.empty()) return false;
    TCBTable& T = *Table.Opened();
    const std::string key = PadLeft(std::to_string(Key), Table.FieldWidth(Table.KeyField));
    for (bool ok = T.Seek(key, Table.Tag); ok; ok = T.SeekNext(key))
        if (!T.RecordDeleted()) return true;
    return false;
}

const TLdrKeyAssociation* ElementOf(TLdrMatch Match, const TLdrTable* Table) {
    for (const auto& e : Match)
        if (e.Table == Table) return &e;
    return nullptr;
}

}  // namespace

// Rows share the distinct values of the sort column (TSortValue): a sort column holds few
// distinct values on many rows, and each row carries only the value's number.

namespace {

// Eight bytes as one number that orders as they do, ASCII letters upper-cased.
uint64_t UpperWord(const char* Bytes) {
    uint64_t x;
    std::memcpy(&x, Bytes, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    // A byte is a lower-case letter when its low seven bits are 'a' or more and 'z' or less
    // and its high bit is clear; those lose 0x20.
    const uint64_t low = x & ~kHigh;
    const uint64_t fromA = low + kOnes * (0x80 - 'a');
    const uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);
    const uint64_t lower = fromA & ~pastZ & ~x & kHigh;
    x ^= lower >> 2;
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    return x;
}

}  // namespace

// One output column of a table kept by the run: how its value is shown, with the shown
// texts of coded and dated values remembered, since few distinct ones recur on many rows.
struct TLdrResults::TKeptColumn {
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
    };
    const TLdrField* Field = nullptr;
    const TLdrRowStore::TSlot* Slot = nullptr;  // null: read from the record
    const TLdrPickList* List = nullptr;
    std::unordered_map<std::string, std::string, THash, std::equal_to<>> Titles;  // value -> shown value
    std::unordered_map<long long, const std::string*> NumberTitles;               // whole number -> its entry in Titles
};

// The shown text of a value kept in a row of the store (Row) or read from the current record
// (Column): a view of the value's own bytes, of a remembered text or of Scratch, valid until
// the next call with the same Scratch. Most values are shown as they are stored or as one of a
// few remembered texts, so 100,000 rows copy no value to show it.
std::string_view TLdrResults::ShownValue(TKeptColumn& C, const char* Row, const TCBColumn* Column,
                                         std::string& Scratch) {
    const TLdrRowStore::TSlot* s = Row ? C.Slot : nullptr;
    std::string_view out;
    switch (C.Field->Type) {
        case 'C':
            out = TableText(s ? TLdrRowStore::Text(Row, *s) : Column->Bytes(), Scratch);
            break;
        case 'D': {
            const int32_t d = s ? TLdrRowStore::Date(Row, *s) : Column->DateValue();
            if (d != 0 && d != kZeroDateValue) {
                auto it = FDates.find(d);
                if (it == FDates.end()) it = FDates.emplace(d, DateToStr(DateOfValue(d))).first;
                out = it->second;
            }
            break;
        }
        case 'L':
            out = (s ? TLdrRowStore::Flag(Row, *s) : Column->Flag()) ? "Y" : "N";
            break;
        case 'N': {
            const double x = s ? TLdrRowStore::Number(Row, *s) : Column->Number();
            if (C.Field->Decimals > 0) {
                Scratch = FloatText(x);
            } else {
                const long long whole = std::llround(x);
                // A coded number (a pick list's key) is shown by its title: found by the
                // number itself, without making its text, once its title is known.
                if (C.List) {
                    auto it = C.NumberTitles.find(whole);
                    if (it != C.NumberTitles.end()) return it->second->empty() ? " " : std::string_view(*it->second);
                }
                Scratch = std::to_string(whole);
                if (C.List) {
                    const std::string_view title = Titled(C, Scratch);
                    C.NumberTitles.emplace(whole, &C.Titles.find(Scratch)->second);
                    return title.empty() ? " " : title;
                }
            }
            out = Scratch;
            break;
        }
        default:
            break;
    }
    if (C.List) out = Titled(C, out);
    if (out.empty()) out = " ";
    return out;
}

// The title of a value of a column shown through its pick list (the value when the list
// lacks it), remembered.
std::string_view TLdrResults::Titled(TKeptColumn& C, std::string_view Value) {
    auto it = C.Titles.find(Value);
    if (it == C.Titles.end()) {
        std::string key(Value);
        std::string title = C.List->KeyToTitle(key);
        it = C.Titles.emplace(std::move(key), std::move(title)).first;
    }
    return it->second;
}

namespace {

// The sort key kind of a sort field: 1 text ignoring case (and any field shown through a
// pick list), 2 numbers by value (dates sort as text by CCYYMMDD), 0 none.
int SortKeyKind(const TLdrField& SortField) {
    if (SortField.Type == 'D' || SortField.Type == 'C' || SortField.Picklist != 0) return 1;
    if (SortField.Type == 'N') return 2;
    return 0;
}

}  // namespace

// The key a shown value of the sort column sorts by.
static void MakeSortKey(TLdrResults::TSortValue& K, int KeyKind, const TLdrField& SortField) {
    if (KeyKind == 1) {
        if (SortField.Type == 'D') {
            TDateTime d = 0;
            K.TextKey = TryStrToDate(Trim(K.Value), d) ? std::to_string(DateValue(d)) : std::string();
        } else {
            // Names in the locale's order, case ignored: Émile with the E's.
            K.TextKey = NameCollationKey(K.Value);
        }
    } else if (KeyKind == 2) {
        if (!ParseNumber(K.Value, K.NumberKey)) K.NumberKey = -std::numeric_limits<double>::infinity();
    }
}

static bool SortKeyLess(const TLdrResults::TSortValue& A, const TLdrResults::TSortValue& B, int KeyKind) {
    if (KeyKind == 2) return A.NumberKey < B.NumberKey;
    if (KeyKind == 1) return A.TextKey.compare(B.TextKey) < 0;
    return false;
}

// A summary straight from the counts of a counted run. The rows a full run would make sort
// by their key, rows of one key in match order, and a group ends between two rows whose
// values differ other than in letter case and blanks around them. When every key's values
// are alike that way, each group is a run of keys, whatever the order of its rows, and it
// is shown by the value of its last row: the value of its last key met last. Otherwise the
// rows' order would decide the groups, and only the rows can tell.
bool TLdrResults::BuildCounted(const TLdrRun& Run, TLdrField* SortField, const std::vector<TLdrField*>& ChosenColumns) {
    BuildColumnHeaders(Run, SortField, ChosenColumns);
    const TLdrTable* table = SortField ? SortField->Table : nullptr;
    const TLdrRowStore* store = table ? Run.Store(table) : nullptr;
    if (FSortColumn < 0 || !table || !FDefs.OutputCategories().IsEnabled(table->OutputCategory)) return false;
    const int keyKind = SortKeyKind(*SortField);

    struct TValue {
        TSortValue Key;
        int64_t Count = 0;
        int64_t Last = -1;
    };
    std::vector<TValue> values;
    std::unordered_map<std::string, size_t> numberOf;
    auto add = [&](const std::string& Value, const TLdrRun::TTally& T) {
        if (T.Count == 0) return;
        auto [it, added] = numberOf.try_emplace(Value, values.size());
        if (added) {
            TValue v;
            v.Key.Value = Value;
            MakeSortKey(v.Key, keyKind, *SortField);
            values.push_back(std::move(v));
        }
        TValue& v = values[it->second];
        v.Count += T.Count;
        v.Last = std::max(v.Last, T.Last);
    };
    if (!Run.Tally().empty()) {
        if (!store) return false;
        TKeptColumn column;
        column.Field = SortField;
        column.Slot = store->SlotOf(SortField);
        if (!column.Slot) return false;
        column.List = SortField->Picklist != 0 ? FDefs.PickLists().GetPickList(SortField->Picklist) : nullptr;
        std::string shown;
        for (size_t r = 0; r < Run.Tally().size(); ++r) {
            if (Run.Tally()[r].Count == 0) continue;
            add(std::string(ShownValue(column, store->Row(static_cast<int32_t>(r)), nullptr, shown)), Run.Tally()[r]);
        }
    }
    add(SortField->OnMissing.empty() ? std::string(" ") : SortField->OnMissing, Run.TallyMissing());
    FMatchCount = static_cast<int>(Run.MatchTotal());
    if (values.empty()) return true;

    std::sort(values.begin(), values.end(),
              [keyKind](const TValue& A, const TValue& B) { return SortKeyLess(A.Key, B.Key, keyKind); });
    auto sameKey = [&](size_t i, size_t j) {
        return !SortKeyLess(values[i].Key, values[j].Key, keyKind) &&
               !SortKeyLess(values[j].Key, values[i].Key, keyKind);
    };
    auto alike = [&](size_t i, size_t j) { return SameText(Trim(values[i].Key.Value), Trim(values[j].Key.Value)); };
    for (size_t i = 1; i < values.size(); ++i)
        if (sameKey(i - 1, i) && !alike(i - 1, i)) return false;

    auto quoted = [](const std::string& s) { return ReplaceAllText("\"\"", "\"", s); };
    const bool totalOnReport = SortField->TotalOnReport;
    std::vector<std::string> totals;
    int64_t counted = 0, n = 0;
    size_t keyStart = 0;  // first value of the current key
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && !sameKey(i - 1, i)) keyStart = i;
        n += values[i].Count;
        counted += values[i].Count;
        if (i + 1 < values.size() && (sameKey(i, i + 1) || alike(i, i + 1))) continue;
        size_t last = keyStart;
        for (size_t j = keyStart; j <= i; ++j)
            if (values[j].Last > values[last].Last) last = j;
        const std::string key = Trim(values[last].Key.Value);
        const std::string count = std::to_string(n);
        totals.push_back("\"" + quoted(key) + "\"\t" + count);
        if (totalOnReport) FGroupTotals.push_back(key + "\t" + count);
        n = 0;
    }
    for (const std::string& t : totals) FRows.push_back({t, 0});
    FRows.push_back({" ", 0});
    FRows.push_back({"\"Total for All\"\t" + std::to_string(counted), 0});
    return true;
}

// What a detail report's lines need to make their text when read: the run's matches (through
// the run, which the results outlive only until they are built again or cleared), the output
// tables with the values the run kept of them, each match's sort value and object, and the
// rows in order.
struct TLdrResults::TOutTable {
    TLdrTable* Table;
    int Sets;
    const TLdrRowStore* Store;
    std::vector<TKeptColumn> Columns;
    int FirstColumn;
    int Shown;  // output fields of one set
    // The output fields' columns of the open table, for values read from it (found at the
    // first such read, dropped when the build ends: the table may close after it).
    std::vector<TCBColumn> Read;
    // The same for reading a matched record again when its line is made (the store keeps
    // its number), and the columns of the values its fingerprint was made of (the fields
    // shown when the run kept it): found again whenever the table had to be opened again.
    std::vector<TCBColumn> Record;
    TLdrRecordPrint Checked;
    // A sort value the run did not keep (the sort field changed since the run): read for every
    // row of the store at once, in record order; by store row, its place in SortTexts.
    std::vector<uint32_t> SortOf;
    std::vector<std::string> SortTexts;
    // The values of the records of the stretch of lines read last (ReadStretch), read in
    // record order: by store row, where its values start in StretchText (those of the
    // columns the store does not keep, in column order, each after its length).
    std::unordered_map<int32_t, uint32_t> StretchRows;
    std::string StretchText;
    // The parts of the scratch file (SpillLines) holding the values of each stretch of
    // kSpillLines lines: where each starts and its size. Empty when none are kept there.
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> SpillParts;
};

namespace {

// A line after a group rather than a row (TDeferred::LinePos).
constexpr uint32_t kTotalLine = 0x80000000u;

// What a row shows in place of a record's values when the record no longer holds what the
// run saw (edited, deleted, or another record in its place after a pack): its values then
// are not the ones the report found, and another record's must never pass for them.
const char* const kChangedMark = "(changed since the report was run)";

// A value of a stretch's record after its length: one byte, or 255 and four bytes.
void PutStretchValue(std::string& Text, std::string_view Value) {
    if (Value.size() < 255) {
        Text += static_cast<char>(Value.size());
    } else {
        const uint32_t n = static_cast<uint32_t>(Value.size());
        Text += static_cast<char>(255);
        Text.append(reinterpret_cast<const char*>(&n), sizeof n);
    }
    Text += Value;
}

// The value at At (moved past it).
std::string_view TakeStretchValue(const std::string& Text, size_t& At) {
    size_t n = static_cast<unsigned char>(Text[At++]);
    if (n == 255) {
        uint32_t wide = 0;
        std::memcpy(&wide, Text.data() + At, sizeof wide);
        At += sizeof wide;
        n = wide;
    }
    const std::string_view v(Text.data() + At, n);
    At += n;
    return v;
}

}  // namespace

struct TLdrResults::TDeferred {
    const TLdrRun* Run = nullptr;
    TLdrTable* QuoteTable = nullptr;
    std::vector<TOutTable> Tables;
    int KeyKind = 0;
    // Every shown value was kept by the run: a row's text is made when its line is read.
    // Otherwise (a table read for its values) every row's text is made with the results.
    bool Lazy = true;
    std::vector<TSortValue> SortValues;  // the distinct sort values; [0]: a row without one
    std::vector<uint32_t> ValueOf;       // each match's sort value
    std::vector<int32_t> ObjectOf;       // each match's object
    std::vector<uint32_t> Sorted;        // the matches in the order shown
    std::vector<uint32_t> RankStart;     // where each key's rows start in Sorted, then the count
    std::vector<bool> RankSorted;        // a key's rows are in their final order
    // A key's rows ordered by the leading values of their text, those the run kept (PresortRank):
    // by place in Sorted, where a run of rows alike in those values starts, and whether the
    // row is in its final place (its run ordered by the whole text). Empty until a key is.
    std::vector<bool> AlikeStart, Placed;
    std::vector<uint32_t> LinePos;        // a row line's place in Sorted, or kTotalLine | its group line
    std::vector<std::string_view> Texts;  // texts made with the results (in the text store), by match
    std::vector<bool> Beyond;             // such a text holds a byte above ASCII
    std::string Header;
    // The texts of the rows of the key sorted last (made for its sort), by place in the key.
    uint32_t CachedRank = UINT32_MAX;
    std::string CachedTexts;
    std::vector<std::pair<size_t, size_t>> CachedSpans;
    // The places in Sorted whose records ReadStretch read last, when, and how many places
    // the next stretch spans (more while lines are read one after another).
    uint32_t StretchFrom = 0, StretchTo = 0;
    std::chrono::steady_clock::time_point StretchTime;
    uint32_t StretchSize = 0;
    // The scratch file of the lines from place SpillFrom on (SpillLines), while it serves;
    // whether it was made or tried since lines were last read elsewhere (a temporary folder
    // that takes no file is not tried again for every stretch).
    TOwnedFd Spill;
    uint32_t SpillFrom = 0;
    bool SpillTried = false;
    TCBColumn QuoteId;  // of the quote table, while the build reads it
    std::string Line, Value;
    std::vector<std::string> Values;
};

void TLdrResults::AddOutputValues(TOutTable& Out, std::vector<std::string>& Values) {
    TLdrTable& table = *Out.Table;
    if (Out.Read.empty()) {
        const TCBCursor cursor(*table.Opened());
        for (const auto& f : table.Fields)
            if (f->Output) Out.Read.push_back(cursor.Column(f->Name));
    }
    size_t k = 0;
    std::string v;
    for (const auto& f : table.Fields) {
        if (!f->Output) continue;
        const TCBColumn& c = Out.Read[k++];
        v.clear();
        switch (f->Type) {
            case 'C':
                c.Text(v);
                break;
            case 'D': {
                const std::string_view b = c.Bytes();
                const int32_t d = StoredDateValue(b.data(), b.size());
                if (d != 0 && d != kZeroDateValue) v = DateToStr(DateOfValue(d));
                break;
            }
            case 'L':
                v = c.Flag() ? "Y" : "N";
                break;
            case 'N': {
                const double x = c.Number();
                v = f->Decimals > 0 ? FloatText(x) : std::to_string(static_cast<long long>(std::llround(x)));
                break;
            }
            default:
                break;
        }
        if (f->Picklist != 0)
            if (const TLdrPickList* l = FDefs.PickLists().GetPickList(f->Picklist)) v = l->KeyToTitle(v);
        Values.push_back(v.empty() ? std::string(" ") : std::move(v));
    }
}

// The row being made (MakeRow): each value goes to its text (when Text) and, in the sort
// column, to the sort value.
struct TLdrResults::TRowMaker {
    std::string& Line;
    std::string& SortValue;
    const bool Text;
    const int SortColumn;
    int At = 0;  // column of the next value
    uint8_t Kinds = 0;
    void Put(std::string_view V) {
        if (Text) {
            if (At) Line += '\t';
            Kinds |= AppendResultValue(Line, V);
        }
        if (At == SortColumn) SortValue = V;
        ++At;
    }
    void PutAll(const std::vector<std::string>& Values) {
        for (const std::string& v : Values) Put(v);
    }
};

void TLdrResults::PutKept(TDeferred& D, TOutTable& O, int32_t Kept, TRowMaker& R) {
    // Only the sort column's and, for details, the row's texts are made.
    const bool sortHere =
        FSortColumn >= O.FirstColumn && FSortColumn < O.FirstColumn + static_cast<int>(O.Columns.size());
    if (!R.Text && !sortHere) {
        R.At += static_cast<int>(O.Columns.size());
        return;
    }
    const char* row = O.Store->Row(Kept);
    // Values the store does not keep are read from the record itself.
    const bool read =
        R.Text ? std::any_of(O.Columns.begin(), O.Columns.end(), [](const TKeptColumn& k) { return !k.Slot; })
               : !O.Columns[static_cast<size_t>(FSortColumn - O.FirstColumn)].Slot && O.SortOf.empty();
    // A record of the stretch read last was read with its neighbours in record order.
    const auto stretch = read && R.Text ? O.StretchRows.find(Kept) : O.StretchRows.end();
    const bool fromStretch = stretch != O.StretchRows.end();
    size_t stretchAt = fromStretch ? stretch->second : 0;
    const std::string mark = read && !fromStretch ? ReadKeptRecord(O, Kept) : std::string();
    for (size_t i = 0; i < O.Columns.size(); ++i) {
        TKeptColumn& k = O.Columns[i];
        if (!R.Text && R.At != FSortColumn)
            ++R.At;
        else if (fromStretch && !k.Slot)
            R.Put(TakeStretchValue(O.StretchText, stretchAt));
        else if (!R.Text && !k.Slot && !O.SortOf.empty())
            R.Put(O.SortTexts[O.SortOf[static_cast<size_t>(Kept)]]);
        else if (k.Slot)
            R.Put(ShownValue(k, row, nullptr, D.Value));
        else
            R.Put(mark.empty() ? ShownValue(k, nullptr, &O.Record[i], D.Value) : std::string_view(mark));
    }
}

void TLdrResults::ReadSortValues(TDeferred& D, TOutTable& O) {
    const TLdrRowStore& store = *O.Store;
    const size_t rows = store.Count(), column = static_cast<size_t>(FSortColumn - O.FirstColumn);
    // In record order, so a table most of whose records matched is read ahead in blocks.
    std::vector<std::pair<int32_t, int32_t>> byRecord(rows);
    for (size_t i = 0; i < rows; ++i) byRecord[i] = {store.RecNo(static_cast<int32_t>(i)), static_cast<int32_t>(i)};
    std::sort(byRecord.begin(), byRecord.end());
    std::unordered_map<std::string, uint32_t> numbers;
    O.SortOf.assign(rows, 0);
    for (const auto& [recNo, row] : byRecord) {
        const std::string mark = ReadKeptRecord(O, row);
        std::string value(mark.empty() ? ShownValue(O.Columns[column], nullptr, &O.Record[column], D.Value)
                                       : std::string_view(mark));
        const auto [it, added] = numbers.try_emplace(std::move(value), static_cast<uint32_t>(O.SortTexts.size()));
        if (added) O.SortTexts.push_back(it->first);
        O.SortOf[static_cast<size_t>(row)] = it->second;
    }
}

std::string TLdrResults::ReadKeptRecord(TOutTable& O, int32_t Kept) {
    TLdrTable& t = *O.Table;
    try {
        if (O.Record.empty() || !t.Table->Active()) {
            const TCBCursor c(*t.Opened());
            O.Record.clear();
            for (const auto& f : t.Fields)
                if (f->Output) O.Record.push_back(c.FindColumn(f->Name));
            std::vector<TCBColumn> checked;
            for (const TLdrField* f : O.Store->Checked()) checked.push_back(c.FindColumn(f->Name));
            O.Checked = TLdrRecordPrint(std::move(checked));
        }
        TCBCursor c(*t.Table);
        const int32_t recNo = O.Store->RecNo(Kept);
        // Rows of one record (a client's quotes) come one after another: its record is read
        // once for them. A number past the table's end leaves the table where it was, or fails
        // where the table's end moved since it was last read (a pack took rows away).
        if (c.RecNo() != recNo) {
            try {
                c.Go(recNo);
            } catch (const std::exception&) {
                if (recNo > c.RecordCount()) return kChangedMark;
                throw;
            }
        }
        if (c.RecNo() != recNo || c.Deleted() || O.Checked.Of() != O.Store->Fingerprint(Kept)) return kChangedMark;
        return std::string();
    } catch (const std::exception& e) {
        return "(not read: " + std::string(e.what()) + ")";
    }
}

int TLdrResults::PutChildSets(TDeferred& D, TOutTable& O, TLdrMatch Match, TRowMaker& R, bool& TableRead) {
    TLdrTable* t = O.Table;
    const TLdrKeyAssociation* ie = ElementOf(Match, t);
    bool known = ie != nullptr;
    int32_t parentKey = ie ? ie->ParentKey : 0;
    if (!ie)
        if (const TLdrKeyAssociation* p = ElementOf(Match, FDefs.FindTableByID(t->ParentID))) {
            known = true;
            parentKey = p->Key;
        }
    if (!known || !t->Table || t->ParentTag.empty()) return 0;
    TableRead = true;
    int made = 0;
    TCBTable& T = *t->Opened();
    const std::string key = PadLeft(std::to_string(parentKey), t->FieldWidth(t->ParentKeyField));
    for (bool ok = T.Seek(key, t->ParentTag); ok && made < O.Sets; ok = T.SeekNext(key)) {
        if (T.RecordDeleted()) continue;
        D.Values.clear();
        AddOutputValues(O, D.Values);
        R.PutAll(D.Values);
        ++made;
    }
    return made;
}

uint8_t TLdrResults::MakeRow(TDeferred& D, TLdrMatch Match, bool Text, bool WantObject, std::string& SortValue,
                             int32_t& Object, int& At, bool& TableRead) {
    std::vector<std::string>& values = D.Values;
    TLdrTable* quoteTable = D.QuoteTable;
    SortValue.clear();
    D.Line.clear();
    TRowMaker row{D.Line, SortValue, Text, FSortColumn};
    // The quote id of the quote table's current record.
    auto quoteId = [&]() {
        if (!D.QuoteId.Valid()) D.QuoteId = TCBCursor(*quoteTable->Opened()).Column("QUOTEID");
        return D.QuoteId.Integer();
    };
    bool objectKnown = false;
    for (TOutTable& o : D.Tables) {
        TLdrTable* t = o.Table;
        // A table that shows nothing adds nothing to the row, only perhaps its object.
        if (o.Shown == 0 && !(WantObject && t == quoteTable)) continue;
        int made = 0;
        const TLdrKeyAssociation* e = nullptr;
        if (o.Store && (e = ElementOf(Match, t)) && e->Row >= 0) {
            // Shown straight from the values the run kept.
            PutKept(D, o, e->Row, row);
            ++made;
            if (t == quoteTable) {
                Object = o.Store->Object(e->Row);
                objectKnown = true;
            }
        } else if (t->Iterative) {
            made = PutChildSets(D, o, Match, row, TableRead);
        } else if (const TLdrKeyAssociation* ke = ElementOf(Match, t)) {
            TableRead = true;
            if (SeekOwnRecord(*t, ke->Key)) {
                values.clear();
                AddOutputValues(o, values);
                row.PutAll(values);
                ++made;
                if (t == quoteTable) {
                    Object = quoteId();
                    objectKnown = true;
                }
            }
        }
        for (; made < o.Sets; ++made) {
            values.clear();
            AddMissingValues(*t, values);
            row.PutAll(values);
        }
    }
    if (WantObject && quoteTable && !objectKnown)
        if (const TLdrKeyAssociation* e = ElementOf(Match, quoteTable)) {
            const TLdrRowStore* s = D.Run->Store(quoteTable);
            if (s && e->Row >= 0) {
                Object = s->Object(e->Row);
            } else {
                TableRead = true;
                if (SeekOwnRecord(*quoteTable, e->Key)) Object = quoteId();
            }
        }
    At = row.At;
    return row.Kinds;
}

bool TLdrResults::Build(const TLdrRun& Run, TLdrField* SortField, bool SummaryMode,
                        const std::vector<TLdrField*>& ChosenColumns, bool CountOnly) {
    ClearRows();
    FGroupTotals.clear();
    FMatchCount = 0;
    FDates.clear();
    if (CountOnly) {
        BuildColumnHeaders(Run, SortField, ChosenColumns);
        FMatchCount = static_cast<int>(Run.Counting() ? Run.MatchTotal() : static_cast<int64_t>(Run.Matches().size()));
        return true;
    }
    if (Run.Counting()) {
        if (SummaryMode && Run.CountedBy() == SortField && BuildCounted(Run, SortField, ChosenColumns)) return true;
        ClearRows();
        FGroupTotals.clear();
        FMatchCount = 0;
        return false;
    }
    BuildColumnHeaders(Run, SortField, ChosenColumns);
    // A summary shows only the groups: its rows need no text, only the sort value.
    const bool needText = !SummaryMode;
    std::unique_ptr<TDeferred> d = PrepareOutput(Run, SortField, needText);
    TDeferred& D = *d;
    CollectMatches(D, SortField, needText);
    OrderMatches(D, needText);
    int counted = 0;
    const std::vector<std::string> totals = LayOutLines(D, SortField, SummaryMode, needText, counted);
    // The columns read from the tables serve this build only.
    for (TOutTable& o : D.Tables) o.Read.clear();
    D.QuoteId = TCBColumn();
    if (D.Sorted.empty()) return true;
    if (SummaryMode) {
        ClearRows();
        for (const std::string& t : totals) FRows.push_back({t, 0});
        FRows.push_back({" ", 0});
        FRows.push_back({"\"Total for All\"\t" + std::to_string(counted), 0});
        return true;
    }
    FDeferred = std::move(d);
    FRows.FMake = [this](size_t Line) { return MakeLine(Line); };
    return true;
}

std::unique_ptr<TLdrResults::TDeferred> TLdrResults::PrepareOutput(const TLdrRun& Run, const TLdrField* SortField,
                                                                   bool NeedText) {
    const std::vector<TLdrTable*> order = Run.Order().empty() ? FDefs.TableOrder() : Run.Order();
    auto d = std::make_unique<TDeferred>();
    TDeferred& D = *d;
    D.Run = &Run;
    if (FDefs.Config().IsTessarin)
        for (TLdrTable* t : order)
            if (SameText(t->Name, "QUOTE")) D.QuoteTable = t;
    // The sort key follows the sort field's type: text ignoring case (and any field shown
    // through a pick list), numbers by value, dates by CCYYMMDD.
    D.KeyKind = FSortColumn >= 0 ? SortKeyKind(*SortField) : 0;
    int column = 0;
    for (TLdrTable* t : order) {
        if (!FDefs.OutputCategories().IsEnabled(t->OutputCategory)) continue;
        TOutTable o{};
        o.Table = t;
        o.Sets = t->Iterative ? std::max(1, Run.IterationCount(t)) : 1;
        o.Store = nullptr;
        o.FirstColumn = column;
        o.Shown = 0;
        for (const auto& f : t->Fields)
            if (f->Output) ++o.Shown;
        column += o.Shown * o.Sets;
        if (!t->Iterative) o.Store = Run.Store(t);
        // A store that keeps record numbers serves only a table that has every shown field.
        std::optional<TCBCursor> read;
        if (o.Store && o.Store->KeepsRecords()) {
            if (t->Table && t->Table->Active())
                read.emplace(*t->Table);
            else
                o.Store = nullptr;
        }
        if (o.Store)
            for (const auto& f : t->Fields) {
                if (!f->Output) continue;
                TKeptColumn k;
                k.Field = f.get();
                k.Slot = o.Store->SlotOf(f.get());
                if (!k.Slot && !(read && read->FindColumn(f->Name).Valid())) {
                    o.Store = nullptr;
                    o.Columns.clear();
                    break;
                }
                k.List = f->Picklist != 0 ? FDefs.PickLists().GetPickList(f->Picklist) : nullptr;
                o.Columns.push_back(std::move(k));
            }
        if (!o.Store && o.Shown > 0) D.Lazy = false;
        if (o.Store && FSortColumn >= o.FirstColumn &&
            FSortColumn < o.FirstColumn + static_cast<int>(o.Columns.size()) &&
            !o.Columns[static_cast<size_t>(FSortColumn - o.FirstColumn)].Slot)
            ReadSortValues(D, o);
        D.Tables.push_back(std::move(o));
    }
    if (!NeedText) D.Lazy = false;
    return d;
}

void TLdrResults::CollectMatches(TDeferred& D, const TLdrField* SortField, bool NeedText) {
    const TLdrMatches& matches = D.Run->Matches();
    const size_t n = matches.size();
    D.ObjectOf.reserve(n);
    if (NeedText && !D.Lazy) {
        D.Texts.resize(n);
        D.Beyond.resize(n);
    }
    if (FSortColumn >= 0) D.ValueOf.reserve(n);
    D.SortValues.resize(1);
    std::unordered_map<std::string, uint32_t> valueNumbers;
    std::string sortValue;
    // Keeps the text just made in D.Line as match m's.
    auto keep = [&](size_t m, uint8_t Kinds) {
        if (D.Texts.empty()) {
            D.Texts.resize(n);
            D.Beyond.resize(n);
        }
        D.Texts[m] = KeepText(D.Line);
        D.Beyond[m] = Kinds & kBeyondAscii;
    };
    // Matches that share a kept record of the sort column's table (a client's quotes) share
    // its sort value: it is found for the first of them, and the others' rows are not made
    // at all when every table they show was kept by the run (their object is the quote
    // store's). SortOut: the sort column's table then; ValueOfRow: by its store's row.
    const bool textNow = NeedText && !D.Lazy;
    const TOutTable* sortOut = nullptr;
    std::vector<const TOutTable*> shown;
    if (FSortColumn >= 0 && !textNow) {
        bool kept = true;
        for (const TOutTable& o : D.Tables) {
            if (o.Shown == 0 && o.Table != D.QuoteTable) continue;
            kept = kept && o.Store;
            shown.push_back(&o);
            if (FSortColumn >= o.FirstColumn && FSortColumn < o.FirstColumn + static_cast<int>(o.Columns.size()))
                sortOut = &o;
        }
        if (!kept) sortOut = nullptr;
    }
    std::vector<uint32_t> valueOfRow(sortOut ? sortOut->Store->Count() : 0, UINT32_MAX);
    TLdrProgressGate::TCounter progress(FProgress, TLdrProgress::psBuilding, static_cast<int64_t>(n));
    for (size_t m = 0; m < n; ++m) {
        progress.Step();
        int32_t object = 0;
        const TLdrKeyAssociation* sortRecord = nullptr;
        if (sortOut)
            for (const TOutTable* o : shown) {
                const TLdrKeyAssociation* e = ElementOf(matches[m], o->Table);
                if (!e || e->Row < 0) {
                    sortRecord = nullptr;
                    break;
                }
                if (o == sortOut) sortRecord = e;
                if (o->Table == D.QuoteTable) object = o->Store->Object(e->Row);
            }
        if (sortRecord && valueOfRow[static_cast<size_t>(sortRecord->Row)] != UINT32_MAX) {
            D.ObjectOf.push_back(object);
            D.ValueOf.push_back(valueOfRow[static_cast<size_t>(sortRecord->Row)]);
            ++FMatchCount;
            continue;
        }
        object = 0;
        bool tableRead = false;
        int at = 0;
        const uint8_t kinds = MakeRow(D, matches[m], textNow, true, sortValue, object, at, tableRead);
        if (textNow) {
            keep(m, kinds);
        } else if (NeedText && tableRead) {
            // A value read from a table is shown as the table stood now.
            int32_t again = 0;
            int at2 = 0;
            keep(m, MakeRow(D, matches[m], true, false, sortValue, again, at2, tableRead));
        }
        D.ObjectOf.push_back(object);
        if (FSortColumn >= 0) {
            uint32_t number = 0;
            if (FSortColumn < at) {
                auto [it, added] = valueNumbers.try_emplace(sortValue, static_cast<uint32_t>(D.SortValues.size()));
                if (added) {
                    TSortValue k;
                    k.Value = sortValue;
                    MakeSortKey(k, D.KeyKind, *SortField);
                    D.SortValues.push_back(std::move(k));
                }
                number = it->second;
            }
            if (sortRecord) valueOfRow[static_cast<size_t>(sortRecord->Row)] = number;
            D.ValueOf.push_back(number);
        }
        ++FMatchCount;
    }
}

// The rows in key order: each distinct value gets its key's rank, and the rows go by rank in
// match order. Rows of one rank are ordered by their text (SortRank): now for a rank whose
// rows differ in value (where its groups end depends on that order) and when every text was
// made now; else when a line of the rank is first read.
void TLdrResults::OrderMatches(TDeferred& D, bool NeedText) {
    const size_t n = D.ObjectOf.size();
    D.Sorted.resize(n);
    if (FSortColumn < 0) {
        for (size_t i = 0; i < n; ++i) D.Sorted[i] = static_cast<uint32_t>(i);
        D.RankStart = {0, static_cast<uint32_t>(n)};
        D.RankSorted.assign(1, true);
        return;
    }
    std::vector<uint32_t> byKey(D.SortValues.size());
    for (size_t i = 0; i < byKey.size(); ++i) byKey[i] = static_cast<uint32_t>(i);
    const int keyKind = D.KeyKind;
    auto keyLess = [&D, keyKind](uint32_t x, uint32_t y) {
        return SortKeyLess(D.SortValues[x], D.SortValues[y], keyKind);
    };
    std::sort(byKey.begin(), byKey.end(), keyLess);
    std::vector<uint32_t> rank(D.SortValues.size());
    uint32_t ranks = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && keyLess(byKey[i - 1], byKey[i])) ++ranks;
        rank[byKey[i]] = ranks;
    }
    ++ranks;
    D.RankStart.assign(static_cast<size_t>(ranks) + 1, 0);
    std::vector<uint32_t> firstValue(ranks, UINT32_MAX);
    std::vector<bool> mixed(ranks, false);
    for (size_t m = 0; m < n; ++m) {
        const uint32_t v = D.ValueOf[m], r = rank[v];
        ++D.RankStart[r + 1];
        if (firstValue[r] == UINT32_MAX)
            firstValue[r] = v;
        else if (firstValue[r] != v)
            mixed[r] = true;
    }
    for (uint32_t r = 0; r < ranks; ++r) D.RankStart[r + 1] += D.RankStart[r];
    std::vector<uint32_t> next(D.RankStart.begin(), D.RankStart.end() - 1);
    for (size_t m = 0; m < n; ++m) D.Sorted[next[rank[D.ValueOf[m]]]++] = static_cast<uint32_t>(m);
    // A summary shows only the groups: its rows stay in match order within a key.
    D.RankSorted.assign(ranks, !NeedText);
    if (NeedText)
        for (uint32_t r = 0; r < ranks; ++r)
            if (!D.Lazy || mixed[r]) SortRank(D, r);
}

// Rows of one group have equal values ignoring case and blanks around them.
bool TLdrResults::GroupEndsAt(const TDeferred& D, size_t I) const {
    if (I + 1 == D.Sorted.size()) return true;
    const uint32_t x = D.ValueOf[D.Sorted[I]], y = D.ValueOf[D.Sorted[I + 1]];
    if (x == y) return false;
    const TSortValue& a = D.SortValues[x];
    const TSortValue& b = D.SortValues[y];
    return !((D.KeyKind == 1 && a.TextKey == b.TextKey && a.Value.size() == b.Value.size()) ||
             SameText(Trim(a.Value), Trim(b.Value)));
}

std::vector<std::string> TLdrResults::LayOutLines(TDeferred& D, const TLdrField* SortField, bool SummaryMode,
                                                  bool NeedText, int& Counted) {
    const size_t n = D.Sorted.size();
    const bool totalOnReport = FSortColumn >= 0 && SortField->TotalOnReport;
    if (NeedText && n > 0) {
        // Exactly as many as there will be: the header, the rows and three lines a group.
        size_t lines = n + 1;
        if (totalOnReport)
            for (size_t i = 0; i < n; ++i)
                if (GroupEndsAt(D, i)) lines += 3;
        D.LinePos.assign(lines, 0);
        for (size_t i = 0; i < FHeader.size(); ++i) D.Header += (i ? "\t" : "") + QuoteResultValue(FHeader[i]);
        FRows.FCount = lines;
    }
    // What each line shows: a row (its place in the order) or one of the three lines after a
    // group (kTotalLine, the group's number and which line). Line 0 is the header.
    size_t nextLine = 1;
    auto addRow = [&](size_t Position) { D.LinePos[nextLine++] = static_cast<uint32_t>(Position); };
    auto addTotals = [&](size_t Group) {
        for (uint32_t k = 0; k < 3; ++k) D.LinePos[nextLine++] = kTotalLine | static_cast<uint32_t>(Group * 3 + k);
    };
    std::vector<std::string> totals;
    Counted = 0;
    if (FSortColumn < 0) {
        if (NeedText)
            for (size_t i = 0; i < n; ++i) addRow(i);
        Counted = static_cast<int>(n);
        return totals;
    }
    int groupRows = 0;
    for (size_t i = 0; i < n; ++i) {
        if (NeedText) addRow(i);
        ++groupRows;
        ++Counted;
        if (!GroupEndsAt(D, i)) continue;
        const std::string key = Trim(D.SortValues[D.ValueOf[D.Sorted[i]]].Value);
        const std::string count = std::to_string(groupRows);
        if (SummaryMode) totals.push_back("\"" + ReplaceAllText("\"\"", "\"", key) + "\"\t" + count);
        if (totalOnReport && NeedText) addTotals(FGroupTotals.size());
        if (totalOnReport) FGroupTotals.push_back(key + "\t" + count);
        groupRows = 0;
    }
    return totals;
}

namespace {

// Lines read one after another read their records in stretches that grow from the first to
// the most: drawing a page reads few records, printing or exporting a report reads many at a
// time (so that records in record order lie close together), holding only the stretch's values.
constexpr uint32_t kFirstStretch = 64, kMostStretch = 32768;
// A stretch serves the lines read again (a page drawn again) only this long: a line shows
// its records as they stand when it is read, give or take this.
constexpr auto kStretchAge = std::chrono::milliseconds(500);
// Lines read in stretches this long or longer are being read on (PresortRank).
constexpr uint32_t kPresortBelow = 4096;

}  // namespace

TLdrResultRow TLdrResults::MakeLine(size_t Line) {
    TDeferred& D = *FDeferred;
    if (Line == 0) return {TLdrRowText::Kept(D.Header), 0};
    const uint32_t code = D.LinePos[Line];
    if (code & kTotalLine) {
        // The group's total between two blank lines, from its value and count.
        const uint32_t at = code & ~kTotalLine;
        if (at % 3 != 1) return {"\" \"", 0};
        const std::string& total = FGroupTotals[at / 3];
        const size_t tab = total.rfind('\t');
        const std::string key = total.substr(0, tab);
        return {"\"  Total for " + ReplaceAllText("\"\"", "\"", key) + ": " + total.substr(tab + 1) + "\"", -1};
    }
    const auto after = std::upper_bound(D.RankStart.begin(), D.RankStart.end(), code);
    const uint32_t r = static_cast<uint32_t>(after - D.RankStart.begin()) - 1;
    // Lines read on and on (a print, an export) read a key's records in one stretch to order
    // it whole: a key partly ordered would read its records in many stretches, further apart.
    if (D.Lazy && !D.RankSorted[r] && D.StretchSize < kPresortBelow) PresortRank(D, r);
    if (D.Lazy && !(D.RankSorted[r] && r == D.CachedRank)) ReadStretchAt(D, code, r);
    if (!D.RankSorted[r]) SortRank(D, r);
    if (!D.Placed.empty() && !D.Placed[code]) SortAlike(D, code, r);
    const uint32_t m = D.Sorted[code];
    if (!D.Texts.empty() && D.Texts[m].data()) return {TLdrRowText::Kept(D.Texts[m]), D.ObjectOf[m]};
    if (r == D.CachedRank) {
        const auto [at, size] = D.CachedSpans[code - D.RankStart[r]];
        return {D.CachedTexts.substr(at, size), D.ObjectOf[m]};
    }
    bool beyond = false;
    return {std::string(RowText(D, m, beyond)), D.ObjectOf[m]};
}

// Reads the records of a stretch of lines from the one at place Code of the order (in
// rank R), unless the stretch read last holds it: whole ranks, each sorted when first read.
void TLdrResults::ReadStretchAt(TDeferred& D, uint32_t Code, uint32_t R) {
    const auto now = std::chrono::steady_clock::now();
    if (Code >= D.StretchFrom && Code < D.StretchTo && now - D.StretchTime < kStretchAge) return;
    const uint32_t n = static_cast<uint32_t>(D.Sorted.size());
    const uint32_t from = D.RankSorted[R] ? Code : D.RankStart[R];
    // Going on where the last stretch ended: a longer one.
    const bool onward = D.StretchTo > D.StretchFrom && from <= D.StretchTo && Code >= D.StretchTo;
    // Going on at once (lines read one after another, not a page after a pause) with more
    // lines to come than the longest stretch: their records are read together now, and kept
    // while the lines are read on. A line read elsewhere reads its records as they stand.
    if (!onward) {
        D.Spill.Reset();
        D.SpillTried = false;
        for (TOutTable& o : D.Tables) o.SpillParts.clear();
    } else if (!D.SpillTried && now - D.StretchTime < kStretchAge && n - from > kMostStretch) {
        D.SpillTried = true;
        SpillLines(D, from);
    }
    D.StretchSize = onward ? std::min(kMostStretch, D.StretchSize * 2) : kFirstStretch;
    uint32_t to = from + std::min(D.StretchSize, n - from);
    // A rank cut at the end waits for the next stretch, which then holds it whole.
    if (to < n) {
        const auto cut = std::upper_bound(D.RankStart.begin(), D.RankStart.end(), to - 1);
        const uint32_t start = *(cut - 1);
        if (start > from && start < to) {
            to = start;
        } else if (!D.Placed.empty() && !D.Placed[to]) {
            // Nor within rows alike in their leading values, ordered together when first read.
            uint32_t run = to;
            while (run > from && !D.AlikeStart[run]) --run;
            if (run > from) to = run;
        }
    }
    ReadStretch(D, from, to);
}

void TLdrResults::ReadStretch(TDeferred& D, uint32_t From, uint32_t To) {
    D.StretchFrom = From;
    D.StretchTo = To;
    D.StretchTime = std::chrono::steady_clock::now();
    const TLdrMatches& matches = D.Run->Matches();
    std::vector<std::pair<int32_t, int32_t>> byRecord;  // record number, store row
    for (TOutTable& o : D.Tables) {
        o.StretchRows.clear();
        o.StretchText.clear();
        if (!o.Store || std::all_of(o.Columns.begin(), o.Columns.end(), [](const TKeptColumn& k) { return k.Slot; }))
            continue;
        if (D.Spill.Valid() && From >= D.SpillFrom && !o.SpillParts.empty() && ReadSpilled(D, o, From, To)) continue;
        byRecord.clear();
        for (uint32_t p = From; p < To; ++p) {
            const TLdrKeyAssociation* e = ElementOf(matches[D.Sorted[p]], o.Table);
            if (e && e->Row >= 0) byRecord.emplace_back(o.Store->RecNo(e->Row), e->Row);
        }
        std::sort(byRecord.begin(), byRecord.end());
        byRecord.erase(std::unique(byRecord.begin(), byRecord.end()), byRecord.end());
        o.StretchRows.reserve(byRecord.size());
        for (const auto& [recNo, kept] : byRecord) {
            const std::string mark = ReadKeptRecord(o, kept);
            o.StretchRows.emplace(kept, static_cast<uint32_t>(o.StretchText.size()));
            for (size_t i = 0; i < o.Columns.size(); ++i)
                if (!o.Columns[i].Slot)
                    PutStretchValue(o.StretchText, mark.empty()
                                                       ? ShownValue(o.Columns[i], nullptr, &o.Record[i], D.Value)
                                                       : std::string_view(mark));
        }
    }
}

namespace {

// The lines whose values one part of the scratch file holds (SpillLines), and how many bytes
// of values are gathered before they are written: the values of a stretch of lines then lie
// in a few parts, and the whole stretch in about as many reads.
constexpr uint32_t kSpillLines = 4096;
constexpr size_t kSpillGathered = 2 * 1024 * 1024;

}  // namespace

void TLdrResults::SpillLines(TDeferred& D, uint32_t From) {
    const TLdrMatches& matches = D.Run->Matches();
    const uint32_t n = static_cast<uint32_t>(D.Sorted.size());
    const size_t stretches = (n - From + kSpillLines - 1) / kSpillLines;
    TOwnedFd file;
    uint64_t end = 0;
    bool written = true;
    // The values gathered, by stretch; written together, in stretch order, so that the parts
    // of stretches next to one another lie next to one another in the file.
    std::vector<std::string> gathered(stretches);
    size_t held = 0;
    std::vector<iovec> pieces;
    auto write = [&](TOutTable& O) {
        pieces.clear();
        for (size_t s = 0; s < stretches; ++s) {
            std::string& g = gathered[s];
            if (g.empty()) continue;
            O.SpillParts[s].emplace_back(end, static_cast<uint32_t>(g.size()));
            end += g.size();
            pieces.push_back({g.data(), g.size()});
        }
        held = 0;
        // In as few calls as the system takes, each going on where the one before stopped.
        for (size_t i = 0; written && i < pieces.size();) {
            const ssize_t put =
                ::writev(file.Get(), pieces.data() + i, static_cast<int>(std::min<size_t>(pieces.size() - i, IOV_MAX)));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                written = false;
                break;
            }
            for (size_t done = static_cast<size_t>(put); done > 0 && i < pieces.size();) {
                const size_t take = std::min(done, pieces[i].iov_len);
                pieces[i].iov_base = static_cast<char*>(pieces[i].iov_base) + take;
                pieces[i].iov_len -= take;
                done -= take;
                if (pieces[i].iov_len == 0) ++i;
            }
        }
        for (std::string& g : gathered) g.clear();
    };
    struct TEntry {
        int32_t RecNo, Kept;
        uint32_t Stretch;
        bool operator<(const TEntry& Other) const {
            return std::tie(RecNo, Kept, Stretch) < std::tie(Other.RecNo, Other.Kept, Other.Stretch);
        }
        bool operator==(const TEntry& Other) const = default;
    };
    std::vector<TEntry> entries;
    for (TOutTable& o : D.Tables) {
        if (!o.Store || std::all_of(o.Columns.begin(), o.Columns.end(), [](const TKeptColumn& k) { return k.Slot; }))
            continue;
        if (!file.Valid()) {
            file = OpenScratchFile();
            if (!file.Valid()) return;
        }
        entries.clear();
        entries.reserve(n - From);
        for (uint32_t p = From; p < n; ++p) {
            const TLdrKeyAssociation* e = ElementOf(matches[D.Sorted[p]], o.Table);
            if (e && e->Row >= 0) entries.push_back({o.Store->RecNo(e->Row), e->Row, (p - From) / kSpillLines});
        }
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        o.SpillParts.assign(stretches, {});
        // Each value as a stretch keeps it, after the store row it belongs to.
        for (const TEntry& e : entries) {
            std::string& to = gathered[e.Stretch];
            const size_t was = to.size();
            const std::string mark = ReadKeptRecord(o, e.Kept);
            to.append(reinterpret_cast<const char*>(&e.Kept), sizeof e.Kept);
            for (size_t i = 0; i < o.Columns.size(); ++i)
                if (!o.Columns[i].Slot)
                    PutStretchValue(to, mark.empty() ? ShownValue(o.Columns[i], nullptr, &o.Record[i], D.Value)
                                                     : std::string_view(mark));
            held += to.size() - was;
            if (held >= kSpillGathered) write(o);
            if (!written) break;
        }
        write(o);
        if (!written) break;
    }
    if (!written) {
        // A full or failing temporary folder costs only speed: the stretches read the table.
        for (TOutTable& o : D.Tables) o.SpillParts.clear();
        return;
    }
    D.Spill = std::move(file);
    D.SpillFrom = From;
}

bool TLdrResults::ReadSpilled(TDeferred& D, TOutTable& O, uint32_t From, uint32_t To) {
    const size_t first = (From - D.SpillFrom) / kSpillLines, last = (To - 1 - D.SpillFrom) / kSpillLines;
    if (To <= From || last >= O.SpillParts.size()) return false;
    std::vector<std::pair<uint64_t, uint32_t>> parts;
    for (size_t s = first; s <= last; ++s) parts.insert(parts.end(), O.SpillParts[s].begin(), O.SpillParts[s].end());
    std::sort(parts.begin(), parts.end());
    std::string& text = O.StretchText;
    text.clear();
    // Parts next to one another in the file are read together.
    for (size_t i = 0; i < parts.size();) {
        const uint64_t at = parts[i].first;
        uint64_t size = 0;
        for (; i < parts.size() && parts[i].first == at + size; ++i) size += parts[i].second;
        const size_t was = text.size();
        text.resize(was + size);
        if (!ReadAllAt(D.Spill.Get(), text.data() + was, size, at)) {
            text.clear();
            return false;
        }
    }
    const size_t values = static_cast<size_t>(
        std::count_if(O.Columns.begin(), O.Columns.end(), [](const TKeptColumn& k) { return !k.Slot; }));
    O.StretchRows.reserve(text.size() / 16);
    for (size_t at = 0; at < text.size();) {
        int32_t kept = 0;
        std::memcpy(&kept, text.data() + at, sizeof kept);
        at += sizeof kept;
        O.StretchRows.emplace(kept, static_cast<uint32_t>(at));
        for (size_t v = 0; v < values; ++v) TakeStretchValue(text, at);
    }
    return true;
}

std::string_view TLdrResults::RowText(TDeferred& D, uint32_t Match, bool& Beyond) {
    if (!D.Texts.empty() && D.Texts[Match].data()) {
        Beyond = D.Beyond[Match];
        return D.Texts[Match];
    }
    std::string sortValue;
    int32_t object = 0;
    int at = 0;
    bool tableRead = false;
    Beyond = MakeRow(D, D.Run->Matches()[Match], true, false, sortValue, object, at, tableRead) & kBeyondAscii;
    return D.Line;
}

namespace {

// The places of Ties in the order of their texts with letter case aside (a shorter text before
// a longer one it begins), equal texts in the order of their Matches numbers.
std::vector<uint32_t> OrderByText(const std::vector<std::string_view>& Ties, const uint32_t* Matches) {
    // Each row sorts by its text sixteen bytes (upper-cased, as two numbers) at a time, then
    // by match order. Rows of one key often share a long beginning (the same client on many
    // quotes): comparing whole texts again and again would read that beginning on every
    // comparison. So all rows are sorted by their first sixteen bytes, and only each run of
    // rows still alike is sorted again by the next sixteen, which reads every byte of a
    // shared beginning about once per row.
    struct TEntry {
        uint32_t Slot;   // in Ties
        uint32_t Index;  // the match
        uint32_t Size;   // of the text
        uint64_t Prefix[2];
    };
    const size_t count = Ties.size();
    std::vector<TEntry> entries(count);
    // The sixteen bytes of a row's text from At, upper-cased; zeros past its end.
    auto pack = [&](TEntry& e, size_t At) {
        e.Prefix[0] = e.Prefix[1] = 0;
        const std::string_view t = Ties[e.Slot];
        if (t.size() >= At + 16) {
            e.Prefix[0] = UpperWord(t.data() + At);
            e.Prefix[1] = UpperWord(t.data() + At + 8);
            return;
        }
        for (size_t k = 0; k < 16; ++k) {
            unsigned char c = At + k < t.size() ? static_cast<unsigned char>(t[At + k]) : 0;
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            e.Prefix[k / 8] = e.Prefix[k / 8] << 8 | c;
        }
    };
    for (uint32_t k = 0; k < static_cast<uint32_t>(count); ++k) {
        entries[k] = {k, Matches[k], static_cast<uint32_t>(Ties[k].size()), {0, 0}};
        pack(entries[k], 0);
    }
    // Order at one offset: alike bytes there leave a row whose text ends by the window's
    // end before any longer one (a shorter text first, as a whole comparison has it), and
    // equal texts in match order. Rows that both go on past the window stay alike: the
    // next pass tells them apart.
    auto goesOn = [](const TEntry& e, size_t At) { return e.Size > At + 16; };
    auto lessAt = [&](size_t At) {
        return [&, At](const TEntry& x, const TEntry& y) {
            if (x.Prefix[0] != y.Prefix[0]) return x.Prefix[0] < y.Prefix[0];
            if (x.Prefix[1] != y.Prefix[1]) return x.Prefix[1] < y.Prefix[1];
            const bool xOn = goesOn(x, At), yOn = goesOn(y, At);
            if (xOn && yOn) return false;
            if (xOn != yOn) return yOn;
            if (x.Size != y.Size) return x.Size < y.Size;
            return x.Index < y.Index;
        };
    };
    std::sort(entries.begin(), entries.end(), lessAt(0));
    // Runs of rows alike so far whose texts go on: [from, to) at an offset.
    struct TRun {
        size_t From, To, At;
    };
    std::vector<TRun> pending;
    auto findRuns = [&](size_t From, size_t To, size_t At) {
        for (size_t i = From; i < To;) {
            size_t j = i + 1;
            if (goesOn(entries[i], At))
                while (j < To && entries[j].Prefix[0] == entries[i].Prefix[0] &&
                       entries[j].Prefix[1] == entries[i].Prefix[1] && goesOn(entries[j], At))
                    ++j;
            if (j - i > 1) pending.push_back({i, j, At + 16});
            i = j;
        }
    };
    findRuns(0, entries.size(), 0);
    while (!pending.empty()) {
        const TRun r = pending.back();
        pending.pop_back();
        for (size_t i = r.From; i < r.To; ++i) pack(entries[i], r.At);
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(r.From),
                  entries.begin() + static_cast<std::ptrdiff_t>(r.To), lessAt(r.At));
        findRuns(r.From, r.To, r.At);
    }
    std::vector<uint32_t> order(count);
    for (size_t k = 0; k < count; ++k) order[k] = entries[k].Slot;
    return order;
}

}  // namespace

// Orders the rows at places From..To of the order by their texts with case and accents aside
// (the typed search's folding: a plain text is only upper-cased), then by match order, reading
// their records a stretch at a time. Made: their texts; Spans: each one's in Made, by its place
// before; answers where each place's row came from.
std::vector<uint32_t> TLdrResults::OrderByRowText(TDeferred& D, uint32_t From, uint32_t To, std::string& Made,
                                                  std::vector<std::pair<size_t, size_t>>& Spans) {
    const size_t count = To - From;
    Spans.assign(count, {0, 0});
    std::vector<std::string> folded;
    for (size_t k = 0; k < count; ++k) {
        // Rows of more than a stretch are read a stretch at a time.
        if (D.Lazy && (From + k < D.StretchFrom || From + k >= D.StretchTo))
            ReadStretch(D, static_cast<uint32_t>(From + k),
                        static_cast<uint32_t>(From + std::min<size_t>(count, k + kMostStretch)));
        bool beyond = false;
        const std::string_view text = RowText(D, D.Sorted[From + k], beyond);
        Spans[k] = {Made.size(), text.size()};
        // Room for every row at the length of the first ones, and a little more: a key of
        // many rows does not hold its texts twice while they grow.
        if (k == 64 && count > 128) Made.reserve(Made.size() / 64 * count / 8 * 9 + text.size());
        Made += text;
        if (beyond) {
            if (folded.empty()) folded.resize(count);
            folded[k] = FoldName(std::string(text));
        }
    }
    std::vector<std::string_view> ties(count);
    for (size_t k = 0; k < count; ++k)
        ties[k] = !folded.empty() && !folded[k].empty()
                      ? std::string_view(folded[k])
                      : std::string_view(Made).substr(Spans[k].first, Spans[k].second);
    const std::vector<uint32_t> order = OrderByText(ties, &D.Sorted[From]);
    std::vector<uint32_t> matches(D.Sorted.begin() + From, D.Sorted.begin() + To);
    for (size_t k = 0; k < count; ++k) D.Sorted[From + k] = matches[order[k]];
    return order;
}

void TLdrResults::SortRank(TDeferred& D, uint32_t Rank) {
    D.RankSorted[Rank] = true;
    const uint32_t from = D.RankStart[Rank], to = D.RankStart[Rank + 1];
    if (to - from < 2) return;
    std::string made;
    std::vector<std::pair<size_t, size_t>> spans;
    const std::vector<uint32_t> order = OrderByRowText(D, from, to, made, spans);
    // The rows of a key are read one after another: their texts, made for the sort, serve
    // those reads until another key is sorted.
    if (!D.Lazy) return;
    const size_t count = to - from;
    D.CachedRank = Rank;
    D.CachedSpans.resize(count);
    for (size_t k = 0; k < count; ++k) D.CachedSpans[k] = spans[order[k]];
    D.CachedTexts = std::move(made);
}

namespace {

// Whether two texts are equal with ASCII letters upper-cased.
bool SameUpper(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// A line's text begins with the values of the tables shown first; where the run kept those
// (a client's name and address), the key's rows are ordered by them without reading a record,
// and only rows alike in them wait to be ordered by their whole text until one of them is read
// (SortAlike): the first page of a key of 20,000 rows reads the records of that page, not of
// the key. The order is the one the whole texts give: two leading parts that differ, plain
// ASCII both, differ in the whole texts at the same place (a part ends with a value, never a
// TAB, and a value's quoting ends where the part ends), a part that is the start of another
// orders first as its text does, and the folding of a text with a byte above ASCII leaves a
// plain leading part as upper-casing does. A part with such a byte leaves the key to SortRank.
void TLdrResults::PresortRank(TDeferred& D, uint32_t Rank) {
    const uint32_t from = D.RankStart[Rank], to = D.RankStart[Rank + 1];
    const size_t count = to - from;
    if (count < 2 * kFirstStretch) return;
    std::vector<TOutTable*> leading;
    size_t shown = 0;
    for (TOutTable& o : D.Tables) {
        if (o.Shown == 0) continue;
        ++shown;
        if (leading.size() + 1 < shown || !o.Store || o.Sets != 1 || o.Table->Iterative ||
            !std::all_of(o.Columns.begin(), o.Columns.end(), [](const TKeptColumn& k) { return k.Slot; }))
            continue;
        leading.push_back(&o);
    }
    // Rows whose every value was kept read no record: ordering them whole costs no more.
    if (leading.empty() || leading.size() == shown) return;
    const TLdrMatches& matches = D.Run->Matches();
    std::string made;
    std::vector<std::pair<size_t, size_t>> spans(count);
    uint8_t kinds = 0;
    for (size_t k = 0; k < count; ++k) {
        const TLdrMatch match = matches[D.Sorted[from + k]];
        const size_t at = made.size();
        bool first = true;
        for (TOutTable* o : leading) {
            const TLdrKeyAssociation* e = ElementOf(match, o->Table);
            if (!e || e->Row < 0) return;
            const char* row = o->Store->Row(e->Row);
            for (TKeptColumn& c : o->Columns) {
                if (!first) made += '\t';
                first = false;
                kinds |= AppendResultValue(made, ShownValue(c, row, nullptr, D.Value));
            }
        }
        spans[k] = {at, made.size() - at};
    }
    if (kinds & kBeyondAscii) return;
    std::vector<std::string_view> parts(count);
    for (size_t k = 0; k < count; ++k) parts[k] = std::string_view(made).substr(spans[k].first, spans[k].second);
    const std::vector<uint32_t> order = OrderByText(parts, &D.Sorted[from]);
    // Whether each row is alike in its leading values with the one before. Rows mostly alike
    // would gain nothing: their run is the key.
    std::vector<bool> likeBefore(count + 1, false);
    size_t run = 1, longest = 1;
    for (size_t k = 1; k < count; ++k) {
        likeBefore[k] = SameUpper(parts[order[k - 1]], parts[order[k]]);
        run = likeBefore[k] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    if (longest > count / 2) return;
    std::vector<uint32_t> rows(D.Sorted.begin() + from, D.Sorted.begin() + to);
    for (size_t k = 0; k < count; ++k) D.Sorted[from + k] = rows[order[k]];
    if (D.Placed.empty()) {
        D.Placed.assign(D.Sorted.size(), true);
        D.AlikeStart.assign(D.Sorted.size(), false);
    }
    for (size_t k = 0; k < count; ++k) {
        D.AlikeStart[from + k] = !likeBefore[k];
        D.Placed[from + k] = !likeBefore[k] && !likeBefore[k + 1];
    }
    D.RankSorted[Rank] = true;
}

// Orders the run of alike rows holding place Code of the order (in rank R) by their whole
// texts, as SortRank orders a key's rows.
void TLdrResults::SortAlike(TDeferred& D, uint32_t Code, uint32_t R) {
    uint32_t from = Code, to = Code + 1;
    while (!D.AlikeStart[from]) --from;
    while (to < D.RankStart[R + 1] && !D.AlikeStart[to]) ++to;
    std::string made;
    std::vector<std::pair<size_t, size_t>> spans;
    OrderByRowText(D, from, to, made, spans);
    for (uint32_t p = from; p < to; ++p) D.Placed[p] = true;
}
