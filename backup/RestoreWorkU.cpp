#include "backup/RestoreWorkU.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "backup/CheckExtraFilesArchiveU.h"
#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"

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

}  // namespace

bool FindFormArchivePassword(const TZipReader& Reader, const TPasswordsHolder& Holder, std::string* Password) {
    return FindArchivePassword(
        Holder, [&Reader](const std::string& candidate) { return Reader.EntryOpensWith("Client.dbf", candidate); },
        Password);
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
    FRollPath = BackupFolderArg(sRollPath);
    FTargetFolder.clear();
    const std::string archive = LocatePath(sSourceFileName);
    if (!DirectoryExists(FRollPath)) return hlNoRoll;
    if (!FileExists(archive)) return hlNoSource;
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(FRollPath);
    TPasswordsHolder passwords;
    if (!passwords.Load(FTSMaint_Prefs->RootPath(), kQuotesBackupGroup)) return hlNoSecurityData;
    FSourceFileName = archive;
    FUserName = sUserName;
    {
        TZipReader reader(archive);
        if (!FindFormArchivePassword(reader, passwords, &FPassword)) return hlInvalidPassword;
    }
    return ShowAndRun();
}

THollimerAccessType TRestoreBackupWork::StartRestoreToExternalFolder(const std::string& sSourceFileName,
                                                                     const std::string& sDataPath,
                                                                     const std::string& sTargetPath) {
    const std::string target = BackupFolderArg(sTargetPath);
    const std::string archive = LocatePath(sSourceFileName);
    if (!DirectoryExists(target)) return hlNoTarget;
    if (!FileExists(archive)) return hlNoSource;
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(BackupFolderArg(sDataPath));
    TPasswordsHolder passwords;
    if (!passwords.Load(FTSMaint_Prefs->RootPath(), kQuotesBackupGroup)) return hlNoSecurityData;
    FSourceFileName = archive;
    FTargetFolder = target;
    {
        TZipReader reader(archive);
        if (!FindFormArchivePassword(reader, passwords, &FPassword)) return hlInvalidPassword;
    }
    if (IsLiveQuotesFolder(target, FTSMaint_Prefs->RootPath())) return hlNoRestoreToQuoteFoder;
    return ShowAndRun();
}

THollimerAccessType TRestoreBackupWork::ShowAndRun() {
    FWorkResult = hlOperationFailed;
    FProgressMax = CountArchiveFiles(FSourceFileName);
    FWindow.SetProgressMax(FProgressMax);
    FWindow.SetProgress(0);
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
    if (!passwords.Load(FTSMaint_Prefs->RootPath(), kQuotesBackupGroup)) {
        ShowInformation(kNoSecurityDataMessage);
        FWorkResult = hlNoSecurityData;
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
    const std::string root = FTSMaint_Prefs->RootPath();
    std::string staging;
    try {
        if (!PasswordsStillFit()) return;
        const std::string live = LocatePath(root + "Quotes");
        const std::string old = LocatePath(root + "Quotes_old");
        std::string pattern = root + "Quotes_restore_XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw EBackupError("The folder " + pattern + " could not be created: " + std::strerror(errno));
        staging = pattern;
        TZipReader reader(FSourceFileName);
        reader.ExtractAll(staging, FPassword, [this](double Done) {
            FWindow.SetProgress(static_cast<int64_t>(Done * static_cast<double>(FProgressMax)));
        });
        // The whole archive is out: only now the previous data make way.
        if (DirectoryExists(old) && !DeleteFolderTree(old))
            throw EBackupError("The folder " + old + " could not be deleted; the data were not restored");
        const bool hadLive = DirectoryExists(live);
        if (hadLive && std::rename(live.c_str(), old.c_str()) != 0)
            throw EBackupError("The folder " + live + " could not be renamed to " + old + " (" + std::strerror(errno) +
                               "); the data were not restored");
        if (std::rename(staging.c_str(), live.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            if (hadLive) std::rename(old.c_str(), live.c_str());
            throw EBackupError("The restored data could not be moved to " + live + " (" + why +
                               "); the data were not restored");
        }
        staging.clear();
        FTSMaint_Prefs->Log("Restore", "User Name: " + FUserName);
        bool any = false;
        for (const std::string& name : ExtraArchiveTables()) any = any || reader.HasEntry(name);
        if (!any) EnsureExtraTables(root, ExtraArchiveTables());
        FWorkResult = hlRestoreOK;
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
    if (!staging.empty()) DeleteFolderTree(staging);
}

void TRestoreBackupWork::RunRestoreToFolder() {
    FWorkResult = hlOperationFailed;
    try {
        TZipReader reader(FSourceFileName);
        reader.ExtractAll(FTargetFolder, FPassword, [this](double Done) {
            FWindow.SetProgress(static_cast<int64_t>(Done * static_cast<double>(FProgressMax)));
        });
        FWorkResult = hlRestoreOK;
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
}
