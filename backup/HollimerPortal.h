#pragma once
// The maintenance program's binding of the backup library: libHollimer.so is loaded from
// the program's folder when the file is there, and only its export RollBackup is bound.
// One library handle per process, shared by the THollimerAccess objects through a count.
#include <string>

#include "backup/HollimerExports.h"

// Loads the library and binds RollBackup. False, silently, when the file is missing or a
// library is already loaded; false after the box "hollimerPortal: <message>" when the load
// ("Unable to load <file>") or the bind ("Routine not valid. - RollBackup") fails.
bool LoadHollimer();
// Frees the library when loaded; a failure shows "HollimerPortal: <message>".
void UnloadHollimer();
// The bound entry point, nullptr when not loaded.
TRollBackupProc HollimerRollBackupProc();
// The number of THollimerAccess objects that hold the library.
int HollimerUserCount();

class THollimerAccess {
public:
    THollimerAccess();   // loads the library when it is not loaded yet
    ~THollimerAccess();  // the last holder frees it
    THollimerAccess(const THollimerAccess&) = delete;
    THollimerAccess& operator=(const THollimerAccess&) = delete;

    // 0 when the library is not loaded; otherwise the result of the export RollBackup with
    // the saved-quote folder first and the data folder second.
    int RollBackup(const std::string& sQuotePath, const std::string& sDataPath);

private:
    bool FCounted = false;
};
