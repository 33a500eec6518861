// Tables changed by another dBASE program that leaves the index alone (python3-dbf here):
// every read through the layer finds the right rows, or reports the stale index; a handle
// that may write rebuilds it and logs the repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/CodeBase.h"
#include "tables/tests/TablesTestUtil.h"
#include "tests/support/SpreadsheetSave.h"

using namespace tablestest;

namespace {

// Quotes 1..6 of clients 10, 20, 10, 20, 10, 20. (python3-dbf writes no dBASE IV memo
// files, so the memo case has a table of its own below.)
struct QuoteFolder {
    TempDir dir;
    std::unique_ptr<TCBDatabase> db = TCBDatabase::Make();
    std::vector<std::string> log;
    TCBTable* t = nullptr;

    QuoteFolder() {
        db->OnLog = [this](const std::string& s) { log.push_back(s); };

        t = MakeTable(*db, dir.path(), "Quote.DBF", {{"QuoteID", 'N', 10, 0}, {"CustID", 'N', 10, 0}},
                      {{"QUOTEID", "QuoteID"}, {"CustID", "CustID"}});
        t->Open();
        for (int id = 1; id <= 6; ++id) {
            EXPECT_TRUE(t->AppendRecord());
            t->SetIntegerField(id, "QuoteID");
            t->SetIntegerField(id % 2 ? 10 : 20, "CustID");
            t->UnlockRecord();
        }
        t->Close();
    }

    // Runs python3-dbf on the table (`t` is the open table in the script).
    void Edit(const std::string& body) {
        int status = -1;
        const std::string out = RunPython(dir,
                                          "import dbf\n"
                                          "t = dbf.Table('" +
                                              dir.file("Quote.DBF") +
                                              "')\n"
                                              "t.open(dbf.READ_WRITE)\n" +
                                              body + "\nt.close()\n",
                                          &status);
        ASSERT_EQ(status, 0) << out;
    }

    // The table opened anew, read-only or not.
    void Reopen(bool readOnly) {
        t->Close();
        t->Open(readOnly ? TTableAccess::ReadOnly : TTableAccess::ReadWrite);
    }

    // The quote ids of a client in tag order, from a seek and the seeks of the next rows.
    std::vector<int> ClientQuotes(int client) {
        std::vector<int> ids;
        // Bounded: a find of the next row that starts over would never end.
        for (bool hit = t->Seek(std::to_string(client), "CustID"); hit && ids.size() < 20;
             hit = t->SeekNext(std::to_string(client)))
            if (!t->RecordDeleted()) ids.push_back(t->GetIntegerField("QuoteID"));
        return ids;
    }

    // The index's date of last change set back by days, as if it was last written then.
    void AgeIndex() {
        std::fstream f(dir.file("Quote.MDX"), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(44);
        const char old[3] = {100, 1, 1};
        f.write(old, 3);
    }
};

bool Mentions(const std::string& text, const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (text.find(p) == std::string::npos) return false;
    return true;
}

// What a read-only handle says about a stale index: the table, its index and the
// maintenance to run.
void ExpectStaleReport(QuoteFolder& q, const std::function<void()>& read) {
    try {
        read();
        ADD_FAILURE() << "a stale index was read without a word";
    } catch (const ECBDBError& e) {
        EXPECT_TRUE(Mentions(e.what(), {q.dir.file("Quote.DBF"), q.dir.file("Quote.MDX"), "Database Maintenance"}))
            << e.what();
    }
}

struct EditCase {
    const char* name;
    const char* script;
    // Stale at open (rows added, changed or cut away): a read-only open refuses; otherwise
    // the first seek onto a changed row does.
    bool staleAtOpen;
    int seekId;                 // a quote id to find after the edit ...
    int seekRecord;             // ... in this record (0: not found)
    std::vector<int> client10;  // client 10's live quotes after the edit
};

const EditCase kEdits[] = {
    {"AddRow", "t.append({'quoteid': 7, 'custid': 10})", true, 7, 7, {1, 3, 5, 7}},
    {"ChangeKey", "with t[1] as r: r.quoteid = 7777; r.custid = 10", true, 7777, 2, {1, 7777, 3, 5}},
    {"DeleteRow", "dbf.delete(t[2])", false, 3, 3, {1, 5}},
    {"Pack", "dbf.delete(t[0])\ndbf.delete(t[2])\nt.pack()", true, 5, 3, {5}},
};

class OutsideEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(OutsideEdit, ReadWriteOpenRebuildsAndFindsTheRightRows) {
    const EditCase& c = GetParam();
    QuoteFolder q;
    q.Edit(c.script);
    q.Reopen(false);
    // The seek first: a key changed outside is found by the seek onto its old entry.
    EXPECT_FALSE(q.t->Seek("2", "QUOTEID") && q.t->GetIntegerField("QuoteID") != 2);
    EXPECT_EQ(q.t->Seek(std::to_string(c.seekId), "QUOTEID"), c.seekRecord != 0);
    if (c.seekRecord) {
        EXPECT_EQ(q.t->GetRecordNumber(), c.seekRecord);
    }
    EXPECT_EQ(q.ClientQuotes(10), c.client10);
    ASSERT_EQ(q.log.size(), c.staleAtOpen ? 1u : 0u);
    if (c.staleAtOpen) {
        EXPECT_TRUE(Mentions(q.log[0], {q.dir.file("Quote.DBF"), q.dir.file("Quote.MDX")})) << q.log[0];
    }
    // The rebuilt index is whole: the next read-only open finds nothing to report.
    q.Reopen(true);
    EXPECT_EQ(q.ClientQuotes(10), c.client10);
}

TEST_P(OutsideEdit, ReadOnlyOpenFindsTheRightRowsOrReports) {
    const EditCase& c = GetParam();
    QuoteFolder q;
    q.Edit(c.script);
    if (c.staleAtOpen) {
        ExpectStaleReport(q, [&] { q.Reopen(true); });
        EXPECT_FALSE(q.t->Active());
        return;
    }
    q.Reopen(true);
    EXPECT_TRUE(q.t->Seek(std::to_string(c.seekId), "QUOTEID"));
    EXPECT_EQ(q.t->GetRecordNumber(), c.seekRecord);
    EXPECT_EQ(q.ClientQuotes(10), c.client10);
    EXPECT_TRUE(q.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Tables, OutsideEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// A key changed outside on a later day than the index's last change: the dates in the two
// headers tell the open, before any seek.
TEST(OutsideEditStamp, TableNewerThanItsIndexIsStaleAtOpen) {
    QuoteFolder q;
    q.Edit("with t[1] as r: r.quoteid = 7777");
    q.AgeIndex();
    ExpectStaleReport(q, [&] { q.Reopen(true); });
    q.Reopen(false);
    ASSERT_EQ(q.log.size(), 1u);
    EXPECT_TRUE(q.t->Seek("7777", "QUOTEID"));
    EXPECT_EQ(q.t->GetRecordNumber(), 2);
}

// A seek of the next row after a miss stays a miss (it never starts over at the first row
// of the key), whatever came before it.
TEST(SeekNext, StaysAMissAfterAMiss) {
    QuoteFolder q;
    q.Reopen(true);
    struct Step {
        const char* what;
        std::function<bool()> run;
        bool expected;
    };
    TCBTable& t = *q.t;
    const std::vector<Step> steps = {
        {"seek 20", [&] { return t.Seek("20", "CustID"); }, true},
        {"next 20 (4)", [&] { return t.SeekNext("20"); }, true},
        {"next 20 (6)", [&] { return t.SeekNext("20"); }, true},
        {"next 20 past the last", [&] { return t.SeekNext("20"); }, false},
        {"next 20 again", [&] { return t.SeekNext("20"); }, false},
        {"next 20 a third time", [&] { return t.SeekNext("20"); }, false},
        {"seek 15 (none)", [&] { return t.Seek("15"); }, false},
        {"next 15", [&] { return t.SeekNext("15"); }, false},
        {"next 15 again", [&] { return t.SeekNext("15"); }, false},
        {"seek 10 again", [&] { return t.Seek("10"); }, true},
        {"next 10 (3)", [&] { return t.SeekNext("10"); }, true},
    };
    for (const auto& s : steps) EXPECT_EQ(s.run(), s.expected) << s.what;
}

// ---- key changes that leave the row count and the header date alone ----------------

std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void PutBytes(const std::string& path, long offset, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Both headers dated an earlier day, as a table last written then.
void LastWrittenEarlier(QuoteFolder& q) {
    const std::string day = {static_cast<char>(124), 1, 15};
    PutBytes(q.dir.file("Quote.DBF"), 1, day);
    PutBytes(q.dir.file("Quote.MDX"), 44, day);
}

// python3-dbf (leaves the header date alone) or Perl XBase (writes a two-digit year)
// changes quote 4's id to 8888 in record 4.
void ChangeKeyOutside(QuoteFolder& q, bool perl) {
    if (!perl) {
        q.Edit("with t[3] as r: r.quoteid = 8888");
        return;
    }
    const std::string script = q.dir.file("edit.pl");
    WriteAll(script, "use XBase;\nmy $t = XBase->new('" + q.dir.file("Quote.DBF") +
                         "') or die XBase->errstr;\n$t->update_record_hash(3, 'QUOTEID' => 8888) or die "
                         "$t->errstr;\n$t->close;\n");
    const TToolRun run = RunTool({"/usr/bin/perl", script}, TToolOptions().WithStderr());
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
}

struct KeyChangeCase {
    const char* name;
    bool perl;
    bool earlierDay;
};

class OutsideKeyChange : public ::testing::TestWithParam<KeyChangeCase> {};

// Whatever the tool and the day: a read-only open refuses with the remedy, a handle open
// before the edit refuses the miss, and a writer rebuilds and finds the row by its new id.
TEST_P(OutsideKeyChange, IsNoticedByEveryRead) {
    const KeyChangeCase& c = GetParam();
    QuoteFolder q;
    if (c.earlierDay) LastWrittenEarlier(q);
    q.Reopen(true);  // opened before the edit
    ChangeKeyOutside(q, c.perl);
    if (HasFatalFailure()) return;
    const std::string index = FileBytes(q.dir.file("Quote.MDX"));
    ExpectStaleReport(q, [&] { q.t->Seek("8888", "QUOTEID"); });
    ExpectStaleReport(q, [&] { q.Reopen(true); });
    EXPECT_EQ(FileBytes(q.dir.file("Quote.MDX")), index) << "a read-only handle wrote the index";
    q.Reopen(false);
    EXPECT_TRUE(q.t->Seek("8888", "QUOTEID"));
    EXPECT_EQ(q.t->GetRecordNumber(), 4);
    EXPECT_FALSE(q.t->Seek("4", "QUOTEID"));
    EXPECT_EQ(q.ClientQuotes(20), (std::vector<int>{2, 8888, 6}));
    ASSERT_EQ(q.log.size(), 1u);
    EXPECT_TRUE(Mentions(q.log[0], {q.dir.file("Quote.MDX"), "rebuilt"})) << q.log[0];
    // In step again: the next read-only open trusts the index without a word.
    q.log.clear();
    q.Reopen(true);
    EXPECT_TRUE(q.t->Seek("8888", "QUOTEID"));
    EXPECT_TRUE(q.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Tables, OutsideKeyChange,
                         ::testing::Values(KeyChangeCase{"Python3DbfToday", false, false},
                                           KeyChangeCase{"Python3DbfEarlierDay", false, true},
                                           KeyChangeCase{"PerlXBaseToday", true, false},
                                           KeyChangeCase{"PerlXBaseEarlierDay", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read-only handle that checked its index whole at the open (the table had changed
// outside) and then sees a key changed at once, as a quick tool does (the row and a
// two-digit year in the header): the seek's check reads the rows anew, not the rows the
// open's check read ahead a moment before.
TEST(OutsideKeyChange, SeekRightAfterTheOpensWholeCheckReadsTheRowsAnew) {
    QuoteFolder q;
    LastWrittenEarlier(q);
    q.Reopen(true);
    const std::string head = FileBytes(q.dir.file("Quote.DBF")).substr(0, 12);
    const auto u16 = [&](int at) {
        return static_cast<unsigned char>(head[at]) | static_cast<unsigned char>(head[at + 1]) << 8;
    };
    PutBytes(q.dir.file("Quote.DBF"), u16(8) + 3L * u16(10) + 1, "      8888");
    PutBytes(q.dir.file("Quote.DBF"), 1, {26, 12, 15});
    ExpectStaleReport(q, [&] { q.t->Seek("8888", "QUOTEID"); });
}

// Our own writes keep the index's record of the table current: after saves by two
// handles, a folder copied elsewhere (new times) still opens read-only without a word.
TEST(OutsideKeyChange, OwnWritesAndACopiedFolderAreNotOutsideChanges) {
    QuoteFolder q;
    q.Reopen(false);
    ASSERT_TRUE(q.t->Seek("3", "QUOTEID"));
    ASSERT_TRUE(q.t->LockRecord());
    q.t->SetIntegerField(30, "CustID");  // no key of QUOTEID changes
    q.t->Flush();
    q.t->UnlockRecord();
    q.Reopen(true);
    EXPECT_TRUE(q.t->Seek("3", "QUOTEID"));
    EXPECT_EQ(q.ClientQuotes(30), std::vector<int>{3});
    q.t->Close();
    TempDir copy;
    for (const char* f : {"Quote.DBF", "Quote.MDX"}) WriteAll(copy.file(f), FileBytes(q.dir.file(f)));
    q.t->SetPath(copy.path());
    q.t->Open(TTableAccess::ReadOnly);
    EXPECT_TRUE(q.t->Seek("3", "QUOTEID"));
    EXPECT_FALSE(q.t->Seek("9", "QUOTEID"));
    EXPECT_TRUE(q.log.empty());
}

// ---- a table saved by a spreadsheet: the mark that attaches its index cleared ------

// What LibreOffice's save does to the header: the production-index flag and the language
// byte cleared, its own year byte.
void SavedBySpreadsheet(QuoteFolder& q) {
    PutBytes(q.dir.file("Quote.DBF"), 28, std::string(2, '\0'));
    PutBytes(q.dir.file("Quote.DBF"), 1, std::string(1, static_cast<char>(26)));
}

TEST(SpreadsheetSave, ReadOnlyOpenUsesTheIndexBesideAndWritesNothing) {
    QuoteFolder q;
    SavedBySpreadsheet(q);
    const std::string table = FileBytes(q.dir.file("Quote.DBF")), index = FileBytes(q.dir.file("Quote.MDX"));
    q.Reopen(true);
    EXPECT_TRUE(q.t->Seek("4", "QUOTEID"));
    EXPECT_EQ(q.ClientQuotes(10), (std::vector<int>{1, 3, 5}));
    q.t->Close();
    EXPECT_EQ(FileBytes(q.dir.file("Quote.DBF")), table);
    EXPECT_EQ(FileBytes(q.dir.file("Quote.MDX")), index);
}

TEST(SpreadsheetSave, WriterAttachesTheIndexAgainAndRebuildsWhatChanged) {
    QuoteFolder q;
    q.Edit("with t[3] as r: r.quoteid = 8888");
    SavedBySpreadsheet(q);
    ExpectStaleReport(q, [&] { q.Reopen(true); });
    q.Reopen(false);
    EXPECT_TRUE(q.t->Seek("8888", "QUOTEID"));
    EXPECT_EQ(q.t->GetRecordNumber(), 4);
    EXPECT_EQ(FileBytes(q.dir.file("Quote.DBF"))[28], 1) << "the index is marked attached again";
    ASSERT_EQ(q.log.size(), 1u);
    // Attached for good: a read-only open now needs nothing of its own.
    q.log.clear();
    q.Reopen(true);
    EXPECT_EQ(q.ClientQuotes(20), (std::vector<int>{2, 8888, 6}));
    EXPECT_TRUE(q.log.empty());
}

TEST(SpreadsheetSave, WithoutItsIndexATagNamesTheIndexAndTheRemedy) {
    QuoteFolder q;
    SavedBySpreadsheet(q);
    std::remove(q.dir.file("Quote.MDX").c_str());
    q.Reopen(true);
    try {
        q.t->Seek("4", "QUOTEID");
        ADD_FAILURE() << "a seek on a table without its index";
    } catch (const ECBDBError& e) {
        EXPECT_TRUE(
            Mentions(e.what(), {"QUOTEID", q.dir.file("Quote.DBF"), q.dir.file("Quote.MDX"), "Database Maintenance"}))
            << e.what();
    }
}

TEST(MissingIndex, OpenNamesTheIndexFileAndWhatMakesIt) {
    QuoteFolder q;
    std::remove(q.dir.file("Quote.MDX").c_str());
    for (bool readOnly : {true, false}) {
        try {
            q.t->Open(readOnly ? TTableAccess::ReadOnly : TTableAccess::ReadWrite);
            ADD_FAILURE() << "opened without its index";
        } catch (const ECBDBError& e) {
            EXPECT_TRUE(Mentions(e.what(),
                                 {q.dir.file("Quote.MDX"), q.dir.file("Quote.DBF"), "missing", "Database Maintenance"}))
                << e.what();
            EXPECT_EQ(std::string(e.what()).find("error code"), std::string::npos) << e.what();
        }
    }
}

// ---- memo and index files named in another case than the table ------------------

// The files of a folder, sorted.
std::vector<std::string> FolderFiles(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder copied from a case-blind disk, or written by a tool with its own spelling, has
// the memo and index in another case than the table's extension. The open finds them, the
// notes and the tag read right, and every write (a longer note, a new row, a memo
// compress) goes to those files: no second memo or index appears in the table's case.
TEST(CompanionCase, MemoAndIndexInAnotherCaseAreFoundAndWrittenInPlace) {
    struct Case {
        const char* table;
        const char* memo;
        const char* index;
    };
    for (const Case& c :
         {Case{"Client.DBF", "Client.dbt", "Client.mdx"}, Case{"notes.dbf", "NOTES.DBT", "NOTES.MDX"}}) {
        SCOPED_TRACE(c.table);
        TempDir dir;
        auto db = TCBDatabase::Make();
        TCBTable* t =
            MakeTable(*db, dir.path(), c.table, {{"ID", 'N', 10, 0}, {"NOTE", 'M', 10, 0}}, {{"IDTAG", "ID"}});
        t->Open();
        for (int id = 1; id <= 3; ++id) {
            ASSERT_TRUE(t->AppendRecord());
            t->SetIntegerField(id, "ID");
            t->SetMemoField("note " + std::to_string(id), "NOTE");
            t->UnlockRecord();
        }
        t->Close();
        for (const std::string& f : FolderFiles(dir)) {
            const std::string ext = f.substr(f.size() - 4);
            if (ext == ".dbt" || ext == ".DBT") std::filesystem::rename(dir.file(f), dir.file(c.memo));
            if (ext == ".mdx" || ext == ".MDX") std::filesystem::rename(dir.file(f), dir.file(c.index));
        }
        const std::vector<std::string> files = [&] {
            std::vector<std::string> v = {c.table, c.memo, c.index};
            std::sort(v.begin(), v.end());
            return v;
        }();
        ASSERT_EQ(FolderFiles(dir), files);

        t->Open(TTableAccess::ReadWrite);
        for (int id : {3, 1, 2}) {
            ASSERT_TRUE(t->Seek(std::to_string(id), "IDTAG")) << id;
            EXPECT_EQ(t->GetMemoField("NOTE"), "note " + std::to_string(id));
        }
        const std::string longNote(3000, 'x');  // more blocks than the old note had
        ASSERT_TRUE(t->LockRecord());
        t->SetMemoField(longNote, "NOTE");
        t->Flush();
        t->UnlockRecord();
        ASSERT_TRUE(t->AppendRecord());
        t->SetIntegerField(4, "ID");
        t->SetMemoField("note 4", "NOTE");
        t->UnlockRecord();
        t->CompressMemoFile();
        t->Close();
        EXPECT_EQ(FolderFiles(dir), files);

        t->Open(TTableAccess::ReadOnly);
        ASSERT_TRUE(t->Seek("4", "IDTAG"));
        EXPECT_EQ(t->GetMemoField("NOTE"), "note 4");
        ASSERT_TRUE(t->Seek("2", "IDTAG"));
        EXPECT_EQ(t->GetMemoField("NOTE"), longNote);
        t->Close();
        // An independent reader finds the same notes in the memo file beside the table.
        int status = -1;
        const std::string out = RunPython(dir,
                                          "from dbfread import DBF\n"
                                          "for r in DBF('" +
                                              dir.file(c.table) +
                                              "'):\n"
                                              "    print(r['ID'], r['NOTE'][:8], len(r['NOTE']))\n",
                                          &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "1 note 1 6\n2 xxxxxxxx 3000\n3 note 3 6\n4 note 4 6\n");
    }
}

// ---- rows another program appends while a session has the table open ----------------

// Quote 7 of client 10 appended by python3-dbf or Perl XBase, neither of which writes the
// index.
void AppendOutside(QuoteFolder& q, bool perl) {
    if (!perl) {
        q.Edit("t.append({'quoteid': 7, 'custid': 10})");
        return;
    }
    const std::string script = q.dir.file("append.pl");
    WriteAll(script, "use XBase;\nmy $t = XBase->new('" + q.dir.file("Quote.DBF") +
                         "') or die XBase->errstr;\n$t->set_record_hash($t->last_record + 1, 'QUOTEID' => 7, "
                         "'CUSTID' => 10) or die $t->errstr;\n$t->close;\n");
    const TToolRun run = RunTool({"/usr/bin/perl", script}, TToolOptions().WithStderr());
    ASSERT_TRUE(run.Started && run.Status == 0) << run.Output;
}

// The quote ids of a walk from the first row to the end, in the order selected.
std::vector<int> WalkIds(TCBTable& t) {
    std::vector<int> ids;
    for (t.First(); !t.Eof() && ids.size() < 20; t.Next()) ids.push_back(t.GetIntegerField("QuoteID"));
    return ids;
}

struct AppendCase {
    const char* name;
    bool perl;
    bool readOnly;
};

class OutsideAppend : public ::testing::TestWithParam<AppendCase> {};

// A session that walked the table before the append: a walk in record order sees the new
// row; one in tag order, and a seek of the new key, see it too where the handle may
// rebuild the index (logged), and otherwise refuse with the stale index's remedy, as a
// fresh open does. Never the old rows alone without a word.
TEST_P(OutsideAppend, IsSeenByTheOpenSessionOrRefused) {
    const AppendCase& c = GetParam();
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7};
    QuoteFolder q;
    q.Reopen(c.readOnly);
    q.t->SetSortOrder("QUOTEID");
    ASSERT_EQ(WalkIds(*q.t).size(), 6u);
    AppendOutside(q, c.perl);
    if (HasFatalFailure()) return;

    q.t->SetSortOrder("");
    EXPECT_EQ(WalkIds(*q.t), all);
    q.t->SetSortOrder("QUOTEID");
    if (c.readOnly) {
        ExpectStaleReport(q, [&] { WalkIds(*q.t); });
        ExpectStaleReport(q, [&] { q.t->Last(); });
        ExpectStaleReport(q, [&] { q.t->Seek("7", "QUOTEID"); });
        EXPECT_TRUE(q.log.empty());
        return;
    }
    EXPECT_EQ(WalkIds(*q.t), all);
    ASSERT_EQ(q.log.size(), 1u);
    EXPECT_TRUE(Mentions(q.log[0], {q.dir.file("Quote.MDX"), "rebuilt"})) << q.log[0];
    EXPECT_TRUE(q.t->Seek("7", "QUOTEID"));
    EXPECT_EQ(q.ClientQuotes(10), (std::vector<int>{1, 3, 5, 7}));
}

// A seek of the new key, the first thing the session does after the append.
TEST_P(OutsideAppend, SeekOfTheNewKeyFindsItOrRefuses) {
    const AppendCase& c = GetParam();
    QuoteFolder q;
    q.Reopen(c.readOnly);
    ASSERT_FALSE(q.t->Seek("7", "QUOTEID"));
    AppendOutside(q, c.perl);
    if (HasFatalFailure()) return;
    if (c.readOnly) {
        ExpectStaleReport(q, [&] { q.t->Seek("7", "QUOTEID"); });
        return;
    }
    EXPECT_TRUE(q.t->Seek("7", "QUOTEID"));
    EXPECT_EQ(q.t->GetRecordNumber(), 7);
    EXPECT_EQ(q.log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tables, OutsideAppend,
                         ::testing::Values(AppendCase{"Python3DbfReadOnly", false, true},
                                           AppendCase{"Python3DbfReadWrite", false, false},
                                           AppendCase{"PerlXBaseReadOnly", true, true},
                                           AppendCase{"PerlXBaseReadWrite", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Walks to the end of a table nobody changed check nothing whole: the end of a walk costs
// a look at the table's stamp, not a read of its rows.
TEST(OutsideAppend, WalksOfAnUnchangedTableReadNoRowsAgain) {
    QuoteFolder q;
    q.Reopen(true);
    q.t->SetSortOrder("QUOTEID");
    const std::uint64_t before = code4wholeIndexChecks();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WalkIds(*q.t).size(), 6u);
    q.t->Last();
    EXPECT_EQ(code4wholeIndexChecks(), before);
}

// ---- a table with notes saved by a spreadsheet: its notes left in the old memo file ----

// Clients 1-3 with a note each in Client.DBT, then saved as a spreadsheet saves them:
// no row points to a note, and a new Client.dbt stands beside Client.DBT.
struct NotesFolder {
    TempDir dir;
    std::unique_ptr<TCBDatabase> db = TCBDatabase::Make();
    std::vector<std::string> told;
    TCBTable* t = nullptr;
    std::string table, oldMemo, newMemo, backup;

    NotesFolder() {
        db->OnDamage = [this](const std::string& s) { told.push_back(s); };
        t = MakeTable(*db, dir.path(), "Client.DBF", {{"ID", 'N', 10, 0}, {"NOTES", 'M', 10, 0}}, {{"IDTAG", "ID"}});
        t->Open();
        for (int id = 1; id <= 3; ++id) {
            EXPECT_TRUE(t->AppendRecord());
            t->SetIntegerField(id, "ID");
            t->SetMemoField("note " + std::to_string(id), "NOTES");
            t->UnlockRecord();
        }
        t->Close();
        table = dir.file("Client.DBF");
        oldMemo = dir.file("Client.DBT");
        newMemo = dir.file("Client.dbt");
        backup = FileBytes(table);
        SaveAsSpreadsheetDoes(table);
    }

    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        t->SetSortOrder("");
        for (t->First(); !t->Eof(); t->Next()) notes.push_back(t->GetMemoField("NOTES"));
        return notes;
    }

    // Saves a note to client Id: ECBDBError's text when it is refused, else "".
    std::string SaveNote(int Id, const std::string& Note) {
        try {
            EXPECT_TRUE(t->Seek(std::to_string(Id), "IDTAG"));
            EXPECT_TRUE(t->LockRecord());
            t->SetMemoField(Note, "NOTES");
            t->Flush();
            t->UnlockRecord();
            return "";
        } catch (const ECBDBError& e) {
            t->UnlockRecord();
            return e.what();
        }
    }

    // The notes python3-dbfread reads, one a line, with the memo file it finds beside the table.
    std::string ReadByDbfread() {
        int status = -1;
        const std::string out = RunPython(
            dir, "from dbfread import DBF\nfor r in DBF('" + table + "'):\n    print(r['ID'], repr(r['NOTES']))\n",
            &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
};

// The table opens and its rows read, the notes empty as every other reader finds them; the
// user is told once, naming the table, both files and the backup; a note is never written
// to either file (the other programs read one, this one the other), and a memo compress
// that would drop the notes left behind is refused. A change without a note is saved.
TEST(NotesLeftBehind, TwoMemoFilesAreToldOnceAndNoNoteIsWritten) {
    NotesFolder n;
    const std::string oldNotes = FileBytes(n.oldMemo), newNotes = FileBytes(n.newMemo);
    EXPECT_EQ(n.ReadByDbfread(), "1 None\n2 None\n3 None\n");
    n.t->Open();
    ASSERT_EQ(n.told.size(), 1u);
    EXPECT_TRUE(Mentions(n.told[0], {n.table, "Client.DBT", "Client.dbt", "backup", "lost its notes"})) << n.told[0];
    EXPECT_EQ(n.Notes(), (std::vector<std::string>{"", "", ""}));
    const std::string refused = n.SaveNote(2, "a new note");
    EXPECT_TRUE(Mentions(refused, {n.table, "Client.DBT", "Client.dbt", "no note is saved"})) << refused;
    // The refused change is gone: the row reads as stored, and no later move meets it again.
    EXPECT_EQ(n.t->GetMemoField("NOTES"), "");
    EXPECT_EQ(n.Notes(), (std::vector<std::string>{"", "", ""}));
    EXPECT_THROW(n.t->CompressMemoFile(), ECBDBError);
    n.t->Open();
    ASSERT_TRUE(n.t->Seek("3", "IDTAG"));
    ASSERT_TRUE(n.t->LockRecord());
    n.t->SetIntegerField(33, "ID");
    n.t->Flush();
    n.t->UnlockRecord();
    n.t->Close();
    n.t->Open(TTableAccess::ReadOnly);
    EXPECT_TRUE(n.t->Seek("33", "IDTAG"));
    n.t->Close();
    EXPECT_EQ(n.told.size(), 1u) << "told again at a later open";
    EXPECT_EQ(FileBytes(n.oldMemo), oldNotes);
    EXPECT_EQ(FileBytes(n.newMemo), newNotes);
}

// The two ways out the words give: the table restored from its backup with the other
// program's file moved away reads every note again; the other program's save kept with the old
// memo file moved away takes new notes in the file the other programs read. Either way
// nothing is told and python3-dbfread reads what this one wrote.
TEST(NotesLeftBehind, EitherRemedyEndsItWithNotesEveryReaderReads) {
    {
        NotesFolder n;
        WriteAll(n.table, n.backup);
        std::filesystem::rename(n.newMemo, n.dir.file("kept.dbt"));
        n.t->Open();
        EXPECT_EQ(n.Notes(), (std::vector<std::string>{"note 1", "note 2", "note 3"}));
        EXPECT_EQ(n.SaveNote(2, "a new note"), "");
        n.t->Close();
        EXPECT_TRUE(n.told.empty()) << n.told[0];
        EXPECT_EQ(n.ReadByDbfread(), "1 'note 1'\n2 'a new note'\n3 'note 3'\n");
    }
    {
        NotesFolder n;
        std::filesystem::rename(n.oldMemo, n.dir.file("kept.DBT"));
        n.t->Open();
        EXPECT_EQ(n.SaveNote(2, "a new note"), "");
        EXPECT_EQ(n.Notes(), (std::vector<std::string>{"", "a new note", ""}));
        n.t->Close();
        EXPECT_TRUE(n.told.empty()) << n.told[0];
        EXPECT_EQ(n.ReadByDbfread(), "1 None\n2 'a new note'\n3 None\n");
    }
}

// Only the other program's file moved away, the table as it saved it: its rows point to none
// of the notes Client.DBT holds. Told once with the backup to restore; the notes file is the
// one every reader reads, so a new note is saved, but nothing drops the old notes.
TEST(NotesLeftBehind, RowsPointingToNoneOfTheNotesAreTold) {
    NotesFolder n;
    std::filesystem::remove(n.newMemo);
    n.t->Open(TTableAccess::ReadOnly);
    n.t->Close();
    n.t->Open(TTableAccess::ReadWrite);
    ASSERT_EQ(n.told.size(), 1u);
    EXPECT_TRUE(Mentions(n.told[0], {n.table, "Client.DBT", "backup", "none of its rows points"})) << n.told[0];
    EXPECT_EQ(n.told[0].find("Client.dbt"), std::string::npos) << n.told[0];
    EXPECT_THROW(n.t->CompressMemoFile(), ECBDBError);
    n.t->Open();
    EXPECT_EQ(n.SaveNote(1, "a new note"), "");
    n.t->Close();
    EXPECT_NE(FileBytes(n.oldMemo).find("note 3"), std::string::npos) << "the notes left behind were dropped";
}

}  // namespace
