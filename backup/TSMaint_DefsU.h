#pragma once
// Result codes of the backup library's exports, one byte inside the library and returned to
// the caller as a 32-bit integer.
#include <cstdint>
#include <string>

enum THollimerAccessType : uint8_t {
    hlBackupOK = 0,
    hlRestoreOK = 1,
    hlBackupExists = 2,
    hlNoSource = 3,
    hlNoRoll = 4,
    hlNoTarget = 5,
    hlDisabled = 6,
    hlAlreadyProcessing = 7,
    hlInvalidPassword = 8,
    hlNoSecurityData = 9,
    hlNoRestoreToQuoteFoder = 10,
    hlAutoCleanupOK = 11,
    hlAutoCleanupDisabled = 12,
    hlRestructureOK = 13,
    hlTablesOpen = 14,
    hlTSRunning = 15,
    hlRestructureLocked = 16,
    hlRestoreAgencyCodesOK = 17,
    hlNoRestoreAgencyCodes = 18,
    // The work failed: the archiver could not write or read the archive, an entry name was
    // unsafe, a folder could not be swapped, or an unexpected error was caught.
    hlOperationFailed = 19,
    // The archive cannot be read or fails its checks before anything is changed: damaged,
    // names in its directory that differ from its entries, two entries of one name (letter
    // case ignored), an entry that is not enciphered, an unsafe name, or more data than the
    // target's free space or a plausible compression allows.
    hlArchiveUnreadable = 20,
    // The archive-password key file exists but cannot be read by this account (logged).
    hlSecurityKeyUnreadable = 21,
};

// Prefix + today's date as "mmddyyyy" + ".zip": "qbk_12132026.zip".
std::string GetDatedBackupName(const std::string& Prefix);
