#pragma once
// The root of the suite's application objects: the application, data, user-data, quote and
// Windows folders, the user preferences that can redirect them, a screen-cursor stack and
// the application log.
//
// Start-up runs virtual hooks that derived application objects override, so an application
// object is built in two phases: TAppInfo::Create<T>(...) constructs it and then runs
// Initialize and the rest of the start-up on the finished object; its deleter runs the
// virtual FreeAppObjects before the destructors. Build every application object that way.
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "foundation/AppObjs.h"
#include "foundation/KVY_LoggerObj.h"
#include "platform/Exceptions.h"
#include "platform/MessageService.h"
#include "appinfo/Cursrlst.h"

class TCBDatabase;

// Settings of an application that its derived classes keep.
class TAppSettings {
public:
    virtual ~TAppSettings() = default;
    virtual void LoadAppSettings() = 0;
    virtual void SaveAppSettings() = 0;
};

// The user preferences that decide the folders and the log.
class TUserPreferences {
public:
    virtual ~TUserPreferences() = default;
    virtual void LoadUserPreferences() = 0;
    virtual void SaveUserPreferences() = 0;

    const std::string& ApplicationPath() const { return FApplicationPath; }
    void SetApplicationPath(const std::string& Value) { FApplicationPath = Value; }
    bool UseAltDataPath() const { return FUseAltDataPath; }
    void SetUseAltDataPath(bool Value) { FUseAltDataPath = Value; }
    bool UseAltQuotePath() const { return FUseAltQuotePath; }
    void SetUseAltQuotePath(bool Value) { FUseAltQuotePath = Value; }
    const std::string& AlternateDataPath() const { return FAlternateDataPath; }
    void SetAlternateDataPath(const std::string& Value) { FAlternateDataPath = Value; }
    const std::string& AlternateQuotePath() const { return FAlternateQuotePath; }
    void SetAlternateQuotePath(const std::string& Value) { FAlternateQuotePath = Value; }
    const std::string& AlternateLogFilePath() const { return FAlternateLogFilePath; }
    void SetAlternateLogFilePath(const std::string& Value) { FAlternateLogFilePath = Value; }
    bool UseAppLogFile() const { return FUseAppLogFile; }
    void SetUseAppLogFile(bool Value) { FUseAppLogFile = Value; }
    int LogListLength() const { return FLogListLength; }
    void SetLogListLength(int Value) { FLogListLength = Value; }
    bool UsingAdminApp() const { return FUsingAdminApp; }
    void SetUsingAdminApp(bool Value) { FUsingAdminApp = Value; }
    bool ToggleMDCredentials() const { return FToggleMDCredentials; }
    void SetToggleMDCredentials(bool Value) { FToggleMDCredentials = Value; }
    int LogFlushInterval() const { return FLogFlushInterval; }
    void SetLogFlushInterval(int Value) { FLogFlushInterval = Value; }

protected:
    std::string FApplicationPath;
    bool FUseAltDataPath = false;
    bool FUseAltQuotePath = false;
    std::string FAlternateDataPath;
    std::string FAlternateQuotePath;
    std::string FAlternateLogFilePath;
    bool FUseAppLogFile = false;
    int FLogListLength = 1000;
    bool FUsingAdminApp = false;
    bool FToggleMDCredentials = false;
    int FLogFlushInterval = 0;
};

// The preferences kept in an INI file. A bare file name (such as "Tessar.Ini") is the file
// of that name in the Windows folder.
class TDataPathUserPreferences : public TUserPreferences {
public:
    explicit TDataPathUserPreferences(const std::string& sFile) : FFileName(sFile) {}

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }

    // Reads every key; a missing key keeps its default.
    void LoadUserPreferences() override;
    // Writes the three keys of section "Preferences" only.
    void SaveUserPreferences() override;
    void SaveToggleMDCredentials();

protected:
    std::string FFileName;
};

class TAppInfo;

// The agency folder of every program and library of the suite (the application folder that
// holds Data/): the fixed KVRate folder, so all of them work on one agency.
std::string AgencyFolder();
// The data folder a start-up with the preferences file PreferencesKey will use: the
// preferences' alternate data folder when they choose one, else AgencyFolder() + "Data/".
// Lets a window name the folder it will work on before any start-up has run.
std::string AgencyDataPath(const std::string& PreferencesKey);
// The quote folder of that start-up: the preferences' alternate quote folder when they
// choose one, else DataPath + "Quotes/" when DataPath holds "qtfolder.def", else DataPath.
std::string AgencyQuotePath(const std::string& PreferencesKey, const std::string& DataPath);

// Runs the virtual FreeAppObjects of the most derived class, then destroys the object.
struct TAppInfoDeleter {
    void operator()(TAppInfo* App) const;
};
template <class T>
using TAppInfoPtr = std::unique_ptr<T, TAppInfoDeleter>;

class TAppInfo {
public:
    // Builds an application object of class T and runs its start-up (AfterConstruction).
    template <class T, class... A>
    static TAppInfoPtr<T> Create(A&&... Args) {
        TAppInfoPtr<T> app(std::make_unique<T>(std::forward<A>(Args)...).release());
        static_cast<TAppInfo*>(app.get())->AfterConstruction();
        return app;
    }

    TAppInfo(const TAppInfo&) = delete;
    TAppInfo& operator=(const TAppInfo&) = delete;
    // Frees the paths, the cursor stack, the log list and the logger (whose buffer is saved).
    virtual ~TAppInfo();

    // ---- virtual operations, in the order every application object shares
    virtual std::string GetUserPreferencesKey() const { return FUserPreferencesKey; }
    // Stores the key; makes (or, through LoadUserPreferences, lets the derived class make)
    // the preferences for it; then the folders are defined again.
    virtual void SetUserPreferencesKey(const std::string& Value);
    // The data folder; the user-data folder becomes Value + "User/".
    virtual void SetDataPath(const std::string& Value);
    virtual void DefinePaths();
    virtual void DefineDataPaths();
    virtual void AfterDefinePaths() {}
    virtual void FreeAppObjects() {}
    // Makes the application's table database, then DefinePaths.
    virtual void Initialize();
    virtual void DefineGeneralSettings() = 0;
    virtual void LoadUserPreferences() = 0;
    virtual void LoadAppSettings() = 0;

    // ---- cursor stack
    void ChangeCursor(TScreenCursor tCurs);
    void RemoveCurrentCursor();
    const TCursorList& CursorList() const { return *FCursorList; }

    // ---- application log
    void InitiateAppLog();
    void HaltAppLog();
    void AddAppLogEntry(const std::string& s);
    void SaveLog();
    // Opens the log file with the desktop's opener when the log is on and the file exists.
    void ShowLog();
    bool TimeStampLogEntries() const;
    void SetTimeStampLogEntries(bool Value);
    const std::string& AppLogPrefix() const { return FAppLogPrefix; }
    void SetAppLogPrefix(const std::string& Value) { FAppLogPrefix = Value; }
    // The recent entries; nullptr until InitiateAppLog.
    const std::deque<std::string>* LogList() const { return FLogList.get(); }
    bool SuspendLogList() const { return FSuspendLogList; }
    void SetSuspendLogList(bool Value) { FSuspendLogList = Value; }
    TLoggerObj* LoggerObj() const { return fLoggerObj.get(); }
    const std::string& LogFile() const { return FLogFile; }
    void SetLogFile(const std::string& Value) { FLogFile = Value; }

    // Marks the object as living in a library: its application folder then comes from the
    // preferences' Location. A non-empty key is set as UserPreferencesKey.
    void SetAsAppDll(const std::string& UserPrefKey);
    bool IsAppDll() const { return FIsAppDll; }

    std::string UserPreferencesKey() const { return GetUserPreferencesKey(); }
    TUserPreferences* UserPreferences() const { return FUserPreferences.get(); }
    TAppSettings* AppSettings() const { return FAppSettings.get(); }
    TCBDatabase* DB() const { return FDB; }
    TAppPaths& AppPaths() { return *FAppPaths; }
    const TAppPaths& AppPaths() const { return *FAppPaths; }
    bool AltQuotePath() const { return FAltQuotePath; }

    // Folders, each with a trailing '/'.
    const std::string& AppPath() const { return FAppPath; }
    const std::string& DataPath() const { return FDataPath; }
    const std::string& QuotePath() const { return FQuotePath; }

protected:
    TAppInfo();
    // The second phase of construction: Initialize, then the log file name.
    virtual void AfterConstruction();
    // The log file: the program's name with ".log", in the KVRate logs folder when the
    // KVRate folder exists, else in the application folder; the preferences' alternate
    // log folder wins when it exists.
    void DefineLogFile();

    friend struct TAppInfoDeleter;
    // The application's table database (DB()), first so that it goes last: every object of
    // the application that holds its tables is gone before it.
    std::unique_ptr<TCBDatabase> FOwnDB;
    bool FAppObjectsFreed = false;

    std::unique_ptr<TCursorList> FCursorList;
    std::string FAppLogPrefix;
    std::unique_ptr<std::deque<std::string>> FLogList;
    bool FSuspendLogList = false;
    std::unique_ptr<TLoggerObj> fLoggerObj;
    bool FWebServiceCredentialsChecked = false;
    bool FWebServiceCredentialsValid = false;
    TCBDatabase* FDB = nullptr;
    bool FAltQuotePath = false;
    std::unique_ptr<TAppPaths> FAppPaths;
    std::unique_ptr<TAppSettings> FAppSettings;
    std::unique_ptr<TUserPreferences> FUserPreferences;
    std::string FLogFile;
    std::string FUserPreferencesKey;
    bool FIsAppDll = false;
    std::string FAppName;
    std::string FAppPath;
    std::string FDataPath;
    std::string FUserDataPath;
    std::string FQuotePath;
    std::string FUserWinPath;
    std::string FVersionNumber;
    std::string FBuildNumber;
};

// The layer that the table-based applications derive from.
class TCBDBAppInfo : public TAppInfo {
protected:
    TCBDBAppInfo() = default;
};

// Where a form keeps its placement and list settings: a file name without a folder goes to
// the user's own folder (application data + "Kelvary Software/", made when missing); a
// name with a folder stays where it is named.
std::string FormPlacementIniFile(const std::string& IniFileName);
