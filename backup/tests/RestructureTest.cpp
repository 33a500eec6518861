// The restructure of tables against their templates: the comparison, a rebuild checked by an
// independent dBASE reader, the lock file, files in use, the folder swap of the work-copy
// variant, and rebuilds killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "backup/HollimerU.h"
#include "backup/Restructure.h"
#include "backup/StructTemplates.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_LockU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/tests/BackupTestUtil.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "quotedb/ChangeGate.h"
#include "quotedb/RestructureLock.h"
#include "quotedb/tests/QuoteFixture.h"
#include "tables/Cbdb.h"
#include "tests/TempFolder.h"

namespace fs = std::filesystem;
using backuptest::Tool;

namespace {

// A field with its decimal count, so layouts here can set decimals, which CreateEmptyTable's
// fields always pass as 0.
struct TFld {
    std::string Name;
    char Type;
    int Len;
    int Dec;
};
// An index tag of name, key expression and filter; Unique and Descending default to false, so a
// brace list of the three strings is enough.
struct TTag {
    std::string Name, Expr, Filter;
    bool Unique = false, Descending = false;
};
struct TLayout {
    std::vector<TFld> Fields;
    std::vector<TTag> Tags;
};

// Makes the folders, then an empty table of L's fields and tags; a failed create records a fatal
// failure that only leaves this function.
void CreateTable(TCBDatabase& DB, const std::string& File, const TLayout& L) {
    fs::create_directories(fs::path(File).parent_path());
    TTableHolder h(&DB);
    h.Table()->SetPath(ExtractFilePath(File));
    h.Table()->SetName(ExtractFileName(File));
    for (const auto& f : L.Fields) h.AddFieldToTable(f.Name, f.Type, f.Len, f.Dec);
    for (const auto& t : L.Tags) h.AddTag(t.Name, t.Expr, t.Filter, t.Unique, t.Descending);
    // The new table comes back open and is closed at once, so each later step opens the files
    // afresh.
    TCBTable* t = DB.CreateTableWithoutAdding(h);
    ASSERT_NE(t, nullptr) << File;
    t->Close();
}

// Opens a table for the length of a scope.
struct TOpen {
    // Opens File and keeps the alias for the destructor's RemoveTable; T is used unchecked, so the
    // file must exist.
    TOpen(TCBDatabase& D, const std::string& File) : DB(D) {
        T = DB.AddTable(ExtractFileName(File), ExtractFilePath(File), true, Alias);
    }
    ~TOpen() { DB.RemoveTable(Alias); }
    TCBDatabase& DB;
    TCBTable* T;
    int32_t Alias = 0;
};

// The layout reported by python3-dbfread: "NAME:T:len:dec" per field.
std::string DbfLayout(const std::string& File) {
    // Runs python3 with dbfread on File and returns one "NAME:T:len:dec" per field,
    // space-separated; trailing newlines are cut so tests can compare a bare string or its first
    // 20 characters.
    std::string out;
    Tool({"/usr/bin/python3", "-c",
          "import dbfread,sys; t=dbfread.DBF(sys.argv[1]); "
          "print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))",
          File},
         &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<std::string> FilesOf(const std::string& Folder) {
    std::vector<std::string> names;
    // Names only, without paths, sorted so comparisons with a literal list do not depend on
    // directory order.
    for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A data root with "Struct/Quotes/" and "Quotes/", the settings, and a recording message
// service.
class RestructureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording message service takes every question: tests set its answers before a run
        // and read its entries after.
        SetMessageService(&Messages);
        fs::create_directories(Root + "Struct/Quotes");
        fs::create_directories(Root + "Quotes");
        DB = TCBDatabase::Make();
    }
    void TearDown() override {
        // DB is reset first so every table it opened is closed before the message service is
        // detached.
        DB.reset();
        SetMessageService(nullptr);
    }
    // Each run gets the same data and quote paths and the fixture's database, with ShowProgress
    // off.
    TRestructureEnv Env() {
        TRestructureEnv e;
        e.DataPath = Root;
        e.QuotePath = Root + "Quotes/";
        e.DB = DB.get();
        e.ShowProgress = false;
        return e;
    }
    // Reads the stored template folder size from the settings at Root on each call; tests compare
    // it with GetFolderSize of Struct to see that a run stored it.
    int64_t StructSize() { return TTSMaint_Prefs(Root).StructSize(); }

    TTestTempFolder Dir{"restructure"};
    // Built from Dir, which is declared above so it exists first.
    std::string Root = Dir.Path() + "/data/";
    TRecordingMessageService Messages;
    std::unique_ptr<TCBDatabase> DB;
};

// The second tag has both a key expression and a filter, so the comparison cases can vary each.
const TLayout kPeople{{{"ID", 'N', 10, 0}, {"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}},
                      {{"ID", "ID", ""}, {"NAME", "UPPER(NAME)+STR(ID,10)", ".NOT. DELETED()"}}};

}  // namespace

// ---------------------------------------------------------------- comparison

TEST_F(RestructureTest, ComparisonLooksAtFieldsAndTemplateTagsOnly) {
    struct TCase {
        const char* Name;
        bool Same;
        std::function<void(TLayout&)> Change;
    };
    // Same is what TablesHaveSameStructure must answer with the template on the left: decimals,
    // field order, case and blanks in tag text, and a tag the template lacks keep it equal; a
    // length, type or name change, a field or template tag missing from the live table, or any
    // change to a template tag's expression, filter, unique or descending flag make it differ.
    const std::vector<TCase> cases = {
        {"identical", true, [](TLayout&) {}},
        {"tag case and blanks", true, [](TLayout& l) { l.Tags[1].Expr = "  upper(name)+str(id,10) "; }},
        {"filter case and blanks", true, [](TLayout& l) { l.Tags[1].Filter = " .not. deleted() "; }},
        {"extra live tag", true,
         [](TLayout& l) {
             // Three strings only: Unique and Descending stay false.
             l.Tags.push_back({"EXTRA", "NAME", ""});
         }},
        {"decimals only", true, [](TLayout& l) { l.Fields[0].Dec = 2; }},
        {"field order", true, [](TLayout& l) { std::swap(l.Fields[0], l.Fields[1]); }},
        {"length change", false, [](TLayout& l) { l.Fields[1].Len = 30; }},
        {"type change", false, [](TLayout& l) { l.Fields[2].Type = 'C'; }},
        {"new field in the template", false, [](TLayout& l) { l.Fields.pop_back(); }},
        {"field renamed", false, [](TLayout& l) { l.Fields[2].Name = "REMARK"; }},
        {"template tag missing", false, [](TLayout& l) { l.Tags.erase(l.Tags.begin()); }},
        {"tag expression", false, [](TLayout& l) { l.Tags[1].Expr = "UPPER(NAME)"; }},
        {"tag filter", false, [](TLayout& l) { l.Tags[1].Filter = ""; }},
        {"tag unique", false, [](TLayout& l) { l.Tags[0].Unique = true; }},
        {"tag descending", false, [](TLayout& l) { l.Tags[0].Descending = true; }},
    };
    const std::string tmpl = Root + "Struct/Quotes/People.dbf";
    CreateTable(*DB, tmpl, kPeople);
    int n = 0;
    for (const TCase& c : cases) {
        TLayout live = kPeople;
        c.Change(live);
        // Each case gets its own folder cmp0, cmp1 and so on, so no two live tables share a path.
        const std::string file = Root + "cmp" + std::to_string(n++) + "/People.dbf";
        CreateTable(*DB, file, live);
        // Both tables stay open only for this iteration; the destructors close them before the
        // next case.
        TOpen t(*DB, tmpl), l(*DB, file);
        EXPECT_EQ(TablesHaveSameStructure(*t.T, *l.T), c.Same) << c.Name;
    }
}

TEST_F(RestructureTest, CheckNeedsOneComparedPairAndStopsAtTheFirstDifference) {
    // Orphan has a template but no live table and is skipped; People is listed after it, so the
    // check must go past a skipped pair.
    TTSMaint_Prefs prefs(Root);
    CreateTable(*DB, Root + "Struct/Quotes/People.dbf", kPeople);
    CreateTable(*DB, Root + "Struct/Quotes/Orphan.dbf", kPeople);  // no live table: skipped
    const std::vector<std::string> list{"Quotes/Orphan.dbf", "Quotes/People.dbf"};
    // No template has a live table: counts as different.
    EXPECT_FALSE(CheckDatabaseStructure(Root + "Struct/", Root, list, prefs, nullptr, *DB));
    // Written as PEOPLE.DBF yet matched to Quotes/People.dbf: the lookup ignores letter case, and
    // now one pair compares equal, so the check answers true.
    CreateTable(*DB, Root + "Quotes/PEOPLE.DBF", kPeople);  // found ignoring letter case
    EXPECT_TRUE(CheckDatabaseStructure(Root + "Struct/", Root, list, prefs, nullptr, *DB));
    // An unfinished rebuild in a live folder needs the rebuild to finish it.
    backuptest::WriteFile(Root + "Quotes/Temp.jnl", "end\n");
    // Temp.jnl with its end mark stands for a rebuild cut short; it alone makes the check answer
    // false though the tables match.
    EXPECT_FALSE(CheckDatabaseStructure(Root + "Struct/", Root, list, prefs, nullptr, *DB));
}

// ---------------------------------------------------------------- rebuild

namespace {

// GONE and its tag OLDTAG have no place in the new layout, while NAME and AMOUNT grow.
const TLayout kOldOrders{
    {{"ID", 'N', 10, 0}, {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}, {"GONE", 'C', 5, 0}},
    {{"ID", "ID", ""}, {"OLDTAG", "GONE", ""}}};
// NAME grows to 30 and AMOUNT to 12; SEQ, RATE, FLAG, CODE and WHEN are new, one of each type N, N
// with decimals, L, C and D; only two tags remain.
const TLayout kNewOrders{{{"ID", 'N', 10, 0},
                          {"NAME", 'C', 30, 0},
                          {"AMOUNT", 'N', 12, 2},
                          {"NOTE", 'M', 10, 0},
                          {"SEQ", 'N', 10, 0},
                          {"RATE", 'N', 8, 3},
                          {"FLAG", 'L', 1, 0},
                          {"CODE", 'C', 4, 0},
                          {"WHEN", 'D', 8, 0}},
                         {{"ID", "ID", ""}, {"NAME", "UPPER(NAME)", ""}}};

// Live rows: 1 Ann, 2 Bob (deleted), 3 Cy, 4 Dee (deleted), 5 Eve.
void FillOrders(TCBDatabase& DB, const std::string& File, int Rows = 5) {
    // Names are used only for the default 5 rows; any other count names them "Row N" and deletes
    // nothing.
    const char* names[] = {"Ann", "Bob", "Cy", "Dee", "Eve"};
    TOpen o(DB, File);
    for (int i = 1; i <= Rows; ++i) {
        ASSERT_TRUE(o.T->AppendRecord());
        o.T->SetIntegerField(i, "ID");
        o.T->SetStringField(Rows == 5 ? names[i - 1] : "Row " + std::to_string(i), "NAME");
        // AMOUNT is i times 10.25, so row 3 holds 30.75 and row 5 holds 51.25; each memo holds a
        // CR LF between two lines.
        o.T->SetFloatField(i * 10.25, "AMOUNT");
        o.T->SetMemoField("note of row " + std::to_string(i) + "\r\nsecond line", "NOTE");
        o.T->SetStringField("g", "GONE");
        o.T->UnlockRecord();
    }
    o.T->Flush();
    // Rows 2 and 4 are deleted after the flush, leaving 1, 3 and 5 live.
    if (Rows == 5)
        for (int rec : {2, 4}) {
            o.T->GoToRecord(rec);
            DeleteCurrentRow(*o.T);
        }
}

// The template's first row holds the defaults of new fields.
void MakeOrdersTemplate(TCBDatabase& DB, const std::string& File) {
    // The template gets one row, read by the restructure as the defaults for fields the live table
    // lacks.
    CreateTable(DB, File, kNewOrders);
    TOpen t(DB, File);
    ASSERT_TRUE(t.T->AppendRecord());
    // SEQ is set to -9999 here, yet the rebuilt rows must read SEQ 1, 2, 3: SEQ is numbered per
    // kept row and not taken from this default.
    t.T->SetIntegerField(-9999, "SEQ");
    t.T->SetFloatField(1.125, "RATE");
    t.T->SetBooleanField(true, "FLAG");
    t.T->SetStringField("AB", "CODE");
    t.T->SetIntegerField(-9999, "ID");  // a field the live table has: never taken
    t.T->UnlockRecord();
    t.T->Flush();
}

}  // namespace

TEST_F(RestructureTest, FirstRunRebuildsByFieldNameWithDefaultsAndStoresTheSize) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Other.dbf", kPeople);  // no template: untouched
    // Files that are not tables, one named like the table, must survive; the folder listing at the
    // end checks them.
    backuptest::WriteFile(Root + "Quotes/Orders.bak", "keep");
    backuptest::WriteFile(Root + "Quotes/Temp.txt", "keep");

    // No size is stored yet, so this is a first run: it asks nothing and stores the template
    // folder size after.
    ASSERT_EQ(Restructure(Root, false, Env()), hlRestructureOK);
    EXPECT_TRUE(Messages.entries.empty()) << "a first run asks nothing and shows no RS-4";
    EXPECT_EQ(StructSize(), GetFolderSize(Root + "Struct"));

    const std::string live = Root + "Quotes/Orders.dbf";
    EXPECT_EQ(DbfLayout(live),
              "ID:N:10:0 NAME:C:30:0 AMOUNT:N:12:2 NOTE:M:10:0 SEQ:N:10:0 RATE:N:8:3 FLAG:L:1:0 "
              "CODE:C:4:0 WHEN:D:8:0");
    // Each row comes back as "L|" then field=value pairs; deleted rows 2 and 4 are gone, WHEN has
    // no default and stays empty, and RATE, FLAG and CODE come from the template row.
    const auto rows = DbfRows(live, {"ID", "NAME", "AMOUNT", "NOTE", "SEQ", "RATE", "FLAG", "CODE", "WHEN"});
    const std::vector<std::string> want = {
        "L|ID=1|NAME=Ann|AMOUNT=10.25|NOTE=note of row 1\r\nsecond line|SEQ=1|RATE=1.125|FLAG=True|CODE=AB|WHEN=",
        "L|ID=3|NAME=Cy|AMOUNT=30.75|NOTE=note of row 3\r\nsecond line|SEQ=2|RATE=1.125|FLAG=True|CODE=AB|WHEN=",
        "L|ID=5|NAME=Eve|AMOUNT=51.25|NOTE=note of row 5\r\nsecond line|SEQ=3|RATE=1.125|FLAG=True|CODE=AB|WHEN=",
    };
    // Memo texts hold a line break, so the reader's lines are joined back per row.
    std::string joined;
    // The reader's lines are joined with \n; the expected side turns each \r\n into \n and any \r
    // left in the reader's text is dropped, so both compare with bare line breaks.
    for (const auto& r : rows) joined += r + "\n";
    std::string expected;
    for (const auto& r : want) {
        std::string s = r;
        for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, "\n");
        expected += s + "\n";
    }
    for (size_t p; (p = joined.find('\r')) != std::string::npos;) joined.erase(p, 1);
    EXPECT_EQ(joined, expected);

    {
        // The rebuilt table matches its template, OLDTAG is gone, and a seek on the NAME tag,
        // keyed on UPPER(NAME), finds Eve by "EVE".
        TOpen t(*DB, Root + "Struct/Quotes/Orders.dbf"), l(*DB, live);
        EXPECT_TRUE(TablesHaveSameStructure(*t.T, *l.T));
        EXPECT_EQ(l.T->GetTagInfoByName("OLDTAG"), nullptr);
        EXPECT_TRUE(l.T->Seek("EVE", "NAME"));
    }
    // Only the table's own files changed; no work file, journal or lock remains.
    EXPECT_EQ(FilesOf(Root + "Quotes"),
              (std::vector<std::string>{"Orders.bak", "Orders.dbf", "Orders.dbt", "Orders.mdx", "Other.dbf",
                                        "Other.dbt", "Other.mdx", "Temp.txt"}));
    // update.now is the restructure lock file; its absence shows the lock was given back.
    EXPECT_FALSE(FileExists(Root + "update.now"));

    // The template folder did not change: nothing is opened or asked.
    EXPECT_EQ(Restructure(Root, false, Env()), hlRestructureOK);
    // The stored size now equals the folder's, so the second run does nothing and asks nothing.
    EXPECT_TRUE(Messages.entries.empty());
}

TEST_F(RestructureTest, ChangedTemplatesAreConfirmedAndReported) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    // A stored size of 1 differs from the folder's real size, so the run counts the templates as
    // changed and asks first.
    TTSMaint_Prefs(Root).SetStructSize(1);

    Messages.answers = {false};  // RS-1 declined
    // Declining answers hlRestructureLocked and leaves both the stored size and the table's old
    // layout.
    EXPECT_EQ(Restructure(Root, false, Env()), hlRestructureLocked);
    EXPECT_EQ(StructSize(), 1);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");

    Messages.entries.clear();
    Messages.answers = {true};
    EXPECT_EQ(Restructure(Root, false, Env()), hlRestructureOK);
    ASSERT_EQ(Messages.entries.size(), 3u);  // RS-1, RS-3, RS-4
    EXPECT_NE(Messages.entries[0].text.find("A Restructure of your Quote Database is required"), std::string::npos);
    EXPECT_NE(Messages.entries[1].text.find("Database Restructure will now begin"), std::string::npos);
    EXPECT_NE(Messages.entries[2].text.find("has been completed successfully"), std::string::npos);
    EXPECT_EQ(StructSize(), GetFolderSize(Root + "Struct"));
    // Three rows remain: the two deleted rows are dropped by the rebuild.
    EXPECT_EQ(DbfRows(Root + "Quotes/Orders.dbf", {"ID"}).size(), 3u);
}

TEST_F(RestructureTest, TemplatesFromTheSchemaCatalogMatchNewTablesAndRebuildOlderOnes) {
    TQuoteFixture current;
    // WriteStructFolder writes templates for the fixture's tables; the list read from the current
    // fixture is reused for the older one.
    const auto written = WriteStructFolder(current.DataPath(), current.DB());
    ASSERT_FALSE(written.empty());
    for (const auto& rel : written) EXPECT_TRUE(FileExists(LocatePath(current.DataPath() + "Struct/" + rel))) << rel;
    TTSMaint_Prefs prefs(current.DataPath());
    std::vector<std::string> list;
    ListFilesByExtension(current.DataPath() + "Struct", "dbf", &list);
    EXPECT_TRUE(
        CheckDatabaseStructure(current.DataPath() + "Struct/", current.DataPath(), list, prefs, nullptr, current.DB()));

    // Tables made before the optional fields existed are brought up to the catalog.
    TQuoteFixtureOptions older;
    // The older fixture is made without the optional fields, so its tables should differ from the
    // catalog.
    older.OptionalFields = false;
    TQuoteFixture old(older);
    WriteStructFolder(old.DataPath(), old.DB());
    TRestructureEnv env;
    env.DataPath = old.DataPath();
    env.QuotePath = old.QuotePath();
    env.DB = &old.DB();
    env.ShowProgress = false;
    // If the older tables already match, no field is optional and there is nothing to rebuild.
    if (CheckDatabaseStructure(old.DataPath() + "Struct/", old.DataPath(), list, prefs, nullptr, old.DB()))
        GTEST_SKIP() << "the catalog marks no field optional";
    EXPECT_EQ(RunRestructure(env, false, ""), hlRestructureOK);
    // A fresh settings object reads what the run stored for the older data path.
    TTSMaint_Prefs oldPrefs(old.DataPath());
    EXPECT_TRUE(CheckDatabaseStructure(old.DataPath() + "Struct/", old.DataPath(), list, oldPrefs, nullptr, old.DB()));
}

// ---------------------------------------------------------------- lock and files in use

namespace {

// A child process that holds the table open through the engine until it is killed.
class THolder {
public:
    // Forks a child that opens File through its own database and waits; the parent blocks on the
    // pipe until the child writes "r", so the table is open before the constructor returns.
    explicit THolder(const std::string& File) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        FPid = ::fork();
        if (FPid == 0) {
            ::close(fds[0]);
            auto db = TCBDatabase::Make();
            int32_t alias = 0;
            db->AddTable(ExtractFileName(File), ExtractFilePath(File), true, alias);
            (void)!::write(fds[1], "r", 1);
            // The child never returns into the test; only the destructor's SIGKILL ends it.
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char c;
        (void)!::read(fds[0], &c, 1);
        ::close(fds[0]);
    }
    // Killing and reaping the child lets go of whatever it held on the table.
    ~THolder() {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }

private:
    pid_t FPid = -1;
};

// A lock file as another computer's restructure leaves it.
void WriteForeignLock(const std::string& Root) {
    // Computer is "OTHER-PC-" followed by this machine's name, so it never equals MachineName()
    // and the lock reads as another computer's.
    backuptest::WriteFile(Root + "update.now",
                          "[Network]\r\nUser=someone\r\nComputer=OTHER-PC-" + MachineName() + "\r\nDomain=OFFICE\r\n");
}

// Concatenates every .log file under Root, so tests only search it for a phrase.
std::string LogText(const std::string& Root) {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(Root))
        if (e.is_regular_file() && e.path().extension() == ".log") all += backuptest::ReadAll(e.path().string());
    return all;
}

}  // namespace

TEST_F(RestructureTest, LockIsExclusiveAndHonouredAndAForcedRunTakesOnlyAForeignOne) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    {
        TRestructureLock mine;
        ASSERT_TRUE(mine.Acquire(Root));
        TRestructureLock second;
        // A second TRestructureLock in the same process is refused while mine holds the lock.
        EXPECT_FALSE(second.Acquire(Root)) << "a second restructure must not take the lock";
        std::string out;
        // configparser with optionxform=str keeps the key case; the lock's Network section must
        // hold exactly Computer, Domain, Process and User.
        EXPECT_EQ(Tool({"/usr/bin/python3", "-c",
                        "import configparser,sys; c=configparser.ConfigParser(); "
                        "c.optionxform=str; c.read(sys.argv[1]); print(sorted(c['Network'].keys()))",
                        Root + "update.now"},
                       &out),
                  0);
        EXPECT_EQ(out, "['Computer', 'Domain', 'Process', 'User']\n");
        EXPECT_EQ(RestructureLockState(Root), TRestructureLockState::Held);
        // A restructure at work keeps out even a forced one.
        EXPECT_EQ(RunRestructure(Env(), false, ""), hlRestructureLocked);
        EXPECT_EQ(RunRestructure(Env(), true, ""), hlRestructureLocked);
        EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");
        EXPECT_NE(LogText(Root).find("Locked, exit"), std::string::npos);
    }
    // Leaving the scope releases mine, and the lock file goes with it.
    EXPECT_FALSE(FileExists(Root + "update.now"));

    // Another computer's lock: honoured unless forced.
    WriteForeignLock(Root);
    EXPECT_EQ(RestructureLockState(Root), TRestructureLockState::Foreign);
    // Unforced, a foreign lock stops the run and stays in place; forced, the run takes it,
    // rebuilds and removes it.
    EXPECT_EQ(RunRestructure(Env(), false, ""), hlRestructureLocked);
    EXPECT_TRUE(FileExists(Root + "update.now"));
    EXPECT_EQ(RunRestructure(Env(), true, ""), hlRestructureOK);
    EXPECT_FALSE(FileExists(Root + "update.now"));
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
}

// A save under way (another process holds the data folder's change gate as a save does)
// is finished before the rebuild replaces a table, and the rebuilt table keeps the access of
// the one it replaces, whatever the restructure's umask.
TEST_F(RestructureTest, ASaveUnderWayIsFinishedFirstAndTheRebuiltTableKeepsItsAccess) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    const std::string live = Root + "Quotes/Orders.dbf";
    CreateTable(*DB, live, kOldOrders);
    FillOrders(*DB, live);
    // A group other than the process's own: 101 when the gid is 100, else 100.
    const gid_t group = ::getgid() == 100 ? 101 : 100;  // another group than this process's
    // Each existing table file gets mode 0640 and that group, which the rebuilt files must keep.
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
        const std::string file = Root + "Quotes/Orders" + ext;
        if (!fs::exists(file)) continue;
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0) << "the tests run with the right to";
    }
    const std::string marker = Dir.Path() + "/during-save";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child takes the change gate, notes the live table's inode, signals the parent, holds the
    // gate for 1.5 s, then writes whether the inode changed meanwhile; exit 2 means it never held
    // the gate.
    const pid_t saver = ::fork();
    if (saver == 0) {
        ::close(fds[0]);
        TChangeGate gate;
        if (gate.Acquire(Root, false, 1000) != TGateResult::Held) ::_exit(2);
        struct stat before {};
        ::stat(live.c_str(), &before);
        (void)!::write(fds[1], "r", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        struct stat after {};
        ::stat(live.c_str(), &after);
        // The same inode means the table file was not replaced while the gate was held.
        std::ofstream(marker) << (before.st_ino == after.st_ino ? "untouched" : "replaced");
        ::_exit(0);
    }
    ::close(fds[1]);
    char c = 0;
    // The parent waits for the child's byte, so the gate is held before the restructure starts.
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::close(fds[0]);
    // Umask 022 differs from the files' 0640, so matching modes afterwards come from the rebuild
    // keeping them, not from the umask; the old umask is put back after the run.
    const mode_t mask = ::umask(022);
    const THollimerAccessType result = Restructure(Root, false, Env());
    ::umask(mask);
    int status = 0;
    ::waitpid(saver, &status, 0);
    ASSERT_EQ(result, hlRestructureOK);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Untouched means the rebuild waited until the saver let go of the gate before replacing the
    // table.
    EXPECT_EQ(backuptest::ReadAll(marker), "untouched");
    EXPECT_EQ(DbfLayout(live).substr(0, 20), "ID:N:10:0 NAME:C:30:");
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) {
        struct stat st {};
        const std::string file = Root + "Quotes/Orders" + ext;
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        // 07777 keeps the permission and special bits only.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
        EXPECT_EQ(st.st_gid, group) << file;
    }
}

TEST_F(RestructureTest, ARestoreOfTheDataFolderKeepsBothRestructuresOut) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    {
        // While a restore holds the data folder lock, both variants, forced or not, answer locked,
        // change nothing and leave no update.now.
        TDataFolderLock restore(Root);
        ASSERT_TRUE(restore.TryAcquire());
        EXPECT_EQ(Restructure(Root, false, Env()), hlRestructureLocked);
        EXPECT_EQ(RestructurePlus(Root, false, Env()), hlRestructureLocked);
        EXPECT_EQ(Restructure(Root, true, Env()), hlRestructureLocked);
        EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");
        EXPECT_FALSE(FileExists(Root + "update.now"));
    }
    // Once the restore lock is released, the same run goes through.
    EXPECT_EQ(Restructure(Root, false, Env()), hlRestructureOK);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
}

TEST_F(RestructureTest, FilesInUseAskUntilTheUserGivesUp) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    {
        THolder other(Root + "Quotes/Orders.dbf");
        Messages.answers = {true, false};  // search again, then give up
        // The first answer asks to search again while the table is still open; the second gives
        // up, so the run answers hlTablesOpen after two questions and without taking the lock.
        EXPECT_EQ(RunRestructure(Env(), false, ""), hlTablesOpen);
        ASSERT_EQ(Messages.entries.size(), 2u);
        EXPECT_NE(Messages.entries[0].text.find("some data are still in use"), std::string::npos);
        EXPECT_FALSE(FileExists(Root + "update.now"));
        EXPECT_NE(LogText(Root).find("Tables Open, exit"), std::string::npos);
        EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");

        // The work-copy variant refuses outright and names the file.
        Messages.entries.clear();
        // RestructurePlus asks nothing: one message names the open file by its located path.
        EXPECT_EQ(RestructurePlus(Root, false, Env()), hlRestructureLocked);
        ASSERT_EQ(Messages.entries.size(), 1u);
        EXPECT_NE(Messages.entries[0].text.find("Opened file: " + LocatePath(Root + "Quotes/Orders.dbf")),
                  std::string::npos);
    }
    Messages.entries.clear();
    // With the holder killed the run goes through; no size was stored yet, so it is a first run
    // and asks nothing.
    EXPECT_EQ(RunRestructure(Env(), false, ""), hlRestructureOK);
    EXPECT_TRUE(Messages.entries.empty());
}

// ---------------------------------------------------------------- work copy and swap

TEST_F(RestructureTest, WorkCopyIsRebuiltAndSwappedIn) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    // Extra tables the live folder lacks come along from the templates.
    CreateTable(*DB, Root + "Struct/Quotes/SubData2.DBF", TLayout{{{"ID", 'N', 10, 0}}, {{"ID", "ID", ""}}});
    ASSERT_TRUE(FileExists(Root + "Struct/Quotes/SubData2.MDX"));

    ASSERT_EQ(RestructurePlus(Root, false, Env()), hlRestructureOK);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
    EXPECT_EQ(DbfRows(Root + "Quotes/Orders.dbf", {"ID"}), (std::vector<std::string>{"L|ID=1", "L|ID=3", "L|ID=5"}));
    EXPECT_TRUE(FileExists(Root + "Quotes/SubData2.DBF"));
    // QuotesNew is gone after the swap: it became Quotes.
    EXPECT_FALSE(fs::exists(Root + "QuotesNew"));
    std::vector<std::string> prior;
    for (const auto& e : fs::directory_iterator(Root))
        if (e.path().filename().string().rfind("Quotes_PriorToRestructure_", 0) == 0)
            prior.push_back(e.path().string());
    ASSERT_EQ(prior.size(), 1u);
    // Only the length is compared: the name is the prefix plus a date and time of the form
    // mmddyyyy_hhnn.
    EXPECT_EQ(prior[0].size(), (Root + "Quotes_PriorToRestructure_mmddyyyy_hhnn").size());
    EXPECT_EQ(DbfLayout(prior[0] + "/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");
    // Five rows, deleted ones included, show the old table was moved aside unchanged.
    EXPECT_EQ(DbfRows(prior[0] + "/Orders.dbf", {"ID"}).size(), 5u) << "the old folder is kept as it was";
    for (const auto& e : fs::directory_iterator(Root))
        EXPECT_NE(e.path().filename().string().rfind("KVYRestructure", 0), 0u) << e.path() << ": the work folder stays";
    // Neither the swap journal nor the lock file remains.
    EXPECT_FALSE(fs::exists(Root + "Restructure.jnl"));
    EXPECT_FALSE(FileExists(Root + "update.now"));
    EXPECT_EQ(StructSize(), GetFolderSize(Root + "Struct"));
    EXPECT_TRUE(Messages.entries.empty());

    // Unchanged templates: nothing to do.
    EXPECT_EQ(RestructurePlus(Root, false, Env()), hlRestructureOK);
    EXPECT_TRUE(Messages.entries.empty());
}

TEST_F(RestructureTest, ForcedWorkCopyRunStartsFromTheLiveData) {
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    // What an earlier run left in a work folder: an older copy with a single row.
    const std::string left = Root + "KVYRestructure.Old123/";
    CreateTable(*DB, left + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, left + "Quotes/Orders.dbf", 1);
    backuptest::WriteFile(left + "Quotes/Stale.dbf", "stale");
    TTSMaint_Prefs(Root).SetStructSize(GetFolderSize(Root + "Struct"));  // sizes equal: only force runs it

    // Forced, the run copies the live Quotes afresh: three live rows result, and Stale.dbf from
    // the old work folder does not reach them.
    ASSERT_EQ(RestructurePlus(Root, true, Env()), hlRestructureOK);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
    EXPECT_EQ(DbfRows(Root + "Quotes/Orders.dbf", {"ID"}), (std::vector<std::string>{"L|ID=1", "L|ID=3", "L|ID=5"}));
    EXPECT_FALSE(FileExists(Root + "Quotes/Stale.dbf"));
    EXPECT_TRUE(Messages.entries.empty()) << "a forced run asks nothing";
}

TEST_F(RestructureTest, SwapInterruptedBetweenItsRenamesIsFinished) {
    // Quotes is missing while QuotesNew and a prior folder exist: the state between the swap's two
    // renames, so recovery renames QuotesNew to Quotes.
    fs::remove_all(Root + "Quotes");
    backuptest::WriteFile(Root + "QuotesNew/Orders.dbf", "new");
    backuptest::WriteFile(Root + "Quotes_PriorToRestructure_01022026_0304/Orders.dbf", "old");
    EXPECT_TRUE(RecoverInterruptedSwap(Root));
    EXPECT_EQ(backuptest::ReadAll(Root + "Quotes/Orders.dbf"), "new");
    EXPECT_FALSE(fs::exists(Root + "QuotesNew"));
    EXPECT_FALSE(RecoverInterruptedSwap(Root)) << "nothing to do with a Quotes folder in place";
}

TEST_F(RestructureTest, RoomTestSkipsNetworkPathsAndRefusesTooLittleSpace) {
    // A UNC path is not measured, so even a huge need passes.
    EXPECT_TRUE(HasSpaceForRestructure("\\\\server\\share\\data\\", INT64_MAX / 4));
    // A folder not yet made passes too, without a message.
    EXPECT_TRUE(HasSpaceForRestructure(Root + "not/yet/made/", 1));
    EXPECT_TRUE(Messages.entries.empty());
    // INT64_MAX/4 bytes is more than a local disk holds, so the check refuses with one message.
    EXPECT_FALSE(HasSpaceForRestructure(Root, INT64_MAX / 4));
    ASSERT_EQ(Messages.entries.size(), 1u);
    EXPECT_NE(Messages.entries[0].text.find("Database Restructure can not be performed."), std::string::npos);
}

TEST_F(RestructureTest, WorkFolderComesFromTheSettingsOrTheTemporaryFolder) {
    const std::string ini = WindowsFolder() + "Tessar.ini";
    // With no Tessar.ini the folder defaults to the temporary folder with a trailing delimiter,
    // and it exists.
    fs::remove(ini);
    const std::string dflt = GetRestructureFolder();
    EXPECT_EQ(dflt, IncludeTrailingPathDelimiter(TempFolder()));
    EXPECT_TRUE(DirectoryExists(dflt));
    // RestructurePath in the settings wins; the answer gets a trailing slash and the folder is
    // made.
    backuptest::WriteFile(ini, "[DataPath]\nRestructurePath=" + Dir.Path() + "/mine\n");
    EXPECT_EQ(GetRestructureFolder(), Dir.Path() + "/mine/");
    EXPECT_TRUE(DirectoryExists(Dir.Path() + "/mine"));
    fs::remove(ini);
}

// ---------------------------------------------------------------- interrupted rebuilds

namespace {

// Rows per table in the kill fixture; the last ID is also the key ExpectTablesWhole seeks.
constexpr int kKillRows = 600;

void MakeKillFixture(TCBDatabase& DB, const std::string& Root) {
    // Three alike tables, each with its own template, so a kill can land between tables as well as
    // inside one.
    for (const char* name : {"Alpha.dbf", "Beta.dbf", "Gamma.dbf"}) {
        MakeOrdersTemplate(DB, Root + "Struct/Quotes/" + name);
        CreateTable(DB, Root + "Quotes/" + name, kOldOrders);
        FillOrders(DB, Root + "Quotes/" + name, kKillRows);
    }
}

// Every table opens through the engine and holds all its rows with their memo texts, in
// the old layout or the new one.
void ExpectTablesWhole(TCBDatabase& DB, const std::string& Root, const std::string& When) {
    for (const char* name : {"Alpha.dbf", "Beta.dbf", "Gamma.dbf"}) {
        TOpen t(DB, Root + "Quotes/" + name);
        // NAME of 20 or 30 accepts either layout, since a kill can leave a table on either side of
        // its rebuild.
        const int len = t.T->GetFieldInfoByName("NAME")->FLen;
        EXPECT_TRUE(len == 20 || len == 30) << name << When;
        int rows = 0;
        for (t.T->First(); !t.T->Eof(); t.T->Next()) {
            // No row is deleted with kKillRows rows, so every row must be counted.
            if (t.T->RecordDeleted()) continue;
            ++rows;
            const int id = t.T->GetIntegerField("ID");
            // Each memo must match its row's ID, which catches a memo file paired with the wrong
            // table file.
            ASSERT_EQ(t.T->GetMemoField("NOTE"), "note of row " + std::to_string(id) + "\r\nsecond line")
                << name << When;
        }
        EXPECT_EQ(rows, kKillRows) << name << When;
        // The index must still find the last ID, so the index file fits the table.
        EXPECT_TRUE(t.T->Seek(KeyToSeekString(kKillRows), "ID")) << name << When;
    }
}

}  // namespace

TEST_F(RestructureTest, RebuildKilledAtRandomMomentsLeavesEveryTableWhole) {
    const std::string pristine = Dir.Path() + "/pristine/";
    MakeKillFixture(*DB, pristine);
    // The fixture's database is dropped before the forks, so no child starts with its tables open.
    DB.reset();

    // Each child runs RestructureTables on root with its own database and exits 0, or 2 on any
    // exception; _exit skips the test's teardown inside the child.
    auto runChild = [&](const std::string& root) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto db = TCBDatabase::Make();
            TTSMaint_Prefs prefs(root);
            std::vector<std::string> list;
            ListFilesByExtension(root + "Struct", "dbf", &list);
            try {
                RestructureTables(root + "Struct/", root, list, prefs, nullptr, *db);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        return pid;
    };
    // Every round starts from a full copy of pristine.
    auto fresh = [&](const std::string& root) {
        fs::remove_all(root);
        fs::copy(pristine, root, fs::copy_options::recursive);
    };

    // One uninterrupted run sets the span in which the kills fall.
    const std::string timed = Dir.Path() + "/timed/";
    fresh(timed);
    const auto start = std::chrono::steady_clock::now();
    const pid_t whole = runChild(timed);
    int status = 0;
    ::waitpid(whole, &status, 0);
    // The timed uninterrupted run sets span; it must exit 0 or the kill rounds mean nothing.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The kill times come from a seed that the failure message names: TESS_TEST_SEED=<seed>
    // draws the same times again.
    const char* given = std::getenv("TESS_TEST_SEED");
    // An empty or unset TESS_TEST_SEED draws a fresh seed; a given one repeats earlier delays.
    const unsigned seed =
        given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("kill times drawn with TESS_TEST_SEED=" + std::to_string(seed));
    std::printf("kill times drawn with TESS_TEST_SEED=%u\n", seed);  // also when the process dies
    std::mt19937 random(seed);
    // Delays range from 0 to the timed span in microseconds, at least 1, so a kill may land
    // before, inside or after the rebuild.
    std::uniform_int_distribution<long> at(0, std::max<long>(1, span.count()));
    for (int round = 0; round < 6; ++round) {
        const std::string root = Dir.Path() + "/round" + std::to_string(round) + "/";
        fresh(root);
        const long delay = at(random);
        const pid_t pid = runChild(root);
        // SIGKILL leaves no chance for cleanup, so only recovery can put the folder right.
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        const std::string when =
            " (killed after " + std::to_string(delay) + " us of " + std::to_string(span.count()) + ")";
        // What the next run does first in each folder it touches.
        ASSERT_TRUE(RecoverInterruptedRebuild(root + "Quotes/")) << when;
        auto db = TCBDatabase::Make();
        // After recovery every table is whole and no work file or journal is left.
        ExpectTablesWhole(*db, root, when);
        EXPECT_FALSE(FileExists(root + "Quotes/Temp.dbf")) << when;
        EXPECT_FALSE(FileExists(root + "Quotes/Temp.jnl")) << when;
        // And the next run finishes the job.
        TTSMaint_Prefs prefs(root);
        std::vector<std::string> list;
        ListFilesByExtension(root + "Struct", "dbf", &list);
        // A full run afterwards must bring all three tables to the template and keep every row.
        RestructureTables(root + "Struct/", root, list, prefs, nullptr, *db);
        EXPECT_TRUE(CheckDatabaseStructure(root + "Struct/", root, list, prefs, nullptr, *db)) << when;
        ExpectTablesWhole(*db, root, when);
        db.reset();
        // Each round's folder is removed before the next one.
        fs::remove_all(root);
    }
}

TEST_F(RestructureTest, SwapCutShortAfterItsJournalIsFinishedAndADamagedJournalChangesNothing) {
    // The rebuilt files, as the rebuild leaves them under their work names.
    const std::string built = Root + "built/";
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, built + "Orders.dbf", kOldOrders);
    FillOrders(*DB, built + "Orders.dbf");
    // RebuildTable brings built/Orders to the template layout; its three files are copied in below
    // as the Temp work files a rebuild leaves beside the live table.
    RebuildTable(*DB, Root + "Struct/Quotes/Orders.dbf", built + "Orders.dbf");

    const std::string q = Root + "Quotes/";
    CreateTable(*DB, q + "Orders.dbf", kOldOrders);
    FillOrders(*DB, q + "Orders.dbf");
    for (const char* ext : {".dbf", ".dbt", ".mdx"}) fs::copy_file(built + "Orders" + ext, q + "Temp" + ext);
    // The journal lists the renames in the order memo, index, table.
    const std::string journal = "move\tTemp.dbt\tOrders.dbt\nmove\tTemp.mdx\tOrders.mdx\nmove\tTemp.dbf\tOrders.dbf\n";

    backuptest::WriteFile(q + "Temp.jnl", journal);  // no end mark: not a journal of ours
    // Without the end mark recovery throws and moves nothing: the old table and Temp.dbt both
    // stay.
    EXPECT_THROW(RecoverInterruptedRebuild(q), Exception);
    EXPECT_EQ(DbfLayout(q + "Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");
    EXPECT_TRUE(FileExists(q + "Temp.dbt"));

    backuptest::WriteFile(q + "Temp.jnl", journal + "end\n");
    fs::rename(q + "Temp.dbt", q + "Orders.dbt");  // cut short after the first rename
    // With the end mark recovery makes the two moves still due; Temp.dbt, already renamed, does
    // not stop it, and no Temp file remains.
    EXPECT_TRUE(RecoverInterruptedRebuild(q));
    EXPECT_EQ(FilesOf(q), (std::vector<std::string>{"Orders.dbf", "Orders.dbt", "Orders.mdx"}));
    EXPECT_EQ(DbfLayout(q + "Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
    const auto rows = DbfRows(q + "Orders.dbf", {"ID", "SEQ"});
    ASSERT_GE(rows.size(), 3u);
    // The first kept row is ID 1 with SEQ 1.
    EXPECT_EQ(rows[0], "L|ID=1|SEQ=1");
    TOpen t(*DB, q + "Orders.dbf");
    // Record 3 is ID 5, since rows 2 and 4 were dropped, so its memo must be row 5's.
    t.T->GoToRecord(3);
    EXPECT_EQ(t.T->GetMemoField("NOTE"), "note of row 5\r\nsecond line");

    // Work files without a journal never reached their swap: they go, the table stays.
    backuptest::WriteFile(q + "Temp.dbf", "partial");
    backuptest::WriteFile(q + "Temp.jnl.Ab12Cd", "partial");
    // Temp.dbf and a journal name with a suffix are not a finished journal: they are removed and
    // the table stays.
    EXPECT_TRUE(RecoverInterruptedRebuild(q));
    EXPECT_EQ(FilesOf(q), (std::vector<std::string>{"Orders.dbf", "Orders.dbt", "Orders.mdx"}));
}

// ---------------------------------------------------------------- killed restructures

namespace {

// A lock whose holder was killed: taken in a child that is then killed.
void LeaveStaleLock(const std::string& Root) {
    // The child takes the lock and reports y or n, and the parent kills it, so the lock file
    // remains with a holder that no longer runs.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        TRestructureLock lock;
        const char ok = lock.Acquire(Root) ? 'y' : 'n';
        (void)!::write(fds[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    (void)!::read(fds[0], &c, 1);
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(c, 'y');
}

}  // namespace

TEST_F(RestructureTest, StaleLockIsClearedAndTheInterruptedTableSwapFinishedFirst) {
    // A rebuild killed inside its swap: the new memo file is in place, the old table file
    // still stands, so every row would read another row's note.
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    const std::string built = Dir.Path() + "/built/";
    CreateTable(*DB, built + "Orders.dbf", kOldOrders);
    // Forty rows, with record 1 deleted below, so rebuilt memo blocks no longer line up with the
    // old table's.
    FillOrders(*DB, built + "Orders.dbf", 40);
    {
        TOpen t(*DB, built + "Orders.dbf");
        t.T->GoToRecord(1);
        DeleteCurrentRow(*t.T);  // the rebuilt memo file no longer lines up with the old table
    }
    RebuildTable(*DB, Root + "Struct/Quotes/Orders.dbf", built + "Orders.dbf");
    const std::string q = Root + "Quotes/";
    CreateTable(*DB, q + "Orders.dbf", kOldOrders);
    // The live table gets the same rows and the same deletion, in the old layout.
    FillOrders(*DB, q + "Orders.dbf", 40);
    {
        TOpen t(*DB, q + "Orders.dbf");
        t.T->GoToRecord(1);
        DeleteCurrentRow(*t.T);
    }
    // The rebuilt files become Temp files, the journal is written with its end mark, and the first
    // move is done by hand, as a kill would leave them.
    for (const char* ext : {".dbf", ".dbt", ".mdx"}) fs::copy_file(built + "Orders" + ext, q + "Temp" + ext);
    backuptest::WriteFile(q + "Temp.jnl",
                          "move\tTemp.dbt\tOrders.dbt\nmove\tTemp.mdx\tOrders.mdx\nmove\tTemp.dbf\tOrders.dbf\nend\n");
    fs::rename(q + "Temp.dbt", q + "Orders.dbt");
    // The run had not stored the new size yet; a forced run needs none: make the sizes equal
    // so that only the recovery can put the table right.
    TTSMaint_Prefs(Root).SetStructSize(GetFolderSize(Root + "Struct"));
    LeaveStaleLock(Root);
    ASSERT_EQ(RestructureLockState(Root), TRestructureLockState::Stale);

    // Unforced, with equal sizes, the run still clears the stale lock and ends with the new
    // layout, so recovery finished the interrupted swap.
    EXPECT_EQ(Restructure(Root, false, Env()), hlRestructureOK);
    EXPECT_FALSE(FileExists(Root + "update.now"));
    EXPECT_EQ(FilesOf(q), (std::vector<std::string>{"Orders.dbf", "Orders.dbt", "Orders.mdx"}));
    EXPECT_EQ(DbfLayout(q + "Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
    TOpen t(*DB, q + "Orders.dbf");
    int rows = 0;
    for (t.T->First(); !t.T->Eof(); t.T->Next(), ++rows)
        EXPECT_EQ(t.T->GetMemoField("NOTE"),
                  "note of row " + std::to_string(t.T->GetIntegerField("ID")) + "\r\nsecond line");
    // 39 rows, each memo matching its ID.
    EXPECT_EQ(rows, 39);
    EXPECT_NE(LogText(Root).find("Stale lock of an interrupted restructure cleared"), std::string::npos);
    EXPECT_TRUE(Messages.entries.empty());
}

TEST_F(RestructureTest, FolderSwapCutShortIsUndoneBeforeItsCopyWasCompleteAndFinishedAfter) {
    // A journal of an earlier version that names its work folder as an entry of the root.
    const std::string work = Root + "KVYRestructure.abc123";
    backuptest::WriteFile(Root + "Quotes/Orders.dbf", "live");
    // Writes Restructure.jnl with a work line naming the folder, the given extra lines and the end
    // mark.
    auto journal = [&](const std::string& Extra) {
        backuptest::WriteFile(Root + "Restructure.jnl", "work\tKVYRestructure.abc123\n" + Extra + "end\n");
    };

    // Before "QuotesNew" was complete: it goes with the work folder, the live folder stays.
    backuptest::WriteFile(work + "/Quotes/Orders.dbf", "rebuilt");
    backuptest::WriteFile(Root + "QuotesNew/Orders.dbf", "half");
    // No old or size line: the copy was not complete, so recovery removes QuotesNew and the work
    // folder and keeps the live Quotes.
    journal("");
    EXPECT_TRUE(RecoverInterruptedSwap(Root));
    EXPECT_EQ(backuptest::ReadAll(Root + "Quotes/Orders.dbf"), "live");
    EXPECT_FALSE(fs::exists(Root + "QuotesNew"));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(Root + "Restructure.jnl"));

    // After it: the swap is finished at whichever rename it stopped, and the size stored.
    for (bool firstRenameDone : {false, true}) {
        fs::remove_all(Root);
        backuptest::WriteFile(Root + "Quotes/Orders.dbf", "live");
        backuptest::WriteFile(work + "/Quotes/Orders.dbf", "rebuilt");
        backuptest::WriteFile(Root + "QuotesNew/Orders.dbf", "rebuilt");
        journal("old\tQuotes_PriorToRestructure_01022026_0304\nsize\t777\n");
        if (firstRenameDone) fs::rename(Root + "Quotes", Root + "Quotes_PriorToRestructure_01022026_0304");
        EXPECT_TRUE(RecoverInterruptedSwap(Root));
        EXPECT_EQ(backuptest::ReadAll(Root + "Quotes/Orders.dbf"), "rebuilt");
        EXPECT_EQ(backuptest::ReadAll(Root + "Quotes_PriorToRestructure_01022026_0304/Orders.dbf"), "live");
        EXPECT_FALSE(fs::exists(Root + "QuotesNew"));
        EXPECT_FALSE(fs::exists(work));
        // The size comes from the journal's size line.
        EXPECT_EQ(StructSize(), 777);
    }
}

TEST_F(RestructureTest, WorkFolderLiesInTheDataFolderAndNeverFollowsALinkAtTheOldFixedName) {
    // Someone else's folder, and a link to it where a work folder of a fixed name was once made.
    const std::string elsewhere = Dir.Path() + "/elsewhere";
    fs::create_directories(elsewhere);
    // A link where a work folder of the fixed name KVYRestructure once lay.
    fs::create_directory_symlink(elsewhere, Root + "KVYRestructure");
    const std::string temp = IncludeTrailingPathDelimiter(TempFolder());
    fs::create_directories(temp);

    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");
    // The temporary folder is listed before the run to show afterwards that the run made nothing
    // there.
    const auto before = FilesOf(temp);
    ASSERT_EQ(RestructurePlus(Root, false, Env()), hlRestructureOK);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the planted link was followed";
    EXPECT_EQ(FilesOf(temp), before) << "nothing is made outside the data folder";
}

// A colleague can write "Restructure.jnl" into the data folder: a journal that names anything
// but the entries a restructure makes there, or that is larger than any it writes, is refused
// by both entries with words that name it, and nothing is changed.
TEST_F(RestructureTest, APlantedSwapJournalChangesNothingOutsideWhatARestructureMakesInItsFolder) {
    const std::string ini = WindowsFolder() + "Tessar.Ini";
    // The settings point the data path at Root and TESS_PROGRAM_DIR at the test folder, for the
    // HlRestructure entry.
    backuptest::WriteFile(ini, "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" + Root + "\n");
    setenv("TESS_PROGRAM_DIR", Dir.Path().c_str(), 1);
    // A folder of the victim's, outside the agency, of the shape of a work folder.
    const std::string victim = Dir.Path() + "/home/victim/KVYRestructure.abcdef";
    const std::string planted = Root + "KVYRestructure.abcdef";
    const std::string prior = "Quotes_PriorToRestructure_01022026_0304";
    // A journal of the shape written: stage committed, the two renames, a size note and the work
    // folder note.
    auto committed = [&](const std::string& Work) {
        return "folder swap 1\nstage\tcommitted\nstaged\tQuotesNew\nrename\tQuotes\t" + prior +
               "\nrename\tQuotesNew\tQuotes\nnote\tsize\t777\nnote\twork\t" + Work + "\nend\n";
    };
    struct Case {
        const char* Name;
        std::string Journal;
        bool Link;  // the journal's work folder in the root is a link to the victim's folder
    };
    // Every case names or reaches something outside what a restructure makes in the data folder,
    // or is larger than any journal it writes.
    const Case cases[] = {
        {"an absolute work folder", committed(victim), false},
        {"an absolute work folder, earlier format", "work\t" + victim + "\nend\n", false},
        {"a work folder reached through ..", "work\t" + Root + "../home/victim/KVYRestructure.abcdef\nend\n", false},
        {"a work folder that is a link to outside", committed("KVYRestructure.abcdef"), true},
        {"a journal larger than any written", "work\tKVYRestructure.abcdef\n" + std::string(5000, '#') + "\nend\n",
         false},
        {"another entry staged", "folder swap 1\nstage\tstaging\nstaged\tStruct\nend\n", false},
    };
    for (const Case& c : cases)
        for (const bool plus : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (plus ? ", RestructurePlus" : ", Restructure"));
            fs::remove_all(Root);
            fs::remove_all(Dir.Path() + "/home");
            backuptest::WriteFile(victim + "/canary.txt", "canary");
            backuptest::WriteFile(Root + "Quotes/Orders.dbf", "live");
            backuptest::WriteFile(Root + "QuotesNew/Orders.dbf", "planted");
            backuptest::WriteFile(Root + "Struct/Quotes/Orders.dbf", "template");
            if (c.Link) fs::create_directory_symlink(victim, planted);
            backuptest::WriteFile(Root + "Restructure.jnl", c.Journal);
            Messages.entries.clear();

            // Both variants refuse with hlOperationFailed, and nothing changes: the canary, the
            // three folders, the journal and the link.
            EXPECT_EQ(HlRestructure(Root, 0, plus), hlOperationFailed);
            EXPECT_EQ(backuptest::ReadAll(victim + "/canary.txt"), "canary");
            EXPECT_EQ(backuptest::ReadAll(Root + "Quotes/Orders.dbf"), "live");
            EXPECT_EQ(backuptest::ReadAll(Root + "QuotesNew/Orders.dbf"), "planted");
            EXPECT_EQ(backuptest::ReadAll(Root + "Struct/Quotes/Orders.dbf"), "template");
            EXPECT_EQ(backuptest::ReadAll(Root + "Restructure.jnl"), c.Journal) << "the journal is left as it is";
            EXPECT_EQ(c.Link, fs::is_symlink(planted));
            EXPECT_EQ(Messages.entries.size(), 1u);
            if (Messages.entries.empty()) continue;
            const std::string& told = Messages.entries[0].text;
            EXPECT_NE(told.find(Root + "Restructure.jnl"), std::string::npos) << told;
            // One message names the journal by its full path and tells the user to delete it.
            EXPECT_NE(told.find("delete " + Root + "Restructure.jnl"), std::string::npos) << told;
        }
    unsetenv("TESS_PROGRAM_DIR");
    fs::remove(ini);
}

// A journal of the shape written whose work folder is not there describes no run that left
// anything to finish or undo: nothing is renamed, the journal goes, and the log says why.
TEST_F(RestructureTest, ASwapJournalWhoseWorkFolderIsGoneIsRemovedUnplayed) {
    const std::string prior = "Quotes_PriorToRestructure_01022026_0304";
    backuptest::WriteFile(Root + "Quotes/Orders.dbf", "live");
    backuptest::WriteFile(Root + "QuotesNew/Orders.dbf", "planted");
    backuptest::WriteFile(Root + "Restructure.jnl",
                          "folder swap 1\nstage\tcommitted\nstaged\tQuotesNew\nrename\tQuotes\t" + prior +
                              "\nrename\tQuotesNew\tQuotes\nnote\tsize\t777\nnote\twork\tKVYRestructure.abcdef\nend\n");
    // The work folder KVYRestructure.abcdef was never made, so recovery answers false and renames
    // nothing.
    EXPECT_FALSE(RecoverInterruptedSwap(Root));
    EXPECT_EQ(backuptest::ReadAll(Root + "Quotes/Orders.dbf"), "live");
    EXPECT_EQ(backuptest::ReadAll(Root + "QuotesNew/Orders.dbf"), "planted");
    EXPECT_FALSE(fs::exists(Root + prior));
    EXPECT_FALSE(fs::exists(Root + "Restructure.jnl"));
    // The size in the journal is not stored either.
    EXPECT_NE(StructSize(), 777);
    EXPECT_NE(LogText(Root).find("Restructure.jnl removed unplayed"), std::string::npos) << LogText(Root);
}

// ---------------------------------------------------------------- library entry

TEST_F(RestructureTest, LibraryEntryWorksOnTheApplicationsDataFolderAndReportsErrors) {
    const std::string ini = WindowsFolder() + "Tessar.Ini";
    backuptest::WriteFile(ini, "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" + Root + "\n");
    setenv("TESS_PROGRAM_DIR", Dir.Path().c_str(), 1);
    MakeOrdersTemplate(*DB, Root + "Struct/Quotes/Orders.dbf");
    CreateTable(*DB, Root + "Quotes/Orders.dbf", kOldOrders);
    FillOrders(*DB, Root + "Quotes/Orders.dbf");

    // Unforced, the lock of another machine stops the call; forced, it goes ahead.
    WriteForeignLock(Root);
    // HlRestructure's second argument is the force flag: 0 honours the foreign lock, 1 takes it
    // and rebuilds.
    EXPECT_EQ(HlRestructure(Root, 0, false), hlRestructureLocked);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:20:");
    EXPECT_EQ(HlRestructure(Root, 1, false), hlRestructureOK);
    EXPECT_EQ(DbfLayout(Root + "Quotes/Orders.dbf").substr(0, 20), "ID:N:10:0 NAME:C:30:");

    // A template that is no table: the error reaches the user, and the call does not
    // answer success.
    backuptest::WriteFile(Root + "Struct/Quotes/Broken.dbf", "not a table");
    // A template and a live table that are not tables make the forced call fail.
    backuptest::WriteFile(Root + "Quotes/Broken.dbf", "not a table either");
    Messages.entries.clear();
    EXPECT_EQ(HlRestructure(Root, 1, false), hlOperationFailed);
    ASSERT_EQ(Messages.entries.size(), 1u);
    // The single message starts with the library's error prefix, and the lock file is removed.
    EXPECT_EQ(Messages.entries[0].text.rfind("Hollimer.DLL Error: ", 0), 0u) << Messages.entries[0].text;
    EXPECT_FALSE(FileExists(Root + "update.now"));
    unsetenv("TESS_PROGRAM_DIR");
    fs::remove(ini);
}

// The extra tables come from the templates when the live folder lacks them, whole: a copy
// stopped between an index and its table is completed, and a table that is there is never
// replaced.
TEST(ExtraTables, MissingTablesComeFromTheTemplatesAndPresentOnesStay) {
    // The cases take the list to hold the DBF and MDX of Supp_HomeGen and HomeLosses under Home.
    const std::vector<std::string> home = GetHomeExtraTableList();
    struct Case {
        const char* name;
        std::vector<std::string> present;  // in the live folder before, each "live"
        std::vector<std::string> copied;   // from the templates after
    };
    const Case cases[] = {
        {"none there", {}, home},
        {"stopped after an index",
         {"Home\\Supp_HomeGen.MDX"},
         {"Home\\Supp_HomeGen.DBF", "Home\\HomeLosses.DBF", "Home\\HomeLosses.MDX"}},
        {"one table of two",
         {"Home\\Supp_HomeGen.DBF", "Home\\Supp_HomeGen.MDX"},
         {"Home\\HomeLosses.DBF", "Home\\HomeLosses.MDX"}},
        {"every table, an index lost", {"Home\\Supp_HomeGen.DBF", "Home\\HomeLosses.DBF", "Home\\HomeLosses.MDX"}, {}},
    };
    auto path = [](const std::string& root, const std::string& rel) {
        std::string p = root + "/" + rel;
        // The list uses backslashes; they become slashes for the files here.
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestTempFolder dir("extra-tables-");
        const std::string live = dir.Path() + "/Quotes", templ = dir.Path() + "/Struct/Quotes";
        // Each template holds "template " and its path, so a copied file shows where it came from.
        for (const std::string& rel : home) backuptest::WriteFile(path(templ, rel), "template " + rel);
        for (const std::string& rel : c.present) backuptest::WriteFile(path(live, rel), "live");
        // True only when something was copied.
        EXPECT_EQ(EnsureExtraTables(live, templ, home), !c.copied.empty());
        for (const std::string& rel : home) {
            const bool wasThere = std::find(c.present.begin(), c.present.end(), rel) != c.present.end();
            const bool copied = std::find(c.copied.begin(), c.copied.end(), rel) != c.copied.end();
            // A present file keeps "live" and an absent, uncopied one reads empty: in the last
            // case Supp_HomeGen.MDX stays missing because its table is there, while in the second
            // case its table is copied next to the kept index.
            EXPECT_EQ(backuptest::ReadAll(path(live, rel)), wasThere ? "live" : copied ? "template " + rel : "") << rel;
        }
    }
}
