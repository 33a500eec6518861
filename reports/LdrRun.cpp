#include "reports/LdrRun.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>

#include <cstring>
#include <unordered_map>

#include "platform/CodePage.h"
#include "reports/LdrMemory.h"
#include "reports/LdrPickLists.h"
#include "tables/Cbdb.h"

using namespace ldr;

namespace {

bool MatchValue(int Condition, double P1, double P2, double Value) {
    switch (Condition) {
        case lcEqual:
        case lcOneOf:
            return Value == P1;
        case lcNotEqual:
            return Value != P1;
        case lcLess:
            return Value < P1;
        case lcGreater:
            return Value > P1;
        case lcLessOrEqual:
            return Value <= P1;
        case lcGreaterOrEqual:
            return Value >= P1;
        case lcFromTo:
            return P1 <= Value && Value <= P2;
        default:
            return false;
    }
}

bool MatchText(int Condition, const std::string& Param, const std::string& Value) {
    switch (Condition) {
        case lcEqual:
        case lcOneOf:
            return Value == Param;
        case lcNotEqual:
            return Value != Param;
        case lcContains:
            return Value.find(Param) != std::string::npos;
        case lcNotContains:
            return Value.find(Param) == std::string::npos;
        case lcBlank:
            return Value.empty();
        case lcNotBlank:
            return !Value.empty();
        default:
            return false;
    }
}

// A number column's value as TCBColumn::Number gives it. Most stored numbers are whole
// numbers of a few digits; those are read straight from the bytes, without the engine's
// trimming and parsing (a report reads several on every record). Anything else is left to it.
double NumberOf(const TCBColumn& C) {
    if (C.Type() == 'D' || C.Type() == 'L') return C.Number();
    const std::string_view b = C.Bytes();
    size_t i = 0, e = b.size();
    // Numbers stand at the right of their field: the blanks before them go eight at a time.
    for (uint64_t w; i + 8 <= e; i += 8) {
        std::memcpy(&w, b.data() + i, 8);
        if (w != 0x2020202020202020ULL) break;
    }
    while (i < e && (b[i] == ' ' || b[i] == 0)) ++i;
    while (e > i && (b[e - 1] == ' ' || b[e - 1] == 0)) --e;
    if (i == e) return 0;
    const bool negative = b[i] == '-';
    const size_t from = negative || b[i] == '+' ? i + 1 : i;
    if (e - from < 1 || e - from > 15) return C.Number();
    int64_t v = 0;
    for (size_t k = from; k < e; ++k) {
        const char c = b[k];
        if (c < '0' || c > '9') return C.Number();
        v = v * 10 + (c - '0');
    }
    return static_cast<double>(negative ? -v : v);
}

// TCBColumn::Integer by way of NumberOf: the value cut to a whole number within int32_t.
int32_t IntegerOf(const TCBColumn& C) {
    const double v = NumberOf(C);
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The length of Bytes without the blanks and control characters after it. A wide text field
// is mostly blanks: they are passed over eight at a time.
size_t BlankEnd(const char* Bytes, size_t Length) {
    size_t n = Length;
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL, kHigh = 0x8080808080808080ULL;
    for (uint64_t w; n >= 8; n -= 8) {
        std::memcpy(&w, Bytes + n - 8, 8);
        // A byte above ' ' has its high bit set, or reaches it when 0x5f is added.
        if ((((w & kLow) + 0x5f5f5f5f5f5f5f5fULL) | w) & kHigh) break;
    }
    while (n > 0 && static_cast<unsigned char>(Bytes[n - 1]) <= ' ') --n;
    return n;
}

constexpr int kMaxDepth = 32;
// A text field wider than this keeps its text in the store's pool (address and length).
constexpr int kPooledSize = static_cast<int>(sizeof(const char*) + sizeof(uint32_t));

}  // namespace

struct TLdrRun::TCompiledItem {
    enum TKind { kAlways, kNever, kText, kSortValue, kNumber, kDate, kRange, kLogical, kShownBlank };
    TKind Kind = kAlways;
    int Condition = lcEqual;
    TLdrField* Field = nullptr;
    std::string FieldName;
    std::vector<std::string> Texts;  // kText: upper-cased, trimmed parameters
    double P1 = 0, P2 = 0;
    std::vector<double> Numbers;  // condition 9 on numbers and sort values
    int32_t From = 0, To = 0;     // kRange: CCYYMMDD, inclusive
    bool WantTrue = false;
    const TLdrPickList* List = nullptr;
    std::string OtherName, OtherValue;
    TCBColumn Col;  // the field, and the other field, in the open table
    TCBColumn OtherCol;
};

// What the run knows of one table: its open table, compiled items, place in the walk and
// the values it keeps of matched records.
struct TLdrRun::TTableRun {
    TLdrTable* Table = nullptr;
    TCBTable* T = nullptr;         // null when the table's file is missing
    std::unique_ptr<TCBCursor> C;  // on T
    TCBColumn Key;
    TCBColumn ParentKey;
    int ParentKeyWidth = 0;
    std::vector<TCompiledItem> Items;
    bool Constrained = false;          // carries items, itself or below it
    bool Walked = false;               // the walk visits it
    std::vector<TTableRun*> Children;  // walked child tables in table order
    TLdrRowStore Store;
    // The values of records read in one pass are kept only once a match holds them: until
    // then the match's Row is the record's number (most passing records of a wide scan
    // never reach a result row).
    bool Deferred = false;
    // Gathered records under each parent key (a table read in one pass): the parent keys
    // in ascending order, where each one's records end in Records, and a direct index from
    // key to its place when the keys lie close together.
    bool Gathered = false;
    std::vector<int32_t> GroupKeys;
    std::vector<uint32_t> GroupEnds;
    std::vector<int32_t> GroupIndex;  // key - GroupBase -> place in GroupKeys, -1: none
    int32_t GroupBase = 0;
    std::vector<TChildRecord> Records;
    int64_t Read = 0;  // records the gathering read (that have a parent key)
    // Gone with the walks: a large gathering would otherwise stay while the results are made.
    void ReleaseGathered() {
        Gathered = false;
        std::vector<int32_t>().swap(GroupKeys);
        std::vector<uint32_t>().swap(GroupEnds);
        std::vector<int32_t>().swap(GroupIndex);
        std::vector<TChildRecord>().swap(Records);
    }
    // The place of a parent key among GroupKeys; -1 when it has none.
    int32_t GroupOf(int32_t ParentKey) const {
        if (!GroupIndex.empty()) {
            const int64_t at = static_cast<int64_t>(ParentKey) - GroupBase;
            return at < 0 || at >= static_cast<int64_t>(GroupIndex.size()) ? -1 : GroupIndex[static_cast<size_t>(at)];
        }
        auto it = std::lower_bound(GroupKeys.begin(), GroupKeys.end(), ParentKey);
        return it == GroupKeys.end() || *it != ParentKey ? -1 : static_cast<int32_t>(it - GroupKeys.begin());
    }
};

namespace {

// Whether a table's passing records can still fail to make a match: a table below it
// carries items. Only then is keeping their values put off until the matches are known.
template <class TRun>
bool ConstrainedBelow(const TRun& Table) {
    for (const TRun* c : Table.Children)
        if (c->Constrained) return true;
    return false;
}

}  // namespace

void TLdrMatches::Reserve(size_t Matches, size_t Width) {
    FEnds.reserve(Matches);
    FRecords.reserve(Matches * Width);
    ldr::AdviseLargeArray(FEnds);
    ldr::AdviseLargeArray(FRecords);
}

struct TLdrRun::TChildRecord {
    int32_t Key = 0;
    int32_t Row = -1;
    bool Pass = false;
};

// ---------------------------------------------------------------- shared reads

struct TLdrRun::TTopRecords {
    int64_t Total = 0;  // records read, deleted ones too
    std::vector<int32_t> Keys, RecNos;
};

// A count over one child table under the passing top records (one bit per top key from
// Base), made as the table is read.
struct TLdrRun::TDeferredCount {
    TLdrRun* Run = nullptr;
    TTableRun* Child = nullptr;
    std::vector<uint64_t> Passed;
    int32_t Base = 0;
};

struct TLdrSharedReads::TData {
    // Counts that wait for a read of their table.
    std::vector<TLdrRun::TDeferredCount> Counts;
    // By table and key field.
    std::map<std::pair<const TCBTable*, std::string>, TLdrRun::TTopRecords> Tops;
    // A child table's every record grouped by parent key, as TLdrRun::GatherChildren leaves
    // them; by TLdrRun::GatherKey.
    struct TGathered {
        std::vector<int32_t> GroupKeys;
        std::vector<uint32_t> GroupEnds;
        std::vector<int32_t> GroupIndex;
        int32_t GroupBase = 0;
        std::vector<TLdrRun::TChildRecord> Records;
        int64_t Read = 0;
    };
    std::map<std::string, TGathered> Gathers;
};

namespace {
thread_local TLdrSharedReads* gSharedReads = nullptr;
}  // namespace

TLdrSharedReads::TLdrSharedReads() : FData(std::make_unique<TData>()) {}
TLdrSharedReads::~TLdrSharedReads() {
    for (const TLdrRun::TDeferredCount& c : FData->Counts) c.Run->FDeferredIn = nullptr;
}

size_t TLdrSharedReads::Deferred() const { return FData->Counts.size(); }

void TLdrSharedReads::CountDeferred() {
    std::vector<TLdrRun::TDeferredCount>& waiting = FData->Counts;
    // However it ends, no count waits here afterwards.
    struct TDrop {
        std::vector<TLdrRun::TDeferredCount>& Waiting;
        ~TDrop() {
            for (const TLdrRun::TDeferredCount& c : Waiting) c.Run->FDeferredIn = nullptr;
            Waiting.clear();
        }
    } drop{waiting};
    while (!waiting.empty()) {
        // The counts over the first one's table, read by the same parent key.
        const TLdrRun::TTableRun& first = *waiting.front().Child;
        auto sameRead = [&first](const TLdrRun::TDeferredCount& c) {
            return c.Child->T == first.T && c.Child->Table->ParentKeyField == first.Table->ParentKeyField &&
                   c.Child->ParentKeyWidth == first.ParentKeyWidth;
        };
        const auto split = std::stable_partition(waiting.begin(), waiting.end(), sameRead);
        std::vector<TLdrRun::TDeferredCount> group(std::make_move_iterator(waiting.begin()),
                                                   std::make_move_iterator(split));
        waiting.erase(waiting.begin(), split);
        for (const TLdrRun::TDeferredCount& c : group) c.Run->FDeferredIn = nullptr;
        TLdrProgressGate::TCounter progress(group.front().Run->FProgress, TLdrProgress::psReading,
                                            group.front().Child->C->RecordCount());
        try {
            TLdrRun::CountTogether(group, progress);
        } catch (...) {
            // Half a count would pass for a whole one.
            for (const TLdrRun::TDeferredCount& c : group) c.Run->DropCounts();
            for (const TLdrRun::TDeferredCount& c : waiting) c.Run->DropCounts();
            throw;
        }
    }
}

TLdrSharedReads::TScope::TScope(TLdrSharedReads& Reads) : FOuter(gSharedReads) { gSharedReads = &Reads; }
TLdrSharedReads::TScope::~TScope() { gSharedReads = FOuter; }
TLdrSharedReads* TLdrSharedReads::Current() { return gSharedReads; }

const TLdrRun::TTopRecords* TLdrRun::SharedTopRecords(TTableRun& Top, TLdrProgressGate::TCounter& Progress) {
    // With items, or with values kept as records are read, the reading is this run's own.
    if (!FShared || !Top.Items.empty() || !(Top.Store.Empty() || Top.Deferred)) return nullptr;
    auto& tops = FShared->FData->Tops;
    const auto key = std::make_pair(static_cast<const TCBTable*>(Top.T), Top.Table->KeyField);
    if (const auto it = tops.find(key); it != tops.end()) {
        for (int64_t i = 0; i < it->second.Total; ++i) Progress.Step();
        ++FShared->FReused;
        return &it->second;
    }
    // Kept only once whole: a read stopped halfway leaves nothing behind.
    TTopRecords read;
    TCBCursor& T = *Top.C;
    for (T.First(); !T.Eof(); T.Next()) {
        Progress.Step();
        ++read.Total;
        if (T.Deleted()) continue;
        read.Keys.push_back(IntegerOf(Top.Key));
        read.RecNos.push_back(T.RecNo());
    }
    ++FShared->FKept;
    return &tops.emplace(key, std::move(read)).first->second;
}

std::string TLdrRun::GatherKey(const TTableRun& Child) {
    std::string k;
    auto text = [&k](std::string_view v) {
        k += std::to_string(v.size());
        k += ':';
        k.append(v);
    };
    auto number = [&text](auto v) { text(std::to_string(v)); };
    auto real = [&number](double v) { number(std::bit_cast<uint64_t>(v)); };
    number(reinterpret_cast<uintptr_t>(Child.T));
    text(Child.Table->Name);
    text(Child.Table->KeyField);
    text(Child.Table->ParentKeyField);
    number(Child.ParentKeyWidth);
    number(Child.Table->Iterative ? 1 : 0);
    for (const TCompiledItem& c : Child.Items) {
        number(static_cast<int>(c.Kind));
        number(c.Condition);
        text(c.FieldName);
        number(static_cast<int>(c.Field->Type));
        number(c.Field->Decimals);
        number(c.Texts.size());
        for (const std::string& t : c.Texts) text(t);
        real(c.P1);
        real(c.P2);
        number(c.Numbers.size());
        for (const double n : c.Numbers) real(n);
        number(c.From);
        number(c.To);
        number(c.WantTrue ? 1 : 0);
        number(reinterpret_cast<uintptr_t>(c.List));
        text(c.OtherName);
        text(c.OtherValue);
    }
    return k;
}

bool TLdrRun::TakeSharedGather(TTableRun& Child, const std::string& Key) {
    const auto& gathers = FShared->FData->Gathers;
    const auto it = gathers.find(Key);
    if (it == gathers.end()) return false;
    const TLdrSharedReads::TData::TGathered& g = it->second;
    Child.GroupKeys = g.GroupKeys;
    Child.GroupEnds = g.GroupEnds;
    Child.GroupIndex = g.GroupIndex;
    Child.GroupBase = g.GroupBase;
    Child.Records = g.Records;
    Child.Read = g.Read;
    Child.Deferred = false;
    Child.Gathered = true;
    ++FShared->FReused;
    return true;
}

void TLdrRun::KeepSharedGather(const TTableRun& Child, const std::string& Key) {
    TLdrSharedReads::TData::TGathered g;
    g.GroupKeys = Child.GroupKeys;
    g.GroupEnds = Child.GroupEnds;
    g.GroupIndex = Child.GroupIndex;
    g.GroupBase = Child.GroupBase;
    g.Records = Child.Records;
    g.Read = Child.Read;
    FShared->FData->Gathers.insert_or_assign(Key, std::move(g));
    ++FShared->FKept;
}

// ---------------------------------------------------------------- kept values

void TLdrRowStore::Prepare(const std::vector<const TLdrField*>& Fields, const TCBCursor* Cursor, TCBColumn Object,
                           bool Distinct, const std::vector<const TLdrField*>* Checked) {
    FSlots.clear();
    Clear();
    FObject = Object;
    FDistinct = Distinct;
    size_t at = sizeof(int32_t);
    FRecords = Checked != nullptr;
    FCursor = Cursor;
    FChecked = TLdrRecordPrint();
    FCheckedFields = Checked ? *Checked : std::vector<const TLdrField*>();
    if (FRecords) {
        std::vector<TCBColumn> checked;
        for (const TLdrField* f : *Checked) checked.push_back(Cursor ? Cursor->FindColumn(f->Name) : TCBColumn());
        FChecked = TLdrRecordPrint(std::move(checked));
        FRecordAt = at;
        at += sizeof(int32_t) + sizeof(uint64_t);
    }
    for (const TLdrField* f : Fields) {
        const TCBColumn d = Cursor ? Cursor->FindColumn(f->Name) : TCBColumn();
        if (!d.Valid()) continue;
        TSlot s;
        s.Field = f;
        s.Column = d;
        s.Type = f->Type;
        s.Offset = static_cast<int>(at);
        switch (f->Type) {
            case 'N':
                s.Length = sizeof(double);
                break;
            case 'D':
                s.Length = sizeof(int32_t);
                break;
            case 'L':
                s.Length = 1;
                break;
            default:
                s.Length = d.Width();
                // Distinct rows are told apart by their bytes: their texts stay in the row.
                if (s.Length > kPooledSize && !Distinct) {
                    s.Pooled = true;
                    s.Length = kPooledSize;
                }
                break;
        }
        at += static_cast<size_t>(s.Length);
        FSlots.push_back(s);
    }
    FUsed = at;
    FSize = (at + 7) / 8 * 8;
    FBlockShift = 11;
    while ((FSize << FBlockShift) < (size_t(4) << 20)) ++FBlockShift;
}

int32_t TLdrRowStore::Capture() {
    const size_t blockRows = size_t(1) << FBlockShift;
    if (FCount / blockRows >= FBlocks.size()) {
        // Past the first block the store is a large one (a small report keeps a few pages).
        FBlocks.push_back(ldr::NewStoreBlock(blockRows * FSize, !FBlocks.empty()));
    }
    char* row = FBlocks.back().get() + (FCount % blockRows) * FSize;
    const int32_t object = FObject.Valid() ? IntegerOf(FObject) : 0;
    std::memcpy(row, &object, sizeof object);
    if (FRecords) {
        const int32_t recNo = FCursor->RecNo();
        const uint64_t print = FChecked.Of();
        std::memcpy(row + FRecordAt, &recNo, sizeof recNo);
        std::memcpy(row + FRecordAt + sizeof recNo, &print, sizeof print);
    }
    for (const TSlot& s : FSlots) {
        char* p = row + s.Offset;
        switch (s.Type) {
            case 'N': {
                const double v = NumberOf(s.Column);
                std::memcpy(p, &v, sizeof v);
                break;
            }
            case 'D': {
                const int32_t v = s.Column.DateValue();
                std::memcpy(p, &v, sizeof v);
                break;
            }
            case 'L':
                *p = s.Column.Flag() ? 1 : 0;
                break;
            default:
                if (s.Pooled) {
                    // Blanks after the text are dropped: the shown value is trimmed anyway.
                    const std::string_view bytes = s.Column.Bytes();
                    const char* b = bytes.data();
                    size_t n = BlankEnd(b, bytes.size());
                    const char* kept = n ? KeepText(b, n) : nullptr;
                    const uint32_t length = static_cast<uint32_t>(n);
                    std::memcpy(p, &kept, sizeof kept);
                    std::memcpy(p + sizeof kept, &length, sizeof length);
                } else {
                    std::memcpy(p, s.Column.Bytes().data(), static_cast<size_t>(s.Length));
                }
                break;
        }
    }
    if (FDistinct) {
        // The row just written is kept only when no earlier row holds the same bytes; its
        // place is otherwise written over by the next record.
        const auto [it, added] = FDistinctRows.try_emplace(std::string_view(row, FUsed), static_cast<int32_t>(FCount));
        if (!added) return it->second;
    }
    return static_cast<int32_t>(FCount++);
}

const char* TLdrRowStore::KeepText(const char* Bytes, size_t Length) {
    if (Length > FTextFree) {
        const size_t size = std::max(FTexts.empty() ? kTextBlock : kLargeTextBlock, Length);
        FTexts.push_back(ldr::NewStoreBlock(size, !FTexts.empty()));
        FTextAt = FTexts.back().get();
        FTextFree = size;
    }
    char* at = FTextAt;
    std::memcpy(at, Bytes, Length);
    FTextAt += Length;
    FTextFree -= Length;
    return at;
}

const TLdrRowStore::TSlot* TLdrRowStore::SlotOf(const TLdrField* Field) const {
    for (const TSlot& s : FSlots)
        if (s.Field == Field) return &s;
    return nullptr;
}

int32_t TLdrRowStore::Object(int32_t Index) const {
    int32_t v = 0;
    std::memcpy(&v, Row(Index), sizeof v);
    return v;
}

int32_t TLdrRowStore::RecNo(int32_t Index) const {
    int32_t v = 0;
    std::memcpy(&v, Row(Index) + FRecordAt, sizeof v);
    return v;
}

uint64_t TLdrRowStore::Fingerprint(int32_t Index) const {
    uint64_t v = 0;
    std::memcpy(&v, Row(Index) + FRecordAt + sizeof(int32_t), sizeof v);
    return v;
}

TLdrRecordPrint::TLdrRecordPrint(std::vector<TCBColumn> Columns) {
    for (TCBColumn& c : Columns)
        if (c.Valid()) FColumns.push_back(c);
}

uint64_t TLdrRecordPrint::Hash(const char* First, const std::vector<TSpan>& Spans) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    uint64_t h = kMul;
    for (const TSpan& s : Spans) {
        // Eight bytes at a time; a stretch's last bytes as the eight that end it (read again
        // in part), and a stretch shorter than eight byte by byte, its length mixed in.
        const char* p = First + s.From;
        uint64_t w;
        size_t i = 0;
        for (; i + 8 <= s.Size; i += 8) {
            std::memcpy(&w, p + i, 8);
            h = std::rotl(h ^ w, 29) * kMul;
        }
        if (i == s.Size) continue;
        if (s.Size >= 8) {
            std::memcpy(&w, p + s.Size - 8, 8);
        } else {
            w = s.Size;
            for (size_t k = 0; k < s.Size; ++k) w = w << 8 | static_cast<unsigned char>(p[k]);
        }
        h = std::rotl(h ^ w, 29) * kMul;
    }
    return h;
}

uint64_t TLdrRecordPrint::Of() const {
    if (FColumns.empty()) return Hash(nullptr, {});
    if (FPlaced) return Hash(FColumns[0].Bytes().data(), FSpans);
    // Each field's place from the first's, kept once the first field's place asked again after
    // the others has not moved (the fields then lie in one record); hashed as found either way.
    const char* first = FColumns[0].Bytes().data();
    std::vector<TSpan> fields, spans;
    for (const TCBColumn& c : FColumns) {
        const std::string_view b = c.Bytes();
        fields.push_back({b.data() - first, b.size()});
    }
    std::sort(fields.begin(), fields.end(), [](const TSpan& A, const TSpan& B) { return A.From < B.From; });
    for (const TSpan& f : fields) {
        if (!spans.empty() && spans.back().From + static_cast<std::ptrdiff_t>(spans.back().Size) == f.From)
            spans.back().Size += f.Size;
        else
            spans.push_back(f);
    }
    if (FColumns[0].Bytes().data() == first) {
        FSpans = spans;
        FPlaced = true;
    }
    return Hash(first, spans);
}

double TLdrRowStore::Number(const char* Row, const TSlot& S) {
    double v = 0;
    std::memcpy(&v, Row + S.Offset, sizeof v);
    return v;
}

int32_t TLdrRowStore::Date(const char* Row, const TSlot& S) {
    int32_t v = 0;
    std::memcpy(&v, Row + S.Offset, sizeof v);
    return v;
}

bool TLdrRowStore::Flag(const char* Row, const TSlot& S) { return Row[S.Offset] != 0; }

std::string_view TLdrRowStore::Text(const char* Row, const TSlot& S) {
    if (!S.Pooled) return std::string_view(Row + S.Offset, static_cast<size_t>(S.Length));
    const char* at = nullptr;
    uint32_t length = 0;
    std::memcpy(&at, Row + S.Offset, sizeof at);
    std::memcpy(&length, Row + S.Offset + sizeof at, sizeof length);
    return at ? std::string_view(at, length) : std::string_view();
}

TLdrRun::TLdrRun(const TLdrDefinitions& Defs, const TLdrProgressGate& Progress) : FDefs(Defs), FProgress(Progress) {}

TLdrRun::~TLdrRun() { ForgetDeferred(); }

void TLdrRun::ForgetDeferred() {
    if (!FDeferredIn) return;
    std::vector<TDeferredCount>& waiting = FDeferredIn->FData->Counts;
    std::erase_if(waiting, [this](const TDeferredCount& c) { return c.Run == this; });
    FDeferredIn = nullptr;
}

void TLdrRun::DropCounts() {
    FTally.clear();
    FTallyMissing = {};
    FMatchTotal = 0;
}

void TLdrRun::Clear() {
    ForgetDeferred();
    FMatches.clear();
    DropCounts();
    FCountTable = nullptr;
    FIterations.clear();
    FRuns.clear();
    FRunOf.clear();
}

TLdrRun::TTableRun* TLdrRun::RunOf(const TLdrTable* Table) const {
    auto it = FRunOf.find(Table);
    return it == FRunOf.end() ? nullptr : it->second;
}

const TLdrRowStore* TLdrRun::Store(const TLdrTable* Table) const {
    const TTableRun* r = RunOf(Table);
    return r && !r->Store.Empty() ? &r->Store : nullptr;
}

int TLdrRun::IterationCount(const TLdrTable* Table) const {
    auto it = FIterations.find(Table);
    return it == FIterations.end() ? 0 : it->second;
}

void TLdrRun::Run(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today) {
    Clear();
    // The reads are shared while the run reads, no longer.
    FShared = TLdrSharedReads::Current();
    struct TUnshare {
        TLdrSharedReads*& Shared;
        ~TUnshare() { Shared = nullptr; }
    } unshare{FShared};
    FOrder = FDefs.TableOrder();
    for (TLdrTable* t : FOrder) {
        auto r = std::make_unique<TTableRun>();
        r->Table = t;
        r->T = t->Table;
        FRunOf[t] = r.get();
        FRuns.push_back(std::move(r));
    }
    FCountTable = FCountBy ? FCountBy->Table : nullptr;
    if (FCountTable && (FCountTable->Iterative || !FCountBy->Output || !RunOf(FCountTable)))
        throw ELdrError("A report can only be counted by a shown field of a table that is not iterative.");
    CompileItems(Items, Today);
    PrepareTables();
    FMatchWidth = 0;
    for (const auto& r : FRuns)
        if (r->Walked) ++FMatchWidth;
    ScanFirstTable();
    // The results need the matches, the kept values and the counts, never the gatherings.
    for (const auto& r : FRuns) r->ReleaseGathered();
}

// A relative date ("MONTH,1": last month) as the range of days it covers, counted from Today;
// "ALL" holds always.
void TLdrRun::CompileRelativeDate(TCompiledItem& C, const TLdrQueryItem& Item, const std::string& Text,
                                  TDateTime Today) {
    const std::string keyword = UpperCase(Trim(TextBefore(Text, ",")));
    long long n = 0;
    if (!ParseInteger(TextAfter(Text, ","), n) || n < -1000000 || n > 1000000)
        throw ELdrError("The value \"" + Item.Param(1) + "\" of the lookup item " + Item.GetDisplayText() +
                        " is not a relative date.");
    int y = 0, m = 0, d = 0;
    DecodeDate(Today, y, m, d);
    C.Kind = TCompiledItem::kRange;
    C.To = std::numeric_limits<int32_t>::max();
    if (keyword == "ALL") {
        C.Kind = TCompiledItem::kAlways;
    } else if (keyword == "DAY") {
        C.From = C.To = DateValue(Today - static_cast<double>(n));
    } else if (keyword == "DAYS") {
        C.From = DateValue(Today - static_cast<double>(n));
    } else if (keyword == "MONTH") {
        if (n == 0) {
            C.From = y * 10000 + m * 100 + 1;
        } else {
            const int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
            C.From = py * 10000 + pm * 100 + 1;
            C.To = py * 10000 + pm * 100 + DaysInMonth(py, pm);
        }
    } else if (keyword == "YEAR") {
        if (n == 0) {
            C.From = y * 10000 + 101;
        } else {
            const long long year = y - n;
            C.From = static_cast<int32_t>(year * 10000 + 101);
            C.To = static_cast<int32_t>(year * 10000 + 1231);
        }
    } else {
        throw ELdrError("The relative date \"" + Item.Param(1) + "\" of the lookup item " + Item.GetDisplayText() +
                        " is not known (" + keyword + ").");
    }
}

// What one item's record test needs, without the table's columns; ELdrError for a value that
// cannot serve its field.
TLdrRun::TCompiledItem TLdrRun::CompileItem(const TLdrQueryItem& item, TDateTime Today) const {
    TLdrField* f = item.Field;
    TCompiledItem c;
    c.Field = f;
    c.FieldName = f->Name;
    c.Condition = item.Condition;
    if (!f->OtherFieldName.empty()) {
        c.OtherName = f->OtherFieldName;
        c.OtherValue = UpperCase(Trim(f->OtherFieldValue));
    }
    const TLdrPickList* list = f->Picklist ? FDefs.PickLists().GetPickList(f->Picklist) : nullptr;
    c.List = list;
    auto fail = [&](const std::string& value, const char* what) -> void {
        throw ELdrError("The value \"" + value + "\" of the lookup item " + item.GetDisplayText() + " is not " + what +
                        ".");
    };
    auto translate = [&](int n) -> std::string {
        const std::string raw = item.Param(n);
        if (!list) return raw;
        if (list->HasSortValues) {
            const TLdrPickListItem* i = list->FindByKey(raw);
            if (!i) i = list->FindByTitle(raw);
            return std::to_string(i ? i->SortValue : 0);
        }
        return f->NotTranslated ? raw : list->TitleToKey(raw);
    };
    auto number = [&](int n) -> double {
        const std::string t = translate(n);
        double v = 0;
        if (!ParseNumber(t, v)) fail(item.Param(n), "a number");
        return v;
    };
    auto date = [&](int n) -> int32_t {
        const std::string t = translate(n);
        TDateTime d = 0;
        if (!TryStrToDate(Trim(t), d)) fail(item.Param(n), "a date");
        return DateValue(d);
    };
    const int cond = item.Condition;
    if (cond < 0 || cond >= kLdrConditionCount)
        throw ELdrError("The lookup item on " + f->Title + " has an unknown condition " + std::to_string(cond) + ".");
    const bool numericCondition = cond <= lcGreaterOrEqual || cond == lcFromTo || cond == lcOneOf;

    // "Is Blank" and "Is Not Blank" test what the results show: a date that is not
    // there, a code its pick list has no title for. A blank group of a summary is
    // narrowed to its rows this way.
    const bool blankTest = cond == lcBlank || cond == lcNotBlank;
    if (cond == lcApplied) {
        c.Kind = TCompiledItem::kAlways;
    } else if (blankTest && (f->Type == 'D' || (list && !list->CanDefy && (f->Type == 'C' || f->Type == 'N')))) {
        c.Kind = TCompiledItem::kShownBlank;
    } else if (f->Type == 'C' && list && list->HasSortValues) {
        c.Kind = numericCondition ? TCompiledItem::kSortValue : TCompiledItem::kNever;
        if (cond == lcOneOf) {
            for (int n = 1; n <= item.ParamCount(); ++n) c.Numbers.push_back(number(n));
        } else if (numericCondition) {
            c.P1 = number(1);
            if (cond == lcFromTo) c.P2 = number(2);
        }
    } else if (f->Type == 'C') {
        c.Kind = TCompiledItem::kText;
        if (cond == lcOneOf) {
            for (int n = 1; n <= item.ParamCount(); ++n) c.Texts.push_back(UpperCase(Trim(translate(n))));
        } else {
            std::string p = UpperCase(Trim(translate(1)));
            if (f->Width > 0 && CharLength(p) > f->Width) p = CopyChars(p, 1, f->Width);
            c.Texts.push_back(p);
        }
    } else if (f->Type == 'D') {
        const std::string p1 = Trim(translate(1));
        if (p1.find(',') != std::string::npos) {
            CompileRelativeDate(c, item, p1, Today);
        } else if (numericCondition) {
            c.Kind = TCompiledItem::kDate;
            c.P1 = date(1);
            if (cond == lcFromTo) c.P2 = date(2);
        } else {
            c.Kind = TCompiledItem::kNever;  // blank and text tests never hold on dates
        }
    } else if (f->Type == 'L') {
        c.Kind = TCompiledItem::kLogical;
        long long v = 0;
        if (!ParseInteger(translate(1), v)) fail(item.Param(1), "Yes or No (1 or 0)");
        c.WantTrue = v != 0;
    } else if (f->Type == 'N') {
        if (cond == lcOneOf) {
            c.Kind = TCompiledItem::kNumber;
            for (int n = 1; n <= item.ParamCount(); ++n) c.Numbers.push_back(number(n));
        } else if (numericCondition) {
            c.Kind = TCompiledItem::kNumber;
            c.P1 = number(1);
            if (cond == lcFromTo) c.P2 = number(2);
        } else {
            c.Kind = TCompiledItem::kNever;
        }
    } else {
        c.Kind = TCompiledItem::kNever;
    }
    return c;
}

// Each item is turned once per run into what its record test needs; a value that cannot
// serve its field fails the whole run with one message.
void TLdrRun::CompileItems(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today) {
    for (const auto& it : Items) {
        const TLdrQueryItem& item = *it;
        TLdrField* f = item.Field;
        if (!f || !f->Table) continue;
        TCompiledItem c = CompileItem(item, Today);
        TTableRun* run = RunOf(f->Table);
        if (!run) continue;
        OpenTable(*run);
        if (run->C) {
            c.Col = run->C->FindColumn(f->Name);
            if (!c.OtherName.empty()) c.OtherCol = run->C->FindColumn(c.OtherName);
            if (!c.Col.Valid() || (!c.OtherName.empty() && !c.OtherCol.Valid()))
                throw ELdrError("The table " + f->Table->Name + " has no field " +
                                (c.Col.Valid() ? c.OtherName : f->Name) + ".");
        }
        run->Items.push_back(std::move(c));
    }
    // A table whose descendants carry items needs a record of its own for them to hold on:
    // a condition on a grandchild table is not met by a parent without children.
    for (const auto& r : FRuns) {
        if (r->Items.empty()) continue;
        const TLdrTable* t = r->Table;
        for (int depth = 0; t && depth <= kMaxDepth; ++depth) {
            TTableRun* x = RunOf(t);
            if (!x || x->Constrained) break;
            x->Constrained = true;
            t = FDefs.FindTableByID(t->ParentID);
        }
    }
    // Only tables that test something or show something are walked (with the tables above
    // them): the rest could neither drop a row nor add a value to one.
    for (const TLdrTable* table : FDefs.Tables()) {
        TTableRun* r = RunOf(table);
        if (!r || (!r->Constrained && !FDefs.OutputCategories().IsEnabled(table->OutputCategory))) continue;
        const TLdrTable* t = table;
        for (int depth = 0; t && depth <= kMaxDepth; ++depth) {
            TTableRun* x = RunOf(t);
            if (!x || x->Walked) break;
            x->Walked = true;
            t = FDefs.FindTableByID(t->ParentID);
        }
    }
    // Only the tables read are opened: the top table and the walked ones.
    for (const auto& r : FRuns)
        if (r->Walked || r == FRuns.front()) OpenTable(*r);
}

void TLdrRun::OpenTable(TTableRun& Table) {
    if (Table.C || !Table.T) return;
    Table.Table->Opened();
    Table.C = std::make_unique<TCBCursor>(*Table.T);
}

// Each walked table learns its children, its key fields, and which of its values the
// results will show (kept as its records match, so no record is read twice).
void TLdrRun::PrepareTables() {
    // The values of the matched records are kept, the smallest tables' first, while they take
    // no more than FKeptValues bytes (counted as if every record matched); past that, the
    // tables' record numbers.
    size_t kept = 0;
    struct TKept {
        TTableRun* Run;
        std::vector<const TLdrField*> Shown;
        TCBColumn Object;
        size_t Bytes;
    };
    std::vector<TKept> records;
    TLdrTable* quoteTable = nullptr;
    if (FDefs.Config().IsTessarin)
        for (TLdrTable* t : FOrder)
            if (SameText(t->Name, "QUOTE")) quoteTable = t;
    for (const auto& r : FRuns) {
        TLdrTable& t = *r->Table;
        for (const auto& c : FRuns)
            if (c->Walked && c->Table->ParentID == t.ID && c.get() != r.get()) r->Children.push_back(c.get());
        if (!r->C) continue;
        r->Key = r->C->FindColumn(t.KeyField);
        if (!t.ParentKeyField.empty()) {
            r->ParentKey = r->C->FindColumn(t.ParentKeyField);
            r->ParentKeyWidth = t.FieldWidth(t.ParentKeyField);
        }
        if (r->Walked && !r->Key.Valid()) throw ELdrError("The table " + t.Name + " has no field " + t.KeyField + ".");
        std::vector<const TLdrField*> shown;
        if (FCounting) {
            // A counted run keeps the one value it counts by, once per distinct value.
            if (&t == FCountTable) r->Store.Prepare({FCountBy}, r->C.get(), TCBColumn(), true);
            continue;
        }
        if (!t.Iterative && FDefs.OutputCategories().IsEnabled(t.OutputCategory))
            for (const auto& f : t.Fields)
                if (f->Output) shown.push_back(f.get());
        const TCBColumn object = &t == quoteTable ? r->C->FindColumn("QUOTEID") : TCBColumn();
        if (shown.empty() && !object.Valid()) continue;
        r->Store.Prepare(shown, r->C.get(), object);
        records.push_back(
            {r.get(), shown, object, r->Store.RowBytes() * static_cast<size_t>(std::max(r->C->RecordCount(), 0))});
    }
    std::sort(records.begin(), records.end(), [](const TKept& a, const TKept& b) { return a.Bytes < b.Bytes; });
    for (auto& [r, shown, object, bytes] : records) {
        if ((kept += bytes) <= FKeptValues) continue;
        std::vector<const TLdrField*> sorted;
        for (const TLdrField* f : shown)
            if (f == FSortedBy) sorted.push_back(f);
        r->Store.Prepare(sorted, r->C.get(), object, false, &shown);
    }
}

namespace {

bool IsAscii(const std::string& S) {
    for (unsigned char ch : S)
        if (ch >= 0x80) return false;
    return true;
}

// Upper case as the table layer's UpperCase gives it.
void UpperText(std::string& S) {
    if (IsAscii(S))
        S = UpperAscii(std::move(S));
    else
        S = UpperCase(S);
}

}  // namespace

bool TLdrRun::ItemHolds(const TCompiledItem& c) {
    bool holds = false;
    switch (c.Kind) {
        case TCompiledItem::kAlways:
            holds = true;
            break;
        case TCompiledItem::kNever:
            holds = false;
            break;
        case TCompiledItem::kText: {
            c.Col.Text(FScratch);
            UpperText(FScratch);
            if (c.Condition == lcOneOf) {
                holds = std::find(c.Texts.begin(), c.Texts.end(), FScratch) != c.Texts.end();
            } else {
                holds = MatchText(c.Condition, c.Texts.front(), FScratch);
            }
            break;
        }
        case TCompiledItem::kSortValue: {
            c.Col.Text(FScratch);
            const double v = c.List->SortValueOf(FScratch);
            if (c.Condition == lcOneOf)
                holds = std::find(c.Numbers.begin(), c.Numbers.end(), v) != c.Numbers.end();
            else
                holds = MatchValue(c.Condition, c.P1, c.P2, v);
            break;
        }
        case TCompiledItem::kNumber: {
            const double v = NumberOf(c.Col);
            if (c.Condition == lcOneOf)
                holds = std::find(c.Numbers.begin(), c.Numbers.end(), v) != c.Numbers.end();
            else
                holds = MatchValue(c.Condition, c.P1, c.P2, v);
            break;
        }
        case TCompiledItem::kDate:
            holds = MatchValue(c.Condition, c.P1, c.P2, c.Col.DateValue());
            break;
        case TCompiledItem::kRange: {
            const int32_t v = c.Col.DateValue();
            holds = v >= c.From && v <= c.To;
            break;
        }
        case TCompiledItem::kLogical:
            holds = c.Col.Flag() == c.WantTrue;
            break;
        case TCompiledItem::kShownBlank: {
            bool blank = false;
            if (c.Field->Type == 'D') {
                const int32_t v = c.Col.DateValue();
                blank = v == 0 || v == kZeroDateValue;
            } else {
                if (c.Field->Type == 'N') {
                    const double x = NumberOf(c.Col);
                    FScratch =
                        c.Field->Decimals > 0 ? FloatText(x) : std::to_string(static_cast<long long>(std::llround(x)));
                } else {
                    c.Col.Text(FScratch);
                }
                blank = FScratch.empty() || Trim(c.List->KeyToTitle(FScratch)).empty();
            }
            holds = blank == (c.Condition == lcBlank);
            break;
        }
    }
    if (holds && c.OtherCol.Valid()) {
        c.OtherCol.Text(FScratch);
        UpperText(FScratch);
        holds = FScratch == c.OtherValue;
    }
    return holds;
}

bool TLdrRun::RecordMatches(const TTableRun& Table) {
    for (const TCompiledItem& c : Table.Items)
        if (!ItemHolds(c)) return false;
    return true;
}

// Which top keys passed, while they rise in record order (the order of the matches), one bit
// each, for a count over one child table that needs nothing else of them.
struct TLdrRun::TPassedBits {
    std::vector<uint64_t> Bits;
    int32_t Base = 0, Last = 0;
    size_t Count = 0;
    // Keeps Key; false when it falls back or lies far past the others: the keys are then
    // listed instead (ListInto).
    bool Add(int32_t Key) {
        if (Count == 0) Base = Key;
        const int64_t at = static_cast<int64_t>(Key) - Base;
        if ((Count > 0 && Key <= Last) || at > 64 * static_cast<int64_t>(Count) + (1 << 20)) return false;
        const size_t word = static_cast<size_t>(at / 64);
        if (word >= Bits.size()) Bits.resize(word + 1 + Bits.size() / 2, 0);
        Bits[word] |= uint64_t{1} << (at % 64);
        Last = Key;
        ++Count;
        return true;
    }
    // The keys kept so far, in order, each without a kept row; the bits are dropped.
    void ListInto(std::vector<int32_t>& Keys, std::vector<int32_t>& Rows) {
        for (size_t w = 0; w < Bits.size(); ++w)
            for (uint64_t b = Bits[w]; b; b &= b - 1) {
                Keys.push_back(static_cast<int32_t>(Base + static_cast<int64_t>(w) * 64 + std::countr_zero(b)));
                Rows.push_back(-1);
            }
        Bits.clear();
        Bits.shrink_to_fit();
        Count = 0;
        Listed = true;
    }
    bool Listed = false;
};

// The top records that passed, in the order met: each one's key and kept row (TLdrKeyAssociation::Row).
struct TLdrRun::TTopPasses {
    std::vector<int32_t> Keys, Rows;
};

void TLdrRun::ScanFirstTable() {
    if (FOrder.empty()) throw ELdrError("The report definitions hold no tables.");
    TTableRun& top = *FRuns.front();
    if (!top.T) return;
    if (!top.C) top.C = std::make_unique<TCBCursor>(*top.T);  // a closed table fails here, named
    TCBCursor& T = *top.C;
    T.SetOrder("");
    // The top table is read once; the records that pass are walked afterwards, so that a
    // child table most of whose records belong to them can be read in one pass too.
    TTopPasses passed;
    int64_t total = T.RecordCount();
    passed.Keys.reserve(static_cast<size_t>(std::max<int64_t>(total, 0)));
    passed.Rows.reserve(static_cast<size_t>(std::max<int64_t>(total, 0)));
    for (TTableRun* c : top.Children)
        if (c->C) total += c->C->RecordCount();
    TLdrProgressGate::TCounter progress(FProgress, TLdrProgress::psReading, total);
    top.Deferred = !FCounting && !top.Store.Empty() && ConstrainedBelow(top);
    if (FTopOnly && !FCounting) {
        for (const int32_t r : *FTopOnly) {
            progress.Step();
            T.Go(r);
            if (T.Deleted() || !RecordMatches(top)) continue;
            passed.Keys.push_back(IntegerOf(top.Key));
            passed.Rows.push_back(top.Store.Empty() ? -1 : top.Deferred ? r : top.Store.Capture());
        }
        WalkPassedTops(top, passed, false, progress);
        return;
    }
    // A count over one child table below a top table whose values it does not keep needs
    // only which top keys passed.
    TTableRun* stream = nullptr;
    if (FCounting && top.Store.Empty() && top.Children.size() == 1 && top.Children.front()->Children.empty() &&
        !top.Children.front()->Table->Iterative && Gatherable(*top.Children.front()))
        stream = top.Children.front();
    // A top table without items whose child tables let few of its records match is not
    // read through: the children are read first, and the top records under their passing
    // records are sought by key, then walked in record order as a scan would meet them.
    bool childrenFirst = false;
    if (!stream && SeekableByKey(top) && top.Items.empty() && !top.Children.empty()) {
        childrenFirst = true;
        for (TTableRun* c : top.Children) childrenFirst = childrenFirst && Gatherable(*c);
    }
    bool topDone = false;
    // The top keys some child record passes under, in order (childrenFirst): no other top
    // record can make a match.
    std::vector<int32_t> wanted;
    if (childrenFirst) {
        wanted = WantedTopKeys(top);
        if (wanted.size() * 8 < static_cast<size_t>(std::max(T.RecordCount(), 0))) {
            SeekTopRecords(top, wanted, passed);
            for (int64_t i = T.RecordCount(); i > 0; --i) progress.Step();
            topDone = true;
        }
    }
    if (childrenFirst && !topDone) {
        // Too many to seek: the table is read through, and only the records of those keys
        // are walked. When a passing child record always makes a match (nothing below the
        // children tests anything), their values are kept as they are read: no second
        // pass over the table to fetch them.
        bool sure = true;
        for (TTableRun* c : top.Children) sure = sure && !ConstrainedBelow(*c);
        if (sure) top.Deferred = false;
    }
    TPassedBits bits;
    if (!topDone) ReadTopTable(top, childrenFirst ? &wanted : nullptr, stream ? &bits : nullptr, passed, progress);
    if (stream && !bits.Listed) {
        if (bits.Count == 0) return;
        std::vector<TDeferredCount> count(1);
        count[0] = {this, stream, std::move(bits.Bits), bits.Base};
        if (FShared && FShared->FDeferCounts) {
            // Made later, in one read of the table with the other runs' counts over it.
            FShared->FData->Counts.push_back(std::move(count[0]));
            FDeferredIn = FShared;
            return;
        }
        CountTogether(count, progress);
        return;
    }
    WalkPassedTops(top, passed, childrenFirst, progress);
}

std::vector<int32_t> TLdrRun::WantedTopKeys(TTableRun& Top) {
    std::vector<int32_t> wanted;
    for (TTableRun* c : Top.Children) {
        GatherChildren(*c, nullptr);
        for (size_t g = 0; g < c->GroupKeys.size(); ++g) {
            const size_t from = g ? c->GroupEnds[g - 1] : 0;
            for (size_t i = from; i < c->GroupEnds[g]; ++i)
                if (c->Records[i].Pass) {
                    wanted.push_back(c->GroupKeys[g]);
                    break;
                }
        }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    return wanted;
}

void TLdrRun::SeekTopRecords(TTableRun& Top, const std::vector<int32_t>& Wanted, TTopPasses& Passed) {
    TCBCursor& T = *Top.C;
    struct TTop {
        int32_t RecNo, Key, Row;
    };
    std::vector<TTop> found;
    const int width = Top.Table->FieldWidth(Top.Table->KeyField);
    for (const int32_t key : Wanted) {
        const std::string text = PadLeft(std::to_string(key), width);
        for (bool ok = T.Seek(text, Top.Table->Tag); ok; ok = T.SeekNext(text)) {
            if (T.Deleted() || !RecordMatches(Top)) continue;
            const int32_t recNo = T.RecNo();
            found.push_back({recNo, key, Top.Store.Empty() ? -1 : Top.Deferred ? recNo : Top.Store.Capture()});
        }
    }
    std::sort(found.begin(), found.end(), [](const TTop& a, const TTop& b) { return a.RecNo < b.RecNo; });
    for (const TTop& f : found) {
        Passed.Keys.push_back(f.Key);
        Passed.Rows.push_back(f.Row);
    }
}

void TLdrRun::ReadTopTable(TTableRun& Top, const std::vector<int32_t>* Wanted, TPassedBits* Bits, TTopPasses& Passed,
                           TLdrProgressGate::TCounter& Progress) {
    TCBCursor& T = *Top.C;
    // One live record; Test: its items are still to be tested (on the current record).
    auto take = [&](int32_t Key, int32_t RecNo, bool Test) {
        if (Wanted && !std::binary_search(Wanted->begin(), Wanted->end(), Key)) return;
        if (Test && !RecordMatches(Top)) return;
        if (Bits) {
            if (Bits->Add(Key)) return;
            // From here on the keys are listed.
            Bits->ListInto(Passed.Keys, Passed.Rows);
            Bits = nullptr;
        }
        Passed.Keys.push_back(Key);
        Passed.Rows.push_back(Top.Store.Empty() ? -1 : Top.Deferred ? RecNo : Top.Store.Capture());
    };
    // Every live record passes and nothing is kept: a read shared with other runs serves.
    if (const TTopRecords* shared = SharedTopRecords(Top, Progress)) {
        for (size_t i = 0; i < shared->Keys.size(); ++i) take(shared->Keys[i], shared->RecNos[i], false);
        return;
    }
    for (T.First(); !T.Eof(); T.Next()) {
        Progress.Step();
        if (T.Deleted()) continue;
        take(IntegerOf(Top.Key), T.RecNo(), true);
    }
}

void TLdrRun::WalkPassedTops(TTableRun& Top, const TTopPasses& Passed, bool ChildrenRead,
                             TLdrProgressGate::TCounter& Progress) {
    for (TTableRun* c : Top.Children) {
        if (!ChildrenRead) GatherChildren(*c, &Passed.Keys);
        GatherBelow(*c, 1);
        if (c->Gathered) {
            for (int64_t i = 0; i < c->Read; ++i) Progress.Step();
        } else if (c->C) {
            for (int64_t i = c->C->RecordCount(); i > 0; --i) Progress.Step();
        }
    }
    // Most runs make about one match per passing record of a child read in one pass, or
    // per passing record of the top table.
    size_t expected = 0;
    bool gathered = false;
    for (TTableRun* c : Top.Children)
        if (c->Gathered) {
            gathered = true;
            for (const TChildRecord& r : c->Records) expected += r.Pass ? 1 : 0;
        }
    if (!FCounting) FMatches.Reserve(gathered ? expected : Passed.Keys.size(), FMatchWidth);
    for (size_t i = 0; i < Passed.Keys.size(); ++i) WalkChildTables(Top, Passed.Keys[i], Passed.Rows[i], nullptr);
    for (const auto& r : FRuns)
        if (r->Deferred) CaptureDeferred(*r);
}

// The counts of runs whose matches are the passing records of one child table under their
// passing top records, every run over the same table. The table is read once, in record
// order; a match's place in a run's order is its parent key (the keys rose in record order)
// and then its own record number.
void TLdrRun::CountTogether(std::vector<TDeferredCount>& Counts, TLdrProgressGate::TCounter& Progress) {
    // The runs' cursors move one table: the first one's reading serves them all.
    TTableRun& first = *Counts.front().Child;
    TCBCursor& T = *first.C;
    T.SetOrder("");
    for (T.First(); !T.Eof(); T.Next()) {
        Progress.Step();
        if (T.Deleted()) continue;
        int32_t parent = 0;
        if (!ParentKeyOf(first, parent)) continue;
        for (TDeferredCount& c : Counts) c.Run->CountRecord(c, parent, T.RecNo());
    }
}

void TLdrRun::CountRecord(const TDeferredCount& Count, int32_t Parent, int32_t RecNo) {
    const int64_t at = static_cast<int64_t>(Parent) - Count.Base;
    const std::vector<uint64_t>& passed = Count.Passed;
    if (at < 0 || static_cast<size_t>(at / 64) >= passed.size() ||
        !(passed[static_cast<size_t>(at / 64)] >> (at % 64) & 1))
        return;
    TTableRun& child = *Count.Child;
    if (!RecordMatches(child)) return;
    TTally* tally = &FTallyMissing;
    if (child.Table == FCountTable) {
        const size_t row = static_cast<size_t>(child.Store.Capture());
        if (row >= FTally.size()) FTally.resize(row + 1);
        tally = &FTally[row];
    }
    ++FMatchTotal;
    ++tally->Count;
    tally->Last = std::max(tally->Last, at << 31 | RecNo);
}

// Keeps the values of a deferred table's records that the matches hold, and puts each
// record's row in place of its number. Few records are reached one by one; many by one
// more pass over the table, which reads ahead.
void TLdrRun::CaptureDeferred(TTableRun& Table) {
    Table.Deferred = false;
    std::vector<TLdrKeyAssociation>& records = FMatches.Records();
    std::vector<int32_t> wanted;
    for (const TLdrKeyAssociation& e : records)
        if (e.Table == Table.Table && e.Row > 0) wanted.push_back(e.Row);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (!Table.C) return;
    TCBCursor& T = *Table.C;
    std::vector<int32_t> rowOf(wanted.size(), -1);
    if (wanted.size() * 8 < static_cast<size_t>(std::max(T.RecordCount(), 0))) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            T.Go(wanted[i]);
            rowOf[i] = Table.Store.Capture();
        }
    } else if (!wanted.empty()) {
        T.SetOrder("");
        size_t i = 0;
        for (T.First(); !T.Eof() && i < wanted.size(); T.Next()) {
            const int32_t at = T.RecNo();
            while (i < wanted.size() && wanted[i] < at) ++i;  // gone since the scan: stays unshown
            if (i < wanted.size() && wanted[i] == at) rowOf[i++] = Table.Store.Capture();
        }
    }
    for (TLdrKeyAssociation& e : records) {
        if (e.Table != Table.Table || e.Row <= 0) continue;
        const auto it = std::lower_bound(wanted.begin(), wanted.end(), e.Row);
        e.Row = rowOf[static_cast<size_t>(it - wanted.begin())];
    }
}

// Whether every record of a key can be sought by that key: the table's tag is a plain
// ascending tag on its key field, a number or a text.
bool TLdrRun::SeekableByKey(const TTableRun& Table) {
    if (!Table.C || Table.Table->Tag.empty() || !Table.Key.Valid()) return false;
    // A unique tag holds one record of a key, and a scan meets them all.
    const TTagInfo* tag = Table.C->Table().GetTagInfoByName(Table.Table->Tag);
    if (!tag || tag->FUnique || tag->FDescending || !Trim(tag->FFilter).empty() ||
        !SameText(Trim(tag->FExpression), Table.Table->KeyField))
        return false;
    const char type = Table.Key.Type();
    return type == 'N' || type == 'C' || type == 'F';
}

// Whether a child table's records can be grouped by parent key in one pass over the table:
// its parent tag is a plain ascending tag on the parent key field, a number or a text.
bool TLdrRun::Gatherable(const TTableRun& Child) {
    if (!Child.C || Child.Table->ParentTag.empty() || !Child.ParentKey.Valid()) return false;
    const TTagInfo* tag = Child.C->Table().GetTagInfoByName(Child.Table->ParentTag);
    if (!tag || tag->FUnique || tag->FDescending || !Trim(tag->FFilter).empty() ||
        !SameText(Trim(tag->FExpression), Child.Table->ParentKeyField))
        return false;
    const char type = Child.ParentKey.Type();
    return type == 'N' || type == 'C' || type == 'F';
}

// The parent key of a gatherable table's current record as a seek on its parent tag would
// find it; false for a record no parent key finds.
bool TLdrRun::ParentKeyOf(const TTableRun& Child, int32_t& Parent) {
    if (Child.ParentKey.Type() == 'C') {
        // A character key is found by its decimal text right-justified to the width.
        const std::string_view b = Child.ParentKey.TrimmedBytes();
        long long v = 0;
        if (b.empty() || !ParseInteger(std::string(b), v) || v < INT32_MIN || v > INT32_MAX) return false;
        if (PadLeft(std::to_string(v), Child.ParentKeyWidth) != Child.ParentKey.Bytes()) return false;
        Parent = static_cast<int32_t>(v);
        return true;
    }
    const double v = NumberOf(Child.ParentKey);
    if (v != std::floor(v) || v < INT32_MIN || v > INT32_MAX) return false;
    Parent = static_cast<int32_t>(v);
    return true;
}

// A child table is read from end to end, once, when the records under its parent's passing
// records make up a good part of it: one pass costs less than a seek per parent then. Its
// records are grouped by parent key in record order, which is the order the parent tag
// gives records of one key, so the walk sees them as the seeks would.
void TLdrRun::GatherChildren(TTableRun& Child, const std::vector<int32_t>* ParentKeys) {
    Child.Gathered = false;
    if ((ParentKeys && ParentKeys->empty()) || !Gatherable(Child)) return;
    TCBCursor& T = *Child.C;
    const int64_t count = T.RecordCount();
    // Keys close together (record numbers, counters) are found by a direct index.
    auto index = [&Child](std::vector<int32_t> Keys) {
        Child.GroupIndex.clear();
        if (!Keys.empty()) {
            const auto [low, high] = std::minmax_element(Keys.begin(), Keys.end());
            const int64_t span = static_cast<int64_t>(*high) - *low + 1;
            if (span <= 4 * static_cast<int64_t>(Keys.size()) + 1024) {
                // Close keys are put in order by marking each one's place: no sort.
                const int32_t base = *low;
                std::vector<int32_t>& at = Child.GroupIndex;
                at.assign(static_cast<size_t>(span), -1);
                for (const int32_t k : Keys) at[static_cast<size_t>(k - base)] = 0;
                Keys.clear();
                for (size_t i = 0; i < at.size(); ++i)
                    if (at[i] == 0) {
                        at[i] = static_cast<int32_t>(Keys.size());
                        Keys.push_back(static_cast<int32_t>(base + static_cast<int64_t>(i)));
                    }
                Child.GroupKeys = std::move(Keys);
                Child.GroupBase = base;
                return;
            }
        }
        std::sort(Keys.begin(), Keys.end());
        Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
        Child.GroupKeys = std::move(Keys);
        if (Child.GroupKeys.empty()) return;
        Child.GroupBase = Child.GroupKeys.front();
        const int64_t span = static_cast<int64_t>(Child.GroupKeys.back()) - Child.GroupBase + 1;
        if (span <= 4 * static_cast<int64_t>(Child.GroupKeys.size()) + 1024) {
            Child.GroupIndex.assign(static_cast<size_t>(span), -1);
            for (size_t k = 0; k < Child.GroupKeys.size(); ++k)
                Child.GroupIndex[static_cast<size_t>(Child.GroupKeys[k] - Child.GroupBase)] = static_cast<int32_t>(k);
        }
    };
    if (ParentKeys && count > 16 * static_cast<int64_t>(ParentKeys->size()) + 4096) return;
    // Gathered under every parent and without values to keep, the records are the same for
    // every run with the same test: shared reads serve it. (Gatherings under the passing
    // parents of one run seldom serve another and are not kept.)
    const bool share = FShared && !ParentKeys && Child.Store.Empty();
    std::string sharedKey;
    if (share) {
        sharedKey = GatherKey(Child);
        if (TakeSharedGather(Child, sharedKey)) return;
    }
    if (ParentKeys) index(*ParentKeys);
    // Without parent keys every record is kept under its own parent key, grouped after.
    struct TFound {
        int32_t Group;  // the parent key until the groups are known
        TChildRecord Record;
    };
    // Read under the top table, a table's failing records change nothing: a match starts at
    // each passing record, and nothing above needs all of them to pass. Only an iterative
    // table counts every record it meets (for its columns), so it keeps them all.
    const bool onlyPassing = !ParentKeys && !Child.Table->Iterative;
    std::vector<TFound> found;
    // Room for every record; the pages of records never kept are never touched.
    found.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    ldr::AdviseLargeArray(found);
    Child.Read = 0;
    Child.Deferred = !FCounting && !Child.Store.Empty() && ConstrainedBelow(Child);
    T.SetOrder("");
    for (T.First(); !T.Eof(); T.Next()) {
        if (T.Deleted()) continue;
        // A record dropped when it fails is tested first: most records of a narrow report
        // fail, and their parent keys are then never read.
        bool pass = false;
        if (onlyPassing && !(pass = RecordMatches(Child))) {
            ++Child.Read;
            continue;
        }
        int32_t parent = 0;
        if (!ParentKeyOf(Child, parent)) continue;
        const int32_t group = ParentKeys ? Child.GroupOf(parent) : parent;
        if (ParentKeys && group < 0) continue;
        TChildRecord r;
        r.Pass = onlyPassing ? pass : RecordMatches(Child);
        ++Child.Read;
        if (r.Pass) {
            r.Key = IntegerOf(Child.Key);
            if (!Child.Store.Empty()) r.Row = Child.Deferred ? T.RecNo() : Child.Store.Capture();
        } else if (onlyPassing) {
            continue;
        }
        found.push_back({group, r});
    }
    if (!ParentKeys) {
        std::vector<int32_t> parents;
        parents.reserve(found.size());
        for (const TFound& f : found) parents.push_back(f.Group);
        index(std::move(parents));
        for (TFound& f : found) f.Group = Child.GroupOf(f.Group);
    }
    // Group by parent key, keeping record order inside each group.
    std::vector<uint32_t> counts(Child.GroupKeys.size(), 0);
    for (const TFound& f : found) ++counts[static_cast<size_t>(f.Group)];
    Child.GroupEnds.assign(counts.size(), 0);
    uint32_t at = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        Child.GroupEnds[k] = at;  // the group's start while filling, its end afterwards
        at += counts[k];
    }
    Child.Records.clear();
    Child.Records.reserve(found.size());
    ldr::AdviseLargeArray(Child.Records);
    Child.Records.resize(found.size());
    for (const TFound& f : found) Child.Records[Child.GroupEnds[static_cast<size_t>(f.Group)]++] = f.Record;
    Child.Gathered = true;
    if (share) KeepSharedGather(Child, sharedKey);
}

// The tables below a table read in one pass are read in one pass too when the keys of its
// passing records make up a good part of them (a grandchild otherwise costs a seek for
// every record of its parent).
void TLdrRun::GatherBelow(TTableRun& Parent, int Depth) {
    // A looping table structure is left to the walk, which reports it.
    if (!Parent.Gathered || Parent.Children.empty() || Depth >= kMaxDepth) return;
    std::vector<int32_t> keys;
    keys.reserve(Parent.Records.size());
    for (const TChildRecord& r : Parent.Records)
        if (r.Pass) keys.push_back(r.Key);
    if (keys.empty()) return;
    for (TTableRun* c : Parent.Children) {
        GatherChildren(*c, &keys);
        GatherBelow(*c, Depth + 1);
    }
}

// A record of a child table counts as matching when it passes its own test and the walk
// below it holds, at every depth: a condition on a grandchild table filters like one on a
// child table.
bool TLdrRun::WalkChildTables(TTableRun& Parent, int32_t ParentKey, int32_t ParentRow,
                              std::vector<TLdrKeyAssociation>* Match) {
    struct TDepth {
        int& D;
        explicit TDepth(int& d) : D(d) {
            if (++D > kMaxDepth) throw ELdrError("The table structure of the report definitions loops.");
        }
        ~TDepth() { --D; }
    } depth(FDepth);
    bool result = true;
    for (TTableRun* childPtr : Parent.Children) {
        TTableRun& child = *childPtr;
        TLdrTable& table = *child.Table;
        int matched = 0, seen = 0;
        bool tableOK = true;  // SuccessOnAny forgives this table's own failures, no other's
        // One child record: its test result, key and kept row.
        auto visit = [&](bool pass, int32_t own, int32_t row) {
            ++seen;
            if (table.SuccessOnAny) tableOK = true;
            if (pass) {
                if (!Match) {
                    // A match starts under the top table; the walks below only add to it.
                    FMatch.clear();
                    FMatch.push_back({Parent.Table, 0, ParentKey, ParentRow});
                    FMatch.push_back({&table, ParentKey, own, row});
                    pass = WalkChildTables(child, own, row, &FMatch);
                    if (pass) KeepMatch();
                } else {
                    const size_t mark = Match->size();
                    Match->push_back({&table, ParentKey, own, row});
                    pass = WalkChildTables(child, own, row, Match);
                    if (!pass) Match->resize(mark);
                }
            }
            if (pass)
                ++matched;
            else if (!(table.SuccessOnAny && seen > 1))
                tableOK = false;
        };
        if (child.Gathered) {
            const int32_t group = child.GroupOf(ParentKey);
            if (group >= 0) {
                const size_t from = group ? child.GroupEnds[static_cast<size_t>(group) - 1] : 0;
                for (size_t i = from; i < child.GroupEnds[static_cast<size_t>(group)]; ++i) {
                    const TChildRecord& r = child.Records[i];
                    visit(r.Pass, r.Key, r.Row);
                }
            }
        } else if (!table.ParentTag.empty() && child.C) {
            TCBCursor& T = *child.C;
            const std::string key = PadLeft(std::to_string(ParentKey), child.ParentKeyWidth);
            for (bool ok = T.Seek(key, table.ParentTag); ok; ok = T.SeekNext(key)) {
                if (T.Deleted()) continue;
                const bool pass = RecordMatches(child);
                int32_t own = 0, row = -1;
                if (pass) {
                    own = IntegerOf(child.Key);
                    if (!child.Store.Empty()) row = child.Store.Capture();
                }
                // The walk below moves only other tables; this one stays on its record.
                visit(pass, own, row);
            }
        }
        if (!tableOK) result = false;
        if (child.Constrained && matched == 0) {
            result = false;
            break;
        }
        if (table.Iterative && matched > 0) {
            int& count = FIterations[&table];
            count = std::max(count, seen);
        }
    }
    return result;
}

void TLdrRun::KeepMatch() {
    if (!FCounting) {
        FMatches.Add(FMatch);
        return;
    }
    const int64_t number = FMatchTotal++;
    TTally* tally = &FTallyMissing;
    for (const TLdrKeyAssociation& e : FMatch)
        if (e.Table == FCountTable && e.Row >= 0) {
            const size_t row = static_cast<size_t>(e.Row);
            if (row >= FTally.size()) FTally.resize(row + 1);
            tally = &FTally[row];
            break;
        }
    ++tally->Count;
    tally->Last = number;
}
