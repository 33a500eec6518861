/*
 * Reads and writes the client list and quote browser settings through a TIniFile, and maps the
 * display mode and client view numbers to the names and help lines the settings form shows. Load
 * and Save open the file named by IniFileName and hand it to the virtual LoadFromIni and
 * SaveToIni. TkvyQuoteListSettings runs the base keys first, in the caller's key section, and then
 * its own keys in the fixed "Quote List Form" section. The text functions return an empty string
 * for any number they do not know.
 */
#include "quoteui/lists/VasquilCommon.h"

#include <cmath>

#include "foundation/GenRoutines.h"
#include "platform/IniFile.h"
#include "quoteui/controls/FormPlacement.h"

TkvyClientListSettings::TkvyClientListSettings(const std::string& sPrefKey, const std::string& sKeySect)
    : FPrefKey(sPrefKey), FKeySection(sKeySect) {}

void TkvyClientListSettings::LoadFromIni(TIniFile& IniFile) {
    // These defaults apply only when a key is missing. NameAsLastFirst reads as true, while the
    // member starts false, so a settings object that was never loaded differs from one loaded from
    // an empty file.
    FNameAsLastFirst = IniFile.ReadBool(FKeySection, "LastFirstNameView", true);
    FShowAddressEdit = IniFile.ReadBool(FKeySection, "ShowAddressEdit", false);
    FShowDisplayPanel = IniFile.ReadBool(FKeySection, "ShowDisplayInfo", false);
}

void TkvyClientListSettings::SaveToIni(TIniFile& IniFile) {
    IniFile.WriteBool(FKeySection, "LastFirstNameView", FNameAsLastFirst);
    IniFile.WriteBool(FKeySection, "ShowAddressEdit", FShowAddressEdit);
    IniFile.WriteBool(FKeySection, "ShowDisplayInfo", FShowDisplayPanel);
}

std::string TkvyClientListSettings::IniFileName() const { return PerUserIniFileName(FPrefKey); }

void TkvyClientListSettings::Load() {
    // With an empty preferences key no file is opened: Load keeps the construction defaults and
    // Save writes nothing.
    if (FPrefKey.empty()) return;
    TIniFile ini(IniFileName());
    LoadFromIni(ini);
}

void TkvyClientListSettings::Save() {
    if (FPrefKey.empty()) return;
    TIniFile ini(IniFileName());
    SaveToIni(ini);
}

void TkvyQuoteListSettings::LoadFromIni(TIniFile& IniFile) {
    // The base keys come first, so one file holds both the client list section and the "Quote List
    // Form" section.
    TkvyClientListSettings::LoadFromIni(IniFile);
    const char* s = kQuoteListFormSection;
    // Truncating drops any fractional part of Today(), so both date range ends default to the same
    // whole day number.
    const int today = static_cast<int>(std::trunc(Today()));
    // A missing key gives the tree view. The settings form does not offer the tree view, so it
    // then shows no display choice.
    FDisplayAsView = IniFile.ReadInteger(s, "DisplayAsView", kDisplayTree);
    FClientView = IniFile.ReadInteger(s, "ClientView", kClientViewWithQuotes);
    FQuotePanelHeight = IniFile.ReadInteger(s, "QuotePanelHeight", 55);
    FDateRangeType = IniFile.ReadInteger(s, "DateRangeType", 0);
    FRangeType = IniFile.ReadInteger(s, "RangeType", 0);
    FDateRangeStart = IniFile.ReadInteger(s, "DateRangeStart", today);
    FDateRangeEnd = IniFile.ReadInteger(s, "DateRangeEnd", today);
    FDateRangeOption = IniFile.ReadInteger(s, "DateRangeOption", 0);
    // The agency contact filter defaults to kClientViewAll (-999).
    FAgencyContactFilter = IniFile.ReadInteger(s, "AgencyContactFilter", kClientViewAll);
    FRememberDisplayPanelState = IniFile.ReadBool(s, "RememberDisplayPanelState", false);
}

void TkvyQuoteListSettings::SaveToIni(TIniFile& IniFile) {
    TkvyClientListSettings::SaveToIni(IniFile);
    const char* s = kQuoteListFormSection;
    IniFile.WriteInteger(s, "DisplayAsView", FDisplayAsView);
    IniFile.WriteInteger(s, "ClientView", FClientView);
    IniFile.WriteInteger(s, "QuotePanelHeight", FQuotePanelHeight);
    IniFile.WriteInteger(s, "DateRangeType", FDateRangeType);
    IniFile.WriteInteger(s, "RangeType", FRangeType);
    IniFile.WriteInteger(s, "DateRangeStart", FDateRangeStart);
    IniFile.WriteInteger(s, "DateRangeEnd", FDateRangeEnd);
    IniFile.WriteInteger(s, "DateRangeOption", FDateRangeOption);
    IniFile.WriteInteger(s, "AgencyContactFilter", FAgencyContactFilter);
    IniFile.WriteBool(s, "RememberDisplayPanelState", FRememberDisplayPanelState);
}

std::string DisplayModeText(int DisplayMode) {
    switch (DisplayMode) {
        case kDisplaySplit:
            return "Client and Quotes Split";
        case kDisplayTree:
            return "Client Quotes Tree";
        case kDisplayQuoteList:
            return "Quote List";
        default:
            return "";
    }
}

std::string ClientViewText(int ClientView) {
    switch (ClientView) {
        case kClientViewAll:
            return "<All Clients>";
        case kClientViewWithQuotes:
            return "Clients with Quotes";
        case kClientViewWithoutQuotes:
            return "Clients without Quotes";
        default:
            return "";
    }
}

std::string DisplayModeHelp(int DisplayMode) {
    switch (DisplayMode) {
        case kDisplaySplit:
            return "A split view with clients at the top and the selected client quotes at the bottom.";
        case kDisplayTree:
            return "A combined view showing clients and the quotes attached to each client in a tree-like "
                   "fashion.";
        case kDisplayQuoteList:
            return "A list of quotes where each row in the grid represents a quote in the database.";
        default:
            return "";
    }
}

// Only the quote list mode is excluded, so any other value, unknown ones included, counts as
// applying.
bool ClientViewApplies(int DisplayMode) { return DisplayMode != kDisplayQuoteList; }

std::string ClientViewHelp(int DisplayMode, int ClientView) {
    // When the client view does not apply, this one text is returned whatever ClientView holds,
    // which is why the form passes 0.
    if (!ClientViewApplies(DisplayMode))
        return "When viewing quote database as quote list, the client view type is not applicable.";
    switch (ClientView) {
        case kClientViewAll:
            return "View all clients in the database.  This includes clients with and without quotes.";
        case kClientViewWithQuotes:
            return "View only clients that have quotes (or quotes that meet the current filter requirements).";
        case kClientViewWithoutQuotes:
            return "View only clients with no quotes (or no quotes that meet the current filter requirements).";
        default:
            return "";
    }
}
