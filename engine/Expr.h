#pragma once
// The dBASE expression language: index keys, tag filters and record filters.
//
// Use:
//   int err = 0;
//   auto e = engine::Expr::parse(layout, "UPPER(LASTNAME)+DTOS(DOB)", &err);
//   if (!e) { /* err is one of the kExprErr codes below */ }
//   engine::Value v;
//   engine::EvalContext ctx;            // record number, record count, memo reader
//   err = e->evaluate(recordBytes, ctx, &v);   // v.type is 'C', 'N', 'D' or 'L'
//
// Grammar (case-insensitive keywords, blanks ignored between tokens):
//   or      := and { .OR. and }
//   and     := not { .AND. not }
//   not     := .NOT. not | compare
//   compare := sum [ (= | == | <> | # | != | < | <= | > | >= | $) sum ]
//   sum     := product { (+ | -) product }
//   product := unary { (* | /) unary }
//   unary   := - unary | + unary | primary
//   primary := number | "text" | 'text' | [text] | .T. | .F. | field | function(args) | ( or )
// A field may be written ALIAS->FIELD; the alias is ignored (one table per expression).
//
// Types: 'C' character (raw bytes, Windows-1252, no locale anywhere), 'N' number,
// 'D' date, 'L' logical. A date value carries its CCYYMMDD text (eight blanks when blank)
// and its Julian day number (0 when blank). Memo fields read as 'C' through the
// EvalContext's memo reader.
//
// Operators: C+C concatenates; C-C concatenates with the trailing blanks of the left side
// moved to the end; N+N, N-N, N*N, N/N arithmetic (division by zero gives 0);
// D+N and N+D add days; D-N subtracts days; D-D gives days. Comparisons need equal types;
// character comparison is bytewise and, as in dBASE with EXACT off, "=" "<>" "#" "<" ...
// compare only as many bytes as the right side has when the left side is at least as
// long. "$" is "is a substring of". .AND. .OR. .NOT. on logicals.
//
// The 25 functions: ALLTRIM ASCEND CHR CTOD DATE DAY DESCEND DELETED DTOC DTOS IIF LEFT
// LOWER LTRIM MONTH PAGENO RECCOUNT RECNO STOD STR SUBSTR TIME TRIM UPPER VAL.
//   DTOC gives MM/DD/YY; CTOD reads MM/DD/YY (century 19) or MM/DD/CCYY.
//   STR(n [,len=10 [,dec=0]]) right-justifies and rounds; too wide gives len asterisks.
//   UPPER and LOWER map the letters of Windows-1252 (the tables' code page): a-z, the
//   accented letters of 0xC0-0xFE and S/Z/OE/Y with their marks; sharp s and micro stay. DATE() and TIME() use the local clock.
//   ASCEND(x) gives a character value that sorts as x does; DESCEND(x) one that sorts in
//   reverse (characters complemented; numbers negated; dates and logicals as complemented
//   text).
//   PAGENO() is 1 (there are no report pages here).
//
// Index keys: every expression has a fixed key type and length:
//   'C' keys: the value blank-padded (or cut) to keyLength() bytes, compared bytewise;
//   'N' keys: 12 bytes of dBASE BCD (see engine/Keys.h);
//   'D' keys: the Julian day as a little-endian 8-byte double (blank date = 0).
// Logical expressions index as 'C' keys of length 1 ("T"/"F").
#include "engine/Keys.h"
#include "engine/RecordLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Error codes (negative; 0 is success).
constexpr int kExprErrSyntax = -410;       // malformed text, unbalanced parentheses, trailing garbage
constexpr int kExprErrUnknownName = -411;  // neither a field of the layout nor one of the 25 functions
constexpr int kExprErrType = -412;         // operand or argument of the wrong type
constexpr int kExprErrArgCount = -413;     // wrong number of function arguments
constexpr int kExprErrTooLong = -414;      // source or result too long (key over 240 bytes)
constexpr int kExprErrMemo = -415;         // the memo reader failed during evaluation
constexpr int kExprErrEmpty = -416;        // empty expression text

struct Value {
    char type = 'C';   // 'C', 'N', 'D', 'L'
    std::string str;   // C: the bytes; D: CCYYMMDD or eight blanks
    double num = 0;    // N: the number; D: Julian day number (0 when blank)
    bool log = false;  // L
};

struct EvalContext {
    std::uint32_t recno = 0;     // RECNO()
    std::uint32_t recCount = 0;  // RECCOUNT()
    // Reads the text of memo field `field` of `record`; false on error. When empty, memo
    // fields read as empty text.
    std::function<bool(const FieldDesc& field, const char* record, std::string* text)> memo;
};

class Expr {
public:
    ~Expr();
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;

    // Parses `source` against `layout` (the layout is copied). On failure returns null
    // and sets *error (when given) to a kExprErr code.
    static std::unique_ptr<Expr> parse(const RecordLayout& layout, std::string_view source, int* error = nullptr);

    // The text as given to parse (not reformatted).
    const std::string& source() const { return source_; }
    // Result type 'C', 'N', 'D' or 'L'.
    char type() const;
    // Width of the result: C the fixed width a key takes; N the width STR() would use by
    // default for it; D 8; L 1.
    std::uint32_t length() const;
    std::uint32_t decimals() const;
    // Indexes of the layout's fields the expression reads, in first-use order.
    const std::vector<int>& fieldsUsed() const { return fieldsUsed_; }
    bool usesMemo() const;

    // Evaluates on one record buffer (layout().recordLength() bytes, deletion flag at 0).
    // 0 or a negative kExprErr code.
    int evaluate(const char* record, const EvalContext& ctx, Value* out) const;
    // For filters: a logical expression's value; false when evaluation fails or the
    // expression is not logical (the error then goes to *error when given).
    bool isTrue(const char* record, const EvalContext& ctx, int* error = nullptr) const;

    // Index key of this expression: type 'C', 'N' or 'D' and fixed length (see above).
    char keyType() const;
    std::uint32_t keyLength() const;
    // The key bytes for one record (exactly keyLength() bytes). 0 or negative code.
    int makeKey(const char* record, const EvalContext& ctx, std::string* key) const;

    const RecordLayout& layout() const { return layout_; }

    struct Node;  // parse tree; defined in Expr.cpp

private:
    Expr() = default;
    std::string source_;
    RecordLayout layout_;
    std::unique_ptr<Node> root_;
    std::vector<int> fieldsUsed_;
};

}  // namespace engine
