#include "maintenance/tests/GostrelTree.h"

#include <filesystem>
#include <fstream>

#include "appshell/tests/ShellFixture.h"
#include "quotedb/Schema.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/tests/AppTestSupport.h"
#include "ratingmodel/tests/RatingFixture.h"
#include "tables/Cbdb.h"

namespace fs = std::filesystem;
using shelltest::WriteText;

TGostrelTree::TGostrelTree(const TGostrelTreeOptions& Options) {
    fs::create_directories(Win);
    WriteText(Data + "qtfolder.def", "[Main Location]\nDistinctLobPaths=0\n");
    std::string books = "[Books]\n1=2\n";
    // Book 2 is listed only with the commercial line, so Books.st names one or two books.
    if (Options.CommercialLine) books += "2=3\n";
    books += "[States]\n1=MA\n";
    if (Options.SecondState) books += "2=CT\n";
    books += "[MA]\nPersonalAutoInUse=1\nPersonalAuto=%Relative%\\MAAuto\\\n";
    if (Options.CommercialLine) books += "BusinessownersInUse=1\nBusinessowners=%Relative%\\MAAuto\\\n";
    if (Options.SecondState) books += "[CT]\nPersonalAutoInUse=1\nPersonalAuto=%Relative%\\CTAuto\\\n";
    WriteText(Data + "Books.st", books);
    // Both state folders get a plan table even when the second state is off, so Books.st alone
    // decides which state is in use.
    for (const char* folder : {"MAAuto/", "CTAuto/"}) {
        fs::create_directories(Data + folder);
        ratingtest::BuildTable(TRatingTableKind::PlanProf, Data + folder,
                               {{{"Desc", "Auto"}, {"ID", 3}, {"Active", true}}});
    }
    ratingtest::BuildTable(TRatingTableKind::Cities, Data, {{{"City_ID", 17}, {"State", "MA"}, {"Name", "Salem"}}},
                           "MAPACity.dbf");
    shelltest::WriteAgencyFiles(App, Data, Quotes);
    WriteText(Win + "Tessar.Ini", "[Preferences]\n");
    const std::string bin = TESS_BIN_DIR;
    fs::create_symlink(bin + "/libDremmet.so", App + "libDremmet.so");
    // THollimerKind::None links no backup library at all.
    if (Options.Hollimer == THollimerKind::Standin)
        fs::create_symlink(std::string(TESS_STANDIN_DIR) + "gostrel/libHollimer.so", App + "libHollimer.so");
    else if (Options.Hollimer == THollimerKind::Real)
        fs::create_symlink(bin + "/libHollimer.so", App + "libHollimer.so");
}

namespace {

void AppendRow(const std::string& Folder, const std::string& Table, bool Deleted,
               const std::function<void(TCBTable&)>& Fill) {
    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* t = db->AddTable(Table, Folder, true, alias);
    // A failed append throws, so no test goes on without its row.
    if (!t->AppendRecord()) throw std::runtime_error("append failed");
    Fill(*t);
    t->Flush();
    t->UnlockRecord();
    // A deleted row is first written and unlocked as a live row, then marked.
    if (Deleted) DeleteCurrentRow(*t);
    t->Close();
    // Each call releases its own alias, so no table stays open between calls.
    db->RemoveTable(alias);
}

}  // namespace

void TGostrelTree::AddQuote(int32_t QuoteID, const std::string& Desc, bool Deleted, int32_t CustID) {
    AppendRow(Quotes, "Quote.DBF", Deleted, [&](TCBTable& t) {
        t.SetLongField(QuoteID, "QuoteID");
        t.SetLongField(CustID, "CustID");
        t.SetIntegerField(2, "LOB");
        t.SetStringField("MA", "State");
        t.SetStringField(Desc, "Desc");
    });
}

void TGostrelTree::AddAttachment(int32_t Key, int32_t LinkID, bool Deleted) {
    AppendRow(Quotes, "QtAttach.DBF", Deleted, [&](TCBTable& t) {
        t.SetLongField(Key, "Key");
        t.SetLongField(LinkID, "LinkID");
        // The file name follows the key: key 7 gives "file7.pdf".
        t.SetStringField("file" + std::to_string(Key) + ".pdf", "File");
    });
}

void TGostrelTree::AddClient(int32_t ClientID, const std::string& Last, const std::string& Notes) {
    AppendRow(Quotes, "Client.DBF", false, [&](TCBTable& t) {
        t.SetLongField(ClientID, "ClientID");
        t.SetStringField(Last, "Last");
        t.SetStringField(Notes, "Notes");
    });
}

void TGostrelTree::AddRow(const std::string& Table, int32_t ID, bool Deleted) {
    AppendRow(Quotes, Table, Deleted, [&](TCBTable& t) { t.SetLongField(ID, "ID"); });
}

std::vector<std::string> TGostrelTree::HollimerCalls() const {
    std::vector<std::string> calls;
    std::ifstream in(HollimerLog);
    // A missing log gives an empty list, because the stream fails at once.
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

TDbfCounts DbfCounts(const std::string& File) {
    TDbfCounts c;
    // A row counts as deleted only when its text starts with "D", since rfind at position 0 tests
    // just the prefix: "D|..." is deleted, "L|..." is live.
    for (const std::string& row : DbfRows(File, {})) (row.rfind("D", 0) == 0 ? c.Deleted : c.Live)++;
    return c;
}
