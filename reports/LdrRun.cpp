#include "reports/LdrRun.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

constexpr int kMaxDepth = 32;

}  // namespace

struct TLdrRun::TCompiledItem {
    enum TKind { kAlways, kNever, kText, kSortValue, kNumber, kDate, kRange, kLogical };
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
};

TLdrRun::TLdrRun(const TLdrDefinitions& Defs, const TLdrProgressGate& Progress) : FDefs(Defs), FProgress(Progress) {}

TLdrRun::~TLdrRun() = default;

void TLdrRun::Clear() {
    FMatches.clear();
    FIterations.clear();
    FCompiled.clear();
}

int TLdrRun::IterationCount(const TLdrTable* Table) const {
    auto it = FIterations.find(Table);
    return it == FIterations.end() ? 0 : it->second;
}

void TLdrRun::Run(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today) {
    Clear();
    FOrder = FDefs.TableOrder();
    CompileItems(Items, Today);
    ScanFirstTable();
}

// Each item is turned once per run into what its record test needs; a value that cannot
// serve its field fails the whole run with one message.
void TLdrRun::CompileItems(const std::vector<std::unique_ptr<TLdrQueryItem>>& Items, TDateTime Today) {
    FCompiled.clear();
    for (const auto& it : Items) {
        const TLdrQueryItem& item = *it;
        TLdrField* f = item.Field;
        if (!f || !f->Table) continue;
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
            throw ELdrError("The value \"" + value + "\" of the lookup item " + item.GetDisplayText() + " is not " +
                            what + ".");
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
            throw ELdrError("The lookup item on " + f->Title + " has an unknown condition " + std::to_string(cond) +
                            ".");
        const bool numericCondition = cond <= lcGreaterOrEqual || cond == lcFromTo || cond == lcOneOf;

        if (cond == lcApplied) {
            c.Kind = TCompiledItem::kAlways;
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
                const std::string keyword = UpperCase(Trim(TextBefore(p1, ",")));
                long long n = 0;
                if (!ParseInteger(TextAfter(p1, ","), n) || n < -1000000 || n > 1000000)
                    fail(item.Param(1), "a relative date");
                int y = 0, m = 0, d = 0;
                DecodeDate(Today, y, m, d);
                c.Kind = TCompiledItem::kRange;
                c.To = std::numeric_limits<int32_t>::max();
                if (keyword == "ALL") {
                    c.Kind = TCompiledItem::kAlways;
                } else if (keyword == "DAY") {
                    c.From = c.To = DateValue(Today - static_cast<double>(n));
                } else if (keyword == "DAYS") {
                    c.From = DateValue(Today - static_cast<double>(n));
                } else if (keyword == "MONTH") {
                    if (n == 0) {
                        c.From = y * 10000 + m * 100 + 1;
                    } else {
                        const int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
                        c.From = py * 10000 + pm * 100 + 1;
                        c.To = py * 10000 + pm * 100 + DaysInMonth(py, pm);
                    }
                } else if (keyword == "YEAR") {
                    if (n == 0) {
                        c.From = y * 10000 + 101;
                    } else {
                        const long long year = y - n;
                        c.From = static_cast<int32_t>(year * 10000 + 101);
                        c.To = static_cast<int32_t>(year * 10000 + 1231);
                    }
                } else {
                    throw ELdrError("The relative date \"" + item.Param(1) + "\" of the lookup item " +
                                    item.GetDisplayText() + " is not known (" + keyword + ").");
                }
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
        FCompiled[f->Table].push_back(std::move(c));
    }
    // A table whose descendants carry items needs a record of its own for them to hold on:
    // a condition on a grandchild table is not met by a parent without children.
    FConstrained.clear();
    for (const auto& [table, items] : FCompiled) {
        const TLdrTable* t = table;
        for (int depth = 0; t && depth <= kMaxDepth; ++depth) {
            if (!FConstrained.insert(t).second) break;
            t = FDefs.FindTableByID(t->ParentID);
        }
    }
    // Only tables that test something or show something are walked (with the tables above
    // them): the rest could neither drop a row nor add a value to one.
    FWalked.clear();
    for (const TLdrTable* table : FDefs.Tables()) {
        if (!FConstrained.count(table) && !FDefs.OutputCategories().IsEnabled(table->OutputCategory)) continue;
        const TLdrTable* t = table;
        for (int depth = 0; t && depth <= kMaxDepth; ++depth) {
            if (!FWalked.insert(t).second) break;
            t = FDefs.FindTableByID(t->ParentID);
        }
    }
}

bool TLdrRun::ItemHolds(const TCompiledItem& c, TCBTable& T) {
    bool holds = false;
    switch (c.Kind) {
        case TCompiledItem::kAlways:
            holds = true;
            break;
        case TCompiledItem::kNever:
            holds = false;
            break;
        case TCompiledItem::kText: {
            const std::string v = UpperCase(Trim(T.GetStringField(c.FieldName)));
            if (c.Condition == lcOneOf) {
                holds = std::find(c.Texts.begin(), c.Texts.end(), v) != c.Texts.end();
            } else {
                holds = MatchText(c.Condition, c.Texts.front(), v);
            }
            break;
        }
        case TCompiledItem::kSortValue: {
            const double v = c.List->SortValueOf(Trim(T.GetStringField(c.FieldName)));
            if (c.Condition == lcOneOf)
                holds = std::find(c.Numbers.begin(), c.Numbers.end(), v) != c.Numbers.end();
            else
                holds = MatchValue(c.Condition, c.P1, c.P2, v);
            break;
        }
        case TCompiledItem::kNumber: {
            const double v = T.GetFloatField(c.FieldName);
            if (c.Condition == lcOneOf)
                holds = std::find(c.Numbers.begin(), c.Numbers.end(), v) != c.Numbers.end();
            else
                holds = MatchValue(c.Condition, c.P1, c.P2, v);
            break;
        }
        case TCompiledItem::kDate:
            holds = MatchValue(c.Condition, c.P1, c.P2, StoredDateValue(T.GetStringField(c.FieldName)));
            break;
        case TCompiledItem::kRange: {
            const int32_t v = StoredDateValue(T.GetStringField(c.FieldName));
            holds = v >= c.From && v <= c.To;
            break;
        }
        case TCompiledItem::kLogical:
            holds = T.GetBooleanField(c.FieldName) == c.WantTrue;
            break;
    }
    if (holds && !c.OtherName.empty()) holds = UpperCase(Trim(T.GetStringField(c.OtherName))) == c.OtherValue;
    return holds;
}

bool TLdrRun::RecordMatches(TLdrTable& Table) {
    auto it = FCompiled.find(&Table);
    if (it == FCompiled.end()) return true;
    for (const TCompiledItem& c : it->second)
        if (!ItemHolds(c, *Table.Table)) return false;
    return true;
}

void TLdrRun::ScanFirstTable() {
    if (FOrder.empty()) throw ELdrError("The report definitions hold no tables.");
    TLdrTable& top = *FOrder.front();
    if (!top.Table) return;
    TCBTable& T = *top.Table;
    T.SetSortOrder("");
    const int64_t total = T.GetRecordCount();
    TLdrProgressGate::TCounter progress(FProgress, TLdrProgress::psReading, total);
    for (T.First(); !T.Eof(); T.Next()) {
        progress.Step();
        if (T.RecordDeleted() || !RecordMatches(top)) continue;
        WalkChildTables(top, T.GetIntegerField(top.KeyField), nullptr);
    }
}

// A record of a child table counts as matching when it passes its own test and the walk
// below it holds, at every depth: a condition on a grandchild table filters like one on a
// child table.
bool TLdrRun::WalkChildTables(TLdrTable& Parent, int32_t ParentKey, TLdrMatch* Match) {
    struct TDepth {
        int& D;
        explicit TDepth(int& d) : D(d) {
            if (++D > kMaxDepth) throw ELdrError("The table structure of the report definitions loops.");
        }
        ~TDepth() { --D; }
    } depth(FDepth);
    bool result = true;
    for (TLdrTable* childPtr : FOrder) {
        TLdrTable& child = *childPtr;
        if (child.ParentID != Parent.ID || &child == &Parent || !FWalked.count(&child)) continue;
        int matched = 0, seen = 0;
        bool tableOK = true;  // SuccessOnAny forgives this table's own failures, no other's
        if (!child.ParentTag.empty() && child.Table) {
            TCBTable& T = *child.Table;
            const std::string key = PadLeft(std::to_string(ParentKey), child.FieldWidth(child.ParentKeyField));
            for (bool ok = T.Seek(key, child.ParentTag); ok; ok = T.SeekNext(key)) {
                if (T.RecordDeleted()) continue;
                ++seen;
                if (child.SuccessOnAny) tableOK = true;
                bool pass = RecordMatches(child);
                if (pass) {
                    const int32_t own = T.GetIntegerField(child.KeyField);
                    if (!Match) {
                        TLdrMatch list;
                        list.push_back({&Parent, 0, ParentKey});
                        list.push_back({&child, ParentKey, own});
                        pass = WalkChildTables(child, own, &list);
                        if (pass) FMatches.push_back(std::move(list));
                    } else {
                        const size_t mark = Match->size();
                        Match->push_back({&child, ParentKey, own});
                        pass = WalkChildTables(child, own, Match);
                        if (!pass) Match->resize(mark);
                    }
                    // The walk below moved only other tables; this one is still on its record.
                }
                if (pass)
                    ++matched;
                else if (!(child.SuccessOnAny && seen > 1))
                    tableOK = false;
            }
        }
        if (!tableOK) result = false;
        if (FConstrained.count(&child) && matched == 0) {
            result = false;
            break;
        }
        if (child.Iterative && matched > 0) {
            int& count = FIterations[&child];
            count = std::max(count, seen);
        }
    }
    return result;
}
