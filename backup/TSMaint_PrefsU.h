#pragma once
// The maintenance settings of one data root and its maintenance log.
//
// The settings are the layered XML files root + "TSMaintd.xml" (defaults, optional),
// root + "TSMainta.xml" (written here) and "TSMaintu.xml" in the user's settings folder,
// root element "KVYSettings". Without a defaults file every value starts from the built-in
// default below. An instance reads everything once when created; each setter writes its one
// value to the application file at once. The log is root + "TSMaint.log", appended to.
#include <cstdint>
#include <memory>
#include <string>

class TSettingsObj;
class TLoggerObj;

// The layered settings root + "TSMaint" (Root gets a trailing separator). The defaults file
// takes part only when it exists.
std::unique_ptr<TSettingsObj> OpenMaintSettings(const std::string& Root);

// The root as the maintenance code uses it: normalised, resolved ignoring letter case, with
// a trailing '/'.
std::string MaintRootPath(const std::string& Root);

class TTSMaint_Prefs {
public:
    // Reads every value; when backup is enabled, creates RollBackupPath (with its parents)
    // when it is missing. Errors of the settings files propagate.
    explicit TTSMaint_Prefs(const std::string& pRootPath);
    ~TTSMaint_Prefs();
    TTSMaint_Prefs(const TTSMaint_Prefs&) = delete;
    TTSMaint_Prefs& operator=(const TTSMaint_Prefs&) = delete;

    const std::string& RootPath() const { return FRootPath; }  // with a trailing '/'

    bool Enabled() const { return FEnabled; }                              // default true
    bool TraceBackup() const { return FTraceBackup; }                      // default false
    const std::string& RollBackupPath() const { return FRollBackupPath; }  // default root + "RollBackup"
    const std::string& LatestBackupDate() const { return FLatestBackupDate; }
    const std::string& UserBackupFile() const { return FUserBackupFile; }
    const std::string& UserBackupPath() const { return FUserBackupPath; }
    int Capacity() const { return FCapacity; }                   // default 30
    bool LocalRestructure() const { return FLocalRestructure; }  // default true
    const std::string& EmailAddress() const { return FEmailAddress; }
    bool AutoCleanupEnabled() const { return FAutoCleanupEnabled; }  // default true
    const std::string& LatestCleanupDate() const { return FLatestCleanupDate; }
    const std::string& LatestDBUpkeepDate() const { return FLatestDBUpkeepDate; }
    const std::string& LatestRestoreDate() const { return FLatestRestoreDate; }
    const std::string& LatestRestoreUser() const { return FLatestRestoreUser; }
    // Byte count of the template folder at the last restructure (64-bit; 0 when none).
    int64_t StructSize() const { return FStructSize; }
    bool ViewRTRXml() const { return FViewRTRXml; }

    // Each assigns the value and writes it to the application file at once.
    void SetEnabled(bool Value);
    void SetAutoCleanupEnabled(bool Value);
    void SetViewRTRXml(bool Value);
    void SetCapacity(int Value);
    void SetStructSize(int64_t Value);
    void SetUserBackupFile(const std::string& Value);
    void SetUserBackupPath(const std::string& Value);
    void SetLatestBackupDate(const std::string& Value);
    void SetLatestDBUpkeepDate(const std::string& Value);
    void SetLatestRestoreDate(const std::string& Value);
    void SetLatestRestoreUser(const std::string& Value);
    void SetLatestCleanupDate(const std::string& Value);
    // An empty value puts back the defaults file's address.
    void SetEmailAddress(const std::string& Value);

    // Appends "<time stamp> --> " + Subject + " " and, when Details is not empty, ": " +
    // Details to the maintenance log.
    void Log(const std::string& Subject, const std::string& Details = "");

    // The plans of a line of business whose notes were transferred, kept in the settings
    // of sRootPath.
    static bool IsTransferredNotes(const std::string& LOB, int pPlanID, const std::string& sRootPath);
    // Adds the plan when it is not listed yet; a listed plan writes nothing.
    static void SetTransferredNotes(const std::string& LOB, int pPlanID, const std::string& sRootPath);

    TSettingsObj& Settings() { return *FSettings; }

private:
    void Store(const char* Section, const char* Item, const std::string& Value);

    std::string FRootPath;
    std::unique_ptr<TSettingsObj> FSettings;
    std::unique_ptr<TLoggerObj> FLog;
    bool FEnabled = true;
    bool FTraceBackup = false;
    std::string FRollBackupPath;
    std::string FLatestBackupDate;
    std::string FUserBackupFile;
    std::string FUserBackupPath;
    int FCapacity = 30;
    bool FLocalRestructure = true;
    std::string FEmailAddress;
    bool FAutoCleanupEnabled = true;
    std::string FLatestCleanupDate;
    std::string FLatestDBUpkeepDate;
    std::string FLatestRestoreDate;
    std::string FLatestRestoreUser;
    int64_t FStructSize = 0;
    bool FViewRTRXml = false;
};
