#pragma once
// In-memory PDF objects and the store of a document's indirect objects.
// Every container owns what it holds: freeing an array, dictionary, stream or indirect
// object frees its members, keys, values and data.
#include "pdffill/PDFExceptions.h"
#include "pdffill/PDFFilters.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

enum TpfPDFObjectKind : uint8_t {
    otBoolean = 0,
    otInteger = 1,
    otInt64 = 2,
    otReal = 3,
    otString = 4,
    otName = 5,
    otArray = 6,
    otDictionary = 7,
    otStream = 8,
    otNull = 9,
    otIndirectReference = 10,
    otIndirectObject = 11,
};

class TpfPDFObject;
using TpfPDFObjectPtr = std::unique_ptr<TpfPDFObject>;

class TpfPDFObject {
public:
    explicit TpfPDFObject(TpfPDFObjectKind kind) : FKind(kind) {}
    virtual ~TpfPDFObject() = default;
    TpfPDFObject(const TpfPDFObject&) = delete;
    TpfPDFObject& operator=(const TpfPDFObject&) = delete;

    TpfPDFObjectKind Kind() const { return FKind; }
    bool Is(TpfPDFObjectKind kind) const { return FKind == kind; }
    // A new deep copy.
    virtual TpfPDFObjectPtr Clone() const = 0;
    // The text form used by lookups: booleans, numbers, strings and names have one; others give "".
    virtual std::string TextForm() const { return std::string(); }

    // Checked down-casts: nullptr when the object is of another kind.
    template <class T>
    T* As() {
        return FKind == T::KindOf ? static_cast<T*>(this) : nullptr;
    }
    template <class T>
    const T* As() const {
        return FKind == T::KindOf ? static_cast<const T*>(this) : nullptr;
    }

private:
    TpfPDFObjectKind FKind;
};

class TpfPDFBooleanObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otBoolean;
    explicit TpfPDFBooleanObject(bool value = false) : TpfPDFObject(KindOf), Value(value) {}
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFBooleanObject>(Value); }
    std::string TextForm() const override { return Value ? "true" : "false"; }
    bool Value;
};

class TpfPDFIntegerObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otInteger;
    explicit TpfPDFIntegerObject(int32_t value = 0) : TpfPDFObject(KindOf), Value(value) {}
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFIntegerObject>(Value); }
    std::string TextForm() const override { return std::to_string(Value); }
    int32_t Value;
};

class TpfPDFInt64Object : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otInt64;
    explicit TpfPDFInt64Object(int64_t value = 0) : TpfPDFObject(KindOf), Value(value) {}
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFInt64Object>(Value); }
    std::string TextForm() const override { return std::to_string(Value); }
    int64_t Value;
};

class TpfPDFRealObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otReal;
    explicit TpfPDFRealObject(double value = 0.0) : TpfPDFObject(KindOf), Value(value) {}
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFRealObject>(Value); }
    // Fixed notation, 10 decimals, "." as separator (612 gives "612.0000000000").
    std::string TextForm() const override;
    double Value;
};

// A literal string keeps "(" + its bytes (escapes resolved) + ")"; a hexadecimal one keeps
// "<" + its hexadecimal digits + ">" and has the hexadecimal flag set.
class TpfPDFStringObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otString;
    TpfPDFStringObject() : TpfPDFObject(KindOf) {}
    TpfPDFStringObject(std::string storedText, bool hex)
        : TpfPDFObject(KindOf), FValue(std::move(storedText)), FHex(hex) {}
    // A literal string holding these bytes.
    static std::unique_ptr<TpfPDFStringObject> Literal(const std::string& bytes) {
        return std::make_unique<TpfPDFStringObject>("(" + bytes + ")", false);
    }
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFStringObject>(FValue, FHex); }
    std::string TextForm() const override { return FValue; }

    const std::string& Value() const { return FValue; }  // stored text, delimiters included
    void SetValue(std::string storedText, bool hex) {
        FValue = std::move(storedText);
        FHex = hex;
    }
    bool IsHex() const { return FHex; }
    // The stored text without its first and last character.
    std::string Text() const;
    // The string's bytes: a literal string's text, a hexadecimal string's digits decoded.
    std::string Bytes() const;
    // Text as UTF-16 (byte-order-marked hexadecimal text as UTF-16BE, else Windows-1252).
    std::u16string WideText() const;

private:
    std::string FValue;
    bool FHex = false;
};

class TpfPDFNameObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otName;
    TpfPDFNameObject() : TpfPDFObject(KindOf) {}
    explicit TpfPDFNameObject(std::string storedText) : TpfPDFObject(KindOf), FValue(std::move(storedText)) {}
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFNameObject>(FValue); }
    std::string TextForm() const override { return FValue; }
    const std::string& Value() const { return FValue; }  // with its "/" (or raw text, see AddRawText)
    std::string Text() const { return !FValue.empty() && FValue[0] == '/' ? FValue.substr(1) : FValue; }

private:
    std::string FValue;
};

class TpfPDFArrayObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otArray;
    TpfPDFArrayObject() : TpfPDFObject(KindOf) {}
    TpfPDFObjectPtr Clone() const override;

    void Add(TpfPDFObjectPtr object) { FItems.push_back(std::move(object)); }
    void AddInteger(int32_t value) { Add(std::make_unique<TpfPDFIntegerObject>(value)); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // nullptr for a position outside the array.
    TpfPDFObject* Get(int position) const;
    void Insert(int position, TpfPDFObjectPtr object);
    // Replaces a member and hands the old one back to the caller.
    TpfPDFObjectPtr PutAt(int position, TpfPDFObjectPtr object);
    void Delete(int position);
    // First member whose text form equals text (booleans, numbers, strings, names), else -1.
    int IndexOfText(const std::string& text) const;

private:
    std::vector<TpfPDFObjectPtr> FItems;
};

class TpfPDFDictObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otDictionary;
    TpfPDFDictObject() : TpfPDFObject(KindOf) {}
    TpfPDFObjectPtr Clone() const override;

    // Keys are name texts with their "/" ("/Type"); they compare with letter case.
    void Add(const TpfPDFNameObject& key, TpfPDFObjectPtr value) { AddObject(key.Value(), std::move(value)); }
    void AddObject(const std::string& key, TpfPDFObjectPtr value);  // appends even when present
    void AddInteger(const std::string& key, int32_t value);
    void AddReal(const std::string& key, double value);
    void AddInt64(const std::string& key, int64_t value);
    // A name holding the text as it stands, so that it is written unchanged (nothing for "").
    void AddRawText(const std::string& key, const std::string& text);

    int Count() const { return static_cast<int>(FKeys.size()); }
    TpfPDFObject* Lookup(const std::string& key) const;
    int IndexOf(const std::string& key) const;
    const std::string& KeyAt(int position) const;
    TpfPDFObject* ValueAt(int position) const;

    // Replaces the value of the first equal key (freeing the old one), or appends.
    void Set(const std::string& key, TpfPDFObjectPtr value);
    void SetRawText(const std::string& key, const std::string& text);
    void SetBoolean(const std::string& key, bool value);
    void SetInteger(const std::string& key, int32_t value);
    void Remove(const std::string& key);
    void DeleteAt(int position);
    // Replaces without freeing: the old value is handed back. EInvalidIndex beyond the count.
    TpfPDFObjectPtr PutAt(int position, TpfPDFObjectPtr value);
    // Set of a copy of each of the other's entries, in order.
    void Merge(const TpfPDFDictObject& other);
    // Takes the value out of the dictionary, leaving its key.
    TpfPDFObjectPtr Detach(int position);

private:
    std::vector<std::string> FKeys;
    std::vector<TpfPDFObjectPtr> FValues;
};

class TpfPDFStreamObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otStream;
    explicit TpfPDFStreamObject(std::unique_ptr<TpfPDFDictObject> dict, std::string data = std::string());
    TpfPDFObjectPtr Clone() const override;

    TpfPDFDictObject& Dictionary() const { return *FDict; }
    // Stream bytes as stored (still in their filters).
    const std::string& Data() const { return FData; }
    std::string& Data() { return FData; }
    void SetData(std::string data) { FData = std::move(data); }

private:
    std::unique_ptr<TpfPDFDictObject> FDict;
    std::string FData;
};

class TpfPDFNullObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otNull;
    TpfPDFNullObject() : TpfPDFObject(KindOf) {}
    TpfPDFObjectPtr Clone() const override { return std::make_unique<TpfPDFNullObject>(); }
};

// The triple that ties a reference to its indirect object inside one document.
struct TpfObjectID {
    int32_t DocNumber = 0;
    int32_t ObjNumber = 0;
    uint16_t Generation = 0;
    bool operator==(const TpfObjectID&) const = default;
};

class TpfPDFIndirectReference : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otIndirectReference;
    TpfPDFIndirectReference(int32_t docNumber, int32_t objNumber, uint16_t generation)
        : TpfPDFObject(KindOf), DocNumber(docNumber), ObjNumber(objNumber), Generation(generation) {}
    TpfPDFObjectPtr Clone() const override {
        return std::make_unique<TpfPDFIndirectReference>(DocNumber, ObjNumber, Generation);
    }
    TpfObjectID ID() const { return {DocNumber, ObjNumber, Generation}; }
    int32_t DocNumber;
    int32_t ObjNumber;
    uint16_t Generation;
};

class TpfPDFIndirectObject : public TpfPDFObject {
public:
    static constexpr TpfPDFObjectKind KindOf = otIndirectObject;
    TpfPDFIndirectObject(int32_t docNumber, int32_t objNumber, uint16_t generation, TpfPDFObjectPtr value)
        : TpfPDFObject(KindOf),
          DocNumber(docNumber),
          ObjNumber(objNumber),
          Generation(generation),
          FValue(std::move(value)) {}
    TpfPDFObjectPtr Clone() const override;
    TpfObjectID ID() const { return {DocNumber, ObjNumber, Generation}; }

    TpfPDFObject* Value() const { return FValue.get(); }
    void SetValue(TpfPDFObjectPtr value) { FValue = std::move(value); }
    TpfPDFObjectPtr ReleaseValue() { return std::move(FValue); }

    int32_t DocNumber;
    int32_t ObjNumber;
    uint16_t Generation;
    int32_t NewNumber = 0;  // set by the writer
    int32_t UseCount = 0;   // how often loading reached the object; only used objects are written

private:
    TpfPDFObjectPtr FValue;
};

struct TpfObjectIDHash {
    size_t operator()(const TpfObjectID& id) const noexcept {
        uint64_t h =
            (static_cast<uint64_t>(static_cast<uint32_t>(id.DocNumber)) << 32) ^ static_cast<uint32_t>(id.ObjNumber);
        h = h * 0x9E3779B97F4A7C15ull ^ id.Generation;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Indirect objects in the order of adding, found by their whole triple: two objects never
// share a key. The first object stored under a triple is the one found.
class TpfObjectList {
public:
    // Negative object numbers raise EInvalidID "Invalid unique ID (%d)".
    void Add(const TpfObjectID& key, std::unique_ptr<TpfPDFIndirectObject> object);
    int Count() const { return static_cast<int>(FItems.size()); }
    // EListError "List index out of bounds (%d)" outside the list.
    TpfPDFIndirectObject* GetAt(int position) const;
    int IndexOf(const TpfObjectID& key) const;
    void Clear();

private:
    std::vector<std::unique_ptr<TpfPDFIndirectObject>> FItems;
    std::unordered_map<TpfObjectID, int, TpfObjectIDHash> FIndex;
};

class TpfPDFObjectStore {
public:
    // The store owns what is added; nothing given raises ENullObjectError.
    TpfPDFIndirectObject* Add(std::unique_ptr<TpfPDFIndirectObject> object);
    // The stored indirect object with the triple of a reference or indirect object, or nullptr.
    TpfPDFIndirectObject* Find(const TpfPDFObject* referenceOrIndirect) const;
    TpfPDFIndirectObject* Find(const TpfObjectID& id) const;
    int IndexOfTriple(int32_t docNumber, int32_t objNumber, uint16_t generation) const;
    int Count() const { return FList.Count(); }
    TpfPDFIndirectObject* GetAt(int position) const { return FList.GetAt(position); }
    int32_t NextNumber() { return ++FNextNumber; }
    int32_t CurrentNumber() const { return FNextNumber; }
    void SetNextNumber(int32_t value) { FNextNumber = value; }
    void Clear();
    // What decoding this document's streams and parsing its objects may still cost.
    TpfDecodeBudget& DecodeBudget() { return FBudget; }

    // Follow references (an indirect object stands for its value) until an object of the
    // wanted kind comes: that object is returned, not a copy. nullptr for nothing or an
    // unstored reference; another kind raises EUnexpectedObjectError.
    TpfPDFArrayObject* ResolveArray(TpfPDFObject* object);  // a name becomes a one-name array; null gives nullptr
    TpfPDFDictObject* ResolveDictionary(TpfPDFObject* object) const;
    TpfPDFIntegerObject* ResolveInteger(TpfPDFObject* object) const;
    TpfPDFNameObject* ResolveName(TpfPDFObject* object) const;
    TpfPDFStreamObject* ResolveStream(TpfPDFObject* object) const;
    TpfPDFStringObject* ResolveString(TpfPDFObject* object) const;
    // Follows references and indirect objects to the first other object; nullptr when a
    // reference is not stored.
    TpfPDFObject* ResolveAny(TpfPDFObject* object) const;

private:
    template <class T>
    T* ResolveAs(TpfPDFObject* object) const;

    TpfObjectList FList;
    int32_t FNextNumber = 0;
    TpfDecodeBudget FBudget;
    // Arrays made by ResolveArray for a single name; they live as long as the store.
    std::vector<std::unique_ptr<TpfPDFArrayObject>> FMadeArrays;
};

// Hexadecimal digits to text: "FEFF"-marked digits as UTF-16BE ("." kept as "."; a further
// "FEFF" group skipped), otherwise bytes widened through Windows-1252.
std::u16string PDFTextToWide(const std::string& hexDigits);
// Bytes widened through Windows-1252.
std::u16string PDFBytesToWide(const std::string& bytes);
// Hexadecimal digits to bytes: two digits a byte, other bytes skipped, an odd final digit followed by 0.
std::string PDFHexToBytes(const std::string& hexDigits);
// Real number text: fixed notation with 10 decimals and "." as separator.
std::string PDFRealToText(double value);
