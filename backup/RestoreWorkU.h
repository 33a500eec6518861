#pragma once
// Putting a backup archive back: over the live quote folder root + "Quotes" (the previous
// folder kept as "Quotes_old", or, when earlier restores' folders are there, as "Quotes_old_<n>"
// numbered one above the highest: KeptRestoreCopies.h), or into another folder. The checks answer a result code at
// once; the extraction runs behind the progress window once it is shown.
//
// A live or pocket restore first checks the whole archive (passwords, names, sizes), then
// extracts into a staging folder beside the live one and swaps it in only when the whole
// archive was extracted, through a folder swap (platform/FolderSwap.h) journaled in root +
// "Restore.jnl", so a run killed part-way is finished, or taken back before its staging was
// complete, by the next call of any export (RecoverInterruptedRestores): the data are always
// the old or the new, never a mix or nothing. The staged folder takes the live folder's mode, owner and group. Restores of one
// data root exclude each other through the data-folder lock (TSMaint_LockU.h).
#include <cstdint>
#include <memory>
#include <string>

#include "backup/BackupWorkU.h"
#include "backup/KeptRestoreCopies.h"
#include "backup/TSMaint_DefsU.h"

class TTSMaint_Prefs;
class TPasswordsHolder;
class TZipReader;
class TDataFolderLock;

inline constexpr const char* kPocketFolderName = "PocketQuotes";

// Finishes a folder swap that a killed restore left in its journal, then removes the staging
// and discarded folders that killed runs left under Root. Takes the data-folder lock for the
// time; does nothing when another holder has it (its own run will finish what it began) or
// when Root is not a folder. Answers true when it finished an interrupted swap.
bool RecoverInterruptedRestores(const std::string& Root);
// The same, for a caller that holds the lock already.
bool RecoverInterruptedRestoresLocked(const std::string& Root);

// Puts the agency codes that an archive held (extracted outside Root) in place all at once:
// Definitions over Root + "AC_Definitions.xml" and, unless OfficeFolder is empty, the content
// of OfficeFolder over a copy of Root + "OfficeData" that then replaces that folder. Both are
// staged beside their live names and swapped through the journal, so a run killed part-way
// leaves the old codes or (once the next export finished the journal) the new, never a mix.
// The caller holds the data-folder lock; a failure before the journal leaves everything as
// it was and throws.
void SwapInAgencyCodes(const std::string& Root, const std::string& Definitions, const std::string& OfficeFolder);

// The checks an archive passes before a restore changes anything: the archive exists (3),
// the passwords of Root load (9, or 21 when the key file cannot be read, logged), one of them
// opens "Client.dbf" (8), and the whole archive passes TZipReader::CheckWhole against the
// free space at FreeSpaceAt (20, also for an archive that cannot be read). Answers
// hlRestoreOK when all pass, with the fitting password in *Password.
THollimerAccessType CheckArchiveForRestore(const std::string& Archive, TTSMaint_Prefs& Prefs,
                                           const std::string& FreeSpaceAt, std::string* Password);

inline constexpr const char* kNoSecurityDataMessage =
    "No Security Data found in configuratinn file. Please contact Kelvary software";
inline constexpr const char* kInvalidPasswordMessage =
    "Password is not valid for this file. Please contact Kelvary software";

// Tries the stored passwords, newest first, on the whole entry "Client.dbf"; the first that
// reads it and passes its check goes to *Password. Raises EArchiveRefused for an archive that
// no password could open here (its method or cipher) and EArchiveDamaged when a stored password
// passes the entry's password check but its data do not read back.
bool FindFormArchivePassword(const TZipReader& Reader, const TPasswordsHolder& Holder, std::string* Password);
// Number of entries of the archive; 0 when it cannot be read.
int64_t CountArchiveFiles(const std::string& FileName);
// True when Folder is the live quote folder root + "Quotes": both made canonical (letter
// case resolved, links, "." and ".." resolved) and compared ignoring letter case.
bool IsLiveQuotesFolder(const std::string& Folder, const std::string& Root);

class TRestoreBackupWork {
public:
    explicit TRestoreBackupWork(IWorkWindow& Window);
    ~TRestoreBackupWork();

    // Live restore: 1, 3, 4, 8, 9, or 8 / 9 / hlOperationFailed when the work found the
    // passwords gone or failed.
    THollimerAccessType StartRestore(const std::string& sSourceFileName, const std::string& sRollPath,
                                     const std::string& sUserName);
    // Extraction into another folder: 1, 3, 5, 8, 9, 10, 20, 21, or hlOperationFailed.
    THollimerAccessType StartRestoreToExternalFolder(const std::string& sSourceFileName, const std::string& sDataPath,
                                                     const std::string& sTargetPath);
    // A pocket archive put back as root + "PocketQuotes" (staged and swapped like a live
    // restore, the previous pocket folder discarded): 1, 3, 4, 7, 8, 9, 20, 21, or
    // hlOperationFailed.
    THollimerAccessType StartRestorePocket(const std::string& sSourceFileName, const std::string& sRollPath);
    // A caller that holds the data-folder lock of the root already (the restore export,
    // across its safety backup) hands it here; else StartRestore and StartRestorePocket take
    // it themselves and answer 7 when another restore holds it.
    void UseHeldLock(TDataFolderLock* Lock) { FHeldLock = Lock; }

    void RunRestore();
    void RunRestoreToFolder();

    // Where a live restore that worked put the data it replaced: root + "Quotes_old", or
    // "Quotes_old_<n>", one above the highest number of the earlier restores' folders (none is
    // ever replaced); "" when there was no live folder.
    const std::string& KeptFolder() const { return FKeptFolder; }

private:
    THollimerAccessType ShowAndRun();
    bool PasswordsStillFit();
    THollimerAccessType StartSwapRestore(const std::string& sSourceFileName, const std::string& sRollPath,
                                         const std::string& LiveName, const std::string& OldName);

    IWorkWindow& FWindow;
    std::string FSourceFileName;
    std::string FUserName;
    std::string FTargetFolder;
    std::string FRollPath;
    std::string FLiveName;  // "Quotes" or "PocketQuotes" for a swapped restore
    std::string FOldName;   // "Quotes_old", or "" when the previous folder is discarded
    std::string FKeptFolder;
    std::string FPassword;
    TDataFolderLock* FHeldLock = nullptr;
    std::unique_ptr<TTSMaint_Prefs> FTSMaint_Prefs;
    THollimerAccessType FWorkResult = hlOperationFailed;
};
