#include "backup/RestoreWorkU.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "backup/CheckExtraFilesArchiveU.h"
#include "backup/TSMaint_LockU.h"
#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "platform/FileWrite.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

namespace fs = std::filesystem;

namespace {

std::string CanonicalLower(const std::string& Path) {
    std::error_code ec;
    std::string text = fs::weakly_canonical(fs::path(LocatePath(ExcludeTrailingPathDelimiter(Path))), ec).string();
    if (ec) text = LocatePath(Path);
    text = ExcludeTrailingPathDelimiter(text);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ------------------------------------------------------------ the journaled swap
//
// Restore.jnl names, relative to the data root, the live folder, the complete staging
// folder that replaces it, the folder that keeps the previous data ("" when it is
// discarded) and the discard folder. The steps, each one rename, in order:
//   1. the old folder (when kept and present) -> the discard folder
//   2. the live folder (when present) -> the old folder, or the discard folder
//   3. the staging folder -> the live folder
// then, when the journal names a staged file too (the agency codes' definitions, which must
// change together with their folder),
//   4. the staged file -> the live file
// then the journal goes, then the discard folder. Any state in between is finished from the
// journal: while the staging folder or file exists, the new data are whole there.

struct TSwapJournal {
    std::string Live, Staging, Old, Discard;  // all empty when only a file is swapped
    std::string File, FileStaging;            // both empty when only a folder is swapped
};

std::string JournalFile(const std::string& Root) { return Root + kRestoreJournalName; }

void WriteJournal(const std::string& Root, const TSwapJournal& J) {
    std::string text =
        "[Swap]\nLive=" + J.Live + "\nStaging=" + J.Staging + "\nOld=" + J.Old + "\nDiscard=" + J.Discard + "\n";
    if (!J.FileStaging.empty()) text += "File=" + J.File + "\nFileStaging=" + J.FileStaging + "\n";
    if (!WriteJournalFile(JournalFile(Root), text))
        throw EBackupError("The journal " + JournalFile(Root) + " could not be written: " + std::strerror(errno) +
                           "; the data were not restored");
}

// A name the journal may hold: one plain folder name directly in the root.
bool PlainName(const std::string& Name) { return Name.find('/') == std::string::npos && Name != "." && Name != ".."; }

bool ReadJournal(const std::string& Root, TSwapJournal* J) {
    const std::string file = JournalFile(Root);
    if (!FileExists(file)) return false;
    TIniFile ini(file);
    J->Live = ini.ReadString("Swap", "Live", "");
    J->Staging = ini.ReadString("Swap", "Staging", "");
    J->Old = ini.ReadString("Swap", "Old", "");
    J->Discard = ini.ReadString("Swap", "Discard", "");
    J->File = ini.ReadString("Swap", "File", "");
    J->FileStaging = ini.ReadString("Swap", "FileStaging", "");
    const bool hasFolder = !J->Live.empty() || !J->Staging.empty() || !J->Discard.empty() || !J->Old.empty();
    const bool hasFile = !J->File.empty() || !J->FileStaging.empty();
    const bool folderSound = !J->Live.empty() && !J->Staging.empty() && !J->Discard.empty() && PlainName(J->Live) &&
                             PlainName(J->Staging) && PlainName(J->Old) && PlainName(J->Discard);
    const bool fileSound =
        !J->File.empty() && !J->FileStaging.empty() && PlainName(J->File) && PlainName(J->FileStaging);
    const bool sound = (hasFolder || hasFile) && (!hasFolder || folderSound) && (!hasFile || fileSound);
    if (!sound) {
        ::unlink(file.c_str());  // not one of ours: nothing to finish
        return false;
    }
    return true;
}

bool Exists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

void RenameOrThrow(const std::string& From, const std::string& To) {
    if (std::rename(From.c_str(), To.c_str()) != 0)
        throw EBackupError("The folder " + From + " could not be renamed to " + To + ": " + std::strerror(errno));
}

// Runs (or finishes) the swap of the journal, from whatever step it had reached.
void FinishSwap(const std::string& Root, const TSwapJournal& J) {
    const std::string live = Root + J.Live, staging = Root + J.Staging, discard = Root + J.Discard;
    const std::string old = J.Old.empty() ? std::string() : Root + J.Old;
    if (!J.Live.empty() && Exists(staging)) {
        if (Exists(live)) {
            if (!old.empty() && Exists(old) && !Exists(discard)) RenameOrThrow(old, discard);
            RenameOrThrow(live, old.empty() ? discard : old);
        }
        RenameOrThrow(staging, live);
    }
    if (!J.FileStaging.empty() && Exists(Root + J.FileStaging)) RenameOrThrow(Root + J.FileStaging, Root + J.File);
    // The renames reach the disk before the journal goes: a crash in between leaves the
    // journal, and the next run finishes the swap again from what it finds.
    if (!SyncFolder(Root))
        throw EBackupError("The folder " + Root + " could not be flushed to disk: " + std::strerror(errno));
    ::unlink(JournalFile(Root).c_str());
    if (!J.Discard.empty() && DirectoryExists(discard)) DeleteFolderTree(discard);
}

// Stem when no entry of Root has that name (in any letter case), else Stem + "_2", "_3" ...:
// the first that is free.
std::string FreeFolderName(const std::string& Root, const std::string& Stem) {
    std::string name = Stem;
    for (int n = 2; Exists(LocatePath(Root + name)); ++n) name = Stem + "_" + std::to_string(n);
    return name;
}

// The folders a restore makes under the root, by their name's start.
const char* const kLeftoverStems[] = {"Quotes_restore_",       "PocketQuotes_restore_", "Quotes_discard_",
                                      "PocketQuotes_discard_", "OfficeData_restore_",   "OfficeData_discard_"};
// The staged agency-code definitions, a file.
constexpr const char* kDefinitionsStagingStem = "AC_Definitions_restore_";

void RemoveLeftovers(const std::string& Root) {
    std::error_code ec;
    std::vector<std::string> found;
    for (fs::directory_iterator it(Root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        if (name.rfind(std::string(kRestoreJournalName) + ".", 0) == 0 && !it->is_directory(sec)) {
            ::unlink((Root + name).c_str());  // a journal whose writing was cut off: never in force
            continue;
        }
        const size_t fileStem = std::strlen(kDefinitionsStagingStem);
        if (name.size() == fileStem + 6 && name.compare(0, fileStem, kDefinitionsStagingStem) == 0 &&
            !it->is_directory(sec)) {
            ::unlink((Root + name).c_str());  // staged by a run cut off before its journal
            continue;
        }
        if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
        for (const char* stem : kLeftoverStems)
            if (name.size() == std::strlen(stem) + 6 && name.compare(0, std::strlen(stem), stem) == 0)
                found.push_back(Root + name);
    }
    for (const std::string& path : found) DeleteFolderTree(path);
}

// The staged folder takes the live folder's mode, owner and group, so every account that
// could use the live data still can.
void TakeOverAccess(const std::string& Staging, const std::string& Live) {
    struct stat st {};
    if (::stat(Live.c_str(), &st) != 0) return;
    if (::chown(Staging.c_str(), st.st_uid, st.st_gid) != 0 &&
        ::chown(Staging.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // not the owner, not in the group: the folder keeps this account's group
    }
    if (::chmod(Staging.c_str(), st.st_mode & 07777) != 0)
        throw EBackupError("The access rights of " + Live +
                           " could not be given to the restored data: " + std::strerror(errno));
}

// Every file and folder under Staging takes the mode and group (and the owner, where this
// account may give it) of what stands at its place under Live; one that Live lacks takes
// those of its nearest folder there (a file without the execute bits). So a restore by
// another account, or under another umask, neither opens the tables to everyone nor locks the
// group out.
void TakeOverTreeAccess(const std::string& Staging, const std::string& Live, const struct stat& Folder) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(Staging, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        const std::string staged = Staging + "/" + name, live = Live + "/" + name;
        struct stat mine {
        }, theirs{};
        if (::lstat(staged.c_str(), &mine) != 0 || S_ISLNK(mine.st_mode)) continue;
        const bool known = ::lstat(live.c_str(), &theirs) == 0 && !S_ISLNK(theirs.st_mode) &&
                           S_ISDIR(theirs.st_mode) == S_ISDIR(mine.st_mode);
        struct stat model = known ? theirs : Folder;
        if (!known && !S_ISDIR(mine.st_mode)) model.st_mode &= ~static_cast<mode_t>(0111);
        if (::lchown(staged.c_str(), model.st_uid, model.st_gid) != 0)
            (void)::lchown(staged.c_str(), static_cast<uid_t>(-1), model.st_gid);
        if (::chmod(staged.c_str(), model.st_mode & 07777) != 0)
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
    if (::chmod(Folder.c_str(), 0777 & ~mask) != 0)
        throw EBackupError("The access rights of " + Folder + " could not be set: " + std::strerror(errno));
}

// Stages a copy of Source as a new file in Root named Stem + six characters, with the access
// of the file it is to replace (Live); answers its name. The journal puts it in place.
std::string StageFile(const std::string& Root, const std::string& Stem, const std::string& Source,
                      const std::string& Live) {
    TFileReplacement staged(Live, Root + Stem);
    if (!staged.IsOpen())
        throw EBackupError("The file " + Root + Stem + " could not be created: " + std::strerror(errno));
    int error = 0;
    TOwnedFd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) error = errno;
    char buffer[1 << 15];
    while (error == 0) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (!WriteAll(staged.Fd(), buffer, static_cast<size_t>(n))) error = errno;
    }
    if (error == 0 && !staged.Keep()) error = errno;
    if (error != 0)
        throw EBackupError("The file " + Source + " could not be copied to " + staged.TempPath() + ": " +
                           std::strerror(error));
    return staged.TempPath();
}

}  // namespace

void SwapInAgencyCodes(const std::string& Root, const std::string& Definitions, const std::string& OfficeFolder) {
    const std::string liveFile = LocatePath(Root + "AC_Definitions.xml");
    std::string stagedFile, staging;
    TSwapJournal journal;
    try {
        stagedFile = StageFile(Root, kDefinitionsStagingStem, Definitions, liveFile);
        journal.File = ExtractFileName(liveFile);
        journal.FileStaging = ExtractFileName(stagedFile);
        if (!OfficeFolder.empty()) {
            // The archive's codes go over a copy of the current folder, as they always went
            // over the folder itself, and the copy replaces the folder whole.
            const std::string live = LocatePath(Root + "OfficeData");
            std::string pattern = Root + "OfficeData_restore_XXXXXX";
            if (!::mkdtemp(pattern.data()))
                throw EBackupError("The folder " + pattern + " could not be created: " + std::strerror(errno));
            staging = pattern;
            if (DirectoryExists(live)) {
                CopyFolder(live, staging + "/");
                TakeOverAccess(staging, live);
            } else {
                GiveUsualAccess(staging);
            }
            CopyFolder(OfficeFolder, staging + "/");
            journal.Live = ExtractFileName(live);
            journal.Staging = ExtractFileName(staging);
            journal.Discard = "OfficeData_discard_" + staging.substr(staging.size() - 6);
        }
        WriteJournal(Root, journal);
    } catch (...) {
        if (!stagedFile.empty()) ::unlink(stagedFile.c_str());
        if (!staging.empty()) DeleteFolderTree(staging);
        throw;
    }
    FinishSwap(Root, journal);  // from here on the journal owns the staged data
}

bool RecoverInterruptedRestoresLocked(const std::string& Root) {
    const std::string root = IncludeTrailingPathDelimiter(Root);
    if (!DirectoryExists(root)) return false;
    TSwapJournal journal;
    bool finished = false;
    if (ReadJournal(root, &journal)) {
        FinishSwap(root, journal);
        finished = true;
    }
    RemoveLeftovers(root);
    return finished;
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
    std::string staging;
    try {
        if (!PasswordsStillFit()) return;
        const std::string live = LocatePath(root + FLiveName);
        std::string pattern = root + FLiveName + "_restore_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw EBackupError("The folder " + pattern + " could not be created: " + std::strerror(errno));
        staging = pattern;
        TZipReader reader(FSourceFileName);
        reader.ExtractAll(staging, FPassword, &FWindow);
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
        // The whole archive is out: only now the previous data make way, through the journal.
        const std::string discardName = FLiveName + "_discard_" + staging.substr(staging.size() - 6);
        // The previous data go to a folder of their own: an earlier restore's "Quotes_old" may
        // hold the only copy of what that restore replaced.
        const std::string keptName = FOldName.empty() ? std::string() : FreeFolderName(root, FOldName);
        TSwapJournal journal{ExtractFileName(live), ExtractFileName(staging), keptName, discardName, "", ""};
        WriteJournal(root, journal);
        staging.clear();  // from here on the journal owns it
        FinishSwap(root, journal);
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
    if (!staging.empty()) DeleteFolderTree(staging);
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
