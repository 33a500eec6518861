/*
 * Works out the folders the report writer uses for one agency and checks them before any work
 * starts. LedrowFolders starts from the folders beside the program and the user's data folder,
 * then either builds the agency's data and quote folders under a folder given on the command line,
 * or asks the suite's settings for them. CheckLedrowFolders then tests that result and gives back
 * the first problem as a message for the user.
 */
#include "reports/ledrow/LedrowStart.h"

#include "platform/FixedFolders.h"
#include "platform/Paths.h"
#include "platform/ProgramOptions.h"
#include "appinfo/AppInfo.h"

TLdrFolders LedrowFolders(const std::string& Agency) {
    TLdrFolders folders = TLdrFolders::ForAppPath(ProgramFolder());
    folders.UserQueryPath = UserDataFolder();
    if (!Agency.empty()) {
        // The given folder is normalized and ends in a delimiter, so the two names below can be
        // joined onto it as plain text.
        folders.AppPath = IncludeTrailingPathDelimiter(NormalizePath(Agency));
        folders.DataPath = folders.AppPath + "Data/";
        folders.QuotePath = folders.DataPath + "Quotes/";
        return folders;
    }
    folders.AppPath = AgencyFolder();
    folders.DataPath = IncludeTrailingPathDelimiter(AgencyDataPath("Tessar.Ini"));
    // This has to follow the data path, because the data path found just above is passed in here.
    folders.QuotePath = IncludeTrailingPathDelimiter(AgencyQuotePath("Tessar.Ini", folders.DataPath));
    return folders;
}

std::string CheckLedrowFolders(const TLdrFolders& Folders) {
    const std::string sample =
        " Make a sample agency there with ledrow-sample, or name the agency folder with --agency.";
    // Problems are checked in order and the first one wins; the quote table is only looked for
    // once the data folder itself is usable.
    if (const std::string why = WhyNotAFolder(Folders.DataPath); !why.empty())
        return "The agency data folder " + Folders.DataPath + " " + why + "." + sample;
    if (!FileExists(LocatePath(Folders.QuotePath + "Quote.DBF")))
        return "There is no quote table (Quote.DBF) in " + Folders.QuotePath + "." + sample;
    return "";
}
