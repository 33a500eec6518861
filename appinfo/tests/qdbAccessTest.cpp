// The quote and client access objects against the build's own libDremmet.so, over a
// saved-quote folder made by the quote database's fixture builder. The tables they leave
// are read back with python3-dbfread.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/DremmetPortal.h"
#include "appinfo/ObjSelectFilterU.h"
#include "appinfo/qdbAccess.h"
#include "tests/support/RunTool.h"

namespace {

std::unique_ptr<TkvyQDBQuoteData> NewQuote(const std::string& Description, int32_t ClientID, const std::string& First,
                                           const std::string& Last) {
    auto q = CreateQuoteData();
    TQuoteInfo& i = q->QuoteInformation();
    i.SetLOB(rtNone);
    i.SetState("NH");
    i.SetDescription(Description);
    q->Client().SetClientID(ClientID);
    q->Client().SetFirstName(First);
    q->Client().SetLastName(Last);
    return q;
}

class Access : public ::testing::Test {
protected:
    void SetUp() override { SetMessageService(&Boxes); }
    void TearDown() override { SetMessageService(nullptr); }

    TScopedEnv Program{"TESS_PROGRAM_DIR", std::getenv("TESS_BIN_DIR")};
    TRecordingMessageService Boxes;
    TQuoteFixture Fx;
};

}  // namespace

TEST_F(Access, ListsClientsAndQuotesAndEditsClients) {
    auto quotes = std::make_unique<TQDBAccess>(Fx.DataPath(), Fx.QuotePath());
    auto clients = std::make_unique<TClientDBAccess>(Fx.DataPath(), Fx.QuotePath());
    ASSERT_NE(QdbDllManager(), nullptr);
    EXPECT_EQ(QdbDllManager()->Count(), 1);
    EXPECT_EQ(quotes->QdbDllManagerItem()->LoadCount, 2);
    EXPECT_TRUE(quotes->QdbDllManagerItem()->Loaded());

    // Three quotes for Ann (saved out of order with Bob's), one for Bob.
    quotes->Open();
    auto ann = NewQuote("Home", 0, "Ann", "Lee");
    ASSERT_TRUE(quotes->SaveQuote(ann.get()));
    const int32_t annID = ann->Client().ClientID();
    auto bob = NewQuote("Auto", 0, "Bob", "Stone");
    ASSERT_TRUE(quotes->SaveQuote(bob.get()));
    for (const char* d : {"Boat", "Umbrella"}) {
        auto more = NewQuote(d, annID, "Ann", "Lee");
        ASSERT_TRUE(quotes->SaveQuote(more.get()));
    }
    EXPECT_EQ(quotes->GetRecordCount(), 4);

    // The client list pages through the row source.
    clients->Open();
    EXPECT_TRUE(clients->IsOpen());
    std::vector<std::string> names;
    for (clients->First(); !clients->Eof(); clients->Next()) {
        auto row = clients->CreateRowItemObject();
        clients->LoadCurrentDBRow(row.get());
        auto* c = static_cast<TCustInfo*>(row.get());
        names.push_back(std::to_string(c->ClientID()) + " " + c->FirstName() + " " + c->LastName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1 Ann Lee", "2 Bob Stone"}));
    EXPECT_EQ(clients->RowCount(), 2);

    // A client's quotes in quote-id order; none for a client without quotes.
    TKvyRatingClient annClient;
    annClient.SetClientID(annID);
    quotes->LoadClientQuotes(&annClient);
    ASSERT_EQ(annClient.QuoteCount(), 3);
    std::vector<std::string> annQuotes;
    for (int i = 0; i < 3; ++i)
        annQuotes.push_back(std::to_string(annClient.GetQuote(i)->QuoteID()) + " " +
                            annClient.GetQuote(i)->Description());
    EXPECT_EQ(annQuotes, (std::vector<std::string>{"1 Home", "3 Boat", "4 Umbrella"}));

    // Add, update and delete through the row source.
    auto added = clients->CreateRowItemObject();
    auto* cy = static_cast<TCustInfo*>(added.get());
    cy->SetClientID(0);
    cy->SetFirstName("Cy");
    cy->SetLastName("Carter");
    clients->Add(cy);
    EXPECT_EQ(cy->ClientID(), 3);
    TKvyRatingClient cyClient;
    cyClient.SetClientID(3);
    quotes->LoadClientQuotes(&cyClient);
    EXPECT_EQ(cyClient.QuoteCount(), 0);
    cy->SetCity("Keene");
    cy->SetLastName("Carterton");
    clients->Update(cy, {});
    auto bobRow = clients->LoadClient(2);
    ASSERT_NE(bobRow, nullptr);
    EXPECT_EQ(bobRow->LastName(), "Stone");
    clients->Delete({int32_t{2}});
    const std::string table = Fx.QuotePath() + "Client.DBF";
    EXPECT_EQ(LiveRows(table, {"ClientID", "First", "Last", "City"}),
              (std::vector<std::string>{"ClientID=1|First=Ann|Last=Lee|City=",
                                        "ClientID=3|First=Cy|Last=Carterton|City=Keene"}));
    EXPECT_EQ(DbfRows(table, {"ClientID"}).back(), "D|ClientID=2");

    // The last-name filter.
    TSelectFilter filter;
    filter.SetSeekString("CARTERTON");
    ASSERT_TRUE(clients->SetSelectFilter(filter));
    auto found = clients->CreateRowItemObject();
    clients->LoadCurrentDBRow(found.get());
    EXPECT_EQ(static_cast<TCustInfo*>(found.get())->FirstName(), "Cy");
    EXPECT_FALSE(clients->NextBySelectFilter(filter));
    clients->ClearSelectFilter();

    // An update of a client that is not there is a reported failure.
    auto ghost = clients->CreateRowItemObject();
    static_cast<TCustInfo*>(ghost.get())->SetClientID(99);
    EXPECT_THROW(clients->Update(ghost.get(), {}), EClientDBAccessError);
    ASSERT_EQ(Boxes.entries.size(), 1u);
    EXPECT_EQ(Boxes.entries[0].text, "Error on TClientDBAccess.Update - (Client 99 was not found.)");

    // Quotes: delete, and the quote table in id order.
    EXPECT_TRUE(quotes->DeleteQuote(3));
    EXPECT_EQ(LiveRows(Fx.QuotePath() + "Quote.DBF", {"QuoteID", "CustID", "Desc"}),
              (std::vector<std::string>{"QuoteID=1|CustID=1|Desc=Home", "QuoteID=2|CustID=2|Desc=Auto",
                                        "QuoteID=4|CustID=1|Desc=Umbrella"}));
    quotes->Close();
    clients->Close();

    // Both users gone: the folder is cleaned up and the binding released. The client record
    // the library made is still in use afterwards and goes last.
    quotes.reset();
    EXPECT_NE(QdbDllManager(), nullptr);
    clients.reset();
    EXPECT_EQ(QdbDllManager(), nullptr);
    EXPECT_EQ(bobRow->FirstName(), "Bob");
    bobRow.reset();
}

// The quote export answers false for a failure as well as for a quote that is not there.
// After a refused open the access object does not take that false for "no": it raises, with
// the refusal's words, while a quote that is really missing is a plain no.
TEST_F(Access, AQuoteTableThatCannotBeReadIsNeverANo) {
    auto quotes = std::make_unique<TQDBAccess>(Fx.DataPath(), Fx.QuotePath());
    quotes->Open();
    auto ann = NewQuote("Home", 0, "Ann", "Lee");
    ASSERT_TRUE(quotes->SaveQuote(ann.get()));
    const int32_t id = ann->QuoteInformation().QuoteID();
    EXPECT_TRUE(quotes->QuoteExists(id));
    EXPECT_FALSE(quotes->QuoteExists(id + 100));
    EXPECT_TRUE(quotes->QuoteTableAnswers());
    quotes->Close();

    // Another program adds a row without the index: a read-only open is refused.
    const TToolRun run = RunTool({"/usr/bin/python3", "-c",
                                  "import dbf, sys\n"
                                  "t = dbf.Table(sys.argv[1])\n"
                                  "t.open(dbf.READ_WRITE)\n"
                                  "t.append({'quoteid': 9000, 'custid': 1})\n"
                                  "t.close()\n",
                                  Fx.QuotePath() + "Quote.DBF"},
                                 TToolOptions().WithStderr());
    ASSERT_TRUE(run.Ok()) << run.Output;
    quotes->OpenReadOnly();
    EXPECT_FALSE(quotes->QuoteTableAnswers());
    try {
        const bool exists = quotes->QuoteExists(id);
        ADD_FAILURE() << "answered " << exists << " from a table that could not be opened";
    } catch (const EQuoteDBUnanswered& e) {
        EXPECT_NE(std::string(e.what()).find("Quote.MDX"), std::string::npos) << e.what();
    }
}
