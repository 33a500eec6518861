// Our .mdx files walked by an independent reader: the Perl XBase module
// (libdbd-xbase-perl). Each tag must come back in exactly our key order, both as raw
// (key, record) pairs from the index and as rows fetched through the index from the
// table.
#include "engine/Mdx.h"
#include "engine/tests/EngineTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace engine;
namespace fs = std::filesystem;

namespace {

using enginetest::TempDir;

// The widths here must match the text record() builds: one flag byte, then 6 for ID, 10 for NAME,
// 9 with two decimals for AMOUNT, 8 for DOB and 1 for FLAG.
RecordLayout layout() {
    RecordLayout l;
    l.addField("ID", 'N', 6);
    l.addField("NAME", 'C', 10);
    l.addField("AMOUNT", 'N', 9, 2);
    l.addField("DOB", 'D', 8);
    l.addField("FLAG", 'L', 1);
    return l;
}

// A minimal dBASE IV table writer, enough for the reader to fetch rows by number.
void writeDbf(const std::string& path, const RecordLayout& l, const std::vector<std::string>& recs) {
    // Writes a 32-byte header, one 32-byte descriptor per field, a terminator byte, the records
    // exactly as given, and an end byte.
    std::string h(32, '\0');
    h[0] = 0x03;
    h[1] = 124;
    h[2] = 1;
    h[3] = 1;
    // Stores the low n bytes of v, least significant first: put(8, 0x0102, 2) writes 0x02 then
    // 0x01.
    auto put = [&](std::size_t off, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h[off + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put(4, static_cast<std::uint32_t>(recs.size()), 4);
    // Header length counts the fixed part, the descriptors and the terminator: with this layout's
    // five fields, 32 + 160 + 1 = 193.
    put(8, static_cast<std::uint32_t>(32 + 32 * l.fieldCount() + 1), 2);
    put(10, l.recordLength(), 2);
    h[28] = 1;  // production index
    for (const auto& f : l.fields()) {
        std::string d(32, '\0');
        std::copy(f.name.begin(), f.name.end(), d.begin());
        d[11] = f.type;
        // Length and decimals each get one byte, so only widths up to 255 come through unchanged.
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
        h += d;
    }
    h += '\x0D';
    // Each record string must already be recordLength bytes long and start with its deletion flag,
    // since nothing is padded or checked here.
    for (const auto& r : recs) h += r;
    h += '\x1A';
    std::ofstream(path, std::ios::binary).write(h.data(), static_cast<std::streamsize>(h.size()));
}

// Builds one row's text from rng, with mixed-case, repeated and empty names, one name in five
// given a digit suffix, amounts between -5000.00 and 5000.00, and one date in five left blank. Id
// 7 gives a flag byte, then "     7", then the name.
std::string record(std::mt19937& rng, int id) {
    static const char* names[] = {"Adams", "BAKER", "Clark", "davis", "", "Evans", "Zed", "Baker", "O'Neil", "Ng"};
    std::uniform_int_distribution<int> pick(0, 9), amt(-500000, 500000), day(0, 20000), coin(0, 4);
    char buf[64];
    std::string r = " ";
    std::snprintf(buf, sizeof buf, "%6d", id);
    r += buf;
    std::string name = names[pick(rng)];
    if (coin(rng) == 0) name += std::to_string(pick(rng));
    // Pads short names with blanks and cuts long ones to the field's ten characters, so the empty
    // name becomes ten blanks.
    name.resize(10, ' ');
    r += name;
    std::snprintf(buf, sizeof buf, "%9.2f", amt(rng) / 100.0);
    r += buf;
    r += coin(rng) == 0 ? std::string(8, ' ') : keys::dtosFromJulian(2430000 + day(rng));
    r += coin(rng) < 3 ? "T" : "F";
    return r;
}

// Returns everything the command writes to its output, or an empty string if it cannot be started.
// An empty result produces no lines, which the caller's line count catches.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Gives two lowercase hex digits per byte, high nybble first, the same text Perl's unpack "H*"
// gives: "A" becomes "41".
std::string hex(const std::string& s) {
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        r += b;
    }
    return r;
}

// Prints two lines per tag. RAW lists record:hexkey pairs in the index's order, and ROWS lists the
// IDs of the rows fetched through that tag. $id + 0 drops the ID's leading blanks.
const char* kWalkScript = R"PERL(
use strict;
use XBase;
use XBase::Index;
my ($dbf, $mdx, @tags) = @ARGV;
my $table = XBase->new($dbf) or die XBase->errstr;
for my $tag (@tags) {
    my $idx = XBase::Index->new($mdx, 'tag' => $tag) or die XBase::Index->errstr;
    $idx->prepare_select;
    print "RAW $tag";
    while (my ($key, $val) = $idx->fetch) { print " ", $val, ":", unpack("H*", $key); }
    print "\n";
    my $cur = $table->prepare_select_with_index([$mdx, $tag], "ID") or die $table->errstr;
    print "ROWS $tag";
    while (my ($id) = $cur->fetch) { print " ", $id + 0; }
    print "\n";
}
)PERL";

// Seeks through the reader's own descent of the branch blocks: each probe prints the
// table row the reader finds first (first key not below the probe).
const char* kSeekScript = R"PERL(
use strict;
use XBase;
my ($dbf, $mdx, $tag, @probes) = @ARGV;
my $table = XBase->new($dbf) or die XBase->errstr;
for my $p (@probes) {
    my $cur = $table->prepare_select_with_index([$mdx, $tag], "ID") or die $table->errstr;
    $cur->find_eq($p);
    my ($id) = $cur->fetch;
    print "SEEK ", (defined $id ? $id + 0 : "eof"), "\n";
}
)PERL";

class MdxXBase : public ::testing::Test {
protected:
    // Skips the whole fixture when perl cannot load both modules, so machines without them report
    // skipped rather than failed.
    void SetUp() override {
        if (std::system("perl -MXBase -MXBase::Index -e 1 2>/dev/null") != 0)
            GTEST_SKIP() << "the Perl XBase module (libdbd-xbase-perl) is not installed";
    }

    // Compares the reader's walk of every tag with ours.
    void checkAgainstPerl(Mdx& mdx, const std::string& dbf, const std::string& mdxPath,
                          const std::vector<std::string>& recs, const TempDir& dir) {
        std::string script = dir.file("walk.pl");
        std::ofstream(script) << kWalkScript;
        // Paths and tag names are joined with single spaces and no quoting, so none of them may
        // contain a space.
        std::string cmd = "perl " + script + " " + dbf + " " + mdxPath;
        for (int t = 0; t < mdx.tagCount(); ++t) cmd += " " + mdx.tagInfo(t).desc.name;
        // Stderr is merged into the output. If Perl dies, its message becomes a line whose second
        // word is no tag of ours, and the assertion below prints it.
        std::istringstream out(run(cmd + " 2>&1"));
        std::string line;
        int seen = 0;
        while (std::getline(out, line)) {
            std::istringstream ls(line);
            std::string kind, tag;
            ls >> kind >> tag;
            int t = mdx.findTag(tag);
            ASSERT_GE(t, 0) << line;
            std::vector<std::string> theirs, ours;
            for (std::string w; ls >> w;) theirs.push_back(w);
            MdxCursor c(mdx, t);
            // Walks our cursor over the same tag. RAW expects every entry, while ROWS leaves out
            // rows whose flag byte is '*', so the reader's fetch through the table is expected to
            // pass over deleted rows.
            for (int rc = c.first(); rc == kMdxOk; rc = c.next()) {
                if (kind == "RAW") {
                    ours.push_back(std::to_string(c.recno()) + ":" + hex(c.key()));
                } else if (recs[c.recno() - 1][0] != '*') {
                    // Takes the ID from characters 1 to 6 of the row text; stoi skips the leading
                    // blanks.
                    ours.push_back(std::to_string(std::stoi(recs[c.recno() - 1].substr(1, 6))));
                }
            }
            ASSERT_EQ(theirs, ours) << kind << " " << tag;
            ++seen;
        }
        // Each tag must yield exactly a RAW line and a ROWS line. A reader that stops early leaves
        // seen short.
        EXPECT_EQ(seen, 2 * mdx.tagCount()) << "reader output incomplete";
    }
};

// Covers plain fields, expressions, a filter on a field, a filter on deletion and a compound
// date-plus-name key.
const std::vector<TagDesc> kTags = {
    {"NAME", "NAME", "", false, false},     {"UNAME", "UPPER(NAME)", "", true, false},
    {"AMOUNT", "AMOUNT", "", false, false}, {"AMTDESC", "AMOUNT", "", false, true},
    {"DOB", "DOB", "FLAG", false, false},   {"MIXED", "DTOS(DOB)+UPPER(NAME)", ".NOT. DELETED()", false, true},
    {"ID", "ID", "", true, false},
};

TEST_F(MdxXBase, BulkBuiltTagsWalkInOurOrder) {
    TempDir dir;
    RecordLayout l = layout();
    std::mt19937 rng(99);
    std::vector<std::string> recs;
    for (int i = 1; i <= 3000; ++i) recs.push_back(record(rng, i));
    // Hands out rows with record numbers starting at 1. A non-zero return from the visitor stops
    // the walk and is passed back.
    RecordSource src = [&](const RecordVisitor& v) {
        for (std::size_t i = 0; i < recs.size(); ++i)
            if (int rc = v(static_cast<std::uint32_t>(i + 1), recs[i].data())) return rc;
        return 0;
    };
    std::unique_ptr<Mdx> mdx;
    ASSERT_EQ(Mdx::create(dir.file("people.mdx"), "people", l, kTags, src, {}, &mdx), 0);
    writeDbf(dir.file("people.dbf"), l, recs);
    checkAgainstPerl(*mdx, dir.file("people.dbf"), dir.file("people.mdx"), recs, dir);

    // The reader's seek lands where ours does.
    const std::vector<std::string> probes = {"Adams", "BAKER", "Bak", "C", "Evans3", "O'", "Zzz", "a", "Ng"};
    std::string script = dir.file("seek.pl");
    std::ofstream(script) << kSeekScript;
    std::string cmd = "perl " + script + " " + dir.file("people.dbf") + " " + dir.file("people.mdx") + " NAME";
    // Quotes each probe so the apostrophe in "O'" passes through the shell as part of the
    // argument.
    for (const auto& p : probes) cmd += " \"" + p + "\"";
    std::istringstream out(run(cmd + " 2>&1"));
    int tag = mdx->findTag("NAME");
    for (const auto& p : probes) {
        std::string line;
        ASSERT_TRUE(std::getline(out, line)) << p;
        MdxCursor c(*mdx, tag);
        // By byte order "Bak" sorts after every "BAKER" key and before "Baker", so both readers
        // must land on a Baker row.
        int rc = c.seek(p, static_cast<std::uint32_t>(p.size()));
        std::string ours = rc == kMdxEof ? "eof" : std::to_string(std::stoi(recs[c.recno() - 1].substr(1, 6)));
        EXPECT_EQ(line, "SEEK " + ours) << p;
    }
}

TEST_F(MdxXBase, TreesGrownByInsertsAndDeletesWalkInOurOrder) {
    TempDir dir;
    RecordLayout l = layout();
    std::mt19937 rng(1234);
    std::vector<std::string> recs;
    std::unique_ptr<Mdx> mdx;
    // Starts from an empty index, with no record source, so every entry below arrives through
    // single inserts.
    ASSERT_EQ(Mdx::create(dir.file("grow.mdx"), "grow", l, kTags, nullptr, {}, &mdx), 0);
    for (int i = 1; i <= 4000; ++i) {
        recs.push_back(record(rng, i));
        ASSERT_GE(mdx->addRecord(static_cast<std::uint32_t>(i), recs.back().data()), 0);
    }
    // Rewrite a third of the rows (some become deleted), so blocks split and empty.
    std::uniform_int_distribution<std::size_t> any(0, recs.size() - 1);
    for (int i = 0; i < 1500; ++i) {
        std::size_t k = any(rng);
        // The rewritten row keeps its own ID, so ID keys stay one per record. k may come up more
        // than once, and a row marked deleted can later be rewritten without the mark.
        std::string updated = record(rng, static_cast<int>(k + 1));
        if (i % 4 == 0) updated[0] = '*';
        // The old text passed in must be what the index last saw, which is why recs[k] is replaced
        // only after this call.
        ASSERT_GE(mdx->updateRecord(static_cast<std::uint32_t>(k + 1), recs[k].data(), updated.data()), 0);
        recs[k] = updated;
    }
    // Our own structural check runs before the reader, so a broken tree is reported here first.
    ASSERT_EQ(mdx->validate(), 0);
    writeDbf(dir.file("grow.dbf"), l, recs);
    checkAgainstPerl(*mdx, dir.file("grow.dbf"), dir.file("grow.mdx"), recs, dir);
}

// Rows appended one by one, as a folder grows by saved quotes: keys that rise (ID) and
// keys that repeat (a name, a year), each new row's entry going after the others of its
// key. The blocks these inserts split must fill up, so the file stays close to the size
// of the same index rebuilt, and it stays a tree the reader walks in our order.
TEST_F(MdxXBase, AppendedRowsFillTheirBlocks) {
    TempDir dir;
    RecordLayout l = layout();
    // NAME and YEAR repeat keys heavily, while ID only rises, so each insert lands at the end of
    // its key's run.
    const std::vector<TagDesc> tags = {{"NAME", "NAME", "", false, false},
                                       {"ID", "ID", "", false, false},
                                       {"YEAR", "LEFT(DTOS(DOB),4)", "", false, true}};
    std::mt19937 rng(77);
    std::vector<std::string> recs;
    std::unique_ptr<Mdx> mdx;
    const std::string path = dir.file("grow.mdx");
    ASSERT_EQ(Mdx::create(path, "grow", l, tags, nullptr, {}, &mdx), 0);
    for (int i = 1; i <= 12000; ++i) {
        recs.push_back(record(rng, i));
        ASSERT_GE(mdx->addRecord(static_cast<std::uint32_t>(i), recs.back().data()), 0);
    }
    ASSERT_EQ(mdx->validate(), 0);
    writeDbf(dir.file("grow.dbf"), l, recs);
    checkAgainstPerl(*mdx, dir.file("grow.dbf"), path, recs, dir);
    // Measured before the rebuild, which rewrites the same file in place.
    const auto grown = fs::file_size(path);
    RecordSource src = [&](const RecordVisitor& v) {
        for (std::size_t i = 0; i < recs.size(); ++i)
            if (int rc = v(static_cast<std::uint32_t>(i + 1), recs[i].data())) return rc;
        return 0;
    };
    ASSERT_EQ(mdx->reindex(src), 0);
    const auto rebuilt = fs::file_size(path);
    // The grown file may be at most a fifth larger: a rebuilt size of 100 000 bytes allows up to
    // 120 000.
    EXPECT_LE(static_cast<double>(grown), 1.2 * static_cast<double>(rebuilt)) << grown << " vs " << rebuilt;
}

}  // namespace
