#include "reports/LedrowObjs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <pugixml.hpp>

#include "foundation/kvyXMLDoc.h"
#include "platform/Paths.h"
#include "tables/Cbdb.h"

namespace {

pugi::xml_node Child(const pugi::xml_node& Node, const char* Name) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && SameText(c.name(), Name)) return c;
    return {};
}

std::string Field(const pugi::xml_node& Node, const char* Name) {
    pugi::xml_node c = Child(Node, Name);
    return c ? Trim(c.child_value()) : std::string();
}

const char* const kConditionNames[kLdrConditionCount] = {
    "Equal to",
    "Not Equal to",
    "Less than",
    "Greater than",
    "Less than or Equal to",
    "Greater than or Equal to",
    "Contains",
    "Does not Contain",
    "From / To",
    "Equal to One of These",
    "Is Blank",
    "Is Not Blank",
    "Is Applied",
};

// Numbers are read and written without the locale.
bool ParseNumber(const std::string& Text, double& Value) {
    const std::string t = Trim(Text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, Value);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(Value);
}

bool ParseInteger(const std::string& Text, long long& Value) {
    const std::string t = Trim(Text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, Value);
    return r.ec == std::errc() && r.ptr == e;
}

std::string FloatText(double Value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    if (s == "-0") s = "0";
    return s;
}

// Dates in a run are compared as CCYYMMDD integers; a blank date is 0.
int32_t StoredDateValue(const std::string& Raw) {
    if (Raw.size() < 8) return 0;
    int32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = Raw[static_cast<size_t>(i)];
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    int y = v / 10000, m = v / 100 % 100, d = v % 100;
    return IsValidDateParts(y, m, d) ? v : 0;
}

int32_t DateValue(TDateTime Date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(Date, y, m, d);
    return y * 10000 + m * 100 + d;
}

TDateTime DateOfValue(int32_t Value) { return EncodeDate(Value / 10000, Value / 100 % 100, Value % 100); }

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

bool NeedsQuotes(const std::string& Value) {
    for (unsigned char c : Value)
        if (c <= ' ' || c == '"') return true;
    return false;
}

// The child elements named Name, in file order.
std::vector<pugi::xml_node> Children(const pugi::xml_node& Node, const char* Name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && SameText(c.name(), Name)) out.push_back(c);
    return out;
}

std::string FolderKey(const std::string& Folder) {
    std::string s;
    for (char c : Folder)
        if (c != '\\' && c != '/') s += c;
    return UpperCase(Trim(s));
}

constexpr int kMaxDepth = 32;

// Thrown out of the walk when the progress event asks to stop; not an error, so it is no
// std::exception and no error handler takes it for one.
struct TLdrStopSignal {};

const char* const kStoppedText = "The report was stopped before it finished.";

std::string Grouped(int64_t Value) {
    std::string digits = std::to_string(Value < 0 ? -Value : Value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return Value < 0 ? "-" + digits : digits;
}

}  // namespace

std::string ProgressText(const TLdrProgress& Progress) {
    std::string text = Progress.Stage == TLdrProgress::psReading ? "Reading records: " : "Building rows: ";
    text += Grouped(Progress.Done);
    if (Progress.Total > 0) text += " of " + Grouped(Progress.Total);
    return text;
}

int ProgressPercent(const TLdrProgress& Progress) {
    if (Progress.Total <= 0 || Progress.Done <= 0) return 0;
    if (Progress.Done >= Progress.Total) return 100;
    return static_cast<int>(Progress.Done * 100 / Progress.Total);
}

std::string ConditionName(int Condition) {
    if (Condition < 0 || Condition >= kLdrConditionCount) return {};
    return kConditionNames[Condition];
}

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

// ---------------------------------------------------------------- query items

std::string TLdrQueryItem::Param(int n) const {
    if (n < 1 || n > static_cast<int>(Params.size())) return {};
    return Params[static_cast<size_t>(n - 1)];
}

void TLdrQueryItem::SetParam(int n, const std::string& Value) {
    if (n < 1) return;
    if (static_cast<int>(Params.size()) < n) Params.resize(static_cast<size_t>(n));
    Params[static_cast<size_t>(n - 1)] = Value;
}

std::string TLdrQueryItem::GetValueText() const {
    if (Condition == lcFromTo) return Param(1) + " to " + Param(2);
    if (Condition == lcOneOf) {
        std::string s;
        for (size_t i = 0; i < Params.size(); ++i) s += (i ? " or " : "") + Params[i];
        return s;
    }
    return Param(1);
}

std::string TLdrQueryItem::GetDisplayText() const {
    std::string s = (Field ? Field->Title : std::string()) + " " + ConditionName(Condition);
    if (Condition != lcApplied) s += " \"" + GetValueText() + "\"";
    return s;
}

// ---------------------------------------------------------------- compiled items

struct TLdrReport::TCompiledItem {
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

// ---------------------------------------------------------------- the report

TLdrReport::TLdrReport(const TLdrFolders& Folders, TCBDatabase* DB, TLdrPickListManager* PickLists)
    : FFolders(Folders), FDB(DB), FPickLists(PickLists) {
    for (std::string* p : {&FFolders.AppPath, &FFolders.QueryPath, &FFolders.DataPath, &FFolders.QuotePath})
        if (!p->empty()) *p = IncludeTrailingPathDelimiter(NormalizePath(*p));
}

TLdrReport::~TLdrReport() = default;

TDateTime TLdrReport::Today() const { return FClock ? std::floor(FClock()) : ::Today(); }

void TLdrReport::LoadDefinitions() {
    LoadConfig();
    LoadStructure();
    LoadOutputCategories();
}

void TLdrReport::LoadConfig() { FConfig.Load(FFolders.QueryPath + "config.xml"); }

void TLdrReport::LoadOutputCategories() { FOutputCategories.Load(FFolders.QueryPath + "output.xml"); }

void TLdrReport::LoadStructure() {
    FItems.clear();
    FSortField = FSecondSortField = nullptr;
    ChosenColumns.clear();
    FTables.clear();
    FRoot.reset();
    const std::string file = LocatePath(FFolders.QueryPath + "structure.xml");
    if (!FileExists(file)) throw ELdrError("Definition file " + FFolders.QueryPath + "structure.xml not found");
    TkvyXMLDocument doc;
    doc.LoadFile(file);
    pugi::xml_node root = Child(doc.DocumentElement()->DomNode(), "RootFolder");
    if (!root) throw ELdrError("Definition file " + file + " has no RootFolder");
    FRoot = std::make_unique<TLdrFolder>();
    LoadFolder(*FRoot, root);
}

void TLdrReport::LoadFolder(TLdrFolder& Folder, const pugi::xml_node& e) {
    Folder.Name = Field(e, "Name");
    for (const pugi::xml_node& t : Children(e, "Table")) {
        auto table = std::make_unique<TLdrTable>();
        TLdrTable& x = *table;
        x.Folder = &Folder;
        x.Name = Field(t, "Name");
        x.ID = ldr::IntText(Field(t, "ID"));
        x.ParentID = ldr::IntText(Field(t, "ParentID"));
        x.Title = Field(t, "Title");
        x.Description = Field(t, "Description");
        x.Tier = ldr::IntText(Field(t, "Tier"));
        x.SeekOrder = ldr::IntText(Field(t, "SeekOrder"));
        x.KeyField = Field(t, "KeyField");
        x.ParentKeyField = Field(t, "ParentKeyField");
        x.Tag = Field(t, "Tag");
        x.ParentTag = Field(t, "ParentTag");
        x.SuccessOnAny = ldr::FlagText(Field(t, "SuccessOnAny"));
        x.Iterative = ldr::FlagText(Field(t, "Iterative"));
        x.OutputCategory = ldr::IntText(Field(t, "OutputCategory"));
        x.OneQueryMax = ldr::FlagText(Field(t, "OneQueryMax"));
        if (x.Name.empty()) throw ELdrError("A table of the structure has no Name");
        OpenTable(x);
        LoadTableFields(x);
        FTables.push_back(table.get());
        Folder.Tables.push_back(std::move(table));
    }
    for (const pugi::xml_node& f : Children(e, "Folder")) {
        auto sub = std::make_unique<TLdrFolder>();
        sub->Parent = &Folder;
        LoadFolder(*sub, f);
        Folder.Folders.push_back(std::move(sub));
    }
}

void TLdrReport::OpenTable(TLdrTable& Table) {
    const std::string dir = IncludeTrailingPathDelimiter(ldr::JoinPath(FFolders.QuotePath, Table.Folder->Name));
    const std::string name = Table.Name + ".dbf";
    Table.FileName = dir + name;
    Table.Table = nullptr;
    if (!FDB || !FileExists(LocatePath(Table.FileName))) return;
    int32_t alias = 0;
    TCBTable* t =
        FDB->TableAvailable(name, dir, alias) ? FDB->GetTableByAlias(alias) : FDB->AddTable(name, dir, false, alias);
    if (!t->Active()) {
        t->FReadOnly = true;
        t->Open();
    }
    Table.Table = t;
}

void TLdrReport::LoadTableFields(TLdrTable& Table) {
    const std::string file =
        LocatePath(ldr::JoinPath(ldr::JoinPath(FFolders.QueryPath + "def", Table.Folder->Name), Table.Name + ".xml"));
    if (!FileExists(file)) throw ELdrError("Definition file " + file + " not found");
    TkvyXMLDocument doc;
    doc.LoadFile(file);
    for (const pugi::xml_node& n : Children(doc.DocumentElement()->DomNode(), "FieldItem")) {
        auto f = std::make_unique<TLdrField>();
        f->Table = &Table;
        f->Name = Field(n, "Name");
        f->SubName = Field(n, "SubName");
        f->Title = Field(n, "Title");
        f->Search = ldr::FlagText(Field(n, "Search"));
        f->Output = ldr::FlagText(Field(n, "Output"));
        f->Sort = ldr::FlagText(Field(n, "Sort"));
        f->DefaultSort = ldr::FlagText(Field(n, "DefaultSort"));
        f->Picklist = ldr::IntText(Field(n, "Picklist"));
        f->SmallResultsIndex = ldr::IntText(Field(n, "SmallResultsIndex"));
        f->TotalOnReport = ldr::FlagText(Field(n, "TotalOnReport"));
        f->NotTranslated = ldr::FlagText(Field(n, "NotTranslated"));
        if (pugi::xml_node m = Child(n, "OnMissing")) f->OnMissing = m.child_value();
        if (pugi::xml_node o = Child(n, "OtherField")) {
            f->OtherFieldName = Field(o, "Name");
            f->OtherFieldValue = Field(o, "Value");
        }
        f->ConditionType = ldr::IntText(Field(n, "ConditionType"));
        if (f->Picklist != 0 && !FPickLists->Exists(f->Picklist))
            throw ELdrError("Pick list " + std::to_string(f->Picklist) + " of field " + f->Name + " (" + Table.Name +
                            ") is not defined in picklists.xml");
        // Type, width and decimals come from the open table; a column the table lacks
        // (an older table, or a missing file) drops the field.
        if (!Table.Table) continue;
        TFieldInfo* info = Table.Table->GetFieldInfoByName(f->Name);
        if (!info || info->FType == 'M' || info->FType == 'B' || info->FType == 'G') continue;
        f->Type = info->FType == 'F' ? 'N' : info->FType;
        f->Width = info->FLen;
        f->Decimals = info->FDec;
        if (!f->OtherFieldName.empty() && !Table.Table->GetFieldInfoByName(f->OtherFieldName)) continue;
        Table.Fields.push_back(std::move(f));
    }
}

std::vector<TLdrTable*> TLdrReport::TableOrder() const {
    std::vector<TLdrTable*> order = FTables;
    std::stable_sort(order.begin(), order.end(), [](const TLdrTable* a, const TLdrTable* b) {
        return UpperCase(a->SeekOrderText()) < UpperCase(b->SeekOrderText());
    });
    return order;
}

TLdrTable* TLdrReport::FindTable(const std::string& Folder, const std::string& Name) const {
    const std::string key = FolderKey(Folder);
    for (TLdrTable* t : FTables)
        if (FolderKey(t->Folder->Name) == key && SameText(t->Name, Name)) return t;
    return nullptr;
}

TLdrTable* TLdrReport::FindTableByID(int ID) const {
    for (TLdrTable* t : FTables)
        if (t->ID == ID) return t;
    return nullptr;
}

TLdrField* TLdrReport::MapField(const TLdrField* F) const {
    if (!F || !F->Table) return nullptr;
    TLdrTable* t = FindTable(F->Table->Folder->Name, F->Table->Name);
    return t ? t->FindField(F->Name, F->SubName) : nullptr;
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

void TLdrReport::CopyQueryItems(const TLdrReport& Other) {
    FItems.clear();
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
    for (TLdrTable* t : FTables)
        for (const auto& f : t->Fields)
            if (f->Sort) List.push_back(f.get());
}

TLdrField* TLdrReport::GetDefaultSortField() const {
    for (TLdrTable* t : TableOrder())
        if (TLdrField* f = t->DefaultSortField()) return f;
    return nullptr;
}

int TLdrReport::IterationCount(const TLdrTable* Table) const {
    auto it = FIterations.find(Table);
    return it == FIterations.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- running

void TLdrReport::ClearResults(bool KeepItems) {
    FRows.clear();
    FGroupTotals.clear();
    FIterations.clear();
    FSummaryLines.clear();
    FMatches.clear();
    FHeader.clear();
    FSummaryColumns.clear();
    FDetailColumns.clear();
    FSortColumn = -1;
    FMatchCount = 0;
    if (!KeepItems) FItems.clear();
}

void TLdrReport::SetProgressEvent(TLdrProgressEvent Event, int Interval) {
    FProgress = std::move(Event);
    FProgressInterval = std::max(1, Interval);
}

void TLdrReport::ReportProgress(TLdrProgress::TStage Stage, int64_t Done, int64_t Total) {
    if (FProgress && !FProgress(TLdrProgress{Stage, Done, Total})) throw TLdrStopSignal();
}

bool TLdrReport::Execute() {
    FLastError.clear();
    FStatus = rsNotRun;
    ClearResults(true);
    try {
        FOrder = TableOrder();
        std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
            const std::string x = a->Field && a->Field->Table ? a->Field->Table->SeekOrderText() : "";
            const std::string y = b->Field && b->Field->Table ? b->Field->Table->SeekOrderText() : "";
            return UpperCase(x) < UpperCase(y);
        });
        CompileItems();
        ScanFirstTable();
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

// Each item is turned once per run into what its record test needs; a value that cannot
// serve its field fails the whole run with one message.
void TLdrReport::CompileItems() {
    FCompiled.clear();
    for (const auto& it : FItems) {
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
        const TLdrPickList* list = f->Picklist ? FPickLists->GetPickList(f->Picklist) : nullptr;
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
                DecodeDate(Today(), y, m, d);
                c.Kind = TCompiledItem::kRange;
                c.To = std::numeric_limits<int32_t>::max();
                if (keyword == "ALL") {
                    c.Kind = TCompiledItem::kAlways;
                } else if (keyword == "DAY") {
                    c.From = c.To = DateValue(Today() - static_cast<double>(n));
                } else if (keyword == "DAYS") {
                    c.From = DateValue(Today() - static_cast<double>(n));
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
            t = FindTableByID(t->ParentID);
        }
    }
    // Only tables that test something or show something are walked (with the tables above
    // them): the rest could neither drop a row nor add a value to one.
    FWalked.clear();
    for (const TLdrTable* table : FTables) {
        if (!FConstrained.count(table) && !FOutputCategories.IsEnabled(table->OutputCategory)) continue;
        const TLdrTable* t = table;
        for (int depth = 0; t && depth <= kMaxDepth; ++depth) {
            if (!FWalked.insert(t).second) break;
            t = FindTableByID(t->ParentID);
        }
    }
}

bool TLdrReport::ItemHolds(const TCompiledItem& c, TCBTable& T) {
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

bool TLdrReport::RecordMatches(TLdrTable& Table) {
    auto it = FCompiled.find(&Table);
    if (it == FCompiled.end()) return true;
    for (const TCompiledItem& c : it->second)
        if (!ItemHolds(c, *Table.Table)) return false;
    return true;
}

void TLdrReport::ScanFirstTable() {
    if (FOrder.empty()) throw ELdrError("The report definitions hold no tables.");
    TLdrTable& top = *FOrder.front();
    if (!top.Table) return;
    TCBTable& T = *top.Table;
    T.SetSortOrder("");
    const int64_t total = T.GetRecordCount();
    int64_t read = 0;
    int untilReport = FProgressInterval;
    if (FProgress) ReportProgress(TLdrProgress::psReading, 0, total);
    for (T.First(); !T.Eof(); T.Next()) {
        ++read;
        if (FProgress && --untilReport == 0) {
            untilReport = FProgressInterval;
            ReportProgress(TLdrProgress::psReading, read, total);
        }
        if (T.RecordDeleted() || !RecordMatches(top)) continue;
        WalkChildTables(top, T.GetIntegerField(top.KeyField), nullptr);
    }
}

// A record of a child table counts as matching when it passes its own test and the walk
// below it holds, at every depth: a condition on a grandchild table filters like one on a
// child table.
bool TLdrReport::WalkChildTables(TLdrTable& Parent, int32_t ParentKey, TLdrMatch* Match) {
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

// ---------------------------------------------------------------- results

bool TLdrReport::BuildResults() {
    FSummaryLines.clear();
    // After a stopped run there are no matches, and a count of 0 would claim that nothing
    // matched: rows come again only from a new run.
    if (FStatus == rsStopped) {
        ClearResults(true);
        return false;
    }
    try {
        BuildResultRows();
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

void TLdrReport::AddMatchCount() {
    FSummaryLines.push_back("Number of matching records: " + std::to_string(FMatchCount));
}

void TLdrReport::BuildColumnHeaders() {
    FHeader.clear();
    FSummaryColumns.clear();
    FDetailColumns.clear();
    FSortColumn = -1;
    for (TLdrTable* t : FOrder) {
        if (!FOutputCategories.IsEnabled(t->OutputCategory)) continue;
        const int sets = t->Iterative ? std::max(1, IterationCount(t)) : 1;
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

std::string TLdrReport::OutputValue(TLdrField& F, TCBTable& T) {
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
        if (const TLdrPickList* l = FPickLists->GetPickList(F.Picklist)) v = l->KeyToTitle(v);
    if (v.empty()) v = " ";
    return v;
}

void TLdrReport::AddOutputValues(TLdrTable& Table, std::vector<std::string>& Values) {
    for (const auto& f : Table.Fields)
        if (f->Output) Values.push_back(OutputValue(*f, *Table.Table));
}

void TLdrReport::AddMissingValues(TLdrTable& Table, std::vector<std::string>& Values) {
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

struct TLdrReport::TBuiltRow {
    std::string Text;
    int32_t Object = 0;
    std::string Value;  // the sort column's value
    int KeyKind = 0;    // 0 none, 1 text, 2 number
    std::string TextKey;
    double NumberKey = 0;
};

void TLdrReport::BuildResultRows() {
    FRows.clear();
    FGroupTotals.clear();
    FMatchCount = 0;
    if (FOrder.empty()) FOrder = TableOrder();
    BuildColumnHeaders();

    TLdrTable* quoteTable = nullptr;
    if (FConfig.IsTessarin)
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
    int64_t built = 0;
    int untilReport = FProgressInterval;
    if (FProgress) ReportProgress(TLdrProgress::psBuilding, 0, total);
    for (const TLdrMatch& match : FMatches) {
        ++built;
        if (FProgress && --untilReport == 0) {
            untilReport = FProgressInterval;
            ReportProgress(TLdrProgress::psBuilding, built, total);
        }
        values.clear();
        const TLdrTable* current = nullptr;  // the quote table sits on this match's record
        for (TLdrTable* t : FOrder) {
            if (!FOutputCategories.IsEnabled(t->OutputCategory)) continue;
            const int sets = t->Iterative ? std::max(1, IterationCount(t)) : 1;
            int made = 0;
            if (t->Iterative) {
                const TLdrKeyAssociation* e = ElementOf(match, t);
                bool known = e != nullptr;
                int32_t parentKey = e ? e->ParentKey : 0;
                if (!e)
                    if (const TLdrKeyAssociation* p = ElementOf(match, FindTableByID(t->ParentID))) {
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

// ---------------------------------------------------------------- factory

std::unique_ptr<TLdrReport> TReportFactory::CreateReport(const TLdrFolders& Folders, TCBDatabase* DB,
                                                         TLdrPickListManager* PickLists) {
    auto report = std::make_unique<TLdrReport>(Folders, DB, PickLists);
    report->LoadDefinitions();
    return report;
}
