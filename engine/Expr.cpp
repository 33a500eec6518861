/*
 * Parses dBASE-style expressions over a record layout into a typed node tree and evaluates that
 * tree against a record's raw bytes, either to test a condition (isTrue) or to build an index key
 * (makeKey). A recursive-descent Parser reads tokens from the source and, as it builds each node,
 * works out that node's result type, width and decimals. It refuses operands of the wrong type and
 * notes each field the text names. Expr::parse owns the source, a copy of the layout and the tree.
 * evaluate, isTrue and makeKey each run a fresh Evaluator over one record, which reads fields at
 * their offsets, fetches memo text through the context's callback and reports a failed memo read
 * as an error code. makeKey turns the result into a key whose type and fixed length were settled
 * at parse time.
 */
#include "engine/Expr.h"

#include "engine/Calendar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace engine {

using namespace calendar;

namespace {

// Longest source text parse accepts; longer text fails with kExprErrTooLong before any token is
// read.
constexpr std::size_t kMaxSource = 1024;
// Nesting limit shared by parentheses, function calls, NOT and unary signs; each of these raises
// the parser's depth counter, and going past 64 fails with kExprErrTooLong instead of recursing
// further.
constexpr int kMaxDepth = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Used by the tokenizer only; the trimming helpers below strip spaces alone, not tabs or line
// ends.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Upper-cases through asciiUpper, so function names and dot-words such as .and. match whatever
// their case.
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = asciiUpper(c);
    return r;
}

// Case mapping of Windows-1252: besides ASCII, the accented letters 0xE0-0xFE pair with
// 0xC0-0xDE (but the division and multiplication signs 0xF7/0xD7 are no letters), and
// the four letters of 0x8A-0x9F pair up: š/Š, œ/Œ, ž/Ž, ÿ/Ÿ.
char upper1252(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    // ÿ (0xFF) lies outside this range and is handled in the switch, since its capital is 0x9F
    // rather than 0xDF.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
    switch (c) {
        case 0x9A:
            return static_cast<char>(0x8A);
        case 0x9C:
            return static_cast<char>(0x8C);
        case 0x9E:
            return static_cast<char>(0x8E);
        case 0xFF:
            return static_cast<char>(0x9F);
        default:
            return ch;
    }
}

// Inverse of upper1252 over the same pairs: ASCII letters, 0xC0-0xDE except 0xD7, and the four
// letters 0x8A, 0x8C, 0x8E and 0x9F.
char lower1252(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
    switch (c) {
        case 0x8A:
            return static_cast<char>(0x9A);
        case 0x8C:
            return static_cast<char>(0x9C);
        case 0x8E:
            return static_cast<char>(0x9E);
        case 0x9F:
            return static_cast<char>(0xFF);
        default:
            return ch;
    }
}

// Applies a byte mapping to a copy of the text; UPPER and LOWER pass the two Windows-1252 maps
// above.
std::string mapCase(std::string_view s, char (*map)(char)) {
    std::string r(s);
    for (auto& c : r) c = map(c);
    return r;
}

// Drops trailing spaces only, not tabs; TRIM, ALLTRIM, == and text subtraction rely on it.
std::string rtrim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

// Drops leading spaces only: "  AB " becomes "AB ".
std::string ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}

// ---- dates -------------------------------------------------------------------------

Value makeDate(double julian) {
    // Builds a date from a day number. The fraction is floored away and the text comes from
    // keys::dtosFromJulian; zero, negative or too large numbers give a blank date (num 0, eight
    // spaces), which the date operations below treat as empty.
    Value v;
    v.type = 'D';
    if (julian > 0 && julian < 5373484.0) {  // up to 9999-12-31
        v.num = std::floor(julian);
        v.str = keys::dtosFromJulian(v.num);
    } else {
        v.num = 0;
        v.str = std::string(8, ' ');
    }
    return v;
}

Value dateFromDtos(std::string_view s) {
    Value v;
    v.type = 'D';
    // Text that keys::julianFromDtos gives no positive day number for becomes a blank date;
    // otherwise only the first eight characters are kept as the text.
    v.num = keys::julianFromDtos(s);
    if (v.num > 0)
        v.str = std::string(s.substr(0, 8));
    else
        v.str = std::string(8, ' ');
    return v;
}

// ---- numbers -----------------------------------------------------------------------

// Reads a leading number the way dBASE's VAL does: blanks, sign, digits, point, digits.
double leadingNumber(std::string_view s) {
    // Example: "  -12.5kg" skips two blanks, takes the sign and 12.5, stops at k and returns
    // -12.5; text with no digits returns 0.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    // No digits at all, or a lone point, is no number: "-" and "." both give 0.
    if (i == digitsStart || (i == digitsStart + 1 && s[digitsStart] == '.')) return 0;
    std::string_view num = s.substr(start, i - start);
    bool neg = false;
    // std::from_chars does not accept a leading plus, so the sign is taken off here and applied to
    // the result.
    if (!num.empty() && (num[0] == '+' || num[0] == '-')) {
        neg = num[0] == '-';
        num.remove_prefix(1);
    }
    double v = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::fixed);
    // A failed conversion, such as a value out of double range, gives 0 rather than an error.
    if (r.ec != std::errc()) return 0;
    return neg ? -v : v;
}

// A number from an expression as an int in [lo, hi] (NaN gives lo); never overflows.
int clampInt(double d, int lo, int hi) {
    // Written as !(d >= lo) so NaN, which fails every comparison, lands on lo; values at or above
    // hi are cut before the cast, so static_cast never sees an out-of-range double.
    if (!(d >= lo)) return lo;
    if (d >= hi) return hi;
    return static_cast<int>(std::trunc(d));
}

// Ten to the power n by repeated multiplication; here n is a decimals count of at most 253, and n
// <= 0 gives 1.
double pow10i(int n) {
    double r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// STR(n, len, dec): right-justified, rounded half away from zero, asterisks on overflow.
std::string formatStr(double n, int len, int dec) {
    // Width is capped at 255, and decimals are cut so that at least one digit and the point fit:
    // STR(1.5, 3, 5) is formatted with one decimal.
    if (len <= 0) return std::string();
    if (len > 255) len = 255;
    if (dec < 0) dec = 0;
    if (dec > 0 && dec > len - 2) dec = std::max(0, len - 2);
    std::string text;
    if (!std::isfinite(n)) return std::string(static_cast<std::size_t>(len), '*');
    // Scales to a whole count of the last decimal place: 3.14159 with 2 decimals becomes 314.159,
    // which rounds to 314 and prints as "3.14".
    double scaled = std::fabs(n) * pow10i(dec);
    // A relative nudge so that decimal halves stored a hair below .5 still round up.
    scaled = std::floor(scaled * (1.0 + 4e-16) + 0.5);
    // Below 9e15 the scaled value is an exact integer in a double, so its digits are printed
    // directly; larger values go through std::to_chars with `dec` decimals.
    if (scaled < 9e15) {
        auto whole = static_cast<unsigned long long>(scaled);
        std::string digits = std::to_string(whole);
        if (dec > 0) {
            // Pads with leading zeros so a digit stays before the point: 5 with 2 decimals becomes
            // "005", then "0.05".
            if (digits.size() <= static_cast<std::size_t>(dec))
                digits.insert(0, static_cast<std::size_t>(dec) + 1 - digits.size(), '0');
            digits.insert(digits.size() - static_cast<std::size_t>(dec), ".");
        }
        text = digits;
    } else {
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(n), std::chars_format::fixed, dec);
        if (r.ec != std::errc()) return std::string(static_cast<std::size_t>(len), '*');
        text.assign(buf, r.ptr);
    }
    // A result that rounded to all zeros gets no minus sign: -0.001 with 2 decimals prints "0.00",
    // not "-0.00".
    bool isZero = text.find_first_not_of("0.") == std::string::npos;
    if (n < 0 && !isZero) text.insert(0, "-");
    if (text.size() > static_cast<std::size_t>(len)) {
        // Too wide: dBASE drops decimals before it gives up.
        if (dec > 0) {
            std::size_t point = text.find('.');
            if (point != std::string::npos && point <= static_cast<std::size_t>(len))
                return formatStr(n, len, std::max(0, len - static_cast<int>(point) - 1));
        }
        return std::string(static_cast<std::size_t>(len), '*');
    }
    // Right-justifies by padding with leading blanks to exactly len characters.
    return std::string(static_cast<std::size_t>(len) - text.size(), ' ') + text;
}

// Order-preserving 8 bytes of a double, for ASCEND().
std::string sortableDouble(double d) {
    // -0.0 == 0 is true, so negative zero is replaced by +0 and both give the same key.
    if (d == 0) d = 0;  // fold -0
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Negative doubles have every bit flipped and positive ones get the sign bit set, so comparing
    // the bytes unsigned orders them like the numbers: -2 < -1 < 0 < 1.
    if (bits & 0x8000000000000000ull)
        bits = ~bits;
    else
        bits |= 0x8000000000000000ull;
    std::string r(8, '\0');
    // Most significant byte first, so byte-wise comparison follows the numeric order.
    for (int i = 0; i < 8; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
    return r;
}

// Maps each byte b to 255 - b, which reverses byte-wise order between texts of equal length;
// DESCEND uses it for text, dates and logicals.
std::string complement(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    return r;
}

// dBASE character comparison with EXACT off: when the left side is at least as long as
// the right, only the right side's length is compared.
int compareText(std::string_view l, std::string_view r) {
    // Example: "ABC" = "AB" compares two bytes and is equal; "AB" = "ABC" finds its two bytes
    // equal and returns -1, so the shorter left side sorts first. An empty right side matches any
    // left side.
    if (l.size() >= r.size()) {
        int c = r.empty() ? 0 : std::memcmp(l.data(), r.data(), r.size());
        return c;
    }
    int c = l.empty() ? 0 : std::memcmp(l.data(), r.data(), l.size());
    return c != 0 ? c : -1;
}

// The functions the parser knows, one per kFunctions entry; parseCall and evalFunc both switch on
// them.
enum class Fn {
    Alltrim,
    Ascend,
    Chr,
    Ctod,
    Date,
    Day,
    Descend,
    Deleted,
    Dtoc,
    Dtos,
    Iif,
    Left,
    Lower,
    Ltrim,
    Month,
    Pageno,
    Reccount,
    Recno,
    Stod,
    Str,
    Substr,
    Time,
    Trim,
    Upper,
    Val
};

// A function whose result never depends on its arguments carries that result's type,
// width and decimals here, with the type its argument must have (0: it takes none); for
// the others `type` is 0 and the parser works the result out from the arguments.
struct FnInfo {
    const char* name;
    Fn fn;
    int minArgs;
    int maxArgs;
    // Checked against the first argument only; 0 means no check, which also keeps zero-argument
    // calls from indexing an empty argument list.
    char argType = 0;
    char type = 0;
    std::uint32_t len = 0;
    std::uint32_t dec = 0;
};

// Searched linearly by upper-cased name in parseCall. Entries without a type (ALLTRIM, IIF, LEFT,
// STR and others) get their result shape worked out in parseCall's switch; VAL is always typed 10
// wide with 2 decimals, whatever its text holds.
constexpr std::array<FnInfo, 25> kFunctions{{
    {"ALLTRIM", Fn::Alltrim, 1, 1},
    {"ASCEND", Fn::Ascend, 1, 1},
    {"CHR", Fn::Chr, 1, 1, 'N', 'C', 1},
    {"CTOD", Fn::Ctod, 1, 1, 'C', 'D', 8},
    {"DATE", Fn::Date, 0, 0, 0, 'D', 8},
    {"DAY", Fn::Day, 1, 1, 'D', 'N', 2},
    {"DESCEND", Fn::Descend, 1, 1},
    {"DELETED", Fn::Deleted, 0, 0, 0, 'L', 1},
    {"DTOC", Fn::Dtoc, 1, 1, 'D', 'C', 8},
    {"DTOS", Fn::Dtos, 1, 1, 'D', 'C', 8},
    {"IIF", Fn::Iif, 3, 3},
    {"LEFT", Fn::Left, 2, 2},
    {"LTRIM", Fn::Ltrim, 1, 1},
    {"MONTH", Fn::Month, 1, 1, 'D', 'N', 2},
    {"PAGENO", Fn::Pageno, 0, 0, 0, 'N', 10},
    {"RECCOUNT", Fn::Reccount, 0, 0, 0, 'N', 10},
    {"RECNO", Fn::Recno, 0, 0, 0, 'N', 10},
    {"STOD", Fn::Stod, 1, 1, 'C', 'D', 8},
    {"STR", Fn::Str, 1, 3},
    {"SUBSTR", Fn::Substr, 2, 3},
    {"TIME", Fn::Time, 0, 0, 0, 'C', 8},
    {"TRIM", Fn::Trim, 1, 1},
    {"UPPER", Fn::Upper, 1, 1},
    {"VAL", Fn::Val, 1, 1, 'C', 'N', 10, 2},
    {"LOWER", Fn::Lower, 1, 1},
}};

// Not and Neg occur only in Unary nodes; And and Or are evaluated short-circuit.
enum class Op { Add, Sub, Mul, Div, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains, And, Or, Not, Neg };

}  // namespace

// One node of the parsed tree. type ('C', 'N', 'D' or 'L'), len and dec are settled at parse time
// and give the shape the Expr reports. literal serves Literal nodes, field serves Field nodes, fn
// serves Func nodes and op serves Unary and Binary nodes; args own the operands or call arguments
// in source order.
struct Expr::Node {
    enum class Kind { Literal, Field, Func, Unary, Binary } kind = Kind::Literal;
    char type = 'C';
    std::uint32_t len = 0;
    std::uint32_t dec = 0;
    Value literal;
    int field = -1;
    Fn fn = Fn::Alltrim;
    Op op = Op::Add;
    std::vector<std::unique_ptr<Node>> args;

    // True also for a numeric literal negated by a unary minus; constArg reads widths only from
    // such nodes.
    bool isConstNumber() const { return kind == Kind::Literal && type == 'N'; }
};

namespace {

using Node = Expr::Node;

// Number tokens keep both their text, which gives the literal's width and decimals, and their
// value; String and Ident keep their text, and Op keeps its one- or two-character spelling.
struct Token {
    enum class K { End, Number, String, Ident, True, False, And, Or, Not, Op, LParen, RParen, Comma, Arrow } k = K::End;
    std::string text;
    double num = 0;
};

// Recursive descent, lowest precedence first: OR, AND, NOT, one comparison, + and -, * and /,
// unary signs, then literals, fields, parentheses and calls. tok_ always holds the next unconsumed
// token; each parse function starts on its first token and leaves tok_ on the token after it. The
// first error code stays in err_, and each referenced field is appended once to used_.
class Parser {
public:
    Parser(const RecordLayout& layout, std::string_view src, std::vector<int>& used)
        : layout_(layout), src_(src), used_(used) {}

    std::unique_ptr<Node> parseAll(int* err) {
        // Primes tok_ with the first token; a lexing error such as an unclosed string comes back
        // through err_.
        if (!next()) {
            *err = err_;
            return nullptr;
        }
        // Blank or empty source gets its own error code, distinct from a syntax error.
        if (tok_.k == Token::K::End) {
            *err = kExprErrEmpty;
            return nullptr;
        }
        auto n = parseOr();
        if (!n) {
            *err = err_ ? err_ : kExprErrSyntax;
            return nullptr;
        }
        // Leftover tokens mean the text is not one expression: "A = B = C" stops after "A = B",
        // since a comparison takes one operator, and the second = fails here.
        if (tok_.k != Token::K::End) {
            *err = kExprErrSyntax;
            return nullptr;
        }
        *err = 0;
        return n;
    }

private:
    const RecordLayout& layout_;
    std::string_view src_;
    std::vector<int>& used_;
    std::size_t pos_ = 0;
    Token tok_;
    int err_ = 0;
    int depth_ = 0;

    // Keeps the first error, so a type error deep in the tree is not overwritten by the callers
    // that unwind after it.
    std::unique_ptr<Node> fail(int code) {
        if (!err_) err_ = code;
        return nullptr;
    }

    // Reads the token at pos_ into tok_, skipping blanks. End of text gives an End token and true;
    // an unreadable character or an unclosed literal sets err_ and returns false.
    bool next() {
        while (pos_ < src_.size() && isBlank(src_[pos_])) ++pos_;
        tok_ = Token{};
        if (pos_ >= src_.size()) return true;
        char c = src_[pos_];
        // A number starts with a digit, or with a point followed by a digit as in .5.
        if (isDigit(c) || (c == '.' && pos_ + 1 < src_.size() && isDigit(src_[pos_ + 1]))) {
            std::size_t s = pos_;
            while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
            // The point belongs to the number only when a digit follows it, so in "1.AND.X" the
            // number is 1 and .AND. is read next.
            if (pos_ < src_.size() && src_[pos_] == '.' && pos_ + 1 < src_.size() && isDigit(src_[pos_ + 1])) {
                ++pos_;
                while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
            }
            tok_.k = Token::K::Number;
            tok_.text = std::string(src_.substr(s, pos_ - s));
            tok_.num = leadingNumber(tok_.text);
            return true;
        }
        // Text literals are delimited by double quotes, single quotes or square brackets, with no
        // escapes; the text is the bytes up to the first closing delimiter.
        if (c == '"' || c == '\'' || c == '[') {
            char close = c == '[' ? ']' : c;
            std::size_t end = src_.find(close, pos_ + 1);
            if (end == std::string_view::npos) {
                err_ = kExprErrSyntax;
                return false;
            }
            tok_.k = Token::K::String;
            tok_.text = std::string(src_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return true;
        }
        if (isAlpha(c)) {
            std::size_t s = pos_;
            while (pos_ < src_.size() && (isAlpha(src_[pos_]) || isDigit(src_[pos_]))) ++pos_;
            tok_.k = Token::K::Ident;
            tok_.text = std::string(src_.substr(s, pos_ - s));
            return true;
        }
        // Any other point starts a dot-word, matched whatever its case: .T. and .Y. are true, .F.
        // and .N. false, and .AND., .OR. and .NOT. are operators. Any other word between two
        // points, or a point with no closing one, is a syntax error.
        if (c == '.') {
            std::size_t end = src_.find('.', pos_ + 1);
            if (end != std::string_view::npos) {
                std::string word = upperAscii(src_.substr(pos_ + 1, end - pos_ - 1));
                Token::K k = Token::K::End;
                if (word == "T" || word == "Y")
                    k = Token::K::True;
                else if (word == "F" || word == "N")
                    k = Token::K::False;
                else if (word == "AND")
                    k = Token::K::And;
                else if (word == "OR")
                    k = Token::K::Or;
                else if (word == "NOT")
                    k = Token::K::Not;
                if (k != Token::K::End) {
                    tok_.k = k;
                    pos_ = end + 1;
                    return true;
                }
            }
            err_ = kExprErrSyntax;
            return false;
        }
        // Two-character operators are tried before single characters, so <= is not read as <
        // followed by =.
        auto two = src_.substr(pos_, 2);
        if (two == "<>" || two == "<=" || two == ">=" || two == "==" || two == "!=") {
            tok_.k = Token::K::Op;
            tok_.text = std::string(two);
            pos_ += 2;
            return true;
        }
        // -> joins an alias to a field name.
        if (two == "->") {
            tok_.k = Token::K::Arrow;
            pos_ += 2;
            return true;
        }
        switch (c) {
            case '(':
                tok_.k = Token::K::LParen;
                break;
            case ')':
                tok_.k = Token::K::RParen;
                break;
            case ',':
                tok_.k = Token::K::Comma;
                break;
            case '+':
            case '-':
            case '*':
            case '/':
            case '=':
            case '<':
            case '>':
            case '#':
            case '$':
                tok_.k = Token::K::Op;
                tok_.text = std::string(1, c);
                break;
            // ! is the same as .NOT.; != was already taken above as not-equal.
            case '!':
                tok_.k = Token::K::Not;
                break;
            default:
                err_ = kExprErrSyntax;
                return false;
        }
        ++pos_;
        return true;
    }

    bool isOp(const char* s) const { return tok_.k == Token::K::Op && tok_.text == s; }

    // Builds a binary node and works out its result shape, or fails with kExprErrType when the
    // operand types do not suit the operator.
    std::unique_ptr<Node> binary(Op op, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Binary;
        n->op = op;
        char ta = a->type, tb = b->type;
        switch (op) {
            case Op::And:
            case Op::Or:
                if (ta != 'L' || tb != 'L') return fail(kExprErrType);
                n->type = 'L';
                n->len = 1;
                break;
            case Op::Add:
            case Op::Sub:
                // Text + text is as wide as both together; two numbers take the wider width and
                // the larger decimals.
                if (ta == 'C' && tb == 'C') {
                    n->type = 'C';
                    n->len = a->len + b->len;
                } else if (ta == 'N' && tb == 'N') {
                    n->type = 'N';
                    n->len = std::max(a->len, b->len);
                    n->dec = std::max(a->dec, b->dec);
                } else if ((ta == 'D' && tb == 'N') || (op == Op::Add && ta == 'N' && tb == 'D')) {
                    n->type = 'D';
                    n->len = 8;
                } else if (op == Op::Sub && ta == 'D' && tb == 'D') {
                    n->type = 'N';
                    n->len = 10;
                } else {
                    return fail(kExprErrType);
                }
                break;
            case Op::Mul:
            case Op::Div:
                if (ta != 'N' || tb != 'N') return fail(kExprErrType);
                n->type = 'N';
                n->len = std::max(a->len, b->len);
                n->dec = std::max(a->dec, b->dec);
                break;
            case Op::Contains:
                if (ta != 'C' || tb != 'C') return fail(kExprErrType);
                n->type = 'L';
                n->len = 1;
                break;
            default:  // comparisons
                // Comparisons need both sides of one type and yield a logical.
                if (ta != tb) return fail(kExprErrType);
                n->type = 'L';
                n->len = 1;
                break;
        }
        // Any result wider than four times the longest character key is refused as too long,
        // whatever its type.
        if (n->len > keys::kMaxCharKeyLength * 4) return fail(kExprErrTooLong);
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }

    // A left-associative chain of operands, each parsed by `operand`, joined by the operators
    // that `opHere` finds at the current token (it sets `op` and answers true).
    template <class OpHere>
    std::unique_ptr<Node> parseChain(std::unique_ptr<Node> (Parser::*operand)(), OpHere opHere) {
        // Example: 10 - 3 - 2 builds (10 - 3) - 2, which gives 5.
        auto l = (this->*operand)();
        Op op = Op::Add;
        // `opHere` is asked after each operand; once it answers false the chain ends and tok_ is
        // left for the caller.
        while (l && opHere(op)) {
            if (!next()) return nullptr;
            auto r = (this->*operand)();
            if (!r) return nullptr;
            l = binary(op, std::move(l), std::move(r));
        }
        return l;
    }

    std::unique_ptr<Node> parseOr() {
        return parseChain(&Parser::parseAnd, [this](Op& op) {
            op = Op::Or;
            return tok_.k == Token::K::Or;
        });
    }

    std::unique_ptr<Node> parseAnd() {
        return parseChain(&Parser::parseNot, [this](Op& op) {
            op = Op::And;
            return tok_.k == Token::K::And;
        });
    }

    std::unique_ptr<Node> parseNot() {
        if (tok_.k == Token::K::Not) {
            // NOT takes another NOT-level operand, so .NOT. .NOT. X nests; the operand must be
            // logical.
            if (++depth_ > kMaxDepth) return fail(kExprErrTooLong);
            if (!next()) return nullptr;
            auto a = parseNot();
            --depth_;
            if (!a) return nullptr;
            if (a->type != 'L') return fail(kExprErrType);
            auto n = std::make_unique<Node>();
            n->kind = Node::Kind::Unary;
            n->op = Op::Not;
            n->type = 'L';
            n->len = 1;
            n->args.push_back(std::move(a));
            return n;
        }
        return parseCompare();
    }

    std::unique_ptr<Node> parseCompare() {
        auto l = parseSum();
        // At most one comparison; a sum with no operator after it is returned unchanged.
        if (!l || tok_.k != Token::K::Op) return l;
        Op op;
        const std::string& t = tok_.text;
        if (t == "=")
            op = Op::Eq;
        else if (t == "==")
            op = Op::ExactEq;
        else if (t == "<>" || t == "#" || t == "!=")
            op = Op::Ne;
        else if (t == "<")
            op = Op::Lt;
        else if (t == "<=")
            op = Op::Le;
        else if (t == ">")
            op = Op::Gt;
        else if (t == ">=")
            op = Op::Ge;
        else if (t == "$")
            op = Op::Contains;
        else
            return l;
        if (!next()) return nullptr;
        auto r = parseSum();
        if (!r) return nullptr;
        return binary(op, std::move(l), std::move(r));
    }

    std::unique_ptr<Node> parseSum() {
        return parseChain(&Parser::parseProduct, [this](Op& op) {
            // The operator is set before the check; when neither + nor - is present the chain ends
            // and the value set here is unused.
            op = isOp("+") ? Op::Add : Op::Sub;
            return isOp("+") || isOp("-");
        });
    }

    std::unique_ptr<Node> parseProduct() {
        return parseChain(&Parser::parseUnary, [this](Op& op) {
            op = isOp("*") ? Op::Mul : Op::Div;
            return isOp("*") || isOp("/");
        });
    }

    std::unique_ptr<Node> parseUnary() {
        // Unary + returns its operand unchanged. Unary - on a numeric literal negates the literal
        // in place, so -5 stays a constant that constArg can read; any other operand gets a Neg
        // node. Either sign needs a numeric operand.
        if (isOp("-") || isOp("+")) {
            bool neg = isOp("-");
            if (++depth_ > kMaxDepth) return fail(kExprErrTooLong);
            if (!next()) return nullptr;
            auto a = parseUnary();
            --depth_;
            if (!a) return nullptr;
            if (a->type != 'N') return fail(kExprErrType);
            if (!neg) return a;
            if (a->isConstNumber()) {
                a->literal.num = -a->literal.num;
                return a;
            }
            auto n = std::make_unique<Node>();
            n->kind = Node::Kind::Unary;
            n->op = Op::Neg;
            n->type = 'N';
            n->len = a->len;
            n->dec = a->dec;
            n->args.push_back(std::move(a));
            return n;
        }
        return parsePrimary();
    }

    // Keeps used_ free of duplicates; usesMemo scans it.
    void markUsed(int f) {
        if (std::find(used_.begin(), used_.end(), f) == used_.end()) used_.push_back(f);
    }

    // Types a field reference from its descriptor. N and F fields become numbers with the field's
    // width and decimals, D fields 8-wide dates, and L fields logicals. M, B and G fields become
    // text typed 10 wide whatever their stored length, and every other type becomes text of the
    // field's length.
    std::unique_ptr<Node> fieldNode(int f) {
        const FieldDesc& fd = layout_.field(static_cast<std::size_t>(f));
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Field;
        n->field = f;
        switch (fd.type) {
            case 'N':
            case 'F':
                n->type = 'N';
                n->len = fd.length;
                n->dec = fd.decimals;
                break;
            case 'D':
                n->type = 'D';
                n->len = 8;
                break;
            case 'L':
                n->type = 'L';
                n->len = 1;
                break;
            case 'M':
            case 'B':
            case 'G':
                n->type = 'C';
                n->len = 10;
                break;
            default:
                n->type = 'C';
                n->len = fd.length;
                break;
        }
        markUsed(f);
        return n;
    }

    std::unique_ptr<Node> parsePrimary() {
        switch (tok_.k) {
            case Token::K::Number: {
                auto n = std::make_unique<Node>();
                n->kind = Node::Kind::Literal;
                n->type = 'N';
                n->literal.type = 'N';
                n->literal.num = tok_.num;
                // Width and decimals come from the literal's spelling: 12.50 is 5 wide with 2
                // decimals, and 7 is 1 wide with none.
                auto point = tok_.text.find('.');
                n->len = static_cast<std::uint32_t>(tok_.text.size());
                n->dec = point == std::string::npos ? 0 : static_cast<std::uint32_t>(tok_.text.size() - point - 1);
                if (!next()) return nullptr;
                return n;
            }
            case Token::K::String: {
                auto n = std::make_unique<Node>();
                n->kind = Node::Kind::Literal;
                n->type = 'C';
                n->literal.type = 'C';
                n->literal.str = tok_.text;
                n->len = static_cast<std::uint32_t>(tok_.text.size());
                if (!next()) return nullptr;
                return n;
            }
            case Token::K::True:
            case Token::K::False: {
                auto n = std::make_unique<Node>();
                n->kind = Node::Kind::Literal;
                n->type = 'L';
                n->len = 1;
                n->literal.type = 'L';
                n->literal.log = tok_.k == Token::K::True;
                if (!next()) return nullptr;
                return n;
            }
            case Token::K::LParen: {
                if (++depth_ > kMaxDepth) return fail(kExprErrTooLong);
                if (!next()) return nullptr;
                auto n = parseOr();
                --depth_;
                if (!n) return nullptr;
                if (tok_.k != Token::K::RParen) return fail(kExprErrSyntax);
                if (!next()) return nullptr;
                return n;
            }
            case Token::K::Ident: {
                std::string name = tok_.text;
                if (!next()) return nullptr;
                // The alias is read and dropped; the field name after -> is looked up in this
                // layout alone.
                if (tok_.k == Token::K::Arrow) {  // ALIAS->FIELD
                    if (!next()) return nullptr;
                    if (tok_.k != Token::K::Ident) return fail(kExprErrSyntax);
                    name = tok_.text;
                    if (!next()) return nullptr;
                    int f = layout_.find(name);
                    if (f < 0) return fail(kExprErrUnknownName);
                    return fieldNode(f);
                }
                // A name followed by ( is a function call; otherwise it must name a field of the
                // layout.
                if (tok_.k == Token::K::LParen) return parseCall(name);
                int f = layout_.find(name);
                if (f < 0) return fail(kExprErrUnknownName);
                return fieldNode(f);
            }
            default:
                return fail(kExprErrSyntax);
        }
    }

    // Reads a width or count from a constant numeric argument, clamped to 0..4096 and truncated;
    // any non-constant argument gives `fallback`.
    static std::uint32_t constArg(const Node& n, std::uint32_t fallback) {
        if (!n.isConstNumber()) return fallback;
        double v = n.literal.num;
        if (v < 0) return 0;
        if (v > 4096) return 4096;
        return static_cast<std::uint32_t>(v);
    }

    std::unique_ptr<Node> parseCall(const std::string& name) {
        // Function names match whatever their case, against the upper-case names in kFunctions.
        std::string up = upperAscii(name);
        const FnInfo* info = nullptr;
        for (const auto& s : kFunctions)
            if (up == s.name) info = &s;
        if (!info) return fail(kExprErrUnknownName);
        // Arguments are parsed with the full grammar, so calls nest; each call level adds to the
        // depth count.
        if (++depth_ > kMaxDepth) return fail(kExprErrTooLong);
        if (!next()) return nullptr;  // past '('
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Func;
        n->fn = info->fn;
        // An empty argument list is accepted here; the count check below decides whether the
        // function allows it.
        if (tok_.k != Token::K::RParen) {
            for (;;) {
                auto a = parseOr();
                if (!a) return nullptr;
                n->args.push_back(std::move(a));
                if (tok_.k == Token::K::Comma) {
                    if (!next()) return nullptr;
                    continue;
                }
                break;
            }
        }
        if (tok_.k != Token::K::RParen) return fail(kExprErrSyntax);
        if (!next()) return nullptr;
        --depth_;
        int argc = static_cast<int>(n->args.size());
        // Counts are checked only after all arguments parse, so a syntax error inside an argument
        // is reported before a wrong count.
        if (argc < info->minArgs || argc > info->maxArgs) return fail(kExprErrArgCount);
        auto argType = [&](int i) { return n->args[static_cast<std::size_t>(i)]->type; };
        auto arg = [&](int i) -> const Node& { return *n->args[static_cast<std::size_t>(i)]; };
        // Functions with a fixed result take their shape from kFunctions; only the first
        // argument's type is checked, and only when the entry names one.
        if (info->type) {
            if (info->argType && argType(0) != info->argType) return fail(kExprErrType);
            n->type = info->type;
            n->len = info->len;
            n->dec = info->dec;
            return n;
        }
        switch (info->fn) {
            case Fn::Alltrim:
            case Fn::Ltrim:
            case Fn::Trim:
            case Fn::Upper:
            case Fn::Lower:
                if (argType(0) != 'C') return fail(kExprErrType);
                n->type = 'C';
                n->len = arg(0).len;
                break;
            // ASCEND gives text as wide as its argument for text, 8 bytes for numbers
            // (sortableDouble) and dates, and 1 byte for logicals.
            case Fn::Ascend:
                n->type = 'C';
                switch (argType(0)) {
                    case 'C':
                        n->len = arg(0).len;
                        break;
                    case 'N':
                        n->len = 8;
                        break;
                    case 'D':
                        n->len = 8;
                        break;
                    default:
                        n->len = 1;
                        break;
                }
                break;
            // DESCEND keeps a number numeric, negated at run time; other types become complemented
            // text of the matching width.
            case Fn::Descend:
                if (argType(0) == 'N') {
                    n->type = 'N';
                    n->len = arg(0).len;
                    n->dec = arg(0).dec;
                } else {
                    n->type = 'C';
                    n->len = argType(0) == 'C' ? arg(0).len : argType(0) == 'D' ? 8 : 1;
                }
                break;
            case Fn::Iif:
                // IIF needs a logical condition and two branches of one type; its width and
                // decimals are the larger of the two branches'.
                if (argType(0) != 'L' || argType(1) != argType(2)) return fail(kExprErrType);
                n->type = argType(1);
                n->len = std::max(arg(1).len, arg(2).len);
                n->dec = std::max(arg(1).dec, arg(2).dec);
                break;
            case Fn::Left:
                if (argType(0) != 'C' || argType(1) != 'N') return fail(kExprErrType);
                n->type = 'C';
                // LEFT is as wide as its constant count when that is smaller: LEFT(NAME, 3) on a
                // 20-wide field is 3 wide. A non-constant count keeps the full width.
                n->len = std::min(arg(0).len, constArg(arg(1), arg(0).len));
                break;
            case Fn::Substr: {
                if (argType(0) != 'C' || argType(1) != 'N' || (argc == 3 && argType(2) != 'N'))
                    return fail(kExprErrType);
                n->type = 'C';
                // With a constant start inside the text, the width runs from there: SUBSTR(NAME,
                // 3, 4) on a 10-wide field has 8 left and is typed min(8, 4) = 4 wide. A start of
                // 0, a start past the end or a non-constant start keeps the full width.
                std::uint32_t start = constArg(arg(1), 1);
                std::uint32_t rest = start >= 1 && start <= arg(0).len ? arg(0).len - start + 1 : arg(0).len;
                if (!arg(1).isConstNumber()) rest = arg(0).len;
                n->len = argc == 3 ? std::min(rest, constArg(arg(2), rest)) : rest;
                break;
            }
            case Fn::Str:
                for (int i = 0; i < argc; ++i)
                    if (argType(i) != 'N') return fail(kExprErrType);
                n->type = 'C';
                // STR is as wide as its constant second argument, else 10, capped at 255; all of
                // its arguments must be numeric.
                n->len = argc >= 2 ? constArg(arg(1), 10) : 10;
                if (n->len > 255) n->len = 255;
                break;
            case Fn::Chr:
            case Fn::Ctod:
            case Fn::Date:
            case Fn::Day:
            case Fn::Deleted:
            case Fn::Dtoc:
            case Fn::Dtos:
            case Fn::Month:
            case Fn::Pageno:
            case Fn::Reccount:
            case Fn::Recno:
            case Fn::Stod:
            case Fn::Time:
            case Fn::Val:
                break;  // fixed results, set from the table above
        }
        return n;
    }
};

// ---- evaluation --------------------------------------------------------------------

struct Evaluator {
    // Evaluates a parsed tree over one record, where `record` points at the record's first byte.
    // err is set to kExprErrMemo once a memo read fails, and evaluation still runs to the end and
    // yields a value.
    const RecordLayout& layout;
    const char* record;
    const EvalContext& ctx;
    int err = 0;

    Value fieldValue(int f) {
        const FieldDesc& fd = layout.field(static_cast<std::size_t>(f));
        // Each field is read straight from its offset and length in the record, padding included.
        std::string_view raw(record + fd.offset, fd.length);
        Value v;
        switch (fd.type) {
            case 'N':
            case 'F':
                v.type = 'N';
                // Numeric fields go through the VAL rules, so a blank field reads as 0.
                v.num = leadingNumber(raw);
                break;
            case 'D':
                v = dateFromDtos(raw);
                break;
            case 'L':
                v.type = 'L';
                // T, t, Y or y in the first byte is true; anything else, blanks included, is
                // false.
                v.log = !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
                break;
            case 'M':
            case 'B':
            case 'G':
                v.type = 'C';
                // Memo text comes only through the context's callback. With no callback the value
                // is empty text; a callback that answers false marks the memo error.
                if (ctx.memo && !ctx.memo(fd, record, &v.str)) err = kExprErrMemo;
                break;
            default:
                v.type = 'C';
                v.str.assign(raw);
                break;
        }
        return v;
    }

    Value eval(const Node& n) {
        switch (n.kind) {
            case Node::Kind::Literal:
                return n.literal;
            case Node::Kind::Field:
                return fieldValue(n.field);
            case Node::Kind::Unary: {
                Value a = eval(*n.args[0]);
                // Unary nodes are only NOT on a logical and unary minus on a number, so only one
                // field of the value is flipped.
                if (n.op == Op::Not) {
                    a.log = !a.log;
                } else {
                    a.num = -a.num;
                }
                return a;
            }
            case Node::Kind::Binary:
                return evalBinary(n);
            case Node::Kind::Func:
                return evalFunc(n);
        }
        return Value{};
    }

    static Value logical(bool b) {
        Value v;
        v.type = 'L';
        v.log = b;
        return v;
    }

    static Value number(double d) {
        Value v;
        v.type = 'N';
        v.num = d;
        return v;
    }

    static Value text(std::string s) {
        Value v;
        v.type = 'C';
        v.str = std::move(s);
        return v;
    }

    Value evalBinary(const Node& n) {
        // AND and OR evaluate the right side only when the left side does not decide the result,
        // so the right side's fields and memos go unread then.
        if (n.op == Op::And) {
            Value a = eval(*n.args[0]);
            if (!a.log) return logical(false);
            return logical(eval(*n.args[1]).log);
        }
        if (n.op == Op::Or) {
            Value a = eval(*n.args[0]);
            if (a.log) return logical(true);
            return logical(eval(*n.args[1]).log);
        }
        Value a = eval(*n.args[0]);
        Value b = eval(*n.args[1]);
        switch (n.op) {
            case Op::Add:
                if (a.type == 'C') return text(a.str + b.str);
                if (a.type == 'N' && b.type == 'N') return number(a.num + b.num);
                // A blank date plus a number stays blank. The number is truncated, so a date plus
                // 1.9 moves one day, and makeDate blanks any result outside its range.
                if (a.type == 'D') return a.num > 0 ? makeDate(a.num + std::trunc(b.num)) : a;
                // Here the left side is the number and the right side the date.
                return b.num > 0 ? makeDate(b.num + std::trunc(a.num)) : b;
            case Op::Sub:
                if (a.type == 'C') {
                    // Text minus text moves the left side's trailing blanks to the end: "AB  " -
                    // "CD" gives "ABCD  ".
                    std::string l = rtrim(a.str);
                    std::size_t moved = a.str.size() - l.size();
                    return text(l + b.str + std::string(moved, ' '));
                }
                if (a.type == 'N') return number(a.num - b.num);
                // Date minus date is the day count, 0 when either date is blank.
                if (b.type == 'D') return number((a.num > 0 && b.num > 0) ? a.num - b.num : 0);
                return a.num > 0 ? makeDate(a.num - std::trunc(b.num)) : a;
            case Op::Mul:
                return number(a.num * b.num);
            case Op::Div:
                // Division by zero yields 0 rather than infinity or NaN.
                return number(b.num == 0 ? 0 : a.num / b.num);
            case Op::Contains:
                // A $ B is true when A occurs in B; an empty A is found in any B.
                return logical(b.str.find(a.str) != std::string::npos);
            default:
                break;
        }
        int c = 0;
        if (a.type == 'C') {
            if (n.op == Op::ExactEq) {
                // == on text ignores trailing blanks but compares full lengths: "AB " == "AB" is
                // true, and "AB" == "ABC" is false.
                return logical(rtrim(a.str) == rtrim(b.str));
            }
            // Other text comparisons follow compareText, so "ABC" = "AB" is true.
            c = compareText(a.str, b.str);
        } else if (a.type == 'L') {
            // Logicals order false before true.
            c = static_cast<int>(a.log) - static_cast<int>(b.log);
        } else {
            // Numbers and dates compare by num, so a blank date (0) sorts before every real date.
            c = a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
        }
        switch (n.op) {
            case Op::Eq:
            case Op::ExactEq:
                return logical(c == 0);
            case Op::Ne:
                return logical(c != 0);
            case Op::Lt:
                return logical(c < 0);
            case Op::Le:
                return logical(c <= 0);
            case Op::Gt:
                return logical(c > 0);
            case Op::Ge:
                return logical(c >= 0);
            default:
                return logical(false);
        }
    }

    Value evalFunc(const Node& n) {
        // Arguments are evaluated only when used, so IIF evaluates just the chosen branch.
        auto arg = [&](std::size_t i) { return eval(*n.args[i]); };
        switch (n.fn) {
            case Fn::Alltrim:
                return text(ltrim(rtrim(arg(0).str)));
            case Fn::Ltrim:
                return text(ltrim(arg(0).str));
            case Fn::Trim:
                return text(rtrim(arg(0).str));
            case Fn::Upper:
                return text(mapCase(arg(0).str, upper1252));
            case Fn::Lower:
                return text(mapCase(arg(0).str, lower1252));
            case Fn::Ascend: {
                Value a = arg(0);
                switch (a.type) {
                    case 'C':
                        return a;
                    case 'N':
                        // Numbers become 8 order-preserving bytes so they sort as text; dates use
                        // their 8-character text.
                        return text(sortableDouble(a.num));
                    case 'D':
                        return text(a.str);
                    default:
                        return text(a.log ? "T" : "F");
                }
            }
            case Fn::Descend: {
                Value a = arg(0);
                switch (a.type) {
                    case 'C':
                        return text(complement(a.str));
                    case 'N':
                        return number(-a.num);
                    case 'D':
                        return text(complement(a.str));
                    default:
                        // Logicals become the complement of T or F, one byte.
                        return text(complement(a.log ? "T" : "F"));
                }
            }
            case Fn::Chr: {
                double d = arg(0).num;
                // The code wraps into 0..255: CHR(300) is 44, and CHR(-1) gives fmod(-1, 256) =
                // -1, plus 256 = 255. Infinities and NaN give 0.
                double m = std::isfinite(d) ? std::fmod(std::trunc(d), 256.0) : 0;
                int c = static_cast<int>(m);
                if (c < 0) c += 256;
                return text(std::string(1, static_cast<char>(c)));
            }
            case Fn::Ctod:
                return ctod(arg(0).str);
            case Fn::Stod:
                return dateFromDtos(arg(0).str);
            case Fn::Date: {
                std::time_t t = std::time(nullptr);
                std::tm tm{};
                // DATE() and TIME() read the local clock through the POSIX localtime_r.
                localtime_r(&t, &tm);
                return makeDate(julianFromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
            }
            case Fn::Time: {
                std::time_t t = std::time(nullptr);
                std::tm tm{};
                localtime_r(&t, &tm);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
                return text(buf);
            }
            case Fn::Day:
            case Fn::Month: {
                Value d = arg(0);
                // A blank date gives 0 for both DAY and MONTH; otherwise civilOf fills year, month
                // and day from the day number.
                if (d.num <= 0) return number(0);
                int y, m, dd;
                civilOf(static_cast<long>(d.num), &y, &m, &dd);
                return number(n.fn == Fn::Day ? dd : m);
            }
            case Fn::Deleted:
                // True when the record's first byte is *.
                return logical(record[0] == '*');
            case Fn::Dtos:
                // Returns the date's stored 8-character text, which is eight blanks for a blank
                // date.
                return text(arg(0).str);
            case Fn::Dtoc: {
                Value d = arg(0);
                if (d.num <= 0) return text("  /  /  ");
                const std::string& s = d.str;
                // Picks characters 5-6, 7-8 and 3-4 of the date text, which gives MM/DD/YY when
                // the text is CCYYMMDD.
                return text(s.substr(4, 2) + "/" + s.substr(6, 2) + "/" + s.substr(2, 2));
            }
            case Fn::Iif:
                return arg(0).log ? arg(1) : arg(2);
            case Fn::Left: {
                std::string s = arg(0).str;
                double k = std::trunc(arg(1).num);
                // A count of 0 or less gives empty text; a count past the end gives the whole
                // text.
                if (k <= 0) return text("");
                if (k < static_cast<double>(s.size())) s.resize(static_cast<std::size_t>(k));
                return text(s);
            }
            case Fn::Substr: {
                std::string s = arg(0).str;
                double start = std::trunc(arg(1).num);
                // A start below 1 reads from the first character, and a start past the end gives
                // empty text: SUBSTR("HELLO", 2, 3) is "ELL", and SUBSTR("HELLO", 9) is empty.
                if (start < 1) start = 1;
                if (start > static_cast<double>(s.size())) return text("");
                std::string r = s.substr(static_cast<std::size_t>(start) - 1);
                if (n.args.size() == 3) {
                    double k = std::trunc(arg(2).num);
                    if (k <= 0) return text("");
                    if (k < static_cast<double>(r.size())) r.resize(static_cast<std::size_t>(k));
                }
                return text(r);
            }
            case Fn::Pageno:
                // PAGENO always yields 1 here.
                return number(1);
            case Fn::Reccount:
                return number(ctx.recCount);
            case Fn::Recno:
                return number(ctx.recno);
            case Fn::Str: {
                double v = arg(0).num;
                // Width and decimals are clamped to 0..255 before formatting; a width of 0 gives
                // empty text.
                int len = n.args.size() >= 2 ? clampInt(arg(1).num, 0, 255) : 10;
                int dec = n.args.size() >= 3 ? clampInt(arg(2).num, 0, 255) : 0;
                return text(formatStr(v, len, dec));
            }
            case Fn::Val:
                return number(leadingNumber(arg(0).str));
        }
        return Value{};
    }

    static Value ctod(std::string_view s) {
        // MM/DD/YY or MM/DD/CCYY, any non-digit separating the parts.
        int parts[3] = {0, 0, 0};
        // Leading blanks are skipped. Each part takes up to four digits and ends at the next
        // non-digit; a fifth digit, or a non-blank non-digit before a part's first digit, gives a
        // blank date. Once three parts are read, the rest is ignored.
        int widths[3] = {0, 0, 0};
        int idx = 0;
        std::size_t i = 0;
        while (i < s.size() && s[i] == ' ') ++i;
        for (; i < s.size() && idx < 3; ++i) {
            if (isDigit(s[i])) {
                parts[idx] = parts[idx] * 10 + (s[i] - '0');
                if (++widths[idx] > 4) return makeDate(0);
            } else if (widths[idx] > 0) {
                ++idx;
            } else if (s[i] != ' ') {
                return makeDate(0);
            }
        }
        // Fewer than three parts gives a blank date.
        if (widths[0] == 0 || widths[1] == 0 || widths[2] == 0) return makeDate(0);
        int year = parts[2];
        // Years written with one or two digits fall in the 1900s: 12/25/99 is in 1999, and 1/2/5
        // is in 1905.
        if (widths[2] <= 2) year += 1900;
        return makeDate(julianFromParts(year, parts[0], parts[1]));
    }
};

}  // namespace

// ---- Expr --------------------------------------------------------------------------

Expr::~Expr() = default;

// Copies the source and layout into the new Expr before parsing, so both the parser and later
// evaluation refer to storage the Expr owns. `error` may be null; on failure null is returned and
// the code stored.
std::unique_ptr<Expr> Expr::parse(const RecordLayout& layout, std::string_view source, int* error) {
    int dummy = 0;
    int* err = error ? error : &dummy;
    if (source.size() > kMaxSource) {
        *err = kExprErrTooLong;
        return nullptr;
    }
    std::unique_ptr<Expr> e(new Expr());
    e->source_ = std::string(source);
    e->layout_ = layout;
    Parser p(e->layout_, e->source_, e->fieldsUsed_);
    e->root_ = p.parseAll(err);
    if (!e->root_) return nullptr;
    // Checked again at the root, since a lone text field or function result never passes through
    // binary(), where the same limit applies.
    if (e->root_->type == 'C' && e->root_->len > keys::kMaxCharKeyLength * 4) {
        *err = kExprErrTooLong;
        return nullptr;
    }
    return e;
}

// Shape of the result as settled at parse time, not of any evaluated value.
char Expr::type() const { return root_->type; }
std::uint32_t Expr::length() const { return root_->len; }
std::uint32_t Expr::decimals() const { return root_->dec; }

// True when any field named in the expression reports isMemo, that is, when evaluation may call
// the memo callback.
bool Expr::usesMemo() const {
    for (int f : fieldsUsed_)
        if (layout_.field(static_cast<std::size_t>(f)).isMemo()) return true;
    return false;
}

int Expr::evaluate(const char* record, const EvalContext& ctx, Value* out) const {
    // Each call uses a fresh Evaluator, so a const Expr can evaluate any number of records; the
    // value is written even when the returned code reports a memo failure.
    Evaluator ev{layout_, record, ctx};
    *out = ev.eval(*root_);
    return ev.err;
}

bool Expr::isTrue(const char* record, const EvalContext& ctx, int* error) const {
    // A non-logical expression is a type error and counts as false without being evaluated.
    if (root_->type != 'L') {
        if (error) *error = kExprErrType;
        return false;
    }
    Value v;
    int rc = evaluate(record, ctx, &v);
    if (error) *error = rc;
    // True only when evaluation reported no error and yielded true.
    return rc == 0 && v.log;
}

char Expr::keyType() const {
    // Numbers and dates key as themselves; text and logical results both key as text.
    switch (root_->type) {
        case 'N':
            return 'N';
        case 'D':
            return 'D';
        default:
            return 'C';
    }
}

std::uint32_t Expr::keyLength() const {
    switch (keyType()) {
        case 'N':
            return keys::kNumericKeyLength;
        case 'D':
            return keys::kDateKeyLength;
        default:
            // Logical keys are one byte; text keys use the width worked out at parse time.
            return root_->type == 'L' ? 1 : root_->len;
    }
}

int Expr::makeKey(const char* record, const EvalContext& ctx, std::string* key) const {
    // Only a bare field takes this path; when encodeNumberText returns false, the code falls
    // through to evaluation and encodeNumber like any other numeric expression.
    if (keyType() == 'N' && root_->kind == Node::Kind::Field) {
        // A plain numeric field keys on its exact decimal text.
        const FieldDesc& fd = layout_.field(static_cast<std::size_t>(root_->field));
        if (keys::encodeNumberText(std::string_view(record + fd.offset, fd.length), key)) return 0;
    }
    Value v;
    int rc = evaluate(record, ctx, &v);
    if (rc != 0) return rc;
    switch (keyType()) {
        case 'N':
            *key = keys::encodeNumber(v.num);
            return 0;
        case 'D':
            *key = keys::encodeDate(v.num);
            return 0;
        default:
            // Logicals key as T or F. Text is padded with blanks or cut to the parse-time width,
            // so every key of this expression has one length: a memo field, typed 10 wide, keys on
            // the first 10 bytes of its text.
            if (v.type == 'L') v.str = v.log ? "T" : "F";
            key->assign(v.str);
            key->resize(keyLength(), ' ');
            return 0;
    }
}

}  // namespace engine
