#pragma once
// A run of a report's query: every item compiled once into what its record test needs, the
// top table scanned from end to end, the child tables reached by seeks on their parent tags,
// and every matching combination of records kept as a match.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reports/LdrMemory.h"
#include "reports/LdrDefs.h"
#include "reports/LdrQuery.h"
#include "tables/CbCursor.h"

class TCBTable;

// One record of a match: its table, the key of the parent record it was found under, its
// own key, and where the run kept the record's shown values (TLdrRowStore; -1: not kept).
struct TLdrKeyAssociation {
    TLdrTable* Table = nullptr;
    int32_t ParentKey = 0;
    int32_t Key = 0;
    int32_t Row = -1;
};
using TLdrMatch = std::span<const TLdrKeyAssociation>;

// The matches of a run, their records one after another in one array (a run of 100,000
// matches would otherwise make 100,000 small arrays).
class TLdrMatches {
public:
    class const_iterator {
    public:
        using value_type = TLdrMatch;
        using difference_type = std::ptrdiff_t;
        const_iterator(const TLdrMatches* Owner, size_t Index) : FOwner(Owner), FIndex(Index) {}
        TLdrMatch operator*() const { return (*FOwner)[FIndex]; }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }

    private:
        const TLdrMatches* FOwner;
        size_t FIndex;
    };
    size_t size() const { return FEnds.size(); }
    bool empty() const { return FEnds.empty(); }
    TLdrMatch operator[](size_t Index) const {
        const size_t from = Index ? FEnds[Index - 1] : 0;
        return TLdrMatch(FRecords.data() + from, FEnds[Index] - from);
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, FEnds.size()}; }
    void Add(const std::vector<TLdrKeyAssociation>& Match) {
        FRecords.insert(FRecords.end(), Match.begin(), Match.end());
        if (FRecords.size() > UINT32_MAX) throw std::length_error("A report cannot hold so many matching records.");
        FEnds.push_back(static_cast<uint32_t>(FRecords.size()));
    }
    // Room for about this many matches of this many records, so the arrays do not grow
    // by copying themselves while the run adds them.
    void Reserve(size_t Matches, size_t Width);
    void clear() {
        FRecords.clear();
        FEnds.clear();
    }
    // Every record of every match, for the run to fill in where it kept their values.
    std::vector<TLdrKeyAssociation>& Records() { return FRecords; }

private:
    std::vector<TLdrKeyAssociation> FRecords;
    std::vector<uint32_t> FEnds;  // where each match's records end
};

// The fingerprint of the current record's bytes in some of its fields (invalid columns left
// out): a check that a record read again still holds what was read. The fields of a record lie
// at fixed distances from one another, so a fingerprint asks the table for one field's place
// and hashes each stretch of adjacent fields at once, not each field by a call of its own.
class TLdrRecordPrint {
public:
    TLdrRecordPrint() = default;
    explicit TLdrRecordPrint(std::vector<TCBColumn> Columns);
    uint64_t Of() const;

private:
    struct TSpan {
        std::ptrdiff_t From;  // from the first column's bytes
        size_t Size;
    };
    std::vector<TCBColumn> FColumns;  // the valid ones
    // The stretches, found at the first fingerprint (the table's record then at hand).
    mutable std::vector<TSpan> FSpans;
    mutable bool FPlaced = false;
    static uint64_t Hash(const char* First, const std::vector<TSpan>& Spans);
};

// The values a run keeps of the records it matched in one table, for the results: the
// table's shown fields, typed (numbers as double, dates as CCYYMMDD, flags as one byte,
// text as the stored bytes without the blanks after them), and the row's object (the
// quote id of the quote table). The results read them from here instead of seeking each
// record again. Wide text fields, mostly blank or short, keep in the row only where their
// text lies in a pool of texts, so 100,000 rows do not carry every field's full width.
class TLdrRowStore {
public:
    struct TSlot {
        const TLdrField* Field = nullptr;
        TCBColumn Column;
        char Type = 'C';
        int Offset = 0;
        int Length = 0;       // bytes in the row
        bool Pooled = false;  // text in the pool: the row holds its address and length
    };
    // Fields: the fields to keep (those the table lacks are left out); Object: the column
    // giving the row's object (not valid: 0). Distinct: records with the same values share
    // one row (Capture answers the row already kept), so the store grows with the distinct
    // values, not with the records.
    // Checked: the row keeps its record number and a fingerprint of these fields' stored bytes
    // too (whoever shows the record reads it again and tells by the fingerprint whether it
    // still holds what the run saw).
    void Prepare(const std::vector<const TLdrField*>& Fields, const TCBCursor* Cursor, TCBColumn Object,
                 bool Distinct = false, const std::vector<const TLdrField*>* Checked = nullptr);
    bool Empty() const { return FSlots.empty() && !FObject.Valid() && !FRecords; }
    bool KeepsRecords() const { return FRecords; }
    size_t RowBytes() const { return FSize; }
    const std::vector<const TLdrField*>& Checked() const { return FCheckedFields; }
    int32_t RecNo(int32_t Index) const;
    uint64_t Fingerprint(int32_t Index) const;
    // Keeps the current record's values; answers the row number.
    int32_t Capture();
    void Clear() {
        FBlocks.clear();
        FCount = 0;
        FDistinctRows.clear();
        FTexts.clear();
        FTextAt = nullptr;
        FTextFree = 0;
    }

    const TSlot* SlotOf(const TLdrField* Field) const;
    const char* Row(int32_t Index) const {
        const size_t i = static_cast<size_t>(Index);
        return FBlocks[i >> FBlockShift].get() + (i & ((size_t(1) << FBlockShift) - 1)) * FSize;
    }
    int32_t Object(int32_t Index) const;
    size_t Count() const { return FCount; }
    static double Number(const char* Row, const TSlot& S);
    static int32_t Date(const char* Row, const TSlot& S);
    static bool Flag(const char* Row, const TSlot& S);
    static std::string_view Text(const char* Row, const TSlot& S);

private:
    std::vector<TSlot> FSlots;
    TCBColumn FObject;
    bool FRecords = false;
    const TCBCursor* FCursor = nullptr;
    std::vector<const TLdrField*> FCheckedFields;
    TLdrRecordPrint FChecked;
    size_t FRecordAt = 0;  // the record number, then the fingerprint
    size_t FSize = 0;
    size_t FUsed = 0;  // bytes of a row that hold values
    bool FDistinct = false;
    std::unordered_map<std::string_view, int32_t> FDistinctRows;  // a kept row's bytes -> its number
    // Rows in blocks that never move, so keeping a row copies only that row; a block holds
    // 2^FBlockShift rows, about 4 MB of them.
    size_t FBlockShift = 11;
    std::vector<ldr::TStoreBlock> FBlocks;
    size_t FCount = 0;
    // The pool of wide fields' texts, in blocks that never move.
    static constexpr size_t kTextBlock = 64 * 1024;
    static constexpr size_t kLargeTextBlock = 4 * 1024 * 1024;  // the blocks after the first
    std::vector<ldr::TStoreBlock> FTexts;
    char* FTextAt = nullptr;  // the next free byte of the last block
    size_t FTextFree = 0;     // bytes left in the last block
    const char* KeepText(const char* Bytes, size_t Length);
};

// Whole-table reads that runs made one after another share. The agency snapshot runs many
// reports over the same tables: while a scope of one of these lives, a table read through
// for the same test (the top table's records when it has no items; a child table's records
// grouped by parent key, with their test's result) is read once, and every later run of the
// thread takes what that read found. The tables are then seen as the first read saw them.
// Without a scope every run reads for itself.
class TLdrSharedReads {
public:
    TLdrSharedReads();
    ~TLdrSharedReads();
    TLdrSharedReads(const TLdrSharedReads&) = delete;
    TLdrSharedReads& operator=(const TLdrSharedReads&) = delete;

    class TScope {
    public:
        explicit TScope(TLdrSharedReads& Reads);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TLdrSharedReads* FOuter;
    };
    // The reads of the innermost scope of this thread; null outside any.
    static TLdrSharedReads* Current();
    // Reads of a whole table kept here, and reads answered from them instead of the table.
    int64_t Kept() const { return FKept; }
    int64_t Reused() const { return FReused; }

    // Counts put off (while on): a run that would read a child table through only to count
    // its records under the passing top records leaves its count here and ends without it.
    // CountDeferred then reads each such table once for every run waiting on it. Until then
    // those runs hold no count: their results must not be built before it.
    void DeferCounts(bool On) { FDeferCounts = On; }
    // Makes the put-off counts, one read of each table for all of them. TLdrStopSignal when
    // the progress asks to stop, the table's error when it cannot be read: the counts still
    // waiting are then dropped, and their runs hold none.
    void CountDeferred();
    // Runs whose counts wait here.
    size_t Deferred() const;

private:
    friend class TLdrRun;
    struct TData;
    std::unique_ptr<TData> FData;
    int64_t FKept = 0, FReused = 0;
    bool FDeferCounts = false;
};

class TLdrRun {
public:
    TLdrRun(const TLdrDefinitions& Defs, const TLdrProgressGate& Progress);
    ~TLdrRun();
    TLdrRun(const TLdrRun&) = delete;
    TLdrRun& operator=(const TLdrRun&) = delete;

    // Counting instead of keeping (set before Run; off: keep every match). A summary shows
    // only how many matches each value of its sort field has, so a run for one keeps no
    // match: it counts them by the value of Field (kept once per distinct value) and
    // remembers when each value was last met. Field must be a shown field of a table that
    // is not iterative.
    // Counting with no field counts the matches alone (a figure that shows only how many).
    void CountBy(bool Counting, const TLdrField* Field) {
        FCounting = Counting;
        FCountBy = Counting ? Field : nullptr;
    }
    bool Counting() const { return FCounting; }
    // Only these records of the top table are read (set before Run; null: every record), in
    // the order given, so a run of them makes exactly the matches a whole run makes of them.
    void OnlyTopRecords(const std::vector<int32_t>* RecNos) { FTopOnly = RecNos; }
    // The field the results order by, and how many bytes of kept values a run may hold. A run
    // that keeps its matches keeps every shown value of its matched records, the smallest
    // tables' first, while they fit; of the other tables only each record's number, a
    // fingerprint of its shown values and this field's value: the results read the record
    // again when they show it.
    void SortedBy(const TLdrField* Field, size_t KeptValues) {
        FSortedBy = Field;
        FKeptValues = KeptValues;
    }
    const TLdrField* CountedBy() const { return FCountBy; }
    struct TTally {
        int64_t Count = 0;
        int64_t Last = -1;  // number of the last match with this value
    };
    // Per row of the counted table's store; Missing: matches without a record of that table.
    const std::vector<TTally>& Tally() const { return FTally; }
    const TTally& TallyMissing() const { return FTallyMissing; }
    int64_t MatchTotal() const { return FMatchTotal; }

    // Items must be in table order. Relative dates count from Today. ELdrError for a value
    // that cannot serve its field or a table that cannot be read; TLdrStopSignal when the
    // progress event asked to stop. The output categories are read here: a table that
    // neither carries items (itself or below it) nor shows columns is not walked.
    void Run(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today);
    void Clear();

    // The tables in table order (valid after Run).
    const std::vector<TLdrTable*>& Order() const { return FOrder; }
    const TLdrMatches& Matches() const { return FMatches; }
    // Largest number of child records met under one parent, per iterative table.
    int IterationCount(const TLdrTable* Table) const;
    // The kept values of a table's matched records; null when the run kept none.
    const TLdrRowStore* Store(const TLdrTable* Table) const;

private:
    struct TCompiledItem;
    struct TTableRun;
    struct TChildRecord;

    void CompileItems(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today);
    TCompiledItem CompileItem(const TLdrQueryItem& Item, TDateTime Today) const;
    static void CompileRelativeDate(TCompiledItem& C, const TLdrQueryItem& Item, const std::string& Text,
                                    TDateTime Today);
    void PrepareTables();
    void OpenTable(TTableRun& Table);
    bool RecordMatches(const TTableRun& Table);
    bool ItemHolds(const TCompiledItem& Item);
    // Reads the top table and walks the records that pass: the run's matches, or its counts.
    void ScanFirstTable();
    struct TTopPasses;
    struct TPassedBits;
    // The parts of the scan. The keys of top records some passing child record lies under,
    // ascending (reads the children first);
    std::vector<int32_t> WantedTopKeys(TTableRun& Top);
    // the passing top records of those keys, sought by key, in record order;
    void SeekTopRecords(TTableRun& Top, const std::vector<int32_t>& Wanted, TTopPasses& Passed);
    // the passing top records read through (only those of Wanted's keys when given), their
    // keys in Bits while it takes them;
    void ReadTopTable(TTableRun& Top, const std::vector<int32_t>* Wanted, TPassedBits* Bits, TTopPasses& Passed,
                      TLdrProgressGate::TCounter& Progress);
    // the child tables below the passing top records walked into matches (ChildrenRead: the
    // children were read already).
    void WalkPassedTops(TTableRun& Top, const TTopPasses& Passed, bool ChildrenRead,
                        TLdrProgressGate::TCounter& Progress);
    void GatherChildren(TTableRun& Child, const std::vector<int32_t>* ParentKeys);
    void GatherBelow(TTableRun& Parent, int Depth);
    bool WalkChildTables(TTableRun& Parent, int32_t ParentKey, int32_t ParentRow,
                         std::vector<TLdrKeyAssociation>* Match);
    TTableRun* RunOf(const TLdrTable* Table) const;
    // Every live record's key and number of a top table without items, from the shared
    // reads (read and kept there first when they lack it); null when no reads are shared or
    // the table's reading depends on this run. Steps the progress once per record.
    struct TTopRecords;
    const TTopRecords* SharedTopRecords(TTableRun& Top, TLdrProgressGate::TCounter& Progress);
    // What identifies a gathering of a child table's every record among the shared reads.
    static std::string GatherKey(const TTableRun& Child);
    bool TakeSharedGather(TTableRun& Child, const std::string& Key);
    void KeepSharedGather(const TTableRun& Child, const std::string& Key);
    void KeepMatch();
    void CaptureDeferred(TTableRun& Table);
    static bool Gatherable(const TTableRun& Child);
    static bool SeekableByKey(const TTableRun& Table);
    static bool ParentKeyOf(const TTableRun& Child, int32_t& Parent);
    // Counts over one child table, of one run or of several over the same table (put off
    // in TLdrSharedReads), made in one read of it.
    struct TDeferredCount;
    static void CountTogether(std::vector<TDeferredCount>& Counts, TLdrProgressGate::TCounter& Progress);
    // One record of such a count: the table's current record, under Parent.
    void CountRecord(const TDeferredCount& Count, int32_t Parent, int32_t RecNo);
    // Takes this run's count out of the reads where it waits.
    void ForgetDeferred();
    void DropCounts();

    friend class TLdrSharedReads;
    const TLdrDefinitions& FDefs;
    const TLdrProgressGate& FProgress;
    TLdrSharedReads* FShared = nullptr;      // the reads this run shares (while it runs)
    TLdrSharedReads* FDeferredIn = nullptr;  // the reads its count waits in
    std::vector<TLdrTable*> FOrder;
    std::vector<std::unique_ptr<TTableRun>> FRuns;  // one per table, in table order
    std::map<const TLdrTable*, TTableRun*> FRunOf;
    TLdrMatches FMatches;
    std::vector<TLdrKeyAssociation> FMatch;  // the match being walked
    std::map<const TLdrTable*, int> FIterations;
    std::string FScratch;
    size_t FMatchWidth = 0;  // tables a match can hold
    bool FCounting = false;
    const TLdrField* FCountBy = nullptr;
    const TLdrField* FSortedBy = nullptr;
    size_t FKeptValues = 0;
    const TLdrTable* FCountTable = nullptr;  // FCountBy's table while a run counts
    std::vector<TTally> FTally;
    TTally FTallyMissing;
    int64_t FMatchTotal = 0;
    int FDepth = 0;
    const std::vector<int32_t>* FTopOnly = nullptr;
};
