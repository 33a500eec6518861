/*
 * Implements the conversions between TkvyValue and the table's typed fields, and TkvyCBDataSource,
 * which passes the abstract row-source calls on to an owned TDBItems data layer and its table. The
 * constructor routes the data layer's row read and write callbacks to DoGetRecord/DoSetRecord.
 * Those go through DispatchRecordEvent with the OnGetRecord/OnSetRecord events, falling back to
 * the GetRecord/SetRecord virtuals, which raise unless a subclass overrides them. FindQuery builds
 * a seek key from the search values, shaped to each indexed field's width. Add, AddWithNewKey and
 * Update place a row, then fill and write it through DoSetRecord inside WriteRowAndUnlock.
 */
#include "tables/kvyAbstractDS.h"

#include <charconv>
#include <cmath>

#include "platform/CodePage.h"

namespace {

// Accepts only text that parses whole once trimmed, e.g. " +12.5 " gives 12.5, while "12abc" or ""
// give false.
bool ParseDouble(const std::string& Text, double& Out) {
    const std::string t = Trim(Text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    // std::from_chars does not take a leading plus sign, so one is skipped before parsing.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, Out);
    return ec == std::errc() && p == e;
}

// Byte width of a text in the table's code page.
int TableWidth(const std::string& Utf8) { return static_cast<int>(Utf8ToCp1252(Utf8).size()); }

// Width is counted in CP1252 bytes, not UTF-8 bytes, so "é" counts as 1. Text already at or over
// Width comes back unchanged and is never cut. Example: "ab" with Width 5 and Left set gives "
// ab".
std::string PadToTableWidth(const std::string& Utf8, int Width, bool Left) {
    const int n = TableWidth(Utf8);
    if (n >= Width) return Utf8;
    const std::string pad(static_cast<std::size_t>(Width - n), ' ');
    return Left ? pad + Utf8 : Utf8 + pad;
}

}  // namespace

// ---------------------------------------------------------------- value conversions

std::string ValueAsText(const TkvyValue& V) {
    // Empty text for no value, the shortest round-trip form for a double, "True"/"False" for a
    // bool, and mm/dd/yyyy for a date.
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(int32_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            char buf[64];
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
            return ec == std::errc() ? std::string(buf, p) : std::string();
        }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const TkvyDate& v) const { return FormatDateTime("mm/dd/yyyy", v.Value); }
    } visitor;
    return std::visit(visitor, V);
}

// int and bool pass straight through and no value gives 0. A double is rounded by nearbyint in the
// current rounding mode, so "3.7" gives 4. A date keeps only its whole days before rounding. Blank
// text gives 0.
int32_t ValueAsInteger(const TkvyValue& V) {
    if (auto p = std::get_if<int32_t>(&V)) return *p;
    if (auto p = std::get_if<bool>(&V)) return *p ? 1 : 0;
    if (std::holds_alternative<std::monostate>(V)) return 0;
    double d = 0;
    if (auto p = std::get_if<double>(&V))
        d = *p;
    else if (auto p = std::get_if<TkvyDate>(&V))
        d = std::trunc(p->Value);
    else if (auto p = std::get_if<std::string>(&V)) {
        if (Trim(*p).empty()) return 0;
        if (!ParseDouble(*p, d)) throw EConvertError("'" + *p + "' is not a valid integer value");
    }
    d = std::nearbyint(d);
    // The negated range test also catches NaN, which fails both comparisons and so is reported as
    // out of range.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        throw EConvertError(ValueAsText(V) + " is outside the integer range");
    return static_cast<int32_t>(d);
}

// A date gives its day serial with the time fraction kept. Blank text gives 0, and no value falls
// through to the final 0.
double ValueAsFloat(const TkvyValue& V) {
    if (auto p = std::get_if<double>(&V)) return *p;
    if (auto p = std::get_if<int32_t>(&V)) return *p;
    if (auto p = std::get_if<bool>(&V)) return *p ? 1 : 0;
    if (auto p = std::get_if<TkvyDate>(&V)) return p->Value;
    if (auto p = std::get_if<std::string>(&V)) {
        if (Trim(*p).empty()) return 0;
        double d = 0;
        if (!ParseDouble(*p, d)) throw EConvertError("'" + *p + "' is not a valid floating point value");
        return d;
    }
    return 0;
}

// Text is trimmed and upper-cased before matching, so " yes " is true. Any other spelling raises.
// Dates and no value fall through to false.
bool ValueAsBoolean(const TkvyValue& V) {
    if (auto p = std::get_if<bool>(&V)) return *p;
    if (auto p = std::get_if<int32_t>(&V)) return *p != 0;
    if (auto p = std::get_if<double>(&V)) return *p != 0;
    if (auto p = std::get_if<std::string>(&V)) {
        const std::string u = UpperAscii(Trim(*p));
        if (u == "T" || u == "TRUE" || u == "Y" || u == "YES" || u == "1") return true;
        if (u.empty() || u == "F" || u == "FALSE" || u == "N" || u == "NO" || u == "0") return false;
        throw EConvertError("'" + *p + "' is not a valid boolean value");
    }
    return false;
}

// Numbers are taken as day serials. Blank-date text and empty text give 0, and other text goes to
// StrToDate trimmed.
TDateTime ValueAsDate(const TkvyValue& V) {
    if (auto p = std::get_if<TkvyDate>(&V)) return p->Value;
    if (auto p = std::get_if<double>(&V)) return *p;
    if (auto p = std::get_if<int32_t>(&V)) return *p;
    if (auto p = std::get_if<std::string>(&V)) {
        if (IsBlankDate(*p) || Trim(*p).empty()) return 0;
        return StrToDate(Trim(*p));
    }
    // Of the variant's six kinds, only a bool gets past this test, so only a bool raises.
    if (std::holds_alternative<std::monostate>(V)) return 0;
    throw EConvertError("'" + ValueAsText(V) + "' is not a valid date");
}

// ---------------------------------------------------------------- routines

std::string ApplyTagExpressionRoutine(const std::string& Part, const std::string& Value) {
    // The routine is word 0 of the split Part. The width is word 2 for STR and word 3 for SUBSTR.
    // A missing or unreadable width leaves 0, and the value is then returned unpadded.
    const std::vector<std::string> w = TagExpressionWords(Part, false);
    const std::string first = w.empty() ? std::string() : UpperAscii(w[0]);
    std::size_t widthWord = 0;
    if (first == "STR")
        widthWord = 2;
    else if (first == "SUBSTR")
        widthWord = 3;
    else
        throw ECBDBError("unknown tag expression routine (" + Part + ")");
    int width = 0;
    if (widthWord < w.size()) {
        const std::string& t = w[widthWord];
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), width);
        if (ec != std::errc() || p != t.data() + t.size()) width = 0;
    }
    return PadToTableWidth(Value, width, true);
}

// ---------------------------------------------------------------- TkvyCBDataSource

TkvyCBDataSource::TkvyCBDataSource(TCBDatabase* DB, const std::string& DataPath, const std::string& TableName)
    : FDataLayer(std::make_unique<TDBItems>(DB, DataPath, TableName)) {
    // The data layer is owned by this object, so the captured this pointer stays valid for as long
    // as these callbacks can run.
    FDataLayer->SetOnGetRecord([this](TKeyItem* oItem) { DoGetRecord(oItem); });
    FDataLayer->SetOnSetRecord([this](TKeyItem* oItem) { DoSetRecord(oItem); });
}

TkvyCBDataSource::~TkvyCBDataSource() = default;

// The data layer is asked to add its data source the first time no table is there yet, so every
// table call below goes through this.
TCBTable& TkvyCBDataSource::Table() {
    if (!FDataLayer->Table()) FDataLayer->AddDataSource();
    return *FDataLayer->Table();
}

void TkvyCBDataSource::RaiseNotAssigned(const char* Method) const { RaiseRecordMethodNotAssigned(ClassName(), Method); }

// Both defaults raise, so a row can be read or written only when a subclass overrides them or the
// matching event is set.
void TkvyCBDataSource::GetRecord(TKeyItem*) { RaiseNotAssigned("GetRecord"); }
void TkvyCBDataSource::SetRecord(TKeyItem*) { RaiseNotAssigned("SetRecord"); }

// When OnGetRecord is set, it is the reader in place of GetRecord, as the header states.
void TkvyCBDataSource::DoGetRecord(TKeyItem* oItem) {
    DispatchRecordEvent(OnGetRecord(), oItem, [this](TKeyItem* i) { GetRecord(i); });
}

void TkvyCBDataSource::DoSetRecord(TKeyItem* oItem) {
    DispatchRecordEvent(OnSetRecord(), oItem, [this](TKeyItem* i) { SetRecord(i); });
}

bool TkvyCBDataSource::IsOpen() { return FDataLayer->IsOpen(); }
void TkvyCBDataSource::Open() { FDataLayer->Open(); }
// The read-only flag is set before Open, so that open uses it.
void TkvyCBDataSource::OpenReadOnly() {
    FDataLayer->SetReadOnly(true);
    FDataLayer->Open();
}
void TkvyCBDataSource::Close() { FDataLayer->Close(); }
void TkvyCBDataSource::Pack() { Table().PackAndReindex(); }
void TkvyCBDataSource::First() { Table().First(); }
void TkvyCBDataSource::Last() { Table().Last(); }
void TkvyCBDataSource::Next() { Table().Next(); }
void TkvyCBDataSource::Previous() { Table().Previous(); }
bool TkvyCBDataSource::Eof() { return Table().Eof(); }
bool TkvyCBDataSource::Bof() { return Table().Bof(); }

void TkvyCBDataSource::AppendRow() { AppendRowOrRaise(Table()); }

void TkvyCBDataSource::DeleteRow() { DeleteCurrentRow(Table()); }

int32_t TkvyCBDataSource::RowCount() { return Table().GetRecordCount(); }
bool TkvyCBDataSource::RowMarkedDeleted() { return Table().RecordDeleted(); }
void TkvyCBDataSource::ClearSelectFilter() { Table().SetSortOrder(""); }

// With seek text, the filter's tag becomes the sort order and the answer is whether the seek found
// a row. Without seek text, the empty order is walked from the first row, and the answer is
// whether any row exists.
bool TkvyCBDataSource::SetSelectFilter(const TGenericFilter& oFilter) {
    TCBTable& t = Table();
    if (!oFilter.SeekString().empty()) {
        t.SetSortOrder(oFilter.DBIndex());
        t.First();
        return t.Seek(oFilter.SeekString(), oFilter.DBIndex());
    }
    t.SetSortOrder("");
    t.First();
    return !t.Eof();
}

// Continues the walk that SetSelectFilter started, so it expects the same filter. With seek text,
// SeekNext carries on along the sort order set there.
bool TkvyCBDataSource::NextBySelectFilter(const TGenericFilter& oFilter) {
    TCBTable& t = Table();
    if (!oFilter.SeekString().empty()) return t.SeekNext(oFilter.SeekString());
    t.Next();
    return !t.Eof();
}

// The key joins one text per search value, in tag field order. Example: a tag on NAME (C, width
// 10) and QTY (N, width 5) with values "Ann" and 7 gives "Ann       " followed by "    7". Fewer
// values than fields build a key over the leading fields only.
bool TkvyCBDataSource::FindQuery(const TkvySearchValues& SearchValues) {
    TCBTable& t = Table();
    TTagInfo* tag = IndexName().empty() ? nullptr : t.GetTagInfoByName(IndexName());
    if (!tag)
        throw ECBDBError("Unrecognized index tag name, " +
                         (IndexName().empty() ? std::string("<NONE SPECIFIED>") : IndexName()) + ", on FindQuery");
    if (SearchValues.size() > tag->FTagFields.size())
        throw ECBDBError("More search values (" + std::to_string(SearchValues.size()) + ") than indexed fields (" +
                         std::to_string(tag->FTagFields.size()) + ") for Index Tag " + tag->FName + " on FindQuery");
    std::string key;
    for (std::size_t i = 0; i < SearchValues.size(); ++i) {
        const TkvyValue& v = SearchValues[i];
        std::string text;
        // Only int32_t and string values can be turned into key text. Doubles, bools, dates and no
        // value raise.
        if (auto p = std::get_if<int32_t>(&v))
            text = std::to_string(*p);
        else if (auto p = std::get_if<std::string>(&v))
            text = *p;
        else
            throw ECBDBError("Search Value " + std::to_string(i + 1) + " is an invalid type on FindQuery");
        const std::string& fieldName = tag->FTagFields[i];
        TFieldInfo* field = t.GetFieldInfoByName(fieldName);
        if (!field)
            throw ECBDBError("Index tag " + tag->FName + " uses " + fieldName + ", which is not a field of table " +
                             t.Name() + ", on FindQuery");
        // Character fields are padded on the right. Numeric fields are padded on the left, or
        // shaped by the tag's STR/SUBSTR part when that part is more than the bare field name.
        // Other field types go in unpadded.
        if (field->FType == 'C') {
            text = PadToTableWidth(text, field->FLen, false);
        } else if (field->FType == 'N') {
            // When the tag lists fewer expression parts than fields, the bare field name stands
            // in, which leads to plain left padding.
            const std::string part = i < tag->FExpParts.size() ? tag->FExpParts[i] : fieldName;
            if (UpperAscii(Trim(part)) != UpperAscii(fieldName))
                text = ApplyTagExpressionRoutine(part, text);
            else
                text = PadToTableWidth(text, field->FLen, true);
        }
        key += text;
    }
    return t.Seek(key, IndexName());
}

// The row that AppendRow adds is filled by the record writer, then written and unlocked.
void TkvyCBDataSource::Add(TKeyItem* oData) {
    AppendRow();
    WriteRowAndUnlock(Table(), [&] { DoSetRecord(oData); });
}

// The key goes into the item before the write, so the record writer stores it in the new row.
int32_t TkvyCBDataSource::AddWithNewKey(TKeyItem* oData, const std::string& sKeyFieldName,
                                        const std::string& sKeyIndex) {
    TCBTable& t = Table();
    const int32_t key = AppendRecordWithNewKey(sKeyFieldName, sKeyIndex, t);
    oData->SetKey(key);
    WriteRowAndUnlock(t, [&] { DoSetRecord(oData); });
    return key;
}

// When no row matches, nothing is written and no error is raised. A matched row is locked before
// the record writer fills it.
void TkvyCBDataSource::Update(TKeyItem* oData, const TkvySearchValues& SearchValues) {
    if (!FindQuery(SearchValues)) return;
    TCBTable& t = Table();
    LockRowOrRaise(t);
    WriteRowAndUnlock(t, [&] { DoSetRecord(oData); });
}

// When no row matches, nothing is deleted.
void TkvyCBDataSource::Delete(const TkvySearchValues& SearchValues) {
    if (FindQuery(SearchValues)) DeleteRow();
}

int32_t TkvyCBDataSource::GetNewKey(const std::string& sKeyFieldName, const std::string& sKeyIndex) {
    return GetNewTableKey(sKeyFieldName, sKeyIndex, Table());
}

// 'N' fields come back as int32_t whatever their decimals. Binary and General raise, and any other
// type letter gives empty text.
TkvyValue TkvyCBDataSource::ReadField(const std::string& sFieldName) {
    TCBTable& t = Table();
    TFieldInfo* f = t.GetFieldInfoByName(sFieldName);
    if (!f) throw ECBDBError("Read of unrecognized field name, " + sFieldName + ", in table " + t.Name());
    switch (f->FType) {
        case 'C':
            return t.GetStringField(sFieldName);
        case 'D':
            return TkvyDate{t.GetDateField(sFieldName)};
        case 'F':
            return t.GetFloatField(sFieldName);
        case 'L':
            return t.GetBooleanField(sFieldName);
        case 'M':
            return t.GetMemoField(sFieldName);
        case 'N':
            return t.GetIntegerField(sFieldName);
        case 'B':
            throw ECBDBError("Read of unsupported field type, Binary, in ReadField");
        case 'G':
            throw ECBDBError("Read of unsupported field type, General, in ReadField");
        default:
            return std::string();
    }
}

// Each value is converted to the field's type before the setter runs, so a bad value raises
// EConvertError before anything is written. 'N' fields with decimals take a float. Unknown type
// letters are skipped without error.
void TkvyCBDataSource::WriteField(const std::string& sFieldName, const TkvyValue& vData) {
    TCBTable& t = Table();
    TFieldInfo* f = t.GetFieldInfoByName(sFieldName);
    if (!f) throw ECBDBError("Write of unrecognized field name, " + sFieldName + ", in table " + t.Name());
    switch (f->FType) {
        case 'C':
            t.SetStringField(ValueAsText(vData), sFieldName);
            break;
        case 'M':
            t.SetMemoField(ValueAsText(vData), sFieldName);
            break;
        case 'D':
            t.SetDateField(ValueAsDate(vData), sFieldName);
            break;
        case 'F':
            t.SetFloatField(ValueAsFloat(vData), sFieldName);
            break;
        case 'L':
            t.SetBooleanField(ValueAsBoolean(vData), sFieldName);
            break;
        case 'N':
            if (f->FDec == 0)
                t.SetIntegerField(ValueAsInteger(vData), sFieldName);
            else
                t.SetFloatField(ValueAsFloat(vData), sFieldName);
            break;
        case 'B':
            throw ECBDBError("Write of unsupported field type, Binary, in WriteField");
        case 'G':
            throw ECBDBError("Write of unsupported field type, General, in WriteField");
        default:
            break;
    }
}

// RaiseNotAssigned never returns, so these bodies need no return value.
void* TkvyCBDataSource::PerformAction(int, void*) { RaiseNotAssigned("PerformAction"); }
std::unique_ptr<TKeyItem> TkvyCBDataSource::CreateRowItemObject() { RaiseNotAssigned("CreateRowItemObject"); }
// Loads the current row into the item through the same event-or-GetRecord path the data layer
// uses.
void TkvyCBDataSource::LoadCurrentDBRow(TKeyItem* oItem) { DoGetRecord(oItem); }
