#pragma once
// The agency profile "Brennick.Ini": the agency's locations (one "Agency Info" section, or
// one "Agency Info <location id>" section per account of a multi-location agency), export
// and print preferences, and per line of business the states in use with their active plans
// and the defaults of a new home or dwelling quote.
#include <memory>
#include <string>
#include <vector>

#include "appshell/TsProgram.h"
#include "appshell/kvyAccts.h"
#include "appinfo/AppInfo.h"
#include "quotedb/RateBookType.h"

class TIniFile;

class EApplicationInformationError : public Exception {
public:
    using Exception::Exception;
};

class TkvyAddress {
public:
    virtual ~TkvyAddress() = default;
    virtual void Clear();
    virtual void Assign(const TkvyAddress& Source);

    std::string Attn, Street, City, State, Zip;
};

class TAgencyInformation : public TkvyAddress {
public:
    void Clear() override;
    void Assign(const TkvyAddress& Source) override;

    std::string Name, Phone, Fax, EMail, ProducerID;
    std::string Extra;  // kept in memory only; the profile never stores it
};

class TAgencyInformationStorage : public TAppSettings {
public:
    TAgencyInformationStorage(const std::string& IniFileName, const std::string& DataPath);
    ~TAgencyInformationStorage() override;

    // Reloads the accounts, then reads the file.
    virtual void Load();
    virtual void Save();
    virtual void ReadSettings(TIniFile& Ini);
    virtual void WriteSettings(TIniFile& Ini);
    void LoadAppSettings() override { Load(); }
    void SaveAppSettings() override { Save(); }

    int LocationCount() const { return static_cast<int>(FLocations.size()); }
    TAgencyInformation* GetLocation(int Index) const;
    // The location at the position of the account with that location id; nullptr when none.
    TAgencyInformation* FindLocation(const std::string& LocationID) const;
    // Copies the found location, or the first one, into the current information;
    // EApplicationInformationError "There are no agency locations defined" without any.
    void SelectLocation(const std::string& LocationID);
    std::string GetCurrentLocationID() const;

    const std::string& IniFileName() const { return FIniFileName; }
    kvyInstalledClientInfo& Accounts() { return *FAccounts; }
    TAgencyInformation& Current() { return *FCurrent; }

protected:
    // The accounts give one section per location.
    bool MultipleLocations() const;

    std::string FIniFileName;
    std::unique_ptr<kvyInstalledClientInfo> FAccounts;
    std::vector<std::unique_ptr<TAgencyInformation>> FLocations;
    std::unique_ptr<TAgencyInformation> FCurrent;
};

class TLobSettings;

// The settings of one state of a line: its active plans.
class TLobStateSettings {
public:
    explicit TLobStateSettings(TLobSettings* Owner) : FOwner(Owner) {}
    virtual ~TLobStateSettings() = default;
    TLobSettings* Owner() const { return FOwner; }
    std::vector<std::string> ActivePlans;

private:
    TLobSettings* FOwner;
};

class TLobSettings {
public:
    TLobSettings(TRateBookType Line, const std::string& FileName);
    virtual ~TLobSettings();

    virtual void ReadSettings(TIniFile& Ini);
    virtual void WriteSettings(TIniFile& Ini);
    virtual void Assign(const TLobSettings& Source);

    void Load();
    void Save();
    // The state's settings, made and listed when missing.
    TLobStateSettings* GetStateSettings(const std::string& State);
    std::vector<std::string> States() const;

    TRateBookType Line() const { return FLine; }
    const std::string& FileName() const { return FFileName; }
    // The line's name without blanks ("Homeowners", "DwellingFire", "Businessowners").
    std::string KeyName() const;

protected:
    TRateBookType FLine;
    std::string FFileName;
    std::vector<std::pair<std::string, std::unique_ptr<TLobStateSettings>>> FStates;
};

class TBopSettings : public TLobSettings {
public:
    using TLobSettings::TLobSettings;
};

class THomeAndDwellingSettings : public TLobSettings {
public:
    THomeAndDwellingSettings(TRateBookType Line, const std::string& FileName, TTsProgram Program);

    void ReadSettings(TIniFile& Ini) override;
    void WriteSettings(TIniFile& Ini) override;
    // Copies the line and file, the override flags, the replacement-cost and SAAI flags,
    // NonOwner, the forms, the defaults texts and AdjustDeductibleUp; the alarm and
    // protection-device flags and IntegrationExportNonStdData stay.
    void Assign(const TLobSettings& Source) override;

    TTsProgram Program() const { return FProgram; }

    std::string City = "Newton";
    std::string YearBuilt = "1998";
    std::string ConstructionType = "Frame";
    std::string Families = "1";
    std::string ProtectionClass = "A < 1000 ft to Hydrant and < 5 Miles to Station";
    std::string Occupancy = "Primary";
    std::string Deductible = "250";
    std::string Wind = "None";
    std::string Cov_E = "100000";
    std::string Cov_F = "1000";
    std::string Alarm = "0";
    std::string Inflation = "0";
    std::string Coastal;  // "Over 20 Miles"; "Over 10 Miles" in the maintenance program
    std::string HOForm = "3";
    std::string DPForm = "3";
    bool NonOwner = false;
    bool ReplacementCostDwelling = false;  // the conversion program's keys
    bool ReplacementCostContents = false;
    bool SAAI25Percent = false;
    bool SAAI50Percent = false;
    bool ReplacementCost = false;  // the maintenance program's one key in their place
    bool CentralBurglar = false;
    bool CentralFire = false;
    bool PoliceBurglar = false;
    bool FireStation = false;
    bool AllSprinklers = false;
    bool SomeSprinklers = false;
    bool LocalSmoke = false;
    bool Deadbolt = false;
    bool LocalBurglar = false;
    bool GuardedCommunity = false;
    bool FireExtinguisher = false;
    bool VoiceDialer = false;
    bool OverrideMinMax = false;
    bool OverrideYearBuilt = false;
    bool OverrideEndYearBuilt = false;
    bool OverrideFamilies = false;
    bool OverrideProtectionClass = false;
    bool OverrideOccupancy = false;
    bool OverrideCoastalDistance = false;
    bool OverrideCoastalDeductibles = false;
    bool IntegrationExportNonStdData = true;
    bool AdjustDeductibleUp = false;

private:
    TTsProgram FProgram;
};

class TAgencyProfile : public TAgencyInformationStorage {
public:
    TAgencyProfile(const std::string& IniFileName, const std::string& DataPath,
                   TTsProgram Program = TTsProgram::Conversion);
    ~TAgencyProfile() override;

    void ReadSettings(TIniFile& Ini) override;
    void WriteSettings(TIniFile& Ini) override;

    // THomeAndDwellingSettings for Homeowners and Dwelling Fire, TBopSettings for
    // Businessowners; EApplicationInformationError "Unknown rate type on
    // CreateLobSettings" for any other line.
    virtual std::unique_ptr<TLobSettings> CreateLobSettings(TRateBookType Line);
    TLobSettings* AddLobSettings(TRateBookType Line);
    // The line's settings; nullptr when not added.
    TLobSettings* GetLobSettings(TRateBookType Line) const;

    TTsProgram Program() const { return FProgram; }

    int DefaultExport = 3;
    bool AllowMultipleTSInstances = false;
    bool MrqUserSpecific = false;
    bool CompanySubmissionsSetup = true;  // not kept by the maintenance program
    std::string KvyCarrower;              // the maker's form viewer program
    std::string QuoteDBCopyTo;
    bool NoTitle = false;
    int LetterShift = 0;
    std::string PrintFont = "Times New Roman";
    int PrintFontSize = 10;
    bool PrintWaiver = false;
    bool PrintShading = true;
    bool PrintQuoteDesc = false;
    bool PrintSignature = true;

private:
    TTsProgram FProgram;
    std::vector<std::unique_ptr<TLobSettings>> FLobSettings;
};
