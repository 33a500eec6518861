// The product application object's start-up on a small agency tree made here: progress
// texts, version records, folders, launcher entries and the bound quote database (a
// recording stand-in library), in normal and company mode and in both programs; and the
// failures that stop it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "appshell/StickyWrap.h"
#include "appshell/Tsappinf.h"
#include "appshell/qdbBinding.h"
#include "appshell/tests/ShellFixture.h"
#include "platform/FixedFolders.h"
#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/Schema.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/tests/AppTestSupport.h"
#include "ratingmodel/kvyValuesObj.h"
#include "ratingmodel/tests/RatingFixture.h"

using namespace shelltest;
using TStrings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Two accounts in the same group G1, at locations L1 and L2. Account 100 matches LongACTID=100 in
// T5_USER.ver, so it is the installation's own account.
const char* kAccounts =
    "<?xml version=\"1.0\"?><Accounts>"
    "<Account><KVY><LongACTId>100</LongACTId><Company>North Office</Company><City>Salem</City>"
    "<GroupACTId>G1</GroupACTId><GroupLOCId>L1</GroupLOCId><GroupID>7</GroupID></KVY></Account>"
    "<Account><KVY><LongACTId>200</LongACTId><Company>South Office</Company><City>Quincy</City>"
    "<GroupACTId>G1</GroupACTId><GroupLOCId>L2</GroupLOCId><GroupID>7</GroupID></KVY></Account>"
    "</Accounts>";

// Member initializers run before SetUp, in declaration order. Dir must therefore come before Win
// and Log, and each TScopedEnv reads a string that is already built. App is still empty at that
// point, so the environment values spell out Dir.Path() + "App/" themselves.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording message service is set before any start-up, so each message box is
        // captured in Boxes rather than shown.
        SetMessageService(&Boxes);
        fs::create_directories(Win);
        App = Dir.Path() + "App/";
        Data = App + "Data/";
        Quotes = Data + "Quotes/";
        MassAuto = Dir.Path() + "MassAuto/";
        // Every file the start-up reads.
        // The MA Personal Auto rate book is installed but not yet in use: the older auto
        // program's entry puts it in use.
        WriteUnusedAutoBook(Data);
        WriteText(Data + "RatingDef.xml", "<RatingDef><Homeowners><RatingValues/></Homeowners></RatingDef>");
        WriteText(Data + "AcctFile.xml", kAccounts);
        WriteUsersTable(Data, {{1, "Ann", "Agent"}});
        fs::create_directories(Quotes);
        {
            auto db = TCBDatabase::Make();
            // Only the attachment table is created here; WriteAgencyFiles creates every table of
            // the catalog.
            CreateSchemaTable(*db, *FindSchemaTable("QTATTACH.DBF"), Quotes, true);
        }
        WriteText(App + "T5_USER.ver", "[General]\nLongACTID=100\n");
        // Names location L2. Company mode picks L2 directly, and in normal mode this name becomes
        // location 1.
        WriteText(App + "Brennick.Ini", "[Agency Info L2]\nName=South Side Insurance\n");
        WriteText(App + "UI.Def", "[Application]\nVersion=9.9.9\n");
        // The files are empty because the tests only need them to exist: the launcher entries they
        // expect point at these paths.
        WriteText(App + "AddOns/Acord/Carrow.Exe", "");
        WriteText(App + "Ostwick.exe", "");
        WriteText(MassAuto + "Tessarin.Exe", "");
        WriteText(Win + "Tessarin.Ini", "[Version Info]\nLocation=" + MassAuto + "\n");
        WriteText(Win + "KvyForms.ini", "[Version Info]\nLocation=" + Dir.Path() + "Forms/\n");
        // GONE matches no account location, so start-up falls back to the installation's own
        // account (L1).
        WriteText(Win + "Tessar.Ini", "[Preferences]\nInstallationLocationID=GONE\n");
        // The older auto program is listed under a description of its own.
        WriteText(Win + "TsAppLch.ini",
                  "[Apps]\n1=MA Auto\n[MA Auto]\nDescription=MA Auto\nExeName=" + MassAuto + "Tessarin.Exe\n");
        // The library is linked into the program folder, where the quote-database binding loads
        // it; it writes each call to the file that DREMMET_STANDIN_LOG names.
        fs::create_symlink(std::string(TESS_STANDIN_DIR) + "programs/libDremmet.so", App + "libDremmet.so");
    }
    void TearDown() override {
        // Global hooks are reset so one test's service or backup routine cannot reach the next.
        SetMessageService(nullptr);
        TTessarinApp::SetRollBackupRoutine(nullptr);
        // Every application object is gone by now, so the quote library must be unloaded; a test
        // that keeps it loaded fails here.
        EXPECT_FALSE(ProgramQdb::Loaded());
    }
    TAppInfoPtr<TTessarinApp> Start(TTsProgram Program = TTsProgram::Conversion) {
        // Progress is cleared so each run is compared against kSteps on its own.
        Progress.clear();
        return TTessarinApp::Create(Program, "", [this](const std::string& s) { Progress.push_back(s); });
    }
    // What the stand-in library recorded, loads left out.
    TStrings Dremmet() const {
        // A missing log file yields an empty list. rfind(prefix, 0) == 0 is a prefix test, so only
        // lines starting "load " or "unload " are dropped.
        TStrings lines;
        std::ifstream in(Log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("load ", 0) != 0 && line.rfind("unload ", 0) != 0) lines.push_back(line);
        return lines;
    }
    TStrings Launcher(const std::string& File) {
        // The walk follows Apps/1, Apps/2, ... and stops at the first missing number. Each entry
        // pairs the section name with that section's ExeName. For example, Apps/1=MA Auto with MA
        // Auto/ExeName=/x/T.exe gives "MA Auto=/x/T.exe". A section without an ExeName gives
        // "name=", because operator[] inserts an empty value.
        TStrings out;
        auto ini = IniByPython(File);
        for (int n = 1; ini.count("Apps/" + std::to_string(n)); ++n) {
            const std::string section = ini["Apps/" + std::to_string(n)];
            out.push_back(section + "=" + ini[section + "/ExeName"]);
        }
        return out;
    }
    std::string ExpectFailure(TTsProgram Program = TTsProgram::Conversion) {
        // On success the returned object is destroyed at once. The "" returned after ADD_FAILURE
        // never equals an expected message, so the comparison fails too.
        try {
            Start(Program);
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "start-up did not fail";
        return "";
    }

    TTestFolder Dir;
    std::string Win = Dir.Path() + "Windows/";
    std::string App, Data, Quotes, MassAuto;
    std::string Log = Dir.Path() + "dremmet.log";
    TStrings Progress;
    TRecordingMessageService Boxes;
    TScopedEnv WinDir{"TESS_WINDOWS_DIR", Win.c_str()};
    TScopedEnv ProgramDir{"TESS_PROGRAM_DIR", (Dir.Path() + "App/").c_str()};
    TScopedEnv Agency{"TESS_KVRATE_DIR", (Dir.Path() + "App/").c_str()};
    TScopedEnv DremmetLog{"DREMMET_STANDIN_LOG", Log.c_str()};
};

// The seven progress texts, in the order every successful start-up must report them.
const TStrings kSteps = {
    "Load User Preferences...",     "Define Path Information...",     "Define General Settings...",
    "Load Application Settings...", "Create Application Launcher...", "Check for Tessarin Add-Ons...",
    "Starting Tessarin..."};

}  // namespace

TEST_F(StartUp, NormalModeRunsEveryStepAndRecordsTheInstallation) {
    {
        // The inner scope destroys the application before the clean-up record is checked below.
        auto app = Start();
        EXPECT_EQ(Progress, kSteps);
        EXPECT_FALSE(app->HasCompanySettings());

        // Folders and version records.
        EXPECT_EQ(app->AppPath(), App);
        EXPECT_EQ(app->QuotePath(), Quotes);
        EXPECT_TRUE(fs::is_directory(Data + "QtFiles"));
        EXPECT_EQ(app->AppPaths().GetPath("AttachedFilesPath"), Data + "QtFiles/");
        EXPECT_EQ(app->AppPaths().GetPath("AddOnPath"), App + "AddOns/");
        auto product = IniByPython(Win + "Tessar.Ini");
        EXPECT_EQ(product["Version Info/Number"], app->VersionNumber());
        EXPECT_FALSE(app->VersionNumber().empty());
        EXPECT_EQ(product["Version Info/Location"], App);
        EXPECT_EQ(product["Version Info/ShortLocation"], App);
        auto vin = IniByPython(Win + "ostwick.ini");
        EXPECT_EQ(vin["Version Info/Location"], App);
        EXPECT_EQ(vin["Version Info/LongLocation"], App);
        EXPECT_EQ(app->LogFile(), App + "AppLog.txt");
        EXPECT_EQ(app->HelpFile(), App + "Larkmoor.Hlp");

        // Settings, contacts and the agency location: the stored location id names no
        // location, so the installation's own account (L1) is taken and the first location
        // falls to its account's company.
        EXPECT_EQ(app->UserPreferences()->InstallationLocationID, "L1");
        EXPECT_EQ(app->AgencyProfile()->Current().Name, "North Office");
        EXPECT_EQ(app->AgencyProfile()->GetLocation(1)->Name, "South Side Insurance");
        ASSERT_NE(app->Users(), nullptr);
        EXPECT_EQ(app->Users()->GetNameByKey(1), "Ann Agent");
        ASSERT_NE(app->ValuesManager(), nullptr);
        EXPECT_EQ(app->ValuesManager()->GetValuesType(rtDwellingFire)->NodePath(),
                  "RatingDef/DwellingFire/RatingValues/");
        EXPECT_EQ(app->ValuesManager()->GetValuesType(rtHomeowners)->NodePath(), "RatingDef/Homeowners/RatingValues/");
        ASSERT_NE(app->StickyNotes(), nullptr);
        EXPECT_EQ(app->StickyNotes()->PreferencesKey(), "Tessar.Ini");

        // Launcher: the older auto entry got its description, the two add-ons were added.
        ASSERT_NE(app->MassAutoApp(), nullptr);
        EXPECT_EQ(app->MassAutoApp()->Description, TTessarinApp::MassAutoDescription);
        EXPECT_EQ(
            Launcher(Win + "TsAppLch.ini"),
            (TStrings{"Tessarin - Massachusetts Auto=" + MassAuto + "Tessarin.Exe",
                      "ACORD Form Viewer=" + App + "AddOns/Acord/Carrow.Exe", "Search by VIN=" + App + "Ostwick.exe"}));
        // ... and Personal Auto is in use in MA and available.
        auto books = IniByPython(Data + "Books.st");
        EXPECT_EQ(books["MA/PersonalAutoInUse"], "1");
        EXPECT_EQ(books["Books/2"], "2");

        // Exactly one bind is recorded, with the data folder, the quote folder and 1. Two access
        // objects share it, as UserCount shows.
        EXPECT_EQ(Dremmet(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "|1"}));
        EXPECT_EQ(ProgramQdb::UserCount(), 2);
    }
    // Destroying the application appends the clean-up call, with 0.
    EXPECT_EQ(Dremmet(), (TStrings{"InitQDB|" + Data + "|" + Quotes + "|1", "CleanupQDB|" + Quotes + "|0"}));
    EXPECT_TRUE(Boxes.entries.empty());

    // A second run finds every entry in place and adds nothing.
    const std::string before = ReadText(Win + "TsAppLch.ini");
    // The returned object is a temporary, destroyed at the end of this statement, so the launcher
    // file is compared after that second run has finished.
    Start();
    EXPECT_EQ(ReadText(Win + "TsAppLch.ini"), before);
}

TEST_F(StartUp, TheOlderAutoEntryKeepsItsNameWhenAnotherEntryHasTheProductsDescription) {
    // An existing entry already carries the product's description, so the older auto entry cannot
    // be renamed to it.
    WriteText(
        Win + "TsAppLch.ini",
        "[Apps]\n1=MA Auto\n2=Tessarin - Massachusetts Auto\n[MA Auto]\nDescription=MA Auto\nExeName=" + MassAuto +
            "Tessarin.Exe\n[Tessarin - Massachusetts Auto]\n"
            "Description=Tessarin - Massachusetts Auto\nExeName=/opt/other/Tool.exe\n");
    // The second pass shows a repeated start-up still neither renames that entry nor duplicates
    // any entry.
    for (int run = 0; run < 2; ++run) {
        auto app = Start();
        ASSERT_NE(app->MassAutoApp(), nullptr);
        EXPECT_EQ(app->MassAutoApp()->Description, "MA Auto");
        EXPECT_EQ(
            Launcher(Win + "TsAppLch.ini"),
            (TStrings{"MA Auto=" + MassAuto + "Tessarin.Exe", "Tessarin - Massachusetts Auto=/opt/other/Tool.exe",
                      "ACORD Form Viewer=" + App + "AddOns/Acord/Carrow.Exe", "Search by VIN=" + App + "Ostwick.exe"}));
        EXPECT_EQ(IniByPython(Data + "Books.st")["MA/PersonalAutoInUse"], "1");
    }
}

TEST_F(StartUp, CompanyModeUsesTheCompanyFilesAndOffersOnlyTheVinSearch) {
    struct TCase {
        const char* name;
        std::string launchIni;  // as Company.Def names it
        std::string launcherFile;
    } cases[] = {
        {"company launcher", "CoLaunch.ini", Win + "CoLaunch.ini"},
        // An empty name falls back to the default launcher file.
        {"no launcher named", "", Win + "TsAppLch.ini"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without launcher or product files, so the checks below see only what
        // this run wrote.
        fs::remove(Win + "TsAppLch.ini");
        fs::remove(Win + "CoLaunch.ini");
        fs::remove(Win + "Tessar.Ini");
        const std::string userIni = Dir.Path() + "Company/CoUser.ini";
        // L2 selects the location named in Brennick.Ini, and AutoCalc=0 shows these preferences
        // are read instead of the product's.
        WriteText(userIni, "[Preferences]\nInstallationLocationID=L2\nAutoCalc=0\n");
        WriteText(App + "Company.Def",
                  "[Application]\nCompanyID=5\nUserIni=" + userIni + "\nAppLaunchIni=" + c.launchIni + "\n");
        auto app = Start();
        EXPECT_EQ(Progress, kSteps);
        ASSERT_TRUE(app->HasCompanySettings());
        EXPECT_EQ(app->CompanySettings()->CompanyID, 5);
        EXPECT_FALSE(app->UserPreferences()->AutoCalc);
        EXPECT_EQ(app->AgencyProfile()->Current().Name, "South Side Insurance");
        // With an empty AppLaunchIni the launcher falls back to TsAppLch.ini, which the second
        // case expects in the Windows folder.
        EXPECT_EQ(app->AppLauncher()->FileName(), c.launchIni.empty() ? "TsAppLch.ini" : c.launchIni);
        EXPECT_EQ(Launcher(c.launcherFile), (TStrings{"Search by VIN=" + App + "Ostwick.exe"}));
        EXPECT_EQ(app->MassAutoApp(), nullptr);
        auto user = IniByPython(userIni);
        EXPECT_EQ(user["Version Info/Number"], app->VersionNumber());
        EXPECT_EQ(user["Version Info/Location"], App);
        EXPECT_FALSE(fs::exists(Win + "Tessar.Ini"));  // the product record is not written
    }
}

TEST_F(StartUp, MaintenanceRunsTheRollingBackupOnEveryConstruction) {
    TStrings calls;
    // The routine records the quote path, the data path and the number of open access objects at
    // the moment it is called.
    TTessarinApp::SetRollBackupRoutine([&](const std::string& q, const std::string& d) {
        calls.push_back(q + "|" + d + "|" + std::to_string(ProgramQdb::UserCount()));
    });
    for (int task = 0; task < 2; ++task) {
        auto app = Start(TTsProgram::Maintenance);
        EXPECT_EQ(Progress, kSteps);
        EXPECT_TRUE(fs::is_directory(Data + "QtFiles"));
        EXPECT_EQ(app->AttachedFilesPath(), Data + "QtFiles/");
        // In maintenance the attachments folder is still made and reported by AttachedFilesPath,
        // but neither it nor AddOnPath is stored in the path table.
        EXPECT_EQ(app->AppPaths().GetPath("AttachedFilesPath"), "");
        EXPECT_EQ(app->AppPaths().GetPath("AddOnPath"), "");
        // The maintenance program sets the key again after construction: the product's
        // preferences are made anew and the folders defined again.
        WriteText(Win + "Tessar.Ini", "[Preferences]\nAutoCalc=0\n");
        app->SetUserPreferencesKey("Tessar.Ini");
        ASSERT_NE(app->UserPreferences(), nullptr);
        EXPECT_FALSE(app->UserPreferences()->AutoCalc);
        EXPECT_EQ(IniByPython(Win + "Tessar.Ini")["Version Info/Location"], App);
    }
    // Called after both access objects were open, quote folder first.
    EXPECT_EQ(calls, (TStrings{Quotes + "|" + Data + "|2", Quotes + "|" + Data + "|2"}));
    // No vehicle search entry in the maintenance program.
    EXPECT_EQ(Launcher(Win + "TsAppLch.ini"), (TStrings{"Tessarin - Massachusetts Auto=" + MassAuto + "Tessarin.Exe",
                                                        "ACORD Form Viewer=" + App + "AddOns/Acord/Carrow.Exe"}));
    // Each loop pass destroys its application, so two tasks give one InitQDB and one CleanupQDB
    // each.
    EXPECT_EQ(Dremmet().size(), 4u);  // one bind and one clean-up per task

    // The conversion program never runs it.
    Start(TTsProgram::Conversion);
    // The conversion run leaves the count at two.
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(StartUp, AnOlderAutoProgramWithoutALocationIsNotInstalled) {
    // The older auto program's record has a version number but no Location.
    WriteText(Win + "Tessarin.Ini", "[Version Info]\nNumber=4.1\n");
    // An empty launcher file means no older auto entry exists to find.
    WriteText(Win + "TsAppLch.ini", "");
    auto app = Start();
    EXPECT_EQ(app->MassAutoProgram(), "");
    EXPECT_EQ(app->MassAutoApp(), nullptr);
    EXPECT_EQ(Launcher(Win + "TsAppLch.ini"), (TStrings{"ACORD Form Viewer=" + App + "AddOns/Acord/Carrow.Exe",
                                                        "Search by VIN=" + App + "Ostwick.exe"}));
    // Without the older program, Personal Auto is not put in use, and the key stays absent.
    EXPECT_EQ(IniByPython(Data + "Books.st").count("MA/PersonalAutoInUse"), 0u);
}

TEST_F(StartUp, RateDefIsTheSecondChoiceForTheValueLists) {
    // With RatingDef.xml gone, RateDef.xml is the file taken.
    fs::rename(Data + "RatingDef.xml", Data + "RateDef.xml");
    auto app = Start();
    EXPECT_EQ(app->RatingDefFile(), Data + "RateDef.xml");
}

// The cases run in order on one tree, and each restores what it broke before the next, so each
// failure is the first check to fail.
TEST_F(StartUp, FailuresStopTheStartUpAfterWhatWasAlreadyWritten) {
    {
        SCOPED_TRACE("no quote folder definition");
        fs::remove(Data + "qtfolder.def");
        EXPECT_EQ(ExpectFailure(),
                  "Data path " + Data + " is invalid! It holds no quote folder definition (" + Data + "qtfolder.def).");
        // The version record was written before the check.
        EXPECT_EQ(IniByPython(Win + "Tessar.Ini")["Version Info/Location"], App);
        WriteText(Data + "qtfolder.def", "[Main Location]\nDistinctLobPaths=0\n");
    }
    {
        SCOPED_TRACE("no rating definition");
        fs::remove(Data + "RatingDef.xml");
        EXPECT_EQ(ExpectFailure(), "Rating Values definition file invalid: neither " + Data + "RatingDef.xml nor " +
                                       Data + "RateDef.xml exists.");
        // Three entries show the launcher was written before the rating definition was checked.
        EXPECT_EQ(Launcher(Win + "TsAppLch.ini").size(), 3u);  // the launcher was updated first
        // A bare root element is enough for the later cases to get past this check.
        WriteText(Data + "RatingDef.xml", "<RatingDef/>");
    }
    {
        SCOPED_TRACE("attachments folder cannot be made");
        fs::remove_all(Data + "QtFiles");
        // A plain file at the folder's path makes creating the folder fail.
        WriteText(Data + "QtFiles", "a file in the way");
        EXPECT_EQ(ExpectFailure(), "Folder, " + Data +
                                       "QtFiles/, does not exist and could not be created. A file named " + Data +
                                       "QtFiles stands where a folder is needed.");
        fs::remove(Data + "QtFiles");
    }
    {
        SCOPED_TRACE("company without a user preferences file");
        // Company mode with no UserIni leaves no preferences key to use.
        WriteText(App + "Company.Def", "[Application]\nCompanyID=5\n");
        EXPECT_EQ(ExpectFailure(), "App User Preferences Key not valid");
        fs::remove(App + "Company.Def");
    }
    // Every failed start-up must release both access objects it had opened.
    EXPECT_EQ(ProgramQdb::UserCount(), 0);  // a failed start-up leaves no user behind
}
