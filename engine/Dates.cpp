// Dates between a picture ("MM/DD/YY", "CCYYMMDD" ...) and the stored CCYYMMDD form.
#include "engine/CodeBase.h"
#include "engine/Dbf.h"

#include <algorithm>
#include <cstring>

// Each C, Y, M or D in the picture takes the text byte at the same position, and positions past
// the end of the text read as blanks. Only the first two of each letter count. For example, text
// "12/34/56" with picture "MM/DD/YY" gives month "12", day "34" and year "56"; with no C, the
// century becomes "19", so the result is "19563412".
void date4init(char* result, const char* text, const char* picture) {
    if (!result) return;
    std::memset(result, ' ', 8);
    if (!text || !picture) return;
    const std::size_t tl = std::strlen(text);
    char cc[2] = {' ', ' '}, yy[2] = {' ', ' '}, mm[2] = {' ', ' '}, dd[2] = {' ', ' '};
    int ci = 0, yi = 0, mi = 0, di = 0;
    bool hasCentury = false;
    for (std::size_t i = 0; picture[i]; ++i) {
        const char c = i < tl ? text[i] : ' ';
        switch (engine::asciiUpper(picture[i])) {
            case 'C':
                if (ci < 2) cc[ci++] = c;
                hasCentury = true;
                break;
            case 'Y':
                if (yi < 2) yy[yi++] = c;
                break;
            case 'M':
                if (mi < 2) mm[mi++] = c;
                break;
            case 'D':
                if (di < 2) dd[di++] = c;
                break;
            default:
                break;
        }
    }
    // The century is added only when a year digit is not blank, so an all-blank date stays eight
    // blanks.
    if (!hasCentury && (yy[0] != ' ' || yy[1] != ' ')) cc[0] = '1', cc[1] = '9';
    const char out[8] = {cc[0], cc[1], yy[0], yy[1], mm[0], mm[1], dd[0], dd[1]};
    std::memcpy(result, out, 8);
}

// A source shorter than 8 bytes is padded with blanks. Each picture letter takes the next digit of
// its part, up to two per part, and every other picture byte is copied as is. For example,
// "12345678" with "MM/DD/CCYY" gives "56/78/1234". A third Y is copied literally.
void date4format(const char* ccyymmdd, char* result, const char* picture) {
    if (!result) return;
    if (!picture) {
        result[0] = 0;
        return;
    }
    char src[8];
    std::memset(src, ' ', 8);
    if (ccyymmdd) {
        const std::size_t n = std::min<std::size_t>(8, std::strlen(ccyymmdd));
        std::memcpy(src, ccyymmdd, n);
    }
    int ci = 0, yi = 0, mi = 0, di = 0;
    std::size_t i = 0;
    for (; picture[i]; ++i) {
        char p = engine::asciiUpper(picture[i]);
        char c = picture[i];
        if (p == 'C' && ci < 2)
            c = src[ci++];
        else if (p == 'Y' && yi < 2)
            c = src[2 + yi++];
        else if (p == 'M' && mi < 2)
            c = src[4 + mi++];
        else if (p == 'D' && di < 2)
            c = src[6 + di++];
        result[i] = c;
    }
    result[i] = 0;
}
