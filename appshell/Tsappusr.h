#pragma once
// The product's user preferences: the preferences INI file of the installation ("Tessar.Ini"
// in the Windows folder, or the company's user INI). Each level reads and writes its own keys
// after the level below it; every write goes to the file at once.
#include <string>

#include "appinfo/AppInfo.h"

// The level shared by the maker's programs: the programs' folder and log keys, then
// QuickStart.
class TKvyAppUserPreferences : public TDataPathUserPreferences {
public:
    using TDataPathUserPreferences::TDataPathUserPreferences;

    void LoadUserPreferences() override;
    // The programs save only UseAppLogFile and LogListLength of the keys below this level.
    void SaveUserPreferences() override;

    bool QuickStart() const { return FQuickStart; }
    void SetQuickStart(bool Value) { FQuickStart = Value; }

protected:
    bool FQuickStart = true;
};

class TTsAppUser : public TKvyAppUserPreferences {
public:
    explicit TTsAppUser(const std::string& PreferencesFile) : TKvyAppUserPreferences(PreferencesFile) {}

    // A missing file or key gives the key's default.
    void LoadUserPreferences() override;
    // DebugOptionsOn and the "Advanced Config" keys are read only, never written.
    void SaveUserPreferences() override;

    bool AutoCalc = true;
    bool FlyByHints = true;
    bool QuoteTudor = true;
    bool TipoftheDay = false;
    bool SaveFormPos = true;
    bool ConfirmSave = true;
    bool ForceEndorsementNA = true;
    bool WhatsNew = false;
    bool SOPOnTop = false;
    bool DebugOptionsOn = false;
    bool SummaryPrintEnds = true;
    bool SummaryPrintBoxes = true;
    bool RateOptionsQuoteSpecific = true;
    bool WizardStyleQuotes = false;
    int HighlightColor = 128;  // a colour value in the Windows encoding (dark red)
    bool DefaultYearBuilt = false;
    std::string DefaultYearValue = "1998";
    bool AutomaticCasing = true;
    int PremiumListFontSize = 10;
    int AutoPremiumListFontSize = 8;
    bool NormalPremiumListColor = false;
    bool AutoAttachAcordsToQuote = true;
    bool DwellingNoISOOnQuote = false;
    bool AskForDrivers = true;
    bool AskForPolicyOptions = true;
    bool RegisterFVClass = true;
    bool DelineateWithColorVeh = true;
    bool DelineateWithColorPol = false;
    bool AllowMultipleTSInstances = false;
    int AgencyContactDefault = 0;        // key of an agency contact
    std::string InstallationLocationID;  // the agency location of this installation
    bool IncludeUPHinRMV = true;
    bool DisplayActualLimitsOnAcordForm = false;
    bool ExportActualLimits = true;
    bool AdvancedConfigAvailable = false;
    bool DevSystem = false;
    std::string PwdDays = "99";
};
