#pragma once
// The work behind each export of the library Hollimer (backup/HollimerExports.h), callable
// in-process. Each answers a THollimerAccessType code; see the export header for which
// functions catch their errors and which let them reach the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backup/BackupWorkU.h"
#include "backup/TSMaint_DefsU.h"

// Makes the progress window of one backup (Restore false) or restore (Restore true). The
// default makes the Qt windows when a QApplication exists, else windows that only run the
// work.
// How long a live restore waits for another program to let go of the saved-quote tables
// before it refuses (hlTablesOpen).
inline constexpr int kRestoreInUseWaitMs = 3000;

using TWorkWindowFactory = std::function<std::unique_ptr<IWorkWindow>(bool Restore)>;
void SetWorkWindowFactory(TWorkWindowFactory Factory);  // empty: the default

int32_t HlRollBackup(const std::string& sSourcePath, const std::string& sRollPath);
int32_t HlBackup(const std::string& sSourcePath, const std::string& sRollPath, const std::string& sTargetPath);
int32_t HlBackupPocket(const std::string& sSourcePath, const std::string& sRollPath, const std::string& sTargetPath,
                       const std::string& sTitle);
// A name beginning with "pbk" (any letter case) is a pocket archive: it is extracted into
// root + "PocketQuotes" after that folder's files are deleted. Any other archive is restored
// over root + "Quotes" after a safety backup of the quote folder into sTargetPath; when the
// safety backup answers anything but 0, nothing is restored and its code is answered. While
// another program holds the tables open the restore answers hlTablesOpen and changes nothing.
// A safety backup that today's name would put over an archive (the one being restored, or an
// earlier restore's safety backup) takes a name of its own (kSafetyPrefix) without asking, and
// the replaced folder never goes over an earlier "Quotes_old" (RestoreWorkU.h); a restore that
// worked says where the replaced data are kept.
int32_t HlRestore(const std::string& sSourceFileName, const std::string& sRollPath, const std::string& sSourcePath,
                  const std::string& sTargetPath, const std::string& sUserName);
int32_t HlRestoreToExternalFolder(const std::string& sSourceFileName, const std::string& sDataPath,
                                  const std::string& sTargetPath);
// Saves the data root's agency codes under roll + "AgencyCodes_Backups/OfficeData_<mmddyyyy>_<n>"
// and puts back those the archive carries under "External_Backup/", the definitions and the
// folder together through the restore journal (SwapInAgencyCodes): 17, 18 when the archive
// has none, 7 when another restore holds the data folder. Errors reach the caller.
int32_t HlRestoreAgencyCodes(const std::string& sSourceFileName, const std::string& sRollPath,
                             const std::string& sDataPath);
// Copies "AC_Definitions.xml" and the folder "OfficeData" of the data root into
// sTargetPath + "External_Backup/"; always 0. Errors reach the caller.
int32_t HlIncludeExternalFiles(const std::string& sDataPath, const std::string& sTargetPath);
int32_t HlAutoCleanup(const std::string& sRootPath);
// The restructure in place (Plus false) or through the work copy and the folder swap (Plus
// true), with the folders of the rate-book application object (backup/Restructure.h).
int32_t HlRestructure(const std::string& sDataPath, int32_t Force, bool Plus);
