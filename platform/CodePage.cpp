#include "platform/CodePage.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// Code points of the bytes 0x80-0x9F; the rest of the code page equals Latin-1. The five
// bytes Windows-1252 leaves undefined keep their C1 control so that every byte round-trips.
constexpr std::array<char32_t, 32> kHighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t ByteToCodePoint(unsigned char byte) {
    return (byte >= 0x80 && byte <= 0x9F) ? kHighControls[byte - 0x80] : char32_t(byte);
}

int CodePointToByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    static const std::unordered_map<char32_t, int> reverse = [] {
        std::unordered_map<char32_t, int> map;
        for (int i = 0; i < 32; ++i) map[kHighControls[i]] = 0x80 + i;
        return map;
    }();
    auto it = reverse.find(cp);
    return it == reverse.end() ? -1 : it->second;
}

// Decodes one strict UTF-8 sequence at pos; answers its length, 0 when malformed.
size_t DecodeOne(std::string_view text, size_t pos, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t length;
    char32_t value;
    char32_t minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

// Where the first byte of 0x80 or above lies in text (its size when none), eight bytes at a
// time: names, keys and definitions are mostly plain ASCII.
size_t AsciiPrefix(std::string_view text) {
    size_t pos = 0;
    while (pos + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (word & 0x8080808080808080ull) break;
        pos += 8;
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    return pos;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    if (AsciiPrefix(bytes) == bytes.size()) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) AppendUtf8(out, ByteToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    // Plain ASCII is the same bytes in both.
    if (AsciiPrefix(utf8) == utf8.size()) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        const size_t length = DecodeOne(utf8, pos, &cp);
        if (length == 0) {
            out += '?';
            ++pos;
            continue;
        }
        const int byte = CodePointToByte(cp);
        out += byte < 0 ? '?' : char(byte);
        pos += length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Runs of plain ASCII at once: definitions and settings are mostly that.
        pos += AsciiPrefix(text.substr(pos));
        if (pos >= text.size()) break;
        char32_t cp;
        const size_t length = DecodeOne(text, pos, &cp);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string DecodeTextFile(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Cp1252ToUtf8(bytes);
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
