#include "engine/Mdx.h"
#include "engine/Locks.h"
#include "engine/MdxFormat.h"
#include "engine/tests/EngineTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace engine;
namespace fs = std::filesystem;

namespace {

using enginetest::readFile;
using enginetest::TempDir;
using enginetest::writeFile;

// A small in-memory table: records by number (from 1), some of them gone from the index.
struct Table {
    RecordLayout layout;
    std::vector<std::string> recs;
    std::vector<bool> gone;

    Table() {
        layout.addField("NAME", 'C', 8);
        layout.addField("AMOUNT", 'N', 7, 2);
        layout.addField("DOB", 'D', 8);
        layout.addField("FLAG", 'L', 1);
    }

    RecordSource source() const {
        return [this](const RecordVisitor& visit) {
            for (std::size_t i = 0; i < recs.size(); ++i) {
                if (gone[i]) continue;
                int rc = visit(static_cast<std::uint32_t>(i + 1), recs[i].data());
                if (rc) return rc;
            }
            return 0;
        };
    }
};

std::string makeRecord(std::mt19937& rng, bool deleted = false) {
    static const char* names[] = {"ADAMS", "BAKER", "clark", "DAVIS", "EVANS", "A", "", "ZED", "BAKERY", "Baker"};
    std::uniform_int_distribution<int> pick(0, 9), amt(-99999, 99999), day(0, 3000), coin(0, 3);
    std::string name = names[pick(rng)];
    name.resize(8, ' ');
    char amount[16];
    int a = amt(rng) / (coin(rng) + 1);
    if (coin(rng) == 0) a = 0;
    std::snprintf(amount, sizeof amount, "%7.2f", a / 100.0);
    std::string dob = coin(rng) == 0 ? std::string(8, ' ') : keys::dtosFromJulian(2440000 + day(rng));
    std::string flag = coin(rng) < 2 ? "T" : "F";
    return std::string(deleted ? "*" : " ") + name + amount + dob + flag;
}

const std::vector<TagDesc> kTags = {
    {"NAME", "NAME", "", false, false},
    {"INITIAL", "LEFT(NAME,1)", "", false, false},  // few distinct keys: long runs of duplicates
    {"AMOUNT", "AMOUNT", "", false, true},          // numeric, descending
    {"DOB", "DOB", "FLAG", false, false},           // date, filtered
    {"UNAME", "UPPER(NAME)", "", true, false},      // unique
    {"LIVE", "STR(AMOUNT,7,2)+NAME", ".NOT. DELETED()", false, false},
};

// What a tag should hold: entries ordered by the key's meaning, then record number.
struct ModelTag {
    TagDesc desc;
    std::unique_ptr<Expr> key, filter;
    std::map<std::string, std::uint32_t> owner;  // unique tags: key -> record that holds it
};

struct Model {
    const Table& table;
    std::vector<ModelTag> tags;

    explicit Model(const Table& t) : table(t) {
        for (const auto& d : kTags) {
            ModelTag m;
            m.desc = d;
            m.key = Expr::parse(t.layout, d.keyExpr);
            if (!d.filterExpr.empty()) m.filter = Expr::parse(t.layout, d.filterExpr);
            tags.push_back(std::move(m));
        }
    }

    bool in(const ModelTag& m, const std::string& rec) const { return !m.filter || m.filter->isTrue(rec.data(), {}); }
    std::string key(const ModelTag& m, const std::string& rec) const {
        std::string k;
        m.key->makeKey(rec.data(), {}, &k);
        return k;
    }

    // Insert/remove mirrors of the index's unique rule: the first record to bring a key
    // holds it until it drops it.
    void add(std::uint32_t recno, const std::string& rec) {
        for (auto& m : tags)
            if (m.desc.unique && in(m, rec)) m.owner.emplace(key(m, rec), recno);
    }
    void remove(std::uint32_t recno, const std::string& rec) {
        for (auto& m : tags) {
            if (!m.desc.unique || !in(m, rec)) continue;
            auto it = m.owner.find(key(m, rec));
            if (it != m.owner.end() && it->second == recno) m.owner.erase(it);
        }
    }
    void rebuildOwners() {
        for (auto& m : tags) m.owner.clear();
        for (std::size_t i = 0; i < table.recs.size(); ++i)
            if (!table.gone[i]) add(static_cast<std::uint32_t>(i + 1), table.recs[i]);
    }

    // Sort value from the record's field text, not from the key bytes.
    struct Item {
        double num = 0;
        std::string text;
        std::uint32_t recno = 0;
        std::string key;
    };

    std::vector<std::pair<std::string, std::uint32_t>> expected(std::size_t ti) const {
        const ModelTag& m = tags[ti];
        std::vector<Item> items;
        for (std::size_t i = 0; i < table.recs.size(); ++i) {
            if (table.gone[i]) continue;
            const std::string& r = table.recs[i];
            if (!in(m, r)) continue;
            auto recno = static_cast<std::uint32_t>(i + 1);
            std::string k = key(m, r);
            if (m.desc.unique) {
                auto it = m.owner.find(k);
                if (it == m.owner.end() || it->second != recno) continue;
            }
            Item it;
            it.recno = recno;
            it.key = k;
            char type = m.key->keyType();
            if (type == 'N')
                it.num = std::stod(r.substr(9, 7));
            else if (type == 'D')
                it.num = keys::julianFromDtos(r.substr(16, 8));
            else
                it.text = k;
            items.push_back(std::move(it));
        }
        bool desc = m.desc.descending;
        std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
            int c = a.text < b.text ? -1 : a.text > b.text ? 1 : a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
            if (desc) c = -c;
            if (c != 0) return c < 0;
            return a.recno < b.recno;
        });
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (auto& i : items) out.emplace_back(i.key, i.recno);
        return out;
    }
};

std::vector<std::pair<std::string, std::uint32_t>> walk(Mdx& mdx, int tag) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    MdxCursor c(mdx, tag);
    int rc = c.first();
    while (rc == kMdxOk) {
        out.emplace_back(c.key(), c.recno());
        rc = c.next();
    }
    EXPECT_EQ(rc, kMdxEof);
    return out;
}

std::vector<std::pair<std::string, std::uint32_t>> walkBack(Mdx& mdx, int tag) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    MdxCursor c(mdx, tag);
    int rc = c.last();
    while (rc == kMdxOk) {
        out.emplace_back(c.key(), c.recno());
        rc = c.prev();
    }
    EXPECT_TRUE(rc == kMdxBof || rc == kMdxEof);
    std::reverse(out.begin(), out.end());
    return out;
}

void expectMatchesModel(Mdx& mdx, const Model& model, bool backwards, const std::string& when) {
    ASSERT_EQ(mdx.validate(), 0) << when;
    for (std::size_t t = 0; t < kTags.size(); ++t) {
        auto want = model.expected(t);
        ASSERT_EQ(walk(mdx, static_cast<int>(t)), want) << "tag " << kTags[t].name << " " << when;
        if (backwards) {
            ASSERT_EQ(walkBack(mdx, static_cast<int>(t)), want) << "tag " << kTags[t].name << " " << when;
        }
    }
}

void runModel(unsigned seed, int initial, int steps) {
    TempDir dir;
    Table table;
    std::mt19937 rng(seed);
    for (int i = 0; i < initial; ++i) {
        table.recs.push_back(makeRecord(rng));
        table.gone.push_back(false);
    }
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(Mdx::create(dir.file("T.mdx"), "T", table.layout, kTags, table.source(), {}, &mdx), 0);
    Model model(table);
    model.rebuildOwners();
    expectMatchesModel(*mdx, model, true, "after create");

    std::uniform_int_distribution<int> op(0, 999);
    int batchLeft = 0;  // steps left in a run of changes made under one held write lock
    for (int step = 1; step <= steps; ++step) {
        if (batchLeft == 0 && step % 400 == 17) {
            ASSERT_EQ(mdx->beginWrite(), 0);
            batchLeft = 150;
        }
        if (batchLeft > 0 && --batchLeft == 0) {
            ASSERT_EQ(mdx->endWrite(), 0);
        }
        int o = op(rng);
        if (o < 450) {  // append
            std::string rec = makeRecord(rng);
            table.recs.push_back(rec);
            table.gone.push_back(false);
            auto recno = static_cast<std::uint32_t>(table.recs.size());
            int rc = mdx->addRecord(recno, rec.data());
            ASSERT_GE(rc, 0);
            model.add(recno, rec);
        } else if (o < 850) {  // rewrite a record, sometimes only its deletion flag
            std::size_t i = std::uniform_int_distribution<std::size_t>(0, table.recs.size() - 1)(rng);
            if (table.gone[i]) continue;
            std::string oldRec = table.recs[i];
            std::string newRec = o < 700 ? makeRecord(rng, o % 7 == 0) : oldRec;
            if (o >= 700) newRec[0] = newRec[0] == '*' ? ' ' : '*';
            auto recno = static_cast<std::uint32_t>(i + 1);
            ASSERT_GE(mdx->updateRecord(recno, oldRec.data(), newRec.data()), 0);
            model.remove(recno, oldRec);
            table.recs[i] = newRec;
            model.add(recno, newRec);
        } else if (o < 995) {  // drop a record's keys
            std::size_t i = std::uniform_int_distribution<std::size_t>(0, table.recs.size() - 1)(rng);
            if (table.gone[i]) continue;
            auto recno = static_cast<std::uint32_t>(i + 1);
            ASSERT_EQ(mdx->removeRecord(recno, table.recs[i].data()), 0);
            model.remove(recno, table.recs[i]);
            table.gone[i] = true;
        } else {
            ASSERT_EQ(mdx->reindex(table.source()), 0);
            model.rebuildOwners();
        }
        if (step % (std::getenv("MDX_EVERY") ? 1 : 500) == 0 || batchLeft == 1)
            expectMatchesModel(*mdx, model, step % 1500 == 0, "step " + std::to_string(step));
        if (::testing::Test::HasFatalFailure()) return;
    }
    if (batchLeft > 0) {
        ASSERT_EQ(mdx->endWrite(), 0);
    }
    expectMatchesModel(*mdx, model, true, "at the end");

    // A fresh handle on the same file sees the same trees.
    std::unique_ptr<Mdx> again;
    ASSERT_EQ(Mdx::open(dir.file("T.mdx"), table.layout, {}, &again), 0);
    expectMatchesModel(*again, model, false, "reopened");
    // Reindex gives the same walk (owners of unique keys become the lowest records).
    ASSERT_EQ(again->reindex(table.source()), 0);
    model.rebuildOwners();
    expectMatchesModel(*again, model, false, "after reindex");
    expectMatchesModel(*mdx, model, false, "first handle after the other's reindex");
}

// Random appends, rewrites (keys, filter results and deletion flags change), key
// removals and reindexes; after every few hundred steps each tag's walk, both ways, must
// equal the model's sorted entries and the tree must pass the structural check.
TEST(Mdx, RandomOperationsMatchModel) { runModel(20240301, 300, 6000); }

// The same on trees three levels deep, with runs of equal keys spanning many blocks.
TEST(Mdx, RandomOperationsOnDeepTreesMatchModel) { runModel(77, 20000, 2500); }

TEST(Mdx, SeekFindsFirstMatchOrNextGreater) {
    TempDir dir;
    Table table;
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        table.recs.push_back(makeRecord(rng));
        table.gone.push_back(false);
    }
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(Mdx::create(dir.file("S.mdx"), "S", table.layout, kTags, table.source(), {}, &mdx), 0);
    Model model(table);
    model.rebuildOwners();

    int nameTag = mdx->findTag("name");
    ASSERT_EQ(nameTag, 0);
    EXPECT_EQ(mdx->findTag("NoSuch"), kMdxErrTagNotFound);
    auto names = model.expected(0);
    const char* probes[] = {"BAKER", "BAK", "B", "Ba", "ZZZ", "", "A ", "clark   ", "C", "0"};
    for (const char* p : probes) {
        std::string key;
        std::uint32_t len;
        ASSERT_TRUE(keys::seekKey('C', 8, p, &key, &len));
        MdxCursor c(*mdx, nameTag);
        int rc = c.seek(key, len);
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const auto& e) { return e.first.compare(0, len, key, 0, len) >= 0; });
        if (it == names.end()) {
            EXPECT_EQ(rc, kMdxEof) << p;
            continue;
        }
        EXPECT_EQ(c.recno(), it->second) << p;
        EXPECT_EQ(rc, it->first.compare(0, len, key, 0, len) == 0 ? kMdxFound : kMdxAfter) << p;
        // Seek-next: the following entries with the same prefix, in record order.
        if (rc == kMdxFound) {
            auto jt = it;
            while (c.next() == kMdxOk && c.key().compare(0, len, key, 0, len) == 0) {
                ++jt;
                EXPECT_EQ(c.recno(), jt->second);
            }
        }
    }

    // Numeric (descending) tag: padded and plain texts find the same number.
    int amountTag = mdx->findTag("AMOUNT");
    auto amounts = model.expected(static_cast<std::size_t>(amountTag));
    std::string target = amounts[amounts.size() / 2].first;
    double value = keys::decodeNumber(target);
    char plain[32], padded[32];
    std::snprintf(plain, sizeof plain, "%.2f", value);
    std::snprintf(padded, sizeof padded, "%12.2f", value);
    for (const char* text : {plain, padded}) {
        std::string key;
        std::uint32_t len;
        ASSERT_TRUE(keys::seekKey('N', 12, text, &key, &len));
        MdxCursor c(*mdx, amountTag);
        ASSERT_EQ(c.seek(key, len), kMdxFound) << text;
        EXPECT_DOUBLE_EQ(keys::decodeNumber(c.key()), value);
    }
    // A number between two keys stands on the next one in the tag's (descending) order.
    {
        std::string key;
        std::uint32_t len;
        ASSERT_TRUE(keys::seekKey('N', 12, "1000000", &key, &len));
        MdxCursor c(*mdx, amountTag);
        EXPECT_EQ(c.seek(key, len), kMdxAfter);
        EXPECT_EQ(c.recno(), amounts.front().second);
    }

    // Date tag sought by CCYYMMDD.
    int dobTag = mdx->findTag("dob");
    auto dobs = model.expected(static_cast<std::size_t>(dobTag));
    std::string some = dobs[dobs.size() / 3].first;
    std::string dtos = keys::dtosFromJulian(keys::decodeDate(some));
    std::string key;
    std::uint32_t len;
    ASSERT_TRUE(keys::seekKey('D', 8, dtos, &key, &len));
    MdxCursor c(*mdx, dobTag);
    ASSERT_EQ(c.seek(key, len), kMdxFound);
    EXPECT_EQ(keys::dtosFromJulian(keys::decodeDate(c.key())), dtos);
}

TEST(Mdx, CursorFollowsChangesMadeBetweenMoves) {
    TempDir dir;
    Table table;
    RecordLayout& l = table.layout;
    auto rec = [](int n) {
        char name[16];
        std::snprintf(name, sizeof name, "K%05d  ", n);
        return std::string(" ") + name + "   1.00" + "20240101" + "T";
    };
    for (int i = 0; i < 1000; ++i) {
        table.recs.push_back(rec(i * 2));
        table.gone.push_back(false);
    }
    std::vector<TagDesc> tags = {{"NAME", "NAME", "", false, false}};
    std::unique_ptr<Mdx> a, b;
    ASSERT_EQ(Mdx::create(dir.file("C.mdx"), "C", l, tags, table.source(), {}, &a), 0);
    ASSERT_EQ(Mdx::open(dir.file("C.mdx"), l, {}, &b), 0);
    MdxCursor c(*a, 0);
    ASSERT_EQ(c.first(), kMdxOk);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(c.next(), kMdxOk);
    EXPECT_EQ(c.key().substr(0, 6), "K01000");
    // Another handle inserts right after the cursor and removes the entry two ahead.
    std::string ins = rec(1001);
    ASSERT_EQ(b->addRecord(5000, ins.data()), 0);
    ASSERT_EQ(b->removeRecord(503, table.recs[502].data()), 0);
    ASSERT_EQ(c.next(), kMdxOk);
    EXPECT_EQ(c.recno(), 5000u);
    ASSERT_EQ(c.next(), kMdxOk);
    EXPECT_EQ(c.key().substr(0, 6), "K01002");
    ASSERT_EQ(c.next(), kMdxOk);
    EXPECT_EQ(c.key().substr(0, 6), "K01006");
    // The current entry itself removed: prev goes to the one before it.
    ASSERT_EQ(b->removeRecord(504, table.recs[503].data()), 0);
    ASSERT_EQ(c.prev(), kMdxOk);
    EXPECT_EQ(c.key().substr(0, 6), "K01002");
    // Off the ends.
    ASSERT_EQ(c.last(), kMdxOk);
    EXPECT_EQ(c.next(), kMdxEof);
    EXPECT_TRUE(c.eof());
    ASSERT_EQ(c.first(), kMdxOk);
    EXPECT_EQ(c.prev(), kMdxBof);
    EXPECT_TRUE(c.bof());
}

TEST(Mdx, EmptyTagsAndUniqueReporting) {
    TempDir dir;
    Table table;
    std::vector<TagDesc> tags = {{"U", "NAME", "", true, false}};
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(Mdx::create(dir.file("E.mdx"), "E", table.layout, tags, nullptr, {}, &mdx), 0);
    MdxCursor c(*mdx, 0);
    EXPECT_EQ(c.first(), kMdxEof);
    EXPECT_EQ(c.last(), kMdxEof);
    EXPECT_EQ(c.seek("A"), kMdxEof);
    std::string r1 = " ONE        1.0020240101T", r2 = " ONE        2.0020240102F";
    EXPECT_EQ(mdx->wouldDuplicate(1, r1.data()), 0);
    EXPECT_EQ(mdx->addRecord(1, r1.data()), kMdxOk);
    int tag = -1;
    EXPECT_EQ(mdx->wouldDuplicate(2, r2.data(), &tag), 1);
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(mdx->wouldDuplicate(1, r2.data()), 0);  // the record that holds it
    EXPECT_EQ(mdx->addRecord(2, r2.data()), kMdxUniqueSkipped);
    EXPECT_EQ(mdx->entryCount(0), 1);
    // Removing every entry leaves an empty, valid tag.
    EXPECT_EQ(mdx->removeRecord(1, r1.data()), 0);
    EXPECT_EQ(mdx->entryCount(0), 0);
    EXPECT_EQ(mdx->validate(), 0);
}

TEST(Mdx, FiltersReadMemosThroughTheCurrentReader) {
    TempDir dir;
    RecordLayout l;
    l.addField("NAME", 'C', 4);
    l.addField("NOTES", 'M', 10);
    std::vector<TagDesc> tags = {{"NAME", "NAME", "", false, false},
                                 {"URGENT", "NAME", "'urgent'$NOTES", false, false}};
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(Mdx::create(dir.file("M.mdx"), "M", l, tags, nullptr, {}, &mdx), 0);
    std::map<std::string, std::string> memos = {{"         1", "urgent: call back"}, {"         2", "routine"}};
    mdx->setMemoReader([&](const FieldDesc& f, const char* rec, std::string* text) {
        *text = memos[std::string(rec + f.offset, f.length)];
        return true;
    });
    std::string a = " AAAA         1", b = " BBBB         2";
    ASSERT_EQ(mdx->addRecord(1, a.data()), 0);
    ASSERT_EQ(mdx->addRecord(2, b.data()), 0);
    EXPECT_EQ(mdx->entryCount(0), 2);
    EXPECT_EQ(mdx->entryCount(1), 1);
    // A filter that cannot be evaluated changes no tag at all.
    mdx->setMemoReader([](const FieldDesc&, const char*, std::string*) { return false; });
    EXPECT_EQ(mdx->addRecord(3, a.data()), kMdxErrKey);
    EXPECT_EQ(mdx->entryCount(0), 2);
    // Nor a reindex, though it fails only at the second tag, after the first is written:
    // the old index comes back from the journal.
    const std::string before = readFile(dir.file("M.mdx"));
    const std::string c = " CCCC         2";  // a row the index lacks: the first tag changes
    RecordSource rows = [&](const RecordVisitor& visit) {
        int rc = visit(1, a.data());
        if (rc == 0) rc = visit(2, b.data());
        return rc ? rc : visit(3, c.data());
    };
    EXPECT_EQ(mdx->reindex(rows), kMdxErrKey);
    EXPECT_EQ(readFile(dir.file("M.mdx")), before);
    EXPECT_EQ(mdx->validate(), 0);
    EXPECT_EQ(mdx->entryCount(0), 2);
    EXPECT_EQ(mdx->entryCount(1), 1);
}

TEST(Mdx, RefusesBadTagDescriptions) {
    TempDir dir;
    Table table;
    std::unique_ptr<Mdx> mdx;
    struct Bad {
        std::vector<TagDesc> tags;
        int code;
    };
    std::vector<Bad> bad = {
        {{{"", "NAME", "", false, false}}, kMdxErrTagName},
        {{{"ELEVENCHARS", "NAME", "", false, false}}, kMdxErrTagName},
        {{{"A-B", "NAME", "", false, false}}, kMdxErrTagName},
        {{{"A", "NAME", "", false, false}, {"a", "DOB", "", false, false}}, kMdxErrTagExists},
        {{{"A", "NOSUCH", "", false, false}}, kMdxErrKey},
        {{{"A", "NAME", "AMOUNT", false, false}}, kMdxErrKey},
        {{{"A",
           "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+"
           "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME",
           "", false, false}},
         kMdxErrKey},
    };
    std::vector<TagDesc> many;
    for (int i = 0; i < 48; ++i) many.push_back({"T" + std::to_string(i), "NAME", "", false, false});
    bad.push_back({many, kMdxErrTooManyTags});
    for (const auto& b : bad) {
        EXPECT_EQ(Mdx::create(dir.file("B.mdx"), "B", table.layout, b.tags, nullptr, {}, &mdx), b.code);
        EXPECT_FALSE(fs::exists(dir.file("B.mdx")));
    }
}

TEST(Mdx, AddTagBuildsItFromTheRecords) {
    TempDir dir;
    Table table;
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        table.recs.push_back(makeRecord(rng));
        table.gone.push_back(false);
    }
    std::unique_ptr<Mdx> mdx;
    std::vector<TagDesc> first(kTags.begin(), kTags.begin() + 2);
    ASSERT_EQ(Mdx::create(dir.file("A.mdx"), "A", table.layout, first, table.source(), {}, &mdx), 0);
    EXPECT_EQ(mdx->addTag({"name", "DOB", "", false, false}, table.source()), kMdxErrTagExists);
    for (std::size_t i = 2; i < kTags.size(); ++i) ASSERT_EQ(mdx->addTag(kTags[i], table.source()), 0);
    ASSERT_EQ(mdx->tagCount(), static_cast<int>(kTags.size()));
    Model model(table);
    model.rebuildOwners();
    expectMatchesModel(*mdx, model, false, "after addTag");
    EXPECT_EQ(mdx->tagInfo(2).desc.descending, true);
    EXPECT_EQ(mdx->tagInfo(3).desc.filterExpr, "FLAG");
    EXPECT_EQ(mdx->tagInfo(4).desc.unique, true);
    EXPECT_EQ(mdx->tagInfo(5).keyLength, 15u);
}

TEST(Mdx, LockHeldElsewhereFailsAfterTheAttempts) {
    TempDir dir;
    Table table;
    std::vector<TagDesc> tags = {{"NAME", "NAME", "", false, false}};
    std::unique_ptr<Mdx> a, b, ro;
    MdxOptions quick;
    quick.lockAttempts = 2;
    ASSERT_EQ(Mdx::create(dir.file("L.mdx"), "L", table.layout, tags, nullptr, {}, &a), 0);
    ASSERT_EQ(Mdx::open(dir.file("L.mdx"), table.layout, quick, &b), 0);
    std::string r = " ONE        1.0020240101T";
    ASSERT_EQ(a->beginWrite(), 0);
    ASSERT_EQ(a->addRecord(1, r.data()), 0);
    EXPECT_EQ(b->addRecord(2, r.data()), kMdxErrLocked);
    // A reader meanwhile sees the last committed tree (still empty), never the one
    // being written; once the writer is done, the new entry.
    MdxCursor c(*b, 0);
    EXPECT_EQ(c.first(), kMdxEof);
    ASSERT_EQ(a->endWrite(), 0);
    ASSERT_EQ(c.first(), kMdxOk);
    EXPECT_EQ(c.recno(), 1u);

    MdxOptions readOnly;
    readOnly.readOnly = true;
    ASSERT_EQ(Mdx::open(dir.file("L.mdx"), table.layout, readOnly, &ro), 0);
    std::string before = readFile(dir.file("L.mdx"));
    EXPECT_EQ(ro->addRecord(3, r.data()), kMdxErrReadOnly);
    EXPECT_EQ(ro->removeRecord(1, r.data()), kMdxErrReadOnly);
    EXPECT_EQ(ro->reindex(table.source()), kMdxErrReadOnly);
    EXPECT_EQ(ro->beginWrite(), kMdxErrReadOnly);
    EXPECT_EQ(readFile(dir.file("L.mdx")), before);
}

// A writer may hold its batch for as long as its table lock (other tables' work, waits
// for their locks, a paused process); the index lock proper is held only to write the
// file. Readers whose caches a commit made stale read the last commit meanwhile, and a
// commit waits for a reader the system paused rather than failing the save.
TEST(Mdx, WritersHoldTheIndexLockOnlyToWriteTheFile) {
    TempDir dir;
    Table table;
    const std::string path = dir.file("W.mdx");
    std::unique_ptr<Mdx> a, b;
    MdxOptions quick;
    quick.lockAttempts = 2;
    ASSERT_EQ(Mdx::create(path, "W", table.layout, {{"NAME", "NAME", "", false, false}}, nullptr, quick, &a), 0);
    ASSERT_EQ(Mdx::open(path, table.layout, quick, &b), 0);
    const std::string one = " ONE        1.0020240101T", two = " TWO        2.0020240101T";

    // A commit moves the counter, so b must read its blocks from the file while a holds
    // its next batch.
    ASSERT_EQ(a->addRecord(1, one.data()), 0);
    ASSERT_EQ(a->beginWrite(), 0);
    ASSERT_EQ(a->addRecord(2, two.data()), 0);
    {
        MdxCursor c(*b, 0);
        ASSERT_EQ(c.first(), kMdxOk);
        EXPECT_EQ(c.recno(), 1u);
        EXPECT_EQ(c.next(), kMdxEof);
    }
    EXPECT_EQ(b->addRecord(3, one.data()), kMdxErrLocked);  // one writer at a time
    ASSERT_EQ(a->endWrite(), 0);
    EXPECT_EQ(b->entryCount(0), 2);

    // A reader (here a bare shared lock of the index byte) that keeps its lock for a while
    // is waited for, far beyond the writer's own two attempts.
    FileHandle reader(::open(path.c_str(), O_RDONLY));
    ASSERT_EQ(tryLock(reader.get(), kIndexByte, 1, false), LockResult::Ok);
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unlockRange(reader.get(), kIndexByte, 1);
    });
    const int rc = a->addRecord(3, one.data());
    letGo.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(b->entryCount(0), 3);

    // A program that wrote the index without these locks while a batch was held: the
    // batch is not committed over its change.
    ASSERT_EQ(a->beginWrite(), 0);
    ASSERT_EQ(a->addRecord(4, two.data()), 0);
    std::string file = readFile(path);
    file[48] = static_cast<char>(file[48] + 1);
    writeFile(path, file);
    EXPECT_EQ(a->endWrite(), kMdxErrLocked);
    EXPECT_EQ(readFile(path), file);
    EXPECT_EQ(b->entryCount(0), 3);
}

// A run of blocks read in one go is cached block by block where it lies, around blocks the
// cache already holds (those stay), wherever the run starts: on a chunk's first page, or on
// an odd page so that blocks straddle the chunks' edges.
TEST(Mdx, BlockCacheTakesRunsWhereverTheyStart) {
    using namespace engine::mdx;
    for (const std::uint32_t first : {kHeaderPages, kHeaderPages + 64 * 3 + 1, kHeaderPages + 61}) {
        BlockCache cache;
        std::unique_ptr<char[]> own(new char[kBlock]);
        const char* kept = own.get();
        cache.put(first + 4, std::move(own));
        std::vector<char> run(std::size_t{70} * kBlock);
        cache.putRun(first, run.data(), 70);
        EXPECT_EQ(cache.size(), 70u) << first;
        for (std::uint32_t b = 0; b < 70; ++b) {
            const std::uint32_t page = first + b * kBlockPages;
            EXPECT_EQ(cache.find(page), page == first + 4 ? kept : run.data() + std::size_t{b} * kBlock)
                << first << " " << page;
        }
        EXPECT_EQ(cache.find(first + 70 * kBlockPages), nullptr);
        EXPECT_EQ(cache.find(first + 1), nullptr);
    }
}

// Several reads under one hold keep the index's shared lock between them (a writer's
// commit cannot slip in between two of them) and let it go with the outermost end.
TEST(Mdx, ReadHoldKeepsTheLockAcrossReadsUntilItsOutermostEnd) {
    TempDir dir;
    Table table;
    const std::string path = dir.file("R.mdx");
    std::unique_ptr<Mdx> a;
    ASSERT_EQ(Mdx::create(path, "R", table.layout, {{"NAME", "NAME", "", false, false}}, nullptr, {}, &a), 0);
    ASSERT_EQ(a->addRecord(1, " ONE        1.0020240101T"), 0);
    FileHandle other(::open(path.c_str(), O_RDWR));
    const auto othersMayWrite = [&] {
        if (tryLock(other.get(), kIndexByte, 1, true) != LockResult::Ok) return false;
        unlockRange(other.get(), kIndexByte, 1);
        return true;
    };
    ASSERT_EQ(a->beginRead(), 0);
    ASSERT_EQ(a->beginRead(), 0);
    MdxCursor c(*a, 0);
    ASSERT_EQ(c.first(), kMdxOk);
    EXPECT_FALSE(othersMayWrite());
    EXPECT_EQ(a->tagCount(), 1);
    ASSERT_EQ(a->endRead(), 0);
    EXPECT_FALSE(othersMayWrite());
    ASSERT_EQ(a->endRead(), 0);
    EXPECT_TRUE(othersMayWrite());
}

// An end of a write that no begin opened would let go of a lock some caller further out
// still counts on. A debug build stops right there, naming the broken rule.
TEST(MdxDeathTest, UnbalancedEndWriteStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "debug checks are compiled out of this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    Table table;
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(
        Mdx::create(dir.file("U.mdx"), "U", table.layout, {{"NAME", "NAME", "", false, false}}, nullptr, {}, &mdx), 0);
    ASSERT_EQ(mdx->beginWrite(), 0);
    ASSERT_EQ(mdx->endWrite(), 0);
    EXPECT_DEATH(mdx->endWrite(), "invariant failed: self.lockDepth_ > 0");
#endif
}

// Another process splits, frees and rewrites blocks while this one walks and seeks: every
// walk must come out in order with no error (a half-written tree would show as
// kMdxErrCorrupt or as entries out of order), and at the end both agree on the contents.
class MdxTwoProcesses : public ::testing::TestWithParam<bool> {};

TEST_P(MdxTwoProcesses, ReadersNeverSeeAHalfWrittenTree) {
    TempDir dir;
    Table table;
    std::vector<TagDesc> tags = {{"NAME", "NAME", "", false, false}, {"AMOUNT", "AMOUNT", "", false, true}};
    const std::string path = dir.file("P.mdx");
    const std::string countFile = dir.file("count");
    std::unique_ptr<Mdx> reader;
    MdxOptions readerOptions;
    readerOptions.lockFreeReads = GetParam();
    ASSERT_EQ(Mdx::create(path, "P", table.layout, tags, nullptr, readerOptions, &reader), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::unique_ptr<Mdx> w;
        if (Mdx::open(path, table.layout, {}, &w) != 0) ::_exit(2);
        std::mt19937 rng(42);
        // A reader that keeps taking the shared lock can make a write miss all of its
        // attempts; the writer then simply tries again, as a user would.
        auto retry = [](auto op) {
            int rc;
            for (int i = 0; (rc = op()) == kMdxErrLocked && i < 200; ++i) {}
            return rc;
        };
        std::map<std::uint32_t, std::string> live;
        std::uint32_t next = 1;
        for (int round = 0; round < 1500; ++round) {
            bool batch = round % 3 == 0;
            if (batch && retry([&] { return w->beginWrite(); }) != 0) ::_exit(3);
            int n = 1 + static_cast<int>(rng() % 40);
            for (int i = 0; i < n; ++i) {
                if (live.empty() || rng() % 3 != 0) {
                    std::string r = makeRecord(rng);
                    if (retry([&] { return w->addRecord(next, r.data()); }) < 0) ::_exit(4);
                    live[next++] = r;
                } else {
                    auto it = live.begin();
                    std::advance(it, static_cast<long>(rng() % live.size()));
                    if (retry([&] { return w->removeRecord(it->first, it->second.data()); }) != 0) ::_exit(5);
                    live.erase(it);
                }
            }
            if (batch && w->endWrite() != 0) ::_exit(6);
        }
        std::ofstream(countFile) << live.size();
        ::_exit(0);
    }
    int walks = 0, lockedOut = 0;
    int status = 0;
    std::mt19937 rng(7);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        for (int t = 0; t < 2; ++t) {
            MdxCursor c(*reader, t);
            int rc = c.first();
            while (rc == kMdxOk) rc = c.next();
            if (rc == kMdxErrLocked) {
                ++lockedOut;
                continue;
            }
            ASSERT_EQ(rc, kMdxEof) << "walk " << walks;
            std::string key = makeRecord(rng).substr(1, 8);
            rc = c.seek(key, 3);
            ASSERT_TRUE(rc == kMdxFound || rc == kMdxAfter || rc == kMdxEof || rc == kMdxErrLocked) << rc;
            ++walks;
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(walks, 0);
    long long expected = -1;
    std::ifstream(countFile) >> expected;
    EXPECT_EQ(reader->validate(), 0);
    EXPECT_EQ(reader->entryCount(0), expected);
    EXPECT_EQ(reader->entryCount(1), expected);
    RecordProperty("walks", walks);
    RecordProperty("lockedOut", lockedOut);
}

INSTANTIATE_TEST_SUITE_P(Reads, MdxTwoProcesses, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LockFree" : "Locked"; });

TEST(Mdx, BrokenFilesGiveCorruptNeverACrash) {
    TempDir dir;
    Table table;
    std::mt19937 rng(3);
    for (int i = 0; i < 400; ++i) {
        table.recs.push_back(makeRecord(rng));
        table.gone.push_back(false);
    }
    std::unique_ptr<Mdx> mdx;
    const std::string path = dir.file("G.mdx");
    ASSERT_EQ(Mdx::create(path, "G", table.layout, kTags, table.source(), {}, &mdx), 0);
    mdx.reset();
    const std::string good = readFile(path);
    auto put32 = [](std::string& s, std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[off + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    auto get32 = [](const std::string& s, std::size_t off) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[off + static_cast<std::size_t>(i)]))
                 << (8 * i);
        return v;
    };
    std::uint32_t tagHeader = get32(good, 544);
    std::uint32_t root = get32(good, tagHeader * 512);
    std::uint32_t lastHeader = get32(good, 544 + 32 * (kTags.size() - 1));
    std::uint32_t lastRoot = get32(good, lastHeader * 512);
    std::uint32_t lastItem = 4 + ((get32(good, lastHeader * 512 + 12) & 0xFFFF) + 3) / 4 * 4;

    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    std::vector<Damage> damages = {
        {"truncated header", [](std::string& s) { s.resize(1000); }},
        {"truncated tree", [](std::string& s) { s.resize(s.size() - 3000); }},
        {"block size", [](std::string& s) { s[20] = 9; }},
        {"tag count", [](std::string& s) { s[28] = 60; }},
        {"tag header page", [&](std::string& s) { put32(s, 544, 0x7FFFFFF0); }},
        {"key expression", [&](std::string& s) { std::memcpy(&s[tagHeader * 512 + 24], "NOSUCH\0", 7); }},
        {"key length", [&](std::string& s) { s[tagHeader * 512 + 12] = 99; }},
        {"root page", [&](std::string& s) { put32(s, tagHeader * 512, 1); }},
        {"entry count", [&](std::string& s) { put32(s, root * 512, 5000); }},
        {"child points to root",
         [&](std::string& s) {
             // Every child of the root points back at the root: a cycle.
             std::uint32_t n = get32(s, root * 512);
             for (std::uint32_t i = 0; i <= n; ++i) put32(s, root * 512 + 8 + i * 12, root);
         }},
        {"child out of range", [&](std::string& s) { put32(s, root * 512 + 8, 0x00FFFFFF); }},
        {"last tag's children out of range",
         [&](std::string& s) {
             // The other tags change first; the failure in the last must undo them.
             std::uint32_t n = get32(s, lastRoot * 512);
             for (std::uint32_t i = 0; i <= n; ++i) put32(s, lastRoot * 512 + 8 + i * lastItem, 0x00FFFFF0);
         }},
        {"leaf order",
         [&](std::string& s) {
             std::uint32_t leaf = get32(s, root * 512 + 8);
             std::swap_ranges(&s[leaf * 512 + 8], &s[leaf * 512 + 20], &s[leaf * 512 + 20]);
         }},
    };
    for (const auto& d : damages) {
        std::string bytes = good;
        d.apply(bytes);
        writeFile(path, bytes);
        std::unique_ptr<Mdx> m;
        int rc = Mdx::open(path, table.layout, {}, &m);
        if (rc == 0) {
            // Opened: every read either works or says corrupt, and validate notices.
            int worst = 0;
            for (int t = 0; t < m->tagCount(); ++t) {
                MdxCursor c(*m, t);
                int r = c.first();
                long guard = 0;
                while (r == kMdxOk && ++guard < 100000) r = c.next();
                if (r < 0) worst = r;
                std::string key(8, 'B');
                r = c.seek(key, 1);
                if (r < 0) worst = r;
            }
            int v = m->validate();
            EXPECT_EQ(v, kMdxErrCorrupt) << d.what;
            if (worst != 0) {
                EXPECT_EQ(worst, kMdxErrCorrupt) << d.what;
            }
            // A change that meets the damage writes nothing at all.
            std::string r0 = makeRecord(rng);
            int w = m->addRecord(9999, r0.data());
            EXPECT_TRUE(w >= 0 || w == kMdxErrCorrupt) << d.what << " " << w;
            if (w < 0) {
                EXPECT_EQ(readFile(path), bytes) << d.what << ": a failed change wrote";
            }
        } else {
            EXPECT_TRUE(rc == kMdxErrCorrupt || rc == kMdxErrKey) << d.what << " " << rc;
            EXPECT_EQ(readFile(path), bytes) << d.what << ": a failed open wrote";
        }
    }
    writeFile(path, "");
    std::unique_ptr<Mdx> m;
    EXPECT_EQ(Mdx::open(path, table.layout, {}, &m), kMdxErrCorrupt);
    EXPECT_EQ(Mdx::open(dir.file("missing.mdx"), table.layout, {}, &m), kMdxErrOpen);
}

}  // namespace

// A journal left by an earlier version (one FNV-1a chain over the body, mark "MDXJ") is
// still played back by the next open.
TEST(Mdx, JournalOfAnEarlierVersionIsPlayedBack) {
    TempDir dir;
    Table table;
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        table.recs.push_back(makeRecord(rng));
        table.gone.push_back(false);
    }
    const std::string path = dir.file("J.mdx");
    {
        std::unique_ptr<Mdx> mdx;
        ASSERT_EQ(Mdx::create(path, "J", table.layout, kTags, table.source(), {}, &mdx), 0);
    }
    const std::string good = readFile(path);
    // A writer died mid-reindex: the file is garbage past its header, the journal whole.
    std::string broken = good;
    std::fill(broken.begin() + 2048, broken.end(), '\x5A');
    writeFile(path, broken);
    auto le = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    auto fnv = [](const std::string& s, std::uint32_t h) {
        for (unsigned char c : s) h = (h ^ c) * 16777619u;
        return h;
    };
    const std::string body = le(0, 8) + le(good.size(), 4) + good;
    std::string head = "MDXJ" + le(1, 4) + le(body.size(), 4) + le(good.size(), 8) + std::string(4, '\0');
    head += le(fnv(body, fnv(head.substr(4, 20), 2166136261u)), 4) + std::string(4, '\0');
    writeFile(path + ".jnl", head + body);
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(Mdx::open(path, table.layout, {}, &mdx), 0);
    EXPECT_TRUE(mdx->rolledBack());
    EXPECT_EQ(mdx->validate(), 0);
    EXPECT_EQ(readFile(path), good);
}

namespace {

// Read system calls this process has made so far (pread included).
long readCalls() {
    std::ifstream io("/proc/self/io");
    std::string field;
    long value = 0;
    while (io >> field >> value)
        if (field == "syscr:") return value;
    return -1;
}

std::string keyRecord(const std::string& name) {
    std::string r = " " + name;
    r.resize(1 + 8, ' ');
    return r + "   1.00" + "20240101" + "T";
}

}  // namespace

// A handle that has just written keeps the blocks it wrote and read: seeks after its own
// commits read nothing from the file while the change counter stays, whether it wrote one
// commit per record or one batch. Once another process commits, the counter moves, the
// cache is dropped and the other process's change is seen.
TEST(Mdx, WriterSeeksFromItsCacheUntilAnotherProcessWrites) {
    if (readCalls() < 0) GTEST_SKIP() << "no /proc/self/io";
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "one batch" : "one commit per record");
        TempDir dir;
        Table table;
        const std::string path = dir.file("W.mdx");
        std::unique_ptr<Mdx> w;
        ASSERT_EQ(Mdx::create(path, "W", table.layout, {{"NAME", "NAME", "", false, false}}, nullptr, {}, &w), 0);
        const int rows = 3000;
        std::vector<std::string> names;
        if (batch) {
            ASSERT_EQ(w->beginWrite(), 0);
        }
        for (int i = 1; i <= rows; ++i) {
            names.push_back("K" + std::to_string(100000 + (i * 7919) % 99991));
            ASSERT_EQ(w->addRecord(static_cast<std::uint32_t>(i), keyRecord(names.back()).data()), 0);
        }
        if (batch) {
            ASSERT_EQ(w->endWrite(), 0);
        }
        MdxCursor c(*w, 0);
        auto seekAll = [&] {
            for (int i = 1; i <= rows; ++i) {
                ASSERT_EQ(c.seek(names[static_cast<std::size_t>(i - 1)]), kMdxFound);
                ASSERT_EQ(c.recno(), static_cast<std::uint32_t>(i));
            }
        };
        seekAll();
        long before = readCalls();
        const long ownReads = readCalls() - before;  // the reads of /proc/self/io itself
        before = readCalls();
        seekAll();
        EXPECT_EQ(readCalls() - before, ownReads) << "seeks read the file while nothing changed";

        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::unique_ptr<Mdx> other;
            if (Mdx::open(path, table.layout, {}, &other) != 0) ::_exit(2);
            if (other->addRecord(rows + 1, keyRecord("NEWKEY").data()) != 0) ::_exit(3);
            if (other->removeRecord(1, keyRecord(names[0]).data()) != 0) ::_exit(4);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const long atChange = readCalls();
        EXPECT_EQ(c.seek("NEWKEY"), kMdxFound);
        EXPECT_EQ(c.recno(), static_cast<std::uint32_t>(rows + 1));
        EXPECT_NE(c.seek(names[0]), kMdxFound) << "the other process removed this key";
        EXPECT_GT(readCalls() - atChange, ownReads) << "the moved counter must drop the cache";
        EXPECT_EQ(w->validate(), 0);
    }
}
