#include "backup/TSMaint_PrefsCleanupU.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "foundation/KVY_SettingsObj.h"
#include "foundation/WinUIGen.h"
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

// The folder's canonical spelling for the walk (the refusals have been checked on it).
std::string CanonicalLocation(const std::string& Folder) {
    std::error_code ec;
    const auto path = std::filesystem::canonical(LocatePath(NormalizePath(Folder)), ec);
    return ec ? std::string() : path.string();
}

void WarnRefused(const std::string& Folder) {
    ShowWarningMessage("Auto Cleanup was not able to process \"" + Folder + "\" directory. Please check configuration");
}

}  // namespace

std::vector<std::string> SplitCleanupList(const std::string& Text) {
    std::vector<std::string> parts;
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
    if (format.empty() || FolderName.size() < Mask.Prefix.size() + format.size()) return false;
    const std::string text = FolderName.substr(Mask.Prefix.size(), format.size());
    // Positions (0-based) of month, day and year.
    struct TLayout {
        const char* format;
        size_t month, day, year;
    };
    static const TLayout layouts[] = {
        {"MMDDYYYY", 0, 2, 4}, {"DDMMYYYY", 2, 0, 4}, {"YYYYMMDD", 4, 6, 0}, {"YYYY-MM-DD", 5, 8, 0}};
    for (const TLayout& l : layouts) {
        if (format != l.format) continue;
        const std::string month = text.substr(l.month, 2), day = text.substr(l.day, 2), year = text.substr(l.year, 4);
        if (!AllDigits(month) || !AllDigits(day) || !AllDigits(year)) return false;
        return TryEncodeDate(std::stoi(year), std::stoi(month), std::stoi(day), *Date);
    }
    return TryStrToDate(text, *Date);
}

TTSMaint_CleanupPrefs::TTSMaint_CleanupPrefs(const std::string& pRootPath) : FRootPath(MaintRootPath(pRootPath)) {
    std::unique_ptr<TSettingsObj> settings;
    int count = 0;
    try {
        settings = OpenMaintSettings(FRootPath);
        count = settings->ReadInteger(kLocations, "CleanupCount", 0);
    } catch (const Exception&) {
        FNoCleanupInfo = true;
        return;
    }
    for (int n = 0; n < count; ++n) {
        const std::string section = std::string(kLocations) + "/Location_" + std::to_string(n);
        auto location = std::make_unique<TCleanupLocation>();
        location->FCleanupPath =
            NormalizePath(ReplaceFirstMacro(settings->ReadString(section, "CleanupPath"), "%KVYData%", FRootPath));
        location->FPreserveDays = settings->ReadInteger(section, "PreserveDays", 1);
        location->FCleanSubFolders = settings->ReadBool(section, "CleanSubFolders", false);
        location->FCleanupMask = SplitCleanupList(settings->ReadString(section, "CleanupMask"));
        location->FPreserveMask = SplitCleanupList(settings->ReadString(section, "PreserveMask"));
        location->FPreserveFolders = SplitCleanupList(settings->ReadString(section, "PreserveFolders"));
        if (settings->ReadBool(section, "CleanupDirectoryMaskFormat", false)) {
            // Without a mask there is nothing to tell dated folders by: the location is left out.
            if (location->FCleanupMask.front().empty()) continue;
            std::string mask = location->FCleanupMask.front();
            const std::string dateFormat = settings->ReadString(section, "DateFormat");
            if (!dateFormat.empty()) mask = ReplaceFirstMacro(mask, "%DateFormat%", "~" + dateFormat);
            location->FCleanupDirectoryMaskFormat = mask;
        }
        if (location->FCleanupPath.empty() || !DirectoryExists(LocatePath(location->FCleanupPath))) continue;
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
    if (folder.empty() || !IsCleanableFolder(Location.FCleanupPath, Root) || !IsCleanableFolder(folder, Root)) {
        WarnRefused(Location.FCleanupPath);
        return false;
    }
    int64_t deleted = 0;
    DeleteOldFiles(folder, Location.FCleanSubFolders, Location.FPreserveFolders, Location.FPreserveMask,
                   Location.FCleanupMask, CutOff, &deleted);
    return deleted > 0;
}

bool CleanupDatedFolders(const std::string& Folder, const std::string& Root, const std::string& Mask,
                         int PreserveDays) {
    const TDatedFolderMask parts = SplitDatedFolderMask(Mask);
    if (parts.Prefix.empty()) return false;
    const std::string folder = CanonicalLocation(Folder);
    if (folder.empty()) return false;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // Only real folders: a link is never taken for the folder it names.
        if (!entry.is_symlink(ec) && entry.is_directory(ec)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    bool deleted = false;
    const TDateTime today = Today();
    for (const std::string& name : names) {
        if (name.compare(0, parts.Prefix.size(), parts.Prefix) != 0) continue;
        if (parts.WholeName && name != parts.Prefix) continue;
        TDateTime date = 0;
        if (!DatedFolderDate(name, parts, &date)) continue;
        if (std::floor(today) - std::floor(date) < PreserveDays) continue;
        const std::string sub = folder + "/" + name;
        if (!IsCleanableFolder(sub, Root)) continue;
        deleted = DeleteFolderTree(sub) || deleted;
    }
    return deleted;
}

THollimerAccessType RunAutoCleanup(const std::string& Root) {
    TTSMaint_Prefs prefs(Root);
    TDateTime latest = 0;
    if (!TryStrToDate(prefs.LatestCleanupDate(), latest)) latest = Today() - 1;
    if (std::floor(latest) == Today()) return hlAutoCleanupOK;
    if (!prefs.AutoCleanupEnabled()) return hlAutoCleanupDisabled;
    TTSMaint_CleanupPrefs cleanup(prefs.RootPath());
    prefs.SetLatestCleanupDate(DateToStr(Today()));
    cleanup.Cleanup();
    return hlAutoCleanupOK;
}
