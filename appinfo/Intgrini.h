#pragma once
// The integrations a quote can be exported to, defined in layered INI settings in the data
// folder: "TsIntgrd.ini" (the shipped defaults) and "TsIntgra.ini" (the agency's changes).
// Section "Available" lists the integration type numbers under the keys "1", "2", ...;
// section "Type Sections" names each type's own section.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KVY_SettingsObj.h"
#include "platform/Exceptions.h"

class TIntegrationItem {
public:
    // Copies every field.
    virtual void Assign(const TIntegrationItem& oSource);
    virtual ~TIntegrationItem() = default;

    // The format "%s%s" of export folder and export file name (likewise for import).
    std::string GetFullExportFileName() const { return FExportFilePath + FExportFileName; }
    std::string GetFullImportFileName() const { return FImportFilePath + FImportFileName; }

    int32_t ID() const { return FID; }
    void SetID(int32_t Value) { FID = Value; }
    int16_t IntegrationType() const { return FType; }
    void SetIntegrationType(int16_t Value) { FType = Value; }

    int32_t FID = 0;
    int16_t FType = 0;
    bool FInUse = false;
    bool FTwoWay = false;
    int32_t FLOBIndicator = 0;
    bool FDirectAccessOnly = false;
    std::string FSection;
    std::string FDescription;
    std::string FExportFilePath;
    std::string FExportFileName;
    std::string FImportFilePath;
    std::string FImportFileName;
    bool FTwoWayWriteSpecifiedFile = false;
    bool FCallExportProgram = false;
    bool FCallIntegrationProgram = false;
    std::string FInfoIniName;
    std::string FIniSection;
    std::string FIniIdentifier;
    std::string FExportProgramName;
    std::string FExportProgramParams;
    std::string FExportProgramParamsForTwoWay;
    std::string FExportProgramParamsRuntime;
    std::string FCallTSDesktopProgramName;
    std::string FCallTSDesktopParameters;
    std::string FDesktopLinkName;
    bool FShowExportLocationDialog = false;
    std::string FRegRoot;
    std::string FRegKey;
    std::string FRegValue;
    bool FRegValueIsFileName = false;
    bool FExportFileNameNoEdit = false;
    bool FExportFilePathNoEdit = false;
    bool FUserSettings = false;
    std::string FSettingsApp;
    std::string FSettingsParams;
    bool FValmundWait = false;

    // "ExportFilePath", "ImportFilePath", "CallProgName" and "CallProgParameters" may name
    // environment variables as %NAME%: the fields above hold them expanded, these as written
    // in the file. Writing back stores the written form as long as the field still equals
    // its expansion, so one user's folders never reach the shared file.
    std::string FExportFilePathAsWritten;
    std::string FImportFilePathAsWritten;
    std::string FExportProgramNameAsWritten;
    std::string FExportProgramParamsAsWritten;
};

// A program of an integration and its arguments, as they may be started. The definitions in the
// data folder are shared by every account of the agency, so a program and its arguments are
// taken from them only when no other account can change them (the files and every folder above
// them); the user's own "TsIntgru.ini" (in the user's settings folder, same sections and keys)
// always may name them, and is read first.
struct TIntegrationProgram {
    std::string Program;     // as written (may hold "%Relative%"); empty when none is set
    std::string Parameters;  // as written
    std::string Source;      // the file they were read from
    std::string Refusal;     // not empty: they must not be started, and why (names where to set them)
};

class TIntegrations {
public:
    // Builds the settings and loads the items when DataPath is not empty.
    explicit TIntegrations(const std::string& DataPath);
    virtual ~TIntegrations();
    TIntegrations(const TIntegrations&) = delete;
    TIntegrations& operator=(const TIntegrations&) = delete;

    const std::string& DataPath() const { return FDataPath; }
    // A different folder drops the settings and items and builds them anew for it.
    void SetDataPath(const std::string& Value);
    int Count() const { return static_cast<int>(FItems.size()); }

    // Exception "No integration items in list on GetByIndex" when the list is empty.
    TIntegrationItem* GetItemByIndex(int Index) const;
    TIntegrationItem* GetItemByType(int16_t eType) const;            // nullptr when none
    TIntegrationItem* GetItemByID(int32_t nID) const;                // nullptr when none
    TIntegrationItem* GetItemByName(const std::string& Name) const;  // section name, ignoring case

    // Writes the item's section: "ExportFilePath" and "ExportFileName" as the agency's own
    // (application file), every other key back to the shipped defaults (which removes it
    // from the application file); then saves. Exception "Data path to integration definition
    // file not specified" without a data folder.
    void UpdateItem(const TIntegrationItem& oItem);

    // The settings program ("SettingsApp", "SettingsParams") and the desktop program
    // ("CallTSDesktopProgramName", "CallTSDesktopParameters") of an item, from a place no other
    // account can change (see TIntegrationProgram).
    TIntegrationProgram SettingsProgram(const TIntegrationItem& oItem) const;
    TIntegrationProgram DesktopProgram(const TIntegrationItem& oItem) const;
    // The user's own file of integration programs: "TsIntgru.ini" in the user's settings folder.
    std::string UserProgramsFile() const;

    static std::string GetSettingsFileName() { return "TsIntgrd.ini"; }
    static std::string GetOldSettingsFileName() { return "TsIntgr8.Ini"; }
    TSettingsObj* Settings() const { return FSettings.get(); }

protected:
    void BuildSettings();
    void LoadItems();
    void ReadItem(TIntegrationItem& Item);
    TIntegrationProgram TrustedProgram(const TIntegrationItem& oItem, const std::string& What,
                                       const std::string& ProgramKey, const std::string& ParamsKey,
                                       const std::string& SharedProgram, const std::string& SharedParams) const;

    std::unique_ptr<TSettingsObj> FSettings;
    std::vector<std::unique_ptr<TIntegrationItem>> FItems;
    std::string FDataPath;
};

// Builds the layered settings of the integration definitions of a data folder.
class TIntegrationSettingsBuilder {
public:
    static std::unique_ptr<TSettingsObj> BuildSettings(const std::string& DataPath);
};
