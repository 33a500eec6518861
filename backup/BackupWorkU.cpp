#include "backup/BackupWorkU.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

std::string BackupFolderArg(const std::string& Path) {
    if (Path.empty()) return Path;
    return IncludeTrailingPathDelimiter(LocatePath(Path));
}

THollimerAccessType LoadArchivePasswords(TPasswordsHolder& Holder, const std::string& Root, TTSMaint_Prefs* Prefs) {
    if (Holder.Load(Root, kQuotesBackupGroup)) return hlBackupOK;
    std::string why;
    if (TSecureDataKeyHolder::KeyFileState(Root, &why) == TKeyFileState::kfUnreadable) {
        if (Prefs)
            Prefs->Log("Security", "The key file " + TSecureDataKeyHolder::KeyFileName(Root) + " cannot be read (" +
                                       why + "); no archive password could be loaded");
        return hlSecurityKeyUnreadable;
    }
    return hlNoSecurityData;
}

bool IsUsablePathArg(const std::string& Path) {
    if (Path.empty()) return false;
    const std::string normal = NormalizePath(Path);
    return !normal.empty() && normal[0] == '/';
}

namespace {

// 1: another run holds the file; 0: nobody does; -1: the lock could not be tested.
int WorkFileHeld(const std::string& FileName) {
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    int rc;
    do {
        rc = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (rc == 0) return 0;
    return err == EWOULDBLOCK ? 1 : -1;
}

// Leftovers of killed runs beside the work file: FileName + "." + anything.
void RemoveWorkLeftovers(const std::string& FileName) {
    const std::string folder = ExtractFilePath(FileName);
    const std::string stem = ExtractFileName(FileName) + ".";
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        if (name.compare(0, stem.size(), stem) == 0 && !it->is_directory(sec)) found.push_back(it->path());
    }
    for (const fs::path& path : found) ::unlink(path.c_str());
}

}  // namespace

void CleanStaleWork(const std::string& FileName) {
    if (FileExists(FileName) && !IsWorkFileCurrent(FileName)) RemoveStaleWorkFile(FileName);
    if (!FileExists(FileName)) RemoveWorkLeftovers(FileName);
}

bool IsWorkFileCurrent(const std::string& FileName) {
    if (!FileExists(FileName)) return false;
    const int held = WorkFileHeld(FileName);
    if (held >= 0) return held == 1;
    return std::floor(GetFileDate(FileName)) >= Today();
}

bool RemoveStaleWorkFile(const std::string& FileName) {
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return ::unlink(FileName.c_str()) == 0;  // a link is never ours
        return errno == ENOENT;
    }
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file we locked (not one a new run has just put in its place)?
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(FileName.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            removed = ::unlink(FileName.c_str()) == 0;
        else
            removed = !FileExists(FileName);
    }
    ::close(fd);
    return removed;
}

TWorkFileHold::~TWorkFileHold() { Release(); }

bool TWorkFileHold::Acquire(const std::string& FileName) {
    Release();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode());
        if (fd < 0) {
            if (errno != EEXIST)
                throw EBackupError("The work file " + FileName + " could not be created: " + std::strerror(errno));
            if (IsWorkFileCurrent(FileName)) return false;
            RemoveStaleWorkFile(FileName);
            continue;
        }
        ::flock(fd, LOCK_EX);
        // Another run may have taken the new file for a stale one in the moment before it was
        // locked; then it is gone from under its name and the create starts again.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(FileName.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            FFileName = FileName;
            FFd = fd;
            RemoveWorkLeftovers(FileName);
            return true;
        }
        ::close(fd);
    }
    return false;
}

void TWorkFileHold::Release() {
    if (FFd < 0) return;
    ::unlink(FFileName.c_str());
    ::close(FFd);
    FFd = -1;
}

TDateTime GetBackupFileDate(const std::string& FileName) {
    const std::string name = ExtractFileName(FileName);
    if (name.size() <= 8) return 0;
    const std::string date = name.substr(4, name.size() - 8);
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    TDateTime result = 0;
    if (!TryEncodeDate(std::stoi(date.substr(4, 4)), std::stoi(date.substr(0, 2)), std::stoi(date.substr(2, 2)),
                       result))
        return 0;
    return result;
}

std::string DeleteOldestBackup(const std::string& Folder, const std::string& Prefix, int Capacity,
                               const std::string& KeepName) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        const std::string name = it->path().filename().string();
        if (!MatchWildcard(name, Prefix + "*.zip")) continue;
        if (!KeepName.empty() && name == KeepName) continue;
        names.push_back(name);
    }
    if (static_cast<int>(names.size()) < Capacity) return "";
    std::sort(names.begin(), names.end());
    std::string oldest;
    TDateTime oldestDate = 0;
    for (const std::string& name : names) {
        const TDateTime date = GetBackupFileDate(name);
        if (date > 0 && (oldestDate == 0 || date < oldestDate)) {
            oldest = name;
            oldestDate = date;
        }
    }
    if (oldest.empty()) return "";
    if (::unlink((IncludeTrailingPathDelimiter(Folder) + oldest).c_str()) != 0) return "";
    return oldest;
}

namespace {

// Checks that the roll and source folders are there and reads the roll folder's settings;
// answers hlBackupOK, or why the backup cannot start (settings that cannot be read
// count as disabled).
THollimerAccessType OpenRollSettings(const std::string& Roll, const std::string& Source,
                                     std::unique_ptr<TTSMaint_Prefs>& Prefs) {
    if (!IsUsablePathArg(Roll) || !DirectoryExists(Roll)) return hlNoRoll;
    if (!IsUsablePathArg(Source) || !DirectoryExists(Source)) return hlNoSource;
    try {
        Prefs = std::make_unique<TTSMaint_Prefs>(Roll);
    } catch (const std::exception&) {
        return hlDisabled;
    }
    return hlBackupOK;
}

bool SameFile(const std::string& A, const std::string& B) {
    struct stat a {
    }, b{};
    return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TRollBackupWork::TRollBackupWork(IWorkWindow& Window) : FWindow(Window), FHold(std::make_unique<TWorkFileHold>()) {}
TRollBackupWork::~TRollBackupWork() = default;

void TRollBackupWork::Trace(const std::string& Details) {
    if (FTSMaint_Prefs && FTSMaint_Prefs->TraceBackup()) FTSMaint_Prefs->Log("RollBackup", Details);
}

THollimerAccessType TRollBackupWork::StartRollBackUp(const std::string& sSourcePath, const std::string& sRollPath) {
    IsPocket = false;
    const std::string roll = BackupFolderArg(sRollPath);
    const std::string source = BackupFolderArg(sSourcePath);
    if (const THollimerAccessType r = OpenRollSettings(roll, source, FTSMaint_Prefs); r != hlBackupOK) return r;
    if (!FTSMaint_Prefs->Enabled()) return hlDisabled;
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, roll, FTSMaint_Prefs.get()); r != hlBackupOK)
        return r;
    const std::string target = BackupFolderArg(FTSMaint_Prefs->RollBackupPath());
    CleanStaleWork(target + kRollWorkFile);
    if (FileExists(target + GetDatedBackupName(kRollPrefix))) return hlBackupExists;
    const std::string work = target + kRollWorkFile;
    if (FileExists(work)) {
        Trace("test.zip exists");
        if (IsWorkFileCurrent(work)) {
            Trace("Already Processing, exit");
            return hlAlreadyProcessing;
        }
        RemoveStaleWorkFile(work);
        Trace("test.zip deleted");
    }
    FSourcePath = source;
    FTargetPath = target;
    FPassword = passwords.ActivePassword();
    return RunWindow("Automatic Backup", work);
}

THollimerAccessType TRollBackupWork::StartBackUp(const std::string& sRestoreFileName, const std::string& sSourcePath,
                                                 const std::string& sRollPath, const std::string& sTargetPath) {
    IsPocket = false;
    FSourcePath = BackupFolderArg(sSourcePath);
    FTargetPath = BackupFolderArg(sTargetPath);
    const std::string roll = BackupFolderArg(sRollPath);
    if (!IsUsablePathArg(roll) || !DirectoryExists(roll)) return hlNoRoll;
    if (!IsUsablePathArg(FTargetPath) || !DirectoryExists(FTargetPath)) return hlNoTarget;
    if (!IsUsablePathArg(FSourcePath) || !DirectoryExists(FSourcePath)) return hlNoSource;
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(roll);
    const std::string rollFolder = BackupFolderArg(FTSMaint_Prefs->RollBackupPath());
    const std::string rollWork = rollFolder + kRollWorkFile;
    while (FileExists(rollWork)) {
        if (IsWorkFileCurrent(rollWork)) {
            // Without anyone to answer, the question is a refusal, not a loop.
            if (!CanAskUser()) return hlAlreadyProcessing;
            if (AskYesNo("Backup is performing currently from another system\rWould you like to try again later?"))
                return hlAlreadyProcessing;
        } else if (!RemoveStaleWorkFile(rollWork) && FileExists(rollWork) && !IsWorkFileCurrent(rollWork)) {
            throw EBackupError("The stale work file " + rollWork + " could not be removed");
        }
    }
    const std::string todays = GetDatedBackupName(kRollPrefix);
    CleanStaleWork(FTargetPath + kRollWorkFile);
    if (!sRestoreFileName.empty()) {
        const std::string restoring = LocatePath(sRestoreFileName);
        if (restoring == rollFolder + todays || SameFile(restoring, rollFolder + todays)) return hlBackupOK;
        // The archive about to be restored is today's archive of the target: the safety
        // backup would replace it with the data it is meant to replace. The restore keeps the
        // previous data as "Quotes_old" instead.
        if (SameFile(restoring, FTargetPath + todays)) {
            FTSMaint_Prefs->Log("Backup", "Safety backup not made: " + restoring + " is the archive being restored");
            return hlBackupOK;
        }
    }
    if (FileExists(FTargetPath + todays)) {
        // A Yes keeps the old archive until the new one is complete and renamed over it.
        if (!AskYesNo("Today Backup already exists in " + sTargetPath + "." + "\r" +
                      "Would you like to overwrite existing file?"))
            return hlBackupExists;
    }
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, roll, FTSMaint_Prefs.get()); r != hlBackupOK)
        return r;
    FPassword = passwords.ActivePassword();
    const THollimerAccessType result = RunWindow("Backup", FTargetPath + kRollWorkFile);
    if (result != hlBackupOK) return result;
    if (FileExists(rollFolder + todays) && !FileExists(FTargetPath + todays)) {
        std::string error;
        if (!SafeCopyFile(rollFolder + todays, FTargetPath + todays, TCopyMode::NoOverwrite, &error))
            throw EBackupError("Today's backup could not be copied to " + FTargetPath + ": " + error);
        FTSMaint_Prefs->SetUserBackupFile(FTargetPath + todays);
    }
    FTSMaint_Prefs->Log("Backup", "Backup Path: " + sTargetPath);
    return hlBackupOK;
}

THollimerAccessType TRollBackupWork::StartBackupPocket(const std::string& sSourcePath, const std::string& sRollPath,
                                                       const std::string& sTargetPath, const std::string& sTitle) {
    IsPocket = true;
    const std::string roll = BackupFolderArg(sRollPath);
    const std::string source = BackupFolderArg(sSourcePath);
    if (const THollimerAccessType r = OpenRollSettings(roll, source, FTSMaint_Prefs); r != hlBackupOK) return r;
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, roll, FTSMaint_Prefs.get()); r != hlBackupOK)
        return r;
    const std::string target = BackupFolderArg(sTargetPath);
    if (!IsUsablePathArg(target)) return hlNoTarget;
    ForceDirectories(target);
    CleanStaleWork(target + kPocketWorkFile);
    FSourcePath = source;
    FTargetPath = BackupFolderArg(target);
    FPassword = passwords.ActivePassword();
    // The morning's pocket archive is replaced only by a complete new one (renamed over it).
    return RunWindow(sTitle, FTargetPath + kPocketWorkFile);
}

THollimerAccessType TRollBackupWork::RunWindow(const std::string& Caption, const std::string& WorkFile) {
    // The archive goes only into a real folder: inside the agency folder no link on the way to
    // it is followed (a colleague could point one at a folder of this account's own).
    std::string error;
    if (TAgencyFd folder(SafeOpenFolder(FTargetPath, &error, true)); !folder.Valid()) {
        MessageService().ShowMessage(TMsgDlgType::mtError, error);
        return hlOperationFailed;
    }
    if (!FHold->Acquire(WorkFile)) {
        if (!IsPocket) Trace("Already Processing, exit");
        return hlAlreadyProcessing;
    }
    FWorkResult = hlOperationFailed;
    FProgressMax = 2 * CountFiles(FSourcePath);
    FWindow.SetProgressMax(FProgressMax);
    FWindow.SetProgress(0);
    FWindow.SetCaption(Caption);
    try {
        FWindow.RunModal([this] { RunBackupArchive(); });
    } catch (...) {
        FHold->Release();
        throw;
    }
    FHold->Release();
    return FWorkResult;
}

void TRollBackupWork::RunBackupArchive() {
    FWorkResult = hlOperationFailed;
    if (!IsPocket) Trace("Started");
    const std::string prefix = IsPocket ? kPocketPrefix : kRollPrefix;
    // The archive is written beside the work file (which stays held while it is written)
    // and takes its dated name only once complete.
    const std::string archive = FTargetPath + (IsPocket ? kPocketWorkFile : kRollWorkFile) + ".new";
    try {
        std::vector<std::string> links;
        CreateZipFromFolder(
            archive, FSourcePath, FPassword, kBackupCompressionLevel,
            [this](double Done) {
                FWindow.SetProgress(static_cast<int64_t>(Done * static_cast<double>(FProgressMax)));
            },
            &links);
        for (const std::string& link : links)
            FTSMaint_Prefs->Log("Backup", "Link left out of the archive: " + FSourcePath + link);
        Trace("Files added to test.zip");
        // Pruning only now that the new archive is complete; the archive it replaces (a
        // second backup of the day) does not count.
        const std::string dated = GetDatedBackupName(prefix);
        DeleteOldestBackup(FTargetPath, prefix, FTSMaint_Prefs->Capacity(), dated);
        if (std::rename(archive.c_str(), (FTargetPath + dated).c_str()) != 0)
            throw EBackupError("The backup archive could not be renamed to " + FTargetPath + dated + ": " +
                               std::strerror(errno));
        Trace("test.zip renamed as today backup ");
        FTSMaint_Prefs->SetLatestBackupDate(DateToStr(Today()));
        FWorkResult = hlBackupOK;
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
    if (FileExists(archive)) ::unlink(archive.c_str());
    if (!IsPocket) Trace("Done");
}
