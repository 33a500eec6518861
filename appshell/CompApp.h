#pragma once
// A product installation branded for one insurance company: "Company.Def" in the program
// folder names the company, its files and the features it allows. TKvyCompanyApp looks for
// that file before the rest of the start-up; with it the application runs in company mode.
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "quotedb/RateBookType.h"
#include "ratingmodel/RBApp.h"

class TIniFile;

class TCompanyLOBError : public Exception {
public:
    using Exception::Exception;
};

// The links list of an application definition file (UI.Def or Company.Def). The programs
// only keep it alongside the settings; its entries are read by the forms that use them.
class TKvyUILinks {
public:
    explicit TKvyUILinks(const std::string& FileName) : FFileName(FileName) {}
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// The company settings of one line, in the line's section of "Company.Def".
class TCompanyLOBSettings {
public:
    TCompanyLOBSettings(TRateBookType Line, const std::string& FileName);
    virtual ~TCompanyLOBSettings();

    virtual void ReadSettings() {}
    virtual void WriteSettings() {}

    TRateBookType Line() const { return FLine; }
    // TCompanyLOBError "Company LOB INI Section not defined" while the section name is empty.
    const std::string& GetSection() const;

protected:
    TRateBookType FLine;
    std::string FFileName;
    std::unique_ptr<TIniFile> FIni;
    std::string FSection;
};

class TCompanyHomeownersSettings : public TCompanyLOBSettings {
public:
    explicit TCompanyHomeownersSettings(const std::string& FileName);
    void ReadSettings() override;
    void WriteSettings() override;

    bool WindHailDeductible = true;
    bool TheftDeductible = true;
    bool InflationGuard = true;
    bool LossFreeCredit = true;
    bool SpecialCoverage = true;
    bool ManualAlarms = true;
    bool ComparisonPrint = false;
    bool ToggleSuperior = false;
};

class TCompanyDwellingFireSettings : public TCompanyLOBSettings {
public:
    explicit TCompanyDwellingFireSettings(const std::string& FileName);
    void ReadSettings() override;
    void WriteSettings() override;

    bool ShowMasterPlans = false;
};

class TCompanyAppSettings {
public:
    explicit TCompanyAppSettings(const std::string& FileName);
    virtual ~TCompanyAppSettings();
    TCompanyAppSettings(const TCompanyAppSettings&) = delete;
    TCompanyAppSettings& operator=(const TCompanyAppSettings&) = delete;

    // The [Application] keys; then the homeowners and dwelling fire settings when their
    // sections say Active.
    virtual void ReadSettings();
    // Entries n = 1, 2, ... of [Section] until both "n" and "Code" + n are empty; an empty
    // code counts as "0".
    void ReadClassList(const std::string& Section, std::vector<std::string>& Names, int& PadLength,
                       std::vector<std::string>& Codes) const;

    const std::string& FileName() const { return FFileName; }
    TKvyUILinks& Links() { return *FLinks; }
    // nullptr when the line's section is not Active.
    TCompanyHomeownersSettings* Homeowners() const;
    TCompanyDwellingFireSettings* DwellingFire() const;

    int CompanyID = 0;
    TRateBookType RateBook = rtHomeowners;
    bool CompanyDataAccess = false;
    bool DataAccessAvailable = false;
    std::string Splash, Logo;
    bool StretchLogo = true;
    std::string Icon, ApplicationName;
    std::string Version = "1.0";
    std::string Company, ReleaseDate;
    std::string SupportNumber = "?";
    std::string UserIni;  // the company's user preferences file
    std::string HelpFile, CompanyHelp;
    std::string AppLaunchIni;  // the company's launcher file
    bool Admin = true;
    bool AccessAcord = false;
    bool AccessExport = false;
    bool UseBCEG = true;
    bool UseTipofDay = false;
    uint8_t WizardUse = 0;
    bool StaticWaiver = false;
    bool ExcludeSignature = false;
    bool HomeownersActive = false;
    bool DwellingFireActive = false;

protected:
    std::string FFileName;
    std::unique_ptr<TKvyUILinks> FLinks;
    std::vector<std::unique_ptr<TCompanyLOBSettings>> FLobSettings;
};

class TBopCompanyAppSettings : public TCompanyAppSettings {
public:
    using TCompanyAppSettings::TCompanyAppSettings;
    void ReadSettings() override;

    bool AddrReqOnPrint = false;
    bool AppPrintReq = true;
    bool ProtectionClassLookupDefined = false;
    bool OnOffAlarm = false;
    bool CookingPercentUsed = false;
    bool AdjacentFatFryingUsed = false;
    bool ComboRetailWholesaleClass = false;
    bool PaymentPlanOn = false;
    bool PaymentPlanHelp = false;
    int AutoIncDefault = 8;
    bool AlwaysPrintProposal = false;
    bool SeparateTerrorismCalc = false;
    bool PrintQuoteSheetTerrorismNotices = false;
    bool AlwaysPrintTerrorismDisclosure = false;
    std::string TerrorismDisclosureFile;
    bool AlwaysPrintUmbTerrDisclosure = false;
    std::string UmbTerrDisclosureFile, TerrRejectMsg, TerrRejectFormMsg, UmbTerrRejectFormMsg;
    std::string TerrorismWaiverFile, UmbrellaTerrorismForm;
    int TerrDiscFontSize = 10;
    std::string PolicyEffDateMsg, CurrentEffDateMsg;
    std::vector<std::string> PoolsClasses;
    std::vector<std::string> UnitsClasses;
};

// The rate-book application that, before its start-up, reads "Company.Def" of the program
// folder when there is one. Build it through TAppInfo::Create.
class TKvyCompanyApp : public TKvyRateBookApp {
public:
    static constexpr const char* CompanyDefFile = "Company.Def";

    explicit TKvyCompanyApp(const std::string& sVersion = "", TAppLoadCallback CallBack = nullptr);
    ~TKvyCompanyApp() override;

    // Company mode: the version record goes into the company's user INI.
    void AfterDefinePaths() override;

    bool HasCompanySettings() const { return FCompanySettings != nullptr; }
    // nullptr outside company mode.
    TBopCompanyAppSettings* CompanySettings() const { return FCompanySettings.get(); }
    TKvyUILinks& UILinks() { return *FUILinks; }

    // The version of the running program up to its second dot.
    std::string ProgramVersionNumber() const;

protected:
    std::unique_ptr<TBopCompanyAppSettings> FCompanySettings;
    std::unique_ptr<TKvyUILinks> FUILinks;
};
