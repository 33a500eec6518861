// Folders, preferences, the application log and the cursor stack of the application objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/GenRoutines.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/MessageService.h"
#include "platform/tests/TestFolder.h"
#include "appinfo/AppInfo.h"
#include "appinfo/Kvyapp.h"
#include "tests/TempFolder.h"

namespace {

// An application object that makes its own preferences on the key, as the product's
// application object does; the plain base leaves that to its derived classes.
class TPrefsApp : public TKVYApp {
public:
    using TKVYApp::TKVYApp;
    // Does nothing on an empty key and keeps any preferences already held. Otherwise it loads a
    // new object and only then replaces FUserPreferences, so a load that throws leaves the old
    // preferences in place.
    void LoadUserPreferences() override {
        if (FUserPreferencesKey.empty()) return;
        auto prefs = std::make_unique<TDataPathUserPreferences>(FUserPreferencesKey);
        prefs->LoadUserPreferences();
        FUserPreferences = std::move(prefs);
    }
};

// The same, with its key set before start-up (as the product's application object does).
class TKeyedApp : public TPrefsApp {
public:
    // The key is set in the constructor, so Create<TKeyedApp> starts up with preferences and no
    // SetUserPreferencesKey call is needed; LogPlacement relies on this to find Log.ini while the
    // object is built.
    explicit TKeyedApp(const std::string& Key) { FUserPreferencesKey = Key; }
};

class AppFolders : public ::testing::Test {
protected:
    // App is "<test folder>App/", and its Data subfolder exists, so the default data folder that
    // every case expects as "App/Data/" is real.
    void SetUp() override {
        App = Dir.Path() + "App/";
        std::filesystem::create_directories(App + "Data");
    }
    // A preferences file in the Windows folder.
    void WritePrefs(const std::string& Name, const std::string& Text) { std::ofstream(WindowsFolder() + Name) << Text; }

    TTestFolder Dir;
    std::string App;
    // Scopes TESS_PROGRAM_DIR to the fixture; the tests set their own value inside this scope.
    TScopedEnv ProgramDir{"TESS_PROGRAM_DIR", nullptr};
};

std::string Slurp(const std::string& File) { return ReadTestFile(File); }

}  // namespace

TEST_F(AppFolders, FolderRules) {
    struct TCase {
        const char* name;
        const char* prefs;    // Tessar.Ini; nullptr: no preferences key set
        bool qtfolderInData;  // App/Data/qtfolder.def exists
        const char* data;     // expected, relative to the test folder
        const char* quotes;
        bool altQuote;
    };
    // Trace of "alternate data folder with its definition": UseAltDataPath=1 points the data
    // folder at Agency2/, and qtfolder.def there makes the quote folder Agency2/Quotes/. Agency/
    // has no definition, so its quotes stay in Agency/, and its trailing backslash comes back as
    // "/".
    const TCase cases[] = {
        {"defaults", nullptr, false, "App/Data/", "App/Data/", false},
        {"defaults with quote folder definition", nullptr, true, "App/Data/", "App/Data/Quotes/", false},
        {"preferences without alternates", "[DataPath]\nUseAltDataPath=0\nAlternateDataPath=Alt/\n", true, "App/Data/",
         "App/Data/Quotes/", false},
        {"alternate data folder", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=@Agency\\\n", false, "Agency/",
         "Agency/", false},
        {"alternate data folder with its definition", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=@Agency2/\n",
         false, "Agency2/", "Agency2/Quotes/", false},
        {"alternate quote folder", "[DataPath]\nUseAltQuotePath=1\nAlternateQuotePath=@Saved/\n", true, "App/Data/",
         "Saved/", true},
    };
    // Only Agency2 gets a quote-folder definition; Agency is left without one, which gives the two
    // alternate-data cases their different quote folders.
    std::filesystem::create_directories(Dir.Path() + "Agency2");
    std::ofstream(Dir.Path() + "Agency2/qtfolder.def") << "[Folders]\n";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders point at App, so the application folder each case sees is the fixture's
        // App/.
        TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
        TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
        const std::string def = App + "Data/qtfolder.def";
        // The definition is removed before every case, so a file from the case before does not
        // change this case's quote folder.
        std::filesystem::remove(def);
        if (c.qtfolderInData) std::ofstream(def) << "[Folders]\n";
        // The object is made before the key is set; the checks below prove that setting the key
        // redoes the folders.
        auto app = TKVYApp::Create();
        if (c.prefs) {
            std::string text = c.prefs;
            // Each '@' becomes the test folder, so the alternate folders land under this test's
            // own folder.
            for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, Dir.Path());
            WritePrefs("Tessar.Ini", text);
            app->SetUserPreferencesKey("Tessar.Ini");
        }
        EXPECT_EQ(app->AppPath(), App);
        EXPECT_EQ(app->DataPath(), Dir.Path() + c.data);
        EXPECT_EQ(app->UserDataPath(), Dir.Path() + c.data + "User/");
        EXPECT_EQ(app->QuotePath(), Dir.Path() + c.quotes);
        EXPECT_EQ(app->AltQuotePath(), c.altQuote);
        EXPECT_EQ(app->UserWinPath(), WindowsFolder());
        // The named-path table must agree with the accessors for each of the four names.
        EXPECT_EQ(app->AppPaths().GetPath("DataPath"), app->DataPath());
        EXPECT_EQ(app->AppPaths().GetPath("QuotePath"), app->QuotePath());
        EXPECT_EQ(app->AppPaths().GetPath("AppPath"), App);
        EXPECT_EQ(app->AppPaths().GetPath("UserWinPath"), WindowsFolder());
    }
}

TEST_F(AppFolders, PreferencesKeyChangeRedoesTheFolders) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    WritePrefs("One.ini", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" + Dir.Path() + "One/\n");
    WritePrefs("Two.ini", "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" + Dir.Path() + "Two/\n");

    // A derived application makes preferences for every new key.
    auto app = TAppInfo::Create<TPrefsApp>();
    // Each new key makes the derived class load that file, and the folders are worked out again:
    // DataPath goes from One/ to Two/. QuotePath follows it, because Two/ has no quote-folder
    // definition.
    app->SetUserPreferencesKey("One.ini");
    EXPECT_EQ(app->DataPath(), Dir.Path() + "One/");
    app->SetUserPreferencesKey("Two.ini");
    EXPECT_EQ(app->UserPreferencesKey(), "Two.ini");
    EXPECT_EQ(app->DataPath(), Dir.Path() + "Two/");
    EXPECT_EQ(app->QuotePath(), Dir.Path() + "Two/");

    // The base makes the first preferences itself and leaves later ones to the derived
    // class, which here makes none: the folders fall back to the defaults.
    auto base = TKVYApp::Create();
    base->SetUserPreferencesKey("One.ini");
    EXPECT_EQ(base->DataPath(), Dir.Path() + "One/");
    ASSERT_NE(base->UserPreferences(), nullptr);
    // On a later key the plain base drops its preferences and makes none, so DataPath falls back
    // to App/Data/.
    base->SetUserPreferencesKey("Two.ini");
    EXPECT_EQ(base->UserPreferences(), nullptr);
    EXPECT_EQ(base->DataPath(), App + "Data/");
}

TEST_F(AppFolders, PreferencesKeysAndDefaults) {
    WritePrefs("Full.ini",
               "[Version Info]\nLocation=C:\\Tessar\\\nUsingAdminApp=1\nToggleMDCredentials=1\n"
               "[DataPath]\nUseAltDataPath=1\nUseAltQuotePath=1\nAlternateDataPath=D:\\Agency\\\n"
               "AlternateQuotePath=D:\\Agency\\Q\\\nAlternateLogFilePath=  E:\\Logs  \n"
               "[Preferences]\nUseAppLogFile=1\nLogListLength=25\nLogFlushInterval=7\n");
    TDataPathUserPreferences full("Full.ini");
    full.LoadUserPreferences();
    // Location is kept exactly as written, backslashes and all; these values are not turned into
    // folder paths.
    EXPECT_EQ(full.ApplicationPath(), "C:\\Tessar\\");
    EXPECT_TRUE(full.UsingAdminApp());
    EXPECT_TRUE(full.ToggleMDCredentials());
    EXPECT_TRUE(full.UseAltDataPath());
    EXPECT_TRUE(full.UseAltQuotePath());
    EXPECT_EQ(full.AlternateDataPath(), "D:\\Agency\\");
    EXPECT_EQ(full.AlternateQuotePath(), "D:\\Agency\\Q\\");
    EXPECT_TRUE(full.UseAppLogFile());
    EXPECT_EQ(full.LogListLength(), 25);
    EXPECT_EQ(full.LogFlushInterval(), 7);

    // A file that does not exist gives the defaults: no alternates, no log file, a list length of
    // 1000 and a flush interval of 0.
    TDataPathUserPreferences none("Missing.ini");
    none.LoadUserPreferences();
    EXPECT_EQ(none.ApplicationPath(), "");
    EXPECT_FALSE(none.UseAltDataPath());
    EXPECT_FALSE(none.UseAppLogFile());
    EXPECT_EQ(none.LogListLength(), 1000);
    EXPECT_EQ(none.LogFlushInterval(), 0);

    // Saving writes the three "Preferences" keys and nothing else.
    none.SetLogListLength(12);
    none.SetUseAppLogFile(true);
    // Set but never saved: the check for "DataPath" proves SaveUserPreferences writes only the
    // Preferences section.
    none.SetAlternateDataPath("X:\\");
    none.SaveUserPreferences();
    const std::string saved = Slurp(WindowsFolder() + "Missing.ini");
    EXPECT_NE(saved.find("LogListLength=12"), std::string::npos) << saved;
    EXPECT_NE(saved.find("UseAppLogFile=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("LogFlushInterval=0"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("DataPath"), std::string::npos) << saved;
    none.SetToggleMDCredentials(true);
    // ToggleMDCredentials has its own save. Reading the file again shows both saves kept their
    // keys.
    none.SaveToggleMDCredentials();
    TDataPathUserPreferences back("Missing.ini");
    back.LoadUserPreferences();
    EXPECT_TRUE(back.ToggleMDCredentials());
    EXPECT_EQ(back.LogListLength(), 12);
}

TEST_F(AppFolders, LibraryModeTakesTheApplicationFolderFromThePreferences) {
    auto app = TKVYApp::Create();
    WritePrefs("NoLocation.ini", "[Version Info]\n");
    try {
        // In library mode a preferences file with no Location is refused, with the message given
        // below.
        app->SetAsAppDll("NoLocation.ini");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Application Path undefined for app DLL");
    }
    auto app2 = TKVYApp::Create();
    WritePrefs("Gone.ini", "[Version Info]\nLocation=" + Dir.Path() + "Gone/\n");
    try {
        // A Location that names no folder is refused, and the message quotes the path.
        app2->SetAsAppDll("Gone.ini");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Application Path (" + Dir.Path() + "Gone/) does not exist");
    }
    auto app3 = TKVYApp::Create();
    WritePrefs("Here.ini", "[Version Info]\nLocation=" + App + "\n");
    // With a folder that exists, AppPath becomes Location and DataPath becomes Location + "Data/".
    app3->SetAsAppDll("Here.ini");
    EXPECT_TRUE(app3->IsAppDll());
    EXPECT_EQ(app3->AppPath(), App);
    EXPECT_EQ(app3->DataPath(), App + "Data/");
}

TEST_F(AppFolders, LogPlacement) {
    const std::string program = ExtractFileName(ProgramFile());
    const std::string logName = program + ".log";
    std::filesystem::create_directories(Dir.Path() + "AltLogs");
    struct TCase {
        const char* name;
        bool kvrate;         // the KVRate folder exists
        const char* altLog;  // AlternateLogFilePath ("@" is the test folder)
        std::string folder;  // expected folder of the log
    };
    // The real KVRate folder; the cases switch TESS_KVRATE_DIR between it and NoKVRate, a folder
    // that is never made.
    const std::string kvrate = KVRateFolder();
    const TCase cases[] = {
        {"with the KVRate folder", true, "", kvrate + "Logs/"},
        // Without it the log goes to the application folder, which is the KVRate folder.
        {"without it", false, "", Dir.Path() + "NoKVRate/"},
        {"alternate folder that exists", true, "  @AltLogs  ", Dir.Path() + "AltLogs/"},
        {"alternate folder that does not exist", false, "@NoSuch", Dir.Path() + "NoKVRate/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TScopedEnv programDir("TESS_PROGRAM_DIR", App.c_str());
        const std::string noKVRate = Dir.Path() + "NoKVRate/";
        TScopedEnv kvrateDir("TESS_KVRATE_DIR", c.kvrate ? kvrate.c_str() : noKVRate.c_str());
        std::string alt = c.altLog;
        // Only the first '@' is replaced. The case with spaces around it checks that the stored
        // path is trimmed.
        if (alt.find('@') != std::string::npos) alt.replace(alt.find('@'), 1, Dir.Path());
        WritePrefs("Log.ini", "[DataPath]\nAlternateLogFilePath=" + alt + "\n");
        // The log file is placed while the object is built, from the preferences a derived
        // class has made by then.
        auto app = TAppInfo::Create<TKeyedApp>("Log.ini");
        // Trace of "alternate folder that does not exist": NoSuch is missing, so the log falls
        // back to NoKVRate/ and is named after the program file plus ".log".
        EXPECT_EQ(app->LogFile(), c.folder + logName);
        ASSERT_NE(app->UserPreferences(), nullptr);
        EXPECT_EQ(app->UserPreferences()->AlternateLogFilePath(), Trim(alt));
        if (c.kvrate) {
            // With the KVRate folder there, its Logs subfolder is made if it is missing.
            EXPECT_TRUE(std::filesystem::is_directory(kvrate + "Logs"));
        }
    }
    // A logs folder that exists in other letter case is the one used, not made again.
    const std::string other = Dir.Path() + "KV2/";
    std::filesystem::create_directories(other + "logs");
    TScopedEnv programDir("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv kvrateDir("TESS_KVRATE_DIR", other.c_str());
    auto app = TKVYApp::Create();
    // An existing "logs" folder is matched without regard to case and used, and no second "Logs"
    // folder is made.
    EXPECT_EQ(app->LogFile(), other + "logs/" + logName);
    EXPECT_FALSE(std::filesystem::exists(other + "Logs"));
}

TEST_F(AppFolders, LogListKeepsTheLastEntriesAndTheLoggerGetsAll) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    WritePrefs("Short.ini", "[Preferences]\nLogListLength=2\n");
    auto app = TKVYApp::Create();
    // LogListLength=2 comes from these preferences.
    app->SetUserPreferencesKey("Short.ini");
    app->SetLogFile(Dir.Path() + "app.log");
    app->InitiateAppLog();
    app->SetAppLogPrefix("> ");
    for (const char* e : {"e1", "e2", "e3", "e4", "e5"}) app->AddAppLogEntry(e);
    ASSERT_NE(app->LogList(), nullptr);
    // Only the last entries stay in the list, and the header lines are dropped along with e1 and
    // e2; the file checks below show the logger still got every line.
    EXPECT_EQ(std::vector<std::string>(app->LogList()->begin(), app->LogList()->end()),
              (std::vector<std::string>{"> e3", "> e4", "> e5"}));
    // While the list is suspended, entries still reach the log file but leave the list as it was.
    app->SetSuspendLogList(true);
    app->AddAppLogEntry("hidden from the list");
    EXPECT_EQ(app->LogList()->back(), "> e5");
    // The saved file starts with header lines that name the application, data and log folders.
    app->SaveLog();
    const std::string log = Slurp(Dir.Path() + "app.log");
    for (const std::string& s :
         {"Application Path: " + App, "Data Path: " + App + "Data/", "Log File Name: " + Dir.Path() + "app.log",
          std::string("> e1"), std::string("> hidden from the list")})
        EXPECT_NE(log.find(s), std::string::npos) << s << "\n" << log;

    // A halted log saves nothing more.
    app->HaltAppLog();
    app->AddAppLogEntry("after halt");
    app->SaveLog();
    EXPECT_EQ(Slurp(Dir.Path() + "app.log").find("after halt"), std::string::npos);
}

// The log may lie in the shared agency folder, where a colleague could make it a program: it is
// handed to the document opener, never started.
TEST_F(AppFolders, ShowLogOpensTheLogAndNeverStartsIt) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    TTestFolder tmp;
    const std::string ran = tmp.Path() + "ran.txt", opened = tmp.Path() + "opened.txt";
    // The opener is a recorder script that writes the path it is given into opened.txt.
    TScopedEnv opener("TESS_OPEN_COMMAND", WriteRecorderScript(tmp, "opener.sh", opened).c_str());
    auto app = TKVYApp::Create();
    app->SetLogFile(tmp.Path() + "app.log");
    app->InitiateAppLog();
    app->SaveLog();
    // The log is overwritten with a script that would create ran.txt if it were ever run.
    WriteRecorderScript(tmp, "app.log", ran);  // now a program
    app->ShowLog();
    ASSERT_TRUE(WaitForFile(opened));
    // The opener got the log's path, and ran.txt is missing, so the log itself was never started.
    EXPECT_EQ(tmp.Read("opened.txt"), tmp.Path() + "app.log\n");
    EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST_F(AppFolders, LogListWithoutPreferencesIsNotCutAndFlushIntervalIsWarnedAbout) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    auto app = TKVYApp::Create();
    app->SetLogFile(Dir.Path() + "long.log");
    app->InitiateAppLog();
    for (int i = 0; i < 1200; ++i) app->AddAppLogEntry("x");
    // With no preferences object the list is never cut: 1200 entries plus 4 lines written before
    // them make 1204.
    EXPECT_EQ(app->LogList()->size(), 1204u);

    WritePrefs("Flush.ini", "[Preferences]\nLogFlushInterval=3\n");
    auto flushing = TKVYApp::Create();
    flushing->SetUserPreferencesKey("Flush.ini");
    flushing->SetLogFile(Dir.Path() + "flush.log");
    flushing->InitiateAppLog();
    // A flush interval other than 0 puts a speed warning on the list's fourth line and passes the
    // interval on to the logger.
    EXPECT_EQ(flushing->LogList()->at(3), "WARNING: Log Flush Interval is set to 3.  Affects speed.");
    EXPECT_EQ(flushing->LoggerObj()->FlushInterval(), 3);
}

TEST(AppCursor, StackShowsTheTopAndNeverEmpties) {
    // The recording service replaces the message service, so cursor changes and message boxes can
    // be counted.
    TRecordingMessageService service;
    SetMessageService(&service);
    {
        auto app = TKVYApp::Create();
        // The stack starts with one base cursor. Each push of the hourglass shows it, and the busy
        // cursor stays until the last hourglass is popped.
        EXPECT_EQ(app->CursorList().Count(), 1);
        app->ChangeCursor(TScreenCursor::crHourGlass);
        EXPECT_TRUE(service.IsBusyCursor());
        app->ChangeCursor(TScreenCursor::crHourGlass);
        app->RemoveCurrentCursor();
        EXPECT_TRUE(service.IsBusyCursor());
        app->RemoveCurrentCursor();
        EXPECT_FALSE(service.IsBusyCursor());
        // One pop too many changes nothing and shows nothing.
        const size_t changes = service.cursorChanges.size();
        app->RemoveCurrentCursor();
        app->RemoveCurrentCursor();
        EXPECT_EQ(app->CursorList().Count(), 1);
        EXPECT_EQ(service.cursorChanges.size(), changes);
        EXPECT_TRUE(service.entries.empty());
    }
    // The service lives on this stack frame, so it is unhooked before it goes out of scope.
    SetMessageService(nullptr);
}

TEST(FormPlacement, BareNamesGoToTheUsersFolder) {
    TTestFolder dir;
    // A bare file name is placed in a subfolder of the user's application-data folder, and that
    // subfolder is created. A name that already has a folder is returned unchanged.
    EXPECT_EQ(FormPlacementIniFile("Tessar.Ini"), AppDataFolder() + "Kelvary Software/Tessar.Ini");
    EXPECT_TRUE(std::filesystem::is_directory(AppDataFolder() + "Kelvary Software"));
    EXPECT_EQ(FormPlacementIniFile(dir.Path() + "Own.ini"), dir.Path() + "Own.ini");
}

// Trace of the start-up order: LoadUserPreferences, then AfterDefinePaths with DataPath already
// set, then LoadAppSettings. Destroying the object calls FreeAppObjects exactly once.
TEST(AppLifecycle, DerivedHooksRunDuringStartUpAndFreeAppObjectsOnceAtTheEnd) {
    struct TTracingApp : TKVYApp {
        explicit TTracingApp(std::vector<std::string>* Trace) : FTrace(Trace) {}
        void LoadUserPreferences() override { FTrace->push_back("LoadUserPreferences"); }
        void AfterDefinePaths() override { FTrace->push_back("AfterDefinePaths " + DataPath()); }
        void LoadAppSettings() override { FTrace->push_back("LoadAppSettings"); }
        void FreeAppObjects() override {
            FTrace->push_back("FreeAppObjects");
            // Calls on to the base, so its own cleanup still runs after the trace entry is made.
            TKVYApp::FreeAppObjects();
        }
        std::vector<std::string>* FTrace;
    };
    std::vector<std::string> trace;
    TAppInfoPtr<TAppInfo> app = TAppInfo::Create<TTracingApp>(&trace);
    const std::string data = app->DataPath();
    EXPECT_EQ(trace, (std::vector<std::string>{"LoadUserPreferences", "AfterDefinePaths " + data, "LoadAppSettings"}));
    app.reset();
    EXPECT_EQ(trace.back(), "FreeAppObjects");
    // The base tear-down does not call FreeAppObjects a second time.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "FreeAppObjects"), 1);
}
