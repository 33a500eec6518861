/*
 * Runs the suite's application start-up. Construction takes the version and the optional progress
 * callback, and AfterConstruction settles the version. Initialize then loads preferences, runs the
 * inherited start-up, sets the date format, loads application settings and finally loads the
 * agency contacts. Each step reports its text through the callback before it runs. The contacts
 * follow the data folder: they are reloaded when the preferences key changes, and at shutdown they
 * are packed and freed before the settings and preferences.
 */
#include "appinfo/Kvyapp.h"

#include <QCoreApplication>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

TKVYApp::TKVYApp(const std::string& sVersion, TAppLoadCallback CallBack)
    : FDisplayProgress(std::move(CallBack)), FVersionText(sVersion) {}

TKVYApp::~TKVYApp() = default;

void TKVYApp::AfterConstruction() {
    TCBDBAppInfo::AfterConstruction();
    DefineVersion();
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TKVYApp::DefineVersion() {
    if (FVersionText.empty()) FVersionText = GetUIDefAppData("Version");
    // The running program's own version block has the last word (a library reports the
    // host program's version); without one the version is empty.
    FVersionText = GetVersionInfoString(ProgramFile(), 2);
    // Example: "5.2.031" gives version "5.2" and build "31" (one leading zero dropped), so the
    // full version is "5.2.31". "1.2" gives build "1" and full version "1.2.1".
    FVersionNumber = ParseVersionNumber(FVersionText);
    FBuildNumber = ParseBuildNumber(FVersionText);
}

void TKVYApp::Initialize() {
    DisplayProgress("Load User Preferences...");
    LoadUserPreferences();
    TCBDBAppInfo::Initialize();
    DisplayProgress("Define General Settings...");
    DefineGeneralSettings();
    DisplayProgress("Load Application Settings...");
    LoadAppSettings();
    LoadAppUsers();
}

void TKVYApp::SetUserPreferencesKey(const std::string& Value) {
    TCBDBAppInfo::SetUserPreferencesKey(Value);
    LoadAppUsers();
}

void TKVYApp::DefineDataPaths() {
    DisplayProgress("Define Path Information...");
    TCBDBAppInfo::DefineDataPaths();
}

void TKVYApp::DefineGeneralSettings() {
    FormatSettings().DateSeparator = '/';
    FormatSettings().ShortDateFormat = "mm/dd/yyyy";
}

void TKVYApp::FreeAppObjects() {
    if (FAppUsers && FAppUsers->IsOpen() && FDB) {
        // The database's open-error-message setting is turned off only for the pack and is put
        // back afterwards, also when a pack failure is caught and logged.
        const bool showOpenErrors = FDB->ShowOpenErrorMessage();
        FDB->SetShowOpenErrorMessage(false);
        try {
            FAppUsers->PackTable();
        } catch (const std::exception& e) {
            // Shutting down goes on; the old table stands as it was.
            AddAppLogEntry(std::string("Agency contacts not packed: ") + e.what());
        }
        FDB->SetShowOpenErrorMessage(showOpenErrors);
    }
    FAppUsers.reset();
    FAppSettings.reset();
    FUserPreferences.reset();
}

void TKVYApp::LoadAppUsers() {
    // Contacts loaded for another folder are dropped first, so the checks below reload them for
    // the current folder.
    if (FAppUsers && FAppUsers->DataPath() != FDataPath) FAppUsers.reset();
    if (FAppUsers || !FDB) return;
    // When the current folder has no contacts table, nothing is loaded and Users() keeps returning
    // nullptr instead of failing.
    if (!FileExists(LocatePath(FDataPath + kAgencyContactsTable))) return;
    auto users = std::make_unique<TAgencyContacts>(FDB, FDataPath);
    users->Load();
    users->Close();
    // Stored only after Load succeeded, so a failing load leaves no half-built contacts behind.
    FAppUsers = std::move(users);
}

std::string TKVYApp::ParseVersionNumber(const std::string& Version) const {
    const size_t first = Version.find('.');
    if (first == std::string::npos) return Version;
    const size_t second = Version.find('.', first + 1);
    return second == std::string::npos ? Version : Version.substr(0, second);
}

std::string TKVYApp::ParseBuildNumber(const std::string& Version) const {
    const size_t first = Version.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : Version.find('.', first + 1);
    if (second == std::string::npos) return "1";
    std::string build = Version.substr(second + 1);
    // Only one leading zero goes: "007" becomes "07".
    if (!build.empty() && build[0] == '0') build.erase(0, 1);
    return build;
}

std::string TKVYApp::GetFullVersionNumber() const {
    return FBuildNumber.empty() ? FVersionNumber : FVersionNumber + "." + FBuildNumber;
}

std::string TKVYApp::GetUIDefAppData(const std::string& sDataName) const {
    const std::string file = LocatePath(UIDefFile());
    if (!FileExists(file)) return "";
    return TIniFile(file).ReadString("Application", sDataName, "");
}

void TKVYApp::DisplayProgress(const std::string& Text) const {
    if (FDisplayProgress) FDisplayProgress(Text);
}
