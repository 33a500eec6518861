#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace engine {

// Key encodings shared by expressions and the index.
namespace keys {

constexpr std::uint32_t kNumericKeyLength = 12;
constexpr std::uint32_t kDateKeyLength = 8;
constexpr std::uint32_t kMaxCharKeyLength = 240;

// dBASE BCD: byte 0 = 0x34 + position of the decimal point relative to the first
// significant digit; byte 1 = sign (0x80 negative) | significant-digit count << 2 | 0x01;
// bytes 2..11 = up to 20 digits, two per byte, most significant first. Zero is 0x34 0x01.
std::string encodeNumber(double value);
// The same from decimal text ("  12.50", "-3", "1e3" is not accepted): exact, no
// rounding through binary. False when the text is not a number (blank text is zero).
bool encodeNumberText(std::string_view text, std::string* key);
// The key of a whole number below 10^15 in magnitude, built without text; false for any
// other value (the caller builds it from text then).
bool encodeWholeNumber(double value, std::string* key);
double decodeNumber(std::string_view key12);
// A numeric key's exact decimal value as text ("-0.0125", "1200") into text (room for any
// key's), no rounding through binary; its length, or 0 for a key of no digits or of a size
// or exponent no key of a number has.
constexpr std::size_t kNumberKeyTextMax = 96;
std::size_t numberKeyText(std::string_view key12, char (&text)[kNumberKeyTextMax]);

// Julian day number of a CCYYMMDD text; 0 for blank or invalid text.
double julianFromDtos(std::string_view ccyymmdd);
// CCYYMMDD of a Julian day number; eight blanks for 0 or less.
std::string dtosFromJulian(double julian);
std::string encodeDate(double julian);  // 8-byte little-endian double
double decodeDate(std::string_view key8);

// Orders two numeric (BCD) keys: <0, 0, >0. Inline, as every step of a descent on a
// numeric tag makes a few.
inline int compareNumeric(const char* ka, const char* kb) {
    const auto* a = reinterpret_cast<const unsigned char*>(ka);
    const auto* b = reinterpret_cast<const unsigned char*>(kb);
    auto sign = [](const unsigned char* k) {
        if (((k[1] >> 2) & 0x1F) == 0) return 0;
        return (k[1] & 0x80) ? -1 : 1;
    };
    const int sa = sign(a), sb = sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int c;
    if (a[0] != b[0]) {
        c = a[0] < b[0] ? -1 : 1;
    } else {
        // Unused nibbles are zero, so the digit bytes compare as the numbers do; read
        // big-endian, eight of them compare as one number.
        std::uint64_t x, y;
        std::memcpy(&x, a + 2, 8);
        std::memcpy(&y, b + 2, 8);
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        if (x != y) {
            c = x < y ? -1 : 1;
        } else {
            const unsigned x2 = (unsigned{a[10]} << 8) | a[11], y2 = (unsigned{b[10]} << 8) | b[11];
            c = x2 < y2 ? -1 : x2 > y2 ? 1 : 0;
        }
    }
    return sa < 0 ? -c : c;
}

// Orders two keys of one type: <0, 0, >0. Character keys compare bytewise over `len`.
int compare(char keyType, const char* a, const char* b, std::uint32_t len);

// A key to seek on a tag of type keyType and length keyLength, from the caller's text:
//   'C': the text itself (a prefix: compare only its length, at most keyLength);
//   'N': the number the text holds, padded or not ("   123" and "123" are the same);
//   'D': a CCYYMMDD text.
// Sets *cmpLen to the number of key bytes that must match. False when the text is not
// a valid value of that type.
bool seekKey(char keyType, std::uint32_t keyLength, std::string_view text, std::string* key, std::uint32_t* cmpLen);

}  // namespace keys

}  // namespace engine
