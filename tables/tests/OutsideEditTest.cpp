// Tables changed by another dBASE program that leaves the index alone (python3-dbf here):
// every read through the layer finds the right rows, or reports the stale index; a handle
// that may write rebuilds it and logs the repair.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/CodeBase.h"
#include "tables/tests/TablesTestUtil.h"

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
    // Stale at open (rows added or cut away): a read-only open refuses; otherwise the
    // first seek onto a changed row does.
    bool staleAtOpen;
    int seekId;                 // a quote id to find after the edit ...
    int seekRecord;             // ... in this record (0: not found)
    std::vector<int> client10;  // client 10's live quotes after the edit
};

const EditCase kEdits[] = {
    {"AddRow", "t.append({'quoteid': 7, 'custid': 10})", true, 7, 7, {1, 3, 5, 7}},
    {"ChangeKey", "with t[1] as r: r.quoteid = 7777; r.custid = 10", false, 7777, 2, {1, 7777, 3, 5}},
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
    const bool rebuilt = c.staleAtOpen || std::string(c.name) == "ChangeKey";
    ASSERT_EQ(q.log.size(), rebuilt ? 1u : 0u);
    if (rebuilt) {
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
    if (std::string(c.name) == "ChangeKey") {
        ExpectStaleReport(q, [&] { q.t->Seek("2", "QUOTEID"); });
        ExpectStaleReport(q, [&] { q.ClientQuotes(20); });
        return;
    }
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

}  // namespace
