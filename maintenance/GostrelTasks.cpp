#include "maintenance/GostrelTasks.h"

#include <QApplication>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "appinfo/AppInfo.h"
#include "appshell/qdbBinding.h"
#include "backup/FmCopyFolderU.h"
#include "backup/HollimerPortal.h"
#include "backup/KeptRestoreCopies.h"
#include "backup/TSMaint_LockU.h"
#include "backup/TSMaint_PrefsU.h"
#include "backup/TSMaint_DefsU.h"
#include "foundation/GenRoutines.h"
#include "platform/HeldFile.h"
#include "platform/AgencyFiles.h"
#include "platform/FileWrite.h"
#include "platform/FixedFolders.h"
#include "platform/FolderSwap.h"
#include "platform/MessageService.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "quotedb/Schema.h"
#include "quotedb/qdbItemDef.h"
#include "ratingmodel/RBDef.h"
#include "ratingmodel/Rtbooks.h"
#include "tables/Cbdb.h"
#include "tables/TableLease.h"
#include "tables/TblFix.h"

namespace gostrel {

TGostrelAppFactory ProductAppFactory() {
    return [] { return TTessarinApp::Create(TTsProgram::Maintenance); };
}

namespace {

// Why the last rolling backup was not made although the library answered, for the task's
// result; empty when it was made (or made earlier today).
std::string& RollingBackupNote() {
    static std::string note;
    return note;
}

std::string NoBackupNote(int Result, const std::string& QuotePath, const std::string& DataPath) {
    const std::string none = "No rolling backup of " + QuotePath + " was made before this maintenance: ";
    switch (Result) {
        case hlDisabled:
            return none +
                   "rolling backups are turned off for this agency. Turn them on (\"Enabled\" under "
                   "\"KVYSettings/Backup\" in " +
                   DataPath + "TSMainta.xml) to have one made before every maintenance.";
        case hlNoSecurityData:
            return none +
                   "no archive password is stored for this agency. Store it with the suite's archive-password "
                   "tool: run \"" +
                   ProgramFolder() + "set-archive-passwords " + DataPath +
                   "\" and type the password; until then nothing is backed up.";
        case hlNoRoll:
            return none + "the rolling-backup folder does not exist and could not be made.";
        case hlNoSource:
            return none + "the folder does not exist.";
        case hlAlreadyProcessing:
            return none + "another computer is making today's backup right now.";
        default:
            return "";
    }
}

}  // namespace

std::string RollBackupFailureText(int Result) {
    switch (Result) {
        case hlSecurityKeyUnreadable:
            return "the archive-password key file cannot be read by this account";
        case hlArchiveUnreadable:
            return "the archive could not be read";
        case hlOperationFailed:
            return "the backup failed";
        default:
            return "the backup library gave an unexpected answer";
    }
}

void InstallRollingBackup() {
    TTessarinApp::SetRollBackupRoutine([](const std::string& QuotePath, const std::string& DataPath) {
        RollingBackupNote().clear();
        THollimerAccess access;
        const int result = access.RollBackup(QuotePath, DataPath);
        // Made, or made earlier today: the task goes on.
        if (result == hlBackupOK || result == hlBackupExists) return;
        // Not made for a reason the agency can see to (turned off, no password, no folder,
        // another computer at it): the task goes on, and its result says so.
        RollingBackupNote() = NoBackupNote(result, QuotePath, DataPath);
        if (!RollingBackupNote().empty()) return;
        // The backup failed (the key file unreadable, the work failed): there is no backup to
        // go back to, so the task stops before it changes anything, and says why.
        throw EGostrelError("The daily rolling backup of " + QuotePath +
                            " was not made: " + RollBackupFailureText(result) + " (the backup library answered " +
                            std::to_string(result) + "). The task was stopped; no table was changed.");
    });
}

TRateBookSet PackMask(const TMultiStateRateBookDef& Definition) {
    TRateBookSet mask = Definition.GetAvailableRateBooks();
    if (Definition.StatesWithAvailableRateBooksCount() == 1 && Definition.GetRateBookInUse("MA", rtPersonalAuto))
        mask.Exclude(rtPersonalAuto);
    // Only these lines keep quote tables of their own; the quote database refuses a pack
    // that names any other line, and would then pack nothing at all.
    TRateBookSet withTables;
    for (int code : {rtHomeowners, rtPersonalAuto, rtDwellingFire, rtPLUmbrella})
        if (mask.Contains(code)) withTables.Include(code);
    return withTables;
}

namespace {

// The cursor pushed on the application object for a task, popped at its end.
class TTaskCursor {
public:
    explicit TTaskCursor(TTessarinApp& App) : FApp(App) { FApp.ChangeCursor(TScreenCursor::crHourGlass); }
    ~TTaskCursor() {
        try {
            FApp.RemoveCurrentCursor();
        } catch (...) {}
    }
    TTaskCursor(const TTaskCursor&) = delete;
    TTaskCursor& operator=(const TTaskCursor&) = delete;

private:
    TTessarinApp& FApp;
};

void CloseWorkTables(TTessarinApp& App) {
    if (TRateBooks* books = App.RateBookList()) books->CloseWorkTables();
}

bool InsideFolder(const std::string& Folder, const std::string& Root) {
    const std::vector<std::string> f = PathComponents(WeaklyCanonicalPath(NormalizePath(Folder)));
    const std::vector<std::string> r = PathComponents(WeaklyCanonicalPath(LocatePath(Root)));
    auto fi = f.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++fi) {
        if (ri->empty()) continue;  // the trailing separator
        if (fi == f.end() || *fi != *ri) return false;
    }
    return true;
}

std::string Upper(std::string S) {
    for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

// The table files the quote database keeps for the quote folder and the lines in Mask.
std::vector<std::string> QuoteTableFiles(const std::string& QuotePath, TRateBookSet Mask) {
    const TDremmetProcs& procs = ProgramQdb::Procs();
    std::vector<std::string> files;
    procs.qdbSetFileList(QuotePath, &files, -1);
    if (files.empty()) throw EGostrelError("the quote database did not name its tables.");
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code)
        if (Mask.Contains(code)) procs.qdbSetFileList(QuotePath, &files, code);
    std::vector<std::string> tables;
    for (const std::string& file : files) {
        const std::string p = NormalizePath(file);
        if (Upper(PathExtension(p)) != ".DBF") continue;
        const std::string found = LocatePath(p);
        if (FileExists(found) && std::find(tables.begin(), tables.end(), found) == tables.end())
            tables.push_back(found);
    }
    return tables;
}

std::vector<TTagInfo> CatalogTags(const TSchemaTable& Table) {
    std::vector<TTagInfo> tags;
    for (const TSchemaTag& tag : Table.Tags) {
        TTagInfo& info = tags.emplace_back();
        info.FName = tag.Name;
        info.FExpression = tag.Expression;
        info.FFilter = tag.Filter;
        info.FUnique = tag.Unique;
        info.FDescending = tag.Descending;
    }
    return tags;
}

// True when the table opens with its production index.
// The table opens with an index that carries the catalog's tags (another program may have
// detached it, or left an index of another table beside it).
bool OpensWithIndex(const std::string& File, const std::vector<TTagInfo>& Tags) {
    auto db = TCBDatabase::Make();
    try {
        TTableLease t(*db, File, TTableAccess::ReadOnly);
        for (const TTagInfo& tag : Tags) t->SetSortOrder(tag.FName);
        t->SetSortOrder("");
        t->First();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads Size bytes at Offset of the open file; false when fewer are there.
bool ReadAt(int Fd, uint64_t Offset, void* Into, size_t Size) {
    size_t done = 0;
    while (done < Size) {
        const ssize_t n = ReadHeldAt(Fd, static_cast<char*>(Into) + done, Size - done, Offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads every memo pointer of the table straight from its files, as any dBASE reader would:
// a pointer that is no number, leads outside the memo file or to no memo block is damage.
// The first damage found, described with its row and field; empty when every memo reads.
std::string MemoDamage(const std::string& File) {
    // Both files are read through the descriptors the agency-file layer opened: regular files
    // reached without a link (a pipe would hang here), and the same files that were checked.
    TOwnedFd dbf(SafeOpenFile(File, kOpenRead, nullptr));
    if (!dbf.Valid()) return "it cannot be read as a table file.";
    unsigned char h[32] = {};
    if (!ReadAt(dbf.Get(), 0, h, 32)) return "its header cannot be read.";
    const uint32_t count = Le32(h + 4);
    const unsigned headerLen = h[8] | h[9] << 8, recordLen = h[10] | h[11] << 8;
    struct TMemoField {
        std::string Name;
        unsigned Offset;
        unsigned Width;
    };
    std::vector<TMemoField> memos;
    unsigned offset = 1;
    for (unsigned pos = 32; pos + 32 <= headerLen; pos += 32) {
        unsigned char d[32] = {};
        if (!ReadAt(dbf.Get(), pos, d, 32) || d[0] == 0x0D) break;
        std::string name(reinterpret_cast<char*>(d), 11);
        name = name.substr(0, name.find('\0'));
        if (d[11] == 'M') memos.push_back({name, offset, d[16]});
        offset += d[16];
    }
    if (memos.empty()) return {};
    const std::string dbtName = LocatePath(PathWithExtension(File, ".DBT"));
    TOwnedFd dbt(SafeOpenFile(dbtName, kOpenRead, nullptr));
    struct stat st {};
    if (!dbt.Valid() || ::fstat(dbt.Get(), &st) != 0) return "its memo file " + dbtName + " is missing.";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    unsigned char mh[32] = {};
    if (!ReadAt(dbt.Get(), 0, mh, 32)) return "its memo file " + dbtName + " has no header.";
    const bool dbase3 = h[0] == 0x83;
    const unsigned block = dbase3 ? 512 : (mh[20] | mh[21] << 8) ? (mh[20] | mh[21] << 8) : 512;
    std::vector<char> rec(recordLen);
    for (uint32_t r = 1; r <= count; ++r) {
        if (!ReadAt(dbf.Get(), headerLen + uint64_t(r - 1) * recordLen, rec.data(), recordLen)) break;
        for (const TMemoField& f : memos) {
            std::string text = Trim(std::string(rec.data() + f.Offset, f.Width));
            const auto where = [&] {
                return "row " + std::to_string(r) + ", field " + f.Name + ": the memo pointer \"" + text + "\" ";
            };
            if (text.empty()) continue;
            if (text.find_first_not_of("0123456789") != std::string::npos) return where() + "is no number.";
            const uint64_t n = std::stoull(text);
            if (n == 0) continue;
            const uint64_t start = n * block;
            if (start + (dbase3 ? 1 : 8) > size) return where() + "leads past the end of the memo file.";
            if (dbase3) continue;
            unsigned char b[8] = {};
            const bool whole = ReadAt(dbt.Get(), start, b, 8);
            const uint32_t len = Le32(b + 4);
            if (!whole || b[0] != 0xFF || b[1] != 0xFF || b[2] != 0x08 || len < 8 || start + len > size)
                return where() + "leads to no whole memo.";
        }
    }
    return {};
}

// ---------------------------------------------------------------- ids and whole quotes

// A live row of the quote table, as the checks need it.
struct TQuoteRow {
    int32_t Rec = 0;
    int32_t QuoteID = 0;
    int32_t CustID = 0;
    int LOB = 0;
};

// A live row of the client table.
struct TClientRow {
    int32_t Rec = 0;
    int32_t ClientID = 0;
    std::string Name;
};

std::string ClientName(TCBTable& T) {
    std::string name = Trim(T.GetStringField("Last"));
    const std::string first = Trim(T.GetStringField("First"));
    if (!first.empty()) name += (name.empty() ? "" : ", ") + first;
    if (name.empty()) name = Trim(T.GetStringField("Company"));
    return name.empty() ? std::string("(no name)") : name;
}

std::vector<TQuoteRow> LiveQuoteRows(TCBTable& T) {
    std::vector<TQuoteRow> rows;
    T.SetSortOrder("");
    for (T.First(); !T.Eof(); T.Next()) {
        if (T.RecordDeleted()) continue;
        rows.push_back(
            {T.GetRecordNumber(), T.GetIntegerField("QuoteID"), T.GetIntegerField("CustID"), T.GetIntegerField("LOB")});
    }
    return rows;
}

std::vector<TClientRow> LiveClientRows(TCBTable& T) {
    std::vector<TClientRow> rows;
    T.SetSortOrder("");
    for (T.First(); !T.Eof(); T.Next()) {
        if (T.RecordDeleted()) continue;
        rows.push_back({T.GetRecordNumber(), T.GetIntegerField("ClientID"), ClientName(T)});
    }
    return rows;
}

// The ids that more than one row holds, each with its rows in record order.
template <class Row>
std::vector<std::vector<Row>> SharedIds(const std::vector<Row>& Rows, int32_t Row::*Id) {
    std::map<int32_t, std::vector<Row>> byId;
    for (const Row& r : Rows) byId[r.*Id].push_back(r);
    std::vector<std::vector<Row>> shared;
    for (auto& [id, rows] : byId)
        if (rows.size() > 1) shared.push_back(std::move(rows));
    return shared;
}

// The first few of a list of ids, for a message: "3, 7, 12 and 40 more".
std::string FirstIds(const std::vector<int32_t>& Ids, size_t Few = 10) {
    std::string text;
    for (size_t i = 0; i < Ids.size() && i < Few; ++i) text += (i ? ", " : "") + std::to_string(Ids[i]);
    if (Ids.size() > Few) text += " and " + std::to_string(Ids.size() - Few) + " more";
    return text;
}

// The table of a line whose rows every saved quote of that line has (its drivers, its home, its
// umbrella), with the field that holds the quote id; none for a line without one.
struct TLineTable {
    const char* File;
    const char* QuoteField;
    const char* What;
};
const TLineTable* LineTableOf(int LOB) {
    static const TLineTable auto_{"Driver.dbf", "ID", "drivers"};
    static const TLineTable home{"HomeGen.DBF", "QuoteID", "home details"};
    static const TLineTable umbrella{"UmbStore.dbf", "QuoteID", "umbrella details"};
    switch (LOB) {
        case rtPersonalAuto:
            return &auto_;
        case rtHomeowners:
        case rtDwellingFire:
            return &home;
        case rtPLUmbrella:
            return &umbrella;
        default:
            return nullptr;
    }
}

// The journal of the backup copy's swap into its dated name, in the folder chosen for backups.
constexpr const char* kBackupJournal = "Gostrel.jnl";

// A folder in Parent named for the present time ("2024-02-29 13-05-09"), which does not exist
// yet (a second backup within the same second gets " (2)" and so on).
std::string NewDatedFolder(const std::string& Parent) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string name = Parent + stamp;
    for (int n = 2; PathExists(name) || PathExists(name + ".partial"); ++n)
        name = Parent + stamp + " (" + std::to_string(n) + ")";
    return name + "/";
}

}  // namespace

TGostrel::TGostrel(IGostrelView& View, TGostrelAppFactory MakeApp) : FView(View), FMakeApp(std::move(MakeApp)) {}

TGostrel::~TGostrel() {
    try {
        FreeAppInfo();
    } catch (...) {}
}

void TGostrel::CreateAppInfo() {
    FreeAppInfo();
    RollingBackupNote().clear();
    FApp = FMakeApp();
    FDataPath = FApp->DataPath();
    // The work goes on without the backup, but the result says that none was made, and why.
    const std::string note = std::exchange(RollingBackupNote(), std::string());
    if (!note.empty() && FLogText.find(note) == std::string::npos) Log(note);
}

void TGostrel::FreeAppInfo() {
    if (!FApp) return;
    auto app = std::move(FApp);
    // The library shows its own failures; the object goes either way.
    try {
        if (app->QuoteAccess()) app->QuoteAccess()->Close();
    } catch (...) {}
    try {
        if (app->ClientAccess()) app->ClientAccess()->Close();
    } catch (...) {}
    app.reset();
}

void TGostrel::AddStatusDot() {
    FView.SetLabel(FView.Status() + ".");
    FView.ProcessMessages();
}

void TGostrel::Fail(const std::string& Step, const std::exception& Cause) {
    Log(Step + " failed: " + Cause.what());
    throw EGostrelError(Cause.what());
}

// ---------------------------------------------------------------- Run

void TGostrel::Run(const TGostrelChoices& Choices) {
    IMessageService& messages = MessageService();
    FLogText.clear();
    FView.SetRunEnabled(false);
    auto finish = [&] {
        messages.SetDefaultCursor();
        FView.SetRunEnabled(true);
    };
    // The questions before a run guard the tables; removing kept copies changes none.
    const bool onlyKeptCopies =
        Choices.RemoveKeptCopies && !Choices.RestoreQuotes && !Choices.FixQuoteTable && !Choices.Gostrel;
    try {
        bool go = onlyKeptCopies;
        if (!onlyKeptCopies && messages.AskYesNo(FirstQuestion)) {
            if (!FBackupMade && messages.AskYesNo(BackupNowQuestion)) {
                if (!BackupData()) {
                    finish();
                    return;
                }
            }
            if (FBackupMade || messages.AskYesNo(ContinueWithoutBackupQuestion)) {
                go = true;
                messages.SetBusyCursor();
                if (Choices.RestoreQuotes) RestoreQuotes();
                if (Choices.FixQuoteTable) FixQuoteTables();
                if (Choices.Gostrel) RunGostrel();
            }
        }
        if (go && Choices.RemoveKeptCopies) RemoveOlderRestoreCopies();
    } catch (const std::exception& e) {
        if (FLogText.empty()) Log(e.what());
        finish();
        messages.ShowMessage(TMsgDlgType::mtError, FLogText);
        return;
    }
    if (FLogText.empty()) FLogText = NoMaintenance;
    messages.SetDefaultCursor();
    messages.ShowMessage(TMsgDlgType::mtInformation, FLogText);
    FView.SetRunEnabled(true);
}

void TGostrel::RemoveOlderRestoreCopies() {
    IMessageService& messages = MessageService();
    FView.SetLabel("Begin Remove Older Restore Copies");
    FView.ProcessMessages();
    const std::string root = IncludeTrailingPathDelimiter(FDataPath.empty() ? AgencyDataPath("Tessar.Ini") : FDataPath);
    try {
        // A restore at work, or one cut short whose journal may still need its kept folder,
        // keeps every copy.
        TDataFolderLock lock(root);
        if (!lock.TryAcquire())
            throw EGostrelError("a restore or restructure is at work on the data folder " + root + " (" +
                                lock.FileName() + " is held). Nothing was removed; try again when it has finished.");
        if (FileExists(root + kRestoreJournalName))
            throw EGostrelError(
                "a restore of " + root + " was cut short and is not finished (" + root + kRestoreJournalName +
                " is there), so its kept folder may still be needed. Nothing was removed. The next "
                "backup, restore or \"Database Maintenance\" finishes it; then remove the older copies.");
        TTSMaint_Prefs prefs(root);
        TKeptCopies all;
        std::vector<std::string> notes;
        std::string error;
        if (!FindKeptRestoreCopies(prefs.RootPath(), SafetyArchiveFolders(prefs), &all, &notes, &error))
            throw EGostrelError(error);
        for (const std::string& note : notes) Log("Not searched for safety archives: " + note);
        const TKeptCopies older = all.Older();
        if (older.Count() == 0) {
            Log(all.Count() == 0 ? "No restore copies to remove: the data folder holds none."
                                 : "No older restore copies to remove: the data folder holds only the newest, " +
                                       DescribeKeptCopies(all) + ".");
            FView.SetLabel("No Older Restore Copies");
            return;
        }
        const TKeptCopies newest = [&] {
            TKeptCopies n;
            if (!all.Folders.empty()) n.Folders.push_back(all.Folders.back());
            if (!all.Archives.empty()) n.Archives.push_back(all.Archives.back());
            return n;
        }();
        messages.SetDefaultCursor();
        const bool yes = messages.AskYesNo("Remove " + DescribeKeptCopies(older) + " that restores kept in " + root +
                                           ", " + FormatRoom(older.Bytes()) +
                                           " together?\r\n\r\nThe newest are kept: " + DescribeKeptCopies(newest) +
                                           ". What is removed cannot be brought back.");
        messages.SetBusyCursor();
        if (!yes) {
            Log("Older restore copies kept: " + DescribeKeptCopies(older) + ".");
            FView.SetLabel("Older Restore Copies Kept");
            return;
        }
        std::vector<std::string> removed, failures;
        RemoveKeptCopies(older, &removed, &failures);
        int64_t freed = 0;
        for (const std::vector<TKeptCopy>* kind : {&older.Folders, &older.Archives})
            for (const TKeptCopy& c : *kind)
                if (std::find(removed.begin(), removed.end(), c.Path) != removed.end()) freed += c.Bytes;
        Log("Older restore copies removed: " + std::to_string(removed.size()) + " of " + std::to_string(older.Count()) +
            ", " + FormatRoom(freed) + " freed; kept " + DescribeKeptCopies(newest) + ".");
        FView.SetLabel("Older Restore Copies Removed: " + std::to_string(removed.size()));
        if (!failures.empty()) {
            std::string text;
            for (const std::string& f : failures) text += (text.empty() ? "" : " ") + f + ".";
            throw EGostrelError(text + " Remove what is left by hand, or ask whoever owns it.");
        }
    } catch (const std::exception& e) {
        FView.SetLabel("Remove Older Restore Copies failed.");
        Fail(kRemoveKeptCopiesCaption, e);
    }
}

bool TGostrel::BackupData() {
    IMessageService& messages = MessageService();
    FView.SetLabel("Begin Backup");
    FView.ProcessMessages();
    messages.SetBusyCursor();
    try {
        CreateAppInfo();
    } catch (const std::exception& e) {
        FView.SetLabel("Backup was not successful");
        Fail("Backup", e);
    }
    bool made = false;
    std::string folder;
    const std::string defaultFolder = FApp->AppPath() + "Backup/";
    messages.SetDefaultCursor();
    const bool confirmed = FView.SelectBackupFolder(defaultFolder, folder);
    messages.SetBusyCursor();
    if (confirmed) {
        folder = IncludeTrailingPathDelimiter(NormalizePath(folder));
        std::string cause;
        try {
            // A copy into the folder it copies would never end.
            if (InsideFolder(folder, FDataPath))
                throw EGostrelError("the backup folder lies inside the data folder " + FDataPath + ".");
            std::string error;
            if (!DirectoryExists(folder) && !SafeMakeFolders(folder, &error))
                throw EGostrelError("the folder could not be created. " + error);
            // What a backup cut short left in the folder goes first.
            if (!RecoverFolderSwap(folder, kBackupJournal, nullptr, &error)) throw EGostrelError(error);
            // Each backup gets a new folder named for its time, so no earlier copy is
            // overwritten; it gets that name only once the copy is whole and on disk.
            const std::string parent = folder;
            folder = NewDatedFolder(folder);
            FView.SetLabel("Copy Files to " + folder);
            const std::string name = ExtractFileName(ExcludeTrailingPathDelimiter(folder));
            TFolderSwap swap(parent, kBackupJournal);
            if (!swap.Begin({name + ".partial"}, {}, &error)) throw EGostrelError(error);
            CopyFolderWithProgress(LocatePath(FDataPath), parent + name + ".partial/", "Backup",
                                   qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
            swap.Rename(name + ".partial", name);
            if (!swap.Commit(&error)) throw EGostrelError(error);
            made = true;
        } catch (const std::exception& e) {
            cause = e.what();
        }
        if (made) {
            FBackupMade = true;
            Log("Backup Made to " + folder);
            FView.SetLabel("Backup Made to " + folder);
        } else {
            FBackupMade = false;
            Log("Could not backup to " + folder);
            FView.SetLabel("Backup was not successful");
            FView.ProcessMessages();
            FreeAppInfo();
            messages.SetDefaultCursor();
            messages.ShowMessage(TMsgDlgType::mtError, "Could not backup to " + folder + "\r\n" + cause);
            return false;
        }
    } else {
        Log("Backup Cancelled.");
        FView.SetLabel("Backup Cancelled");
    }
    FView.ProcessMessages();
    FreeAppInfo();
    FView.ProcessMessages();
    return made;
}

// ---------------------------------------------------------------- recall of deleted rows

void TGostrel::RestoreQuotes() {
    FView.SetLabel("Begin Restore Quote Tables");
    try {
        CreateAppInfo();
        TTaskCursor cursor(*FApp);
        CloseWorkTables(*FApp);
        MessageService().SetBusyCursor();
        const std::string quotePath = FApp->QuotePath();
        TCBDatabase& db = *FApp->DB();
        TTableLease quote(db, "Quote.dbf", quotePath, TTableAccess::ReadWrite);
        TTableLease attach(db, "QtAttach.dbf", quotePath, TTableAccess::ReadWrite);
        for (TTableLease* table : {&quote, &attach}) {
            int count = 0;
            TCBTable& t = **table;
            t.SetSortOrder("");
            for (t.First(); !t.Eof(); t.Next()) {
                if (!t.RecordDeleted()) continue;
                LockRowOrRaise(t);
                WriteRowAndUnlock(t, [&] {
                    t.Undelete();
                    t.Flush();
                });
                ++count;
            }
            const std::string name = t.Name();
            table->Close();
            Log("Records Restored: " + std::to_string(count) + " from table: " + name);
            FView.SetLabel("Records Restored: " + std::to_string(count));
        }
    } catch (const std::exception& e) {
        FreeAppInfo();
        Fail("Restore Deleted Quotes", e);
    }
    FreeAppInfo();
}

// ---------------------------------------------------------------- duplicate quote rows

void TGostrel::FixQuoteTables() {
    FView.SetLabel("Begin Fix Quote Tables");
    int count = 0;
    auto report = [&] {
        Log("Duplicate Records Deleted from Quote Table: " + std::to_string(count));
        FView.SetLabel("Duplicate Records Deleted: " + std::to_string(count));
    };
    try {
        CreateAppInfo();
        TTaskCursor cursor(*FApp);
        FView.SetRunEnabled(false);
        CloseWorkTables(*FApp);
        MessageService().SetBusyCursor();
        TTableLease quote(*FApp->DB(), "Quote.dbf", FApp->QuotePath(), TTableAccess::ReadWrite);
        TCBTable& t = *quote;
        t.SetSortOrder("");
        // One pass in record order: the first live row of each quote id stays.
        std::unordered_set<std::string> seen;
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.RecordDeleted()) continue;
            if (seen.insert(Trim(t.GetStringField("QUOTEID"))).second) continue;
            DeleteCurrentRow(t);
            ++count;
        }
        quote.Close();
    } catch (const std::exception& e) {
        report();
        FreeAppInfo();
        Fail("Fix Quote Table", e);
    }
    report();
    FreeAppInfo();
}

// ---------------------------------------------------------------- maintenance

void TGostrel::RepairTables(TRateBookSet Mask) {
    for (const std::string& file : QuoteTableFiles(FApp->QuotePath(), Mask)) {
        const TSchemaTable* table = FindSchemaTable(PathFileName(file));
        if (!table) continue;
        // Notes another program left behind when it saved the table are not a repair's to
        // decide: the maintenance stops there, naming the table, its files and the remedy.
        if (SchemaHasMemo(*table)) {
            if (const std::string lost = LostNotes(file); !lost.empty()) throw EGostrelError(lost);
        }
        const std::vector<TTagInfo> tags = CatalogTags(*table);
        const std::string mdx = LocatePath(PathWithExtension(file, ".MDX"));
        if (!tags.empty() && FileExists(mdx) && !OpensWithIndex(file, tags)) {
            // The index is made anew from the rows; the damaged one is kept aside until then,
            // and put back when the table cannot be opened even without it.
            const std::string aside = mdx + ".damaged";
            std::string error;
            if (!SafeRename(mdx, aside, &error))
                throw EGostrelError("the damaged index " + mdx + " could not be set aside: " + error);
            try {
                RecreateMissingIndex(file, tags);
            } catch (...) {
                if (!SafeRename(aside, mdx, &error)) Log("The damaged index could not be put back: " + error);
                throw;
            }
            if (!SafeRemoveFile(aside, &error)) Log("The damaged index set aside could not be deleted: " + error);
            Log("Damaged index of " + file + " made anew.");
        } else if (RecreateMissingIndex(file, tags)) {
            Log("Missing index of " + file + " made anew.");
        }
        // An index that another program detached or left behind its rows is attached and
        // rebuilt; a table still without the catalog's tags stops the maintenance.
        if (RebuildStaleIndex(file, tags)) Log("Index of " + file + " that did not match the table rebuilt.");
        if (SchemaHasMemo(*table)) {
            if (const long cleared = ClearLostMemoPointers(file))
                Log(std::to_string(cleared) + " memo pointer(s) of " + file +
                    " that led outside its memo file cleared (those notes were lost).");
        }
    }
}

// A table the pack of those lines packs: the quote folder's own tables always, a line's table
// when one of the lines it belongs to is packed. Lines share folders, so a folder listing names
// tables of lines that are not in use; nothing packs those, and nothing may expect them packed.
static bool PackedWith(const std::string& File, TRateBookSet Mask) {
    const TSchemaTable* table = FindSchemaTable(PathFileName(File));
    if (!table) return false;
    if (table->Folder == TSchemaFolder::QuoteFolder) return true;
    for (int code = RateBookTypeFirst; code <= RateBookTypeLast; ++code)
        if (table->Lines.Contains(code) && Mask.Contains(code)) return true;
    return false;
}

void TGostrel::CheckPacked(TRateBookSet Mask) {
    auto db = TCBDatabase::Make();
    for (const std::string& found : QuoteTableFiles(FApp->QuotePath(), Mask)) {
        if (!PackedWith(found, Mask)) continue;
        if (TableHeaderCorrupt(found))
            throw EGostrelError("table " + found + " still has a damaged header after the pack.");
        const std::string memo = MemoDamage(found);
        if (!memo.empty()) throw EGostrelError("the notes of table " + found + " could not be repaired: " + memo);
        int deleted = 0;
        {
            TTableLease t(*db, PathFileName(found), IncludeTrailingPathDelimiter(PathParent(found)),
                          TTableAccess::ReadOnly);
            t->SetSortOrder("");
            for (t->First(); !t->Eof(); t->Next()) deleted += t->RecordDeleted() ? 1 : 0;
        }
        if (deleted > 0)
            throw EGostrelError("the pack did not complete: table " + found + " still holds " +
                                std::to_string(deleted) + " deleted row(s).");
    }
}

std::set<int32_t> TGostrel::LineQuoteIds(int LOB) {
    const TLineTable* line = LineTableOf(LOB);
    if (!line) return {};
    std::vector<std::string> files;
    ProgramQdb::Procs().qdbSetFileList(FApp->QuotePath(), &files, LOB);
    std::set<int32_t> ids;
    for (const std::string& file : files) {
        if (Upper(PathFileName(NormalizePath(file))) != Upper(line->File)) continue;
        const std::string found = LocatePath(NormalizePath(file));
        if (!FileExists(found)) break;
        auto db = TCBDatabase::Make();
        TTableLease t(*db, found, TTableAccess::ReadOnly);
        t->SetSortOrder("");
        for (t->First(); !t->Eof(); t->Next())
            if (!t->RecordDeleted()) ids.insert(t->GetIntegerField(line->QuoteField));
        break;
    }
    return ids;
}

void TGostrel::ResolveSharedIds() {
    TCBDatabase& db = *FApp->DB();
    const std::string quotePath = FApp->QuotePath();
    std::set<int32_t> clients;
    {
        // A client id on several rows: the first row keeps it (the quotes of that id show that
        // client today); every later row is a client of its own under a new id. No row can be
        // told to be a leftover, so none is removed.
        TTableLease lease(db, "Client.dbf", quotePath, TTableAccess::ReadWrite);
        TCBTable& t = *lease;
        const std::vector<TClientRow> rows = LiveClientRows(t);
        for (const TClientRow& r : rows) clients.insert(r.ClientID);
        for (const std::vector<TClientRow>& shared : SharedIds(rows, &TClientRow::ClientID)) {
            for (size_t i = 1; i < shared.size(); ++i) {
                if (!t.LockTable()) throw EGostrelError("the client table is locked by another program.");
                TTableUnlock unlock(t);
                const int32_t id = GetNewTableKey("ClientID", "ClientID", t);
                t.SetSortOrder("");
                t.GoToRecord(shared[i].Rec);
                t.SetLongField(id, "ClientID");
                t.Flush();
                clients.insert(id);
                Log("Client id " + std::to_string(shared[0].ClientID) + " was on " + std::to_string(shared.size()) +
                    " client rows: " + shared[0].Name + " (row " + std::to_string(shared[0].Rec) +
                    ") keeps it with its quotes; " + shared[i].Name + " (row " + std::to_string(shared[i].Rec) +
                    ") is now client " + std::to_string(id) + ", without quotes. Check the quotes of client " +
                    shared[0].Name + " and delete " + shared[i].Name + " in Tessarin if it is not needed.");
            }
        }
        lease.Close();
    }
    // A quote id on several rows: the whole quote stays, the rest of a save that was cut short
    // goes. Whole is a row whose client is there and whose line's rows are there; of several,
    // the first in record order, as the duplicate fix keeps it.
    TTableLease lease(db, "Quote.dbf", quotePath, TTableAccess::ReadWrite);
    TCBTable& t = *lease;
    std::map<int, std::set<int32_t>> lines;
    auto hasLines = [&](const TQuoteRow& r) {
        if (!LineTableOf(r.LOB)) return true;
        if (!lines.count(r.LOB)) lines[r.LOB] = LineQuoteIds(r.LOB);
        return lines[r.LOB].count(r.QuoteID) > 0;
    };
    for (const std::vector<TQuoteRow>& shared : SharedIds(LiveQuoteRows(t), &TQuoteRow::QuoteID)) {
        auto whole = [&](const TQuoteRow& r) { return clients.count(r.CustID) > 0 && hasLines(r); };
        size_t keep = 0;
        bool anyWhole = false;
        for (size_t i = 0; i < shared.size() && !anyWhole; ++i)
            if (whole(shared[i])) {
                keep = i;
                anyWhole = true;
            }
        auto describe = [&](const TQuoteRow& r) {
            std::string text = "row " + std::to_string(r.Rec) + " (client " + std::to_string(r.CustID);
            if (!clients.count(r.CustID)) text += ", which is missing";
            if (!hasLines(r)) text += std::string(", without its ") + LineTableOf(r.LOB)->What;
            return text + ")";
        };
        std::string removed;
        for (size_t i = 0; i < shared.size(); ++i) {
            if (i == keep) continue;
            t.SetSortOrder("");
            t.GoToRecord(shared[i].Rec);
            DeleteCurrentRow(t);
            removed += (removed.empty() ? "" : ", ") + describe(shared[i]);
        }
        Log("Quote id " + std::to_string(shared[keep].QuoteID) + " was on " + std::to_string(shared.size()) +
            " quote rows: kept " + describe(shared[keep]) +
            (anyWhole ? ", the whole quote" : ", the first (none was whole)") + "; removed " + removed +
            ", left by a save that was cut short.");
    }
    lease.Close();
}

void TGostrel::CheckQuotesLoad() {
    FView.SetLabel("Checking the saved quotes.");
    FView.ProcessMessages();
    std::vector<TQuoteRow> quotes;
    std::vector<TClientRow> clients;
    {
        auto db = TCBDatabase::Make();
        TTableLease q(*db, "Quote.dbf", FApp->QuotePath(), TTableAccess::ReadOnly);
        quotes = LiveQuoteRows(*q);
        TTableLease c(*db, "Client.dbf", FApp->QuotePath(), TTableAccess::ReadOnly);
        clients = LiveClientRows(*c);
    }
    std::vector<std::string> problems;
    for (const auto& shared : SharedIds(quotes, &TQuoteRow::QuoteID))
        problems.push_back("quote id " + std::to_string(shared[0].QuoteID) + " is still on " +
                           std::to_string(shared.size()) + " quote rows");
    for (const auto& shared : SharedIds(clients, &TClientRow::ClientID))
        problems.push_back("client id " + std::to_string(shared[0].ClientID) + " is still on " +
                           std::to_string(shared.size()) + " client rows");
    // Every quote is loaded as Tessarin loads it, with its client and its lines.
    const TDremmetProcs& procs = ProgramQdb::Procs();
    std::vector<int32_t> failed;
    std::string firstCause;
    std::map<int, std::vector<int32_t>> withoutLines;
    std::map<int, std::set<int32_t>> lines;
    std::set<int32_t> loaded;
    for (size_t n = 0; n < quotes.size(); ++n) {
        const TQuoteRow& r = quotes[n];
        if (!loaded.insert(r.QuoteID).second) continue;  // an id on two rows, named above
        if (n % 100 == 99) {
            FView.SetLabel("Checking the saved quotes: " + std::to_string(n + 1) + " of " +
                           std::to_string(quotes.size()) + ".");
            FView.ProcessMessages();
        }
        auto data = CreateQuoteData();
        if (!procs.qdbLoadQuote2(r.QuoteID, data.get())) {
            failed.push_back(r.QuoteID);
            if (firstCause.empty())
                firstCause = "quote " + std::to_string(r.QuoteID) + ": " +
                             data->LastException().value_or(std::string("it did not load"));
            continue;
        }
        if (LineTableOf(r.LOB)) {
            if (!lines.count(r.LOB)) lines[r.LOB] = LineQuoteIds(r.LOB);
            if (!lines[r.LOB].count(r.QuoteID)) withoutLines[r.LOB].push_back(r.QuoteID);
        }
    }
    procs.qdbClose();
    // Quotes without any of their line's rows load, as quotes without lines: a save cut short
    // leaves them, and so may a quote saved before its lines were entered. Named, not changed.
    for (const auto& [lob, ids] : withoutLines)
        Log(std::to_string(ids.size()) + " quote(s) have no " + LineTableOf(lob)->What +
            " and load without them: " + FirstIds(ids) +
            ". A save that was cut short leaves such quotes; open each in Tessarin to complete it, "
            "or delete it.");
    if (!failed.empty())
        problems.push_back(std::to_string(failed.size()) + " of " + std::to_string(loaded.size()) +
                           " saved quotes do not load: " + FirstIds(failed) + " (" + firstCause + ")");
    if (problems.empty()) return;
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
    throw EGostrelError(text +
                        ". Those quotes were left as they are. Restore the saved quotes from a backup made before the "
                        "damage, or delete the quotes named here in Tessarin, then run Database Maintenance again.");
}

void TGostrel::RunGostrel() {
    FView.SetLabel("Begin Database Maintenance.");
    FView.ProcessMessages();
    try {
        CreateAppInfo();
        AddStatusDot();
        TTaskCursor cursor(*FApp);
        CloseWorkTables(*FApp);
        AddStatusDot();

        // The repair needs the tables to itself: the quote database library lets go of them.
        FApp->QuoteAccess()->Close();
        FApp->ClientAccess()->Close();
        std::vector<std::string> folders{FApp->QuotePath()};
        FApp->GetRateBookQuotePaths(folders);
        FApp->GetRateBookUserPaths(folders);
        FixTablesInFolders(folders);
        AddStatusDot();

        TRateBooks* books = FApp->RateBookList();
        if (!books) throw EGostrelError("the rate books were not loaded.");
        TRateBookSet mask = books->RateBooksDef().GetAvailableRateBooks();
        AddStatusDot();
        mask = PackMask(books->RateBooksDef());
        AddStatusDot();
        // A lost or damaged index and memo pointers leading out of their memo file are
        // repaired before the pack, which needs whole tables.
        RepairTables(mask);
        // Rows that share an id (left by a save cut short) are resolved before the pack removes
        // what was marked deleted.
        ResolveSharedIds();

        FApp->QuoteAccess()->PackAndReindex(mask);
        // The library shows its own failures and answers nothing: the tables tell.
        CheckPacked(mask);
        // Success is said only once every quote loads and no id is on two rows.
        CheckQuotesLoad();
        FView.SetLabel("Finish Database Maintenance.");
        Log(Successful);
        CloseWorkTables(*FApp);
    } catch (const std::exception& e) {
        FView.SetLabel("Database Maintenance failed.");
        if (FApp) {
            try {
                CloseWorkTables(*FApp);
            } catch (...) {}
        }
        FreeAppInfo();
        Fail("Database Maintenance", e);
    }
    FreeAppInfo();
}

}  // namespace gostrel
