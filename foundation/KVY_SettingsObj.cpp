/*
 * Keeps one group of settings in up to three storage objects (default, application, user), which
 * OpenLayers creates only when they are needed. Changing the file base, format, folder or level
 * only drops layers, and the next call rebuilds them. Every read, write, erase and listing method
 * calls OpenLayers before it touches a layer. Opening the application and user files creates a
 * missing file with an empty skeleton, and replaces a file that still cannot be parsed after a
 * second try under the file's lock. Reads overlay the layers from default upward. DoWriteString
 * rewrites the application and user entries so each keeps only values that differ from what lies
 * below. Nothing reaches disk until UpdateFile flushes the two writable layers.
 */
#include "foundation/KVY_SettingsObj.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/AppObjs.h"
#include "foundation/GenRoutines.h"
#include "foundation/KVY_General.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"
#include "platform/SharedFileLock.h"

namespace {

// "yyyymmdd" + "hhnnsszzz" of the current local time.
std::string MoveAsideStamp() { return FormatDateTime("yyyymmddhhnnsszzz", Now()); }

// Creates a file that does not exist yet with the given bytes; an existing file is never
// touched. It is made through the agency-file layer: the settings usually live in the shared
// data folder, where a colleague may have put a link on the way to it, and no link is followed.
// False when another program created the file first (its file is kept).
bool CreateNewFile(const std::string& Path, const std::string& Bytes) {
    std::string error;
    if (SafeCreateNewFile(Path, Bytes, &error)) return true;
    // A failed creation is classified by errno. EEXIST means the file appeared between the
    // caller's existence check and the creation, and OpenLayerFile then loads that file. Any other
    // cause raises ESettingsObj carrying the layer's error text.
    if (errno == EEXIST) return false;
    throw ESettingsObj(error);
}

// Case-insensitive: the upper-cased message is searched for "PARSER ERROR" anywhere in it. Only
// storage errors whose text contains that phrase count as an unreadable file.
bool IsParserError(const std::string& Message) { return UpperCase(Message).find("PARSER ERROR") != std::string::npos; }

}  // namespace

// SetFileNameBase runs after the initializers, so the base starts as the program's own folder and
// shortened name; its FreeLayers has nothing to free yet.
TSettingsObj::TSettingsObj() : FLocalDir(GetCompanyAppDataFolder()), FTempDir(TempFolder()) {
    SetFileNameBase(ProgramFile());
}

TSettingsObj::~TSettingsObj() = default;

void TSettingsObj::FreeLayers() {
    FDefData.reset();
    FAppData.reset();
    FUsrData.reset();
}

void TSettingsObj::SetLocalDir(const std::string& Value) {
    // Only the user layer depends on this folder, so the default and application layers stay open;
    // the next OpenLayers rebuilds the user layer from the new folder.
    if (Value != FLocalDir) FUsrData.reset();  // the user file lives there
    FLocalDir = Value;
}

void TSettingsObj::SetStorageType(TeSettingsStorageType Value) {
    // Every layer's extension depends on the format, so all three are dropped and reopened by the
    // next OpenLayers under the new extension; setting the same type keeps them.
    if (Value != FStorageType) FreeLayers();
    FStorageType = Value;
}

void TSettingsObj::SetFileNameBase(const std::string& Value) {
    std::string path = NormalizePath(Value);
    std::string folder = ExtractFilePath(path);
    // A bare name takes the program's folder. A folder starting with "./" has those two characters
    // replaced by the program folder, so "./conf/Inventory.exe" gives the program folder followed
    // by "conf/".
    if (folder.empty())
        folder = ProgramFolder();
    else if (folder.rfind("./", 0) == 0)
        folder = ProgramFolder() + folder.substr(2);
    std::string name = ExtractFileName(path);
    // The extension is cut off and at most 7 characters are kept: "Inventory.exe" gives "Invento".
    // A name without an extension is only shortened.
    name = CopyChars(name.substr(0, name.size() - ExtractFileExt(name).size()), 1, 7);
    FFileNameBase = IncludeTrailingPathDelimiter(folder) + name;
    // Every layer file name derives from the base, so the open layers are dropped.
    FreeLayers();
}

void TSettingsObj::SetSettingsLevel(const TeSettingScopes& Value) {
    FSettingsLevel = Value;
    // The layers are dropped even when the new level equals the old one; layers outside the level
    // are then never created.
    FreeLayers();
}

std::string TSettingsObj::LayerFileName(TeSettingScope Scope) const {
    // stNone also yields ".xml", matching OpenLayers, which opens stNone as XML.
    std::string ext = FStorageType == stINI ? ".ini" : ".xml";
    switch (Scope) {
        case ssDefault:
            return FFileNameBase + "d" + ext;
        case ssApplication:
            return FFileNameBase + "a" + ext;
        case ssUser:
            // The user file sits in LocalDir under the base's file name only. With base
            // "Apps/Invento", LocalDir "Data" and INI this gives "Data/Inventou.ini".
            return IncludeTrailingPathDelimiter(FLocalDir) + ExtractFileName(FFileNameBase) + "u" + ext;
        default:
            return "";
    }
}

TkvyDataStorage* TSettingsObj::Layer(TeSettingScope Scope) const {
    // A layer outside SettingsLevel is answered as null even when its storage object exists, and a
    // layer not yet opened is null too.
    if (!FSettingsLevel.Contains(Scope)) return nullptr;
    switch (Scope) {
        case ssDefault:
            return FDefData.get();
        case ssApplication:
            return FAppData.get();
        case ssUser:
            return FUsrData.get();
        default:
            return nullptr;
    }
}

void TSettingsObj::OpenLayerFile(TkvyDataStorage& Storage) {
    const std::string& name = Storage.StorageName();
    std::string path = LocatePath(name);
    bool xml = Storage.StorageType() == dstXML;
    std::string root = FRootSection.empty() ? "KVYSettings" : FRootSection;
    std::string skeleton =
        xml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n</" + root + ">\r\n" : std::string();
    // A file just created holds only the skeleton, so loading is skipped. When another program
    // created it first, CreateNewFile answers false and that file is loaded instead.
    if (!FileExists(path) && CreateNewFile(path, skeleton)) return;
    try {
        Storage.Load();
    } catch (const Exception& e) {
        if (!IsParserError(e.what())) throw;
        // Another program may be replacing the file at this moment: it is judged again under
        // the file's lock, and only a file that is still unreadable is moved aside.
        TSharedFileLock lock(path);
        // The lock stays held until this handler ends, covering the second load, the rename and
        // the creation of the new file.
        try {
            Storage.Load();
            return;
        } catch (const Exception& again) {
            if (!IsParserError(again.what())) throw;
        }
        // The unreadable file is kept under another name; a new one takes its place.
        std::string aside = path + "CannotParse" + MoveAsideStamp();
        // A bare throw here rethrows the first parse error, the exception this outer handler is
        // handling.
        if (!SafeRename(path, aside, nullptr)) throw;
        // The answer is ignored: if another program recreated the file in the meantime, its file
        // stays.
        CreateNewFile(path, skeleton);
        // This is raised although the new file exists. The storage object is not reloaded;
        // OpenLayers drops it, so the next call opens and loads the fresh skeleton.
        throw ESettingsObj("The setting file " + name + " was unreadable and had to be replaced with a new file");
    }
}

void TSettingsObj::OpenLayers() {
    // stNone is turned into stXML permanently here, so StorageType answers stXML after the first
    // use.
    if (FStorageType == stNone) FStorageType = stXML;
    TeDataStorageType type = FStorageType == stINI ? dstINI : dstXML;
    auto make = [&](TeSettingScope scope) {
        auto s = std::make_unique<TkvyDataStorage>();
        s->SetStorageType(type);
        s->SetStorageName(LayerFileName(scope));
        return s;
    };
    try {
        // Each layer is made only when it is in the level and absent, so repeated calls cost
        // little once all are open. The default layer only gets its name: no file is created or
        // loaded for it here, and LoadFile's Load is what reads it.
        if (FSettingsLevel.Contains(ssDefault) && !FDefData) FDefData = make(ssDefault);
        if (FSettingsLevel.Contains(ssApplication) && !FAppData) {
            FAppData = make(ssApplication);
            OpenLayerFile(*FAppData);
        }
        if (FSettingsLevel.Contains(ssUser) && !FUsrData) {
            FUsrData = make(ssUser);
            OpenLayerFile(*FUsrData);
        }
    } catch (...) {
        // On any failure both writable layers are dropped, even one that opened fine, so the next
        // call opens them again; the default layer is kept.
        FAppData.reset();
        FUsrData.reset();
        throw;
    }
}

void TSettingsObj::LoadFile() {
    OpenLayers();
    // Load runs on every layer in the level, so application and user files just opened by
    // OpenLayers may be read again. This is where the default file is read.
    for (TeSettingScope scope : {ssDefault, ssApplication, ssUser})
        if (TkvyDataStorage* s = Layer(scope)) s->Load();
}

void TSettingsObj::UpdateFile() {
    OpenLayers();
    // The default layer is never flushed, so the shipped defaults are never written.
    for (TeSettingScope scope : {ssApplication, ssUser})
        if (TkvyDataStorage* s = Layer(scope)) s->Flush();
}

// ---------------------------------------------------------------- reading

std::string TSettingsObj::ReadString(const std::string& sSection, const std::string& sItem) {
    OpenLayers();
    std::string value;
    if (TkvyDataStorage* d = Layer(ssDefault)) {
        value = d->ReadData(sSection, sItem);
        // When the item's data is empty, the default layer is asked for ReadAttribute with the
        // same section and item.
        if (value.empty()) value = d->ReadAttribute(sSection, sItem);
    }
    for (TeSettingScope scope : {ssApplication, ssUser})
        if (TkvyDataStorage* s = Layer(scope))
            if (s->ValueExists(sSection, sItem)) value = s->ReadData(sSection, sItem);
    return value;
}

std::string TSettingsObj::ReadString(const std::string& sSection, const std::string& sItem,
                                     const std::string& sDefault) {
    std::string value = ReadString(sSection, sItem);
    // An empty result gives sDefault whether the item is missing or stored empty.
    return value.empty() ? sDefault : value;
}

bool TSettingsObj::ReadBool(const std::string& sSection, const std::string& sItem) {
    // Only exactly "1" is true; "true", " 1" or an absent item give false.
    return ReadString(sSection, sItem) == "1";
}

bool TSettingsObj::ReadBool(const std::string& sSection, const std::string& sItem, bool Default) {
    std::string value = ReadString(sSection, sItem);
    return value.empty() ? Default : value == "1";
}

int TSettingsObj::ReadInteger(const std::string& sSection, const std::string& sItem) {
    return ReadInteger(sSection, sItem, 0);
}

int TSettingsObj::ReadInteger(const std::string& sSection, const std::string& sItem, int Default) {
    // The value is trimmed first, so " 42 " reads as 42. An empty value gives Default, and so does
    // an EConvertError from the conversion.
    std::string value = Trim(ReadString(sSection, sItem));
    if (value.empty()) return Default;
    try {
        return StrToIntOrZero(value);
    } catch (const EConvertError&) {
        return Default;
    }
}

// ---------------------------------------------------------------- writing

void TSettingsObj::DoWriteString(const std::string& sSection, const std::string& sItem, const std::string& sValue,
                                 TeSettingScope eScope, bool bCDATA) {
    OpenLayers();
    if (eScope == ssNone)
        throw ESettingsObj("No scope specified in DoWriteString\r\nSection: " + sSection + "\r\nItem: " + sItem +
                           "\r\nValue: " + sValue);
    TkvyDataStorage* def = Layer(ssDefault);
    TkvyDataStorage* app = Layer(ssApplication);
    TkvyDataStorage* usr = Layer(ssUser);
    bool appHas = app && app->ValueExists(sSection, sItem);
    bool usrHas = usr && usr->ValueExists(sSection, sItem);
    std::string defText = def ? def->ReadData(sSection, sItem) : std::string();
    std::string appText = app ? app->ReadData(sSection, sItem) : std::string();
    std::string usrText = usr ? usr->ReadData(sSection, sItem) : std::string();
    // After the switch, appHas, usrHas and the texts describe the state the layers should end in.
    // ssDefault writes nothing to the default layer and ignores sValue: both overrides are marked
    // absent, so they are deleted and the default shows through.
    switch (eScope) {
        case ssDefault:
            appHas = false;
            usrHas = false;
            break;
        case ssApplication:
            appText = sValue;
            appHas = true;
            break;
        case ssUser:
            usrText = sValue;
            usrHas = true;
            break;
        default:
            break;
    }
    // bCDATA applies to every value stored below, including an unchanged application value that is
    // rewritten during a user-scope write.
    auto store = [&](TkvyDataStorage* s, const std::string& text) {
        if (bCDATA)
            s->WriteCDATA(sSection, sItem, text);
        else
            s->WriteData(sSection, sItem, text);
    };
    if (app) {
        // An application value equal to the default is deleted rather than stored. Example: with
        // default "5" and application "7", writing "5" at ssApplication deletes the application
        // entry, and reads then give "5".
        if (!appHas || appText == defText) {
            app->DeleteKey(sSection, sItem);
            // This is re-read after the delete so the user decision sees whether the application
            // layer still holds the item.
            appHas = app->ValueExists(sSection, sItem);
        } else {
            store(app, appText);
        }
    }
    if (usr) {
        // The user entry is kept only when it differs from what would show without it: the
        // application value if that layer holds the item, else the default. Example: with default
        // "5", application "7" and user "9", writing "7" at ssUser rewrites application "7" and
        // deletes the user entry, so reads give "7". A write at ssApplication leaves a differing
        // user value in place. With a scope whose layer is absent, nothing is stored.
        if (!usrHas || (appHas && usrText == appText) || (!appHas && usrText == defText))
            usr->DeleteKey(sSection, sItem);
        else
            store(usr, usrText);
    }
}

void TSettingsObj::WriteString(const std::string& sSection, const std::string& sItem, const std::string& sValue,
                               TeSettingScope eScope) {
    DoWriteString(sSection, sItem, sValue, eScope, false);
}

void TSettingsObj::WriteBool(const std::string& sSection, const std::string& sItem, bool bValue,
                             TeSettingScope eScope) {
    // Booleans are stored as "1" or "0", the form ReadBool recognises.
    DoWriteString(sSection, sItem, bValue ? "1" : "0", eScope, false);
}

void TSettingsObj::WriteInteger(const std::string& sSection, const std::string& sItem, int nValue,
                                TeSettingScope eScope) {
    DoWriteString(sSection, sItem, std::to_string(nValue), eScope, false);
}

void TSettingsObj::WriteCDATA(const std::string& sSection, const std::string& sItem, const std::string& sValue,
                              TeSettingScope eScope) {
    DoWriteString(sSection, sItem, sValue, eScope, true);
}

// ---------------------------------------------------------------- sections

void TSettingsObj::EraseSection(const std::string& sSection) {
    OpenLayers();
    // Only the writable layers are erased; the default layer's section stays and keeps supplying
    // its values.
    for (TeSettingScope scope : {ssApplication, ssUser})
        if (TkvyDataStorage* s = Layer(scope)) s->EraseSection(sSection);
}

void TSettingsObj::EraseSectionByScope(const std::string& sSection, TeSettingScope eScope) {
    // The level test is skipped for ssNone, which the next line rejects with its own message;
    // ssDefault is refused even when it is in the level.
    if (eScope != ssNone && !FSettingsLevel.Contains(eScope))
        throw ESettingsObj("Scope not valid for SettingsLevel in EraseSectionByScope");
    if (eScope == ssNone) throw ESettingsObj("No scope specified in DoEraseSection\r\nSection: " + sSection);
    if (eScope == ssDefault) throw ESettingsObj("Delete default not allowed in DoEraseSection\r\nSection: " + sSection);
    OpenLayers();
    // The scope is in the level and OpenLayers has just built its layer, so Layer answers non-null
    // here.
    Layer(eScope)->EraseSection(sSection);
}

void TSettingsObj::DoReadSections(const std::string& sPath, TeSettingScope eScope, bool bInclValues,
                                  std::vector<std::string>* oStrings) {
    if (eScope == ssNone) throw ESettingsObj("No scope specified in DoReadSections");
    TkvyDataStorage* s = Layer(eScope);
    // A layer not opened or outside the level adds nothing. Results go into oStrings, which the
    // public callers clear first.
    if (!s) return;
    if (bInclValues)
        s->ReadValueNameDataPairs(sPath, oStrings);
    else
        s->ReadValueNames(sPath, oStrings);
}

void TSettingsObj::ReadSections(std::vector<std::string>* oStrings) { ReadSections("", false, oStrings); }

void TSettingsObj::ReadSections(const std::string& sPath, bool bInclValues, std::vector<std::string>* oStrings) {
    OpenLayers();
    oStrings->clear();
    // The layers are read into the one list in the order default, application, user.
    for (TeSettingScope scope : {ssDefault, ssApplication, ssUser})
        if (FSettingsLevel.Contains(scope)) DoReadSections(sPath, scope, bInclValues, oStrings);
}

void TSettingsObj::ReadSectionsByScope(TeSettingScope eScope, std::vector<std::string>* oStrings) {
    ReadSectionsByScope("", eScope, oStrings, false);
}

void TSettingsObj::ReadSectionsByScope(const std::string& sPath, TeSettingScope eScope,
                                       std::vector<std::string>* oStrings, bool bInclValues) {
    // As in EraseSectionByScope, ssNone skips the level test. DoReadSections then rejects it,
    // after OpenLayers has run and after the list has been cleared.
    if (eScope != ssNone && !FSettingsLevel.Contains(eScope))
        throw ESettingsObj("Scope not valid for SettingsLevel in ReadSectionsByScope");
    OpenLayers();
    oStrings->clear();
    DoReadSections(sPath, eScope, bInclValues, oStrings);
}

void TSettingsObj::ReadSectionValues(const std::string& sPath, TkvyValuesList* oValues) {
    OpenLayers();
    oValues->Clear();
    // Each layer in the level adds its nested values in the order default, application, user.
    for (TeSettingScope scope : {ssDefault, ssApplication, ssUser})
        if (TkvyDataStorage* s = Layer(scope)) s->ReadNestedValues(sPath, oValues);
}
