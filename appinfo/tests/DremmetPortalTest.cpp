// The per-folder binding of Dremmet, against stand-in libraries that record their use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "appinfo/DremmetPortal.h"
#include "appinfo/ObjSelectFilterU.h"
#include "appinfo/qdbAccess.h"
#include "tests/support/Recorded.h"

namespace {

// Each test gets its own folder and log. SetUp sends message boxes into Boxes and deletes any old
// log, so reading from offset Seen = 0 starts at an empty record.
class Portal : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageService(&Boxes);
        Log = Dir.Path() + "standin.log";
        // Without this, lines left from an earlier run would come back as events of this test.
        std::filesystem::remove(Log);
    }
    // Boxes dies with the fixture, so the service must not keep pointing at it once the test ends.
    void TearDown() override { SetMessageService(nullptr); }

    // The recorded events since the last call. Once bound, the full library stays in the
    // process, so whether it is mapped in again depends on the tests before: its handles
    // are counted through the loader instead (FullHandles).
    std::vector<std::string> Events() {
        return NewLogLines(Log, Seen, [](const std::string& line) { return line != "load full"; });
    }
    // Returns the texts shown since the last call, so each check sees only the boxes raised since
    // the one before.
    std::vector<std::string> BoxTexts() { return TakeBoxTexts(Boxes); }

    TTestFolder Dir;
    std::string Log;
    size_t Seen = 0;
    TRecordingMessageService Boxes;
    std::string Data = "/agency/data/";
    std::string Quotes = "/agency/data/quotes/";
    TScopedEnv LogVar{"DREMMET_STANDIN_LOG", nullptr};
    TScopedEnv Program{"TESS_PROGRAM_DIR", TESS_STANDIN_FULL_DIR};
    void Init() { ::setenv("DREMMET_STANDIN_LOG", Log.c_str(), 1); }
};

using TStrings = std::vector<std::string>;

int FullHandles() { return TDynLib::LoadCount(std::string(TESS_STANDIN_FULL_DIR) + "libDremmet.so"); }

}  // namespace

// Two users of one folder bind it once. Only the first sends InitQDB with count 1, and only the
// last one destroyed sends CleanupQDB. Once that is done the manager itself is gone.
TEST_F(Portal, TwoUsersOfOneFolderShareOneLoadInEitherOrder) {
    Init();
    // Both passes run in one fixture, so the second pass also checks that the manager and the
    // handle count start over after the first pass emptied them.
    for (bool quoteFirst : {true, false}) {
        SCOPED_TRACE(quoteFirst ? "quote access goes first" : "client access goes first");
        auto quotes = std::make_unique<TQDBAccess>(Data, Quotes);
        auto clients = std::make_unique<TClientDBAccess>(Data, Quotes);
        EXPECT_EQ(Events(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "|1"}));
        EXPECT_EQ(FullHandles(), 1);
        ASSERT_NE(QdbDllManager(), nullptr);
        EXPECT_EQ(QdbDllManager()->Count(), 1);
        // Both users hold the same manager item, whose LoadCount counts users, 2 here, while the
        // loader holds a single handle.
        EXPECT_EQ(quotes->QdbDllManagerItem(), clients->QdbDllManagerItem());
        EXPECT_EQ(quotes->QdbDllManagerItem()->LoadCount, 2);
        quotes->Open();
        clients->First();
        EXPECT_EQ(Events(), (TStrings{"qdbOpen|" + Quotes, "cdbFirst|" + Quotes}));
        // Dropping either user first must record nothing and keep the module mapped.
        if (quoteFirst)
            quotes.reset();
        else
            clients.reset();
        EXPECT_EQ(Events(), TStrings{});
        EXPECT_EQ(FullHandles(), 1);
        quotes.reset();
        clients.reset();
        // The 0 is the item's load count after the last user let go.
        EXPECT_EQ(Events(), (TStrings{"CleanupQDB|" + Quotes + "|0"}));
        EXPECT_EQ(FullHandles(), 0);
        EXPECT_EQ(QdbDllManager(), nullptr);
    }
    EXPECT_EQ(BoxTexts(), TStrings{});
}

TEST_F(Portal, TwoFoldersShareTheModuleAndCallsReachTheLatest) {
    Init();
    const std::string other = "/agency/data/QUOTES/";  // differs only in letter case: another folder
    auto first = std::make_unique<TQDBAccess>(Data, Quotes);
    auto second = std::make_unique<TQDBAccess>(Data, other);
    EXPECT_EQ(Events(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "|1", "InitQDB|" + Data + "|" + other + "|1"}));
    EXPECT_EQ(QdbDllManager()->Count(), 2);
    // One module with two handles, yet the item count is 2: folders are keyed by their exact text.
    EXPECT_EQ(FullHandles(), 2);  // one module, a handle per folder
    // Dremmet's exports act on the folder of the latest InitQDB, and no export selects a
    // folder again: the first folder's calls reach the second folder while both are open.
    first->Open();
    second->Open();
    EXPECT_EQ(Events(), (TStrings{"qdbOpen|" + other, "qdbOpen|" + other}));
    // Cleaning up the second folder makes the first current again, and only the second is
    // cleaned up; the module stays while the first folder uses it.
    second.reset();
    first->Open();
    EXPECT_EQ(Events(), (TStrings{"CleanupQDB|" + other + "|0", "qdbOpen|" + Quotes}));
    EXPECT_EQ(FullHandles(), 1);
    first.reset();
    EXPECT_EQ(Events(), (TStrings{"CleanupQDB|" + Quotes + "|0"}));
    EXPECT_EQ(FullHandles(), 0);
}

// With TESS_PROGRAM_DIR at the empty test folder no library exists. Each user shows its own
// "Unable to load" box, and each later call throws and shows a "not loaded" box.
TEST_F(Portal, MissingLibraryIsShownOncePerUserAndCallsFailInOrder) {
    Init();
    TScopedEnv program("TESS_PROGRAM_DIR", Dir.Path().c_str());
    {
        TQDBAccess quotes(Data, Quotes);
        TClientDBAccess clients(Data, Quotes);
        const std::string unable = "qdbPortal: Unable to load " + Dir.Path() + "libDremmet.so";
        EXPECT_EQ(BoxTexts(), (TStrings{unable, unable}));
        const std::string notLoaded = "qdbPortal: The quote database library is not loaded for " + Quotes;
        EXPECT_THROW(quotes.Open(), EQdbPortalError);
        EXPECT_THROW(clients.RowCount(), EQdbPortalError);
        EXPECT_EQ(BoxTexts(), (TStrings{notLoaded, notLoaded}));
        // An add through the row source is a reported failure, not a crash.
        auto client = clients.CreateRowItemObject();
        // The failed Add shows two boxes: the portal's own, then the row source's, which wraps the
        // portal text in parentheses.
        EXPECT_THROW(clients.Add(client.get()), EClientDBAccessError);
        EXPECT_EQ(BoxTexts(), (TStrings{notLoaded,
                                        "Error on TClientDBAccess.Add - (The quote database library is "
                                        "not loaded for " +
                                            Quotes + ")"}));
        TKvyRatingClient rc;
        rc.SetClientID(4);
        try {
            // The portal error becomes an Exception naming the client, and no quote is added to
            // rc.
            quotes.LoadClientQuotes(&rc);
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Error loading quotes --The quote database library is not loaded for " +
                                                 Quotes + "-- for clientID = 4");
        }
        EXPECT_EQ(rc.QuoteCount(), 0);
    }
    // No bind succeeded, yet destroying both users still removes the manager and records no load
    // or cleanup.
    EXPECT_EQ(QdbDllManager(), nullptr);
    EXPECT_EQ(Events(), TStrings{});
}

// The anchor binds another folder and keeps the manager alive, so the failed folder's item
// outlives the failed bind.
TEST_F(Portal, ABindMissingAnExportLeavesNothingLoadedAndALaterUserBindsAfresh) {
    Init();
    auto anchor = std::make_unique<TQDBAccess>(Data, Quotes);  // another folder, bound
    std::unique_ptr<TQDBAccess> failed;
    {
        TScopedEnv missing("TESS_PROGRAM_DIR", TESS_STANDIN_MISSING_DIR);
        // The missing variant's constructor records "load missing". Its bind stops at
        // cdbPurgeAllData, and freeing it records "unload missing".
        failed = std::make_unique<TQDBAccess>(Data, Quotes + "x/");
    }
    // The short library was loaded, found lacking an export and freed again, with no InitQDB.
    EXPECT_EQ(Events(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "|1", "load missing", "unload missing"}));
    EXPECT_EQ(BoxTexts(), (TStrings{"qdbPortal: Routine not valid. - cdbPurgeAllData"}));
    TQdbDllManagerItem* item = failed->QdbDllManagerItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Loaded());
    EXPECT_EQ(item->Library.Entries().qdbOpen, nullptr);
    EXPECT_THROW(failed->Open(), EQdbPortalError);
    // The failed Open adds exactly one box.
    EXPECT_EQ(BoxTexts().size(), 1u);

    // With the full library in place the next user of that folder binds it, and the folder's
    // first real load is initialised with a load count of 1.
    {
        TQDBAccess later(Data, Quotes + "x/");
        // The failed user still counts, so the count is 2. Yet InitQDB at 164 is sent with 1,
        // since this is the folder's first real load.
        EXPECT_EQ(item->LoadCount, 2);
        EXPECT_TRUE(item->Loaded());
        EXPECT_EQ(Events(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "x/|1"}));
        // The failed user now reaches the library bound by later, because both share the item.
        failed->Open();
        EXPECT_EQ(Events(), (TStrings{"qdbOpen|" + Quotes + "x/"}));
    }
    // Destroying later records nothing while failed still holds the item.
    EXPECT_EQ(Events(), TStrings{});
    failed.reset();
    EXPECT_EQ(Events(), (TStrings{"CleanupQDB|" + Quotes + "x/|0"}));
    anchor.reset();
    EXPECT_EQ(Events(), (TStrings{"CleanupQDB|" + Quotes + "|0"}));
    EXPECT_EQ(FullHandles(), 0);
    EXPECT_EQ(BoxTexts(), TStrings{});
}

TEST_F(Portal, RowSourceReportsWhatTheExportsLeaveUndone) {
    Init();
    TClientDBAccess clients(Data, Quotes);
    // Discards the InitQDB event so the list at 190 holds only the row source's calls.
    Events();
    // The stand-in saves nothing and finds nothing.
    auto client = clients.CreateRowItemObject();
    static_cast<TCustInfo*>(client.get())->SetClientID(0);
    EXPECT_THROW(clients.Add(client.get()), EClientDBAccessError);
    static_cast<TCustInfo*>(client.get())->SetClientID(4);
    EXPECT_THROW(clients.Update(client.get(), {}), EClientDBAccessError);
    // Delete raises nothing: the closing cdbClientExists in the recorded events finds no client,
    // which counts as done.
    clients.Delete({int32_t{4}});  // nothing live is left: done
    EXPECT_EQ(BoxTexts(), (TStrings{"Error on TClientDBAccess.Add - (The client was not saved.)",
                                    "Error on TClientDBAccess.Update - (Client 4 was not found.)"}));
    EXPECT_EQ(Events(),
              (TStrings{"cdbSaveNewClient|" + Quotes, "cdbUpdateClientInfo|" + Quotes, "cdbClientExists|" + Quotes,
                        "cdbDeleteClient|" + Quotes, "cdbClientExists|" + Quotes}));
}

TEST(SelectFilter, DefaultsAndAssign) {
    TSelectFilter f;
    EXPECT_TRUE(f.Enabled());
    EXPECT_EQ(f.Title(), "Last Name");
    EXPECT_EQ(f.DBIndex(), "LASTIDX");
    EXPECT_EQ(f.SeekString(), "");
    TSelectFilter g;
    g.SetEnabled(false);
    g.SetTitle("First Name");
    g.SetDBIndex("FIRSTIDX");
    g.SetSeekString("AN");
    g.SetFormTitle("Clients");
    // Assign copies enabled, title, index and seek string, but leaves the form title at its
    // default.
    f.Assign(g);
    EXPECT_FALSE(f.Enabled());
    EXPECT_EQ(f.Title(), "First Name");
    EXPECT_EQ(f.DBIndex(), "FIRSTIDX");
    EXPECT_EQ(f.SeekString(), "AN");
    EXPECT_EQ(f.FormTitle(), "");  // the form sets its own
}

// BoundExports lists 76 names in library order, from InitQDB to qdbEndBatch. Names given to the
// constructor are dropped without reordering the rest, and building a library loads nothing.
TEST(DremmetLibrary, BindsEveryExportButThoseLeftOutInDremmetsOrder) {
    const TDremmetLibrary forms;
    const TStrings all = forms.BoundExports();
    EXPECT_EQ(all.size(), 76u);
    EXPECT_EQ(all.front(), "InitQDB");
    EXPECT_EQ(all.back(), "qdbEndBatch");
    const TDremmetLibrary fewer({"qdbOpen", "cdbBOF"});
    TStrings expected = all;
    std::erase(expected, "qdbOpen");
    std::erase(expected, "cdbBOF");
    EXPECT_EQ(fewer.BoundExports(), expected);
    EXPECT_FALSE(fewer.Loaded());
}

TEST(DremmetLibrary, ABindIsAllOrNothingAndTheProgramsBindAllButThree) {
    const TStrings programsLeaveOut = {"qdbGetFirstQuoteID", "qdbDeleteClientsNoQuotes", "qdbIsClientsNoQuotes"};
    struct TCase {
        const char* name;
        std::string folder;
        TStrings unbound;
        std::string failure;  // empty: binds
    };
    // In the cases with a failure, the first export the library lacks, or a missing file, ends the
    // bind.
    const TCase cases[] = {
        {"forms over the full library", TESS_STANDIN_FULL_DIR, {}, ""},
        {"forms over a library lacking an export",
         TESS_STANDIN_MISSING_DIR,
         {},
         "Routine not valid. - cdbPurgeAllData"},
        {"forms over the programs' library", TESS_STANDIN_PROGRAMS_DIR, {}, "Routine not valid. - qdbGetFirstQuoteID"},
        {"programs over the programs' library", TESS_STANDIN_PROGRAMS_DIR, programsLeaveOut, ""},
        {"no library", "/nonexistent/", {}, "Unable to load /nonexistent/libDremmet.so"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.folder + "libDremmet.so";
        TDremmetLibrary library(c.unbound);
        if (c.failure.empty()) {
            library.Bind(c.folder);
            EXPECT_TRUE(library.Loaded());
            EXPECT_EQ(TDynLib::LoadCount(file), 1);
            EXPECT_NE(library.Entries().qdbOpen, nullptr);
            EXPECT_NE(library.Entries().cdbPurgeAllData, nullptr);
            // qdbGetFirstQuoteID is null exactly when the case leaves out the programs' three
            // exports.
            EXPECT_EQ(library.Entries().qdbGetFirstQuoteID == nullptr, !c.unbound.empty());
            library.Free();
        } else {
            try {
                library.Bind(c.folder);
                ADD_FAILURE() << "bound";
            } catch (const Exception& e) {
                // Bind's message carries no "qdbPortal: " prefix; the portal adds that in its box,
                // as at 150.
                EXPECT_EQ(std::string(e.what()), c.failure);
            }
        }
        // Whether the bind was freed after succeeding or threw, nothing is left loaded, no handle
        // remains and the entries are null again.
        EXPECT_FALSE(library.Loaded());
        EXPECT_EQ(TDynLib::LoadCount(file), 0);
        EXPECT_EQ(library.Entries().qdbOpen, nullptr);
    }
}
