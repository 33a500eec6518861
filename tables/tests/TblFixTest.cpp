#include "tables/TblFix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tables/Cbdb.h"
#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;

namespace {

// A bare header: record count at 4, header length at 8, record length at 10, padded with
// zeros to `size` bytes.
std::string Header(uint32_t count, uint16_t headerLen, uint16_t recLen, std::size_t size) {
    std::string b(size, '\0');
    b[0] = 0x03;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    b[8] = static_cast<char>(headerLen & 0xFF);
    b[9] = static_cast<char>(headerLen >> 8);
    b[10] = static_cast<char>(recLen & 0xFF);
    b[11] = static_cast<char>(recLen >> 8);
    return b;
}

uint32_t StoredCount(const std::string& bytes) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                                 static_cast<unsigned char>(bytes[6]) << 16 |
                                 static_cast<unsigned char>(bytes[7]) << 24);
}

TEST(TblFix, DetectsAndRepairsTheRecordCount) {
    TempDir dir;
    struct Case {
        const char* what;
        uint32_t stored;
        std::size_t size;
        uint32_t expected;
        std::size_t sizeAfter;  // a record cut in the middle goes, the end mark comes back
    };
    const std::vector<Case> cases = {
        {"count too high", 9, 1000, 8, 1000},
        {"end-of-file byte dropped", 9, 1001, 8, 1001},
        {"count too low (file longer than the header says)", 3, 1001, 8, 1001},
        {"truncated file", 8, 750, 5, 701},
        {"header only", 2, 200, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = dir.file("T.DBF");
        WriteAll(f, Header(c.stored, 200, 100, c.size));
        EXPECT_TRUE(TableHeaderCorrupt(f));
        const std::string before = ReadAll(f);
        FixTableHeader(f);
        const std::string after = ReadAll(f);
        EXPECT_EQ(StoredCount(after), c.expected);
        ASSERT_EQ(after.size(), c.sizeAfter);
        // Nothing else changes.
        const std::size_t kept = std::min(after.size(), c.size) - (after.size() < c.size ? 1 : 0);
        EXPECT_EQ(after.substr(8, kept - 8), before.substr(8, kept - 8));
        if (after.size() < c.size) {
            EXPECT_EQ(after.back(), '\x1a');
        }
        EXPECT_FALSE(TableHeaderCorrupt(f));
    }
}

// Rows past the header's count that are all marked deleted are an append cut short after its
// row was written (the count was never raised); a live row there, or none, is not.
TEST(TblFix, AppendCutShortIsRowsPastTheCountAllDeleted) {
    TempDir dir;
    const std::string f = dir.file("T.DBF");
    const struct {
        const char* what;
        uint32_t stored;
        std::string rows;  // the deletion flag of each row the file holds
        bool interrupted;
    } cases[] = {
        {"one deleted row past the count", 2, "  *", true},
        {"two deleted rows past the count", 1, " **", true},
        {"a live row past the count", 1, " *x", false},
        {"no row past the count", 3, "   ", false},
        {"record length 0", 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t recLen = c.rows.empty() ? 0 : 100;
        std::string bytes = Header(c.stored, 200, recLen, 200 + 100 * c.rows.size());
        for (std::size_t r = 0; r < c.rows.size(); ++r) bytes[200 + 100 * r] = c.rows[r];
        WriteAll(f, bytes);
        EXPECT_EQ(TableAppendInterrupted(f), c.interrupted);
    }
}

TEST(TblFix, RecordLengthZeroIsReportedNeverDivided) {
    TempDir dir;
    const std::string f = dir.file("Zero.dbf");
    WriteAll(f, Header(1, 200, 0, 500));
    EXPECT_TRUE(TableHeaderCorrupt(f));
    EXPECT_THROW(FixTableHeader(f), ECBDBError);
    EXPECT_EQ(StoredCount(ReadAll(f)), 1u);
}

TEST(TblFix, FileErrorsReachTheCaller) {
    TempDir dir;
    EXPECT_THROW(TableHeaderCorrupt(dir.file("none.dbf")), ECBDBError);
    EXPECT_THROW(FixTableHeader(dir.file("none.dbf")), ECBDBError);
    WriteAll(dir.file("short.dbf"), "abc");
    EXPECT_THROW(TableHeaderCorrupt(dir.file("short.dbf")), ECBDBError);
    // A table that is a link to another file is refused, and that file keeps every byte.
    const std::string victim = dir.file("bashrc");
    WriteAll(victim, Header(9, 200, 100, 1000));
    std::filesystem::create_symlink(victim, dir.file("Quote.DBF"));
    EXPECT_THROW(FixTableHeader(dir.file("Quote.DBF")), ECBDBError);
    EXPECT_EQ(StoredCount(ReadAll(victim)), 9u);
}

TEST(TblFix, OnlyRepairsATableNoOneHasOpen) {
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* t = MakeTable(*db, dir.path(), "Busy.dbf", {{"A", 'C', 10, 0}}, {});
    t->Open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetStringField("row", "A");
        t->UnlockRecord();
    }
    EXPECT_FALSE(t->CorruptionDetected());
    // Damage the count while the table is open elsewhere.
    std::string bytes = ReadAll(dir.file("Busy.dbf"));
    bytes[4] = 7;
    WriteAll(dir.file("Busy.dbf"), bytes);
    EXPECT_TRUE(t->CorruptionDetected());
    EXPECT_TRUE(TableCorrupt(*t));
    EXPECT_THROW(FixTableHeader(dir.file("Busy.dbf")), ECBDBError);
    EXPECT_EQ(StoredCount(ReadAll(dir.file("Busy.dbf"))), 7u);
    t->Close();
    FixTableHeader(dir.file("BUSY.DBF"));  // resolved ignoring case
    EXPECT_EQ(StoredCount(ReadAll(dir.file("Busy.dbf"))), 3u);
}

TEST(TblFix, FolderRepair) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("empty"));
    WriteAll(dir.file("a/One.DBF"), Header(9, 200, 100, 1001));
    WriteAll(dir.file("a/two.dbf"), Header(1, 200, 100, 300));
    WriteAll(dir.file("a/notes.txt"), Header(9, 200, 100, 1001));
    WriteAll(dir.file("b/Three.DBF"), Header(0, 100, 10, 150));
    WriteAll(dir.file("empty/readme.txt"), "x");
    FixTablesInFolders({dir.file("a/"), dir.file("b/"), dir.file("empty/")});
    EXPECT_EQ(StoredCount(ReadAll(dir.file("a/One.DBF"))), 8u);
    EXPECT_EQ(StoredCount(ReadAll(dir.file("a/two.dbf"))), 1u);
    EXPECT_EQ(StoredCount(ReadAll(dir.file("a/notes.txt"))), 9u);  // not a table
    EXPECT_EQ(StoredCount(ReadAll(dir.file("b/Three.DBF"))), 5u);
    EXPECT_EQ(ReadAll(dir.file("empty/readme.txt")), "x");
}

}  // namespace

// While a restructure's swap of a table's files stands unfinished (its journal "Temp.jnl"
// beside the table), the files may be of two runs: neither a reader's open nor a repair
// touches them, and each says what to do.
TEST(TblFix, TableOfAnUnfinishedSwapIsNeitherOpenedNorRepaired) {
    TempDir dir;
    auto db = TCBDatabase::Make();
    TCBTable* t = MakeTable(*db, dir.path(), "Client.DBF", {{"ID", 'N', 10, 0}, {"NOTE", 'M', 10, 0}}, {{"ID", "ID"}});
    t->Open();
    ASSERT_TRUE(t->AppendRecord());
    t->SetIntegerField(1, "ID");
    t->SetMemoField("a note", "NOTE");
    t->UnlockRecord();
    t->Close();
    WriteAll(dir.file("Temp.jnl"), "move\tTemp.dbt\tClient.DBT\nmove\tTemp.dbf\tClient.DBF\nend\n");
    const auto bytes = [&] {
        return ReadAll(dir.file("Client.DBF")) + ReadAll(dir.file("Client.DBT")) + ReadAll(dir.file("Client.MDX"));
    };
    const std::string before = bytes();
    const struct {
        const char* what;
        std::function<void()> work;
    } cases[] = {
        {"open", [&] { t->Open(); }},
        {"memo repair", [&] { ClearLostMemoPointers(dir.file("Client.DBF")); }},
        {"index rebuild", [&] { RebuildTableIndex(dir.file("Client.DBF")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.work();
            ADD_FAILURE() << "not refused";
        } catch (const ECBDBError& e) {
            EXPECT_NE(std::string(e.what()).find("run the restructure again to finish it"), std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(t->Active());
        EXPECT_EQ(bytes(), before);
    }
    std::filesystem::remove(dir.file("Temp.jnl"));
    t->Open();
    t->First();
    EXPECT_EQ(t->GetMemoField("NOTE"), "a note");
}
