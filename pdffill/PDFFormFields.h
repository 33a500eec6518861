#pragma once
// The interactive form of a loaded document as a flat list of terminal fields, in the order
// of a depth-first walk of the field tree. A field is addressed by its position in that list:
// GetFormField hands out a snapshot handle, through which the field's value (with its
// appearance stream) and its read-only flag are changed, and the form's XFA packets with them.
#include "pdffill/PDFDocument.h"
#include "pdffill/PDFObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// Field kinds (FieldKindOf).
enum TpfFieldKind : uint8_t {
    fkPushButton = 0,
    fkRadioButton = 1,
    fkCheckBox = 2,
    fkText = 3,
    fkChoice = 4,
    fkSignature = 5,
};

// Field flags (/Ff) and annotation flags (/F) the form reads.
namespace pfflags {
constexpr int32_t ReadOnly = 0x1;
constexpr int32_t Required = 0x2;
constexpr int32_t MultiLine = 0x1000;
constexpr int32_t NoToggleToOff = 0x4000;
constexpr int32_t Radio = 0x8000;
constexpr int32_t PushButton = 0x10000;
constexpr int32_t Combo = 0x20000;
constexpr int32_t Edit = 0x40000;
constexpr int32_t AnnotInvisible = 0x1;
constexpr int32_t AnnotHidden = 0x2;
constexpr int32_t AnnotPrint = 0x4;
constexpr int32_t AnnotNoView = 0x20;
}  // namespace pfflags

uint8_t FieldKindOf(const std::string& fieldType, int32_t flags);

// The font of a field's default appearance (/DA) and its resource in /DR /Font.
struct TpfFontInfo {
    std::string Name;           // resource name with "/" ("/Helv")
    TpfPDFObjectPtr Reference;  // a copy of the resource entry (normally a reference)
    std::string MeasureFace;    // face the text is measured with ("Helvetica")
    bool MeasureBold = false;
    bool MeasureItalic = false;
    int MeasureSize = 0;  // the size rounded
    double Size = 0;
    std::string Color;  // "0 g", "1 0 0 rg" or empty

    TpfFontInfo() = default;
    TpfFontInfo(const TpfFontInfo& other);
    TpfFontInfo& operator=(const TpfFontInfo& other);
};

class TpfAcroFormField {
public:
    TpfPDFObjectStore* Store = nullptr;
    TpfPDFIndirectObject* FieldObject = nullptr;
    std::string FullName;  // UTF-8
    std::string Value;     // 8-bit (Windows-1252), as the PDF holds it
    std::string DefaultValue;
    uint8_t Kind = fkText;
    std::unique_ptr<TpfFontInfo> Font;
    bool ReadOnly = false;
    int32_t AnnotationFlags = 0;
    bool MultiLine = false;
    int32_t MaxLength = 0;
    std::vector<std::string> Options;
    int32_t FieldFlags = 0;
    uint8_t Quadding = 0;

    TpfPDFDictObject& Dictionary() const;
    // Sets the value (UTF-8, cut to the maximum length) in the field dictionary and rebuilds
    // what shows it. The record keeps the value in Windows-1252, as the appearance shows it.
    void SetValue(const std::string& value, TpfPDFDictObject& dict);

private:
    void SetTextValue(const std::string& value, TpfPDFDictObject& dict, const std::u16string& wide);
    void SetRadioState(const std::string& value, TpfPDFDictObject& dict);
    void SetCheckBoxState(const std::string& value, TpfPDFDictObject& dict);
    void SetChoiceValue(const std::string& value, TpfPDFDictObject& dict, const std::u16string& wide);
    void BuildAppearanceStream(TpfPDFDictObject& widget, const std::string& value);
    std::string BuildAppearanceContent(const double box[4], const std::string& value, int quadding,
                                       const class TpfFontEncoding& encoding);
    void AddFontResource(TpfPDFDictObject& resources);
};

class TpfFormDocument;

// The handle GetFormField returns; the caller owns it.
class TpfFormField {
public:
    TpfPDFObjectStore* Store = nullptr;
    TpfPDFIndirectObject* FieldObject = nullptr;
    std::string FullName;
    std::string Value;         // UTF-8
    std::string DefaultValue;  // UTF-8
    uint8_t Kind = fkText;
    const TpfFontInfo* Font = nullptr;  // shared, not owned
    bool ReadOnly = false;
    bool MultiLine = false;
    int32_t MaxLength = 0;
    uint8_t Quadding = 0;
    int32_t FieldFlags = 0;
    std::string Tooltip;  // UTF-8
    int Position = 0;
    int32_t AnnotationFlags = 0;
    bool Visible = true;
    bool Printable = false;
    bool Required = false;
    std::string ActionFile;  // the file a push button's action names
    double BorderWidth = 2.0;

    // value is UTF-8. Raises the field errors; the XFA datasets packet follows the change.
    void SetFieldText(const std::string& value);
    void SetFieldReadOnly(bool readOnly);

private:
    friend class TpfFormDocument;
    TpfFormDocument* FDocument = nullptr;
    TpfAcroFormField* FRecord = nullptr;
};

// A document that reads its interactive form into the field list while it loads.
class TpfFormDocument : public TpfPDFDocument {
public:
    // nullptr when the document has no field list; EFieldNotFound for a position outside it.
    std::unique_ptr<TpfFormField> GetFormField(int position);
    bool HasFieldList() const { return FHasFieldList; }
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TpfAcroFormField& FieldAt(int position) { return *FFields.at(static_cast<size_t>(position)); }
    // The AcroForm dictionary, or nullptr.
    TpfPDFDictObject* AcroFormDictionary();
    // Fields before a position that hold no data (push buttons).
    int PushButtonsBefore(int position) const;

protected:
    void FreeLoaded() override;
    void ReadAcroForm(TpfPDFObject* acroForm) override;

private:
    void CheckFieldIndex(int position) const;
    void ReadFormField(TpfAcroFormField* parent, const std::string& parentName, const std::string& inheritedDA,
                       const TpfPDFDictObject* inheritedFonts, TpfPDFObject* reference, int depth);
    void ReadFieldValue(TpfAcroFormField& field, TpfPDFDictObject& dict);
    void ReadFieldOptions(TpfAcroFormField& field, TpfPDFDictObject& dict);
    std::unique_ptr<TpfFontInfo> ParseFieldFont(const std::string& appearance, const TpfPDFDictObject* fonts);
    TpfPDFIndirectObject* StoredObject(TpfPDFObject* reference);

    std::vector<std::unique_ptr<TpfAcroFormField>> FFields;
    bool FHasFieldList = false;
    std::unordered_set<int32_t> FFieldsSeen;
};

// Helpers shared with the XFA unit and the tests.
// A PDF text string (/T, /TU, /V) as UTF-8: FE FF-marked bytes as UTF-16BE, else Windows-1252.
std::string PDFTextStringToUtf8(const std::string& bytes);
// Text to shortest plain decimal notation ("15", "4.62", "-0.5").
std::string PDFNumberText(double value);
// A stream's data with its whole filter chain decoded (/DecodeParms predictors applied).
std::string PDFDecodedStreamData(TpfPDFObjectStore& store, const TpfPDFStreamObject& stream);
