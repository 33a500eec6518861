/*
 * Loads the integration definitions of a data folder from the layered TsIntgr settings, writes an
 * edited one back, and decides which program an integration may start. A non-empty data path,
 * given to the constructor or to SetDataPath, builds the settings and then runs LoadItems.
 * LoadItems walks the "Available" list and fills each item through ReadItem from the section that
 * "Type Sections" names for its type. The lookups hand out pointers into FItems, which stays the
 * owner until SetDataPath or LoadItems clears the list. SettingsProgram and DesktopProgram go
 * through TrustedProgram, which prefers the user's own settings file and refuses any file another
 * account can change.
 */
#include "appinfo/Intgrini.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/AgencyFiles.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

// Section that lists integration type numbers under the keys "1", "2", and so on; LoadItems stops
// at the first key that is missing or not positive.
const char* const kAvailable = "Available";
// Section that maps each type number to the name of the section holding that integration's fields.
const char* const kTypeSections = "Type Sections";

// The text to store for a field read with environment variables expanded.
std::string AsStored(const std::string& Value, const std::string& AsWritten) {
    // An unedited field, whose value still equals the expansion of what was read, is written back
    // as read, variables and all; an edited field is stored as its new text.
    return Value == ExpandEnvVars(AsWritten) ? AsWritten : Value;
}

}  // namespace

// Copies every member, including the as-written texts, the section and FID, so a copy can be
// passed to UpdateItem in place of the original.
void TIntegrationItem::Assign(const TIntegrationItem& oSource) { *this = oSource; }

std::unique_ptr<TSettingsObj> TIntegrationSettingsBuilder::BuildSettings(const std::string& DataPath) {
    auto settings = std::make_unique<TSettingsObj>();
    settings->SetStorageType(stINI);
    settings->SetSettingsLevel({ssDefault, ssApplication});
    // The trailing delimiter lets a folder given with or without its '/' give the same base,
    // folder + "TsIntgr", from which the default and application layer files are named.
    settings->SetFileNameBase(IncludeTrailingPathDelimiter(NormalizePath(DataPath)) + "TsIntgr");
    return settings;
}

// With an empty data path there are no settings and no items; UpdateItem then throws, and
// UserProgramsFile falls back to a probe.
TIntegrations::TIntegrations(const std::string& DataPath) : FDataPath(DataPath) {
    if (!FDataPath.empty()) {
        BuildSettings();
        LoadItems();
    }
}

TIntegrations::~TIntegrations() = default;

void TIntegrations::BuildSettings() { FSettings = TIntegrationSettingsBuilder::BuildSettings(FDataPath); }

void TIntegrations::SetDataPath(const std::string& Value) {
    // Setting the same folder again keeps the current items, including any in-memory edits; a new
    // folder drops items and settings first, so pointers from the GetItemBy lookups are no longer
    // valid.
    if (Value == FDataPath) return;
    FItems.clear();
    FSettings.reset();
    FDataPath = Value;
    if (!FDataPath.empty()) {
        BuildSettings();
        LoadItems();
    }
}

void TIntegrations::LoadItems() {
    FItems.clear();
    // Keys are read in order from "1". For example 1=3, 2=7 with no key 3 gives two items of types
    // 3 and 7, while 1=3, 2=0, 3=5 gives only type 3.
    for (int n = 1;; ++n) {
        const int type = FSettings->ReadInteger(kAvailable, std::to_string(n), 0);
        if (type <= 0) break;
        auto item = std::make_unique<TIntegrationItem>();
        item->FID = type;
        // FID and FType both start as the listed number; ReadItem may replace FType with the
        // section's IntegrationType, while FID keeps the listed number.
        item->FType = static_cast<int16_t>(type);
        item->FSection = FSettings->ReadString(kTypeSections, std::to_string(type));
        // An item whose type has no section name stays in the list with default fields and an
        // empty section; UpdateItem refuses to write it.
        if (!item->FSection.empty()) ReadItem(*item);
        FItems.push_back(std::move(item));
    }
}

void TIntegrations::ReadItem(TIntegrationItem& I) {
    TSettingsObj& s = *FSettings;
    const std::string& sec = I.FSection;
    const int type = s.ReadInteger(sec, "IntegrationType", 0);
    // Only a positive IntegrationType replaces the type taken from the "Available" list.
    if (type > 0) I.FType = static_cast<int16_t>(type);
    I.FInUse = s.ReadBool(sec, "InUse");
    I.FTwoWay = s.ReadBool(sec, "TwoWay");
    I.FDirectAccessOnly = s.ReadBool(sec, "DirectAccessOnly");
    I.FTwoWayWriteSpecifiedFile = s.ReadBool(sec, "TwoWayWriteSpecific");
    I.FCallExportProgram = s.ReadBool(sec, "CallExportProgram");
    I.FCallIntegrationProgram = s.ReadBool(sec, "CallIntegrationProgram");
    I.FShowExportLocationDialog = s.ReadBool(sec, "ShowExportLocationDialog");
    I.FExportFileNameNoEdit = s.ReadBool(sec, "ExportFileNameNoEdit");
    I.FExportFilePathNoEdit = s.ReadBool(sec, "ExportFilePathNoEdit");
    I.FUserSettings = s.ReadBool(sec, "UserSettings");
    I.FValmundWait = s.ReadBool(sec, "ValmundWait");
    // The only flag read with an explicit default, so it is true when its key is absent.
    I.FRegValueIsFileName = s.ReadBool(sec, "CallProgInfoRegValueIsFileName", true);
    I.FLOBIndicator = s.ReadInteger(sec, "LOBIndicator", 0);
    I.FDescription = s.ReadString(sec, "Description");
    I.FExportFileName = s.ReadString(sec, "ExportFileName");
    I.FImportFileName = s.ReadString(sec, "ImportFileName");
    I.FInfoIniName = s.ReadString(sec, "CallProgInfoIni");
    I.FIniSection = s.ReadString(sec, "CallProgInfoIniSection");
    I.FIniIdentifier = s.ReadString(sec, "CallProgInfoIniIdentifier");
    I.FExportProgramParamsForTwoWay = s.ReadString(sec, "CallProgParametersTwoWay");
    I.FExportProgramParamsRuntime = s.ReadString(sec, "CallProgParametersRunTime");
    I.FCallTSDesktopProgramName = s.ReadString(sec, "CallTSDesktopProgramName");
    I.FCallTSDesktopParameters = s.ReadString(sec, "CallTSDesktopParameters");
    I.FDesktopLinkName = s.ReadString(sec, "DesktopLinkName");
    I.FRegRoot = s.ReadString(sec, "CallProgInfoRegRoot");
    I.FRegKey = s.ReadString(sec, "CallProgInfoRegKey");
    I.FRegValue = s.ReadString(sec, "CallProgInfoRegValue");
    I.FSettingsApp = s.ReadString(sec, "SettingsApp");
    I.FSettingsParams = s.ReadString(sec, "SettingsParams");
    // Each of these four fields keeps both the text as read and its expansion below; UpdateItem
    // passes the pair to AsStored to decide what to write back.
    I.FExportFilePathAsWritten = s.ReadString(sec, "ExportFilePath");
    I.FImportFilePathAsWritten = s.ReadString(sec, "ImportFilePath");
    I.FExportProgramNameAsWritten = s.ReadString(sec, "CallProgName");
    I.FExportProgramParamsAsWritten = s.ReadString(sec, "CallProgParameters");
    I.FExportFilePath = ExpandEnvVars(I.FExportFilePathAsWritten);
    I.FImportFilePath = ExpandEnvVars(I.FImportFilePathAsWritten);
    I.FExportProgramName = ExpandEnvVars(I.FExportProgramNameAsWritten);
    I.FExportProgramParams = ExpandEnvVars(I.FExportProgramParamsAsWritten);
}

TIntegrationItem* TIntegrations::GetItemByIndex(int Index) const {
    // An empty list raises a plain Exception before the range check, which raises EListError
    // naming the index.
    if (FItems.empty()) throw Exception("No integration items in list on GetByIndex");
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[static_cast<size_t>(Index)].get();
}

TIntegrationItem* TIntegrations::GetItemByType(int16_t eType) const {
    // Returns the first match in list order; two items can share a type when a section's
    // IntegrationType repeats another item's number.
    for (const auto& item : FItems)
        if (item->FType == eType) return item.get();
    return nullptr;
}

TIntegrationItem* TIntegrations::GetItemByID(int32_t nID) const {
    for (const auto& item : FItems)
        if (item->FID == nID) return item.get();
    return nullptr;
}

TIntegrationItem* TIntegrations::GetItemByName(const std::string& Name) const {
    // Matches the section name, not the description, ignoring letter case.
    for (const auto& item : FItems)
        if (SameText(item->FSection, Name)) return item.get();
    return nullptr;
}

void TIntegrations::UpdateItem(const TIntegrationItem& I) {
    if (FDataPath.empty() || !FSettings) throw Exception("Data path to integration definition file not specified");
    TSettingsObj& s = *FSettings;
    const std::string& sec = I.FSection;
    // Without this check an item whose type has no entry in "Type Sections" would write its keys
    // under an empty section name.
    if (sec.empty()) throw Exception("Integration " + std::to_string(I.FID) + " has no section to write");
    // The agency's own: where the export goes and what it is called.
    s.WriteString(sec, "ExportFilePath", AsStored(I.FExportFilePath, I.FExportFilePathAsWritten), ssApplication);
    s.WriteString(sec, "ExportFileName", I.FExportFileName, ssApplication);
    // Everything else follows the shipped definitions again.
    s.WriteInteger(sec, "IntegrationType", I.FType, ssDefault);
    s.WriteBool(sec, "InUse", I.FInUse, ssDefault);
    s.WriteBool(sec, "TwoWay", I.FTwoWay, ssDefault);
    s.WriteBool(sec, "DirectAccessOnly", I.FDirectAccessOnly, ssDefault);
    s.WriteBool(sec, "TwoWayWriteSpecific", I.FTwoWayWriteSpecifiedFile, ssDefault);
    s.WriteBool(sec, "CallExportProgram", I.FCallExportProgram, ssDefault);
    s.WriteBool(sec, "CallIntegrationProgram", I.FCallIntegrationProgram, ssDefault);
    s.WriteBool(sec, "ShowExportLocationDialog", I.FShowExportLocationDialog, ssDefault);
    s.WriteBool(sec, "ExportFileNameNoEdit", I.FExportFileNameNoEdit, ssDefault);
    s.WriteBool(sec, "ExportFilePathNoEdit", I.FExportFilePathNoEdit, ssDefault);
    s.WriteBool(sec, "UserSettings", I.FUserSettings, ssDefault);
    s.WriteBool(sec, "ValmundWait", I.FValmundWait, ssDefault);
    s.WriteBool(sec, "CallProgInfoRegValueIsFileName", I.FRegValueIsFileName, ssDefault);
    s.WriteInteger(sec, "LOBIndicator", I.FLOBIndicator, ssDefault);
    s.WriteString(sec, "Description", I.FDescription, ssDefault);
    // Unlike the export path, the import path goes to the default layer with the shipped
    // definitions.
    s.WriteString(sec, "ImportFilePath", AsStored(I.FImportFilePath, I.FImportFilePathAsWritten), ssDefault);
    s.WriteString(sec, "ImportFileName", I.FImportFileName, ssDefault);
    s.WriteString(sec, "CallProgInfoIni", I.FInfoIniName, ssDefault);
    s.WriteString(sec, "CallProgInfoIniSection", I.FIniSection, ssDefault);
    s.WriteString(sec, "CallProgInfoIniIdentifier", I.FIniIdentifier, ssDefault);
    s.WriteString(sec, "CallProgName", AsStored(I.FExportProgramName, I.FExportProgramNameAsWritten), ssDefault);
    s.WriteString(sec, "CallProgParameters", AsStored(I.FExportProgramParams, I.FExportProgramParamsAsWritten),
                  ssDefault);
    s.WriteString(sec, "CallProgParametersTwoWay", I.FExportProgramParamsForTwoWay, ssDefault);
    s.WriteString(sec, "CallProgParametersRunTime", I.FExportProgramParamsRuntime, ssDefault);
    s.WriteString(sec, "CallTSDesktopProgramName", I.FCallTSDesktopProgramName, ssDefault);
    s.WriteString(sec, "CallTSDesktopParameters", I.FCallTSDesktopParameters, ssDefault);
    s.WriteString(sec, "DesktopLinkName", I.FDesktopLinkName, ssDefault);
    s.WriteString(sec, "CallProgInfoRegRoot", I.FRegRoot, ssDefault);
    s.WriteString(sec, "CallProgInfoRegKey", I.FRegKey, ssDefault);
    s.WriteString(sec, "CallProgInfoRegValue", I.FRegValue, ssDefault);
    s.WriteString(sec, "SettingsApp", I.FSettingsApp, ssDefault);
    s.WriteString(sec, "SettingsParams", I.FSettingsParams, ssDefault);
    s.UpdateFile();
}

std::string TIntegrations::UserProgramsFile() const {
    // Without settings, a probe with INI storage and the bare base "TsIntgr" still names the
    // user's layer file, so the file can be shown before any data folder is set.
    if (FSettings) return FSettings->LayerFileName(ssUser);
    TSettingsObj probe;
    probe.SetStorageType(stINI);
    probe.SetFileNameBase("TsIntgr");
    return probe.LayerFileName(ssUser);
}

namespace {

// Empty when no other account can change File (or, while it does not exist, create it);
// otherwise why another account could.
std::string WhoElseCanChange(const std::string& File) {
    std::string why;
    struct stat st {};
    const std::string path = LocatePath(File);
    // lstat judges a link itself, not its target. Only a missing file switches the check to the
    // folder where it would be created; any other lstat error falls through to checking the path
    // itself.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(path));
        // A bare file name has no folder part, so the current folder "." is checked.
        if (OnlyUserCanChange(folder.empty() ? std::string(".") : folder, &why)) return "";
        return why.empty() ? "another account could create " + File : why;
    }
    if (OnlyUserCanChange(path, &why)) return "";
    return why.empty() ? "another account could change " + File : why;
}

}  // namespace

TIntegrationProgram TIntegrations::TrustedProgram(const TIntegrationItem& I, const std::string& What,
                                                  const std::string& ProgramKey, const std::string& ParamsKey,
                                                  const std::string& SharedProgram,
                                                  const std::string& SharedParams) const {
    TIntegrationProgram p;
    const std::string userFile = UserProgramsFile();
    // Hint appended to refusals of the shared files, pointing the user to the two keys in their
    // own file.
    const std::string where = "Set \"" + ProgramKey + "\" and \"" + ParamsKey + "\" in section [" + I.FSection +
                              "] of your own settings file " + userFile + " instead.";
    // The user's own file first: what it names for the item wins, both keys together.
    if (!I.FSection.empty() && FileExists(LocatePath(userFile))) {
        // A user file that cannot be read refuses the program rather than falling back to the
        // shared definitions.
        try {
            const TIniFile user(userFile);
            // Either key present takes both from the user file; a key that is missing there reads
            // as empty, even when the shared definitions set it.
            if (user.ValueExists(I.FSection, ProgramKey) || user.ValueExists(I.FSection, ParamsKey)) {
                p.Source = userFile;
                // A user file that other accounts can change is refused outright, with no fallback
                // to the shared definitions.
                if (const std::string why = WhoElseCanChange(userFile); !why.empty()) {
                    p.Refusal = "The " + What + " of \"" + I.FDescription + "\" is not started: " + why +
                                " Only a program and arguments that no other account can change are used.";
                    return p;
                }
                p.Program = user.ReadString(I.FSection, ProgramKey, "");
                p.Parameters = user.ReadString(I.FSection, ParamsKey, "");
                return p;
            }
        } catch (const Exception& e) {
            p.Source = userFile;
            p.Refusal = "The " + What + " of \"" + I.FDescription + "\" is not started: " + e.what();
            return p;
        }
    }
    // When nothing is named anywhere, the result has no Source, Refusal or Program.
    if (SharedProgram.empty() && SharedParams.empty()) return p;
    // Then the definitions of the data folder, but only when they are this user's alone.
    const std::string defaults = FSettings ? FSettings->LayerFileName(ssDefault) : std::string();
    // Source names the default layer file, even when the refusal below is for the application
    // layer file.
    p.Source = defaults;
    // Both layers must pass, because the item's fields were read through both; the first layer
    // that fails decides the refusal.
    for (const TeSettingScope scope : {ssDefault, ssApplication}) {
        if (!FSettings) break;
        const std::string file = FSettings->LayerFileName(scope);
        if (const std::string why = WhoElseCanChange(file); !why.empty()) {
            p.Refusal = "The " + What + " of \"" + I.FDescription + "\" named in " + file +
                        " is not started: that file is shared with other accounts (" + why +
                        "), and a program or its arguments are never taken from a file another account can "
                        "change. " +
                        where;
            return p;
        }
    }
    // The item's fields as ReadItem read them, and started only once both layer files have passed.
    p.Program = SharedProgram;
    p.Parameters = SharedParams;
    return p;
}

TIntegrationProgram TIntegrations::SettingsProgram(const TIntegrationItem& I) const {
    // Uses the same key names as the definition sections, so an override in the user's file is
    // written exactly as the shared one.
    return TrustedProgram(I, "settings program", "SettingsApp", "SettingsParams", I.FSettingsApp, I.FSettingsParams);
}

TIntegrationProgram TIntegrations::DesktopProgram(const TIntegrationItem& I) const {
    // Same rule as SettingsProgram, applied to the desktop program keys.
    return TrustedProgram(I, "desktop program", "CallTSDesktopProgramName", "CallTSDesktopParameters",
                          I.FCallTSDesktopProgramName, I.FCallTSDesktopParameters);
}
