// The notes manager over a real notes table with real (offscreen) note windows: note ids,
// saving on close, viewing, deleting, linked notes, populating and stopping.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sticky/StickyNoteUI.h"
#include "sticky/fmStickyNote.h"
#include "sticky/kvyNotesCBDB.h"
#include "sticky/tests/NotesFixture.h"
#include "sticky/tests/StickyTestApp.h"
#include "tests/TempFolder.h"

namespace {

// Keys handed to the manager's saved and deleted callbacks; they are file-wide, so SetUp empties
// them before each test.
std::vector<int32_t> gSaved, gDeleted;
void TESS_STDCALL OnSaved(int32_t key) { gSaved.push_back(key); }
void TESS_STDCALL OnDeleted(int32_t key) { gDeleted.push_back(key); }

// Each test gets a fresh temporary folder holding an empty notes table, a manager of database type
// 1 over it, and the recording callbacks.
class NotesManagerTest : public stickytest::QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        gSaved.clear();
        gDeleted.clear();
        // The table must exist before the manager is made, since the store only opens it.
        stickytest::MakeNotesTable(Folder);
        DB = TCBDatabase::Make();
        Manager = std::make_unique<TkvyNotesManager>(Folder, DB.get(), 1);
        Manager->SetSetStickyEventCallbacks(&OnSaved, &OnDeleted);
    }
    void TearDown() override {
        // Windows are closed while the manager still exists, so any typed text is stored then and
        // no window outlives it.
        Manager->CloseAllWindows();
        Manager.reset();
        QtTest::TearDown();
    }
    // A note written straight to the table; its key.
    int32_t Stored(int32_t Owner, int32_t Link, const std::string& Text) {
        // A second store on the same database writes the note past the manager, so no saved
        // callback fires; the note starts at key -1, so SaveNote gives it a new key.
        TkvyNotesCBDB store(DB.get(), Folder);
        TStickyNote n;
        n.FOwnerID = Owner;
        n.FLinkID = Link;
        n.FNotes = Text;
        n.FModifiedBy = "Anna";
        store.SaveNote(n);
        return n.Key();
    }
    TStickyNoteForm* Window(int32_t NoteID) { return Manager->WindowOfNoteID(NoteID); }
    void Type(int32_t NoteID, const char* Text) {
        // Types into the window's text editor named "RichEdit"; the note must have an open window.
        QTest::keyClicks(Window(NoteID)->findChild<QTextEdit*>("RichEdit"), Text);
    }
    std::vector<std::pair<int32_t, std::string>> Populated(int32_t LinkID, int32_t OwnerID) {
        std::vector<std::pair<int32_t, std::string>> out;
        Manager->Populate(LinkID, OwnerID, [&](int32_t k, const std::string& t) { out.emplace_back(k, t); });
        return out;
    }
    // Counts only visible note windows, so a closed but not yet destroyed window is not counted.
    int WindowCount() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TStickyNoteForm*>(w) && w->isVisible()) ++n;
        return n;
    }

    TTestTempFolder Temp{"sticky-manager-"};
    // Ends with '/', the separator the table fixture and store expect after the folder.
    std::string Folder = Temp.Path() + "/";
    std::unique_ptr<TCBDatabase> DB;
    std::unique_ptr<TkvyNotesManager> Manager;
};

TEST_F(NotesManagerTest, RefusesAnUnknownDatabaseType) {
    try {
        // Only type 1 is accepted here; the message carries the refused number.
        TkvyNotesManager m(Folder, DB.get(), 2);
        FAIL();
    } catch (const EkvyNotesManagerError& e) {
        EXPECT_STREQ(e.what(), "Unknown database type (2) on TkvyNotesManager creation");
    }
}

TEST_F(NotesManagerTest, NoteIdsFollowTheClockAndRunOutAfterAThousand) {
    // Fixed at noon of one day, so every id in the test comes from the same clock value.
    const TDateTime t = EncodeDate(2026, 12, 13) + 0.5;
    Manager->SetClock([t] { return t; });
    // The first id is the clock value times 10000, rounded to the nearest integer; each further
    // note on the same clock takes the next integer.
    const int32_t base = static_cast<int32_t>(std::nearbyint(t * 10000.0));
    EXPECT_EQ(Manager->NewNote(1, "Anna", ""), base);
    EXPECT_EQ(Manager->NewNote(1, "Anna", ""), base + 1);
    // The first two windows close here unchanged, so nothing is written for them either.
    Manager->CloseAllWindows();
    for (int i = 2; i < 1000; ++i) {
        const int32_t id = Manager->NewNote(1, "Anna", "");
        ASSERT_EQ(id, base + i);
        // Ids base to base+999 are taken this way, which is 1000 ids in all.
        Window(id)->close();  // unchanged: nothing written, the id stays taken
    }
    try {
        // The 1001st note on the same clock has no free id left and throws.
        Manager->NewNote(1, "Anna", "");
        FAIL();
    } catch (const EkvyNotesManagerError& e) {
        EXPECT_STREQ(e.what(), "Error creating NoteID!");
    }
    EXPECT_TRUE(Manager->OpenStickies().empty()) << "a note without an id keeps no window";
    EXPECT_TRUE(gSaved.empty());
    TStickyNoteList all;
    Manager->NotesDB().LoadAll(all);
    // No window was closed with text, so the table stays empty and no saved callback ran.
    EXPECT_TRUE(all.empty());
}

TEST_F(NotesManagerTest, ANewNoteIsWrittenWhenItsWindowClosesWithText) {
    const int32_t untouched = Manager->NewNote(4, "Anna", "Client 4");
    // A new note closed without text writes no row and reports nothing.
    Window(untouched)->close();
    EXPECT_TRUE(gSaved.empty());

    // Owner 5, link 9 and the link description come back from the table below; "Anna" becomes the
    // stored modifier.
    const int32_t id = Manager->NewLinkedNote(5, 9, "Policy HO-1", "Anna", "Quote 9");
    EXPECT_NE(id, untouched);
    Type(id, "Call back Friday");
    Window(id)->close();
    ASSERT_EQ(gSaved.size(), 1u);
    const int32_t key = gSaved[0];
    EXPECT_GT(key, 0);
    EXPECT_TRUE(Manager->OpenStickies().empty());

    std::vector<std::pair<int32_t, std::string>> byId;
    Manager->PopulateNoteByID(id, [&](int32_t k, const std::string& t) { byId.emplace_back(k, t); });
    // The note id still leads to the stored key after its window is gone.
    EXPECT_EQ(byId, (std::vector<std::pair<int32_t, std::string>>{{key, "Call back Friday"}}));
    TStickyNote back;
    ASSERT_TRUE(Manager->NotesDB().LoadNote(key, back));
    EXPECT_EQ(back.FOwnerID, 5);
    EXPECT_EQ(back.FLinkID, 9);
    EXPECT_EQ(back.FLinkDescription, "Policy HO-1");
    EXPECT_EQ(back.FModifiedBy, "Anna");
    // The stored colour is the default note colour value, kDefaultNoteColor.
    EXPECT_EQ(back.FNoteColor, 12451839);
}

TEST_F(NotesManagerTest, ViewingOpensOneWindowPerNoteAndKeepsItsId) {
    const int32_t key = Stored(5, -1, "stored text");
    const int32_t id = Manager->ViewNote(key, "Bert", "Note of Bert");
    ASSERT_GT(id, 0);
    EXPECT_EQ(Window(id)->windowTitle().toStdString(), "Note of Bert");
    // A note already open is answered with -1 and no second window; so is a key that is not in the
    // table.
    EXPECT_EQ(Manager->ViewNote(key, "Bert", ""), -1) << "already open: raised, no second window";
    EXPECT_EQ(WindowCount(), 1);
    EXPECT_EQ(Manager->ViewNote(key + 100, "Bert", ""), -1);
    EXPECT_EQ(WindowCount(), 1);

    // The viewer becomes the last modifier when the note is saved.
    Type(id, "B: ");
    // Typed text lands before the stored text, so the result is "B: stored text"; the viewer, as
    // current modifier, is written as ModifiedBy.
    Window(id)->close();
    EXPECT_EQ(gSaved, (std::vector<int32_t>{key}));
    TStickyNote back;
    ASSERT_TRUE(Manager->NotesDB().LoadNote(key, back));
    EXPECT_EQ(back.FModifiedBy, "Bert");
    EXPECT_EQ(back.FNotes, "B: stored text");
    // Ids are kept per key while the manager runs, so viewing again gives the same id.
    EXPECT_EQ(Manager->ViewNote(key, "Carl", ""), id) << "viewed again while running: the same id";
}

TEST_F(NotesManagerTest, ViewingWhenTheTableCannotBeOpenedAnswersMinusOneWithoutABox) {
    TTestTempFolder broken("sticky-broken-");
    // A file that is not a table makes the open fail; ViewNote answers -1 and shows no message
    // box, which Boxes would have recorded.
    std::ofstream(broken.Path() + "/Notes.dbf") << "not a table";
    auto db = TCBDatabase::Make();
    TkvyNotesManager m(broken.Path() + "/", db.get(), 1);
    EXPECT_EQ(m.ViewNote(1, "Anna", ""), -1);
    EXPECT_TRUE(m.OpenStickies().empty());
    EXPECT_TRUE(Boxes.entries.empty());
}

TEST_F(NotesManagerTest, DeletingAnOpenNoteWithEditsNeverReportsItSaved) {
    const int32_t key = Stored(5, -1, "to delete");
    const int32_t id = Manager->ViewNote(key, "Anna", "");
    Type(id, "unsaved edit ");
    QPointer<TStickyNoteForm> w = Window(id);
    Manager->DeleteNote(key);
    // Runs the deferred deletes, so the window may already be destroyed, hence the check below
    // accepts null or hidden.
    stickytest::FlushDeletes();
    EXPECT_EQ(gDeleted, (std::vector<int32_t>{key}));
    EXPECT_TRUE(gSaved.empty());
    EXPECT_TRUE(w.isNull() || !w->isVisible());
    EXPECT_TRUE(Manager->OpenStickies().empty());
    TStickyNoteList all;
    Manager->NotesDB().LoadAll(all);
    EXPECT_TRUE(all.empty());

    // The menu's Delete on a saved note does the same.
    const int32_t key2 = Stored(5, -1, "second");
    const int32_t id2 = Manager->ViewNote(key2, "Anna", "");
    Type(id2, "edit ");
    // The window's own Delete has the same effect as the manager's DeleteNote: reported deleted,
    // never saved.
    Window(id2)->DeleteClicked();
    EXPECT_EQ(gDeleted, (std::vector<int32_t>{key, key2}));
    EXPECT_TRUE(gSaved.empty());
    // LoadNote answers false for the deleted key.
    EXPECT_FALSE(Manager->NotesDB().LoadNote(key2, *std::make_unique<TStickyNote>()));
}

TEST_F(NotesManagerTest, LinkedNotesAreCountedAndListedByIndex) {
    const int32_t k1 = Stored(5, 9, "one");
    Stored(6, 8, "other link");
    const int32_t k2 = Stored(7, 9, "two");
    const int32_t k3 = Stored(5, 9, "three");
    const int32_t viewed = Manager->ViewNote(k2, "Anna", "");
    // Viewing k2 gives it an id before the index calls, so index 1 must return that same id.
    Window(viewed)->close();

    EXPECT_EQ(Manager->StickyGetLinkedCount(9), 3);
    EXPECT_EQ(Manager->StickyGetLinkedCount(42), 0);
    const int32_t a = Manager->StickyGetLinkedNoteIDByIndex(9, 0);
    const int32_t b = Manager->StickyGetLinkedNoteIDByIndex(9, 1);
    const int32_t c = Manager->StickyGetLinkedNoteIDByIndex(9, 2);
    EXPECT_EQ(b, viewed) << "a note viewed earlier keeps its id";
    EXPECT_NE(a, c);
    EXPECT_EQ(Manager->StickyGetLinkedNoteIDByIndex(9, 0), a) << "asked again: the same id";
    // Indexes outside 0 to count-1 answer -1.
    EXPECT_EQ(Manager->StickyGetLinkedNoteIDByIndex(9, 3), -1);
    EXPECT_EQ(Manager->StickyGetLinkedNoteIDByIndex(9, -1), -1);

    std::vector<int32_t> keys;
    for (int32_t id : {a, b, c})
        Manager->PopulateNoteByID(id, [&](int32_t k, const std::string&) { keys.push_back(k); });
    // The ids at indexes 0, 1, 2 lead back to the notes in the order they were stored.
    EXPECT_EQ(keys, (std::vector<int32_t>{k1, k2, k3}));
}

TEST_F(NotesManagerTest, PopulateSelectsByOwnerAndLink) {
    const int32_t a = Stored(5, 9, "a");
    const int32_t b = Stored(5, 8, "b");
    const int32_t c = Stored(6, 9, "c");
    const int32_t d = Stored(5, -1, "d");
    using R = std::vector<std::pair<int32_t, std::string>>;
    // Populate takes the link first, then the owner. Zero or -1 drops that condition: (0,5) lists
    // owner 5 whatever its link, including d with no link, and (-1,-1) lists all four notes.
    EXPECT_EQ(Populated(9, 5), (R{{a, "a"}}));
    EXPECT_EQ(Populated(0, 5), (R{{a, "a"}, {b, "b"}, {d, "d"}}));
    EXPECT_EQ(Populated(9, 0), (R{{a, "a"}, {c, "c"}}));
    EXPECT_EQ(Populated(0, 0), (R{{a, "a"}, {b, "b"}, {c, "c"}, {d, "d"}}));
    EXPECT_EQ(Populated(-1, -1).size(), 4u);
    // A null callback must be accepted without being called.
    Manager->Populate(9, 0, nullptr);  // no host callback: nothing to call
}

TEST_F(NotesManagerTest, ShowLinkedCascadesNewWindowsAndRaisesOpenOnes) {
    const int32_t k1 = Stored(5, 9, "one");
    Stored(5, 9, "two");
    Stored(5, 9, "three");
    Manager->ShowLinkedStickyNotes(9);
    ASSERT_EQ(Manager->OpenStickies().size(), 3u);
    std::vector<TStickyNoteForm*> w;
    for (const auto& n : Manager->OpenStickies()) w.push_back(n->FUIReference);
    const int caption = w[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w[0]);
    const int frame = w[0]->frameGeometry().height() - w[0]->geometry().height();
    // Offscreen windows may have no frame; the style's title-bar height is then the downward step,
    // and each window sits 25 px right of the one before.
    const int step = frame > 0 ? frame : caption;
    ASSERT_GT(step, 0);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(w[i]->x(), w[i - 1]->x() + 25);
        EXPECT_EQ(w[i]->y(), w[i - 1]->y() + step);
    }
    // Showing the same link again raises the open windows rather than adding any.
    Manager->ShowLinkedStickyNotes(9);
    EXPECT_EQ(Manager->OpenStickies().size(), 3u) << "never a second window on one note";
    EXPECT_EQ(WindowCount(), 3);
    EXPECT_EQ(Manager->ViewNote(k1, "Anna", ""), -1);

    // Closing the link's windows stores what was typed.
    Type(Manager->OpenStickies()[1]->FNoteID, "more ");
    const int32_t other = Manager->NewLinkedNote(5, 8, "", "Anna", "");
    Manager->CloseLinkedStickyNotes(9);
    EXPECT_EQ(Manager->OpenStickies().size(), 1u);
    EXPECT_EQ(Manager->OpenStickies()[0]->FNoteID, other);
    // Of the three closed windows only the edited one is written.
    EXPECT_EQ(gSaved.size(), 1u);
    EXPECT_EQ(Populated(9, 0)[1].second, "more two");
}

TEST_F(NotesManagerTest, ChangingLinkAndDescriptionSavesOpenAndClosedNotes) {
    // An open note never saved is written by the link change and gets its key.
    const int32_t id = Manager->NewNote(5, "Anna", "");
    // Changing the link of an open, never-saved note writes it at once, and the open note takes
    // the new key.
    Manager->SetNoteLinkID(id, 12);
    ASSERT_EQ(gSaved.size(), 1u);
    const int32_t key = gSaved[0];
    EXPECT_EQ(Manager->OpenStickies()[0]->Key(), key);
    Manager->StickySetLinkDesc(-1, id, "Smith & Sons");
    EXPECT_EQ(Window(id)->findChild<QLabel*>("lblLinkDesc")->text().toStdString(), "Smith & Sons");
    Window(id)->close();
    // The description change was saved too (two saves); closing an unchanged window adds none.
    EXPECT_EQ(gSaved.size(), 2u) << "closing unchanged writes nothing more";

    // A note that is not open is loaded, changed and written.
    Manager->SetNoteLinkID(id, 13);
    Manager->StickySetLinkDesc(0, id, "Jones");
    TStickyNote back;
    ASSERT_TRUE(Manager->NotesDB().LoadNote(key, back));
    EXPECT_EQ(back.FLinkID, 13);
    EXPECT_EQ(back.FLinkDescription, "Jones");
    // Four saves in all: the link and description changes, once for the open note and once for the
    // closed note, each on the same key.
    EXPECT_EQ(gSaved, (std::vector<int32_t>{key, key, key, key}));

    // Unknown ids change nothing; a key gone from the table is an error.
    Manager->SetNoteLinkID(123, 1);
    Manager->StickySetLinkDesc(0, 123, "x");
    Manager->NotesDB().DeleteNote(key);
    EXPECT_THROW(Manager->SetNoteLinkID(id, 1), EkvyNotesManagerError);
    EXPECT_THROW(Manager->StickySetLinkDesc(0, id, "x"), EkvyNotesManagerError);
    EXPECT_THROW(Manager->PopulateNoteByID(id, nullptr), EkvyNotesManagerError);
}

TEST_F(NotesManagerTest, ClosingAllWindowsStoresEditsAndLeavesNoWindow) {
    const int32_t a = Manager->NewNote(5, "Anna", "");
    const int32_t b = Manager->NewNote(6, "Anna", "");
    Type(a, "typed before stop");
    QPointer<TStickyNoteForm> wa = Window(a), wb = Window(b);
    Manager->CloseAllWindows();
    // CloseAllWindows destroys the windows itself, without a flush of deferred deletes, and stores
    // only the note with typed text.
    EXPECT_TRUE(wa.isNull());
    EXPECT_TRUE(wb.isNull());
    EXPECT_EQ(gSaved.size(), 1u);
    EXPECT_TRUE(Manager->OpenStickies().empty());
    (void)b;
}

}  // namespace
