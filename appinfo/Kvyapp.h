#pragma once
// The application base that every application object of the suite derives from: start-up
// steps with a progress callback, the date format, the version of the running program, the
// application definition file UI.Def and the agency contacts of "Users.dbf".
//
// Build it (and every class derived from it) with TAppInfo::Create<T>(...), or with
// TKVYApp::Create for this class itself.
#include <functional>
#include <memory>
#include <string>

#include "tables/AppDBObjs.h"
#include "platform/FixedFolders.h"
#include "appinfo/AppInfo.h"

// Called with the text of each start-up step.
using TAppLoadCallback = std::function<void(const std::string& sMessage)>;

class TKVYApp : public TCBDBAppInfo {
public:
    // sVersion: read from UI.Def when empty; in the end the running program's own
    // FileVersion decides (see DefineVersion).
    explicit TKVYApp(const std::string& sVersion = "", TAppLoadCallback CallBack = nullptr);
    ~TKVYApp() override;

    static TAppInfoPtr<TKVYApp> Create(const std::string& sVersion = "", TAppLoadCallback CallBack = nullptr) {
        return TAppInfo::Create<TKVYApp>(sVersion, std::move(CallBack));
    }

    // ---- overrides
    // Inherited, then the contacts follow the (possibly new) data folder.
    void SetUserPreferencesKey(const std::string& Value) override;
    void DefineDataPaths() override;
    void AfterDefinePaths() override {}
    // Packs the contacts table when it was left open (failures go to the application log),
    // then frees the contacts, the application settings and the user preferences.
    void FreeAppObjects() override;
    // "Load User Preferences...", LoadUserPreferences, the inherited start-up,
    // "Define General Settings...", DefineGeneralSettings, "Load Application Settings...",
    // LoadAppSettings, LoadAppUsers.
    void Initialize() override;
    // Date separator "/", short date format "mm/dd/yyyy".
    void DefineGeneralSettings() override;
    void LoadUserPreferences() override {}
    void LoadAppSettings() override {}

    // ---- own virtual operations
    // Frees contacts of another data folder; loads them from DataPath + "Users.dbf" when
    // there are none and the file exists (the table is closed again afterwards).
    virtual void LoadAppUsers();
    // The text before its second "." (the whole text with fewer than two dots).
    virtual std::string ParseVersionNumber(const std::string& Version) const;
    // The text after its second ".", less one leading "0"; "1" with fewer than two dots.
    virtual std::string ParseBuildNumber(const std::string& Version) const;
    // VersionNumber + "." + BuildNumber, or VersionNumber alone without a build number.
    virtual std::string GetFullVersionNumber() const;

    // The value of key sDataName in section "Application" of UI.Def; empty when the file
    // or the key is missing.
    std::string GetUIDefAppData(const std::string& sDataName) const;
    void DisplayProgress(const std::string& Text) const;

    const std::string& AppName() const { return FAppName; }
    const std::string& UserDataPath() const { return FUserDataPath; }
    const std::string& UserWinPath() const { return FUserWinPath; }
    const std::string& VersionNumber() const { return FVersionNumber; }
    const std::string& BuildNumber() const { return FBuildNumber; }
    std::string FullVersionNumber() const { return GetFullVersionNumber(); }
    // nullptr while there are no contacts.
    TAgencyContacts* Users() const { return FAppUsers.get(); }
    // The definitions ship with the program, so they lie beside it, not in the agency.
    std::string UIDefFile() const { return ProgramFolder() + "UI.Def"; }
    const std::string& VersionText() const { return FVersionText; }

protected:
    // The inherited start-up, then the version, then pending window messages once.
    void AfterConstruction() override;
    void DefineVersion();

    std::unique_ptr<TAgencyContacts> FAppUsers;
    TAppLoadCallback FDisplayProgress;
    std::string FVersionText;
};
