#include "reports/LdrResults.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "reports/LdrPickLists.h"
#include "tables/Cbdb.h"

using namespace ldr;

namespace {

bool NeedsQuotes(const std::string& Value) {
    for (unsigned char c : Value)
        if (c <= ' ' || c == '"') return true;
    return false;
}


}  // namespace

std::string QuoteResultValue(const std::string& Value) {
    if (!NeedsQuotes(Value)) return Value;
    return "\"" + ReplaceAllText("\"\"", "\"", Value) + "\"";
}

std::vector<std::string> SplitResultRow(const std::string& Text) {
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

void TLdrResults::Clear() {
    FRows.clear();
    FGroupTotals.clear();
    FSummaryLines.clear();
    FHeader.clear();
    FSummaryColumns.clear();
    FDetailColumns.clear();
    FSortColumn = -1;
    FMatchCount = 0;
}

void TLdrResults::AddMatchCount() {
    FSummaryLines.push_back("Number of matching records: " + std::to_string(FMatchCount));
}

void TLdrResults::BuildColumnHeaders(const TLdrRun& Run, TLdrField* FSortField,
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
                if (f.get() == FSortField) {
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

std::string TLdrResults::OutputValue(TLdrField& F, TCBTable& T) {
    std::string v;
    switch (F.Type) {
        case 'C':
            v = Trim(T.GetStringField(F.Name));
            break;
        case 'D': {
            const int32_t d = StoredDateValue(T.GetStringField(F.Name));
            if (d != 0) v = DateToStr(DateOfValue(d));
            break;
        }
        case 'L':
            v = T.GetBooleanField(F.Name) ? "Y" : "N";
            break;
        case 'N': {
            const double x = T.GetFloatField(F.Name);
            v = F.Decimals > 0 ? FloatText(x) : std::to_string(static_cast<long long>(std::llround(x)));
            break;
        }
        default:
            break;
    }
    if (F.Picklist != 0)
        if (const TLdrPickList* l = FDefs.PickLists().GetPickList(F.Picklist)) v = l->KeyToTitle(v);
    if (v.empty()) v = " ";
    return v;
}

void TLdrResults::AddOutputValues(TLdrTable& Table, std::vector<std::string>& Values) {
    for (const auto& f : Table.Fields)
        if (f->Output) Values.push_back(OutputValue(*f, *Table.Table));
}

void TLdrResults::AddMissingValues(TLdrTable& Table, std::vector<std::string>& Values) {
    for (const auto& f : Table.Fields)
        if (f->Output) Values.push_back(f->OnMissing.empty() ? " " : f->OnMissing);
}

namespace {

bool SeekOwnRecord(TLdrTable& Table, int32_t Key) {
    if (!Table.Table || Table.Tag.empty()) return false;
    TCBTable& T = *Table.Table;
    const std::string key = PadLeft(std::to_string(Key), Table.FieldWidth(Table.KeyField));
    for (bool ok = T.Seek(key, Table.Tag); ok; ok = T.SeekNext(key))
        if (!T.RecordDeleted()) return true;
    return false;
}

const TLdrKeyAssociation* ElementOf(const TLdrMatch& Match, const TLdrTable* Table) {
    for (const auto& e : Match)
        if (e.Table == Table) return &e;
    return nullptr;
}

}  // namespace

struct TLdrResults::TBuiltRow {
    std::string Text;
    int32_t Object = 0;
    std::string Value;  // the sort column's value
    int KeyKind = 0;    // 0 none, 1 text, 2 number
    std::string TextKey;
    double NumberKey = 0;
};

void TLdrResults::Build(const TLdrRun& Run, TLdrField* FSortField, bool SummaryMode,
                        const std::vector<TLdrField*>& ChosenColumns) {
    FRows.clear();
    FGroupTotals.clear();
    FMatchCount = 0;
    const std::vector<TLdrTable*> FOrder = Run.Order().empty() ? FDefs.TableOrder() : Run.Order();
    const std::vector<TLdrMatch>& FMatches = Run.Matches();
    BuildColumnHeaders(Run, FSortField, ChosenColumns);

    TLdrTable* quoteTable = nullptr;
    if (FDefs.Config().IsTessarin)
        for (TLdrTable* t : FOrder)
            if (SameText(t->Name, "QUOTE")) quoteTable = t;

    // The sort key follows the sort field's type: text ignoring case (and any field shown
    // through a pick list), numbers by value, dates by CCYYMMDD.
    int keyKind = 0;
    if (FSortColumn >= 0) {
        if (FSortField->Type == 'D' || FSortField->Type == 'C' || FSortField->Picklist != 0)
            keyKind = 1;
        else if (FSortField->Type == 'N')
            keyKind = 2;
    }

    std::vector<TBuiltRow> rows;
    rows.reserve(FMatches.size());
    std::vector<std::string> values;
    const int64_t total = static_cast<int64_t>(FMatches.size());
    TLdrProgressGate::TCounter progress(FProgress, TLdrProgress::psBuilding, total);
    for (const TLdrMatch& match : FMatches) {
        progress.Step();
        values.clear();
        const TLdrTable* current = nullptr;  // the quote table sits on this match's record
        for (TLdrTable* t : FOrder) {
            if (!FDefs.OutputCategories().IsEnabled(t->OutputCategory)) continue;
            const int sets = t->Iterative ? std::max(1, Run.IterationCount(t)) : 1;
            int made = 0;
            if (t->Iterative) {
                const TLdrKeyAssociation* e = ElementOf(match, t);
                bool known = e != nullptr;
                int32_t parentKey = e ? e->ParentKey : 0;
                if (!e)
                    if (const TLdrKeyAssociation* p = ElementOf(match, FDefs.FindTableByID(t->ParentID))) {
                        known = true;
                        parentKey = p->Key;
                    }
                if (known && t->Table && !t->ParentTag.empty()) {
                    TCBTable& T = *t->Table;
                    const std::string key = PadLeft(std::to_string(parentKey), t->FieldWidth(t->ParentKeyField));
                    for (bool ok = T.Seek(key, t->ParentTag); ok && made < sets; ok = T.SeekNext(key)) {
                        if (T.RecordDeleted()) continue;
                        AddOutputValues(*t, values);
                        ++made;
                    }
                }
            } else if (const TLdrKeyAssociation* e = ElementOf(match, t)) {
                if (SeekOwnRecord(*t, e->Key)) {
                    AddOutputValues(*t, values);
                    ++made;
                    if (t == quoteTable) current = t;
                }
            }
            for (; made < sets; ++made) AddMissingValues(*t, values);
        }
        TBuiltRow row;
        if (quoteTable)
            if (const TLdrKeyAssociation* e = ElementOf(match, quoteTable))
                if (current == quoteTable || SeekOwnRecord(*quoteTable, e->Key))
                    row.Object = quoteTable->Table->GetIntegerField("QUOTEID");
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) row.Text += '\t';
            row.Text += QuoteResultValue(values[i]);
        }
        if (FSortColumn >= 0 && static_cast<size_t>(FSortColumn) < values.size()) {
            row.Value = values[static_cast<size_t>(FSortColumn)];
            row.KeyKind = keyKind;
            if (keyKind == 1) {
                if (FSortField->Type == 'D') {
                    TDateTime d = 0;
                    row.TextKey = TryStrToDate(Trim(row.Value), d) ? std::to_string(DateValue(d)) : std::string();
                } else {
                    row.TextKey = UpperCase(row.Value);
                }
            } else if (keyKind == 2) {
                if (!ParseNumber(row.Value, row.NumberKey)) row.NumberKey = -std::numeric_limits<double>::infinity();
            }
        }
        rows.push_back(std::move(row));
        ++FMatchCount;
    }

    auto quoted = [](const std::string& s) { return ReplaceAllText("\"\"", "\"", s); };
    std::vector<std::string> totals;
    int counted = 0;
    if (FSortColumn >= 0) {
        std::stable_sort(rows.begin(), rows.end(), [](const TBuiltRow& a, const TBuiltRow& b) {
            if (a.KeyKind == 2) return a.NumberKey < b.NumberKey;
            if (a.KeyKind == 1) return a.TextKey < b.TextKey;
            return false;
        });
        const bool totalOnReport = FSortField->TotalOnReport;
        int n = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            FRows.push_back({rows[i].Text, rows[i].Object});
            ++n;
            ++counted;
            const std::string key = Trim(rows[i].Value);
            const bool last = i + 1 == rows.size();
            if (!last && SameText(key, Trim(rows[i + 1].Value))) continue;
            const std::string count = std::to_string(n);
            if (SummaryMode) totals.push_back("\"" + quoted(key) + "\"\t" + count);
            if (totalOnReport) {
                FRows.push_back({"\" \"", 0});
                FRows.push_back({"\"  Total for " + quoted(key) + ": " + count + "\"", -1});
                FRows.push_back({"\" \"", 0});
                FGroupTotals.push_back(key + "\t" + count);
            }
            n = 0;
        }
    } else {
        for (const TBuiltRow& r : rows) FRows.push_back({r.Text, r.Object});
        counted = static_cast<int>(rows.size());
    }

    if (FRows.empty()) return;
    if (SummaryMode) {
        FRows.clear();
        for (const std::string& t : totals) FRows.push_back({t, 0});
        FRows.push_back({" ", 0});
        FRows.push_back({"\"Total for All\"\t" + std::to_string(counted), 0});
    } else {
        std::string header;
        for (size_t i = 0; i < FHeader.size(); ++i) header += (i ? "\t" : "") + QuoteResultValue(FHeader[i]);
        FRows.insert(FRows.begin(), {header, 0});
    }
}
