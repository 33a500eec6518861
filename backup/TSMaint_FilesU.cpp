/*
 * File-system helpers built on open folder descriptors. Each public routine opens its folder
 * through OpenFolder, lists entries with ListEntries and descends with OpenSubFolder relative to
 * the parent's descriptor, so a sub-folder is reached by name inside the folder already open.
 * Deletions go through SafeRemoveEntryAt on the parent descriptor. The recursive helpers keep an
 * ok flag that is and-ed after each call, so a failure is remembered while the walk still visits
 * the remaining entries. TOwnedFd values close their descriptors when they leave scope.
 */
#include "backup/TSMaint_FilesU.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

#include "foundation/KVY_General.h"
#include "platform/AgencyFiles.h"
#include "platform/FixedFolders.h"
#include "platform/HeldFile.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "tables/CbFileLocks.h"

namespace {

// Inside the agency folder no component of the path is followed as a link; elsewhere the folder
// itself may be reached through a link. What lies inside is never followed.
TOwnedFd OpenFolder(const std::string& Folder, bool FollowTop = true) {
    // The spelling is resolved first and the agency test uses that resolved path. Inside the
    // agency folder, FollowTop plays no part.
    const std::string path = LocatePath(Folder);
    if (IsInAgencyFolder(path)) return TOwnedFd(SafeOpenFolder(path, nullptr));
    return OpenPlainFolder(path, FollowTop);
}

TOwnedFd OpenSubFolder(int Parent, const std::string& Name) { return TOwnedFd(SafeOpenFolderAt(Parent, Name)); }

using TEntry = TAgencyEntry;

// The entries of an open folder in name order, without "." and ".." (none of a folder that cannot
// be read, or that holds more than a folder of the agency may).
std::vector<TEntry> ListEntries(int DirFd) {
    std::vector<TEntry> entries;
    (void)ListHeldFolder(DirFd, &entries);
    return entries;
}

// A link's target kind (followed once); false when it is not a regular file.
bool LinkToFile(int DirFd, const std::string& Name) {
    struct stat st {};
    // With flags 0, fstatat follows the link, so st describes the entry it names. A dangling link
    // fails and counts as not a file.
    return ::fstatat(DirFd, Name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool IsFileEntry(int DirFd, const TEntry& e) {
    // A regular file counts directly. A link counts only when its target is a regular file, so
    // links to folders and to missing targets are skipped.
    return S_ISREG(e.Stat.st_mode) || (S_ISLNK(e.Stat.st_mode) && LinkToFile(DirFd, e.Name));
}

template <class Visit>
void WalkFiles(int DirFd, const std::string& Path, const Visit& visit) {
    for (const TEntry& e : ListEntries(DirFd)) {
        if (S_ISDIR(e.Stat.st_mode)) {
            TOwnedFd sub = OpenSubFolder(DirFd, e.Name);
            if (sub.Valid()) WalkFiles(sub.Get(), Path + e.Name + "/", visit);
        } else {
            visit(DirFd, Path, e);
        }
    }
}

// Only A to Z are lowered, so the result does not depend on the locale. Other bytes, UTF-8
// sequences included, pass through unchanged.
std::string LowerAscii(std::string Text) {
    for (char& c : Text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

TDateTime ToDateTime(time_t Seconds) {
    std::tm tm{};
    // A time that localtime_r cannot convert, or a date that TryEncodeDate rejects, gives 0, the
    // same value as an unknown date.
    if (!::localtime_r(&Seconds, &tm)) return 0;
    TDateTime date = 0;
    if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date)) return 0;
    // tm_sec can be 60 for a leap second; capping it keeps the seconds within 0 to 59.
    return date + EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), 0);
}

// Removes everything inside the open folder; false when something stayed.
bool EmptyFolderAt(int DirFd) {
    bool ok = true;
    for (const TEntry& e : ListEntries(DirFd)) {
        if (S_ISDIR(e.Stat.st_mode)) {
            TOwnedFd sub = OpenSubFolder(DirFd, e.Name);
            // The folder's own removal is tried even when emptying it failed. Because ok stands
            // last in each &&, both calls always run.
            ok = sub.Valid() && EmptyFolderAt(sub.Get()) && ok;
            ok = SafeRemoveEntryAt(DirFd, e.Name, true, nullptr) && ok;
        } else {
            ok = SafeRemoveEntryAt(DirFd, e.Name, false, nullptr) && ok;
        }
    }
    return ok;
}

bool DeleteOldFilesAt(int DirFd, bool WalkSubFolders, const std::vector<std::string>& PreserveFolders,
                      const std::vector<std::string>& PreserveMasks, const std::vector<std::string>& CleanupMasks,
                      TDateTime CutOff, int64_t* Deleted) {
    bool ok = true;
    for (const TEntry& e : ListEntries(DirFd)) {
        if (S_ISDIR(e.Stat.st_mode)) {
            // A preserved folder is skipped whole, with its contents. With WalkSubFolders false,
            // every sub-folder is skipped.
            if (!WalkSubFolders || MatchWildcardList(e.Name, PreserveFolders)) continue;
            TOwnedFd sub = OpenSubFolder(DirFd, e.Name);
            if (sub.Valid())
                ok = DeleteOldFilesAt(sub.Get(), WalkSubFolders, PreserveFolders, PreserveMasks, CleanupMasks, CutOff,
                                      Deleted) &&
                     ok;
            continue;
        }
        if (!S_ISREG(e.Stat.st_mode)) continue;  // links and special files are left alone
        if (!MatchWildcardList(e.Name, CleanupMasks) || MatchWildcardList(e.Name, PreserveMasks)) continue;
        // The change time is cut to its whole day. A file changed in the afternoon of the cut-off
        // day (D + 0.6) gives D and survives, while one from the evening before gives D - 1 and is
        // deleted. An unknown time (0) lies before any positive CutOff.
        const TDateTime day = static_cast<TDateTime>(static_cast<int64_t>(ToDateTime(e.Stat.st_mtime)));
        if (day >= CutOff) continue;
        if (!SafeRemoveEntryAt(DirFd, e.Name, false, nullptr)) {
            ok = false;
            continue;
        }
        // Only successful removals are counted. *Deleted is added to and never reset, so the
        // caller starts it at zero.
        if (Deleted) ++*Deleted;
    }
    return ok;
}

bool DeleteFolderContentsAt(int DirFd) {
    bool ok = true;
    for (const TEntry& e : ListEntries(DirFd)) {
        if (S_ISDIR(e.Stat.st_mode)) {
            TOwnedFd sub = OpenSubFolder(DirFd, e.Name);
            if (sub.Valid()) ok = DeleteFolderContentsAt(sub.Get()) && ok;
        } else if (S_ISREG(e.Stat.st_mode) && MatchWildcard(e.Name, "*.*")) {
            ok = SafeRemoveEntryAt(DirFd, e.Name, false, nullptr) && ok;
        }
    }
    return ok;
}

// The canonical spelling: case resolved, "." / ".." and links resolved where the path
// exists, no trailing separator (but "/" for the root).
std::string CanonicalFolder(const std::string& Path) {
    // An empty answer from LocatePath means the path cannot be placed, and callers treat it as not
    // cleanable.
    std::string p = LocatePath(NormalizePath(Path));
    if (p.empty()) return "";
    bool failed = false;
    // WeaklyCanonicalPath resolves links in the part that exists. When it fails, a purely textual
    // normal form is used instead, so "." and ".." are still taken out.
    std::string s = WeaklyCanonicalPath(AbsolutePath(p), &failed);
    if (failed) s = LexicallyNormalPath(AbsolutePath(p));
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool IsDriveRootText(const std::string& Text) {
    // Takes a drive letter and a colon followed only by separators: "C:", "c:\" and "D:/" qualify,
    // while "C:\Data" does not.
    if (Text.size() < 2 || !std::isalpha(static_cast<unsigned char>(Text[0])) || Text[1] != ':') return false;
    return Text.find_first_not_of("\\/", 2) == std::string::npos;
}

void CopyTree(const std::string& Source, const std::string& Target, IProgress* OnFileCopied) {
    // Source and Target arrive ending in '/', which the plain concatenations below rely on.
    TOwnedFd dir = OpenFolder(Source);
    if (!dir.Valid()) throw EFolderCopyError("Cannot read the folder " + Source);
    std::string error;
    if (!SafeMakeFolders(Target, &error)) throw EFolderCopyError("Cannot create the folder " + Target + ". " + error);
    for (const TEntry& e : ListEntries(dir.Get())) {
        if (S_ISDIR(e.Stat.st_mode)) {
            // Each sub-folder is reopened by its path text through OpenFolder rather than relative
            // to dir.
            CopyTree(Source + e.Name + "/", Target + e.Name + "/", OnFileCopied);
        } else if (S_ISREG(e.Stat.st_mode)) {
            // A link is never copied: what it names may be a file of this account's own.
            if (!CopyFileOverwrite(Source + e.Name, Target + e.Name))
                throw EFolderCopyError("Cannot copy " + Source + e.Name + " to " + Target + e.Name);
            // The callback runs after each successful file copy, so the caller's interface can
            // respond during a long copy.
            if (OnFileCopied) {
                OnFileCopied->Step();
                OnFileCopied->ProcessMessages();
            }
        }
    }
}

}  // namespace

int64_t CountFiles(const std::string& Folder) {
    TOwnedFd dir = OpenFolder(Folder);
    int64_t count = 0;
    if (dir.Valid())
        WalkFiles(dir.Get(), "", [&](int fd, const std::string&, const TEntry& e) { count += IsFileEntry(fd, e); });
    return count;
}

int64_t GetFolderSize(const std::string& Folder) { return GetFolderSizeExcluding(Folder, {}); }

int64_t GetFolderSizeExcluding(const std::string& Folder, const std::vector<std::string>& List) {
    std::vector<std::string> names;
    for (const std::string& entry : List) {
        // Only the text after the first separator is kept: "Home\HomeLosses.DBF" gives
        // "homelosses.dbf", and an entry without a separator is taken whole.
        const size_t cut = entry.find_first_of("\\/");
        names.push_back(LowerAscii(cut == std::string::npos ? entry : entry.substr(cut + 1)));
    }
    TOwnedFd dir = OpenFolder(Folder);
    int64_t size = 0;
    if (dir.Valid())
        WalkFiles(dir.Get(), "", [&](int, const std::string&, const TEntry& e) {
            if (!S_ISREG(e.Stat.st_mode)) return;
            // Exclusion is by bare name at any depth, so a listed name is skipped in every
            // sub-folder, not only in the one its entry named.
            if (std::find(names.begin(), names.end(), LowerAscii(e.Name)) != names.end()) return;
            size += e.Stat.st_size;
        });
    return size;
}

int64_t GetFolderFreeSpace(const std::string& Folder) {
    struct statvfs st {};
    if (::statvfs(LocatePath(NormalizePath(Folder)).c_str(), &st) != 0) return -1;
    // f_bavail counts the blocks free to unprivileged users, each f_frsize bytes long. Both are
    // widened to 64 bits before they are multiplied.
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

int64_t GetDriveFreeSpace(char DriveLetter) {
    const std::string folder = DriveRootFolder(DriveLetter);
    // A letter that has no folder gives -1, the same as a failed statvfs.
    return folder.empty() ? -1 : GetFolderFreeSpace(folder);
}

bool DeleteFolderTree(const std::string& Folder) {
    const std::string path = ExcludeTrailingPathDelimiter(LocatePath(NormalizePath(Folder)));
    struct stat st {};
    // lstat does not follow a final link, so a link to a folder fails the S_ISDIR test and nothing
    // it names is touched.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;  // a link is never taken for the folder it names
    TOwnedFd dir = OpenFolder(path, false);
    if (!dir.Valid()) return false;
    // The emptying result is ignored. The removal of the folder fails when anything stayed, and
    // that failure is what the caller sees.
    EmptyFolderAt(dir.Get());
    return SafeRemoveEmptyFolder(path, nullptr);
}

bool DeleteOldFiles(const std::string& Folder, bool WalkSubFolders, const std::vector<std::string>& PreserveFolders,
                    const std::vector<std::string>& PreserveMasks, const std::vector<std::string>& CleanupMasks,
                    TDateTime CutOff, int64_t* Deleted) {
    // With FollowTop false, the cleanup folder itself is not reached through a link even outside
    // the agency folder.
    TOwnedFd dir = OpenFolder(Folder, false);
    if (!dir.Valid()) return false;
    return DeleteOldFilesAt(dir.Get(), WalkSubFolders, PreserveFolders, PreserveMasks, CleanupMasks, CutOff, Deleted);
}

bool DeleteFolderContents(const std::string& Folder) {
    TOwnedFd dir = OpenFolder(Folder, false);
    if (!dir.Valid()) return false;
    return DeleteFolderContentsAt(dir.Get());
}

bool MatchWildcard(const std::string& Name, const std::string& Mask) {
    const std::string name = UpperCase(Name);
    const std::string mask = UpperCase(Mask);
    // n walks the name and m walks the mask. On '*' the run of stars is skipped, and n jumps to
    // the first occurrence, at or after n, of the next mask character; no later occurrence is
    // tried. Example: "A*B" against "AXBYB" stops at the first B with "YB" left over, so it fails.
    size_t n = 0, m = 0;
    while (m < mask.size()) {
        const char c = mask[m];
        if (c == '*') {
            while (m < mask.size() && mask[m] == '*') ++m;
            if (m == mask.size()) return true;  // a final "*" takes the rest
            if (mask[m] == '?') continue;       // "*?": "?" takes the next character
            const size_t at = name.find(mask[m], n);
            if (at == std::string::npos) return false;
            n = at;
            continue;
        }
        // The name has run out while the mask still needs a character, so '?' cannot match the
        // end.
        if (n >= name.size()) return false;
        if (c != '?' && c != name[n]) return false;
        ++n;
        ++m;
    }
    return n == name.size();
}

bool MatchWildcardList(const std::string& Name, const std::vector<std::string>& Masks) {
    for (const std::string& mask : Masks)
        if (MatchWildcard(Name, mask)) return true;
    return false;
}

bool IsCleanableFolder(const std::string& Folder, const std::string& Root) {
    // Blank text and drive-root text such as "C:\" are refused on their text alone, before any
    // path resolution.
    if (Trim(Folder).empty() || IsDriveRootText(Trim(Folder))) return false;
    const std::string folder = LowerAscii(CanonicalFolder(Folder));
    // A folder that cannot be resolved, and the file-system root, are refused.
    if (folder.empty() || folder == "/") return false;
    const std::string root = LowerAscii(CanonicalFolder(Root));
    const std::string quotes =
        LowerAscii(CanonicalFolder(IncludeTrailingPathDelimiter(NormalizePath(Root)) + "Quotes"));
    for (const std::string& kept : {root, quotes}) {
        if (folder == kept) return false;
        // A kept folder that continues with '/' right after this folder's text makes this folder
        // an ancestor. With root "/home/a/data", "/home/a" is refused, while "/home/ab" passes
        // this test.
        if (kept.size() > folder.size() && kept.compare(0, folder.size(), folder) == 0 && kept[folder.size()] == '/')
            return false;  // a folder above the data
    }
    for (const std::string& fixed : {WindowsFolder(), ProgramFolder()})
        if (folder == LowerAscii(CanonicalFolder(fixed))) return false;
    // The root folder of each of the 26 letters is also compared after resolution, which catches a
    // root reached by a path that is not drive-root text.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (folder == LowerAscii(CanonicalFolder(DriveRootFolder(letter)))) return false;
    return true;
}

TDateTime GetFileDate(const std::string& FileName) {
    struct stat st {};
    // stat follows links, so a link reports its target's date. A missing file or a dangling link
    // gives 0.
    if (::stat(LocatePath(NormalizePath(FileName)).c_str(), &st) != 0) return 0;
    return ToDateTime(st.st_mtime);
}

bool IsFileInUse(const std::string& FileName) {
    const std::string path = LocatePath(NormalizePath(FileName));
    if (!FileExists(path)) return false;
    TOwnedFd fd(SafeOpenFile(path, kOpenReadWrite, nullptr));
    // A file that exists but cannot be opened for reading and writing counts as in use, whatever
    // the reason, permissions included.
    if (!fd.Valid()) return true;
    const bool alone = TryTakeTableFileAlone(fd.Get());
    fd.Reset();  // closing the descriptor drops the trial lock
    return !alone;
}

std::string FindFileInUse(const std::string& Folder) {
    const std::string base = IncludeTrailingPathDelimiter(LocatePath(NormalizePath(Folder)));
    TOwnedFd dir = OpenFolder(base);
    std::string found;
    if (!dir.Valid()) return found;
    // Depth first: the first hit ends the search.
    std::function<void(int, const std::string&)> walk = [&](int fd, const std::string& path) {
        for (const TEntry& e : ListEntries(fd)) {
            // Checking per entry means that once found is set, the remaining entries at every
            // level are left unvisited.
            if (!found.empty()) return;
            if (S_ISDIR(e.Stat.st_mode)) {
                TOwnedFd sub = OpenSubFolder(fd, e.Name);
                if (sub.Valid()) walk(sub.Get(), path + e.Name + "/");
            } else if (IsFileEntry(fd, e) && IsFileInUse(path + e.Name)) {
                found = path + e.Name;
            }
        }
    };
    // base is the full folder path ending in '/', so the names built and returned are full paths
    // that IsFileInUse can open again.
    walk(dir.Get(), base);
    return found;
}

bool ListFilesByExtension(const std::string& Folder, const std::string& Extension, std::vector<std::string>* List) {
    const std::string ext = LowerAscii(Extension);
    TOwnedFd dir = OpenFolder(Folder);
    bool any = false;
    if (dir.Valid())
        WalkFiles(dir.Get(), "", [&](int fd, const std::string& path, const TEntry& e) {
            const std::string name = LowerAscii(e.Name);
            // The lowered name is compared, so ".DBF" finds "Home.dbf". An Extension given without
            // a dot also matches longer endings ("dbf" matches "x.xdbf"), and an empty one matches
            // every file.
            if (!IsFileEntry(fd, e) || name.size() < ext.size() ||
                name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
                return;
            // List is only appended to, never cleared. It is dereferenced for each match, so it
            // must not be null.
            List->push_back(path + e.Name);
            any = true;
        });
    return any;
}

bool DeleteFilesByMask(const std::string& Folder, const std::string& Mask) {
    TOwnedFd dir = OpenFolder(Folder);
    if (!dir.Valid()) return false;
    bool ok = true;
    for (const TEntry& e : ListEntries(dir.Get()))
        if (!S_ISDIR(e.Stat.st_mode) && MatchWildcard(e.Name, Mask))
            ok = SafeRemoveEntryAt(dir.Get(), e.Name, false, nullptr) && ok;
    return ok;
}

bool CopyTableFiles(const std::string& TableFileName, const std::string& NewTableFileName) {
    const std::string table = LocatePath(NormalizePath(TableFileName));
    const std::string folder = ExtractFilePath(table);
    const std::string base = RemoveFileExt(ExtractFileName(table));
    const std::string target = NormalizePath(NewTableFileName);
    const std::string newBase = ExtractFilePath(target) + RemoveFileExt(ExtractFileName(target));
    // A bare file name has an empty folder part, so "./" is opened. folder stays empty and the
    // copies below read the bare entry names.
    TOwnedFd dir = OpenFolder(folder.empty() ? "./" : folder);
    if (!dir.Valid()) return false;
    bool ok = true;
    int copied = 0;
    for (const TEntry& e : ListEntries(dir.Get())) {
        // base + ".*" picks files named base with any extension, letter case ignored. For
        // "Home.dbf", "HOME.DBT" and "home.mdx" match, but "Home" without an extension and
        // "HomeX.dbf" do not.
        if (!IsFileEntry(dir.Get(), e) || !MatchWildcard(e.Name, base + ".*")) continue;
        // The tail keeps the entry's own spelling of the extension: "home.MDX" becomes newBase +
        // ".MDX".
        const std::string destination = newBase + e.Name.substr(base.size());
        struct stat st {};
        // A successful lstat means something already holds the destination name, even a dangling
        // link, so no file is overwritten. Such a clash counts as a failure, and the loop goes on
        // with the other files.
        if (::lstat(destination.c_str(), &st) == 0 || !CopyFileOverwrite(folder + e.Name, destination)) {
            ok = false;
            continue;
        }
        ++copied;
    }
    // A table with no matching file at all also gives false.
    return ok && copied > 0;
}

void CopyFolder(const std::string& Source, const std::string& Target) {
    CopyFolderWithCallback(Source, Target, nullptr);
}

void CopyFolderWithCallback(const std::string& Source, const std::string& Target, IProgress* OnFileCopied) {
    // Both sides get a trailing '/' so that CopyTree can join names onto them.
    CopyTree(IncludeTrailingPathDelimiter(LocatePath(NormalizePath(Source))),
             IncludeTrailingPathDelimiter(LocatePath(NormalizePath(Target))), OnFileCopied);
}
