// Tables with a production index: tag maintenance, tag order, seeks, unique, descending
// and filtered tags, reindex and tag add.
#include "engine/tests/EngineTestUtil.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace enginetest;

namespace {

const FIELD4INFO kFields[] = {
    {"NAME", 'C', 10, 0}, {"KEYNO", 'N', 10, 0}, {"DUE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"NameTag", "UPPER(NAME)", nullptr, 0, 0},   {"KEYTAG", "KEYNO", nullptr, r4unique, 0},
                          {"DUETAG", "DUE", nullptr, 0, r4descending}, {"ACTNAME", "NAME", "ACTIVE", 0, 0},
                          {"PADKEY", "STR(KEYNO,10)", nullptr, 0, 0},  {nullptr, nullptr, nullptr, 0, 0}};

struct Row {
    const char* name;
    long key;
    const char* due;
    char active;
};
const Row kRows[] = {{"delta", 40, "20240105", 'T'},
                     {"Alpha", 10, "20231231", 'F'},
                     {"charlie", 30, "20240301", 'T'},
                     {"bravo", 20, "        ", 'T'},
                     {"alpha", 5, "20240301", 'F'}};

DATA4* makeIndexed(Engine& e, const TempDir& dir) {
    code4safety(e.cb, 0);
    DATA4* d = d4create(e.cb, dir.file("quote.dbf").c_str(), kFields, kTags);
    if (!d) return nullptr;
    for (const auto& r : kRows) {
        d4appendBlank(d);
        f4assign(d4field(d, "NAME"), r.name);
        f4assignLong(d4field(d, "KEYNO"), r.key);
        f4assign(d4field(d, "DUE"), r.due);
        f4assignChar(d4field(d, "ACTIVE"), r.active);
        d4unlock(d);
    }
    return d;
}

std::vector<long> walk(DATA4* d, const char* tag, bool backwards = false) {
    d4tagSelect(d, tag ? d4tag(d, tag) : nullptr);
    std::vector<long> recs;
    for (int rc = backwards ? d4bottom(d) : d4top(d); rc == 0; rc = d4skip(d, backwards ? -1 : 1)) {
        recs.push_back(d4recNo(d));
        if (recs.size() > 100) break;
    }
    return recs;
}

// The indexed table of kRows in a temporary folder, open in an engine of its own.
class Index : public ::testing::Test {
protected:
    void SetUp() override {
        d = makeIndexed(e, dir);
        ASSERT_NE(d, nullptr) << e.takeError();
    }

    TempDir dir;
    Engine e;
    DATA4* d = nullptr;
};

}  // namespace

TEST_F(Index, TagsAreListedAndFoundIgnoringCase) {
    std::vector<std::string> names;
    for (TAG4* t = d4tagNext(d, nullptr); t; t = d4tagNext(d, t)) names.push_back(t4alias(t));
    EXPECT_EQ(names, (std::vector<std::string>{"NAMETAG", "KEYTAG", "DUETAG", "ACTNAME", "PADKEY"}));
    TAG4* t = d4tag(d, "nametag");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t4exprCB(t), "UPPER(NAME)");
    EXPECT_EQ(t4filterCB(t), nullptr);
    EXPECT_STREQ(t4filterCB(d4tag(d, "actname")), "ACTIVE");
    EXPECT_EQ(t4unique(d4tag(d, "KEYTAG")), 1);
    EXPECT_EQ(t4unique(t), 0);
    EXPECT_EQ(t4descending(d4tag(d, "DUETAG")), 1);
    EXPECT_EQ(d4tag(d, "NOSUCH"), nullptr);
    EXPECT_EQ(e.takeError(), e4tagName);
    code4errTagName(e.cb, 0);
    EXPECT_EQ(d4tag(d, "NOSUCH"), nullptr);
    EXPECT_EQ(e.takeError(), 0);
    d4close(d);
    // The production index opens with the table, whose name may be spelled in any case.
    d = d4open(e.cb, dir.file("QUOTE.DBF").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d4index(d, nullptr), nullptr);
    EXPECT_NE(d4tag(d, "DueTag"), nullptr);
}

TEST_F(Index, WalkInTagOrderBothWays) {
    struct Case {
        const char* tag;
        std::vector<long> order;
    } cases[] = {
        {nullptr, {1, 2, 3, 4, 5}},  {"NAMETAG", {2, 5, 4, 3, 1}},  // ALPHA(2), ALPHA(5), BRAVO, CHARLIE, DELTA
        {"KEYTAG", {5, 2, 4, 3, 1}},                                // 5, 10, 20, 30, 40
        {"DUETAG", {3, 5, 1, 2, 4}},                                // descending, blank date last
        {"ACTNAME", {4, 3, 1}},                                     // only active rows
        {"PADKEY", {5, 2, 4, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag ? c.tag : "record order");
        EXPECT_EQ(walk(d, c.tag), c.order);
        std::vector<long> rev(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(walk(d, c.tag, true), rev);
    }
    // Skipping by more than one and past either end.
    d4tagSelect(d, d4tag(d, "KEYTAG"));
    ASSERT_EQ(d4top(d), 0);
    EXPECT_EQ(d4skip(d, 3), 0);
    EXPECT_EQ(d4recNo(d), 3);
    EXPECT_EQ(d4skip(d, 5), r4eof);
    EXPECT_TRUE(d4eof(d));
    EXPECT_EQ(d4skip(d, -2), 0);
    EXPECT_EQ(d4recNo(d), 3);
    EXPECT_EQ(d4skip(d, -10), r4bof);
    EXPECT_EQ(d4recNo(d), 5);
    EXPECT_TRUE(d4bof(d));
}

TEST_F(Index, SeekCharacterNumericAndDateKeys) {
    struct Case {
        const char* tag;
        const char* key;
        int rc;
        long recNo;  // 0: eof
    } cases[] = {
        {"NAMETAG", "ALPHA", 0, 2},         {"NAMETAG", "CH", 0, 3},          {"NAMETAG", "BZ", r4after, 3},
        {"NAMETAG", "ZULU", r4eof, 0},      {"NAMETAG", "alpha", r4eof, 0},   {"KEYTAG", "30", 0, 3},
        {"KEYTAG", "        30", 0, 3},     {"KEYTAG", "25", r4after, 3},     {"KEYTAG", "41", r4eof, 0},
        {"PADKEY", "30", r4eof, 0},         {"PADKEY", "        30", 0, 3},   {"DUETAG", "20240301", 0, 3},
        {"DUETAG", "20240201", r4after, 1}, {"ACTNAME", "Alpha", r4after, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " '" + c.key + "'");
        d4tagSelect(d, d4tag(d, c.tag));
        EXPECT_EQ(d4seek(d, c.key), c.rc);
        if (c.recNo) {
            EXPECT_EQ(d4recNo(d), c.recNo);
        } else {
            EXPECT_TRUE(d4eof(d));
        }
    }
    // Seek-next walks the rows of one key; a numeric seek by value.
    d4tagSelect(d, d4tag(d, "NAMETAG"));
    ASSERT_EQ(d4seek(d, "ALPHA"), 0);
    EXPECT_EQ(d4recNo(d), 2);
    EXPECT_EQ(d4seekNext(d, "ALPHA"), 0);
    EXPECT_EQ(d4recNo(d), 5);
    EXPECT_EQ(d4seekNext(d, "ALPHA"), r4after);
    EXPECT_EQ(d4recNo(d), 4);
    d4tagSelect(d, d4tag(d, "KEYTAG"));
    EXPECT_EQ(d4seekDouble(d, 20), 0);
    EXPECT_EQ(d4recNo(d), 4);
    // Without a selected tag a seek uses the first tag and skips stay in record order.
    d4tagSelect(d, nullptr);
    EXPECT_EQ(d4seek(d, "CHARLIE"), 0);
    EXPECT_EQ(d4recNo(d), 3);
    EXPECT_EQ(d4seekNext(d, "CHARLIE"), r4after);
    EXPECT_EQ(d4recNo(d), 1);
    EXPECT_EQ(d4tagSelected(d), nullptr);
    EXPECT_EQ(d4skip(d, 1), 0);
    EXPECT_EQ(d4recNo(d), 2);
    EXPECT_EQ(d4seek(d, "ALPHA"), 0);
    EXPECT_EQ(d4skip(d, 1), 0);
    EXPECT_EQ(d4recNo(d), 3);
    EXPECT_EQ(e.takeError(), 0);
}

TEST_F(Index, KeysFollowUpdatesDeletesAndUniqueIsEnforced) {
    // Changing a key moves the row.
    ASSERT_EQ(d4go(d, 1), 0);
    f4assign(d4field(d, "NAME"), "aardvark");
    ASSERT_EQ(d4flush(d), 0);
    EXPECT_EQ(walk(d, "NAMETAG"), (std::vector<long>{1, 2, 5, 4, 3}));
    // A duplicate key in a unique tag is refused and nothing is written.
    ASSERT_EQ(d4go(d, 2), 0);
    f4assignLong(d4field(d, "KEYNO"), 30);
    EXPECT_EQ(d4flush(d), e4unique);
    EXPECT_EQ(e.takeError(), e4unique);
    f4assignLong(d4field(d, "KEYNO"), 11);
    EXPECT_EQ(d4flush(d), 0);
    EXPECT_EQ(walk(d, "KEYTAG"), (std::vector<long>{5, 2, 4, 3, 1}));
    d4tagSelect(d, d4tag(d, "KEYTAG"));
    EXPECT_EQ(d4seek(d, "10"), r4after);
    EXPECT_EQ(d4seek(d, "11"), 0);
    // Deleted rows stay in the tags until packed; filters follow the row.
    ASSERT_EQ(d4go(d, 3), 0);
    d4delete(d);
    f4assignChar(d4field(d, "ACTIVE"), 'F');
    ASSERT_EQ(d4flush(d), 0);
    EXPECT_EQ(walk(d, "ACTNAME"), (std::vector<long>{1, 4}));
    EXPECT_EQ(walk(d, "KEYTAG"), (std::vector<long>{5, 2, 4, 3, 1}));
    ASSERT_EQ(d4pack(d), 0);
    EXPECT_EQ(d4recCount(d), 4);
    EXPECT_EQ(walk(d, "KEYTAG"), (std::vector<long>{4, 2, 3, 1}));
    EXPECT_EQ(walk(d, "NAMETAG"), (std::vector<long>{1, 2, 4, 3}));
    // Appending a second blank key to the unique tag is refused.
    d4tagSelect(d, nullptr);
    ASSERT_EQ(d4appendBlank(d), 0);
    d4unlock(d);
    EXPECT_EQ(d4appendBlank(d), e4unique);
    EXPECT_EQ(d4recCount(d), 5);
    EXPECT_TRUE(headerConsistent(dir.file("quote.dbf")));
}

TEST_F(Index, ReindexCreateAndTagAdd) {
    ASSERT_EQ(d4reindex(d), 0);
    EXPECT_EQ(walk(d, "NAMETAG"), (std::vector<long>{2, 5, 4, 3, 1}));
    // A new production index replaces the old tags.
    const TAG4INFO one[] = {{"BYKEY", "KEYNO", nullptr, 0, r4descending}, {nullptr, nullptr, nullptr, 0, 0}};
    INDEX4* ix = i4create(d, nullptr, one);
    ASSERT_NE(ix, nullptr) << e.takeError();
    EXPECT_EQ(d4tag(d, "NAMETAG"), nullptr);
    e.takeError();
    EXPECT_EQ(walk(d, "BYKEY"), (std::vector<long>{1, 3, 4, 2, 5}));
    const TAG4INFO more[] = {{"BYDUE", "DTOS(DUE)+NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    TAG4* byKey = d4tag(d, "BYKEY");
    ASSERT_EQ(i4tagAdd(ix, more), 0);
    EXPECT_EQ(d4tag(d, "BYKEY"), byKey) << "tag handles survive a tag add";
    EXPECT_EQ(walk(d, "BYDUE"), (std::vector<long>{4, 2, 1, 5, 3}));
    EXPECT_LT(i4tagAdd(ix, more), 0) << "a tag name is used once";
    e.takeError();
    d4close(d);
    // A table created without tags gets its production index later.
    code4autoOpen(e.cb, 0);
    d = d4open(e.cb, dir.file("quote.dbf").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d4index(d, nullptr), nullptr);
    code4autoOpen(e.cb, 1);
    d4close(d);
    d = d4open(e.cb, dir.file("quote.dbf").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(walk(d, "BYDUE"), (std::vector<long>{4, 2, 1, 5, 3}));
}

TEST_F(Index, StaleBufferInAnotherHandleKeepsTheIndexRight) {
    DATA4* a = d;  // the handle whose buffer goes stale
    DATA4* b = d4open(e.cb, dir.file("quote.dbf").c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(d4go(a, 1), 0);
    ASSERT_EQ(d4go(b, 1), 0);
    f4assign(d4field(b, "NAME"), "aaron");
    ASSERT_EQ(d4flush(b), 0);
    // a still holds the old row; its write replaces b's (no lock was taken before the
    // read), and the tags must describe what is stored, once per row.
    f4assignLong(d4field(a, "KEYNO"), 41);
    ASSERT_EQ(d4flush(a), 0);
    EXPECT_EQ(walk(b, "NAMETAG"), (std::vector<long>{2, 5, 4, 3, 1}));
    EXPECT_EQ(walk(b, "KEYTAG"), (std::vector<long>{5, 2, 4, 3, 1}));
    ASSERT_EQ(d4go(b, 1), 0);
    EXPECT_EQ(fieldText(b, "NAME"), "delta     ");
    EXPECT_EQ(f4long(d4field(b, "KEYNO")), 41);
}

namespace {

// What a table's index answers: every tag's walk, and a seek of each key a row has (and
// of a key between them) on the character, numeric and date tags.
struct Answers {
    std::vector<std::vector<long>> walks;
    std::vector<std::pair<int, long>> seeks;  // (result, row found)
    bool operator==(const Answers&) const = default;
};

Answers answersOf(DATA4* d, const std::vector<std::string>& names, const std::vector<long>& keys) {
    Answers a;
    for (TAG4* t = d4tagNext(d, nullptr); t; t = d4tagNext(d, t)) {
        std::vector<long> recs;
        d4tagSelect(d, t);
        for (int rc = d4top(d); rc == 0; rc = d4skip(d, 1)) recs.push_back(d4recNo(d));
        a.walks.push_back(std::move(recs));
    }
    auto note = [&](int rc) { a.seeks.emplace_back(rc, d4eof(d) ? -1 : d4recNo(d)); };
    auto seek = [&](const char* tag, const std::string& key) {
        d4tagSelect(d, d4tag(d, tag));
        note(d4seek(d, key.c_str()));
    };
    auto seekNumber = [&](double key) {
        d4tagSelect(d, d4tag(d, "KEYUNIQ"));
        note(d4seekDouble(d, key));
    };
    for (const auto& n : names) {
        seek("NAMEUP", n);
        seek("NAMEONLY", n + "~");
    }
    for (long k : keys) {
        seekNumber(static_cast<double>(k));
        seekNumber(static_cast<double>(k) + 0.5);
        seek("DUEDESC", "2024" + std::string(k % 12 < 9 ? "0" : "") + std::to_string(k % 12 + 1) + "01");
    }
    return a;
}

}  // namespace

// An index rebuilt by reindex answers every walk and seek as the one its inserts built:
// character, expression, unique numeric, descending date and filtered tags, over tables of
// no rows, one row, one key many times, many blocks of keys, and rows marked deleted.
TEST(IndexReindex, AnswersAsTheIndexBuiltByInserts) {
    const FIELD4INFO fields[] = {
        {"NAME", 'C', 24, 0}, {"KEYNO", 'N', 10, 0}, {"DUE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}, {nullptr, 0, 0, 0}};
    const TAG4INFO tags[] = {{"NAMEONLY", "NAME", nullptr, 0, 0},          {"NAMEUP", "UPPER(NAME)", nullptr, 0, 0},
                             {"KEYUNIQ", "KEYNO", nullptr, r4unique, 0},   {"DUEDESC", "DUE", nullptr, 0, r4descending},
                             {"ACTDUE", "DTOS(DUE)+NAME", "ACTIVE", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    struct Case {
        const char* what;
        long rows;
        std::function<std::string(long)> name;
        long deleteEvery;  // 0: none
    } cases[] = {
        {"no rows", 0, [](long) { return std::string("x"); }, 0},
        {"one row", 1, [](long) { return std::string("only"); }, 0},
        {"one key many times", 300, [](long) { return std::string("same"); }, 0},
        {"many blocks", 6000, [](long i) { return "n" + std::to_string((i * 7919) % 6007); }, 0},
        {"duplicates over many blocks", 4000, [](long i) { return "Dup" + std::to_string(i % 37); }, 0},
        {"rows marked deleted", 900, [](long i) { return "r" + std::to_string((i * 31) % 901); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Engine e;
        code4safety(e.cb, 0);
        DATA4* d = d4create(e.cb, dir.file("t.dbf").c_str(), fields, tags);
        ASSERT_NE(d, nullptr) << e.takeError();
        std::vector<std::string> names;
        std::vector<long> keys;
        ASSERT_EQ(d4lockAll(d), 0);  // one batch: every key still goes in by insert
        for (long i = 0; i < c.rows; ++i) {
            ASSERT_EQ(d4appendBlank(d), 0);
            const std::string n = c.name(i);
            const long k = 1 + (i * 7) % 100003;  // a blank row reads 0: kept free
            f4assign(d4field(d, "NAME"), n.c_str());
            f4assignLong(d4field(d, "KEYNO"), k);
            const std::string due = "2024" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15";
            f4assign(d4field(d, "DUE"), i % 5 == 0 ? "        " : due.c_str());
            f4assignChar(d4field(d, "ACTIVE"), i % 3 ? 'T' : 'F');
            if (c.deleteEvery && i % c.deleteEvery == 0) d4delete(d);
            names.push_back(n);
            keys.push_back(k);
        }
        ASSERT_EQ(d4unlock(d), 0);
        names.push_back("zz-after-every-name");
        keys.push_back(-7);
        const Answers byInserts = answersOf(d, names, keys);
        ASSERT_EQ(d4reindex(d), 0) << e.takeError();
        EXPECT_TRUE(answersOf(d, names, keys) == byInserts);
        ASSERT_EQ(d4close(d), 0);
        // The rebuilt file as the next open reads it.
        d = d4open(e.cb, dir.file("t.dbf").c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(answersOf(d, names, keys) == byInserts);
        d4close(d);
    }
}

namespace {

// A table of numbers in a numeric tag: the values below, then filler rows 1001.. enough
// for a run of seeks under the lock to read the rows through their mapping.
const char* const kNumbers[] = {"1",       "12",   "123.45",       "0.05",   "-7",     "-0.5",
                                "1000000", "2.01", "99999999.999", "-0.001", "10.100", "0"};
constexpr long kFiller = 300;

DATA4* makeNumbers(Engine& e, const TempDir& dir) {
    const FIELD4INFO fields[] = {{"AMOUNT", 'N', 12, 3}, {"OTHER", 'N', 6, 0}, {nullptr, 0, 0, 0}};
    const TAG4INFO tags[] = {{"AMOUNT", "AMOUNT", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    code4safety(e.cb, 0);
    DATA4* d = d4create(e.cb, dir.file("numbers.dbf").c_str(), fields, tags);
    if (!d || d4lockAll(d) != 0) return nullptr;
    for (const char* n : kNumbers) {
        d4appendBlank(d);
        f4assignDouble(d4field(d, "AMOUNT"), std::strtod(n, nullptr));
    }
    for (long i = 1; i <= kFiller; ++i) {
        d4appendBlank(d);
        f4assignLong(d4field(d, "AMOUNT"), 1000 + i);
        f4assignLong(d4field(d, "OTHER"), i);
    }
    d4unlock(d);
    d4tagSelect(d, d4tag(d, "AMOUNT"));
    return d;
}

// Seeks filler rows all over the table (but `skip`), as a run of seeks under the lock does.
// None lands on the row after the one read before, which would read this small table ahead
// whole and serve every later seek from that copy, not from the rows' mapping.
void seekFiller(DATA4* d, long skip = 0) {
    for (long i = 0; i < 2 * kFiller / 3; ++i) {
        const long k = 1001 + (i * 131 + 17) % kFiller;
        if (k == skip) continue;
        ASSERT_EQ(d4seekDouble(d, static_cast<double>(k)), 0);
        ASSERT_EQ(f4long(d4field(d, "AMOUNT")), k);
    }
}

}  // namespace

// Under the lock, with the index in step, a seek's key field reads as its row holds it: the
// same double as parsing the stored text, for whole numbers, decimals, negatives and zero;
// a value assigned after the seek, or written and sought again, reads as assigned.
TEST(LockedSeeks, KeyFieldReadsAsTheRowHoldsIt) {
    TempDir dir;
    Engine e;
    DATA4* d = makeNumbers(e, dir);
    ASSERT_NE(d, nullptr) << e.takeError();
    FIELD4* amount = d4field(d, "AMOUNT");
    std::vector<double> asStored;
    for (const char* n : kNumbers) {
        ASSERT_EQ(d4seek(d, n), 0) << n;
        asStored.push_back(f4double(amount));  // unlocked: read from the row
        EXPECT_EQ(asStored.back(), std::strtod(n, nullptr)) << n;
    }
    ASSERT_EQ(d4lockAll(d), 0);
    seekFiller(d);
    for (std::size_t i = 0; i < std::size(kNumbers); ++i) {
        ASSERT_EQ(d4seek(d, kNumbers[i]), 0) << kNumbers[i];
        EXPECT_EQ(f4double(amount), asStored[i]) << kNumbers[i];
        EXPECT_EQ(std::signbit(f4double(amount)), std::signbit(asStored[i])) << kNumbers[i];
        EXPECT_EQ(f4long(amount), static_cast<long>(asStored[i])) << kNumbers[i];
    }
    // A value assigned to the row found is the one read back, and once written it is found.
    ASSERT_EQ(d4seek(d, "123.45"), 0);
    ASSERT_EQ(f4assignDouble(amount, 543.21), 0);
    EXPECT_EQ(f4double(amount), 543.21);
    ASSERT_EQ(d4seekDouble(d, 1005), 0);  // writes the changed row first
    EXPECT_EQ(f4long(amount), 1005);
    seekFiller(d);
    EXPECT_EQ(d4seek(d, "123.45"), r4after);
    ASSERT_EQ(d4seek(d, "543.21"), 0);
    EXPECT_EQ(f4double(amount), 543.21);
    EXPECT_EQ(d4unlock(d), 0);
    d4close(d);
}

// A key changed by another program before the lock was taken (the row edited, the index
// left alone) is still noticed by a run of seeks under the lock: the table's stamp differs
// from the one its index recorded, so each seek checks the row it lands on.
TEST(LockedSeeks, AnOutsideKeyChangeBeforeTheLockIsNoticed) {
    TempDir dir;
    Engine e;
    DATA4* d = makeNumbers(e, dir);
    ASSERT_NE(d, nullptr) << e.takeError();
    // Filler row 1050 (record 12 + 50) now holds 8888, as another program writes it; its
    // time of last change moved on, as by any write a clock tick later.
    const std::string path = dir.file("numbers.dbf");
    const std::string bytes = readFile(path);
    const long at = le16(bytes, 8) + (static_cast<long>(std::size(kNumbers)) + 49) * le16(bytes, 10) + 1;
    ASSERT_EQ(bytes.substr(static_cast<std::size_t>(at), 12), "    1050.000");
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(at);
        f.write("    8888.000", 12);
    }
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    ASSERT_EQ(d4lockAll(d), 0);
    seekFiller(d, 1050);
    EXPECT_EQ(d4seekDouble(d, 1050), e4indexStale);
    d4unlock(d);
    d4close(d);
}

// A bulk load under the file lock stamps the table in its index once, when the batch ends
// (at the unlock, or at the close that ends it), not with every row: another program that
// opens the table afterwards, the writer's handle still open, finds the index in step and
// checks nothing whole, and neither do its seeks that miss.
TEST(IndexStamp, ALockedLoadEndsWithTheTableStampedInItsIndex) {
    TempDir dir;
    const std::string path = dir.file("quote.dbf");
    Engine e;
    code4safety(e.cb, 0);
    DATA4* d = d4create(e.cb, path.c_str(), kFields, kTags);
    ASSERT_NE(d, nullptr) << e.takeError();
    auto openedElsewhereChecksNothing = [&](const char* found) {
        const std::uint64_t checks = code4wholeIndexChecks();
        Engine other;
        DATA4* o = d4open(other.cb, path.c_str());
        if (!o) return ::testing::AssertionFailure() << "open: " << other.takeError();
        d4tagSelect(o, d4tag(o, "NameTag"));
        const bool hit = d4seek(o, found) == 0, miss = d4seek(o, "NOT THERE") != 0;
        d4close(o);
        if (!hit || !miss) return ::testing::AssertionFailure() << "seeks: " << hit << miss;
        if (code4wholeIndexChecks() != checks) return ::testing::AssertionFailure() << "the index was checked whole";
        return ::testing::AssertionSuccess();
    };
    // A first row written on its own commits its keys with the table's stamp.
    ASSERT_EQ(d4appendBlank(d), 0);
    f4assign(d4field(d, "NAME"), "first");
    f4assignLong(d4field(d, "KEYNO"), 100000);
    ASSERT_EQ(d4unlock(d), 0);
    EXPECT_TRUE(openedElsewhereChecksNothing("FIRST"));
    ASSERT_EQ(d4lockAll(d), 0);
    for (long i = 1; i <= 600; ++i) {
        ASSERT_EQ(d4appendBlank(d), 0);
        f4assign(d4field(d, "NAME"), ("n" + std::to_string(i * 7 % 601)).c_str());
        f4assignLong(d4field(d, "KEYNO"), i);
    }
    ASSERT_EQ(d4unlock(d), 0);
    EXPECT_TRUE(openedElsewhereChecksNothing("N35"));
    // A second batch of edits, ended by the close.
    ASSERT_EQ(d4lockAll(d), 0);
    for (long i = 2; i <= 600; i += 3) {
        ASSERT_EQ(d4go(d, i), 0);
        f4assign(d4field(d, "NAME"), ("e" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(d4close(d), 0);
    EXPECT_TRUE(openedElsewhereChecksNothing("E5"));
}
