// The exports of the library Hollimer: each hands its arguments to the work in HollimerU.
#include "backup/HollimerExports.h"

#include <QApplication>

#include "backup/HollimerU.h"
#include "platform/QtMessageService.h"

namespace {

// Boxes go through the host's Qt application when it has one.
void UseHostUi() {
    // Registration happens once per process: after the first call sets the flag, every later
    // export skips it.
    static bool registered = false;
    if (!registered) {
        RegisterQtMessageService();
        registered = true;
    }
}

}  // namespace

extern "C" {

// Each export registers the message service before handing over, so a box raised by the work or by
// the error guard in HollimerU already goes through it. The worker's result code is returned
// unchanged.
TESS_EXPORT int32_t TESS_STDCALL AutoCleanup(const std::string& sRootPath) {
    UseHostUi();
    return HlAutoCleanup(sRootPath);
}

// Nothing here catches exceptions, and HlRestoreAgencyCodes throws EFolderCopyError on copy
// failures, so such an error reaches the host.
TESS_EXPORT int32_t TESS_STDCALL RestoreAgencyCodes(const std::string& sSourceFileName, const std::string& sRollPath,
                                                    const std::string& sDataPath) {
    UseHostUi();
    return HlRestoreAgencyCodes(sSourceFileName, sRollPath, sDataPath);
}

// This also passes through without a guard. HlIncludeExternalFiles answers hlBackupOK when either
// path is not usable.
TESS_EXPORT int32_t TESS_STDCALL IncludeExternalFiles(const std::string& sDataPath, const std::string& sTargetPath) {
    UseHostUi();
    return HlIncludeExternalFiles(sDataPath, sTargetPath);
}

TESS_EXPORT int32_t TESS_STDCALL RestructurePlus(const std::string& sDataPath, int32_t Force) {
    UseHostUi();
    // Only the low byte of Force decides. For example, 256 casts to 0 and means no force, while
    // 257 casts to 1 and forces. true makes HlRestructure run RestructurePlus.
    return HlRestructure(sDataPath, static_cast<uint8_t>(Force) != 0, true);
}

TESS_EXPORT int32_t TESS_STDCALL Restructure(const std::string& sDataPath, int32_t Force) {
    UseHostUi();
    // false makes HlRestructure run Restructure instead.
    return HlRestructure(sDataPath, static_cast<uint8_t>(Force) != 0, false);
}

TESS_EXPORT int32_t TESS_STDCALL RestoreToExternalFolder(const std::string& sSourceFileName,
                                                         const std::string& sDataPath, const std::string& sTargetPath) {
    UseHostUi();
    return HlRestoreToExternalFolder(sSourceFileName, sDataPath, sTargetPath);
}

TESS_EXPORT int32_t TESS_STDCALL Restore(const std::string& sSourceFileName, const std::string& sRollPath,
                                         const std::string& sSourcePath, const std::string& sTargetPath,
                                         const std::string& sUserName) {
    UseHostUi();
    // An archive whose file name starts with pbk, in any case, takes the pocket path in HlRestore,
    // which runs outside its error guard.
    return HlRestore(sSourceFileName, sRollPath, sSourcePath, sTargetPath, sUserName);
}

TESS_EXPORT int32_t TESS_STDCALL BackupPocket(const std::string& sSourcePath, const std::string& sRollPath,
                                              const std::string& sTargetPath, const std::string& sTitle) {
    UseHostUi();
    return HlBackupPocket(sSourcePath, sRollPath, sTargetPath, sTitle);
}

TESS_EXPORT int32_t TESS_STDCALL Backup(const std::string& sSourcePath, const std::string& sRollPath,
                                        const std::string& sTargetPath) {
    UseHostUi();
    return HlBackup(sSourcePath, sRollPath, sTargetPath);
}

// The three backup exports differ in what they pass: this one gives only source and roll, Backup
// adds the target, and BackupPocket also adds the title.
TESS_EXPORT int32_t TESS_STDCALL RollBackup(const std::string& sSourcePath, const std::string& sRollPath) {
    UseHostUi();
    return HlRollBackup(sSourcePath, sRollPath);
}

}  // extern "C"
