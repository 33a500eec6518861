/*
 * Tests the table layer. This covers the database registry of tables by alias, table creation and
 * its limits, and leases that tie a registration to a scope. It also covers field accessors and
 * their conversions, seeks and tags, exclusive operations, structure and tag conversion, new-key
 * generation and the typed cursor. The fixture gives each test a new temporary directory and its
 * own database. MakePeople creates, through the shared helper, a five-field table with a tag on
 * Name and returns it registered but closed. Several tests open the same files from a second
 * database to show how a handle held elsewhere blocks exclusive work.
 */
#include "tables/Cbdb.h"
#include "tables/CbCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tables/CbdbEngine.h"
#include "tables/TableLease.h"
#include "tables/tests/TablesTestUtil.h"

using namespace tablestest;

// The engine handle, private to the layer, for tests that compare handles.
struct TCBTableTestAccess {
    // Reads the engine handle behind a table. The alias test uses it to show that two
    // registrations of one file get separate handles.
    static DATA4* Handle(const TCBTable& T) { return TCBTable::TEngine::Of(T); }
};
using ::testing::HasSubstr;

namespace {

class CbdbTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<TCBDatabase> db = TCBDatabase::Make();

    // People(Name C10, Age N5, Born D, Active L, Notes M) with a tag on Name.
    TCBTable* MakePeople(const std::string& name = "People.dbf") {
        // Each field is given as name, type, length, decimals. Each tag is given as name and
        // expression, and the description test shows that filter, unique and descending can
        // follow.
        return MakeTable(*db, dir.path(), name,
                         {{"Name", 'C', 10, 0},
                          {"Age", 'N', 5, 0},
                          {"Born", 'D', 8, 0},
                          {"Active", 'L', 1, 0},
                          {"Notes", 'M', 10, 0}},
                         {{"NameTag", "Name"}});
    }

    // The appended record stays locked for the two sets until UnlockRecord. A later edit of the
    // same record needs LockRecord again, as the cursor test does.
    void AddPerson(TCBTable& t, const std::string& name, int age) {
        ASSERT_TRUE(t.AppendRecord());
        t.SetStringField(name, "Name");
        t.SetIntegerField(age, "Age");
        t.UnlockRecord();
    }
};

TEST_F(CbdbTest, AliasesAreNeverReused) {
    MakePeople();  // alias 1
    int32_t a = 0, b = 0, c = 0;
    // After alias 1 is removed, the next registrations get 2 and 3. The counter only rises, so the
    // later registration gets 4 even though 2 and 3 are free again.
    db->RemoveTable(1);
    TCBTable* t1 = db->AddTable("People.dbf", dir.path(), true, a);
    TCBTable* t2 = db->AddTable("People.dbf", dir.path(), true, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_NE(TCBTableTestAccess::Handle(*t1), TCBTableTestAccess::Handle(*t2));
    db->RemoveTable(a);
    EXPECT_TRUE(t2->Active());
    EXPECT_EQ(db->GetTableByAlias(b), t2);
    db->RemoveTable(b);
    db->AddTable("People.dbf", dir.path(), false, c);
    EXPECT_EQ(c, 4);
    db->RemoveTable(99);  // unknown: ignored
    // Only the table added without opening is still registered.
    EXPECT_EQ(db->TableCount(), 1);
}

TEST_F(CbdbTest, RegistryLookupsAndErrors) {
    MakePeople();
    int32_t alias = 0;
    EXPECT_TRUE(db->TableAvailable("People.dbf", dir.path(), alias));
    EXPECT_EQ(alias, 1);
    // A lookup matches the path text exactly. On a miss the alias is set to -1, not left at its
    // old value.
    EXPECT_FALSE(db->TableAvailable("People.dbf", dir.path() + "other/", alias));
    EXPECT_EQ(alias, -1);
    EXPECT_FALSE(db->TableAvailable("PEOPLE.DBF", dir.path(), alias));  // exact comparison

    try {
        db->GetTableByAlias(42);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "Table alias 42 not available for use.");
    }
    try {
        db->AddTable("Missing.dbf", dir.path(), false, alias);
        FAIL();
    } catch (const ECBDBError& e) {
        // The message joins its two sentences with CR LF and gives the directory and file name run
        // together.
        EXPECT_EQ(std::string(e.what()), "Cannot add table to database that does not exist\r\nTable, " + dir.path() +
                                             "Missing.dbf, not found.");
    }
    MakeTable(*db, dir.path(), "Gone.dbf", {{"A", 'C', 5, 0}}, {});
    TCBTable* gone = db->AddTable("Gone.dbf", dir.path(), false, alias);
    // The file is deleted after registration, so the failure only shows at Open. That message
    // carries the engine code -60 and the directory without its trailing separator.
    std::filesystem::remove(dir.file("Gone.dbf"));
    try {
        gone->Open();
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening table " + dir.path() +
                                             "Gone.dbf - error code: -60. The file "
                                             "does not exist in " +
                                             dir.path().substr(0, dir.path().size() - 1) + ".");
    }
    // A differently cased name on disk is still found, and opened.
    TCBTable* t = db->AddTable("PEOPLE.DBF", dir.path(), true, alias);
    EXPECT_TRUE(t->Active());
}

// A file that is not a table: every way of opening it fails and leaves the registry as it was.
TEST_F(CbdbTest, FailedOpenLeavesNothingRegistered) {
    WriteAll(dir.file("Notes.dbf"), "plain text, not a table\n");
    int32_t alias = 0;
    // Opening a file that is not a table fails inside AddTable. The registry keeps no entry, and
    // the alias output finds no holder.
    EXPECT_THROW(db->AddTable("Notes.dbf", dir.path(), true, alias), ECBDBError);
    EXPECT_EQ(db->TableCount(), 0);
    EXPECT_EQ(db->GetTableHolder(alias), nullptr);
    for (TTableAccess access : {TTableAccess::ReadOnly, TTableAccess::ReadWrite}) {
        // A lease that fails to open in either access mode also leaves nothing registered.
        EXPECT_THROW(TTableLease(*db, "Notes.dbf", dir.path(), access), ECBDBError);
        EXPECT_EQ(db->TableCount(), 0);
    }
}

TEST_F(CbdbTest, LeaseOpensWithItsAccessAndAlwaysRemovesTheTable) {
    MakePeople();
    // Drops the registration left by creation, so each lease starts from an empty registry and its
    // removal shows in TableCount.
    db->RemoveTable(1);
    {
        // A lease can be built from a full file path, or from a name and directory as below.
        TTableLease reader(*db, dir.file("People.dbf"), TTableAccess::ReadOnly);
        EXPECT_TRUE(reader->Active());
        EXPECT_TRUE(reader->ReadOnly());
        // A read-only lease refuses to append with an error, not by returning false.
        EXPECT_THROW(reader->AppendRecord(), ECBDBError);
        EXPECT_EQ(db->TableCount(), 1);
    }
    EXPECT_EQ(db->TableCount(), 0);
    try {
        TTableLease writer(*db, "People.dbf", dir.path(), TTableAccess::ReadWrite);
        ASSERT_TRUE(writer->AppendRecord());
        writer->SetStringField("ANN", "Name");
        writer->UnlockRecord();
        // Moving hands the registration to the new lease, and the moved-from lease holds nothing.
        // The table is therefore removed once, when the moved-to lease ends.
        TTableLease moved(std::move(writer));
        EXPECT_FALSE(writer.Held());
        EXPECT_EQ(db->GetTableByAlias(moved.Alias()), moved.Get());
        // Leaving the scope through an exception still removes the table, which the count after
        // the catch shows.
        throw std::runtime_error("leaving early");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(db->TableCount(), 0);
    // A table created and registered elsewhere is taken over, and Close removes it at once.
    TTableLease adopted = TTableLease::Adopt(*db, *MakePeople("More.dbf"));
    adopted.Close();
    EXPECT_EQ(db->TableCount(), 0);
    TTableLease again(*db, "People.dbf", dir.path(), TTableAccess::ReadOnly);
    // The record written through the lease that was left early is on disk.
    EXPECT_EQ(again->GetRecordCount(), 1);
}

TEST_F(CbdbTest, CreatedTableIsClosedAndOverwritesOldFile) {
    TCBTable* t = MakePeople();
    // Creating a table leaves it closed.
    EXPECT_FALSE(t->Active());
    t->Open();
    AddPerson(*t, "ANN", 30);
    t->Close();
    // Creating the same name again replaces the file, so the earlier record is gone. The registry
    // now holds both registrations.
    TCBTable* again = MakePeople();
    again->Open();
    EXPECT_EQ(again->GetRecordCount(), 0);
    EXPECT_EQ(db->TableCount(), 2);
}

TEST_F(CbdbTest, CreationLimitsAreRefusedWithClearErrors) {
    struct Case {
        const char* what;
        std::function<void(TTableHolder&)> fill;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"ten tags",
         [](TTableHolder& h) {
             h.AddCharField("A", 5);
             // Ten tags is one over the nine allowed. The next case gives 257 fields against 256,
             // and the two name cases use eleven characters.
             for (int i = 0; i < 10; ++i) h.AddTag("T" + std::to_string(i), "A", "", false, false);
         },
         "10 index tags given, at most 9"},
        {"257 fields",
         [](TTableHolder& h) {
             for (int i = 0; i < 257; ++i) h.AddCharField("F" + std::to_string(i), 1);
         },
         "257 fields given, at most 256"},
        {"long field name", [](TTableHolder& h) { h.AddCharField("ELEVENCHARS", 5); }, "ELEVENCHARS"},
        {"long tag name",
         [](TTableHolder& h) {
             h.AddCharField("A", 5);
             h.AddTag("ELEVENCHARS", "A", "", false, false);
         },
         "ELEVENCHARS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTableHolder h(db.get());
        h.Table()->SetPath(dir.path());
        h.Table()->SetName("Limits.dbf");
        c.fill(h);
        try {
            db->CreateTableWithoutAdding(h);
            FAIL();
        } catch (const ECBDBError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        // A refused creation writes no file.
        EXPECT_FALSE(std::filesystem::exists(dir.file("Limits.dbf")));
    }
    TTableHolder h(db.get());
    // A directory path over 260 characters is also refused.
    h.Table()->SetPath(dir.path() + std::string(260, 'x') + "/");
    h.Table()->SetName("Long.dbf");
    h.AddCharField("A", 5);
    EXPECT_THROW(db->CreateTableWithoutAdding(h), ECBDBError);
}

TEST_F(CbdbTest, HolderShortcutsAndDestruction) {
    TTableHolder h(db.get());
    h.AddDateField("DOB");
    h.AddBooleanField("Flag");
    h.AddMemoField("Memo");
    // The shortcuts give date fields length 8, flags 1 and memos 10, all with no decimals. FLoc is
    // -1 while the field list is only a definition.
    const TFieldInfo& d = *h.CreateFieldList()[0];
    EXPECT_EQ(d.FType, 'D');
    EXPECT_EQ(d.FLen, 8);
    EXPECT_EQ(d.FDec, 0);
    EXPECT_EQ(d.FLoc, -1);
    EXPECT_EQ(h.CreateFieldList()[1]->FLen, 1);
    EXPECT_EQ(h.CreateFieldList()[2]->FLen, 10);

    MakePeople();
    {
        auto holder = std::make_unique<TTableHolder>(db.get());
        holder->Table()->SetPath(dir.path());
        holder->Table()->SetName("People.dbf");
        holder->Table()->Open();
    }  // destroying the holder closes its table: an exclusive open now succeeds
    // Later opens deny other readers and writers. This succeeds only if no other handle still
    // holds the file.
    db->SetAccessMode(OPEN4DENY_RW);
    int32_t alias = 0;
    EXPECT_NO_THROW(db->AddTable("People.dbf", dir.path(), true, alias));
}

// Each case splits the expression at '+' into whole parts with their function calls, and lists the
// identifiers inside as field names, without function names or numeric arguments. The 26-letter
// case shows a name cut to 20 characters.
TEST(ParseTagExpression, SplitsFieldNamesAndParts) {
    struct Case {
        const char* expr;
        TTagFields fields;
        TTagExpParts parts;
    };
    const std::vector<Case> cases = {
        {"STR(A,10)", {"A"}, {"STR(A,10)"}},
        {"A+B", {"A", "B"}, {"A", "B"}},
        {"UPPER(A)", {"A"}, {"UPPER(A)"}},
        {"DTOS(A)+STR(B,10)", {"A", "B"}, {"DTOS(A)", "STR(B,10)"}},
        {"upper(Last)+dtos(Born)", {"Last", "Born"}, {"upper(Last)", "dtos(Born)"}},
        {"SUBSTR(Code,1,3)", {"Code"}, {"SUBSTR(Code,1,3)"}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"ABCDEFGHIJKLMNOPQRST"}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}},
        {"STR(LinkID,10)+STR(Type,5)", {"LinkID", "Type"}, {"STR(LinkID,10)", "STR(Type,5)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        TTagFields f;
        TTagExpParts p;
        ParseTagExpression(c.expr, f, p);
        EXPECT_EQ(f, c.fields);
        EXPECT_EQ(p, c.parts);
    }
}

TEST(Padding, KeyTexts) {
    // A key is padded on the left to width 10, so 123 gets seven blanks.
    EXPECT_EQ(KeyToSeekString(123), "       123");
    // Text longer than the width is returned whole, not cut.
    EXPECT_EQ(PadLeft("12345678901", 10), "12345678901");
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("é", 3), "é  ");  // counted in characters
    EXPECT_EQ(PadLeftChar("7", 3, '0'), "007");
}

TEST_F(CbdbTest, DateAndFlagConventions) {
    TCBTable* t = MakePeople();
    t->Open();
    ASSERT_TRUE(t->AppendRecord());
    // A blank date reads as a slashed empty mask as text and as 0 as a value.
    EXPECT_EQ(t->GetDateFieldAsString("Born"), "  /  /    ");
    EXPECT_EQ(t->GetDateField("Born"), 0);
    t->SetDateField(EncodeDate(2024, 3, 1), "Born");
    t->SetBooleanField(true, "Active");
    t->UnlockRecord();
    // Field locations start at 1, so 3 is Born, stored as year, month, day digits. Location 4 is
    // the flag.
    EXPECT_EQ(t->GetFieldByLocation(3), "20240301");
    EXPECT_EQ(t->GetDateFieldAsString("Born"), "03/01/2024");
    EXPECT_EQ(t->GetDateField("Born"), EncodeDate(2024, 3, 1));
    EXPECT_EQ(t->GetFieldByLocation(4), "T");
    EXPECT_TRUE(t->GetBooleanField("Active"));
    t->SetDateField(0, "Born");
    // A date value of 0 is written as a real day, not as a blank field, even though a blank field
    // reads back as 0.
    EXPECT_EQ(t->GetFieldByLocation(3), "18991230");
}

TEST_F(CbdbTest, TextRoundTripsThroughWindows1252) {
    TCBTable* t = MakePeople();
    t->Open();
    ASSERT_TRUE(t->AppendRecord());
    // UTF-8 text goes in and is stored in the table's code page. Read back without AutoTrim, the
    // six characters come with four blanks to fill the width of 10.
    t->SetStringField("Zoë €5", "Name");
    t->SetMemoField("Café ñ\r\nline two", "Notes");
    t->UnlockRecord();
    EXPECT_EQ(t->GetStringField("Name"), "Zoë €5    ");
    t->SetAutoTrim(true);
    EXPECT_EQ(t->GetStringField("Name"), "Zoë €5");
    EXPECT_EQ(t->GetMemoField("Notes"), "Café ñ\r\nline two");
    // The seek text is converted the same way before it is matched against the tag.
    EXPECT_TRUE(t->Seek("Zoë", "NameTag"));
    // Compressing the memo file keeps the table open and the memo readable.
    t->CompressMemoFile();
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->GetMemoField("Notes"), "Café ñ\r\nline two");
}

TEST_F(CbdbTest, ReadOnlyTableKeepsTheOwnerSetting) {
    TCBTable* t = MakePeople();
    // A read-only open of one table does not change the database's read-only setting.
    t->Open(TTableAccess::ReadOnly);
    EXPECT_FALSE(db->OpenReadOnly());
    // The engine refuses the write: that is an error with its code, not a busy lock.
    EXPECT_THROW(t->AppendRecord(), ECBDBError);
    t->Close();
    t->Open(TTableAccess::ReadWrite);
    EXPECT_TRUE(t->AppendRecord());
    t->UnlockRecord();
    EXPECT_EQ(t->GetRecordCount(), 1);
    // The database's setting makes every later open read-only, whatever it asks; an open
    // before it was set keeps its access.
    db->SetOpenReadOnly(true);
    // The table was opened read-write before the setting changed, so it can still write.
    EXPECT_TRUE(t->AppendRecord());
    t->UnlockRecord();
    t->Close();
    // Asking for read-write after the setting is on still gives a read-only table.
    t->Open(TTableAccess::ReadWrite);
    EXPECT_THROW(t->AppendRecord(), ECBDBError);
    db->SetOpenReadOnly(false);
    t->Close();
    t->Open();
    EXPECT_TRUE(t->AppendRecord());
    t->UnlockRecord();
}

// A table that takes itself for its own work (deny-write) changes nothing of its database:
// another table opened meanwhile is shared as the database says.
TEST_F(CbdbTest, DenyWriteReopenIsTheTablesOwn) {
    TCBTable* t = MakePeople();
    TCBTable* other = MakePeople("Other.dbf");
    t->Open();
    // The deny-write reopen leaves the database's access mode as it was.
    t->ReopenDenyWrite();
    EXPECT_EQ(db->AccessMode(), OPEN4DENY_NONE);
    other->Open();
    auto second = TCBDatabase::Make();
    int32_t alias = 0;
    EXPECT_NO_THROW(second->AddTable("Other.dbf", dir.path(), true, alias));
    // A second database can open Other, but not People while People is held deny-write.
    EXPECT_THROW(second->AddTable("People.dbf", dir.path(), true, alias), ECBDBError);
    // Restoring keeps the table open and shared again, so the second database can open it.
    t->RestoreAccessMode();
    EXPECT_TRUE(t->Active());
    EXPECT_NO_THROW(second->AddTable("People.dbf", dir.path(), true, alias));
}

TEST_F(CbdbTest, UnknownFieldRaisesInEveryAccessor) {
    TCBTable* t = MakePeople();
    t->Open();
    AddPerson(*t, "ANN", 30);
    // Every getter and setter by name raises the same message, naming the field and the table
    // file.
    const std::vector<std::function<void()>> calls = {
        [&] { t->GetStringField("Nope"); },        [&] { t->GetIntegerField("Nope"); },
        [&] { t->GetLongField("Nope"); },          [&] { t->GetBooleanField("Nope"); },
        [&] { t->GetFloatField("Nope"); },         [&] { t->GetMemoField("Nope"); },
        [&] { t->GetDateFieldAsString("Nope"); },  [&] { t->GetDateField("Nope"); },
        [&] { t->SetStringField("x", "Nope"); },   [&] { t->SetIntegerField(1, "Nope"); },
        [&] { t->SetLongField(1, "Nope"); },       [&] { t->SetFloatField(1, "Nope"); },
        [&] { t->SetBooleanField(true, "Nope"); }, [&] { t->SetMemoField("x", "Nope"); },
        [&] { t->SetDateField(1, "Nope"); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            FAIL();
        } catch (const ECBDBError& e) {
            EXPECT_STREQ(e.what(), "Field \"Nope\" not found in People.dbf.");
        }
    }
    // Location 9 is past the five fields, and 0 is below the first location, which is 1.
    EXPECT_THROW(t->GetFieldByLocation(9), ECBDBError);
    EXPECT_THROW(t->GetIntegerFieldByLocation(0), ECBDBError);
}

TEST_F(CbdbTest, EngineErrorAfterWriteIsReported) {
    TCBTable* t = MakePeople();
    t->Open();
    ASSERT_TRUE(t->AppendRecord());
    try {
        t->SetIntegerField(1234567, "Age");  // does not fit 5 digits
        FAIL();
    } catch (const ECBDBError& e) {
        // The message names the field and the table, then gives the engine's negative error code
        // after a blank line.
        EXPECT_THAT(e.what(), HasSubstr("Error writing field Age in table People.dbf\r\n\r\nCodebase Error Code = -"));
    }
    t->UnlockRecord();
}

TEST_F(CbdbTest, PaddedPlainAndPrefixSeeks) {
    TCBTable* t = MakeTable(*db, dir.path(), "Keys.dbf", {{"Code", 'C', 10, 0}, {"Name", 'C', 10, 0}},
                            {{"CodeTag", "Code"}, {"NameTag", "Name"}});
    t->Open();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {KeyToSeekString(123), "SMITH"}, {"123", "JONES"}, {"9", "SMYTHE"}, {"77", "BROWN"}};
    for (const auto& [code, name] : rows) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetStringField(code, "Code");
        t->SetStringField(name, "Name");
        t->UnlockRecord();
    }
    t->SetAutoTrim(true);
    ASSERT_TRUE(t->Seek(KeyToSeekString(123), "CodeTag"));
    EXPECT_EQ(t->GetStringField("Name"), "SMITH");
    ASSERT_TRUE(t->Seek("123", "CodeTag"));
    EXPECT_EQ(t->GetStringField("Name"), "JONES");
    // A text that no key starts with gives false.
    EXPECT_FALSE(t->Seek("555", "CodeTag"));
    // An empty tag name seeks on the selected tag.
    t->SetSortOrder("NameTag");
    // The selected tag's name comes back in upper case.
    EXPECT_EQ(t->GetSortOrder(), "NAMETAG");
    ASSERT_TRUE(t->Seek("BROWN"));
    EXPECT_EQ(t->GetStringField("Code"), "77");
    // A prefix walks with SeekNext through every key that starts with it.
    ASSERT_TRUE(t->Seek("SM", "NameTag"));
    EXPECT_EQ(t->GetStringField("Name"), "SMITH");
    ASSERT_TRUE(t->SeekNext("SM"));
    EXPECT_EQ(t->GetStringField("Name"), "SMYTHE");
    EXPECT_FALSE(t->SeekNext("SM"));
    // An empty name clears the order, and GetSortOrder then returns empty text.
    t->SetSortOrder("");
    EXPECT_EQ(t->GetSortOrder(), "");
    try {
        t->SetSortOrder("NoTag");
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_EQ(std::string(e.what()), "Tag \"NoTag\" not found in table " + dir.path() + "Keys.dbf.");
    }
}

TEST_F(CbdbTest, DescriptionsAndClone) {
    TCBTable* t =
        MakeTable(*db, dir.path(), "Src.dbf", {{"Id", 'N', 10, 0}, {"Amount", 'N', 12, 2}, {"Name", 'C', 20, 0}},
                  {{"IdTag", "Id", "", true, false}, {"NameDesc", "UPPER(Name)", "Id>0", false, true}});
    // The field list needs an open table.
    EXPECT_THROW(t->FieldList(), ECBDBError);  // closed
    t->Open();
    EXPECT_EQ(t->FieldCount(), 3);
    // Field lookup ignores case, and names come back in upper case.
    ASSERT_NE(t->GetFieldInfoByName("amount"), nullptr);
    EXPECT_EQ(t->GetFieldInfoByName("amount")->FDec, 2);
    EXPECT_EQ(t->GetFieldInfoByLocation(0)->FName, "ID");
    EXPECT_EQ(t->GetFieldInfoByLocation(0)->FLoc, 1);
    // With three fields, index 3 is past the end and gives null, not an error.
    EXPECT_EQ(t->GetFieldInfoByLocation(3), nullptr);
    TTagInfo* tag = t->GetTagInfoByName("namedesc");
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->FDescending);
    // The tag's field list keeps the field name as written in its expression.
    EXPECT_EQ(tag->FTagFields, TTagFields({"Name"}));

    // With 0 as the last argument the clone refuses an existing target, as the next call shows.
    // With 1 it replaces the target.
    TCBTable* c = t->CloneStructure(dir.path(), "Copy.dbf", 0);
    ASSERT_NE(c, nullptr);
    c->Open();
    EXPECT_EQ(c->FieldCount(), 3);
    EXPECT_EQ(c->GetFieldInfoByName("AMOUNT")->FLen, 12);
    EXPECT_TRUE(c->GetTagInfoByName("IDTAG")->FUnique);
    EXPECT_TRUE(c->GetTagInfoByName("NAMEDESC")->FDescending);
    EXPECT_EQ(c->GetTagInfoByName("NAMEDESC")->FFilter, "Id>0");
    try {
        t->CloneStructure(dir.path(), "Copy.dbf", 0);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot clone table structure.\r\nTable Copy.dbf already exists at location " + dir.path());
    }
    EXPECT_NE(t->CloneStructure(dir.path(), "Copy.dbf", 1), nullptr);
}

TEST_F(CbdbTest, AddTagAndDuplicateTag) {
    TCBTable* t = MakePeople();
    t->Open();
    AddPerson(*t, "BOB", 40);
    AddPerson(*t, "ANN", 30);
    TTagInfo age;
    age.FName = "AgeTag";
    age.FExpression = "Age";
    // A tag added to an open table with records keeps the table open and indexes the rows already
    // there.
    t->AddTag(age);
    EXPECT_TRUE(t->Active());
    ASSERT_TRUE(t->Seek("30", "AgeTag"));
    // Without AutoTrim the name comes back padded to its width.
    EXPECT_EQ(t->GetStringField("Name"), "ANN       ");
    try {
        t->AddTag(age);
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Tag name \"AgeTag\" already exists in table on AddTag.\r\n\r\n" + dir.path() + "People.dbf");
    }
}

TEST_F(CbdbTest, PackZapAndReindexNeedTheTableToThemselves) {
    TCBTable* t = MakePeople();
    t->PackAndReindex();  // closed: nothing
    EXPECT_FALSE(t->Active());
    t->Open();
    AddPerson(*t, "ANN", 30);
    AddPerson(*t, "BOB", 40);
    AddPerson(*t, "CID", 50);
    // Deletes BOB, the second record.
    t->GoToRecord(2);
    ASSERT_TRUE(t->LockRecord());
    t->DeleteRecord();
    t->UnlockRecord();

    // Another handle on the table (another workstation): every exclusive operation fails
    // and changes nothing.
    auto other = TCBDatabase::Make();
    int32_t alias = 0;
    other->AddTable("People.dbf", dir.path(), true, alias);
    try {
        // The message reports the file as in use by another program, with engine code -610.
        t->PackAndReindex();
        FAIL();
    } catch (const ECBDBError& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("is in use by another program and cannot be opened exclusively - error code: -610"));
    }
    EXPECT_THROW(t->Zap(), ECBDBError);
    TTagInfo age;
    age.FName = "AgeTag";
    age.FExpression = "Age";
    // Rebuilding the index also fails, and the old index file and its tags stay usable.
    EXPECT_THROW(t->CreateIndexFile({&age}), ECBDBError);
    EXPECT_TRUE(std::filesystem::exists(dir.file("People.mdx")));
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->GetRecordCount(), 3);
    EXPECT_TRUE(t->Seek("BOB", "NameTag"));  // the old index is intact
    // After the other handle is gone, the exclusive operations below succeed.
    other->RemoveTable(alias);

    // Packing removes BOB and leaves the table open at record 1, with the database's access mode
    // back to shared.
    t->PackAndReindex();
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->GetRecordCount(), 2);
    EXPECT_EQ(t->GetRecordNumber(), 1);
    EXPECT_FALSE(t->Seek("BOB", "NameTag"));
    EXPECT_TRUE(t->Seek("CID", "NameTag"));
    EXPECT_EQ(db->AccessMode(), OPEN4DENY_NONE);

    // Zap removes every record, so the table is empty and the cursor is at an end.
    t->Zap();
    EXPECT_TRUE(t->Empty());
    EXPECT_TRUE(t->Eof() || t->Bof());
}

TEST_F(CbdbTest, CreateIndexFileReplacesTheTags) {
    TCBTable* t = MakePeople();
    t->Open();
    AddPerson(*t, "ANN", 30);
    TTagInfo age;
    age.FName = "AgeTag";
    age.FExpression = "Age";
    // The new index holds only the given tags, so NameTag is gone. The table stays open, and the
    // database's auto-open and access settings are as before.
    t->CreateIndexFile({&age});
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(t->GetTagInfoByName("NameTag"), nullptr);
    EXPECT_TRUE(t->Seek("30", "AgeTag"));
    EXPECT_TRUE(db->AutoOpenIndex());
    EXPECT_EQ(db->AccessMode(), OPEN4DENY_NONE);
}

TEST_F(CbdbTest, CopyTablesCopiesWhatExistsAndOverwrites) {
    MakePeople();                                                     // .dbf .mdx .dbt
    MakeTable(*db, dir.path(), "Plain.dbf", {{"A", 'C', 5, 0}}, {});  // .dbf only
    std::filesystem::create_directory(dir.file("dest"));
    WriteAll(dir.file("dest/People.dbf"), "old");
    // Copies each registered table's data file, and its index and memo files where they exist,
    // replacing the old file in the target.
    db->CopyTables(dir.file("dest/"));
    for (const char* f : {"People.dbf", "People.mdx", "People.dbt", "Plain.dbf"})
        EXPECT_EQ(ReadAll(dir.file(std::string("dest/") + f)), ReadAll(dir.file(f))) << f;
    EXPECT_FALSE(std::filesystem::exists(dir.file("dest/Plain.mdx")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("dest/Plain.dbt")));
}

TEST_F(CbdbTest, ConvertTableStructureNumbersAndDefaults) {
    TCBTable* old = MakeTable(*db, dir.path(), "Old.dbf", {{"Name", 'C', 10, 0}, {"Gone", 'C', 5, 0}}, {});
    TCBTable* fresh = MakeTable(
        *db, dir.path(), "New.dbf",
        {{"Seq", 'N', 5, 0}, {"Name", 'C', 10, 0}, {"Kind", 'C', 4, 0}, {"Flag", 'L', 1, 0}, {"Rate", 'N', 6, 2}}, {});
    TCBTable* defs = MakeTable(*db, dir.path(), "Defs.dbf",
                               {{"Seq", 'N', 5, 0}, {"Kind", 'C', 4, 0}, {"Flag", 'L', 1, 0}, {"Rate", 'N', 6, 2}}, {});
    old->Open();
    for (const char* n : {"A", "B", "C", "D"}) {
        ASSERT_TRUE(old->AppendRecord());
        old->SetStringField(n, "Name");
        old->UnlockRecord();
    }
    old->GoToRecord(2);
    old->LockRecord();
    old->DeleteRecord();
    old->UnlockRecord();
    defs->Open();
    ASSERT_TRUE(defs->AppendRecord());
    defs->SetIntegerField(-9999, "Seq");
    defs->SetStringField("HOME", "Kind");
    defs->SetBooleanField(true, "Flag");
    defs->SetFloatField(1.25, "Rate");
    defs->UnlockRecord();
    fresh->Open();

    // Each row reported as (row number, record count).
    struct TRecorder : TSilentProgress {
        // Each progress call is recorded with the position and the maximum.
        std::vector<std::pair<int, int>> Seen;
        void SetPosition(int Done) override {
            TSilentProgress::SetPosition(Done);
            Seen.emplace_back(Done, Max());
        }
    } recorder;
    // Copies the old rows into the new table, skipping the deleted "B". Fields with the same name
    // are taken from the old row. Fields the old table lacks come from the first defaults record,
    // except Seq, which numbers the rows 1, 2, 3 in place of -9999. Progress is reported for each
    // of the four old records, including the deleted one.
    db->ConvertTableStructure(*fresh, *old, defs, &recorder);
    const std::vector<std::pair<int, int>>& progress = recorder.Seen;
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), std::make_pair(4, 4));
    ASSERT_EQ(fresh->GetRecordCount(), 3);
    fresh->SetAutoTrim(true);
    const std::vector<std::pair<int, std::string>> expected = {{1, "A"}, {2, "C"}, {3, "D"}};
    fresh->First();
    for (const auto& [seq, name] : expected) {
        EXPECT_EQ(fresh->GetIntegerField("Seq"), seq);
        EXPECT_EQ(fresh->GetStringField("Name"), name);
        EXPECT_EQ(fresh->GetStringField("Kind"), "HOME");
        EXPECT_TRUE(fresh->GetBooleanField("Flag"));
        EXPECT_DOUBLE_EQ(fresh->GetFloatField("Rate"), 1.25);
        fresh->Next();
    }
}

TEST_F(CbdbTest, ConvertTableTagsRebuildsTheOldIndex) {
    TCBTable* old = MakePeople("Old.dbf");
    TCBTable* fresh = MakeTable(*db, dir.path(), "New.dbf", {{"Name", 'C', 10, 0}, {"Age", 'N', 5, 0}},
                                {{"AgeTag", "Age"}, {"NameUp", "UPPER(Name)"}});
    old->Open();
    AddPerson(*old, "ann", 30);
    fresh->Open();
    // Rebuilds the old table's index with the new table's tags, so NameUp can be used and NameTag
    // is gone.
    db->ConvertTableTags(*fresh, *old);
    EXPECT_TRUE(old->Seek("ANN", "NameUp"));
    EXPECT_EQ(old->GetTagInfoByName("NameTag"), nullptr);
}

TEST_F(CbdbTest, NewTableKey) {
    TCBTable* t = MakeTable(*db, dir.path(), "Quote.DBF", {{"Key", 'N', 10, 0}}, {{"KeyTag", "Key"}});
    t->Open();
    // An empty table gives 1.
    EXPECT_EQ(GetNewTableKey("Key", "KeyTag", *t), 1);
    for (int k : {5, 41, 3}) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetIntegerField(k, "Key");
        t->UnlockRecord();
    }
    // The new key is one above the highest key, 41, whatever order the keys were added in.
    EXPECT_EQ(GetNewTableKey("Key", "KeyTag", *t), 42);
    // Appends a record with the new key written and leaves it locked, so it has to be unlocked.
    EXPECT_EQ(AppendRecordWithNewKey("Key", "KeyTag", *t), 42);
    t->UnlockRecord();
    EXPECT_EQ(t->GetIntegerField("Key"), 42);
    EXPECT_EQ(t->GetRecordCount(), 4);
}

TEST_F(CbdbTest, NewTableKeyGivesUpAfter499Probes) {
    // A character key tag: "99" sorts last, so the probes start at 100.
    TCBTable* t = MakeTable(*db, dir.path(), "Quote.DBF", {{"Key", 'C', 10, 0}}, {{"KeyTag", "Key"}});
    t->Open();
    auto add = [&](int k) {
        ASSERT_TRUE(t->AppendRecord());
        t->SetStringField(std::to_string(k), "Key");
        t->UnlockRecord();
    };
    add(99);
    // Keys 100 through 597 are taken, so each probe from 100 up finds its key in use until 598.
    for (int k = 100; k <= 597; ++k) add(k);
    EXPECT_EQ(GetNewTableKey("Key", "KeyTag", *t), 598);  // the 499th probe
    add(598);
    // With 598 taken too, all 499 probes hit a used key, and the error names the table.
    try {
        const int32_t k = GetNewTableKey("Key", "KeyTag", *t);
        FAIL() << k;
    } catch (const ECBDBError& e) {
        EXPECT_STREQ(e.what(), "Max attempts exceeded on new record key for Quote.DBF");
    }
}

TEST_F(CbdbTest, NotOpenMessagesAndFilter) {
    TCBTable* t = MakePeople();
    try {
        t->TagList();
        FAIL();
    } catch (const ECBDBError& e) {
        // The message names the table path and the operation that needed the table open.
        EXPECT_EQ(std::string(e.what()),
                  "Access to table (" + dir.path() + "People.dbf) via TCBTable.LoadDBTagList when table NOT OPEN");
    }
    t->Open();
    AddPerson(*t, "ANN", 30);
    AddPerson(*t, "BOB", 40);
    // With the filter set, RecordFiltered is true for a record that fails it. ANN at 30 fails and
    // BOB at 40 passes.
    t->SetFilter("Age > 35");
    EXPECT_EQ(t->Filter(), "Age > 35");
    t->First();
    EXPECT_TRUE(t->RecordFiltered());
    t->Next();
    EXPECT_FALSE(t->RecordFiltered());
    // Empty text clears the filter.
    t->SetFilter("");
    EXPECT_FALSE(t->RecordFiltered());
    // An expression that does not parse is refused when it is set.
    EXPECT_THROW(t->SetFilter("Age >"), ECBDBError);
}

TEST_F(CbdbTest, RemoveDataFileDeletesTheTableFilesAndEndsTheHandle) {
    TCBTable* t = MakePeople();
    t->Open();
    t->SetFilter("Age > 1");
    ASSERT_TRUE(std::filesystem::exists(dir.file("People.mdx")));
    // Removes the data, memo and index files and closes the table, even with a filter set.
    EXPECT_TRUE(t->RemoveDataFile());
    EXPECT_FALSE(t->Active());
    for (const char* name : {"People.dbf", "People.dbt", "People.mdx"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
}

}  // namespace

namespace {

// The cursor reads what the accessors by name read, typed, with the code page converted.
TEST_F(CbdbTest, CursorReadsTypedValuesByColumn) {
    TCBTable* t = MakePeople();
    t->Open();
    AddPerson(*t, "  Zoë ", 42);  // stored in the table's code page, blanks around it
    // The appended record was unlocked by AddPerson, so it must be locked again before it is
    // edited.
    ASSERT_TRUE(t->LockRecord());
    t->SetDateField(EncodeDate(2024, 3, 1), "Born");
    t->SetBooleanField(true, "Active");
    t->UnlockRecord();
    AddPerson(*t, "Al", 7);  // a blank date and flag
    // The edits are flushed before the cursor is built over the table.
    t->Flush();

    TCBCursor c(*t);
    // Column lookup ignores case.
    const TCBColumn name = c.Column("name"), age = c.Column("Age"), born = c.Column("Born"),
                    active = c.Column("Active");
    EXPECT_EQ(name.Type(), 'C');
    EXPECT_EQ(name.Width(), 10);
    // FindColumn returns an invalid column for an unknown name, while Column raises the same error
    // as the accessors by name.
    EXPECT_FALSE(c.FindColumn("Missing").Valid());
    try {
        c.Column("Missing");
        ADD_FAILURE() << "an unknown column was read";
    } catch (const ECBDBError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Field \"Missing\" not found in People.dbf"));
    }

    // An empty order walks the records in record order.
    c.SetOrder("");
    c.First();
    ASSERT_FALSE(c.Eof());
    // Text trims the blanks and converts to UTF-8. TrimmedBytes trims but keeps the stored
    // code-page byte, and Bytes returns the full width of 10.
    EXPECT_EQ(name.Text(), "Zoë");
    EXPECT_EQ(name.TrimmedBytes(), "Zo\xEB");
    EXPECT_EQ(name.Bytes().size(), 10u);
    EXPECT_EQ(age.Integer(), 42);
    EXPECT_EQ(age.Number(), 42.0);
    // DateValue is the stored date as a year, month, day number. A blank date gives 0, and a blank
    // flag gives false.
    EXPECT_EQ(born.DateValue(), 20240301);
    EXPECT_TRUE(active.Flag());
    EXPECT_FALSE(c.Deleted());
    c.Next();
    EXPECT_EQ(name.Text(), "Al");
    EXPECT_EQ(born.DateValue(), 0);
    EXPECT_FALSE(active.Flag());
    c.Next();
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(c.RecordCount(), 2);
    // A seek through the cursor moves the columns to the found record. SeekNext gives false
    // because only one key starts with "Al".
    EXPECT_TRUE(c.Seek("Al", "NameTag"));
    EXPECT_EQ(age.Integer(), 7);
    EXPECT_FALSE(c.SeekNext("Al"));

    t->Close();
    // A cursor cannot be built over a closed table.
    EXPECT_THROW(TCBCursor{*t}, ECBDBError);
}

}  // namespace
