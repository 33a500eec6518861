/*
 * Tests the expression engine: parsing text against a record layout, evaluating it over a raw
 * record buffer, and building index keys from it. One fixed layout and record supply the field
 * values, and a context supplies the record number, the record count and a memo reader. The
 * table-driven suite checks the result type and value of each expression. The other tests cover
 * parse error codes, the fixed shapes of some functions, clamping of extreme arguments, memo read
 * failure, and how numbers, dates and strings are encoded as keys and how those keys sort.
 */
#include "engine/Expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace engine;

namespace {

// The widths add up to 57 bytes, and the record below has 58 because its first byte is the
// deletion flag; the parameterized test asserts the two lengths agree. Field order matters:
// fieldsUsed reports NOTES as index 5.
RecordLayout sampleLayout() {
    RecordLayout l;
    l.addField("NAME", 'C', 10);
    l.addField("AMOUNT", 'N', 8, 2);
    l.addField("DOB", 'D', 8);
    l.addField("ACTIVE", 'L', 1);
    l.addField("CITY", 'C', 15);
    l.addField("NOTES", 'M', 10);
    l.addField("QTY", 'N', 5);
    return l;
}

// The pieces are laid out in the order of sampleLayout: flag, NAME(10), AMOUNT(8), DOB(8),
// ACTIVE(1), CITY(15), NOTES(10), QTY(5). The NOTES bytes are not the memo text, which comes only
// from the context's reader.
std::string sampleRecord() {
    return std::string(" ") + "Smith     " + "   12.50" + "19700315" + "T" + "  Boston       " + "         1" + "   -4";
}

EvalContext sampleContext() {
    EvalContext ctx;
    ctx.recno = 7;
    ctx.recCount = 42;
    // The reader answers by field name, giving "memo text" for NOTES and empty text for any other
    // memo field. It returns true for success; a reader that returns false makes evaluate fail
    // with kExprErrMemo.
    ctx.memo = [](const FieldDesc& f, const char*, std::string* out) {
        *out = f.name == "NOTES" ? "memo text" : "";
        return true;
    };
    return ctx;
}

struct Case {
    const char* expr;
    char type;
    const char* expected;  // C: bytes; N: number; D: CCYYMMDD; L: "T"/"F"
};

// Worked results: STR(AMOUNT) uses width 10 and no decimals, so 12.5 becomes "        13"; an
// overflowing width fills with asterisks; NAME-CITY moves NAME's five trailing blanks to the end,
// giving 25 bytes; NAME='Smi' compares only as many bytes as the right side has, while == needs an
// exact match; CTOD with a two-digit year gives 19xx; an invalid date gives eight blanks.
const Case kCases[] = {
    {"NAME", 'C', "Smith     "},
    {"name", 'C', "Smith     "},
    {"T->NAME", 'C', "Smith     "},
    {"TRIM(NAME)+'!'", 'C', "Smith!"},
    {"NAME-CITY", 'C', "Smith  Boston            "},
    {"ALLTRIM(CITY)", 'C', "Boston"},
    {"LTRIM(CITY)", 'C', "Boston       "},
    {"upper(Name)", 'C', "SMITH     "},
    // Windows-1252 letters; sharp s, micro and the division and multiplication signs stay.
    {"UPPER('M\xFCller \x9Ar\xFF \xDF\xB5\xF7\xE0\xFE')", 'C', "M\xDCLLER \x8AR\x9F \xDF\xB5\xF7\xC0\xDE"},
    {"LOWER('\xC9T\xC9 \x8C\x8E\x9F\xD7\xDE')+NAME", 'C', "\xE9t\xE9 \x9C\x9E\xFF\xD7\xFESmith     "},
    {"LEFT(NAME,3)", 'C', "Smi"},
    {"SUBSTR(NAME,2,3)", 'C', "mit"},
    {"SUBSTR(NAME,4)", 'C', "th     "},
    {"SUBSTR(NAME,20,2)", 'C', ""},
    {"[br]+\"ack\"+'ets'", 'C', "brackets"},
    {"STR(AMOUNT,8,2)", 'C', "   12.50"},
    {"STR(AMOUNT)", 'C', "        13"},
    {"STR(-2.5,4)", 'C', "  -3"},
    {"STR(1.005,5,2)", 'C', " 1.01"},
    {"STR(123456,3)", 'C', "***"},
    {"STR(QTY,5)", 'C', "   -4"},
    {"STR(RECNO(),10)+NAME", 'C', "         7Smith     "},
    {"CHR(65)", 'C', "A"},
    {"DTOS(DOB)", 'C', "19700315"},
    {"DTOC(DOB)", 'C', "03/15/70"},
    {"ASCEND(DOB)", 'C', "19700315"},
    {"IIF(ACTIVE,'yes','no')", 'C', "yes"},
    {"NOTES", 'C', "memo text"},
    {"VAL('  42.5abc')", 'N', "42.5"},
    {"VAL('abc')", 'N', "0"},
    {"AMOUNT*2", 'N', "25"},
    {"AMOUNT/0", 'N', "0"},
    {"AMOUNT-0.5+1", 'N', "13"},
    {"-AMOUNT", 'N', "-12.5"},
    {"2+3*4", 'N', "14"},
    {"(2+3)*4", 'N', "20"},
    {"QTY", 'N', "-4"},
    {"DAY(DOB)", 'N', "15"},
    {"MONTH(DOB)", 'N', "3"},
    {"STOD('20240301')-STOD('20240201')", 'N', "29"},
    {"IIF(AMOUNT>100,1,2)", 'N', "2"},
    {"RECNO()", 'N', "7"},
    {"RECCOUNT()", 'N', "42"},
    {"PAGENO()", 'N', "1"},
    {"DESCEND(AMOUNT)", 'N', "-12.5"},
    {"DOB+30", 'D', "19700414"},
    {"30+DOB", 'D', "19700414"},
    {"DOB-15", 'D', "19700228"},
    {"DOB-CTOD('03/05/1970')", 'N', "10"},
    {"CTOD('03/01/2024')", 'D', "20240301"},
    {"CTOD('3/1/24')", 'D', "19240301"},
    {"CTOD('13/01/2024')", 'D', "        "},
    {"STOD('20230229')", 'D', "        "},
    {"STOD('20240229')", 'D', "20240229"},
    {"ACTIVE .AND. AMOUNT>10", 'L', "T"},
    {".NOT. ACTIVE", 'L', "F"},
    {"!ACTIVE", 'L', "F"},
    {"ACTIVE .OR. .F.", 'L', "T"},
    {".f. .or. .n.", 'L', "F"},
    {"NAME='Smi'", 'L', "T"},
    {"'Smi'=NAME", 'L', "F"},
    {"NAME='Smithers'", 'L', "F"},
    {"NAME=''", 'L', "T"},
    {"NAME=='Smith'", 'L', "T"},
    {"NAME=='Smi'", 'L', "F"},
    {"NAME#'Jones'", 'L', "T"},
    {"NAME<>'Smith'", 'L', "F"},
    {"NAME!='Smith'", 'L', "F"},
    {"NAME<'Smz'", 'L', "T"},
    {"'mit'$NAME", 'L', "T"},
    {"'xyz'$NAME", 'L', "F"},
    {"'memo'$NOTES", 'L', "T"},
    {"DOB<STOD('19800101')", 'L', "T"},
    {"DOB=CTOD('03/15/1970')", 'L', "T"},
    {"AMOUNT>=12.5", 'L', "T"},
    {"AMOUNT<=12.49", 'L', "F"},
    {"DELETED()", 'L', "F"},
    {"ACTIVE=.T.", 'L', "T"},
};

class ExprCases : public ::testing::TestWithParam<Case> {};

TEST_P(ExprCases, EvaluatesToExpectedValue) {
    const Case& c = GetParam();
    RecordLayout layout = sampleLayout();
    std::string rec = sampleRecord();
    ASSERT_EQ(rec.size(), layout.recordLength());
    // err starts nonzero so that the check below proves parse clears it on success.
    int err = 1;
    auto e = Expr::parse(layout, c.expr, &err);
    ASSERT_TRUE(e) << c.expr << " error " << err;
    EXPECT_EQ(err, 0);
    // source() keeps the text as written, including lowercase names such as "name" and
    // "upper(Name)".
    EXPECT_EQ(e->source(), c.expr);
    ASSERT_EQ(e->type(), c.type) << c.expr;
    Value v;
    // evaluate returns 0 on success and puts its result in the Value member that matches the type:
    // str for C and for D (as CCYYMMDD), num for N and log for L.
    ASSERT_EQ(e->evaluate(rec.data(), sampleContext(), &v), 0);
    switch (c.type) {
        case 'C':
            EXPECT_EQ(v.str, c.expected) << c.expr;
            break;
        case 'D':
            EXPECT_EQ(v.str, c.expected) << c.expr;
            break;
        case 'N':
            // Expected numbers are text, so "25" is compared with the computed 25.0 within 1e-9.
            EXPECT_NEAR(v.num, std::stod(c.expected), 1e-9) << c.expr;
            break;
        case 'L':
            EXPECT_EQ(v.log ? "T" : "F", std::string(c.expected)) << c.expr;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExprCases, ::testing::ValuesIn(kCases));

// DATE() and TIME() depend on the clock, so only their shape is checked: the date is later than
// 2020-01-01, and the time has eight characters with a colon after the hour.
TEST(Expr, ClockFunctionsAndDeletedFlag) {
    RecordLayout layout = sampleLayout();
    std::string rec = sampleRecord();
    Value v;
    auto today = Expr::parse(layout, "DTOS(DATE())");
    ASSERT_TRUE(today);
    ASSERT_EQ(today->evaluate(rec.data(), {}, &v), 0);
    EXPECT_GT(keys::julianFromDtos(v.str), keys::julianFromDtos("20200101"));
    auto time = Expr::parse(layout, "TIME()");
    ASSERT_EQ(time->evaluate(rec.data(), {}, &v), 0);
    ASSERT_EQ(v.str.size(), 8u);
    EXPECT_EQ(v.str[2], ':');
    // DELETED() reads the record's flag byte, where '*' marks a deleted record and a blank a live
    // one.
    rec[0] = '*';
    auto del = Expr::parse(layout, ".NOT. DELETED()");
    EXPECT_FALSE(del->isTrue(rec.data(), {}));
    rec[0] = ' ';
    EXPECT_TRUE(del->isTrue(rec.data(), {}));
}

TEST(Expr, RejectsBadTextWithACode) {
    RecordLayout layout = sampleLayout();
    // Both of the last two texts fail with kExprErrTooLong; the second shows that leading blanks
    // count toward that limit, even though blanks alone give kExprErrEmpty.
    const std::pair<std::string, int> bad[] = {
        {"", kExprErrEmpty},
        {"   ", kExprErrEmpty},
        {"NAME+", kExprErrSyntax},
        {"(NAME", kExprErrSyntax},
        {"NAME)", kExprErrSyntax},
        {"'abc", kExprErrSyntax},
        {"NAME NAME", kExprErrSyntax},
        {".XYZ.", kExprErrSyntax},
        {"NAME @ 1", kExprErrSyntax},
        {"NOSUCH", kExprErrUnknownName},
        {"FOO(1)", kExprErrUnknownName},
        {"X->NOSUCH", kExprErrUnknownName},
        {"NAME+1", kExprErrType},
        {"STR('x')", kExprErrType},
        {"AMOUNT .AND. ACTIVE", kExprErrType},
        {"IIF(ACTIVE,1,'a')", kExprErrType},
        {"DOB*2", kExprErrType},
        {"1-DOB", kExprErrType},
        {"DOB+DOB", kExprErrType},
        {"CHR('x')", kExprErrType},
        {"VAL(AMOUNT)", kExprErrType},
        {"DAY(NAME)", kExprErrType},
        {"DTOS(NAME)", kExprErrType},
        {"LEFT(NAME)", kExprErrArgCount},
        {"DATE(1)", kExprErrArgCount},
        {std::string(200, '(') + "1" + std::string(200, ')'), kExprErrTooLong},
        {std::string(2000, ' ') + "NAME", kExprErrTooLong},
    };
    for (const auto& [text, code] : bad) {
        int err = 0;
        // On failure parse returns a false pointer and writes the code through err.
        EXPECT_FALSE(Expr::parse(layout, text, &err)) << text;
        EXPECT_EQ(err, code) << text;
    }
}

// These functions have a width that does not depend on their arguments; for example VAL(NAME) is N
// of width 10 with 2 decimals.
TEST(Expr, FunctionsOfFixedResultHaveTheirTypeAndWidth) {
    RecordLayout layout = sampleLayout();
    struct Shape {
        const char* expr;
        char type;
        std::uint32_t len;
        std::uint32_t dec;
    };
    const Shape shapes[] = {
        {"CHR(65)", 'C', 1, 0},     {"CTOD('01/02/2024')", 'D', 8, 0}, {"DATE()", 'D', 8, 0},
        {"DAY(DOB)", 'N', 2, 0},    {"MONTH(DOB)", 'N', 2, 0},         {"DELETED()", 'L', 1, 0},
        {"DTOC(DOB)", 'C', 8, 0},   {"DTOS(DOB)", 'C', 8, 0},          {"RECNO()", 'N', 10, 0},
        {"RECCOUNT()", 'N', 10, 0}, {"PAGENO()", 'N', 10, 0},          {"STOD('20240102')", 'D', 8, 0},
        {"TIME()", 'C', 8, 0},      {"VAL(NAME)", 'N', 10, 2},
    };
    for (const auto& s : shapes) {
        auto e = Expr::parse(layout, s.expr);
        ASSERT_TRUE(e) << s.expr;
        EXPECT_EQ(e->type(), s.type) << s.expr;
        EXPECT_EQ(e->length(), s.len) << s.expr;
        EXPECT_EQ(e->decimals(), s.dec) << s.expr;
    }
}

// big is a product of three 20-digit numbers, far beyond any width. Each case must still evaluate
// with code 0: a huge STR width is cut to 255, a negative width gives empty text, 400 decimals
// still fit width 12, CHR gives one byte, and LEFT and SUBSTR stop at NAME's 10 bytes.
TEST(Expr, OutOfRangeArgumentsAreClamped) {
    RecordLayout layout = sampleLayout();
    std::string rec = sampleRecord();
    const std::string big = "(99999999999999999999*99999999999999999999*99999999999999999999)";
    const std::pair<std::string, std::size_t> cases[] = {
        {"STR(AMOUNT, " + big + ", -" + big + ")", 255},
        {"STR(AMOUNT, -7)", 0},
        {"STR(1/3, 12, 400)", 12},
        {"STR(" + big + "*" + big + "*" + big + "*" + big + "*" + big + ", 20)", 20},
        {"CHR(" + big + ")", 1},
        {"LEFT(NAME, " + big + ")", 10},
        {"SUBSTR(NAME, -" + big + ", " + big + ")", 10},
        {"DTOS(DOB + " + big + ")", 8},
    };
    for (const auto& [text, len] : cases) {
        auto e = Expr::parse(layout, text);
        ASSERT_TRUE(e) << text;
        Value v;
        ASSERT_EQ(e->evaluate(rec.data(), {}, &v), 0) << text;
        EXPECT_EQ(v.str.size(), len) << text;
    }
}

// A failing reader shows up when the expression is evaluated, not when it is parsed. usesMemo and
// fieldsUsed report the NOTES field at index 5, counted from 0 in layout order.
TEST(Expr, MemoReaderFailureIsReported) {
    RecordLayout layout = sampleLayout();
    std::string rec = sampleRecord();
    EvalContext ctx;
    ctx.memo = [](const FieldDesc&, const char*, std::string*) { return false; };
    auto e = Expr::parse(layout, "NOTES");
    Value v;
    EXPECT_EQ(e->evaluate(rec.data(), ctx, &v), kExprErrMemo);
    EXPECT_TRUE(e->usesMemo());
    EXPECT_EQ(e->fieldsUsed(), std::vector<int>{5});
}

// Key shapes: AMOUNT, an 8-wide number, gets a 12-byte numeric key; ACTIVE gets a one-byte
// character key; UPPER(NAME)+DTOS(DOB) is 10+8=18. TRIM(NAME) keeps NAME's width, so its key is
// padded back to "Smith     ".
TEST(ExprKeys, ShapeAndPadding) {
    RecordLayout layout = sampleLayout();
    std::string rec = sampleRecord();
    struct K {
        const char* expr;
        char type;
        std::uint32_t len;
    };
    const K shapes[] = {{"NAME", 'C', 10},
                        {"AMOUNT", 'N', 12},
                        {"DOB", 'D', 8},
                        {"UPPER(NAME)+DTOS(DOB)", 'C', 18},
                        {"TRIM(NAME)", 'C', 10},
                        {"STR(AMOUNT,10,2)", 'C', 10},
                        {"ACTIVE", 'C', 1},
                        {"LEFT(CITY,4)", 'C', 4},
                        {"SUBSTR(CITY,3,6)", 'C', 6}};
    for (const auto& s : shapes) {
        auto e = Expr::parse(layout, s.expr);
        ASSERT_TRUE(e) << s.expr;
        EXPECT_EQ(e->keyType(), s.type) << s.expr;
        EXPECT_EQ(e->keyLength(), s.len) << s.expr;
        std::string key;
        ASSERT_EQ(e->makeKey(rec.data(), {}, &key), 0);
        EXPECT_EQ(key.size(), s.len) << s.expr;
    }
    std::string key;
    Expr::parse(layout, "TRIM(NAME)")->makeKey(rec.data(), {}, &key);
    EXPECT_EQ(key, "Smith     ");
    Expr::parse(layout, "ACTIVE")->makeKey(rec.data(), {}, &key);
    EXPECT_EQ(key, "T");
    Expr::parse(layout, "DOB")->makeKey(rec.data(), {}, &key);
    // A date key decodes back to the Julian day of the field's date.
    EXPECT_EQ(keys::decodeDate(key), keys::julianFromDtos("19700315"));
    Expr::parse(layout, "AMOUNT")->makeKey(rec.data(), {}, &key);
    EXPECT_DOUBLE_EQ(keys::decodeNumber(key), 12.5);
}

TEST(ExprKeys, BcdLayout) {
    // Writes each byte as two uppercase hex digits so that the whole key can be compared as text.
    auto hex = [](const std::string& s) {
        std::string r;
        char buf[4];
        for (unsigned char c : s) {
            std::snprintf(buf, sizeof buf, "%02X", c);
            r += buf;
        }
        return r;
    };
    std::string k;
    ASSERT_TRUE(keys::encodeNumberText("123", &k));
    // The hex strings fix the exact 12-byte encodings. The lines after them check that an integer
    // and a double encode alike, that zero decimal places do not change a key, and that text such
    // as "12a" or a lone "-" is refused.
    EXPECT_EQ(hex(k), "370D12300000000000000000");
    ASSERT_TRUE(keys::encodeNumberText("  0.00", &k));
    EXPECT_EQ(hex(k), "340100000000000000000000");
    ASSERT_TRUE(keys::encodeNumberText("-0.05", &k));
    EXPECT_EQ(hex(k), "338550000000000000000000");
    EXPECT_EQ(keys::encodeNumber(123), keys::encodeNumber(123.0));
    ASSERT_TRUE(keys::encodeNumberText("123.000", &k));
    EXPECT_EQ(k, keys::encodeNumber(123));
    EXPECT_FALSE(keys::encodeNumberText("12a", &k));
    EXPECT_FALSE(keys::encodeNumberText("-", &k));
}

// A seek on a whole number builds its key without text: the key must be the one its
// text gives, and any other number is left to the text.
TEST(ExprKeys, WholeNumberKeysMatchTheirText) {
    for (long long v : {0LL, 1LL, -1LL, 7LL, 10LL, 120LL, 123LL, 10000LL, -4500LL, 99999999LL, 123456789012345LL,
                        -999999999999999LL}) {
        std::string whole, text;
        ASSERT_TRUE(keys::encodeWholeNumber(static_cast<double>(v), &whole)) << v;
        ASSERT_TRUE(keys::encodeNumberText(std::to_string(v) + ".0000000000", &text)) << v;
        EXPECT_EQ(whole, text) << v;
    }
    std::string k;
    // Fractions, numbers of sixteen digits such as 1e15, huge values and NaN are refused here.
    for (double v : {0.5, -2.25, 1e15, -1e15, 1e300, std::nan("")}) EXPECT_FALSE(keys::encodeWholeNumber(v, &k)) << v;
}

TEST(ExprKeys, NumericKeysSortAsNumbers) {
    // The fixed seed makes the same 2000 values on every run. Dividing by 1 to 3 spreads their
    // sizes, and about half of them get a two-digit fraction.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> whole(-100000, 100000);
    std::uniform_int_distribution<int> frac(0, 99);
    std::vector<std::pair<double, std::string>> values;
    for (int i = 0; i < 2000; ++i) {
        int w = whole(rng) / ((i % 3) + 1);
        int f = i % 2 ? frac(rng) : 0;
        char buf[64];
        // The sign is also written for some values whose whole part is zero but whose fraction is
        // not, such as "-0.37", so that values between -1 and 0 are tested.
        std::snprintf(buf, sizeof buf, "%s%d.%02d", (w < 0 || (w == 0 && i % 5 == 0 && f)) ? "-" : "", std::abs(w), f);
        double d = std::stod(buf);
        std::string key;
        ASSERT_TRUE(keys::encodeNumberText(buf, &key)) << buf;
        EXPECT_NEAR(keys::decodeNumber(key), d, 1e-9) << buf;
        // The binary path gives the same key as the decimal text.
        EXPECT_EQ(keys::encodeNumber(d), key) << buf;
        values.emplace_back(d, key);
    }
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const auto& a = values[i];
        const auto& b = values[i + 1];
        // Neighbours are compared in the order they were generated, which is random. The sign of
        // the 12-byte key comparison must match the numeric order, and equal values must compare
        // as 0.
        int c = keys::compare('N', a.second.data(), b.second.data(), 12);
        int want = a.first < b.first ? -1 : a.first > b.first ? 1 : 0;
        EXPECT_EQ(c, want) << a.first << " vs " << b.first;
    }
}

TEST(ExprKeys, DatesAndSeekKeys) {
    // 2000-01-01 is Julian day 2451545. Blank text and an invalid month both give 0.
    EXPECT_EQ(keys::julianFromDtos("20000101"), 2451545.0);
    EXPECT_EQ(keys::julianFromDtos("        "), 0.0);
    EXPECT_EQ(keys::julianFromDtos("20001301"), 0.0);
    for (double j = 2415021; j < 2488070; j += 37)  // 1900..2100
        EXPECT_EQ(keys::julianFromDtos(keys::dtosFromJulian(j)), j);
    EXPECT_EQ(keys::dtosFromJulian(keys::julianFromDtos("20240229")), "20240229");

    std::string k1, k2;
    std::uint32_t len = 0;
    // A numeric seek ignores leading blanks and uses the full 12-byte key. A character seek pads
    // short text to the key width but reports only its own length (3), so the seek matches that
    // prefix. Longer text is cut to the key width (4), and a date needs all eight digits.
    ASSERT_TRUE(keys::seekKey('N', 12, "       123", &k1, &len));
    ASSERT_TRUE(keys::seekKey('N', 12, "123", &k2, &len));
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(len, 12u);
    EXPECT_FALSE(keys::seekKey('N', 12, "x", &k1, &len));
    ASSERT_TRUE(keys::seekKey('D', 8, "20240301", &k1, &len));
    EXPECT_EQ(keys::decodeDate(k1), keys::julianFromDtos("20240301"));
    EXPECT_FALSE(keys::seekKey('D', 8, "2024031", &k1, &len));
    ASSERT_TRUE(keys::seekKey('C', 10, "123", &k1, &len));
    EXPECT_EQ(k1, "123       ");
    EXPECT_EQ(len, 3u);
    ASSERT_TRUE(keys::seekKey('C', 4, "ABCDEFG", &k1, &len));
    EXPECT_EQ(k1, "ABCD");
    EXPECT_EQ(len, 4u);
}

TEST(ExprKeys, DescendAndAscendOrder) {
    RecordLayout l;
    l.addField("S", 'C', 4);
    l.addField("N", 'N', 6, 1);
    auto desc = Expr::parse(l, "DESCEND(S)");
    auto asc = Expr::parse(l, "ASCEND(N)");
    ASSERT_TRUE(desc && asc);
    // Builds a record from the flag byte, the 4-byte S and the 6-byte N.
    auto rec = [](const char* s, const char* n) { return std::string(" ") + s + n; };
    std::string a = rec("abcd", "  -3.5"), b = rec("abce", "   2.0"), c = rec("abce", "  10.0");
    std::string ka, kb, kc;
    desc->makeKey(a.data(), {}, &ka);
    desc->makeKey(b.data(), {}, &kb);
    EXPECT_GT(ka, kb);  // "abcd" < "abce", so their DESCEND keys order the other way
    asc->makeKey(a.data(), {}, &ka);
    asc->makeKey(b.data(), {}, &kb);
    asc->makeKey(c.data(), {}, &kc);
    // With ASCEND the numeric keys compare bytewise in numeric order: -3.5 before 2.0 before 10.0.
    EXPECT_LT(ka, kb);
    EXPECT_LT(kb, kc);
}

}  // namespace
