#include "backup/HollimerU.h"

#include <QApplication>

#include <sys/file.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/FmRollBackupU.h"
#include "backup/KeptRestoreCopies.h"
#include "backup/MessDlgs.h"
#include "backup/RestoreWorkU.h"
#include "backup/Restructure.h"
#include "backup/TSMaint_LockU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsCleanupU.h"
#include "backup/kvyZipArchive.h"
#include "platform/AgencyFiles.h"
#include "platform/ExportGuard.h"
#include "platform/LockFile.h"
#include "platform/Paths.h"
#include "platform/WaitUntil.h"
#include "quotedb/ChangeGate.h"

namespace fs = std::filesystem;

namespace {

TWorkWindowFactory& Factory() {
    static TWorkWindowFactory factory;
    return factory;
}

std::unique_ptr<IWorkWindow> MakeWindow(bool Restore) {
    if (Factory()) return Factory()(Restore);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (Restore) return std::make_unique<TFmRestoreBackup>();
        return std::make_unique<TFmRollBackup>();
    }
    return std::make_unique<TInlineWorkWindow>();
}

constexpr TExportErrorBox kHollimerBox{"Hollimer.DLL Error: ", "unknown error", ShowInformation};

template <typename Work>
int32_t Guarded(Work&& work) noexcept {
    return GuardExport(kHollimerBox, static_cast<int32_t>(hlOperationFailed), std::forward<Work>(work));
}

// The folder an agency-code restore extracts the archive into: root + "Temp/". While a
// restore uses it, it holds an flock on the folder.
std::string AgencyCodesTemp(const std::string& Root) { return BackupFolderArg(Root) + "Temp/"; }

// A lock on a folder, taken without waiting; released with the object. A folder that cannot
// be opened is not held.
class TFolderHold {
public:
    explicit TFolderHold(const std::string& Folder)
        : FLock(ExcludeTrailingPathDelimiter(Folder), TLockFile::TKind::Folder, "folder") {
        try {
            FLock.TryAcquire();
        } catch (const ELockFileError&) {}
    }
    bool Held() const { return FLock.Held(); }

private:
    TLockFile FLock;
};

// The deciphered archive contents that a killed agency-code restore left (the agency's codes
// in the clear) go at the next call of any export, unless a restore is using them now.
void RemoveAgencyCodesLeftovers(const std::string& Root) {
    const std::string temp = AgencyCodesTemp(Root);
    struct stat st {};
    if (::lstat(ExcludeTrailingPathDelimiter(temp).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    TFolderHold hold(temp);
    if (hold.Held()) DeleteFolderTree(temp);
}

// The first step of every export that names a data root: a swap that a killed restore left
// half-done is finished, and what killed runs left is removed.
void Recover(const std::string& Root) {
    if (!IsUsablePathArg(Root)) return;
    GuardExportVoid(kHollimerBox, [&] {
        RecoverInterruptedRestores(BackupFolderArg(Root));
        RemoveAgencyCodesLeftovers(Root);
    });
}

// The first file of the folder in use, waiting up to kRestoreInUseWaitMs for it to be let go;
// "" when none is (or the folder is missing).
std::string WaitWhileQuotesInUse(const std::string& Folder) {
    if (!DirectoryExists(Folder)) return "";
    std::string inUse;
    WaitFor(std::chrono::milliseconds(kRestoreInUseWaitMs), std::chrono::milliseconds(100), [&] {
        inUse = FindFileInUse(Folder);
        return inUse.empty();
    });
    return inUse;
}

void CopyOneFile(const std::string& Source, const std::string& Target) {
    std::string error;
    if (!SafeCopyFile(Source, Target, TCopyMode::Overwrite, &error))
        throw EFolderCopyError("Cannot copy " + Source + " to " + Target + ": " + error);
}

}  // namespace

void SetWorkWindowFactory(TWorkWindowFactory Factory_) { Factory() = std::move(Factory_); }

int32_t HlRollBackup(const std::string& sSourcePath, const std::string& sRollPath) {
    Recover(sRollPath);
    return Guarded([&] {
        auto window = MakeWindow(false);
        return TRollBackupWork(*window).StartRollBackUp(sSourcePath, sRollPath);
    });
}

int32_t HlBackup(const std::string& sSourcePath, const std::string& sRollPath, const std::string& sTargetPath) {
    Recover(sRollPath);
    return Guarded([&] {
        auto window = MakeWindow(false);
        return TRollBackupWork(*window).StartBackUp("", sSourcePath, sRollPath, sTargetPath);
    });
}

int32_t HlBackupPocket(const std::string& sSourcePath, const std::string& sRollPath, const std::string& sTargetPath,
                       const std::string& sTitle) {
    Recover(sRollPath);
    return Guarded([&] {
        auto window = MakeWindow(false);
        return TRollBackupWork(*window).StartBackupPocket(sSourcePath, sRollPath, sTargetPath, sTitle);
    });
}

int32_t HlRestore(const std::string& sSourceFileName, const std::string& sRollPath, const std::string& sSourcePath,
                  const std::string& sTargetPath, const std::string& sUserName) {
    if (IsUsablePathArg(sRollPath)) GuardExportVoid(kHollimerBox, [&] { RemoveAgencyCodesLeftovers(sRollPath); });
    std::string prefix = ExtractFileName(NormalizePath(sSourceFileName)).substr(0, 3);
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix == "pbk") {
        // The pocket folder is replaced only by a whole, checked archive (staged and swapped).
        auto window = MakeWindow(true);
        return static_cast<int32_t>(TRestoreBackupWork(*window).StartRestorePocket(sSourceFileName, sRollPath));
    }
    return Guarded([&] {
        const std::string roll = BackupFolderArg(sRollPath);
        if (!IsUsablePathArg(roll) || !DirectoryExists(roll)) return static_cast<int32_t>(hlNoRoll);
        if (!IsUsablePathArg(sSourceFileName) || !FileExists(LocatePath(sSourceFileName)))
            return static_cast<int32_t>(hlNoSource);
        // One restore of a data root at a time, held from the checks through the swap.
        TDataFolderLock lock(roll);
        if (!lock.TryAcquire()) return static_cast<int32_t>(hlAlreadyProcessing);
        // No save is under way while the safety copy is taken and the folders are swapped,
        // and none starts before the swap is done.
        TChangeGate gate;
        if (gate.Acquire(roll, true, ChangeGateWaitMs()) == TGateResult::Busy) {
            ShowInformation("The saved quotes could not be restored: quotes were being saved without pause (" + roll +
                            kChangeGateName + " stayed held). Nothing was changed; try again in a moment.");
            return static_cast<int32_t>(hlOperationFailed);
        }
        // A program that holds the tables open would go on saving into the folder the restore
        // puts aside: the restore waits a moment for it, then refuses.
        if (const std::string inUse = WaitWhileQuotesInUse(LocatePath(roll + "Quotes")); !inUse.empty()) {
            TTSMaint_Prefs(roll).Log("Restore", "Refused, in use: " + inUse);
            ShowInformation("The saved quotes could not be restored because they are in use: " + inUse +
                            " is open in another program.\r\rClose every program that uses the saved quotes and "
                            "restore again. Nothing was changed.");
            return static_cast<int32_t>(hlTablesOpen);
        }
        {
            // Nothing is written, not even the safety backup, before the archive is known to
            // restore: it opens with a stored password and passes the checks of the whole.
            TTSMaint_Prefs prefs(roll);
            RecoverInterruptedRestoresLocked(prefs.RootPath());
            std::string password;
            const THollimerAccessType checked =
                CheckArchiveForRestore(LocatePath(sSourceFileName), prefs, prefs.RootPath(), &password);
            if (checked != hlRestoreOK) return static_cast<int32_t>(checked);
        }
        THollimerAccessType result;
        std::string safety;
        {
            auto window = MakeWindow(false);
            TRollBackupWork backup(*window);
            result = backup.StartBackUp(sSourceFileName, sSourcePath, sRollPath, sTargetPath);
            safety = backup.ArchiveMade();
        }
        if (result != hlBackupOK) return static_cast<int32_t>(result);
        auto window = MakeWindow(true);
        TRestoreBackupWork work(*window);
        work.UseHeldLock(&lock);
        result = work.StartRestore(sSourceFileName, sRollPath, sUserName);
        if (result == hlRestoreOK) {
            // Whoever restored learns where the data the restore replaced are kept.
            std::vector<std::string> places;
            if (!safety.empty()) places.push_back("the archive " + safety);
            if (!work.KeptFolder().empty()) places.push_back("the folder " + work.KeptFolder());
            std::string text = places.empty() ? std::string("The restore replaced no saved quotes.")
                                              : "The data replaced by the restore are kept in " + places[0] +
                                                    (places.size() > 1 ? " and " + places[1] : std::string()) + ".";
            TTSMaint_Prefs prefs(roll);
            prefs.Log("Restore", text);
            // Every restore keeps another copy of the quote folder, and nothing removes them on
            // its own: the user learns how many there are and how much room they take.
            TKeptCopies kept;
            std::vector<std::string> notes;
            std::string error;
            if (FindKeptRestoreCopies(prefs.RootPath(), SafetyArchiveFolders(prefs, ExtractFilePath(safety)), &kept,
                                      &notes, &error)) {
                if (const std::string sentence = KeptCopiesSentence(kept); !sentence.empty()) text += "\r\r" + sentence;
            } else {
                notes.push_back(error);
            }
            for (const std::string& note : notes) prefs.Log("Restore", "Kept copies not counted: " + note);
            ShowInformation(text);
        }
        return static_cast<int32_t>(result);
    });
}

int32_t HlRestoreToExternalFolder(const std::string& sSourceFileName, const std::string& sDataPath,
                                  const std::string& sTargetPath) {
    Recover(sDataPath);
    return Guarded([&] {
        auto window = MakeWindow(true);
        return TRestoreBackupWork(*window).StartRestoreToExternalFolder(sSourceFileName, sDataPath, sTargetPath);
    });
}

int32_t HlRestoreAgencyCodes(const std::string& sSourceFileName, const std::string& sRollPath,
                             const std::string& sDataPath) {
    int32_t result = hlNoRestoreAgencyCodes;
    // An empty or relative folder would act on the host's working folder.
    if (!IsUsablePathArg(sRollPath)) return hlNoRoll;
    if (!IsUsablePathArg(sDataPath) || !DirectoryExists(BackupFolderArg(sDataPath))) return hlNoRoll;
    if (!IsUsablePathArg(sSourceFileName) || !FileExists(LocatePath(sSourceFileName))) return hlNoSource;
    Recover(sDataPath);
    const std::string data = BackupFolderArg(sDataPath);
    const std::string roll = BackupFolderArg(sRollPath);
    const std::string office = LocatePath(data + "OfficeData");
    const std::string definitions = LocatePath(data + "AC_Definitions.xml");
    if (DirectoryExists(office)) {
        const std::string saves = roll + "AgencyCodes_Backups/";
        std::string error;
        if (!SafeMakeFolders(saves, &error)) throw EFolderCopyError(error);
        const std::string stem = saves + "OfficeData_" + FormatDateTime("mmddyyyy", Today()) + "_";
        int n = 1;
        while (DirectoryExists(LocatePath(stem + std::to_string(n)))) ++n;
        const std::string save = stem + std::to_string(n) + "/";
        if (!SafeMakeFolders(save, &error)) throw EFolderCopyError("Cannot create the folder " + save + ". " + error);
        CopyFolder(office, save);
        if (FileExists(definitions)) CopyOneFile(definitions, save + "AC_Definitions.xml");
    }
    Recover(roll);
    const std::string temp = AgencyCodesTemp(roll);
    // Whatever stands there goes first (a link a colleague left there is removed, never entered).
    std::string error;
    if (!SafeRemoveTree(temp, &error) || !SafeMakeFolders(temp, &error))
        throw EFolderCopyError("Cannot create the folder " + temp + ". " + error);
    TFolderHold inUse(temp);  // no other export's clean-up takes it away meanwhile
    const int32_t extracted = HlRestoreToExternalFolder(sSourceFileName, sDataPath, temp);
    if (extracted != hlRestoreOK) {
        // An archive that cannot be read is its own answer, not "no agency codes".
        DeleteFolderTree(temp);
        return extracted;
    }
    const std::string external = temp + "External_Backup/";
    const std::string archived = LocatePath(external + "AC_Definitions.xml");
    if (FileExists(archived)) {
        // The definitions and the folder change together or not at all.
        TDataFolderLock lock(data);
        if (!lock.TryAcquire()) {
            DeleteFolderTree(temp);
            return hlAlreadyProcessing;
        }
        RecoverInterruptedRestoresLocked(data);
        const std::string archivedOffice = LocatePath(external + "OfficeData");
        SwapInAgencyCodes(data, archived, DirectoryExists(archivedOffice) ? archivedOffice : std::string());
        result = hlRestoreAgencyCodesOK;
    }
    DeleteFolderTree(temp);
    return result;
}

int32_t HlIncludeExternalFiles(const std::string& sDataPath, const std::string& sTargetPath) {
    if (!IsUsablePathArg(sDataPath) || !IsUsablePathArg(sTargetPath)) return hlBackupOK;  // nothing to copy
    Recover(sDataPath);
    const std::string data = BackupFolderArg(sDataPath);
    const std::string external = BackupFolderArg(sTargetPath) + "External_Backup/";
    const std::string definitions = LocatePath(data + "AC_Definitions.xml");
    std::string error;
    if (FileExists(definitions)) {
        if (!SafeMakeFolders(external, &error))
            throw EFolderCopyError("Cannot create the folder " + external + ". " + error);
        CopyOneFile(definitions, external + "AC_Definitions.xml");
    }
    const std::string office = LocatePath(data + "OfficeData");
    if (DirectoryExists(office)) {
        if (!SafeMakeFolders(external + "OfficeData", &error))
            throw EFolderCopyError("Cannot create the folder " + external + ". " + error);
        CopyFolder(office, external + "OfficeData");
    }
    return hlBackupOK;
}

int32_t HlAutoCleanup(const std::string& sRootPath) {
    Recover(sRootPath);
    return Guarded([&] { return static_cast<int32_t>(RunAutoCleanup(LocatePath(sRootPath))); });
}

int32_t HlRestructure(const std::string& sDataPath, int32_t Force, bool Plus) {
    Recover(sDataPath);
    return Guarded([&] {
        return static_cast<int32_t>(Plus ? RestructurePlus(sDataPath, Force != 0) : Restructure(sDataPath, Force != 0));
    });
}
