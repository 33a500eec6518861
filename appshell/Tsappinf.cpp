/*
 * Builds the conversion and maintenance programs' application object on TKvyCompanyApp by
 * overriding its start-up hooks: loading preferences and agency settings, checking and creating
 * folders, and writing version records. Initialize then selects the agency location, opens the
 * launcher, looks for add-on tools and binds the rating value lists, in that order.
 * AfterConstruction opens the quote and client access objects and, for maintenance only, runs the
 * registered rolling backup. FProgram picks the steps that differ: maintenance does not publish
 * the add-on and attachment paths or add the VIN search tool. FreeAppObjects and the destructor
 * both release the access objects first.
 */
#include "appshell/Tsappinf.h"

#include <QCoreApplication>

#include "appshell/StickyWrap.h"
#include "appshell/qdbBinding.h"
#include "foundation/GenRoutines.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramOptions.h"
#include "ratingmodel/kvyValuesObj.h"
#include "tables/AppDBObjs.h"
#include "tables/EngineCause.h"

namespace {

// A function-local static, so the routine exists whenever it is first registered or read, and one
// routine serves every application object of the process.
TRollBackupRoutine& RollBackupRoutine() {
    static TRollBackupRoutine routine;
    return routine;
}

// Lets pending Qt events run between slow start-up steps; before a Qt application object exists it
// does nothing.
void ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// The file as it stands on disk (letter case resolved); empty when there is none.
std::string ExistingFile(const std::string& Path) {
    if (Path.empty()) return "";
    const std::string found = LocatePath(Path);
    return FileExists(found) ? found : std::string();
}

// Trims the value; blank stays empty so callers can test for "not configured", otherwise it is
// normalized with a trailing delimiter so a file name can be appended directly.
std::string FolderOf(const std::string& Value) {
    const std::string v = Trim(Value);
    return v.empty() ? v : IncludeTrailingPathDelimiter(NormalizePath(v));
}

}  // namespace

TTessarinApp::TTessarinApp(TTsProgram Program, const std::string& sVersion, TAppLoadCallback Progress)
    : TKvyCompanyApp(sVersion, std::move(Progress)), FProgram(Program) {}

// After FreeAppObjects these pointers are already empty and the resets do nothing.
TTessarinApp::~TTessarinApp() {
    FQuoteAccess.reset();
    FClientAccess.reset();
}

// Replaces any routine registered before; an empty routine means no backup, since
// AfterConstruction tests it before calling.
void TTessarinApp::SetRollBackupRoutine(TRollBackupRoutine Routine) { RollBackupRoutine() = std::move(Routine); }

void TTessarinApp::AfterConstruction() {
    TKvyCompanyApp::AfterConstruction();
    FLogFile = FAppPath + "AppLog.txt";
    DisplayProgress("Starting Tessarin...");
    // Both access objects take the data and quote folders; the rolling backup runs only after both
    // are open, and only for maintenance with a routine registered.
    FQuoteAccess = std::make_unique<ProgramQdb::TQDBAccess>(FDataPath, FQuotePath);
    FClientAccess = std::make_unique<ProgramQdb::TClientDBAccess>(FDataPath, FQuotePath);
    if (FProgram == TTsProgram::Maintenance && RollBackupRoutine()) RollBackupRoutine()(FQuotePath, FDataPath);
}

// ---------------------------------------------------------------- start-up

void TTessarinApp::Initialize() {
    // Set before the base Initialize runs; it is also the sticky notes' preferences key and the
    // file LoadUserPreferences falls back to without company settings.
    FUserPreferencesKey = "Tessar.Ini";
    TKvyCompanyApp::Initialize();
    ProcessMessages();

    // Uses the preferences and the agency profile without null checks, so both must already be
    // loaded.
    SelectAgencyLocation();

    DisplayProgress("Create Application Launcher...");
    // A bare file name by default; company settings with a non-blank AppLaunchIni override it.
    std::string launcherFile = "TsAppLch.ini";
    if (FCompanySettings && !Trim(FCompanySettings->AppLaunchIni).empty())
        launcherFile = FCompanySettings->AppLaunchIni;
    FAppLauncher = std::make_unique<TkvyAppLauncher>(launcherFile);

    FStickyNotes = std::make_unique<TkvyStickyNotes>(FUserPreferencesKey);
    FAttachments = std::make_unique<TFileAttachments>(FQuotePath, DB());

    DisplayProgress("Check for Tessarin Add-Ons...");
    // Must come after the launcher is made, since it walks the launcher's entries and adds to
    // them.
    CheckForAddOns();

    // Throws when neither rating definition file exists, which ends start-up.
    FRatingDefFile = FindRatingDefFile();
    FValuesManager = std::make_unique<TkvyValuesManager>(FRatingDefFile);
    FValuesManager->AddValuesType(rtHomeowners, "RatingDef/Homeowners/RatingValues/");
    FValuesManager->AddValuesType(rtDwellingFire, "RatingDef/DwellingFire/RatingValues/");

    ProcessMessages();
    FHelpFile = FAppPath + "Larkmoor.Hlp";
}

// Keeps the stored location when the profile knows it; otherwise the profile's current location is
// used and recorded in the preferences.
void TTessarinApp::SelectAgencyLocation() {
    TTsAppUser* prefs = UserPreferences();
    TAgencyProfile* profile = AgencyProfile();
    std::string id = prefs->InstallationLocationID;
    if (!profile->FindLocation(id)) {
        id = profile->GetCurrentLocationID();
        prefs->InstallationLocationID = id;
    }
    profile->SelectLocation(id);
}

void TTessarinApp::LoadUserPreferences() {
    // With company settings their UserIni decides the file even when blank, which then throws; the
    // preferences key is used only without company settings.
    const std::string file = FCompanySettings ? FCompanySettings->UserIni : FUserPreferencesKey;
    if (Trim(file).empty()) throw EApplicationInformationError("App User Preferences Key not valid");
    auto prefs = std::make_unique<TTsAppUser>(file);
    prefs->LoadUserPreferences();
    // Only a fully loaded object replaces the previous one; if loading throws, FUserPreferences is
    // left as it was.
    FUserPreferences = std::move(prefs);
    ProcessMessages();
}

void TTessarinApp::LoadAppSettings() {
    auto profile = std::make_unique<TAgencyProfile>(FAppPath + "Brennick.Ini", FDataPath, FProgram);
    profile->AddLobSettings(rtHomeowners);
    TAgencyProfile* p = profile.get();
    // Ownership moves to FAppSettings before Load, so AgencyProfile() already returns the profile
    // while it loads, and it stays set even if Load throws.
    FAppSettings = std::move(profile);
    p->Load();
    ProcessMessages();
}

// ---------------------------------------------------------------- folders

void TTessarinApp::DefinePaths() {
    TKvyCompanyApp::DefinePaths();
    // The data folder must hold qtfolder.def; the message gives the folder's own problem when
    // WhyNotAFolder reports one, else names the missing definition file.
    if (!FileExists(LocatePath(FDataPath + "qtfolder.def"))) {
        const std::string notAFolder = WhyNotAFolder(FDataPath);
        const std::string why = notAFolder.empty()
                                    ? " It holds no quote folder definition (" + FDataPath + "qtfolder.def)."
                                    : " The folder " + notAFolder + ".";
        throw EApplicationInformationError("Data path " + FDataPath + " is invalid!" + why);
    }
    FAddOnPath = FAppPath + "AddOns/";
    FAttachedFilesPath = FDataPath + "QtFiles/";
    // The attachments folder is created when absent; the creation cause is added to the error when
    // that fails.
    if (!DirectoryExists(LocatePath(FAttachedFilesPath)) && !ForceDirectories(LocatePath(FAttachedFilesPath)))
        throw EApplicationInformationError(
            WithCause("Folder, " + FAttachedFilesPath + ", does not exist and could not be created",
                      FolderCreationCause(LocatePath(FAttachedFilesPath))));
    // Maintenance does not publish these two paths into FAppPaths.
    if (FProgram != TTsProgram::Maintenance) {
        FAppPaths->SetPath("AddOnPath", FAddOnPath);
        FAppPaths->SetPath("AttachedFilesPath", FAttachedFilesPath);
    }
}

void TTessarinApp::AfterDefinePaths() {
    // With company settings the base writes the version records; otherwise the product's own two
    // INI files get them here.
    if (FCompanySettings) {
        TKvyCompanyApp::AfterDefinePaths();
        return;
    }
    // No short (8.3) names exist on this file system, so the short forms equal the long.
    TIniFile product("Tessar.Ini");
    product.WriteString("Version Info", "Number", ProgramVersionNumber());
    product.WriteString("Version Info", "Location", FAppPath);
    product.WriteString("Version Info", "ShortLocation", FAppPath);
    TIniFile vin("ostwick.ini");
    vin.WriteString("Version Info", "Location", FAppPath);
    vin.WriteString("Version Info", "LongLocation", FAppPath);
}

// Access objects are released first; FMassAutoApp is only cleared, because the launcher owns that
// entry and is freed next.
void TTessarinApp::FreeAppObjects() {
    FQuoteAccess.reset();
    FClientAccess.reset();
    FMassAutoApp = nullptr;
    FAppLauncher.reset();
    FAttachments.reset();
    FStickyNotes.reset();
    FValuesManager.reset();
    TKvyCompanyApp::FreeAppObjects();
}

// ---------------------------------------------------------------- add-ons

std::string TTessarinApp::FindRatingDefFile() const {
    // RatingDef.xml wins; RateDef.xml is used only when the first is absent.
    for (const char* name : {"RatingDef.xml", "RateDef.xml"}) {
        const std::string found = ExistingFile(FDataPath + name);
        if (!found.empty()) return found;
    }
    throw EApplicationInformationError("Rating Values definition file invalid: neither " + FDataPath +
                                       "RatingDef.xml nor " + FDataPath + "RateDef.xml exists.");
}

bool TTessarinApp::AcordViewerInstalled() const { return !ExistingFile(AcordViewerFile()).empty(); }

bool TTessarinApp::KvyCarrowerExists() const {
    // An empty program name answers false without looking at the disk.
    if (FKvyCarrowerProgram.empty()) return false;
    return !ExistingFile(FKvyCarrowerFolder + FKvyCarrowerProgram).empty();
}

// KvyForms.ini is read first; since ExeName defaults to KVYFView.exe, a missing Location is what
// usually sends this to the profile's stored full path, split into folder and file once it is
// found on disk.
void TTessarinApp::LoadKvyCarrowerLocation() {
    TIniFile ini("KvyForms.ini");
    FKvyCarrowerFolder = FolderOf(ini.ReadString("Version Info", "Location", ""));
    FKvyCarrowerProgram = Trim(ini.ReadString("Version Info", "ExeName", "KVYFView.exe"));
    if (!FKvyCarrowerFolder.empty() && !FKvyCarrowerProgram.empty()) return;
    const std::string stored = Trim(AgencyProfile()->KvyCarrower);
    if (stored.empty()) return;
    const std::string found = ExistingFile(NormalizePath(stored));
    if (found.empty()) return;
    FKvyCarrowerFolder = ExtractFilePath(found);
    FKvyCarrowerProgram = ExtractFileName(found);
}

void TTessarinApp::MarkMassAutoBookInUse() {
    // Nothing is marked without a rate book list; otherwise the MA book is set in use only when it
    // is not already, and personal auto is added as available on every call.
    if (!FRateBookList) return;
    TMultiStateRateBookDef& def = FRateBookList->RateBooksDef();
    if (!def.GetRateBookInUse("MA", rtPersonalAuto)) def.SetRateBookInUse(true, "MA", rtPersonalAuto);
    def.AddAvailableRateBook(rtPersonalAuto);
}

void TTessarinApp::CheckForAddOns() {
    // A missing Location means the older auto program is not installed.
    TIniFile massIni(FUserWinPath + "Tessarin.Ini");
    const std::string massFolder = FolderOf(massIni.ReadString("Version Info", "Location", ""));
    // Empty when no folder is configured, so matching and adding below both skip the tool.
    FMassAutoProgram = massFolder.empty() ? std::string() : massFolder + "Tessarin.Exe";
    LoadKvyCarrowerLocation();

    const std::string acord = AcordViewerFile();
    const std::string vin = FAppPath + "Ostwick.exe";
    const std::string viewer = FKvyCarrowerProgram.empty() ? std::string() : FKvyCarrowerFolder + FKvyCarrowerProgram;
    // Compares in upper case after normalizing; an empty candidate never matches, so a tool that
    // is not installed is never found.
    auto same = [](const std::string& Exe, const std::string& Candidate) {
        return !Candidate.empty() && UpperAscii(Exe) == UpperAscii(NormalizePath(Candidate));
    };

    bool foundMass = false, foundAcord = false, foundVin = false, foundViewer = false;
    FMassAutoApp = nullptr;
    // The else-if chain tests the tools in a fixed order, so each entry counts toward at most one
    // tool; for example, an entry matching both the mass auto and the VIN file counts only as mass
    // auto.
    for (int i = 0; i < FAppLauncher->Count(); ++i) {
        TAppContainer* app = FAppLauncher->GetApplication(i);
        const std::string exe = NormalizePath(app->ExeName);
        if (same(exe, FMassAutoProgram)) {
            foundMass = true;
            FMassAutoApp = app;
            if (app->Description != MassAutoDescription) {
                const std::string old = app->Description;
                app->Description = MassAutoDescription;
                // The launcher rename moves the file's section to the new description; when it
                // refuses, the description reverts and the entry is still used as the mass auto
                // entry.
                try {
                    FAppLauncher->RenameApplication(old, app);
                } catch (const EAppLauncherError& e) {
                    // Another entry has the description: both stay, this one as it was.
                    AddAppLogEntry(e.what());
                }
            }
            MarkMassAutoBookInUse();
        } else if (same(exe, acord)) {
            foundAcord = true;
        } else if (same(exe, vin)) {
            foundVin = true;
        } else if (!exe.empty() && same(exe, viewer)) {
            foundViewer = true;
        }
    }

    // Mass auto and the ACORD viewer are added only without company settings, the VIN search only
    // outside maintenance, and each only when its file exists on disk.
    const bool company = HasCompanySettings();
    if (!foundMass && !company) {
        const std::string file = ExistingFile(FMassAutoProgram);
        if (!file.empty()) {
            FMassAutoApp = FAppLauncher->AddApplication(MassAutoDescription, file, false, "");
            MarkMassAutoBookInUse();
        }
    }
    if (!foundAcord && !company) {
        const std::string file = ExistingFile(acord);
        if (!file.empty()) FAppLauncher->AddApplication(AcordViewerDescription, file, false, "");
    }
    if (!foundVin && FProgram != TTsProgram::Maintenance) {
        const std::string file = ExistingFile(vin);
        if (!file.empty()) FAppLauncher->AddApplication(VinSearchDescription, file, false, "");
    }
    if (!foundViewer) KvyCarrowerExists();
}
