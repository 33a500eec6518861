#pragma once
// The three kinds of backup archive of a quote folder: the daily rolling backup, the manual
// backup (also the safety backup before a restore) and the pocket backup. The checks run
// first and answer a result code at once; when they pass, the work runs behind a progress
// window (IWorkWindow) that is shown first.
//
// A work file in the target folder ("test.zip", "PocketTest.zip") marks a backup in progress.
// It is created with an exclusive create, so two machines cannot both start; the archive is
// written in its place and only a complete archive is renamed to its dated name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/TSMaint_DefsU.h"
#include "foundation/GenRoutines.h"
#include "platform/Exceptions.h"

class TTSMaint_Prefs;

class EBackupError : public Exception {
public:
    using Exception::Exception;
};

// The progress window of a backup or restore. Without a display the work runs at once.
class IWorkWindow {
public:
    virtual ~IWorkWindow() = default;
    virtual void SetCaption(const std::string& Caption) = 0;
    virtual void SetProgressMax(int64_t Max) = 0;
    virtual void SetProgress(int64_t Position) = 0;
    // Shows the window modally; once it is shown, runs Work and closes it.
    virtual void RunModal(const std::function<void()>& Work) = 0;
};

// No window: remembers what a window would show and runs the work at once.
class TInlineWorkWindow : public IWorkWindow {
public:
    void SetCaption(const std::string& Caption) override { FCaption = Caption; }
    void SetProgressMax(int64_t Max) override { FMax = Max; }
    void SetProgress(int64_t Position) override { FPosition = Position; }
    void RunModal(const std::function<void()>& Work) override { Work(); }
    std::string FCaption;
    int64_t FMax = 0;
    int64_t FPosition = 0;
};

inline constexpr const char* kRollPrefix = "qbk_";
inline constexpr const char* kPocketPrefix = "pbk_";
inline constexpr const char* kRollWorkFile = "test.zip";
inline constexpr const char* kPocketWorkFile = "PocketTest.zip";
// Deflate level of the backup archives (the most compression).
inline constexpr int kBackupCompressionLevel = 9;

// A folder argument as the backup code uses it: normalised, letter case resolved, with a
// trailing '/'.
std::string BackupFolderArg(const std::string& Path);

// True when the file exists and its day of last change is today or later (another system is
// writing it).
bool IsWorkFileCurrent(const std::string& FileName);
// Creates the work file with an exclusive create. A stale one (of an earlier day) is
// deleted and the create tried again. False when a current work file is in the way; raises
// EBackupError when the file cannot be made.
bool AcquireWorkFile(const std::string& FileName);

// The date in an archive name: the characters from the fifth on, without the last four of
// the extension, read as mmddyyyy; 0 when they are no valid date.
TDateTime GetBackupFileDate(const std::string& FileName);
// When the folder holds at least Capacity files matching Prefix + "*.zip" (not counting
// KeepName, an archive about to be replaced), deletes the one whose name carries the
// earliest date. Names without a date count but are never deleted. Answers the name
// deleted, "" when none.
std::string DeleteOldestBackup(const std::string& Folder, const std::string& Prefix, int Capacity,
                               const std::string& KeepName = "");

class TRollBackupWork {
public:
    explicit TRollBackupWork(IWorkWindow& Window);
    ~TRollBackupWork();

    // Rolling backup: 0, 2, 3, 4, 6, 7, 9, or hlOperationFailed when the work failed.
    THollimerAccessType StartRollBackUp(const std::string& sSourcePath, const std::string& sRollPath);
    // Manual backup, or the safety backup before restoring sRestoreFileName: 0, 2, 3, 4, 5,
    // 7, 9, or hlOperationFailed.
    THollimerAccessType StartBackUp(const std::string& sRestoreFileName, const std::string& sSourcePath,
                                    const std::string& sRollPath, const std::string& sTargetPath);
    // Pocket backup: 0, 2, 3, 4, 6, 7, 9, or hlOperationFailed.
    THollimerAccessType StartBackupPocket(const std::string& sSourcePath, const std::string& sRollPath,
                                          const std::string& sTargetPath, const std::string& sTitle);

    // The archive work the window runs once it is shown.
    void RunBackupArchive();

private:
    THollimerAccessType RunWindow(const std::string& Caption, const std::string& WorkFile);
    void Trace(const std::string& Details);

    IWorkWindow& FWindow;
    std::string FSourcePath;
    std::string FTargetPath;
    std::unique_ptr<TTSMaint_Prefs> FTSMaint_Prefs;
    bool IsPocket = false;
    std::string FPassword;
    int64_t FProgressMax = 0;
    THollimerAccessType FWorkResult = hlOperationFailed;
};
