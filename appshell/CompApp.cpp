/*
 * Reads a company definition file in INI form. TCompanyAppSettings::ReadSettings reads the
 * [Application] keys, then, for each line whose section says Active, builds a per-line object that
 * opens the same file itself and reads its fixed section. TBopCompanyAppSettings reads more keys
 * and two class lists after the base read. TKvyCompanyApp's constructor locates Company.Def and
 * reads it only when the file exists, which puts the application in company mode; AfterDefinePaths
 * then records the program's version in the company's user INI.
 */
#include "appshell/CompApp.h"

#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "foundation/KVY_General.h"

namespace {
constexpr const char* kApp = "Application";
}

// ---------------------------------------------------------------- per-line settings

TCompanyLOBSettings::TCompanyLOBSettings(TRateBookType Line, const std::string& FileName)
    : FLine(Line), FFileName(FileName), FIni(std::make_unique<TIniFile>(FileName)) {}

// Defined here, where TIniFile is complete, since the header only declares it and unique_ptr needs
// the full type to destroy it.
TCompanyLOBSettings::~TCompanyLOBSettings() = default;

// Each derived constructor sets FSection, so the error is raised only for an object whose class
// leaves it empty.
const std::string& TCompanyLOBSettings::GetSection() const {
    if (FSection.empty()) throw TCompanyLOBError("Company LOB INI Section not defined");
    return FSection;
}

TCompanyHomeownersSettings::TCompanyHomeownersSettings(const std::string& FileName)
    : TCompanyLOBSettings(rtHomeowners, FileName) {
    FSection = "Homeowners";
}

// Each default matches the field's initializer, so a missing key gives the same value as a
// never-read object.
void TCompanyHomeownersSettings::ReadSettings() {
    const std::string& s = GetSection();
    WindHailDeductible = FIni->ReadBool(s, "WindHailDeductible", true);
    TheftDeductible = FIni->ReadBool(s, "TheftDeductible", true);
    InflationGuard = FIni->ReadBool(s, "InflationGuard", true);
    LossFreeCredit = FIni->ReadBool(s, "LossFreeCredit", true);
    SpecialCoverage = FIni->ReadBool(s, "SpecialCoverage", true);
    ManualAlarms = FIni->ReadBool(s, "ManualAlarms", true);
    ComparisonPrint = FIni->ReadBool(s, "ComparisonPrint", false);
    ToggleSuperior = FIni->ReadBool(s, "ToggleSuperior", false);
}

void TCompanyHomeownersSettings::WriteSettings() {
    const std::string& s = GetSection();
    FIni->WriteBool(s, "WindHailDeductible", WindHailDeductible);
    FIni->WriteBool(s, "TheftDeductible", TheftDeductible);
    FIni->WriteBool(s, "InflationGuard", InflationGuard);
    FIni->WriteBool(s, "LossFreeCredit", LossFreeCredit);
    FIni->WriteBool(s, "SpecialCoverage", SpecialCoverage);
    FIni->WriteBool(s, "ManualAlarms", ManualAlarms);
    FIni->WriteBool(s, "ComparisonPrint", ComparisonPrint);
    FIni->WriteBool(s, "ToggleSuperior", ToggleSuperior);
}

TCompanyDwellingFireSettings::TCompanyDwellingFireSettings(const std::string& FileName)
    : TCompanyLOBSettings(rtDwellingFire, FileName) {
    FSection = "DwellingFire";
}

void TCompanyDwellingFireSettings::ReadSettings() {
    ShowMasterPlans = FIni->ReadBool(GetSection(), "ShowMasterPlans", false);
}

void TCompanyDwellingFireSettings::WriteSettings() {
    FIni->WriteBool(GetSection(), "ShowMasterPlans", ShowMasterPlans);
}

// ---------------------------------------------------------------- company settings

TCompanyAppSettings::TCompanyAppSettings(const std::string& FileName)
    : FFileName(FileName), FLinks(std::make_unique<TKvyUILinks>(FileName)) {}

TCompanyAppSettings::~TCompanyAppSettings() {
    FLinks.reset();
    FLobSettings.clear();
}

void TCompanyAppSettings::ReadSettings() {
    TIniFile ini(FFileName);
    CompanyID = ini.ReadInteger(kApp, "CompanyID", 0);
    // The integer is cut to its low eight bits before it becomes a rate-book type: 257 would read
    // as 1.
    RateBook = static_cast<TRateBookType>(static_cast<uint8_t>(ini.ReadInteger(kApp, "RateBook", 0)));
    CompanyDataAccess = ini.ReadBool(kApp, "CompanyDataAccess", false);
    DataAccessAvailable = ini.ReadBool(kApp, "DataAccessAvailable", false);
    Splash = ini.ReadString(kApp, "Splash", "");
    Logo = ini.ReadString(kApp, "Logo", "");
    StretchLogo = ini.ReadBool(kApp, "StretchLogo", true);
    Icon = ini.ReadString(kApp, "Icon", "");
    ApplicationName = ini.ReadString(kApp, "Application Name", "");
    Version = ini.ReadString(kApp, "Version", "1.0");
    Company = ini.ReadString(kApp, "Company", "");
    ReleaseDate = ini.ReadString(kApp, "ReleaseDate", "");
    SupportNumber = ini.ReadString(kApp, "SupportNumber", "?");
    UserIni = ini.ReadString(kApp, "UserIni", "");
    HelpFile = ini.ReadString(kApp, "HelpFile", "");
    CompanyHelp = ini.ReadString(kApp, "CompanyHelp", "");
    AppLaunchIni = ini.ReadString(kApp, "AppLaunchIni", "");
    Admin = ini.ReadBool(kApp, "Admin", true);
    AccessAcord = ini.ReadBool(kApp, "AccessAcord", false);
    AccessExport = ini.ReadBool(kApp, "AccessExport", false);
    UseBCEG = ini.ReadBool(kApp, "UseBCEG", true);
    UseTipofDay = ini.ReadBool(kApp, "UseTipofDay", false);
    WizardUse = static_cast<uint8_t>(ini.ReadInteger(kApp, "WizardUse", 0));
    StaticWaiver = ini.ReadBool(kApp, "StaticWaiver", false);
    ExcludeSignature = ini.ReadBool(kApp, "ExcludeSignature", false);
    // These flags decide which per-line objects exist; Homeowners() and DwellingFire() return
    // nullptr for an inactive line.
    HomeownersActive = ini.ReadBool("Homeowners", "Active", false);
    DwellingFireActive = ini.ReadBool("DwellingFire", "Active", false);
    // Clearing first makes a second call replace the line objects instead of adding duplicates,
    // and it drops a line that is no longer Active.
    FLobSettings.clear();
    if (HomeownersActive) {
        // Each line object gets the file name, not this reader, and opens its own TIniFile on it.
        auto s = std::make_unique<TCompanyHomeownersSettings>(FFileName);
        s->ReadSettings();
        FLobSettings.push_back(std::move(s));
    }
    if (DwellingFireActive) {
        auto s = std::make_unique<TCompanyDwellingFireSettings>(FFileName);
        s->ReadSettings();
        FLobSettings.push_back(std::move(s));
    }
}

void TCompanyAppSettings::ReadClassList(const std::string& Section, std::vector<std::string>& Names, int& PadLength,
                                        std::vector<std::string>& Codes) const {
    // A fresh reader is opened per call; PadLength is 0 when the key is missing.
    TIniFile ini(FFileName);
    PadLength = ini.ReadInteger(Section, "PadLength", 0);
    // Numbering must be continuous: with entries 1, 2 and 4, the loop stops at 3 and entry 4 is
    // never read. Results are appended, so callers clear the vectors first.
    for (int n = 1;; ++n) {
        const std::string name = ini.ReadString(Section, std::to_string(n), "");
        std::string code = ini.ReadString(Section, "Code" + std::to_string(n), "");
        if (name.empty() && code.empty()) break;
        // An entry with a code but no name is still listed, with an empty name; one with a name
        // but no code gets "0".
        if (code.empty()) code = "0";
        Names.push_back(name);
        Codes.push_back(code);
    }
}

TCompanyHomeownersSettings* TCompanyAppSettings::Homeowners() const {
    // The cast relies on ReadSettings creating only TCompanyHomeownersSettings for rtHomeowners;
    // the first match is returned.
    for (const auto& s : FLobSettings)
        if (s->Line() == rtHomeowners) return static_cast<TCompanyHomeownersSettings*>(s.get());
    return nullptr;
}

TCompanyDwellingFireSettings* TCompanyAppSettings::DwellingFire() const {
    for (const auto& s : FLobSettings)
        if (s->Line() == rtDwellingFire) return static_cast<TCompanyDwellingFireSettings*>(s.get());
    return nullptr;
}

void TBopCompanyAppSettings::ReadSettings() {
    // The base read comes first, so the shared keys and the line objects are loaded before the
    // keys of this class.
    TCompanyAppSettings::ReadSettings();
    TIniFile ini(FFileName);
    AddrReqOnPrint = ini.ReadBool(kApp, "AddrReqOnPrint", false);
    AppPrintReq = ini.ReadBool(kApp, "AppPrintReq", true);
    // Not all keys are in [Application]: this one is in [Protection Class Lookup], and the payment
    // plan keys are in [Payment Plans].
    ProtectionClassLookupDefined = ini.ReadBool("Protection Class Lookup", "Defined", false);
    OnOffAlarm = ini.ReadBool(kApp, "OnOffAlarm", false);
    CookingPercentUsed = ini.ReadBool(kApp, "CookingPercentUsed", false);
    AdjacentFatFryingUsed = ini.ReadBool(kApp, "AdjacentFatFryingUsed", false);
    ComboRetailWholesaleClass = ini.ReadBool(kApp, "ComboRetailWholesaleClass", false);
    PaymentPlanOn = ini.ReadBool("Payment Plans", "PaymentPlanOn", false);
    PaymentPlanHelp = ini.ReadBool("Payment Plans", "PaymentPlanHelp", false);
    AutoIncDefault = ini.ReadInteger(kApp, "AutoIncDefault", 8);
    AlwaysPrintProposal = ini.ReadBool(kApp, "AlwaysPrintProposal", false);
    SeparateTerrorismCalc = ini.ReadBool(kApp, "SeparateTerrorismCalc", false);
    PrintQuoteSheetTerrorismNotices = ini.ReadBool(kApp, "PrintQuoteSheetTerrorismNotices", false);
    AlwaysPrintTerrorismDisclosure = ini.ReadBool(kApp, "AlwaysPrintTerrorismDisclosure", false);
    TerrorismDisclosureFile = ini.ReadString(kApp, "TerrorismDisclosureFile", "");
    AlwaysPrintUmbTerrDisclosure = ini.ReadBool(kApp, "AlwaysPrintUmbTerrDisclosure", false);
    UmbTerrDisclosureFile = ini.ReadString(kApp, "UmbTerrDisclosureFile", "");
    TerrRejectMsg = ini.ReadString(kApp, "TerrRejectMsg", "");
    TerrRejectFormMsg = ini.ReadString(kApp, "TerrRejectFormMsg", "");
    UmbTerrRejectFormMsg = ini.ReadString(kApp, "UmbTerrRejectFormMsg", "");
    TerrorismWaiverFile = ini.ReadString(kApp, "TerrorismWaiverFile", "");
    UmbrellaTerrorismForm = ini.ReadString(kApp, "UmbrellaTerrorismForm", "");
    TerrDiscFontSize = ini.ReadInteger(kApp, "TerrDiscFontSize", 10);
    PolicyEffDateMsg = ini.ReadString(kApp, "PolicyEffDateMsg", "");
    CurrentEffDateMsg = ini.ReadString(kApp, "CurrentEffDateMsg", "");
    // The pad length and the codes of both class lists go into locals and are dropped; only the
    // names are kept, each list cleared first because ReadClassList appends.
    int pad = 0;
    std::vector<std::string> codes;
    PoolsClasses.clear();
    ReadClassList("Pools Classes", PoolsClasses, pad, codes);
    codes.clear();
    UnitsClasses.clear();
    ReadClassList("Units Classes", UnitsClasses, pad, codes);
}

// ---------------------------------------------------------------- application

TKvyCompanyApp::TKvyCompanyApp(const std::string& sVersion, TAppLoadCallback CallBack)
    : TKvyRateBookApp(sVersion, std::move(CallBack)) {
    // The definition file is looked up through LocatePath from its program-folder path, and only a
    // file that exists there creates the settings object; otherwise CompanySettings() stays
    // nullptr and the application runs outside company mode.
    const std::string def = ProgramFolder() + CompanyDefFile;
    const std::string found = LocatePath(def);
    if (FileExists(found)) {
        // The settings are always built as the BOP subclass, so its extra keys are read for every
        // company.
        FCompanySettings = std::make_unique<TBopCompanyAppSettings>(found);
        FCompanySettings->ReadSettings();
    }
    // The UI links are made whether or not the company file exists, so UILinks() always has an
    // object.
    FUILinks = std::make_unique<TKvyUILinks>(ProgramFolder() + "UI.Def");
}

TKvyCompanyApp::~TKvyCompanyApp() {
    FCompanySettings.reset();
    FUILinks.reset();
}

std::string TKvyCompanyApp::ProgramVersionNumber() const {
    return ParseVersionNumber(GetVersionInfoString(ProgramFile(), 2));
}

void TKvyCompanyApp::AfterDefinePaths() {
    TKvyRateBookApp::AfterDefinePaths();
    // Outside company mode, the base work is all that happens.
    if (!FCompanySettings) return;
    // The version number and FAppPath go into [Version Info] of the file named by the company's
    // UserIni key.
    TIniFile ini(FCompanySettings->UserIni);
    ini.WriteString("Version Info", "Number", ProgramVersionNumber());
    ini.WriteString("Version Info", "Location", FAppPath);
}
