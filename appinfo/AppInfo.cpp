/*
 * Resolves the suite's folders and keeps an application's paths, preferences and log. Free
 * functions read the preferences afresh on each call: the data folder is an alternate from
 * [DataPath] or AgencyFolder() plus "Data/", and the quote folder is an alternate, a "Quotes/"
 * subfolder when the data folder holds qtfolder.def, or the data folder itself. TAppInfo is built,
 * then AfterConstruction runs Initialize (database and paths) before DefineLogFile, because the
 * log folder falls back on FAppPath. Log entries go both to a bounded in-memory list and to the
 * logger object that writes the file.
 */
#include "appinfo/AppInfo.h"

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "foundation/WinUIGen.h"
#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "tables/Cbdb.h"

namespace {

// An empty path is rejected before any lookup.
bool FolderExists(const std::string& Path) { return !Path.empty() && DirectoryExists(LocatePath(Path)); }

}  // namespace

std::string AgencyFolder() { return KVRateFolder(); }

// Preferences are loaded on every call, so a change to the file shows up at once.
std::string AgencyDataPath(const std::string& PreferencesKey) {
    TDataPathUserPreferences prefs(PreferencesKey);
    prefs.LoadUserPreferences();
    // The alternate is normalised but not checked for existence here.
    if (prefs.UseAltDataPath()) return NormalizePath(prefs.AlternateDataPath());
    return AgencyFolder() + "Data/";
}

std::string AgencyQuotePath(const std::string& PreferencesKey, const std::string& DataPath) {
    TDataPathUserPreferences prefs(PreferencesKey);
    prefs.LoadUserPreferences();
    if (prefs.UseAltQuotePath()) return NormalizePath(prefs.AlternateQuotePath());
    // Example: "/agency/Data/" holding qtfolder.def gives "/agency/Data/Quotes/"; without it
    // quotes live in "/agency/Data/" itself.
    return FileExists(LocatePath(DataPath + "qtfolder.def")) ? DataPath + "Quotes/" : DataPath;
}

// ---------------------------------------------------------------- preferences

void TDataPathUserPreferences::LoadUserPreferences() {
    // Missing keys give false and empty strings, a list length of 1000 and a flush interval of 0.
    TIniFile ini(FFileName);
    FApplicationPath = ini.ReadString("Version Info", "Location", "");
    FUsingAdminApp = ini.ReadBool("Version Info", "UsingAdminApp", false);
    FToggleMDCredentials = ini.ReadBool("Version Info", "ToggleMDCredentials", false);
    FUseAltDataPath = ini.ReadBool("DataPath", "UseAltDataPath", false);
    FUseAltQuotePath = ini.ReadBool("DataPath", "UseAltQuotePath", false);
    FAlternateDataPath = ini.ReadString("DataPath", "AlternateDataPath", "");
    FAlternateQuotePath = ini.ReadString("DataPath", "AlternateQuotePath", "");
    FAlternateLogFilePath = ini.ReadString("DataPath", "AlternateLogFilePath", "");
    FUseAppLogFile = ini.ReadBool("Preferences", "UseAppLogFile", false);
    FLogListLength = ini.ReadInteger("Preferences", "LogListLength", 1000);
    FLogFlushInterval = ini.ReadInteger("Preferences", "LogFlushInterval", 0);
}

// Only the three log settings of [Preferences] are written; folder settings are never saved from
// here.
void TDataPathUserPreferences::SaveUserPreferences() {
    TIniFile ini(FFileName);
    ini.WriteBool("Preferences", "UseAppLogFile", FUseAppLogFile);
    ini.WriteInteger("Preferences", "LogListLength", FLogListLength);
    ini.WriteInteger("Preferences", "LogFlushInterval", FLogFlushInterval);
}

void TDataPathUserPreferences::SaveToggleMDCredentials() {
    TIniFile ini(FFileName);
    ini.WriteBool("Version Info", "ToggleMDCredentials", FToggleMDCredentials);
}

// ---------------------------------------------------------------- life

void TAppInfoDeleter::operator()(TAppInfo* App) const {
    if (!App) return;
    // The flag makes FreeAppObjects run at most once, and it runs before the destructor starts.
    if (!App->FAppObjectsFreed) {
        App->FAppObjectsFreed = true;
        App->FreeAppObjects();
    }
    delete App;
}

TAppInfo::TAppInfo()
    : FCursorList(std::make_unique<TCursorList>(MessageService().Cursor())), FAppPaths(std::make_unique<TAppPaths>()) {}

// Members are released in a fixed order: paths, cursors, the log list, then the logger.
TAppInfo::~TAppInfo() {
    FAppPaths.reset();
    FCursorList.reset();
    FLogList.reset();
    fLoggerObj.reset();
}

void TAppInfo::AfterConstruction() {
    Initialize();
    DefineLogFile();
}

void TAppInfo::Initialize() {
    // An existing owned database is kept; FDB points at it without owning it.
    if (!FOwnDB) FOwnDB = TCBDatabase::Make();
    FDB = FOwnDB.get();
    DefinePaths();
}

// ---------------------------------------------------------------- folders

void TAppInfo::SetUserPreferencesKey(const std::string& Value) {
    FUserPreferencesKey = Value;
    // The first key builds and loads preferences directly; a later key drops the old ones and goes
    // through LoadUserPreferences. Paths are redefined either way.
    if (!FUserPreferences) {
        auto prefs = std::make_unique<TDataPathUserPreferences>(Value);
        prefs->LoadUserPreferences();
        FUserPreferences = std::move(prefs);
    } else {
        FUserPreferences.reset();
        LoadUserPreferences();
    }
    DefinePaths();
}

void TAppInfo::SetDataPath(const std::string& Value) {
    FDataPath = Value;
    // Value is expected to end with a separator, since "User/" is appended directly.
    FUserDataPath = Value + "User/";
}

void TAppInfo::DefinePaths() {
    // An application DLL takes its folder from "Location" in [Version Info] and throws when it is
    // empty or missing; without preferences FAppPath stays empty.
    if (FIsAppDll) {
        FAppPath.clear();
        if (FUserPreferences) {
            const std::string location = Trim(FUserPreferences->ApplicationPath());
            if (location.empty()) throw Exception("Application Path undefined for app DLL");
            FAppPath = IncludeTrailingPathDelimiter(NormalizePath(location));
            if (!FolderExists(FAppPath)) throw Exception("Application Path (" + location + ") does not exist");
        }
    } else {
        // What ships with the program stays in its own folder; the agency it works on is the
        // one every program of the suite shares.
        FAppPath = AgencyFolder();
    }
    // Data paths are built on FAppPath, and AfterDefinePaths runs before the four paths are
    // registered, so any change it makes is what FAppPaths receives.
    DefineDataPaths();
    FUserWinPath = IncludeTrailingPathDelimiter(Trim(WindowsFolder()));
    AfterDefinePaths();
    FAppPaths->SetPath("AppPath", FAppPath);
    FAppPaths->SetPath("UserWinPath", FUserWinPath);
    FAppPaths->SetPath("DataPath", FDataPath);
    FAppPaths->SetPath("QuotePath", FQuotePath);
}

void TAppInfo::DefineDataPaths() {
    // Alternate folders are taken as written (the preferences end them with a separator).
    if (FUserPreferences && FUserPreferences->UseAltDataPath())
        SetDataPath(NormalizePath(FUserPreferences->AlternateDataPath()));
    else
        SetDataPath(FAppPath + "Data/");
    // False whenever there are no preferences.
    FAltQuotePath = FUserPreferences && FUserPreferences->UseAltQuotePath();
    if (FAltQuotePath)
        FQuotePath = NormalizePath(FUserPreferences->AlternateQuotePath());
    else if (FileExists(LocatePath(FDataPath + "qtfolder.def")))
        FQuotePath = FDataPath + "Quotes/";
    else
        FQuotePath = FDataPath;
}

void TAppInfo::SetAsAppDll(const std::string& UserPrefKey) {
    FIsAppDll = true;
    // An empty key leaves the preferences and paths as they were.
    if (!UserPrefKey.empty()) SetUserPreferencesKey(UserPrefKey);
}

// ---------------------------------------------------------------- cursor

void TAppInfo::ChangeCursor(TScreenCursor tCurs) { FCursorList->Push(tCurs); }

void TAppInfo::RemoveCurrentCursor() { FCursorList->Pop(); }

// ---------------------------------------------------------------- log

void TAppInfo::DefineLogFile() {
    std::string name = ExtractFileName(ProgramFile());
    // The extension is swapped for ".log": "quoter.bin" gives "quoter.log", and a name without
    // extension just gains ".log".
    name = name.substr(0, name.size() - ExtractFileExt(name).size()) + ".log";
    std::string folder;
    const std::string kvrate = KVRateFolder();
    if (FolderExists(kvrate)) {
        // An existing folder spelled "logs" (as the quote database library makes it) is used.
        const std::string logs = LocatePath(kvrate + "Logs/");
        // When the logs folder cannot be made, the log goes into the agency folder itself.
        folder = ForceDirectories(logs) ? IncludeTrailingPathDelimiter(logs) : kvrate;
    } else {
        // Without an agency folder the log goes beside FAppPath.
        folder = FAppPath;
    }
    if (FUserPreferences) {
        const std::string alternate = Trim(FUserPreferences->AlternateLogFilePath());
        // The trimmed value is stored back into the preferences.
        FUserPreferences->SetAlternateLogFilePath(alternate);
        if (!alternate.empty()) {
            const std::string candidate = IncludeTrailingPathDelimiter(NormalizePath(alternate));
            // An alternate log folder is used only when it exists; otherwise the default stays.
            if (FolderExists(candidate)) folder = candidate;
        }
    }
    FLogFile = folder + name;
}

void TAppInfo::InitiateAppLog() {
    if (!fLoggerObj) fLoggerObj = std::make_unique<TLoggerObj>();
    // Relies on DefineLogFile having set FLogFile.
    fLoggerObj->SetFileName(FLogFile);
    if (FUserPreferences) fLoggerObj->SetFlushInterval(FUserPreferences->LogFlushInterval());
    fLoggerObj->SetEnabled(true);
    // The list is created once, so entries survive a later call.
    if (!FLogList) FLogList = std::make_unique<std::deque<std::string>>();
    AddAppLogEntry("Application Path: " + FAppPath);
    AddAppLogEntry("Data Path: " + FDataPath);
    AddAppLogEntry("Log File Name: " + FLogFile);
    if (fLoggerObj->FlushInterval() > 0)
        AddAppLogEntry("WARNING: Log Flush Interval is set to " + std::to_string(fLoggerObj->FlushInterval()) +
                       ".  Affects speed.");
    // A blank entry separates the header from what follows.
    AddAppLogEntry("");
}

void TAppInfo::HaltAppLog() {
    if (fLoggerObj) fLoggerObj->SetEnabled(false);
}

void TAppInfo::AddAppLogEntry(const std::string& s) {
    const std::string entry = FAppLogPrefix + s;
    // FSuspendLogList pauses only the in-memory list; the logger still receives every entry.
    if (!FSuspendLogList && FLogList) {
        // One entry is dropped only once the size exceeds LogListLength, so the list settles at
        // LogListLength+1 (1001 with the default); without preferences nothing is dropped.
        if (FUserPreferences && static_cast<int>(FLogList->size()) > FUserPreferences->LogListLength())
            FLogList->pop_front();
        FLogList->push_back(entry);
    }
    if (fLoggerObj) fLoggerObj->AddToLog(entry);
}

void TAppInfo::SaveLog() {
    // Nothing is written while the logger is missing or disabled.
    if (fLoggerObj && fLoggerObj->Enabled()) fLoggerObj->SaveToDisk();
}

void TAppInfo::ShowLog() {
    if (!fLoggerObj || !fLoggerObj->Enabled()) return;
    const std::string file = LocatePath(FLogFile);
    // The log may lie in the shared agency folder: it is opened as a document, never started,
    // whatever a colleague made of it.
    if (FileExists(file)) OpenDocument(file);
}

// False when there is no logger.
bool TAppInfo::TimeStampLogEntries() const { return fLoggerObj && fLoggerObj->IncludeTimeStamp(); }

void TAppInfo::SetTimeStampLogEntries(bool Value) {
    // Has no effect before a logger exists.
    if (fLoggerObj) fLoggerObj->SetIncludeTimeStamp(Value);
}

// ---------------------------------------------------------------- form placement

std::string FormPlacementIniFile(const std::string& IniFileName) {
    // Any separator marks a path, taken as written; a bare name is placed in the company's
    // application data folder.
    if (IniFileName.find('\\') != std::string::npos || IniFileName.find('/') != std::string::npos)
        return NormalizePath(IniFileName);
    return GetCompanyAppDataFolder() + IniFileName;
}
