/*
 * Finds, measures, describes and removes the copies of replaced quote data that live restores
 * leave behind. SafetyArchiveFolders picks the folders to search. FindKeptRestoreCopies lists the
 * numbered kept folders of the root and the safety archives of those folders, then sorts each kind
 * oldest first by a text key. Older, DescribeKeptCopies, KeptCopiesSentence and RemoveKeptCopies
 * all work on that sorted result, and Older drops the last entry of each list, so it depends on
 * that sort. Parsing names, counting bytes and wording touch nothing on disk; only listing, sizing
 * and removal do.
 */
#include "backup/KeptRestoreCopies.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "foundation/GenRoutines.h"
#include "platform/AgencyFiles.h"
#include "platform/NumberedCopies.h"
#include "platform/Paths.h"

namespace {

// True only for a non-empty text of ASCII digits, so "" never passes as a number.
bool AllDigits(const std::string& Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Left-pads with zeros to Width so that digit texts of different lengths compare as numbers: "7"
// at width 3 becomes "007", which sorts before "012". A text already that long or longer comes
// back unchanged.
std::string Padded(const std::string& Digits, size_t Width) {
    return Digits.size() >= Width ? Digits : std::string(Width - Digits.size(), '0') + Digits;
}

// The folder as a path ending in '/', with "." and ".." components refused (empty).
std::string CleanFolder(const std::string& Folder) {
    const std::string path = IncludeTrailingPathDelimiter(NormalizePath(Folder));
    // Only absolute paths are accepted; an empty or relative one answers "" just as a refused one
    // does.
    if (path.empty() || path[0] != '/') return "";
    size_t start = 0;
    // The path ends in '/', so each find meets a delimiter and the walk stops once start passes
    // the last one. Empty parts between doubled slashes pass this check and are merged below.
    while (start < path.size()) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return "";
        start = end + 1;
    }
    std::string collapsed;
    // Runs of slashes are squeezed to one, so "/data//roll/" becomes "/data/roll/" and the prefix
    // test in SafetyArchiveFolders compares texts of the same form.
    for (char c : path)
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
    return collapsed;
}

bool SameEntry(const std::string& A, const std::string& B) {
    struct stat a {
    }, b{};
    // Both names must stat successfully (stat follows links) and show the same device and inode; a
    // name that cannot be stat'ed is never the same entry.
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Plural(size_t Count, const std::string& One, const std::string& Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// "a, b, c" for up to four names, else "first, second ... last".
std::string NameList(const std::vector<TKeptCopy>& Copies) {
    std::string text;
    if (Copies.size() <= 4) {
        for (const TKeptCopy& c : Copies) text += (text.empty() ? "" : ", ") + c.Name;
        return text;
    }
    // With five copies Q1 to Q5 this gives "Q1, Q2 ... Q5"; the middle names are left out.
    return Copies[0].Name + ", " + Copies[1].Name + " ... " + Copies.back().Name;
}

}  // namespace

int64_t TKeptCopies::Bytes() const {
    int64_t sum = 0;
    for (const TKeptCopy& c : Folders) sum += c.Bytes;
    for (const TKeptCopy& c : Archives) sum += c.Bytes;
    return sum;
}

// Expects each list sorted oldest first, as FindKeptRestoreCopies leaves it, so dropping the last
// element leaves out the newest folder and the newest archive; an empty list stays empty.
TKeptCopies TKeptCopies::Older() const {
    TKeptCopies older;
    if (!Folders.empty()) older.Folders.assign(Folders.begin(), Folders.end() - 1);
    if (!Archives.empty()) older.Archives.assign(Archives.begin(), Archives.end() - 1);
    return older;
}

int KeptFolderNumber(const std::string& Name) { return NumberedCopyNumber(kKeptFolderStem, Name); }

std::string SafetyArchiveOrder(const std::string& Name) {
    // Safety_ mmddyyyy _ hhnnss [_ n] .zip
    const std::string prefix = "Safety_";
    // The shortest name allowed has 26 characters: 7 for the prefix, 15 for date, '_' and time,
    // and 4 for the extension. The prefix is compared with letter case and the extension without.
    if (Name.size() < prefix.size() + 15 + 4 || Name.compare(0, prefix.size(), prefix) != 0) return "";
    if (!SameText(Name.substr(Name.size() - 4), ".zip")) return "";
    const std::string body = Name.substr(prefix.size(), Name.size() - prefix.size() - 4);
    const std::string date = body.substr(0, 8), time = body.substr(9, 6);
    if (!AllDigits(date) || body[8] != '_' || !AllDigits(time)) return "";
    std::string n = "1";
    if (body.size() > 15) {
        n = body.substr(16);
        // A suffix must follow '_' and be digits with no leading zero and at most nine of them, so
        // that it pads to a fixed width below.
        if (body[15] != '_' || !AllDigits(n) || n[0] == '0' || n.size() > 9) return "";
    }
    // The date is turned to yyyymmdd so that text order is time order, then the suffix is padded
    // to nine digits, and a name without a suffix counts as 1. "Safety_12162026_083000_3.zip"
    // gives "20261216" + "083000" + "000000003", and the unsuffixed archive of the same second
    // sorts just before it.
    return date.substr(4, 4) + date.substr(0, 4) + time + Padded(n, 9);
}

std::string NextKeptFolderName(const std::string& Root) {
    std::string error;
    const std::string name = NextNumberedCopyName(Root, kKeptFolderStem, &error);
    // A data folder that cannot be listed fails the restore's own steps, which say why.
    return name.empty() ? std::string(kKeptFolderStem) : name;
}

std::vector<std::string> SafetyArchiveFolders(const TTSMaint_Prefs& Prefs, const std::string& Extra) {
    // The root is cleaned once so that every candidate is checked against the same form; a root
    // that CleanFolder refuses yields no folders at all.
    const std::string root = CleanFolder(Prefs.RootPath());
    std::vector<std::string> folders;
    if (root.empty()) return folders;
    for (const std::string& candidate : {Prefs.RootPath(), Prefs.RollBackupPath(), Prefs.UserBackupPath(), Extra}) {
        if (Trim(candidate).empty()) continue;
        const std::string folder = CleanFolder(candidate);
        // Because root ends in '/', "/data/" matches "/data/roll/" but not "/datax/"; the root
        // itself passes because it equals the prefix.
        if (folder.empty() || folder.compare(0, root.size(), root) != 0) continue;
        bool known = false;
        // A candidate is dropped when it equals a folder already taken, either by text or by
        // device and inode through links, so the first name met is kept; the root comes first.
        for (const std::string& f : folders) known = known || f == folder || SameEntry(f, folder);
        if (!known) folders.push_back(folder);
    }
    return folders;
}

bool FindKeptRestoreCopies(const std::string& Root, const std::vector<std::string>& ArchiveFolders, TKeptCopies* Copies,
                           std::vector<std::string>* Notes, std::string* Error) {
    *Copies = {};
    const std::string root = IncludeTrailingPathDelimiter(NormalizePath(Root));
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(root, &entries, Error)) return false;
    for (const TAgencyEntry& e : entries) {
        // KeptFolderNumber answers 0 for any other name; a matching name that the listing does not
        // show as a directory is skipped as well.
        const int n = KeptFolderNumber(e.Name);
        if (n == 0 || !S_ISDIR(e.Stat.st_mode)) continue;
        TKeptCopy copy;
        copy.Path = root + e.Name;
        copy.Name = e.Name;
        copy.Folder = true;
        copy.Bytes = GetFolderSize(copy.Path);
        // Padded to ten digits so the text key sorts by number: folder 10 gets "0000000010" and
        // lands after folder 9.
        copy.Order = Padded(std::to_string(n), 10);
        Copies->Folders.push_back(std::move(copy));
    }
    for (const std::string& folder : ArchiveFolders) {
        struct stat st {};
        // Only a folder that is plainly absent is skipped quietly; any other lstat failure goes on
        // to the listing, whose refusal is recorded in *Notes.
        if (::lstat(ExcludeTrailingPathDelimiter(folder).c_str(), &st) != 0 && errno == ENOENT) continue;
        std::vector<TAgencyEntry> files;
        std::string why;
        if (!SafeListFolder(folder, &files, &why)) {
            if (Notes) Notes->push_back(why);
            continue;
        }
        for (const TAgencyEntry& e : files) {
            std::string order = SafetyArchiveOrder(e.Name);
            if (order.empty() || !S_ISREG(e.Stat.st_mode)) continue;
            TKeptCopy copy;
            copy.Path = IncludeTrailingPathDelimiter(folder) + e.Name;
            copy.Name = e.Name;
            copy.Bytes = static_cast<int64_t>(e.Stat.st_size);
            copy.Order = std::move(order);
            Copies->Archives.push_back(std::move(copy));
        }
    }
    // Copies with the same key, such as the same archive name in two folders, are ordered by path,
    // so the result does not depend on listing order.
    const auto older = [](const TKeptCopy& a, const TKeptCopy& b) {
        return a.Order != b.Order ? a.Order < b.Order : a.Path < b.Path;
    };
    std::sort(Copies->Folders.begin(), Copies->Folders.end(), older);
    std::sort(Copies->Archives.begin(), Copies->Archives.end(), older);
    return true;
}

std::string FormatRoom(int64_t Bytes) {
    constexpr int64_t MB = 1024 * 1024;
    if (Bytes <= 0) return "0 MB";
    // Rounds to the nearest tenth of a MB: 1,572,864 bytes gives (15,728,640 + 524,288) /
    // 1,048,576 = 15, shown as "1.5 MB".
    int64_t tenths = (Bytes * 10 + MB / 2) / MB;
    std::string unit = " MB";
    // From 1024.0 MB upward the value is worked out again in tenths of a GB, with the same
    // half-unit rounding.
    if (tenths >= 10240) {
        tenths = (Bytes * 10 + MB * 512) / (MB * 1024);
        unit = " GB";
    }
    // Below about 52,429 bytes the rounded tenths are 0, so a small non-zero size reads "under 0.1
    // MB" and not "0.0 MB".
    if (tenths == 0) return "under 0.1 MB";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + unit;
}

std::string DescribeKeptCopies(const TKeptCopies& Copies) {
    std::vector<std::string> parts;
    if (!Copies.Folders.empty())
        parts.push_back(Plural(Copies.Folders.size(), "kept folder", "kept folders") + " (" + NameList(Copies.Folders) +
                        ")");
    if (!Copies.Archives.empty())
        parts.push_back(Plural(Copies.Archives.size(), "safety archive", "safety archives") + " (" +
                        NameList(Copies.Archives) + ")");
    if (parts.empty()) return "no kept folder and no safety archive";
    return parts.size() == 1 ? parts[0] : parts[0] + " and " + parts[1];
}

std::string KeptCopiesSentence(const TKeptCopies& Copies) {
    if (Copies.Count() == 0) return "";
    return "The data folder now holds " + DescribeKeptCopies(Copies) + " of data replaced by restores, " +
           FormatRoom(Copies.Bytes()) +
           " together. Older ones can be removed in the maintenance program gostrel: tick \"" +
           kRemoveKeptCopiesCaption + "\" and press Run; it keeps the newest folder and the newest archive.";
}

bool RemoveKeptCopies(const TKeptCopies& Copies, std::vector<std::string>* Removed,
                      std::vector<std::string>* Failures) {
    bool all = true;
    // Folders go before archives. A copy that fails does not stop the rest, so every copy is
    // tried, and the result is false when any one failed.
    for (const std::vector<TKeptCopy>* kind : {&Copies.Folders, &Copies.Archives})
        for (const TKeptCopy& c : *kind) {
            std::string error;
            // The Folder flag chooses between removing a whole tree and removing one file.
            const bool gone = c.Folder ? SafeRemoveTree(c.Path, &error) : SafeRemoveFile(c.Path, &error);
            if (gone) {
                if (Removed) Removed->push_back(c.Path);
            } else {
                all = false;
                if (Failures) Failures->push_back(c.Path + " could not be removed: " + error);
            }
        }
    return all;
}
