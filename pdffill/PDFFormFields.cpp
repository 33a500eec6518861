/*
 * Reads an AcroForm's field tree into a flat list of records and writes new values back into the
 * field dictionaries, rebuilding widget appearance streams as it goes. ReadAcroForm walks /Fields
 * depth-first through ReadFormField. The walk passes the dotted name, /DA and /DR fonts down
 * /Kids, and appends a TpfAcroFormField for every node with /T and /FT to FFields. Reading order
 * is the position callers use. GetFormField wraps a record in a TpfFormField handle that points
 * back at it. SetFieldText sends a value through TpfAcroFormField::SetValue, which checks it
 * against the options, sets /V, /AS and the appearance by kind, and then updates the XFA datasets.
 * Appearance text is laid out with the built-in standard metrics and written in the field font's
 * codes.
 */
#include "pdffill/PDFFormFields.h"

#include "pdffill/PDFFilters.h"
#include "pdffill/PDFFontEncoding.h"
#include "pdffill/PDFFontMetrics.h"
#include "pdffill/PDFXFA.h"
#include "platform/CodePage.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Message of the EAcroFormError that replaces any std::exception raised while a checked value is
// applied, so callers see one error kind for failures inside the kind-specific setters.
const char* const kUnexpectedSetError = "Unexpected error while setting form field value";

// Splits on whitespace the way istream extraction does; used to tokenize /DA strings, e.g. "/Helv
// 12 Tf 0 g" gives the tokens /Helv, 12, Tf, 0, g.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Accepts a token only when from_chars consumes all of it. A leading '+' is skipped because
// from_chars does not take one: "+1.5" gives 1.5, while "12pt" and "" give false.
bool ParseNumber(const std::string& text, double& value) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

// A number of the object model (integer or real), following references.
bool NumberOf(TpfPDFObjectStore& store, TpfPDFObject* object, double& value) {
    // ResolveAny follows references; a missing or unresolvable object gives false and leaves value
    // untouched.
    TpfPDFObject* o = store.ResolveAny(object);
    if (!o) return false;
    if (auto* i = o->As<TpfPDFIntegerObject>()) {
        value = i->Value;
        return true;
    }
    if (auto* l = o->As<TpfPDFInt64Object>()) {
        value = static_cast<double>(l->Value);
        return true;
    }
    if (auto* r = o->As<TpfPDFRealObject>()) {
        value = r->Value;
        return true;
    }
    return false;
}

// Only the first four members are read; fewer members, or any non-number among them, gives false.
bool FourNumbers(TpfPDFObjectStore& store, TpfPDFObject* object, double out[4]) {
    TpfPDFObject* o = store.ResolveAny(object);
    auto* a = o ? o->As<TpfPDFArrayObject>() : nullptr;
    if (!a || a->Count() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!NumberOf(store, a->Get(i), out[i])) return false;
    // A rectangle may name any two opposite corners.
    if (out[0] > out[2]) std::swap(out[0], out[2]);
    // After the swaps out[0] <= out[2] and out[1] <= out[3], so [100 50 10 20] becomes [10 20 100
    // 50].
    if (out[1] > out[3]) std::swap(out[1], out[3]);
    return true;
}

// Reals, missing objects and other kinds give otherwise; a 64-bit integer is narrowed to 32 bits
// by the cast.
int32_t IntegerOf(TpfPDFObjectStore& store, TpfPDFObject* object, int32_t otherwise) {
    TpfPDFObject* o = store.ResolveAny(object);
    if (auto* i = o ? o->As<TpfPDFIntegerObject>() : nullptr) return i->Value;
    if (auto* l = o ? o->As<TpfPDFInt64Object>() : nullptr) return static_cast<int32_t>(l->Value);
    return otherwise;
}

// Literal-string escaping for text placed in a content stream.
std::string EscapeContentText(const std::string& text) {
    // Only the three characters that would end or break a literal string are escaped: "a(b)"
    // becomes "a\(b\)". Every other byte, CR and LF included, is copied unchanged.
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// UTF-8 to UTF-16 code units (malformed bytes become U+FFFD).
std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    // The lead byte's high bits choose the sequence length. A lead byte whose sequence would run
    // past the end, or a stray continuation byte, yields U+FFFD and moves on by one byte.
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        int len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += static_cast<size_t>(len);
        // Code points above 0xFFFF become a surrogate pair: U+1F600 gives 0xF600 after the
        // subtraction, then 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// A text string for /V: the bytes themselves when every character reads the same in PDF's
// own encoding and in Windows-1252 (ASCII and Latin-1 letters), else UTF-16BE with its mark.
std::unique_ptr<TpfPDFStringObject> TextStringObject(const std::string& utf8) {
    // The text stays plain unless some code unit is above 0xFF, lies in 0x7F–0x9F, or is a control
    // other than tab, LF or CR. "é" (U+00E9) stays a single byte through Utf8ToCp1252, while "€"
    // (U+20AC) forces UTF-16BE.
    bool plain = true;
    for (char16_t u : Utf8ToUtf16(utf8))
        if (u > 0xFF || (u >= 0x7F && u < 0xA0) || (u < 0x20 && u != '\t' && u != '\n' && u != '\r')) plain = false;
    if (plain) return TpfPDFStringObject::Literal(Utf8ToCp1252(utf8));
    // The mark is followed by every code unit, high byte first; a surrogate pair is written as two
    // units.
    std::string bytes = "\xFE\xFF";
    for (char16_t u : Utf8ToUtf16(utf8)) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    }
    return TpfPDFStringObject::Literal(bytes);
}

// The first count characters (code points) of UTF-8 text.
std::string CutCharacters(const std::string& utf8, int count) {
    // Counts code points by stepping over continuation bytes (10xxxxxx): "héllo" with count 2
    // gives "hé", three bytes. A count of zero or less gives "", and a count past the end gives
    // the whole text.
    size_t i = 0;
    for (int n = 0; n < count && i < utf8.size(); ++n) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
    return utf8.substr(0, i);
}

// A string gives its raw bytes, not converted to UTF-8, and a name gives its Text(). Anything
// else, or a missing object, gives "".
std::string TextOf(TpfPDFObjectStore& store, TpfPDFObject* object) {
    TpfPDFObject* o = store.ResolveAny(object);
    if (auto* s = o ? o->As<TpfPDFStringObject>() : nullptr) return s->Bytes();
    if (auto* n = o ? o->As<TpfPDFNameObject>() : nullptr) return n->Text();
    return std::string();
}

}  // namespace

// With the FE FF mark the rest is read as big-endian UTF-16, and a high surrogate followed by a
// low one is joined into one code point. A trailing odd byte is left out by the i + 1 < size test.
// Without the mark the bytes are read as Windows-1252.
std::string PDFTextStringToUtf8(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            uint32_t u = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
                uint32_t lo =
                    (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            AppendUtf8(out, u);
        }
        return out;
    }
    return Cp1252ToUtf8(bytes);
}

std::string PDFNumberText(double value) {
    // Values within 5e-7 of an integer print as integers: 12.0000001 gives "12". Other values
    // print in fixed notation with six decimals: 0.5 gives "0.500000", which the trimming below
    // turns into "0.5". The buffer is large enough for any fixed-notation double.
    if (std::fabs(value - std::round(value)) < 5e-7) return std::to_string(static_cast<long long>(std::llround(value)));
    // Locale-free, as every number in a content stream must be.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    std::string s(buf, r.ptr);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value such as -0.0000004 that rounds to "-0.000000" trims to "-0", which is
    // written as "0".
    if (s == "-0") s = "0";
    return s;
}

std::string PDFDecodedStreamData(TpfPDFObjectStore& store, const TpfPDFStreamObject& stream) {
    // For as long as this function runs, decoding draws on the store's budget, so every stream
    // decoded here counts against the document's total.
    TpfDecodeBudgetScope budget(store.DecodeBudget());
    TpfPDFDictObject& dict = stream.Dictionary();
    TpfPDFObject* filter = store.ResolveAny(dict.Lookup("/Filter"));
    // A stream without /Filter, or with a null one, gives a copy of its raw data.
    if (!filter || filter->Is(otNull)) return stream.Data();
    std::vector<TpfDecodeFilter> kinds;
    TpfPDFArrayObject* parmsArray = nullptr;
    TpfPDFDictObject* parmsDict = nullptr;
    TpfPDFObject* parms = store.ResolveAny(dict.Lookup("/DecodeParms"));
    if (parms) {
        parmsArray = parms->As<TpfPDFArrayObject>();
        parmsDict = parms->As<TpfPDFDictObject>();
    }
    std::vector<TpfPDFDictObject*> parmsOf;
    // Each array member must be a single filter name, so it adds one kind. parmsOf gets one entry
    // per member, which keeps kinds[i] and parmsOf[i] on the same filter; a member of /DecodeParms
    // that is not a dictionary gives null.
    if (auto* a = filter->As<TpfPDFArrayObject>()) {
        for (int i = 0; i < a->Count(); ++i) {
            TpfPDFObject* m = store.ResolveAny(a->Get(i));
            auto one = FilterKindsOf(m);
            kinds.insert(kinds.end(), one.begin(), one.end());
            TpfPDFObject* p = parmsArray ? store.ResolveAny(parmsArray->Get(i)) : nullptr;
            parmsOf.push_back(p ? p->As<TpfPDFDictObject>() : nullptr);
        }
    } else {
        kinds = FilterKindsOf(filter);
        parmsOf.push_back(parmsDict);
    }
    std::string data = stream.Data();
    for (size_t i = 0; i < kinds.size(); ++i) {
        // DCTDecode data (JPEG) is left encoded, and the remaining filters still run in order.
        if (kinds[i] == ftDCTDecode) continue;
        data = DecodeStreamByKind(kinds[i], data);
        TpfPDFDictObject* p = i < parmsOf.size() ? parmsOf[i] : nullptr;
        if (p && (kinds[i] == ftFlateDecode || kinds[i] == ftLZWDecode)) {
            const int32_t predictor = IntegerOf(store, p->Lookup("/Predictor"), 1);
            // Only PNG predictors (10 and above) are undone; values below 10 leave the data as the
            // filter decoded it. Bytes per row are ceil(Columns × Colors × BitsPerComponent / 8):
            // Columns 5, Colors 1, Bits 8 gives 5; Columns 3, Colors 3, Bits 16 gives 18.
            if (predictor >= 10) {
                const int32_t columns = IntegerOf(store, p->Lookup("/Columns"), 1);
                const int32_t colors = IntegerOf(store, p->Lookup("/Colors"), 1);
                const int32_t bits = IntegerOf(store, p->Lookup("/BitsPerComponent"), 8);
                data = DecodePNGPredictor(data, std::max(1, (columns * colors * bits + 7) / 8));
            }
        }
    }
    return data;
}

uint8_t FieldKindOf(const std::string& fieldType, int32_t flags) {
    if (fieldType == "/Btn") {
        // -1 has every bit set, PushButton and Radio included, so it is caught first and read as a
        // check box. Otherwise PushButton wins over Radio.
        if (flags == -1) return fkCheckBox;
        if (flags & pfflags::PushButton) return fkPushButton;
        if (flags & pfflags::Radio) return fkRadioButton;
        return fkCheckBox;
    }
    if (fieldType == "/Tx") return fkText;
    if (fieldType == "/Sig") return fkSignature;
    // Every other /FT, /Ch and unknown names alike, is treated as a choice field.
    return fkChoice;
}

// ---------------------------------------------------------------- font information

TpfFontInfo::TpfFontInfo(const TpfFontInfo& other)
    : Name(other.Name),
      Reference(other.Reference ? other.Reference->Clone() : nullptr),
      MeasureFace(other.MeasureFace),
      MeasureBold(other.MeasureBold),
      MeasureItalic(other.MeasureItalic),
      MeasureSize(other.MeasureSize),
      Size(other.Size),
      Color(other.Color) {}

// Copy-constructs first so that Reference is a fresh clone, then moves the parts in; the record
// and the copy never share a reference object.
TpfFontInfo& TpfFontInfo::operator=(const TpfFontInfo& other) {
    if (this != &other) {
        TpfFontInfo copy(other);
        Name = std::move(copy.Name);
        Reference = std::move(copy.Reference);
        MeasureFace = std::move(copy.MeasureFace);
        MeasureBold = copy.MeasureBold;
        MeasureItalic = copy.MeasureItalic;
        MeasureSize = copy.MeasureSize;
        Size = copy.Size;
        Color = std::move(copy.Color);
    }
    return *this;
}

// ---------------------------------------------------------------- reading the form

TpfPDFIndirectObject* TpfFormDocument::StoredObject(TpfPDFObject* reference) {
    // Looks in the store first, then falls back to GetObjectByNumber, which is given only the
    // object number. Anything that is not a reference gives null.
    if (auto* r = reference ? reference->As<TpfPDFIndirectReference>() : nullptr) {
        if (TpfPDFIndirectObject* found = Store().Find(r)) return found;
        return GetObjectByNumber(r->ObjNumber);
    }
    return nullptr;
}

void TpfFormDocument::FreeLoaded() {
    // Clears the records, the seen set and the list flag before the base frees the objects that
    // the records' FieldObject pointers lead to; a later load then reads every field again.
    FFields.clear();
    FHasFieldList = false;
    FFieldsSeen.clear();
    TpfPDFDocument::FreeLoaded();
}

TpfPDFDictObject* TpfFormDocument::AcroFormDictionary() { return Store().ResolveDictionary(Catalog().AcroForm.get()); }

void TpfFormDocument::ReadAcroForm(TpfPDFObject* acroForm) {
    // The base loads everything the form refers to and gives a direct form an object number.
    TpfPDFDocument::ReadAcroForm(acroForm);
    // The form-level /DA and /DR /Font are the defaults that every top-level field inherits.
    TpfPDFDictObject* form = AcroFormDictionary();
    if (!form) return;
    const TpfPDFDictObject* fonts = nullptr;
    if (TpfPDFDictObject* dr = Store().ResolveDictionary(form->Lookup("/DR")))
        fonts = Store().ResolveDictionary(dr->Lookup("/Font"));
    std::string da = TextOf(Store(), form->Lookup("/DA"));
    TpfPDFObject* fieldsValue = form->Lookup("/Fields");
    TpfPDFArrayObject* fields = Store().ResolveArray(fieldsValue);
    if (!fields) {
        // A field list that is named but cannot be read is damage, not a form without fields.
        if (fieldsValue && fieldsValue->Is(otIndirectReference)) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
        return;
    }
    // Set only when /Fields resolves to an array, even an empty one; GetFormField gives null while
    // it is false.
    FHasFieldList = true;
    for (int i = 0; i < fields->Count(); ++i) {
        TpfPDFObject* member = fields->Get(i);
        // Only indirect members are read; a direct dictionary in /Fields is passed over.
        if (member && member->Is(otIndirectReference)) ReadFormField(nullptr, std::string(), da, fonts, member, 0);
    }
}

void TpfFormDocument::ReadFormField(TpfAcroFormField* parent, const std::string& parentName,
                                    const std::string& inheritedDA, const TpfPDFDictObject* inheritedFonts,
                                    TpfPDFObject* reference, int depth) {
    // Deeper nesting than MaxTreeDepth is treated as a damaged file, which also bounds the
    // recursion.
    if (depth > MaxTreeDepth) throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    TpfPDFIndirectObject* object = StoredObject(reference);
    // A field that cannot be read would move every later field to another position, and the
    // caller fills fields by position: refuse the file rather than fill the wrong fields.
    if (!object && reference && reference->Is(otIndirectReference) &&
        reference->As<TpfPDFIndirectReference>()->ObjNumber > 0)
        throw EPDFFileCorruptedError(pdfmsg::FileCorrupted);
    // A missing object whose number is zero or negative, or a member that is not a reference, is
    // skipped quietly.
    if (!object || !object->Value()) return;
    // A field met twice (a cycle in /Kids, or a field listed twice) is read once.
    if (!FFieldsSeen.insert(object->ObjNumber).second) return;
    // A non-dictionary is skipped after it has been marked as seen, so it is not tried again.
    auto* dict = object->Value()->As<TpfPDFDictObject>();
    if (!dict) return;
    TpfPDFObjectStore& store = Store();

    // A kid of a record (a widget, or a child without /T) adds its appearance states and, if the
    // record has none yet, its value to that record.
    if (parent) {
        ReadFieldOptions(*parent, *dict);
        ReadFieldValue(*parent, *dict);
    }
    const int32_t annotFlags = IntegerOf(store, dict->Lookup("/F"), 0);
    // The kid's /F replaces the record's annotation flags, so among several widgets the last one
    // with /F wins.
    if (parent && dict->Lookup("/F")) parent->AnnotationFlags = annotFlags;
    const std::string defaultValue = TextOf(store, dict->Lookup("/DV"));
    std::string da = inheritedDA;
    // The nearest /DA wins; the node's own /DR fonts are merged in after the inherited ones.
    if (TpfPDFStringObject* s = store.ResolveString(dict->Lookup("/DA"))) da = s->Bytes();

    TpfPDFDictObject fonts;
    if (inheritedFonts) fonts.Merge(*inheritedFonts);
    if (TpfPDFDictObject* dr = store.ResolveDictionary(dict->Lookup("/DR")))
        if (TpfPDFDictObject* f = store.ResolveDictionary(dr->Lookup("/Font"))) fonts.Merge(*f);
    std::unique_ptr<TpfFontInfo> font = ParseFieldFont(da, &fonts);
    // A kid's parsed font replaces the record's copy; the record owns its own copy.
    if (parent && font) parent->Font = std::make_unique<TpfFontInfo>(*font);

    const int32_t flags = IntegerOf(store, dict->Lookup("/Ff"), 0);
    std::string name = parentName;
    TpfAcroFormField* created = nullptr;
    // Only nodes with /T extend the name, e.g. "person" and /T (name) give "person.name". A node
    // with /T but no /FT lengthens the name of its kids but makes no record, so created stays null
    // for them.
    if (TpfPDFStringObject* t = store.ResolveString(dict->Lookup("/T"))) {
        const std::string part = PDFTextStringToUtf8(t->Bytes());
        name = parentName.empty() ? part : parentName + "." + part;
        if (TpfPDFNameObject* ft = store.ResolveName(dict->Lookup("/FT"))) {
            auto field = std::make_unique<TpfAcroFormField>();
            field->Store = &store;
            field->FieldObject = object;
            field->FullName = name;
            field->Kind = FieldKindOf(ft->Value(), flags);
            field->FieldFlags = flags;
            field->DefaultValue = defaultValue;
            field->AnnotationFlags = annotFlags;
            field->ReadOnly = (flags & pfflags::ReadOnly) != 0;
            field->MultiLine = (flags & pfflags::MultiLine) != 0;
            TpfPDFObject* maxLen = store.ResolveAny(dict->Lookup("/MaxLen"));
            if (auto* m = maxLen ? maxLen->As<TpfPDFIntegerObject>() : nullptr) field->MaxLength = m->Value;
            TpfPDFObject* q = store.ResolveAny(dict->Lookup("/Q"));
            if (auto* qi = q ? q->As<TpfPDFIntegerObject>() : nullptr)
                field->Quadding = static_cast<uint8_t>(qi->Value & 0xFF);
            // The value is read before the options. A check box gets "Off" first, and the /AP
            // states are then appended without duplicates.
            ReadFieldValue(*field, *dict);
            if (field->Kind == fkCheckBox) field->Options.push_back("Off");
            ReadFieldOptions(*field, *dict);
            if (font) field->Font = std::make_unique<TpfFontInfo>(*font);
            created = field.get();
            FFields.push_back(std::move(field));
        }
    }
    if (TpfPDFArrayObject* kids = store.ResolveArray(dict->Lookup("/Kids"))) {
        // created is the parent of every kid: widget kids feed this record, while named kids make
        // their own records.
        for (int i = 0; i < kids->Count(); ++i) ReadFormField(created, name, da, &fonts, kids->Get(i), depth + 1);
    }
}

void TpfFormDocument::ReadFieldValue(TpfAcroFormField& field, TpfPDFDictObject& dict) {
    // The first value found wins: the field's own /V, then its kids in order.
    if (!field.Value.empty()) return;
    TpfPDFObject* v = Store().ResolveAny(dict.Lookup("/V"));
    if (!v) return;
    // Names keep their Text() form, strings their raw bytes, and a stream value (rich text) its
    // decoded data.
    if (auto* n = v->As<TpfPDFNameObject>())
        field.Value = n->Text();
    else if (auto* s = v->As<TpfPDFStringObject>())
        field.Value = s->Bytes();
    else if (auto* st = v->As<TpfPDFStreamObject>())
        field.Value = PDFDecodedStreamData(Store(), *st);
}

void TpfFormDocument::ReadFieldOptions(TpfAcroFormField& field, TpfPDFDictObject& dict) {
    TpfPDFObjectStore& store = Store();
    // Each key of /AP /N is a button state with its slash removed: "/Yes" gives "Yes". A radio
    // field with NoToggleToOff does not offer "Off".
    if (field.Kind == fkRadioButton || field.Kind == fkCheckBox) {
        TpfPDFDictObject* ap = store.ResolveDictionary(dict.Lookup("/AP"));
        TpfPDFDictObject* n = ap ? store.ResolveDictionary(ap->Lookup("/N")) : nullptr;
        if (!n) return;
        for (int i = 0; i < n->Count(); ++i) {
            const std::string& key = n->KeyAt(i);
            if (field.Kind == fkRadioButton && key == "/Off" && (field.FieldFlags & pfflags::NoToggleToOff)) continue;
            const std::string state = key.substr(key.empty() || key[0] != '/' ? 0 : 1);
            if (std::find(field.Options.begin(), field.Options.end(), state) == field.Options.end())
                field.Options.push_back(state);
        }
    } else if (field.Kind == fkChoice) {
        TpfPDFArrayObject* opt = store.ResolveArray(dict.Lookup("/Opt"));
        if (!opt) return;
        // /Opt replaces any options read before. A string member gives itself; a pair such as [(1)
        // (One)] gives its even-indexed members, here "1".
        field.Options.clear();
        for (int i = 0; i < opt->Count(); ++i) {
            TpfPDFObject* m = store.ResolveAny(opt->Get(i));
            if (auto* s = m ? m->As<TpfPDFStringObject>() : nullptr) {
                field.Options.push_back(s->Bytes());
            } else if (auto* a = m ? m->As<TpfPDFArrayObject>() : nullptr) {
                for (int k = 0; k < a->Count(); k += 2) field.Options.push_back(TextOf(store, a->Get(k)));
            }
        }
    }
}

std::unique_ptr<TpfFontInfo> TpfFormDocument::ParseFieldFont(const std::string& appearance,
                                                             const TpfPDFDictObject* fonts) {
    // Without a /DA string or a font dictionary there is no font record at all.
    if (appearance.empty() || !fonts) return nullptr;
    auto info = std::make_unique<TpfFontInfo>();
    const std::vector<std::string> w = Words(appearance);
    for (size_t i = 0; i < w.size(); ++i) {
        // The first "rg" with three tokens before it gives the colour, kept as text such as "0 0.5
        // 1 rg"; failing that, the first gray "g".
        if (w[i] == "rg" && i >= 3) {
            info->Color = w[i - 3] + " " + w[i - 2] + " " + w[i - 1] + " rg";
            break;
        }
    }
    if (info->Color.empty())
        for (size_t i = 1; i < w.size(); ++i)
            if (w[i] == "g") {
                info->Color = w[i - 1] + " g";
                break;
            }
    // Only the first "Tf" that has two tokens before it counts. An unparsable size becomes 0,
    // which BuildAppearanceContent reads as automatic sizing.
    for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] != "Tf") continue;
        double size = 0;
        if (!ParseNumber(w[i - 1], size)) size = 0;
        // The name and size are kept even when /DR lacks the font, so the appearance still
        // names the form's font; only the resource entry is then missing.
        info->Name = w[i - 2];
        info->Size = size;
        // Measuring uses the size rounded to whole points: 10.6 gives 11.
        info->MeasureSize = static_cast<int>(std::lround(size));
        info->MeasureFace = "Helvetica";
        if (TpfPDFObject* entry = fonts->Lookup(info->Name)) {
            info->Reference = entry->Clone();
            if (TpfPDFDictObject* fd = Store().ResolveDictionary(entry)) {
                if (TpfPDFNameObject* base = Store().ResolveName(fd->Lookup("/BaseFont"))) {
                    const std::string b = base->Text();
                    // The face is the base font name up to the first ',' or '-'. "Arial,Bold"
                    // gives face "Arial", bold; "Helvetica-BoldOblique" gives "Helvetica", bold
                    // and not italic, since only "Italic" marks italic.
                    info->MeasureFace = b.substr(0, b.find_first_of(",-"));
                    info->MeasureBold = b.find("Bold") != std::string::npos;
                    info->MeasureItalic = b.find("Italic") != std::string::npos;
                }
            }
        }
        break;
    }
    return info;
}

// ---------------------------------------------------------------- field access

void TpfFormDocument::CheckFieldIndex(int position) const {
    // Positions are indices into FFields, so the valid range is 0 to the number of records minus
    // one.
    if (position < 0 || position >= static_cast<int>(FFields.size()))
        throw EFieldNotFound(pdfmsg::Fmt("Field corresponding to index (%d) does not exist.", position));
}

// Push buttons among the records before position; SetFieldText subtracts this count to get the
// field's index among the non-push-button fields.
int TpfFormDocument::PushButtonsBefore(int position) const {
    int n = 0;
    for (int i = 0; i < position && i < static_cast<int>(FFields.size()); ++i)
        if (FFields[static_cast<size_t>(i)]->Kind == fkPushButton) ++n;
    return n;
}

std::unique_ptr<TpfFormField> TpfFormDocument::GetFormField(int position) {
    // Without a readable /Fields array there are no fields to hand out, so the result is null
    // rather than an exception.
    if (!FHasFieldList) return nullptr;
    CheckFieldIndex(position);
    TpfAcroFormField& record = *FFields[static_cast<size_t>(position)];
    TpfPDFDictObject& dict = record.Dictionary();
    TpfPDFObjectStore& store = Store();
    // The handle copies the record's values, converted to UTF-8, and points at the record and its
    // font without owning them; both stay valid only until FreeLoaded clears FFields.
    auto handle = std::make_unique<TpfFormField>();
    handle->FDocument = this;
    handle->FRecord = &record;
    handle->Store = &store;
    handle->FieldObject = record.FieldObject;
    handle->FullName = record.FullName;
    handle->Value = PDFTextStringToUtf8(record.Value);
    handle->DefaultValue = PDFTextStringToUtf8(record.DefaultValue);
    handle->Kind = record.Kind;
    handle->Font = record.Font.get();
    handle->ReadOnly = record.ReadOnly;
    handle->MultiLine = record.MultiLine;
    handle->MaxLength = record.MaxLength;
    handle->Quadding = record.Quadding;
    handle->FieldFlags = record.FieldFlags;
    handle->Tooltip = PDFTextStringToUtf8(TextOf(store, dict.Lookup("/TU")));
    handle->Position = position;
    handle->AnnotationFlags = record.AnnotationFlags;
    // Visible unless the Invisible or NoView bit is set; Printable only when the Print bit is set.
    handle->Visible =
        !(record.AnnotationFlags & pfflags::AnnotInvisible) && !(record.AnnotationFlags & pfflags::AnnotNoView);
    handle->Printable = (record.AnnotationFlags & pfflags::AnnotPrint) != 0;
    handle->Required = (record.FieldFlags & pfflags::Required) != 0;
    if (record.Kind == fkPushButton) {
        // The action's /F may be a file specification dictionary, whose own /F is taken, or the
        // file text itself.
        auto actionFile = [&store](TpfPDFDictObject& d) -> std::string {
            TpfPDFDictObject* a = store.ResolveDictionary(d.Lookup("/A"));
            if (!a) return std::string();
            TpfPDFObject* f = store.ResolveAny(a->Lookup("/F"));
            if (auto* fs = f ? f->As<TpfPDFDictObject>() : nullptr) return TextOf(store, fs->Lookup("/F"));
            return TextOf(store, f);
        };
        handle->ActionFile = actionFile(dict);
        // The kids are checked after the field, and the last kid with a non-empty file name wins.
        if (TpfPDFArrayObject* kids = store.ResolveArray(dict.Lookup("/Kids")))
            for (int i = 0; i < kids->Count(); ++i)
                if (TpfPDFDictObject* kid = store.ResolveDictionary(kids->Get(i)))
                    if (std::string f = actionFile(*kid); !f.empty()) handle->ActionFile = f;
    }
    return handle;
}

void TpfFormField::SetFieldText(const std::string& value) {
    // Dictionary() raises when the record's object is not a dictionary, before anything is
    // changed.
    TpfPDFDictObject& dict = FRecord->Dictionary();
    // New appearances are built below; the mark tells a viewer the field changed.
    dict.SetBoolean("/NeedAppearances", true);
    // SetValue raises before the record changes if the value is invalid, so the handle keeps its
    // old Value on failure.
    FRecord->SetValue(value, dict);
    Value = value;
    if (Kind != fkPushButton) {
        // The XFA data gets the same MaxLength cut that SetValue applies, so both hold the same
        // text.
        const std::string data = FRecord->MaxLength > 0 ? CutCharacters(value, FRecord->MaxLength) : value;
        XFAUpdateDatasets(*Store, FDocument->AcroFormDictionary(), XFAShortName(FullName), data,
                          Position - FDocument->PushButtonsBefore(Position), Kind != fkText && Kind != fkChoice);
    }
}

void TpfFormField::SetFieldReadOnly(bool readOnly) {
    // The handle, the record and /Ff are changed together so all three agree on the flags. The XFA
    // template gets the raw position, with no push-button adjustment.
    int32_t flags = FRecord->FieldFlags;
    flags = readOnly ? (flags | pfflags::ReadOnly) : (flags & ~pfflags::ReadOnly);
    ReadOnly = readOnly;
    FieldFlags = flags;
    FRecord->FieldFlags = flags;
    FRecord->ReadOnly = readOnly;
    FRecord->Dictionary().SetInteger("/Ff", flags);
    XFAUpdateTemplate(*Store, FDocument->AcroFormDictionary(), XFAShortName(FullName), readOnly, Position);
}

// ---------------------------------------------------------------- setting values

TpfPDFDictObject& TpfAcroFormField::Dictionary() const {
    // Raises when the record has no object, or its value is not a dictionary.
    auto* d = FieldObject && FieldObject->Value() ? FieldObject->Value()->As<TpfPDFDictObject>() : nullptr;
    if (!d) throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
    return *d;
}

void TpfAcroFormField::SetValue(const std::string& utf8, TpfPDFDictObject& dict) {
    // The cut counts characters before the conversion to Windows-1252: MaxLength 3 with "naïve"
    // keeps "naï".
    const std::string cut = MaxLength > 0 ? CutCharacters(utf8, MaxLength) : utf8;
    const std::string value = Utf8ToCp1252(cut);
    auto hasOption = [this](const std::string& v) {
        return std::find(Options.begin(), Options.end(), v) != Options.end();
    };
    // Options hold bytes read from the file and are compared with the Windows-1252 value. A choice
    // field accepts free text only when both Combo and Edit are set.
    switch (Kind) {
        case fkRadioButton:
            if (!hasOption(value)) throw EInvalidFieldValue("Invalid value for radio field");
            break;
        case fkCheckBox:
            if (!hasOption(value)) throw EInvalidFieldValue("Invalid value for checkbox field");
            break;
        case fkChoice:
            if (!((FieldFlags & pfflags::Combo) && (FieldFlags & pfflags::Edit)) && !hasOption(value))
                throw EInvalidFieldValue("Invalid value for choice field");
            break;
        default:
            break;
    }
    // The checks above raise outside this try, so callers get EInvalidFieldValue for a bad value
    // and EAcroFormError for any failure while it is applied.
    try {
        switch (Kind) {
            case fkRadioButton:
                SetRadioState(value, dict);
                break;
            case fkCheckBox:
                SetCheckBoxState(value, dict);
                break;
            case fkText:
                // Text and choice fields get the UTF-16 form of the cut text for /V, while their
                // appearance is built from the Windows-1252 value.
                SetTextValue(value, dict, Utf8ToUtf16(cut));
                break;
            case fkChoice:
                SetChoiceValue(value, dict, Utf8ToUtf16(cut));
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
        throw EAcroFormError(kUnexpectedSetError);
    }
    // Value changes only after every setter has succeeded.
    Value = value;
}

namespace {
// Turns the UTF-16 form of a value back into UTF-8 for TextStringObject, joining a high surrogate
// with the unit after it.
std::string Utf16ToUtf8(const std::u16string& w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t u = w[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < w.size()) {
            u = 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, u);
    }
    return out;
}
}  // namespace

void TpfAcroFormField::SetTextValue(const std::string& value, TpfPDFDictObject& dict, const std::u16string& wide) {
    TpfPDFNameObject* type = Store->ResolveName(dict.Lookup("/Type"));
    TpfPDFArrayObject* kids = Store->ResolveArray(dict.Lookup("/Kids"));
    // A field without /Type either has kids, each of which must be a reference to a stored
    // dictionary or the set fails, or is itself a widget.
    if (!type) {
        if (kids) {
            for (int i = 0; i < kids->Count(); ++i) {
                auto* ref = kids->Get(i) ? kids->Get(i)->As<TpfPDFIndirectReference>() : nullptr;
                TpfPDFIndirectObject* kid = ref ? Store->Find(ref) : nullptr;
                auto* kd = kid && kid->Value() ? kid->Value()->As<TpfPDFDictObject>() : nullptr;
                if (!kd) throw EUnexpectedError(pdfmsg::UnexpectedError);
                BuildAppearanceStream(*kd, value);
            }
        } else if (TpfPDFNameObject* sub = Store->ResolveName(dict.Lookup("/Subtype"));
                   sub && sub->Value() == "/Widget") {
            // Field and widget in one dictionary without /Type: it still shows the value.
            BuildAppearanceStream(dict, value);
        }
    } else if (type->Value() == "/Annot") {
        BuildAppearanceStream(dict, value);
    }
    // /V is set last, even when no appearance was built.
    dict.Set("/V", TextStringObject(Utf16ToUtf8(wide)));
}

void TpfAcroFormField::SetRadioState(const std::string& value, TpfPDFDictObject& dict) {
    const std::string state = "/" + value;
    // Each widget shows the chosen state only if its /N has that key, else /Off. With value "2", a
    // widget with states /2 and /Off gets /AS /2 and the others /Off. A kid without /AP gets /Off;
    // a lone field without /AP raises.
    auto setState = [this, &state](TpfPDFDictObject& widget, bool required) {
        TpfPDFDictObject* ap = Store->ResolveDictionary(widget.Lookup("/AP"));
        if (!ap && required) throw EUnexpectedError("Error obtaining appearance stream");
        TpfPDFDictObject* n = ap ? Store->ResolveDictionary(ap->Lookup("/N")) : nullptr;
        widget.Set("/AS", std::make_unique<TpfPDFNameObject>(n && n->Lookup(state) ? state : "/Off"));
    };
    if (TpfPDFArrayObject* kids = Store->ResolveArray(dict.Lookup("/Kids"))) {
        for (int i = 0; i < kids->Count(); ++i)
            if (TpfPDFDictObject* kid = Store->ResolveDictionary(kids->Get(i))) setState(*kid, false);
    } else {
        setState(dict, true);
    }
    dict.Set("/V", std::make_unique<TpfPDFNameObject>(state));
}

void TpfAcroFormField::SetCheckBoxState(const std::string& value, TpfPDFDictObject& dict) {
    const std::string state = "/" + value;
    // /V is always set; /AS is set on the kids only when the value is one of the options, and then
    // every kid gets the same state.
    dict.Set("/V", std::make_unique<TpfPDFNameObject>(state));
    if (TpfPDFArrayObject* kids = Store->ResolveArray(dict.Lookup("/Kids"))) {
        if (std::find(Options.begin(), Options.end(), value) == Options.end()) return;
        for (int i = 0; i < kids->Count(); ++i) {
            if (TpfPDFDictObject* kid = Store->ResolveDictionary(kids->Get(i))) {
                kid->Set("/V", std::make_unique<TpfPDFNameObject>(state));
                kid->Set("/AS", std::make_unique<TpfPDFNameObject>(state));
            }
        }
    } else {
        dict.Set("/AS", std::make_unique<TpfPDFNameObject>(state));
    }
}

void TpfAcroFormField::SetChoiceValue(const std::string& value, TpfPDFDictObject& dict, const std::u16string& wide) {
    dict.Set("/V", TextStringObject(Utf16ToUtf8(wide)));
    // /I, the selected indices, is removed so it cannot disagree with the new /V. Only combo boxes
    // get a new appearance; list boxes keep theirs.
    dict.Remove("/I");
    if (FieldFlags & pfflags::Combo) BuildAppearanceStream(dict, value);
}

void TpfAcroFormField::AddFontResource(TpfPDFDictObject& resources) {
    // Nothing is added without a font name and a font reference.
    if (!Font || Font->Name.empty() || !Font->Reference) return;
    TpfPDFDictObject* fonts = Store->ResolveDictionary(resources.Lookup("/Font"));
    // A missing /Font, or one that does not resolve to a dictionary, is replaced by an empty
    // direct dictionary.
    if (!fonts) {
        resources.Set("/Font", std::make_unique<TpfPDFDictObject>());
        fonts = resources.Lookup("/Font")->As<TpfPDFDictObject>();
    }
    // The entry gets its own clone, so the resources never share the record's reference object.
    fonts->Set(Font->Name, Font->Reference->Clone());
}

void TpfAcroFormField::BuildAppearanceStream(TpfPDFDictObject& widget, const std::string& value) {
    TpfPDFObjectStore& store = *Store;
    // A widget with the Hidden bit in /F is left as it is.
    if (IntegerOf(store, widget.Lookup("/F"), 0) & pfflags::AnnotHidden) return;
    // With no font from /DA the text is measured as Helvetica under an empty font name.
    if (!Font) {
        Font = std::make_unique<TpfFontInfo>();
        Font->MeasureFace = "Helvetica";
    }
    // The widget's own /DA sets the measuring size only when it names the record's font: "/Helv 9
    // Tf" with font /Helv gives 9. Font belongs to the record, so a size found here carries on to
    // later widgets.
    if (TpfPDFStringObject* da = store.ResolveString(widget.Lookup("/DA")); da && !Font->Name.empty()) {
        const std::vector<std::string> w = Words(da->Bytes());
        for (size_t i = 0; i + 1 < w.size(); ++i) {
            double size = 0;
            if (w[i] == Font->Name && ParseNumber(w[i + 1], size)) {
                Font->MeasureSize = static_cast<int>(std::lround(size));
                break;
            }
        }
    }
    int quadding = Quadding;
    // The widget's /Q, when present, overrides the field's quadding.
    if (widget.Lookup("/Q")) quadding = IntegerOf(store, widget.Lookup("/Q"), Quadding);
    double rect[4];
    if (!FourNumbers(store, widget.Lookup("/Rect"), rect)) throw EUnexpectedError(pdfmsg::UnexpectedError);
    // The text is measured in Windows-1252 and written in the codes of the field's font.
    const TpfFontEncoding encoding = TpfFontEncoding::Of(store, Font->Reference.get());

    // An existing /AP must lead through an indirect /N to a stored stream, or the set fails.
    if (widget.Lookup("/AP")) {
        TpfPDFDictObject* ap = store.ResolveDictionary(widget.Lookup("/AP"));
        if (!ap) throw EUnexpectedError(pdfmsg::UnexpectedError);
        auto* ref = ap->Lookup("/N") ? ap->Lookup("/N")->As<TpfPDFIndirectReference>() : nullptr;
        TpfPDFIndirectObject* stored = ref ? store.Find(ref) : nullptr;
        auto* stream = stored && stored->Value() ? stored->Value()->As<TpfPDFStreamObject>() : nullptr;
        if (!stream) throw EUnexpectedError(pdfmsg::UnexpectedError);
        std::string content = PDFDecodedStreamData(store, *stream);
        TpfPDFDictObject& sd = stream->Dictionary();
        // The old value is searched for as the literal the previous build would have written, in
        // the font's codes.
        const std::string oldText = "(" + EscapeContentText(encoding.FromCp1252(Value)) + ")";
        const size_t found = content.find(oldText);
        // Multi-line text, or a single line whose old literal is missing, is laid out again.
        // Content from the first "/Tx" on is replaced, and content without one is kept and added
        // to.
        if (MultiLine || found == std::string::npos) {
            double box[4];
            if (!FourNumbers(store, sd.Lookup("/BBox"), box)) std::copy(rect, rect + 4, box);
            const std::string text = BuildAppearanceContent(box, value, quadding, encoding);
            const size_t tx = content.find("/Tx");
            if (tx != std::string::npos)
                content = content.substr(0, tx) + text;
            else
                content += " " + text;
            TpfPDFDictObject* resources = store.ResolveDictionary(sd.Lookup("/Resources"));
            if (!resources) {
                sd.Set("/Resources", std::make_unique<TpfPDFDictObject>());
                resources = sd.Lookup("/Resources")->As<TpfPDFDictObject>();
            }
            AddFontResource(*resources);
            if (TpfPDFArrayObject* procSet = store.ResolveArray(resources->Lookup("/ProcSet")))
                if (procSet->IndexOfText("/Text") < 0) procSet->Add(std::make_unique<TpfPDFNameObject>("/Text"));
        } else {
            // A single line found in place is swapped for the new literal, so the rest of the
            // stream is kept.
            content.replace(found, oldText.size(), "(" + EscapeContentText(encoding.FromCp1252(value)) + ")");
            const size_t tf = content.find(" Tf");
            if (tf != std::string::npos) {
                size_t b = content.find_last_not_of(" \t\r\n", tf);
                size_t a = b == std::string::npos ? 0 : content.find_last_of(" \t\r\n", b);
                a = a == std::string::npos ? 0 : a + 1;
                double size = 0;
                // The measuring size comes from the number before the first " Tf", cut to whole
                // points: "/Helv 10.5 Tf" gives 10.
                if (b != std::string::npos && ParseNumber(content.substr(a, b - a + 1), size))
                    Font->MeasureSize = static_cast<int>(size);
            }
        }
        // The data is now written decoded, so its filters are dropped and /Length is set to the
        // new size.
        sd.Remove("/Filter");
        sd.Remove("/DecodeParms");
        sd.SetInteger("/Length", static_cast<int32_t>(content.size()));
        stream->SetData(std::move(content));
        return;
    }

    // No appearance yet: a new form XObject the size of the widget.
    const std::string content = BuildAppearanceContent(rect, value, quadding, encoding);
    auto dict = std::make_unique<TpfPDFDictObject>();
    dict->AddInteger("/Length", static_cast<int32_t>(content.size()));
    dict->AddObject("/Type", std::make_unique<TpfPDFNameObject>("/XObject"));
    dict->AddObject("/Subtype", std::make_unique<TpfPDFNameObject>("/Form"));
    auto bbox = std::make_unique<TpfPDFArrayObject>();
    bbox->AddInteger(0);
    bbox->AddInteger(0);
    bbox->Add(std::make_unique<TpfPDFRealObject>(rect[2] - rect[0]));
    bbox->Add(std::make_unique<TpfPDFRealObject>(rect[3] - rect[1]));
    dict->AddObject("/BBox", std::move(bbox));
    auto resources = std::make_unique<TpfPDFDictObject>();
    auto procSet = std::make_unique<TpfPDFArrayObject>();
    procSet->Add(std::make_unique<TpfPDFNameObject>("/PDF"));
    procSet->Add(std::make_unique<TpfPDFNameObject>("/Text"));
    resources->AddObject("/ProcSet", std::move(procSet));
    AddFontResource(*resources);
    dict->AddObject("/Resources", std::move(resources));
    const int32_t docNumber = FieldObject->DocNumber;
    const int32_t number = store.NextNumber();
    auto object = std::make_unique<TpfPDFIndirectObject>(
        docNumber, number, 0, std::make_unique<TpfPDFStreamObject>(std::move(dict), content));
    object->UseCount = 1;
    store.Add(std::move(object));
    // /F is replaced by the Print flag alone, dropping any flags the widget had.
    widget.SetInteger("/F", pfflags::AnnotPrint);
    auto apDict = std::make_unique<TpfPDFDictObject>();
    apDict->AddObject("/N", std::make_unique<TpfPDFIndirectReference>(docNumber, number, 0));
    widget.Set("/AP", std::move(apDict));
}

std::string TpfAcroFormField::BuildAppearanceContent(const double box[4], const std::string& value, int quadding,
                                                     const TpfFontEncoding& encoding) {
    // Size 0 means automatic: 144 for boxes taller than 168 points, else floor(0.75 × height), so
    // a height of 20 gives 15; multi-line fields use 11.
    const double W = box[2] - box[0];
    const double H = box[3] - box[1];
    double size = Font->MeasureSize;
    if (size == 0) {
        size = H > 168 ? 144 : std::fabs(std::floor(H * 0.75));
        if (MultiLine) size = 11;
    }
    // Font->Size records the size actually written.
    Font->Size = size;
    const TpfStandardFontMetrics& metrics =
        StandardFontMetrics(Font->MeasureFace, Font->MeasureBold, Font->MeasureItalic);
    const double textHeight = StandardTextHeight(metrics, size);
    auto width = [&](const std::string& s) { return StandardTextWidth(metrics, s, size); };
    const std::string colour = Font->Color.empty() ? std::string() : Font->Color + " ";

    // The /Tx marked content is what a later BuildAppearanceStream finds to replace this text; CR
    // ends the font line.
    std::string out = "/Tx BMC q BT " + Font->Name + " " + PDFNumberText(size) + " Tf\r";
    if (!MultiLine) {
        const double w = width(value);
        double x = 2;
        // Left-aligned text starts 2 points in. Centred text starts 2 points in when it is wider
        // than the box, else at W/2 - w/2 + 2. Right-aligned text ends 4 points from the right
        // edge.
        if (quadding == 1)
            x = w >= W ? 2 : W / 2 - w / 2 + 2;
        else if (quadding == 2)
            x = W - 4 - w;
        // The line is centred vertically and raised by the rounded descent: H 20, line height 11.5
        // and descent 2.3 give 4.25 + 2 = 6.25.
        const double y = (H - textHeight) / 2 + std::round(StandardTextDescent(metrics, size));
        out += colour + PDFNumberText(x) + " " + PDFNumberText(y) + " Td (" +
               EscapeContentText(encoding.FromCp1252(value)) + ") Tj ET ";
    } else {
        // Break into pieces after each NUL, LF, CR, blank and parenthesis, then fill lines.
        std::vector<std::string> lines(1);
        auto fits = [&](const std::string& s) { return width(s) <= W; };
        std::string piece;
        // A piece goes on the current line if it fits there, else starts a new line if it fits
        // alone. Otherwise it is split at the longest prefix that fits, at least one character per
        // line, so a character wider than the box still makes progress.
        auto place = [&](const std::string& p) {
            if (fits(lines.back() + p)) {
                lines.back() += p;
            } else if (fits(p)) {
                lines.push_back(p);
            } else {
                if (!lines.back().empty()) lines.emplace_back();
                std::string rest = p;
                while (!rest.empty()) {
                    size_t n = 1;
                    while (n < rest.size() && fits(rest.substr(0, n + 1))) ++n;
                    lines.back() = rest.substr(0, n);
                    rest.erase(0, n);
                    if (!rest.empty()) lines.emplace_back();
                }
            }
            // A piece ending in LF closes its line, so the next piece starts below.
            if (!p.empty() && p.back() == '\n') lines.emplace_back();
        };
        for (char c : value) {
            piece += c;
            // A piece ends after its break character, so a blank stays with the word before it:
            // "ab cd" gives "ab " and "cd".
            if (c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == '(' || c == ')') {
                place(piece);
                piece.clear();
            }
        }
        if (!piece.empty()) place(piece);
        // The first baseline is one line height below the top, and each line steps down by one
        // line height; lines that fall below the box are still written.
        double y = H - textHeight;
        for (const std::string& raw : lines) {
            std::string line;
            for (char c : raw)
                if (c != '\0' && c != '\n' && c != '\r') line += c;
            const double lw = width(line);
            double x = 2;
            // Each line is aligned on its own and placed with a fresh text matrix. Right alignment
            // here uses W - lw, with no 4-point margin.
            if (quadding == 1)
                x = W <= lw ? 2 : W / 2 - lw / 2 + 2;
            else if (quadding == 2)
                x = W - lw;
            out += colour + "1 0 0 1 " + PDFNumberText(x) + " " + PDFNumberText(y) + " Tm (" +
                   EscapeContentText(encoding.FromCp1252(line)) + ") Tj ";
            y -= textHeight;
        }
        out += "ET ";
    }
    out += "Q EMC\r";
    return out;
}
