/*
 * Converts PDF string bytes and hex text into UTF-16 and real numbers into text, and implements
 * the array, dictionary, stream and indirect-object containers together with the object store that
 * owns numbered objects. Arrays and dictionaries own their children through unique pointers, and
 * Clone copies them deeply, null entries included. Dictionaries keep keys in insertion order in
 * two parallel vectors, and lookups stop at the first match. The store resolves chains of
 * references down to a direct object, with a step limit that stops cycles. ResolveArray can return
 * arrays that the store builds and keeps alive until Clear.
 */
#include "pdffill/PDFObjects.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// Windows-1252 code points of 0x80..0x9F; the other bytes map to themselves.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns -1 for any character that is not a hex digit, and callers use that to skip white space
// and other separators.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Maps each byte to one UTF-16 unit, so the output is always exactly as long as the input; for
// example, byte 0x85 takes kCp1252High[5].
std::u16string PDFBytesToWide(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
    return out;
}

// Skips non-hex characters and pairs up the remaining digits, so "4A 7" yields the bytes 0x4A and
// 0x70.
std::string PDFHexToBytes(const std::string& hexDigits) {
    std::string out;
    out.reserve(hexDigits.size() / 2 + 1);
    int high = -1;
    for (char c : hexDigits) {
        int v = HexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // An odd final digit is read as the high nibble of a last byte, with a zero low nibble.
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    return out;
}

// Treats hex text that starts with FEFF as UTF-16 written four digits per unit; any other text
// goes through PDFHexToBytes and Windows-1252. A surrogate pair stays as two units.
std::u16string PDFTextToWide(const std::string& hexDigits) {
    std::string upper;  // the digits (and points) alone: white space between digits is allowed
    upper.reserve(hexDigits.size());
    for (char c : hexDigits)
        if (HexValue(c) >= 0 || c == '.')
            upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Text with fewer than four digits fails this compare as well and takes the byte path;
    // PDFHexToBytes skips the same non-hex characters on its own.
    if (upper.compare(0, 4, "FEFF") != 0) return PDFBytesToWide(PDFHexToBytes(hexDigits));
    std::u16string out;
    size_t i = 4;
    while (i < upper.size()) {
        // A point is copied into the output as a '.' unit and is not counted toward a four-digit
        // group.
        if (upper[i] == '.') {
            out.push_back(u'.');
            ++i;
            continue;
        }
        std::string group = upper.substr(i, 4);
        i += 4;
        // Any FEFF group after the prefix is dropped as well, not only the first.
        if (group == "FEFF") continue;
        int v = 0;
        int digits = 0;
        for (char c : group) {
            int h = HexValue(c);
            if (h < 0) continue;
            v = v * 16 + h;
            ++digits;
        }
        // A group that holds no hex digit adds nothing to the output.
        if (digits == 0) continue;
        // For example, a trailing "41" becomes 0x4100.
        for (; digits < 4; ++digits) v *= 16;  // a short final group is padded with zeros
        out.push_back(static_cast<char16_t>(v));
    }
    return out;
}

std::string PDFRealToText(double value) {
    // NaN and infinities come out as zero, so the written number is always finite.
    if (!std::isfinite(value)) value = 0.0;
    // Never through printf: a host that took the user's locale would write a decimal comma,
    // which no PDF reader (ours included) takes for a number.
    char buf[400];  // the largest double has 309 digits before the point
    // Fixed notation with 10 decimals, so 1.5 becomes "1.5000000000" and 0 becomes "0.0000000000".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
    return std::string(buf, r.ptr);
}

std::string TpfPDFRealObject::TextForm() const { return PDFRealToText(Value); }

// FValue keeps its delimiters; Text drops the first and last character, and a value shorter than
// two characters gives an empty string.
std::string TpfPDFStringObject::Text() const {
    if (FValue.size() < 2) return std::string();
    return FValue.substr(1, FValue.size() - 2);
}

// Hex strings are decoded to bytes; literal strings come back as they sit between their
// delimiters.
std::string TpfPDFStringObject::Bytes() const { return FHex ? PDFHexToBytes(Text()) : Text(); }

std::u16string TpfPDFStringObject::WideText() const {
    if (FHex) return PDFTextToWide(Text());
    return PDFBytesToWide(Text());
}

// ---- array ----

TpfPDFObjectPtr TpfPDFArrayObject::Clone() const {
    // Null items stay null in the copy, which keeps the positions of the other items unchanged.
    auto copy = std::make_unique<TpfPDFArrayObject>();
    copy->FItems.reserve(FItems.size());
    for (const auto& item : FItems) copy->FItems.push_back(item ? item->Clone() : nullptr);
    return copy;
}

TpfPDFObject* TpfPDFArrayObject::Get(int position) const {
    // Out-of-range reads return nullptr, whereas Insert, PutAt and Delete throw EListError.
    if (position < 0 || position >= Count()) return nullptr;
    return FItems[static_cast<size_t>(position)].get();
}

void TpfPDFArrayObject::Insert(int position, TpfPDFObjectPtr object) {
    // Position may equal Count, which appends.
    if (position < 0 || position > Count()) throw EListError(pdfmsg::Fmt("List index out of bounds (%d)", position));
    FItems.insert(FItems.begin() + position, std::move(object));
}

TpfPDFObjectPtr TpfPDFArrayObject::PutAt(int position, TpfPDFObjectPtr object) {
    if (position < 0 || position >= Count()) throw EListError(pdfmsg::Fmt("List index out of bounds (%d)", position));
    // The replaced object goes back to the caller, who may keep it or let it be freed.
    TpfPDFObjectPtr old = std::move(FItems[static_cast<size_t>(position)]);
    FItems[static_cast<size_t>(position)] = std::move(object);
    return old;
}

void TpfPDFArrayObject::Delete(int position) {
    if (position < 0 || position >= Count()) throw EListError(pdfmsg::Fmt("List index out of bounds (%d)", position));
    FItems.erase(FItems.begin() + position);
}

// Only scalar kinds are compared, through their TextForm, so a real matches only text in its
// ten-decimal form. Arrays, dictionaries, streams, references and null items are skipped. The
// result is the first matching position, or -1.
int TpfPDFArrayObject::IndexOfText(const std::string& text) const {
    for (int i = 0; i < Count(); ++i) {
        const TpfPDFObject* o = FItems[static_cast<size_t>(i)].get();
        if (!o) continue;
        switch (o->Kind()) {
            case otBoolean:
            case otInteger:
            case otInt64:
            case otReal:
            case otString:
            case otName:
                if (o->TextForm() == text) return i;
                break;
            default:
                break;
        }
    }
    return -1;
}

// ---- dictionary ----

TpfPDFObjectPtr TpfPDFDictObject::Clone() const {
    // Keys are copied as they are and values are cloned deeply, so the copy shares nothing with
    // the original.
    auto copy = std::make_unique<TpfPDFDictObject>();
    copy->FKeys = FKeys;
    copy->FValues.reserve(FValues.size());
    for (const auto& v : FValues) copy->FValues.push_back(v ? v->Clone() : nullptr);
    return copy;
}

// Appends without checking for the key, so a duplicate key can exist; Lookup and Set only ever
// reach its first occurrence.
void TpfPDFDictObject::AddObject(const std::string& key, TpfPDFObjectPtr value) {
    FKeys.push_back(key);
    FValues.push_back(std::move(value));
}

void TpfPDFDictObject::AddInteger(const std::string& key, int32_t value) {
    AddObject(key, std::make_unique<TpfPDFIntegerObject>(value));
}

void TpfPDFDictObject::AddReal(const std::string& key, double value) {
    AddObject(key, std::make_unique<TpfPDFRealObject>(value));
}

void TpfPDFDictObject::AddInt64(const std::string& key, int64_t value) {
    AddObject(key, std::make_unique<TpfPDFInt64Object>(value));
}

void TpfPDFDictObject::AddRawText(const std::string& key, const std::string& text) {
    // An empty text adds nothing, unlike SetRawText, which stores an empty name.
    if (text.empty()) return;
    AddObject(key, std::make_unique<TpfPDFNameObject>(text));
}

// Linear search that returns the first position holding the key.
int TpfPDFDictObject::IndexOf(const std::string& key) const {
    for (size_t i = 0; i < FKeys.size(); ++i)
        if (FKeys[i] == key) return static_cast<int>(i);
    return -1;
}

TpfPDFObject* TpfPDFDictObject::Lookup(const std::string& key) const {
    int i = IndexOf(key);
    return i < 0 ? nullptr : FValues[static_cast<size_t>(i)].get();
}

const std::string& TpfPDFDictObject::KeyAt(int position) const {
    if (position < 0 || position >= Count()) throw EInvalidIndex(pdfmsg::IndexOutOfBounds);
    return FKeys[static_cast<size_t>(position)];
}

TpfPDFObject* TpfPDFDictObject::ValueAt(int position) const {
    if (position < 0 || position >= Count()) throw EInvalidIndex(pdfmsg::IndexOutOfBounds);
    return FValues[static_cast<size_t>(position)].get();
}

// Replacing a value keeps the key at its position, so the order of keys does not change.
void TpfPDFDictObject::Set(const std::string& key, TpfPDFObjectPtr value) {
    int i = IndexOf(key);
    if (i < 0) {
        AddObject(key, std::move(value));
    } else {
        FValues[static_cast<size_t>(i)] = std::move(value);
    }
}

void TpfPDFDictObject::SetRawText(const std::string& key, const std::string& text) {
    Set(key, std::make_unique<TpfPDFNameObject>(text));
}

void TpfPDFDictObject::SetBoolean(const std::string& key, bool value) {
    Set(key, std::make_unique<TpfPDFBooleanObject>(value));
}

void TpfPDFDictObject::SetInteger(const std::string& key, int32_t value) {
    Set(key, std::make_unique<TpfPDFIntegerObject>(value));
}

void TpfPDFDictObject::Remove(const std::string& key) {
    int i = IndexOf(key);
    if (i >= 0) DeleteAt(i);
}

// Keys and values are erased at the same position so that the two vectors stay aligned.
void TpfPDFDictObject::DeleteAt(int position) {
    if (position < 0 || position >= Count()) throw EInvalidIndex(pdfmsg::IndexOutOfBounds);
    FKeys.erase(FKeys.begin() + position);
    FValues.erase(FValues.begin() + position);
}

TpfPDFObjectPtr TpfPDFDictObject::PutAt(int position, TpfPDFObjectPtr value) {
    if (position < 0 || position >= Count()) throw EInvalidIndex(pdfmsg::IndexOutOfBounds);
    TpfPDFObjectPtr old = std::move(FValues[static_cast<size_t>(position)]);
    FValues[static_cast<size_t>(position)] = std::move(value);
    return old;
}

// The key stays in the dictionary with a null value, and the caller takes the old value.
TpfPDFObjectPtr TpfPDFDictObject::Detach(int position) { return PutAt(position, nullptr); }

void TpfPDFDictObject::Merge(const TpfPDFDictObject& other) {
    // Merging a dictionary into itself does nothing.
    if (&other == this) return;
    // Values from other are cloned and override the values of keys this dictionary already has;
    // other is left unchanged.
    for (size_t i = 0; i < other.FKeys.size(); ++i)
        Set(other.FKeys[i], other.FValues[i] ? other.FValues[i]->Clone() : nullptr);
}

// ---- stream, indirect object ----

TpfPDFStreamObject::TpfPDFStreamObject(std::unique_ptr<TpfPDFDictObject> dict, std::string data)
    : TpfPDFObject(KindOf),
      FDict(dict ? std::move(dict) : std::make_unique<TpfPDFDictObject>()),
      FData(std::move(data)) {}

TpfPDFObjectPtr TpfPDFStreamObject::Clone() const {
    // The clone of a dictionary is a dictionary, so the downcast holds. The data string is copied.
    std::unique_ptr<TpfPDFDictObject> dict(static_cast<TpfPDFDictObject*>(FDict->Clone().release()));
    return std::make_unique<TpfPDFStreamObject>(std::move(dict), FData);
}

TpfPDFObjectPtr TpfPDFIndirectObject::Clone() const {
    // The copy keeps the object's numbers, its NewNumber and its UseCount.
    auto copy =
        std::make_unique<TpfPDFIndirectObject>(DocNumber, ObjNumber, Generation, FValue ? FValue->Clone() : nullptr);
    copy->NewNumber = NewNumber;
    copy->UseCount = UseCount;
    return copy;
}

// ---- object list and store ----

void TpfObjectList::Add(const TpfObjectID& key, std::unique_ptr<TpfPDFIndirectObject> object) {
    // Negative object numbers are refused before anything is stored.
    if (key.ObjNumber < 0) throw EInvalidID(pdfmsg::Fmt("Invalid unique ID (%d)", key.ObjNumber));
    int position = Count();
    FItems.push_back(std::move(object));
    // A later object with the same ID is still owned by FItems but can only be reached by its
    // position.
    FIndex.emplace(key, position);  // keeps the first object stored under a triple
}

TpfPDFIndirectObject* TpfObjectList::GetAt(int position) const {
    if (position < 0 || position >= Count()) throw EListError(pdfmsg::Fmt("List index out of bounds (%d)", position));
    return FItems[static_cast<size_t>(position)].get();
}

int TpfObjectList::IndexOf(const TpfObjectID& key) const {
    auto it = FIndex.find(key);
    return it == FIndex.end() ? -1 : it->second;
}

void TpfObjectList::Clear() {
    FIndex.clear();
    FItems.clear();
}

// The list takes ownership of the object; the returned pointer stays valid until Clear.
TpfPDFIndirectObject* TpfPDFObjectStore::Add(std::unique_ptr<TpfPDFIndirectObject> object) {
    if (!object) throw ENullObjectError(pdfmsg::NullObject);
    TpfPDFIndirectObject* raw = object.get();
    FList.Add(raw->ID(), std::move(object));
    return raw;
}

TpfPDFIndirectObject* TpfPDFObjectStore::Find(const TpfObjectID& id) const {
    int i = FList.IndexOf(id);
    return i < 0 ? nullptr : FList.GetAt(i);
}

// Accepts either a reference or an indirect object; any other kind, and null, gives nullptr.
TpfPDFIndirectObject* TpfPDFObjectStore::Find(const TpfPDFObject* object) const {
    if (!object) return nullptr;
    if (auto r = object->As<TpfPDFIndirectReference>()) return Find(r->ID());
    if (auto o = object->As<TpfPDFIndirectObject>()) return Find(o->ID());
    return nullptr;
}

int TpfPDFObjectStore::IndexOfTriple(int32_t docNumber, int32_t objNumber, uint16_t generation) const {
    return FList.IndexOf({docNumber, objNumber, generation});
}

void TpfPDFObjectStore::Clear() {
    // Clearing FMadeArrays frees the arrays that ResolveArray returned, and numbering and the
    // decode budget start over.
    FList.Clear();
    FMadeArrays.clear();
    FNextNumber = 0;
    FBudget = TpfDecodeBudget();
}

// Follows references to their stored objects and indirect objects to their values until it reaches
// a direct object. A reference with no stored target, or a null value, gives nullptr.
TpfPDFObject* TpfPDFObjectStore::ResolveAny(TpfPDFObject* object) const {
    // A chain of references can only be as long as the store; a longer walk is a cycle.
    int steps = 0;
    while (object) {
        if (auto r = object->As<TpfPDFIndirectReference>()) {
            TpfPDFIndirectObject* found = Find(r->ID());
            if (!found) return nullptr;
            object = found;
        } else if (auto o = object->As<TpfPDFIndirectObject>()) {
            object = o->Value();
        } else {
            return object;
        }
        // For example, with 3 stored objects the walk gives up after 8 steps.
        if (++steps > 2 * Count() + 2) return nullptr;
    }
    return nullptr;
}

// Gives nullptr when nothing resolves, and throws EUnexpectedObjectError when the resolved object
// is of another kind.
template <class T>
T* TpfPDFObjectStore::ResolveAs(TpfPDFObject* object) const {
    TpfPDFObject* o = ResolveAny(object);
    if (!o) return nullptr;
    if (T* t = o->As<T>()) return t;
    throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
}

// A null object counts as absent. A single name is wrapped in a new one-element array, which
// FMadeArrays owns until Clear; each call builds another such array.
TpfPDFArrayObject* TpfPDFObjectStore::ResolveArray(TpfPDFObject* object) {
    TpfPDFObject* o = ResolveAny(object);
    if (!o || o->Is(otNull)) return nullptr;
    if (auto a = o->As<TpfPDFArrayObject>()) return a;
    if (auto n = o->As<TpfPDFNameObject>()) {
        auto made = std::make_unique<TpfPDFArrayObject>();
        made->Add(n->Clone());
        FMadeArrays.push_back(std::move(made));
        return FMadeArrays.back().get();
    }
    throw EUnexpectedObjectError(pdfmsg::UnexpectedObject);
}

TpfPDFDictObject* TpfPDFObjectStore::ResolveDictionary(TpfPDFObject* object) const {
    return ResolveAs<TpfPDFDictObject>(object);
}
TpfPDFIntegerObject* TpfPDFObjectStore::ResolveInteger(TpfPDFObject* object) const {
    return ResolveAs<TpfPDFIntegerObject>(object);
}
TpfPDFNameObject* TpfPDFObjectStore::ResolveName(TpfPDFObject* object) const {
    return ResolveAs<TpfPDFNameObject>(object);
}
TpfPDFStreamObject* TpfPDFObjectStore::ResolveStream(TpfPDFObject* object) const {
    return ResolveAs<TpfPDFStreamObject>(object);
}
TpfPDFStringObject* TpfPDFObjectStore::ResolveString(TpfPDFObject* object) const {
    return ResolveAs<TpfPDFStringObject>(object);
}

#include "pdffill/PDFCrypt.h"

// Throws whenever the settings are marked as not changeable.
void TpfPDFEncryptionSettings::Check() const {
    if (!FChangeable) throw Exception("User cannot change encryption settings");
}
