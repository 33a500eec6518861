// A host that loads libDremmet.so from the bin folder, binds all of its exports by name and
// runs an agency's day through them. The tables it leaves are read back by python3-dbfread;
// the error boxes are read from standard error, where a library without a GUI shows them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "foundation/KVY_General.h"
#include "platform/DynLib.h"
#include "quotedb/Custlob.h"
#include "quotedb/DremmetExports.h"
#include "quotedb/Tsstruct.h"
#include "quotedb/qdbItemDef.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tables/kvyAbstractDS.h"
#include "tests/support/BinDir.h"
#include "tests/support/DynamicSymbols.h"
#include "tests/support/RunTool.h"

namespace {

// Only the captured output is kept and the tool's exit status is dropped, so callers judge success
// by the text, as the grep count check does with "0\n".
std::string RunChecker(const std::vector<std::string>& Argv) { return RunTool(Argv).Output; }

// DbfRows is given an empty field list, so each row is little more than its leading mark; a row
// adds one when its text starts with D, the comparison counting as 0 or 1.
int DeletedRows(const std::string& File) {
    int n = 0;
    for (const std::string& row : DbfRows(File, {})) n += row.rfind("D", 0) == 0;
    return n;
}

// Builds the line-of-business set that the pack, repair and purge exports take in its ToArgument
// form.
TRateBookSet Lines(std::initializer_list<int> Codes) {
    TRateBookSet set;
    for (int c : Codes) set.Include(c);
    return set;
}

// Every quote gets the same state, company and effective value. Only homeowners quotes get a year
// built, a dwelling amount and one plan item with id 101; the load checks read these back, and
// these are the quotes that add rows to HomeGen.DBF.
std::unique_ptr<TkvyQDBQuoteData> NewQuote(TRateBookType Lob, const std::string& Description) {
    auto q = CreateQuoteData();
    TQuoteInfo& i = q->QuoteInformation();
    i.SetLOB(Lob);
    i.SetState("NH");
    i.SetCompany("Acme Mutual");
    i.SetDescription(Description);
    i.SetEffective(46000);
    if (Lob == rtHomeowners) {
        q->HomeInfo().FYearBuilt = 1990;
        q->HomeInfo().FDwelling = 300000;
        auto plan = std::make_unique<TkvyQDBHomePlanItem>();
        plan->FPlanID = 101;
        q->AddPlanItem(std::move(plan));
    }
    return q;
}

// A client id of 0 asks the save to create a new client row and hand back its id. The social
// security number is given with dashes and comes back from a load as nine digits.
std::unique_ptr<TkvyQDBQuoteData> NewClientQuote(TRateBookType Lob, const std::string& Description,
                                                 const std::string& First, const std::string& Last) {
    auto q = NewQuote(Lob, Description);
    q->Client().SetClientID(0);
    q->Client().SetFirstName(First);
    q->Client().SetLastName(Last);
    q->Client().SetCity("Keene");
    q->Client().SetSocialSecurity("123-45-6789");
    return q;
}

class DremmetHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept loaded for the process's life, as a host does: what the library holds then
        // stays reachable for the leak checker.
        Resident = dlopen((BinDir() + "/" + kDremmetLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(Resident, nullptr) << dlerror();
        // The second load goes through TDynLib, which resolves every export by name for the tests;
        // the dlopen above only pins the library in memory.
        ASSERT_TRUE(Lib.Load(kDremmetLibraryFile, BinDir())) << Lib.LastError();
        std::string missing;
        // Bind fills missing with the export names it could not resolve, and that text is shown
        // when the binding fails.
        ASSERT_TRUE(Lib.Bind(DremmetBindings(P), &missing)) << missing;
    }

    // QuotePath is joined to the file name with no separator, so the fixture's path already ends
    // with one.
    std::string Quotes() const { return Fx.QuotePath() + "Quote.DBF"; }
    std::string Clients() const { return Fx.QuotePath() + "Client.DBF"; }

    void* Resident = nullptr;
    TDynLib Lib;
    TDremmetProcs P;
    TQuoteFixture Fx;
};

}  // namespace

// nm -D --defined-only lists only the symbols the library defines in its dynamic table. Comparing
// the sorted names with kDremmetExports fails on any extra or missing export, and the count check
// catches an edit to the list itself.
TEST(DremmetHostExports, LibraryExportsExactlyItsList) {
    const std::string out = RunChecker({"nm", "-D", "--defined-only", BinDir() + "/libDremmet.so"});
    EXPECT_EQ(std::size(kDremmetExports), 76u);
    EXPECT_EQ(SortedSymbolNames(out), SortedNames(kDremmetExports)) << out;
}

TEST_F(DremmetHost, AnAgencyDay) {
    // InitQDB names the data and quote folders, and the later calls act on that folder until
    // CleanupQDB.
    P.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
    P.qdbOpen();
    EXPECT_TRUE(P.qdbEmpty());

    // Morning: new quotes for new clients, another quote for an existing client, a renewal
    // that names its parent.
    auto ann = NewClientQuote(rtHomeowners, "Home", "Ann", "Lee");
    // The save writes the new ids back into the object itself: Ann's quote and client both get 1,
    // and Bob's both get 2.
    P.qdbSaveQuote(ann.get());
    EXPECT_EQ(ann->QuoteInformation().QuoteID(), 1);
    EXPECT_EQ(ann->Client().ClientID(), 1);
    auto bob = NewClientQuote(rtNone, "Auto later", "Bob", "Stone");
    P.qdbSaveQuote(bob.get());
    EXPECT_EQ(bob->QuoteInformation().QuoteID(), 2);
    EXPECT_EQ(bob->Client().ClientID(), 2);
    auto annAgain = NewQuote(rtHomeowners, "Home renewal");
    // Copying Ann's client record, id 1 included, makes the save reuse that client. The renewal
    // gets CustID 1, and Client.DBF keeps two rows.
    annAgain->Client().Assign(ann->Client());
    annAgain->QuoteInformation().SetParentID(1);
    P.qdbSaveQuote(annAgain.get());
    EXPECT_EQ(annAgain->QuoteInformation().QuoteID(), 3);
    EXPECT_EQ(annAgain->QuoteInformation().CustID(), 1);
    // LiveRows reads only the named fields, in record order, and leaves out deleted rows.
    EXPECT_EQ(LiveRows(Quotes(), {"QuoteID", "CustID", "ParentID", "Desc"}),
              (std::vector<std::string>{"QuoteID=1|CustID=1|ParentID=0|Desc=Home",
                                        "QuoteID=2|CustID=2|ParentID=0|Desc=Auto later",
                                        "QuoteID=3|CustID=1|ParentID=1|Desc=Home renewal"}));
    EXPECT_EQ(LiveRows(Clients(), {"ClientID", "First", "Last"}),
              (std::vector<std::string>{"ClientID=1|First=Ann|Last=Lee", "ClientID=2|First=Bob|Last=Stone"}));
    // The social security number is stored enciphered, never as typed.
    EXPECT_EQ(RunChecker({"grep", "-c", "123456789", Clients()}), "0\n");

    // Finding and walking.
    EXPECT_TRUE(P.qdbQuoteExists(2));
    // QuoteExists and FindQuote both look up by id; a miss such as 9 returns false and prints no
    // error line.
    EXPECT_FALSE(P.qdbFindQuote(9));
    // FindByClient lands on client 1's first quote (1) and FindNextClient moves to its next one
    // (3). The second FindNextClient finds none, so the client has exactly those two.
    EXPECT_TRUE(P.qdbFindByClient(1));
    EXPECT_TRUE(P.qdbFindNextClient(1));
    EXPECT_FALSE(P.qdbFindNextClient(1));
    // FindByParent positions on the first quote whose parent is 1, which the current-record read
    // below shows to be quote 3.
    EXPECT_TRUE(P.qdbFindByParent(1));
    auto info = CreateRecord<TQuoteInfo>();
    P.qdbGetCurrentQuoteInfo(info.get());
    EXPECT_EQ(info->QuoteID(), 3);
    std::vector<int> walked;
    // qdbFirst, qdbEOF and qdbNext walk the whole table in record order, here 1, 2, 3.
    for (P.qdbFirst(); !P.qdbEOF(); P.qdbNext()) {
        P.qdbGetCurrentQuoteInfo(info.get());
        walked.push_back(info->QuoteID());
    }
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(P.qdbGetRecordCount(), 3);
    ASSERT_TRUE(P.qdbFindQuote(2));
    std::string field;
    P.qdbReadFieldAsString(&field, "Company");
    // The field comes back padded to its width, so only its start is compared.
    EXPECT_EQ(field.rfind("Acme Mutual  ", 0), 0u);  // raw, with its blanks

    // Loading: the caller owns what it gets.
    std::unique_ptr<TkvyQDBQuoteData> loaded(P.qdbLoadQuote(1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Client().FirstName(), "Ann");
    EXPECT_EQ(loaded->Client().SocialSecurity(), "123456789");  // kept as digits
    EXPECT_EQ(loaded->HomeInfo().FYearBuilt, 1990);
    ASSERT_EQ(loaded->PlanCount(), 1);
    EXPECT_EQ(loaded->GetPlanItemByIndex(0)->FPlanID, 101);
    ASSERT_EQ(loaded->Client().QuoteCount(), 1);  // the client's other quote
    EXPECT_EQ(loaded->Client().GetQuote(0)->QuoteID(), 3);
    auto into = CreateQuoteData();
    // qdbLoadQuote2 fills an object the caller already owns and answers with a bool instead of a
    // pointer.
    EXPECT_TRUE(P.qdbLoadQuote2(2, into.get()));
    EXPECT_EQ(into->Client().LastName(), "Stone");
    std::vector<std::unique_ptr<TQuoteInfo>> annQuotes;
    // Unlike the loaded client's list, this one holds both of Ann's quotes, 1 and 3.
    P.qdbGetClientQuotes(1, &annQuotes);
    EXPECT_EQ(annQuotes.size(), 2u);
    auto rating = CreateRecord<TKvyRatingClient>();
    rating->SetClientID(1);
    // The client is found by the id set on the record, and its quotes are added to that record:
    // two.
    P.qdbLoadClientQuotes(rating.get());
    EXPECT_EQ(rating->QuoteCount(), 2);

    // Afternoon: a summary and a client are corrected.
    ASSERT_TRUE(P.qdbFindQuote(2));
    P.qdbGetCurrentQuoteInfo(info.get());
    info->SetDescription("Auto quoted");
    P.qdbUpdateQuoteInfo(info.get());
    auto client = CreateRecord<TCustInfo>();
    P.qdbGetQuoteClientInfo(2, client.get());
    EXPECT_EQ(client->FirstName(), "Bob");
    client->SetCity("Nashua");
    P.qdbUpdateQuoteClientInfo(client.get());
    // Index 1 is the second live row, which is quote 2 here and client 2 below.
    EXPECT_EQ(LiveRows(Quotes(), {"QuoteID", "Desc"})[1], "QuoteID=2|Desc=Auto quoted");
    EXPECT_EQ(LiveRows(Clients(), {"ClientID", "City"})[1], "ClientID=2|City=Nashua");

    // A walk-in leaves a name but gets no quote; the client list finds them by name.
    auto walkIn = CreateRecord<TKvyRatingClient>();
    walkIn->SetClientID(0);
    walkIn->SetFirstName("Cy");
    walkIn->SetLastName("Carter");
    // The client table is opened through its own cdb export before any other cdb call is made.
    P.cdbOpen();
    // The walk-in gets id 3, the next after Ann and Bob, and no quote row is added.
    P.cdbSaveNewClient(walkIn.get());
    EXPECT_EQ(walkIn->ClientID(), 3);
    EXPECT_EQ(P.cdbRowCount(), 3);
    EXPECT_TRUE(P.cdbClientExists(3));
    TGenericFilter byName;
    byName.SetDBIndex("LASTIDX");
    // The filter seeks the last-name index with the name in capitals. Setting it lands on Cy's
    // row, and the next step finds no second Carter.
    byName.SetSeekString("CARTER");
    ASSERT_TRUE(P.cdbSetSelectFilter(&byName));
    P.cdbLoadCurrentClientInfo(client.get());
    EXPECT_EQ(client->FirstName(), "Cy");
    EXPECT_FALSE(P.cdbNextBySelectFilter(&byName));
    P.cdbClearSelectFilter();
    P.cdbReadFieldAsString(&field, "First");
    std::unique_ptr<TCustInfo> cy(P.cdbLoadClient(3));
    ASSERT_NE(cy, nullptr);
    EXPECT_EQ(cy->LastName(), "Carter");
    // Cy, who has no quote, is what makes this true.
    EXPECT_TRUE(P.qdbIsClientsNoQuotes());

    // Deleting: the renewal loses its parent, the walk-in goes with the clients without quotes.
    P.qdbDeleteQuote(1);
    EXPECT_FALSE(P.qdbQuoteExists(1));
    EXPECT_EQ(LiveRows(Quotes(), {"QuoteID", "ParentID"}),
              (std::vector<std::string>{"QuoteID=2|ParentID=0", "QuoteID=3|ParentID=0"}));
    P.qdbClose();
    // Ann still has quote 3, so only Cy, who has no quotes, is removed, and Bob keeps quote 2.
    P.qdbDeleteClientsNoQuotes();
    EXPECT_EQ(LiveRows(Clients(), {"ClientID"}), (std::vector<std::string>{"ClientID=1", "ClientID=2"}));
    EXPECT_EQ(DeletedRows(Quotes()), 1);

    // Evening maintenance: pack and reindex, repair a damaged header, then purge.
    P.qdbPackAndReindex(Lines({rtHomeowners, rtPLUmbrella}).ToArgument());
    EXPECT_EQ(DeletedRows(Quotes()), 0);
    EXPECT_EQ(DeletedRows(Clients()), 0);
    EXPECT_EQ(LiveRows(Quotes(), {"QuoteID"}), (std::vector<std::string>{"QuoteID=2", "QuoteID=3"}));
    P.qdbOpen();
    EXPECT_TRUE(P.qdbFindQuote(3));  // the index was rebuilt with the table
    P.qdbClose();

    // The header now claims one record while the table holds two. Opening detects the mismatch and
    // shows a box on standard error, and the repair sets the count back from the rows.
    SetHeaderCount(Quotes(), 1);
    testing::internal::CaptureStderr();
    P.qdbOpen();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Dremmet.DLL Error: Quote Table Corruption Detected\n");
    P.qdbFixTableCorruption(Lines({rtHomeowners}).ToArgument());
    EXPECT_EQ(HeaderCount(Quotes()), 2u);
    P.qdbOpen();
    EXPECT_TRUE(P.qdbQuoteExists(2));
    P.qdbClose();

    // The purge empties the quote, client and homeowners tables. With no quotes left, the first
    // quote id is -1.
    P.qdbPurgeAllData(Lines({rtHomeowners}).ToArgument());
    EXPECT_TRUE(DbfRows(Quotes(), {"QuoteID"}).empty());
    EXPECT_TRUE(DbfRows(Clients(), {"ClientID"}).empty());
    EXPECT_TRUE(DbfRows(Fx.QuotePath() + "HomeGen.DBF", {"QuoteID"}).empty());
    EXPECT_EQ(P.qdbGetFirstQuoteID(), -1);

    // What the user sees when something goes wrong, exactly.
    testing::internal::CaptureStderr();
    // Each of the four calls that fail shows one box line on standard error, in call order.
    P.qdbDeleteQuote(7);
    EXPECT_EQ(P.qdbLoadQuote(7), nullptr);
    P.qdbUpdateQuoteClientInfo(client.get());
    P.qdbPackAndReindex(Lines({rtWorkComp}).ToArgument());
    EXPECT_FALSE(P.qdbLoadQuote2(7, into.get()));  // reports in the object, not on screen
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Dremmet.DLL Error: Quote not found for deletion.\n"
              "Error: Dremmet.DLL Error: Quote not found in database on load.\n"
              "Error: Dremmet.DLL Error: Client not found in db on UpdateQuoteClientInfo.\n"
              "Error: Dremmet.DLL Error: Unknown rate type on CreateSpecificDBObject. (Type: 1)\n");
    // The text that qdbLoadQuote2 kept off standard error is stored on the object as its last
    // exception.
    EXPECT_EQ(into->LastException().value_or(""), "Quote not found in database on load.");

    // After CleanupQDB no folder is open. A count then answers 0, and standard error says why.
    P.CleanupQDB(Fx.QuotePath(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(P.qdbGetRecordCount(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Dremmet.DLL Error: No saved-quote folder is open (InitQDB has not been called).\n");
}

TEST_F(DremmetHost, TwoFoldersInOneProcessKeepTheirDataApart) {
    TQuoteFixture other;
    P.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
    auto first = NewClientQuote(rtHomeowners, "First folder", "Ann", "Lee");
    P.qdbSaveQuote(first.get());

    // A second InitQDB with no cleanup in between makes the second folder current, so Oak and Pine
    // are saved there.
    P.InitQDB(other.DataPath(), other.QuotePath(), 1);
    for (const char* last : {"Oak", "Pine"}) {
        auto q = NewClientQuote(rtNone, "Second folder", "Al", last);
        P.qdbSaveQuote(q.get());
    }
    EXPECT_EQ(P.qdbGetRecordCount(), 2);
    // Cleaning up the second folder makes the first one current again, still holding its single
    // quote.
    P.CleanupQDB(other.QuotePath(), 0);

    // Back on the first folder, which never saw the second folder's quotes.
    EXPECT_EQ(P.qdbGetRecordCount(), 1);
    std::unique_ptr<TkvyQDBQuoteData> q(P.qdbLoadQuote(1));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Client().LastName(), "Lee");
    P.CleanupQDB(Fx.QuotePath(), 0);

    EXPECT_EQ(LiveRows(Quotes(), {"Desc"}), std::vector<std::string>{"Desc=First folder"});
    EXPECT_EQ(LiveRows(other.QuotePath() + "Client.DBF", {"Last"}),
              (std::vector<std::string>{"Last=Oak", "Last=Pine"}));
}

TEST_F(DremmetHost, TwoProcessesSavingIntoOneFolderLoseNothing) {
    constexpr int kPerProcess = 15;
    // The agency's cipher key exists before the day starts; the two savers share it.
    SetCryptogramKeyFolder(Fx.DataPath());
    ASSERT_FALSE(ScrambleText("key check").empty());
    // Both savers start together: each waits until the starting pipe is closed.
    int start[2];
    // Each child reads until end of file, which comes only when every write end is closed. A child
    // closes its own copy first, and the parent closes its copy after forking both, which releases
    // the two children together.
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            char c;
            while (read(start[0], &c, 1) > 0) {}
            int failures = 0;
            // Each child opens the folder itself after the fork, rather than working through any
            // state of the parent.
            P.InitQDB(Fx.DataPath(), Fx.QuotePath(), 1);
            P.qdbOpen();
            for (int n = 0; n < kPerProcess; ++n) {
                auto q =
                    NewClientQuote(n % 2 ? rtNone : rtHomeowners, "P" + std::to_string(child) + "-" + std::to_string(n),
                                   "Al", "Host" + std::to_string(child));
                P.qdbSaveQuote(q.get());
                // A quote id below 1 means the save handed out no id. The count of such saves
                // becomes the child's exit status.
                failures += q->QuoteInformation().QuoteID() < 1;
            }
            P.CleanupQDB(Fx.QuotePath(), 0);
            // _exit leaves without running the test framework's exit handlers inside the child.
            _exit(failures);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A nonzero status is the number of failed saves; a child that did not exit normally fails
        // the check as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Every quote is there once, with its own id and its own client.
    std::set<std::string> descriptions, quoteIds, clientIds;
    const auto quotes = LiveRows(Quotes(), {"QuoteID", "CustID", "Desc"});
    for (const std::string& row : quotes) {
        std::map<std::string, std::string> f;
        std::istringstream parts(row);
        // Each row has the form Key=Value|Key=Value, so it is split on | and then on the first =.
        for (std::string part; std::getline(parts, part, '|');) {
            const size_t eq = part.find('=');
            f[part.substr(0, eq)] = part.substr(eq + 1);
        }
        descriptions.insert(f["Desc"]);
        quoteIds.insert(f["QuoteID"]);
        clientIds.insert(f["CustID"]);
    }
    // There are 30 rows, and no two share a description, a quote id or a client id, so no save
    // overwrote or reused another.
    EXPECT_EQ(quotes.size(), 2u * kPerProcess);
    EXPECT_EQ(descriptions.size(), 2u * kPerProcess);
    EXPECT_EQ(quoteIds.size(), 2u * kPerProcess);
    EXPECT_EQ(clientIds.size(), 2u * kPerProcess);
    EXPECT_EQ(LiveRows(Clients(), {"ClientID"}).size(), 2u * kPerProcess);
    // HomeGen holds one row per homeowners quote: 2 × ((15 + 1) / 2) = 16.
    EXPECT_EQ(LiveRows(Fx.QuotePath() + "HomeGen.DBF", {"QuoteID"}).size(), 2u * ((kPerProcess + 1) / 2));
    EXPECT_EQ(DeletedRows(Quotes()), 0);
}
