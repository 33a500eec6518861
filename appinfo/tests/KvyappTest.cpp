// The application base: start-up steps, versions, UI.Def and the agency contacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/GenRoutines.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/VersionInfo.h"
#include "platform/tests/TestFolder.h"
#include "quotedb/tests/QuoteFixture.h"
#include "appinfo/Kvyapp.h"
#include "appinfo/tests/AppTestSupport.h"

namespace {

// Each test gets a fresh temporary folder from TTestFolder. ProgramDir holds TESS_PROGRAM_DIR with
// a null value for the fixture's lifetime, and tests that need a program folder set it again in
// their own scope.
class KvyApp : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends with "/" because the tests append file names directly, as in App + "UI.Def".
        App = Dir.Path() + "App/";
        // Creates App and its Data subfolder in one call.
        std::filesystem::create_directories(App + "Data");
    }
    // Points the data folder at Folder through the preferences.
    void UseDataFolder(TKVYApp& app, const std::string& Folder) {
        // The temporary stream is closed at the end of this statement, so the INI file is complete
        // before the app is pointed at it. The section turns the alternate data path on and names
        // Folder as that path.
        std::ofstream(WindowsFolder() + "Tessar.Ini")
            << "[DataPath]\nUseAltDataPath=1\nAlternateDataPath=" << Folder << "\n";
        app.SetUserPreferencesKey("Tessar.Ini");
    }

    TTestFolder Dir;
    std::string App;
    TScopedEnv ProgramDir{"TESS_PROGRAM_DIR", nullptr};
};

}  // namespace

TEST(KvyAppVersion, VersionStrings) {
    struct TCase {
        const char* text;
        const char* version;
        const char* build;
        const char* full;
    };
    const TCase cases[] = {
        {"2", "2", "1", "2.1"},
        {"2.1", "2.1", "1", "2.1.1"},
        {"2.1.3", "2.1", "3", "2.1.3"},
        {"2.1.03", "2.1", "3", "2.1.3"},
        {"5.2.015", "5.2", "15", "5.2.15"},
        {"1.1.0.15", "1.1", ".15", "1.1..15"},
        {"2.1.0", "2.1", "", "2.1"},
        {"", "", "1", ".1"},  // a program without a version block
    };
    auto app = TKVYApp::Create();
    for (const TCase& c : cases) {
        // Tags any failure in the loop with the input text.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app->ParseVersionNumber(c.text), c.version);
        EXPECT_EQ(app->ParseBuildNumber(c.text), c.build);
    }
    // The running program's own version block decides, whatever the caller passed.
    auto passed = TKVYApp::Create("9.9.9");
    const std::string own = ReadVersionString(ProgramFile(), "FileVersion");
    // An empty FileVersion would make the comparisons below meaningless, so the test stops here.
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(passed->VersionText(), own);
    EXPECT_EQ(passed->VersionNumber(), passed->ParseVersionNumber(own));
    EXPECT_EQ(passed->BuildNumber(), passed->ParseBuildNumber(own));
    for (const TCase& c : cases) {
        // FullVersionNumber joins what the two parsers give.
        struct TFixed : TKVYApp {
            // The local subclass sets the two stored fields directly, so FullVersionNumber is
            // tested on the table's values alone.
            TFixed(const std::string& v, const std::string& b) {
                FVersionNumber = v;
                FBuildNumber = b;
            }
        } fixed(c.version, c.build);
        // The two parts are joined with a dot unless the build is empty: "2.1" with "" gives
        // "2.1", and "" with "1" gives ".1".
        EXPECT_EQ(fixed.FullVersionNumber(), c.full) << c.text;
    }
}

TEST_F(KvyApp, StartUpStepsInOrderAndGeneralSettings) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    // Set to other values first, so the checks after Create show that start-up replaced them.
    FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    FormatSettings().DateSeparator = '.';
    std::vector<std::string> steps;
    // The callback collects every start-up message in the order it is reported.
    auto app = TKVYApp::Create("", [&](const std::string& s) { steps.push_back(s); });
    EXPECT_EQ(steps, (std::vector<std::string>{"Load User Preferences...", "Define Path Information...",
                                               "Define General Settings...", "Load Application Settings..."}));
    EXPECT_EQ(FormatSettings().ShortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(FormatSettings().DateSeparator, '/');
    // UI.Def is looked for in the program folder set above.
    EXPECT_EQ(app->UIDefFile(), App + "UI.Def");
    EXPECT_EQ(app->Users(), nullptr);  // no Users.dbf
}

TEST_F(KvyApp, UIDefApplicationSection) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    auto app = TKVYApp::Create();
    EXPECT_EQ(app->GetUIDefAppData("Version"), "");  // no file
    // The file is written after Create, and the lookup below still finds it, so the file is read
    // at call time.
    std::ofstream(App + "UI.Def") << "[Application]\nVersion=4.5.6\nTitle=Tessarin\n[Other]\nKey=x\n";
    EXPECT_EQ(app->GetUIDefAppData("Title"), "Tessarin");
    // Key lookup ignores case.
    EXPECT_EQ(app->GetUIDefAppData("title"), "Tessarin");
    // Keys from sections other than [Application] are not returned.
    EXPECT_EQ(app->GetUIDefAppData("Key"), "");
    EXPECT_FALSE(std::filesystem::exists(App + "UI.Def.bak"));
}

TEST_F(KvyApp, AgencyContactsFollowTheDataFolder) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    const std::string one = Dir.Path() + "One/";
    const std::string two = Dir.Path() + "Two/";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);
    // Each row is key, first name, last name and, optionally, a deleted flag. The padded names
    // check trimming, and key 5 is marked deleted.
    WriteUsersTable(one, {{3, "Ann  ", "Lee"}, {1, "Bob", "  Stone "}, {7, "Cy", ""}, {5, "Gone", "Away", true}});
    WriteUsersTable(two, {{2, "Dee", "Ray"}});

    auto app = TKVYApp::Create();
    UseDataFolder(*app, one);
    TAgencyContacts* users = app->Users();
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->Count(), 3);  // the deleted row is left out, the rest in key order
    // Key 1 was written second but comes first, because the contacts are ordered by key.
    EXPECT_EQ(users->GetByIndex(0)->Key(), 1);
    EXPECT_EQ(users->GetByIndex(0)->LastName(), "Stone");
    // The name is the trimmed first and last names joined by one blank; with an empty last name,
    // key 7 gives just "Cy".
    EXPECT_EQ(users->GetNameByKey(3), "Ann Lee");
    EXPECT_EQ(users->GetNameByKey(7), "Cy");
    EXPECT_EQ(users->GetNameByKey(5), "");
    EXPECT_FALSE(users->IsOpen());  // closed again after loading
    std::vector<std::pair<std::string, int32_t>> combo;
    // The combo starts with a "<None Specified>" entry of 0 and then lists the contacts in key
    // order.
    FillAgencyContactsCombo(combo, users);
    EXPECT_EQ(combo, (std::vector<std::pair<std::string, int32_t>>{
                         {"<None Specified>", 0}, {"Bob Stone", 1}, {"Ann Lee", 3}, {"Cy", 7}}));
    std::vector<std::pair<std::string, int32_t>> none;
    // With no contacts the combo still gets its placeholder entry.
    FillAgencyContactsCombo(none, nullptr);
    EXPECT_EQ(none.size(), 1u);

    // Another data folder: the contacts come from its Users.dbf.
    app->SetDataPath(two);
    // SetDataPath alone does not reload; LoadAppUsers rereads Users.dbf from the new folder.
    app->LoadAppUsers();
    ASSERT_NE(app->Users(), nullptr);
    EXPECT_EQ(app->Users()->Count(), 1);
    EXPECT_EQ(app->Users()->GetNameByKey(2), "Dee Ray");

    // A folder without the table leaves no contacts.
    app->SetDataPath(Dir.Path() + "Empty/");
    app->LoadAppUsers();
    EXPECT_EQ(app->Users(), nullptr);
}

TEST_F(KvyApp, ContactsLeftOpenArePackedAtShutdownByReplacingTheFile) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    const std::string data = Dir.Path() + "Data/";
    std::filesystem::create_directories(data);
    WriteUsersTable(data, {{1, "Ann", "Lee"}, {2, "Gone", "Away", true}, {3, "Cy", "Carter"}});
    {
        auto app = TKVYApp::Create();
        UseDataFolder(*app, data);
        ASSERT_NE(app->Users(), nullptr);
        // The table is left open when the app is destroyed at the end of the block.
        app->Users()->Open();
    }
    // Each row string starts with L for a live row; the deleted key 2 is gone from the packed
    // file.
    EXPECT_EQ(DbfRows(data + "Users.dbf", {"Key", "FName", "LName"}),
              (std::vector<std::string>{"L|Key=1|FName=Ann|LName=Lee", "L|Key=3|FName=Cy|LName=Carter"}));
    // Nothing of the work is left beside the table, and the index still finds the rows.
    for (const auto& e : std::filesystem::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find(".pack"), std::string::npos) << e.path();
    auto db = TCBDatabase::Make();
    int32_t alias = 0;
    TCBTable* t = db->AddTable("Users.dbf", data, true, alias);
    // A fresh handle finds key 3 through KeyTag, so the index matches the packed rows.
    EXPECT_TRUE(t->Seek("3", "KeyTag"));
    EXPECT_EQ(Trim(t->GetStringField("LName")), "Carter");
    EXPECT_EQ(t->GetRecordCount(), 2);
}

TEST_F(KvyApp, PackRefusedWhileAnotherHandleHoldsTheTableKeepsItAndLogs) {
    TScopedEnv program("TESS_PROGRAM_DIR", App.c_str());
    TScopedEnv programAgency("TESS_KVRATE_DIR", App.c_str());
    const std::string data = Dir.Path() + "Data/";
    std::filesystem::create_directories(data);
    WriteUsersTable(data, {{1, "Ann", "Lee"}, {2, "Gone", "Away", true}});
    auto other = TCBDatabase::Make();
    int32_t alias = 0;
    // This second handle keeps the table open throughout the app's shutdown.
    TCBTable* held = other->AddTable("Users.dbf", data, true, alias);
    ASSERT_TRUE(held->Active());
    std::string lastLog;
    {
        auto app = TKVYApp::Create();
        UseDataFolder(*app, data);
        app->SetLogFile(Dir.Path() + "shutdown.log");
        app->InitiateAppLog();
        app->Users()->Open();
        app->FreeAppObjects();  // what destruction runs first
        // The log is read while the app still exists.
        lastLog = app->LogList()->back();
    }
    EXPECT_NE(lastLog.find("Agency contacts not packed"), std::string::npos) << lastLog;
    // The deleted row is still present (D), so the file was left as it was.
    EXPECT_EQ(DbfRows(data + "Users.dbf", {"Key"}), (std::vector<std::string>{"L|Key=1", "D|Key=2"}));
}
