#pragma once
// Putting a backup archive back: over the live quote folder root + "Quotes" (the previous
// folder kept as "Quotes_old"), or into another folder. The checks answer a result code at
// once; the extraction runs behind the progress window once it is shown.
//
// A live restore extracts into a staging folder beside the live one and swaps it in only
// when the whole archive was extracted: a failed extraction or a failed rename leaves the
// live folder as it was.
#include <cstdint>
#include <memory>
#include <string>

#include "backup/BackupWorkU.h"
#include "backup/TSMaint_DefsU.h"

class TTSMaint_Prefs;
class TPasswordsHolder;
class TZipReader;

inline constexpr const char* kNoSecurityDataMessage =
    "No Security Data found in configuratinn file. Please contact Kelvary software";
inline constexpr const char* kInvalidPasswordMessage =
    "Password is not valid for this file. Please contact Kelvary software";

// Tries the stored passwords, newest first, on the whole entry "Client.dbf"; the first that
// reads it and passes its check goes to *Password.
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
    // Extraction into another folder: 1, 3, 5, 8, 9, 10, or hlOperationFailed.
    THollimerAccessType StartRestoreToExternalFolder(const std::string& sSourceFileName, const std::string& sDataPath,
                                                     const std::string& sTargetPath);

    void RunRestore();
    void RunRestoreToFolder();

private:
    THollimerAccessType ShowAndRun();
    bool PasswordsStillFit();

    IWorkWindow& FWindow;
    std::string FSourceFileName;
    std::string FUserName;
    std::string FTargetFolder;
    std::string FRollPath;
    std::string FPassword;
    std::unique_ptr<TTSMaint_Prefs> FTSMaint_Prefs;
    int64_t FProgressMax = 0;
    THollimerAccessType FWorkResult = hlOperationFailed;
};
