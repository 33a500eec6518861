#include "backup/RestoreWorkU.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>

#include "backup/CheckExtraFilesArchiveU.h"
#include "backup/TSMaint_LockU.h"
#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FolderSwap.h"
#include "platform/HeldFile.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

namespace {

std::string CanonicalLower(const std::string& Path) {
    bool failed = false;
    std::string text = WeaklyCanonicalPath(LocatePath(ExcludeTrailingPathDelimiter(Path)), &failed);
    if (failed) text = LocatePath(Path);
    text = ExcludeTrailingPathDelimiter(text);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ------------------------------------------------------------ the journaled swap
//
// A restore replaces a folder of the data root (and with the agency codes, the file of their
// definitions beside it) through a folder swap journaled in Restore.jnl: the complete staging
// folder takes the live folder's name, the live folder goes to the folder that keeps the
// previous data or to a discard folder that goes once the swap is done.

// The journal of earlier versions, an INI file: [Swap] Live, Staging, Old, Discard (all empty
// when only a file was swapped) and File, FileStaging (both empty when only a folder was). Its
// swap renamed the old folder to the discard folder, the live folder to the old one (or to the
// discard folder), the staging folder to the live one and the staged file to the live file.
bool ReadOldJournal(const std::string& Text, TSwapPlan* Plan, TSwapStage* Stage) {
    std::map<std::string, std::string> keys;
    std::istringstream in(Text);
    std::string line;
    bool section = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            section = SameText(line, "[Swap]");
            continue;
        }
        const size_t eq = line.find('=');
        if (section && eq != std::string::npos) keys[LowerCase(line.substr(0, eq))] = line.substr(eq + 1);
    }
    const std::string live = keys["live"], staging = keys["staging"], old = keys["old"], discard = keys["discard"];
    const std::string file = keys["file"], fileStaging = keys["filestaging"];
    const bool hasFolder = !live.empty() || !staging.empty() || !discard.empty() || !old.empty();
    const bool hasFile = !file.empty() || !fileStaging.empty();
    if (!hasFolder && !hasFile) return false;
    if (hasFolder) {
        if (live.empty() || staging.empty() || discard.empty()) return false;
        if (!old.empty()) Plan->Renames.emplace_back(old, discard);
        Plan->Renames.emplace_back(live, old.empty() ? discard : old);
        Plan->Renames.emplace_back(staging, live);
        Plan->Removals.push_back(discard);
    }
    if (hasFile) {
        if (file.empty() || fileStaging.empty()) return false;
        Plan->Renames.emplace_back(fileStaging, file);
    }
    *Stage = TSwapStage::Committed;
    return true;
}

void CommitOrThrow(TFolderSwap& Swap) {
    std::string error;
    if (!Swap.Commit(&error)) throw EBackupError(error + " The data were not restored.");
}

// The folders a restore makes under the root, by their name's start.
const char* const kLeftoverStems[] = {"Quotes_restore_",       "PocketQuotes_restore_", "Quotes_discard_",
                                      "PocketQuotes_discard_", "OfficeData_restore_",   "OfficeData_discard_"};
// The staged agency-code definitions, a file.
constexpr const char* kDefinitionsStagingStem = "AC_Definitions_restore_";

// What runs of earlier versions, cut off before their journal was written, left behind.
void RemoveLeftovers(const std::string& Root) {
    std::vector<TAgencyEntry> entries;
    std::string error;
    if (!SafeListFolder(Root, &entries, &error)) throw EBackupError(error);
    for (const TAgencyEntry& e : entries) {
        const std::string& name = e.Name;
        const bool folder = S_ISDIR(e.Stat.st_mode);
        const size_t fileStem = std::strlen(kDefinitionsStagingStem);
        bool leftover = !folder && !S_ISLNK(e.Stat.st_mode) && name.size() == fileStem + 6 &&
                        name.compare(0, fileStem, kDefinitionsStagingStem) == 0;
        for (const char* stem : kLeftoverStems)
            leftover = leftover || (folder && name.size() == std::strlen(stem) + 6 &&
                                    name.compare(0, std::strlen(stem), stem) == 0);
        if (leftover && !SafeRemoveTree(Root + name, &error)) throw EBackupError(error);
    }
}

// Gives the folder Path the owner (where this account may give it) and group of Model and the
// mode Mode, on a descriptor: a link put at Path is refused, never followed to what it names.
// False with errno set when Path cannot be opened or its mode cannot be set.
bool GiveFolderAccess(const std::string& Path, const struct stat& Model, mode_t Mode) {
    TOwnedFd fd(SafeOpenFolder(Path, nullptr));
    if (!fd.Valid()) return false;
    if (!ChangeHeldOwner(fd.Get(), Model.st_uid, Model.st_gid) && !ChangeHeldGroup(fd.Get(), Model.st_gid)) {
        // not the owner, not in the group: it keeps this account's group
    }
    return ChangeHeldMode(fd.Get(), Mode);
}

// The same for the entry Name of the open folder Folder, which is changed where it stands: a
// link put in its place is refused, not followed. No read access to the entry is needed.
bool GiveAccessAt(int Folder, const std::string& Name, const struct stat& Model, mode_t Mode) {
    if (!SafeChangeOwnerAt(Folder, Name, Model.st_uid, Model.st_gid))
        (void)SafeChangeOwnerAt(Folder, Name, static_cast<uid_t>(-1), Model.st_gid);
    return SafeChangeModeAt(Folder, Name, Mode);
}

// The staged folder takes the live folder's mode, owner and group, so every account that
// could use the live data still can.
void TakeOverAccess(const std::string& Staging, const std::string& Live) {
    struct stat st {};
    if (::stat(Live.c_str(), &st) != 0) return;
    if (!GiveFolderAccess(Staging, st, st.st_mode & 07777))
        throw EBackupError("The access rights of " + Live +
                           " could not be given to the restored data: " + std::strerror(errno));
}

// Every file and folder under Staging takes the mode and group (and the owner, where this
// account may give it) of what stands at its place under Live; one that Live lacks takes
// those of its nearest folder there (a file without the execute bits). So a restore by
// another account, or under another umask, neither opens the tables to everyone nor locks the
// group out.
void TakeOverTreeAccess(const std::string& Staging, const std::string& Live, const struct stat& Folder) {
    std::vector<TAgencyEntry> entries;
    // A folder that cannot be read holds nothing to take over; one reached through a link is
    // refused by the open below.
    if (!SafeListFolder(Staging, &entries, nullptr) && !OpenWasRefused(errno)) return;
    if (entries.empty() && !OpenWasRefused(errno)) return;
    std::vector<std::string> names;
    for (const TAgencyEntry& e : entries) names.push_back(e.Name);
    const TOwnedFd staging(SafeOpenFolder(Staging, nullptr));
    if (!staging.Valid())
        throw EBackupError("The access rights of " + Live + " could not be given to the restored folder " + Staging +
                           ": " + std::strerror(errno));
    for (const std::string& name : names) {
        const std::string staged = Staging + "/" + name, live = Live + "/" + name;
        struct stat mine {
        }, theirs{};
        if (!SafeStatAt(staging.Get(), name, &mine) || S_ISLNK(mine.st_mode)) continue;
        const bool known = ::lstat(live.c_str(), &theirs) == 0 && !S_ISLNK(theirs.st_mode) &&
                           S_ISDIR(theirs.st_mode) == S_ISDIR(mine.st_mode);
        struct stat model = known ? theirs : Folder;
        if (!known && !S_ISDIR(mine.st_mode)) model.st_mode &= ~static_cast<mode_t>(0111);
        if (!GiveAccessAt(staging.Get(), name, model, model.st_mode & 07777))
            throw EBackupError("The access rights of " + (known ? live : Live) +
                               " could not be given to the restored file " + staged + ": " + std::strerror(errno));
        if (S_ISDIR(mine.st_mode)) TakeOverTreeAccess(staged, live, known ? theirs : Folder);
    }
}

// A new live folder (none stood there): the rights any folder of this process gets, not
// the owner-only ones of the staging folder.
void GiveUsualAccess(const std::string& Folder) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    TOwnedFd fd(SafeOpenFolder(Folder, nullptr));
    if (!fd.Valid() || !ChangeHeldMode(fd.Get(), 0777 & ~mask))
        throw EBackupError("The access rights of " + Folder + " could not be set: " + std::strerror(errno));
}

// Copies Source to the new file Staged, with the access of the file it is to replace (Live).
// The swap puts it in place (and on disk before that).
void StageFile(const std::string& Staged, const std::string& Source, const std::string& Live) {
    std::string error;
    TOwnedFd out(SafeOpenFile(Staged, kOpenReadWrite | kOpenCreate | kOpenExclusive, &error, 0600));
    if (!out.Valid()) throw EBackupError(error);
    if (!ShareLikeReplacedFile(out.Get(), Live))
        throw EBackupError("The access rights of " + Live + " could not be given to " + Staged + ": " +
                           std::strerror(errno));
    TOwnedFd in(SafeOpenFile(Source, kOpenRead, &error));
    if (!in.Valid()) throw EBackupError(error);
    char buffer[1 << 15];
    for (;;) {
        const ssize_t n = ReadHeld(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || !WriteAll(out.Get(), buffer, static_cast<size_t>(n)))
            throw EBackupError("The file " + Source + " could not be copied to " + Staged + ": " +
                               std::strerror(errno));
    }
    if (!out.Close())
        throw EBackupError("The file " + Staged + " could not be written: " + std::string(std::strerror(errno)));
}

// A new folder in Root for the swap to stage into, owner-only until it takes the access of
// the folder it replaces.
void MakeStagingFolder(const std::string& Root, const std::string& Name) {
    std::string error;
    if (!SafeMakeNewFolder(Root + Name, 0700, &error)) throw EBackupError(error);
}

// Puts everything written under Folder on disk (one flush of its file system).
void PutTreeOnDisk(const std::string& Folder) {
    std::string error;
    TOwnedFd fd(SafeOpenFolder(Folder, &error));
    if (!fd.Valid() || !SyncFileSystemOf(fd.Get()))
        throw EBackupError("The restored data in " + Folder + " could not be put on disk: " +
                           (fd.Valid() ? std::string(std::strerror(errno)) : error) + " The data were not restored.");
}

void BeginOrThrow(TFolderSwap& Swap, const std::vector<std::string>& Staged) {
    std::string error;
    if (!Swap.Begin(Staged, {}, &error)) throw EBackupError(error + " The data were not restored.");
}

}  // namespace

void SwapInAgencyCodes(const std::string& Root, const std::string& Definitions, const std::string& OfficeFolder) {
    const std::string liveFile = LocatePath(Root + "AC_Definitions.xml");
    TFolderSwap swap(Root, kRestoreJournalName);
    const std::string stagedFile = FreeSwapName(Root, kDefinitionsStagingStem);
    const std::string staging = OfficeFolder.empty() ? std::string() : FreeSwapName(Root, "OfficeData_restore_");
    BeginOrThrow(
        swap, staging.empty() ? std::vector<std::string>{stagedFile} : std::vector<std::string>{stagedFile, staging});
    StageFile(Root + stagedFile, Definitions, liveFile);
    if (!staging.empty()) {
        // The archive's codes go over a copy of the current folder, as they always went over
        // the folder itself, and the copy replaces the folder whole.
        const std::string live = LocatePath(Root + "OfficeData");
        MakeStagingFolder(Root, staging);
        if (DirectoryExists(live)) {
            CopyFolder(live, Root + staging + "/");
            TakeOverAccess(Root + staging, live);
        } else {
            GiveUsualAccess(Root + staging);
        }
        CopyFolder(OfficeFolder, Root + staging + "/");
        const std::string discard = "OfficeData_discard_" + staging.substr(staging.size() - 6);
        swap.Rename(ExtractFileName(live), discard);
        swap.Rename(staging, ExtractFileName(live));
        swap.RemoveAfter(discard);
    }
    swap.Rename(stagedFile, ExtractFileName(liveFile));
    CommitOrThrow(swap);
}

bool RecoverInterruptedRestoresLocked(const std::string& Root) {
    const std::string root = IncludeTrailingPathDelimiter(Root);
    if (!DirectoryExists(root)) return false;
    TSwapRecovery found;
    std::string error;
    if (!RecoverFolderSwap(root, kRestoreJournalName, &found, &error, ReadOldJournal))
        throw EBackupError("An interrupted restore could not be finished: " + error);
    RemoveLeftovers(root);
    return found.Found && found.Forward;
}

bool RecoverInterruptedRestores(const std::string& Root) {
    if (Root.empty() || !DirectoryExists(Root)) return false;
    TDataFolderLock lock(Root);
    try {
        if (!lock.TryAcquire()) return false;
    } catch (const EDataFolderLockError&) {
        return false;  // a folder this account cannot write: nothing it could finish either
    }
    return RecoverInterruptedRestoresLocked(Root);
}

THollimerAccessType CheckArchiveForRestore(const std::string& Archive, TTSMaint_Prefs& Prefs,
                                           const std::string& FreeSpaceAt, std::string* Password) {
    if (!FileExists(Archive)) return hlNoSource;
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, Prefs.RootPath(), &Prefs); r != hlBackupOK)
        return r;
    try {
        TZipReader reader(Archive);
        if (!FindFormArchivePassword(reader, passwords, Password)) return hlInvalidPassword;
        reader.CheckWhole(FreeBytesAt(FreeSpaceAt));
    } catch (const EZipArchiveError& e) {
        Prefs.Log("Restore", std::string("Archive refused: ") + e.what());
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        return hlArchiveUnreadable;
    }
    return hlRestoreOK;
}

bool FindFormArchivePassword(const TZipReader& Reader, const TPasswordsHolder& Holder, std::string* Password) {
    // An archive no password could open here is not a question of passwords.
    Reader.CheckMethods();
    if (FindArchivePassword(
            Holder, [&Reader](const std::string& candidate) { return Reader.EntryOpensWith("Client.dbf", candidate); },
            Password))
        return true;
    std::string fitting;
    if (FindArchivePassword(
            Holder,
            [&Reader](const std::string& candidate) { return Reader.PasswordCheckFits("Client.dbf", candidate); },
            &fitting))
        throw EArchiveDamaged("The archive " + Reader.FileName() +
                              " is damaged: its entry \"Client.dbf\" passes the password check but its data do not "
                              "read back. The password is not the problem; restore an older archive.");
    return false;
}

int64_t CountArchiveFiles(const std::string& FileName) {
    try {
        return TZipReader(FileName).EntryCount();
    } catch (const EZipArchiveError&) {
        return 0;
    }
}

bool IsLiveQuotesFolder(const std::string& Folder, const std::string& Root) {
    return CanonicalLower(Folder) == CanonicalLower(MaintRootPath(Root) + "Quotes");
}

TRestoreBackupWork::TRestoreBackupWork(IWorkWindow& Window) : FWindow(Window) {}
TRestoreBackupWork::~TRestoreBackupWork() = default;

THollimerAccessType TRestoreBackupWork::StartRestore(const std::string& sSourceFileName, const std::string& sRollPath,
                                                     const std::string& sUserName) {
    FUserName = sUserName;
    return StartSwapRestore(sSourceFileName, sRollPath, "Quotes", "Quotes_old");
}

THollimerAccessType TRestoreBackupWork::StartRestorePocket(const std::string& sSourceFileName,
                                                           const std::string& sRollPath) {
    return StartSwapRestore(sSourceFileName, sRollPath, kPocketFolderName, "");
}

THollimerAccessType TRestoreBackupWork::StartSwapRestore(const std::string& sSourceFileName,
                                                         const std::string& sRollPath, const std::string& LiveName,
                                                         const std::string& OldName) {
    FRollPath = BackupFolderArg(sRollPath);
    FTargetFolder.clear();
    FLiveName = LiveName;
    FOldName = OldName;
    if (!IsUsablePathArg(FRollPath) || !DirectoryExists(FRollPath)) return hlNoRoll;
    if (!IsUsablePathArg(sSourceFileName)) return hlNoSource;
    const std::string archive = LocatePath(sSourceFileName);
    if (!FileExists(archive)) return hlNoSource;
    std::unique_ptr<TDataFolderLock> ownLock;
    if (!FHeldLock) {
        ownLock = std::make_unique<TDataFolderLock>(FRollPath);
        if (!ownLock->TryAcquire()) return hlAlreadyProcessing;
    }
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(FRollPath);
    RecoverInterruptedRestoresLocked(FTSMaint_Prefs->RootPath());
    FSourceFileName = archive;
    if (const THollimerAccessType r =
            CheckArchiveForRestore(archive, *FTSMaint_Prefs, FTSMaint_Prefs->RootPath(), &FPassword);
        r != hlRestoreOK)
        return r;
    return ShowAndRun();
}

THollimerAccessType TRestoreBackupWork::StartRestoreToExternalFolder(const std::string& sSourceFileName,
                                                                     const std::string& sDataPath,
                                                                     const std::string& sTargetPath) {
    const std::string target = BackupFolderArg(sTargetPath);
    if (!IsUsablePathArg(target) || !DirectoryExists(target)) return hlNoTarget;
    if (!IsUsablePathArg(sSourceFileName)) return hlNoSource;
    const std::string archive = LocatePath(sSourceFileName);
    if (!FileExists(archive)) return hlNoSource;
    if (!IsUsablePathArg(sDataPath)) return hlNoRoll;
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(BackupFolderArg(sDataPath));
    FSourceFileName = archive;
    FTargetFolder = target;
    {
        TPasswordsHolder passwords;
        if (const THollimerAccessType r =
                LoadArchivePasswords(passwords, FTSMaint_Prefs->RootPath(), FTSMaint_Prefs.get());
            r != hlBackupOK)
            return r;
        try {
            TZipReader reader(archive);
            if (!FindFormArchivePassword(reader, passwords, &FPassword)) return hlInvalidPassword;
        } catch (const EZipArchiveError& e) {
            FTSMaint_Prefs->Log("Restore", std::string("Archive refused: ") + e.what());
            MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
            return hlArchiveUnreadable;
        }
    }
    if (IsLiveQuotesFolder(target, FTSMaint_Prefs->RootPath())) return hlNoRestoreToQuoteFoder;
    if (const THollimerAccessType r = CheckArchiveForRestore(archive, *FTSMaint_Prefs, target, &FPassword);
        r != hlRestoreOK)
        return r;
    return ShowAndRun();
}

THollimerAccessType TRestoreBackupWork::ShowAndRun() {
    FWorkResult = hlOperationFailed;
    FWindow.SetRange(static_cast<int>(std::min<int64_t>(CountArchiveFiles(FSourceFileName), INT_MAX)));
    FWindow.SetCaption("Restore " + DateToStr(GetFileDate(FSourceFileName)) + " data");
    FWindow.RunModal([this] {
        if (FTargetFolder.empty())
            RunRestore();
        else
            RunRestoreToFolder();
    });
    return FWorkResult;
}

bool TRestoreBackupWork::PasswordsStillFit() {
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, FTSMaint_Prefs->RootPath(), FTSMaint_Prefs.get());
        r != hlBackupOK) {
        ShowInformation(kNoSecurityDataMessage);
        FWorkResult = r == hlSecurityKeyUnreadable ? hlSecurityKeyUnreadable : hlNoSecurityData;
        return false;
    }
    TZipReader reader(FSourceFileName);
    if (!FindFormArchivePassword(reader, passwords, &FPassword)) {
        ShowInformation(kInvalidPasswordMessage);
        FWorkResult = hlInvalidPassword;
        return false;
    }
    return true;
}

void TRestoreBackupWork::RunRestore() {
    FWorkResult = hlOperationFailed;
    FKeptFolder.clear();
    const std::string root = FTSMaint_Prefs->RootPath();
    try {
        if (!PasswordsStillFit()) return;
        const std::string live = LocatePath(root + FLiveName);
        // Until the swap is committed, a run cut short (or failing) takes the staged folder
        // with it.
        TFolderSwap swap(root, kRestoreJournalName);
        const std::string stagingName = FreeSwapName(root, FLiveName + "_restore_");
        const std::string staging = root + stagingName;
        BeginOrThrow(swap, {stagingName});
        MakeStagingFolder(root, stagingName);
        TZipReader reader(FSourceFileName);
        // Put on disk below, once, with the changes made to it here.
        reader.ExtractAll(staging, FPassword, &FWindow, false);
        if (FOldName == "Quotes_old") {
            // Tables that older archives lack come from the templates, into the staged folder.
            bool any = false;
            for (const std::string& name : ExtraArchiveTables()) any = any || reader.HasEntry(name);
            if (!any) CopyExtraTablesInto(root, staging + "/", ExtraArchiveTables());
        }
        if (DirectoryExists(live)) {
            struct stat folder {};
            if (::stat(live.c_str(), &folder) == 0) TakeOverTreeAccess(staging, live, folder);
            TakeOverAccess(staging, live);
        } else {
            GiveUsualAccess(staging);
        }
        // The staged tree, its files' modes and groups included, reaches the disk with one
        // flush of its file system before the journal may call it whole.
        PutTreeOnDisk(staging);
        swap.StagedOnDisk(stagingName);
        // The whole archive is out: only now the previous data make way, through the journal.
        const std::string discardName = FLiveName + "_discard_" + stagingName.substr(stagingName.size() - 6);
        // The previous data go to a folder of their own: an earlier restore's "Quotes_old" may
        // hold the only copy of what that restore replaced.
        const std::string keptName = FOldName.empty() ? std::string() : NextKeptFolderName(root);
        swap.Rename(ExtractFileName(live), keptName.empty() ? discardName : keptName);
        swap.Rename(stagingName, ExtractFileName(live));
        if (keptName.empty()) swap.RemoveAfter(discardName);
        CommitOrThrow(swap);
        if (!keptName.empty() && DirectoryExists(root + keptName)) FKeptFolder = root + keptName;
        if (FOldName == "Quotes_old") FTSMaint_Prefs->Log("Restore", "User Name: " + FUserName);
        FWorkResult = hlRestoreOK;
    } catch (const EArchiveDamaged& e) {
        FTSMaint_Prefs->Log("Restore", std::string("Archive refused: ") + e.what());
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        FWorkResult = hlArchiveUnreadable;
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
}

void TRestoreBackupWork::RunRestoreToFolder() {
    FWorkResult = hlOperationFailed;
    try {
        TZipReader reader(FSourceFileName);
        reader.ExtractAll(FTargetFolder, FPassword, &FWindow);
        FWorkResult = hlRestoreOK;
    } catch (const EArchiveDamaged& e) {
        FTSMaint_Prefs->Log("Restore", std::string("Archive refused: ") + e.what());
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
        FWorkResult = hlArchiveUnreadable;
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
}
