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
#include "platform/FileWrite.h"
#include "platform/Progress.h"

class TTSMaint_Prefs;
class TPasswordsHolder;

class EBackupError : public Exception {
public:
    using Exception::Exception;
};

// The progress window of a backup or restore. Without a display the work runs at once. It
// has no Cancel button: a backup or restore, once started, runs to its end.
class IWorkWindow : public IProgress {
public:
    // Shows the window modally; once it is shown, runs Work and closes it.
    virtual void RunModal(const std::function<void()>& Work) = 0;
};

// No window: remembers what a window would show and runs the work at once.
class TInlineWorkWindow : public IWorkWindow {
public:
    void SetCaption(const std::string& Caption) override { FCaption = Caption; }
    void SetRange(int Total) override {
        FMax = Total;
        FPosition = 0;
    }
    void SetPosition(int Done) override { FPosition = Done; }
    int Position() const override { return FPosition; }
    int Max() const override { return FMax; }
    void RunModal(const std::function<void()>& Work) override { Work(); }

private:
    std::string FCaption;
    int FMax = 0;
    int FPosition = 0;
};

inline constexpr const char* kRollPrefix = "qbk_";
inline constexpr const char* kPocketPrefix = "pbk_";
inline constexpr const char* kRollWorkFile = "test.zip";
inline constexpr const char* kPocketWorkFile = "PocketTest.zip";
// A safety backup that must not take today's name (the archive being restored has it) is
// named kSafetyPrefix + mmddyyyy + "_" + hhnnss (+ "_" + n when taken) + ".zip".
inline constexpr const char* kSafetyPrefix = "Safety_";
std::string SafetyArchiveName(const std::string& Folder);

// The snapshot of the quote folder that an archive is made from lies beside the work file,
// named work file + "." + kSnapshotStem + six characters, owner-only.
inline constexpr const char* kSnapshotStem = "snapshot_";
// Copies taken before a backup gives up on tables that stay torn.
inline constexpr int kSnapshotAttempts = 5;
// Deflate level of the backup archives (the most compression).
inline constexpr int kBackupCompressionLevel = 9;

// A folder argument as the backup code uses it: normalised, letter case resolved, with a
// trailing '/'.
std::string BackupFolderArg(const std::string& Path);

// Loads the archive passwords of Root: hlBackupOK, hlNoSecurityData, or
// hlSecurityKeyUnreadable when the key file is there but this account cannot read it (then
// logged in the maintenance log of Prefs, when given).
THollimerAccessType LoadArchivePasswords(TPasswordsHolder& Holder, const std::string& Root, TTSMaint_Prefs* Prefs);

// A folder argument must name a folder by its whole path: an empty or relative one would act
// on whatever the host's working folder happens to be.
bool IsUsablePathArg(const std::string& Path);

// The work file of a backup: while a backup writes its archive it holds an flock on the work
// file, so a work file nobody holds was left by a run that ended (killed, crashed) and is
// stale whatever its date. A work file is made visible only once locked (made under a
// private name, locked, then linked to its name), so no other run ever sees it unheld.
//
// True when the work file exists and another run holds it (or its lock cannot be tested and
// it is dated today: another system is writing it).
bool IsWorkFileCurrent(const std::string& FileName);
// Removes the work file when nobody holds it, and then what killed runs left beside it
// (FileName + ".*").
void CleanStaleWork(const std::string& FileName);
// Removes a work file that nobody holds; false when it is current (or could not be removed).
bool RemoveStaleWorkFile(const std::string& FileName);

// A held work file: released and removed when the object goes.
class TWorkFileHold {
public:
    TWorkFileHold() = default;
    ~TWorkFileHold();
    TWorkFileHold(const TWorkFileHold&) = delete;
    TWorkFileHold& operator=(const TWorkFileHold&) = delete;
    // Makes and holds the work file. A stale one is removed first, and what killed runs left
    // beside it (FileName + ".*": archives half-written) is removed once it is held. False
    // when a current work file is in the way; raises EBackupError when the file cannot be
    // made.
    bool Acquire(const std::string& FileName);
    void Release();
    bool Held() const { return FFd.Valid(); }

private:
    std::string FFileName;
    TOwnedFd FFd;
};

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
    // The full name of the archive the last Start operation made; "" when none.
    const std::string& ArchiveMade() const { return FArchiveMade; }

private:
    THollimerAccessType RunWindow(const std::string& Caption, const std::string& WorkFile);
    void Trace(const std::string& Details);
    // Copies the quote folder, under the data folder's change gate, into a private folder
    // beside the work file and checks every table of the copy; answers the folder.
    std::string TakeSnapshot(std::vector<std::string>* Links);
    // Writes a setting after the archive is made: a failure is told and logged, and the
    // archive's result stands.
    void KeepSetting(const std::string& What, const std::function<void()>& Write);

    IWorkWindow& FWindow;
    std::string FSourcePath;
    std::string FTargetPath;
    std::string FDataRoot;     // the data folder whose change gate the copy takes
    std::string FArchiveName;  // a name of its own for the archive; "" for the dated name
    std::string FArchiveMade;
    std::unique_ptr<TTSMaint_Prefs> FTSMaint_Prefs;
    std::unique_ptr<TWorkFileHold> FHold;
    bool IsPocket = false;
    std::string FPassword;
    THollimerAccessType FWorkResult = hlOperationFailed;
};
