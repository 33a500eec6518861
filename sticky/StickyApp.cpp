/*
 * Builds the notes library's application object. It takes the process-wide table database once and
 * works out its folders again whenever the preferences key changes.
 */
#include "sticky/StickyApp.h"

#include "platform/FixedFolders.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tables/Cbdb.h"

TStickyApp::TStickyApp() : FDB(&TCBDatabase::GetInstance()) { DefinePaths(); }

void TStickyApp::SetUserPreferencesKey(const std::string& Value) {
    FUserPreferencesKey = Value;
    DefinePaths();
}

// The folders go back to the defaults first. The alternate folder replaces the data folder only
// when the INI both turns it on and names a non-empty folder.
void TStickyApp::DefinePaths() {
    FAppPath = ProgramFolder();
    FDataPath = FAppPath + "Data/";
    if (FUserPreferencesKey.empty()) return;
    const TIniFile prefs(FUserPreferencesKey);
    const std::string alternate = prefs.ReadString("DataPath", "AlternateDataPath", "");
    if (prefs.ReadBool("DataPath", "UseAltDataPath", false) && !alternate.empty())
        FDataPath = IncludeTrailingPathDelimiter(NormalizePath(alternate));
}

std::unique_ptr<TStickyApp> MakeStickyApp() { return std::make_unique<TStickyApp>(); }
