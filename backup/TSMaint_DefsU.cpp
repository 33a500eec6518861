/*
 * Builds a backup's dated archive name from a prefix.
 */
#include "backup/TSMaint_DefsU.h"

#include "foundation/GenRoutines.h"

std::string GetDatedBackupName(const std::string& Prefix) {
    return Prefix + FormatDateTime("mmddyyyy", Today()) + ".zip";
}
