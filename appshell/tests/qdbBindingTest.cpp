// The programs' process-wide binding of Dremmet: against recording stand-in libraries for
// the binding itself, and against the build's libDremmet.so for the access classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "appshell/StickyWrap.h"
#include "appshell/qdbBinding.h"
#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tests/support/Recorded.h"

namespace {

using TStrings = std::vector<std::string>;

// Builds the folder of one library variant under TESS_STANDIN_DIR, ending in a slash so a file
// name can be appended; "programs" gives TESS_STANDIN_DIR + "programs/".
std::string StandinDir(const char* Variant) { return std::string(TESS_STANDIN_DIR) + Variant + "/"; }
// Counts how many times that variant's libDremmet.so is mapped through TDynLib; the tests expect 1
// while any access object lives and 0 after the last one goes.
int Handles(const char* Variant) { return TDynLib::LoadCount(StandinDir(Variant) + "libDremmet.so"); }

// Fixture that sends message boxes to a recording service and points the library's log at a fresh
// file in a private folder, so each test reads only its own events.
class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any access object exists, so boxes raised while binding are recorded.
        SetMessageService(&Boxes);
        Log = Dir.Path() + "standin.log";
        ::setenv("DREMMET_STANDIN_LOG", Log.c_str(), 1);
    }
    // Each test must leave no users and no loaded library behind; a leaked access object fails
    // here rather than in a later test.
    void TearDown() override {
        SetMessageService(nullptr);
        EXPECT_EQ(ProgramQdb::UserCount(), 0);
        EXPECT_FALSE(ProgramQdb::Loaded());
    }
    // Recorded events since the last call; whether a bound module is mapped in again
    // depends on the tests before (bound modules stay), so loads are not listed.
    TStrings Events() {
        // Seen counts the log lines already returned, so successive calls give only new lines;
        // rfind with position 0 is a prefix test.
        return NewLogLines(Log, Seen, [](const std::string& line) {
            return line.rfind("load ", 0) != 0 && line.rfind("unload ", 0) != 0;
        });
    }
    TStrings BoxTexts() { return TakeBoxTexts(Boxes); }

    TTestFolder Dir;
    std::string Log;
    size_t Seen = 0;
    TRecordingMessageService Boxes;
    // Both variables are scoped to the fixture's lifetime; SetUp then sets the log variable
    // directly with setenv.
    TScopedEnv LogVar{"DREMMET_STANDIN_LOG", nullptr};
    TScopedEnv Program{"TESS_PROGRAM_DIR", nullptr};
    const std::string Data = "/agency/data/";
    const std::string Quotes = "/agency/data/quotes/";
};

}  // namespace

// The binding lists 73 exports from InitQDB to qdbEndBatch, and none of the three names below may
// appear among them.
TEST(BindingList, SeventyThreeExportsInDremmetsOrder) {
    const TStrings bound = ProgramQdb::BoundExports();
    EXPECT_EQ(bound.size(), 73u);
    EXPECT_EQ(bound.front(), "InitQDB");
    EXPECT_EQ(bound.back(), "qdbEndBatch");
    for (const char* left : {"qdbGetFirstQuoteID", "qdbDeleteClientsNoQuotes", "qdbIsClientsNoQuotes"})
        EXPECT_EQ(std::find(bound.begin(), bound.end(), left), bound.end()) << left;
}

// The same sequence runs twice, destroying either the quote or the client access first, to show
// that clean-up waits for the last user whatever the order.
TEST_F(Binding, OneBindForAllUsersAndOneCleanUpAtTheLastInEitherOrder) {
    TScopedEnv program("TESS_PROGRAM_DIR", StandinDir("programs").c_str());
    for (bool quoteFirst : {true, false}) {
        SCOPED_TRACE(quoteFirst ? "quote access destroyed first" : "client access destroyed first");
        auto quotes = std::make_unique<ProgramQdb::TQDBAccess>(Data, Quotes);
        auto clients = std::make_unique<ProgramQdb::TClientDBAccess>(Data, "/another/quotes/");
        // Two users produce one InitQDB with the first user's paths, so "/another/quotes/" from
        // the client access never reaches the library.
        EXPECT_EQ(Events(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "|1"}));
        EXPECT_EQ(ProgramQdb::UserCount(), 2);
        EXPECT_EQ(Handles("programs"), 1);
        quotes->Close();
        clients->RowCount();
        // Calls from both objects report Quotes, the folder of the first bind, not their own.
        EXPECT_EQ(Events(), (TStrings{"qdbClose|" + Quotes, "cdbRowCount|" + Quotes}));
        if (quoteFirst)
            quotes.reset();
        else
            clients.reset();
        EXPECT_EQ(Events(), TStrings{});
        // Resetting an already empty pointer does nothing, so these two lines release whichever
        // user is left.
        quotes.reset();
        clients.reset();
        // The clean-up names the folder of the first bind.
        EXPECT_EQ(Events(), (TStrings{"CleanupQDB|" + Quotes + "|0"}));
        EXPECT_EQ(Handles("programs"), 0);
    }
    EXPECT_EQ(BoxTexts(), TStrings{});
}

TEST_F(Binding, MissingLibraryOrExportIsShownPerUserAndCallsFailInOrder) {
    struct TCase {
        const char* name;
        std::string folder;
        std::string box;
    };
    // One folder has no library at all; the other has a library that lacks cdbPurgeAllData.
    const TCase cases[] = {
        {"no library", Dir.Path(), "qdbPortal: Unable to load " + Dir.Path() + "libDremmet.so"},
        {"an export missing", StandinDir("missing"), "qdbPortal: Routine not valid. - cdbPurgeAllData"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TScopedEnv program("TESS_PROGRAM_DIR", c.folder.c_str());
        {
            ProgramQdb::TQDBAccess quotes(Data, Quotes);
            ProgramQdb::TClientDBAccess clients(Data, Quotes);
            EXPECT_EQ(BoxTexts(), (TStrings{c.box, c.box}));  // each user tried again
            EXPECT_FALSE(ProgramQdb::Loaded());
            // Users whose bind failed still count, so TearDown's zero needs both of them
            // destroyed.
            EXPECT_EQ(ProgramQdb::UserCount(), 2);
            EXPECT_EQ(Handles("missing"), 0);  // nothing half-bound stays loaded
            EXPECT_THROW(quotes.FindQuote(1), EQdbPortalError);
            auto client = clients.CreateRowItemObject();
            EXPECT_THROW(clients.Add(client.get()), EClientDBAccessError);
            // A quote call and a client call on an unbound library show two "not loaded" boxes,
            // and the Add failure wraps the same text in its own message.
            EXPECT_EQ(BoxTexts(),
                      (TStrings{"qdbPortal: The quote database library is not loaded.",
                                "qdbPortal: The quote database library is not loaded.",
                                "Error on TClientDBAccess.Add - (The quote database library is not loaded.)"}));
        }
        // No call reaches the library log in either case.
        EXPECT_EQ(Events(), TStrings{});
    }
}

// The "programs" library accepts calls but stores nothing, so SaveQuote returns false; Add and
// Update throw and show boxes naming the cause, and Update reports -1 because the client was never
// given an ID.
TEST_F(Binding, SavesAndEditsThatTheLibraryLeavesUndoneAreReported) {
    TScopedEnv program("TESS_PROGRAM_DIR", StandinDir("programs").c_str());
    ProgramQdb::TQDBAccess quotes(Data, Quotes);
    ProgramQdb::TClientDBAccess clients(Data, Quotes);
    auto quote = CreateQuoteData();
    EXPECT_FALSE(quotes.SaveQuote(quote.get()));  // the stand-in saves nothing
    auto client = clients.CreateRowItemObject();
    EXPECT_THROW(clients.Add(client.get()), EClientDBAccessError);
    EXPECT_THROW(clients.Update(client.get(), {}), EClientDBAccessError);
    EXPECT_EQ(BoxTexts(), (TStrings{"Error on TClientDBAccess.Add - (The client was not saved.)",
                                    "Error on TClientDBAccess.Update - (Client -1 was not found.)"}));
}

// Binds the build's libDremmet.so from TESS_BIN_DIR against the fixture's folders and then checks
// the DBF files it wrote.
TEST_F(Binding, AccessClassesOverTheRealLibrary) {
    TScopedEnv program("TESS_PROGRAM_DIR", std::getenv("TESS_BIN_DIR"));
    TQuoteFixture fx;
    std::unique_ptr<TCustInfo> kept;
    {
        ProgramQdb::TQDBAccess quotes(fx.DataPath(), fx.QuotePath());
        ProgramQdb::TClientDBAccess clients(fx.DataPath(), fx.QuotePath());
        ASSERT_TRUE(ProgramQdb::Loaded());
        auto q = CreateQuoteData();
        q->QuoteInformation().SetLOB(rtNone);
        q->QuoteInformation().SetDescription("Converted");
        q->Client().SetClientID(0);
        q->Client().SetFirstName("Ann");
        q->Client().SetLastName("Lee");
        ASSERT_TRUE(quotes.SaveQuote(q.get()));
        EXPECT_TRUE(quotes.FindQuote(q->QuoteInformation().QuoteID()));

        auto added = clients.CreateRowItemObject();
        auto* bob = static_cast<TCustInfo*>(added.get());
        bob->SetClientID(0);
        bob->SetFirstName("Bob");
        bob->SetLastName("Stone");
        clients.Add(bob);
        // Ann was saved as client 1 through the quote, so Add gives Bob the next ID, 2.
        EXPECT_EQ(bob->ClientID(), 2);
        bob->SetCity("Nashua");
        clients.Update(bob, {});
        clients.Open();
        EXPECT_EQ(clients.RowCount(), 2);
        clients.Delete({int32_t{1}});
        kept = clients.LoadClient(2);
        EXPECT_TRUE(quotes.DeleteQuote(q->QuoteInformation().QuoteID()));
        EXPECT_FALSE(quotes.FindQuote(q->QuoteInformation().QuoteID()));
        quotes.Close();
        clients.Close();
    }
    // The library is unloaded once both access objects are gone, yet kept is still read after this
    // point.
    EXPECT_FALSE(ProgramQdb::Loaded());
    // A record the library made outlives the binding.
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->City(), "Nashua");
    kept.reset();
    // Bob's row keeps the updated city; Ann's row and the quote's row carry the D mark after the
    // two deletes.
    EXPECT_EQ(DbfRows(fx.QuotePath() + "Client.DBF", {"ClientID", "First", "City"}),
              (TStrings{"L|ClientID=2|First=Bob|City=Nashua", "D|ClientID=1|First=Ann|City="}));
    EXPECT_EQ(DbfRows(fx.QuotePath() + "Quote.DBF", {"QuoteID", "Desc"}), (TStrings{"D|QuoteID=1|Desc=Converted"}));
}

// The wrapper is Instance only while it lives; built without loading anything, it reports Loaded
// false, and its destruction shows no box.
TEST(StickyNotes, AWrapperThatLoadedNothingUnloadsNothing) {
    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    {
        TkvyStickyNotes first("Tessar.Ini");
        EXPECT_EQ(TkvyStickyNotes::Instance(), &first);
        EXPECT_FALSE(first.Loaded());
        EXPECT_EQ(first.PreferencesKey(), "Tessar.Ini");
    }
    EXPECT_EQ(TkvyStickyNotes::Instance(), nullptr);
    EXPECT_TRUE(boxes.entries.empty());
    SetMessageService(nullptr);
}
