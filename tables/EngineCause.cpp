#include "tables/EngineCause.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>

#include "engine/ResultCodes.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAskForAccess =
    " Ask whoever looks after the agency's computers to give your account read and write access to it.";
constexpr const char* kRunMaintenance =
    " Run \"Database Maintenance\" in the maintenance program to repair it, then try again.";

std::string FolderOf(const std::string& File) {
    const std::string parent = fs::path(File).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

// The nearest folder that exists at or above Path.
std::string ExistingFolderAbove(const std::string& Path) {
    fs::path p(Path);
    struct stat st {};
    while (!p.empty() && p != p.root_path()) {
        if (::stat(p.c_str(), &st) == 0) return p.string();
        p = p.parent_path();
    }
    return p.empty() ? std::string(".") : p.string();
}

// "the disk holding <folder> is full" or "read-only"; "" when neither.
std::string DiskCause(const std::string& Folder) {
    struct statvfs vfs {};
    if (::statvfs(Folder.c_str(), &vfs) != 0) return "";
    if (vfs.f_flag & ST_RDONLY)
        return "The folder " + Folder + " is on a disk that can only be read; the agency's data need a writable disk.";
    // Less than one table block left counts as full: no row or index block fits.
    if (static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < 64 * 1024)
        return "The disk holding " + Folder + " is full. Free some space on it and try again.";
    return "";
}

}  // namespace

std::string EngineFailureCause(int Code, const std::string& File, bool Writing) {
    if (Code == e4access || Code == e4lock)
        return "It is in use by another program (the report writer, the maintenance program, the rating program or "
               "another copy of this one). Close that program and try again.";
    // A write that failed says nothing of damage: only what was read may be called damaged.
    if (Code == e4index && !Writing)
        return "Its index file " + fs::path(File).replace_extension(".MDX").filename().string() + " is damaged." +
               kRunMaintenance;
    if (Code == e4indexMissing)
        return "Its index file " + fs::path(File).replace_extension(".MDX").filename().string() + " is missing." +
               " Run \"Database Maintenance\" in the maintenance program to make it anew, then try again.";
    if (Code == e4indexStale)
        return "Its index file " + fs::path(File).replace_extension(".MDX").filename().string() +
               " does not match the table: another program changed the table without it." +
               " Run \"Database Maintenance\" in the maintenance program to rebuild it, then try again.";
    if (Code == e4memo && !Writing)
        return "Its notes file " + fs::path(File).replace_extension(".DBT").filename().string() + " is damaged." +
               kRunMaintenance;
    if (Code == e4data && !Writing)
        return "It is not a table, or its header is damaged." + std::string(kRunMaintenance);
    // The engine refused what stands at one of the table's files (its memo, index or journal too).
    if (Code == e4notFile)
        return "A link, a pipe, a device or a folder stands where one of the table's files should be; it is not "
               "opened through it. Remove it, or restore the file from a backup.";
    const std::string folder = FolderOf(File);
    struct stat st {};
    if (::lstat(File.c_str(), &st) != 0) {
        if (errno == ENOENT && Code != e4create) {
            if (!MayAccess(folder, TAccess::Execute) && errno == EACCES)
                return "Your account may not look into the folder " + folder + "." + kAskForAccess;
            return "The file does not exist in " + folder + ".";
        }
    } else {
        if (S_ISLNK(st.st_mode)) return "A link stands where the file should be; the file is not opened through it.";
        if (!S_ISREG(st.st_mode)) return "Something that is not a file (a folder, a device or a pipe) stands there.";
        if (!MayAccess(File, TAccess::Read) && errno == EACCES)
            return "Your account has no permission to read it." + std::string(kAskForAccess);
        if (!MayAccess(File, TAccess::Write) && errno == EACCES)
            return "Your account has no permission to change it." + std::string(kAskForAccess);
    }
    if (Code == e4create || Code == e4rename || Code == e4remove || Writing) {
        if (!MayAccess(folder, TAccess::Write)) {
            if (errno == EROFS) return DiskCause(folder);
            if (errno == EACCES)
                return "Your account has no permission to write in the folder " + folder + "." + kAskForAccess;
        }
    }
    if (Code == e4write || Code == e4create || Code == e4rename || Writing) return DiskCause(folder);
    return "";
}

std::string FolderCreationCause(const std::string& Folder) {
    const std::string above = ExistingFolderAbove(Folder);
    struct stat st {};
    if (::stat(above.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return "A file named " + above + " stands where a folder is needed.";
    if (!MayAccess(above, TAccess::Write)) {
        if (errno == EROFS) return DiskCause(above);
        if (errno == EACCES)
            return "Your account has no permission to write in the folder " + above + "." + kAskForAccess;
    }
    return DiskCause(above);
}

std::string WithCause(const std::string& Message, const std::string& Cause) {
    return Cause.empty() ? Message : Message + ". " + Cause;
}
