// Index keys: the byte forms of character, numeric (BCD) and date keys, their order, and
// the keys a seek looks for.
#include "engine/Keys.h"

#include "engine/Calendar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace engine {

using namespace calendar;

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

namespace keys {

namespace {

// Builds the BCD key from a sign, significant digits (no leading zeros; at most 20 are
// kept) and the decimal exponent (value = 0.d1d2... * 10^exponent) into `key`, which is
// resized, never reallocated once it has room: seeks and key checks build one per call.
// `n` (at most 20) is the final digit count: the caller trimmed them.
void packBcdDigits(bool negative, const char* digits, std::size_t n, int exponent, std::string* key) {
    // Built on the stack, two digits a byte, and copied in whole.
    unsigned char k[kNumericKeyLength] = {};
    if (n == 0) {
        k[0] = 0x34;
        k[1] = 0x01;
    } else {
        k[0] = static_cast<unsigned char>(std::clamp(exponent + 0x34, 0, 255));
        k[1] = static_cast<unsigned char>((negative ? 0x80 : 0) | (static_cast<int>(n) << 2) | 0x01);
        std::size_t i = 0;
        for (; i + 1 < n; i += 2)
            k[2 + i / 2] = static_cast<unsigned char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
        if (i < n) k[2 + i / 2] = static_cast<unsigned char>((digits[i] - '0') << 4);
    }
    key->resize(kNumericKeyLength);
    std::memcpy(key->data(), k, kNumericKeyLength);
}

// Trailing zeros go first, then digits past the 20th (which may leave zeros at the end).
void packBcd(bool negative, const char* digits, std::size_t n, int exponent, std::string* key) {
    while (n > 0 && digits[n - 1] == '0') --n;
    packBcdDigits(negative, digits, std::min<std::size_t>(n, 20), exponent, key);
}

std::string packBcd(bool negative, std::string_view digits, int exponent) {
    std::string key;
    packBcd(negative, digits.data(), digits.size(), exponent, &key);
    return key;
}

}  // namespace

std::string encodeNumber(double value) {
    if (!std::isfinite(value) || value == 0) return packBcd(false, "", 0);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    // d[.ddd]e±XX
    std::size_t epos = s.find('e');
    std::string digits;
    for (std::size_t i = 0; i < epos; ++i)
        if (isDigit(s[i])) digits.push_back(s[i]);
    int exp10 = 0;
    std::string_view es = s.substr(epos + 1);
    bool eneg = !es.empty() && es[0] == '-';
    if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp10);
    if (eneg) exp10 = -exp10;
    return packBcd(value < 0, digits, exp10 + 1);
}

bool encodeWholeNumber(double value, std::string* key) {
    if (!(std::fabs(value) < 1e15) || value != std::trunc(value)) return false;
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::fabs(value)));
    const auto n = static_cast<std::size_t>(r.ptr - buf);
    if (value == 0)
        packBcd(false, buf, 0, 0, key);
    else
        packBcd(value < 0, buf, n, static_cast<int>(n), key);
    return true;
}

bool encodeNumberText(std::string_view text, std::string* key) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    text = text.substr(i, end - i);
    if (text.empty()) {
        packBcd(false, nullptr, 0, 0, key);
        return true;
    }
    bool neg = false;
    if (text[0] == '-' || text[0] == '+') {
        neg = text[0] == '-';
        text.remove_prefix(1);
    }
    // The significant digits, leading zeros dropped, and where the point falls among them.
    // Only the first 20 are kept, but the count runs to the last non-zero digit of all
    // (trailing zeros go before the cut at 20, as packBcd does it).
    char digits[20];
    std::size_t n = 0, nonZeroEnd = 0;
    int intDigits = 0;    // significant digits before the point
    int leadingFrac = 0;  // zeros after the point before the first significant digit
    bool point = false, any = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (isDigit(c)) {
            any = true;
            if (n == 0 && c == '0') {
                if (point) ++leadingFrac;
                continue;
            }
            if (!point) ++intDigits;
            if (n < sizeof digits) digits[n] = c;
            ++n;
            if (c != '0') nonZeroEnd = n;
        } else {
            return false;
        }
    }
    if (!any) return false;
    if (n == 0) {
        packBcd(false, nullptr, 0, 0, key);
        return true;
    }
    const int exponent = intDigits > 0 ? intDigits : -leadingFrac;
    packBcdDigits(neg, digits, std::min(nonZeroEnd, sizeof digits), exponent, key);
    return true;
}

std::size_t numberKeyText(std::string_view key, char (&text)[kNumberKeyTextMax]) {
    if (key.size() != kNumericKeyLength) return 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const int count = (k[1] >> 2) & 0x1F;
    const int point = k[0] - 0x34;  // digits before the decimal point
    if (count == 0 || count > 20 || point < -20 || point > 40) return 0;
    std::size_t n = 0;
    if (k[1] & 0x80) text[n++] = '-';
    if (point <= 0) {
        text[n++] = '0';
        text[n++] = '.';
        for (int i = 0; i < -point; ++i) text[n++] = '0';
    }
    for (int i = 0; i < count; ++i) {
        if (i == point && point > 0) text[n++] = '.';
        const unsigned b = k[2 + i / 2];
        text[n++] = static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 0x0F));
    }
    for (int i = count; i < point; ++i) text[n++] = '0';
    return n;
}

double decodeNumber(std::string_view key) {
    if (key.size() < kNumericKeyLength) return 0;
    auto b1 = static_cast<unsigned char>(key[1]);
    int count = (b1 >> 2) & 0x1F;
    if (count == 0) return 0;
    if (count > 20) count = 20;
    int exponent = static_cast<unsigned char>(key[0]) - 0x34;
    double v = 0;
    for (int i = 0; i < count; ++i) {
        auto b = static_cast<unsigned char>(key[2 + static_cast<std::size_t>(i) / 2]);
        int nib = i % 2 == 0 ? b >> 4 : b & 0x0F;
        v = v * 10 + nib;
    }
    v *= std::pow(10.0, exponent - count);
    return (b1 & 0x80) ? -v : v;
}

double julianFromDtos(std::string_view s) {
    if (s.size() < 8) return 0;
    int y, m, d;
    if (!parseDigits(s.substr(0, 4), &y) || !parseDigits(s.substr(4, 2), &m) || !parseDigits(s.substr(6, 2), &d))
        return 0;
    return julianFromParts(y, m, d);
}

std::string dtosFromJulian(double julian) {
    if (!(julian > 0) || julian >= 5373484.0) return std::string(8, ' ');
    int y, m, d;
    civilOf(static_cast<long>(julian), &y, &m, &d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return std::string(buf, 8);
}

std::string encodeDate(double julian) {
    std::string key(kDateKeyLength, '\0');
    std::uint64_t bits;
    std::memcpy(&bits, &julian, 8);
    for (int i = 0; i < 8; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return key;
}

double decodeDate(std::string_view key) {
    if (key.size() < kDateKeyLength) return 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[static_cast<std::size_t>(i)])) << (8 * i);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

namespace {}  // namespace

int compare(char keyType, const char* a, const char* b, std::uint32_t len) {
    switch (keyType) {
        case 'N':
            return compareNumeric(a, b);
        case 'D': {
            double x = decodeDate(std::string_view(a, 8));
            double y = decodeDate(std::string_view(b, 8));
            if (std::isnan(x)) x = 0;
            if (std::isnan(y)) y = 0;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            int c = len == 0 ? 0 : std::memcmp(a, b, len);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    }
}

bool seekKey(char keyType, std::uint32_t keyLength, std::string_view text, std::string* key, std::uint32_t* cmpLen) {
    switch (keyType) {
        case 'N':
            if (!encodeNumberText(text, key)) return false;
            *cmpLen = kNumericKeyLength;
            return true;
        case 'D': {
            std::string_view t = text;
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            double j = 0;
            if (!t.empty()) {
                j = julianFromDtos(t);
                if (j == 0 || t.size() != 8) return false;
            }
            *key = encodeDate(j);
            *cmpLen = kDateKeyLength;
            return true;
        }
        default: {
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), keyLength));
            key->assign(text.substr(0, n));
            key->resize(keyLength, ' ');
            *cmpLen = n;
            return true;
        }
    }
}

}  // namespace keys

}  // namespace engine
