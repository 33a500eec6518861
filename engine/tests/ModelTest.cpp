// Thousands of random operations on an indexed table, checked after each against a
// simple model: every tag's walk equals the model's rows sorted by key, and the file
// holds exactly header + records + end byte.
#include "engine/tests/EngineTestUtil.h"

#include <algorithm>
#include <random>

using namespace enginetest;

namespace {

// Both tables end with an all-null entry. The tags cover a case-folded key, a numeric key, a
// descending date, a unique key and a filtered key.
const FIELD4INFO kFields[] = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"DUE", 'D', 8, 0},
                              {"KEYNO", 'N', 6, 0}, {"ACTIVE", 'L', 1, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"CNAME", "UPPER(NAME)", nullptr, 0, 0},
                          {"NUM", "AMOUNT", nullptr, 0, 0},
                          {"DDUE", "DUE", nullptr, 0, r4descending},
                          {"UKEY", "KEYNO", nullptr, r4unique, 0},
                          {"FACT", "NAME", "ACTIVE .AND. .NOT. DELETED()", 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};

// Mirrors one record. The name is kept padded so it compares exactly like the field's text, eight
// blanks stand for an empty date, and the amount is held in cents.
struct Row {
    std::string name;  // padded to 10
    long cents = 0;
    std::string due = "        ";
    long key = 0;
    bool active = false;
    bool deleted = false;
};

// Also cuts strings longer than n.
std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Folds only ASCII letters, leaving other bytes such as the apostrophe as they are.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

class Model {
public:
    std::vector<Row> rows;  // record n is rows[n-1]

    // except is the row index to leave out, and size_t(-1) leaves out none. Deleted rows still
    // count, since the unique tag has no filter and keeps their keys until a pack.
    bool keyTaken(long key, std::size_t except) const {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (i != except && rows[i].key == key) return true;
        return false;
    }

    // Gives the expected walk of a tag as record numbers. FACT keeps only active, undeleted rows.
    // Equal keys fall back to ascending record number, even on the descending tag.
    std::vector<long> order(const std::string& tag) const {
        std::vector<long> recs;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            if (tag == "FACT" && !(r.active && !r.deleted)) continue;
            recs.push_back(static_cast<long>(i + 1));
        }
        auto less = [&](long a, long b) {
            const Row& x = rows[static_cast<std::size_t>(a - 1)];
            const Row& y = rows[static_cast<std::size_t>(b - 1)];
            if (tag == "CNAME" && upper(x.name) != upper(y.name)) return upper(x.name) < upper(y.name);
            if (tag == "FACT" && x.name != y.name) return x.name < y.name;
            if (tag == "NUM" && x.cents != y.cents) return x.cents < y.cents;
            // Descending: "20200101" comes before the blank date, so undated rows end the DDUE
            // walk.
            if (tag == "DDUE" && x.due != y.due) return x.due > y.due;
            if (tag == "UKEY" && x.key != y.key) return x.key < y.key;
            return a < b;
        };
        std::sort(recs.begin(), recs.end(), less);
        return recs;
    }
};

// Formats cents as the AMOUNT text: -1205 gives "-12.05", 7 gives "0.07", -5 gives "-0.05". labs
// keeps the remainder non-negative.
std::string centsText(long cents) {
    std::string s = std::to_string(std::labs(cents) / 100) + "." + (std::labs(cents) % 100 < 10 ? "0" : "") +
                    std::to_string(std::labs(cents) % 100);
    return cents < 0 ? "-" + s : s;
}

}  // namespace

TEST(Model, RandomOperationsKeepEveryTagAndTheHeaderRight) {
    TempDir dir;
    Engine e;
    code4safety(e.cb, 0);
    const std::string path = dir.file("model.dbf");
    DATA4* d = d4create(e.cb, path.c_str(), kFields, kTags);
    ASSERT_NE(d, nullptr) << e.takeError();
    Model m;
    // A fixed seed makes every run replay the same operations.
    std::mt19937 rng(20240301);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* names[] = {"smith", "Smith", "jones", "ALPHA", "alpha", "zed", "", "mcdonald", "O'Neil", "b"};
    // One date in six is blank. Days stop at 28, so every generated date is valid in every month.
    auto randomDate = [&]() -> std::string {
        if (pick(0, 5) == 0) return "        ";
        char b[9];
        std::snprintf(b, sizeof b, "%04d%02d%02d", pick(1950, 2030), pick(1, 12), pick(1, 28));
        return b;
    };

    // Writes `r` into the current record; true when the engine accepted the write.
    auto writeRow = [&](const Row& r) {
        f4assign(d4field(d, "NAME"), r.name.c_str());
        f4assign(d4field(d, "AMOUNT"), centsText(r.cents).c_str());
        f4assign(d4field(d, "DUE"), r.due.c_str());
        f4assignLong(d4field(d, "KEYNO"), r.key);
        f4assignChar(d4field(d, "ACTIVE"), r.active ? 'T' : 'F');
        // A refused write must come back as a unique-key violation. The engine's stored error is
        // taken so the end-of-op check stays clean, and d4changed(d, 0) drops the pending change
        // so the model's old row remains what the tags hold.
        int rc = d4unlock(d);
        if (rc != 0) {
            EXPECT_EQ(rc, e4unique);
            EXPECT_EQ(e.takeError(), e4unique);
            d4changed(d, 0);
        }
        return rc == 0;
    };
    auto randomRow = [&]() {
        Row r;
        r.name = pad(names[pick(0, 9)], 10);
        r.cents = pick(-99999, 999999);
        r.due = randomDate();
        // Keys are drawn from only 400 values, so duplicates and refused writes become common as
        // rows pile up.
        r.key = pick(1, 400);
        r.active = pick(0, 1) == 1;
        return r;
    };

    // The mix per op is 50% append (always when the model is empty), 20% update, 15% delete or
    // recall, 3% pack, 2% reindex, 2% reopen and 8% seek.
    const int kOps = 3000;
    for (int op = 0; op < kOps; ++op) {
        const int kind = pick(0, 99);
        std::string what;
        if (kind < 50 || m.rows.empty()) {
            what = "append";
            // A blank record carries key 0. If any row, deleted or not, already holds 0, the
            // append itself is refused and the model is left unchanged.
            const bool blankTaken = m.keyTaken(0, static_cast<std::size_t>(-1));
            int rc = d4appendBlank(d);
            if (blankTaken) {
                ASSERT_EQ(rc, e4unique) << op;
                e.takeError();
            } else {
                ASSERT_EQ(rc, 0) << op;
                Row blank;
                blank.name = pad("", 10);
                // The blank row goes into the model before the write, so the duplicate check can
                // leave the new row out by its index.
                m.rows.push_back(blank);
                Row r = randomRow();
                const bool dup = m.keyTaken(r.key, m.rows.size() - 1);
                ASSERT_EQ(writeRow(r), !dup) << op;
                if (dup) {
                    // Give the row a free key, so that blank keys do not pile up.
                    ASSERT_EQ(d4go(d, static_cast<long>(m.rows.size())), 0);
                    // 1000 + op lies above the random range 1 to 400 and differs on every op, so
                    // this write cannot collide.
                    r.key = 1000 + op;
                    ASSERT_TRUE(writeRow(r)) << op;
                }
                m.rows.back() = r;
            }
        } else if (kind < 70) {
            what = "update";
            const long rec = pick(1, static_cast<int>(m.rows.size()));
            ASSERT_EQ(d4go(d, rec), 0);
            Row r = m.rows[static_cast<std::size_t>(rec - 1)];
            Row n = randomRow();
            switch (pick(0, 4)) {
                case 0:
                    r.name = n.name;
                    break;
                case 1:
                    r.cents = n.cents;
                    break;
                case 2:
                    r.due = n.due;
                    break;
                case 3:
                    r.key = n.key;
                    break;
                default:
                    r.active = n.active;
                    break;
            }
            // Only the changed row is left out, so drawing the row's own key again is not a
            // duplicate.
            const bool dup = m.keyTaken(r.key, static_cast<std::size_t>(rec - 1));
            ASSERT_EQ(writeRow(r), !dup) << op;
            // A refused update leaves the model as it was, matching the discarded change.
            if (!dup) m.rows[static_cast<std::size_t>(rec - 1)] = r;
        } else if (kind < 85) {
            what = "delete/recall";
            const long rec = pick(1, static_cast<int>(m.rows.size()));
            ASSERT_EQ(d4go(d, rec), 0);
            Row& r = m.rows[static_cast<std::size_t>(rec - 1)];
            if (r.deleted) {
                d4recall(d);
            } else {
                d4delete(d);
            }
            ASSERT_EQ(d4flush(d), 0);
            r.deleted = !r.deleted;
        } else if (kind < 88) {
            what = "pack";
            ASSERT_EQ(d4pack(d), 0);
            // Erasing keeps record n at rows[n-1], matching the renumbering a pack does.
            m.rows.erase(std::remove_if(m.rows.begin(), m.rows.end(), [](const Row& r) { return r.deleted; }),
                         m.rows.end());
        } else if (kind < 90) {
            what = "reindex";
            ASSERT_EQ(d4reindex(d), 0);
        } else if (kind < 92) {
            what = "reopen";
            ASSERT_EQ(d4close(d), 0);
            // d points to a new handle from here on. The tags must come back from the index file
            // that sits beside the table.
            d = d4open(e.cb, path.c_str());
            ASSERT_NE(d, nullptr);
        } else {
            what = "seek";
            // The row may be deleted, since the UKEY and CNAME tags have no filter. CNAME is
            // checked by name only, because several rows can share a case-folded name.
            const Row& r = m.rows[static_cast<std::size_t>(pick(1, static_cast<int>(m.rows.size())) - 1)];
            d4tagSelect(d, d4tag(d, "UKEY"));
            ASSERT_EQ(d4seek(d, std::to_string(r.key).c_str()), 0) << op;
            EXPECT_EQ(f4long(d4field(d, "KEYNO")), r.key);
            d4tagSelect(d, d4tag(d, "CNAME"));
            ASSERT_EQ(d4seek(d, upper(r.name).c_str()), 0) << op;
            EXPECT_EQ(upper(fieldText(d, "NAME")), upper(r.name));
        }
        // Added after the op so the checks below report the op number and its kind.
        SCOPED_TRACE("op " + std::to_string(op) + " " + what);
        // The record count still includes deleted rows, matching the model until a pack.
        ASSERT_EQ(d4recCount(d), static_cast<long>(m.rows.size()));
        ASSERT_TRUE(headerConsistent(path));
        for (const char* tag : {"CNAME", "NUM", "DDUE", "UKEY", "FACT"}) {
            d4tagSelect(d, d4tag(d, tag));
            std::vector<long> got;
            // The size bound stops a walk that loops: it collects at most one entry more than the
            // model has rows, and then fails the comparison instead of hanging.
            for (int rc = d4top(d); rc == 0 && got.size() <= m.rows.size(); rc = d4skip(d, 1))
                got.push_back(d4recNo(d));
            ASSERT_EQ(got, m.order(tag)) << tag;
        }
        d4tagSelect(d, nullptr);
        // Any error the engine recorded during this op and not taken above fails the test.
        ASSERT_EQ(e.takeError(), 0);
    }
    EXPECT_GT(m.rows.size(), 50u);

    // An independent reader walks the same tags in the same order.
    ASSERT_EQ(d4close(d), 0);
    // Prints each tag's name followed by its record numbers in index order.
    const char* script = R"PERL(
use strict;
use XBase::Index;
my ($mdx, @tags) = @ARGV;
for my $tag (@tags) {
    my $idx = XBase::Index->new($mdx, 'tag' => $tag) or die XBase::Index->errstr;
    $idx->prepare_select;
    print $tag;
    while (my ($key, $val) = $idx->fetch) { print " ", $val; }
    print "\n";
}
)PERL";
    const std::string scriptPath = dir.file("walk.pl");
    writeFile(scriptPath, script);
    // The index is read from model.mdx, the file that sits beside model.dbf.
    std::string args = scriptPath + " " + dir.file("model.mdx") + " CNAME NUM DDUE UKEY FACT";
    FILE* p = ::popen(("perl " + args + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
    std::string expect;
    for (const char* tag : {"CNAME", "NUM", "DDUE", "UKEY", "FACT"}) {
        expect += tag;
        for (long r : m.order(tag)) expect += " " + std::to_string(r);
        expect += "\n";
    }
    // The output is compared as whole text, so a Perl error message or an extra line also fails.
    EXPECT_EQ(text, expect);
}
