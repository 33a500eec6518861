/*
 * Turns an engine failure code and the file it concerned into a sentence telling the user why it
 * failed and what to do. EngineFailureCause checks codes that name their cause by themselves
 * first, then looks at the file, its folder and its disk through lstat, MayAccess and statvfs.
 * FolderCreationCause does the same for a folder that could not be made, and LostNotesText
 * explains a table whose memo file another program left out of step. WithCause joins any of these
 * answers to the caller's own message, so an empty answer leaves that message alone.
 */
#include "tables/EngineCause.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "engine/ResultCodes.h"
#include "platform/PathText.h"
#include "platform/Paths.h"

namespace {

// Both begin with a space because they are appended right after a finished sentence.
constexpr const char* kAskForAccess =
    " Ask whoever looks after the agency's computers to give your account read and write access to it.";
constexpr const char* kRunMaintenance =
    " Run \"Database Maintenance\" in the maintenance program to repair it, then try again.";

// A bare file name has an empty parent, so the working folder "." stands for it.
std::string FolderOf(const std::string& File) {
    const std::string parent = PathParent(File);
    return parent.empty() ? std::string(".") : parent;
}

// The nearest folder that exists at or above Path.
std::string ExistingFolderAbove(const std::string& Path) {
    // Walks upward until stat succeeds, e.g. for "/a/b/c" where only "/a" exists it tries
    // "/a/b/c", then "/a/b", and returns "/a". The root is never stat-ed but returned as found.
    std::string p = Path;
    struct stat st {};
    while (!p.empty() && p != PathRoot(p)) {
        if (::stat(p.c_str(), &st) == 0) return p;
        p = PathParent(p);
    }
    return p.empty() ? std::string(".") : p;
}

// "the disk holding <folder> is full" or "read-only"; "" when neither.
std::string DiskCause(const std::string& Folder) {
    struct statvfs vfs {};
    // When the disk cannot be examined no cause is claimed, and the caller's message stands alone.
    if (::statvfs(Folder.c_str(), &vfs) != 0) return "";
    // Read-only is checked before free space, since a read-only disk may still report space.
    if (vfs.f_flag & ST_RDONLY)
        return "The folder " + Folder + " is on a disk that can only be read; the agency's data need a writable disk.";
    // Less than one table block left counts as full: no row or index block fits.
    if (static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < 64 * 1024)
        return "The disk holding " + Folder + " is full. Free some space on it and try again.";
    // Neither read-only nor full: the disk is not the cause.
    return "";
}

}  // namespace

// Order matters: a code is first judged by itself, and Writing decides whether it may be blamed on
// damage, e.g. e4index while writing skips the damaged-index text and goes on to the file checks.
// Only then does the file system answer; "" when nothing explains the code.
std::string EngineFailureCause(int Code, const std::string& File, bool Writing) {
    if (Code == e4access)
        return "It is in use by another program (the report writer, the maintenance program, the rating program or "
               "another copy of this one). Close that program and try again.";
    // Every attempt found the table locked: another program is writing it (a save, a pack, a
    // repair), which ends by itself.
    if (Code == e4lock)
        return "Another program is changing it right now (a quote or client being saved, or a pack or repair by the "
               "maintenance program) and held it longer than this program waits. Try again in a moment; if it stays "
               "so, close the other programs that use the agency's tables and try again.";
    // A write that failed says nothing of damage: only what was read may be called damaged.
    // An index whose tag a key cannot be read from is damaged as much as one that cannot be read.
    if ((Code == e4index || Code == e4expr || Code == e4tagName) && !Writing)
        return "Its index file " + PathFileName(PathWithExtension(File, ".MDX")) + " is damaged." + kRunMaintenance;
    // The engine checks the table's header under each lock it takes before it writes: another
    // program cut the file or wrote another header over it meanwhile. Nothing was written.
    if (Code == e4data && Writing)
        return "Another program cut the table file short or replaced it while it was open here; nothing was written "
               "to it. Close the other programs that use the agency's tables, then run \"Database Maintenance\" in "
               "the maintenance program to check it, and try again.";
    // The index name is derived from the table's path by swapping its extension, e.g. CLIENTS.DBF
    // names CLIENTS.MDX.
    if (Code == e4indexMissing)
        return "Its index file " + PathFileName(PathWithExtension(File, ".MDX")) + " is missing." +
               " Run \"Database Maintenance\" in the maintenance program to make it anew, then try again.";
    if (Code == e4indexStale)
        return "Its index file " + PathFileName(PathWithExtension(File, ".MDX")) +
               " does not match the table: another program changed the table without it." +
               " Run \"Database Maintenance\" in the maintenance program to rebuild it, then try again.";
    // As with the index, a memo failure during a write is not called damage.
    if (Code == e4memo && !Writing)
        return "Its notes file " + PathFileName(PathWithExtension(File, ".DBT")) + " is damaged." + kRunMaintenance;
    if (Code == e4memoConflict)
        return "Another program that saved it wrote a notes file of its own beside its notes file, or left its notes "
               "behind; the notes are not changed until that is put right. Run \"Database Maintenance\" in the "
               "maintenance program: it names the files and what to do.";
    // Read failure of the table itself: not a table or a bad header.
    if (Code == e4data && !Writing)
        return "It is not a table, or its header is damaged." + std::string(kRunMaintenance);
    // The engine refused what stands at one of the table's files (its memo, index or journal too).
    if (Code == e4notFile)
        return "A link, a pipe, a device or a folder stands where one of the table's files should be; it is not "
               "opened through it. Remove it, or restore the file from a backup.";
    // lstat rather than stat so that a link at the file's path is reported, not followed.
    const std::string folder = FolderOf(File);
    struct stat st {};
    if (::lstat(File.c_str(), &st) != 0) {
        // A missing file is expected when creating it, so e4create skips this and goes on to the
        // folder checks.
        if (errno == ENOENT && Code != e4create) {
            // errno is read right after MayAccess, so only a permission refusal on the folder
            // gives this text; otherwise the file is simply absent.
            if (!MayAccess(folder, TAccess::Execute) && errno == EACCES)
                return "Your account may not look into the folder " + folder + "." + kAskForAccess;
            return "The file does not exist in " + folder + ".";
        }
    } else {
        // Links and non-files are named before permissions, since their permissions say nothing of
        // the table.
        if (S_ISLNK(st.st_mode)) return "A link stands where the file should be; the file is not opened through it.";
        if (!S_ISREG(st.st_mode)) return "Something that is not a file (a folder, a device or a pipe) stands there.";
        // Read is tested before write, so an account that can do neither is told of reading first.
        if (!MayAccess(File, TAccess::Read) && errno == EACCES)
            return "Your account has no permission to read it." + std::string(kAskForAccess);
        if (!MayAccess(File, TAccess::Write) && errno == EACCES)
            return "Your account has no permission to change it." + std::string(kAskForAccess);
    }
    // Permission on the folder only matters when the folder's contents change: creating, renaming,
    // removing or writing.
    if (Code == e4create || Code == e4rename || Code == e4remove || Writing) {
        if (!MayAccess(folder, TAccess::Write)) {
            // A read-only file system is left to DiskCause, which words it (or gives "" if the
            // disk cannot be examined).
            if (errno == EROFS) return DiskCause(folder);
            if (errno == EACCES)
                return "Your account has no permission to write in the folder " + folder + "." + kAskForAccess;
        }
    }
    // Remaining write failures are put down to a full or read-only disk when one is found; any
    // other code ends with no cause.
    if (Code == e4write || Code == e4create || Code == e4rename || Writing) return DiskCause(folder);
    return "";
}

// Kind is a set of r4memo bits. The other file counts only when its name is given, so the flag
// alone does not trigger the two-file texts. Messages show the table's full path and advise on
// files by bare name.
std::string LostNotesText(int Kind, const std::string& Table, const std::string& MemoInUse, const std::string& Other) {
    const std::string table = PathFileName(Table);
    const std::string memo = PathFileName(MemoInUse);
    const std::string other = PathFileName(Other);
    const bool twoFiles = (Kind & r4memoOtherFile) != 0 && !other.empty();
    const bool unpointed = (Kind & r4memoUnpointed) != 0;
    // Neither condition: nothing to tell.
    if (!twoFiles && !unpointed) return "";
    // Only unpointed rows: the notes still lie in the one memo file, so restoring the table is the
    // whole remedy.
    if (!twoFiles)
        return "Table " + Table +
               " lost its notes when another program saved it: none of its rows points any more to "
               "the notes in " +
               memo + ", which still holds them. To get them back, restore " + table +
               " from a backup made before that save (what was changed in the other program is then lost). Until "
               "then the notes stay in " +
               memo + ".";
    // Shared by the two cases where a second notes file is present.
    const std::string both = "Other programs read " + other + " and this one " + memo +
                             ", so no note is saved to the table while both files are there.";
    const std::string keepTheirs = " To keep the table as the other program saved it, move " + memo +
                                   " out of the folder instead, keeping it: its notes can still be read there.";
    // Both at once: restore the table and also move the other program's file aside.
    if (unpointed)
        return "Table " + Table +
               " lost its notes when another program saved it: none of its rows points any more to "
               "the notes in " +
               memo + ", and that program wrote a notes file of its own, " + other + ", beside it. " + both +
               " The notes still lie in " + memo + ". To get them back, restore " + table +
               " from a backup made before that save (what was changed in the other program is then lost), then move " +
               other + " out of the folder, keeping a copy." + keepTheirs;
    // Only the second file: no notes were lost, but both names exist and saving notes stays
    // blocked until one is moved.
    return "Table " + Table + " has two notes files whose names differ only in case: " + memo + ", and " + other +
           ", which another program wrote when it saved the table. " + both +
           " To keep the notes this program saved, restore " + table +
           " from a backup made before that save, then move " + other + " out of the folder, keeping a copy." +
           keepTheirs;
}

// The folder itself does not exist, so the nearest existing folder above it is what is examined.
std::string FolderCreationCause(const std::string& Folder) {
    const std::string above = ExistingFolderAbove(Folder);
    struct stat st {};
    // A file at that path blocks the folder from being made, whatever the permissions.
    if (::stat(above.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return "A file named " + above + " stands where a folder is needed.";
    if (!MayAccess(above, TAccess::Write)) {
        if (errno == EROFS) return DiskCause(above);
        if (errno == EACCES)
            return "Your account has no permission to write in the folder " + above + "." + kAskForAccess;
    }
    // Writable (or refused for another reason): only the disk is left to blame, and "" when it is
    // fine.
    return DiskCause(above);
}

// E.g. "Cannot open CLIENTS" with cause "It is in use ..." gives "Cannot open CLIENTS. It is in
// use ..."; an empty cause returns the message unchanged.
std::string WithCause(const std::string& Message, const std::string& Cause) {
    return Cause.empty() ? Message : Message + ". " + Cause;
}
