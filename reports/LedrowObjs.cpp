#include "reports/LedrowObjs.h"

#include <algorithm>
#include <cmath>

#include "platform/Collation.h"
#include "tables/CbCursor.h"

namespace {

const char* const kStoppedText = "The report was stopped before it finished.";

}  // namespace

// ---------------------------------------------------------------- the report

TLdrReport::TLdrReport(const TLdrFolders& Folders, TCBDatabase* DB, TLdrPickListManager* PickLists)
    : FDefs(Folders, DB, PickLists), FRun(FDefs, FProgress), FResults(FDefs, FProgress) {}

TLdrReport::~TLdrReport() = default;

TDateTime TLdrReport::Today() const { return FClock ? std::floor(FClock()) : ::Today(); }

void TLdrReport::LoadDefinitions() {
    LoadConfig();
    LoadStructure();
    LoadOutputCategories();
}

void TLdrReport::LoadStructure() {
    FItems.clear();
    FSortField = FSecondSortField = nullptr;
    ChosenColumns.clear();
    ClearResults(true);
    FDefs.LoadStructure();
}

// ---------------------------------------------------------------- the query

TLdrQueryItem* TLdrReport::AddQueryItem(std::unique_ptr<TLdrQueryItem> Item) {
    FItems.push_back(std::move(Item));
    return FItems.back().get();
}

void TLdrReport::DeleteQueryItem(int Index) {
    if (Index >= 0 && Index < static_cast<int>(FItems.size())) FItems.erase(FItems.begin() + Index);
}

void TLdrReport::SetSortFields(TLdrField* First, TLdrField* Second) {
    FSortField = First;
    FSecondSortField = Second;
}

void TLdrReport::SetSortFieldFilter(const std::string& Text) {
    if (!FSortField) return;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->Field != FSortField || FItems[i]->Condition != lcEqual) continue;
        if (Text.empty())
            FItems.erase(FItems.begin() + static_cast<long>(i));
        else
            FItems[i]->Params = {Text};
        return;
    }
    if (Text.empty()) return;
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = FSortField;
    item->Condition = lcEqual;
    item->Params = {Text};
    AddQueryItem(std::move(item));
}

void TLdrReport::SetSortFieldGroup(const std::string& Group) {
    if (!FSortField) return;
    if (!Trim(Group).empty()) {
        SetSortFieldFilter(Group);
        return;
    }
    // "Equal to" with no value would not narrow anything: the blank group is its blank rows.
    SetSortFieldFilter("");
    for (const auto& i : FItems)
        if (i->Field == FSortField && i->Condition == lcBlank) return;
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = FSortField;
    item->Condition = lcBlank;
    AddQueryItem(std::move(item));
}

void TLdrReport::CopyQueryItems(const TLdrReport& Other) {
    FItems.clear();
    MissingColumns = Other.MissingColumns;
    for (const auto& i : Other.FItems) {
        TLdrField* f = MapField(i->Field);
        if (!f) continue;
        auto item = std::make_unique<TLdrQueryItem>(*i);
        item->Field = f;
        FItems.push_back(std::move(item));
    }
    FSortField = MapField(Other.FSortField);
    FSecondSortField = MapField(Other.FSecondSortField);
    SummaryMode = Other.SummaryMode;
    Descriptor.CategoryID = Other.Descriptor.CategoryID;
    Descriptor.SubCategoryID = Other.Descriptor.SubCategoryID;
    Descriptor.SubCategoryTitle = Other.Descriptor.SubCategoryTitle;
}

void TLdrReport::ListSortFields(std::vector<TLdrField*>& List) const {
    List.clear();
    for (TLdrTable* t : Tables())
        for (const auto& f : t->Fields)
            if (f->Sort) List.push_back(f.get());
}

TLdrField* TLdrReport::GetDefaultSortField() const {
    for (TLdrTable* t : TableOrder())
        if (TLdrField* f = t->DefaultSortField()) return f;
    return nullptr;
}

// ---------------------------------------------------------------- running

void TLdrReport::ClearResults(bool KeepItems) {
    FRun.Clear();
    FResults.Clear();
    if (!KeepItems) FItems.clear();
}

void TLdrReport::SetProgress(IProgress* Progress, int Interval) { FProgress.Set(Progress, Interval); }

bool TLdrReport::Execute() {
    FLastError.clear();
    FStatus = rsNotRun;
    ClearResults(true);
    if (!MissingColumns.empty()) {
        const TMissingColumn& m = MissingColumns.front();
        FLastError = "The report \"" + Descriptor.Title + "\" has a condition on the column " + m.Column +
                     ", which the table " + m.Table + " does not have. The report was not run.";
        FStatus = rsFailed;
        return false;
    }
    try {
        std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
            const std::string x = a->Field && a->Field->Table ? a->Field->Table->SeekOrderText() : "";
            const std::string y = b->Field && b->Field->Table ? b->Field->Table->SeekOrderText() : "";
            return UpperCase(x) < UpperCase(y);
        });
        const TLdrField* countBy = CountableSortField();
        FRun.CountBy(CountOnly || countBy, CountOnly ? nullptr : countBy);
        FRun.SortedBy(FSortField, KeptValues);
        FRun.Run(FItems, Today());
        FStatus = rsDone;
        return true;
    } catch (const TLdrStopSignal&) {
        FLastError = kStoppedText;
        FStatus = rsStopped;
    } catch (const std::exception& e) {
        FLastError = e.what();
        if (FLastError.empty()) FLastError = "The report could not be run.";
        FStatus = rsFailed;
    }
    ClearResults(true);
    return false;
}

namespace {

// A record met by the search for the first sort values: its sort field's text, and the
// beginning of its lines' text upper-cased (the values of the leading shown fields).
struct TNamed {
    std::string Text;
    int32_t RecNo;
    std::string Part;
    bool Ascii = true;  // Part holds no byte beyond ASCII
};

// The records of the least sort values. Below: those of the values before the last one
// taken, every one; Last: those of the last value, in the order their lines take among
// themselves when Ordered (by Part).
struct TFirstRecords {
    std::vector<int32_t> Below;
    std::vector<TNamed> Last;
    bool Ordered = false;
    size_t Live = 0;  // live records of the table
};

// The leading shown values of the current record as a line of the results begins with them
// (a blank value shows as one blank, quoted where the line quotes it), upper-cased, into
// N.Part.
void LeadingPart(const std::vector<TCBColumn>& Columns, std::string& Scratch, TNamed& N) {
    std::string part;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (i) part += '\t';
        std::string value(TableText(Columns[i].Bytes(), Scratch));
        if (value.empty()) value = " ";
        part += QuoteResultValue(value);
    }
    for (char& ch : part) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 0x80) N.Ascii = false;
        if (u >= 'a' && u <= 'z') ch = static_cast<char>(u - 'a' + 'A');
    }
    N.Part = std::move(part);
}

// The live records whose text in Column is among the First least by the collation the
// results sort names by, with every record that ties with the greatest of those. Parts: the
// leading shown fields, whose values order the records of one sort value among themselves
// when they are plain ASCII (a line's text begins with them, and rows of one key go by
// their text upper-cased).
TFirstRecords FirstRecordsByName(TCBCursor& C, const TCBColumn& Column, const std::vector<TCBColumn>& Parts,
                                 size_t First) {
    auto less = [](const TNamed& A, const TNamed& B) { return CollateNames(A.Text, B.Text) < 0; };
    std::vector<TNamed> heap;  // the least met so far, greatest first
    std::vector<TNamed> ties;  // records beyond First whose text ties with heap.front()
    heap.reserve(First + 1);
    std::string scratch;
    TFirstRecords out;
    C.SetOrder("");
    for (C.First(); !C.Eof(); C.Next()) {
        if (C.Deleted()) continue;
        ++out.Live;
        TNamed n{std::string(TableText(Column.Bytes(), scratch)), C.RecNo(), {}};
        if (heap.size() < First) {
            LeadingPart(Parts, scratch, n);
            heap.push_back(std::move(n));
            std::push_heap(heap.begin(), heap.end(), less);
            continue;
        }
        const int c = CollateNames(n.Text, heap.front().Text);
        if (c > 0) continue;
        LeadingPart(Parts, scratch, n);
        if (c == 0) {
            ties.push_back(std::move(n));
            continue;
        }
        std::pop_heap(heap.begin(), heap.end(), less);
        TNamed gone = std::move(heap.back());
        heap.back() = std::move(n);
        std::push_heap(heap.begin(), heap.end(), less);
        // The record let go still ties with the greatest kept, or nothing beyond does.
        if (CollateNames(gone.Text, heap.front().Text) == 0)
            ties.push_back(std::move(gone));
        else
            ties.clear();
    }
    if (heap.empty()) return out;
    const std::string last = heap.front().Text;
    for (TNamed& n : heap) {
        if (CollateNames(n.Text, last) < 0)
            out.Below.push_back(n.RecNo);
        else
            out.Last.push_back(std::move(n));
    }
    for (TNamed& n : ties) out.Last.push_back(std::move(n));
    out.Ordered =
        !Parts.empty() && std::all_of(out.Last.begin(), out.Last.end(), [](const TNamed& N) { return N.Ascii; });
    if (out.Ordered)
        std::stable_sort(out.Last.begin(), out.Last.end(),
                         [](const TNamed& A, const TNamed& B) { return A.Part < B.Part; });
    return out;
}

// The records Below and the first Count of Last (with those after them alike in their
// part), ascending; Cut: some of Last left out.
std::vector<int32_t> FirstRecords(const TFirstRecords& F, size_t Count, bool& Cut) {
    std::vector<int32_t> records = F.Below;
    size_t n = F.Ordered ? std::min(Count, F.Last.size()) : F.Last.size();
    while (n > 0 && n < F.Last.size() && F.Last[n].Part == F.Last[n - 1].Part) ++n;
    Cut = n < F.Last.size();
    for (size_t i = 0; i < n; ++i) records.push_back(F.Last[i].RecNo);
    std::sort(records.begin(), records.end());
    return records;
}

}  // namespace

bool TLdrReport::ExecuteFirstLines(size_t Lines) {
    const TLdrField* f = FSortField;
    const std::vector<TLdrTable*> order = TableOrder();
    if (SummaryMode || CountOnly || !f || f->Type != 'C' || f->Picklist != 0 || order.empty() ||
        f->Table != order.front() || f->Table->Iterative || !f->Table->Table || !MissingColumns.empty())
        return false;
    const TLdrTable& top = *f->Table;
    struct TAll {
        TLdrRun& Run;
        ~TAll() { Run.OnlyTopRecords(nullptr); }
    } all{FRun};
    try {
        TCBCursor c(*top.Table);
        const TCBColumn column = c.FindColumn(f->Name);
        if (!column.Valid()) return false;
        // The top table's shown fields lead every line; those of plain text order the lines
        // of one sort value.
        std::vector<TCBColumn> parts;
        if (OutputCategories().IsEnabled(top.OutputCategory))
            for (const auto& field : top.Fields) {
                if (!field->Output) continue;
                const TCBColumn part =
                    field->Type == 'C' && field->Picklist == 0 ? c.FindColumn(field->Name) : TCBColumn();
                if (!part.Valid()) break;
                parts.push_back(part);
            }
        // A record shows in a few lines: a page needs a few hundred records at the most.
        for (size_t first = 128;; first *= 4) {
            const TFirstRecords found = FirstRecordsByName(c, column, parts, first);
            for (size_t count = first;; count *= 4) {
                bool cut = false;
                const std::vector<int32_t> records = FirstRecords(found, count, cut);
                // Nearly every record: the whole run costs little more.
                if (records.size() * 4 > found.Live) return Fail();
                FRun.OnlyTopRecords(&records);
                if (!Execute() || !BuildResults() || SortColumn() < 0) return Fail();
                // Where the records of the last value were cut, the lines of its group
                // totals are not the report's either.
                if (Rows().size() >= Lines + (cut ? 3 : 0)) return true;
                if (!cut) break;
            }
        }
    } catch (const std::exception&) {
        // The whole run meets the same fault and tells it.
    }
    return Fail();
}

bool TLdrReport::Fail() {
    ClearResults(true);
    FStatus = rsNotRun;
    FLastError.clear();
    return false;
}

// ---------------------------------------------------------------- results

bool TLdrReport::BuildResults() {
    FResults.ClearSummaryLines();
    // After a stopped run there are no matches, and a count of 0 would claim that nothing
    // matched: rows come again only from a new run.
    if (FStatus == rsStopped) {
        ClearResults(true);
        return false;
    }
    try {
        if (!FResults.Build(FRun, FSortField, SummaryMode, ChosenColumns, CountOnly)) {
            // The run only counted; these results show its rows.
            FRun.CountBy(false, nullptr);
            FRun.Run(FItems, Today());
            FResults.Build(FRun, FSortField, SummaryMode, ChosenColumns);
        }
    } catch (const TLdrStopSignal&) {
        // The matches are dropped too: rows built again later must come from a new run.
        FLastError = kStoppedText;
        FStatus = rsStopped;
        ClearResults(true);
        return false;
    } catch (const std::exception& e) {
        FLastError = e.what();
        if (FLastError.empty()) FLastError = "The report results could not be built.";
        FStatus = rsFailed;
        ClearResults(true);
        AddMatchCount();
        return false;
    }
    FStatus = rsDone;
    AddMatchCount();
    return true;
}

void TLdrReport::AddMatchCount() { FResults.AddMatchCount(); }

// A summary whose sort field is a shown field of a table that is not iterative is made
// from counts: its run keeps no rows.
const TLdrField* TLdrReport::CountableSortField() const {
    const TLdrField* f = FSortField;
    if (!SummaryMode || !f || !f->Output || !f->Table || f->Table->Iterative || !f->Table->Table) return nullptr;
    if (!FDefs.OutputCategories().IsEnabled(f->Table->OutputCategory)) return nullptr;
    return f;
}

// ---------------------------------------------------------------- factory

std::unique_ptr<TLdrReport> TReportFactory::CreateReport(const TLdrFolders& Folders, TCBDatabase* DB,
                                                         TLdrPickListManager* PickLists) {
    auto report = std::make_unique<TLdrReport>(Folders, DB, PickLists);
    report->LoadDefinitions();
    return report;
}
