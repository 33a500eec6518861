// The suite's one agency on a fresh account: the sample agency that ledrow-sample makes (as
// many quotes as asked, every start-up file of the three programs), each program's start-up
// on it without a single box, the message each missing or damaged start-up file gives, and
// the conversion program on an agency without old data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "appshell/Tsappinf.h"
#include "conversion/ConversionUI.h"
#include "conversion/FenwarkRun.h"
#include "conversion/tests/NoQuitWindows.h"
#include "maintenance/GostrelTasks.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "reports/LdrStoredReports.h"
#include "reports/ledrow/LedrowStart.h"
#include "reports/ui/ReportController.h"
#include "tests/TempFolder.h"
#include "tests/support/RunTool.h"

namespace fs = std::filesystem;

namespace {

std::string BinDir() { return std::string(std::getenv("TESS_BIN_DIR")) + "/"; }

// A new account: its own home folder and nothing of the suite's folder settings, so every
// folder is the default under that home and none exists yet. The programs' libraries are
// loaded from the build's bin folder.
class TFreshAccount {
public:
    std::string Home() const { return FDir.Path() + "/home/"; }
    std::string Agency() const { return Home() + ".local/share/tessarin/KVRate/"; }
    std::string Settings() const { return Home() + ".config/tessarin/"; }
    std::string Root() const { return FDir.Path() + "/"; }

private:
    TTestTempFolder FDir{"tessagency."};
    TScopedEnv FHome{"HOME", (FDir.Path() + "/home").c_str()};
    TScopedEnv FData{"XDG_DATA_HOME", nullptr};
    TScopedEnv FConfig{"XDG_CONFIG_HOME", nullptr};
    TScopedEnv FKVRate{"TESS_KVRATE_DIR", nullptr};
    TScopedEnv FWindows{"TESS_WINDOWS_DIR", nullptr};
    TScopedEnv FAppData{"TESS_APPDATA_DIR", nullptr};
    TScopedEnv FDocuments{"TESS_DOCUMENTS_DIR", nullptr};
    TScopedEnv FProgram{"TESS_PROGRAM_DIR", BinDir().c_str()};
};

TToolRun Sample(const std::vector<std::string>& Arguments) {
    std::vector<std::string> argv{BinDir() + "ledrow-sample"};
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
    return RunTool(argv, TToolOptions().WithStderr());
}

// Rows of each table as an independent dBASE reader counts them (deleted rows left out).
std::map<std::string, int> RowsByDbfread(const std::string& Folder, const std::vector<std::string>& Tables) {
    std::string script =
        "import sys, dbfread\n"
        "for name in sys.argv[2:]:\n"
        "    t = dbfread.DBF(sys.argv[1] + name, ignore_missing_memofile=True)\n"
        "    print(name, len(list(t)))\n";
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script, Folder};
    argv.insert(argv.end(), Tables.begin(), Tables.end());
    const TToolRun run = RunTool(argv, TToolOptions().WithStderr());
    EXPECT_TRUE(run.Ok()) << run.Output;
    std::map<std::string, int> rows;
    std::istringstream in(run.Output);
    std::string name;
    int count = 0;
    while (in >> name >> count) rows[name] = count;
    return rows;
}

// Every file and folder under Folder, a file with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Folder)) {
        std::string bytes = "(folder)";
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            bytes = read.str();
        }
        files[fs::relative(e.path(), Folder).string()] = bytes;
    }
    return files;
}

// The names of what was added, removed or changed between two snapshots.
std::string Changes(const std::map<std::string, std::string>& Before, const std::map<std::string, std::string>& After) {
    std::string out;
    for (const auto& [name, bytes] : After) {
        const auto it = Before.find(name);
        if (it == Before.end())
            out += "added " + name + "\n";
        else if (it->second != bytes)
            out += "changed " + name + "\n";
    }
    for (const auto& [name, bytes] : Before)
        if (!After.count(name)) out += "removed " + name + "\n";
    return out;
}

std::string Texts(const TRecordingMessageService& Boxes) {
    std::string all;
    for (const auto& e : Boxes.entries) all += std::string(MsgDlgTypeName(e.kind)) + ": " + e.text + "\n";
    return all;
}

}  // namespace

TEST(SampleAgency, MakesExactlyTheQuotesAskedForAndHelpMakesNothing) {
    TFreshAccount account;
    // Nothing named: the usage, and no sample in the suite's agency folder.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--help"}, {"--bogus", account.Root() + "x"}, {account.Root() + "y", "0"}}) {
        const TToolRun run = Sample(args);
        EXPECT_EQ(run.Status, !args.empty() && args[0] == "--help" ? 0 : 2) << run.Output;
        EXPECT_NE(run.Output.find("Usage: ledrow-sample"), std::string::npos) << run.Output;
    }
    // An agency folder that is a file is said to be one.
    std::ofstream(account.Root() + "plain") << "x";
    const TToolRun file = Sample({account.Root() + "plain"});
    EXPECT_EQ(file.Status, 1);
    EXPECT_NE(file.Output.find(account.Root() + "plain/ is a file, not a folder; nothing was made."), std::string::npos)
        << file.Output;
    EXPECT_FALSE(fs::exists(account.Home()));
    EXPECT_FALSE(fs::exists(account.Root() + "x"));
    EXPECT_FALSE(fs::exists(account.Root() + "y"));
    EXPECT_FALSE(fs::exists("--help"));

    for (int n : {1, 300}) {
        const std::string folder = account.Root() + "agency" + std::to_string(n) + "/";
        const TToolRun run = Sample({folder, std::to_string(n)});
        ASSERT_TRUE(run.Ok()) << run.Output;
        EXPECT_NE(run.Output.find("with " + std::to_string(n) + " quotes"), std::string::npos) << run.Output;
        const auto rows = RowsByDbfread(folder + "Data/Quotes/", {"Quote.DBF"});
        EXPECT_EQ(rows.at("Quote.DBF"), n);
    }
    // A whole agency: the line details the shipped reports and the snapshot count.
    const std::string quotes = account.Root() + "agency300/Data/Quotes/";
    const auto rows = RowsByDbfread(
        quotes, {"Client.DBF", "Driver.dbf", "Vehicle.dbf", "Coverage.dbf", "Violat.dbf", "HomeLosses.DBF"});
    for (const auto& [table, count] : rows) EXPECT_GT(count, 0) << table;
    const std::string script =
        "import sys, dbfread, datetime\n"
        "rows = list(dbfread.DBF(sys.argv[1] + 'Quote.DBF'))\n"
        "saved = [r['SAVEDATE'] for r in rows]\n"
        "print((max(saved) - min(saved)).days, sum(1 for r in rows if r['EXPDATE'] and r['EXPDATE'] > r['EFFDATE']))\n";
    const TToolRun spread = RunTool({"/usr/bin/python3", "-c", script, quotes}, TToolOptions().WithStderr());
    ASSERT_TRUE(spread.Ok()) << spread.Output;
    int days = 0, expiring = 0;
    std::istringstream(spread.Output) >> days >> expiring;
    EXPECT_GT(days, 365);
    EXPECT_EQ(expiring, 300);
    // The old auto program's data: a blank first record and six customers of 804 bytes.
    EXPECT_EQ(fs::file_size(account.Root() + "agency300/Quenby/WinCust.dat"), 7u * 804u);
    // Asking again in the same folder changes nothing.
    EXPECT_EQ(Sample({account.Root() + "agency300/", "5"}).Status, 1);
    EXPECT_EQ(RowsByDbfread(quotes, {"Quote.DBF"}).at("Quote.DBF"), 300);
}

TEST(AgencyStartUp, EveryProgramReachesItsMainStateOnAFreshAccount) {
    TFreshAccount account;
    const TToolRun made = Sample({"--if-missing", "", "40"});
    // An empty first argument is no folder: the suite's agency.
    ASSERT_TRUE(made.Ok()) << made.Output;
    ASSERT_TRUE(fs::exists(account.Agency() + "Data/Quotes/Quote.DBF")) << made.Output;
    EXPECT_EQ(KVRateFolder(), account.Agency());

    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    {
        // The conversion program's application object: the settings folder does not exist
        // yet and is made by its first write.
        auto app = TTessarinApp::Create(TTsProgram::Conversion);
        EXPECT_EQ(app->AppPath(), account.Agency());
        EXPECT_EQ(app->DataPath(), account.Agency() + "Data/");
        EXPECT_EQ(app->QuotePath(), account.Agency() + "Data/Quotes/");
        EXPECT_TRUE(fs::exists(account.Settings() + "Tessar.Ini"));
    }
    {
        // The maintenance program's, with its daily rolling backup through the backup library.
        gostrel::InstallRollingBackup();
        auto app = TTessarinApp::Create(TTsProgram::Maintenance);
        TTessarinApp::SetRollBackupRoutine(nullptr);
        EXPECT_EQ(app->DataPath(), account.Agency() + "Data/");
    }
    {
        // The report writer's controller over the same agency; the user's reports go to the
        // user's data folder, not beside the program.
        const TLdrFolders folders = LedrowFolders("");
        EXPECT_EQ(folders.DataPath, account.Agency() + "Data/");
        EXPECT_EQ(CheckLedrowFolders(folders), "");
        TReportController controller(folders, nullptr);
        EXPECT_EQ(controller.StoredReports(rkUser).FileName(),
                  account.Home() + ".local/share/tessarin/User/QueriesU.xml");
        EXPECT_TRUE(fs::exists(controller.StoredReports(rkUser).FileName()));
    }
    SetMessageService(nullptr);
    EXPECT_TRUE(boxes.entries.empty()) << Texts(boxes);
}

TEST(AgencyStartUp, EachMissingOrDamagedStartUpFileIsNamed) {
    TFreshAccount account;
    const std::string master = account.Root() + "master/";
    ASSERT_TRUE(Sample({master, "5"}).Ok());
    struct Case {
        const char* File;    // under the agency folder
        const char* Damage;  // nullptr: the file is removed
        const char* Named;   // what the message must name
    } const cases[] = {
        {"Data/qtfolder.def", nullptr, "Data/qtfolder.def"},
        {"Data/RatingDef.xml", nullptr, "Data/RatingDef.xml"},
        {"Data/AcctFile.xml", nullptr, "Data/AcctFile.xml"},
        {"Data/AcctFile.xml", "<Accounts><Account>", "Data/AcctFile.xml"},
        {"Data/Books.st", "[Books]\n1=2\n[States]\n1=NH\n[NH]\nPersonalAutoInUse=1\n", "Data/Books.st"},
        {"Data/NH/Auto/PlanProf.dbf", nullptr, "Data/NH/Auto/PlanProf.dbf"},
        {"Data/NH/Auto/PlanProf.dbf", "not a table", "PlanProf.dbf"},
        {"Data/Users.dbf", "not a table either", "Data/Users.dbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.Damage ? " damaged" : " missing"));
        const std::string agency = account.Root() + "case/";
        fs::remove_all(agency);
        fs::copy(master, agency, fs::copy_options::recursive);
        if (c.Damage)
            std::ofstream(agency + c.File, std::ios::binary | std::ios::trunc) << c.Damage;
        else
            fs::remove(agency + c.File);
        TScopedEnv kvrate("TESS_KVRATE_DIR", agency.c_str());
        TRecordingMessageService boxes;
        SetMessageService(&boxes);
        std::string message;
        try {
            TTessarinApp::Create(TTsProgram::Conversion);
        } catch (const std::exception& e) {
            message = e.what();
        }
        SetMessageService(nullptr);
        for (const auto& e : boxes.entries) message += "\n" + e.text;
        EXPECT_NE(message.find(c.Named), std::string::npos) << message;
        EXPECT_EQ(message.find("Kelvary"), std::string::npos) << message;
    }
}

// An agency folder that is a file is said to be one, by the report writer and by the
// application object of the conversion and the maintenance.
TEST(AgencyStartUp, AnAgencyFolderThatIsAFileIsSaidToBeOne) {
    TFreshAccount account;
    const std::string file = account.Root() + "agency";
    std::ofstream(file) << "not a folder";
    TScopedEnv kvrate("TESS_KVRATE_DIR", file.c_str());
    const std::string said = "cannot exist: " + file + " is a file, not a folder";
    const std::string ledrow = CheckLedrowFolders(LedrowFolders(""));
    EXPECT_NE(ledrow.find(said), std::string::npos) << ledrow;
    EXPECT_EQ(ledrow.find("does not exist"), std::string::npos) << ledrow;
    std::string message;
    try {
        TTessarinApp::Create(TTsProgram::Conversion);
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("is invalid! The folder " + said + "."), std::string::npos) << message;
}

// The conversion must find its old data before it backs up the quote folder or touches a
// table.
TEST(AgencyStartUp, ConversionWithoutOldDataChangesNothingAndFails) {
    TFreshAccount account;
    ASSERT_TRUE(Sample({"", "20"}).Ok());
    // The older auto program's folder is named but holds nothing.
    const std::string empty = account.Root() + "NoQuenby/";
    fs::create_directories(empty);
    {
        std::ofstream ini(account.Settings() + "Tessarin.Ini", std::ios::trunc);
        ini << "[Version Info]\nLocation=" << empty << "\n";
    }
    const std::string quotes = account.Agency() + "Data/Quotes/";
    const auto before = Snapshot(quotes);
    TRecordingMessageService boxes;
    SetMessageService(&boxes);
    TNoQuit windows;
    const int status = RunFenwark(windows, windows, windows, conversion::ProductAppFactory());
    SetMessageService(nullptr);
    EXPECT_EQ(status, 1);
    const std::string texts = Texts(boxes);
    EXPECT_NE(texts.find(empty + "WinCust.dat"), std::string::npos) << texts;
    // The empty lock file that keeps a second conversion out stays, holding nothing.
    auto after = Snapshot(quotes);
    const auto lock = after.find("Converion.lock");
    ASSERT_NE(lock, after.end());
    EXPECT_EQ(lock->second, "");
    after.erase(lock);
    EXPECT_EQ(Changes(before, after), "");
    EXPECT_FALSE(fs::exists(account.Agency() + "Data/QuotesBackup"));
}

// The sample's old customers become clients with a quote each, their towns found in the
// agency's Massachusetts auto town table.
TEST(AgencyStartUp, ConversionOfTheSampleConvertsEveryOldCustomer) {
    TFreshAccount account;
    ASSERT_TRUE(Sample({"", "20"}).Ok());
    const std::string quotes = account.Agency() + "Data/Quotes/";
    const auto before = RowsByDbfread(quotes, {"Client.DBF", "Quote.DBF"});
    TScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    const TToolRun run = RunTool({"/usr/bin/timeout", "120", BinDir() + "fenwark"}, TToolOptions().WithStderr());
    EXPECT_TRUE(run.Ok()) << run.Status << "\n" << run.Output;
    const auto after = RowsByDbfread(quotes, {"Client.DBF", "Quote.DBF"});
    EXPECT_EQ(after.at("Client.DBF"), before.at("Client.DBF") + 6);
    EXPECT_EQ(after.at("Quote.DBF"), before.at("Quote.DBF") + 6);
}

// A display that is named but cannot be opened stops every program with a message that
// says so and status 1, before anything is read or written (not an abort inside Qt).
TEST(AgencyStartUp, UnreachableDisplayStopsEveryProgramWithAMessage) {
    TFreshAccount account;
    for (const char* program : {"ledrow", "gostrel", "fenwark"})
        for (const std::vector<std::string>& env :
             {std::vector<std::string>{"-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=:9371"},
              std::vector<std::string>{"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", "DISPLAY=:9371"}}) {
            SCOPED_TRACE(std::string(program) + " " + env.back() + " " + env[env.size() - 2]);
            std::vector<std::string> argv{"/usr/bin/env"};
            argv.insert(argv.end(), env.begin(), env.end());
            argv.insert(argv.end(), {"/usr/bin/timeout", "60", BinDir() + program});
            const TToolRun run = RunTool(argv, TToolOptions().WithStderr());
            EXPECT_EQ(run.Status, 1) << run.Output;
            EXPECT_NE(run.Output.find("the X display \":9371\" (DISPLAY) cannot be opened"), std::string::npos)
                << run.Output;
        }
    EXPECT_FALSE(fs::exists(account.Agency()));
}
