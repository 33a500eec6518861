// Tables without an index: create, field access, navigation, delete/recall, append, pack,
// zap, memos and read-only handles, checked where possible by independent readers.
#include "engine/tests/EngineTestUtil.h"

#include <cmath>
#include <cstring>

using namespace enginetest;

namespace {

const FIELD4INFO kFields[] = {{"NAME", 'C', 10, 0},  {"AMOUNT", 'N', 10, 2}, {"RATE", 'F', 8, 3}, {"BORN", 'D', 8, 0},
                              {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0},  {nullptr, 0, 0, 0}};

DATA4* makeTable(Engine& e, const TempDir& dir, const char* name = "people.dbf", const FIELD4INFO* fields = kFields) {
    code4safety(e.cb, 0);
    return d4create(e.cb, dir.file(name).c_str(), fields, nullptr);
}

// dbfread's view of a table: one line per record, deleted flag then the values.
const char* kDbfreadDump = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='strict')  # encoding from the header
print(len(t.records), len(t.deleted))
for label, rows in (('L', t.records), ('D', t.deleted)):
    for r in rows:
        print(label, '|'.join('' if v is None else (v.isoformat() if hasattr(v, 'isoformat') else repr(v)) for v in r.values()))
)";

std::string dbfread(const TempDir& dir, const std::string& table) {
    std::string script = std::string("import sys\nsys.argv=['x', '") + table + "']\n" + kDbfreadDump;
    return runScript("/usr/bin/python3", script, dir);
}

}  // namespace

TEST(Table, CreateWriteAndDbfreadAgrees) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr) << e.takeError();
    struct Row {
        const char* name;
        double amount;
        const char* rate;
        const char* born;
        char active;
        const char* notes;
        bool deleted;
    } rows[] = {
        {"Alice", 12.5, "1.250", "19800102", 'T', "first memo\r\nline two", false},
        {"Bob", -3, "0.125", "        ", 'F', "", true},
        {"Zo\xEB Quinn", 1234567.891, "99.999", "20240301", 'T', nullptr, false},  // notes: 1500 bytes, below
    };
    // The third row's memo is the 1500-byte string, built here because the row table can only hold
    // a pointer; it spans more than one 512-byte memo block.
    std::string long1500(1500, 'x');
    for (auto& r : rows) {
        // Each row starts as a blank appended record, which becomes the current record that the
        // following field assignments write into.
        ASSERT_EQ(d4appendBlank(d), 0);
        // The lowercase field name is deliberate: lookup must match "NAME" regardless of case.
        EXPECT_EQ(f4assign(d4field(d, "name"), r.name), 0);
        EXPECT_EQ(f4assignDouble(d4field(d, "AMOUNT"), r.amount), 0);
        EXPECT_EQ(f4assign(d4field(d, "RATE"), r.rate), 0);
        EXPECT_EQ(f4assign(d4field(d, "BORN"), r.born), 0);
        EXPECT_EQ(f4assignChar(d4field(d, "ACTIVE"), r.active), 0);
        // Picks the third row by comparing addresses, since that row's notes pointer is null and
        // the long text stands in for it.
        const char* notes = (&r == &rows[2]) ? long1500.c_str() : r.notes;
        EXPECT_EQ(f4memoAssign(d4field(d, "NOTES"), notes), 0);
        if (r.deleted) {
            EXPECT_EQ(d4delete(d), 0);
        }
        // Unlocking after each row ends that row's edits before the next append.
        EXPECT_EQ(d4unlock(d), 0);
    }
    EXPECT_EQ(d4recCount(d), 3);
    ASSERT_EQ(d4close(d), 0);
    // Checked only after close, so the header on disk holds the final record count.
    EXPECT_TRUE(headerConsistent(dir.file("people.dbf")));

    std::string out = dbfread(dir, dir.file("people.dbf"));
    // dbfread prints 2 live and 1 deleted row, deleted rows last. Bob's blank date and empty memo
    // both print as nothing. AMOUNT has 2 decimals, so 1234567.891 reads back as 1234567.89 and -3
    // as -3.0.
    std::string expect =
        "2 1\n"
        "L 'Alice'|12.5|1.25|1980-01-02|True|'first memo\\r\\nline two'\n"
        "L 'Zo\u00eb Quinn'|1234567.89|99.999|2024-03-01|True|'" +
        long1500 +
        "'\n"
        "D 'Bob'|-3.0|0.125||False|\n";
    EXPECT_EQ(out, expect);
}

TEST(Table, ReadsTablesWrittenByPythonDbf) {
    TempDir dir;
    const std::string path = dir.file("py.dbf");
    std::string script =
        "import dbf, datetime\n"
        "t = dbf.Table('" +
        path +
        "', 'NAME C(12); QTY N(6,0); PRICE N(11,2); DUE D; OK L; TXT M', dbf_type='db3')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Widget', 42, 19.95, datetime.date(2023,12,31), True, 'memo one'))\n"
        "t.append(('Gadget', -7, 0.5, None, False, ''))\n"
        "t.append(('Thing', 0, 1000000.01, datetime.date(1999,1,1), None, 'x' * 700))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n";
    // Receives the script's exit status; a nonzero status fails the test with the script's output
    // as the message.
    int status = 0;
    std::string msg = runScript("/usr/bin/python3", script, dir, &status);
    ASSERT_EQ(status, 0) << msg;

    Engine e;
    DATA4* d = d4open(e.cb, path.c_str());
    ASSERT_NE(d, nullptr) << e.takeError();
    ASSERT_EQ(d4recCount(d), 3);
    ASSERT_EQ(d4top(d), 0);
    // CHAR fields come back padded with blanks to their width, here 12.
    EXPECT_EQ(fieldText(d, "NAME"), "Widget      ");
    EXPECT_EQ(f4long(d4field(d, "QTY")), 42);
    EXPECT_DOUBLE_EQ(f4double(d4field(d, "PRICE")), 19.95);
    EXPECT_EQ(fieldText(d, "DUE"), "20231231");
    EXPECT_EQ(f4true(d4field(d, "OK")), 1);
    EXPECT_STREQ(f4memoStr(d4field(d, "TXT")), "memo one");
    // Python deleted t[1], the second row, so only that row reports deleted.
    EXPECT_EQ(d4deleted(d), 0);
    ASSERT_EQ(d4skip(d, 1), 0);
    EXPECT_EQ(d4deleted(d), 1);
    EXPECT_EQ(f4long(d4field(d, "QTY")), -7);
    // Gadget's empty memo reads as zero length.
    EXPECT_EQ(f4memoLen(d4field(d, "TXT")), 0u);
    ASSERT_EQ(d4skip(d, 1), 0);
    EXPECT_DOUBLE_EQ(f4double(d4field(d, "PRICE")), 1000000.01);
    EXPECT_EQ(std::string(f4memoStr(d4field(d, "TXT"))), std::string(700, 'x'));
    // The whole read must leave no pending error on the engine.
    EXPECT_EQ(e.takeError(), 0);
}

// Memos the engine adds to a dBASE III table are written in that format's layout, so
// dBASE III readers read them: python3-dbfread here, and python3-dbf (which wrote the table).
TEST(Table, MemosAddedToADbase3TableReadBackInDbase3Readers) {
    TempDir dir;
    const std::string path = dir.file("old3.dbf");
    int status = 0;
    std::string msg = runScript("/usr/bin/python3",
                                "import dbf\n"
                                "t = dbf.Table('" +
                                    path +
                                    "', 'NAME C(12); TXT M', dbf_type='db3')\n"
                                    "t.open(dbf.READ_WRITE)\n"
                                    "t.append(('Old', 'written by dbf'))\n"
                                    "t.close()\n",
                                dir, &status);
    ASSERT_EQ(status, 0) << msg;
    // The first header byte is checked before the engine opens the file, so the test stops early
    // if the writer chose another layout.
    ASSERT_EQ(static_cast<unsigned char>(readFile(path)[0]), 0x83);
    const std::string longText = std::string(600, 'y') + "end";
    {
        Engine e;
        DATA4* d = d4open(e.cb, path.c_str());
        ASSERT_NE(d, nullptr) << e.takeError();
        ASSERT_EQ(d4appendBlank(d), 0);
        f4assign(d4field(d, "NAME"), "New");
        // Memos appended here must land where both Python readers find them.
        f4memoAssign(d4field(d, "TXT"), "short memo");
        ASSERT_EQ(d4appendBlank(d), 0);
        f4assign(d4field(d, "NAME"), "Long");
        f4memoAssign(d4field(d, "TXT"), longText.c_str());
        // Returns to the row Python wrote and replaces its memo with a shorter text.
        ASSERT_EQ(d4top(d), 0);
        f4memoAssign(d4field(d, "TXT"), "rewritten");
        // A text holding the format's end mark cannot be stored there: refused, not cut.
        ASSERT_EQ(d4skip(d, 1), 0);
        f4memoAssignN(d4field(d, "TXT"),
                      "a\x1A"
                      "b",
                      3);
        // The refused memo surfaces when the record is flushed, reported as e4value.
        EXPECT_EQ(d4flush(d), e4value);
        // Putting back a storable text lets the close succeed; the expected output below shows
        // that row's memo as "short memo".
        f4memoAssign(d4field(d, "TXT"), "short memo");
        ASSERT_EQ(d4close(d), 0);
    }
    // Both readers run in one script, so one output string holds the dbfread lines followed by the
    // dbf lines.
    msg = runScript("/usr/bin/python3",
                    "import dbfread, dbf\n"
                    "for r in dbfread.DBF('" +
                        path +
                        "'): print('%s=%s' % (r['NAME'], r['TXT']))\n"
                        "t = dbf.Table('" +
                        path +
                        "')\n"
                        "t.open()\n"
                        "for r in t: print('dbf:%s=%s' % (r.name.strip(), r.txt))\n"
                        "t.close()\n",
                    dir, &status);
    ASSERT_EQ(status, 0) << msg;
    EXPECT_EQ(msg, "Old=rewritten\nNew=short memo\nLong=" + longText + "\n" +
                       "dbf:Old=rewritten\ndbf:New=short memo\ndbf:Long=" + longText + "\n");
}

// Other dBASE writers put their next memo at the block the memo file's header names, so
// every memo the engine appends must move that counter past its blocks: otherwise the
// other writer's memo lands on ours. Checked on the header bytes for both memo layouts,
// and end to end with python3-dbf appending after us on a dBASE III table.
TEST(Table, MemoAppendAdvancesTheNextFreeBlockForOtherWriters) {
    TempDir dir;
    const std::string db3 = dir.file("peer3.dbf");
    int status = 0;
    std::string msg = runScript("/usr/bin/python3",
                                "import dbf\n"
                                "t = dbf.Table('" +
                                    db3 +
                                    "', 'NAME C(12); TXT M', dbf_type='db3')\n"
                                    "t.open(dbf.READ_WRITE)\n"
                                    "t.append(('Peer1', 'first by dbf'))\n"
                                    "t.close()\n",
                                dir, &status);
    ASSERT_EQ(status, 0) << msg;
    // The middle text is 1203 bytes, so it takes several blocks and moves the counter by more than
    // one.
    const std::string texts[] = {"short", std::string(1200, 'L') + "end", "last"};
    {
        Engine e;
        // A table the engine creates itself, beside the dBASE III table Python wrote, so both memo
        // layouts are covered.
        DATA4* four = makeTable(e, dir, "peer4.dbf");
        ASSERT_NE(four, nullptr) << e.takeError();
        DATA4* three = d4open(e.cb, db3.c_str());
        ASSERT_NE(three, nullptr) << e.takeError();
        // The same three appends go to both tables; only the memo field name differs, NOTES versus
        // TXT.
        for (DATA4* d : {four, three}) {
            for (size_t i = 0; i < std::size(texts); ++i) {
                ASSERT_EQ(d4appendBlank(d), 0);
                f4assign(d4field(d, "NAME"), ("Ours" + std::to_string(i)).c_str());
                ASSERT_EQ(f4memoAssign(d4field(d, d == four ? "NOTES" : "TXT"), texts[i].c_str()), 0);
            }
            // Closing each table writes its memo header before the bytes are read below.
            ASSERT_EQ(d4close(d), 0);
        }
    }
    for (const char* memo : {"peer4.dbt", "peer3.dbt"}) {
        const std::string bytes = readFile(dir.file(memo));
        ASSERT_GE(bytes.size(), 512u);
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
        // The counter is the memo file's first four bytes, little-endian. The top byte is widened
        // to 32 bits before shifting so the shift cannot land in an int's sign bit.
        const std::uint32_t next = h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<std::uint32_t>(h[3]) << 24);
        // The counter must equal the file's block count rounded up. For example, a 2048-byte file
        // must hold 4 and a 2049-byte file 5, so the next memo starts past every byte written.
        EXPECT_EQ(next, (bytes.size() + 511) / 512) << memo << ": the next free block must follow the last memo";
    }
    msg = runScript("/usr/bin/python3",
                    "import dbf, dbfread\n"
                    "t = dbf.Table('" +
                        db3 +
                        "')\n"
                        "t.open(dbf.READ_WRITE)\n"
                        "t.append(('Peer2', 'second by dbf'))\n"
                        "t.close()\n"
                        "for r in dbfread.DBF('" +
                        db3 + "'): print('%s=%s' % (r['NAME'], r['TXT']))\n",
                    dir, &status);
    ASSERT_EQ(status, 0) << msg;
    // Peer2's memo reads back whole, and so does the long memo before it, which shows Python's
    // append did not overwrite our blocks.
    EXPECT_EQ(msg, "Peer1=first by dbf\nOurs0=" + texts[0] + "\nOurs1=" + texts[1] + "\nOurs2=" + texts[2] +
                       "\nPeer2=second by dbf\n");
}

TEST(Table, NavigationInRecordOrder) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr);
    // Empty table: top and bottom land at eof, which is also bof.
    EXPECT_EQ(d4top(d), r4eof);
    EXPECT_TRUE(d4eof(d) && d4bof(d));
    EXPECT_EQ(d4bottom(d), r4eof);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(d4appendBlank(d), 0);
        // Record numbers start at 1 and follow append order.
        EXPECT_EQ(d4recNo(d), i);
        // Each record's AMOUNT is ten times its record number, so the loop below can tell which
        // row is loaded.
        f4assignLong(d4field(d, "AMOUNT"), i * 10);
    }
    d4unlock(d);
    // Each step names a move, its argument, the expected return code, and the record number and
    // flags afterwards.
    struct Step {
        const char* op;
        long arg;
        int rc;
        long recNo;
        bool eof, bof;
    } steps[] = {
        {"top", 0, 0, 1, false, false},      {"skip", 2, 0, 3, false, false},   {"skip", -5, r4bof, 1, false, true},
        {"skip", 1, 0, 2, false, false},     {"bottom", 0, 0, 5, false, false}, {"skip", 1, r4eof, 6, true, false},
        {"skip", 1, r4eof, 6, true, false},  {"skip", -1, 0, 5, false, false},  {"go", 4, 0, 4, false, false},
        {"go", 9, r4entry, 4, false, false}, {"goEof", 0, 0, 6, true, false},   {"goBof", 0, 0, 1, false, true},
    };
    for (const auto& s : steps) {
        int rc = 0;
        if (!std::strcmp(s.op, "top"))
            rc = d4top(d);
        else if (!std::strcmp(s.op, "bottom"))
            rc = d4bottom(d);
        else if (!std::strcmp(s.op, "skip"))
            rc = d4skip(d, s.arg);
        else if (!std::strcmp(s.op, "go"))
            rc = d4go(d, s.arg);
        else if (!std::strcmp(s.op, "goEof"))
            rc = d4goEof(d);
        else if (!std::strcmp(s.op, "goBof"))
            rc = d4goBof(d);
        // The trace is set up after the move, so it labels only the expectations that follow.
        SCOPED_TRACE(std::string(s.op) + " " + std::to_string(s.arg));
        EXPECT_EQ(rc, s.rc);
        EXPECT_EQ(d4recNo(d), s.recNo);
        EXPECT_EQ(d4eof(d) != 0, s.eof);
        EXPECT_EQ(d4bof(d) != 0, s.bof);
        // At eof no row is loaded, so AMOUNT is not checked there; at bof record 1 is still loaded
        // and is checked.
        if (!s.eof) {
            EXPECT_EQ(f4long(d4field(d, "AMOUNT")), s.recNo * 10);
        }
    }
}

TEST(Table, FieldAssignPadsTruncatesAndReportsOverflow) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4appendBlank(d), 0);
    FIELD4* name = d4field(d, "NAME");
    FIELD4* amount = d4field(d, "AMOUNT");
    FIELD4* rate = d4field(d, "RATE");

    EXPECT_EQ(f4assign(name, "Al"), 0);
    // Short text is padded with blanks to the field's width of 10.
    EXPECT_EQ(fieldText(d, "NAME"), "Al        ");
    EXPECT_EQ(f4assignN(name, "ABCDEFGHIJKLMNOP", 16), 0);
    // Text longer than the field is cut to its width without an error.
    EXPECT_EQ(fieldText(d, "NAME"), "ABCDEFGHIJ");

    // AMOUNT is N(10,2). A value needing 11 characters, such as "12345678.00" or "-1234567.50",
    // overflows. Rounding drops the sign of -0.004 and takes 1234567.125 to .13 and 0.005 to 0.01.
    struct NumCase {
        double value;
        const char* stored;  // null: overflow, field unchanged
    } cases[] = {{5, "      5.00"},     {-0.004, "      0.00"}, {1234567.125, "1234567.13"},
                 {12345678.0, nullptr}, {-1234567.5, nullptr},  {0.005, "      0.01"}};
    for (const auto& c : cases) {
        // Resetting to a known value before each case lets an overflow be shown to leave the field
        // untouched.
        f4assign(amount, "1");
        std::string before = fieldText(d, "AMOUNT");
        int rc = f4assignDouble(amount, c.value);
        SCOPED_TRACE(c.value);
        if (c.stored) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(fieldText(d, "AMOUNT"), c.stored);
        } else {
            EXPECT_LT(rc, 0);
            EXPECT_EQ(fieldText(d, "AMOUNT"), before);
            // The failed assignment leaves e4value pending, and taking it clears it before the
            // next case.
            EXPECT_EQ(e.takeError(), e4value);
        }
    }
    EXPECT_EQ(f4assignLong(amount, 1234567), 0);
    EXPECT_EQ(fieldText(d, "AMOUNT"), "1234567.00");
    // 12345678 with two decimals needs 11 characters; the error it leaves is discarded on the next
    // line.
    EXPECT_LT(f4assignLong(amount, 12345678), 0);
    e.takeError();
    // Text into a numeric field: right-justified; padded or plain text give one number.
    EXPECT_EQ(f4assign(amount, "  42.5 "), 0);
    // Surrounding blanks are dropped and the number is right-justified in the 10-character field.
    EXPECT_EQ(fieldText(d, "AMOUNT"), "      42.5");
    EXPECT_LT(f4assign(amount, "4x2"), 0);
    EXPECT_EQ(e.takeError(), e4value);
    EXPECT_EQ(f4assignDouble(rate, 3.14159), 0);
    // RATE is F(8,3), so 3.14159 is rounded to three decimals.
    EXPECT_EQ(fieldText(d, "RATE"), "   3.142");
    // f4int drops the fraction of the stored 42.5.
    EXPECT_EQ(f4int(amount), 42);
    EXPECT_EQ(d4unlock(d), 0);
}

// A numeric field reads as the number its stored text spells, whatever another program
// stored there: blanks or NULs around it, a sign, 15 digits and more, decimals; text that
// is no number reads as zero.
TEST(Table, NumericFieldsReadAsTheirStoredText) {
    TempDir dir;
    Engine e;
    // A 20-character field holds even the 20-digit case without cutting it.
    const FIELD4INFO fields[] = {{"BIG", 'N', 20, 0}, {nullptr, 0, 0, 0}};
    DATA4* d = makeTable(e, dir, "numbers.dbf", fields);
    ASSERT_NE(d, nullptr) << e.takeError();
    ASSERT_EQ(d4appendBlank(d), 0);
    FIELD4* big = d4field(d, "BIG");
    const struct {
        std::string stored;  // the field's bytes, padded with blanks to its width
        double value;
    } cases[] = {
        {"                  42", 42},
        {"-42", -42},
        {"+7", 7},
        {"  -0", 0},
        {std::string("\0\0 5\0", 5), 5},
        {"123456789012345", 123456789012345.0},
        {"-999999999999999", -999999999999999.0},
        {"1234567890123456", 1234567890123456.0},
        {"99999999999999999999", 1e20},
        {"  12.50", 12.5},
        {"-.5", -0.5},
        {"", 0},
        {"-", 0},
        {"1 2", 0},
        {"5-", 0},
        {"--5", 0},
        {"12a", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string bytes = c.stored;
        // Each case's bytes are padded to the field's full width, so nothing is left over from the
        // previous case.
        bytes.resize(20, ' ');
        // Bytes are written straight into the record buffer at offset 1, past the deletion flag
        // byte, bypassing the assign functions.
        std::memcpy(d4record(d) + 1, bytes.data(), bytes.size());
        // An embedded blank, a trailing sign, a double sign or trailing letters make the text no
        // number and read as 0. The 20 nines read as the nearest double, 1e20.
        EXPECT_EQ(f4double(big), c.value);
        // "-0" must read as plain zero, not negative zero.
        EXPECT_FALSE(std::signbit(f4double(big)) && c.value == 0);
    }
    // The record's changed flag is cleared before close, since its bytes were placed directly in
    // the buffer.
    d4changed(d, 0);
    EXPECT_EQ(d4close(d), 0);
}

TEST(Table, AssignFieldCopiesBetweenTypesAndMemoText) {
    TempDir dir;
    Engine e;
    // The target widths are narrower than the source widths, so each copy shows how the value is
    // converted and cut.
    const FIELD4INFO other[] = {{"NAME", 'C', 4, 0},  {"AMOUNT", 'N', 6, 0},   {"AMTTEXT", 'C', 12, 0},
                                {"NOTES", 'M', 0, 0}, {"NOTETEXT", 'C', 8, 0}, {"BORN", 'D', 8, 0},
                                {nullptr, 0, 0, 0}};
    DATA4* a = makeTable(e, dir);
    DATA4* b = makeTable(e, dir, "other.dbf", other);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(d4appendBlank(a), 0);
    f4assign(d4field(a, "NAME"), "Christopher");
    f4assignDouble(d4field(a, "AMOUNT"), 1234.56);
    f4memoAssign(d4field(a, "NOTES"), "a memo that is long");
    f4assign(d4field(a, "BORN"), "20010203");
    ASSERT_EQ(d4appendBlank(b), 0);
    EXPECT_EQ(f4assignField(d4field(b, "NAME"), d4field(a, "NAME")), 0);
    EXPECT_EQ(f4assignField(d4field(b, "AMOUNT"), d4field(a, "AMOUNT")), 0);
    EXPECT_EQ(f4assignField(d4field(b, "AMTTEXT"), d4field(a, "AMOUNT")), 0);
    EXPECT_EQ(f4assignField(d4field(b, "NOTES"), d4field(a, "NOTES")), 0);
    EXPECT_EQ(f4assignField(d4field(b, "NOTETEXT"), d4field(a, "NOTES")), 0);
    EXPECT_EQ(f4assignField(d4field(b, "BORN"), d4field(a, "BORN")), 0);
    // The 11-character name is cut to the target width of 4.
    EXPECT_EQ(fieldText(b, "NAME"), "Chri");
    // A copy into N(6,0) rounds 1234.56 to 1235 and right-justifies it.
    EXPECT_EQ(fieldText(b, "AMOUNT"), "  1235");
    // A number copied into a CHAR field becomes its text, left-justified.
    EXPECT_EQ(fieldText(b, "AMTTEXT"), "1234.56     ");
    EXPECT_STREQ(f4memoStr(d4field(b, "NOTES")), "a memo that is long");
    // A memo copied into a CHAR field keeps only its first 8 characters.
    EXPECT_EQ(fieldText(b, "NOTETEXT"), "a memo t");
    EXPECT_EQ(fieldText(b, "BORN"), "20010203");
    // After the unlock, moving to the top reads the record back, showing the copied memo was
    // stored and is not just held in memory.
    d4unlock(b);
    ASSERT_EQ(d4top(b), 0);
    EXPECT_STREQ(f4memoStr(d4field(b, "NOTES")), "a memo that is long");
}

TEST(Table, PackAndZapKeepHeaderConsistent) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(d4appendBlank(d), 0);
        f4assignLong(d4field(d, "AMOUNT"), i);
        // Records 3, 6 and 9 are deleted, leaving 7 to survive the pack.
        if (i % 3 == 0) d4delete(d);
    }
    d4unlock(d);
    ASSERT_EQ(d4pack(d), 0);
    EXPECT_EQ(d4recCount(d), 7);
    EXPECT_TRUE(headerConsistent(dir.file("people.dbf")));
    std::vector<long> seen;
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) seen.push_back(f4long(d4field(d, "AMOUNT")));
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 4, 5, 7, 8, 10}));
    // The zap removes 3 records starting at record 2, so the packed values 1,2,4,5,7,8,10 become
    // 1,7,8,10 and the count is 4.
    ASSERT_EQ(d4zap(d, 2, 3), 0);
    EXPECT_EQ(d4recCount(d), 4);
    EXPECT_TRUE(headerConsistent(dir.file("people.dbf")));
    ASSERT_EQ(d4top(d), 0);
    EXPECT_EQ(f4long(d4field(d, "AMOUNT")), 1);
    // Zapping from record 1 through the record count empties the table and leaves it at eof.
    ASSERT_EQ(d4zap(d, 1, d4recCount(d)), 0);
    EXPECT_EQ(d4recCount(d), 0);
    EXPECT_TRUE(d4eof(d));
    d4close(d);
    EXPECT_TRUE(headerConsistent(dir.file("people.dbf")));
    // dbfread sees no live and no deleted rows in the emptied file.
    EXPECT_EQ(dbfread(dir, dir.file("people.dbf")), "0 0\n");
}

TEST(Table, MemoRewriteAndCompress) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(d4appendBlank(d), 0);
        // Memos grow from 300 to 1250 bytes, so later ones span up to three 512-byte blocks.
        f4memoAssign(d4field(d, "NOTES"), std::string(300 + i * 50, static_cast<char>('a' + i)).c_str());
        d4unlock(d);
    }
    // Rewrite every memo: the old blocks become garbage that compress drops.
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) {
        std::string t = f4memoStr(d4field(d, "NOTES"));
        // Each memo becomes 18 bytes, its first ten letters plus "|changed", and fits in one
        // block.
        f4memoAssign(d4field(d, "NOTES"), (t.substr(0, 10) + "|changed").c_str());
    }
    d4unlock(d);
    const auto before = std::filesystem::file_size(dir.file("people.dbt"));
    ASSERT_EQ(d4memoCompress(d), 0);
    const auto after = std::filesystem::file_size(dir.file("people.dbt"));
    EXPECT_LT(after, before);
    // After compress the file holds 21 blocks: one header block plus one block for each of the 20
    // short memos.
    EXPECT_EQ(after, 512u * 21);
    d4close(d);
    std::string out = dbfread(dir, dir.file("people.dbf"));
    // The first and last rows are checked by letter: 'a' for row 1 and 't' for row 20.
    EXPECT_NE(out.find("'aaaaaaaaaa|changed'"), std::string::npos) << out;
    EXPECT_NE(out.find("'tttttttttt|changed'"), std::string::npos) << out;
}

// A memo read on one row never shows on another: a scan that only reads, a jump back to a
// row already read, and a row whose memo was blanked.
TEST(Table, MemoTextFollowsTheCurrentRow) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr);
    for (const char* text : {"first", "second", "third"}) {
        ASSERT_EQ(d4appendBlank(d), 0);
        f4memoAssign(d4field(d, "NOTES"), text);
        d4unlock(d);
    }
    FIELD4* notes = d4field(d, "NOTES");
    std::vector<std::string> read;
    // The first scan only reads; each row must show its own memo rather than one left over from
    // the previous row.
    for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) read.push_back(f4memoStr(notes));
    EXPECT_EQ(read, (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_EQ(d4go(d, 1), 0);
    EXPECT_STREQ(f4memoStr(notes), "first");
    // The memo of row 1 is blanked while that row is current; the blanking must still show after
    // moving away and coming back.
    ASSERT_EQ(f4blank(notes), 0);
    ASSERT_EQ(d4go(d, 2), 0);
    EXPECT_STREQ(f4memoStr(notes), "second");
    ASSERT_EQ(d4go(d, 1), 0);
    EXPECT_STREQ(f4memoStr(notes), "");
    d4close(d);
}

TEST(Table, ReadOnlyHandleRefusesEveryWrite) {
    TempDir dir;
    Engine e;
    DATA4* w = makeTable(e, dir);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(d4appendBlank(w), 0);
    f4assign(d4field(w, "NAME"), "keep");
    d4close(w);
    const std::string before = readFile(dir.file("people.dbf"));
    const std::string memoBefore = readFile(dir.file("people.dbt"));

    // Read-only mode is on only for this open; turning it off afterwards leaves the already opened
    // handle read-only.
    code4readOnly(e.cb, 1);
    DATA4* d = d4open(e.cb, dir.file("people.dbf").c_str());
    code4readOnly(e.cb, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4top(d), 0);
    FIELD4* name = d4field(d, "NAME");
    const std::vector<std::pair<const char*, std::function<int()>>> writes = {
        {"append", [&] { return d4appendBlank(d); }},
        {"delete", [&] { return d4delete(d); }},
        {"recall", [&] { return d4recall(d); }},
        {"assign", [&] { return f4assign(name, "x"); }},
        {"assignDouble", [&] { return f4assignDouble(d4field(d, "AMOUNT"), 1); }},
        {"memo", [&] { return f4memoAssign(d4field(d, "NOTES"), "x"); }},
        {"pack", [&] { return d4pack(d); }},
        {"zap", [&] { return d4zap(d, 1, 1); }},
        {"compress", [&] { return d4memoCompress(d); }},
        {"index", [&] { return i4create(d, nullptr, nullptr) ? 0 : e4readOnly; }},
    };
    for (const auto& [what, op] : writes) {
        // Every write must both return e4readOnly and leave that same code pending on the engine.
        EXPECT_EQ(op(), e4readOnly) << what;
        EXPECT_EQ(e.takeError(), e4readOnly) << what;
    }
    // Nothing changed, so the flush succeeds.
    EXPECT_EQ(d4flush(d), 0);
    EXPECT_EQ(fieldText(d, "NAME"), "keep      ");
    d4close(d);
    // Byte-for-byte comparison of both files proves no refused write reached disk.
    EXPECT_EQ(readFile(dir.file("people.dbf")), before);
    EXPECT_EQ(readFile(dir.file("people.dbt")), memoBefore);
}

TEST(Table, CreateRefusesBadDefinitionsAndWritesNothing) {
    TempDir dir;
    Engine e;
    code4safety(e.cb, 0);
    std::vector<FIELD4INFO> tooMany;
    std::vector<std::string> names;
    // All names are built before any pointer is taken, so growing the vector cannot move strings
    // that tooMany already points into.
    for (int i = 0; i < 256; ++i) names.push_back("F" + std::to_string(i));
    for (auto& n : names) tooMany.push_back({n.c_str(), 'C', 1, 0});
    tooMany.push_back({nullptr, 0, 0, 0});
    const FIELD4INFO badType[] = {{"A", 'X', 1, 0}, {nullptr, 0, 0, 0}};
    const FIELD4INFO badName[] = {{"1ABC", 'C', 1, 0}, {nullptr, 0, 0, 0}};
    const FIELD4INFO longName[] = {{"ABCDEFGHIJK", 'C', 1, 0}, {nullptr, 0, 0, 0}};
    // The two names differ only in case and count as duplicates.
    const FIELD4INFO dupName[] = {{"A", 'C', 1, 0}, {"a", 'N', 3, 0}, {nullptr, 0, 0, 0}};
    const FIELD4INFO wideChar[] = {{"A", 'C', 255, 0}, {nullptr, 0, 0, 0}};
    const FIELD4INFO badDec[] = {{"A", 'N', 4, 3}, {nullptr, 0, 0, 0}};
    const FIELD4INFO ok[] = {{"A", 'C', 5, 0}, {nullptr, 0, 0, 0}};
    const TAG4INFO badExpr[] = {{"T1", "NOSUCH", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    std::vector<TAG4INFO> tooManyTags;
    std::vector<std::string> tagNames;
    for (int i = 0; i < 48; ++i) tagNames.push_back("T" + std::to_string(i));
    for (auto& n : tagNames) tooManyTags.push_back({n.c_str(), "A", nullptr, 0, 0});
    tooManyTags.push_back({nullptr, nullptr, nullptr, 0, 0});
    struct Case {
        const char* what;
        const FIELD4INFO* fields;
        const TAG4INFO* tags;
        int code;
    } cases[] = {
        {"256 fields", tooMany.data(), nullptr, e4limit}, {"type", badType, nullptr, e4fieldType},
        {"name", badName, nullptr, e4fieldName},          {"long name", longName, nullptr, e4fieldName},
        {"duplicate", dupName, nullptr, e4fieldName},     {"char width", wideChar, nullptr, e4fieldLen},
        {"decimals", badDec, nullptr, e4fieldLen},        {"tag expression", ok, badExpr, e4expr},
        {"48 tags", ok, tooManyTags.data(), e4limit},
    };
    for (const auto& c : cases) {
        // The same path is reused for every case; each refusal must leave no file behind.
        EXPECT_EQ(d4create(e.cb, dir.file("bad.dbf").c_str(), c.fields, c.tags), nullptr) << c.what;
        EXPECT_EQ(e.takeError(), c.code) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.dbf"))) << c.what;
    }
    // With safety on, an existing file is kept.
    DATA4* d = d4create(e.cb, dir.file("keep.dbf").c_str(), ok, nullptr);
    ASSERT_NE(d, nullptr);
    d4appendBlank(d);
    d4close(d);
    // With safety on, creating over an existing file fails with e4create.
    code4safety(e.cb, 1);
    EXPECT_EQ(d4create(e.cb, dir.file("keep.dbf").c_str(), ok, nullptr), nullptr);
    EXPECT_EQ(e.takeError(), e4create);
    code4safety(e.cb, 0);
    // With safety off the same create replaces the file, which starts again with no records.
    d = d4create(e.cb, dir.file("keep.dbf").c_str(), ok, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4recCount(d), 0);
}

// A header of 255 fields runs past the open's first read of the file: its later fields
// still open whole, and a header cut short past that read is refused.
TEST(Table, AHeaderLongerThanTheFirstReadOpensWhole) {
    TempDir dir;
    Engine e;
    std::vector<std::string> names;
    for (int i = 0; i < 255; ++i) names.push_back("F" + std::to_string(i));
    std::vector<FIELD4INFO> fields;
    // The header takes 32 bytes plus 32 per field, 8192 for 255 fields before its end mark, well
    // beyond one 4096-byte read.
    for (auto& n : names) fields.push_back({n.c_str(), 'C', 3, 0});
    fields.push_back({nullptr, 0, 0, 0});
    const std::string path = dir.file("wide.dbf");
    DATA4* d = d4create(e.cb, path.c_str(), fields.data(), nullptr);
    ASSERT_NE(d, nullptr) << e.takeError();
    ASSERT_EQ(d4appendBlank(d), 0);
    // The last field and a middle one get values that must survive the reopen.
    ASSERT_EQ(f4assign(d4field(d, "F254"), "end"), 0);
    ASSERT_EQ(f4assign(d4field(d, "F130"), "mid"), 0);
    ASSERT_EQ(d4close(d), 0);
    ASSERT_GT(std::filesystem::file_size(path), 4096u + 32u);
    d = d4open(e.cb, path.c_str());
    ASSERT_NE(d, nullptr) << e.takeError();
    EXPECT_EQ(d4numFields(d), 255);
    ASSERT_EQ(d4top(d), 0);
    EXPECT_EQ(std::string(f4str(d4field(d, "F254"))), "end");
    EXPECT_EQ(std::string(f4str(d4field(d, "F130"))), "mid");
    ASSERT_EQ(d4close(d), 0);
    // Cutting the file to 5000 bytes ends it inside the header, so the open must fail with e4data.
    std::filesystem::resize_file(path, 5000);
    EXPECT_EQ(d4open(e.cb, path.c_str()), nullptr);
    EXPECT_EQ(e.takeError(), e4data);
}

TEST(Table, DateHelpers) {
    char out[16];
    // The picture names where each date part sits in the input; the result is always CCYYMMDD.
    date4init(out, "03/01/2024", "MM/DD/CCYY");
    EXPECT_EQ(std::string(out, 8), "20240301");
    // A two-digit year of 99 becomes 1999.
    date4init(out, "12/31/99", "MM/DD/YY");
    EXPECT_EQ(std::string(out, 8), "19991231");
    date4format("20240301", out, "MM/DD/CCYY");
    EXPECT_STREQ(out, "03/01/2024");
    // A blank date formats to the picture's separators with blanks in place of the digits.
    date4format("        ", out, "MM/DD/CCYY");
    EXPECT_STREQ(out, "  /  /    ");
}

TEST(Table, ExpressionsEvaluateOnTheCurrentRecord) {
    TempDir dir;
    Engine e;
    DATA4* d = makeTable(e, dir);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d4appendBlank(d), 0);
    f4assign(d4field(d, "NAME"), "smith");
    f4assignDouble(d4field(d, "AMOUNT"), 12.5);
    f4assign(d4field(d, "BORN"), "19800102");
    f4assignChar(d4field(d, "ACTIVE"), 'T');
    // UPPER keeps NAME's padding, so the key is ten characters of name followed by the
    // eight-character date.
    EXPR4* key = expr4parseLow(d, "UPPER(NAME)+DTOS(BORN)", nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(expr4source(key), "UPPER(NAME)+DTOS(BORN)");
    EXPECT_EQ(expr4type(key), 'C');
    char* out = nullptr;
    // expr4vary returns the result's length and points out at the text, which is not treated as
    // zero-terminated.
    int len = expr4vary(key, &out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(len)), "SMITH     19800102");
    // The filter holds because 12.5 > 10, ACTIVE is true and "MIT" occurs in "SMITH".
    EXPR4* filter = expr4parseLow(d, "AMOUNT > 10 .AND. ACTIVE .AND. 'MIT' $ UPPER(NAME)", nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(expr4true(filter), 1);
    // The expression reads the current field value at each evaluation, so lowering AMOUNT to 9
    // turns the filter false.
    f4assignDouble(d4field(d, "AMOUNT"), 9);
    EXPECT_EQ(expr4true(filter), 0);
    EXPR4* num = expr4parseLow(d, "AMOUNT * 2 - 1", nullptr);
    ASSERT_NE(num, nullptr);
    // 9 * 2 - 1 gives 17.
    EXPECT_DOUBLE_EQ(expr4double(num), 17);
    // An unknown field name fails the parse and leaves e4expr pending.
    EXPECT_EQ(expr4parseLow(d, "NOSUCHFIELD + 1", nullptr), nullptr);
    EXPECT_EQ(e.takeError(), e4expr);
    expr4free(key);
    expr4free(filter);
    expr4freeCB(num);
}
