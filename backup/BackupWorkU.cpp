#include "backup/BackupWorkU.h"

#include <fcntl.h>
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
#include "platform/FileWrite.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

std::string BackupFolderArg(const std::string& Path) {
    if (Path.empty()) return Path;
    return IncludeTrailingPathDelimiter(LocatePath(Path));
}

bool IsWorkFileCurrent(const std::string& FileName) {
    if (!FileExists(FileName)) return false;
    return std::floor(GetFileDate(FileName)) >= Today();
}

bool AcquireWorkFile(const std::string& FileName) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode());
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST)
            throw EBackupError("The work file " + FileName + " could not be created: " + std::strerror(errno));
        if (IsWorkFileCurrent(FileName)) return false;
        ::unlink(FileName.c_str());  // left over from an aborted run
    }
    return false;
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
    if (!DirectoryExists(Roll)) return hlNoRoll;
    if (!DirectoryExists(Source)) return hlNoSource;
    try {
        Prefs = std::make_unique<TTSMaint_Prefs>(Roll);
    } catch (const std::exception&) {
        return hlDisabled;
    }
    return hlBackupOK;
}

}  // namespace

TRollBackupWork::TRollBackupWork(IWorkWindow& Window) : FWindow(Window) {}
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
    if (!passwords.Load(roll, kQuotesBackupGroup)) return hlNoSecurityData;
    const std::string target = BackupFolderArg(FTSMaint_Prefs->RollBackupPath());
    if (FileExists(target + GetDatedBackupName(kRollPrefix))) return hlBackupExists;
    const std::string work = target + kRollWorkFile;
    if (FileExists(work)) {
        Trace("test.zip exists");
        if (IsWorkFileCurrent(work)) {
            Trace("Already Processing, exit");
            return hlAlreadyProcessing;
        }
        ::unlink(work.c_str());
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
    if (!DirectoryExists(roll)) return hlNoRoll;
    if (!DirectoryExists(FTargetPath)) return hlNoTarget;
    if (!DirectoryExists(FSourcePath)) return hlNoSource;
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(roll);
    const std::string rollFolder = BackupFolderArg(FTSMaint_Prefs->RollBackupPath());
    const std::string rollWork = rollFolder + kRollWorkFile;
    while (FileExists(rollWork)) {
        if (IsWorkFileCurrent(rollWork)) {
            if (AskYesNo("Backup is performing currently from another system\rWould you like to try again later?"))
                return hlAlreadyProcessing;
        } else {
            ::unlink(rollWork.c_str());
        }
    }
    const std::string todays = GetDatedBackupName(kRollPrefix);
    if (!sRestoreFileName.empty() && LocatePath(sRestoreFileName) == rollFolder + todays) return hlBackupOK;
    if (FileExists(FTargetPath + todays)) {
        // A Yes keeps the old archive until the new one is complete and renamed over it.
        if (!AskYesNo("Today Backup already exists in " + sTargetPath + "." + "\r" +
                      "Would you like to overwrite existing file?"))
            return hlBackupExists;
    }
    TPasswordsHolder passwords;
    if (!passwords.Load(roll, kQuotesBackupGroup)) return hlNoSecurityData;
    FPassword = passwords.ActivePassword();
    const THollimerAccessType result = RunWindow("Backup", FTargetPath + kRollWorkFile);
    if (result != hlBackupOK) return result;
    if (FileExists(rollFolder + todays) && !FileExists(FTargetPath + todays)) {
        std::error_code ec;
        if (!fs::copy_file(rollFolder + todays, FTargetPath + todays, ec))
            throw EBackupError("Today's backup could not be copied to " + FTargetPath + ": " + ec.message());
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
    if (!passwords.Load(roll, kQuotesBackupGroup)) return hlNoSecurityData;
    const std::string target = BackupFolderArg(sTargetPath);
    const std::string todays = target + GetDatedBackupName(kPocketPrefix);
    if (FileExists(todays)) ::unlink(todays.c_str());
    if (FileExists(todays)) return hlBackupExists;
    ForceDirectories(target);
    FSourcePath = source;
    FTargetPath = BackupFolderArg(target);
    FPassword = passwords.ActivePassword();
    return RunWindow(sTitle, FTargetPath + kPocketWorkFile);
}

THollimerAccessType TRollBackupWork::RunWindow(const std::string& Caption, const std::string& WorkFile) {
    if (!AcquireWorkFile(WorkFile)) {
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
        ::unlink(WorkFile.c_str());
        throw;
    }
    if (FileExists(WorkFile)) ::unlink(WorkFile.c_str());
    return FWorkResult;
}

void TRollBackupWork::RunBackupArchive() {
    FWorkResult = hlOperationFailed;
    if (!IsPocket) Trace("Started");
    const std::string prefix = IsPocket ? kPocketPrefix : kRollPrefix;
    const std::string archive = FTargetPath + (IsPocket ? kPocketWorkFile : kRollWorkFile);
    try {
        CreateZipFromFolder(archive, FSourcePath, FPassword, kBackupCompressionLevel, [this](double Done) {
            FWindow.SetProgress(static_cast<int64_t>(Done * static_cast<double>(FProgressMax)));
        });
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
