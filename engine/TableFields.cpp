// Field values of the current row and its memos: reading, converting and assigning.
#include "engine/Handles.h"
#include "engine/Keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

using namespace engine::detail;

namespace {

// Returns 0 without reading when the text is already held or holds an unsaved assignment, so a
// pending change is never replaced by the stored text. Otherwise the block number comes from the
// field's 10 record bytes and the memo file fills f->memo. On a failed read the partial text is
// cleared and memoLoaded stays false, so the next call reads again; memosHeld tells resetMemos
// there is text to drop.
int loadMemo(FIELD4* f) {
    if (f->memoLoaded || f->memoChanged) return 0;
    DATA4* d = f->data;
    f->memo.clear();
    // A table with no memo file gives e4memo with the text already cleared, so callers that ignore
    // the code see empty text.
    if (!d->memo) return e4memo;
    int rc = d->memo->read(memoBlock(recordBytes(d) + f->desc.offset), f->memo);
    if (rc < 0) {
        f->memo.clear();
        return rc;
    }
    f->memoLoaded = true;
    d->memosHeld = true;
    return 0;
}

// Also records e4readOnly on the table; every assigning caller then returns e4readOnly itself
// without touching the buffer.
bool writable(FIELD4* f) {
    DATA4* d = f->data;
    if (d->readOnly) {
        err(d, e4readOnly);
        return false;
    }
    return true;
}

// Only a current row (not at eof, record number 1 or more) is flagged; an assignment made at eof
// changes the buffer but sets no flag.
void markChanged(FIELD4* f) {
    DATA4* d = f->data;
    if (!d->eof && d->recNo >= 1) d->changed = true;
}

// The field in the record buffer, to write (or to hand out, which may be written through).
char* fieldPtr(FIELD4* f) {
    // Goes through takeRecord before pointing into rec, while readers use recordBytes; every
    // assignment below writes through this one.
    takeRecord(f->data);
    return f->data->rec.data() + f->desc.offset;
}

// The field's bytes, to read.
const char* fieldBytes(const FIELD4* f) { return recordBytes(f->data) + f->desc.offset; }

// The value of numeric field f from the key the seek that made its row current found it by,
// as parsing the field's text gives it (the key of a plain numeric field is its exact
// decimal value): false when no such key stands for the row, or it is zero (a blank field
// and "-0" read differently), and the row is read.
bool numberFromKey(const FIELD4* f, double* out) {
    // Every condition must hold: a key was found (keyRec nonzero) for the current row, by this
    // field, with recView and keysInStep set and keysCheckedAt one past writesNow(d). Otherwise
    // the row's own bytes are read.
    const DATA4* d = f->data;
    if (d->keyRec == 0 || d->keyRec != d->recNo || d->keyField != f->index || !d->recView || !d->keysInStep ||
        d->keysCheckedAt != writesNow(d) + 1)
        return false;
    char text[engine::keys::kNumberKeyTextMax];
    // A length of 0 means the key gives no text, and the caller falls back to the field's bytes.
    const std::size_t n = engine::keys::numberKeyText(d->keyFound, text);
    return n != 0 && parseNumber(std::string_view(text, n), *out);
}

// Right-justifies `text` into the field; false when it does not fit.
bool putRight(FIELD4* f, std::string_view text) {
    // Nothing is written when the text is too wide. For example, "12.5" into a field of length 6
    // becomes "  12.5".
    if (text.size() > f->desc.length) return false;
    char* p = fieldPtr(f);
    std::memset(p, ' ', f->desc.length);
    std::memcpy(p + f->desc.length - text.size(), text.data(), text.size());
    return true;
}

// Cuts the text to the field's length and pads it with blanks, so "" blanks the field; "abcdef"
// into length 4 gives "abcd".
void putLeft(FIELD4* f, std::string_view text) {
    char* p = fieldPtr(f);
    std::size_t n = std::min<std::size_t>(text.size(), f->desc.length);
    std::memcpy(p, text.data(), n);
    std::memset(p + n, ' ', f->desc.length - n);
}

int assignNumberText(FIELD4* f, const std::string& s) {
    // An empty text (formatNumber gives one for NaN or infinity) or a too-wide text is refused
    // before any byte changes.
    if (s.empty() || !putRight(f, s)) return err(f->data, e4value);
    markChanged(f);
    return 0;
}

// Changes only the held text, not the block number in the record; memoLoaded stops loadMemo from
// replacing the text with the stored one.
int setMemo(FIELD4* f, std::string_view text) {
    if (!f->data->memo) return err(f->data, e4memo);
    f->memo.assign(text.data(), text.size());
    f->memoChanged = true;
    f->memoLoaded = true;
    f->data->memosHeld = true;
    markChanged(f);
    return 0;
}

}  // namespace

namespace engine::detail {

int keyAnswers(DATA4* d, TAG4* t) {
    // -2 means not yet worked out; the answer, a field index or -1, is cached on the tag. Only an
    // ascending numeric tag whose trimmed expression names, ignoring case, an N or F field of
    // length 20 or less gets a field.
    if (t->wholeField == -2) {
        t->wholeField = -1;
        const std::string_view e = trimmed(t->expr.data(), t->expr.size());
        // A key holds 20 digits: a wider field's value may have more.
        if (t->keyType == 'N' && !t->descending)
            for (const auto& f : d->fields)
                if ((f->desc.type == 'N' || f->desc.type == 'F') && f->desc.length <= 20 &&
                    engine::equalsIgnoreCase(f->desc.name, e))
                    t->wholeField = f->index;
    }
    return t->wholeField;
}

// A scan that reads no memo text moves from row to row without visiting every field.
void resetMemos(DATA4* d) {
    // Returns early when the table has no memo fields or nothing is held. It also clears
    // memoChanged, so an assigned text still held here is dropped.
    if (!d->memoFields || !d->memosHeld) return;
    for (auto& f : d->fields) {
        f->memoLoaded = false;
        f->memoChanged = false;
        f->memo.clear();
    }
    d->memosHeld = false;
}

// Leading blanks and NULs are skipped, digits accumulate over at most 10 bytes, and the first
// blank after a digit ends the number. Any other byte gives 0. For example, "     12345" gives
// 12345, "  12 34" gives 12 and all blanks give 0.
std::uint32_t memoBlock(const char* p) {
    std::uint64_t v = 0;
    bool any = false;
    for (int i = 0; i < 10; ++i) {
        char c = p[i];
        if (c == ' ' || c == 0) {
            if (any) break;
            continue;
        }
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<unsigned>(c - '0');
        any = true;
        // A value past 32 bits is clamped to 0xFFFFFFFF rather than wrapped.
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(v);
}

// Right-justifies the block in 10 bytes, so 42 becomes eight blanks then "42". A 32-bit value has
// at most 10 digits, so it always fits. Block 0 stays all blank, which memoBlock reads back as 0.
void putMemoBlock(char* p, std::uint32_t block) {
    std::memset(p, ' ', 10);
    if (block == 0) return;
    char tmp[16];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, block);
    std::size_t n = static_cast<std::size_t>(r.ptr - tmp);
    std::memcpy(p + 10 - n, tmp, n);
}

// Strips blanks and NULs from both ends; an all-blank field gives an empty view.
std::string_view trimmed(const char* p, std::size_t n) {
    std::size_t b = 0, e = n;
    while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
    return std::string_view(p + b, e - b);
}

// A decimal number as dBASE stores it: optional sign, digits, optional point and digits.
bool parseNumber(std::string_view t, double& out) {
    out = 0;
    // An empty text is a valid zero, so a blank numeric field reads as 0 and true.
    if (t.empty()) return true;
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') ++i;
    // Whole numbers of up to 15 digits (most stored numbers) are exact in a double.
    if (t.size() - i >= 1 && t.size() - i <= 15) {
        std::int64_t v = 0;
        std::size_t j = i;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') v = v * 10 + (t[j++] - '0');
        if (j == t.size()) {
            out = static_cast<double>(t[0] == '-' ? -v : v);
            return true;
        }
    }
    // Allows digits with at most one point: "1." and ".5" pass, while ".", "1.2.3" and "1e5" are
    // refused.
    bool digits = false, point = false;
    for (std::size_t j = i; j < t.size(); ++j) {
        if (t[j] >= '0' && t[j] <= '9')
            digits = true;
        else if (t[j] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits) return false;
    // A leading '+' is dropped because from_chars does not take one; '-' is kept. The whole text
    // must be consumed.
    std::string s(t.substr(t[0] == '+' ? 1 : 0));
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The text of `value` with `dec` decimals, without any locale.
std::string formatNumber(double value, int dec) {
    // NaN and infinity give "", which every caller refuses with e4value.
    if (!std::isfinite(value)) return std::string();
    // Halves round away from zero, as dBASE rounds; exact while the scaled value is an
    // integer a double holds exactly.
    double scale = 1;
    // For example, -0.125 with dec 2 gives scale 100 and scaled -13. The digits "13" are padded to
    // "013", pointed to "0.13", then signed to "-0.13".
    for (int i = 0; i < dec; ++i) scale *= 10;
    const double scaled = std::round(value * scale);
    // Below 2^53 the rounded value is an exact integer, so the digits are exact.
    if (std::fabs(scaled) < 9007199254740992.0) {
        char digits[32];
        auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(std::fabs(scaled)));
        std::string s(digits, r.ptr);
        if (dec > 0) {
            if (s.size() <= static_cast<std::size_t>(dec))
                s.insert(0, static_cast<std::size_t>(dec) + 1 - s.size(), '0');
            s.insert(s.size() - static_cast<std::size_t>(dec), ".");
        }
        // The test is on scaled, so a value that rounds to zero, such as -0.001 with dec 2 (scaled
        // -0.0), prints "0.00" with no sign.
        if (scaled < 0) s.insert(0, "-");
        return s;
    }
    // Larger values take to_chars fixed with dec decimals, and a minus sign on an all-zero result
    // is removed after.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, dec);
    if (r.ec != std::errc()) return std::string();
    std::string s(buf, r.ptr);
    // "-0", "-0.00" read as zero
    bool zero = true;
    for (char c : s)
        if (c >= '1' && c <= '9') zero = false;
    if (zero && !s.empty() && s[0] == '-') s.erase(0, 1);
    return s;
}

}  // namespace engine::detail

short d4numFields(DATA4* d) { return d ? static_cast<short>(d->fields.size()) : 0; }

// The layout's index is 0-based and is used directly. An unknown name records e4fieldName on the
// table and returns null.
FIELD4* d4field(DATA4* d, const char* name) {
    if (!d || !name) return nullptr;
    int i = d->hdr.layout.find(name);
    if (i < 0) {
        err(d, e4fieldName);
        return nullptr;
    }
    return d->fields[static_cast<std::size_t>(i)].get();
}

// j counts from 1; any j outside 1 to the field count records e4parm.
FIELD4* d4fieldJ(DATA4* d, short j) {
    if (!d) return nullptr;
    if (j < 1 || j > static_cast<short>(d->fields.size())) {
        err(d, e4parm);
        return nullptr;
    }
    return d->fields[static_cast<std::size_t>(j - 1)].get();
}

int d4fieldNumber(DATA4* d, const char* name) {
    // Null arguments return e4parm without recording it; a found field returns its 1-based number.
    if (!d || !name) return e4parm;
    int i = d->hdr.layout.find(name);
    return i < 0 ? err(d, e4fieldName) : i + 1;
}

// Each accessor tolerates a null field, giving "", 0 or e4parm. f4ptr goes through fieldPtr, so
// its pointer may be written through.
const char* f4name(FIELD4* f) { return f ? f->desc.name.c_str() : ""; }
int f4type(FIELD4* f) { return f ? f->desc.type : e4parm; }
unsigned f4len(FIELD4* f) { return f ? f->desc.length : 0; }
int f4decimals(FIELD4* f) { return f ? static_cast<int>(f->desc.decimals) : e4parm; }
int f4number(FIELD4* f) { return f ? f->index + 1 : e4parm; }
char* f4ptr(FIELD4* f) { return f ? fieldPtr(f) : nullptr; }

const char* f4bytes(FIELD4* f) { return f ? fieldBytes(f) : nullptr; }

// Copies the fixed-width bytes, blanks kept, into f->str so the text ends in a NUL. The pointer
// holds until the next f4str on this field.
const char* f4str(FIELD4* f) {
    if (!f) return "";
    f->str.assign(fieldBytes(f), f->desc.length);
    return f->str.c_str();
}

namespace {

// The value of a stored whole number of up to 15 digits (most stored numbers) in one pass
// over the field: blanks, an optional sign, the digits, blanks. False for anything else,
// which the full parse reads; where both read a text they give the same double.
bool storedWholeNumber(const char* p, std::size_t n, double* out) {
    // For example, "   -42" gives -42, while "12 3" fails because bytes remain after the blanks. A
    // sign with no digits fails, and a 16th digit fails before it is added, so v stays exact. The
    // unsigned subtraction rejects bytes below '0' as well as above '9'.
    std::size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
    const bool negative = i < n && p[i] == '-';
    if (i < n && (p[i] == '-' || p[i] == '+')) ++i;
    const std::size_t first = i;
    std::int64_t v = 0;
    for (; i < n && static_cast<unsigned char>(p[i] - '0') < 10; ++i) {
        if (i - first == 15) return false;
        v = v * 10 + (p[i] - '0');
    }
    if (i == first) return false;
    while (i < n && (p[i] == ' ' || p[i] == 0)) ++i;
    if (i != n) return false;
    *out = static_cast<double>(negative ? -v : v);
    return true;
}

}  // namespace

// Tries the current key first, then the one-pass whole number for N and F. Otherwise it goes by
// type: D through julianFromDtos of the first 8 bytes, L as 1 or 0, and anything else by parsing
// the trimmed text, 0 when that fails.
double f4double(FIELD4* f) {
    if (!f) return 0;
    double v = 0;
    if (numberFromKey(f, &v)) return v;
    if ((f->desc.type == 'N' || f->desc.type == 'F') && storedWholeNumber(fieldBytes(f), f->desc.length, &v)) return v;
    std::string_view t = trimmed(fieldBytes(f), f->desc.length);
    switch (f->desc.type) {
        case 'D':
            return engine::keys::julianFromDtos(std::string_view(fieldBytes(f), 8));
        case 'L':
            return f4true(f) ? 1 : 0;
        default:
            return parseNumber(t, v) ? v : 0;
    }
}

int f4double2(FIELD4* f, double* result) {
    if (!f || !result) return e4parm;
    *result = f4double(f);
    return 0;
}

long f4long(FIELD4* f) {
    double v = f4double(f);
    // v == v is false only for NaN. Values beyond long saturate, and fractions truncate toward
    // zero, so 2.9 gives 2 and -2.9 gives -2.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    if (v <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

int f4int(FIELD4* f) {
    long v = f4long(f);
    // The long result is clamped again into the range of int.
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int f4true(FIELD4* f) {
    if (!f) return e4parm;
    char c = *fieldBytes(f);
    // Only T, t, Y or y in the first byte count as true; a blank gives 0.
    return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0;
}

int f4char(FIELD4* f) { return f ? static_cast<unsigned char>(*fieldBytes(f)) : e4parm; }

unsigned f4memoLen(FIELD4* f) {
    if (!f) return 0;
    // A non-memo field reports its fixed length; a failed memo read is recorded on the table and
    // reports 0.
    if (!f->desc.isMemo()) return f->desc.length;
    int rc = loadMemo(f);
    if (rc < 0) {
        err(f->data, rc);
        return 0;
    }
    return static_cast<unsigned>(f->memo.size());
}

const char* f4memoStr(FIELD4* f) {
    if (!f) return "";
    if (!f->desc.isMemo()) return f4str(f);
    int rc = loadMemo(f);
    // After a failed read loadMemo has cleared the text, so "" comes back with the error recorded.
    if (rc < 0) err(f->data, rc);
    return f->memo.c_str();
}

const char* f4memoPtr(FIELD4* f) { return f4memoStr(f); }

int f4assignN(FIELD4* f, const char* value, unsigned len) {
    if (!f) return e4parm;
    // A null value is taken as empty text, whatever len says.
    if (!value) len = 0;
    if (!writable(f)) return e4readOnly;
    std::string_view v(value ? value : "", len);
    switch (f->desc.type) {
        case 'M':
        case 'B':
        case 'G':
            return setMemo(f, v);
        case 'N':
        case 'F': {
            // Numeric text must parse after trimming, or e4value leaves the field unchanged. A
            // blank text blanks the field. Otherwise the trimmed text itself is right-justified,
            // not reformatted to the field's decimals: " 3.5 " into N(6,2) gives "   3.5".
            std::string_view t = trimmed(v.data(), v.size());
            double dummy;
            if (!parseNumber(t, dummy)) return err(f->data, e4value);
            if (t.empty()) {
                putLeft(f, "");
                markChanged(f);
                return 0;
            }
            return assignNumberText(f, std::string(t));
        }
        default:
            // Other types are left-justified, cut or padded, with no check of their text.
            putLeft(f, v);
            markChanged(f);
            return 0;
    }
}

int f4assign(FIELD4* f, const char* value) {
    return f4assignN(f, value, value ? static_cast<unsigned>(std::strlen(value)) : 0);
}

int f4assignChar(FIELD4* f, int c) {
    char ch = static_cast<char>(c);
    return f4assignN(f, &ch, 1);
}

int f4assignDouble(FIELD4* f, double value) {
    if (!f) return e4parm;
    if (!writable(f)) return e4readOnly;
    switch (f->desc.type) {
        case 'N':
        case 'F':
            // Rounded to the field's decimals; e4value when the text is wider than the field.
            return assignNumberText(f, formatNumber(value, static_cast<int>(f->desc.decimals)));
        case 'D': {
            putLeft(f, engine::keys::dtosFromJulian(value));
            markChanged(f);
            return 0;
        }
        case 'L':
            return f4assignChar(f, value != 0 ? 'T' : 'F');
        // A character field gets the value rounded to a whole number and right-justified: 1234.4
        // into C(3) is "1234", too wide, so e4value.
        case 'C': {
            std::string s = formatNumber(value, 0);
            if (s.empty() || !putRight(f, s)) return err(f->data, e4value);
            markChanged(f);
            return 0;
        }
        default: {
            // Memo and other types get the whole-number text through f4assignN.
            std::string s = formatNumber(value, 0);
            return f4assignN(f, s.data(), static_cast<unsigned>(s.size()));
        }
    }
}

int f4assignLong(FIELD4* f, long value) {
    if (!f) return e4parm;
    // Writes the digits straight from the long, avoiding a pass through double, which loses
    // exactness past 2^53.
    if (f->desc.type == 'N' || f->desc.type == 'F' || f->desc.type == 'C') {
        if (!writable(f)) return e4readOnly;
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        std::string s(buf, r.ptr);
        // Numeric fields get zero decimals appended, so 42 into N(8,2) is "   42.00"; a C field
        // gets none.
        if (f->desc.type != 'C' && f->desc.decimals > 0) s += "." + std::string(f->desc.decimals, '0');
        if (!putRight(f, s)) return err(f->data, e4value);
        markChanged(f);
        return 0;
    }
    return f4assignDouble(f, static_cast<double>(value));
}

int f4assignInt(FIELD4* f, int value) { return f4assignLong(f, value); }

int f4blank(FIELD4* f) {
    if (!f) return e4parm;
    if (!writable(f)) return e4readOnly;
    // A memo's text is cleared and marked changed like an assignment of "". The blanked record
    // bytes, its block number, then read as block 0.
    if (f->desc.isMemo()) {
        f->memo.clear();
        f->memoChanged = true;
        f->memoLoaded = true;
        f->data->memosHeld = true;
    }
    putLeft(f, "");
    markChanged(f);
    return 0;
}

int f4memoAssignN(FIELD4* f, const char* value, unsigned len) {
    if (!f) return e4parm;
    if (!writable(f)) return e4readOnly;
    // A non-memo field takes the ordinary assignment, which checks writability again.
    if (!f->desc.isMemo()) return f4assignN(f, value, len);
    return setMemo(f, std::string_view(value ? value : "", value ? len : 0));
}

int f4memoAssign(FIELD4* f, const char* value) {
    return f4memoAssignN(f, value, value ? static_cast<unsigned>(std::strlen(value)) : 0);
}

int f4assignField(FIELD4* to, FIELD4* from) {
    if (!to || !from) return e4parm;
    if (!writable(to)) return e4readOnly;
    const char tt = to->desc.type, ft = from->desc.type;
    // A memo source's text is loaded first; a failed read is recorded on the source's table.
    if (from->desc.isMemo()) {
        int rc = loadMemo(from);
        if (rc < 0) return err(from->data, rc);
        std::string text = from->memo;
        return to->desc.isMemo() ? setMemo(to, text) : f4assignN(to, text.data(), static_cast<unsigned>(text.size()));
    }
    std::string raw(fieldBytes(from), from->desc.length);
    if (to->desc.isMemo()) {
        while (!raw.empty() && raw.back() == ' ') raw.pop_back();
        return setMemo(to, raw);
    }
    // With the same type, length and decimals the bytes are copied as they stand, without parsing.
    if (tt == ft && to->desc.length == from->desc.length && to->desc.decimals == from->desc.decimals) {
        std::memcpy(fieldPtr(to), raw.data(), raw.size());
        markChanged(to);
        return 0;
    }
    const bool toNum = tt == 'N' || tt == 'F', fromNum = ft == 'N' || ft == 'F';
    if (toNum && fromNum) {
        // Numeric to numeric keeps a blank as blank rather than 0. Otherwise the value is
        // reformatted to the target's decimals, so "   12" from N(5,0) into N(6,2) gives " 12.00".
        std::string_view t = trimmed(raw.data(), raw.size());
        if (t.empty()) return f4blank(to);
        return f4assignDouble(to, f4double(from));
    }
    if (tt == 'C' && fromNum) {
        // Numeric into character takes the trimmed digits, left-justified.
        std::string_view t = trimmed(raw.data(), raw.size());
        return f4assignN(to, t.data(), static_cast<unsigned>(t.size()));
    }
    // Anything else passes the raw bytes through f4assignN; into a numeric field they must parse,
    // so "abc" gives e4value.
    return f4assignN(to, raw.data(), static_cast<unsigned>(raw.size()));
}
