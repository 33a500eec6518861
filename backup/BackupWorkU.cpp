#include "backup/BackupWorkU.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <chrono>

#include "backup/MessDlgs.h"
#include "backup/TSMaint_FilesU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/kvyPasswords.h"
#include "backup/kvyZipArchive.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/HeldFile.h"
#include "platform/FolderSwap.h"
#include "platform/LockFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "platform/WaitUntil.h"
#include "quotedb/ChangeGate.h"

std::string BackupFolderArg(const std::string& Path) {
    if (Path.empty()) return Path;
    return IncludeTrailingPathDelimiter(LocatePath(Path));
}

THollimerAccessType LoadArchivePasswords(TPasswordsHolder& Holder, const std::string& Root, TTSMaint_Prefs* Prefs) {
    if (Holder.Load(Root, kQuotesBackupGroup)) return hlBackupOK;
    std::string why;
    if (TSecureDataKeyHolder::KeyFileState(Root, &why) == TKeyFileState::kfUnreadable) {
        if (Prefs)
            Prefs->Log("Security", "The key file " + TSecureDataKeyHolder::KeyFileName(Root) + " cannot be read (" +
                                       why + "); no archive password could be loaded");
        return hlSecurityKeyUnreadable;
    }
    return hlNoSecurityData;
}

bool IsUsablePathArg(const std::string& Path) {
    if (Path.empty()) return false;
    const std::string normal = NormalizePath(Path);
    return !normal.empty() && normal[0] == '/';
}

namespace {

// 1: another run holds the file; 0: nobody does; -1: the lock could not be tested.
int WorkFileHeld(const std::string& FileName) {
    // Opened without blocking: a pipe planted under the name would stall the open for ever.
    // Something else than a regular file (a link, a pipe) is no run's work file.
    const TOwnedFd fd(SafeOpenFile(FileName, kOpenRead, nullptr));
    if (!fd.Valid()) return errno == ENOENT || OpenWasRefused(errno) ? 0 : -1;
    int err = 0;
    if (TryFlock(fd.Get(), false, &err)) return 0;
    return err == EWOULDBLOCK ? 1 : -1;
}

// Leftovers of killed runs beside the work file: FileName + "." + anything.
void RemoveWorkLeftovers(const std::string& FileName) {
    const std::string folder = ExtractFilePath(FileName);
    const std::string stem = ExtractFileName(FileName) + ".";
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(folder, &entries, nullptr)) return;
    for (const TAgencyEntry& e : entries) {
        if (e.Name.compare(0, stem.size(), stem) != 0) continue;
        if (!S_ISDIR(e.Stat.st_mode))
            SafeRemoveFile(folder + e.Name, nullptr);
        else if (e.Name.compare(stem.size(), std::strlen(kSnapshotStem), kSnapshotStem) == 0)
            SafeRemoveTree(folder + e.Name, nullptr);
    }
}

}  // namespace

void CleanStaleWork(const std::string& FileName) {
    if (FileExists(FileName) && !IsWorkFileCurrent(FileName)) RemoveStaleWorkFile(FileName);
    if (!FileExists(FileName)) RemoveWorkLeftovers(FileName);
}

bool IsWorkFileCurrent(const std::string& FileName) {
    if (!FileExists(FileName)) return false;
    const int held = WorkFileHeld(FileName);
    if (held >= 0) return held == 1;
    return std::floor(GetFileDate(FileName)) >= Today();
}

bool RemoveStaleWorkFile(const std::string& FileName) {
    const TOwnedFd fd(SafeOpenFile(FileName, kOpenRead, nullptr));
    if (!fd.Valid()) {
        // A link or a pipe is never a run's work file.
        if (OpenWasRefused(errno)) return SafeRemoveFile(FileName, nullptr);
        return errno == ENOENT;
    }
    // The unlink below happens while fd still holds the lock; fd closes after it.
    bool removed = false;
    if (TryFlock(fd.Get(), true)) {
        // Still the file we locked (not one a new run has just put in its place)?
        struct stat held {
        }, named{};
        if (::fstat(fd.Get(), &held) == 0 && ::lstat(FileName.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            removed = SafeRemoveFile(FileName, nullptr);
        else
            removed = !FileExists(FileName);
    }
    return removed;
}

TWorkFileHold::~TWorkFileHold() { Release(); }

bool TWorkFileHold::Acquire(const std::string& FileName) {
    Release();
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string error;
        TOwnedFd fd(SafeOpenFile(FileName, kOpenWrite | kOpenCreate | kOpenExclusive, &error));
        if (!fd.Valid()) {
            if (errno != EEXIST) throw EBackupError("The work file " + FileName + " could not be created: " + error);
            if (IsWorkFileCurrent(FileName)) return false;
            RemoveStaleWorkFile(FileName);
            continue;
        }
        ::flock(fd.Get(), LOCK_EX);
        // Another run may have taken the new file for a stale one in the moment before it was
        // locked; then it is gone from under its name and the create starts again.
        struct stat held {
        }, named{};
        if (::fstat(fd.Get(), &held) == 0 && ::lstat(FileName.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            FFileName = FileName;
            FFd = std::move(fd);
            RemoveWorkLeftovers(FileName);
            return true;
        }
    }
    return false;
}

void TWorkFileHold::Release() {
    if (!FFd.Valid()) return;
    // The name goes first: while the lock is still held nobody takes the file for stale.
    SafeRemoveFile(FFileName, nullptr);
    FFd.Reset();
}

TDateTime GetBackupFileDate(const std::string& FileName) {
    const std::string name = ExtractFileName(FileName);
    if (name.size() <= 8) return 0;
    const std::string date = name.substr(4, name.size() - 8);
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    TDateTime result = 0;
    if (!TryEncodeDate(std::stoi(date.substr(4, 4)), std::stoi(date.substr(0, 2)), std::stoi(date.substr(2, 2)),
                       result))
        return 0;
    return result;
}

std::string DeleteOldestBackup(const std::string& Folder, const std::string& Prefix, int Capacity,
                               const std::string& KeepName) {
    std::vector<std::string> names;
    std::vector<TAgencyEntry> entries;
    SafeListFolder(Folder, &entries, nullptr);
    for (const TAgencyEntry& e : entries) {
        if (!e.IsFile()) continue;
        const std::string& name = e.Name;
        if (!MatchWildcard(name, Prefix + "*.zip")) continue;
        if (!KeepName.empty() && name == KeepName) continue;
        names.push_back(name);
    }
    if (static_cast<int>(names.size()) < Capacity) return "";
    std::sort(names.begin(), names.end());
    std::string oldest;
    TDateTime oldestDate = 0;
    for (const std::string& name : names) {
        const TDateTime date = GetBackupFileDate(name);
        if (date > 0 && (oldestDate == 0 || date < oldestDate)) {
            oldest = name;
            oldestDate = date;
        }
    }
    if (oldest.empty()) return "";
    if (!SafeRemoveFile(IncludeTrailingPathDelimiter(Folder) + oldest, nullptr)) return "";
    return oldest;
}

namespace {

// ------------------------------------------------------------ a consistent picture
//
// The archive is made from a snapshot of the quote folder: a copy taken while the data
// folder's change gate is held exclusively, so no save is half made in it, and checked table
// by table before it counts. Saves wait only for the copy, not for the compression.

// Copies the regular files and folders of Source into Target (a new, private folder); links
// are never followed nor copied, and their names go to *Links.
void CopySnapshot(const std::string& Source, const std::string& Target, const std::string& Prefix,
                  std::vector<std::string>* Links) {
    std::vector<std::string> names;
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(Source, &entries, nullptr))
        throw EBackupError("The folder " + Source + " could not be read: " + std::strerror(errno));
    for (const TAgencyEntry& e : entries) names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string from = Source + "/" + name, to = Target + "/" + name;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISLNK(st.st_mode)) {
            if (Links) Links->push_back(Prefix + name);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            std::string error;
            if (!SafeMakeNewFolder(to, 0700, &error)) throw EBackupError(error);
            CopySnapshot(from, to, Prefix + name + "/", Links);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        TOwnedFd in = OpenPlainForReading(from);
        if (!in.Valid()) throw EBackupError("The file " + from + " could not be read: " + std::strerror(errno));
        TOwnedFd out(SafeOpenFile(to, kOpenWrite | kOpenCreate | kOpenExclusive, nullptr, 0600));
        int error = out.Valid() ? 0 : errno;
        char buffer[1 << 16];
        while (error == 0) {
            const ssize_t n = ReadHeld(in.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            if (!WriteAll(out.Get(), buffer, static_cast<size_t>(n))) error = errno;
        }
        in.Reset();
        if (out.Valid()) {
            // The archive keeps each file's time of last change.
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.Get(), times);
            if (!out.Close() && error == 0) error = errno;
        }
        if (error != 0)
            throw EBackupError("The file " + from + " could not be copied for the backup: " + std::strerror(error));
    }
}

// The first table ("*.dbf") under Folder whose header counts more rows than the file holds,
// with what is wrong; "" when every table is whole.
std::string FirstTornTable(const std::string& Folder, const std::string& Prefix = "") {
    std::vector<std::string> names;
    std::vector<TAgencyEntry> entries;
    SafeListFolder(Folder, &entries, nullptr);
    for (const TAgencyEntry& e : entries) names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = Folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const std::string inner = FirstTornTable(path, Prefix + name + "/");
            if (!inner.empty()) return inner;
            continue;
        }
        if (!S_ISREG(st.st_mode) || !SameText(ExtractFileExt(name), ".dbf")) continue;
        const TOwnedFd fd = OpenPlainForReading(path);
        if (!fd.Valid()) continue;
        unsigned char head[12] = {};
        const bool read = ReadHeldAt(fd.Get(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
        if (!read) continue;  // not a table header: nothing to judge
        const uint64_t count = head[4] | (head[5] << 8) | (head[6] << 16) | (uint64_t(head[7]) << 24);
        const uint64_t header = head[8] | (head[9] << 8), length = head[10] | (head[11] << 8);
        // Only a file that reads as a dBASE table header is judged.
        static const unsigned char kVersions[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x43,
                                                  0x63, 0x83, 0x8B, 0x8E, 0xCB, 0xF5, 0xFB};
        const bool looksLikeTable =
            std::find(std::begin(kVersions), std::end(kVersions), head[0]) != std::end(kVersions) && head[2] >= 1 &&
            head[2] <= 12 && head[3] >= 1 && head[3] <= 31 && header >= 33;
        if (length == 0 || !looksLikeTable) continue;
        const uint64_t needed = header + count * length;
        if (static_cast<uint64_t>(st.st_size) < needed)
            return Prefix + name + ": header says " + std::to_string(count) + " rows, file holds " +
                   std::to_string(st.st_size > static_cast<off_t>(header)
                                      ? (static_cast<uint64_t>(st.st_size) - header) / length
                                      : 0);
    }
    return "";
}

// The regular files under Folder (which the backup made, so it holds no link), by their path
// below it ("Data/QUOTE.DBF").
void ListSnapshotFiles(const std::string& Folder, const std::string& Prefix, std::vector<std::string>* Files) {
    std::vector<TAgencyEntry> entries;
    if (!SafeListFolder(Folder, &entries, nullptr))
        throw EBackupError("The folder " + Folder + " could not be read: " + std::strerror(errno));
    for (const TAgencyEntry& e : entries) {
        if (e.IsFolder()) ListSnapshotFiles(Folder + "/" + e.Name, Prefix + e.Name + "/", Files);
        if (e.IsFile()) Files->push_back(Prefix + e.Name);
    }
}

// Reads every file entry of the archive back with the password (the reader checks each
// entry's checksum) and compares the names with those the archive was made from.
void VerifyArchive(const std::string& Archive, const std::string& Password, const std::string& Snapshot) {
    std::vector<std::string> expected;
    ListSnapshotFiles(Snapshot, "", &expected);
    std::sort(expected.begin(), expected.end());
    TZipReader reader(Archive);
    std::vector<std::string> files;
    for (const std::string& name : reader.EntryNames())
        if (!name.empty() && name.back() != '/') files.push_back(name);
    std::sort(files.begin(), files.end());
    if (files != expected)
        throw EBackupError("The backup archive " + Archive + " does not hold the files it was made from");
    for (const std::string& name : files)
        if (!(Password.empty() ? true : reader.EntryOpensWith(name, Password)))
            throw EBackupError("The entry " + name + " of the backup archive " + Archive + " does not read back whole");
}

// Checks that the roll and source folders are there and reads the roll folder's settings;
// answers hlBackupOK, or why the backup cannot start (settings that cannot be read
// count as disabled).
THollimerAccessType OpenRollSettings(const std::string& Roll, const std::string& Source,
                                     std::unique_ptr<TTSMaint_Prefs>& Prefs) {
    if (!IsUsablePathArg(Roll) || !DirectoryExists(Roll)) return hlNoRoll;
    if (!IsUsablePathArg(Source) || !DirectoryExists(Source)) return hlNoSource;
    try {
        Prefs = std::make_unique<TTSMaint_Prefs>(Roll);
    } catch (const std::exception&) {
        return hlDisabled;
    }
    return hlBackupOK;
}

}  // namespace

std::string SafetyArchiveName(const std::string& Folder) {
    const TDateTime now = Now();
    const std::string stem =
        std::string(kSafetyPrefix) + FormatDateTime("mmddyyyy", now) + "_" + FormatDateTime("hhnnss", now);
    std::string name = stem + ".zip";
    for (int n = 2; FileExists(IncludeTrailingPathDelimiter(Folder) + name); ++n)
        name = stem + "_" + std::to_string(n) + ".zip";
    return name;
}

TRollBackupWork::TRollBackupWork(IWorkWindow& Window) : FWindow(Window), FHold(std::make_unique<TWorkFileHold>()) {}
TRollBackupWork::~TRollBackupWork() = default;

void TRollBackupWork::Trace(const std::string& Details) {
    if (FTSMaint_Prefs && FTSMaint_Prefs->TraceBackup()) FTSMaint_Prefs->Log("RollBackup", Details);
}

THollimerAccessType TRollBackupWork::StartRollBackUp(const std::string& sSourcePath, const std::string& sRollPath) {
    IsPocket = false;
    const std::string roll = BackupFolderArg(sRollPath);
    const std::string source = BackupFolderArg(sSourcePath);
    if (const THollimerAccessType r = OpenRollSettings(roll, source, FTSMaint_Prefs); r != hlBackupOK) return r;
    if (!FTSMaint_Prefs->Enabled()) return hlDisabled;
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, roll, FTSMaint_Prefs.get()); r != hlBackupOK)
        return r;
    const std::string target = BackupFolderArg(FTSMaint_Prefs->RollBackupPath());
    CleanStaleWork(target + kRollWorkFile);
    if (FileExists(target + GetDatedBackupName(kRollPrefix))) return hlBackupExists;
    const std::string work = target + kRollWorkFile;
    if (FileExists(work)) {
        Trace("test.zip exists");
        if (IsWorkFileCurrent(work)) {
            Trace("Already Processing, exit");
            return hlAlreadyProcessing;
        }
        RemoveStaleWorkFile(work);
        Trace("test.zip deleted");
    }
    FSourcePath = source;
    FTargetPath = target;
    FDataRoot = roll;
    FPassword = passwords.ActivePassword();
    return RunWindow("Automatic Backup", work);
}

THollimerAccessType TRollBackupWork::StartBackUp(const std::string& sRestoreFileName, const std::string& sSourcePath,
                                                 const std::string& sRollPath, const std::string& sTargetPath) {
    IsPocket = false;
    FSourcePath = BackupFolderArg(sSourcePath);
    FTargetPath = BackupFolderArg(sTargetPath);
    const std::string roll = BackupFolderArg(sRollPath);
    FDataRoot = roll;
    if (!IsUsablePathArg(roll) || !DirectoryExists(roll)) return hlNoRoll;
    if (!IsUsablePathArg(FTargetPath) || !DirectoryExists(FTargetPath)) return hlNoTarget;
    if (!IsUsablePathArg(FSourcePath) || !DirectoryExists(FSourcePath)) return hlNoSource;
    FTSMaint_Prefs = std::make_unique<TTSMaint_Prefs>(roll);
    const std::string rollFolder = BackupFolderArg(FTSMaint_Prefs->RollBackupPath());
    const std::string rollWork = rollFolder + kRollWorkFile;
    while (FileExists(rollWork)) {
        if (IsWorkFileCurrent(rollWork)) {
            // Without anyone to answer, the question is a refusal, not a loop.
            if (!CanAskUser()) return hlAlreadyProcessing;
            if (AskYesNo("Backup is performing currently from another system\rWould you like to try again later?"))
                return hlAlreadyProcessing;
        } else if (!RemoveStaleWorkFile(rollWork) && FileExists(rollWork) && !IsWorkFileCurrent(rollWork)) {
            throw EBackupError("The stale work file " + rollWork + " could not be removed");
        }
    }
    const std::string todays = GetDatedBackupName(kRollPrefix);
    CleanStaleWork(FTargetPath + kRollWorkFile);
    FArchiveName.clear();
    if (!sRestoreFileName.empty()) {
        const std::string restoring = LocatePath(sRestoreFileName);
        // A safety backup never replaces an archive: under today's name it would replace the
        // archive about to be restored, or the safety backup of an earlier restore today (the
        // only copy of what that restore replaced). It then gets a name of its own.
        if (restoring == rollFolder + todays || SameFile(restoring, rollFolder + todays) ||
            FileExists(FTargetPath + todays))
            FArchiveName = SafetyArchiveName(FTargetPath);
    }
    if (FArchiveName.empty() && FileExists(FTargetPath + todays)) {
        // A Yes keeps the old archive until the new one is complete and renamed over it.
        if (!AskYesNo("Today Backup already exists in " + sTargetPath + "." + "\r" +
                      "Would you like to overwrite existing file?"))
            return hlBackupExists;
    }
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, roll, FTSMaint_Prefs.get()); r != hlBackupOK)
        return r;
    FPassword = passwords.ActivePassword();
    const THollimerAccessType result = RunWindow("Backup", FTargetPath + kRollWorkFile);
    if (result != hlBackupOK) return result;
    if (FileExists(rollFolder + todays) && !FileExists(FTargetPath + todays)) {
        std::string error;
        if (!SafeCopyFile(rollFolder + todays, FTargetPath + todays, TCopyMode::NoOverwrite, &error))
            throw EBackupError("Today's backup could not be copied to " + FTargetPath + ": " + error);
        KeepSetting("the name of the user's backup", [&] { FTSMaint_Prefs->SetUserBackupFile(FTargetPath + todays); });
    }
    KeepSetting("the maintenance log", [&] { FTSMaint_Prefs->Log("Backup", "Backup Path: " + sTargetPath); });
    return hlBackupOK;
}

THollimerAccessType TRollBackupWork::StartBackupPocket(const std::string& sSourcePath, const std::string& sRollPath,
                                                       const std::string& sTargetPath, const std::string& sTitle) {
    IsPocket = true;
    const std::string roll = BackupFolderArg(sRollPath);
    const std::string source = BackupFolderArg(sSourcePath);
    if (const THollimerAccessType r = OpenRollSettings(roll, source, FTSMaint_Prefs); r != hlBackupOK) return r;
    TPasswordsHolder passwords;
    if (const THollimerAccessType r = LoadArchivePasswords(passwords, roll, FTSMaint_Prefs.get()); r != hlBackupOK)
        return r;
    const std::string target = BackupFolderArg(sTargetPath);
    if (!IsUsablePathArg(target)) return hlNoTarget;
    ForceDirectories(target);
    CleanStaleWork(target + kPocketWorkFile);
    FSourcePath = source;
    FTargetPath = BackupFolderArg(target);
    FDataRoot = roll;
    FPassword = passwords.ActivePassword();
    // The morning's pocket archive is replaced only by a complete new one (renamed over it).
    return RunWindow(sTitle, FTargetPath + kPocketWorkFile);
}

THollimerAccessType TRollBackupWork::RunWindow(const std::string& Caption, const std::string& WorkFile) {
    // The archive goes only into a real folder: inside the agency folder no link on the way to
    // it is followed (a colleague could point one at a folder of this account's own).
    std::string error;
    if (TOwnedFd folder(SafeOpenFolder(FTargetPath, &error, true)); !folder.Valid()) {
        MessageService().ShowMessage(TMsgDlgType::mtError, error);
        return hlOperationFailed;
    }
    if (!FHold->Acquire(WorkFile)) {
        if (!IsPocket) Trace("Already Processing, exit");
        return hlAlreadyProcessing;
    }
    FWorkResult = hlOperationFailed;
    // Two steps a file, so the bar moves as the archive is written.
    FWindow.SetRange(static_cast<int>(std::min<int64_t>(2 * CountFiles(FSourcePath), INT_MAX)));
    FWindow.SetCaption(Caption);
    try {
        FWindow.RunModal([this] { RunBackupArchive(); });
    } catch (...) {
        FHold->Release();
        throw;
    }
    FHold->Release();
    return FWorkResult;
}

std::string TRollBackupWork::TakeSnapshot(std::vector<std::string>* Links) {
    const std::string workFile = FTargetPath + (IsPocket ? kPocketWorkFile : kRollWorkFile);
    std::string lastTear, taken;
    int attempts = 0;
    // A copy found torn is taken again after a moment, a few times at most.
    WaitUntil(TWaitClock::now() + std::chrono::hours(24), std::chrono::milliseconds(200), [&] {
        ++attempts;
        const std::string folder =
            FTargetPath + FreeSwapName(FTargetPath, ExtractFileName(workFile) + "." + kSnapshotStem);
        std::string error;
        if (!SafeMakeNewFolder(folder, 0700, &error)) throw EBackupError(error);
        std::vector<std::string> links;
        try {
            // No change of the quote tables is half made while the copy is taken.
            TChangeGate gate;
            switch (gate.Acquire(FDataRoot, true, ChangeGateWaitMs())) {
                case TGateResult::Held:
                    break;
                case TGateResult::Busy:
                    throw EBackupError("The quote tables in " + FSourcePath +
                                       " were being changed for too long; the backup was not made");
                case TGateResult::Unavailable:
                    FTSMaint_Prefs->Log("Backup", "Change gate not available: " + gate.Problem());
                    break;
            }
            CopySnapshot(ExcludeTrailingPathDelimiter(FSourcePath), folder, "", &links);
        } catch (...) {
            DeleteFolderTree(folder);
            throw;
        }
        // A program that writes the tables without the gate may still have torn one: then
        // the copy is taken again. The same mismatch twice running is damage the tables hold
        // at rest (what the maintenance repairs): that copy is what the disk holds, and an
        // agency about to be repaired needs its backup most.
        const std::string tear = FirstTornTable(folder);
        if (tear.empty() || tear == lastTear) {
            if (!tear.empty())
                FTSMaint_Prefs->Log("Backup", "Tables backed up as they are on disk, with damage: " + tear);
            if (Links) *Links = links;
            taken = folder;
            return TTry::Done;
        }
        lastTear = tear;
        FTSMaint_Prefs->Log("Backup", "Copy taken again, a table was being written: " + lastTear);
        DeleteFolderTree(folder);
        return attempts < kSnapshotAttempts ? TTry::Again : TTry::GiveUp;
    });
    if (!taken.empty()) return taken;
    throw EBackupError("The quote tables in " + FSourcePath + " could not be copied whole (" + lastTear +
                       "); the backup was not made");
}

void TRollBackupWork::KeepSetting(const std::string& What, const std::function<void()>& Write) {
    try {
        Write();
    } catch (const std::exception& e) {
        // The archive stands; only the note of it is missing.
        const std::string text = "The backup was made, but " + What +
                                 " could not be stored in the maintenance settings of " + FTSMaint_Prefs->RootPath() +
                                 ": " + e.what();
        try {
            FTSMaint_Prefs->Log("Backup", text);
        } catch (const std::exception&) {}
        MessageService().ShowMessage(TMsgDlgType::mtWarning, text);
    }
}

void TRollBackupWork::RunBackupArchive() {
    FWorkResult = hlOperationFailed;
    if (!IsPocket) Trace("Started");
    const std::string prefix = IsPocket ? kPocketPrefix : kRollPrefix;
    // The archive is written beside the work file (which stays held while it is written)
    // and takes its dated name only once complete.
    const std::string archive = FTargetPath + (IsPocket ? kPocketWorkFile : kRollWorkFile) + ".new";
    std::string snapshot;
    try {
        std::vector<std::string> links;
        snapshot = TakeSnapshot(&links);
        CreateZipFromFolder(archive, snapshot, FPassword, kBackupCompressionLevel, &FWindow);
        for (const std::string& link : links)
            FTSMaint_Prefs->Log("Backup", "Link left out of the archive: " + FSourcePath + link);
        Trace("Files added to test.zip");
        // Reported made only once it reads back whole.
        VerifyArchive(archive, FPassword, snapshot);
        DeleteFolderTree(snapshot);
        snapshot.clear();
        // Pruning only now that the new archive is complete; the archive it replaces (a
        // second backup of the day) does not count.
        const std::string dated = FArchiveName.empty() ? GetDatedBackupName(prefix) : FArchiveName;
        if (FArchiveName.empty()) DeleteOldestBackup(FTargetPath, prefix, FTSMaint_Prefs->Capacity(), dated);
        // Renamed through the agency-file layer: no link put on the way since is followed.
        if (std::string error; !SafeRename(archive, FTargetPath + dated, &error))
            throw EBackupError("The backup archive could not be renamed to " + FTargetPath + dated + ": " + error);
        Trace("test.zip renamed as today backup ");
        FArchiveMade = FTargetPath + dated;
        FWorkResult = hlBackupOK;
        KeepSetting("the date of the latest backup", [&] { FTSMaint_Prefs->SetLatestBackupDate(DateToStr(Today())); });
    } catch (const std::exception& e) {
        MessageService().ShowMessage(TMsgDlgType::mtError, e.what());
    }
    if (!snapshot.empty()) DeleteFolderTree(snapshot);
    SafeRemoveFile(archive, nullptr);
    if (!IsPocket) Trace("Done");
}
