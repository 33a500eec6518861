// The notes store over Notes.dbf: what it writes (checked by an independent dBASE reader),
// what it reads back, and the selections by owner and link.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "sticky/kvyNotesCBDB.h"
#include "sticky/tests/NotesFixture.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

namespace {

// The script's output (and errors); its arguments follow the script as sys.argv[1:].
std::string RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
    // With -c, Python sets sys.argv[0] to "-c", so the extra arguments become sys.argv[1:]. Errors
    // are merged into the output, so a failing script shows its traceback in the failed
    // comparison.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, TToolOptions().WithStderr()).Output;
}

// Each test starts from a fresh folder holding an empty notes table, a new database, and a store
// over that folder, so keys begin at 1.
class NotesStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        stickytest::MakeNotesTable(Folder);
        DB = TCBDatabase::Make();
        Store = std::make_unique<TkvyNotesCBDB>(DB.get(), Folder);
    }
    // The key is left at its default of -1, so the first SaveNote treats the note as new and gives
    // it a key.
    std::unique_ptr<TStickyNote> Note(int32_t Owner, int32_t Link, const std::string& Text) {
        auto n = std::make_unique<TStickyNote>();
        n->FOwnerID = Owner;
        n->FLinkID = Link;
        n->FNotes = Text;
        n->FModifiedBy = "author";
        return n;
    }
    // Keys in list order, so a comparison checks the order of the selection as well as its
    // members.
    std::vector<int32_t> Keys(const TStickyNoteList& Notes) {
        std::vector<int32_t> k;
        for (const auto& n : Notes) k.push_back(n->Key());
        return k;
    }

    // Temp is declared before Folder because Folder is built from Temp.Path() and members are
    // initialised in declaration order.
    TTestTempFolder Temp{"sticky-store-"};
    std::string Folder = Temp.Path() + "/";
    std::unique_ptr<TCBDatabase> DB;
    std::unique_ptr<TkvyNotesCBDB> Store;
};

// dbfread decodes as cp1252 with strict errors, so the expected output shows that the e-acute and
// the euro sign are stored as cp1252 bytes. MODIFIEDBY comes out as 'Bert', the current modifier,
// not the note's 'Anna'.
TEST_F(NotesStoreTest, WritesEveryFieldAsAnIndependentReaderSeesIt) {
    TStickyNote n;
    n.FOwnerID = 5;
    n.FLinkID = 9;
    n.FLinkDescription = "Smith & Sons";
    n.FModified = 46369.75;  // 12/13/2026 6:00 PM
    n.FModifiedBy = "Anna";
    n.FCurrentModifier = "Bert";  // the user working on it now is written as last modifier
    n.FNoteColor = 14468205;
    n.FAutoShow = true;
    n.FNotes =
        "Call back\r\nabout the caf\xC3\xA9 \xE2\x82\xAC"
        "5";
    // The first note saved into the empty table gets key 1, and SaveNote writes it back into the
    // note.
    ASSERT_TRUE(Store->SaveNote(n));
    EXPECT_EQ(n.Key(), 1);

    const std::string out = RunPython(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding=\"cp1252\", char_decode_errors=\"strict\")\n"
        "for r in t:\n"
        "    print(r[\"KEY\"], r[\"OWNERID\"], r[\"LINKID\"], repr(r[\"LINKDESC\"]), r[\"MODIFIED\"], "
        "repr(r[\"MODIFIEDBY\"]), r[\"COLOR\"], r[\"AUTOSHOW\"], repr(r[\"NOTES\"]))\n",
        {Folder + "Notes.dbf"});
    EXPECT_EQ(out,
              "1 5 9 'Smith & Sons' 46369.75 'Bert' 14468205 True 'Call back\\r\\nabout the caf\xC3\xA9 \xE2\x82\xAC"
              "5'\n");
}

// The modifier written on saving ("Bert") comes back as FModifiedBy, and FCurrentModifier comes
// back empty.
TEST_F(NotesStoreTest, ReadsBackTrimmedWithTheModifierAsAuthor) {
    auto n = Note(5, 9, "text");
    n->FLinkDescription = "Policy 12";
    n->FCurrentModifier = "Bert";
    ASSERT_TRUE(Store->SaveNote(*n));

    TStickyNote back;
    ASSERT_TRUE(Store->LoadNote(n->Key(), back));
    EXPECT_EQ(back.Key(), n->Key());
    EXPECT_EQ(back.FLinkDescription, "Policy 12");  // the table pads it with blanks
    EXPECT_EQ(back.FModifiedBy, "Bert");
    EXPECT_EQ(back.FCurrentModifier, "");
    EXPECT_EQ(back.FOwnerID, 5);
    EXPECT_EQ(back.FLinkID, 9);
    EXPECT_EQ(back.FNotes, "text");
    EXPECT_NEAR(back.FModified, n->FModified, 1e-7);  // as many decimals as the field keeps
}

// Only the padding is dropped on reading: blanks the user typed at the start of a text, and
// the note's own blank lines at its end, come back.
TEST_F(NotesStoreTest, TextsKeepTheirLeadingBlanksAndTheNoteItsLineEnds) {
    // FCurrentModifier is empty here, so the note's own FModifiedBy, leading blank included, is
    // what is written and read back.
    auto n = Note(5, 9, "  indented\r\n\r\n");
    n->FLinkDescription = "  Policy 12";
    n->FModifiedBy = " Anna";
    ASSERT_TRUE(Store->SaveNote(*n));

    TStickyNote back;
    ASSERT_TRUE(Store->LoadNote(n->Key(), back));
    EXPECT_EQ(back.FNotes, "  indented\r\n\r\n");
    EXPECT_EQ(back.FLinkDescription, "  Policy 12");
    EXPECT_EQ(back.FModifiedBy, " Anna");
}

// Keys count up in save order: the second note gets key+1. The second save of the first note keeps
// its key and rewrites that row, so LoadAll still finds two rows, which the test expects in key
// order.
TEST_F(NotesStoreTest, SecondSaveRewritesTheRowTheFirstGaveAKey) {
    auto n = Note(1, -1, "first");
    ASSERT_TRUE(Store->SaveNote(*n));
    const int32_t key = n->Key();
    auto other = Note(2, -1, "other");
    ASSERT_TRUE(Store->SaveNote(*other));
    EXPECT_EQ(other->Key(), key + 1);

    n->FNotes = "second";
    ASSERT_TRUE(Store->SaveNote(*n));
    EXPECT_EQ(n->Key(), key);
    TStickyNoteList all;
    Store->LoadAll(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->FNotes, "second");
    EXPECT_EQ(all[1]->FNotes, "other");
}

// LoadNote on an absent key returns false and leaves the target as it was, key -1 included.
TEST_F(NotesStoreTest, MissingAndDeletedNotesAreNotLoadedOrWrittenAgain) {
    TStickyNote untouched;
    untouched.FNotes = "keep";
    EXPECT_FALSE(Store->LoadNote(77, untouched));
    EXPECT_EQ(untouched.FNotes, "keep");
    EXPECT_EQ(untouched.Key(), -1);

    auto n = Note(3, 4, "gone soon");
    ASSERT_TRUE(Store->SaveNote(*n));
    Store->DeleteNote(n->Key());
    Store->DeleteNote(n->Key());  // a second delete changes nothing
    EXPECT_FALSE(Store->LoadNote(n->Key(), untouched));
    EXPECT_FALSE(Store->NotesExistForOwnerID(3));
    EXPECT_FALSE(Store->NotesExistForLinkID(4));

    // A window still open on the deleted note closes with changes: nothing is written.
    n->FNotes = "edited after the delete";
    // SaveNote on a keyed note whose row is deleted returns false and adds no row, so LoadAll
    // finds nothing.
    EXPECT_FALSE(Store->SaveNote(*n));
    TStickyNoteList all;
    Store->LoadAll(all);
    EXPECT_TRUE(all.empty());
}

// Saved in order, the rows get keys 1 to 5: owner 5 is on 1, 2 and 5, link 9 on 1, 3 and 5. After
// ClearLinkID(9), rows 1, 3 and 5 join row 4 under link -1, which shows that clearing sets the
// link to -1.
TEST_F(NotesStoreTest, SelectsByOwnerAndLinkAndClearsOneLink) {
    struct Row {
        int32_t owner, link;
    } rows[] = {{5, 9}, {5, 8}, {6, 9}, {7, -1}, {5, 9}};
    for (const Row& r : rows) {
        auto n = Note(r.owner, r.link, "x");
        ASSERT_TRUE(Store->SaveNote(*n));
    }
    TStickyNoteList owner5, link9, all;
    Store->LoadOwnerIDNotes(5, owner5);
    Store->LoadLinkIDNotes(9, link9);
    Store->LoadAll(all);
    EXPECT_EQ(Keys(owner5), (std::vector<int32_t>{1, 2, 5}));
    EXPECT_EQ(Keys(link9), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(all.size(), 5u);
    EXPECT_TRUE(Store->NotesExistForOwnerID(6));
    EXPECT_FALSE(Store->NotesExistForOwnerID(4));
    EXPECT_TRUE(Store->NotesExistForLinkID(8));
    EXPECT_FALSE(Store->NotesExistForLinkID(10));

    // The rows of the link given are cleared, whatever was asked before.
    TStickyNoteList scratch;
    // Moves the store's selection to owner 7 first, so the clear is shown not to depend on the
    // previous query.
    Store->LoadOwnerIDNotes(7, scratch);
    Store->ClearLinkID(9);
    TStickyNoteList after9, after8;
    Store->LoadLinkIDNotes(9, after9);
    Store->LoadLinkIDNotes(8, after8);
    EXPECT_TRUE(after9.empty());
    EXPECT_EQ(Keys(after8), (std::vector<int32_t>{2}));
    TStickyNoteList unlinked;
    Store->LoadLinkIDNotes(-1, unlinked);
    EXPECT_EQ(Keys(unlinked), (std::vector<int32_t>{1, 3, 4, 5}));
}

// A null database fails in the constructor with EkvyNotesError; a missing Notes.dbf fails there
// with ECBDBError. A file that is not a table passes construction and fails only when a note is
// loaded or saved.
TEST(NotesStoreErrors, RefusesAMissingDatabaseAndReportsAMissingTable) {
    try {
        TkvyNotesCBDB store(nullptr, "/tmp/");
        FAIL() << "no error";
    } catch (const EkvyNotesError& e) {
        EXPECT_STREQ(e.what(), "Invalid database object on creation of TkvyNotesCBDB");
    }
    TTestTempFolder folder("sticky-empty-");
    auto db = TCBDatabase::Make();
    EXPECT_THROW(TkvyNotesCBDB(db.get(), folder.Path() + "/"), ECBDBError) << "no notes table";
    std::ofstream(folder.Path() + "/Notes.dbf") << "not a table";
    TkvyNotesCBDB store(db.get(), folder.Path() + "/");
    TStickyNote n;
    EXPECT_THROW(store.LoadNote(1, n), ECBDBError);
    EXPECT_THROW(store.SaveNote(n), ECBDBError);

    // The plain TkvyNotes base has no table behind it and reports LoadAll as an EkvyNotesError.
    TkvyNotes base;
    TStickyNoteList none;
    EXPECT_THROW(base.LoadAll(none), EkvyNotesError);
}

// A new note has key, colour and link -1, no window, and a FModified above 40000 rather than zero.
// Assign copies the cargo pointer itself, so both notes point at the same int.
TEST(StickyNoteObject, StartsClearAndAssignCopiesEveryField) {
    TStickyNote a;
    EXPECT_EQ(a.Key(), -1);
    EXPECT_EQ(a.FNoteColor, -1);
    EXPECT_EQ(a.FLinkID, -1);
    EXPECT_EQ(a.FUIReference, nullptr);
    EXPECT_GT(a.FModified, 40000.0);
    a.SetKey(12);
    a.FNoteID = 99;
    a.FNotes = "n";
    a.SetOwnerID(3);
    a.SetFolderID(4);
    a.SetModifiedBy("m");
    a.FCurrentModifier = "c";
    a.SetNoteColor(7);
    a.FAutoShow = true;
    a.SetLinkID(8);
    a.FLinkDescription = "d";
    int cargo = 0;
    a.SetCargo(&cargo);
    TStickyNote b;
    b.Assign(a);
    EXPECT_EQ(b.Key(), 12);
    EXPECT_EQ(b.FNoteID, 99);
    EXPECT_EQ(b.FNotes, "n");
    EXPECT_EQ(b.FOwnerID, 3);
    EXPECT_EQ(b.FFolderID, 4);
    EXPECT_EQ(b.FModifiedBy, "m");
    EXPECT_EQ(b.FCurrentModifier, "c");
    EXPECT_EQ(b.FNoteColor, 7);
    EXPECT_TRUE(b.FAutoShow);
    EXPECT_EQ(b.FLinkID, 8);
    EXPECT_EQ(b.FLinkDescription, "d");
    EXPECT_EQ(b.FCargo, &cargo);
    EXPECT_DOUBLE_EQ(b.FModified, a.FModified);
}

// The short form pads month and day to two digits but not the hour; 00:05 shows as 12:05 AM and
// 12:00 as 12:00 PM.
TEST(StickyNoteTexts, ChangeTimesInShortAndLongForm) {
    // 12/13/2026 is a Sunday.
    const TDateTime evening = EncodeDate(2026, 12, 13) + EncodeTime(17, 7, 9, 0);
    const TDateTime morning = EncodeDate(2026, 1, 2) + EncodeTime(0, 5, 0, 0);
    EXPECT_EQ(NoteShortDateTime(evening), "12/13/2026 5:07 PM");
    EXPECT_EQ(NoteLongDateTime(evening), "Sunday 12/13/2026 5:07:09 PM");
    EXPECT_EQ(NoteShortDateTime(morning), "01/02/2026 12:05 AM");
    EXPECT_EQ(NoteShortDateTime(EncodeDate(2026, 1, 2) + EncodeTime(12, 0, 0, 0)), "01/02/2026 12:00 PM");
}

}  // namespace
