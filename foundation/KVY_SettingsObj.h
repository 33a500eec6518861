#pragma once
// One group of settings kept in up to three files of one format, read as layers: defaults
// shipped with the program (never written), an application file beside it and a user file
// in the user's application-data folder. A read answers from the highest layer that holds
// the item; a write keeps a value only where it differs from the layer below, so the higher
// files hold nothing but deviations. Writes change memory until UpdateFile.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kvyDataStorage.h"
#include "platform/Exceptions.h"

class TkvyValuesList;

enum TeSettingScope { ssNone, ssDefault, ssApplication, ssUser };

class TeSettingScopes {
public:
    TeSettingScopes() = default;
    TeSettingScopes(std::initializer_list<TeSettingScope> Scopes) {
        for (TeSettingScope s : Scopes) Include(s);
    }
    void Include(TeSettingScope Scope) { FBits |= 1u << Scope; }
    bool Contains(TeSettingScope Scope) const { return (FBits & (1u << Scope)) != 0; }
    bool operator==(const TeSettingScopes& Other) const { return FBits == Other.FBits; }

private:
    unsigned FBits = 0;
};

enum TeSettingsStorageType { stNone, stINI, stXML };

class ESettingsObj : public Exception {
public:
    using Exception::Exception;
};

class TSettingsObj {
public:
    TSettingsObj();
    virtual ~TSettingsObj();  // nothing is written
    TSettingsObj(const TSettingsObj&) = delete;
    TSettingsObj& operator=(const TSettingsObj&) = delete;

    // The user's folder: application data + "Kelvary Software/".
    const std::string& LocalDir() const { return FLocalDir; }
    void SetLocalDir(const std::string& Value);
    const std::string& TempDir() const { return FTempDir; }
    void SetTempDir(const std::string& Value) { FTempDir = Value; }
    TeSettingsStorageType StorageType() const { return FStorageType; }
    void SetStorageType(TeSettingsStorageType Value);
    // Folder (the program's when none; "./" relative to it) + the first 7 characters of the
    // name without its extension.
    const std::string& FileNameBase() const { return FFileNameBase; }
    void SetFileNameBase(const std::string& Value);
    const TeSettingScopes& SettingsLevel() const { return FSettingsLevel; }
    void SetSettingsLevel(const TeSettingScopes& Value);
    // The root element of new XML files; "KVYSettings" when empty.
    const std::string& RootSection() const { return FRootSection; }
    void SetRootSection(const std::string& Value) { FRootSection = Value; }

    // The file of a layer.
    std::string LayerFileName(TeSettingScope Scope) const;

    void LoadFile();
    void UpdateFile();

    std::string ReadString(const std::string& sSection, const std::string& sItem);
    std::string ReadString(const std::string& sSection, const std::string& sItem, const std::string& sDefault);
    bool ReadBool(const std::string& sSection, const std::string& sItem);
    bool ReadBool(const std::string& sSection, const std::string& sItem, bool Default);
    int ReadInteger(const std::string& sSection, const std::string& sItem);
    int ReadInteger(const std::string& sSection, const std::string& sItem, int Default);

    void WriteString(const std::string& sSection, const std::string& sItem, const std::string& sValue,
                     TeSettingScope eScope);
    void WriteBool(const std::string& sSection, const std::string& sItem, bool bValue, TeSettingScope eScope);
    void WriteInteger(const std::string& sSection, const std::string& sItem, int nValue, TeSettingScope eScope);
    void WriteCDATA(const std::string& sSection, const std::string& sItem, const std::string& sValue,
                    TeSettingScope eScope);

    void EraseSection(const std::string& sSection);
    void EraseSectionByScope(const std::string& sSection, TeSettingScope eScope);

    void ReadSections(std::vector<std::string>* oStrings);
    void ReadSections(const std::string& sPath, bool bInclValues, std::vector<std::string>* oStrings);
    void ReadSectionsByScope(TeSettingScope eScope, std::vector<std::string>* oStrings);
    void ReadSectionsByScope(const std::string& sPath, TeSettingScope eScope, std::vector<std::string>* oStrings,
                             bool bInclValues);
    void ReadSectionValues(const std::string& sPath, TkvyValuesList* oValues);

private:
    void FreeLayers();
    void OpenLayers();
    void OpenLayerFile(TkvyDataStorage& Storage);
    TkvyDataStorage* Layer(TeSettingScope Scope) const;
    void DoWriteString(const std::string& sSection, const std::string& sItem, const std::string& sValue,
                       TeSettingScope eScope, bool bCDATA);
    void DoReadSections(const std::string& sPath, TeSettingScope eScope, bool bInclValues,
                        std::vector<std::string>* oStrings);

    std::string FLocalDir;
    std::string FTempDir;
    TeSettingsStorageType FStorageType = stNone;
    std::string FFileNameBase;
    TeSettingScopes FSettingsLevel{ssDefault, ssApplication, ssUser};
    std::string FRootSection;
    std::unique_ptr<TkvyDataStorage> FDefData;
    std::unique_ptr<TkvyDataStorage> FAppData;
    std::unique_ptr<TkvyDataStorage> FUsrData;
};
