/*
 * Checks whether a backup archive holds the extra tables and supplies them from the template
 * folder root + "Struct/Quotes/" when it does not. ArchiveHasFiles opens the archive only after
 * the root's passwords load and one of them opens it, and only then looks for the listed entries.
 * CopyExtraTablesInto and EnsureExtraTables both check every template before copying anything. The
 * first raises when a copy fails; the second ignores copy failures and still answers true.
 */
#include "backup/CheckExtraFilesArchiveU.h"

#include <system_error>

#include "backup/MessDlgs.h"
#include "backup/RestoreWorkU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "platform/PathText.h"
#include "platform/AgencyFiles.h"
#include "platform/Paths.h"

const std::vector<std::string>& ExtraArchiveTables() {
    // A function-local static, built once on the first call; the reference it answers stays valid
    // for the life of the program.
    static const std::vector<std::string> list = {"SubData2.DBF", "SubData2.MDX"};
    return list;
}

bool ArchiveHasFiles(const std::string& Archive, const std::string& Root, const std::vector<std::string>& List) {
    SetDialogStyle();
    const std::string archive = LocatePath(Archive);
    if (!FileExists(archive)) {
        ShowInformation("No archive file found. Please contact Kelvary software");
        return false;
    }
    // The passwords are read from the prefs' root path under kQuotesBackupGroup, so an archive is
    // judged only against the backup group's passwords.
    TTSMaint_Prefs prefs(MaintRootPath(Root));
    TPasswordsHolder passwords;
    if (!passwords.Load(prefs.RootPath(), kQuotesBackupGroup)) {
        ShowInformation(kNoSecurityDataMessage);
        return false;
    }
    TZipReader reader(archive);
    std::string password;
    // The archive is looked into only once one of the loaded passwords opens it; otherwise the
    // user is told and the answer is false.
    if (!FindFormArchivePassword(reader, passwords, &password)) {
        ShowInformation(kInvalidPasswordMessage);
        return false;
    }
    // Answers true at the first listed entry found; an empty List answers false.
    for (const std::string& name : List)
        if (reader.HasEntry(name)) return true;
    return false;
}

bool CopyExtraTablesInto(const std::string& Root, const std::string& Folder, const std::vector<std::string>& List) {
    const std::string templates = MaintRootPath(Root) + "Struct/Quotes/";
    // This first pass makes copying all-or-nothing: one missing template stops the work before any
    // file is written.
    for (const std::string& name : List)
        if (!FileExists(LocatePath(templates + name))) return false;
    for (const std::string& name : List) {
        const std::string target = Folder + name;
        std::string error;
        // The error text comes from whichever of the two calls failed and is put into the raised
        // message after the template's path.
        if (!SafeMakeFolders(PathParent(target), &error) ||
            !SafeCopyFile(LocatePath(templates + name), target, TCopyMode::Overwrite, &error))
            throw Exception("The template " + templates + name + " could not be copied: " + error);
    }
    return true;
}

bool EnsureExtraTables(const std::string& Root, const std::vector<std::string>& List) {
    const std::string root = MaintRootPath(Root);
    const std::string templates = root + "Struct/Quotes/";
    for (const std::string& name : List)
        if (!FileExists(LocatePath(templates + name))) return false;
    for (const std::string& name : List) {
        const std::string target = root + "Quotes/" + name;
        std::string error;
        // A folder that cannot be made, or a copy that fails, is passed over; the answer stays
        // true once every template was found.
        if (SafeMakeFolders(PathParent(target), &error))
            SafeCopyFile(LocatePath(templates + name), target, TCopyMode::Overwrite, &error);
    }
    return true;
}

bool AnyListedFileInQuotes(const std::string& Root, const std::vector<std::string>& List) {
    const std::string root = MaintRootPath(Root);
    for (const std::string& name : List)
        if (FileExists(LocatePath(root + "Quotes/" + name))) return true;
    return false;
}
