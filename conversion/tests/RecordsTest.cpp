// The record stream and the reader of the old auto program's files, over files that
// Python's struct module writes at explicit offsets.
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/tests/QuenbyFixture.h"
#include "conversion/vbquenby.h"
#include "tests/TempFolder.h"

using namespace quenbytest;

namespace {

class RecordsTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder with this prefix, and P builds file paths inside it.
    TTestTempFolder FTemp{"quenby_"};
    std::string P(const std::string& Name) const { return FTemp.Path() + "/" + Name; }
};

TEST_F(RecordsTest, FieldsAreReadAtTheirOffsetsAndTextArrivesAsTheSameCharacters) {
    // Record size is 804, with five whole records and no tail bytes. Only record 3 gets fields;
    // the rest carry none.
    TRecordFile cust{P("WinCust.dat"), 804, 5, 0, {}};
    cust.Records[3] = {H(0, 0),
                       S(6, "Ren\xC3\xA9"),
                       S(21, "M\xC3\xBCller \xE2\x82\xAC"),
                       S(92, "(508) 555-0101"),
                       H(340, 2007),
                       H(373, -2),
                       H(375, 2004),
                       S(378, "VOLVO"),
                       S(740, "1HGCM82633A004352"),
                       S(772, "17    "),
                       H(784, 1),
                       H(786, 1),
                       C(542, "Y")};
    WriteFiles({cust}, FTemp.Path());

    TVBQuenbyDB db(P("WinCust.dat"), false);
    EXPECT_EQ(db.CustomerStream()->RecordCount(), 5);
    // The buffer is filled with 0xEE so that any byte the read fails to set would show in the
    // checks.
    std::vector<uint8_t> rec(804, 0xEE);
    ASSERT_EQ(TVBQuenbyDB::ReadRecordAt(*db.CustomerStream(), 3, rec.data()), 804);
    // Reading a record advances the stream, so after record 3 it stands on record 4.
    EXPECT_EQ(db.CustomerStream()->CurrentRecord(), 4);
    const uint8_t* r = rec.data();
    // Text converts the stored bytes from Windows-1252, so each expected string equals the UTF-8
    // handed to the fixture.
    EXPECT_EQ(quenby::Text(r, 6, 15), "Ren\xC3\xA9");
    EXPECT_EQ(quenby::Text(r, 21, 15), "M\xC3\xBCller \xE2\x82\xAC");  // 0x80 is the euro sign
    EXPECT_EQ(quenby::Text(r, 92, 15), "(508) 555-0101");
    EXPECT_EQ(quenby::Word(r, 340), 2007);
    // A negative word checks that Word sign-extends the 16-bit value.
    EXPECT_EQ(quenby::Word(r, 373), -2);
    EXPECT_EQ(quenby::Word(r, 375), 2004);
    EXPECT_EQ(quenby::Text(r, 378, 15), "VOLVO");
    EXPECT_EQ(quenby::Text(r, 740, 17), "1HGCM82633A004352");
    EXPECT_EQ(quenby::Text(r, 772, 8), "17    ");
    EXPECT_EQ(quenby::Char(r, 542), 'Y');
    // A status of 0, kind 1 and the mark of 1 at 786 make record 3 a chain head.
    EXPECT_TRUE(quenby::IsHeadRecord(r, 3));
}

TEST_F(RecordsTest, ShortLastRecordAndReadsPastTheEndNeverShowEarlierBytes) {
    // Two whole records plus 100 more bytes, so record 3 exists only as a 100-byte tail.
    TRecordFile cust{P("WinCust.dat"), 804, 2, 100, {}};
    cust.Records[2] = {S(6, "ALICE")};
    cust.Records[3] = {S(6, "SHORT")};  // lies within the 100-byte tail
    WriteFiles({cust}, FTemp.Path());

    TVBQuenbyDB db(P("WinCust.dat"), false);
    auto& s = *db.CustomerStream();
    EXPECT_EQ(s.Size(), 804 * 2 + 100);
    // RecordCount counts whole records only, so 1708 bytes give 2.
    EXPECT_EQ(s.RecordCount(), 2);
    std::vector<uint8_t> rec(804);
    ASSERT_EQ(TVBQuenbyDB::ReadRecordAt(s, 2, rec.data()), 804);
    EXPECT_EQ(quenby::Text(rec.data(), 6, 15), "ALICE");

    ASSERT_EQ(TVBQuenbyDB::ReadRecordAt(s, 3, rec.data()), 100);
    EXPECT_EQ(quenby::Text(rec.data(), 6, 15), "SHORT");
    // The 704 bytes the tail does not reach must come back zero, not left over from the read of
    // record 2.
    EXPECT_EQ(std::count(rec.begin() + 100, rec.end(), 0), 704) << "the tail keeps bytes of record 2";

    // The buffer is set to 0x41 bytes. A read wholly past the end then returns 0 and must zero all
    // 804 bytes.
    std::fill(rec.begin(), rec.end(), 0x41);
    EXPECT_EQ(TVBQuenbyDB::ReadRecordAt(s, 9, rec.data()), 0);
    EXPECT_EQ(std::count(rec.begin(), rec.end(), 0), 804);
}

TEST_F(RecordsTest, PeekKeepsThePositionAndRecordZeroIsRefused) {
    TRecordFile cust{P("WinCust.dat"), 804, 3, 0, {}};
    cust.Records[2] = {S(6, "TWO")};
    cust.Records[3] = {S(6, "THREE")};
    WriteFiles({cust}, FTemp.Path());
    TVBQuenbyDB db(P("WinCust.dat"), false);
    auto& s = *db.CustomerStream();
    s.SeekRecord(2);
    std::vector<uint8_t> a(804), b(804);
    // Peeking twice gives the same bytes both times.
    EXPECT_EQ(s.PeekRecord(a.data()), 804);
    EXPECT_EQ(s.PeekRecord(b.data()), 804);
    EXPECT_EQ(a, b);
    EXPECT_EQ(quenby::Text(a.data(), 6, 15), "TWO");
    // Unlike ReadRecord, peeking leaves the stream on the record it was on.
    EXPECT_EQ(s.CurrentRecord(), 2);
    // Record numbers start at 1. Both 0 and a negative number must throw, each with the message
    // below.
    for (int n : {0, -3}) {
        try {
            s.SeekRecord(n);
            ADD_FAILURE() << n;
        } catch (const ERecordStreamError& e) {
            EXPECT_STREQ(e.what(), "Cannot go beyond beginning of file.");
        }
    }
}

TEST_F(RecordsTest, ChainsFollowTheNextRecordWordAndHeadsFollowTheChainKind) {
    TRecordFile cust{P("WinCust.dat"), 804, 14, 0, {}};
    cust.Records[7] = {H(613, 9)};
    cust.Records[9] = {H(613, 12)};
    cust.Records[12] = {H(613, 7)};  // points back: the chain ends here
    cust.Records[3] = {H(613, 0)};
    cust.Records[4] = {H(613, 4)};  // points at itself
    cust.Records[5] = {H(613, 13)};
    cust.Records[13] = {H(613, 99)};         // beyond the file: the read finds nothing
    cust.Records[2] = {H(0, 1), H(613, 0)};  // not live
    WriteFiles({cust}, FTemp.Path());
    TVBQuenbyDB db(P("WinCust.dat"), false);

    // The walk goes 7 to 9 to 12. Record 12 links back to 7, and since each link must rise, the
    // chain stops with 3 records.
    ASSERT_EQ(db.LoadChain(7), 3);
    EXPECT_EQ(db.ChainRecord(1), 7);
    EXPECT_EQ(db.ChainRecord(2), 9);
    EXPECT_EQ(db.ChainRecord(3), 12);
    // Record 3 links to 0 and record 4 to itself. Each ends at one record with no broken link.
    EXPECT_EQ(db.LoadChain(3), 1);
    EXPECT_EQ(db.LoadChain(4), 1);
    EXPECT_EQ(db.ChainBrokenLink(), 0);
    EXPECT_EQ(db.LoadChain(5), 2);  // 5, 13; record 13 links past the end of the file
    EXPECT_EQ(db.ChainBrokenLink(), 99);
    EXPECT_EQ(db.ChainLast(), 13);
    // Starting mid-chain gives 9 then 12, and the backward link ends it whole.
    EXPECT_EQ(db.LoadChain(9), 2);
    EXPECT_EQ(db.ChainBrokenLink(), 0);
    EXPECT_FALSE(db.ChainCut());

    std::vector<uint8_t> rec(804, 0x55);
    db.LoadChain(7);
    // Position 2 of the chain from 7 is record 9, whose link word is 12.
    EXPECT_EQ(db.ReadChainRecord(2, rec.data()), 804);
    EXPECT_EQ(quenby::Word(rec.data(), 613), 12);
    // LoadChain(1) still yields a one-record chain. ReadChainRecord refuses numbers below 2, so
    // the buffer keeps its 0x55 bytes.
    db.LoadChain(1);
    std::fill(rec.begin(), rec.end(), 0x55);
    EXPECT_EQ(db.ReadChainRecord(1, rec.data()), 0);  // record 1 is the filler
    EXPECT_EQ(rec[0], 0x55);

    std::vector<uint8_t> r(804);
    struct Case {
        int Rec;
        bool Head;
    };
    // These records are unmarked, so the link decides. 7, 9 and 3 link forward or to 0 and are
    // heads. 12 links back and 4 to itself, so neither is. 2 is not live.
    for (Case c : {Case{7, true}, Case{9, true}, Case{12, false}, Case{3, true}, Case{4, false}, Case{2, false}}) {
        TVBQuenbyDB::ReadRecordAt(*db.CustomerStream(), c.Rec, r.data());
        EXPECT_EQ(quenby::IsHeadRecord(r.data(), c.Rec), c.Head) << "record " << c.Rec;
    }
}

TEST_F(RecordsTest, AChainLongerThanItsLimitIsCutAndSaysSo) {
    TRecordFile cust{P("WinCust.dat"), 804, 211, 0, {}};
    // Each of records 2 to 210 links to the next, so a walk from 2 would cover 2 to 211, 210
    // records.
    for (int n = 2; n <= 210; ++n) cust.Records[n] = {H(613, n + 1)};  // 2 .. 211: 210 records
    WriteFiles({cust}, FTemp.Path());
    TVBQuenbyDB db(P("WinCust.dat"), false);
    // Slot 206 holds record 207. Since 207 still has a valid link, the walk stops there as cut.
    EXPECT_EQ(db.LoadChain(2), quenby::MaxChain);
    EXPECT_TRUE(db.ChainCut());
    EXPECT_EQ(db.ChainLast(), 207);
    // From 6, slot 206 is record 211, the last record. Its link ends the walk before the limit
    // check, so ChainCut stays false.
    EXPECT_EQ(db.LoadChain(6), quenby::MaxChain);  // 6 .. 211 is exactly the limit
    EXPECT_FALSE(db.ChainCut());
}

TEST(QuenbyHeadRecord, ChainKindDecidesWhenMarked) {
    struct Case {
        int Kind;
        int Marked;
        int Next;
        bool Head;
    };
    // Marked cases (786 = 1): kinds 1 and 3 are heads and kind 2 never is, whatever the link.
    // Unmarked (0 or 2): against record number 5, link 3 is not a head and link 99 is.
    for (Case c : {Case{1, 1, 3, true}, Case{3, 1, 3, true}, Case{2, 1, 0, false}, Case{2, 1, 99, false},
                   Case{1, 0, 3, false}, Case{1, 2, 99, true}}) {
        std::vector<uint8_t> r(804, 0);
        // Only the low byte of each word is set. The record is otherwise zero, so the status word
        // reads 0, a live record.
        r[784] = static_cast<uint8_t>(c.Kind);
        r[786] = static_cast<uint8_t>(c.Marked);
        r[613] = static_cast<uint8_t>(c.Next);
        EXPECT_EQ(quenby::IsHeadRecord(r.data(), 5), c.Head) << c.Kind << "/" << c.Marked << "/" << c.Next;
    }
}

TEST_F(RecordsTest, OldFilesAreOpenedReadOnlyAndMissingOnesAreNotCreated) {
    TRecordFile cust{P("WinCust.dat"), 804, 2, 0, {}};
    TRecordFile idx{P("DRIVINDX.DAT"), 18, 3, 0, {}};
    // Slot 0 (offset 2) holds 4, and slot 7 (offset 2 + 2·7 = 16) holds 2.
    idx.Records[2] = {H(2, 4), H(16, 2)};
    TRecordFile drv{P("DRIVERS1.DAT"), 184, 4, 0, {}};
    drv.Records[4] = {S(10, "ANN"), S(25, "LEE"), H(107, 60), C(104, "Y")};
    WriteFiles({cust, idx, drv}, FTemp.Path());
    // The files are made read-only, so opening any of them for writing would fail the test.
    for (auto f : {"WinCust.dat", "DRIVINDX.DAT", "DRIVERS1.DAT"}) ::chmod(P(f).c_str(), 0444);

    TVBQuenbyDB db(P("wincust.DAT"), false);  // letter case of the name does not matter
    db.OpenDriverIndex(P("DRIVINDX.DAT"), false);
    ASSERT_NE(db.IndexStream(), nullptr);
    std::vector<uint8_t> ix(18);
    TVBQuenbyDB::ReadRecordAt(*db.IndexStream(), 2, ix.data());
    EXPECT_EQ(quenby::Word(ix.data(), 2), 4);
    EXPECT_EQ(quenby::Word(ix.data(), 16), 2);
    db.OpenDriverFile(P("DRIVERS1.DAT"), false);
    ASSERT_NE(db.DriverStream(), nullptr);
    std::vector<uint8_t> d(184);
    TVBQuenbyDB::ReadRecordAt(*db.DriverStream(), 4, d.data());
    EXPECT_EQ(quenby::Text(d.data(), 10, 15), "ANN");
    EXPECT_EQ(quenby::Text(d.data(), 25, 15), "LEE");
    EXPECT_EQ(quenby::Word(d.data(), 107), 60);
    EXPECT_EQ(quenby::Char(d.data(), 104), 'Y');

    // The file is missing and may not be created, so no stream opens and no file appears.
    db.OpenDriverFile(P("DRIVERS3.DAT"), false);
    EXPECT_EQ(db.DriverStream(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(P("DRIVERS3.DAT")));

    // A customer file in a folder that does not exist throws, and neither the folder nor the file
    // is created.
    try {
        TVBQuenbyDB missing(P("none/WinCust.dat"), false);
        ADD_FAILURE();
    } catch (const EQuenbyDBError& e) {
        EXPECT_EQ(std::string(e.what()), "Auto database " + P("none/WinCust.dat") + " does not exist.");
    }
    EXPECT_FALSE(std::filesystem::exists(P("none")));
}

}  // namespace
