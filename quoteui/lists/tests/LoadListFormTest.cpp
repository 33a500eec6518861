// The item list form over a fake row source, driven offscreen through the shared form driver.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "quoteui/controls/FormPlacement.h"
#include "quoteui/lists/LoadList.h"
#include "appinfo/ObjSelectFilterU.h"
#include "tables/kvyAbstractDS.h"
#include "tests/TempFolder.h"
#include "tests/support/FormDriver.h"

namespace {

// One sample client row: the three strings become the three list columns, and Deleted is what the
// source reports for that row through RowMarkedDeleted.
struct TFakeRecord {
    std::string LastName;
    std::string Premium;
    std::string Saved;
    bool Deleted = false;
};

// The item the fake source creates for every row, so the form's casts from TKeyItem to TFakeItem
// are valid; loading copies a whole record into Rec.
class TFakeItem : public TKeyItem {
public:
    TFakeRecord Rec;
};

// A row source over records in memory; the select filter keeps last names that begin with
// its seek text. It counts what the form does with it and can fail at a chosen row.
class TFakeRowSource : public TkvyAbstractDataSource {
public:
    // Rows in storage order; FPos indexes this vector, so index i gets key i + 1 when loaded.
    std::vector<TFakeRecord> Records;
    // Position at which LoadCurrentDBRow throws; -1 leaves every row readable, while 3 fails on
    // the fourth record after three rows have loaded.
    int FailAtRow = -1;
    // Counters the tests read after the form has finished: Opens counts OpenReadOnly (Open goes
    // through it too), Loaded counts only rows copied without an error.
    int Opens = 0, Closes = 0, FilterClears = 0, Loaded = 0;
    // Trailing underscore because Open is already a member function name; the load-error test
    // reads it to see the source was closed.
    bool Open_ = false;

    bool IsOpen() override { return Open_; }
    void Open() override { OpenReadOnly(); }
    // Each open rewinds to the first record, so a reload starts from row 0 again.
    void OpenReadOnly() override {
        ++Opens;
        Open_ = true;
        FPos = 0;
    }
    void Close() override {
        ++Closes;
        Open_ = false;
    }
    void Pack() override {}
    void First() override { FPos = 0; }
    // On an empty vector this gives -1, which Bof then reports.
    void Last() override { FPos = static_cast<int>(Records.size()) - 1; }
    void Next() override { ++FPos; }
    void ClearSelectFilter() override {
        ++FilterClears;
        FSeek.clear();
    }
    // Stores the seek text and parks FPos before the first record, so Advance's pre-increment
    // tests record 0 first; the result says whether any record matched.
    bool SetSelectFilter(const TGenericFilter& f) override {
        FSeek = f.SeekString();
        FPos = -1;
        return Advance();
    }
    // Ignores the filter passed in and keeps using the seek text stored by SetSelectFilter.
    bool NextBySelectFilter(const TGenericFilter&) override { return Advance(); }
    void Previous() override { --FPos; }
    // Eof past the last record and Bof before the first are the only bounds; Next and Previous
    // move without checks.
    bool Eof() override { return FPos >= static_cast<int>(Records.size()); }
    bool Bof() override { return FPos < 0; }
    void AppendRow() override {}
    void DeleteRow() override {}
    bool FindQuery(const TkvySearchValues&) override { return false; }
    void Add(TKeyItem*) override {}
    void Update(TKeyItem*, const TkvySearchValues&) override {}
    void Delete(const TkvySearchValues&) override {}
    int32_t GetNewKey(const std::string&, const std::string&) override { return 0; }
    TkvyValue ReadField(const std::string&) override { return {}; }
    void WriteField(const std::string&, const TkvyValue&) override {}
    void* PerformAction(int, void*) override { return nullptr; }
    int32_t RowCount() override { return static_cast<int32_t>(Records.size()); }
    // Lets the form skip the deleted "Old" record, so seven samples give six loaded rows.
    bool RowMarkedDeleted() override { return Records[static_cast<size_t>(FPos)].Deleted; }
    std::unique_ptr<TKeyItem> CreateRowItemObject() override { return std::make_unique<TFakeItem>(); }
    // The throw comes before the copy and the count, so a failing row is neither filled nor
    // counted in Loaded.
    void LoadCurrentDBRow(TKeyItem* oItem) override {
        if (FPos == FailAtRow) throw Exception("Table read error in Client.dbf");
        static_cast<TFakeItem*>(oItem)->Rec = Records[static_cast<size_t>(FPos)];
        oItem->SetKey(FPos + 1);
        ++Loaded;
    }

private:
    // Case-insensitive prefix match: rfind(seek, 0) == 0 only when the upper-cased last name
    // starts with the seek. An empty seek matches every record, so a cleared filter lists all
    // rows; "SMI" matches Smith and Smithers but not SMYTHE.
    bool Advance() {
        const std::string seek = UpperCase(FSeek);
        for (++FPos; FPos < static_cast<int>(Records.size()); ++FPos)
            if (UpperCase(Records[static_cast<size_t>(FPos)].LastName).rfind(seek, 0) == 0) return true;
        return false;
    }
    // Current record index, from -1 (before the first) up to Records.size() (past the last).
    int FPos = 0;
    std::string FSeek;
};

// A list of clients with three columns, as a descendant fills its rows.
class TClientsForm : public TLoadListForm {
public:
    using TLoadListForm::TLoadListForm;
    // Number of completed DisplayItems calls; WhenDisplayed waits on it to know a load or reload
    // has reached the screen.
    int Displays = 0;
    // When true, ItemInView hides rows with a blank premium, so the view can drop a row the filter
    // matched, such as Baker.
    bool HideDeletedLooking = false;
    // Counts calls before the throw, so a test can tell the handler ran even though it failed.
    int Views = 0;
    // Always fails after counting, to check that the form reports the error in a message box and
    // stays open.
    void ViewSelectedItem() override {
        ++Views;
        throw Exception("The quote cannot be opened");
    }
    // One tab-separated text per item, in the order of the three columns in the definition file.
    void GetItemText(TKeyItem* Item, std::string& Text) override {
        const auto& r = static_cast<TFakeItem*>(Item)->Rec;
        Text = r.LastName + "\t" + r.Premium + "\t" + r.Saved;
    }
    bool ItemInView(TKeyItem* Item) override {
        return !HideDeletedLooking || static_cast<TFakeItem*>(Item)->Rec.Premium != "";
    }
    // The base runs first, so Displays only rises once the rows are actually shown.
    void DisplayItems() override {
        TLoadListForm::DisplayItems();
        ++Displays;
    }
};

// Seven records chosen to stress each sort: names in mixed letter case, premiums with a dollar
// sign and comma, a minus sign, parentheses and a blank, dates across years including 02/29/2020
// and a blank, and one deleted record.
std::vector<TFakeRecord> SampleRecords() {
    return {
        {"Smith", "$1,200.00", "03/15/2021"}, {"adams", "9.50", "12/01/2020"}, {"Baker", "", ""},
        {"Smithers", "-5.00", "01/15/2021"},  {"Jones", "10", "02/29/2020"},   {"Old", "1", "01/01/2000", true},
        {"SMYTHE", "(3.00)", "11/30/2021"},
    };
}

// Each test gets its own temporary folder, definition file and fresh source, so counters and
// records never carry over between tests.
class LoadListFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormTestApplication();
        UIDef = Tmp.Path() + "/UI.Def";
        // Writes a three-column definition under the ClientList section: Premium is right-aligned
        // with sort type 2 (sorted by amount in the tests) and Saved has sort type 1 (sorted as
        // dates). DXColSort3=1 goes with the Saved column sorting newest first on its first click.
        std::ofstream(UIDef) << "[ClientList]\nDXColCount=3\n"
                                "DXColCaption1=Last Name\nDXColWidth1=150\n"
                                "DXColCaption2=Premium\nDXColAlign2=1\nDXColWidth2=90\nDXColSortType2=2\n"
                                "DXColCaption3=Saved\nDXColWidth3=90\nDXColSortType3=1\nDXColSort3=1\n";
        Source.Records = SampleRecords();
    }

    // The prefs file name and the "LoadQuoteDialog" section set where the form's placement is
    // kept; the placement test reads width and height back from that section.
    TFormPtr<TClientsForm> MakeList(const std::string& prefs = "Tessar.Ini") {
        return MakeForm<TClientsForm>(nullptr, UIDef, "ClientList", prefs, "LoadQuoteDialog", &Source, nullptr);
    }

    // Waits until the form has shown its rows once more than before.
    static void WhenDisplayed(TFormDriver& d, TClientsForm* f, int times, TFormDriver::TStep step) {
        // times is an absolute count of displays, not one relative to now: 1 is the first load and
        // 2 the first reload that reached the screen.
        d.When(
            "the list shows its rows",
            [f, times] { return f->Displays >= times && FormControl<TLoadListView>(*f, "ListItems")->isVisible(); },
            std::move(step));
    }

    // Texts in display order, so sorting shows up as a change in this vector.
    static std::vector<std::string> ColumnTexts(TLoadListForm* f, int c) {
        std::vector<std::string> out;
        for (int i = 0; i < f->RowCount(); ++i) out.push_back(f->RowText(i, c).toStdString());
        return out;
    }

    TTestTempFolder Tmp{"loadlist-"};
    std::string UIDef;
    // Handed to each form by pointer; the form opens, filters, reads and closes it during a load.
    TFakeRowSource Source;
};

}  // namespace

TEST_F(LoadListFormTest, ColumnsComeFromTheDefinitionFile) {
    auto f = MakeList();
    TLoadListView* list = FormControl<TLoadListView>(*f, "ListItems");
    const QAbstractItemModel* rows = list->model();
    // ASSERT rather than EXPECT so the column lookups below never run on a model with fewer
    // columns.
    ASSERT_EQ(rows->columnCount(), 3);
    EXPECT_EQ(rows->headerData(0, Qt::Horizontal).toString(), "Last Name");
    EXPECT_EQ(rows->headerData(1, Qt::Horizontal).toString(), "Premium");
    // DXColAlign2=1 shows up as right alignment in the header data.
    EXPECT_EQ(
        rows->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
        Qt::AlignRight);
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_EQ(list->columnWidth(1), 90);
    // The last column takes what is left: the list width minus a fixed 24 and the 240 used by the
    // first two columns (150 + 90).
    EXPECT_EQ(list->columnWidth(2), list->width() - 24 - 240);
    // A resize of the form keeps the last column filling the list.
    f->resize(800, 500);
    f->show();
    // Lets the resize and layout events run so the last column is fitted again before its width is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(list->columnWidth(2), list->width() - 24 - 240);
    f->hide();

    // A definition file that does not exist gives a form with no column definitions rather than an
    // error.
    auto none = MakeForm<TClientsForm>(nullptr, Tmp.Path() + "/Missing.Def", "ClientList", "", "", &Source, nullptr);
    EXPECT_TRUE(none->ColDefs().empty());
}

// Rows load sorted ascending by Last Name with letter case ignored; each later click is checked on
// the column it sorted.
TEST_F(LoadListFormTest, SortsByEachColumnTypeAndHeaderClicks) {
    auto f = MakeList();
    TFormDriver d;
    std::vector<std::vector<std::string>> seen;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        auto* form = f.get();
        seen.push_back(ColumnTexts(form, 0));  // column 0 after loading
        form->ListItemsColumnClick(0);         // first click on the sort column reverses
        seen.push_back(ColumnTexts(form, 0));
        // A new column sorts by amount: the blank first, then -5.00, then (3.00) as a negative,
        // then 9.50, 10 and $1,200.00.
        form->ListItemsColumnClick(1);  // money: blanks first, then by amount
        seen.push_back(ColumnTexts(form, 1));
        form->ListItemsColumnClick(2);  // dates, stored direction descending
        seen.push_back(ColumnTexts(form, 2));
        form->ListItemsColumnClick(2);
        seen.push_back(ColumnTexts(form, 2));
        fd.Click("btnCancel");
    });
    EXPECT_EQ(f->ShowModal(), mrCancel);
    EXPECT_TRUE(d.Finish());
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"adams", "Baker", "Jones", "Smith", "Smithers", "SMYTHE"}));
    EXPECT_EQ(seen[1], (std::vector<std::string>{"SMYTHE", "Smithers", "Smith", "Jones", "Baker", "adams"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{"", "-5.00", "(3.00)", "9.50", "10", "$1,200.00"}));
    EXPECT_EQ(seen[3],
              (std::vector<std::string>{"11/30/2021", "03/15/2021", "01/15/2021", "12/01/2020", "02/29/2020", ""}));
    EXPECT_EQ(seen[4],
              (std::vector<std::string>{"", "02/29/2020", "12/01/2020", "01/15/2021", "03/15/2021", "11/30/2021"}));
    // Seven records minus the one marked deleted gives six.
    EXPECT_EQ(Source.Loaded, 6);  // the deleted row is skipped
    // One load ends with one close and one filter clear, and nothing else reopens the source while
    // the form is shown.
    EXPECT_EQ(Source.Closes, 1);
    EXPECT_EQ(Source.FilterClears, 1);
}

TEST_F(LoadListFormTest, CountLineWithAFilterAndTheNoItemsNotice) {
    auto f = MakeList();
    // Set before the form is shown, so the first load already uses the filter.
    f->SelectFilter().SetSeekString("SMI");
    TFormDriver d;
    std::string line, emptyLine;
    bool noticeWithRows = true, noticeEmpty = false;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        line = FormControl<QLabel>(*f, "lblViewCount")->text().toStdString();
        noticeWithRows = FormControl<QLabel>(*f, "txtNone")->isVisible();
        f->HideDeletedLooking = true;
        // BAKER matches through the source filter, but with HideDeletedLooking set ItemInView
        // drops it, so the view ends up with zero rows.
        f->SelectFilter().SetSeekString("BAKER");  // Baker has no premium: hidden by the view
        f->Reload();
        (void)fd;
    });
    WhenDisplayed(d, f.get(), 2, [&](TFormDriver& fd) {
        emptyLine = FormControl<QLabel>(*f, "lblViewCount")->text().toStdString();
        noticeEmpty = FormControl<QLabel>(*f, "txtNone")->isVisible();
        fd.Click("btnCancel");
    });
    f->ShowModal();
    EXPECT_TRUE(d.Finish());
    // The count line adds the filter column caption and seek text after the count; the five spaces
    // are part of the expected format.
    EXPECT_EQ(line, "2 items in current view;     Last Name Filter: SMI");
    EXPECT_FALSE(noticeWithRows);
    EXPECT_EQ(emptyLine, "0 items in current view;     Last Name Filter: BAKER");
    EXPECT_TRUE(noticeEmpty);
}

// Rows are sorted by name, so view row 1 is Baker: adams comes first.
TEST_F(LoadListFormTest, SelectModeNeedsARowBrowseModeDoesNot) {
    // Select mode: OK without a row is refused with a message; a double click takes the row.
    {
        auto f = MakeList();
        TFormDriver d;
        WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
            FormControl<TLoadListView>(*f, "ListItems")->clearSelection();
            // OK with no selection in select mode leads to the "No item selected" box; the OnModal
            // handler then runs once the list form is the modal window again.
            fd.Click("btnOk");
        });
        d.OnMessageBox([](TFormDriver& fd) { fd.PressMessageBox(QMessageBox::Ok); });
        d.OnModal("LoadListForm", [&](TFormDriver& fd) {
            const QModelIndex row = FormControl<TLoadListView>(*f, "ListItems")->model()->index(1, 0);
            fd.DoubleClick(FormControl<TLoadListView>(*f, "ListItems")->viewport(),
                           FormControl<TLoadListView>(*f, "ListItems")->visualRect(row).center());
        });
        EXPECT_EQ(f->ShowModal(), mrOk);
        EXPECT_TRUE(d.Finish());
        EXPECT_EQ(d.SeenMessages, QStringList{"No item selected"});
        ASSERT_NE(f->SelectedItem(), nullptr);
        EXPECT_EQ(static_cast<TFakeItem*>(f->SelectedItem())->Rec.LastName, "Baker");
    }
    // Browse mode: Cancel is hidden and OK closes without a selection.
    {
        auto f = MakeList();
        // Must be set before ShowModal so the buttons are arranged for browsing when the form
        // first appears.
        f->SetViewMode(vmBrowse);
        TFormDriver d;
        bool cancelShown = true;
        int okRight = 0, cancelRight = 0;
        WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
            cancelShown = FormControl<QPushButton>(*f, "btnCancel")->isVisible();
            // Lets the layout settle after Cancel is hidden, before the edges are compared.
            QApplication::processEvents();
            // Right edges of OK and of Panel1, both mapped into form coordinates so they can be
            // compared directly.
            okRight = FormControl<QPushButton>(*f, "btnOk")
                          ->mapTo(f.get(), QPoint(FormControl<QPushButton>(*f, "btnOk")->width(), 0))
                          .x();
            cancelRight = FormControl<QWidget>(*f, "Panel1")
                              ->mapTo(f.get(), QPoint(FormControl<QWidget>(*f, "Panel1")->width(), 0))
                              .x();
            FormControl<TLoadListView>(*f, "ListItems")->clearSelection();
            fd.Click("btnOk");
        });
        EXPECT_EQ(f->ShowModal(), mrOk);
        EXPECT_TRUE(d.Finish());
        EXPECT_FALSE(cancelShown);
        EXPECT_EQ(okRight, cancelRight);  // OK sits at the right edge where Cancel was
    }
}

// Expected counts are 6, then 6 after a cancelled prompt, 2 after "smi", and 6 after Load All,
// which also clears the seek text.
TEST_F(LoadListFormTest, SearchAgainThroughThePrompt) {
    auto f = MakeList();
    // The fixture has already called this; calling it again here is expected to leave the same
    // application in place.
    FormTestApplication();
    TFormDriver d;
    std::vector<int> counts;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        counts.push_back(f->RowCount());
        fd.Click("BtnReload");
    });
    // Cancel leaves the list as it is.
    d.OnModal("FmSelectFilter", [](TFormDriver& fd) { fd.Click("btnCancel"); });
    // The prompt was cancelled, so no reload ran and Displays stays at 1; this waits for the list
    // form to be modal again instead.
    d.OnModal("LoadListForm", [&](TFormDriver& fd) {
        counts.push_back(f->RowCount());
        fd.Click("BtnReload");
    });
    d.OnModal("FmSelectFilter", [](TFormDriver& fd) {
        fd.Type("EdSelectFilter", "smi");
        fd.Click("btnOk");
    });
    WhenDisplayed(d, f.get(), 2, [&](TFormDriver& fd) {
        counts.push_back(f->RowCount());
        fd.Click("BtnReload");
    });
    d.OnModal("FmSelectFilter", [](TFormDriver& fd) { fd.Click("BtnLoadAll"); });
    WhenDisplayed(d, f.get(), 3, [&](TFormDriver& fd) {
        counts.push_back(f->RowCount());
        fd.Click("btnCancel");
    });
    f->ShowModal();
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(counts, (std::vector<int>{6, 6, 2, 6}));
    EXPECT_EQ(f->SelectFilter().SeekString(), "");
    // Only the first load, the "smi" search and Load All open the source; the cancelled prompt
    // does not.
    EXPECT_EQ(Source.Opens, 3);
    EXPECT_EQ(Source.Closes, 3);
}

// Rows sorted by name are adams, Baker, Jones, Smith, Smithers, SMYTHE (0 to 5), which the
// expected rows below rely on.
TEST_F(LoadListFormTest, TypedSearchSelectsRowsAndNeverPressesAButton) {
    auto f = MakeList();
    // A fake clock that starts at 10000 ms; the search reads it through the lambda, so the test
    // moves time by changing now instead of waiting.
    std::chrono::milliseconds now{10000};
    FormControl<TLoadListView>(*f, "ListItems")->IncrementalSearch() = TTypeAheadSearch([&] { return now; });
    int rowClicks = 0;
    f->DisplayListClick = [&](TLoadListForm*) { ++rowClicks; };
    TFormDriver d;
    struct {
        std::string afterSm, afterPause;
        bool searching = false, searchingAfterEsc = true, stillOpen = false;
        std::string searchText;
        int clicksWhileSearching = -1;
        int displays = 0;
    } seen;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_S, Qt::NoModifier, "s");
        fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_M, Qt::NoModifier, "m");
        // A plain "a" is a search letter, not the accelerator of "Search &Again".
        fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_A, Qt::NoModifier, "a");
    });
    d.When(
        "typed", [&] { return f->SearchString() == "sma"; },
        [&](TFormDriver& fd) {
            seen.searching = f->Searching();
            seen.searchText = f->SearchString();
            // One second is inside the search pause, so Backspace shortens "sma" to "sm" rather
            // than starting a new search.
            now += std::chrono::milliseconds(1000);
            fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_Backspace);
            fd.Key(FormControl<TLoadListView>(*f, "ListItems"),
                   Qt::Key_Down);  // while searching the arrow does not run the hook
        });
    // After the arrow the current row is Smithers (row 4); the hook count saved here shows it did
    // not run while searching.
    d.When(
        "arrow handled", [&] { return FormControl<TLoadListView>(*f, "ListItems")->currentIndex().row() == 4; },
        [&](TFormDriver& fd) {
            seen.clicksWhileSearching = rowClicks;
            fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_Up);
        });
    d.When(
        "back on Smith", [&] { return FormControl<TLoadListView>(*f, "ListItems")->currentIndex().row() == 3; },
        [&](TFormDriver& fd) {
            seen.afterSm = f->RowText(FormControl<TLoadListView>(*f, "ListItems")->CurrentViewRow(), 0).toStdString();
            // 2500 ms is past the 2000 ms pause, so "j" starts a new search and lands on Jones
            // instead of extending "sm".
            now += std::chrono::milliseconds(2500);
            fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_J, Qt::NoModifier, "j");
            fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_Escape);  // ends the search, keeps the form
        });
    d.When(
        "search ended", [&] { return !f->Searching(); },
        [&](TFormDriver& fd) {
            seen.afterPause =
                f->RowText(FormControl<TLoadListView>(*f, "ListItems")->CurrentViewRow(), 0).toStdString();
            seen.searchingAfterEsc = f->Searching();
            seen.stillOpen = f->isVisible();
            seen.displays = f->Displays;
            fd.Click("btnCancel");
        });
    f->ShowModal();
    EXPECT_TRUE(d.Finish());
    EXPECT_TRUE(seen.searching);
    EXPECT_EQ(seen.searchText, "sma");
    EXPECT_EQ(seen.clicksWhileSearching, 0);
    EXPECT_EQ(seen.afterSm, "Smith");
    EXPECT_EQ(seen.afterPause, "Jones");  // a new search after the pause
    EXPECT_FALSE(seen.searchingAfterEsc);
    EXPECT_TRUE(seen.stillOpen);
    // Escape ended only the search: the form stayed open and nothing reloaded the rows.
    EXPECT_EQ(seen.displays, 1);  // no reload happened
    EXPECT_EQ(rowClicks, 0);      // arrows released during a search never ran the hook
}

// Calls the timer handler directly instead of waiting, then checks that an arrow key runs the row
// hook once the search is over.
TEST_F(LoadListFormTest, SearchTimerEndsTheSearchAndArrowsFollowTheHook) {
    auto f = MakeList();
    int rowClicks = 0;
    f->DisplayListClick = [&](TLoadListForm*) { ++rowClicks; };
    TFormDriver d;
    int clicksAfterArrow = -1;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        f->ListItemsKeyPress("j");
        f->SearchTimerTimer();  // the timer's own handler, as 2000 ms after the last key
        fd.Key(FormControl<TLoadListView>(*f, "ListItems"), Qt::Key_Down);
    });
    // Passes when the hook has run or the current row has changed, so the test does not hang if
    // the key takes either path first.
    d.When(
        "arrow released",
        [&] { return rowClicks > 0 || FormControl<TLoadListView>(*f, "ListItems")->currentIndex().row() == 1; },
        [&](TFormDriver& fd) {
            clicksAfterArrow = rowClicks;
            fd.Click("btnCancel");
        });
    f->ShowModal();
    EXPECT_TRUE(d.Finish());
    EXPECT_FALSE(f->Searching());
    EXPECT_EQ(clicksAfterArrow, 1);
}

TEST_F(LoadListFormTest, ALoadErrorBringsTheListBackAndShowsTheError) {
    // The fourth record throws, so the rows for the first three records are in the list when the
    // error appears.
    Source.FailAtRow = 3;
    auto f = MakeList();
    TFormDriver d;
    bool listShown = false, panelShown = true, progressShown = true;
    int rows = -1;
    // Runs while the error box is open, to see the list already back on screen and the loading
    // panel and progress bar already hidden.
    d.OnMessageBox([&](TFormDriver& fd) {
        listShown = FormControl<TLoadListView>(*f, "ListItems")->isVisible();
        panelShown = FormControl<QLabel>(*f, "PnlLoadingQuotes")->isVisible();
        progressShown = FormControl<QProgressBar>(*f, "Progress")->isVisible();
        rows = f->RowCount();
        fd.PressMessageBox(QMessageBox::Ok);
    });
    d.OnModal("LoadListForm", [](TFormDriver& fd) { fd.Click("btnCancel"); });
    EXPECT_EQ(f->ShowModal(), mrCancel);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(d.SeenMessages, QStringList{"Table read error in Client.dbf"});
    EXPECT_TRUE(listShown);
    EXPECT_FALSE(panelShown);
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(rows, 3);  // the rows read before the error
    // Even after a failed read the source is closed and its filter cleared once, leaving it not
    // open.
    EXPECT_EQ(Source.Closes, 1);
    EXPECT_EQ(Source.FilterClears, 1);
    EXPECT_FALSE(Source.Open_);
}

// Sorted by name, index 2 is Jones both before and after the reload.
TEST_F(LoadListFormTest, ReloadClearsRowsBeforeFreeingItems) {
    // Run under the sanitizer build too: a row left pointing at a freed item shows up there.
    auto f = MakeList();
    TFormDriver d;
    TKeyItem* selectedAfter = nullptr;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver&) {
        // A row is selected first so the reload has to drop a selection that points at an item
        // about to be freed.
        f->SelectIndex(2);
        f->Reload();
        // Between the reload and the next load the list holds no row at all.
        EXPECT_EQ(f->RowCount(), 0);
        EXPECT_EQ(f->SelectedItem(), nullptr);
        // Forces a paint of the emptied list; a row still holding a freed item would be touched
        // here.
        FormControl<TLoadListView>(*f, "ListItems")->viewport()->repaint();
    });
    WhenDisplayed(d, f.get(), 2, [&](TFormDriver& fd) {
        f->SelectIndex(2);
        selectedAfter = f->SelectedItem();
        FormControl<TLoadListView>(*f, "ListItems")->viewport()->repaint();
        fd.Click("btnOk");
    });
    EXPECT_EQ(f->ShowModal(), mrOk);
    EXPECT_TRUE(d.Finish());
    ASSERT_NE(selectedAfter, nullptr);
    EXPECT_EQ(static_cast<TFakeItem*>(selectedAfter)->Rec.LastName, "Jones");
    EXPECT_EQ(f->ItemList().size(), 6u);
}

// A listed item removed while its row is selected and shown: its row goes with it, the
// selection moves to a row of an item still listed, and nothing names the freed item.
TEST_F(LoadListFormTest, RemovingAShownSelectedItemTakesItsRowFirst) {
    auto f = MakeList();
    TFormDriver d;
    struct {
        int rowsBefore = 0, rowsAfter = 0;
        bool rowOfRemoved = true, selectionOnRemoved = true, heldRowValid = true;
        std::string selectedAfter;
    } seen;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        seen.rowsBefore = f->RowCount();
        int jones = -1;
        for (int i = 0; i < f->RowCount(); ++i)
            if (f->RowText(i, 0) == "Jones") jones = i;
        ASSERT_GE(jones, 0);
        f->SelectIndex(jones);
        TKeyItem* removed = f->SelectedItem();
        // A copy of the row handle taken before the removal; afterwards it must report itself
        // invalid.
        const TListRow held = f->SelectedListItem();
        f->RemoveItem(removed);
        // Removing the item does not change the count shown; this call lowers it, so
        // CurrentViewCount ends at 5.
        f->UncountRow();
        FormControl<TLoadListView>(*f, "ListItems")->viewport()->repaint();
        seen.rowsAfter = f->RowCount();
        seen.heldRowValid = held.isValid();
        seen.rowOfRemoved = false;
        // Scans every remaining row to confirm none still names the removed item.
        for (int i = 0; i < f->RowCount(); ++i) seen.rowOfRemoved |= f->ItemOfRow(f->RowAt(i)) == removed;
        seen.selectionOnRemoved = f->SelectedItem() == removed;
        if (TKeyItem* now = f->SelectedItem()) seen.selectedAfter = static_cast<TFakeItem*>(now)->Rec.LastName;
        fd.Click("btnOk");
    });
    EXPECT_EQ(f->ShowModal(), mrOk);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(seen.rowsAfter, seen.rowsBefore - 1);
    EXPECT_FALSE(seen.heldRowValid);
    EXPECT_FALSE(seen.rowOfRemoved);
    EXPECT_FALSE(seen.selectionOnRemoved);
    EXPECT_FALSE(seen.selectedAfter.empty()) << "the selection moved to a neighbour";
    EXPECT_EQ(f->ItemList().size(), 5u);
    EXPECT_EQ(f->CurrentViewCount(), 5);
}

// Resizes to 720 x 480, lets the form go out of scope, then reads the sizes from the
// LoadQuoteDialog section and checks that a second form opens at the same size.
TEST_F(LoadListFormTest, PlacementIsSavedAndRestored) {
    {
        auto f = MakeList();
        TFormDriver d;
        WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
            f->resize(720, 480);
            fd.Click("btnCancel");
        });
        f->ShowModal();
        EXPECT_TRUE(d.Finish());
    }  // the form handle stores the placement
    // The placement goes to the per-user copy of the prefs file named in MakeList.
    TIniFile ini(PerUserIniFileName("Tessar.Ini"));
    EXPECT_EQ(ini.ReadInteger("LoadQuoteDialog", "Width", 0), 720);
    EXPECT_EQ(ini.ReadInteger("LoadQuoteDialog", "Height", 0), 480);

    auto again = MakeList();
    TFormDriver d;
    QSize restored;
    WhenDisplayed(d, again.get(), 1, [&](TFormDriver& fd) {
        restored = again->size();
        fd.Click("btnCancel");
    });
    again->ShowModal();
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(restored, QSize(720, 480));
}

TEST_F(LoadListFormTest, ScreenshotOfAThreeColumnList) {
    // Replaces the sample records with twenty generated ones, none deleted, so every record
    // becomes a row.
    Source.Records.clear();
    const char* names[] = {"Anderson", "Baker",  "Carter",  "Dalton",   "Evans",   "Fisher",   "Garcia",
                           "Harris",   "Irwin",  "Johnson", "Keller",   "Lopez",   "Martinez", "Nguyen",
                           "O'Brien",  "Parker", "Quinn",   "Robinson", "Sanchez", "Thompson"};
    for (int i = 0; i < 20; ++i) {
        char premium[32], saved[16];
        // Builds money and date strings from the index; for i = 1 this gives "$2,137.07" and
        // "02/04/2019". The buffers hold the longest results, such as "$4,999.99" and
        // "12/28/2023".
        std::snprintf(premium, sizeof premium, "$%d,%03d.%02d", 1 + i % 4, (i * 137) % 1000, (i * 7) % 100);
        std::snprintf(saved, sizeof saved, "%02d/%02d/20%02d", 1 + i % 12, 1 + (i * 3) % 28, 18 + i % 6);
        Source.Records.push_back({names[i], premium, saved});
    }
    auto f = MakeList("");
    f->setWindowTitle("Client List");
    f->resize(560, 520);
    TFormDriver d;
    QImage shot;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        shot = TFormDriver::Screenshot(f.get(), "LoadListForm");
        fd.Click("btnCancel");
    });
    f->ShowModal();
    EXPECT_TRUE(d.Finish());
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(f->RowCount(), 20);
    // With no filter set, the count line has only the count and no filter part.
    EXPECT_EQ(FormControl<QLabel>(*f, "lblViewCount")->text(), "20 items in current view");
    // The header and the count line are painted, not left blank: some dark text pixels in each band.
    const auto darkPixelsIn = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < shot.width(); ++x) n += qGray(shot.pixel(x, y)) < 90 ? 1 : 0;
        return n;
    };
    const QPoint header = FormControl<TLoadListView>(*f, "ListItems")->mapTo(f.get(), QPoint(0, 0));
    const int headerH = FormControl<TLoadListView>(*f, "ListItems")->header()->height();
    // Band from the list's top, mapped into form coordinates, down by the header height, so only
    // header text is counted.
    EXPECT_GT(darkPixelsIn(header.y(), header.y() + headerH), 20);
    const QPoint count = FormControl<QLabel>(*f, "lblViewCount")->mapTo(f.get(), QPoint(0, 0));
    EXPECT_GT(darkPixelsIn(count.y(), count.y() + FormControl<QLabel>(*f, "lblViewCount")->height()), 20);
}

// In browse mode a double click calls ViewSelectedItem, whose error is shown in a box while the
// form stays open; Views shows it ran once.
TEST_F(LoadListFormTest, AnErrorInAHandlerIsShownAndTheFormStaysOpen) {
    auto f = MakeList();
    f->SetViewMode(vmBrowse);
    TFormDriver d;
    bool openAfterBox = false;
    WhenDisplayed(d, f.get(), 1, [&](TFormDriver& fd) {
        const QModelIndex row = FormControl<TLoadListView>(*f, "ListItems")->model()->index(0, 0);
        fd.DoubleClick(FormControl<TLoadListView>(*f, "ListItems")->viewport(),
                       FormControl<TLoadListView>(*f, "ListItems")->visualRect(row).center());
    });
    d.OnMessageBox([](TFormDriver& fd) { fd.PressMessageBox(QMessageBox::Ok); });
    d.OnModal("LoadListForm", [&](TFormDriver& fd) {
        openAfterBox = f->isVisible();
        fd.Click("btnOk");
    });
    EXPECT_EQ(f->ShowModal(), mrOk);
    EXPECT_TRUE(d.Finish());
    EXPECT_EQ(f->Views, 1);
    EXPECT_EQ(d.SeenMessages, QStringList{"The quote cannot be opened"});
    EXPECT_TRUE(openAfterBox);
}
