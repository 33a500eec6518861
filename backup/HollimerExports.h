#pragma once
// The exports of the library Hollimer (libHollimer.so), declared once for the library and
// every host that binds it. The list gives each export's result, name and arguments; the
// declarations, entry-point types, name list and binding table are made from it.
//
// Conventions of every export:
// - Strings are UTF-8 (const std::string&). A folder may be given with or without its
//   trailing separator; '\' separators and drive letters are read as the suite reads paths.
// - The result is a THollimerAccessType code (backup/TSMaint_DefsU.h) as a 32-bit integer:
//   0 hlBackupOK ... 18 hlNoRestoreAgencyCodes; 19 hlOperationFailed: the work itself
//   failed (the archiver could not write or read the archive, a link stood where an entry
//   goes, the restored folder could not be swapped in) or an error was caught; 20
//   hlArchiveUnreadable: the archive cannot be read or fails the checks of the whole archive
//   made before anything changes (names, duplicates, an entry in the clear, size), is
//   compressed or enciphered by a method this library cannot read, or holds damaged data; 21
//   hlSecurityKeyUnreadable: the archive-password key file cannot be read (logged). A
//   failure is never answered with a success code.
// - Folder and archive arguments must be whole paths: an empty or relative one is refused
//   with the code of the missing thing (3, 4 or 5), never taken from the working folder.
// - Every export that names a data root first finishes a restore that a killed run left
//   half-swapped (its journal "Restore.jnl") and removes what killed runs left behind.
//   Restores of one data root exclude each other (hlAlreadyProcessing) through the lock
//   file "Hollimer.lock" (backup/TSMaint_LockU.h).
// - The windowed exports (RollBackup, Backup, BackupPocket, Restore, RestoreToExternalFolder)
//   show their progress window when the host has a QApplication, and work without one
//   otherwise. They, AutoCleanup and the restructures catch every error, show it as
//   "Hollimer.DLL Error: <message>" and answer hlOperationFailed.
// - IncludeExternalFiles, RestoreAgencyCodes and the pocket path of Restore (an archive
//   whose name begins with "pbk") let an unexpected failure reach the host as an exception; catch it as
//   std::exception (its own type is not visible outside the library).
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "backup/TSMaint_DefsU.h"
#include "platform/DynLib.h"
#include "platform/Export.h"

// X(result, name, (arguments))
#define HOLLIMER_EXPORT_LIST(X)                                                                                        \
    X(int32_t, AutoCleanup, (const std::string& sRootPath))                                                            \
    X(int32_t, RestoreAgencyCodes,                                                                                     \
      (const std::string& sSourceFileName, const std::string& sRollPath, const std::string& sDataPath))                \
    X(int32_t, IncludeExternalFiles, (const std::string& sDataPath, const std::string& sTargetPath))                   \
    /* Force: only the low byte counts.                                                                   */           \
    X(int32_t, RestructurePlus, (const std::string& sDataPath, int32_t Force))                                         \
    X(int32_t, Restructure, (const std::string& sDataPath, int32_t Force))                                             \
    X(int32_t, RestoreToExternalFolder,                                                                                \
      (const std::string& sSourceFileName, const std::string& sDataPath, const std::string& sTargetPath))              \
    X(int32_t, Restore,                                                                                                \
      (const std::string& sSourceFileName, const std::string& sRollPath, const std::string& sSourcePath,               \
       const std::string& sTargetPath, const std::string& sUserName))                                                  \
    X(int32_t, BackupPocket,                                                                                           \
      (const std::string& sSourcePath, const std::string& sRollPath, const std::string& sTargetPath,                   \
       const std::string& sTitle))                                                                                     \
    X(int32_t, Backup, (const std::string& sSourcePath, const std::string& sRollPath, const std::string& sTargetPath)) \
    X(int32_t, RollBackup, (const std::string& sSourcePath, const std::string& sRollPath))

extern "C" {
#define HOLLIMER_DECLARE_EXPORT(Result, Name, Args) TESS_EXPORT Result TESS_STDCALL Name Args;
HOLLIMER_EXPORT_LIST(HOLLIMER_DECLARE_EXPORT)
#undef HOLLIMER_DECLARE_EXPORT
}  // extern "C"

// The entry-point types, one per export: TRollBackupProc, TBackupProc, ...
#define HOLLIMER_DECLARE_PROC(Result, Name, Args) using T##Name##Proc = Result(TESS_STDCALL*) Args;
HOLLIMER_EXPORT_LIST(HOLLIMER_DECLARE_PROC)
#undef HOLLIMER_DECLARE_PROC

inline constexpr const char* kHollimerLibraryFile = "libHollimer.so";
#define HOLLIMER_EXPORT_NAME(Result, Name, Args) #Name,
inline constexpr const char* kHollimerExports[] = {HOLLIMER_EXPORT_LIST(HOLLIMER_EXPORT_NAME)};
#undef HOLLIMER_EXPORT_NAME
static_assert(std::size(kHollimerExports) == 10, "Hollimer has 10 exports");

struct THollimerProcs {
#define HOLLIMER_PROC_FIELD(Result, Name, Args) T##Name##Proc Name = nullptr;
    HOLLIMER_EXPORT_LIST(HOLLIMER_PROC_FIELD)
#undef HOLLIMER_PROC_FIELD
};

inline std::vector<TDynLibBinding> HollimerBindings(THollimerProcs& Procs) {
    return {
#define HOLLIMER_BINDING(Result, Name, Args) TDynLibBinding{#Name, ProcTarget(Procs.Name)},
        HOLLIMER_EXPORT_LIST(HOLLIMER_BINDING)
#undef HOLLIMER_BINDING
    };
}
