#pragma once
// The list settings of the client list and the quote browser, kept per user in the
// preferences INI file of the company folder, and the texts of the display settings.
#include <string>

class TIniFile;

class TkvyClientListSettings {
public:
    // sPrefKey names the preferences INI file (a bare name lands in the per-user company
    // folder); sKeySect is the section of the client list keys.
    TkvyClientListSettings(const std::string& sPrefKey, const std::string& sKeySect);
    virtual ~TkvyClientListSettings() = default;

    virtual void LoadFromIni(TIniFile& IniFile);
    virtual void SaveToIni(TIniFile& IniFile);

    // Nothing happens without a preferences file name.
    void Load();
    void Save();
    // The file Load and Save use: a bare name in the per-user company folder.
    std::string IniFileName() const;

    bool NameAsLastFirst() const { return FNameAsLastFirst; }
    void SetNameAsLastFirst(bool Value) { FNameAsLastFirst = Value; }
    bool ShowAddressEdit() const { return FShowAddressEdit; }
    void SetShowAddressEdit(bool Value) { FShowAddressEdit = Value; }
    bool ShowDisplayPanel() const { return FShowDisplayPanel; }
    void SetShowDisplayPanel(bool Value) { FShowDisplayPanel = Value; }
    const std::string& PrefKey() const { return FPrefKey; }
    const std::string& KeySection() const { return FKeySection; }

protected:
    bool FNameAsLastFirst = false;
    bool FShowAddressEdit = false;
    bool FShowDisplayPanel = false;
    std::string FPrefKey;
    std::string FKeySection;
};

// Display modes of the quote browser.
inline constexpr int kDisplaySplit = 1;
inline constexpr int kDisplayTree = 2;
inline constexpr int kDisplayQuoteList = 3;
// Which clients the quote browser lists.
inline constexpr int kClientViewAll = -999;
inline constexpr int kClientViewWithQuotes = 1;
inline constexpr int kClientViewWithoutQuotes = 2;

inline constexpr const char* kQuoteListFormSection = "Quote List Form";

class TkvyQuoteListSettings : public TkvyClientListSettings {
public:
    using TkvyClientListSettings::TkvyClientListSettings;

    void LoadFromIni(TIniFile& IniFile) override;
    void SaveToIni(TIniFile& IniFile) override;

    int DisplayAsView() const { return FDisplayAsView; }
    void SetDisplayAsView(int Value) { FDisplayAsView = Value; }
    int ClientView() const { return FClientView; }
    void SetClientView(int Value) { FClientView = Value; }
    int QuotePanelHeight() const { return FQuotePanelHeight; }
    void SetQuotePanelHeight(int Value) { FQuotePanelHeight = Value; }
    int DateRangeType() const { return FDateRangeType; }
    void SetDateRangeType(int Value) { FDateRangeType = Value; }
    int RangeType() const { return FRangeType; }
    void SetRangeType(int Value) { FRangeType = Value; }
    // Day numbers: whole days since 12/30/1899.
    int DateRangeStart() const { return FDateRangeStart; }
    void SetDateRangeStart(int Value) { FDateRangeStart = Value; }
    int DateRangeEnd() const { return FDateRangeEnd; }
    void SetDateRangeEnd(int Value) { FDateRangeEnd = Value; }
    int DateRangeOption() const { return FDateRangeOption; }
    void SetDateRangeOption(int Value) { FDateRangeOption = Value; }
    int AgencyContactFilter() const { return FAgencyContactFilter; }
    void SetAgencyContactFilter(int Value) { FAgencyContactFilter = Value; }
    bool RememberDisplayPanelState() const { return FRememberDisplayPanelState; }
    void SetRememberDisplayPanelState(bool Value) { FRememberDisplayPanelState = Value; }

protected:
    int FDisplayAsView = 0;
    int FClientView = 0;
    int FQuotePanelHeight = 0;
    int FDateRangeType = 0;
    int FRangeType = 0;
    int FDateRangeStart = 0;
    int FDateRangeEnd = 0;
    int FDateRangeOption = 0;
    int FAgencyContactFilter = 0;
    bool FRememberDisplayPanelState = false;
};

// The name of a display mode or client view as the display settings list them ("" when
// unknown), and the help line shown under each choice.
std::string DisplayModeText(int DisplayMode);
std::string ClientViewText(int ClientView);
std::string DisplayModeHelp(int DisplayMode);
// With the quote list display the client view does not apply.
bool ClientViewApplies(int DisplayMode);
std::string ClientViewHelp(int DisplayMode, int ClientView);
