// The note window: loading and colours, what marks a note modified, closing and deleting
// through the manager's callbacks (also when they fail), Save As read back by an independent
// RTF reader, and a long printout checked by independent PDF tools.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <array>
#include <filesystem>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sticky/fmStickyNote.h"
#include "sticky/tests/StickyTestApp.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

namespace {

// A checker's output and errors.
std::string Tool(const std::vector<std::string>& argv, const std::string& input = "") {
    return RunTool(argv, TToolOptions().WithStderr().Input(input)).Output;
}

std::string ReadFile(const std::string& path) { return ReadTestFile(path); }

class NoteWindowTest : public stickytest::QtTest {
protected:
    TStickyNoteForm* Open(const std::string& Caption = "Client: Smith") {
        Window = ShowStickyNoteWindow(
            &Note, Caption, nullptr,
            [this](int32_t key) {
                Deleted.push_back(key);
                if (FailDelete) throw Exception("delete failed");
            },
            [this](TStickyNote* n, bool modified) {
                Closed.push_back({n, modified});
                if (FailClose) throw Exception("Could not write Notes.dbf");
            });
        Live = Window;
        return Window;
    }
    // A window a test leaves open is freed here, so no test's window outlives the
    // application (the leak check would report it).
    void TearDown() override {
        stickytest::FlushDeletes();
        delete Live.data();
        stickytest::QtTest::TearDown();
    }
    template <class T>
    T* Child(const char* name) {
        return Window->findChild<T*>(name);
    }

    TStickyNote Note;
    TStickyNoteForm* Window = nullptr;
    QPointer<TStickyNoteForm> Live;
    std::vector<int32_t> Deleted;
    std::vector<std::pair<TStickyNote*, bool>> Closed;
    bool FailDelete = false;
    bool FailClose = false;
    TTestTempFolder Temp{"sticky-window-"};
};

TEST_F(NoteWindowTest, ShowsTheNoteInItsControlsWithTheDefaultColour) {
    Note.FNotes = "first line\r\nsecond line";
    Note.FModifiedBy = "Anna";
    Note.FLinkDescription = "Smith & Sons <b>";
    Note.FModified = EncodeDate(2026, 12, 13) + EncodeTime(17, 7, 0, 0);
    Open();
    ASSERT_NE(Child<QTextEdit>("RichEdit"), nullptr);
    for (const char* name : {"Panel1", "btnOptions", "lblLinkDesc", "StatusBar", "popOptions"})
        EXPECT_NE(Window->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(Child<QTextEdit>("RichEdit")->toPlainText().toStdString(), "first line\nsecond line");
    // The ampersand shows as itself and no markup is interpreted.
    EXPECT_EQ(Child<QLabel>("lblLinkDesc")->text().toStdString(), "Smith & Sons <b>");
    EXPECT_EQ(Child<QLabel>("lblLinkDesc")->textFormat(), Qt::PlainText);
    EXPECT_EQ(Child<QLabel>("StatusPanel0")->text().toStdString(), "12/13/2026 5:07 PM");
    EXPECT_EQ(Child<QLabel>("StatusPanel1")->text().toStdString(), "Owned By: Anna");
    EXPECT_EQ(Window->windowTitle().toStdString(), "Client: Smith");
    EXPECT_TRUE(Window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Window->size(), QSize(319, 222));
    EXPECT_EQ(Note.FUIReference, Window);

    // Colour -1 opens in Note Yellow without marking the note modified.
    EXPECT_EQ(Note.FNoteColor, 12451839);
    EXPECT_EQ(Window->palette().color(QPalette::Window), QColor(255, 255, 189));
    EXPECT_FALSE(Window->IsModified());
    Window->close();
    ASSERT_EQ(Closed.size(), 1u);
    EXPECT_FALSE(Closed[0].second);
    EXPECT_EQ(Note.FNotes, "first line\r\nsecond line");
}

TEST_F(NoteWindowTest, ColourAndTypingMarkTheNoteModifiedAndClosingStoresTheText) {
    Note.FNoteColor = 14468205;  // Blue
    Open();
    Window->SetNoteColor(14468205);
    EXPECT_FALSE(Window->IsModified()) << "the note's own colour again";
    Window->SetNoteColor(9429348);  // Green
    EXPECT_TRUE(Window->IsModified());
    EXPECT_EQ(Note.FNoteColor, 9429348);
    EXPECT_EQ(Window->palette().color(QPalette::Window), QColor(100, 225, 143));

    // The colour entries of the menu carry their values.
    std::vector<int> values;
    for (QAction* a : Window->findChild<QMenu*>("miNoteColor")->actions()) values.push_back(a->data().toInt());
    EXPECT_EQ(values, (std::vector<int>{12451839, 5299183, 14468205, 9429348, 13538250, 13732860, 16777215, 14866437,
                                        9358859}));

    auto* edit = Child<QTextEdit>("RichEdit");
    edit->setFocus();
    QTest::keyClicks(edit, "Call Anna");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "Friday");
    const TDateTime before = Now();
    Window->close();
    ASSERT_EQ(Closed.size(), 1u);
    EXPECT_TRUE(Closed[0].second);
    EXPECT_EQ(Note.FNotes, "Call Anna\r\nFriday");
    EXPECT_GE(Note.FModified, before - 1e-6);
}

TEST_F(NoteWindowTest, TypingAloneMarksModifiedAndTheStampGoesFirst) {
    Note.FNotes = "body";
    Open();
    auto* edit = Child<QTextEdit>("RichEdit");
    QTest::keyClicks(edit, "x");
    EXPECT_TRUE(Window->IsModified());
    Window->InsertDateTimeStamp();
    const QString text = edit->toPlainText();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(std::regex_match(lines[0].toStdString(),
                                 std::regex("(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day \\d\\d/\\d\\d/\\d{4} "
                                            "\\d{1,2}:\\d\\d:\\d\\d [AP]M")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1].toStdString(), "xbody");
}

TEST_F(NoteWindowTest, AFailedSaveKeepsTheWindowOpenWithItsEdits) {
    Open();
    QTest::keyClicks(Child<QTextEdit>("RichEdit"), "keep me");
    FailClose = true;
    EXPECT_FALSE(Window->CloseNormally());
    stickytest::FlushDeletes();
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text, "Could not write Notes.dbf");
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Window->IsModified());
    EXPECT_EQ(Child<QTextEdit>("RichEdit")->toPlainText().toStdString(), "keep me");
    FailClose = false;
    EXPECT_TRUE(Window->CloseNormally());
    EXPECT_EQ(Closed.size(), 2u);
    EXPECT_TRUE(Closed[1].second);
}

// Characters the notes table cannot hold are named before the note is stored: No keeps the
// window open with the text, Yes stores it (with "?" in their place, as the table allows).
TEST_F(NoteWindowTest, CharactersTheTableCannotHoldAreNamedBeforeSaving) {
    Open();
    auto* edit = Child<QTextEdit>("RichEdit");
    edit->setPlainText(
        QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac"
                          "5 \xe2\x86\x92 \xf0\x9f\x99\x82 \xe2\x86\x92"));
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "!");  // typed: the note is modified
    Boxes.answers = {false, true};
    EXPECT_FALSE(Window->CloseNormally());
    ASSERT_EQ(Boxes.entries.size(), 1u);
    // The e-acute and the euro sign are in the table's code page; the arrow and the smile are not.
    EXPECT_NE(Boxes.entries[0].text.find(": \xe2\x86\x92\xf0\x9f\x99\x82\n"), std::string::npos)
        << Boxes.entries[0].text;
    EXPECT_TRUE(Closed.empty());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Window->CloseNormally());
    ASSERT_EQ(Closed.size(), 1u);
    EXPECT_EQ(Boxes.entries.size(), 2u);
}

TEST_F(NoteWindowTest, DeleteReportsTheKeyAndClosesWithoutStoring) {
    Open();  // a new note, never saved: key -1
    QTest::keyClicks(Child<QTextEdit>("RichEdit"), "typed");
    FailDelete = true;
    Window->DeleteClicked();
    EXPECT_EQ(Deleted, (std::vector<int32_t>{-1}));
    EXPECT_TRUE(Window->isVisible()) << "a failed delete leaves the window";
    EXPECT_TRUE(Closed.empty());
    ASSERT_EQ(Boxes.entries.size(), 1u);

    FailDelete = false;
    Window->DeleteClicked();
    EXPECT_EQ(Deleted, (std::vector<int32_t>{-1, -1}));
    ASSERT_EQ(Closed.size(), 1u);
    EXPECT_FALSE(Closed[0].second);
    EXPECT_EQ(Note.FNotes, "");
}

TEST_F(NoteWindowTest, SaveAsWritesRtfAnIndependentReaderReadsAndPlainTextForTxt) {
    Open();
    auto* edit = Child<QTextEdit>("RichEdit");
    edit->setPlainText(
        QString::fromUtf8("Caf\xC3\xA9 {braces} back\\slash \xE2\x82\xAC"
                          "5\nsecond\tline"));
    QTextCursor c(edit->document());
    c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.mergeCharFormat(bold);

    const std::string rtf = Temp.Path() + "/note.RTF";
    Window->SaveToFile(rtf);
    const std::string raw = ReadFile(rtf);
    EXPECT_EQ(raw.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(raw.find("\\b "), std::string::npos) << "the bold word keeps its weight";
    // unrtf's HTML output carries every character; read as text (a paragraph end is its
    // <br>, a tab its two no-break spaces) it is the note's text again.
    const std::string html = Tool({"unrtf", "--nopict", "--html", rtf});
    EXPECT_NE(html.find("<b>Caf&eacute;"), std::string::npos) << html;
    const std::string text =
        Tool({"/usr/bin/python3", "-c",
              "import sys, html, re\n"
              "t = sys.stdin.read()\n"
              "t = t[t.find(\"<body>\"):].replace(\"\\n\", \"\").replace(\"<br>\", \"\\n\")\n"
              "t = html.unescape(re.sub(\"<[^>]*>\", \"\", t)).replace(\"\\u00a0\\u00a0\", \"\\t\")\n"
              "sys.stdout.write(t.strip())"},
             RunTool({"unrtf", "--nopict", "--html", rtf}).Output);
    EXPECT_EQ(text,
              "Caf\xC3\xA9 {braces} back\\slash \xE2\x82\xAC"
              "5\nsecond\tline");

    const std::string txt = Temp.Path() + "/note.Txt";
    Window->SaveToFile(txt);
    EXPECT_EQ(ReadFile(txt),
              "Caf\xC3\xA9 {braces} back\\slash \xE2\x82\xAC"
              "5\nsecond\tline\n");

    // A file that cannot be written is an error, and the file already there stays.
    EXPECT_THROW(Window->SaveToFile(Temp.Path() + "/missing/folder/note.rtf"), Exception);
    const std::string taken = Temp.Path() + "/taken.rtf";
    std::filesystem::create_directory(taken);
    std::ofstream(taken + "/inside") << "old";
    EXPECT_THROW(Window->SaveToFile(taken), Exception);
    EXPECT_EQ(ReadFile(taken + "/inside"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Temp.Path()), {}), 3) << "no temporary file left";
    Window->close();
}

TEST_F(NoteWindowTest, SaveAsAsksBeforeOverwritingAnExistingFile) {
    // The step after the dialog, driven directly: a real file dialog under a loaded
    // offscreen run could take longer to come up than the test's patience.
    Open();
    auto* editor = Window->findChild<QTextEdit*>("RichEdit");
    ASSERT_NE(editor, nullptr);
    editor->setPlainText("new text");
    const std::string target = Temp.Path() + "/existing.rtf";
    std::ofstream(target) << "old";

    Boxes.answers = {false};
    EXPECT_FALSE(Window->SaveAsFile(target));
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Boxes.entries[0].text, "OK to overwrite " + target);
    EXPECT_EQ(ReadFile(target), "old") << "No keeps the file";

    Boxes.answers = {true};
    EXPECT_TRUE(Window->SaveAsFile(target));
    EXPECT_EQ(Boxes.entries.size(), 2u);
    EXPECT_EQ(ReadFile(target).rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(ReadFile(target).find("new text"), std::string::npos);

    const std::string fresh = Temp.Path() + "/fresh.txt";
    EXPECT_TRUE(Window->SaveAsFile(fresh));
    EXPECT_EQ(Boxes.entries.size(), 2u) << "a new file needs no question";
    EXPECT_EQ(ReadFile(fresh), "new text\n");
    Window->close();
}

// The top of the first word of the note's text ("Line...") on each page of a PDF, from
// pdftotext's word boxes (points from the top of the page).
std::vector<double> FirstTextLinePerPage(const std::string& Pdf) {
    const std::string html = Tool({"pdftotext", "-bbox", Pdf, "-"});
    std::vector<double> out;
    const std::regex word("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"[^>]*>Line[0-9]+</word>");
    size_t pos = 0;
    while ((pos = html.find("<page ", pos)) != std::string::npos) {
        const size_t next = html.find("<page ", pos + 1);
        const std::string body = html.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        std::smatch m;
        out.push_back(std::regex_search(body, m, word) ? std::stod(m[1]) : -1.0);
        pos = pos + 1;
    }
    return out;
}

TEST_F(NoteWindowTest, LongNotePrintsOnSeveralPagesWithTheHeaderOnTheFirstOnly) {
    Note.FModifiedBy = "Anna Author";
    Note.FModified = EncodeDate(2026, 12, 13) + EncodeTime(17, 7, 9, 0);
    std::string text;
    for (int i = 1; i <= 150; ++i) text += "Line" + std::to_string(i) + " of the long note\r\n";
    Note.FNotes = text;
    Open("Quote 4711");

    const std::string pdf = Temp.Path() + "/note.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    Window->PrintTo(printer);
    if (const char* dir = std::getenv("TESS_SCREENSHOT_DIR")) {
        std::filesystem::copy_file(pdf, std::string(dir) + "/sticky-long-note.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    EXPECT_NE(Tool({"qpdf", "--check", pdf}).find("No syntax or stream encoding errors"), std::string::npos);
    const int pages = std::stoi(Tool({"qpdf", "--show-npages", pdf}));
    ASSERT_GE(pages, 3);
    for (int p = 1; p <= pages; ++p) {
        std::string t = Tool({"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), pdf, "-"});
        // The printout's font joins "fi" into one glyph; read it as the two letters.
        for (size_t at; (at = t.find("\xEF\xAC\x81")) != std::string::npos;) t.replace(at, 3, "fi");
        const bool first = p == 1;
        EXPECT_EQ(t.find("Quote 4711") != std::string::npos, first) << "page " << p;
        EXPECT_EQ(t.find("Modified:") != std::string::npos, first) << "page " << p;
        EXPECT_EQ(t.find("Modified By:") != std::string::npos, first) << "page " << p;
        if (first) {
            EXPECT_NE(t.find("Sunday 12/13/2026 5:07:09 PM"), std::string::npos);
            EXPECT_NE(t.find("Anna Author"), std::string::npos);
        }
    }
    // Every line of the note is printed once, in order.
    std::istringstream all(Tool({"pdftotext", pdf, "-"}));
    int expected = 1;
    for (std::string line; std::getline(all, line);) {
        if (!line.empty() && line[0] == '\f') line.erase(0, 1);  // a new page
        if (line.rfind("Line", 0) != 0) continue;
        EXPECT_EQ(line, "Line" + std::to_string(expected) + " of the long note");
        ++expected;
    }
    EXPECT_EQ(expected, 151);

    // Every later page starts its text at the depth where the first page's text starts.
    const std::vector<double> tops = FirstTextLinePerPage(pdf);
    ASSERT_EQ(tops.size(), static_cast<size_t>(pages));
    EXPECT_GT(tops[0], 36.0 + 40) << "below the half-inch margin by the header's depth";
    for (size_t p = 1; p < tops.size(); ++p) EXPECT_NEAR(tops[p], tops[0], 0.5) << "page " << p + 1;
    Window->close();
}

}  // namespace
