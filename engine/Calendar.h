/*
 * Converts between Gregorian year, month and day and Julian day numbers using integer arithmetic
 * only. Leap-year and month-length checks and a digit parser support reading date text.
 */
#pragma once
// Civil dates and Julian day numbers, for the engine's expressions and index keys.
#include <string_view>

namespace engine::calendar {

inline bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int daysInMonth(int y, int m) {
    // m must lie in 1 to 12. julianFromParts checks that before calling.
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && isLeap(y)) return 29;
    return d[m - 1];
}

inline long julianOf(int y, int m, int d) {
    // a is 1 for January and February, 0 otherwise. So m = 1 gives mm = 10 in the year before,
    // putting the leap day at the end of the shifted year.
    long a = (14 - m) / 12;
    long yy = y + 4800 - a;
    long mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

inline void civilOf(long jdn, int* y, int* m, int* d) {
    long a = jdn + 32044;
    long b = (4 * a + 3) / 146097;
    long c = a - 146097 * b / 4;
    long dd = (4 * c + 3) / 1461;
    long e = c - 1461 * dd / 4;
    long mm = (5 * e + 2) / 153;
    *d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
    *m = static_cast<int>(mm + 3 - 12 * (mm / 10));
    *y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

// Accepts plain digits only. An empty string, a sign or a space returns false and leaves *out
// unchanged.
inline bool parseDigits(std::string_view s, int* out) {
    if (s.empty()) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

inline double julianFromParts(int y, int m, int d) {
    // An impossible or out-of-range date, such as February 29 in a year that is not leap, gives 0
    // instead of a day number.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return 0;
    return static_cast<double>(julianOf(y, m, d));
}

}  // namespace engine::calendar
