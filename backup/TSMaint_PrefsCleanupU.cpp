/*
 * Reads the auto-cleanup locations from the maintenance settings and deletes old files or old
 * dated folders in them. RunAutoCleanup skips the run when the recorded last cleanup date is
 * today; otherwise it records today and builds TTSMaint_CleanupPrefs. That object's constructor
 * loads the locations, and its Cleanup sends each one either to CleanupFolder (files older than a
 * cut-off day) or to CleanupDatedFolders (sub-folders whose names carry a date). Paths are checked
 * against the agency folders and IsCleanableFolder before deletion, and a refused folder raises a
 * warning message.
 */
#include "backup/TSMaint_PrefsCleanupU.h"

#include <algorithm>
#include <cmath>

#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "foundation/KVY_SettingsObj.h"
#include "foundation/WinUIGen.h"
#include "platform/PathText.h"
#include "platform/AgencyFiles.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kLocations = "KVYSettings/CleanupLocations";

std::string LowerAscii(std::string Text) {
    for (char& c : Text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

// Replaces the first occurrence of Macro (any letter case) by Value.
std::string ReplaceFirstMacro(const std::string& Text, const std::string& Macro, const std::string& Value) {
    // Lowering is used only to find the position; the original Text is sliced, so the rest keeps
    // its case. Macro.size() equals its lowered length because only A to Z change.
    const size_t at = LowerAscii(Text).find(LowerAscii(Macro));
    if (at == std::string::npos) return Text;
    return Text.substr(0, at) + Value + Text.substr(at + Macro.size());
}

bool AllDigits(const std::string& Text) {
    if (Text.empty()) return false;
    for (char c : Text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The folder for the walk: its spelling on disk with "." and ".." taken away by their text,
// never by following a link (inside the agency folder no link on the way is followed at all).
std::string CanonicalLocation(const std::string& Folder) {
    // LexicallyNormalPath works on the text alone: "/data/x/../Quotes" gives "/data/Quotes" even
    // when x is a link.
    std::string path = LocatePath(NormalizePath(Folder));
    if (path.empty()) return path;
    path = LexicallyNormalPath(path);
    return ExcludeTrailingPathDelimiter(path);
}

// Inside the agency folder or the data root (as text, links not followed).
bool InAgencyFolders(const std::string& Folder, const std::string& Root) {
    // A '/' is appended to both sides so that the prefix test cannot take in a sibling: root
    // "/data" does not take in "/data2".
    const std::string folder = CanonicalLocation(Folder) + "/";
    const std::string root = CanonicalLocation(Root) + "/";
    return IsInAgencyFolder(CanonicalLocation(Folder)) || folder.compare(0, root.size(), root) == 0;
}

void WarnRefused(const std::string& Folder) {
    ShowWarningMessage("Auto Cleanup was not able to process \"" + Folder + "\" directory. Please check configuration");
}

}  // namespace

std::vector<std::string> SplitCleanupList(const std::string& Text) {
    std::vector<std::string> parts;
    // Every ';' splits and empty pieces are kept: "a; ;b" gives "a", "", "b", and "" gives one
    // empty entry.
    size_t start = 0;
    while (true) {
        const size_t at = Text.find(';', start);
        parts.push_back(Trim(Text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

TDatedFolderMask SplitDatedFolderMask(const std::string& Mask) {
    TDatedFolderMask parts;
    // With '~', the text after it, minus its last character, is the date format:
    // "Backup~MMDDYYYY*" gives prefix "Backup" and format "MMDDYYYY". Without '~', only the part
    // before the first '*' is kept. With neither, the mask must equal the whole name.
    const size_t tilde = Mask.find('~');
    if (tilde != std::string::npos) {
        parts.Prefix = Mask.substr(0, tilde);
        const std::string rest = Mask.substr(tilde + 1);
        parts.DateFormat = rest.empty() ? std::string() : rest.substr(0, rest.size() - 1);
    } else if (const size_t star = Mask.find('*'); star != std::string::npos) {
        parts.Prefix = Mask.substr(0, star);
    } else {
        parts.Prefix = Mask;
        parts.WholeName = true;
    }
    return parts;
}

bool DatedFolderDate(const std::string& FolderName, const TDatedFolderMask& Mask, TDateTime* Date) {
    const std::string format = UpperCase(Mask.DateFormat);
    // The date must start right after the prefix and fill the format's length. A shorter name, or
    // no format at all, fails.
    if (format.empty() || FolderName.size() < Mask.Prefix.size() + format.size()) return false;
    const std::string text = FolderName.substr(Mask.Prefix.size(), format.size());
    // Positions (0-based) of month, day and year.
    struct TLayout {
        const char* format;
        size_t month, day, year;
    };
    // The fixed layouts are read by position with a 4-digit year: month at 0, day at 2 and year at
    // 4 for "MMDDYYYY". For "YYYY-MM-DD" the characters at 4 and 7 are skipped and not checked.
    static const TLayout layouts[] = {
        {"MMDDYYYY", 0, 2, 4}, {"DDMMYYYY", 2, 0, 4}, {"YYYYMMDD", 4, 6, 0}, {"YYYY-MM-DD", 5, 8, 0}};
    for (const TLayout& l : layouts) {
        if (format != l.format) continue;
        const std::string month = text.substr(l.month, 2), day = text.substr(l.day, 2), year = text.substr(l.year, 4);
        if (!AllDigits(month) || !AllDigits(day) || !AllDigits(year)) return false;
        return TryEncodeDate(std::stoi(year), std::stoi(month), std::stoi(day), *Date);
    }
    // Any other format falls back to TryStrToDate on the cut text, so the result follows that
    // routine's own rules rather than the format string.
    return TryStrToDate(text, *Date);
}

TTSMaint_CleanupPrefs::TTSMaint_CleanupPrefs(const std::string& pRootPath) : FRootPath(MaintRootPath(pRootPath)) {
    std::unique_ptr<TSettingsObj> settings;
    int count = 0;
    try {
        settings = OpenMaintSettings(FRootPath);
        // When the settings cannot be opened or read, FNoCleanupInfo is set and no location is
        // loaded.
        count = settings->ReadInteger(kLocations, "CleanupCount", 0);
    } catch (const Exception&) {
        FNoCleanupInfo = true;
        return;
    }
    // The layer only this account writes: the shared files may be written by any colleague.
    std::unique_ptr<TSettingsObj> own;
    // This second object is limited to the user scope. Failing to open it only means that no
    // location is marked as configured by this account.
    try {
        own = OpenMaintSettings(FRootPath);
        own->SetSettingsLevel(TeSettingScopes{ssUser});
    } catch (const Exception&) {
        own.reset();
    }
    for (int n = 0; n < count; ++n) {
        const std::string section = std::string(kLocations) + "/Location_" + std::to_string(n);
        auto location = std::make_unique<TCleanupLocation>();
        // The first %KVYData%, in any letter case, is replaced by the root path.
        location->FCleanupPath =
            NormalizePath(ReplaceFirstMacro(settings->ReadString(section, "CleanupPath"), "%KVYData%", FRootPath));
        location->FPreserveDays = settings->ReadInteger(section, "PreserveDays", 1);
        location->FCleanSubFolders = settings->ReadBool(section, "CleanSubFolders", false);
        location->FCleanupMask = SplitCleanupList(settings->ReadString(section, "CleanupMask"));
        location->FPreserveMask = SplitCleanupList(settings->ReadString(section, "PreserveMask"));
        location->FPreserveFolders = SplitCleanupList(settings->ReadString(section, "PreserveFolders"));
        // The dated-folder mask comes from the first cleanup mask with %DateFormat% replaced by
        // "~" + DateFormat. "Backup%DateFormat%*" with MMDDYYYY becomes "Backup~MMDDYYYY*", which
        // SplitDatedFolderMask later cuts at the '~', dropping the last character.
        if (settings->ReadBool(section, "CleanupDirectoryMaskFormat", false)) {
            // Without a mask there is nothing to tell dated folders by: the location is left out.
            if (location->FCleanupMask.front().empty()) continue;
            std::string mask = location->FCleanupMask.front();
            const std::string dateFormat = settings->ReadString(section, "DateFormat");
            if (!dateFormat.empty()) mask = ReplaceFirstMacro(mask, "%DateFormat%", "~" + dateFormat);
            location->FCleanupDirectoryMaskFormat = mask;
        }
        // Dropped locations leave no gap, so GetCleanupLocation indices count only the kept
        // locations, not the Location_n numbers.
        if (location->FCleanupPath.empty() || !DirectoryExists(LocatePath(location->FCleanupPath))) continue;
        if (own) {
            try {
                // A location counts as configured by the user only when the user-scope layer gives
                // the same path after the same macro replacement and normalisation.
                location->FConfiguredByUser =
                    NormalizePath(ReplaceFirstMacro(own->ReadString(section, "CleanupPath", ""), "%KVYData%",
                                                    FRootPath)) == location->FCleanupPath;
            } catch (const Exception&) {
                // an unreadable own file names nothing
            }
        }
        FCleanupLocations.push_back(std::move(location));
    }
}

TTSMaint_CleanupPrefs::~TTSMaint_CleanupPrefs() = default;

const TCleanupLocation& TTSMaint_CleanupPrefs::GetCleanupLocation(int idx) const {
    if (idx < 0 || idx >= GetCleanupLocations_Count()) throw ECleanupPrefsError("Invalid Cleanup Locations count");
    return *FCleanupLocations[static_cast<size_t>(idx)];
}

bool TTSMaint_CleanupPrefs::Cleanup() {
    bool deleted = false;
    for (const auto& location : FCleanupLocations) {
        // A folder outside the agency's folders is cleaned only when this account asked for it:
        // a colleague could name this account's home in the shared settings.
        if (!location->FConfiguredByUser && !InAgencyFolders(location->FCleanupPath, FRootPath)) {
            WarnRefused(location->FCleanupPath);
            continue;
        }
        if (!location->FCleanupDirectoryMaskFormat.empty())
            deleted = CleanupDatedFolders(location->FCleanupPath, FRootPath, location->FCleanupDirectoryMaskFormat,
                                          location->FPreserveDays) ||
                      deleted;
        else
            deleted = CleanupFolder(*location, FRootPath, Today() + 1 - location->FPreserveDays) || deleted;
    }
    return deleted;
}

bool CleanupFolder(const TCleanupLocation& Location, const std::string& Root, TDateTime CutOff) {
    const std::string folder = CanonicalLocation(Location.FCleanupPath);
    // Both the configured text and its textual canonical form must pass IsCleanableFolder.
    if (folder.empty() || !IsCleanableFolder(Location.FCleanupPath, Root) || !IsCleanableFolder(folder, Root)) {
        WarnRefused(Location.FCleanupPath);
        return false;
    }
    int64_t deleted = 0;
    DeleteOldFiles(folder, Location.FCleanSubFolders, Location.FPreserveFolders, Location.FPreserveMask,
                   Location.FCleanupMask, CutOff, &deleted);
    // The answer tells whether anything was deleted, not whether every deletion worked;
    // DeleteOldFiles's own result is dropped.
    return deleted > 0;
}

bool CleanupDatedFolders(const std::string& Folder, const std::string& Root, const std::string& Mask,
                         int PreserveDays) {
    const TDatedFolderMask parts = SplitDatedFolderMask(Mask);
    // An empty prefix would match every folder name, so such a mask deletes nothing.
    if (parts.Prefix.empty()) return false;
    const std::string folder = CanonicalLocation(Folder);
    if (folder.empty()) return false;
    std::vector<std::string> names;
    std::vector<TAgencyEntry> entries;
    SafeListFolder(folder, &entries, nullptr);
    for (const TAgencyEntry& entry : entries) {
        // Only real folders: a link is never taken for the folder it names.
        if (S_ISDIR(entry.Stat.st_mode)) names.push_back(entry.Name);
    }
    // Sorting makes the deletion order follow the names, whatever order the directory lists them
    // in.
    std::sort(names.begin(), names.end());
    bool deleted = false;
    const TDateTime today = Today();
    for (const std::string& name : names) {
        if (name.compare(0, parts.Prefix.size(), parts.Prefix) != 0) continue;
        if (parts.WholeName && name != parts.Prefix) continue;
        TDateTime date = 0;
        if (!DatedFolderDate(name, parts, &date)) continue;
        // Ages are compared in whole days. With PreserveDays 7, a folder dated exactly 7 days ago
        // is deleted, and one dated 6 days ago is kept.
        if (std::floor(today) - std::floor(date) < PreserveDays) continue;
        const std::string sub = folder + "/" + name;
        // Each dated folder is checked again, so one that is itself the data root or its Quotes
        // folder is never deleted.
        if (!IsCleanableFolder(sub, Root)) continue;
        deleted = DeleteFolderTree(sub) || deleted;
    }
    return deleted;
}

THollimerAccessType RunAutoCleanup(const std::string& Root) {
    TTSMaint_Prefs prefs(Root);
    TDateTime latest = 0;
    // A missing or unreadable last date counts as yesterday, so the first run cleans.
    if (!TryStrToDate(prefs.LatestCleanupDate(), latest)) latest = Today() - 1;
    if (std::floor(latest) == Today()) return hlAutoCleanupOK;
    if (!prefs.AutoCleanupEnabled()) return hlAutoCleanupDisabled;
    TTSMaint_CleanupPrefs cleanup(prefs.RootPath());
    // The date is recorded before cleaning, so a cleanup that fails or stops midway is not retried
    // the same day.
    prefs.SetLatestCleanupDate(DateToStr(Today()));
    // The cleanup result, like FNoCleanupInfo, is not looked at; OK is returned either way.
    cleanup.Cleanup();
    return hlAutoCleanupOK;
}
