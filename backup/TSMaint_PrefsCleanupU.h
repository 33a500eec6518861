#pragma once
// The once-a-day cleanup of the folders that the maintenance settings list under
// "KVYSettings/CleanupLocations": "CleanupCount" locations "Location_0" ... each naming a
// folder ("%KVYData%" stands for the data root), the days to keep, the masks of files to
// delete and to keep, folders not to enter, or a dated-folder mask whose old sub-folders go
// whole. Cleanup never leaves a location and refuses the data root, its Quotes folder and
// every folder above them (IsCleanableFolder).
#include <memory>
#include <string>
#include <vector>

#include "backup/TSMaint_DefsU.h"
#include "foundation/GenRoutines.h"
#include "platform/Exceptions.h"

class TSettingsObj;

class ECleanupPrefsError : public Exception {
public:
    using Exception::Exception;
};

// Splits a ";"-list: every entry trimmed, in order, the last one included however short.
std::vector<std::string> SplitCleanupList(const std::string& Text);

class TCleanupLocation {
public:
    std::string FCleanupPath;  // with "%KVYData%" replaced, normalised
    int FPreserveDays = 1;
    bool FCleanSubFolders = false;
    std::vector<std::string> FCleanupMask;
    std::vector<std::string> FPreserveMask;
    std::vector<std::string> FPreserveFolders;
    std::string FCleanupDirectoryMaskFormat;  // empty: file mode
    // The account running the cleanup named this folder in its own settings (not only in the
    // agency's shared ones): only then may it lie outside the agency's folders.
    bool FConfiguredByUser = false;
};

// The parts of a dated-folder mask such as "Log_~YYYYMMDD*".
struct TDatedFolderMask {
    std::string Prefix;      // text before "~" (or before "*")
    std::string DateFormat;  // "MMDDYYYY", "DDMMYYYY", "YYYYMMDD", "YYYY-MM-DD" or other
    bool WholeName = false;  // neither "~" nor "*": the prefix is the whole folder name
};
TDatedFolderMask SplitDatedFolderMask(const std::string& Mask);
// The date in a dated folder's name (the characters after the prefix); false when there is
// none.
bool DatedFolderDate(const std::string& FolderName, const TDatedFolderMask& Mask, TDateTime* Date);

class TTSMaint_CleanupPrefs {
public:
    // Reads the locations of the root's maintenance settings. An unreadable count gives no
    // locations and NoCleanupInfo; a location whose folder does not exist, or that asks for
    // a dated-folder mask without any mask, is dropped.
    explicit TTSMaint_CleanupPrefs(const std::string& pRootPath);
    ~TTSMaint_CleanupPrefs();

    const std::string& RootPath() const { return FRootPath; }
    bool NoCleanupInfo() const { return FNoCleanupInfo; }
    int GetCleanupLocations_Count() const { return static_cast<int>(FCleanupLocations.size()); }
    // Raises ECleanupPrefsError "Invalid Cleanup Locations count" outside the list.
    const TCleanupLocation& GetCleanupLocation(int idx) const;

    // Cleans every location in order; true when any location deleted something.
    bool Cleanup();

private:
    std::string FRootPath;
    bool FNoCleanupInfo = false;
    std::vector<std::unique_ptr<TCleanupLocation>> FCleanupLocations;
};

// File cleanup of one location: refuses a protected folder with the warning "Auto Cleanup
// was not able to process "<folder>" directory. Please check configuration"; else deletes
// the matching files dated before CutOff. True when something was deleted.
bool CleanupFolder(const TCleanupLocation& Location, const std::string& Root, TDateTime CutOff);
// Deletes, whole, the sub-folders of Folder whose name carries a date at least PreserveDays
// old under the mask. True when something was deleted.
bool CleanupDatedFolders(const std::string& Folder, const std::string& Root, const std::string& Mask, int PreserveDays);

// Once a day: hlAutoCleanupOK when the cleanup ran or had already run today,
// hlAutoCleanupDisabled when it is switched off. Today's date is stored before the work, so
// a cleanup that fails part-way is not repeated the same day.
THollimerAccessType RunAutoCleanup(const std::string& Root);
