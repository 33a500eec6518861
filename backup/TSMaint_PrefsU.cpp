/*
 * Reads and writes the maintenance settings of one data root and appends to its maintenance log.
 * OpenMaintSettings builds the layered settings object that every reader here uses. The
 * constructor reads each value once into a field. Each setter updates its field and writes through
 * Store, which saves the application layer at once. The transferred-notes functions open a fresh
 * settings object on each call, so they share no cached state with an instance. Log creates its
 * logger on first use.
 */
#include "backup/TSMaint_PrefsU.h"

#include <charconv>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_LoggerObj.h"
#include "foundation/KVY_SettingsObj.h"
#include "platform/Paths.h"

namespace {

// Section paths under the root element; kTop is the root element itself, for items stored directly
// under it.
constexpr const char* kBackup = "KVYSettings/Backup";
constexpr const char* kTrace = "KVYSettings/TraceBackup";
constexpr const char* kRestructure = "KVYSettings/Restructure";
constexpr const char* kEmail = "KVYSettings/Email";
constexpr const char* kAutoCleanup = "KVYSettings/AutoCleanup";
constexpr const char* kUpkeep = "KVYSettings/DBUpkeep";
constexpr const char* kRestore = "KVYSettings/Restore";
constexpr const char* kDatabase = "KVYSettings/Database";
constexpr const char* kTop = "KVYSettings";

std::string NotesSection(const std::string& LOB) { return "KVYSettings/TransferredNotes_" + LOB; }

// Returns Default unless the trimmed text is wholly one integer: " 42 " gives 42, but "42x"
// (parsing stops early), "+5" (from_chars takes no '+') and an out-of-range number all give
// Default.
int64_t ParseInt64(const std::string& Text, int64_t Default) {
    const std::string t = Trim(Text);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return (t.empty() || ec != std::errc() || end != t.data() + t.size()) ? Default : value;
}

}  // namespace

// The separator is added again after LocatePath, so the result ends in one whatever LocatePath
// returns.
std::string MaintRootPath(const std::string& Root) {
    return IncludeTrailingPathDelimiter(LocatePath(IncludeTrailingPathDelimiter(NormalizePath(Root))));
}

std::unique_ptr<TSettingsObj> OpenMaintSettings(const std::string& Root) {
    auto settings = std::make_unique<TSettingsObj>();
    settings->SetStorageType(stXML);
    settings->SetRootSection("KVYSettings");
    settings->SetFileNameBase(MaintRootPath(Root) + "TSMaint");
    // A root without a defaults file reads the built-in defaults of the callers; a layer
    // whose file is missing would otherwise fail every read.
    if (!FileExists(LocatePath(settings->LayerFileName(ssDefault))))
        settings->SetSettingsLevel(TeSettingScopes{ssApplication, ssUser});
    return settings;
}

// FRootPath is declared before FSettings, so it is initialised first and OpenMaintSettings
// receives the already normalised root.
TTSMaint_Prefs::TTSMaint_Prefs(const std::string& pRootPath)
    : FRootPath(MaintRootPath(pRootPath)), FSettings(OpenMaintSettings(FRootPath)) {
    TSettingsObj& s = *FSettings;
    FEnabled = s.ReadBool(kBackup, "Enabled", true);
    FTraceBackup = s.ReadBool(kTrace, "Enabled", false);
    FRollBackupPath = NormalizePath(s.ReadString(kBackup, "RollBackupPath", FRootPath + "RollBackup"));
    FLatestBackupDate = s.ReadString(kBackup, "LatestBackupDate");
    FUserBackupFile = s.ReadString(kBackup, "UserBackupFile");
    FUserBackupPath = s.ReadString(kBackup, "UserBackupPath");
    FCapacity = s.ReadInteger(kBackup, "Capacity", 30);
    FLocalRestructure = s.ReadBool(kRestructure, "Local", true);
    FEmailAddress = s.ReadString(kEmail, "EmailAddress");
    FAutoCleanupEnabled = s.ReadBool(kAutoCleanup, "Enabled", true);
    FLatestCleanupDate = s.ReadString(kAutoCleanup, "LatestCleanupDate");
    FLatestDBUpkeepDate = s.ReadString(kUpkeep, "LatestDBUpkeepDate");
    FLatestRestoreDate = s.ReadString(kRestore, "LatestRestoreDate");
    FLatestRestoreUser = s.ReadString(kRestore, "LatestRestoreUser");
    // Read as text and parsed to 64 bits so sizes beyond int survive; unreadable text gives 0.
    FStructSize = ParseInt64(s.ReadString(kDatabase, "StructSize"), 0);
    FViewRTRXml = s.ReadBool(kTop, "ViewRTRXml", false);
    // The existence check resolves letter case first, so a folder that exists under other casing
    // is not created again.
    if (FEnabled && !DirectoryExists(LocatePath(FRollBackupPath))) ForceDirectories(FRollBackupPath);
}

TTSMaint_Prefs::~TTSMaint_Prefs() = default;

// Every setter saves the whole file, so several setters in a row write it once each.
void TTSMaint_Prefs::Store(const char* Section, const char* Item, const std::string& Value) {
    FSettings->WriteString(Section, Item, Value, ssApplication);
    FSettings->UpdateFile();
}

void TTSMaint_Prefs::SetEnabled(bool Value) {
    FEnabled = Value;
    Store(kBackup, "Enabled", Value ? "1" : "0");
}

void TTSMaint_Prefs::SetAutoCleanupEnabled(bool Value) {
    FAutoCleanupEnabled = Value;
    Store(kAutoCleanup, "Enabled", Value ? "1" : "0");
}

void TTSMaint_Prefs::SetViewRTRXml(bool Value) {
    FViewRTRXml = Value;
    Store(kTop, "ViewRTRXml", Value ? "1" : "0");
}

void TTSMaint_Prefs::SetCapacity(int Value) {
    FCapacity = Value;
    Store(kBackup, "Capacity", std::to_string(Value));
}

void TTSMaint_Prefs::SetStructSize(int64_t Value) {
    FStructSize = Value;
    Store(kDatabase, "StructSize", std::to_string(Value));
}

void TTSMaint_Prefs::SetUserBackupFile(const std::string& Value) {
    FUserBackupFile = Value;
    Store(kBackup, "UserBackupFile", Value);
}

void TTSMaint_Prefs::SetUserBackupPath(const std::string& Value) {
    FUserBackupPath = Value;
    Store(kBackup, "UserBackupPath", Value);
}

void TTSMaint_Prefs::SetLatestBackupDate(const std::string& Value) {
    FLatestBackupDate = Value;
    Store(kBackup, "LatestBackupDate", Value);
}

void TTSMaint_Prefs::SetLatestDBUpkeepDate(const std::string& Value) {
    FLatestDBUpkeepDate = Value;
    Store(kUpkeep, "LatestDBUpkeepDate", Value);
}

void TTSMaint_Prefs::SetLatestRestoreDate(const std::string& Value) {
    FLatestRestoreDate = Value;
    Store(kRestore, "LatestRestoreDate", Value);
}

void TTSMaint_Prefs::SetLatestRestoreUser(const std::string& Value) {
    FLatestRestoreUser = Value;
    Store(kRestore, "LatestRestoreUser", Value);
}

void TTSMaint_Prefs::SetLatestCleanupDate(const std::string& Value) {
    FLatestCleanupDate = Value;
    Store(kAutoCleanup, "LatestCleanupDate", Value);
}

// An empty value reads the address from the defaults layer alone, so application and user values
// cannot mask it. Without a defaults file, OpenMaintSettings has dropped that layer and the
// address stays empty. The result is stored in the application layer either way.
void TTSMaint_Prefs::SetEmailAddress(const std::string& Value) {
    std::string value = Value;
    if (value.empty()) {
        auto defaults = OpenMaintSettings(FRootPath);
        if (defaults->SettingsLevel().Contains(ssDefault)) {
            defaults->SetSettingsLevel(TeSettingScopes{ssDefault});
            value = defaults->ReadString(kEmail, "EmailAddress");
        }
    }
    FEmailAddress = value;
    Store(kEmail, "EmailAddress", value);
}

// Entries are saved after each call. With Subject "Backup" and Details "done" the text is "-->
// Backup : done"; with no Details it ends in a space.
void TTSMaint_Prefs::Log(const std::string& Subject, const std::string& Details) {
    if (!FLog) {
        FLog = std::make_unique<TLoggerObj>();
        FLog->SetFileName(FRootPath + "TSMaint.log");
        FLog->SetIncludeMachineInfo(false);
        FLog->SetAppend(true);
    }
    FLog->AddToLog("--> " + Subject + " " + (Details.empty() ? std::string() : ": " + Details));
    FLog->SaveToDisk();
}

// Scans Plan_0 to Plan_{Count-1}. An empty or non-numeric entry parses to INT64_MIN, which no int
// plan ID equals, so it never matches.
bool TTSMaint_Prefs::IsTransferredNotes(const std::string& LOB, int pPlanID, const std::string& sRootPath) {
    auto s = OpenMaintSettings(sRootPath);
    const std::string section = NotesSection(LOB);
    const int count = s->ReadInteger(section, "Count", 0);
    for (int i = 0; i < count; ++i) {
        const std::string text = Trim(s->ReadString(section, "Plan_" + std::to_string(i)));
        if (!text.empty() && ParseInt64(text, INT64_MIN) == pPlanID) return true;
    }
    return false;
}

// Appends at index Count, then raises Count: with Count 2, writes Plan_2 and sets Count to 3.
void TTSMaint_Prefs::SetTransferredNotes(const std::string& LOB, int pPlanID, const std::string& sRootPath) {
    if (IsTransferredNotes(LOB, pPlanID, sRootPath)) return;
    auto s = OpenMaintSettings(sRootPath);
    const std::string section = NotesSection(LOB);
    const int count = s->ReadInteger(section, "Count", 0);
    s->WriteInteger(section, "Plan_" + std::to_string(count), pPlanID, ssApplication);
    s->WriteInteger(section, "Count", count + 1, ssApplication);
    s->UpdateFile();
}
