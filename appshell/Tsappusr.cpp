/*
 * Loads and saves two levels of user preferences over TDataPathUserPreferences, in the INI file
 * named by the inherited FFileName. Each level's load first runs the level below it, then reads
 * its own keys, each with a default for a missing key, so a missing or empty file gives every
 * default. Each save likewise runs the level below before writing its own keys. Every method opens
 * its own TIniFile on the same file, so the levels share only the file name and the order of
 * calls.
 */
#include "appshell/Tsappusr.h"

#include "platform/IniFile.h"

namespace {
// Section of nearly every key of both levels, including the base level's two log keys; the
// "Advanced Config" and "CP" keys are the only ones this file puts outside it.
constexpr const char* kPrefs = "Preferences";
}

void TKvyAppUserPreferences::LoadUserPreferences() {
    // The base level is read first so its settings are in place before QuickStart. A missing
    // QuickStart key gives true, the same as the field's initial value.
    TDataPathUserPreferences::LoadUserPreferences();
    FQuickStart = TIniFile(FFileName).ReadBool(kPrefs, "QuickStart", true);
}

// Does not call TDataPathUserPreferences::SaveUserPreferences, so the base level's other keys in
// the file (LogFlushInterval, the DataPath section) keep whatever value they had.
void TKvyAppUserPreferences::SaveUserPreferences() {
    TIniFile ini(FFileName);
    ini.WriteBool(kPrefs, "UseAppLogFile", FUseAppLogFile);
    ini.WriteInteger(kPrefs, "LogListLength", FLogListLength);
    ini.WriteBool(kPrefs, "QuickStart", FQuickStart);
}

// Runs TKvyAppUserPreferences::LoadUserPreferences, and through it the base level, before reading
// this level's keys. Each default here matches the field's initial value in the header, so a file
// without the key leaves the field as constructed.
void TTsAppUser::LoadUserPreferences() {
    TKvyAppUserPreferences::LoadUserPreferences();
    TIniFile ini(FFileName);
    AutoCalc = ini.ReadBool(kPrefs, "AutoCalc", true);
    FlyByHints = ini.ReadBool(kPrefs, "FlyByHints", true);
    QuoteTudor = ini.ReadBool(kPrefs, "QuoteTudor", true);
    TipoftheDay = ini.ReadBool(kPrefs, "TipoftheDay", false);
    SaveFormPos = ini.ReadBool(kPrefs, "SaveFormPos", true);
    ConfirmSave = ini.ReadBool(kPrefs, "ConfirmSave", true);
    ForceEndorsementNA = ini.ReadBool(kPrefs, "ForceEndorsementNA", true);
    WhatsNew = ini.ReadBool(kPrefs, "WhatsNew", false);
    SOPOnTop = ini.ReadBool(kPrefs, "SOPOnTop", false);
    // Read but left out of SaveUserPreferences: clearing it in memory and saving keeps the file's
    // value, which the next load brings back.
    DebugOptionsOn = ini.ReadBool(kPrefs, "DebugOptionsOn", false);
    SummaryPrintEnds = ini.ReadBool(kPrefs, "SummaryPrintEnds", true);
    SummaryPrintBoxes = ini.ReadBool(kPrefs, "SummaryPrintBoxes", true);
    RateOptionsQuoteSpecific = ini.ReadBool(kPrefs, "RateOptionsQuoteSpecific", true);
    WizardStyleQuotes = ini.ReadBool(kPrefs, "WizardStyleQuotes", false);
    HighlightColor = ini.ReadInteger(kPrefs, "HighlightColor", 128);
    DefaultYearBuilt = ini.ReadBool(kPrefs, "DefaultYearBuilt", false);
    // Kept as text and not checked as a year; a missing key gives "1998".
    DefaultYearValue = ini.ReadString(kPrefs, "DefaultYearValue", "1998");
    AutomaticCasing = ini.ReadBool(kPrefs, "AutomaticCasing", true);
    PremiumListFontSize = ini.ReadInteger(kPrefs, "PremiumListFontSize", 10);
    AutoPremiumListFontSize = ini.ReadInteger(kPrefs, "AutoPremiumListFontSize", 8);
    NormalPremiumListColor = ini.ReadBool(kPrefs, "NormalPremiumListColor", false);
    AutoAttachAcordsToQuote = ini.ReadBool(kPrefs, "AutoAttachAcordsToQuote", true);
    DwellingNoISOOnQuote = ini.ReadBool(kPrefs, "DwellingNoISOOnQuote", false);
    AskForDrivers = ini.ReadBool(kPrefs, "AskForDrivers", true);
    AskForPolicyOptions = ini.ReadBool(kPrefs, "AskForPolicyOptions", true);
    RegisterFVClass = ini.ReadBool(kPrefs, "RegisterFVClass", true);
    DelineateWithColorVeh = ini.ReadBool(kPrefs, "DelineateWithColorVeh", true);
    DelineateWithColorPol = ini.ReadBool(kPrefs, "DelineateWithColorPol", false);
    AllowMultipleTSInstances = ini.ReadBool(kPrefs, "AllowMultipleTSInstances", false);
    AgencyContactDefault = ini.ReadInteger(kPrefs, "AgencyContactDefault", 0);
    // An empty string when the key is missing.
    InstallationLocationID = ini.ReadString(kPrefs, "InstallationLocationID", "");
    IncludeUPHinRMV = ini.ReadBool(kPrefs, "IncludeUPHinRMV", true);
    DisplayActualLimitsOnAcordForm = ini.ReadBool(kPrefs, "DisplayActualLimitsOnAcordForm", false);
    ExportActualLimits = ini.ReadBool(kPrefs, "ExportActualLimits", true);
    AdvancedConfigAvailable = ini.ReadBool("Advanced Config", "Available", false);
    DevSystem = ini.ReadBool("Advanced Config", "DevSystem", false);
    // Kept as text in the "CP" section, where SaveUserPreferences writes it back.
    PwdDays = ini.ReadString("CP", "PwdDays", "99");
}

// Writes the keys the load reads, except DebugOptionsOn, Available and DevSystem. The order of
// writes differs from the order of reads, which does not matter since each value is found by
// section and key.
void TTsAppUser::SaveUserPreferences() {
    // The level below writes QuickStart and the two log keys first.
    TKvyAppUserPreferences::SaveUserPreferences();
    TIniFile ini(FFileName);
    ini.WriteBool(kPrefs, "AutoCalc", AutoCalc);
    ini.WriteBool(kPrefs, "FlyByHints", FlyByHints);
    ini.WriteBool(kPrefs, "QuoteTudor", QuoteTudor);
    ini.WriteBool(kPrefs, "TipoftheDay", TipoftheDay);
    ini.WriteBool(kPrefs, "SaveFormPos", SaveFormPos);
    ini.WriteBool(kPrefs, "ConfirmSave", ConfirmSave);
    ini.WriteBool(kPrefs, "ForceEndorsementNA", ForceEndorsementNA);
    ini.WriteBool(kPrefs, "WhatsNew", WhatsNew);
    ini.WriteBool(kPrefs, "SOPOnTop", SOPOnTop);
    ini.WriteBool(kPrefs, "SummaryPrintEnds", SummaryPrintEnds);
    ini.WriteBool(kPrefs, "SummaryPrintBoxes", SummaryPrintBoxes);
    ini.WriteBool(kPrefs, "RateOptionsQuoteSpecific", RateOptionsQuoteSpecific);
    ini.WriteBool(kPrefs, "WizardStyleQuotes", WizardStyleQuotes);
    ini.WriteInteger(kPrefs, "HighlightColor", HighlightColor);
    ini.WriteBool(kPrefs, "DefaultYearBuilt", DefaultYearBuilt);
    ini.WriteString(kPrefs, "DefaultYearValue", DefaultYearValue);
    ini.WriteBool(kPrefs, "DisplayActualLimitsOnAcordForm", DisplayActualLimitsOnAcordForm);
    ini.WriteBool(kPrefs, "ExportActualLimits", ExportActualLimits);
    ini.WriteBool(kPrefs, "AutomaticCasing", AutomaticCasing);
    ini.WriteInteger(kPrefs, "PremiumListFontSize", PremiumListFontSize);
    ini.WriteInteger(kPrefs, "AutoPremiumListFontSize", AutoPremiumListFontSize);
    ini.WriteBool(kPrefs, "NormalPremiumListColor", NormalPremiumListColor);
    ini.WriteBool(kPrefs, "AutoAttachAcordsToQuote", AutoAttachAcordsToQuote);
    ini.WriteBool(kPrefs, "DwellingNoISOOnQuote", DwellingNoISOOnQuote);
    ini.WriteBool(kPrefs, "AskForDrivers", AskForDrivers);
    ini.WriteBool(kPrefs, "AskForPolicyOptions", AskForPolicyOptions);
    ini.WriteBool(kPrefs, "RegisterFVClass", RegisterFVClass);
    ini.WriteBool(kPrefs, "DelineateWithColorVeh", DelineateWithColorVeh);
    ini.WriteBool(kPrefs, "DelineateWithColorPol", DelineateWithColorPol);
    ini.WriteBool(kPrefs, "AllowMultipleTSInstances", AllowMultipleTSInstances);
    ini.WriteInteger(kPrefs, "AgencyContactDefault", AgencyContactDefault);
    ini.WriteString(kPrefs, "InstallationLocationID", InstallationLocationID);
    ini.WriteBool(kPrefs, "IncludeUPHinRMV", IncludeUPHinRMV);
    ini.WriteString("CP", "PwdDays", PwdDays);
}
