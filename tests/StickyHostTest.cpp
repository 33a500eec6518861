// A host that creates its QApplication, loads libSticky.so from the bin folder, binds all
// of its exports by name and works notes through them as the rating program does: new,
// typed and closed notes reach the table (read back by python3-dbfread) and the host's
// callbacks; linked notes are counted and listed; an open note is deleted; the library is
// stopped with windows open and unloaded. The library's error boxes are real Qt boxes on
// the host's QApplication: a timer reads and answers them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FixedFolders.h"
#include "platform/DynLib.h"
#include "sticky/StickyExports.h"
#include "sticky/tests/NotesFixture.h"
#include "tests/TempFolder.h"
#include "tests/support/BinDir.h"
#include "tests/support/DynamicSymbols.h"
#include "tests/support/QtAppEnvironment.h"
#include "tests/support/RunTool.h"

namespace {

// Returns only the tool's Output text, and the tests compare all of it, so anything else the tool
// prints there fails the comparison; an empty string means the tool printed nothing.
std::string RunChecker(const std::vector<std::string>& Argv) {
    return RunTool(Argv, TToolOptions().WithStderr()).Output;
}

// The host's QApplication: made before the first test, destroyed after the last.
::testing::Environment* const kHostApplication =
    ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment("StickyHostTest"));

// The library's callbacks, recorded in call order by the three plain functions below, whose
// pointers go to kvySetStickyEventCallbacks and kvyStickyPopulate; SetUp clears them so each test
// sees only its own calls.
std::vector<int32_t> gSaved, gDeleted;
std::vector<std::pair<int32_t, std::string>> gPopulated;
void TESS_STDCALL OnSaved(int32_t key) { gSaved.push_back(key); }
void TESS_STDCALL OnDeleted(int32_t key) { gDeleted.push_back(key); }
// A null text is stored as "(null)", so no std::string is built from a null pointer and a test can
// still see that the call came.
void TESS_STDCALL OnPopulate(int32_t key, const char* text) { gPopulated.emplace_back(key, text ? text : "(null)"); }

// Only visible top-level widgets named TStickyNoteForm count, so a closed note drops out and
// size() is the number of open notes; the order follows topLevelWidgets, which is why the cascade
// test sorts by x.
std::vector<QWidget*> NoteWindows() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TStickyNoteForm" && w->isVisible()) out.push_back(w);
    return out;
}

// Each test gets a fresh folder holding a notes table, a Host.ini pointing there, and the library
// loaded and bound into P; the library is not started here, so a test can call exports before
// kvyStickyStart.
class StickyHost : public ::testing::Test {
protected:
    void SetUp() override {
        // If a test hangs, for example on a box the timer misses, SIGALRM ends the process after
        // 120 seconds; TearDown cancels the alarm with alarm(0).
        alarm(120);
        gSaved.clear();
        gDeleted.clear();
        gPopulated.clear();
        ASSERT_TRUE(std::filesystem::create_directory(Data));
        stickytest::MakeNotesTable(Data);
        // This Host.ini, passed to kvyStickyStart, makes the library use Data as its alternate
        // data folder; Rows reads the table there.
        std::ofstream(Prefs) << "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" << Data << "\n";
        ASSERT_TRUE(Lib.Load(kStickyLibraryFile, BinDir())) << Lib.LastError();
        std::string missing;
        // On failure missing holds the export names that could not be bound, and the assertion
        // prints them.
        ASSERT_TRUE(Lib.Bind(StickyBindings(P), &missing)) << missing;
        // Answers every box the library shows and keeps its text.
        QObject::connect(&BoxAnswerer, &QTimer::timeout, [this] {
            // A modal box runs its own event loop, so this 20 ms timer still fires while an export
            // is blocked in the box; accepting the box lets that export return.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // As the user reads it: the caption's library tag, then the words.
                Boxes.push_back(box->windowTitle().section(" - ", -1).toStdString() + " | " +
                                box->text().toStdString());
                box->accept();
            }
        });
        BoxAnswerer.start(20);
    }
    void TearDown() override {
        // P's pointers are null when binding failed or a test cleared P before freeing the
        // library, and then nothing is called here.
        if (P.kvyStickyStop) P.kvyStickyStop();
        BoxAnswerer.stop();
        alarm(0);
    }
    void Start() {
        // The host window becomes the parent of every note, which the first note test checks; the
        // save and delete callbacks are set only after the start.
        P.kvyStickyStart(&HostWindow, Prefs.c_str());
        P.kvySetStickyEventCallbacks(&OnSaved, &OnDeleted);
    }
    // Types into the one note window there is and closes it.
    void TypeAndClose(QWidget* w, const char* Text) {
        auto* edit = w->findChild<QTextEdit*>("RichEdit");
        // An ASSERT here returns only from this helper, so the calling test goes on after a
        // missing editor.
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, Text);
        // Closing is what stores the note: the tests look for its key in gSaved right after this
        // call.
        w->close();
    }
    // One line per record: KEY OWNERID LINKID MODIFIEDBY repr(NOTES), read as cp1252; for example
    // "<key> 5 -1 Anna 'Call back Friday'". A table with no rows gives "".
    std::string Rows() {
        return RunChecker({"/usr/bin/python3", "-c",
                           "import sys, dbfread\n"
                           "for r in dbfread.DBF(sys.argv[1], encoding='cp1252'):\n"
                           "    print(r['KEY'], r['OWNERID'], r['LINKID'], r['MODIFIEDBY'], repr(r['NOTES']))",
                           Data + "Notes.dbf"});
    }

    // Members are built in declaration order, so Temp exists before Data and Prefs use its path;
    // HostWindow, and any note parented to it, is destroyed before Lib.
    TTestTempFolder Temp{"sticky-host-"};
    std::string Data = Temp.Path() + "/Agency Data/";
    std::string Prefs = Temp.Path() + "/Host.ini";
    TDynLib Lib;
    TStickyProcs P;
    QWidget HostWindow;
    QTimer BoxAnswerer;
    std::vector<std::string> Boxes;
};

}  // namespace

TEST(StickyHostExports, LibraryExportsExactlyItsList) {
    // Any export added or removed from the library, compared with kStickyExports and its count of
    // 15, fails this test.
    const std::string out = RunChecker({"nm", "-D", "--defined-only", BinDir() + "/libSticky.so"});
    EXPECT_EQ(std::size(kStickyExports), 15u);
    EXPECT_EQ(SortedSymbolNames(out), SortedNames(kStickyExports)) << out;
}

TEST_F(StickyHost, ANewNoteTypedAndClosedReachesTheTableAndTheHost) {
    Start();
    // The id answered here is the one kvyStickyPopulateNoteByID takes; the table key comes from
    // OnSaved when the window closes.
    const int32_t id = P.kvyStickyNewNote(5, "Anna", "Client 5");
    EXPECT_GT(id, 0);
    ASSERT_EQ(NoteWindows().size(), 1u);
    EXPECT_EQ(NoteWindows()[0]->windowTitle().toStdString(), "Client 5");
    EXPECT_EQ(NoteWindows()[0]->parentWidget(), &HostWindow) << "the note belongs to the host's window";
    TypeAndClose(NoteWindows()[0], "Call back Friday");
    ASSERT_EQ(gSaved.size(), 1u);
    const int32_t key = gSaved[0];
    EXPECT_TRUE(NoteWindows().empty());

    P.kvyStickyPopulate(&OnPopulate, 0, 5);
    P.kvyStickyPopulateNoteByID(&OnPopulate, id);
    using R = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(gPopulated, (R{{key, "Call back Friday"}, {key, "Call back Friday"}}));
    P.kvyStickyPopulate(nullptr, 0, 0);  // no callback: nothing called, no error
    // Owner 5 and author Anna are the arguments of the new note; LINKID -1 is what this unlinked
    // note carries.
    EXPECT_EQ(Rows(), std::to_string(key) + " 5 -1 Anna 'Call back Friday'\n");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(StickyHost, LinkedNotesAreCountedListedShownAndClosed) {
    Start();
    P.kvyStickyNewLinkedNote(5, 9, "Policy HO-1", "Anna", "");
    TypeAndClose(NoteWindows()[0], "first");
    P.kvyStickyNewLinkedNote(6, 9, "Policy HO-1", "Anna", "");
    TypeAndClose(NoteWindows()[0], "second");
    const int32_t loose = P.kvyStickyNewNote(7, "Anna", "");
    P.kvyStickySetNoteLinkID(loose, 9);  // written now, with its key
    ASSERT_EQ(gSaved.size(), 3u);
    P.kvyStickySetLinkDesc(0, loose, "Policy & Co");
    NoteWindows()[0]->close();

    // Link 9 has the two linked notes and the loose note whose link was set later, listed in that
    // order, so the loose note is index 2 and index 3 answers -1.
    EXPECT_EQ(P.kvyStickyGetLinkedCount(9), 3);
    EXPECT_EQ(P.kvyStickyGetLinkedCount(10), 0);
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(P.kvyStickyGetLinkedNoteIDByIndex(9, i));
    EXPECT_EQ(ids[2], loose);
    EXPECT_EQ(P.kvyStickyGetLinkedNoteIDByIndex(9, 3), -1);
    for (int32_t id : ids) P.kvyStickyPopulateNoteByID(&OnPopulate, id);
    ASSERT_EQ(gPopulated.size(), 3u);
    EXPECT_EQ(gPopulated[0].second, "first");
    EXPECT_EQ(gPopulated[1].second, "second");
    EXPECT_EQ(gPopulated[2].first, gSaved[2]);

    P.kvyStickyShowLinkedStickyNotes(9);
    ASSERT_EQ(NoteWindows().size(), 3u);
    // Viewing a note that is already shown answers -1 and opens no second window.
    EXPECT_EQ(P.kvyStickyViewNote(gSaved[0], "Bert", ""), -1) << "open already";
    EXPECT_EQ(NoteWindows().size(), 3u);
    P.kvyStickyCloseLinkedStickyNotes(9);
    EXPECT_TRUE(NoteWindows().empty());
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(StickyHost, DeletingAnOpenNoteRemovesItAndNeverReportsItSaved) {
    Start();
    P.kvyStickyNewNote(5, "Anna", "");
    TypeAndClose(NoteWindows()[0], "keep");
    P.kvyStickyNewNote(5, "Anna", "");
    TypeAndClose(NoteWindows()[0], "delete me");
    ASSERT_EQ(gSaved.size(), 2u);
    const int32_t key = gSaved[1];

    const int32_t id = P.kvyStickyViewNote(key, "Bert", "");
    ASSERT_GT(id, 0);
    QPointer<QWidget> w = NoteWindows()[0];
    QTest::keyClicks(w->findChild<QTextEdit*>("RichEdit"), "unsaved ");
    // The text typed into the open window is dropped: the delete is reported, gSaved stays at 2
    // and only the first note is left in the table.
    P.kvyStickyDeleteNote(key);
    EXPECT_EQ(gDeleted, (std::vector<int32_t>{key}));
    EXPECT_EQ(gSaved.size(), 2u);
    EXPECT_TRUE(NoteWindows().empty());
    EXPECT_EQ(Rows(), std::to_string(gSaved[0]) + " 5 -1 Anna 'keep'\n");
    EXPECT_EQ(P.kvyStickyViewNote(key, "Bert", ""), -1) << "deleted";
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(StickyHost, EveryExportChecksTheLibraryWasStarted) {
    // Before a start the two calls answer 0 and these three exports each show the not-started box;
    // the stop shows none.
    EXPECT_EQ(P.kvyStickyGetLinkedCount(9), 0);
    EXPECT_EQ(P.kvyStickyNewNote(1, "Anna", ""), 0);
    P.kvyStickyDeleteNote(1);
    P.kvyStickyStop();  // not started: nothing, no box
    ASSERT_EQ(Boxes.size(), 3u);
    for (const std::string& b : Boxes)
        EXPECT_EQ(b, "Sticky.DLL Error | The notes library is not started (kvyStickyStart).");
    EXPECT_TRUE(NoteWindows().empty());

    // Without a notes table the start fails with its box and the library stays stopped.
    std::filesystem::remove(Data + "Notes.dbf");
    P.kvyStickyStart(nullptr, Prefs.c_str());
    ASSERT_EQ(Boxes.size(), 4u);
    EXPECT_EQ(Boxes[3].rfind("Sticky.DLL Error | Cannot add table to database that does not exist", 0), 0u) << Boxes[3];
    // The failed start left the library stopped, so viewing answers 0 and shows the not-started
    // box, the fifth one.
    EXPECT_EQ(P.kvyStickyViewNote(1, "Anna", ""), 0);
    EXPECT_EQ(Boxes.size(), 5u);

    // A notes table that cannot be opened: viewing answers -1 without a box; other exports
    // show the error.
    std::ofstream(Data + "Notes.dbf") << "not a table";
    P.kvyStickyStart(nullptr, Prefs.c_str());
    // The start with an unreadable table shows no box, and neither does viewing;
    // kvyStickyGetLinkedCount then shows the sixth.
    EXPECT_EQ(P.kvyStickyViewNote(1, "Anna", ""), -1);
    EXPECT_EQ(Boxes.size(), 5u);
    EXPECT_EQ(P.kvyStickyGetLinkedCount(9), 0);
    ASSERT_EQ(Boxes.size(), 6u);
    EXPECT_EQ(Boxes[5].rfind("Sticky.DLL Error | ", 0), 0u) << Boxes[5];
}

TEST_F(StickyHost, StoppingClosesTheWindowsStoringTheirTextAndTheLibraryUnloads) {
    Start();
    P.kvyStickyNewNote(5, "Anna", "");
    P.kvyStickyNewNote(6, "Anna", "");
    QTest::keyClicks(NoteWindows()[0]->findChild<QTextEdit*>("RichEdit"), "typed before the host stopped");
    // Both windows close, but only the one with typed text is reported saved, and that text
    // reaches the table.
    P.kvyStickyStop();
    EXPECT_TRUE(NoteWindows().empty());
    EXPECT_EQ(gSaved.size(), 1u);
    P.kvyStickyStop();  // the second stop does nothing
    EXPECT_NE(Rows().find("'typed before the host stopped'"), std::string::npos);

    // Nothing of the library is left to run once it is unloaded.
    P = TStickyProcs{};
    Lib.Free();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(NoteWindows().empty());
}

TEST_F(StickyHost, WithoutPreferencesTheNotesAreInTheAgencyDataFolder) {
    // The suite's agency folder stands in the temporary folder; its data folder holds the table.
    const std::string program = Temp.Path() + "/Program/";
    std::filesystem::create_directories(program + "Data");
    stickytest::MakeNotesTable(program + "Data/");
    const std::string kvrate = KVRateFolder();
    setenv("TESS_KVRATE_DIR", program.c_str(), 1);
    // An empty preferences path makes the library use the Data folder under TESS_KVRATE_DIR, which
    // is restored right after the start; the table under Data then stays empty.
    P.kvyStickyStart(&HostWindow, "");
    setenv("TESS_KVRATE_DIR", kvrate.c_str(), 1);
    P.kvySetStickyEventCallbacks(&OnSaved, &OnDeleted);
    P.kvyStickyNewNote(3, "Anna", "");
    TypeAndClose(NoteWindows()[0], "in the program's data folder");
    ASSERT_EQ(gSaved.size(), 1u);
    const std::string rows = RunChecker({"/usr/bin/python3", "-c",
                                         "import sys, dbfread\n"
                                         "for r in dbfread.DBF(sys.argv[1]):\n"
                                         "    print(r['KEY'], r['NOTES'])",
                                         program + "Data/Notes.dbf"});
    EXPECT_EQ(rows, std::to_string(gSaved[0]) + " in the program's data folder\n");
    EXPECT_EQ(Rows(), "") << "the preferences' folder was not used";

    // Starting again replaces the running library: its windows close first, storing their text.
    P.kvyStickyNewNote(4, "Anna", "");
    QTest::keyClicks(NoteWindows()[0]->findChild<QTextEdit*>("RichEdit"), "before the restart");
    // Starting while running closes the open note first, storing it, so gSaved grows to 2.
    Start();
    EXPECT_TRUE(NoteWindows().empty());
    EXPECT_EQ(gSaved.size(), 2u);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(StickyHost, ScreenshotOfTwoCascadedNotes) {
    Start();
    P.kvyStickyNewLinkedNote(5, 9, "Policy HO-1 & Umbrella", "Anna Author", "Client: Smith");
    TypeAndClose(NoteWindows()[0], "Call Mrs. Smith back about the umbrella quote before Friday.");
    P.kvyStickyNewLinkedNote(5, 9, "Policy HO-1 & Umbrella", "Bert", "");
    TypeAndClose(NoteWindows()[0], "Roof photos received; inspection on 12/18.");
    P.kvyStickyShowLinkedStickyNotes(9);
    std::vector<QWidget*> windows = NoteWindows();
    ASSERT_EQ(windows.size(), 2u);
    std::sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    // Each cascaded note is 25 px right of and lower than the one before.
    EXPECT_EQ(windows[1]->x(), windows[0]->x() + 25);
    EXPECT_GT(windows[1]->y(), windows[0]->y());

    // The windows with a drawn caption bar, where the cascade puts them.
    const int caption = windows[0]->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    QRect area;
    // The area covers each window plus a caption bar's height, and the image adds a 10 px margin
    // on every side.
    for (QWidget* w : windows) area |= QRect(w->pos(), w->size() + QSize(0, caption));
    QImage image(area.size() + QSize(20, 20), QImage::Format_RGB32);
    image.fill(QColor(90, 110, 140));
    QPainter painter(&image);
    for (QWidget* w : windows) {
        const QPoint at = w->pos() - area.topLeft() + QPoint(10, 10);
        QStyleOptionTitleBar bar;
        bar.initFrom(w);
        bar.rect = QRect(at, QSize(w->width(), caption));
        bar.text = w->windowTitle();
        bar.titleBarFlags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        bar.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton;
        bar.titleBarState = Qt::WindowActive;
        bar.state |= QStyle::State_Active;
        bar.palette.setColor(QPalette::Highlight, QColor(0, 84, 147));
        bar.palette.setColor(QPalette::HighlightedText, Qt::white);
        painter.fillRect(bar.rect, QColor(0, 84, 147));
        w->style()->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, w);
        // Each window's own image is drawn just below its painted caption, at its place relative
        // to the area.
        painter.drawPixmap(at + QPoint(0, caption), w->grab());
    }
    painter.end();
    EXPECT_FALSE(image.isNull());
    // The picture is written only when TESS_SCREENSHOT_DIR is set; otherwise the test checks only
    // the layout.
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) {
        EXPECT_TRUE(image.save(QString::fromUtf8(dir) + "/sticky-cascaded-notes.png"));
    }
}
