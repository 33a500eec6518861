#pragma once
// The results of a run: the header and the column lists the canvas draws, the result rows
// (sorted and grouped on the sort field, with group totals), and the summary lines.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <variant>
#include <vector>

#include "reports/LdrMemory.h"
#include "reports/LdrDefs.h"
#include "reports/LdrQuery.h"
#include "reports/LdrRun.h"

class TCBTable;

// The text of a result row: its own, or a view of text kept elsewhere (rows whose text was
// made with the results, kept in one block of memory for thousands of rows rather than an
// allocation each), valid while that text stands.
class TLdrRowText {
public:
    TLdrRowText() = default;
    TLdrRowText(std::string Text) : FText(std::move(Text)) {}
    TLdrRowText(const char* Text) : FText(std::string(Text)) {}
    // Text kept elsewhere, which must outlive the row.
    static TLdrRowText Kept(std::string_view Text) {
        TLdrRowText t;
        t.FText = Text;
        return t;
    }
    std::string_view View() const {
        if (const std::string* own = std::get_if<std::string>(&FText)) return *own;
        return std::get<std::string_view>(FText);
    }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    friend bool operator==(const TLdrRowText& A, std::string_view B) { return A.View() == B; }
    friend std::string operator+(std::string A, const TLdrRowText& B) { return A.append(B.View()); }
    friend std::string operator+(const TLdrRowText& A, std::string_view B) { return std::string(A.View()).append(B); }
    friend std::ostream& operator<<(std::ostream& Out, const TLdrRowText& T) { return Out << T.View(); }

private:
    std::variant<std::string, std::string_view> FText;
};

// A result row: values joined with TAB (values holding a blank, a control character or
// a double quote are enclosed in double quotes, inner quotes doubled), and its object: the
// quote id, 0, or -1 for a group total line.
struct TLdrResultRow {
    TLdrRowText Text;
    int32_t Object = 0;
};
// The lines of a report's results. A detail report keeps what ordering, grouping and paging
// need (each row's match and sort value, its object, the order and where groups end) and
// makes a line's text each time the line is read (drawn, printed, exported), so the first
// page comes after the sort, not after the text of every row, and a report read to its end
// holds the text of no more than one key's rows (those made to order them). A report that
// reads a table for its values (an iterative table's sets) makes every row's text with the
// results instead, as the tables stood then. Lines are handed out by value; a line's text
// may view text the results keep, valid until they are built again or cleared.
// A large report's run keeps of each matched record only its number, its object, its sort
// value and a fingerprint of its shown values (TLdrRun::SortedBy); a line reads its records
// again, with those of the lines around it (a stretch of lines read in record order, whose
// values serve the stretch's lines for half a second at most). Lines read on at once past the
// longest stretch (a print, an export) read the records of every line still to come in one
// pass in record order, and take their values from there, kept in a scratch file of the
// user's temporary folder while the lines are read on. A record that no longer
// holds what the run saw (edited, deleted, or another record at its number after a pack)
// shows "(changed since the report was run)" in place of each of its values but the sort
// value, which the run kept; a record that cannot be read shows "(not read: " + why + ")".
// A row never shows another record's values for its own.
class TLdrResultRows {
public:
    class const_iterator {
    public:
        using value_type = TLdrResultRow;
        using difference_type = std::ptrdiff_t;
        using reference = TLdrResultRow;
        using iterator_category = std::input_iterator_tag;
        const_iterator() = default;
        const_iterator(const TLdrResultRows* Owner, size_t Index) : FOwner(Owner), FIndex(Index) {}
        TLdrResultRow operator*() const { return (*FOwner)[FIndex]; }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++FIndex;
            return was;
        }
        bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }

    private:
        const TLdrResultRows* FOwner = nullptr;
        size_t FIndex = 0;
    };
    size_t size() const { return FMake ? FCount : FLines.size(); }
    bool empty() const { return size() == 0; }
    TLdrResultRow operator[](size_t Index) const { return FMake ? FMake(Index) : FLines[Index]; }
    TLdrResultRow at(size_t Index) const {
        if (Index >= size()) throw std::out_of_range("no such result row");
        return (*this)[Index];
    }
    TLdrResultRow front() const { return (*this)[0]; }
    TLdrResultRow back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend class TLdrResults;
    void push_back(TLdrResultRow Row) { FLines.push_back(std::move(Row)); }
    void clear() {
        FLines.clear();
        FCount = 0;
        FMake = nullptr;
    }
    std::vector<TLdrResultRow> FLines;  // lines made at once
    size_t FCount = 0;                  // lines made when read
    std::function<TLdrResultRow(size_t)> FMake;
};

// The rows a canvas draws: a report's results or rows of its own. Rows are handed out by
// value, as the results make them.
class TLdrRowsView {
public:
    TLdrRowsView(const std::vector<TLdrResultRow>& Rows) : FVector(&Rows) {}
    TLdrRowsView(const TLdrResultRows& Rows) : FResults(&Rows) {}
    size_t size() const { return FResults ? FResults->size() : FVector->size(); }
    bool empty() const { return size() == 0; }
    TLdrResultRow operator[](size_t Index) const { return FResults ? (*FResults)[Index] : (*FVector)[Index]; }
    // Which rows these are (the same for the same rows).
    const void* Identity() const {
        return FResults ? static_cast<const void*>(FResults) : static_cast<const void*>(FVector);
    }
    class const_iterator {
    public:
        const_iterator(const TLdrRowsView* Owner, size_t Index) : FOwner(Owner), FIndex(Index) {}
        TLdrResultRow operator*() const { return (*FOwner)[FIndex]; }
        const_iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator==(const const_iterator& Other) const { return FIndex == Other.FIndex; }

    private:
        const TLdrRowsView* FOwner;
        size_t FIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    const std::vector<TLdrResultRow>* FVector = nullptr;
    const TLdrResultRows* FResults = nullptr;
};

// Splits a result row at TAB and removes the quoting.
std::vector<std::string> SplitResultRow(std::string_view Text);
// The quoting of one value of a result row.
std::string QuoteResultValue(const std::string& Value);

class TLdrResults {
public:
    TLdrResults(const TLdrDefinitions& Defs, const TLdrProgressGate& Progress);
    ~TLdrResults();
    TLdrResults(const TLdrResults&) = delete;
    TLdrResults& operator=(const TLdrResults&) = delete;

    // Rows of the run's matches; ELdrError when a table could not be read, TLdrStopSignal
    // when the progress event asked to stop. SortField may be null (rows in match order).
    // False, with no rows, when the run only counted (TLdrRun::CountBy) and these results
    // need more than its counts: the caller runs again keeping every match.
    // CountOnly: only the match count is wanted (no rows, no totals).
    bool Build(const TLdrRun& Run, TLdrField* SortField, bool SummaryMode, const std::vector<TLdrField*>& ChosenColumns,
               bool CountOnly = false);
    // "Number of matching records: " + the match count.
    void AddMatchCount();
    void Clear();
    void ClearSummaryLines() { FSummaryLines.clear(); }

    const TLdrResultRows& Rows() const { return FRows; }
    const std::vector<std::string>& GroupTotals() const { return FGroupTotals; }
    const std::vector<std::string>& SummaryLines() const { return FSummaryLines; }
    int MatchCount() const { return FMatchCount; }
    const std::vector<std::string>& Header() const { return FHeader; }
    const std::vector<int>& SummaryColumns() const { return FSummaryColumns; }
    const std::vector<int>& DetailColumns() const { return FDetailColumns; }
    int SortColumn() const { return FSortColumn; }

    // One distinct shown value of the sort column with the key it sorts by.
    struct TSortValue {
        std::string Value;
        std::string TextKey;
        double NumberKey = 0;
    };

private:
    struct TKeptColumn;
    struct TOutTable;
    struct TDeferred;
    std::string_view ShownValue(TKeptColumn& Column, const char* Row, const TCBColumn* Read, std::string& Scratch);
    static std::string_view Titled(TKeptColumn& Column, std::string_view Value);
    bool BuildCounted(const TLdrRun& Run, TLdrField* SortField, const std::vector<TLdrField*>& ChosenColumns);
    void BuildColumnHeaders(const TLdrRun& Run, TLdrField* SortField, const std::vector<TLdrField*>& ChosenColumns);

    // The parts of a build of kept matches, in their order:
    // the output tables, how each is shown and whether rows can make their text when read;
    std::unique_ptr<TDeferred> PrepareOutput(const TLdrRun& Run, const TLdrField* SortField, bool NeedText);
    // each match's object and sort value, and the text of rows that cannot wait (read from a
    // table, which may change after the run); counts the matches;
    void CollectMatches(TDeferred& D, const TLdrField* SortField, bool NeedText);
    // the matches in key order (Sorted, RankStart), rows of one key ordered now where their
    // groups depend on it;
    void OrderMatches(TDeferred& D, bool NeedText);
    // whether the group at row i of the order ends there;
    bool GroupEndsAt(const TDeferred& D, size_t I) const;
    // the lines (LinePos) and the group totals; answers a summary's group lines.
    std::vector<std::string> LayOutLines(TDeferred& D, const TLdrField* SortField, bool SummaryMode, bool NeedText,
                                         int& Counted);

    // A line of a detail report, made as it is read.
    TLdrResultRow MakeLine(size_t Line);
    // One match's row: its text in D.Line (when Text; answers what its bytes hold), its sort
    // column's value, its object (when WantObject) and its column count; TableRead: a value
    // or the object was read from a table rather than from the run.
    uint8_t MakeRow(TDeferred& D, TLdrMatch Match, bool Text, bool WantObject, std::string& SortValue, int32_t& Object,
                    int& At, bool& TableRead);
    struct TRowMaker;
    // The values of an output table's record that the run kept (Kept: its row in the store):
    // those the store keeps, the others read from the record again.
    void PutKept(TDeferred& D, TOutTable& Out, int32_t Kept, TRowMaker& Row);
    // Makes the record of a store's row current: empty when it still holds what the run saw,
    // else what its values show instead (it changed, or could not be read).
    std::string ReadKeptRecord(TOutTable& Out, int32_t Kept);
    // The sort values of every row of an output table's store, read from the records.
    void ReadSortValues(TDeferred& D, TOutTable& Out);
    // The sets of an iterative output table under the match, read from the table (TableRead
    // set when it was); answers how many.
    int PutChildSets(TDeferred& D, TOutTable& Out, TLdrMatch Match, TRowMaker& Row, bool& TableRead);
    // The shown values of the current record of an output table read from the table.
    void AddOutputValues(TOutTable& Out, std::vector<std::string>& Values);
    void AddMissingValues(TLdrTable& Table, std::vector<std::string>& Values);
    // Reads the records of the lines at places From..To of the order in record order and
    // keeps what those lines show of them, in place of the stretch read before: lines read
    // in their order would read the records in no order, each with a call of its own.
    void ReadStretch(TDeferred& D, uint32_t From, uint32_t To);
    void ReadStretchAt(TDeferred& D, uint32_t Code, uint32_t Rank);
    // Lines read on (a print, an export) past where their records were read: the records of
    // every line from place From of the order to the end, read once in record order, their
    // values kept in a scratch file by stretch of lines, so that the stretches after are read
    // from there and not from the table again, each across the whole table. Nothing kept
    // when the scratch file cannot be written: the stretches then read the table.
    void SpillLines(TDeferred& D, uint32_t From);
    // The values of the lines at places From..To kept there, as ReadStretch keeps them; false
    // when they cannot be read back.
    bool ReadSpilled(TDeferred& D, TOutTable& Out, uint32_t From, uint32_t To);
    // A match's text: made with the results, or made now into D.Line.
    std::string_view RowText(TDeferred& D, uint32_t Match, bool& Beyond);
    void SortRank(TDeferred& D, uint32_t Rank);
    std::vector<uint32_t> OrderByRowText(TDeferred& D, uint32_t From, uint32_t To, std::string& Made,
                                         std::vector<std::pair<size_t, size_t>>& Spans);
    void PresortRank(TDeferred& D, uint32_t Rank);
    void SortAlike(TDeferred& D, uint32_t Code, uint32_t Rank);
    void ClearRows();

    const TLdrDefinitions& FDefs;
    const TLdrProgressGate& FProgress;
    TLdrResultRows FRows;
    std::unique_ptr<TDeferred> FDeferred;
    // The texts of rows made with the results, in blocks that never move.
    std::vector<ldr::TStoreBlock> FTextBlocks;
    char* FTextAt = nullptr;
    size_t FTextFree = 0;
    std::string_view KeepText(std::string_view Text);
    std::vector<std::string> FGroupTotals;
    std::vector<std::string> FSummaryLines;
    std::vector<std::string> FHeader;
    std::vector<int> FSummaryColumns;
    std::vector<int> FDetailColumns;
    int FSortColumn = -1;
    int FMatchCount = 0;
    std::unordered_map<int32_t, std::string> FDates;  // CCYYMMDD -> shown date
};
