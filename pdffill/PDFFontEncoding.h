#pragma once
// The byte codes a simple font gives its characters: its /Encoding (a standard encoding by
// name, or a dictionary with /BaseEncoding and /Differences) or its built-in encoding. Text
// placed in an appearance stream is written in these codes, so that a viewer draws the
// characters the field holds rather than whatever glyphs the font keeps at their bytes.
#include "pdffill/PDFObjects.h"

#include <array>
#include <string>
#include <unordered_map>

class TpfFontEncoding {
public:
    // The encoding of the font the resource entry leads to (a reference or a dictionary).
    // Without a font, or for a composite or symbolic font whose codes cannot be told from
    // its dictionary, the text keeps its Windows-1252 bytes.
    static TpfFontEncoding Of(TpfPDFObjectStore& store, TpfPDFObject* fontResource);
    // Windows-1252 text in the font's codes; a character the font cannot show becomes "?".
    // Control characters keep their bytes.
    std::string FromCp1252(const std::string& cp1252) const;
    bool Known() const { return FKnown; }
    // The character a code stands for (0 when none).
    char16_t UnicodeOf(unsigned char code) const { return FUnicodeOf[code]; }

private:
    void SetCode(unsigned char code, char16_t unicode) { FUnicodeOf[code] = unicode; }
    void BuildReverse();

    bool FKnown = false;
    std::array<char16_t, 256> FUnicodeOf{};
    std::unordered_map<char16_t, unsigned char> FCodeOf;
};

// The character a glyph name stands for ("Euro", "endash", "uni20AC", "u1F600" below the
// surrogates only); 0 when the name is unknown.
char16_t PDFGlyphNameToUnicode(const std::string& name);
