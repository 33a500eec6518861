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

// Builds the BCD key from a sign, significant digits (no leading zeros) and the decimal
// exponent (value = 0.d1d2... * 10^exponent).
std::string packBcd(bool negative, std::string digits, int exponent) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.size() > 20) digits.resize(20);
    std::string key(kNumericKeyLength, '\0');
    if (digits.empty()) {
        key[0] = 0x34;
        key[1] = 0x01;
        return key;
    }
    int e = std::clamp(exponent + 0x34, 0, 255);
    key[0] = static_cast<char>(e);
    key[1] = static_cast<char>((negative ? 0x80 : 0) | (static_cast<int>(digits.size()) << 2) | 0x01);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        auto nib = static_cast<unsigned char>(digits[i] - '0');
        auto& b = reinterpret_cast<unsigned char&>(key[2 + i / 2]);
        if (i % 2 == 0)
            b = static_cast<unsigned char>(nib << 4);
        else
            b = static_cast<unsigned char>(b | nib);
    }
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
    if (value == 0) {
        *key = packBcd(false, "", 0);
        return true;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::fabs(value)));
    const std::string digits(buf, r.ptr);
    *key = packBcd(value < 0, digits, static_cast<int>(digits.size()));
    return true;
}

bool encodeNumberText(std::string_view text, std::string* key) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    text = text.substr(i, end - i);
    if (text.empty()) {
        *key = packBcd(false, "", 0);
        return true;
    }
    bool neg = false;
    if (text[0] == '-' || text[0] == '+') {
        neg = text[0] == '-';
        text.remove_prefix(1);
    }
    std::string intPart, fracPart;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (isDigit(c)) {
            (point ? fracPart : intPart).push_back(c);
        } else {
            return false;
        }
    }
    if (intPart.empty() && fracPart.empty()) return false;
    std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
    std::string digits;
    int exponent;
    if (!intPart.empty()) {
        exponent = static_cast<int>(intPart.size());
        digits = intPart + fracPart;
    } else {
        std::size_t fz = fracPart.find_first_not_of('0');
        if (fz == std::string::npos) {
            *key = packBcd(false, "", 0);
            return true;
        }
        exponent = -static_cast<int>(fz);
        digits = fracPart.substr(fz);
    }
    *key = packBcd(neg, digits, exponent);
    return true;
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

namespace {

int compareBcd(const unsigned char* a, const unsigned char* b) {
    auto sign = [](const unsigned char* k) {
        int count = (k[1] >> 2) & 0x1F;
        if (count == 0) return 0;
        return (k[1] & 0x80) ? -1 : 1;
    };
    int sa = sign(a), sb = sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int c;
    if (a[0] != b[0]) {
        c = a[0] < b[0] ? -1 : 1;
    } else {
        // Unused nibbles are zero, so the digit bytes compare as the numbers do.
        c = std::memcmp(a + 2, b + 2, 10);
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return sa < 0 ? -c : c;
}

}  // namespace

int compare(char keyType, const char* a, const char* b, std::uint32_t len) {
    switch (keyType) {
        case 'N':
            return compareBcd(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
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
